#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// The outcome of one print over a raw TCP socket.
struct PrintResult {
    bool ok = true;
    std::optional<QString> message;

    static PrintResult success() { return {}; }
    static PrintResult connectionError(const QString &message) { return {false, message}; }
    // "PrintResult.success" or "PrintResult.error(<message>)".
    QString toString() const;
    bool operator==(const PrintResult &) const = default;
};

// One line of the ESC/POS text kitchen ticket.
struct TicketItemData {
    QString name;
    double quantity = 0;
    QStringList modifiers;
    std::optional<QString> note;
    bool operator==(const TicketItemData &) const = default;
};

// A printer the LAN scan found on port 9100.
struct DiscoveredPrinter {
    QString ip;
    int port = 9100;
    QString name;  // "Máy in IP " + ip

    static DiscoveredPrinter at(const QString &ip);
    // name + " (" + ip + ":" + port + ")"
    QString toString() const;
    bool operator==(const DiscoveredPrinter &) const = default;
};
