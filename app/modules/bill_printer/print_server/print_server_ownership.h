#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include <qcoro/qcorotask.h>

#include "core/clock/clock.h"
#include "core/utils/await_guard.h"
#include "modules/bill_printer/print_server/print_server_owner_repository.h"
#include "modules/bill_printer/providers/printer_settings_provider.h"

bool shouldRestorePrintServerOwner(bool allowBackgroundPrinting, bool centralRoutingOn, const QString &deviceId,
                                   bool isPrintServer, bool ownerActive);
bool shouldPromoteStalePrintServerOwner(bool allowBackgroundPrinting, bool centralRoutingOn, const QString &deviceId,
                                        bool isPrintServer, bool hasPrinter, bool staleOwnerPresent, bool windowsDevice);
bool shouldSyncOwnerClaimTokenToDesignatedDevice(bool allowBackgroundPrinting, const QString &deviceId,
                                                 bool isPrintServer, const QString &ownerClaimToken,
                                                 const QString &ownerDeviceId);

// This device's side of the store's print-server election. Every automatic write replaces only
// the row it read (value-matched), or claims where no row is; only the manual transfer
// overwrites. Two devices that act at once therefore elect one: the loser's write changes
// nothing, and it reads the winner back.
class PrintServerOwnership : public AwaitOwner {
public:
    enum class Mode { claim, recover, transfer };

    struct Hooks {
        std::function<void()> profileChanged;          // save this device's state
        std::function<QCoro::Task<>()> activated;      // set the listener up
        std::function<void()> stopListener;
    };

    PrintServerOwnership(std::shared_ptr<PrintServerOwnerRepository> repository,
                         std::function<QDateTime()> deviceUtcNow = {});
    ~PrintServerOwnership();

    void setHooks(Hooks hooks) { m_hooks = std::move(hooks); }
    StationPrintersState &profile() { return m_profile; }
    const StationPrintersState &profile() const { return m_profile; }
    const PrintServerClock &clock() const { return *m_clock; }
    std::shared_ptr<const PrintServerClock> sharedClock() const { return m_clock; }
    // The owner row as this device last read or wrote it (the text a value-matched write names).
    void noteOwnerRow(const std::optional<OwnerRow> &row);

    QCoro::Task<bool> upsertOwner(QString storeId, QString deviceName, Mode mode);
    QCoro::Task<bool> release(QString storeId);
    // At most every 15 s while this device owns the row; a write that changes no row reads the
    // row again and hands over when another device holds it.
    QCoro::Task<> refreshHeartbeatIfNeeded(QString storeId);
    QCoro::Task<> attemptRecover(QString storeId);

    bool canThisDeviceRecover() const;
    bool ownerIsLive() const { return hasActivePrintServerOwner(m_profile.ownerState, *m_clock); }
    // A live owner that is this device.
    bool isLiveOwner() const { return m_profile.isCurrentDeviceOwner() && ownerIsLive(); }

    // The 15-second recovery timer, and the heartbeat's own 15-second timer (the poll may be
    // busy printing for longer than an owner stays fresh).
    void setupRecoveryMonitor(const QString &storeId);
    void startHeartbeatTimer(const QString &storeId);
    void stopTimers();

    std::optional<OwnerInstant> lastHeartbeat() const { return m_lastHeartbeat; }

    // After this device took the role over from another one: the instant from which that
    // device's work may be unprinted (its last heartbeat when it had gone stale, the takeover
    // itself when it was live). Handed out once; none when no other device held the role.
    std::optional<OwnerInstant> takeTakeoverFloor() { return std::exchange(m_takeoverFloor, std::nullopt); }

    // The back end's clock as an answer carried it, for a read made outside the repository.
    void noteServerTime(const QDateTime &serverUtc);

private:
    QCoro::Task<> activate(QString storeId, QString deviceName, PrintServerOwnerState record, QString token);
    void handleOwnershipLost(const QString &deviceName, const PrintServerOwnerState &other);
    void noteServerClock();
    void noteTakeover(const std::optional<PrintServerOwnerState> &previous, bool previousUnknown);
    QString nowIso() const;

    std::shared_ptr<PrintServerOwnerRepository> m_repository;
    std::function<QDateTime()> m_deviceUtcNow;
    std::shared_ptr<PrintServerClock> m_clock;
    StationPrintersState m_profile;
    QString m_ownerValue;
    Hooks m_hooks;
    std::optional<OwnerInstant> m_lastHeartbeat;
    std::optional<OwnerInstant> m_takeoverFloor;
    bool m_recovering = false;
    bool m_heartbeatRunning = false;
    ClockTimerPtr m_recoveryTimer;
    ClockTimerPtr m_heartbeatTimer;
};
