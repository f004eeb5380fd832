/*
 * Reads typed values out of parsed JSON objects for the print documents. The keyed readers share
 * one path: look the key up, hand back the fallback (or nullopt) when the value is null, throw
 * JsonTypeError when the type is wrong, and convert last. enumIndex works on a value already
 * looked up and never throws.
 */
#include "modules/bill_printer/utils/typed_json.h"

#include <cmath>
#include <limits>

JsonTypeError::JsonTypeError(const QString &key, const QString &expected)
    : AppException(QStringLiteral("type of '") + key + QStringLiteral("' is not ") + expected) {}

namespace typed_json {

namespace {

bool absent(const JsonValue &v) { return v.isNull(); }

}  // namespace

QString text(const JsonObject &map, const QString &key, const QString &fallback) {
    const JsonValue v = map.value(key);
    if (absent(v)) return fallback;
    if (v.type() != JsonValue::Type::String) throw JsonTypeError(key, QStringLiteral("String"));
    return v.toString();
}

// Keeps an absent key (nullopt) distinct from a stored empty string, which text() with its default
// fallback cannot do.
std::optional<QString> optionalText(const JsonObject &map, const QString &key) {
    const JsonValue v = map.value(key);
    if (absent(v)) return std::nullopt;
    if (v.type() != JsonValue::Type::String) throw JsonTypeError(key, QStringLiteral("String"));
    return v.toString();
}

bool boolean(const JsonObject &map, const QString &key, bool fallback) {
    const JsonValue v = map.value(key);
    if (absent(v)) return fallback;
    if (v.type() != JsonValue::Type::Bool) throw JsonTypeError(key, QStringLiteral("bool"));
    return v.toBool();
}

// Truncates toward zero, so 2.9 gives 2 and -2.9 gives -2.
qint64 truncated(const JsonObject &map, const QString &key, qint64 fallback) {
    const JsonValue v = map.value(key);
    if (absent(v)) return fallback;
    if (v.type() == JsonValue::Type::Integer) return v.toInteger();
    if (v.type() != JsonValue::Type::Real) throw JsonTypeError(key, QStringLiteral("num"));
    const double d = std::trunc(v.toDouble());
    // NaN fails both range comparisons below and would reach the cast, which is undefined for it.
    if (std::isnan(d)) return 0;
    // A real beyond the 64-bit range saturates instead of overflowing.
    if (d >= 9223372036854775807.0) return std::numeric_limits<qint64>::max();
    if (d <= -9223372036854775808.0) return std::numeric_limits<qint64>::min();
    return qint64(d);
}

double number(const JsonObject &map, const QString &key, double fallback) {
    const JsonValue v = map.value(key);
    if (absent(v)) return fallback;
    if (v.type() != JsonValue::Type::Integer && v.type() != JsonValue::Type::Real)
        throw JsonTypeError(key, QStringLiteral("num"));
    return v.toDouble();
}

// The order of `names` must match the enumerator values, because enumByName casts the index
// straight to the enum.
int enumIndex(const JsonValue &value, const QStringList &names, int fallback) {
    if (value.type() != JsonValue::Type::String) return fallback;
    const int i = int(names.indexOf(value.toString()));
    return i < 0 ? fallback : i;
}

// An array or a bare number at the top level throws, with "(document)" standing in for the key.
JsonObject objectOf(const QString &jsonText) {
    const JsonValue v = CanonicalJson::read(jsonText);
    if (v.type() != JsonValue::Type::Object) throw JsonTypeError(QStringLiteral("(document)"), QStringLiteral("Map"));
    return v.toObject();
}

}  // namespace typed_json
