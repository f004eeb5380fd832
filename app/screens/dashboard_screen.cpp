/*
 * Shows the home dashboard and keeps its module grid in step with the session, the permissions and
 * the module list. build() runs again when a watched provider changes and filters the list through
 * dashboard_rules into m_shown and m_order; applyEditMode(), syncTiles() and layoutGrid() then
 * redraw from those, in that order. Edit mode works on m_order locally and saves the positions
 * when it ends. Taps pass the shift gate in navigateTo(). Slow work runs in detached coroutines,
 * which test m_alive after a wait before they touch the screen again.
 */
#include "screens/dashboard_screen.h"

#include <QAbstractButton>
#include <QDebug>
#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "core/services/pos_jwt_auth_service.h"
#include "core/providers/app_providers.h"
#include "core/providers/dashboard_providers.h"
#include "core/providers/shell_tabs.h"
#include "core/providers/store_roles_provider.h"
#include "core/providers/container/provider_container.h"
#include "core/providers/container/provider_scope.h"
#include "core/providers/container/provider_view.h"
#include "core/providers/container/ref.h"
#include "core/repositories/module_repository.h"
#include "core/services/app_update_manager.h"
#include "core/services/realtime_channel.h"
#include "core/services/supabase_client.h"
#include "core/services/supabase_service.h"
#include "core/services/app_services.h"
#include "core/providers/session_provider.h"
#include "core/providers/user_action_perms_provider.h"
#include "core/services/user_auth_service.h"
#include "core/theme/palette.h"
#include "core/theme/text_styles.h"
#include "core/utils/app_error.h"
#include "core/utils/app_logger.h"
#include "core/utils/async_tools.h"
#include "core/utils/await_guard.h"
#include "modules/bill_printer/providers/printer_settings_provider.h"
#include "modules/kho/providers/kho_providers.h"
#include "platform/haptics.h"
#include "screens/dashboard_header.h"
#include "screens/dashboard_rules.h"
#include "screens/dashboard_text.h"
#include "screens/dashboard_side_panel.h"
#include "screens/dashboard_today_block.h"
#include "screens/module_picker_screen.h"
#include "screens/screen_style.h"
#include "shared/widgets/app_navigator.h"
#include "shared/widgets/app_version_label.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/clock_spinner.h"
#include "shared/widgets/dialog_panel.h"
#include "shared/widgets/entry_motion.h"
#include "shared/widgets/pull_to_refresh.h"
#include "shared/widgets/responsive.h"
#include "shared/widgets/sheet_panel.h"
#include "shared/widgets/snack_bar.h"
#include "shared/widgets/status_bar_scrim.h"

namespace {

using screen_style::kGridPadding;
const QString kTag = QStringLiteral("Dashboard");

// The route is derived from the id, "pos" giving "/pos", so an id has to match the route tables in
// dashboard_rules. The colour is written as 0xRRGGBB; QColor::fromRgb() ignores the missing alpha
// and makes it opaque.
ModuleTileData tile(const char *id, const char *title, const char *subtitle, const char *icon, QRgb color,
                    std::optional<QString> badge, int titleLines) {
    const QString key = QString::fromUtf8(id);
    return ModuleTileData{key,
                          QString::fromUtf8(title),
                          QString::fromUtf8(subtitle),
                          QString::fromUtf8(icon),
                          QColor::fromRgb(color),
                          std::move(badge),
                          QStringLiteral("/") + key,
                          titleLines};
}

QColor blend(const QColor &a, const QColor &b, double t) {
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t));
}

// The card standing in for an empty grid; a press anywhere opens the picker.
class EmptyModulesCard : public QFrame {
public:
    EmptyModulesCard(std::function<void()> onTap, QWidget *parent) : QFrame(parent), m_onTap(std::move(onTap)) {
        setObjectName(QStringLiteral("emptyModulesCard"));
        setFixedHeight(160);
        setCursor(Qt::PointingHandCursor);
        // The selector names this one object, so the dashed border does not spread to the labels
        // inside, which are frames too.
        setStyleSheet(QStringLiteral("#emptyModulesCard { background: white; border-radius: 20px; border: 1px dashed " THEME_EMPTY_CARD_DASH "; }"));
        auto *v = new QVBoxLayout(this);
        v->setAlignment(Qt::AlignCenter);
        v->setSpacing(10);
        v->addWidget(dashboardLabel(QStringLiteral("🧩"), 28, QFont::Normal, QStringLiteral(THEME_PRIMARY), this), 0, Qt::AlignHCenter);
        v->addWidget(dashboardLabel(QStringLiteral("Chưa có module nào"), 15, QFont::Bold, QStringLiteral(THEME_PRIMARY), this), 0,
                     Qt::AlignHCenter);
        // This is a label that looks like a button. It leaves mouse events unhandled, so they
        // reach the card, whose own handler opens the picker.
        QLabel *button = dashboardLabel(QStringLiteral("+ Thêm module"), 13, QFont::Bold, QStringLiteral("white"), this);
        button->setStyleSheet(QStringLiteral("color: white; background: " THEME_PRIMARY "; border-radius: 14px; padding: 6px 16px;"));
        v->addWidget(button, 0, Qt::AlignHCenter);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override {
        // Acting on the release lets the user cancel by sliding off the card before letting go.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap) m_onTap();
    }

private:
    std::function<void()> m_onTap;
};

QWidget *lockPill(QWidget *parent) {
    auto *pill = new QFrame(parent);
    pill->setObjectName(QStringLiteral("dashboardLockNotice"));
    pill->setStyleSheet(QStringLiteral("#dashboardLockNotice { background: " THEME_DASHBOARD_LOCK_FILL "; border-radius: 14px; }"));
    auto *h = new QHBoxLayout(pill);
    h->setContentsMargins(10, 6, 12, 6);
    h->setSpacing(6);
    h->addWidget(dashboardLabel(QStringLiteral("🔒"), 13, QFont::Normal, QStringLiteral(THEME_DASHBOARD_LOCK_TEXT), pill));
    h->addWidget(dashboardLabel(QStringLiteral("Nhân viên không có quyền\nchỉnh sửa"), 11, QFont::DemiBold,
                       QStringLiteral(THEME_DASHBOARD_LOCK_TEXT), pill));
    return pill;
}

QWidget *editHintBanner(QWidget *parent) {
    auto *banner = new QFrame(parent);
    banner->setObjectName(QStringLiteral("dashboardEditHint"));
    banner->setStyleSheet(QStringLiteral("#dashboardEditHint { background: " THEME_DASHBOARD_HINT_FILL "; border: 1px solid " THEME_CAUTION_BORDER_WARM "; border-radius: 16px; }"));
    auto *h = new QHBoxLayout(banner);
    h->setContentsMargins(14, 10, 14, 10);
    h->addWidget(dashboardLabel(QStringLiteral("👆"), 18, QFont::Normal, QStringLiteral(THEME_HOT), banner));
    auto *v = new QVBoxLayout;
    v->setSpacing(2);
    v->addWidget(dashboardLabel(QStringLiteral("Đang chỉnh sửa modules"), 14, QFont::Bold, QStringLiteral(THEME_CAUTION_TEXT_WARM), banner));
    v->addWidget(dashboardLabel(QStringLiteral("Nhấn – đỏ để xoá  •  Nhấn + để thêm"), 12, QFont::Normal, QStringLiteral(THEME_HOT_DARK), banner));
    h->addLayout(v, 1);
    return banner;
}

// Both pointers are taken by value, so the service and the channel stay alive in the coroutine
// after the screen that started it is gone. Failures are dropped, since nobody is left to act on
// them.
QCoro::Task<> leaveChannel(std::shared_ptr<SupabaseService> supabase, std::shared_ptr<RealtimeChannel> channel) {
    try {
        // Without a client there is nothing to remove the channel from, so it is only
        // unsubscribed.
        if (SupabaseClient *client = supabase->client()) co_await client->removeChannel(channel);
        else co_await channel->unsubscribe();
    } catch (...) {
    }
}

// Completes once the module list has a value or a failure (at most `limit` later).
QCoro::Task<> nextModules(ProviderContainer *container, std::weak_ptr<void> life) {
    // The event is shared with the listener, which may hold it independently of this coroutine's
    // frame.
    auto settled = std::make_shared<OneShotEvent>();
    ProviderSubscription subscription = container->listen(
        allModulesProvider, [settled](const AsyncValue<QList<ModuleConfig>> &, const AsyncValue<QList<ModuleConfig>> &next) {
            if (!next.isLoading()) settled->fire();
        });
    // The list may have settled before the listener was added, in which case no further change
    // need come; without this check the wait could run its full fifteen seconds.
    if (!container->read(allModulesProvider).isLoading()) settled->fire();
    auto waited = settled->wait(std::chrono::seconds(15));
    co_await waited;
    // The container can disappear during the wait, so the subscription is closed only while the
    // container's lifetime token still holds.
    if (!life.expired()) subscription.close();
}

}  // namespace

// ---------------------------------------------------------------------------------------------

DashboardEditButton::DashboardEditButton(QWidget *parent)
    : QAbstractButton(parent), m_tint([this] { repaintTint(); }), m_swap([this] { update(); }, 1.0) {
    // m_swap starts at 1, the settled state, so the first paint draws the current face fully and
    // no transition.
    setCursor(Qt::PointingHandCursor);
    setFixedSize(96, 40);
    setText(QStringLiteral("Sửa"));
    // repaintTint() writes to this effect, so it must exist before the call below and before
    // m_tint first moves.
    m_shadow = new QGraphicsDropShadowEffect(this);
    m_shadow->setOffset(0, 3);
    m_shadow->setBlurRadius(12);
    setGraphicsEffect(m_shadow);
    repaintTint();
}

// A call with the current mode returns early, otherwise each repeat would restart the cross-fade.
// The tint runs between its two ends, while m_swap always starts again from 0, because
// paintEvent() takes it as progress from the other mode to the current one.
void DashboardEditButton::setEditing(bool editing) {
    if (editing == m_editing) return;
    m_editing = editing;
    setText(editing ? QStringLiteral("Xong") : QStringLiteral("Sửa"));
    m_tint.animate(editing ? 1.0 : 0.0, kBlendFor, QEasingCurve::OutCubic);
    m_swap.set(0.0);
    m_swap.animate(1.0, kSwapFor);
}

QColor DashboardEditButton::fill() const { return blend(Palette::primary, Palette::hotBright, m_tint.value()); }

QColor DashboardEditButton::shadowColor() const {
    QColor c = fill();
    c.setAlpha(90);
    return c;
}

void DashboardEditButton::repaintTint() {
    // The shadow's colour is derived from the fill, so both have to change on each step of the
    // tint animation.
    m_shadow->setColor(shadowColor());
    update();
}

void DashboardEditButton::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor colour = fill();
    p.setPen(Qt::NoPen);
    p.setBrush(isDown() ? colour.darker(115) : colour);
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 20, 20);
    QFont f = font();
    f.setPixelSize(TextSize::body);
    f.setBold(true);
    p.setFont(f);
    // The icon and the label of the mode left fade out as those of the new one fade in, the new
    // icon growing to its size and the new label rising from a little below.
    const double s = swap();
    const auto face = [&](bool editing, double opacity, double iconScale, double rise) {
        if (opacity <= 0) return;
        p.save();
        p.setOpacity(opacity);
        const QRectF icon(16, 10, 20, 20);
        const QPointF c = icon.center();
        // Moving the origin to the icon's centre, scaling and moving back keeps that centre fixed
        // at (26, 20) while the icon grows. Without the two moves it would slide in from the
        // button's corner.
        p.translate(c);
        p.scale(iconScale, iconScale);
        p.translate(-c);
        MaterialIcons::paint(p, editing ? QStringLiteral("check") : QStringLiteral("tune"), icon, Qt::white);
        // The scale ends here, so it does not reach the label drawn next.
        p.restore();
        p.save();
        p.setOpacity(opacity);
        p.setPen(Qt::white);
        p.drawText(QRectF(40, rise, width() - 50, height()), Qt::AlignVCenter | Qt::AlignLeft,
                   editing ? QStringLiteral("Xong") : QStringLiteral("Sửa"));
        p.restore();
    };
    // At s = 0.25 the old face has opacity 0.75 at full size, and the new one has opacity 0.25, an
    // icon at a quarter of its size and a label 4.5 pixels low. At s = 1 the old face has opacity
    // 0 and is skipped.
    face(!m_editing, 1.0 - s, 1.0, 0);
    face(m_editing, s, s, (1.0 - s) * 6.0);
}

// The source of tile ids, looks and routes; a module without an entry here gets no tile. A new
// entry also needs its route in tabForRoute() or isPageRoute(), or its tap does nothing, and its
// id in permissionKeyOf(), or members with a permission list never see it.
const QList<ModuleTileData> &DashboardScreen::tileCatalogue() {
    static const QList<ModuleTileData> catalogue = {
        tile("pos", "Bán hàng", "Tạo đơn nhanh", "storefront", 0xEA580C, std::nullopt, 1),
        tile("kho", "Kho hàng", "Tồn kho & nhập", "inventory_2", 0x7C3AED, std::nullopt, 1),
        tile("finance", "Thu Chi", "Dòng tiền", "account_balance_wallet", 0x059669, std::nullopt, 1),
        tile("report", "Báo cáo", "Phân tích KPI", "bar_chart", 0x2563EB, std::nullopt, 1),
        tile("loyalty", "Khách hàng & Khuyến mãi", "Điểm, ví, voucher", "card_giftcard", 0xDB2777, std::nullopt, 2),
        tile("table", "Bàn", "Quản lý bàn", "table_restaurant", 0x0D9488, std::nullopt, 1),
        tile("kitchen", "Phiếu bếp", "Kanban bếp", "local_fire_department", 0xEA580C, std::nullopt, 1),
        tile("staff", "Nhân viên", "Ca làm việc", "badge", 0xDC2626, std::nullopt, 1),
        tile("chamcong", "Chấm công", "Vào / Ra ca", "fingerprint", 0x0284C7, std::nullopt, 1),
        tile("kho_pro", "Kho Chuyên Nghiệp", "Định lượng nhà hàng", "restaurant_menu", 0x9333EA,
             QStringLiteral("⭐"), 2),
        tile("tinhluong", "Tính Lương", "Kỳ lương & phiếu", "payments", 0x0F766E, QStringLiteral("💰"), 1),
        tile("velt_ops", "Vận Hành", "Checklist công việc", "checklist", 0x7C3AED, QStringLiteral("📋"), 1),
        tile("bill_printer", "In Hoá Đơn", "Thiết kế & in bill", "print", 0x4338CA, std::nullopt, 1),
        tile("log_viewer", "Nhật Ký Log", "Theo dõi nhật ký sử dụng ứng dụng melvora", "history_edu", 0x0EA5E9,
             std::nullopt, 1),
        tile("qr_order", "QR Gọi Món", "Gọi tại bàn & tại quầy", "qr_code_scanner", 0x8B5CF6, std::nullopt, 1),
        tile("chain", "Báo Cáo Nhiều Cửa Hàng / Chuỗi", "Gộp & so sánh chi nhánh", "store_mall_directory", 0x65A30D,
             QStringLiteral("🏬"), 2),
    };
    return catalogue;
}

// Returns null for an unknown id, which callers must check. The pointer stays valid for the whole
// run, since the catalogue is a static list that is not changed after it is built.
const ModuleTileData *DashboardScreen::tileData(const QString &key) {
    for (const ModuleTileData &entry : tileCatalogue())
        if (entry.id == key) return &entry;
    return nullptr;
}

const QHash<QString, QString> &DashboardScreen::tileRoutes() {
    static const QHash<QString, QString> routes = [] {
        QHash<QString, QString> out;
        for (const ModuleTileData &entry : tileCatalogue()) out.insert(entry.id, entry.route);
        return out;
    }();
    return routes;
}

QSet<QString> DashboardScreen::tileIds() {
    QSet<QString> ids;
    for (const ModuleTileData &entry : tileCatalogue()) ids.insert(entry.id);
    return ids;
}

// Builds the widgets first, then the signal connections, and last the provider view that fills
// them. The screen keeps its own share of the Supabase service so that the destructor can still
// hand it to leaveChannel().
DashboardScreen::DashboardScreen(ProviderContainer &container, QWidget *parent)
    : QWidget(parent), m_container(container), m_supabase(appServices(container).supabasePtr()) {
    ProviderScope::attach(this, container);
    setObjectName(QStringLiteral("dashboardScreen"));

    // Created without a parent because the scroll area takes ownership of it further down.
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("dashboardPage"));
    page->setAttribute(Qt::WA_StyledBackground);
    page->setStyleSheet(QStringLiteral("#dashboardPage { background: " THEME_DASHBOARD_BACKGROUND "; }"));
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 16);
    column->setSpacing(10);

    m_header = new DashboardHeader(container, page);
    column->addWidget(m_header);

    auto *section = new QHBoxLayout;
    section->setContentsMargins(18, 6, 18, 0);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(dashboardLabel(QStringLiteral("Chức năng"), 18, QFont::Black, QStringLiteral(THEME_INK), page));
    m_sectionLine = dashboardLabel(QString(), 12, QFont::Normal, QStringLiteral(THEME_DASHBOARD_MUTED_TEXT), page);
    m_sectionLine->setObjectName(QStringLiteral("dashboardSectionLine"));
    titles->addWidget(m_sectionLine);
    m_barHint = dashboardLabel(QStringLiteral("Giữ lâu một mục ở thanh dưới để đổi"), 12, QFont::Normal, QStringLiteral(THEME_DASHBOARD_MUTED_TEXT), page);
    titles->addWidget(m_barHint);
    section->addLayout(titles, 1);
    auto *edit = new DashboardEditButton(page);
    edit->setObjectName(QStringLiteral("dashboardEditButton"));
    m_editButton = edit;
    section->addWidget(edit, 0, Qt::AlignVCenter);
    // The lock notice and the edit button share this place; build() shows exactly one of the two.
    m_lock = lockPill(page);
    m_lock->hide();
    section->addWidget(m_lock, 0, Qt::AlignVCenter);
    column->addLayout(section);

    m_grid = new QWidget(page);
    m_grid->setObjectName(QStringLiteral("dashboardGrid"));
    column->addWidget(m_grid);
    m_empty = new EmptyModulesCard([this] { openPicker(); }, page);
    m_empty->hide();
    auto *emptyRow = new QHBoxLayout;
    emptyRow->setContentsMargins(kGridPadding, 0, kGridPadding, 0);
    emptyRow->addWidget(m_empty);
    column->addLayout(emptyRow);
    m_hint = editHintBanner(page);
    m_hint->hide();
    auto *hintRow = new QHBoxLayout;
    hintRow->setContentsMargins(kGridPadding, 0, kGridPadding, 0);
    hintRow->addWidget(m_hint);
    column->addLayout(hintRow);
    m_today = new DashboardTodayBlock(container, page);
    column->addWidget(m_today);
    m_warning = new LowStockWarning(page);
    m_warning->hide();
    auto *warningRow = new QHBoxLayout;
    warningRow->setContentsMargins(18, 0, 18, 0);
    warningRow->addWidget(m_warning);
    column->addLayout(warningRow);
    m_version = new AppVersionLabel(Palette::versionText, Qt::AlignCenter, page);
    column->addWidget(m_version);
    column->addStretch(1);

    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("dashboardScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The page follows the viewport's width, which is what gives the grid its width for
    // layoutGrid(); scrolling is therefore vertical only.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidget(page);
    m_scrim = new StatusBarScrim(Palette::primary, m_scroll);
    m_pull = new PullToRefresh(m_scroll, [this] {
        const std::shared_ptr<bool> alive = m_alive;
        QPointer<PullToRefresh> pull = m_pull;
        // The coroutine gets everything as parameters instead of captures: captures live in the
        // temporary lambda object, which is destroyed while the coroutine is still suspended. The
        // refresh can also outlast the screen, hence the two checks before finish().
        detach([](DashboardScreen *self, std::shared_ptr<bool> alive, QPointer<PullToRefresh> pull) -> QCoro::Task<> {
            co_await self->onPullRefresh();
            if (*alive && pull) pull->finish();
        }(this, alive, pull), kTag);
    });
    m_pull->setParent(this);

    // The order of the pages matters: 0 is the spinner, 1 the error text and 2 the dashboard
    // itself. build() and bodyError() use these numbers directly.
    m_body = new QStackedWidget(this);
    auto *loading = new QWidget(m_body);
    auto *lv = new QVBoxLayout(loading);
    lv->addWidget(new ClockSpinner(36, Palette::primary, loading), 0, Qt::AlignCenter);
    m_body->addWidget(loading);
    m_error = dashboardLabel(QString(), 14, QFont::Normal, QStringLiteral(THEME_ERROR_DARK), m_body);
    m_error->setAlignment(Qt::AlignCenter);
    m_error->setWordWrap(true);
    m_body->addWidget(m_error);
    m_body->addWidget(m_scrim);
    m_side = new DashboardSidePanel(container, this);
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(m_body, 1);
    outer->addWidget(m_side);
    placeSidePanel();

    connect(edit, &QAbstractButton::clicked, this, [this] { detach(toggleEditMode(), kTag); });
    // The state signal exists only on a GUI application, so under a plain QCoreApplication the
    // reload on return is simply not connected.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive) onResumed();
        });
    }
    connect(&appServices(container).jwt().events(), &PosJwtAuthEvents::jwtRecoveredChanged, this,
            [this](int) { onJwtRecovered(); });

    // build() writes to the widgets made above, so the view has to be created after all of them.
    m_view = std::make_unique<ProviderView>([this](Ref &ref) { build(ref); }, m_container);

    // After the first frame: the role check, the roles channel, the update check and this
    // device's print profile.
    QTimer::singleShot(0, this, [this] {
        // The timer is bound to this screen, so none of this runs if the screen is destroyed
        // before the event loop gets here.
        detach(silentRoleRefresh(), kTag);
        subscribeStoreRolesRealtime();
        detach(AppUpdateManager::checkAndPromptUpdate(appServices(m_container).client(), this), kTag);
        try {
            // Read only for its effect of starting the provider; an exception must not disturb the
            // dashboard, so it is swallowed.
            m_container.read(printerSettingsProvider);
        } catch (...) {
        }
    });
}

// The order matters. The flag drops first, so coroutines and callbacks that wake later stop. The
// view goes next, so build() cannot run against widgets about to be destroyed. The channel is left
// last, in a coroutine that owns what it needs and does not refer to this screen.
DashboardScreen::~DashboardScreen() {
    *m_alive = false;
    m_view.reset();
    if (m_rolesChannel) detach(leaveChannel(m_supabase, std::exchange(m_rolesChannel, nullptr)), kTag);
}

QAbstractButton *DashboardScreen::settingsButton() const { return m_header->settingsButton(); }

// isHidden() reports the button's own setting, so the answer is right even while the screen itself
// is not on display.
QAbstractButton *DashboardScreen::editButton() const { return m_editButton->isHidden() ? nullptr : m_editButton; }

QString DashboardScreen::sectionLine() const { return m_sectionLine->text(); }

QString DashboardScreen::bodyError() const { return m_body->currentIndex() == 1 ? m_error->text() : QString(); }

QString DashboardScreen::storeTitle() const { return m_header->title(); }

int DashboardScreen::columns() const { return Responsive::gridColumns(this); }

// Runs again in full whenever a provider watched here changes. Without a module list it stops at
// the spinner or the error, leaving m_shown, m_order and the tiles as they were.
void DashboardScreen::build(Ref &ref) {
    const std::optional<SessionData> &session = ref.watch(sessionProvider);
    ref.watch(openShiftCCProvider);  // the gate's answer is at hand when a tile is tapped
    const AsyncValue<QList<ModuleConfig>> &modules = ref.watch(allModulesProvider);
    const AsyncValue<QList<StockItem>> &low = ref.watch(lowStockKhoProvider);
    const std::optional<StoreRoleKey> key = dashboard_rules::permissionKeyFor(session);
    // Without a key no permission list is watched and the null lookup goes on to allowedModules(),
    // which then sets no limit.
    const AsyncValue<QStringList> *lookup = key ? &ref.watch(staffPermsProvider(*key)) : nullptr;

    // These are the same cases in which permissionKeyFor() gives no key: whoever is not bound by a
    // permission list may edit the grid.
    m_sessionWithEditButton = !session || session->isOwner || !session->storeId;
    m_editButton->setVisible(m_sessionWithEditButton);
    m_lock->setVisible(!m_sessionWithEditButton);

    const QList<ModuleConfig> *list = modules.valueOrNull();
    // A list wins over an error: the error page appears only when there is no list to show.
    if (!list) {
        if (modules.hasError()) m_error->setText(QStringLiteral("Lỗi: ") + modules.errorText());
        m_body->setCurrentIndex(modules.hasError() ? 1 : 0);
        m_pull->setEnabled(false);
        return;
    }
    m_body->setCurrentIndex(2);
    m_pull->setEnabled(true);

    // Two filters follow each other, permissions first and shell tabs second. A cashier allowed
    // "report" still loses that tile when the shell does not open tab 5 to them.
    m_shown = dashboard_rules::shownModuleIds(*list, session, dashboard_rules::allowedModules(session, lookup), tileIds());
    // The tabs the shell opens to this member, as the shell reckons them.
    const AsyncValue<QList<StoreRole>> &roles = ref.watch(storeRolesProvider);
    const QSet<int> openTabs = ShellTabs::navBarTabsForRole(
        session ? std::optional<QString>(session->role) : std::nullopt,
        roles.valueOrNull() ? *roles.valueOrNull() : QList<StoreRole>(), session && session->isOwner,
        PermissionRef(ref).permissions());
    m_shown = dashboard_rules::withinOpenTabs(m_shown, tileRoutes(), openTabs);
    // Outside edit mode the order is just what is shown. While editing, a rebuild must not throw
    // away the local order, so the new ids are merged into it.
    m_order = m_editing ? dashboard_rules::editModeOrder(m_order, m_shown, m_removedThisEdit) : m_shown;

    QStringList names;
    if (const QList<StockItem> *items = low.valueOrNull())
        for (qsizetype i = 0; i < std::min<qsizetype>(kWarningNames, items->size()); ++i) names << items->at(i).name;
    m_warning->setNames(names);
    // applyEditMode() needs the warning's names set above to decide its visibility, and
    // layoutGrid() can place only tiles that syncTiles() has already made.
    applyEditMode();
    syncTiles();
    layoutGrid();
}

void DashboardScreen::applyEditMode() {
    m_sectionLine->setText(m_editing ? QStringLiteral("Nhấn  –  để xoá · Nhấn  +  để thêm")
                                     : QString::number(m_shown.size()) + QStringLiteral(" đang bật • Giữ ô để sắp xếp"));
    m_sectionLine->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(m_editing ? THEME_HOT : THEME_DASHBOARD_MUTED_TEXT));
    m_barHint->setVisible(!m_editing && !Responsive::isTablet(this));
    m_hint->setVisible(m_editing);
    m_today->setVisible(!m_editing);
    m_warning->setVisible(!m_editing && !m_warning->names().isEmpty());
    // isVisibleTo() the parent asks whether the warning would show if its parent did, so the entry
    // is noticed even before the screen is on display. The flag limits the motion to once per
    // screen.
    if (m_warning->isVisibleTo(m_warning->parentWidget()) && !m_warningCameIn) {
        // The first time it shows, it slides in from a tenth of its width over 300 ms, fading
        // in over 250 ms.
        m_warningCameIn = true;
        playEntry(m_warning, EntryMotion{.duration = std::chrono::milliseconds(300), .rise = 0.0, .fromLeft = 0.1,
                                         .fadeFor = std::chrono::milliseconds(250)});
    }
    m_version->setVisible(!m_editing && !static_cast<QLabel *>(m_version)->text().isEmpty());
    // The add tile exists only in edit mode; layoutGrid() takes a non-null pointer as the sign
    // that it needs a cell.
    if (m_editing && !m_addTile) {
        m_addTile = new AddModuleTile(m_grid);
        m_addTile->setObjectName(QStringLiteral("__add__"));
        connect(m_addTile, &AddModuleTile::tapped, this, &DashboardScreen::openPicker);
        m_addTile->show();
    } else if (!m_editing && m_addTile) {
        // Hidden at once because deleteLater() takes effect only when control returns to the event
        // loop.
        m_addTile->hide();
        m_addTile->deleteLater();
        m_addTile = nullptr;
    }
}

// Brings m_tiles in line with m_order: surplus tiles go, missing ones are created and the rest are
// reused, so a rebuild does not restart their animations. It sets no geometry, so layoutGrid() has
// to follow.
void DashboardScreen::syncTiles() {
    QStringList ids;
    // A tile playing its exit must survive a rebuild that already dropped its id from m_order. An
    // id still in the order is skipped here, so it is not listed twice.
    for (const QString &id : std::as_const(m_removing))
        if (!m_order.contains(id)) ids << id;
    ids << m_order;
    for (auto it = m_tiles.begin(); it != m_tiles.end();) {
        if (!ids.contains(it.key())) {
            it.value()->hide();
            it.value()->deleteLater();
            // erase() returns the next entry, so the iterator advances only in the other branch.
            it = m_tiles.erase(it);
        } else {
            ++it;
        }
    }
    for (const QString &key : std::as_const(ids)) {
        const ModuleTileData *entry = tileData(key);
        if (!entry) continue;
        // A leaving tile that is no longer in the order has index -1 and counts as odd.
        const qsizetype index = m_order.indexOf(key);
        const bool even = index >= 0 && index % 2 == 0;
        ModuleTile *t = m_tiles.value(key);
        if (!t) {
            t = new ModuleTile(*entry, m_editing, even, m_grid);
            t->setObjectName(QStringLiteral("tile:") + key);
            // Route and key are captured as copies, since a tap comes long after this loop has
            // ended.
            const QString route = entry->route;
            connect(t, &ModuleTile::tapped, this, [this, route] { navigateTo(route); });
            connect(t, &ModuleTile::removeRequested, this, [this, key] { detach(removeModule(key), kTag); });
            m_tiles.insert(key, t);
            t->show();
        }
        // Reused tiles need this as well: the mode may have changed, and removing one tile shifts
        // the parity of those behind it.
        t->setEditing(m_editing);
        t->setEvenIndex(even);
    }
    // While the last tile is still playing its exit, the card stays away; it appears once
    // m_removing is empty too.
    m_empty->setVisible(m_order.isEmpty() && m_removing.isEmpty());
    m_grid->setVisible(!m_empty->isVisible());
}

// Places the tiles row by row and sets the grid's height to fit, so the page's layout can put the
// next block below it. The id list is built as in syncTiles(), or a leaving tile would lose its
// cell.
void DashboardScreen::layoutGrid() {
    const int cols = columns();
    const int width = std::max(0, m_grid->width() - 2 * kGridPadding);
    // The lower bound keeps cells usable when the grid has no real width yet, as before its first
    // layout.
    const int cellW = std::max(60, (width - (cols - 1) * kGridSpacing) / cols);
    // With three or more columns the rows have a fixed height; with fewer, the height follows the
    // width, so a cell 172 wide is int(172 / 1.15) = 149 high.
    const int cellH = cols >= 3 ? kRowHeight : int(cellW / 1.15);
    QStringList ids;
    for (const QString &id : std::as_const(m_removing))
        if (!m_order.contains(id)) ids << id;
    ids << m_order;
    int index = 0;
    auto place = [&](QWidget *w) {
        // With two columns, index 3 lands in column 1 of row 1. The top offset leaves room inside
        // the grid for the first row's margin.
        const QRect cell(kGridPadding + (index % cols) * (cellW + kGridSpacing), ModuleTile::kMargin + (index / cols) * (cellH + kGridSpacing),
                         cellW, cellH);
        // The widget is larger than its cell by the margin on each side, so neighbouring margins
        // may overlap while the cells keep their spacing.
        w->setGeometry(cell.adjusted(-ModuleTile::kMargin, -ModuleTile::kMargin, ModuleTile::kMargin, ModuleTile::kMargin));
        ++index;
    };
    for (const QString &key : std::as_const(ids))
        if (ModuleTile *t = m_tiles.value(key)) place(t);
    if (m_addTile) place(m_addTile);
    // Rounds up: five cells in two columns need (5 + 1) / 2 = 3 rows. With no cells the height is
    // 0.
    const int rows = (index + cols - 1) / cols;
    m_grid->setFixedHeight(rows > 0 ? rows * cellH + (rows - 1) * kGridSpacing + 2 * ModuleTile::kMargin : 0);
}

void DashboardScreen::placeSidePanel() {
    const bool wide = width() >= kSidePanelMinWidth;
    // Touches the panel only when its state differs from the wanted one, so resizing on one side
    // of the limit changes nothing.
    if (m_side->isHidden() == wide) m_side->setVisible(wide);
}

void DashboardScreen::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    placeSidePanel();
    m_barHint->setVisible(!m_editing && !Responsive::isTablet(this));
    // The grid's own width may still be the old one here, because the nested layouts can settle
    // later. The queued call measures again after that, while the direct one keeps the tiles from
    // lagging visibly.
    QTimer::singleShot(0, this, [this] { layoutGrid(); });
    layoutGrid();
}

// Switches the screen over at once from local state; only leaving edit mode goes on to save. The
// edit button shows the new mode without waiting for the repository.
QCoro::Task<> DashboardScreen::toggleEditMode() {
    const std::shared_ptr<bool> alive = m_alive;
    Haptics::lightImpact();
    const bool wasEditing = m_editing;
    m_editing = !m_editing;
    static_cast<DashboardEditButton *>(m_editButton)->setEditing(m_editing);
    applyEditMode();
    syncTiles();
    layoutGrid();
    if (!wasEditing) co_return;
    // A copy, since m_order can change while the save is under way.
    const QStringList order = m_order;
    const std::shared_ptr<ModuleRepository> repository = m_container.read(moduleRepositoryProvider);
    const AwaitGuard guard(this);
    co_await repository->updatePositions(order);
    if (!*alive) co_return;
    if (!guard) co_return;
    m_removedThisEdit.clear();
    // Reloads the list so that m_shown, which decides the order outside edit mode, follows the
    // saved positions.
    m_container.invalidate(allModulesProvider);
}

void DashboardScreen::openPicker() {
    auto *picker = new ModulePickerScreen(m_container, m_order);
    connect(picker, &ModulePickerScreen::moduleAdded, this, &DashboardScreen::appendModule);
    // Without a navigator above this widget the picker opens as its own window, sized like this
    // one, and deletes itself when closed because it has no parent.
    if (AppNavigator *nav = AppNavigator::of(this)) {
        nav->pushPage(picker, QStringLiteral("/module_picker"));
    } else {
        picker->setAttribute(Qt::WA_DeleteOnClose);
        picker->resize(window()->size());
        picker->show();
    }
}

// Shows the added module at once instead of waiting for the reloaded list. A key already in the
// order is ignored, so a repeated signal cannot create a second cell.
void DashboardScreen::appendModule(const QString &key) {
    if (m_order.contains(key)) return;
    m_container.invalidate(allModulesProvider);
    m_order << key;
    m_justAddedId = key;
    syncTiles();
    // The tile exists only after syncTiles(), and it needs the geometry from layoutGrid() before
    // the scroll area can bring it into view.
    if (ModuleTile *t = m_tiles.value(key)) t->playEntrance();
    layoutGrid();
    if (ModuleTile *t = m_tiles.value(key)) m_scroll->ensureWidgetVisible(t);
    const std::shared_ptr<bool> alive = m_alive;
    Clock::singleShot(kJustAddedFor, [this, alive, key] {
        // Clears the mark only if it is still this key's: when a second module is added before the
        // first timer fires, that timer leaves the newer mark alone.
        if (*alive && m_justAddedId == key) m_justAddedId.reset();
    });
}

// Asks in a sheet, plays the tile's exit, drops it from the grid and then saves the switch-off.
// The key is passed by value because the coroutine runs on long after the caller's argument may be
// gone.
QCoro::Task<> DashboardScreen::removeModule(QString key) {
    const std::shared_ptr<bool> alive = m_alive;
    // Held locally since the last step needs the container even when the screen, and with it
    // m_container, no longer exists.
    ProviderContainer *container = &m_container;
    Haptics::mediumImpact();
    const ModuleTileData *entry = tileData(key);
    if (!entry) co_return;
    auto *panel = new SheetPanel;
    panel->setObjectName(QStringLiteral("removeModuleSheet"));
    auto *icon = dashboardLabel(QString(), 1, QFont::Normal, QStringLiteral("white"), panel);
    icon->setFixedSize(56, 56);
    QPixmap square(56, 56);
    // A new pixmap has undefined contents, so it is cleared before the rounded square is drawn on
    // it.
    square.fill(Qt::transparent);
    {
        // The painter lives in its own block so that it has finished before the pixmap is handed
        // to the label.
        QPainter p(&square);
        p.setRenderHint(QPainter::Antialiasing);
        QColor tint = entry->color;
        tint.setAlpha(40);
        p.setPen(Qt::NoPen);
        p.setBrush(tint);
        p.drawRoundedRect(QRectF(0, 0, 56, 56), 16, 16);
        MaterialIcons::paint(p, entry->icon, QRectF(14, 14, 28, 28), entry->color);
    }
    icon->setPixmap(square);
    panel->column()->addWidget(icon, 0, Qt::AlignHCenter);
    QLabel *title = dashboardLabel(QStringLiteral("Tắt module \"") + entry->title + QStringLiteral("\"?"), 18, QFont::Bold,
                          QStringLiteral(THEME_INK), panel);
    title->setObjectName(QStringLiteral("removeModuleTitle"));
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    panel->column()->addWidget(title);
    QLabel *body = dashboardLabel(QStringLiteral("Dữ liệu sẽ được giữ nguyên.\nBạn có thể bật lại bất cứ lúc nào."), 14,
                         QFont::Normal, QStringLiteral(THEME_TEXT_SECONDARY), panel);
    body->setAlignment(Qt::AlignCenter);
    panel->column()->addWidget(body);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    auto *keep = new QPushButton(QStringLiteral("Giữ lại"), panel);
    keep->setObjectName(QStringLiteral("removeModuleKeep"));
    keep->setStyleSheet(QStringLiteral("QPushButton { background: " THEME_DASHBOARD_KEEP_FILL "; color: " THEME_INK "; border: none; border-radius: 14px;"
                                       " padding: 12px; font-weight: 600; }"));
    auto *off = new QPushButton(QStringLiteral("Tắt module"), panel);
    off->setObjectName(QStringLiteral("removeModuleConfirm"));
    off->setStyleSheet(QStringLiteral("QPushButton { background: " THEME_DANGER "; color: white; border: none; border-radius: 14px;"
                                      " padding: 12px; font-weight: 700; }"));
    buttons->addWidget(keep, 1);
    buttons->addWidget(off, 1);
    panel->column()->addLayout(buttons);
    BottomSheetHost *host = BottomSheetHost::open(this, panel);
    // The sheet is the context object, so the connection ends with it. The value given to finish()
    // is what the wait on result() below returns.
    connect(keep, &QAbstractButton::clicked, host, [host] { host->finish(false); });
    connect(off, &QAbstractButton::clicked, host, [host] { host->finish(true); });
    const AwaitGuard guard(this);
    const QVariant answer = co_await host->result();
    // Only an answer that reads as true goes on; an empty one converts to false and leaves the
    // module switched on.
    if (!*alive || !answer.toBool()) co_return;

    if (!guard) co_return;
    // The two sets do different jobs: m_removing keeps the tile and its cell during the exit, and
    // m_removedThisEdit stops editModeOrder() from adding the id back while the loaded list still
    // has it active.
    m_removing.insert(key);
    m_removedThisEdit.insert(key);
    if (ModuleTile *t = m_tiles.value(key)) t->playExit();
    co_await sleepFor(kRemoveAfter);
    if (*alive) {
        if (!guard) co_return;
        // The id must leave both collections before syncTiles() runs, since either one alone would
        // keep the tile.
        m_order.removeAll(key);
        m_removing.remove(key);
        syncTiles();
        layoutGrid();
    }
    // The switch-off is saved also when the dashboard has closed meanwhile.
    const std::shared_ptr<ModuleRepository> repository = container->read(moduleRepositoryProvider);
    // The module list is not invalidated here; toggleEditMode() does that when editing ends.
    co_await repository->deactivate(key);
}

// The shift gate comes before any lookup of the route. After it, a page route is pushed over the
// shell, a tab route switches the shell's tab and is logged, and a route in neither table does
// nothing.
void DashboardScreen::navigateTo(const QString &route) {
    const std::optional<SessionData> session = m_container.read(sessionProvider);
    if (dashboard_rules::needsOpenShift(session, route)) {
        switch (dashboard_rules::shiftGate(m_container.read(openShiftCCProvider))) {
        // The tap is not remembered: the member is asked to try again once the lookup has
        // finished.
        case dashboard_rules::ShiftGate::Checking:
            SnackBar::show(this, QStringLiteral("Đang kiểm tra ca làm việc, vui lòng thử lại sau giây lát..."),
                           SnackBar::Kind::Normal, kCheckingSnackFor);
            return;
        case dashboard_rules::ShiftGate::Locked:
            showShiftDialog();
            return;
        case dashboard_rules::ShiftGate::Open:
            break;
        }
    }
    if (dashboard_rules::isPageRoute(route)) {
        AppNavigator *nav = AppNavigator::of(this);
        if (!nav || !nav->pushNamed(route)) qDebug().noquote() << "[Dashboard] no page for" << route;
        return;
    }
    if (const std::optional<int> tab = dashboard_rules::tabForRoute(route)) {
        // Only the provider is set here; the dashboard does not reach into the shell itself.
        m_container.notifier(navTabProvider).set(*tab);
        AppLogger::logUserAction(QStringLiteral("Mở module [") + route + u']',
                                 QJsonObject{{QStringLiteral("route"), route}, {QStringLiteral("tab_index"), *tab}},
                                 QStringLiteral("system"));
    }
}

void DashboardScreen::showShiftDialog() {
    auto *panel = new DialogPanel(QStringLiteral("Yêu cầu chấm công"));
    panel->setObjectName(QStringLiteral("shiftGateDialog"));
    QPixmap icon(28, 28);
    // Cleared first, because the lock icon covers only part of the pixmap.
    icon.fill(Qt::transparent);
    {
        QPainter p(&icon);
        MaterialIcons::paint(p, QStringLiteral("lock_clock"), QRectF(0, 0, 28, 28), Palette::hotBright);
    }
    panel->setTitleIcon(icon);
    panel->addParagraph(QStringLiteral("Tính năng này tạm khóa vì bạn chưa vào ca làm việc.\n\nVui lòng thực hiện "
                                       "chấm công để mở khóa các module của quán."));
    QAbstractButton *close = panel->addAction(QStringLiteral("Đóng"));
    QAbstractButton *go = panel->addAction(QStringLiteral("Đi chấm công"), DialogPanel::ActionStyle::Filled);
    close->setObjectName(QStringLiteral("shiftGateClose"));
    go->setObjectName(QStringLiteral("shiftGateGo"));
    BottomSheetHost::Options options;
    options.placement = BottomSheetHost::Placement::Center;
    options.dialogWidth = 400;
    BottomSheetHost *host = BottomSheetHost::open(this, panel, options);
    connect(close, &QAbstractButton::clicked, host, [host] { host->dismiss(); });
    // The button's handler holds its own share of the flag, so it can tell whether the screen
    // still exists without touching the screen.
    const std::shared_ptr<bool> alive = m_alive;
    connect(go, &QAbstractButton::clicked, host, [this, host, alive] {
        host->dismiss();
        // This passes through the gate again, but needsOpenShift() exempts this route, so the
        // dialog cannot reopen itself.
        if (*alive) navigateTo(QStringLiteral("/chamcong"));
    });
}

// Holds the pull indicator until the new module list has settled, not just until the reload was
// requested. In edit mode it returns at once, and the caller then ends the pull normally.
QCoro::Task<> DashboardScreen::onPullRefresh() {
    if (m_editing) co_return;
    const std::shared_ptr<bool> alive = m_alive;
    const AwaitGuard guard(this);
    co_await reloadModulesAndPerms();
    if (!*alive) co_return;
    if (!guard) co_return;
    ProviderContainer *container = &m_container;
    // A weak handle lets nextModules() notice that the container has gone without keeping it
    // alive.
    const std::weak_ptr<void> life = m_container.lifetime();
    co_await nextModules(container, life);
}

// Returning to the foreground can happen in quick succession, so this path is limited by the time
// of the last reload from whichever source.
void DashboardScreen::onResumed() {
    if (!dashboard_rules::resumeReloadDue(m_lastReloadAt, Clock::nowLocal(), m_editing)) return;
    detach(reloadModulesAndPerms(), kTag);
}

// Unlike onResumed() this ignores the five-second gap, so a recovery just after a reload still
// starts another one. Editing blocks it just the same.
void DashboardScreen::onJwtRecovered() {
    if (m_editing) return;
    detach(reloadModulesAndPerms(), kTag);
}

QCoro::Task<> DashboardScreen::reloadModulesAndPerms() {
    // Stamped before the work starts, so a return to the foreground during a slow reload does not
    // begin a second one within the gap.
    m_lastReloadAt = Clock::nowLocal();
    m_container.notifier(permsVersionProvider).bump();
    // Both this and the version bump come before the wait, so a slow role check does not hold them
    // back.
    m_container.invalidate(allModulesProvider);
    co_await silentRoleRefresh();
}

// Compares the session's role and owner flag with the member's entry for the same store and
// updates the session only on a difference. An error is logged and not shown, and the screen goes
// on with the session it has.
QCoro::Task<> DashboardScreen::silentRoleRefresh() {
    const std::shared_ptr<bool> alive = m_alive;
    const std::optional<SessionData> session = m_container.read(sessionProvider);
    if (!session || !session->storeId) co_return;
    const AwaitGuard guard(this);
    try {
        UserAuthService *auth = &appServices(m_container).userAuth();
        const QList<StoreMembership> stores = co_await auth->getUserStores(session->userId);
        if (!*alive) co_return;
        const auto mine = std::find_if(stores.cbegin(), stores.cend(),
                                       [&](const StoreMembership &m) { return m.storeId == *session->storeId; });
        // If the current store is not among the memberships, the session is left as it is; this
        // check does not sign anyone out.
        if (mine == stores.cend()) co_return;
        const StoreMembership membership = *mine;
        // Stopping here avoids a session write, which would run build() again, as it watches the
        // session.
        if (membership.role == session->role && membership.isOwner == session->isOwner) co_return;
        qDebug().noquote() << QStringLiteral("[Dashboard] Role changed: ") + session->role + QStringLiteral(" → ") +
                                  membership.role;
        if (!guard) co_return;
        // The session is updated before the stored copy; if this throws, the preferences are not
        // written.
        co_await m_container.notifier(sessionProvider).updateStore(membership);
        co_await auth->updateSameStoreRoleInPrefs(membership);
    } catch (...) {
        qDebug().noquote() << QStringLiteral("[Dashboard] _silentRoleRefresh error: ") + errorText(std::current_exception());
    }
}

void DashboardScreen::subscribeStoreRolesRealtime() {
    const std::optional<SessionData> session = m_container.read(sessionProvider);
    // Members without a permission list have nothing to follow, and an existing channel means the
    // subscription is already made.
    if (!session || session->isOwner || !session->storeId || m_rolesChannel) return;
    SupabaseClient *client = m_supabase->client();
    if (!client) return;
    const QString store = *session->storeId;
    const QString ownRole = session->role;
    try {
        auto channel = client->channel(QStringLiteral("dashboard_roles_") + store);
        // Held weakly so that the channel's callback does not prolong the flag; the callback stops
        // both when the flag is gone and when it is false.
        const std::weak_ptr<bool> alive = m_alive;
        channel->onPostgresChanges(
            QStringLiteral("UPDATE"), QStringLiteral("public"), QStringLiteral("store_roles"),
            QStringLiteral("store_id=eq.") + store, [this, alive, ownRole](const QJsonObject &change) {
                const std::shared_ptr<bool> shown = alive.lock();
                if (!shown || !*shown) return;
                const QJsonObject row = change.value(QStringLiteral("new")).toObject();
                const QString name = row.value(QStringLiteral("name")).toString().trimmed().toLower();
                qDebug().noquote() << QStringLiteral("[Dashboard] store_roles updated: ") + name + QStringLiteral(" (mine: ") +
                                          ownRole.trimmed().toLower() + u')';
                // Changes to other named roles of the store arrive as well, because the filter is
                // by store only; they are dropped here.
                if (dashboard_rules::roleChangeConcerns(row, ownRole)) m_container.notifier(permsVersionProvider).bump();
            });
        // Stored before subscribing so that the destructor can leave the channel; if subscribing
        // throws, the handler below clears it again.
        m_rolesChannel = channel;
        channel->subscribe();
        qDebug().noquote() << QStringLiteral("[Dashboard] Subscribed to store_roles realtime for store: ") + store;
    } catch (...) {
        m_rolesChannel.reset();
    }
}
