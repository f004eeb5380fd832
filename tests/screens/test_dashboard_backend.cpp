// The home dashboard against the local back end, several complete sessions in one process: two
// tills of store A's owner, A's cashier, and B's owner. A sale announced on one till moves the
// other till's header while B's open dashboard reads nothing; the owner's role edits reach the
// cashier's open dashboard through its roles channel, another role's edit only logs, store B's
// reaches nobody in A; a role changed on the server reaches her on resume. Pictures go to
// build/screens.
#include <QPushButton>
#include <QGuiApplication>
#include <QLabel>
#include <QtTest>

#include "core/providers/app_providers.h"
#include "core/providers/dashboard_providers.h"
#include "core/providers/container/provider_scope.h"
#include "core/services/qt_http_client.h"
#include "core/services/realtime_channel.h"
#include "core/services/realtime_client.h"
#include "core/services/store_role_service.h"
#include "core/providers/staff_providers.h"
#include "core/utils/money_formatter.h"
#include "modules/pos/providers/pos_providers.h"
#include "screens/dashboard_header.h"
#include "screens/dashboard_screen.h"
#include "screens/dashboard_side_panel.h"
#include "shared/widgets/app_navigator.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/entry_motion.h"
#include "tests/e2e/e2e_support.h"
#include "tests/screens/pages_test_support.h"
#include "core/services/app_update_manager.h"
#include "platform/app_package_info.h"
#include "shared/widgets/update_dialog.h"
#include "tests/support/http/recording_http_client.h"
#include "tests/support/pg/pg_fixture.h"
#include "tests/support/pg/pg_session.h"
#include "tests/support/widgets/press.h"
#include "tests/support/widgets/save_screen.h"
#include "tests/support/steps/step_chain.h"

using namespace e2e;

namespace {

// Upper limit in milliseconds for waits on the back end. The waits end as soon as their condition
// holds, so a high limit costs time only when something fails.
constexpr int kWait = 20000;
// How long a fetch that must not happen is given to show up.
constexpr int kQuietMs = 1500;

// Asks for the exact name and the joined state. A broadcast is not replayed to a client that joins
// later, so tests wait for this before they announce anything.
bool joined(AppDevice &device, const QString &name) {
    for (const RealtimeChannelPtr &c : device.client().realtime().channels())
        if (c->name() == name && c->state() == RealtimeChannel::State::Joined) return true;
    return false;
}

// Matches by prefix and in whatever state, so false means the client holds no such channel at all,
// not even one that is still leaving.
bool hasChannel(AppDevice &device, const QString &prefix) {
    for (const RealtimeChannelPtr &c : device.client().realtime().channels())
        if (c->name().startsWith(prefix)) return true;
    return false;
}

// Sends the message a till gives after a checkout. The payload is empty, so a receiver cannot take
// figures from it and has to read them again. The channel is removed only after the send has
// finished.
QCoro::Task<> announceSale(SupabaseClient *client) {
    auto channel = client->channel(QStringLiteral("store_broadcast"));
    const QJsonObject payload;
    co_await channel->sendBroadcast(QStringLiteral("checkout_completed"), payload);
    co_await client->removeChannel(channel);
}

// The arguments are taken by value so that the coroutine keeps its own copies. References to the
// caller's temporary lists could dangle once it is suspended.
QCoro::Task<> editRole(std::shared_ptr<const StoreRoleService> roles, QStringList modules, QString roleId) {
    co_await roles->updateRole(modules, roleId);
}

// A window holding one dashboard of a device.
struct Home {
    // The container is attached to the navigator before the screen is pushed, so the page's
    // widgets can find it from the start. The device must outlive this object.
    Home(AppDevice &device, QSize size) {
        nav = std::make_unique<AppNavigator>();
        ProviderScope::attach(nav.get(), device.container());
        screen = new DashboardScreen(device.container());
        nav->pushPage(screen, QStringLiteral("/home"));
        nav->resize(size);
        nav->show();
        QTest::qWaitForWindowExposed(nav.get());
    }
    // Open sheets are dismissed before their window goes. Objects marked with deleteLater normally
    // wait for the event loop, so they are deleted here at once and nothing of this dashboard runs
    // on into the next test.
    ~Home() {
        for (BottomSheetHost *h : BottomSheetHost::openHosts(nav.get())) h->dismiss();
        nav.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    std::unique_ptr<AppNavigator> nav;
    QPointer<DashboardScreen> screen;
};

}  // namespace

// The tests share one back end, one database and four signed-in devices, and run in the order in
// which they are declared. State carries over between them: m_revenueA adds up store A's sales,
// and the resume test relies on the role edits made in the test before it.
class TestDashboardBackend : public QObject {
    Q_OBJECT

    std::unique_ptr<BackendFixture> m_backend;
    // Collects the log text that logLines searches; some tests have no other sign that an event
    // arrived.
    std::unique_ptr<ScopedLogger> m_logger;
    std::unique_ptr<PgSession> m_db;
    std::unique_ptr<AppDevice> m_till1, m_till2, m_cashier, m_storeB;
    // Wraps the real client, so store B's requests still reach the server while being recorded and
    // counted.
    std::shared_ptr<RecordingHttpClient> m_storeBRest = std::make_shared<RecordingHttpClient>(std::make_shared<QtHttpClient>());
    PgFixture::Account m_hoa, m_thuy, m_binh;
    QString m_storeA, m_storeBId, m_cashierRoleA, m_kitchenRoleA, m_cashierRoleB;
    // The sum the header of store A should show. It starts at 0 because the setup inserts no
    // orders, and a test that adds an order for A must add its amount here, as order() does not.
    qint64 m_revenueA = 0;

    // Gives the first value as text; the setup treats an empty text as a missing role.
    QString scalar(const QString &sql, const QVariantList &params = {}) const { return m_db->exec(sql, params).scalar().toString(); }
    // Inserts a paid order directly, without any device taking part, so no till hears of it until
    // a sale is announced. The setting is made for the whole database session, not for one
    // transaction, and is therefore cleared again afterwards. The second parameter fills both
    // total columns, and now() places the order in today's figures.
    void order(const QString &store, int amount) {
        m_db->exec("SELECT set_config('app.server_write', 'on', false)");
        m_db->exec("INSERT INTO orders (store_id, status, total, total_amount, payment_method, created_at) "
                   "VALUES ($1, 'completed', $2, $2, 'cash', now())",
                   {store, amount});
        m_db->exec("SELECT set_config('app.server_write', '', false)");
    }
    // Counts reads of the report function and of the orders table since the device started. The
    // number only grows, so compare it with one taken earlier.
    int statsRequestsOfB() const {
        int n = 0;
        for (const HttpRequest &r : m_storeBRest->requests())
            n += r.url.path().contains(QStringLiteral("get_report_stats_for_range_v1")) || r.url.path().endsWith(QStringLiteral("/orders"));
        return n;
    }
    // Counts occurrences in the whole log so far, across all tests, so a check for a new line
    // needs a count from before or a text that no earlier step has logged.
    int logLines(const QString &text) const { return int(m_logger->everything().count(text)); }
    // Finishing is not enough: the task must have no error and its returned value must be empty.
    // The order of the conditions matters, because the value is read only once the task is done
    // without an error.
    bool signIn(AppDevice &device, const PgFixture::Account &account) {
        auto out = startTask(device.signIn(account.phone, account.password));
        return waitDone(out, kWait) && !out->error && !*out->value;
    }

private slots:
    void initTestCase() {
        installTheme();
        m_backend = std::make_unique<BackendFixture>();
        QVERIFY2(m_backend->isReady(), qPrintable(m_backend->error()));
        m_logger = std::make_unique<ScopedLogger>();
        m_db = std::make_unique<PgSession>(m_backend->conninfo());
        PgFixture fixture(*m_db);
        m_hoa = fixture.account(QStringLiteral("Chủ Hoa"));
        m_thuy = fixture.account(QStringLiteral("Nguyễn Thủy"));
        m_binh = fixture.account(QStringLiteral("Chủ Bình"));
        const PgFixture::Account an = fixture.account(QStringLiteral("Lê An"));
        const PgFixture::Store a = fixture.store(m_hoa, QStringLiteral("Quán Hoa"));
        const PgFixture::Store b = fixture.store(m_binh, QStringLiteral("Quán Bình"));
        QVERIFY(a.ok() && b.ok());
        m_storeA = a.id;
        m_storeBId = b.id;
        QVERIFY(fixture.addMember(a, m_thuy, QStringLiteral("Thu ngân")));
        // Gives store B a cashier role of the same name as in store A, so the role test can tell
        // whether edits are kept apart by store and not just by name.
        QVERIFY(fixture.addMember(b, an, QStringLiteral("Thu ngân")));
        // The update on conflict makes the statement return the id of a role that already exists
        // too; with DO NOTHING such a role would return no row.
        const QString roles = "INSERT INTO store_roles (store_id, name, icon, color, modules, sort_order) VALUES ($1, $2, 'badge', '#1D4ED8', $3, 0)"
                              " ON CONFLICT (store_id, name) DO UPDATE SET modules = excluded.modules RETURNING id::text";
        m_cashierRoleA = scalar(roles, {m_storeA, QStringLiteral("Thu ngân"), QStringLiteral(R"(["pos","ban"])")});
        m_kitchenRoleA = scalar(roles, {m_storeA, QStringLiteral("Bếp"), QStringLiteral(R"(["kitchen"])")});
        m_cashierRoleB = scalar(roles, {m_storeBId, QStringLiteral("Thu ngân"), QStringLiteral(R"(["pos"])")});
        QVERIFY(!m_cashierRoleA.isEmpty() && !m_kitchenRoleA.isEmpty() && !m_cashierRoleB.isEmpty());
        // Both stores get the same seven modules. Their order here is the tile order the tests
        // expect, and a role only narrows the list.
        for (const QString &store : {m_storeA, m_storeBId})
            QVERIFY(m_db->exec("INSERT INTO app_settings (store_id, key, value) VALUES ($1, 'module_config_v2', $2)"
                               " ON CONFLICT (store_id, key) DO UPDATE SET value = excluded.value",
                               {store, QStringLiteral(R"(["pos","kho","report","table","kitchen","velt_ops","chamcong"])")})
                        .ok);
        // Nine products at or below their minimum stock, one well stocked.
        m_db->exec("SELECT set_config('app.server_write', 'on', false)");
        // Stock is i % 5, except 1.5 for the second product: 1, 1.5, 3, 4, 0, 1, 2, 3, 4. All are
        // below the minimum of 5, so all nine count as low, and the bell test looks for the texts
        // of the 1 and the 1.5.
        for (int i = 1; i <= 9; ++i)
            QVERIFY(m_db->exec("INSERT INTO products (store_id, name, unit, sell_price, stock_qty, min_stock) VALUES ($1, $2, 'kg', 10000, $3, 5)",
                               {m_storeA, QStringLiteral("Hàng %1").arg(i), i == 2 ? QStringLiteral("1.5") : QString::number(i % 5)})
                        .ok);
        // With 50 in stock against a minimum of 5, this product must stay out of the low-stock
        // count.
        QVERIFY(m_db->exec("INSERT INTO products (store_id, name, unit, sell_price, stock_qty, min_stock) VALUES ($1, 'Đủ hàng', 'kg', 10000, 50, 5)",
                           {m_storeA})
                    .ok);
        m_db->exec("SELECT set_config('app.server_write', '', false)");

        m_till1 = std::make_unique<AppDevice>(*m_backend);
        m_till1->start();
        m_till2 = std::make_unique<AppDevice>(*m_backend);
        m_till2->start();
        m_cashier = std::make_unique<AppDevice>(*m_backend);
        m_cashier->start();
        m_storeB = std::make_unique<AppDevice>(*m_backend);
        // Only store B's device uses the recording client, as its silence is what has to be
        // proved.
        m_storeB->start(m_storeBRest);
        QVERIFY(signIn(*m_till1, m_hoa));
        QVERIFY(signIn(*m_till2, m_hoa));
        QVERIFY(signIn(*m_cashier, m_thuy));
        QVERIFY(signIn(*m_storeB, m_binh));
        // If B's device were on another store, its quiet dashboard would prove nothing.
        QCOMPARE(m_storeB->container().read(sessionProvider)->storeId, std::optional<QString>(m_storeBId));
    }

    // Drops the providers that nothing watches any more, so values left by one test's dashboard
    // are not taken for fresh ones in the next.
    void cleanup() {
        for (AppDevice *d : {m_till1.get(), m_till2.get(), m_cashier.get(), m_storeB.get()}) d->container().disposeUnwatched();
    }

    // The devices and the database session go before the back end they are connected to.
    void cleanupTestCase() {
        m_till1.reset();
        m_till2.reset();
        m_cashier.reset();
        m_storeB.reset();
        m_db.reset();
        m_logger.reset();
        m_backend.reset();
    }

    // The owner's header, bell sheet, side panel and warning card over the store's stock.
    void theOwnersHeaderBellAndSidePanel() {
        Home home(*m_till2, QSize(1100, 860));
        DashboardHeader *header = home.screen->header();
        // Nine of the ten products are low. The figure comes from the server after the window is
        // shown, hence the wait.
        QTRY_COMPARE_WITH_TIMEOUT(header->bellCount(), 9, kWait);
        QTRY_COMPARE_WITH_TIMEOUT(home.screen->gridOrder(),
                                  (QStringList{"pos", "kho", "report", "table", "kitchen", "velt_ops", "chamcong"}), kWait);
        QCOMPARE(header->title(), QString("Quán Hoa"));
        QCOMPARE(header->chipText(), QString("Melvora POS"));
        QVERIFY(header->isManagementView());
        // The card lists a limited number of names, so it is compared with the limit and not with
        // the nine products.
        QTRY_COMPARE_WITH_TIMEOUT(home.screen->lowStockWarning()->names().size(), DashboardScreen::kWarningNames, kWait);
        QVERIFY(home.screen->lowStockWarning()->isVisible());
        // It came in once, sliding from a tenth of its width over 300 ms and fading over 250 ms.
        const std::optional<EntryMotion> came = lastEntry(home.screen->lowStockWarning());
        QVERIFY(came);
        QCOMPARE(came->duration, std::chrono::milliseconds(300));
        QCOMPARE(came->fadeFor, std::chrono::milliseconds(250));
        QCOMPARE(came->fromLeft, 0.1);
        QCOMPARE(came->rise, 0.0);
        // The picture below is taken only after the card has come to rest.
        QTRY_COMPARE(entryProgress(home.screen->lowStockWarning()), 1.0);
        QCOMPARE(home.screen->sidePanel()->lowStockNames().size(), DashboardSidePanel::kLowStockLines);
        QVERIFY(!saveScreen(home.nav.get(), "dashboard_backend_owner").isEmpty());
        header->openLowStockSheet();
        QTRY_VERIFY(header->lowStockSheet());
        QWidget *sheet = header->lowStockSheet()->content();
        QCOMPARE(sheet->findChildren<QWidget *>("lowStockLine").size(), DashboardHeader::kSheetLines);
        // The title gives the full count of 9, while the number of lines is held to the sheet's
        // own limit.
        QCOMPARE(sheet->findChild<QLabel *>("lowStockSheetTitle")->text(), QString("⚠️ Hàng sắp hết (9 mặt hàng)"));
        QString chips;
        for (QLabel *l : sheet->findChildren<QLabel *>()) chips += l->text() + u'\n';
        // Fractions are kept and whole amounts have no decimals. The two texts do not contain each
        // other, so neither check can pass because of the other product.
        QVERIFY2(chips.contains(QStringLiteral("Còn 1.5 kg")), qPrintable(chips));
        QVERIFY2(chips.contains(QStringLiteral("Còn 1 kg")), qPrintable(chips));
        QVERIFY(!saveScreen(home.nav.get(), "dashboard_backend_bell").isEmpty());
    }

    // A sale announced on till 1 moves till 2's header; store B's open dashboard reads nothing;
    // thirty announcements in a burst end on the last figures.
    void aSaleOnOneTillMovesTheOtherAndNotStoreB() {
        Home a(*m_till2, QSize(1000, 820));
        Home b(*m_storeB, QSize(1000, 820));
        DashboardHeader *headerA = a.screen->header();
        // Waits for the starting figure first; otherwise a late first read could be taken for the
        // effect of the sale.
        QTRY_COMPARE_WITH_TIMEOUT(headerA->revenueText(), fmtVnd(double(m_revenueA)), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(joined(*m_till2, QStringLiteral("store_broadcast")), kWait);
        // B must be listening too. A dashboard that has not joined would be quiet for the wrong
        // reason.
        QTRY_VERIFY_WITH_TIMEOUT(joined(*m_storeB, QStringLiteral("store_broadcast")), kWait);
        QTRY_COMPARE_WITH_TIMEOUT(b.screen->header()->revenueText(), QString("0 đ"), kWait);
        // A read of B's own that is still on its way would answer with B's sale below.
        QTRY_COMPARE_WITH_TIMEOUT(m_storeBRest->waiting(), 0, kWait);
        // Taken once B has no request under way, so a higher count later means a new read.
        const int before = statsRequestsOfB();

        order(m_storeA, 55000);
        order(m_storeBId, 99000);  // B would show it after a fetch
        m_revenueA += 55000;
        // Both stores now have a new order, but only store A's till announces one. B's header
        // would change to 99000 if the message reached it and made it read.
        E2E_AWAIT(sent, announceSale(&m_till1->client()));
        QTRY_COMPARE_WITH_TIMEOUT(headerA->revenueText(), fmtVnd(double(m_revenueA)), kWait);
        QVERIFY(!saveScreen(a.nav.get(), "dashboard_backend_sale_seen").isEmpty());
        // The wait returns false when its time runs out, so this passes only after 1500 ms without
        // a new read by B.
        QVERIFY(!QTest::qWaitFor([&] { return statsRequestsOfB() > before; }, kQuietMs));
        QCOMPARE(b.screen->header()->revenueText(), QString("0 đ"));

        // The header is not checked between announcements, as steps in between may be skipped.
        // Only the end counts: 55000 + 30 × 1000 = 85000, from 1 + 30 = 31 orders.
        for (int i = 0; i < 30; ++i) {
            order(m_storeA, 1000);
            m_revenueA += 1000;
            E2E_AWAIT(burst, announceSale(&m_till1->client()));
        }
        QTRY_COMPARE_WITH_TIMEOUT(headerA->revenueText(), fmtVnd(double(m_revenueA)), kWait);
        QCOMPARE(m_till2->container().read(todayStatsProvider).valueOrNull()->orders, 31);
        QCOMPARE(b.screen->header()->revenueText(), QString("0 đ"));

        // The month so far holds today's sales.
        ProviderContainer &till2 = m_till2->container();
        // The listener does nothing; the subscription keeps the provider watched while its value
        // loads, until the test ends.
        ProviderSubscription month = till2.listen(monthRevenueProvider, [](const AsyncValue<qint64> &, const AsyncValue<qint64> &) {});
        QTRY_VERIFY_WITH_TIMEOUT(till2.read(monthRevenueProvider).hasValue(), kWait);
        // Equal because all of store A's orders were inserted by this test and fall on today.
        QCOMPARE(till2.read(monthRevenueProvider).value(), m_revenueA);
    }

    // The cashier's open dashboard follows the owner's edit of her role; another role's edit
    // only logs; store B's edit of a role of the same name reaches nobody in A. Closing the
    // dashboard leaves its channels.
    void theOwnersRoleEditsReachTheCashiersDashboard() {
        // Marks this test as the one the resume test builds on: that test expects the kitchen role
        // as it is edited here.
        FIRST_STEP(m_steps);
        // Held by pointer so that the dashboard can be closed in the middle of the test.
        auto home = std::make_unique<Home>(*m_cashier, QSize(900, 820));
        DashboardScreen *screen = home->screen;
        // The store id is part of the channel name, which is what keeps store B's role edits away
        // from this dashboard.
        const QString channel = QStringLiteral("dashboard_roles_") + m_storeA;
        QTRY_VERIFY_WITH_TIMEOUT(joined(*m_cashier, channel), kWait);
        // The role allows pos and ban, and ban appears as the table tile. The tiles velt_ops and
        // chamcong show although the role does not list them; kho, report and kitchen are left
        // out.
        QTRY_COMPARE_WITH_TIMEOUT(screen->gridOrder(), (QStringList{"pos", "table", "velt_ops", "chamcong"}), kWait);
        QVERIFY(!screen->header()->isManagementView());
        QCOMPARE(screen->header()->greetingText(), QString("XIN CHÀO, NGUYỄN THỦY"));
        QTRY_COMPARE_WITH_TIMEOUT(screen->header()->chipText(), QString("Quán Hoa"), kWait);
        QVERIFY(!saveScreen(home->nav.get(), "dashboard_backend_cashier").isEmpty());

        // Taken before the edit, because the test looks for an increase and not for a certain
        // number.
        const int version = m_cashier->container().read(permsVersionProvider);
        std::shared_ptr<const StoreRoleService> ownerRoles = m_till1->container().read(storeRoleServiceProvider);
        E2E_AWAIT(edited, editRole(ownerRoles, {"pos", "ban", "report", "kho"}, m_cashierRoleA));
        QTRY_VERIFY_WITH_TIMEOUT(m_cashier->container().read(permsVersionProvider) > version, kWait);
        // The edit lists report before kho, but the grid keeps the order of the store's module
        // list.
        QTRY_COMPARE_WITH_TIMEOUT(screen->gridOrder(), (QStringList{"pos", "kho", "report", "table", "velt_ops", "chamcong"}), kWait);
        // The log has the role name in lower case, although it is stored as Thu ngân.
        QVERIFY(logLines(QStringLiteral("[Dashboard] store_roles updated: thu ngân (mine: thu ngân)")) >= 1);
        QVERIFY(!saveScreen(home->nav.get(), "dashboard_backend_cashier_after_edit").isEmpty());

        const int afterOwn = m_cashier->container().read(permsVersionProvider);
        const QString otherLine = QStringLiteral("[Dashboard] store_roles updated: bếp (mine: thu ngân)");
        E2E_AWAIT(kitchen, editRole(ownerRoles, {"kitchen", "chamcong"}, m_kitchenRoleA));
        // The log line proves that the event has arrived. Comparing the version without this wait
        // would also pass if the event were merely late.
        QTRY_VERIFY_WITH_TIMEOUT(logLines(otherLine) >= 1, kWait);
        QCOMPARE(m_cashier->container().read(permsVersionProvider), afterOwn);

        // Counts lines for all roles, since store B's role has the same name and its line would
        // look like one of her own.
        const int linesBefore = logLines(QStringLiteral("[Dashboard] store_roles updated: "));
        std::shared_ptr<const StoreRoleService> rolesB = m_storeB->container().read(storeRoleServiceProvider);
        E2E_AWAIT(other, editRole(rolesB, {"pos", "kho"}, m_cashierRoleB));
        QVERIFY(!QTest::qWaitFor([&] { return logLines(QStringLiteral("[Dashboard] store_roles updated: ")) > linesBefore; }, kQuietMs));
        QCOMPARE(m_cashier->container().read(permsVersionProvider), afterOwn);

        // The channels are not gone with the window alone: the providers behind them are dropped
        // next, and leaving the channels then takes a moment, hence the waits.
        home.reset();
        m_cashier->container().disposeUnwatched();
        QTRY_VERIFY_WITH_TIMEOUT(!hasChannel(*m_cashier, QStringLiteral("dashboard_roles_")), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(!hasChannel(*m_cashier, QStringLiteral("store_broadcast")), kWait);
        // Puts her modules back to the starting state for the next test. It happens after the
        // dashboard has closed, so no open dashboard picks it up.
        E2E_AWAIT(restored, editRole(ownerRoles, {"pos", "ban"}, m_cashierRoleA));
    }

    // Her role changed on the server while the dashboard is open reaches her when the
    // application comes back to the foreground.
    void aRoleChangedOnTheServerReachesHerOnResume() {
        STEP_AFTER(m_steps, theOwnersRoleEditsReachTheCashiersDashboard);
        // The lists are kept per role for the application's life; the last edit came while no
        // dashboard was open, so they read again as after the staff screen's bump.
        m_cashier->container().notifier(permsVersionProvider).bump();
        Home home(*m_cashier, QSize(900, 820));
        QTRY_COMPARE_WITH_TIMEOUT(home.screen->gridOrder(), (QStringList{"pos", "table", "velt_ops", "chamcong"}), kWait);
        // Changes which role the member has, not the role itself, so the channel for role edits
        // does not carry it and the dashboard learns of it on resume.
        QVERIFY(m_db->exec("UPDATE store_members SET role = 'Bếp' WHERE store_id = $1 AND user_id = $2", {m_storeA, m_thuy.id}).ok);
        auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
        // The signal is emitted by hand, as the test process does not really leave the foreground.
        // This calls the connected handlers without changing the application's actual state.
        Q_EMIT app->applicationStateChanged(Qt::ApplicationActive);
        QTRY_COMPARE_WITH_TIMEOUT(m_cashier->container().read(sessionProvider)->role, QString("Bếp"), kWait);
        QVERIFY(logLines(QStringLiteral("[Dashboard] Role changed: Thu ngân → Bếp")) >= 1);
        // The kitchen tile comes from the role's modules as the previous test left them, kitchen
        // and chamcong; velt_ops again shows without being listed.
        QTRY_COMPARE_WITH_TIMEOUT(home.screen->gridOrder(), (QStringList{"kitchen", "velt_ops", "chamcong"}), kWait);
        QVERIFY(!saveScreen(home.nav.get(), "dashboard_backend_role_changed").isEmpty());
        // Gives the member her old role back in the database, because the next test opens her
        // dashboard too.
        QVERIFY(m_db->exec("UPDATE store_members SET role = 'Thu ngân' WHERE store_id = $1 AND user_id = $2", {m_storeA, m_thuy.id}).ok);
    }

    // A newer build of this platform is published: the dashboard offers it after its first frame
    // in the update dialog, which "Để sau" closes.
    void theDashboardOffersANewerBuild() {
        // Fixes the running build at 70, so that the published build 71 counts as newer whatever
        // the test program's own version is.
        AppPackageInfo::setCurrent(AppPackageInfo{QStringLiteral("melvora-pos"), QStringLiteral("2.0.0"), QStringLiteral("70")});
        // The changelog is empty and the update is not forced, which is why the dialog must show
        // neither a changelog nor a warning below.
        QVERIFY(m_db->exec("INSERT INTO app_versions (platform, version_name, build_number, changelog, is_force_update)"
                           " VALUES ($1, '2.1.0', 71, '', false)",
                           {AppUpdateManager::getCurrentPlatform()})
                    .ok);
        // The state of earlier checks is cleared and the dialog installed before the dashboard
        // opens, as the check starts by itself after the first frame.
        AppUpdateManager::resetForTests();
        UpdateDialog::installAsPrompt();
        {
            // The inner block closes the dashboard before the published version is deleted and the
            // build reset, so it cannot see either change.
            Home home(*m_cashier, QSize(420, 860));
            // Searches the open sheets anew on each call. After the dialog closes it gives null,
            // where a stored pointer would dangle.
            auto dialog = [&]() -> UpdateDialog * {
                for (BottomSheetHost *h : BottomSheetHost::openHosts(home.nav.get()))
                    if (auto *d = qobject_cast<UpdateDialog *>(h->content())) return d;
                return nullptr;
            };
            QTRY_VERIFY_WITH_TIMEOUT(dialog(), kWait);
            QCOMPARE(dialog()->findChild<QLabel *>("updateVersionLine")->text(), QStringLiteral("v2.0.0+70 → v2.1.0+71"));
            QVERIFY(!dialog()->findChild<QLabel *>("updateForcedWarning"));
            QVERIFY(!dialog()->findChild<QWidget *>("updateChangelog"));
            QVERIFY(!saveScreen(home.nav.get(), "dashboard_backend_update_offer").isEmpty());
            QPushButton *later = dialog()->findChild<QPushButton *>("updateLater");
            QVERIFY(later && later->isVisible());
            PRESS(later);
            QTRY_VERIFY_WITH_TIMEOUT(!dialog(), kWait);
            // A check still running could write into the state that is reset below, so the test
            // waits for it to end.
            QTRY_VERIFY_WITH_TIMEOUT(!AppUpdateManager::isChecking(), kWait);
        }
        // The version row, the check state and the build number are shared by the whole process or
        // database, so all three are put back.
        QVERIFY(m_db->exec("DELETE FROM app_versions").ok);
        AppUpdateManager::resetForTests();
        AppPackageInfo::setCurrent(std::nullopt);
    }
private:
    StepChain m_steps{this};
};

QTEST_MAIN(TestDashboardBackend)
#include "test_dashboard_backend.moc"
