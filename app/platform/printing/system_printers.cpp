/*
 * Picks the one printing implementation at compile time, so callers hold it only through the
 * shared `SystemPrinters` interface.
 */
#include "platform/printing/system_printers.h"

#ifdef Q_OS_WIN
#include "platform/printing/windows_spooler_printers.h"
#else
#include "platform/printing/cups_system_printers.h"
#endif

std::shared_ptr<SystemPrinters> makeSystemPrinters() {
#ifdef Q_OS_WIN
    return std::make_shared<WindowsSpoolerPrinters>();
#else
    return std::make_shared<CupsSystemPrinters>();
#endif
}
