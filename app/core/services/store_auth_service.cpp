/*
 * Reads the store record out of the saved preferences and writes the first rows of a new store.
 * The record is put together synchronously, key by key, and the coroutine form only wraps that
 * read. Seeding turns the constant tables below into JSON rows and sends them one request at a
 * time: categories, then settings, then roles. Each of the three steps has its own try block, so a
 * refusal in one does not keep the next from starting.
 */
#include "core/services/store_auth_service.h"

#include <QJsonObject>
#include <QList>

#include "core/services/supabase_client.h"
#include "core/services/session_keys.h"
#include "core/storage/preferences.h"
#include "core/theme/palette.h"
#include "core/utils/await_guard.h"

namespace {

std::optional<QString> withFallback(const Preferences &prefs, const QString &key, const QString &older) {
    // Only an absent key falls back; a value of another type reads as none.
    if (prefs.containsKey(key)) return prefs.getString(key);
    return prefs.getString(older);
}

// Holds plain pointers to UTF-8 literals, so the table builds no QString before it is used; utf8()
// converts the texts when the rows are made.
struct Category {
    const char *name;
    const char *type;
    const char *icon;
    bool isSystem;
};

// One income and one expense entry carry the system flag, which goes into "is_system" unchanged.
const Category kCategories[] = {
    {"Doanh thu bán hàng", "income", "🛒", true}, {"Thu khác", "income", "💰", false},
    {"Nhập hàng", "expense", "📦", true},         {"Điện - Nước", "expense", "💡", false},
    {"Thuê mặt bằng", "expense", "🏠", false},    {"Lương nhân viên", "expense", "👷", false},
    {"Marketing", "expense", "📣", false},        {"Chi khác", "expense", "💸", false},
};

// Every value is text, numbers and switches included: the tax rate is sent as the string "0", and
// the module list as a string that itself contains a JSON array.
const std::pair<const char *, const char *> kSettings[] = {
    {"loyalty_rate", "10000"},
    {"receipt_enabled", "false"},
    {"tax_rate", "0"},
    {"module_config_v2", R"(["pos","report","finance","kho"])"},
};

struct Role {
    const char *name;
    const char *icon;
    const char *color;
    const char *modules;
};

// The modules are JSON arrays written as text, the same form StoreRoleService stores in this
// column.
const Role kRoles[] = {
    {"Thu ngân", "point_of_sale", "#1E40AF", R"(["pos","ban","report"])"},
    {"Nhân viên", "person", THEME_GAIN_DARK, R"(["ban"])"},
    {"Bếp", "kitchen", "#92400E", R"(["kitchen","ban"])"},
};

// The tables hold Vietnamese letters and emoji, which take several bytes each; a Latin-1
// conversion would garble them.
QString utf8(const char *text) { return QString::fromUtf8(text); }

}  // namespace

// A known key whose field is absent also gives nullopt, so the caller cannot tell it from an
// unknown key.
std::optional<QString> StoreInfo::value(const QString &key) const {
    if (key == QLatin1String("store_id")) return storeId;
    if (key == QLatin1String("store_code")) return storeCode;
    if (key == QLatin1String("store_name")) return storeName;
    if (key == QLatin1String("device_id")) return deviceId;
    if (key == QLatin1String("device_role")) return deviceRole;
    return std::nullopt;
}

// Never suspends. The pointer must not be null, since it is dereferenced unchecked.
QCoro::Task<StoreInfo> StoreAuthService::getStoreInfo(std::shared_ptr<const Preferences> preferences) {
    co_return storeInfoOf(*preferences);
}

StoreInfo StoreAuthService::storeInfoOf(const Preferences &prefs) {
    StoreInfo info;
    info.storeId = withFallback(prefs, session_keys::storeId, session_keys::legacyStoreId);
    info.storeCode = withFallback(prefs, session_keys::storeCode, session_keys::legacyStoreCode);
    info.storeName = withFallback(prefs, session_keys::storeName, session_keys::legacyStoreName);
    // The device id is read from one key only, with no older copy to fall back on.
    info.deviceId = prefs.getString(session_keys::deviceId);
    info.deviceRole = withFallback(prefs, session_keys::role, session_keys::legacyRole);
    return info;
}

static QList<QJsonObject> categoryRows(const QString &storeId) {
    QList<QJsonObject> rows;
    for (const Category &c : kCategories) {
        rows.append(QJsonObject{{QStringLiteral("name"), utf8(c.name)},
                                {QStringLiteral("type"), utf8(c.type)},
                                {QStringLiteral("icon"), utf8(c.icon)},
                                {QStringLiteral("is_system"), c.isSystem},
                                {QStringLiteral("store_id"), storeId}});
    }
    return rows;
}

static QList<QJsonObject> settingRows(const QString &storeId) {
    QList<QJsonObject> rows;
    for (const auto &[key, value] : kSettings) {
        rows.append(QJsonObject{{QStringLiteral("store_id"), storeId},
                                {QStringLiteral("key"), utf8(key)},
                                {QStringLiteral("value"), utf8(value)}});
    }
    return rows;
}

static QList<QJsonObject> roleRows(const QString &storeId) {
    QList<QJsonObject> rows;
    for (const Role &r : kRoles) {
        rows.append(QJsonObject{{QStringLiteral("name"), utf8(r.name)},
                                {QStringLiteral("icon"), utf8(r.icon)},
                                {QStringLiteral("color"), utf8(r.color)},
                                {QStringLiteral("modules"), utf8(r.modules)},
                                {QStringLiteral("store_id"), storeId}});
    }
    return rows;
}

// The store id is taken by value because the coroutine's frame must own it across the waits. If
// the third category is refused, the first two stay written, the remaining five are not sent, and
// the settings step begins.
QCoro::Task<> StoreAuthService::seedDefaults(SupabaseClient *client, QString storeId) {
    if (!client) co_return;
    // The back end may have seeded the store itself; its unique keys then refuse these rows,
    // which ends a step exactly as any other refusal does.
    const QString categories = QStringLiteral("finance_categories");
    const QString settings = QStringLiteral("app_settings");
    const QString roles = QStringLiteral("store_roles");
    // The column pair on which upsert matches an existing settings row.
    const QString conflict = QStringLiteral("store_id,key");
    // A client gone meanwhile (the window closed) ends the seeding.
    const AwaitGuard guard(client);
    try {
        for (const QJsonObject &row : categoryRows(storeId)) {
            // Checked before each row, since the client may go away during the previous wait. The
            // throw is swallowed by this step's catch, and the later steps then stop at their own
            // first check without touching the client.
            guard.require();
            co_await client->from(categories).insert(row).execute();
        }
    } catch (...) {
    }
    try {
        for (const QJsonObject &row : settingRows(storeId)) {
            guard.require();
            co_await client->from(settings).upsert(row, conflict).execute();
        }
    } catch (...) {
    }
    try {
        for (const QJsonObject &row : roleRows(storeId)) {
            guard.require();
            co_await client->from(roles).insert(row).execute();
        }
    } catch (...) {
    }
}
