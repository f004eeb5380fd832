/*
 * Builds the staff screen: a header with counts and tabs, a stack of pages, a summary panel on
 * wide windows and a floating button for managing roles. Data comes in through build, which copies
 * session, members and roles into fields; syncTabs and updatePanel then shape the widgets from
 * those fields. The panel also depends on width, so resizeEvent calls updatePanel too. For a
 * session that neither owns nor manages, startSync registers callbacks that show a banner or a
 * dialog and invalidate providers, so that fresh data comes back through build.
 */
#include "screens/nhan_vien_screen/nhan_vien_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

#include "core/providers/app_providers.h"
#include "core/providers/container/provider_container.h"
#include "core/providers/container/provider_view.h"
#include "core/providers/container/ref.h"
#include "core/providers/store_roles_provider.h"
#include "core/services/app_services.h"
#include "core/providers/session_provider.h"
#include "core/services/staff_sync_observers.h"
#include "core/providers/user_action_perms_provider.h"
#include "core/theme/palette.h"
#include "core/theme/text_styles.h"
#include "screens/nhan_vien_screen/nhan_vien_providers.h"
#include "screens/nhan_vien_screen/nhan_vien_rules.h"
#include "screens/nhan_vien_screen/nhan_vien_widgets.h"
#include "screens/nhan_vien_screen/permissions_tab.h"
#include "screens/nhan_vien_screen/staff_list_tab.h"
#include "screens/nhan_vien_screen/role_manager_screen.h"
#include "shared/widgets/app_navigator.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/dialog_panel.h"

using namespace nhan_vien;
using namespace std::chrono_literals;

namespace {

// placeFab subtracts this same width, so the button stays left of the panel.
constexpr int kPanelWidth = 280;
// Compared strictly: a screen 700 wide has no panel, one 701 wide has it. The width is that of the
// whole screen, panel included.
constexpr int kWideAbove = 700;

QWidget *rightCard(const QString &icon, const QString &title, QWidget *content) {
    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("summaryCard"));
    // The selector names the card's object name because a bare QFrame rule would also give the
    // border to the divider and to every QLabel inside, as QLabel is a QFrame.
    card->setStyleSheet(QStringLiteral("QFrame#summaryCard { background:white; border:1px solid " THEME_DIVIDER "; border-radius:14px; }"));
    auto *v = new QVBoxLayout(card);
    v->setContentsMargins(14, 12, 14, 12);
    v->setSpacing(8);
    v->addWidget(text(icon + QStringLiteral("  ") + title, TextSize::body, Palette::ink, true));
    auto *line = new QFrame;
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background:" THEME_DIVIDER ";"));
    v->addWidget(line);
    v->addWidget(content);
    return card;
}

QWidget *statRow(const QString &label, const QString &value, const QColor &colour) {
    auto *w = new QWidget;
    w->setObjectName(QStringLiteral("statRow"));
    auto *h = new QHBoxLayout(w);
    h->setContentsMargins(0, 2, 0, 2);
    h->addWidget(text(QStringLiteral("●"), TextSize::tiny, colour));
    // The stretch of 1 goes to the label, which pushes the value to the right edge so that the
    // values of stacked rows line up.
    h->addWidget(text(label, TextSize::label, Palette::neutralTextDark), 1);
    QLabel *v = text(value, TextSize::body, colour, true);
    v->setObjectName(QStringLiteral("statValue"));
    h->addWidget(v);
    return w;
}

}  // namespace

NhanVienScreen::NhanVienScreen(ProviderContainer &container, QWidget *parent) : QWidget(parent), m_container(container) {
    setObjectName(QStringLiteral("NhanVienScreen"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Palette::surface);
    setPalette(pal);
    // A plain read, made before the view exists: the list tab's constructor and the first syncTabs
    // call below already need these rights. build refreshes all three fields later.
    m_session = container.read(sessionProvider);
    m_owner = sessionIsOwner(m_session);
    m_mayManage = sessionMayManage(m_session);

    auto *root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    auto *page = new QWidget;
    auto *pv = new QVBoxLayout(page);
    pv->setContentsMargins(0, 0, 0, 0);
    pv->setSpacing(0);

    auto *header = new QFrame;
    header->setObjectName(QStringLiteral("nhanVienHeader"));
    header->setStyleSheet(QStringLiteral("QFrame#nhanVienHeader { background:white; border-bottom:1px solid " THEME_DIVIDER "; }"));
    auto *hv = new QVBoxLayout(header);
    hv->setContentsMargins(16, 12, 16, 0);
    hv->setSpacing(2);
    hv->addWidget(text(QStringLiteral("Nhân Viên"), TextSize::headline, Palette::ink, true));
    m_counts = text(QString(), TextSize::label, Palette::textHint);
    m_counts->setObjectName(QStringLiteral("staffCounts"));
    hv->addWidget(m_counts);
    m_tabs = new QTabBar;
    m_tabs->setObjectName(QStringLiteral("nhanVienTabs"));
    m_tabs->setExpanding(true);
    m_tabs->setDrawBase(false);
    m_tabs->setStyleSheet(QStringLiteral("QTabBar::tab { min-height:40px; " THEME_FONT(BODY) " color:" THEME_TEXT_HINT "; padding:0 16px;"
                                         " border:none; border-bottom:3px solid transparent; background:transparent; }"
                                         " QTabBar::tab:selected { color:" THEME_INK "; font-weight:bold; border-bottom:3px solid " THEME_ACCENT "; }"));
    // The first tab makes QTabBar emit currentChanged. The handler is connected further down, once
    // the page stack and the button it uses have been created.
    m_tabs->addTab(QStringLiteral("Nhân viên"));
    hv->addWidget(m_tabs);
    pv->addWidget(header);

    m_banner = new QFrame;
    m_banner->setObjectName(QStringLiteral("syncBanner"));
    m_banner->setStyleSheet(QStringLiteral("QFrame#syncBanner { background:" THEME_SYNC_BANNER_FILL "; border-bottom:1px solid " THEME_ON_INK_MUTED "; }"));
    auto *bh = new QHBoxLayout(m_banner);
    bh->setContentsMargins(16, 8, 8, 8);
    bh->addWidget(text(QStringLiteral("🔄"), TextSize::subtitle, Palette::ink));
    m_bannerText = text(QString(), TextSize::body, Palette::ink, true);
    m_bannerText->setObjectName(QStringLiteral("syncBannerText"));
    m_bannerText->setWordWrap(true);
    bh->addWidget(m_bannerText, 1);
    QPushButton *close = flatButton(QStringLiteral("Đóng"), Palette::ink, 30);
    close->setObjectName(QStringLiteral("syncBannerClose"));
    // Closing by hand leaves the timer of showSyncBanner running; when it fires it merely hides a
    // banner that is already hidden.
    connect(close, &QPushButton::clicked, m_banner, &QWidget::hide);
    bh->addWidget(close);
    m_banner->hide();
    pv->addWidget(m_banner);

    m_pages = new QStackedWidget;
    m_listTab = new StaffListTab(container, m_mayManage);
    // The list is page 0, matching tab 0. Pages and tabs share their indexes, so both must be
    // added and removed in the same order.
    m_pages->addWidget(m_listTab);
    pv->addWidget(m_pages, 1);
    root->addWidget(page, 1);

    m_panelHolder = new QScrollArea;
    m_panelHolder->setObjectName(QStringLiteral("staffRightPanel"));
    m_panelHolder->setFixedWidth(kPanelWidth);
    static_cast<QScrollArea *>(m_panelHolder)->setWidgetResizable(true);
    static_cast<QScrollArea *>(m_panelHolder)->setFrameShape(QFrame::NoFrame);
    m_panelHolder->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background:transparent; }"));
    m_panelHolder->hide();
    root->addWidget(m_panelHolder);

    // Parented to the screen but put in no layout, so it floats above the pages. placeFab has to
    // set its size and position by hand.
    m_fab = new QPushButton(QStringLiteral("👥  Quản lý vai trò"), this);
    m_fab->setObjectName(QStringLiteral("roleManagerFab"));
    m_fab->setCursor(Qt::PointingHandCursor);
    m_fab->setStyleSheet(QStringLiteral("QPushButton { min-height:48px; max-height:48px; padding:0 20px; border-radius:24px;"
                                        " background:" THEME_INK "; color:white; " THEME_FONT_WEIGHTED(BODY, STRONG) " border:none; }"));
    m_fab->hide();
    connect(m_fab, &QPushButton::clicked, this, [this] { openRoleManager(); });

    // The tab bar drives everything else: a change of tab, by click or by setCurrentTab, picks the
    // page with the same index and shows the button only to an owner on tab 1.
    connect(m_tabs, &QTabBar::currentChanged, this, [this](int index) {
        if (index >= 0 && index < m_pages->count()) m_pages->setCurrentIndex(index);
        m_fab->setVisible(m_owner && index == 1);
        if (m_fab->isVisible()) m_fab->raise();
    });

    syncTabs(m_owner);
    m_view = std::make_unique<ProviderView>([this](Ref &ref) { build(ref); }, m_container);
    const QPointer<NhanVienScreen> self(this);
    // Queued, so the sync starts from the event loop after the constructor has returned, not in
    // the middle of construction.
    QMetaObject::invokeMethod(this, [self] { if (self) self->startSync(); }, Qt::QueuedConnection);
}

// Callbacks, timer and view are let go here, while the child widgets they touch still exist;
// QWidget's own destructor deletes the children only afterwards.
NhanVienScreen::~NhanVienScreen() {
    m_syncHandle.reset();
    if (m_bannerTimer) m_bannerTimer->cancel();
    m_view.reset();
}

int NhanVienScreen::tabCount() const { return m_tabs->count(); }
int NhanVienScreen::currentTab() const { return m_tabs->currentIndex(); }
void NhanVienScreen::setCurrentTab(int index) { m_tabs->setCurrentIndex(index); }
// Asks isHidden, not isVisible, because isVisible is also false while the screen itself is not
// shown yet. resizeEvent can therefore compare the panel's state before the first show.
bool NhanVienScreen::hasRightPanel() const { return !m_panelHolder->isHidden(); }
bool NhanVienScreen::roleManagerButtonShown() const { return !m_fab->isHidden(); }
QString NhanVienScreen::countsText() const { return m_counts->text(); }
QString NhanVienScreen::bannerText() const { return m_banner->isHidden() ? QString() : m_bannerText->text(); }

// Fills the fields first and touches the widgets after, since syncTabs and updatePanel work from
// the fields. The rights are worked out again on each run, so a changed role adds or removes the
// owner's tab.
void NhanVienScreen::build(Ref &ref) {
    m_session = ref.watch(sessionProvider);
    m_owner = sessionIsOwner(m_session);
    m_mayManage = sessionMayManage(m_session);
    const AsyncValue<QList<StaffMember>> &list = ref.watch(staffListProvider);
    // When the provider has no value to give, the pointer is null and the previous members stay on
    // screen instead of the list dropping to zero. The roles below follow the same rule.
    if (const QList<StaffMember> *members = list.valueOrNull()) m_members = *members;
    const AsyncValue<QList<StoreRole>> &roles = ref.watch(storeRolesProvider);
    if (const QList<StoreRole> *r = roles.valueOrNull()) m_roles = *r;
    // With 12 members of whom 5 are clocked in, this reads "12 thành viên • 5 đang làm ca".
    m_counts->setText(QStringLiteral("%1 thành viên • %2 đang làm ca").arg(m_members.size()).arg(clockedInCount(m_members)));
    m_listTab->setMayManage(m_mayManage);
    syncTabs(m_owner);
    updatePanel();
}

// Brings the tab bar to two tabs for an owner and one for anyone else. It returns at once when the
// count already fits, so build can call it on every run without rebuilding the permissions tab.
void NhanVienScreen::syncTabs(bool owner) {
    const int wanted = owner ? 2 : 1;
    if (m_tabs->count() == wanted) return;
    if (owner) {
        if (!m_permsTab) {
            m_permsTab = new PermissionsTab(m_container);
            // The page goes in before its tab, so index 1 already has a page by the time the tab
            // can be selected.
            m_pages->addWidget(m_permsTab);
        }
        m_tabs->addTab(QStringLiteral("Phân quyền"));
    } else {
        // Going back to tab 0 first lets the currentChanged handler switch the page and hide the
        // button while both pages are still in the stack.
        m_tabs->setCurrentIndex(0);
        m_tabs->removeTab(1);
        if (m_permsTab) {
            m_pages->removeWidget(m_permsTab);
            // removeWidget only takes the page out of the stack and does not delete it, hence the
            // deleteLater. Clearing the pointer makes syncTabs create a new tab if the session
            // becomes an owner's again.
            m_permsTab->deleteLater();
            m_permsTab = nullptr;
        }
        m_fab->hide();
    }
}

// Shows or hides the panel by width and, when it is shown, rebuilds its whole content from
// m_members and m_roles. On a narrow screen it stops early; the content is made anew once the
// screen is wide again.
void NhanVienScreen::updatePanel() {
    const bool wide = width() > kWideAbove;
    m_panelHolder->setVisible(wide);
    if (!wide) return;
    auto *content = new QWidget;
    auto *v = new QVBoxLayout(content);
    v->setContentsMargins(0, 16, 16, 16);
    v->setSpacing(12);
    const int total = int(m_members.size());
    const int on = clockedInCount(m_members);
    auto *overview = new QWidget;
    auto *ov = new QVBoxLayout(overview);
    ov->setContentsMargins(0, 0, 0, 0);
    ov->addWidget(statRow(QStringLiteral("Tổng NV"), QString::number(total), Palette::ink));
    ov->addWidget(statRow(QStringLiteral("Đang làm ca"), QString::number(on), Palette::positiveBright));
    // Those not clocked in are the remainder: 12 members with 5 clocked in leave 7.
    ov->addWidget(statRow(QStringLiteral("Chưa vào ca"), QString::number(total - on), Palette::textHint));
    v->addWidget(rightCard(QStringLiteral("👪"), QStringLiteral("Tổng quan"), overview));
    // Without members there are no roles to count, so the second card is left out, while the first
    // one still shows its zeros.
    if (!m_members.isEmpty()) {
        auto *byRole = new QWidget;
        auto *rv = new QVBoxLayout(byRole);
        rv->setContentsMargins(0, 0, 0, 0);
        for (const RoleCount &c : countByRole(m_members, m_roles))
            rv->addWidget(statRow(c.label, QString::number(c.count), Palette::accent));
        v->addWidget(rightCard(QStringLiteral("🪪"), QStringLiteral("Theo vai trò"), byRole));
    }
    v->addStretch(1);
    // The cast holds because the constructor always creates m_panelHolder as a QScrollArea.
    auto *scroll = static_cast<QScrollArea *>(m_panelHolder);
    // setWidget would delete the previous content on the spot. Taking it out first allows a
    // deferred delete, and it is hidden because it no longer has a parent and must not show as a
    // window of its own.
    if (QWidget *old = scroll->takeWidget()) {
        old->hide();
        old->deleteLater();
    }
    scroll->setWidget(content);
}

void NhanVienScreen::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // Rebuilds only when the width crosses the limit, not on every step of a drag. This has to
    // come before placeFab, which reads whether the panel is shown.
    if ((width() > kWideAbove) != hasRightPanel()) updatePanel();
    placeFab();
}

void NhanVienScreen::placeFab() {
    m_fab->adjustSize();
    const int right = hasRightPanel() ? kPanelWidth : 0;
    // Keeps a margin of 20 from the right and bottom edges. On a screen 1000 wide with the panel
    // shown and a button 180 wide, x is 1000 - 280 - 180 - 20 = 520.
    m_fab->move(width() - right - m_fab->width() - 20, height() - m_fab->height() - 20);
    m_fab->raise();
}

void NhanVienScreen::openRoleManager() {
    AppNavigator *nav = AppNavigator::of(this);
    auto *page = new RoleManagerScreen(m_container);
    ProviderContainer *container = &m_container;
    // The handler below captures the container and this lifetime token but not the screen, so it
    // can run after the screen is gone and skips the container once that has ended.
    const std::weak_ptr<void> alive = container->lifetime();
    // Leaving the role manager invalidates the store roles, so edits made there reach the badges
    // and counts here.
    QObject::connect(page, &QObject::destroyed, [container, alive] {
        if (!alive.expired()) container->invalidate(storeRolesProvider);
    });
    if (nav) nav->pushPage(page, QStringLiteral("/role_manager"));
    else page->show();
}

void NhanVienScreen::startSync() {
    if (m_syncTried) return;
    // Set before the session check, so a session that needs no live sync also counts as tried.
    m_syncTried = true;
    if (!needsLiveSync(m_session)) return;
    // Each callback checks this pointer first, as a callback may be called when the screen no
    // longer exists.
    const QPointer<NhanVienScreen> self(this);
    StaffSyncObserver observer;
    observer.roleChanged = [self](const QString &newRole) {
        if (!self) return;
        // The banner is skipped on a hidden screen, but the two invalidations after it still run,
        // so the data is refreshed either way.
        self->showSyncBanner(QStringLiteral("🔄 Vai trò của bạn đã đổi sang: ") + roleChangedLabel(newRole));
        // The session's own reaction, which runs next, puts the new role into the session.
        self->m_container.invalidate(staffListProvider);
        self->m_container.invalidate(storeRolesProvider);
    };
    observer.permissionsChanged = [self] {
        if (!self) return;
        self->m_container.notifier(permsVersionProvider).bump();
        self->m_container.invalidate(userActionPermsProvider);
        self->showSyncBanner(QStringLiteral("⚡ Quyền truy cập của bạn vừa được cập nhật"));
    };
    observer.removed = [self] {
        if (self) self->showRemovedDialog();
    };
    m_syncHandle = StaffSyncObservers::of(appServices(m_container)).observe(std::move(observer));
}

// Shows one message for three seconds. A message that arrives while the screen is hidden is
// dropped, not kept for later.
void NhanVienScreen::showSyncBanner(const QString &message) {
    if (!isVisible()) return;
    m_bannerText->setText(message);
    m_banner->show();
    // The earlier countdown must stop, or it would cut the new message short: with messages at 0 s
    // and 2 s, the banner hides at 5 s and not at 3 s.
    if (m_bannerTimer) m_bannerTimer->cancel();
    const QPointer<NhanVienScreen> self(this);
    m_bannerTimer = Clock::singleShot(3s, [self] {
        if (self) self->m_banner->hide();
    });
}

void NhanVienScreen::showRemovedDialog() {
    if (!isVisible()) return;
    auto *panel = new DialogPanel(QStringLiteral("Bạn đã bị xoá khỏi quán"));
    panel->setObjectName(QStringLiteral("removedDialog"));
    panel->addParagraph(QStringLiteral("Liên hệ quản lý để biết thêm chi tiết."));
    QPushButton *ok = panel->addAction(QStringLiteral("Đóng"), DialogPanel::ActionStyle::Filled);
    BottomSheetHost::Options o;
    o.placement = BottomSheetHost::Placement::Center;
    // Neither a click outside nor Escape closes this dialog, so the user leaves through its
    // button, which also clears the screens underneath.
    o.dismissOnBackdrop = false;
    o.dismissOnEscape = false;
    o.dialogWidth = 360;
    QPointer<AppNavigator> nav = AppNavigator::of(this);
    QWidget *anchor = window();
    QPointer<BottomSheetHost> host = BottomSheetHost::open(this, panel, o);
    // The host is the connection's context, so the handler goes when the host does. The navigator
    // is looked up beforehand and held in a QPointer, which turns null if it is destroyed while
    // the dialog is open.
    connect(ok, &QPushButton::clicked, host, [host, nav, anchor] {
        // Everything above the first route goes: sheets and dialogs, then pages.
        for (BottomSheetHost *h : BottomSheetHost::openHosts(anchor))
            if (h != host) h->dismiss();
        if (host) host->dismiss();
        if (nav)
            while (nav->pop()) {
            }
    });
}
