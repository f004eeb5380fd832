/*
 * Reads single fields of a server's JSON object. stringOr and requiredString both go through
 * optionalString, so the three agree on what counts as missing, and a field of the wrong type ends
 * in malformed, whose message carries the key.
 */
#include "core/services/json_fields.h"

#include "core/utils/app_error.h"

namespace json_fields {

namespace {

[[noreturn]] void malformed(const QString &key) {
    throw AppException(QStringLiteral("Dữ liệu máy chủ không hợp lệ: ") + key);
}

}  // namespace

std::optional<QString> optionalString(const QJsonObject &map, const QString &key) {
    const QJsonValue v = map.value(key);
    if (v.isUndefined() || v.isNull()) return std::nullopt;
    if (!v.isString()) malformed(key);
    return v.toString();
}

// An empty text is a present value: {"name": ""} gives "", not the fallback.
QString stringOr(const QJsonObject &map, const QString &key, const QString &fallback) {
    return optionalString(map, key).value_or(fallback);
}

QString requiredString(const QJsonObject &map, const QString &key) {
    const auto v = optionalString(map, key);
    if (!v) malformed(key);
    return *v;
}

bool boolOr(const QJsonObject &map, const QString &key, bool fallback) {
    const QJsonValue v = map.value(key);
    if (v.isUndefined() || v.isNull()) return fallback;
    // No conversion: the number 1 or the text "true" is refused here.
    if (!v.isBool()) malformed(key);
    return v.toBool();
}

QString textOr(const QJsonObject &map, const QString &key, const QString &fallback) {
    const QJsonValue v = map.value(key);
    return v.isString() ? v.toString() : fallback;
}

}  // namespace json_fields
