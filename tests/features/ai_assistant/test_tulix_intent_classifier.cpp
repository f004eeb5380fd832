/*
 * Puts Vietnamese questions to the intent classifier and checks the intent, confidence, tool and
 * entities that come back, then the period finder beneath it. Most results depend on the current
 * date, so the tests pin it with `ScopedTestClock`; `_findTimeRange` is also given the time
 * directly. Dates are read in local time, which is why the time zone is checked before anything
 * else runs. Questions are asked in several spellings, because marks, capitals and decomposed
 * letters must not change the reading unless a row says so.
 */
#include <QtTest>

#include "core/clock/clock.h"
#include "features/ai_assistant/classifier/intent_classifier.h"
#include "features/ai_assistant/help/help_search.h"

using namespace Qt::StringLiterals;

namespace {

// Ten in the morning keeps the local and UTC dates the same in the zone the tests require: 15 June
// 10:00 there is 15 June 03:00 UTC. An hour before 07:00 would fall on the previous day in UTC.
QDateTime localAt(int y, int m, int d, int h = 10) {
    return QDateTime(QDate(y, m, d), QTime(h, 0), Qt::LocalTime);
}

// Decomposing splits "ế" into a plain e and two combining marks, a form some keyboards and systems
// produce. "đ" has no decomposition and stays one letter.
QString nfd(const QString &s) { return s.normalized(QString::NormalizationForm_D); }

// Gives "no period named" a text of its own, so the tables can tell it from "unsupported", where a
// period was named but cannot be served.
QString periodText(const TulixPeriodKey &key) { return key.value_or(u"(none)"_s); }

}  // namespace

class TestTulixIntentClassifier : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test skips the other slots when this one fails, so a wrong zone shows up once and not as
    // a string of odd date failures.
    void initTestCase() { QCOMPARE(QString::fromUtf8(qgetenv("TZ")), u"Asia/Ho_Chi_Minh"_s); }

    void everyPatternCompiles() {
        const auto all = IntentClassifier::patternsForCheck();
        // Without this, an empty list would pass the loop below with nothing checked.
        QVERIFY(all.size() > 20);
        // An invalid QRegularExpression matches nothing and throws nothing, so a typing error in a
        // pattern would merely make its rule stop working.
        for (const auto &[name, re] : all)
            QVERIFY2(re.isValid(), qPrintable(name + u": "_s + re.errorString()));
    }

    // Each question is asked as typed with marks, with the marks decomposed and in capitals
    // (all three must read alike) and without marks (`plainIntent` when that reads differently).
    void classifiesRealQuestions_data() {
        QTest::addColumn<QString>("question");
        QTest::addColumn<QString>("intent");
        QTest::addColumn<double>("confidence");
        QTest::addColumn<QString>("period");
        QTest::addColumn<QString>("plainIntent");
        QTest::newRow("revenue today") << u"doanh thu hôm nay"_s << u"revenue_summary"_s << 0.95 << u"today"_s << QString();
        QTest::newRow("revenue this week") << u"Doanh thu tuần này thế nào?"_s << u"revenue_summary"_s << 0.95 << u"this_week"_s << QString();
        QTest::newRow("revenue this month") << u"tóm tắt doanh thu tháng này"_s << u"revenue_summary"_s << 0.95 << u"this_month"_s << QString();
        QTest::newRow("sold how much yesterday") << u"hôm qua bán được bao nhiêu tiền"_s << u"revenue_summary"_s << 0.95 << u"yesterday"_s << QString();
        QTest::newRow("orders today") << u"hôm nay bao nhiêu đơn"_s << u"revenue_summary"_s << 0.95 << u"today"_s << QString();
        QTest::newRow("what is revenue") << u"doanh thu là gì"_s << u"revenue_summary"_s << 0.95 << u"today"_s << QString();
        QTest::newRow("best sellers this week") << u"món nào bán chạy nhất tuần này"_s << u"top_products"_s << 0.95 << u"this_week"_s << QString();
        QTest::newRow("best sellers last month") << u"bán chạy nhất tháng trước"_s << u"top_products"_s << 0.95 << u"last_month"_s << QString();
        // "chay" (vegetarian) is not "chạy", so the marked question is no best-seller question and
        // gets the low confidence of 0.7. Without marks the two words look alike, and "ban chay"
        // is read as best sellers.
        QTest::newRow("one word marked") << u"bán chay"_s << u"revenue_summary"_s << 0.7 << u"today"_s << u"top_products"_s;
        QTest::newRow("slow sellers") << u"món ế"_s << u"slow_products"_s << 0.94 << u"today"_s << u"unknown"_s;
        QTest::newRow("slow sellers 7 days") << u"món nào bán chậm 7 ngày qua"_s << u"slow_products"_s << 0.94 << u"days:7"_s << QString();
        QTest::newRow("compare") << u"so sánh doanh thu hôm nay với hôm qua"_s << u"sales_comparison"_s << 0.94 << u"today"_s << QString();
        QTest::newRow("compare weeks") << u"doanh thu tuần này so với tuần trước"_s << u"sales_comparison"_s << 0.94 << u"this_week"_s << QString();
        // "đt" is short for phone and "dt" for revenue. Folding turns the first into the second,
        // so the answer depends on whether the đ was typed.
        QTest::newRow("phone abbreviation") << u"đt hôm nay"_s << u"unknown"_s << 0.4 << QString() << u"revenue_summary"_s;
        QTest::newRow("low stock") << u"có món nào sắp hết không"_s << u"low_stock"_s << 0.93 << QString() << QString();
        QTest::newRow("purchase forecast") << u"cần mua thêm gì"_s << u"purchase_forecast"_s << 0.91 << QString() << QString();
        // The finance rule gives a month and a year in place of `time_range`, so the period column
        // is empty although the question names a month.
        QTest::newRow("finance") << u"lợi nhuận tháng này"_s << u"finance_summary"_s << 0.92 << QString() << QString();
        QTest::newRow("staff") << u"ai đang làm ca"_s << u"staff_on_shift"_s << 0.94 << u"current_shift"_s << QString();
        QTest::newRow("operations") << u"hôm nay có hủy món nào không"_s << u"pending_tasks"_s << 0.89 << QString() << QString();
        QTest::newRow("help") << u"hướng dẫn in lại hóa đơn"_s << u"app_help"_s << 0.9 << QString() << QString();
        QTest::newRow("thanks") << u"cảm ơn"_s << u"smalltalk"_s << 0.97 << QString() << u"unknown"_s;
        QTest::newRow("hi") << u"hi Tulix"_s << u"smalltalk"_s << 0.97 << QString() << QString();
        // "hi" has to match as a whole word. A word boundary that does not treat "ệ" as a letter
        // would find "hi" at the start of "hiện" and answer with a greeting.
        QTest::newRow("hiện is not hi") << u"hiện tại"_s << u"unknown"_s << 0.4 << QString() << QString();
        QTest::newRow("unrelated") << u"thời tiết mai thế nào"_s << u"unknown"_s << 0.4 << QString() << QString();
    }
    void classifiesRealQuestions() {
        QFETCH(QString, question);
        QFETCH(QString, intent);
        QFETCH(double, confidence);
        QFETCH(QString, period);
        QFETCH(QString, plainIntent);
        ScopedTestClock clock(localAt(2025, 6, 15).toUTC());

        const QStringList sameForms = {question, nfd(question), question.toUpper()};
        for (const QString &form : sameForms) {
            const ClassificationResult r = IntentClassifier::classify(form);
            QCOMPARE(r.intent, intent);
            QCOMPARE(r.confidence, confidence);
            // A missing entity reads as an empty string, which is what rows without a period
            // expect.
            QCOMPARE(r.entities.value(u"time_range"_s).toString(), period);
            // 0.7 is the one confidence in the table that asks the user to clarify. The exact
            // comparison is sound because the value is a literal carried unchanged from the row.
            QCOMPARE(r.needsClarification, confidence == 0.7);
            // A tool is named exactly when live data is needed, so callers may rely on either.
            QCOMPARE(r.tool.has_value(), r.requiresLiveData);
        }
        // The unmarked form is checked for its intent alone, since confidence and period may
        // differ along with it.
        const ClassificationResult plain = IntentClassifier::classify(tulix::_foldKeep(question));
        QCOMPARE(plain.intent, plainIntent.isEmpty() ? intent : plainIntent);
    }

    // A question's class is its own: the same right after any other question, in any form, as
    // after an unrelated one. Marked and unmarked forms of one question mask their words otherwise.
    void aClassDoesNotHangOnThePreviousQuestion_data() {
        QTest::addColumn<QString>("question");
        for (const QString &q : {u"bán chay"_s, u"món ế"_s, u"bán ế"_s, u"đt hôm nay"_s, u"hôm nay bao nhiêu đơn"_s,
                                 u"cần mua thêm gì"_s, u"hiện tại"_s, u"cảm ơn"_s, u"lợi nhuận tháng này"_s})
            for (const QString &form : {q, tulix::_foldKeep(q), nfd(q), q.toUpper()}) QTest::newRow(qPrintable(form)) << form;
    }
    void aClassDoesNotHangOnThePreviousQuestion() {
        QFETCH(QString, question);
        ScopedTestClock clock(localAt(2025, 6, 15).toUTC());
        // Puts a known unrelated question first, so that the reference result does not depend on
        // the row that ran before.
        IntentClassifier::classify(u"thời tiết mai thế nào"_s);
        const QJsonObject alone = IntentClassifier::classify(question).toJson();
        // The list mixes marked and unmarked forms of the same words, the pairs most likely to
        // show something kept between calls. The question itself is included, so asking twice in a
        // row is covered too.
        for (const QString &q : {u"bán chay"_s, u"ban chay"_s, u"món ế"_s, u"mon e"_s, u"đt hôm nay"_s, u"dt hom nay"_s,
                                 u"hiện tại"_s, u"hien tai"_s, u"BÁN Ế"_s, question}) {
            IntentClassifier::classify(q);
            // The whole JSON object is compared, so a leftover entity or tool would show as well
            // as a wrong intent.
            QCOMPARE(IntentClassifier::classify(question).toJson(), alone);
        }
    }

    void entitiesOfEachRule() {
        ScopedTestClock clock(localAt(2025, 6, 15).toUTC());
        const auto top = IntentClassifier::classify(u"món nào bán chạy nhất tuần này"_s);
        QCOMPARE(top.tool, std::optional<QString>(u"get_top_products"_s));
        // Best sellers ask for 5 rows by default and slow sellers for 10.
        QCOMPARE(top.entities.value(u"limit"_s).toInt(), 5);
        QCOMPARE(IntentClassifier::classify(u"món ế nhất"_s).entities.value(u"limit"_s).toInt(), 10);
        const auto cmp = IntentClassifier::classify(u"so sánh doanh thu hôm nay với hôm qua"_s);
        QCOMPARE(cmp.entities.value(u"compare_to"_s).toString(), u"yesterday"_s);
        // "tổng chi" names no month, so the month and year come from the pinned clock.
        const auto fin = IntentClassifier::classify(u"tổng chi"_s);
        QCOMPARE(fin.entities.value(u"month"_s).toInt(), 6);
        QCOMPARE(fin.entities.value(u"year"_s).toInt(), 2025);
        QCOMPARE(IntentClassifier::classify(u"dự báo kho"_s).entities.value(u"days"_s).toInt(), 7);
        QCOMPARE(IntentClassifier::classify(u"dt hom nay"_s).intent, u"revenue_summary"_s);
        // A blank question is not an error: it gives the unknown intent in the general domain,
        // without entities or a tool.
        const auto blank = IntentClassifier::classify(u"   "_s);
        QCOMPARE(blank.intent, u"unknown"_s);
        QCOMPARE(blank.domain, TulixDomain::general);
        QVERIFY(blank.entities.isEmpty());
        QVERIFY(!blank.tool);
    }

    void serialisesAsJson() {
        ScopedTestClock clock(localAt(2025, 6, 15).toUTC());
        const QJsonObject cmp = IntentClassifier::classify(u"so sánh doanh thu hôm nay với hôm qua"_s).toJson();
        QCOMPARE(cmp.value(u"confidence"_s).toDouble(), 0.94);
        QCOMPARE(cmp.value(u"domain"_s).toString(), u"sales"_s);
        QCOMPARE(cmp.value(u"entities"_s).toObject().value(u"time_range"_s).toString(), u"today"_s);
        QCOMPARE(cmp.value(u"requires_live_data"_s).toBool(), true);
        QCOMPARE(cmp.keys().size(), 7);
        // `isNull` is false for a missing key, so this shows that "tool" is written as an explicit
        // null when there is none.
        QVERIFY(IntentClassifier::classify(u"hướng dẫn"_s).toJson().value(u"tool"_s).isNull());
        QVERIFY(IntentClassifier::classify(u"cảm ơn"_s).toJson().value(u"tool"_s).isNull());
    }

    void findsPeriods_data() {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("key");
        const QDateTime june = localAt(2025, 6, 15);
        const QDateTime feb = localAt(2025, 2, 10);
        const QDateTime jan = localAt(2025, 1, 10);
        // Gives every row the exact types that the columns declare; Qt Test aborts when a value's
        // type differs from its column's.
        const auto row = [](const char *name, QDateTime now, QString text, QString key) {
            QTest::newRow(name) << now << text << key;
        };
        row("today", june, u"hôm nay"_s, u"today"_s);
        row("last night", june, u"tối qua"_s, u"yesterday"_s);
        row("this week", june, u"tuần này"_s, u"this_week"_s);
        row("last month", june, u"tháng trước"_s, u"last_month"_s);
        row("7 days", june, u"7 ngày qua"_s, u"days:7"_s);
        // Months count as 30 days and weeks as 7, so 3 months are 90 days and 13 weeks are 91.
        // Both are served, while 4 months, or 120 days, and 100 days are too long.
        row("3 months", june, u"3 tháng gần đây"_s, u"days:90"_s);
        row("13 weeks", june, u"13 tuần"_s, u"days:91"_s);
        row("4 months", june, u"4 tháng"_s, u"unsupported"_s);
        row("100 days", june, u"100 ngày"_s, u"unsupported"_s);
        // This names a single day in the past and not the last five days, so it must not become
        // "days:5".
        row("5 days ago", june, u"5 ngày trước"_s, u"unsupported"_s);
        row("weekday number", june, u"thứ 2"_s, u"unsupported"_s);
        row("weekday last week", june, u"thứ hai tuần trước"_s, u"unsupported"_s);
        row("lately", june, u"dạo này"_s, u"unsupported"_s);
        row("day 5", june, u"ngày 5"_s, u"unsupported"_s);
        row("slash date", june, u"12/5"_s, u"unsupported"_s);
        row("bare year", june, u"2024"_s, u"unsupported"_s);
        row("year 2024", june, u"năm 2024"_s, u"year:2024"_s);
        row("year 2021", june, u"năm 2021"_s, u"unsupported"_s);
        row("last year", june, u"năm ngoái"_s, u"year:2024"_s);
        row("this year", june, u"từ đầu năm tới nay"_s, u"year:2025"_s);
        row("nothing", june, u"món nào ngon"_s, u"(none)"_s);
        row("month 6", june, u"tháng 6"_s, u"this_month"_s);
        // A month without a year is the latest one already begun. In June 2025, month 3 is March
        // 2025, but month 8 is still to come and so means August 2024. Naming this year for month
        // 8 leaves a future month, which is unsupported.
        row("month 5", june, u"tháng 5"_s, u"last_month"_s);
        row("month 3", june, u"tháng 3"_s, u"month:2025-3"_s);
        row("month 8", june, u"tháng 8"_s, u"month:2024-8"_s);
        row("month 8 this year", june, u"tháng 8 năm nay"_s, u"unsupported"_s);
        row("month 3 last year", june, u"tháng 3 năm ngoái"_s, u"month:2024-3"_s);
        row("month 13", june, u"tháng 13"_s, u"unsupported"_s);
        row("month range", june, u"từ tháng 3 đến tháng 5"_s, u"unsupported"_s);
        // In a comparison the period before "so với" is the one asked about. Two months joined by
        // "và" leave no single period, so the next row is unsupported.
        row("month compared", june, u"tháng 5 so với tháng 4"_s, u"last_month"_s);
        row("two months", june, u"tháng 5 và tháng 4"_s, u"unsupported"_s);
        row("million is no month", june, u"tháng 5 triệu"_s, u"unsupported"_s);
        // In January 2025 the latest December is that of 2024, which is also the month before, so
        // it gets the relative key.
        row("december in january", jan, u"tháng 12"_s, u"last_month"_s);
        row("this quarter", feb, u"quý này"_s, u"quarter:2025-1"_s);
        // Going back from the first quarter crosses into the previous year: February 2025 gives
        // quarter 4 of 2024. Quarters 2 and 3 have not begun by then and fall back to 2024 as
        // well.
        row("last quarter", feb, u"quý trước"_s, u"quarter:2024-4"_s);
        row("quarter 3", feb, u"quý 3"_s, u"quarter:2024-3"_s);
        row("quarter ii", feb, u"quý ii"_s, u"quarter:2024-2"_s);
        // "quỹ" (fund) and "quý" (quarter) both fold to "quy", so the marks have to decide.
        row("fund is no quarter", june, u"quỹ tiền mặt hôm nay"_s, u"today"_s);
        row("two short periods", june, u"hôm nay và hôm qua"_s, u"today"_s);
        // "hôm qua" stands first in the text, yet "tháng này" is chosen: the order of the rules
        // counts and not the position.
        row("table order wins", june, u"hôm qua với tháng này"_s, u"this_month"_s);
        row("revenue word before days", june, u"doanh thu 7 ngày"_s, u"days:7"_s);
        // Without marks "thứ 7" (Saturday) looks like "thu 7", so a bare "thu 7 ngày" is not
        // trusted as seven days. With "doanh" in front, as in the row above, "thu" clearly belongs
        // to revenue.
        row("thu before days", june, u"thu 7 ngày"_s, u"unsupported"_s);
        row("same time last year", june, u"quý này cùng kỳ"_s, u"unsupported"_s);
    }
    void findsPeriods() {
        QFETCH(QDateTime, now);
        QFETCH(QString, text);
        QFETCH(QString, key);
        QCOMPARE(periodText(IntentClassifier::_findTimeRange(text, now)), key);
        // Set after the first check, which is given `now` as an argument. `timeRangeIn` reads the
        // clock instead, and must bring capitals and decomposed letters to the form the rules
        // expect.
        ScopedTestClock clock(now.toUTC());
        QCOMPARE(periodText(IntentClassifier::timeRangeIn(text.toUpper())), key);
        QCOMPARE(periodText(IntentClassifier::timeRangeIn(nfd(text))), key);
    }

    void extractAndCompare() {
        ScopedTestClock clock(localAt(2025, 6, 15).toUTC());
        // `_extractTimeRange` falls back to "today" where `_findTimeRange` reports no period.
        QCOMPARE(IntentClassifier::_extractTimeRange(u"món nào ngon"_s), u"today"_s);
        QCOMPARE(IntentClassifier::_comparisonRange(u"doanh thu hôm nay so với hôm qua"_s), u"today"_s);
        // When only the period to compare with is named, the one asked about is the current period
        // of the same kind: last week gives this week, and last quarter in June gives quarter 2 of
        // 2025. With no period at all it is today.
        QCOMPARE(IntentClassifier::_comparisonRange(u"so với tuần trước"_s), u"this_week"_s);
        QCOMPARE(IntentClassifier::_comparisonRange(u"so với tháng trước"_s), u"this_month"_s);
        QCOMPARE(IntentClassifier::_comparisonRange(u"so với năm ngoái"_s), u"year:2025"_s);
        QCOMPARE(IntentClassifier::_comparisonRange(u"so với quý trước"_s), u"quarter:2025-2"_s);
        QCOMPARE(IntentClassifier::_comparisonRange(u"tăng hay giảm"_s), u"today"_s);
    }
};

QTEST_GUILESS_MAIN(TestTulixIntentClassifier)
#include "test_tulix_intent_classifier.moc"
