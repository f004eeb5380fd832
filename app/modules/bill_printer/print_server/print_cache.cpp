/*
 * Remembers printed jobs in memory and mirrors them to preferences, so lookups answer at once
 * while writes take their turn. init() settles the store's baseline, then merges and prunes the
 * stored lists; marking a job adds it in memory first and then queues a write of the whole list.
 * Each write merges what is stored, prunes, and retries on failure. A write that finally fails
 * makes the cache unusable, and the next init() goes through recover(). Coroutines check an
 * AwaitGuard after waiting, since the cache may be gone by then.
 */
#include "modules/bill_printer/print_server/print_cache.h"

#include <algorithm>
#include <deque>

#include "core/clock/clock.h"
#include "core/storage/preferences.h"
#include "core/utils/app_error.h"
#include "core/utils/async_tools.h"
#include "modules/bill_printer/providers/printer_settings_provider.h"

using namespace std::chrono_literals;

QString utcIsoNow() { return Clock::now().toUTC().toString(Qt::ISODateWithMs); }

// Microseconds are cut off: 1,999 µs after the epoch becomes 1 ms, written
// 1970-01-01T00:00:00.001Z.
QString utcIsoOf(OwnerInstant at) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
}

// ---- Storage over preferences ----

std::optional<QString> SharedPreferencesCacheStorage::readString(const QString &key) {
    return m_preferences->getString(key);
}
bool SharedPreferencesCacheStorage::writeString(const QString &key, const QString &value) {
    return m_preferences->setString(key, value);
}
std::optional<qint64> SharedPreferencesCacheStorage::readInt(const QString &key) { return m_preferences->getInt(key); }
bool SharedPreferencesCacheStorage::writeInt(const QString &key, qint64 value) {
    return m_preferences->setInt(key, value);
}
std::optional<QStringList> SharedPreferencesCacheStorage::readStringList(const QString &key) {
    return m_preferences->getStringList(key);
}
bool SharedPreferencesCacheStorage::writeStringList(const QString &key, const QStringList &value) {
    return m_preferences->setStringList(key, value);
}

// ---- Entries ----

quint64 SharedPreferencesPrintCache::Entries::hashOf(QStringView id) {
    quint64 h = 0xcbf29ce484222325ULL;
    for (QChar c : id) h = (h ^ c.unicode()) * 0x100000001b3ULL;
    // Mixed so that the low bits, which pick the slot, depend on every character.
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    // Zero marks an empty slot, so a hash that comes out as zero is moved to 1.
    return h ? h : 1;
}

// Slots store one byte per character, so an id needs at most 46 characters, none above 0xff.
// Anything else goes to m_others.
bool SharedPreferencesPrintCache::Entries::fits(QStringView id) {
    if (id.size() > kInline) return false;
    for (QChar c : id)
        if (c.unicode() > 0xff) return false;
    return true;
}

// Linear probing from the slot the hash picks, wrapping at the end. An empty slot ends the search,
// and place() keeps some slots empty, so the loop terminates.
const SharedPreferencesPrintCache::Entries::Slot *SharedPreferencesPrintCache::Entries::find(QStringView id,
                                                                                            quint64 hash) const {
    if (m_slots.empty()) return nullptr;
    const size_t mask = m_slots.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot &slot = m_slots[i];
        if (slot.hash == 0) return nullptr;
        if (slot.hash != hash || slot.length != id.size()) continue;
        bool same = true;
        // The cast to quint8 matters where char is signed: a stored 0xE9 would otherwise compare
        // as a negative number.
        for (qsizetype c = 0; c < id.size() && same; ++c) same = quint8(slot.text[c]) == id[c].unicode();
        if (same) return &slot;
    }
}

// Null means the id is not held. The pointer leads into the table itself, so it must not be kept
// across an add or a prune.
const qint64 *SharedPreferencesPrintCache::Entries::timeOf(const QString &id) const {
    if (!fits(id)) {
        const auto it = m_others.constFind(id);
        return it == m_others.cend() ? nullptr : &it.value();
    }
    const Slot *slot = find(id, hashOf(id));
    return slot ? &slot->atMs : nullptr;
}

bool SharedPreferencesPrintCache::Entries::contains(const QString &id) const { return timeOf(id) != nullptr; }

// `id` is not held yet.
void SharedPreferencesPrintCache::Entries::place(const QString &id, qint64 atMs) {
    if (!fits(id)) {
        m_others.insert(id, atMs);
        return;
    }
    // Grows before the table passes four fifths full: with 16 slots, the 13th id gives 13 * 5 = 65
    // > 64 and doubles it to 32. An empty table starts at 16. Sizes must stay powers of two for
    // the mask to work.
    if ((m_used + 1) * 5 > qsizetype(m_slots.size()) * 4) {
        std::vector<Slot> old = std::move(m_slots);
        m_slots.assign(std::max<size_t>(16, old.size() * 2), Slot{});
        const size_t mask = m_slots.size() - 1;
        for (const Slot &slot : old) {
            if (slot.hash == 0) continue;
            // The new mask uses more bits of the hash, so each slot has to be placed again from
            // its stored hash.
            size_t i = slot.hash & mask;
            while (m_slots[i].hash != 0) i = (i + 1) & mask;
            m_slots[i] = slot;
        }
    }
    Slot slot;
    slot.hash = hashOf(id);
    slot.atMs = atMs;
    slot.length = quint8(id.size());
    for (qsizetype c = 0; c < id.size(); ++c) slot.text[c] = char(id[c].unicode());
    const size_t mask = m_slots.size() - 1;
    size_t i = slot.hash & mask;
    while (m_slots[i].hash != 0) i = (i + 1) & mask;
    m_slots[i] = slot;
    ++m_used;
}

// The one way in for new ids: place() does not look for duplicates, and m_order must list each
// held id once.
void SharedPreferencesPrintCache::Entries::add(const QString &id, qint64 atMs) {
    if (contains(id)) return;
    place(id, atMs);
    m_order.append(id);
}

void SharedPreferencesPrintCache::Entries::merge(const QStringList &stored, qint64 fallbackMs) {
    for (const QString &entry : stored) {
        // The last bar separates the time, so an id may contain bars itself: `a|b|1700` gives id
        // `a|b` at 1700. When no number follows the bar, or nothing precedes it, the whole entry
        // is taken as an id.
        const qsizetype bar = entry.lastIndexOf(QLatin1Char('|'));
        bool ok = false;
        const qint64 at = bar > 0 ? entry.mid(bar + 1).toLongLong(&ok) : 0;
        if (bar > 0 && ok)
            add(entry.left(bar), at);
        else if (!entry.isEmpty())
            add(entry, fallbackMs);
    }
}

void SharedPreferencesPrintCache::Entries::prune(qint64 keepFromMs, int keepLast) {
    // With 1200 ids and keepLast 1000 this is 200: the first 200 stay only if recent enough, the
    // rest stay whatever their age.
    const qsizetype firstOfLast = std::max<qsizetype>(0, m_order.size() - keepLast);
    QList<std::pair<QString, qint64>> kept;
    kept.reserve(m_order.size());
    for (qsizetype i = 0; i < m_order.size(); ++i) {
        // Not null, because add() places an id before appending it to m_order. The time is copied,
        // since the table is cleared below.
        const qint64 at = *timeOf(m_order.at(i));
        if (i >= firstOfLast || at >= keepFromMs) kept.append({m_order.at(i), at});
    }
    if (kept.size() == m_order.size()) return;
    // The open table is laid anew rather than emptied slot by slot: a removed slot would break
    // the run of slots a later id was placed along.
    m_order.clear();
    m_slots.clear();
    m_used = 0;
    m_others.clear();
    for (const auto &[id, at] : std::as_const(kept)) add(id, at);
}

QStringList SharedPreferencesPrintCache::Entries::toStored() const {
    QStringList out;
    out.reserve(m_order.size());
    for (const QString &id : m_order) out.append(id + QLatin1Char('|') + QString::number(*timeOf(id)));
    return out;
}

// ---- Write queue ----

struct PrintCacheWriteQueue {
    // Stays true while a turn passes from one writer to the next, so a newcomer cannot slip in
    // between.
    bool busy = false;
    std::deque<std::shared_ptr<OneShotEvent>> waiting;

    QCoro::Task<> acquire() {
        if (!busy) {
            busy = true;
            co_return;
        }
        auto turn = std::make_shared<OneShotEvent>();
        waiting.push_back(turn);
        auto awaiter = turn->wait();
        co_await awaiter;
    }
    // The next writer inherits the turn.
    void release() {
        if (waiting.empty()) {
            busy = false;
            return;
        }
        auto next = waiting.front();
        // Taken off the queue before it fires, so the queue is already up to date if the waiter
        // resumes inside fire().
        waiting.pop_front();
        next->fire();
    }
};

// ---- The cache ----

namespace {

const QString kBaselineFailed = QStringLiteral("Failed to persist T0 baseline to storage");

}  // namespace

SharedPreferencesPrintCache::SharedPreferencesPrintCache(std::shared_ptr<PrintCacheStorage> storage)
    : m_storage(std::move(storage)), m_queue(std::make_shared<PrintCacheWriteQueue>()) {}

void SharedPreferencesPrintCache::markUnusable(const QString &error) {
    m_unusable = true;
    m_lastError = error;
}

// With a server clock, the baseline is set back by the tolerance, so an estimate slightly ahead
// does not push fresh work behind it.
QString SharedPreferencesPrintCache::newBaseline() const {
    return m_clock ? utcIsoOf(m_clock->nowUtc() - kServerClockTolerance) : utcIsoNow();
}

bool SharedPreferencesPrintCache::ensureBaseline(const QString &storeId) {
    const std::optional<qint64> version = m_storage->readInt(print_cache_keys::version);
    std::optional<QString> baseline = m_storage->readString(print_cache_keys::baselinePrefix + storeId);
    // A missing version discards even a stored baseline, which is then replaced by this run's own
    // or a new one.
    if (!version || *version < 1 || !baseline || baseline->isEmpty()) {
        // A baseline this run already used stays: jobs it skipped as old stay skipped.
        baseline = m_baselines.value(storeId);
        if (baseline->isEmpty()) baseline = newBaseline();
        // The version is written last: if the first setup stops halfway, its absence makes the
        // next call write both again.
        if (!m_storage->writeString(print_cache_keys::baselinePrefix + storeId, *baseline) ||
            !m_storage->writeInt(print_cache_keys::version, 1))
            return false;
    }
    m_baselines.insert(storeId, *baseline);
    return true;
}

QCoro::Task<bool> SharedPreferencesPrintCache::init(QString storeId) {
    if (m_unusable) co_return co_await recover(storeId);
    // Another store still goes through the steps below; merging the lists again changes nothing
    // for ids already held.
    if (m_initialised && m_baselines.contains(storeId)) co_return true;
    try {
        if (!ensureBaseline(storeId)) {
            markUnusable(kBaselineFailed);
            co_return false;
        }
        const qint64 now = Clock::nowMs();
        m_taskKeys.merge(m_storage->readStringList(print_cache_keys::taskKeys).value_or(QStringList{}), now);
        m_ticketIds.merge(m_storage->readStringList(print_cache_keys::ticketIds).value_or(QStringList{}), now);
        m_orderIds.merge(m_storage->readStringList(print_cache_keys::orderIds).value_or(QStringList{}), now);
        // Pruning here touches memory only; storage keeps the old entries until the next write of
        // that list.
        m_taskKeys.prune(now - kKeepForMs, kMaxTaskKeys);
        m_ticketIds.prune(now - kKeepForMs, kMaxTicketIds);
        m_orderIds.prune(now - kKeepForMs, kMaxOrderIds);
        m_initialised = true;
        co_return true;
    } catch (const std::exception &e) {
        markUnusable(errorText(e));
        co_return false;
    }
}

// Fails closed until storage works again: then the baseline and every list are written anew
// (merged with what is stored), and only when all of that succeeded is the cache usable.
QCoro::Task<bool> SharedPreferencesPrintCache::recover(QString storeId) {
    // The cache is already marked unusable here, so a failure just updates the error and leaves
    // the mark in place.
    try {
        if (!ensureBaseline(storeId)) {
            m_lastError = kBaselineFailed;
            co_return false;
        }
    } catch (const std::exception &e) {
        m_lastError = errorText(e);
        co_return false;
    }
    const AwaitGuard guard(this);
    const ListSpec tasks{print_cache_keys::taskKeys, &m_taskKeys, kMaxTaskKeys};
    const ListSpec tickets{print_cache_keys::ticketIds, &m_ticketIds, kMaxTicketIds};
    const ListSpec orders{print_cache_keys::orderIds, &m_orderIds, kMaxOrderIds};
    bool ok = co_await queueListWrite(tasks);
    if (ok && guard) ok = co_await queueListWrite(tickets);
    if (ok && guard) ok = co_await queueListWrite(orders);
    if (!ok || !guard) co_return false;
    // Reached only after all three writes succeeded, so a partial recovery never reopens the
    // cache.
    m_unusable = false;
    m_lastError.reset();
    m_initialised = true;
    co_return true;
}

// A baseline made here lives in memory only; ensureBaseline() later stores this same value if
// storage has none.
QString SharedPreferencesPrintCache::getBaselineTimestamp(const QString &storeId) {
    const QString known = m_baselines.value(storeId);
    if (!known.isEmpty()) return known;
    const QString now = newBaseline();
    m_baselines.insert(storeId, now);
    return now;
}

bool SharedPreferencesPrintCache::advanceBaseline(const QString &storeId, const QString &isoUtc) {
    const std::optional<OwnerInstant> next = tryParseOwnerTimestamp(isoUtc);
    if (!next) return false;
    const std::optional<OwnerInstant> current = tryParseOwnerTimestamp(m_baselines.value(storeId));
    // Compared as instants, not as text. With a baseline of 10:00, a request for 09:00 returns
    // true and writes nothing.
    if (current && *current >= *next) return true;
    // Set before the write, so it holds for this run even when storage refuses it.
    m_baselines.insert(storeId, isoUtc);
    try {
        return m_storage->writeString(print_cache_keys::baselinePrefix + storeId, isoUtc);
    } catch (const std::exception &) {
        return false;
    }
}

QCoro::Task<bool> SharedPreferencesPrintCache::markTaskKeyPrinted(QString key) {
    // Added before any wait, so isTaskKeyPrinted() already says yes while the write is pending,
    // and still does if it fails.
    m_taskKeys.add(key, Clock::nowMs());
    const ListSpec tasks{print_cache_keys::taskKeys, &m_taskKeys, kMaxTaskKeys};
    co_return co_await queueListWrite(tasks);
}

QCoro::Task<bool> SharedPreferencesPrintCache::markOrderPrinted(QString orderId) {
    m_orderIds.add(orderId, Clock::nowMs());
    const AwaitGuard guard(this);
    // Order `42` is also recorded as task key `42:cashier`, so a check by either finds it.
    const QString taskKey = orderId + QStringLiteral(":cashier");
    const bool marked = co_await markTaskKeyPrinted(taskKey);
    // The order list is not written in this case, but the id stays in memory and goes out with
    // that list's next write.
    if (!marked || !guard) co_return false;
    const ListSpec orders{print_cache_keys::orderIds, &m_orderIds, kMaxOrderIds};
    co_return co_await queueListWrite(orders);
}

QCoro::Task<bool> SharedPreferencesPrintCache::markTicketPrinted(QString ticketId) {
    m_ticketIds.add(ticketId, Clock::nowMs());
    const AwaitGuard guard(this);
    // Ticket `T7` becomes task key `T7:all`, written before the ticket list.
    const QString taskKey = ticketId + QStringLiteral(":all");
    const bool marked = co_await markTaskKeyPrinted(taskKey);
    if (!marked || !guard) co_return false;
    const ListSpec tickets{print_cache_keys::ticketIds, &m_ticketIds, kMaxTicketIds};
    co_return co_await queueListWrite(tickets);
}

QCoro::Task<bool> SharedPreferencesPrintCache::queueListWrite(ListSpec spec) {
    // A copy of its own, so the turn can still be released after the cache is destroyed during a
    // wait.
    const std::shared_ptr<PrintCacheWriteQueue> queue = m_queue;
    const AwaitGuard guard(this);
    co_await queue->acquire();
    if (!guard) {
        // Even with the cache gone the turn must be passed on, or the writers behind would wait
        // forever.
        queue->release();
        co_return false;
    }
    bool ok = false;
    QString failure;
    try {
        ok = co_await writeList(spec);
    } catch (const std::exception &e) {
        failure = errorText(e);
        ok = false;
    }
    // Catches what writeWithRetry() does not handle itself, such as a read that throws. The mark
    // is set before the release, so the next writer starts after it.
    if (guard && !failure.isEmpty()) markUnusable(failure);
    queue->release();
    co_return ok;
}

QCoro::Task<bool> SharedPreferencesPrintCache::writeList(ListSpec spec) {
    const qint64 now = Clock::nowMs();
    // Merged within the turn, so ids already in storage are not overwritten by a list that lacks
    // them.
    spec.entries->merge(m_storage->readStringList(spec.key).value_or(QStringList{}), now);
    spec.entries->prune(now - kKeepForMs, spec.keepLast);
    // Fixed before the retries: an id added during their waits is stored by its own queued write.
    const QStringList stored = spec.entries->toStored();
    co_return co_await writeWithRetry(spec.key, stored);
}

QCoro::Task<bool> SharedPreferencesPrintCache::writeWithRetry(QString key, QStringList list) {
    // Three attempts with two waits between them, so at most 150 ms of sleeping.
    static constexpr std::chrono::milliseconds kWaits[] = {50ms, 100ms};
    const AwaitGuard guard(this);
    for (int attempt = 0; attempt < 3; ++attempt) {
        try {
            // A refusal and an exception both lead to the next attempt; only the exception leaves
            // an error text.
            if (m_storage->writeStringList(key, list)) co_return true;
        } catch (const std::exception &e) {
            m_lastError = errorText(e);
        }
        if (attempt < 2) {
            co_await sleepFor(kWaits[attempt]);
            if (!guard) co_return false;
        }
    }
    markUnusable(m_lastError.value_or(QStringLiteral("Storage write failed after 3 attempts")));
    co_return false;
}
