/*
 * Paints and animates the rounded tiles of a module grid and the icon glyphs on them. A TileTween
 * moves one number along Clock time; its ticks ask the tile to repaint, and the paint handlers
 * read the current values, so a frame depends only on the time it is drawn at. Mouse handlers
 * start tweens and emit the signals, a normal tap after a short delay. Edit mode replaces press
 * handling with a jiggle and a remove badge. Timer callbacks capture their owner, so the
 * destructors cancel what is pending.
 */
#include "shared/widgets/module_tile.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/theme/palette.h"
#include "shared/widgets/responsive.h"

using namespace std::chrono_literals;

namespace {

const char kIconFontFile[] = "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf";
constexpr double kJiggleAngle = 0.048;
constexpr int kLargeFromWidth = 450;

// Resolved on the first call and kept for the whole process: an installed family wins, otherwise
// the font file is loaded. An empty result means there is no icon font and is kept too, so a font
// installed later is not noticed. QFontDatabase needs the application object to exist by the first
// call.
QString iconFamily() {
    static const QString family = [] {
        if (QFontDatabase::families().contains(QStringLiteral("Material Icons"))) return QStringLiteral("Material Icons");
        if (!QFile::exists(QLatin1String(kIconFontFile))) return QString();
        const int id = QFontDatabase::addApplicationFont(QLatin1String(kIconFontFile));
        return id >= 0 ? QFontDatabase::applicationFontFamilies(id).value(0) : QString();
    }();
    return family;
}

// By the conversion below, 13.5 px becomes 13.5 * 72 / 96 = 10.125 pt.
QFont pixelFont(double px, QFont::Weight weight) {
    QFont font;
    font.setFamilies({QStringLiteral("Roboto"), QStringLiteral("Noto Sans")});
    // Point sizes take fractions (13.5 px); the offscreen and desktop platforms map 72 pt to 96 px.
    font.setPointSizeF(px * 72.0 / 96.0);
    font.setWeight(weight);
    return font;
}

// Lays `text` out in at most `maxLines` lines of `width`, the last one elided; answers the lines'
// total height and draws them when `painter` is given.
double drawClamped(QPainter *painter, const QFont &font, const QString &text, const QPointF &topLeft, double width,
                   int maxLines) {
    const QFontMetricsF metrics(font);
    QTextLayout layout(text, font);
    layout.beginLayout();
    QStringList lines;
    int consumed = 0;
    while (lines.size() < maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        // The last permitted line gets all the text that is left, not just the part that wrapped
        // into it; otherwise elidedText would see a string that fits and add no ellipsis. With
        // maxLines 1 that is the entire text.
        if (lines.size() == maxLines - 1) {
            lines << metrics.elidedText(text.mid(consumed).trimmed(), Qt::ElideRight, width);
        } else {
            lines << text.mid(line.textStart(), line.textLength()).trimmed();
        }
        consumed = line.textStart() + line.textLength();
    }
    layout.endLayout();
    if (painter) {
        painter->setFont(font);
        // drawText places text by its baseline, so the ascent is added to turn the top edge into
        // one.
        for (int i = 0; i < lines.size(); ++i)
            painter->drawText(QPointF(topLeft.x(), topLeft.y() + metrics.ascent() + i * metrics.lineSpacing()), lines.at(i));
    }
    return lines.isEmpty() ? 0.0 : metrics.height() + (lines.size() - 1) * metrics.lineSpacing();
}

// Replaces the colour's own alpha instead of multiplying it, and keeps it in the 0 to 1 range that
// setAlphaF accepts.
QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(float(std::clamp(alpha, 0.0, 1.0)));
    return color;
}

// A soft shadow under a rounded face: a few widening layers of the colour.
void paintShadow(QPainter &p, const QRectF &face, double radius, const QColor &color, double strength) {
    p.save();
    p.setPen(Qt::NoPen);
    constexpr int kLayers = 6;
    // Painted from the widest layer inwards, so the overlapping alphas add up towards the face. At
    // strength 0.42 the outermost layer spreads 9.6 px with alpha about 0.015, the innermost 1.6
    // px with about 0.092. Each is shifted 5 px down, which puts more of the shadow below the
    // tile.
    for (int i = kLayers; i >= 1; --i) {
        const double spread = i * 1.6;
        p.setBrush(withAlpha(color, strength * 0.22 * (1.0 - double(i - 1) / kLayers)));
        p.drawRoundedRect(face.adjusted(-spread, -spread + 5, spread, spread + 5), radius + spread, radius + spread);
    }
    p.restore();
}

}  // namespace

// --- MaterialIcons ---

bool MaterialIcons::available() { return !iconFamily().isEmpty(); }

void MaterialIcons::paint(QPainter &painter, const QString &name, const QRectF &box, const QColor &color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(color);
    bool drawn = false;
    if (const QString family = iconFamily(); !family.isEmpty()) {
        QFont font(family);
        // setPixelSize refuses sizes below 1, which a box less than one pixel high would give.
        font.setPixelSize(std::max(1, int(box.height())));
        // A ligature the font knows shapes to one glyph about one em wide.
        if (QFontMetricsF(font).horizontalAdvance(name) <= box.height() * 1.5) {
            painter.setFont(font);
            painter.drawText(box, Qt::AlignCenter, name);
            drawn = true;
        }
    }
    // Reached without an icon font, or when the name measured too wide to be a ligature (over 36
    // px in a 24 px box). The first letter in upper case then stands in for the icon.
    if (!drawn) {
        QFont font = pixelFont(box.height() * 0.7, QFont::Black);
        painter.setFont(font);
        painter.drawText(box, Qt::AlignCenter, name.left(1).toUpper());
    }
    painter.restore();
}

// --- TileTween ---

TileTween::TileTween(std::function<void()> onTick, double initial)
    : m_onTick(std::move(onTick)), m_from(initial), m_to(initial) {}

TileTween::~TileTween() {
    if (m_frames) m_frames->cancel();
    if (m_delay) m_delay->cancel();
}

void TileTween::animate(double to, std::chrono::milliseconds duration, QEasingCurve curve,
                        std::chrono::milliseconds delay, std::function<void()> onDone) {
    // Starting from the value shown now lets a running animation be redirected without a jump. It
    // must be read before set(), which drops the timers that value() depends on. set() also
    // discards the previous onDone without calling it.
    const double now = value();
    set(now);
    m_from = now;
    m_to = to;
    m_curve = std::move(curve);
    m_durationMs = duration.count();
    m_onDone = std::move(onDone);
    if (delay.count() > 0) {
        m_delay = Clock::singleShot(delay, [this] {
            // Cleared before start(), because value() answers m_from for as long as a delay is
            // pending.
            m_delay.reset();
            start();
        });
    } else {
        start();
    }
}

// Jumps to a value and stops any movement, calling neither m_onTick nor the pending onDone. A
// caller that needs a repaint has to ask for it or follow with animate().
void TileTween::set(double value) {
    if (m_frames) m_frames->cancel();
    if (m_delay) m_delay->cancel();
    m_frames.reset();
    m_delay.reset();
    m_onDone = nullptr;
    m_from = value;
    m_to = value;
    m_durationMs = 0;
}

double TileTween::value() const {
    if (m_delay) return m_from;
    if (!m_frames || m_durationMs <= 0) return m_to;
    // Progress comes from the clock rather than from counted frames, so late ticks do not slow the
    // movement: 100 ms into a 400 ms tween t is 0.25. The result may leave the range between
    // m_from and m_to, since elastic and back curves overshoot.
    const double t = std::clamp(double(Clock::nowMs() - m_startMs) / double(m_durationMs), 0.0, 1.0);
    return m_from + (m_to - m_from) * m_curve.valueForProgress(t);
}

void TileTween::start() {
    m_startMs = Clock::nowMs();
    // With no duration or no distance the tween ends on the spot. Without a delay, onDone then
    // runs inside the animate() call itself.
    if (m_durationMs <= 0 || m_from == m_to) {
        m_from = m_to;
        auto done = std::exchange(m_onDone, nullptr);
        if (m_onTick) m_onTick();
        if (done) done();
        return;
    }
    m_frames = Clock::periodic(16ms, [this] { frame(); });
    if (m_onTick) m_onTick();
}

// On the last tick the timer is dropped first, so value() gives exactly m_to when m_onTick runs.
// onDone is moved out before it is called because it may call set() or animate() on this same
// tween, as stopJiggle() does, and those overwrite m_onDone.
void TileTween::frame() {
    const bool finished = Clock::nowMs() - m_startMs >= m_durationMs;
    std::function<void()> done;
    if (finished) {
        if (m_frames) m_frames->cancel();
        m_frames.reset();
        m_from = m_to;
        done = std::exchange(m_onDone, nullptr);
    }
    if (m_onTick) m_onTick();
    if (done) done();
}

// --- ModuleTile ---

ModuleTile::ModuleTile(ModuleTileData data, bool editing, bool evenIndex, QWidget *parent)
    : QWidget(parent), m_data(std::move(data)), m_editing(editing), m_evenIndex(evenIndex),
      m_press([this] { update(); }), m_ripple([this] { update(); }), m_overlay([this] { update(); }),
      m_badge([this] { update(); }), m_settle([this] { update(); }), m_entrance([this] { update(); }, 1.0),
      m_entranceFade([this] { update(); }, 1.0), m_entranceRise([this] { update(); }), m_exitScale([this] { update(); }, 1.0), m_exitFade([this] { update(); }, 1.0), m_exitSink([this] { update(); }) {
    setObjectName(QStringLiteral("moduleTile:") + m_data.id);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setCursor(Qt::PointingHandCursor);
    if (m_editing) m_badge.animate(1.0, 320ms, QEasingCurve::OutElastic, 60ms);
}

ModuleTile::~ModuleTile() {
    for (ClockTimerPtr *timer : {&m_jiggleFrames, &m_unpressTimer, &m_tapTimer})
        if (*timer) (*timer)->cancel();
}

void ModuleTile::setEditing(bool editing) {
    if (editing == m_editing) return;
    m_editing = editing;
    if (editing) {
        // A held press is dropped here because the edit-mode branch of the release handler does
        // not clear m_gesture.
        if (m_gesture) cancelGesture();
        m_settle.set(0.0);
        startJiggle();
        m_badge.set(0.0);
        m_badge.animate(1.0, 320ms, QEasingCurve::OutElastic, 60ms);
    } else {
        m_badgeDown = false;
        m_badge.set(0.0);
        stopJiggle();
    }
    update();
}

void ModuleTile::setEvenIndex(bool even) {
    if (even == m_evenIndex) return;
    m_evenIndex = even;
    update();
}

// Each set() fixes where its tween begins, since animate() starts from the current value. The tile
// grows from 0.6 of its size and rises from a fifth of its face height below its place.
void ModuleTile::playEntrance() {
    m_entrance.set(0.6);
    m_entrance.animate(1.0, kEntranceFor, QEasingCurve::OutElastic);
    m_entranceFade.set(0.0);
    m_entranceFade.animate(1.0, kEntranceFadeFor);
    m_entranceRise.set(0.2);
    m_entranceRise.animate(0.0, kEntranceRiseFor, QEasingCurve::OutCubic);
}

// The exit has tweens of its own, combined with those of the entrance in scale() and sink(), so it
// can start while the entrance is still running.
void ModuleTile::playExit() {
    m_exitScale.animate(0.6, kExitFor, QEasingCurve::InBack);
    m_exitFade.animate(0.0, kExitFadeFor);
    m_exitSink.animate(0.2, kExitFor, QEasingCurve::InQuad);
}

// Both values are fractions of the face height: 0.2 on a 150 px face moves the tile 30 px down.
double ModuleTile::sink() const { return (m_exitSink.value() + m_entranceRise.value()) * faceRect().height(); }

// The phase of the swing, from 0 to 1. While the jiggle timer exists it follows the clock;
// afterwards it comes from m_settle, which brings the tile to rest.
double ModuleTile::jiggleValue() const {
    if (m_jiggleFrames) {
        const double raw = double(Clock::nowMs() - m_jiggleStartMs) / double(kJiggleCycle.count());
        return std::fmod(raw + (m_evenIndex ? 0.0 : 0.5), 1.0);
    }
    return m_settle.value();
}

// In radians. The swing peaks at 0.048, about 2.75 degrees, and is upright at phases 0, 0.5 and 1.
double ModuleTile::rotation() const {
    const double angle = kJiggleAngle * std::sin(2.0 * std::numbers::pi * jiggleValue());
    return m_evenIndex ? angle : -angle;
}

double ModuleTile::scale() const {
    // Edit mode holds the tile at 0.92 and leaves the press out; otherwise a full press shrinks it
    // to 0.84.
    const double base = m_editing ? 0.92 : 1.0 - 0.16 * m_press.value();
    return base * m_entrance.value() * m_exitScale.value();
}

QRectF ModuleTile::faceRect() const { return QRectF(rect()).adjusted(kMargin, kMargin, -kMargin, -kMargin); }

// A 34 px square for hitting the badge, larger than the 26 px disc painted at its centre. It
// reaches 13 px past the top and right edges of the face.
QRectF ModuleTile::removeBadgeRect() const {
    const QRectF face = faceRect();
    const QPointF center(face.right() - 4, face.top() + 4);
    return QRectF(center - QPointF(17, 17), QSizeF(34, 34));
}

// Works in HSL so the hue is kept; a lightness of 0.4 becomes 0.62, and 0.9 stops at 1.0.
QColor ModuleTile::lighten(const QColor &color) {
    const QColor hsl = color.toHsl();
    return QColor::fromHslF(hsl.hslHueF(), std::clamp(hsl.hslSaturationF() + 0.05f, 0.0f, 1.0f),
                            std::clamp(hsl.lightnessF() + 0.22f, 0.0f, 1.0f), hsl.alphaF())
        .toRgb();
}

QColor ModuleTile::darken(const QColor &color) {
    const QColor hsl = color.toHsl();
    return QColor::fromHslF(hsl.hslHueF(), hsl.hslSaturationF(), std::clamp(hsl.lightnessF() - 0.18f, 0.0f, 1.0f),
                            hsl.alphaF())
        .toRgb();
}

// The circle grows while it fades: for a 100 x 80 face at progress 0.5 the radius is 100 * 0.85 *
// 0.5 = 42.5 and the opacity 0.175. At 1.0 the opacity is 0, so a finished ripple can stay at its
// end value unseen. An origin that is not finite falls back to the centre.
std::optional<ModuleTile::Ripple> ModuleTile::rippleAt(double progress, QPointF origin, QSizeF size) {
    if (progress <= 0) return std::nullopt;
    const bool finite = std::isfinite(origin.x()) && std::isfinite(origin.y());
    const QPointF center = finite ? origin : QPointF(size.width() / 2, size.height() / 2);
    const double radius = std::max(size.width(), size.height()) * 0.85 * progress;
    return Ripple{center, radius, 0.35 * std::clamp(1.0 - progress, 0.0, 1.0)};
}

bool ModuleTile::large() const { return Responsive::screenWidth(this) >= kLargeFromWidth; }

void ModuleTile::startJiggle() {
    m_jiggleStarted = true;
    m_jiggleStartMs = Clock::nowMs();
    if (m_jiggleFrames) m_jiggleFrames->cancel();
    m_jiggleFrames = Clock::periodic(16ms, [this] { update(); });
}

void ModuleTile::stopJiggle() {
    // Read before the timer goes, because jiggleValue() switches to m_settle once m_jiggleFrames
    // is empty.
    const double t = jiggleValue();
    if (m_jiggleFrames) m_jiggleFrames->cancel();
    m_jiggleFrames.reset();
    m_jiggleStarted = false;
    // Back upright along the nearer way, then rest at the cycle's start.
    m_settle.set(t);
    // Phases 0 and 1 both stand upright, so 0.7 runs on to 1.0 and 0.3 goes back to 0.0. Resetting
    // 1.0 to 0.0 at the end therefore changes nothing on screen.
    m_settle.animate(t >= 0.5 ? 1.0 : 0.0, 200ms, QEasingCurve::OutCubic, 0ms, [this] { m_settle.set(0.0); });
}

// Ends a press that will not become a tap: the ripple and the highlight vanish at once, while the
// size eases back.
void ModuleTile::cancelGesture() {
    m_gesture = false;
    m_press.animate(0.0, 300ms, QEasingCurve::InOutQuad);
    m_ripple.set(0.0);
    m_pressed = false;
    m_overlay.set(0.0);
    if (m_unpressTimer) m_unpressTimer->cancel();
    m_unpressTimer.reset();
    update();
}

void ModuleTile::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    if (m_editing) {
        m_badgeDown = removeBadgeRect().contains(event->position());
        // An ignored mouse event goes on to the parent widget. The move and release handlers
        // ignore theirs under the same condition, so the parent gets the whole drag.
        if (!m_badgeDown) event->ignore();
        return;
    }
    m_gesture = true;
    m_press.animate(1.0, 100ms, QEasingCurve::InOutQuad);
    // A finished ripple rests at 1.0, and animating from 1.0 to 1.0 would end at once, so it is
    // wound back first.
    m_ripple.set(0.0);
    m_ripple.animate(1.0, 400ms, QEasingCurve::OutCubic);
    m_pressed = true;
    m_overlay.animate(1.0, 60ms);
    m_tapPosition = event->position();
    if (m_unpressTimer) m_unpressTimer->cancel();
    // The highlight lasts a fixed time however long the button is held; only the shrinking waits
    // for the release.
    m_unpressTimer = Clock::singleShot(kPressedFor, [this] {
        m_unpressTimer.reset();
        m_pressed = false;
        m_overlay.animate(0.0, 60ms);
    });
}

void ModuleTile::mouseMoveEvent(QMouseEvent *event) {
    if (m_editing) {
        if (!m_badgeDown) event->ignore();
        return;
    }
    // Leaving the tile ends the gesture for good: coming back with the button still down does not
    // revive it.
    if (m_gesture && !rect().contains(event->position().toPoint())) cancelGesture();
}

void ModuleTile::mouseReleaseEvent(QMouseEvent *event) {
    if (m_editing) {
        if (!m_badgeDown) {
            event->ignore();
            return;
        }
        // Removal needs both the press and the release on the badge; sliding off it before letting
        // go cancels.
        m_badgeDown = false;
        if (removeBadgeRect().contains(event->position())) emit removeRequested();
        return;
    }
    if (!m_gesture) return;
    if (!rect().contains(event->position().toPoint())) {
        cancelGesture();
        return;
    }
    m_gesture = false;
    m_press.animate(0.0, 300ms, QEasingCurve::InOutQuad);
    // The press is seen before the module opens.
    if (m_tapTimer) m_tapTimer->cancel();
    // A second tap within the delay replaces the waiting timer, so two quick taps emit the signal
    // once.
    m_tapTimer = Clock::singleShot(kTapDelay, [this] {
        m_tapTimer.reset();
        emit tapped();
    });
}

void ModuleTile::paintEvent(QPaintEvent *) {
    // A tile constructed in edit mode has not been through setEditing(true), so its jiggle starts
    // with the first paint.
    if (m_editing && !m_jiggleStarted) startJiggle();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    const bool big = large();
    const QRectF face = faceRect();
    const double radius = big ? 26 : 22;
    const QPointF center = face.center();
    p.setOpacity(opacity());
    // These calls act on the drawing in reverse order: the centre moves to the origin, the face is
    // scaled and turned there, then it is put back with the sink added. The sink thus stays
    // vertical whatever the angle. rotate() takes degrees, hence the conversion.
    p.translate(center + QPointF(0, sink()));
    p.rotate(rotation() * 180.0 / std::numbers::pi);
    p.scale(scale(), scale());
    p.translate(-center);

    paintShadow(p, face, radius, m_data.color, 0.42);

    QPainterPath shape;
    shape.addRoundedRect(face, radius, radius);
    QLinearGradient gradient(face.topLeft(), face.bottomRight());
    gradient.setColorAt(0, lighten(m_data.color));
    gradient.setColorAt(1, darken(m_data.color));
    p.fillPath(shape, gradient);

    p.save();
    // Keeps the circles and the ripple inside the rounded corners. The clip must be lifted by the
    // restore() below before the badge is drawn, since that reaches over the edge of the face.
    p.setClipPath(shape);
    p.setPen(Qt::NoPen);
    p.setBrush(Palette::translucent(Palette::shade, 26));
    p.drawEllipse(QPointF(face.right() - face.width() * 0.06, face.top() + face.height() * 0.02), face.width() * 0.42,
                  face.width() * 0.42);
    p.setBrush(Palette::translucent(Palette::white, 26));
    p.drawEllipse(QPointF(face.right() + face.width() * 0.04, face.bottom() - face.height() * 0.04),
                  face.width() * 0.34, face.width() * 0.34);
    // The tap is in widget coordinates, so it is made relative to the face for rippleAt() and
    // shifted back for drawing.
    if (auto ripple = rippleAt(m_ripple.value(), m_tapPosition - face.topLeft(), face.size())) {
        p.setBrush(withAlpha(Qt::white, ripple->opacity));
        p.drawEllipse(ripple->center + face.topLeft(), ripple->radius, ripple->radius);
    }
    if (const double overlay = m_overlay.value(); overlay > 0) p.fillPath(shape, withAlpha(Qt::white, 0.32 * overlay));
    p.restore();

    const double pad = big ? 18 : 14;
    const double box = big ? 62 : 48;
    const double glyph = big ? 36 : 26;
    const QRectF iconBox(face.left() + pad, face.top() + pad, box, box);
    p.setPen(QPen(withAlpha(Qt::white, 0.35), 1.5));
    p.setBrush(withAlpha(Qt::white, 0.20));
    p.drawRoundedRect(iconBox, box * 0.28, box * 0.28);
    MaterialIcons::paint(p, m_data.icon, QRectF(iconBox.center() - QPointF(glyph / 2, glyph / 2), QSizeF(glyph, glyph)),
                         Qt::white);

    const double textWidth = face.width() - 2 * pad;
    const QFont subtitleFont = pixelFont(big ? 13.5 : 12, QFont::Medium);
    const QFont titleFont = pixelFont(big ? 22 : 18, QFont::Black);
    const QFontMetricsF subMetrics(subtitleFont);
    const double subtitleTop = face.bottom() - pad - subMetrics.height();
    const int lines = std::clamp(m_data.titleLines, 1, 2);
    // The text is stacked from the bottom up: the subtitle sits on the lower padding, and the
    // measured title height decides where the title starts, 2 px above it. This call only
    // measures, so it must use the same font, width and line count as the one that draws.
    const double titleHeight = drawClamped(nullptr, titleFont, m_data.title, {}, textWidth, lines);
    p.setPen(Qt::white);
    drawClamped(&p, titleFont, m_data.title, QPointF(face.left() + pad, subtitleTop - 2 - titleHeight), textWidth, lines);
    p.setPen(withAlpha(Qt::white, 0.85));
    drawClamped(&p, subtitleFont, m_data.subtitle, QPointF(face.left() + pad, subtitleTop), textWidth, 1);

    if (m_editing) {
        // Zero during the 60 ms delay, when nothing is drawn; the elastic curve then takes the
        // disc briefly past its 13 px radius.
        const double popped = m_badge.value();
        if (popped > 0) {
            const QPointF c = removeBadgeRect().center();
            const double r = 13 * popped;
            p.setPen(QPen(Qt::white, 2.5));
            p.setBrush(Palette::tileBadgeRed);
            p.drawEllipse(c, r, r);
            p.setPen(QPen(Qt::white, 2.5, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(c.x() - r * 0.45, c.y()), QPointF(c.x() + r * 0.45, c.y()));
        }
    }
}

// --- AddModuleTile ---

AddModuleTile::AddModuleTile(QWidget *parent)
    : QWidget(parent), m_press([this] { update(); }), m_scaleIn([this] { update(); }, 0.75),
      m_fadeIn([this] { update(); }, 0.0) {
    setObjectName(QStringLiteral("addModuleTile"));
    setCursor(Qt::PointingHandCursor);
    // Both tweens wait 80 ms, during which the tile is fully transparent at 0.75 of its size.
    m_scaleIn.animate(1.0, 420ms, QEasingCurve::OutElastic, 80ms);
    m_fadeIn.animate(1.0, 200ms, QEasingCurve::Linear, 80ms);
}

AddModuleTile::~AddModuleTile() = default;

void AddModuleTile::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) return;
    m_pressed = true;
    m_press.animate(1.0, 90ms, QEasingCurve::InOutQuad);
}

void AddModuleTile::mouseReleaseEvent(QMouseEvent *event) {
    if (!m_pressed) return;
    m_pressed = false;
    m_press.animate(0.0, 90ms, QEasingCurve::InOutQuad);
    // Only the release position counts, so a pointer that leaves and comes back still taps. Unlike
    // in ModuleTile, the signal goes out at once.
    if (rect().contains(event->position().toPoint())) emit tapped();
}

void AddModuleTile::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setOpacity(m_fadeIn.value());
    const QRectF face = QRectF(rect()).adjusted(ModuleTile::kMargin, ModuleTile::kMargin, -ModuleTile::kMargin,
                                                -ModuleTile::kMargin);
    // Entrance and press multiply: a settled tile held down is drawn at 0.93.
    const double s = m_scaleIn.value() * (1.0 - 0.07 * m_press.value());
    const QPointF c = face.center();
    p.translate(c);
    p.scale(s, s);
    p.translate(-c);
    const double radius = 24;
    paintShadow(p, face, radius, Palette::primary, 0.12);
    p.setPen(QPen(Palette::tileDash, 1.5));
    p.setBrush(Qt::white);
    p.drawRoundedRect(face, radius, radius);

    const QColor navy = Palette::primary;
    // The plus scales with the shorter side: a 150 px face gives a 54 px disc, arms of about 13 px
    // and a stroke of 4.86 px, which never falls below 3. The disc sits a quarter of its size
    // above the centre to leave room for the label, which is placed from the disc and moves with
    // it.
    const double disc = std::min(face.width(), face.height()) * 0.36;
    const QPointF discCenter(c.x(), c.y() - disc * 0.25);
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(navy, 0.08));
    p.drawEllipse(discCenter, disc / 2, disc / 2);
    p.setPen(QPen(navy, std::max(3.0, disc * 0.09), Qt::SolidLine, Qt::RoundCap));
    const double arm = disc * 0.24;
    p.drawLine(discCenter - QPointF(arm, 0), discCenter + QPointF(arm, 0));
    p.drawLine(discCenter - QPointF(0, arm), discCenter + QPointF(0, arm));

    p.setPen(navy);
    p.setFont(pixelFont(17, QFont::Bold));
    p.drawText(QRectF(face.left(), discCenter.y() + disc / 2 + 6, face.width(), 26), Qt::AlignHCenter | Qt::AlignTop,
               QStringLiteral("Thêm"));
}
