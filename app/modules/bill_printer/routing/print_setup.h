#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "core/utils/canonical_json.h"

// The rule-based print setup: the store's printers and the rules that send each kind of job to
// them. Stored by the bare value names of the enumerations; a name that matches no value (or a
// value that is not text) reads as the first-listed default of the field.
enum class PrintJobType { receipt, provisional, kitchenHot, kitchenBar, label, report };
enum class PrintServiceType { dineIn, takeaway, qr, delivery };
enum class PrinterKind { system, lan, sunmiBuiltin };
enum class PaperWidth { mm50, mm58, mm80 };

QString nameOf(PrintJobType v);
QString nameOf(PrintServiceType v);
QString nameOf(PrinterKind v);
QString nameOf(PaperWidth v);
// "PrintJobType.kitchenHot" and the like, for log lines.
QString toText(PrintJobType v);
QString toText(PrintServiceType v);
QString toText(PrinterKind v);
QString toText(PaperWidth v);

struct PrinterEntry {
    QString id;
    QString name;
    PrinterKind kind = PrinterKind::system;
    QString address;  // queue name (system) or IPv4 address (lan)
    int port = 9100;
    PaperWidth paper = PaperWidth::mm80;
    bool autoCut = true;
    bool hasCashDrawer = false;
    std::optional<QString> ownerDeviceId;  // the device the printer is plugged into
    bool enabled = true;
    double fontScale = 1.0;  // 0.5..1.5
    int darkness = 3;        // 1..5
    bool softBold = false;

    // Throws JsonTypeError for a value of the wrong JSON type.
    static PrinterEntry fromJson(const JsonObject &json);
    JsonObject toJson() const;
    bool operator==(const PrinterEntry &) const = default;
};

struct PrintTarget {
    QString printerId;
    int copies = 1;  // 1..9
    std::optional<QString> templateKey;

    static PrintTarget fromJson(const JsonObject &json);
    JsonObject toJson() const;
    bool operator==(const PrintTarget &) const = default;
};

struct PrintRule {
    QString id;
    QString name;
    PrintJobType jobType = PrintJobType::receipt;
    // Sets, kept in the order first met; an empty set does not restrict.
    std::vector<PrintServiceType> serviceTypes;
    QStringList zoneIds;
    QStringList sourceDeviceIds;
    std::vector<PrintTarget> targets;
    std::optional<QString> fallbackPrinterId;
    int priority = 100;  // smaller wins
    bool enabled = true;

    static PrintRule fromJson(const JsonObject &json);
    JsonObject toJson() const;
    bool operator==(const PrintRule &) const = default;
};

struct PrintSetup {
    std::vector<PrinterEntry> printers;
    std::vector<PrintRule> rules;

    static const PrintSetup &empty();
    static PrintSetup fromJson(const JsonObject &json);
    JsonObject toJson() const;

    bool isEmpty() const { return printers.empty() && rules.empty(); }
    // The first printer with that id, or none.
    const PrinterEntry *printerById(const QString &printerId) const;

    bool operator==(const PrintSetup &) const = default;
};
