/*
 * Calls the report's formatting functions directly, with no window and no back end, and compares
 * the results with fixed texts and figures. Where there are many cases, a function ending in _data
 * fills a table and the test of the same name runs once per row. Stores and reports come from the
 * shared fixture helpers, and a test then sets the extra fields it needs. The expected texts use a
 * comma for decimals and a dot between thousands.
 */
#include <QTest>

#include "screens/chain_report_parts.h"
#include "tests/core/models/chain_fixtures.h"

using namespace chain_compare;
using namespace chain_report;
using namespace chain_fixtures;

// Lets the enum be held in a QVariant, as the metric column of tags_data() needs. The macro has to
// stand outside any namespace.
Q_DECLARE_METATYPE(chain_compare::CompareMetric)

// The chain report cards' texts and figures: compact money, change chips and their reasons,
// the comparison card's tags and averages, and the payment mix.
class TestChainReportParts : public QObject {
    Q_OBJECT

private slots:
    void compactMoney_data() {
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("text");
        // Amounts below a thousand have no unit; from there on they are counted in k (thousand),
        // tr (million) and tỷ (thousand million).
        QTest::newRow("999") << 999.0 << "999";
        QTest::newRow("1 000") << 1000.0 << "1 k";
        // 12 340 / 1000 = 12.34, which is rounded to one decimal.
        QTest::newRow("12 340") << 12340.0 << "12,3 k";
        QTest::newRow("1 500 000") << 1500000.0 << "1,5 tr";
        QTest::newRow("2 000 000") << 2000000.0 << "2 tr";
        QTest::newRow("125 000 000") << 125000000.0 << "125 tr";
        // Whether to drop the decimal is settled before rounding: 99.95 becomes "100,0" and keeps
        // its zero, while an exact 125 is shown bare.
        QTest::newRow("99 950 000") << 99950000.0 << "100,0 tr";
        // The unit is chosen by the size of the amount without its sign, so a loss is shortened
        // like a gain.
        QTest::newRow("-2 500 000") << -2500000.0 << "-2,5 tr";
        QTest::newRow("3 200 000 000") << 3200000000.0 << "3,2 tỷ";
        QTest::newRow("0") << 0.0 << "0";
        QTest::newRow("400 000") << 400000.0 << "400 k";
    }
    void compactMoney() {
        QFETCH(double, amount);
        QFETCH(QString, text);
        QCOMPARE(shortMoney(amount), text);
    }

    void chips_data() {
        QTest::addColumn<int>("verdict");
        QTest::addColumn<double>("raw");
        QTest::addColumn<bool>("hasRaw");
        QTest::addColumn<QString>("expected");  // arrow|text|tone
        QTest::newRow("up 12.5") << int(Verdict::up) << 12.5 << true << "up|12,5%|green";
        QTest::newRow("down") << int(Verdict::down) << -20.0 << true << "down|20,0%|red";
        // The arrow follows the raw change and the tone follows the verdict, so a rise within the
        // noise points up in grey.
        QTest::newRow("noise rising") << int(Verdict::noise) << 12.5 << true << "up|12,5%|grey";
        // Without a raw change the chip shows a flat 0,0%, but the tone still comes from the
        // verdict.
        QTest::newRow("up without raw") << int(Verdict::up) << 0.0 << false << "flat|0,0%|green";
        // 0.04 rounds to 0,0, and an arrow beside a zero would mislead, so it is flat although the
        // verdict is down.
        QTest::newRow("tiny raw") << int(Verdict::down) << 0.04 << true << "flat|0,0%|red";
        // The text for a missing base is the one the caller passes to chipLook().
        QTest::newRow("no base") << int(Verdict::noBase) << 0.0 << false << "none|Chưa so sánh|grey";
        // The change of 50 is left out on purpose: for a new store or too few orders a percentage
        // would say little.
        QTest::newRow("new store") << int(Verdict::newStore) << 50.0 << true << "none|Quán mới|grey";
        QTest::newRow("insufficient") << int(Verdict::insufficient) << 5.0 << true << "none|Ít dữ liệu|grey";
    }
    void chips() {
        QFETCH(int, verdict);
        QFETCH(double, raw);
        QFETCH(bool, hasRaw);
        QFETCH(QString, expected);
        MetricChange c;
        c.verdict = Verdict(verdict);
        // Without this the field stays empty, which is not the same as a change of 0.
        if (hasRaw) c.rawPct = raw;
        const ChipLook look = chipLook(c, QStringLiteral("Chưa so sánh"));
        // Both arrays are indexed by enum value, so their order has to follow the declarations of
        // the arrow and tone enums.
        const char *arrows[] = {"none", "up", "down", "flat"};
        const char *tones[] = {"green", "red", "grey"};
        QCOMPARE(QStringLiteral("%1|%2|%3").arg(QLatin1String(arrows[int(look.arrow)]), look.text, QLatin1String(tones[int(look.tone)])),
                 expected);
    }

    void explanations() {
        // The text uses the second figure (+20,0% per selling day) and the third (the ±9,5% band);
        // the first, 2.9, does not appear in it.
        const MetricChange worked{2.9, 20.0, 9.5, Verdict::up};
        QCOMPARE(explain(worked, QStringLiteral("tuần trước"), 6, 7),
                 QStringLiteral("Tăng vượt mức dao động bình thường (±9,5%) so với tuần trước. Bình quân mỗi ngày có bán: +20,0% "
                                "(kỳ này 6 ngày bán, tuần trước 7 ngày)."));
        QCOMPARE(explain(kNoBaseChange, std::nullopt, std::nullopt, std::nullopt),
                 QStringLiteral("Không có số liệu kỳ trước để so sánh."));
        // 12.85 is shown as 12,9. Within the band the daily average and the day counts are left
        // out, although 30 and 28 are passed in.
        QCOMPARE(explain(MetricChange{5.0, 5.5, 12.85, Verdict::noise}, QStringLiteral("tháng trước"), 30, 28),
                 QStringLiteral("Nằm trong mức dao động bình thường (±12,9%) so với tháng trước."));
        // With no day counts the bracket is dropped, and the full stop that follows it goes too.
        QCOMPARE(explain(MetricChange{-30.0, -28.0, 10.0, Verdict::down}, QStringLiteral("tuần trước"), std::nullopt, std::nullopt),
                 QStringLiteral("Giảm vượt mức dao động bình thường (±10,0%) so với tuần trước. Bình quân mỗi ngày có bán: -28,0%"));
        QCOMPARE(explain(MetricChange{std::nullopt, std::nullopt, 0, Verdict::insufficient}, QStringLiteral("tuần trước"), 1, 1),
                 QStringLiteral("Chưa đủ số đơn để so sánh với tuần trước (cần từ 15 đơn mỗi bên)."));
        QCOMPARE(explain(MetricChange{10.0, std::nullopt, 0, Verdict::newStore}, QStringLiteral("tuần trước"), 1, 1),
                 QStringLiteral("Quán mới bắt đầu bán, chưa đủ lịch sử để so sánh với tuần trước."));
        // A hero chip's tooltip ends with the note of the stores left out.
        const std::optional<QString> note = excludedNote(QStringList{"Quán A", "Quán B"});
        QCOMPARE(*note, QStringLiteral("Chưa tính quán mới (chưa đủ lịch sử để so sánh): Quán A, Quán B."));
        QVERIFY(chipTooltip(worked, QStringLiteral("tuần trước"), std::nullopt, std::nullopt, note).endsWith(*note));
        // An empty list and a missing one both give no note, so a tooltip never ends in a list
        // without names.
        QVERIFY(!excludedNote(QStringList{}));
        QVERIFY(!excludedNote(std::nullopt));
    }

    void tags_data() {
        QTest::addColumn<CompareMetric>("metric");
        QTest::addColumn<QList<qint64>>("revenues");
        QTest::addColumn<QStringList>("newIds");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("three stores") << CompareMetric::revenue << QList<qint64>{300, 200, 100} << QStringList{}
                                      << QStringList{"Cao nhất", "-", "Thấp nhất"};
        QTest::newRow("one store") << CompareMetric::revenue << QList<qint64>{300} << QStringList{} << QStringList{"-"};
        // With equal values no store stands out, so neither end gets a tag.
        QTest::newRow("equal values") << CompareMetric::revenue << QList<qint64>{200, 200} << QStringList{} << QStringList{"-", "-"};
        QTest::newRow("discount never") << CompareMetric::discount << QList<qint64>{300, 100} << QStringList{} << QStringList{"-", "-"};
        // s0 has the highest revenue but is new, so it is marked as such and the ranking runs over
        // 200, 100 and 50.
        QTest::newRow("a new store is skipped") << CompareMetric::revenue << QList<qint64>{300, 200, 100, 50} << QStringList{"s0"}
                                                << QStringList{"Mới mở", "Cao nhất", "-", "Thấp nhất"};
    }
    void tags() {
        QFETCH(CompareMetric, metric);
        QFETCH(QList<qint64>, revenues);
        QFETCH(QStringList, newIds);
        QFETCH(QStringList, expected);
        QList<StoreMetrics> stores;
        for (int i = 0; i < revenues.size(); ++i) {
            StoreMetrics m = store(QStringLiteral("s%1").arg(i), QStringLiteral("Quán %1").arg(i), 10, revenues.at(i));
            // The discounts repeat the revenues, so they have a clear highest and lowest too. The
            // missing tags for the discount metric are thus due to the metric, not to equal
            // values.
            m.discount = *Decimal::fromWhole(revenues.at(i));
            stores << m;
        }
        // tagsFor() is given rows already sorted by the same metric, and its answers are compared
        // by position.
        const QList<StoreRow> sorted = sortedBy(buildRows(report(stores), std::nullopt), metric);
        QStringList got;
        for (const std::optional<QString> &t : tagsFor(sorted, metric, QSet<QString>(newIds.begin(), newIds.end()))) got << t.value_or("-");
        QCOMPARE(got, expected);
    }

    void averagesAndValues() {
        const ChainReport r = report({store("a", "A", 3, 300000), store("b", "B", 4, 100000)});
        // (3 + 4) / 2 = 3.5: an average of orders keeps its decimal, while a whole count such as 7
        // is shown without one.
        QCOMPARE(fmtValue(CompareMetric::orders, chainAverage(r, CompareMetric::orders)), QStringLiteral("3,5"));
        QCOMPARE(fmtValue(CompareMetric::revenue, chainAverage(r, CompareMetric::revenue)), QStringLiteral("200.000 đ"));
        QCOMPARE(fmtValue(CompareMetric::orders, 7), QStringLiteral("7"));
        // A report without stores averages to zero instead of dividing by zero.
        QCOMPARE(chainAverage(report({}), CompareMetric::revenue), 0.0);
    }

    void paymentMixes() {
        StoreMetrics cashOnly = store("a", "A", 10, 1000000);
        // 4 000 of the 1 000 000 is not covered by cash. So small a gap is not shown as another
        // kind of payment, and cash counts as 100% of the 996 000 paid.
        cashOnly.cashRevenue = 996000;
        const PaymentMix one = paymentMix(cashOnly);
        QCOMPARE(one.other, 0.0);
        QCOMPARE(one.paid, 996000.0);
        QCOMPARE(one.segments.size(), 1);
        QCOMPARE(one.segments.first().label, std::optional<QString>("100%"));

        StoreMetrics mixed = store("b", "B", 10, 1000000);
        mixed.cashRevenue = 500000;
        mixed.transferRevenue = 136000;
        mixed.cardRevenue = 140000;
        const PaymentMix two = paymentMix(mixed);
        // 1 000 000 - 500 000 - 136 000 - 140 000 = 224 000, large enough to get a fourth segment.
        QCOMPARE(two.other, 224000.0);
        QCOMPARE(two.segments.size(), 4);
        // 13.6 would round to 14, yet it has no label while an exact 14 has one: the limit is
        // applied to the unrounded share.
        QCOMPARE(two.segments.at(1).label, std::nullopt);  // 13.6 %
        QCOMPARE(two.segments.at(2).label, std::optional<QString>("14%"));
        // Weights are in thousandths: 136 000 of 1 000 000 gives 136, finer than whole percents
        // would allow.
        QCOMPARE(two.segments.at(1).weight, 136);

        // No revenue gives no segments, so no share is worked out from a total of zero.
        const PaymentMix none = paymentMix(store("c", "C", 0, 0));
        QVERIFY(none.segments.isEmpty());
        QCOMPARE(none.paid, 0.0);
    }

    void palette() {
        QCOMPARE(storeColor(0), QColor(0xFF6B35));
        QCOMPARE(storeColor(7), QColor(0xAD1457));
        // There are eight colours, and index 8 starts again at the first, so a long chain reuses
        // them.
        QCOMPARE(storeColor(8), QColor(0xFF6B35));
    }
};

// No GUI application is started: QColor is a plain value and works without one.
QTEST_GUILESS_MAIN(TestChainReportParts)
#include "test_chain_report_parts.moc"
