#include "screens/inventory_screen.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/providers/app_providers.h"
#include "core/providers/provider_container.h"
#include "core/providers/provider_view.h"
#include "core/repositories/core_product_repository.h"
#include "core/repositories/kho_repository.h"
#include "core/session/app_services.h"
#include "core/session/session_provider.h"
#include "core/session/user_action_perms_provider.h"
#include "core/storage/preferences.h"
#include "core/utils/app_error.h"
#include "core/utils/app_logger.h"
#include "core/utils/money_formatter.h"
#include "core/utils/quantity_formatter.h"
#include "modules/kho/edit_product_sheet.h"
#include "modules/kho/modifier_manager_sheet.h"
#include "modules/kho/topping_link_sheet.h"
#include "modules/kho/inventory_rules.h"
#include "modules/kho/kho_providers.h"
#include "modules/kho/receive_stock_sheet.h"
#include "screens/placeholder_screen.h"
#include "shared/widgets/snack_bar.h"

namespace {

const QColor kPage(0xFA, 0xF7, 0xF2);
const QColor kDark(0x2D, 0x2A, 0x26);
const QColor kMuted(0x8A, 0x80, 0x75);
const QColor kGreen(0x2E, 0x7D, 0x32);
const QColor kRed(0xC6, 0x28, 0x28);
const QString kPhieuNhapKey = QStringLiteral("phieu_nhap_enabled");
const QString kCardHiddenKey = QStringLiteral("kho_an_dai_kho_nang_cao");
constexpr int kRowHeight = 50;
constexpr int kCardHeight = 86;
constexpr int kMenuWidth = 46;

QString minText(Decimal minStock) { return QStringLiteral("min ") + fmtQty(minStock.toDouble(), minStock.isWhole() ? 0 : 3); }

bool selling(const StockItem &i) { return i.isAvailable && i.isActive; }

// The cards of narrow windows, painted from the table's model.
class StockCardDelegate : public QStyledItemDelegate {
public:
    explicit StockCardDelegate(StockTableModel *model, QObject *parent) : QStyledItemDelegate(parent), m_model(model) {}

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override {
        return {option.rect.width(), kCardHeight};
    }
    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
        const StockItem &item = m_model->itemAt(index.row());
        const bool recipe = m_model->isRecipeTracked(item);
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QRectF card = QRectF(option.rect).adjusted(12, 3, -12, -3);
        QPainterPath path;
        path.addRoundedRect(card, 12, 12);
        p->fillPath(path, Qt::white);
        p->setPen(QPen(QColor(0xEE, 0xEA, 0xE4), 1));
        p->drawPath(path);
        const QRectF inner = card.adjusted(12, 8, -kMenuWidth, -8);
        QFont bold = option.font;
        bold.setBold(true);
        bold.setPixelSize(15);
        QFont small = option.font;
        small.setPixelSize(12);
        p->setFont(bold);
        p->setPen(kDark);
        const QRectF priceBox(inner.right() - 120, inner.top(), 120, 20);
        p->drawText(QRectF(inner.left(), inner.top(), inner.width() - 126, 20), Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(bold).elidedText(item.name, Qt::ElideRight, int(inner.width() - 126)));
        p->drawText(priceBox, Qt::AlignRight | Qt::AlignVCenter, fmtVnd(item.sellPrice.toDouble()));
        p->setFont(small);
        p->setPen(kMuted);
        if (item.sku) p->drawText(QRectF(inner.left(), inner.top() + 22, inner.width() - 126, 16), Qt::AlignLeft, *item.sku);
        QString stock = QStringLiteral("Tồn: ") + (recipe ? QStringLiteral("Theo công thức") : item.stockLabel());
        if (item.minStock > 0 && !recipe) stock += QStringLiteral("  ·  min ") + fmtQty(item.minStock.toDouble());
        p->setPen(inventory::statusColor(item.status(), recipe));
        p->drawText(QRectF(inner.left(), inner.top() + 42, inner.width() - 126, 18), Qt::AlignLeft, stock);
        p->setPen(kMuted);
        p->drawText(QRectF(inner.right() - 120, inner.top() + 24, 120, 16), Qt::AlignRight,
                    item.category.value_or(QStringLiteral("Chung")));
        p->setPen(selling(item) ? kGreen : kRed);
        p->drawText(QRectF(inner.right() - 120, inner.top() + 44, 120, 16), Qt::AlignRight,
                    selling(item) ? QStringLiteral("Đang bán") : QStringLiteral("Tạm ngưng bán"));
        QFont dots = option.font;
        dots.setPixelSize(20);
        p->setFont(dots);
        p->setPen(kMuted);
        p->drawText(QRectF(card.right() - kMenuWidth, card.top(), kMenuWidth, card.height()), Qt::AlignCenter,
                    QStringLiteral("⋮"));
        p->restore();
    }

private:
    StockTableModel *m_model;
};

QLabel *styled(const QString &text, const QString &style) {
    auto *l = new QLabel(text);
    l->setStyleSheet(style);
    return l;
}

QToolButton *headerButton(const QString &glyph, const QString &tip, const QString &name) {
    auto *b = new QToolButton;
    b->setObjectName(name);
    b->setText(glyph);
    b->setToolTip(tip);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QToolButton { color: white; background: rgba(255,255,255,0.12); border: none;"
                                    " border-radius: 8px; font-size: 16px; min-width: 34px; min-height: 34px; }"));
    return b;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Model

void StockTableModel::setItems(QList<StockItem> items, QSet<QString> recipeIds) {
    beginResetModel();
    m_items = std::move(items);
    m_recipeIds = std::move(recipeIds);
    endResetModel();
}

QString StockTableModel::stockText(const StockItem &item) const {
    if (isRecipeTracked(item)) return QStringLiteral("Theo công thức");
    return item.stockLabel() + u'\n' + minText(item.minStock);
}

QVariant StockTableModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= m_items.size()) return {};
    const StockItem &item = m_items.at(index.row());
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case Name: return item.sku ? item.name + u'\n' + *item.sku : item.name;
        case Category: return item.category.value_or(QStringLiteral("Chung"));
        case Stock: return stockText(item);
        case Price: return fmtVnd(item.sellPrice.toDouble());
        case Status: return selling(item) ? QStringLiteral("Đang bán") : QStringLiteral("Tạm ngưng bán");
        case Menu: return QStringLiteral("⋮");
        }
    }
    if (role == Qt::ForegroundRole) {
        if (index.column() == Stock) return inventory::statusColor(item.status(), isRecipeTracked(item));
        if (index.column() == Status) return selling(item) ? kGreen : kRed;
        if (index.column() == Category || index.column() == Menu) return kMuted;
        return kDark;
    }
    if (role == Qt::TextAlignmentRole && index.column() == Menu) return int(Qt::AlignCenter);
    if (role == Qt::ToolTipRole && index.column() == Menu) return QStringLiteral("Thao tác");
    return {};
}

QVariant StockTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    static const QStringList titles{QStringLiteral("Tên món & SKU"), QStringLiteral("Danh mục"),
                                    QStringLiteral("Tồn kho & Min"), QStringLiteral("Giá bán"),
                                    QStringLiteral("Trạng thái"), QStringLiteral("⋯")};
    return titles.value(section);
}

// ---------------------------------------------------------------------------------------------
// Stock list

StockList::StockList(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("stockList"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    m_chipStrip = new QScrollArea;
    auto *strip = static_cast<QScrollArea *>(m_chipStrip);
    strip->setObjectName(QStringLiteral("categoryChips"));
    strip->setFrameShape(QFrame::NoFrame);
    strip->setWidgetResizable(true);
    strip->setFixedHeight(48);
    strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *chips = new QWidget;
    m_chipRow = new QHBoxLayout(chips);
    m_chipRow->setContentsMargins(12, 8, 12, 8);
    m_chipRow->setSpacing(8);
    strip->setWidget(chips);
    col->addWidget(m_chipStrip);

    m_model = new StockTableModel(this);
    m_body = new QStackedWidget;
    m_table = new QTableView;
    m_table->setObjectName(QStringLiteral("stockTable"));
    m_table->setModel(m_model);
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->verticalHeader()->setDefaultSectionSize(kRowHeight);
    m_table->horizontalHeader()->setFixedHeight(42);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_table->horizontalHeader()->setSectionResizeMode(StockTableModel::Menu, QHeaderView::Fixed);
    m_table->horizontalHeader()->resizeSection(StockTableModel::Menu, kMenuWidth);
    m_table->horizontalHeader()->setStretchLastSection(false);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setShowGrid(false);
    m_table->setWordWrap(true);
    m_table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_table->setStyleSheet(QStringLiteral(
        "QTableView { background: white; border: none; font-size: 13px; }"
        " QTableView::item { border-bottom: 1px solid #F0ECE6; padding-left: 8px; }"
        " QHeaderView::section { background: #F3F0EB; color: #6B6258; font-weight: 600; border: none; padding-left: 8px; }"
        " QScrollBar:vertical { width: 8px; background: #EEE9E2; } QScrollBar::handle:vertical { background: #B9B0A5; }"));
    m_cards = new QListView;
    m_cards->setObjectName(QStringLiteral("stockCards"));
    m_cards->setModel(m_model);
    m_cards->setItemDelegate(new StockCardDelegate(m_model, m_cards));
    m_cards->setUniformItemSizes(true);
    m_cards->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_cards->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_cards->setSelectionMode(QAbstractItemView::NoSelection);
    m_cards->setStyleSheet(QStringLiteral("QListView { background: #FAF7F2; border: none; }"));
    m_empty = new QLabel;
    m_empty->setObjectName(QStringLiteral("stockEmpty"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setWordWrap(true);
    m_empty->setStyleSheet(QStringLiteral("color: #9E9085; font-size: 15px;"));
    m_body->addWidget(m_table);
    m_body->addWidget(m_cards);
    m_body->addWidget(m_empty);
    col->addWidget(m_body, 1);

    m_footer = new QLabel;
    m_footer->setObjectName(QStringLiteral("stockFooter"));
    m_footer->setFixedHeight(36);
    m_footer->setStyleSheet(QStringLiteral("color: #8A8075; padding-left: 12px; background: #FAF7F2;"));
    col->addWidget(m_footer);

    connect(m_table, &QTableView::clicked, this, [this](const QModelIndex &index) {
        if (index.column() == StockTableModel::Menu) openMenu(index.row());
        else emit action(QStringLiteral("edit"), m_model->itemAt(index.row()));
    });
    connect(m_cards, &QListView::clicked, this, [this](const QModelIndex &index) {
        const QPoint at = m_cards->viewport()->mapFromGlobal(QCursor::pos());
        const QRect rect = m_cards->visualRect(index);
        if (at.x() >= rect.right() - 12 - kMenuWidth) openMenu(index.row());
        else emit action(QStringLiteral("edit"), m_model->itemAt(index.row()));
    });
    for (QAbstractItemView *view : {static_cast<QAbstractItemView *>(m_table), static_cast<QAbstractItemView *>(m_cards)}) {
        connect(view->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
            const int delta = value - m_lastOffset;
            m_lastOffset = value;
            emit scrolled(value, delta);
        });
    }
}

void StockList::setInput(Input input) {
    m_input = std::move(input);
    rebuild();
}

void StockList::rebuild() {
    m_filtered = inventory::filterItems(m_input.source, m_input.query, m_input.category);
    m_chipNames = inventory::categoryChips(m_input.source);
    while (QLayoutItem *old = m_chipRow->takeAt(0)) {
        delete old->widget();
        delete old;
    }
    const bool chipsShown = m_input.showCategoryChips && inventory::showsChipStrip(m_chipNames) && !m_input.loading;
    if (chipsShown) {
        for (const QString &name : m_chipNames) {
            auto *chip = new QPushButton(name + QStringLiteral(" (") +
                                         QString::number(inventory::countInCategory(m_input.source, name)) + u')');
            chip->setObjectName(QStringLiteral("chip_") + name);
            const bool on = name == m_input.category;
            chip->setStyleSheet(on ? QStringLiteral("QPushButton { background: #2D2A26; color: white; border-radius: 15px;"
                                                    " padding: 4px 12px; min-height: 30px; max-height: 30px; border: none; }")
                                   : QStringLiteral("QPushButton { background: white; color: #4A443D; border-radius: 15px;"
                                                    " padding: 4px 12px; min-height: 30px; max-height: 30px;"
                                                    " border: 1px solid #E2DDD6; }"));
            connect(chip, &QPushButton::clicked, this, [this, name] { emit categorySelected(name); });
            m_chipRow->addWidget(chip);
        }
        m_chipRow->addStretch();
    }
    m_chipStrip->setVisible(chipsShown);
    m_model->setItems(m_filtered, m_input.recipeIds);
    const QString trimmed = m_input.query.trimmed();
    if (m_input.loading) m_empty->setText(QStringLiteral("Đang tải..."));
    else if (m_input.failed) m_empty->setText(QStringLiteral("Tải dữ liệu thất bại. Hãy chụp lại báo chủ app."));
    else if (!m_input.source.isEmpty() && !trimmed.isEmpty())
        m_empty->setText(QStringLiteral("Không tìm thấy món khớp \"") + trimmed + u'"');
    else m_empty->setText(m_input.emptyText);
    m_footer->setText(QStringLiteral("Hiển thị ") + QString::number(m_filtered.size()) + QStringLiteral(" / ") +
                      QString::number(m_input.source.size()) + QStringLiteral(" món"));
    m_footer->setVisible(!m_filtered.isEmpty());
    showBody();
}

void StockList::showBody() {
    if (m_filtered.isEmpty() || m_input.loading || m_input.failed) m_body->setCurrentWidget(m_empty);
    else m_body->setCurrentWidget(inventory::usesTable(width()) ? static_cast<QWidget *>(m_table) : m_cards);
    if (m_body->currentWidget() == m_table) {
        // The wide columns share what the fixed ones leave.
        QHeaderView *h = m_table->horizontalHeader();
        const int free = std::max(0, m_table->viewport()->width() - kMenuWidth);
        const int share = free / 11;
        h->setSectionResizeMode(QHeaderView::Fixed);
        h->resizeSection(StockTableModel::Name, free - share * 8);
        for (int c : {StockTableModel::Category, StockTableModel::Stock, StockTableModel::Price, StockTableModel::Status})
            h->resizeSection(c, share * 2);
        h->resizeSection(StockTableModel::Menu, kMenuWidth);
    }
}

void StockList::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    showBody();
}

QMenu *StockList::openMenu(int row) {
    if (row < 0 || row >= m_filtered.size()) return nullptr;
    const StockItem item = m_filtered.at(row);
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("itemMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    auto add = [&](const QString &value, const QString &label, bool red = false) {
        QAction *a = menu->addAction(label);
        a->setObjectName(QStringLiteral("menu_") + value);
        if (red) a->setProperty("danger", true);
        connect(a, &QAction::triggered, this, [this, value, item] { emit action(value, item); });
    };
    add(QStringLiteral("edit"), QStringLiteral("Sửa thông tin món"));
    add(QStringLiteral("receive"), QStringLiteral("Nhập kho"));
    if (m_input.withToppings && !item.isTopping) add(QStringLiteral("topping"), QStringLiteral("Cấu hình Topping"));
    if (m_input.withOptions && !item.isTopping) add(QStringLiteral("option"), QStringLiteral("Tùy chọn món (Modifiers)"));
    if (m_input.canDelete) {
        menu->addSeparator();
        add(QStringLiteral("delete"), QStringLiteral("Xóa món"), true);
    }
    menu->setStyleSheet(QStringLiteral("QMenu { background: white; border: 1px solid #E2DDD6; padding: 4px; }"
                                       " QMenu::item { padding: 8px 18px; color: #2D2A26; }"
                                       " QMenu::item:selected { background: #F3EEFA; }"));
    QAbstractItemView *view = m_body->currentWidget() == m_table ? static_cast<QAbstractItemView *>(m_table) : m_cards;
    const QModelIndex index = m_model->index(row, StockTableModel::Menu);
    const QRect rect = view->visualRect(index);
    menu->popup(view->viewport()->mapToGlobal(QPoint(rect.right() - kMenuWidth, rect.bottom())));
    return menu;
}

// ---------------------------------------------------------------------------------------------
// Screen

InventoryScreen::InventoryScreen(ProviderContainer &container, QWidget *parent) : QWidget(parent), m_container(container) {
    setObjectName(QStringLiteral("inventoryScreen"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kPage);
    setPalette(pal);
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    m_header = new QFrame;
    m_header->setObjectName(QStringLiteral("inventoryHeader"));
    m_header->setStyleSheet(QStringLiteral("#inventoryHeader { background: qlineargradient(x1:0, y1:0, x2:1, y2:1,"
                                           " stop:0 #283593, stop:1 #4527A0); }"));
    auto *headerCol = new QVBoxLayout(m_header);
    headerCol->setContentsMargins(16, 14, 16, 10);
    headerCol->setSpacing(10);
    auto *titleRow = new QHBoxLayout;
    titleRow->addWidget(styled(QStringLiteral("Kho hàng"), QStringLiteral("color: white; font-size: 22px; font-weight: 700;")), 1);
    m_modeButton = headerButton(QStringLiteral("🧾"), QStringLiteral("Bật phiếu nhập nâng cao"), QStringLiteral("voucherModeButton"));
    connect(m_modeButton, &QToolButton::clicked, this, [this] { togglePhieuNhap(!m_voucherMode); });
    auto *add = headerButton(QStringLiteral("＋"), QStringLiteral("Thêm sản phẩm"), QStringLiteral("addProductButton"));
    connect(add, &QToolButton::clicked, this, [this] { openEditProduct(StockItem{}); });
    m_collapseButton = headerButton(QStringLiteral("⌃"), QStringLiteral("Thu gọn thanh Tab & Thống kê"),
                                    QStringLiteral("collapseHeaderButton"));
    connect(m_collapseButton, &QToolButton::clicked, this, [this] { collapseHeader(); });
    titleRow->addWidget(m_modeButton);
    titleRow->addWidget(add);
    titleRow->addWidget(m_collapseButton);
    headerCol->addLayout(titleRow);

    m_statsRow = new QWidget;
    auto *stats = new QHBoxLayout(m_statsRow);
    stats->setContentsMargins(0, 0, 0, 0);
    const QStringList labels{QStringLiteral("Sản phẩm"), QStringLiteral("Sắp hết"), QStringLiteral("Hết hàng"),
                             QStringLiteral("Giá trị kho")};
    for (int i = 0; i < labels.size(); ++i) {
        auto *tile = new QFrame;
        tile->setObjectName(QStringLiteral("statTile%1").arg(i));
        auto *tileCol = new QVBoxLayout(tile);
        tileCol->setContentsMargins(8, 6, 8, 6);
        tileCol->setSpacing(0);
        auto *value = styled(QStringLiteral("0"), QString());
        value->setObjectName(QStringLiteral("statValue%1").arg(i));
        auto *label = styled(labels.at(i), QStringLiteral("color: rgba(255,255,255,0.75); font-size: 12px;"));
        tileCol->addWidget(value);
        tileCol->addWidget(label);
        stats->addWidget(tile, 1);
        m_statValues << value;
        m_statTiles << tile;
    }
    m_statsLoading = styled(QStringLiteral("…"), QStringLiteral("color: white;"));
    m_statsLoading->setFixedHeight(38);
    headerCol->addWidget(m_statsRow);
    headerCol->addWidget(m_statsLoading);

    m_tabs = new QTabBar;
    m_tabs->setObjectName(QStringLiteral("inventoryTabs"));
    m_tabs->setExpanding(false);
    m_tabs->setDrawBase(false);
    m_tabs->setStyleSheet(QStringLiteral(
        "QTabBar::tab { background: transparent; padding: 8px 14px; font-weight: 600;"
        " border: none; } QTabBar::tab:selected { border-bottom: 3px solid #FFB74D; }"));
    headerCol->addWidget(m_tabs);
    col->addWidget(m_header);

    auto *searchBar = new QWidget;
    searchBar->setObjectName(QStringLiteral("inventorySearchBar"));
    searchBar->setAutoFillBackground(true);
    QPalette white = searchBar->palette();
    white.setColor(QPalette::Window, Qt::white);
    searchBar->setPalette(white);
    auto *searchRow = new QHBoxLayout(searchBar);
    searchRow->setContentsMargins(12, 8, 12, 8);
    m_expandChip = new QToolButton;
    m_expandChip->setObjectName(QStringLiteral("expandHeaderChip"));
    m_expandChip->setToolTip(QStringLiteral("Mở rộng thanh Tab & Thống kê"));
    m_expandChip->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_expandChip->setStyleSheet(QStringLiteral("QToolButton { background: #EDE7F6; color: #4527A0; border: none;"
                                               " border-radius: 14px; padding: 4px 10px; min-height: 28px; }"));
    m_expandChip->hide();
    connect(m_expandChip, &QToolButton::clicked, this, [this] { expandHeader(); });
    searchRow->addWidget(m_expandChip);
    m_search = new QLineEdit;
    m_search->setObjectName(QStringLiteral("inventorySearch"));
    m_search->setPlaceholderText(QStringLiteral("Tìm sản phẩm, SKU..."));
    m_search->setClearButtonEnabled(true);
    m_search->setStyleSheet(QStringLiteral("QLineEdit { background: #F5F2EE; border: none; border-radius: 10px;"
                                           " padding: 8px 12px; font-size: 14px; }"));
    searchRow->addWidget(m_search, 1);
    col->addWidget(searchBar);
    connect(m_search, &QLineEdit::textChanged, this, [this] { refreshList(); });

    m_pages = new QStackedWidget;
    m_list = new StockList;
    m_voucherPage = new PlaceholderScreen(QStringLiteral("Phiếu nhập"));
    m_voucherPage->setObjectName(QStringLiteral("voucherTabPage"));
    m_pages->addWidget(m_list);
    m_pages->addWidget(m_voucherPage);
    col->addWidget(m_pages, 1);
    connect(m_list, &StockList::categorySelected, this, [this](const QString &c) {
        m_category = c;
        refreshList();
    });
    connect(m_list, &StockList::action, this, &InventoryScreen::onAction);
    connect(m_list, &StockList::scrolled, this, &InventoryScreen::onScrolled);
    connect(m_tabs, &QTabBar::currentChanged, this, [this](int index) {
        if (index < 0) return;
        m_tabIndex = index;
        paintTabTexts();
        expandHeader();
        refreshList();
    });

    Preferences &prefs = appServices(m_container).preferences();
    m_voucherMode = prefs.getBool(kPhieuNhapKey).value_or(false);
    rebuildTabs();

    m_view = std::make_unique<ProviderView>([this](Ref &ref) { build(ref); }, m_container);
}

InventoryScreen::~InventoryScreen() = default;

void InventoryScreen::build(Ref &ref) {
    const AsyncValue<QList<StockItem>> &all = ref.watch(allStockProvider);
    m_all = all.valueOrNull() ? std::optional<QList<StockItem>>(*all.valueOrNull()) : std::nullopt;
    m_allFailed = all.hasError() && !all.hasValue();
    if (all.hasError()) {
        try {
            std::rethrow_exception(all.error());
        } catch (const AppException &e) {
            AppLogger::error(QStringLiteral("inventory"), QStringLiteral("Tải danh mục/món thất bại: ") + e.toString());
        } catch (const std::exception &e) {
            AppLogger::error(QStringLiteral("inventory"), QStringLiteral("Tải danh mục/món thất bại: ") + QString::fromUtf8(e.what()));
        }
    }
    const AsyncValue<QList<StockItem>> &low = ref.watch(lowStockKhoProvider);
    const AsyncValue<QList<StockItem>> &out = ref.watch(outOfStockProvider);
    m_lowCount = low.valueOrNull() ? int(low.valueOrNull()->size()) : 0;
    m_outCount = out.valueOrNull() ? int(out.valueOrNull()->size()) : 0;
    const AsyncValue<QSet<QString>> &ids = ref.watch(recipeProductIdsProvider);
    m_recipeIds = ids.valueOrNull() ? *ids.valueOrNull() : QSet<QString>();
    const AsyncValue<KhoStats> &stats = ref.watch(khoStatsProvider);
    m_stats = stats.valueOrNull() ? std::optional<KhoStats>(*stats.valueOrNull()) : std::nullopt;
    m_statsFailed = stats.hasError();
    m_session = ref.watch(sessionProvider);
    const AsyncValue<QSet<QString>> &perms = ref.watch(userActionPermsProvider);
    m_permissions = perms.valueOrNull() ? std::optional<QSet<QString>>(*perms.valueOrNull()) : std::nullopt;
    rebuildTabs();
    refreshStats();
    refreshList();
}

// The tabs' text colours are set here, not in the tab bar's style sheet: a colour there would
// win over the warning tab's own.
void InventoryScreen::paintTabTexts() {
    const int warningTab = m_voucherMode ? 3 : 1;
    const std::optional<QColor> badge = inventory::warningBadgeColor(m_lowCount, m_outCount);
    for (int i = 0; i < m_tabs->count(); ++i) {
        const QColor plain = i == m_tabs->currentIndex() ? QColor(Qt::white) : QColor(255, 255, 255, 180);
        m_tabs->setTabTextColor(i, i == warningTab && badge ? *badge : plain);
    }
}

void InventoryScreen::rebuildTabs() {
    QStringList names;
    const QString all = QStringLiteral("Tất cả (") + QString::number(m_all ? m_all->size() : 0) + u')';
    QString warning = QStringLiteral("Cảnh báo");
    if (m_lowCount > 0) warning += QStringLiteral("  ") + QString::number(m_lowCount);
    if (m_voucherMode)
        names = {all, QStringLiteral("Hàng hoá & Menu"), QStringLiteral("Nguyên liệu"), warning, QStringLiteral("Phiếu nhập")};
    else names = {QStringLiteral("Hàng hoá & Menu"), warning};
    const QSignalBlocker block(m_tabs);
    if (m_tabs->count() != names.size()) {
        while (m_tabs->count() > 0) m_tabs->removeTab(0);
        for (const QString &n : names) m_tabs->addTab(QString(n).replace(u'&', QStringLiteral("&&")));
        m_tabs->setCurrentIndex(std::min(m_tabIndex, int(names.size()) - 1));
    } else {
        for (int i = 0; i < names.size(); ++i) m_tabs->setTabText(i, QString(names.at(i)).replace(u'&', QStringLiteral("&&")));
    }
    paintTabTexts();
    m_tabs->setTabToolTip(m_voucherMode ? 3 : 1, QStringLiteral("Cảnh báo"));
    m_modeButton->setToolTip(m_voucherMode ? QStringLiteral("Tắt phiếu nhập nâng cao") : QStringLiteral("Bật phiếu nhập nâng cao"));
    m_modeButton->setStyleSheet(m_modeButton->styleSheet().replace(QRegularExpression("color: [^;]+;"),
                                                                   m_voucherMode ? QStringLiteral("color: #FFB74D;")
                                                                                 : QStringLiteral("color: white;")));
}

QString InventoryScreen::currentTabName() const {
    if (m_voucherMode) {
        static const QStringList names{QStringLiteral("Tất cả"), QStringLiteral("Hàng hoá & Menu"), QStringLiteral("Nguyên liệu"),
                                       QStringLiteral("Cảnh báo"), QStringLiteral("Phiếu nhập")};
        return names.value(m_tabIndex, QStringLiteral("Kho hàng"));
    }
    return m_tabIndex == 0 ? QStringLiteral("Hàng hoá & Menu") : QStringLiteral("Cảnh báo");
}

void InventoryScreen::refreshStats() {
    const bool compact = width() < 600;
    m_statsLoading->setVisible(!m_stats && !m_statsFailed);
    m_statsRow->setVisible(m_stats.has_value());
    if (!m_stats) return;
    const QList<QPair<QString, std::optional<QColor>>> values{
        {QString::number(m_stats->totalProducts), std::nullopt},
        {QString::number(m_stats->lowCount), m_stats->lowCount > 0 ? std::optional<QColor>(QColor(0xFF, 0x6F, 0x00)) : std::nullopt},
        {QString::number(m_stats->outCount), m_stats->outCount > 0 ? std::optional<QColor>(kRed) : std::nullopt},
        {fmtMoney(m_stats->stockValue.toDouble()), std::nullopt}};
    auto *row = static_cast<QHBoxLayout *>(m_statsRow->layout());
    row->setSpacing(compact ? 6 : 8);
    for (int i = 0; i < values.size(); ++i) {
        const auto &[text, tint] = values.at(i);
        m_statValues.at(i)->setText(text);
        m_statValues.at(i)->setStyleSheet(QStringLiteral("font-size: %1px; font-weight: 700; color: %2;")
                                              .arg(compact ? 16 : 20)
                                              .arg(tint ? tint->name() : QStringLiteral("white")));
        m_statTiles.at(i)->setStyleSheet(
            QStringLiteral("#statTile%1 { border-radius: 10px; background: %2; border: 1px solid %3; }")
                .arg(i)
                .arg(tint ? QStringLiteral("rgba(%1,%2,%3,0.18)").arg(tint->red()).arg(tint->green()).arg(tint->blue())
                          : QStringLiteral("rgba(255,255,255,0.10)"))
                .arg(tint ? tint->name() : QStringLiteral("rgba(255,255,255,0.18)")));
        m_statTiles.at(i)->layout()->setContentsMargins(compact ? 6 : 8, 6, compact ? 6 : 8, 6);
        row->setStretch(i, compact && i == 3 ? 2 : 1);
    }
}

void InventoryScreen::refreshList() {
    const bool voucherTab = m_voucherMode && m_tabIndex == 4;
    m_pages->setCurrentWidget(voucherTab ? m_voucherPage : static_cast<QWidget *>(m_list));
    m_search->parentWidget()->setVisible(!voucherTab);
    if (voucherTab) return;
    const QList<StockItem> all = m_all.value_or(QList<StockItem>());
    StockList::Input in;
    in.loading = !m_all && !m_allFailed;
    in.failed = m_allFailed;
    in.recipeIds = m_recipeIds;
    in.query = m_search->text();
    in.category = m_category;
    in.canDelete = false;
    auto ofTypes = [&all](const QStringList &types) {
        QList<StockItem> out;
        for (const StockItem &i : all)
            if (types.contains(i.productType)) out << i;
        return out;
    };
    const int tab = m_voucherMode ? m_tabIndex : (m_tabIndex == 0 ? 1 : 3);
    switch (tab) {
    case 0:
        in.source = all;
        in.withOptions = false;
        in.emptyText = QStringLiteral("Không có sản phẩm nào");
        break;
    case 1:
        in.source = m_voucherMode ? ofTypes({QStringLiteral("purchased"), QStringLiteral("finished")}) : all;
        in.emptyText = QStringLiteral("Chưa có hàng hoá/menu nào");
        break;
    case 2:
        in.source = ofTypes({QStringLiteral("ingredient"), QStringLiteral("semi_finished")});
        in.withToppings = false;
        in.withOptions = false;
        in.showCategoryChips = false;
        in.emptyText = QStringLiteral("Chưa có nguyên liệu nào\nThêm SP với danh mục \"Nguyên liệu\"");
        break;
    default:
        in.source = warningItems(all);
        in.showCategoryChips = false;
        in.emptyText = QStringLiteral("Tất cả sản phẩm đang đủ hàng 🎉");
        break;
    }
    m_list->setInput(std::move(in));
}

void InventoryScreen::collapseHeader() {
    if (m_headerCollapsed) return;
    m_headerCollapsed = true;
    m_header->hide();
    m_expandChip->setText((width() >= 600 ? currentTabName().replace(u'&', QStringLiteral("&&")) + u' ' : QString()) + QStringLiteral("▾"));
    m_expandChip->show();
}

void InventoryScreen::expandHeader() {
    if (!m_headerCollapsed) return;
    m_headerCollapsed = false;
    m_header->show();
    m_expandChip->hide();
}

void InventoryScreen::onScrolled(int offset, int delta) {
    if (offset <= 10) expandHeader();
    else if (delta > 4 && offset > 40) collapseHeader();
    else if (delta < -8) expandHeader();
}

void InventoryScreen::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    refreshStats();
    if (m_headerCollapsed)
        m_expandChip->setText((width() >= 600 ? currentTabName().replace(u'&', QStringLiteral("&&")) + u' ' : QString()) + QStringLiteral("▾"));
}

QCoro::Task<> InventoryScreen::togglePhieuNhap(bool value) {
    appServices(m_container).preferences().setBool(kPhieuNhapKey, value);
    m_voucherMode = value;
    m_tabIndex = 0;
    {
        const QSignalBlocker block(m_tabs);
        while (m_tabs->count() > 0) m_tabs->removeTab(0);
    }
    rebuildTabs();
    refreshList();
    co_return;
}

void InventoryScreen::onAction(const QString &value, const StockItem &item) {
    if (value == QLatin1String("receive")) {
        openReceiveSheet(item);
    } else if (value == QLatin1String("edit")) {
        openEditProduct(item);
    } else if (value == QLatin1String("topping") || value == QLatin1String("option")) {
        AppServices &services = appServices(m_container);
        SupabaseClient *client = services.client();
        if (!client) return;
        if (value == QLatin1String("topping")) {
            showToppingLinkSheet(this, *client, services.preferences(), item);
            return;
        }
        // The options sheet works on the catalogue's record; the stock-only fields stay at rest.
        ProductModel product;
        product.id = item.id;
        product.name = item.name;
        product.sku = item.sku;
        product.category = item.category;
        product.unit = item.unit;
        product.productType = item.productType;
        product.stockQty = item.stockQty;
        product.minStock = item.minStock;
        product.sellPrice = item.sellPrice;
        product.costPrice = item.costPrice;
        product.imageUrl = item.imageUrl;
        product.stationCode = item.stationCode;
        product.isTopping = item.isTopping;
        product.toppingUnit = item.toppingUnit;
        showModifierManager(this, *client, product);
    }
}

QCoro::Task<> InventoryScreen::openReceiveSheet(StockItem item) {
    std::shared_ptr<KhoRepository> repo = m_container.read(khoRepositoryProvider);
    const AsyncValue<QList<SupplierModel>> &suppliers = m_container.read(suppliersProvider);
    const QList<SupplierModel> list = suppliers.valueOrNull() ? *suppliers.valueOrNull() : QList<SupplierModel>();
    co_await showReceiveStockSheet(this, repo, item, list);
}

void InventoryScreen::openEditProduct(const StockItem &item) {
    AppServices &services = appServices(m_container);
    EditProductSheetServices s;
    s.client = services.client();
    s.preferences = &services.preferences();
    const bool editing = !item.id.isEmpty();
    const QStringList extra = inventory::extraCategories(m_all.value_or(QList<StockItem>()), EditProductSheet::kBuiltInCategories);
    std::shared_ptr<CoreProductRepository> products = m_container.read(productRepositoryProvider);
    auto sheet = std::make_shared<QPointer<EditProductSheet>>();
    QPointer<InventoryScreen> self(this);
    EditProductSheet::OnSave onSave = [products, item, editing, sheet, self](ProductFormValues v) -> QCoro::Task<> {
        return [](std::shared_ptr<CoreProductRepository> products, StockItem item, bool editing,
                  std::shared_ptr<QPointer<EditProductSheet>> sheet, QPointer<InventoryScreen> self,
                  ProductFormValues v) -> QCoro::Task<> {
            QString failure;
            try {
                if (editing) {
                    const QJsonObject changes = inventory::editChanges(item, v);
                    co_await products->update(item.id, changes);
                } else {
                    ProductCreateOptions options;
                    options.minStock = v.minStock;
                    options.productType = v.category == QStringLiteral("Nguyên liệu") ? QStringLiteral("ingredient")
                                                                                     : QStringLiteral("finished");
                    options.stationCode = v.stationCode;
                    options.imageUrl = v.imageUrl;
                    options.isTopping = v.isTopping;
                    if (v.isTopping) options.toppingUnit = v.toppingUnit;
                    options.conversionRate = v.conversionRate;
                    options.conversionUnit = v.conversionUnit;
                    const std::optional<QString> category =
                        v.category.isEmpty() ? std::nullopt : std::optional<QString>(v.category);
                    const QString unit = v.unit.isEmpty() ? QStringLiteral("phần") : v.unit;
                    QCoro::Task<QString> creating = products->create(v.name, category, unit, v.sellPrice, v.costPrice, options);
                    co_await std::move(creating);
                }
            } catch (const AppException &e) {
                failure = e.toString();
            } catch (const std::exception &e) {
                failure = QString::fromUtf8(e.what());
            }
            if (!failure.isEmpty()) {
                AppLogger::error(QStringLiteral("inventory"),
                                 editing ? QStringLiteral("Lỗi khi cập nhật món: ") + v.name + QStringLiteral(" (") + item.id + u')'
                                         : QStringLiteral("Lỗi khi tạo món: ") + v.name,
                                 failure);
                if (*sheet)
                    SnackBar::show(*sheet, editing ? QStringLiteral("Cập nhật món thất bại. Hãy chụp lại báo chủ app.")
                                                   : QStringLiteral("Tạo món thất bại. Hãy chụp lại báo chủ app."),
                                   SnackBar::Kind::Error);
                co_return;
            }
            if (!*sheet || !(*sheet)->stillShown()) co_return;
            QWidget *anchor = (*sheet)->window();
            (*sheet)->closeSheet(true);
            const QString text = editing ? QStringLiteral("✅ Cập nhật \"") + v.name + QStringLiteral("\" thành công")
                                         : QStringLiteral("✅ Đã thêm \"") + v.name + u'"' +
                                               (v.isTopping ? QStringLiteral(" (Topping)") : QString());
            SnackBar::Appearance green{kGreen, std::nullopt};
            SnackBar::show(anchor, text, green, SnackBar::kDefaultDuration);
        }(products, item, editing, sheet, self, std::move(v));
    };
    *sheet = showEditProductSheet(this, s, editing ? std::optional<StockItem>(item) : std::nullopt, extra, onSave);
}
