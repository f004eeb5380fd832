#pragma once

#include <QJsonValue>
#include <QString>
#include <optional>

// An optional text as the back end stores it: the text, or JSON null when there is none.
inline QJsonValue textOrNull(const std::optional<QString> &text) {
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}
