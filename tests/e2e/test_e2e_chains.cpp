// Chains through the real client against the local back end, with two owners and a cashier each
// holding their own store token in one process: every refusal reaches the device as its code,
// a store handed to the other owner leaves the first owner's figures (named, without its code)
// and joins her chain, and each store's figures equal that store's own report.
#include <QJsonArray>
#include <QUuid>
#include <QtTest>

#include "core/repositories/chain_repository.h"
#include "core/repositories/dashboard_repository.h"
#include "core/services/postgrest_query.h"
#include "tests/e2e/e2e_shop_rows.h"
#include "tests/e2e/e2e_shop.h"
#include "tests/e2e/e2e_support.h"
#include "tests/e2e/e2e_token_clients.h"
#include "tests/support/pg/pg_fixture.h"
#include "tests/support/pg/pg_session.h"

using namespace e2e;

namespace {

// Turns a finished task's error into one comparable word. The pointer is rethrown because that is
// how the type of a stored exception can be told apart. No error gives "OK" and a ChainException
// gives its own code. Anything else gives "<other error>", so a failure without a chain code
// cannot pass for a refusal.
QString refusalOf(const std::exception_ptr &error) {
    if (!error) return QStringLiteral("OK");
    try {
        std::rethrow_exception(error);
    } catch (const ChainException &e) {
        return e.code();
    } catch (...) {
        return QStringLiteral("<other error>");
    }
}

}  // namespace

class TestE2eChains : public QObject {
    Q_OBJECT

    Shop m_shop;
    PgFixture::Account m_lan, m_mai, m_cashier;
    PgFixture::Store m_lan1, m_lan2, m_never, m_mai1;
    // One client per token, filled through pointers by Shop::start, except the anonymous one,
    // which initTestCase builds itself.
    std::shared_ptr<SupabaseClient> m_lanClient, m_maiClient, m_cashierClient, m_anonClient;
    QString m_maiChain;  // Mai's own chain, for the refusals and the hand-over alike

    // Built from the back end's address and anonymous key alone; no account or store token is
    // given to it.
    std::shared_ptr<SupabaseClient> anonClient() const {
        return std::make_shared<SupabaseClient>(m_shop.device->services().settings().backendBaseUrl(), m_shop.backend->anonKey(),
                                                std::make_shared<QtHttpClient>());
    }
    // Makes a new repository for each call. The closure holds its own shared_ptr, so the raw
    // pointer it hands out stays valid as long as the closure exists.
    static ChainRepository repo(const std::shared_ptr<SupabaseClient> &client) {
        return ChainRepository([client] { return client.get(); });
    }
    // A failed statement only logs a warning and the test goes on, so it shows up later as a wrong
    // count or code. Look for "seed failed" in the log first.
    void run(const QString &sql, const QVariantList &params = {}) const {
        const PgResult r = m_shop.db->exec(sql, params);
        if (!r.ok) qWarning().noquote() << "seed failed:" << r.error << sql;
    }
    // The times passed in end in "Z", so they parse as UTC instants whatever zone the machine is
    // in.
    void order(const QString &storeId, const QString &at, int total, const QString &method, const QString &status = "completed") {
        sale(*m_shop.db, storeId, QDateTime::fromString(at, Qt::ISODate), total, method, status);
    }
    // Runs a task to its end and keeps only how it ended; the value is dropped. A timeout returns
    // its own text because QVERIFY leaves with a bare return, which a function returning QString
    // cannot use.
    template <typename T>
    QString outcome(QCoro::Task<T> task) {
        auto done = startTask(std::move(task));
        if (!waitDone(done, kTaskTimeoutMs)) return QStringLiteral("<timed out>");
        return refusalOf(done->error);
    }

private slots:
    // Accounts, stores and clients refer to each other by name here, so a name must be spelled the
    // same in every list. If a check fails in this slot, Qt Test runs none of the others.
    void initTestCase() {
        const QString failed = m_shop.start({.people = {{"Chủ Lan", &m_lan}, {"Chủ Mai", &m_mai}, {"Thu ngân Bình", &m_cashier}},
                                             .stores = {{"Chủ Lan", "Lan Quận 1", &m_lan1},
                                                        {"Chủ Lan", "Lan Quận 3", &m_lan2},
                                                        {"Chủ Lan", "Lan Chưa Mở", &m_never},
                                                        {"Chủ Mai", "Mai Gò Vấp", &m_mai1}},
                                             .members = {{"Lan Quận 1", "Thu ngân Bình", "cashier"}},
                                             .logger = false,
                                             .clients = {{"Chủ Lan", "Lan Quận 1", &m_lanClient},
                                                         {"Chủ Mai", "Mai Gò Vấp", &m_maiClient},
                                                         {"Thu ngân Bình", "Lan Quận 1", &m_cashierClient}}});
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        QVERIFY(m_shop.db->isOpen());
        m_anonClient = anonClient();
        auto maiChain = startTask(repo(m_maiClient).createChain("Chuỗi Mai"));
        // The order inside the check matters: the error is read only once the wait has succeeded.
        // The same pattern guards the other waits in this class.
        QVERIFY(waitDone(maiChain, kTaskTimeoutMs) && !maiChain->error);
        m_maiChain = *maiChain->value;
    }

    void refusalsReachTheDeviceAsTheirCodes() {
        // He is a member of Lan's first store but owns none, so his token is valid and only the
        // ownership rule refuses him.
        QCOMPARE(outcome(repo(m_cashierClient).createChain("Chuỗi thu ngân")), QStringLiteral("OWNER_ONLY"));
        // Each of these letters is one UTF-16 unit but three bytes in UTF-8, so the name has 80
        // characters and 240 bytes. It passes only if the length is counted in characters.
        const QString eighty = QString(40, u'Ẩ') + QString(40, u'ồ');
        auto made = startTask(repo(m_lanClient).createChain(eighty));
        QVERIFY(waitDone(made, kTaskTimeoutMs) && !made->error);
        // Upper-casing changes only the forty "ồ", so the refusal shows that names are compared
        // without regard to case for Vietnamese letters too.
        QCOMPARE(outcome(repo(m_lanClient).createChain(eighty.toUpper())), QStringLiteral("DUPLICATE_NAME"));
        QCOMPARE(outcome(repo(m_lanClient).createChain(QString())), QStringLiteral("INVALID_NAME"));

        // Another owner's chain is answered as not found, for adding and for reporting alike, so
        // Lan does not learn that it exists.
        QCOMPARE(outcome(repo(m_lanClient).addStore(m_maiChain, m_lan1.id)), QStringLiteral("CHAIN_NOT_FOUND"));
        const QDateTime from(QDate(2025, 3, 1), QTime(0, 0));
        QCOMPARE(outcome(repo(m_lanClient).report(m_maiChain, from, from.addDays(1))), QStringLiteral("CHAIN_NOT_FOUND"));
        // The chain is Lan's own here, which leaves the length of 401 days as the only reason to
        // refuse.
        QCOMPARE(outcome(repo(m_lanClient).report(*made->value, from, from.addDays(401))), QStringLiteral("INVALID_RANGE"));
        // The mirror of the case above: the chain is hers but the store is Mai's.
        QCOMPARE(outcome(repo(m_lanClient).addStore(*made->value, m_mai1.id)), QStringLiteral("STORE_OWNER_ONLY"));
        // The anonymous key is no caller at all.
        QCOMPARE(outcome(repo(m_anonClient).listMine()), QStringLiteral("<other error>"));

        // A removed member's token stops at once.
        auto removed = m_shop.clientFor(m_cashier, m_lan1.id);
        QVERIFY(removed);
        // The client was made before this delete, so it carries a token given to a member. The row
        // is not put back, so slots further down must not rely on the cashier's access to this
        // store.
        run("DELETE FROM store_members WHERE store_id = $1 AND user_id = $2", {m_lan1.id, m_cashier.id});
        QCOMPARE(outcome(repo(removed).listMine()), QStringLiteral("UNAUTHENTICATED"));
    }

    // Two adds at once when the chain holds 49 stores: one is the fiftieth, the other is refused.
    void twoAddsAtOnceKeepTheCap() {
        auto made = startTask(repo(m_lanClient).createChain("Chuỗi lớn"));
        QVERIFY(waitDone(made, kTaskTimeoutMs) && !made->error);
        PgFixture fixture(*m_shop.db);
        // 49 stores fill the chain to one below the cap, and the two left over, at indexes 49 and
        // 50, compete for the last place.
        const QStringList stores = fixture.bareStores(m_lan, 51);
        QCOMPARE(stores.size(), 51);
        // Fills the chain by SQL in one statement: the ids are joined into a PostgreSQL array
        // literal, {id,id,...}, and unnest makes a row of each.
        run("INSERT INTO store_chain_members (chain_id, store_id) SELECT $1, unnest($2::uuid[])",
            {*made->value, QStringLiteral("{%1}").arg(stores.mid(0, 49).join(u','))});
        // Both tasks are started before either is waited for; waiting in between would turn the
        // race into two adds in a row.
        auto first = startTask(repo(m_lanClient).addStore(*made->value, stores.at(49)));
        auto second = startTask(repo(m_lanClient).addStore(*made->value, stores.at(50)));
        QVERIFY(waitDone(first, kTaskTimeoutMs) && waitDone(second, kTaskTimeoutMs));
        QStringList answers{refusalOf(first->error), refusalOf(second->error)};
        // Either add may win, so the answers are sorted before they are compared.
        answers.sort();
        QCOMPARE(answers, QStringList({"CHAIN_FULL", "OK"}));
        // The table itself is counted as well, to show that the refused add left no row behind.
        QCOMPARE(m_shop.db->exec("SELECT count(*) FROM store_chain_members WHERE chain_id = $1", {*made->value}).scalar().toInt(), 50);
    }

    void aHandedOverStoreMovesToTheNewOwner() {
        // Lan's chain of her two stores and the one that never sold; Mai's own chain.
        auto lanChain = startTask(repo(m_lanClient).createChain("Chuỗi Lan"));
        QVERIFY(waitDone(lanChain, kTaskTimeoutMs) && !lanChain->error);
        // The checks below read the report by position: index 0 is the first store added and index
        // 2 the one that never sold.
        for (const QString &s : {m_lan1.id, m_lan2.id, m_never.id})
            QCOMPARE(outcome(repo(m_lanClient).addStore(*lanChain->value, s)), QStringLiteral("OK"));
        // Around Vietnamese midnight of 4 March 2025 ([03-03 17:00Z, 03-04 17:00Z)), a cancelled
        // order, and another method.
        order(m_lan1.id, "2025-03-03T16:59:59Z", 11000, "cash");
        // The start of the range counts and the end does not. The 11,000 sale one second earlier
        // is out, while this one and the 50,000 sale in the day's last second are in: 2 orders,
        // 85,000. The cancelled 99,000 adds nothing.
        order(m_lan1.id, "2025-03-03T17:00:00Z", 35000, "cash");
        order(m_lan1.id, "2025-03-04T16:59:59Z", 50000, "transfer");
        order(m_lan1.id, "2025-03-04T09:00:00Z", 99000, "cash", "cancelled");
        order(m_lan2.id, "2025-03-04T03:00:00Z", 42000, "card");

        // These are local times, so they match the 17:00Z bounds above only when the process runs
        // in Vietnam's zone, UTC+7.
        const QDateTime from(QDate(2025, 3, 4), QTime(0, 0)), to(QDate(2025, 3, 5), QTime(0, 0));
        auto report = startTask(repo(m_lanClient).report(*lanChain->value, from, to));
        QVERIFY(waitDone(report, kTaskTimeoutMs) && !report->error);
        QCOMPARE(report->value->chainName, QStringLiteral("Chuỗi Lan"));
        QCOMPARE(report->value->stores.size(), 3);
        QCOMPARE(report->value->storeCount, qint64(3));
        for (const StoreMetrics &m : report->value->stores) {
            // The store's own report is read with a token for that store, so each round needs a
            // new client.
            auto lanStoreClient = m_shop.clientFor(m_lan, m.storeId);
            QVERIFY(lanStoreClient);
            const QString storeId = m.storeId;
            // A coroutine lambda reads its captures from the closure, not from its own frame, so
            // the closure must outlive the call. Only the store id is filled in.
            DashboardRepository dashboard([lanStoreClient] { return lanStoreClient.get(); }, [storeId]() -> QCoro::Task<StoreInfo> {
                StoreInfo info;
                info.storeId = storeId;
                co_return info;
            });
            // The same two instants go to both reports; otherwise a sale near midnight could fall
            // into one and not the other.
            auto own = startTask(dashboard.getStatsForRangeIso(ChainRepository::isoUtc(from), ChainRepository::isoUtc(to)));
            QVERIFY(waitDone(own, kTaskTimeoutMs) && !own->error);
            QCOMPARE(m.orders, own->value->orders);
            QCOMPARE(m.revenue, *Decimal::fromWhole(own->value->revenue));
            QCOMPARE(m.cashRevenue, *Decimal::fromWhole(own->value->cashRevenue));
            QCOMPARE(m.transferRevenue, *Decimal::fromWhole(own->value->transferRevenue));
            QCOMPARE(m.cardRevenue, *Decimal::fromWhole(own->value->cardRevenue));
            QCOMPARE(m.avgOrderValue, own->value->avgOrderValue);
        }
        const StoreMetrics &first = report->value->stores.at(0);
        QCOMPARE(first.orders, qint64(2));
        QCOMPARE(first.revenue, Decimal(85000));
        const StoreMetrics &never = report->value->stores.at(2);
        // A store without a sale stays in the report. Its flag is set while the time itself is
        // empty, so a reader must check both.
        QVERIFY(never.hasFirstOrderAt && !never.firstOrderAt);
        // 85,000 from the first store, 42,000 from the second and nothing from the third.
        QCOMPARE(report->value->totals.revenue, Decimal(127000));

        // Lan hands her second store to Mai; she stays on as a manager.
        run("UPDATE stores SET owner_user_id = $2 WHERE id = $1", {m_lan2.id, m_mai.id});
        run("UPDATE store_members SET is_owner = false, role = 'manager' WHERE store_id = $1 AND user_id = $2", {m_lan2.id, m_lan.id});
        run("INSERT INTO store_members (store_id, user_id, role, is_owner) VALUES ($1, $2, 'owner', true)", {m_lan2.id, m_mai.id});
        // Nothing has taken the store out of Lan's chain by hand; the report itself must leave it
        // out. Her total drops by its 42,000, from 127,000 to 85,000.
        auto after = startTask(repo(m_lanClient).report(*lanChain->value, from, to));
        QVERIFY(waitDone(after, kTaskTimeoutMs) && !after->error);
        QCOMPARE(after->value->stores.size(), 2);
        QCOMPARE(after->value->totals.revenue, Decimal(85000));
        QCOMPARE(after->value->excludedStores, (QList<ChainStoreRef>{{m_lan2.id, "Lan Quận 3", ""}}));
        auto maiMine = startTask(repo(m_maiClient).listMine());
        QVERIFY(waitDone(maiMine, kTaskTimeoutMs) && !maiMine->error);
        const auto handed = std::find_if(maiMine->value->ownedStores.begin(), maiMine->value->ownedStores.end(),
                                         [this](const OwnedStore &s) { return s.storeId == m_lan2.id; });
        QVERIFY(handed != maiMine->value->ownedStores.end());
        // For its new owner the store belongs to no chain, though it was never removed from Lan's.
        QVERIFY(!handed->chainId);
        QVERIFY(std::any_of(maiMine->value->chains.begin(), maiMine->value->chains.end(),
                            [this](const StoreChain &c) { return c.id == m_maiChain; }));
        QCOMPARE(outcome(repo(m_maiClient).addStore(m_maiChain, m_lan2.id)), QStringLiteral("OK"));
        auto maiReport = startTask(repo(m_maiClient).report(m_maiChain, from, to));
        QVERIFY(waitDone(maiReport, kTaskTimeoutMs) && !maiReport->error);
        QCOMPARE(maiReport->value->stores.size(), 1);
        // The sale was made before the hand-over, yet it counts for Mai: past figures go with the
        // store.
        QCOMPARE(maiReport->value->stores.first().revenue, Decimal(42000));
        QCOMPARE(maiReport->value->stores.first().storeCode, m_lan2.code);
        auto lanMine = startTask(repo(m_lanClient).listMine());
        QVERIFY(waitDone(lanMine, kTaskTimeoutMs) && !lanMine->error);
        // Checked after Mai's add, so the store is in her chain and no longer listed in any of
        // Lan's.
        for (const StoreChain &c : lanMine->value->chains)
            for (const ChainStoreRef &s : c.stores) QVERIFY(s.storeId != m_lan2.id);
    }

    void theChainTablesAreClosedOverRest() {
        // Lan owns chains and is signed in, yet reading either table directly must fail. An empty
        // list would not pass, because an error is required.
        for (const char *table : {"store_chains", "store_chain_members"}) {
            const PostgrestQuery query = m_lanClient->from(QLatin1String(table)).select(QStringLiteral("*"));
            auto read = startTask(query.execute());
            QVERIFY(waitDone(read, kTaskTimeoutMs));
            QVERIFY2(read->error, table);
        }
    }
};

// Runs the tests under a QCoreApplication, which provides the event loop the waits depend on. The
// moc include below is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestE2eChains)
#include "test_e2e_chains.moc"
