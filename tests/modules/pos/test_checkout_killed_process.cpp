// A till whose process is killed in the middle of a sale: once while its request is held at the
// back end, once after the answer arrived but before it was acknowledged. A new process on the
// same preferences finds the pending sale, settles it through the recovery question and clears
// the cart; the store ends with one order, one income row and one stock deduction.
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>

#include "core/providers/app_providers.h"
#include "modules/pos/repository/pos_repository.h"
#include "modules/pos/services/pos_sale_operation_manager.h"
#include "core/storage/settings_preferences.h"
#include "modules/pos/providers/pos_providers.h"
#include "modules/pos/screens/checkout_sheet.h"
#include "tests/modules/catalog_test_support.h"
#include "tests/modules/pos/checkout_test_support.h"

using namespace catalogtest;
using namespace checkouttest;

namespace {

// The helper's stdout, line by line.
bool waitForLine(QProcess &process, const QString &prefix, QString *line) {
    // Reads whatever complete lines have arrived and stops at the first one with the wanted prefix
    // or with "FAILED". Other lines are thrown away. The check after the wait turns a "FAILED"
    // line into false, while `*line` still holds its text for the caller's failure message.
    return QTest::qWaitFor([&] {
        while (process.canReadLine()) {
            const QString next = QString::fromUtf8(process.readLine()).trimmed();
            if (next.startsWith(prefix) || next.startsWith(QStringLiteral("FAILED"))) {
                *line = next;
                return true;
            }
        }
        // A helper that has exited ends the wait at once instead of using up the time limit.
        // `*line` then holds what an earlier call left there, such as "READY", which does not pass
        // for "SOLD ".
        return process.state() == QProcess::NotRunning;
    }, e2e::kTaskTimeoutMs) && line->startsWith(prefix);
}

}  // namespace

// The data rows share one back end, one store and one window, but each gets its own preferences
// file. Orders of the first row are still in the store during the second, so row counts are
// compared as differences.
class TestCheckoutKilledProcess : public QObject {
    Q_OBJECT

    std::unique_ptr<BackendFixture> m_backend;
    // Declared after the back end and before the fixture that refers to it, so destruction runs
    // fixture, session, back end.
    std::unique_ptr<PgSession> m_db;
    std::unique_ptr<PgFixture> m_fx;
    CounterStore m_shop;
    QWidget m_window;

    // The table name is joined into the text because SQL cannot bind an identifier as a parameter.
    // Pass literals here, as the test does; the store id is bound.
    qint64 rows(const QString &table) const {
        return m_db->exec("SELECT count(*) FROM " + table + " WHERE store_id = $1", {m_shop.store.id}).scalar().toInteger();
    }
    QString pendingKey() const { return PosSaleOperationManager::preferenceKey(m_shop.store.id); }
    // Builds a new preferences object on the file, so the answer comes from what the other process
    // wrote and not from an object already in use here.
    bool pendingOnDisk(const QString &file) const { return SettingsPreferences(file).containsKey(pendingKey()); }

    // The helper gets its arguments by position, so this order has to match its reading of them.
    // The prices 35000 and 10000 make the 45000 that the recovery question and dialog are checked
    // for.
    QStringList helperArguments(const QString &preferences) const {
        return {m_backend->baseUrl(), m_backend->anonKey(), preferences, m_shop.cashier.phone, m_shop.cashier.password,
                m_shop.store.id, m_shop.coffee, "Cà phê sữa đá", "35000", m_shop.water, "Nước suối", "10000"};
    }

private slots:
    void initTestCase() {
        installTheme();
        m_backend = std::make_unique<BackendFixture>();
        QVERIFY2(m_backend->isReady(), qPrintable(m_backend->error()));
        m_db = std::make_unique<PgSession>(m_backend->conninfo());
        m_fx = std::make_unique<PgFixture>(*m_db);
        m_shop = openCounterStore(*m_fx, *m_db);
        QVERIFY2(m_shop.error.isEmpty(), qPrintable(m_shop.error));
        // The counter row has to exist before the test can lock it: SELECT ... FOR UPDATE on no
        // rows locks nothing and the sale would run straight through. An existing row for the day
        // is left as it is.
        QVERIFY(m_db->exec("INSERT INTO app_private.order_counters (store_id, day, last_no) VALUES ($1, "
                           "(now() AT TIME ZONE 'Asia/Ho_Chi_Minh')::date, 100) ON CONFLICT DO NOTHING", {m_shop.store.id}).ok);
        m_window.resize(480, 960);
        m_window.show();
    }

    void killedMidSaleIsSettledByTheNextProcess_data() {
        QTest::addColumn<bool>("heldAtTheBackEnd");
        QTest::newRow("killed while the sale waits at the back end") << true;
        QTest::newRow("killed after the answer, before the acknowledgement") << false;
    }
    void killedMidSaleIsSettledByTheNextProcess() {
        QFETCH(bool, heldAtTheBackEnd);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString preferences = dir.filePath("preferences.ini");
        // Taken before the helper starts; the end of the test expects exactly one more of each.
        const qint64 orders = rows("orders"), income = rows("finance_records"), movements = rows("stock_movements");

        // Today's order counter locked by another transaction holds the sale inside the function.
        PgSession locker(m_backend->conninfo());
        if (heldAtTheBackEnd) {
            // Without an open transaction the row lock would end together with the SELECT that
            // takes it.
            QVERIFY(locker.exec("BEGIN").ok);
            QVERIFY(locker.exec("SELECT * FROM app_private.order_counters WHERE store_id = $1 FOR UPDATE", {m_shop.store.id}).ok);
        }
        QProcess helper;
        // Keeps the error output away from the lines that waitForLine() parses; it is read
        // separately for the failure messages.
        helper.setProcessChannelMode(QProcess::SeparateChannels);
        helper.start(QStringLiteral(MELVORA_CHECKOUT_HELPER), helperArguments(preferences));
        QVERIFY2(helper.waitForStarted(10000), qPrintable(helper.errorString()));
        // A failed QVERIFY returns from the function at once, so this guard keeps a helper from
        // outliving the test. After the normal kill below the process is no longer running and the
        // guard does nothing.
        const auto killHelper = qScopeGuard([&] {
            if (helper.state() != QProcess::NotRunning) {
                ::kill(pid_t(helper.processId()), SIGKILL);
                helper.waitForFinished(10000);
            }
        });
        QString line;
        QVERIFY2(waitForLine(helper, "READY", &line), qPrintable(line + helper.readAllStandardError()));
        QString soldNumber;
        if (heldAtTheBackEnd) {
            // Kills no earlier than the moment a session is seen waiting for a lock inside the
            // sale call. The polling query contains the same function name in its own text, but it
            // is not waiting for a lock and so does not count itself.
            QVERIFY(QTest::qWaitFor([&] {
                return m_db->exec("SELECT count(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock' AND "
                                  "query ILIKE '%complete_pos_sale_v1%'").scalar().toInteger() > 0;
            }, e2e::kTaskTimeoutMs));
        } else {
            // The helper reports the finished sale as "SOLD " and the order number. From a line
            // such as "SOLD MV-101", section 1 between the spaces is "MV-101".
            QVERIFY2(waitForLine(helper, "SOLD ", &line), qPrintable(line + helper.readAllStandardError()));
            soldNumber = line.section(' ', 1, 1);
            QVERIFY(soldNumber.startsWith("MV-"));
        }
        // The record was on disk before the request went.
        QVERIFY(pendingOnDisk(preferences));
        ::kill(pid_t(helper.processId()), SIGKILL);
        QVERIFY(helper.waitForFinished(10000));
        // Confirms that the signal ended the process, not a regular exit in which it could have
        // tidied up its pending record.
        QCOMPARE(helper.exitStatus(), QProcess::CrashExit);
        // Gives the counter row free again. Until then a sale of this store that needs the counter
        // would keep waiting.
        if (heldAtTheBackEnd) QVERIFY(locker.exec("COMMIT").ok);
        QVERIFY(pendingOnDisk(preferences));

        // The next process: the same preferences file, signed in again, the cart on its screen.
        AppDevice next(*m_backend);
        // Set before start(), so that the new device runs on the file the killed helper left
        // behind.
        next.diskPreferences = std::make_shared<SettingsPreferences>(preferences);
        next.start();
        next.diskPreferences->setString("auth_store_id", m_shop.store.id);
        auto in = startTask(next.signIn(m_shop.cashier.phone, m_shop.cashier.password));
        QVERIFY(QTest::qWaitFor([&] { return in->done; }, e2e::kTaskTimeoutMs));
        // A successful sign-in yields an empty optional; a filled one is a refusal. The error is
        // tested first because the value is not there to read after an error.
        QVERIFY2(!in->error && !*in->value, qPrintable(in->errorText()));
        ProviderContainer &c = next.container();
        CartNotifier &cart = c.notifier(cartProvider);
        // The same products and prices as the helper's cart, 35000 + 10000. This cart must be
        // empty at the end, or the settled sale could be sold a second time.
        cart.addProduct(productOf(m_shop.coffee, "Cà phê sữa đá", 35000), Decimal(1));
        cart.addProduct(productOf(m_shop.water, "Nước suối", 10000), Decimal(1));

        // The task stays open while the question and the dialog are on screen; its end is awaited
        // after the last tap.
        auto opened = startTask(openPosCheckout(&m_window, c));
        DialogPanel *question = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (question = shown<DialogPanel>(&m_window, "PosRecoveryQuestion")); },
                                e2e::kTaskTimeoutMs));
        QVERIFY(question->findChildren<QLabel *>().last()->text().startsWith("Đơn cũ: 45000.0đ · cash\n"));
        tap(buttonNamed(question, "Đối soát / tiếp tục đơn cũ"));
        PosRecoveryDialog *dialog = nullptr;
        // The dialog is already visible while the recovery runs, so its text is read once
        // isRunning() has turned false.
        QVERIFY(QTest::qWaitFor([&] {
            dialog = shown<PosRecoveryDialog>(&m_window, "PosRecoveryDialog");
            return dialog && !dialog->isRunning();
        }, e2e::kTaskTimeoutMs));
        const QString told = dialog->text()->text();
        QVERIFY2(told.startsWith("Đã thanh toán: MV-"), qPrintable(told));
        QVERIFY2(told.contains("\n45000.0đ\n"), qPrintable(told));
        // In the held case the helper died before it learned a number, so the prefix check above
        // has to do. In the other case the same number must come back, which shows that the first
        // order was found and no new one made.
        if (!soldNumber.isEmpty()) QVERIFY(told.startsWith("Đã thanh toán: " + soldNumber + "\n"));
        if (heldAtTheBackEnd) QVERIFY(!saveScreen(&m_window, "checkout_recovery_after_kill").isEmpty());
        tap(dialog->understoodButton());
        QVERIFY(QTest::qWaitFor([&] { return opened->done; }, e2e::kTaskTimeoutMs));
        QVERIFY(!next.diskPreferences->containsKey(pendingKey()));
        // Checks the file through a second object as well, since a key removed in memory alone
        // would bring the question back at the next start.
        QVERIFY(!SettingsPreferences(preferences).containsKey(pendingKey()));
        QVERIFY(cart.state().isEmpty());
        QVERIFY(!shown<CheckoutSheet>(&m_window, "CheckoutSheet"));
        QCOMPARE(rows("orders"), orders + 1);
        QCOMPARE(rows("finance_records"), income + 1);
        QCOMPARE(rows("stock_movements"), movements + 1);  // the bought water
        // The window is shared by the data rows, so nothing may stay open on it for the next one.
        for (BottomSheetHost *h : BottomSheetHost::openHosts(&m_window)) h->dismiss();
        settle();
    }
};

MELVORA_BACKEND_WIDGET_TEST_MAIN(TestCheckoutKilledProcess)
#include "test_checkout_killed_process.moc"
