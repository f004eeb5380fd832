/*
 * Shows the attendance page: a clock button, pay and own history for staff, and a filtered list
 * grouped by employee for managers. Provider results arrive in build, which copies them into
 * members; render then makes a whole new content widget from those members and swaps it into the
 * scroll area, so pointers into the content last only until the next render. Clock actions and
 * realtime events do not edit the loaded data: they invalidate providers, and the new values come
 * back through build. Timers, the clock flow and dialogs can finish after the page has closed, so
 * their callbacks hold a QPointer and test it first.
 */
#include "screens/chamcong_screen/chamcong_screen.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>
#include <QVBoxLayout>

#include "core/providers/app_providers.h"
#include "core/providers/container/ref.h"
#include "core/providers/container/provider_view.h"
#include "core/services/drive_service.h"
#include "core/services/installation_settings.h"
#include "core/services/qt_http_client.h"
#include "core/services/realtime_channel.h"
#include "core/services/supabase_client.h"
#include "core/services/supabase_service.h"
#include "core/services/app_services.h"
#include "core/providers/session_provider.h"
#include "core/utils/app_error.h"
#include "core/utils/await_guard.h"
#include "platform/haptics.h"
#include "platform/widgets/live_camera.h"
#include "screens/chamcong_screen/chamcong_dialogs.h"
#include "screens/chamcong_screen/chamcong_widgets.h"
#include "shared/widgets/material_icon_view.h"
#include "shared/widgets/clock_spinner.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/date_picker_dialog.h"
#include "shared/widgets/dialog_panel.h"
#include "shared/widgets/entry_motion.h"
#include "shared/widgets/layout_clear.h"
#include "shared/widgets/scrolled_content.h"
#include "core/theme/palette.h"
#include "core/theme/text_styles.h"

using namespace chamcong;
using namespace std::chrono_literals;

namespace {

constexpr int kPanelWidth = 280;
// The side panel appears from this page width on: at 701 pixels it shows, at 700 it does not.
constexpr int kWideFrom = 701;

// The clock flow's questions and notices, shown only while the screen is.
class ScreenPrompts : public ClockFlowPrompts {
public:
    explicit ScreenPrompts(QWidget *screen) : m_screen(screen) {}
    QCoro::Task<bool> confirmOffLocation(QString distance, QString radius) override {
        return askOffLocation(m_screen, std::move(distance), std::move(radius));
    }
    void showSelfieRequired() override { chamcong::showSelfieRequired(m_screen); }
    void showUploadFailed() override { chamcong::showUploadFailed(m_screen); }
    void showClockedIn(QString hhmm) override { chamcong::showClockedIn(m_screen, hhmm); }
    QCoro::Task<bool> confirmClockOut(QString hhmm) override { return askClockOut(m_screen, std::move(hhmm)); }
    // The providers are invalidated before the dialog opens, so the page behind it can reload with
    // the shift closed while the member reads the figures. runClockAction invalidates them again
    // when the flow returns.
    void showEarnings(SingleShiftEarnings shift, std::optional<RealtimeMonthlyEarnings> month) override {
        // The container is a raw pointer, so its lifetime token has to be tested before the
        // pointer is used.
        if (m_container && !m_alive.expired()) {
            m_container->invalidate(openShiftCCProvider);
            m_container->invalidate(myShiftsProvider);
            m_container->invalidate(realtimeEarningsProvider);
        }
        showClockOutEarningsDialog(m_screen, shift, month);
    }
    // Until this is called there is no container and showEarnings skips the reload; the
    // constructor calls it right after creating the prompts.
    void bind(ProviderContainer *container) {
        m_container = container;
        m_alive = container->lifetime();
    }

private:
    // A running clock action shares ownership of the flow, and with it these prompts, so they can
    // outlive the screen. The pointer then turns null.
    QPointer<QWidget> m_screen;
    ProviderContainer *m_container = nullptr;
    std::weak_ptr<void> m_alive;
};

// Joins the fields that decide whose data is loaded and which view applies. An owner u1 of store
// s1 with role staff gives "u1|s1|staff|o", the same member without ownership "u1|s1|staff|". No
// session gives an empty key, which cannot equal a real one because of the bars. The display name
// is left out, so a new name does not throw loaded data away.
QString sessionKey(const std::optional<SessionData> &s) {
    if (!s) return {};
    return s->userId + QLatin1Char('|') + s->storeId.value_or(QString()) + QLatin1Char('|') + s->role + (s->isOwner ? "|o" : "|");
}

// Nobody waits for this task, so a failure is swallowed here; it must not disturb the page.
QCoro::Task<> cleanUpPhotos(SupabaseClient *client, QString storeId) {
    try {
        co_await SupabaseStorageFallbackCleanup::cleanupOldAttendancePhotos(client, storeId);
    } catch (...) {
    }
}

// Kept apart from the storage cleanup so that a failure in one does not stop the other.
QCoro::Task<> cleanUpDrive(SupabaseClient *client, QString storeId) {
    try {
        co_await DriveService::cleanupOldDrivePhotos(client, storeId);
    } catch (...) {
    }
}

// Takes the channel by value: the shared pointer in the coroutine frame keeps it alive until the
// removal is done, even though the screen has already let go of it.
QCoro::Task<> leave(SupabaseClient *client, std::shared_ptr<RealtimeChannel> channel) {
    try {
        if (client) co_await client->removeChannel(channel);
    } catch (...) {
    }
}

// The result is in local time, as is the clock it is compared with. A missing or unreadable value
// gives an invalid QDateTime, for which secsTo returns 0, so the elapsed label then stays at zero.
QDateTime parseClockIn(const QJsonObject &row) {
    return QDateTime::fromString(row.value(QStringLiteral("clock_in")).toString(), Qt::ISODateWithMs).toLocalTime();
}

}  // namespace

ChamCongScreen::Devices ChamCongScreen::installedDevices(const InstallationSettings &settings) {
    Devices d;
    // The stand-ins only where the installation names them; otherwise the PC's own devices.
    d.camera = makeInstalledCamera(settings.attendanceTestImage(), {SelfieCamera::kMaxWidth, SelfieCamera::kJpegQuality});
    // An empty position setting selects the computer's positioning; any other text is handed to
    // the settings source as it is.
    if (settings.attendanceTestPosition().isEmpty()) d.location = std::make_shared<PositioningLocationSource>();
    else d.location = std::make_shared<SettingsLocationSource>(settings.attendanceTestPosition());
    return d;
}

ChamCongScreen::ChamCongScreen(ProviderContainer &container, Devices devices, QWidget *parent)
    : QWidget(parent), m_container(container), m_devices(std::move(devices)) {
    setObjectName(QStringLiteral("ChamCongScreen"));
    AppServices &services = appServices(container);
    // Devices given by the caller win. The installed ones fill only the gaps, so a caller may
    // replace the camera alone and keep the normal location source.
    if (!m_devices.camera || !m_devices.location) {
        const Devices installed = installedDevices(services.settings());
        if (!m_devices.camera) m_devices.camera = installed.camera;
        if (!m_devices.location) m_devices.location = installed.location;
    }
    auto prompts = std::make_shared<ScreenPrompts>(this);
    prompts->bind(&m_container);
    AttendanceClockFlow::Parts parts;
    parts.camera = m_devices.camera;
    parts.location = m_devices.location;
    parts.selfies = m_devices.selfies;
    parts.prompts = prompts;
    // The flow can report a busy change after the screen is destroyed, because a running action
    // holds it too; a captured this would then dangle.
    const QPointer<ChamCongScreen> guard(this);
    parts.busyChanged = [guard] {
        if (guard) guard->render();
    };
    m_flow = std::make_shared<AttendanceClockFlow>(services, std::move(parts));
    m_images = std::make_shared<QtHttpClient>();
    // Kept as a member so that dropRealtime, which the destructor also calls, reaches the client
    // without going through the container.
    m_supabase = services.supabasePtr();

    const QDate today = Clock::nowLocal().date();
    // Both periods are stored by their first day. The arrows and the pickers rely on this: they
    // step from that day or snap back to it.
    m_monday = attendance::mondayOf(today);
    m_month = QDate(today.year(), today.month(), 1);

    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Palette::attendanceBackground);
    setPalette(pal);

    auto *root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    auto *page = new QWidget;
    auto *pv = new QVBoxLayout(page);
    pv->setContentsMargins(0, 0, 0, 0);
    pv->setSpacing(0);

    // The bar lies over the top of the page, which starts under its collapsed height with room
    // for the rest of it.
    m_appBar = new QFrame(page);
    m_appBar->setObjectName(QStringLiteral("chamCongAppBar"));
    m_appBar->setStyleSheet(
        QStringLiteral("QFrame#chamCongAppBar { background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 " THEME_INK ", stop:1 " THEME_INK_BAND_END_DEEP "); }"));
    // The title row keeps to the top 56 pixels; the rest of the expanded bar is its gradient.
    auto *barColumn = new QVBoxLayout(m_appBar);
    barColumn->setContentsMargins(0, 0, 0, 0);
    auto *toolbar = new QWidget(m_appBar);
    toolbar->setObjectName(QStringLiteral("chamCongToolbar"));
    toolbar->setFixedHeight(kAppBarCollapsed);
    barColumn->addWidget(toolbar);
    barColumn->addStretch(1);
    auto *bar = new QHBoxLayout(toolbar);
    bar->setContentsMargins(16, 4, 12, 4);
    bar->setSpacing(10);
    m_badge = text(QStringLiteral("?"), 14, Palette::ink, true);
    m_badge->setObjectName(QStringLiteral("chamCongBadge"));
    m_badge->setFixedSize(30, 30);
    m_badge->setAlignment(Qt::AlignCenter);
    m_badge->setStyleSheet(QStringLiteral("color:" THEME_INK "; background:white; border-radius:15px;"));
    bar->addWidget(m_badge);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(0);
    titles->addWidget(text(QStringLiteral("Chấm công"), 19, Qt::white, true));
    m_dateLine = text(QString(), 12, Palette::onInkMuted);
    m_dateLine->setObjectName(QStringLiteral("chamCongDate"));
    titles->addWidget(m_dateLine);
    bar->addLayout(titles, 1);
    m_settings = new QPushButton;
    m_settings->setObjectName(QStringLiteral("locationSettingsButton"));
    setIconOnly(m_settings, QStringLiteral("settings"), Palette::white, 22);
    m_settings->setToolTip(QStringLiteral("Cài đặt định vị quán"));
    m_settings->setFixedSize(40, 40);
    m_settings->setCursor(Qt::PointingHandCursor);
    m_settings->setStyleSheet(QStringLiteral("QPushButton { min-height:40px; max-height:40px; border:none; border-radius:20px;"
                                             " background:" THEME_ALPHA(THEME_ON_PRIMARY, 30) "; color:white; " THEME_FONT(HEADLINE_SMALL) " }"));
    connect(m_settings, &QPushButton::clicked, this, [this] {
        showLocationSettingsDialog(QPointer<QWidget>(this), &m_container, m_devices.location);
    });
    bar->addWidget(m_settings);
    // Reserves just the collapsed height, since the bar itself is in no layout. The rest of the
    // expanded height is the top margin that render gives the content, so it scrolls away under
    // the bar.
    pv->addSpacing(kAppBarCollapsed);

    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("chamCongScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background:transparent; } QScrollArea > QWidget > QWidget { background:transparent; }"));
    pv->addWidget(m_scroll, 1);
    root->addWidget(page, 1);
    // The bar is positioned by hand, so the page's resize events are watched to keep its width
    // equal to the page's.
    page->installEventFilter(this);
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { placeAppBar(); });
    // The scroll area became a child of the page after the bar and would be drawn over it without
    // this.
    m_appBar->raise();

    m_panelHolder = new QWidget;
    m_panelHolder->setObjectName(QStringLiteral("chamCongPanelHolder"));
    m_panelHolder->setFixedWidth(kPanelWidth);
    auto *hv = new QVBoxLayout(m_panelHolder);
    hv->setContentsMargins(0, 16, 16, 16);
    root->addWidget(m_panelHolder);
    m_panelHolder->hide();

    // Keeps the running durations and the date current on the manager view, which has no
    // one-second timer. For staff it does nothing; there tick redraws on a change of minute while
    // a shift is open.
    m_minuteTimer = Clock::periodic(60s, [guard] {
        if (guard && guard->m_managerShown) guard->render();
    });
    // Created after the widgets, the flow and the devices, because its callback goes through build
    // into render, which uses them.
    m_view = std::make_unique<ProviderView>([this](Ref &ref) { build(ref); }, m_container);

    // Queued, so the old photo cleanup begins from the event loop once the constructor has
    // returned. It needs a session with a store at that moment. The two tasks receive a client and
    // a copied id but nothing of the screen, so closing the page does not affect them.
    QMetaObject::invokeMethod(
        this,
        [guard] {
            if (!guard || !guard->m_session) return;
            const QString storeId = guard->m_session->storeId.value_or(QString());
            if (storeId.isEmpty()) return;
            SupabaseClient *client = appServices(guard->m_container).client();
            if (!client) return;
            cleanUpPhotos(client, storeId);
            cleanUpDrive(client, storeId);
        },
        Qt::QueuedConnection);
}

ChamCongScreen::~ChamCongScreen() {
    // The view goes first, so that no provider change can call build while the rest is being taken
    // down.
    m_view.reset();
    if (m_elapsedTimer) m_elapsedTimer->cancel();
    if (m_minuteTimer) m_minuteTimer->cancel();
    dropRealtime();
}

bool ChamCongScreen::isBusy() const { return m_flow->isBusy(); }
bool ChamCongScreen::hasRightPanel() const { return !m_panelHolder->isHidden(); }
ClockButton *ChamCongScreen::clockButton() const { return m_clock; }

// Until a member's threshold has arrived through build, the default of the salary configuration
// stands in, so rows can be drawn at once and are corrected by a later render.
qint64 ChamCongScreen::thresholdOf(const QString &userId) const {
    return m_thresholds.value(userId, StaffSalaryConfig{}.otThresholdMinutes);
}

// ---------------------------------------------------------------------------------------------

void ChamCongScreen::build(Ref &ref) {
    const std::optional<SessionData> session = ref.watch(sessionProvider);
    const QString key = sessionKey(session);
    // Another member, store or role: everything loaded so far belongs to the former session. The
    // code below replaces a member only when a new value arrives, so without this reset the old
    // shifts and pay would stay on screen while the new ones load. The filter also returns to its
    // starting mode and to the current week and month.
    if (key != m_sessionKey) {
        m_sessionKey = key;
        m_shifts.clear();
        m_shiftsState = {};
        m_open.reset();
        m_openState = {};
        m_monthFigures.reset();
        m_monthState = {};
        m_store.reset();
        m_thresholds.clear();
        m_expanded.clear();
        const QDate today = Clock::nowLocal().date();
        m_mode = 0;
        m_monday = attendance::mondayOf(today);
        m_month = QDate(today.year(), today.month(), 1);
        dropRealtime();
    }
    m_session = session;
    if (session) {
        const AsyncValue<QList<ShiftRecord>> &shifts = ref.watch(myShiftsProvider);
        // A value is taken first, an error second, and while there is neither the members keep
        // what they had, so loading does not blank a list already shown.
        if (const QList<ShiftRecord> *list = shifts.valueOrNull()) {
            m_shifts = *list;
            m_shiftsState = {true, QString()};
        } else if (shifts.hasError()) {
            // The old list stays in m_shifts, but with loaded off both views show the error in its
            // place. The side panel goes on using the list.
            m_shiftsState.error = errorText(shifts.error());
            m_shiftsState.loaded = false;
        }
        const AsyncValue<StoreLocation> &location = ref.watch(storeLocationProvider);
        // A failed read drops the old point instead of keeping it, and locationBadge gives no
        // badge without a store, so shifts are not judged against a position that may have
        // changed.
        if (const StoreLocation *l = location.valueOrNull()) m_store = *l;
        else if (location.hasError()) m_store.reset();
        // Collects the members first so that each threshold is watched once: 300 shifts by 8
        // people lead to 8 watches, not 300.
        QSet<QString> users;
        for (const ShiftRecord &s : m_shifts) users.insert(s.userId);
        for (const QString &user : users) {
            const AsyncValue<qint64> &t = ref.watch(otThresholdProvider(user));
            if (const qint64 *minutes = t.valueOrNull()) m_thresholds.insert(user, *minutes);
        }
        // The open shift and the month's pay are watched for staff alone; the manager view uses
        // neither.
        if (!isAttendanceManager(session)) {
            const AsyncValue<std::optional<QJsonObject>> &open = ref.watch(openShiftCCProvider);
            // There are two levels of absence here. A null pointer means no answer yet, while an
            // empty optional behind it is an answer: the member has no open shift.
            if (const std::optional<QJsonObject> *row = open.valueOrNull()) {
                m_open = *row;
                m_openState = {true, QString()};
            } else if (open.hasError()) {
                m_openState = {false, errorText(open.error())};
            }
            const AsyncValue<std::optional<RealtimeMonthlyEarnings>> &month = ref.watch(realtimeEarningsProvider);
            if (const std::optional<RealtimeMonthlyEarnings> *m = month.valueOrNull()) {
                m_monthFigures = *m;
                m_monthState = {true, QString()};
            } else if (month.hasError()) {
                m_monthState = {false, errorText(month.error())};
            }
        }
    }
    render();
}

void ChamCongScreen::render() {
    const QDateTime now = Clock::nowLocal();
    // Remembered for tick, which redraws everything once the minute differs from this one.
    m_renderedMinute = now.time().minute();
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("chamCongContent"));
    auto *v = new QVBoxLayout(content);
    // The page already leaves room for the collapsed bar, so adding the difference to the expanded
    // height puts the first widget 20 pixels below the bar when the page is scrolled to the top.
    v->setContentsMargins(16, 20 + kAppBarExpanded - kAppBarCollapsed, 16, 100);
    v->setSpacing(12);
    // Both pointers lead into the content about to be replaced. The staff branch sets them again;
    // in the other views they must stay null, because tick and clockButton read them.
    m_clock = nullptr;
    m_elapsed = nullptr;
    const bool manager = isAttendanceManager(m_session);
    if (!m_session) {
        m_managerShown = false;
        auto *spin = new ClockSpinner;
        spin->setObjectName(QStringLiteral("chamCongSpinner"));
        v->addStretch(1);
        v->addWidget(spin, 0, Qt::AlignCenter);
        v->addStretch(1);
    } else if (manager) {
        stopDurationTimer();
        renderManager(v, now);
        if (!m_managerShown) {
            m_managerShown = true;
            subscribeRealtime();
        }
    } else {
        // Staff get no live updates, so a member who stops being a manager also gives up the
        // channel.
        if (m_managerShown) dropRealtime();
        m_managerShown = false;
        renderStaff(v, now);
    }
    v->addStretch(1);
    // The swap comes before placeAppBar, which reads the scroll bar and would otherwise use the
    // position of the old content.
    replaceScrolledContent(m_scroll, content);
    updateAppBar();
    placeAppBar();
    updatePanel(now);
}

void ChamCongScreen::placeAppBar() {
    // The bar shrinks pixel for pixel with scrolling until it reaches its collapsed height:
    // scrolled by 10 it is 10 pixels lower than when expanded, and scrolling past the difference
    // changes nothing more. The lower bound keeps a negative value from stretching it.
    const int scrolled = std::clamp(m_scroll->verticalScrollBar()->value(), 0, kAppBarExpanded - kAppBarCollapsed);
    m_appBar->setGeometry(0, 0, m_appBar->parentWidget()->width(), kAppBarExpanded - scrolled);
}

bool ChamCongScreen::eventFilter(QObject *watched, QEvent *event) {
    // Only observes: the event is passed on, so the page still lays itself out.
    if (watched == m_appBar->parentWidget() && event->type() == QEvent::Resize) placeAppBar();
    return QWidget::eventFilter(watched, event);
}

void ChamCongScreen::updateAppBar() {
    m_badge->setText(initial(m_session ? m_session->displayName : QString()));
    m_dateLine->setText(dateLine(Clock::nowLocal().date()));
    // The button is the way into changing the store's clock-in point, so it is hidden from staff.
    m_settings->setVisible(isAttendanceManager(m_session));
}

void ChamCongScreen::updatePanel(const QDateTime &now) {
    const bool wide = width() >= kWideFrom && m_session;
    // The cast holds because the constructor gives the holder a QVBoxLayout; a different layout
    // there would need a change here too.
    auto *layout = static_cast<QVBoxLayout *>(m_panelHolder->layout());
    clearLayout(layout);
    m_panelHolder->setVisible(wide);
    if (!wide) return;
    QWidget *panel = rightPanel(m_shifts, now);
    layout->addWidget(panel);
    layout->addStretch(1);
    panel->show();
}

void ChamCongScreen::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    const bool wide = width() >= kWideFrom && m_session;
    // Rebuilds only when the width crosses the limit. Going from 900 to 800 pixels leaves the
    // panel alone, while 701 to 700 clears and hides it.
    if (wide != hasRightPanel()) updatePanel(Clock::nowLocal());
}

void ChamCongScreen::renderStaff(QVBoxLayout *v, const QDateTime &now) {
    // No clock button is built before the open shift is known, because onClockTapped chooses
    // between clocking in and out by m_open and would have nothing to go by.
    if (!m_openState.loaded) {
        stopDurationTimer();
        if (m_openState.error.isEmpty()) v->addWidget(clockSkeleton(), 0, Qt::AlignHCenter);
        return;
    }
    // Called on each staff render. A timer already running is left as it is, so redrawing does not
    // restart the count.
    if (m_open) startDurationTimer(parseClockIn(*m_open));
    else stopDurationTimer();

    // The card may be null. When the month failed to load, a card that was made has no parent and
    // enters no layout, so it has to be deleted here or it would leak.
    if (QWidget *card = earningsCard(m_monthFigures, !m_monthState.loaded && m_monthState.error.isEmpty(), now.date())) {
        if (m_monthState.error.isEmpty()) v->addWidget(card);
        else card->deleteLater();
    }

    auto *clock = new ClockButton;
    clock->setState(m_open.has_value(), m_flow->isBusy());
    connect(clock, &QAbstractButton::clicked, this, [this] { onClockTapped(); });
    m_clock = clock;
    v->addWidget(clock, 0, Qt::AlignHCenter);
    auto *caption = new QWidget;
    caption->setObjectName(QStringLiteral("clockCaption"));
    auto *captionColumn = new QVBoxLayout(caption);
    captionColumn->setContentsMargins(0, 0, 0, 0);
    captionColumn->setSpacing(0);
    if (m_open) {
        // The label starts with the current value instead of waiting up to a second for the first
        // tick. m_timerClockIn was set by startDurationTimer above.
        QLabel *elapsed = text(attendance::formatElapsed(m_timerClockIn ? m_timerClockIn->secsTo(now) : 0), 28, Palette::neutralInkDeep, true);
        elapsed->setObjectName(QStringLiteral("elapsedLabel"));
        elapsed->setAlignment(Qt::AlignCenter);
        m_elapsed = elapsed;
        captionColumn->addWidget(elapsed);
        QLabel *under = text(QStringLiteral("Thời gian đang làm"), 12, Palette::neutralText);
        under->setAlignment(Qt::AlignCenter);
        captionColumn->addWidget(under);
    } else {
        QLabel *none = text(QStringLiteral("Chưa vào ca"), 18, Palette::neutralInkDeep, true);
        none->setObjectName(QStringLiteral("notClockedInLabel"));
        none->setAlignment(Qt::AlignCenter);
        captionColumn->addWidget(none);
        QLabel *under = text(QStringLiteral("Nhấn để bắt đầu ca làm việc"), 12, Palette::neutralText);
        under->setAlignment(Qt::AlignCenter);
        captionColumn->addWidget(under);
    }
    v->addWidget(caption);
    // A change of the clocked-in state fades the new caption in over 300 ms; built again while it
    // comes in, it carries on from there.
    const qint64 nowMs = Clock::nowMs();
    // On the first render there is no earlier state to compare with, so opening the page does not
    // count as a change and nothing fades.
    if (m_captionOpen && *m_captionOpen != m_open.has_value()) m_captionChangedMs = nowMs;
    m_captionOpen = m_open.has_value();
    // Example: the state changes and a reload renders again 120 ms later. The new caption starts
    // its fade 120 ms in and has 180 ms left. From 300 ms on it is simply shown.
    if (m_captionChangedMs && nowMs - *m_captionChangedMs < kCaptionFade.count())
        playEntry(caption, EntryMotion{.duration = kCaptionFade, .rise = 0.0, .curve = QEasingCurve(QEasingCurve::Linear),
                                       .elapsed = std::chrono::milliseconds(nowMs - *m_captionChangedMs)});

    const bool listReady = m_shiftsState.loaded && m_shiftsState.error.isEmpty();
    if (listReady) v->addWidget(statsRow(m_shifts, now));
    v->addSpacing(12);
    auto *heading = new QHBoxLayout;
    heading->addWidget(text(QStringLiteral("Lịch sử ca"), 16, Palette::ink, true));
    heading->addStretch(1);
    if (listReady) {
        QLabel *count = text(QString::number(m_shifts.size()) + QStringLiteral(" ca"), 13, Palette::neutralText, true);
        count->setObjectName(QStringLiteral("shiftCount"));
        heading->addWidget(count);
    }
    v->addLayout(heading);
    if (!m_shiftsState.error.isEmpty()) {
        QLabel *error = text(QStringLiteral("Lỗi: ") + m_shiftsState.error, 13, Palette::danger);
        error->setWordWrap(true);
        v->addWidget(error);
    } else if (!m_shiftsState.loaded) {
        auto *spin = new ClockSpinner(28, Palette::ink, nullptr, 3);
        spin->setObjectName(QStringLiteral("shiftsSpinner"));
        v->addWidget(spin, 0, Qt::AlignCenter);
    } else if (m_shifts.isEmpty()) {
        v->addWidget(emptyShifts());
    } else {
        // The tap handler keeps its own copy of the shift, because m_shifts may be replaced by a
        // reload while the row is still on screen.
        for (const ShiftRecord &s : m_shifts)
            v->addWidget(shiftRow(s, false, store(), thresholdOf(s.userId), now, [this, s] { openAudit(s); }));
    }
}

void ChamCongScreen::renderManager(QVBoxLayout *v, const QDateTime &now) {
    // Neither loaded nor failed means the first answer is still on its way. The error case
    // follows, and past both returns the list can be relied on.
    if (!m_shiftsState.loaded && m_shiftsState.error.isEmpty()) {
        v->addSpacing(60);
        auto *spin = new ClockSpinner;
        spin->setObjectName(QStringLiteral("shiftsSpinner"));
        v->addWidget(spin, 0, Qt::AlignHCenter);
        return;
    }
    if (!m_shiftsState.error.isEmpty()) {
        auto *errorIcon = new MaterialIconView(QStringLiteral("error_outline"), Palette::danger, 36);
        errorIcon->setObjectName(QStringLiteral("mgrErrorIcon"));
        v->addWidget(errorIcon, 0, Qt::AlignHCenter);
        QLabel *error = text(QStringLiteral("Lỗi tải dữ liệu:\n") + m_shiftsState.error, 14, Palette::danger);
        error->setAlignment(Qt::AlignCenter);
        error->setWordWrap(true);
        v->addWidget(error);
        auto *retry = new QPushButton(QStringLiteral("Thử lại"));
        retry->setObjectName(QStringLiteral("mgrRetry"));
        setButtonIcon(retry, QStringLiteral("refresh"), Palette::ink, 18);
        // Invalidating is enough: the provider reads again and build redraws the page with the
        // answer.
        connect(retry, &QPushButton::clicked, this, [this] { m_container.invalidate(myShiftsProvider); });
        v->addWidget(retry, 0, Qt::AlignHCenter);
        return;
    }
    const QList<ShiftRecord> &all = m_shifts;
    const QList<ShiftRecord> period = attendance::applyFilter(all, m_mode, m_monday, m_month, now);
    QList<ShiftRecord> open, closed;
    // Open shifts come from the full list and closed ones from the chosen period. Someone working
    // now is therefore listed even while the manager looks at last month, whereas the history
    // follows the filter.
    for (const ShiftRecord &s : all)
        if (!s.clockOut) open << s;
    for (const ShiftRecord &s : period)
        if (s.clockOut) closed << s;

    auto *refresh = new QPushButton(QStringLiteral("Làm mới"));
    refresh->setObjectName(QStringLiteral("mgrRefresh"));
    setButtonIcon(refresh, QStringLiteral("refresh"), Palette::ink, 18);
    refresh->setStyleSheet(QStringLiteral("QPushButton { min-height:30px; max-height:30px; border:none; background:transparent; color:" THEME_INK "; font-weight:bold; }"));
    connect(refresh, &QPushButton::clicked, this, [this] { m_container.invalidate(myShiftsProvider); });
    v->addWidget(refresh, 0, Qt::AlignRight);
    v->addWidget(managerStatsRow(all, period, m_mode));
    const QPointer<ChamCongScreen> self(this);
    v->addWidget(filterBar(m_mode, [self](int mode) {
        if (self) self->setMode(mode);
    }));
    // Mode 1 is a week and mode 2 a month; otherwise the list is today's, which has no arrows to
    // step with.
    if (m_mode == 1) {
        // Stepping forward is allowed once the next Monday is less than 24 hours away. With the
        // current week shown, Saturday 10:00 plus a day is Sunday 10:00, before that Monday, so
        // the arrow is off; Sunday 10:00 plus a day is Monday 10:00, so it is on.
        const bool nextAllowed = QDateTime(m_monday, QTime(0, 0)).addSecs(7 * 24 * 3600) < now.addSecs(24 * 3600);
        const QString label = attendance::weekLabel(m_monday);
        v->addWidget(navBar(
            label, nextAllowed,
            [self] { if (self) { Haptics::lightImpact(); self->m_navDirection = -1; self->m_monday = QDateTime(self->m_monday, QTime(0, 0)).addSecs(-7 * 24 * 3600).date(); self->render(); } },
            [self] { if (self) { Haptics::lightImpact(); self->m_navDirection = 1; self->m_monday = QDateTime(self->m_monday, QTime(0, 0)).addSecs(7 * 24 * 3600).date(); self->render(); } },
            [self] { if (self) { Haptics::selectionClick(); self->pickWeek(); } }, m_navDirection, navLabelSince(label)));
    } else if (m_mode == 2) {
        const QDate today = now.date();
        // Testing for the current month is enough to keep out of the future, since the arrow stops
        // there and the picker ends at today.
        const bool nextAllowed = !(m_month.year() == today.year() && m_month.month() == today.month());
        const QString label = monthLabel(m_month);
        v->addWidget(navBar(
            label, nextAllowed,
            [self] { if (self) { Haptics::lightImpact(); self->m_navDirection = -1; self->m_month = self->m_month.addMonths(-1); self->render(); } },
            [self] { if (self) { Haptics::lightImpact(); self->m_navDirection = 1; self->m_month = self->m_month.addMonths(1); self->render(); } },
            [self] { if (self) { Haptics::selectionClick(); self->pickMonth(); } }, m_navDirection, navLabelSince(label)));
    }
    if (!open.isEmpty()) {
        v->addWidget(sectionHeader(QStringLiteral("circle"), Palette::positive, QStringLiteral("Đang làm ca"), QString::number(open.size()) + QStringLiteral(" người")));
        for (const ShiftRecord &s : open)
            v->addWidget(shiftRow(s, true, store(), thresholdOf(s.userId), now, [this, s] { openAudit(s); }));
    }
    v->addWidget(sectionHeader(QStringLiteral("history"), Palette::ink, QStringLiteral("Lịch sử ca"), QString::number(closed.size()) + QStringLiteral(" ca")));
    if (closed.isEmpty()) {
        const QString empty = m_mode == 1   ? QStringLiteral("Không có ca trong tuần này")
                              : m_mode == 2 ? QStringLiteral("Không có ca trong tháng này")
                                            : QStringLiteral("Chưa có ca nào hôm nay");
        v->addWidget(emptyShifts(empty));
        return;
    }
    // Groups are identified by the name shown. m_expanded and m_toggledAt use the same key, which
    // is what lets a group stay open although its widget is rebuilt at each render.
    for (const auto &[name, shifts] : groupByName(closed)) {
        // The toggle handler needs a copy, because name refers into a temporary list that is gone
        // when the loop ends.
        const QString n = name;
        // A group opened or closed a moment ago carries on turning its arrow and fading its shifts in.
        std::optional<std::chrono::milliseconds> since;
        // A group that has not been toggled passes no time at all, which differs from zero: zero
        // means it was toggled this instant.
        if (const auto at = m_toggledAt.constFind(name); at != m_toggledAt.cend())
            since = std::chrono::milliseconds(Clock::nowMs() - *at);
        v->addWidget(employeeGroup(
            name, shifts, m_expanded.contains(name),
            [self, n] {
                if (!self) return;
                if (self->m_expanded.contains(n)) self->m_expanded.remove(n);
                else self->m_expanded.insert(n);
                // The time is noted before render, which reads it to place the new widget within
                // its animation.
                self->m_toggledAt.insert(n, Clock::nowMs());
                self->render();
            },
            store(), now, [self](const ShiftRecord &s) { if (self) self->openAudit(s); }, since));
    }
}

// Finds a change by comparing with the label of the previous call, so it belongs in the render
// that shows the label. The first label ever gives none. After that, the call that brings a new
// label returns 0, and a redraw 80 ms later with the same label returns 80. Switching between week
// and month changes the label too and counts the same way.
std::optional<std::chrono::milliseconds> ChamCongScreen::navLabelSince(const QString &label) {
    const qint64 now = Clock::nowMs();
    if (!m_navLabel.isEmpty() && label != m_navLabel) m_navLabelChangedMs = now;
    m_navLabel = label;
    if (!m_navLabelChangedMs) return std::nullopt;
    return std::chrono::milliseconds(now - *m_navLabelChangedMs);
}

void ChamCongScreen::setMode(int mode) {
    if (mode == m_mode) return;
    m_mode = mode;
    render();
}

void ChamCongScreen::pickWeek() {
    const QDate today = Clock::nowLocal().date();
    // The lambda captures nothing and takes its data as parameters: those are copied into the
    // coroutine frame, while captures would vanish with the temporary lambda at the first
    // suspension.
    [](QPointer<ChamCongScreen> self, QDate first, QDate last, QDate initial) -> QCoro::Task<> {
        const auto anchor = self.data();
        const QString title = QStringLiteral("Chọn ngày trong tuần muốn xem");
        const AwaitGuard guard(self);
        const std::optional<QDate> chosen = co_await pickDateDialog(anchor, title, first, last, initial);
        if (!guard) co_return;
        // Closing the picker without a choice leaves the week as it was.
        if (!chosen || !self) co_return;
        // Whatever day was picked becomes the Monday of its week: a Thursday moves back three
        // days. The filter and the arrows expect a Monday.
        self->m_monday = attendance::mondayOf(*chosen);
        self->render();
    }(QPointer<ChamCongScreen>(this), QDate(today.year() - 1, 1, 1), today, m_monday);
}

void ChamCongScreen::pickMonth() {
    const QDate today = Clock::nowLocal().date();
    // Works like pickWeek, again with parameters in place of captures, but reaches back one year
    // further.
    [](QPointer<ChamCongScreen> self, QDate first, QDate last, QDate initial) -> QCoro::Task<> {
        const auto anchor = self.data();
        const QString title = QStringLiteral("Chọn tháng muốn xem");
        const AwaitGuard guard(self);
        const std::optional<QDate> chosen = co_await pickDateDialog(anchor, title, first, last, initial);
        if (!guard) co_return;
        if (!chosen || !self) co_return;
        // The chosen day matters only for its month; the first is stored so that addMonths steps
        // cleanly from one month to the next.
        self->m_month = QDate(chosen->year(), chosen->month(), 1);
        self->render();
    }(QPointer<ChamCongScreen>(this), QDate(today.year() - 2, 1, 1), today, m_month);
}

// ---------------------------------------------------------------------------------------------

void ChamCongScreen::startDurationTimer(const QDateTime &clockIn) {
    // The running timer keeps the clock-in time it was started with. To count from another time it
    // must be stopped first, which renderStaff does when no shift is open.
    if (m_elapsedTimer) return;
    m_timerClockIn = clockIn;
    const QPointer<ChamCongScreen> self(this);
    m_elapsedTimer = Clock::periodic(1s, [self] {
        if (self) self->tick();
    });
}

// Leaves m_timerClockIn in place; the next start overwrites it. Calling this without a timer does
// nothing.
void ChamCongScreen::stopDurationTimer() {
    if (m_elapsedTimer) m_elapsedTimer->cancel();
    m_elapsedTimer.reset();
}

void ChamCongScreen::tick() {
    const QDateTime now = Clock::nowLocal();
    // Whole minutes are what the rows, figures and date show: they change once a minute.
    if (now.time().minute() != m_renderedMinute) {
        // The redraw makes a new label with the current time, so the text need not be set as well.
        // Going from 10:41:59 to 10:42:00 redraws the page, while the other seconds of the minute
        // change just the label.
        render();
        return;
    }
    if (m_elapsed && m_timerClockIn) m_elapsed->setText(attendance::formatElapsed(m_timerClockIn->secsTo(now)));
}

void ChamCongScreen::onClockTapped() {
    // A second tap while an action runs is dropped here, before the haptic feedback.
    if (m_flow->isBusy() || !m_session) return;
    Haptics::mediumImpact();
    const AttendanceClockFlow::Member member{m_session->userId, m_session->storeId.value_or(QString()), m_session->displayName};
    // The presence of an id is what later selects clocking out; without one the flow clocks in.
    std::optional<QString> openId;
    if (m_open) openId = m_open->value(QStringLiteral("id")).toString();
    // Everything the action needs is passed as copies or shared pointers, so it can run to its end
    // even if the page is closed halfway.
    runClockAction(QPointer<ChamCongScreen>(this), m_flow, &m_container, m_container.lifetime(), member, openId);
}

QCoro::Task<> ChamCongScreen::runClockAction(QPointer<ChamCongScreen> self, std::shared_ptr<AttendanceClockFlow> flow,
                                             ProviderContainer *container, std::weak_ptr<void> alive, AttendanceClockFlow::Member member,
                                             std::optional<QString> openShiftId) {
    const AwaitGuard guard(self);
    AttendanceClockFlow::Outcome outcome;
    if (openShiftId) outcome = co_await flow->clockOut(member, *openShiftId);
    else outcome = co_await flow->clockIn(member);
    // Ignored and cancelled actions cause no reload. For other outcomes the reload comes before
    // the guard is tested, because the providers may serve other pages even when this one is gone;
    // the container itself is tested through its lifetime token, as it could have ended during the
    // wait.
    if (outcome != AttendanceClockFlow::Outcome::Ignored && outcome != AttendanceClockFlow::Outcome::Cancelled && !alive.expired()) {
        container->invalidate(openShiftCCProvider);
        container->invalidate(myShiftsProvider);
        // Clocking in leaves the month's pay alone, so the figures are read again just after a
        // clock-out.
        if (openShiftId) container->invalidate(realtimeEarningsProvider);
    }
    // From here on the screen is used, so nothing below may move above this test.
    if (!guard) co_return;
    self->m_lastOutcome = outcome;
    self->render();
    // Sent last, so that a listener finds the outcome stored and the page already redrawn.
    emit self->clockActionFinished();
}

void ChamCongScreen::openAudit(const ShiftRecord &shift) {
    // Preparing the dialog takes time, and without this test a quick second tap would open another
    // one.
    if (auditDialogPreparing()) return;
    showPhotoAuditDialog(QPointer<QWidget>(this), &m_container, shift, isAttendanceManager(m_session), m_images);
}

void ChamCongScreen::subscribeRealtime() {
    // At most one channel is held at a time, so calling this again while subscribed has no effect.
    if (m_channel || !m_session) return;
    const QString storeId = m_session->storeId.value_or(QString());
    SupabaseClient *client = appServices(m_container).client();
    if (storeId.isEmpty() || !client) return;
    // Live updates are an extra: if the channel cannot be set up, the error is logged and the
    // manager still has the refresh button.
    try {
        auto channel = client->channel(QStringLiteral("mgr_shifts_") + storeId);
        const QPointer<ChamCongScreen> self(this);
        // The changed row is ignored. An event of whatever kind on the table just signals that
        // something moved, and the providers then read their own data again.
        channel->onPostgresChanges(QStringLiteral("*"), QStringLiteral("public"), QStringLiteral("staff_shifts"), std::nullopt,
                                   [self](const QJsonObject &) {
                                       if (!self) return;
                                       self->m_container.invalidate(myShiftsProvider);
                                       self->m_container.invalidate(openShiftCCProvider);
                                       self->m_container.invalidate(realtimeEarningsProvider);
                                   });
        channel->subscribe();
        // Stored only once subscribe has returned, so an exception leaves no half-made channel for
        // dropRealtime to remove.
        m_channel = channel;
    } catch (...) {
        qDebug().noquote() << "[ChamCong] realtime: " + errorText(std::current_exception());
    }
}

void ChamCongScreen::dropRealtime() {
    if (!m_channel) return;
    // The removal runs on its own and nobody waits for it, which lets the destructor call this.
    // The task has its own reference by the time the member is cleared, and a new subscription
    // need not wait for the old one to end.
    leave(m_supabase ? m_supabase->client() : nullptr, m_channel);
    m_channel.reset();
}
