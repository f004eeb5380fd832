// The chat notifier's send path and reply router over fake figures, rights and answers, on the
// test clock: what the bubble shows and when, and that a cleared chat stays cleared.
#include <QtTest>

#include "core/clock/clock.h"
#include "features/ai_assistant/providers/tulix_chat_provider.h"
#include "tests/features/ai_assistant/tulix_fakes.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

QCoro::Task<std::optional<TulixPerms>> givePerms(std::optional<TulixPerms> p) { co_return p; }

TulixPerms role(const QString &name, QStringList allowed = {}) {
    TulixPerms p;
    p.role = name;
    p.allowed = std::move(allowed);
    p.enabled = {u"pos"_s, u"report"_s, u"kho"_s};
    return p;
}

struct Chat {
    std::shared_ptr<FakeFigures> figures = std::make_shared<FakeFigures>();
    std::shared_ptr<FakeAnswers> answers = std::make_shared<FakeAnswers>();
    std::optional<TulixPerms> perms = role(u"manager"_s);
    int permReads = 0;
    std::unique_ptr<TulixChatNotifier> notifier;

    Chat() {
        TulixChatNotifier::Deps deps;
        deps.session = [] {
            return std::optional<TulixAsker>(TulixAsker{u"user-1"_s, u"nguyễn văn minh"_s, u"store-a"_s, u"Quán Mây"_s, false});
        };
        deps.service = answers;
        deps.readOnly = figures;
        deps.permsLoader = [this](QString) {
            ++permReads;
            return givePerms(perms);
        };
        notifier = std::make_unique<TulixChatNotifier>(std::move(deps));
    }
    const TulixMessage &last() const { return notifier->messages().last(); }
};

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

}  // namespace

class TestTulixReplyRouter : public QObject {
    Q_OBJECT

private slots:
    void revenueTodayWithAndWithoutMarks_data() {
        QTest::addColumn<QString>("question");
        QTest::newRow("marked") << u"doanh thu hôm nay"_s;
        QTest::newRow("plain") << u"doanh thu hom nay"_s;
        QTest::newRow("decomposed") << u"doanh thu hôm nay"_s.normalized(QString::NormalizationForm_D);
    }
    void revenueTodayWithAndWithoutMarks() {
        QFETCH(QString, question);
        ScopedTestClock clock(QDateTime(QDate(2025, 6, 14), QTime(8, 0), Qt::UTC));
        Chat chat;
        chat.figures->revenue.revenue = 1500000;
        chat.figures->revenue.orderCount = 12;
        chat.figures->revenue.prevRevenue = 1000000;
        chat.figures->revenue.prevOrderCount = 10;
        chat.notifier->sendMessage(question);
        QCOMPARE(chat.notifier->messages().size(), 2);
        QCOMPARE(chat.notifier->messages().first().role, TulixMessage::Role::user);
        QCOMPARE(chat.last().status, TulixMessage::Status::loading);
        QVERIFY(chat.last().text.isEmpty());
        clock->advance(599ms);
        QCOMPARE(chat.last().status, TulixMessage::Status::loading);  // at least 600 ms of loading
        QCOMPARE(chat.figures->reads, 0);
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
        QCOMPARE(chat.last().sourceMessageId, std::optional<QString>(chat.notifier->messages().first().id));
        QVERIFY(chat.last().evidenceReference);
        QCOMPARE(chat.last().evidenceReference->value(u"tool_name"_s).toString(), u"orders_summary_read_only"_s);
        QCOMPARE(chat.last().evidenceReference->value(u"route"_s).toString(), u"rpc"_s);
        QCOMPARE(chat.answers->transcripts.size(), 1);
        QCOMPARE(chat.answers->transcripts[0].tool, u"orders_summary_read_only"_s);
        QCOMPARE(chat.answers->transcripts[0].question, question);
        QCOMPARE(chat.answers->advised, 0);
        QVERIFY(chat.notifier->lastTurn());  // a period figure is remembered
        QVERIFY(chat.notifier->lastTurn()->factsAdvice);
    }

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

        QCOMPARE(chat.notifier->messages().size(), 2);
        chat.notifier->sendMessage(u"ai đang làm ca"_s);  // the cached rights: no manager right
        QVERIFY(settle(clock.get(), chat));
        QVERIFY(chat.last().text.startsWith(u"Bé Tulix chưa xem được số liệu Chấm công vì"_s));
        QCOMPARE(chat.permReads, 1);

        // A failed lookup is not kept: each question asks again, and is told to retry.
        clock->advance(2min);
        chat.perms = std::nullopt;
        for (int i = 0; i < 2; ++i) {
            chat.notifier->sendMessage(u"ai đang làm ca"_s);
            QVERIFY(settle(clock.get(), chat));
            QCOMPARE(chat.last().text, u"Bé Tulix chưa kiểm tra được quyền xem số liệu lúc này. Anh/Chị Minh thử lại sau "
                                       "một chút nhé!"_s);
        }
        QCOMPARE(chat.permReads, 3);
    }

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
        QCOMPARE(chat.permReads, 1);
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
        QTest::newRow("greeting") << u"chào bạn"_s << r1;
        QTest::newRow("tax") << u"thuế doanh thu hôm nay bao nhiêu"_s << r1;
        QTest::newRow("price advice") << u"món bán chạy nên bán giá bao nhiêu"_s << r1;
        QTest::newRow("unknown") << u"thời tiết mai thế nào"_s << r1;
        QTest::newRow("phone abbreviation") << u"đt hôm nay"_s << r1;
    }
    void notLiveFigures() {
        QFETCH(QString, question);
        QFETCH(QString, answer);
        ScopedTestClock clock;
        Chat chat;
        chat.notifier->setLastTurnForTests(TulixLastTurn{{u"doanh thu hôm nay"_s, {}}, true, false, Clock::now(), false, false, {}});
        chat.notifier->sendMessage(question);
        QVERIFY(settle(clock.get(), chat));
        QCOMPARE(chat.last().text, answer);
        QCOMPARE(chat.figures->reads, 0);
        QVERIFY(!chat.last().suggestions);
        QVERIFY(!chat.last().evidenceReference);
        QCOMPARE(chat.answers->transcripts.size(), 1);
        QCOMPARE(chat.answers->transcripts[0].tool, u"huong_dan_none"_s);
        QVERIFY(!chat.notifier->lastTurn());  // an answer that is not remembered clears the memory
    }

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
        for (int i = 0; i < names; ++i) chat.figures->shift.names << u"N%1"_s.arg(i);
        chat.notifier->sendMessage(u"ai đang làm ca"_s);
        clock->advance(600ms);
        QCOMPARE(chat.last().text, u"Hiện"_s);
        clock->advance(std::chrono::milliseconds(perWord - 1));
        QCOMPARE(chat.last().text, u"Hiện"_s);
        clock->advance(1ms);
        QCOMPARE(chat.last().text, u"Hiện có"_s);
        QVERIFY(settle(clock.get(), chat));
        QCOMPARE(chat.last().text.split(u' ').size(), names + 8);
    }

    void clearedChatStaysCleared() {
        ScopedTestClock clock;
        Chat chat;
        chat.notifier->sendMessage(u"doanh thu hôm nay"_s);
        clock->advance(300ms);
        chat.notifier->clearChat();
        QVERIFY(chat.notifier->messages().isEmpty());
        QVERIFY(!chat.notifier->busy());
        clock->advance(30s);
        QVERIFY(chat.notifier->messages().isEmpty());
        QCOMPARE(chat.figures->reads, 0);

        // Cleared while the answer is being revealed: nothing more is written.
        chat.notifier->sendMessage(u"doanh thu hôm nay"_s);
        clock->advance(700ms);
        QCOMPARE(chat.last().status, TulixMessage::Status::streaming);
        chat.notifier->clearChat();
        clock->advance(30s);
        QVERIFY(chat.notifier->messages().isEmpty());
    }

    void sendPathGuards() {
        ScopedTestClock clock;
        Chat chat;
        chat.notifier->sendMessage(u"   "_s);
        QVERIFY(chat.notifier->messages().isEmpty());
        chat.notifier->sendMessage(u"doanh thu hôm nay"_s);
        chat.notifier->sendMessage(u"món bán chạy"_s);  // busy: ignored
        QCOMPARE(chat.notifier->messages().size(), 2);
        chat.notifier->dispose();
        clock->advance(30s);
        QCOMPARE(chat.last().status, TulixMessage::Status::loading);  // a disposed chat is never written
    }

    void formOfAddress_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("address");
        QTest::newRow("last word") << u"nguyễn văn minh"_s << u"Anh/Chị Minh"_s;
        QTest::newRow("capitals") << u"TRẦN THỊ LAN"_s << u"Anh/Chị Lan"_s;
        QTest::newRow("short capitals") << u"AN BÌ"_s << u"Anh/Chị BÌ"_s;
        QTest::newRow("brackets and digits") << u"Hoa (ca sáng) 2"_s << u"Anh/Chị Hoa"_s;
        QTest::newRow("long word") << u"A"_s.repeated(40) << u"Anh/Chị A"_s + u"a"_s.repeated(14);
        QTest::newRow("long mixed word") << u"Bé "_s + u"x"_s.repeated(32) << u"Anh/Chị X"_s + u"x"_s.repeated(14);
        QTest::newRow("no letters") << u"123 !!"_s << u"Anh/Chị"_s;
    }
    void formOfAddress() {
        QFETCH(QString, name);
        QFETCH(QString, address);
        TulixChatNotifier::Deps deps;
        deps.session = [name] { return std::optional<TulixAsker>(TulixAsker{u"u"_s, name, u"s"_s, {}, false}); };
        TulixChatNotifier notifier(std::move(deps));
        QCOMPARE(notifier._goi(), address);
    }

    void abbreviationsAreWrittenOut() {
        QCOMPARE(tulixNormalizeTeen(u"hnay bán đc bnhiu"_s), u"hôm nay bán được bao nhiêu"_s);
        QCOMPARE(tulixNormalizeTeen(u"hnay ban dc bnhiu"_s), u"hom nay ban duoc bao nhieu"_s);
        QCOMPARE(tulixNormalizeTeen(u"Ko biết sp nào"_s), u"không biết sản phẩm nào"_s);
        QCOMPARE(tulixNormalizeTeen(u"kho hàng"_s), u"kho hàng"_s);
    }
};

QTEST_GUILESS_MAIN(TestTulixReplyRouter)
#include "test_tulix_reply_router.moc"
