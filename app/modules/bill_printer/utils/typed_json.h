#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "core/utils/app_error.h"
#include "core/utils/canonical_json.h"

// Typed reads of stored print documents. An absent or null key takes the fallback; a value of
// another JSON type is an error (JsonTypeError), so that a document written by something else is
// refused as a whole rather than half read.
class JsonTypeError : public AppException {
public:
    JsonTypeError(const QString &key, const QString &expected);
};

namespace typed_json {

QString text(const JsonObject &map, const QString &key, const QString &fallback = {});
std::optional<QString> optionalText(const JsonObject &map, const QString &key);
bool boolean(const JsonObject &map, const QString &key, bool fallback);
// An integer as it is, a real with its fraction dropped.
qint64 truncated(const JsonObject &map, const QString &key, qint64 fallback);
double number(const JsonObject &map, const QString &key, double fallback);

// The index of the name `value` holds in `names`, or `fallback` when it is not text or names
// nothing (letter case counts).
int enumIndex(const JsonValue &value, const QStringList &names, int fallback);
template <class E>
E enumByName(const JsonValue &value, const QStringList &names, E fallback) {
    return E(enumIndex(value, names, int(fallback)));
}

// A JSON text that must hold an object.
JsonObject objectOf(const QString &jsonText);

}  // namespace typed_json
