// The assistant's chat sheet against the local back end: the title a person chooses in one store
// greets them in their other store, an owner's thumbs-down with a reason is logged, and a rating
// reaches only the person's own answer in the store of their token.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

#include "features/ai_assistant/providers/tulix_chat_provider.h"
#include "features/ai_assistant/screens/tulix_chat_screen.h"
#include "features/ai_assistant/services/tulix_ai_service.h"
#include "features/ai_assistant/widgets/feedback_dialog.h"
#include "features/ai_assistant/widgets/tulix_message_bubble.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/snack_bar.h"
#include "tests/e2e/e2e_shop.h"
#include "tests/e2e/e2e_support.h"
#include "tests/e2e/e2e_token_clients.h"
#include "tests/support/backend/test_http_client.h"
#include "tests/support/pg/pg_fixture.h"
#include "tests/support/pg/pg_session.h"
#include "tests/support/widgets/press.h"
#include "tests/support/widgets/save_screen.h"

using namespace e2e;
using namespace Qt::StringLiterals;

// Runs the chat sheet and its service against a real back end, then reads the database directly to
// see what was stored. The shop is started once and its rows stay from test to test, so the single
// order made in initTestCase is what the revenue answer counts later. chatFor builds a complete
// sheet for one person in one store, idle waits for its answer, and the last test leaves the
// widgets out and calls the service with three differently bound clients.
class TestE2eAssistantChat : public QObject {
    Q_OBJECT
    Shop m_shop;
    // Filled in by m_shop.start through the pointers that initTestCase hands over, so the ids are
    // usable only once the start has succeeded.
    PgFixture::Account m_owner, m_cashier;
    PgFixture::Store m_storeA, m_storeB;

    // Reads a single value as a string. The queries cast ids and counts to text themselves,
    // because the value is read with toString().
    QString text(const QString &sql, const QVariantList &params = {}) const {
        return m_shop.db->exec(sql, params).scalar().toString();
    }

    // The sheet of `who` in `store`, open over a window as the shell opens it.
    struct Chat {
        // Declared first so that it is destroyed last: the service and the notifier's deps hold
        // this client as a raw pointer. Members go in reverse order, so the window is deleted
        // first, then this share of the notifier, then this share of the client.
        std::shared_ptr<SupabaseClient> client;
        std::shared_ptr<TulixChatNotifier> notifier;
        std::unique_ptr<QWidget> window;
        // Stays null when no client could be made, which is why the tests check it before they
        // touch the sheet.
        TulixChatScreen *screen = nullptr;
    };
    // Wires client, service and notifier together as one signed-in person in one store; owner
    // decides both the flag and the role name the session reports.
    Chat chatFor(const PgFixture::Account &who, const QString &name, const PgFixture::Store &store, bool owner) {
        Chat chat;
        chat.client = m_shop.clientFor(who, store.id);
        if (!chat.client) return chat;
        TulixChatNotifier::Deps deps;
        // Copied because the session callback is kept by the notifier and runs after this call,
        // when the references may no longer be valid.
        const QString userId = who.id;
        const QString storeId = store.id;
        const QString storeName = store.name;
        deps.session = [userId, storeId, name, storeName, owner] {
            return std::optional<TulixAsker>(
                TulixAsker{userId, name, storeId, storeName, owner, owner ? u"owner"_s : u"cashier"_s});
        };
        deps.client = chat.client.get();
        deps.service = std::make_shared<TulixAiService>(chat.client.get());
        chat.notifier = std::make_shared<TulixChatNotifier>(std::move(deps));
        chat.window = std::make_unique<QWidget>();
        chat.window->resize(420, 820);
        chat.window->show();
        chat.screen = new TulixChatScreen(nullptr, chat.notifier);
        BottomSheetHost::open(chat.window.get(), chat.screen);
        return chat;
    }
    // Waits up to 20 seconds for the notifier to be free and the last message to be completed.
    // Both are needed: the status alone could belong to an earlier message while a request is
    // still running. The message list must not be empty, as last() requires an element.
    static bool idle(Chat &chat) {
        const bool done = QTest::qWaitFor(
            [&] {
                const auto &m = chat.notifier->messages();
                return !chat.notifier->busy() && m.last().status == MessageStatus::completed;
            },
            20000);
        // Lets queued interface work finish, so that screenshots and bubble lookups made next
        // match the messages.
        settlePendingEvents();
        return done;
    }

private slots:
    void initTestCase() {
        installTheme();
        // People and stores are linked by name here: a store names its owner and a member names
        // the store, so the literals must match exactly. An empty result means success, otherwise
        // it is the error text.
        const QString failed =
            m_shop.start({.people = {{u"Chủ Hoa"_s, &m_owner}, {u"Thu ngân Lan"_s, &m_cashier}},
                          .stores = {{u"Chủ Hoa"_s, u"Quán Mây"_s, &m_storeA}, {u"Chủ Hoa"_s, u"Quán Gió"_s, &m_storeB}},
                          .members = {{u"Quán Mây"_s, u"Thu ngân Lan"_s, u"Thu ngân"_s}}});
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        // The only order of Quán Mây. The thumbs-down test expects "90.000đ từ 1 đơn", so another
        // order here would change that answer.
        const QString order = text(u"INSERT INTO orders (store_id, status, total_amount) VALUES ($1, 'completed', 90000) "
                                   "RETURNING id::text"_s,
                                   {m_storeA.id});
        QVERIFY(!order.isEmpty());
    }

    void cleanupTestCase() {
        m_shop.stop();
    }

    void aTitleChosenInOneStoreGreetsInTheOther() {
        Chat a = chatFor(m_owner, u"Chủ Hoa"_s, m_storeA, true);
        QVERIFY(a.screen);
        // The greeting depends on whether a title has been chosen, so it is read only after the
        // stored choice has been loaded.
        QVERIFY(QTest::qWaitFor([&] { return a.notifier->xungHoLoaded(); }, 20000));
        settlePendingEvents();
        QVERIFY(a.notifier->messages().first().text.contains(u"Bé Tulix nên gọi Anh/Chị Hoa là Anh hay Chị ạ?"_s));
        QVERIFY(!saveScreen(a.window.get(), u"assistant_chat_asks_title"_s).isEmpty());
        a.screen->input()->setText(u"Gọi tôi là Chị"_s);
        PRESS(a.screen->sendButton());
        QVERIFY(idle(a));
        QCOMPARE(a.notifier->messages().last().text,
                 u"Dạ, Bé Tulix nhớ rồi ạ! Từ giờ Bé Tulix gọi là Chị Hoa. Chị Hoa cần Bé Tulix giúp gì ạ?"_s);
        // The sentence typed in the chat is stored as the code "chi", not as the displayed word
        // "Chị".
        QCOMPARE(text(u"SELECT xung_ho FROM tulix_user_prefs WHERE user_id = $1"_s, {m_owner.id}), u"chi"_s);
        QVERIFY(!saveScreen(a.window.get(), u"assistant_chat_title_saved"_s).isEmpty());

        // A new client and notifier, this time for the second store. The choice is kept by user,
        // as the query above shows by asking for no store, so it must turn up here too.
        Chat b = chatFor(m_owner, u"Chủ Hoa"_s, m_storeB, true);
        QVERIFY(b.screen);
        QVERIFY(QTest::qWaitFor([&] { return b.notifier->xungHoLoaded(); }, 20000));
        settlePendingEvents();
        QCOMPARE(b.notifier->xungHo(), std::optional<QString>(u"chi"_s));
        QVERIFY(b.notifier->messages().first().text.startsWith(u"Dạ, Bé Tulix chào Chị Hoa ạ!"_s));
        QVERIFY(b.notifier->messages().first().text.endsWith(u"Chị Hoa muốn hỏi gì ạ?"_s));
        // With the title known there is nothing left to ask, so the greeting carries no
        // suggestions.
        QVERIFY(!b.notifier->messages().first().suggestions);

        // Another person's choice is their own.
        Chat c = chatFor(m_cashier, u"Thu ngân Lan"_s, m_storeA, false);
        QVERIFY(c.screen);
        QVERIFY(QTest::qWaitFor([&] { return c.notifier->xungHoLoaded(); }, 20000));
        // Checked after loading has finished, so an empty value means that no title was chosen,
        // not that it is still unread.
        QVERIFY(!c.notifier->xungHo());
    }

    void anOwnersThumbsDownWithAReasonIsLogged() {
        Chat chat = chatFor(m_owner, u"Chủ Hoa"_s, m_storeA, true);
        QVERIFY(chat.screen);
        chat.screen->input()->setText(u"doanh thu hôm nay"_s);
        PRESS(chat.screen->sendButton());
        // Seeing the answer stream first makes sure that idle then waits for the end of this
        // answer and does not accept a message that was completed earlier.
        QVERIFY(QTest::qWaitFor([&] { return chat.notifier->messages().last().status == MessageStatus::streaming; }, 20000));
        QVERIFY(idle(chat));
        // A copy, because the notifier's list goes on changing while the feedback is sent; its id
        // is what finds the bubble.
        const TulixMessage answer = chat.notifier->messages().last();
        QVERIFY2(answer.text.startsWith(u"Hôm nay Quán Mây đạt 90.000đ từ 1 đơn"_s), qPrintable(answer.text));
        TulixMessageBubble *bubble = chat.screen->bubbleOf(answer.id);
        QVERIFY(bubble);
        PRESS(bubble->findChild<QWidget *>(u"feedback_thumbs_down"_s));
        settlePendingEvents();
        // The dialog opens as a further sheet over the same window. The chat is a sheet too, so
        // the hosts are told apart by the type of their content.
        FeedbackDialog *dialog = nullptr;
        for (BottomSheetHost *h : BottomSheetHost::openHosts(chat.window.get()))
            if (auto *d = qobject_cast<FeedbackDialog *>(h->content())) dialog = d;
        QVERIFY(dialog);
        // The first reason is the one stored as incorrect_data in the row checked below.
        dialog->reasonBox()->setCurrentIndex(0);
        dialog->proposalField()->setPlainText(u"Hôm nay có 1 đơn"_s);
        PRESS(dialog->sendButton());
        // Either outcome ends the wait, so a failed submission shows at once in the check below
        // instead of after the full 20 seconds.
        QVERIFY(QTest::qWaitFor(
            [&] {
                const TulixMessage &m = chat.notifier->messages().last();
                return m.isFeedbackSubmitted() || m.isFeedbackFailed();
            },
            20000));
        settlePendingEvents();
        QVERIFY(chat.notifier->messages().last().isFeedbackSubmitted());
        QCOMPARE(SnackBar::current(chat.window.get())->text(), u"Đã gửi để kiểm duyệt. AI Tulix chưa tự học nội dung này."_s);
        // In SQL, joining with || gives NULL if any part is NULL, so this one comparison also
        // proves that all four columns were filled. The reason column holds the code and the
        // proposal together.
        QCOMPARE(text(u"SELECT rating || '|' || rating_reason || '|' || tool || '|' || question FROM tulix_answer_logs "
                      "WHERE store_id = $1 AND user_id = $2 AND mode = 'feedback' ORDER BY created_at DESC LIMIT 1"_s,
                      {m_storeA.id, m_owner.id}),
                 u"down|incorrect_data — đề xuất: Hôm nay có 1 đơn|orders_summary_read_only|doanh thu hôm nay"_s);
        QVERIFY(!saveScreen(chat.window.get(), u"assistant_chat_thumbs_down_sent"_s).isEmpty());
    }

    void ratingsStayWithTheirPersonAndStore() {
        // Three views of one answer: its author in its store, the same person with a token of the
        // other store, and another member of the first store.
        const std::shared_ptr<SupabaseClient> ownerA = m_shop.clientFor(m_owner, m_storeA.id);
        const std::shared_ptr<SupabaseClient> ownerB = m_shop.clientFor(m_owner, m_storeB.id);
        const std::shared_ptr<SupabaseClient> cashier = m_shop.clientFor(m_cashier, m_storeA.id);
        QVERIFY(ownerA && ownerB && cashier);
        TulixAiService inA(ownerA.get()), inB(ownerB.get()), other(cashier.get());
        // Unwraps a finished call and throws on a timeout or an error, so each false tested below
        // is a refusal that was returned, not a call that broke.
        const auto done = [](auto task) {
            auto out = startTask(std::move(task));
            if (!waitDone(out, kTaskTimeoutMs) || out->error) throw std::runtime_error("call did not finish");
            return *out->value;
        };
        TulixAiService::AdviceExtras none;
        const std::optional<TulixAiReply> answer =
            done(inA.advise(std::nullopt, std::nullopt, u"quán mình làm ăn sao"_s, m_storeA.id, none));
        QVERIFY(answer && answer->logId);
        QVERIFY(!done(other.rate(*answer->logId, false, u"của người khác"_s)));      // another person's row
        QVERIFY(!done(inB.rate(*answer->logId, false, u"từ quán khác"_s)));          // the same person, another store
        // A NULL rating reads as "-", which tells an unrated row from a missing one.
        QCOMPARE(text(u"SELECT coalesce(rating, '-') FROM tulix_answer_logs WHERE id = $1"_s, {*answer->logId}), u"-"_s);
        QVERIFY(done(inA.rate(*answer->logId, true, std::nullopt)));
        QVERIFY(done(inA.rate(*answer->logId, true, std::nullopt)));  // a repeat after a lost reply
        // A reason of 301 characters is refused, and the rating given before it stays.
        QVERIFY(!done(inA.rate(*answer->logId, true, QString(301, u'x'))));
        QCOMPARE(text(u"SELECT rating FROM tulix_answer_logs WHERE id = $1"_s, {*answer->logId}), u"up"_s);

        // Feedback naming another store than the token's is refused.
        QVERIFY(!done(inA.feedback(m_storeB.id, u"q"_s, true, u"a"_s, std::nullopt, std::nullopt)));
        // Besides the refusal, no feedback row may have been written for the store that was named.
        QCOMPARE(text(u"SELECT count(*)::text FROM tulix_answer_logs WHERE store_id = $1 AND mode = 'feedback'"_s, {m_storeB.id}),
                 u"0"_s);
    }
};

MELVORA_BACKEND_WIDGET_TEST_MAIN(TestE2eAssistantChat)
#include "test_e2e_assistant_chat.moc"
