#include "modules/bill_printer/sunmi_builtin_driver.h"

QCoro::Task<> SunmiBuiltinDriver::detect() { co_return; }
