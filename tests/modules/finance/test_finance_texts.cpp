/*
 * Checks the cash book's text helpers against fixed tables, with no window and no database. Qt
 * Test runs a slot once for each row that its partner ending in _data lays down, so a new case is
 * a new row. The day and period rows are built by local() around 16 December 2026, never from the
 * real clock, so the expected words do not age. The amount rows feed the grouping and reading
 * functions behind the amount field.
 */
#include <QtTest>

#include "core/utils/chain_compare.h"
#include "modules/finance/screens/finance_texts.h"

// Lets DateRange travel as a test table column. The macro specializes a Qt template, so it has to
// stay at global scope, outside the unnamed namespace below.
Q_DECLARE_METATYPE(DateRange)

namespace {

// Builds a wall-clock time in the machine's zone. Noon by default keeps rows that name no hour
// well away from a change of day.
QDateTime local(int y, int m, int d, int h = 12, int min = 0) { return QDateTime(QDate(y, m, d), QTime(h, min), Qt::LocalTime); }

// Derives the profit as income minus expense, so a row cannot carry a profit that contradicts its
// two amounts.
FinanceStats stats(int income, int expense, int previous = 0) {
    FinanceStats s;
    s.totalIncome = income;
    s.totalExpense = expense;
    s.profit = s.totalIncome - s.totalExpense;
    s.previousIncome = previous;
    return s;
}

}  // namespace

// The cash book's own texts at Asia/Ho_Chi_Minh and the amount field's grouping.
class TestFinanceTexts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void dayTexts_data() {
        QTest::addColumn<QDateTime>("at");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("header");
        // This row and the next sit at the edges of a day: 23:59 is under 15 hours before the
        // 14:30 used as now, yet is yesterday, so calendar days count and not elapsed hours.
        QTest::newRow("today") << local(2026, 12, 16, 0, 5) << "Hôm nay" << "Hôm nay";
        QTest::newRow("yesterday") << local(2026, 12, 15, 23, 59) << "Hôm qua" << "Hôm qua";
        QTest::newRow("a Sunday") << local(2026, 12, 13) << "13/12" << "CN, 13/12";
        QTest::newRow("a Wednesday") << local(2026, 12, 9) << "9/12" << "T4, 09/12";
        QTest::newRow("a Monday in March") << local(2026, 3, 2) << "2/3" << "T2, 02/03";
        // The year does not show: exactly one year back is neither today nor a dated year, only
        // 16/12 with its own weekday.
        QTest::newRow("same day a year earlier") << local(2025, 12, 16) << "16/12" << "T3, 16/12";
    }
    void dayTexts() {
        QFETCH(QDateTime, at);
        QFETCH(QString, label);
        QFETCH(QString, header);
        const QDateTime now = local(2026, 12, 16, 14, 30);
        // The time goes in as UTC, so the helper must turn it back to local time before taking the
        // date. At UTC+7, 00:05 on the 16th is 17:05 on the 15th in UTC.
        QCOMPARE(financeDayLabel(at.toUTC(), now), label);
        QCOMPARE(financeDateHeader(at.toUTC(), now), header);
    }

    void periodBar_data() {
        QTest::addColumn<DateRange>("range");
        QTest::addColumn<QString>("text");
        // Both ends are inclusive: seen from 16 December the range closes on 30 November, not on 1
        // December.
        QTest::newRow("last month in December") << DateRange::lastMonth(local(2026, 12, 16))
                                                << "Đang xem: Tháng trước (01/11/2026 - 30/11/2026)";
        QTest::newRow("one day") << DateRange::today(local(2026, 12, 16)) << "Đang xem: Hôm nay (16/12/2026)";
        // A custom range has no name of its own, so its short dates stand where the name would be.
        QTest::newRow("custom") << DateRange::custom(QDate(2026, 12, 1), QDate(2026, 12, 5))
                                << "Đang xem: 01/12 - 05/12 (01/12/2026 - 05/12/2026)";
    }
    void periodBar() {
        QFETCH(DateRange, range);
        QFETCH(QString, text);
        QCOMPARE(financePeriodBar(range), text);
    }

    void marginAndGrowth_data() {
        QTest::addColumn<int>("income");
        QTest::addColumn<int>("expense");
        QTest::addColumn<int>("previous");
        QTest::addColumn<QString>("margin");
        QTest::addColumn<QString>("growth");
        // With no income there is nothing to divide by; the margin reads zero even though 50000
        // was spent.
        QTest::newRow("no income") << 0 << 50000 << 0 << "0,0%" << "0,0%";
        QTest::newRow("expense above income") << 100000 << 112000 << 0 << "-12,0%" << "0,0%";
        // Margin is (130000 - 99450) / 130000 = 23.5%, and growth is (130000 - 120000) / 120000 =
        // 8.33%, shown to one decimal with a comma.
        QTest::newRow("profit, growth 8.3") << 130000 << 99450 << 120000 << "23,5%" << "8,3%";
        QTest::newRow("profit exactly 0") << 50000 << 50000 << 0 << "0,0%" << "0,0%";
        QTest::newRow("falling income") << 90000 << 0 << 100000 << "100,0%" << "10,0%";
    }
    void marginAndGrowth() {
        QFETCH(int, income);
        QFETCH(int, expense);
        QFETCH(int, previous);
        QFETCH(QString, margin);
        QFETCH(QString, growth);
        const FinanceStats s = stats(income, expense, previous);
        QCOMPARE(financeMarginText(s), margin);
        // The badge shows the absolute value; its arrow gives the direction.
        QCOMPARE(chain_compare::fmtPct(std::abs(s.growth())), growth);
    }

    void amountFormatter_data() {
        QTest::addColumn<QString>("old");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("cursor");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("newCursor");
        QTest::newRow("1") << "" << "1" << 1 << true << "1" << 1;
        QTest::newRow("12") << "1" << "12" << 2 << true << "12" << 2;
        QTest::newRow("123") << "12" << "123" << 3 << true << "123" << 3;
        // The cursor keeps its place among the digits: it stood after four of them, and the new
        // comma moves it from 4 to 5.
        QTest::newRow("1,234") << "123" << "1234" << 4 << true << "1,234" << 5;
        QTest::newRow("12,345") << "1,234" << "1,2345" << 6 << true << "12,345" << 6;
        // Three digits lie left of the cursor in "1,25|34"; after regrouping they end at "12,5",
        // so the position is still 4.
        QTest::newRow("a digit in the middle") << "1,234" << "1,2534" << 4 << true << "12,534" << 4;
        QTest::newRow("pasted 12.500đ") << "" << "12.500đ" << 7 << true << "12,500" << 6;
        QTest::newRow("letters only") << "" << "abc" << 3 << true << "" << 0;
        QTest::newRow("a letter after digits") << "1,234" << "1,234x" << 6 << true << "1,234" << 5;
        QTest::newRow("emptied") << "5" << "" << 0 << true << "" << 0;
        // Twenty digits exceed a 64-bit integer. The edit is refused, so this row's last two
        // columns are never compared.
        QTest::newRow("beyond what can be read") << "1" << "99999999999999999999" << 20 << false << "" << 0;
    }
    void amountFormatter() {
        QFETCH(QString, old);
        QFETCH(QString, typed);
        QFETCH(int, cursor);
        QFETCH(bool, accepted);
        QFETCH(QString, text);
        QFETCH(int, newCursor);
        AmountEdit edit;
        QCOMPARE(formatAmountEdit(old, typed, cursor, edit), accepted);
        if (!accepted) return;
        QCOMPARE(edit.text, text);
        QCOMPARE(edit.cursor, newCursor);
    }

    void amountValue_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("value");
        QTest::newRow("grouped") << "12,345" << qint64(12345);
        QTest::newRow("empty") << "" << qint64(0);
        QTest::newRow("zero") << "0" << qint64(0);
        QTest::newRow("not a number") << "abc" << qint64(0);
    }
    void amountValue() {
        QFETCH(QString, text);
        QFETCH(qint64, value);
        // The leading :: is needed because the slot of the same name hides the free function.
        // Decimal counts in scaled units, hence the multiplication.
        QCOMPARE(::amountValue(text), Decimal::fromUnits(value * Decimal::kScale));
    }
};

// Runs on a core application without a GUI, so no widget may be created in these tests.
QTEST_GUILESS_MAIN(TestFinanceTexts)
#include "test_finance_texts.moc"
