/*
 * Loads and saves per-store print templates in two places under one key: this device's preferences
 * and the store's app_settings row. A load asks for the row, refreshes the stamped device copy
 * from it, and leaves the choice between the two to resolveTemplateJson. A save writes the device
 * first and the row second, so a failed request still leaves the template on this device. Both set
 * the x-store-id header on the client before their request.
 */
#include "modules/bill_printer/utils/template_store.h"

#include <QDebug>
#include <QJsonObject>

#include "core/services/postgrest_query.h"
#include "core/repositories/app_settings_repository.h"
#include "core/services/supabase_client.h"
#include "core/services/session_keys.h"
#include "core/services/session_support.h"
#include "core/storage/preferences.h"
#include "core/utils/app_error.h"
#include "modules/bill_printer/utils/template_cache_policy.h"
#include "modules/bill_printer/utils/typed_json.h"

std::optional<QString> templateStoreId(const Preferences &preferences) {
    std::optional<QString> id = preferences.getString(session_keys::storeId);
    // The legacy key is read only when the first one is absent; an empty value under the first
    // ends the search with none.
    if (!id) id = preferences.getString(session_keys::legacyStoreId);
    if (id && id->isEmpty()) return std::nullopt;
    return id;
}

QCoro::Task<std::optional<QString>> loadTemplateJson(PrintServices services, QString key) {
    const std::optional<QString> storeId = templateStoreId(services.preferences);
    co_return co_await loadTemplateJsonFor(services, key, storeId);
}

QCoro::Task<std::optional<QString>> loadTemplateJsonFor(PrintServices services, QString key,
                                                        std::optional<QString> storeId) {
    const std::optional<QString> device = services.preferences.getString(key);
    if (!storeId || storeId->isEmpty()) co_return std::nullopt;

    std::optional<QString> storeWide;
    bool asked = false;
    try {
        if (!services.client) throw AppException(QStringLiteral("no back-end client"));
        services.client->setRestHeader(QStringLiteral("x-store-id"), *storeId);
        PostgrestQuery query = services.client->from(QStringLiteral("app_settings"));
        query.select(QStringLiteral("value"))
            .eq(QStringLiteral("store_id"), *storeId)
            .eq(QStringLiteral("key"), key)
            .maybeSingle();
        const PostgrestResponse response = co_await query.execute();
        // Set only once the request has come back: if it throws, this stays false and an unstamped
        // device copy may still serve.
        asked = true;
        const QJsonValue value = response.data.toObject().value(QStringLiteral("value"));
        // Without a string here storeWide stays none while asked is true, so only a device copy
        // stamped for this store can be used.
        if (value.isString()) {
            storeWide = value.toString();
            // The store's copy serves even when this device cannot keep it.
            services.preferences.setString(key, stampTemplateJson(*storeWide, *storeId));
        }
    } catch (...) {
        qDebug().noquote() << QStringLiteral("[Template] load ") + key + QStringLiteral(" error: ") +
                                  errorText(std::current_exception());
    }
    co_return resolveTemplateJson(storeWide, asked, device, *storeId);
}

int templateInteger(const JsonObject &map, const QString &key, int fallback) {
    const JsonValue value = map.value(key);
    if (value.isNull()) return fallback;
    if (value.type() != JsonValue::Type::Integer) throw JsonTypeError(key, QStringLiteral("int"));
    return int(value.toInteger());
}

QString templateStoreWriteError(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const PostgrestException &e) {
        // Either sign of a refusal is enough; any other error falls through to its own text.
        if (e.code() == u"42501" || e.statusCode() == 403) return QStringLiteral("chỉ chủ quán lưu được mẫu in.");
    } catch (...) {
    }
    return errorText(error);
}

QCoro::Task<TemplateSaveResult> saveTemplateJson(PrintServices services, QString key, QString json,
                                                 std::optional<QString> storeId) {
    if (!storeId || storeId->isEmpty()) storeId = templateStoreId(services.preferences);
    // Only the device copy carries the stamp; the store's row is written with the JSON as given.
    const QString device = storeId ? stampTemplateJson(json, *storeId) : json;
    if (!services.preferences.setString(key, device)) {
        throw AppException(QStringLiteral("Không lưu được mẫu in trên máy này."));
    }
    // Comes back with either storeWideSaved set or storeWideError filled, never both.
    TemplateSaveResult result;
    if (!storeId) {
        result.storeWideError = QStringLiteral("Chưa chọn cửa hàng: mẫu chỉ được lưu trên máy này.");
        co_return result;
    }
    try {
        if (!services.client) throw AppException(QStringLiteral("Chưa kết nối máy chủ."));
        services.client->setRestHeader(QStringLiteral("x-store-id"), *storeId);
        co_await AppSettingsRepository::upsert(*services.client, *storeId, key, json);
        result.storeWideSaved = true;
    } catch (...) {
        result.storeWideError = templateStoreWriteError(std::current_exception());
        qDebug().noquote() << QStringLiteral("[Template] save ") + key + QStringLiteral(" error: ") + *result.storeWideError;
    }
    co_return result;
}
