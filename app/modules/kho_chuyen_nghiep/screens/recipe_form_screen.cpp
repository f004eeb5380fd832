/*
 * Lets a person create or edit a recipe as a list of ingredient lines with a running cost. Each
 * line card writes its input straight into an IngLine shared with the form, so cards can be
 * dropped and rebuilt without losing what was typed. The form's constructor lays out the sections,
 * fills them from the recipe when editing, then starts a provider view whose build() draws the
 * product link and the lines as their data arrives. Saving turns the lines into models, awaits the
 * repository and announces the result through closed().
 */
#include "modules/kho_chuyen_nghiep/screens/recipe_form_screen.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/providers/app_providers.h"
#include "modules/kho_chuyen_nghiep/providers/kho_chuyen_nghiep_providers.h"
#include "core/providers/container/provider_container.h"
#include "core/providers/container/provider_view.h"
#include "core/providers/container/ref.h"
#include "core/theme/palette.h"
#include "core/theme/text_styles.h"
#include "core/utils/app_error.h"
#include "core/utils/money_formatter.h"
#include "core/utils/quantity_formatter.h"
#include "core/utils/recipe_units.h"
#include "modules/kho/providers/kho_providers.h"
#include "shared/widgets/card_shadow.h"
#include "modules/kho_chuyen_nghiep/screens/kho_pro_widgets.h"
#include "platform/haptics.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/button_spinner.h"
#include "shared/widgets/clock_spinner.h"
#include "shared/widgets/layout_clear.h"
#include "core/utils/await_guard.h"

using namespace kho_pro;

namespace {

// Used twice: on the whole form, and again at the end of each line card's own sheet. The THEME_
// macros must expand to string literals, because they are joined to their neighbours at compile
// time inside QStringLiteral.
const QString kFieldStyle = QStringLiteral(
    "QLineEdit, QTextEdit, QComboBox { background: " THEME_STOCK_FIELD_FILL "; border: 1px solid " THEME_STOCK_FIELD_OUTLINE "; border-radius: 10px;"
    " padding: 7px 10px; color: " THEME_INK "; " THEME_FONT(BODY) " }");

// The strings hold UTF-8 and go through QString::fromUtf8 when shown. A null note means the row
// has no second line.
struct WasteRowText {
    const char *label;
    const char *range;
    const char *note;
};
// Display text for the help dialog only. The ranges are not parsed and no cost is worked out from
// them, so changing a row changes no figure in a recipe.
const WasteRowText kWasteRows[] = {
    {"Rau xanh (rau muống, cải...)", "15 – 25%", nullptr},
    {"Cà rốt, củ cải, khoai tây", "10 – 20%", nullptr},
    {"Hành, tỏi, ớt", "10 – 15%", nullptr},
    {"Thịt heo, thịt bò", "10 – 20%", "Tính cho thịt nạc đã phi lê. Còn xương/mỡ nhiều: 25–30%"},
    {"Gà nguyên con", "30 – 35%", "Sau khi bỏ đầu, chân, lòng, vặt lông"},
    {"Cá nguyên con", "15 – 25%", "Chỉ đánh vảy + mổ ruột (kho, chiên, hấp). Nếu lọc phi lê: 50–65%"},
    {"Tôm (bóc vỏ, bỏ đầu)", "35 – 45%", "Đầu + vỏ + chỉ lưng ≈ 35–40% (nguồn: Bộ Công Thương VN)"},
    {"Xương (hầm lấy nước)", "0% (đã tính)", "Xương là nguyên liệu chính, không tính hao phí thêm"},
};

}  // namespace

// Line card --------------------------------------------------------------------------------------

IngLineCard::IngLineCard(std::shared_ptr<IngLine> line, const QList<StockItem> &stock, QWidget *parent)
    : QFrame(parent), m_line(std::move(line)), m_stock(stock) {
    // The object name is what the #ingLineCard selector in refresh() matches. It keeps the card's
    // border and background off the labels inside, which are frames too.
    setObjectName(QStringLiteral("ingLineCard"));
    applyShadow(this, KhoTheme::subtleShadow());
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(14, 10, 10, 10);
    col->setSpacing(6);
    auto *first = new QHBoxLayout;
    m_picker = new QComboBox;
    m_picker->setObjectName(QStringLiteral("ingredientPicker"));
    m_picker->setPlaceholderText(QStringLiteral("Chọn nguyên liệu..."));
    for (const StockItem &i : m_stock) m_picker->addItem(ingredientPickLabel(i), i.id);
    // findData gives -1 when the line's ingredient is no longer in the stock list. That shows the
    // placeholder, the same as for a line with nothing picked yet, while the line keeps its
    // ingredient id.
    m_picker->setCurrentIndex(m_line->ingredientId ? m_picker->findData(*m_line->ingredientId) : -1);
    // activated fires only for a choice made by the person, not for setCurrentIndex. That lets the
    // card set its boxes from the line without setting off these handlers. The lambda reads
    // m_unit, which is created further down; this works because it can't run before the card is
    // complete.
    connect(m_picker, &QComboBox::activated, this, [this](int index) {
        const QString id = m_picker->itemData(index).toString();
        std::optional<StockItem> item;
        for (const StockItem &i : m_stock)
            if (i.id == id) item = i;
        // The line gets the matching stock item along with the id, or an empty optional when the
        // list has none. Its unit is read back on the next step, since the pick can leave the line
        // with another unit than the box shows.
        m_line->pick(id, item);
        m_unit->setCurrentIndex(std::max<int>(0, int(kLineUnits.indexOf(m_line->unit))));
        refresh();
        emit changed();
    });
    first->addWidget(m_picker, 1);
    auto *remove = new QToolButton;
    remove->setObjectName(QStringLiteral("removeLineButton"));
    remove->setText(QStringLiteral("−"));
    remove->setStyleSheet(QStringLiteral("QToolButton { background: " THEME_DANGER_TINT_SOFT "; color: " THEME_DANGER "; border: none; border-radius: 13px;"
                                         " min-width: 26px; min-height: 26px; " THEME_FONT_WEIGHTED(SUBTITLE, STRONG) " }"));
    // The card only asks to be removed. The form owns the list of lines, so it drops the line and
    // rebuilds the cards.
    connect(remove, &QToolButton::clicked, this, &IngLineCard::removeRequested);
    first->addWidget(remove);
    col->addLayout(first);
    auto *second = new QHBoxLayout;
    m_qty = new QLineEdit(lineQuantityText(m_line->quantity));
    m_qty->setObjectName(QStringLiteral("lineQuantity"));
    m_qty->setPlaceholderText(QStringLiteral("Số lượng"));
    m_qty->setMaximumWidth(110);
    // textEdited reports typing but not setText. The parsed value goes to the line and is not
    // written back into the field, so the text and cursor stay as the person left them.
    connect(m_qty, &QLineEdit::textEdited, this, [this](const QString &t) {
        m_line->quantity = typedLineQuantity(t);
        refresh();
        emit changed();
    });
    second->addWidget(m_qty);
    m_unit = new QComboBox;
    m_unit->setObjectName(QStringLiteral("lineUnit"));
    m_unit->addItems(kLineUnits);
    // A unit missing from kLineUnits gives -1, which max raises to 0, so the box shows the first
    // entry instead of going blank. The handler below uses the index on the same list, so the
    // items must stay in kLineUnits order.
    m_unit->setCurrentIndex(std::max<int>(0, int(kLineUnits.indexOf(m_line->unit))));
    connect(m_unit, &QComboBox::activated, this, [this](int index) {
        m_line->unit = kLineUnits[index];
        refresh();
        emit changed();
    });
    second->addWidget(m_unit);
    m_cost = textLabel({}, QStringLiteral("color: " THEME_GAIN "; background: " THEME_GAIN_TINT "; border-radius: 8px; padding: 3px 8px; font-weight: 700;"), false);
    m_cost->setObjectName(QStringLiteral("lineCostChip"));
    second->addWidget(m_cost);
    second->addStretch(1);
    col->addLayout(second);
    m_warning = textLabel({}, QStringLiteral("color: " THEME_CAUTION_DARK "; background: " THEME_CAUTION_TINT "; border: 1px solid " THEME_CAUTION "; border-radius: 8px; padding: 5px 8px;"));
    m_warning->setObjectName(QStringLiteral("lineUnitWarning"));
    col->addWidget(m_warning);
    auto *third = new QHBoxLayout;
    third->addWidget(textLabel(QStringLiteral("♻️ Hao phí sơ chế:"), QStringLiteral("color: " THEME_TEXT_LABEL ";"), false));
    auto *help = new QToolButton;
    help->setObjectName(QStringLiteral("wasteHelpButton"));
    help->setText(QStringLiteral("?"));
    help->setStyleSheet(QStringLiteral("QToolButton { background: " THEME_INFO_STRONG_TINT "; color: " THEME_INFO_STRONG "; border: none; border-radius: 10px;"
                                       " min-width: 20px; min-height: 20px; font-weight: 700; }"));
    connect(help, &QToolButton::clicked, this, &IngLineCard::showHelp);
    third->addWidget(help);
    m_waste = new QLineEdit(wasteText(m_line->wastePct));
    m_waste->setObjectName(QStringLiteral("lineWaste"));
    m_waste->setPlaceholderText(QStringLiteral("0"));
    m_waste->setAlignment(Qt::AlignCenter);
    m_waste->setMaximumWidth(64);
    connect(m_waste, &QLineEdit::textEdited, this, [this](const QString &t) {
        m_line->wastePct = typedWaste(t);
        refresh();
        emit changed();
    });
    third->addWidget(m_waste);
    third->addWidget(textLabel(QStringLiteral("%"), QStringLiteral("color: " THEME_STOCK_MUTED_TEXT ";"), false));
    m_hint = textLabel({}, {}, false);
    m_hint->setObjectName(QStringLiteral("wasteHint"));
    third->addWidget(m_hint);
    third->addStretch(1);
    col->addLayout(third);
    // The cost chip, warning and hint were created without text, and this first call fills them.
    // It has to come last because refresh() touches widgets from all three rows.
    refresh();
}

// Redraws whatever depends on the line: the border colour, cost, unit warning and waste hint. It
// does not emit changed(), so each input handler stores its value, calls this, then emits the
// signal that makes the form update its total.
void IngLineCard::refresh() {
    const bool waste = m_line->hasWaste();
    // Both colours go in with a single arg() call, and the field rules are appended after it, so
    // only the card's own rule is searched for %1 and %2. With waste, both border colours are the
    // caution colour; without it, the thin border and the left bar differ.
    setStyleSheet(QStringLiteral("#ingLineCard { background: white; border: 1px solid %1; border-left: 4px solid %2;"
                                 " border-radius: 12px; }")
                      .arg(waste ? QStringLiteral(THEME_CAUTION) : QStringLiteral(THEME_STOCK_CARD_BORDER),
                           waste ? QStringLiteral(THEME_CAUTION) : QStringLiteral(THEME_STOCK_ACCENT)) +
                  kFieldStyle);
    // An empty sheet takes the highlight away again, and the field falls back to the rules
    // inherited from the card.
    m_waste->setStyleSheet(waste ? QStringLiteral("QLineEdit { color: " THEME_CAUTION_DEEP "; font-weight: 700; }") : QString());
    const Decimal cost = m_line->lineCostDisplay();
    m_cost->setText(QStringLiteral("= ") + money(cost));
    // A line that costs nothing yet, such as one just added, shows no chip instead of a zero
    // amount.
    m_cost->setVisible(cost > Decimal());
    // Stays empty, and the label hidden, when no ingredient is picked, when the picked one isn't
    // in the stock list, or when recipeUnitWarning has nothing to say about the line's unit
    // against the stock units.
    std::optional<QString> warning;
    if (m_line->ingredientId)
        for (const StockItem &i : m_stock)
            if (i.id == *m_line->ingredientId) warning = recipeUnitWarning(m_line->unit, i.unit, i.conversionUnit, i.conversionRate);
    m_warning->setText(QStringLiteral("⚠️ ") + warning.value_or(QString()));
    m_warning->setVisible(warning.has_value());
    if (waste) {
        m_hint->setText(wasteHint(*m_line));
        m_hint->setStyleSheet(QStringLiteral("color: " THEME_CAUTION_DARK "; background: " THEME_CAUTION_TINT_AMBER "; border-radius: 8px; padding: 2px 8px; font-weight: 600;"));
    } else {
        m_hint->setText(QStringLiteral("(0% = không hao phí)"));
        m_hint->setStyleSheet(QStringLiteral("color: " THEME_STOCK_HINT "; " THEME_FONT(SMALL)));
    }
}

// Builds the help text afresh on each click and hands the frame to a centred sheet host. The text
// scrolls, while the button sits outside the scroll area so that it stays in reach on a short
// window.
void IngLineCard::showHelp() {
    auto *dialog = new QFrame;
    dialog->setObjectName(QStringLiteral("wasteHelpDialog"));
    dialog->setStyleSheet(QStringLiteral("#wasteHelpDialog { background: white; border-radius: 16px; }"));
    auto *outer = new QVBoxLayout(dialog);
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *body = new QWidget;
    auto *col = new QVBoxLayout(body);
    col->setSpacing(8);
    col->addWidget(textLabel(QStringLiteral("♻️ Hao phí sơ chế là gì?"), QStringLiteral(THEME_FONT_WEIGHTED(TITLE, STRONG) " color: " THEME_INK ";")));
    col->addWidget(textLabel(QStringLiteral("Khi chế biến, nguyên liệu bị hao hụt do rửa, lặt, cắt gọt, xương... Phần bị mất đi gọi là hao phí sơ chế.")));
    // The example takes waste as a share of the raw weight: 2 kg lost out of 10 kg is 20%. The raw
    // amount is therefore the net amount divided by what remains, 200 ÷ 0.8 = 250 g. Adding 20% to
    // the net amount would give only 240 g.
    col->addWidget(textLabel(QStringLiteral("📦 Ví dụ thực tế:\n• Nhập 10 kg rau vào kho\n• Sau khi rửa, lặt → còn 8 kg dùng được\n"
                                            "• Hao phí = 2 kg → 20%\n\n• Công thức cần 200g rau/tô\n• Nhập hao phí 20%\n"
                                            "• Hệ thống trừ kho: 200 ÷ 0.8 = 250g/tô ✓"),
                             QStringLiteral("background: " THEME_CAUTION_TINT "; border-radius: 10px; padding: 10px; color: " THEME_CAUTION_DEEP_TEXT ";")));
    auto *table = new QFrame;
    table->setObjectName(QStringLiteral("wasteTable"));
    table->setStyleSheet(QStringLiteral("#wasteTable { background: " THEME_INFO_FAINT "; border-radius: 10px; }"));
    auto *tcol = new QVBoxLayout(table);
    tcol->addWidget(textLabel(QStringLiteral("📊 Tỷ lệ gợi ý theo nguyên liệu:"), QStringLiteral("font-weight: 700; color: " THEME_QUICK_NOTES_ACCENT ";")));
    for (const WasteRowText &r : kWasteRows) {
        auto *row = new QHBoxLayout;
        row->addWidget(textLabel(QStringLiteral("• ") + QString::fromUtf8(r.label), QStringLiteral("color: " THEME_INK ";")), 1);
        row->addWidget(textLabel(QString::fromUtf8(r.range), QStringLiteral("color: " THEME_INFO_STRONG "; background: " THEME_INFO_STRONG_TINT "; border-radius: 8px; padding: 2px 8px;"), false));
        tcol->addLayout(row);
        if (r.note) tcol->addWidget(textLabel(QStringLiteral("↳ ") + QString::fromUtf8(r.note), QStringLiteral("color: " THEME_STOCK_MUTED_TEXT "; " THEME_FONT(CAPTION) " font-style: italic; padding-left: 12px;")));
    }
    col->addWidget(table);
    col->addWidget(textLabel(QStringLiteral("💡 Đây là định lượng chuẩn của ngành F&B. Chi phí hao phí sơ chế được tính vào giá vốn và khách hàng sẽ gánh chịu phần này thông qua giá bán menu.")));
    col->addWidget(textLabel(QStringLiteral("Bảng trên chỉ để tham khảo. Nên tự cân đo thực tế sau khi sơ chế nguyên liệu tại bếp để ra tỷ lệ % chính xác cho quán mình."),
                             QStringLiteral("color: " THEME_CAUTION_DARK ";")));
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);
    QPushButton *ok = pillButton(QStringLiteral("Đã hiểu"), Palette::stockAccent, true, QStringLiteral("wasteHelpOk"));
    outer->addWidget(ok);
    // Caps the dialog at 88% of the window, so a window 1000 pixels high allows 880. Anything
    // taller is left to the scroll area.
    if (QWidget *w = window()) dialog->setMaximumHeight(int(w->height() * 0.88));
    BottomSheetHost::Options options;
    options.placement = BottomSheetHost::Placement::Center;
    options.dialogWidth = 460;
    BottomSheetHost *host = BottomSheetHost::open(this, dialog, options);
    // The host is the connection's context object, so the lambda can't run with a dangling pointer
    // once the host is gone.
    connect(ok, &QPushButton::clicked, host, [host] { host->dismiss(); });
}

// The editor ---------------------------------------------------------------------------------

RecipeFormScreen::RecipeFormScreen(ProviderContainer &container, std::optional<RecipeModel> recipe, QWidget *parent)
    : QWidget(parent), m_container(container), m_recipe(std::move(recipe)) {
    setObjectName(QStringLiteral("recipeFormScreen"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Palette::stockFieldFill);
    setPalette(pal);
    setStyleSheet(kFieldStyle);
    const bool editing = m_recipe.has_value();
    // A new recipe gets its id once, when the form opens. If a save fails and the person tries
    // again, the second attempt sends the same id instead of a fresh one.
    if (!editing) m_newId = m_container.read(khoProRepositoryProvider)->newId();
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *bar = new QFrame;
    bar->setObjectName(QStringLiteral("formBar"));
    bar->setStyleSheet(QStringLiteral("#formBar { background: " THEME_INK "; }"));
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(8, 8, 12, 8);
    auto *back = new QToolButton;
    back->setObjectName(QStringLiteral("backButton"));
    back->setText(QStringLiteral("←"));
    back->setStyleSheet(QStringLiteral("QToolButton { color: white; border: none; " THEME_FONT(HEADLINE_SMALL) " padding: 4px 8px; }"));
    // false tells the listener that the form was left without saving; submit() emits true after a
    // successful save.
    connect(back, &QToolButton::clicked, this, [this] { emit closed(false); });
    barRow->addWidget(back);
    barRow->addWidget(textLabel(editing ? QStringLiteral("Sửa công thức") : QStringLiteral("Tạo công thức"),
                                QStringLiteral("color: white; font-weight: 700; " THEME_FONT(TITLE))), 1);
    m_saveAction = new QPushButton(QStringLiteral("LƯU"));
    m_saveAction->setObjectName(QStringLiteral("saveAction"));
    m_saveAction->setStyleSheet(QStringLiteral("QPushButton { color: white; background: transparent; border: none; font-weight: 800;"
                                               " min-height: 0; padding: 4px 10px; } QPushButton:disabled { color: " THEME_STOCK_DISABLED_HINT "; }"));
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
    // handle. Errors are therefore caught and shown inside submit(), as nobody awaits it here.
    connect(m_saveAction, &QPushButton::clicked, this, [this] { submit(); });
    barRow->addWidget(m_saveAction);
    outer->addWidget(bar);

    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("formBody"));
    body->setStyleSheet(QStringLiteral("#formBody { background: " THEME_STOCK_FIELD_FILL "; }"));
    auto *col = new QVBoxLayout(body);
    col->setContentsMargins(16, 10, 16, 30);
    col->setSpacing(8);
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);

    col->addWidget(sectionTitle(QStringLiteral("ℹ️"), QStringLiteral("Thông tin món")));
    QFrame *info = card(QStringLiteral("infoCard"), &KhoTheme::subtleShadow());
    auto *icol = new QVBoxLayout(info);
    icol->setContentsMargins(14, 12, 14, 12);
    m_name = new QLineEdit;
    m_name->setObjectName(QStringLiteral("recipeName"));
    m_name->setPlaceholderText(QStringLiteral("Tên món *"));
    // textChanged also fires for setText, unlike textEdited, so filling in the name of an existing
    // recipe updates the save buttons as well.
    connect(m_name, &QLineEdit::textChanged, this, [this] { refreshFigures(); });
    icol->addWidget(m_name);
    m_description = new QTextEdit;
    m_description->setObjectName(QStringLiteral("recipeDescription"));
    m_description->setPlaceholderText(QStringLiteral("Mô tả (tuỳ chọn)"));
    m_description->setFixedHeight(58);
    // Pasted formatting is dropped, since only the plain text is saved.
    m_description->setAcceptRichText(false);
    icol->addWidget(m_description);
    auto *row = new QHBoxLayout;
    m_categoryBox = new QComboBox;
    m_categoryBox->setObjectName(QStringLiteral("recipeCategory"));
    m_categoryBox->setPlaceholderText(QStringLiteral("Danh mục"));
    m_categoryBox->addItems(kRecipeCategories);
    connect(m_categoryBox, &QComboBox::activated, this, [this](int i) { m_category = kRecipeCategories[i]; });
    row->addWidget(m_categoryBox, 1);
    m_servingSize = new QLineEdit(QStringLiteral("1"));
    m_servingSize->setObjectName(QStringLiteral("servingSize"));
    m_servingSize->setPlaceholderText(QStringLiteral("1"));
    m_servingSize->setMaximumWidth(70);
    row->addWidget(m_servingSize);
    m_unitBox = new QComboBox;
    m_unitBox->setObjectName(QStringLiteral("servingUnit"));
    m_unitBox->addItems(kServingUnits);
    // The unit takes part in the production note under the linked product, so that section is
    // redrawn. This box sits outside the section being cleared, so the redraw can happen right
    // inside the signal.
    connect(m_unitBox, &QComboBox::activated, this, [this](int i) {
        m_servingUnit = kServingUnits[i];
        buildLink();
    });
    row->addWidget(m_unitBox);
    icol->addLayout(row);
    col->addWidget(info);

    col->addWidget(sectionTitle(QStringLiteral("🔗"), QStringLiteral("Gắn menu POS")));
    QFrame *link = card(QStringLiteral("linkCard"), &KhoTheme::subtleShadow());
    // Left empty here. buildLink() clears and refills this layout each time, and buildLines() does
    // the same with m_linesBody.
    m_linkBody = new QVBoxLayout(link);
    m_linkBody->setContentsMargins(14, 12, 14, 12);
    col->addWidget(link);

    m_linesTitle = textLabel({}, QStringLiteral("color: " THEME_INK "; font-weight: 700; " THEME_FONT(BODY_LARGE) " padding-top: 8px;"));
    m_linesTitle->setObjectName(QStringLiteral("linesTitle"));
    col->addWidget(m_linesTitle);
    auto *linesHolder = new QWidget;
    m_linesBody = new QVBoxLayout(linesHolder);
    m_linesBody->setContentsMargins(0, 0, 0, 0);
    m_linesBody->setSpacing(8);
    col->addWidget(linesHolder);
    col->addStretch(1);

    auto *footer = new QFrame;
    footer->setObjectName(QStringLiteral("formFooter"));
    footer->setStyleSheet(QStringLiteral("#formFooter { background: white; }"));
    // A white band lifted by a soft shadow above it.
    applyShadow(footer, {{Palette::translucent(Palette::shade, 20), QPointF(0, -2), 10}});
    auto *frow = new QHBoxLayout(footer);
    frow->setContentsMargins(16, 10, 16, 12);
    auto *totals = new QVBoxLayout;
    totals->setSpacing(0);
    totals->addWidget(textLabel(QStringLiteral("Giá vốn/phần"), QStringLiteral("color: " THEME_STOCK_HINT "; " THEME_FONT(SMALL)), false));
    m_total = textLabel({}, QStringLiteral("color: " THEME_INK "; " THEME_FONT_WEIGHTED(HEADLINE_SMALL, HEAVY)), false);
    m_total->setObjectName(QStringLiteral("formTotal"));
    totals->addWidget(m_total);
    frow->addLayout(totals);
    m_save = pillButton(editing ? QStringLiteral("Cập nhật công thức") : QStringLiteral("Lưu công thức"), Palette::stockAccent, true,
                        QStringLiteral("saveRecipeButton"));
    m_save->setMinimumHeight(46);
    // While saving, a small white spinner takes the label's place.
    connect(m_save, &QPushButton::clicked, this, [this] { submit(); });
    frow->addWidget(m_save, 1);
    outer->addWidget(footer);

    // Runs after all the widgets exist, because setting the name calls refreshFigures(), which
    // touches the lines title, the total and both save buttons. It also comes before the provider
    // view, so that build() finds the lines and the linked product in place.
    if (editing) {
        m_name->setText(m_recipe->name);
        m_description->setPlainText(m_recipe->description.value_or(QString()));
        // The stored category is kept even when the list doesn't contain it. The box then shows
        // its placeholder, and saving writes the old value back unless another one is picked. The
        // serving unit below is kept in the same way.
        m_category = m_recipe->category;
        m_categoryBox->setCurrentIndex(m_category ? int(kRecipeCategories.indexOf(*m_category)) : -1);
        m_servingUnit = m_recipe->portionUnit;
        m_unitBox->setCurrentIndex(int(kServingUnits.indexOf(m_servingUnit)));
        m_servingSize->setText(fmtQty(m_recipe->portionSize.toDouble()));
        m_linkedId = m_recipe->linkedProductId;
        // Each line is converted into an IngLine of its own, so edits don't reach m_recipe and
        // leaving the form simply discards them.
        for (const RecipeIngredientModel &l : m_recipe->ingredientLines)
            m_lines.push_back(std::make_shared<IngLine>(IngLine::fromModel(l)));
    }
    // The view calls build() with a Ref, and what build() watches decides when it is called again.
    // The form owns the view, so the captured this stays valid for as long as the view lives.
    m_view = std::make_unique<ProviderView>([this](Ref &ref) { build(ref); }, m_container);
}

// Defined in this file, where ProviderView is a complete type, as unique_ptr needs in order to
// delete m_view.
RecipeFormScreen::~RecipeFormScreen() = default;

// Compares the new provider states with the ones kept from the last run and redraws only the
// section that differs. The comparisons must come before the members are overwritten, or nothing
// would ever look changed.
void RecipeFormScreen::build(Ref &ref) {
    const AsyncValue<QList<StockItem>> stock = ref.watch(allStockProvider);
    const AsyncValue<QList<ProductModel>> products = ref.watch(allProductsProvider);
    // A refetch that brings the same lists leaves the cards alone, so a picker being used is
    // not replaced under the person's hand.
    const bool stockLoaded = stock.hasValue();
    // An error counts only while there is no list at all. If a refetch fails but an earlier list
    // is still held, the cards stay usable and no error is shown.
    const std::optional<QString> stockError =
        stock.error() && !stock.hasValue() ? std::optional<QString>(errorText(stock.error())) : std::nullopt;
    // The first run always counts as a change, so the spinner appears even when the state equals
    // the members' starting values. A changed stock list rebuilds every card, and typed amounts
    // survive because they live in m_lines.
    const bool stockChanged = !m_built || stockLoaded != m_stockLoaded || stockError != m_stockError ||
                              (stock.valueOrNull() && *stock.valueOrNull() != m_stock);
    const bool productsFailed = products.error() && !products.hasValue();
    const bool productsChanged = !m_built || products.hasValue() != m_productsLoaded || productsFailed != m_productsFailed ||
                                 (products.valueOrNull() && *products.valueOrNull() != m_products);
    m_built = true;
    m_stockLoaded = stockLoaded;
    m_stockError = stockError;
    // While there is no value, the last known list stays in place.
    if (stock.valueOrNull()) m_stock = *stock.valueOrNull();
    m_productsLoaded = products.hasValue();
    m_productsFailed = productsFailed;
    if (products.valueOrNull()) m_products = *products.valueOrNull();
    if (productsChanged) buildLink();
    if (stockChanged) buildLines();
}

// Redraws the link section from scratch for one of three states: products failed, still loading,
// or loaded. When loaded it adds up to two notes, one for selling and one for production.
void RecipeFormScreen::buildLink() {
    clearLayout(m_linkBody);
    if (m_productsFailed) return;  // without the menu there is nothing to link: the card stays empty
    if (!m_productsLoaded) {
        auto *spinner = new ClockSpinner(24, Palette::stockAccent, nullptr, 3);
        spinner->setObjectName(QStringLiteral("linkSpinner"));
        m_linkBody->addWidget(spinner, 0, Qt::AlignCenter);
        return;
    }
    m_linkBody->addWidget(textLabel(QStringLiteral("Chọn sản phẩm bán hàng tương ứng:"), QStringLiteral("color: " THEME_STOCK_MUTED_TEXT ";")));
    auto *box = new QComboBox;
    box->setObjectName(QStringLiteral("posProductPicker"));
    box->setPlaceholderText(QStringLiteral("— Không gắn —"));
    // This row stands for no link. Its data is an empty id, which the handler below turns back
    // into an empty optional.
    box->addItem(QStringLiteral("— Không gắn —"), QString());
    // Points into m_products, which build() may replace later, so it is used only within this call
    // and is not captured by the handler.
    const ProductModel *linked = nullptr;
    for (const ProductModel &p : m_products) {
        box->addItem(p.name, p.id);
        if (m_linkedId && p.id == *m_linkedId) linked = &p;
    }
    // A linked product that is no longer in the list leaves the box on its placeholder. m_linkedId
    // is kept, so the note below still appears and a save keeps the link.
    box->setCurrentIndex(linked ? box->findData(linked->id) : -1);
    connect(box, &QComboBox::activated, this, [this, box](int i) {
        const QString id = box->itemData(i).toString();
        m_linkedId = id.isEmpty() ? std::nullopt : std::optional<QString>(id);
        m_linkedName = id.isEmpty() ? std::nullopt : std::optional<QString>(box->itemText(i));
        // After the combo box has finished with its signal.
        QTimer::singleShot(0, this, [this] { buildLink(); });
    });
    m_linkBody->addWidget(box);
    if (!m_linkedId) return;
    // Prefers the name remembered from the picker, then the name in the product list. The bare id
    // is the last resort, for a recipe whose product isn't in the list.
    const QString name = m_linkedName ? *m_linkedName : linked ? linked->name : *m_linkedId;
    QLabel *sold = textLabel(QStringLiteral("✓ Khi bán \"") + name + QStringLiteral("\" → tự động trừ kho"), QStringLiteral("color: " THEME_GAIN ";"));
    sold->setObjectName(QStringLiteral("linkNote"));
    m_linkBody->addWidget(sold);
    // Only products that are themselves ingredients or semi-finished goods get the production
    // note; for others the section ends with the sale note.
    if (!linked || (linked->productType != QLatin1String("ingredient") && linked->productType != QLatin1String("semi_finished"))) return;
    // Read the same way as in submit(), so the note and the saved recipe interpret the typed size
    // alike.
    const Decimal size = typedOrOne(m_servingSize->text());
    const std::optional<QString> w = recipeUnitWarning(m_servingUnit, linked->unit, linked->conversionUnit, linked->conversionRate);
    QLabel *note;
    // No warning means the serving unit can be expressed in the product's stock unit, so the note
    // gives the converted amount. Otherwise it shows the unconverted size beside the stock unit,
    // with the warning as the explanation.
    if (!w) {
        const double out = convertRecipeIngredientQty(size.toDouble(), m_servingUnit, linked->unit, linked->conversionUnit,
                                                      linked->conversionRate.toDouble());
        note = textLabel(QStringLiteral("Hoàn thành lệnh sản xuất 1 mẻ → nhập ") + fmtQty(out) + u' ' + linked->unit + QStringLiteral(" \"") +
                             linked->name + QStringLiteral("\" vào kho."),
                         QStringLiteral("color: " THEME_GAIN ";"));
    } else {
        note = textLabel(QStringLiteral("Mỗi mẻ ra ") + fmtQty(size.toDouble()) + u' ' + m_servingUnit + QStringLiteral(" nhưng kho \"") +
                             linked->name + QStringLiteral("\" tính bằng \"") + linked->unit + QStringLiteral("\" — ") + *w,
                         QStringLiteral("color: " THEME_CAUTION_DARK ";"));
    }
    note->setObjectName(QStringLiteral("productionNote"));
    m_linkBody->addWidget(note);
}

// Redraws the lines section as an error, a spinner or the cards with an add button. The cards wait
// for stock because their pickers are filled from it when they are created.
void RecipeFormScreen::buildLines() {
    clearLayout(m_linesBody);
    if (m_stockError) {
        m_linesBody->addWidget(textLabel(QStringLiteral("Lỗi kho: ") + *m_stockError, QStringLiteral("color: " THEME_DANGER ";")));
    } else if (!m_stockLoaded) {
        auto *spinner = new ClockSpinner(24, Palette::stockAccent, nullptr, 3);
        spinner->setObjectName(QStringLiteral("linesSpinner"));
        m_linesBody->addWidget(spinner, 0, Qt::AlignCenter);
    } else {
        for (const std::shared_ptr<IngLine> &line : m_lines) {
            auto *lineCard = new IngLineCard(line, m_stock);
            connect(lineCard, &IngLineCard::changed, this, [this] { refreshFigures(); });
            // A weak pointer keeps the connection from holding the line alive after it has left
            // m_lines.
            std::weak_ptr<IngLine> weak = line;
            connect(lineCard, &IngLineCard::removeRequested, this, [this, weak] {
                const std::shared_ptr<IngLine> gone = weak.lock();
                // Compares pointers, not contents, so two lines with the same ingredient and
                // amount stay distinct and only the clicked one goes.
                std::erase(m_lines, gone);
                // The signal comes from a button inside a card that the rebuild clears away, so
                // the rebuild waits until that click has been handled. With the form as context,
                // the call is dropped if the form is destroyed first.
                QTimer::singleShot(0, this, [this] { buildLines(); });
            });
            m_linesBody->addWidget(lineCard);
        }
        auto *add = new QPushButton(QStringLiteral("+  Thêm nguyên liệu"));
        add->setObjectName(QStringLiteral("addLineButton"));
        add->setStyleSheet(QStringLiteral("QPushButton { background: white; color: " THEME_STOCK_ACCENT "; border: 1px dashed " THEME_ALPHA(THEME_STOCK_ACCENT, 0.5) ";"
                                          " border-radius: 12px; padding: 10px; font-weight: 700; }"));
        connect(add, &QPushButton::clicked, this, [this] {
            m_lines.push_back(std::make_shared<IngLine>());
            buildLines();
        });
        m_linesBody->addWidget(add);
    }
    // Needed in every branch: the count and total come from m_lines, which may have just gained or
    // lost a line, and not from the stock list.
    refreshFigures();
}

// Adds up the same per-line figure that each card shows in its chip, so the footer agrees with the
// cards. Without lines it returns a default Decimal.
Decimal RecipeFormScreen::totalCost() const {
    Decimal sum;
    for (const std::shared_ptr<IngLine> &l : m_lines) sum += l->lineCostDisplay();
    return sum;
}

// Brings the title count, the total and both save buttons in line with the current state. It runs
// after any change to the name, the lines or m_saving, and is cheap enough for each keystroke
// because it creates no cards.
void RecipeFormScreen::refreshFigures() {
    m_linesTitle->setText(QStringLiteral("🥚 Định lượng nguyên liệu  (") + QString::number(m_lines.size()) + u')');
    m_total->setText(money(totalCost()));
    const bool hasLines = !m_lines.empty();
    m_saveAction->setVisible(!m_name->text().isEmpty() && hasLines);
    m_saveAction->setEnabled(!m_saving);
    m_save->setEnabled(!m_name->text().trimmed().isEmpty() && hasLines && !m_saving);
    // The busy state is taken off before the label is written and put back afterwards, so the text
    // is never set while the spinner stands in for it.
    ButtonSpinner::setBusy(m_save, false);
    m_save->setText(m_recipe ? QStringLiteral("Cập nhật công thức") : QStringLiteral("Lưu công thức"));
    ButtonSpinner::setBusy(m_save, m_saving);
}

// Saves the recipe without blocking the window. Both save buttons lead here; on failure the form
// stays open with its input intact, and on success it emits closed(true).
QCoro::Task<> RecipeFormScreen::submit() {
    // m_saving is set before the first co_await, so a second click during a save ends here and
    // can't start another write.
    if (m_saving) co_return;
    // The form can be destroyed while the repository is working. The guard is created before the
    // wait and tested after it, to tell whether this may still be used.
    const AwaitGuard guard(this);
    Haptics::mediumImpact();
    m_saving = true;
    refreshFigures();
    // Everything to be saved is copied into locals before the wait. They live in the coroutine's
    // frame, so they outlast the form and don't follow edits made while the save is running.
    QList<RecipeIngredientModel> ingredients;
    for (const std::shared_ptr<IngLine> &l : m_lines) ingredients << l->toModel();
    // The trimmed name is what gets saved; the text as typed is kept for the success message.
    const QString typedName = m_name->text();
    const QString name = typedName.trimmed();
    const QString description = m_description->toPlainText().trimmed();
    // A description of nothing but spaces is saved as absent, not as empty text.
    const std::optional<QString> desc = description.isEmpty() ? std::nullopt : std::optional<QString>(description);
    const Decimal size = typedOrOne(m_servingSize->text());
    QString failure;
    try {
        std::shared_ptr<KhoProRepository> repo = m_container.read(khoProRepositoryProvider);
        const std::optional<QString> category = m_category;
        const QString unit = m_servingUnit;
        const std::optional<QString> linked = m_linkedId;
        const bool editing = m_recipe.has_value();
        const QString id = editing ? m_recipe->id : m_newId;
        if (editing)
            co_await repo->updateRecipe(id, name, desc, category, size, unit, linked, ingredients);
        else
            co_await repo->createRecipe(id, name, desc, category, size, unit, linked, ingredients);
    } catch (...) {
        // Only the text is kept here. Showing it has to wait until the guard has confirmed that
        // the form still exists.
        failure = errorText(std::current_exception());
    }
    // Must come before any member is touched. If the form is gone, the outcome of the save is not
    // reported.
    if (!guard) co_return;
    m_saving = false;
    refreshFigures();
    if (!failure.isEmpty()) {
        showError(this, QStringLiteral("Lỗi: ") + failure);
        co_return;
    }
    Haptics::heavyImpact();
    // Marks the recipe list as out of date, so that whoever watches it gets the saved version.
    m_container.invalidate(recipesProvider);
    // The message is anchored to the window and not to the form, because the form is about to
    // announce that it is closed.
    QWidget *anchor = window();
    showSuccess(anchor, QStringLiteral("Đã lưu công thức \"") + typedName + u'"');
    // Comes last because a listener may remove the form in response; no member is used after it.
    emit closed(true);
}
