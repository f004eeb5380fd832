/*
 * Checks how a Vietnamese chat message is sorted by its wording: a question for a shop figure, a
 * how-to, a wish for advice, talk of another store, general knowledge or small talk. The patterns
 * behind this are tested first, including how look-behinds are rewritten or checked in code and
 * how a pattern also reads text typed without marks. Tables of messages then go through the
 * question tests, several of them in both marked and unmarked form. The last part combines such
 * wording with a classifier result and a help search result to decide whether help replaces a live
 * figure. Tests that read periods fix the clock, and the process must run in the Ho Chi Minh time
 * zone.
 */
#include <QtTest>

#include "core/clock/clock.h"
#include "features/ai_assistant/help/help_search.h"
#include "features/ai_assistant/providers/tulix_patterns.h"
#include "features/ai_assistant/providers/tulix_question_tests.h"

using namespace Qt::StringLiterals;

namespace {

// Builds the time in the zone of the process, so the instant depends on the TZ value checked in
// initTestCase. At 10:00 in Ho Chi Minh it is 03:00 UTC on the same date.
QDateTime localAt(int y, int m, int d, int h = 10) { return QDateTime(QDate(y, m, d), QTime(h, 0), Qt::LocalTime); }

// The message as typed without marks.
QString plainOf(const QString &s) { return tulix::_foldKeep(s); }

// Builds a help search result by hand. The hits keep the order of the scores given, nothing is
// sorted, and an empty list gives a result without hits.
HelpResult helpOf(HelpDecision decision, QList<double> scores = {}) {
    HelpResult r;
    r.decision = decision;
    for (double s : scores) {
        HelpHit h;
        // The id uses the number of hits before this one is added, so they run c0, c1 and so on
        // without repeats.
        h.chunk.id = u"c"_s + QString::number(r.topHits.size());
        h.score = s;
        r.topHits << h;
    }
    // Both lists hold the same hits, so these tests do not tell apart code that reads one from
    // code that reads the other.
    r.allHits = r.topHits;
    return r;
}

ClassificationResult classified(const QString &intent, double confidence) {
    ClassificationResult r;
    r.intent = intent;
    r.confidence = confidence;
    return r;
}

}  // namespace

class TestTulixQuestionTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this before the other slots and skips them if it fails. The zone has to come
    // from the environment of the test run, because nothing here sets it.
    void initTestCase() { QCOMPARE(QString::fromUtf8(qgetenv("TZ")), u"Asia/Ho_Chi_Minh"_s); }

    void everyPatternAndTwinCompiles() {
        // The patterns come with their names, so a failure shows which one did not compile and the
        // engine's reason.
        const auto all = tulix::questionPatternsForCheck();
        QStringList names;
        for (const auto &[name, re] : all) {
            QVERIFY2(re.isValid(), qPrintable(name + u": "_s + re.errorString()));
            names << name;
        }
        // A pattern missing from the list would pass the loop above unnoticed. These names make
        // sure that unmarked twins and numbered patterns are really among those checked.
        for (const QString &name : {u"_countedP twin"_s, u"_tailFollowP twin"_s, u"_teenPhrase 9"_s, u"nhanSu twin"_s,
                                    u"_chainSetup twin"_s, u"_newPlaceP before twin"_s, u"kho rest twin"_s})
            QVERIFY2(names.contains(name), qPrintable(name));
    }

    // A look-behind whose variable part is a group of alternatives is spread over its top level,
    // which this engine accepts; one with a repeat is left for the check in code.
    void lookBehindsAreSpreadOverTheirTopLevel_data() {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("compiled");
        QTest::newRow("tail particle") << uR"( (?:thì sao|nữa|(?<!(?:trước|rồi|qua) )nữa|ạ)(?= +$))"_s
                                       << uR"( (?:thì sao|nữa|(?<!trước |rồi |qua )nữa|ạ)(?= +$))"_s;
        // The text before the group is repeated in front of each alternative and the space after
        // it is added behind, so each branch has a fixed length of its own.
        QTest::newRow("prefix and group") << uR"((?<=\b(?:lm|làm|bị) )s)"_s << uR"((?<=\blm |\blàm |\bbị )s)"_s;
        QTest::newRow("alternative beside a group")
            << uR"((?<!\d |(?:trăm|vài) )k)"_s << uR"((?<!\d |trăm |vài )k)"_s;
        // Two groups in a row give each pairing, with the first group changing slowest: a and bb
        // with c and dd make ac, add, bbc and bbdd.
        QTest::newRow("two groups") << uR"((?<!(?:a|bb)(?:c|dd))x)"_s << uR"((?<!ac|add|bbc|bbdd)x)"_s;
        QTest::newRow("already fixed") << uR"((?<!giảm |giam )ck)"_s << uR"((?<!giảm |giam )ck)"_s;
        // Inside a character class the bar and the bracket are plain characters. Taking them for
        // an alternative or a group would cut the class in two.
        QTest::newRow("class with a bar") << uR"((?<![|(](?:a|bc))x)"_s << uR"((?<![|(]a|[|(]bc)x)"_s;
    }
    void lookBehindsAreSpreadOverTheirTopLevel() {
        QFETCH(QString, pattern);
        QFETCH(QString, compiled);
        // The rewritten text is compared exactly, so the order of the alternatives counts too. The
        // next line then checks that the original pattern compiles when it goes through viSingle.
        QCOMPARE(tulix::flattenLookBehinds(pattern), compiled);
        QVERIFY(tulix::viSingle(pattern).isValid());
    }

    // The repeat has no fixed length, so it cannot be written out as a list of alternatives. The
    // rewrite must hand the text back unchanged, and ViPattern must still accept it.
    void aLookBehindWithARepeatIsLeftForTheCheckInCode() {
        const QString p = uR"( (?:(?<!(?:cắt|bớt)(?: \S+){0,2} )chỗ nào) )"_s;
        QCOMPARE(tulix::flattenLookBehinds(p), p);
        QVERIFY(tulix::ViPattern(p).isValid());
    }

    // A look-behind with a repeat is checked on the text before the match; when it fails, the
    // alternatives after it are still tried at the same place.
    void aRepeatedLookBehindIsCheckedInCode_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("hit");
        QTest::newRow("alone") << u" chỗ nào "_s << true;
        QTest::newRow("right after the word") << u" cắt chỗ nào "_s << false;
        // The look-behind allows up to two words between the blocking word and the match. Here
        // "chi phí" makes two, so the match is refused; the next row has three and is let through.
        QTest::newRow("two words between") << u" cắt chi phí chỗ nào "_s << false;
        QTest::newRow("three words between") << u" cắt chi phí quán chỗ nào "_s << true;
        QTest::newRow("later alternative at the same place") << u" cắt chỗ ngồi "_s << true;
        // The first place is blocked, but the search must go on and find "ở đâu" further along.
        QTest::newRow("a later place") << u" cắt chỗ nào rồi ở đâu "_s << true;
        // The pattern is written with marks only, yet it has to read unmarked text as well, with
        // the same blocking.
        QTest::newRow("plain, blocked") << u" cat chi phi cho nao "_s << false;
        QTest::newRow("plain, free") << u" xem cho nao "_s << true;
        QTest::newRow("nothing") << u" doanh thu "_s << false;
    }
    void aRepeatedLookBehindIsCheckedInCode() {
        QFETCH(QString, text);
        QFETCH(bool, hit);
        // The spaces at both ends are part of the pattern, so words match whole and the text has
        // to be padded with spaces, as in the rows above. The look-behind also has a group nested
        // before its repeat, which the code check must handle.
        const tulix::ViPattern p(uR"( (?:(?<!(?:cắt|giảm (?:chi|bớt))(?: \S+){0,2} )chỗ nào|chỗ ngồi|ở đâu) )"_s);
        QVERIFY(p.isValid());
        QCOMPARE(p.hits(text), hit);
    }

    // A pattern can carry one repeated look-behind at most. With two it reports itself invalid,
    // which everyPatternAndTwinCompiles would show for a registered pattern.
    void twoRepeatedLookBehindsAreRefused() {
        const tulix::ViPattern p(uR"( (?:(?<!a(?: \S+){0,2} )b|(?<!c(?: \S+){0,2} )d) )"_s);
        QVERIFY(!p.isValid());
    }

    // Each row: the message with marks, and the same message typed without them.
    void shopNumbersAndCounts_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("shopNumber");
        QTest::addColumn<bool>("counts");
        QTest::addColumn<bool>("helpAction");
        QTest::newRow("revenue today") << u"doanh thu hôm nay bao nhiêu"_s << true << false << false;
        // Asking what would be reasonable is not asking for the shop's own figure, although the
        // words before it are the same as in the first row.
        QTest::newRow("reasonable") << u"doanh thu hôm nay bao nhiêu là hợp lý"_s << false << false << false;
        QTest::newRow("percent") << u"hôm nay bán bao nhiêu phần trăm"_s << false << false << false;
        // Counting cancelled bills is a figure and a count of an action, but not a request for
        // help with cancelling.
        QTest::newRow("cancelled bills") << u"hôm nay có mấy bill bị hủy"_s << true << true << false;
        QTest::newRow("who cancelled most") << u"hôm nay ai hủy đơn nhiều nhất"_s << true << true << false;
        QTest::newRow("spent this week") << u"tuần này chi hết bao nhiêu tiền"_s << false << false << false;
        // The same action after "cách" turns into a how-to, and then neither figure test may claim
        // it.
        QTest::newRow("how to cancel") << u"cách hủy đơn hôm nay"_s << false << false << true;
        // It asks for an amount but names no period, so it is not taken as a question for a shop
        // number.
        QTest::newRow("no period") << u"bán được bao nhiêu ly"_s << false << false << false;
        QTest::newRow("tax") << u"tháng này đóng thuế bao nhiêu tiền"_s << false << false << false;
        QTest::newRow("blank") << u"   "_s << false << false << false;
    }
    void shopNumbersAndCounts() {
        QFETCH(QString, message);
        QFETCH(bool, shopNumber);
        QFETCH(bool, counts);
        QFETCH(bool, helpAction);
        // The messages speak of today, this week and this month, so the date is fixed at 15 June
        // 2025 to keep the result from depending on the day of the run.
        ScopedTestClock clock(localAt(2025, 6, 15).toUTC());
        // Both forms of the message must give the same three answers, so a row added to the table
        // has to hold without marks too.
        for (const QString &m : {message, plainOf(message)}) {
            QCOMPARE(tulixAsksShopNumber(m), shopNumber);
            QCOMPARE(tulixCountsShopAction(m), counts);
            QCOMPARE(tulix::_helpAction(m), helpAction);
        }
    }

    // A message mixing marked and unmarked words is read by the marked patterns only.
    void aMixedMessageIsReadByTheMarkedPatterns() {
        ScopedTestClock clock(localAt(2025, 6, 15).toUTC());
        // The two messages differ only in "hôm". One marked word is enough to turn the unmarked
        // patterns off, and the marked ones cannot read the remaining words.
        QVERIFY(tulixCountsShopAction(u"hom nay ai huy don nhieu nhat"_s));
        QVERIFY(!tulixCountsShopAction(u"hôm nay ai huy don nhieu nhat"_s));
        QVERIFY(tulixAsksHowTo(u"cach xem doanh thu o dau"_s));
        // The marked word may stand anywhere: here it is the last one.
        QVERIFY(!tulixAsksHowTo(u"cach xem doanh thu o đâu"_s));
        QVERIFY(tulixGeneralKnowledge(u"thoi tiet hom nay the nao"_s));
        QVERIFY(!tulixGeneralKnowledge(u"thoi tiet hôm nay the nao"_s));
    }

    void howToAndAdvice_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("howTo");
        QTest::addColumn<bool>("advice");
        QTest::addColumn<bool>("dataAdvice");
        QTest::addColumn<bool>("plainSame");  // the unmarked message answers the same
        QTest::newRow("where revenue") << u"cách xem doanh thu ở đâu"_s << true << true << false << true;
        // "Chỗ nào" has two readings. Here it asks which cost is high, a question about data,
        // while the next row asks where in the app a report is found and so is a how-to.
        QTest::newRow("where the cost is highest")
            << u"chi phí cao ở chỗ nào tháng này"_s << false << false << false << true;
        // plainSame is false, so the unmarked form of this message is not checked at all.
        QTest::newRow("where the cost report is")
            << u"báo cáo chi phí ở chỗ nào"_s << true << false << false << false;
        QTest::newRow("raise revenue") << u"làm sao để tăng doanh thu"_s << false << true << true << true;
        QTest::newRow("analyse") << u"phân tích doanh thu tháng này"_s << false << false << true << true;
        QTest::newRow("one figure") << u"doanh thu tháng này bao nhiêu"_s << false << false << false << true;
        // The added "có cao không" asks for a judgement, which turns the plain figure of the row
        // above into a request for advice on the data.
        QTest::newRow("a figure judged")
            << u"doanh thu tháng này bao nhiêu, có cao không"_s << false << false << true << true;
        // A how-to need not contain a question word: stating the problem is enough.
        QTest::newRow("stock below zero") << u"tồn kho bị âm"_s << true << true << false << true;
        QTest::newRow("the competitor") << u"highlands bán món gì"_s << false << true << false << true;
        QTest::newRow("export excel") << u"xuất excel doanh thu"_s << true << false << false << true;
    }
    void howToAndAdvice() {
        QFETCH(QString, message);
        QFETCH(bool, howTo);
        QFETCH(bool, advice);
        QFETCH(bool, dataAdvice);
        QFETCH(bool, plainSame);
        QCOMPARE(tulixAsksHowTo(message), howTo);
        QCOMPARE(tulixWantsAdvice(message), advice);
        QCOMPARE(tulixWantsDataAdvice(message), dataAdvice);
        // Only two of the three answers are compared for the unmarked form. tulixWantsAdvice is
        // left out, so plainSame says nothing about it.
        if (plainSame) {
            const QString plain = plainOf(message);
            QCOMPARE(tulixAsksHowTo(plain), howTo);
            QCOMPARE(tulixWantsDataAdvice(plain), dataAdvice);
        }
    }

    // Straight quotes, a curly pair and a lone closing curly quote must each be enough. The last
    // line is a message without quotes, which must not ask for advice.
    void aQuoteAsksForAdvice() {
        QVERIFY(tulixWantsAdvice(u"khách nói \"đắt quá\" thì trả lời sao"_s));
        QVERIFY(tulixWantsAdvice(u"khách nói “đắt quá”"_s));
        QVERIFY(tulixWantsAdvice(u"khách nói ”đắt"_s));
        QVERIFY(!tulixWantsAdvice(u"doanh thu hôm nay"_s));
    }

    void otherStores_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("otherStore");
        QTest::newRow("competitor revenue") << u"doanh thu đối thủ bao nhiêu"_s << true;
        // Naming one's own shop takes the question back from the other store, even though the
        // competitor's figure is still asked for.
        QTest::newRow("compared with ours") << u"doanh thu đối thủ bao nhiêu so với quán mình"_s << false;
        QTest::newRow("brand first") << u"highlands tháng này doanh thu bao nhiêu"_s << true;
        // Here "mình" alone does the same, as the speaker asks what to learn.
        QTest::newRow("what to learn") << u"doanh thu đối thủ cao, mình học gì"_s << false;
        QTest::newRow("no figure asked") << u"doanh thu đối thủ"_s << false;
        // The other-store patterns have no folded twin.
        QTest::newRow("unmarked") << u"doanh thu doi thu bao nhieu"_s << false;
        QTest::newRow("own shop") << u"doanh thu hôm nay bao nhiêu"_s << false;
    }
    void otherStores() {
        QFETCH(QString, message);
        QFETCH(bool, otherStore);
        QCOMPARE(tulixAsksOtherStore(message), otherStore);
    }

    void generalKnowledgeAndBusinessTalk_data() {
        // The two answers are independent and not opposites: an empty message is neither general
        // knowledge nor shop business.
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("general");
        QTest::addColumn<bool>("business");
        QTest::newRow("recipe") << u"công thức pha cà phê muối"_s << true << false;
        QTest::newRow("weather") << u"thời tiết hôm nay thế nào"_s << true << false;
        QTest::newRow("weather unmarked") << u"thoi tiet hom nay the nao"_s << true << false;
        QTest::newRow("football") << u"man utd tối nay đá mấy giờ"_s << true << false;
        QTest::newRow("other app") << u"app nào quản lý quán tốt hơn"_s << true << false;
        QTest::newRow("plan") << u"kế hoạch khuyến mãi tuần sau"_s << false << true;
        // This unmarked plan is not recognised as shop business, while the unmarked weather
        // question above is still recognised as general knowledge.
        QTest::newRow("plan unmarked") << u"ke hoach khuyen mai tuan sau"_s << false << false;
        QTest::newRow("revenue") << u"doanh thu hôm nay"_s << false << true;
        QTest::newRow("empty") << QString() << false << false;
    }
    void generalKnowledgeAndBusinessTalk() {
        QFETCH(QString, message);
        QFETCH(bool, general);
        QFETCH(bool, business);
        QCOMPARE(tulixGeneralKnowledge(message), general);
        QCOMPARE(tulixMentionsShopBusiness(message), business);
    }

    void helpWinsOverALiveFigure() {
        // The wording tests are passed in as a bundle, and both help decisions in this file run
        // with the default set.
        const TulixQuestionTests tests = TulixQuestionTests::defaults();
        const auto answer = std::optional<HelpResult>(helpOf(HelpDecision::answer, {30}));
        const auto suggest = std::optional<HelpResult>(helpOf(HelpDecision::suggest, {14}));
        const ClassificationResult sure = classified(u"revenue_summary"_s, 0.9);
        QVERIFY(!tulixHelpWins(tests, sure, std::nullopt, true, u"doanh thu hôm nay"_s));
        // A mere suggestion does not beat the live figure, even with the flag set that lets a full
        // answer win on the next line.
        QVERIFY(!tulixHelpWins(tests, sure, suggest, true, u"doanh thu hôm nay"_s));
        QVERIFY(tulixHelpWins(tests, sure, answer, true, u"doanh thu hôm nay"_s));
        QVERIFY(!tulixHelpWins(tests, sure, answer, false, u"doanh thu hôm nay"_s));
        // The limit is 0.85 and belongs to the live figure: at 0.84 the classifier is too unsure
        // and help wins, at 0.85 the figure stays.
        QVERIFY(tulixHelpWins(tests, classified(u"revenue_summary"_s, 0.84), answer, false, u"doanh thu hôm nay"_s));
        QVERIFY(!tulixHelpWins(tests, classified(u"revenue_summary"_s, 0.85), answer, false, u"doanh thu hôm nay"_s));
        // For the app_help intent help wins however sure the classifier is, here at 0.95.
        QVERIFY(tulixHelpWins(tests, classified(u"app_help"_s, 0.95), answer, false, u"doanh thu hôm nay"_s));
        // The intent is a sure revenue_summary again, so it is the wording, a how-to action here
        // and a "where" question below, that lets help win.
        QVERIFY(tulixHelpWins(tests, sure, answer, false, u"cách xóa đơn hôm nay"_s));
        QVERIFY(tulixHelpWins(tests, sure, answer, false, u"doanh thu xem ở đâu"_s));
    }

    void helpSuggestsInstead() {
        const TulixQuestionTests tests = TulixQuestionTests::defaults();
        const ClassificationResult live = classified(u"revenue_summary"_s, 0.9);
        const QString action = u"cách xóa đơn hôm nay"_s;
        QVERIFY(!tulixHelpSuggestInstead(tests, live, std::nullopt, action));
        // A full answer is not a case for suggesting; whether it replaces the figure is decided by
        // tulixHelpWins.
        QVERIFY(!tulixHelpSuggestInstead(tests, live, helpOf(HelpDecision::answer, {30}), action));
        QVERIFY(tulixHelpSuggestInstead(tests, live, helpOf(HelpDecision::suggest, {12}), action));
        // With no decision from the search, the top score must reach 17, and 16.99 falls short. A
        // suggest decision needs no such score, as the 12 above passes.
        QVERIFY(tulixHelpSuggestInstead(tests, live, helpOf(HelpDecision::none, {17}), action));
        QVERIFY(!tulixHelpSuggestInstead(tests, live, helpOf(HelpDecision::none, {16.99}), action));
        // No hits means no top score to read, and the answer must be no.
        QVERIFY(!tulixHelpSuggestInstead(tests, live, helpOf(HelpDecision::none), action));
        QVERIFY(!tulixHelpSuggestInstead(tests, classified(u"unknown"_s, 0.4), helpOf(HelpDecision::suggest, {12}), action));
        // The same suggestion is held back when the message does not ask how to do something.
        QVERIFY(!tulixHelpSuggestInstead(tests, live, helpOf(HelpDecision::suggest, {12}), u"doanh thu hôm nay"_s));
        // A count of cancelled bills is no how-to, so the figure stays.
        QVERIFY(!tulixHelpSuggestInstead(tests, live, helpOf(HelpDecision::suggest, {12}), u"hôm nay có mấy bill bị hủy"_s));
    }

    void smalltalkReplies_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("reply");
        const QString thanks = u"Dạ không có gì ạ! Chị Lan cần gì cứ hỏi Bé Tulix nhé."_s;
        const QString greeting =
            u"Dạ, Bé Tulix chào Chị Lan ạ! Hôm nay Chị Lan cần xem số liệu, hỏi cách dùng app hay cần tư vấn chuyện quán ạ?"_s;
        QTest::newRow("thanks") << u"Cảm ơn nhé!"_s << thanks;
        QTest::newRow("cám ơn") << u"cám ơn Tulix"_s << thanks;
        QTest::newRow("tks") << u"tks"_s << thanks;
        QTest::newRow("THANKS") << u"THANKS bé"_s << thanks;
        // Thanks typed without marks is not recognised and falls through to the greeting, which is
        // also the reply to an empty message.
        QTest::newRow("unmarked thanks greets") << u"cam on nhe"_s << greeting;
        QTest::newRow("who") << u"bạn là ai vậy"_s
                             << u"Dạ, Bé Tulix là trợ lý của quán ạ: xem nhanh doanh thu, món bán chạy, hàng sắp hết, "
                                "chỉ cách dùng app, và tư vấn kinh doanh (giá bán, khuyến mãi, nhân viên, món mới…) dựa "
                                "trên số liệu của quán. Chị Lan muốn hỏi gì ạ?"_s;
        QTest::newRow("hello") << u"chào em"_s << greeting;
        QTest::newRow("empty") << QString() << greeting;
    }
    void smalltalkReplies() {
        QFETCH(QString, message);
        QFETCH(QString, reply);
        // The second argument is how the user is addressed, and it appears inside each expected
        // reply.
        QCOMPARE(tulixSmalltalkReply(message, u"Chị Lan"_s), reply);
    }

    // The figure-of-a-period test leans on these tests too.
    void periodMetricsLeaveHowToAndOtherStores() {
        ScopedTestClock clock(localAt(2025, 6, 15).toUTC());
        QVERIFY(tulixAsksPeriodMetric(u"doanh thu hôm nay bao nhiêu"_s));
        // The short form "hnay" must count as today.
        QVERIFY(tulixAsksPeriodMetric(u"hnay bán bao nhiêu"_s));
        QVERIFY(!tulixAsksPeriodMetric(u"doanh thu đối thủ hôm nay bao nhiêu"_s));
        // The message has a period and asks for an amount, but exporting to Excel makes it a
        // how-to, so no figure is given.
        QVERIFY(!tulixAsksPeriodMetric(u"tháng này xuất excel doanh thu bao nhiêu dòng"_s));
    }

    void aBlankMessageAnswersNo() {
        // A null string, spaces and bare punctuation must all end the same way, so callers need no
        // check of their own before these tests.
        for (const QString &m : {QString(), u"  "_s, u"?!"_s}) {
            QVERIFY(!tulixAsksShopNumber(m));
            QVERIFY(!tulixCountsShopAction(m));
            QVERIFY(!tulixAsksHowTo(m));
            QVERIFY(!tulixWantsAdvice(m));
            QVERIFY(!tulixWantsDataAdvice(m));
            QVERIFY(!tulixAsksOtherStore(m));
            QVERIFY(!tulix::_helpAction(m));
        }
    }
};

// Needs no display, as the macro creates only a QCoreApplication.
QTEST_GUILESS_MAIN(TestTulixQuestionTests)
#include "test_tulix_question_tests.moc"
