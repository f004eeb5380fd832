#pragma once

#include <QString>

#include <optional>

// The Vietnamese sentence staff see for a machine-readable error code of the QR ordering and
// table-settlement server functions, and of the transport failures the repository makes itself.
class QrErrorCode {
public:
    QrErrorCode() = delete;

    // The table's message for a known code (exact, case-sensitive; the server's message is then
    // ignored); for any other code the server's message when one was given, even an empty one,
    // else a generic sentence.
    static QString toUserMessage(const QString &code, const std::optional<QString> &serverMessage = std::nullopt);

    // The known codes in table order (for callers that list or check them).
    static int count();
    static QString codeAt(int index);
};
