/*
 * Builds the sheets and the dialog that open over the counter's cart: note editors, a picker for
 * several products, today's orders, the kitchen confirmation and the cancelling of tickets already
 * sent. The note editors and the picker write straight to the cart notifier, while the kitchen
 * confirmation only collects notes and hands them to a callback it awaits. The picker and the
 * order list keep their state in members and redraw their whole list through rebuild() when it
 * changes. Cancelling is one coroutine whose order matters: reason, approval, server call, and
 * only then the cart is marked unsent. After a wait the widgets may be gone, so a guard or
 * QPointer is tested before they are touched again.
 */
#include "screens/pos_screen/pos_sheets.h"

#include <algorithm>
#include <QButtonGroup>
#include <QDebug>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTextBlock>
#include <QTimer>

#include "core/clock/clock.h"
#include "core/providers/app_providers.h"
#include "core/providers/container/provider_view.h"
#include "modules/pos/repository/pos_repository.h"
#include "core/services/postgrest_query.h"
#include "core/services/realtime_channel.h"
#include "core/services/staff_service.h"
#include "core/services/supabase_client.h"
#include "core/services/app_services.h"
#include "core/providers/session_provider.h"
#include "core/theme/palette.h"
#include "core/theme/text_styles.h"
#include "core/utils/app_error.h"
#include "core/utils/app_logger.h"
#include "core/utils/async_tools.h"
#include "core/utils/await_guard.h"
#include "core/utils/money_formatter.h"
#include "core/utils/quantity_formatter.h"
#include "core/utils/server_time.h"
#include "core/utils/string_utils.h"
#include "modules/pos/providers/pos_providers.h"
#include "platform/haptics.h"
#include "screens/pos_screen/pos_style.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/clock_spinner.h"
#include "shared/widgets/css_colour.h"
#include "shared/widgets/layout_clear.h"
#include "shared/widgets/manager_pin_input_dialog.h"
#include "shared/widgets/material_icon_view.h"
#include "shared/widgets/primary_button.h"
#include "shared/widgets/snack_bar.h"

using namespace std::chrono_literals;

namespace {

using pos_style::wholeOf;

using pos_style::label;

// Returns the chip without an action; addNoteActions connects its click once the sheet's field and
// callbacks are at hand.
QPushButton *redChip(QWidget *parent) {
    auto *b = new QPushButton(QStringLiteral("Xóa"), parent);
    b->setObjectName(QStringLiteral("noteClearChip"));
    b->setStyleSheet(QStringLiteral("QPushButton{background:" THEME_ERROR_TINT ";color:" THEME_ERROR_BRIGHT ";border-radius:12px;padding:4px 12px;"
                                    "font-weight:700;}"));
    return b;
}

// The sheet's icon in its colour on a square tinted with it.
QWidget *noteHeader(const QString &icon, const QColor &colour, int tintAlpha, const QString &title, const QString &subtitle,
                    QPushButton *chip, QWidget *parent) {
    auto *row = new QWidget(parent);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    auto *square = new QWidget(row);
    square->setObjectName(QStringLiteral("noteHeaderIcon"));
    // A bare QWidget leaves its styled background to the style only with this attribute; the fill
    // and rounded corners below rely on it.
    square->setAttribute(Qt::WA_StyledBackground);
    // The rule is bound to the object name, so the fill and radius do not cascade into the icon
    // view inside the square.
    square->setStyleSheet(QStringLiteral("#noteHeaderIcon{background:%1;border-radius:10px;}").arg(cssRgbaByte(colour, tintAlpha)));
    square->setFixedSize(40, 40);
    auto *centre = new QHBoxLayout(square);
    centre->setContentsMargins(0, 0, 0, 0);
    centre->addWidget(new MaterialIconView(icon, colour, 22, square), 0, Qt::AlignCenter);
    h->addWidget(square);
    auto *texts = new QVBoxLayout;
    texts->addWidget(label(title, QStringLiteral(THEME_FONT_WEIGHTED(TITLE, STRONG) "color:" THEME_PRIMARY ";"), row));
    texts->addWidget(label(subtitle, QStringLiteral(THEME_FONT(SMALL) "color:" THEME_TEXT_MUTED_COUNTER ";"), row));
    // The stretch gives the texts all spare width, which pushes the chip to the right edge.
    h->addLayout(texts, 1);
    // The chip is null when the sheet opened without a note; the header then ends with the texts.
    if (chip) h->addWidget(chip);
    return row;
}

QPlainTextEdit *noteField(const QString &hint, int lines, QWidget *parent) {
    auto *f = new QPlainTextEdit(parent);
    f->setObjectName(QStringLiteral("noteField"));
    f->setPlaceholderText(hint);
    // Tab moves on to the save button instead of typing a tab character into the note.
    f->setTabChangesFocus(true);
    const int line = f->fontMetrics().lineSpacing();
    // The height is fixed from the wanted number of text lines plus 22 px for what surrounds them:
    // with a line spacing of 20, two lines give 20 × 2 + 22 = 62 px. Longer notes scroll inside
    // the field.
    f->setFixedHeight(line * lines + 22);
    f->setStyleSheet(QStringLiteral("QPlainTextEdit{border:1px solid " THEME_COUNTER_FIELD_BORDER ";border-radius:12px;padding:6px;"
                                    "background:" THEME_FIELD_FILL_WARM ";" THEME_FONT(BODY) "}"));
    return f;
}

// One flag drives both the backdrop and Escape, so a sheet cannot be closed by one of them and
// refuse the other. The note sheets use the default and can be left without saving.
BottomSheetHost *openSheet(QWidget *context, QWidget *sheet, bool dismissible = true) {
    BottomSheetHost::Options o;
    o.dismissOnBackdrop = dismissible;
    o.dismissOnEscape = dismissible;
    return BottomSheetHost::open(context, sheet, o);
}

// Both note sheets end alike: the save button under the field, the clear chip's action and the
// field focused once shown.
PrimaryButton *addNoteActions(SheetPanel *sheet, QPlainTextEdit *field, QPushButton *clear,
                              std::function<void(QString)> onSave, std::function<void()> onClear) {
    auto *save = new PrimaryButton(QStringLiteral("Lưu ghi chú"), Palette::primary, sheet);
    save->setObjectName(QStringLiteral("noteSave"));
    save->setFixedHeight(48);
    sheet->column()->addWidget(save);
    // The sheet is the connection's context object, so the raw pointers to it and to its field are
    // used only while it lives.
    QObject::connect(save, &QAbstractButton::clicked, sheet, [sheet, field, onSave] {
        // The text is read before the sheet closes, because the field belongs to it. A note of
        // nothing but spaces arrives as an empty string, which the sheet openers below turn into
        // no note at all.
        onSave(field->toPlainText().trimmed());
        sheet->closeSheet();
    });
    // Without an initial note there is no chip to connect. Clearing ignores whatever stands in the
    // field and closes the sheet just as saving does.
    if (clear)
        QObject::connect(clear, &QPushButton::clicked, sheet, [sheet, onClear] {
            onClear();
            sheet->closeSheet();
        });
    // This runs from the sheet's constructor, before the sheet is on screen, so the focus waits
    // for the next pass of the event loop. The field may be destroyed by then, hence the QPointer.
    QTimer::singleShot(0, field, [f = QPointer<QPlainTextEdit>(field)] {
        if (f) f->setFocus();
    });
    return save;
}

}  // namespace

// A product can be sold if it is available and either has stock left or has no positive minimum
// stock. With stock 0 and minimum 5 it is refused; with stock 0 and minimum 0 it passes, and with
// stock 2 and minimum 5 it passes too. The picker asks this both when listing and when confirming.
bool posProductSellable(const ProductModel &p) {
    return p.isAvailable && (p.stockQty > Decimal() || p.minStock <= Decimal());
}

// --- note sheets -------------------------------------------------------------------------------

ItemNoteSheet::ItemNoteSheet(QString productName, QString initialNote, std::function<void(QString)> onSave,
                             std::function<void()> onClear, QWidget *parent)
    : SheetPanel(parent) {
    setObjectName(QStringLiteral("itemNoteSheet"));
    // The clear chip exists only when there is a note to clear. noteHeader and addNoteActions both
    // accept a null chip, so the calls below need no second case.
    if (!initialNote.isEmpty()) m_clear = redChip(this);
    column()->addWidget(noteHeader(QStringLiteral("sticky_note_2"), Palette::secondary, 0x33, QStringLiteral("Ghi chú món"),
                                   productName, m_clear, this));
    auto *chips = new QScrollArea(this);
    chips->setFrameShape(QFrame::NoFrame);
    chips->setFixedHeight(40);
    // Both scroll bars are off because the strip is only 40 px high; a bar would take its room
    // from the 34 px chips.
    chips->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chips->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The row fills the strip's height, so the chips sit whole in its middle; it only scrolls sideways.
    chips->setWidgetResizable(true);
    auto *row = new QWidget;
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setAlignment(Qt::AlignVCenter);
    h->setSpacing(8);
    for (const QString &q : kQuickNotes) {
        auto *chip = new QPushButton(q, row);
        chip->setObjectName(QStringLiteral("quickNote"));
        chip->setFixedHeight(34);
        // The radius of 17 px is half the 34 px height, which gives the chip fully round ends. The
        // height is repeated as minimum and maximum in the style so that the style's box agrees
        // with setFixedHeight.
        chip->setStyleSheet(QStringLiteral("QPushButton{background:" THEME_SECONDARY_TINT ";color:" THEME_SECONDARY ";border-radius:17px;"
                                           "padding:0 12px;font-weight:600;min-height:34px;max-height:34px;}"));
        // The text is captured by value, since the click comes long after the loop has ended.
        connect(chip, &QPushButton::clicked, this, [this, q] { tapQuickNote(q); });
        m_quick.insert(q, chip);
        h->addWidget(chip);
    }
    chips->setWidget(row);
    column()->addWidget(chips);
    m_field = noteField(QStringLiteral("Vd: không hành, thêm sauce..."), 2, this);
    m_field->setPlainText(initialNote);
    column()->addWidget(m_field);
    m_save = addNoteActions(this, m_field, m_clear, std::move(onSave), std::move(onClear));
}

// Adds a quick note to what is already typed instead of replacing it: an empty field becomes "B",
// a field holding "A" becomes "A, B". Nothing reaches the cart until the save button is pressed.
void ItemNoteSheet::tapQuickNote(const QString &text) {
    const QString current = m_field->toPlainText();
    m_field->setPlainText(current.isEmpty() ? text : current + QStringLiteral(", ") + text);
    // setPlainText puts the cursor back at the start, so it is moved to the end for typing to go
    // on after the added note. textCursor() returns a copy, which is why it has to be set again.
    QTextCursor c = m_field->textCursor();
    c.movePosition(QTextCursor::End);
    m_field->setTextCursor(c);
}

OrderNoteSheet::OrderNoteSheet(QString initialNote, std::function<void(QString)> onSave, std::function<void()> onClear,
                               QWidget *parent)
    : SheetPanel(parent) {
    // Put together from the same helpers as ItemNoteSheet, but with a taller field, no quick notes
    // and a fixed subtitle, as the note belongs to no single product.
    setObjectName(QStringLiteral("orderNoteSheet"));
    if (!initialNote.isEmpty()) m_clear = redChip(this);
    column()->addWidget(noteHeader(QStringLiteral("receipt_long"), Palette::primary, 0x22, QStringLiteral("Ghi chú đơn hàng"),
                                   QStringLiteral("Áp dụng cho toàn bộ đơn"), m_clear, this));
    m_field = noteField(QStringLiteral("Vd: khách dị ứng hành, giao trước 12h..."), 3, this);
    m_field->setPlainText(initialNote);
    column()->addWidget(m_field);
    m_save = addNoteActions(this, m_field, m_clear, std::move(onSave), std::move(onClear));
}

void openItemNoteSheet(QWidget *context, CartNotifier *cart, const CartLine &line) {
    Haptics::selectionClick();
    // The callbacks keep the line's id, not the line: the reference is only good during this call,
    // while saving happens later. The cart pointer is kept as it is, so the notifier must outlive
    // the sheet.
    const QString lineId = line.lineId;
    auto *sheet = new ItemNoteSheet(
        line.name, line.note.value_or(QString()),
        [cart, lineId](QString text) {
            // An empty text is stored as no value, so saving a blank field has the same effect as
            // the clear chip.
            cart->setItemNote(lineId, text.isEmpty() ? std::nullopt : std::optional<QString>(text));
        },
        [cart, lineId] { cart->setItemNote(lineId, std::nullopt); });
    openSheet(context, sheet);
}

// Works like openItemNoteSheet, without a line id because the cart holds one note for the whole
// order. Here too an empty text becomes no value, and the notifier must outlive the sheet.
void openOrderNoteSheet(QWidget *context, CartNotifier *cart, const std::optional<QString> &note) {
    Haptics::selectionClick();
    auto *sheet = new OrderNoteSheet(
        note.value_or(QString()),
        [cart](QString text) { cart->setOrderNote(text.isEmpty() ? std::nullopt : std::optional<QString>(text)); },
        [cart] { cart->setOrderNote(std::nullopt); });
    openSheet(context, sheet);
}

// --- multi-item add ----------------------------------------------------------------------------

PosAddItemsSheet::PosAddItemsSheet(ProviderContainer &container, QWidget *parent)
    : SheetPanel(parent), m_container(container) {
    // The search field and the confirm button stand outside the scrolled list, so rebuild() can
    // replace the rows without taking the focus from the search while someone types.
    setObjectName(QStringLiteral("posAddItemsSheet"));
    setColors(Palette::surface, Palette::fieldBorderSearch);
    setDraggable(0.85, 0.5, 0.95);
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("addItemsSearch"));
    m_search->setPlaceholderText(QStringLiteral("Tìm sản phẩm..."));
    m_search->addAction(MaterialIconView::icon(QStringLiteral("search"), Palette::textMutedInventory, 20), QLineEdit::LeadingPosition);
    m_search->setFixedHeight(42);
    column()->addWidget(m_search);
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    m_listBox = new QWidget;
    m_list = new QVBoxLayout(m_listBox);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(8);
    scroll->setWidget(m_listBox);
    column()->addWidget(scroll, 1);
    m_confirm = new PrimaryButton(QStringLiteral("Chọn món"), Palette::disabledText, this);
    m_confirm->setObjectName(QStringLiteral("addItemsConfirm"));
    m_confirm->setFixedHeight(54);
    column()->addWidget(m_confirm);
    // The rows can be rebuilt at once here, because the signal comes from the search field and not
    // from a row that is about to be cleared.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &t) {
        m_query = t;
        rebuild();
    });
    connect(m_confirm, &QAbstractButton::clicked, this, [this] { confirm(); });
    // Made last, because its callback ends in rebuild(), which needs the list layout and the
    // confirm button from above.
    m_view = std::make_unique<ProviderView>(
        [this](Ref &ref) {
            const AsyncValue<QList<ProductModel>> &v = ref.watch(posProductsProvider);
            if (v.hasError()) {
                AppLogger::error(QStringLiteral("pos_screen"), QStringLiteral("Tải danh sách món thất bại: ") + v.errorText(),
                                 v.errorText());
            }
            // The products are copied into the sheet, so searching and changing quantities redraw
            // from that copy. Without a value the copy is dropped, and m_loadFailed then tells
            // rebuild() whether to show the error or the spinner.
            if (const QList<ProductModel> *list = v.valueOrNull()) m_products = *list;
            else m_products.reset();
            m_loadFailed = v.hasError();
            rebuild();
        },
        m_container);
}

// Defined here, where ProviderView is a complete type, as the unique_ptr that holds it needs for
// deleting it.
PosAddItemsSheet::~PosAddItemsSheet() = default;

QPushButton *PosAddItemsSheet::plusButton(const QString &id) const { return m_plus.value(id); }
// Null for a product that is not listed and also for one with quantity 0, since rebuild() makes a
// minus button only for chosen products.
QPushButton *PosAddItemsSheet::minusButton(const QString &id) const { return m_minus.value(id); }
// A listed product has a note field from its first drawing on, chosen or not, so one that is not
// visible within the list is reported as null.
QLineEdit *PosAddItemsSheet::noteField(const QString &id) const {
    QLineEdit *f = m_noteCtrls.value(id);
    return f && f->isVisibleTo(m_listBox) ? f : nullptr;
}

// Searches the picks in the order they were first made, which is also the order confirm() adds
// them in. A product that is not picked counts as 0.
int PosAddItemsSheet::chosenQuantity(const QString &id) const {
    for (const auto &e : m_qty)
        if (e.first == id) return e.second;
    return 0;
}

QStringList PosAddItemsSheet::listedNames() const {
    QStringList out;
    for (QLabel *l : m_listBox->findChildren<QLabel *>(QStringLiteral("addItemName"))) out << l->text();
    return out;
}

// Keeps the rule that m_qty holds only quantities above zero. From 1, a change of −1 gives 0 and
// the entry is removed; picking the product again then puts it at the end. confirm() relies on
// this when it takes an empty list to mean nothing chosen.
void PosAddItemsSheet::change(const QString &id, int by) {
    for (qsizetype i = 0; i < m_qty.size(); ++i) {
        if (m_qty[i].first != id) continue;
        m_qty[i].second += by;
        if (m_qty[i].second <= 0) m_qty.removeAt(i);
        // The call comes from a button inside a row that rebuild() clears, so the redraw waits
        // until the click has been handled. With the sheet as context the timer does nothing once
        // the sheet is gone.
        QTimer::singleShot(0, this, [this] { rebuild(); });
        return;
    }
    // A decrease for a product that was not picked leaves the list as it is; a negative quantity
    // is not stored.
    if (by > 0) m_qty.append({id, by});
    QTimer::singleShot(0, this, [this] { rebuild(); });
}

// Redraws from m_products, m_query and m_qty alone, so whatever changes one of them has to call it
// afterwards. Only the note fields are carried over from the previous drawing.
void PosAddItemsSheet::rebuild() {
    // The maps point at buttons in the old rows, so they are emptied before those rows go.
    m_plus.clear();
    m_minus.clear();
    // The note fields outlive their rows: they keep their text while the sheet is open.
    for (QLineEdit *f : std::as_const(m_noteCtrls)) {
        // This has to come before clearLayout: a field that is still a child of its row would be
        // deleted with it and leave a dangling pointer in m_noteCtrls.
        f->hide();
        f->setParent(this);
    }
    clearLayout(m_list, ClearedWidgets::deletedLater);
    // Counts every pick, including those the search now hides: 2 of one product and 1 of another
    // read as 3 on the button, whatever the list shows.
    int total = 0;
    for (const auto &e : m_qty) total += e.second;
    // Without a product list nothing can be added, so the button is hidden until one arrives. The
    // picks themselves stay in m_qty.
    if (!m_products) {
        m_confirm->hide();
        if (m_loadFailed)
            m_list->addWidget(label(QStringLiteral("Tải danh sách món thất bại. Hãy chụp lại báo chủ app."),
                                    QStringLiteral("color:" THEME_ERROR_BRIGHT ";"), m_listBox));
        else m_list->addWidget(new ClockSpinner(28, Palette::primary, m_listBox, 3), 0, Qt::AlignHCenter);
        m_list->addStretch();
        return;
    }
    m_confirm->show();
    m_confirm->setText(total == 0 ? QStringLiteral("Chọn món")
                                  : QStringLiteral("Thêm ") + QString::number(total) + QStringLiteral(" món vào giỏ"));
    m_confirm->setColor(total == 0 ? Palette::disabledText : Palette::primary);
    int shown = 0;
    for (const ProductModel &p : *m_products) {
        // Products that cannot be sold are left out altogether, even when the search matches them;
        // the remaining ones keep the provider's order.
        if (!posProductSellable(p)) continue;
        if (!m_query.isEmpty() && !containsSearch(p.name, m_query)) continue;
        ++shown;
        const int qty = chosenQuantity(p.id);
        auto *row = new QFrame(m_listBox);
        row->setObjectName(QStringLiteral("addItemRow"));
        row->setStyleSheet(qty > 0 ? QStringLiteral("#addItemRow{background:" THEME_PRIMARY_TINT ";border:1.5px solid " THEME_PRIMARY ";border-radius:14px;}")
                                   : QStringLiteral("#addItemRow{background:white;border:1px solid " THEME_READ_ONLY_FILL ";border-radius:14px;}"));
        auto *v = new QVBoxLayout(row);
        auto *h = new QHBoxLayout;
        auto *texts = new QVBoxLayout;
        auto *name = label(p.name, QStringLiteral("font-weight:700;" THEME_FONT(BODY)), row);
        name->setObjectName(QStringLiteral("addItemName"));
        texts->addWidget(name);
        texts->addWidget(label(fmtMoney(wholeOf(p.sellPrice)), QStringLiteral("color:" THEME_TEXT_MUTED_COUNTER ";"), row));
        h->addLayout(texts, 1);
        // The click handlers keep their own copy of the id, because m_products may be replaced
        // while the row still stands.
        const QString id = p.id;
        // The minus button and the number appear only for a chosen product, so an untouched row
        // offers just the plus.
        if (qty > 0) {
            auto *minus = new QPushButton(QStringLiteral("−"), row);
            minus->setObjectName(QStringLiteral("addItemMinus"));
            minus->setFixedSize(34, 34);
            connect(minus, &QPushButton::clicked, this, [this, id] { change(id, -1); });
            m_minus.insert(id, minus);
            h->addWidget(minus);
            h->addWidget(label(QString::number(qty), QStringLiteral("font-weight:700;" THEME_FONT(BODY_LARGE)), row));
        }
        auto *plus = new QPushButton(QStringLiteral("+"), row);
        plus->setObjectName(QStringLiteral("addItemPlus"));
        plus->setFixedSize(34, 34);
        connect(plus, &QPushButton::clicked, this, [this, id] { change(id, +1); });
        m_plus.insert(id, plus);
        h->addWidget(plus);
        v->addLayout(h);
        // There is one field per product id, kept across redraws. A note typed before the quantity
        // fell to 0 is therefore back when the product is picked again.
        QLineEdit *note = m_noteCtrls.value(id);
        if (!note) {
            note = new QLineEdit(this);
            note->setObjectName(QStringLiteral("addItemNote"));
            note->setPlaceholderText(QStringLiteral("Ghi chú bếp (vd: ít rau, không cay)"));
            m_noteCtrls.insert(id, note);
        }
        if (qty > 0) {
            // Changing a widget's parent hides it, so show() is needed after the field has been
            // moved into the new row.
            note->setParent(row);
            v->addWidget(note);
            note->show();
        }
        m_list->addWidget(row);
    }
    // Counts the rows drawn, so the message covers a search without a match as well as a list with
    // nothing sellable in it.
    if (shown == 0)
        m_list->addWidget(label(QStringLiteral("Không tìm thấy sản phẩm"), QStringLiteral("color:" THEME_TEXT_MUTED_COUNTER ";"), m_listBox));
    m_list->addStretch();
}

void PosAddItemsSheet::confirm() {
    // With nothing chosen the button only closes the sheet; the cart is not touched and no message
    // appears.
    if (m_qty.isEmpty()) {
        closeSheet();
        return;
    }
    CartNotifier &cart = m_container.notifier(cartProvider);
    const QList<ProductModel> products = m_products.value_or(QList<ProductModel>());
    int total = 0;
    for (const auto &e : m_qty) {
        total += e.second;
        // The list may have been replaced since the product was picked, so it is looked up and
        // tested again. A product that is gone or no longer sellable is not added to the cart.
        const auto it = std::find_if(products.begin(), products.end(), [&](const ProductModel &p) { return p.id == e.first; });
        if (it == products.end() || !posProductSellable(*it)) continue;
        const QLineEdit *f = m_noteCtrls.value(e.first);
        // The note is trimmed, so one of nothing but spaces counts as empty and the product goes
        // in by the plain call.
        const QString note = f ? f->text().trimmed() : QString();
        const Decimal qty = *Decimal::fromWhole(e.second);
        if (!note.isEmpty()) cart.addProductWithNote(*it, note, qty);
        else cart.addProduct(*it, qty);
    }
    Haptics::lightImpact();
    // Taken while the sheet is still in place, so that the message hangs on the surrounding window
    // and not on the sheet being closed.
    QWidget *anchor = window();
    closeSheet();
    SnackBar::Appearance a;
    a.background = Palette::primary;
    SnackBar::show(anchor, QStringLiteral("Đã thêm ") + QString::number(total) + QStringLiteral(" món vào giỏ"), a, 2s);
}

// --- recent orders -----------------------------------------------------------------------------

bool RecentOrdersSheet::isManager(const std::optional<SessionData> &s) {
    // Decides whether the day's total is shown. Without a session the answer is no.
    if (!s) return false;
    // The owner flag is enough by itself, whatever the role says. The Vietnamese role name is
    // compared in lower case, so "Quản lý" matches as well.
    return s->isOwner || s->role == QStringLiteral("owner") || s->role == QStringLiteral("manager") ||
           s->role.toLower() == QStringLiteral("quản lý");
}

QString RecentOrdersSheet::paymentLabel(const QString &m) {
    if (m == QStringLiteral("cash")) return QStringLiteral("💵 Tiền mặt");
    if (m == QStringLiteral("transfer")) return QStringLiteral("🏦 Chuyển khoản");
    if (m == QStringLiteral("card")) return QStringLiteral("💳 Thẻ");
    // A method without a label of its own is shown under its raw name instead of being left blank.
    return m;
}

namespace {

// Keeps the client and the channel together outside the sheet, so the channel can still be left
// after the sheet's own members have been destroyed.
struct OrdersChannel {
    SupabaseClient *client = nullptr;
    RealtimeChannelPtr channel;
};

// Takes the channel by value, so the coroutine's frame holds its own copy until the removal has
// finished, whatever becomes of the caller.
QCoro::Task<> leave(SupabaseClient *client, RealtimeChannelPtr channel) { co_await client->removeChannel(channel); }

}  // namespace

// Builds the widgets, draws once with no orders, subscribes to changes and then starts the first
// read. The empty view is therefore what shows until that read is back.
RecentOrdersSheet::RecentOrdersSheet(ProviderContainer &container, QWidget *parent)
    : SheetPanel(parent), m_container(container) {
    setObjectName(QStringLiteral("recentOrdersSheet"));
    setColors(Palette::surface, Palette::fieldBorderSearch);
    auto *header = new QHBoxLayout;
    header->addWidget(label(QStringLiteral("🕘"), QStringLiteral(THEME_FONT(TITLE_LARGE)), this));
    header->addWidget(label(QStringLiteral("Đơn gần đây"), QStringLiteral(THEME_FONT_WEIGHTED(TITLE, STRONG) "color:" THEME_PRIMARY ";"), this));
    m_count = label(QString(), QStringLiteral("background:" THEME_PRIMARY ";color:white;border-radius:10px;padding:2px 8px;font-weight:700;"), this);
    m_count->setObjectName(QStringLiteral("recentCount"));
    header->addWidget(m_count);
    header->addStretch();
    m_total = label(QString(), QStringLiteral("font-weight:700;color:" THEME_SECONDARY ";" THEME_FONT(BODY_LARGE)), this);
    m_total->setObjectName(QStringLiteral("recentTotal"));
    header->addWidget(m_total);
    column()->addLayout(header);
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    m_bodyBox = new QWidget;
    m_body = new QVBoxLayout(m_bodyBox);
    m_body->setContentsMargins(0, 0, 0, 0);
    m_body->setSpacing(8);
    scroll->setWidget(m_bodyBox);
    scroll->setMinimumHeight(260);
    column()->addWidget(scroll, 1);
    m_empty = label(QStringLiteral("🧾\nChưa có đơn nào hôm nay"), QStringLiteral("color:" THEME_COUNTER_EMPTY_TEXT ";" THEME_FONT(BODY_LARGE)), this);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setObjectName(QStringLiteral("recentEmpty"));
    column()->addWidget(m_empty);
    rebuild();
    // A sale on this or another device shows up while the sheet is open.
    const std::optional<SessionData> session = m_container.read(sessionProvider);
    SupabaseClient *client = appServices(m_container).client();
    // Without a client, a session or a store there is nothing to subscribe to; the sheet then
    // still reads the orders once, but does not follow later changes.
    if (client && session && session->storeId) {
        auto holder = std::make_shared<OrdersChannel>();
        holder->client = client;
        // The sheet's address in hexadecimal ends the name, so two sheets open at once for the
        // same store do not share a channel name.
        holder->channel = client->channel(QStringLiteral("pos_recent_orders_") + *session->storeId + QLatin1Char('_') +
                                          QString::number(quintptr(this), 16));
        QPointer<RecentOrdersSheet> self(this);
        // The "*" asks for inserts, updates and deletes alike, limited to this store's orders. The
        // event's content is ignored; it only triggers a fresh read.
        holder->channel
            ->onPostgresChanges(QStringLiteral("*"), QStringLiteral("public"), QStringLiteral("orders"),
                                QStringLiteral("store_id=eq.") + *session->storeId,
                                [self](const QJsonObject &) {
                                    // An event can still arrive after the sheet has gone and
                                    // before the channel has been left; the QPointer is null by
                                    // then and the event is dropped.
                                    if (self) self->refresh();
                                })
            .subscribe();
        // destroyed is emitted from the QObject destructor, when this class's members no longer
        // exist, so the handler works only from the holder. The client it points to must still be
        // alive at that moment.
        connect(this, &QObject::destroyed, [holder] {
            detach(leave(holder->client, holder->channel), QStringLiteral("pos_recent_orders"));
        });
    }
    refresh();
}

RecentOrdersSheet::~RecentOrdersSheet() = default;

// Starts a read and does not wait for it, so it can be called from the constructor and from the
// channel's callback. A failed read is caught inside load().
void RecentOrdersSheet::refresh() { detach(load(), QStringLiteral("pos_recent_orders")); }

QCoro::Task<> RecentOrdersSheet::load() {
    std::weak_ptr<int> alive = m_alive;
    const AwaitGuard guard(this);
    // The local shared_ptr keeps the repository alive during the read, even if the container lets
    // go of it meanwhile.
    std::shared_ptr<PosRepository> repository = m_container.read(posRepositoryProvider);
    QList<OrderModel> orders;
    bool ok = true;
    try {
        orders = co_await repository->todayOrders();
    } catch (...) {
        ok = false;
    }
    // The sheet may have been closed during the read, so both tokens are tested before any member
    // is touched.
    if (!guard || alive.expired()) co_return;
    // A failed read shows the empty view until the next list arrives.
    m_orders = ok ? orders : QList<OrderModel>();
    rebuild();
    // The event may have changed the open order's items too, so they are read again. The old lines
    // stay in view until the new ones arrive, as m_items is not emptied here.
    if (m_expanded) detach(loadItems(*m_expanded), QStringLiteral("pos_recent_orders"));
}

// The id is taken by value, because the caller's string may be gone before the read is done.
QCoro::Task<> RecentOrdersSheet::loadItems(QString orderId) {
    const AwaitGuard guard(this);
    std::shared_ptr<PosRepository> repository = m_container.read(posRepositoryProvider);
    QList<OrderItemModel> items;
    try {
        items = co_await repository->getOrderItems(orderId);
    } catch (...) {
        // A failed read is stored as an empty list, so the open card simply shows no item lines.
        items.clear();
    }
    if (!guard) co_return;
    // Stored under its order's id, so an answer that comes after another card was opened does not
    // put its lines into the wrong card.
    m_items.insert(orderId, items);
    rebuild();
}

void RecentOrdersSheet::tapOrder(const QString &orderId) {
    // At most one order is open: tapping it again closes it, and tapping another moves the opening
    // there.
    if (m_expanded == orderId) m_expanded.reset();
    else {
        m_expanded = orderId;
        // The stored lines are dropped, so the card opens without any and is filled when
        // loadItems() redraws it, instead of first showing lines from an earlier opening.
        m_items.remove(orderId);
        detach(loadItems(orderId), QStringLiteral("pos_recent_orders"));
    }
    rebuild();
}

QStringList RecentOrdersSheet::orderNumbers() const {
    QStringList out;
    for (const OrderModel &o : m_orders) out << o.orderNumber;
    return out;
}

QString RecentOrdersSheet::totalText() const { return m_total->isVisible() ? m_total->text() : QString(); }
// Visibility is asked relative to the sheet, so the answer depends on what rebuild() hid and not
// on whether the sheet itself is on screen.
QString RecentOrdersSheet::countText() const { return m_count->isVisibleTo(this) ? m_count->text() : QString(); }
bool RecentOrdersSheet::showsEmpty() const { return m_empty->isVisibleTo(this); }

void RecentOrdersSheet::rebuild() {
    // A tap on a card gets here through tapOrder() while that card is still handling its click, so
    // the old cards are deleted later and not on the spot.
    clearLayout(m_body, ClearedWidgets::deletedLater);
    const bool empty = m_orders.isEmpty();
    m_empty->setVisible(empty);
    m_count->setVisible(!empty);
    m_count->setText(QString::number(m_orders.size()) + QStringLiteral(" đơn"));
    const bool manager = isManager(m_container.read(sessionProvider));
    Decimal sum;
    // Rounding happens per order, before adding. Two orders of 1000.6 count as 1000 each and make
    // 2000, where rounding down their sum of 2001.2 would make 2001.
    for (const OrderModel &o : m_orders) sum += posmoney::floorWhole(o.totalAmount);
    // The day's total is for owners and managers only, and is hidden when there are no orders.
    // Others still see the count and the amount of each order.
    m_total->setVisible(manager && !empty);
    m_total->setText(fmtVnd(sum) + QStringLiteral("\ntổng hôm nay"));
    for (const OrderModel &o : m_orders) {
        const bool open = m_expanded == o.id;
        auto *card = new QPushButton(m_bodyBox);
        card->setObjectName(QStringLiteral("recentOrderCard"));
        card->setProperty("orderId", o.id);
        card->setStyleSheet(open ? QStringLiteral("#recentOrderCard{background:white;border:2px solid " THEME_PRIMARY ";border-radius:14px;text-align:left;}")
                                 : QStringLiteral("#recentOrderCard{background:white;border:1px solid " THEME_COUNTER_DIVIDER ";border-radius:14px;text-align:left;}"));
        auto *v = new QVBoxLayout(card);
        auto *h = new QHBoxLayout;
        // Only "completed" gives the positive colour; an order in any other state has the alert
        // colour.
        h->addWidget(label(QStringLiteral("●"), o.status == QStringLiteral("completed") ? QStringLiteral("color:" THEME_POSITIVE_BRIGHT ";")
                                                                                     : QStringLiteral("color:" THEME_ALERT ";"), card));
        auto *texts = new QVBoxLayout;
        texts->addWidget(label(o.orderNumber, QStringLiteral("font-weight:700;"), card));
        // The server's time is shown in the device's zone: 05:30 UTC reads as 12:30 at UTC+7. A
        // time that cannot be parsed falls back to the current one.
        const QDateTime at = parseServerTime(o.createdAt).value_or(Clock::now()).toLocalTime();
        QString sub = at.toString(QStringLiteral("HH:mm")) + QStringLiteral("  ") + paymentLabel(o.paymentMethod);
        if (o.customerName) sub += QStringLiteral("  👤 ") + *o.customerName;
        auto *subLabel = label(sub, QStringLiteral("color:" THEME_TEXT_MUTED_COUNTER ";" THEME_FONT(SMALL)), card);
        subLabel->setWordWrap(true);
        texts->addWidget(subLabel);
        h->addLayout(texts, 1);
        h->addWidget(label(fmtVnd(wholeOf(o.totalAmount)) + (open ? QStringLiteral("  ▲") : QStringLiteral("  ▼")),
                           QStringLiteral("font-weight:700;"), card));
        v->addLayout(h);
        if (open) {
            // value() gives an empty list while the items are still being read, so the card can be
            // drawn open before they are there.
            for (const OrderItemModel &i : m_items.value(o.id)) {
                auto *line = new QHBoxLayout;
                line->addWidget(label(QString::number(wholeOf(i.quantity)),
                                      QStringLiteral("background:" THEME_PRIMARY_TINT ";border-radius:6px;padding:2px 6px;font-weight:700;"), card));
                line->addWidget(label(i.productName, QString(), card), 1);
                line->addWidget(label(fmtVnd(wholeOf(i.subtotal)), QString(), card));
                v->addLayout(line);
            }
            if (o.note && !o.note->isEmpty())
                v->addWidget(label(QStringLiteral("📝 ") + *o.note, QStringLiteral("color:" THEME_SECONDARY ";font-style:italic;"), card));
        }
        // The handler keeps a copy of the id, since m_orders is replaced with each read.
        const QString id = o.id;
        connect(card, &QPushButton::clicked, this, [this, id] { tapOrder(id); });
        // A button's own size hint knows nothing of the layout in it: the card is as tall as what
        // it holds, or an opened card squeezes its header.
        card->setMinimumHeight(std::max(card->sizeHint().height(), v->sizeHint().height()));
        m_body->addWidget(card);
    }
    m_body->addStretch();
    // The cards have changed the height the sheet needs. There is no host yet when the constructor
    // draws for the first time, hence the test.
    if (BottomSheetHost *h = host()) h->relayout();
}

// --- kitchen confirmation ------------------------------------------------------------------------

KitchenConfirmSheet::KitchenConfirmSheet(CartState cart, OnConfirm onConfirm, QWidget *parent)
    : SheetPanel(parent), m_cart(std::move(cart)), m_onConfirm(std::move(onConfirm)) {
    // The sheet works on its own copy of the cart, so the lines shown and the notes gathered match
    // the moment it was opened, even if the cart changes meanwhile.
    setObjectName(QStringLiteral("kitchenConfirmSheet"));
    setDraggable(0.85, 0.5, 0.95);
    auto *head = new QFrame(this);
    head->setObjectName(QStringLiteral("kitchenConfirmHead"));
    head->setStyleSheet(QStringLiteral("#kitchenConfirmHead{background:qlineargradient(x1:0,y1:0,x2:1,y2:1,stop:0 " THEME_PRIMARY ",stop:1 " THEME_COUNTER_BAND_END ");"
                                       "border-radius:18px;}"));
    auto *hh = new QHBoxLayout(head);
    auto *flame = label(QStringLiteral("🔥"), QStringLiteral("background:" THEME_SECONDARY ";border-radius:10px;" THEME_FONT(HEADLINE_SMALL)), head);
    flame->setFixedSize(42, 42);
    flame->setAlignment(Qt::AlignCenter);
    hh->addWidget(flame);
    auto *ht = new QVBoxLayout;
    ht->addWidget(label(QStringLiteral("Xác nhận gửi bếp"), QStringLiteral("color:white;" THEME_FONT_WEIGHTED(TITLE, STRONG)), head));
    ht->addWidget(label(QStringLiteral("Thêm ghi chú nếu cần rồi bấm gửi"), QStringLiteral("color:" THEME_ON_PRIMARY_SOFT ";" THEME_FONT(SMALL)), head));
    hh->addLayout(ht, 1);
    column()->addWidget(head);
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *box = new QWidget;
    auto *list = new QVBoxLayout(box);
    list->setContentsMargins(0, 0, 0, 0);
    for (const CartLine &l : m_cart.lines) {
        auto *card = new QFrame(box);
        card->setObjectName(QStringLiteral("kitchenConfirmLine"));
        card->setStyleSheet(QStringLiteral("#kitchenConfirmLine{background:white;border:1px solid " THEME_READ_ONLY_FILL ";border-radius:12px;}"));
        auto *v = new QVBoxLayout(card);
        auto *row = new QHBoxLayout;
        auto *name = label(l.name, QStringLiteral("font-weight:700;"), card);
        m_lineLabels << name;
        row->addWidget(name, 1);
        row->addWidget(label(QStringLiteral("×") + QString::number(wholeOf(l.quantity)), QStringLiteral("font-weight:700;color:" THEME_SECONDARY ";"), card));
        const Decimal amount = pos_style::shownLineAmount(l.quantity, l.unitPrice);
        row->addWidget(label(fmtMoney(amount), QStringLiteral("color:" THEME_COUNTER_TOTAL_LABEL ";"), card));
        v->addLayout(row);
        auto *note = new QLineEdit(card);
        note->setObjectName(QStringLiteral("kitchenLineNote"));
        note->setPlaceholderText(QStringLiteral("Ghi chú bếp (vd: ít rau, không cay)"));
        // The fields are stored by line id, and send() uses them without testing for null. Each
        // line of m_cart must therefore get its field here.
        m_lineNotes.insert(l.lineId, note);
        v->addWidget(note);
        list->addWidget(card);
    }
    list->addStretch();
    scroll->setWidget(box);
    column()->addWidget(scroll, 1);
    column()->addWidget(label(QStringLiteral("Ghi chú chung cho bếp (tuỳ chọn)"), QStringLiteral("font-weight:600;"), this));
    m_general = new QLineEdit(this);
    m_general->setObjectName(QStringLiteral("kitchenGeneralNote"));
    m_general->setPlaceholderText(QStringLiteral("📝  Vd: bàn vội, khách dị ứng hành..."));
    m_general->setFixedHeight(42);
    column()->addWidget(m_general);
    auto *buttons = new QHBoxLayout;
    m_cancel = new QPushButton(QStringLiteral("Huỷ"), this);
    m_cancel->setObjectName(QStringLiteral("kitchenConfirmCancel"));
    m_cancel->setMinimumSize(96, 50);
    buttons->addWidget(m_cancel);
    m_send = new PrimaryButton(QStringLiteral("🔥 Gửi bếp ngay"), Palette::secondary, this);
    m_send->setObjectName(QStringLiteral("kitchenConfirmSend"));
    m_send->setFixedHeight(50);
    buttons->addWidget(m_send, 1);
    column()->addLayout(buttons);
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        // Once sending has begun the sheet stays until the callback has finished; send() closes it
        // itself.
        if (!m_submitting) closeSheet();
    });
    // send() passes a failure of the callback on, and detach() receives it under this name.
    connect(m_send, &QAbstractButton::clicked, this, [this] { detach(send(), QStringLiteral("pos_screen")); });
}

QStringList KitchenConfirmSheet::lineTexts() const {
    QStringList out;
    for (QLabel *l : m_lineLabels) out << l->text();
    return out;
}

QCoro::Task<> KitchenConfirmSheet::send() {
    // A second press while the first is still under way ends here, so the callback runs once per
    // confirmation.
    if (m_submitting) co_return;
    m_submitting = true;
    m_send->setLoading(true);
    m_send->setText(QStringLiteral("Đang gửi..."));
    m_send->setEnabled(false);
    m_cancel->setEnabled(false);
    QHash<QString, QString> notes;
    for (const CartLine &l : m_cart.lines) {
        // Only lines with a note get an entry: of three lines with one filled in, the callback
        // receives a hash of one. A field of spaces counts as empty.
        const QString t = m_lineNotes.value(l.lineId)->text().trimmed();
        if (!t.isEmpty()) notes.insert(l.lineId, t);
    }
    const QString g = m_general->text().trimmed();
    const std::optional<QString> general = g.isEmpty() ? std::nullopt : std::optional<QString>(g);
    const AwaitGuard guard(this);
    // The exception is held back so that the sheet closes after a failure just as after a success,
    // and only then travels on. That is also why the buttons are not enabled again.
    std::exception_ptr failure;
    try {
        co_await m_onConfirm(general, notes);
    } catch (...) {
        failure = std::current_exception();
    }
    // The guard comes first, because stillShown() may be asked only of a sheet that still exists;
    // it in turn covers one that has already been closed.
    if (guard && stillShown()) closeSheet();
    if (failure) std::rethrow_exception(failure);
}

// --- cancellation ------------------------------------------------------------------------------

CancelKitchenDialog::CancelKitchenDialog(const QList<CartLine> &lines, QWidget *parent)
    : DialogPanel(QStringLiteral("Huỷ phiếu đã gửi bếp?"), parent) {
    setObjectName(QStringLiteral("cancelKitchenDialog"));
    for (const CartLine &l : lines) {
        auto *row = addParagraph(QStringLiteral("• ") + l.name + QStringLiteral(" × ") + fmtQty(l.quantity.toDouble()));
        m_lines << row;
    }
    addParagraph(QStringLiteral("Bếp sẽ nhận phiếu HUỶ. Món vẫn nằm trong giỏ (chưa gửi): bớt món rồi gửi bếp lại, hoặc xoá giỏ."));
    auto *heading = addParagraph(QStringLiteral("Lý do huỷ *"));
    heading->setStyleSheet(QStringLiteral("font-weight:700;"));
    // The group makes the reasons exclude one another, so at most one is checked when the dialog
    // is confirmed. None is checked at the start.
    auto *group = new QButtonGroup(this);
    for (const QString &r : kReasons) {
        auto *radio = new QRadioButton(r, this);
        radio->setObjectName(QStringLiteral("cancelReason"));
        group->addButton(radio);
        body()->addWidget(radio);
        m_reasons.insert(r, radio);
    }
    m_keep = addAction(QStringLiteral("Không huỷ"));
    m_confirm = addAction(QStringLiteral("Huỷ phiếu bếp"), ActionStyle::Filled);
    m_confirm->setStyleSheet(QStringLiteral("QPushButton{background:" THEME_ERROR_DARK ";color:white;border-radius:10px;padding:8px 14px;}"
                                            "QPushButton:disabled{background:" THEME_DANGER_DISABLED_FILL ";}"));
    // A reason is compulsory: the button stays disabled until one has been clicked, and a choice
    // in an exclusive group cannot be undone, only changed.
    m_confirm->setEnabled(false);
    connect(group, &QButtonGroup::buttonClicked, this, [this] { m_confirm->setEnabled(true); });
    connect(m_keep, &QPushButton::clicked, this, [this] {
        // Leaves without a reason; the waiting coroutine takes a result without a value as a no.
        if (BottomSheetHost *h = BottomSheetHost::of(this)) h->dismiss();
    });
    connect(m_confirm, &QPushButton::clicked, this, [this] {
        // Finds the checked reason and returns its text as the dialog's result, which goes to the
        // server and into the log.
        for (auto it = m_reasons.cbegin(); it != m_reasons.cend(); ++it)
            if (it.value()->isChecked())
                if (BottomSheetHost *h = BottomSheetHost::of(this)) h->finish(it.key());
    });
}

QStringList CancelKitchenDialog::lineTexts() const {
    QStringList out;
    for (QLabel *l : m_lines) out << l->text();
    return out;
}

namespace {

QJsonObject cancelParams(const QString &storeId, const QStringList &sessions, const QString &label,
                         const QString &reason, const std::optional<QString> &approvalId) {
    QJsonArray ids;
    for (const QString &s : sessions) ids.append(s);
    // The approval id is sent as an explicit null when there is none, as when a manager cancels
    // without a PIN, so the same five parameters go out in both cases.
    return QJsonObject{{QStringLiteral("p_store_id"), storeId},
                       {QStringLiteral("p_session_ids"), ids},
                       {QStringLiteral("p_label"), label},
                       {QStringLiteral("p_reason"), reason},
                       {QStringLiteral("p_approval_id"), approvalId ? QJsonValue(*approvalId) : QJsonValue(QJsonValue::Null)}};
}

}  // namespace

// Returns true when the cart has no tickets left at the kitchen, either because none were sent or
// because the server cancelled them. On false, whether by choice, for want of approval or through
// an error, the cart is left as it was.
QCoro::Task<bool> cancelPosKitchenTickets(QWidget *context, ProviderContainer &container) {
    ProviderContainer *c = &container;
    // The screen may be closed during any of the waits below. The QPointer shows that, where the
    // plain pointer would dangle.
    QPointer<QWidget> shown(context);
    // A copy, so the sessions, the label and the sent lines all describe the same cart across the
    // waits.
    const CartState cart = c->read(cartProvider);
    const std::optional<SessionData> session = c->read(sessionProvider);
    const QString label = cart.kitchenLabel();
    // Nothing has gone to the kitchen, so the caller may go on at once, without a dialog or
    // approval.
    if (cart.kitchenSessionIds.isEmpty()) co_return true;
    QList<CartLine> sent;
    for (const CartLine &l : cart.lines)
        if (cart.isLineSent(l.lineId)) sent << l;
    QStringList sessions(cart.kitchenSessionIds.begin(), cart.kitchenSessionIds.end());
    // Sorting gives the same set of sessions the same order in the request and in the log,
    // whatever order the cart holds them in.
    std::sort(sessions.begin(), sessions.end());

    auto *dialog = new CancelKitchenDialog(sent);
    BottomSheetHost::Options o;
    o.placement = BottomSheetHost::Placement::Center;
    // A tap beside the dialog does not close it, so it is not lost by accident.
    o.dismissOnBackdrop = false;
    o.dialogWidth = 420;
    BottomSheetHost *host = BottomSheetHost::open(context, dialog, o);
    const QVariant chosen = co_await host->result();
    if (!shown || !chosen.isValid()) co_return false;
    const QString reason = chosen.toString();

    std::optional<QString> approverName;
    std::optional<QString> approvalId;
    const bool manager = session && (session->isOwner || StaffService::canonicalRole(session->role) == QStringLiteral("owner") ||
                                     StaffService::canonicalRole(session->role) == QStringLiteral("manager"));
    if (manager) {
        // Owners and managers approve for themselves and see no PIN dialog; their own name goes
        // into the log and the approval id stays unset.
        approverName = session->displayName;
    } else if (session && session->storeId) {
        ManagerPinInputDialog::Verifier verify = ManagerPinInputDialog::defaultVerifier(appServices(*c).userAuth());
        // Anyone else needs a manager's PIN for this store. If the dialog gives no approval,
        // approverName stays unset and the cancelling ends below.
        const std::optional<QJsonObject> approval = co_await ManagerPinInputDialog::ask(context, *session->storeId, verify);
        if (approval) {
            approverName = approval->value(QStringLiteral("name")).toString();
            const QString id = approval->value(QStringLiteral("approval_id")).toString();
            if (!id.isEmpty()) approvalId = id;
        }
    }
    // Written before the decision is acted on, so a refused or abandoned approval is recorded too,
    // with the level WARNING instead of INFO.
    AppLogger::ActionFields approvalLog;
    approvalLog.table = label;
    approvalLog.approver = approverName.value_or(QString());
    approvalLog.result = approverName ? QStringLiteral("ok") : QStringLiteral("không duyệt/hủy");
    approvalLog.critical = true;
    approvalLog.level = approverName ? QStringLiteral("INFO") : QStringLiteral("WARNING");
    AppLogger::action(QStringLiteral("manager_approval"), QStringLiteral("Duyệt huỷ phiếu bếp (Bán hàng)"), approvalLog);
    // Nothing has been sent to the server yet, so stopping here leaves both the kitchen and the
    // cart unchanged.
    if (!approverName || !shown) co_return false;

    // The server cancels the lines, tickets and session and writes the notice in one step.
    std::exception_ptr failure;
    QString refusal;
    try {
        SupabaseClient *client = appServices(*c).client();
        // Thrown inside the try so that a lacking connection takes the same path as a failed call:
        // logged, shown and answered with false.
        if (!client) throw AppException(QStringLiteral("Chưa kết nối máy chủ"));
        const AwaitGuard connection(client);
        const QJsonObject params = cancelParams(*session->storeId, sessions, label, reason, approvalId);
        PostgrestQuery call = client->rpc(QStringLiteral("cancel_pos_kitchen_v1"), params);
        const PostgrestResponse answer = co_await call.execute();
        const QJsonObject obj = answer.data.toObject();
        // Only a JSON true counts as success. A missing field, or an answer that is not an object,
        // is treated as a refusal.
        if (obj.value(QStringLiteral("success")) != QJsonValue(true)) {
            // Takes the server's message, then its error code, then a fixed text. The refusal
            // therefore cannot stay empty, which the test after the try relies on to recognise it.
            refusal = obj.value(QStringLiteral("message")).toString();
            if (refusal.isEmpty()) refusal = obj.value(QStringLiteral("error_code")).toString();
            if (refusal.isEmpty()) refusal = QStringLiteral("máy chủ từ chối");
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure || !refusal.isEmpty()) {
        const QString error = failure ? errorText(failure) : refusal;
        AppLogger::error(QStringLiteral("pos_screen"), QStringLiteral("Huỷ phiếu bếp lỗi: ") + error, error);
        // The error has been logged by now in any case; the message needs a screen to appear on.
        if (shown) {
            SnackBar::Appearance a;
            a.kind = SnackBar::Kind::Error;
            a.background = Palette::errorDark;
            SnackBar::show(shown, QStringLiteral("Chưa huỷ được phiếu bếp: ") + error, a, SnackBar::kDefaultDuration);
        }
        co_return false;
    }
    // Only after the server has agreed are the lines marked unsent and free to be sent again. Done
    // earlier, a failed call would leave tickets at the kitchen that the cart no longer knows of.
    c->notifier(cartProvider).unsendAll();
    AppLogger::ActionFields done;
    done.table = label;
    done.sessionId = sessions.join(QLatin1Char(','));
    // Counts the lines that were sent when the cancelling began, not the lines in the cart now.
    done.lines = int(sent.size());
    done.reason = reason;
    done.approver = *approverName;
    done.critical = true;
    AppLogger::action(QStringLiteral("pos_cancel_kitchen"), QStringLiteral("Huỷ phiếu bếp"), done);
    // The cancelling is done even if the screen has closed meanwhile: only the message is skipped,
    // and the result is still true.
    if (shown)
        SnackBar::show(shown, QStringLiteral("Đã huỷ phiếu bếp — bếp nhận phiếu HUỶ. Món vẫn trong giỏ (chưa gửi)."),
                       SnackBar::Kind::Normal, 4s);
    co_return true;
}
