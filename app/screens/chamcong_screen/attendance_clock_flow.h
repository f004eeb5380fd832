#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/models/shift_pay.h"
#include "core/repositories/app_settings_repository.h"
#include "core/utils/await_guard.h"
#include "platform/location_source.h"
#include "platform/selfie_camera.h"

class AppServices;

// What the clock-in and clock-out ask of the person and show them; the screen answers.
class ClockFlowPrompts {
public:
    virtual ~ClockFlowPrompts() = default;
    // "Định vị lệch phạm vi" with the distance and the radius in whole metres; true for "Tiếp tục".
    virtual QCoro::Task<bool> confirmOffLocation(QString distanceText, QString radiusText) = 0;
    virtual void showSelfieRequired() = 0;  // "Yêu cầu chụp ảnh trực tiếp"
    virtual void showUploadFailed() = 0;    // "Tải ảnh thất bại"
    virtual void showClockedIn(QString hhmm) = 0;  // "Đã vào ca lúc HH:mm"
    // "Xác nhận ra ca"; true for "Ra ca".
    virtual QCoro::Task<bool> confirmClockOut(QString hhmm) = 0;
    virtual void showEarnings(SingleShiftEarnings shift, std::optional<RealtimeMonthlyEarnings> month) = 0;
};

// Where a clock-in selfie is kept: the store's Drive folder, else the back end's bucket.
class SelfieStore {
public:
    struct Stored {
        QString link;
        std::optional<QString> driveFileId;
    };
    virtual ~SelfieStore() = default;
    // None when neither place took it.
    virtual QCoro::Task<std::optional<Stored>> store(QByteArray jpeg, QString fileName, QString folder, QString storeId) = 0;
};

// Drive, then the bucket "staff-photos", over one root's back-end client.
std::shared_ptr<SelfieStore> makeBackendSelfieStore(AppServices &services);

// The clock button's work for one signed-in member: clock-in with a live selfie and the
// position, clock-out with the shift's pay. One action at a time; a second tap while busy is
// ignored. Writes made before the screen closes stand.
class AttendanceClockFlow : public AwaitOwner {
public:
    struct Member {
        QString userId;
        QString storeId;
        QString displayName;
    };
    struct Parts {
        std::shared_ptr<SelfieCamera> camera;
        std::shared_ptr<LocationSource> location;
        std::shared_ptr<SelfieStore> selfies;
        std::shared_ptr<ClockFlowPrompts> prompts;
        // Reads the store's location; defaults to the settings repository over the services.
        std::function<QCoro::Task<AttendanceConfig>(QString storeId)> attendanceConfig;
        // Called each time the busy flag changes, so the button can show it.
        std::function<void()> busyChanged;
    };
    enum class Outcome { Ignored, Cancelled, NoSelfie, UploadFailed, Failed, ClockedIn, AlreadyOpen, ClockedOut };

    static constexpr std::chrono::seconds kFrontCameraWait{45};
    static constexpr std::chrono::seconds kPositionWait{5};

    AttendanceClockFlow(AppServices &services, Parts parts);
    bool isBusy() const { return m_busy; }

    QCoro::Task<Outcome> clockIn(Member member);
    QCoro::Task<Outcome> clockOut(Member member, QString shiftId);

    // "2025-03-03_08-05_Thu_Ngan_2.jpg" for Thu Ngân 2 at 08:05 on 3 March 2025.
    static QString photoName(const QDateTime &local, const QString &displayName);

private:
    QCoro::Task<std::optional<QByteArray>> takeSelfie();
    QCoro::Task<std::optional<GeoPosition>> takePosition();

    AppServices &m_services;
    Parts m_parts;
    bool m_busy = false;
};
