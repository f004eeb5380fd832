/*
 * Builds small chain reports, runs them through the insight rules and pins the resulting titles,
 * details, kinds and order. Most tests make a current and an optional previous ChainReport from
 * fixture stores and daily points, turn them into rows with buildRows, and hand rows and reports
 * to buildInsights for one fixed past week. The expected sentences are compared word for word, so
 * a change in rounding, number format or wording shows up here. A fixed clock is installed before
 * the first test and removed after the last. The closing test covers fullDays, which works without
 * a report.
 */
#include <QTest>

#include "core/clock/clock.h"
#include "core/models/chain_insights.h"
#include "tests/core/models/chain_fixtures.h"

using namespace chain_compare;
using namespace chain_fixtures;

namespace {

// Both dates are Mondays, the first days of the week under test and of the week before it, so
// spread() over 7 days fills exactly one of them.
const QDate kCur(2026, 3, 2), kPrev(2026, 2, 23);

// An empty rows argument means "derive them from the reports", so this helper cannot be used to
// test an empty row list. Leaving out the previous report as std::nullopt is different from
// passing an empty one.
QList<ChainInsight> insights(const ChainReport &now, const std::optional<ChainReport> &before, QList<StoreRow> rows = {}) {
    if (rows.isEmpty()) rows = buildRows(now, before);
    return chain_insights::buildInsights(rows, now, before, pastWeek());
}

QStringList titles(const QList<ChainInsight> &list) {
    QStringList out;
    for (const ChainInsight &i : list) out << i.title;
    return out;
}

// The result points into the list, so the list must outlive it. Where a test passes a temporary
// list, it reads the field within the same expression.
const ChainInsight *find(const QList<ChainInsight> &list, const QString &start) {
    for (const ChainInsight &i : list)
        if (i.title.startsWith(start)) return &i;
    return nullptr;
}

// Takes the store by value, so the caller's metrics stay as they were. Count and amount are set
// independently; the amount is in whole đồng.
StoreMetrics withVoids(StoreMetrics m, qint64 count, qint64 amount) {
    m.voidCount = count;
    m.voidAmount = *Decimal::fromWhole(amount);
    return m;
}

}  // namespace

// The insight rules over small chains of a finished week, read on Wednesday of the week after.
class TestChainInsights : public QObject {
    Q_OBJECT

    TestClock m_clock{local(2026, 3, 11, 10, 0).toUTC()};

private slots:
    // The clock is a member of this object and only its address is handed over, so cleanupTestCase
    // must clear the instance before the object goes away.
    void initTestCase() { Clock::setInstance(&m_clock); }
    void cleanupTestCase() { Clock::setInstance(nullptr); }

    // Calls buildInsights directly because the insights() helper would replace the empty row list
    // with built rows.
    void noRowsNoInsights() { QVERIFY(chain_insights::buildInsights({}, report({}), std::nullopt, pastWeek()).isEmpty()); }

    // Seven warnings and a rise: the first six warnings only.
    void warningsComeFirstAndSixAtMost() {
        // This store rises from 1,000,000 to 1,320,000, which earns a good insight when there is
        // room for it. Here the six warnings use up the whole list.
        QList<StoreMetrics> now{store("r", "Tăng", 130, 1320000)}, before{store("r", "Tăng", 100, 1000000)};
        QList<ChainDailyPoint> nowDays = spread("r", kCur, 7, 130, 1320000), beforeDays = spread("r", kPrev, 7, 100, 1000000);
        for (int i = 1; i <= 7; ++i) {
            const QString id = QStringLiteral("s%1").arg(i);
            // Zero orders now against 10 before triggers the silent-store warning. No daily points
            // are added for the current week, matching the zero totals.
            now << store(id, QStringLiteral("Quán %1").arg(i), 0, 0);
            before << store(id, QStringLiteral("Quán %1").arg(i), 10, 100000);
            beforeDays += spread(id, kPrev, 7, 10, 100000);
        }
        const QList<ChainInsight> out = insights(report(now, nowDays), report(before, beforeDays));
        QCOMPARE(out.size(), 6);
        for (int i = 0; i < 6; ++i) {
            QCOMPARE(out.at(i).kind, InsightKind::warn);
            QCOMPARE(out.at(i).title, QStringLiteral("Quán %1 chưa có đơn nào, trong khi tuần trước có 10 đơn.").arg(i + 1));
            QCOMPARE(out.at(i).detail.value_or("<none>"), QStringLiteral("Nếu quán đang nghỉ thì bỏ qua; nếu đang mở bán, hãy kiểm tra POS/kết nối."));
        }
    }

    void silentNeedsFiveOrdersBefore() {
        const ChainReport now = report({store("a", "A", 0, 0)});
        // Four orders in the week before are too few for the rule to speak, while the 12 on the
        // next line are enough.
        QVERIFY(!find(insights(now, report({store("a", "A", 4, 40000)}, spread("a", kPrev, 4, 4, 40000))), "A chưa có đơn"));
        QVERIFY(find(insights(now, report({store("a", "A", 12, 120000)}, spread("a", kPrev, 7, 12, 120000))), "A chưa có đơn"));
    }

    void daysWithoutOrders() {
        // Sold on 6 of the 7 days before; this week nothing on Wednesday 4 and Friday 6 March.
        QList<ChainDailyPoint> days;
        // The offsets left out are 2 and 4, so 4 and 6 March have no point. Five days of 10 orders
        // and 1,000,000 each add up to the 50 orders and 5,000,000 of the store, and totals and
        // days must agree like this in a fixture.
        for (int i : {0, 1, 3, 5, 6}) days += spread("d", kCur.addDays(i), 1, 10, 1000000);
        const ChainReport now = report({store("d", "Dã", 50, 5000000)}, days);
        // Six days at 1,000,000 give the same revenue per selling day as the current week, so only
        // the missing days differ.
        const ChainReport before = report({store("d", "Dã", 60, 6000000)}, spread("d", kPrev, 6, 60, 6000000));
        const QList<ChainInsight> out = insights(now, before);
        const ChainInsight *gap = find(out, "Dã: không có đơn ngày");
        QVERIFY(gap);
        QCOMPARE(gap->kind, InsightKind::warn);
        QCOMPARE(gap->title, QStringLiteral("Dã: không có đơn ngày 04/03, 06/03 — có thể nghỉ bán hoặc chưa dùng POS ngày đó."));
        QCOMPARE(gap->detail.value_or("<none>"), QStringLiteral("Tuần trước có đơn 6/7 ngày; kỳ này 5/7 ngày đã qua."));

        // Sales on 2 and 3 March only leave five empty days. The title spells out the first three
        // and folds the other two into "+2".
        const ChainReport sparse = report({store("d", "Dã", 20, 2000000)}, spread("d", kCur, 2, 20, 2000000));
        QCOMPARE(find(insights(sparse, before), "Dã: không có đơn ngày")->title,
                 QStringLiteral("Dã: không có đơn ngày 04/03, 05/03, 06/03 (+2 ngày nữa) — có thể nghỉ bán hoặc chưa dùng POS ngày đó."));
        // Without a comparison report the rule stays silent.
        QVERIFY(!find(insights(now, std::nullopt), "Dã: không có đơn ngày"));
    }

    void theBiggestRiseAndFall() {
        // Fall sells on 6 days now and 7 before, which forces the comparison per selling day:
        // 600,000 ÷ 6 = 100,000 against 1,000,000 ÷ 7 = 142,857, a drop of 30% where the plain
        // totals would show 40%.
        const ChainReport now = report({store("v", "Volume", 130, 1320000), store("f", "Fall", 60, 600000)},
                                       spread("v", kCur, 7, 130, 1320000) + spread("f", kCur, 6, 60, 600000));
        const ChainReport before = report({store("v", "Volume", 100, 1000000), store("f", "Fall", 100, 1000000)},
                                          spread("v", kPrev, 7, 100, 1000000) + spread("f", kPrev, 7, 100, 1000000));
        const QList<ChainInsight> out = insights(now, before);
        const ChainInsight *rise = find(out, "Volume: doanh thu tăng");
        QVERIFY(rise);
        QCOMPARE(rise->kind, InsightKind::good);
        // Revenue 1,320,000 against 1,000,000 is +32.0% and orders 130 against 100 are +30.0%. The
        // value per order goes from 10,000 to about 10,154, or +1.5%, so the sentence credits the
        // order count.
        QCOMPARE(rise->title, QStringLiteral("Volume: doanh thu tăng 32,0% so với tuần trước, chủ yếu do số đơn tăng 30,0% "
                                             "(giá trị mỗi đơn gần như không đổi: +1,5%)."));
        QCOMPARE(rise->detail, std::optional<QString>("Bình quân 188.571 đ/ngày bán (trước: 142.857 đ). Chỉ nêu khi vượt mức dao động "
                                                     "bình thường ±12,9%."));
        const ChainInsight *fall = find(out, "Fall: doanh thu bình quân mỗi ngày bán giảm");
        QVERIFY2(fall, qPrintable(titles(out).join('\n')));
        QCOMPARE(fall->kind, InsightKind::warn);
        QVERIFY(fall->title.endsWith(QStringLiteral(" — nên kiểm tra.")));
        QVERIFY(fall->detail->endsWith(QStringLiteral(" Kỳ này bán 6 ngày, tuần trước 7 ngày — đã quy đổi theo ngày có bán.")));
        // Warnings sort ahead of good news, whatever the size of the change.
        QVERIFY(titles(out).indexOf(fall->title) < titles(out).indexOf(rise->title));
    }

    void cancellationsAgainstTheirOwnPast_data() {
        QTest::addColumn<qint64>("before");
        QTest::addColumn<QString>("title");
        // The column is the amount cancelled in the week before, on revenue of 1,000,000, so
        // 30,000 is 3%. The current week is fixed at 60,000, or 6%.
        QTest::newRow("3 % before") << qint64(30000)
                                    << "Giá trị hủy món/bàn của A bằng 6,0% doanh thu (4 lần), tăng từ 3,0% ở tuần trước — nên xem lý do hủy.";
        // An empty title means that the rule must stay silent: going from 4% to 6% is not enough
        // of a rise to report.
        QTest::newRow("4 % before") << qint64(40000) << "";
        // With no cancellations before there is no earlier share to quote, so the "up from" part
        // drops out of the sentence.
        QTest::newRow("nothing before") << qint64(0) << "Giá trị hủy món/bàn của A bằng 6,0% doanh thu (4 lần) — nên xem lý do hủy.";
    }
    void cancellationsAgainstTheirOwnPast() {
        QFETCH(qint64, before);
        QFETCH(QString, title);
        const ChainReport now = report({withVoids(store("a", "A", 40, 1000000), 4, 60000), store("b", "B", 10, 100000)});
        const ChainReport prev = report({withVoids(store("a", "A", 40, 1000000), 2, before)});
        const QList<ChainInsight> out = insights(now, prev);
        const ChainInsight *rule = find(out, "Giá trị hủy món/bàn");
        if (title.isEmpty()) {
            QVERIFY(!rule);
            return;
        }
        QVERIFY(rule);
        QCOMPARE(rule->title, title);
        QCOMPARE(rule->detail.value_or("<none>"), QStringLiteral("Hủy 60.000 đ trên doanh thu 1.000.000 đ. Xem chi tiết ở báo cáo Huỷ/Duyệt của quán đó."));
    }

    void cancellationsAgainstTheOthers() {
        // B cancels nothing, so a "times as high" figure would divide by zero. The sentence then
        // gives only A's own share, 50,000 ÷ 1,000,000 = 5.0%.
        const ChainReport zero = report({withVoids(store("a", "A", 40, 1000000), 3, 50000), withVoids(store("b", "B", 40, 1000000), 0, 0)});
        QCOMPARE(find(insights(zero, std::nullopt), "Giá trị hủy")->title,
                 QStringLiteral("Giá trị hủy món/bàn của A bằng 5,0% doanh thu (3 lần) — nên xem lý do hủy."));
        QCOMPARE(titles(insights(zero, std::nullopt)).filter("Giá trị hủy").size(), 1);
        // Here the others have a share to compare with: 6.0% ÷ 2.0% gives the 3.0 times in the
        // title.
        const ChainReport some = report({withVoids(store("a", "A", 40, 1000000), 3, 60000), withVoids(store("b", "B", 40, 1000000), 1, 20000)});
        QCOMPARE(find(insights(some, std::nullopt), "Giá trị hủy")->title,
                 QStringLiteral("Giá trị hủy món/bàn của A bằng 6,0% doanh thu (3 lần), cao gấp 3,0 lần mức các quán khác (2,0%) — nên xem lý do hủy."));
    }

    void discounts() {
        // Shares are taken from the gross value, not from revenue after discount: A gives 100,000
        // ÷ 1,000,000 = 10.0%, where 900,000 would give 11.1%. B gives 20,000 ÷ 1,020,000, which
        // rounds to 2.0%.
        StoreMetrics a = store("a", "A", 40, 900000), b = store("b", "B", 40, 1000000);
        a.discount = 100000;
        a.grossRevenue = Decimal(1000000);
        b.discount = 20000;
        b.grossRevenue = Decimal(1020000);
        const QList<ChainInsight> out = insights(report({a, b}), std::nullopt);
        const ChainInsight *rule = find(out, "Giảm giá của");
        QVERIFY(rule);
        QCOMPARE(rule->title, QStringLiteral("Giảm giá của A chiếm 10,0% giá trị bán (các quán khác: 2,0%)."));
        QCOMPARE(rule->detail.value_or("<none>"), QStringLiteral("Giảm 100.000 đ trên giá trị bán 1.000.000 đ."));
    }

    void valuePerOrderAtBothEnds() {
        // The chain average is 8,000,000 ÷ 40 orders = 200,000, so 300,000 and 100,000 lie 50%
        // above and below it. Both stores have 20 orders, over the 15 that the detail text names.
        const QList<ChainInsight> out = insights(report({store("a", "Cao", 20, 6000000), store("b", "Thấp", 20, 2000000)}), std::nullopt);
        const ChainInsight *high = find(out, "Cao có giá trị TB/đơn");
        const ChainInsight *low = find(out, "Thấp có TB/đơn");
        QVERIFY(high && low);
        QCOMPARE(high->kind, InsightKind::info);
        QCOMPARE(high->title, QStringLiteral("Cao có giá trị TB/đơn 300.000 đ, cao hơn trung bình chuỗi 50,0%."));
        QCOMPARE(high->detail.value_or("<none>"), QStringLiteral("Trung bình chuỗi 200.000 đ/đơn (tính trên các quán có từ 15 đơn)."));
        QCOMPARE(low->kind, InsightKind::warn);
        QCOMPARE(low->title, QStringLiteral("Thấp có TB/đơn 100.000 đ, thấp hơn trung bình chuỗi 50,0% — xem lại giá bán và cơ cấu món."));
        QCOMPARE(low->detail.value_or("<none>"), QStringLiteral("Trung bình chuỗi 200.000 đ/đơn."));
        // The low end is a warning and the high end only information, so the low one leads the
        // list.
        QCOMPARE(out.first().title, low->title);
    }

    void newAndNeverSoldStores() {
        StoreMetrics fresh = store("n", "Mới", 10, 100000);
        fresh.firstOrderAt = local(2026, 2, 28, 9, 0);
        fresh.hasFirstOrderAt = true;
        // The flag set without a time says it is known that the store has no first order. The
        // quiet store below leaves the flag alone, so nothing is known and no insight may claim
        // that it never sold.
        StoreMetrics never = store("z", "Chưa bán", 0, 0);
        never.hasFirstOrderAt = true;
        const StoreMetrics quiet = store("q", "Không khóa", 0, 0);
        const QList<ChainInsight> out = insights(report({fresh, never, quiet}), report({}));
        QCOMPARE(find(out, "Mới mới có")->title, QStringLiteral("Mới mới có đơn đầu tiên từ 28/02 — chưa đủ lịch sử để so sánh với tuần trước."));
        QVERIFY(!find(out, "Mới mới có")->detail);
        QCOMPARE(find(out, "Chưa bán")->title, QStringLiteral("Chưa bán chưa từng có đơn nào."));
        QCOMPARE(find(out, "Chưa bán")->detail.value_or("<none>"), QStringLiteral("Kiểm tra quán đã bắt đầu dùng POS chưa."));
        QVERIFY(!find(out, "Không khóa"));

        StoreMetrics second = fresh;
        // Copied from fresh, so it needs its own id to count as a second store.
        second.storeId = "m";
        second.name = "Mới 2";
        second.firstOrderAt = local(2026, 3, 3, 8, 0);
        const QList<ChainInsight> both = insights(report({second, fresh}), report({}));
        const ChainInsight *two = find(both, "Mới 2, Mới");
        QVERIFY(two);
        // Two new stores share one insight. Its dates run from the earliest first order to the
        // latest, although the later store is named first.
        QCOMPARE(two->title, QStringLiteral("Mới 2, Mới mới bắt đầu bán (từ 28/02 đến 03/03) — chưa đủ lịch sử để so sánh với tuần trước."));
    }

    void spreadOfRevenue() {
        // With three stores a 72% share is worded as concentration; the two-store chains below get
        // the "leads" wording instead.
        QCOMPARE(find(insights(report({store("a", "A", 5, 720000), store("b", "B", 5, 140000), store("c", "C", 5, 140000)}), std::nullopt),
                      "Doanh thu tập trung")->title,
                 QStringLiteral("Doanh thu tập trung: A chiếm 72,0% cả chuỗi."));
        // A comes second in the report, so the leader is found by revenue and not by position.
        // 720,000 ÷ 280,000 is 2.57, shown as 2.6 times.
        QCOMPARE(find(insights(report({store("b", "B", 5, 280000), store("a", "A", 5, 720000)}), std::nullopt), "A dẫn đầu")->title,
                 QStringLiteral("A dẫn đầu doanh thu, chiếm 72,0% cả chuỗi, gấp 2,6 lần quán thứ hai."));
        // 580,000 ÷ 420,000 is about 1.4, too close for the sentence to mention the multiple.
        QCOMPARE(find(insights(report({store("b", "B", 5, 420000), store("a", "A", 5, 580000)}), std::nullopt), "A dẫn đầu")->title,
                 QStringLiteral("A dẫn đầu doanh thu, chiếm 58,0% cả chuỗi."));
    }

    void fullDaysOfARunningWeek() {
        // At 08:00 on 12 March that day is still running, so only 9 to 11 March count as full. The
        // end bound of 16 March lies ahead and does not matter yet.
        const QList<QDate> days = chain_insights::fullDays(local(2026, 3, 9), local(2026, 3, 16), local(2026, 3, 12, 8, 0));
        QCOMPARE(days, (QList<QDate>{QDate(2026, 3, 9), QDate(2026, 3, 10), QDate(2026, 3, 11)}));
        // A period made up of today alone has no full day.
        QVERIFY(chain_insights::fullDays(local(2026, 3, 12), local(2026, 3, 13), local(2026, 3, 12, 8, 0)).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestChainInsights)
#include "test_chain_insights.moc"
