/*
 * Draws the recipe page from three watched providers: the recipes, the sell prices and the shared
 * cost plan. build picks between a spinner, an error text and the list, and passes the data to
 * showRecipes, which stores it and calls showList. showList applies the search text and category
 * to the stored recipes and starts the cards afresh, while buildMore adds them in steps as the
 * scroll bar nears its end. Typing and chip taps rerun only showList, so they read no provider.
 * The form and delete coroutines end by invalidating recipesProvider when the stored recipes may
 * have changed, which leads back to build.
 */
#include "modules/kho_chuyen_nghiep/screens/recipe_list_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/providers/app_providers.h"
#include "modules/kho_chuyen_nghiep/providers/kho_chuyen_nghiep_providers.h"
#include "core/providers/container/provider_container.h"
#include "core/providers/container/provider_view.h"
#include "core/providers/container/ref.h"
#include "core/utils/app_error.h"
#include "core/utils/money_formatter.h"
#include "core/utils/string_utils.h"
#include "modules/kho/screens/kho_page.h"
#include "modules/kho_chuyen_nghiep/screens/kho_pro_rules.h"
#include "modules/kho_chuyen_nghiep/screens/kho_pro_widgets.h"
#include "modules/kho_chuyen_nghiep/screens/recipe_detail_screen.h"
#include "modules/kho_chuyen_nghiep/screens/recipe_form_screen.h"
#include "modules/kho_chuyen_nghiep/screens/recipe_picture.h"
#include "core/utils/stagger.h"
#include "shared/widgets/card_shadow.h"
#include "shared/widgets/entry_motion.h"
#include "shared/widgets/fade_switch.h"
#include "shared/widgets/layout_clear.h"
#include "core/utils/await_guard.h"
#include "shared/widgets/clock_spinner.h"
#include "core/theme/palette.h"
#include "core/theme/text_styles.h"
#include "shared/widgets/material_icon_view.h"

using namespace kho_pro;

namespace {

// A screenful and a little more; the rest come as the list is scrolled.
constexpr int kCardsPerStep = 10;

// The chip of every category. Not a Latin-1 view: its letters lie outside Latin-1.
const QString kAllCategories = QStringLiteral("Tất cả");

// A card that opens on a tap anywhere outside its menu.
class TapCard : public QFrame {
public:
    // May stay empty: the release handler tests it before calling.
    std::function<void()> onTap;

protected:
    // A left release counts as a tap only while the pointer is still over the card, so dragging
    // off before letting go cancels it. The menu button is a child widget that takes its own mouse
    // events, which keeps a tap on it from opening the card.
    void mouseReleaseEvent(QMouseEvent *event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap) onTap();
        QFrame::mouseReleaseEvent(event);
    }
};

// A recipe has to pass both filters; an empty search and an unset category let everything through.
// r.category is optional, and an empty optional differs from any string, so a recipe without a
// category disappears as soon as a specific category is picked.
bool listed(const RecipeModel &r, const QString &search, const std::optional<QString> &category) {
    if (!search.isEmpty() && !containsSearch(r.name, search)) return false;
    if (category && *category != kAllCategories && r.category != *category) return false;
    return true;
}

}  // namespace

// Builds the fixed frame once: the search field, the category chips, the scroll area and the
// create button. Later updates only refill m_state and m_cards. m_view is made last because its
// callback, build, uses these layouts.
RecipeListScreen::RecipeListScreen(ProviderContainer &container, QWidget *parent) : QWidget(parent), m_container(container) {
    setObjectName(QStringLiteral("recipeListScreen"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Palette::stockFieldFill);
    setPalette(pal);
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    // Takes the spinner or error text. It sits above m_content, which is hidden while this one is
    // filled.
    m_state = new QVBoxLayout;
    col->addLayout(m_state);
    m_content = new QWidget;
    auto *ccol = new QVBoxLayout(m_content);
    ccol->setContentsMargins(0, 0, 0, 0);
    ccol->setSpacing(0);
    auto *top = new QVBoxLayout;
    top->setContentsMargins(16, 12, 16, 6);
    top->setSpacing(8);
    m_searchField = new QLineEdit;
    m_searchField->setObjectName(QStringLiteral("recipeSearch"));
    m_searchField->setPlaceholderText(QStringLiteral("🔍  Tìm công thức..."));
    m_searchField->setStyleSheet(QStringLiteral("QLineEdit { background: white; border: 1px solid " THEME_STOCK_FIELD_OUTLINE "; border-radius: 12px;"
                                                " padding: 9px 12px; " THEME_FONT(BODY) " }"));
    // Each change of the text filters the stored recipes again from m_all, so deleting a letter
    // brings back the cards it had excluded.
    connect(m_searchField, &QLineEdit::textChanged, this, [this](const QString &t) {
        m_search = t;
        showList();
    });
    top->addWidget(m_searchField);
    auto *chipScroll = new QScrollArea;
    chipScroll->setFrameShape(QFrame::NoFrame);
    chipScroll->setWidgetResizable(true);
    chipScroll->setFixedHeight(46);
    chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_chips = new QWidget;
    chipScroll->setWidget(m_chips);
    auto *chipRow = new QHBoxLayout(m_chips);
    chipRow->setContentsMargins(0, 0, 0, 0);
    chipRow->setSpacing(6);
    for (const QString &c : kListCategories) {
        // A button reads "&" as a shortcut mark: "Súp & Cháo" keeps its ampersand doubled.
        QPushButton *chip = pillButton(QString(c).replace(u'&', QStringLiteral("&&")), Palette::stockAccent, c == kAllCategories, QStringLiteral("categoryChip"));
        // Holds the plain category name. The button's own text cannot be compared with a category,
        // since its ampersands are doubled.
        chip->setProperty("category", c);
        // The chip's look eases between picked and not over 150 ms.
        auto fade = std::make_shared<FadeSwitch>(c == kAllCategories, std::chrono::milliseconds(150), [chip, this] {
            // The fade is looked up in m_chipFades rather than captured: a callback holding the
            // shared pointer to its own fade would keep that fade alive for good. The lookup also
            // yields null until the fade has been inserted, and the test covers that.
            if (auto f = m_chipFades.value(chip)) chip->setStyleSheet(pillStyle(Palette::stockAccent, f->value()));
        });
        m_chipFades.insert(chip, fade);
        // Sets the starting look directly, without waiting for the fade's callback.
        chip->setStyleSheet(pillStyle(Palette::stockAccent, fade->value()));
        connect(chip, &QPushButton::clicked, this, [this, c] {
            // The chip for all categories is stored as no category, so listed skips its category
            // test.
            m_category = c == kAllCategories ? std::nullopt : std::optional<QString>(c);
            // Every chip gets a new target, not just the one tapped, so the previously picked chip
            // fades out while the new one fades in. value_or maps the unset category back to the
            // chip that stands for all.
            for (auto *b : m_chips->findChildren<QPushButton *>())
                if (auto f = m_chipFades.value(b)) f->set(b->property("category").toString() == m_category.value_or(kAllCategories));
            showList();
        });
        chipRow->addWidget(chip);
    }
    chipRow->addStretch(1);
    top->addWidget(chipScroll);
    ccol->addLayout(top);
    m_scroll = new QScrollArea;
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("recipeListBody"));
    body->setStyleSheet(QStringLiteral("#recipeListBody { background: " THEME_STOCK_FIELD_FILL "; }"));
    m_cards = new QVBoxLayout(body);
    m_cards->setContentsMargins(16, 6, 16, 80);
    m_cards->setSpacing(10);
    m_scroll->setWidget(body);
    // Adds the next cards once the view is within 200 pixels of the end. With a maximum of 1500,
    // that begins at 1300. Each step makes the list longer and moves the maximum on, so the
    // following step waits for more scrolling.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int v) {
        if (v >= m_scroll->verticalScrollBar()->maximum() - 200) buildMore();
    });
    ccol->addWidget(m_scroll, 1);
    auto *fabRow = new QHBoxLayout;
    fabRow->setContentsMargins(16, 6, 16, 12);
    fabRow->addStretch(1);
    QPushButton *fab = pillButton(QStringLiteral("+  Tạo công thức"), Palette::stockAccent, true, QStringLiteral("createRecipeButton"));
    // The returned task is dropped on purpose: a QCoro task starts at once and runs to its end
    // without being held.
    connect(fab, &QPushButton::clicked, this, [this] { openForm(std::nullopt); });
    fabRow->addWidget(fab);
    ccol->addLayout(fabRow);
    col->addWidget(m_content, 1);
    m_view = std::make_unique<ProviderView>([this](Ref &ref) { build(ref); }, m_container);
}

// Defined here because ProviderView is only forward declared in the header, and unique_ptr needs
// the full type to delete it. m_view is the last member and so is destroyed first, before the data
// its callback writes to.
RecipeListScreen::~RecipeListScreen() = default;

// Watching, rather than reading, ties this page to the providers: a change in the recipes, prices
// or plan runs it again.
void RecipeListScreen::build(Ref &ref) {
    const AsyncValue<QList<RecipeModel>> recipes = ref.watch(recipesProvider);
    const AsyncValue<QHash<QString, Decimal>> prices = ref.watch(sellPriceMapProvider);
    // Stored before showRecipes is called, because recipeCard takes the plan from the member while
    // the cards are being built.
    m_plan = ref.watch(recipeCostPlanProvider);
    clearLayout(m_state);
    // The value is asked for before the loading and error states, so whenever there are recipes to
    // show they are shown, whatever else the provider reports.
    if (!recipes.hasValue()) {
        // Hides the search, chips and create button together with the list, leaving only the
        // spinner or the message.
        m_content->hide();
        if (recipes.isLoading()) {
            auto *spinner = new ClockSpinner(32, Palette::stockAccent);
            spinner->setObjectName(QStringLiteral("recipesLoading"));
            m_state->addWidget(spinner, 1, Qt::AlignCenter);
            return;
        }
        auto *l = textLabel(QStringLiteral("Lỗi: ") + errorText(recipes.error()), QStringLiteral("color: " THEME_DANGER ";"));
        l->setAlignment(Qt::AlignCenter);
        m_state->addWidget(l, 1);
        return;
    }
    // The list does not wait for the prices. Without them an empty map is passed, each lookup
    // gives a zero price, and the watch above redraws the cards when the prices arrive.
    showRecipes(*recipes.valueOrNull(), prices.valueOrNull() ? *prices.valueOrNull() : QHash<QString, Decimal>{});
}

// Can also be called directly, so it clears the spinner or message and shows the content itself
// instead of relying on build. It leaves m_plan as it was.
void RecipeListScreen::showRecipes(const QList<RecipeModel> &recipes, const QHash<QString, Decimal> &prices) {
    clearLayout(m_state);
    m_content->show();
    m_all = recipes;
    m_prices = prices;
    showList();
}

// Drops all cards and starts again from m_all. The cards, m_built and m_listed have to be reset
// together, because m_built is both the number of cards in the layout and the index of the next
// recipe to build.
void RecipeListScreen::showList() {
    clearLayout(m_cards);
    m_built = 0;
    m_listed.clear();
    for (const RecipeModel &r : m_all)
        if (listed(r, m_search, m_category)) m_listed << r;
    // Reached both when the store has no recipes and when none passes the current search and
    // category.
    if (m_listed.isEmpty()) {
        auto *empty = new QWidget;
        empty->setObjectName(QStringLiteral("recipeEmpty"));
        auto *v = new QVBoxLayout(empty);
        QLabel *icon = textLabel(QStringLiteral("📖"), QStringLiteral(THEME_FONT(JUMBO) " color: " THEME_STOCK_EMPTY_GLYPH ";"), false);
        icon->setAlignment(Qt::AlignCenter);
        v->addWidget(icon);
        QLabel *t = textLabel(QStringLiteral("Chưa có công thức nào"), QStringLiteral("color: " THEME_STOCK_HINT "; " THEME_FONT(BODY_LARGE)));
        t->setAlignment(Qt::AlignCenter);
        v->addWidget(t);
        QPushButton *first = pillButton(QStringLiteral("+ Tạo công thức đầu tiên"), Palette::stockAccent, true, QStringLiteral("firstRecipeButton"));
        connect(first, &QPushButton::clicked, this, [this] { openForm(std::nullopt); });
        v->addWidget(first, 0, Qt::AlignCenter);
        m_cards->addWidget(empty);
    }
    // Has to be in place before buildMore, which inserts each card just ahead of the last layout
    // item. It also keeps a short list at the top.
    m_cards->addStretch(1);
    buildMore();
}

// Continues from where the last call stopped. With 23 recipes listed, successive calls bring
// m_built to 10, 20 and 23, and further calls return at once.
void RecipeListScreen::buildMore() {
    if (m_built >= m_listed.size()) return;
    const int until = std::min<int>(int(m_listed.size()), m_built + kCardsPerStep);
    for (; m_built < until; ++m_built) {
        const RecipeModel &r = m_listed[m_built];
        // Zero when the recipe has no linked product or when the map has no price for that
        // product.
        const Decimal price = r.linkedProductId ? m_prices.value(*r.linkedProductId) : Decimal();
        // Before the closing stretch.
        QWidget *card = recipeCard(r, price);
        // With only the stretch present count() is 1, so the first card goes to index 0, the
        // second to index 1, and the stretch stays last.
        m_cards->insertWidget(m_cards->count() - 1, card);
        // The delay follows the card's place in the whole filtered list, not its place within the
        // current step.
        m_entries.enter(card, r.id, EntryMotion{.duration = std::chrono::milliseconds(250), .delay = staggerDelay(m_built, 50), .rise = 0.05});
    }
}

// Builds one card from figures worked out once at the top. f.linked decides on the margin badge
// and the POS line, and f.priced on the price row and the cost bar, so a linked recipe without a
// price gets the first two but not the others.
QWidget *RecipeListScreen::recipeCard(const RecipeModel &recipe, Decimal sellPrice) {
    const RecipeFigures f = recipeFigures(recipe, sellPrice, m_plan.get());
    auto *c = new TapCard;
    c->setObjectName(QStringLiteral("recipeCard"));
    c->setProperty("recipeId", recipe.id);
    c->setStyleSheet(QStringLiteral("#recipeCard { background: white; border: 1px solid " THEME_STOCK_CARD_BORDER "; border-radius: 14px; }"));
    applyShadow(c, KhoTheme::cardShadow());
    // Captures copies: the caller's recipe is a reference into m_listed, which showList clears and
    // refills.
    c->onTap = [this, recipe, sellPrice] { openDetail(recipe, sellPrice); };
    auto *col = new QVBoxLayout(c);
    col->setContentsMargins(14, 12, 10, 12);
    col->setSpacing(8);
    auto *head = new QHBoxLayout;
    auto *picture = new RecipePicture(40, QStringLiteral("color: " THEME_STOCK_ACCENT "; " THEME_FONT(HEADLINE) " background: " THEME_STOCK_PICTURE_FILL "; border-radius: 8px;"));
    // Without an address nothing is loaded, and the picture keeps the book icon its constructor
    // put there.
    if (recipe.imageUrl && !recipe.imageUrl->isEmpty()) picture->load(recipePictureHttp(), *recipe.imageUrl);
    head->addWidget(picture);
    auto *names = new QVBoxLayout;
    names->setSpacing(0);
    names->addWidget(textLabel(recipe.name, QStringLiteral("font-weight: 700; color: " THEME_INK "; " THEME_FONT(BODY_LARGE))));
    if (recipe.category && !recipe.category->isEmpty())
        names->addWidget(textLabel(*recipe.category, QStringLiteral("color: " THEME_STOCK_HINT "; " THEME_FONT(SMALL))));
    head->addLayout(names, 1);
    if (f.linked) {
        const QColor colour = gradeColour(f.grade);
        QLabel *badge = textLabel(f.priced ? QString::number(f.marginPct) + QStringLiteral("% lãi") : QStringLiteral("Chưa gắn giá"),
                                  QStringLiteral("color: %1; background: %2; border-radius: 8px; padding: 3px 8px; font-weight: 700;")
                                      .arg(cssName(colour), tint(colour, 0.12)),
                                  false);
        badge->setObjectName(QStringLiteral("marginBadge"));
        head->addWidget(badge);
    }
    auto *more = new QToolButton;
    more->setObjectName(QStringLiteral("recipeMenuButton"));
    setIconOnly(more, QStringLiteral("more_vert"), Palette::stockMutedText, 22);
    more->setStyleSheet(QStringLiteral("QToolButton { border: none; " THEME_FONT(TITLE_LARGE) " padding: 2px 6px; color: " THEME_STOCK_MUTED_TEXT "; }"));
    // The menu is created for each click and deletes itself on closing. popup returns without
    // waiting, so the actions carry their own copy of the recipe.
    connect(more, &QToolButton::clicked, this, [this, more, recipe] {
        auto *menu = new QMenu(more);
        menu->setObjectName(QStringLiteral("recipeMenu"));
        menu->setAttribute(Qt::WA_DeleteOnClose);
        QAction *edit = menu->addAction(QStringLiteral("✎  Chỉnh sửa"));
        QAction *del = menu->addAction(QStringLiteral("🗑  Xoá"));
        connect(edit, &QAction::triggered, this, [this, recipe] { openForm(recipe); });
        connect(del, &QAction::triggered, this, [this, recipe] { deleteRecipe(recipe); });
        menu->popup(more->mapToGlobal(QPoint(0, more->height())));
    });
    head->addWidget(more);
    col->addLayout(head);
    auto *summary = new QHBoxLayout;
    summary->addWidget(textLabel(QStringLiteral("🥚 ") + QString::number(recipe.ingredientLines.size()) + QStringLiteral(" nguyên liệu"),
                                 QStringLiteral("color: " THEME_STOCK_MUTED_TEXT "; " THEME_FONT(SMALL)), false));
    summary->addWidget(textLabel(QStringLiteral("👥 ") + QString::number(recipe.portionSize.roundToWhole()) + u' ' + recipe.portionUnit,
                                 QStringLiteral("color: " THEME_STOCK_MUTED_TEXT "; " THEME_FONT(SMALL)), false));
    summary->addStretch(1);
    auto *costCol = new QVBoxLayout;
    costCol->setSpacing(0);
    QLabel *costCaption = textLabel(QStringLiteral("Giá vốn"), QStringLiteral("color: " THEME_STOCK_HINT "; " THEME_FONT(CAPTION)), false);
    costCaption->setAlignment(Qt::AlignRight);
    costCol->addWidget(costCaption);
    QLabel *cost = textLabel(fmtMoney(f.cost), QStringLiteral("color: " THEME_STOCK_ACCENT "; font-weight: 800;"), false);
    cost->setObjectName(QStringLiteral("recipeCost"));
    cost->setAlignment(Qt::AlignRight);
    costCol->addWidget(cost);
    summary->addLayout(costCol);
    col->addLayout(summary);
    if (f.priced) {
        const QColor colour = gradeColour(f.grade);
        auto *prices = new QHBoxLayout;
        const auto figure = [](const QString &label, const QString &value, const QString &style) {
            auto *v = new QVBoxLayout;
            v->setSpacing(0);
            v->addWidget(textLabel(label, QStringLiteral("color: " THEME_STOCK_HINT "; " THEME_FONT(CAPTION)), false));
            v->addWidget(textLabel(value, style, false));
            return v;
        };
        prices->addLayout(figure(QStringLiteral("Giá bán"), fmtMoney(f.sellPrice), QStringLiteral("color: " THEME_INK "; font-weight: 700;")), 1);
        // The comparison is strict, so a gross profit of exactly zero gets the danger colour.
        prices->addLayout(figure(QStringLiteral("Lãi gộp"), fmtMoney(f.grossProfit),
                                 QStringLiteral("color: %1; font-weight: 700;").arg(cssName(f.grossProfit > Decimal() ? Palette::gain : Palette::danger))), 1);
        prices->addLayout(figure(QStringLiteral("Tỉ lệ giá vốn"), QString::number(f.foodCostPct) + u'%',
                                 QStringLiteral("color: %1; font-weight: 700;").arg(cssName(colour))), 1);
        col->addLayout(prices);
        auto *bar = new QProgressBar;
        bar->setObjectName(QStringLiteral("foodCostBar"));
        bar->setTextVisible(false);
        bar->setFixedHeight(5);
        bar->setRange(0, 1000);
        // The bar runs from 0 to 1000 to show tenths of a percent: a foodCostBar of 0.354 becomes
        // 354. QProgressBar ignores values outside its range, so the fraction has to lie between 0
        // and 1.
        bar->setValue(int(f.foodCostBar * 1000));
        bar->setStyleSheet(QStringLiteral("QProgressBar { background: " THEME_GAIN_TRACK "; border: none; border-radius: 2px; }"
                                          "QProgressBar::chunk { background: %1; border-radius: 2px; }").arg(cssName(colour)));
        col->addWidget(bar);
    }
    if (f.linked)
        col->addWidget(textLabel(QStringLiteral("🔗 Đã gắn menu POS — Tự trừ kho khi bán"),
                                 QStringLiteral("color: " THEME_GAIN "; " THEME_FONT(SMALL) " border-top: 1px solid " THEME_GAIN_RULE "; padding-top: 6px;")));
    return c;
}

void RecipeListScreen::openDetail(const RecipeModel &recipe, Decimal sellPrice) {
    openKhoPage(this, new RecipeDetailScreen(m_container, recipe, sellPrice), QStringLiteral("/recipe_detail"));
}

// Opens an empty form for nullopt, otherwise a form on a freshly fetched copy of the recipe, since
// the card's copy may be older than what is stored. The parameter is taken by value because the
// coroutine outlives the call that started it.
QCoro::Task<> RecipeListScreen::openForm(std::optional<RecipeModel> recipe) {
    const AwaitGuard guard(this);
    std::optional<RecipeModel> edit = recipe;
    if (recipe) {
        try {
            std::shared_ptr<KhoProRepository> repo = m_container.read(khoProRepositoryProvider);
            // When the fetch finds no recipe, edit keeps the card's copy, just as it does after an
            // exception.
            if (std::optional<RecipeModel> fresh = co_await repo->fetchRecipeById(recipe->id)) edit = fresh;
        } catch (...) {
            // The card's copy is edited instead.
            edit = recipe;
        }
    }
    // The page may have been closed during the fetch, and from here on its members are used.
    if (!guard) co_return;
    auto *form = new RecipeFormScreen(m_container, edit);
    connect(form, &RecipeFormScreen::closed, this, [this, form](bool saved) {
        // Leaving with the back arrow changes nothing, so only a save makes the list load again.
        if (saved) m_container.invalidate(recipesProvider);
        closePage(form);
    });
    openKhoPage(this, form, QStringLiteral("/recipe_form"));
}

// Asks first, then deletes. There are two waits, the dialog and the repository call, and after
// each one the guard is checked before the page or its container is touched.
QCoro::Task<> RecipeListScreen::deleteRecipe(RecipeModel recipe) {
    const AwaitGuard guard(this);
    const QStringList lines{QStringLiteral("Xoá \"") + recipe.name + QStringLiteral("\" — không thể khôi phục.")};
    const QStringList none;
    const auto anchor = QPointer<QWidget>(this);
    const QString name2 = QStringLiteral("deleteRecipeDialog");
    const QString title = QStringLiteral("Xoá công thức?");
    const QString noText = QStringLiteral("Huỷ");
    const QString yesText = QStringLiteral("Xoá");
    const bool yes = co_await confirmDialog(anchor, name2,
                                            title, lines, none, noText,
                                            yesText, Palette::danger);
    if (!guard || !yes) co_return;
    QString failure;
    try {
        std::shared_ptr<KhoProRepository> repo = m_container.read(khoProRepositoryProvider);
        co_await repo->deleteRecipe(recipe.id);
    } catch (...) {
        // The exception is kept as text so that success and failure both go on to the guard check
        // and the invalidation below.
        failure = errorText(std::current_exception());
    }
    if (!guard) co_return;
    if (!failure.isEmpty()) showError(this, QStringLiteral("Lỗi: ") + failure);
    // Also after a failure: a delete whose answer was lost may have happened.
    m_container.invalidate(recipesProvider);
}
