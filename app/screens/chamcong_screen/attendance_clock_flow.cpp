/*
 * Runs a staff member's clock-in and clock-out as coroutines, from the button press to the
 * broadcast of the shift change. Clock-in collects a selfie, a position and the store's settings,
 * stores the photo and then opens the shift; clock-out asks first, closes the shift and works out
 * its pay. Both share one busy flag, raised by a guard object in the coroutine frame. The flow or
 * the back-end client can go away during an await, so each has its own guard, tested before that
 * object is used again. Once the flow is gone no prompt is shown, but a shift write already begun
 * is still followed through.
 */
#include "screens/chamcong_screen/attendance_clock_flow.h"

#include <QDebug>
#include <QDir>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <cmath>

#include "core/clock/clock.h"
#include "core/models/shift_record.h"
#include "core/services/drive_service.h"
#include "core/services/staff_service.h"
#include "core/services/staff_sync_broadcasts.h"
#include "core/services/supabase_client.h"
#include "core/services/app_services.h"
#include "core/utils/app_error.h"
#include "core/utils/async_tools.h"
#include "core/utils/await_guard.h"
#include "modules/tinhluong/repository/tinhluong_repository.h"

namespace {

class BackendSelfieStore : public SelfieStore {
public:
    explicit BackendSelfieStore(AppServices &services) : m_services(services) {}

    // The bucket is tried when the temporary file cannot be written in full or when Drive gives no
    // result. A Drive result without a link ends as none and does not go on to the bucket.
    QCoro::Task<std::optional<Stored>> store(QByteArray jpeg, QString fileName, QString folder, QString storeId) override {
        SupabaseClient *client = m_services.client();
        const AwaitGuard alive(client);
        // A private file of our own, not a fixed name in the shared temporary folder that
        // another account could have placed a link at.
        QTemporaryFile file(QDir::tempPath() + QStringLiteral("/temp_clockin_XXXXXX.jpg"));
        // The file object lives in this coroutine's frame, so the file stays on disk while Drive
        // reads it by path and is removed when the frame ends. The flush matters because the
        // upload opens the path itself and would miss bytes still buffered here.
        if (file.open() && file.write(jpeg) == jpeg.size() && file.flush()) {
            const QString path = file.fileName();
            const std::optional<DriveUploadResult> drive = co_await DriveService::uploadPhoto(client, fileName, path, storeId, folder);
            if (!alive) co_return std::nullopt;
            if (drive) {
                if (!drive->viewLink || drive->viewLink->isEmpty()) co_return std::nullopt;
                co_return Stored{*drive->viewLink, drive->fileId};
            }
        }
        const std::optional<QString> link = co_await SupabaseStorageFallback::uploadPhoto(client, fileName, jpeg, storeId);
        if (!link || link->isEmpty()) co_return std::nullopt;
        co_return Stored{*link, std::nullopt};
    }

private:
    AppServices &m_services;
};

// Clears the busy flag on every way out while the flow that holds it is still there.
struct BusyGuard {
    // The callback is copied but the flag and the owner guard are only referenced, so the
    // AwaitGuard must be declared before this object in the same frame and thus outlive it.
    BusyGuard(bool &flag, const std::function<void()> &changed, const AwaitGuard &owner)
        : m_flag(flag), m_changed(changed), m_owner(owner) {
        m_flag = true;
        if (m_changed) m_changed();
    }
    ~BusyGuard() {
        // With the flow gone, m_flag refers to a destroyed member and must not be written.
        if (!m_owner) return;
        m_flag = false;
        if (m_changed) m_changed();
    }
    bool &m_flag;
    std::function<void()> m_changed;
    const AwaitGuard &m_owner;
};

// The repository lives in this frame for as long as its read runs.
QCoro::Task<AttendanceConfig> readAttendanceConfig(AppServices *services, QString storeId) {
    // An empty store id is passed on as no store at all, not as a store with an empty name.
    const AppSettingsRepository repo(*services, storeId.isEmpty() ? std::nullopt : std::optional<QString>(storeId));
    co_return co_await repo.getAttendanceConfig();
}

}  // namespace

std::shared_ptr<SelfieStore> makeBackendSelfieStore(AppServices &services) { return std::make_shared<BackendSelfieStore>(services); }

// Only the selfie store and the settings reader get defaults. Camera and prompts must be supplied,
// while a null location source just means that no position is taken. The default reader keeps a
// pointer to the services, which must outlive this flow.
AttendanceClockFlow::AttendanceClockFlow(AppServices &services, Parts parts) : m_services(services), m_parts(std::move(parts)) {
    if (!m_parts.selfies) m_parts.selfies = makeBackendSelfieStore(services);
    if (!m_parts.attendanceConfig) {
        m_parts.attendanceConfig = [services = &services](QString storeId) { return readAttendanceConfig(services, std::move(storeId)); };
    }
}

// Each whitespace character becomes one underscore before the name is sanitized, so the words stay
// apart. The time goes down to the minute, so two photos under one name in the same minute get
// equal file names.
QString AttendanceClockFlow::photoName(const QDateTime &local, const QString &displayName) {
    QString name = displayName;
    name.replace(QRegularExpression(QStringLiteral("\\s")), QStringLiteral("_"));
    return local.toString(QStringLiteral("yyyy-MM-dd_HH-mm")) + QLatin1Char('_') + SupabaseStorageFallback::sanitizeKey(name) +
           QStringLiteral(".jpg");
}

// Tries the front camera under a time limit, then the default camera without one. Errors are
// logged and count as no picture, and so does an empty byte array.
QCoro::Task<std::optional<QByteArray>> AttendanceClockFlow::takeSelfie() {
    const AwaitGuard owner(this);
    std::optional<QByteArray> bytes;
    try {
        QCoro::Task<std::optional<QByteArray>> capture = m_parts.camera->capture(SelfieCamera::Lens::Front);
        const std::chrono::milliseconds wait(kFrontCameraWait);
        // Two layers of optional: the outer is empty on a timeout, the inner when the camera
        // returned no picture. Both lead to the second attempt below.
        std::optional<std::optional<QByteArray>> front = co_await withTimeout(std::move(capture), wait);
        if (!front) qDebug().noquote() << "[ChamCong] Front camera timeout";
        else bytes = *front;
    } catch (...) {
        qDebug().noquote() << "[ChamCong] Front camera error: " + errorText(std::current_exception());
    }
    if (!owner) co_return std::nullopt;
    if (bytes && !bytes->isEmpty()) co_return bytes;
    try {
        bytes = co_await m_parts.camera->capture(SelfieCamera::Lens::Default);
    } catch (...) {
        qDebug().noquote() << "[ChamCong] Default camera error: " + errorText(std::current_exception());
        bytes.reset();
    }
    if (bytes && bytes->isEmpty()) bytes.reset();
    co_return bytes;
}

// A position is optional for clocking in, so a missing source, a timeout or an error ends as none
// instead of stopping the caller.
QCoro::Task<std::optional<GeoPosition>> AttendanceClockFlow::takePosition() {
    if (!m_parts.location) co_return std::nullopt;
    const AwaitGuard owner(this);
    // This copy keeps the source alive across the awaits even if the flow and its parts are
    // destroyed.
    const std::shared_ptr<LocationSource> location = m_parts.location;
    try {
        LocationSource::Permission permission = co_await location->checkPermission();
        if (!owner) co_return std::nullopt;
        if (permission != LocationSource::Permission::Granted) {
            // The reply is not looked at. The position is requested either way, and a refusal that
            // throws there ends in the catch as none.
            co_await location->requestPermission();
            if (!owner) co_return std::nullopt;
        }
        const PositionRequest request{PositionRequest::Accuracy::Medium, kPositionWait};
        QCoro::Task<GeoPosition> fix = location->currentPosition(request);
        const std::chrono::milliseconds wait(kPositionWait);
        std::optional<GeoPosition> position = co_await withTimeout(std::move(fix), wait);
        if (!owner) co_return std::nullopt;
        co_return position;
    } catch (...) {
        co_return std::nullopt;
    }
}

// The order matters: nothing is uploaded before the person has accepted an off-site position, and
// no shift is opened before the selfie is stored. A prompt follows a missing selfie or a failed
// upload; Failed is only returned to the caller.
QCoro::Task<AttendanceClockFlow::Outcome> AttendanceClockFlow::clockIn(Member member) {
    if (m_busy) co_return Outcome::Ignored;
    // Gone meanwhile (the screen closed): nothing is shown; what the server already took stands.
    const AwaitGuard owner(this);
    BusyGuard busy(m_busy, m_parts.busyChanged, owner);

    const std::optional<QByteArray> selfie = co_await takeSelfie();
    if (!owner) co_return Outcome::Ignored;
    if (!selfie) {
        m_parts.prompts->showSelfieRequired();
        co_return Outcome::NoSelfie;
    }
    const std::optional<GeoPosition> position = co_await takePosition();
    if (!owner) co_return Outcome::Ignored;

    AttendanceConfig config;
    try {
        config = co_await m_parts.attendanceConfig(member.storeId);
    } catch (...) {
        qDebug().noquote() << "[ChamCongScreen] Failed to load store attendance config: " + errorText(std::current_exception());
        // Unreadable settings do not block the clock-in, which goes on with the default
        // configuration.
        config = AttendanceConfig{};
    }
    if (!owner) co_return Outcome::Ignored;
    // The distance is judged only when both points are present and finite; otherwise the clock-in
    // goes on without a question.
    if (position && config.latitude && config.longitude && std::isfinite(position->latitude) && std::isfinite(position->longitude) &&
        std::isfinite(*config.latitude) && std::isfinite(*config.longitude)) {
        const double distance = attendance::distanceMetres(position->latitude, position->longitude, *config.latitude, *config.longitude);
        if (attendance::isOffLocation(distance, config.radiusMeters)) {
            const QString away = attendance::metresText(distance);
            const QString allowed = attendance::metresText(config.radiusMeters);
            const bool go = co_await m_parts.prompts->confirmOffLocation(away, allowed);
            if (!owner) co_return Outcome::Ignored;
            if (!go) co_return Outcome::Cancelled;
        }
    }

    // One clock reading serves both the name and the folder, so they cannot fall in different
    // months: a press on 31 March 2025 at 23:59 gives "2025-03-31_23-59_..." in "2025-03".
    const QDateTime now = Clock::nowLocal();
    const QString fileName = photoName(now, member.displayName);
    const QString folder = now.toString(QStringLiteral("yyyy-MM"));
    const std::optional<SelfieStore::Stored> stored = co_await m_parts.selfies->store(*selfie, fileName, folder, member.storeId);
    if (!owner) co_return Outcome::Ignored;
    if (!stored || stored->link.isEmpty()) {
        m_parts.prompts->showUploadFailed();
        co_return Outcome::UploadFailed;
    }

    // From here the client's guard decides whether server work continues, and the flow's guard
    // only whether the person is told. Members of the flow are therefore not touched below without
    // testing owner.
    SupabaseClient *client = m_services.client();
    const AwaitGuard clientAlive(client);
    const StaffService staff(client);
    std::optional<StaffService::ClockInResult> opened;
    try {
        const std::optional<double> latitude = position ? std::optional<double>(position->latitude) : std::nullopt;
        const std::optional<double> longitude = position ? std::optional<double>(position->longitude) : std::nullopt;
        opened = co_await staff.clockIn(member.userId, member.storeId, stored->driveFileId, latitude, longitude, stored->link,
                                        member.displayName);
    } catch (...) {
        qDebug().noquote() << "[ChamCong] clock-in failed: " + errorText(std::current_exception());
        co_return Outcome::Failed;
    }
    if (!opened) co_return Outcome::Failed;

    // Only the shift this press opened is marked: a shift already open keeps the marks of its
    // own clock-in instead of a later time that would deduct for nothing.
    if (opened->opened && clientAlive) {
        try {
            const ShiftTemplateRepository templates(client);
            const QDateTime at = Clock::nowLocal();
            const LateDetectionResult late = co_await templates.detectLateArrival(at, member.storeId, member.userId);
            // The client is tested again because the detection was awaited in between. An error
            // here is only logged, since the shift is already open.
            if (late.isLate && clientAlive) co_await staff.markLate(opened->shiftId, late.lateMinutes, late.assignmentId);
        } catch (...) {
            qDebug().noquote() << "[ChamCong] late mark: " + errorText(std::current_exception());
        }
    }
    if (owner) m_parts.prompts->showClockedIn(Clock::nowLocal().toString(QStringLiteral("HH:mm")));
    const QString event = QStringLiteral("clock_in");
    if (clientAlive) co_await StaffSyncBroadcasts::broadcastShiftChanged(client, member.storeId, event);
    co_return opened->opened ? Outcome::ClockedIn : Outcome::AlreadyOpen;
}

// The busy flag is raised only after the confirmation, so the button does not look busy while the
// question is open.
QCoro::Task<AttendanceClockFlow::Outcome> AttendanceClockFlow::clockOut(Member member, QString shiftId) {
    if (m_busy) co_return Outcome::Ignored;
    const AwaitGuard owner(this);
    const QString asked = Clock::nowLocal().toString(QStringLiteral("HH:mm"));
    const bool confirmed = co_await m_parts.prompts->confirmClockOut(asked);
    if (!owner) co_return Outcome::Ignored;
    if (!confirmed) co_return Outcome::Cancelled;
    // Another action may have started while the question was open, as the flag was still down
    // then. Without this second test two flows could hold the flag at once.
    if (m_busy) co_return Outcome::Ignored;
    BusyGuard busy(m_busy, m_parts.busyChanged, owner);

    SupabaseClient *client = m_services.client();
    const AwaitGuard clientAlive(client);
    const StaffService staff(client);
    SingleShiftEarnings earnings;
    std::optional<RealtimeMonthlyEarnings> month;
    try {
        std::optional<ShiftRecord> closed = co_await staff.clockOut(shiftId);
        if (!closed) co_return Outcome::Failed;
        closed->staffName = member.displayName;
        // The shift is closed; a client that went meanwhile leaves its earnings unread.
        if (!clientAlive) co_return Outcome::ClockedOut;
        const StaffSalaryConfigRepo configs(client, member.storeId);
        const std::optional<StaffSalaryConfig> config = co_await configs.fetchByUserId(member.userId);
        earnings = shiftpay::calculateSingleShiftEarnings(*closed, config);
        // A member without a store gets the shift's earnings alone, and month stays empty.
        if (!member.storeId.isEmpty() && clientAlive) {
            // The month's sum as the payroll repository makes it, with the configuration read
            // above instead of a second read of the same row.
            const QList<ShiftRecord> shifts = co_await staff.getShifts(300, member.storeId, member.userId);
            month = shiftpay::sumMonth(shifts, config, Clock::nowLocal().date());
        }
    } catch (...) {
        qDebug().noquote() << "[ChamCong] clock-out failed: " + errorText(std::current_exception());
        co_return Outcome::Failed;
    }
    if (owner) m_parts.prompts->showEarnings(earnings, month);
    const QString event = QStringLiteral("clock_out");
    if (clientAlive) co_await StaffSyncBroadcasts::broadcastShiftChanged(client, member.storeId, event);
    co_return Outcome::ClockedOut;
}
