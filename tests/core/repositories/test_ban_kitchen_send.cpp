// The kitchen send's rules that need no back end: the step time-out, the sheet's stale send lock
// on the test clock, the button's count and label, the waiter name, and the server function as the
// only way a round reaches the kitchen.
#include <QtTest>
#include <memory>

#include "core/clock/clock.h"
#include "core/repositories/ban_kitchen_send.h"
#include "core/repositories/kitchen_unsent.h"
#include "core/utils/app_logger.h"
#include "core/utils/async_tools.h"
#include "tests/support/session/session_test_support.h"
#include "tests/support/http/task_outcome.h"

using namespace sessiontest;

namespace {

// The quantity is text so that rows can state fractions such as 1.5 exactly. The parse result is
// dereferenced unchecked, so qty must be a valid decimal.
BanSessionItemModel item(const QString &id, const QString &qty, const QString &status = kitchen_state::chuaGui,
                         std::optional<QString> addedBy = std::nullopt) {
    BanSessionItemModel l;
    l.id = id;
    l.sessionId = QStringLiteral("s1");
    l.productName = QStringLiteral("Món ") + id;
    l.quantity = *Decimal::parse(qty);
    l.kitchenStatus = status;
    l.addedBy = std::move(addedBy);
    return l;
}

// Holds a step open until the test fires the gate. The gate is taken by value, so the coroutine
// frame shares ownership of the event while it is suspended, and the awaited task is kept in a
// local for the same span.
QCoro::Task<int> valueAfter(std::shared_ptr<OneShotEvent> gate, int value) {
    auto w = gate->wait();
    co_await w;
    co_return value;
}

// The throw happens after the suspension, so the exception reaches whoever awaits the task and not
// the code that started it.
QCoro::Task<int> failingAfter(std::shared_ptr<OneShotEvent> gate) {
    auto w = gate->wait();
    co_await w;
    throw AppException(QStringLiteral("mạng lỗi"));
}

// Answers with a default StoreInfo, which carries no store id. That is enough for a test whose
// gate never fires.
QCoro::Task<StoreInfo> storeInfoAfter(std::shared_ptr<OneShotEvent> gate) {
    auto w = gate->wait();
    co_await w;
    StoreInfo info;
    co_return info;
}

// Unlike storeInfoAfter, this fills in a store id, so a send that resumes from it is not stopped
// by the missing-store check and fails for a later reason.
QCoro::Task<StoreInfo> storeAfter(std::shared_ptr<OneShotEvent> gate) {
    auto w = gate->wait();
    co_await w;
    StoreInfo info;
    info.storeId = QStringLiteral("s1");
    co_return info;
}

const QString kSendFunction = kRpc + QStringLiteral("send_kitchen_ticket_v2");
const QString kTickets = kRest + QStringLiteral("kitchen_tickets");
const QString kTicketItems = kRest + QStringLiteral("kitchen_ticket_items");

// A back end whose tables would take direct reads and writes of a round: the send makes none.
void scriptTables(Env &env) {
    // Only p1 has a product row, although twoLines also uses p2. The tables answer with success
    // codes, so a zero request count later means that nothing was asked, not that a request
    // failed.
    env.backend->onJson(kRest + QStringLiteral("products"), 200,
                        QJsonArray{QJsonObject{{"id", "p1"}, {"category", "Nướng"}, {"station_code", "nuong"}}});
    env.backend->onJson(kTickets, 200, QJsonArray{});
    env.backend->onJson(kTicketItems, 201, QJsonArray{});
    env.backend->onJson(kRest + QStringLiteral("ban_session_items"), 200, QJsonArray{});
}

// Neither line has an addedBy, so the waiter name sent with them has to come from the signed-in
// user. The order l1, l2 is what the request body is checked against.
QList<BanSessionItemModel> twoLines() {
    BanSessionItemModel a = item(QStringLiteral("l1"), QStringLiteral("1.5"));
    a.productId = QStringLiteral("p1");
    BanSessionItemModel b = item(QStringLiteral("l2"), QStringLiteral("2"));
    b.productId = QStringLiteral("p2");
    return {a, b};
}

}  // namespace

// Time-outs and the lock run on a ScopedTestClock that moves only through advance(), so limits are
// checked to the millisecond without waiting. Gates decide when a pending step may finish. Slots
// ending in _data supply the rows for the slot of the same name, which Qt Test runs once per row.
class TestBanKitchenSend : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls init() before each test function and each data row, so the variable is set
    // before the body creates a sender.
    void init() { qputenv("MELVORA_NO_LOG_TIMERS", "1"); }

    void stepTimeoutText_data() {
        QTest::addColumn<QString>("step");
        QTest::addColumn<int>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("default") << "tạo phiếu bếp" << 10000 << "Bước \"tạo phiếu bếp\" quá 10 giây";
        QTest::newRow("whole send") << "toàn bộ việc gửi bếp" << 40000 << "Bước \"toàn bộ việc gửi bếp\" quá 40 giây";
        // The text shows whole seconds, cut off and not rounded up: 8500 ms reads as 8.
        QTest::newRow("part second") << "lấy thông tin quán" << 8500 << "Bước \"lấy thông tin quán\" quá 8 giây";
    }
    void stepTimeoutText() {
        QFETCH(QString, step);
        QFETCH(int, ms);
        QFETCH(QString, text);
        const KitchenStepTimeout e(step, std::chrono::milliseconds(ms));
        QCOMPARE(e.toString(), text);
        // The same text must come out when the error is only known as an exception_ptr, with no
        // type prefix in front of it in the Message form.
        QCOMPARE(errorText(std::make_exception_ptr(e), ErrorForm::Message), text);
        QCOMPARE(e.step(), step);
    }

    void aStepYieldsItsResultOrItsErrorOrTimesOut() {
        ScopedTestClock clock;
        auto gate = std::make_shared<OneShotEvent>();
        // No limit is passed, so the default applies. One millisecond short of 10 s the step must
        // still be waiting, and it then returns the value of the inner task unchanged.
        auto inTime = startTask(kitchenStep<int>(QStringLiteral("đếm"), valueAfter(gate, 7)));
        clock->advance(std::chrono::milliseconds(9999));
        QVERIFY(!inTime->done);
        gate->fire();
        QVERIFY(inTime->done);
        QCOMPARE(inTime->value, std::optional<int>(7));

        auto late = std::make_shared<OneShotEvent>();
        // An explicit limit replaces the default. The step is still open at 7999 ms and has failed
        // at exactly 8000 ms, so the limit itself already counts as too late.
        auto timedOut = startTask(kitchenStep<int>(QStringLiteral("đếm"), valueAfter(late, 1), std::chrono::milliseconds(8000)));
        clock->advance(std::chrono::milliseconds(7999));
        QVERIFY(!timedOut->done);
        clock->advance(std::chrono::milliseconds(1));
        QVERIFY(timedOut->done);
        QVERIFY(timedOut->failedWith<KitchenStepTimeout>());
        QCOMPARE(timedOut->errorText(), QStringLiteral("Bước \"đếm\" quá 8 giây"));
        // The inner result arrives after the step has already timed out. No check follows; the
        // late completion just has to run through.
        late->fire();

        // The clock does not move in this part, so the failure can only come from the inner task.
        // It must pass through as it is and not be turned into a time-out.
        auto broken = std::make_shared<OneShotEvent>();
        auto failed = startTask(kitchenStep<int>(QStringLiteral("đếm"), failingAfter(broken)));
        broken->fire();
        QVERIFY(failed->done);
        QVERIFY(!failed->failedWith<KitchenStepTimeout>());
        QCOMPARE(failed->errorText(), QStringLiteral("Exception: mạng lỗi"));
    }

    // A send that hangs holds the lock: a second send meanwhile does nothing; the store-info step
    // gives up after 8 s and the lock is free again.
    void aSecondSendWhileTheFirstRunsIsBlocked() {
        ScopedTestClock clock;
        auto gate = std::make_shared<OneShotEvent>();
        int reads = 0;
        // The client supplier returns null. That does not stop the send before the store info is
        // read, as the pending first send below shows.
        BanKitchenSend sender([] { return static_cast<SupabaseClient *>(nullptr); },
                              [gate, &reads] {
                                  ++reads;
                                  return storeInfoAfter(gate);
                              },
                              [] { return std::optional<QString>(); });
        const KitchenSendPlace place{QStringLiteral("s1"), QStringLiteral("Bàn 1"), QStringLiteral("Trong")};
        const QList<BanSessionItemModel> lines{item(QStringLiteral("a"), QStringLiteral("1"))};

        // The first send never gets past the store info while the clock stands still.
        auto first = startTask(sender.sendToKitchen(place, lines));
        // The send runs up to its first real wait inside startTask, so the store read has begun
        // and the lock is held before this line.
        QCOMPARE(reads, 1);
        QVERIFY(!first->done);
        QVERIFY(sender.sendLock().acquiredAt());

        // The second call finishes at once instead of queueing behind the first. Its message is
        // empty, so a double tap shows no warning, and the unchanged read count proves that it
        // stopped before the store step.
        auto blocked = startTask(sender.sendToKitchen(place, lines));
        QVERIFY(blocked->done);
        QCOMPARE(blocked->value->status, KitchenSendResult::Status::Blocked);
        QVERIFY(blocked->value->message().isEmpty());
        QCOMPARE(reads, 1);

        // The first send's own 8 s limit ends it and frees the lock.
        clock->advance(std::chrono::milliseconds(8000));
        QVERIFY(first->done);
        QCOMPARE(first->value->status, KitchenSendResult::Status::Failed);
        // The error text names the step that hung, while message() gives a fixed sentence for the
        // screen. 8 s is shorter than the default step limit of 10 s, so the store read must pass
        // its own.
        QVERIFY2(first->value->error.contains(QStringLiteral("lấy thông tin quán")), qPrintable(first->value->error));
        QCOMPARE(first->value->message(), QStringLiteral("⚠️ Gửi bếp thất bại. Hãy chụp lại báo chủ app."));
        QVERIFY(!sender.sendLock().acquiredAt());
    }

    void aStuckLockIsTakenOverAt45Seconds() {
        ScopedTestClock clock;
        BanKitchenSend sender([] { return static_cast<SupabaseClient *>(nullptr); },
                              [] {
                                  StoreInfo none;
                                  // The store info goes in as a parameter and not as a capture.
                                  // Parameters are copied into the coroutine frame, whereas
                                  // captures live in the lambda object, a temporary here that is
                                  // gone after this statement.
                                  return [](StoreInfo i) -> QCoro::Task<StoreInfo> { co_return i; }(none);
                              },
                              [] { return std::optional<QString>(); });
        const KitchenSendPlace place{QStringLiteral("s1"), QStringLiteral("Bàn 1"), QStringLiteral("Trong")};
        const QList<BanSessionItemModel> lines{item(QStringLiteral("a"), QStringLiteral("2"))};
        // A send that never finished left the lock behind (its task was lost).
        StaleLock &lock = const_cast<StaleLock &>(sender.sendLock());
        // Takes the lock directly at the current test time, with no send behind it that could ever
        // release it. The 45 s are counted from this moment.
        QVERIFY(lock.tryAcquire(Clock::now()));

        clock->advance(std::chrono::milliseconds(44999));
        auto early = startTask(sender.sendToKitchen(place, lines));
        QVERIFY(early->done);
        QCOMPARE(early->value->status, KitchenSendResult::Status::Blocked);

        // The total is now exactly 45000 ms, and that is enough for a takeover. It also shows that
        // the blocked attempt 1 ms earlier did not renew the lock's age, or this send would be
        // blocked too.
        clock->advance(std::chrono::milliseconds(1));
        auto late = startTask(sender.sendToKitchen(place, lines));
        QVERIFY(late->done);
        // It ran: no store is chosen in this installation.
        QCOMPARE(late->value->status, KitchenSendResult::Status::Failed);
        // The default StoreInfo has no store id, so this error can only come from a send that got
        // past the lock. The check after it shows that a failed run also releases the lock it took
        // over.
        QVERIFY2(late->value->error.contains(QStringLiteral("storeId null — chưa đăng nhập ?")), qPrintable(late->value->error));
        QVERIFY(!sender.sendLock().acquiredAt());
    }

    // A sender dropped while it reads the store goes no further: the send ends as failed and the
    // sender's name is not asked for.
    void ownerGoneWhileTheStoreIsReadGoesNoFurther() {
        ScopedTestClock clock;
        auto gate = std::make_shared<OneShotEvent>();
        // The counter is shared and not a plain local reference, so it stays valid however long
        // the name supplier is kept after the sender is gone.
        auto names = std::make_shared<int>(0);
        auto sender = std::make_unique<BanKitchenSend>([] { return static_cast<SupabaseClient *>(nullptr); },
                                                       [gate] { return storeAfter(gate); },
                                                       [names] {
                                                           ++*names;
                                                           return std::optional<QString>(QStringLiteral("Vy"));
                                                       });
        const KitchenSendPlace place{QStringLiteral("s1"), QStringLiteral("Bàn 1"), QStringLiteral("Trong")};
        auto out = startTask(sender->sendToKitchen(place, {item(QStringLiteral("a"), QStringLiteral("1"))}));
        QVERIFY(!out->done);
        // Destroys the sender while its send is suspended in the store read. Firing the gate
        // afterwards resumes that send with no owner left.
        sender.reset();
        gate->fire();
        // The end of the send may need turns of the event loop, so this polls instead of checking
        // once.
        QTRY_VERIFY(out->done);
        QCOMPARE(out->value->status, KitchenSendResult::Status::Failed);
        // The store id was filled in, so the send ends with the connection error and not the
        // storeId one.
        QVERIFY2(out->value->error.contains(QStringLiteral("Không thể kết nối cơ sở dữ liệu server.")),
                 qPrintable(out->value->error));
        QCOMPARE(*names, 0);
    }

    void noUnsentLineMakesNoRequest() {
        int reads = 0;
        BanKitchenSend sender([] { return static_cast<SupabaseClient *>(nullptr); },
                              [&reads] {
                                  ++reads;
                                  return [](StoreInfo i) -> QCoro::Task<StoreInfo> { co_return i; }(StoreInfo{});
                              },
                              [] { return std::optional<QString>(); });
        const QList<BanSessionItemModel> lines{item(QStringLiteral("a"), QStringLiteral("1"), kitchen_state::daGui)};
        // Calls _sendToKitchenImpl directly instead of sendToKitchen. The only line is already
        // sent, so the result is settled before the store supplier is called and reads stays 0.
        auto out = startTask(sender._sendToKitchenImpl({QStringLiteral("s1"), QStringLiteral("Bàn 1"), QString()}, lines));
        QVERIFY(out->done);
        QCOMPARE(out->value->status, KitchenSendResult::Status::NothingToSend);
        QCOMPARE(reads, 0);
    }

    // What the function answers decides the outcome: a success is the whole send, a refusal ends
    // it, and anything else is a failure; this device never writes a round itself.
    void theFunctionsAnswerDecidesTheOutcome_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QJsonValue>("answer");
        QTest::addColumn<int>("outcome");  // KitchenSendResult::Status
        QTest::addColumn<int>("path");     // KitchenSendResult::Path
        using S = KitchenSendResult::Status;
        using P = KitchenSendResult::Path;
        QTest::newRow("success") << 200 << QJsonValue(QJsonObject{{"success", true}, {"round", 4}}) << int(S::Sent)
                                 << int(P::Function);
        // HTTP 200 alone is not a success. This row and the next two carry bodies without a
        // success flag, and each must count as a failure.
        QTest::newRow("null") << 200 << QJsonValue(QJsonValue::Null) << int(S::Failed) << int(P::None);
        QTest::newRow("a list") << 200 << QJsonValue(QJsonArray{1}) << int(S::Failed) << int(P::None);
        QTest::newRow("an object without success") << 200 << QJsonValue(QJsonObject{{"ok", true}}) << int(S::Failed)
                                                   << int(P::None);
        QTest::newRow("refused") << 200
                                 << QJsonValue(QJsonObject{{"success", false}, {"error_code", "SESSION_NOT_OPEN"},
                                                           {"message", "Phiên bàn không còn mở."}})
                                 << int(S::Failed) << int(P::None);
        // A refusal with this code is not a failure: there was simply nothing left to send. The
        // path is still Function because the function gave that answer, and the user sees no
        // warning.
        QTest::newRow("nothing left") << 200
                                      << QJsonValue(QJsonObject{{"success", false}, {"error_code", "NOTHING_TO_SEND"}})
                                      << int(S::NothingToSend) << int(P::Function);
        // PostgREST reports an unknown function with PGRST202. Even then the send must fail rather
        // than write the tickets itself.
        QTest::newRow("missing function") << 404
                                          << QJsonValue(QJsonObject{{"code", "PGRST202"},
                                                                    {"message", "Could not find the function"}})
                                          << int(S::Failed) << int(P::None);
        QTest::newRow("server error") << 500 << QJsonValue(QJsonObject{{"code", "XX000"}, {"message", "boom"}})
                                      << int(S::Failed) << int(P::None);
    }
    void theFunctionsAnswerDecidesTheOutcome() {
        QFETCH(int, status);
        QFETCH(QJsonValue, answer);
        QFETCH(int, outcome);
        QFETCH(int, path);
        Env env;
        // Saves a session for store s1, so the send finds a store id and gets as far as calling
        // the function.
        env.saveStoreSession(QStringLiteral("s1"));
        env.backend->onJson(kSendFunction, status, answer);
        scriptTables(env);
        BanKitchenSend sender(*env.services, [] { return std::optional<QString>(QStringLiteral("Vy")); });
        QStringList reloaded;
        sender.setLinesRefresh([&reloaded](const QString &id) { reloaded << id; });
        auto out = startTask(sender.sendToKitchen({QStringLiteral("sess-1"), QStringLiteral("Bàn 1"), QStringLiteral("Trong")},
                                                  twoLines()));
        QTRY_VERIFY(out->done);
        QCOMPARE(int(out->value->status), outcome);
        QCOMPARE(int(out->value->path), path);
        // Only the Failed status has text for the user; Sent and NothingToSend stay silent.
        QCOMPARE(out->value->message().isEmpty(), outcome != int(KitchenSendResult::Status::Failed));
        // Exactly one call in each row, including the 404 and 500 ones, so a failed call is not
        // repeated on its own. The zero counts that follow rule out a fallback to the tables.
        QCOMPARE(env.backend->count(kSendFunction), 1);
        QCOMPARE(env.backend->count(kTickets), 0);
        QCOMPARE(env.backend->count(kTicketItems), 0);
        QCOMPARE(env.backend->count(kRest + QStringLiteral("ban_session_items")), 0);
        // Every answer but a failed call may have changed the lines: they are read again.
        QCOMPARE(reloaded.size(), status >= 400 ? 0 : 1);
        // The body is checked for failing rows as well, since the request is the same whatever the
        // answer. p_note is Vy because the lines name no waiter.
        const QJsonObject params = bodyOf(env.backend->to(kSendFunction).first());
        QCOMPARE(params.value("p_item_ids").toArray(), (QJsonArray{"l1", "l2"}));
        QCOMPARE(params.value("p_note").toString(), QStringLiteral("Vy"));
    }

    void buttonCountAndLabel_data() {
        QTest::addColumn<QStringList>("quantities");
        QTest::addColumn<QStringList>("states");
        QTest::addColumn<bool>("sending");
        QTest::addColumn<qint64>("portions");
        QTest::addColumn<QString>("label");
        const QString u = kitchen_state::chuaGui;
        const QString s = kitchen_state::daGui;
        // 1.5 and 2 make 3.5 portions, and the button shows 3.
        QTest::newRow("1.5 and 2") << QStringList{"1.5", "2"} << QStringList{u, u} << false << qint64(3) << "Gửi bếp (3)";
        QTest::newRow("sent lines do not count") << QStringList{"4", "1"} << QStringList{s, u} << false << qint64(1)
                                                 << "Gửi bếp (1)";
        QTest::newRow("all sent") << QStringList{"2"} << QStringList{s} << false << qint64(0) << "Đã gửi hết";
        // An unsent 0.5 gives 0 whole portions, and the label depends on that number alone.
        QTest::newRow("a half alone") << QStringList{"0.5"} << QStringList{u} << false << qint64(0) << "Đã gửi hết";
        // While sending, the label ignores the count, although unsentPortions still reports 2.
        QTest::newRow("sending") << QStringList{"2"} << QStringList{u} << true << qint64(2) << "Đang gửi...";
        QTest::newRow("no lines") << QStringList{} << QStringList{} << false << qint64(0) << "Đã gửi hết";
    }
    void buttonCountAndLabel() {
        QFETCH(QStringList, quantities);
        QFETCH(QStringList, states);
        QFETCH(bool, sending);
        QFETCH(qint64, portions);
        QFETCH(QString, label);
        QList<BanSessionItemModel> lines;
        // Quantities and states are paired by index, so both lists in a data row must have the
        // same length.
        for (qsizetype i = 0; i < quantities.size(); ++i) lines << item(QString::number(i), quantities[i], states[i]);
        QCOMPARE(BanKitchenSend::unsentPortions(lines), portions);
        QCOMPARE(BanKitchenSend::buttonLabel(portions, sending), label);
    }

    void waiterName_data() {
        QTest::addColumn<QStringList>("addedBy");
        QTest::addColumn<QString>("signedIn");
        QTest::addColumn<QString>("name");
        // Lan appears twice but is listed once, at her first position, and the blank name is
        // skipped. The signed-in user is ignored as soon as one line names somebody.
        QTest::newRow("distinct, in order") << QStringList{"Lan", " ", "Minh", "Lan"} << "Chủ" << "Lan, Minh";
        QTest::newRow("none: the signed-in user") << QStringList{"", ""} << "Chủ Hà" << "Chủ Hà";
        QTest::newRow("nobody") << QStringList{""} << "" << "Không rõ";
    }
    void waiterName() {
        QFETCH(QStringList, addedBy);
        QFETCH(QString, signedIn);
        QFETCH(QString, name);
        QList<BanSessionItemModel> lines;
        // An empty string becomes an absent addedBy, while a single space stays a real value. The
        // rows therefore cover both a missing and a blank name.
        for (const QString &a : addedBy)
            lines << item(a, QStringLiteral("1"), kitchen_state::chuaGui,
                          a.isEmpty() ? std::nullopt : std::optional<QString>(a));
        const std::optional<QString> user = signedIn.isEmpty() ? std::nullopt : std::optional<QString>(signedIn);
        QCOMPARE(BanKitchenSend::waiterName(lines, user), name);
    }
};

QTEST_GUILESS_MAIN(TestBanKitchenSend)
#include "test_ban_kitchen_send.moc"
