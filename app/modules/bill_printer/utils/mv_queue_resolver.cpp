/*
 * Picks, for each of four stations, an installed queue that replaces its printer settings. apply()
 * awaits installed(), which filters the system's printers by name prefix and caches the result,
 * and then hands the list to applyTo(). That one is pure: it asks pick() for a queue and
 * canOverride() for permission, and a station that fails either keeps its config unchanged.
 */
#include "modules/bill_printer/utils/mv_queue_resolver.h"

#include <algorithm>

#include "core/clock/clock.h"

namespace {

const QString kPrefix = QStringLiteral("MV-");

}  // namespace

bool isMvRawQueue(const QString &name) { return name.startsWith(kPrefix); }

double MvQueue::paperMm() const { return comment.contains(QLatin1String("paper=58")) ? 48.0 : 70.0; }

MvQueueResolver::MvQueueResolver(std::shared_ptr<SystemPrinters> system) : m_system(std::move(system)) {}

QCoro::Task<QList<MvQueue>> MvQueueResolver::installed() {
    const QDateTime startedAt = Clock::now();
    if (m_cache && m_cache->second.msecsTo(startedAt) < kCacheMs) co_return m_cache->first;
    QList<MvQueue> queues;
    // The guard is tested again after the await, before m_cache is written; the local copy of the
    // pointer keeps the printer service alive meanwhile.
    const AwaitGuard guard(this);
    const std::shared_ptr<SystemPrinters> system = m_system;
    const std::optional<QList<SystemPrinterInfo>> printers = co_await system->listPrinters();
    if (printers) {
        for (const SystemPrinterInfo &printer : *printers)
            if (isMvRawQueue(printer.name)) queues.append({printer.name, printer.comment});
    }
    if (guard) m_cache.emplace(queues, startedAt);
    co_return queues;
}

std::optional<MvQueue> MvQueueResolver::pick(const QList<MvQueue> &queues, const QString &suffix) {
    QList<MvQueue> matching;
    for (const MvQueue &queue : queues) {
        // For "Bep" this takes "MV-Bep" and "MV-Kho-Bep" but not "MV-KhoBep", as the dash must
        // precede the suffix.
        if (queue.name == kPrefix + suffix || (isMvRawQueue(queue.name) && queue.name.endsWith(u'-' + suffix))) {
            matching.append(queue);
        }
    }
    if (matching.isEmpty()) return std::nullopt;
    // Sorting makes the choice independent of the system's listing order: "MV-A-Bep" wins over
    // "MV-Bep".
    std::sort(matching.begin(), matching.end(), [](const MvQueue &a, const MvQueue &b) { return a.name < b.name; });
    return matching.first();
}

// An enabled printer of another type is a deliberate setting and stays.
bool MvQueueResolver::canOverride(const PrinterConfig &config) {
    return !config.enabled || config.type == QLatin1String("system");
}

StationPrintersState MvQueueResolver::applyTo(const StationPrintersState &state, const QList<MvQueue> &queues) {
    if (queues.isEmpty()) return state;
    const auto resolve = [&queues](const PrinterConfig &current, const QString &suffix) {
        const std::optional<MvQueue> queue = pick(queues, suffix);
        if (!queue || !canOverride(current)) return current;
        // Starts from defaults, so of the old config only darkness carries over.
        PrinterConfig config;
        config.name = queue->name;
        config.type = QStringLiteral("system");
        config.enabled = true;
        config.paperWidthMm = queue->paperMm();
        config.darkness = current.darkness;
        config.softBold = false;
        return config;
    };
    StationPrintersState result = state;
    result.cashier = resolve(state.cashier, QStringLiteral("ThuNgan"));
    result.bepNong = resolve(state.bepNong, QStringLiteral("Bep"));
    result.bepBar = resolve(state.bepBar, QStringLiteral("Bar"));
    result.barLabel = resolve(state.barLabel, QStringLiteral("Tem"));
    return result;
}

QCoro::Task<StationPrintersState> MvQueueResolver::apply(StationPrintersState state) {
    const QList<MvQueue> queues = co_await installed();
    co_return applyTo(state, queues);
}
