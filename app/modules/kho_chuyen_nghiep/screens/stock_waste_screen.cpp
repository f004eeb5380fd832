/*
 * Lets the user record a loss of stock: a product, a reason, a quantity in one of up to two units
 * and an optional note, with recently recorded losses listed below. The handlers change a piece of
 * state (product, reason, unit) and then call refresh(), which redraws the form from that state.
 * build() takes in the stock list whenever the provider changes, and both the form and the recent
 * list draw on it. pick(), submit() and loadRecent() are coroutines that check an AwaitGuard after
 * waiting, because the screen may be gone by then. A successful submit empties the form and starts
 * a new load of the recent list.
 */
#include "modules/kho_chuyen_nghiep/screens/stock_waste_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/providers/app_providers.h"
#include "modules/kho_chuyen_nghiep/providers/kho_chuyen_nghiep_providers.h"
#include "core/providers/container/provider_container.h"
#include "core/providers/container/provider_view.h"
#include "core/providers/container/ref.h"
#include "modules/kho_chuyen_nghiep/repository/kho_chuyen_nghiep_repository.h"
#include "core/theme/palette.h"
#include "core/theme/text_styles.h"
#include "core/utils/quantity_formatter.h"
#include "core/utils/string_utils.h"
#include "modules/kho/providers/kho_providers.h"
#include "shared/widgets/material_icon_view.h"
#include "modules/kho_chuyen_nghiep/screens/kho_pro_page_bar.h"
#include "modules/kho_chuyen_nghiep/screens/kho_pro_screen_parts.h"
#include "platform/haptics.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/choice_chip.h"
#include "shared/widgets/flow_layout.h"
#include "shared/widgets/layout_clear.h"
#include "shared/widgets/primary_button.h"
#include "shared/widgets/sheet_panel.h"
#include "shared/widgets/snack_bar.h"
#include "core/utils/await_guard.h"

namespace {

using kho_pro_screens::label;

// Shared by the picker's search box and the screen's quantity and note fields, so a change here
// restyles all three.
QString fieldStyle() {
    return QStringLiteral("QLineEdit { background: white; border: 1px solid " THEME_STOCK_FIELD_BORDER "; border-radius: 10px; padding: 9px 10px;"
                          " " THEME_FONT(BODY) " } QLineEdit:focus { border: 1.5px solid " THEME_INK "; }");
}

// The product picker: the active, non-topping products matching the search.
class WastePicker : public SheetPanel {
public:
    // Takes its own copy of the list, so a stock update while the sheet is open does not alter the
    // rows offered. fill() needs both m_search and m_rows, so it runs last; the call is explicit
    // because textChanged fires on edits, not for the initially empty box.
    explicit WastePicker(QList<StockItem> items) : m_items(std::move(items)) {
        setObjectName(QStringLiteral("wastePicker"));
        setDraggable(0.75, 0.75, 0.75);
        m_search = new QLineEdit;
        m_search->setObjectName(QStringLiteral("wastePickerSearch"));
        m_search->setPlaceholderText(QStringLiteral("Tìm nguyên liệu / hàng hóa..."));
        addIconAction(m_search, QStringLiteral("search"), Palette::stockHint, 18);
        m_search->setStyleSheet(fieldStyle());
        column()->addWidget(m_search);
        auto *scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        auto *body = new QWidget;
        m_rows = new QVBoxLayout(body);
        m_rows->setContentsMargins(0, 0, 0, 0);
        m_rows->setSpacing(2);
        scroll->setWidget(body);
        column()->addWidget(scroll, 1);
        connect(m_search, &QLineEdit::textChanged, this, [this] { fill(); });
        fill();
    }
    QLineEdit *search() const { return m_search; }

private:
    // Rebuilds all rows on each change of the search text. The stretch goes in again after the
    // rows each time, which keeps a short result at the top instead of spreading it over the
    // sheet's height.
    void fill() {
        clearLayout(m_rows, ClearedWidgets::deletedLater);
        const QString query = m_search->text().trimmed().toLower();
        for (const StockItem &item : std::as_const(m_items)) {
            if (!item.isActive || item.isTopping || !containsSearch(item.name, query)) continue;
            auto *row = new QPushButton(item.name + QLatin1Char('\n') + QStringLiteral("Tồn: ") + item.stockLabel());
            row->setObjectName(QStringLiteral("wastePickRow"));
            row->setProperty("productId", item.id);
            row->setStyleSheet(QStringLiteral("QPushButton { text-align: left; background: white; border: none;"
                                              " border-bottom: 1px solid " THEME_ROW_RULE "; padding: 8px 6px; color: " THEME_STOCK_COUNT_INK ";"
                                              " " THEME_FONT(BODY) " min-height: 0; }"
                                              "QPushButton:hover { background: " THEME_STOCK_HOVER "; }"));
            // The lambda holds its own copy of the item, so it does not depend on the loop
            // variable. Just the id is handed back; pick() receives it as the sheet's result and
            // looks the product up again.
            connect(row, &QPushButton::clicked, this, [this, item] { closeSheet(QVariant::fromValue(item.id)); });
            m_rows->addWidget(row);
        }
        m_rows->addStretch(1);
    }
    QList<StockItem> m_items;
    QLineEdit *m_search = nullptr;
    QVBoxLayout *m_rows = nullptr;
};

// Both states have a 1px border and the same height, so switching units does not make the buttons
// jump. refresh() appends a second QPushButton rule for the rounded corners, so this string must
// remain a complete rule that another can follow.
QString unitButtonStyle(bool on) {
    return on ? QStringLiteral("QPushButton { background: " THEME_INK "; color: white; border: 1px solid " THEME_INK "; padding: 0 12px;"
                               " min-height: 0; height: 36px; font-weight: 600; }")
              : QStringLiteral("QPushButton { background: white; color: " THEME_INK "; border: 1px solid " THEME_STOCK_BUTTON_BORDER "; padding: 0 12px;"
                               " min-height: 0; height: 36px; }");
}

}  // namespace

// Pairs of code and display text, in the order the chips appear. The code is what m_reason holds,
// what keys m_reasonChips and what submit() sends, so editing a code changes the stored data,
// while editing a text changes just the chip. The list is static, so the returned reference stays
// valid.
const QList<QPair<QString, QString>> &StockWasteScreen::reasons() {
    static const QList<QPair<QString, QString>> list{{QStringLiteral("waste"), QStringLiteral("Đổ bỏ / hao hụt")},
                                                     {QStringLiteral("expired"), QStringLiteral("Hết hạn")},
                                                     {QStringLiteral("damaged"), QStringLiteral("Hư hỏng")},
                                                     {QStringLiteral("spill"), QStringLiteral("Đổ vỡ")},
                                                     {QStringLiteral("loss"), QStringLiteral("Mất / thất thoát")}};
    return list;
}

StockWasteScreen::StockWasteScreen(ProviderContainer &container, QWidget *parent) : QWidget(parent), m_container(container) {
    setObjectName(QStringLiteral("stockWasteScreen"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Palette::stockFieldFill);
    setPalette(pal);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(khoProPageBar(this, QStringLiteral("Ghi hao hụt")));
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("wasteScroll"));
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("wasteBody"));
    body->setStyleSheet(QStringLiteral("#wasteBody { background: " THEME_STOCK_FIELD_FILL "; }"));
    auto *col = new QVBoxLayout(body);
    col->setContentsMargins(16, 14, 16, 24);
    col->setSpacing(12);

    col->addWidget(label(QStringLiteral("Mặt hàng"), QStringLiteral("color: " THEME_STOCK_COUNT_MUTED_TEXT "; " THEME_FONT(SMALL))));
    m_productField = new QPushButton;
    m_productField->setObjectName(QStringLiteral("wasteProduct"));
    // The 36px right padding keeps a long product name from running under the arrow, which is laid
    // over the button's right edge.
    m_productField->setStyleSheet(QStringLiteral("QPushButton { text-align: left; background: white; border: 1px solid " THEME_STOCK_FIELD_BORDER ";"
                                                 " border-radius: 10px; padding: 10px 36px 10px 12px; color: " THEME_STOCK_COUNT_INK "; " THEME_FONT(BODY) " }"
                                                 "QPushButton:disabled { color: " THEME_STOCK_DISABLED_BUTTON_TEXT "; background: " THEME_STOCK_DISABLED_BUTTON_FILL "; }"));
    {  // a drop-down arrow at the right, so the box reads as one to tap
        auto *inside = new QHBoxLayout(m_productField);
        inside->setContentsMargins(0, 0, 12, 0);
        inside->addStretch(1);
        auto *arrow = new QLabel(QStringLiteral("▾"));
        arrow->setObjectName(QStringLiteral("wasteProductArrow"));
        // Without this the label would take the mouse press, and a tap on the arrow would not
        // reach the button beneath it.
        arrow->setAttribute(Qt::WA_TransparentForMouseEvents);
        arrow->setStyleSheet(QStringLiteral("color: " THEME_STOCK_COUNT_MUTED_TEXT "; " THEME_FONT(SUBTITLE) " background: transparent; border: none;"));
        inside->addWidget(arrow, 0, Qt::AlignVCenter);
    }
    // The returned task is dropped. A QCoro task starts at once and keeps running without its
    // handle, so pick() itself has to cope with the screen being destroyed meanwhile; the same
    // goes for submit() and loadRecent().
    connect(m_productField, &QPushButton::clicked, this, [this] { pick(); });
    col->addWidget(m_productField);

    auto *chipHolder = new QWidget;
    auto *chips = new FlowLayout(chipHolder, 6);
    chips->setContentsMargins(0, 0, 0, 0);
    for (const auto &[code, text] : reasons()) {
        auto *chip = new ChoiceChip(text, Palette::danger);
        chip->setObjectName(QStringLiteral("reason_") + code);
        // Sets the reason and leaves the chips to refresh(), which selects the one whose key
        // equals m_reason and deselects the others. That is what makes the chips exclusive.
        connect(chip, &ChoiceChip::clicked, this, [this, code] {
            m_reason = code;
            refresh();
        });
        m_reasonChips.insert(code, chip);
        chips->addWidget(chip);
    }
    col->addWidget(chipHolder);

    auto *qtyRow = new QHBoxLayout;
    qtyRow->setSpacing(10);
    auto *qtyCol = new QVBoxLayout;
    qtyCol->setSpacing(2);
    qtyCol->addWidget(label(QStringLiteral("Số lượng hao hụt"), QStringLiteral("color: " THEME_STOCK_COUNT_MUTED_TEXT "; " THEME_FONT(SMALL))));
    auto *qtyField = new QHBoxLayout;
    m_quantity = new QLineEdit;
    m_quantity->setObjectName(QStringLiteral("wasteQuantity"));
    // A hint for on-screen keyboards; it does not stop other text from being typed or pasted.
    // Whether the text counts as a quantity is decided in qtyInStockUnit().
    m_quantity->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    m_quantity->setStyleSheet(fieldStyle());
    connect(m_quantity, &QLineEdit::textChanged, this, [this] { refresh(); });
    qtyField->addWidget(m_quantity, 1);
    m_suffix = label(QString(), QStringLiteral("color: " THEME_STOCK_COUNT_MUTED_TEXT "; " THEME_FONT(LABEL)), "wasteSuffix");
    qtyField->addWidget(m_suffix);
    qtyCol->addLayout(qtyField);
    qtyRow->addLayout(qtyCol, 1);
    m_unitSwitch = new QWidget;
    auto *sw = new QHBoxLayout(m_unitSwitch);
    sw->setContentsMargins(0, 16, 0, 0);
    sw->setSpacing(0);
    m_stockUnit = new QPushButton;
    m_stockUnit->setObjectName(QStringLiteral("wasteStockUnit"));
    m_subUnit = new QPushButton;
    m_subUnit->setObjectName(QStringLiteral("wasteSubUnit"));
    // Switching units changes how the typed number is read, not the number itself: 500 stays 500
    // in the field but goes from meaning 500 of one unit to 500 of the other.
    connect(m_stockUnit, &QPushButton::clicked, this, [this] {
        m_subUnitChosen = false;
        refresh();
    });
    connect(m_subUnit, &QPushButton::clicked, this, [this] {
        m_subUnitChosen = true;
        refresh();
    });
    sw->addWidget(m_stockUnit);
    sw->addWidget(m_subUnit);
    qtyRow->addWidget(m_unitSwitch, 0, Qt::AlignBottom);
    col->addLayout(qtyRow);
    m_conversion = label(QString(), QStringLiteral("color: " THEME_TEXT_MUTED_STOCK "; " THEME_FONT(SMALL)), "wasteConversion");
    col->addWidget(m_conversion);

    col->addWidget(label(QStringLiteral("Ghi chú (tuỳ chọn)"), QStringLiteral("color: " THEME_STOCK_COUNT_MUTED_TEXT "; " THEME_FONT(SMALL))));
    m_note = new QLineEdit;
    m_note->setObjectName(QStringLiteral("wasteNote"));
    m_note->setStyleSheet(fieldStyle());
    col->addWidget(m_note);

    m_submit = new PrimaryButton(QStringLiteral("Ghi hao hụt"), Palette::danger);
    m_submit->setObjectName(QStringLiteral("wasteSubmit"));
    m_submit->setLeadingIcon(QStringLiteral("delete_sweep"));
    m_submit->setFixedHeight(48);
    connect(m_submit, &PrimaryButton::clicked, this, [this] { submit(); });
    col->addWidget(m_submit);

    col->addWidget(label(QStringLiteral("Hao hụt gần đây"), QStringLiteral("color: " THEME_INK "; font-weight: 700; " THEME_FONT(BODY_LARGE))));
    auto *bar = new QProgressBar;
    bar->setObjectName(QStringLiteral("wasteRecentLoading"));
    // An equal minimum and maximum of 0 turns the bar into a busy indicator with no progress
    // value. showRecent() shows and hides it.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedHeight(3);
    m_recentBar = bar;
    col->addWidget(bar);
    m_recentEmpty = label(QStringLiteral("Chưa có ghi nhận nào."), QStringLiteral("color: " THEME_TEXT_MUTED_STOCK "; " THEME_FONT(LABEL)), "wasteRecentEmpty");
    col->addWidget(m_recentEmpty);
    m_recent = new QVBoxLayout;
    m_recent->setSpacing(0);
    col->addLayout(m_recent);
    col->addStretch(1);
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);

    // Created after all the widgets, because build() goes through refresh() and showRecent(),
    // which use them without null checks.
    m_view = std::make_unique<ProviderView>([this](Ref &ref) { build(ref); }, m_container);
    refresh();
    loadRecent();
}

// Defined here, where ProviderView is a complete type, since destroying m_view needs its full
// definition.
StockWasteScreen::~StockWasteScreen() = default;

// watch() subscribes as well as reads, so this runs again when the stock changes. With no value
// available the list becomes empty, which disables the product button. The recent rows are redrawn
// too, because their names and units are looked up in m_items.
void StockWasteScreen::build(Ref &ref) {
    const AsyncValue<QList<StockItem>> &items = ref.watch(allStockProvider);
    m_items = items.valueOrNull() ? *items.valueOrNull() : QList<StockItem>{};
    refresh();
    showRecent();
}

// A second unit needs both a name and a rate above zero; a rate without a name could not be
// labelled, and a zero rate could not convert anything.
bool StockWasteScreen::hasSub() const {
    return m_selected && m_selected->conversionRate > Decimal() && !m_selected->conversionUnit.isEmpty();
}

// The typed quantity converted to the product's stock unit, the form in which it is sent. No value
// means there is nothing to book: submit() refuses and refresh() hides the conversion line.
// m_subUnitChosen can be passed without asking hasSub(), because select() clears it and the button
// that sets it is visible just for products with a second unit.
std::optional<Decimal> StockWasteScreen::qtyInStockUnit() const {
    if (!m_selected) return std::nullopt;
    return wasteQuantityInStockUnit(m_quantity->text().trimmed(), m_subUnitChosen, m_selected->conversionRate,
                                    m_selected->conversionUnit);
}

// Starts each product in its stock unit, so a second unit chosen for the previous product cannot
// carry over to one that has none. The typed quantity, reason and note are kept.
void StockWasteScreen::select(const StockItem &item) {
    m_selected = item;
    m_subUnitChosen = false;
    refresh();
}

// Redraws the form from the current state and can be called at any time, with or without a
// product. It must not write to m_quantity: that field's textChanged calls this method, so setting
// its text here would call it again.
void StockWasteScreen::refresh() {
    m_productField->setEnabled(!m_items.isEmpty());
    m_productField->setText(m_selected ? QStringLiteral("%1  (tồn %2)").arg(m_selected->name, m_selected->stockLabel())
                                       : QStringLiteral("Chọn nguyên liệu / hàng hóa..."));
    for (auto it = m_reasonChips.cbegin(); it != m_reasonChips.cend(); ++it) it.value()->setSelected(it.key() == m_reason);
    const bool sub = hasSub();
    m_suffix->setText(!m_selected ? QString() : (sub && m_subUnitChosen ? m_selected->conversionUnit : m_selected->unit));
    m_unitSwitch->setVisible(sub);
    if (sub) {
        m_stockUnit->setText(m_selected->unit);
        m_subUnit->setText(m_selected->conversionUnit);
        // Just the outer corners are rounded. With no spacing between the two buttons, they read
        // as one switch with two halves.
        m_stockUnit->setStyleSheet(unitButtonStyle(!m_subUnitChosen) + QStringLiteral(" QPushButton { border-top-left-radius: 8px; border-bottom-left-radius: 8px; }"));
        m_subUnit->setStyleSheet(unitButtonStyle(m_subUnitChosen) + QStringLiteral(" QPushButton { border-top-right-radius: 8px; border-bottom-right-radius: 8px; }"));
    }
    const std::optional<Decimal> qty = qtyInStockUnit();
    const bool line = qty && sub && m_subUnitChosen;
    m_conversion->setVisible(line);
    // For example, 500 g of a product kept in kg at a rate of 1000 reads "= 0.5 kg (1 kg = 1000
    // g)", number formatting aside. Passing all four texts to one arg() call fills them in a
    // single pass, so a "%" in a unit name is not taken for a placeholder.
    if (line)
        m_conversion->setText(QStringLiteral("= %1 %2 (1 %2 = %3 %4)")
                                  .arg(fmtQty(qty->toDouble()), m_selected->unit, fmtQty(m_selected->conversionRate.toDouble()),
                                       m_selected->conversionUnit));
}

// Suspends until the sheet closes. An invalid result means that nothing was picked, and the
// current selection then stays.
QCoro::Task<> StockWasteScreen::pick() {
    const AwaitGuard guard(this);
    auto *picker = new WastePicker(m_items);
    BottomSheetHost *host = BottomSheetHost::open(this, picker);
    picker->search()->setFocus();
    const QVariant chosen = co_await host->result();
    if (!guard || !chosen.isValid()) co_return;
    // Searches m_items as it is now, since build() may have replaced it while the sheet was open.
    // The selection therefore gets the latest stock figures, and a product that has left the list
    // in the meantime is not selected.
    for (const StockItem &item : std::as_const(m_items))
        if (item.id == chosen.toString()) {
            select(item);
            break;
        }
}

void StockWasteScreen::toast(const QString &text) { SnackBar::show(this, text); }

// Sends one loss and, on success, clears the form. m_submitting turns away a second press while a
// send is waiting; it is set after the input check, so a refused form can be pressed again
// straight away.
QCoro::Task<> StockWasteScreen::submit() {
    if (m_submitting) co_return;
    const std::optional<Decimal> qty = qtyInStockUnit();
    if (!m_selected || !qty) {
        toast(QStringLiteral("Chọn mặt hàng và nhập số lượng lớn hơn 0"));
        co_return;
    }
    const AwaitGuard guard(this);
    // Copied because m_selected can change or be reset while the send is waiting; the message
    // afterwards must describe the product that was sent.
    const StockItem item = *m_selected;
    const QString note = m_note->text().trimmed();
    // A blank note is sent as no note at all, not as an empty string.
    const std::optional<QString> sentNote = note.isEmpty() ? std::nullopt : std::optional<QString>(note);
    m_submitting = true;
    m_submit->setLoading(true);
    try {
        const std::shared_ptr<KhoProRepository> repo = m_container.read(khoProRepositoryProvider);
        // The same record sent again keeps its id, so the server books it once.
        const QString key = QStringList{item.id, qty->roundedTo(4).toString(), m_reason, note}.join(QChar(0x1F));
        // A new id is made on the first send or when the record differs from the one last tried.
        // If a send of 0.5 fails and is pressed again unchanged, the key matches and the id is
        // reused; adding a note changes the key and so the id. The quantity is compared in the
        // stock unit to four places, so entering the same amount in the other unit still counts as
        // the same record.
        if (key != m_sentKey || m_movementId.isEmpty()) {
            m_movementId = repo->newId();
            m_sentKey = key;
        }
        const Decimal newStock = co_await repo->recordStockWaste(item.id, *qty, m_reason, sentNote, m_movementId);
        // Runs before the guard check because it touches no member: the loss is booked even if the
        // screen has closed. Everything after the check uses the screen.
        Haptics::mediumImpact();
        if (!guard) co_return;
        // Forgetting the id makes the next send a new record. If it were kept, a second, real loss
        // with the same product, quantity, reason and note would go out under the old id and not
        // be booked.
        m_movementId.clear();
        m_sentKey.clear();
        toast(QStringLiteral("Đã ghi hao hụt %1 — tồn còn %2").arg(item.formatQty(*qty), item.formatQty(newStock)));
        m_quantity->clear();
        m_note->clear();
        m_selected.reset();
        refresh();
        // Not awaited, so the button is released below without waiting for the list to arrive.
        loadRecent();
    } catch (...) {
        // The form, m_movementId and m_sentKey are left as they are, so pressing the button again
        // retries the same record under the same id.
        if (guard) toast(QStringLiteral("Lỗi: ") + khoProFailureText(std::current_exception()));
    }
    // Success and failure both come through here, so the button is released either way. After a
    // failure this is the check that keeps a destroyed screen from being touched.
    if (!guard) co_return;
    m_submitting = false;
    m_submit->setLoading(false);
}

// Fetches the recent losses, showing the busy bar meanwhile. A failed fetch leaves an empty list
// and gives no message of its own.
QCoro::Task<> StockWasteScreen::loadRecent() {
    const AwaitGuard guard(this);
    // Numbers this load so that a newer one can overrule it. If the load started by the
    // constructor (1) is still waiting when a submit starts another (2), m_recentLoad is 2 and the
    // result of load 1 is dropped, whichever arrives first.
    const int load = ++m_recentLoad;
    m_recentLoaded = false;
    showRecent();
    QList<QJsonObject> rows;
    try {
        const std::shared_ptr<KhoProRepository> repo = m_container.read(khoProRepositoryProvider);
        rows = co_await repo->fetchRecentWaste();
    } catch (...) {
        rows.clear();
    }
    // The guard comes first because m_recentLoad is itself a member and must not be read once the
    // screen is gone.
    if (!guard || load != m_recentLoad) co_return;
    m_recentRows = rows;
    m_recentLoaded = true;
    showRecent();
}

// Draws one of three states: the bar while loading, the empty text once loaded without rows, or
// the rows. Old rows are removed before the early return, so none remain under the bar during a
// reload.
void StockWasteScreen::showRecent() {
    m_recentBar->setVisible(!m_recentLoaded);
    clearLayout(m_recent, ClearedWidgets::deletedLater);
    m_recentEmpty->setVisible(m_recentLoaded && m_recentRows.isEmpty());
    if (!m_recentLoaded) return;
    // The pointers refer to elements of m_items, so this map must not outlive the call; build()
    // replaces that list.
    QHash<QString, const StockItem *> byId;
    for (const StockItem &item : std::as_const(m_items)) byId.insert(item.id, &item);
    for (const QJsonObject &row : std::as_const(m_recentRows)) {
        // Null when the product is not in m_items, as happens for every row while the stock list
        // is still empty. The row then gets a generic title and a change without units, and
        // build() redraws it once the stock arrives.
        const StockItem *item = byId.value(row.value(QStringLiteral("product_id")).toString());
        const double delta = row.value(QStringLiteral("delta")).toDouble();
        const QString note = row.value(QStringLiteral("note")).toString();
        QString subtitle = reasonLabel(row.value(QStringLiteral("reason")).toString());
        if (!note.isEmpty()) subtitle += QStringLiteral(" • ") + note;
        const QString change = item ? fmtStockDelta(delta, item->unit, item->conversionUnit, item->conversionRate.toDouble())
                                    : fmtDelta(delta);
        auto *line = new QFrame;
        line->setObjectName(QStringLiteral("wasteRecentRow"));
        line->setStyleSheet(QStringLiteral("#wasteRecentRow { border-bottom: 1px solid " THEME_STOCK_ROW_RULE "; }"));
        auto *h = new QHBoxLayout(line);
        h->setContentsMargins(4, 6, 4, 6);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(0);
        // recentRows() finds the three labels by these object names and uses the results without a
        // null check, so the names must be changed in both places together.
        texts->addWidget(label(item ? item->name : QStringLiteral("Sản phẩm"), QStringLiteral("color: " THEME_STOCK_COUNT_INK "; " THEME_FONT(BODY)), "recentTitle"));
        texts->addWidget(label(subtitle, QStringLiteral("color: " THEME_TEXT_MUTED_STOCK "; " THEME_FONT(SMALL)), "recentSubtitle"));
        h->addLayout(texts, 1);
        h->addWidget(label(change, QStringLiteral("color: " THEME_DANGER "; font-weight: 700; " THEME_FONT(BODY)), "recentChange"));
        m_recent->addWidget(line);
    }
}

// Reads the rows back from the widgets, top to bottom, each as title, subtitle and change. It
// reports what is displayed, so it is empty during a load even if m_recentRows still holds earlier
// data.
QList<QStringList> StockWasteScreen::recentRows() const {
    QList<QStringList> out;
    for (int i = 0; i < m_recent->count(); ++i) {
        QWidget *w = m_recent->itemAt(i)->widget();
        if (!w) continue;
        out << QStringList{w->findChild<QLabel *>(QStringLiteral("recentTitle"))->text(),
                           w->findChild<QLabel *>(QStringLiteral("recentSubtitle"))->text(),
                           w->findChild<QLabel *>(QStringLiteral("recentChange"))->text()};
    }
    return out;
}

// isVisible() is also false while the screen or one of its parents is hidden, so this returns an
// empty string until the screen is actually shown.
QString StockWasteScreen::recentEmptyText() const { return m_recentEmpty->isVisible() ? m_recentEmpty->text() : QString(); }
