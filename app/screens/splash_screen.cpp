/*
 * Plays a timed start animation and then replaces itself with the route that a settable coroutine
 * returns. The first show starts the looping controllers and a repaint timer, then launches a
 * coroutine that starts the one-shot controllers one after another. A paint reads the clock once,
 * turns the controllers into one Frame of plain values and hands it to the paint helpers, so
 * timing sits in the controllers and drawing keeps no animation state. The route is asked for, and
 * later followed, only while the splash is alive and on screen.
 */
#include "screens/splash_screen.h"

#include <QDebug>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRadialGradient>
#include <cmath>
#include <numbers>
#include <random>

#include "core/theme/palette.h"
#include "core/utils/app_error.h"
#include "core/utils/await_guard.h"
#include "screens/screen_style.h"
#include "shared/widgets/app_navigator.h"
#include "core/utils/async_tools.h"

using namespace std::chrono_literals;

namespace {

constexpr double kPi = std::numbers::pi;

// The waits of the sequence: logo, then wordmark and bar, then tagline, then the decision.
constexpr auto kLogoAt = 80ms;
// Each wait counts from the step before it: the logo starts at 80 ms, wordmark and bar at 500, the
// tagline at 780, and the decision falls at 2980.
constexpr auto kTextAfterLogo = 420ms;
constexpr auto kTagAfterText = 280ms;
constexpr auto kDecisionAfterTag = 2200ms;
// A changed wait needs the same change in the header's total, or the build stops here.
static_assert(kLogoAt + kTextAfterLogo + kTagAfterText + kDecisionAfterTag == SplashScreen::kDecisionDelay);

// Cubic Bézier easing as (x1, y1, x2, y2), solved for x by bisection.
double cubic(double x1, double y1, double x2, double y2, double t) {
    // The ends are returned exactly, so a finished curve gives a plain 0 or 1 and not a value that
    // bisection brought close to it.
    if (t <= 0) return 0;
    if (t >= 1) return 1;
    auto eval = [](double a, double b, double m) {
        // One coordinate of a curve from 0 to 1; the term of the start point is zero and so is
        // missing.
        return 3 * a * (1 - m) * (1 - m) * m + 3 * b * (1 - m) * m * m + m * m * m;
    };
    double lo = 0, hi = 1, mid = 0.5;
    // Halving finds m because x rises with m while x1 and x2 lie within [0, 1], as they do for the
    // curves below. The 60 rounds are a ceiling; the tolerance normally ends the loop much sooner.
    for (int i = 0; i < 60; ++i) {
        mid = (lo + hi) / 2;
        const double x = eval(x1, x2, mid);
        if (std::abs(t - x) < 1e-6) break;
        if (x < t) lo = mid;
        else hi = mid;
    }
    return eval(y1, y2, mid);
}
double easeInOut(double t) { return cubic(0.42, 0, 0.58, 1, t); }
double easeIn(double t) { return cubic(0.42, 0, 1, 1, t); }
double easeOut(double t) { return cubic(0, 0, 0.58, 1, t); }
double easeOutCubic(double t) { return cubic(0.215, 0.61, 0.355, 1, t); }
// Shoots past 1 before it settles, so the result suits a scale but not an opacity. At t = 0.2 the
// sine is at its peak of 1 and the factor is 2^-2, which gives 1.25.
double elasticOut(double t) {
    if (t <= 0) return 0;
    if (t >= 1) return 1;
    constexpr double period = 0.4;
    return std::pow(2.0, -10 * t) * std::sin((t - period / 4) * (2 * kPi) / period) + 1;
}
// The curve applied over [0, end] of the controller, holding its end value afterwards.
double interval(double t, double end, double (*curve)(double)) { return curve(std::clamp(t / end, 0.0, 1.0)); }

// Mixes red, green and blue only: the alpha of both inputs is dropped and the result is opaque.
QColor lerp(const QColor &a, const QColor &b, double t) {
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t);
}
QColor withAlpha(QColor c, double alpha) {
    c.setAlphaF(std::clamp(alpha, 0.0, 1.0));
    return c;
}

QFont outfit(double pixelSize, QFont::Weight weight, double letterSpacing) {
    QFont f;
    f.setFamilies({QStringLiteral("Outfit"), QStringLiteral("Noto Sans")});
    // Pixel sizes are whole numbers in QFont, so 13.5 becomes 14 and 10.5 becomes 11.
    f.setPixelSize(qRound(pixelSize));
    f.setWeight(weight);
    f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    return f;
}

// A PNG of the program's own, read by Qt's built-in reader: left to guess, the reader first loads
// every installed image plugin (SVG with its library, JPEG, GIF, ICO) to ask each whether it
// reads PNG, before the first window can show.
// Read into `read` on first use.
const QPixmap &brandingPicture(std::optional<QPixmap> &read, const QString &path) {
    // A failed read stores a null pixmap, which still counts as read: it is not tried again, and
    // the callers test isNull() before drawing.
    if (!read) {
        QImageReader reader(path, "png");
        reader.setAutoDetectImageFormat(false);
        read = QPixmap::fromImage(reader.read());
    }
    return *read;
}
const QString kLogoPicture = QStringLiteral(":/assets/branding/logo_head.png");
const QString kMakerPicture = QStringLiteral(":/assets/branding/korvane_logo.png");

// Heights of the fixed parts of the column, top to bottom.
constexpr double kLogoBox = 220;  // the glow at its widest
constexpr double kWordmarkHeight = 38 * 1.1;
constexpr double kTaglineHeight = 18;
constexpr double kBadgeHeight = 9 + 34 + 9;
constexpr double kFooterHeight = 1 + 8 + 14 + 8 + kBadgeHeight;

}  // namespace

SplashScreen::SplashScreen(QWidget *parent)
    : QWidget(parent), m_decider([]() -> QCoro::Task<QString> { co_return QStringLiteral("/auth"); }) {
    // Qt then skips clearing the widget before a paint, which works because paintBackground fills
    // the whole rectangle first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Nine particles from a generator seeded with 42: the same field at every start.
    std::mt19937 gen(42);
    // Dividing by 2^32 maps the 32-bit output to [0, 1). The standard fixes the numbers of mt19937
    // but not those of its distributions, which could differ between libraries.
    auto u = [&gen] { return double(gen()) / 4294967296.0; };
    for (int i = 0; i < 9; ++i) {
        Particle p{};
        // The order of the draws is part of the picture: adding or swapping one changes the values
        // that follow.
        p.x = u();
        p.y = u();
        p.radius = 1 + 3 * u();
        p.speed = 0.1 + 0.3 * u();
        p.phase = 2 * kPi * u();
        m_particleField.push_back(p);
    }
}

SplashScreen::~SplashScreen() {
    // The timer's callback holds a bare `this`, so it has to stop before the object goes. A splash
    // that was not shown has no timer.
    if (m_frameTimer) m_frameTimer->cancel();
}

// Counts until the decision starts; runSequence then works on its own copy.
void SplashScreen::setRouteDecider(RouteDecider decider) { m_decider = std::move(decider); }

void SplashScreen::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Show events come again after a hide, and a second set-up would restart the animation and run
    // a second sequence.
    if (!m_setUp) setUp();
}

void SplashScreen::setUp() {
    m_setUp = true;
    m_bg.start();
    m_glow.start();
    m_particles.start();
    // The tick only asks for a repaint. Values come from the clock, so a late tick costs
    // smoothness but does not shift the timing.
    m_frameTimer = Clock::periodic(16ms, [this] { update(); });
    runSequence();
}

QCoro::Task<> SplashScreen::runSequence() {
    // The widget can be destroyed during any of the waits, so the guard is tested after each one
    // before a member is touched.
    const AwaitGuard guard(this);
    co_await sleepFor(kLogoAt);
    if (!guard) co_return;
    m_logo.start();
    co_await sleepFor(kTextAfterLogo);
    if (!guard) co_return;
    m_text.start();
    m_bar.start();
    co_await sleepFor(kTagAfterText);
    if (!guard) co_return;
    m_tag.start();
    co_await sleepFor(kDecisionAfterTag);
    // A splash that is hidden or covered at this moment gives up for good, since a later show does
    // not start the sequence again.
    if (!guard || !isOnScreen()) co_return;

    m_decisionStarted = true;
    // A lambda coroutine reads its captures through the closure, so a copy in this frame keeps
    // them alive even if the member is replaced or the widget goes during the await.
    RouteDecider decide = m_decider;
    QString route;
    try {
        route = co_await decide();
    } catch (...) {
        qDebug().noquote() << "[Splash] route decision error:" << errorText(std::current_exception(), ErrorForm::Full, QStringLiteral("unknown"));
        route = QStringLiteral("/auth");
    }
    // The decider may take its time; a late answer must not replace a page that has since come to
    // the front.
    if (!guard || !isOnScreen()) co_return;
    if (auto *nav = AppNavigator::of(this)) {
        if (!nav->pushReplacementNamed(route)) nav->pushReplacementNamed(QStringLiteral("/auth"));
    }
}

bool SplashScreen::isOnScreen() const {
    // Without a navigator above it, being visible is enough; with one, the splash must also be its
    // current page.
    if (!isVisible()) return false;
    auto *nav = AppNavigator::of(const_cast<SplashScreen *>(this));
    return !nav || nav->currentPage() == this;
}

double SplashScreen::Controller::value(qint64 nowMs) const {
    // A controller that has not started reads 0, so the parts can be painted from the first frame
    // before their turn comes.
    if (startedAt < 0) return 0;
    const double t = double(nowMs - startedAt) / double(duration.count());
    switch (mode) {
    case Mode::Once:
        return std::clamp(t, 0.0, 1.0);
    case Mode::Repeat:
        // Keeps the fraction: a 6000 ms controller at 7500 ms has t = 1.25 and gives 0.25.
        return t - std::floor(t);
    case Mode::RepeatReversing: {
        // Odd cycles run backwards: a 3000 ms controller at 3750 ms has t = 1.25, so cycle 1 and f
        // = 0.25 give 0.75.
        const double cycle = std::floor(t);
        const double f = t - cycle;
        return std::fmod(cycle, 2.0) == 0 ? f : 1 - f;
    }
    }
    return 0;
}

SplashScreen::Frame SplashScreen::frame() const {
    // One reading for all controllers, so the values of a frame belong to the same instant.
    const qint64 now = Clock::nowMs();
    Frame f;
    f.background = easeInOut(m_bg.value(now));
    const double logo = m_logo.value(now);
    f.logoScale = elasticOut(logo);
    // The fade ends after 0.35 of 900 ms, at 315 ms, while the scale is still swinging.
    f.logoOpacity = interval(logo, 0.35, easeIn);
    const double glow = easeInOut(m_glow.value(now));
    f.glowRadius = 88 + (110 - 88) * glow;
    f.glowOpacity = 0.28 + (0.6 - 0.28) * glow;
    const double text = m_text.value(now);
    f.textOpacity = interval(text, 0.55, easeOut);
    // Starts 28 below its place and rises to 0.
    f.textSlide = 28 * (1 - easeOutCubic(text));
    f.tagOpacity = easeOut(m_tag.value(now));
    const double bar = m_bar.value(now);
    f.barProgress = easeInOut(bar);
    f.barOpacity = std::min(1.0, 3 * bar);
    f.particleT = m_particles.value(now);
    return f;
}

void SplashScreen::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const Frame f = frame();
    paintBackground(p, f);
    paintParticles(p, f);

    // The column: flexible space (2), logo, 36, wordmark, 10, tagline, flexible space (3),
    // progress bar, 16, footer, 28 from the bottom.
    const double w = width();
    const double footerTop = height() - 28 - kFooterHeight;
    const double barTop = footerTop - 16 - 3;
    const double content = kLogoBox + 36 + kWordmarkHeight + 10 + kTaglineHeight;
    // Laid out from the bottom up, the space left over is split 2 to 3. At a height of 800 the
    // footer starts at 689 and the bar at 670; the content takes 325.8, so 344.2 is left and the
    // logo box starts at 137.68. In a window too short for it all the column starts at 0.
    const double top = std::max(0.0, barTop - content) * 2 / 5;
    paintLogoGroup(p, f, QPointF(w / 2, top + kLogoBox / 2));
    const double wordTop = top + kLogoBox + 36;
    paintWordmark(p, f, QRectF(0, wordTop, w, kWordmarkHeight));
    paintTagline(p, f, QRectF(0, wordTop + kWordmarkHeight + 10, w, kTaglineHeight));
    paintProgressBar(p, f, barTop);
    paintFooter(p, f, footerTop);
}

void SplashScreen::paintBackground(QPainter &p, const Frame &f) const {
    // Centred on the top-left corner, radius 1.6 of the shorter side.
    QRadialGradient g(QPointF(0, 0), 1.6 * std::min(width(), height()));
    g.setColorAt(0, lerp(Palette::inkBandEnd, Palette::brandNight, f.background));
    g.setColorAt(0.5, lerp(Palette::brandNight, Palette::primary, f.background));
    g.setColorAt(1, Palette::brandNight);
    p.fillRect(rect(), g);
}

void SplashScreen::paintParticles(QPainter &p, const Frame &f) const {
    p.setPen(Qt::NoPen);
    for (const Particle &pt : m_particleField) {
        // Speed is the share of the height climbed in one 6 s cycle. fmod keeps the sign, so a
        // particle past the top is negative and comes in again from below: 0.1 - 0.8 * 0.3 = -0.14
        // becomes 0.86.
        double y = std::fmod(pt.y - f.particleT * pt.speed, 1.0);
        if (y < 0) y += 1;
        // Moves the sine from [-1, 1] to [0, 0.35], so a particle twinkles from nothing to faint.
        const double opacity = (std::sin(2 * kPi * f.particleT * pt.speed + pt.phase) * 0.5 + 0.5) * 0.35;
        p.setBrush(withAlpha(Qt::white, opacity));
        p.drawEllipse(QPointF(pt.x * width(), y * height()), pt.radius, pt.radius);
    }
}

void SplashScreen::paintLogoGroup(QPainter &p, const Frame &f, QPointF c) const {
    p.save();
    p.setOpacity(f.logoOpacity);
    p.setPen(Qt::NoPen);

    // The glow: an orange shadow (blur 40, spread 8) around a disc of radius _glowRadius.
    const double solid = f.glowRadius + 8;
    // The fade runs from 20 inside the solid edge to 20 outside it. A glow radius of 88 gives
    // solid 96 and outer 116, so the full colour holds up to 76/116 of the gradient.
    const double outer = solid + 20;
    QRadialGradient glow(c, outer);
    const QColor orange = withAlpha(Palette::accent, f.glowOpacity);
    glow.setColorAt(0, orange);
    glow.setColorAt((solid - 20) / outer, orange);
    glow.setColorAt(1, withAlpha(Palette::accent, 0));
    p.setBrush(glow);
    p.drawEllipse(c, outer, outer);

    // The ring, 172 across.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(withAlpha(Palette::accent, 0.3), 1.5));
    p.drawEllipse(c, 86, 86);

    // The logo: a 160 circle in ink holding the head image, scaled by _logoScale.
    p.translate(c);
    p.scale(f.logoScale, f.logoScale);
    const QRectF disc(-80, -80, 160, 160);
    p.setPen(Qt::NoPen);
    p.setBrush(Palette::ink);
    p.drawEllipse(disc);
    if (f.logoOpacity > 0) {
        const QPixmap &logo = brandingPicture(m_logoImage, kLogoPicture);
        // Without the picture the plain ink disc remains.
        if (!logo.isNull()) {
            QPainterPath clip;
            clip.addEllipse(disc);
            p.setClipPath(clip);
            p.drawPixmap(disc, logo, QRectF(logo.rect()));
        }
    }
    p.restore();
}

void SplashScreen::paintWordmark(QPainter &p, const Frame &f, QRectF box) const {
    const QFont font = outfit(38, QFont::ExtraBold, -1);
    const QFontMetricsF fm(font);
    const QString first = QStringLiteral("Melvora");
    const QString second = QStringLiteral(" POS");
    // The two words differ in colour and so are drawn separately; their summed width centres them
    // as one line.
    const double wordWidth = fm.horizontalAdvance(first) + fm.horizontalAdvance(second);
    box.translate(0, f.textSlide);
    const double x = box.center().x() - wordWidth / 2;
    // drawText at a point takes the baseline, so the line height is centred in the box and the
    // ascent added.
    const double baseline = box.top() + (box.height() - fm.height()) / 2 + fm.ascent();
    p.save();
    p.setOpacity(f.textOpacity);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QPointF(x, baseline), first);
    p.setPen(Palette::accent);
    p.drawText(QPointF(x + fm.horizontalAdvance(first), baseline), second);
    p.restore();
}

void SplashScreen::paintTagline(QPainter &p, const Frame &f, QRectF box) const {
    p.save();
    p.setOpacity(f.tagOpacity);
    p.setFont(outfit(13.5, QFont::Normal, 0.3));
    p.setPen(Palette::signInAccent);
    p.drawText(box, Qt::AlignHCenter | Qt::AlignVCenter, QStringLiteral("Quản lý cửa hàng, đơn giản hơn"));
    p.restore();
}

void SplashScreen::paintProgressBar(QPainter &p, const Frame &f, double y) const {
    // Margins of 48 on both sides; a window narrower than 96 gets a width of 0, not a negative
    // one.
    const QRectF track(48, y, std::max(0.0, width() - 96.0), 3);
    p.save();
    p.setOpacity(f.barOpacity);
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(Qt::white, 0.10));
    p.drawRoundedRect(track, 4, 4);
    if (f.barProgress > 0) {
        const QRectF fill(track.left(), track.top(), track.width() * f.barProgress, track.height());
        // Spans the filled part, not the track, so the end colour travels with the tip.
        QLinearGradient g(fill.topLeft(), fill.topRight());
        g.setColorAt(0, Palette::accent);
        g.setColorAt(1, Palette::signInAccent);
        p.setBrush(g);
        p.drawRoundedRect(fill, 4, 4);
    }
    p.restore();
}

void SplashScreen::paintFooter(QPainter &p, const Frame &f, double top) const {
    if (f.tagOpacity <= 0) return;  // all of it at that opacity
    const double cx = width() / 2.0;
    p.save();
    p.setOpacity(f.tagOpacity);
    p.fillRect(QRectF(cx - 20, top, 40, 1), withAlpha(Qt::white, 0.12));

    p.setFont(outfit(10.5, QFont::Normal, 0.8));
    p.setPen(withAlpha(Qt::white, 0.38));
    p.drawText(QRectF(0, top + 1 + 8, width(), 14), Qt::AlignHCenter | Qt::AlignVCenter, QStringLiteral("Sản phẩm của"));

    // _KorvaneBadge: a white pill (radius 40, padding 18 x 9, black 18% shadow blurred 12,
    // 4 down) holding the maker's logo 34 high; it shows no text.
    const QPixmap &makerLogo = brandingPicture(m_makerLogo, kMakerPicture);
    // The width follows the picture's proportions at a height of 34: 300 x 100 would give 102. An
    // unreadable picture leaves a pill sized for 96.
    const double logoWidth = makerLogo.isNull() ? 96.0 : 34.0 * makerLogo.width() / makerLogo.height();
    const QRectF pill(cx - (logoWidth + 36) / 2, top + 1 + 8 + 14 + 8, logoWidth + 36, kBadgeHeight);
    p.setPen(Qt::NoPen);
    // Six faint layers, from 6 beyond the pill on each side down to 1, stand in for a blur. They
    // overlap towards the middle, where 3% six times adds up to nearly 17%.
    for (int i = 6; i >= 1; --i) {
        const double grow = i * 2.0;
        p.setBrush(withAlpha(Qt::black, 0.18 / 6));
        p.drawRoundedRect(pill.translated(0, 4).adjusted(-grow / 2, -grow / 2, grow / 2, grow / 2), 40, 40);
    }
    p.setBrush(Qt::white);
    p.drawRoundedRect(pill, 40, 40);
    if (!makerLogo.isNull())
        p.drawPixmap(QRectF(pill.left() + 18, pill.top() + 9, logoWidth, 34), makerLogo, QRectF(makerLogo.rect()));
    p.restore();
}
