#pragma once

#include "core/utils/app_error.h"

// A value refused before anything is written.
class ArgumentError : public AppException {
public:
    explicit ArgumentError(QString message) : AppException(std::move(message)) { refreshWhat(); }
    QString toString() const override { return QStringLiteral("Invalid argument(s): ") + m_message; }
};
