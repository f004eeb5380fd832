// The counter checkout through the real client against the local back end: the sheet as a
// cashier presses it, a sale booked exactly once whatever the network, a double tap or a
// restart does, the recovery of an unconfirmed sale and the release of a damaged record.
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QtTest>

#include "core/providers/app_providers.h"
#include "modules/pos/repository/pos_repository.h"
#include "modules/pos/services/pos_sale_operation_manager.h"
#include "modules/pos/providers/pos_providers.h"
#include "modules/bill_printer/print_outputs.h"
#include "modules/pos/screens/checkout_sheet.h"
#include "shared/widgets/manager_pin_input_dialog.h"
#include "shared/widgets/primary_button.h"
#include "shared/widgets/snack_bar.h"
#include "tests/modules/catalog_test_support.h"
#include "tests/modules/pos/checkout_test_support.h"
#include "tests/support/clock/shifted_clock.h"
#include "tests/support/pg/pg_claims.h"
#include "tests/support/printer/fake_system_printers.h"
#include "tests/support/proxy/reply_dropping_proxy.h"
#include "tests/support/decimal_text.h"

using namespace catalogtest;
using namespace checkouttest;

namespace {

// Compared with the whole path of a request, including the gateway prefix. It serves both the call
// counter and the proxy's reply dropping, so a wrong path would make the counts stay at zero and
// the drops miss.
const QString kSalePath = QStringLiteral("/supabase/rest/v1/rpc/complete_pos_sale_v1");

// The device's transport: every request through the proxy, the sale calls counted.
class CountingViaProxy : public HttpClient {
public:
    explicit CountingViaProxy(quint16 port) : m_port(port), m_inner(std::make_shared<QtHttpClient>()) {}
    // Replaces the port alone, leaving host, path and body as the client built them. A sale is
    // counted before it is sent, so a call whose answer is lost counts as well.
    QCoro::Task<HttpResponse> send(HttpRequest request) override {
        if (request.url.path() == kSalePath) ++saleCalls;
        request.url.setPort(m_port);
        return m_inner->send(std::move(request));
    }
    // Grows over the tests and starts at zero again with a new transport, so tests compare it with
    // a value read beforehand.
    int saleCalls = 0;

private:
    quint16 m_port;
    HttpClientPtr m_inner;
};

// The system's printers: every job kept and answered ok; while `hold` is set a job waits
// until release().
class HeldPrinters : public FakeSystemPrinters {
public:
    bool hold = false;
    // `hold` is looked at once, when the job arrives. A held job has not reached the base class
    // yet, so it shows up in waitingFor() but not in printedOn() until its gate is fired. The
    // parameters are taken by value because the coroutine goes on after its caller's arguments may
    // be gone.
    QCoro::Task<SystemPrintAnswer> printPdf(QString printer, QByteArray pdf, QString jobName) override {
        if (hold) {
            auto gate = std::make_shared<OneShotEvent>();
            // The gate is shared between this list and the waiting coroutine, so it outlives the
            // list being emptied in release().
            m_gates.append({jobName, gate});
            auto awaiter = gate->wait();
            co_await awaiter;
        }
        co_return co_await FakeSystemPrinters::printPdf(printer, pdf, jobName);
    }
    void release() {
        // Cleared first, so that a job arriving while the gates are fired goes straight through.
        hold = false;
        // The list is swapped for an empty one before the loop. A resumed job may bring on further
        // jobs, and these must not change the list being walked.
        for (const auto &[name, gate] : std::exchange(m_gates, {})) gate->fire();
    }
    // Jobs of the order held at the printer.
    int waitingFor(const QString &orderNumber) const {
        int n = 0;
        for (const auto &[name, gate] : m_gates)
            if (name.contains(orderNumber)) ++n;
        return n;
    }
    // Documents printed on `printer`; with `orderNumber`, only those of that order.
    int printedOn(const QString &printer, const QString &orderNumber = {}) const {
        // With the default empty `orderNumber` the name test is true for any job, because every
        // string contains the empty string; all documents of that printer are then counted.
        int n = 0;
        for (const Job &job : jobs)
            if (job.kind == Job::Kind::Pdf && job.printer == printer && job.jobName.contains(orderNumber)) ++n;
        return n;
    }

private:
    QList<std::pair<QString, std::shared_ptr<OneShotEvent>>> m_gates;
};

// startDevice() saves these names as the two stations' printers, and printedOn() compares jobs
// with them. A test that changes a station's printer has to put the name back.
const QString kCashierPrinter = QStringLiteral("Quầy thu ngân");
const QString kKitchenPrinter = QStringLiteral("Bếp nóng");

}  // namespace

// One back end, store, device and window serve all the tests. Orders and printed jobs pile up over
// the run, so tests compare row counts as differences and look for jobs by order number. cleanup()
// resets what would disturb the next test: held jobs, the notice, open sheets, the pending key and
// the cart.
class TestCheckoutSheet : public QObject {
    Q_OBJECT

    std::unique_ptr<BackendFixture> m_backend;
    // Stands between the device and the back end. The device keeps the proxy's port, which lets
    // the back end restart behind it.
    std::unique_ptr<ReplyDroppingProxy> m_proxy;
    std::shared_ptr<CountingViaProxy> m_transport;
    std::unique_ptr<PgSession> m_db;
    std::unique_ptr<PgFixture> m_fx;
    std::unique_ptr<AppDevice> m_device;
    // Replaced by each startDevice(), so the jobs printed before a restart are no longer counted
    // afterwards.
    std::shared_ptr<HeldPrinters> m_printers;
    CounterStore m_shop;
    QWidget m_window;

    // Looked up at each use instead of being kept, because a test stops the device and starts it
    // again.
    ProviderContainer &c() { return m_device->container(); }
    CartNotifier &cart() { return c().notifier(cartProvider); }
    // The table name is joined into the SQL text since it cannot be bound; callers pass literals.
    qint64 rows(const QString &table) const {
        return m_db->exec("SELECT count(*) FROM " + table + " WHERE store_id = $1", {m_shop.store.id}).scalar().toInteger();
    }
    QString pendingKey() const { return PosSaleOperationManager::preferenceKey(m_shop.store.id); }

    // A new process on the same preferences and protected storage, signed in again.
    QString startDevice() {
        // Returns an empty string on success and otherwise the step that went wrong. QVERIFY
        // cannot be used in a function that returns a value, so the callers check the text.
        m_transport = std::make_shared<CountingViaProxy>(m_proxy->port());
        // The device gets two transports, both through the proxy. `m_transport` is the first, so
        // `saleCalls` sees the calls made through that one.
        m_device->start(m_transport, std::make_shared<CountingViaProxy>(m_proxy->port()));
        m_printers = std::make_shared<HeldPrinters>();
        // The fake printers are set before any sale can run, so the jobs end up in the list the
        // tests read and not at a printer of the machine.
        c().set(systemPrintersProvider, std::shared_ptr<SystemPrinters>(m_printers));
        m_device->prefs->setString("auth_store_id", m_shop.store.id);
        auto in = startTask(m_device->signIn(m_shop.cashier.phone, m_shop.cashier.password));
        // Three ways to fail: the time limit, an error, or a finished sign-in that carries a
        // refusal text. An empty optional means that it worked.
        if (!QTest::qWaitFor([&] { return in->done; }, e2e::kTaskTimeoutMs) || in->error || *in->value)
            return "sign-in failed: " + in->errorText() + (in->value && *in->value ? **in->value : QString());
        // The cashier and the hot kitchen on system queues of this machine.
        PrinterSettingsNotifier &printing = c().notifier(printerSettingsProvider);
        // A filled device id is taken as the sign that the print settings have loaded; the station
        // printers are saved after that.
        if (!QTest::qWaitFor([&] { return !c().read(printerSettingsProvider).currentDeviceId.isEmpty(); },
                             e2e::kTaskTimeoutMs))
            return "the print settings did not load";
        PrinterConfig cashier, kitchen;
        cashier.name = kCashierPrinter;
        cashier.enabled = true;
        kitchen.name = kKitchenPrinter;
        kitchen.enabled = true;
        auto saved = startTask(printing.saveConfig("cashier", cashier));
        if (!QTest::qWaitFor([&] { return saved->done; }, e2e::kTaskTimeoutMs)) return "saving the cashier printer hung";
        // Saved after the cashier's configuration is done, so the two saves do not overlap. The
        // outcome variable is reused for the second task.
        saved = startTask(printing.saveConfig("bepNong", kitchen));
        if (!QTest::qWaitFor([&] { return saved->done; }, e2e::kTaskTimeoutMs)) return "saving the kitchen printer hung";
        return {};
    }

    std::shared_ptr<TaskOutcome<std::monostate>> open() {
        // Returns while the checkout is still open. The task is done when the sheet or the
        // recovery closes, and tests wait for that through the returned outcome. settle() gives
        // the first panel time to appear.
        auto opened = startTask(openPosCheckout(&m_window, c()));
        settle();
        return opened;
    }

    // Two lines, 35000 + 2 × 10000 = 55000. Many checks rest on this total and on the two units of
    // water.
    void fillCart() {
        cart().clearCart();
        cart().addProduct(productOf(m_shop.coffee, "Cà phê sữa đá", 35000), Decimal(1));
        cart().addProduct(productOf(m_shop.water, "Nước suối", 10000), Decimal(2));
    }

    bool waitSuccess(CheckoutSheet *sheet) {
        return QTest::qWaitFor([&] { return sheet && sheet->isSuccess(); }, e2e::kTaskTimeoutMs);
    }

    // A sale on the success view with the bill-printer module on, its automatic receipt printed.
    CheckoutSheet *soldWithReceipt() {
        // Writes the module list straight into the database and does not put it back, so the
        // bill-printer module stays on for the tests that run later.
        m_db->exec("UPDATE app_settings SET value = '[\"pos\",\"report\",\"finance\",\"kho\",\"bill_printer\"]' "
                   "WHERE store_id = $1 AND key = 'module_config_v2'", {m_shop.store.id});
        // The app did not make this change itself, so the cached module list has to be thrown away
        // for it to be read again.
        c().invalidate(allModulesProvider);
        fillCart();
        m_opened = open();
        CheckoutSheet *sheet = shown<CheckoutSheet>(&m_window, "CheckoutSheet");
        // The comma expression logs the reason and returns null, as QVERIFY cannot be used here.
        // The caller's QVERIFY(sheet) then fails with the reason above it in the log.
        if (!sheet) return qWarning("no checkout sheet"), nullptr;
        // The sale must not start before the module is seen as active, since the automatic receipt
        // and the reprint button are tested with it on.
        if (!QTest::qWaitFor([&] { return c().read(billPrinterModuleActiveProvider); }, e2e::kTaskTimeoutMs))
            return qWarning("the bill-printer module stays off"), nullptr;
        tap(sheet->confirmButton());
        if (!waitSuccess(sheet)) return qWarning("no success view"), nullptr;
        // The kitchen copy comes after the receipt: both done, nothing of the sale is left printing.
        const QString number = sheet->saleResult()->orderNumber;
        if (!QTest::qWaitFor([&] { return m_printers->printedOn(kKitchenPrinter, number) == 1; }, e2e::kTaskTimeoutMs))
            return qWarning("no kitchen copy"), nullptr;
        // Checked without waiting because the receipt comes before the kitchen copy awaited above.
        // Exactly one is expected, so a duplicate fails as well as a missing one.
        if (m_printers->printedOn(kCashierPrinter, number) != 1)
            return qWarning("receipts: %d", m_printers->printedOn(kCashierPrinter, number)), nullptr;
        return sheet;
    }
    // Keeps the outcome of the running checkout after the helper has returned, so that a test can
    // wait for the sheet to close.
    std::shared_ptr<TaskOutcome<std::monostate>> m_opened;

private slots:
    void initTestCase() {
        installTheme();
        m_backend = std::make_unique<BackendFixture>();
        QVERIFY2(m_backend->isReady(), qPrintable(m_backend->error()));
        // Needs the back end's port, and the device in turn needs the proxy's port and the store.
        // This sets the order of the steps.
        m_proxy = std::make_unique<ReplyDroppingProxy>(m_backend->port());
        QVERIFY(m_proxy->start());
        m_db = std::make_unique<PgSession>(m_backend->conninfo());
        m_fx = std::make_unique<PgFixture>(*m_db);
        m_shop = openCounterStore(*m_fx, *m_db);
        QVERIFY2(m_shop.error.isEmpty(), qPrintable(m_shop.error));
        m_device = std::make_unique<AppDevice>(*m_backend);
        const QString error = startDevice();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        m_window.resize(480, 960);
        m_window.show();
    }
    void cleanupTestCase() {
        // The sheets work on the device's container, so they are closed before the device is
        // destroyed.
        for (BottomSheetHost *h : BottomSheetHost::openHosts(&m_window)) h->dismiss();
        settle();
        m_device.reset();
    }
    void cleanup() {
        // Runs after every test, also after a failed one: jobs still held at the printer are let
        // go before the sheets that may be waiting for them are closed.
        m_printers->release();
        if (SnackBar *bar = SnackBar::current(&m_window)) delete bar;  // the next picture starts clean
        for (BottomSheetHost *h : BottomSheetHost::openHosts(&m_window)) h->dismiss();
        settle();
        // A pending sale left by one test would make the next checkout open with the recovery
        // question instead of the sheet.
        m_device->prefs->remove(pendingKey());
        cart().clearCart();
    }

    void aSaleThroughTheSheetIsBookedOnce() {
        fillCart();
        const qint64 orders = rows("orders"), income = rows("finance_records"), movements = rows("stock_movements");
        auto opened = open();
        CheckoutSheet *sheet = shown<CheckoutSheet>(&m_window, "CheckoutSheet");
        QVERIFY(sheet);
        QVERIFY(!sheet->methodTile("wallet")->isVisible());  // no customer, no wallet
        QVERIFY(!sheet->loyaltySection()->isVisible());
        QCOMPARE(sheet->confirmButton()->text(), QString("Xác nhận • 55.000 đ"));
        tap(sheet->methodTile("transfer"));
        // The tap writes the method into the cart at once, before anything is confirmed.
        QCOMPARE(c().read(cartProvider).paymentMethod, QString("transfer"));
        QVERIFY(!saveScreen(&m_window, "checkout_sheet_form").isEmpty());
        const int calls = m_transport->saleCalls;
        // A double tap: the second press starts nothing.
        QTest::mouseClick(sheet->confirmButton(), Qt::LeftButton);
        QTest::mouseClick(sheet->confirmButton(), Qt::LeftButton);
        QVERIFY(waitSuccess(sheet));
        // One request for two clicks: the guard works before the request, not by the back end
        // sorting out a duplicate.
        QCOMPARE(m_transport->saleCalls, calls + 1);
        QVERIFY(c().read(cartProvider).isEmpty());
        QVERIFY(sheet->successOrderLabel()->text().startsWith("Đơn MV-"));
        // The key is awaited because the acknowledgement that removes it may still be running when
        // the success view appears.
        QVERIFY(QTest::qWaitFor([&] { return !m_device->prefs->containsKey(pendingKey()); }, e2e::kTaskTimeoutMs));
        QCOMPARE(rows("orders"), orders + 1);
        QCOMPARE(rows("finance_records"), income + 1);
        QCOMPARE(rows("stock_movements"), movements + 1);  // the bought water
        const QString number = sheet->saleResult()->orderNumber;
        // Printing goes on after the success view is up, so the job is awaited. The order number
        // keeps receipts of other sales out of the count.
        QVERIFY(QTest::qWaitFor([&] { return m_printers->printedOn(kCashierPrinter, number) == 1; }, e2e::kTaskTimeoutMs));
        QCOMPARE(sheet->lastBill()->total, dong(55000));
        QCOMPARE(sheet->lastBill()->paymentMethod, std::optional<QString>("transfer"));
        // Nothing was sent to the kitchen before: its copy prints here.
        QVERIFY(QTest::qWaitFor([&] { return m_printers->printedOn(kKitchenPrinter, number) == 1; }, e2e::kTaskTimeoutMs));
        settle();
        QVERIFY(!saveScreen(&m_window, "checkout_sheet_success").isEmpty());
        // Closes the sheet, which ends the task that open() started.
        tap(sheet->newOrderButton());
        QVERIFY(QTest::qWaitFor([&] { return opened->done; }, e2e::kTaskTimeoutMs));
    }

    // Paused at the back office while it waits in the cart: the sale is refused with the
    // product's name, books nothing and leaves no key behind, so the corrected cart pays.
    void aProductPausedWhileInTheCartIsRefusedAndTheTillStaysFree() {
        fillCart();
        const qint64 orders = rows("orders");
        // Requires exactly one changed row. With a wrong id the product would stay on sale and the
        // refusal below would never come.
        QVERIFY(m_db->exec("UPDATE products SET is_available = false WHERE id = $1", {m_shop.water}).affected == 1);
        // Puts the product back on sale even when a check fails, because later tests sell the same
        // water.
        const auto available = qScopeGuard([&] {
            m_db->exec("UPDATE products SET is_available = true WHERE id = $1", {m_shop.water});
        });
        auto opened = open();
        CheckoutSheet *sheet = shown<CheckoutSheet>(&m_window, "CheckoutSheet");
        QVERIFY(sheet);
        tap(sheet->confirmButton());
        // Waits for both the notice and the end of the request, since the same sheet is used again
        // below.
        QVERIFY(QTest::qWaitFor([&] { return SnackBar::current(&m_window) && !sheet->isBusy(); }, e2e::kTaskTimeoutMs));
        QVERIFY(!sheet->isSuccess());
        QCOMPARE(SnackBar::current(&m_window)->text(), QString("Lỗi: Exception: Nước suối đang tạm ngưng bán"));
        QVERIFY(!saveScreen(&m_window, "checkout_sheet_paused_product").isEmpty());
        // A refusal is a definite answer: nothing is booked, the cart stays as it was and the key
        // is dropped. A lost answer, by contrast, keeps the key.
        QCOMPARE(rows("orders"), orders);
        QCOMPARE(c().read(cartProvider).lines.size(), 2);
        QVERIFY(!m_device->prefs->containsKey(pendingKey()));
        // Without the paused water the same sheet pays.
        QVERIFY(cart().decreaseQtyByProductId(m_shop.water));
        // The cart holds two units of water. The first decrease leaves one, the second takes the
        // line away, so the coffee alone is sold.
        QVERIFY(cart().decreaseQtyByProductId(m_shop.water));
        QCOMPARE(c().read(cartProvider).lines.size(), 1);
        tap(sheet->confirmButton());
        QVERIFY(waitSuccess(sheet));
        QCOMPARE(rows("orders"), orders + 1);
        tap(sheet->newOrderButton());
        QVERIFY(QTest::qWaitFor([&] { return opened->done; }, e2e::kTaskTimeoutMs));
    }

    void twoCheckoutsAtOnceSendOneRequest() {
        fillCart();
        const int calls = m_transport->saleCalls;
        std::shared_ptr<PosRepository> repository = c().read(posRepositoryProvider);
        // Both tasks start before the event loop runs again, so the second finds the first one
        // still under way.
        auto first = startTask(cart().checkout(repository));
        auto second = startTask(cart().checkout(repository));
        QVERIFY(QTest::qWaitFor([&] { return first->done && second->done; }, e2e::kTaskTimeoutMs));
        QVERIFY2(first->value, qPrintable(first->errorText()));
        // The cart turns the second checkout down with an error; it does not share the first one's
        // result.
        QCOMPARE(second->errorText(), QString("Bad state: Thanh toán đang được xử lý"));
        QCOMPARE(m_transport->saleCalls, calls + 1);
        // Two carts with the same content racing on one key share the request too.
        auto ack = startTask(repository->acknowledgeSale(*first->value));
        // checkout() leaves its key pending. It is acknowledged before the next sale, which has
        // other contents and must not meet the old record.
        QVERIFY(QTest::qWaitFor([&] { return ack->done; }, e2e::kTaskTimeoutMs));
        const QList<CartLine> lines{CartLine{"l1", m_shop.water, "Nước suối", Decimal(1), 10000, 4000, std::nullopt, "nong"}};
        // Goes to the repository directly, past the cart's own guard, so that the sharing of one
        // request is tested in the repository itself.
        auto a = startTask(repository->completeSale(std::nullopt, std::nullopt, {}, lines, std::nullopt, 0, 10000, Decimal(), "cash"));
        auto b = startTask(repository->completeSale(std::nullopt, std::nullopt, {}, lines, std::nullopt, 0, 10000, Decimal(), "cash"));
        QVERIFY(QTest::qWaitFor([&] { return a->done && b->done; }, e2e::kTaskTimeoutMs));
        QVERIFY(a->value && b->value);
        QCOMPARE(a->value->orderId, b->value->orderId);
        // One call for the cart's checkout and one for the two racing sales together, which also
        // returned the same order id.
        QCOMPARE(m_transport->saleCalls, calls + 2);
    }

    void aLostAnswerFailsAndTheRetryReplaysPrintingNothing() {
        fillCart();
        const qint64 orders = rows("orders"), income = rows("finance_records");
        auto opened = open();
        CheckoutSheet *sheet = shown<CheckoutSheet>(&m_window, "CheckoutSheet");
        QVERIFY(sheet);
        // The gateway commits, the answer (and the transport's own resend) never arrives.
        m_proxy->dropNextReply(kSalePath, 2);
        tap(sheet->confirmButton());
        // The tap sets the sheet busy at once, so this wait cannot pass before the attempt has
        // run. It ends when the client gives up on the dropped answers.
        QVERIFY(QTest::qWaitFor([&] { return !sheet->isBusy(); }, e2e::kTaskTimeoutMs));
        QVERIFY(!sheet->isSuccess());
        QVERIFY(SnackBar::current(&m_window));
        QVERIFY(SnackBar::current(&m_window)->text().startsWith("Lỗi: "));
        // The till cannot know whether it was paid, so it keeps both the cart and the key. The
        // retry needs the two: the same contents under the same key lead back to the order already
        // booked.
        QCOMPARE(c().read(cartProvider).lines.size(), 2);
        QVERIFY(m_device->prefs->containsKey(pendingKey()));
        QCOMPARE(rows("orders"), orders + 1);  // booked at the back end all the same
        tap(sheet->confirmButton());
        QVERIFY(waitSuccess(sheet));
        // The result is marked as a replay, which planCheckoutPrint() takes as a reason to print
        // nothing.
        QVERIFY(sheet->saleResult()->isReplay);
        settle();
        // A replay prints nothing: neither the receipt nor the kitchen copies of this order.
        const QString number = sheet->saleResult()->orderNumber;
        // Zero jobs under this number covers both attempts, as the first one never reached the
        // success view. settle() before it gives a wrongly started print time to show up.
        QCOMPARE(m_printers->printedOn(kCashierPrinter, number), 0);
        QCOMPARE(m_printers->printedOn(kKitchenPrinter, number), 0);
        // The same count as after the failed attempt: the retry added no second order, and no
        // second income row either.
        QCOMPARE(rows("orders"), orders + 1);
        QCOMPARE(rows("finance_records"), income + 1);
        tap(sheet->newOrderButton());
        QVERIFY(QTest::qWaitFor([&] { return opened->done; }, e2e::kTaskTimeoutMs));
        // The key kept since the lost answer is gone once the replayed sale has been acknowledged.
        QVERIFY(!m_device->prefs->containsKey(pendingKey()));
    }

    void aRestartBeforeTheAcknowledgementIsSettledByTheRecovery() {
        // The answer arrived but the process ended before the sheet acknowledged it.
        fillCart();
        const qint64 orders = rows("orders");
        std::shared_ptr<PosRepository> repository = c().read(posRepositoryProvider);
        // Called on the cart without a sheet. The sheet is what acknowledges a sale, so the key is
        // still there when the device stops.
        auto sold = startTask(cart().checkout(repository));
        QVERIFY(QTest::qWaitFor([&] { return sold->done; }, e2e::kTaskTimeoutMs));
        QVERIFY2(sold->value, qPrintable(sold->errorText()));
        QVERIFY(m_device->prefs->containsKey(pendingKey()));
        // Ends the running app while the device object keeps its preferences. The second
        // startDevice() finds the pending record in them.
        m_device->stop();
        QVERIFY(startDevice().isEmpty());
        auto pending = startTask(c().read(posRepositoryProvider)->pendingSaleText());
        QVERIFY(QTest::qWaitFor([&] { return pending->done; }, e2e::kTaskTimeoutMs));
        // Two layers: the task must have finished with a value, and that value must hold a text.
        // An empty inner one would mean that no sale is pending.
        QVERIFY(pending->value && pending->value->has_value());
        fillCart();  // the cart on screen after the restart
        auto opened = open();
        DialogPanel *question = shown<DialogPanel>(&m_window, "PosRecoveryQuestion");
        QVERIFY(question);
        // The amount and method come from the stored record, 35000 + 2 × 10000 = 55000, with cash
        // because no other method was chosen.
        QVERIFY(question->findChildren<QLabel *>().last()->text().startsWith("Đơn cũ: 55000.0đ · cash\n"));
        QVERIFY(!saveScreen(&m_window, "checkout_recovery_question").isEmpty());
        tap(buttonNamed(question, "Đối soát / tiếp tục đơn cũ"));
        PosRecoveryDialog *dialog = nullptr;
        // The dialog is shown while the recovery is still asking the back end; the wait lasts
        // until it has its final text.
        QVERIFY(QTest::qWaitFor([&] {
            dialog = shown<PosRecoveryDialog>(&m_window, "PosRecoveryDialog");
            return dialog && !dialog->isRunning();
        }, e2e::kTaskTimeoutMs));
        // Requires the number of the sale made before the restart, so the recovery must have found
        // that order and not booked a new one.
        QVERIFY2(dialog->text()->text().startsWith("Đã thanh toán: " + sold->value->orderNumber + "\n55000.0đ\n"),
                 qPrintable(dialog->text()->text()));
        QVERIFY(!saveScreen(&m_window, "checkout_recovery_dialog").isEmpty());
        tap(dialog->understoodButton());
        QVERIFY(QTest::qWaitFor([&] { return opened->done; }, e2e::kTaskTimeoutMs));
        QVERIFY(!m_device->prefs->containsKey(pendingKey()));
        QVERIFY(c().read(cartProvider).isEmpty());  // the old sale cannot be sold again
        QVERIFY(!shown<CheckoutSheet>(&m_window, "CheckoutSheet"));  // no sheet opens by itself
        QCOMPARE(rows("orders"), orders + 1);
        // The restart brought new fake printers with an empty list, so this counts what the
        // recovery itself printed: no receipt.
        QCOMPARE(m_printers->printedOn(kCashierPrinter, sold->value->orderNumber), 0);
    }

    void aSaleHeldInTheDatabaseThroughAGatewayRestartIsPaidOnce() {
        fillCart();
        const qint64 orders = rows("orders");
        // Today's order counter locked by another transaction: the sale waits inside the function.
        PgSession locker(m_backend->conninfo());
        // Runs before BEGIN and is therefore committed by itself. The row must exist, because the
        // SELECT below can lock nothing if there is none.
        QVERIFY(locker.exec("INSERT INTO app_private.order_counters (store_id, day, last_no) VALUES ($1, "
                            "(now() AT TIME ZONE 'Asia/Ho_Chi_Minh')::date, 100) ON CONFLICT DO NOTHING", {m_shop.store.id}).ok);
        // Holds the row lock until the COMMIT further down; outside a transaction it would end
        // with its own statement.
        QVERIFY(locker.exec("BEGIN").ok);
        QVERIFY(locker.exec("SELECT * FROM app_private.order_counters WHERE store_id = $1 FOR UPDATE", {m_shop.store.id}).ok);
        std::shared_ptr<PosRepository> repository = c().read(posRepositoryProvider);
        auto held = startTask(cart().checkout(repository));
        // Half a second for the request to reach the locked row. A checkout finished by then would
        // mean that the lock does not hold it.
        QTest::qWait(500);
        QVERIFY(!held->done);
        // Stopped while the sale hangs in the database, so the till can get no answer to this
        // request.
        m_backend->stop();
        // The till stops waiting at its limit at the latest, keeping the key.
        const bool ended = QTest::qWaitFor([&] { return held->done; }, PosRepository::kSaleTimeLimit.count() + 10000);
        // `ended` is checked further down, after the lock is released and the back end restarted.
        // A failure there then does not leave the other tests with a stopped back end.
        locker.exec("COMMIT");
        QVERIFY(m_backend->restart());
        // The restarted back end may listen on another port. The device still talks to the proxy,
        // which is pointed at the new one.
        m_proxy->setUpstreamPort(m_backend->port());
        QVERIFY(ended);
        // The outcome is unknown to the till: an error, with the key and the cart kept for the
        // next attempt.
        QVERIFY(held->error);
        QVERIFY(m_device->prefs->containsKey(pendingKey()));
        QCOMPARE(c().read(cartProvider).lines.size(), 2);
        // Sends the same cart under the kept key. One order must result whether or not the held
        // sale was still committed after the lock went.
        auto again = startTask(cart().checkout(repository));
        // A hang here is hard to explain from the test alone, so the sessions' states and the end
        // of the back end's log are written out before the check below fails.
        if (!QTest::qWaitFor([&] { return again->done; }, e2e::kTaskTimeoutMs)) {
            qWarning().noquote() << QJsonDocument(m_db->exec("SELECT state, wait_event_type, left(query, 80) AS q FROM pg_stat_activity "
                                                              "WHERE datname = current_database()").rows).toJson();
            qWarning().noquote() << m_backend->log().right(3000);
        }
        QVERIFY(again->done);
        QVERIFY2(again->value, qPrintable(again->errorText()));
        QCOMPARE(rows("orders"), orders + 1);
        // No sheet is involved, so the test acknowledges the sale itself to settle the key.
        auto ack = startTask(repository->acknowledgeSale(*again->value));
        QVERIFY(QTest::qWaitFor([&] { return ack->done; }, e2e::kTaskTimeoutMs));
    }

    void walletShortageDisablesTheConfirmation() {
        cart().clearCart();
        cart().addProduct(productOf(m_shop.coffee, "Cà phê sữa đá", 100000), Decimal(1));
        // The last two numbers are the bonus and the real balance. For an order of 100000 the
        // bonus is capped at 15 %, so 15000 of the 30000 count; with the real 50000 that makes
        // 65000, and 35000 are missing.
        cart().setCustomer(QUuid::createUuid().toString(QUuid::WithoutBraces), "Chị Lan", 15, std::nullopt, Decimal(), 30000, 50000);
        auto opened = open();
        CheckoutSheet *sheet = shown<CheckoutSheet>(&m_window, "CheckoutSheet");
        QVERIFY(sheet);
        QVERIFY(sheet->methodTile("wallet")->isVisible());
        tap(sheet->methodTile("wallet"));
        // The shortage blocks the wallet as long as it is the chosen method; choosing cash below
        // frees the button again.
        QVERIFY(!sheet->confirmButton()->isEnabled());
        QCOMPARE(sheet->confirmButton()->text(), QString("⚠️ Ví không đủ — cần thêm tiền mặt"));
        QVERIFY(sheet->walletPreview()->text().contains("🎁 Bonus dùng (≤15%): - 15.000 đ"));
        QVERIFY(sheet->walletPreview()->text().contains("💵 Ví thật dùng: - 50.000 đ"));
        QVERIFY(sheet->walletPreview()->text().contains("⚠️ Cần thêm tiền mặt: 35.000 đ"));
        QVERIFY(!saveScreen(&m_window, "checkout_sheet_wallet_short").isEmpty());
        tap(sheet->methodTile("cash"));
        QVERIFY(sheet->confirmButton()->isEnabled());
    }

    // The wallet chosen, the sheet closed, the customer taken off the cart: the sheet opens again
    // on a wallet that holds nothing, so the confirmation waits until the cashier picks a method.
    void aWalletLeftWithoutItsCustomerIsNotConfirmed() {
        cart().clearCart();
        cart().addProduct(productOf(m_shop.coffee, "Cà phê sữa đá", 35000), Decimal(1));
        // No bonus and 50000 of real balance, enough for the 35000, so the wallet can be confirmed
        // at first.
        cart().setCustomer(QUuid::createUuid().toString(QUuid::WithoutBraces), "Chị Lan", 15, std::nullopt, Decimal(), 0, 50000);
        auto first = open();
        CheckoutSheet *sheet = shown<CheckoutSheet>(&m_window, "CheckoutSheet");
        QVERIFY(sheet);
        tap(sheet->methodTile("wallet"));
        QVERIFY(sheet->confirmButton()->isEnabled());
        tap(sheet->findChild<QPushButton *>("checkoutClose"));
        QVERIFY(QTest::qWaitFor([&] { return !shown<CheckoutSheet>(&m_window, "CheckoutSheet"); }, e2e::kTaskTimeoutMs));
        cart().clearCustomer();
        // Taking the customer off does not reset the method. This is the starting point of the
        // case: the cart still says "wallet" with no balance behind it.
        QCOMPARE(c().read(cartProvider).paymentMethod, QString("wallet"));

        auto again = open();
        sheet = shown<CheckoutSheet>(&m_window, "CheckoutSheet");
        QVERIFY(sheet);
        // The tile is hidden although its method is still chosen, so the disabled button and its
        // text are what tells the cashier.
        QVERIFY(!sheet->methodTile("wallet")->isVisible());
        QVERIFY(!sheet->confirmButton()->isEnabled());
        QCOMPARE(sheet->confirmButton()->text(), QString("⚠️ Ví không đủ — cần thêm tiền mặt"));
        const qint64 orders = rows("orders");
        // Taps the disabled button on purpose; the order count after it shows that no sale got
        // through.
        tap(sheet->confirmButton());
        settle();
        QCOMPARE(rows("orders"), orders);
        tap(sheet->methodTile("cash"));
        QVERIFY(sheet->confirmButton()->isEnabled());
        QCOMPARE(sheet->confirmButton()->text(), QString("Xác nhận • 35.000 đ"));
    }

    // Escape is the desktop's back: it closes the form and the success view without a value, but
    // not while the sale runs.
    void backClosesTheSheetExceptWhileTheSaleRuns() {
        const auto pressBack = [](QWidget *sheet) {
            BottomSheetHost *host = BottomSheetHost::of(sheet);
            QWidget *focused = QApplication::focusWidget();
            // A real key press goes to the focused widget first, so it is sent there when the
            // focus lies inside the sheet and to the host otherwise. The cast gives both branches
            // of the condition the same type.
            QTest::keyClick(focused && host->isAncestorOf(focused) ? focused : static_cast<QWidget *>(host), Qt::Key_Escape);
        };
        fillCart();
        auto first = open();
        CheckoutSheet *sheet = shown<CheckoutSheet>(&m_window, "CheckoutSheet");
        QVERIFY(sheet);
        pressBack(sheet);
        QVERIFY(QTest::qWaitFor([&] { return first->done; }, e2e::kTaskTimeoutMs));
        // Closing the form is no cancellation of the order: both lines are still in the cart.
        QCOMPARE(c().read(cartProvider).lines.size(), 2);

        auto second = open();
        sheet = shown<CheckoutSheet>(&m_window, "CheckoutSheet");
        QVERIFY(sheet);
        // The lost answers let the first attempt end in an error, so one sheet goes through all
        // the states: busy, failed, and paid on the retry.
        m_proxy->dropNextReply(kSalePath, 2);
        tap(sheet->confirmButton());
        // Makes sure that the sale is really running, or the Escape below would test the idle form
        // again.
        QVERIFY(sheet->isBusy());
        pressBack(sheet);
        QVERIFY(sheet->stillShown());
        QVERIFY(QTest::qWaitFor([&] { return !sheet->isBusy(); }, e2e::kTaskTimeoutMs));
        // The failed sale leaves the sheet open, and the ignored Escape is not carried out late
        // once the sale is over.
        QVERIFY(sheet->stillShown());
        tap(sheet->confirmButton());
        QVERIFY(waitSuccess(sheet));
        settle();
        // On the success view Escape closes the sheet again. The cart is empty and the key gone,
        // just as after the new-order button.
        pressBack(sheet);
        QVERIFY(QTest::qWaitFor([&] { return second->done; }, e2e::kTaskTimeoutMs));
        QVERIFY(c().read(cartProvider).isEmpty());
        QVERIFY(!m_device->prefs->containsKey(pendingKey()));
    }

    void pointsSwitchUsesWhatTheOrderCanAbsorb() {
        cart().clearCart();
        // 3 × 10000 = 30000. At 1000 đ a point the order can take 30 points, fewer than the 50 the
        // customer has.
        cart().addProduct(productOf(m_shop.water, "Nước suối", 10000), Decimal(3));
        cart().setCustomer(QUuid::createUuid().toString(QUuid::WithoutBraces), "Anh Tùng", 15, std::nullopt, Decimal(50), 0, 0);
        auto opened = open();
        CheckoutSheet *sheet = shown<CheckoutSheet>(&m_window, "CheckoutSheet");
        QVERIFY(sheet);
        QVERIFY(sheet->loyaltySection()->isVisible());
        // The points depend on the rate, so the switch is pressed after it has loaded. The store
        // has no row for it and the default of 1000 applies.
        QVERIFY(QTest::qWaitFor([&] { return sheet->rateLoaded(); }, e2e::kTaskTimeoutMs));  // no row: 1000
        auto *points = sheet->findChild<QAbstractButton *>("pointsSwitch");
        QVERIFY(points && !qobject_cast<QCheckBox *>(points));  // a switch, not a check box
        tap(points);
        QVERIFY(points->isChecked());
        QCOMPARE(c().read(cartProvider).loyaltyPtsUsed, Decimal(30));  // 30000 đ of order
        QVERIFY(sheet->totalsLabel()->text().contains("Dùng điểm"));
        QVERIFY(!saveScreen(&m_window, "checkout_sheet_points").isEmpty());
        tap(points);
        QVERIFY(!points->isChecked());
        // Switching off gives all the points back; the cart is left with zero, not with the last
        // amount.
        QCOMPARE(c().read(cartProvider).loyaltyPtsUsed, Decimal());
    }

    void voucherPickerOffersTheUsableVouchers() {
        // Four vouchers, one for each case. GIAM10 can be used; LON needs an order of 500000, far
        // above the 55000 in the cart; TAT is inactive; CU ended a day ago.
        m_db->exec("INSERT INTO coupons (store_id, code, discount_type, value, min_order_amount, max_discount_amount, "
                   "is_active, end_date) VALUES ($1, 'GIAM10', 'percent', 10, 0, 20000, true, NULL), "
                   "($1, 'LON', 'fixed', 50000, 500000, NULL, true, NULL), ($1, 'TAT', 'fixed', 1000, 0, NULL, false, NULL), "
                   "($1, 'CU', 'fixed', 1000, 0, NULL, true, now() - interval '1 day')",
                   {m_shop.store.id});
        fillCart();
        auto opened = open();
        CheckoutSheet *sheet = shown<CheckoutSheet>(&m_window, "CheckoutSheet");
        QVERIFY(sheet);
        tap(sheet->voucherButton());
        SheetPanel *picker = nullptr;
        // The picker is on screen before its list has arrived, so the wait is for the button of a
        // voucher that must be in it.
        QVERIFY(QTest::qWaitFor([&] {
            picker = shown<SheetPanel>(&m_window, "VoucherPicker");
            return picker && picker->findChild<QPushButton *>("apply_GIAM10");
        }, e2e::kTaskTimeoutMs));
        // Inactive and expired vouchers are left out altogether, while the one with too high a
        // minimum is listed with its button disabled.
        QVERIFY(!picker->findChild<QPushButton *>("apply_TAT"));
        QVERIFY(!picker->findChild<QPushButton *>("apply_CU"));
        QVERIFY(!picker->findChild<QPushButton *>("apply_LON")->isEnabled());  // minimum above the subtotal
        QVERIFY(!saveScreen(&m_window, "checkout_voucher_picker").isEmpty());
        tap(picker->findChild<QPushButton *>("apply_GIAM10"));
        settle();
        // 10 % of 55000 is 5500, below the voucher's limit of 20000, which leaves 49500 to pay.
        QCOMPARE(c().read(cartProvider).discount, dong(5500));
        QCOMPARE(sheet->confirmButton()->text(), QString("Xác nhận • 49.500 đ"));
        tap(sheet->confirmButton());
        QVERIFY(waitSuccess(sheet));
        // The discount has to reach the booked sale too, not just the total shown on the sheet.
        QCOMPARE(sheet->saleResult()->discount, dong(5500));
    }

    // At 1366x768: a machine whose receipt station has no printer chosen (the fresh default) is
    // told so for 4 seconds; a receipt printer that fails leaves a red notice with "Đóng" that
    // stays until closed and keeps the sheet's "In hoá đơn" button uncovered.
    void theReceiptNoticeSaysWhatHappened() {
        m_window.resize(1366, 768);
        PrinterSettingsNotifier &printing = c().notifier(printerSettingsProvider);
        // Saves the receipt station with the given printer name; an empty name stands for a
        // station with no printer chosen. Gives true when the save ended in time and without an
        // error.
        const auto saveCashier = [&](const QString &name) {
            PrinterConfig cashier;
            cashier.name = name;
            cashier.enabled = true;
            auto saved = startTask(printing.saveConfig("cashier", cashier));
            return QTest::qWaitFor([&] { return saved->done; }, e2e::kTaskTimeoutMs) && !saved->error;
        };
        // The other tests count on a working cashier printer and on the narrow window, so both are
        // put back even when a check fails.
        const auto restore = qScopeGuard([&] {
            m_printers->failingPrinters.clear();
            saveCashier(kCashierPrinter);
            m_window.resize(480, 960);
        });
        m_db->exec("UPDATE app_settings SET value = '[\"pos\",\"report\",\"finance\",\"kho\",\"bill_printer\"]' "
                   "WHERE store_id = $1 AND key = 'module_config_v2'", {m_shop.store.id});
        // Makes the app read the module list that was just changed behind its back in the
        // database.
        c().invalidate(allModulesProvider);
        // Sells a filled cart up to the success view. Unlike soldWithReceipt() it does not wait
        // for a receipt, because in both cases here none is printed.
        const auto sell = [&]() -> CheckoutSheet * {
            fillCart();
            m_opened = open();
            CheckoutSheet *sheet = shown<CheckoutSheet>(&m_window, "CheckoutSheet");
            if (!sheet || !QTest::qWaitFor([&] { return c().read(billPrinterModuleActiveProvider); }, e2e::kTaskTimeoutMs))
                return nullptr;
            tap(sheet->confirmButton());
            return waitSuccess(sheet) ? sheet : nullptr;
        };

        QVERIFY(saveCashier(QString()));
        CheckoutSheet *sheet = sell();
        QVERIFY(sheet);
        QVERIFY(QTest::qWaitFor([&] { return SnackBar::current(&m_window) != nullptr; }, e2e::kTaskTimeoutMs));
        SnackBar *bar = SnackBar::current(&m_window);
        QCOMPARE(bar->text(), QString("Máy này chưa cài máy in hoá đơn nên không in bill."));
        QCOMPARE(bar->kind(), SnackBar::Kind::Normal);
        QCOMPARE(bar->duration(), std::chrono::milliseconds(4000));
        // The notice alone would not prove it: no job for this order may have gone to the usual
        // cashier printer.
        QCOMPARE(m_printers->printedOn(kCashierPrinter, sheet->saleResult()->orderNumber), 0);
        // Not over the new-order button: a tap there starts the next order.
        settle();
        // The two widgets have different parents, so both rectangles are mapped into the window
        // before they are compared.
        QVERIFY(!QRect(bar->mapTo(&m_window, QPoint()), bar->size())
                     .intersects(QRect(sheet->newOrderButton()->mapTo(&m_window, QPoint()), sheet->newOrderButton()->size())));
        QVERIFY(!saveScreen(&m_window, "checkout_no_receipt_printer_1366").isEmpty());
        tap(sheet->newOrderButton());
        QVERIFY(QTest::qWaitFor([&] { return m_opened->done; }, e2e::kTaskTimeoutMs));

        QVERIFY(saveCashier(kCashierPrinter));
        // The station is set up correctly again and the printer itself fails, which must lead to
        // the other notice.
        m_printers->failingPrinters = {kCashierPrinter};
        sheet = sell();
        QVERIFY(sheet);
        // Waits for a notice of the error kind, since any other one still on screen would satisfy
        // a plain check for a notice.
        QVERIFY(QTest::qWaitFor([&] {
            SnackBar *b = SnackBar::current(&m_window);
            return b && b->kind() == SnackBar::Kind::Error;
        }, e2e::kTaskTimeoutMs));
        bar = SnackBar::current(&m_window);
        QCOMPARE(bar->text(), QString("In hóa đơn thất bại. Kiểm tra máy in rồi bấm \"In hoá đơn\"."));
        // 86400 seconds in milliseconds, a whole day: in practice the notice stays until it is
        // closed.
        QCOMPARE(bar->duration(), std::chrono::milliseconds(86400 * 1000LL));
        QPushButton *close = nullptr;
        // The button has no name to search by, so it is found by its text; `close` stays null if
        // there is none.
        for (QPushButton *b : bar->findChildren<QPushButton *>())
            if (b->text() == QStringLiteral("Đóng")) close = b;
        QVERIFY(close);
        settle();
        QPushButton *reprint = sheet->reprintButton();
        QVERIFY(reprint->isVisible());
        const QRect barAt(bar->mapTo(&m_window, QPoint()), bar->size());
        // The union is the smallest rectangle around both buttons, so the notice may not lie in
        // the gap between them either.
        const QRect reprintAt = QRect(reprint->mapTo(&m_window, QPoint()), reprint->size()) |
                                QRect(sheet->newOrderButton()->mapTo(&m_window, QPoint()), sheet->newOrderButton()->size());
        QVERIFY2(!barAt.intersects(reprintAt), qPrintable(QStringLiteral("bar %1,%2 %3x%4 over button at %5,%6")
                                                             .arg(barAt.x()).arg(barAt.y()).arg(barAt.width()).arg(barAt.height())
                                                             .arg(reprintAt.x()).arg(reprintAt.y())));
        // Moving out of the buttons' way must not push the notice over the top or bottom edge of
        // the window.
        QVERIFY(barAt.bottom() < m_window.height() && barAt.top() >= 0);
        QVERIFY(!saveScreen(&m_window, "checkout_receipt_failed_1366").isEmpty());
        // Closing may delete the notice or just hide it. The QPointer turns null in the first
        // case, so the check below can accept both without touching a deleted object.
        const QPointer<SnackBar> shownBar(bar);
        tap(close);
        settle();
        QVERIFY(!shownBar || !shownBar->isVisible());
        tap(sheet->newOrderButton());
        QVERIFY(QTest::qWaitFor([&] { return m_opened->done; }, e2e::kTaskTimeoutMs));
    }

    void reprintWithinEightSecondsAsksFirst() {
        // The receipt has just been printed, so the presses below fall within the question window.
        CheckoutSheet *sheet = soldWithReceipt();
        QVERIFY(sheet);
        const QString number = sheet->saleResult()->orderNumber;
        QVERIFY(sheet->lastPrintTime());
        QVERIFY(sheet->reprintButton()->isVisible());
        tap(sheet->reprintButton());
        DialogPanel *question = shown<DialogPanel>(&m_window, "ReprintQuestion");
        QVERIFY(question);
        // Kept to show that "Không" changes nothing: no job is added and the time of the last
        // print stays the same.
        const QDateTime printedAt = *sheet->lastPrintTime();
        tap(buttonNamed(question, "Không"));
        settle();
        QCOMPARE(m_printers->printedOn(kCashierPrinter, number), 1);
        QCOMPARE(*sheet->lastPrintTime(), printedAt);
        // The refusal has not moved the time forward, and the window still runs from the first
        // print, so the question comes again.
        tap(sheet->reprintButton());
        question = shown<DialogPanel>(&m_window, "ReprintQuestion");
        QVERIFY(question);
        tap(buttonNamed(question, "In thêm"));
        // The automatic receipt and the one agreed to make two; the refused press added none.
        QVERIFY(QTest::qWaitFor([&] { return m_printers->printedOn(kCashierPrinter, number) == 2; }, e2e::kTaskTimeoutMs));
    }

    void reprintAtEightSecondsPrintsAtOnceAndAsksAgainWhileItPrints() {
        CheckoutSheet *sheet = soldWithReceipt();
        QVERIFY(sheet);
        const QString number = sheet->saleResult()->orderNumber;
        const QDateTime printedAt = *sheet->lastPrintTime();
        ShiftedClock clock;
        // Shifted by exactly the length of the window, which covers the limit itself: at eight
        // seconds the question is no longer asked.
        clock.shift = CheckoutSheet::kReprintQuestionWindow;
        Clock::setInstance(&clock);
        // Declared after `clock` and so run before it is destroyed. The global clock never points
        // at a dead object, even when a check returns early.
        const auto restore = qScopeGuard([] { Clock::setInstance(nullptr); });
        // Eight seconds on: no question, the print starts at once (held at the printer).
        m_printers->hold = true;
        tap(sheet->reprintButton());
        // The job has arrived at the printer but is held there, which keeps the print going for
        // the second press.
        QVERIFY(QTest::qWaitFor([&] { return m_printers->waitingFor(number) == 1; }, e2e::kTaskTimeoutMs));
        QVERIFY(!shown<DialogPanel>(&m_window, "ReprintQuestion"));
        // The time has already moved on by at least the window although the job is not finished.
        QVERIFY(*sheet->lastPrintTime() >= printedAt.addMSecs(CheckoutSheet::kReprintQuestionWindow.count()));
        // The time was taken before printing: a press while it still prints asks first.
        tap(sheet->reprintButton());
        // Were the time taken after printing, this press would still be measured from the first
        // receipt and would start a second job unasked.
        DialogPanel *question = shown<DialogPanel>(&m_window, "ReprintQuestion");
        QVERIFY(question);
        QVERIFY(!saveScreen(&m_window, "checkout_reprint_question").isEmpty());
        tap(buttonNamed(question, "Không"));
        m_printers->release();
        // The automatic receipt and the held one, now released; the refused press added nothing.
        QVERIFY(QTest::qWaitFor([&] { return m_printers->printedOn(kCashierPrinter, number) == 2; }, e2e::kTaskTimeoutMs));
        settle();
        // Checked again after settling, so that a third job arriving late is caught as well.
        QCOMPARE(m_printers->printedOn(kCashierPrinter, number), 2);
        QCOMPARE(m_printers->waitingFor(number), 0);
    }

    void aDamagedRecordIsReleasedOnlyWithAManagersApproval() {
        // Sets the owner's quick PIN through the database function, with the owner's claims on the
        // session, so that there is a manager who can approve the release below.
        QVERIFY(m_db->execAs("authenticated", PgClaims::store(m_shop.owner.id, m_shop.store.id),
                             "SELECT public.set_user_quick_pin_v4('246810')").ok);
        // The JSON breaks off after a colon and cannot be parsed, like a record that was written
        // halfway. The same text is looked for again at the end.
        m_device->prefs->setString(pendingKey(), "{\"fingerprint\":\"f\",\"idempotency_key\":");
        // The record was written past the app, so a pending sale already cached as absent must be
        // read again.
        c().invalidate(pendingPosSaleProvider);
        auto pending = startTask(c().read(posRepositoryProvider)->pendingSaleText());
        QVERIFY(QTest::qWaitFor([&] { return pending->done; }, e2e::kTaskTimeoutMs));
        QVERIFY(pending->value && pending->value->has_value());  // the top bar's button shows
        fillCart();
        // Without the release every checkout stops at the question.
        auto opened = open();
        DialogPanel *question = shown<DialogPanel>(&m_window, "PosRecoveryQuestion");
        QVERIFY(question);
        // Neither amount nor method can be read from the broken record, so the question shows "?"
        // for both and still blocks the checkout.
        QVERIFY(question->findChildren<QLabel *>().last()->text().startsWith("Đơn cũ: ?đ · ?\n"));
        tap(buttonNamed(question, "Đối soát / tiếp tục đơn cũ"));
        PosRecoveryDialog *dialog = nullptr;
        QVERIFY(QTest::qWaitFor([&] {
            dialog = shown<PosRecoveryDialog>(&m_window, "PosRecoveryDialog");
            return dialog && !dialog->isRunning();
        }, e2e::kTaskTimeoutMs));
        // The recovery cannot settle a sale whose key it cannot read; it ends with this message
        // and offers the release button.
        QCOMPARE(dialog->text()->text(), QString("Bad state: Khóa thanh toán POS bị lỗi; cần đối soát trước khi tạo đơn mới"));
        QVERIFY(dialog->releaseButton()->isVisible());
        QVERIFY(!saveScreen(&m_window, "checkout_recovery_damaged").isEmpty());
        tap(dialog->releaseButton());
        ManagerPinInputDialog *pin = shown<ManagerPinInputDialog>(&m_window, QString());
        // Finds the PIN dialog by its type among the contents of the open hosts and keeps looking
        // until it has been built.
        QVERIFY(QTest::qWaitFor([&] {
            for (BottomSheetHost *h : BottomSheetHost::openHosts(&m_window))
                if (auto *p = qobject_cast<ManagerPinInputDialog *>(h->content())) pin = p;
            return pin != nullptr;
        }, e2e::kTaskTimeoutMs));
        // Taps the keys of the pad one at a time, as a manager would. No further confirmation is
        // tapped; the checkout task ends after the last digit.
        for (const QChar d : QString("246810")) tap(pin->digitKey(d.digitValue()));
        QVERIFY(QTest::qWaitFor([&] { return opened->done; }, e2e::kTaskTimeoutMs));
        QVERIFY(!m_device->prefs->containsKey(pendingKey()));
        bool kept = false;
        // The full name of the kept copy is not known here, so the keys are searched by the prefix
        // with the store id.
        for (const QString &k : m_device->prefs->keys())
            if (k.startsWith("pos_sale_v1_damaged:" + m_shop.store.id + ":"))
                kept = m_device->prefs->getString(k) == std::optional<QString>("{\"fingerprint\":\"f\",\"idempotency_key\":");
        // The release moves the broken record aside unchanged, character for character, so it can
        // still be looked into while the pending key is free for new sales.
        QVERIFY(kept);
        QCOMPARE(c().read(cartProvider).lines.size(), 2);  // nothing was settled: the cart stays
    }
};

MELVORA_BACKEND_WIDGET_TEST_MAIN(TestCheckoutSheet)
#include "test_checkout_sheet.moc"
