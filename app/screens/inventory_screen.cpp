/*
 * Shows the stock as a table or as cards and carries out the edits, stock movements and bulk
 * changes started from it. Providers feed InventoryScreen::build(), which stores their values in
 * members; refreshList() turns these, the tab, the search text and the selection into one
 * StockList::Input, and StockList::rebuild() filters it into StockTableModel, which both views
 * share. User actions travel back as signals, and the screen owns the selection and answers with a
 * new input. Coroutines copy what they need before waiting and check that the screen still exists
 * afterwards.
 */
#include "screens/inventory_screen.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QHostAddress>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QPushButton>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QScrollArea>
#include <QAction>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/providers/app_providers.h"
#include "core/providers/container/provider_container.h"
#include "core/providers/container/provider_view.h"
#include "core/repositories/core_product_repository.h"
#include "modules/kho/repository/kho_repository.h"
#include "core/services/app_services.h"
#include "core/providers/session_provider.h"
#include "core/providers/user_action_perms_provider.h"
#include "core/storage/preferences.h"
#include "core/theme/palette.h"
#include "core/theme/text_styles.h"
#include "core/utils/app_error.h"
#include "core/utils/app_logger.h"
#include "core/utils/await_guard.h"
#include "core/utils/money_formatter.h"
#include "core/utils/quantity_formatter.h"
#include "core/services/qt_http_client.h"
#include "modules/kho/screens/batch_category_dialog.h"
#include "modules/kho/screens/edit_product_sheet.h"
#include "modules/kho/screens/feature_toggle_card.h"
#include "modules/kho/screens/stock_movement_sheets.h"
#include "modules/quick_notes/quick_notes.h"
#include "platform/haptics.h"
#include "screens/screen_style.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/css_colour.h"
#include "shared/widgets/dialog_panel.h"
#include "shared/widgets/layout_clear.h"
#include "shared/widgets/material_icon_view.h"
#include "shared/widgets/module_tile.h"
#include "modules/kho/screens/modifier_manager_sheet.h"
#include "modules/kho/screens/topping_link_sheet.h"
#include "modules/kho/screens/inventory_rules.h"
#include "modules/kho/providers/kho_providers.h"
#include "modules/kho/screens/receive_stock_sheet.h"
#include "modules/kho/screens/kho_page.h"
#include "modules/kho/screens/phieu_nhap_hang_screen.h"
#include "modules/kho/screens/purchase_order_list_tab.h"
#include "shared/widgets/snack_bar.h"
#include "shared/widgets/clock_spinner.h"

namespace {

const QString kPhieuNhapKey = QStringLiteral("phieu_nhap_enabled");
const QString kCardHiddenKey = QStringLiteral("kho_an_dai_kho_nang_cao");
constexpr int kRowHeight = 50;
constexpr int kCardHeight = 100;
constexpr int kMenuWidth = 46;
constexpr int kSelectWidth = 44;
constexpr int kPictureWidth = 48;

// A whole minimum is printed without decimals and others are formatted with a precision of 3, so 5
// reads "min 5".
QString minText(Decimal minStock) { return QStringLiteral("min ") + fmtQty(minStock.toDouble(), minStock.isWhole() ? 0 : 3); }

// Both flags must be set: an item that is active but switched off for sale counts as not selling.
bool selling(const StockItem &i) { return i.isAvailable && i.isActive; }

// The colours paintPill() needs. An absent border means no outline is drawn.
struct PillLook {
    QColor text;
    QColor fill;
    std::optional<QColor> border;
};

// The category chip: the primary colour on a 7% tint of it.
PillLook categoryPill() {
    QColor fill = Palette::primary;
    fill.setAlphaF(0.07);
    return {Palette::primary, fill, std::nullopt};
}

// The selling badge: green when selling, red otherwise, each with its pale fill and border.
PillLook sellingPill(bool on) {
    if (on) return {Palette::success, Palette::successTint, Palette::successLight};
    return {Palette::error, Palette::errorTint, Palette::errorBorder};
}

// Draws `text` in a rounded pill (radius 6) at the left of `box`, as wide as the text needs and
// no wider than the box; answers the pill's rectangle. An empty text draws an empty pill.
QRectF paintPill(QPainter *p, const QRectF &box, const QString &text, const PillLook &look, const QFont &font) {
    const QFontMetricsF fm(font);
    const qreal height = std::min(box.height(), fm.height() + 4);
    // The text gets 6 px on both sides: 40 px of text makes a 52 px pill. The floor of 16 keeps an
    // empty text visible as a small pill, and the box's width is the upper limit.
    const qreal width = std::min(box.width(), std::max<qreal>(16, fm.horizontalAdvance(text) + 12));
    const QRectF pill(box.left(), box.center().y() - height / 2, width, height);
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setBrush(look.fill);
    p->setPen(look.border ? QPen(*look.border, 0.8) : QPen(Qt::NoPen));
    p->drawRoundedRect(pill, 6, 6);
    p->setFont(font);
    p->setPen(look.text);
    // Elided to the pill's width less the same 12 px of padding, so text that hit the upper limit
    // ends in an ellipsis instead of being cut.
    p->drawText(pill.adjusted(6, 0, -6, 0), Qt::AlignVCenter | Qt::AlignLeft, fm.elidedText(text, Qt::ElideRight, pill.width() - 12));
    p->restore();
    // The caller needs the real width to place the next pill beside this one, as the cards do.
    return pill;
}

QFont pillFont(const QFont &base, bool badge) {
    QFont f = base;
    f.setPixelSize(badge ? TextSize::caption : TextSize::small);
    f.setWeight(badge ? QFont::Bold : QFont::DemiBold);
    return f;
}

// The table's category and selling columns as pills; the other columns as the model gives them.
class StockCellDelegate : public QStyledItemDelegate {
public:
    StockCellDelegate(StockTableModel *model, QObject *parent) : QStyledItemDelegate(parent), m_model(model) {}
    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
        const int column = index.column();
        if (column != StockTableModel::Category && column != StockTableModel::Status) {
            QStyledItemDelegate::paint(p, option, index);
            return;
        }
        const StockItem &item = m_model->itemAt(index.row());
        // These two columns skip the base class's painting, so the row background and the bottom
        // rule, which the style sheet gives the other columns, are drawn by hand. Without them a
        // selected row would show gaps at the pills.
        p->fillRect(option.rect, index.data(Qt::BackgroundRole).value<QColor>());
        p->save();
        p->setPen(Palette::rowRule);
        p->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        p->restore();
        const QRectF box = QRectF(option.rect).adjusted(8, 6, -8, -6);
        if (column == StockTableModel::Category)
            paintPill(p, box, categoryChipText(item.category), categoryPill(), pillFont(option.font, false));
        else
            paintPill(p, box, sellingBadgeText(selling(item)), sellingPill(selling(item)), pillFont(option.font, true));
    }

private:
    StockTableModel *m_model;
};

// The cards of narrow windows, painted from the table's model.
class StockCardDelegate : public QStyledItemDelegate {
public:
    // Takes a pointer to the list's selecting flag rather than its value. The flag is read at each
    // paint, so StockList can change it without replacing the delegate.
    StockCardDelegate(StockTableModel *model, const bool *selecting, QObject *parent)
        : QStyledItemDelegate(parent), m_model(model), m_selecting(selecting) {}

    // One fixed height for every card, which the view relies on because it is set to uniform item
    // sizes.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override {
        return {option.rect.width(), kCardHeight};
    }
    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
        const StockItem &item = m_model->itemAt(index.row());
        const bool recipe = m_model->isRecipeTracked(item);
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const bool selected = m_model->isSelected(item);
        // The 3 px above and below leave a 6 px gap between neighbouring cards. The 12 px at the
        // right is counted again in the list's click test for the menu area.
        const QRectF card = QRectF(option.rect).adjusted(12, 3, -12, -3);
        QPainterPath path;
        path.addRoundedRect(card, 12, 12);
        p->fillPath(path, selected ? Palette::infoTint : QColor(Qt::white));
        p->setPen(selected ? QPen(Palette::infoAccent, 2) : QPen(Palette::readOnlyFill, 1));
        p->drawPath(path);
        // The square on the left: a check box while selecting, else the picture.
        const QRectF square(card.left() + 10, card.center().y() - 22, 44, 44);
        if (m_selecting && *m_selecting) {
            p->setPen(QPen(selected ? Palette::infoAccent : Palette::textMutedInventory, 2));
            p->setBrush(selected ? Palette::infoAccent : QColor(Qt::white));
            // Shrinks the 44 px square to a 22 px check box with the same centre, so the text
            // beside it does not move when selecting starts.
            const QRectF box = square.adjusted(11, 11, -11, -11);
            p->drawRoundedRect(box, 4, 4);
            if (selected) {
                p->setPen(QPen(Qt::white, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                const QPointF a(box.left() + 5, box.center().y()), b(box.left() + 9.5, box.bottom() - 6), c(box.right() - 5, box.top() + 6);
                p->drawPolyline(QList<QPointF>{a, b, c});
            }
            // The check box left a fill brush behind; it is cleared before the rest of the card is
            // drawn.
            p->setBrush(Qt::NoBrush);
        } else {
            p->drawPixmap(square.toRect(), m_model->pictureOf(item, 44));
        }
        // Text starts at 64: 10 px of margin, the 44 px square and another 10 px. On the right the
        // width of the menu dots is left free, so no text runs under them.
        const QRectF inner = card.adjusted(64, 8, -kMenuWidth, -8);
        QFont bold = option.font;
        bold.setBold(true);
        bold.setPixelSize(TextSize::bodyLarge);
        QFont small = option.font;
        small.setPixelSize(TextSize::small);
        p->setFont(bold);
        p->setPen(Palette::textStrong);
        const QRectF priceBox(inner.right() - 120, inner.top(), 120, 20);
        // The name stops 126 px before the right edge, 120 for the price box and 6 as a gap. The
        // eliding width is the same number, so the two must change together.
        p->drawText(QRectF(inner.left(), inner.top(), inner.width() - 126, 20), Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(bold).elidedText(item.name, Qt::ElideRight, int(inner.width() - 126)));
        p->drawText(priceBox, Qt::AlignRight | Qt::AlignVCenter, fmtVnd(item.sellPrice));
        p->setFont(small);
        p->setPen(Palette::textMutedInventory);
        if (item.sku) p->drawText(QRectF(inner.left(), inner.top() + 20, inner.width() - 126, 16), Qt::AlignLeft, *item.sku);
        QString stock = QStringLiteral("Tồn: ") + (recipe ? QStringLiteral("Theo công thức") : item.stockLabel());
        // The minimum is left out when it is zero, and for items tracked by recipe, whose own
        // quantity is not shown either.
        if (item.minStock > 0 && !recipe) stock += QStringLiteral("  ·  min ") + fmtQty(item.minStock.toDouble());
        p->setPen(inventory::statusColor(item.status(), recipe));
        p->drawText(QRectF(inner.left(), inner.top() + 38, inner.width() - 126, 18), Qt::AlignLeft, stock);
        // The category chip and, 6 px after it, the selling badge, on the last line.
        const QRectF last(inner.left(), inner.top() + 58, inner.width(), 18);
        // The chip may take up to 55 % of the line: on 300 px it stops at 165. The badge gets what
        // the chip really used up, less the gap, so a short category leaves it more room.
        const QRectF chip = paintPill(p, QRectF(last.left(), last.top(), last.width() * 0.55, last.height()),
                                      categoryChipText(item.category), categoryPill(), pillFont(option.font, false));
        paintPill(p, QRectF(chip.right() + 6, last.top(), last.right() - chip.right() - 6, last.height()),
                  sellingBadgeText(selling(item)), sellingPill(selling(item)), pillFont(option.font, true));
        QFont dots = option.font;
        dots.setPixelSize(TextSize::headlineSmall);
        p->setFont(dots);
        p->setPen(Palette::textMutedInventory);
        // Painted only; there is no button here. StockList decides by the click's position whether
        // these dots were meant, using the same kMenuWidth.
        p->drawText(QRectF(card.right() - kMenuWidth, card.top(), kMenuWidth, card.height()), Qt::AlignCenter,
                    QStringLiteral("⋮"));
        p->restore();
    }

private:
    StockTableModel *m_model;
    const bool *m_selecting;
};

// Menu entries in the dark text colour, the delete entry in red, as the rows' menus draw them.
class MenuRowStyle : public QProxyStyle {
public:
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override {
        const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
        if (element == CE_MenuItem && item) {
            // The option is const, so a copy carries the new colours. Three palette roles are set
            // because styles differ in which one they use for menu text.
            QStyleOptionMenuItem copy(*item);
            const QColor color = item->text == kDeleteLabel ? Palette::error : Palette::textStrong;
            copy.palette.setColor(QPalette::Text, color);
            copy.palette.setColor(QPalette::ButtonText, color);
            copy.palette.setColor(QPalette::WindowText, color);
            QProxyStyle::drawControl(element, &copy, painter, widget);
            return;
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }
    // Shared by menuEntries() and the comparison above. The delete entry is recognised by its
    // text, so a label written out separately would lose its red colour as soon as the two
    // differed.
    static inline const QString kDeleteLabel = QStringLiteral("Xóa món");
};

// QWidget::setStyle does not take ownership, so one style serves the menus and is parented to the
// application, which deletes it at the end. Making a style per menu would leave one behind each
// time.
MenuRowStyle &menuRowStyle() {
    static MenuRowStyle *style = [] {
        auto *s = new MenuRowStyle;
        s->setParent(qApp);
        return s;
    }();
    return *style;
}

// An 18-px glyph in the entry's colour.
QIcon menuIcon(const QString &glyph, const QColor &color) {
    // 36 device pixels at a ratio of 2 are 18 logical ones, which keeps the glyph sharp on dense
    // screens. The painter below works in logical units.
    QPixmap pm(36, 36);
    pm.setDevicePixelRatio(2);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    QFont f = p.font();
    f.setPixelSize(TextSize::bodyLarge);
    p.setFont(f);
    p.setPen(color);
    p.drawText(QRectF(0, 0, 18, 18), Qt::AlignCenter, glyph);
    return QIcon(pm);
}

QPushButton *barButton(const QString &text, const QString &name, const QColor &color) {
    auto *b = new QPushButton(text);
    b->setObjectName(name);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 14px;"
                                    " padding: 4px 12px; min-height: 28px; max-height: 28px; font-weight: 600; }")
                         .arg(color.name()));
    return b;
}

void greenSnack(QWidget *anchor, const QString &text) {
    SnackBar::Appearance green{Palette::success, QString()};
    SnackBar::show(anchor, text, green, SnackBar::kDefaultDuration);
}

// "Hủy" and the red "Xác nhận xóa" under a red warning; true only for the red button.
QCoro::Task<bool> confirmDelete(QWidget *anchor, QString title, QString text) {
    auto *panel = new DialogPanel(title);
    panel->setObjectName(QStringLiteral("confirmDeleteDialog"));
    panel->setTitleIcon(QStringLiteral("error_outline"), Palette::error, 24);
    // The paragraph is created empty, switched to plain text and then filled, because the text is
    // set by callers and must be shown as written.
    QLabel *body = panel->addParagraph(QString());
    body->setTextFormat(Qt::PlainText);
    body->setText(text);
    QPushButton *cancel = panel->addAction(QStringLiteral("Hủy"));
    cancel->setObjectName(QStringLiteral("confirmCancel"));
    QPushButton *remove = panel->addAction(QStringLiteral("Xác nhận xóa"), DialogPanel::ActionStyle::Filled);
    remove->setObjectName(QStringLiteral("confirmDelete"));
    remove->setStyleSheet(QStringLiteral("QPushButton { min-height: 0; background: " THEME_ERROR "; color: white; border-radius: 10px;"
                                         " padding: 8px 18px; font-weight: 600; }"));
    BottomSheetHost::Options options;
    options.placement = BottomSheetHost::Placement::Center;
    BottomSheetHost *host = BottomSheetHost::open(anchor, panel, options);
    // The button handlers hold a weak pointer, so a click does nothing once the host is gone.
    QPointer<BottomSheetHost> guard(host);
    QObject::connect(cancel, &QPushButton::clicked, host, [guard] {
        if (guard) guard->finish(false);
    });
    QObject::connect(remove, &QPushButton::clicked, host, [guard] {
        if (guard) guard->finish(true);
    });
    const QVariant answer = co_await host->result();
    // An answer without a value counts as no, so closing the dialog by other means than the red
    // button deletes nothing.
    co_return answer.isValid() && answer.toBool();
}

// The header figures' sizes are fractional logical pixels, which a style sheet's px would round.
constexpr double kHeaderValuePx = 14;
constexpr double kHeaderLabelPx = 9.5;

void setHeaderFigureFont(QLabel *label, double px, QFont::Weight weight, double spacing) {
    QFont f = label->font();
    // QFont takes whole pixels but fractional points, so the size goes through points at the
    // label's own resolution: 9.5 px at 96 dpi is 7.125 pt.
    f.setPointSizeF(px * 72.0 / label->logicalDpiY());
    f.setWeight(weight);
    f.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    label->setFont(f);
}

QLabel *inventoryLabel(const QString &text, const QString &style) {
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
    b->setStyleSheet(QStringLiteral("QToolButton { color: white; background: " THEME_ALPHA(THEME_WHITE, 0.12) "; border: none;"
                                    " border-radius: 8px; " THEME_FONT(SUBTITLE) " min-width: 34px; min-height: 34px; }"));
    return b;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Model

void StockTableModel::setItems(QList<StockItem> items, QSet<QString> recipeIds) {
    // The rows are replaced as a whole inside a model reset, which tells both views to drop what
    // they know about the old rows. Items and recipe ids change together, because the stock text
    // and its colour depend on both.
    beginResetModel();
    m_items = std::move(items);
    m_recipeIds = std::move(recipeIds);
    endResetModel();
}

void StockTableModel::setSelection(QSet<QString> selected, bool showCheckbox, bool allSelected) {
    // Compared before the members are overwritten; afterwards the old header state could no longer
    // be told from the new one.
    const bool headerChanged = showCheckbox != m_showCheckbox || allSelected != m_allSelected;
    m_selected = std::move(selected);
    m_showCheckbox = showCheckbox;
    m_allSelected = allSelected;
    // An empty model has no valid corner indexes, so the signal is skipped. Otherwise the whole
    // grid is reported, since background and check state vary with the selection across a row.
    if (!m_items.isEmpty()) emit dataChanged(index(0, 0), index(int(m_items.size()) - 1, ColumnCount - 1));
    if (headerChanged) emit headerDataChanged(Qt::Horizontal, Select, Select);
}

void StockTableModel::setPictures(StockPictures *pictures) {
    // The model keeps a plain pointer; the pictures belong to the list that made them. Null is
    // accepted and leaves the category icons in place.
    m_pictures = pictures;
    if (!pictures) return;
    connect(pictures, &StockPictures::loaded, this, [this](const QString &url) {
        // Several items may use one URL, so the search goes on through the rows after the first
        // match. Just the picture cell is reported, which repaints the row without a reset.
        for (int r = 0; r < m_items.size(); ++r)
            if (m_items.at(r).imageUrl == url) emit dataChanged(index(r, Picture), index(r, Picture));
    });
}

// Asking for a picture also starts its download the first time, so painting a row is what loads
// it. Until the picture arrives, or when it cannot be had, the category icon is used; `size`
// applies to that icon alone.
QPixmap StockTableModel::pictureOf(const StockItem &item, int size) const {
    if (item.imageUrl && !item.imageUrl->isEmpty() && m_pictures)
        if (const std::optional<QPixmap> own = m_pictures->picture(*item.imageUrl)) return *own;
    return categoryIcon(item.category, size);
}

// Recipe-tracked items have no figure of their own, so they get a fixed phrase in place of the two
// lines for quantity and minimum.
QString StockTableModel::stockText(const StockItem &item) const {
    if (isRecipeTracked(item)) return QStringLiteral("Theo công thức");
    return item.stockLabel() + u'\n' + minText(item.minStock);
}

QVariant StockTableModel::data(const QModelIndex &index, int role) const {
    // Protects the list access below: a row at or past the end answers with an empty value.
    if (!index.isValid() || index.row() >= m_items.size()) return {};
    const StockItem &item = m_items.at(index.row());
    if (role == Qt::DisplayRole) {
        // The check box and picture columns have no case, so they leave the switch and end at the
        // empty value at the bottom.
        switch (index.column()) {
        case Name: return item.sku ? item.name + u'\n' + *item.sku : item.name;
        case Category: return categoryChipText(item.category);
        case Stock: return stockText(item);
        case Price: return fmtVnd(item.sellPrice);
        case Status: return sellingBadgeText(selling(item));
        case Menu: return QStringLiteral("⋮");
        }
    }
    if (role == Qt::DecorationRole && index.column() == Picture) return pictureOf(item);
    if (role == Qt::CheckStateRole && index.column() == Select && m_showCheckbox)
        return m_selected.contains(item.id) ? Qt::Checked : Qt::Unchecked;
    // StockCellDelegate reads this role for the pill columns, so selected rows get the same tint
    // in every column.
    if (role == Qt::BackgroundRole) return m_selected.contains(item.id) ? Palette::infoTint : QColor(Qt::white);
    if (role == Qt::ForegroundRole) {
        if (index.column() == Stock) return inventory::statusColor(item.status(), isRecipeTracked(item));
        if (index.column() == Status) return selling(item) ? Palette::success : Palette::error;
        if (index.column() == Category || index.column() == Menu) return Palette::textMutedInventory;
        return Palette::textStrong;
    }
    if (role == Qt::TextAlignmentRole && index.column() == Menu) return int(Qt::AlignCenter);
    if (role == Qt::ToolTipRole && index.column() == Menu) return QStringLiteral("Thao tác");
    return {};
}

QVariant StockTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Headings start where their cells' text starts (the header's own default centres them).
    if (orientation == Qt::Horizontal && role == Qt::TextAlignmentRole)
        return int(section == Select || section == Menu ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignVCenter);
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    // The header's check box is a character, not a control. It is empty without the right to
    // manage in bulk, and its tick follows the flag passed to setSelection().
    if (section == Select) return m_showCheckbox ? (m_allSelected ? QStringLiteral("☑") : QStringLiteral("☐")) : QString();
    // Positions are column numbers, so the order must match the model's columns. The first entry
    // is empty because the check box column was answered above.
    static const QStringList titles{QString(), QStringLiteral("Ảnh"), QStringLiteral("Tên món & SKU"), QStringLiteral("Danh mục"),
                                    QStringLiteral("Tồn kho & Min"), QStringLiteral("Giá bán"),
                                    QStringLiteral("Trạng thái"), QStringLiteral("⋯")};
    return titles.value(section);
}

QPair<QString, QColor> categoryIconStyle(const std::optional<QString> &category) {
    // Exact text only: "đồ uống" or " Đồ uống" is not the drinks category.
    if (category == QStringLiteral("Đồ uống")) return {QStringLiteral("☕"), Palette::info};
    if (category == QStringLiteral("Đồ ăn")) return {QStringLiteral("🍽"), Palette::warning};
    if (category == QStringLiteral("Tráng miệng")) return {QStringLiteral("🍰"), Palette::categoryDessert};
    // An item without a category ends here as well, since an empty optional equals none of the
    // names.
    return {QStringLiteral("🍔"), Palette::primary};
}

// The fallback replaces a missing category; an empty string is a value and stays empty.
QString categoryChipText(const std::optional<QString> &category) { return category.value_or(QStringLiteral("Chung")); }

QString sellingBadgeText(bool selling) { return selling ? QStringLiteral("Đang bán") : QStringLiteral("Tạm ngưng bán"); }

// Decides which picture addresses may be fetched: https with a host name, or plain http to this
// same machine. Other schemes, such as file, are refused.
bool StockPictures::allowedUrl(const QUrl &url) {
    if (!url.isValid()) return false;
    if (url.scheme() == QLatin1String("https")) return !url.host().isEmpty();
    if (url.scheme() != QLatin1String("http")) return false;
    const QString host = url.host();
    if (host == QLatin1String("localhost")) return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

QPixmap categoryIcon(const std::optional<QString> &category, int size) {
    const auto [glyph, color] = categoryIconStyle(category);
    // Twice the pixels at a ratio of 2, so `size` stays the logical width and the drawing below
    // can use it directly.
    QPixmap pm(size * 2, size * 2);
    pm.setDevicePixelRatio(2);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    QColor tint = color;
    tint.setAlpha(36);
    p.setBrush(tint);
    p.drawRoundedRect(QRectF(0, 0, size, size), size / 4.0, size / 4.0);
    QFont f = p.font();
    // The glyph takes nine sixteenths of the tile in whole pixels: 32 gives 18, and 44 gives 24
    // after rounding down.
    f.setPixelSize(size * 9 / 16);
    p.setFont(f);
    p.setPen(color);
    p.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, glyph);
    return pm;
}

// Answers at once from what is already loaded and otherwise starts a download and returns nothing.
// The caller shows a substitute and asks again after loaded() is emitted, so painting is not held
// up by the network.
std::optional<QPixmap> StockPictures::picture(const QString &url) {
    if (const auto it = m_done.constFind(url); it != m_done.constEnd()) return *it;
    // A URL stays in m_asked after its first request, whether it is running, failed or was
    // refused. Repaints are frequent, and without this set each of them would send another request
    // for a picture that did not load.
    if (m_asked.contains(url) || !m_http) return std::nullopt;
    m_asked.insert(url);
    // Plain http from elsewhere could be changed on the way; those rows keep the category icon.
    if (!allowedUrl(QUrl(url))) return std::nullopt;
    QPointer<StockPictures> self(this);
    // The coroutine takes its data as parameters, not captures. This lambda is a temporary that is
    // gone after the call, while parameters are copied into the coroutine's frame and survive the
    // wait.
    [](QPointer<StockPictures> self, HttpClientPtr http, QString url) -> QCoro::Task<> {
        using namespace std::chrono_literals;
        QPixmap pixmap;
        bool ok = false;
        const AwaitGuard guard(self);
        try {
            HttpRequest request;
            request.url = QUrl(url);
            request.timeout = 15s;
            const HttpResponse response = co_await http->send(request);
            // Tested from left to right: a bad status or too large a body stops before the image
            // decoder sees the data. Exceptions leave ok false, so a failed request ends silently
            // with the category icon.
            ok = response.statusCode == 200 && response.body.size() <= kMaxPictureBytes && pixmap.loadFromData(response.body);
        } catch (...) {
        }
        // The object may have been deleted during the request, so this test precedes the first use
        // of self.
        if (!guard || !ok) co_return;
        // The shorter side becomes 64 and the longer one may exceed it: 200 x 100 is stored as 128
        // x 64. Keeping small copies limits memory when the stock list is long.
        self->m_done.insert(url, pixmap.scaled(64, 64, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation));
        emit self->loaded(url);
    }(self, m_http, url);
    return std::nullopt;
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

    m_featureSlot = new QVBoxLayout;
    m_featureSlot->setContentsMargins(12, 6, 12, 6);
    col->addLayout(m_featureSlot);

    // Creates m_selectionBar, which the next line puts into the layout.
    buildSelectionBar();
    col->addWidget(m_selectionBar);

    m_selectAllCards = new QPushButton;
    m_selectAllCards->setObjectName(QStringLiteral("selectAllCards"));
    m_selectAllCards->setCursor(Qt::PointingHandCursor);
    m_selectAllCards->setStyleSheet(QStringLiteral("QPushButton { text-align: left; background: transparent; border: none;"
                                                   " color: " THEME_TEXT_STRONG "; font-weight: 600; padding: 6px 14px; min-height: 30px; }"));
    m_selectAllCards->hide();
    connect(m_selectAllCards, &QPushButton::clicked, this, [this] {
        // The button works as a switch: with every filtered row already selected it clears the
        // selection, otherwise it sends the ids of the rows that passed the filter.
        if (allSelected()) emit clearSelection();
        else emit selectAll(filteredIds());
    });
    col->addWidget(m_selectAllCards);

    // One model serves the table and the cards, so a change of window width swaps the view and
    // leaves the data alone. It must exist before the views and delegates that receive it.
    m_model = new StockTableModel(this);
    m_pictures = new StockPictures(std::make_shared<QtHttpClient>(), this);
    m_model->setPictures(m_pictures);
    m_body = new QStackedWidget;
    m_table = new QTableView;
    m_table->setObjectName(QStringLiteral("stockTable"));
    m_table->setModel(m_model);
    m_table->setIconSize(QSize(32, 32));
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->verticalHeader()->setDefaultSectionSize(kRowHeight);
    m_table->horizontalHeader()->setFixedHeight(42);
    // Widths are fixed because sizeColumns() works them out. The stretching last section is
    // switched off for the same reason, or it would override the width of the menu column.
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->horizontalHeader()->setStretchLastSection(false);
    m_table->horizontalHeader()->setSectionsClickable(true);
    m_table->horizontalHeader()->setHighlightSections(false);
    // Qt's own selection is not used. What is selected lives in the ids of the input, which
    // outlast model resets and rows hidden by a filter.
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setFocusPolicy(Qt::NoFocus);
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_table->setShowGrid(false);
    m_table->setWordWrap(true);
    // A scroll bar that is always present keeps the viewport's width the same whether there are
    // few rows or many, so the columns do not shift as the filter changes.
    m_table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_table->setStyleSheet(QStringLiteral(
        "QTableView { background: white; border: none; " THEME_FONT(LABEL) " }"
        " QTableView::item { border-bottom: 1px solid " THEME_ROW_RULE "; padding-left: 8px; }"
        // Headings at the cells' text: their padding plus the item view's own text margin.
        " QHeaderView::section { background: " THEME_STOCK_HEADER_FILL "; color: " THEME_TEXT_SECONDARY "; font-weight: 600; border: none; padding-left: 12px; }"
        " QScrollBar:vertical { width: 8px; background: " THEME_RULE_WARM "; } QScrollBar::handle:vertical { background: " THEME_STOCK_SCROLL_HANDLE "; }"));
    m_table->setItemDelegate(new StockCellDelegate(m_model, m_table));
    m_cards = new QListView;
    m_cards->setObjectName(QStringLiteral("stockCards"));
    m_cards->setModel(m_model);
    m_cards->setItemDelegate(new StockCardDelegate(m_model, &m_cardsSelecting, m_cards));
    m_cards->setUniformItemSizes(true);
    m_cards->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_cards->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_cards->setSelectionMode(QAbstractItemView::NoSelection);
    // Makes the list emit a signal for context-menu requests, which is how a long press arrives
    // further down.
    m_cards->setContextMenuPolicy(Qt::CustomContextMenu);
    m_cards->setStyleSheet(QStringLiteral("QListView { background: " THEME_SURFACE "; border: none; }"));
    m_empty = new QLabel;
    m_empty->setObjectName(QStringLiteral("stockEmpty"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setWordWrap(true);
    m_empty->setStyleSheet(QStringLiteral("color: " THEME_TEXT_HINT "; " THEME_FONT(BODY_LARGE)));
    m_body->addWidget(m_table);
    m_body->addWidget(m_cards);
    m_body->addWidget(m_empty);
    m_loadingPage = new QWidget;
    auto *loading = new QVBoxLayout(m_loadingPage);
    auto *spinner = new ClockSpinner(32, Palette::secondary, m_loadingPage, 3);
    spinner->setObjectName(QStringLiteral("stockLoading"));
    loading->addWidget(spinner, 0, Qt::AlignCenter);
    m_body->addWidget(m_loadingPage);
    col->addWidget(m_body, 1);

    m_footerRow = new QWidget;
    m_footerRow->setObjectName(QStringLiteral("stockFooterRow"));
    m_footerRow->setFixedHeight(36);
    m_footerRow->setAttribute(Qt::WA_StyledBackground, true);
    m_footerRow->setStyleSheet(QStringLiteral("#stockFooterRow { background: " THEME_SURFACE "; }"));
    auto *footerLine = new QHBoxLayout(m_footerRow);
    footerLine->setContentsMargins(12, 0, 8, 0);
    m_footer = new QLabel;
    m_footer->setObjectName(QStringLiteral("stockFooter"));
    m_footer->setStyleSheet(QStringLiteral("color: " THEME_TEXT_MUTED_INVENTORY ";"));
    footerLine->addWidget(m_footer, 1);
    m_topLink = new QPushButton(QStringLiteral("Lên đầu trang"));
    m_topLink->setObjectName(QStringLiteral("stockTopLink"));
    m_topLink->setIcon(MaterialIconView::icon(QStringLiteral("arrow_upward"), Palette::purchaseAccent, 16));
    m_topLink->setCursor(Qt::PointingHandCursor);
    m_topLink->setFlat(true);
    m_topLink->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; color: " THEME_PURCHASE_ACCENT ";"
                                            " font-weight: 600; padding: 4px 6px; min-height: 0; }"));
    m_topLink->hide();
    connect(m_topLink, &QPushButton::clicked, this, [this] { scrollToTop(); });
    footerLine->addWidget(m_topLink);
    col->addWidget(m_footerRow);

    // A child of the card list and in no layout, so it floats above the cards. Its position is set
    // by hand in refreshTopControls().
    m_topButton = new QPushButton(m_cards);
    m_topButton->setObjectName(QStringLiteral("stockTopButton"));
    m_topButton->setToolTip(QStringLiteral("Lên đầu trang"));
    m_topButton->setAccessibleName(QStringLiteral("Lên đầu trang"));
    m_topButton->setIcon(MaterialIconView::icon(QStringLiteral("arrow_upward"), Qt::white, 22));
    m_topButton->setIconSize(QSize(22, 22));
    m_topButton->setFixedSize(44, 44);
    m_topButton->setCursor(Qt::PointingHandCursor);
    m_topButton->setStyleSheet(QStringLiteral("QPushButton { background: " THEME_TEXT_STRONG "; border: none; border-radius: 22px;"
                                              " min-height: 0; padding: 0; } QPushButton:hover { background: " THEME_STONE_INK "; }"));
    m_topButton->hide();
    connect(m_topButton, &QPushButton::clicked, this, [this] { scrollToTop(); });
    m_cards->installEventFilter(this);
    // The viewport is watched and not the table, since the columns are measured against the
    // viewport's width.
    m_table->viewport()->installEventFilter(this);
    // On each step the animated value is copied to the scroll bar of the view on show. The view is
    // looked up every time, because a resize may swap table and cards while the animation runs.
    m_toTop = std::make_unique<TileTween>([this] {
        QAbstractItemView *view = m_body->currentWidget() == m_table ? static_cast<QAbstractItemView *>(m_table) : m_cards;
        view->verticalScrollBar()->setValue(int(std::lround(m_toTop->value())));
    });

    // A click in the table is told apart by column: the last opens the menu, the first toggles the
    // row, and the rest count as a tap on the item. Without the bulk right the first column acts
    // like the rest.
    connect(m_table, &QTableView::clicked, this, [this](const QModelIndex &index) {
        if (index.column() == StockTableModel::Menu) openMenu(index.row());
        else if (index.column() == StockTableModel::Select && m_input.canManageBulk) {
            Haptics::selectionClick();
            emit toggleSelect(m_model->itemAt(index.row()).id);
        } else tapRow(index.row());
    });
    connect(m_table->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
        if (section == StockTableModel::Select) tapHeaderBox();
    });
    connect(m_cards, &QListView::clicked, this, [this](const QModelIndex &index) {
        // The clicked signal carries the row but not the position, so the cursor is asked. The
        // menu area is the card's 12 px margin plus the width of the dots: with a right edge at
        // 400, clicks from 342 onwards open the menu.
        const QPoint at = m_cards->viewport()->mapFromGlobal(QCursor::pos());
        const QRect rect = m_cards->visualRect(index);
        if (at.x() >= rect.right() - 12 - kMenuWidth) openMenu(index.row());
        else tapRow(index.row());
    });
    // A press held on a touch screen reaches the list as a context-menu request.
    connect(m_cards, &QListView::customContextMenuRequested, this, [this](const QPoint &at) {
        const QModelIndex index = m_cards->indexAt(at);
        if (index.isValid()) longPressCard(index.row());
    });
    // The two views share one last offset and one away-from-top flag. The step since the last
    // value goes out with the offset, so that the screen can tell scrolling up from scrolling
    // down.
    for (QAbstractItemView *view : {static_cast<QAbstractItemView *>(m_table), static_cast<QAbstractItemView *>(m_cards)}) {
        connect(view->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
            const int delta = value - m_lastOffset;
            m_lastOffset = value;
            // The controls are refreshed when the 180 px line is crossed, not on every scroll
            // step.
            if (const bool away = value > 180; away != m_awayFromTop) {
                m_awayFromTop = away;
                refreshTopControls();
            }
            emit scrolled(value, delta);
        });
    }
}

// Builds the dark bar once with fixed buttons; refreshSelectionBar() later changes texts and
// visibility. The buttons just emit signals, and the screen checks the rights again before it
// acts. The scroll area lets the row be wider than a narrow window without forcing that width on
// the list.
void StockList::buildSelectionBar() {
    m_selectionBar = new QScrollArea;
    auto *bar = static_cast<QScrollArea *>(m_selectionBar);
    bar->setObjectName(QStringLiteral("selectionBar"));
    bar->setFrameShape(QFrame::NoFrame);
    bar->setWidgetResizable(true);
    bar->setFixedHeight(48);
    bar->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    bar->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    bar->setStyleSheet(QStringLiteral("QScrollArea, #selectionRow { background: " THEME_TEXT_STRONG "; }"));
    auto *inner = new QWidget;
    inner->setObjectName(QStringLiteral("selectionRow"));
    auto *row = new QHBoxLayout(inner);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(8);
    m_selectionCount = barButton(QString(), QStringLiteral("selectionCount"), Palette::selectionCountText);
    connect(m_selectionCount, &QPushButton::clicked, this, [this] { emit clearSelection(); });
    row->addWidget(m_selectionCount);
    QPushButton *on = barButton(QStringLiteral("Bật bán"), QStringLiteral("batchOn"), Palette::success);
    connect(on, &QPushButton::clicked, this, [this] { emit batchAvailability(true); });
    QPushButton *off = barButton(QStringLiteral("Tắt bán"), QStringLiteral("batchOff"), Palette::secondary);
    connect(off, &QPushButton::clicked, this, [this] { emit batchAvailability(false); });
    QPushButton *category = barButton(QStringLiteral("Đổi danh mục"), QStringLiteral("batchCategory"), Palette::switchOn);
    // Passes the category names of the current source along, so the dialog can offer them.
    connect(category, &QPushButton::clicked, this, [this] { emit batchCategory(m_chipNames); });
    m_batchDelete = barButton(QString(), QStringLiteral("batchDelete"), Palette::error);
    connect(m_batchDelete, &QPushButton::clicked, this, [this] { emit batchDelete(); });
    for (QPushButton *b : {on, off, category, m_batchDelete}) row->addWidget(b);
    row->addStretch();
    bar->setWidget(inner);
    m_selectionBar->hide();
}

void StockList::refreshSelectionBar() {
    // Counts the whole selection, including items the present filter hides, because the bulk
    // actions apply to those too. The delete button has its own right and may be missing while the
    // other buttons show.
    const int n = int(m_input.selectedIds.size());
    m_selectionBar->setVisible(n > 0 && m_input.canManageBulk);
    m_selectionCount->setText(QStringLiteral("✕  Đã chọn: ") + QString::number(n) + QStringLiteral(" món"));
    m_batchDelete->setText(QStringLiteral("Xóa (") + QString::number(n) + QStringLiteral(") món"));
    m_batchDelete->setVisible(m_input.canDelete);
}

void StockList::setFeatureCard(QWidget *card) {
    if (m_featureCard == card) return;
    // Taking a card out of the layout does not delete it. Passing null just empties the slot.
    if (m_featureCard) m_featureSlot->removeWidget(m_featureCard);
    m_featureCard = card;
    if (card) {
        m_featureSlot->addWidget(card);
        card->setVisible(m_input.showFeatureCard);
    }
}

void StockList::setInput(Input input) {
    // The input replaces the previous one completely, so the caller must fill in everything that
    // differs from the defaults.
    m_input = std::move(input);
    rebuild();
}

bool StockList::allSelected() const {
    // Needed because all_of is true for an empty range: without this an empty list would show a
    // ticked box.
    if (m_filtered.isEmpty()) return false;
    return std::all_of(m_filtered.begin(), m_filtered.end(), [this](const StockItem &i) { return m_input.selectedIds.contains(i.id); });
}

// The ids of the rows on show, not of the source, so "select all" during a search takes in just
// the matches.
QStringList StockList::filteredIds() const {
    QStringList ids;
    ids.reserve(m_filtered.size());
    for (const StockItem &i : m_filtered) ids << i.id;
    return ids;
}

void StockList::tapHeaderBox() {
    // The header section stays clickable without the bulk right, so the right is tested here.
    if (!m_input.canManageBulk) return;
    Haptics::selectionClick();
    if (allSelected()) emit clearSelection();
    else emit selectAll(filteredIds());
}

void StockList::tapRow(int row) {
    // Guards the list access, as the row number comes from a view.
    if (row < 0 || row >= m_filtered.size()) return;
    // One tap has two meanings: while selecting it toggles the item, otherwise it opens the edit
    // sheet through the same action signal as the menu.
    if (selecting()) emit toggleSelect(m_filtered.at(row).id);
    else emit action(QStringLiteral("edit"), m_filtered.at(row));
}

// Toggles the pressed card without asking whether selecting is already on, so a long press can
// start a selection.
void StockList::longPressCard(int row) {
    if (!m_input.canManageBulk || row < 0 || row >= m_filtered.size()) return;
    emit toggleSelect(m_filtered.at(row).id);
}

// Derives everything visible from m_input. The filtered rows come first, since the tick state, the
// footer and the choice of page depend on them, and showBody() comes last because it reads the
// results.
void StockList::rebuild() {
    m_filtered = inventory::filterItems(m_input.source, m_input.query, m_input.category);
    // Names and counts come from the whole source and not from the filtered rows, so the chips
    // stay the same while a search narrows the list.
    m_chipNames = inventory::categoryChips(m_input.source);
    clearLayout(m_chipRow, ClearedWidgets::deletedNow);
    const bool chipsShown = m_input.showCategoryChips && inventory::showsChipStrip(m_chipNames) && !m_input.loading;
    if (chipsShown) {
        for (const QString &name : m_chipNames) {
            auto *chip = new QPushButton(name + QStringLiteral(" (") +
                                         QString::number(inventory::countInCategory(m_input.source, name)) + u')');
            chip->setObjectName(QStringLiteral("chip_") + name);
            const bool on = name == m_input.category;
            chip->setStyleSheet(on ? QStringLiteral("QPushButton { background: " THEME_TEXT_STRONG "; color: white; border-radius: 15px;"
                                                    " padding: 4px 12px; min-height: 30px; max-height: 30px; border: none; }")
                                   : QStringLiteral("QPushButton { background: white; color: " THEME_TEXT_LABEL "; border-radius: 15px;"
                                                    " padding: 4px 12px; min-height: 30px; max-height: 30px;"
                                                    " border: 1px solid " THEME_FIELD_BORDER_SOFT "; }"));
            // The name is captured by value, because the loop variable refers to a list that the
            // next rebuild replaces.
            connect(chip, &QPushButton::clicked, this, [this, name] {
                Haptics::selectionClick();
                emit categorySelected(name);
            });
            m_chipRow->addWidget(chip);
        }
        m_chipRow->addStretch();
    }
    m_chipStrip->setVisible(chipsShown);
    if (m_featureCard) m_featureCard->setVisible(m_input.showFeatureCard);
    // The rows go in before the selection: setSelection() reports the range of rows the model
    // holds at that moment. allSelected() in between reads m_filtered, which is already new.
    m_model->setItems(m_filtered, m_input.recipeIds);
    const bool all = allSelected();
    m_model->setSelection(m_input.selectedIds, m_input.canManageBulk, all);
    // The card delegate holds a pointer to this flag and picks the new value up when it next
    // paints.
    m_cardsSelecting = selecting();
    refreshSelectionBar();
    m_selectAllCards->setText((all ? QStringLiteral("☑  ") : QStringLiteral("☐  ")) + QStringLiteral("Chọn tất cả (") +
                              QString::number(m_filtered.size()) + QStringLiteral(" món)"));
    const QString trimmed = m_input.query.trimmed();
    // The first match wins: loading clears the text, then a failure, then a search without hits,
    // then the tab's own message. The search text is used when the source has items, so an empty
    // stock is not blamed on the search. The label is filled even if rows exist; showBody()
    // decides whether it is seen.
    if (m_input.loading) m_empty->clear();
    else if (m_input.failed) m_empty->setText(QStringLiteral("Tải dữ liệu thất bại. Hãy chụp lại báo chủ app."));
    else if (!m_input.source.isEmpty() && !trimmed.isEmpty())
        m_empty->setText(QStringLiteral("Không tìm thấy món khớp \"") + trimmed + u'"');
    else m_empty->setText(m_input.emptyText);
    m_footer->setText(QStringLiteral("Hiển thị ") + QString::number(m_filtered.size()) + QStringLiteral(" / ") +
                      QString::number(m_input.source.size()) + QStringLiteral(" món"));
    m_footerRow->setVisible(!m_filtered.isEmpty());
    showBody();
}

StockList::~StockList() = default;

// The table has its link in the footer and the cards have the floating button, so one of the two
// shows at most, depending on the page.
void StockList::refreshTopControls() {
    QWidget *shown = m_body->currentWidget();
    m_topLink->setVisible(m_awayFromTop && shown == m_table);
    m_topButton->setVisible(m_awayFromTop && shown == m_cards);
    // Placed 12 px from the right and bottom edges: a list 400 px wide puts the 44 px button at x
    // = 344. Raising it keeps it above the list's viewport.
    if (m_topButton->isVisible()) {
        m_topButton->move(m_cards->width() - 12 - m_topButton->width(), m_cards->height() - 12 - m_topButton->height());
        m_topButton->raise();
    }
}

void StockList::scrollToTop() {
    QAbstractItemView *view = m_body->currentWidget() == m_table ? static_cast<QAbstractItemView *>(m_table) : m_cards;
    // The tween starts from the present offset. Without this it would start from wherever its last
    // run ended.
    m_toTop->set(view->verticalScrollBar()->value());
    m_toTop->animate(0, std::chrono::milliseconds(300), QEasingCurve(QEasingCurve::OutCubic));
}

// Reacts to two resize events and then passes the event on, so the watched widgets still handle it
// themselves.
bool StockList::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_cards && event->type() == QEvent::Resize) refreshTopControls();
    // The viewport takes its width after the list's own resize: the columns follow it.
    if (watched == m_table->viewport() && event->type() == QEvent::Resize) sizeColumns();
    return QWidget::eventFilter(watched, event);
}

void StockList::showBody() {
    if (m_input.loading) m_body->setCurrentWidget(m_loadingPage);
    else if (m_filtered.isEmpty() || m_input.failed) m_body->setCurrentWidget(m_empty);
    else m_body->setCurrentWidget(inventory::usesTable(width()) ? static_cast<QWidget *>(m_table) : m_cards);
    // The cards have no header row, so they get a separate "select all" line while selecting.
    m_selectAllCards->setVisible(m_body->currentWidget() == m_cards && selecting() && m_input.canManageBulk);
    {
        QAbstractItemView *view = m_body->currentWidget() == m_table ? static_cast<QAbstractItemView *>(m_table) : m_cards;
        // Another page may be on show now, with its own scroll position, so the flag is worked out
        // again from that view. On the empty and loading pages it is false, which hides both ways
        // to the top.
        m_awayFromTop = (m_body->currentWidget() == m_table || m_body->currentWidget() == m_cards) &&
                        view->verticalScrollBar()->value() > 180;
        refreshTopControls();
    }
    if (m_body->currentWidget() == m_table) sizeColumns();
}

void StockList::sizeColumns() {
    // The flex columns share what the fixed ones leave: three shares for the name, two each for
    // the others.
    QHeaderView *h = m_table->horizontalHeader();
    // The fixed columns take 44 + 48 + 46 = 138 px. A viewport of 798 leaves 660, so a share is
    // 60. The floor of zero covers a viewport narrower than the fixed columns.
    const int free = std::max(0, m_table->viewport()->width() - kSelectWidth - kPictureWidth - kMenuWidth);
    const int share = free / 11;
    h->resizeSection(StockTableModel::Select, kSelectWidth);
    h->resizeSection(StockTableModel::Picture, kPictureWidth);
    // Three shares plus what the division by 11 left over: 665 px free gives a share of 60 and a
    // name of 185, so the columns together still fill the viewport.
    h->resizeSection(StockTableModel::Name, free - share * 8);
    for (int c : {StockTableModel::Category, StockTableModel::Stock, StockTableModel::Price, StockTableModel::Status})
        h->resizeSection(c, share * 2);
    h->resizeSection(StockTableModel::Menu, kMenuWidth);
}

void StockList::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // The width decides between table and cards, so the page is chosen again on each resize.
    showBody();
}

QList<StockList::MenuEntry> StockList::menuEntries(const StockItem &item, bool withToppings, bool withOptions, bool canDelete,
                                                   bool canAdjust) {
    // The first field of an entry is the key InventoryScreen::onAction() compares, so a key
    // changed here must be changed there too. The order of this list is the order in the menu.
    QList<MenuEntry> out{
        {QStringLiteral("edit"), QStringLiteral("✎"), QStringLiteral("Sửa thông tin món"), Palette::primary},
        {QStringLiteral("receive"), QStringLiteral("⊕"), QStringLiteral("Nhập kho"), Palette::success},
    };
    // Offered only to whom the adjustment's server check lets through.
    if (canAdjust)
        out << MenuEntry{QStringLiteral("adjust"), QStringLiteral("⚙"), QStringLiteral("Điều chỉnh tồn kho"), Palette::secondary};
    out << MenuEntry{QStringLiteral("history"), QStringLiteral("🕘"), QStringLiteral("Lịch sử xuất nhập"), Palette::textHint};
    // An item that is itself a topping gets neither this entry nor the options entry below.
    if (withToppings && !item.isTopping)
        out << MenuEntry{QStringLiteral("topping"), QStringLiteral("🫧"), QStringLiteral("Cấu hình Topping"), Palette::secondary};
    if (withOptions && !item.isTopping)
        out << MenuEntry{QStringLiteral("option"), QStringLiteral("⚙"), QStringLiteral("Tùy chọn món (Modifiers)"), Palette::stockAccent};
    // Kept last: openMenu() puts a separator before it, which sets it apart from the harmless
    // entries.
    if (canDelete) out << MenuEntry{QStringLiteral("delete"), QStringLiteral("🗑"), MenuRowStyle::kDeleteLabel, Palette::error};
    return out;
}

QMenu *StockList::openMenu(int row) {
    if (row < 0 || row >= m_filtered.size()) return nullptr;
    // Copied, because new data can replace m_filtered while the menu is open. The entries'
    // handlers copy it again and so act on the item the menu was opened for.
    const StockItem item = m_filtered.at(row);
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("itemMenu"));
    // The menu deletes itself when it closes, so the returned pointer is valid just until then.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setStyle(&menuRowStyle());
    auto add = [&](const QString &value, const QString &glyph, const QString &label, const QColor &color) {
        QAction *a = menu->addAction(menuIcon(glyph, color), label);
        a->setObjectName(QStringLiteral("menu_") + value);
        connect(a, &QAction::triggered, this, [this, value, item] { emit action(value, item); });
    };
    for (const MenuEntry &e : menuEntries(item, m_input.withToppings, m_input.withOptions, m_input.canDelete, m_input.canAdjust)) {
        if (e.value == QLatin1String("delete")) menu->addSeparator();
        add(e.value, e.glyph, e.label, e.color);
    }
    QAbstractItemView *view = m_body->currentWidget() == m_table ? static_cast<QAbstractItemView *>(m_table) : m_cards;
    const QModelIndex index = m_model->index(row, StockTableModel::Menu);
    const QRect rect = view->visualRect(index);
    menu->popup(view->viewport()->mapToGlobal(QPoint(rect.right() - kMenuWidth, rect.bottom())));
    return menu;
}

// ---------------------------------------------------------------------------------------------
// Screen

InventoryScreen::InventoryScreen(ProviderContainer &container, QWidget *parent)
    : QWidget(parent), m_container(container),
      m_headerAnim(std::chrono::milliseconds(240), QEasingCurve(QEasingCurve::InOutCubic), [this] { applyHeaderFactor(); }, 1.0) {
    setObjectName(QStringLiteral("inventoryScreen"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Palette::surface);
    setPalette(pal);
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    m_header = new QFrame;
    m_header->setObjectName(QStringLiteral("inventoryHeader"));
    m_header->setStyleSheet(QStringLiteral("#inventoryHeader { background: qlineargradient(x1:0, y1:0, x2:1, y2:1,"
                                           " stop:0 " THEME_INDIGO_DARK ", stop:1 " THEME_PURCHASE_ACCENT "); }"));
    auto *headerCol = new QVBoxLayout(m_header);
    headerCol->setContentsMargins(16, 14, 16, 10);
    headerCol->setSpacing(10);
    auto *titleRow = new QHBoxLayout;
    titleRow->addWidget(inventoryLabel(QStringLiteral("Kho hàng"), QStringLiteral("color: white; " THEME_FONT_WEIGHTED(HEADLINE, STRONG))), 1);
    m_modeButton = headerButton(QStringLiteral("🧾"), QStringLiteral("Bật phiếu nhập nâng cao"), QStringLiteral("voucherModeButton"));
    // Passes the opposite of the present mode, so the button serves for switching on and off.
    connect(m_modeButton, &QToolButton::clicked, this, [this] { togglePhieuNhap(!m_voucherMode); });
    auto *add = headerButton(QStringLiteral("+"), QStringLiteral("Thêm sản phẩm"), QStringLiteral("addProductButton"));
    // An item with an empty id tells openEditProduct() to create a product.
    connect(add, &QToolButton::clicked, this, [this] { openEditProduct(StockItem{}); });
    m_collapseButton = headerButton(QStringLiteral("⌃"), QStringLiteral("Thu gọn thanh Tab & Thống kê"),
                                    QStringLiteral("collapseHeaderButton"));
    connect(m_collapseButton, &QToolButton::clicked, this, [this] { collapseHeader(); });
    m_recentButton = headerButton(QStringLiteral("🕘"), QStringLiteral("Biến động kho gần đây"), QStringLiteral("recentMovementsButton"));
    connect(m_recentButton, &QToolButton::clicked, this, [this] {
        std::shared_ptr<KhoRepository> repo = m_container.read(khoRepositoryProvider);
        showRecentMovementsSheet(this, repo, m_container);
    });
    m_notesButton = headerButton(QStringLiteral("📝"), QStringLiteral("Ghi chú nhanh"), QStringLiteral("quickNotesButton"));
    connect(m_notesButton, &QToolButton::clicked, this, [this] { openQuickNotes(); });
    titleRow->addWidget(m_recentButton);
    titleRow->addWidget(m_notesButton);
    titleRow->addWidget(m_modeButton);
    titleRow->addWidget(add);
    titleRow->addWidget(m_collapseButton);
    headerCol->addLayout(titleRow);

    m_statsRow = new QWidget;
    auto *stats = new QHBoxLayout(m_statsRow);
    stats->setContentsMargins(0, 0, 0, 0);
    const QStringList labels{QStringLiteral("Sản phẩm"), QStringLiteral("Sắp hết"), QStringLiteral("Hết hàng"),
                             QStringLiteral("Giá trị kho")};
    const QStringList icons{QStringLiteral("📦"), QStringLiteral("⚠️"), QStringLiteral("🚫"), QStringLiteral("💰")};
    // The order of the tiles is fixed here and refreshStats() writes by the same index: products,
    // low, out, value. The numbered object names link a tile to its style rule and to its caption.
    for (int i = 0; i < labels.size(); ++i) {
        auto *tile = new QFrame;
        tile->setObjectName(QStringLiteral("statTile%1").arg(i));
        auto *tileRow = new QHBoxLayout(tile);
        tileRow->setContentsMargins(8, 6, 8, 6);
        tileRow->setSpacing(6);
        auto *icon = inventoryLabel(icons.at(i), QStringLiteral(THEME_FONT(SUBTITLE) " background: transparent;"));
        icon->setObjectName(QStringLiteral("statIcon%1").arg(i));
        tileRow->addWidget(icon);
        auto *tileCol = new QVBoxLayout;
        tileCol->setSpacing(0);
        auto *value = inventoryLabel(QStringLiteral("0"), QString());
        value->setObjectName(QStringLiteral("statValue%1").arg(i));
        auto *label = inventoryLabel(labels.at(i), QStringLiteral("color: " THEME_ALPHA(THEME_WHITE, 0.75) "; " THEME_FONT(SMALL)));
        label->setObjectName(QStringLiteral("statLabel%1").arg(i));
        tileCol->addWidget(value);
        tileCol->addWidget(label);
        tileRow->addLayout(tileCol, 1);
        stats->addWidget(tile, 1);
        m_statValues << value;
        m_statIcons << icon;
        m_statTiles << tile;
    }
    // Takes the place of the figures until the first ones arrive. refreshStats() switches between
    // the two rows.
    m_statsLoading = new QWidget;
    m_statsLoading->setObjectName(QStringLiteral("statsLoading"));
    m_statsLoading->setFixedHeight(38);
    auto *statsLoading = new QHBoxLayout(m_statsLoading);
    statsLoading->setContentsMargins(0, 0, 0, 0);
    statsLoading->addWidget(new ClockSpinner(20, Palette::white, m_statsLoading, 2), 0, Qt::AlignCenter);
    headerCol->addWidget(m_statsRow);
    headerCol->addWidget(m_statsLoading);

    m_tabs = new QTabBar;
    m_tabs->setObjectName(QStringLiteral("inventoryTabs"));
    m_tabs->setExpanding(false);
    m_tabs->setDrawBase(false);
    m_tabs->setStyleSheet(QStringLiteral(
        "QTabBar::tab { background: transparent; padding: 8px 14px; font-weight: 600;"
        " border: none; } QTabBar::tab:selected { border-bottom: 3px solid " THEME_WARNING_LIGHT "; }"));
    headerCol->addWidget(m_tabs);
    col->addWidget(m_header);

    // The voucher tab's own bar while the header is folded away.
    m_miniHeader = new QFrame;
    m_miniHeader->setObjectName(QStringLiteral("voucherMiniHeader"));
    m_miniHeader->setStyleSheet(QStringLiteral("#voucherMiniHeader { background: " THEME_INDIGO_DARK "; }"));
    auto *miniRow = new QHBoxLayout(m_miniHeader);
    miniRow->setContentsMargins(16, 8, 12, 8);
    miniRow->addWidget(inventoryLabel(QStringLiteral("🧾  Phiếu nhập hàng"), QStringLiteral("color: white; font-weight: 700; " THEME_FONT(BODY_LARGE))), 1);
    auto *showTabs = new QToolButton;
    showTabs->setObjectName(QStringLiteral("showTabsButton"));
    showTabs->setText(QStringLiteral("Hiện thanh Tab ▾"));
    showTabs->setStyleSheet(QStringLiteral("QToolButton { color: white; background: " THEME_ALPHA(THEME_WHITE, 0.15) "; border: none;"
                                           " border-radius: 12px; padding: 4px 10px; }"));
    connect(showTabs, &QToolButton::clicked, this, [this] { expandHeader(); });
    miniRow->addWidget(showTabs);
    // A separate frame, since folding the header limits the height of everything inside it.
    // refreshList() shows it on the voucher tab alone.
    m_miniHeader->hide();
    col->addWidget(m_miniHeader);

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
    m_expandChip->setStyleSheet(QStringLiteral("QToolButton { background: " THEME_PURCHASE_TINT "; color: " THEME_PURCHASE_ACCENT "; border: none;"
                                               " border-radius: 14px; padding: 4px 10px; min-height: 28px; }"));
    m_expandChip->hide();
    connect(m_expandChip, &QToolButton::clicked, this, [this] { expandHeader(); });
    searchRow->addWidget(m_expandChip);
    m_search = new QLineEdit;
    m_search->setObjectName(QStringLiteral("inventorySearch"));
    m_search->setPlaceholderText(QStringLiteral("Tìm sản phẩm, SKU..."));
    m_search->setClearButtonEnabled(true);
    // This is the object name Qt gives the clear button's action internally. If it is not found,
    // the field works the same without the tip.
    if (auto *clear = m_search->findChild<QAction *>(QStringLiteral("_q_qlineeditclearaction")))
        clear->setToolTip(QStringLiteral("Xoá chữ tìm"));
    m_search->setStyleSheet(QStringLiteral("QLineEdit { background: " THEME_STOCK_SEARCH_FILL "; border: none; border-radius: 10px;"
                                           " padding: 8px 12px; " THEME_FONT(BODY) " }"));
    searchRow->addWidget(m_search, 1);
    m_selectButton = new QToolButton;
    m_selectButton->setObjectName(QStringLiteral("selectModeButton"));
    m_selectButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_selectButton->setCursor(Qt::PointingHandCursor);
    connect(m_selectButton, &QToolButton::clicked, this, [this] {
        Haptics::selectionClick();
        setSelectMode(!m_selectMode);
    });
    searchRow->addWidget(m_selectButton);
    m_searchBar = searchBar;
    col->addWidget(searchBar);
    // Filtering runs on the items in memory, so each keystroke can refresh the list without a
    // request.
    connect(m_search, &QLineEdit::textChanged, this, [this] { refreshList(); });

    m_pages = new QStackedWidget;
    m_list = new StockList;
    auto *voucherTab = new PhieuNhapListTab(m_container, [this] { openPhieuNhap(); });
    // The voucher page reports its scrolling to the same slot as the stock list, so the header
    // folds alike on both.
    connect(voucherTab, &PhieuNhapListTab::scrolled, this, &InventoryScreen::onScrolled);
    m_voucherPage = voucherTab;
    m_voucherPage->setObjectName(QStringLiteral("voucherTabPage"));
    m_pages->addWidget(m_list);
    m_pages->addWidget(m_voucherPage);
    col->addWidget(m_pages, 1);
    connect(m_list, &StockList::categorySelected, this, [this](const QString &c) {
        m_category = c;
        refreshList();
    });
    connect(m_list, &StockList::action, this, &InventoryScreen::onAction);
    connect(m_list, &StockList::toggleSelect, this, &InventoryScreen::toggleSelect);
    connect(m_list, &StockList::selectAll, this, &InventoryScreen::selectAll);
    connect(m_list, &StockList::clearSelection, this, &InventoryScreen::clearSelect);
    connect(m_list, &StockList::batchAvailability, this, [this](bool on) { batchUpdateAvailability(on); });
    connect(m_list, &StockList::batchCategory, this, [this](const QStringList &names) { openBatchCategoryDialog(names); });
    connect(m_list, &StockList::batchDelete, this, [this] { confirmBatchDelete(); });
    connect(m_list, &StockList::scrolled, this, &InventoryScreen::onScrolled);
    connect(m_tabs, &QTabBar::currentChanged, this, [this](int index) {
        // The bar reports -1 when its last tab is removed; that is not a choice by the user.
        if (index < 0) return;
        // Recorded before the calls below, which read it. The header is opened as well, so a
        // change of tab starts with the tabs in view.
        m_tabIndex = index;
        paintTabTexts();
        expandHeader();
        refreshList();
    });

    Preferences &prefs = appServices(m_container).preferences();
    // Read before the feature card and the tabs are made, since both start in the stored mode. A
    // setting that was never written counts as off.
    m_voucherMode = prefs.getBool(kPhieuNhapKey).value_or(false);
    m_featureCardHidden = prefs.getBool(kCardHiddenKey).value_or(false);
    m_featureCard = new FeatureToggleCard(
        m_voucherMode, [this](bool on) { togglePhieuNhap(on); },
        [this] {
            // Hiding the card is stored as well, so it stays hidden the next time the screen is
            // built.
            m_featureCardHidden = true;
            appServices(m_container).preferences().setBool(kCardHiddenKey, true);
            refreshList();
        });
    m_list->setFeatureCard(m_featureCard);
    rebuildTabs();
    refreshSelectButton();

    // Created last because build() writes to the tabs, the figures and the list, which must exist
    // by then.
    m_view = std::make_unique<ProviderView>([this](Ref &ref) { build(ref); }, m_container);
}

InventoryScreen::~InventoryScreen() = default;

// Copies the providers' present values into members and then refreshes the parts of the screen.
// The refresh functions read members alone, so the other handlers can call them without a Ref. The
// tabs need the counts and the list needs session and rights, so the refreshing waits until all of
// them are stored.
void InventoryScreen::build(Ref &ref) {
    const AsyncValue<QList<StockItem>> &all = ref.watch(allStockProvider);
    // An absent list means nothing has loaded yet, which differs from a loaded but empty stock:
    // the first shows the spinner, the second the tab's empty message.
    m_all = all.valueOrNull() ? std::optional<QList<StockItem>>(*all.valueOrNull()) : std::nullopt;
    // A failed reload that still holds older items is not a failure on screen; the old rows stay.
    // The error is logged in both cases.
    m_allFailed = all.hasError() && !all.hasValue();
    if (all.hasError()) {
        try {
            // The error is kept as an exception pointer, and throwing it again is the way to reach
            // its text.
            std::rethrow_exception(all.error());
        } catch (const AppException &e) {
            AppLogger::error(QStringLiteral("inventory"), QStringLiteral("Tải danh mục/món thất bại: ") + e.toString());
        } catch (const std::exception &e) {
            AppLogger::error(QStringLiteral("inventory"), QStringLiteral("Tải danh mục/món thất bại: ") + QString::fromUtf8(e.what()));
        }
    }
    const AsyncValue<QList<StockItem>> &low = ref.watch(lowStockKhoProvider);
    const AsyncValue<QList<StockItem>> &out = ref.watch(outOfStockProvider);
    // Counts that have not arrived are taken as zero, so no badge shows until they do.
    m_lowCount = low.valueOrNull() ? int(low.valueOrNull()->size()) : 0;
    m_outCount = out.valueOrNull() ? int(out.valueOrNull()->size()) : 0;
    const AsyncValue<QSet<QString>> &ids = ref.watch(recipeProductIdsProvider);
    m_recipeIds = ids.valueOrNull() ? *ids.valueOrNull() : QSet<QString>();
    const AsyncValue<KhoStats> &stats = ref.watch(khoStatsProvider);
    // Every new stock list reloads the figures; the last ones stay up meanwhile, or the header
    // would fold to its "…" line and back and the list under it jump with it.
    if (stats.valueOrNull()) m_stats = *stats.valueOrNull();
    else if (stats.hasError()) m_stats.reset();
    // Lets refreshStats() tell figures that are still loading from figures that failed; the second
    // case shows neither row.
    m_statsFailed = stats.hasError();
    m_session = ref.watch(sessionProvider);
    const AsyncValue<QSet<QString>> &perms = ref.watch(userActionPermsProvider);
    // Absent rights are kept apart from an empty set; both are passed on to the permission rules
    // as they are.
    m_permissions = perms.valueOrNull() ? std::optional<QSet<QString>>(*perms.valueOrNull()) : std::nullopt;
    rebuildTabs();
    refreshStats();
    refreshSelectButton();
    refreshList();
}

// The tabs' text colours are set here, not in the tab bar's style sheet, which would paint over
// them. The warning tab carries its count in a badge of the warning's colour.
void InventoryScreen::paintTabTexts() {
    // The warning tab is the fourth with vouchers and the second without, as laid out in
    // rebuildTabs(). The tooltip there uses the same numbers.
    const int warningTab = m_voucherMode ? 3 : 1;
    const std::optional<QColor> badge = inventory::warningBadgeColor(m_lowCount, m_outCount);
    for (int i = 0; i < m_tabs->count(); ++i) {
        const QColor plain = i == m_tabs->currentIndex() ? QColor(Qt::white) : Palette::translucent(Palette::white, 180);
        m_tabs->setTabTextColor(i, plain);
        QWidget *old = m_tabs->tabButton(i, QTabBar::RightSide);
        const bool wanted = i == warningTab && badge && m_lowCount > 0;
        auto *count = qobject_cast<QLabel *>(old);
        // Setting the button to null hides the old badge but does not delete it, so that is done
        // here. deleteLater() waits until control is back in the event loop.
        if (old && !wanted) {
            m_tabs->setTabButton(i, QTabBar::RightSide, nullptr);
            old->deleteLater();
            continue;
        }
        if (!wanted) continue;
        // An existing badge is reused and a new label is made just for the first count; its text
        // and colour are then written below in either case.
        if (!count) {
            count = new QLabel;
            count->setObjectName(QStringLiteral("warningBadge"));
            count->setAlignment(Qt::AlignCenter);
            m_tabs->setTabButton(i, QTabBar::RightSide, count);
        }
        count->setText(QString::number(m_lowCount));
        count->setStyleSheet(QStringLiteral("#warningBadge { background: %1; color: white; border-radius: 9px;"
                                            " padding: 0 6px; min-width: 6px; min-height: 18px; max-height: 18px;"
                                            " " THEME_FONT_WEIGHTED(CAPTION, STRONG) " }")
                                 .arg(badge->name()));
        // The tab bar does not size this label by itself, and a count going from 9 to 10 needs
        // more room.
        count->adjustSize();
    }
}

void InventoryScreen::rebuildTabs() {
    QStringList names;
    const QString all = QStringLiteral("Tất cả (") + QString::number(m_all ? m_all->size() : 0) + u')';
    const QString warning = QStringLiteral("Cảnh báo");
    if (m_voucherMode)
        names = {all, QStringLiteral("Hàng hoá & Menu"), QStringLiteral("Nguyên liệu"), warning, QStringLiteral("Phiếu nhập")};
    else names = {QStringLiteral("Hàng hoá & Menu"), warning};
    // Removing, adding and selecting tabs would emit currentChanged, and its handler would change
    // m_tabIndex and refresh the list in the middle of the rebuild.
    const QSignalBlocker block(m_tabs);
    // Tabs are recreated when their number changes, five with vouchers and two without. Otherwise
    // just the texts are updated, which leaves the chosen tab alone when new data merely changes
    // the count.
    if (m_tabs->count() != names.size()) {
        while (m_tabs->count() > 0) m_tabs->removeTab(0);
        // A single ampersand marks a shortcut key in Qt and would vanish, so it is doubled. "Hàng
        // hoá & Menu" appears as written.
        for (const QString &n : names) m_tabs->addTab(QString(n).replace(u'&', QStringLiteral("&&")));
        // Limits the recorded index to the tabs that exist: index 4 with two tabs selects index 1.
        m_tabs->setCurrentIndex(std::min(m_tabIndex, int(names.size()) - 1));
    } else {
        for (int i = 0; i < names.size(); ++i) m_tabs->setTabText(i, QString(names.at(i)).replace(u'&', QStringLiteral("&&")));
    }
    paintTabTexts();
    m_tabs->setTabToolTip(m_voucherMode ? 3 : 1, QStringLiteral("Cảnh báo"));
    m_modeButton->setToolTip(m_voucherMode ? QStringLiteral("Tắt phiếu nhập nâng cao") : QStringLiteral("Bật phiếu nhập nâng cao"));
    // Changes the colour declaration in the button's present sheet and keeps the rest, so the
    // amber glyph marks the voucher mode without repeating the whole style.
    m_modeButton->setStyleSheet(m_modeButton->styleSheet().replace(QRegularExpression("color: [^;]+;"),
                                                                   m_voucherMode ? QStringLiteral("color: " THEME_WARNING_LIGHT ";")
                                                                                 : QStringLiteral("color: white;")));
}

// The name for the folded header's chip. The tab bar's own texts are not used, because they carry
// the item count and doubled ampersands.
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
    // Three states: a spinner before the first figures, the tiles once there are some, and neither
    // after a failure without figures.
    m_statsLoading->setVisible(!m_stats && !m_statsFailed);
    m_statsRow->setVisible(m_stats.has_value());
    if (!m_stats) return;
    // In the order of the tiles. A tint is given when there is something to warn about, so zero
    // low or missing items stay white.
    const QList<QPair<QString, std::optional<QColor>>> values{
        {QString::number(m_stats->totalProducts), std::nullopt},
        {QString::number(m_stats->lowCount), m_stats->lowCount > 0 ? std::optional<QColor>(Palette::stockLowCount) : std::nullopt},
        {QString::number(m_stats->outCount), m_stats->outCount > 0 ? std::optional<QColor>(Palette::error) : std::nullopt},
        {fmtMoney(m_stats->stockValue), std::nullopt}};
    // The cast holds because the constructor gave this row a QHBoxLayout.
    auto *row = static_cast<QHBoxLayout *>(m_statsRow->layout());
    row->setSpacing(compact ? 6 : 8);
    for (int i = 0; i < values.size(); ++i) {
        const auto &[text, tint] = values.at(i);
        m_statValues.at(i)->setText(text);
        m_statValues.at(i)->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(tint ? tint->name() : QStringLiteral("white")));
        setHeaderFigureFont(m_statValues.at(i), kHeaderValuePx, QFont::Black, -0.3);
        // Highlighted: the accent at 15% with a border at 40%; otherwise white at 10%, no border.
        const QColor accent = tint.value_or(QColor(Qt::white));
        m_statTiles.at(i)->setStyleSheet(
            tint ? QStringLiteral("#statTile%1 { border-radius: 10px; background: %2; border: 1px solid %3; }").arg(i).arg(cssRgba(accent, 0.15), cssRgba(accent, 0.4))
                 : QStringLiteral("#statTile%1 { border-radius: 10px; background: " THEME_ALPHA(THEME_WHITE, 0.10) "; border: none; }").arg(i));
        if (auto *label = m_statTiles.at(i)->findChild<QLabel *>(QStringLiteral("statLabel%1").arg(i))) {
            label->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                                     .arg(tint ? cssRgba(accent, 0.9) : QStringLiteral(THEME_ALPHA(THEME_WHITE, 0.7))));
            setHeaderFigureFont(label, kHeaderLabelPx, QFont::Normal, 0);
        }
        m_statTiles.at(i)->layout()->setContentsMargins(compact ? 6 : 8, 6, compact ? 6 : 8, 6);
        // Below 600 px the icons go, which leaves the width to the numbers.
        m_statIcons.at(i)->setVisible(!compact);
        m_statIcons.at(i)->setStyleSheet(QStringLiteral(THEME_FONT(SUBTITLE) " background: transparent; color: %1;")
                                             .arg(tint ? tint->name() : QStringLiteral("white")));
        // The value of the stock is the longest figure, so on narrow windows it gets two parts out
        // of five and the other tiles one each.
        row->setStretch(i, compact && i == 3 ? 2 : 1);
    }
}

void InventoryScreen::refreshList() {
    // Index 4 exists in voucher mode alone, so both conditions are tested together.
    const bool voucherTab = m_voucherMode && m_tabIndex == 4;
    m_pages->setCurrentWidget(voucherTab ? m_voucherPage : static_cast<QWidget *>(m_list));
    m_searchBar->setVisible(!voucherTab);
    m_miniHeader->setVisible(voucherTab && m_headerCollapsed);
    // The voucher page loads its own data; the stock list keeps its last input until it is shown
    // again.
    if (voucherTab) return;
    // The list may not have loaded yet; an empty one stands in, and in.loading tells the two
    // apart.
    const QList<StockItem> all = m_all.value_or(QList<StockItem>());
    StockList::Input in;
    in.loading = !m_all && !m_allFailed;
    in.failed = m_allFailed;
    in.recipeIds = m_recipeIds;
    in.query = m_search->text();
    in.category = m_category;
    in.canDelete = canDeleteItems();
    in.canAdjust = inventory::canAdjustStock(m_session, m_permissions);
    in.canManageBulk = canManageBulk();
    in.selectionMode = m_selectMode;
    // The screen keeps the ids as a list, in the order of choosing, while the list view gets a set
    // for its many lookups per repaint.
    in.selectedIds = QSet<QString>(m_selectedIds.begin(), m_selectedIds.end());
    auto ofTypes = [&all](const QStringList &types) {
        QList<StockItem> out;
        for (const StockItem &i : all)
            if (types.contains(i.productType)) out << i;
        return out;
    };
    // Translates the two-tab layout to the five-tab numbering: tab 0 becomes case 1 and tab 1
    // becomes the warnings. The switch then needs one set of cases.
    const int tab = m_voucherMode ? m_tabIndex : (m_tabIndex == 0 ? 1 : 3);
    switch (tab) {
    case 0:
        in.source = all;
        in.withOptions = false;
        in.showFeatureCard = !m_featureCardHidden;
        in.emptyText = QStringLiteral("Không có sản phẩm nào");
        break;
    case 1:
        // Without vouchers there is no separate tab for ingredients, so this one shows the whole
        // stock. With vouchers it is narrowed to the purchased and finished types.
        in.source = m_voucherMode ? ofTypes({QStringLiteral("purchased"), QStringLiteral("finished")}) : all;
        in.showFeatureCard = !m_voucherMode && !m_featureCardHidden;
        in.emptyText = QStringLiteral("Chưa có hàng hoá/menu nào");
        break;
    case 2:
        in.source = ofTypes({QStringLiteral("ingredient"), QStringLiteral("semi_finished")});
        // Ingredients take neither toppings nor options, so these menu entries are switched off
        // for the tab.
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
    // The input is moved in and the list rebuilds itself at once; nothing in it may be used after
    // this line.
    m_list->setInput(std::move(in));
}

void InventoryScreen::collapseHeader() {
    // Scroll events keep coming during the animation, so a running one is left to finish. A header
    // that is already closed is left alone too.
    if (m_headerAnim.rawValue() <= 0 || m_headerAnim.isRunning()) return;
    m_headerAnim.animateTo(0);
    if (m_headerCollapsed) return;
    m_headerCollapsed = true;
    refreshExpandChip();
    refreshList();
}

void InventoryScreen::expandHeader() {
    if (m_headerAnim.rawValue() >= 1 || m_headerAnim.isRunning()) return;
    const bool wasCollapsed = m_headerCollapsed;
    // Cleared before the animation starts, because applyHeaderFactor() reads it to keep the header
    // visible at a height of zero.
    m_headerCollapsed = false;
    m_headerAnim.animateTo(1);
    if (!wasCollapsed) return;
    refreshExpandChip();
    refreshList();
}

// The header and its tabs are shown at the animation's share of their height.
void InventoryScreen::applyHeaderFactor() {
    const double factor = m_headerAnim.value();
    if (factor >= 1.0) {
        // Once fully open the limit is lifted, so the header can grow again when its content
        // changes height.
        m_header->setMaximumHeight(QWIDGETSIZE_MAX);
        m_header->show();
        return;
    }
    // The share is taken from the content's preferred height: 180 px at a factor of 0.5 gives 90.
    // max() keeps a value below zero from becoming a negative height.
    const int full = m_header->sizeHint().height();
    m_header->setMaximumHeight(int(full * std::max(0.0, factor)));
    // Opening starts from nothing: shown at once, however small.
    m_header->setVisible(factor > 0.0 || !m_headerCollapsed);
}

void InventoryScreen::refreshExpandChip() {
    m_expandChip->setVisible(m_headerCollapsed);
    // From 600 px the chip names the current tab, which the folded header hides; below that there
    // is just the arrow. Ampersands are doubled because buttons treat a single one as a shortcut
    // mark.
    if (m_headerCollapsed)
        m_expandChip->setText((width() >= 600 ? currentTabName().replace(u'&', QStringLiteral("&&")) + u' ' : QString()) + QStringLiteral("▾"));
}

// Near the top the header opens whatever the direction, and this test comes first. Further down it
// folds on a step of more than 4 px past an offset of 40 and opens on a step back of more than 8.
// At offset 60 a step of 3 changes nothing, so small movements do not make it flicker.
void InventoryScreen::onScrolled(int offset, int delta) {
    if (offset <= 10) expandHeader();
    else if (delta > 4 && offset > 40) collapseHeader();
    else if (delta < -8) expandHeader();
}

void InventoryScreen::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // The figures' spacing and the chip's text depend on the width of 600 px, so both are
    // refreshed.
    refreshStats();
    refreshExpandChip();
}

void InventoryScreen::openPhieuNhap() {
    openKhoPage(this, new PhieuNhapHangScreen(m_container), QStringLiteral("/phieu_nhap"));
}

QCoro::Task<> InventoryScreen::togglePhieuNhap(bool value) {
    Haptics::mediumImpact();
    // Stored at once, so the choice holds when the screen is opened again.
    appServices(m_container).preferences().setBool(kPhieuNhapKey, value);
    m_voucherMode = value;
    // The new tab bar shows its first tab, and the recorded tab is that one: a kept index would
    // name another tab in the folded header's chip than the one shown.
    m_tabIndex = 0;
    // The change may have come from the header button, so the card's switch is brought into line.
    m_featureCard->setValue(value);
    {
        // Emptying the bar makes the counts differ in rebuildTabs(), which then creates the tabs
        // anew from the first one. The blocker keeps the handler from seeing the removals.
        const QSignalBlocker block(m_tabs);
        while (m_tabs->count() > 0) m_tabs->removeTab(0);
    }
    rebuildTabs();
    refreshExpandChip();
    refreshList();
    co_return;
}

// The keys come from the menu entries, and "edit" from a plain tap on a row as well. A key that
// matches no branch does nothing.
void InventoryScreen::onAction(const QString &value, const StockItem &item) {
    if (value == QLatin1String("receive")) {
        openReceiveSheet(item);
    } else if (value == QLatin1String("edit")) {
        openEditProduct(item);
    } else if (value == QLatin1String("adjust")) {
        showAdjustDialog(this, m_container.read(khoRepositoryProvider), item);
    } else if (value == QLatin1String("history")) {
        showHistorySheet(this, m_container.read(khoRepositoryProvider), item);
    } else if (value == QLatin1String("delete")) {
        confirmSingleDelete(item);
    } else if (value == QLatin1String("topping") || value == QLatin1String("option")) {
        AppServices &services = appServices(m_container);
        SupabaseClient *client = services.client();
        // Both sheets need the client by reference, so without one the action ends here.
        if (!client) return;
        if (value == QLatin1String("topping")) {
            showToppingLinkSheet(this, *client, services.preferences(), item);
            return;
        }
        // The options sheet works on the catalogue's record; the stock-only fields stay at rest.
        // A stock row carries no store, and every option the sheet adds is written under it.
        ProductModel product;
        product.storeId = knownStoreId();
        // Stops before the sheet opens, as options saved without a store would belong to none.
        if (product.storeId.isEmpty()) {
            SnackBar::show(this, QStringLiteral("Chưa chọn quán"), SnackBar::Kind::Error);
            return;
        }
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

// The item is taken by value: this is a coroutine, and a reference from the signal could be dead
// by the time it resumes. The repository pointer is kept in the frame for the same reason.
QCoro::Task<> InventoryScreen::openReceiveSheet(StockItem item) {
    std::shared_ptr<KhoRepository> repo = m_container.read(khoRepositoryProvider);
    co_await showReceiveStockSheet(this, m_container, repo, item);
}

void InventoryScreen::openEditProduct(const StockItem &item) {
    AppServices &services = appServices(m_container);
    EditProductSheetServices s;
    s.client = services.client();
    s.preferences = &services.preferences();
    // The id tells the two uses apart: empty means a new product. This flag steers the saving, the
    // messages and whether deletion is offered.
    const bool editing = !item.id.isEmpty();
    const QStringList extra = inventory::extraCategories(m_all.value_or(QList<StockItem>()), EditProductSheet::kBuiltInCategories);
    std::shared_ptr<CoreProductRepository> products = m_container.read(productRepositoryProvider);
    // The callbacks are written before the sheet exists, so they share a holder that is filled in
    // the last statement. The QPointer inside becomes null when the sheet is destroyed, which the
    // callbacks test after waiting.
    auto sheet = std::make_shared<QPointer<EditProductSheet>>();
    QPointer<InventoryScreen> self(this);
    EditProductSheet::OnSave onSave = [products, item, editing, sheet, self](ProductFormValues v) -> QCoro::Task<> {
        // A second lambda receives everything as parameters, which are copied into the coroutine's
        // frame. Captures of the outer one would vanish if the sheet dropped its callback while
        // the save was still waiting.
        return [](std::shared_ptr<CoreProductRepository> products, StockItem item, bool editing,
                  std::shared_ptr<QPointer<EditProductSheet>> sheet, [[maybe_unused]] QPointer<InventoryScreen> self,
                  ProductFormValues v) -> QCoro::Task<> {
            QString failure;
            try {
                if (editing) {
                    const QJsonObject changes = inventory::editChanges(item, v);
                    co_await products->update(item.id, changes);
                } else {
                    ProductCreateOptions options;
                    options.minStock = v.minStock;
                    // For new products the type follows from the category alone: "Nguyên liệu"
                    // gives an ingredient, anything else a finished product. The tabs sort by this
                    // type.
                    options.productType = v.category == QStringLiteral("Nguyên liệu") ? QStringLiteral("ingredient")
                                                                                     : QStringLiteral("finished");
                    options.stationCode = v.stationCode;
                    options.imageUrl = v.imageUrl;
                    options.isTopping = v.isTopping;
                    // The form may still hold a unit from before the topping switch was turned
                    // off, so it is passed on for toppings alone.
                    if (v.isTopping) options.toppingUnit = v.toppingUnit;
                    options.conversionRate = v.conversionRate;
                    options.conversionUnit = v.conversionUnit;
                    // An empty field is sent as no category, which later shows as "Chung", while
                    // an empty unit gets "phần".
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
            // An empty text stands for success. The error is logged with its details, while the
            // user sees a general message on the sheet, which stays open with the values entered.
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
            // If the user closed the sheet while saving, there is nothing left to close and no
            // message is shown.
            if (!*sheet || !(*sheet)->stillShown()) co_return;
            // Fetched before closing, because the message has to sit on something that remains
            // after the sheet is gone.
            QWidget *anchor = (*sheet)->window();
            (*sheet)->closeSheet(true);
            const QString text = editing ? QStringLiteral("✅ Cập nhật \"") + v.name + QStringLiteral("\" thành công")
                                         : QStringLiteral("✅ Đã thêm \"") + v.name + u'"' +
                                               (v.isTopping ? QStringLiteral(" (Topping)") : QString());
            SnackBar::Appearance green{Palette::success, QString()};
            SnackBar::show(anchor, text, green, SnackBar::kDefaultDuration);
        }(products, item, editing, sheet, self, std::move(v));
    };
    EditProductSheet::OnDelete onDelete;
    // An empty callback is passed for new products and for users without the right to delete.
    if (editing && canDeleteItems()) {
        onDelete = [self, item, sheet]() -> QCoro::Task<> {
            // With the screen gone there is nobody to delete for, so a task that is already
            // finished is returned.
            if (!self) return []() -> QCoro::Task<> { co_return; }();
            return self->deleteFromEditSheet(item, QPointer<QWidget>(sheet->data()));
        };
    }
    *sheet = showEditProductSheet(this, s, editing ? std::optional<StockItem>(item) : std::nullopt, extra, onSave, onDelete);
}

// ---------------------------------------------------------------------------------------------
// Selection and bulk changes

bool InventoryScreen::canManageBulk() const { return inventory::canManageBulk(m_session, m_permissions); }

bool InventoryScreen::canDeleteItems() const { return inventory::canDeleteItems(m_session, m_permissions); }

void InventoryScreen::refreshSelectButton() {
    // The right may change with the session, so build() calls this again each time and the button
    // appears or goes with it.
    const bool allowed = canManageBulk();
    m_selectButton->setVisible(allowed);
    m_selectButton->setText(m_selectMode ? QStringLiteral("✕ Hủy") : QStringLiteral("☑ Chọn"));
    m_selectButton->setToolTip(m_selectMode ? QStringLiteral("Hủy chế độ chọn nhiều") : QStringLiteral("Chọn nhiều món"));
    m_selectButton->setStyleSheet(m_selectMode
                                      ? QStringLiteral("QToolButton { background: " THEME_ERROR "; color: white; border: none; border-radius: 10px;"
                                                       " padding: 6px 12px; font-weight: 600; }")
                                      : QStringLiteral("QToolButton { background: " THEME_PURCHASE_TINT "; color: " THEME_PURCHASE_ACCENT "; border: none; border-radius: 10px;"
                                                       " padding: 6px 12px; font-weight: 600; }"));
}

// Leaving the mode drops the selection, so no hidden choice is left for the next bulk action.
void InventoryScreen::setSelectMode(bool on) {
    m_selectMode = on;
    if (!on) m_selectedIds.clear();
    refreshSelectButton();
    refreshList();
}

void InventoryScreen::toggleSelect(const QString &id) {
    Haptics::selectionClick();
    // removeOne() reports whether the id was there, which makes one call serve as both test and
    // removal.
    if (!m_selectedIds.removeOne(id)) m_selectedIds << id;
    refreshList();
}

// Adds to what is already chosen and skips ids that are present, so the count stays right when
// "select all" follows single choices or another search.
void InventoryScreen::selectAll(const QStringList &ids) {
    Haptics::selectionClick();
    for (const QString &id : ids)
        if (!m_selectedIds.contains(id)) m_selectedIds << id;
    refreshList();
}

void InventoryScreen::clearSelect() {
    Haptics::selectionClick();
    // The selection is emptied but the mode stays on, unlike setSelectMode(false).
    m_selectedIds.clear();
    refreshList();
}

// The session comes first and the stored setting second. An empty id in the session counts as
// none, and an empty result means that neither knows the store.
QString InventoryScreen::knownStoreId() const {
    const std::optional<SessionData> session = m_container.read(sessionProvider);
    if (session && session->storeId && !session->storeId->isEmpty()) return *session->storeId;
    return appServices(m_container).preferences().getString(QStringLiteral("auth_store_id")).value_or(QString());
}

// Asks the repository just when the local sources know nothing, so the usual case needs no
// waiting.
QCoro::Task<QString> InventoryScreen::getStoreId() {
    if (const QString known = knownStoreId(); !known.isEmpty()) co_return known;
    std::shared_ptr<CoreProductRepository> products = m_container.read(productRepositoryProvider);
    co_return co_await products->readStoreId();
}

QCoro::Task<> InventoryScreen::openBatchCategoryDialog(QStringList names) {
    // Copied before the first wait. The change then covers what was selected when the dialog
    // opened, and the count in the messages matches it.
    const QStringList ids = m_selectedIds;
    const int n = int(ids.size());
    // The button is hidden without the right, but the slot does not rely on that.
    if (!canManageBulk() || n == 0) co_return;
    const AwaitGuard guard(this);
    auto *dialog = new BatchCategoryDialog(n, inventory::categoryOptions(names));
    BottomSheetHost::Options options;
    options.placement = BottomSheetHost::Placement::Center;
    BottomSheetHost *host = BottomSheetHost::open(this, dialog, options);
    const QVariant answer = co_await host->result();
    // A closed dialog gives an answer without a value, which turns into an empty string and ends
    // the action without a message.
    const QString category = answer.toString();
    if (!guard || category.isEmpty()) co_return;
    QString failure;
    try {
        const QString storeId = co_await getStoreId();
        // Thrown so that a missing store takes the same way as a failed request: logged, then
        // reported.
        if (storeId.isEmpty()) throw AppException(QStringLiteral("Chưa chọn quán"));
        // Tested after the wait for the store id and before m_container is used, since the screen
        // may have been closed in between.
        if (!guard) co_return;
        std::shared_ptr<CoreProductRepository> products = m_container.read(productRepositoryProvider);
        co_await products->batchUpdateCategory(storeId, ids, category);
    } catch (...) {
        // The text is stored here and dealt with after the block, so the success path below needs
        // just one test for an empty string.
        failure = errorText(std::current_exception());
    }
    if (!failure.isEmpty()) {
        AppLogger::error(QStringLiteral("inventory"), QStringLiteral("Lỗi đổi danh mục hàng loạt (%1 món)").arg(n), failure);
        // Logging does not need the screen, but the message does, so the guard covers the message
        // alone. The selection is kept after a failure and the user can try again.
        if (guard) SnackBar::show(this, QStringLiteral("Đổi danh mục thất bại. Hãy chụp lại báo chủ app."), SnackBar::Kind::Error);
        co_return;
    }
    if (!guard) co_return;
    m_selectedIds.clear();
    // Redraws the rows already held in m_all without the selection; the changed items themselves
    // come in through the stock provider.
    refreshList();
    greenSnack(this, QStringLiteral("✅ Đã chuyển %1 món sang danh mục \"").arg(n) + category + u'"');
}

// Same course as the category change but without a dialog: copy the ids, find the store, send one
// request for all of them, and clear the selection on success alone.
QCoro::Task<> InventoryScreen::batchUpdateAvailability(bool on) {
    const QStringList ids = m_selectedIds;
    const int n = int(ids.size());
    if (!canManageBulk() || n == 0) co_return;
    const AwaitGuard guard(this);
    QString failure;
    try {
        const QString storeId = co_await getStoreId();
        if (storeId.isEmpty()) throw AppException(QStringLiteral("Chưa chọn quán"));
        if (!guard) co_return;
        std::shared_ptr<CoreProductRepository> products = m_container.read(productRepositoryProvider);
        co_await products->batchUpdateAvailability(storeId, ids, on);
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (!failure.isEmpty()) {
        AppLogger::error(QStringLiteral("inventory"), QStringLiteral("Lỗi cập nhật trạng thái bán hàng loạt (%1 món)").arg(n), failure);
        if (guard) SnackBar::show(this, QStringLiteral("Cập nhật trạng thái thất bại. Hãy chụp lại báo chủ app."), SnackBar::Kind::Error);
        co_return;
    }
    if (!guard) co_return;
    m_selectedIds.clear();
    refreshList();
    if (on) {
        greenSnack(this, QStringLiteral("✅ Đã bật bán %1 món thành công").arg(n));
    } else {
        // Switching off is confirmed in orange and switching on in green, so the two results can
        // be told apart at a glance.
        SnackBar::Appearance orange{Palette::secondary, QString()};
        SnackBar::show(this, QStringLiteral("⏸️ Đã tắt bán %1 món thành công").arg(n), orange, SnackBar::kDefaultDuration);
    }
}

QCoro::Task<> InventoryScreen::confirmBatchDelete() {
    const QStringList ids = m_selectedIds;
    const int n = int(ids.size());
    // Deleting has its own right, separate from the one for the other bulk actions. The ids were
    // copied above, so the number in the question is the number deleted.
    if (!canDeleteItems() || n == 0) co_return;
    const AwaitGuard guard(this);
    const QString title = QStringLiteral("Xóa %1 món đã chọn?").arg(n);
    const QString text = QStringLiteral(
        "Các món này sẽ được chuyển vào trạng thái đã xoá (Soft Delete). Dữ liệu doanh thu và hoá đơn lịch sử vẫn được bảo toàn.");
    const bool yes = co_await confirmDelete(this, title, text);
    // The dialog may outlive the screen, so a yes counts only if the screen is still there.
    if (!yes || !guard) co_return;
    QString failure;
    try {
        std::shared_ptr<CoreProductRepository> products = m_container.read(productRepositoryProvider);
        co_await products->batchSoftDelete(ids);
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (!failure.isEmpty()) {
        AppLogger::error(QStringLiteral("inventory"), QStringLiteral("Lỗi khi xóa hàng loạt %1 món").arg(n), failure);
        // The log gets the raw text, while the user gets the version returned by
        // sanitizeErrorMessage().
        if (guard) SnackBar::show(this, inventory::sanitizeErrorMessage(failure), SnackBar::Kind::Error);
        co_return;
    }
    if (!guard) co_return;
    m_selectedIds.clear();
    // Deletion also ends the selection mode, which the two other bulk actions leave on. The
    // button's text depends on the mode and is refreshed with it.
    m_selectMode = false;
    refreshSelectButton();
    refreshList();
    greenSnack(this, QStringLiteral("✅ Đã xóa %1 món thành công").arg(n));
}

QCoro::Task<> InventoryScreen::confirmSingleDelete(StockItem item) {
    if (!canDeleteItems()) co_return;
    const AwaitGuard guard(this);
    const QString title = QStringLiteral("Xóa \"") + item.name + QStringLiteral("\"?");
    const QString text = QStringLiteral(
        "Món này sẽ được chuyển vào trạng thái đã xoá (Soft Delete). Dữ liệu doanh thu và hoá đơn lịch sử vẫn được bảo toàn.");
    const bool yes = co_await confirmDelete(this, title, text);
    if (!yes || !guard) co_return;
    QString failure;
    try {
        std::shared_ptr<CoreProductRepository> products = m_container.read(productRepositoryProvider);
        co_await products->softDelete(item.id);
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (!failure.isEmpty()) {
        AppLogger::error(QStringLiteral("inventory"), QStringLiteral("Lỗi khi xóa món: ") + item.name + QStringLiteral(" (") + item.id + u')',
                         failure);
        if (guard) SnackBar::show(this, inventory::sanitizeErrorMessage(failure), SnackBar::Kind::Error);
        co_return;
    }
    if (!guard) co_return;
    // The item may also have been part of a selection. Taking its id out keeps the count and later
    // bulk actions from including it; the other choices stay.
    m_selectedIds.removeOne(item.id);
    refreshList();
    greenSnack(this, QStringLiteral("✅ Đã xóa \"") + item.name + QStringLiteral("\" thành công"));
}

// The deletion started from the edit sheet, without a question of its own. The screen's members
// are used before the wait alone; afterwards just the weak sheet pointer is touched, so this works
// even if the screen is gone by then.
QCoro::Task<> InventoryScreen::deleteFromEditSheet(StockItem item, QPointer<QWidget> sheet) {
    QString failure;
    try {
        std::shared_ptr<CoreProductRepository> products = m_container.read(productRepositoryProvider);
        co_await products->softDelete(item.id);
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    // Becomes null when the sheet has been destroyed; the error is then still logged but not
    // shown.
    auto *panel = qobject_cast<SheetPanel *>(sheet.data());
    if (!failure.isEmpty()) {
        AppLogger::error(QStringLiteral("inventory"), QStringLiteral("Lỗi khi xóa món: ") + item.name + QStringLiteral(" (") + item.id + u')',
                         failure);
        if (panel) SnackBar::show(panel, inventory::sanitizeErrorMessage(failure), SnackBar::Kind::Error);
        co_return;
    }
    if (!panel || !panel->stillShown()) co_return;
    // Taken while the sheet is still open, so the message can be attached to the window after the
    // sheet has closed.
    QWidget *anchor = panel->window();
    panel->closeSheet(true);
    greenSnack(anchor, QStringLiteral("Ẩn \"") + item.name + QStringLiteral("\" thành công"));
}

QCoro::Task<> InventoryScreen::openQuickNotes() {
    QuickNoteServices services;
    services.container = &m_container;
    services.client = appServices(m_container).client();
    co_await showQuickNoteManager(this, services);
}
