// The bill history of a signed-in owner against the local back end: which cash-book rows name a
// sale, the period's list through the gateway, a table bill rebuilt from its session, and a
// reprint that reaches the receipt printer.
#include <QtTest>

#include "core/repositories/bill_history_repository.h"
#include "modules/bill_printer/print_outputs.h"
#include "modules/bill_printer/providers/printer_settings_provider.h"
#include "modules/bill_printer/services/bill_reprint_service.h"
#include "tests/e2e/e2e_shop.h"
#include "tests/e2e/e2e_support.h"
#include "tests/modules/bill_printer/rendered_pdf.h"
#include "tests/support/pg/pg_fixture.h"
#include "tests/support/pg/pg_session.h"
#include "tests/support/printer/fake_system_printers.h"
#include "tests/support/steps/step_chain.h"
#include "tests/support/decimal_text.h"

using namespace e2e;

// Checks that a bill can be found and printed again from stored rows alone. initTestCase seeds a
// plain order and a table session settled in one payment, writing to the database directly, and
// the steps reach them by the ids in m_order and m_settlement. The first step adds the cash-book
// rows that the listing step reads, so those two are tied through m_steps. The other two need only
// the seeded sales. Each step that acts as the owner signs in a new device of its own and reads
// through that device's services.
class TestE2eBillHistory : public QObject {
    Q_OBJECT

    Shop m_shop;
    // Filled through the pointer handed to m_shop.start, so signedIn works only after initTestCase
    // has passed.
    PgFixture::Account m_owner;
    QString m_store, m_otherStore;
    QString m_order, m_settlement;
    // Bounds of the listed period in milliseconds since the epoch, one hour either side of the
    // time the rows were seeded.
    qint64 m_from = 0, m_to = 0;

    // Appends its own RETURNING clause, so the statement passed in must not end with one or with a
    // semicolon. A failed insert is only logged and does not stop the test, which is why the ids
    // that later steps rest on are checked by the caller.
    QString insert(const QString &sql, const QVariantList &params) {
        const PgResult r = m_shop.db->exec(sql + QStringLiteral(" RETURNING id::text"), params);
        if (!r.ok) qWarning() << sql << r.error;
        return r.scalar().toString();
    }
    // The reference is a QVariant so that a row can be written with no reference at all, as the
    // manual entry is.
    QString income(const QString &store, const QVariant &reference, const QString &description, int amount,
                   bool automatic = true) {
        return insert(QStringLiteral("INSERT INTO finance_records (store_id, type, amount, description, reference_id, is_auto) "
                                     "VALUES ($1, 'income', $2, $3, $4, $5)"),
                      {store, amount, description, reference, automatic});
    }
    // Returned as a raw JSON value: a row without a sale then compares equal to QJsonValue(),
    // which is null, and an empty string would not pass for it.
    QJsonValue checkoutRefOf(const QString &financeId) {
        return m_shop.db->exec(QStringLiteral("SELECT checkout_reference_id FROM finance_records WHERE id = $1"), {financeId}).scalar();
    }

    std::unique_ptr<AppDevice> signedIn() {
        auto device = std::make_unique<AppDevice>(*m_shop.backend);
        device->start();
        auto in = startTask(device->signIn(m_owner.phone, m_owner.password));
        // A timeout, a task that ended without a value and a value that tests true all count as a
        // failed sign-in. Callers must check for nullptr before they touch the device.
        if (!waitDone(in, kTaskTimeoutMs) || !in->value || *in->value) return nullptr;
        return device;
    }

private Q_SLOTS:
    void initTestCase() {
        installPrinterSessionHooks();
        PgFixture::Store store, otherStore;
        // start answers with a failure text, empty on success. The shop brings up no device of its
        // own here, since the steps create theirs in signedIn.
        const QString failed = m_shop.start({.people = {{QStringLiteral("Chủ Lan"), &m_owner}, {QStringLiteral("Chủ khác")}},
                                             .stores = {{QStringLiteral("Chủ Lan"), QStringLiteral("Quán Lan"), &store},
                                                        {QStringLiteral("Chủ khác"), QStringLiteral("Quán Khác"), &otherStore}},
                                             .device = false});
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        m_store = store.id;
        m_otherStore = otherStore.id;

        // The lines below add up to the subtotal, 2 × 35000 + 50000 = 120000, while the total is
        // 10000 lower.
        m_order = insert(QStringLiteral("INSERT INTO orders (store_id, order_number, status, subtotal, total_amount, payment_method) "
                                        "VALUES ($1, 'MV-20260305-41', 'paid', 120000, 110000, 'cash')"),
                         {m_store});
        QVERIFY(!m_order.isEmpty());
        QVERIFY(m_shop.db->exec(QStringLiteral("INSERT INTO order_items (order_id, store_id, product_name, quantity, unit_price) VALUES "
                                          "($1, $2, 'Cà phê sữa đá', 2, 35000), ($1, $2, 'Bánh mì', 1, 50000)"),
                           {m_order, m_store}).ok);
        // The label is NULL, so the "Bàn 7" expected on the rebuilt bill has to come from the
        // table's name.
        const QString table = insert(QStringLiteral("INSERT INTO ban_dining_tables (store_id, name, label) VALUES ($1, 'Bàn 7', NULL)"), {m_store});
        const QString session = insert(QStringLiteral("INSERT INTO ban_sessions (store_id, table_id) VALUES ($1, $2)"), {m_store, table});
        // The two orders get explicit times 15 minutes apart. With equal times the newest-first
        // order of their numbers on the bill would not be determined.
        const QString first = insert(QStringLiteral("INSERT INTO orders (store_id, order_number, created_at) VALUES ($1, 'MV-20260305-50', now() - interval '20 minutes')"), {m_store});
        const QString second = insert(QStringLiteral("INSERT INTO orders (store_id, order_number, created_at) VALUES ($1, 'MV-20260305-52', now() - interval '5 minutes')"), {m_store});
        for (const QString &o : {first, second})
            QVERIFY(m_shop.db->exec(QStringLiteral("INSERT INTO ban_session_orders (session_id, order_id, store_id) VALUES ($1, $2, $3)"),
                               {session, o, m_store}).ok);
        // These lines fill name and qty, where the plain order above fills product_name and
        // quantity, so both ways of storing a line are read back by the steps. $3 is the store,
        // shared by both rows.
        QVERIFY(m_shop.db->exec(QStringLiteral("INSERT INTO order_items (order_id, store_id, name, qty, unit_price) VALUES "
                                          "($1, $3, 'Lẩu thái', 1, 250000), ($2, $3, 'Bia', 0.4, 20000)"),
                           {first, second, m_store}).ok);
        // Subtotal plus surcharge is 250000 + 25000 = 275000, yet the stored total is 265000. A
        // bill that added up its own total would therefore fail the later check.
        m_settlement = insert(QStringLiteral("INSERT INTO payment_settlements (store_id, session_id, subtotal, surcharge, total_amount, payment_method) "
                                             "VALUES ($1, $2, 250000, 25000, 265000, 'transfer')"),
                              {m_store, session});
        QVERIFY(!m_settlement.isEmpty());
        const QDateTime now = QDateTime::currentDateTimeUtc();
        m_from = now.addSecs(-3600).toMSecsSinceEpoch();
        m_to = now.addSecs(3600).toMSecsSinceEpoch();
    }
    void cleanupTestCase() {
        m_shop.stop();
    }

    // Filled at commit from the sale a row names; a top-up, another store's order or a manual
    // entry names no sale of the store.
    void incomeRowNamesItsSale() {
        FIRST_STEP(m_steps);
        const QString sale = income(m_store, m_order, QStringLiteral("Thanh toán MV-20260305-41"), 110000);
        const QString table = income(m_store, m_settlement, QStringLiteral("Thanh toán bàn bàn 7"), 265000);
        // A well-formed id that matches neither an order nor a settlement.
        const QString topUp = income(m_store, QUuid::createUuid().toString(QUuid::WithoutBraces), QStringLiteral("Nạp thẻ"), 500000);
        // The order exists but belongs to m_store, so the row's own store has to count in the
        // match and not the id alone.
        const QString foreign = income(m_otherStore, m_order, QStringLiteral("Đơn quán khác"), 1000);
        const QString manual = income(m_store, QVariant(), QStringLiteral("Thu khác"), 2000, false);
        QCOMPARE(checkoutRefOf(sale), QJsonValue(m_order));
        QCOMPARE(checkoutRefOf(table), QJsonValue(m_settlement));
        QCOMPARE(checkoutRefOf(topUp), QJsonValue());
        QCOMPARE(checkoutRefOf(foreign), QJsonValue());
        QCOMPARE(checkoutRefOf(manual), QJsonValue());
        // A writer cannot point the column at a sale the reference does not name.
        QVERIFY(m_shop.db->exec(QStringLiteral("UPDATE finance_records SET checkout_reference_id = $1 WHERE id = $2"), {m_order, topUp}).ok);
        // The update above reports success, so the foreign value is dropped silently and the
        // statement is not refused.
        QCOMPARE(checkoutRefOf(topUp), QJsonValue());
    }

    void periodListedThroughTheGateway() {
        // Needs the five rows written by the step before it; without them the period would hold no
        // bills.
        STEP_AFTER(m_steps, incomeRowNamesItsSale);
        auto device = signedIn();
        QVERIFY(device);
        const BillHistoryRepository repo(device->services());
        E2E_AWAIT(listed, repo.listBills(m_from, m_to));
        const QList<BillHistoryEntry> bills = *listed->value;
        QCOMPARE(bills.size(), 2);  // the top-up, the other store's and the manual rows are not bills
        // Compared as a set because the rows were written moments apart. The next check accepts
        // equal times for the same reason.
        QSet<QString> refs{bills[0].checkoutRef, bills[1].checkoutRef};
        QCOMPARE(refs, (QSet<QString>{m_order, m_settlement}));
        QVERIFY(bills[0].recordedTime >= bills[1].recordedTime);
        // The row was stored as "Thanh toán bàn bàn 7"; the list is expected to show the doubled
        // word once.
        for (const BillHistoryEntry &b : bills)
            if (b.checkoutRef == m_settlement) QCOMPARE(b.description, QStringLiteral("Thanh toán bàn 7"));
        // This period starts where the first one ends, an hour ahead of the seeded rows. It must
        // give an empty list and not an error.
        E2E_AWAIT(empty, repo.listBills(m_to, m_to + 3600000));
        QVERIFY(empty->value->isEmpty());
    }

    void tableBillRebuiltFromItsSession() {
        auto device = signedIn();
        QVERIFY(device);
        const BillHistoryRepository repo(device->services());
        // Takes the id of the sale, here the settlement, and not the id of the cash-book row.
        E2E_AWAIT(loaded, repo.loadSource(m_settlement));
        const ReprintSource s = *loaded->value;
        QCOMPARE(s.orderNumber, QStringLiteral("MV-20260305-52 + MV-20260305-50"));  // newest first
        QCOMPARE(s.tableLabel, std::optional<QString>("Bàn 7"));
        // The lines run the other way from the numbers: the dish of the older order 50 comes
        // first, then the beer of order 52. The 0.4 is parsed from text so that the fraction is
        // compared exactly.
        QCOMPARE(s.lines, (QList<ReprintLine>{{QStringLiteral("Lẩu thái"), 1, 250000},
                                              {QStringLiteral("Bia"), *Decimal::parse(u"0.4"), 20000}}));  // as sold
        QCOMPARE(s.surcharge, dong(25000));
        QCOMPARE(s.total, dong(265000));
        // The repository is passed as a parameter and not captured: a coroutine copies its
        // parameters into its frame, while captures die with the temporary lambda. If nothing is
        // thrown the result is an empty string, which fails the comparison below.
        E2E_AWAIT(missing, [](const BillHistoryRepository *r) -> QCoro::Task<QString> {
            try {
                co_await r->loadSource(QUuid::createUuid().toString(QUuid::WithoutBraces));
            } catch (const BillNotFound &e) {
                co_return e.message();
            }
            co_return QString();
        }(&repo));
        QCOMPARE(*missing->value, QStringLiteral("Không tìm thấy bill này"));
    }

    void reprintReachesTheReceiptPrinter() {
        auto device = signedIn();
        QVERIFY(device);
        ProviderContainer &c = device->container();
        auto printers = std::make_shared<FakeSystemPrinters>();
        // No system printer is listed, yet the job is still expected under the configured name.
        printers->printers = QList<SystemPrinterInfo>{};
        c.set(systemPrintersProvider, std::shared_ptr<SystemPrinters>(printers));
        // The settings fill in while the event loop runs, so the step waits for the device id
        // before it saves a printer.
        QTRY_VERIFY_WITH_TIMEOUT(!c.read(printerSettingsProvider).currentDeviceId.isEmpty(), kTaskTimeoutMs);
        PrinterConfig counter;
        counter.name = QStringLiteral("Quầy thu ngân");
        counter.enabled = true;
        E2E_AWAIT(saved, c.notifier(printerSettingsProvider).saveConfig(QStringLiteral("cashier"), counter));
        QVERIFY(m_shop.db->exec(QStringLiteral("INSERT INTO app_settings (store_id, key, value) VALUES ($1, 'shop_name', 'Quán Lan')"), {m_store}).ok);

        // Only the id and the sale are set. The order number and the dish found on the paper must
        // therefore have been loaded through checkoutRef.
        BillHistoryEntry entry;
        entry.id = QStringLiteral("f-1");
        entry.checkoutRef = m_order;
        // The same service object makes both reprints, so the second one has to notice the changed
        // settings by itself.
        const std::shared_ptr<BillReprintService> service = c.read(billReprintServiceProvider);
        E2E_AWAIT(printed, service->reprint(entry));
        QCOMPARE(*printed->value, ReprintOutcome::printed);
        const auto jobs = printers->jobsOf(FakeSystemPrinters::Job::Kind::Pdf);
        QCOMPARE(jobs.size(), 1);
        QCOMPARE(jobs.first().printer, QStringLiteral("Quầy thu ngân"));
        QVERIFY(printers->jobsOf(FakeSystemPrinters::Job::Kind::DrawerKick).isEmpty());  // nothing is paid at a reprint
        const RenderedPdf pdf(jobs.first().bytes);
        QVERIFY(pdf.ok());
        const QString text = pdf.text();
        QVERIFY2(text.contains(QStringLiteral("BẢN IN LẠI")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("MV-20260305-41")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("Quán Lan")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("Cà phê sữa đá")), qPrintable(text));
        QVERIFY(m_shop.logger->everything().contains(QStringLiteral("reprint_bill")));

        // Without a receipt printer the bill is not printed and the outcome says why.
        counter.enabled = false;
        E2E_AWAIT(off, c.notifier(printerSettingsProvider).saveConfig(QStringLiteral("cashier"), counter));
        // The store's copy follows, and so does every later live delivery of it.
        const auto storeCashierOn = [this] {
            const QString text = m_shop.db->exec(QStringLiteral("SELECT value FROM app_settings WHERE store_id = $1 AND key = "
                                                           "'mv_printer_profile_v2'"), {m_store}).scalar().toString();
            // A missing row, unreadable JSON or an absent field all fall back to true, so the wait
            // below ends only when the store holds an explicit false.
            return QJsonDocument::fromJson(text.toUtf8()).object().value(QStringLiteral("cashier")).toObject()
                .value(QStringLiteral("enabled")).toBool(true);
        };
        QTRY_VERIFY_WITH_TIMEOUT(!storeCashierOn(), kTaskTimeoutMs);
        // Checked after the store's copy, because a delivery of the earlier profile could still
        // switch the printer back on here.
        QTRY_VERIFY_WITH_TIMEOUT(!c.read(printerSettingsProvider).cashier.enabled, kTaskTimeoutMs);
        E2E_AWAIT(none, service->reprint(entry));
        QCOMPARE(*none->value, ReprintOutcome::notConfigured);
        // The fake keeps the jobs of the whole step, so a count of 1 is the first reprint and
        // nothing new.
        QCOMPARE(printers->jobsOf(FakeSystemPrinters::Job::Kind::Pdf).size(), 1);
    }
private:
    StepChain m_steps{this};
};

QTEST_MAIN(TestE2eBillHistory)
#include "test_e2e_bill_history.moc"
