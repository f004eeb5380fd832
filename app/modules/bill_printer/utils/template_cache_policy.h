#pragma once

#include <QString>
#include <optional>

// Which copy of a print template to use. The device copy is a cache of the store's copy,
// stamped with the store it came from: trusted when it belongs to this store, and an unstamped
// one only while the back end cannot be reached. A copy stamped for another store never is.
std::optional<QString> resolveTemplateJson(const std::optional<QString> &storeWideJson, bool backendAsked,
                                           const std::optional<QString> &deviceJson, const QString &storeId);
// The JSON with "store" set to `storeId`; text that is not a JSON object comes back unchanged.
QString stampTemplateJson(const QString &json, const QString &storeId);
// The non-empty "store" stamp of a JSON object text, else none.
std::optional<QString> templateStoreOf(const std::optional<QString> &json);
