// A table's line changes and cancellations through the real client against the local back end,
// pressed as a waiter presses them: the bin and "−" on sent lines with a manager's PIN, the
// cancellation of a whole table with the responsibility commitment, two devices on one table,
// and the wastage booked after a cancellation.
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QUuid>
#include <QVBoxLayout>
#include <QtTest>

#include "core/providers/app_providers.h"
#include "core/repositories/ban_line_changes.h"
#include "modules/kho_chuyen_nghiep/repository/kho_chuyen_nghiep_repository.h"
#include "core/repositories/kitchen_repository.h"
#include "screens/ban_screen/voids/line_void_dialogs.h"
#include "screens/ban_screen/voids/table_session_voids.h"
#include "shared/widgets/manager_pin_input_dialog.h"
#include "shared/widgets/snack_bar.h"
#include "tests/modules/catalog_test_support.h"
#include "tests/support/pg/pg_claims.h"

using namespace catalogtest;

namespace {

// Finds the sheet open over the window whose content is a T, after letting pending interface work
// settle. If several match, the last one in the host list wins; if none does, the result is null,
// which lets callers poll it through eventually.
template <typename T>
T *openDialog(QWidget *window) {
    settle();
    T *found = nullptr;
    for (BottomSheetHost *h : BottomSheetHost::openHosts(window))
        if (auto *t = qobject_cast<T *>(h->content())) found = t;
    return found;
}

// Matches the whole label and skips hidden buttons, so a button that exists but is not on screen
// yet counts as absent. Null means no match.
QPushButton *buttonText(QWidget *parent, const QString &text) {
    for (QPushButton *b : parent->findChildren<QPushButton *>())
        if (b->text() == text && b->isVisible()) return b;
    return nullptr;
}

// One device's window over which the sheet's dialogs open, with what the sheet was asked to do.
struct SheetWindow {
    // The callbacks made in bind capture this struct's address, so it must stay where it is while
    // voids lives. As voids is declared after the window, it is also destroyed before it.
    QWidget window;
    int refreshes = 0;
    QList<bool> cancelling;
    bool closed = false;
    std::shared_ptr<TableSessionVoids> voids;

    // Starts a fresh TableSessionVoids for one session, replacing the one from the test before. A
    // test must call it before it uses voids or reads the counters.
    void bind(ProviderContainer &c, const QString &sessionId, const QString &table) {
        TableSessionVoids::Sheet s;
        s.widget = &window;
        s.sessionId = sessionId;
        s.tableName = table;
        s.refresh = [this] { ++refreshes; };
        s.setCancelling = [this](bool on) { cancelling << on; };
        s.close = [this] { closed = true; };
        s.sessionsChanged = [] {};
        voids = std::make_shared<TableSessionVoids>(c, s);
        // Cleared after the construction, so the counters hold only what the sheet was asked
        // during the test: refreshes == 1 then means exactly one reload since bind.
        refreshes = 0;
        cancelling.clear();
        closed = false;
    }
    QString snack() {
        SnackBar *s = SnackBar::current(&window);
        return s ? s->text() : QString();
    }
};

}  // namespace

// All tests share one back end, store, pair of signed-in devices and pair of windows, and each
// opens its own table session. A typical test seeds lines by SQL, binds a window, starts a void as
// a task, answers the dialogs while that task waits, then checks the notice on screen and the rows
// in the database. Stock and approvals carry over from test to test, so checks on them compare
// with a value read beforehand or filter by time.
class TestTableSessionVoids : public QObject {
    Q_OBJECT

    std::unique_ptr<BackendFixture> m_backend;
    // A direct database session beside the devices: exec seeds and inspects rows, while execAs and
    // rpcAs run a call under a given role and a given user's claims.
    std::unique_ptr<PgSession> m_db;
    std::unique_ptr<PgFixture> m_fx;
    std::unique_ptr<AppDevice> m_device, m_other;
    PgFixture::Account m_owner, m_waiter, m_waiter2;
    PgFixture::Store m_store;
    QString m_tea, m_beef, m_meat, m_onion;
    SheetWindow m_a, m_b;

    qint64 count(const QString &sql, const QVariantList &p = {}) { return m_db->exec(sql, p).scalar().toInteger(); }
    // Turns a single SQL value into text for comparison. Numbers go through QString::number with
    // its default six significant digits, so 2.0 gives "2" and 150000 stays "150000", but 1500000
    // would become "1.5e+06". Null gives an empty string.
    QString text(const QString &sql, const QVariantList &p = {}) {
        const QJsonValue v = m_db->exec(sql, p).scalar();
        return v.isString() ? v.toString() : v.isDouble() ? QString::number(v.toDouble()) : v.isBool() ? (v.toBool() ? "t" : "f") : QString();
    }
    // Each call inserts a new dining table and one open session on it, so tests never meet each
    // other's lines even though the tables share the name "Bàn 5".
    QString session(const QString &table = QStringLiteral("Bàn 5")) {
        const QString t = m_db->exec("INSERT INTO ban_dining_tables (store_id, name) VALUES ($1, $2) RETURNING id::text",
                                     {m_store.id, table}).scalar().toString();
        return m_db->exec("INSERT INTO ban_sessions (store_id, table_id, status) VALUES ($1, $2, 'open') RETURNING id::text",
                          {m_store.id, t}).scalar().toString();
    }
    // Adds a line straight to the database and returns its id. The subtotal is worked out in the
    // statement, so 3 at 30000 gives 90000. No kitchen status is given, so the column default
    // applies, which is "chua_gui" until the line is sent.
    QString line(const QString &s, const QString &product, const QString &name, int qty, int price) {
        return m_db->exec("INSERT INTO ban_session_items (store_id, session_id, product_id, product_name, unit_price, quantity, "
                          "subtotal) VALUES ($1, $2, $3::uuid, $4, $5::numeric, $6::numeric, $5::numeric * $6::numeric) "
                          "RETURNING id::text",
                          {m_store.id, s, product, name, price, qty}).scalar().toString();
    }
    // Sends the lines to the kitchen under the owner's claims, with the ids joined into a Postgres
    // array literal such as {id1,id2}. Both checks are needed: the call can succeed as a query and
    // still report success as false in its result.
    bool send(const QString &s, const QStringList &ids) {
        const PgResult r = m_db->execAs("authenticated", PgClaims::store(m_owner.id, m_store.id),
                                        "SELECT public.send_kitchen_ticket_v2($1, $2, 'Bàn 5', 'Tầng 1', '', $3::uuid[])",
                                        {s, m_store.id, QStringLiteral("{") + ids.join(',') + QStringLiteral("}")});
        return r.ok && r.object().value("success").toBool();
    }
    // Reads the line as it is now. The model is a snapshot, so a test that wants a device to act
    // on outdated data takes it before changing the row.
    BanSessionItemModel row(const QString &id) {
        return BanSessionItemModel::fromMap(
            m_db->exec("SELECT row_to_json(i)::jsonb FROM ban_session_items i WHERE id = $1", {id}).scalar().toObject());
    }
    // Types the owner's PIN into the dialog that opens over `window`.
    bool typePin(QWidget *window) {
        // Waits for the dialog first, since it opens only after the task has got that far. The
        // digits must match the PIN stored in initTestCase, and the last digit is the final input:
        // no confirm button is pressed. False means that the dialog never came.
        ManagerPinInputDialog *pin = nullptr;
        if (!eventually([&] { return (pin = openDialog<ManagerPinInputDialog>(window)) != nullptr; })) return false;
        for (int d : {2, 4, 6, 8, 1, 0}) pin->pressDigit(d);
        return true;
    }
    // Picks a reason with a real mouse click and checks that it took. A QVERIFY that fails in here
    // marks the test as failed but returns from this helper only, so the caller runs on to its
    // next check.
    void chooseReason(BanReasonDialog *d, const QString &reason) {
        QAbstractButton *b = d->reasonButton(reason);
        QVERIFY2(b, qPrintable(reason));
        settle();
        // A radio choice answers on its dot and text, as a finger lands on it.
        const QPoint at = qobject_cast<QRadioButton *>(b) ? QPoint(8, b->height() / 2) : b->rect().center();
        // A radio button may be far wider than its text, and its centre could then miss the part
        // that answers. A radio 40 high is clicked at (8, 20), on the dot; other buttons take the
        // click in the middle.
        QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, at);
        QVERIFY2(b->isChecked(), qPrintable(reason));
    }

private Q_SLOTS:
    // Builds the shared world in order of dependence: back end, database session, accounts, store,
    // memberships, PIN, products, recipe, then devices and windows. A failed check here makes Qt
    // Test skip the test functions.
    void initTestCase() {
        installTheme();
        m_backend = std::make_unique<BackendFixture>();
        QVERIFY2(m_backend->isReady(), qPrintable(m_backend->error()));
        m_db = std::make_unique<PgSession>(m_backend->conninfo());
        m_fx = std::make_unique<PgFixture>(*m_db);
        m_owner = m_fx->account("Chủ quán Sen");
        m_waiter = m_fx->account("Phục vụ Nam");
        m_waiter2 = m_fx->account("Phục vụ Hoa");
        m_store = m_fx->store(m_owner, "Quán Sen");
        QVERIFY(m_store.ok());
        QVERIFY(m_fx->addMember(m_store, m_waiter, "Phục vụ"));
        QVERIFY(m_fx->addMember(m_store, m_waiter2, "Phục vụ"));
        // Runs under the owner's claims because the call names no user: the PIN belongs to whoever
        // makes it. The tests later expect the owner as the approver wherever this PIN was typed.
        QVERIFY(m_db->execAs("authenticated", PgClaims::store(m_owner.id, m_store.id),
                             "SELECT public.set_user_quick_pin_v4('246810')").ok);
        auto product = [&](const QString &name, int price, const QString &unit, int stock) {
            return m_db->exec("INSERT INTO products (store_id, name, sell_price, unit, stock_qty) VALUES ($1, $2, $3, $4, $5) "
                              "RETURNING id::text", {m_store.id, name, price, unit, stock}).scalar().toString();
        };
        m_tea = product("Trà đào", 30000, "ly", 10);
        // The dish starts with no stock of its own. Its recipe links it to beef and onion, so
        // wastage can show that a loss falls on the ingredients and leaves this figure alone.
        m_beef = product("Bò lúc lắc", 120000, "phần", 0);
        m_meat = product("Thịt bò", 0, "kg", 5);
        m_onion = product("Hành tây", 0, "kg", 3);
        const QString recipe = m_db->exec("INSERT INTO recipes (store_id, name, pos_product_id) VALUES ($1, 'Bò lúc lắc', $2) "
                                          "RETURNING id::text", {m_store.id, m_beef}).scalar().toString();
        // Amounts are per serving and in grams, while both ingredients are stocked in kilograms,
        // so a loss has to be converted: 150 g is 0.15 kg of beef and 50 g is 0.05 kg of onion.
        QVERIFY(m_db->exec("INSERT INTO recipe_ingredients (recipe_id, ingredient_id, quantity, unit, sort_order) VALUES "
                           "($1, $2, 150, 'g', 0), ($1, $3, 50, 'g', 1)", {recipe, m_meat, m_onion}).ok);
        // Both devices are pointed at the seeded store before anyone signs in on them.
        for (auto *d : {&m_device, &m_other}) {
            *d = std::make_unique<AppDevice>(*m_backend);
            (*d)->start();
            (*d)->prefs->setString("auth_store_id", m_store.id);
        }
        // signIn yields an optional error text, so an empty optional is the success case and a
        // filled one becomes the failure message. The two devices sign in as different waiters,
        // which lets the tests tell their approvals and requests apart.
        E2E_AWAIT(in, m_device->signIn(m_waiter.phone, m_waiter.password));
        QVERIFY2(!*in->value, qPrintable(in->value->value_or(QString())));
        E2E_AWAIT(in2, m_other->signIn(m_waiter2.phone, m_waiter2.password));
        QVERIFY2(!*in2->value, qPrintable(in2->value->value_or(QString())));
        // The windows must really be on screen: buttonText looks for visible buttons only, and the
        // clicks are sent to laid-out widgets.
        for (SheetWindow *w : {&m_a, &m_b}) {
            w->window.resize(480, 800);
            w->window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w->window));
        }
    }
    // The order matters: dialogs go first, then both TableSessionVoids, then the devices. Each
    // TableSessionVoids was built on a device's container and must not outlive it.
    void cleanupTestCase() {
        for (SheetWindow *w : {&m_a, &m_b})
            for (BottomSheetHost *h : BottomSheetHost::openHosts(&w->window)) h->dismiss();
        settle();
        m_a.voids.reset();
        m_b.voids.reset();
        m_device.reset();
        m_other.reset();
    }
    // Runs after each test, passed or failed. A dialog left open by a test that stopped early
    // would otherwise be found by openDialog in the next one.
    void cleanup() {
        for (SheetWindow *w : {&m_a, &m_b})
            for (BottomSheetHost *h : BottomSheetHost::openHosts(&w->window)) h->dismiss();
        settle();
    }

    // The full path of one cancellation: reason dialog, PIN dialog, server call, notice on screen.
    // The checks then follow it into the line, the kitchen ticket, the audit record and the
    // session's void log.
    void aWaiterCancelsASentLineWithTheManagersPin() {
        const QString s = session();
        const QString a = line(s, m_tea, "Trà đào", 1, 30000);
        QVERIFY(send(s, {a}));
        m_a.bind(m_device->container(), s, "Bàn 5");
        // The task stays unfinished while its dialogs wait for an answer, so it is started here,
        // driven by the clicks below, and awaited only after the PIN is typed. Waiting for it
        // earlier would end in a timeout.
        auto done = startTask(m_a.voids->removeItem({row(a)}));
        BanReasonDialog *d = nullptr;
        QVERIFY(eventually([&] { return (d = openDialog<BanReasonDialog>(&m_a.window)) != nullptr; }));
        QCOMPARE(d->titleLabel()->text(), QString("Huỷ món?"));
        QCOMPARE(d->findChild<QLabel *>("banCancelBanner")->text(), QString("📋 Món đã gửi bếp\nBếp sẽ thấy thông báo huỷ."));
        QVERIFY(!d->lossBox());  // nothing cooked yet
        QVERIFY(!d->confirmButton()->isEnabled());
        chooseReason(d, "Khách đổi ý");
        QVERIFY(d->confirmButton()->isEnabled());
        QCOMPARE(d->confirmButton()->text(), QString("Huỷ món"));
        QVERIFY(!saveScreen(&m_a.window, "ban_void_cancel_dialog").isEmpty());
        tap(d->confirmButton());
        QVERIFY(eventually([&] { return openDialog<ManagerPinInputDialog>(&m_a.window) != nullptr; }));
        QVERIFY(!saveScreen(&m_a.window, "ban_void_manager_pin").isEmpty());
        QVERIFY(typePin(&m_a.window));
        QVERIFY(waitDone(done, e2e::kTaskTimeoutMs));
        QCOMPARE(m_a.snack(), QString("❌ Đã huỷ \"Trà đào\" — bếp đã được thông báo"));
        QVERIFY(!saveScreen(&m_a.window, "ban_void_cancelled").isEmpty());
        // A sent line is kept and marked "huy", not deleted. It was the only line on its ticket,
        // so the ticket is cancelled as well.
        QCOMPARE(text("SELECT kitchen_status FROM ban_session_items WHERE id = $1", {a}), QString("huy"));
        QCOMPARE(text("SELECT status FROM kitchen_tickets WHERE session_id = $1", {s}), QString("huy"));
        // The kitchen's notice: table before " (", a cancellation, the dish and its quantity.
        const QJsonObject audit = m_db->exec("SELECT row_to_json(v)::jsonb FROM void_audit_logs v WHERE reference_id = $1", {a})
                                      .scalar().toObject();
        // The two roles must stay apart in the record: the signed-in waiter asked, and the owner
        // of the typed PIN approved.
        QCOMPARE(audit.value("requested_by_user_id").toString(), m_waiter.id);
        QCOMPARE(audit.value("approved_by_user_id").toString(), m_owner.id);
        QCOMPARE(audit.value("label").toString(), QString("Bàn 5 (Món: Trà đào)"));
        const VoidNoticeModel notice = VoidNoticeModel::fromMap(audit);
        QCOMPARE(notice.label, QString("Bàn 5"));
        QVERIFY(!notice.isReduce);
        QCOMPARE(notice.items.size(), 1);
        QCOMPARE(notice.items[0].productName, QString("Trà đào"));
        QCOMPARE(notice.items[0].quantity, 1.0);
        QCOMPARE(count("SELECT count(*) FROM ban_session_void_logs WHERE session_id = $1 AND action = 'cancel'", {s}), 1);
    }

    // Lowering a sent line takes the same reason and PIN path as a cancellation, but the line
    // stays on the order with a smaller quantity.
    void minusOnASentThreeAsksToReduce() {
        const QString s = session();
        const QString a = line(s, m_tea, "Trà đào", 3, 30000);
        QVERIFY(send(s, {a}));
        m_a.bind(m_device->container(), s, "Bàn 5");
        // The second argument is the new quantity, not the difference: 2 asks to go from 3 to 2.
        auto done = startTask(m_a.voids->updateItemQty({row(a)}, Decimal(2)));
        BanReasonDialog *d = nullptr;
        QVERIFY(eventually([&] { return (d = openDialog<BanReasonDialog>(&m_a.window)) != nullptr; }));
        QVERIFY(d->titleLabel()->text().endsWith("Giảm số lượng?"));
        QCOMPARE(d->findChild<QLabel *>("banChangeBox")->text(), QString("\"Trà đào\"\n3 → 2 phần"));
        chooseReason(d, "Nhân viên nhập nhầm");
        QVERIFY(!saveScreen(&m_a.window, "ban_void_reduce_dialog").isEmpty());
        tap(d->confirmButton());
        QVERIFY(typePin(&m_a.window));
        QVERIFY(waitDone(done, e2e::kTaskTimeoutMs));
        QCOMPARE(m_a.snack(), QString("✏️ \"Trà đào\": 3 → 2 phần"));
        // The line keeps its sent status with the quantity lowered to 2, and the kitchen's own
        // item must follow, or the kitchen would still cook 3.
        QCOMPARE(text("SELECT kitchen_status || ':' || quantity::float8 FROM ban_session_items WHERE id = $1", {a}), QString("da_gui:2"));
        QCOMPARE(text("SELECT quantity::float8 FROM kitchen_ticket_items WHERE session_item_id = $1", {a}), QString("2"));
        const QJsonObject audit = m_db->exec("SELECT row_to_json(v)::jsonb FROM void_audit_logs v WHERE reference_id = $1", {a})
                                      .scalar().toObject();
        QCOMPARE(audit.value("label").toString(), QString("Bàn 5 (Giảm món: Trà đào)"));
        const VoidNoticeModel notice = VoidNoticeModel::fromMap(audit);
        QVERIFY(notice.isReduce);
        QCOMPARE(notice.label, QString("Bàn 5"));
        // The notice carries what was taken away, 3 - 2 = 1, not what remains. value(0) gives a
        // default item for an empty list, so a missing item fails the comparison without going out
        // of range.
        QCOMPARE(notice.items.value(0).quantity, 1.0);
        // No loss box for a line the kitchen has not started: no movement.
        QCOMPARE(count("SELECT count(*) FROM stock_movements WHERE reference_id = $1", {s}), 0);
    }

    // Raising a sent line is not written at all: no dialog opens, the sheet is asked to reload
    // once, and the stored quantity stays 2 although 3 was asked for.
    void plusOnASentLineOnlyReloads() {
        const QString s = session();
        const QString a = line(s, m_tea, "Trà đào", 2, 30000);
        QVERIFY(send(s, {a}));
        m_a.bind(m_device->container(), s, "Bàn 5");
        auto done = startTask(m_a.voids->updateItemQty({row(a)}, Decimal(3)));
        QVERIFY(waitDone(done, e2e::kTaskTimeoutMs));
        QCOMPARE(m_a.refreshes, 1);
        QVERIFY(!openDialog<BanReasonDialog>(&m_a.window));
        QCOMPARE(text("SELECT quantity::float8 FROM ban_session_items WHERE id = $1", {a}), QString("2"));
    }

    // Covers a sheet that shows outdated data. The mismatch is noticed before the reason dialog
    // opens, so the waiter is not asked for a reason or PIN that would be of no use.
    void aLineTheKitchenStartedMeanwhileReloads() {
        const QString s = session();
        const QString a = line(s, m_tea, "Trà đào", 1, 30000);
        QVERIFY(send(s, {a}));
        // Taken before the update below, so this copy still says the line is only sent while the
        // database already has it as being cooked.
        const BanSessionItemModel shown = row(a);
        QVERIFY(m_db->exec("UPDATE ban_session_items SET kitchen_status = 'dang_lam' WHERE id = $1", {a}).ok);
        m_a.bind(m_device->container(), s, "Bàn 5");
        auto done = startTask(m_a.voids->removeItem({shown}));
        QVERIFY(waitDone(done, e2e::kTaskTimeoutMs));
        QCOMPARE(m_a.snack(), TableSessionVoids::kChangedText);
        QCOMPARE(m_a.refreshes, 1);
        QVERIFY(!openDialog<BanReasonDialog>(&m_a.window));
        QCOMPARE(text("SELECT kitchen_status FROM ban_session_items WHERE id = $1", {a}), QString("dang_lam"));
    }

    // A write the back end refuses ends in the failure text, with nothing changed.
    void refusedWritesShowTheirFailureTexts() {
        // A trigger that raises an error makes the database itself refuse the write, so the
        // failure reaches the device through the real call. The two triggers below both use this
        // function, each on a different table.
        QVERIFY(m_db->exec("CREATE OR REPLACE FUNCTION public.test_refuse_write() RETURNS trigger LANGUAGE plpgsql AS "
                           "$$BEGIN RAISE EXCEPTION 'refused for the test'; END$$").ok);
        // A failed QVERIFY returns from the test at once. The guard still drops the triggers then,
        // which would otherwise refuse writes in the tests that follow. IF EXISTS covers a return
        // before either one was created.
        const auto dropTriggers = qScopeGuard([&] {
            m_db->exec("DROP TRIGGER IF EXISTS test_refuse ON ban_session_items");
            m_db->exec("DROP TRIGGER IF EXISTS test_refuse ON void_audit_logs");
        });
        const QString s = session();
        const QString unsent = line(s, m_tea, "Trà đào", 1, 30000);
        const QString sent = line(s, m_beef, "Bò lúc lắc", 1, 120000);
        QVERIFY(send(s, {sent}));
        m_a.bind(m_device->container(), s, "Bàn 5");

        // The condition limits the refusal to updates that leave a quantity above 1. The change
        // from 1 to 2 is refused, while the later cancellation of the other line, whose quantity
        // is 1, does not meet this trigger.
        QVERIFY(m_db->exec("CREATE TRIGGER test_refuse BEFORE UPDATE ON ban_session_items FOR EACH ROW "
                           "WHEN (NEW.quantity > 1) EXECUTE FUNCTION public.test_refuse_write()").ok);
        auto plus = startTask(m_a.voids->updateItemQty({row(unsent)}, Decimal(2)));
        QVERIFY(waitDone(plus, e2e::kTaskTimeoutMs));
        QCOMPARE(m_a.snack(), TableSessionVoids::kUpdateFailedText);
        QCOMPARE(text("SELECT quantity::float8 FROM ban_session_items WHERE id = $1", {unsent}), QString("1"));

        // Only the audit record is refused, which is one part of the cancellation. The checks at
        // the end show that the rest goes with it: the line is still "da_gui" and no void log
        // remains.
        QVERIFY(m_db->exec("CREATE TRIGGER test_refuse BEFORE INSERT ON void_audit_logs FOR EACH ROW "
                           "EXECUTE FUNCTION public.test_refuse_write()").ok);
        auto cancel = startTask(m_a.voids->removeItem({row(sent)}));
        BanReasonDialog *d = nullptr;
        QVERIFY(eventually([&] { return (d = openDialog<BanReasonDialog>(&m_a.window)) != nullptr; }));
        chooseReason(d, "Khách đổi ý");
        tap(d->confirmButton());
        QVERIFY(typePin(&m_a.window));
        QVERIFY(waitDone(cancel, e2e::kTaskTimeoutMs));
        QCOMPARE(m_a.snack(), TableSessionVoids::kCancelFailedText);
        QCOMPARE(text("SELECT kitchen_status FROM ban_session_items WHERE id = $1", {sent}), QString("da_gui"));
        QCOMPARE(count("SELECT count(*) FROM void_audit_logs WHERE reference_id = $1", {sent}), 0);
        QCOMPARE(count("SELECT count(*) FROM ban_session_void_logs WHERE session_id = $1", {s}), 0);
    }

    // The sheet may show equal lines as one, so a change to the combined quantity has to be spread
    // over the rows behind it. These lines were never sent, so no reason or PIN is asked for.
    void unsentChangesSpreadOverCombinedRows() {
        const QString s = session();
        const QString first = line(s, m_tea, "Trà đào", 1, 30000);
        const QString second = line(s, m_tea, "Trà đào", 1, 30000);
        m_a.bind(m_device->container(), s, "Bàn 5");
        // The rows hold 1 + 1 = 2 and the target is 3. The extra one goes to the first row, which
        // becomes 2, and its subtotal must follow: 2 x 30000 = 60000.
        auto plus = startTask(m_a.voids->updateItemQty({row(first), row(second)}, Decimal(3)));
        QVERIFY(waitDone(plus, e2e::kTaskTimeoutMs));
        QCOMPARE(text("SELECT string_agg(quantity::float8::text || ':' || subtotal::float8, ',' ORDER BY added_at, id) "
                      "FROM ban_session_items WHERE id IN ($1, $2)", {first, second}).split(',').first(), QString("2:60000"));
        // Both rows are read again, because the change above altered the first one and an outdated
        // copy would be turned away as changed. The total goes from 3 to 2, and the one to drop
        // comes off the last row.
        auto minus = startTask(m_a.voids->updateItemQty({row(first), row(second)}, Decimal(2)));
        QVERIFY(waitDone(minus, e2e::kTaskTimeoutMs));
        // The last row reached 0 and is gone; the first keeps its 2.
        QCOMPARE(count("SELECT count(*) FROM ban_session_items WHERE id = $1", {second}), 0);
        QCOMPARE(text("SELECT quantity::float8 FROM ban_session_items WHERE id = $1", {first}), QString("2"));
        // Removing an unsent line deletes its row, where a sent line would be kept as "huy".
        auto remove = startTask(m_a.voids->removeItem({row(first)}));
        QVERIFY(waitDone(remove, e2e::kTaskTimeoutMs));
        QCOMPARE(count("SELECT count(*) FROM ban_session_items WHERE session_id = $1", {s}), 0);
    }

    // One finished dish is enough to put the whole table on the stricter path: an urgent warning,
    // the PIN, then the commitment, which needs both a reason and a tick before it can be
    // confirmed.
    void aCookedTableIsCancelledWithTheCommitment() {
        const QString s = session();
        const QString a = line(s, m_tea, "Trà đào", 1, 30000);
        const QString b = line(s, m_beef, "Bò lúc lắc", 1, 120000);
        QVERIFY(send(s, {a, b}));
        // Only the second line is moved on; the first stays merely sent, so the table is a mix of
        // the two.
        QVERIFY(m_db->exec("UPDATE ban_session_items SET kitchen_status = 'xong' WHERE id = $1", {b}).ok);
        m_a.bind(m_device->container(), s, "Bàn 5");
        auto done = startTask(m_a.voids->cancelSession());
        QPushButton *go = nullptr;
        QVERIFY(eventually([&] { return (go = buttonText(&m_a.window, "Tiếp tục")) != nullptr; }));
        QVERIFY(buttonText(&m_a.window, "Không"));
        QVERIFY(!saveScreen(&m_a.window, "ban_cancel_table_urgent").isEmpty());
        tap(go);
        QVERIFY(typePin(&m_a.window));
        BanReasonDialog *d = nullptr;
        QVERIFY(eventually([&] { return (d = openDialog<BanReasonDialog>(&m_a.window)) != nullptr; }));
        QCOMPARE(d->kind(), BanReasonDialog::Kind::Commitment);
        QCOMPARE(d->confirmButton()->text(), QString("Đồng ý huỷ bàn"));
        chooseReason(d, "Lý do hao phí khác");
        QVERIFY(!d->confirmButton()->isEnabled());  // the tick too
        tap(d->commitmentBox());
        QVERIFY(d->confirmButton()->isEnabled());
        QVERIFY(!saveScreen(&m_a.window, "ban_cancel_table_commitment").isEmpty());
        tap(d->confirmButton());
        QVERIFY(waitDone(done, e2e::kTaskTimeoutMs));
        QVERIFY(m_a.closed);
        // The sheet is told that a cancellation began and then that it ended, on success too,
        // where it is also closed.
        QCOMPARE(m_a.cancelling, (QList<bool>{true, false}));
        QCOMPARE(text("SELECT status FROM ban_sessions WHERE id = $1", {s}), QString("cancelled"));
        // The table is free again: no open session on it.
        QCOMPARE(count("SELECT count(*) FROM ban_sessions WHERE table_id = (SELECT table_id FROM ban_sessions WHERE id = $1) "
                       "AND status = 'open'", {s}), 0);
        // One record stands for the whole table, with both lines added up: 30000 + 120000 =
        // 150000. The chosen reason is wrapped in the loss and commitment wording, and the
        // approver is the owner whose PIN was typed.
        QCOMPARE(text("SELECT reason || '|' || approved_by_user_id::text || '|' || amount::float8 FROM void_audit_logs "
                      "WHERE reference_id = $1 AND void_type = 'cancel_table'", {s}),
                 QString("[HAO PHÍ - Lý do hao phí khác] Đã ký cam kết chịu trách nhiệm|%1|150000").arg(m_owner.id));
        // The session's void log goes by line, unlike the single record above: two lines on the
        // table, two entries.
        QCOMPARE(count("SELECT count(*) FROM ban_session_void_logs WHERE session_id = $1", {s}), 2);
    }

    // With nothing sent to the kitchen, the first question offers "Huỷ bàn" in place of "Tiếp
    // tục", and the dialog after the PIN is of the TableReason kind: a reason alone enables the
    // confirm button, and it is stored as it stands.
    void aPlainTableCancellationAsksForAReason() {
        const QString s = session();
        line(s, m_tea, "Trà đào", 1, 30000);
        m_a.bind(m_device->container(), s, "Bàn 5");
        auto done = startTask(m_a.voids->cancelSession());
        QPushButton *yes = nullptr;
        QVERIFY(eventually([&] { return (yes = buttonText(&m_a.window, "Huỷ bàn")) != nullptr; }));
        QVERIFY(!saveScreen(&m_a.window, "ban_cancel_table_plain").isEmpty());
        tap(yes);
        QVERIFY(typePin(&m_a.window));
        BanReasonDialog *d = nullptr;
        QVERIFY(eventually([&] { return (d = openDialog<BanReasonDialog>(&m_a.window)) != nullptr; }));
        QCOMPARE(d->kind(), BanReasonDialog::Kind::TableReason);
        QVERIFY(!d->confirmButton()->isEnabled());
        chooseReason(d, "Mở nhầm bàn");
        QVERIFY(!saveScreen(&m_a.window, "ban_cancel_table_reason").isEmpty());
        tap(d->confirmButton());
        QVERIFY(waitDone(done, e2e::kTaskTimeoutMs));
        QCOMPARE(text("SELECT status FROM ban_sessions WHERE id = $1", {s}), QString("cancelled"));
        QCOMPARE(text("SELECT reason FROM void_audit_logs WHERE reference_id = $1", {s}), QString("Mở nhầm bàn"));
    }

    // A PIN approval lasts 120 s on the server; a commitment signed 100 s after the PIN asks for
    // a fresh one, and the table is cancelled once.
    void aCommitmentLeftOpenAsksForASecondPin() {
        // From here the test moves time by hand. It starts at the real time and must stay in scope
        // to the end, since the dialogs and the age of the approval are both measured on it.
        ScopedTestClock clock(QDateTime::currentDateTimeUtc());
        // Animations and the PIN dialog's check run on the test clock: it moves while the test waits.
        auto until = [&](const std::function<bool()> &condition) {
            // Each look at the condition first moves the clock by 100 ms, so ten tries pass one
            // second of test time. The advance has to sit inside the polled function, as a clock
            // moved once beforehand would stop again.
            return eventually([&] {
                clock->advance(std::chrono::milliseconds(100));
                return condition();
            });
        };
        // Gives a running animation a second of test time to end, so the tap lands on a button
        // that has come to rest.
        auto press = [&](QAbstractButton *b) {
            clock->advance(std::chrono::seconds(1));
            tap(b);
        };
        // Taken from the server's clock before anything happens. The same waiter got approvals in
        // earlier tests, and the last check uses this moment to leave those out.
        const QString since = text("SELECT now()::text");
        const QString s = session();
        const QString b = line(s, m_beef, "Bò lúc lắc", 1, 120000);
        QVERIFY(send(s, {b}));
        // A dish being cooked sends the table down the commitment path, the one where the PIN
        // comes before a dialog that can stay open for long.
        QVERIFY(m_db->exec("UPDATE ban_session_items SET kitchen_status = 'dang_lam' WHERE id = $1", {b}).ok);
        m_a.bind(m_device->container(), s, "Bàn 5");
        auto done = startTask(m_a.voids->cancelSession());
        QPushButton *go = nullptr;
        QVERIFY(until([&] { return (go = buttonText(&m_a.window, "Tiếp tục")) != nullptr; }));
        press(go);
        QVERIFY(typePin(&m_a.window));
        BanReasonDialog *d = nullptr;
        QVERIFY(until([&] { return (d = openDialog<BanReasonDialog>(&m_a.window)) != nullptr; }));
        // This moves only the clock of the test process. The database keeps its own time, so the
        // stored approval is expired separately just below.
        clock->advance(std::chrono::seconds(100));
        // The server's own clock agrees: the first approval has run out.
        QVERIFY(m_db->exec("UPDATE app_private.manager_approvals SET expires_at = now() - interval '1 second' "
                           "WHERE caller_id = $1 AND used_at IS NULL", {m_waiter.id}).ok);
        chooseReason(d, "Khách bỏ trốn / bùng bill");
        // Each press adds a second, so the confirmation comes at least 102 s after the commitment
        // dialog was found. That is still short of the server's 120 s, yet the device already asks
        // for the PIN again.
        press(d->commitmentBox());
        press(d->confirmButton());
        QVERIFY(until([&] { return openDialog<ManagerPinInputDialog>(&m_a.window) != nullptr; }));
        QVERIFY(typePin(&m_a.window));
        // Polled through until so that the test clock keeps moving while the cancellation
        // finishes.
        QVERIFY(until([&] { return done->done; }));
        QVERIFY2(!done->error, qPrintable(done->errorText()));
        QCOMPARE(text("SELECT status FROM ban_sessions WHERE id = $1", {s}), QString("cancelled"));
        QCOMPARE(count("SELECT count(*) FROM void_audit_logs WHERE reference_id = $1", {s}), 1);
        // Two PINs, and only the fresh approval was spent.
        QCOMPARE(text("SELECT string_agg((used_at IS NOT NULL)::text, ',' ORDER BY created_at) FROM app_private.manager_approvals "
                      "WHERE caller_id = $1 AND created_at >= $2::timestamptz", {m_waiter.id, since}),
                 QString("false,true"));
    }

    // Two devices cancel the same sent line: one cancellation, one pair of records, one movement;
    // the other is told the line changed.
    void twoDevicesCancelOneSentLine() {
        // Both devices act on the same snapshot, and both dialogs are open before either one
        // confirms. The second therefore gets through its reason and PIN, and is turned away only
        // when its write reaches a line that is already cancelled.
        const QString s = session();
        const QString a = line(s, m_tea, "Trà đào", 2, 30000);
        QVERIFY(send(s, {a}));
        // A line being cooked brings up the loss box, already ticked, so the winning cancellation
        // also takes stock. An accepted second one would show up as a second movement.
        QVERIFY(m_db->exec("UPDATE ban_session_items SET kitchen_status = 'dang_lam' WHERE id = $1", {a}).ok);
        const BanSessionItemModel shown = row(a);
        // Earlier tests may have used up tea, so the expected stock is worked out from this
        // reading and not from the seeded 10.
        const QString stockBefore = text("SELECT stock_qty::float8 FROM products WHERE id = $1", {m_tea});
        m_a.bind(m_device->container(), s, "Bàn 5");
        m_b.bind(m_other->container(), s, "Bàn 5");
        auto first = startTask(m_a.voids->removeItem({shown}));
        auto second = startTask(m_b.voids->removeItem({shown}));
        BanReasonDialog *da = nullptr;
        BanReasonDialog *db = nullptr;
        // openDialog looks in one window at a time, which keeps the two devices' dialogs apart.
        // Both must be up before the test goes on.
        QVERIFY(eventually([&] { return (da = openDialog<BanReasonDialog>(&m_a.window)) && (db = openDialog<BanReasonDialog>(&m_b.window)); }));
        QVERIFY(da->lossBox() && da->lossBox()->isChecked());
        QCOMPARE(da->findChild<QLabel *>("banCancelBanner")->text(), QString("⚠️ Bếp đang làm món này!\nBếp sẽ thấy thông báo huỷ."));
        chooseReason(da, "Hết món");
        tap(da->confirmButton());
        QVERIFY(typePin(&m_a.window));
        // The first cancellation must be complete before the second is confirmed; otherwise either
        // device could win and the checks on the second window would not hold.
        QVERIFY(waitDone(first, e2e::kTaskTimeoutMs));
        chooseReason(db, "Hết món");
        tap(db->confirmButton());
        QVERIFY(typePin(&m_b.window));
        QVERIFY(waitDone(second, e2e::kTaskTimeoutMs));
        QCOMPARE(m_b.snack(), TableSessionVoids::kChangedText);
        QCOMPARE(count("SELECT count(*) FROM void_audit_logs WHERE reference_id = $1", {a}), 1);
        QCOMPARE(count("SELECT count(*) FROM ban_session_void_logs WHERE session_id = $1", {s}), 1);
        QCOMPARE(count("SELECT count(*) FROM stock_movements WHERE reference_id = $1 AND reason = 'loss'", {s}), 1);
        // The 2 are taken once: starting at 10 this gives 8, where a double booking would give 6.
        // QString::number formats the expected value the same way as text() does the stored one.
        QCOMPARE(text("SELECT stock_qty::float8 FROM products WHERE id = $1", {m_tea}), QString::number(stockBefore.toDouble() - 2));
    }

    // Both devices saw 1 and ask for 2. The stored 2 alone proves little, since an overwrite by
    // the second device would give the same figure; the notice and the single reload on its window
    // show that its write was turned away.
    void twoDevicesPlusOneUnsentLine() {
        const QString s = session();
        const QString a = line(s, m_tea, "Trà đào", 1, 30000);
        const BanSessionItemModel shown = row(a);
        m_a.bind(m_device->container(), s, "Bàn 5");
        m_b.bind(m_other->container(), s, "Bàn 5");
        auto first = startTask(m_a.voids->updateItemQty({shown}, Decimal(2)));
        QVERIFY(waitDone(first, e2e::kTaskTimeoutMs));
        auto second = startTask(m_b.voids->updateItemQty({shown}, Decimal(2)));
        QVERIFY(waitDone(second, e2e::kTaskTimeoutMs));
        QCOMPARE(text("SELECT quantity::float8 FROM ban_session_items WHERE id = $1", {a}), QString("2"));
        QCOMPARE(m_b.snack(), TableSessionVoids::kChangedText);
        QCOMPARE(m_b.refreshes, 1);
    }

    // The table is cancelled with the lines read when "Huỷ bàn" was pressed; a dish another device
    // adds meanwhile keeps the table open, and a settlement that wins leaves the loser nothing.
    void aTableCancellationLosesToAChangeMeanwhile_data() {
        // The two rows differ only in what happens while the reason dialog is open: another line
        // appears, or the session is settled.
        QTest::addColumn<bool>("settled");
        QTest::newRow("a dish added") << false;
        QTest::newRow("settled meanwhile") << true;
    }
    void aTableCancellationLosesToAChangeMeanwhile() {
        QFETCH(bool, settled);
        const QString s = session();
        const QString a = line(s, m_tea, "Trà đào", 1, 30000);
        QVERIFY(send(s, {a}));
        m_a.bind(m_device->container(), s, "Bàn 5");
        auto done = startTask(m_a.voids->cancelSession());
        QPushButton *yes = nullptr;
        QVERIFY(eventually([&] { return (yes = buttonText(&m_a.window, "Huỷ bàn")) != nullptr; }));
        tap(yes);
        QVERIFY(typePin(&m_a.window));
        BanReasonDialog *d = nullptr;
        // Once this dialog is up, the table's lines have been read and the PIN accepted. The
        // change below thus falls between that reading and the server call, which is the gap under
        // test.
        QVERIFY(eventually([&] { return (d = openDialog<BanReasonDialog>(&m_a.window)) != nullptr; }));
        QString added;
        if (settled) {
            QVERIFY(m_db->exec("UPDATE ban_sessions SET status = 'closed', closed_at = now() WHERE id = $1", {s}).ok);
        } else {
            added = line(s, m_tea, "Trà đào", 1, 30000);
        }
        chooseReason(d, "Khách đổi ý");
        tap(d->confirmButton());
        QVERIFY(waitDone(done, e2e::kTaskTimeoutMs));
        // Both cases give the same text, with the step that failed in brackets, even though the
        // settled table is in fact no longer open.
        QCOMPARE(m_a.snack(), QString("Hủy bàn CHƯA hoàn tất (hủy bàn trên máy chủ). Bàn vẫn mở — kiểm tra mạng rồi hủy lại, "
                                      "hoặc báo chủ quán."));
        QVERIFY(!m_a.closed);
        // A failed cancellation must also end with false, so that the sheet, which stays open
        // here, leaves its cancelling state.
        QCOMPARE(m_a.cancelling, (QList<bool>{true, false}));
        // The cancellation is all or nothing: no audit record, no void log, and the line already
        // sent keeps its status.
        QCOMPARE(count("SELECT count(*) FROM void_audit_logs WHERE reference_id = $1", {s}), 0);
        QCOMPARE(count("SELECT count(*) FROM ban_session_void_logs WHERE session_id = $1", {s}), 0);
        QCOMPARE(text("SELECT kitchen_status FROM ban_session_items WHERE id = $1", {a}), QString("da_gui"));
        // The winner's state stands: a settled session stays closed and is not turned into a
        // cancelled one, and a table with a new dish stays open.
        QCOMPARE(text("SELECT status FROM ban_sessions WHERE id = $1", {s}), settled ? QString("closed") : QString("open"));
        if (!settled) QCOMPARE(text("SELECT kitchen_status FROM ban_session_items WHERE id = $1", {added}), QString("chua_gui"));
    }

    // Food already used, booked as a loss by the void itself (the device writes no stock): through
    // the recipe when there is one, else on the product's own stock, each movement naming the
    // session. A waiter's void with a manager's approval.
    void wastage_data() {
        // One case per way of booking the loss, both for a line of 2, so that the amounts can be
        // compared directly.
        QTest::addColumn<bool>("withRecipe");
        QTest::newRow("two-ingredient recipe, 2 servings") << true;
        QTest::newRow("no recipe") << false;
    }
    void wastage() {
        QFETCH(bool, withRecipe);
        const QString s = session();
        const QString product = withRecipe ? m_beef : m_tea;
        const QString name = withRecipe ? QStringLiteral("Bò lúc lắc") : QStringLiteral("Trà đào");
        const QString sent = line(s, product, name, 2, withRecipe ? 120000 : 30000);
        QVERIFY(send(s, {sent}));
        // Reads one product's stock as a number, through text() and its six significant digits,
        // which is ample for the small amounts used here.
        auto stock = [&](const QString &id) { return text("SELECT stock_qty::float8 FROM products WHERE id = $1", {id}).toDouble(); };
        // All four are read before the void, as other tests draw on the same stock; the checks
        // below compare differences only.
        const double tea = stock(m_tea), meat = stock(m_meat), onion = stock(m_onion), beef = stock(m_beef);
        // The approval is fetched under the waiter's claims without any dialog, because this test
        // calls the service directly. A wrong PIN would show as an empty id.
        const QString approval = m_db->rpcAs("authenticated", PgClaims::store(m_waiter.id, m_store.id), "verify_manager_quick_pin_v4",
                                             {{"p_store_id", m_store.id}, {"p_pin", "246810"}})
                                     .object().value("approval_id").toString();
        QVERIFY(!approval.isEmpty());
        AppDevice &dev = *m_device;
        // The service is given functions for the client and for new ids, so it fetches each when
        // it needs one. The captured device belongs to the fixture and outlives this local object.
        const BanLineChangeService svc([&dev] { return &dev.client(); }, m_store.id,
                                       [] { return QUuid::createUuid().toString(QUuid::WithoutBraces); });
        // The default Decimal leaves nothing of the line, so its whole quantity of 2 is voided.
        // The true asks for the loss to be booked, and the approval stands in for the PIN dialog.
        auto task = startTask(svc.voidSent(s, {BanRowChange{row(sent), Decimal()}}, "Khác", "Bàn 5", true, approval));
        QVERIFY(waitDone(task, e2e::kTaskTimeoutMs));
        QVERIFY2(!task->error, qPrintable(task->errorText()));
        // Two separate outcomes: the check above is for an exception from the task, this one for a
        // refusal that came back as a normal result with a message.
        QVERIFY2(task->value->ok(), qPrintable(task->value->message));
        // Two servings take 2 x 150 g = 0.3 kg of beef and 2 x 50 g = 0.1 kg of onion, so from the
        // seeded 5 and 3 they leave 4.7 and 2.9. QCOMPARE is tolerant with doubles, so the
        // rounding of such fractions does not matter. The dish's own stock stays as it was.
        if (withRecipe) {
            QCOMPARE(stock(m_meat), meat - 0.3);
            QCOMPARE(stock(m_onion), onion - 0.1);
            QCOMPARE(stock(m_beef), beef);
            // Sorted by delta, the larger loss comes first, as -0.3 is below -0.1. Both movements
            // carry the same note, which names the dish that was voided and not the ingredient.
            QCOMPARE(text("SELECT string_agg(delta::float8::text || ':' || reason || ':' || note, ',' ORDER BY delta) FROM stock_movements "
                          "WHERE reference_id = $1", {s}),
                     QString("-0.3:loss:Hao hụt hủy món: \"Bò lúc lắc\" x 2 tại Bàn \"Bàn 5\" (Lý do: Khác),"
                             "-0.1:loss:Hao hụt hủy món: \"Bò lúc lắc\" x 2 tại Bàn \"Bàn 5\" (Lý do: Khác)"));
        } else {
            // With no recipe the 2 come off the product itself in a single movement. Its note has
            // no "x 2", unlike the notes written for ingredients.
            QCOMPARE(stock(m_tea), tea - 2);
            QCOMPARE(text("SELECT string_agg(delta::float8::text || ':' || reason || ':' || note, ',') FROM stock_movements "
                          "WHERE reference_id = $1", {s}),
                     QString("-2:loss:Hao hụt hủy món: \"Trà đào\" tại Bàn \"Bàn 5\" (Lý do: Khác)"));
        }
    }
};

// These tests show real widgets, so they need the full application object that this macro creates.
QTEST_MAIN(TestTableSessionVoids)
#include "test_table_session_voids.moc"
