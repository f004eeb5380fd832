/*
 * Turns a print outcome into one line of text, with "null" for an absent message; the probe does
 * nothing.
 */
#include "modules/bill_printer/sunmi_builtin_driver.h"

QString SunmiPrintResult::toString() const {
    return QStringLiteral("SunmiPrintResult(ok=") + (ok ? QStringLiteral("true") : QStringLiteral("false")) +
           QStringLiteral(", ") + message.value_or(QStringLiteral("null")) + QLatin1Char(')');
}

QCoro::Task<> SunmiBuiltinDriver::detect() { co_return; }
