#pragma once

#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

// The outcome of a print on a printer built into the device.
struct SunmiPrintResult {
    bool ok = false;
    std::optional<QString> message;

    // "SunmiPrintResult(ok=true, <message>)"
    QString toString() const;
    bool operator==(const SunmiPrintResult &) const = default;
};

// The probe for a receipt printer built into the device. Desktop PCs have none.
class SunmiBuiltinDriver {
public:
    SunmiBuiltinDriver() = delete;

    // Completes at once and finds nothing on this platform.
    static QCoro::Task<> detect();
};
