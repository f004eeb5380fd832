/*
 * Picks the template text to use from the store's copy and the device's, going by the stamp that
 * stampTemplateJson writes into the JSON and templateStoreOf reads back.
 */
#include "modules/bill_printer/utils/template_cache_policy.h"

#include "core/utils/canonical_json.h"

std::optional<QString> resolveTemplateJson(const std::optional<QString> &storeWideJson, bool backendAsked,
                                           const std::optional<QString> &deviceJson, const QString &storeId) {
    if (storeWideJson) return storeWideJson;
    const std::optional<QString> stamp = templateStoreOf(deviceJson);
    // An unstamped copy has nothing to match, so an answer from the back end rules it out; a copy
    // stamped "B" is refused for store "A" whether or not the back end answered.
    if (backendAsked || stamp) return stamp == storeId ? deviceJson : std::nullopt;
    return deviceJson;
}

QString stampTemplateJson(const QString &json, const QString &storeId) {
    try {
        const JsonValue v = CanonicalJson::read(json);
        if (v.type() != JsonValue::Type::Object) return json;
        JsonObject stamped = v.toObject();
        stamped.insert(QStringLiteral("store"), storeId);
        return QString::fromUtf8(CanonicalJson::write(stamped));
    } catch (const JsonFormatError &) {
        return json;
    }
}

std::optional<QString> templateStoreOf(const std::optional<QString> &json) {
    if (!json) return std::nullopt;
    try {
        const JsonValue store = CanonicalJson::read(*json).toObject().value(QStringLiteral("store"));
        // An empty stamp counts as none, so such a copy is treated as unstamped.
        if (store.type() == JsonValue::Type::String && !store.toString().isEmpty()) return store.toString();
    } catch (const JsonFormatError &) {
    }
    return std::nullopt;
}
