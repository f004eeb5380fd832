#pragma once

#include <qcoro/qcorotask.h>

// The probe for a receipt printer built into the device. Desktop PCs have none.
class SunmiBuiltinDriver {
public:
    SunmiBuiltinDriver() = delete;

    // Completes at once and finds nothing on this platform.
    static QCoro::Task<> detect();
};
