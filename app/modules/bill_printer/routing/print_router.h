#pragma once

#include <QSet>
#include <QString>
#include <optional>
#include <vector>

#include "modules/bill_printer/routing/print_setup.h"

// The printer kinds this platform can drive: an operating-system queue and ESC/POS over TCP.
const QSet<PrinterKind> &supportedPrinterKinds();

// What routing knows of one job. Jobs carry no zone.
struct PrintContext {
    std::optional<PrintServiceType> serviceType;
    std::optional<QString> deviceId;  // this device, when it has an id
    bool builtinAvailable = false;
};

struct ResolvedPrint {
    PrinterEntry entry;
};

// Picks, for one kind of job, the printers of the best matching rule of a setup.
class PrintRouter {
public:
    PrintRouter() = delete;

    // The printers of the first usable rule, best rule first (priority ascending, then the more
    // restricted rule, then list order); empty when none serves.
    static std::vector<ResolvedPrint> resolve(const PrintSetup &setup, PrintJobType job, const PrintContext &context,
                                              const QSet<PrinterKind> &supportedKinds);
    // Every usable target of the rule is a built-in printer, and there is one.
    static bool onlyBuiltin(const PrintRule &rule, const PrintSetup &setup);

private:
    static bool matches(const PrintRule &rule, PrintJobType job, const PrintContext &context, const PrintSetup &setup);
    static int specificity(const PrintRule &rule);
};
