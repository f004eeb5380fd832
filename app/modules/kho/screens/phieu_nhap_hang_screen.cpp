/*
 * Builds the form for a purchase order that brings in stock, with its line cards, supplier chips
 * and product picker. Each line is one shared PoLine: the form keeps it in m_lines, while its card
 * writes typed text straight into it and calls back to refresh the footer. Quantity and cost are
 * parsed from that text whenever they are needed. Suppliers and stock arrive through build(),
 * which redraws the parts that show them. submit() checks the lines, sets m_saving, sends a draft,
 * and then closes the page or unlocks it for another try.
 */
#include "modules/kho/screens/phieu_nhap_hang_screen.h"

#include <QCalendarWidget>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>

#include "core/clock/clock.h"
#include "core/providers/app_providers.h"
#include "core/providers/container/provider_container.h"
#include "core/providers/container/provider_view.h"
#include "core/providers/container/ref.h"
#include "core/theme/palette.h"
#include "core/theme/text_styles.h"
#include "core/utils/app_error.h"
#include "core/utils/app_logger.h"
#include "core/utils/await_guard.h"
#include "core/utils/money_formatter.h"
#include "core/utils/string_utils.h"
#include "modules/kho/screens/kho_page.h"
#include "modules/kho/providers/kho_providers.h"
#include "modules/kho/screens/kho_style.h"
#include "shared/widgets/card_shadow.h"
#include "modules/kho/screens/receive_stock_sheet.h"
#include "modules/kho/screens/supplier_list_screen.h"
#include "platform/haptics.h"
#include "platform/widgets/desktop_image_picker.h"
#include "shared/widgets/css_colour.h"
#include "shared/widgets/date_picker_dialog.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/flow_layout.h"
#include "shared/widgets/layout_clear.h"
#include "shared/widgets/material_icon_view.h"
#include "shared/widgets/primary_button.h"
#include "shared/widgets/snack_bar.h"
#include "shared/widgets/clock_spinner.h"

namespace {
const QString kWhiteFieldStyle = QStringLiteral("QLineEdit { border: 1px solid " THEME_FIELD_BORDER "; border-radius: 10px; padding: 6px 8px;"
                                           " background: white; " THEME_FONT(BODY) " }");

using kho_style::label;

QWidget *sectionHeader(const QString &title) {
    return label(title, QStringLiteral("font-weight: 700; " THEME_FONT(BODY_LARGE) " color: " THEME_TEXT_STRONG "; margin-top: 6px;"));
}

// Groups the digits by threes with commas. The value must be 0 or more, as the callers here
// ensure, since a minus sign would count as a digit.
QString grouped(qint64 value) {
    QString digits = QString::number(value);
    // For 1234567 the commas go in at 4 and then at 1, giving 1,234,567. Working from the right
    // keeps the positions still to come valid. A number of three digits starts at 0 and gets none.
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3) digits.insert(i, u',');
    return digits;
}

QPushButton *smallButton(const QString &text, const QString &name) {
    auto *b = new QPushButton(text);
    b->setObjectName(name);
    b->setFixedWidth(36);
    b->setStyleSheet(QStringLiteral("QPushButton { background: " THEME_PURCHASE_TINT "; color: " THEME_PURCHASE_ACCENT "; border: none; border-radius: 8px;"
                                    " " THEME_FONT_WEIGHTED(TITLE_LARGE, STRONG) " min-height: 32px; max-height: 32px; }"));
    return b;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Input helpers

ThousandsFormatter::Value ThousandsFormatter::formatEditUpdate(const Value &before, const Value &after) {
    // An empty field stays empty. From other text the digits 0 to 9 are kept and grouped afresh,
    // so "1,2345" becomes "12,345" and "007" becomes "7". The caret then lands at the end.
    if (after.text.isEmpty()) return after;
    QString digits;
    for (const QChar c : after.text)
        if (c >= u'0' && c <= u'9') digits += c;
    // Text without a single digit clears the field.
    if (digits.isEmpty()) return {};
    bool ok = false;
    const qint64 value = digits.toLongLong(&ok);
    // The conversion fails when the digits exceed the signed 64-bit range, about 9.2 quintillion.
    // The edit is then refused and the earlier text comes back.
    if (!ok) return before;
    const QString shown = grouped(value);
    return {shown, int(shown.size())};
}

// Treats the text as one edit of an empty field, so a number too long to convert gives an empty
// result.
QString ThousandsFormatter::format(const QString &typed) {
    return formatEditUpdate({}, {typed, int(typed.size())}).text;
}

void ThousandsFormatter::attach(QLineEdit *edit) {
    // The text before each change, so that a refused edit can put it back.
    auto last = std::make_shared<QString>(edit->text());
    // setText() below emits textChanged again. The flag makes that inner call return at once
    // instead of formatting a second time. Both values are shared pointers so that they live on in
    // the handler after attach() returns.
    auto busy = std::make_shared<bool>(false);
    QObject::connect(edit, &QLineEdit::textChanged, edit, [edit, last, busy](const QString &text) {
        if (*busy) return;
        const Value shown = formatEditUpdate({*last, int(last->size())}, {text, edit->cursorPosition()});
        *last = shown.text;
        // Already grouped, with the caret at the end: the field is left alone.
        if (shown.text == text && shown.caret == edit->cursorPosition()) return;
        *busy = true;
        edit->setText(shown.text);
        edit->setCursorPosition(shown.caret);
        *busy = false;
    });
}

// Text that does not parse counts as 0, which submit() refuses.
Decimal PoLine::quantity() const { return Decimal::parse(quantityText).value_or(Decimal()); }

// The field holds grouped text, so the commas are taken out of a copy first: "15,000" parses as
// 15000. Text that does not parse counts as 0, and submit() accepts a cost of 0.
Decimal PoLine::unitCost() const { return Decimal::parse(QString(unitCostText).remove(u',')).value_or(Decimal()); }

// Borrows the rule of PurchaseOrderLine, the type submit() sends, so that the form does not keep a
// second formula.
Decimal PoLine::subtotal() const {
    PurchaseOrderLine line;
    line.quantity = quantity();
    line.unitCost = unitCost();
    return line.subtotal();
}

// Starts a line from a stock row and proposes its present cost as the price. The quantity is not
// set here, so it keeps the default of PoLine.
PoLine PoLine::fromStockItem(const StockItem &item) {
    PoLine line;
    line.productId = item.id;
    line.productName = item.name;
    line.unit = item.unit;
    line.previousCost = item.costPrice;
    // units() counts in steps of 1/kScale, so this division drops the fraction: a cost of 1500.75
    // is proposed as 1,500. A cost below 1 proposes nothing. previousCost keeps the exact value
    // either way.
    const qint64 whole = item.costPrice.units() / Decimal::kScale;
    if (whole > 0) line.unitCostText = grouped(whole);
    return line;
}

// ---------------------------------------------------------------------------------------------
// Line card

PoLineCard::PoLineCard(std::shared_ptr<PoLine> line, std::function<void()> onRemove, std::function<void()> onChange,
                       QWidget *parent)
    : QFrame(parent), m_line(std::move(line)), m_onChange(std::move(onChange)) {
    // The line is shared with the form, so total() and submit() see each edit without any copying
    // back. Both callbacks may be empty and are tested before they are called.
    setObjectName(QStringLiteral("poLineCard"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#poLineCard { background: white; border: 1px solid " THEME_STOCK_FIELD_BORDER "; border-radius: 16px; }"));
    applyShadow(this, KhoTheme::cardShadow());
    // A cost that reads as a whole number is shown grouped from the start.
    if (const std::optional<Decimal> typed = Decimal::parse(QString(m_line->unitCostText).remove(u','));
        typed && typed->isWhole() && *typed > 0)
        m_line->unitCostText = grouped(typed->roundToWhole());
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 10, 0, 0);
    col->setSpacing(8);
    auto *top = new QHBoxLayout;
    top->setContentsMargins(12, 0, 8, 0);
    top->setSpacing(10);
    auto *box = label(QStringLiteral("📦"), QStringLiteral("background: " THEME_ALPHA(THEME_STOCK_ACCENT, 0.12) "; color: " THEME_STOCK_ACCENT "; border-radius: 10px; " THEME_FONT(SUBTITLE)));
    box->setFixedSize(36, 36);
    box->setAlignment(Qt::AlignCenter);
    top->addWidget(box);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(0);
    auto *name = label(m_line->productName, QStringLiteral("font-weight: 700; " THEME_FONT(BODY) " color: " THEME_INK ";"));
    name->setObjectName(QStringLiteral("poLineName"));
    titles->addWidget(name);
    auto *unit = label(m_line->unit, QStringLiteral("color: " THEME_STOCK_HINT "; " THEME_FONT(CAPTION)));
    unit->setObjectName(QStringLiteral("poLineUnit"));
    titles->addWidget(unit);
    top->addLayout(titles, 1);
    auto *remove = new QToolButton;
    remove->setObjectName(QStringLiteral("poLineRemove"));
    setIconOnly(remove, QStringLiteral("delete_outline"), Palette::translucent(Palette::danger, 178), 20);
    remove->setToolTip(QStringLiteral("Xoá dòng"));
    remove->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    // The card only asks to be removed. The form owns the list and replaces the cards.
    connect(remove, &QToolButton::clicked, this, [onRemove] {
        if (onRemove) onRemove();
    });
    top->addWidget(remove);
    col->addLayout(top);
    auto *divider = new QFrame;
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: " THEME_PURCHASE_DIVIDER ";"));
    col->addWidget(divider);

    auto *fields = new QHBoxLayout;
    fields->setContentsMargins(12, 0, 12, 0);
    fields->setSpacing(12);
    auto *qtyBox = new QVBoxLayout;
    qtyBox->addWidget(label(QStringLiteral("Số lượng"), QStringLiteral("color: " THEME_TEXT_QUANTITY_LABEL "; " THEME_FONT(SMALL))));
    auto *qtyRow = new QHBoxLayout;
    qtyRow->setSpacing(4);
    m_minus = smallButton(QStringLiteral("−"), QStringLiteral("poLineMinus"));
    m_qty = new QLineEdit(m_line->quantityText);
    m_qty->setObjectName(QStringLiteral("poLineQuantity"));
    m_qty->setAlignment(Qt::AlignCenter);
    m_qty->setStyleSheet(QStringLiteral("QLineEdit { border: none; background: transparent; " THEME_FONT_WEIGHTED(TITLE_LARGE, HEAVY) " color: " THEME_INK "; }"));
    m_qty->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    m_qty->setFixedWidth(52);
    m_plus = smallButton(QStringLiteral("+"), QStringLiteral("poLinePlus"));
    qtyRow->addWidget(m_minus);
    qtyRow->addWidget(m_qty);
    qtyRow->addWidget(m_plus);
    qtyRow->addStretch(1);
    qtyBox->addLayout(qtyRow);
    qtyBox->addStretch(1);
    fields->addLayout(qtyBox, 5);
    auto *costBox = new QVBoxLayout;
    costBox->addWidget(label(QStringLiteral("Đơn giá nhập"), QStringLiteral("color: " THEME_TEXT_QUANTITY_LABEL "; " THEME_FONT(SMALL))));
    auto *costRow = new QHBoxLayout;
    m_cost = new QLineEdit(m_line->unitCostText);
    m_cost->setObjectName(QStringLiteral("poLineUnitCost"));
    m_cost->setPlaceholderText(QStringLiteral("0"));
    m_cost->setStyleSheet(kWhiteFieldStyle);
    m_cost->setInputMethodHints(Qt::ImhDigitsOnly);
    // Must be connected before the handler below that stores the cost. Qt calls handlers in the
    // order of connection, so the text is already regrouped when that handler reads it.
    ThousandsFormatter::attach(m_cost);
    costRow->addWidget(m_cost, 1);
    costRow->addWidget(label(QStringLiteral("đ"), QStringLiteral("color: " THEME_TEXT_QUANTITY_LABEL ";")));
    costBox->addLayout(costRow);
    // Shows the exact earlier cost, which can differ from the whole amount proposed in the field.
    // An item without a cost gets no such line.
    if (m_line->previousCost > 0) {
        auto *previous = label(QStringLiteral("↑ Lần trước: ") + fmtVnd(m_line->previousCost),
                               QStringLiteral("color: " THEME_TEXT_MUTED_STOCK "; " THEME_FONT(CAPTION) " font-style: italic;"));
        previous->setObjectName(QStringLiteral("poLinePrevious"));
        costBox->addWidget(previous);
    }
    fields->addLayout(costBox, 6);
    col->addLayout(fields);
    m_band = new QFrame;
    m_band->setObjectName(QStringLiteral("poLineBand"));
    m_band->setStyleSheet(QStringLiteral("#poLineBand { background: " THEME_ALPHA(THEME_GAIN, 0.08) "; border-top: 1px solid " THEME_ALPHA(THEME_GAIN, 0.15) ";"
                                         " border-bottom-left-radius: 16px; border-bottom-right-radius: 16px; }"));
    auto *band = new QHBoxLayout(m_band);
    band->setContentsMargins(12, 6, 12, 6);
    band->addWidget(label(QStringLiteral("= Thành tiền"), QStringLiteral("color: " THEME_GAIN "; " THEME_FONT(SMALL))));
    band->addStretch(1);
    m_subtotal = label(QString(), QStringLiteral("color: " THEME_GAIN "; font-weight: 700;"));
    m_subtotal->setObjectName(QStringLiteral("poLineSubtotal"));
    band->addWidget(m_subtotal);
    col->addWidget(m_band);
    auto *bottom = new QWidget;
    bottom->setFixedHeight(4);
    col->addWidget(bottom);

    connect(m_qty, &QLineEdit::textChanged, this, [this](const QString &t) {
        // Stored just as typed, so a half-written number stays in the field and counts as 0 until
        // it parses.
        m_line->quantityText = t;
        refresh();
    });
    // Read back from the field: the formatter may have rewritten the text inside this signal.
    connect(m_cost, &QLineEdit::textChanged, this, [this] {
        // Typing 1000 runs this twice, once inside the formatter's setText() and once for the
        // original signal. Both times the field already reads 1,000.
        m_line->unitCostText = m_cost->text();
        refresh();
    });
    connect(m_plus, &QPushButton::clicked, this, [this] {
        // 2 becomes 3, and text that does not parse counts as 0 and becomes 1. The new text goes
        // through the textChanged handler above, which stores it and refreshes the card.
        m_qty->setText(QString::number((m_line->quantity() + Decimal(1)).roundToWhole()));
    });
    connect(m_minus, &QPushButton::clicked, this, [this] {
        // Does nothing at 1 or below: 3 goes to 2, while 1 stays. Text that does not parse counts
        // as 1 here, not 0, so the button leaves it as it is.
        const Decimal qty = Decimal::parse(m_line->quantityText).value_or(Decimal(1));
        if (qty > 1) m_qty->setText(QString::number((qty - Decimal(1)).roundToWhole()));
    });
    // Also calls onChange while the constructor is still running, so that callback must not rely
    // on the card being in a layout yet.
    refresh();
}

// Gives an empty text when there is no amount to show. A quantity of 3 at 15,000 gives 45000 in
// the money format.
QString PoLineCard::bandText(const PoLine &line) {
    const Decimal subtotal = line.subtotal();
    if (!(subtotal > 0)) return {};
    // Whole đồng of the exact product, as the server books it.
    return fmtVnd(subtotal);
}

// Runs at the end of construction and after each edit of either field. The band is brought up to
// date first, then the form is told and sums its lines again.
void PoLineCard::refresh() {
    const Decimal subtotal = m_line->subtotal();
    m_band->setVisible(subtotal > 0);
    m_subtotal->setText(bandText(*m_line));
    if (m_onChange) m_onChange();
}

// ---------------------------------------------------------------------------------------------
// Supplier chip and product picker

SupplierChip::SupplierChip(const QString &text, bool selected, std::function<void()> onTap, QWidget *parent)
    : QPushButton(text, parent) {
    // The selected look is fixed when the chip is made. A tap calls back without changing the
    // chip; the form then builds all chips anew.
    setCursor(Qt::PointingHandCursor);
    setProperty("selected", selected);
    setStyleSheet(selected ? QStringLiteral("QPushButton { background: " THEME_STOCK_ACCENT "; color: white; border: 1.5px solid " THEME_STOCK_ACCENT "; border-radius: 15px;"
                                            " padding: 4px 12px; min-height: 26px; max-height: 30px; }")
                           : QStringLiteral("QPushButton { background: white; color: " THEME_STOCK_HINT "; border: 1px solid " THEME_STOCK_FIELD_BORDER ";"
                                            " border-radius: 15px; padding: 4px 12px; min-height: 26px; max-height: 30px; }"));
    connect(this, &QPushButton::clicked, this, [onTap] {
        if (onTap) onTap();
    });
}

// Works on its own list, taken when the sheet opens, so later stock updates do not reach it.
// Products whose id is in leaveOut are not offered. The sheet does not close itself: it emits
// picked or closeRequested and whoever opened it acts on that.
ProductPickerSheet::ProductPickerSheet(QList<StockItem> items, QSet<QString> leaveOut, QWidget *parent)
    : QWidget(parent), m_items(std::move(items)), m_leaveOut(std::move(leaveOut)) {
    setObjectName(QStringLiteral("productPickerSheet"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#productPickerSheet { background: white; border-top-left-radius: 18px; border-top-right-radius: 18px; }"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(16, 14, 16, 16);
    auto *top = new QHBoxLayout;
    top->addWidget(label(QStringLiteral("Chọn sản phẩm"), QStringLiteral(THEME_FONT_WEIGHTED(TITLE, STRONG) " color: " THEME_TEXT_STRONG ";")), 1);
    auto *close = new QToolButton;
    close->setObjectName(QStringLiteral("pickerClose"));
    setIconOnly(close, QStringLiteral("close"), Palette::onSurface, 20);
    connect(close, &QToolButton::clicked, this, [this] { emit closeRequested(); });
    top->addWidget(close);
    col->addLayout(top);
    m_search = new QLineEdit;
    m_search->setObjectName(QStringLiteral("pickerSearch"));
    m_search->setPlaceholderText(QStringLiteral("Tìm sản phẩm..."));
    m_search->setStyleSheet(kWhiteFieldStyle);
    col->addWidget(m_search);
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *body = new QWidget;
    m_rows = new QVBoxLayout(body);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(4);
    scroll->setWidget(body);
    col->addWidget(scroll, 1);
    connect(m_search, &QLineEdit::textChanged, this, [this] { refresh(); });
    // Needs both m_search and m_rows, as it reads the one and fills the other, so it comes after
    // they are made.
    refresh();
    m_search->setFocus();
}

// Maps a stored type code to icon, colour and label. An unknown code falls through to the parcel
// icon and shows itself as the label, so such a product still appears in the list.
ProductPickerSheet::TypeStyle ProductPickerSheet::typeStyle(const QString &productType) {
    if (productType == QLatin1String("ingredient")) return {QStringLiteral("🥚"), Palette::success, QStringLiteral("Nguyên liệu")};
    if (productType == QLatin1String("semi_finished")) return {QStringLiteral("🥤"), Palette::info, QStringLiteral("Bán TP")};
    if (productType == QLatin1String("purchased")) return {QStringLiteral("🛍"), Palette::warning, QStringLiteral("Hàng mua sẵn")};
    return {QStringLiteral("📦"), Palette::disabledText, productType};
}

QString ProductPickerSheet::typeBadge(const QString &productType) { return typeStyle(productType).label; }

// The quantity is rounded for display alone; the item keeps its exact stock.
QString ProductPickerSheet::stockText(const StockItem &item) {
    return QStringLiteral("Tồn: ") + QString::number(item.stockQty.roundToWhole()) + u' ' + item.unit;
}

// Reads the names back from the row widgets, so it tells what is drawn and not what the filter
// should give. The note for an empty result is a label and is not counted.
QStringList ProductPickerSheet::shownNames() const {
    QStringList out;
    for (QPushButton *row : findChildren<QPushButton *>(QStringLiteral("pickerRow"))) out << row->property("name").toString();
    return out;
}

void ProductPickerSheet::refresh() {
    // Deleted at once rather than later, because shownNames() searches the child widgets and would
    // still find rows that wait for deletion.
    clearLayout(m_rows, ClearedWidgets::deletedNow);
    const QString query = m_search->text();
    int shown = 0;
    for (const StockItem &item : m_items) {
        if (m_leaveOut.contains(item.id)) continue;
        if (!containsSearch(item.name, query)) continue;
        auto *row = new QPushButton;
        row->setObjectName(QStringLiteral("pickerRow"));
        row->setProperty("name", item.name);
        row->setProperty("productId", item.id);
        row->setCursor(Qt::PointingHandCursor);
        row->setStyleSheet(QStringLiteral("QPushButton#pickerRow { background: white; border: none; border-bottom: 1px solid " THEME_STOCK_FIELD_BORDER ";"
                                          " border-radius: 0; min-height: 58px; } QPushButton#pickerRow:hover { background: " THEME_PURCHASE_ROW_HOVER "; }"));
        const TypeStyle type = typeStyle(item.productType);
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(4, 8, 8, 8);
        h->setSpacing(12);
        // One tint of the type's colour backs both the icon and the pill, so they match for each
        // type.
        const QString tintCss = cssRgba(type.color, 0.1);
        auto *icon = label(type.icon, QStringLiteral("background: %1; color: %2; border-radius: 10px; " THEME_FONT(TITLE_LARGE)).arg(tintCss, type.color.name()));
        icon->setObjectName(QStringLiteral("pickerTypeIcon"));
        icon->setFixedSize(40, 40);
        icon->setAlignment(Qt::AlignCenter);
        h->addWidget(icon);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(3);
        auto *name = label(item.name, QStringLiteral("font-weight: 700; " THEME_FONT(BODY) " color: " THEME_INK ";"));
        name->setObjectName(QStringLiteral("pickerName"));
        texts->addWidget(name);
        auto *pill = label(type.label + QStringLiteral("  ·  ") + stockText(item),
                           QStringLiteral("background: %1; color: %2; border-radius: 6px; padding: 1px 6px; " THEME_FONT(CAPTION)).arg(tintCss, type.color.name()));
        pill->setObjectName(QStringLiteral("pickerPill"));
        texts->addWidget(pill, 0, Qt::AlignLeft);
        h->addLayout(texts, 1);
        h->addWidget(label(QStringLiteral("⊕"), QStringLiteral("color: " THEME_STOCK_ACCENT "; " THEME_FONT(HEADLINE_SMALL))));
        // The labels lie on top of the button. Letting mouse events through makes a press on the
        // text a press on the row.
        for (QLabel *l : row->findChildren<QLabel *>()) l->setAttribute(Qt::WA_TransparentForMouseEvents);
        // The click comes long after this loop, so the handler takes the id and holds no reference
        // to the item.
        const QString id = item.id;
        connect(row, &QPushButton::clicked, this, [this, id] { emit picked(id); });
        m_rows->addWidget(row);
        ++shown;
    }
    // Reached when no name matches, and also when each matching product is already on the order.
    if (shown == 0) {
        auto *none = label(QStringLiteral("Không tìm thấy sản phẩm"), QStringLiteral("color: " THEME_TEXT_MUTED_STOCK "; padding: 20px;"));
        none->setAlignment(Qt::AlignCenter);
        m_rows->addWidget(none);
    }
    m_rows->addStretch(1);
}

// ---------------------------------------------------------------------------------------------
// Form

PhieuNhapHangScreen::PhieuNhapHangScreen(ProviderContainer &container, QWidget *parent)
    : QWidget(parent), m_container(container), m_repo(container.read(khoRepositoryProvider)),
      m_keeper([repo = m_repo] { return repo->newId(); }), m_date(Clock::nowLocal()) {
    // Builds the fixed frame once: title bar, scrolling form and footer. The parts that change
    // later get an empty holder here, which the calls at the end fill and the rebuild methods
    // refill.
    setObjectName(QStringLiteral("phieuNhapHangScreen"));
    // The page may lie over the window's own content as an overlay, so it has to paint a full
    // background.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Palette::pageWarm);
    setPalette(pal);
    // Made for display in the title bar. It is not put in the draft, whose id comes from m_keeper,
    // and it stays as it is when another date is picked.
    m_provisional = purchaseOrderNumber(m_date, QUuid::createUuid().toString(QUuid::WithoutBraces));

    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto *bar = new QFrame;
    bar->setObjectName(QStringLiteral("poFormBar"));
    bar->setStyleSheet(QStringLiteral("#poFormBar { background: " THEME_INDIGO_DARK "; }"));
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(8, 8, 12, 8);
    auto *back = new QToolButton;
    back->setObjectName(QStringLiteral("backButton"));
    back->setText(QStringLiteral("←"));
    back->setStyleSheet(QStringLiteral("QToolButton { color: white; background: transparent; border: none; " THEME_FONT(HEADLINE_SMALL) " padding: 4px 8px; }"));
    connect(back, &QToolButton::clicked, this, [this] { leave(false); });
    barRow->addWidget(back);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(0);
    titles->addWidget(label(QStringLiteral("Phiếu nhập hàng"), QStringLiteral("color: white; font-weight: 700; " THEME_FONT(TITLE))));
    auto *number = label(m_provisional, QStringLiteral("color: " THEME_ALPHA(THEME_WHITE, 0.7) "; " THEME_FONT(CAPTION)));
    number->setObjectName(QStringLiteral("provisionalNumber"));
    titles->addWidget(number);
    barRow->addLayout(titles, 1);
    m_confirm = new QPushButton(QStringLiteral("XÁC NHẬN"));
    m_confirm->setObjectName(QStringLiteral("confirmButton"));
    m_confirm->setStyleSheet(QStringLiteral("QPushButton { color: white; background: transparent; border: none; font-weight: 700; }"
                                            " QPushButton:disabled { color: " THEME_ALPHA(THEME_WHITE, 0.4) "; }"));
    connect(m_confirm, &QPushButton::clicked, this, [this] { submit(); });
    barRow->addWidget(m_confirm);
    col->addWidget(bar);

    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("poFormBody"));
    auto *form = new QVBoxLayout(body);
    form->setContentsMargins(16, 14, 16, 20);
    form->setSpacing(10);
    // Hidden until suppliers have been read; rebuildSupplierPicker() then shows it.
    m_supplierBlock = new QFrame;
    m_supplierBlock->setObjectName(QStringLiteral("supplierBlock"));
    m_supplierBlock->hide();
    form->addWidget(m_supplierBlock);
    m_fundHolder = new QWidget;
    // Giving the layout this parent installs it on the holder, which is how setFund() can reach it
    // through layout().
    new QVBoxLayout(m_fundHolder);
    m_fundHolder->layout()->setContentsMargins(0, 0, 0, 0);
    form->addWidget(m_fundHolder);
    m_dateButton = new QPushButton;
    m_dateButton->setObjectName(QStringLiteral("dateRow"));
    m_dateButton->setCursor(Qt::PointingHandCursor);
    connect(m_dateButton, &QPushButton::clicked, this, [this] { pickDate(); });
    form->addWidget(m_dateButton);
    form->addWidget(sectionHeader(QStringLiteral("Sản phẩm nhập")));
    m_linesBox = new QWidget;
    m_linesLayout = new QVBoxLayout(m_linesBox);
    m_linesLayout->setContentsMargins(0, 0, 0, 0);
    m_linesLayout->setSpacing(8);
    form->addWidget(m_linesBox);
    m_add = new QPushButton(QStringLiteral("+  Thêm sản phẩm"));
    m_add->setObjectName(QStringLiteral("addProductLine"));
    m_add->setStyleSheet(QStringLiteral("QPushButton { background: " THEME_PURCHASE_TINT "; color: " THEME_PURCHASE_ACCENT "; border: 1.5px dashed " THEME_PURCHASE_ADD_BORDER ";"
                                        " border-radius: 12px; padding: 10px; font-weight: 700; min-height: 40px; }"));
    connect(m_add, &QPushButton::clicked, this, [this] { pickProduct(); });
    form->addWidget(m_add);
    form->addWidget(sectionHeader(QStringLiteral("Ghi chú")));
    m_note = new QPlainTextEdit;
    m_note->setObjectName(QStringLiteral("poNoteField"));
    m_note->setPlaceholderText(QStringLiteral("Ghi chú cho phiếu nhập..."));
    m_note->setFixedHeight(60);
    m_note->setStyleSheet(QStringLiteral("QPlainTextEdit { border: 1px solid " THEME_FIELD_BORDER "; border-radius: 10px; padding: 6px; background: white; }"));
    form->addWidget(m_note);
    form->addWidget(sectionHeader(QStringLiteral("Ảnh hoá đơn")));
    m_photoBox = new QWidget;
    new QVBoxLayout(m_photoBox);
    m_photoBox->layout()->setContentsMargins(0, 0, 0, 0);
    form->addWidget(m_photoBox);
    form->addStretch(1);
    scroll->setWidget(body);
    col->addWidget(scroll, 1);

    auto *footer = new QFrame;
    footer->setObjectName(QStringLiteral("poFormFooter"));
    footer->setStyleSheet(QStringLiteral("#poFormFooter { background: white; border-top: 1px solid " THEME_PURCHASE_RULE "; }"));
    auto *foot = new QHBoxLayout(footer);
    foot->setContentsMargins(16, 10, 16, 12);
    auto *sum = new QVBoxLayout;
    sum->setSpacing(0);
    sum->addWidget(label(QStringLiteral("Tổng tiền"), QStringLiteral("color: " THEME_TEXT_MUTED_STOCK "; " THEME_FONT(SMALL))));
    m_total = label(fmtVnd(0), QStringLiteral(THEME_FONT_WEIGHTED(HEADLINE_SMALL, HEAVY) " color: " THEME_PURCHASE_ACCENT ";"));
    m_total->setObjectName(QStringLiteral("poFormTotal"));
    sum->addWidget(m_total);
    foot->addLayout(sum, 1);
    // The text is a placeholder; refreshFooter() writes the real count and enables the button.
    m_submit = new PrimaryButton(QStringLiteral("Nhập 0 sản phẩm"), Palette::inventoryAccent);
    m_submit->setObjectName(QStringLiteral("submitVoucher"));
    m_submit->setMinimumWidth(200);
    connect(m_submit, &QAbstractButton::clicked, this, [this] { submit(); });
    foot->addWidget(m_submit);
    col->addWidget(footer);

    // The widgets these calls fill exist by now. setFund() and setDate() get the members' own
    // values, just to draw them, and rebuildLines() also sets up the footer.
    setFund(m_fund);
    setDate(m_date);
    rebuildLines();
    rebuildPhoto();
    // Created last, so that build() finds its widgets in place whenever the view first runs it.
    m_view = std::make_unique<ProviderView>([this](Ref &ref) { build(ref); }, m_container);
}

// Kept in this file, where provider_view.h is included, because destroying m_view needs the full
// type.
PhieuNhapHangScreen::~PhieuNhapHangScreen() = default;

// Watches both providers, so a change in either runs this again and redraws both parts. Lines
// already entered survive: their text lives in m_lines, and just the cards are replaced.
void PhieuNhapHangScreen::build(Ref &ref) {
    m_suppliers = ref.watch(suppliersProvider);
    m_stock = ref.watch(allStockProvider);
    rebuildSupplierPicker();
    rebuildLines();
}

QList<PoLineCard *> PhieuNhapHangScreen::lineCards() const { return m_linesBox->findChildren<PoLineCard *>(); }

// Added up afresh on each call, so there is no running sum to keep in step with edits and
// removals. Without lines it is 0.
Decimal PhieuNhapHangScreen::total() const {
    Decimal sum;
    for (const auto &line : m_lines) sum += line->subtotal();
    return sum;
}

// Compares calendar days and not times, so a date at 00:00 and a now at 14:30 of the same day
// count as today. The caller passes now, which keeps the result independent of the clock.
QString PhieuNhapHangScreen::dateText(const QDateTime &date, const QDateTime &now) {
    const QString day = date.toString(QStringLiteral("dd/MM/yyyy"));
    if (date.toString(QStringLiteral("yyyyMMdd")) == now.toString(QStringLiteral("yyyyMMdd"))) return QStringLiteral("Hôm nay — ") + day;
    return day;
}

// Stores the date and redraws its row. A day other than today gets the accent colour on border and
// text, so that an order dated back stands out.
void PhieuNhapHangScreen::setDate(const QDateTime &local) {
    m_date = local;
    const QDateTime now = Clock::nowLocal();
    const bool today = local.toString(QStringLiteral("yyyyMMdd")) == now.toString(QStringLiteral("yyyyMMdd"));
    m_dateButton->setText(QStringLiteral("📅  Ngày nhập hàng      ") + dateText(local, now));
    m_dateButton->setStyleSheet(
        QStringLiteral("QPushButton { text-align: left; background: white; border: 1px solid %1; border-radius: 12px;"
                       " padding: 10px; color: %2; font-weight: 600; min-height: 36px; }")
            .arg(today ? QStringLiteral(THEME_VIOLET_FIELD_BORDER) : Palette::inventoryAccent.name(), today ? QStringLiteral(THEME_TEXT_STRONG) : Palette::inventoryAccent.name()));
}

// Stores the fund and builds the picker anew, passing it !m_saving. submit() calls this with the
// unchanged fund just to apply a new m_saving, so that flag must be set before the call.
void PhieuNhapHangScreen::setFund(const QString &fund) {
    m_fund = fund;
    QLayout *holder = m_fundHolder->layout();
    // Deferred, because a new choice arrives through a callback of the very picker that is being
    // removed.
    clearLayout(holder, ClearedWidgets::deletedLater);
    holder->addWidget(buildPurchaseFundPicker(!m_saving, [this](const QString &code) { setFund(code); }, m_fund, m_fundHolder));
}

// Draws the block from m_suppliers and the remembered choice. Before the first value arrives it is
// hidden and nothing else is touched. An error hides it as well, even when an older list is still
// held.
void PhieuNhapHangScreen::rebuildSupplierPicker() {
    const QList<SupplierModel> *suppliers = m_suppliers.valueOrNull();
    m_supplierBlock->setVisible(suppliers && !m_suppliers.hasError());
    if (!suppliers) return;
    // A widget holds one layout at a time, so the old one must go before the new one is set.
    // Deleting it leaves the child widgets, which the next line removes. All this happens at once,
    // so a handler inside the block must queue its call to this method.
    delete m_supplierBlock->layout();
    qDeleteAll(m_supplierBlock->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly));
    const bool chosen = m_supplierId.has_value();
    m_supplierBlock->setStyleSheet(QStringLiteral("#supplierBlock { background: white; border: 1.5px solid %1; border-radius: 14px; }")
                                       .arg(chosen ? Palette::inventoryAccent.name() : QStringLiteral(THEME_PURCHASE_RULE)));
    auto *col = new QVBoxLayout(m_supplierBlock);
    col->setContentsMargins(12, 10, 12, 10);
    auto *top = new QHBoxLayout;
    top->addWidget(label(QStringLiteral("🏪"), QStringLiteral(THEME_FONT(SUBTITLE) " color: %1;").arg(chosen ? Palette::inventoryAccent.name() : THEME_TEXT_MUTED_STOCK)));
    // Uses the name remembered at the tap and does not look it up, so it still shows when the list
    // no longer holds that supplier.
    auto *name = label(m_supplierName.value_or(QStringLiteral("Nhà cung cấp (tuỳ chọn)")),
                       QStringLiteral("font-weight: 600; color: " THEME_TEXT_STRONG ";"));
    name->setObjectName(QStringLiteral("chosenSupplier"));
    top->addWidget(name, 1);
    auto *manage = new QPushButton(QStringLiteral("Quản lý →"));
    manage->setObjectName(QStringLiteral("manageSuppliersLink"));
    manage->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: none; font-weight: 600; }").arg(Palette::inventoryAccent.name()));
    connect(manage, &QPushButton::clicked, this, [this] { openKhoPage(this, new SupplierListScreen(m_container), QStringLiteral("/suppliers")); });
    top->addWidget(manage);
    col->addLayout(top);
    if (suppliers->isEmpty()) {
        col->addWidget(label(QStringLiteral("Chưa có NCC — vào \"Quản lý\" để thêm"), QStringLiteral("color: " THEME_TEXT_MUTED_STOCK "; " THEME_FONT(SMALL))));
        return;
    }
    auto *chips = new QWidget;
    auto *flow = new FlowLayout(chips, 6);
    auto *none = new SupplierChip(QStringLiteral("Không chọn"), !chosen, [this] {
        // Id and name are set and cleared together, because the draft carries both.
        m_supplierId.reset();
        m_supplierName.reset();
        // Queued, since a direct call would delete this chip while its own click is still being
        // handled.
        QMetaObject::invokeMethod(this, [this] { rebuildSupplierPicker(); }, Qt::QueuedConnection);
    });
    none->setObjectName(QStringLiteral("supplierChip_none"));
    flow->addWidget(none);
    for (const SupplierModel &s : *suppliers) {
        // The handler takes a copy of the supplier, as the list behind the reference may be
        // replaced before the tap. An empty m_supplierId equals no id, so without a choice none of
        // these chips is lit.
        auto *chip = new SupplierChip(s.name, m_supplierId == s.id, [this, s] {
            m_supplierId = s.id;
            m_supplierName = s.name;
            QMetaObject::invokeMethod(this, [this] { rebuildSupplierPicker(); }, Qt::QueuedConnection);
        });
        chip->setObjectName(QStringLiteral("supplierChip_") + s.name);
        flow->addWidget(chip);
    }
    col->addWidget(chips);
}

// Draws one of three states: a spinner while stock loads, the error when there is no stock to fall
// back on, else one card per line. A failed refresh that still has an older value therefore keeps
// the cards. The add button is hidden in the first two states, since the picker offers products
// from the stock list.
void PhieuNhapHangScreen::rebuildLines() {
    clearLayout(m_linesLayout, ClearedWidgets::deletedLater);
    if (m_stock.isLoading()) {
        auto *spinner = new ClockSpinner(28, Palette::purchaseAccent, nullptr, 3);
        spinner->setObjectName(QStringLiteral("poLinesLoading"));
        m_linesLayout->addWidget(spinner, 0, Qt::AlignCenter);
        m_add->hide();
    } else if (m_stock.hasError() && !m_stock.hasValue()) {
        m_linesLayout->addWidget(label(QStringLiteral("Lỗi: ") + errorText(m_stock.error()), QStringLiteral("color: " THEME_ERROR ";")));
        m_add->hide();
    } else {
        for (const std::shared_ptr<PoLine> &line : m_lines) {
            // Weak, so that the callback does not become one more owner of the line next to the
            // list and the card.
            std::weak_ptr<PoLine> weak = line;
            auto *card = new PoLineCard(
                line,
                [this, weak] {
                    auto l = weak.lock();
                    // Matched by identity and not by product. If the line is already gone, lock()
                    // gives null, which equals no entry, and nothing is removed.
                    m_lines.removeIf([&](const std::shared_ptr<PoLine> &x) { return x == l; });
                    // Queued, because the card whose button is being clicked is among those
                    // replaced. The list itself is already shorter.
                    QMetaObject::invokeMethod(this, [this] { rebuildLines(); }, Qt::QueuedConnection);
                },
                [this] { refreshFooter(); });
            m_linesLayout->addWidget(card);
        }
        m_add->show();
    }
    // The cards refresh the footer through their callback, but an empty order, a spinner or an
    // error has no card to do so.
    refreshFooter();
}

// Brings the footer and the confirm button in line with m_lines and m_saving, so it must follow a
// change to either. Without lines the confirm button is hidden while the submit button is just
// disabled. The count is of lines, not units: two lines of 5 each read as 2.
void PhieuNhapHangScreen::refreshFooter() {
    m_total->setText(fmtVnd(total()));
    m_submit->setText(QStringLiteral("Nhập ") + QString::number(m_lines.size()) + QStringLiteral(" sản phẩm"));
    m_submit->setEnabled(!m_lines.isEmpty() && !m_saving);
    m_submit->setLoading(m_saving);
    m_confirm->setVisible(!m_lines.isEmpty());
    m_confirm->setEnabled(!m_saving);
}

// Draws from m_invoicePath alone: two tiles to choose a source while it is empty, else the
// preview. Whatever changes the path has to call this afterwards.
void PhieuNhapHangScreen::rebuildPhoto() {
    QLayout *box = m_photoBox->layout();
    clearLayout(box, ClearedWidgets::deletedLater);
    if (!m_invoicePath) {
        auto *row = new QWidget;
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        const QList<std::tuple<QString, QString, ImagePicker::Source>> tiles{
            {QStringLiteral("📷  Chụp ảnh"), QStringLiteral("invoiceCamera"), ImagePicker::Source::Camera},
            {QStringLiteral("🖼  Thư viện"), QStringLiteral("invoiceGallery"), ImagePicker::Source::Gallery}};
        for (const auto &[text, name, source] : tiles) {
            auto *tile = new QPushButton(text);
            tile->setObjectName(name);
            tile->setStyleSheet(QStringLiteral("QPushButton { background: white; border: 1.5px dashed " THEME_FIELD_BORDER "; border-radius: 12px;"
                                               " padding: 18px; color: " THEME_TEXT_QUANTITY_LABEL "; font-weight: 600; min-height: 50px; }"));
            // A structured binding cannot be captured by a lambda before C++20, hence the plain
            // copy.
            const ImagePicker::Source s = source;
            connect(tile, &QPushButton::clicked, this, [this, s] { pickInvoice(s); });
            h->addWidget(tile, 1);
        }
        box->addWidget(row);
        return;
    }
    auto *frame = new QWidget;
    frame->setFixedHeight(180);
    // Picture and buttons share cell 0,0, so the buttons lie over the picture in its right-hand
    // corners.
    auto *grid = new QGridLayout(frame);
    grid->setContentsMargins(0, 0, 0, 0);
    auto *picture = new QLabel;
    picture->setObjectName(QStringLiteral("invoicePreview"));
    picture->setAlignment(Qt::AlignCenter);
    // Fits the picture inside 400 by 180 with its proportions kept: 1200 by 900 becomes 240 by
    // 180. The file is read again on each rebuild, as just its path is stored.
    picture->setPixmap(QPixmap(*m_invoicePath).scaled(400, 180, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    grid->addWidget(picture, 0, 0);
    auto *remove = new QToolButton;
    remove->setObjectName(QStringLiteral("invoiceRemove"));
    setIconOnly(remove, QStringLiteral("close"), Palette::white, 16);
    remove->setStyleSheet(QStringLiteral("QToolButton { background: " THEME_ERROR "; border: none; border-radius: 12px; min-width: 24px; min-height: 24px; }"));
    connect(remove, &QToolButton::clicked, this, [this] {
        // Forgets the path and leaves the file where it is. The redraw is queued because it
        // removes the button being clicked.
        m_invoicePath.reset();
        QMetaObject::invokeMethod(this, [this] { rebuildPhoto(); }, Qt::QueuedConnection);
    });
    grid->addWidget(remove, 0, 0, Qt::AlignTop | Qt::AlignRight);
    auto *change = new QPushButton(QStringLiteral("Đổi ảnh"));
    change->setObjectName(QStringLiteral("invoiceChange"));
    change->setStyleSheet(QStringLiteral("QPushButton { background: " THEME_ALPHA(THEME_SHADE, 0.55) "; color: white; border: none; border-radius: 8px; padding: 3px 8px; }"));
    connect(change, &QPushButton::clicked, this, [this] { pickInvoice(ImagePicker::Source::Gallery); });
    grid->addWidget(change, 0, 0, Qt::AlignBottom | Qt::AlignRight);
    box->addWidget(frame);
}

// Adds one product chosen from the stock list; without stock nothing opens. Products already on
// the order are left out, so that the sheet does not offer them twice.
QCoro::Task<> PhieuNhapHangScreen::pickProduct() {
    const AwaitGuard guard(this);
    const QList<StockItem> *stock = m_stock.valueOrNull();
    if (!stock) co_return;
    QSet<QString> onVoucher;
    for (const auto &line : m_lines) onVoucher.insert(line->productId);
    // Copied before the await. The pointer leads into m_stock, which build() may replace while the
    // sheet is open.
    const QList<StockItem> items = *stock;
    auto *sheet = new ProductPickerSheet(items, onVoucher);
    // Three quarters of the window's height but at least 360: a window 800 high gives 600, one 400
    // high gives 360.
    sheet->setMinimumHeight(std::max(360, window()->height() * 3 / 4));
    BottomSheetHost *host = BottomSheetHost::open(this, sheet);
    // The host is the context object of both connections, so they end with it. The picked id
    // becomes the result that the await below returns.
    connect(sheet, &ProductPickerSheet::picked, host, [host](const QString &id) { host->finish(id); });
    connect(sheet, &ProductPickerSheet::closeRequested, host, [host] { host->dismiss(); });
    const QVariant picked = co_await host->result();
    // The guard is tested first, as the form may have been closed while the sheet was open. An
    // invalid answer means that nothing was chosen.
    if (!guard || !picked.isValid()) co_return;
    const QString id = picked.toString();
    for (const StockItem &item : items) {
        if (item.id != id) continue;
        m_lines.append(std::make_shared<PoLine>(PoLine::fromStockItem(item)));
        rebuildLines();
        break;
    }
}

QCoro::Task<> PhieuNhapHangScreen::pickDate() {
    const AwaitGuard guard(this);
    auto *panel = new QFrame;
    panel->setObjectName(QStringLiteral("voucherDatePicker"));
    panel->setStyleSheet(QStringLiteral("#voucherDatePicker { background: white; border-radius: 16px; }"));
    auto *col = new QVBoxLayout(panel);
    auto *calendar = new QCalendarWidget;
    calendar->setObjectName(QStringLiteral("voucherCalendar"));
    // The days on offer run from 1 January 2020 to today, so a date still to come cannot be
    // picked.
    calendar->setMinimumDate(QDate(2020, 1, 1));
    calendar->setMaximumDate(Clock::nowLocal().date());
    calendar->setSelectedDate(m_date.date());
    calendar->setGridVisible(false);
    styleCalendarTitle(calendar);
    col->addWidget(calendar);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Huỷ"));
    auto *ok = new QPushButton(QStringLiteral("Chọn"));
    ok->setObjectName(QStringLiteral("voucherDateOk"));
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    col->addLayout(buttons);
    BottomSheetHost::Options options;
    options.placement = BottomSheetHost::Placement::Center;
    options.dialogWidth = 380;
    BottomSheetHost *host = BottomSheetHost::open(this, panel, options);
    connect(cancel, &QPushButton::clicked, host, [host] { host->dismiss(); });
    connect(ok, &QPushButton::clicked, host, [host, calendar] { host->finish(calendar->selectedDate()); });
    // Qt emits this for a double click or Enter on a day, which then answers without the button.
    connect(calendar, &QCalendarWidget::activated, host, [host](QDate d) { host->finish(d); });
    const QVariant picked = co_await host->result();
    if (!guard || !picked.isValid()) co_return;
    // A picked day is stored as 00:00 local time, whereas the starting m_date carries the time at
    // which the form was opened.
    setDate(QDateTime(picked.toDate(), QTime(0, 0)));
}

QCoro::Task<> PhieuNhapHangScreen::pickInvoice(ImagePicker::Source source) {
    const AwaitGuard guard(this);
    // Made on first use and kept for later picks.
    if (!m_picker) m_picker = std::make_shared<DesktopImagePicker>(this);
    // This copy keeps the picker alive across the await, even if m_picker goes with the form.
    auto picker = m_picker;
    const std::optional<PickedFile> file = co_await picker->pickImage(source, 80);
    // Without a file the present photo, if there is one, stays.
    if (!guard || !file) co_return;
    m_invoicePath = limitPickedImage(*file, 1200, 80).path;
    rebuildPhoto();
}

// Emits closed first, so that listeners hear the result while the page still exists. The back
// button passes false; submit() passes true once the order is stored.
void PhieuNhapHangScreen::leave(bool created) {
    emit closed(created);
    closePage(this);
}

QCoro::Task<> PhieuNhapHangScreen::submit() {
    // Both the submit button and the confirm button lead here. This test stops a second order
    // during a save whatever state the buttons are in.
    if (m_saving || m_lines.isEmpty()) co_return;
    const AwaitGuard guard(this);
    // Done before anything is locked, so a refusal has nothing to undo. Just the quantity has to
    // be above 0; a cost of 0 passes.
    for (const auto &line : m_lines) {
        if (line->quantity() <= 0) {
            SnackBar::show(window(), QStringLiteral("Vui lòng nhập số lượng cho tất cả sản phẩm"), SnackBar::Kind::Error);
            co_return;
        }
    }
    Haptics::mediumImpact();
    // Comes before the two calls below, which read it to lock the fund picker and both buttons,
    // and before the await, so that a second click already finds it set.
    m_saving = true;
    setFund(m_fund);
    refreshFooter();
    // A copy of the form taken before the await, so edits made while the request runs do not
    // change what is sent.
    PurchaseOrderDraft draft;
    draft.fundType = m_fund;
    draft.date = m_date;
    draft.invoicePath = m_invoicePath;
    for (const auto &line : m_lines)
        draft.lines.append(PurchaseOrderLine{line->productId, line->productName, line->unit, line->quantity(), line->unitCost()});
    const QString note = m_note->toPlainText();
    // An empty note is sent as no note. One made of spaces is kept as typed.
    draft.note = note.isEmpty() ? std::nullopt : std::optional<QString>(note);
    draft.supplierId = m_supplierId;
    draft.supplierName = m_supplierName;
    // Asked for with the finished draft, so each field has to be set before this line.
    const QString id = m_keeper.idFor(draft);
    const int count = int(draft.lines.size());
    // The coroutine's own copy of the pointer, so the repository lasts until the call returns even
    // if the form is destroyed first. The id and the draft are locals for the same need.
    auto repo = m_repo;
    // Carries the outcome out of the try block: text that is still empty below means success.
    QString failure;
    try {
        co_await repo->createPurchaseOrder(id, draft);
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    // The form may have been closed during the request, so this comes before any member is used
    // again.
    if (!guard) co_return;
    if (failure.isEmpty()) {
        Haptics::heavyImpact();
        m_keeper.stored();
        // Both the list of orders and the figures have to be read again now that an order was
        // added.
        m_container.invalidate(purchaseOrdersProvider);
        m_container.invalidate(khoStatsProvider);
        // The message hangs on the window and not on the form, because leave() closes the form
        // right after it.
        QWidget *anchor = window();
        SnackBar::Appearance green{Palette::success, QStringLiteral("check_circle")};
        SnackBar::show(anchor, QStringLiteral("Nhập hàng thành công — ") + QString::number(count) + QStringLiteral(" sản phẩm"), green,
                       SnackBar::kDefaultDuration);
        // m_saving stays true on this path, so nothing more can be sent while the page goes away.
        leave(true);
        co_return;
    }
    // The cause goes to the log; the user gets a general message.
    AppLogger::error(QStringLiteral("kho"), QStringLiteral("Tạo phiếu nhập hàng thất bại: ") + failure, failure);
    SnackBar::show(window(), QStringLiteral("Tạo phiếu nhập thất bại. Hãy chụp lại báo chủ app."), SnackBar::Kind::Error);
    // Unlocks in the order of the lock: first the flag, then the two redraws that read it. Lines,
    // note, supplier and photo are untouched, so the user can try again at once.
    m_saving = false;
    setFund(m_fund);
    refreshFooter();
}
