/*
 * Looks for printers by probing the neighbours of this machine's own IPv4 address in batches. scan
 * takes the address from getLocalIP, starts one runProbe per candidate of a batch and waits for
 * the last of them before the next batch. discoverPrinters wraps scan in a Stream with a cancelled
 * flag between the two: cancelling silences the listener, while the probes themselves run on to
 * the end.
 */
#include "core/services/network_printer_search_service.h"

#include <QHostAddress>
#include <QNetworkInterface>
#include <memory>

#include "platform/printing/completion.h"
#include "platform/printing/lan_printer_socket.h"

namespace {

using namespace std::chrono_literals;

QList<NetworkPrinterSearchService::Interface> machineInterfaces() {
    QList<NetworkPrinterSearchService::Interface> found;
    for (const QNetworkInterface &interface : QNetworkInterface::allInterfaces()) {
        NetworkPrinterSearchService::Interface entry{interface.name(), {}};
        for (const QNetworkAddressEntry &address : interface.addressEntries()) {
            const QHostAddress ip = address.ip();
            if (ip.protocol() != QAbstractSocket::IPv4Protocol || ip.isLoopback() || ip.isLinkLocal()) continue;
            entry.ipv4.append(ip.toString());
        }
        // An interface without a usable address is still listed, with an empty ipv4; getLocalIP
        // passes over it.
        found.append(entry);
    }
    return found;
}

// One batch: every probe at once; the batch ends when the last one has.
struct Batch {
    std::shared_ptr<Completion> done = std::make_shared<Completion>();
    int pending = 0;
};

// Started without being awaited, so the parameters are taken by value and live in the coroutine's
// own frame.
QCoro::Task<> runProbe(NetworkPrinterSearchService::Probe probe, QString address, std::shared_ptr<Batch> batch,
                       std::function<void(const DiscoveredPrinter &)> found, std::function<void()> finished) {
    bool answered = false;
    try {
        answered = co_await probe(address);
    } catch (...) {
    }
    if (answered && found) found(DiscoveredPrinter::at(address));
    finished();
    // Lowered last, so a batch's printers and progress are reported before scan goes on.
    if (--batch->pending == 0) batch->done->complete();
}

}  // namespace

NetworkPrinterSearchService::NetworkPrinterSearchService(quint16 port, InterfaceLister interfaces, Probe probe)
    : m_port(port), m_interfaces(interfaces ? std::move(interfaces) : InterfaceLister(machineInterfaces)) {
    if (probe) {
        m_probe = std::move(probe);
    } else {
        m_probe = [port](QString address) -> QCoro::Task<bool> {
            const LanJobOutcome outcome = co_await LanPrinterSocket::probe(address, port, 350ms);
            co_return outcome.ok;
        };
    }
}

QCoro::Task<std::optional<QString>> NetworkPrinterSearchService::getLocalIP() const {
    const QList<Interface> interfaces = m_interfaces();
    for (const Interface &interface : interfaces) {
        // The first pass takes only interfaces whose lower-cased name holds one of these
        // fragments: "Ethernet 2" passes by "eth". The second pass below takes the first address
        // of any interface.
        const QString name = interface.name.toLower();
        if (!name.contains(QLatin1String("wlan")) && !name.contains(QLatin1String("en")) &&
            !name.contains(QLatin1String("eth")) && !name.contains(QLatin1String("wifi"))) {
            continue;
        }
        if (!interface.ipv4.isEmpty()) co_return interface.ipv4.first();
    }
    for (const Interface &interface : interfaces)
        if (!interface.ipv4.isEmpty()) co_return interface.ipv4.first();
    co_return std::nullopt;
}

bool NetworkPrinterSearchService::isScannableOwnAddress(const QString &ipv4) {
    const QHostAddress address(ipv4);
    // Text that is no address, and an IPv6 address, end here.
    if (address.protocol() != QAbstractSocket::IPv4Protocol) return false;
    static const std::pair<QHostAddress, int> ranges[] = {
        QHostAddress::parseSubnet(QStringLiteral("10.0.0.0/8")),     QHostAddress::parseSubnet(QStringLiteral("172.16.0.0/12")),
        QHostAddress::parseSubnet(QStringLiteral("192.168.0.0/16")), QHostAddress::parseSubnet(QStringLiteral("169.254.0.0/16")),
        QHostAddress::parseSubnet(QStringLiteral("127.0.0.0/8")),
    };
    for (const auto &range : ranges)
        if (address.isInSubnet(range)) return true;
    return false;
}

QCoro::Task<> NetworkPrinterSearchService::scan(std::function<void(double)> progress,
                                               std::function<void(const DiscoveredPrinter &)> found) const {
    // The service may be a caller's temporary: what the batches need is taken before the first wait.
    const Probe probe = m_probe;
    const std::optional<QString> local = co_await getLocalIP();
    if (!local || !isScannableOwnAddress(*local)) co_return;
    const QStringList parts = local->split(u'.');
    if (parts.size() != 4) co_return;
    const QString prefix = parts.mid(0, 3).join(u'.');
    bool numeric = false;
    const int own = parts.at(3).toInt(&numeric);
    QStringList candidates;
    for (int n = 1; n <= 254; ++n)
        if (!numeric || n != own) candidates.append(prefix + u'.' + QString::number(n));

    auto finishedCount = std::make_shared<int>(0);
    const double candidateCount = double(candidates.size());
    for (qsizetype start = 0; start < candidates.size(); start += kBatchSize) {
        auto batch = std::make_shared<Batch>();
        const QStringList members = candidates.mid(start, kBatchSize);
        // The full count is set before the first probe starts. Counted up one by one, a probe that
        // ended at once would bring it back to 0 and complete the batch too early.
        batch->pending = int(members.size());
        for (const QString &address : members) {
            runProbe(probe, address, batch, found, [progress, finishedCount, candidateCount] {
                ++*finishedCount;
                if (progress) progress(*finishedCount / candidateCount);
            });
        }
        Completion::Awaiter awaiter{batch->done};
        co_await awaiter;
    }
}

Stream<DiscoveredPrinter> NetworkPrinterSearchService::discoverPrinters(std::function<void(double)> progress) const {
    // The stream holds its own copy, so it does not depend on this object's lifetime.
    const NetworkPrinterSearchService self = *this;
    return Stream<DiscoveredPrinter>([self, progress](std::shared_ptr<Stream<DiscoveredPrinter>::Handlers> handlers) {
        auto cancelled = std::make_shared<bool>(false);
        // This lambda captures nothing on purpose: parameters are copied into the coroutine's
        // frame, while captures would be gone with the lambda object after the first suspension.
        [](NetworkPrinterSearchService service, std::function<void(double)> progress,
           std::shared_ptr<Stream<DiscoveredPrinter>::Handlers> handlers, std::shared_ptr<bool> cancelled) -> QCoro::Task<> {
            // Nothing reaches a listener that cancelled, the progress included.
            const std::function<void(double)> report = [progress, cancelled](double done) {
                if (!*cancelled && progress) progress(done);
            };
            const std::function<void(const DiscoveredPrinter &)> deliver = [handlers, cancelled](const DiscoveredPrinter &printer) {
                if (!*cancelled && handlers->onData) handlers->onData(printer);
            };
            co_await service.scan(report, deliver);
            if (*cancelled) co_return;
            // Also reached when scan found no usable own address, so the listener then sees a
            // finished search without printers, not an error.
            if (handlers->onDone) handlers->onDone();
        }(self, progress, handlers, cancelled);
        return std::function<void()>([cancelled] { *cancelled = true; });
    });
}
