/*
 * Table-driven checks of how Vietnamese chat messages are expanded from shorthand, rewritten
 * against the previous question, or classed as follow-ups. Rows pair an input with the exact text
 * or flags expected, and the slot of the same name without `_data` runs once per row. Messages
 * with tone marks and messages typed without them are both covered, because the expected answers
 * sometimes differ between the two. Tests of anything beyond shorthand run under a clock fixed at
 * 15 June 2025, 10:00 local time, so the process time zone is checked before anything else.
 */
#include <QtTest>

#include "core/clock/clock.h"
#include "features/ai_assistant/help/help_search.h"
#include "features/ai_assistant/providers/tulix_follow_up.h"

using namespace Qt::StringLiterals;

namespace {

// Reads the given hour in the process time zone; callers convert to UTC for the test clock. In the
// zone that `initTestCase` demands, 10:00 becomes 03:00 UTC on the same day.
QDateTime localAt(int y, int m, int d, int h = 10) { return QDateTime(QDate(y, m, d), QTime(h, 0), Qt::LocalTime); }

// Derives the unmarked spelling from the marked one, so a single row can exercise both.
QString plainOf(const QString &s) { return tulix::_foldKeep(s); }

// Turns "no result" into visible text, so one QString column can hold both outcomes and a failed
// comparison prints readable values. An optional holding an empty string would still differ from
// "(none)".
QString shown(const std::optional<QString> &s) { return s.value_or(u"(none)"_s); }

// Holds one topic («doanh thu»), one period («tháng này») and one question word («bao nhiêu»), so
// a rewrite has exactly one period to replace or to carry over.
const QString kRevenueThisMonth = u"doanh thu tháng này bao nhiêu"_s;

}  // namespace

class TestTulixFollowUp : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // QtTest runs this slot first and skips the test functions if it fails. `localAt` builds local
    // times, so another zone would move the fixed moment that the later tests rely on.
    void initTestCase() { QCOMPARE(QString::fromUtf8(qgetenv("TZ")), u"Asia/Ho_Chi_Minh"_s); }

    // An expansion carries tone marks only if some word other than the shorthand itself does:
    // «bán» makes the first row marked, while its unmarked twin gives «hom nay», «duoc», «bao
    // nhieu».
    void shorthandIsSpelledOut_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("normalized");
        QTest::newRow("marked") << u"hnay bán đc bn"_s << u"hôm nay bán được bao nhiêu"_s;
        QTest::newRow("plain") << u"hnay ban dc bn ly"_s << u"hom nay ban duoc bao nhieu ly"_s;
        QTest::newRow("branch and rồi") << u"cn 2 bán sao r"_s << u"chi nhánh 2 bán sao rồi"_s;
        QTest::newRow("lm s") << u"lm s để xuất excel"_s << u"làm sao để xuất excel"_s;
        // «wa» becomes «qua» after a time word such as «tuần» and «quá» elsewhere. Without marks
        // both readings are written «qua».
        QTest::newRow("wa after a week") << u"tuần wa"_s << u"tuần qua"_s;
        QTest::newRow("wa elsewhere") << u"đắt wa"_s << u"đắt quá"_s;
        QTest::newRow("wa plain") << u"dat wa"_s << u"dat qua"_s;
        // «k» stays as typed after a number, after «mấy» and in «vitamin k»; otherwise it is a
        // negation and becomes «không».
        QTest::newRow("thousands") << u"50k"_s << u"50k"_s;
        QTest::newRow("mấy k") << u"mấy k tiền"_s << u"mấy k tiền"_s;
        QTest::newRow("number k") << u"giá 30 k thôi"_s << u"giá 30 k thôi"_s;
        QTest::newRow("vitamin k") << u"vitamin k"_s << u"vitamin k"_s;
        QTest::newRow("k is no") << u"hôm nay k bán à"_s << u"hôm nay không bán à"_s;
        // «ck» is left alone near «giảm» or a percentage, even with a space before the sign, and
        // becomes «chuyển khoản» when a customer pays.
        QTest::newRow("discount ck") << u"giảm ck 10%"_s << u"giảm ck 10%"_s;
        QTest::newRow("transfer ck") << u"khách trả ck bao nhiêu"_s << u"khách trả chuyển khoản bao nhiêu"_s;
        QTest::newRow("ck percent") << u"được ck 5 %"_s << u"được ck 5 %"_s;
        // Here «bn» addresses someone, after «cảm ơn», at the start or after «hỏi», so it must not
        // turn into «bao nhiêu» as it does after «bán đc».
        QTest::newRow("bạn after thanks") << u"cảm ơn bn nha"_s << u"cảm ơn bn nha"_s;
        QTest::newRow("bạn first") << u"bn ơi"_s << u"bn ơi"_s;
        QTest::newRow("bạn before hỏi") << u"cho mình hỏi bn biết gì"_s << u"cho mình hỏi bn biết gì"_s;
        // «v» is read as «vậy» only as the last word; a trailing question mark does not count as a
        // word.
        QTest::newRow("v last") << u"sao giảm v"_s << u"sao giảm vậy"_s;
        QTest::newRow("v last with ?") << u"sao giam v ?"_s << u"sao giam vay ?"_s;
        QTest::newRow("v inside") << u"bán v ổn"_s << u"bán v ổn"_s;
        QTest::newRow("z and j") << u"sao z, làm j đây"_s << u"sao vậy, làm gì đây"_s;
        QTest::newRow("hum") << u"hum nay bán sao"_s << u"hôm nay bán sao"_s;
        QTest::newRow("capitals") << u"KO in dc bill"_s << u"khong in duoc bill"_s;
        QTest::newRow("capitals marked") << u"KO in được bill"_s << u"không in được bill"_s;
        QTest::newRow("words") << u"ntn để lm sp mới, mún bít"_s << u"như thế nào để làm sản phẩm mới, muốn biết"_s;
        // «đ» and «ô» occur only inside the shorthand, so the message counts as unmarked and the
        // result has no marks.
        QTest::newRow("only shorthand marked") << u"hông đc"_s << u"khong duoc"_s;
        QTest::newRow("punctuation kept") << u"Hnay bán đc bn???"_s << u"hôm nay bán được bao nhiêu???"_s;
        QTest::newRow("empty") << QString() << QString();
    }
    void shorthandIsSpelledOut() {
        QFETCH(QString, message);
        QFETCH(QString, normalized);
        QCOMPARE(tulixNormalizeTeen(message), normalized);
    }

    // Three kinds of rewrite are expected: a new period replaces the old one, a new topic takes
    // over the old period, and a shift or branch is swapped in place. Anything else gives no
    // result.
    void followUpsAreRewritten_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("previous");
        QTest::addColumn<QString>("rewritten");
        // «còn» and the question mark go, «tháng này» is cut from the previous question, leaving
        // «doanh thu bao nhiêu», and «tháng trước» is appended at the end.
        QTest::newRow("last month") << u"còn tháng trước?"_s << kRevenueThisMonth << u"doanh thu bao nhiêu tháng trước"_s;
        QTest::newRow("two particles") << u"thế còn tuần trước thì sao nhỉ"_s << kRevenueThisMonth
                                       << u"doanh thu bao nhiêu tuần trước"_s;
        // An unmarked message makes the whole result unmarked, including the words taken from the
        // marked previous question.
        QTest::newRow("plain message") << u"con thang truoc"_s << kRevenueThisMonth
                                       << u"doanh thu bao nhieu thang truoc"_s;
        QTest::newRow("both plain") << u"con thang truoc"_s << u"doanh thu thang nay bao nhieu"_s
                                    << u"doanh thu bao nhieu thang truoc"_s;
        // A message mixing marked and unmarked words is read by the marked patterns only.
        QTest::newRow("mixed message") << u"còn thang truoc"_s << kRevenueThisMonth << u"(none)"_s;
        QTest::newRow("best sellers") << u"còn món bán chạy?"_s << kRevenueThisMonth << u"món bán chạy tháng này"_s;
        QTest::newRow("guests") << u"còn khách"_s << kRevenueThisMonth << u"khách tháng này"_s;
        // Only the shift changes; «hôm nay» and the rest of the previous question keep their
        // places.
        QTest::newRow("evening shift") << u"ca tối thì sao"_s << u"ca sáng hôm nay bán được bao nhiêu"_s
                                       << u"ca tối hôm nay bán được bao nhiêu"_s;
        QTest::newRow("evening shift plain") << u"ca toi"_s << u"ca sáng bán được bao nhiêu ly"_s
                                             << u"ca toi ban duoc bao nhieu ly"_s;
        QTest::newRow("branch") << u"chi nhánh 3"_s << u"doanh thu chi nhánh 2 tháng này"_s
                                << u"doanh thu chi nhánh 3 tháng này"_s;
        // With both «tháng này» and «hôm qua» in the previous question, nothing tells which period
        // to replace.
        QTest::newRow("two periods before") << u"tháng trước"_s << u"doanh thu tháng này so với hôm qua"_s << u"(none)"_s;
        QTest::newRow("no shift before") << u"ca chiều"_s << kRevenueThisMonth << u"(none)"_s;
        // Swapping in the same shift would only repeat the previous question.
        QTest::newRow("same shift") << u"ca sáng"_s << u"ca sáng hôm nay bán được bao nhiêu"_s << u"(none)"_s;
        QTest::newRow("left over") << u"còn dư bao nhiêu khách"_s << kRevenueThisMonth
                                   << u"dư bao nhiêu khách tháng này"_s;
        QTest::newRow("left over plain") << u"con du bao nhieu khach"_s << kRevenueThisMonth << u"(none)"_s;
        QTest::newRow("still fails") << u"vẫn không được"_s << kRevenueThisMonth << u"(none)"_s;
        QTest::newRow("more detail") << u"còn chi tiết"_s << kRevenueThisMonth << u"(none)"_s;
        // The same topic as in "best sellers", but without «còn» it is not taken as a
        // continuation.
        QTest::newRow("no lead") << u"món bán chạy"_s << kRevenueThisMonth << u"(none)"_s;
        QTest::newRow("no topic") << u"còn gì nữa"_s << kRevenueThisMonth << u"(none)"_s;
        // Starts like the first row but runs to nine words; the longest message rewritten in this
        // table has seven.
        QTest::newRow("nine words") << u"còn tháng trước thì bán được bao nhiêu ly"_s << kRevenueThisMonth << u"(none)"_s;
        QTest::newRow("empty") << QString() << kRevenueThisMonth << u"(none)"_s;
    }
    void followUpsAreRewritten() {
        QFETCH(QString, message);
        QFETCH(QString, previous);
        QFETCH(QString, rewritten);
        // Must be set up before the call, and as a named variable, so that it stays alive while
        // the periods are read.
        ScopedTestClock clock(localAt(2025, 6, 15).toUTC());
        QCOMPARE(shown(tulixRewriteFollowUp(message, previous)), rewritten);
    }

    // Unlike a rewrite, carrying keeps the message's own wording and only appends the previous
    // question's period, unmarked if the message is unmarked.
    void thePreviousPeriodIsCarried_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("previous");
        QTest::addColumn<QString>("carried");
        QTest::newRow("best sellers") << u"món nào bán chạy nhất"_s << u"doanh thu tháng trước bao nhiêu"_s
                                      << u"món nào bán chạy nhất tháng trước"_s;
        QTest::newRow("plain message") << u"mon nao ban chay nhat"_s << u"doanh thu tháng trước bao nhiêu"_s
                                       << u"mon nao ban chay nhat thang truoc"_s;
        // «hôm nay» is what a question without a period means anyway, so carrying it would add
        // nothing; «sáng nay» in the next row is treated alike.
        QTest::newRow("today is the default") << u"món nào bán chạy nhất"_s << u"doanh thu hôm nay bao nhiêu"_s
                                              << u"(none)"_s;
        QTest::newRow("this morning too") << u"món nào bán chạy nhất"_s << u"sáng nay bán được bao nhiêu"_s
                                          << u"(none)"_s;
        QTest::newRow("two periods") << u"món nào bán chạy nhất"_s << u"doanh thu tháng này so với tháng trước"_s
                                     << u"(none)"_s;
        // A period in the message itself wins over the previous one.
        QTest::newRow("own period") << u"món nào bán chạy nhất tuần này"_s << u"doanh thu tháng trước bao nhiêu"_s
                                    << u"(none)"_s;
        QTest::newRow("thanks") << u"cảm ơn nhé"_s << u"doanh thu tháng trước bao nhiêu"_s << u"(none)"_s;
    }
    void thePreviousPeriodIsCarried() {
        QFETCH(QString, message);
        QFETCH(QString, previous);
        QFETCH(QString, carried);
        ScopedTestClock clock(localAt(2025, 6, 15).toUTC());
        QCOMPARE(shown(tulixCarryPeriod(message, previous)), carried);
    }

    // The explicit and the short follow-up, for the message with marks and typed without them.
    void followUpKinds_data() {
        // The first two flags are for the texts as written, the last two for both texts without
        // marks. Neither kind implies the other: "still fails" is explicit but not short, and the
        // eleven-word reason question is short but not explicit.
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("previous");
        QTest::addColumn<bool>("explicitFollowUp");
        QTest::addColumn<bool>("shortFollowUp");
        QTest::addColumn<bool>("plainExplicit");
        QTest::addColumn<bool>("plainShort");
        QTest::newRow("still fails") << u"vẫn không được"_s << kRevenueThisMonth << true << false << true << false;
        QTest::newRow("more detail") << u"chi tiết hơn"_s << kRevenueThisMonth << true << true << true << true;
        // The cue words («phân tích», «giải thích») are read with marks only.
        QTest::newRow("analyse revenue") << u"phân tích doanh thu"_s << kRevenueThisMonth << true << true << false
                                         << true;
        QTest::newRow("analyse revenue, mixed") << u"phân tich doanh thu"_s << kRevenueThisMonth << false << true
                                                << false << true;
        QTest::newRow("explain this month") << u"giải thích doanh thu tháng này"_s << kRevenueThisMonth << false
                                            << false << false << false;
        QTest::newRow("why down") << u"sao giảm vậy"_s << kRevenueThisMonth << true << true << true << true;
        QTest::newRow("thanks") << u"cảm ơn nhé"_s << kRevenueThisMonth << false << false << false << false;
        QTest::newRow("who sold most") << u"ai bán nhiều nhất"_s << kRevenueThisMonth << true << true << true << true;
        // These three rows bracket the length limit: eleven words asking for a reason still pass
        // as short, while twelve without a reason and fifteen with one do not.
        QTest::newRow("eleven words, a reason asked")
            << u"vì sao khách ít đi mà doanh thu vẫn giữ được"_s << kRevenueThisMonth << false << true << false << true;
        QTest::newRow("twelve words, no reason") << u"khách ít đi mà doanh thu vẫn giữ được như cũ nha"_s
                                                 << kRevenueThisMonth << false << false << false << false;
        QTest::newRow("fifteen words") << u"vì sao khách ít đi mà doanh thu vẫn giữ được như cũ hả em"_s
                                       << kRevenueThisMonth << false << false << false << false;
        // A period alone leaves the message dependent on the previous question. Topic and period
        // together, as in the next row, make a complete question, so both flags are false there.
        QTest::newRow("why down this month") << u"sao tháng này giảm vậy"_s << kRevenueThisMonth << false << true
                                             << false << true;
        QTest::newRow("a live figure of its own") << u"doanh thu tuần này giảm sao"_s << kRevenueThisMonth << false
                                                  << false << false << false;
        QTest::newRow("where is it") << u"mục nào để xem"_s << kRevenueThisMonth << false << false << false << false;
        QTest::newRow("empty") << QString() << kRevenueThisMonth << false << false << false << false;
        // Not an empty string, yet it holds no word, so it must give the same answers as the empty
        // row.
        QTest::newRow("blank") << u" ?"_s << kRevenueThisMonth << false << false << false << false;
    }
    void followUpKinds() {
        QFETCH(QString, message);
        QFETCH(QString, previous);
        QFETCH(bool, explicitFollowUp);
        QFETCH(bool, shortFollowUp);
        QFETCH(bool, plainExplicit);
        QFETCH(bool, plainShort);
        ScopedTestClock clock(localAt(2025, 6, 15).toUTC());
        QCOMPARE(tulixIsFollowUp(message, previous), explicitFollowUp);
        QCOMPARE(tulixShortFollowUp(message, previous), shortFollowUp);
        // The previous question loses its marks too, so these calls see a conversation typed
        // entirely without them.
        QCOMPARE(tulixIsFollowUp(plainOf(message), plainOf(previous)), plainExplicit);
        QCOMPARE(tulixShortFollowUp(plainOf(message), plainOf(previous)), plainShort);
    }

    // The second flag follows words that point back, such as «nó» or «đó»; the first asks whether
    // the message continues a help answer. «nếu không in được thì sao» continues without pointing
    // back, and «số đó sửa kiểu gì» does the reverse.
    void helpFollowUps_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("helpFollowUp");
        QTest::addColumn<bool>("aboutPrevious");
        QTest::newRow("if it won't print") << u"nếu không in được thì sao"_s << true << false;
        QTest::newRow("where is it") << u"nó nằm ở đâu"_s << true << true;
        QTest::newRow("how to see that") << u"cái đó xem thế nào"_s << true << true;
        QTest::newRow("fix it") << u"số đó sửa kiểu gì"_s << false << true;
        QTest::newRow("it is negative") << u"nó bị âm"_s << true << true;
        QTest::newRow("did not understand") << u"em không hiểu"_s << true << false;
        QTest::newRow("thanks") << u"rồi cảm ơn nhé"_s << false << false;
        QTest::newRow("tips") << u"còn mẹo nào không"_s << false << false;
        QTest::newRow("a live figure") << u"vậy doanh thu hôm nay bao nhiêu"_s << false << false;
        QTest::newRow("thirteen words")
            << u"nếu không in được thì phải làm sao cho máy in chạy lại được nha"_s << false << false;
        QTest::newRow("no cue") << u"cách tạo món mới"_s << false << false;
    }
    void helpFollowUps() {
        QFETCH(QString, message);
        QFETCH(bool, helpFollowUp);
        QFETCH(bool, aboutPrevious);
        ScopedTestClock clock(localAt(2025, 6, 15).toUTC());
        // Both spellings must give the same answers here, so no separate columns are needed for
        // the unmarked form.
        for (const QString &m : {message, plainOf(message)}) {
            QCOMPARE(tulixHelpFollowUp(m), helpFollowUp);
            QCOMPARE(tulixHelpAboutPrevious(m), aboutPrevious);
        }
    }

    // «chỗ nào» after a word of cutting or losing asks where money goes, not where a screen is.
    void aPlaceAfterACutIsNoNewPlace() {
        ScopedTestClock clock(localAt(2025, 6, 15).toUTC());
        QVERIFY(tulixHelpAboutPrevious(u"nó ở chỗ nào"_s));
        QVERIFY(!tulixHelpAboutPrevious(u"nó cắt chỗ nào"_s));
        QVERIFY(!tulixHelpAboutPrevious(u"no cat cho nao"_s));
        // «hao hụt» stands directly before «chỗ nào», so the question is about losses and remains
        // a short follow-up. The loop has no row names, so the failure message carries the phrase.
        for (const QString &m : {u"giảm chi phí hao hụt chỗ nào"_s, u"giam chi phi hao hut cho nao"_s})
            QVERIFY2(tulixShortFollowUp(m, kRevenueThisMonth), qPrintable(m));
        // Three words after the cut: a place again.
        for (const QString &m : {u"giảm chi phí quán mình chỗ nào"_s, u"giam chi phi quan minh cho nao"_s})
            QVERIFY2(!tulixShortFollowUp(m, kRevenueThisMonth), qPrintable(m));
    }

    // The tail particle «nữa» stays after «trước», «rồi» and «qua».
    void theLastParticleStaysAfterAPeriodWord() {
        // «tháng trước nữa» is the month before last; dropping «nữa» would silently ask about last
        // month, so no rewrite is expected. In the second case «nha» is dropped first and «nữa»
        // still stays. In the third, «nữa» follows «sao» rather than «qua», so the whole tail goes
        // and «hôm qua» remains.
        ScopedTestClock clock(localAt(2025, 6, 15).toUTC());
        QCOMPARE(shown(tulixRewriteFollowUp(u"còn tháng trước nữa"_s, kRevenueThisMonth)), u"(none)"_s);
        QCOMPARE(shown(tulixRewriteFollowUp(u"còn tuần trước nữa nha"_s, kRevenueThisMonth)), u"(none)"_s);
        QCOMPARE(shown(tulixRewriteFollowUp(u"còn hôm qua thì sao nữa"_s, kRevenueThisMonth)),
                 u"doanh thu bao nhiêu hôm qua"_s);
    }
};

// Runs on a core application without a GUI. The moc include below is needed because the Q_OBJECT
// class is defined in a source file, not in a header.
QTEST_GUILESS_MAIN(TestTulixFollowUp)
#include "test_tulix_follow_up.moc"
