#pragma once

#include "core/utils/app_error.h"

// A value refused before anything is written; `name` is the argument's, when the refusal names it.
class ArgumentError : public AppException {
public:
    explicit ArgumentError(QString message, QString name = {})
        : AppException(std::move(message)), m_name(std::move(name)) {
        refreshWhat();
    }
    const QString &name() const { return m_name; }
    QString toString() const override {
        return QStringLiteral("Invalid argument(s)") + (m_name.isEmpty() ? QString() : QStringLiteral(" (") + m_name + u')') +
               QStringLiteral(": ") + m_message;
    }

private:
    QString m_name;
};
