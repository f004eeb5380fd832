#pragma once

#include <QHash>
#include <QJsonObject>
#include <QString>
#include <chrono>
#include <memory>

#include <qcoro/qcorotask.h>

#include "core/clock/clock.h"
#include "core/services/realtime_channel.h"
#include "core/utils/await_guard.h"
#include "modules/bill_printer/bill_data.h"
#include "modules/bill_printer/print_dispatch_result.h"

class SupabaseClient;
class SharedPreferencesPrintCache;
class PrintCoordinator;
class PrintServerOwnership;
class RecoveryScanner;
class SupabaseRecoveryRepository;

// An order row counts as paid ("paid" or "completed"; a missing status is "open").
bool shouldProcessOrderEvent(const QJsonObject &order);

// The stations of kitchen tickets whose printers a device hosts (`ownerDeviceId` of the
// printers the setup's rules send them to), by station code ("nong", "bar", "barLabel").
QHash<QString, QString> stationHostsOf(const struct PrintSetup &setup);

// What the elected print server does for its store: it hears paid orders and waiting kitchen
// tickets through two realtime channels and a 3-second catch-up poll, and prints each once.
// Of the designated devices only the live owner prints; with no live owner a designated device
// takes the role first and prints only if it won. A station whose printer one device hosts is
// printed by that device.
class PrintServerJobs : public AwaitOwner {
public:
    PrintServerJobs(SupabaseClient &client, PrintServerOwnership &ownership,
                    std::shared_ptr<SharedPreferencesPrintCache> cache, std::shared_ptr<PrintCoordinator> coordinator);
    ~PrintServerJobs();

    // Starts (or restarts, for another store or setting) the channels, the poll and the
    // heartbeat timer; nothing when this device may not run a print server.
    QCoro::Task<> setup(QString storeId);
    void stop();
    bool isRunning() const { return m_poll != nullptr; }

    QCoro::Task<> poll(QString storeId);
    QCoro::Task<> processOrder(QString orderId, QString storeId);
    QCoro::Task<> processTicket(QString ticketId, QString storeId);
    // The paying device's receipt (a counter sale's order id or a table settlement's id).
    QCoro::Task<PrintDispatchResult> printCheckoutReceipt(BillData bill, QString id, QString storeId);

    RecoveryScanner &scanner() { return *m_scanner; }

private:
    // One poll now, then one every 3 s, replacing the running timer.
    void startPolling(quint64 generation, const QString &storeId);
    QCoro::Task<bool> mayPrintServerJobs(QString storeId);
    // After a takeover: the previous owner's work from before the floor is not caught up on.
    void applyTakeoverFloor(const QString &storeId);
    bool beforeTakeoverFloor(const QString &storeId, const QJsonValue &at) const;
    QCoro::Task<QString> tableLabelOf(QJsonObject order);
    void onOrderChange(quint64 generation, QString storeId, const QJsonObject &change);
    void onTicketChange(quint64 generation, QString storeId, const QJsonObject &change);

    SupabaseClient &m_client;
    PrintServerOwnership &m_ownership;
    std::shared_ptr<SharedPreferencesPrintCache> m_cache;
    std::shared_ptr<PrintCoordinator> m_coordinator;
    std::shared_ptr<SupabaseRecoveryRepository> m_repository;
    std::unique_ptr<RecoveryScanner> m_scanner;
    quint64 m_generation = 0;
    QString m_storeId;
    QString m_setupKey;
    RealtimeChannelPtr m_tickets;
    RealtimeChannelPtr m_orders;
    ClockTimerPtr m_poll;
    bool m_polling = false;
    QHash<QString, std::chrono::sys_time<std::chrono::microseconds>> m_takeoverFloors;
};
