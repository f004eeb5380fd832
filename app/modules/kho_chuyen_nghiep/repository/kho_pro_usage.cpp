/*
 * Works out ingredient usage and cost per day, and how many servings the present stock allows. The
 * free functions compute from JSON rows already read, while the repository methods fetch those
 * rows and hand them over. Production usage comes from log rows that carry their own cost; sales
 * usage comes from stock movements priced with the products' cost at the time of the report.
 * Periods include their start and exclude their end, are sent in UTC, and costs are grouped by
 * local day.
 */
#include "modules/kho_chuyen_nghiep/repository/kho_pro_usage.h"

#include <algorithm>

#include "core/clock/clock.h"
#include "modules/kho_chuyen_nghiep/repository/kho_chuyen_nghiep_repository.h"
#include "modules/kho_chuyen_nghiep/repository/kho_pro_rows.h"
#include "core/repositories/paged_reads.h"
#include "core/services/postgrest_query.h"
#include "core/services/supabase_client.h"
#include "core/utils/app_error.h"
#include "core/utils/await_guard.h"
#include "core/utils/decimal_ratio.h"
#include "core/utils/recipe_units.h"

// Shown in sales usage when a movement's product is not among the products read, or has no name.
const QString kDeletedIngredientName = QStringLiteral("(nguyên liệu đã xoá)");

namespace {

// Marked noreturn so that numberField may end on this call without a return value.
[[noreturn]] void badField(const char *key) {
    throw AppException(QStringLiteral("Dữ liệu không hợp lệ: ") + QLatin1String(key));
}

// A numeric field: absent or null is 0; anything but a number (or a number as text) fails.
Decimal numberField(const QJsonObject &row, const char *key) {
    // Stricter than kho_pro_rows::number, which falls back to a default: an unreadable amount
    // stops the report instead of silently lowering a total.
    const QJsonValue v = row.value(QLatin1String(key));
    if (v.isNull() || v.isUndefined()) return Decimal();
    if (v.isString()) {
        if (auto d = Decimal::parse(v.toString())) return *d;
        badField(key);
    }
    if (auto d = Decimal::fromJson(v)) return *d;
    badField(key);
}

// Absent and null give none; a value of another type throws, as in numberField.
std::optional<QString> textField(const QJsonObject &row, const char *key) {
    const QJsonValue v = row.value(QLatin1String(key));
    if (v.isNull() || v.isUndefined()) return std::nullopt;
    if (!v.isString()) badField(key);
    return v.toString();
}

// An id sent as text or as a number, as text.
std::optional<QString> idField(const QJsonObject &row, const char *key) {
    // A numeric 42 becomes "42", so an id matches its product whichever way the server sends it.
    // Other types give none, and each caller picks its own placeholder.
    const QJsonValue v = row.value(QLatin1String(key));
    if (v.isString()) return v.toString();
    if (v.isDouble()) return QString::number(v.toInteger());
    return std::nullopt;
}

// New days go to the end and existing ones stay in place, so the list is in order of first
// appearance. aggregateSalesUsage depends on this, because it remembers positions in the list.
void addTo(CostByDay &days, const QString &day, Decimal amount) {
    for (DayAmount &d : days)
        if (d.day == day) {
            d.amount += amount;
            return;
        }
    days << DayAmount{day, amount};
}

// Highest cost first; rows of equal cost keep the order in which they were first seen.
void sortByCost(QList<IngredientUsage> &rows) {
    std::stable_sort(rows.begin(), rows.end(),
                     [](const IngredientUsage &a, const IngredientUsage &b) { return a.totalCost > b.totalCost; });
}

}  // namespace

// The local calendar day of a stamp: 2024-03-01T18:30:00Z on a device at UTC+7 is 2024-03-02. A
// missing or unreadable stamp counts as today, so its cost still shows up; a value that is not
// text throws.
QString usageDayKey(const QJsonValue &createdAt) {
    if (!createdAt.isNull() && !createdAt.isUndefined() && !createdAt.isString()) badField("created_at");
    QDateTime at = QDateTime::fromString(createdAt.toString(), Qt::ISODateWithMs);
    if (!at.isValid()) at = QDateTime::fromString(createdAt.toString(), Qt::ISODate);
    if (!at.isValid()) at = Clock::nowLocal();
    return at.toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd"));
}

// Turns a local bound into the UTC form that created_at is compared with. Local midnight of
// 2024-03-02 at UTC+7 becomes 2024-03-01T17:00:00.000Z.
QString usageBound(const QDateTime &local) { return local.toUTC().toString(Qt::ISODateWithMs); }

namespace {

// A stamp without its seconds: stamps that share it name instants of one minute in one zone, and
// zones move their clocks by whole minutes, so they fall on one local day. The shape of the
// seconds stays in it (they read alike), and seconds that could round up into the next minute
// (59 with a fraction, read to the millisecond) leave it out. None for a stamp of another shape,
// which is read on its own.
std::optional<QString> minuteOf(const QJsonValue &createdAt) {
    // The result is a lookup key, not a time. For example, 2024-03-01T10:15:20.123456+00:00
    // becomes 2024-03-01T10:15:.6|+00:00, where 6 is the number of fraction digits.
    if (!createdAt.isString()) return std::nullopt;
    const QString s = createdAt.toString();
    const auto digit = [&s](qsizetype i) { return i < s.size() && s.at(i).isDigit(); };
    // The first 16 characters run up to the minutes; the separators are checked by position so
    // that another layout is not cut in the wrong place.
    if (s.size() < 16 || s.at(4) != u'-' || s.at(7) != u'-' || s.at(10) != u'T' || s.at(13) != u':') return std::nullopt;
    qsizetype i = 16;
    QString shape = QStringLiteral("|");
    if (i < s.size() && s.at(i) == u':') {
        if (!digit(i + 1) || !digit(i + 2)) return std::nullopt;
        const int seconds = (s.at(i + 1).unicode() - u'0') * 10 + (s.at(i + 2).unicode() - u'0');
        // A seconds value of 60 or more has no key, so usageDayKey reads that stamp in full.
        if (seconds > 59) return std::nullopt;
        i += 3;
        shape = QStringLiteral(":|");
        if (i < s.size() && s.at(i) == u'.') {
            const qsizetype start = ++i;
            while (digit(i)) ++i;
            if (i == start || seconds == 59) return std::nullopt;
            shape = QStringLiteral(":.") + QString::number(i - start) + u'|';
        }
    }
    // What follows the seconds is the zone text. Keeping it in the key separates equal clock times
    // in different zones, which may fall on different local days.
    return s.first(16) + shape + s.sliced(i);
}

}  // namespace

// One pass over the movements fills both the cost per day and the usage per ingredient. A delta of
// -3 for a product costing 2000 adds 3 to its quantity and 6000 to both its cost and that day's.
// Products without a movement do not appear.
SalesUsage aggregateSalesUsage(const QJsonArray &movements, const QHash<QString, QJsonObject> &products) {
    SalesUsage out;
    // Each product is looked up and costed once, at its first movement; each minute's day is
    // worked out once.
    struct Seen {
        // A position, not a pointer, because the list may move its elements as it grows.
        qsizetype row = 0;
        Decimal unitCost;
    };
    QHash<QString, Seen> seen;
    QHash<QString, qsizetype> dayOfMinute;
    for (const QJsonValue &value : movements) {
        const QJsonObject m = value.toObject();
        // Stock going out has a negative delta, so the sign is turned. Movements that add stock or
        // change nothing are skipped and do not reduce the usage.
        const Decimal used = -numberField(m, "delta");
        if (used <= Decimal()) continue;
        // Movements without a usable id share the empty string, so together they form one row.
        const QString id = idField(m, "product_id").value_or(QString());
        auto at = seen.constFind(id);
        const bool first = at == seen.constEnd();
        // The product is looked up only for the first movement of an id. Later ones leave `p`
        // empty and take their cost from `seen`, so product fields may be read only where `first`
        // holds.
        const auto product = first ? products.constFind(id) : products.constEnd();
        const bool known = product != products.constEnd();
        const QJsonObject p = known ? *product : QJsonObject();
        const Decimal unitCost =
            first ? effectiveUnitCost(numberField(p, "cost_price_latest"), numberField(p, "cost_price")) : at->unitCost;
        const Decimal cost = decimalProduct(unitCost, used);
        const QJsonValue createdAt = m.value(QStringLiteral("created_at"));
        const std::optional<QString> minute = minuteOf(createdAt);
        const auto day = minute ? dayOfMinute.constFind(*minute) : dayOfMinute.constEnd();
        if (day != dayOfMinute.constEnd()) {
            // The stored position is still right because days are only appended and the day list
            // is not sorted here.
            out.costByDate[*day].amount += cost;
        } else {
            const QString key = usageDayKey(createdAt);
            addTo(out.costByDate, key, cost);
            if (minute) {
                // The day was added or found just above, so the search is sure to end. It runs
                // once per distinct minute, not once per movement.
                qsizetype index = 0;
                while (out.costByDate.at(index).day != key) ++index;
                dayOfMinute.insert(*minute, index);
            }
        }
        if (first) {
            IngredientUsage row;
            row.ingredientId = id;
            const std::optional<QString> name = textField(p, "name");
            row.ingredientName = known && name ? *name : kDeletedIngredientName;
            row.unit = textField(p, "unit").value_or(QString());
            row.conversionRate = numberField(p, "conversion_rate");
            row.conversionUnit = textField(p, "conversion_unit").value_or(QString());
            // The size is taken before the append below, which makes it the position the new row
            // is about to get.
            at = seen.insert(id, Seen{out.ingredients.size(), unitCost});
            out.ingredients << row;
        }
        IngredientUsage &row = out.ingredients[at->row];
        row.totalQty += used;
        row.totalCost += cost;
    }
    // Sorting has to wait until the loop is over, since it would invalidate the positions held in
    // `seen`.
    sortByCost(out.ingredients);
    return out;
}

// Sums the logged quantities and costs per ingredient. Name and unit come from the first log row
// of an ingredient, and later rows are added as they are, without unit conversion. Logs without an
// id are gathered under "?".
QList<IngredientUsage> groupProductionUsage(const QJsonArray &logs) {
    QList<IngredientUsage> out;
    QHash<QString, qsizetype> rowOf;
    for (const QJsonValue &value : logs) {
        const QJsonObject log = value.toObject();
        const QString id = idField(log, "ingredient_id").value_or(QStringLiteral("?"));
        auto at = rowOf.constFind(id);
        if (at == rowOf.constEnd()) {
            IngredientUsage row;
            row.ingredientId = id;
            row.ingredientName = textField(log, "ingredient_name");
            row.unit = textField(log, "unit").value_or(QString());
            // As in the sales report, the size before the append is the new row's position;
            // sorting happens after the last use of these positions.
            at = rowOf.insert(id, out.size());
            out << row;
        }
        IngredientUsage &row = out[*at];
        row.totalQty += numberField(log, "qty_used");
        row.totalCost += numberField(log, "total_cost");
    }
    sortByCost(out);
    return out;
}

// Adds up the stored costs, so later price changes do not alter past days. Days come in the order
// in which the logs first mention them, and days without logs are left out.
CostByDay productionCostByDay(const QJsonArray &logs) {
    CostByDay out;
    for (const QJsonValue &value : logs) {
        const QJsonObject log = value.toObject();
        addTo(out, usageDayKey(log.value(QStringLiteral("created_at"))), numberField(log, "total_cost"));
    }
    return out;
}

namespace {
constexpr qint64 S = Decimal::kScale;
}

// Each line allows stock divided by need, rounded down, and the smallest result decides: 1000 g of
// flour at 300 g gives 3, 10 eggs at 2 give 5, so the answer is 3. Lines that cannot be measured
// set no limit, but an ingredient without a product row has zero stock and brings the result to 0.
qint64 maxServingsFrom(const RecipeModel &recipe, const QHash<QString, QJsonObject> &rows) {
    std::optional<qint64> least;
    for (const RecipeIngredientModel &line : recipe.ingredientLines) {
        if (!line.ingredientId) continue;
        const auto found = rows.constFind(*line.ingredientId);
        const QJsonObject row = found != rows.constEnd() ? *found : QJsonObject();
        const Decimal stock = kho_pro_rows::number(row.value(QStringLiteral("stock_qty")));
        const QJsonValue unitValue = row.value(QStringLiteral("unit"));
        // A missing unit falls back to the line's own, so the quantities are compared without a
        // unit change.
        const QString stockUnit = unitValue.isString() ? unitValue.toString() : line.unit;
        Decimal need = line.quantity;
        if (need <= Decimal()) continue;
        // The yield factor raises the need to what must leave the stock: 200 usable at a factor of
        // 0.8 takes 250. A factor of zero or less is ignored.
        if (line.yieldFactor > Decimal()) need = decimalFromRatio(__int128(need.units()) * S, line.yieldFactor.units()).value_or(Decimal());
        const std::optional<Decimal> converted =
            convertRecipeQty(need, line.unit, stockUnit, kho_pro_rows::text(row, "conversion_unit"),
                             kho_pro_rows::number(row.value(QStringLiteral("conversion_rate"))));
        // A line whose unit cannot be converted is passed over. The test for zero also protects
        // the division below.
        if (!converted || *converted <= Decimal()) continue;
        // Floor of a ratio that may be negative.
        const qint64 units = stock.units();
        // Both numbers carry the same scale, so it cancels out and leaves whole servings. C++
        // division cuts toward zero, so -5 / 2 gives -2, and the correction below makes it the
        // floor, -3.
        qint64 covered = units / converted->units();
        if (units % converted->units() != 0 && units < 0) --covered;
        least = least ? std::min(*least, covered) : covered;
    }
    // Negative stock is reported as 0 servings. A recipe in which no line set a limit also gives
    // 0, not "unlimited".
    return least ? std::max<qint64>(*least, 0) : 0;
}

// Fetches the recipe's products and leaves the arithmetic to maxServingsFrom. The read is limited
// to the store, so an ingredient not found there counts as having no stock. No store, no lines or
// no ingredient ids give 0 without a read.
QCoro::Task<qint64> KhoProRepository::getMaxServings(RecipeModel recipe) const {
    const AwaitGuard guard(this);
    const StoreInfo info = co_await m_storeInfo();
    guard.require();
    if (!info.storeId || recipe.ingredientLines.isEmpty()) co_return 0;
    QStringList ids;
    for (const RecipeIngredientModel &l : recipe.ingredientLines)
        if (l.ingredientId && !ids.contains(*l.ingredientId)) ids << *l.ingredientId;
    if (ids.isEmpty()) co_return 0;
    const QString storeId = *info.storeId;
    const paged_reads::Filter ofStore = [storeId](PostgrestQuery &q) { q.eq(QStringLiteral("store_id"), storeId); };
    SupabaseClient *const c = &client();
    const QString table = QStringLiteral("products");
    const QString columns = QStringLiteral("id,stock_qty,unit,conversion_rate,conversion_unit");
    const QString idColumn = QStringLiteral("id");
    const QJsonArray rows = co_await paged_reads::readAmong(c, table, columns, idColumn, ids, ofStore);
    QHash<QString, QJsonObject> byId;
    for (const QJsonValue &v : rows) byId.insert(kho_pro_rows::text(v.toObject(), "id"), v.toObject());
    co_return maxServingsFrom(recipe, byId);
}

// Reads of the repository ------------------------------------------------------------------------

namespace {

// Shared by both production reports. Arguments are taken by value because the coroutine may still
// be suspended when a caller's temporaries are gone. The lower bound is included and the upper one
// excluded, so a log on the boundary of two adjacent periods is counted in one of them.
QCoro::Task<QJsonArray> productionLogs(SupabaseClient *client, QString storeId, QString columns, QDateTime from,
                                       QDateTime to) {
    const QString lower = usageBound(from);
    const QString upper = usageBound(to);
    const paged_reads::Filter filter = [storeId, lower, upper](PostgrestQuery &q) {
        q.eq(QStringLiteral("store_id"), storeId);
        q.gte(QStringLiteral("created_at"), lower);
        q.lt(QStringLiteral("created_at"), upper);
    };
    // Paged: a busy month has more log rows than one answer carries.
    const QString table = QStringLiteral("production_logs");
    co_return co_await paged_reads::readAll(client, table, columns, filter);
}

}  // namespace

// Cost of logged production per local day. An empty result can mean that there is no store or that
// nothing was logged. Nothing after the read touches the repository, so the guard is not checked
// again.
QCoro::Task<CostByDay> KhoProRepository::getFoodCostByDate(QDateTime from, QDateTime to) const {
    const AwaitGuard guard(this);
    const StoreInfo info = co_await m_storeInfo();
    guard.require();
    if (!info.storeId) co_return CostByDay{};
    SupabaseClient *const c = &client();
    const QString storeId = *info.storeId;
    const QString columns = QStringLiteral("id,total_cost,created_at");
    const QJsonArray logs = co_await productionLogs(c, storeId, columns, from, to);
    co_return productionCostByDay(logs);
}

// Usage per ingredient from the production logs, with names and costs as they were when logged. An
// ingredient whose product has since been deleted therefore keeps its name here.
QCoro::Task<QList<IngredientUsage>> KhoProRepository::getIngredientConsumption(QDateTime from, QDateTime to) const {
    const AwaitGuard guard(this);
    const StoreInfo info = co_await m_storeInfo();
    guard.require();
    if (!info.storeId) co_return QList<IngredientUsage>{};
    SupabaseClient *const c = &client();
    const QString storeId = *info.storeId;
    const QString columns = QStringLiteral("id,ingredient_id,ingredient_name,qty_used,unit,total_cost");
    const QJsonArray logs = co_await productionLogs(c, storeId, columns, from, to);
    co_return groupProductionUsage(logs);
}

// Reads the movements first, then the store's products, and joins the two in memory. Costs follow
// the products' prices at the time of the call, so the same period can show another cost after a
// price change.
QCoro::Task<SalesUsage> KhoProRepository::getSalesIngredientUsage(QDateTime from, QDateTime to) const {
    const AwaitGuard guard(this);
    const StoreInfo info = co_await m_storeInfo();
    guard.require();
    if (!info.storeId) co_return SalesUsage{};
    const QString storeId = *info.storeId;
    const QString lower = usageBound(from);
    const QString upper = usageBound(to);
    const paged_reads::Filter movementFilter = [storeId, lower, upper](PostgrestQuery &q) {
        q.eq(QStringLiteral("store_id"), storeId);
        // Movements written by deductIngredients for production orders carry the reason
        // "production", so they stay out of this report.
        q.eq(QStringLiteral("reason"), QStringLiteral("recipe_usage"));
        q.gte(QStringLiteral("created_at"), lower);
        q.lt(QStringLiteral("created_at"), upper);
    };
    SupabaseClient *const c = &client();
    // The raw client pointer is used for a second read after an await, so it has a guard of its
    // own; the repository itself is not needed by then.
    const AwaitGuard clientLive(c);
    const QString movementTable = QStringLiteral("stock_movements");
    const QString movementColumns = QStringLiteral("product_id,delta,created_at");
    // Ordered by id for steady pages; the id itself is not read.
    const QString idOrder = QStringLiteral("id");
    const QJsonArray movements =
        co_await paged_reads::readAll(c, movementTable, movementColumns, movementFilter, idOrder, false);
    // With no movements there is nothing to price, so the product read is saved.
    if (movements.isEmpty()) co_return SalesUsage{};
    clientLive.require();
    const paged_reads::Filter ofStore = [storeId](PostgrestQuery &q) { q.eq(QStringLiteral("store_id"), storeId); };
    const QString productTable = QStringLiteral("products");
    const QString productColumns =
        QStringLiteral("id,name,unit,cost_price_latest,cost_price,conversion_rate,conversion_unit");
    const QJsonArray products = co_await paged_reads::readAll(c, productTable, productColumns, ofStore, idOrder, false);
    QHash<QString, QJsonObject> byId;
    byId.reserve(products.size());
    for (const QJsonValue &v : products) {
        const QJsonObject p = v.toObject();
        const QJsonValue id = p.value(QStringLiteral("id"));
        // Numeric ids are written as text in the same way as idField does; otherwise the movements
        // would not find their products and would show up as deleted ingredients.
        byId.insert(id.isString() ? id.toString() : QString::number(id.toInteger()), p);
    }
    co_return aggregateSalesUsage(movements, byId);
}
