#include "features/ai_assistant/services/tulix_module_data_service.h"

#include <QJsonDocument>
#include <QMap>
#include <algorithm>
#include <cmath>

#include "core/repositories/paged_reads.h"
#include "core/repositories/recipe_product_ids.h"
#include "core/services/postgrest_query.h"
#include "core/services/staff_service.h"
#include "core/services/supabase_client.h"
#include "core/utils/app_error.h"

namespace {

QString textOf(const QJsonValue &v) {
    if (v.isString()) return v.toString();
    if (v.isNull() || v.isUndefined()) return {};
    return v.toVariant().toString();
}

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

// Two decimals, halves away from zero.
double round2(double v) { return std::round(v * 100) / 100; }

double unitCost(const QJsonObject &p) {
    const double latest = lenient(p.value(u"cost_price_latest"));
    return latest > 0 ? latest : lenient(p.value(u"cost_price"));
}

QString valueText(const JsonValue &v) {
    if (v.type() == JsonValue::Type::String) return v.toString();
    return QString::fromUtf8(CanonicalJson::write(v));
}

}  // namespace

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
    QString bare = text;
    for (const QChar c : {QChar(u'['), QChar(u']'), QChar(u'"'), QChar(u'\'')}) bare.remove(c);
    for (const QString &piece : bare.split(u',')) {
        const QString p = piece.trimmed();
        if (!p.isEmpty()) out << p;
    }
    return out;
}

TulixPerms resolveTulixPerms(const std::optional<QJsonObject> &member, const QJsonArray &roleRows,
                             const QJsonArray &settingRows, const std::optional<QJsonObject> &staffRow) {
    if (!member) throw StateError(QStringLiteral("NOT_MEMBER"));
    const QString raw = textOf(member->value(u"role")).trimmed();
    const QString canonical = StaffService::canonicalRole(raw);
    const bool owner = member->value(u"is_owner").toBool() || canonical == u"owner";
    if (raw.isEmpty() && !owner) throw StateError(QStringLiteral("NO_ROLE"));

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
    if (const auto config = setting(QStringLiteral("module_config_v2"))) {
        const QStringList modules = tulixParseModules(*config);
        perms.enabled = QSet<QString>(modules.begin(), modules.end());
    } else {
        perms.enabled = {u"pos"_qs, u"report"_qs, u"finance"_qs, u"kho"_qs};
    }
    if (owner) return perms;

    const std::array<std::function<bool(const QString &)>, 3> passes = {
        [&](const QString &name) { return name == raw; },
        [&](const QString &name) { return name.toLower() == raw.toLower(); },
        [&](const QString &name) { return StaffService::canonicalRole(name) == canonical; },
    };
    for (const auto &matches : passes) {
        for (const QJsonValue &v : roleRows) {
            const QJsonObject row = v.toObject();
            if (!matches(textOf(row.value(u"name")).trimmed())) continue;
            const QStringList modules = tulixParseModules(row.value(u"modules"));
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
    for (const QString &key : {u"perm_"_qs + raw, u"perm_"_qs + canonical}) {
        if (const auto v = setting(key)) perms.allowed = tulixParseModules(*v);
        if (!perms.allowed.isEmpty()) return perms;
    }
    perms.allowed = builtInModules(canonical);
    return perms;
}

bool tulixCanSeeStock(const TulixPerms &perms) { return perms.can(u"kho"_qs) || perms.can(u"kho_pro"_qs); }
bool tulixCanSeeSales(const TulixPerms &perms) { return perms.manager() || perms.can(u"report"_qs); }

std::optional<QString> tulixModuleAccess(TulixModule module, const TulixPerms &p) {
    const QString all = QStringLiteral("all");
    switch (module) {
    case TulixModule::finance:
        if (p.can(u"finance"_qs)) return all;
        return std::nullopt;
    case TulixModule::kho:
        if (!tulixCanSeeStock(p)) return std::nullopt;
        return p.manager() ? all : QStringLiteral("no_cost");
    case TulixModule::nhanSu:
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
        byId.insert(id, p);
        const double stock = lenient(p.value(u"stock_qty"));
        if (!recipeProductIds.contains(id) && stock > 0) stockValue += stock * unitCost(p);
        const bool counted = textOf(p.value(u"product_type")) != u"combo" && p.value(u"is_active") != QJsonValue(false);
        if (!counted) continue;
        ++items;
        const double min = lenient(p.value(u"min_stock"));
        if (min > 0 && stock <= min)
            low << Low{textOf(p.value(u"name")), round2(stock), round2(min), textOf(p.value(u"unit"))};
    }
    std::stable_sort(low.begin(), low.end(), [](const Low &a, const Low &b) { return a.qty < b.qty; });
    const int outCount = int(std::count_if(low.begin(), low.end(), [](const Low &l) { return l.qty <= 0; }));

    QMap<QString, double> lossOf;
    QStringList lossOrder;
    for (const QJsonValue &v : movements) {
        const QJsonObject m = v.toObject();
        const double delta = lenient(m.value(u"delta"));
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
        const bool known = p != byId.constEnd();
        const double qty = lossOf.value(pid);
        losses << Loss{known ? textOf(p->value(u"name")) : QStringLiteral("(món đã xoá)"),
                       known ? textOf(p->value(u"unit")) : QString(), round2(qty),
                       round2(qty * (known ? unitCost(*p) : 0))};
    }
    std::stable_sort(losses.begin(), losses.end(), [withCosts](const Loss &a, const Loss &b) {
        return withCosts ? a.value > b.value : a.qty > b.qty;
    });

    int imports = 0;
    double importTotal = 0;
    QList<QPair<QString, double>> suppliers;
    for (const QJsonValue &v : purchaseOrders) {
        const QJsonObject po = v.toObject();
        if (textOf(po.value(u"status")) == u"cancelled") continue;
        ++imports;
        const double cost = lenient(po.value(u"total_cost"));
        const double amount = cost > 0 ? cost : lenient(po.value(u"total_amount"));
        importTotal += amount;
        QString name = textOf(po.value(u"supplier_name")).trimmed();
        if (name.isEmpty()) name = QStringLiteral("Không ghi nhà cung cấp");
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
    for (const Low &l : low.mid(0, 8))
        lowList.push_back(JsonObject{{QStringLiteral("name"), l.name}, {QStringLiteral("qty"), l.qty},
                                     {QStringLiteral("min"), l.min}, {QStringLiteral("unit"), l.unit}});
    facts.insert(QStringLiteral("low"), lowList);
    facts.insert(QStringLiteral("imports"), imports);
    if (withCosts) {
        facts.insert(QStringLiteral("import_total"), round2(importTotal));
        JsonArray top;
        for (const auto &s : suppliers.mid(0, 3))
            top.push_back(JsonObject{{QStringLiteral("name"), s.first}, {QStringLiteral("amount"), round2(s.second)}});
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

QString tulixModulesText(const JsonObject &facts, const std::function<QString(double)> &money) {
    QStringList lines;
    const auto f = [](const JsonObject &o, const char *key) { return valueText(o.value(QString::fromLatin1(key))); };
    const auto m = [&](const JsonObject &o, const char *key) {
        return money(o.value(QString::fromLatin1(key)).toDouble());
    };
    if (facts.contains(u"finance"_qs)) {
        const JsonObject o = facts.value(u"finance"_qs).toObject();
        const double income = o.value(u"income"_qs).toDouble();
        const double expense = o.value(u"expense"_qs).toDouble();
        lines << u"Thu Chi "_qs + f(o, "period") + u": thu "_qs + money(income) + u", chi "_qs + money(expense) +
                     u", còn lại "_qs + money(income - expense) + u"."_qs;
    }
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

QString TulixModuleDataService::_iso(const QDateTime &at) { return at.toUTC().toString(Qt::ISODateWithMs); }

namespace {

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
        if (e.code() != u"PGRST205") throw;
    }
    co_return std::nullopt;
}

QCoro::Task<QJsonArray> rows(PostgrestQuery query) {
    const PostgrestResponse response = co_await query.execute();
    co_return response.data.toArray();
}

QCoro::Task<QSet<QString>> recipeIdsOrNone(SupabaseClient *client, QString storeId) {
    try {
        co_return co_await fetchRecipeProductIds(*client, storeId);
    } catch (...) {
    }
    co_return QSet<QString>();
}

}  // namespace

QCoro::Task<TulixPerms> TulixModuleDataService::perms(QString storeId, QString userId) const {
    SupabaseClient *const client = m_client;
    PostgrestQuery memberQuery = client->from(QStringLiteral("store_members"));
    memberQuery.select(QStringLiteral("role,is_owner")).eq(QStringLiteral("store_id"), storeId).eq(QStringLiteral("user_id"), userId);
    const std::optional<QJsonObject> member = co_await firstRow(std::move(memberQuery));
    const QString raw = member ? textOf(member->value(u"role")).trimmed() : QString();
    const QString canonical = StaffService::canonicalRole(raw);

    PostgrestQuery settings = client->from(QStringLiteral("app_settings"));
    settings.select(QStringLiteral("key,value")).eq(QStringLiteral("store_id"), storeId);
    QJsonArray keys;
    keys << QStringLiteral("module_config_v2") << QStringLiteral("perm_") + raw << QStringLiteral("perm_") + canonical;
    settings.in(QStringLiteral("key"), keys);
    PostgrestQuery roles = client->from(QStringLiteral("store_roles"));
    roles.select(QStringLiteral("name,modules")).eq(QStringLiteral("store_id"), storeId);
    PostgrestQuery staff = client->from(QStringLiteral("staff_members"));
    staff.select(QStringLiteral("modules")).eq(QStringLiteral("store_id"), storeId).eq(QStringLiteral("id"), userId);

    QCoro::Task<QJsonArray> settingRead = rows(std::move(settings));
    QCoro::Task<QJsonArray> roleRead = rows(std::move(roles));
    QCoro::Task<std::optional<QJsonObject>> staffRead = staffRow(std::move(staff));
    const QJsonArray settingRows = co_await std::move(settingRead);
    const QJsonArray roleRows = co_await std::move(roleRead);
    const std::optional<QJsonObject> staffMember = co_await std::move(staffRead);
    co_return resolveTulixPerms(member, roleRows, settingRows, staffMember);
}

QCoro::Task<JsonObject> TulixModuleDataService::kho(QString storeId, TulixPeriodRange range, bool withCosts) const {
    SupabaseClient *const client = m_client;
    const QString from = _iso(range.from);
    const QString to = _iso(range.to);
    paged_reads::Filter productFilter = [storeId](PostgrestQuery &q) {
        q.eq(QStringLiteral("store_id"), storeId);
        q.notFilter(QStringLiteral("is_deleted"), QStringLiteral("is"), true);
    };
    paged_reads::Filter orderFilter = [storeId, from, to](PostgrestQuery &q) {
        q.eq(QStringLiteral("store_id"), storeId);
        q.gte(QStringLiteral("created_at"), from);
        q.lt(QStringLiteral("created_at"), to);
    };
    paged_reads::Filter movementFilter = [storeId, from, to](PostgrestQuery &q) {
        q.eq(QStringLiteral("store_id"), storeId);
        QJsonArray reasons;
        reasons << QStringLiteral("waste") << QStringLiteral("expired") << QStringLiteral("damaged")
                << QStringLiteral("spill") << QStringLiteral("loss");
        q.in(QStringLiteral("reason"), reasons);
        q.gte(QStringLiteral("created_at"), from);
        q.lt(QStringLiteral("created_at"), to);
    };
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
