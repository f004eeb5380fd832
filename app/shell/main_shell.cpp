/*
 * Runs the main window of a session: the tab body, the navigation around it and the watchers
 * behind it. Provider changes rerun build(), which works out the allowed tabs, the bar's slots and
 * the shift gate, then hands the result to applyBody() and applyLayout(). Tab taps, the fallback
 * and the gate's button all write navTabProvider and so come back through build(). firstFrame(),
 * queued by the constructor, starts the watchers, token renewal and the delayed update check.
 * Coroutines hold a QPointer and test it again after an await, and m_navigatedAway lets only one
 * departure win.
 */
#include "shell/main_shell.h"

#include <QDebug>
#include <QGuiApplication>
#include <QHash>
#include <QInputMethod>
#include <QJsonObject>
#include <QPainter>
#include <QResizeEvent>
#include <algorithm>

#include "core/providers/container/provider_view.h"
#include "core/services/app_services.h"
#include "core/services/role_watch_channel.h"
#include "core/providers/session_provider.h"
#include "core/services/staff_shift_realtime_controller.h"
#include "core/providers/user_action_perms_provider.h"
#include "core/services/user_auth_service.h"
#include "core/providers/store_roles_provider.h"
#include "core/services/app_update_manager.h"
#include "core/theme/app_theme.h"
#include "core/utils/app_error.h"
#include "core/utils/async_tools.h"
#include "core/utils/await_guard.h"
#include "shared/widgets/app_navigator.h"
#include "shared/widgets/responsive.h"
#include "screens/placeholder_screen.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/snack_bar.h"
#include "shell/active_module_host.h"
#include "shared/widgets/clock_animation.h"
#include "core/services/event_bridge_service.h"
#include "shell/nav_slots.h"
#include "shell/shell_bottom_bar.h"
#include "core/providers/app_providers.h"
#include "shell/shell_sidebar.h"
#include "core/providers/shell_tabs.h"
#include "shell/shift_gate_screen.h"
#include "shell/slot_picker_sheet.h"
#include "shell/tinhluong_route_screen.h"
#include "features/ai_assistant/providers/tulix_chat_factory.h"
#include "features/ai_assistant/providers/tulix_chat_provider.h"
#include "features/ai_assistant/screens/tulix_chat_screen.h"
#include "core/theme/palette.h"

using namespace std::chrono_literals;

namespace {


// Process-wide overrides shared by every shell; an empty member or a missing tab means the
// built-in behaviour is used.
struct Hooks {
    QHash<int, MainShell::ScreenFactory> screens;
    MainShell::UpdateCheck updateCheck;
    MainShell::ActiveModulesReader activeModules;
};

Hooks &hooks() {
    static Hooks h;
    return h;
}

// The shell of a root that started its renewal last: only it stops it, so a shell replaced by a
// new one (a store switch) does not stop the new one's renewal on its way out.
struct RenewalOwner {
    const MainShell *shell = nullptr;
};

// Returns a reference into the shared record, so assigning through it changes the owner seen by
// the other shells on the same services.
const MainShell *&renewalOwner(AppServices &services) {
    return services.single<RenewalOwner>([] { return std::make_shared<RenewalOwner>(); })->shell;
}

const QString kShellTag = QStringLiteral("MainShell");

// The updater's own check (AppUpdateManager's installed prompt shows its dialog).
QCoro::Task<bool> appUpdateCheck(SupabaseClient *client, QWidget *context) {
    co_await AppUpdateManager::checkAndPromptUpdate(client, context);
    co_return true;
}

// The check is taken by value so the function object, with its captures, lives in the coroutine's
// frame until the awaited call ends. A widget already gone means no check.
QCoro::Task<> runUpdateCheck(MainShell::UpdateCheck check, QPointer<QWidget> context) {
    QWidget *const widget = context.data();
    if (widget) co_await check(widget);
}


QWidget *defaultScreen(ProviderContainer &container, int tab) {
    if (tab == ShellTabs::kPayroll) return new TinhLuongRouteScreen(container);
    // The clock-in gate sends members here: a blank page would look like a fault.
    const QString message = tab == ShellTabs::kAttendance ? QStringLiteral("Chức năng chấm công chưa có trên máy này.")
                                                          : QString();
    auto *screen = new PlaceholderScreen(ShellTabs::label(tab), message);
    screen->setObjectName(QStringLiteral("tabPlaceholder%1").arg(tab));
    return screen;
}

// A factory's position in the list is its tab number, which is how ActiveModuleHost looks it up.
// The installed factories are copied here, so a later setTabScreen() shows only once a new host is
// built. The container is held by pointer and has to outlive the list.
QList<ActiveModuleHost::ScreenFactory> tabScreens(ProviderContainer &container) {
    QList<ActiveModuleHost::ScreenFactory> out;
    for (int tab = 0; tab < ShellTabs::kCount; ++tab) {
        const MainShell::ScreenFactory installed = hooks().screens.value(tab);
        ProviderContainer *c = &container;
        out << (installed ? ActiveModuleHost::ScreenFactory([c, installed] { return installed(*c); })
                          : ActiveModuleHost::ScreenFactory([c, tab] { return defaultScreen(*c, tab); }));
    }
    return out;
}

// The store's switched-on modules; none while they are not known yet (every tab passes then).
std::optional<QSet<QString>> activeModuleIds(Ref &ref) {
    const AsyncValue<QList<ModuleConfig>> &modules = ref.watch(activeModulesProvider);
    const QList<ModuleConfig> *list = modules.valueOrNull();
    // Unknown and empty differ: a list that has loaded without entries goes on to return an empty
    // set, not nullopt.
    if (!list) return std::nullopt;
    QSet<QString> ids;
    for (const ModuleConfig &m : *list) ids.insert(m.id);
    return ids;
}

QString userIdOf(const std::optional<SessionData> &s) { return s ? s->userId : QString(); }
std::optional<QString> storeIdOf(const std::optional<SessionData> &s) { return s ? s->storeId : std::nullopt; }

}  // namespace

// The tab fade, drawn as the page background laid over the new page and thinned out frame by
// frame: the same picture as the page fading in over that background. An opacity effect on the
// page instead left the previous page's pixels in the window on a plain X server.
class TabFadeVeil : public QWidget {
public:
    explicit TabFadeVeil(QWidget *parent) : QWidget(parent) {
        setObjectName(QStringLiteral("shellTabFade"));
        // Lets clicks through to the page while it is still fading in.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }
    void set(const QColor &background, double pageOpacity) {
        m_colour = background;
        // The veil is the page's complement: a page opacity of 0.75 gives the veil 0.25.
        m_colour.setAlphaF(float(std::clamp(1.0 - pageOpacity, 0.0, 1.0)));
        setVisible(m_colour.alpha() > 0);
        if (isVisible()) {
            // Hosts and gates are added to the same parent after the veil and would otherwise
            // cover it.
            raise();
            update();
        }
    }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), m_colour); }

private:
    QColor m_colour;
};

// ---------------------------------------------------------------------------------------------
// Hooks

void MainShell::setTabScreen(int tab, ScreenFactory factory) {
    // An empty factory takes the override away, and the tab returns to defaultScreen().
    if (factory) hooks().screens.insert(tab, std::move(factory));
    else hooks().screens.remove(tab);
}

void MainShell::setUpdateCheck(UpdateCheck check) { hooks().updateCheck = std::move(check); }

void MainShell::setActiveModulesReader(ActiveModulesReader reader) { hooks().activeModules = std::move(reader); }

void MainShell::resetHooksForTests() { hooks() = Hooks{}; }

// ---------------------------------------------------------------------------------------------
// Start and end

MainShell::MainShell(ProviderContainer &container, QWidget *parent)
    : QWidget(parent), m_container(container), m_jwtService(appServices(container).jwt()) {
    setObjectName(QStringLiteral("MainShell"));
    // The controller's callback only invalidates the shift provider; build() watches that provider
    // while the gate applies, so the gate follows without a direct call.
    m_shiftController = std::make_unique<StaffShiftRealtimeController>(
        appServices(container).supabasePtr(), this, [this] { m_container.invalidate(openShiftCCProvider); },
        StaffShiftRealtimeController::defaultTimerFactory());
    // The clock runs linearly, and tabFadeOpacity() adds the easing. It starts at 1.0, a fully
    // shown page, so no veil appears before the first tab change.
    m_tabFade = std::make_unique<ClockAnimation>(150ms, QEasingCurve::Linear, [this] { applyFade(); }, 1.0);

    m_bodyArea = new QWidget(this);
    m_bodyArea->setObjectName(QStringLiteral("shellBody"));
    m_fadeVeil = new TabFadeVeil(m_bodyArea);
    m_divider = new QWidget(this);
    m_divider->setAutoFillBackground(true);
    QPalette dividerPalette = m_divider->palette();
    dividerPalette.setColor(QPalette::Window, Palette::cardBorderLight);
    m_divider->setPalette(dividerPalette);
    m_sidebar = new ShellSidebar([this](int tab) { setTab(tab); }, [this] { showTulixSheet(); }, this);
    m_bottomBar = new ShellBottomBar([this](int tab) { setTab(tab); }, [this](int slot) { showSlotPicker(slot); }, this);
    m_tulix = new TulixButton(this);
    connect(m_tulix, &QAbstractButton::clicked, this, [this] { showTulixSheet(); });

    if (auto *im = QGuiApplication::inputMethod()) {
        // Passing this as the context ends the connection with the shell, so the raw this in the
        // lambda is not used afterwards.
        connect(im, &QInputMethod::keyboardRectangleChanged, this,
                [this, im] { setKeyboardInset(int(im->keyboardRectangle().height())); });
    }
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            switch (state) {
            case Qt::ApplicationActive: didChangeAppLifecycleState(AppLogger::LifecycleState::Resumed); break;
            case Qt::ApplicationInactive: didChangeAppLifecycleState(AppLogger::LifecycleState::Inactive); break;
            case Qt::ApplicationHidden: didChangeAppLifecycleState(AppLogger::LifecycleState::Hidden); break;
            case Qt::ApplicationSuspended: didChangeAppLifecycleState(AppLogger::LifecycleState::Paused); break;
            }
        });
    }

    m_sessionSubscription = m_container.listen(
        sessionProvider, [this](const std::optional<SessionData> &previous, const std::optional<SessionData> &next) {
            onSessionChanged(previous, next);
        });
    m_tabSubscription = m_container.listen(navTabProvider, [this](const int &previous, const int &next) {
        if (previous == next) return;
        // A message raised on the previous tab should not stay over the next one.
        if (SnackBar *bar = SnackBar::current(this)) {
            bar->hide();
            bar->deleteLater();
        }
    });
    // Created after the widgets, the fade and the shift controller, because build() uses the bars,
    // the body area and the fade as soon as it runs.
    m_view = std::make_unique<ProviderView>([this](Ref &ref) { build(ref); }, m_container);

    const QPointer<MainShell> self(this);
    // Queued so the watchers start from the event loop, once construction is over; the QPointer
    // covers a shell deleted before then.
    QMetaObject::invokeMethod(this, [self] { if (self) self->firstFrame(); }, Qt::QueuedConnection);
}

MainShell::~MainShell() {
    // The view goes first, so no provider change can start build() while the rest is being taken
    // apart.
    m_view.reset();
    // A shell created later has already put itself here, and then its renewal is left running.
    if (renewalOwner(appServices(m_container)) == this) {
        m_jwtService.stopAutoRefresh();
        renewalOwner(appServices(m_container)) = nullptr;
    }
    m_tabFade.reset();
    if (m_updateTimer) m_updateTimer->cancel();
    if (m_roleRetry) m_roleRetry->cancel();
    dropRoleChannel();
    m_shiftController->dispose();
}

void MainShell::firstFrame() {
    m_container.read(eventBridgeProvider);
    startRoleWatcher();
    startShiftWatcher();
    // Despite its name this also runs at start. For an active member it ends by reconnecting the
    // shift controller, so it comes after startShiftWatcher().
    detach(validateMembershipOnResume(QPointer<MainShell>(this)), kShellTag);
    startTokenAutoRefresh();
    const QPointer<MainShell> self(this);
    m_updateTimer = Clock::singleShot(kUpdateCheckDelay, [self] {
        if (!self) return;
        self->m_updateTimer.reset();
        SupabaseClient *client = appServices(self->m_container).client();
        // The hook is read when the delay runs out, so one installed after the shell was built
        // still counts.
        const UpdateCheck check = hooks().updateCheck
                                      ? hooks().updateCheck
                                      : UpdateCheck([client](QWidget *context) { return appUpdateCheck(client, context); });
        detach(runUpdateCheck(check, QPointer<QWidget>(self.data())), kShellTag);
    });
}

// ---------------------------------------------------------------------------------------------
// Each build

void MainShell::build(Ref &ref) {
    // Each watch() makes this method run again when that provider changes; the results are stored
    // in members for the code that runs between builds.
    const int index = ref.watch(navTabProvider);
    const AsyncValue<QList<int>> &savedSlots = ref.watch(navSlotsProvider);
    const std::optional<SessionData> session = ref.watch(sessionProvider);
    const AsyncValue<QList<StoreRole>> &roles = ref.watch(storeRolesProvider);
    const std::optional<QSet<QString>> active = hooks().activeModules ? hooks().activeModules(ref) : activeModuleIds(ref);

    const std::optional<QString> role = session ? std::optional<QString>(session->role) : std::nullopt;
    const bool owner = session && session->isOwner;
    // Roles still loading count as an empty list, so the allowed tabs may be too few for a while;
    // m_rolesLoaded keeps the fallback from acting on that.
    const QList<StoreRole> storeRoles = roles.valueOrNull() ? *roles.valueOrNull() : QList<StoreRole>();
    const QSet<QString> permissions = PermissionRef(ref).permissions();

    m_index = index;
    m_allowed = ShellTabs::navBarTabsForRole(role, storeRoles, owner, permissions);
    m_enabled = ShellTabs::enabledTabs(m_allowed, active);
    // Neither owner nor manager counts as staff, and so does a missing session, since an empty
    // role equals neither name.
    const bool staff = !(owner || role == QStringLiteral("owner") || role == QStringLiteral("manager"));
    const bool customized = ref.notifier(navSlotsProvider).isCustomized();
    // Slots not loaded yet are passed as nullopt, which keeps them apart from a saved list that is
    // empty.
    const std::optional<QList<int>> saved =
        savedSlots.valueOrNull() ? std::optional<QList<int>>(*savedSlots.valueOrNull()) : std::nullopt;
    m_lastSlots = NavSlots::compute(m_allowed, m_enabled, customized, saved, staff);
    m_rolesLoaded = !roles.isLoading();
    m_gated = ShellTabs::isGated(session);
    // Only queued here: changing navTabProvider at this point would alter a provider that this
    // build is still reading.
    scheduleFallback();

    BodyKind kind = BodyKind::Screen;
    if (m_gated && !ShellTabs::isGateFree(index)) {
        const AsyncValue<std::optional<QJsonObject>> &shift = ref.watch(openShiftCCProvider);
        // Stays empty while there is no answer yet. An error wins over a value; a loaded value
        // holding a shift opens the screen, and a loaded but empty one asks for a clock-in.
        std::optional<BodyKind> outcome;
        if (shift.hasError()) outcome = BodyKind::Error;
        else if (const auto *value = shift.valueOrNull()) outcome = value->has_value() ? BodyKind::Screen : BodyKind::ClockInRequired;
        if (outcome) {
            m_gateOutcome = outcome;
            // Kept together with its session, so an outcome reached for one user, store or role is
            // not shown for another.
            m_gateSession = session;
            kind = *outcome;
        } else if (m_gateOutcome && m_gateSession == session) {
            kind = *m_gateOutcome;  // a repeated check keeps the last outcome on screen
        } else {
            m_gateOutcome.reset();
            kind = BodyKind::Checking;
        }
    } else {
        // A gate-free tab forgets the outcome, so a later visit to a gated tab shows the checking
        // screen if the answer is still loading then.
        m_gateOutcome.reset();
        m_gateSession.reset();
    }
    // Comes before applyLayout(), which then gives a host or gate created here its final size.
    applyBody(kind, index);

    m_bottomBar->setSlots(m_lastSlots, index);
    // A QSet has no fixed order; sorting keeps the sidebar's entries in place from one build to
    // the next.
    QList<int> sorted(m_allowed.begin(), m_allowed.end());
    std::sort(sorted.begin(), sorted.end());
    m_sidebar->setTabs(sorted, index);
    applyLayout();
    // The page background depends on the tab and the layout, so the shell itself is repainted too.
    update();
}

// Moves away from a tab the user may not open. With allowed tabs 0, 1 and 3, slots 0 and 3 and the
// current tab 5, it ends on tab 0. Nothing happens until the roles are loaded, or when there is no
// slot to go to.
void MainShell::scheduleFallback() {
    if (!m_rolesLoaded || m_allowed.contains(m_index) || m_lastSlots.isEmpty()) return;
    // Several builds can run before the event loop gets to the call; one queued move is enough.
    if (m_fallbackQueued) return;
    m_fallbackQueued = true;
    const QPointer<MainShell> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (!self) return;
            self->m_fallbackQueued = false;
            const int index = self->m_index;
            // Tab, roles and slots may have changed since the call was queued, so the conditions
            // are tested again on the current values.
            if (!self->m_rolesLoaded || self->m_allowed.contains(index) || self->m_lastSlots.isEmpty()) return;
            self->m_container.notifier(navTabProvider).set(self->m_lastSlots.first());
        },
        Qt::QueuedConnection);
}

// Leaves exactly one of m_host and m_gate set; bodyContent(), applyFade() and applyLayout() tell
// the two cases apart by which pointer is null.
void MainShell::applyBody(BodyKind kind, int index) {
    m_bodyKind = kind;
    if (kind == BodyKind::Screen) {
        if (m_gate) {
            m_gate->hide();
            // The change may come from the gate's own button, whose click is still being handled,
            // so deletion waits for the event loop.
            m_gate->deleteLater();
            m_gate = nullptr;
        }
        if (m_host) {
            m_host->setIndex(index);
        } else {
            m_host = new ActiveModuleHost(index, tabScreens(m_container), m_bodyArea);
            m_host->setGeometry(m_bodyArea->rect());
            m_host->show();
            applyFade();
        }
        return;
    }
    const auto gateKind = kind == BodyKind::Checking          ? ShiftGateScreen::Kind::Checking
                          : kind == BodyKind::ClockInRequired ? ShiftGateScreen::Kind::ClockInRequired
                                                              : ShiftGateScreen::Kind::Error;
    // A rebuild with the same gate keeps the widget as it is; the host is already gone by then.
    if (m_gate && m_gate->kind() == gateKind) return;
    if (m_host) {
        m_host->hide();
        // Gating discards the tab's screen and its state; once the gate opens, a new host builds
        // the screen afresh.
        m_host->deleteLater();
        m_host = nullptr;
        applyFade();
    }
    if (m_gate) {
        m_gate->hide();
        m_gate->deleteLater();
    }
    // Stays empty for the checking screen, which offers nothing to do.
    std::function<void()> action;
    if (gateKind == ShiftGateScreen::Kind::ClockInRequired) {
        action = [this] { m_container.notifier(navTabProvider).set(ShellTabs::kAttendance); };
    } else if (gateKind == ShiftGateScreen::Kind::Error) {
        // Dropping the provider's result makes the shift check run again.
        action = [this] { m_container.invalidate(openShiftCCProvider); };
    }
    m_gate = new ShiftGateScreen(gateKind, std::move(action), m_bodyArea);
    m_gate->setGeometry(m_bodyArea->rect());
    m_gate->show();
}

QWidget *MainShell::bodyContent() const {
    if (m_gate) return m_gate;
    return m_host ? m_host->screen() : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Tabs and the fade

void MainShell::setTab(int index) {
    // Tapping the tab already shown must not replay the fade.
    if (index == m_container.read(navTabProvider)) return;
    m_container.notifier(navTabProvider).set(index);
    m_tabFade->animate(0.35, 1.0);
}

double MainShell::tabFadeOpacity() const {
    // Eases the linear clock: the fade's start of 0.35 gives 1 - 0.65³, about 0.73, so the veil
    // begins at about 0.27 and thins out quickly.
    return QEasingCurve(QEasingCurve::OutCubic).valueForProgress(std::clamp(m_tabFade->rawValue(), 0.0, 1.0));
}

void MainShell::applyFade() {
    // Only a tab's screen fades in; the gate screens do not.
    m_fadeVeil->set(pageBackground(), m_host ? tabFadeOpacity() : 1.0);
}

QColor MainShell::pageBackground() const {
    // The kitchen colour applies to the narrow layout only; beside the sidebar the kitchen tab has
    // the common surface colour.
    return !m_large && m_index == ShellTabs::kKitchen ? Palette::kitchenPage : AppTheme::surface();
}

// ---------------------------------------------------------------------------------------------
// Layouts

void MainShell::applyLayout() {
    m_large = Responsive::isTablet(this);
    const int w = width(), h = height();
    QRect body;
    if (m_large) {
        m_bottomBar->hide();
        m_tulix->hide();
        m_sidebar->show();
        m_divider->show();
        m_sidebar->setGeometry(0, 0, ShellSidebar::kWidth, h);
        m_divider->setGeometry(ShellSidebar::kWidth, 0, 1, h);
        body = QRect(ShellSidebar::kWidth + 1, 0, std::max(0, w - ShellSidebar::kWidth - 1), h);
    } else {
        m_sidebar->hide();
        m_divider->hide();
        m_bottomBar->show();
        const int barTop = h - ShellBottomBar::kBarHeight;
        // A window shorter than the bar gives the body height 0, not a negative one.
        body = QRect(0, 0, w, std::max(0, barTop));
        // The bar starts kArchRise above the body's lower edge and overlaps it, leaving room for
        // the arch around the button.
        m_bottomBar->setGeometry(0, barTop - ShellBottomBar::kArchRise, w, ShellBottomBar::kBarHeight + ShellBottomBar::kArchRise);
        const bool buttonShown = m_keyboardInset <= 0;
        m_tulix->setVisible(buttonShown);
        const QSize size = m_tulix->size();
        // Centred on the bar's top edge: a 60 pixel button in a window 400 wide starts at x 170,
        // half of it above the edge.
        m_tulix->move(w / 2 - size.width() / 2, barTop - size.height() / 2);
        if (buttonShown) {
            const double radius = TulixButton::kDiameter / 2.0;
            // Given in the bar's own coordinates, where the body's lower edge lies at y kArchRise,
            // so the circle has the same centre as the button.
            m_bottomBar->setGuest(QRectF(w / 2.0 - radius, ShellBottomBar::kArchRise - radius, 2 * radius, 2 * radius));
        } else {
            m_bottomBar->setGuest(std::nullopt);
        }
        // The order matters: the bar goes above the body it overlaps, then the button above the
        // bar.
        m_bottomBar->raise();
        m_tulix->raise();
    }
    m_bodyArea->setGeometry(body);
    // The veil, host and gate are children of the body area, so they take its rect(), which starts
    // at 0, 0, and not its geometry in the shell.
    m_fadeVeil->setGeometry(m_bodyArea->rect());
    if (m_host) m_host->setGeometry(m_bodyArea->rect());
    if (m_gate) m_gate->setGeometry(m_bodyArea->rect());
}

void MainShell::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    applyLayout();
    update();
}

void MainShell::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), pageBackground());
}

void MainShell::setKeyboardInset(int bottomInset) {
    if (bottomInset == m_keyboardInset) return;
    m_keyboardInset = bottomInset;
    applyLayout();
}

void MainShell::showTulixSheet() {
    // One chat for the shell's life: closing the sheet keeps the conversation.
    if (!m_tulixChat) m_tulixChat = makeTulixChatNotifier(m_container);
    BottomSheetHost::open(this, new TulixChatScreen(nullptr, m_tulixChat));
}

void MainShell::showSlotPicker(int slotIndex) {
    const std::optional<SessionData> session = m_container.read(sessionProvider);
    const AsyncValue<QList<StoreRole>> &roles = m_container.read(storeRolesProvider);
    const AsyncValue<QSet<QString>> &perms = m_container.read(userActionPermsProvider);
    // Worked out from current values instead of m_allowed; permissions still loading count as
    // none, so the sheet may then offer fewer tabs.
    const QSet<int> allowed = ShellTabs::navBarTabsForRole(
        session ? std::optional<QString>(session->role) : std::nullopt,
        roles.valueOrNull() ? *roles.valueOrNull() : QList<StoreRole>(), session && session->isOwner,
        perms.valueOrNull() ? *perms.valueOrNull() : QSet<QString>());
    BottomSheetHost::open(this, new SlotPickerSheet(m_container, slotIndex, allowed, m_lastSlots));
}

// ---------------------------------------------------------------------------------------------
// Watchers

void MainShell::onSessionChanged(const std::optional<SessionData> &previous, const std::optional<SessionData> &next) {
    // Only a new user or store restarts the watchers. The role change that handleRoleUpdate()
    // writes to the session passes here without dropping the channel it came from.
    if (storeIdOf(previous) != storeIdOf(next) || userIdOf(previous) != userIdOf(next)) {
        startRoleWatcher();
        startShiftWatcher();
    }
    // A session that stays but loses its store leads to the store picker. Claiming m_navigatedAway
    // here also tells validateMembershipOnResume(), whose clearStoreContext() can cause this
    // change, not to leave a second time.
    if (previous && previous->storeId && next && !next->storeId && !m_navigatedAway) {
        m_navigatedAway = true;
        const QPointer<MainShell> self(this);
        // Queued so the navigation, which may remove this shell, does not run inside the
        // provider's notification.
        QMetaObject::invokeMethod(
            this, [self] { if (self) self->leaveFor(QStringLiteral("/store_picker")); }, Qt::QueuedConnection);
    }
}

void MainShell::dropRoleChannel() { m_roleChannel.reset(); }

void MainShell::startRoleWatcher() {
    // The old channel and retry go before any early return, so a signed-out user or an owner is
    // left without either.
    dropRoleChannel();
    if (m_roleRetry) m_roleRetry->cancel();
    m_roleRetry.reset();
    const std::optional<SessionData> session = m_container.read(sessionProvider);
    if (!session || session->isOwner) return;
    const QString userId = session->userId;
    const QString storeId = session->storeId.value_or(QString());
    if (userId.isEmpty() || storeId.isEmpty()) {
        const QPointer<MainShell> self(this);
        // A session without a user or store id is tried again later; a new start cancels the
        // pending try, so there is at most one.
        m_roleRetry = Clock::singleShot(kRoleWatcherRetry, [self] {
            if (self) self->startRoleWatcher();
        });
        return;
    }
    // A failed subscription is logged and not retried on the spot; the shell works on without role
    // updates until the watcher is next started.
    try {
        const QPointer<MainShell> self(this);
        m_roleChannel = std::make_unique<RoleWatchChannel>(
            appServices(m_container).supabasePtr(), userId, storeId,
            [self](const QString &role, const std::optional<QString> &rowStoreId) {
                if (self) self->handleRoleUpdate(role, rowStoreId);
            });
    } catch (...) {
        qDebug().noquote() << "[RoleWatcher] subscribe error: " +
                                  errorText(std::current_exception(), ErrorForm::Full, QStringLiteral("unknown"));
    }
}

void MainShell::handleRoleUpdate(const QString &role, const std::optional<QString> &rowStoreId) {
    const std::optional<SessionData> session = m_container.read(sessionProvider);
    if (!session) return;
    // A row naming another store is ignored; one without a store id is taken to concern this
    // session.
    if (rowStoreId && *rowStoreId != session->storeId.value_or(QString())) return;
    // Repeated news of the same role ends here, without a session write or a message.
    if (role == session->role) return;
    qDebug().noquote() << "[RoleWatcher] role changed: " + session->role + " -> " + role;
    SessionData next = *session;
    next.role = role;
    // Writing the session runs its listeners, which may delete the shell; the pointer is tested
    // before this is used again.
    const QPointer<MainShell> self(this);
    m_container.notifier(sessionProvider).setSession(next);
    if (self) SnackBar::show(this, QStringLiteral("🔄 Vai trò của bạn đã đổi sang: ") + role);
}

void MainShell::startShiftWatcher() {
    const std::optional<SessionData> session = m_container.read(sessionProvider);
    const QString storeId = session ? session->storeId.value_or(QString()) : QString();
    const QString userId = session ? session->userId : QString();
    // Without both ids the controller is stopped, so signing out or leaving a store also ends the
    // shift updates.
    if (!storeId.isEmpty() && !userId.isEmpty()) m_shiftController->start(storeId, userId);
    else m_shiftController->stop();
}

// ---------------------------------------------------------------------------------------------
// Token renewal, membership, lifecycle, departure

void MainShell::startTokenAutoRefresh() {
    // The renewal may go on after this shell has been replaced, so the store id is read through
    // the container and not through the shell.
    ProviderContainer *container = &m_container;
    const QPointer<MainShell> self(this);
    m_jwtService.startAutoRefresh(
        [container]() -> std::optional<QString> {
            const std::optional<SessionData> session = container->read(sessionProvider);
            return session ? session->storeId : std::nullopt;
        },
        [self] { detach(handleSessionRevoked(self), kShellTag); });
    // Claimed after the start, so the destructor of the shell being replaced finds another owner
    // and leaves the renewal alone.
    renewalOwner(appServices(m_container)) = this;
    // Checks the token now instead of waiting for the renewal's first turn.
    detach(ensureFreshToken(self), kShellTag);
}

// Static, with a QPointer in place of this, because the shell can be deleted while the token
// request is awaited; the guard is tested on both sides of it.
QCoro::Task<> MainShell::ensureFreshToken(QPointer<MainShell> self) {
    const AwaitGuard guard(self);
    if (!guard) co_return;
    const std::optional<SessionData> session = self->m_container.read(sessionProvider);
    const QString storeId = session ? session->storeId.value_or(QString()) : QString();
    if (storeId.isEmpty()) co_return;
    // A copy held in the coroutine's frame, so the service object outlasts the shell during the
    // await.
    const PosJwtAuthService service = self->m_jwtService;
    const bool fresh = co_await service.ensureFreshPosJwt(storeId);
    if (!guard) co_return;
    if (!fresh) co_await handleSessionRevoked(self);
}

QCoro::Task<> MainShell::validateMembershipOnResume(QPointer<MainShell> self) {
    const AwaitGuard guard(self);
    if (!guard) co_return;
    const std::optional<SessionData> session = self->m_container.read(sessionProvider);
    // Owners are not checked for membership, and without a store there is nothing to check.
    if (!session || session->isOwner || session->storeId.value_or(QString()).isEmpty()) co_return;
    UserAuthService &auth = appServices(self->m_container).userAuth();
    const MembershipCheck check = co_await auth.validateActiveMembership(*session->storeId, session->userId);
    if (!guard) co_return;
    // Three results: a confirmed loss leaves the store, an active member gets fresh shift data,
    // and an inactive answer given while offline changes nothing, so a lost connection does not
    // throw anyone out.
    if (!check.isActive && !check.isOffline) {
        qDebug().noquote() << "[MainShell] Membership revoked on resume -> clearing store context";
        co_await self->m_container.notifier(sessionProvider).clearStoreContext();
        if (!guard) co_return;
        // Clearing the store context can already have made onSessionChanged() claim the departure;
        // leaving again would navigate twice.
        if (self && !self->m_navigatedAway) {
            self->m_navigatedAway = true;
            self->leaveFor(QStringLiteral("/store_picker"));
        }
        co_return;
    }
    if (check.isActive) {
        self->m_container.invalidate(openShiftCCProvider);
        // Shift events may have been missed in the background, so the check is repeated above and
        // the live connection is renewed here.
        self->m_shiftController->manualReconnect();
    }
}

QCoro::Task<> MainShell::handleSessionRevoked(QPointer<MainShell> self) {
    const AwaitGuard guard(self);
    if (!guard || self->m_navigatedAway) co_return;
    // Set before the first await: the renewal and ensureFreshToken() may both report the loss, and
    // the second report then returns at once.
    self->m_navigatedAway = true;
    qDebug().noquote() << "[MainShell] Phiên đăng nhập bị thu hồi/hết hạn -> về màn đăng nhập";
    // A sign-out that fails half-way must not keep a revoked member inside the store.
    std::exception_ptr failure;
    try {
        co_await self->m_container.notifier(sessionProvider).clear();
    } catch (...) {
        // Kept for later, so the way to the sign-in screen comes first and the caller still
        // receives the error at the end.
        failure = std::current_exception();
    }
    if (!guard) co_return;
    if (self) self->leaveFor(QStringLiteral("/auth"));
    if (failure) std::rethrow_exception(failure);
}

void MainShell::didChangeAppLifecycleState(AppLogger::LifecycleState state) {
    if (state != AppLogger::LifecycleState::Resumed) {
        // Any state other than resumed arms the next check. Active at start does nothing; inactive
        // and then active checks once; a second active in a row does nothing.
        m_sawBackground = true;
        return;
    }
    // Qt reports the window's first activation as "active" too; only a return counts.
    if (!m_sawBackground) return;
    m_sawBackground = false;
    const QPointer<MainShell> self(this);
    // The two checks run side by side and may both find access gone; m_navigatedAway then lets
    // only the first one leave.
    detach(ensureFreshToken(self), kShellTag);
    detach(validateMembershipOnResume(self), kShellTag);
}

void MainShell::leaveFor(const QString &route) {
    // Recorded even when no navigator is found and nothing is pushed.
    m_departedTo = route;
    // The predicate accepts no route, so the whole stack is removed and going back cannot return
    // to the shell.
    if (AppNavigator *navigator = AppNavigator::of(this))
        navigator->pushNamedAndRemoveUntil(route, [](const QString &) { return false; });
}
