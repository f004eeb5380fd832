#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

// Typed reads of server answers: an absent or null field takes the default, a field of another
// type is a malformed answer (AppException), as a typed cast would refuse it.
namespace json_fields {

QString stringOr(const QJsonObject &map, const QString &key, const QString &fallback);
std::optional<QString> optionalString(const QJsonObject &map, const QString &key);
QString requiredString(const QJsonObject &map, const QString &key);
bool boolOr(const QJsonObject &map, const QString &key, bool fallback);
// The field when it is a text, else the fallback; never throws (messages and codes of answers).
QString textOr(const QJsonObject &map, const QString &key, const QString &fallback);

}  // namespace json_fields
