// Two devices of one store against the local back end: the owner row elects one of them, the
// owner prints each paid order and waiting ticket once, and the receipt claim keeps the paying
// device and the server from printing the same receipt twice.
#include <QtTest>

#include "core/clock/clock.h"
#include "core/services/qt_http_client.h"
#include "core/services/supabase_client.h"
#include "modules/bill_printer/print_server/checkout_receipt.h"
#include "modules/bill_printer/print_server/print_cache.h"
#include "modules/bill_printer/print_server/print_coordinator.h"
#include "modules/bill_printer/print_server/print_server_jobs.h"
#include "modules/bill_printer/print_server/print_server_owner_repository.h"
#include "modules/bill_printer/print_server/print_server_ownership.h"
#include "modules/bill_printer/print_server/recovery_scanner.h"
#include "tests/e2e/e2e_support.h"
#include "tests/modules/bill_printer/print_server_support.h"
#include "tests/support/pg/pg_fixture.h"
#include "tests/support/pg/pg_session.h"

using namespace e2e;
using namespace std::chrono_literals;

namespace {

// One installation: its own client and token, preferences, device id, cache and printers.
struct PrintDevice {
    std::shared_ptr<SupabaseClient> client;
    std::shared_ptr<InMemoryPreferences> prefs = std::make_shared<InMemoryPreferences>();
    std::shared_ptr<SharedPreferencesPrintCache> cache;
    std::shared_ptr<ScriptedTransport> printer = std::make_shared<ScriptedTransport>();
    std::shared_ptr<PrintCoordinator> coordinator;
    std::unique_ptr<PrintServerOwnership> ownership;
    std::unique_ptr<PrintServerJobs> jobs;

    void start(const QString &id) {
        jobs.reset();
        ownership.reset();
        cache = std::make_shared<SharedPreferencesPrintCache>(std::make_shared<SharedPreferencesCacheStorage>(prefs));
        coordinator = std::make_shared<PrintCoordinator>(cache, printer);
        ownership = std::make_unique<PrintServerOwnership>(std::make_shared<SupabasePrintServerOwnerRepository>(*client));
        StationPrintersState &p = ownership->profile();
        p.currentDeviceId = id;
        p.centralPrintRoutingEnabled = true;
        p.deviceState.isPrintServer = true;
        p.deviceState.allowBackgroundPrinting = true;
        p.deviceState.deviceName = QStringLiteral("Quầy ") + id;
        jobs = std::make_unique<PrintServerJobs>(*client, *ownership, cache, coordinator);
    }
    int receipts() const {
        int n = 0;
        for (const auto &c : printer->calls) n += c.bill.billType == BillType::receipt ? 1 : 0;
        return n;
    }
    int receiptsOf(const QString &orderId) const {
        int n = 0;
        for (const auto &c : printer->calls)
            n += c.bill.billType == BillType::receipt && c.bill.orderNumber == orderId.left(8).toUpper() ? 1 : 0;
        return n;
    }
    int tickets() const { return int(printer->calls.size()) - receipts(); }
    int ticketsFor(const QString &table) const {
        int n = 0;
        for (const auto &c : printer->calls) n += c.bill.billType != BillType::receipt && c.bill.tableLabel == table ? 1 : 0;
        return n;
    }
};

}  // namespace

class TestE2ePrintServer : public QObject {
    Q_OBJECT

    std::unique_ptr<BackendFixture> m_backend;
    std::unique_ptr<ScopedLogger> m_logger;
    std::unique_ptr<ScopedTestClock> m_clock;
    std::unique_ptr<PgSession> m_db;
    std::unique_ptr<AppDevice> m_tokens;
    PrintDevice m_a, m_b;
    std::shared_ptr<SupabaseClient> m_clientB;  // a device of another store
    QString m_storeA, m_storeB;
    int m_orderNo = 0;

    // Runs the task on the event loop while the test clock moves on in small steps.
    template <typename T>
    bool drive(const std::shared_ptr<TaskOutcome<T>> &out) {
        for (int i = 0; i < 4000 && !out->done; ++i) {
            QTest::qWait(1);
            m_clock->get().advance(5ms);
        }
        return out->done;
    }
    template <typename T>
    std::shared_ptr<TaskOutcome<T>> run(QCoro::Task<T> task) {
        auto out = startTask(std::move(task));
        drive(out);
        return out;
    }
    std::shared_ptr<TaskOutcome<std::monostate>> run(QCoro::Task<> task) {
        auto out = startTask(std::move(task));
        drive(out);
        return out;
    }

    QCoro::Task<std::shared_ptr<SupabaseClient>> clientFor(PgFixture::Account who, QString store) {
        const QJsonObject answer = co_await m_tokens->jwt().requestPosJwt(who.phone, who.password, store);
        const QString jwt = answer.value(QStringLiteral("pos_jwt")).toString();
        auto client = std::make_shared<SupabaseClient>(m_tokens->services().settings().backendBaseUrl(), m_backend->anonKey(),
                                                       std::make_shared<QtHttpClient>());
        client->setAuthorizationBearer(jwt);
        co_await client->realtime().setAuth(jwt);
        co_return client;
    }

    QString insertOrder(const QString &store, const QString &status = QStringLiteral("completed")) {
        const PgResult r = m_db->exec(
            QStringLiteral("INSERT INTO orders (store_id, order_number, status, total, total_amount) "
                           "VALUES ($1, $2, $3, 45000, 45000) RETURNING id"),
            {store, QStringLiteral("MV-20260105-%1").arg(++m_orderNo), status});
        const QString id = r.scalar().toString();
        m_db->exec(QStringLiteral("INSERT INTO order_items (order_id, store_id, name, product_name, qty, quantity, unit_price) "
                                  "VALUES ($1, $2, 'Phở bò', 'Phở bò', 1, 1, 45000)"),
                   {id, store});
        return id;
    }
    QString insertTicket(const QString &store, const QString &table = QStringLiteral("Bàn 2")) {
        const PgResult r = m_db->exec(
            QStringLiteral("INSERT INTO kitchen_tickets (store_id, table_label, note, round) VALUES ($1, $2, 'Lan', 2) "
                           "RETURNING id"),
            {store, table});
        const QString id = r.scalar().toString();
        m_db->exec(QStringLiteral("INSERT INTO kitchen_ticket_items (ticket_id, store_id, product_name, quantity, station_code, "
                                  "modifiers_json) VALUES ($1, $2, 'Bún chả', 2, 'bep_nong', "
                                  "'[{\"name\":\"Thêm chả\",\"type\":\"topping\",\"qty\":2}]')"),
                   {id, store});
        return id;
    }
    void pollBoth() {
        for (int round = 0; round < 2; ++round) {
            QVERIFY(run(m_a.jobs->poll(m_storeA))->done);
            QVERIFY(run(m_b.jobs->poll(m_storeA))->done);
        }
    }
    // The device has been a designated print server for hours: its catch-up window is the 24 h.
    void designatedForHours(PrintDevice &d) {
        d.prefs->setInt(print_cache_keys::version, 1);
        d.prefs->setString(print_cache_keys::baselinePrefix + m_storeA,
                           QDateTime::currentDateTimeUtc().addSecs(-7200).toString(Qt::ISODateWithMs));
        QVERIFY(*run(d.cache->init(m_storeA))->value);
    }
    // Rows as they were at `secondsAgo`, written past the triggers that stamp the back end's time.
    void backdate(const QString &sql, const QVariantList &params) {
        m_db->exec(QStringLiteral("SET session_replication_role = replica"));
        m_db->exec(sql, params);
        m_db->exec(QStringLiteral("SET session_replication_role = DEFAULT"));
    }
    // Another device (device-c) prints its own receipts: the server claims before it prints.
    static PrintRule deviceBillRule() {
        PrintRule rule;
        rule.id = QStringLiteral("device_bill_device-c_receipt");
        rule.jobType = PrintJobType::receipt;
        rule.sourceDeviceIds = {QStringLiteral("device-c")};
        rule.targets = {PrintTarget{QStringLiteral("p1")}};
        return rule;
    }
    // The owner row as a live settings read delivers it to the device.
    void hearOwnerRow(PrintDevice &d) {
        SupabasePrintServerOwnerRepository repository(*d.client);
        auto row = run(repository.getOwner(m_storeA));
        QVERIFY(row->done && !row->error);
        d.ownership->noteOwnerRow(*row->value);
    }

private Q_SLOTS:
    void initTestCase() {
        m_backend = std::make_unique<BackendFixture>();
        QVERIFY2(m_backend->isReady(), qPrintable(m_backend->error()));
        m_logger = std::make_unique<ScopedLogger>();
        m_db = std::make_unique<PgSession>(m_backend->conninfo());
        PgFixture fixture(*m_db);
        const auto owner = fixture.account(QStringLiteral("Chủ quán"));
        const auto cashier = fixture.account(QStringLiteral("Thu ngân"));
        const auto ownerB = fixture.account(QStringLiteral("Chủ B"));
        const auto storeA = fixture.store(owner, QStringLiteral("Quán Phở Hà"));
        const auto storeB = fixture.store(ownerB, QStringLiteral("Quán B"));
        QVERIFY(storeA.ok() && storeB.ok());
        QVERIFY(fixture.addMember(storeA, cashier, QStringLiteral("Thu ngân")));
        // B's cashier may take the print server over by hand, as the back end asks of a transfer.
        m_db->exec(QStringLiteral("INSERT INTO app_settings (store_id, key, value) VALUES ($1, 'action_perms_Thu ngân', "
                                  "'[\"printer.manage_server\"]')"),
                   {storeA.id});
        m_storeA = storeA.id;
        m_storeB = storeB.id;
        m_tokens = std::make_unique<AppDevice>(*m_backend);
        m_tokens->start();
        E2E_AWAIT(a, clientFor(owner, m_storeA));
        E2E_AWAIT(b, clientFor(cashier, m_storeA));
        E2E_AWAIT(other, clientFor(ownerB, m_storeB));
        m_a.client = *a->value;
        m_b.client = *b->value;
        m_clientB = *other->value;
    }
    void init() {
        // Each test starts on the real time again: the rows' times are the back end's.
        for (PrintDevice *d : {&m_a, &m_b}) {
            d->jobs.reset();
            d->ownership.reset();
        }
        m_clock.reset();
        m_clock = std::make_unique<ScopedTestClock>(QDateTime::currentDateTimeUtc().addSecs(-1));
        m_db->exec(QStringLiteral("DELETE FROM app_settings WHERE key = 'mv_print_server_owner_v1'"));
        // What earlier cases paid and sent leaves the catch-up window: a fresh device would print
        // it again, and each case counts only its own jobs. Past the trigger that stamps an
        // updated order with the back end's now, which would keep it in the window.
        backdate(QStringLiteral("UPDATE orders SET updated_at = now() - interval '2 days'"), {});
        m_db->exec(QStringLiteral("UPDATE kitchen_tickets SET sent_at = now() - interval '2 days'"));
        m_a.prefs = std::make_shared<InMemoryPreferences>();
        m_b.prefs = std::make_shared<InMemoryPreferences>();
        m_a.printer = std::make_shared<ScriptedTransport>();
        m_b.printer = std::make_shared<ScriptedTransport>();
        m_a.start(QStringLiteral("device-a"));
        m_b.start(QStringLiteral("device-b"));
    }
    void cleanupTestCase() {
        m_a.jobs.reset();
        m_b.jobs.reset();
        m_a.ownership.reset();
        m_b.ownership.reset();
        m_a.client.reset();
        m_b.client.reset();
        m_clientB.reset();
        m_clock.reset();
        m_tokens.reset();
        m_db.reset();
        m_logger.reset();
        m_backend.reset();
    }

    void simultaneousClaimsElectOne() {
        auto ca = startTask(m_a.ownership->upsertOwner(m_storeA, QStringLiteral("A"), PrintServerOwnership::Mode::claim));
        auto cb = startTask(m_b.ownership->upsertOwner(m_storeA, QStringLiteral("B"), PrintServerOwnership::Mode::claim));
        QVERIFY(drive(ca) && drive(cb));
        QCOMPARE(int(*ca->value) + int(*cb->value), 1);
        const PgResult row = m_db->exec(QStringLiteral("SELECT value FROM app_settings WHERE store_id = $1 AND "
                                                       "key = 'mv_print_server_owner_v1'"), {m_storeA});
        const auto stored = PrintServerOwnerState::fromJsonString(row.scalar().toString());
        PrintDevice &winner = *ca->value ? m_a : m_b;
        PrintDevice &loser = *ca->value ? m_b : m_a;
        QCOMPARE(stored.deviceId, winner.ownership->profile().currentDeviceId);
        QVERIFY(winner.ownership->isLiveOwner());
        QCOMPARE(loser.ownership->profile().ownerState->deviceId, stored.deviceId);
    }

    void simultaneousRecoveriesElectOne() {
        auto ra = startTask(m_a.ownership->upsertOwner(m_storeA, QStringLiteral("A"), PrintServerOwnership::Mode::recover));
        auto rb = startTask(m_b.ownership->upsertOwner(m_storeA, QStringLiteral("B"), PrintServerOwnership::Mode::recover));
        QVERIFY(drive(ra) && drive(rb));
        QCOMPARE(int(*ra->value) + int(*rb->value), 1);
    }

    void heartbeatIsValueMatchedOnTheBackEnd() {
        QVERIFY(*run(m_a.ownership->upsertOwner(m_storeA, QStringLiteral("A"), PrintServerOwnership::Mode::claim))->value);
        m_clock->get().advance(16s);
        QVERIFY(run(m_a.ownership->refreshHeartbeatIfNeeded(m_storeA))->done);
        QVERIFY(m_a.ownership->isLiveOwner());
        // B overwrites by hand; A's next beat changes nothing and A hands over.
        QVERIFY(*run(m_b.ownership->upsertOwner(m_storeA, QStringLiteral("B"), PrintServerOwnership::Mode::transfer))->value);
        m_clock->get().advance(16s);
        QVERIFY(run(m_a.ownership->refreshHeartbeatIfNeeded(m_storeA))->done);
        QVERIFY(!m_a.ownership->profile().isCurrentDeviceOwner());
        QCOMPARE(m_a.ownership->profile().ownerState->deviceId, QStringLiteral("device-b"));
        QVERIFY(m_b.ownership->isLiveOwner());
    }

    // Both devices poll; only the owner prints, each job once.
    void orderAndTicketPrintOnceOnTheOwner() {
        QVERIFY(*run(m_a.ownership->upsertOwner(m_storeA, QStringLiteral("A"), PrintServerOwnership::Mode::claim))->value);
        m_b.ownership->noteOwnerRow(std::nullopt);
        QVERIFY(run(m_b.ownership->upsertOwner(m_storeA, QStringLiteral("B"), PrintServerOwnership::Mode::claim))->done);
        QVERIFY(*run(m_a.cache->init(m_storeA))->value);
        QVERIFY(*run(m_b.cache->init(m_storeA))->value);
        const QString order = insertOrder(m_storeA);
        const QString ticket = insertTicket(m_storeA);
        // A guest's line as stored before approval counted toppings for the whole line: 2 cups
        // with 2 portions each.
        QVERIFY(m_db->exec(QStringLiteral("INSERT INTO kitchen_ticket_items (ticket_id, store_id, product_name, quantity, "
                                          "station_code, kitchen_note) VALUES ($1, $2, 'Trà sữa', 2, 'bep_nong', "
                                          "'[{\"id\":\"t\",\"type\":\"topping\",\"name\":\"Trân châu\",\"quantity\":2}]')"),
                           {ticket, m_storeA})
                    .ok);
        pollBoth();
        QCOMPARE(m_a.receipts(), 1);
        QCOMPARE(m_a.tickets(), 1);
        QCOMPARE(m_b.printer->calls.size(), 0);
        const BillData receipt = m_a.printer->calls.at(0).bill.billType == BillType::receipt ? m_a.printer->calls.at(0).bill
                                                                                             : m_a.printer->calls.at(1).bill;
        QCOMPARE(receipt.shopName, QStringLiteral("Quán Phở Hà"));
        QCOMPARE(receipt.orderNumber, order.left(8).toUpper());
        QCOMPARE(receipt.tableLabel, std::optional<QString>(QStringLiteral("Mang về")));
        QCOMPARE(receipt.total, 45000);
        const BillData kitchen = m_a.printer->calls.at(0).bill.billType == BillType::kitchen ? m_a.printer->calls.at(0).bill
                                                                                             : m_a.printer->calls.at(1).bill;
        QCOMPARE(kitchen.orderNumber, QStringLiteral("Bep-2"));
        QCOMPARE(kitchen.items.first().stationCode, QStringLiteral("nong"));
        QCOMPARE(kitchen.items.first().qty, 2);
        QCOMPARE(kitchen.items.size(), 2);
        for (const BillItem &line : kitchen.items)
            QCOMPARE(line.note, std::optional<QString>(line.name == QStringLiteral("Trà sữa") ? QStringLiteral("+ +Trân châu ×4")
                                                                                             : QStringLiteral("+ +Thêm chả ×2")));
        QVERIFY(m_a.cache->isOrderPrinted(order));
        QVERIFY(m_a.cache->isTicketPrinted(ticket));

        // A restarted owner (same preferences) reprints nothing.
        m_a.start(QStringLiteral("device-a"));
        QVERIFY(*run(m_a.ownership->upsertOwner(m_storeA, QStringLiteral("A"), PrintServerOwnership::Mode::transfer))->value);
        QVERIFY(run(m_a.jobs->poll(m_storeA))->done);
        QCOMPARE(m_a.printer->calls.size(), 2);
    }

    // With device bill rules in the profile the server claims first; a receipt the paying device
    // claimed and then released (its print failed) is printed at the next poll.
    void releasedClaimPrintsAtNextPoll() {
        m_a.ownership->profile().printSetup.rules = {deviceBillRule()};
        QVERIFY(*run(m_a.ownership->upsertOwner(m_storeA, QStringLiteral("A"), PrintServerOwnership::Mode::claim))->value);
        QVERIFY(*run(m_a.cache->init(m_storeA))->value);
        const QString order = insertOrder(m_storeA);
        QVERIFY(*run(claimReceiptPrint(*m_b.client, order))->value);  // the paying device holds it
        QVERIFY(run(m_a.jobs->poll(m_storeA))->done);
        QCOMPARE(m_a.receiptsOf(order), 0);
        QVERIFY(!m_a.cache->isOrderPrinted(order));
        QVERIFY(run(releaseReceiptPrintClaim(*m_b.client, order))->done);
        QVERIFY(run(m_a.jobs->poll(m_storeA))->done);
        QCOMPARE(m_a.receiptsOf(order), 1);
        QCOMPARE(m_db->exec(QStringLiteral("SELECT receipt_printed FROM orders WHERE id = $1"), {order}).scalar(),
                 QJsonValue(true));
    }

    // A receipt another device holds is passed over with one line for the whole run of the
    // program, however often the print server starts again (a sign-out, a change of store).
    void aHeldReceiptIsLoggedOncePerRun() {
        QString order, line;
        QList<qsizetype> written;  // the line's copies in the log after each start
        for (int start = 0; start < 2; ++start) {
            if (start) m_a.start(QStringLiteral("device-a"));
            m_a.ownership->profile().printSetup.rules = {deviceBillRule()};
            const auto mode = start ? PrintServerOwnership::Mode::transfer : PrintServerOwnership::Mode::claim;
            QVERIFY(*run(m_a.ownership->upsertOwner(m_storeA, QStringLiteral("A"), mode))->value);
            QVERIFY(*run(m_a.cache->init(m_storeA))->value);
            if (!start) {
                order = insertOrder(m_storeA);
                QVERIFY(*run(claimReceiptPrint(*m_b.client, order))->value);  // the paying device holds it
                line = QStringLiteral("[Claim] Bill ") + order + QStringLiteral(" do thiết bị khác in -> máy chủ bỏ qua.");
            }
            // The order's change comes twice to each start.
            QVERIFY(run(m_a.jobs->processOrder(order, m_storeA))->done);
            QVERIFY(run(m_a.jobs->processOrder(order, m_storeA))->done);
            QCOMPARE(m_a.receiptsOf(order), 0);
            written << m_logger->everything().count(line);
        }
        QVERIFY(written[0] > 0);
        QCOMPARE(written[1], written[0]);
    }

    // This PC's clock runs apart from the back end's: a new device's catch-up still starts at
    // its start by the back end's clock, so what is paid afterwards is printed, and a receipt
    // released after its start too.
    void aDeviceClockApartFromTheBackEndsCatchesUp_data() {
        QTest::addColumn<int>("aheadSeconds");
        QTest::newRow("a minute ahead") << 60;
        QTest::newRow("ten seconds ahead") << 10;
        QTest::newRow("a minute behind") << -60;
    }
    void aDeviceClockApartFromTheBackEndsCatchesUp() {
        QFETCH(int, aheadSeconds);
        m_clock->get().setNow(QDateTime::currentDateTimeUtc().addSecs(aheadSeconds));
        m_a.ownership->profile().printSetup.rules = {deviceBillRule()};
        QVERIFY(*run(m_a.ownership->upsertOwner(m_storeA, QStringLiteral("A"), PrintServerOwnership::Mode::claim))->value);
        QVERIFY(*run(m_a.cache->init(m_storeA))->value);
        const QString paid = insertOrder(m_storeA);
        const QString held = insertOrder(m_storeA);
        QVERIFY(*run(claimReceiptPrint(*m_b.client, held))->value);
        QVERIFY(run(m_a.jobs->poll(m_storeA))->done);
        QCOMPARE(m_a.receiptsOf(paid), 1);
        QCOMPARE(m_a.receiptsOf(held), 0);
        QVERIFY(run(releaseReceiptPrintClaim(*m_b.client, held))->done);
        QVERIFY(run(m_a.jobs->poll(m_storeA))->done);
        QCOMPARE(m_a.receiptsOf(held), 1);
        QCOMPARE(m_a.receiptsOf(paid), 1);
    }

    // A owns and prints; it is closed, and its last heartbeat ages past 45 s. B takes over at its
    // next polls and prints only what came after A's last heartbeat: a paid order and a waiting
    // ticket. A restarted B prints nothing again.
    void aTakeoverAfterAStaleOwnerPrintsOnlyWhatItMissed() {
        designatedForHours(m_a);
        designatedForHours(m_b);
        QVERIFY(*run(m_a.ownership->upsertOwner(m_storeA, QStringLiteral("A"), PrintServerOwnership::Mode::claim))->value);
        hearOwnerRow(m_b);
        const QString early = insertOrder(m_storeA);
        const QString late = insertOrder(m_storeA);
        const QString cooking = insertTicket(m_storeA, QStringLiteral("Bàn 11"));
        pollBoth();
        QCOMPARE(m_a.receiptsOf(early), 1);
        QCOMPARE(m_a.receiptsOf(late), 1);
        QVERIFY(m_a.cache->isTicketPrinted(cooking));
        QCOMPARE(m_b.printer->calls.size(), 0);

        // A is closed. Its work was 90 s ago, its last heartbeat 60 s ago.
        m_a.jobs.reset();
        backdate(QStringLiteral("UPDATE orders SET updated_at = now() - interval '90 seconds' WHERE id IN ($1, $2)"), {early, late});
        backdate(QStringLiteral("UPDATE kitchen_tickets SET sent_at = now() - interval '90 seconds' WHERE id = $1"), {cooking});
        const QString beat = m_db->exec(QStringLiteral("SELECT to_json(app.utc_iso(now() - interval '60 seconds'))::text")).scalar().toString();
        backdate(QStringLiteral("UPDATE app_settings SET value = replace(replace(value, (value::json -> 'last_seen_at')::text, $2), "
                                "(value::json -> 'claimed_at')::text, $2) WHERE store_id = $1 AND key = 'mv_print_server_owner_v1'"),
                 {m_storeA, beat});
        const QString missed = insertOrder(m_storeA);  // paid while nobody printed
        const QString waiting = insertTicket(m_storeA, QStringLiteral("Bàn 12"));
        hearOwnerRow(m_b);
        QVERIFY(!m_b.ownership->ownerIsLive());

        for (int poll = 0; poll < 3; ++poll) QVERIFY(run(m_b.jobs->poll(m_storeA))->done);
        QVERIFY(m_b.ownership->isLiveOwner());
        QCOMPARE(m_b.receiptsOf(missed), 1);
        QCOMPARE(m_b.receiptsOf(early), 0);
        QCOMPARE(m_b.receiptsOf(late), 0);
        QCOMPARE(m_b.ticketsFor(QStringLiteral("Bàn 11")), 0);
        QCOMPARE(m_b.ticketsFor(QStringLiteral("Bàn 12")), 1);
        QVERIFY(m_b.cache->isTicketPrinted(waiting));
        QVERIFY(!m_b.cache->isTicketPrinted(cooking));
        // The catch-up starts at A's last heartbeat from now on, on this device.
        const auto stored = tryParseOwnerTimestamp(m_b.prefs->getString(print_cache_keys::baselinePrefix + m_storeA).value_or(QString()));
        const auto lastBeat = tryParseOwnerTimestamp(beat.mid(1).chopped(1));
        QVERIFY(stored && lastBeat);
        QVERIFY(std::chrono::abs(*stored - *lastBeat) < 1ms);

        const int before = int(m_b.printer->calls.size());
        m_b.start(QStringLiteral("device-b"));
        for (int poll = 0; poll < 2; ++poll) QVERIFY(run(m_b.jobs->poll(m_storeA))->done);
        QCOMPARE(int(m_b.printer->calls.size()), before);
    }

    // B takes the role by hand from a live A: what A printed before that moment stays printed,
    // what is paid afterwards is B's.
    void aManualTransferFromALiveOwnerStartsAtTheTransfer() {
        designatedForHours(m_a);
        designatedForHours(m_b);
        QVERIFY(*run(m_a.ownership->upsertOwner(m_storeA, QStringLiteral("A"), PrintServerOwnership::Mode::claim))->value);
        const QString printed = insertOrder(m_storeA);
        QVERIFY(run(m_a.jobs->poll(m_storeA))->done);
        QCOMPARE(m_a.receiptsOf(printed), 1);
        backdate(QStringLiteral("UPDATE orders SET updated_at = now() - interval '20 seconds' WHERE id = $1"), {printed});

        QVERIFY(*run(m_b.ownership->upsertOwner(m_storeA, QStringLiteral("B"), PrintServerOwnership::Mode::transfer))->value);
        m_a.jobs.reset();
        const QString after = insertOrder(m_storeA);
        for (int poll = 0; poll < 2; ++poll) QVERIFY(run(m_b.jobs->poll(m_storeA))->done);
        QCOMPARE(m_b.receiptsOf(printed), 0);
        QCOMPARE(m_b.receiptsOf(after), 1);
    }

    // With nobody before it, a new owner catches up on the whole window as always.
    void aFirstOwnerCatchesUpOnTheWholeWindow() {
        designatedForHours(m_b);
        const QString paid = insertOrder(m_storeA);
        backdate(QStringLiteral("UPDATE orders SET updated_at = now() - interval '1 hour' WHERE id = $1"), {paid});
        for (int poll = 0; poll < 2; ++poll) QVERIFY(run(m_b.jobs->poll(m_storeA))->done);
        QVERIFY(m_b.ownership->isLiveOwner());
        QCOMPARE(m_b.receiptsOf(paid), 1);
    }

    void claimAnswers_data() {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("prints");
        QTest::newRow("unclaimed") << "false" << true;
        QTest::newRow("claimed by another") << "true" << false;
        QTest::newRow("no such order (vẫn in)") << "none" << true;
    }
    void claimAnswers() {
        QFETCH(QString, state);
        QFETCH(bool, prints);
        QString order = state == QStringLiteral("none") ? QUuid::createUuid().toString(QUuid::WithoutBraces) : insertOrder(m_storeA);
        if (state == QStringLiteral("true"))
            m_db->exec(QStringLiteral("UPDATE orders SET receipt_printed = true WHERE id = $1"), {order});
        QCOMPARE(*run(claimReceiptPrint(*m_a.client, order))->value, prints);
    }

    // A table settlement claims the newest order of its session.
    void settlementClaimsItsNewestOrder() {
        const QString table = m_db->exec(QStringLiteral("INSERT INTO ban_dining_tables (store_id, name) VALUES ($1, 'Bàn 7') "
                                                        "RETURNING id"), {m_storeA}).scalar().toString();
        const QString session = m_db->exec(QStringLiteral("INSERT INTO ban_sessions (store_id, table_id) VALUES ($1, $2) "
                                                          "RETURNING id"), {m_storeA, table}).scalar().toString();
        const QString older = insertOrder(m_storeA);
        const QString newer = insertOrder(m_storeA);
        m_db->exec(QStringLiteral("INSERT INTO ban_session_orders (session_id, order_id, store_id, created_at) VALUES "
                                  "($1, $2, $4, now() - interval '1 minute'), ($1, $3, $4, now())"),
                   {session, older, newer, m_storeA});
        const QString settlement = m_db->exec(QStringLiteral("INSERT INTO payment_settlements (store_id, session_id) "
                                                             "VALUES ($1, $2) RETURNING id"), {m_storeA, session}).scalar().toString();
        QCOMPARE(*run(resolveOrderIdForSettlement(*m_a.client, settlement))->value, std::optional<QString>(newer));
    }

    // Pages of 50 continue strictly after (time, id), with the back end's own timestamp text.
    void scannerPagesThroughTheGateway() {
        QVERIFY(*run(m_a.cache->init(m_storeA))->value);
        m_db->exec(QStringLiteral("UPDATE kitchen_tickets SET status = 'xong'"));
        // 53 waiting tickets, 50 of them at one instant: the cursor's tie-break on id matters.
        m_db->exec(QStringLiteral("INSERT INTO kitchen_tickets (store_id, sent_at) SELECT $1, now() + interval '1 minute' "
                                  "FROM generate_series(1, 50)"), {m_storeA});
        m_db->exec(QStringLiteral("INSERT INTO kitchen_tickets (store_id, sent_at) SELECT $1, now() + interval '2 minutes' "
                                  "FROM generate_series(1, 3)"), {m_storeA});
        QStringList seen;
        auto handler = [&seen](QString id) -> QCoro::Task<> {
            seen.append(id);
            co_return;
        };
        const QString bound = Clock::now().addSecs(-86400).toString(Qt::ISODateWithMs);
        auto first = run(m_a.jobs->scanner().scanNextTickets(*m_a.cache, bound, handler, m_storeA));
        QVERIFY2(!first->error, qPrintable(first->errorText()));
        QCOMPARE(first->value->scanned, 50);
        const auto cursor = m_a.jobs->scanner().ticketCursor();
        QVERIFY(cursor && (cursor->time.contains(u'+') || cursor->time.endsWith(u'Z')));
        auto second = run(m_a.jobs->scanner().scanNextTickets(*m_a.cache, bound, handler, m_storeA));
        QVERIFY2(!second->error, qPrintable(second->errorText()));
        QCOMPARE(second->value->scanned, 3);
        QCOMPARE(QSet<QString>(seen.begin(), seen.end()).size(), 53);
    }

    // The print server's channels have no filter: the back end sends only the token's store.
    void realtimeCarriesNoOrderOfAnotherStore() {
        auto heard = std::make_shared<QList<QJsonObject>>();
        auto subscribed = std::make_shared<bool>(false);
        RealtimeChannelPtr channel = m_a.client->channel(QStringLiteral("print_server_orders_1"));
        channel
            ->onPostgresChanges(QStringLiteral("*"), QStringLiteral("public"), QStringLiteral("orders"), std::nullopt,
                                [heard](const QJsonObject &change) { heard->append(change); })
            .subscribe([subscribed](RealtimeSubscribeStatus s, const QString &) {
                if (s == RealtimeSubscribeStatus::Subscribed) *subscribed = true;
            });
        QVERIFY(QTest::qWaitFor([&] { return *subscribed; }, kRealtimeTimeoutMs));
        const auto heardId = [&](const QString &id) {
            return std::any_of(heard->begin(), heard->end(), [&](const QJsonObject &c) {
                return c.value(QStringLiteral("new")).toObject().value(QStringLiteral("id")).toString() == id;
            });
        };
        // Subscribed means the hub holds the binding, so both orders below are committed after it:
        // A's must arrive, in time, and B's, committed first, had its turn before A's came.
        const QString theirs = insertOrder(m_storeB);
        QElapsedTimer sinceCommit;
        sinceCommit.start();  // just before A's order; its own insert counts in the lateness
        const QString mine = insertOrder(m_storeA);
        const bool heardMine = QTest::qWaitFor([&] { return heardId(mine); }, kRealtimeTimeoutMs);
        QVERIFY2(heardMine, qPrintable(QStringLiteral("a committed order was not heard within %1 ms").arg(sinceCommit.elapsed())));
        qInfo("the order was heard %lld ms after its commit", static_cast<long long>(sinceCommit.elapsed()));
        QVERIFY(!heardId(theirs));
        for (const QJsonObject &c : *heard)
            QCOMPARE(c.value(QStringLiteral("new")).toObject().value(QStringLiteral("store_id")).toString(), m_storeA);
        E2E_AWAIT(gone, m_a.client->removeChannel(channel));
    }
};

QTEST_GUILESS_MAIN(TestE2ePrintServer)
#include "test_e2e_print_server.moc"
