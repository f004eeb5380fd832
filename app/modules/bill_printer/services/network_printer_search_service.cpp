/*
 * Looks for printers on the local network by probing the neighbouring IPv4 addresses and gives the
 * ones that answer as a list or as a stream. A scan takes this machine's address, varies its last
 * part from 1 to 254 and works through the candidates in batches: all probes of a batch start
 * together, and the next batch waits for the last of them. Probes share the pending count, the
 * hits and the progress counter through shared pointers, since they run as tasks nobody awaits.
 * The interface list and the probe can both be passed in to replace the real network.
 */
#include "modules/bill_printer/services/network_printer_search_service.h"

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
            // IPv6 cannot be used by the scan, which splits an address at its dots. Loopback and
            // link-local addresses (169.254.x.x) do not lead to the network the printers are on.
            if (ip.protocol() != QAbstractSocket::IPv4Protocol || ip.isLoopback() || ip.isLinkLocal()) continue;
            entry.ipv4.append(ip.toString());
        }
        found.append(entry);
    }
    return found;
}

bool isLoopbackText(const QString &address) { return QHostAddress(address).isLoopback(); }

// One batch: every probe at once; the batch ends when the last one has.
struct Batch {
    std::shared_ptr<Completion> done = std::make_shared<Completion>();
    int pending = 0;
};

// Everything is passed by value because the task is not awaited: its frame must own what it uses
// after a suspension.
QCoro::Task<> runProbe(NetworkPrinterSearchService::Probe probe, QString address, std::shared_ptr<Batch> batch,
                       std::shared_ptr<QList<DiscoveredPrinter>> found, std::function<void()> finished) {
    bool answered = false;
    // A probe that throws counts as no answer. The exception must end here, or the countdown below
    // would be skipped and the batch would never complete.
    try {
        answered = co_await probe(address);
    } catch (...) {
    }
    if (answered) found->append(DiscoveredPrinter::at(address));
    finished();
    // Comes last, after the hit is stored and the progress told, because completing the batch lets
    // the scan go on and return the list. The count is a plain int, so the probes of a batch have
    // to resume on one thread.
    if (--batch->pending == 0) batch->done->complete();
}

}  // namespace

NetworkPrinterSearchService::NetworkPrinterSearchService(quint16 port, InterfaceLister interfaces, Probe probe)
    : m_port(port), m_interfaces(interfaces ? std::move(interfaces) : InterfaceLister(machineInterfaces)) {
    if (probe) {
        m_probe = std::move(probe);
    } else {
        // Captures the port by value and not this, so the probe keeps working in a copy of the
        // service, such as the one a stream holds.
        m_probe = [port](QString address) -> QCoro::Task<bool> {
            const LanJobOutcome outcome = co_await LanPrinterSocket::probe(address, port, 350ms);
            co_return outcome.ok;
        };
    }
}

QCoro::Task<std::optional<QString>> NetworkPrinterSearchService::getLocalIP() const {
    const QList<Interface> interfaces = m_interfaces();
    for (const Interface &interface : interfaces) {
        const QString name = interface.name.toLower();
        // Names are matched in lower case and by substring: "Ethernet 2" passes through "eth",
        // "enp3s0" through "en". This first pass prefers wired and wireless adapters over other
        // interfaces.
        if (!name.contains(QLatin1String("wlan")) && !name.contains(QLatin1String("en")) &&
            !name.contains(QLatin1String("eth")) && !name.contains(QLatin1String("wifi"))) {
            continue;
        }
        for (const QString &address : interface.ipv4)
            if (!isLoopbackText(address)) co_return address;
    }
    // No preferred name had a usable address, so the first one of any interface is taken, in the
    // order they were listed.
    for (const Interface &interface : interfaces)
        for (const QString &address : interface.ipv4)
            if (!isLoopbackText(address)) co_return address;
    co_return std::nullopt;
}

QCoro::Task<QList<DiscoveredPrinter>> NetworkPrinterSearchService::scan(std::function<void(double)> progress) const {
    auto found = std::make_shared<QList<DiscoveredPrinter>>();
    const std::optional<QString> local = co_await getLocalIP();
    // Without a local address there is no range to search: the list is empty and progress is never
    // called.
    if (!local) co_return *found;
    const QStringList parts = local->split(u'.');
    if (parts.size() != 4) co_return *found;
    const QString prefix = parts.mid(0, 3).join(u'.');
    bool numeric = false;
    const int self = parts.at(3).toInt(&numeric);
    QStringList candidates;
    for (int n = 1; n <= 254; ++n)
        if (!numeric || n != self) candidates.append(prefix + u'.' + QString::number(n));

    auto finishedCount = std::make_shared<int>(0);
    const double total = double(candidates.size());
    for (qsizetype start = 0; start < candidates.size(); start += kBatchSize) {
        auto batch = std::make_shared<Batch>();
        const QStringList members = candidates.mid(start, kBatchSize);
        // Has to be set before the first probe starts: one that ends without suspending would
        // otherwise count down from 0 to -1, and the batch would not complete.
        batch->pending = int(members.size());
        for (const QString &address : members) {
            // The returned task is dropped on purpose; the batch's completion is what tells the
            // scan that all its probes have ended.
            runProbe(m_probe, address, batch, found, [progress, finishedCount, total] {
                ++*finishedCount;
                // The total is a double, so this is a true fraction: 127 of 254 gives 0.5, and the
                // last candidate gives 1.
                if (progress) progress(*finishedCount / total);
            });
        }
        Completion::Awaiter awaiter{batch->done};
        co_await awaiter;
    }
    co_return *found;
}

Stream<DiscoveredPrinter> NetworkPrinterSearchService::discoverPrinters(std::function<void(double)> progress) const {
    // The stream may be started or still be running after this service is gone, so it works on a
    // copy.
    const NetworkPrinterSearchService self = *this;
    return Stream<DiscoveredPrinter>([self, progress](std::shared_ptr<Stream<DiscoveredPrinter>::Handlers> handlers) {
        auto cancelled = std::make_shared<bool>(false);
        // This lambda captures nothing and gets all it needs as parameters. Parameters are copied
        // into the coroutine's frame, while captures would be lost with the temporary lambda at
        // the first suspension.
        [](NetworkPrinterSearchService service, std::function<void(double)> progress,
           std::shared_ptr<Stream<DiscoveredPrinter>::Handlers> handlers, std::shared_ptr<bool> cancelled) -> QCoro::Task<> {
            const QList<DiscoveredPrinter> printers = co_await service.scan(progress);
            // Cancelling does not stop the probes; the scan runs to its end, and then neither data
            // nor the done signal is delivered. Hits are delivered together after the scan, in the
            // order they answered.
            if (*cancelled) co_return;
            for (const DiscoveredPrinter &printer : printers)
                if (handlers->onData) handlers->onData(printer);
            if (handlers->onDone) handlers->onDone();
        }(self, progress, handlers, cancelled);
        return std::function<void()>([cancelled] { *cancelled = true; });
    });
}
