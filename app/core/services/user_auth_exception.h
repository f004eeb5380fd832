#pragma once

#include "core/utils/app_error.h"

// The failure of reading an account's store list; its text is "UserAuthException: " + message.
class UserAuthException : public AppException {
public:
    explicit UserAuthException(QString message) : AppException(std::move(message)) { refreshWhat(); }
    QString toString() const override { return QStringLiteral("UserAuthException: ") + m_message; }
};
