/*
 * Builds a page for one recipe: a dark header with cost and servings, a table of ingredient lines
 * with their costs, and a profit card when a selling price is given. The constructor lays out
 * everything it can from the recipe it holds, then starts a coroutine for the one figure that
 * needs the repository. That figure appears as a placeholder until the answer replaces it and a
 * signal is emitted. The helpers ahead of the class build the profit card from the cost and
 * selling price alone and keep no state.
 */
#include "modules/kho_chuyen_nghiep/screens/recipe_detail_screen.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/providers/app_providers.h"
#include "modules/kho_chuyen_nghiep/providers/kho_chuyen_nghiep_providers.h"
#include "core/providers/container/provider_container.h"
#include "core/theme/palette.h"
#include "core/theme/text_styles.h"
#include "core/utils/chain_compare.h"
#include "core/utils/money_formatter.h"
#include "modules/kho/screens/kho_page.h"
#include "modules/kho_chuyen_nghiep/screens/kho_pro_rules.h"
#include "modules/kho_chuyen_nghiep/screens/kho_pro_widgets.h"
#include "modules/kho_chuyen_nghiep/screens/recipe_picture.h"
#include "shared/widgets/fit_label.h"
#include "core/utils/await_guard.h"

using namespace kho_pro;

namespace {

using kho_pro::money;
// Overload for whole amounts. The using-declaration above it is needed because a function declared
// in this inner namespace hides the same name reached through the using-directive; without it, the
// Decimal calls in profitCard would not find their overload.
QString money(qint64 v) { return fmtMoney(v); }

// Returns a widget without a parent; the layout it is added to takes it over. The stats built here
// share one object name, so a lookup by that name has to expect several matches.
QWidget *profitStat(const QString &label, const QString &value, QColor colour) {
    auto *w = new QWidget;
    auto *v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 0, 0);
    v->addWidget(textLabel(label, QStringLiteral("color: " THEME_STOCK_HINT "; " THEME_FONT(SMALL))));
    // A large figure is drawn smaller rather than crowding its neighbours on a narrow window.
    auto *val = new FitLabel(value, 16, colour, QFont::ExtraBold);
    val->setObjectName(QStringLiteral("profitStat"));
    v->addWidget(val);
    return w;
}

// Expects a selling price above zero, which the constructor checks before calling. The cost and
// price are passed separately to each helper, so the ratio, the bar and the margin all come from
// the same pair of figures.
QWidget *profitCard(Decimal cost, Decimal sell) {
    QFrame *c = card(QStringLiteral("profitCard"), &KhoTheme::subtleShadow());
    auto *col = new QVBoxLayout(c);
    col->setContentsMargins(16, 14, 16, 14);
    col->setSpacing(10);
    const Decimal profit = sell - cost;
    // One rating colours the ratio, the chip, the cost part of the bar, its legend and the margin,
    // so these stay in step. The profit part and its legend keep the fixed gain colour.
    const ProfitRating rating = profitRating(cost, sell);
    auto *stats = new QHBoxLayout;
    stats->addWidget(profitStat(QStringLiteral("Giá bán"), money(sell), Palette::ink), 1);
    stats->addWidget(profitStat(QStringLiteral("Giá vốn"), money(cost), Palette::stockAccent), 1);
    // The comparison is strict, so breaking even counts as a loss in colour: a price of 50000 and
    // a cost of 20000 give 30000 in the gain colour, while a price and cost of 30000 give 0 in the
    // danger colour.
    stats->addWidget(profitStat(QStringLiteral("Lãi gộp"), money(profit), profit > Decimal() ? Palette::gain : Palette::danger), 1);
    col->addLayout(stats);
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("color: " THEME_STOCK_DIVIDER ";"));
    col->addWidget(line);
    auto *ratioRow = new QHBoxLayout;
    ratioRow->addWidget(textLabel(QStringLiteral("Food Cost Ratio"), QStringLiteral("color: " THEME_INK "; font-weight: 600;")), 1);
    QLabel *pct = textLabel(chain_compare::fmtPct(foodCostPercent(cost, sell)),
                            QStringLiteral("color: %1; font-weight: 800;").arg(cssName(rating.colour)), false);
    pct->setObjectName(QStringLiteral("foodCostRatio"));
    ratioRow->addWidget(pct);
    QLabel *chip = textLabel(rating.text, QStringLiteral("color: %1; background: %2; border-radius: 8px; padding: 3px 8px; font-weight: 700;")
                                              .arg(cssName(rating.colour), tint(rating.colour, 0.12)), false);
    chip->setObjectName(QStringLiteral("profitRating"));
    ratioRow->addWidget(chip);
    col->addLayout(ratioRow);
    // The weights become stretch factors below. The two frames hold no content, so these factors
    // decide how the width is shared between them.
    const auto [costWeight, profitWeight] = profitBarWeights(cost, sell);
    auto *bar = new QHBoxLayout;
    // With no gap the two frames meet, and since each rounds only its outer corners they read as a
    // single bar.
    bar->setSpacing(0);
    auto *costPart = new QFrame;
    costPart->setFixedHeight(12);
    costPart->setStyleSheet(QStringLiteral("background: %1; border-top-left-radius: 6px; border-bottom-left-radius: 6px;")
                                .arg(tint(rating.colour, 0.7)));
    auto *profitPart = new QFrame;
    profitPart->setFixedHeight(12);
    profitPart->setStyleSheet(QStringLiteral("background: %1; border-top-right-radius: 6px; border-bottom-right-radius: 6px;")
                                  .arg(tint(Palette::gain, 0.3)));
    bar->addWidget(costPart, costWeight);
    bar->addWidget(profitPart, profitWeight);
    col->addLayout(bar);
    auto *legend = new QHBoxLayout;
    legend->addWidget(textLabel(QStringLiteral("■ Giá vốn"), QStringLiteral("color: %1;").arg(cssName(rating.colour)), false));
    legend->addWidget(textLabel(QStringLiteral("■ Lãi gộp"), QStringLiteral("color: " THEME_GAIN ";"), false));
    legend->addStretch(1);
    const double margin = marginPercent(cost, sell);
    QLabel *marginLabel = textLabel(QStringLiteral("Biên lãi: ") + chain_compare::fmtPct(margin, margin < 0),
                                    QStringLiteral("color: %1; font-weight: 700;").arg(cssName(rating.colour)), false);
    marginLabel->setObjectName(QStringLiteral("marginLabel"));
    legend->addWidget(marginLabel);
    col->addLayout(legend);
    return c;
}

}  // namespace

// The recipe parameter is moved into m_recipe, so the body must read m_recipe and not the emptied
// parameter. A selling price of zero or below leaves out the profit section.
RecipeDetailScreen::RecipeDetailScreen(ProviderContainer &container, RecipeModel recipe, Decimal sellPrice, QWidget *parent)
    : QWidget(parent), m_container(container), m_recipe(std::move(recipe)) {
    setObjectName(QStringLiteral("recipeDetailScreen"));
    // Filling from the palette's Window role makes the page opaque; a child widget otherwise lets
    // whatever lies behind it show through.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Palette::stockFieldFill);
    setPalette(pal);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *bar = new QFrame;
    bar->setObjectName(QStringLiteral("detailBar"));
    // The selector limits the background to the bar itself. A sheet without one would pass down to
    // the button and title inside it.
    bar->setStyleSheet(QStringLiteral("#detailBar { background: " THEME_INK "; }"));
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(8, 8, 12, 8);
    auto *back = new QToolButton;
    back->setObjectName(QStringLiteral("backButton"));
    back->setText(QStringLiteral("←"));
    back->setStyleSheet(QStringLiteral("QToolButton { color: white; border: none; " THEME_FONT(HEADLINE_SMALL) " padding: 4px 8px; }"));
    connect(back, &QToolButton::clicked, this, [this] { closePage(this); });
    barRow->addWidget(back);
    barRow->addWidget(textLabel(m_recipe.name, QStringLiteral("color: white; font-weight: 700; " THEME_FONT(TITLE))), 1);
    outer->addWidget(bar);
    auto *scroll = new QScrollArea;
    // Lets the body follow the width of the viewport; otherwise it would keep its own size and not
    // reflow with the window.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("detailBody"));
    body->setStyleSheet(QStringLiteral("#detailBody { background: " THEME_STOCK_FIELD_FILL "; }"));
    auto *col = new QVBoxLayout(body);
    col->setContentsMargins(16, 0, 16, 24);
    col->setSpacing(10);
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);

    auto *head = new QFrame;
    head->setObjectName(QStringLiteral("detailHeader"));
    head->setStyleSheet(QStringLiteral("#detailHeader { background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 " THEME_INK ","
                                       " stop:1 " THEME_STOCK_BAND_END "); border-bottom-left-radius: 18px; border-bottom-right-radius: 18px; }"));
    auto *hcol = new QVBoxLayout(head);
    hcol->setContentsMargins(18, 14, 18, 16);
    hcol->setSpacing(6);
    // Checks for a missing address before an empty one, since the optional is dereferenced here
    // and in the load call. Without an address no picture widget is made and the header starts
    // with the name.
    if (m_recipe.imageUrl && !m_recipe.imageUrl->isEmpty()) {
        m_picture = new RecipePicture(48, QStringLiteral("color: white; " THEME_FONT(DISPLAY_SMALL) " border: 1px solid white; border-radius: 8px;"));
        hcol->addWidget(m_picture);
        m_picture->load(recipePictureHttp(), *m_recipe.imageUrl);
    }
    hcol->addWidget(textLabel(m_recipe.name, QStringLiteral("color: white; " THEME_FONT_WEIGHTED(HEADLINE_SMALL, HEAVY))));
    auto *chipRow = new QHBoxLayout;
    // The fallback covers only a missing category; one that is present but empty is shown as it
    // is.
    chipRow->addWidget(textLabel(m_recipe.category.value_or(QStringLiteral("Món ăn")),
                                 QStringLiteral("color: white; background: " THEME_ALPHA(THEME_WHITE, 0.18) "; border-radius: 8px; padding: 3px 9px;"),
                                 false));
    chipRow->addStretch(1);
    hcol->addLayout(chipRow);
    if (m_recipe.description && !m_recipe.description->isEmpty())
        hcol->addWidget(textLabel(*m_recipe.description, QStringLiteral("color: " THEME_ALPHA(THEME_WHITE, 0.8) ";")));
    auto *tiles = new QHBoxLayout;
    // The value label is made by the caller and handed in, so the constructor can keep a pointer
    // to the servings label and change its text later.
    const auto tile = [](const QString &label, QLabel *value) {
        auto *f = new QFrame;
        f->setObjectName(QStringLiteral("detailTile"));
        f->setStyleSheet(QStringLiteral("#detailTile { background: " THEME_ALPHA(THEME_WHITE, 0.12) "; border-radius: 12px; }"));
        auto *v = new QVBoxLayout(f);
        v->addWidget(textLabel(label, QStringLiteral("color: " THEME_ALPHA(THEME_WHITE, 0.7) "; " THEME_FONT(SMALL))));
        v->addWidget(value);
        return f;
    };
    QLabel *cost = textLabel(money(m_recipe.costPerServing()), QStringLiteral("color: white; " THEME_FONT_WEIGHTED(TITLE_LARGE, HEAVY)), false);
    cost->setObjectName(QStringLiteral("detailCost"));
    // Holds a placeholder until loadServings writes the number, so it must exist before that call
    // at the end of the constructor.
    m_servings = textLabel(QStringLiteral("..."), QStringLiteral("color: white; " THEME_FONT_WEIGHTED(TITLE_LARGE, HEAVY)), false);
    m_servings->setObjectName(QStringLiteral("detailServings"));
    tiles->addWidget(tile(QStringLiteral("Giá vốn/phần"), cost), 1);
    tiles->addWidget(tile(QStringLiteral("Tồn kho đủ nấu"), m_servings), 1);
    hcol->addLayout(tiles);
    col->addWidget(head);

    col->addWidget(sectionTitle(QStringLiteral("🥚"), QStringLiteral("Định lượng nguyên liệu")));
    QFrame *table = card(QStringLiteral("ingredientTable"), &KhoTheme::subtleShadow());
    auto *grid = new QGridLayout(table);
    grid->setContentsMargins(14, 10, 14, 10);
    grid->setColumnStretch(0, 3);
    grid->setColumnStretch(1, 2);
    grid->setColumnStretch(2, 2);
    const QString headStyle = QStringLiteral("color: " THEME_STOCK_HINT "; " THEME_FONT_WEIGHTED(SMALL, EMPHASIS));
    grid->addWidget(textLabel(QStringLiteral("Nguyên liệu"), headStyle), 0, 0);
    QLabel *qtyHead = textLabel(QStringLiteral("Số lượng"), headStyle);
    qtyHead->setAlignment(Qt::AlignCenter);
    grid->addWidget(qtyHead, 0, 1);
    QLabel *costHead = textLabel(QStringLiteral("Chi phí"), headStyle);
    costHead->setAlignment(Qt::AlignRight);
    grid->addWidget(costHead, 0, 2);
    // Row 0 is the heading. The first ingredient takes one row and each later one takes two, a
    // rule and then its line. Three ingredients land on rows 1, 3 and 5 with rules on 2 and 4,
    // which leaves row 6 for the total; with no ingredients the total sits on row 1.
    int row = 1;
    for (const RecipeIngredientModel &l : m_recipe.ingredientLines) {
        if (row > 1) {  // a thin line between two lines of the recipe, none below the last
            auto *rule = new QFrame;
            rule->setObjectName(QStringLiteral("ingredientRule"));
            rule->setFixedHeight(1);
            rule->setStyleSheet(QStringLiteral("background: " THEME_STOCK_RULE ";"));
            // The increment happens in this call, so the rule takes the current row across all
            // three columns and the ingredient goes on the next one.
            grid->addWidget(rule, row++, 0, 1, 3);
        }
        grid->addWidget(textLabel(l.ingredientName.value_or(QStringLiteral("—")), QStringLiteral("color: " THEME_INK ";")), row, 0);
        QLabel *q = textLabel(detailQuantity(l.quantity) + u' ' + l.unit, QStringLiteral("color: " THEME_TEXT_LABEL ";"));
        q->setAlignment(Qt::AlignCenter);
        grid->addWidget(q, row, 1);
        const qint64 lineCost = l.lineCost();
        // A line whose cost is zero or below shows a dash instead of an amount.
        QLabel *c = textLabel(lineCost > 0 ? money(lineCost) : QStringLiteral("—"), QStringLiteral("color: " THEME_TEXT_LABEL ";"));
        c->setAlignment(Qt::AlignRight);
        grid->addWidget(c, row, 2);
        ++row;
    }
    // Uses the row left over by the loop and spans the first two columns, keeping the amount under
    // the cost column. The portion size is rounded for display only.
    grid->addWidget(textLabel(QStringLiteral("Tổng giá vốn / ") + QString::number(m_recipe.portionSize.roundToWhole()) + u' ' +
                                  m_recipe.portionUnit,
                              QStringLiteral("color: " THEME_INK "; font-weight: 700;")),
                    row, 0, 1, 2);
    QLabel *total = textLabel(money(m_recipe.costPerServing()), QStringLiteral("color: " THEME_STOCK_ACCENT "; font-weight: 800;"));
    total->setAlignment(Qt::AlignRight);
    grid->addWidget(total, row, 2);
    col->addWidget(table);
    // The note about automatic deduction appears only when the recipe has a non-empty linked
    // product.
    if (m_recipe.linkedProductId && !m_recipe.linkedProductId->isEmpty())
        col->addWidget(textLabel(QStringLiteral("🔗 Khi POS bán món này → tự động trừ nguyên liệu theo định lượng"),
                                 QStringLiteral("color: " THEME_GAIN "; background: " THEME_GAIN_TINT "; border-radius: 10px; padding: 8px 10px;")));
    if (sellPrice > Decimal()) {
        col->addWidget(sectionTitle(QStringLiteral("📊"), QStringLiteral("Phân tích lợi nhuận")));
        // The cost is a whole amount and is turned into a Decimal so that profitCard can subtract
        // it from the price.
        col->addWidget(profitCard(*Decimal::fromWhole(m_recipe.costPerServing()), sellPrice));
    }
    col->addStretch(1);
    // Comes last because it writes to m_servings. The task is not awaited: it runs up to its first
    // suspension here, and the page can be shown while the answer is pending.
    loadServings();
}

RecipeDetailScreen::~RecipeDetailScreen() = default;

// Fills the servings tile once the repository answers. Failures are caught inside, including one
// from reading the provider, because the constructor drops the task and nobody would receive an
// exception.
QCoro::Task<> RecipeDetailScreen::loadServings() {
    // Taken before the await, since the page may be closed and destroyed while the coroutine is
    // suspended.
    const AwaitGuard guard(this);
    qint64 servings = 0;
    try {
        // Kept in the coroutine as a shared pointer, so the repository outlives the wait whatever
        // happens to the page.
        std::shared_ptr<KhoProRepository> repo = m_container.read(khoProRepositoryProvider);
        servings = co_await repo->getMaxServings(m_recipe);
    } catch (...) {
        // Shown as a recipe that cannot be made.
        servings = 0;
    }
    // No member may be touched before this check. If the page is gone, the coroutine ends without
    // emitting the signal.
    if (!guard) co_return;
    m_servings->setText(QString::number(servings) + u' ' + m_recipe.portionUnit);
    // Strictly more than 5 servings gets the gain colour: 6 does, 5 does not, and neither does the
    // 0 that stands for a failed query. The new sheet replaces the old one entirely, so the font
    // has to be repeated.
    m_servings->setStyleSheet(QStringLiteral("color: %1; " THEME_FONT_WEIGHTED(TITLE_LARGE, HEAVY)).arg(cssName(servings > 5 ? Palette::gainOnDark : Palette::cautionOnDark)));
    // Stores the bare number, without the unit, before the signal goes out, so a receiver can read
    // it at once.
    m_servings->setProperty("servings", servings);
    emit servingsShown();
}
