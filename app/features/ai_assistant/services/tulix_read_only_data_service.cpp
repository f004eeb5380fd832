/*
 * Turns a period key into a time window with a matching comparison window, then reads a store's
 * rows to build revenue, product, shift and low-stock results. tulixRangeOf takes the wider set of
 * keys and hands the plain ones to tulixPeriodRange; the resulting range goes to the revenue and
 * product methods. Orders, order lines and products come through the paged reader, and free
 * functions such as splitTotals and tulixProductPerformance do the sums without any request of
 * their own. Windows include their start and exclude their end, so two adjoining windows never
 * count the same order twice.
 */
#include "features/ai_assistant/services/tulix_read_only_data_service.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <algorithm>

#include "core/clock/clock.h"
#include "core/models/shift_record.h"
#include "core/repositories/paged_reads.h"
#include "core/services/postgrest_query.h"
#include "core/services/supabase_client.h"
#include "core/utils/app_error.h"
#include "core/utils/await_guard.h"
#include "core/utils/argument_error.h"
#include "core/utils/decimal_ratio.h"
#include "core/utils/server_time.h"

namespace {

constexpr qint64 kDay = 24 * 3600;
// Every read stops after 100 pages (100,000 rows).
constexpr int kMaxPages = 100;
// Order ids go into the request's filter, so they are split: 1,200 orders make groups of 500, 500
// and 200 ids, read as 5, 5 and 2 requests at a time.
constexpr int kIdsPerRead = 100;
constexpr int kReadsAtOnce = 5;
const QString kProduct = QStringLiteral("Sản phẩm");

QDateTime localMidnight(const QDate &day) { return QDateTime(day, QTime(0, 0), Qt::LocalTime); }
// Accepts a month outside 1 to 12 and carries the year, so callers can add or subtract months
// freely: month 0 of 2025 is December 2024, month 13 is January 2026.
QDateTime firstOfMonth(int year, int month) {
    while (month < 1) {
        month += 12;
        --year;
    }
    while (month > 12) {
        month -= 12;
        ++year;
    }
    return localMidnight(QDate(year, month, 1));
}
QString dmy(const QDateTime &at) { return _dm(at) + u'/' + QString::number(at.toLocalTime().date().year()); }

// Builds the range for a period with fixed calendar bounds. A period still running at `now` is cut
// there, and the previous one is cut to the same elapsed time, so a half-finished month is not
// compared with a whole one. A finished period is compared with the full stretch from prevFrom to
// from.
TulixPeriodRange span(const QDateTime &now, const QDateTime &from, const QDateTime &end, const QDateTime &prevFrom,
                      const QString &label, const QString &prevLabel) {
    TulixPeriodRange r;
    r.from = from;
    r.prevFrom = prevFrom;
    const bool running = end > now;
    r.to = running ? now : end;
    r.prevTo = running ? prevFrom.addSecs(from.secsTo(now)) : from;
    // The previous period can be the shorter one: late on 31 March more than 30 days have elapsed,
    // which counted from 1 February would run into March and overlap the current window.
    if (r.prevTo > from) r.prevTo = from;
    // The end is exclusive, so the label steps back one second: a window ending 1 April 00:00 is
    // shown as ending 31/3.
    const QDateTime last = r.to.addSecs(-1);
    r.label = label + QStringLiteral(" (") + dmy(from) + u'–' + dmy(last) + u')';
    r.prevLabel = running ? QStringLiteral("cùng kỳ ") + prevLabel : prevLabel;
    return r;
}

// Converting to UTC first makes the text end in Z, so the server compares the same instant
// whatever the device's zone.
QString isoUtc(const QDateTime &at) { return at.toUTC().toString(Qt::ISODateWithMs); }

// A numeric column: none when absent or null; any other non-number fails the read.
std::optional<Decimal> number(const QJsonObject &row, const QString &key) {
    const QJsonValue v = row.value(key);
    if (v.isUndefined() || v.isNull()) return std::nullopt;
    if (const auto d = Decimal::fromJson(v)) return d;
    throw AppException(QStringLiteral("Giá trị không phải số ở cột ") + key);
}
// Absent and null count as zero here, but a value that is not a number still throws.
Decimal numberOr0(const QJsonObject &row, const QString &key) { return number(row, key).value_or(Decimal()); }

// Each operand's units already carry the scale, so the raw product carries it twice and is divided
// by it once. Were the scale 100, 1.50 × 2.00 would be 150 × 200 / 100 = 300 units, which is 3.00.
// The product is formed in 128 bits because it can exceed 64 before the division.
Decimal times(Decimal a, Decimal b) {
    const auto r = decimalFromRatio(__int128(a.units()) * b.units(), Decimal::kScale);
    if (!r) throw AppException(QStringLiteral("Số liệu vượt giới hạn tính toán"));
    return *r;
}

// Gives an empty string for absent, null and non-text values alike, so callers test isEmpty() to
// choose a fallback. Ids are read through toVariant() instead, which also turns numeric ids into
// text.
QString text(const QJsonObject &row, const QString &key) {
    const QJsonValue v = row.value(key);
    return v.isString() ? v.toString() : QString();
}

// The instant of an order shifted to Vietnam time; none when its time does not read.
std::optional<QDateTime> vietnamTime(const QJsonValue &createdAt) {
    if (createdAt.isUndefined() || createdAt.isNull()) return std::nullopt;
    const auto at = parseServerTime(createdAt.toVariant().toString());
    if (!at || !at->isValid()) return std::nullopt;
    // The result is still marked as UTC while its clock shows Vietnam time, so use it for its hour
    // and date and not as an instant. An order at 20:30 UTC on Sunday reads as 03:30 on Monday.
    QDateTime shifted = at->toUTC().addSecs(7 * 3600);
    return shifted;
}

// The result is an index into byDaypart. The last part wraps around midnight, from 17:00 to 04:59.
int daypartOf(int hour) {
    if (hour >= 5 && hour <= 10) return 0;
    if (hour >= 11 && hour <= 13) return 1;
    if (hour >= 14 && hour <= 16) return 2;
    return 3;
}

// A store id of blanks alone is refused too. The callers are coroutines, so the error reaches
// their caller when the task is awaited.
void validateStoreId(const QString &storeId) {
    if (storeId.trimmed().isEmpty()) throw ArgumentError(QStringLiteral("Store ID must not be empty"), QStringLiteral("storeId"));
}

// The arguments are taken by value because the coroutine may outlive the caller's temporaries
// while it waits. Both time bounds use the same column, with the start included and the end left
// out.
QCoro::Task<QJsonArray> completedOrders(SupabaseClient *client, QString storeId, QDateTime from, QDateTime to,
                                        QString columns) {
    const QString fromText = isoUtc(from);
    const QString toText = isoUtc(to);
    paged_reads::Filter filter = [storeId, fromText, toText](PostgrestQuery &q) {
        q.eq(QStringLiteral("store_id"), storeId);
        q.eq(QStringLiteral("status"), QStringLiteral("completed"));
        q.gte(QStringLiteral("created_at"), fromText);
        q.lt(QStringLiteral("created_at"), toText);
    };
    const QString table = QStringLiteral("orders");
    const QString order = QStringLiteral("created_at");
    co_return co_await paged_reads::readAll(client, table, columns, filter, order, false, kMaxPages);
}

// Expects at most kIdsPerRead ids; getProductPerformance does the splitting.
QCoro::Task<QJsonArray> orderItems(SupabaseClient *client, QStringList orderIds) {
    const QJsonArray ids = QJsonArray::fromStringList(orderIds);
    paged_reads::Filter filter = [ids](PostgrestQuery &q) { q.in(QStringLiteral("order_id"), ids); };
    const QString table = QStringLiteral("order_items");
    // Name and quantity are each asked for under two columns, because tulixProductPerformance
    // falls back from product_name to name and from quantity to qty.
    const QString columns =
        QStringLiteral("id,order_id,product_id,product_name,name,quantity,qty,subtotal,unit_price,cost_price");
    const QString order = QStringLiteral("id");
    co_return co_await paged_reads::readAll(client, table, columns, filter, order, false, kMaxPages);
}

// Inactive and deleted products are left out. As product results are built from this list, an item
// sold in the period but since deactivated does not show up in them.
QCoro::Task<QJsonArray> activeProducts(SupabaseClient *client, QString storeId, QString columns) {
    paged_reads::Filter filter = [storeId](PostgrestQuery &q) {
        q.eq(QStringLiteral("store_id"), storeId);
        q.eq(QStringLiteral("is_active"), true);
        q.eq(QStringLiteral("is_deleted"), false);
    };
    const QString table = QStringLiteral("products");
    const QString order = QStringLiteral("id");
    co_return co_await paged_reads::readAll(client, table, columns, filter, order, true, kMaxPages);
}

// A total_amount of zero is kept as it is; total is consulted only when total_amount is absent or
// null. An order with neither adds nothing to revenue but is still counted as an order.
qint64 orderAmount(const QJsonObject &order) {
    if (const auto a = number(order, QStringLiteral("total_amount"))) return a->roundToWhole();
    if (const auto t = number(order, QStringLiteral("total"))) return t->roundToWhole();
    return 0;
}

// Adds to what the arguments already hold, so they must start at zero. An order whose time cannot
// be read goes into revenue but into no hour or weekday, so the buckets can sum to less than
// revenue.
void splitTotals(const QJsonArray &orders, std::array<qint64, 24> &hours, std::array<qint64, 7> &days,
                 qint64 &revenue) {
    for (const QJsonValue &v : orders) {
        const QJsonObject o = v.toObject();
        const qint64 amount = orderAmount(o);
        revenue += amount;
        if (const auto at = vietnamTime(o.value(QStringLiteral("created_at")))) {
            hours[at->time().hour()] += amount;
            // Qt numbers weekdays from 1 for Monday, so index 0 is Monday and 6 is Sunday.
            days[at->date().dayOfWeek() - 1] += amount;
        }
    }
}

// Running sums for one product over its order lines. costSum and costQty cover just the lines that
// have a cost, so costQty can be smaller than qty.
struct ProductAccumulator {
    QString name;
    Decimal qty;
    Decimal revenue;
    Decimal costSum;
    Decimal costQty;
};

}  // namespace

QString _dm(const QDateTime &at) {
    const QDate d = at.toLocalTime().date();
    return QString::number(d.day()) + u'/' + QString::number(d.month());
}

// Periods that are still running get a previous window of equal elapsed time. On Wednesday at
// 10:00, this week is 58 hours long, so it is compared with last week from Monday 00:00 to
// Wednesday 10:00.
TulixPeriodRange tulixPeriodRange(TulixPeriod period, const QDateTime &nowIn) {
    const QDateTime now = nowIn.toLocalTime();
    const QDateTime d0 = localMidnight(now.date());
    // Monday is day 1 and steps back nothing; Wednesday, day 3, steps back two days.
    const QDateTime monday = d0.addSecs(-(now.date().dayOfWeek() - 1) * kDay);
    TulixPeriodRange r;
    switch (period) {
    case TulixPeriod::today:
        r.from = d0;
        r.to = now;
        r.prevFrom = d0.addSecs(-kDay);
        r.prevTo = r.prevFrom.addSecs(d0.secsTo(now));
        r.label = QStringLiteral("Hôm nay");
        r.prevLabel = QStringLiteral("cùng giờ hôm qua");
        break;
    case TulixPeriod::yesterday:
        r.from = d0.addSecs(-kDay);
        r.to = d0;
        r.prevFrom = d0.addSecs(-2 * kDay);
        r.prevTo = r.from;
        r.label = QStringLiteral("Hôm qua (") + _dm(r.from) + u')';
        r.prevLabel = QStringLiteral("hôm kia (") + _dm(r.prevFrom) + u')';
        break;
    case TulixPeriod::thisWeek:
        r.from = monday;
        r.to = now;
        r.prevFrom = monday.addSecs(-7 * kDay);
        r.prevTo = r.prevFrom.addSecs(monday.secsTo(now));
        r.label = QStringLiteral("Tuần này (từ thứ Hai ") + _dm(monday) + u')';
        r.prevLabel = QStringLiteral("cùng kỳ tuần trước");
        break;
    case TulixPeriod::lastWeek:
        r.from = monday.addSecs(-7 * kDay);
        r.to = monday;
        r.prevFrom = monday.addSecs(-14 * kDay);
        r.prevTo = r.from;
        r.label = QStringLiteral("Tuần trước (") + _dm(r.from) + u'–' + _dm(monday.addSecs(-kDay)) + u')';
        r.prevLabel = QStringLiteral("tuần trước nữa");
        break;
    case TulixPeriod::thisMonth: {
        r.from = firstOfMonth(now.date().year(), now.date().month());
        r.to = now;
        // In January this passes month 0, which firstOfMonth turns into December of the year
        // before.
        r.prevFrom = firstOfMonth(now.date().year(), now.date().month() - 1);
        r.prevTo = r.prevFrom.addSecs(r.from.secsTo(now));
        // On 31 March at 12:00, 30.5 days have passed; counted from 1 February in a 28-day year
        // that reaches 3 March, so it is pulled back to 1 March 00:00 and the label ends at 28/2.
        if (r.prevTo > r.from) r.prevTo = r.from;
        r.label = QStringLiteral("Tháng này (") + _dm(r.from) + u'–' + _dm(now) + u')';
        r.prevLabel = QStringLiteral("cùng kỳ tháng trước (") + _dm(r.prevFrom) + u'–' + _dm(r.prevTo.addSecs(-1)) + u')';
        break;
    }
    case TulixPeriod::lastMonth:
        r.from = firstOfMonth(now.date().year(), now.date().month() - 1);
        r.to = firstOfMonth(now.date().year(), now.date().month());
        r.prevFrom = firstOfMonth(now.date().year(), now.date().month() - 2);
        r.prevTo = r.from;
        r.label = QStringLiteral("Tháng trước (tháng ") + QString::number(r.from.date().month()) + u')';
        r.prevLabel = QStringLiteral("tháng ") + QString::number(r.prevFrom.date().month());
        break;
    }
    return r;
}

// A missing or unknown key gives today and not an error.
TulixPeriod tulixPeriodFrom(const std::optional<QString> &key) {
    const QString k = key.value_or(QString());
    if (k == u"yesterday") return TulixPeriod::yesterday;
    if (k == u"this_week") return TulixPeriod::thisWeek;
    if (k == u"last_week") return TulixPeriod::lastWeek;
    if (k == u"this_month") return TulixPeriod::thisMonth;
    if (k == u"last_month") return TulixPeriod::lastMonth;
    return TulixPeriod::today;
}

// Besides the plain keys, reads "days:7", "month:2025-3", "quarter:2025-2" and "year:2025". A key
// without exactly one colon is treated as a plain key.
TulixPeriodRange tulixRangeOf(const std::optional<QString> &key, const QDateTime &nowIn) {
    const QDateTime now = nowIn.toLocalTime();
    const QStringList parts = key.value_or(QString()).split(u':');
    if (parts.size() != 2) return tulixPeriodRange(tulixPeriodFrom(key), now);
    QList<int> n;
    // Every piece must be a whole number. "month:2025-" leaves an empty piece and "days:-3" splits
    // into an empty piece and 3, so both throw. It also means n is never empty when `need` calls
    // last().
    for (const QString &piece : parts[1].split(u'-')) {
        bool ok = false;
        const int v = piece.toInt(&ok);
        if (!ok) throw AppException(QStringLiteral("Kỳ không đọc được: ") + *key);
        n << v;
    }
    const QString kind = parts[0];
    const QDateTime d0 = localMidnight(now.date());
    // Checks how many numbers were given, then the range of the last one, which is the month or
    // quarter where a year comes first.
    const auto need = [&](qsizetype count, int low, int high) {
        if (n.size() != count || n.last() < low || n.last() > high)
            throw AppException(QStringLiteral("Kỳ không đọc được: ") + *key);
    };
    if (kind == u"days") {
        need(1, 1, 100000);
        const int days = n[0];
        // Today counts as one of the days. With "days:7" on 20 May at 15:00 the window starts on
        // 14 May and the previous one on 7 May, which span then cuts at 13 May 15:00.
        const QDateTime from = d0.addSecs(-(days - 1) * kDay);
        return span(now, from, d0.addSecs(kDay), from.addSecs(-days * kDay),
                    QString::number(days) + QStringLiteral(" ngày qua"),
                    QString::number(days) + QStringLiteral(" ngày trước đó"));
    }
    if (kind == u"month") {
        need(2, 1, 12);
        const QDateTime from = firstOfMonth(n[0], n[1]);
        const QDateTime prev = firstOfMonth(n[0], n[1] - 1);
        return span(now, from, firstOfMonth(n[0], n[1] + 1), prev,
                    QStringLiteral("Tháng %1/%2").arg(n[1]).arg(n[0]),
                    QStringLiteral("tháng %1/%2").arg(prev.date().month()).arg(prev.date().year()));
    }
    if (kind == u"quarter") {
        need(2, 1, 4);
        // The quarter starts at month 3q − 2, and the previous one three months earlier. Quarter 1
        // gives month −2, that is October of the year before; quarter 4 ends at month 13, the next
        // January.
        const QDateTime prev = firstOfMonth(n[0], 3 * n[1] - 5);
        return span(now, firstOfMonth(n[0], 3 * n[1] - 2), firstOfMonth(n[0], 3 * n[1] + 1), prev,
                    QStringLiteral("Quý %1/%2").arg(n[1]).arg(n[0]),
                    QStringLiteral("quý %1/%2").arg((prev.date().month() + 2) / 3).arg(prev.date().year()));
    }
    if (kind == u"year") {
        need(1, 1, 9999);
        return span(now, firstOfMonth(n[0], 1), firstOfMonth(n[0] + 1, 1), firstOfMonth(n[0] - 1, 1),
                    QStringLiteral("Năm %1").arg(n[0]), QStringLiteral("năm %1").arg(n[0] - 1));
    }
    // An unknown word before the colon falls back to today, though its numbers still had to be
    // readable.
    return tulixPeriodRange(TulixPeriod::today, now);
}

QCoro::Task<TulixRevenueSummary> TulixReadOnlyDataService::getRevenueSummary(QString storeId,
                                                                            TulixPeriodRange range) const {
    validateStoreId(storeId);
    SupabaseClient *const client = m_client;  // `this` may be gone after a suspension
    const QString columns = QStringLiteral("total_amount,total,created_at");
    // Both periods are read at once; tasks start when made.
    QCoro::Task<QJsonArray> current = completedOrders(client, storeId, range.from, range.to, columns);
    QCoro::Task<QJsonArray> previous = completedOrders(client, storeId, range.prevFrom, range.prevTo, columns);
    const QJsonArray now = co_await std::move(current);
    const QJsonArray before = co_await std::move(previous);
    TulixRevenueSummary s;
    s.range = range;
    splitTotals(now, s.hourTotals, s.weekdayTotals, s.revenue);
    splitTotals(before, s.prevHourTotals, s.prevWeekdayTotals, s.prevRevenue);
    s.orderCount = int(now.size());
    s.prevOrderCount = int(before.size());
    co_return s;
}

// Sums the lines per product, then builds one metric for each listed product that is not a raw
// material. Products without sales stay in with zeros, while sums for ids missing from `products`
// are dropped.
TulixProductPerformance tulixProductPerformance(const QJsonArray &orders, const QJsonArray &lines,
                                                const QJsonArray &products, int limit) {
    // Links a line to its part of the day through its order. Orders with an unreadable time are
    // missing here, so their lines count in the totals but in no part of the day.
    QHash<QString, int> daypartOfOrder;
    for (const QJsonValue &v : orders) {
        const QJsonObject o = v.toObject();
        if (const auto at = vietnamTime(o.value(QStringLiteral("created_at"))))
            daypartOfOrder.insert(o.value(QStringLiteral("id")).toVariant().toString(), daypartOf(at->time().hour()));
    }
    QHash<QString, ProductAccumulator> acc;
    std::array<QHash<QString, Decimal>, 4> daypartQty;
    for (const QJsonValue &v : std::as_const(lines)) {
        const QJsonObject line = v.toObject();
        const QString productId = line.value(QStringLiteral("product_id")).toVariant().toString();
        if (productId.isEmpty()) continue;
        const Decimal qty = number(line, QStringLiteral("quantity"))
                                .value_or(number(line, QStringLiteral("qty")).value_or(Decimal()));
        const auto subtotal = number(line, QStringLiteral("subtotal"));
        // A stored subtotal wins over quantity times unit price, even when the two differ.
        const Decimal value = subtotal ? *subtotal : times(qty, numberOr0(line, QStringLiteral("unit_price")));
        auto it = acc.find(productId);
        // The first line seen for a product decides its fallback name.
        if (it == acc.end()) {
            QString name = text(line, QStringLiteral("product_name"));
            if (name.isEmpty()) name = text(line, QStringLiteral("name"));
            if (name.isEmpty()) name = kProduct;
            it = acc.insert(productId, ProductAccumulator{name, {}, {}, {}, {}});
        }
        it->qty += qty;
        it->revenue += value;
        const Decimal cost = numberOr0(line, QStringLiteral("cost_price"));
        // A zero or missing cost means unknown, not free. Two sold at a cost of 10,000 plus three
        // without a cost average 10,000; counting all five would give 4,000.
        if (cost > Decimal()) {
            it->costSum += times(cost, qty);
            it->costQty += qty;
        }
        const auto part = daypartOfOrder.constFind(line.value(QStringLiteral("order_id")).toVariant().toString());
        if (part != daypartOfOrder.constEnd()) daypartQty[*part][productId] += qty;
    }

    TulixProductPerformance perf;
    perf.orderCount = int(orders.size());
    QHash<QString, QString> dishNames;
    for (const QJsonValue &v : products) {
        const QJsonObject p = v.toObject();
        if (p.value(QStringLiteral("is_raw_material")).toBool()) continue;
        const QString id = p.value(QStringLiteral("id")).toVariant().toString();
        // Toppings keep their metrics under one category of their own but are kept out of
        // dishNames, and so out of the lists by part of the day.
        const bool topping = p.value(QStringLiteral("is_topping")).toBool();
        const auto a = acc.constFind(id);
        TulixProductMetric m;
        m.name = text(p, QStringLiteral("name"));
        if (m.name.isEmpty()) m.name = a != acc.constEnd() ? a->name : kProduct;
        if (a != acc.constEnd()) {
            m.qty = a->qty;
            m.revenue = a->revenue.roundToWhole();
        }
        const QString category = text(p, QStringLiteral("category")).trimmed();
        m.category = topping ? QStringLiteral("Topping") : category.isEmpty() ? QStringLiteral("Khác") : category;
        m.sellPrice = numberOr0(p, QStringLiteral("sell_price"));
        const Decimal latest = numberOr0(p, QStringLiteral("cost_price_latest"));
        // Prefers the quantity-weighted cost of the units actually sold: 2 at 10,000 and 1 at
        // 13,000 give 33,000 / 3 = 11,000. Without sold costs it takes the latest cost if
        // positive, then the plain cost price. Scaling the sum before dividing keeps the fraction.
        if (a != acc.constEnd() && a->costQty > Decimal())
            m.unitCost = decimalFromRatio(__int128(a->costSum.units()) * Decimal::kScale, a->costQty.units())
                             .value_or(Decimal());
        else
            m.unitCost = latest > Decimal() ? latest : numberOr0(p, QStringLiteral("cost_price"));
        perf.all << m;
        if (!topping) {
            const QString name = text(p, QStringLiteral("name"));
            dishNames.insert(id, name.isEmpty() ? kProduct : name);
        }
    }
    // `all` stays whole and in the order of `products`; the sorting and cutting happen on copies.
    // Full ties keep that order because the sorts are stable.
    perf.top = perf.all;
    std::stable_sort(perf.top.begin(), perf.top.end(), [](const TulixProductMetric &a, const TulixProductMetric &b) {
        return a.revenue != b.revenue ? a.revenue > b.revenue : a.qty > b.qty;
    });
    // Least sold first, so products with no sales lead this list.
    perf.slow = perf.all;
    std::stable_sort(perf.slow.begin(), perf.slow.end(), [](const TulixProductMetric &a, const TulixProductMetric &b) {
        return a.qty != b.qty ? a.qty < b.qty : a.revenue < b.revenue;
    });
    // A negative limit is raised to 0 and gives empty lists, since mid() with a length of −1 would
    // return everything.
    perf.top = perf.top.mid(0, qMax(0, limit));
    perf.slow = perf.slow.mid(0, qMax(0, limit));
    for (int part = 0; part < 4; ++part) {
        QList<TulixDaypartItem> items;
        for (auto it = daypartQty[part].cbegin(); it != daypartQty[part].cend(); ++it)
            if (dishNames.contains(it.key())) items << TulixDaypartItem{dishNames.value(it.key()), it.value()};
        std::stable_sort(items.begin(), items.end(),
                         [](const TulixDaypartItem &a, const TulixDaypartItem &b) { return a.qty > b.qty; });
        perf.byDaypart[part] = items.mid(0, 3);
    }
    return perf;
}

// Reads in sequence: orders first, because their ids select the lines, then the lines in groups,
// then the products. With no orders the line reads are skipped and the products still come back
// with zero sales.
QCoro::Task<TulixProductPerformance> TulixReadOnlyDataService::getProductPerformance(QString storeId,
                                                                                    TulixPeriodRange range,
                                                                                    int limit) const {
    validateStoreId(storeId);
    SupabaseClient *const client = m_client;  // `this` may be gone after a suspension
    const AwaitGuard guard(client);
    const QString orderColumns = QStringLiteral("id,created_at");
    const QJsonArray orders = co_await completedOrders(client, storeId, range.from, range.to, orderColumns);
    QStringList ids;
    for (const QJsonValue &v : orders) ids << v.toObject().value(QStringLiteral("id")).toVariant().toString();

    QJsonArray lines;
    for (qsizetype group = 0; group < ids.size(); group += kIdsPerRead * kReadsAtOnce) {
        // Each group follows a wait, so the guard is asked again before the client is used for new
        // reads.
        guard.require();
        std::vector<QCoro::Task<QJsonArray>> reads;
        for (qsizetype i = group; i < qMin(ids.size(), group + kIdsPerRead * kReadsAtOnce); i += kIdsPerRead)
            reads.push_back(orderItems(client, ids.mid(i, kIdsPerRead)));
        // Awaited in the order they were made, so the lines are appended in order of id batch
        // whichever read finishes first.
        for (auto &read : reads) {
            const QJsonArray rows = co_await std::move(read);
            for (const QJsonValue &row : rows) lines.append(row);
        }
    }

    const QString productColumns =
        QStringLiteral("id,name,category,sell_price,cost_price,cost_price_latest,is_topping,is_raw_material");
    guard.require();
    const QJsonArray products = co_await activeProducts(client, storeId, productColumns);
    co_return tulixProductPerformance(orders, lines, products, limit);
}

// Counts people whose shift has a clock-in on the current local day and no clock-out. A shift
// begun before midnight falls outside the window.
QCoro::Task<TulixShiftSummary> TulixReadOnlyDataService::getStaffOnShift(QString storeId) const {
    validateStoreId(storeId);
    SupabaseClient *const client = m_client;  // `this` may be gone after a suspension
    const AwaitGuard guard(client);
    const QDate today = Clock::nowLocal().date();
    PostgrestQuery shifts = client->from(attendance::kShiftRoster);
    shifts.select(QStringLiteral("user_id,clock_in"));
    shifts.eq(QStringLiteral("store_id"), storeId);
    shifts.gte(QStringLiteral("clock_in"), isoUtc(localMidnight(today)));
    shifts.lt(QStringLiteral("clock_in"), isoUtc(localMidnight(today.addDays(1))));
    // A null needs the `is` filter; in SQL an equality test against null matches no row.
    shifts.is(QStringLiteral("clock_out"), QJsonValue());
    const PostgrestResponse open = co_await shifts.execute();
    guard.require();
    QStringList userIds;
    for (const QJsonValue &v : open.data.toArray()) {
        const QJsonValue id = v.toObject().value(QStringLiteral("user_id"));
        if (id.isNull() || id.isUndefined()) continue;
        const QString text = id.toVariant().toString();
        // Someone with two open shifts is counted once.
        if (!userIds.contains(text)) userIds << text;
    }
    TulixShiftSummary summary;
    // Returns the default summary without sending a name query for an empty id list.
    if (userIds.isEmpty()) co_return summary;
    PostgrestQuery users = client->from(QStringLiteral("user_accounts"));
    users.select(QStringLiteral("id,display_name"));
    users.in(QStringLiteral("id"), QJsonArray::fromStringList(userIds));
    const PostgrestResponse named = co_await users.execute();
    for (const QJsonValue &v : named.data.toArray()) {
        const QString name = text(v.toObject(), QStringLiteral("display_name"));
        if (!name.trimmed().isEmpty()) summary.names << name;
    }
    std::sort(summary.names.begin(), summary.names.end());
    // Counts ids, not names: an account with a blank or missing display name is still on shift, so
    // count can be larger than the list of names.
    summary.count = int(userIds.size());
    co_return summary;
}

QCoro::Task<QList<TulixStockAlert>> TulixReadOnlyDataService::getLowStock(QString storeId) const {
    validateStoreId(storeId);
    SupabaseClient *const client = m_client;  // `this` may be gone after a suspension
    const QString columns = QStringLiteral("id,name,stock_qty,min_stock");
    const QJsonArray rows = co_await activeProducts(client, storeId, columns);
    QList<TulixStockAlert> alerts;
    for (const QJsonValue &v : rows) {
        const QJsonObject p = v.toObject();
        TulixStockAlert a;
        a.name = text(p, QStringLiteral("name"));
        if (a.name.isEmpty()) a.name = kProduct;
        a.stock = numberOr0(p, QStringLiteral("stock_qty"));
        a.min = numberOr0(p, QStringLiteral("min_stock"));
        // Being exactly at the minimum already counts as low. Missing numbers read as zero, so a
        // product with neither stock nor minimum recorded is listed too, as 0 <= 0.
        if (a.stock <= a.min) alerts << a;
    }
    // Ordered by remaining stock and not by the gap to the minimum: 2 left of a minimum of 3 comes
    // before 5 left of a minimum of 50. Negative stock comes first.
    std::stable_sort(alerts.begin(), alerts.end(),
                     [](const TulixStockAlert &a, const TulixStockAlert &b) { return a.stock < b.stock; });
    co_return alerts;
}
