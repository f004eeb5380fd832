// The assistant's period ranges and its read-only figure readers over a scripted back end.
#include <QTest>
#include <QTimeZone>
#include <QUrlQuery>

#include "core/utils/argument_error.h"
#include "features/ai_assistant/services/tulix_read_only_data_service.h"
#include "tests/support/session/session_test_support.h"

using namespace sessiontest;
using namespace Qt::StringLiterals;

namespace {

// Table addresses under which the tests script the fake back end's replies and later look up the
// requests it received.
const QString kOrders = kRest + u"orders"_s;
const QString kItems = kRest + u"order_items"_s;
const QString kProducts = kRest + u"products"_s;
const QString kShiftRoster = kRest + u"staff_shift_roster"_s;
const QString kUsers = kRest + u"user_accounts"_s;

// Builds an instant in the machine's local zone. The expected UTC texts hold only if that zone is
// Vietnam, which initTestCase checks.
QDateTime local(int y, int m, int d, int h = 0, int min = 0) {
    return QDateTime(QDate(y, m, d), QTime(h, min), Qt::LocalTime);
}
// Gives the form the service uses in its time filters: midnight on 14 June in Vietnam becomes
// 2025-06-13T17:00:00.000Z.
QString utcText(const QDateTime &at) { return at.toUTC().toString(Qt::ISODateWithMs); }

// Turns the event loop up to 2000 times until the task ends, then returns its value or rethrows
// its own exception. Because the exception keeps its type, callers can catch a specific class.
template <typename T>
T run(QCoro::Task<T> task) {
    auto outcome = startTask(std::move(task));
    for (int i = 0; i < 2000 && !outcome->done; ++i) QCoreApplication::processEvents();
    if (!outcome->done) throw std::runtime_error("task did not finish");
    if (outcome->error) std::rethrow_exception(outcome->error);
    return std::move(*outcome->value);
}

// Returns the message of the AppException a task ends with, or "no failure" when it succeeds.
// Other exception types pass through and fail the test.
template <typename T>
QString failureOf(QCoro::Task<T> task) {
    try {
        run(std::move(task));
    } catch (const AppException &e) {
        return e.message();
    }
    return u"no failure"_s;
}

// Returns all values of a repeated key. The service sends created_at twice, once with gte. and
// once with lt., and a lookup of a single value would lose one of them.
QStringList filterValues(const HttpRequest &r, const QString &key) {
    return QUrlQuery(r.url).allQueryItemValues(key, QUrl::FullyDecoded);
}

// Rows offset..offset+limit of `rows`, as the table interface pages them.
HttpResponse page(const HttpRequest &r, const QJsonArray &rows) {
    // With 2,500 rows and a limit of 1,000, offset 2,000 returns the last 500, and an offset past
    // the end returns an empty page. A request without a limit reads as limit 0 and gets no rows.
    const int offset = queryOf(r, u"offset"_s).toInt();
    const int limit = queryOf(r, u"limit"_s).toInt();
    QJsonArray out;
    for (int i = offset; i < qMin<qsizetype>(offset + limit, rows.size()); ++i) out.append(rows.at(i));
    return jsonResponse(200, out);
}

// Undoes the table interface's list filter: in.("u2","u1") becomes u2, u1, in the order sent. It
// splits on commas, so test ids must not contain any.
QStringList idsIn(const HttpRequest &r, const QString &column) {
    QString v = queryOf(r, column);
    v.remove(u"in.("_s).chop(1);
    QStringList ids = v.split(u',', Qt::SkipEmptyParts);
    for (QString &id : ids) id.remove(u'"');
    return ids;
}

}  // namespace

// Tests the period arithmetic directly and the readers through an Env, whose scripted back end
// answers by table address and records the requests. A reader test scripts its replies first, runs
// the service, then checks both the figures and what was asked for.
class TestTulixStoreFigures : public QObject {
    Q_OBJECT

private slots:
    // The zone is checked here, not set, so the environment that starts this test must already
    // have TZ set to Vietnam.
    void initTestCase() { QCOMPARE(QString::fromUtf8(qgetenv("TZ")), u"Asia/Ho_Chi_Minh"_s); }

    // Checks the named periods at the edges of a day, week, month and year. Ends are exclusive,
    // and a period still running is compared with the same elapsed part of the one before it.
    void namedPeriods() {
        const QDateTime morning = local(2025, 6, 14, 9, 30);  // a Saturday
        const TulixPeriodRange today = tulixPeriodRange(TulixPeriod::today, morning);
        QCOMPARE(today.from, local(2025, 6, 14));
        QCOMPARE(today.to, morning);
        QCOMPARE(today.prevFrom, local(2025, 6, 13));
        // Today has run until 9:30, so the comparison stops at 9:30 yesterday and not at the end
        // of that day.
        QCOMPARE(today.prevTo, local(2025, 6, 13, 9, 30));
        QCOMPARE(today.label, u"Hôm nay"_s);
        QCOMPARE(today.prevLabel, u"cùng giờ hôm qua"_s);
        QCOMPARE(utcText(today.from), u"2025-06-13T17:00:00.000Z"_s);

        const TulixPeriodRange yesterday = tulixPeriodRange(TulixPeriod::yesterday, morning);
        QCOMPARE(yesterday.label, u"Hôm qua (13/6)"_s);
        QCOMPARE(yesterday.prevLabel, u"hôm kia (12/6)"_s);
        // Yesterday is a finished day, so the comparison is the whole of 12 June, ending at
        // midnight where 13 June begins.
        QCOMPARE(yesterday.prevTo, local(2025, 6, 13));

        // On a Monday the week starts that same day, not seven days earlier.
        QCOMPARE(tulixPeriodRange(TulixPeriod::thisWeek, local(2025, 6, 9, 8)).from, local(2025, 6, 9));
        // Weeks start on Monday, so Sunday 15 June still belongs to the week of 9 June. The
        // comparison ends at the same hour on the previous Sunday.
        const TulixPeriodRange sunday = tulixPeriodRange(TulixPeriod::thisWeek, local(2025, 6, 15, 20));
        QCOMPARE(sunday.from, local(2025, 6, 9));
        QCOMPARE(sunday.label, u"Tuần này (từ thứ Hai 9/6)"_s);
        QCOMPARE(sunday.prevTo, local(2025, 6, 8, 20));
        const TulixPeriodRange lastWeek = tulixPeriodRange(TulixPeriod::lastWeek, morning);
        QCOMPARE(lastWeek.label, u"Tuần trước (2/6–8/6)"_s);
        // The end is Monday 9 June at midnight, exclusive, while the label names Sunday 8 June as
        // the last day.
        QCOMPARE(lastWeek.to, local(2025, 6, 9));

        // February has no 31st, so the comparison is cut off at 1 March at midnight. Without that
        // limit it would run into March and overlap the period it is compared with.
        const TulixPeriodRange endOfMarch = tulixPeriodRange(TulixPeriod::thisMonth, local(2025, 3, 31, 12));
        QCOMPARE(endOfMarch.prevFrom, local(2025, 2, 1));
        QCOMPARE(endOfMarch.prevTo, local(2025, 3, 1));
        QCOMPARE(endOfMarch.label, u"Tháng này (1/3–31/3)"_s);
        QCOMPARE(endOfMarch.prevLabel, u"cùng kỳ tháng trước (1/2–28/2)"_s);

        // Last month seen from January lies in the previous year, and so does the month before it.
        const TulixPeriodRange december = tulixPeriodRange(TulixPeriod::lastMonth, local(2025, 1, 10, 12));
        QCOMPARE(december.from, local(2024, 12, 1));
        QCOMPARE(december.to, local(2025, 1, 1));
        QCOMPARE(december.prevFrom, local(2024, 11, 1));
        QCOMPARE(december.label, u"Tháng trước (tháng 12)"_s);
        QCOMPARE(december.prevLabel, u"tháng 11"_s);
    }

    void rangesFromKeys_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QDateTime>("from");
        QTest::addColumn<QDateTime>("to");
        QTest::addColumn<QDateTime>("prevFrom");
        QTest::addColumn<QDateTime>("prevTo");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("prevLabel");
        const QDateTime now = local(2025, 6, 14, 15);
        // The seven days include today, so they start on 8 June and not 7 June. The comparison is
        // the same stretch moved back seven days, still ending at 15:00.
        QTest::newRow("7 days") << u"days:7"_s << local(2025, 6, 8) << now << local(2025, 6, 1) << local(2025, 6, 7, 15)
                                << u"7 ngày qua (8/6/2025–14/6/2025)"_s << u"cùng kỳ 7 ngày trước đó"_s;
        // A finished month is taken whole and compared with the whole month before it. The month
        // number in the key has no leading zero.
        QTest::newRow("May") << u"month:2025-5"_s << local(2025, 5, 1) << local(2025, 6, 1) << local(2025, 4, 1)
                             << local(2025, 5, 1) << u"Tháng 5/2025 (1/5/2025–31/5/2025)"_s << u"tháng 4/2025"_s;
        QTest::newRow("January's previous month") << u"month:2025-1"_s << local(2025, 1, 1) << local(2025, 2, 1)
                                                  << local(2024, 12, 1) << local(2025, 1, 1)
                                                  << u"Tháng 1/2025 (1/1/2025–31/1/2025)"_s << u"tháng 12/2024"_s;
        // The quarter before the first is the fourth of the previous year, October to December
        // 2024.
        QTest::newRow("first quarter") << u"quarter:2025-1"_s << local(2025, 1, 1) << local(2025, 4, 1)
                                       << local(2024, 10, 1) << local(2025, 1, 1)
                                       << u"Quý 1/2025 (1/1/2025–31/3/2025)"_s << u"quý 4/2024"_s;
        // From 1 April to 14 June 15:00 is 74 days and 15 hours. The same length from 1 January
        // ends on 16 March at 15:00, which is why the comparison does not stop on 14 March.
        QTest::newRow("running quarter") << u"quarter:2025-2"_s << local(2025, 4, 1) << now << local(2025, 1, 1)
                                         << local(2025, 3, 16, 15) << u"Quý 2/2025 (1/4/2025–14/6/2025)"_s
                                         << u"cùng kỳ quý 1/2025"_s;
        QTest::newRow("last year") << u"year:2024"_s << local(2024, 1, 1) << local(2025, 1, 1) << local(2023, 1, 1)
                                   << local(2024, 1, 1) << u"Năm 2024 (1/1/2024–31/12/2024)"_s << u"năm 2023"_s;
        // A key that cannot be turned into a period falls back to today, and so does a key of an
        // unknown kind, even one with a colon.
        QTest::newRow("unsupported is today") << u"unsupported"_s << local(2025, 6, 14) << now << local(2025, 6, 13)
                                              << local(2025, 6, 13, 15) << u"Hôm nay"_s << u"cùng giờ hôm qua"_s;
        QTest::newRow("unknown kind is today") << u"week:3"_s << local(2025, 6, 14) << now << local(2025, 6, 13)
                                               << local(2025, 6, 13, 15) << u"Hôm nay"_s << u"cùng giờ hôm qua"_s;
    }
    void rangesFromKeys() {
        QFETCH(QString, key);
        QFETCH(QDateTime, from);
        QFETCH(QDateTime, to);
        QFETCH(QDateTime, prevFrom);
        QFETCH(QDateTime, prevTo);
        QFETCH(QString, label);
        QFETCH(QString, prevLabel);
        const TulixPeriodRange r = tulixRangeOf(key, local(2025, 6, 14, 15));
        QCOMPARE(r.from, from);
        QCOMPARE(r.to, to);
        QCOMPARE(r.prevFrom, prevFrom);
        QCOMPARE(r.prevTo, prevTo);
        QCOMPARE(r.label, label);
        QCOMPARE(r.prevLabel, prevLabel);
    }

    // A known kind with an unreadable number throws, unlike an unknown kind, which becomes today.
    // A missing key also means today.
    void unreadableKeyFails() {
        QVERIFY_THROWS_EXCEPTION(AppException, tulixRangeOf(u"days:x"_s, local(2025, 6, 14, 15)));
        QCOMPARE(tulixRangeOf(std::nullopt, local(2025, 6, 14, 15)).label, u"Hôm nay"_s);
        QCOMPARE(tulixPeriodFrom(u"last_week"_s), TulixPeriod::lastWeek);
        // tulixPeriodFrom knows only the named periods, so a range key such as days:7 gives today
        // here; tulixRangeOf is the one that reads such keys.
        QCOMPARE(tulixPeriodFrom(u"days:7"_s), TulixPeriod::today);
    }

    void revenueSummaryCountsCompletedOrdersOfBothPeriods() {
        Env env;
        env.saveStoreSession(u"store-a"_s);
        const QDateTime now = local(2025, 6, 14, 15);
        const TulixPeriodRange range = tulixPeriodRange(TulixPeriod::today, now);
        // total_amount wins over total, so the first order counts 120,000 and not 1; total is used
        // when total_amount is missing. An order with both null adds 0 but still counts. An
        // unreadable time does not drop the order either, giving 120,000 + 30,000 + 0 + 45,000 =
        // 195,000 from 4 orders.
        const QJsonArray current = {
            QJsonObject{{"total_amount", 120000}, {"total", 1}, {"created_at", "2025-06-14T01:30:00+00:00"}},
            QJsonObject{{"total", 30000}, {"created_at", "2025-06-14T01:59:59.123456+00:00"}},
            QJsonObject{{"total_amount", QJsonValue::Null}, {"total", QJsonValue::Null}, {"created_at", "2025-06-14T05:00:00Z"}},
            QJsonObject{{"total_amount", 45000}, {"created_at", "not a time"}},
        };
        const QJsonArray previous = {QJsonObject{{"total_amount", 50000}, {"created_at", "2025-06-13T02:00:00Z"}}};
        // Both periods are read from the same table, so the handler tells them apart by the lower
        // bound of created_at.
        env.backend->on(kOrders, [&](const HttpRequest &r) {
            return page(r, filterValues(r, u"created_at"_s).first() == u"gte."_s + utcText(range.from) ? current : previous);
        });
        TulixReadOnlyDataService service(env.client.get());
        const TulixRevenueSummary s = run(service.getRevenueSummary(u"store-a"_s, range));
        QCOMPARE(s.revenue, 195000);
        QCOMPARE(s.orderCount, 4);
        QCOMPARE(s.prevRevenue, 50000);
        QCOMPARE(s.prevOrderCount, 1);
        QCOMPARE(s.hourTotals[8], 150000);  // 01:30 and 01:59 UTC are 8 o'clock in Vietnam
        // The 05:00 UTC order falls at noon in Vietnam, but its amount is null and adds nothing to
        // that hour.
        QCOMPARE(s.hourTotals[12], 0);
        // Index 0 is Monday, so Saturday 14 June is 5 and Friday 13 June, checked below, is 4.
        QCOMPARE(s.weekdayTotals[5], 150000);  // Saturday; the unparsable time adds to neither
        QCOMPARE(s.prevHourTotals[9], 50000);
        QCOMPARE(s.prevWeekdayTotals[4], 50000);

        const QList<HttpRequest> sent = env.backend->to(kOrders);
        QCOMPARE(sent.size(), 2);
        for (const HttpRequest &r : sent) {
            QCOMPARE(queryOf(r, u"store_id"_s), u"eq.store-a"_s);
            QCOMPARE(queryOf(r, u"status"_s), u"eq.completed"_s);
            QCOMPARE(queryOf(r, u"select"_s), u"total_amount,total,created_at"_s);
            // The id breaks ties between orders created at the same instant. Without it the order
            // of such rows could change between pages, and a row could be read twice or missed.
            QCOMPARE(queryOf(r, u"order"_s), u"created_at.desc,id.desc"_s);
        }
        // The current period is requested first. Its bounds are midnight and 15:00 in Vietnam,
        // written in UTC, with the upper one exclusive.
        QCOMPARE(filterValues(sent[0], u"created_at"_s),
                 (QStringList{u"gte.2025-06-13T17:00:00.000Z"_s, u"lt.2025-06-14T08:00:00.000Z"_s}));
    }

    void ordersArePagedAndCapped() {
        Env env;
        env.saveStoreSession(u"store-a"_s);
        QJsonArray many;
        // The read takes 1,000 rows at a time: two full pages, then one of 500. That short page
        // tells the reader to stop.
        for (int i = 0; i < 2500; ++i) many.append(QJsonObject{{"total_amount", 1000}, {"created_at", "2025-06-14T02:00:00Z"}});
        env.backend->on(kOrders, [&](const HttpRequest &r) {
            return filterValues(r, u"created_at"_s).first().startsWith(u"gte.2025-06-13T17"_s) ? page(r, many)
                                                                                             : jsonResponse(200, QJsonArray());
        });
        TulixReadOnlyDataService service(env.client.get());
        const TulixPeriodRange range = tulixPeriodRange(TulixPeriod::today, local(2025, 6, 14, 15));
        const TulixRevenueSummary s = run(service.getRevenueSummary(u"store-a"_s, range));
        QCOMPARE(s.orderCount, 2500);
        QCOMPARE(s.revenue, 2500000);
        QCOMPARE(env.backend->count(kOrders), 4);  // three pages and the empty previous period

        // A read that never runs short stops after 100 pages.
        Env endless;
        endless.saveStoreSession(u"store-a"_s);
        QJsonArray full;
        // This reply ignores the offset and is always full, so the reader never sees a short page
        // and only the page limit ends the loop. The same 1,000 ids come back each time, yet all
        // 100,000 rows are counted: orders are not merged by id.
        for (int i = 0; i < 1000; ++i) full.append(QJsonObject{{"id", QString::number(i)}, {"created_at", QJsonValue::Null}});
        endless.backend->on(kOrders, [&](const HttpRequest &) { return jsonResponse(200, full); });
        endless.backend->onJson(kItems, 200, QJsonArray());
        endless.backend->onJson(kProducts, 200, QJsonArray());
        TulixReadOnlyDataService capped(endless.client.get());
        // Product performance reads the orders of one period only, so the 100 order requests
        // counted below belong to a single capped read.
        const TulixProductPerformance perf = run(capped.getProductPerformance(u"store-a"_s, range));
        QCOMPARE(perf.orderCount, 100000);
        QCOMPARE(endless.backend->count(kOrders), 100);
        QCOMPARE(endless.backend->count(kItems), 1000);  // 100,000 ids by 100
    }

    // Follows order lines from two filtered reads, orders and then their items in batches, to
    // product totals joined with the catalogue. The fixture mixes regular lines with ones that
    // must be skipped or counted only in part.
    void productPerformance() {
        Env env;
        env.saveStoreSession(u"store-a"_s);
        // The range ends at 22:00 so that it still includes the evening order, 12:00 UTC or 19:00
        // in Vietnam.
        const TulixPeriodRange range = tulixPeriodRange(TulixPeriod::today, local(2025, 6, 14, 22));
        // 250 orders: 0 in the morning (08:00), 1 at noon, 2 in the evening, the rest unparsable.
        QJsonArray orders;
        for (int i = 0; i < 250; ++i) {
            const char *at = i == 0 ? "2025-06-14T01:00:00Z" : i == 1 ? "2025-06-14T05:00:00Z" : i == 2 ? "2025-06-14T12:00:00Z" : "x";
            orders.append(QJsonObject{{"id", u"o%1"_s.arg(i)}, {"created_at", at}});
        }
        env.backend->on(kOrders, [&](const HttpRequest &r) { return page(r, orders); });
        QHash<QString, QJsonArray> linesOf;
        // Shows the alternative fields of a line: qty stands in for quantity, and without a
        // subtotal the revenue is quantity times unit price, 2 × 5,000 = 10,000. The last two
        // lines have a blank or missing product id and must count nowhere.
        linesOf[u"o0"_s] = {QJsonObject{{"product_id", "cf"}, {"quantity", 3}, {"subtotal", 75000}, {"cost_price", 8000}},
                            QJsonObject{{"product_id", "top"}, {"qty", 2}, {"unit_price", 5000}},
                            QJsonObject{{"product_id", "milk"}, {"quantity", 1}, {"subtotal", 20000}},
                            QJsonObject{{"product_id", ""}, {"quantity", 9}, {"subtotal", 999}},
                            QJsonObject{{"quantity", 9}, {"subtotal", 999}}};
        linesOf[u"o1"_s] = {QJsonObject{{"product_id", "tea"}, {"quantity", 4}, {"unit_price", 15000}, {"cost_price", 3000}},
                            QJsonObject{{"product_id", "cf"}, {"quantity", 1}, {"unit_price", 25000}, {"cost_price", 10000}}};
        // The first line has no quantity: it adds nothing to the totals but still puts the coffee
        // in the evening band with quantity 0. The second sells a product that is not in the
        // catalogue, and it appears in no list despite having a name.
        linesOf[u"o2"_s] = {QJsonObject{{"product_id", "cf"}, {"subtotal", 0}},
                            QJsonObject{{"product_id", "gone"}, {"product_name", "Bánh cũ"}, {"quantity", 1}, {"subtotal", 1}}};
        // Order 249 is in the third batch and has an unreadable time. Its line counts in the
        // product's total but in no part of the day.
        linesOf[u"o249"_s] = {QJsonObject{{"product_id", "tea"}, {"quantity", 1}, {"subtotal", 15000}}};
        // Returns only the lines of the orders asked for, so a batch that was skipped would show
        // up as missing revenue. Each line carries its order_id because the service needs it to
        // find the hour of the sale.
        env.backend->on(kItems, [&](const HttpRequest &r) {
            QJsonArray rows;
            for (const QString &id : idsIn(r, u"order_id"_s))
                for (const QJsonValue &line : linesOf.value(id)) {
                    QJsonObject o = line.toObject();
                    o.insert(u"order_id"_s, id);
                    rows.append(o);
                }
            return page(r, rows);
        });
        // Four kinds of product: a category with blanks around it, one without a category, a
        // topping and a raw material. They check trimming, the default name Khác, the fixed group
        // Topping and the exclusion of raw materials.
        QJsonArray products = {
            QJsonObject{{"id", "cf"}, {"name", "Cà phê sữa"}, {"category", " Đồ uống "}, {"sell_price", 25000}, {"cost_price", 1}},
            QJsonObject{{"id", "tea"}, {"name", "Trà đào"}, {"category", QJsonValue::Null}, {"cost_price_latest", 4000}},
            QJsonObject{{"id", "top"}, {"name", "Trân châu"}, {"is_topping", true}},
            QJsonObject{{"id", "milk"}, {"name", "Sữa tươi"}, {"is_raw_material", true}},
        };
        // Unsold fillers push the catalogue past one page of 1,000, and they are what heads the
        // slow list below.
        for (int i = 0; i < 1200; ++i) products.append(QJsonObject{{"id", u"p%1"_s.arg(i, 4, 10, QChar(u'0'))}, {"name", u"Món %1"_s.arg(i)}});
        env.backend->on(kProducts, [&](const HttpRequest &r) { return page(r, products); });

        TulixReadOnlyDataService service(env.client.get());
        const TulixProductPerformance perf = run(service.getProductPerformance(u"store-a"_s, range));
        QCOMPARE(perf.orderCount, 250);
        const QList<HttpRequest> itemReads = env.backend->to(kItems);
        // The 250 order ids go out as 100, 100 and 50.
        QCOMPARE(itemReads.size(), 3);
        QCOMPARE(idsIn(itemReads[0], u"order_id"_s).size(), 100);
        QCOMPARE(idsIn(itemReads[2], u"order_id"_s).size(), 50);
        QCOMPARE(queryOf(itemReads[0], u"order"_s), u"id.desc"_s);
        QCOMPARE(env.backend->count(kProducts), 2);  // 1,204 products take two pages
        QCOMPARE(queryOf(env.backend->to(kProducts).first(), u"is_active"_s), u"eq.true"_s);
        QCOMPARE(queryOf(env.backend->to(kProducts).first(), u"is_deleted"_s), u"eq.false"_s);

        QCOMPARE(perf.all.size(), 1203);  // the raw material is in no list
        // Only products with sales are in top, ranked by revenue: 100,000, then 75,000, then
        // 10,000.
        QCOMPARE(perf.top.size(), 3);
        QCOMPARE(perf.top[0].name, u"Cà phê sữa"_s);
        QCOMPARE(perf.top[0].revenue, 100000);
        QCOMPARE(perf.top[0].qty, Decimal(4));
        QCOMPARE(perf.top[0].category, u"Đồ uống"_s);
        QCOMPARE(perf.top[0].unitCost, Decimal(8500));  // (3 × 8,000 + 1 × 10,000) ÷ 4
        QCOMPARE(perf.top[1].name, u"Trà đào"_s);
        QCOMPARE(perf.top[1].revenue, 75000);
        QCOMPARE(perf.top[1].category, u"Khác"_s);
        // The second tea line has no cost and is left out of the average: 4 × 3,000 ÷ 4 = 3,000.
        // The catalogue's 4,000 is not used, since a sold line gave a cost.
        QCOMPARE(perf.top[1].unitCost, Decimal(3000));
        QCOMPARE(perf.top[2].name, u"Trân châu"_s);
        QCOMPARE(perf.top[2].category, u"Topping"_s);
        QCOMPARE(perf.top[2].revenue, 10000);
        QCOMPARE(perf.slow[0].qty, Decimal());  // unsold products first
        QCOMPARE(perf.slow[0].name, u"Món 0"_s);

        QCOMPARE(perf.byDaypart[0].size(), 1);  // the topping and the raw material never show
        QCOMPARE(perf.byDaypart[0][0].name, u"Cà phê sữa"_s);
        QCOMPARE(perf.byDaypart[1].size(), 2);
        // Bands are ranked by quantity: 4 teas come before 1 coffee.
        QCOMPARE(perf.byDaypart[1][0].name, u"Trà đào"_s);
        QCOMPARE(perf.byDaypart[2].size(), 0);
        QCOMPARE(perf.byDaypart[3].size(), 1);
        QCOMPARE(perf.byDaypart[3][0].qty, Decimal());
    }

    void noOrdersGivesEmptyFigures() {
        Env env;
        env.saveStoreSession(u"store-a"_s);
        env.backend->onJson(kOrders, 200, QJsonArray());
        env.backend->onJson(kProducts, 200, QJsonArray{QJsonObject{{"id", "cf"}, {"name", "Cà phê"}}});
        TulixReadOnlyDataService service(env.client.get());
        const TulixPeriodRange range = tulixPeriodRange(TulixPeriod::today, local(2025, 6, 14, 15));
        const TulixProductPerformance perf = run(service.getProductPerformance(u"store-a"_s, range));
        QCOMPARE(perf.orderCount, 0);
        // Without order ids there is nothing to ask for, so the items table is not read at all.
        // The catalogue still is, and the unsold product appears in slow.
        QCOMPARE(env.backend->count(kItems), 0);
        QCOMPARE(perf.slow.size(), 1);
        for (const auto &part : perf.byDaypart) QVERIFY(part.isEmpty());
        const TulixRevenueSummary s = run(service.getRevenueSummary(u"store-a"_s, range));
        QCOMPARE(s.revenue, 0);
        // The hour array is all zeros, so callers can read it without checking for orders first.
        QCOMPARE(s.hourTotals, (std::array<qint64, 24>{}));
    }

    void staffOnShiftCountsPeopleOnce() {
        Env env;
        env.saveStoreSession(u"store-a"_s);
        // getStaffOnShift takes no time argument and finds today from the clock, so the clock must
        // be set before the call.
        env.clock->setNow(local(2025, 6, 14, 15).toUTC());
        // u2 has two open shifts and one row has no user. Neither adds to the count, which leaves
        // three people.
        env.backend->onJson(kShiftRoster, 200, QJsonArray{QJsonObject{{"user_id", "u2"}}, QJsonObject{{"user_id", "u1"}},
                                                      QJsonObject{{"user_id", "u2"}}, QJsonObject{{"user_id", QJsonValue::Null}},
                                                      QJsonObject{{"user_id", "u3"}}});
        // The third name is blank: that person is counted but not listed, so count can be larger
        // than the number of names. A name with text is kept as stored, including the space after
        // An.
        env.backend->onJson(kUsers, 200, QJsonArray{QJsonObject{{"id", "u1"}, {"display_name", "Bình"}},
                                                     QJsonObject{{"id", "u2"}, {"display_name", "An "}},
                                                     QJsonObject{{"id", "u3"}, {"display_name", "  "}}});
        TulixReadOnlyDataService service(env.client.get());
        const TulixShiftSummary s = run(service.getStaffOnShift(u"store-a"_s));
        QCOMPARE(s.count, 3);
        QCOMPARE(s.names, (QStringList{u"An "_s, u"Bình"_s}));
        const HttpRequest shifts = env.backend->to(kShiftRoster).first();
        QCOMPARE(queryOf(shifts, u"clock_out"_s), u"is.null"_s);
        // The filter covers the whole Vietnamese day, midnight to midnight, and not just the time
        // up to now.
        QCOMPARE(filterValues(shifts, u"clock_in"_s),
                 (QStringList{u"gte.2025-06-13T17:00:00.000Z"_s, u"lt.2025-06-14T17:00:00.000Z"_s}));
        // Each person is asked for once, in the order first seen in the roster.
        QCOMPARE(idsIn(env.backend->to(kUsers).first(), u"id"_s), (QStringList{u"u2"_s, u"u1"_s, u"u3"_s}));

        Env nobody;
        nobody.saveStoreSession(u"store-a"_s);
        nobody.backend->onJson(kShiftRoster, 200, QJsonArray());
        TulixReadOnlyDataService empty(nobody.client.get());
        QCOMPARE(run(empty.getStaffOnShift(u"store-a"_s)).count, 0);
        // An empty roster ends the work early, without a request for user names.
        QCOMPARE(nobody.backend->count(kUsers), 0);
    }

    void lowStockAtOrUnderTheMinimum() {
        Env env;
        env.saveStoreSession(u"store-a"_s);
        env.backend->onJson(kProducts, 200,
                            QJsonArray{QJsonObject{{"name", "Đường"}, {"stock_qty", 2}, {"min_stock", 2}},
                                       QJsonObject{{"name", "Sữa"}, {"stock_qty", 5}, {"min_stock", 2}},
                                       QJsonObject{{"name", QJsonValue::Null}},
                                       QJsonObject{{"name", "Đá"}, {"stock_qty", 1.5}, {"min_stock", 3}}});
        TulixReadOnlyDataService service(env.client.get());
        const QList<TulixStockAlert> alerts = run(service.getLowStock(u"store-a"_s));
        QCOMPARE(alerts.size(), 3);
        // The alerts do not keep the order of the reply; here their stock runs 0, 1.5, 2.
        QCOMPARE(alerts[0].name, u"Sản phẩm"_s);
        QCOMPARE(alerts[1].name, u"Đá"_s);
        // Parses the expected value from text, so the comparison does not go through a
        // floating-point literal.
        QCOMPARE(alerts[1].stock, *Decimal::parse(u"1.5"));
        QCOMPARE(alerts[2].name, u"Đường"_s);
        QCOMPARE(queryOf(env.backend->to(kProducts).first(), u"select"_s), u"id,name,stock_qty,min_stock"_s);
    }

    // Blank store ids must be refused before anything is sent, while bad data and a failing back
    // end must surface as errors and not as empty figures.
    void blankStoreAndBadNumbersFail() {
        Env env;
        env.saveStoreSession(u"store-a"_s);
        TulixReadOnlyDataService service(env.client.get());
        QCOMPARE(failureOf(service.getLowStock(u"  "_s)), u"Store ID must not be empty"_s);
        QCOMPARE(failureOf(service.getStaffOnShift(QString())), u"Store ID must not be empty"_s);
        QCOMPARE(env.backend->requests.size(), 0);
        // Caught by hand because failureOf keeps only the message, and this check also needs the
        // argument's name and full text.
        try {
            run(service.getProductPerformance(u"\t"_s, tulixPeriodRange(TulixPeriod::today, Clock::nowLocal())));
            QFAIL("a blank store id went through");
        } catch (const ArgumentError &e) {
            QCOMPARE(e.name(), u"storeId"_s);
            QCOMPARE(e.toString(), u"Invalid argument(s) (storeId): Store ID must not be empty"_s);
        }
        // Must come before the replies scripted below, whose calls do reach the back end and would
        // raise the count.
        QCOMPARE(env.backend->requests.size(), 0);
        env.backend->onJson(kProducts, 200, QJsonArray{QJsonObject{{"name", "Đường"}, {"stock_qty", "nhiều"}}});
        // The message must name the column that holds text instead of a number, so the faulty
        // field can be found.
        QVERIFY(failureOf(service.getLowStock(u"store-a"_s)).contains(u"stock_qty"_s));
        env.backend->failAlways(kOrders);
        QVERIFY(failureOf(service.getRevenueSummary(u"store-a"_s, tulixPeriodRange(TulixPeriod::today, Clock::nowLocal())))
                != u"no failure"_s);
    }
};

// Provides the QCoreApplication whose events run processes while it waits for a task.
QTEST_GUILESS_MAIN(TestTulixStoreFigures)
#include "test_tulix_store_figures.moc"
