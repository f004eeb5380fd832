/*
 * Fills the stock overview page, a scrolling column of counters, today's production orders, low
 * ingredients and recipes. The constructor makes the fixed shell and gives build() to a
 * ProviderView. Each run of build() watches four providers, empties the column and lays it out
 * again from their current values, so no widget in the column may be kept from one run to the
 * next. The helpers at the top make the cards, headers and tappable tiles, whose callbacks lead to
 * the screens opened through openKhoPage(). m_entries gets every animated widget together with a
 * text key, the one thing that stays the same between runs.
 */
#include "modules/kho_chuyen_nghiep/screens/kho_chuyen_nghiep_dashboard_screen.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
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
#include "modules/kho/screens/kho_page.h"
#include "modules/kho/providers/kho_providers.h"
#include "modules/kho_chuyen_nghiep/screens/kho_pro_rules.h"
#include "modules/kho_chuyen_nghiep/screens/kho_pro_widgets.h"
#include "modules/kho_chuyen_nghiep/screens/production_order_screen.h"
#include "modules/kho_chuyen_nghiep/screens/recipe_detail_screen.h"
#include "modules/kho_chuyen_nghiep/screens/recipe_form_screen.h"
#include "shared/widgets/material_icon_view.h"
#include "shared/widgets/clock_spinner.h"
#include "shared/widgets/entry_motion.h"
#include "shared/widgets/layout_clear.h"

using namespace kho_pro;
using std::chrono::milliseconds;

namespace {

// Mind the argument order: the rise sits between the two times. rising(300, 0.12, 60) lasts 300 ms
// and starts after 60 ms.
EntryMotion rising(int durationMs, double rise, int delayMs) {
    return EntryMotion{.duration = milliseconds(durationMs), .delay = milliseconds(delayMs), .rise = rise};
}

// A frame that acts as a button through onTap, a plain std::function, so the class needs no signal
// and no Q_OBJECT. With onTap left empty the tile ignores taps.
class Tile : public QFrame {
public:
    std::function<void()> onTap;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override {
        // A press that ends off the tile (a drag across the pages) is not a tap.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap) onTap();
        // The base handler runs on this same object after onTap returns, so a tap callback must
        // not delete the tile directly.
        QFrame::mouseReleaseEvent(event);
    }
};

// A Material icon (by name) in `colour` on a rounded square of `fill`; the square keeps the icon's name.
QLabel *iconSquare(const QString &icon, const QColor &colour, const QString &fill, int iconSize = 20) {
    auto *square = new QLabel;
    square->setObjectName(QStringLiteral("iconSquare"));
    square->setProperty("iconName", icon);
    square->setPixmap(MaterialIconView::pixmap(icon, colour, iconSize, 2.0));
    square->setAlignment(Qt::AlignCenter);
    // Leaves 6 px around the icon on each side: an icon of 18 gives a square of 30 by 30.
    square->setFixedSize(iconSize + 12, iconSize + 12);
    square->setStyleSheet(QStringLiteral("background: %1; border-radius: 8px;").arg(fill));
    return square;
}

// `name` serves both as the object name and as the "#name" selector, so the gradient and radius
// stay on this frame and do not spread to the labels inside it. It therefore has to be usable as a
// style sheet id. `from` and `to` are colour texts placed straight into the gradient.
QWidget *kpiCard(const QString &label, int value, const QString &sub, const QString &icon, const char *from, const char *to,
                 const QString &name) {
    auto *f = new QFrame;
    f->setObjectName(name);
    f->setStyleSheet(QStringLiteral("#%1 { background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 %2, stop:1 %3);"
                                    " border-radius: 16px; }").arg(name, QLatin1String(from), QLatin1String(to)));
    auto *v = new QVBoxLayout(f);
    v->setContentsMargins(14, 12, 14, 12);
    v->setSpacing(2);
    v->addWidget(iconSquare(icon, Palette::white, QStringLiteral(THEME_ALPHA(THEME_WHITE, 0.18)), 18), 0, Qt::AlignLeft);
    QLabel *val = textLabel(QString::number(value), QStringLiteral("color: white; " THEME_FONT_WEIGHTED(DISPLAY_SMALL, HEAVY)), false);
    val->setObjectName(QStringLiteral("kpiValue"));
    v->addWidget(val);
    v->addWidget(textLabel(label, QStringLiteral("color: " THEME_ALPHA(THEME_WHITE, 0.85) "; " THEME_FONT(LABEL)), false));
    // An empty `sub` adds no label at all, so such a card has one row fewer instead of a blank
    // one.
    if (!sub.isEmpty()) {
        QLabel *s = textLabel(sub, QStringLiteral("color: " THEME_ALPHA(THEME_WHITE, 0.75) "; " THEME_FONT(SMALL)), false);
        s->setObjectName(QStringLiteral("kpiSub"));
        v->addWidget(s);
    }
    return f;
}

// The object names of the parts are derived from `name`: "todaySection" gives "todaySectionTitle"
// and "todaySectionAction". `onAction` must hold a callable, because the click handler calls it
// without a test and an empty std::function throws.
QWidget *sectionHeader(const QString &icon, QColor accent, const QString &title, const QString &action,
                       std::function<void()> onAction, const QString &name) {
    auto *w = new QWidget;
    auto *row = new QHBoxLayout(w);
    row->setContentsMargins(2, 12, 2, 4);
    row->addWidget(iconSquare(icon, accent, tint(accent, 0.12), 18));
    QLabel *t = textLabel(title, QStringLiteral("color: " THEME_INK "; font-weight: 700; " THEME_FONT(BODY_LARGE)));
    t->setObjectName(name + QStringLiteral("Title"));
    // The stretch gives the title all spare width, which keeps the pill at the right edge.
    row->addWidget(t, 1);
    QPushButton *pill = pillButton(action, accent, false, name + QStringLiteral("Action"));
    // The pill is also the context object, so the connection and its copy of the callback go away
    // with the button when the column is rebuilt.
    QObject::connect(pill, &QPushButton::clicked, pill, [onAction] { onAction(); });
    row->addWidget(pill);
    return w;
}

// Stands in for a list with no rows and makes the whole card the button for creating the first
// one. The equal stretches on both sides of the row keep the icon and text centred at any width.
QWidget *emptyCard(const QString &icon, QColor accent, const QString &text, std::function<void()> onTap, const QString &name) {
    auto *c = new Tile;
    c->setObjectName(name);
    c->setStyleSheet(QStringLiteral("#%1 { background: white; border: 1px solid %2; border-radius: 14px; }").arg(name, cssName(accent)));
    c->onTap = std::move(onTap);
    auto *row = new QHBoxLayout(c);
    row->setContentsMargins(14, 14, 14, 14);
    row->addStretch(1);
    auto *glyph = new MaterialIconView(icon, accent, 20);
    glyph->setObjectName(QStringLiteral("emptyCardIcon"));
    row->addWidget(glyph);
    row->addWidget(textLabel(text, QStringLiteral("color: %1; font-weight: 700;").arg(cssName(accent)), false));
    row->addStretch(1);
    return c;
}

}  // namespace

// Only the shell is made here: a scroll area holding the body widget whose layout is m_body. The
// sections come from build().
KhoProDashboardScreen::KhoProDashboardScreen(ProviderContainer &container, QWidget *parent)
    : QWidget(parent), m_container(container) {
    setObjectName(QStringLiteral("khoProDashboardScreen"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea;
    // Lets the body follow the width of the scroll area, so the tiles widen with the page and only
    // the height scrolls.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("dashboardBody"));
    body->setStyleSheet(QStringLiteral("#dashboardBody { background: " THEME_STOCK_FIELD_FILL "; }"));
    m_body = new QVBoxLayout(body);
    // The bottom margin is 0 because build() ends the column with its own spacing.
    m_body->setContentsMargins(16, 14, 16, 0);
    m_body->setSpacing(8);
    scroll->setWidget(body);
    col->addWidget(scroll);
    // Created last because build() writes into m_body, which has to exist by then. m_view is also
    // the last member declared in the class, so it is destroyed first, while m_entries and
    // m_ingredientList, which the callback uses, are still alive. The container is held by
    // reference and must outlive this screen.
    m_view = std::make_unique<ProviderView>([this](Ref &ref) { build(ref); }, m_container);
}

// Defined here and not in the header, where ProviderView is only forward declared: the unique_ptr
// needs the complete type to delete it.
KhoProDashboardScreen::~KhoProDashboardScreen() = default;

// Shared by the section's add button, the empty card and the order tiles. No order is passed on,
// so a tap on a tile opens the production screen as a whole and not that one order.
void KhoProDashboardScreen::openProduction() {
    openKhoPage(this, new ProductionOrderScreen(m_container, true), QStringLiteral("/production"));
}

// The form reports closed() and this screen takes the page down. The connection is made before the
// page opens, so no close can be missed, and it ends by itself if the dashboard is destroyed
// first.
void KhoProDashboardScreen::openNewRecipe() {
    auto *form = new RecipeFormScreen(m_container, std::nullopt);
    connect(form, &RecipeFormScreen::closed, this, [form] { closePage(form); });
    openKhoPage(this, form, QStringLiteral("/recipe_form"));
}

// All four watches come first and without conditions, so every run depends on the same providers
// whatever state they are in. The values stay in locals until the end because the pointers from
// valueOrNull() are used down to the last section. Orders, stock and recipes are handled
// separately, so one list that is loading or has failed does not hold back the others.
void KhoProDashboardScreen::build(Ref &ref) {
    const AsyncValue<QList<RecipeModel>> recipes = ref.watch(recipesProvider);
    const std::shared_ptr<const RecipeCostPlan> plan = ref.watch(recipeCostPlanProvider);
    const AsyncValue<QList<ProductionOrderModel>> today = ref.watch(todayProductionOrdersProvider);
    const AsyncValue<QList<StockItem>> stock = ref.watch(allStockProvider);
    clearLayout(m_body);
    // Returns the widget so that the call can sit inside addWidget(). Widgets are new on every
    // run, so keys are built from fixed names or record ids and not from list positions, which
    // shift when a row is added.
    const auto enter = [this](QWidget *w, const QString &key, const EntryMotion &motion) {
        m_entries.enter(w, key, motion);
        return w;
    };
    // Each pointer may be null when its provider has no value; dashboardCounts() takes them as
    // they are, so the four cards appear without waiting for the lists.
    const DashboardCounts counts = dashboardCounts(recipes.valueOrNull(), today.valueOrNull(), stock.valueOrNull());
    // The cards come in one after another in reading order, with delays of 60, 100, 140 and 180
    // ms.
    auto *grid = new QGridLayout;
    grid->setSpacing(10);
    grid->addWidget(enter(kpiCard(QStringLiteral("Công thức"), counts.recipes, {}, QStringLiteral("menu_book"), THEME_STOCK_KPI_RECIPES, THEME_INK_BAND_END,
                                  QStringLiteral("kpiRecipes")),
                          QStringLiteral("kpiRecipes"), rising(300, 0.12, 60)),
                    0, 0);
    // This is the one card with a second line, and it stays at zero too: with nothing pending it
    // reads "0 chờ".
    grid->addWidget(enter(kpiCard(QStringLiteral("SX hôm nay"), counts.today, QString::number(counts.pending) + QStringLiteral(" chờ"),
                                  QStringLiteral("precision_manufacturing"), THEME_SECONDARY, THEME_HOT_BRIGHT, QStringLiteral("kpiToday")),
                          QStringLiteral("kpiToday"), rising(300, 0.12, 100)),
                    0, 1);
    grid->addWidget(enter(kpiCard(QStringLiteral("Nguyên liệu"), counts.ingredients, {}, QStringLiteral("egg"), THEME_STOCK_KPI_INGREDIENTS, THEME_STOCK_KPI_INGREDIENTS_END,
                                  QStringLiteral("kpiIngredients")),
                          QStringLiteral("kpiIngredients"), rising(300, 0.12, 140)),
                    1, 0);
    // Both gradient ends hang on the same test, so the card is wholly in the gain colours at 0 and
    // wholly in the error colours from 1 upwards.
    grid->addWidget(enter(kpiCard(QStringLiteral("Sắp hết kho"), counts.low, {}, QStringLiteral("warning_amber"),
                                  counts.low == 0 ? THEME_GAIN_DARK : THEME_ERROR_DARK, counts.low == 0 ? THEME_GAIN : THEME_DANGER,
                                  QStringLiteral("kpiLow")),
                          QStringLiteral("kpiLow"), rising(300, 0.12, 180)),
                    1, 1);
    m_body->addLayout(grid);

    // Section headers slide in from the left, unlike the cards and tiles, which use rising() and
    // have no sideways part.
    const auto headerEntry = [](int delayMs) {
        return EntryMotion{.duration = milliseconds(280), .delay = milliseconds(delayMs), .rise = 0, .fromLeft = 0.05};
    };
    m_body->addWidget(enter(sectionHeader(QStringLiteral("precision_manufacturing"), Palette::cautionDeep, QStringLiteral("Lệnh sản xuất hôm nay"), QStringLiteral("+ Thêm"),
                                          [this] { openProduction(); }, QStringLiteral("todaySection")),
                            QStringLiteral("todaySection"), headerEntry(180)));
    // The order of the tests matters. Once loading and "no value" are ruled out, valueOrNull()
    // cannot be null, so the last two branches dereference it without a check. The error is read
    // only when there is neither loading nor a value.
    if (today.isLoading()) {
        auto *spinner = new ClockSpinner(28, Palette::stockAccent);
        spinner->setObjectName(QStringLiteral("todaySpinner"));
        m_body->addWidget(spinner, 0, Qt::AlignHCenter);
    } else if (!today.hasValue()) {
        m_body->addWidget(textLabel(QStringLiteral("Lỗi: ") + errorText(today.error()), QStringLiteral("color: " THEME_DANGER ";")));
    } else if (today.valueOrNull()->isEmpty()) {
        m_body->addWidget(enter(emptyCard(QStringLiteral("precision_manufacturing"), Palette::cautionDeep, QStringLiteral("Tạo lệnh sản xuất hôm nay"),
                                          [this] { openProduction(); }, QStringLiteral("emptyProduction")),
                                QStringLiteral("emptyProduction"), rising(250, 0, 220)));
    } else {
        int position = 0;
        for (const ProductionOrderModel &o : *today.valueOrNull()) {
            // One badge sets the left border, the icon and the pill, so the colours of a tile
            // cannot disagree about its status.
            const StatusBadge badge = dashboardTileBadge(o.status);
            auto *tile = new Tile;
            tile->setObjectName(QStringLiteral("productionTile"));
            // The tiles share one object name, but each carries its own style sheet, which is how
            // every border gets the colour of its own status.
            tile->setStyleSheet(QStringLiteral("#productionTile { background: white; border: 1px solid " THEME_STOCK_DIVIDER "; border-left: 4px solid %1;"
                                               " border-radius: 12px; }").arg(cssName(badge.colour)));
            tile->onTap = [this] { openProduction(); };
            auto *row = new QHBoxLayout(tile);
            row->setContentsMargins(12, 8, 12, 8);
            row->addWidget(iconSquare(QStringLiteral("precision_manufacturing"), badge.colour, tint(badge.colour, 0.12), 18));
            auto *v = new QVBoxLayout;
            v->setSpacing(0);
            v->addWidget(textLabel(o.recipeTitle, QStringLiteral("font-weight: 700; color: " THEME_INK ";")));
            // Rounded for display only; the order keeps its exact quantity.
            v->addWidget(textLabel(QString::number(o.quantity.roundToWhole()) + QStringLiteral(" phần"), QStringLiteral("color: " THEME_STOCK_MUTED_TEXT "; " THEME_FONT(SMALL))));
            row->addLayout(v, 1);
            QLabel *pill = textLabel(badge.text, QStringLiteral("color: %1; background: %2; border-radius: 8px; padding: 3px 8px; font-weight: 600;")
                                                     .arg(cssName(badge.colour), tint(badge.colour, 0.12)), false);
            pill->setObjectName(QStringLiteral("productionTileBadge"));
            row->addWidget(pill);
            // The prefix keeps order ids apart from the ingredient and recipe ids in the same
            // ledger. Delays grow by 50 ms a row: the third order, position 2, starts after 220 +
            // 100 = 320 ms.
            m_body->addWidget(enter(tile, QStringLiteral("production:") + o.id, rising(280, 0.06, 220 + 50 * position++)));
        }
    }

    // This whole section is left out when stock has no value or nothing is low; there is no
    // spinner or error text for it here.
    if (const QList<StockItem> *items = stock.valueOrNull()) {
        const QList<StockItem> low = lowIngredients(*items);
        if (!low.isEmpty()) {
            m_body->addWidget(enter(sectionHeader(QStringLiteral("warning_amber"), Palette::danger, QStringLiteral("Cần nhập hàng (%1)").arg(low.size()),
                                                  QStringLiteral("Xem kho"),
                                                  [this] {
                                                      // The factory is looked up at the moment of the
                                                      // click, so it may be set after the page was first
                                                      // built. Until it is set the button does nothing,
                                                      // and each click makes a new list.
                                                      if (m_ingredientList) openKhoPage(this, m_ingredientList(), QStringLiteral("/ingredients"));
                                                  },
                                                  QStringLiteral("lowSection")),
                                    QStringLiteral("lowSection"), headerEntry(150)));
            int position = 0;
            for (const StockItem &i : low) {
                // Negative stock counts as out too, not just exactly zero. This flag picks the
                // colour, icon and label together.
                const bool out = i.stockQty <= Decimal();
                const QColor colour = out ? Palette::danger : Palette::cautionDeep;
                QFrame *c = new QFrame;
                c->setObjectName(QStringLiteral("lowStockTile"));
                c->setStyleSheet(QStringLiteral("#lowStockTile { background: white; border: 1px solid %1; border-radius: 12px; }").arg(cssName(colour)));
                auto *row = new QHBoxLayout(c);
                row->setContentsMargins(12, 8, 12, 8);
                row->addWidget(iconSquare(out ? QStringLiteral("remove_shopping_cart") : QStringLiteral("warning_amber"), colour, tint(colour, 0.12), 18));
                auto *v = new QVBoxLayout;
                v->addWidget(textLabel(i.name, QStringLiteral("font-weight: 700; color: " THEME_INK ";")));
                auto *bar = new QProgressBar;
                bar->setTextVisible(false);
                bar->setFixedHeight(5);
                // QProgressBar works in whole numbers, so 1000 steps give a resolution of a tenth
                // of a percent.
                bar->setRange(0, 1000);
                // Share of the minimum that is in stock, held between 0 and 1. Stock 3 with
                // minimum 12 gives 0.25, so the bar stands at 250; negative stock gives 0. A
                // minimum of zero or less skips the division and leaves the bar empty.
                const double fill = i.minStock > Decimal() ? std::clamp(i.stockQty.toDouble() / i.minStock.toDouble(), 0.0, 1.0) : 0.0;
                bar->setValue(int(fill * 1000));
                bar->setStyleSheet(QStringLiteral("QProgressBar { background: %1; border: none; border-radius: 2px; }"
                                                  "QProgressBar::chunk { background: %2; border-radius: 2px; }").arg(tint(colour, 0.12), cssName(colour)));
                v->addWidget(bar);
                v->addWidget(textLabel(lowStockLine(i), QStringLiteral("color: " THEME_STOCK_MUTED_TEXT "; " THEME_FONT(SMALL))));
                row->addLayout(v, 1);
                row->addWidget(textLabel(out ? QStringLiteral("Hết") : QStringLiteral("Sắp hết"),
                                         QStringLiteral("color: %1; font-weight: 700;").arg(cssName(colour)), false));
                m_body->addWidget(enter(c, QStringLiteral("low:") + i.id, rising(260, 0.06, 170 + 40 * position++)));
            }
        }
    }

    // Added whatever the state of the recipes, so a new recipe can be started even while the list
    // has no value.
    m_body->addWidget(enter(sectionHeader(QStringLiteral("menu_book"), Palette::stockAccent, QStringLiteral("Công thức gần đây"), QStringLiteral("+ Tạo mới"),
                                          [this] { openNewRecipe(); }, QStringLiteral("recipesSection")),
                            QStringLiteral("recipesSection"), headerEntry(260)));
    if (const QList<RecipeModel> *list = recipes.valueOrNull()) {
        if (list->isEmpty())
            m_body->addWidget(enter(emptyCard(QStringLiteral("menu_book"), Palette::stockAccent, QStringLiteral("Chưa có công thức nào. Tạo ngay!"),
                                              [this] { openNewRecipe(); }, QStringLiteral("emptyRecipes")),
                                    QStringLiteral("emptyRecipes"), rising(250, 0, 300)));
        // Shows the first five in the order the provider gives, without sorting here: 12 recipes
        // give 5 tiles, 2 give 2. An empty list runs the loop zero times, so the empty card above
        // needs no else.
        for (qsizetype i = 0; i < std::min<qsizetype>(5, list->size()); ++i) {
            const RecipeModel r = list->at(i);
            auto *tile = new Tile;
            tile->setObjectName(QStringLiteral("recipeTile"));
            tile->setStyleSheet(QStringLiteral("#recipeTile { background: white; border: 1px solid " THEME_STOCK_DIVIDER "; border-left: 4px solid " THEME_STOCK_ACCENT ";"
                                               " border-radius: 12px; }"));
            // Captures a copy of the recipe, because the list is gone by the time of the tap. The
            // detail screen thus starts from the recipe as it was when this tile was built.
            tile->onTap = [this, r] {
                openKhoPage(this, new RecipeDetailScreen(m_container, r, Decimal()), QStringLiteral("/recipe_detail"));
            };
            auto *row = new QHBoxLayout(tile);
            row->setContentsMargins(12, 8, 12, 8);
            row->addWidget(iconSquare(QStringLiteral("menu_book"), Palette::white, QStringLiteral(THEME_STOCK_ACCENT), 18));
            auto *v = new QVBoxLayout;
            v->setSpacing(0);
            v->addWidget(textLabel(r.name, QStringLiteral("font-weight: 700; color: " THEME_INK ";")));
            v->addWidget(textLabel(QString::number(r.ingredientLines.size()) + QStringLiteral(" NL  ·  ") +
                                       QString::number(r.portionSize.roundToWhole()) + u' ' + r.portionUnit,
                                   QStringLiteral("color: " THEME_STOCK_MUTED_TEXT "; " THEME_FONT(SMALL))));
            row->addLayout(v, 1);
            auto *costs = new QVBoxLayout;
            costs->setSpacing(0);
            // The plan is a pointer that can be null; the recipe's own cost per serving then fills
            // in, so the tile always has a price to show.
            QLabel *cost = textLabel(fmtMoney(plan ? plan->costOf(r) : r.costPerServing()), QStringLiteral("color: " THEME_STOCK_ACCENT "; font-weight: 800;"), false);
            cost->setAlignment(Qt::AlignRight);
            costs->addWidget(cost);
            QLabel *per = textLabel(QStringLiteral("/phần"), QStringLiteral("color: " THEME_STOCK_HINT "; " THEME_FONT(CAPTION)), false);
            per->setAlignment(Qt::AlignRight);
            costs->addWidget(per);
            row->addLayout(costs);
            // Delays run from 300 ms to at most 300 + 40 * 4 = 460 ms, as there are no more than
            // five tiles.
            m_body->addWidget(enter(tile, QStringLiteral("recipe:") + r.id, rising(260, 0.05, 300 + 40 * int(i))));
        }
    }
    // Leaves room under the last tile when scrolled to the end. The stretch after it takes up
    // spare height, so a short page stays at the top instead of spreading out.
    m_body->addSpacing(100);
    m_body->addStretch(1);
}
