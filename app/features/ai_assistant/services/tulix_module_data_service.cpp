/*
 * Gathers a store's stock, cash-book, attendance, customer and promotion rows and boils them down
 * to small JSON fact objects for the assistant, along with the rules on who may see which.
 * TulixModuleDataService::perms reads the membership, settings, role and staff rows, and
 * resolveTulixPerms turns them into the rights that tulixModuleAccess checks per module. Each
 * loading method starts its independent reads before awaiting them, then hands the arrays to a
 * matching free function such as tulixKhoFacts. Those functions do no reading of their own and
 * take the current time as an argument where they need it. tulixModulesText turns finished facts
 * into one Vietnamese line per module.
 */
#include "features/ai_assistant/services/tulix_module_data_service.h"

#include <QJsonDocument>
#include <QMap>
#include <algorithm>
#include <cmath>

#include "core/clock/clock.h"
#include "core/models/shift_record.h"
#include "core/repositories/paged_reads.h"
#include "modules/kho_chuyen_nghiep/repository/recipe_product_ids.h"
#include "core/services/postgrest_query.h"
#include "core/services/staff_service.h"
#include "core/services/supabase_client.h"
#include "core/utils/app_error.h"
#include "core/utils/await_guard.h"
#include "core/utils/decimal.h"
#include "features/ai_assistant/help/help_search.h"

namespace {

// Gives a string as it is and null or a missing key as empty text; other values go through
// QVariant, so the number 5 becomes "5" and true becomes "true". Ids are compared by this text, so
// an id sent as a number matches the same id sent as a string.
QString textOf(const QJsonValue &v) {
    if (v.isString()) return v.toString();
    if (v.isNull() || v.isUndefined()) return {};
    return v.toVariant().toString();
}

// The last resort of resolveTulixPerms, reached only when no role row, staff row or perm_ setting
// gives a module list. An unlisted role gets an empty list, so a new canonical role opens nothing
// here until it has a branch.
QStringList builtInModules(const QString &canonicalRole) {
    if (canonicalRole == u"manager")
        return {u"pos"_qs, u"kho"_qs, u"kho_pro"_qs, u"ban"_qs, u"kitchen"_qs, u"finance"_qs, u"report"_qs,
                u"tinhluong"_qs, u"velt_ops"_qs, u"log_viewer"_qs};
    if (canonicalRole == u"cashier")
        return {u"pos"_qs, u"ban"_qs, u"velt_ops"_qs, u"chamcong"_qs, u"report"_qs, u"kho"_qs, u"kitchen"_qs,
                u"bill_printer"_qs};
    if (canonicalRole == u"waiter")
        return {u"pos"_qs, u"ban"_qs, u"kitchen"_qs, u"velt_ops"_qs, u"chamcong"_qs, u"tinhluong"_qs};
    if (canonicalRole == u"kitchen") return {u"kitchen"_qs, u"velt_ops"_qs, u"chamcong"_qs};
    if (canonicalRole == u"stock") return {u"kho"_qs, u"kho_pro"_qs, u"velt_ops"_qs, u"chamcong"_qs};
    return {};
}

// A number read leniently: a JSON number as is, else its text read as a real, else 0.
double lenient(const QJsonValue &v) {
    if (v.isDouble()) return v.toDouble();
    bool ok = false;
    const double d = textOf(v).trimmed().toDouble(&ok);
    return ok && std::isfinite(d) ? d : 0;
}

// An amount read as leniently, in đồng.
Decimal lenientAmount(const QJsonValue &v) { return Decimal::fromDouble(lenient(v)).value_or(Decimal()); }

// Two decimals, halves away from zero.
double round2(double v) { return std::round(v * 100) / 100; }

// The latest cost wins only when it is above zero, so a product with cost_price_latest 0 or null
// and cost_price 12000 is valued at 12000.
double unitCost(const QJsonObject &p) {
    const double latest = lenient(p.value(u"cost_price_latest"));
    return latest > 0 ? latest : lenient(p.value(u"cost_price"));
}

// Strings come out bare, without the quotes that JSON text would put round them; the rest is
// written as canonical JSON, so a count of 7 reads "7" in a sentence.
QString valueText(const JsonValue &v) {
    if (v.type() == JsonValue::Type::String) return v.toString();
    return QString::fromUtf8(CanonicalJson::write(v));
}

}  // namespace

// tulixModulesText looks its sections up by these same strings, so a key changed here has to
// change there too.
QString tulixModuleKey(TulixModule module) {
    switch (module) {
    case TulixModule::finance: return QStringLiteral("finance");
    case TulixModule::kho: return QStringLiteral("kho");
    case TulixModule::nhanSu: return QStringLiteral("nhan_su");
    case TulixModule::khach: return QStringLiteral("khach");
    case TulixModule::khuyenMai: return QStringLiteral("khuyen_mai");
    }
    // Reached only by a value outside the enum. With no default case in the switch, a compiler can
    // still warn when a new module has no key.
    return {};
}

// Accepts the three shapes a module list is stored in: a JSON array, a string holding a JSON
// array, and a plain comma-separated string. Null and blank text give an empty list, which
// resolveTulixPerms takes as "nothing set here" when it looks for a member's modules.
QStringList tulixParseModules(const QJsonValue &value) {
    if (value.isNull() || value.isUndefined()) return {};
    QStringList out;
    if (value.isArray()) {
        for (const QJsonValue &v : value.toArray()) out << textOf(v);
        return out;
    }
    const QString text = textOf(value).trimmed();
    if (text.isEmpty()) return {};
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error == QJsonParseError::NoError && doc.isArray()) {
        for (const QJsonValue &v : doc.array()) out << textOf(v);
        return out;
    }
    // Text that is not a valid JSON array is stripped of brackets and quotes and split on commas:
    // "[pos, 'kho',]" becomes "pos, kho," and then pos and kho. Only this branch trims the entries
    // and drops blank ones.
    QString bare = text;
    for (const QChar c : {QChar(u'['), QChar(u']'), QChar(u'"'), QChar(u'\'')}) bare.remove(c);
    for (const QString &piece : bare.split(u',')) {
        const QString p = piece.trimmed();
        if (!p.isEmpty()) out << p;
    }
    return out;
}

// Tries the sources of a member's modules in a fixed order and stops at the first that gives a
// non-empty list: role rows, the member's staff row, the perm_ settings, then the built-in list.
// An empty list counts as no answer, not as "no modules", so the search goes on. Throws StateError
// when there is no membership or no usable role.
TulixPerms resolveTulixPerms(const std::optional<QJsonObject> &member, const QJsonArray &roleRows,
                             const QJsonArray &settingRows, const std::optional<QJsonObject> &staffRow) {
    if (!member) throw StateError(QStringLiteral("NOT_MEMBER"));
    const QString raw = textOf(member->value(u"role")).trimmed();
    const QString canonical = StaffService::canonicalRole(raw);
    // Either mark is enough: the is_owner flag, or a role whose canonical form is owner. toBool
    // gives false for anything but a JSON boolean, so a flag sent as the text "true" does not
    // count.
    const bool owner = member->value(u"is_owner").toBool() || canonical == u"owner";
    // A blank role is accepted for an owner only. For anyone else it would leave nothing to match
    // role rows or perm_ keys against.
    if (raw.isEmpty() && !owner) throw StateError(QStringLiteral("NO_ROLE"));

    // Finds the first row with this key and a non-null value. A row holding null is passed over as
    // if absent, so the caller's fallback applies.
    const auto setting = [&](const QString &key) -> std::optional<QJsonValue> {
        for (const QJsonValue &v : settingRows) {
            const QJsonObject row = v.toObject();
            const QJsonValue value = row.value(u"value");
            if (textOf(row.value(u"key")) == key && !value.isNull() && !value.isUndefined()) return value;
        }
        return std::nullopt;
    };

    TulixPerms perms;
    perms.isOwner = owner;
    perms.role = canonical;
    // The four default modules apply only when no non-null setting exists. A stored but empty list
    // is respected and leaves the store with no enabled modules.
    if (const auto config = setting(QStringLiteral("module_config_v2"))) {
        const QStringList modules = tulixParseModules(*config);
        perms.enabled = QSet<QString>(modules.begin(), modules.end());
    } else {
        perms.enabled = {u"pos"_qs, u"report"_qs, u"finance"_qs, u"kho"_qs};
    }
    // An owner's rights do not come from role lists, so this returns before they are looked at.
    // allowed stays unfilled, and isOwner is the mark to go by.
    if (owner) return perms;

    // Ways to match a role row's name, strictest first: the exact text, the text without regard to
    // case, then the same canonical role.
    const std::array<std::function<bool(const QString &)>, 3> passes = {
        [&](const QString &name) { return name == raw; },
        [&](const QString &name) { return name.toLower() == raw.toLower(); },
        [&](const QString &name) { return StaffService::canonicalRole(name) == canonical; },
    };
    // The passes are the outer loop so that a stricter match in a later row beats a looser one in
    // an earlier row. For the role "Cashier" and the rows "cashier", "Cashier", the first pass
    // skips the first row and takes the second. Swapping the loops would make the result depend on
    // row order.
    for (const auto &matches : passes) {
        for (const QJsonValue &v : roleRows) {
            const QJsonObject row = v.toObject();
            if (!matches(textOf(row.value(u"name")).trimmed())) continue;
            const QStringList modules = tulixParseModules(row.value(u"modules"));
            // A matching row without modules does not end the search; later rows, and then the
            // looser passes, still get their turn.
            if (!modules.isEmpty()) {
                perms.allowed = modules;
                return perms;
            }
        }
    }
    if (staffRow) {
        perms.allowed = tulixParseModules(staffRow->value(u"modules"));
        if (!perms.allowed.isEmpty()) return perms;
    }
    // The name as stored is tried before its canonical form. perms() fetches just these two keys
    // and module_config_v2, so a key added here has to be added to that query as well.
    for (const QString &key : {u"perm_"_qs + raw, u"perm_"_qs + canonical}) {
        if (const auto v = setting(key)) perms.allowed = tulixParseModules(*v);
        if (!perms.allowed.isEmpty()) return perms;
    }
    perms.allowed = builtInModules(canonical);
    return perms;
}

// Either stock module opens the stock figures; whether costs come with them is settled separately
// in tulixModuleAccess.
bool tulixCanSeeStock(const TulixPerms &perms) { return perms.can(u"kho"_qs) || perms.can(u"kho_pro"_qs); }
bool tulixCanSeeSales(const TulixPerms &perms) { return perms.manager() || perms.can(u"report"_qs); }

// Gives the level of access to one module, or none when the member may not see it. "all" is the
// full view, "no_cost" goes with stock facts built without costs, and "self" goes with attendance
// facts limited to one user.
std::optional<QString> tulixModuleAccess(TulixModule module, const TulixPerms &p) {
    const QString all = QStringLiteral("all");
    switch (module) {
    case TulixModule::finance:
        if (p.can(u"finance"_qs)) return all;
        return std::nullopt;
    case TulixModule::kho:
        if (!tulixCanSeeStock(p)) return std::nullopt;
        // A non-manager who can see stock gets quantities but not purchase prices.
        return p.manager() ? all : QStringLiteral("no_cost");
    case TulixModule::nhanSu:
        // Has to come before the "self" test: a manager who also passes can() for attendance or
        // payroll would otherwise be cut down to their own shifts.
        if (p.manager() && (p.on(u"chamcong"_qs) || p.on(u"tinhluong"_qs))) return all;
        if (p.can(u"chamcong"_qs) || p.can(u"tinhluong"_qs)) return QStringLiteral("self");
        return std::nullopt;
    case TulixModule::khach:
        if (p.can(u"loyalty"_qs) || (p.manager() && p.on(u"loyalty"_qs))) return all;
        return std::nullopt;
    case TulixModule::khuyenMai:
        if (p.can(u"loyalty"_qs) || p.can(u"report"_qs) || (p.manager() && (p.on(u"loyalty"_qs) || p.on(u"report"_qs))))
            return all;
        return std::nullopt;
    }
    return std::nullopt;
}

// Builds the stock facts in three independent passes: products for value and shortages, movements
// for losses, purchase orders for imports. The counts cover all the rows, while the lists are cut
// to eight shortages, five losses and three suppliers. With withCosts false, the money keys are
// left out altogether rather than sent as zero.
JsonObject tulixKhoFacts(const QString &periodLabel, const QJsonArray &products, const QJsonArray &purchaseOrders,
                         const QSet<QString> &recipeProductIds, const QJsonArray &movements, bool withCosts) {
    struct Low {
        QString name;
        double qty, min;
        QString unit;
    };
    QHash<QString, QJsonObject> byId;
    int items = 0;
    double stockValue = 0;
    QList<Low> low;
    for (const QJsonValue &v : products) {
        const QJsonObject p = v.toObject();
        const QString id = textOf(p.value(u"id"));
        // Stored before any product is filtered out, so that a loss of an inactive product or a
        // combo can still be given its name, unit and cost below.
        byId.insert(id, p);
        const double stock = lenient(p.value(u"stock_qty"));
        // Products in recipeProductIds add nothing to the stock value, and a negative stock is
        // ignored instead of lowering it. 10 units at 2500 add 25000. This comes before the
        // counted test, so an inactive product that still has stock is included.
        if (!recipeProductIds.contains(id) && stock > 0) stockValue += stock * unitCost(p);
        // Only an explicit false makes a product inactive; a missing or null is_active counts as
        // active.
        const bool counted = textOf(p.value(u"product_type")) != u"combo" && p.value(u"is_active") != QJsonValue(false);
        if (!counted) continue;
        ++items;
        const double min = lenient(p.value(u"min_stock"));
        // A minimum of 0 means no minimum is set, so such a product is not reported as low even at
        // zero stock. Reaching the minimum already counts: stock 5 with minimum 5 is low.
        if (min > 0 && stock <= min)
            low << Low{textOf(p.value(u"name")), round2(stock), round2(min), textOf(p.value(u"unit"))};
    }
    // Smallest quantity first, so the cut to eight keeps the most urgent shortages. The stable
    // sort leaves equal quantities in the order the products came in.
    std::stable_sort(low.begin(), low.end(), [](const Low &a, const Low &b) { return a.qty < b.qty; });
    // Counts within the low list, so out_count cannot exceed low_count and leaves out products
    // without a minimum. It looks at the rounded quantity: a remainder of 0.004 was rounded to 0
    // and counts as out.
    const int outCount = int(std::count_if(low.begin(), low.end(), [](const Low &l) { return l.qty <= 0; }));

    // Losses are summed per product, with lossOrder keeping the first-seen order so that ties in
    // the later sort do not fall back on the map's key order.
    QMap<QString, double> lossOf;
    QStringList lossOrder;
    for (const QJsonValue &v : movements) {
        const QJsonObject m = v.toObject();
        const double delta = lenient(m.value(u"delta"));
        // Only outgoing movements are losses. The sign is flipped when summing, so deltas of -2
        // and -3 for one product give a loss of 5.
        if (delta >= 0) continue;
        const QString pid = textOf(m.value(u"product_id"));
        if (!lossOf.contains(pid)) lossOrder << pid;
        lossOf[pid] += -delta;
    }
    struct Loss {
        QString name, unit;
        double qty, value;
    };
    QList<Loss> losses;
    for (const QString &pid : std::as_const(lossOrder)) {
        const auto p = byId.constFind(pid);
        // A product missing from the list still shows its lost quantity under a "deleted" label,
        // with no unit and a value of 0, because no cost is known for it.
        const bool known = p != byId.constEnd();
        const double qty = lossOf.value(pid);
        // Quantity and value are each rounded from the unrounded sum: 0.125 lost at 1000 gives
        // quantity 0.13 and value 125, not 130.
        losses << Loss{known ? textOf(p->value(u"name")) : QStringLiteral("(món đã xoá)"),
                       known ? textOf(p->value(u"unit")) : QString(), round2(qty),
                       round2(qty * (known ? unitCost(*p) : 0))};
    }
    // Without costs the ranking goes by quantity. Ranking by value there would show which losses
    // cost more even with the value key left out.
    std::stable_sort(losses.begin(), losses.end(), [withCosts](const Loss &a, const Loss &b) {
        return withCosts ? a.value > b.value : a.qty > b.qty;
    });

    int imports = 0;
    Decimal importTotal;
    QList<QPair<QString, Decimal>> suppliers;
    for (const QJsonValue &v : purchaseOrders) {
        const QJsonObject po = v.toObject();
        // Cancelled orders count neither as imports nor toward any supplier's total.
        if (textOf(po.value(u"status")) == u"cancelled") continue;
        ++imports;
        const Decimal cost = lenientAmount(po.value(u"total_cost"));
        // total_amount stands in when total_cost is missing, unreadable or zero, so such an order
        // still carries an amount.
        const Decimal amount = cost > 0 ? cost : lenientAmount(po.value(u"total_amount"));
        importTotal += amount;
        QString name = textOf(po.value(u"supplier_name")).trimmed();
        // Orders without a supplier name are gathered under one shared label and compete for the
        // top three like a named supplier.
        if (name.isEmpty()) name = QStringLiteral("Không ghi nhà cung cấp");
        // A linear search over a list, not a hash, keeps suppliers in first-seen order, which the
        // stable sort below preserves for equal amounts.
        auto it = std::find_if(suppliers.begin(), suppliers.end(), [&](const auto &s) { return s.first == name; });
        if (it == suppliers.end()) suppliers.append({name, amount});
        else it->second += amount;
    }
    std::stable_sort(suppliers.begin(), suppliers.end(), [](const auto &a, const auto &b) { return a.second > b.second; });

    JsonObject facts;
    facts.insert(QStringLiteral("period"), periodLabel);
    facts.insert(QStringLiteral("items"), items);
    if (withCosts) facts.insert(QStringLiteral("stock_value"), round2(stockValue));
    facts.insert(QStringLiteral("low_count"), int(low.size()));
    facts.insert(QStringLiteral("out_count"), outCount);
    JsonArray lowList;
    // mid() copes with lists shorter than the limit, so no size check is needed. low_count above
    // still gives the full number.
    for (const Low &l : low.mid(0, 8))
        lowList.push_back(JsonObject{{QStringLiteral("name"), l.name}, {QStringLiteral("qty"), l.qty},
                                     {QStringLiteral("min"), l.min}, {QStringLiteral("unit"), l.unit}});
    facts.insert(QStringLiteral("low"), lowList);
    facts.insert(QStringLiteral("imports"), imports);
    if (withCosts) {
        facts.insert(QStringLiteral("import_total"), round2(importTotal.toDouble()));
        JsonArray top;
        for (const auto &s : suppliers.mid(0, 3))
            top.push_back(JsonObject{{QStringLiteral("name"), s.first}, {QStringLiteral("amount"), round2(s.second.toDouble())}});
        facts.insert(QStringLiteral("top_suppliers"), top);
    }
    JsonArray lossList;
    for (const Loss &l : losses.mid(0, 5)) {
        JsonObject o{{QStringLiteral("name"), l.name}, {QStringLiteral("qty"), l.qty}, {QStringLiteral("unit"), l.unit}};
        if (withCosts) o.insert(QStringLiteral("value"), l.value);
        lossList.push_back(o);
    }
    facts.insert(QStringLiteral("losses"), lossList);
    return facts;
}

// Writes one line for each module present in facts, in the fixed order below whatever order they
// were added in; no modules give an empty string. The caller's money function decides how amounts
// look.
QString tulixModulesText(const JsonObject &facts, const std::function<QString(double)> &money) {
    QStringList lines;
    const auto f = [](const JsonObject &o, const char *key) { return valueText(o.value(QString::fromLatin1(key))); };
    const auto m = [&](const JsonObject &o, const char *key) {
        return money(o.value(QString::fromLatin1(key)).toDouble());
    };
    if (facts.contains(u"finance"_qs)) {
        const JsonObject o = facts.value(u"finance"_qs).toObject();
        // The finance facts hold no balance, so it is worked out here: income 5000000 and expense
        // 3200000 leave 1800000. A negative result goes to money() as it is.
        const double income = o.value(u"income"_qs).toDouble();
        const double expense = o.value(u"expense"_qs).toDouble();
        lines << u"Thu Chi "_qs + f(o, "period") + u": thu "_qs + money(income) + u", chi "_qs + money(expense) +
                     u", còn lại "_qs + money(income - expense) + u"."_qs;
    }
    // Uses only counts that tulixKhoFacts sets with or without costs, so this line is the same for
    // both kinds of access and gives away no amounts.
    if (facts.contains(u"kho"_qs)) {
        const JsonObject o = facts.value(u"kho"_qs).toObject();
        lines << u"Kho: "_qs + f(o, "low_count") + u" mặt hàng dưới mức tối thiểu ("_qs + f(o, "out_count") +
                     u" đã hết), "_qs + f(o, "imports") + u" phiếu nhập trong kỳ."_qs;
    }
    if (facts.contains(u"nhan_su"_qs)) {
        const JsonObject o = facts.value(u"nhan_su"_qs).toObject();
        lines << u"Chấm công "_qs + f(o, "period") + u": "_qs + f(o, "shifts") + u" ca, tổng "_qs + f(o, "total_hours") +
                     u" giờ."_qs;
    }
    if (facts.contains(u"khach"_qs)) {
        const JsonObject o = facts.value(u"khach"_qs).toObject();
        lines << u"Khách hàng: "_qs + f(o, "total") + u" khách, "_qs + f(o, "new") + u" khách mới trong kỳ, "_qs +
                     f(o, "returning") + u" khách quay lại từ 2 lần."_qs;
    }
    if (facts.contains(u"khuyen_mai"_qs)) {
        const JsonObject o = facts.value(u"khuyen_mai"_qs).toObject();
        lines << u"Khuyến mãi: "_qs + f(o, "active_count") + u" mã đang chạy, giảm giá "_qs + m(o, "discount_total") +
                     u" trên "_qs + f(o, "orders_with_discount") + u"/"_qs + f(o, "orders") + u" đơn."_qs;
    }
    return lines.join(u'\n');
}

namespace {

// A row's number read leniently into the decimal type: a JSON number as is, any other value as
// its text, 0 when that does not read.
Decimal decimalOf(const QJsonValue &v) {
    if (v.isDouble()) return Decimal::fromDouble(v.toDouble()).value_or(Decimal());
    // Text goes straight to the decimal parser, not through a double as in lenient(), so an amount
    // sent as a string is not first bent to the nearest binary fraction.
    return Decimal::parse(textOf(v)).value_or(Decimal());
}

// Applied to finished sums only. Totals are kept as Decimal until here, so rounding does not pile
// up row by row.
JsonValue money(Decimal d) { return JsonValue(d.roundedTo(2).toDouble()); }

// Whole minutes as hours, two decimals, halves away from zero.
JsonValue hoursOf(qint64 minutes) {
    const qint64 sign = minutes < 0 ? -1 : 1;
    // Works in whole numbers: hundredths of an hour are minutes * 200 / 120, and adding 60, half
    // the divisor, rounds to the nearest. 50 minutes give (10000 + 60) / 120 = 83, so 0.83. The
    // sign is taken off first because integer division cuts toward zero and would round negatives
    // the wrong way.
    const qint64 hundredths = (std::abs(minutes) * 200 + 60) / 120;
    return JsonValue(double(sign * hundredths) / 100.0);
}

// Reads a timestamp in ISO form, with or without milliseconds, or in the database's own form.
// Blank and unreadable text both give no value, so callers treat a bad date like a missing one. Qt
// takes text without an offset as local time.
std::optional<QDateTime> instantOf(const QJsonValue &v) {
    const QString text = textOf(v).trimmed();
    if (text.isEmpty()) return std::nullopt;
    QDateTime at = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!at.isValid()) at = QDateTime::fromString(text, Qt::ISODate);
    if (!at.isValid()) {
        // "2026-12-01 08:00:00+00" as the database writes it.
        QString iso = text;
        // Puts the text into the form Qt reads: "2026-12-01 08:00:00+00" becomes
        // "2026-12-01T08:00:00+00:00". The pattern needs a sign right before the last two digits,
        // so an offset that already has minutes, such as "+07:00", is left alone.
        iso.replace(u' ', u'T');
        static const QRegularExpression shortOffset(QStringLiteral("([+-]\\d\\d)$"));
        iso.replace(shortOffset, QStringLiteral("\\1:00"));
        at = QDateTime::fromString(iso, Qt::ISODateWithMs);
    }
    if (!at.isValid()) return std::nullopt;
    return at;
}

// Keys in the order they first came, each with its sum.
struct Sums {
    // order and value hold the same keys; the hash alone would lose the order that settles ties.
    // Rows should go in through add() to keep the two in step.
    QStringList order;
    QHash<QString, Decimal> value;
    void add(const QString &key, Decimal d) {
        // Has to be tested before the sum below, because operator[] on the hash inserts the
        // missing key.
        if (!value.contains(key)) order << key;
        value[key] += d;
    }
    // The keys by largest sum first, ties in first-seen order.
    QStringList largest() const {
        // Sorts a copy, so order keeps its first-seen sequence and largest() can be called again
        // after more rows are added.
        QStringList keys = order;
        std::stable_sort(keys.begin(), keys.end(), [this](const QString &a, const QString &b) { return value[a] > value[b]; });
        return keys;
    }
};

}  // namespace

// Sums the rows of the period and of the one before it, then compares expenses per category.
// Categories are matched by name, not id, so two categories with the same name are added together
// in both periods.
JsonObject tulixFinanceFacts(const TulixPeriodRange &range, const QJsonArray &rows, const QJsonArray &previousRows,
                             const QJsonArray &categories) {
    QHash<QString, QString> names;
    for (const QJsonValue &v : categories) {
        const QJsonObject c = v.toObject();
        names.insert(textOf(c.value(u"id")), textOf(c.value(u"name")).trimmed());
    }
    const auto categoryOf = [&](const QJsonObject &row) {
        const QString name = names.value(textOf(row.value(u"category_id")));
        // A row with no category, an unknown category or one with a blank name falls under "Khác",
        // together with any real category of that name.
        return name.isEmpty() ? QStringLiteral("Khác") : name;
    };
    // autoIncome is a part of income, not an addition to it. cash and bank divide the expenses
    // only: a fund_type other than "bank", null included, goes to cash, so the two together make
    // up expense.
    Decimal income, expense, autoIncome, cash, bank;
    Sums incomeBy, expenseBy;
    for (const QJsonValue &v : rows) {
        const QJsonObject r = v.toObject();
        const QString type = textOf(r.value(u"type"));
        const Decimal amount = decimalOf(r.value(u"amount"));
        // A row that is neither income nor expense adds to no sum, though it is still part of
        // count, which is the number of rows passed in.
        if (type == u"income") {
            income += amount;
            incomeBy.add(categoryOf(r), amount);
            if (r.value(u"is_auto").toBool()) autoIncome += amount;
        } else if (type == u"expense") {
            expense += amount;
            expenseBy.add(categoryOf(r), amount);
            (textOf(r.value(u"fund_type")) == u"bank" ? bank : cash) += amount;
        }
    }
    Decimal prevIncome, prevExpense;
    // Kept only for expenses, since top_expense is the one list that shows a previous amount next
    // to the current one.
    Sums prevExpenseBy;
    for (const QJsonValue &v : previousRows) {
        const QJsonObject r = v.toObject();
        const QString type = textOf(r.value(u"type"));
        const Decimal amount = decimalOf(r.value(u"amount"));
        if (type == u"income") {
            prevIncome += amount;
        } else if (type == u"expense") {
            prevExpense += amount;
            prevExpenseBy.add(categoryOf(r), amount);
        }
    }
    JsonArray topExpense;
    // The six largest categories of the current period. One that had no expense before gets prev
    // 0, because value() returns a default Decimal for an unknown key. A category that had
    // expenses only in the previous period does not appear.
    for (const QString &name : expenseBy.largest().mid(0, 6))
        topExpense.push_back(JsonObject{{QStringLiteral("name"), name},
                                        {QStringLiteral("amount"), money(expenseBy.value[name])},
                                        {QStringLiteral("prev"), money(prevExpenseBy.value.value(name))}});
    JsonArray topIncome;
    for (const QString &name : incomeBy.largest().mid(0, 4))
        topIncome.push_back(JsonObject{{QStringLiteral("name"), name}, {QStringLiteral("amount"), money(incomeBy.value[name])}});
    JsonObject facts;
    facts.insert(QStringLiteral("period"), range.label);
    facts.insert(QStringLiteral("prev_period"), range.prevLabel);
    facts.insert(QStringLiteral("income"), money(income));
    facts.insert(QStringLiteral("expense"), money(expense));
    facts.insert(QStringLiteral("auto_income"), money(autoIncome));
    facts.insert(QStringLiteral("prev_income"), money(prevIncome));
    facts.insert(QStringLiteral("prev_expense"), money(prevExpense));
    facts.insert(QStringLiteral("count"), qint64(rows.size()));
    facts.insert(QStringLiteral("top_expense"), topExpense);
    facts.insert(QStringLiteral("top_income"), topIncome);
    facts.insert(QStringLiteral("expense_cash"), money(cash));
    facts.insert(QStringLiteral("expense_bank"), money(bank));
    return facts;
}

// Combines counts already made by the back end with sums over the wallet rows. The order of
// topSpenders is kept, so the query decides the ranking.
JsonObject tulixKhachFacts(const QString &periodLabel, const TulixCustomerCounts &counts, const QJsonArray &topSpenders,
                           const QJsonArray &wallets) {
    Decimal real, bonus;
    for (const QJsonValue &v : wallets) {
        const QJsonObject w = v.toObject();
        real += decimalOf(w.value(u"real_balance"));
        bonus += decimalOf(w.value(u"bonus_balance"));
    }
    JsonArray top;
    for (const QJsonValue &v : topSpenders) {
        const QJsonObject c = v.toObject();
        const Decimal spent = decimalOf(c.value(u"total_spent"));
        // Customers who have spent nothing are dropped, so a new store can end up with a shorter
        // or empty top list.
        if (spent <= Decimal()) continue;
        QString name = textOf(c.value(u"name")).trimmed();
        if (name.isEmpty()) name = QStringLiteral("Khách");
        top.push_back(JsonObject{{QStringLiteral("name"), tulixCut(name, 60)},
                                 {QStringLiteral("spent"), money(spent)},
                                 {QStringLiteral("visits"), decimalOf(c.value(u"visit_count")).roundToWhole()}});
    }
    JsonObject facts;
    facts.insert(QStringLiteral("period"), periodLabel);
    facts.insert(QStringLiteral("total"), counts.total);
    facts.insert(QStringLiteral("new"), counts.created);
    facts.insert(QStringLiteral("returning"), counts.returning);
    facts.insert(QStringLiteral("with_points"), counts.withPoints);
    // Counts the rows passed in, so it is right only if the caller asks for customers who have a
    // balance, as khach() does.
    facts.insert(QStringLiteral("wallet_customers"), qint64(wallets.size()));
    facts.insert(QStringLiteral("wallet_real"), money(real));
    facts.insert(QStringLiteral("wallet_bonus"), money(bonus));
    facts.insert(QStringLiteral("top"), top);
    return facts;
}

// Groups shifts by user and adds up worked time, keeping open shifts apart from finished ones. The
// payroll key is added only when there are payroll rows, so a personal view carries none.
JsonObject tulixNhanSuFacts(const QString &periodLabel, bool self, const QJsonArray &shifts, const QJsonArray &members,
                            const std::optional<QJsonArray> &payroll, const QDateTime &now) {
    // The age at which a shift without a clock-out stops counting as running and starts counting
    // as forgotten.
    constexpr qint64 kOpenHours = 16;
    constexpr qint64 kDayMinutes = 24 * 60;
    QHash<QString, QString> names;
    for (const QJsonValue &v : members) {
        const QJsonObject m = v.toObject();
        names.insert(textOf(m.value(u"id")), textOf(m.value(u"name")).trimmed());
    }
    struct Person {
        QString userId;
        int shifts = 0;
        qint64 minutes = 0;
    };
    QList<Person> people;
    // Maps a user to an index in people, not a pointer, because appending may move the elements.
    // The indexes no longer hold once people is sorted below, and the map is not used after that.
    QHash<QString, qsizetype> at;
    int openNow = 0, forgot = 0;
    for (const QJsonValue &v : shifts) {
        const QJsonObject s = v.toObject();
        const std::optional<QDateTime> in = instantOf(s.value(u"clock_in"));
        // Without a readable clock-in a shift can be neither timed nor dated, so its user is not
        // added to the staff for it.
        if (!in) continue;
        const QString user = textOf(s.value(u"user_id"));
        if (!at.contains(user)) {
            at.insert(user, people.size());
            people.append(Person{user});
        }
        Person &p = people[at.value(user)];
        ++p.shifts;
        const std::optional<QDateTime> out = instantOf(s.value(u"clock_out"));
        // Hours are cut to whole numbers before the comparison: a shift opened 15 h 59 min ago
        // gives 15 and is open now, while one opened exactly 16 h ago counts as forgotten. Either
        // way it counts as a shift for the person but adds no minutes.
        if (!out) {
            (in->secsTo(now) / 3600 < kOpenHours ? openNow : forgot) += 1;
            continue;
        }
        // Seconds are cut off per shift: 08:00:00 to 16:30:45 gives 510 minutes, which hoursOf
        // turns into 8.5.
        const qint64 minutes = in->secsTo(*out) / 60;
        // A clock-out at or before the clock-in, or 24 hours or more after it, adds no time, so
        // one mistyped stamp cannot distort the totals. The shift itself was already counted.
        if (minutes > 0 && minutes < kDayMinutes) p.minutes += minutes;
    }
    std::stable_sort(people.begin(), people.end(), [](const Person &a, const Person &b) { return a.minutes > b.minutes; });
    qint64 totalMinutes = 0;
    JsonArray staff;
    for (const Person &p : std::as_const(people)) {
        totalMinutes += p.minutes;
        // Skips instead of breaking, because totalMinutes has to go on adding the people beyond
        // the twelve listed.
        if (staff.size() >= 12) continue;
        QString name = names.value(p.userId);
        // Covers a user with no staff row as well as one whose name is blank.
        if (name.isEmpty()) name = QStringLiteral("Nhân viên");
        staff.push_back(JsonObject{{QStringLiteral("name"), name},
                                   {QStringLiteral("shifts"), p.shifts},
                                   {QStringLiteral("hours"), hoursOf(p.minutes)}});
    }
    JsonObject facts;
    facts.insert(QStringLiteral("period"), periodLabel);
    facts.insert(QStringLiteral("self"), self);
    facts.insert(QStringLiteral("staff_count"), qint64(people.size()));
    facts.insert(QStringLiteral("total_hours"), hoursOf(totalMinutes));
    facts.insert(QStringLiteral("shifts"), qint64(shifts.size()));
    facts.insert(QStringLiteral("open_now"), openNow);
    facts.insert(QStringLiteral("forgot_clock_out"), forgot);
    facts.insert(QStringLiteral("staff"), staff);
    // Left out both when payroll was not read and when the store has no periods, so a reader of
    // the facts cannot tell the two apart.
    if (payroll && !payroll->isEmpty()) {
        JsonArray periods;
        for (const QJsonValue &v : *payroll) {
            const QJsonObject p = v.toObject();
            periods.push_back(JsonObject{{QStringLiteral("name"), textOf(p.value(u"name"))},
                                         {QStringLiteral("status"), textOf(p.value(u"status"))},
                                         {QStringLiteral("total"), money(decimalOf(p.value(u"total_amount")))},
                                         {QStringLiteral("from"), textOf(p.value(u"from_date"))},
                                         {QStringLiteral("to"), textOf(p.value(u"to_date"))}});
        }
        facts.insert(QStringLiteral("payroll"), periods);
    }
    return facts;
}

// Draws on three separate sources: coupons for what is running now, settlements for which codes
// were used in the period, and orders for discount and revenue totals. Only the first depends on
// now.
JsonObject tulixKhuyenMaiFacts(const QString &periodLabel, const QJsonArray &coupons, const QJsonArray &settlements,
                               const QJsonArray &orders, const QDateTime &now) {
    JsonArray active;
    qint64 activeCount = 0;
    for (const QJsonValue &v : coupons) {
        const QJsonObject c = v.toObject();
        const std::optional<QDateTime> end = instantOf(c.value(u"end_date"));
        const std::optional<QDateTime> start = instantOf(c.value(u"start_date"));
        // A coupon without a start or end date is open on that side, and both limits are
        // inclusive. As instantOf gives no value for an unreadable date, such a date sets no limit
        // either. Only an explicit false switches a coupon off.
        const bool live = c.value(u"is_active") != QJsonValue(false) && (!end || *end >= now) && (!start || *start <= now);
        if (!live) continue;
        ++activeCount;
        // Comes after the increment, so active_count covers all running coupons while the list
        // stops at four, taken in the order they were read.
        if (active.size() >= 4) continue;
        JsonObject o;
        o.insert(QStringLiteral("code"), textOf(c.value(u"code")));
        // Any type other than "percent" is reported as "fixed", including a missing one.
        o.insert(QStringLiteral("type"), textOf(c.value(u"discount_type")) == u"percent" ? QStringLiteral("percent")
                                                                                        : QStringLiteral("fixed"));
        o.insert(QStringLiteral("value"), money(decimalOf(c.value(u"value"))));
        const Decimal minOrder = decimalOf(c.value(u"min_order_amount"));
        // A limit of zero or below means none is set, and its key is left out so that it is not
        // read as a real minimum of 0. The maximum discount is handled the same way.
        if (minOrder > Decimal()) o.insert(QStringLiteral("min_order"), money(minOrder));
        const Decimal maxDiscount = decimalOf(c.value(u"max_discount_amount"));
        if (maxDiscount > Decimal()) o.insert(QStringLiteral("max_discount"), money(maxDiscount));
        // The day is taken in local time. An end of 2026-12-31T17:00:00Z on a machine at UTC+7 is
        // written as 2027-01-01.
        if (end) o.insert(QStringLiteral("end"), end->toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd")));
        active.push_back(o);
    }
    QStringList codes;
    QHash<QString, qint64> times;
    QHash<QString, Decimal> discounts;
    for (const QJsonValue &v : settlements) {
        const QJsonObject s = v.toObject();
        // Trimming and upper-casing puts the spellings of one code together, so " tet10" and
        // "TET10" count as two uses of TET10.
        const QString code = textOf(s.value(u"coupon_code")).trimmed().toUpper();
        if (code.isEmpty()) continue;
        // Records each code once, in first-seen order, and has to come before the increment, which
        // inserts the key.
        if (!times.contains(code)) codes << code;
        ++times[code];
        discounts[code] += decimalOf(s.value(u"coupon_discount"));
    }
    // Ranked by number of uses, not by money given away; codes used equally often keep their
    // first-seen order.
    std::stable_sort(codes.begin(), codes.end(), [&](const QString &a, const QString &b) { return times[a] > times[b]; });
    JsonArray used;
    for (const QString &code : codes.mid(0, 8))
        used.push_back(JsonObject{{QStringLiteral("code"), code},
                                  {QStringLiteral("times"), times.value(code)},
                                  {QStringLiteral("discount"), money(discounts.value(code))}});
    // These totals come from the orders and cover every discount on them, with or without a coupon
    // code, so they need not equal the sum of the used list.
    qint64 withDiscount = 0;
    Decimal discountTotal, revenue;
    for (const QJsonValue &v : orders) {
        const QJsonObject o = v.toObject();
        const Decimal discount = decimalOf(o.value(u"discount"));
        if (discount > Decimal()) {
            ++withDiscount;
            discountTotal += discount;
        }
        // total is read only when total_amount is null or missing. A total_amount of 0 is a real
        // value and stays 0.
        const QJsonValue total = o.value(u"total_amount");
        revenue += decimalOf(total.isNull() || total.isUndefined() ? o.value(u"total") : total);
    }
    JsonObject facts;
    facts.insert(QStringLiteral("period"), periodLabel);
    facts.insert(QStringLiteral("active"), active);
    facts.insert(QStringLiteral("active_count"), activeCount);
    facts.insert(QStringLiteral("used"), used);
    facts.insert(QStringLiteral("used_scope"), QStringLiteral("ban"));
    facts.insert(QStringLiteral("orders"), qint64(orders.size()));
    facts.insert(QStringLiteral("orders_with_discount"), withDiscount);
    facts.insert(QStringLiteral("discount_total"), money(discountTotal));
    facts.insert(QStringLiteral("revenue"), money(revenue));
    return facts;
}

// Range bounds are turned to UTC before they are written, because Qt writes a local time without
// an offset and the back end could not tell which zone was meant. Midnight of 2026-12-01 at UTC+7
// becomes 2026-11-30T17:00:00.000Z.
QString TulixModuleDataService::_iso(const QDateTime &at) { return at.toUTC().toString(Qt::ISODateWithMs); }

namespace {

// Gives the first row, or none when nothing matches; a failed request comes through as an
// exception, so "no row" and "could not read" stay apart. The query is taken by value because the
// coroutine has to own it while it is suspended.
QCoro::Task<std::optional<QJsonObject>> firstRow(PostgrestQuery query) {
    query.limit(1);
    const PostgrestResponse response = co_await query.execute();
    const QJsonArray rows = response.data.toArray();
    if (rows.isEmpty()) co_return std::nullopt;
    co_return rows.first().toObject();
}

// A staff list that does not exist on this back end counts as no row; any other failure is the
// lookup's failure, so a failed read never widens a member to the role's built-in list.
QCoro::Task<std::optional<QJsonObject>> staffRow(PostgrestQuery query) {
    try {
        co_return co_await firstRow(std::move(query));
    } catch (const PostgrestException &e) {
        // PGRST205 is PostgREST's code for a table it cannot find in its schema cache.
        if (e.code() != u"PGRST205") throw;
    }
    co_return std::nullopt;
}

// A response whose data is not an array gives an empty list; a failed request throws when the task
// is awaited.
QCoro::Task<QJsonArray> rows(PostgrestQuery query) {
    const PostgrestResponse response = co_await query.execute();
    co_return response.data.toArray();
}

// Any failure of this lookup gives an empty set, so the stock answer still goes out. The cost is
// that recipe products are then no longer left out of stock_value.
QCoro::Task<QSet<QString>> recipeIdsOrNone(SupabaseClient *client, QString storeId) {
    try {
        co_return co_await fetchRecipeProductIds(*client, storeId);
    } catch (...) {
    }
    co_return QSet<QString>();
}

}  // namespace

// Reads the membership first, since the role found there names the perm_ settings to ask for, then
// runs the other three reads side by side. All decisions are left to resolveTulixPerms.
QCoro::Task<TulixPerms> TulixModuleDataService::perms(QString storeId, QString userId) const {
    // Copied to a local so that nothing after a suspension reads this object's fields. The client
    // is used again after the first await, so guard.require() stands between the two.
    SupabaseClient *const client = m_client;
    const AwaitGuard guard(client);
    PostgrestQuery memberQuery = client->from(QStringLiteral("store_members"));
    memberQuery.select(QStringLiteral("role,is_owner")).eq(QStringLiteral("store_id"), storeId).eq(QStringLiteral("user_id"), userId);
    const std::optional<QJsonObject> member = co_await firstRow(std::move(memberQuery));
    guard.require();
    // A missing membership does not stop the method here: the role is simply blank, and
    // resolveTulixPerms throws NOT_MEMBER once the other reads are done.
    const QString raw = member ? textOf(member->value(u"role")).trimmed() : QString();
    const QString canonical = StaffService::canonicalRole(raw);

    PostgrestQuery settings = client->from(QStringLiteral("app_settings"));
    settings.select(QStringLiteral("key,value")).eq(QStringLiteral("store_id"), storeId);
    QJsonArray keys;
    // The only settings resolveTulixPerms looks up; both forms of the role name are fetched
    // because it tries the stored one first and the canonical one second.
    keys << QStringLiteral("module_config_v2") << QStringLiteral("perm_") + raw << QStringLiteral("perm_") + canonical;
    settings.in(QStringLiteral("key"), keys);
    PostgrestQuery roles = client->from(QStringLiteral("store_roles"));
    roles.select(QStringLiteral("name,modules")).eq(QStringLiteral("store_id"), storeId);
    PostgrestQuery staff = client->from(QStringLiteral("staff_members"));
    staff.select(QStringLiteral("modules")).eq(QStringLiteral("store_id"), storeId).eq(QStringLiteral("id"), userId);

    // QCoro tasks start running when they are created, so all three requests are under way before
    // the first is awaited. Awaiting each call directly would make them wait for one another.
    QCoro::Task<QJsonArray> settingRead = rows(std::move(settings));
    QCoro::Task<QJsonArray> roleRead = rows(std::move(roles));
    QCoro::Task<std::optional<QJsonObject>> staffRead = staffRow(std::move(staff));
    const QJsonArray settingRows = co_await std::move(settingRead);
    const QJsonArray roleRows = co_await std::move(roleRead);
    const std::optional<QJsonObject> staffMember = co_await std::move(staffRead);
    co_return resolveTulixPerms(member, roleRows, settingRows, staffMember);
}

// Product figures are those of the moment, whatever the period; only purchase orders and stock
// movements are limited to the range.
QCoro::Task<JsonObject> TulixModuleDataService::kho(QString storeId, TulixPeriodRange range, bool withCosts) const {
    SupabaseClient *const client = m_client;
    const QString from = _iso(range.from);
    const QString to = _iso(range.to);
    // The filters capture by value, so each holds its own copy of the store id and bounds and can
    // be applied again for further pages.
    paged_reads::Filter productFilter = [storeId](PostgrestQuery &q) {
        q.eq(QStringLiteral("store_id"), storeId);
        // "Not true" keeps rows where is_deleted is null as well as false; comparing with false
        // would drop the null ones.
        q.notFilter(QStringLiteral("is_deleted"), QStringLiteral("is"), true);
    };
    paged_reads::Filter orderFilter = [storeId, from, to](PostgrestQuery &q) {
        q.eq(QStringLiteral("store_id"), storeId);
        // The range includes its start and excludes its end, so a row stamped exactly on the
        // border of two periods belongs to the later one and is not counted twice.
        q.gte(QStringLiteral("created_at"), from);
        q.lt(QStringLiteral("created_at"), to);
    };
    paged_reads::Filter movementFilter = [storeId, from, to](PostgrestQuery &q) {
        q.eq(QStringLiteral("store_id"), storeId);
        QJsonArray reasons;
        // Only movements with one of these reasons count as losses; stock that leaves for another
        // reason is not read at all.
        reasons << QStringLiteral("waste") << QStringLiteral("expired") << QStringLiteral("damaged")
                << QStringLiteral("spill") << QStringLiteral("loss");
        q.in(QStringLiteral("reason"), reasons);
        q.gte(QStringLiteral("created_at"), from);
        q.lt(QStringLiteral("created_at"), to);
    };
    // All four reads are started here and awaited below, so the waiting time is near that of the
    // slowest, not the sum.
    QCoro::Task<QSet<QString>> recipeRead = recipeIdsOrNone(client, storeId);
    QCoro::Task<QJsonArray> productRead = paged_reads::readAll(
        client, QStringLiteral("products"),
        QStringLiteral("id,name,unit,product_type,stock_qty,min_stock,cost_price,cost_price_latest,is_active"),
        productFilter, QStringLiteral("id"), false);
    QCoro::Task<QJsonArray> orderRead = paged_reads::readAll(
        client, QStringLiteral("purchase_orders"), QStringLiteral("id,supplier_name,status,total_cost,total_amount"),
        orderFilter, QStringLiteral("id"), false);
    QCoro::Task<QJsonArray> movementRead = paged_reads::readAll(
        client, QStringLiteral("stock_movements"), QStringLiteral("id,product_id,delta,reason"), movementFilter,
        QStringLiteral("id"), false);
    const QSet<QString> recipeIds = co_await std::move(recipeRead);
    const QJsonArray products = co_await std::move(productRead);
    const QJsonArray orders = co_await std::move(orderRead);
    const QJsonArray movements = co_await std::move(movementRead);
    co_return tulixKhoFacts(range.label, products, orders, recipeIds, movements, withCosts);
}

namespace {

// Cash-book rows of one range; wallet rows are the loyalty ledger's, not the cash book's.
QCoro::Task<QJsonArray> financeRows(SupabaseClient *client, QString storeId, QDateTime from, QDateTime to) {
    paged_reads::Filter filter = [storeId, from = TulixModuleDataService::_iso(from),
                                  to = TulixModuleDataService::_iso(to)](PostgrestQuery &q) {
        q.eq(QStringLiteral("store_id"), storeId);
        q.gte(QStringLiteral("recorded_at"), from);
        q.lt(QStringLiteral("recorded_at"), to);
        // The null test is needed because in SQL a null is not "unequal" to anything: neq alone
        // would drop rows with no fund_type, which tulixFinanceFacts counts as cash.
        q.orFilter(QStringLiteral("fund_type.is.null,fund_type.neq.wallet"));
    };
    const QString table = QStringLiteral("finance_records");
    const QString columns = QStringLiteral("id,type,amount,category_id,fund_type,is_auto");
    co_return co_await paged_reads::readAll(client, table, columns, filter);
}

QCoro::Task<qint64> customerCount(PostgrestQuery query) {
    // Asks for the count without the rows, so a large customer list costs no transfer. A response
    // without a count is taken as 0.
    query.count().head();
    const PostgrestResponse response = co_await query.execute();
    co_return response.count.value_or(0);
}

}  // namespace

// Reads both periods with the same row filter so that they compare like with like, and one
// category list that names the rows of both.
QCoro::Task<JsonObject> TulixModuleDataService::finance(QString storeId, TulixPeriodRange range) const {
    SupabaseClient *const client = m_client;
    PostgrestQuery categoryQuery = client->from(QStringLiteral("finance_categories"));
    categoryQuery.select(QStringLiteral("id,name")).eq(QStringLiteral("store_id"), storeId);
    QCoro::Task<QJsonArray> current = financeRows(client, storeId, range.from, range.to);
    QCoro::Task<QJsonArray> previous = financeRows(client, storeId, range.prevFrom, range.prevTo);
    QCoro::Task<QJsonArray> categoryRead = rows(std::move(categoryQuery));
    const QJsonArray currentRows = co_await std::move(current);
    const QJsonArray previousRows = co_await std::move(previous);
    const QJsonArray categories = co_await std::move(categoryRead);
    co_return tulixFinanceFacts(range, currentRows, previousRows, categories);
}

// Only the count of new customers depends on the period; total, returning, points, wallets and top
// spenders describe the store as it stands now.
QCoro::Task<JsonObject> TulixModuleDataService::khach(QString storeId, TulixPeriodRange range) const {
    SupabaseClient *const client = m_client;
    const QString live = QStringLiteral("is_deleted.is.null,is_deleted.eq.false");
    // Builds a fresh query on each call. The filter methods change the query they are called on,
    // so sharing one object would mix the conditions of the four counts.
    const auto customers = [&] {
        PostgrestQuery q = client->from(QStringLiteral("customers"));
        q.select(QStringLiteral("id")).eq(QStringLiteral("store_id"), storeId).orFilter(live);
        return q;
    };
    PostgrestQuery all = customers();
    PostgrestQuery created = customers();
    created.gte(QStringLiteral("created_at"), _iso(range.from)).lt(QStringLiteral("created_at"), _iso(range.to));
    PostgrestQuery returning = customers();
    // The limit of two visits is also spelled out in the customer line of tulixModulesText, so the
    // two have to change together.
    returning.gte(QStringLiteral("visit_count"), 2);
    PostgrestQuery withPoints = customers();
    withPoints.gt(QStringLiteral("loyalty_pts"), 0);
    PostgrestQuery topQuery = client->from(QStringLiteral("customers"));
    topQuery.select(QStringLiteral("name,total_spent,visit_count"))
        .eq(QStringLiteral("store_id"), storeId)
        .orFilter(live)
        .order(QStringLiteral("total_spent"), false)
        .limit(5);
    paged_reads::Filter walletFilter = [storeId](PostgrestQuery &q) {
        q.eq(QStringLiteral("store_id"), storeId);
        q.notFilter(QStringLiteral("is_deleted"), QStringLiteral("is"), true);
        // One positive balance, real or bonus, is enough. This condition is what makes the number
        // of rows usable as wallet_customers.
        q.orFilter(QStringLiteral("real_balance.gt.0,bonus_balance.gt.0"));
    };
    QCoro::Task<qint64> allRead = customerCount(std::move(all));
    QCoro::Task<qint64> createdRead = customerCount(std::move(created));
    QCoro::Task<qint64> returningRead = customerCount(std::move(returning));
    QCoro::Task<qint64> pointsRead = customerCount(std::move(withPoints));
    QCoro::Task<QJsonArray> topRead = rows(std::move(topQuery));
    QCoro::Task<QJsonArray> walletRead = paged_reads::readAll(client, QStringLiteral("customers"),
                                                              QStringLiteral("id,real_balance,bonus_balance"), walletFilter);
    TulixCustomerCounts counts;
    counts.total = co_await std::move(allRead);
    counts.created = co_await std::move(createdRead);
    counts.returning = co_await std::move(returningRead);
    counts.withPoints = co_await std::move(pointsRead);
    const QJsonArray top = co_await std::move(topRead);
    const QJsonArray wallets = co_await std::move(walletRead);
    co_return tulixKhachFacts(range.label, counts, top, wallets);
}

// With ownUserId set, only that user's shifts are read, payroll is not read at all, and the facts
// are marked self. Without it the whole store is covered.
QCoro::Task<JsonObject> TulixModuleDataService::nhanSu(QString storeId, TulixPeriodRange range,
                                                       std::optional<QString> ownUserId) const {
    SupabaseClient *const client = m_client;
    const AwaitGuard guard(client);
    paged_reads::Filter shiftFilter = [storeId, ownUserId, from = _iso(range.from), to = _iso(range.to)](PostgrestQuery &q) {
        q.eq(QStringLiteral("store_id"), storeId);
        q.gte(QStringLiteral("clock_in"), from);
        // A shift belongs to the period in which it began. One that starts before the end and
        // finishes after it is counted here with its full length.
        q.lt(QStringLiteral("clock_in"), to);
        if (ownUserId) q.eq(QStringLiteral("user_id"), *ownUserId);
    };
    const QString shiftColumns = QStringLiteral("id,user_id,clock_in,clock_out");
    const QJsonArray shifts = co_await paged_reads::readAll(client, attendance::kShiftRoster, shiftColumns, shiftFilter);
    guard.require();
    // The distinct users seen in the shifts, which is why the shift read has to finish before the
    // member read can start.
    QStringList users;
    for (const QJsonValue &v : shifts) {
        const QString user = textOf(v.toObject().value(u"user_id"));
        if (!user.isEmpty() && !users.contains(user)) users << user;
    }
    // Optional because either read may not be needed; when both are, they are started before the
    // first is awaited and so run together.
    std::optional<QCoro::Task<QJsonArray>> memberRead;
    if (!users.isEmpty()) {
        paged_reads::Filter memberFilter = [storeId](PostgrestQuery &q) { q.eq(QStringLiteral("store_id"), storeId); };
        memberRead.emplace(paged_reads::readAmong(client, QStringLiteral("staff_members"), QStringLiteral("id,name"),
                                                  QStringLiteral("id"), users, memberFilter));
    }
    std::optional<QCoro::Task<QJsonArray>> payrollRead;
    // Payroll totals cover the whole store, so they are fetched only for the store-wide view. The
    // period plays no part: up to two payroll periods are read, ordered by from_date.
    if (!ownUserId) {
        PostgrestQuery payroll = client->from(QStringLiteral("payroll_periods"));
        payroll.select(QStringLiteral("name,status,total_amount,from_date,to_date"))
            .eq(QStringLiteral("store_id"), storeId)
            .order(QStringLiteral("from_date"), false)
            .limit(2);
        payrollRead.emplace(rows(std::move(payroll)));
    }
    QJsonArray members;
    if (memberRead) members = co_await std::move(*memberRead);
    std::optional<QJsonArray> payroll;
    if (payrollRead) payroll = co_await std::move(*payrollRead);
    co_return tulixNhanSuFacts(range.label, bool(ownUserId), shifts, members, payroll, Clock::now());
}

// Coupons are read without regard to the period, since tulixKhuyenMaiFacts judges them by the
// current time; settlements and orders are limited to it.
QCoro::Task<JsonObject> TulixModuleDataService::khuyenMai(QString storeId, TulixPeriodRange range) const {
    SupabaseClient *const client = m_client;
    const QString from = _iso(range.from);
    const QString to = _iso(range.to);
    PostgrestQuery couponQuery = client->from(QStringLiteral("coupons"));
    couponQuery
        .select(QStringLiteral("code,discount_type,value,min_order_amount,max_discount_amount,is_active,start_date,end_date"))
        .eq(QStringLiteral("store_id"), storeId)
        .limit(200);
    paged_reads::Filter settlementFilter = [storeId, from, to](PostgrestQuery &q) {
        q.eq(QStringLiteral("store_id"), storeId);
        q.eq(QStringLiteral("status"), QStringLiteral("completed"));
        // Only payments made with a coupon are wanted here; blank codes that pass this test are
        // skipped later in tulixKhuyenMaiFacts.
        q.notFilter(QStringLiteral("coupon_code"), QStringLiteral("is"), QJsonValue::Null);
        q.gte(QStringLiteral("created_at"), from);
        q.lt(QStringLiteral("created_at"), to);
    };
    paged_reads::Filter orderFilter = [storeId, from, to](PostgrestQuery &q) {
        q.eq(QStringLiteral("store_id"), storeId);
        // Only completed orders count toward discount and revenue, the same condition the
        // settlements are read with.
        q.eq(QStringLiteral("status"), QStringLiteral("completed"));
        q.gte(QStringLiteral("created_at"), from);
        q.lt(QStringLiteral("created_at"), to);
    };
    QCoro::Task<QJsonArray> couponRead = rows(std::move(couponQuery));
    QCoro::Task<QJsonArray> settlementRead = paged_reads::readAll(
        client, QStringLiteral("payment_settlements"), QStringLiteral("id,coupon_code,coupon_discount"), settlementFilter);
    QCoro::Task<QJsonArray> orderRead = paged_reads::readAll(client, QStringLiteral("orders"),
                                                             QStringLiteral("id,discount,total_amount,total"), orderFilter);
    const QJsonArray coupons = co_await std::move(couponRead);
    const QJsonArray settlements = co_await std::move(settlementRead);
    const QJsonArray orders = co_await std::move(orderRead);
    co_return tulixKhuyenMaiFacts(range.label, coupons, settlements, orders, Clock::now());
}
