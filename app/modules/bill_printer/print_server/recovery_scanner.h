#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/utils/await_guard.h"

class SharedPreferencesPrintCache;
class SupabaseClient;

struct RecoveryOrderTarget {
    QString id;
    QString updatedAt;
};
struct RecoveryTicketTarget {
    QString id;
    QString sentAt;
};

struct ScanResult {
    int scanned = 0;
    int processed = 0;
    QStringList failedIds;
    int skipped = 0;
    bool operator==(const ScanResult &) const = default;
};

// The or-filters that select rows strictly after (time, id); values are quoted, so a timestamp
// with "+", ":" or "." stays one value.
struct RecoveryQueryBuilder {
    static QString buildTicketFilter(const QString &time, const QString &id);
    static QString buildOrderFilter(const QString &time, const QString &id);
};

class RecoveryRepository {
public:
    virtual ~RecoveryRepository() = default;
    virtual QCoro::Task<QList<RecoveryTicketTarget>> fetchTicketPage(QString cutoff, std::optional<QString> cursorId,
                                                                     std::optional<QString> cursorTime, int limit,
                                                                     QString storeId) = 0;
    virtual QCoro::Task<QList<RecoveryOrderTarget>> fetchOrderPage(QString cutoff, std::optional<QString> cursorId,
                                                                   std::optional<QString> cursorTime, int limit,
                                                                   QString storeId) = 0;
};

// Waiting kitchen tickets and paid orders of the store, oldest first. `unprintedOnly`: only
// orders whose receipt nobody has claimed (while device bill rules hold some receipts back).
class SupabaseRecoveryRepository : public RecoveryRepository {
public:
    explicit SupabaseRecoveryRepository(SupabaseClient &client) : m_client(client) {}
    void setUnprintedOrdersOnly(bool only) { m_unprintedOnly = only; }

    QCoro::Task<QList<RecoveryTicketTarget>> fetchTicketPage(QString cutoff, std::optional<QString> cursorId,
                                                             std::optional<QString> cursorTime, int limit,
                                                             QString storeId) override;
    QCoro::Task<QList<RecoveryOrderTarget>> fetchOrderPage(QString cutoff, std::optional<QString> cursorId,
                                                           std::optional<QString> cursorTime, int limit,
                                                           QString storeId) override;

private:
    SupabaseClient &m_client;
    bool m_unprintedOnly = false;
};

// Walks the catch-up window page by page on every poll and hands each id not yet printed on
// this device to the handler.
class RecoveryScanner : public AwaitOwner {
public:
    using Handler = std::function<QCoro::Task<>(QString id)>;
    static constexpr int kPageSize = 50;

    explicit RecoveryScanner(std::shared_ptr<RecoveryRepository> repository) : m_repository(std::move(repository)) {}

    QCoro::Task<ScanResult> scanNextTickets(SharedPreferencesPrintCache &cache, QString catchUpBound, Handler handler,
                                            QString storeId);
    QCoro::Task<ScanResult> scanNextOrders(SharedPreferencesPrintCache &cache, QString catchUpBound, Handler handler,
                                           QString storeId);

    void checkStoreChange(const QString &storeId);
    void resetAllCursors();
    void resetTicketCursor() { m_ticketCursor.reset(); }
    void resetOrderCursor() { m_orderCursor.reset(); }

    struct Cursor {
        QString time;
        QString id;
        bool operator==(const Cursor &) const = default;
    };
    std::optional<Cursor> ticketCursor() const { return m_ticketCursor; }
    std::optional<Cursor> orderCursor() const { return m_orderCursor; }

    // The later of the store's baseline and the catch-up bound, as its own text.
    static QString effectiveCutoff(const QString &baseline, const QString &bound);

private:
    std::shared_ptr<RecoveryRepository> m_repository;
    std::optional<Cursor> m_ticketCursor;
    std::optional<Cursor> m_orderCursor;
    std::optional<QString> m_lastStoreId;
};
