/*
 * Sets up the application's root window: locale, theme, scrolling, the banner, and the navigator
 * with its routes. Fixed route names are answered by a table of page builders, other names by a
 * generator that turns a parsed link into a page. Both are installed before the constructor pushes
 * the first page, which is a customer page if the launch route names one and the splash screen
 * otherwise. Showing goes through an overridden setVisible, which brings up the window before the
 * navigator.
 */
#include "melvora_pos_app.h"

#include <QApplication>
#include <QLocale>
#include <QScreen>
#include <QScroller>
#include <QScrollerProperties>
#include <QVBoxLayout>

#include "core/providers/container/provider_scope.h"
#include "core/theme/app_theme.h"
#include "shared/widgets/app_navigator.h"
#include "shared/widgets/server_unreachable_banner.h"
#include "modules/finance/screens/finance_screen.h"
#include "modules/kho_chuyen_nghiep/screens/kho_chuyen_nghiep_screen.h"
#include "modules/bill_printer/screens/bill_printer_hub_page.h"
#include "screens/loyalty_screen/loyalty_screen.h"
#include "modules/qr_order/screens/customer_qr_invalid_link_screen.h"
#include "modules/qr_order/screens/customer_qr_order_screen.h"
#include "modules/qr_order/models/guest_link.h"
#include "modules/qr_order/screens/qr_order_screen.h"
#include "modules/qr_order/widgets/qr_staff_queue.h"
#include "modules/qr_order/services/qr_error_code.h"
#include "modules/tinhluong/screens/my_payslip_screen.h"
#include "modules/tinhluong/screens/tinhluong_screen.h"
#include "modules/ops/screens/ops_screen.h"
#include "shared/widgets/snack_bar.h"
#include "screens/auth_screen.h"
#include "screens/dashboard_screen.h"
#include "screens/ban_screen/ban_screen.h"
#include "screens/chain_module_offer.h"
#include "screens/chain_report_screen.h"
#include "screens/chamcong_screen/chamcong_screen.h"
#include "screens/nhan_vien_screen/nhan_vien_screen.h"
#include "screens/inventory_screen.h"
#include "screens/kitchen_screen/kitchen_screen.h"
#include "screens/log_viewer_screen.h"
#include "screens/pos_screen/pos_screen.h"
#include "screens/onboarding_screen.h"
#include "screens/settings_cards.h"
#include "screens/settings_screen.h"
#include "screens/placeholder_screen.h"
#include "screens/report_screen.h"
#include "screens/splash_route_decider.h"
#include "screens/store_picker_screen.h"
#include "shell/main_shell.h"
#include "shell/tinhluong_route_screen.h"
#include "screens/splash_screen.h"

namespace {

// The channel administration opens for owners and managers only, whichever way it is reached.
QWidget *qrAdminPage(ProviderContainer *container, QWidget *anchor) {
    // A missing container counts as no permission. The message needs a widget to appear on, so
    // without an anchor the refusal is silent; either way the caller gets null and must be ready
    // for no page.
    if (!container || !mayAdministerQrChannels(*container)) {
        if (anchor)
            SnackBar::show(anchor, QrErrorCode::toUserMessage(QStringLiteral("PERMISSION_DENIED")), SnackBar::Kind::Error);
        return nullptr;
    }
    return new QrOrderScreen(*container);
}

// The two customer pages need no container and are built without one. Only the staff queue uses
// the container and anchor, so with the default nulls it is refused and the result is null.
QWidget *pageFor(const GuestLink::Page &page, ProviderContainer *container = nullptr, QWidget *anchor = nullptr) {
    switch (page.kind) {
    case GuestLink::Page::Kind::CustomerOrder:
        return new CustomerQrOrderScreen(page.code);
    case GuestLink::Page::Kind::InvalidLink:
        return new CustomerQrInvalidLinkScreen;
    case GuestLink::Page::Kind::StaffQueue:
        return qrAdminPage(container, anchor);
    case GuestLink::Page::Kind::None:
        break;
    }
    return nullptr;
}

// Only builders are made here; each page is constructed when its builder runs. They keep a pointer
// to the container, which must therefore outlive the navigator. In main it is declared before the
// window and so destroyed after it.
QHash<QString, AppNavigator::PageBuilder> routeTable(ProviderContainer &container, QWidget *anchor) {
    ProviderContainer *c = &container;
    return {
        {QStringLiteral("/"), [c](const QVariantMap &) -> QWidget * {
             auto *splash = new SplashScreen;
             splash->setRouteDecider(SplashRouteDecider::hookFor(*c, splash));
             return splash;
         }},
        {QStringLiteral("/onboarding"), [c](const QVariantMap &) -> QWidget * { return new OnboardingScreen(*c); }},
        {QStringLiteral("/auth"), [c](const QVariantMap &) -> QWidget * { return new AuthScreen(*c); }},
        {QStringLiteral("/store_picker"),
         [c](const QVariantMap &args) -> QWidget * { return new StorePickerScreen(*c, args); }},
        {QStringLiteral("/home"), [c](const QVariantMap &) -> QWidget * {
             // The tabs whose screens have landed; the others stay plain titled pages.
             MainShell::setTabScreen(0, [](ProviderContainer &p) {
                 auto *dashboard = new DashboardScreen(p);
                 ChainModuleOffer::install(dashboard, p);
                 return dashboard;
             });
             MainShell::setTabScreen(1, [](ProviderContainer &p) { return new PosScreen(p); });
             MainShell::setTabScreen(2, [](ProviderContainer &p) { return new InventoryScreen(p); });
             MainShell::setTabScreen(3, [](ProviderContainer &p) { return new FinanceScreen(p); });
             MainShell::setTabScreen(4, [](ProviderContainer &p) { return new LoyaltyScreen(p); });
             MainShell::setTabScreen(5, [](ProviderContainer &p) { return new ReportScreen(p); });
             MainShell::setTabScreen(6, [](ProviderContainer &p) { return new SettingsScreen(p); });
             MainShell::setTabScreen(7, [](ProviderContainer &p) { return new BanScreen(p); });
             MainShell::setTabScreen(8, [](ProviderContainer &p) { return new KitchenScreen(p); });
             MainShell::setTabScreen(9, [](ProviderContainer &p) { return new NhanVienScreen(p); });
             MainShell::setTabScreen(10, [](ProviderContainer &p) { return new ChamCongScreen(p); });
             MainShell::setTabScreen(11, [](ProviderContainer &p) { return new KhoProScreen(p); });
             // The number picks the tab, and the list goes from 11 to 13 because 12 gets no
             // factory here. Renumbering to close the gap would put screens under the wrong tabs.
             MainShell::setTabScreen(13, [](ProviderContainer &p) { return new OpsScreen(p); });
             MainShell::setTabScreen(14, [](ProviderContainer &p) { return new LogViewerScreen(p); });
             // Payroll: the management screen, and everybody else's own payslips.
             TinhLuongRouteScreen::setScreens([c] { return new TinhLuongScreen(*c); }, [c] { return new MyPayslipScreen(*c); });
             // Constructed after the registrations above, so the shell can find the factories from
             // its constructor on.
             return new MainShell(*c);
         }},
        {QStringLiteral("/qr_order"), [c, anchor](const QVariantMap &) -> QWidget * { return qrAdminPage(c, anchor); }},
        {QStringLiteral("/bill_printer"), [c](const QVariantMap &) -> QWidget * { return makeBillPrinterHubPage(*c); }},
        {QStringLiteral("/velt_ops"), [c](const QVariantMap &) -> QWidget * { return new OpsScreen(*c); }},
        {QStringLiteral("/chain"), [c](const QVariantMap &) -> QWidget * { return new ChainReportScreen(*c); }},
    };
}

// Every scrollable clamps at its ends: no overshoot anywhere.
void clampScrolling() {
    QScrollerProperties props;
    props.setScrollMetric(QScrollerProperties::HorizontalOvershootPolicy, QScrollerProperties::OvershootAlwaysOff);
    props.setScrollMetric(QScrollerProperties::VerticalOvershootPolicy, QScrollerProperties::OvershootAlwaysOff);
    // The defaults apply to scroller properties created from now on, which is why the constructor
    // calls this before it pushes a page.
    QScrollerProperties::setDefaultScrollerProperties(props);
}

}  // namespace

// Passes neither container nor anchor, since this runs for the launch route before any page is
// open. Null means the route is no customer link and the normal start should follow.
QWidget *MelvoraPOSApp::customerLaunchPage(const QString &initialRouteName) {
    return pageFor(GuestLink::customerLaunchPage(initialRouteName));
}

// Gives null when the name leads to no page or the person may not open it.
QWidget *MelvoraPOSApp::generateRoute(const QString &name, ProviderContainer *container, QWidget *anchor) {
    return pageFor(GuestLink::generateRoute(name), container, anchor);
}

// The order matters: the container is attached and the locale, theme and scrolling are set first,
// then the routes, and only then is a page pushed, so the first page is built under the same
// settings as later ones.
MelvoraPOSApp::MelvoraPOSApp(ProviderContainer &container, const QString &initialRouteName, QWidget *parent)
    : QWidget(parent), m_navigator(new AppNavigator(this)) {
    ProviderScope::attach(this, container);
    setWindowTitle(QStringLiteral("Melvora POS"));
    // Only QLocale objects made by default after this call pick it up.
    QLocale::setDefault(QLocale(QLocale::Vietnamese, QLocale::Vietnam));
    const auto &theme = AppTheme::lightTheme();
    // Set on the application rather than on this window, so that separate top-level dialogs get
    // the same look. If the running instance is no QApplication, the theme is skipped.
    if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance())) {
        app->setPalette(theme.palette);
        app->setStyleSheet(theme.styleSheet);
    }
    clampScrolling();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // No page's minimum size may hold the window larger than the screen it opens on.
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    layout->setSpacing(0);
    // The banner sits above the navigator and outside it, so it stays in place whichever page is
    // open.
    layout->addWidget(new ServerUnreachableBanner(this));
    layout->addWidget(m_navigator);
    // The navigator doubles as the anchor on which a refused page shows its message.
    m_navigator->setRoutes(routeTable(container, m_navigator));
    ProviderContainer *c = &container;
    // The route's arguments are ignored: a generated page depends on its name alone.
    m_navigator->setRouteGenerator(
        [c, nav = m_navigator](const QString &name, const QVariantMap &) { return generateRoute(name, c, nav); });

    // A customer page is pushed instead of the splash screen, not on top of it, so a guest's
    // launch doesn't build the splash screen or its route decider.
    if (QWidget *launch = customerLaunchPage(initialRouteName)) m_navigator->pushPage(launch, initialRouteName);
    else m_navigator->pushNamed(QStringLiteral("/"));
}

// One dimension being too small is enough. The allowance is added to the preferred size because
// the window's frame needs room as well; an area of exactly that sum still opens as a normal
// window.
bool MelvoraPOSApp::opensMaximized(const QRect &available) {
    return available.width() < kPreferredSize.width() + kFrameAllowance ||
           available.height() < kPreferredSize.height() + kFrameAllowance;
}

// Uses the same test as showFitted, so the geometry and the way of showing agree. The rectangle is
// centred on the available area, not on the origin, which keeps it right on a screen whose area
// starts elsewhere.
QRect MelvoraPOSApp::initialGeometry(const QRect &available) {
    if (opensMaximized(available)) return available;
    QRect rect(QPoint(), kPreferredSize);
    rect.moveCenter(available.center());
    return rect;
}

void MelvoraPOSApp::setVisible(bool visible) {
    // A widget that shows asks accessibility, which on a desktop opens the session bus and waits
    // for its answer. The pages are shown once the window itself is up, so that the first window
    // waits on no bus; both happen before the first frame is drawn.
    if (!visible || isVisible() || m_navigator->isHidden()) {
        // Hiding and repeated showing need no split. A navigator that was hidden on purpose
        // beforehand also goes this way, because the split would end by showing it.
        QWidget::setVisible(visible);
        return;
    }
    // Hiding it explicitly keeps Qt from showing it along with its parent in the next call. The
    // final show is needed to undo that, or the window would stay without its pages.
    m_navigator->hide();
    QWidget::setVisible(true);
    m_navigator->show();
}

// Falls back to the primary screen when none is given; with no screen at all there is no area to
// fit, so the window just takes the preferred size.
void MelvoraPOSApp::showFitted(QScreen *screen) {
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) {
        resize(kPreferredSize);
        show();
        return;
    }
    const QRect available = screen->availableGeometry();
    setScreen(screen);
    setGeometry(initialGeometry(available));
    // Both calls end in setVisible above, so the window comes up before its pages in either case.
    if (opensMaximized(available)) showMaximized();
    else show();
}
