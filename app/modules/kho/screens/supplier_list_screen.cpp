/*
 * Shows the suppliers as cards under a header that folds on scrolling, with ways to add, edit and
 * delete. The view made at the end of the constructor runs build(), which watches the supplier
 * provider and redraws the rows as a spinner, an error, an empty state or cards. A card knows
 * nothing of storage: its menu runs two callbacks that lead to openForm() and confirmDelete().
 * Neither of these edits the rows; they invalidate the provider, and the next build() shows the
 * change.
 */
#include "modules/kho/screens/supplier_list_screen.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <algorithm>

#include "core/providers/app_providers.h"
#include "core/providers/container/provider_container.h"
#include "core/providers/container/provider_view.h"
#include "core/providers/container/ref.h"
#include "modules/kho/repository/kho_repository.h"
#include "core/theme/palette.h"
#include "core/theme/text_styles.h"
#include "core/utils/app_error.h"
#include "core/utils/await_guard.h"
#include "modules/kho/screens/kho_page.h"
#include "modules/kho/providers/kho_providers.h"
#include "modules/kho/screens/supplier_form_screen.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/css_colour.h"
#include "shared/widgets/dialog_panel.h"
#include "shared/widgets/elided_label.h"
#include "shared/widgets/flow_layout.h"
#include "shared/widgets/layout_clear.h"
#include "shared/widgets/material_icon_view.h"
#include "shared/widgets/snack_bar.h"

namespace {

// Names, tags and contact texts are typed by people: never read as markup.
QLabel *plain(const QString &text, const QString &style) {
    auto *l = new QLabel;
    // By default QLabel guesses the format, so a name containing HTML tags would be rendered as
    // rich text. The format is set before the text for that reason.
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    l->setStyleSheet(style);
    return l;
}

// A row of a card's menu: its icon and text in one colour (a plain menu item takes one colour for
// all). A tap on the row closes the menu and runs the action.
QAction *menuEntry(QMenu *menu, const QString &icon, const QString &text, const QColor &colour, const char *name) {
    // The menu owns the action, and the action takes ownership of the row through
    // setDefaultWidget, so all of it goes with the menu.
    auto *action = new QWidgetAction(menu);
    action->setObjectName(QLatin1String(name));
    action->setText(text);
    auto *row = new QPushButton(MaterialIconView::icon(icon, colour, 18), text);
    row->setObjectName(QLatin1String(name) + QStringLiteral("Row"));
    row->setFlat(true);
    row->setCursor(Qt::PointingHandCursor);
    row->setIconSize(QSize(18, 18));
    row->setStyleSheet(QStringLiteral("QPushButton { text-align: left; border: none; border-radius: 6px; padding: 8px 18px 8px 12px;"
                                      " color: %1; background: transparent; " THEME_FONT(BODY) " }"
                                      " QPushButton:hover { background: " THEME_VIOLET_FAINT "; }")
                           .arg(colour.name()));
    // A button inside a widget action neither closes the menu nor triggers the action by itself,
    // so both are done by hand. The menu closes first, so that it is gone before the action opens
    // a page or dialog.
    QObject::connect(row, &QPushButton::clicked, action, [menu, action] {
        menu->close();
        action->trigger();
    });
    action->setDefaultWidget(row);
    menu->addAction(action);
    return action;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Card

QColor SupplierCard::avatarColor(const QString &name) {
    // Picks the colour from the name alone, so a supplier keeps it across rebuilds without storing
    // it. The UTF-16 code units are summed and taken modulo the six entries: "AB" gives 65 + 66 =
    // 131, and 131 % 6 = 5, the last entry. An empty name gives 0, the first. The sum ignores
    // letter order, so "AB" and "BA" match. Adding or removing an entry recolours existing
    // suppliers.
    static const QList<QColor> colours{Palette::stockAccent, Palette::infoBright, Palette::gain,
                                       Palette::cautionDeep, Palette::danger, Palette::stockAccent};
    qint64 sum = 0;
    for (const QChar c : name) sum += c.unicode();
    return colours.at(int(sum % colours.size()));
}

QString SupplierCard::avatarLetter(const QString &name) {
    // An empty name has no character 0 to read, so a fixed letter stands in.
    if (name.isEmpty()) return QStringLiteral("N");
    // A letter outside the basic plane is two code units; keep it whole.
    const qsizetype n = name.at(0).isHighSurrogate() && name.size() > 1 ? 2 : 1;
    return name.left(n).toUpper();
}

// Gives the contact and payment texts that are present, skipping both absent and empty ones, so
// the result has zero to four lines. The constructor builds the icons by the same tests in the
// same order; a change here has to be made there too.
QStringList SupplierCard::detailLines(const SupplierModel &s) {
    QStringList out;
    auto given = [](const std::optional<QString> &v) { return v && !v->isEmpty(); };
    if (given(s.phone)) out << *s.phone;
    if (given(s.contactPerson)) out << QStringLiteral("Liên hệ: ") + *s.contactPerson;
    if (given(s.paymentTerms)) out << *s.paymentTerms;
    if (given(s.bankAccount)) out << *s.bankAccount;
    return out;
}

// Draws the whole card once from its own copy of the supplier. There is no update path: changed
// data means a new card, which build() makes.
SupplierCard::SupplierCard(SupplierModel supplier, std::function<void()> onEdit, std::function<void()> onDelete, QWidget *parent)
    : QFrame(parent), m_supplier(std::move(supplier)) {
    setObjectName(QStringLiteral("supplierCard"));
    setAttribute(Qt::WA_StyledBackground);
    // The id selector keeps the border and background on the card itself; a rule without a
    // selector would pass down to every child widget.
    setStyleSheet(QStringLiteral("#supplierCard { background: white; border: 1px solid " THEME_VIOLET_CARD_BORDER "; border-radius: 16px; }"));
    // One colour tints the avatar, the tags and the detail icons. It follows the name, so renaming
    // a supplier can change it.
    const QColor colour = avatarColor(m_supplier.name);
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(14, 12, 8, 12);
    col->setSpacing(10);

    auto *top = new QHBoxLayout;
    top->setSpacing(12);
    auto *avatar = plain(avatarLetter(m_supplier.name),
                         QStringLiteral("color: white; font-weight: 800; " THEME_FONT(TITLE_LARGE) " border-radius: 12px;"
                                        " background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 %1, stop:1 %2);")
                             .arg(cssRgba(colour, 1.0), cssRgba(colour, 0.7)));
    avatar->setObjectName(QStringLiteral("supplierAvatar"));
    avatar->setFixedSize(44, 44);
    avatar->setAlignment(Qt::AlignCenter);
    top->addWidget(avatar, 0, Qt::AlignTop);
    auto *middle = new QVBoxLayout;
    middle->setSpacing(6);
    auto *name = plain(m_supplier.name, QStringLiteral("font-weight: 700; " THEME_FONT(BODY_LARGE) " color: " THEME_INK ";"));
    name->setObjectName(QStringLiteral("supplierName"));
    name->setWordWrap(true);
    middle->addWidget(name);
    const QStringList tags = splitSupplierTags(m_supplier.category);
    // Without tags no box is made, since an empty one would still take the layout's spacing under
    // the name.
    if (!tags.isEmpty()) {
        auto *tagBox = new QWidget;
        tagBox->setObjectName(QStringLiteral("supplierTags"));
        auto *flow = new FlowLayout(tagBox, 6);
        flow->setContentsMargins(0, 0, 0, 0);
        for (const QString &tag : tags) {
            auto *chip = plain(tag, QStringLiteral("color: %1; background: %2; border-radius: 8px; padding: 2px 8px; " THEME_FONT(CAPTION) ""
                                                   " font-weight: 600;")
                                        .arg(colour.name(), cssRgba(colour, 0.1)));
            chip->setObjectName(QStringLiteral("supplierTag"));
            flow->addWidget(chip);
        }
        middle->addWidget(tagBox);
    }
    top->addLayout(middle, 1);
    m_menuButton = new QToolButton;
    m_menuButton->setObjectName(QStringLiteral("supplierMenuButton"));
    setIconOnly(m_menuButton, QStringLiteral("more_vert"), Palette::neutralText, 22);
    // Opens the menu on the press itself, as the button has no action of its own. The menu arrow
    // is hidden in the style below.
    m_menuButton->setPopupMode(QToolButton::InstantPopup);
    m_menuButton->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; " THEME_FONT(HEADLINE_SMALL) " color: " THEME_NEUTRAL_TEXT ";"
                                               " padding: 2px 8px; } QToolButton::menu-indicator { image: none; }"));
    // setMenu does not take ownership, so the parent given here is what deletes the menu with the
    // button.
    m_menu = new QMenu(m_menuButton);
    m_menu->setObjectName(QStringLiteral("supplierMenu"));
    QAction *edit = menuEntry(m_menu, QStringLiteral("edit"), QStringLiteral("Sửa thông tin"), Palette::ink, "supplierEdit");
    m_menu->addSeparator();
    QAction *remove = menuEntry(m_menu, QStringLiteral("delete"), QStringLiteral("Xoá"), Palette::danger, "supplierDelete");
    m_menu->setStyleSheet(QStringLiteral("QMenu { background: white; border: 1px solid " THEME_NEUTRAL_BORDER "; padding: 4px; }"
                                         " QMenu::separator { height: 1px; background: " THEME_NEUTRAL_BORDER "; margin: 4px 0; }"));
    // Each lambda holds its own copy of the callback. The test matters because calling an empty
    // std::function throws.
    connect(edit, &QAction::triggered, this, [onEdit] {
        if (onEdit) onEdit();
    });
    connect(remove, &QAction::triggered, this, [onDelete] {
        if (onDelete) onDelete();
    });
    m_menuButton->setMenu(m_menu);
    top->addWidget(m_menuButton, 0, Qt::AlignTop);
    col->addLayout(top);

    const QStringList details = detailLines(m_supplier);
    if (!details.isEmpty()) {
        auto *block = new QFrame;
        block->setObjectName(QStringLiteral("supplierDetails"));
        block->setStyleSheet(QStringLiteral("#supplierDetails { background: " THEME_SUPPLIER_DETAILS_FILL "; border-radius: 10px; }"));
        auto *lines = new QVBoxLayout(block);
        lines->setContentsMargins(10, 8, 10, 8);
        lines->setSpacing(4);
        // Each line's icon, in the order detailLines gives them.
        QStringList icons;
        if (m_supplier.phone && !m_supplier.phone->isEmpty()) icons << QStringLiteral("📞");
        if (m_supplier.contactPerson && !m_supplier.contactPerson->isEmpty()) icons << QStringLiteral("👤");
        if (m_supplier.paymentTerms && !m_supplier.paymentTerms->isEmpty()) icons << QStringLiteral("🧾");
        if (m_supplier.bankAccount && !m_supplier.bankAccount->isEmpty()) icons << QStringLiteral("🏦");
        for (qsizetype i = 0; i < details.size(); ++i) {
            auto *row = new QHBoxLayout;
            row->setSpacing(8);
            // value() gives an empty text for an index past the end, where at() would assert.
            auto *icon = plain(icons.value(i), QStringLiteral("color: %1; " THEME_FONT(SMALL)).arg(colour.name()));
            icon->setFixedWidth(18);
            row->addWidget(icon);
            auto *text = new ElidedLabel;
            text->setFullText(details.at(i));
            text->setMinimumWidth(40);
            // With the width hint ignored, a long text is shortened to the room there is instead
            // of widening the card beyond the page.
            text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            text->setObjectName(QStringLiteral("supplierDetail"));
            text->setStyleSheet(QStringLiteral("color: " THEME_NEUTRAL_TEXT_MID "; " THEME_FONT(SMALL)));
            row->addWidget(text, 1);
            lines->addLayout(row);
        }
        col->addWidget(block);
    }
}

// ---------------------------------------------------------------------------------------------
// Page

void SupplierListScreen::setCollapsed(int offset) {
    // Takes the scroll position and folds the band by the same number of pixels. With a range R,
    // offset 0 leaves the band at height R, and any offset from R on leaves it at 0 with only the
    // toolbar showing.
    const int range = kExpandedHeight - kToolbarHeight;
    const int c = std::clamp(offset, 0, range);
    // Beyond the range the clamped value no longer changes, so further scrolling costs no new
    // layout.
    if (c == m_collapsed) return;
    m_collapsed = c;
    m_expanded->setFixedHeight(range - c);
    // The subtitle goes at half the range, before the shrinking band would cut into its text.
    m_subtitle->setVisible(c < range / 2);
}

QString SupplierListScreen::subtitleText(qsizetype count) {
    return QString::number(count) + QStringLiteral(" nhà cung cấp đang hoạt động");
}

SupplierListScreen::SupplierListScreen(ProviderContainer &container, QWidget *parent) : QWidget(parent), m_container(container) {
    setObjectName(QStringLiteral("supplierListScreen"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    // The window colour of the palette is what autoFillBackground paints. Unlike a style sheet
    // rule, it leaves the styling of the children alone.
    pal.setColor(QPalette::Window, Palette::violetPage);
    setPalette(pal);
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    // A pinned header: the toolbar stays, the subtitle's band folds away as the list scrolls.
    auto *bar = new QFrame;
    bar->setObjectName(QStringLiteral("supplierListBar"));
    bar->setStyleSheet(QStringLiteral("#supplierListBar { background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 " THEME_PRIMARY ", stop:1 " THEME_INDIGO_DARK "); }"));
    auto *barCol = new QVBoxLayout(bar);
    barCol->setContentsMargins(0, 0, 0, 0);
    barCol->setSpacing(0);
    auto *toolbar = new QWidget;
    toolbar->setFixedHeight(kToolbarHeight);
    auto *row = new QHBoxLayout(toolbar);
    row->setContentsMargins(8, 0, 12, 0);
    auto *back = new QToolButton;
    back->setObjectName(QStringLiteral("backButton"));
    back->setText(QStringLiteral("←"));
    back->setStyleSheet(QStringLiteral("QToolButton { color: white; background: transparent; border: none; " THEME_FONT(HEADLINE_SMALL) " padding: 4px 8px; }"));
    connect(back, &QToolButton::clicked, this, [this] { closePage(this); });
    row->addWidget(back);
    row->addWidget(plain(QStringLiteral("Nhà Cung Cấp"), QStringLiteral("color: white; font-weight: 800; " THEME_FONT(HEADING))), 1);
    barCol->addWidget(toolbar);
    m_expanded = new QWidget;
    m_expanded->setObjectName(QStringLiteral("supplierListExpanded"));
    m_expanded->setFixedHeight(kExpandedHeight - kToolbarHeight);
    auto *exp = new QVBoxLayout(m_expanded);
    exp->setContentsMargins(52, 0, 16, 12);
    exp->addStretch(1);
    m_subtitle = plain(QString(), QStringLiteral("color: " THEME_ALPHA(THEME_WHITE, 0.75) "; " THEME_FONT(SMALL)));
    m_subtitle->setObjectName(QStringLiteral("supplierListSubtitle"));
    exp->addWidget(m_subtitle, 0, Qt::AlignLeft | Qt::AlignBottom);
    barCol->addWidget(m_expanded);
    col->addWidget(bar);

    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("supplierListScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // This is the only link between list and header: each scroll position is passed on as the fold
    // offset.
    connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) { setCollapsed(value); });
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("supplierListBody"));
    m_rows = new QVBoxLayout(body);
    // Room under the last card for the add button.
    m_rows->setContentsMargins(16, 14, 16, 88);
    m_rows->setSpacing(12);
    scroll->setWidget(body);
    col->addWidget(scroll, 1);

    // A child of the page but in no layout, so it floats over the list. Its place has to be set by
    // hand, which placeAddButton() does on each resize and each build.
    m_add = new QPushButton(QStringLiteral("+  Thêm NCC"), this);
    m_add->setObjectName(QStringLiteral("addSupplierButton"));
    m_add->setCursor(Qt::PointingHandCursor);
    m_add->setStyleSheet(QStringLiteral("QPushButton { background: " THEME_STOCK_ACCENT "; color: white; border: none; border-radius: 24px;"
                                        " padding: 0 20px; font-weight: 700; " THEME_FONT(BODY) " min-height: 48px; max-height: 48px; }"));
    connect(m_add, &QPushButton::clicked, this, [this] { openForm(std::nullopt); });
    m_add->raise();

    // Comes last because build() uses the rows, the subtitle and the add button made above.
    m_view = std::make_unique<ProviderView>([this](Ref &ref) { build(ref); }, m_container);
}

// Defined here, where ProviderView is a complete type, as destroying the unique_ptr in m_view
// requires.
SupplierListScreen::~SupplierListScreen() = default;

void SupplierListScreen::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    placeAddButton();
}

// Puts the button 16 pixels from the right and bottom edges. The size is settled first because the
// position depends on it: on a 400 by 800 page, a 140 by 48 button goes to x = 400 - 140 - 16 =
// 244 and y = 800 - 48 - 16 = 736.
void SupplierListScreen::placeAddButton() {
    m_add->adjustSize();
    m_add->move(width() - m_add->width() - 16, height() - m_add->height() - 16);
    m_add->raise();
}

// Reads the cards back from the layout, top to bottom. Stretches have no widget, and the spinner,
// error and empty state fail the cast, so outside the card state the list is empty.
QList<SupplierCard *> SupplierListScreen::cards() const {
    QList<SupplierCard *> out;
    for (int i = 0; i < m_rows->count(); ++i)
        if (auto *card = qobject_cast<SupplierCard *>(m_rows->itemAt(i)->widget())) out << card;
    return out;
}

// Null unless the last build() drew the empty state.
QPushButton *SupplierListScreen::emptyAddButton() const {
    return m_empty ? m_empty->findChild<QPushButton *>(QStringLiteral("addFirstSupplierButton")) : nullptr;
}

void SupplierListScreen::build(Ref &ref) {
    // Watching, rather than just reading, ties this view to the provider, so an invalidated list
    // leads to another build().
    m_suppliers = ref.watch(suppliersProvider);
    // Old rows are deleted later rather than at once, so a row whose signal is still being handled
    // outlives this call.
    clearLayout(m_rows, ClearedWidgets::deletedLater);
    // Both pointed into the rows just cleared. Resetting them keeps emptyAddButton() from reaching
    // a widget that is on its way out.
    m_empty = nullptr;
    m_failure = nullptr;
    const QList<SupplierModel> *list = m_suppliers.valueOrNull();
    // The count appears only for a settled list; beside a spinner or an error the subtitle is
    // blank, even if a list is at hand.
    m_subtitle->setText(list && !m_suppliers.isLoading() && !m_suppliers.hasError() ? subtitleText(list->size()) : QString());
    // The order of the branches matters: `list` is dereferenced only after loading and error have
    // been ruled out.
    if (m_suppliers.isLoading()) {
        auto *spinner = new QProgressBar;
        spinner->setObjectName(QStringLiteral("supplierListLoading"));
        // A range of 0 to 0 turns the bar into a busy indicator without a percentage.
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedSize(120, 6);
        // Together with the stretch at the end of build() this centres the spinner vertically; the
        // error and the empty state do the same. Cards get only the closing stretch, so they stack
        // from the top.
        m_rows->addStretch(1);
        m_rows->addWidget(spinner, 0, Qt::AlignCenter);
    } else if (m_suppliers.hasError()) {
        m_failure = plain(QStringLiteral("Lỗi: ") + errorText(m_suppliers.error()), QStringLiteral("color: " THEME_ERROR "; " THEME_FONT(BODY)));
        m_failure->setObjectName(QStringLiteral("supplierListError"));
        m_failure->setWordWrap(true);
        m_failure->setAlignment(Qt::AlignCenter);
        m_rows->addStretch(1);
        m_rows->addWidget(m_failure);
    } else if (list->isEmpty()) {
        m_empty = new QWidget;
        m_empty->setObjectName(QStringLiteral("supplierListEmpty"));
        auto *e = new QVBoxLayout(m_empty);
        e->setSpacing(10);
        auto *icon = new QLabel;
        setIconPixmap(icon, QStringLiteral("store"), Palette::violetEmptyIcon, 72);
        icon->setAlignment(Qt::AlignCenter);
        e->addWidget(icon);
        auto *title = plain(QStringLiteral("Chưa có nhà cung cấp"), QStringLiteral(THEME_FONT_WEIGHTED(TITLE, STRONG) " color: " THEME_INK ";"));
        title->setAlignment(Qt::AlignCenter);
        e->addWidget(title);
        auto *text = plain(QStringLiteral("Thêm nhà cung cấp để theo dõi\nlịch sử nhập hàng chính xác hơn"),
                           QStringLiteral(THEME_FONT(LABEL) " color: " THEME_NEUTRAL_TEXT ";"));
        text->setAlignment(Qt::AlignCenter);
        e->addWidget(text);
        auto *first = new QPushButton(QStringLiteral("+  Thêm nhà cung cấp đầu tiên"));
        first->setObjectName(QStringLiteral("addFirstSupplierButton"));
        first->setCursor(Qt::PointingHandCursor);
        first->setStyleSheet(QStringLiteral("QPushButton { background: " THEME_STOCK_ACCENT "; color: white; border: none; border-radius: 12px;"
                                            " padding: 10px 18px; font-weight: 700; }"));
        connect(first, &QPushButton::clicked, this, [this] { openForm(std::nullopt); });
        e->addWidget(first, 0, Qt::AlignCenter);
        m_rows->addStretch(1);
        m_rows->addWidget(m_empty);
    } else {
        for (const SupplierModel &s : *list) {
            // Each callback captures its own copy of the supplier, so it does not depend on the
            // list, which the next build() replaces.
            auto *card = new SupplierCard(
                s, [this, s] { openForm(s); }, [this, s] { confirmDelete(s); });
            m_rows->addWidget(card);
        }
    }
    m_rows->addStretch(1);
    // The subtitle and rows may have changed the page, so the button is placed and raised above
    // them again.
    placeAddButton();
}

// Opens the form to add when given nothing, or to edit the given supplier. The form gets this
// page's container, and its closed signal is what takes it down again, whichever way it ended.
void SupplierListScreen::openForm(std::optional<SupplierModel> supplier) {
    auto *form = new SupplierFormScreen(m_container, std::move(supplier));
    // Saved or left with back, the list is read again.
    connect(form, &SupplierFormScreen::closed, this, [this, form](bool) {
        m_container.invalidate(suppliersProvider);
        closePage(form);
    });
    openKhoPage(this, form, QStringLiteral("/supplier_form"));
}

// Asks first, then deletes, awaiting twice on the way. The supplier is taken by value so that the
// copy lives in the coroutine frame: the card that started this may be rebuilt away while the
// dialog is open.
QCoro::Task<> SupplierListScreen::confirmDelete(SupplierModel supplier) {
    // Covers both awaits; it is tested after each one before any member is used.
    const AwaitGuard alive(this);
    auto *dialog = new DialogPanel(QStringLiteral("Xoá nhà cung cấp?"));
    dialog->setObjectName(QStringLiteral("deleteSupplierDialog"));
    // Added empty on purpose: the format is switched to plain before the text with the typed name
    // goes in, so the name is not parsed as markup.
    QLabel *body = dialog->addParagraph(QString());
    body->setObjectName(QStringLiteral("deleteSupplierText"));
    body->setTextFormat(Qt::PlainText);
    body->setText(QStringLiteral("Bạn sẽ xoá \"") + supplier.name + QStringLiteral("\".\nLịch sử phiếu nhập vẫn được giữ lại."));
    QPushButton *no = dialog->addAction(QStringLiteral("Huỷ"));
    no->setObjectName(QStringLiteral("cancelDeleteSupplier"));
    QPushButton *yes = dialog->addAction(QStringLiteral("Xoá"), DialogPanel::ActionStyle::Filled);
    yes->setObjectName(QStringLiteral("confirmDeleteSupplier"));
    yes->setStyleSheet(QStringLiteral("QPushButton { min-height: 0; background: " THEME_DANGER "; color: white; border-radius: 10px;"
                                      " padding: 8px 18px; font-weight: 600; }"));
    BottomSheetHost::Options options;
    options.placement = BottomSheetHost::Placement::Center;
    BottomSheetHost *host = BottomSheetHost::open(this, dialog, options);
    // Both buttons go through this pointer, which turns null when the host is deleted, so a late
    // click does nothing.
    QPointer<BottomSheetHost> guard(host);
    connect(no, &QPushButton::clicked, host, [guard] {
        if (guard) guard->finish(false);
    });
    connect(yes, &QPushButton::clicked, host, [guard] {
        if (guard) guard->finish(true);
    });
    const QVariant confirmed = co_await host->result();
    // Tested in this order so that a vanished page ends the work first. An answer that is not
    // valid counts as a no; only an explicit true goes on to delete.
    if (!alive || !confirmed.isValid() || !confirmed.toBool()) co_return;
    std::shared_ptr<KhoRepository> repo = m_container.read(khoRepositoryProvider);
    QString failure;
    try {
        co_await repo->deleteSupplier(supplier.id);
    } catch (...) {
        // Turned into text inside the handler, because std::current_exception() gives the error
        // only while it is being handled.
        failure = errorText(std::current_exception(), ErrorForm::Message);
    }
    // Leaving the page does not call the deletion back; there is just nowhere left to report it.
    if (!alive) co_return;
    // The card stays after a failure; say why rather than leave the person guessing.
    if (!failure.isEmpty()) {
        SnackBar::show(window(), QStringLiteral("Lỗi: ") + failure, SnackBar::Kind::Error);
        co_return;
    }
    // Reached only after a successful deletion. The card is not removed by hand; the list is read
    // again and the next build() leaves it out.
    m_container.invalidate(suppliersProvider);
}
