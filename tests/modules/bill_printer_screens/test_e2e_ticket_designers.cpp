// The kitchen-ticket designer of several complete sessions of one store against the local back
// end: the bar header the owner saves on one device is on another device's bar ticket, a
// manager's save is refused and shown red, and an owner whose gateway is down saves again after
// its restart.
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "core/utils/canonical_json.h"
#include "modules/bill_printer/bill_pdf_generator.h"
#include "modules/bill_printer/print_outputs.h"
#include "modules/bill_printer/providers/kitchen_ticket_template_provider.h"
#include "modules/bill_printer/screens/kitchen_ticket_designer.h"
#include "shared/widgets/snack_bar.h"
#include "tests/e2e/e2e_shop.h"
#include "tests/e2e/e2e_support.h"
#include "tests/modules/bill_printer/rendered_pdf.h"
#include "tests/support/pg/pg_fixture.h"
#include "tests/support/pg/pg_session.h"
#include "tests/support/printer/fake_system_printers.h"
#include "tests/support/proxy/reply_dropping_proxy.h"
#include "tests/support/widgets/press.h"
#include "tests/support/widgets/save_screen.h"

using namespace e2e;

namespace {

// The app_settings key that holds the bar's design. The tests read the value under it straight
// from the database, so what the screen says is checked against what was stored.
const QString kBarKey = QStringLiteral("mv_kitchen_ticket_template_bepBar");

// Empty while no snack bar is up, so the QTRY macros can poll it from before the message appears.
QString snackText(QWidget *w) {
    SnackBar *bar = SnackBar::current(w);
    return bar ? bar->text() : QString();
}

// Nothing in this order contains the saved header text, so a ticket that shows the header must
// have taken it from the store's design. The item's name is looked for as well, to show that the
// order itself was laid out.
BillData barTicket() {
    BillData bill;
    bill.shopName = QStringLiteral("Quán Hà");
    bill.orderNumber = QStringLiteral("BAR00042");
    bill.createdAt = QDateTime(QDate(2026, 3, 5), QTime(8, 7), Qt::LocalTime);
    bill.tableLabel = QStringLiteral("Bàn 3");
    bill.billType = BillType::kitchen;
    bill.items = {BillItem{QStringLiteral("Trà đào cam sả"), 2, 30000, std::nullopt, QStringLiteral("bar")}};
    return bill;
}

}  // namespace

// The tests share one shop and the one row under kBarKey, and Qt Test runs them in the order they
// are declared, so a later test finds what an earlier one saved.
class TestE2eTicketDesigners : public QObject {
    Q_OBJECT

    Shop m_shop;
    // Filled through the pointers handed to m_shop.start(), so device() can sign these accounts in
    // only after initTestCase.
    PgFixture::Account m_owner, m_manager;
    QString m_store;

    // No row gives nullopt, which differs from a row with empty text. Callers that use -> on the
    // result need the row to exist already.
    std::optional<QString> row(const QString &key) {
        const auto result = m_shop.db->exec(QStringLiteral("SELECT value FROM app_settings WHERE store_id = $1 AND key = $2"), {m_store, key});
        if (result.rows.isEmpty()) return std::nullopt;
        return result.scalar().toString();
    }

    // Builds one separate signed-in session. An empty baseUrl goes straight to the shop's backend;
    // any other address, such as the proxy's, is used with the same anon key. The result is null
    // when the sign-in does not succeed, so callers check it before use.
    std::unique_ptr<AppDevice> device(const PgFixture::Account &who, QString baseUrl = {}) {
        auto d = baseUrl.isEmpty() ? std::make_unique<AppDevice>(*m_shop.backend) : std::make_unique<AppDevice>(baseUrl, m_shop.backend->anonKey());
        d->start();
        // The fake printers go in before the sign-in, so that whatever the session reads from then
        // on finds them and not the machine's own.
        d->container().set(systemPrintersProvider, std::shared_ptr<SystemPrinters>(std::make_shared<FakeSystemPrinters>()));
        auto in = startTask(d->signIn(who.phone, who.password));
        // The task has to finish in time and hold a value, and that value must itself test false:
        // something inside it counts as a failed sign-in.
        if (!waitDone(in, kTaskTimeoutMs) || !in->value || *in->value) return nullptr;
        return d;
    }

    // The designer of the bar once the store's design has arrived.
    std::unique_ptr<KitchenTicketDesigner> barDesigner(AppDevice &d) {
        auto designer = std::make_unique<KitchenTicketDesigner>(d.container(), QStringLiteral("bepBar"));
        designer->resize(1000, 900);
        designer->show();
        auto &notifier = d.container().notifier(kitchenTicketTemplateBepBarProvider);
        // A timeout gives null, which each caller checks before typing.
        if (!QTest::qWaitFor([&] { return !notifier.isLoading(); }, kTaskTimeoutMs)) return nullptr;
        return designer;
    }

    // Selecting the old text first makes the typed text replace it. The tests look for the exact
    // header value in the stored JSON, so leftover letters would fail them.
    static void typeHeader(KitchenTicketDesigner &designer, const QString &text) {
        QLineEdit *field = designer.configPanel()->headerField();
        field->setFocus();
        field->selectAll();
        typeWithInputMethod(field, text);
    }

private Q_SLOTS:
    void initTestCase() {
        installTheme();
        installPrinterSessionHooks();
        // start() returns an empty string on success and otherwise the text to show. No device is
        // asked for here, because each test makes its own with device().
        const QString failed =
            m_shop.start({.people = {{QStringLiteral("Chủ Hà"), &m_owner}, {QStringLiteral("Quản lý Minh"), &m_manager}},
                          .stores = {{QStringLiteral("Chủ Hà"), QStringLiteral("Quán Hà")}},
                          .members = {{QStringLiteral("Quán Hà"), QStringLiteral("Quản lý Minh"), QStringLiteral("Quản lý")}},
                          .logger = false,
                          .device = false});
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        m_store = m_shop.store(QStringLiteral("Quán Hà")).id;
    }
    void cleanupTestCase() {
        m_shop.stop();
    }

    // A saves "Bếp Bar"'s header; B's bar ticket, laid out from the store's design, carries it.
    void aBarHeaderSavedOnOneDeviceIsOnTheOthersTicket() {
        auto a = device(m_owner);
        // B signs in before A saves, so the new header cannot have been there already when B's
        // session began.
        auto b = device(m_owner);
        QVERIFY(a && b);
        auto designer = barDesigner(*a);
        QVERIFY(designer);
        typeHeader(*designer, QStringLiteral("QUẦY BAR TẦNG 2"));
        PRESS(designer->saveButton());
        QTRY_COMPARE_WITH_TIMEOUT(snackText(designer.get()), QStringLiteral("✅ Đã lưu thiết kế phiếu bếp"), kTaskTimeoutMs);
        // Matched as raw text: there is no space after the colon and the Vietnamese letters stand
        // unescaped, so a change in how the JSON is written fails here even if its meaning stays
        // the same.
        QVERIFY(row(kBarKey)->contains(QStringLiteral("\"header\":\"QUẦY BAR TẦNG 2\"")));
        QVERIFY(!saveScreen(designer.get(), QStringLiteral("e2e_kitchen_designer_bar_saved")).isEmpty());

        const std::shared_ptr<const PrintServices> services = b->container().read(printServicesProvider);
        QVERIFY(services);
        auto made = startTask(BillPdfGenerator::generateKitchenTicket(*services, barTicket(), QStringLiteral("bepBar")));
        QVERIFY(waitDone(made, kTaskTimeoutMs));
        // The value is dereferenced just below, so the error is ruled out first.
        QVERIFY(!made->error);
        const RenderedPdf pdf(*made->value);
        QVERIFY(pdf.ok());
        QVERIFY2(pdf.text().contains(QStringLiteral("QUẦY BAR TẦNG 2")), qPrintable(pdf.text()));
        QVERIFY(pdf.text().contains(QStringLiteral("Trà đào cam sả")));
        QVERIFY(!pdf.save(QStringLiteral("e2e_bar_ticket_other_device")).isEmpty());
    }

    // The store's templates are the owner's: a manager's "Lưu" is red, the row unchanged.
    void aManagersSaveIsRefusedInRed() {
        auto m = device(m_manager);
        QVERIFY(m);
        // May be nullopt if no design was saved yet. The comparison at the end still holds then,
        // since two empty optionals are equal.
        const std::optional<QString> before = row(kBarKey);
        auto designer = barDesigner(*m);
        QVERIFY(designer);
        typeHeader(*designer, QStringLiteral("QUẢN LÝ SỬA"));
        PRESS(designer->saveButton());
        QTRY_VERIFY_WITH_TIMEOUT(snackText(designer.get()).startsWith(QStringLiteral("Chưa lưu được mẫu lên máy chủ: ")), kTaskTimeoutMs);
        // The wait above needs only the prefix, so a wrong reason shows up here as a text
        // difference and not as a timeout.
        QCOMPARE(snackText(designer.get()), QStringLiteral("Chưa lưu được mẫu lên máy chủ: chỉ chủ quán lưu được mẫu in."));
        QCOMPARE(SnackBar::current(designer.get())->kind(), SnackBar::Kind::Error);
        // A refused save must also clear the saving state, or the designer would stay busy after
        // the error.
        QVERIFY(!designer->isSaving());
        QCOMPARE(row(kBarKey), before);
        QVERIFY(!saveScreen(designer.get(), QStringLiteral("e2e_kitchen_designer_manager_refused")).isEmpty());
    }

    // With the gateway stopped the save is red and the device keeps it; "Lưu" after the restart
    // stores it.
    void theGatewayStoppedThenSaveAgain() {
        // The device keeps the proxy's address for the whole test, while the backend behind it
        // stops and comes back.
        ReplyDroppingProxy proxy(m_shop.backend->port());
        QVERIFY(proxy.start());
        auto owner = device(m_owner, proxy.baseUrl());
        QVERIFY(owner);
        auto designer = barDesigner(*owner);
        QVERIFY(designer);
        typeHeader(*designer, QStringLiteral("BAR MẤT MẠNG"));
        // Stopped only now, because signing in and loading the design both need the gateway.
        m_shop.backend->stop();
        PRESS(designer->saveButton());
        QTRY_VERIFY_WITH_TIMEOUT(snackText(designer.get()).startsWith(QStringLiteral("Chưa lưu được mẫu lên máy chủ: ")), kTaskTimeoutMs);
        QVERIFY(!designer->isSaving());
        QVERIFY(m_shop.backend->restart());
        // The port is read again after the restart, so the proxy follows the backend even if it
        // now listens elsewhere.
        proxy.setUpstreamPort(m_shop.backend->port());
        // Must come before the second press: it shows that the failed save left nothing in the
        // store. Using -> counts on a stored row, which the bar header test leaves when it has run
        // first.
        QVERIFY(!row(kBarKey)->contains(QStringLiteral("BAR MẤT MẠNG")));
        // Nothing is typed again, so the header stored now is the one the designer kept through
        // the failure.
        PRESS(designer->saveButton());
        QTRY_COMPARE_WITH_TIMEOUT(snackText(designer.get()), QStringLiteral("✅ Đã lưu thiết kế phiếu bếp"), kTaskTimeoutMs);
        QVERIFY(row(kBarKey)->contains(QStringLiteral("\"header\":\"BAR MẤT MẠNG\"")));
    }
};

MELVORA_BACKEND_WIDGET_TEST_MAIN(TestE2eTicketDesigners)
#include "test_e2e_ticket_designers.moc"
