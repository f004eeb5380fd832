/*
 * Checks the splash screen's pictures, its animation values at given times, and when and where it
 * navigates. Harness shows a SplashScreen at "/" of an AppNavigator; the tests advance a
 * ScopedTestClock and then read splash->frame() or the navigator's route names. The clock is
 * created before the Harness, so that the splash starts its timeline on test time. A decider
 * handed to the Harness replaces the default decision, and one that sleeps keeps the splash on
 * screen past the decision point.
 */
#include <QLabel>
#include <QPointer>
#include <QtTest>

#include "core/utils/app_error.h"
#include "shared/widgets/app_navigator.h"
#include "screens/splash_screen.h"
#include "tests/support/widgets/save_screen.h"
#include "core/utils/async_tools.h"

using namespace std::chrono_literals;

namespace {

// A navigator with the splash at "/" and labelled pages for the three landing routes.
struct Harness {
    AppNavigator nav;
    // Set by the "/" builder when the route is pushed. It is not cleared when the navigator
    // deletes a replaced splash, so tests that go that far must not use it afterwards.
    SplashScreen *splash = nullptr;
    explicit Harness(SplashScreen::RouteDecider decider = {}) {
        // Returns a page builder for one route. The text is copied into the builder, because the
        // builder runs after label() has returned.
        auto label = [](const QString &t) { return [t](const QVariantMap &) -> QWidget * { return new QLabel(t); }; };
        // The "/" builder captures this in order to fill in splash, so a Harness must stay where
        // it was constructed and not be copied.
        nav.setRoutes({{"/", [this, decider](const QVariantMap &) -> QWidget * {
                            splash = new SplashScreen;
                            // An empty decider leaves the splash with its own default, which leads
                            // to /auth.
                            if (decider) splash->setRouteDecider(decider);
                            return splash;
                        }},
                       {"/auth", label("/auth")},
                       {"/store_picker", label("/store_picker")},
                       {"/home", label("/home")}});
        // Pushing runs the builder, so splash is set by the time the constructor ends.
        nav.pushNamed("/");
        nav.resize(420, 860);
        nav.show();
    }
};

}  // namespace

class TestSplashScreen : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { loadTestFonts(); }

    void brandingPicturesShipWithTheProgram_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<double>("aspect");  // width / height
        QTest::newRow("assistant head") << ":/assets/branding/logo_head.png" << 1.0;
        QTest::newRow("application icon") << ":/assets/branding/app_icon.png" << 1.0;
        QTest::newRow("maker badge") << ":/assets/branding/korvane_logo.png" << 4.5;
    }
    void brandingPicturesShipWithTheProgram() {
        QFETCH(QString, path);
        QFETCH(double, aspect);
        const QImage image(path);
        QVERIFY2(!image.isNull(), qPrintable(path));
        QVERIFY(image.height() >= 128);
        // QCOMPARE on doubles allows only a tiny relative difference, so the ratio has to be
        // practically exact: at the minimum height of 128, an aspect of 4.5 means 576 pixels of
        // width.
        QCOMPARE(double(image.width()) / image.height(), aspect);
        // Drawn, not blank: more than one colour.
        const QRgb corner = image.pixel(0, 0);
        bool varied = false;
        // Samples every seventh pixel in both directions and stops at the first one that differs
        // from the corner. A 128 x 128 picture needs at most 19 x 19 = 361 looks.
        for (int y = 0; y < image.height() && !varied; y += 7)
            for (int x = 0; x < image.width() && !varied; x += 7) varied = image.pixel(x, y) != corner;
        QVERIFY(varied);
    }

    void animationsFollowTheirTimeline_data() {
        QTest::addColumn<int>("atMs");
        QTest::addColumn<QString>("value");
        QTest::addColumn<double>("expected");
        QTest::newRow("logo not started") << 79 << "logoScale" << 0.0;
        // The logo runs from 80 to 980 ms, which is 900 ms, and 35% of that is 315.
        QTest::newRow("logo opaque after 35% of its run") << 80 + 315 << "logoOpacity" << 1.0;
        QTest::newRow("logo at full size") << 980 << "logoScale" << 1.0;
        QTest::newRow("glow starts small") << 0 << "glowRadius" << 88.0;
        QTest::newRow("glow widest after 1.8 s") << 1800 << "glowRadius" << 110.0;
        QTest::newRow("glow brightest after 1.8 s") << 1800 << "glowOpacity" << 0.6;
        // The glow swings out and back: 1800 ms to its widest and another 1800 ms to return to 88.
        QTest::newRow("glow back after 3.6 s") << 3600 << "glowRadius" << 88.0;
        QTest::newRow("wordmark waits for 500 ms") << 499 << "textOpacity" << 0.0;
        QTest::newRow("wordmark 28 below its place") << 499 << "textSlide" << 28.0;
        // The wordmark runs from 500 to 1150 ms; 55% of 650 is 357.5, rounded up so that the
        // sample falls after the end of the fade.
        QTest::newRow("wordmark opaque after 55%") << 500 + 358 << "textOpacity" << 1.0;
        QTest::newRow("wordmark in place") << 1150 << "textSlide" << 0.0;
        QTest::newRow("tagline waits for 780 ms") << 779 << "tagOpacity" << 0.0;
        QTest::newRow("tagline shown") << 1280 << "tagOpacity" << 1.0;
        // The bar runs from 500 to 2100 ms; a third of 1600 is 533.3, again rounded up.
        QTest::newRow("bar fully visible after a third") << 500 + 534 << "barOpacity" << 1.0;
        QTest::newRow("bar full") << 2100 << "barProgress" << 1.0;
        QTest::newRow("background at its far end") << 3000 << "background" << 1.0;
        QTest::newRow("background back") << 6000 << "background" << 0.0;
        QTest::newRow("particles halfway") << 3000 << "particleT" << 0.5;
        // Particles wrap around instead of turning back like the background: halfway at 3000 ms,
        // then 0 and not 1 at 6000 ms.
        QTest::newRow("particles start over") << 6000 << "particleT" << 0.0;
    }
    void animationsFollowTheirTimeline() {
        QFETCH(int, atMs);
        QFETCH(QString, value);
        QFETCH(double, expected);
        ScopedTestClock clock;
        // Sleeping for an hour of test time keeps the decision open, as rows up to 6000 ms lie
        // beyond the 2980 ms at which the splash would otherwise be replaced and deleted.
        Harness h([]() -> QCoro::Task<QString> {
            co_await sleepFor(1h);
            co_return QStringLiteral("/auth");
        });
        clock->advance(std::chrono::milliseconds(atMs));
        const auto f = h.splash->frame();
        const QHash<QString, double> values{
            {"logoScale", f.logoScale},     {"logoOpacity", f.logoOpacity}, {"glowRadius", f.glowRadius},
            {"glowOpacity", f.glowOpacity}, {"textOpacity", f.textOpacity}, {"textSlide", f.textSlide},
            {"tagOpacity", f.tagOpacity},   {"barOpacity", f.barOpacity},   {"barProgress", f.barProgress},
            {"background", f.background},   {"particleT", f.particleT},
        };
        // Looking up an unknown key in a const QHash yields 0.0, so without this check a misspelt
        // name would pass in every row that expects zero.
        QVERIFY(values.contains(value));
        // The tolerance is absolute because many rows expect 0.0, where the relative comparison of
        // QCOMPARE is of no use.
        QVERIFY2(std::abs(values[value] - expected) < 1e-3,
                 qPrintable(QStringLiteral("%1 = %2").arg(value).arg(values[value])));
    }

    void logoOvershootsOnTheWayIn() {
        ScopedTestClock clock;
        Harness h;
        double largest = 0;
        // Takes 98 samples, from 0 to 970 ms. The logo settles at 1.0 at 980 ms, so a value above
        // 1.05 can only be a peak before that.
        for (int ms = 0; ms < 980; ms += 10) {
            largest = std::max(largest, h.splash->frame().logoScale);
            clock->advance(10ms);
        }
        QVERIFY2(largest > 1.05, qPrintable(QString::number(largest)));
    }

    void decisionReplacesTheSplashAfter2980ms() {
        ScopedTestClock clock;
        Harness h;
        // QPointer turns null when the widget is deleted, which the plain pointer in the Harness
        // does not.
        QPointer<SplashScreen> splash = h.splash;
        clock->advance(2979ms);
        QCOMPARE(h.nav.routeNames(), QStringList({"/"}));
        QVERIFY(!splash->decisionStarted());
        clock->advance(1ms);
        QCOMPARE(h.nav.routeNames(), QStringList({"/auth"}));  // the default decision
        // No event loop runs here, so the deferred deletion of the replaced page has to be
        // delivered by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(splash.isNull());
    }

    void decidedRouteIsShown_data() {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("shown");
        QTest::newRow("home") << "/home" << "/home";
        QTest::newRow("store picker") << "/store_picker" << "/store_picker";
        QTest::newRow("a route without a page falls back to sign-in") << "/nowhere" << "/auth";
    }
    void decidedRouteIsShown() {
        QFETCH(QString, route);
        QFETCH(QString, shown);
        ScopedTestClock clock;
        // Answers without sleeping, so advancing by the decision delay alone is enough to land on
        // the page.
        Harness h([route]() -> QCoro::Task<QString> { co_return route; });
        clock->advance(SplashScreen::kDecisionDelay);
        QCOMPARE(h.nav.routeNames(), QStringList({shown}));
    }

    void failedDecisionLeadsToSignIn() {
        ScopedTestClock clock;
        Harness h([]() -> QCoro::Task<QString> {
            co_await sleepFor(1s);
            // Thrown after the coroutine has been suspended, so the failure reaches the splash
            // through the awaited task and not from the call that started it.
            throw AppException(QStringLiteral("Không kết nối được máy chủ"));
        });
        clock->advance(SplashScreen::kDecisionDelay);
        QCOMPARE(h.nav.routeNames(), QStringList({"/"}));  // still deciding
        clock->advance(1s);
        QCOMPARE(h.nav.routeNames(), QStringList({"/auth"}));
    }

    void splashClosedDuringTheAnimationDecidesNothing() {
        ScopedTestClock clock;
        int asked = 0;
        Harness h([&asked]() -> QCoro::Task<QString> {
            ++asked;
            co_return QStringLiteral("/home");
        });
        clock->advance(1500ms);
        // Replaces the splash at 1500 ms, before its decision is due. The deletion is delivered
        // before the clock moves on, and the further 5 s pass the 2980 ms mark with no splash left
        // to ask.
        h.nav.pushReplacementNamed("/store_picker");
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        clock->advance(5s);
        QCOMPARE(asked, 0);
        QCOMPARE(h.nav.routeNames(), QStringList({"/store_picker"}));
    }

    void splashCoveredWhileDecidingDoesNotNavigate() {
        ScopedTestClock clock;
        Harness h([]() -> QCoro::Task<QString> {
            co_await sleepFor(2s);
            co_return QStringLiteral("/home");
        });
        clock->advance(SplashScreen::kDecisionDelay);
        h.nav.pushNamed("/auth");  // something else is on screen when the answer comes
        // The answer arrives at 2980 + 2000 = 4980 ms. The splash is still in the stack but no
        // longer on top, so both entries must stay as they are.
        clock->advance(2s);
        QCOMPARE(h.nav.routeNames(), QStringList({"/", "/auth"}));
    }

    void screenshotsOfTheAnimation() {
        ScopedTestClock clock;
        Harness h([]() -> QCoro::Task<QString> {
            co_await sleepFor(1h);
            co_return QStringLiteral("/auth");
        });
        clock->advance(300ms);
        QVERIFY(!saveScreen(&h.nav, QStringLiteral("splash_screen_0300ms")).isEmpty());
        // Brings the total to 3000 ms, after the wordmark, tagline and bar have finished at 1150,
        // 1280 and 2100 ms. It is also past the decision point, hence the decider that sleeps for
        // an hour.
        clock->advance(2700ms);
        const auto f = h.splash->frame();
        QCOMPARE(f.textOpacity, 1.0);
        QCOMPARE(f.tagOpacity, 1.0);
        QCOMPARE(f.barProgress, 1.0);
        QVERIFY(!saveScreen(&h.nav, QStringLiteral("splash_screen_3000ms")).isEmpty());
    }
};

QTEST_MAIN(TestSplashScreen)
#include "test_splash_screen.moc"
