// The chat notifier's send path and reply router over fake figures, rights and answers, on the
// test clock: what the bubble shows and when, and that a cleared chat stays cleared.
#include <QtTest>

#include "core/clock/clock.h"
#include "core/utils/async_tools.h"
#include "features/ai_assistant/providers/tulix_chat_provider.h"
#include "features/ai_assistant/providers/tulix_live_answers.h"
#include "tests/features/ai_assistant/tulix_fakes.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Completes at once without suspending, since a QCoro task starts running when it is called. The
// rights are taken by value so that they live in the coroutine's own frame and not in the
// caller's.
QCoro::Task<std::optional<TulixPerms>> givePerms(std::optional<TulixPerms> p) { co_return p; }

// The enabled modules are the same for any role built here: pos, report and kho, never finance. A
// test varies the role name and the allowed list, so a refusal for Thu Chi has a different cause
// from one for Kho hàng.
TulixPerms role(const QString &name, QStringList allowed = {}) {
    TulixPerms p;
    p.role = name;
    p.allowed = std::move(allowed);
    p.enabled = {u"pos"_s, u"report"_s, u"kho"_s};
    return p;
}

// One chat with its fakes. The lambdas given to the notifier capture `this`, so a Chat has to stay
// where it was built and must not be moved. The notifier is declared last and is therefore
// destroyed first, while the fakes and rights it reaches through those lambdas still exist.
struct Chat {
    std::shared_ptr<FakeFigures> figures = std::make_shared<FakeFigures>();
    std::shared_ptr<FakeAnswers> answers = std::make_shared<FakeAnswers>();
    // Read when the loader runs, not when the chat is built, so a test can change the rights
    // between two questions. An empty value stands for a lookup that failed.
    std::optional<TulixPerms> perms = role(u"manager"_s);
    // Counts calls of the rights loader. A question answered from cached rights leaves it
    // unchanged.
    int permReads = 0;
    bool owner = false;
    std::unique_ptr<TulixChatNotifier> notifier;

    // Fills in working defaults, lets `tweak` replace any of them, and only then hands them over.
    // The tweak has to run before the move, because the notifier owns the dependencies afterwards.
    explicit Chat(const std::function<void(TulixChatNotifier::Deps &)> &tweak = {}) {
        TulixChatNotifier::Deps deps;
        // Builds the asker afresh on each call, so setting `owner` after construction still takes
        // effect. The lower-case name is deliberate input: the expected answers address this user
        // as "Anh/Chị Minh".
        deps.session = [this] {
            return std::optional<TulixAsker>(TulixAsker{u"user-1"_s, u"nguyễn văn minh"_s, u"store-a"_s, u"Quán Mây"_s, owner});
        };
        deps.service = answers;
        deps.readOnly = figures;
        deps.permsLoader = [this](QString) {
            ++permReads;
            return givePerms(perms);
        };
        if (tweak) tweak(deps);
        notifier = std::make_unique<TulixChatNotifier>(std::move(deps));
    }
    // The reference points into the message list, which grows with each accepted question. Call
    // this again after a send or a clear instead of keeping the result.
    const TulixMessage &last() const { return notifier->messages().last(); }
};

// A new chat holds one greeting.
bool greetingOnly(const Chat &chat) {
    return chat.notifier->messages().size() == 1 && chat.notifier->messages().first().role == TulixMessage::Role::tulix &&
           chat.notifier->messages().first().text.startsWith(u"Dạ, Bé Tulix chào "_s);
}

// Advances the clock a millisecond at a time until the last message is completed (bounded).
bool settle(TestClock &clock, const Chat &chat, int limitMs = 20000) {
    for (int i = 0; i < limitMs; ++i) {
        if (chat.notifier->messages().size() >= 2 && chat.last().status == TulixMessage::Status::completed &&
            !chat.notifier->busy())
            return true;
        clock.advance(1ms);
    }
    return false;
}

// Asks right after today's revenue was answered.
bool askAfterAFigure(TestClock &clock, Chat &chat, const QString &question) {
    chat.notifier->setLastTurnForTests(TulixLastTurn{{u"doanh thu hôm nay"_s, {}}, true, false, Clock::now(), false, false, {}});
    chat.notifier->sendMessage(question);
    return settle(clock, chat);
}

// The visible strings follow from the id: "c1" gets the title "Mục c1", and its chip reads "Bán
// hàng: Mục c1". The display name of the module stays "Bán hàng" even when another module id is
// passed.
HelpChunk chunk(const QString &id, const QString &module = u"pos"_s) {
    HelpChunk c;
    c.id = id;
    c.module = module;
    c.moduleName = u"Bán hàng"_s;
    c.section = u"In"_s;
    c.title = u"Mục "_s + id;
    c.text = u"Nội dung "_s + id;
    return c;
}

// A help index whose every search finds the same ranked hits.
class FakeIndex : public HelpIndex {
public:
    QList<HelpHit> hits;
    // Coverage and term count are passed on unchanged with the hits. They let a test choose how
    // well the question appears to be matched without crafting texts that would score that way.
    double coverage = 1;
    int terms = 3;
    // Mutable because search() is const in the interface but still has to record the question it
    // was given.
    mutable QStringList searched;
    int version() const override { return 7; }
    // Walks the hits in rank order and returns a copy of the first with this id, or an empty
    // optional when none has it.
    std::optional<HelpChunk> byId(const QString &id) const override {
        for (const HelpHit &h : hits)
            if (h.chunk.id == id) return h.chunk;
        return std::nullopt;
    }
    // The question has no effect on the result, and the limit is ignored: the whole list comes
    // back, in the order the test gave it.
    Search search(const QString &question, int) const override {
        searched << question;
        return Search{hits, coverage, terms, false};
    }
};

// Like the two helpers after it, wraps a ready value in a task that is already finished, so a
// lookup through it adds no time on the test clock.
QCoro::Task<std::shared_ptr<const HelpIndex>> giveIndex(std::shared_ptr<const HelpIndex> index) { co_return index; }
QCoro::Task<std::optional<JsonObject>> giveChain(std::optional<JsonObject> chain) { co_return chain; }
QCoro::Task<TulixModuleFacts> giveModules(TulixModuleFacts facts) { co_return facts; }

// Numbers the chunks from c1 in the order of the scores: {20, 10, 9} gives c1 = 20, c2 = 10, c3 =
// 9. Nothing is sorted, so the caller passes the scores highest first. An empty list gives an
// index that finds nothing.
std::shared_ptr<FakeIndex> indexOf(QList<double> scores, double coverage = 1) {
    auto index = std::make_shared<FakeIndex>();
    for (qsizetype i = 0; i < scores.size(); ++i) index->hits << HelpHit{chunk(u"c%1"_s.arg(i + 1)), scores[i]};
    index->coverage = coverage;
    return index;
}

// The fixed log id lets a test trace a reply into the message, where it appears as `query_id` in
// the evidence. `blocked` marks the text as the model's refusal; `cached` marks an answer taken
// from the cache.
TulixAiReply modelReply(const QString &text, bool blocked = false, bool cached = false) {
    TulixAiReply r;
    r.answer = text;
    r.logId = u"log-1"_s;
    r.blocked = blocked;
    r.cached = cached;
    return r;
}

// One store with 1,500,000 from 12 orders, which the local fallback prints as "• Quán A:
// 1.500.000đ từ 12 đơn".
JsonObject chainFacts() {
    return JsonObject{{u"name"_s, u"Mây"_s},
                      {u"period"_s, u"Tháng này"_s},
                      {u"stores"_s, JsonArray{JsonObject{{u"name"_s, u"Quán A"_s}, {u"revenue"_s, 1500000}, {u"orders"_s, 12}}}}};
}

// The answer to a question that no route recognises. The form of address inside it belongs to the
// user set up in Chat, so changing that name breaks this text.
const QString kR1 = u"Bé Tulix chưa hiểu rõ lắm ạ. Anh/Chị Minh có thể hỏi về \"doanh thu hôm nay\" hoặc \"món bán chạy\" được không ạ?"_s;
// Begins with a line break because it follows locally written facts when the advice service gives
// no reply.
const QString kR2 = u"\nBé Tulix chưa phân tích được câu này lúc này ạ."_s;

}  // namespace

// Qt Test runs the private slots as tests, and a slot ending in `_data` supplies the rows for the
// slot it is named after. Each chat test sets up its own clock and its own Chat, so nothing
// carries over between tests or rows. The clock is declared before the chat and so outlives it.
class TestTulixReplyRouter : public QObject {
    Q_OBJECT

private slots:
    void revenueTodayWithAndWithoutMarks_data() {
        QTest::addColumn<QString>("question");
        QTest::newRow("marked") << u"doanh thu hôm nay"_s;
        QTest::newRow("plain") << u"doanh thu hom nay"_s;
        // Form D splits a marked letter into its base letter and combining marks. It looks the
        // same on screen but compares as a different string, so the router has to recognise this
        // spelling too.
        QTest::newRow("decomposed") << u"doanh thu hôm nay"_s.normalized(QString::NormalizationForm_D);
    }
    // The expected numbers follow from the figures set here: 1,500,000 / 12 orders = 125,000 per
    // order, and 1,500,000 against yesterday's 1,000,000 is a rise of 50.0%.
    void revenueTodayWithAndWithoutMarks() {
        QFETCH(QString, question);
        ScopedTestClock clock(QDateTime(QDate(2025, 6, 14), QTime(8, 0), Qt::UTC));
        Chat chat;
        chat.figures->revenue.revenue = 1500000;
        chat.figures->revenue.orderCount = 12;
        chat.figures->revenue.prevRevenue = 1000000;
        chat.figures->revenue.prevOrderCount = 10;
        chat.notifier->sendMessage(question);
        // Checked straight after sending, with no time passed: the question and an empty loading
        // bubble are added within the call itself.
        QCOMPARE(chat.notifier->messages().size(), 3);  // the greeting, the question, the answer
        QCOMPARE(chat.notifier->messages()[1].role, TulixMessage::Role::user);
        QCOMPARE(chat.last().status, TulixMessage::Status::loading);
        QVERIFY(chat.last().text.isEmpty());
        clock->advance(599ms);
        QCOMPARE(chat.last().status, TulixMessage::Status::loading);  // at least 600 ms of loading
        // The read waits for the loading period to end. This is what lets a chat cleared during
        // loading skip the read entirely.
        QCOMPARE(chat.figures->reads, 0);
        // At exactly 600 ms the bubble turns to streaming and already shows the first word. The
        // second word follows 50 ms later.
        clock->advance(1ms);
        QCOMPARE(chat.last().status, TulixMessage::Status::streaming);
        QCOMPARE(chat.last().text, u"Hôm"_s);
        clock->advance(50ms);
        QCOMPARE(chat.last().text, u"Hôm nay"_s);
        QVERIFY(settle(clock.get(), chat));
        const QString expected = u"Hôm nay Quán Mây đạt 1.500.000đ từ 12 đơn hoàn thành, trung bình 125.000đ/đơn. So với "
                                 "cùng giờ hôm qua (1.000.000đ): tăng 50.0%."_s;
        QCOMPARE(chat.last().text, expected);
        QCOMPARE(chat.last().suggestions, std::optional<QStringList>({u"Doanh thu tháng này?"_s, u"Món nào bán chạy nhất tháng này?"_s}));
        // Ties the answer to the id of the question that caused it, here the second message in the
        // list.
        QCOMPARE(chat.last().sourceMessageId, std::optional<QString>(chat.notifier->messages()[1].id));
        QVERIFY(chat.last().evidenceReference);
        QCOMPARE(chat.last().evidenceReference->value(u"tool_name"_s).toString(), u"orders_summary_read_only"_s);
        QCOMPARE(chat.last().evidenceReference->value(u"route"_s).toString(), u"rpc"_s);
        // A live figure is recorded in the transcripts but never goes through the advice service.
        QCOMPARE(chat.answers->transcripts.size(), 1);
        QCOMPARE(chat.answers->transcripts[0].tool, u"orders_summary_read_only"_s);
        // The transcript keeps the question as typed, including missing or decomposed marks, and
        // not the form used for matching.
        QCOMPARE(chat.answers->transcripts[0].question, question);
        QCOMPARE(chat.answers->advised, 0);
        QVERIFY(chat.notifier->lastTurn());  // a period figure is remembered
        QVERIFY(chat.notifier->lastTurn()->factsAdvice);
    }

    // A cashier whose allowed list holds pos alone is refused report and timekeeping figures. The
    // refusal comes before any read, carries no evidence and is not remembered as a turn.
    void rightsDecideTheAnswer() {
        ScopedTestClock clock;
        Chat chat;
        chat.perms = role(u"cashier"_s, {u"pos"_s});
        chat.notifier->sendMessage(u"doanh thu hôm nay"_s);
        QVERIFY(settle(clock.get(), chat));
        QCOMPARE(chat.last().text, u"Bé Tulix chưa xem được số liệu Báo cáo vì tài khoản của Anh/Chị Minh chưa được mở mục "
                                   "này trong app. Anh/Chị Minh nhờ chủ quán hoặc quản lý xem giúp, hoặc xin cấp quyền nhé ạ."_s);
        QCOMPARE(chat.figures->reads, 0);
        QVERIFY(!chat.last().evidenceReference);
        QVERIFY(!chat.notifier->lastTurn());

        QCOMPARE(chat.notifier->messages().size(), 3);
        chat.notifier->sendMessage(u"ai đang làm ca"_s);  // the cached rights: no manager right
        QVERIFY(settle(clock.get(), chat));
        QVERIFY(chat.last().text.startsWith(u"Bé Tulix chưa xem được số liệu Chấm công vì"_s));
        // Two refused questions but one lookup: a successful lookup is cached even when its result
        // is a refusal.
        QCOMPARE(chat.permReads, 1);

        // A failed lookup is not kept: each question asks again, and is told to retry.
        clock->advance(2min);
        // Changed only once the cached rights have expired. Within the two minutes the old rights
        // would still be used and the failure would not show.
        chat.perms = std::nullopt;
        for (int i = 0; i < 2; ++i) {
            chat.notifier->sendMessage(u"ai đang làm ca"_s);
            QVERIFY(settle(clock.get(), chat));
            QCOMPARE(chat.last().text, u"Bé Tulix chưa kiểm tra được quyền xem số liệu lúc này. Anh/Chị Minh thử lại sau "
                                       "một chút nhé!"_s);
        }
        // One lookup from the first part and one for each of the two failed questions: 1 + 2 = 3.
        QCOMPARE(chat.permReads, 3);
    }

    // The manager role has an empty allowed list here and still gets the figures, so that right
    // comes from the role itself.
    void rightsAreCachedForTwoMinutes() {
        ScopedTestClock clock;
        Chat chat;
        chat.notifier->sendMessage(u"doanh thu hôm nay"_s);
        QVERIFY(settle(clock.get(), chat));
        for (const QString &q : {u"món bán chạy hôm nay"_s, u"doanh thu tuần này"_s, u"món ế hôm nay"_s}) {
            chat.notifier->sendMessage(q);
            QVERIFY(settle(clock.get(), chat));
            QVERIFY2(!chat.last().text.startsWith(u"Bé Tulix chưa xem được"_s), qPrintable(chat.last().text));
        }
        // Four questions share one lookup. Each takes only a few seconds on the test clock, far
        // less than the two-minute lifetime.
        QCOMPARE(chat.permReads, 1);
        // Starts counting after the last answer, so the rights are now more than two minutes old
        // and the next question must load them again.
        clock->advance(2min);
        chat.notifier->sendMessage(u"doanh thu hôm qua"_s);
        QVERIFY(settle(clock.get(), chat));
        QCOMPARE(chat.permReads, 2);
    }

    void notLiveFigures_data() {
        QTest::addColumn<QString>("question");
        QTest::addColumn<QString>("answer");
        const QString r1 = u"Bé Tulix chưa hiểu rõ lắm ạ. Anh/Chị Minh có thể hỏi về \"doanh thu hôm nay\" hoặc \"món bán "
                           "chạy\" được không ạ?"_s;
        QTest::newRow("thanks") << u"cảm ơn"_s << u"Dạ không có gì ạ! Anh/Chị Minh cần gì cứ hỏi Bé Tulix nhé."_s;
        QTest::newRow("greeting") << u"chào bạn"_s
                                  << u"Dạ, Bé Tulix chào Anh/Chị Minh ạ! Hôm nay Anh/Chị Minh cần xem số liệu, hỏi cách "
                                     "dùng app hay cần tư vấn chuyện quán ạ?"_s;
        QTest::newRow("unknown") << u"thời tiết mai thế nào"_s << r1;
    }
    // Each question follows a remembered revenue question, to show that small talk or an unknown
    // topic is not taken as a follow-up to it. Thanks and greetings are recorded under the same
    // tool name as a question nobody could answer.
    void notLiveFigures() {
        QFETCH(QString, question);
        QFETCH(QString, answer);
        ScopedTestClock clock;
        Chat chat;
        QVERIFY(askAfterAFigure(clock.get(), chat, question));
        QCOMPARE(chat.last().text, answer);
        QCOMPARE(chat.figures->reads, 0);
        QVERIFY(!chat.last().suggestions);
        QVERIFY(!chat.last().evidenceReference);
        QCOMPARE(chat.answers->transcripts.size(), 1);
        QCOMPARE(chat.answers->transcripts[0].tool, u"huong_dan_none"_s);
        QVERIFY(!chat.notifier->lastTurn());  // an answer that is not remembered clears the memory
    }

    // A revenue question about tax or about the price to ask, and a phone number after a figure,
    // get no live figure: the advice service answers them with the shop's sales facts.
    void blockedFiguresGoToAdvice_data() {
        QTest::addColumn<QString>("question");
        QTest::addColumn<QString>("answer");
        // The fake figures are left at their defaults, hence 0đ from 0 orders. The period comes
        // from the question, which says "hôm nay".
        QTest::newRow("tax") << u"thuế doanh thu hôm nay bao nhiêu"_s << u"Hôm nay: doanh thu 0đ từ 0 đơn."_s + kR2;
        // No period is named, so the facts cover the current month up to today. The range 1/1–5/1
        // depends on the default start of the test clock; another start date changes this text.
        QTest::newRow("price advice") << u"món bán chạy nên bán giá bao nhiêu"_s
                                      << u"Tháng này (1/1–5/1): doanh thu 0đ từ 0 đơn."_s + kR2;
        QTest::newRow("phone abbreviation") << u"đt hôm nay"_s << u"Hôm nay: doanh thu 0đ từ 0 đơn."_s + kR2;
    }
    // The advice service is asked once and gives no reply, so the bubble shows the sales facts
    // followed by the fallback line, and the evidence names the fallback tool.
    void blockedFiguresGoToAdvice() {
        QFETCH(QString, question);
        QFETCH(QString, answer);
        ScopedTestClock clock;
        Chat chat;
        QVERIFY(askAfterAFigure(clock.get(), chat, question));
        QCOMPARE(chat.last().text, answer);
        QCOMPARE(chat.answers->advised, 1);
        QCOMPARE(chat.last().evidenceReference->value(u"tool_name"_s).toString(), u"tulix_so_lieu_du_phong"_s);
    }

    // The answer has eight words besides the names, so 22 names make 30 words. Up to 30 words the
    // pace is 50 ms a word; beyond that it quickens to keep the whole reveal near a second and a
    // half: 30 × 50 = 1500 ms, 31 × 48 = 1488 ms, 400 × 4 = 1600 ms.
    void revealPace_data() {
        QTest::addColumn<int>("names");
        QTest::addColumn<int>("perWord");
        QTest::newRow("30 words") << 22 << 50;
        QTest::newRow("31 words") << 23 << 48;
        QTest::newRow("400 words") << 392 << 4;
    }
    void revealPace() {
        QFETCH(int, names);
        QFETCH(int, perWord);
        ScopedTestClock clock;
        Chat chat;
        chat.figures->shift.count = names;
        // The names contain no spaces, so each one counts as a single word in the reveal.
        for (int i = 0; i < names; ++i) chat.figures->shift.names << u"N%1"_s.arg(i);
        chat.notifier->sendMessage(u"ai đang làm ca"_s);
        clock->advance(600ms);
        QCOMPARE(chat.last().text, u"Hiện"_s);
        // Brackets the second word to the millisecond: one millisecond before the pace it is
        // absent, at the pace it is there. With 31 words that means 47 ms and then 48 ms.
        clock->advance(std::chrono::milliseconds(perWord - 1));
        QCOMPARE(chat.last().text, u"Hiện"_s);
        clock->advance(1ms);
        QCOMPARE(chat.last().text, u"Hiện có"_s);
        QVERIFY(settle(clock.get(), chat));
        // Confirms the word count that the row names rely on: names plus eight.
        QCOMPARE(chat.last().text.split(u' ').size(), names + 8);
    }

    // The first clear falls at 300 ms, inside the 600 ms of loading, so the figures must never be
    // read. The chat has to be free again at once, since the second half sends a new question.
    void clearedChatStaysCleared() {
        ScopedTestClock clock;
        Chat chat;
        chat.notifier->sendMessage(u"doanh thu hôm nay"_s);
        clock->advance(300ms);
        chat.notifier->clearChat();
        QVERIFY(greetingOnly(chat));
        QVERIFY(!chat.notifier->busy());
        clock->advance(30s);
        QVERIFY(greetingOnly(chat));
        QCOMPARE(chat.figures->reads, 0);

        // Cleared while the answer is being revealed: nothing more is written.
        chat.notifier->sendMessage(u"doanh thu hôm nay"_s);
        // 700 ms is 600 ms of loading plus 100 ms of reveal, so the clear hits an answer that is
        // partly written.
        clock->advance(700ms);
        QCOMPARE(chat.last().status, TulixMessage::Status::streaming);
        chat.notifier->clearChat();
        clock->advance(30s);
        QVERIFY(greetingOnly(chat));
    }

    // Covers sends that must do nothing. Blank text adds no message, and a second question during
    // an answer is dropped, not queued: the count stays at greeting, question and one bubble.
    void sendPathGuards() {
        ScopedTestClock clock;
        Chat chat;
        chat.notifier->sendMessage(u"   "_s);
        QVERIFY(greetingOnly(chat));
        chat.notifier->sendMessage(u"doanh thu hôm nay"_s);
        chat.notifier->sendMessage(u"món bán chạy"_s);  // busy: ignored
        QCOMPARE(chat.notifier->messages().size(), 3);
        // Disposed while the answer is still loading. Thirty seconds is long enough for a whole
        // answer, so a status still at loading shows that the pending work stopped.
        chat.notifier->dispose();
        clock->advance(30s);
        QCOMPARE(chat.last().status, TulixMessage::Status::loading);  // a disposed chat is never written
    }

    // The address uses the last word of the name that is left after brackets and digits are
    // removed, with a capital first letter. Without any letters it falls back to the bare
    // "Anh/Chị".
    void formOfAddress_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("address");
        QTest::newRow("last word") << u"nguyễn văn minh"_s << u"Anh/Chị Minh"_s;
        QTest::newRow("capitals") << u"TRẦN THỊ LAN"_s << u"Anh/Chị Lan"_s;
        QTest::newRow("short capitals") << u"AN BÌ"_s << u"Anh/Chị Bì"_s;  // judged on the joined "ANBÌ"
        QTest::newRow("brackets and digits") << u"Hoa (ca sáng) 2"_s << u"Anh/Chị Hoa"_s;
        // A name is cut to 15 letters: one capital and 14 small ones from the original 40.
        QTest::newRow("long word") << u"A"_s.repeated(40) << u"Anh/Chị A"_s + u"a"_s.repeated(14);
        // Here just the last word has 32 letters; the cut to 15 applies to that word and the short
        // first word plays no part.
        QTest::newRow("long mixed word") << u"Bé "_s + u"x"_s.repeated(32) << u"Anh/Chị X"_s + u"x"_s.repeated(14);
        QTest::newRow("no letters") << u"123 !!"_s << u"Anh/Chị"_s;
    }
    // Needs nothing but the session. The other dependencies keep their defaults, and no message is
    // sent.
    void formOfAddress() {
        QFETCH(QString, name);
        QFETCH(QString, address);
        TulixChatNotifier::Deps deps;
        deps.session = [name] { return std::optional<TulixAsker>(TulixAsker{u"u"_s, name, u"s"_s, {}, false}); };
        TulixChatNotifier notifier(std::move(deps));
        QCOMPARE(notifier._goi(), address);
    }

    // The whole text decides the spelling of the expansion: "hnay" becomes "hôm nay" beside marked
    // words but "hom nay" when the text has no marks. Case is ignored when matching, so "Ko"
    // becomes a small "không", and an ordinary word such as "kho" stays as it is.
    void abbreviationsAreWrittenOut() {
        QCOMPARE(tulixNormalizeTeen(u"hnay bán đc bnhiu"_s), u"hôm nay bán được bao nhiêu"_s);
        QCOMPARE(tulixNormalizeTeen(u"hnay ban dc bnhiu"_s), u"hom nay ban duoc bao nhieu"_s);
        QCOMPARE(tulixNormalizeTeen(u"Ko biết sp nào"_s), u"không biết sản phẩm nào"_s);
        QCOMPARE(tulixNormalizeTeen(u"kho hàng"_s), u"kho hàng"_s);
    }
    // The same question is asked twice, first without a model reply and then with one. The first
    // gives the locally written store list and is logged as unanswered; the second gives the
    // model's text.
    void chainAdvice() {
        ScopedTestClock clock;
        int chainReads = 0;
        Chat chat([&](TulixChatNotifier::Deps &d) {
            // Sends every question down the chain route, whatever it says, so the test does not
            // depend on how such questions are recognised.
            d.tests.asksChain = [](const QString &) { return true; };
            d.chainFacts = [&chainReads](QString, QString) {
                ++chainReads;
                return giveChain(chainFacts());
            };
        });
        chat.notifier->sendMessage(u"các chi nhánh tháng này ra sao"_s);
        QVERIFY(settle(clock.get(), chat));
        QCOMPARE(chat.last().text, u"Chuỗi Mây — Tháng này:\n• Quán A: 1.500.000đ từ 12 đơn"_s + kR2);
        QCOMPARE(chat.last().suggestions,
                 std::optional<QStringList>({u"Chi nhánh nào cần cải thiện?"_s, u"So sánh chi nhánh tháng trước"_s}));
        QCOMPARE(chat.answers->unanswered, QStringList{u"các chi nhánh tháng này ra sao"_s});
        QCOMPARE(chat.answers->transcripts.last().tool, u"tulix_so_lieu_chuoi_du_phong"_s);
        QVERIFY(chat.answers->lastExtras.chain);
        QCOMPARE(chat.last().evidenceReference->value(u"tool_name"_s).toString(), u"tulix_so_lieu_chuoi_du_phong"_s);

        // `reply` is what the advice call returns. Until it is set, the service counts as having
        // given no answer.
        chat.answers->reply = modelReply(u"Quán A dẫn đầu."_s);
        chat.notifier->sendMessage(u"các chi nhánh tháng này ra sao"_s);
        QVERIFY(settle(clock.get(), chat));
        QCOMPARE(chat.last().text, u"Quán A dẫn đầu."_s);
        QCOMPARE(chat.last().evidenceReference->value(u"query_id"_s).toString(), u"log-1"_s);
        QCOMPARE(chat.answers->transcripts.size(), 1);  // a model answer is not transcribed
        QVERIFY(chat.notifier->lastTurn() && chat.notifier->lastTurn()->chainAdvice);
        // A chain turn is remembered without the text of its answer, unlike a turn on the shop's
        // own facts, which keeps it.
        QVERIFY(chat.notifier->lastTurn()->turn.a.isEmpty());
        // One read for each question: the chain facts are not reused from the first.
        QCOMPARE(chainReads, 2);
    }

    void refusalsAndOtherStores() {
        ScopedTestClock clock;
        Chat chat([](TulixChatNotifier::Deps &d) {
            // The question also contains "doanh thu hôm nay", which is a live figure by itself.
            // The test for another store therefore has to win before the figures are read.
            d.tests.asksOtherStore = [](const QString &q) { return q.contains(u"bên cạnh"_s); };
            d.tests.wantsDataAdvice = [](const QString &q) { return q.contains(u"phân tích"_s); };
        });
        // Planted so that the empty memory checked after the refusal shows a real clearing and not
        // a memory that was never filled.
        chat.notifier->setLastTurnForTests(TulixLastTurn{{u"doanh thu hôm nay"_s, {}}, true, false, Clock::now(), false, false, {}});
        chat.notifier->sendMessage(u"doanh thu hôm nay của quán bên cạnh"_s);
        QVERIFY(settle(clock.get(), chat));
        QCOMPARE(chat.last().text, u"Bé Tulix không có và không chia sẻ số liệu của quán khác ạ. Bé Tulix chỉ giúp xem số "
                                   "liệu của chính quán mình (Báo cáo, Thu Chi) thôi ạ."_s);
        QCOMPARE(chat.answers->transcripts.last().tool, u"tulix_tu_choi"_s);
        QCOMPARE(chat.figures->reads, 0);
        QVERIFY(!chat.notifier->lastTurn());

        // "blocked" shows the model's own refusal.
        chat.answers->reply = modelReply(u"Bé Tulix không bàn chuyện này ạ."_s, true);
        chat.notifier->sendMessage(u"phân tích doanh thu tháng này"_s);
        QVERIFY(settle(clock.get(), chat));
        QCOMPARE(chat.last().text, u"Bé Tulix không bàn chuyện này ạ."_s);
        // A refusal cites no figures and is not remembered, so a later follow-up cannot build on
        // it.
        QVERIFY(!chat.last().evidenceReference);
        QVERIFY(!chat.notifier->lastTurn());
    }

    void shopFactsAdvice_data() {
        QTest::addColumn<QString>("perms");  // manager, cashier, none
        QTest::addColumn<bool>("answered");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("tool");
        // The range ends on the test clock's date, 14 June, and starts on the first of that month.
        QTest::newRow("facts, no reply") << u"manager"_s << false
                                         << u"Tháng này (1/6–14/6): doanh thu 1.200.000đ từ 10 đơn. Món bán chạy: Phở bò (10 "
                                            "món, 350.000đ)."_s + kR2
                                         << u"tulix_so_lieu_du_phong"_s;
        // Known but insufficient rights give a plain "try again" text. The next row differs: when
        // the rights lookup itself fails, the text says that the shop's figures could not be read.
        QTest::newRow("no rights, no reply") << u"cashier"_s << false
                                             << u"Bé Tulix chưa trả lời được câu này lúc này. Anh/Chị Minh thử lại sau "
                                                "một chút nhé!"_s
                                             << u"tulix_so_lieu_du_phong"_s;
        QTest::newRow("rights unknown, no reply") << u"none"_s << false
                                                  << u"Bé Tulix chưa đọc được số liệu của quán lúc này. Anh/Chị Minh thử "
                                                     "lại sau một chút nhé!"_s
                                                  << u"tulix_so_lieu_du_phong"_s;
        QTest::newRow("facts, answered") << u"manager"_s << true << u"Nên đẩy món phở."_s << u"tulix_tu_van_so_lieu"_s;
    }
    void shopFactsAdvice() {
        QFETCH(QString, perms);
        QFETCH(bool, answered);
        QFETCH(QString, text);
        QFETCH(QString, tool);
        ScopedTestClock clock(QDateTime(QDate(2025, 6, 14), QTime(8, 0), Qt::UTC));
        Chat chat([](TulixChatNotifier::Deps &d) {
            d.tests.wantsDataAdvice = [](const QString &q) { return q.contains(u"phân tích"_s); };
        });
        // Set before the question is sent, because the loader reads it then. The manager also has
        // pos alone in the allowed list, so the role must be what opens the sales facts.
        chat.perms = perms == u"none"_s ? std::nullopt : std::optional<TulixPerms>(role(perms, {u"pos"_s}));
        chat.figures->revenue.revenue = 1200000;
        chat.figures->revenue.orderCount = 10;
        TulixProductMetric pho;
        pho.name = u"Phở bò"_s;
        // The conversion returns an optional-like result, and dereferencing it relies on 10 being
        // representable.
        pho.qty = *Decimal::fromWhole(10);
        pho.revenue = 350000;
        chat.figures->products.top = {pho};
        chat.figures->products.all = {pho};
        if (answered) chat.answers->reply = modelReply(u"Nên đẩy món phở."_s);
        const QString question = u"phân tích doanh thu tháng này giúp mình"_s;
        chat.notifier->sendMessage(question);
        QVERIFY(settle(clock.get(), chat));
        QCOMPARE(chat.last().text, text);
        QCOMPARE(chat.last().suggestions, std::optional<QStringList>({u"Món nào bán ế?"_s, u"Doanh thu tháng này?"_s}));
        QCOMPARE(chat.answers->advised, 1);
        // The service is asked in all four rows, but the sales facts go along with the question
        // only for the manager. Without the rights, or when they are unknown, nothing of the
        // figures leaves the chat.
        QCOMPARE(bool(chat.answers->lastExtras.facts), perms == u"manager"_s);
        QCOMPARE(chat.last().evidenceReference->value(u"tool_name"_s).toString(), tool);
        if (answered) {
            // A model answer is remembered with its text and not added to the transcripts. A
            // fallback is the reverse: the question is logged as unanswered and the local text is
            // transcribed.
            QVERIFY(chat.answers->transcripts.isEmpty());
            QVERIFY(chat.notifier->lastTurn() && chat.notifier->lastTurn()->factsAdvice);
            QCOMPARE(chat.notifier->lastTurn()->turn.a, text);
        } else {
            QCOMPARE(chat.answers->unanswered, QStringList{question});
            QCOMPARE(chat.answers->transcripts.last().tool, tool);
        }
    }

    void moduleRoutes_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");
        const QString denied = u"Bé Tulix chưa xem được số liệu Thu Chi, Kho hàng"_s;
        QTest::newRow("rights unknown") << u"perms failed"_s
                                        << u"Bé Tulix chưa kiểm tra được quyền xem số liệu lúc này. Anh/Chị Minh thử lại sau "
                                           "một chút nhé!"_s;
        QTest::newRow("denied, staff") << u"denied"_s
                                       << denied + u" vì tài khoản của Anh/Chị Minh chưa được mở mục này trong app. Anh/Chị "
                                                   "Minh nhờ chủ quán hoặc quản lý xem giúp, hoặc xin cấp quyền nhé ạ."_s;
        // The owner has nobody to ask for access, so the text says instead that the module is
        // switched off or could not be read.
        QTest::newRow("denied, owner") << u"owner"_s
                                       << denied + u": mục này đang tắt ở quán (bật trong phần chọn module của app) hoặc Bé "
                                                   "Tulix chưa đọc được lúc này ạ."_s;
        // "FACTS" is a marker: the test body replaces it with text built from the same stock facts
        // that the loader returns.
        QTest::newRow("facts, no reply, one denied") << u"partly"_s << u"FACTS"_s;
        QTest::newRow("facts, answered, one denied") << u"answered"_s << u"Kho ổn ạ.\n(Phần Thu Chi: tài khoản này chưa được xem.)"_s;
    }
    void moduleRoutes() {
        QFETCH(QString, kind);
        QFETCH(QString, text);
        ScopedTestClock clock;
        const JsonObject kho{{u"period"_s, u"Tháng này"_s}, {u"low_stock"_s, JsonArray()}};
        Chat chat([&](TulixChatNotifier::Deps &d) {
            // Forces both modules for any question. Their order here is the order in which the
            // refusal lists them, Thu Chi before Kho hàng.
            d.tests.moduleTopics = [](const QString &) { return QList<TulixModule>{TulixModule::finance, TulixModule::kho}; };
            // The loader is replaced in these two cases and reports finance as denied beside the
            // stock facts. The other cases keep the notifier's own check, which works from the
            // rights set below.
            if (kind == u"partly"_s || kind == u"answered"_s)
                d.moduleLoader = [kho](QString, QList<TulixModule>, QString) {
                    return giveModules(TulixModuleFacts{{TulixModule::finance}, JsonObject{{u"kho"_s, kho}}});
                };
        });
        if (kind == u"perms failed"_s) chat.perms = std::nullopt;
        if (kind == u"denied"_s || kind == u"owner"_s) chat.perms = role(u"cashier"_s, {u"pos"_s});
        chat.owner = kind == u"owner"_s;
        if (kind == u"answered"_s) chat.answers->reply = modelReply(u"Kho ổn ạ."_s);
        chat.notifier->sendMessage(u"chi phí tháng này bao nhiêu"_s);
        QVERIFY(settle(clock.get(), chat));
        // Order matters in the expected text: the facts first, then the fallback line, and the
        // note about the denied module at the very end.
        if (text == u"FACTS"_s)
            text = tulixModulesText(JsonObject{{u"kho"_s, kho}}, [](double v) { return _formatCurrency(Decimal::fromDouble(v).value_or(Decimal())); }) + kR2 +
                   u"\n(Phần Thu Chi: tài khoản này chưa được xem.)"_s;
        QCOMPARE(chat.last().text, text);
        // Module questions never touch the revenue figures, even when they mention a month.
        QCOMPARE(chat.figures->reads, 0);
        QVERIFY(!chat.last().suggestions);
        if (kind == u"denied"_s || kind == u"owner"_s) QCOMPARE(chat.answers->transcripts.last().tool, u"tulix_khong_quyen"_s);
        if (kind == u"partly"_s) QCOMPARE(chat.answers->transcripts.last().tool, u"tulix_so_lieu_module_du_phong"_s);
        if (kind == u"answered"_s) {
            QVERIFY(chat.answers->lastExtras.modules);
            QVERIFY(chat.notifier->lastTurn() && chat.notifier->lastTurn()->moduleAdvice);
        }
    }

    void moduleFactsReadStockOnly() {
        ScopedTestClock clock;
        // Overrides the stock read alone and passes no data source to the base class. A stock role
        // should cause just this one read, and the fake records whether costs were asked for.
        struct Stock : TulixModuleDataService {
            Stock() : TulixModuleDataService(nullptr) {}
            mutable QList<bool> costs;
            QCoro::Task<JsonObject> kho(QString, TulixPeriodRange, bool withCosts) const override {
                costs << withCosts;
                co_return JsonObject{{u"period"_s, u"x"_s}};
            }
        };
        auto stock = std::make_shared<Stock>();
        Chat chat([stock](TulixChatNotifier::Deps &d) { d.moduleData = stock; });
        chat.perms = role(u"kho"_s, {u"kho"_s});
        bool done = false;
        TulixModuleFacts got;
        // A coroutine lambda without captures: captures would live in the lambda object, while
        // parameters are kept in the coroutine's frame. The pointers refer to locals of the test,
        // which must outlive the run.
        auto read = [](TulixChatNotifier *n, TulixModuleFacts *out, bool *flag) -> QCoro::Task<> {
            const QList<TulixModule> modules{TulixModule::finance, TulixModule::kho};
            QCoro::Task<TulixModuleFacts> reading = n->_moduleFacts(u"store-a"_s, modules, u"kho tuần này"_s);
            *out = co_await std::move(reading);
            *flag = true;
        };
        QCoro::Task<> running = read(chat.notifier.get(), &got, &done);
        // Turns the event loop up to 100 times. The test clock is not advanced, so the read has to
        // finish without waiting on it.
        for (int i = 0; i < 100 && !done; ++i) QCoreApplication::processEvents();
        QVERIFY(done);
        // The allowed list holds kho alone, so finance is reported as denied while the stock facts
        // still come back.
        QCOMPARE(got.denied, QList<TulixModule>{TulixModule::finance});
        QCOMPARE(got.facts.value(u"kho"_s).toObject().value(u"period"_s).toString(), u"x"_s);
        QCOMPARE(stock->costs, QList<bool>{false});  // not a manager: no costs
        // Being refused a module is not a failed lookup. The flag must stay false, or the user
        // would be told to try again later.
        QVERIFY(!chat.notifier->permissionFailed());
    }

    // Scores and coverage pick one of three outcomes: a clear match answers from the chunk, two
    // close scores with half coverage offer chips, and a weak or empty result counts as not found.
    // The `model` column then says what the service replies, if anything.
    void helpAnswers_data() {
        QTest::addColumn<QList<double>>("scores");
        QTest::addColumn<double>("coverage");
        QTest::addColumn<QString>("model");  // none, answer, cached, refusal
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QStringList>("chips");
        const QStringList three = {u"Bán hàng: Mục c1"_s, u"Bán hàng: Mục c2"_s, u"Bán hàng: Mục c3"_s};
        // A local answer offers the other hits, c2 and c3, as chips. A model answer offers the
        // chunk it was based on, c1, instead.
        QTest::newRow("answer, no reply") << QList<double>{20, 10, 9} << 1.0 << u"none"_s << u"LOCAL"_s << u"huong_dan"_s
                                          << three.mid(1);
        QTest::newRow("answer, model") << QList<double>{20, 10, 9} << 1.0 << u"answer"_s << u"Vào Cài đặt > In."_s
                                       << u"huong_dan_gpt"_s << three.mid(0, 1);
        QTest::newRow("answer, cached") << QList<double>{20, 10, 9} << 1.0 << u"cached"_s << u"Vào Cài đặt > In."_s
                                        << u"huong_dan_cache"_s << three.mid(0, 1);
        // With a clear match the model's refusal is ignored and the local help text is shown. With
        // an unsure match, in the "suggest, refusal" row, the refusal is what the user sees.
        QTest::newRow("answer, refusal dropped") << QList<double>{20, 10, 9} << 1.0 << u"refusal"_s << u"LOCAL"_s
                                                 << u"huong_dan"_s << three.mid(1);
        QTest::newRow("suggest, no reply")
            << QList<double>{15, 14} << 0.5 << u"none"_s
            << u"Bé Tulix chưa chắc Anh/Chị Minh hỏi phần nào. Có phải một trong các mục dưới đây không ạ? Bấm vào để xem "
               "hướng dẫn."_s
            << u"huong_dan_suggest"_s << three.mid(0, 2);
        QTest::newRow("suggest, refusal") << QList<double>{15, 14} << 0.5 << u"refusal"_s << u"Không ạ."_s << u"tulix_tu_choi"_s
                                          << QStringList();
        QTest::newRow("weak none, no reply") << QList<double>{11} << 0.2 << u"none"_s << kR1 << u"huong_dan_none"_s
                                             << QStringList();
        QTest::newRow("nothing found, general advice") << QList<double>{} << 0.0 << u"answer"_s << u"Vào Cài đặt > In."_s
                                                       << u"tulix_tu_van"_s << QStringList();
    }
    void helpAnswers() {
        QFETCH(QList<double>, scores);
        QFETCH(double, coverage);
        QFETCH(QString, model);
        QFETCH(QString, text);
        QFETCH(QString, tool);
        QFETCH(QStringList, chips);
        ScopedTestClock clock;
        const std::shared_ptr<FakeIndex> index = indexOf(scores, coverage);
        Chat chat([index](TulixChatNotifier::Deps &d) { d.helpIndex = [index] { return giveIndex(index); }; });
        const QString question = u"máy in bill ở đâu vậy"_s;
        if (model != u"none"_s) {
            const TulixAiReply r = modelReply(u"Vào Cài đặt > In."_s, false, model == u"cached"_s);
            chat.answers->askReply = model == u"refusal"_s ? modelReply(u"Không ạ."_s, true) : r;
            // Both calls of the service return the same reply, so a row need not know whether the
            // help route or the general advice route asks for it.
            chat.answers->reply = chat.answers->askReply;
        }
        chat.notifier->sendMessage(question);
        QVERIFY(settle(clock.get(), chat));
        if (text == u"LOCAL"_s)
            text = formatHelpAnswer(index->hits[0].chunk) + u"\nChưa đúng ý Anh/Chị Minh? Chọn mục gần nhất bên dưới ạ."_s;
        QCOMPARE(chat.last().text, text);
        QCOMPARE(chat.last().suggestions.value_or(QStringList()), chips);
        // True when the bubble holds the model's own text. A dropped refusal counts as local
        // although the model did reply, so that answer is transcribed and the others are not.
        const bool fromModel = model != u"none"_s && tool != u"huong_dan"_s;
        QCOMPARE(chat.answers->transcripts.isEmpty(), fromModel);
        if (!fromModel) QCOMPARE(chat.answers->transcripts.last().tool, tool);
        // Help answers cite the chunk behind them: for c1 a cached answer gives
        // "huong_dan_cache:c1", with the route "rag".
        if (tool.startsWith(u"huong_dan_gpt"_s) || tool == u"huong_dan"_s || tool == u"huong_dan_cache"_s) {
            QCOMPARE(chat.last().evidenceReference->value(u"tool_name"_s).toString(), tool + u":c1"_s);
            QCOMPARE(chat.last().evidenceReference->value(u"route"_s).toString(), u"rag"_s);
        }
        // Only a fresh model answer is remembered. Local, cached and refused answers leave no turn
        // to follow up on.
        QCOMPARE(bool(chat.notifier->lastTurn()), tool == u"huong_dan_gpt"_s || tool == u"tulix_tu_van"_s);
        // A question is logged as unanswered when neither the help index nor the model had
        // anything for it. Offering chips does not count as unanswered.
        QCOMPARE(chat.answers->unanswered.size(), tool == u"huong_dan_none"_s ? 1 : 0);
    }

    // Two close scores make the first question unsure, so chips are offered. Tapping a chip sends
    // its label as ordinary text, and the notifier must map that label back to a chunk id.
    void tappedChipAnswersFromItsChunk() {
        ScopedTestClock clock;
        const std::shared_ptr<FakeIndex> index = indexOf({15, 14}, 0.5);
        Chat chat([index](TulixChatNotifier::Deps &d) { d.helpIndex = [index] { return giveIndex(index); }; });
        chat.answers->askReply = modelReply(u"không dùng"_s);
        chat.notifier->sendMessage(u"in hoá đơn"_s);
        QVERIFY(settle(clock.get(), chat));
        QCOMPARE(chat.answers->asked, 1);
        // Copied out of the message, because the next send changes the list it came from.
        const QString label = chat.last().suggestions->at(1);
        QCOMPARE(chat.notifier->chips().last(), qMakePair(label, u"c2"_s));
        chat.notifier->sendMessage(label);
        QVERIFY(settle(clock.get(), chat));
        // The text is the chunk's own, without the line offering the closest other entries, since
        // the user has already chosen.
        QCOMPARE(chat.last().text, formatHelpAnswer(index->hits[1].chunk));
        QCOMPARE(chat.answers->asked, 1);  // never the model
        QCOMPARE(chat.answers->transcripts.last().tool, u"huong_dan"_s);
        QCOMPARE(chat.answers->transcripts.last().question, label);
    }

    // The question names a live figure and also asks how to do something. With a clear help match
    // the how-to reading wins, and no figure is read. There is one hit, so no closing line offers
    // others.
    void liveQuestionWonByHelp() {
        ScopedTestClock clock;
        const std::shared_ptr<FakeIndex> index = indexOf({20}, 1.0);
        Chat chat([index](TulixChatNotifier::Deps &d) {
            d.helpIndex = [index] { return giveIndex(index); };
            d.tests.asksHowTo = [](const QString &q) { return q.contains(u"cách"_s); };
        });
        chat.notifier->sendMessage(u"cách xem doanh thu hôm nay"_s);
        QVERIFY(settle(clock.get(), chat));
        QCOMPARE(chat.last().text, formatHelpAnswer(index->hits[0].chunk));
        QCOMPARE(chat.figures->reads, 0);
    }

    // The limit is exclusive: 29 × 60 + 59 = 1799 seconds is still usable, and 1800 seconds is
    // not.
    void followUpMemoryAge_data() {
        QTest::addColumn<int>("ageSeconds");
        QTest::addColumn<bool>("used");
        QTest::newRow("29:59") << 29 * 60 + 59 << true;
        QTest::newRow("30:00") << 30 * 60 << false;
    }
    void followUpMemoryAge() {
        QFETCH(int, ageSeconds);
        QFETCH(bool, used);
        ScopedTestClock clock(QDateTime(QDate(2025, 6, 14), QTime(8, 0), Qt::UTC));
        Chat chat([](TulixChatNotifier::Deps &d) {
            // Rewrites exactly one pair of texts and returns nothing otherwise, so the rewrite can
            // succeed only if the remembered question is actually passed in.
            d.tests.rewriteFollowUp = [](const QString &text, const QString &previous) -> std::optional<QString> {
                if (text == u"còn tuần trước"_s && previous == u"doanh thu hôm nay"_s) return u"doanh thu tuần trước"_s;
                return std::nullopt;
            };
        });
        // The memory is dated back instead of advancing the clock, so the age is exact when the
        // question is sent. Even with the 600 ms of loading, 1799 s stays below the limit.
        chat.notifier->setLastTurnForTests(TulixLastTurn{{u"doanh thu hôm nay"_s, {}}, true, false,
                                                         Clock::now().addSecs(-ageSeconds), false, false, {}});
        chat.notifier->sendMessage(u"còn tuần trước"_s);
        QVERIFY(settle(clock.get(), chat));
        // When used, the rewritten question becomes a live figure for last week. When the memory
        // is too old, the same words mean nothing by themselves and get the "not understood"
        // answer.
        QCOMPARE(chat.last().text.startsWith(u"Tuần trước"_s), used);
        if (!used) QCOMPARE(chat.last().text, kR1);
    }

    void lateModelReplyAfterClear() {
        ScopedTestClock clock;
        // Answers after five more seconds on the test clock, which leaves time to clear the chat
        // while the call is still running.
        struct Slow : FakeAnswers {
            QCoro::Task<std::optional<TulixAiReply>> advise(std::optional<TulixTurn>, std::optional<QDateTime>, QString,
                                                            QString, AdviceExtras) const override {
                ++advised;
                co_await sleepFor(std::chrono::seconds(5));
                co_return reply;
            }
        };
        auto slow = std::make_shared<Slow>();
        slow->reply = modelReply(u"Muộn rồi."_s);
        Chat chat([slow](TulixChatNotifier::Deps &d) {
            // Replaces the default service, so the counter to look at is the one in `slow` and not
            // the one in `chat.answers`.
            d.service = slow;
            d.tests.wantsDataAdvice = [](const QString &q) { return q.contains(u"phân tích"_s); };
        });
        chat.notifier->sendMessage(u"phân tích giúp quán"_s);
        // Two seconds covers the 600 ms of loading, so the call has started; its reply is due at
        // about 5.6 s.
        clock->advance(2s);
        QCOMPARE(slow->advised, 1);
        chat.notifier->clearChat();
        // The new question starts before the old reply arrives. An idle or busy flag alone could
        // not tell the two apart, so the late reply has to be recognised as belonging to the
        // cleared chat.
        chat.notifier->sendMessage(u"cảm ơn"_s);
        QVERIFY(settle(clock.get(), chat));
        // Carries the clock well past the moment the old reply arrives. It must neither add a
        // message, nor overwrite the new answer, nor leave a remembered turn.
        clock->advance(10s);
        QCOMPARE(chat.notifier->messages().size(), 3);
        QCOMPARE(chat.last().text, u"Dạ không có gì ạ! Anh/Chị Minh cần gì cứ hỏi Bé Tulix nhé."_s);
        QVERIFY(!chat.notifier->lastTurn());
    }
};

// Creates a core application without a GUI, which supplies the event loop used above. The moc
// include after it is needed because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestTulixReplyRouter)
#include "test_tulix_reply_router.moc"
