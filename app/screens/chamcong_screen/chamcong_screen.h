#pragma once

#include <QDate>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <chrono>
#include <memory>
#include <optional>

#include "core/clock/clock.h"
#include "core/models/shift_pay.h"
#include "core/models/shift_record.h"
#include "core/services/http_client.h"
#include "core/services/session_data.h"
#include "screens/chamcong_screen/attendance_clock_flow.h"
#include "screens/chamcong_screen/chamcong_providers.h"

class InstallationSettings;
class ProviderContainer;
class ProviderView;
class QLabel;
class QPushButton;
class QScrollArea;
class RealtimeChannel;
class SupabaseService;

namespace chamcong {
class ClockButton;
}

// Tab 10 "Chấm công". A member clocks in with a live selfie and the position and clocks out with
// the shift's pay, and sees the month's pay, today's and the week's hours and their own shifts;
// a manager sees the store's shifts by day, week or month, who works now, and corrects shifts.
// On windows wider than 700 px a summary stands at the right.
class ChamCongScreen : public QWidget {
    Q_OBJECT
public:
    // How long the caption under the clock button takes to fade in after a clock-in or -out.
    static constexpr std::chrono::milliseconds kCaptionFade{300};
    // The app bar is pinned: 110 high at the top of the page, it gives way to the page scrolling
    // under it until it is 56 high.
    static constexpr int kAppBarExpanded = 110;
    static constexpr int kAppBarCollapsed = 56;
    QWidget *appBar() const { return m_appBar; }
    QScrollArea *page() const { return m_scroll; }
    struct Devices {
        std::shared_ptr<SelfieCamera> camera;
        std::shared_ptr<LocationSource> location;
        std::shared_ptr<SelfieStore> selfies;  // none: the store's Drive folder, else the bucket
    };
    // The picture and position the installation settings name; on a shipped installation neither,
    // so a clock-in there asks for a live selfie it cannot get.
    static Devices installedDevices(const InstallationSettings &settings);

    explicit ChamCongScreen(ProviderContainer &container, Devices devices = {}, QWidget *parent = nullptr);
    ~ChamCongScreen() override;

    bool isBusy() const;
    bool showsManagerView() const { return m_managerShown; }
    bool hasRightPanel() const;
    chamcong::ClockButton *clockButton() const;
    std::optional<AttendanceClockFlow::Outcome> lastOutcome() const { return m_lastOutcome; }
    int periodMode() const { return m_mode; }
    QDate shownMonday() const { return m_monday; }
    QDate shownMonth() const { return m_month; }

Q_SIGNALS:
    // A clock-in or clock-out has ended, whatever its outcome.
    void clockActionFinished();

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Loaded {
        bool loaded = false;
        QString error;
    };
    void build(Ref &ref);
    void render();
    void renderStaff(class QVBoxLayout *v, const QDateTime &now);
    void renderManager(class QVBoxLayout *v, const QDateTime &now);
    void updateAppBar();
    void placeAppBar();
    // How long ago the navigation label changed to `label` (none: it has stood since it showed).
    std::optional<std::chrono::milliseconds> navLabelSince(const QString &label);
    void updatePanel(const QDateTime &now);
    void onClockTapped();
    void startDurationTimer(const QDateTime &clockIn);
    void stopDurationTimer();
    void tick();
    void openAudit(const ShiftRecord &shift);
    void subscribeRealtime();
    void dropRealtime();
    void setMode(int mode);
    void pickWeek();
    void pickMonth();
    qint64 thresholdOf(const QString &userId) const;
    const StoreLocation *store() const { return m_store ? &*m_store : nullptr; }

    static QCoro::Task<> runClockAction(QPointer<ChamCongScreen> self, std::shared_ptr<AttendanceClockFlow> flow,
                                        ProviderContainer *container, std::weak_ptr<void> alive, AttendanceClockFlow::Member member,
                                        std::optional<QString> openShiftId);

    ProviderContainer &m_container;
    Devices m_devices;
    std::shared_ptr<AttendanceClockFlow> m_flow;
    HttpClientPtr m_images;
    std::shared_ptr<SupabaseService> m_supabase;

    QWidget *m_appBar;
    QLabel *m_badge;
    QLabel *m_dateLine;
    QPushButton *m_settings;
    QScrollArea *m_scroll;
    QWidget *m_panelHolder;
    QPointer<chamcong::ClockButton> m_clock;
    QPointer<QLabel> m_elapsed;

    std::optional<SessionData> m_session;
    QString m_sessionKey;
    bool m_managerShown = false;
    QList<ShiftRecord> m_shifts;
    Loaded m_shiftsState;
    std::optional<QJsonObject> m_open;
    std::optional<bool> m_captionOpen;       // the clocked-in state the caption last showed
    std::optional<qint64> m_captionChangedMs;  // Clock ms at which that state last changed
    Loaded m_openState;
    std::optional<RealtimeMonthlyEarnings> m_monthFigures;
    Loaded m_monthState;
    std::optional<StoreLocation> m_store;
    QHash<QString, qint64> m_thresholds;

    std::optional<QDateTime> m_timerClockIn;
    ClockTimerPtr m_elapsedTimer;
    int m_renderedMinute = -1;
    ClockTimerPtr m_minuteTimer;

    int m_mode = 0;
    QDate m_monday;
    QDate m_month;
    QSet<QString> m_expanded;
    QHash<QString, qint64> m_toggledAt;  // Clock ms at which each group was last opened or closed
    // The period label last shown, when it last changed, and the direction of the last step.
    QString m_navLabel;
    std::optional<qint64> m_navLabelChangedMs;
    int m_navDirection = 1;
    std::shared_ptr<RealtimeChannel> m_channel;

    std::optional<AttendanceClockFlow::Outcome> m_lastOutcome;
    std::unique_ptr<ProviderView> m_view;
};
