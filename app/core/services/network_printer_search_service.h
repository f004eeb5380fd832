#pragma once

#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/providers/container/stream.h"
#include "core/services/print_result.h"

// Finds ESC/POS printers on this machine's /24 network by trying the printer port on every
// other host, 30 at a time.
class NetworkPrinterSearchService {
public:
    struct Interface {
        QString name;
        QList<QString> ipv4;  // the machine's own lister leaves out loopback and link-local addresses
    };
    using InterfaceLister = std::function<QList<Interface>()>;
    // Whether something answers at the address; each call ends within its own bounds.
    using Probe = std::function<QCoro::Task<bool>(QString address)>;

    // Defaults: the machine's interfaces, and a TCP connection to `port` within 350 ms, the whole
    // probe bounded by 400 ms.
    explicit NetworkPrinterSearchService(quint16 port = 9100, InterfaceLister interfaces = {}, Probe probe = {});

    QCoro::Task<std::optional<QString>> getLocalIP() const;
    // The printers found, each as it answers; `progress` gets finished ÷ candidates after every
    // probe. Ends at once without an own address, or with one outside the private and loopback
    // ranges: a public address's neighbours are somebody else's machines.
    Stream<DiscoveredPrinter> discoverPrinters(std::function<void(double)> progress) const;

    // 10/8, 172.16/12, 192.168/16, 169.254/16 or 127/8.
    static bool isScannableOwnAddress(const QString &ipv4);

    static constexpr int kBatchSize = 30;
    quint16 port() const { return m_port; }

private:
    QCoro::Task<> scan(std::function<void(double)> progress, std::function<void(const DiscoveredPrinter &)> found) const;

    quint16 m_port;
    InterfaceLister m_interfaces;
    Probe m_probe;
};
