#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/repositories/no_store.h"
#include "core/utils/decimal.h"
#include "core/utils/json_values.h"

struct PostgrestResponse;
class SupabaseClient;

// Reading and checking the rows and answers of the professional inventory's tables.
namespace kho_pro_rows {

QString text(const QJsonObject &row, const char *key);
std::optional<QString> optionalText(const QJsonObject &row, const char *key);
// A number sent as JSON number or as text; `fallback` for anything else.
Decimal number(const QJsonValue &v, Decimal fallback = Decimal());
// Throws AppException when `key` has another type (null or absent allowed when `nullable`).
void requireType(const QJsonObject &row, const char *key, QJsonValue::Type type, bool nullable);
QJsonObject answerOf(const PostgrestResponse &response);
// Throws AppException with the answer's message, or `fallback`, unless `success` is true.
void requireSuccess(const QJsonObject &answer, const QString &fallback);

// The answer of a server function, or none when the server does not have it (an older back
// end); every other failure reaches the caller.
QCoro::Task<std::optional<QJsonObject>> callServerFunction(SupabaseClient *client, QString function, QJsonObject params);

}  // namespace kho_pro_rows
