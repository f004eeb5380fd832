#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/utils/await_guard.h"
#include "modules/bill_printer/providers/printer_settings_provider.h"
#include "platform/printing/system_printers.h"

// An installed print queue whose name begins with "MV-": a raw ESC/POS queue.
struct MvQueue {
    QString name;
    QString comment;

    // 48 mm (384 dots) when the comment holds "paper=58", else 70 mm (576 dots).
    double paperMm() const;
    bool operator==(const MvQueue &) const = default;
};

// Lets "MV-" queues named for a station ("MV-ThuNgan", "MV-Bep", "MV-Bar", "MV-Tem", or any
// "MV-...-<suffix>") take over that station on this PC. The queue list is asked for at most once
// every 30 s, a failed listing included.
class MvQueueResolver : public AwaitOwner {
public:
    static constexpr qint64 kCacheMs = 30000;

    explicit MvQueueResolver(std::shared_ptr<SystemPrinters> system);

    QCoro::Task<StationPrintersState> apply(StationPrintersState state);
    QCoro::Task<QList<MvQueue>> installed();

    static StationPrintersState applyTo(const StationPrintersState &state, const QList<MvQueue> &queues);
    static std::optional<MvQueue> pick(const QList<MvQueue> &queues, const QString &suffix);
    static bool canOverride(const PrinterConfig &config);

private:
    std::shared_ptr<SystemPrinters> m_system;
    std::optional<std::pair<QList<MvQueue>, QDateTime>> m_cache;
};

// A queue name beginning with "MV-" (letter case counts).
bool isMvRawQueue(const QString &name);
