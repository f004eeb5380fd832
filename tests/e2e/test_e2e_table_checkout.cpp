// A table's checkout through the application's own objects against the local back end: one
// settlement per table whatever is tapped twice, lost on the way, rebuilt, changed on another
// device or re-priced by the server meanwhile.
#include <QJsonArray>
#include <QtTest>

#include "core/repositories/ban_repository.h"
#include "core/repositories/shared_preferences_settlement_operation_storage.h"
#include "modules/qr_order/services/settlement_operation_manager.h"
#include "modules/qr_order/services/table_checkout.h"
#include "tests/e2e/e2e_dining_store.h"
#include "tests/e2e/e2e_lost_answers.h"
#include "tests/e2e/e2e_support.h"
#include "tests/support/pg/pg_fixture.h"
#include "tests/support/pg/pg_session.h"

using namespace e2e;

namespace {

// The paths are written as device A's proxy sees them, so a cue set with loseAnswers hits that one
// call and leaves the device's other requests alone.
const QString kSettlePath = QStringLiteral("/supabase/rest/v1/rpc/settle_ban_session_v5");
const QString kReconcilePath = QStringLiteral("/supabase/rest/v1/rpc/reconcile_ban_settlement_v1");

// Sets the amount only; every other field keeps the default of CheckoutIntent. A test that adds a
// discount has to lower the amount itself, as the points test does: 500 000 less 10 000 gives 490
// 000.
CheckoutIntent cash(Decimal total) {
    CheckoutIntent i;
    i.amountBeforeSurcharge = total;
    return i;
}

// The quote dialog's callback has to return a task, so a fixed yes or no is wrapped in a coroutine
// that never waits.
QCoro::Task<bool> answer(bool yes) { co_return yes; }

}  // namespace

// All tests share one store, one back end and two signed-in devices, and each opens its own table
// session, so what is counted per session belongs to that test alone. Device A talks through the
// proxy, where its requests are counted and its answers can be lost, while B plays the other
// cashier and reads lines without touching A's count. Settlement keys live in a device's
// preferences and outlast the checkout objects, so each test that settles or is refused has to
// leave none behind for the next.
class TestE2eTableCheckout : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cashSettlesOnceAndFreesTheTable();
    void aDoubleTapMakesOneCall();
    void aLostReplyIsReconciled();
    void bothLostKeepTheKeyAcrossARebuildAndReplay();
    void aChangedQuoteIsConfirmedOnceThenRefused();
    void twoDevicesSettleOneTable();
    void aDishAddedElsewhereIsNeverBilledUnseen();
    void linesBilledRoundedEachPayFirstTime();
    void aVoucherWithTheSheetsPointsPays();
    void ownerGoneWhileTheSettlementIsSentStillSettlesAndClearsTheKey();

private:
    // The flow holds shared pointers to the same repository and key manager, so the two members
    // beside it are only extra handles: a test may drop them and the flow still works.
    struct Checkout {
        std::shared_ptr<BanRepository> repo;
        std::shared_ptr<SettlementOperationManager> keys;
        std::unique_ptr<TableCheckout> flow;
    };
    // The objects a session sheet builds, on a device's own services and preferences.
    Checkout build(AppDevice &device);
    // Read on device B, so the request does not pass A's proxy and cannot add to the calls a test
    // counts there.
    QList<BanSessionItemModel> linesOf(const QString &sessionId);
    QString sessionStatus(const QString &sessionId) {
        return m_w.db->exec(QStringLiteral("SELECT status FROM ban_sessions WHERE id = $1"), {sessionId}).scalar().toString();
    }
    // Looks at the whole device, not one session: a key left by an earlier test would fail the
    // checks of a later one.
    bool pendingKeyKept(AppDevice &device);
    void loseAnswers(const QString &path) { m_w.lost->lose(path); }
    void takeLeftoverCues() { m_w.lost->takeLeftoverCues(); }

    // Declared before the devices, which are built on its back end, so that it is destroyed after
    // them.
    DiningStore m_w;
    std::unique_ptr<AppDevice> m_a;
    std::unique_ptr<AppDevice> m_b;
    PgFixture::Account m_cashier, m_waiter;
};

// The dish costs 250 000 đ, and the amounts in the tests follow from it: a session opened with 2
// dishes comes to 500 000, one opened with 1 to 250 000.
void TestE2eTableCheckout::initTestCase() {
    const QString error = m_w.start(QStringLiteral("Chủ Lan"), QStringLiteral("Quán Lan"),
                                    {QStringLiteral("Thu ngân Vy"), QStringLiteral("Thu ngân Khoa")}, QStringLiteral("Lầu 1"),
                                    QStringLiteral("Lẩu thái"), 250000);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    m_cashier = m_w.cashiers.at(0);
    m_waiter = m_w.cashiers.at(1);
    m_a = std::make_unique<AppDevice>(*m_w.backend);
    // Only A is given the proxy, on both of its connections. B is started without it, so lost
    // answers and forwarded() concern A alone.
    m_a->start(std::make_shared<ViaProxy>(*m_w.proxy), std::make_shared<ViaProxy>(*m_w.proxy));
    E2E_AWAIT(a, m_a->signIn(m_cashier.phone, m_cashier.password));
    // signIn yields an optional error text: an empty optional means signed in, and value_or only
    // supplies the failure message.
    QVERIFY2(!*a->value, qPrintable(a->value->value_or(QString())));
    m_b = std::make_unique<AppDevice>(*m_w.backend);
    m_b->start();
    E2E_AWAIT(b, m_b->signIn(m_waiter.phone, m_waiter.password));
    QVERIFY2(!*b->value, qPrintable(b->value->value_or(QString())));
}

// The devices go first, because they still work on the back end that stop() takes down.
void TestE2eTableCheckout::cleanupTestCase() {
    m_a.reset();
    m_b.reset();
    m_w.stop();
}

// Runs before each test and brings the redeem rate back to its default of 1 000 đ a point. The
// quote test leaves 3 000 behind; with that rate the 500 points of the voucher test would no
// longer be worth the 500 000 đ its sheet claims.
void TestE2eTableCheckout::init() {
    QVERIFY(m_w.db->exec(QStringLiteral("DELETE FROM app_settings WHERE store_id = $1 AND key = 'loyalty_redeem_rate'"), {m_w.store}).ok);
}

// Every call makes a new repository, storage and key manager over the device's one set of
// preferences. Two builds on the same device therefore stand for two sheets, or for the
// application before and after a restart, and a pending key written by one is found by the other.
TestE2eTableCheckout::Checkout TestE2eTableCheckout::build(AppDevice &device) {
    Checkout c;
    c.repo = std::make_shared<BanRepository>(device.services());
    auto storage = std::make_shared<SharedPreferencesSettlementOperationStorage>(device.services().preferencesPtr());
    c.keys = std::make_shared<SettlementOperationManager>(storage);
    // The flow keeps this bare pointer inside its store lookup, so the device has to outlive every
    // flow built on it. Both devices live until cleanupTestCase.
    AppServices *root = &device.services();
    c.flow = std::make_unique<TableCheckout>(
        c.repo, c.keys, [root] { return StoreAuthService::getStoreInfo(root->preferencesPtr()); });
    return c;
}

// A timeout, a failed read and a missing value all come back as an empty list, so a read that went
// wrong shows up later as a checkout outcome the test did not expect.
QList<BanSessionItemModel> TestE2eTableCheckout::linesOf(const QString &sessionId) {
    BanRepository repo(m_b->services());
    auto read = startTask(repo._querySessionItems(sessionId));
    if (!waitDone(read, kTaskTimeoutMs) || read->error || !read->value) return {};
    return *read->value;
}

// Matches on the prefix, since the rest of the stored name is of no interest here: one pending key
// of any table is enough for true.
bool TestE2eTableCheckout::pendingKeyKept(AppDevice &device) {
    for (const QString &k : device.prefs->keys())
        if (k.startsWith(QStringLiteral("settlement_v5_pending"))) return true;
    return false;
}

// The plain case the other tests vary. Two dishes make 500 000 đ, the outcome is no replay, and
// the single order number is also the receipt's label.
void TestE2eTableCheckout::cashSettlesOnceAndFreesTheTable() {
    const QString s = m_w.openSession(2);
    Checkout c = build(*m_a);
    E2E_AWAIT(out, c.flow->checkout(s, QStringLiteral("Bàn 1"), cash(500000), linesOf(s)));
    QVERIFY2(out->value->status == CheckoutOutcome::Status::Settled, qPrintable(out->value->error));
    QCOMPARE(out->value->details.total, Decimal(500000));
    QVERIFY(!out->value->details.isReplay);
    QCOMPARE(out->value->details.orderNumbers.size(), 1);
    QCOMPARE(out->value->details.receiptLabel(), out->value->details.orderNumbers.first());
    // bookings gives three counts for the session. Throughout this class {1, 1, 1} is a table
    // settled exactly once and {0, 0, 0} one on which nothing was written.
    QCOMPARE(m_w.bookings(s), (QList<qint64>{1, 1, 1}));
    QCOMPARE(sessionStatus(s), QStringLiteral("closed"));
    QVERIFY(!pendingKeyKept(*m_a));
    QVERIFY(!c.flow->running());
}

void TestE2eTableCheckout::aDoubleTapMakesOneCall() {
    const QString s = m_w.openSession(1);
    Checkout c = build(*m_a);
    const QList<BanSessionItemModel> lines = linesOf(s);
    // Taken after the lines are read and the flow is built, so the difference at the end holds
    // nothing but the checkouts' own requests.
    const int calls = m_w.proxy->forwarded();
    auto first = startTask(c.flow->checkout(s, QStringLiteral("Bàn 2"), cash(250000), lines));
    // Started before the event loop has had a turn, so the first checkout is still in flight. The
    // same flow must answer Busy at once, without waiting, which is why the task is expected to be
    // done on the next line.
    auto second = startTask(c.flow->checkout(s, QStringLiteral("Bàn 2"), cash(250000), lines));
    QVERIFY(second->done);
    QCOMPARE(second->value->status, CheckoutOutcome::Status::Busy);
    // A second sheet of the same table on this device meets the settlement in flight.
    Checkout other = build(*m_a);
    // This flow is not the one that is running, so it is not Busy: it waits for the settlement
    // under way and reports the same settlement id. Both tasks are awaited only after all three
    // have started, otherwise there would be nothing in flight to meet.
    auto third = startTask(other.flow->checkout(s, QStringLiteral("Bàn 2"), cash(250000), lines));
    QVERIFY(waitDone(first, kTaskTimeoutMs));
    QVERIFY(waitDone(third, kTaskTimeoutMs));
    QCOMPARE(first->value->status, CheckoutOutcome::Status::Settled);
    QCOMPARE(third->value->status, CheckoutOutcome::Status::Settled);
    QCOMPARE(third->value->details.settlementId, first->value->details.settlementId);
    // One request reached the back end: the settlement itself.
    QCOMPARE(m_w.proxy->forwarded() - calls, 1);
    QCOMPARE(m_w.bookings(s), (QList<qint64>{1, 1, 1}));
}

// The settlement is written on the server but its answer never reaches the device. The same
// checkout call then finds it by reconciling, so the cashier sees Settled without tapping again.
void TestE2eTableCheckout::aLostReplyIsReconciled() {
    const QString s = m_w.openSession(1);
    Checkout c = build(*m_a);
    // The cue has to be in place before the checkout starts, since the settlement is the call it
    // is meant for.
    loseAnswers(kSettlePath);
    E2E_AWAIT(out, c.flow->checkout(s, QStringLiteral("Bàn 3"), cash(250000), linesOf(s)));
    takeLeftoverCues();
    QVERIFY2(out->value->status == CheckoutOutcome::Status::Settled, qPrintable(out->value->error));
    // Found again after the lost reply, it is no replay: this device prints its receipt.
    QVERIFY(!out->value->details.isReplay);
    QCOMPARE(out->value->details.total, Decimal(250000));
    QCOMPARE(m_w.bookings(s), (QList<qint64>{1, 1, 1}));
    QVERIFY(!pendingKeyKept(*m_a));
}

void TestE2eTableCheckout::bothLostKeepTheKeyAcrossARebuildAndReplay() {
    const QString s = m_w.openSession(1);
    const QList<BanSessionItemModel> lines = linesOf(s);
    {
        // The inner block ends the life of these objects, so the preferences are all that can
        // carry the key over to the second checkout.
        Checkout c = build(*m_a);
        loseAnswers(kSettlePath);
        // With the reconcile answer gone too, the device cannot tell a paid table from an unpaid
        // one. It must report failure and keep the key; a new key on the next try would no longer
        // point to the settlement that may already exist.
        loseAnswers(kReconcilePath);
        E2E_AWAIT(lost, c.flow->checkout(s, QStringLiteral("Bàn 4"), cash(250000), lines));
        takeLeftoverCues();
        QCOMPARE(lost->value->status, CheckoutOutcome::Status::Failed);
        QCOMPARE(lost->value->code, QStringLiteral("NETWORK_UNCERTAIN"));
        QCOMPARE(lost->value->message,
                 QStringLiteral("Chưa xác định được trạng thái thanh toán. Không đổi nội dung thanh toán; hãy thử lại để hệ thống đối soát."));
        QVERIFY(pendingKeyKept(*m_a));
    }
    // The application's objects are built again on the same preferences: the same key replays.
    Checkout again = build(*m_a);
    // Lines and amount are the same as in the first try, as the message asked of the cashier.
    E2E_AWAIT(out, again.flow->checkout(s, QStringLiteral("Bàn 4"), cash(250000), lines));
    QVERIFY2(out->value->status == CheckoutOutcome::Status::Settled, qPrintable(out->value->error));
    // Unlike the reconciled case above, this answer comes from a second checkout repeating a known
    // key, so it is marked as a replay. The table is still booked once.
    QVERIFY(out->value->details.isReplay);
    QCOMPARE(m_w.bookings(s), (QList<qint64>{1, 1, 1}));
    QVERIFY(!pendingKeyKept(*m_a));
}

void TestE2eTableCheckout::aChangedQuoteIsConfirmedOnceThenRefused() {
    const QString customer =
        m_w.db->exec(QStringLiteral("INSERT INTO customers (store_id, name, phone, loyalty_pts) VALUES ($1, 'Chị Mai', '0903111222', 500) "
                                  "RETURNING id::text"),
                   {m_w.store})
            .scalar()
            .toString();
    // These figures hold at the default rate: 10 points make 10 000 đ, leaving 490 000 of 500 000.
    // At 2 000 đ a point the server arrives at 20 000 and 480 000, so the two disagree.
    CheckoutIntent points = cash(500000);
    points.customerId = customer;
    points.pointsUsed = 10;
    points.discount = 10000;  // 10 points at the default 1 000 đ
    points.amountBeforeSurcharge = 490000;

    // The owner changed the redeem rate while the sheet was open: one dialog, one retry.
    QVERIFY(m_w.db->exec(QStringLiteral("INSERT INTO app_settings (store_id, key, value) VALUES ($1, 'loyalty_redeem_rate', '2000')"),
                       {m_w.store})
                .ok);
    const QString s = m_w.openSession(2);
    Checkout c = build(*m_a);
    // Records each dialog with the server's discount and the payable the sheet had shown.
    // Comparing the whole list later also proves that the dialog came up only once.
    QList<std::pair<Decimal, Decimal>> asked;
    c.flow->setQuoteConfirm([&asked](AuthoritativeQuote q, Decimal oldPayable) {
        asked << std::make_pair(q.discount, oldPayable);
        return answer(true);
    });
    E2E_AWAIT(out, c.flow->checkout(s, QStringLiteral("Bàn 5"), points, linesOf(s)));
    QVERIFY2(out->value->status == CheckoutOutcome::Status::Settled, qPrintable(out->value->error));
    QCOMPARE(asked, (QList<std::pair<Decimal, Decimal>>{{Decimal(20000), Decimal(490000)}}));
    // The total is the confirmed quote, 500 000 less 10 × 2 000, and not the 490 000 first sent.
    QCOMPARE(out->value->details.total, Decimal(480000));
    QCOMPARE(out->value->details.discount, Decimal(20000));
    QCOMPARE(m_w.bookings(s), (QList<qint64>{1, 1, 1}));

    // Changed again during the dialog: the retry is refused too and the key goes.
    const QString t = m_w.openSession(2);
    Checkout d = build(*m_a);
    PgSession *db = m_w.db.get();
    const QString store = m_w.store;
    int dialogs = 0;
    // The rate moves on while the dialog is open. The cashier agrees to 20 000 đ, but at 3 000 đ a
    // point the server now reckons 30 000, so the retry no longer fits either.
    d.flow->setQuoteConfirm([db, store, &dialogs](AuthoritativeQuote, Decimal) {
        ++dialogs;
        db->exec(QStringLiteral("UPDATE app_settings SET value = '3000' WHERE store_id = $1 AND key = 'loyalty_redeem_rate'"), {store});
        return answer(true);
    });
    E2E_AWAIT(twice, d.flow->checkout(t, QStringLiteral("Bàn 6"), points, linesOf(t)));
    QCOMPARE(twice->value->status, CheckoutOutcome::Status::Failed);
    QCOMPARE(twice->value->message, TableCheckout::kFailure);
    QCOMPARE(twice->value->code, QStringLiteral("FINANCIAL_QUOTE_CHANGED"));
    // One dialog per checkout: a second mismatch ends in a failure instead of asking again, so a
    // price that keeps moving cannot trap the cashier in a loop.
    QCOMPARE(dialogs, 1);
    QCOMPARE(m_w.bookings(t), (QList<qint64>{0, 0, 0}));
    QVERIFY(!pendingKeyKept(*m_a));

    // Declined: nothing shown, nothing settled, the key goes.
    const QString u = m_w.openSession(1);
    Checkout e = build(*m_a);
    e.flow->setQuoteConfirm([](AuthoritativeQuote, Decimal) { return answer(false); });
    // A discount of 5 000 with neither points nor voucher behind it, and an amount that was not
    // lowered, is enough to make the server's quote differ and bring up the dialog.
    CheckoutIntent wrong = cash(250000);
    wrong.discount = 5000;
    E2E_AWAIT(declined, e.flow->checkout(u, QStringLiteral("Bàn 7"), wrong, linesOf(u)));
    // The cashier chose to stop, so the outcome is Quiet, not Failed.
    QCOMPARE(declined->value->status, CheckoutOutcome::Status::Quiet);
    QCOMPARE(m_w.bookings(u), (QList<qint64>{0, 0, 0}));
    QVERIFY(!pendingKeyKept(*m_a));
}

// Both devices send before either is awaited, each with a key in its own preferences. Which one
// wins is left open, so the test counts the settled outcomes and accepts the other only with the
// message that the table was already paid.
void TestE2eTableCheckout::twoDevicesSettleOneTable() {
    const QString s = m_w.openSession(1);
    const QList<BanSessionItemModel> lines = linesOf(s);
    Checkout a = build(*m_a);
    Checkout b = build(*m_b);
    auto fromA = startTask(a.flow->checkout(s, QStringLiteral("Bàn 8"), cash(250000), lines));
    auto fromB = startTask(b.flow->checkout(s, QStringLiteral("Bàn 8"), cash(250000), lines));
    QVERIFY(waitDone(fromA, kTaskTimeoutMs));
    QVERIFY(waitDone(fromB, kTaskTimeoutMs));
    QList<CheckoutOutcome> outs{*fromA->value, *fromB->value};
    int settled = 0;
    for (const CheckoutOutcome &o : outs) {
        if (o.status == CheckoutOutcome::Status::Settled) {
            ++settled;
            continue;
        }
        QCOMPARE(o.status, CheckoutOutcome::Status::Failed);
        QCOMPARE(o.message, QStringLiteral("Phiên bàn này đã được thanh toán quyết toán trước đó."));
    }
    QCOMPARE(settled, 1);
    QCOMPARE(m_w.bookings(s), (QList<qint64>{1, 1, 1}));
    QVERIFY(!pendingKeyKept(*m_a));
    // The losing device must drop its key as well: its refusal is final, and there is nothing left
    // to reconcile.
    QVERIFY(!pendingKeyKept(*m_b));
}

void TestE2eTableCheckout::aDishAddedElsewhereIsNeverBilledUnseen() {
    const QString s = m_w.openSession(1);
    // Read before B adds its dish; this outdated list is what A's sheet goes on to submit.
    const QList<BanSessionItemModel> seen = linesOf(s);
    // B adds a dish while A's checkout sheet shows one.
    BanRepository onB(m_b->services());
    const QList<BanDraftLine> draft{
        BanDraftLine{m_w.product, QStringLiteral("Lẩu thái"), Decimal(250000), Decimal(1), std::nullopt, std::nullopt}};
    E2E_AWAIT(added, onB.addSessionItems(draft, s));
    Checkout a = build(*m_a);
    // Amount and lines agree with each other here, one dish for 250 000, so the arithmetic alone
    // gives nothing away. Only the comparison with the server's lines shows the second dish.
    E2E_AWAIT(out, a.flow->checkout(s, QStringLiteral("Bàn 9"), cash(250000), seen));
    QCOMPARE(out->value->status, CheckoutOutcome::Status::LinesChanged);
    QCOMPARE(out->value->message, TableCheckout::kLinesChanged);
    // The outcome brings the current lines along, so the sheet can show both dishes and the
    // cashier can check out again from them.
    QVERIFY(out->value->reloadedLines);
    QCOMPARE(out->value->reloadedLines->size(), 2);
    QCOMPARE(m_w.bookings(s), (QList<qint64>{0, 0, 0}));
    QVERIFY(!pendingKeyKept(*m_a));
    // The next checkout bills both.
    E2E_AWAIT(next, a.flow->checkout(s, QStringLiteral("Bàn 9"), cash(500000), *out->value->reloadedLines));
    QVERIFY2(next->value->status == CheckoutOutcome::Status::Settled, qPrintable(next->value->error));
    // The same flow is used again after the refusal, now with 2 × 250 000.
    QCOMPARE(next->value->details.total, Decimal(500000));
    QCOMPARE(m_w.bookings(s), (QList<qint64>{1, 1, 1}));
}

void TestE2eTableCheckout::linesBilledRoundedEachPayFirstTime() {
    // Two half portions of a topped dish: each billed 7 501 đ, 15 001 đ as the sheet adds them.
    const QString s = m_w.openSession(0);
    // The session starts without dishes, so these two rows are all it has. Each stores 0.5 × 15
    // 001 = 7 500.5 unrounded: added first they make 15 001, rounded first 7 501 + 7 501 = 15 002.
    for (int i = 0; i < 2; ++i)
        QVERIFY(m_w.db->exec(QStringLiteral("INSERT INTO ban_session_items (store_id, session_id, product_id, product_name, "
                                            "unit_price, quantity, subtotal, kitchen_status) "
                                            "VALUES ($1, $2, $3, 'Lẩu thái', 15001, 0.5, 7500.5, 'da_gui')"),
                             {m_w.store, s, m_w.product})
                    .ok);
    const QList<BanSessionItemModel> lines = linesOf(s);
    QCOMPARE(banLineSums(lines).first, *Decimal::parse(QStringLiteral("15001")));
    Checkout c = build(*m_a);
    const int calls = m_w.proxy->forwarded();
    E2E_AWAIT(out, c.flow->checkout(s, QStringLiteral("Bàn 10"), cash(15001), lines));
    QVERIFY2(out->value->status == CheckoutOutcome::Status::Settled, qPrintable(out->value->error + out->value->code));
    // The server's subtotal is the 15 002 of the rounded lines although the sheet sent 15 001. The
    // single forwarded request shows that this gap of 1 đ was accepted at once, without a refused
    // first try.
    QCOMPARE(out->value->details.subtotal, Decimal(15002));
    QCOMPARE(m_w.proxy->forwarded() - calls, 1);
    QCOMPARE(m_w.bookings(s), (QList<qint64>{1, 1, 1}));
}

void TestE2eTableCheckout::aVoucherWithTheSheetsPointsPays() {
    // 500 000 đ: a 10 % voucher (50 000) and the 500 points the sheet offers on the whole total.
    QVERIFY(m_w.db->exec(QStringLiteral("INSERT INTO coupons (store_id, code, discount_type, value, max_discount_amount) "
                                        "VALUES ($1, 'GIAM10', 'percent', 10, 100000)"),
                         {m_w.store})
                .ok);
    const QString customer = m_w.db->exec(QStringLiteral("INSERT INTO customers (store_id, name, phone, loyalty_pts) "
                                                         "VALUES ($1, 'Chị Hoa', '0903111222', 600) RETURNING id::text"),
                                          {m_w.store})
                                 .scalar()
                                 .toString();
    QVERIFY(!customer.isEmpty());
    const QString s = m_w.openSession(2);
    // The discount is one sum for both parts, 50 000 from the voucher and 500 × 1 000 from the
    // points. At 550 000 it is larger than the 500 000 bill.
    const QJsonObject sheet{{"pay", "cash"},        {"customerId", customer}, {"ptsUsed", 500},
                            {"discount", 550000.0}, {"couponCode", "GIAM10"}, {"surcharge", 0.0}};
    Checkout c = build(*m_a);
    E2E_AWAIT(out, c.flow->checkout(s, QStringLiteral("Bàn 11"), CheckoutIntent::fromSheetResult(sheet, 500000), linesOf(s)));
    QVERIFY2(out->value->status == CheckoutOutcome::Status::Settled, qPrintable(out->value->error + out->value->code));
    // The payable stops at 0 instead of going to −50 000, while the discount is still reported in
    // full.
    QCOMPARE(out->value->details.total, Decimal(0));
    QCOMPARE(out->value->details.discount, Decimal(550000));
    QCOMPARE(sessionStatus(s), QStringLiteral("closed"));
    // All 500 points are taken, even though the voucher had already covered part of the bill: 600
    // − 500 = 100.
    QCOMPARE(m_w.db->exec(QStringLiteral("SELECT loyalty_pts FROM customers WHERE id = $1"), {customer}).scalar().toDouble(), 100.0);
}

// The sheet closes and its checkout goes while the settlement is on its way: the table is paid,
// so the settlement runs to its end on what it holds, and the key does not stay behind to replay.
// Freed memory is filled (MALLOC_PERTURB_), so going on through the gone checkout crashes.
void TestE2eTableCheckout::ownerGoneWhileTheSettlementIsSentStillSettlesAndClearsTheKey() {
    const QString s = m_w.openSession(1);
    const QList<BanSessionItemModel> lines = linesOf(s);
    Checkout c = build(*m_a);
    // Only the checkout holds its repository and keys, as a session sheet's flow does.
    c.repo.reset();
    c.keys.reset();
    auto out = startTask(c.flow->checkout(s, QStringLiteral("Bàn 6"), cash(250000), lines));
    // Proves that the settlement is still under way. Were it finished already, dropping the flow
    // next would test nothing.
    QVERIFY(!out->done);
    c.flow.reset();
    // The result still arrives through the task, though the flow that started it no longer exists.
    QVERIFY(waitDone(out, kTaskTimeoutMs));
    QVERIFY2(out->value->status == CheckoutOutcome::Status::Settled, qPrintable(out->value->error));
    QCOMPARE(sessionStatus(s), QStringLiteral("closed"));
    QCOMPARE(m_w.bookings(s), (QList<qint64>{1, 1, 1}));
    QVERIFY(!pendingKeyKept(*m_a));
}

QTEST_MAIN(TestE2eTableCheckout)
#include "test_e2e_table_checkout.moc"
