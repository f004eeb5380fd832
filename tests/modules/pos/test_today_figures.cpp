// Today's orders and figures at the counter through the real client: the order list follows the
// store's new orders, and the day's figures read again when another device of the same store
// announces a sale, never when a device of another store does.
#include <QtTest>

#include "core/providers/app_providers.h"
#include "modules/pos/repository/pos_repository.h"
#include "core/services/qt_http_client.h"
#include "core/services/supabase_client.h"
#include "modules/pos/providers/pos_providers.h"
#include "tests/e2e/e2e_support.h"
#include "tests/support/pg/pg_fixture.h"
#include "tests/support/pg/pg_session.h"
#include "tests/support/session/app_device.h"
#include "tests/support/decimal_text.h"

namespace {

// The device's transport, counting its reads of today's figures.
class CountingTransport : public HttpClient {
public:
    // Adds to the count and hands the request on. There is no co_await here, so this is an
    // ordinary function: the count rises as soon as send is called, whether or not the returned
    // task is awaited or the read succeeds.
    QCoro::Task<HttpResponse> send(HttpRequest request) override {
        // Compares the end of the path, so neither the base address nor its prefix matters. It
        // must stand before the next line, which moves the request away.
        if (request.url.path().endsWith(QStringLiteral("/rest/v1/rpc/get_report_stats_for_range_v1"))) ++orderReads;
        return m_inner->send(std::move(request));
    }
    int orderReads = 0;

private:
    // The real client, so a counted read still reaches the back end and brings real figures.
    HttpClientPtr m_inner = std::make_shared<QtHttpClient>();
};

}  // namespace

class TestTodayFigures : public QObject {
    Q_OBJECT

    std::unique_ptr<BackendFixture> m_backend;
    // Members are destroyed in reverse order of declaration: declared here, the session outlives
    // the fixture built on it and goes before the back end it is connected to.
    std::unique_ptr<PgSession> m_db;
    std::unique_ptr<PgFixture> m_fx;
    PgFixture::Store m_storeA, m_storeB;
    PgFixture::Account m_ownerA, m_cashierA, m_ownerB;
    // Product ids as text. Store A's tea costs 5000 and store B's 7000, so an amount alone tells
    // whose order it is.
    QString m_teaA, m_teaB;
    std::unique_ptr<AppDevice> m_screen, m_till, m_other;  // A's dashboard, A's till, B's till
    // Shared between the test and the dashboard's device, so the count can be read here while the
    // device goes on sending through it.
    std::shared_ptr<CountingTransport> m_screenTransport;

    // Starts the device, puts the store into its preferences, then signs in and waits. Returns an
    // empty text on success and a message otherwise, so callers check isEmpty(). Without a
    // transport the device gets an empty pointer.
    QString startDevice(AppDevice &device, const PgFixture::Account &who, const PgFixture::Store &store,
                        HttpClientPtr transport = {}) {
        device.start(std::move(transport));
        device.prefs->setString("auth_store_id", store.id);
        auto in = startTask(device.signIn(who.phone, who.password));
        // The order of the tests matters: the value is dereferenced only once the task is done and
        // carries no error. A value that converts to true counts as a failed sign-in too.
        if (!QTest::qWaitFor([&] { return in->done; }, e2e::kTaskTimeoutMs) || in->error || *in->value)
            return "sign-in failed: " + in->errorText();
        return {};
    }

    // A sale booked on `device` and announced to the store's other devices, as the checkout does.
    QString sellAndAnnounce(AppDevice &device, const QString &product, qint64 price) {
        // Runs sale, acknowledgement, announcement and channel removal one after another, each
        // waited for, and returns at the first failure with the step's name in the text. An empty
        // text means all of them went through.
        std::shared_ptr<PosRepository> repository = device.container().read(posRepositoryProvider);
        // One line with quantity 1, so the line's amount equals the dong(price) handed to
        // completeSale: 5000 for A's tea, 7000 for B's.
        const QList<CartLine> lines{CartLine{"l1", product, "Trà đá", Decimal(1), dong(price), Decimal(), std::nullopt, "bar"}};
        auto sold = startTask(repository->completeSale(std::nullopt, std::nullopt, {}, lines, std::nullopt, 0, dong(price),
                                                       Decimal(), "cash"));
        // A missing value is the failure sign here, since the next step needs the finished sale
        // that *sold->value holds.
        if (!QTest::qWaitFor([&] { return sold->done; }, e2e::kTaskTimeoutMs) || !sold->value)
            return "sale failed: " + sold->errorText();
        auto ack = startTask(repository->acknowledgeSale(*sold->value));
        if (!QTest::qWaitFor([&] { return ack->done; }, e2e::kTaskTimeoutMs) || ack->error)
            return "acknowledge failed: " + ack->errorText();
        // Same channel name as the dashboard's. When `device` is the dashboard's own, its client
        // is asked for a name it has already joined, which is the case the second test is about.
        RealtimeChannelPtr channel = device.client().channel("store_broadcast");
        channel->subscribe();
        // The payload is empty, so a listener has nothing but the channel and the event name to go
        // by and must read the figures itself.
        auto sent = startTask(channel->sendBroadcast("checkout_completed", QJsonObject{}));
        if (!QTest::qWaitFor([&] { return sent->done; }, e2e::kTaskTimeoutMs) || sent->error)
            return "broadcast failed: " + sent->errorText();
        // Removed only after the send has ended, so that leaving the channel cannot cut the
        // announcement off.
        auto removed = startTask(device.client().removeChannel(channel));
        if (!QTest::qWaitFor([&] { return removed->done; }, e2e::kTaskTimeoutMs)) return "channel not removed";
        return {};
    }

    // The dashboard's channel on "store_broadcast" is in: an announcement from now on reaches it.
    bool dashboardListens() {
        // Asks again until the time runs out, and walks the channel list anew on each try, since
        // the channel may be added late. A channel that is there but not yet joined does not
        // count, because an announcement sent then would be missed.
        return QTest::qWaitFor(
            [&] {
                for (const RealtimeChannelPtr &c : m_screen->client().realtime().channels())
                    if (c->name() == QLatin1String("store_broadcast") && c->state() == RealtimeChannel::State::Joined)
                        return true;
                return false;
            },
            e2e::kTaskTimeoutMs);
    }

private slots:
    void initTestCase() {
        m_backend = std::make_unique<BackendFixture>();
        // QVERIFY2 returns from this slot on failure, so no session is opened on a back end that
        // did not come up.
        QVERIFY2(m_backend->isReady(), qPrintable(m_backend->error()));
        m_db = std::make_unique<PgSession>(m_backend->conninfo());
        m_fx = std::make_unique<PgFixture>(*m_db);
        m_ownerA = m_fx->account("Chủ quán Sen");
        m_cashierA = m_fx->account("Thu ngân Mai");
        m_ownerB = m_fx->account("Chủ quán Lúa");
        m_storeA = m_fx->store(m_ownerA, "Quán Sen");
        m_storeB = m_fx->store(m_ownerB, "Quán Lúa");
        QVERIFY(m_storeA.ok() && m_storeB.ok());
        QVERIFY(m_fx->addMember(m_storeA, m_cashierA, "Thu ngân"));
        // Shared by both stores, so the two products differ just in store and price. The id comes
        // back as text, which toString() below then takes as it is.
        const QString insert = "INSERT INTO products (store_id, name, sell_price, cost_price) VALUES ($1, 'Trà đá', $2, "
                               "1000) RETURNING id::text";
        m_teaA = m_db->exec(insert, {m_storeA.id, 5000}).scalar().toString();
        m_teaB = m_db->exec(insert, {m_storeB.id, 7000}).scalar().toString();
        // Goes to the dashboard's device alone. The two tills are started without it, so their
        // requests do not disturb the count.
        m_screenTransport = std::make_shared<CountingTransport>();
        m_screen = std::make_unique<AppDevice>(*m_backend);
        m_till = std::make_unique<AppDevice>(*m_backend);
        m_other = std::make_unique<AppDevice>(*m_backend);
        QString error = startDevice(*m_screen, m_ownerA, m_storeA, m_screenTransport);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // The till signs in as the cashier added to store A above, so A's announcement comes from
        // another account as well as another device.
        error = startDevice(*m_till, m_cashierA, m_storeA);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        error = startDevice(*m_other, m_ownerB, m_storeB);
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }
    // Lets the devices go while the back end and the database session still stand; those are left
    // to the members' own destruction.
    void cleanupTestCase() {
        m_screen.reset();
        m_till.reset();
        m_other.reset();
    }

    // B sells first and A second, so by the time A's sale shows, a stray announcement from B would
    // have had its chance to cause a read as well.
    void figuresReadAgainOnlyOnTheOwnStoresAnnouncement() {
        ProviderContainer &screen = m_screen->container();
        QList<DashboardStats> seen;
        // The listener writes into `seen`, which is declared earlier and so outlives this
        // subscription. States without a value, such as loading, add nothing to the list.
        ProviderSubscription watch = screen.listen(
            todayStatsProvider,
            [&](const AsyncValue<DashboardStats> &, const AsyncValue<DashboardStats> &next) {
                if (const DashboardStats *s = next.valueOrNull()) seen << *s;
            });
        // The listener is told of changes, so a value that was already there when it began is
        // picked up here.
        if (const DashboardStats *s = screen.read(todayStatsProvider).valueOrNull()) seen << *s;
        QVERIFY(QTest::qWaitFor([&] { return !seen.isEmpty(); }, e2e::kTaskTimeoutMs));
        // Holds because no sale has been booked in the new store yet. Qt Test runs the slots in
        // the order of declaration, so this test must stay ahead of those that sell in store A.
        QCOMPARE(seen.last().orders, qint64(0));
        // Without this wait the sales could be announced before the dashboard has joined, and the
        // read would not come.
        QVERIFY(dashboardListens());
        const int reads = m_screenTransport->orderReads;
        QString error = sellAndAnnounce(*m_other, m_teaB, 7000);  // store B
        QVERIFY2(error.isEmpty(), qPrintable(error));
        error = sellAndAnnounce(*m_till, m_teaA, 5000);  // store A, another device
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(QTest::qWaitFor([&] { return seen.last().orders == 1; }, e2e::kTaskTimeoutMs));
        // A's one sale of 5000. Had B's 7000 been added, this would read 12000.
        QCOMPARE(seen.last().revenue, 5000);
        // Leaves time for a surplus read to turn up before the counts are compared.
        QTest::qWait(300);
        // One read for A's announcement; B's never arrived.
        QCOMPARE(m_screenTransport->orderReads, reads + 1);
        // The first figures with 0 orders and those after A's sale, nothing in between or after.
        QCOMPARE(seen.size(), 2);
    }

    // The dashboard's device sells too: its own announcement must not end its dashboard's channel,
    // or the next sale of another device would go unheard.
    void theDashboardStillHearsOthersAfterItsOwnDeviceAnnounced() {
        ProviderContainer &screen = m_screen->container();
        std::optional<qint64> orders;
        ProviderSubscription watch = screen.listen(
            todayStatsProvider,
            [&](const AsyncValue<DashboardStats> &, const AsyncValue<DashboardStats> &next) {
                if (const DashboardStats *s = next.valueOrNull()) orders = s->orders;
            });
        if (const DashboardStats *s = screen.read(todayStatsProvider).valueOrNull()) orders = s->orders;
        QVERIFY(QTest::qWaitFor([&] { return orders.has_value(); }, e2e::kTaskTimeoutMs));
        QVERIFY(dashboardListens());
        // Earlier tests have sold in this store, so the counts below are relative to this one.
        const qint64 before = *orders;
        // Opens and removes a second "store_broadcast" channel on the very client through which
        // the dashboard listens.
        QString error = sellAndAnnounce(*m_screen, m_teaA, 5000);

        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(QTest::qWaitFor([&] { return *orders == before + 1; }, e2e::kTaskTimeoutMs));
        QTest::qWait(300);  // a second join of the channel's name would have ended the first by now
        // Used just in the failure text: 0 reads means the till's announcement was not heard, 1 or
        // more means it was but the figures did not rise.
        const int reads = m_screenTransport->orderReads;
        error = sellAndAnnounce(*m_till, m_teaA, 5000);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY2(QTest::qWaitFor([&] { return *orders == before + 2; }, e2e::kTaskTimeoutMs),
                 qPrintable(QStringLiteral("reads after the till's sale: %1").arg(m_screenTransport->orderReads - reads)));
    }

    void todaysOrdersFollowTheStoresNewOrders() {
        ProviderContainer &screen = m_screen->container();
        // Stays empty until a first list arrives, which keeps "nothing read yet" apart from a day
        // without orders.
        std::optional<QList<OrderModel>> latest;
        ProviderSubscription watch = screen.listen(
            todayOrdersProvider,
            [&](const AsyncValue<QList<OrderModel>> &, const AsyncValue<QList<OrderModel>> &next) {
                if (const QList<OrderModel> *orders = next.valueOrNull()) latest = *orders;
            });
        if (const QList<OrderModel> *orders = screen.read(todayOrdersProvider).valueOrNull()) latest = *orders;
        QVERIFY(QTest::qWaitFor([&] { return latest.has_value(); }, e2e::kTaskTimeoutMs));
        const qsizetype before = latest->size();
        // Sold first, so that an order of B leaking into A's list would have time to show before
        // A's own arrives.
        QString error = sellAndAnnounce(*m_other, m_teaB, 7000);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        error = sellAndAnnounce(*m_till, m_teaA, 5000);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // Without being asked: the change of A's orders brings the new list.
        QVERIFY(QTest::qWaitFor([&] { return latest->size() == before + 1; }, e2e::kTaskTimeoutMs));
        for (const OrderModel &order : *latest) QVERIFY(order.totalAmount != Decimal(7000));  // none of B's
        // The wait above saw at least one order, so first() has something to return.
        QCOMPARE(latest->first().totalAmount, Decimal(5000));  // newest first
    }
};

MELVORA_BACKEND_TEST_MAIN(TestTodayFigures)
#include "test_today_figures.moc"
