/*
 * Keeps this device's view of who owns the store's print server role, and claims, renews, recovers
 * or gives up that role through the owner repository. A claim writes a record with a fresh token
 * and then reads the row back; only a row with this device's id and that token counts as won. The
 * profile's owner state and m_ownerValue mirror the row last seen, and the next heartbeat is
 * matched against that text. Two 15-second timers drive renewal and recovery, and hooks tell the
 * rest of the program about changes. Coroutines check their guard after an await before they touch
 * members again.
 */
#include "modules/bill_printer/print_server/print_server_ownership.h"

#include <QUuid>
#include <utility>

#include "core/utils/app_error.h"
#include "core/utils/async_tools.h"
#include "modules/bill_printer/print_log.h"
#include "modules/bill_printer/print_server/print_cache.h"

using namespace std::chrono_literals;

// Covers both a missing owner and one that has gone stale, since either leaves ownerActive false.
bool shouldRestorePrintServerOwner(bool allowBackgroundPrinting, bool centralRoutingOn, const QString &deviceId,
                                   bool isPrintServer, bool ownerActive) {
    return centralRoutingOn && isPrintServer && allowBackgroundPrinting && !deviceId.isEmpty() && !ownerActive;
}

// Stricter than the restore rule: it also wants a stale owner to be present, a printer on this
// device, and Windows.
bool shouldPromoteStalePrintServerOwner(bool allowBackgroundPrinting, bool centralRoutingOn, const QString &deviceId,
                                        bool isPrintServer, bool hasPrinter, bool staleOwnerPresent, bool windowsDevice) {
    return centralRoutingOn && isPrintServer && allowBackgroundPrinting && hasPrinter && staleOwnerPresent &&
           windowsDevice && !deviceId.isEmpty();
}

// The token is taken over only from a row that already names this device, so another device's
// token is never adopted here.
bool shouldSyncOwnerClaimTokenToDesignatedDevice(bool allowBackgroundPrinting, const QString &deviceId,
                                                 bool isPrintServer, const QString &ownerClaimToken,
                                                 const QString &ownerDeviceId) {
    return isPrintServer && allowBackgroundPrinting && !deviceId.isEmpty() && ownerDeviceId == deviceId &&
           !ownerClaimToken.isEmpty();
}

namespace {

// Serves as both the timer's period and the minimum age of the last beat before
// refreshHeartbeatIfNeeded writes another.
constexpr std::chrono::milliseconds kHeartbeatEvery = 15s;
constexpr std::chrono::milliseconds kRecoveryEvery = 15s;

}  // namespace

// m_clock is built from m_deviceUtcNow, and members are initialised in declaration order, so
// m_deviceUtcNow has to be declared first. Without a supplied time source the program's own Clock
// is used.
PrintServerOwnership::PrintServerOwnership(std::shared_ptr<PrintServerOwnerRepository> repository,
                                           std::function<QDateTime()> deviceUtcNow)
    : m_repository(std::move(repository)),
      m_deviceUtcNow(deviceUtcNow ? std::move(deviceUtcNow) : [] { return Clock::now(); }),
      m_clock(std::make_shared<PrintServerClock>(m_deviceUtcNow)) {}

PrintServerOwnership::~PrintServerOwnership() { stopTimers(); }

// Freshness is judged on the back end's clock: the row's times are the server's, so this
// device's clock is corrected by the offset its answers show.
void PrintServerOwnership::noteServerClock() {
    // Call this right after an answer. The noted server time is compared with the device's present
    // time, so a delay of 5 s in between would count as 5 s of clock difference.
    if (const std::optional<QDateTime> server = m_repository->lastServerTime()) noteServerTime(*server);
}

void PrintServerOwnership::noteServerTime(const QDateTime &serverUtc) {
    if (!serverUtc.isValid()) return;
    const qint64 offsetMs = serverUtc.toMSecsSinceEpoch() - m_deviceUtcNow().toMSecsSinceEpoch();
    // The header counts whole seconds: a smaller difference is no news.
    const auto current = std::chrono::duration_cast<std::chrono::milliseconds>(m_clock->serverOffset()).count();
    // With an offset of 0, a server time of 10:00:05.000 against a device time of 10:00:01.400
    // gives 3600 ms and is taken. A later reading of 2900 ms differs from that by only 700 ms and
    // is ignored, which keeps the offset from jittering.
    if (std::llabs(offsetMs - current) >= 2000) m_clock->setServerOffset(std::chrono::milliseconds(offsetMs));
}

QString PrintServerOwnership::nowIso() const { return utcIsoOf(m_clock->nowUtc()); }

// The record and its raw text change together. If only the record were replaced, the next
// heartbeat would name an outdated text and match no row.
void PrintServerOwnership::noteOwnerRow(const std::optional<OwnerRow> &row) {
    if (row) {
        m_profile.ownerState = row->record;
        m_ownerValue = row->value;
    } else {
        m_profile.ownerState.reset();
        m_ownerValue.clear();
    }
}

// Both designation flags must be set. release clears them, which is why a device that gave up the
// role by hand does not take it back through the recovery timer.
bool PrintServerOwnership::canThisDeviceRecover() const {
    return m_profile.deviceState.isPrintServer && m_profile.deviceState.allowBackgroundPrinting &&
           !m_profile.currentDeviceId.isEmpty() && m_profile.hasAnyEnabledPrinter();
}

// Tries to take the role and answers whether this device now holds it. The mode decides the write:
// transfer overwrites whatever is there, claim only inserts, and recover replaces an own or stale
// row but yields to another device's fresh one. The results of the writes are ignored on purpose,
// since the read-back that follows settles the matter for all three.
QCoro::Task<bool> PrintServerOwnership::upsertOwner(QString storeId, QString deviceName, Mode mode) {
    const AwaitGuard guard(this);
    // Local shared copies keep the repository and the clock alive across the awaits, even if this
    // object goes away meanwhile.
    const std::shared_ptr<PrintServerOwnerRepository> repository = m_repository;
    const std::shared_ptr<const PrintServerClock> clock = m_clock;
    const QString deviceId = m_profile.currentDeviceId;
    // A new token for each attempt tells this write apart from an earlier row of the same device.
    const QString token = QUuid::createUuid().toString(QUuid::WithoutBraces);
    PrintServerOwnerState record;
    record.deviceId = deviceId;
    record.deviceName = deviceName;
    record.platform = QStringLiteral("windows");
    record.claimedAt = record.lastSeenAt = nowIso();
    record.claimToken = token;
    // Who held the role before this write, for where the catch-up of a takeover starts.
    std::optional<PrintServerOwnerState> previous;
    bool previousUnknown = false;

    try {
        if (mode == Mode::transfer) {
            try {
                // The holder is read only to place the catch-up floor, so a failed read does not
                // stop the transfer. It is remembered as unknown instead.
                if (const std::optional<OwnerRow> before = co_await repository->getOwner(storeId)) previous = before->record;
                if (!guard) co_return false;
                noteServerClock();
            } catch (const std::exception &) {
                previousUnknown = true;
            }
            if (!guard) co_return false;
            co_await repository->transferOwner(record, storeId);
        } else if (mode == Mode::claim) {
            co_await repository->insertOwner(record, storeId);
        } else {
            // Replace only what was read: a row another device wrote meanwhile stays.
            const std::optional<OwnerRow> current = co_await repository->getOwner(storeId);
            if (!guard) co_return false;
            noteServerClock();
            if (!current) {
                // Another device is still beating. Its row is adopted without any write, and this
                // device steps back.
                co_await repository->insertOwner(record, storeId);
            } else if (current->record.deviceId != deviceId && isPrintServerOwnerFresh(current->record, *clock)) {
                noteOwnerRow(current);
                handleOwnershipLost(deviceName, current->record);
                co_return false;
            } else {
                // What remains is this device's own row or a stale one. If someone else writes
                // first, the match on the text read fails and the read-back finds their row.
                previous = current->record;
                const QString expected = current->value;
                co_await repository->replaceOwner(record, expected, storeId);
            }
        }
    } catch (const std::exception &) {
        // The read-back decides.
    }
    if (!guard) co_return false;

    std::optional<OwnerRow> back;
    QString lookupError;
    try {
        // A write can succeed while its answer is lost, and it can also be refused without an
        // exception. Reading the row again covers both cases.
        back = co_await repository->getOwner(storeId);
    } catch (const std::exception &e) {
        lookupError = errorText(e);
    }
    if (!guard) co_return false;
    // Without a readable row nothing is known about the winner, so the profile stays as it was and
    // the attempt counts as not won.
    if (!lookupError.isEmpty()) {
        const QString line = QStringLiteral("[PrintServer] owner lookup unavailable after ") +
                             (mode == Mode::transfer ? QStringLiteral("transfer") : QStringLiteral("claim")) +
                             QStringLiteral(": ") + lookupError;
        co_await writePrintLog(line);
        co_return false;
    }
    noteServerClock();
    if (back && back->record.deviceId == deviceId && back->record.claimToken == token) {
        // The stored text and the takeover floor are set before activate, because activate runs
        // the hooks and those should find both in place.
        m_ownerValue = back->value;
        noteTakeover(previous, previousUnknown);
        co_await activate(storeId, deviceName, back->record, token);
        co_return true;
    }
    // A fresh row of another device is taken into the profile. A missing or stale row, or an own
    // row with a different token, changes nothing and leaves the role to a later attempt.
    if (back && back->record.deviceId != deviceId && isPrintServerOwnerFresh(back->record, *m_clock)) {
        noteOwnerRow(back);
        handleOwnershipLost(deviceName, back->record);
    }
    co_return false;
}

// The other device printed until it stopped beating (a stale owner), or until this moment (a
// live one handing over by hand); an unreadable previous row is taken as live. This device's
// own earlier row, or none, leaves the usual catch-up.
void PrintServerOwnership::noteTakeover(const std::optional<PrintServerOwnerState> &previous, bool previousUnknown) {
    // The floor stands the clock's tolerance earlier, so a sale paid just after the takeover is
    // never skipped; one paid in those seconds before may print twice.
    std::optional<OwnerInstant> floor;
    if (previousUnknown) {
        floor = m_clock->nowUtc() - kServerClockTolerance;
    } else if (previous && previous->deviceId != m_profile.currentDeviceId) {
        // A stale owner's floor is its last beat, or its claim time if that beat is unreadable. If
        // it was last seen at 10:00 and is replaced at 10:05, work from those five minutes is
        // still caught up on.
        if (isPrintServerOwnerFresh(*previous, *m_clock)) floor = m_clock->nowUtc() - kServerClockTolerance;
        else floor = previous->lastSeenAtUtc() ? previous->lastSeenAtUtc() : previous->claimedAtUtc();
    }
    // The floor only moves forward. With 10:05 already set, a later result of 10:00 is dropped, so
    // work ruled out once does not come back.
    if (floor && (!m_takeoverFloor || *floor > *m_takeoverFloor)) m_takeoverFloor = floor;
}

// Makes the won record the profile's owner and designates this device. The profile is complete
// before profileChanged runs, and activated comes last. No member is touched after that await, so
// no guard is needed.
QCoro::Task<> PrintServerOwnership::activate(QString storeId, QString deviceName, PrintServerOwnerState record,
                                             QString token) {
    if (record.lastSeenAt.isEmpty()) record.lastSeenAt = nowIso();
    StationPrintersState::Changes changes;
    changes.ownerState = record;
    changes.ownerMigrationCompleted = true;
    changes.deviceState = m_profile.deviceState.copyWith(
        {.deviceName = deviceName, .isPrintServer = true, .allowBackgroundPrinting = true, .localClaimToken = token});
    m_profile = m_profile.copyWith(changes);
    // Counting from the stored time makes the next beat due 15 s after the claim instead of at
    // once.
    m_lastHeartbeat = record.lastSeenAtUtc().value_or(m_clock->nowUtc());
    if (m_hooks.profileChanged) m_hooks.profileChanged();
    if (m_hooks.activated) co_await m_hooks.activated();
    Q_UNUSED(storeId);
}

// Takes over the other device's record and drops the local token. With central routing on and an
// enabled printer, this device stays designated, so it can recover the role once the other one
// goes stale; otherwise both flags are cleared and the listener stops. m_ownerValue is not updated
// here, so callers run noteOwnerRow first.
void PrintServerOwnership::handleOwnershipLost(const QString &deviceName, const PrintServerOwnerState &other) {
    const bool keep = m_profile.centralPrintRoutingEnabled && m_profile.hasAnyEnabledPrinter();
    StationPrintersState::Changes changes;
    changes.ownerState = other;
    changes.deviceState = m_profile.deviceState.copyWith(
        {.deviceName = deviceName, .isPrintServer = keep, .allowBackgroundPrinting = keep, .localClaimToken = QString()});
    m_profile = m_profile.copyWith(changes);
    if (m_hooks.profileChanged) m_hooks.profileChanged();
    if (!keep && m_hooks.stopListener) m_hooks.stopListener();
}

// Gives up the role, and does nothing unless the profile names this device as owner. True means
// that the row is gone and the local flags are cleared.
QCoro::Task<bool> PrintServerOwnership::release(QString storeId) {
    const AwaitGuard guard(this);
    if (!m_profile.ownerState || m_profile.ownerState->deviceId != m_profile.currentDeviceId) co_return false;
    bool released = false;
    try {
        released = co_await m_repository->releaseOwner(m_profile.currentDeviceId,
                                                       m_profile.deviceState.localClaimToken, storeId);
    } catch (const std::exception &) {
        released = false;
    }
    if (!guard) co_return false;
    // False may mean a failed request, a changed row or a row that has just vanished. Looking at
    // the row again tells these apart.
    if (!released) {
        std::optional<OwnerRow> row;
        QString lookupError;
        try {
            row = co_await m_repository->getOwner(storeId);
        } catch (const std::exception &e) {
            lookupError = errorText(e);
        }
        if (!guard) co_return false;
        if (!lookupError.isEmpty()) {
            const QString line = QStringLiteral("[PrintServer] owner lookup unavailable after release: ") + lookupError;
            co_await writePrintLog(line);
            if (!guard) co_return false;
            // Ownership cannot be confirmed either way, so listening stops while the profile keeps
            // its owner and flags.
            if (m_hooks.stopListener) m_hooks.stopListener();
            co_return false;
        }
        if (row) {
            // The row is still ours, so the release simply did not happen and this device goes on
            // as owner with its state unchanged.
            if (row->record.deviceId == m_profile.currentDeviceId &&
                row->record.claimToken == m_profile.deviceState.localClaimToken)
                co_return false;
            noteOwnerRow(row);
            handleOwnershipLost(m_profile.deviceState.deviceName, row->record);
            co_return false;
        }
    }
    // Reached after a confirmed release, and also when the second look finds no row, which comes
    // to the same thing.
    noteOwnerRow(std::nullopt);
    m_profile.deviceState = m_profile.deviceState.copyWith(
        {.isPrintServer = false, .allowBackgroundPrinting = false, .localClaimToken = QString()});
    if (m_hooks.profileChanged) m_hooks.profileChanged();
    if (m_hooks.stopListener) m_hooks.stopListener();
    co_return true;
}

// Renews the owner row by a write matched on the text last seen, so a device that has lost the
// role cannot overwrite its successor. Calls that come too early, overlap a running beat or happen
// on a device that is not the owner return at once.
QCoro::Task<> PrintServerOwnership::refreshHeartbeatIfNeeded(QString storeId) {
    if (m_heartbeatRunning || !m_profile.isCurrentDeviceOwner() || !m_profile.ownerState) co_return;
    const OwnerInstant now = m_clock->nowUtc();
    // After a beat at 10:00:00, a call at 10:00:09 returns here and one at 10:00:15 goes on.
    if (m_lastHeartbeat && now - *m_lastHeartbeat < kHeartbeatEvery) co_return;
    const AwaitGuard guard(this);
    // From here on, the early returns happen only when the object is gone. Any new exit for a live
    // object must clear this flag, or no further beat would be sent.
    m_heartbeatRunning = true;
    const QString deviceName = m_profile.deviceState.deviceName;
    QString failure;
    try {
        const PrintServerOwnerState beat = m_profile.ownerState->copyWith(utcIsoOf(now));
        const std::optional<QString> stored = co_await m_repository->replaceOwner(beat, m_ownerValue, storeId);
        if (!guard) co_return;
        noteServerClock();
        if (stored) {
            // Only a confirmed write refreshes the record this device goes by.
            PrintServerOwnerState written = beat;
            // If the stored text cannot be decoded, the record just sent stands in for it. The raw
            // text is kept in either case, so the next match still works.
            try {
                written = PrintServerOwnerState::fromJsonString(*stored);
            } catch (const std::exception &) {
            }
            noteOwnerRow(OwnerRow{written, *stored});
            m_lastHeartbeat = written.lastSeenAtUtc().value_or(now);
        } else {
            // The row changed under us: whoever it names now decides.
            const std::optional<OwnerRow> row = co_await m_repository->getOwner(storeId);
            if (!guard) co_return;
            noteServerClock();
            if (row && row->record.deviceId == m_profile.currentDeviceId &&
                row->record.claimToken == m_profile.deviceState.localClaimToken) {
                noteOwnerRow(row);  // our own row in another text: the next beat names it
            } else if (row) {
                noteOwnerRow(row);
                // Another device, or another claim under this device's id, holds the row, and this
                // device stops acting as owner.
                handleOwnershipLost(deviceName, row->record);
            } else {
                // Nobody holds the role now. The designation flags are left alone, so the recovery
                // timer may claim it again.
                noteOwnerRow(std::nullopt);
                if (m_hooks.profileChanged) m_hooks.profileChanged();
            }
        }
    } catch (const std::exception &e) {
        // A failure is only logged. m_lastHeartbeat keeps its old value, so the next tick tries
        // again.
        failure = errorText(e);
    }
    if (!guard) co_return;
    m_heartbeatRunning = false;
    if (!failure.isEmpty()) {
        const QString line = QStringLiteral("[PrintServer] Failed to refresh owner heartbeat: ") + failure;
        co_await writePrintLog(line);
    }
}

// Takes the role back when this designated device sees no live owner. It judges by the profile,
// while upsertOwner reads the row afresh, so an owner that has appeared meanwhile is still
// respected.
QCoro::Task<> PrintServerOwnership::attemptRecover(QString storeId) {
    if (m_recovering || storeId.isEmpty() || !m_profile.centralPrintRoutingEnabled || !canThisDeviceRecover())
        co_return;
    const bool active = ownerIsLive();
    const bool stale = m_profile.ownerState.has_value() && !active;
    const bool hasPrinter = m_profile.cashier.enabled || m_profile.bepNong.enabled || m_profile.bepBar.enabled ||
                            m_profile.barLabel.enabled;
    // This refers into m_profile, which upsertOwner may reassign, so its fields are read only
    // before that call's first await.
    const PrintDeviceState &d = m_profile.deviceState;
    if (!shouldRestorePrintServerOwner(d.allowBackgroundPrinting, true, m_profile.currentDeviceId, d.isPrintServer, active) &&
        !shouldPromoteStalePrintServerOwner(d.allowBackgroundPrinting, true, m_profile.currentDeviceId, d.isPrintServer,
                                            hasPrinter, stale, true))
        co_return;
    const AwaitGuard guard(this);
    // Timer ticks come every 15 s whether or not the last attempt has ended. The flag keeps two
    // attempts, each with its own token, from racing each other.
    m_recovering = true;
    QString line;
    try {
        const bool won = co_await upsertOwner(storeId, d.deviceName, Mode::recover);
        if (!guard) co_return;
        if (won)
            line = QStringLiteral("[PrintServer] Auto-recovered owner on designated device ") + m_profile.currentDeviceId +
                   QStringLiteral(".");
    } catch (const std::exception &e) {
        if (!guard) co_return;
        line = QStringLiteral("[PrintServer] Auto-recover owner failed: ") + errorText(e);
    }
    // Cleared before the log is awaited, so no member is touched after that await and a slow log
    // does not hold up the next attempt.
    m_recovering = false;
    if (!line.isEmpty()) co_await writePrintLog(line);
}

// Replaces any running monitor. The old timer is cancelled before the conditions are checked, so
// calling this after the device has lost its eligibility simply switches recovery off. The first
// attempt comes with the first tick, not at once.
void PrintServerOwnership::setupRecoveryMonitor(const QString &storeId) {
    if (m_recoveryTimer) m_recoveryTimer->cancel();
    m_recoveryTimer.reset();
    if (storeId.isEmpty() || !m_profile.centralPrintRoutingEnabled || !canThisDeviceRecover()) return;
    const AwaitGuard guard(this);
    m_recoveryTimer = Clock::periodic(kRecoveryEvery, [this, guard, storeId] {
        if (!guard) return;
        // A timer callback cannot await, so the attempt runs detached under a label.
        detach(attemptRecover(storeId), QStringLiteral("print-server recovery"));
    });
}

// Starts without conditions, because refreshHeartbeatIfNeeded checks at each tick whether this
// device is the owner.
void PrintServerOwnership::startHeartbeatTimer(const QString &storeId) {
    if (m_heartbeatTimer) m_heartbeatTimer->cancel();
    const AwaitGuard guard(this);
    m_heartbeatTimer = Clock::periodic(kHeartbeatEvery, [this, guard, storeId] {
        if (!guard) return;
        detach(refreshHeartbeatIfNeeded(storeId), QStringLiteral("print-server heartbeat"));
    });
}

// Ends future ticks only. A beat or recovery already waiting for an answer runs on and relies on
// its own guard.
void PrintServerOwnership::stopTimers() {
    if (m_recoveryTimer) m_recoveryTimer->cancel();
    if (m_heartbeatTimer) m_heartbeatTimer->cancel();
    m_recoveryTimer.reset();
    m_heartbeatTimer.reset();
}
