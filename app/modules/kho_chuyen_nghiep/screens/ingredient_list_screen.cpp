/*
 * Shows the stock items of two product types as a column of cards under a search box. The view
 * calls build(), which takes the current value from the stock provider, keeps it in m_items and
 * passes on to fill(). Typing calls fill() directly, so a search works on the value already held.
 * fill() empties the column and puts in a spinner, an error line or the cards that match. cards()
 * and statusText() report what the last fill() left there.
 */
#include "modules/kho_chuyen_nghiep/screens/ingredient_list_screen.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/providers/container/provider_container.h"
#include "core/providers/container/provider_view.h"
#include "core/providers/container/ref.h"
#include "core/theme/palette.h"
#include "core/theme/text_styles.h"
#include "core/utils/app_error.h"
#include "core/utils/stagger.h"
#include "core/utils/string_utils.h"
#include "modules/kho/providers/kho_providers.h"
#include "shared/widgets/material_icon_view.h"
#include "modules/kho_chuyen_nghiep/screens/kho_pro_screen_parts.h"
#include "shared/widgets/clock_spinner.h"
#include "shared/widgets/css_colour.h"
#include "shared/widgets/entry_motion.h"
#include "shared/widgets/layout_clear.h"

namespace {

using kho_pro_screens::label;

// An exact match on the type text: an item with another type, or with none, stays off the list
// whatever the query is.
bool isIngredientType(const QString &type) {
    return type == QStringLiteral("ingredient") || type == QStringLiteral("semi_finished");
}

}  // namespace

// The first test that matches wins, so the order matters. With a minimum of 0 the item counts as
// untracked even at zero stock. With a minimum of 5, a stock of 0 or below is "Hết", 5 is still
// "Sắp hết" and 6 is "Còn"; only the first two of these warn.
IngredientStockState ingredientStockState(const StockItem &item) {
    if (item.minStock <= 0) return {QStringLiteral("Không theo dõi"), Palette::stockHint, false};
    if (item.stockQty <= 0) return {QStringLiteral("Hết"), Palette::danger, true};
    if (item.stockQty <= item.minStock) return {QStringLiteral("Sắp hết"), Palette::caution, true};
    return {QStringLiteral("Còn"), Palette::gain, false};
}

IngredientCard::IngredientCard(const StockItem &item, QWidget *parent) : QFrame(parent) {
    setObjectName(QStringLiteral("ingredientCard"));
    const IngredientStockState state = ingredientStockState(item);
    // A warning card takes its state's colour at an alpha of 77 out of 255, about 30%, so the
    // border stays lighter than the pill text. The colour is kept in the member because
    // borderColor() reports it.
    m_border = state.warns ? QColor(state.color.red(), state.color.green(), state.color.blue(), 77) : Palette::stockFieldBorder;
    // The rule is tied to the object name set above, which keeps the border and white fill off the
    // child labels; renaming one without the other would drop the style.
    setStyleSheet(QStringLiteral("#ingredientCard { background: white; border-radius: 16px; border: 1px solid %1; }")
                      .arg(cssRgba(m_border, m_border.alphaF())));
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(10);
    shadow->setOffset(0, 2);
    shadow->setColor(Palette::translucent(Palette::shade, 14));
    setGraphicsEffect(shadow);

    // Only semi-finished goods are tested for, so a card made for an item of another type gets the
    // ingredient icon, colour and label.
    const bool semi = item.productType == QStringLiteral("semi_finished");
    const QColor kind = semi ? Palette::info : Palette::stockAccent;
    // The widgets below are made without a parent: the layout belongs to the card, and adding them
    // to it makes the card their owner.
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(12);
    auto *tile = new QLabel;
    tile->setFixedSize(40, 40);
    tile->setAlignment(Qt::AlignCenter);
    setIconPixmap(tile, semi ? QStringLiteral("blender") : QStringLiteral("egg"), kind, 22);
    tile->setStyleSheet(QStringLiteral("background: %1; border-radius: 10px; border: none;").arg(cssRgba(kind, 0.1)));
    row->addWidget(tile);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto *name = label(item.name, QStringLiteral("font-weight: 700; " THEME_FONT(BODY_LARGE) " color: " THEME_STOCK_COUNT_INK "; border: none;"), "cardName");
    name->setWordWrap(true);
    texts->addWidget(name);
    auto *line = new QHBoxLayout;
    line->setSpacing(8);
    line->addWidget(label(semi ? QStringLiteral("Bán thành phẩm") : QStringLiteral("Nguyên liệu"),
                          QStringLiteral("color: %1; background: %2; border: none; border-radius: 6px; padding: 1px 6px;"
                                         " " THEME_FONT_WEIGHTED(CAPTION, EMPHASIS))
                              .arg(kind.name(), cssRgba(kind, 0.1)),
                          "cardKind"));
    line->addWidget(label(QStringLiteral("Tồn: ") + item.stockLabel(),
                          QStringLiteral("color: " THEME_STOCK_COUNT_MUTED_TEXT "; " THEME_FONT(SMALL) " border: none;"), "cardStock"));
    line->addStretch(1);
    texts->addLayout(line);
    // The text column takes all the spare width, which holds the pill against the right edge
    // however short the name is.
    row->addLayout(texts, 1);
    row->addWidget(label(state.text,
                         QStringLiteral("color: %1; background: %2; border: none; border-radius: 10px; padding: 3px 10px;"
                                        " " THEME_FONT_WEIGHTED(SMALL, EMPHASIS))
                             .arg(state.color.name(), cssRgba(state.color, 0.1)),
                         "cardPill"),
                   0, Qt::AlignVCenter);
}

// Looks the label up by the object name given in the constructor, so the two strings must stay the
// same.
QString IngredientCard::pillText() const { return findChild<QLabel *>(QStringLiteral("cardPill"))->text(); }

IngredientListScreen::IngredientListScreen(ProviderContainer &container, QWidget *parent)
    : QWidget(parent), m_container(container) {
    setObjectName(QStringLiteral("ingredientListScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("ingredientScroll"));
    // The body follows the viewport's width, so long names wrap to fit; the horizontal bar is off
    // and could not bring cut text into view.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("ingredientBody"));
    body->setStyleSheet(QStringLiteral("#ingredientBody { background: " THEME_STOCK_FIELD_FILL "; }"));
    auto *col = new QVBoxLayout(body);
    col->setContentsMargins(16, 14, 16, 80);
    col->setSpacing(10);
    m_search = new QLineEdit;
    m_search->setObjectName(QStringLiteral("ingredientSearch"));
    m_search->setPlaceholderText(QStringLiteral("Tìm nguyên liệu..."));
    addIconAction(m_search, QStringLiteral("search"), Palette::stockHint, 18);
    m_search->setStyleSheet(QStringLiteral("QLineEdit { background: white; border: 1px solid " THEME_STOCK_FIELD_BORDER "; border-radius: 12px;"
                                           " padding: 9px 10px; " THEME_FONT(BODY) " }"
                                           "QLineEdit:focus { border: 1.5px solid " THEME_STOCK_ACCENT "; }"));
    // Every edit rebuilds the cards from m_items, and clearing the box brings the whole list back.
    connect(m_search, &QLineEdit::textChanged, this, [this] { fill(); });
    col->addWidget(m_search);
    auto *info = new QFrame;
    info->setObjectName(QStringLiteral("ingredientInfo"));
    info->setStyleSheet(QStringLiteral("#ingredientInfo { background: " THEME_ALPHA(THEME_STOCK_ACCENT, 0.06) "; border: 1px solid " THEME_ALPHA(THEME_STOCK_ACCENT, 0.25) ";"
                                       " border-radius: 12px; }"));
    auto *infoRow = new QHBoxLayout(info);
    infoRow->setContentsMargins(12, 10, 12, 10);
    auto *infoIcon = new QLabel;
    setIconPixmap(infoIcon, QStringLiteral("info_outline"), Palette::stockAccent, 18);
    infoIcon->setStyleSheet(QStringLiteral("border: none; background: transparent;"));
    infoRow->addWidget(infoIcon, 0, Qt::AlignTop);
    auto *infoText = label(QStringLiteral("Dùng chung với Kho Hàng. Nhập hàng qua tab Phiếu nhập."),
                           QStringLiteral("color: " THEME_STOCK_INFO_TEXT "; " THEME_FONT(LABEL) " border: none; background: transparent;"), "ingredientInfoText");
    infoText->setWordWrap(true);
    infoRow->addWidget(infoText, 1);
    col->addWidget(info);
    auto *cards = new QWidget;
    cards->setStyleSheet(QStringLiteral("background: transparent;"));
    m_cards = new QVBoxLayout(cards);
    m_cards->setContentsMargins(0, 0, 0, 0);
    m_cards->setSpacing(10);
    col->addWidget(cards);
    // Takes up the height left over when there are few cards, so they stay together at the top.
    col->addStretch(1);
    scroll->setWidget(body);
    outer->addWidget(scroll);
    // Made last because build() ends in fill(), which reads m_search and writes to m_cards; both
    // have to exist before the view can call it.
    m_view = std::make_unique<ProviderView>([this](Ref &ref) { build(ref); }, m_container);
}

// Defined here because the header only forward-declares ProviderView, and destroying the
// unique_ptr needs the complete type.
IngredientListScreen::~IngredientListScreen() = default;

// Keeps the order of `items` and does no sorting. An empty query passes every item of the two
// types; otherwise the name must match as well.
QList<StockItem> IngredientListScreen::listed(const QList<StockItem> &items, const QString &query) {
    QList<StockItem> out;
    for (const StockItem &item : items)
        if (isIngredientType(item.productType) && (query.isEmpty() || containsSearch(item.name, query))) out << item;
    return out;
}

// The value is copied into m_items because a Ref is at hand only here, while a search has to
// filter again later without one.
void IngredientListScreen::build(Ref &ref) {
    m_items = ref.watch(allStockProvider);
    fill();
}

void IngredientListScreen::fill() {
    clearLayout(m_cards);
    // The old status label belonged to the content just cleared, so the pointer is reset before
    // any return; otherwise statusText() could follow it after a switch to the spinner or the
    // cards.
    m_status = nullptr;
    // Loading is tested before the error, so a value that reports both shows the spinner.
    if (m_items.isLoading()) {
        auto *spinner = new ClockSpinner(32, Palette::stockAccent);
        m_cards->addSpacing(24);
        m_cards->addWidget(spinner, 0, Qt::AlignHCenter);
        return;
    }
    if (m_items.hasError()) {
        auto *status = label(QStringLiteral("Lỗi: ") + errorText(m_items.error()), QStringLiteral("color: " THEME_ERROR "; padding: 24px;"),
                             "ingredientStatus");
        status->setAlignment(Qt::AlignCenter);
        status->setWordWrap(true);
        m_status = status;
        m_cards->addWidget(m_status);
        return;
    }
    int index = 0;
    // The loading and error cases have returned by now, which is what allows the value to be
    // dereferenced; keep this loop below them.
    for (const StockItem &item : listed(*m_items.valueOrNull(), m_search->text())) {
        auto *card = new IngredientCard(item);
        m_cards->addWidget(card);
        // Each fill makes new card objects, so the entry is recorded under the product id, which
        // outlives them. The index counts the cards shown, not places in m_items: if the query
        // leaves the third and seventh items, they get 0 and 1.
        m_entries.enter(card, item.id, EntryMotion{.duration = std::chrono::milliseconds(200), .delay = staggerDelay(index, 40), .rise = 0.04});
        ++index;
    }
}

// The column can also hold a spacer, a spinner or the error label. A spacer has no widget and the
// others fail the cast, so the list is empty while loading or after an error.
QList<IngredientCard *> IngredientListScreen::cards() const {
    QList<IngredientCard *> out;
    for (int i = 0; i < m_cards->count(); ++i)
        if (auto *card = qobject_cast<IngredientCard *>(m_cards->itemAt(i)->widget())) out << card;
    return out;
}

QString IngredientListScreen::statusText() const {
    // The cast holds because fill() is the only place that sets m_status, and it stores a label
    // there.
    return m_status ? static_cast<QLabel *>(m_status)->text() : QString();
}
