// The receipt template between two installations of one store on the local back end: the owner
// saves, a cashier's device loads and prints it, and the cashier's own save stays on its device.

#include <QtTest>

#include "core/storage/in_memory_credential_store.h"
#include "core/storage/in_memory_preferences.h"
#include "modules/bill_printer/bill_pdf_generator.h"
#include "core/services/vietqr_service.h"
#include "tests/e2e/e2e_support.h"
#include "tests/e2e/e2e_token_clients.h"
#include "tests/modules/bill_printer/rendered_pdf.h"
#include "tests/support/pg/pg_session.h"

using namespace e2e;

namespace {

// Each installation keeps its own preferences and credentials, so whatever one device learns from
// the other must have passed through the back end.
struct Installation {
    std::shared_ptr<TokenClient> backend;
    InMemoryPreferences prefs;
    InMemoryCredentialStore credentials;
    // Dereferences backend, so it may be called only once initTestCase has signed the device in.
    PrintServices services() { return PrintServices{backend->get(), prefs, credentials}; }
};

}  // namespace

// Follows one receipt template from the owner's save to the cashier's printed page, then checks
// what a save by the cashier leaves behind. Both installations are signed in to the same store
// with separate tokens, and storedRow reads the shared row straight from the database. The second
// test runs on the state the first one leaves: the owner's row in the store and its copy on the
// cashier's device.
class TestE2eBillTemplate : public QObject {
    Q_OBJECT

    std::unique_ptr<BackendFixture> m_backend;
    std::unique_ptr<ScopedLogger> m_logger;
    std::unique_ptr<PgSession> m_db;
    std::unique_ptr<PgFixture> m_fx;
    PgFixture::Store m_store;
    Installation m_owner;
    Installation m_cashier;

    // The "cashier" in the key is not the signed-in person: the owner's save lands in this row
    // too.
    QString storedRow() const {
        return m_db->exec("SELECT value FROM app_settings WHERE store_id = $1 AND key = 'mv_bill_template_cashier'",
                          {m_store.id})
            .scalar()
            .toString();
    }

private slots:
    void initTestCase() {
        m_backend = std::make_unique<BackendFixture>();
        // A skip here skips every test of the class, so a machine without the back end reports no
        // failure.
        if (!m_backend->isReady()) QSKIP(qPrintable(m_backend->error()));
        m_logger = std::make_unique<ScopedLogger>();
        m_db = std::make_unique<PgSession>(m_backend->conninfo());
        m_fx = std::make_unique<PgFixture>(*m_db);
        const PgFixture::Account owner = m_fx->account(QStringLiteral("Chủ Lan"));
        const PgFixture::Account cashier = m_fx->account(QStringLiteral("Mai"));
        m_store = m_fx->store(owner, QStringLiteral("Quán Lan"));
        QVERIFY(m_store.ok());
        QVERIFY(m_fx->addMember(m_store, cashier, QStringLiteral("Thu ngân")));
        E2E_AWAIT(ownerClient, signInElsewhere(m_backend.get(), owner, m_store.id));
        E2E_AWAIT(cashierClient, signInElsewhere(m_backend.get(), cashier, m_store.id));
        m_owner.backend = *ownerClient->value;
        m_cashier.backend = *cashierClient->value;
        // Both devices name the same store. The credential key and the "store" mark in the local
        // copy are checked against this id below.
        for (Installation *device : {&m_owner, &m_cashier}) device->prefs.setString(u"auth_store_id"_qs, m_store.id);
    }

    // Clients go before the back end they talk to, and the fixture before the session it was built
    // on. After a skip most of these are still null, and resetting them does nothing.
    void cleanupTestCase() {
        m_owner.backend.reset();
        m_cashier.backend.reset();
        m_fx.reset();
        m_db.reset();
        m_logger.reset();
        m_backend.reset();
    }

    void theOwnersSaveReachesTheCashierWithoutItsKey() {
        QList<BillBlock> blocks = BillBlockTemplate::defaultTemplate().blocks();
        JsonObject qr = defaultConfig(BillBlockType::qrCode);
        qr.insert(u"accountNo"_qs, u"0123456789"_qs);
        qr.insert(u"accountName"_qs, u"TRAN THI LAN"_qs);
        qr.insert(u"sepayApiKey"_qs, u"sk_live_quanlan"_qs);
        // The added block makes the count of 16 expected on the cashier's device. Position 13 must
        // exist in the default list, as QList::insert does not accept an index past the end.
        blocks.insert(13, BillBlock::create(BillBlockType::qrCode).copyWith(qr));
        // The default template is saved as 80mm, so finding 58mm on the other device proves that
        // the owner's template arrived.
        const BillBlockTemplate tpl(blocks, u"58mm"_qs);

        E2E_AWAIT(saved, tpl.save(m_owner.services()));
        QVERIFY2(saved->value->storeWideSaved, qPrintable(saved->value->storeWideError.value_or(QString())));
        const QString row = storedRow();
        QVERIFY(row.contains(u"\"accountNo\":\"0123456789\""_qs));
        // The field stays in the shared row but is blank; the key itself may exist only in the
        // owner's credential store, read below.
        QVERIFY(row.contains(u"\"sepayApiKey\":\"\""_qs));
        QVERIFY(!row.contains(u"sk_live_quanlan"_qs));
        QVERIFY(!row.contains(u"\"store\""_qs));
        E2E_AWAIT(key, m_owner.credentials.read(BillBlockTemplate::sepayKeyCredentialKey(m_store.id)));
        QCOMPARE(*key->value, std::optional<QString>(u"sk_live_quanlan"_qs));

        E2E_AWAIT(loaded, BillBlockTemplate::load(m_cashier.services()));
        QCOMPARE(loaded->value->paperSize(), u"58mm"_qs);
        QCOMPARE(loaded->value->blocks().size(), 16);
        // Loading also leaves a copy on the device, marked with its store, a mark the shared row
        // must not carry.
        QVERIFY(m_cashier.prefs.getString(u"bill_blocks_v2_cashier"_qs)->contains(u"\"store\":\""_qs + m_store.id));

        BillData bill;
        bill.shopName = u"Quán Lan"_qs;
        bill.orderNumber = u"HD-7"_qs;
        bill.createdAt = QDateTime(QDate(2026, 3, 5), QTime(12, 30), Qt::LocalTime);
        bill.items = {BillItem{u"Cơm tấm"_qs, 1, 45000, std::nullopt, u"nong"_qs}};
        bill.subtotal = 45000;
        bill.total = 45000;
        E2E_AWAIT(pdf, BillPdfGenerator::generateReceipt(m_cashier.services(), bill));
        const RenderedPdf page(*pdf->value);
        // A 58mm roll gives a page 48 mm wide: 48 × 72 / 25.4 = 136.06 points. Both sides are
        // rounded to hundredths, 13606, so floating-point noise does not matter.
        QCOMPARE(qRound(page.pageSize().width() * 100), qRound(48 * 72 / 25.4 * 100));
        // Exactly one code may be on the page. The account comes from the loaded template, the
        // order number and amount from the bill.
        QCOMPARE(page.qrCodes(), QStringList{VietQrService::generateUrl(u"TRAN THI LAN"_qs, u"0123456789"_qs, u"HD-7"_qs,
                                                                        45000, u"970422"_qs)});
        page.save(u"receipt_e2e_cashier"_qs);
    }

    void aCashiersSaveIsReportedAndStaysOnItsDevice() {
        const QString before = storedRow();
        const BillBlockTemplate mine = BillBlockTemplate::defaultTemplate();
        E2E_AWAIT(saved, mine.save(m_cashier.services()));
        // The refused store-wide write does not fail the task; it is reported in the result, with
        // a reason.
        QVERIFY(!saved->value->storeWideSaved);
        QVERIFY(saved->value->storeWideError.has_value());
        QCOMPARE(storedRow(), before);
        // The local copy was 58mm after the first test and is now the cashier's own 80mm, although
        // the store's row has not changed.
        QVERIFY(m_cashier.prefs.getString(u"bill_blocks_v2_cashier"_qs)->startsWith(u"{\"paper\":\"80mm\""_qs));
    }
};

QTEST_MAIN(TestE2eBillTemplate)
#include "test_e2e_bill_template.moc"
