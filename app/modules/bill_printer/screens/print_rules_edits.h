#pragma once

#include <QString>
#include <optional>
#include <vector>

#include "modules/bill_printer/routing/print_setup.h"

// The edits of the print rules screen: each builds a new setup and leaves the given one alone.

QString printerKindLabel(PrinterKind kind);
QString paperLabel(PaperWidth paper);
QString jobTypeLabel(PrintJobType job);
QString serviceTypeLabel(PrintServiceType service);
QString darknessLabel(int level);  // 1..5; "Vừa" otherwise

// The printer card's subtitle: kind, address (with ":port" for LAN), paper, then the options set.
QString printerCardSubtitle(const PrinterEntry &printer);

// The first printer with the same id replaced in place, else the printer appended.
PrintSetup withPrinter(const PrintSetup &setup, const PrinterEntry &printer);
// None while a rule (enabled or not) prints on it or falls back to it.
std::optional<PrintSetup> withoutPrinter(const PrintSetup &setup, const QString &printerId);

struct PrinterDraft {
    QString name;
    PrinterKind kind = PrinterKind::system;
    QString address;
    QString portText = QStringLiteral("9100");
    PaperWidth paper = PaperWidth::mm80;
    double fontScale = 1.0;
    int darkness = 3;
    bool softBold = false;
    bool autoCut = true;
    bool hasCashDrawer = false;

    static PrinterDraft of(const PrinterEntry *editing);
};
struct PrinterSubmit {
    std::optional<PrinterEntry> printer;
    QString error;  // set when `printer` is none
};
// `newId` gives a new printer its id; an edited one keeps its id, switch and owner device.
PrinterSubmit submitPrinter(const PrinterDraft &draft, const PrinterEntry *editing, const QString &newId);

QString ruleSentence(const PrintSetup &setup, const PrintRule &rule);
QString ruleTitle(const PrintRule &rule);
// A sorted copy, smallest priority first; the stored order is kept among equals.
std::vector<PrintRule> rulesByPriority(const PrintSetup &setup);
PrintSetup withRule(const PrintSetup &setup, const PrintRule &rule);
PrintSetup withoutRule(const PrintSetup &setup, const QString &ruleId);

struct RuleDraft {
    QString name;
    PrintJobType job = PrintJobType::receipt;
    std::vector<PrintServiceType> services;
    bool onlyThisDevice = false;
    std::optional<QString> printerId;
    int copies = 1;
    std::optional<QString> fallbackId;
    int priority = 100;

    static RuleDraft of(const PrintSetup &setup, const QString &deviceId, const PrintRule *editing);
};
struct RuleSubmit {
    std::optional<PrintRule> rule;
    QString error;
};
RuleSubmit submitRule(const RuleDraft &draft, const QString &deviceId, const PrintRule *editing, const QString &newId);
