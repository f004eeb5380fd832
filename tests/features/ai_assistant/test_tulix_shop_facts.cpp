// The facts the assistant sends for advice on the store's own figures, their size bound, and the
// texts shown in their place when no advice comes back.
#include <QtTest>

#include "core/clock/clock.h"
#include "features/ai_assistant/providers/tulix_shop_facts.h"
#include "tests/features/ai_assistant/tulix_fakes.h"

using namespace Qt::StringLiterals;

namespace {

// Dereferences the conversion result unchecked, so pass it only values that fromDouble can
// convert.
Decimal d(double v) { return *Decimal::fromDouble(v); }

TulixProductMetric product(const QString &name, double qty, qint64 revenue, const QString &category = u"Món chính"_s,
                           double price = 0, double cost = 0) {
    TulixProductMetric p;
    p.name = name;
    p.qty = d(qty);
    p.revenue = revenue;
    p.category = category;
    p.sellPrice = d(price);
    p.unitCost = d(cost);
    return p;
}

// Returns the keys in the object's own iteration order. The tests compare them with an ordered
// list, so a reordered key fails just as a missing one does.
QStringList keysOf(const JsonObject &o) {
    QStringList keys;
    for (const auto &[k, v] : o) keys << k;
    return keys;
}

// Drives a task to its end on the calling thread by turning the event loop at most 1000 times. A
// task that throws never sets the flag either, so it too ends in the "task did not finish" error.
template <typename T>
T run(QCoro::Task<T> task) {
    std::optional<T> value;
    bool done = false;
    // The wrapper takes its task and output pointers as parameters because parameters are kept in
    // the coroutine frame, while captures would live in the lambda object. The pointers lead to
    // locals of run, which outlive the wait below.
    auto wrap = [](QCoro::Task<T> t, std::optional<T> *out, bool *flag) -> QCoro::Task<> {
        out->emplace(co_await std::move(t));
        *flag = true;
    };
    // QCoro tasks start eagerly, so a task that never suspends is already done here and the loop
    // makes no turn.
    QCoro::Task<> running = wrap(std::move(task), &value, &done);
    for (int i = 0; i < 1000 && !done; ++i) QCoreApplication::processEvents();
    if (!done) throw std::runtime_error("task did not finish");
    return std::move(*value);
}

// Fills only the totals. The hour and weekday arrays keep their defaults, and a test that needs
// them sets them afterwards.
TulixRevenueSummary summaryOf(const TulixPeriodRange &range, qint64 revenue, int orders, qint64 prevRevenue = 0,
                              int prevOrders = 0) {
    TulixRevenueSummary s;
    s.range = range;
    s.revenue = revenue;
    s.orderCount = orders;
    s.prevRevenue = prevRevenue;
    s.prevOrderCount = prevOrders;
    return s;
}

}  // namespace

// Each slot checks one part of the advice facts or of the fallback texts. Where a slot has a twin
// ending in _data, Qt Test runs it once for each row of that twin.
class TestTulixShopFacts : public QObject {
    Q_OBJECT

private slots:
    // Runs before the other slots, so the Qt::LocalTime instants they build are Vietnam time
    // whatever zone the machine uses.
    void initTestCase() { qputenv("TZ", "Asia/Ho_Chi_Minh"); }

    void factsDates_data() {
        QTest::addColumn<QDateTime>("from");
        QTest::addColumn<QDateTime>("to");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        const QTimeZone vn("Asia/Ho_Chi_Minh");
        // The end of a range is exclusive: a range ending at midnight on 1 July has 30 June as its
        // last day.
        QTest::newRow("a month, Vietnam time") << QDateTime(QDate(2025, 6, 1), QTime(0, 0), vn)
                                               << QDateTime(QDate(2025, 7, 1), QTime(0, 0), vn) << u"2025-06-01"_s
                                               << u"2025-06-30"_s;
        // 17:00 UTC is midnight in Vietnam, so these instants run from 1 June 00:00 to 2 June
        // 00:00 there and cover the single day 1 June.
        QTest::newRow("UTC instants read plus seven hours")
            << QDateTime(QDate(2025, 5, 31), QTime(17, 0), Qt::UTC) << QDateTime(QDate(2025, 6, 1), QTime(17, 0), Qt::UTC)
            << u"2025-06-01"_s << u"2025-06-01"_s;
        // With from equal to to, the last day must not fall before the first.
        QTest::newRow("empty range") << QDateTime(QDate(2025, 1, 9), QTime(3, 0), vn)
                                     << QDateTime(QDate(2025, 1, 9), QTime(3, 0), vn) << u"2025-01-09"_s << u"2025-01-09"_s;
        // A year below 1000 is written without a leading zero.
        QTest::newRow("year as is") << QDateTime(QDate(987, 3, 4), QTime(12, 0), Qt::UTC)
                                    << QDateTime(QDate(987, 3, 5), QTime(12, 0), Qt::UTC) << u"987-03-04"_s << u"987-03-05"_s;
    }
    void factsDates() {
        QFETCH(QDateTime, from);
        QFETCH(QDateTime, to);
        QFETCH(QString, first);
        QFETCH(QString, last);
        TulixPeriodRange r;
        r.from = from;
        r.to = to;
        QCOMPARE(tulixFactsDates(r), qMakePair(first, last));
    }

    void comboRetail_data() {
        QTest::addColumn<QString>("combo");
        QTest::addColumn<double>("retail");  // -1: none
        // The retail value is the sum of the parts' selling prices: 35,000 + 25,000 = 60,000.
        QTest::newRow("two parts by +") << u"Combo Phở bò + Trà đá"_s << 60000.0;
        QTest::newRow("after a colon, by và") << u"COMBO sáng: phở bò và cà phê sữa"_s << 64000.0;
        // Neither "phở" nor "trà" is a full product name, but each is contained in just one priced
        // name, which gives 35,000 + 25,000 again.
        QTest::newRow("containment when no exact name") << u"combo phở + trà"_s << 60000.0;
        // "cà phê" is contained in both coffees, at 29,000 and 25,000, so no price can be chosen
        // and the whole combo has none.
        QTest::newRow("a part matching two") << u"combo cà phê + trà đá"_s << -1.0;
        QTest::newRow("one part") << u"Combo phở bò"_s << -1.0;
        QTest::newRow("a one-letter part") << u"combo phở bò + c"_s << -1.0;
        QTest::newRow("an unknown part") << u"combo phở bò + bánh mì"_s << -1.0;
        QTest::newRow("not a combo") << u"Phở bò + trà đá"_s << -1.0;
        QTest::newRow("decomposed marks") << u"Combo Phở bò & Trà đá"_s.normalized(QString::NormalizationForm_D) << 60000.0;
    }
    void comboRetail() {
        QFETCH(QString, combo);
        QFETCH(double, retail);
        // Both bread entries have a price of 0, so the "bánh mì" part finds a name but no usable
        // price, and its row expects no value.
        const QList<TulixProductMetric> all = {
            product(u"Phở bò"_s, 3, 105000, u"Món chính"_s, 35000),  product(u"Trà đá"_s, 2, 50000, u"Nước"_s, 25000),
            product(u"Cà phê sữa"_s, 1, 29000, u"Nước"_s, 29000),   product(u"Cà phê đen"_s, 1, 25000, u"Nước"_s, 25000),
            product(u"Bánh mì miễn phí"_s, 1, 0, u"Món chính"_s, 0), product(u"Combo khác"_s, 1, 1, u"Combo"_s, 99000),
            product(u"Bánh mì"_s, 0, 0, u"Món chính"_s, 0),
        };
        // The leading :: is needed because this slot has the same name as the free function and
        // would hide it.
        const std::optional<Decimal> got = ::comboRetail(combo, all);
        if (retail < 0) QVERIFY2(!got, qPrintable(got ? got->toString() : QString()));
        else QCOMPARE(got, std::optional<Decimal>(d(retail)));
    }

    void factsRange_data() {
        QTest::addColumn<QString>("question");
        QTest::addColumn<QString>("label");
        // With now at Saturday 14 June 2025, last week is Monday 2 June to Sunday 8 June.
        QTest::newRow("last week, named") << u"phân tích doanh thu tuần trước"_s << u"Tuần trước (2/6–8/6)"_s;
        QTest::newRow("no period word: this month") << u"phân tích doanh thu gần đây"_s << u"Tháng này (1/6–14/6)"_s;
        QTest::newRow("not a figure question") << u"quán nên làm gì tuần trước"_s << u"Tuần trước (2/6–8/6)"_s;
        // CUSTOM is a marker for the slot below, not a label: such a row is checked by the start
        // of its range instead.
        QTest::newRow("custom range within 92 days") << u"doanh thu 30 ngày qua"_s << u"CUSTOM"_s;
        // Too long a range falls back to this month, the same result as when no period is named.
        QTest::newRow("custom range over 92 days") << u"doanh thu 120 ngày qua"_s << u"Tháng này (1/6–14/6)"_s;
    }
    void factsRange() {
        QFETCH(QString, question);
        QFETCH(QString, label);
        const QDateTime now(QDate(2025, 6, 14), QTime(15, 0), Qt::LocalTime);
        // Sets the test clock to the same instant as the now argument, so code that reads the
        // clock and code that is given the time agree on the day.
        ScopedTestClock clock(now.toUTC());
        const ClassificationResult c = IntentClassifier::classify(question);
        const TulixPeriodRange r = tulixFactsRange(question, c, now);
        if (label == u"CUSTOM") {
            // Custom ranges have keys of the form kind:value, such as days:7, while named periods
            // have no colon. The check proves the classifier really found a custom range before
            // the two starts are compared.
            const QString key = c.entities.value(u"time_range"_s).toString();
            QVERIFY2(key.contains(u':'), qPrintable(key));
            QCOMPARE(r.from, tulixRangeOf(key, now).from);
        } else {
            QCOMPARE(r.label, label);
        }
    }

    // Builds the facts twice from the same products, first without and then with a previous
    // period, and checks which keys appear and in what order.
    void factsKeysAndPrevious() {
        const QDateTime now(QDate(2025, 6, 14), QTime(15, 0), Qt::LocalTime);
        const TulixPeriodRange range = tulixPeriodRange(TulixPeriod::thisMonth, now);
        TulixProductPerformance perf;
        // The unsold Nước chanh is put in the top list on purpose: the facts must drop it and keep
        // two of the three.
        perf.top = {product(u"Phở bò"_s, 10, 350000), product(u"Nước chanh"_s, 0, 0), product(u"Trà đá"_s, 4, 40000)};
        perf.all = {product(u"Phở bò"_s, 10, 350000, u"Món chính"_s, 35000, 20000), product(u"Trà đá"_s, 4, 40000, u"Nước"_s, 10000),
                    product(u"Nước chanh"_s, 0, 0, u" nước "_s, 15000)};
        perf.byDaypart[1] = {TulixDaypartItem{u"Phở bò"_s, d(6)}};
        TulixRevenueSummary s = summaryOf(range, 390000, 7);
        // Only the hour totals are filled, so by_hour is expected below and no weekday key is.
        s.hourTotals[11] = 390000;

        // No previous orders: nothing about the previous period.
        JsonObject facts = tulixShopFactsFrom(s, perf, std::nullopt);
        QCOMPARE(keysOf(facts), QStringList({u"period"_s, u"from"_s, u"to"_s, u"revenue"_s, u"orders"_s, u"top"_s, u"slow"_s,
                                             u"items_revenue"_s, u"by_hour"_s, u"groups"_s, u"by_band"_s}));
        // An empty slow list is still sent as an empty array; the key is not left out.
        QCOMPARE(facts.value(u"slow"_s), JsonValue(JsonArray()));
        QCOMPARE(facts.value(u"top"_s).toArray().size(), std::size_t(2));
        // The sum over the products: 350,000 + 40,000.
        QCOMPARE(facts.value(u"items_revenue"_s).toInteger(), 390000);
        const JsonArray groups = facts.value(u"groups"_s).toArray();
        QCOMPARE(groups.size(), std::size_t(2));
        const JsonObject main = groups[0].toObject();
        QCOMPARE(main.value(u"name"_s).toString(), u"Món chính"_s);
        QCOMPARE(keysOf(main), QStringList({u"name"_s, u"revenue"_s, u"qty"_s, u"items"_s, u"unsold"_s, u"top"_s, u"slow"_s,
                                            u"unsold_names"_s}));
        QCOMPARE(keysOf(main.value(u"top"_s).toArray()[0].toObject()),
                 QStringList({u"name"_s, u"qty"_s, u"revenue"_s, u"price"_s, u"cost"_s}));
        const JsonObject drinks = groups[1].toObject();
        QCOMPARE(drinks.value(u"items"_s).toInteger(), 2);  // "Nước" and " nước " are one group
        QCOMPARE(drinks.value(u"unsold"_s).toInteger(), 1);
        QCOMPARE(drinks.value(u"unsold_names"_s), JsonValue(JsonArray{u"Nước chanh"_s}));
        // Only band 1 was filled, yet all four bands are reported.
        QCOMPARE(facts.value(u"by_band"_s).toArray().size(), std::size_t(4));

        // With previous orders: the previous period, its moves and each group's previous revenue.
        s = summaryOf(range, 390000, 7, 200000, 5);
        // One nonzero weekday is enough for prev_by_weekday to appear. The previous hour totals
        // stay unset, and the key list below has no entry for them.
        s.prevWeekdayTotals[2] = 200000;
        TulixProductPerformance before;
        // Three cases in one list: "phở bò" differs from the current name only in case and must
        // still match, Trà đá has the same revenue as now, and Bún chả is no longer sold.
        before.all = {product(u"phở bò"_s, 4, 140000), product(u"Trà đá"_s, 4, 40000, u"Nước"_s), product(u"Bún chả"_s, 2, 20000)};
        facts = tulixShopFactsFrom(s, perf, before);
        // Only the first twelve keys are compared, up to moves; the keys after them were checked
        // in the first half.
        QCOMPARE(keysOf(facts).mid(0, 12),
                 QStringList({u"period"_s, u"from"_s, u"to"_s, u"revenue"_s, u"orders"_s, u"prev_period"_s, u"prev_revenue"_s,
                              u"prev_orders"_s, u"prev_from"_s, u"prev_to"_s, u"prev_by_weekday"_s, u"moves"_s}));
        const JsonArray moves = facts.value(u"moves"_s).toArray();
        QCOMPARE(moves.size(), std::size_t(2));  // Trà đá did not move
        QCOMPARE(moves[0].toObject().value(u"name"_s).toString(), u"Phở bò"_s);
        QCOMPARE(moves[0].toObject().value(u"prev_revenue"_s).toInteger(), 140000);
        QCOMPARE(moves[1].toObject().value(u"name"_s).toString(), u"Bún chả"_s);
        QCOMPARE(moves[1].toObject().value(u"revenue"_s).toInteger(), 0);
        // 140,000 for Phở bò plus 20,000 for Bún chả: a group's previous revenue includes products
        // that have no sales in the current period.
        QCOMPARE(facts.value(u"groups"_s).toArray()[0].toObject().value(u"prev_revenue"_s).toInteger(), 160000);
    }

    void groupTopAndSlow() {
        TulixProductPerformance perf;
        // Quantity falls as revenue rises, from Món 0 with 8 sold for 1,000 to Món 7 with 1 sold
        // for 8,000, so ranking by the wrong figure would change the lists.
        for (int i = 0; i < 8; ++i) perf.all << product(u"Món %1"_s.arg(i), 8 - i, (i + 1) * 1000);
        perf.all << product(u"Món không bán"_s, 0, 0);
        const JsonObject facts = tulixShopFactsFrom(TulixRevenueSummary(), perf, std::nullopt);
        const JsonObject g = facts.value(u"groups"_s).toArray()[0].toObject();
        const auto names = [](const JsonValue &list) {
            QStringList out;
            for (const JsonValue &v : list.toArray()) out << v.toObject().value(u"name"_s).toString();
            return out;
        };
        // Top is ranked by revenue: 8,000, then 7,000, then 6,000.
        QCOMPARE(names(g.value(u"top"_s)), QStringList({u"Món 7"_s, u"Món 6"_s, u"Món 5"_s}));
        // Slow is ranked by the smallest quantity among sold products that are not already in top:
        // 4, 5 and 6 sold. The unsold product is counted apart and does not appear here.
        QCOMPARE(names(g.value(u"slow"_s)), QStringList({u"Món 4"_s, u"Món 3"_s, u"Món 2"_s}));
        QCOMPARE(g.value(u"unsold"_s).toInteger(), 1);
    }

    void sizeBound_data() {
        QTest::addColumn<int>("bandItems");
        QTest::addColumn<std::size_t>("groups");
        QTest::addColumn<bool>("unsoldNames");
        QTest::addColumn<bool>("slowLists");
        // bandItems only adds bulk to the facts. As it grows, the rows show the order in which
        // detail is given up: unsold names, then slow lists, then groups beyond the fifth.
        QTest::newRow("small: 8 groups, all lists") << 0 << std::size_t(8) << true << true;
        QTest::newRow("large: unsold names go first") << 10 << std::size_t(8) << false << true;
        QTest::newRow("larger: then slow lists") << 30 << std::size_t(8) << false << false;
        QTest::newRow("largest: 5 groups") << 60 << std::size_t(5) << false << false;
    }
    // Feeds in far more groups than are ever sent, 30 of ten products, and checks what survives at
    // each size.
    void sizeBound() {
        QFETCH(int, bandItems);
        QFETCH(std::size_t, groups);
        QFETCH(bool, unsoldNames);
        QFETCH(bool, slowLists);
        TulixProductPerformance perf;
        for (int c = 0; c < 30; ++c)
            for (int i = 0; i < 10; ++i) {
                // Three products in each group are unsold and seven are sold, enough to fill top
                // and slow. An empty list below therefore means it was dropped for size, not that
                // there was no data.
                perf.all << product(u"%1-%2 "_s.arg(c).arg(i) + u"ệ"_s.repeated(30), i < 3 ? 0 : i, i < 3 ? 0 : (c + 1) * 1000 + i);
                perf.all.last().category = u"Nhóm %1"_s.arg(c);
            }
        // Spreads the items over the four bands in turn; 10 items give 3, 3, 2 and 2.
        for (int i = 0; i < bandItems; ++i) perf.byDaypart[i % 4] << TulixDaypartItem{u"ệ"_s.repeated(60), d(1)};
        const JsonObject facts = tulixShopFactsFrom(TulixRevenueSummary(), perf, std::nullopt);
        const JsonArray g = facts.value(u"groups"_s).toArray();
        QCOMPARE(g.size(), groups);
        // Revenue grows with the group number, so Nhóm 29 sells the most and must come first and
        // survive the cuts.
        QCOMPARE(g[0].toObject().value(u"name"_s).toString(), u"Nhóm 29"_s);
        QCOMPARE(!g[0].toObject().value(u"unsold_names"_s).toArray().empty(), unsoldNames);
        QCOMPARE(!g[0].toObject().value(u"slow"_s).toArray().empty(), slowLists);
        QCOMPARE(g[0].toObject().value(u"top"_s).toArray().size(), std::size_t(3));
        // The bound of 12,000 is asserted only while eight groups remain; the five-group row is
        // not held to it here.
        if (groups == 8) QVERIFY(CanonicalJson::write(JsonValue(facts)).size() <= 12000);
    }

    void readsBothPeriods() {
        const QDateTime now(QDate(2025, 6, 14), QTime(15, 0), Qt::LocalTime);
        ScopedTestClock clock(now.toUTC());
        auto figures = std::make_shared<FakeFigures>();
        figures->revenue = summaryOf({}, 1200000, 10, 600000, 4);
        figures->products.all = {product(u"Phở bò"_s, 10, 350000)};
        figures->products.top = figures->products.all;
        const auto facts = run(tulixShopFacts(figures, u"s"_s, u"phân tích doanh thu tuần này"_s,
                                              IntentClassifier::classify(u"phân tích doanh thu tuần này"_s)));
        QVERIFY(facts);
        // One summary read already holds both periods' totals, while products need a read for each
        // period, which makes three.
        QCOMPARE(figures->reads, 3);  // the summary and both periods' products
        QVERIFY(facts->value(u"period"_s).toString().startsWith(u"Tuần này"_s));
        QCOMPARE(facts->value(u"prev_orders"_s).toInteger(), 4);

        // A failing reader must give no facts instead of an exception; run would throw if the
        // error came through.
        figures->fail = true;
        QVERIFY(!run(tulixShopFacts(figures, u"s"_s, u"doanh thu"_s, IntentClassifier::classify(u"doanh thu"_s))));
    }

    // Money is rounded to whole đồng with dots between thousands, so 40000.6 becomes 40.001đ.
    // Quantities keep their fraction with a decimal point, as in 2.5.
    void factsText() {
        const JsonObject facts{{u"period"_s, u"Tháng này (1/6–14/6)"_s},
                               {u"revenue"_s, qint64(1234567)},
                               {u"orders"_s, 12},
                               {u"top"_s, JsonArray{JsonObject{{u"name"_s, u"Phở bò"_s}, {u"qty"_s, 10}, {u"revenue"_s, 350000}},
                                                   JsonObject{{u"name"_s, u"Trà đá"_s}, {u"qty"_s, 2.5}, {u"revenue"_s, 40000.6}}}}};
        QCOMPARE(_factsText(facts), u"Tháng này (1/6–14/6): doanh thu 1.234.567đ từ 12 đơn. Món bán chạy: Phở bò (10 món, "
                                    "350.000đ); Trà đá (2.5 món, 40.001đ)."_s);
        // With no top products the whole sentence about them is left out, not shown empty.
        JsonObject empty = facts;
        empty.insert(u"top"_s, JsonArray());
        QCOMPARE(_factsText(empty), u"Tháng này (1/6–14/6): doanh thu 1.234.567đ từ 12 đơn."_s);
    }

    void chainText() {
        const JsonObject chain{{u"name"_s, u"Mây"_s},
                               {u"period"_s, u"Tháng này"_s},
                               {u"stores"_s, JsonArray{JsonObject{{u"name"_s, u"Quán A"_s}, {u"revenue"_s, 1500000}, {u"orders"_s, 12}},
                                                      JsonObject{{u"name"_s, u"Quán B"_s}, {u"revenue"_s, 999.5}, {u"orders"_s, 3}}}}};
        // Amounts are rounded before they are grouped, so 999.5 is shown as 1.000đ.
        QCOMPARE(_chainText(chain), u"Chuỗi Mây — Tháng này:\n• Quán A: 1.500.000đ từ 12 đơn\n• Quán B: 1.000đ từ 3 đơn"_s);
    }
};

// Creates a QCoreApplication without a GUI, which the event loop in run needs. The moc file is
// included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestTulixShopFacts)
#include "test_tulix_shop_facts.moc"
