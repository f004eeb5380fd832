#pragma once

#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/services/pos_jwt_auth_service.h"
#include "core/providers/container/provider_container.h"
#include "core/services/session_data.h"
#include "core/utils/app_logger.h"
#include "core/clock/clock.h"

class ActiveModuleHost;
class ClockAnimation;
class ProviderView;
class Ref;
class RoleWatchChannel;
class ShellBottomBar;
class ShellSidebar;
class ShiftGateScreen;
class StaffShiftRealtimeController;
class TabFadeVeil;
class TulixButton;

// The page behind "/home": the store's modules as fifteen tabs, one shown at a time, the tabs the
// member's role opens, the clock-in gate for staff without an open shift, the live role and
// shift watchers, the store-token renewal, the membership check on return to the foreground,
// and the phone (bottom bar) and large (sidebar) layouts. Everything comes from the provider
// container of the root it is shown in. It leaves at most once: for "/auth" when the session is revoked, for
// "/store_picker" when the membership or the store is gone.
class TulixChatNotifier;

class MainShell : public QWidget {
    Q_OBJECT
public:
    // Makes a tab's screen over the shell's container.
    using ScreenFactory = std::function<QWidget *(ProviderContainer &container)>;
    // Answers whether an update was offered. Unset, the shell runs AppUpdateManager's own check,
    // whose installed prompt shows the dialog.
    using UpdateCheck = std::function<QCoro::Task<bool>(QWidget *context)>;
    // The ids of the store's active modules (watching what it reads), or none while unknown;
    // activeModulesProvider unless replaced (tests).
    using ActiveModulesReader = std::function<std::optional<QSet<QString>>(Ref &ref)>;
    enum class BodyKind { Screen, Checking, ClockInRequired, Error };

    static constexpr std::chrono::milliseconds kUpdateCheckDelay{2000};
    static constexpr std::chrono::milliseconds kRoleWatcherRetry{2000};

    explicit MainShell(ProviderContainer &container, QWidget *parent = nullptr);
    ~MainShell() override;

    // --- What the program wires in (main) ---
    // The screen of a tab; nullptr restores the titled placeholder (tab 12 keeps its own choice
    // between the payroll screens, see TinhLuongRouteScreen::setScreens).
    static void setTabScreen(int tab, ScreenFactory factory);
    static void setUpdateCheck(UpdateCheck check);
    static void setActiveModulesReader(ActiveModulesReader reader);
    static void resetHooksForTests();

    // --- The shell as last built ---
    int currentIndex() const { return m_index; }
    QSet<int> allowedTabs() const { return m_allowed; }
    QSet<int> enabledTabs() const { return m_enabled; }
    QList<int> lastSlots() const { return m_lastSlots; }
    bool isLargeLayout() const { return m_large; }
    BodyKind bodyKind() const { return m_bodyKind; }
    // The gate screen, or the tab's screen.
    QWidget *bodyContent() const;
    ShellBottomBar *bottomBar() const { return m_bottomBar; }
    ShellSidebar *sidebar() const { return m_sidebar; }
    TulixButton *tulixButton() const { return m_tulix; }
    double tabFadeOpacity() const;
    bool hasRoleWatcher() const { return m_roleChannel != nullptr; }
    StaffShiftRealtimeController &shiftController() { return *m_shiftController; }
    bool navigatedAway() const { return m_navigatedAway; }
    // The route the shell left for ("" while it has not left).
    QString departedTo() const { return m_departedTo; }

    // --- Actions ---
    // Switches to a tab with a short fade; the tab already shown is left as it is.
    void setTab(int index);
    void showSlotPicker(int slotIndex);
    void showTulixSheet();
    // Only "resumed" does anything: the token-freshness and membership checks.
    void didChangeAppLifecycleState(AppLogger::LifecycleState state);
    // The on-screen keyboard's height; while it is above 0 the phone layout hides the centre button.
    void setKeyboardInset(int bottomInset);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void build(Ref &ref);
    void applyBody(BodyKind kind, int index);
    void applyLayout();
    void applyFade();
    // What the shell paints behind the body; the tab fade starts from it.
    QColor pageBackground() const;
    void scheduleFallback();
    void onSessionChanged(const std::optional<SessionData> &previous, const std::optional<SessionData> &next);
    void firstFrame();
    void startRoleWatcher();
    void dropRoleChannel();
    void handleRoleUpdate(const QString &role, const std::optional<QString> &rowStoreId);
    void startShiftWatcher();
    void startTokenAutoRefresh();
    void leaveFor(const QString &route);

    static QCoro::Task<> ensureFreshToken(QPointer<MainShell> self);
    static QCoro::Task<> validateMembershipOnResume(QPointer<MainShell> self);
    static QCoro::Task<> handleSessionRevoked(QPointer<MainShell> self);

    ProviderContainer &m_container;
    PosJwtAuthService m_jwtService;
    std::unique_ptr<StaffShiftRealtimeController> m_shiftController;
    std::unique_ptr<ClockAnimation> m_tabFade;

    QWidget *m_bodyArea;
    TabFadeVeil *m_fadeVeil;
    ActiveModuleHost *m_host = nullptr;
    ShiftGateScreen *m_gate = nullptr;
    ShellBottomBar *m_bottomBar;
    ShellSidebar *m_sidebar;
    QWidget *m_divider;
    TulixButton *m_tulix;
    std::shared_ptr<TulixChatNotifier> m_tulixChat;

    int m_index = 0;
    QSet<int> m_allowed;
    QSet<int> m_enabled;
    QList<int> m_lastSlots;
    bool m_rolesLoaded = false;
    bool m_gated = false;
    bool m_large = false;
    int m_keyboardInset = 0;
    BodyKind m_bodyKind = BodyKind::Screen;
    // The gate's last outcome while the check runs again for the same session.
    std::optional<BodyKind> m_gateOutcome;
    std::optional<SessionData> m_gateSession;
    bool m_fallbackQueued = false;

    std::unique_ptr<RoleWatchChannel> m_roleChannel;
    ClockTimerPtr m_roleRetry;
    ClockTimerPtr m_updateTimer;
    bool m_navigatedAway = false;
    bool m_sawBackground = false;
    QString m_departedTo;

    ProviderSubscription m_sessionSubscription;
    ProviderSubscription m_tabSubscription;
    std::unique_ptr<ProviderView> m_view;
};
