/*
 * Turns server answers, or the raw orders, payments, items and shifts, into the figures of the
 * dashboard and its reports. Totals come either ready-made through statsFromAnswer, or from
 * tallyStats, which adds up by staff id, followed by labelStats, which swaps ids for names; the
 * names can be looked up between the two. For the day chart, daysFromAnswer or daysFromOrders
 * fills a hash keyed by day, and dailyList lays it out over the range. The value readers give zero
 * or empty text for what they cannot read, so a bad field costs that figure and not the whole
 * screen.
 */
#include "core/models/dashboard_stats.h"

#include <QSet>
#include <QTimeZone>
#include <algorithm>
#include <cmath>

#include "core/models/shift_record.h"
#include "core/utils/canonical_json.h"
#include "core/utils/decimal_ratio.h"
#include "core/utils/server_time.h"

namespace {

// The tally key of payments without a staff id. namedCashiers leaves it out and labelStats gives
// it a fixed label, so it is not treated as a person's id.
const QString kUnassigned = QStringLiteral("unassigned");

bool present(const QJsonObject &o, const char *key) {
    const QJsonValue v = o.value(QLatin1String(key));
    return !v.isUndefined() && !v.isNull();
}

// The second key counts only when the first is absent or null. A first key holding 0 wins:
// total_amount 0 beside total 500 gives 0.
QJsonValue firstOf(const QJsonObject &o, const char *key, const char *otherKey) {
    return present(o, key) ? o.value(QLatin1String(key)) : o.value(QLatin1String(otherKey));
}

// daysFromAnswer and daysFromOrders store under this key and dailyList looks up by it, so the
// three must share one format.
QString dayKey(const QDate &d) { return d.toString(QStringLiteral("yyyy-MM-dd")); }

// Callers group by the date() and hour() of the result, so its time zone decides which day or hour
// an order falls in.
std::optional<QDateTime> localTimeOf(const QJsonValue &v) {
    if (!v.isString()) return std::nullopt;
    return parseServerTime(v.toString());
}

// The multiplication runs in 128 bits because revenue times the scale could overflow 64. Fewer
// than one order gives zero, which also avoids dividing by zero.
Decimal averageOf(qint64 revenue, qint64 orders) {
    if (orders < 1) return Decimal();
    return decimalFromRatio(__int128(revenue) * Decimal::kScale, orders).value_or(Decimal());
}

// "a1b2c3d4" becomes "NV-a1b2". Two ids with the same first four characters share a label, and
// labelStats then adds their figures together.
QString shortStaffLabel(const QString &id) { return QStringLiteral("NV-") + id.left(4); }

}  // namespace

// Built on the first call and kept until the program ends, so the returned reference can be held.
const DashboardStats &DashboardStats::zero() {
    static const DashboardStats z;
    return z;
}

namespace stats_read {

// A number loses its fraction, 12.7 giving 12, while text must be a whole base-10 number: "12"
// gives 12 but "12.7" gives 0.
qint64 asInt(const QJsonValue &v) {
    if (v.isUndefined() || v.isNull()) return 0;
    if (v.isDouble()) {
        const double d = std::trunc(v.toDouble());
        // Converting a double outside the range of qint64 is undefined behaviour. The bound sits
        // just below that type's maximum of about 9.22e18.
        if (!std::isfinite(d) || std::fabs(d) > 9.2e18) return 0;
        return qint64(d);
    }
    bool ok = false;
    const qint64 n = (v.isString() ? v.toString() : text(v)).trimmed().toLongLong(&ok, 10);
    return ok ? n : 0;
}

Decimal asDecimal(const QJsonValue &v) {
    if (v.isUndefined() || v.isNull()) return Decimal();
    if (v.isDouble()) return Decimal::fromJson(v).value_or(Decimal());
    if (v.isString()) return Decimal::parse(v.toString()).value_or(Decimal());
    return Decimal();
}

// Rounds one amount at a time, so sums built from it add whole đồng rather than rounding the final
// sum.
qint64 asDong(const QJsonValue &v) { return asDecimal(v).roundToWhole(); }

// With 17 significant digits a numeric id comes out plain, 12345 as "12345", and can serve as a
// key like a text id. Null, arrays and objects give an empty string.
QString text(const QJsonValue &v) {
    if (v.isString()) return v.toString();
    if (v.isDouble()) return QString::number(v.toDouble(), 'g', 17);
    if (v.isBool()) return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return QString();
}

}  // namespace stats_read

using namespace stats_read;

QString statsIso(qint64 epochMs) { return statsIso(QDateTime::fromMSecsSinceEpoch(epochMs, Qt::UTC)); }

// The Z in the pattern is a literal letter, so the conversion to UTC must come first for it to be
// true: 07:00 at UTC+7 is written as 00:00:00.000Z.
QString statsIso(const QDateTime &t) { return t.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ")); }

namespace {

// The keys of `object` in the order `order` gives, then any it does not name in the object's own.
QStringList keysInOrder(const QJsonObject &object, const QStringList &order) {
    QStringList out;
    // A listed key that the object lacks is dropped and a repeated one is taken once. With the
    // order b, a and an object holding a, b and c, the result is b, a, c.
    for (const QString &k : order)
        if (object.contains(k) && !out.contains(k)) out << k;
    // QJsonObject hands out its keys sorted, so an empty order gives the sorted keys.
    for (const QString &k : object.keys())
        if (!out.contains(k)) out << k;
    return out;
}

}  // namespace

// QJsonObject does not keep the order in which members were sent, so the raw text is read a second
// time with a reader whose objects are lists of pairs.
QStringList memberKeysInOrder(const QByteArray &text, const QString &member) {
    JsonValue whole;
    try {
        whole = CanonicalJson::read(text);
    } catch (const JsonFormatError &) {
        // Unreadable text costs only the order: keysInOrder then falls back to the object's own
        // keys.
        return {};
    }
    const JsonValue inner = whole.toObject().value(member);
    QStringList keys;
    for (const auto &entry : inner.toObject()) keys << entry.first;
    return keys;
}

// `text` should be the raw bytes of the same answer as `a`. It affects the order of the keyed
// figures, not their values, and may be empty.
DashboardStats statsFromAnswer(const QJsonObject &a, const QByteArray &text) {
    DashboardStats s;
    s.orders = asInt(a.value(QLatin1String("total_orders")));
    s.revenue = asDong(a.value(QLatin1String("total_revenue")));
    s.customers = asInt(a.value(QLatin1String("total_customers")));
    // Worked out only when the answer has no average; a sent 0 is kept. The fallback uses
    // s.revenue and s.orders, so those must be filled first.
    s.avgOrderValue = present(a, "avg_order_value") ? asDecimal(a.value(QLatin1String("avg_order_value")))
                                                    : averageOf(s.revenue, s.orders);
    s.cashRevenue = asDong(a.value(QLatin1String("cash_revenue")));
    s.transferRevenue = asDong(a.value(QLatin1String("transfer_revenue")));
    s.cardRevenue = asDong(a.value(QLatin1String("card_revenue")));
    // A member that is missing or not an object becomes an empty object, and the loops below then
    // add nothing for it.
    const auto ordered = [&](const QString &member) {
        const QJsonObject object = a.value(member).toObject();
        return std::pair(object, keysInOrder(object, text.isEmpty() ? QStringList() : memberKeysInOrder(text, member)));
    };
    const auto [cashiers, cashierOrder] = ordered(QStringLiteral("cashier_revenue"));
    for (const QString &k : cashierOrder) s.cashierRevenue[k] = asDong(cashiers.value(k));
    const auto [details, detailOrder] = ordered(QStringLiteral("cashier_details"));
    for (const QString &k : detailOrder) {
        // Without this skip, a null or plain number would show up as a cashier with four zero
        // amounts.
        if (!details.value(k).isObject()) continue;
        const QJsonObject d = details.value(k).toObject();
        s.cashierDetails[k] = CashierDetail{asDong(d.value(QLatin1String("cash"))), asDong(d.value(QLatin1String("transfer"))),
                                            asDong(d.value(QLatin1String("card"))), asDong(d.value(QLatin1String("total")))};
    }
    const auto [waiters, waiterOrder] = ordered(QStringLiteral("waiter_orders"));
    for (const QString &k : waiterOrder) s.waiterOrders[k] = asInt(waiters.value(k));
    return s;
}

// The ids whose names are worth looking up, in the order of their first payment.
QStringList StatsTally::namedCashiers() const {
    QStringList out;
    for (const QString &k : cashierKeys)
        if (k != kUnassigned) out << k;
    return out;
}

// Payments, when there are any, are the sole source of money; the orders then supply just the
// counts of orders, customers and waiters. `payments` is taken by value because the fallback below
// appends to it.
StatsTally tallyStats(const QJsonArray &orders, QList<StatsPayment> payments) {
    StatsTally t;
    // With no payments, one is made up per order. A single real payment switches this off, and
    // orders without a payment then add nothing to revenue.
    if (payments.isEmpty()) {
        for (const QJsonValue &value : orders) {
            const QJsonObject o = value.toObject();
            StatsPayment p;
            p.amount = asDong(firstOf(o, "total_amount", "total"));
            p.referenceId = text(o.value(QLatin1String("id")));
            const QJsonValue method = o.value(QLatin1String("payment_method"));
            // An order without a text payment method counts as cash. Because the method is set
            // here in each case, the second loop goes by it and does not consult fundType for
            // these rows.
            p.paymentMethod = method.isString() ? method.toString() : QStringLiteral("cash");
            p.fundType = *p.paymentMethod == QLatin1String("cash") ? QStringLiteral("cash") : QStringLiteral("bank");
            p.staffId = text(o.value(QLatin1String("staff_id")));
            payments << p;
        }
    }
    t.stats.orders = orders.size();
    // A set, so a customer with three orders counts once. Orders with a blank customer id add no
    // customer.
    QSet<QString> customers;
    for (const QJsonValue &value : orders) {
        const QJsonObject o = value.toObject();
        const QString customer = text(o.value(QLatin1String("customer_id"))).trimmed();
        if (!customer.isEmpty()) customers.insert(customer);
        const QString waiter = text(o.value(QLatin1String("waiter_id")));
        if (waiter.isEmpty()) continue;
        // Must come before the increment: operator[] creates the entry, after which the id would
        // look already known and never enter waiterIds.
        if (!t.byWaiter.contains(waiter)) t.waiterIds << waiter;
        ++t.byWaiter[waiter];
    }
    t.stats.customers = customers.size();
    for (const StatsPayment &p : payments) {
        t.stats.revenue += p.amount;
        // The payment's own method wins. Otherwise the fund decides: "bank" reads as transfer,
        // another non-empty fund is used as it stands, and an empty one means cash.
        QString method = p.paymentMethod ? *p.paymentMethod
                         : p.fundType == QLatin1String("bank") ? QStringLiteral("transfer")
                         : !p.fundType.isEmpty()               ? p.fundType
                                                               : QStringLiteral("cash");
        const QString key = p.staffId.isEmpty() ? kUnassigned : p.staffId;
        // As with the waiters, this check has to run before operator[] creates the entry.
        if (!t.byCashier.contains(key)) t.cashierKeys << key;
        CashierDetail &d = t.byCashier[key];
        // An unrecognised method lands in transfer. Wallet money enters revenue and the cashier's
        // total but none of the three parts: cash 50 and wallet 30 give revenue 80, cash 50,
        // transfer 0 and card 0.
        if (method == QLatin1String("cash")) {
            t.stats.cashRevenue += p.amount;
            d.cash += p.amount;
        } else if (method == QLatin1String("card")) {
            t.stats.cardRevenue += p.amount;
            d.card += p.amount;
        } else if (method != QLatin1String("wallet")) {
            t.stats.transferRevenue += p.amount;
            d.transfer += p.amount;
        }
        d.total += p.amount;
    }
    // Divides by the number of orders, not payments, so an order paid in two parts still counts
    // once.
    t.stats.avgOrderValue = averageOf(t.stats.revenue, t.stats.orders);
    return t;
}

// No name table at all gives short id labels, as when names could not be had. A table that lacks
// one id gives the hidden-staff label for that id.
DashboardStats labelStats(const StatsTally &t, const std::optional<QHash<QString, QString>> &cashierNames,
                          const std::optional<QHash<QString, QString>> &waiterNames) {
    DashboardStats s = t.stats;
    for (const QString &key : t.cashierKeys) {
        const CashierDetail &d = t.byCashier.value(key);
        QString label;
        if (key == kUnassigned) label = QStringLiteral("Không rõ thu ngân");
        else if (!cashierNames) label = shortStaffLabel(key);
        else label = cashierNames->value(key, QStringLiteral("Nhân viên ẩn"));
        // Added rather than assigned, because labels can coincide: two cashiers both named Lan
        // with 100 and 50 become one entry of 150.
        s.cashierRevenue[label] += d.total;
        CashierDetail &sum = s.cashierDetails[label];
        sum.cash += d.cash;
        sum.transfer += d.transfer;
        sum.card += d.card;
        sum.total += d.total;
    }
    for (const QString &id : t.waiterIds) {
        const QString label = waiterNames ? waiterNames->value(id, QStringLiteral("Nhân viên ẩn")) : shortStaffLabel(id);
        s.waiterOrders[label] += t.byWaiter.value(id);
    }
    return s;
}

// A row without a text name gets its own placeholder, different from the one labelStats uses for
// an id with no row. If an id repeats, the later row wins.
QHash<QString, QString> staffNames(const QJsonArray &rows) {
    QHash<QString, QString> out;
    for (const QJsonValue &value : rows) {
        const QJsonObject r = value.toObject();
        const QJsonValue name = r.value(QLatin1String("name"));
        out.insert(text(r.value(QLatin1String("id"))), name.isString() ? name.toString() : QStringLiteral("Chưa rõ"));
    }
    return out;
}

// Gives one entry per local day of the range, with zero figures for days missing from `byDay`, so
// a chart has no gaps.
QList<DailyRevenue> dailyList(qint64 fromMs, qint64 toMs, const QHash<QString, DailyRevenue> &byDay) {
    const QDate first = QDateTime::fromMSecsSinceEpoch(fromMs).date();
    const QDateTime start = first.startOfDay();
    const QDateTime to = QDateTime::fromMSecsSinceEpoch(toMs);
    // The end is exclusive. A `to` of 18:00 on the 5th is moved to midnight of the 6th, so the 5th
    // is included; a `to` of exactly 00:00 on the 5th stays, and the 4th is the last day.
    const QDateTime end = to == to.date().startOfDay() ? to : to.date().addDays(1).startOfDay();
    QList<DailyRevenue> out;
    if (end <= start) return out;
    // Rounded because a clock change makes a local day 23 or 25 hours long: three days of 71 hours
    // are 2.96 days, which must still give 3.
    const qint64 n = std::max<qint64>(1, qint64(std::llround(double(start.msecsTo(end)) / 86'400'000.0)));
    for (qint64 i = 0; i < n; ++i) {
        // Steps by calendar day, not by 24 hours, so a clock change cannot shift the date.
        const QDate day = first.addDays(i);
        DailyRevenue r = byDay.value(dayKey(day));
        // Set here because neither function that fills the hash sets the date.
        r.date = day.startOfDay();
        out << r;
    }
    return out;
}

QHash<QString, DailyRevenue> daysFromAnswer(const QJsonArray &answer) {
    QHash<QString, DailyRevenue> out;
    for (const QJsonValue &value : answer) {
        if (!value.isObject()) continue;
        const QJsonObject o = value.toObject();
        const QString dayText = text(firstOf(o, "report_date", "date")).trimmed();
        if (dayText.isEmpty()) continue;
        QDate day = QDate::fromString(dayText, Qt::ISODate);
        if (!day.isValid()) {
            const QDateTime t = QDateTime::fromString(dayText, Qt::ISODateWithMs);
            if (!t.isValid()) continue;
            // Reached only when the plain date reading failed. A time without an offset keeps its
            // written day; one with an offset or Z is put on its UTC day.
            day = t.timeSpec() == Qt::LocalTime ? t.date() : t.toUTC().date();
        }
        DailyRevenue r;
        r.revenue = asDong(firstOf(o, "total_revenue", "revenue"));
        r.orders = asInt(firstOf(o, "total_orders", "orders"));
        r.cashRevenue = asDong(o.value(QLatin1String("cash_revenue")));
        r.transferRevenue = asDong(o.value(QLatin1String("transfer_revenue")));
        r.discount = asDong(firstOf(o, "total_discount", "discount"));
        // Replaces rather than adds, so if two rows name the same day the later one stands.
        out.insert(dayKey(day), r);
    }
    return out;
}

QHash<QString, DailyRevenue> daysFromOrders(const QJsonArray &orders) {
    QHash<QString, DailyRevenue> out;
    for (const QJsonValue &value : orders) {
        const QJsonObject o = value.toObject();
        const std::optional<QDateTime> at = localTimeOf(o.value(QLatin1String("created_at")));
        // An order without a readable creation time belongs to no day and is left out of the
        // figures altogether.
        if (!at) continue;
        const qint64 amount = asDong(firstOf(o, "total_amount", "total"));
        const QJsonValue m = o.value(QLatin1String("payment_method"));
        const QString method = (m.isString() ? m.toString() : QStringLiteral("cash")).trimmed().toLower();
        DailyRevenue &r = out[dayKey(at->date())];
        r.revenue += amount;
        ++r.orders;
        r.discount += asDong(o.value(QLatin1String("discount")));
        // Card and unknown methods count as transfer here. Wallet money stays in revenue alone, so
        // cash plus transfer can be less than revenue.
        if (method == QLatin1String("cash")) r.cashRevenue += amount;
        else if (method != QLatin1String("wallet")) r.transferRevenue += amount;
    }
    return out;
}

// The position in the list equals the hour, which hoursFromOrders relies on when it uses the hour
// as an index.
QList<HourlyRevenue> emptyHours() {
    QList<HourlyRevenue> out;
    for (int h = 0; h < 24; ++h) out << HourlyRevenue{h, 0, 0};
    return out;
}

QList<HourlyRevenue> hoursFromOrders(const QJsonArray &orders) {
    QList<HourlyRevenue> out = emptyHours();
    for (const QJsonValue &value : orders) {
        const QJsonObject o = value.toObject();
        const std::optional<QDateTime> at = localTimeOf(o.value(QLatin1String("created_at")));
        if (!at) continue;
        HourlyRevenue &h = out[at->time().hour()];
        h.revenue += asDong(o.value(QLatin1String("total_amount")));
        ++h.orders;
    }
    return out;
}

// Keeps the order and length of the answer; it neither sorts nor cuts. Entries without a product
// id are dropped.
QList<TopProduct> topProductsFromAnswer(const QJsonArray &answer) {
    QList<TopProduct> out;
    for (const QJsonValue &value : answer) {
        if (!value.isObject()) continue;
        const QJsonObject o = value.toObject();
        TopProduct p{text(o.value(QLatin1String("product_id"))), text(o.value(QLatin1String("product_name"))),
                     asDecimal(o.value(QLatin1String("total_qty"))), asDong(o.value(QLatin1String("total_revenue")))};
        if (!p.productId.isEmpty()) out << p;
    }
    return out;
}

// Sums by product id first, then filters by category, sorts by revenue and cuts to `limit`. No
// category means no filter.
QList<TopProduct> topProductsFromItems(const QJsonArray &items, const std::optional<QString> &category,
                                       const QHash<QString, QString> &categoryOf, int limit) {
    struct Agg {
        TopProduct product;
        QString nameLineId;  // the line the name was taken from: the first by id
    };
    QHash<QString, Agg> byId;
    QStringList order;
    for (const QJsonValue &value : items) {
        const QJsonObject it = value.toObject();
        const QString id = text(it.value(QLatin1String("product_id")));
        if (id.isEmpty()) continue;
        const QString lineId = text(it.value(QLatin1String("id")));
        const QString name = text(firstOf(it, "product_name", "name"));
        // A product may appear under several names. The name from the line with the smallest id,
        // compared as text, is kept, so the result does not depend on the order of the items.
        auto found = byId.find(id);
        if (found == byId.end()) {
            order << id;
            found = byId.insert(id, Agg{TopProduct{id, name, Decimal(), 0}, lineId});
        } else if (lineId < found->nameLineId) {
            found->product.productName = name;
            found->nameLineId = lineId;
        }
        found->product.totalQty += asDecimal(firstOf(it, "quantity", "qty"));
        found->product.totalRevenue += asDong(it.value(QLatin1String("subtotal")));
    }
    QList<TopProduct> out;
    for (const QString &id : order) {
        // A product absent from `categoryOf` reads as an empty category and so drops out when a
        // non-empty one is asked for.
        if (category && categoryOf.value(id) != *category) continue;
        out << byId.value(id).product;
    }
    // The id settles the last tie. As ids are unique here, the order is fully determined even
    // though std::sort is not stable.
    std::sort(out.begin(), out.end(), [](const TopProduct &a, const TopProduct &b) {
        if (a.totalRevenue != b.totalRevenue) return a.totalRevenue > b.totalRevenue;
        if (a.productName != b.productName) return codePointLess(a.productName, b.productName);
        return codePointLess(a.productId, b.productId);
    });
    // A negative limit is treated as zero, since a list cannot be resized below that.
    if (out.size() > limit) out.resize(std::max(0, limit));
    return out;
}

// QString's own comparison works on UTF-16 units, which puts characters above U+FFFF before those
// from U+E000 to U+FFFF. Whole code points avoid that. No language rules apply: "Z" comes before
// "a", and "Đ" after "z".
bool codePointLess(const QString &a, const QString &b) {
    const QList<uint> x = a.toUcs4();
    const QList<uint> y = b.toUcs4();
    return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end());
}

// Blank names go, but the others are kept untrimmed, so "Trà" and "Trà " remain two categories.
QStringList sortedCategories(const QStringList &values) {
    QStringList out;
    for (const QString &v : values)
        if (!v.trimmed().isEmpty() && !out.contains(v)) out << v;
    std::sort(out.begin(), out.end(), codePointLess);
    return out;
}

// Blank text becomes none, which topProductsFromItems takes as no filter.
std::optional<QString> normalizedCategory(const std::optional<QString> &category) {
    if (!category) return std::nullopt;
    const QString t = category->trimmed();
    if (t.isEmpty()) return std::nullopt;
    return t;
}

// The total comes from the vouchers and the top lines from the items, so the two need not add up
// to the same sum.
PurchaseSummary purchaseSummaryOf(const QJsonArray &vouchers, const QJsonArray &items) {
    PurchaseSummary out;
    for (const QJsonValue &v : vouchers) out.total += asDecimal(v.toObject().value(QLatin1String("total_amount")));
    out.vouchers = vouchers.size();
    QList<PurchaseSummary::Line> lines;
    for (const QJsonValue &v : items) {
        const QJsonObject it = v.toObject();
        const QJsonValue n = it.value(QLatin1String("product_name"));
        // Items without a name are gathered under "?".
        const QString name = n.isUndefined() || n.isNull() ? QStringLiteral("?") : text(n);
        auto found = std::find_if(lines.begin(), lines.end(), [&](const PurchaseSummary::Line &l) { return l.name == name; });
        // insert() returns a fresh iterator, which is needed because growing the list can
        // invalidate the old one.
        if (found == lines.end()) found = lines.insert(lines.end(), PurchaseSummary::Line{name, Decimal(), Decimal()});
        found->qty += asDecimal(it.value(QLatin1String("quantity")));
        found->cost += asDecimal(it.value(QLatin1String("subtotal")));
    }
    // Stable, so products of equal cost stay in the order they were first met. The cut to five
    // must follow the sort.
    std::stable_sort(lines.begin(), lines.end(), [](const auto &a, const auto &b) { return a.cost > b.cost; });
    if (lines.size() > 5) lines.resize(5);
    out.top = lines;
    return out;
}

AttendanceReport attendanceReportOf(const QJsonArray &shifts, const QJsonArray &staff, std::optional<double> storeLat,
                                    std::optional<double> storeLng, double radiusMetres, const QDateTime &now) {
    QHash<QString, std::pair<QString, QString>> people;
    for (const QJsonValue &v : staff) {
        const QJsonObject r = v.toObject();
        const QString id = text(r.value(QLatin1String("id")));
        if (id.isEmpty()) continue;
        const QJsonValue name = r.value(QLatin1String("name")), role = r.value(QLatin1String("role"));
        people.insert(id, {name.isString() ? name.toString() : QStringLiteral("Nhân viên"),
                           role.isString() ? role.toString() : QStringLiteral("cashier")});
    }
    AttendanceReport out;
    QList<QString> order;
    QHash<QString, StaffReportRow> byUser;
    for (const QJsonValue &v : shifts) {
        const QJsonObject r = v.toObject();
        const QString user = text(r.value(QLatin1String("user_id")));
        if (user.isEmpty()) continue;
        const std::optional<QDateTime> in = localTimeOf(r.value(QLatin1String("clock_in")));
        // A shift without a readable start counts nowhere, not even in totalShifts.
        if (!in) continue;
        // A shift still open, or with an unreadable end, is counted up to `now`.
        const QDateTime end = localTimeOf(r.value(QLatin1String("clock_out"))).value_or(now);
        // Leftover seconds are dropped per shift: 1 h 30 min 59 s gives 90 minutes.
        const qint64 minutes = in->secsTo(end) / 60;
        const bool late = r.value(QLatin1String("is_late")).toBool(false);
        const QJsonValue lat = r.value(QLatin1String("latitude")), lng = r.value(QLatin1String("longitude"));
        const QJsonValue located = r.value(QLatin1String("has_location")), offPlace = r.value(QLatin1String("off_location"));
        // The roster keeps co-workers' positions to itself and says where they were instead.
        const bool withoutLocation = located.isBool() ? !located.toBool() : !lat.isDouble() || !lng.isDouble();
        bool away = false;
        // An explicit off_location wins over the distance. Without it, the distance is worked out
        // when the shift and the shop both have a position; otherwise the shift is not counted as
        // away.
        if (offPlace.isBool()) {
            away = offPlace.toBool();
        } else if (!withoutLocation && storeLat && storeLng) {
            const double d = attendance::distanceMetres(lat.toDouble(), lng.toDouble(), *storeLat, *storeLng);
            away = attendance::isOffLocation(d, radiusMetres);  // the rule of the shift row's badge
        }
        ++out.totalShifts;
        out.totalMinutes += minutes;
        out.lateCount += late;
        out.offLocationCount += away;
        // A row is made at a person's first shift, so staff without shifts do not appear. An id
        // missing from `staff` still gets a row, labelled with the id.
        if (!byUser.contains(user)) {
            order << user;
            const auto who = people.constFind(user);
            byUser.insert(user, who != people.constEnd()
                                    ? StaffReportRow{who->first, who->second}
                                    : StaffReportRow{QStringLiteral("Ẩn danh (") + user + QStringLiteral(")"), QStringLiteral("staff")});
        }
        StaffReportRow &row = byUser[user];
        ++row.shifts;
        row.minutes += minutes;
        row.late += late;
        row.offLocation += away;
        row.noGps += withoutLocation;
    }
    // Hours are derived from summed minutes, not added up shift by shift, so rounding does not
    // pile up: 90 minutes give 1.5.
    const auto hoursOf = [](qint64 minutes) { return decimalFromRatio(__int128(minutes) * Decimal::kScale, 60).value_or(Decimal()); };
    for (const QString &user : order) {
        StaffReportRow row = byUser.value(user);
        row.hours = hoursOf(row.minutes);
        out.rows << row;
    }
    out.totalHours = hoursOf(out.totalMinutes);
    // Longest time first; people with equal minutes keep the order of their first shifts.
    std::stable_sort(out.rows.begin(), out.rows.end(), [](const StaffReportRow &a, const StaffReportRow &b) { return a.minutes > b.minutes; });
    return out;
}

QString hoursText(qint64 minutes) {
    // Tenths of an hour are minutes ÷ 6; a half goes up, toward the larger value.
    const qint64 shifted = minutes + 3;
    // C++ division cuts toward zero, so a negative remainder needs one less to round down: -4
    // minutes give -1 / 6 = 0, then -1, shown as "-0.1". For 93 minutes, 96 / 6 = 16 gives "1.6".
    const qint64 tenths = shifted / 6 - (shifted % 6 < 0 ? 1 : 0);
    // The sign is written separately because -1 / 10 is 0 and would lose the minus.
    const qint64 size = tenths < 0 ? -tenths : tenths;
    return (tenths < 0 ? QStringLiteral("-") : QString()) + QString::number(size / 10) + u'.' + QString::number(size % 10);
}
