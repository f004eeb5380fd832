/*
 * Drives the whole application window in process and checks which page its navigator shows for a
 * given start link, route name and session. A case builds its own MemoryRoot and hands its
 * providers to a MelvoraPOSApp, so whatever it puts into a provider beforehand, such as a
 * signed-in session, is in place when routes are decided. Cases that depend on elapsed time
 * install a ScopedTestClock first and move it by hand. The reachability case also needs a loopback
 * server and replaces the process-wide installation settings, which it resets as its last step.
 */
#include <QApplication>
#include <QLabel>
#include <QtTest>

#include "core/providers/container/provider_container.h"
#include "core/clock/clock.h"
#include "core/services/installation_settings.h"
#include "core/services/server_reachability.h"
#include "shared/widgets/app_bar.h"
#include "shared/widgets/app_navigator.h"
#include "melvora_pos_app.h"
#include "screens/dashboard_screen.h"
#include "modules/qr_order/screens/customer_qr_invalid_link_screen.h"
#include "modules/qr_order/screens/customer_qr_order_screen.h"
#include "modules/qr_order/screens/qr_order_screen.h"
#include "core/providers/session_provider.h"
#include "screens/placeholder_screen.h"
#include "shared/widgets/server_unreachable_banner.h"
#include "shared/widgets/snack_bar.h"
#include "screens/splash_screen.h"
#include "tests/support/http/loopback_http_server.h"
#include "tests/support/session/memory_root.h"
#include "tests/support/widgets/save_screen.h"

using namespace std::chrono_literals;

namespace {

// Searches the page's whole child tree for an app bar. A page without one gives an empty string,
// so the caller's comparison fails with a readable mismatch; the page itself must not be null.
QString heading(QWidget *page) {
    auto *bar = page->findChild<AppBar *>();
    return bar ? bar->title() : QString();
}

}  // namespace

class TestMelvoraPOSApp : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this once before the first case, so the fonts are loaded before any window is
    // built.
    void initTestCase() { loadTestFonts(); }

    void normalStartShowsTheSplashAtRoot() {
        // Declared ahead of the window on purpose: the test clock is in place before the app is
        // constructed, and as locals are destroyed in reverse order it also outlives it.
        ScopedTestClock clock;
        MemoryRoot root;
        MelvoraPOSApp app(root.providers);
        app.resize(1280, 800);
        app.show();
        QCOMPARE(app.windowTitle(), QStringLiteral("Melvora POS"));
        // The full list is compared, not just the top entry, so a page hidden under the splash
        // would fail here too.
        QCOMPARE(app.navigator()->routeNames(), QStringList({"/"}));
        QVERIFY(qobject_cast<SplashScreen *>(app.navigator()->currentPage()));
        // A default-constructed QLocale reports the process-wide default, which later formatting
        // without an explicit locale uses.
        QCOMPARE(QLocale().language(), QLocale::Vietnamese);
        QVERIFY(qApp->styleSheet().contains(QStringLiteral("#E85D20")));
        // The picture is taken in the middle of the splash, at 1500 ms. The further 1480 ms below
        // bring the test clock to 2980 ms, by which time "/auth" must have replaced "/" rather
        // than been pushed on top of it.
        clock->advance(1500ms);
        QVERIFY(!saveScreen(&app, QStringLiteral("melvora_pos_app_normal_start")).isEmpty());
        // Without a back end the splash still decides, and lands on sign-in.
        clock->advance(1480ms);
        QCOMPARE(app.navigator()->routeNames(), QStringList({"/auth"}));
        QCOMPARE(QString::fromLatin1(app.navigator()->currentPage()->metaObject()->className()),
                 QStringLiteral("AuthScreen"));
    }

    void guestLinkShowsOnlyTheGuestPage() {
        ScopedTestClock clock;
        MemoryRoot root;
        // The code decodes to " BAN-05 " with a space at each end, and the page must report
        // "BAN-05". The route name, in contrast, keeps the link exactly as it was given.
        const QString link = QStringLiteral("/goi-mon?code=%20BAN-05%20");
        MelvoraPOSApp app(root.providers, link);
        app.resize(420, 800);
        app.show();
        QCOMPARE(app.navigator()->routeNames(), QStringList({link}));
        auto *page = qobject_cast<CustomerQrOrderScreen *>(app.navigator()->currentPage());
        QVERIFY(page);
        QCOMPARE(page->code(), QStringLiteral("BAN-05"));
        // The menu's header starts with the system's name until the store's menu has loaded.
        QCOMPARE(page->findChild<QLabel *>(QStringLiteral("storeName"))->text(), QStringLiteral("Melvora"));
        QVERIFY(app.findChildren<SplashScreen *>().isEmpty());
        QVERIFY(!saveScreen(&app, QStringLiteral("melvora_pos_app_guest_link")).isEmpty());
        clock->advance(10s);  // no splash, so no decision takes the page away
        QCOMPARE(app.navigator()->routeNames(), QStringList({link}));
    }

    void badGuestLinkShowsTheInvalidLinkPage() {
        MemoryRoot root;
        // A full address is taken as a guest link just like a bare path. The code a.b is refused,
        // yet the start stays a guest start: it shows the invalid-link page and does not fall back
        // to the splash.
        MelvoraPOSApp app(root.providers, QStringLiteral("https://order.example.vn/goi-mon?code=a.b"));
        app.resize(420, 800);
        app.show();
        auto *page = qobject_cast<CustomerQrInvalidLinkScreen *>(app.navigator()->currentPage());
        QVERIFY(page);
        QCOMPARE(heading(page), QStringLiteral("Melvora"));
        QCOMPARE(page->findChild<QLabel *>(QStringLiteral("invalidTitle"))->text(), QStringLiteral("Liên kết gọi món không hợp lệ"));
        // The invalid-link page is the root itself, so a guest has nothing underneath to go back
        // to.
        QCOMPARE(app.navigator()->count(), 1);
        QVERIFY(!saveScreen(&app, QStringLiteral("melvora_pos_app_invalid_link")).isEmpty());
    }

    void qrOrderLinkDoesNotReplaceTheNormalStart() {
        MemoryRoot root;
        // As a start link this form is ignored, although the same form pushed on a running
        // navigator opens the guest page, as navigatedGuestRoutes shows. The page is checked
        // without showing the window, because the constructor already fills the navigator.
        MelvoraPOSApp app(root.providers, QStringLiteral("/qr_order?code=abc"));
        QVERIFY(qobject_cast<SplashScreen *>(app.navigator()->currentPage()));
    }

    void routesOfTheTable_data() {
        // Screens are named by their meta-object class name, so the table needs no header for
        // them. No row sets a session.
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("screen");
        QTest::newRow("onboarding") << "/onboarding" << "OnboardingScreen";
        QTest::newRow("auth") << "/auth" << "AuthScreen";
        QTest::newRow("store picker") << "/store_picker" << "StorePickerScreen";
        QTest::newRow("home") << "/home" << "MainShell";
        QTest::newRow("bill printer") << "/bill_printer" << "BillPrinterHub";
        QTest::newRow("chain") << "/chain" << "ChainReportScreen";
    }
    void routesOfTheTable() {
        QFETCH(QString, route);
        QFETCH(QString, screen);
        MemoryRoot root;
        MelvoraPOSApp app(root.providers);
        QVERIFY(app.navigator()->pushNamed(route));
        QCOMPARE(app.navigator()->currentRouteName(), route);
        QCOMPARE(QString::fromLatin1(app.navigator()->currentPage()->metaObject()->className()), screen);
        // A page standing in for a module is titled as its home tile.
        if (auto *page = qobject_cast<PlaceholderScreen *>(app.navigator()->currentPage()))
            QCOMPARE(page->title(), DashboardScreen::tileData(route.mid(1))->title);
    }

    // The channel administration opens for an owner or a manager only, whether by its route or
    // by a link; anyone else stays where they are and sees the refusal.
    void qrAdministrationIsForOwnersAndManagers_data() {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("isOwner");
        QTest::addColumn<bool>("opens");
        QTest::newRow("nobody") << false << "" << false << false;
        QTest::newRow("cashier") << true << "cashier" << false << false;
        QTest::newRow("waiter") << true << "waiter" << false << false;
        QTest::newRow("manager") << true << "manager" << false << true;
        // These two rows separate the two ways to qualify: the owner flag is enough with the role
        // of a cashier, and the owner role is enough without the flag.
        QTest::newRow("owner flag") << true << "cashier" << true << true;
        QTest::newRow("owner role") << true << "owner" << false << true;
    }
    void qrAdministrationIsForOwnersAndManagers() {
        QFETCH(bool, signedIn);
        QFETCH(QString, role);
        QFETCH(bool, isOwner);
        QFETCH(bool, opens);
        MemoryRoot root;
        // The "nobody" row leaves the provider untouched, so its role and flag columns have no
        // effect.
        if (signedIn) {
            SessionData session;
            session.userId = QStringLiteral("u1");
            session.storeId = QStringLiteral("s1");
            session.role = role;
            session.isOwner = isOwner;
            root.providers.notifier(sessionProvider).setSession(session);
        }
        MelvoraPOSApp app(root.providers);
        app.resize(420, 800);
        app.show();
        auto *nav = app.navigator();
        // T%2001 decodes to "T 01", which is not accepted as a table code, so the second route
        // leads to the administration page as well and must obey the same permission.
        for (const QString &route : {QStringLiteral("/qr_order"), QStringLiteral("/qr_order?code=T%2001")}) {
            const int before = nav->count();
            QCOMPARE(nav->pushNamed(route), opens);
            if (opens) {
                QVERIFY(qobject_cast<QrOrderScreen *>(nav->currentPage()));
                QCOMPARE(heading(nav->currentPage()), QStringLiteral("Mã QR gọi món"));
                // Popping restores the depth, so the second route starts from the same stack as
                // the first.
                nav->pop();
            } else {
                QCOMPARE(nav->count(), before);
                SnackBar *bar = SnackBar::current(&app);
                QVERIFY(bar);
                QCOMPARE(bar->text(), QStringLiteral("Bạn không có quyền thực hiện thao tác này."));
                QCOMPARE(bar->kind(), SnackBar::Kind::Error);
            }
        }
    }

    void navigatedGuestRoutes() {
        MemoryRoot root;
        MelvoraPOSApp app(root.providers);
        auto *nav = app.navigator();
        QVERIFY(nav->pushNamed(QStringLiteral("/qr_order?code=T01")));
        QCOMPARE(qobject_cast<CustomerQrOrderScreen *>(nav->currentPage())->code(), QStringLiteral("T01"));
        // The staff page of a bad code is the channel administration: not for a guest.
        const int before = nav->count();
        QVERIFY(!nav->pushNamed(QStringLiteral("/qr_order?code=T%2001")));
        QCOMPARE(nav->count(), before);
        // The guest path also works behind a /s/9 prefix. Without a code it still counts as a
        // known route: pushNamed succeeds and shows the invalid-link page, whereas the unknown
        // route below returns false and leaves the stack alone.
        QVERIFY(nav->pushNamed(QStringLiteral("/s/9/goi-mon?code=K9")));
        QCOMPARE(qobject_cast<CustomerQrOrderScreen *>(nav->currentPage())->code(), QStringLiteral("K9"));
        QVERIFY(nav->pushNamed(QStringLiteral("/s/9/goi-mon")));
        QVERIFY(qobject_cast<CustomerQrInvalidLinkScreen *>(nav->currentPage()));
        const int depth = nav->count();
        QVERIFY(!nav->pushNamed(QStringLiteral("/khong-co")));
        QCOMPARE(nav->count(), depth);
    }

    void aServerThatDoesNotAnswerIsNamedAndAskedAgainUntilItDoes() {
        ScopedTestClock clock;
        LoopbackHttpServer server;
        QVERIFY(server.start());
        bool answers = false;
        // The handler reads the flag by reference at each request, so setting it later changes the
        // server's behaviour without a new handler. A bare JSON null with status 200 is enough to
        // count as an answer.
        server.setHandler([&answers](const RecordedRequest &) {
            return answers ? ScriptedResponse::json(200, "null") : ScriptedResponse::drop();
        });
        InstallationSettings::Values values;
        values.makerBaseUrl = server.baseUrl();
        InstallationSettings::setInstanceForTests(InstallationSettings(values));
        MemoryRoot root;
        MelvoraPOSApp app(root.providers);
        app.resize(1024, 700);
        app.show();
        auto *banner = app.findChild<ServerUnreachableBanner *>();
        QVERIFY(banner);
        QVERIFY(!banner->isVisible());

        // The first check is started directly, so no test time has to pass. The reply travels over
        // a real socket, which is why QTRY keeps the event loop running while the test clock
        // stands still.
        ServerReachability::instance().check();
        QTRY_VERIFY(banner->isVisible());
        QCOMPARE(banner->text(), QStringLiteral("Không kết nối được máy chủ 127.0.0.1:%1. Đang thử kết nối lại…").arg(server.port()));
        // The banner must end above the navigator's top edge, so it takes a strip of its own and
        // covers no part of the page.
        QVERIFY(banner->geometry().bottom() < app.navigator()->geometry().top());
        saveScreen(&app, QStringLiteral("app_server_unreachable"));

        // Asked again every 5 seconds, without anyone pressing anything; gone at the first answer.
        const qsizetype asked = server.requests().size();
        answers = true;
        clock->advance(std::chrono::seconds(5));
        // The count was taken before the clock moved, so exceeding it proves a new request and not
        // an earlier one recorded late in the list.
        QTRY_VERIFY(server.requests().size() > asked);
        QTRY_VERIFY(!banner->isVisible());
        QCOMPARE(server.requests().last().target, QByteArray("/api/versions"));
        InstallationSettings::setInstanceForTests(std::nullopt);
    }
};

QTEST_MAIN(TestMelvoraPOSApp)
#include "test_melvora_pos_app.moc"
