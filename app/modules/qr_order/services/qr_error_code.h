#pragma once

#include <QString>
#include <optional>

// The user's text for an error code of the back end's functions.
struct QrErrorCode {
    // The fixed text of a known code, else `serverMessage` when given, else the generic retry text.
    static QString toUserMessage(const QString &code, const std::optional<QString> &serverMessage = std::nullopt);
};
