#include "screens/dashboard_screen.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QDebug>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

#include "core/providers/app_providers.h"
#include "core/providers/provider_container.h"
#include "core/providers/provider_scope.h"
#include "core/providers/provider_view.h"
#include "core/providers/ref.h"
#include "core/repositories/module_repository.h"
#include "core/session/session_provider.h"
#include "shared/widgets/app_navigator.h"
#include "shared/widgets/responsive.h"
#include "shared/widgets/status_bar_scrim.h"
#include "screens/dashboard_today_block.h"
#include "screens/module_picker_screen.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/dialog_panel.h"

namespace {

const QColor kHeaderColor(0x1E, 0x1C, 0x5E);
constexpr int kGridPadding = 10;

// One line that gives way: a long store or account name is cut with "…" instead of pushing the
// header's buttons out of the window.
class ElidedLabel : public QLabel {
public:
    using QLabel::QLabel;
    QString fullText() const { return m_full; }
    void setFullText(const QString &text) {
        m_full = text;
        refit();
        updateGeometry();
    }
    QSize sizeHint() const override {
        return QSize(fontMetrics().horizontalAdvance(m_full), QLabel::sizeHint().height());
    }
    QSize minimumSizeHint() const override { return QSize(0, QLabel::minimumSizeHint().height()); }

protected:
    void resizeEvent(QResizeEvent *event) override {
        QLabel::resizeEvent(event);
        refit();
    }

private:
    void refit() { QLabel::setText(fontMetrics().elidedText(m_full, Qt::ElideRight, width())); }

    QString m_full;
};

QFont pixelFont(double px, QFont::Weight weight) {
    QFont font;
    font.setFamilies({QStringLiteral("Roboto"), QStringLiteral("Noto Sans")});
    font.setPointSizeF(px * 72.0 / 96.0);
    font.setWeight(weight);
    return font;
}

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

// The header: navy with rounded lower corners.
class DashboardHeader : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        const QRectF r = rect();
        const double radius = 28;
        shape.moveTo(r.topLeft());
        shape.lineTo(r.topRight());
        shape.lineTo(r.right(), r.bottom() - radius);
        shape.quadTo(r.bottomRight(), QPointF(r.right() - radius, r.bottom()));
        shape.lineTo(r.left() + radius, r.bottom());
        shape.quadTo(r.bottomLeft(), QPointF(r.left(), r.bottom() - radius));
        shape.closeSubpath();
        QLinearGradient g(r.topLeft(), r.bottomRight());
        g.setColorAt(0, kHeaderColor);
        g.setColorAt(1, QColor(0x2D, 0x27, 0x7A));
        p.fillPath(shape, g);
    }
};

// A round translucent button with a white Material icon.
class HeaderIconButton : public QAbstractButton {
public:
    HeaderIconButton(QString icon, QWidget *parent) : QAbstractButton(parent), m_icon(std::move(icon)) {
        setFixedSize(46, 46);
        setCursor(Qt::PointingHandCursor);
    }
    void setIconName(const QString &icon) {
        m_icon = icon;
        update();
    }
    QString iconName() const { return m_icon; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, isDown() ? 64 : 36));
        p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        MaterialIcons::paint(p, m_icon, QRectF(11, 11, 24, 24), Qt::white);
    }

private:
    QString m_icon;
};

}  // namespace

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

const ModuleTileData *DashboardScreen::tileData(const QString &key) {
    for (const ModuleTileData &entry : tileCatalogue())
        if (entry.id == key) return &entry;
    return nullptr;
}

std::optional<int> DashboardScreen::tabForModule(const QString &key) {
    static const QHash<QString, int> tabs = {
        {QStringLiteral("pos"), 1},        {QStringLiteral("kho"), 2},       {QStringLiteral("finance"), 3},
        {QStringLiteral("loyalty"), 4},    {QStringLiteral("report"), 5},    {QStringLiteral("table"), 7},
        {QStringLiteral("kitchen"), 8},    {QStringLiteral("staff"), 9},     {QStringLiteral("chamcong"), 10},
        {QStringLiteral("kho_pro"), 11},   {QStringLiteral("tinhluong"), 12}, {QStringLiteral("velt_ops"), 13},
        {QStringLiteral("log_viewer"), 14},
    };
    const auto it = tabs.constFind(key);
    if (it == tabs.constEnd()) return std::nullopt;
    return *it;
}

int DashboardScreen::columnsForWidth(int width) {
    if (width >= 1200) return 5;
    if (width >= 900) return 4;
    if (width >= Responsive::kTabletMinWidth) return 3;
    return 2;
}

DashboardScreen::DashboardScreen(ProviderContainer &container, QWidget *parent)
    : QWidget(parent), m_container(container) {
    ProviderScope::attach(this, container);
    setObjectName(QStringLiteral("dashboardScreen"));

    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("dashboardPage"));
    page->setAttribute(Qt::WA_StyledBackground);
    page->setStyleSheet(QStringLiteral("#dashboardPage { background: #F4F3F8; }"));
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 16);
    column->setSpacing(8);

    auto *header = new DashboardHeader(page);
    header->setObjectName(QStringLiteral("dashboardHeader"));
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(22, 26, 18, 30);
    headerRow->setSpacing(10);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto *storeName = new ElidedLabel(header);
    m_storeName = storeName;
    m_storeName->setObjectName(QStringLiteral("dashboardStoreName"));
    m_storeName->setFont(pixelFont(24, QFont::Black));
    m_storeName->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    auto *greeting = new ElidedLabel(header);
    m_greeting = greeting;
    m_greeting->setObjectName(QStringLiteral("dashboardGreeting"));
    m_greeting->setFont(pixelFont(14, QFont::Medium));
    m_greeting->setStyleSheet(QStringLiteral("color: rgba(255,255,255,0.78); background: transparent;"));
    texts->addWidget(m_storeName);
    texts->addWidget(m_greeting);
    headerRow->addLayout(texts, 1);
    auto *edit = new HeaderIconButton(QStringLiteral("edit"), header);
    edit->setObjectName(QStringLiteral("dashboardEditButton"));
    edit->setToolTip(QStringLiteral("Sắp xếp module"));
    m_editButton = edit;
    headerRow->addWidget(edit, 0, Qt::AlignVCenter);
    auto *settings = new HeaderIconButton(QStringLiteral("settings"), header);
    settings->setObjectName(QStringLiteral("dashboardSettingsButton"));
    settings->setToolTip(QStringLiteral("Cài đặt"));
    m_settingsButton = settings;
    headerRow->addWidget(settings, 0, Qt::AlignVCenter);
    column->addWidget(header);

    m_grid = new QWidget(page);
    m_grid->setObjectName(QStringLiteral("dashboardGrid"));
    m_grid->installEventFilter(this);
    column->addWidget(m_grid);
    m_today = new DashboardTodayBlock(container, page);
    column->addWidget(m_today);
    column->addStretch(1);

    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("dashboardScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidget(page);
    m_scrim = new StatusBarScrim(kHeaderColor, m_scroll, this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_scrim);

    connect(settings, &QAbstractButton::clicked, this,
            [this] { m_container.notifier(navTabProvider).set(kSettingsTab); });
    connect(edit, &QAbstractButton::clicked, this, [this] { setEditing(!m_editing); });

    m_view = std::make_unique<ProviderView>([this, storeName, greeting](Ref &ref) {
        const std::optional<SessionData> &session = ref.watch(sessionProvider);
        storeName->setFullText(session ? session->storeName.value_or(QString()) : QString());
        greeting->setFullText(session && !session->displayName.isEmpty()
                                  ? QStringLiteral("Xin chào, ") + session->displayName + QStringLiteral("!")
                                  : QString());
        const AsyncValue<QList<ModuleConfig>> &modules = ref.watch(allModulesProvider);
        if (const QList<ModuleConfig> *list = modules.valueOrNull()) {
            QStringList keys;
            for (const ModuleConfig &m : *list)
                if (m.isActive && tileData(m.id) && !keys.contains(m.id)) keys << m.id;
            showModules(keys);
        }
    }, m_container);
}

DashboardScreen::~DashboardScreen() {
    *m_alive = false;
    m_view.reset();
}

QString DashboardScreen::storeTitle() const { return static_cast<ElidedLabel *>(m_storeName)->fullText(); }

void DashboardScreen::setEditing(bool editing) {
    if (editing == m_editing) return;
    m_editing = editing;
    m_dragKey.clear();
    static_cast<HeaderIconButton *>(m_editButton)->setIconName(editing ? QStringLiteral("check") : QStringLiteral("edit"));
    m_editButton->setToolTip(editing ? QStringLiteral("Xong") : QStringLiteral("Sắp xếp module"));
    for (ModuleTile *t : std::as_const(m_tiles)) t->setEditing(editing);
    m_today->setVisible(!editing);
    if (editing) {
        m_addTile = new AddModuleTile(m_grid);
        m_addTile->setObjectName(QStringLiteral("__add__"));
        connect(m_addTile, &AddModuleTile::tapped, this, &DashboardScreen::openPicker);
        m_addTile->show();
    } else {
        if (m_addTile) m_addTile->deleteLater();
        m_addTile = nullptr;
        saveOrder();
    }
    layoutGrid();
}

void DashboardScreen::showModules(const QStringList &activeKeys) {
    // While editing, the grid's own order is the one being worked on.
    if (m_editing) return;
    m_order = activeKeys;
    syncTiles();
    layoutGrid();
}

void DashboardScreen::syncTiles() {
    for (auto it = m_tiles.begin(); it != m_tiles.end();) {
        if (!m_order.contains(it.key())) {
            it.value()->hide();
            it.value()->deleteLater();
            it = m_tiles.erase(it);
        } else {
            ++it;
        }
    }
    for (int i = 0; i < m_order.size(); ++i) {
        const QString key = m_order.at(i);
        ModuleTile *t = m_tiles.value(key);
        if (!t) {
            t = new ModuleTile(*tileData(key), m_editing, i % 2 == 0, m_grid);
            connect(t, &ModuleTile::tapped, this, [this, key] { openModule(key); });
            connect(t, &ModuleTile::removeRequested, this, [this, key] { confirmRemove(key); });
            m_tiles.insert(key, t);
            t->show();
        }
        t->setEvenIndex(i % 2 == 0);
    }
}

void DashboardScreen::layoutGrid() {
    const int cols = columnsForWidth(Responsive::screenWidth(this));
    const int width = std::max(0, m_grid->width() - 2 * kGridPadding);
    const int cell = std::max(80, width / cols);
    const int cellH = int(cell * 0.96);
    int index = 0;
    auto place = [&](QWidget *w) {
        w->setGeometry(kGridPadding + (index % cols) * cell, (index / cols) * cellH, cell, cellH);
        ++index;
    };
    for (const QString &key : std::as_const(m_order))
        if (ModuleTile *t = m_tiles.value(key)) place(t);
    if (m_addTile) place(m_addTile);
    const int rows = (index + cols - 1) / cols;
    m_grid->setMinimumHeight(rows * cellH);
}

int DashboardScreen::indexAt(const QPoint &gridPos) const {
    const int cols = columnsForWidth(Responsive::screenWidth(this));
    const int width = std::max(0, m_grid->width() - 2 * kGridPadding);
    const int cell = std::max(80, width / cols);
    const int cellH = int(cell * 0.96);
    const int col = std::clamp((gridPos.x() - kGridPadding) / cell, 0, cols - 1);
    const int row = std::max(0, gridPos.y() / cellH);
    return std::clamp(row * cols + col, 0, int(m_order.size()) - 1);
}

bool DashboardScreen::eventFilter(QObject *watched, QEvent *event) {
    if (watched != m_grid) return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Resize:
        layoutGrid();
        break;
    case QEvent::MouseButtonPress: {
        // Tiles pass presses on to the grid in edit mode: a drag moves them.
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (!m_editing || mouse->button() != Qt::LeftButton) break;
        for (auto it = m_tiles.constBegin(); it != m_tiles.constEnd(); ++it) {
            if (it.value()->geometry().contains(mouse->position().toPoint())) {
                m_dragKey = it.key();
                return true;
            }
        }
        break;
    }
    case QEvent::MouseMove: {
        if (m_dragKey.isEmpty() || m_order.isEmpty()) break;
        const int target = indexAt(static_cast<QMouseEvent *>(event)->position().toPoint());
        const int from = int(m_order.indexOf(m_dragKey));
        if (from >= 0 && target != from) {
            m_order.move(from, target);
            syncTiles();
            layoutGrid();
        }
        return true;
    }
    case QEvent::MouseButtonRelease:
        if (m_dragKey.isEmpty()) break;
        m_dragKey.clear();
        return true;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void DashboardScreen::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    layoutGrid();
}

void DashboardScreen::openModule(const QString &key) {
    if (const std::optional<int> tab = tabForModule(key)) {
        m_container.notifier(navTabProvider).set(*tab);
        return;
    }
    const ModuleTileData *entry = tileData(key);
    AppNavigator *nav = AppNavigator::of(this);
    if (!entry || !nav || !nav->pushNamed(entry->route))
        qDebug().noquote() << "[Dashboard] no page for" << (entry ? entry->route : key);
}

void DashboardScreen::openPicker() {
    auto *picker = new ModulePickerScreen(m_container, m_order);
    connect(picker, &ModulePickerScreen::moduleAdded, this, &DashboardScreen::appendModule);
    connect(picker, &QObject::destroyed, this,
            [this] { m_container.invalidate(allModulesProvider); });
    if (AppNavigator *nav = AppNavigator::of(this)) {
        nav->pushPage(picker, QStringLiteral("/module_picker"));
    } else {
        picker->setAttribute(Qt::WA_DeleteOnClose);
        picker->resize(window()->size());
        picker->show();
    }
}

void DashboardScreen::appendModule(const QString &key) {
    if (!tileData(key) || m_order.contains(key)) return;
    m_order << key;
    syncTiles();
    if (ModuleTile *t = m_tiles.value(key)) t->playEntrance();
    layoutGrid();
    if (ModuleTile *t = m_tiles.value(key)) m_scroll->ensureWidgetVisible(t);
}

QCoro::Task<> DashboardScreen::confirmRemove(QString key) {
    const ModuleTileData *entry = tileData(key);
    if (!entry) co_return;
    auto *panel = new DialogPanel(QStringLiteral("Gỡ module?"));
    panel->setObjectName(QStringLiteral("removeModuleDialog"));
    panel->addParagraph(QStringLiteral("Gỡ “") + entry->title +
                        QStringLiteral("” khỏi trang chủ? Bạn có thể thêm lại bất cứ lúc nào."));
    QAbstractButton *cancel = panel->addAction(QStringLiteral("Huỷ"));
    QAbstractButton *remove = panel->addAction(QStringLiteral("Gỡ"), DialogPanel::ActionStyle::Filled);
    cancel->setObjectName(QStringLiteral("removeModuleCancel"));
    remove->setObjectName(QStringLiteral("removeModuleConfirm"));
    BottomSheetHost::Options options;
    options.placement = BottomSheetHost::Placement::Center;
    options.dialogWidth = 380;
    BottomSheetHost *host = BottomSheetHost::open(this, panel, options);
    connect(cancel, &QAbstractButton::clicked, host, [host] { host->dismiss(); });
    connect(remove, &QAbstractButton::clicked, host, [host] { host->finish(true); });
    const std::shared_ptr<bool> alive = m_alive;
    const QVariant confirmed = co_await host->result();
    if (*alive && confirmed.toBool()) removeModule(key);
}

QCoro::Task<> DashboardScreen::removeModule(QString key) {
    const std::shared_ptr<bool> alive = m_alive;
    m_order.removeAll(key);
    syncTiles();
    layoutGrid();
    const std::shared_ptr<ModuleRepository> repository = m_container.read(moduleRepositoryProvider);
    co_await repository->deactivate(key);
    if (!*alive) co_return;
    m_container.invalidate(allModulesProvider);
}

QCoro::Task<> DashboardScreen::saveOrder() {
    const std::shared_ptr<bool> alive = m_alive;
    const QStringList order = m_order;
    const std::shared_ptr<ModuleRepository> repository = m_container.read(moduleRepositoryProvider);
    co_await repository->updatePositions(order);
    if (!*alive) co_return;
    m_container.invalidate(allModulesProvider);
}
