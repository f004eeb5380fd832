#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "core/utils/await_guard.h"

class Preferences;
class PrintServerClock;

// Where the print cache keeps its lists; each call is one read or write of the device's
// preferences. Writes answer whether they were stored.
class PrintCacheStorage {
public:
    virtual ~PrintCacheStorage() = default;
    virtual std::optional<QString> readString(const QString &key) = 0;
    virtual bool writeString(const QString &key, const QString &value) = 0;
    virtual std::optional<qint64> readInt(const QString &key) = 0;
    virtual bool writeInt(const QString &key, qint64 value) = 0;
    virtual std::optional<QStringList> readStringList(const QString &key) = 0;
    virtual bool writeStringList(const QString &key, const QStringList &value) = 0;
};

class SharedPreferencesCacheStorage : public PrintCacheStorage {
public:
    explicit SharedPreferencesCacheStorage(std::shared_ptr<Preferences> preferences)
        : m_preferences(std::move(preferences)) {}
    std::optional<QString> readString(const QString &key) override;
    bool writeString(const QString &key, const QString &value) override;
    std::optional<qint64> readInt(const QString &key) override;
    bool writeInt(const QString &key, qint64 value) override;
    std::optional<QStringList> readStringList(const QString &key) override;
    bool writeStringList(const QString &key, const QStringList &value) override;

private:
    std::shared_ptr<Preferences> m_preferences;
};

namespace print_cache_keys {
inline const QString version = QStringLiteral("mv_print_cache_version");
inline const QString baselinePrefix = QStringLiteral("mv_print_cache_baseline_ts_");
inline const QString taskKeys = QStringLiteral("mv_printed_task_keys");
inline const QString ticketIds = QStringLiteral("mv_printed_ticket_ids");
inline const QString orderIds = QStringLiteral("mv_printed_order_ids");
}  // namespace print_cache_keys

// Which jobs this device has printed, in memory and mirrored in preferences so that a restart
// prints nothing again; and per store the instant before which this device never catches up.
//
// Every entry keeps the time it was printed: the lists hold everything of the last 48 hours
// (beyond their 1000 / 500 entries when a busy day needs it), since the catch-up looks 24 hours
// back and must find every job it sees. Stored entries read "<id>|<epoch ms>".
class SharedPreferencesPrintCache : public AwaitOwner {
public:
    static constexpr int kMaxTaskKeys = 1000;
    static constexpr int kMaxTicketIds = 500;
    static constexpr int kMaxOrderIds = 500;
    static constexpr qint64 kKeepForMs = 48LL * 3600 * 1000;

    explicit SharedPreferencesPrintCache(std::shared_ptr<PrintCacheStorage> storage);

    // True when the cache may be used for the store. An unusable cache tries again here: it
    // becomes usable once the baseline and all three lists have been written again.
    QCoro::Task<bool> init(QString storeId);

    bool isTaskKeyPrinted(const QString &key) const { return m_taskKeys.contains(key); }
    bool isTicketPrinted(const QString &ticketId) const { return m_ticketIds.contains(ticketId); }
    bool isOrderPrinted(const QString &orderId) const { return m_orderIds.contains(orderId); }

    QCoro::Task<bool> markTaskKeyPrinted(QString key);
    QCoro::Task<bool> markTicketPrinted(QString ticketId);
    QCoro::Task<bool> markOrderPrinted(QString orderId);

    QString getBaselineTimestamp(const QString &storeId);
    // The clock a new baseline is taken on: the back end's, as the print server estimates it, since
    // the rows the catch-up reads carry the back end's times; a device clock running ahead would
    // otherwise put work paid after the start before the baseline, never to be caught up on.
    // Without one, this device's clock.
    void setClock(std::shared_ptr<const PrintServerClock> clock) { m_clock = std::move(clock); }
    // Moves the store's baseline on to `isoUtc` when that is later, also in storage: work from
    // before it is never caught up on here, after a restart too. False when the write failed
    // (the new baseline still holds for this run).
    bool advanceBaseline(const QString &storeId, const QString &isoUtc);

    bool isUnusable() const { return m_unusable; }
    std::optional<QString> lastError() const { return m_lastError; }
    bool isInitialised() const { return m_initialised; }

    // An ordered set of ids with the time each was added.
    class Entries {
    public:
        bool contains(const QString &id) const;
        // A known id keeps its place and time.
        void add(const QString &id, qint64 atMs);
        // Adds stored entries ("<id>|<ms>", or a bare id of an older list, taken as `fallbackMs`).
        void merge(const QStringList &stored, qint64 fallbackMs);
        // Drops what is older than `keepFromMs` and not among the last `keepLast`.
        void prune(qint64 keepFromMs, int keepLast);
        QStringList toStored() const;
        int size() const { return int(m_order.size()); }

    private:
        // An id that fits is held whole in one cache line of an open table, so that asking for
        // it reads one line however many ids a busy day leaves: no node, no string elsewhere.
        static constexpr int kInline = 46;
        struct alignas(64) Slot {
            quint64 hash = 0;  // 0: empty
            qint64 atMs = 0;
            quint8 length = 0;
            char text[kInline] = {};  // Latin-1
        };
        static quint64 hashOf(QStringView id);
        static bool fits(QStringView id);
        const Slot *find(QStringView id, quint64 hash) const;
        const qint64 *timeOf(const QString &id) const;
        void place(const QString &id, qint64 atMs);

        QStringList m_order;
        std::vector<Slot> m_slots;  // a power of two of them, at most four in five used
        qsizetype m_used = 0;
        QHash<QString, qint64> m_others;  // ids too long for a slot, or beyond Latin-1
    };

private:
    struct ListSpec {
        QString key;
        Entries *entries;
        int keepLast;
    };
    QCoro::Task<bool> queueListWrite(ListSpec spec);
    QCoro::Task<bool> writeList(ListSpec spec);
    QCoro::Task<bool> writeWithRetry(QString key, QStringList list);
    QCoro::Task<bool> recover(QString storeId);
    bool ensureBaseline(const QString &storeId);
    QString newBaseline() const;
    void markUnusable(const QString &error);

    std::shared_ptr<PrintCacheStorage> m_storage;
    std::shared_ptr<const PrintServerClock> m_clock;
    Entries m_taskKeys;
    Entries m_ticketIds;
    Entries m_orderIds;
    QHash<QString, QString> m_baselines;
    bool m_initialised = false;
    bool m_unusable = false;
    std::optional<QString> m_lastError;
    // Queued writes run one after the other: each waits for the one before.
    std::shared_ptr<struct PrintCacheWriteQueue> m_queue;
};

// UTC ISO-8601 with milliseconds and "Z", as the cache and the owner record write instants.
QString utcIsoNow();
QString utcIsoOf(std::chrono::sys_time<std::chrono::microseconds> at);
