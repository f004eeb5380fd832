#pragma once

#include <QString>
#include <optional>

#include "modules/bill_printer/routing/print_setup.h"

// The well-known rules that the printers tab writes: this device's pair of bill rules
// ("device_bill_" + short id) and the store-wide cup-label rule "label_general". Each edit
// builds a new setup and leaves the given one alone; other devices' rules are never touched.

// This device's id as the rule ids carry it: whole below 8 characters, else its first 8.
QString deviceShortId(const QString &deviceId);

// A rule this device wrote for itself.
bool isDeviceRuleOf(const PrintRule &rule, const QString &deviceId);
std::vector<PrintRule> deviceRulesOf(const PrintSetup &setup, const QString &deviceId);

// "win", "pos", "dual", or none when this device prints bills by rules of its own making.
std::optional<QString> quickBillMode(const PrintSetup &setup, const QString &deviceId,
                                     const std::vector<PrintRule> &deviceRules, bool anyDual);

// Where this device's bills go: none (the store's rules), empty (nowhere) or a printer id.
std::optional<QString> currentDeviceBillPrinter(const PrintSetup &setup, const QString &deviceId);

std::vector<PrintRule> rulesWithoutDeviceRules(const PrintSetup &setup, const QString &deviceId);

// The first built-in printer that belongs to no device or to this one.
const PrinterEntry *findBuiltinPrinter(const PrintSetup &setup, const QString &deviceId);
PrinterEntry builtinPrinterEntry(const QString &deviceId, const QString &deviceName);

// The base's printers, its rules without this device's pair, and then (unless `choice` is none)
// the new pair: receipt, then provisional, one copy on `choice` or no target for empty text.
PrintSetup withDeviceBillChoice(const PrintSetup &base, const QString &deviceId, const QString &deviceName,
                                const std::optional<QString> &choice, bool dual);

bool isGeneralLabelRule(const PrintRule &rule);
// The first enabled general label rule, in stored order.
const PrintRule *generalLabelRule(const PrintSetup &setup);
// Every general label rule replaced by "label_general" on `printerId`, or removed for empty text.
PrintSetup withLabelPrinter(const PrintSetup &setup, const QString &printerId);
