#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/services/print_result.h"
#include "platform/printing/system_printers.h"

// ESC/POS printers: text kitchen tickets, test prints and drawer kicks over TCP to network
// printers, and raw jobs and drawer kicks to the system's print queues. Every LAN connection
// goes to `lanPort` (9100 on a shop's network). Nothing here throws.
class ThermalPrinterService {
public:
    static constexpr quint16 kDefaultPort = 9100;

    explicit ThermalPrinterService(std::shared_ptr<SystemPrinters> system, quint16 lanPort = kDefaultPort);

    quint16 lanPort() const { return m_port; }

    // ---- Network printers ----
    QCoro::Task<PrintResult> printKitchenTicket(QList<TicketItemData> lines, QString address, int round,
                                                qint64 timeMs, QString tableLabel,
                                                std::optional<QString> staffName = std::nullopt);
    QCoro::Task<PrintResult> testConnection(QString address);
    // Pulses pin 2, then pin 5. Failures also go to the console; the answer says whether all the
    // bytes went out and the socket closed within its limits.
    QCoro::Task<PrintResult> openCashDrawer(QString address);
    // Raw ESC/POS bytes (a raster page) as one job on the printer's socket.
    QCoro::Task<PrintResult> printRaw(QString address, QByteArray bytes);
    // Whether something answers on the port within 3 s; the socket layer's message otherwise.
    QCoro::Task<PrintResult> checkReachable(QString address);

    // ---- System print queues ----
    // One raw job; true only when the system took it. An empty name is the default printer.
    QCoro::Task<bool> sendRawWindows(QString printerName, QByteArray bytes);
    QCoro::Task<bool> openCashDrawerWindows(QString printerName);
    static QString encodePowerShell(const QString &script);

    // ---- Text ----
    // Vietnamese letters with diacritics become their base letter in the same case (Đ → D);
    // everything else passes unchanged.
    static QString latinize(const QString &text);
    // The latinized text as UTF-8, with every C0 control and DEL turned into a space so that no
    // text (a guest's note) can cut paper, open the drawer or switch the printer's modes.
    static QByteArray utf8(const QString &text);
    // "HH:mm d/M/yyyy" in local time; 0 is now.
    static QString formatTime(qint64 ms);

    // The bytes of the text ticket, the test print and the two drawer pulses.
    static QByteArray kitchenTicketBytes(const QList<TicketItemData> &lines, int round, qint64 timeMs,
                                         const QString &tableLabel, const std::optional<QString> &staffName);
    static QByteArray testPrintBytes(const QString &address, quint16 port);
    static QByteArray drawerKickBytes();

private:
    QString endpoint(const QString &address) const;

    std::shared_ptr<SystemPrinters> m_system;
    quint16 m_port;
};
