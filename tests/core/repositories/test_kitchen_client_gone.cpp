// The kitchen's writes and the board's read when their client goes with its root while the first
// answer is on its way: every later read or write would be built on the freed client. Each stops
// there and asks the back end nothing more; a line's tick ends as a failed connection, a ticket's
// status change or reopening, whose own write has been answered, ends quietly without its
// follow-ups, and the board shows what it last showed.
#include <QtTest>
#include <memory>

#include "core/repositories/kitchen_repository.h"
#include "core/services/paged_query.h"
#include "core/utils/app_error.h"
#include "tests/support/session/session_test_support.h"
#include "tests/support/http/task_outcome.h"

using namespace sessiontest;

namespace {

const QString kTickets = kRest + QStringLiteral("kitchen_tickets");
const QString kTicketItems = kRest + QStringLiteral("kitchen_ticket_items");
const QString kSessionItems = kRest + QStringLiteral("ban_session_items");
const QString kVoidLogs = kRest + QStringLiteral("void_audit_logs");

enum class Call { TickLine, UntickLine, StartTicket, ReopenTicket };

QCoro::Task<> call(KitchenRepository &repo, Call c) {
    switch (c) {
    case Call::TickLine: return repo.toggleItemDone(QStringLiteral("l-1"), QStringLiteral("t-1"), true);
    case Call::UntickLine: return repo.toggleItemDone(QStringLiteral("l-1"), QStringLiteral("t-1"), false);
    case Call::StartTicket: return repo.startTicket(QStringLiteral("t-1"));
    case Call::ReopenTicket: return repo.reopenTicket(QStringLiteral("t-1"));
    }
    Q_UNREACHABLE();
}

// The root ends: its client first (as the root drops it), then its services.
void dropRoot(Env &env) {
    env.services->supabase().resetForTests();
    env.client.reset();
    env.services.reset();
}

// A page as long as the back end answers at most: a reader asks for the next one.
QJsonArray fullPage() {
    QJsonArray rows;
    for (int i = 0; i < kPageSize; ++i) rows.append(QJsonObject{{"id", QStringLiteral("r-%1").arg(i)}});
    return rows;
}

}  // namespace

Q_DECLARE_METATYPE(Call)

class TestKitchenClientGone : public QObject {
    Q_OBJECT
private slots:
    void clientGoneAfterTheFirstWriteAsksNoMore_data() {
        QTest::addColumn<Call>("call");
        QTest::addColumn<QString>("firstPath");
        QTest::addColumn<bool>("fails");
        QTest::newRow("a line ticked") << Call::TickLine << kTicketItems << true;
        QTest::newRow("a line unticked") << Call::UntickLine << kTicketItems << true;
        QTest::newRow("a ticket started") << Call::StartTicket << kTickets << false;
        QTest::newRow("a ticket reopened") << Call::ReopenTicket << kTickets << false;
    }
    void clientGoneAfterTheFirstWriteAsksNoMore() {
        QFETCH(Call, call);
        QFETCH(QString, firstPath);
        QFETCH(bool, fails);
        Env env;
        env.saveStoreSession("s1");
        env.backend->setHeldRepliesTimeOut(false);
        const std::shared_ptr<HeldReply> held = env.backend->hold(firstPath);
        // Were the follow-ups asked, each would find an answer.
        env.backend->onJson(kTicketItems, 200, QJsonArray{QJsonObject{{"session_item_id", "si-1"}, {"done", true}}});
        env.backend->onJson(kTickets, 200, QJsonObject{{"status", "xong"}});
        env.backend->onJson(kSessionItems, 200, QJsonArray{});
        KitchenRepository repo(*env.services);
        auto outcome = startTask(::call(repo, call));
        QTRY_COMPARE(held->waiting(), 1);
        env.services->supabase().resetForTests();
        env.client.reset();
        held->release(jsonResponse(200, QJsonArray{}));
        QVERIFY(waitDone(outcome));
        if (fails) QCOMPARE(outcome->errorText(), QStringLiteral("Bad state: Không thể kết nối cơ sở dữ liệu server."));
        else QVERIFY(!outcome->error);
        QCOMPARE(env.backend->count(kTickets) + env.backend->count(kTicketItems) + env.backend->count(kSessionItems), 1);
    }

    // The board's read of the tickets: the finished ones and the lines would be read next.
    void clientGoneWhileTheBoardReadsAsksNoMore() {
        Env env;
        env.saveStoreSession("s1");
        env.backend->setHeldRepliesTimeOut(false);
        env.backend->onJson(kRest + QStringLiteral("ban_sessions"), 200, QJsonArray{});
        const std::shared_ptr<HeldReply> held = env.backend->hold(kTickets);
        env.backend->onJson(kTickets, 200, QJsonArray{});
        env.backend->onJson(kTicketItems, 200, QJsonArray{});
        KitchenRepository repo(*env.services);
        auto lists = std::make_shared<QList<QList<TicketWithItems>>>();
        StreamSubscription sub = repo.watchActiveTickets().listen([lists](const QList<TicketWithItems> &l) { lists->append(l); });
        QTRY_COMPARE(held->waiting(), 1);
        const qsizetype before = lists->size();
        env.services->supabase().resetForTests();
        env.client.reset();
        held->release(jsonResponse(200, QJsonArray{}));
        // The failed read shows the board as it last was.
        QTRY_VERIFY(lists->size() > before);
        QVERIFY(lists->last().isEmpty());
        QCOMPARE(env.backend->count(kTickets), 1);
        QCOMPARE(env.backend->count(kTicketItems), 0);
        sub.cancel();
    }

    // The root goes while the board reads: the board would then join the store's channel through
    // the root's freed services.
    void rootGoneWhileTheBoardReadsJoinsNoChannel() {
        Env env;
        env.saveStoreSession("s1");
        env.backend->setHeldRepliesTimeOut(false);
        env.backend->onJson(kRest + QStringLiteral("ban_sessions"), 200, QJsonArray{});
        const std::shared_ptr<HeldReply> held = env.backend->hold(kTickets);
        KitchenRepository repo(*env.services);
        auto lists = std::make_shared<QList<QList<TicketWithItems>>>();
        StreamSubscription sub = repo.watchActiveTickets().listen([lists](const QList<TicketWithItems> &l) { lists->append(l); });
        QTRY_COMPARE(held->waiting(), 1);
        const qsizetype before = lists->size();
        dropRoot(env);
        held->release(jsonResponse(200, QJsonArray{}));
        QTRY_VERIFY(lists->size() > before);
        QVERIFY(env.hub.joinedTopics().isEmpty());
        QCOMPARE(env.backend->count(kTickets), 1);
        sub.cancel();
    }

    // The root goes while a full page of the day's tickets is on its way: the next page would be
    // asked through the root's freed services. The read ends as a failed connection instead.
    void rootGoneWhileTheDayIsReadAsksNoNextPage() {
        Env env;
        env.saveStoreSession("s1");
        env.backend->setHeldRepliesTimeOut(false);
        const std::shared_ptr<HeldReply> held = env.backend->hold(kTickets);
        KitchenRepository repo(*env.services);
        auto failure = std::make_shared<QString>();
        auto lists = std::make_shared<int>(0);
        StreamSubscription sub = repo.watchAllTodayTickets().listen(
            [lists](const QList<KitchenTicketModel> &) { ++*lists; },
            [failure](std::exception_ptr e) { *failure = errorText(e); });
        QTRY_COMPARE(held->waiting(), 1);
        dropRoot(env);
        held->release(jsonResponse(200, fullPage()));
        QTRY_VERIFY(!failure->isEmpty());
        QCOMPARE(*failure, QStringLiteral("Bad state: Không thể kết nối cơ sở dữ liệu server."));
        QCOMPARE(*lists, 0);
        QCOMPARE(env.backend->count(kTickets), 1);
        sub.cancel();
    }

    // The same for the void notices: no next page, no channel, nothing shown.
    void rootGoneWhileVoidNoticesAreReadAsksNoNextPage() {
        Env env;
        env.saveStoreSession("s1");
        env.backend->setHeldRepliesTimeOut(false);
        const std::shared_ptr<HeldReply> held = env.backend->hold(kVoidLogs);
        auto lists = std::make_shared<int>(0);
        StreamSubscription sub = watchVoidNotices(*env.services, QStringLiteral("s1")).listen(
            [lists](const QList<VoidNoticeModel> &) { ++*lists; });
        QTRY_COMPARE(held->waiting(), 1);
        dropRoot(env);
        held->release(jsonResponse(200, fullPage()));
        QTRY_VERIFY(held->waiting() == 0);
        QCoreApplication::processEvents();
        QCOMPARE(*lists, 0);
        QCOMPARE(env.backend->count(kVoidLogs), 1);
        QVERIFY(env.hub.joinedTopics().isEmpty());
        sub.cancel();
    }
};

QTEST_GUILESS_MAIN(TestKitchenClientGone)
#include "test_kitchen_client_gone.moc"
