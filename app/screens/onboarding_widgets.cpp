/*
 * Draws and animates the onboarding widgets by hand with QPainter and the time from Clock.
 * OnboardingReveal and OnboardingBadge hold no timer: a caller sets their progress, scale or
 * opacity and they move or repaint at once. The page dots, the button and the pager each run a
 * Clock timer of their own, which they cancel in the destructor and before starting another. The
 * timer callbacks hold a QPointer to the widget, so a tick that comes after its end does nothing.
 * The dots and the pager work out their state from the time elapsed, so late ticks don't slow them
 * down.
 */
#include "screens/onboarding_widgets.h"

#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QResizeEvent>

#include "core/theme/palette.h"
#include "shared/widgets/module_tile.h"
#include "core/theme/text_styles.h"
#include "screens/screen_style.h"

using namespace std::chrono_literals;

namespace {

const QColor kDotIdle(255, 255, 255, 60);
// Also the divisor that turns elapsed time into progress: 150 ms after a change m_t is 0.5, and
// from 300 ms on it stays at 1.
constexpr qint64 kDotMs = 300;

// The offsets are in pixels and don't scale with the box. In the button's box of 20 the shaft runs
// from 2 to 18 and the head starts at 12. save and restore keep the pen from leaking into the
// caller's painting.
void drawForwardArrow(QPainter &p, const QRectF &box, const QColor &color) {
    p.save();
    p.setPen(QPen(color, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const qreal cy = box.center().y();
    p.drawLine(QPointF(box.left() + 2, cy), QPointF(box.right() - 2, cy));
    p.drawPolyline(QPolygonF({QPointF(box.right() - 8, cy - 6), QPointF(box.right() - 2, cy),
                              QPointF(box.right() - 8, cy + 6)}));
    p.restore();
}

}  // namespace

// --- OnboardingReveal ---

OnboardingReveal::OnboardingReveal(QWidget *child, int slide, QWidget *parent)
    : QWidget(parent), m_child(child), m_fade(new QGraphicsOpacityEffect(this)), m_slide(slide) {
    // The child must be inside this widget for the opacity effect to cover it. Its size policy is
    // copied once, here, so a later change to the child's policy doesn't reach the layout.
    child->setParent(this);
    setGraphicsEffect(m_fade);
    m_fade->setOpacity(1);
    setSizePolicy(child->sizePolicy());
}

// Values outside 0 to 1 are clamped, so a timeline may overrun its end without moving the child
// past its place.
void OnboardingReveal::setProgress(double progress) {
    m_progress = qBound(0.0, progress, 1.0);
    m_fade->setOpacity(m_progress);
    place();
}

// The size questions go straight to the child, so the layout reserves its final space from the
// start and nothing around it shifts during the slide.
QSize OnboardingReveal::sizeHint() const { return m_child->sizeHint(); }
QSize OnboardingReveal::minimumSizeHint() const { return m_child->minimumSizeHint(); }
bool OnboardingReveal::hasHeightForWidth() const { return m_child->hasHeightForWidth(); }
int OnboardingReveal::heightForWidth(int width) const { return m_child->heightForWidth(width); }

void OnboardingReveal::resizeEvent(QResizeEvent *) { place(); }

void OnboardingReveal::place() {
    // With a slide of 20 and a progress of 0.25 the child sits 15 pixels low; at 1 the offset is
    // 0. Only the child moves, and what hangs below the wrapper's edge is clipped.
    const int dy = int(std::lround(m_slide * (1.0 - m_progress)));
    m_child->setGeometry(0, dy, width(), height());
}

// --- OnboardingBadge ---

OnboardingBadge::OnboardingBadge(Kind kind, int size, QWidget *parent) : QWidget(parent), m_kind(kind) {
    setFixedSize(size, size);
    // Only the application icon loads an image. If the load fails the pixmap stays null, and
    // paintEvent falls back to the gradient with the letter.
    if (kind == Kind::AppIcon) m_image.load(QStringLiteral(":/assets/branding/app_icon.png"));
}

// Not clamped, unlike the opacity, so a curve that overshoots 1 is drawn as it is. The widget's
// fixed size stays the same, so a repaint is enough.
void OnboardingBadge::setScale(double scale) {
    m_scale = scale;
    update();
}

void OnboardingBadge::setOpacity(double opacity) {
    m_opacity = qBound(0.0, opacity, 1.0);
    update();
}

void OnboardingBadge::paintEvent(QPaintEvent *) {
    if (m_scale <= 0 || m_opacity <= 0) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setOpacity(m_opacity);
    // The painter applies these to the drawing in reverse: the centre is moved to the origin,
    // scaled there and moved back. Without both translations the badge would grow out of its top
    // left corner.
    p.translate(width() / 2.0, height() / 2.0);
    p.scale(m_scale, m_scale);
    p.translate(-width() / 2.0, -height() / 2.0);
    const QRectF box(rect());
    if (m_kind == Kind::SuccessMark) {
        p.setPen(Qt::NoPen);
        p.setBrush(Palette::translucent(Palette::positiveBright, 40));
        p.drawEllipse(box);
        // The glyph's disc fills 20 of its 24 units: a box of 0.67 gives a disc of 0.56 of the badge.
        // Its tick is cut out of the disc, so a white disc behind it makes the tick white.
        const QRectF disc = box.adjusted(box.width() * 0.24, box.height() * 0.24, -box.width() * 0.24, -box.height() * 0.24);
        // This disc is 0.52 of the badge, a little smaller than the green one of 0.56, so no white
        // rim shows around the glyph.
        p.setBrush(Qt::white);
        p.drawEllipse(disc);
        const QRectF glyph = box.adjusted(box.width() * 0.165, box.height() * 0.165, -box.width() * 0.165, -box.height() * 0.165);
        MaterialIcons::paint(p, QStringLiteral("check_circle"), glyph, Palette::positiveBright);
        return;
    }
    // The clip is set after the scaling, so the rounded corners grow with the picture. It shapes
    // both the image and the fallback.
    QPainterPath clip;
    clip.addRoundedRect(box, box.width() * 0.24, box.height() * 0.24);
    p.setClipPath(clip);
    if (!m_image.isNull()) {
        p.drawPixmap(rect(), m_image);
        return;
    }
    // Without the shipped image: the brand colours and an "M".
    QLinearGradient g(0, 0, width(), height());
    g.setColorAt(0, Palette::accent);
    g.setColorAt(1, Palette::signInAccent);
    p.fillRect(rect(), g);
    QFont f = font();
    f.setPixelSize(int(height() * 0.55));
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(rect(), Qt::AlignCenter, QStringLiteral("M"));
}

// --- OnboardingFeaturePill ---

OnboardingFeaturePill::OnboardingFeaturePill(const QString &label, QWidget *parent) : QWidget(parent), m_label(label) {
    QFont f = font();
    f.setPixelSize(TextSize::label);
    f.setWeight(QFont::DemiBold);
    setFont(f);
    // The font has to be set before this, because sizeHint measures the label with it. The width
    // is the text plus 14 pixels on either side.
    setFixedSize(sizeHint());
}

QSize OnboardingFeaturePill::sizeHint() const { return {fontMetrics().horizontalAdvance(m_label) + 28, 34}; }

void OnboardingFeaturePill::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Palette::translucent(Palette::white, 40), 1));
    p.setBrush(Palette::translucent(Palette::white, 18));
    // The half pixel inset puts the 1 pixel outline wholly inside the widget; otherwise its outer
    // half would be cut off.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 17, 17);  // radius 20 at its full height
    p.setPen(Palette::translucent(Palette::white, 220));
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, m_label);
}

// --- OnboardingWrap ---

namespace {
constexpr int kWrapGap = 8;
}

void OnboardingWrap::addItem(QWidget *item) {
    item->setParent(this);
    m_items << item;
    updateGeometry();
}

// Breaks the items into rows, then centres each row; with apply false it only measures, so
// heightForWidth and resizeEvent agree. Items of 90, 100 and 60 in a width of 200: the first two
// take 198 with the gap and start at x 1, the third would need 266 and goes to a second row at x
// 70. With items 34 high the answer is 76.
int OnboardingWrap::arrange(int width, bool apply) const {
    QList<QList<QWidget *>> rows(1);
    int used = 0;
    for (QWidget *item : m_items) {
        const int w = item->sizeHint().width();
        // A row takes its first item whatever the width, so an item wider than the widget gets a
        // row to itself instead of leaving an empty one.
        if (!rows.last().isEmpty() && used + kWrapGap + w > width) {
            rows.append(QList<QWidget *>());
            used = 0;
        }
        used += (rows.last().isEmpty() ? 0 : kWrapGap) + w;
        rows.last() << item;
    }
    int y = 0;
    for (const auto &row : rows) {
        if (row.isEmpty()) continue;
        int rowWidth = 0, rowHeight = 0;
        for (QWidget *item : row) {
            rowWidth += item->sizeHint().width();
            rowHeight = qMax(rowHeight, item->sizeHint().height());
        }
        rowWidth += kWrapGap * (int(row.size()) - 1);
        int x = qMax(0, (width - rowWidth) / 2);
        for (QWidget *item : row) {
            if (apply) item->setGeometry(x, y, item->sizeHint().width(), item->sizeHint().height());
            x += item->sizeHint().width() + kWrapGap;
        }
        y += rowHeight + kWrapGap;
    }
    // Takes off the gap added after the last row; without items y is 0 and the clamp prevents a
    // negative height.
    return qMax(0, y - kWrapGap);
}

int OnboardingWrap::heightForWidth(int width) const { return arrange(width, false); }

QSize OnboardingWrap::sizeHint() const { return {360, arrange(360, false)}; }

QSize OnboardingWrap::minimumSizeHint() const { return {120, arrange(width() > 0 ? width() : 360, false)}; }

void OnboardingWrap::resizeEvent(QResizeEvent *) { arrange(width(), true); }

// --- OnboardingPageDots ---

OnboardingPageDots::OnboardingPageDots(QWidget *parent) : QWidget(parent) { setFixedSize(sizeHint()); }

OnboardingPageDots::~OnboardingPageDots() {
    if (m_timer) m_timer->cancel();
}

void OnboardingPageDots::setCurrent(int index) {
    // Setting the same page again must not restart the run, and it would also make m_previous
    // equal to m_current.
    if (index == m_current) return;
    m_previous = m_current;
    m_current = index;
    m_startMs = Clock::nowMs();
    m_t = 0;
    if (m_timer) m_timer->cancel();
    QPointer<OnboardingPageDots> self(this);
    m_timer = Clock::periodic(16ms, [self] {
        if (!self) return;
        self->m_t = qMin(1.0, double(Clock::nowMs() - self->m_startMs) / kDotMs);
        if (self->m_t >= 1.0) self->m_timer->cancel();
        self->update();
    });
    update();
}

// Halfway through a change the old and the new dot are both 16 wide. What one loses the other
// gains, so the three dots and two gaps always add up to the fixed width of 56.
double OnboardingPageDots::dotWidth(int index) const {
    const double eased = QEasingCurve(QEasingCurve::InOutQuad).valueForProgress(m_t);
    const double from = index == m_previous ? 24 : 8;
    const double to = index == m_current ? 24 : 8;
    return from + (to - from) * eased;
}

void OnboardingPageDots::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    double x = 0;
    for (int i = 0; i < 3; ++i) {
        const double w = dotWidth(i);
        // Colour follows width, so the two can't drift apart: a dot 16 wide has a share of 0.5 and
        // is halfway between the idle and the accent colour, alpha included.
        const double share = (w - 8) / 16;  // 0 idle .. 1 current
        QColor c = kDotIdle;
        c.setRedF(kDotIdle.redF() + (Palette::accent.redF() - kDotIdle.redF()) * share);
        c.setGreenF(kDotIdle.greenF() + (Palette::accent.greenF() - kDotIdle.greenF()) * share);
        c.setBlueF(kDotIdle.blueF() + (Palette::accent.blueF() - kDotIdle.blueF()) * share);
        c.setAlphaF(kDotIdle.alphaF() + (1 - kDotIdle.alphaF()) * share);
        p.setBrush(c);
        p.drawRoundedRect(QRectF(x, 0, w, 8), 4, 4);
        x += w + 8;
    }
}

// --- OnboardingButton ---

OnboardingButton::OnboardingButton(const QString &label, QColor fill, QColor ink, QWidget *parent)
    : QAbstractButton(parent), m_fill(fill), m_ink(ink) {
    setText(label);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setFixedHeight(52);
    QFont f = font();
    f.setPixelSize(TextSize::subtitle);
    f.setBold(true);
    setFont(f);
}

OnboardingButton::~OnboardingButton() {
    if (m_spin) m_spin->cancel();
}

// Label, arrow of 20, gap of 10 and 28 pixels of room on either side.
QSize OnboardingButton::sizeHint() const { return {fontMetrics().horizontalAdvance(text()) + 20 + 10 + 56, 52}; }

void OnboardingButton::setLoading(bool loading) {
    if (loading == m_loading) return;
    m_loading = loading;
    // Disabled while loading, so a second click can't start the work again.
    setEnabled(!loading);
    if (m_spin) m_spin->cancel();
    m_spin.reset();
    if (loading) {
        QPointer<OnboardingButton> self(this);
        // The timer only asks for repaints; paintEvent takes the angle from the clock.
        m_spin = Clock::periodic(50ms, [self] {
            if (self) self->update();
        });
    }
    update();
}

void OnboardingButton::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    QColor fill = isDown() ? m_fill.darker(112) : m_fill;
    if (!isEnabled()) fill.setAlphaF(0.6);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()), 16, 16);
    if (m_loading) {
        const QRectF box(width() / 2.0 - 11, height() / 2.0 - 11, 22, 22);
        // One turn a second: at 250 ms past the second start is 90. Qt counts arc angles in
        // sixteenths of a degree and anticlockwise, hence the factor 16 and the minus sign for a
        // clockwise spin.
        const int start = int((Clock::nowMs() % 1000) * 360 / 1000);
        p.setPen(QPen(m_ink, 2.5, Qt::SolidLine, Qt::RoundCap));
        p.drawArc(box, -start * 16, 270 * 16);
        return;
    }
    const int textWidth = fontMetrics().horizontalAdvance(text());
    const int total = textWidth + 10 + 20;
    const int x = (width() - total) / 2;
    p.setPen(m_ink);
    p.setFont(font());
    p.drawText(QRect(x, 0, textWidth + 2, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    drawForwardArrow(p, QRectF(x + textWidth + 10, (height() - 20) / 2.0, 20, 20), m_ink);
}

// --- OnboardingPager ---

OnboardingPager::OnboardingPager(QWidget *parent) : QWidget(parent) {}

OnboardingPager::~OnboardingPager() {
    if (m_timer) m_timer->cancel();
}

void OnboardingPager::addPage(QWidget *page) {
    page->setParent(this);
    m_pages << page;
    place();
}

// Starts from the present offset, so a call during a run carries on from where the pages are
// without a jump. The duration divides the elapsed time and has to be above zero.
void OnboardingPager::animateTo(int index, std::chrono::milliseconds duration) {
    if (m_timer) m_timer->cancel();
    const double from = m_offset;
    const double to = index;
    const qint64 start = Clock::nowMs();
    const qint64 runMs = duration.count();
    QPointer<OnboardingPager> self(this);
    m_timer = Clock::periodic(16ms, [self, from, to, start, runMs] {
        if (!self) return;
        const double t = qMin(1.0, double(Clock::nowMs() - start) / double(runMs));
        self->m_offset = from + (to - from) * QEasingCurve(QEasingCurve::InOutCubic).valueForProgress(t);
        if (t >= 1.0) self->m_timer->cancel();
        self->place();
    });
}

void OnboardingPager::resizeEvent(QResizeEvent *) { place(); }

void OnboardingPager::place() {
    for (int i = 0; i < m_pages.size(); ++i) {
        // With a width of 400 and an offset of 0.5 the pages stand at -200, 200 and 600, and the
        // third is hidden. At rest the neighbours are exactly one width away and both hidden.
        const double x = (i - m_offset) * width();
        m_pages[i]->setGeometry(int(std::lround(x)), 0, width(), height());
        // Pages out of view take no focus or clicks.
        m_pages[i]->setVisible(x > -width() && x < width());
    }
}
