// The chat notifier around the reply router: the person's title (the command, the label, the
// greeting), resets and the instant kept per user and store, the turn discipline, retry, and
// ratings of answers, over scripted back-end replies on the test clock.
#include <QTest>
#include <QUuid>

#include "core/clock/clock.h"
#include "core/providers/session_provider.h"
#include "core/utils/async_tools.h"
#include "features/ai_assistant/providers/tulix_chat_factory.h"
#include "features/ai_assistant/providers/tulix_chat_provider.h"
#include "features/ai_assistant/tulix_xung_ho.h"
#include "tests/support/session/session_test_support.h"
#include "tests/features/ai_assistant/tulix_fakes.h"

using namespace sessiontest;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Needed by the one test here that runs the real answer service; the others talk to the
// TitleService fake and send nothing to this path.
const QString kChat = u"/supabase/functions/v1/tulix-chat"_s;

// A signed-in session in store A, its chat over the scripted title service.
struct Chat {
    // Declared first, so destroyed last: the service holds the client from this environment and
    // the notifier its preferences.
    Env env;
    std::shared_ptr<TitleService> service;
    // The notifier's session callback reads this at each call, so a test can change or empty a
    // field, such as the store id, after the chat has been built.
    std::optional<TulixAsker> asker = TulixAsker{u"user-1"_s, u"Nguyễn Thị Lan"_s, u"store-a"_s, u"Quán Mây"_s, false, u"manager"_s};
    std::unique_ptr<TulixChatNotifier> notifier;

    explicit Chat(bool withService = true) {
        env.client->setAuthorizationBearer(storeJwt(u"store-a"_s));
        service = std::make_shared<TitleService>(env.client.get());
        TulixChatNotifier::Deps deps;
        // Captures `this`, so a Chat has to stay at the address where it was built.
        deps.session = [this] { return asker; };
        // With false, the notifier has no service at all, although the member `service` still
        // exists. The shared pointer otherwise lets a test change the fake's fields while the
        // notifier is using it.
        if (withService) deps.service = service;
        deps.readOnly = std::make_shared<FakeFigures>();
        deps.permsLoader = [](QString) { return givePerms(); };
        deps.prefs = env.prefs;
        notifier = std::make_unique<TulixChatNotifier>(std::move(deps));
    }
    // Takes nothing from the Chat object, so the coroutine has no reference that could go stale,
    // and productLinesInAnswers can use it for a notifier of its own.
    static QCoro::Task<std::optional<TulixPerms>> givePerms() {
        TulixPerms p;
        p.role = u"manager"_s;
        p.enabled = {u"pos"_s, u"report"_s};
        co_return p;
    }
    const QList<TulixMessage> &messages() const { return notifier->messages(); }
    const TulixMessage &last() const { return notifier->messages().last(); }
    // Lets queued steps and the test clock run until `done` holds (bounded).
    template <typename F>
    bool until(F done, int limitMs = 20000) {
        // Each round runs queued events, tests the condition and only then moves the clock by 1
        // ms, so a condition that already holds costs no test time. The default limit amounts to
        // 20 s of test clock. Small steps let delays end in their own order, which the tests with
        // two turns under way depend on.
        for (int i = 0; i < limitMs; ++i) {
            QCoreApplication::processEvents();
            if (done()) return true;
            env.clock->advance(1ms);
        }
        return false;
    }
    bool idle() {
        // Both parts are needed: the busy flag says the turn is over, and the status says the last
        // message shown is finished. It can also hold before anything has started, so call it
        // after starting a turn.
        return until([this] { return !notifier->busy() && last().status == MessageStatus::completed; });
    }
};

// The greeting once the title has been loaded and none is stored. It closes with the question
// about Anh or Chị, where the other two forms close with "muốn hỏi gì ạ?".
const QString kGreetAsk =
    u"Dạ, Bé Tulix chào Anh/Chị Lan ạ! Bé Tulix có thể giúp Anh/Chị Lan xem doanh thu, món bán chạy, hàng sắp hết, và chỉ "
    "cách dùng app (vd: \"huỷ món đã gửi bếp thế nào\"). Bé Tulix nên gọi Anh/Chị Lan là Anh hay Chị ạ? (Muốn gọi khác cứ "
    "nhắn \"gọi tôi là Cô / Chú / Chế\u2026\")"_s;

// Each call creates a message with a new id, so a test that rates or updates an answer keeps the
// object and uses its id. The source id links an answer to the question it belongs to, and the
// evidence carries the log id and tool label that ratings read.
TulixMessage answer(const QString &text, std::optional<QString> sourceId = std::nullopt,
                    std::optional<QVariantMap> evidence = std::nullopt) {
    TulixMessage m(text, MessageRole::tulix);
    m.sourceMessageId = std::move(sourceId);
    m.evidenceReference = std::move(evidence);
    return m;
}

// The delay leaves room for a reset or a second turn before the exception comes, and it runs on
// the test clock.
QCoro::Task<> failAfter(std::chrono::milliseconds delay) {
    co_await sleepFor(delay);
    throw std::runtime_error("router broke");
}

}  // namespace

// Each slot builds its own Chat or notifier and drives it from both ends: the fake service's
// fields decide what the back end would say, and until() moves time. startTask runs a call up to
// its first wait, so checks placed right after it see the state the user sees while the reply is
// still outstanding.
class TestTulixChatNotifier : public QObject {
    Q_OBJECT

private slots:
    void parsesTitleCommands_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("code");  // empty: not a command
        QTest::newRow("plain") << u"Gọi tôi là Chị"_s << u"chi"_s;
        // The address to the bot, the lead words "từ nay" and the closing "nhé!" are all peeled
        // off before the title is read.
        QTest::newRow("call, lead words, particle") << u"bé tulix ơi, từ nay gọi tôi là anh nhé!"_s << u"anh"_s;
        QTest::newRow("kêu tui bằng") << u"kêu tui bằng bác"_s << u"bac"_s;
        // "đi" at the end is accepted only if a pronoun follows the verb: "gọi tôi là ông đi"
        // further down gives "ong", while "gọi chú đi" is not a command.
        QTest::newRow("đi without a pronoun") << u"gọi chú đi"_s << QString();
        QTest::newRow("not a title") << u"hãy gọi tôi là sếp"_s << QString();
        QTest::newRow("capitals") << u"GỌI TÔI LÀ CHỊ"_s << u"chi"_s;
        QTest::newRow("mixed case") << u"gỌi TôI lÀ cHỊ"_s << u"chi"_s;
        QTest::newRow("blanks") << u"   gọi   tôi \t là\n chị   "_s << u"chi"_s;
        // The blank is U+00A0, so splitting on ASCII blanks alone would not do.
        QTest::newRow("unicode blank") << u"gọi\u00a0tôi là chị"_s << u"chi"_s;
        QTest::newRow("exclamation") << u"Gọi tôi là Chị!"_s << u"chi"_s;
        QTest::newRow("stops and marks") << u"gọi tôi là chị !!."_s << u"chi"_s;
        // One name after the title and a clause on what the bot calls itself are both allowed and
        // dropped. With two names, as in "chị Lan Anh" below, the sentence is no longer taken as a
        // command.
        QTest::newRow("a name and what to call itself") << u"gọi tôi là chị Lan và xưng là em nha"_s << u"chi"_s;
        QTest::newRow("title direct") << u"gọi cô nhé"_s << u"co"_s;
        QTest::newRow("title direct, self word") << u"cứ gọi thầy, tự xưng em tulix"_s << u"thay"_s;
        QTest::newRow("tulix ơi") << u"tulix ơi gọi mình là dì"_s << u"di"_s;
        QTest::newRow("đi after a pronoun") << u"gọi tôi là ông đi"_s << u"ong"_s;
        QTest::newRow("two names") << u"gọi tôi là chị Lan Anh"_s << QString();
        // A question that contains a whole command must not set the title, so words left over
        // after the title make the parser refuse.
        QTest::newRow("a question") << u"gọi tôi là chị được không"_s << QString();
        QTest::newRow("blank") << u"   "_s << QString();
        QTest::newRow("no verb") << u"tôi là chị"_s << QString();
    }
    void parsesTitleCommands() {
        QFETCH(QString, text);
        QFETCH(QString, code);
        // Text that is no command gives an empty optional, not an empty code.
        QCOMPARE(parseXungHoCommand(text), code.isEmpty() ? std::nullopt : std::optional<QString>(code));
    }

    void addressLabel_data() {
        QTest::addColumn<QString>("code");  // "-" for none
        QTest::addColumn<QString>("name");  // "-" for none
        QTest::addColumn<QString>("label");
        QTest::newRow("title and given name") << u"chi"_s << u"Nguyễn Thị Lan"_s << u"Chị Lan"_s;
        // The given name is the last word of the full name, and its first letter is put in upper
        // case.
        QTest::newRow("every title") << u"thay"_s << u"minh"_s << u"Thầy Minh"_s;
        QTest::newRow("no title, no name") << u"-"_s << u"-"_s << u"Anh/Chị"_s;
        QTest::newRow("no title, empty name") << u"-"_s << QString() << u"Anh/Chị"_s;
        // An unknown code falls back to the neutral "Anh/Chị" but keeps the name. The row after it
        // shows that case matters: "Chi" is not "chi".
        QTest::newRow("unknown code") << u"sep"_s << u"Lan"_s << u"Anh/Chị Lan"_s;
        QTest::newRow("code is exact") << u"Chi"_s << u"Lan"_s << u"Anh/Chị Lan"_s;
        QTest::newRow("capitals") << u"anh"_s << u"TRẦN VĂN BA"_s << u"Anh Ba"_s;
        // Whether a name is in capitals is judged on the whole name. "BÌ" alone has two letters
        // and would stay as it is, like "XY" below; joined with "AN" it counts as capitals and
        // becomes "Bì".
        QTest::newRow("capitals on the joined name") << u"em"_s << u"AN BÌ"_s << u"Em Bì"_s;
        // L, Ê and A make three capitals, just enough for the rule; "XY" with two is left alone.
        QTest::newRow("three joined capitals") << u"anh"_s << u"LÊ A"_s << u"Anh A"_s;
        QTest::newRow("two capitals stay") << u"anh"_s << u"XY"_s << u"Anh XY"_s;
        QTest::newRow("first letter only") << u"co"_s << u"mInh"_s << u"Cô MInh"_s;
        // The bracketed part and the digit go before the last word is picked, which leaves "Hoa".
        QTest::newRow("brackets") << u"chu"_s << u"Hoa (ca sáng) 2"_s << u"Chú Hoa"_s;
        QTest::newRow("digits and emoji") << u"ba"_s << u"Minh😀"_s << u"Bà Minh"_s;
        QTest::newRow("no letters") << u"di"_s << u"123 !!"_s << u"Dì"_s;
        // The limit of 15 characters applies to the given name alone: the upper-case X and 14
        // more, after the title.
        QTest::newRow("cut to 15") << u"bac"_s << u"Lê "_s + u"x"_s.repeated(20) << u"Bác X"_s + u"x"_s.repeated(14);
        QTest::newRow("capitals cut to 15") << u"bac"_s << u"A"_s.repeated(40) << u"Bác A"_s + u"a"_s.repeated(14);
        // The grave accent is a separate combining character here. It has to survive the filter
        // that drops everything but letters, or the name would lose its tone.
        QTest::newRow("decomposed marks kept") << u"che"_s << u"Lê Thu Ha\u0300"_s << u"Chế Ha\u0300"_s;
        QTest::newRow("unicode blanks split") << u"ong"_s << u"Trần\u3000Hùng"_s << u"Ông Hùng"_s;
    }
    void addressLabel() {
        QFETCH(QString, code);
        QFETCH(QString, name);
        QFETCH(QString, label);
        // "-" stands for a missing value because the empty string is a case of its own in these
        // rows.
        const auto opt = [](const QString &v) { return v == u"-" ? std::nullopt : std::optional<QString>(v); };
        QCOMPARE(tulixGoiNguoiDung(opt(code), opt(name)), label);
    }

    void greetingAsksUntilATitleIsStored() {
        Chat chat;
        // The greeting is there as soon as the notifier is built, before anything has been read.
        QCOMPARE(chat.messages().size(), 1);
        // Nothing loaded yet: neither a stored title nor a question.
        QCOMPARE(chat.last().text, u"Dạ, Bé Tulix chào Anh/Chị Lan ạ! Bé Tulix có thể giúp Anh/Chị Lan xem doanh thu, món bán "
                                   "chạy, hàng sắp hết, và chỉ cách dùng app (vd: \"huỷ món đã gửi bếp thế nào\"). Anh/Chị "
                                   "Lan muốn hỏi gì ạ?"_s);
        QVERIFY(!chat.last().suggestions);
        QVERIFY(chat.until([&] { return chat.notifier->xungHoLoaded(); }));
        QCOMPARE(chat.last().text, kGreetAsk);
        QVERIFY(chat.last().text.toUtf8().endsWith("Ch\xe1\xba\xbf\xe2\x80\xa6\")"));  // one ellipsis character
        // The two suggestions are worded as title commands, so tapping one can go through the same
        // parser as typed text.
        QCOMPARE(chat.last().suggestions, std::optional<QStringList>({u"Gọi tôi là Anh"_s, u"Gọi tôi là Chị"_s}));
        QCOMPARE(chat.last().role, MessageRole::tulix);
        QCOMPARE(chat.last().status, MessageStatus::completed);
    }

    void greetingUsesTheStoredTitle() {
        Chat chat;
        // Can still be set after construction, because the title is not read until the event loop
        // turns.
        chat.service->stored = u"co"_s;
        QVERIFY(chat.until([&] { return chat.notifier->xungHoLoaded(); }));
        QCOMPARE(chat.messages().size(), 1);
        QCOMPARE(chat.last().text, u"Dạ, Bé Tulix chào Cô Lan ạ! Bé Tulix có thể giúp Cô Lan xem doanh thu, món bán chạy, hàng "
                                   "sắp hết, và chỉ cách dùng app (vd: \"huỷ món đã gửi bếp thế nào\"). Cô Lan muốn hỏi gì ạ?"_s);
        QVERIFY(!chat.last().suggestions);
    }

    void aFailedLoadIsTriedAgainAtTheNextReset() {
        Chat chat;
        chat.service->loadOk = false;
        // Waits on the number of loads, since xungHoLoaded() stays false after a failure.
        QVERIFY(chat.until([&] { return chat.service->loads == 1; }));
        QVERIFY(!chat.notifier->xungHoLoaded());
        QVERIFY(!chat.last().suggestions);  // neither a title nor a question
        chat.service->loadOk = true;
        // Starting the chat over is what triggers the second attempt. Once a load has succeeded, a
        // further reset leaves the count at 2.
        chat.notifier->clearChat();
        QVERIFY(chat.until([&] { return chat.notifier->xungHoLoaded(); }));
        QCOMPARE(chat.service->loads, 2);
        QCOMPARE(chat.last().text, kGreetAsk);
        chat.notifier->clearChat();  // loaded: not read again
        QCoreApplication::processEvents();
        QCOMPARE(chat.service->loads, 2);
    }

    void aTitleCommandIsStoredAndConfirmed() {
        Chat chat;
        QVERIFY(chat.until([&] { return chat.notifier->xungHoLoaded(); }));
        // Keeps the command under way for 300 ms of test clock, so that the state in between can
        // be checked.
        chat.service->storeDelay = 300ms;
        auto turn = startTask(chat.notifier->sendMessage(u"Gọi tôi là Chị"_s));
        QCOMPARE(chat.messages().size(), 2);  // no placeholder while the title is stored
        QCOMPARE(chat.last().role, MessageRole::user);
        QVERIFY(chat.notifier->busy());
        // A turn refused for being busy leaves no trace, not even the user's own message.
        chat.notifier->sendMessage(u"doanh thu hôm nay"_s);  // dropped: the command is a turn
        QCOMPARE(chat.messages().size(), 2);
        QVERIFY(chat.until([&] { return turn->done; }));
        QCOMPARE(chat.service->setCalls, QStringList{u"chi"_s});
        QCOMPARE(chat.notifier->xungHo(), std::optional<QString>(u"chi"_s));
        QCOMPARE(chat.messages().size(), 3);
        QCOMPARE(chat.last().text, u"Dạ, Bé Tulix nhớ rồi ạ! Từ giờ Bé Tulix gọi là Chị Lan. Chị Lan cần Bé Tulix giúp gì ạ?"_s);
        QVERIFY(!chat.notifier->busy());
        // The new greeting uses the title from memory and has nothing left to ask.
        chat.notifier->clearChat();
        QVERIFY(chat.last().text.endsWith(u"Chị Lan muốn hỏi gì ạ?"_s));
    }

    void aRefusedTitleKeepsTheOldOne() {
        Chat chat;
        chat.service->stored = u"anh"_s;
        QVERIFY(chat.until([&] { return chat.notifier->xungHoLoaded(); }));
        // The title in memory changes only after the service has accepted it, so the apology still
        // says "Anh" and not the "Chị" that was asked for.
        chat.service->storeOk = false;
        auto turn = startTask(chat.notifier->sendMessage(u"gọi tôi là chị"_s));
        QVERIFY(chat.until([&] { return turn->done; }));
        QCOMPARE(chat.last().text, u"Dạ, Bé Tulix chưa lưu được ạ. Anh Lan thử lại sau nhé."_s);
        QCOMPARE(chat.notifier->xungHo(), std::optional<QString>(u"anh"_s));

        Chat none(false);  // no answer service at all
        auto alone = startTask(none.notifier->sendMessage(u"gọi tôi là chị"_s));
        // Without a service there is nothing to wait for, so the turn ends inside the call itself.
        // No title was loaded either, hence the neutral "Anh/Chị" in the apology.
        QVERIFY(alone->done);
        QCOMPARE(none.last().text, u"Dạ, Bé Tulix chưa lưu được ạ. Anh/Chị Lan thử lại sau nhé."_s);
    }

    void aResetWhileStoringShowsNoConfirmation() {
        Chat chat;
        QVERIFY(chat.until([&] { return chat.notifier->xungHoLoaded(); }));
        // Long enough for the reset at 500 ms and the new question to come while the title is
        // still being stored.
        chat.service->storeDelay = 2s;
        auto old = startTask(chat.notifier->sendMessage(u"gọi tôi là chị"_s));
        chat.env.clock->advance(500ms);
        chat.notifier->clearChat();
        QVERIFY(!chat.notifier->busy());
        // A new question starts at once, while the old command still waits.
        auto fresh = startTask(chat.notifier->sendMessage(u"cảm ơn nhé"_s));
        QVERIFY(chat.notifier->busy());
        QVERIFY(chat.until([&] { return old->done; }));
        // The new turn may already have finished by the time the old one ends. What must not
        // happen is that it is unfinished and no longer marked busy.
        QVERIFY(chat.notifier->busy() || fresh->done);  // the old turn left the new one's flag alone
        QVERIFY(chat.until([&] { return fresh->done; }));
        // The service may have taken the title, but a result from before the reset is not applied
        // to the new chat.
        QVERIFY(!chat.notifier->xungHo());
        for (const TulixMessage &m : chat.messages()) QVERIFY(!m.text.contains(u"nhớ rồi"_s));
        QCOMPARE(chat.messages().size(), 3);  // greeting, question, answer
    }

    void guardedAfterAReset() {
        Chat chat;
        // _guarded takes a function that makes the task, not a task already made, so a call
        // refused for being busy starts no work.
        auto first = startTask(chat.notifier->_guarded([] { return failAfter(1s); }));
        QVERIFY(chat.notifier->busy());
        chat.notifier->_guarded([] { return failAfter(1s); });  // busy: not run
        chat.notifier->clearChat();
        QVERIFY(!chat.notifier->busy());
        // Three seconds against one: the first turn, from before the reset, fails while this one
        // is still running. That is the order in which a careless clearing of the flag would show.
        auto second = startTask(chat.notifier->_guarded([] { return failAfter(3s); }));
        QVERIFY(chat.notifier->busy());
        QVERIFY(chat.until([&] { return first->done; }));
        QVERIFY(first->error);  // the failure reaches the caller
        QVERIFY(chat.notifier->busy());  // a stale turn leaves the flag alone
        QVERIFY(chat.until([&] { return second->done; }));
        QVERIFY(second->error);
        QVERIFY(!chat.notifier->busy());  // same generation: cleared, then passed on
    }

    void resetInstantPerUserAndStore() {
        Chat chat;
        // User and store are both part of the key, so two people on one device, or one person in
        // two stores, do not share a reset instant.
        QCOMPARE(chat.notifier->_resetKey(), std::optional<QString>(u"tulix_chat_reset_user-1_store-a"_s));
        chat.env.clock->setNow(QDateTime(QDate(2026, 3, 1), QTime(10, 0, 0, 250), Qt::UTC));
        chat.notifier->clearChat();
        QCOMPARE(chat.env.prefs->getInt(u"tulix_chat_reset_user-1_store-a"_s),
                 std::optional<qint64>(QDateTime(QDate(2026, 3, 1), QTime(10, 0, 0, 250), Qt::UTC).toMSecsSinceEpoch()));
        QVERIFY(chat.notifier->resetAt());
        // false drops the reset instant as well, where the plain call records the current one.
        chat.notifier->clearChat(false);
        QVERIFY(!chat.notifier->resetAt());

        // Before 1970 the count is negative, towards the past.
        chat.env.clock->setNow(QDateTime(QDate(1969, 12, 31), QTime(23, 59, 58, 500), Qt::UTC));
        chat.notifier->clearChat();
        QCOMPARE(chat.env.prefs->getInt(u"tulix_chat_reset_user-1_store-a"_s), std::optional<qint64>(-1500));
        chat.notifier->_loadChatReset();
        QCOMPARE(chat.notifier->resetAt()->toMSecsSinceEpoch(), -1500);

        // Without a store: neither stored nor loaded.
        chat.asker->storeId.clear();
        QVERIFY(!chat.notifier->_resetKey());
        chat.env.clock->setNow(QDateTime(QDate(2026, 3, 2), QTime(8, 0), Qt::UTC));
        const QStringList before = chat.env.prefs->keys();
        chat.notifier->clearChat();
        QCOMPARE(chat.env.prefs->keys(), before);
        // Empties the instant in memory first, so that a null after _loadChatReset() shows that
        // nothing was read without a key.
        chat.notifier->clearChat(false);
        chat.notifier->_loadChatReset();
        QVERIFY(!chat.notifier->resetAt());
    }

    void aStoreSwitchStartsANewChatARoleChangeDoesNot() {
        Env env;
        SessionData session;
        session.userId = u"user-1"_s;
        session.displayName = u"Trần Văn Hùng"_s;
        session.storeId = u"store-a"_s;
        session.storeName = u"Quán A"_s;
        session.role = u"cashier"_s;
        env.container->notifier(sessionProvider).setSession(session);
        // Stored before the switch under the second store's key, to show that the switch reads
        // that store's own instant.
        env.prefs->setInt(u"tulix_chat_reset_user-1_store-b"_s, 1700000000000);
        std::unique_ptr<TulixChatNotifier> chat = makeTulixChatNotifier(env.container.get());
        QCoreApplication::processEvents();
        // A remembered turn is planted because it must survive the change of role and be gone
        // after the change of store.
        chat->setLastTurnForTests(TulixLastTurn{TulixTurn{u"q"_s, u"a"_s}, true, false, Clock::now(), false, false, u"q"_s});
        QList<TulixMessage> talk = chat->messages();
        talk << TulixMessage(u"doanh thu hôm nay"_s, MessageRole::user) << answer(u"1.000.000đ"_s);
        chat->setMessagesForTests(talk);
        const int generation = chat->generation();

        // Same user and same store with another role and name: the three messages, the generation
        // and the remembered turn all stay.
        SessionData promoted = session;
        promoted.role = u"manager"_s;
        promoted.displayName = u"Hùng"_s;
        env.container->notifier(sessionProvider).setSession(promoted);
        QCoreApplication::processEvents();
        QCOMPARE(chat->messages().size(), 3);
        QCOMPARE(chat->generation(), generation);
        QVERIFY(chat->lastTurn());

        SessionData moved = promoted;
        moved.storeId = u"store-b"_s;
        moved.storeName = u"Quán B"_s;
        env.container->notifier(sessionProvider).setSession(moved);
        // Checked without turning the event loop: the old store's talk is gone before setSession()
        // returns, so it is not shown under the new store's name.
        QCOMPARE(chat->messages().size(), 1);
        QVERIFY(chat->messages().first().text.startsWith(u"Dạ, Bé Tulix chào Anh/Chị Hùng ạ!"_s));
        QVERIFY(!chat->lastTurn());
        QVERIFY(chat->generation() > generation);
        QCoreApplication::processEvents();  // the reset instant of the new store is read
        QCOMPARE(chat->resetAt()->toMSecsSinceEpoch(), 1700000000000);
    }

    void retry() {
        Chat chat;
        chat.notifier->retryLastMessage();  // no question yet: nothing
        QCoreApplication::processEvents();
        QCOMPARE(chat.messages().size(), 1);

        auto first = startTask(chat.notifier->sendMessage(u"cảm ơn nhé"_s));
        QVERIFY(chat.idle());
        QCOMPARE(chat.messages().size(), 3);
        // The question's id ties the answers together: a retry answers the same question and adds
        // no second copy of it.
        const QString question = chat.messages()[1].id;
        auto again = startTask(chat.notifier->retryLastMessage());
        QVERIFY(chat.idle());
        QCOMPARE(chat.messages().size(), 4);  // a second answer to the same question
        QCOMPARE(chat.last().sourceMessageId, std::optional<QString>(question));
        QCOMPARE(chat.messages()[2].sourceMessageId, std::optional<QString>(question));

        TulixMessage failed = chat.last();
        failed.status = MessageStatus::error;
        // Index 3 is the second answer, after the greeting, the question and the first answer.
        // Marking it failed sets up the other kind of retry.
        chat.notifier->_updateMessageInState(3, failed);
        startTask(chat.notifier->retryLastMessage());
        QVERIFY(chat.idle());
        // A failed answer is replaced, so the count stays at 4, while a completed one was kept
        // above and the new one added after it.
        QCOMPARE(chat.messages().size(), 4);  // the failed answer replaced
        QVERIFY(chat.last().id != failed.id);
        QCOMPARE(chat.last().status, MessageStatus::completed);
    }

    void productLinesInAnswers() {
        Chat chat;
        TulixProductMetric cake;
        cake.name = u"Bánh flan"_s;
        // fromUnits counts in millionths: 1 500 000 units are 1.5.
        cake.qty = Decimal::fromUnits(1500000);  // 1.5
        cake.revenue = 22500;
        TulixProductMetric tea;
        tea.name = u"Trà đào"_s;
        tea.qty = Decimal(12);
        tea.revenue = 360000;
        auto figures = std::make_shared<FakeFigures>();
        figures->products.top = {tea, cake};
        // The opposite order to `top`, so the two questions below show which list was used.
        figures->products.slow = {cake, tea};
        figures->products.orderCount = 9;
        // A notifier without an answer service or preferences, so the replies must be made from
        // the figures. `chat` lends its asker, and its until() moves the clock both share.
        TulixChatNotifier::Deps deps;
        deps.session = [&chat] { return chat.asker; };
        deps.readOnly = figures;
        deps.permsLoader = [](QString) { return Chat::givePerms(); };
        TulixChatNotifier notifier(std::move(deps));
        const auto answerTo = [&](const QString &question) {
            auto turn = startTask(notifier.sendMessage(question));
            chat.until([&] { return turn->done; });
            return notifier.messages().last().text;
        };
        QVERIFY(answerTo(u"món nào bán chạy nhất hôm nay"_s)
                    .endsWith(u": Trà đào (12 món, 360.000đ); Bánh flan (1.5 món, 22.500đ). Tổng hợp từ 9 đơn hoàn thành."_s));
        QVERIFY(answerTo(u"món nào bán chậm hôm nay"_s).contains(u": Bánh flan (1.5 món); Trà đào (12 món). "_s));
    }

    void updateFindsTheMessageByItsId() {
        Chat chat;
        QList<TulixMessage> talk = chat.messages();
        talk << answer(u"a"_s) << answer(u"b"_s);
        chat.notifier->setMessagesForTests(talk);
        TulixMessage b = chat.last();
        b.text = u"b2"_s;
        chat.notifier->_updateMessageInState(0, b);  // wrong index: looked up by id
        QCOMPARE(chat.last().text, u"b2"_s);
        // The message at index 0, which the caller pointed at, must be untouched.
        QCOMPARE(chat.messages()[0].text, talk[0].text);
        chat.notifier->_updateMessageInState(2, answer(u"stranger"_s));  // unknown id: nothing
        QCOMPARE(chat.messages().size(), 3);
        QCOMPARE(chat.last().text, u"b2"_s);
    }

    void copyWithNeverClears() {
        TulixMessage m(u"x"_s, MessageRole::tulix);
        m.suggestions = QStringList{u"c"_s};
        m.sourceMessageId = u"q"_s;
        const TulixMessage rated = m.copyWith(u"submitting"_s, u"thumbs_down"_s, u"other"_s, u"abc"_s);
        // The first argument is the exception to what the test's name says: the status is set to
        // whatever is passed, so an empty optional clears it, as further down. The remaining
        // arguments, when omitted, keep the old values.
        const TulixMessage done = rated.copyWith(u"submitted"_s);
        QCOMPARE(done.id, m.id);
        QCOMPARE(done.text, m.text);
        QCOMPARE(done.createdAt, m.createdAt);
        QCOMPARE(done.suggestions, m.suggestions);
        QCOMPARE(done.sourceMessageId, m.sourceMessageId);
        QCOMPARE(done.feedbackRating, std::optional<QString>(u"thumbs_down"_s));
        QCOMPARE(done.feedbackReason, std::optional<QString>(u"other"_s));
        QCOMPARE(done.proposedAnswer, std::optional<QString>(u"abc"_s));
        QVERIFY(done.isFeedbackSubmitted() && !done.isFeedbackSubmitting() && !done.isFeedbackFailed());
        QVERIFY(done.isThumbsDown() && !done.isThumbsUp());
        const TulixMessage cleared = done.copyWith(std::nullopt);
        QVERIFY(!cleared.feedbackStatus);
        QCOMPARE(cleared.feedbackRating, done.feedbackRating);
        QCOMPARE(done.copyWith(u"failed"_s, u"thumbs_up"_s).feedbackReason, std::optional<QString>(u"other"_s));
        QVERIFY(TulixMessage(u"y"_s, MessageRole::user).id != m.id);
        QCOMPARE(QUuid::fromString(m.id).version(), QUuid::Version::Random);
    }

    void feedbackReason_data() {
        QTest::addColumn<QString>("code");      // "-" for none
        QTest::addColumn<QString>("proposal");  // "-" for none
        QTest::addColumn<QString>("reason");    // "-" for none
        QTest::newRow("code and proposal") << u"other"_s << u"  abc  "_s << u"other — đề xuất: abc"_s;
        QTest::newRow("code alone") << u"incorrect_data"_s << u"-"_s << u"incorrect_data"_s;
        QTest::newRow("blank proposal") << u"incorrect_data"_s << u"   "_s << u"incorrect_data"_s;
        QTest::newRow("proposal alone") << u"-"_s << u"xin chào"_s << u"đề xuất: xin chào"_s;
        QTest::newRow("nothing") << u"-"_s << u"-"_s << u"-"_s;
        // "other — đề xuất: " is 17 code points.
        QTest::newRow("300 kept") << u"other"_s << u"x"_s.repeated(283) << u"other — đề xuất: "_s + u"x"_s.repeated(283);
        // The length is checked against 300 but the cut goes down to 150: 17 + 284 = 301 is too
        // long, and 17 + 133 = 150 remain. One character fewer, as in the row above, is kept
        // whole.
        QTest::newRow("301 cut to 150") << u"other"_s << u"x"_s.repeated(284) << u"other — đề xuất: "_s + u"x"_s.repeated(133);
        // "đề xuất: " is 9 code points, so 292 emoji make 301 and the cut leaves 9 + 141 = 150.
        // Counted in UTF-16 units, where an emoji takes two, the result would keep about half as
        // many.
        QTest::newRow("counted in code points") << u"-"_s << u"😀"_s.repeated(292) << u"đề xuất: "_s + u"😀"_s.repeated(141);
    }
    void feedbackReason() {
        QFETCH(QString, code);
        QFETCH(QString, proposal);
        QFETCH(QString, reason);
        const auto opt = [](const QString &v) { return v == u"-" ? std::nullopt : std::optional<QString>(v); };
        QCOMPARE(tulixFeedbackReason(opt(code), opt(proposal)), opt(reason));
    }

    void ratingALoggedAnswer() {
        Chat chat;
        chat.service->rateOk = true;
        chat.service->rateDelay = 200ms;
        const TulixMessage asked(u"doanh thu?"_s, MessageRole::user);
        // The textual "query_id" decides the route: with it the rating goes to the logged answer,
        // without it a feedback record is written.
        const TulixMessage logged = answer(u"1.000.000đ"_s, asked.id,
                                           QVariantMap{{u"query_id"_s, u"log-9"_s}, {u"tool_name"_s, u"tulix_tu_van"_s}});
        chat.notifier->setMessagesForTests({chat.messages().first(), asked, logged});
        auto sent = startTask(chat.notifier->submitFeedbackForMessage(logged.id, u"thumbs_down"_s, u"other"_s, u" abc "_s));
        // Set before the service has answered, so a second tap during the wait is already refused.
        QCOMPARE(chat.last().feedbackStatus, std::optional<QString>(u"submitting"_s));
        QVERIFY(chat.until([&] { return sent->done; }));
        QCOMPARE(*sent->value, (QVariantMap{{u"success"_s, true}, {u"saved"_s, u"tulix_qa_log"_s}}));
        QCOMPARE(chat.service->rated.size(), 1);
        QCOMPARE(chat.service->rated[0].id, u"log-9"_s);
        QVERIFY(!chat.service->rated[0].up);
        // The proposal is trimmed for the reason that is sent, while the message keeps it as
        // typed, blanks included.
        QCOMPARE(chat.service->rated[0].reason, std::optional<QString>(u"other — đề xuất: abc"_s));
        // The feedback record is a fallback and is not written when the rating was accepted.
        QVERIFY(chat.service->fed.isEmpty());
        QCOMPARE(chat.last().feedbackStatus, std::optional<QString>(u"submitted"_s));
        QCOMPARE(chat.last().feedbackRating, std::optional<QString>(u"thumbs_down"_s));
        QCOMPARE(chat.last().proposedAnswer, std::optional<QString>(u" abc "_s));

        auto again = startTask(chat.notifier->submitFeedbackForMessage(logged.id, u"thumbs_up"_s));
        // Refused inside the call, although the thumb is a different one: after a successful
        // submission the rating cannot be changed.
        QVERIFY(again->done);
        QCOMPARE(again->value->value(u"error"_s).toString(), u"ALREADY_SUBMITTING_OR_SUBMITTED"_s);
        QCOMPARE(chat.service->rated.size(), 1);
    }

    void aRefusedRatingFallsBackToAFeedbackRecord() {
        Chat chat;
        // The rating is tried first and refused, then the feedback record is accepted, and the
        // caller sees plain success.
        chat.service->rateOk = false;
        chat.service->feedbackOk = true;
        const TulixMessage asked(u"hôm nay bán sao"_s, MessageRole::user);
        const TulixMessage logged = answer(u"Ổn ạ."_s, asked.id, QVariantMap{{u"query_id"_s, u"log-1"_s}, {u"tool_name"_s, 7}});
        // Two defects on purpose: the source id names no message in the list, and the query id is
        // a number and not text. The first gives the question "Query", the second skips the rating
        // call, so `rated` stays at 1.
        const TulixMessage local = answer(u"Không có nguồn."_s, u"gone"_s,
                                          QVariantMap{{u"tool_name"_s, u"orders_summary_read_only"_s}, {u"query_id"_s, 12}});
        chat.notifier->setMessagesForTests({chat.messages().first(), asked, logged, local});
        auto first = startTask(chat.notifier->submitFeedbackForMessage(logged.id, u"thumbs_up"_s));
        QVERIFY(chat.until([&] { return first->done; }));
        QVERIFY(first->value->value(u"success"_s).toBool());
        QCOMPARE(chat.service->rated.size(), 1);
        QCOMPARE(chat.service->fed.size(), 1);
        QCOMPARE(chat.service->fed[0].storeId, u"store-a"_s);
        QCOMPARE(chat.service->fed[0].question, u"hôm nay bán sao"_s);
        QCOMPARE(chat.service->fed[0].answer, u"Ổn ạ."_s);
        QVERIFY(chat.service->fed[0].up);
        QVERIFY(!chat.service->fed[0].reason);
        QVERIFY(!chat.service->fed[0].tool);  // a label that is not text is none

        // No query id (not text): one feedback record, "Query" when the question is gone.
        auto second = startTask(chat.notifier->submitFeedbackForMessage(local.id, u"thumbs_up"_s));
        QVERIFY(chat.until([&] { return second->done; }));
        QCOMPARE(chat.service->rated.size(), 1);
        QCOMPARE(chat.service->fed.size(), 2);
        QCOMPARE(chat.service->fed[1].question, u"Query"_s);
        QCOMPARE(chat.service->fed[1].tool, std::optional<QString>(u"orders_summary_read_only"_s));
    }

    void resultCodes() {
        Chat chat;
        const TulixMessage a = answer(u"x"_s);
        chat.notifier->setMessagesForTests({chat.messages().first(), a});
        // An unknown id ends at once with a result of its own and touches no message.
        auto missing = startTask(chat.notifier->submitFeedbackForMessage(u"nope"_s, u"thumbs_up"_s));
        QCOMPARE(*missing->value, (QVariantMap{{u"success"_s, false}, {u"error"_s, u"MESSAGE_NOT_FOUND"_s}}));

        // Both calls refused while signed in.
        auto down = startTask(chat.notifier->submitFeedbackForMessage(a.id, u"thumbs_up"_s));
        QVERIFY(chat.until([&] { return down->done; }));
        QCOMPARE(*down->value, (QVariantMap{{u"success"_s, false}, {u"error"_s, u"QA_LOG_UNAVAILABLE"_s}}));
        QCOMPARE(chat.last().feedbackStatus, std::optional<QString>(u"failed"_s));
        // From failed a new submission is allowed.
        chat.service->feedbackOk = true;
        auto retried = startTask(chat.notifier->submitFeedbackForMessage(a.id, u"thumbs_up"_s));
        QVERIFY(chat.until([&] { return retried->done; }));
        QVERIFY(retried->value->value(u"success"_s).toBool());

        // No token.
        Chat anonymous;
        // The client carries the anonymous key in place of a user's token, which lets the result
        // tell "not signed in" from a back end that refused.
        anonymous.env.client->setAuthorizationBearer(kAnonKey);
        const TulixMessage b = answer(u"y"_s);
        anonymous.notifier->setMessagesForTests({b});
        // The trailing underscore is needed because `unsigned` is a C++ keyword.
        auto unsigned_ = startTask(anonymous.notifier->submitFeedbackForMessage(b.id, u"thumbs_up"_s));
        QVERIFY(anonymous.until([&] { return unsigned_->done; }));
        QCOMPARE(unsigned_->value->value(u"error"_s).toString(), u"NOT_SIGNED_IN"_s);

        // No service.
        Chat none(false);
        const TulixMessage c = answer(u"z"_s);
        none.notifier->setMessagesForTests({c});
        auto alone = startTask(none.notifier->submitFeedbackForMessage(c.id, u"thumbs_down"_s));
        QVERIFY(alone->done);
        QCOMPARE(alone->value->value(u"error"_s).toString(), u"NOT_SIGNED_IN"_s);

        // No store: failed at once, nothing sent.
        Chat storeless;
        // Blanks count as no store, the same as an empty id. The message is still marked failed,
        // so the user can see that nothing was recorded.
        storeless.asker->storeId = u"  "_s;
        const TulixMessage d = answer(u"w"_s);
        storeless.notifier->setMessagesForTests({d});
        auto noStore = startTask(storeless.notifier->submitFeedbackForMessage(d.id, u"thumbs_up"_s));
        QVERIFY(noStore->done);
        QCOMPARE(noStore->value->value(u"error"_s).toString(), u"MISSING_STORE_CONTEXT"_s);
        QCOMPARE(storeless.last().feedbackStatus, std::optional<QString>(u"failed"_s));
        QVERIFY(storeless.service->fed.isEmpty() && storeless.service->rated.isEmpty());

        // Disposed meanwhile: only the outcome.
        Chat gone;
        gone.service->feedbackOk = true;
        const TulixMessage e = answer(u"v"_s);
        gone.notifier->setMessagesForTests({e});
        // Disposed before the submission starts. The call still reports its outcome, without the
        // "saved" entry the other route carries.
        gone.notifier->dispose();
        auto late = startTask(gone.notifier->submitFeedbackForMessage(e.id, u"thumbs_up"_s));
        QVERIFY(gone.until([&] { return late->done; }));
        QCOMPARE(*late->value, (QVariantMap{{u"success"_s, true}}));
    }

    void aResetRemovesTheRatedAnswerForGood() {
        Chat chat;
        chat.service->feedbackOk = true;
        const TulixMessage a = answer(u"x"_s);
        chat.notifier->setMessagesForTests({chat.messages().first(), a});
        auto sent = startTask(chat.notifier->submitFeedbackForMessage(a.id, u"thumbs_up"_s));
        // Resets while the submission is under way. When the result comes, the rated message is no
        // longer in the list, and it must not be put back.
        chat.notifier->clearChat();
        QVERIFY(chat.until([&] { return sent->done; }));
        QCOMPARE(chat.messages().size(), 1);
        QVERIFY(chat.messages().first().id != a.id);
    }

    void theFeedbackBodyThroughTheService() {
        Env env;
        env.client->setAuthorizationBearer(storeJwt(u"store-a"_s));
        env.backend->onJson(kChat, 200, QJsonObject{{"answer", ""}, {"logged", true}});
        TulixChatNotifier::Deps deps;
        deps.session = [] { return std::optional<TulixAsker>(TulixAsker{u"user-1"_s, u"Lan"_s, u"store-a"_s, {}, true, {}}); };
        // The real service over the scripted back end, so this test covers what the fakes skip:
        // the labels and cuts of the actual request.
        deps.service = std::make_shared<TulixAiService>(env.client.get());
        TulixChatNotifier chat(std::move(deps));
        // No source id, so the question goes out as "Query". The answer of 2500 characters is cut
        // to 2000, and since no reason is given the key is missing from the expected list.
        const TulixMessage a = answer(u"đ"_s.repeated(2500), std::nullopt, QVariantMap{{u"tool_name"_s, u"huong_dan"_s}});
        chat.setMessagesForTests({a});
        auto sent = startTask(chat.submitFeedbackForMessage(a.id, u"thumbs_up"_s));
        for (int i = 0; i < 200 && !sent->done; ++i) QCoreApplication::processEvents();
        QVERIFY(sent->done && sent->value->value(u"success"_s).toBool());
        const QByteArray body = env.backend->to(kChat).first().body;
        QStringList keys;
        const JsonObject o = CanonicalJson::read(body).toObject();
        for (const auto &[k, v] : o) keys << k;
        QCOMPARE(keys, (QStringList{u"store_id"_s, u"question"_s, u"mode"_s, u"rating"_s, u"answer"_s, u"tool"_s, u"chunk_ids"_s}));
        QCOMPARE(o.value(u"question"_s).toString(), u"Query"_s);
        QCOMPARE(o.value(u"answer"_s).toString().size(), 2000);
        QCOMPARE(o.value(u"tool"_s).toString(), u"huong_dan"_s);
        // Checked on the raw bytes: the list is sent even when it is empty, and it comes last.
        QVERIFY(body.endsWith("\"chunk_ids\":[]}"));
    }
};

QTEST_GUILESS_MAIN(TestTulixChatNotifier)
#include "test_tulix_chat_notifier.moc"
