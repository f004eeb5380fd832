/*
 * Shows the production orders of one chosen day under a status filter, and lets the user start,
 * complete, cancel or create them. A ProviderView runs build(), which watches the day, orders,
 * recipes and cost plan and refills the chips and cards from scratch. Card buttons start
 * coroutines that mark the order in m_busy, call the repository, then invalidate the order
 * providers so the list is read again. The create sheet keeps its own state, redraws it through
 * refresh(), and reports back by signals. After an await, the guard is tested before members are
 * touched.
 */
#include "modules/kho_chuyen_nghiep/screens/production_order_screen.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/clock/clock.h"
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
#include "modules/kho/screens/kho_page.h"
#include "modules/kho_chuyen_nghiep/screens/kho_pro_rules.h"
#include "modules/kho_chuyen_nghiep/screens/kho_pro_widgets.h"
#include "core/utils/stagger.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/clock_spinner.h"
#include "shared/widgets/entry_motion.h"
#include "shared/widgets/date_picker_dialog.h"
#include "shared/widgets/layout_clear.h"
#include "core/utils/await_guard.h"
#include "shared/widgets/button_spinner.h"
#include "shared/widgets/material_icon_view.h"

using namespace kho_pro;

namespace {

// Appended to the sheet's own style sheet, so the type selectors reach the line edits and the
// combo box inside it.
const QString kInputStyle = QStringLiteral(
    "QLineEdit, QComboBox { background: " THEME_STOCK_FIELD_FILL "; border: 1px solid " THEME_STOCK_FIELD_OUTLINE "; border-radius: 10px; padding: 8px 10px;"
    " color: " THEME_INK "; " THEME_FONT(BODY) " }");

// The cost enters as a whole amount and the quantity as scaled units, so one division by kScale
// gives the money back: a cost of 12000 and a quantity of 2.5 give 30000. The product is formed in
// 128 bits because cost times scaled units could pass 64. The plan's cost is preferred, with the
// recipe's own as fallback; with no recipe there is nothing to multiply and a dash is shown.
QString orderCost(const ProductionOrderModel &order, const RecipeModel *recipe, const RecipeCostPlan *plan) {
    if (!recipe) return QStringLiteral("—");
    // The batch cost × batches, exactly, cut only when printed.
    const __int128 units = __int128(plan ? plan->costOf(*recipe) : recipe->costPerServing()) * order.quantity.units();
    return fmtMoney(double(units) / double(Decimal::kScale));
}

}  // namespace

ProductionOrderScreen::ProductionOrderScreen(ProviderContainer &container, bool asPage, QWidget *parent)
    : QWidget(parent), m_container(container) {
    setObjectName(QStringLiteral("productionOrderScreen"));
    // The ground is painted from the palette rather than a style sheet, which would pass its rule
    // on to the child widgets.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Palette::stockFieldFill);
    setPalette(pal);
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    if (asPage) {
        auto *bar = new QFrame;
        bar->setObjectName(QStringLiteral("productionTitleBar"));
        bar->setStyleSheet(QStringLiteral("#productionTitleBar { background: white; border-bottom: 1px solid " THEME_STOCK_DIVIDER "; }"));
        auto *row = new QHBoxLayout(bar);
        row->setContentsMargins(8, 6, 12, 6);
        auto *back = new QToolButton;
        back->setObjectName(QStringLiteral("backButton"));
        back->setText(QStringLiteral("←"));
        back->setStyleSheet(QStringLiteral("QToolButton { border: none; " THEME_FONT(HEADLINE_SMALL) " padding: 4px 8px; color: " THEME_INK "; }"));
        connect(back, &QToolButton::clicked, this, [this] { closePage(this); });
        row->addWidget(back);
        row->addWidget(textLabel(QStringLiteral("Lệnh sản xuất"), QStringLiteral("font-weight: 700; " THEME_FONT(TITLE) " color: " THEME_INK ";")), 1);
        col->addWidget(bar);
    }
    auto *dayRow = new QHBoxLayout;
    dayRow->setContentsMargins(16, 12, 16, 4);
    dayRow->addWidget(textLabel(QStringLiteral("📅"), {}, false));
    m_day = textLabel({}, QStringLiteral("font-weight: 700; color: " THEME_INK "; " THEME_FONT(BODY_LARGE)), false);
    m_day->setObjectName(QStringLiteral("productionDay"));
    dayRow->addWidget(m_day, 1);
    QPushButton *change = pillButton(QStringLiteral("Đổi ngày"), Palette::stockAccent, false, QStringLiteral("changeDayButton"));
    connect(change, &QPushButton::clicked, this, [this] { pickDate(); });
    dayRow->addWidget(change);
    col->addLayout(dayRow);
    auto *filterHolder = new QWidget;
    m_filters = new QVBoxLayout(filterHolder);
    m_filters->setContentsMargins(16, 4, 16, 4);
    col->addWidget(filterHolder);
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("productionBody"));
    body->setStyleSheet(QStringLiteral("#productionBody { background: " THEME_STOCK_FIELD_FILL "; }"));
    m_list = new QVBoxLayout(body);
    m_list->setContentsMargins(16, 8, 16, 90);
    m_list->setSpacing(10);
    scroll->setWidget(body);
    col->addWidget(scroll, 1);
    auto *fabRow = new QHBoxLayout;
    fabRow->setContentsMargins(16, 8, 16, 14);
    fabRow->addStretch(1);
    QPushButton *fab = pillButton(QStringLiteral("+  Tạo lệnh SX"), Palette::stockAccent, true, QStringLiteral("createProductionButton"));
    connect(fab, &QPushButton::clicked, this, [this] {
        // The recipes are read once at the click, not watched. Until they have a value, the button
        // opens nothing.
        const AsyncValue<QList<RecipeModel>> &recipes = m_container.read(recipesProvider);
        if (const QList<RecipeModel> *list = recipes.valueOrNull()) showCreateSheet(*list);
    });
    fabRow->addWidget(fab);
    col->addLayout(fabRow);
    // Comes last because build() writes to m_day, m_filters and m_list, which must exist before
    // the view can run it.
    m_view = std::make_unique<ProviderView>([this](Ref &ref) { build(ref); }, m_container);
}

ProductionOrderScreen::~ProductionOrderScreen() = default;

// Redraws everything below the title bar. A change in any of the four watched providers runs it
// again, so nothing may be kept in the chips or cards themselves: the filter and the busy orders
// live in members instead.
void ProductionOrderScreen::build(Ref &ref) {
    const QDateTime day = ref.watch(productionSelectedDateProvider);
    const AsyncValue<QList<ProductionOrderModel>> orders = ref.watch(productionOrdersByDateProvider);
    const AsyncValue<QList<RecipeModel>> recipes = ref.watch(recipesProvider);
    // Kept in a member because orderCard() needs it for the cost line; a null plan makes
    // orderCost() fall back to the recipe.
    m_plan = ref.watch(recipeCostPlanProvider);
    m_day->setText(formatProductionDate(day.date(), Clock::nowLocal().date()));

    clearLayout(m_filters);
    auto *chips = new QWidget;
    auto *chipRow = new QHBoxLayout(chips);
    chipRow->setContentsMargins(0, 0, 0, 0);
    chipRow->setSpacing(6);
    // An empty optional stands for all orders, which keeps it apart from every real status text.
    const QList<std::pair<QString, std::optional<QString>>> filters{
        {QStringLiteral("Tất cả"), std::nullopt},
        {QStringLiteral("Chờ"), QStringLiteral("pending")},
        {QStringLiteral("Đang làm"), QStringLiteral("in_progress")},
        {QStringLiteral("Hoàn thành"), QStringLiteral("done")},
        {QStringLiteral("Đã hủy"), QStringLiteral("cancelled")}};
    for (const auto &[label, value] : filters) {
        // Two empty optionals compare equal, so "Tất cả" is the filled chip while no filter is
        // set. The object names come out as "filter_all", "filter_pending" and so on.
        QPushButton *chip = pillButton(label, Palette::stockAccent, value == m_statusFilter,
                                       QStringLiteral("filter_") + value.value_or(QStringLiteral("all")));
        connect(chip, &QPushButton::clicked, this, [this, value] {
            m_statusFilter = value;
            reload();
        });
        chipRow->addWidget(chip);
    }
    chipRow->addStretch(1);
    m_filters->addWidget(chips);

    clearLayout(m_list);
    // The order of the branches matters: loading comes first, and an error is shown only when no
    // value is held. If a read fails while earlier orders are still there, those orders stay on
    // screen.
    if (orders.isLoading()) {
        m_list->addSpacing(24);
        m_list->addWidget(new ClockSpinner(32, Palette::stockAccent), 0, Qt::AlignHCenter);
    } else if (orders.error() && !orders.hasValue()) {
        m_list->addWidget(textLabel(QStringLiteral("Lỗi: ") + errorText(orders.error()), QStringLiteral("color: " THEME_DANGER ";")));
    } else if (const QList<ProductionOrderModel> *all = orders.valueOrNull()) {
        const QList<ProductionOrderModel> shown = filterOrders(*all, m_statusFilter);
        // Tested before the recipes are looked at, so the empty notice does not have to wait for
        // them.
        if (shown.isEmpty()) {
            auto *empty = textLabel(QStringLiteral("🏭\n") + productionEmptyText(m_statusFilter, day.date()),
                                    QStringLiteral("color: " THEME_STOCK_HINT "; " THEME_FONT(BODY) " padding: 40px;"));
            empty->setObjectName(QStringLiteral("productionEmpty"));
            empty->setAlignment(Qt::AlignCenter);
            m_list->addWidget(empty);
        } else if (const QList<RecipeModel> *list = recipes.valueOrNull()) {
            // Cards are made only once the recipes have a value, since the unit and the cost on
            // each card come from its recipe. The index counts shown cards and sets how long each
            // one waits before it enters.
            int index = 0;
            for (const ProductionOrderModel &o : shown) {
                // Stays null when the list no longer has the order's recipe. The card is still
                // drawn, with a dash for its cost, but the order cannot be completed.
                const RecipeModel *recipe = nullptr;
                for (const RecipeModel &r : *list)
                    if (r.id == o.sourceRecipeId) {
                        recipe = &r;
                        break;
                    }
                QWidget *card = orderCard(o, recipe);
                m_list->addWidget(card);
                m_entries.enter(card, o.id, EntryMotion{.duration = std::chrono::milliseconds(250), .delay = staggerDelay(index, 50), .rise = 0.04});
                ++index;
            }
        }
    }
    m_list->addStretch(1);
}

// m_statusFilter and m_busy are plain members that no provider reports, so whoever changes one
// must call this for the screen to follow. The old view is dropped before the new one is made, so
// two views never build into the same layouts.
void ProductionOrderScreen::reload() {
    // Rebuild now without reading again: the filter and the held buttons changed.
    m_view.reset();
    m_view = std::make_unique<ProviderView>([this](Ref &ref) { build(ref); }, m_container);
}

// The status decides which actions a card offers. A pending order can be started, completed or
// cancelled, one in progress can be completed or cancelled, and a done or cancelled one has no
// buttons. While the order is in m_busy its buttons are drawn disabled, so a second action cannot
// be started from the card.
QWidget *ProductionOrderScreen::orderCard(const ProductionOrderModel &order, const RecipeModel *recipe) {
    const bool cancelled = order.status == QLatin1String("cancelled");
    const bool done = order.status == QLatin1String("done");
    const StatusBadge badge = productionBadge(order.status);
    QFrame *c = card(QStringLiteral("productionCard"), cancelled ? nullptr : &KhoTheme::cardShadow());
    c->setProperty("orderId", order.id);
    auto *col = new QVBoxLayout(c);
    col->setContentsMargins(14, 12, 14, 10);
    col->setSpacing(6);
    auto *top = new QHBoxLayout;
    top->addWidget(textLabel(cancelled ? QStringLiteral("⊘") : QStringLiteral("🏭"),
                             QStringLiteral("color: %1; " THEME_FONT(TITLE_LARGE)).arg(cssName(badge.colour)), false));
    auto *name = textLabel(order.recipeTitle, cancelled ? QStringLiteral("font-weight: 700; color: " THEME_STOCK_HINT "; text-decoration: line-through;")
                                                        : QStringLiteral("font-weight: 700; color: " THEME_INK "; " THEME_FONT(BODY_LARGE)));
    top->addWidget(name, 1);
    auto *pill = textLabel(badge.text, QStringLiteral("color: %1; background: %2; border-radius: 8px; padding: 3px 8px; font-weight: 600;")
                                           .arg(cssName(badge.colour), tint(badge.colour, 0.12)), false);
    pill->setObjectName(QStringLiteral("productionBadge"));
    top->addWidget(pill);
    col->addLayout(top);
    col->addWidget(textLabel(fmtQty(order.quantity.toDouble()) + u' ' + batchUnit(recipe) + QStringLiteral("  ·  Giá vốn: ") +
                                 orderCost(order, recipe, m_plan.get()),
                             QStringLiteral("color: " THEME_STOCK_MUTED_TEXT "; " THEME_FONT(LABEL))));
    if (!cancelled && !done) {
        const bool busy = m_busy.contains(order.id);
        // `recipe` points into a list that build() holds only while it runs, but the click
        // handlers live as long as the card. They therefore capture a copy, or an empty optional
        // when the recipe is missing.
        const std::optional<RecipeModel> held = recipe ? std::optional<RecipeModel>(*recipe) : std::nullopt;
        auto *actions = new QHBoxLayout;
        if (order.status == QLatin1String("pending")) {
            QPushButton *start = pillButton(QStringLiteral("▶ Bắt đầu"), Palette::stockAccent, false, QStringLiteral("startOrderButton"));
            start->setEnabled(!busy);
            connect(start, &QPushButton::clicked, this,
                    [this, order, held] { updateStatus(order, held, QStringLiteral("in_progress")); });
            actions->addWidget(start, 1);
        }
        // Offered for pending orders too, so an order may go straight to done without being
        // started.
        QPushButton *complete = pillButton(QStringLiteral("✓ Hoàn thành"), Palette::gain, true, QStringLiteral("completeOrderButton"));
        complete->setEnabled(!busy);
        connect(complete, &QPushButton::clicked, this, [this, order, held] { updateStatus(order, held, QStringLiteral("done")); });
        actions->addWidget(complete, 1);
        col->addLayout(actions);
        auto *cancel = new QPushButton(QStringLiteral("⊘ Hủy lệnh"));
        cancel->setObjectName(QStringLiteral("cancelOrderButton"));
        cancel->setEnabled(!busy);
        cancel->setStyleSheet(QStringLiteral("QPushButton { color: " THEME_DANGER "; background: transparent; border: none; min-height: 0;"
                                             " padding: 4px; font-weight: 600; } QPushButton:disabled { color: " THEME_DANGER_DISABLED_TEXT "; }"));
        connect(cancel, &QPushButton::clicked, this, [this, order] { cancelOrder(order); });
        col->addWidget(cancel);
    }
    // The appended rule has the same selector as the one from card(). Coming later, it wins for
    // the background, while the border and the rounded corners stay.
    if (cancelled) {
        // 55 % strength for a cancelled card.
        c->setStyleSheet(c->styleSheet() + QStringLiteral(" #productionCard { background: " THEME_ALPHA(THEME_WHITE, 0.55) "; }"));
    }
    return c;
}

// Offers the days from 90 before today to 30 after it, opened at the day now chosen. The new day
// reaches the screen through productionSelectedDateProvider, which build() watches, so nothing is
// redrawn here.
QCoro::Task<> ProductionOrderScreen::pickDate() {
    const AwaitGuard guard(this);
    const QDate today = Clock::nowLocal().date();
    const QDateTime selected = m_container.read(productionSelectedDateProvider);
    const QPointer<QWidget> anchor(this);
    const QString title = QStringLiteral("Chọn ngày");
    const QDate first = today.addDays(-90);
    const QDate last = today.addDays(30);
    const QDate shown = selected.date();
    const std::optional<QDate> picked = co_await pickDateDialog(anchor, title, first, last, shown);
    // Stops when the screen went away while the dialog was open, or when no day was picked.
    if (!guard || !picked) co_return;
    // Only the day is replaced; the time of day of the earlier selection is carried over.
    m_container.notifier(productionSelectedDateProvider).pick(QDateTime(*picked, selected.time()));
}

// Moves an order to `status`. "done" takes the longer path of a stock check, a question if
// something is short, and then completion; other statuses are written directly. The order and
// recipe come by value because reload() clears away the card whose handler passed them, while this
// coroutine is still running.
QCoro::Task<> ProductionOrderScreen::updateStatus(ProductionOrderModel order, std::optional<RecipeModel> recipe,
                                                  QString status) {
    const AwaitGuard guard(this);
    // Both the stock check and the completion dereference the recipe, so a missing one must be
    // turned away here. It happens before the order is marked busy, which leaves nothing to undo.
    if (status == QLatin1String("done") && !recipe) {
        showGrey(this, QStringLiteral("Công thức của lệnh này không còn tồn tại, không thể hoàn thành."));
        co_return;
    }
    if (m_busy.contains(order.id)) co_return;
    // Marked before the first await and followed by reload(), so the card's buttons are disabled
    // while the repository works. Each path that continues on this screen has to remove the id
    // again, or the order would stay locked.
    m_busy.insert(order.id);
    reload();
    // The shared pointer is held in the coroutine, so the repository stays alive across the awaits
    // even if the screen does not.
    std::shared_ptr<KhoProRepository> repo = m_container.read(khoProRepositoryProvider);
    QString failure;
    std::optional<QString> message;
    bool refused = false;
    try {
        if (status != QLatin1String("done")) {
            co_await repo->updateProductionStatus(order.id, status);
        } else {
            // A shortage does not forbid completion, it only asks for a yes. With no warnings the
            // question is skipped.
            const QList<StockWarning> warnings = co_await repo->checkStock(*recipe, order.quantity);
            if (!warnings.isEmpty() && guard) {
                const bool go = co_await showWarningDialog(warnings);
                if (!go) refused = true;
            }
            if (!refused) message = co_await repo->completeProductionOrder(order, *recipe);
        }
    } catch (...) {
        // The error is kept as text and shown further down, after the guard has confirmed there is
        // still a screen to show it on.
        failure = errorText(std::current_exception());
    }
    if (!guard) co_return;
    m_busy.remove(order.id);
    // The user backed out before anything was written, so the order lists need no new read; only
    // the buttons have to come back.
    if (refused) {
        reload();
        co_return;
    }
    // Only completion yields a message, so a successful start shows none and is seen by the card's
    // new badge.
    if (!failure.isEmpty()) showError(this, QStringLiteral("Lỗi: ") + failure);
    else if (message) showSuccess(this, *message);
    // Also after a failure: an answer lost on the way may still have completed the order.
    m_container.invalidate(productionOrdersByDateProvider);
    m_container.invalidate(productionOrdersProvider);
    reload();
}

// confirmDialog() picks its red lines by text, so each shortage line goes into both lists as the
// same string. The heading and the closing question go into the first list only and keep the
// normal colour.
QCoro::Task<bool> ProductionOrderScreen::showWarningDialog(QList<StockWarning> warnings) {
    QStringList lines{QStringLiteral("Kho không đủ nguyên liệu:")};
    QStringList red;
    for (const StockWarning &w : warnings) {
        lines << shortageDialogLine(w);
        red << lines.last();
    }
    lines << QStringLiteral("Vẫn muốn hoàn thành?");
    const QPointer<QWidget> anchor(this);
    const QString name = QStringLiteral("shortageDialog");
    const QString title = QStringLiteral("⚠️ Thiếu nguyên liệu");
    const QString no = QStringLiteral("Huỷ");
    const QString yes = QStringLiteral("Vẫn hoàn thành");
    co_return co_await confirmDialog(anchor, name, title, lines, red, no, yes, Palette::caution);
}

// Asks first, and marks the order busy only after a yes, so the card stays usable behind an
// unanswered question.
QCoro::Task<> ProductionOrderScreen::cancelOrder(ProductionOrderModel order) {
    const AwaitGuard guard(this);
    const QStringList lines{QStringLiteral("Lệnh \"") + order.recipeTitle + QStringLiteral("\" sẽ được đánh dấu Đã hủy."),
                            QStringLiteral("Kho không bị thay đổi.")};
    const QStringList none;
    const QPointer<QWidget> anchor(this);
    const QString name = QStringLiteral("cancelOrderDialog");
    const QString title = QStringLiteral("Hủy lệnh sản xuất?");
    const QString no = QStringLiteral("Không");
    const QString cancel = QStringLiteral("Hủy lệnh");
    const bool yes = co_await confirmDialog(anchor, name, title, lines, none, no, cancel, Palette::danger);
    // m_busy is tested after the dialog, not before it, because another action on the same order
    // may have begun while the question was open.
    if (!guard || !yes || m_busy.contains(order.id)) co_return;
    m_busy.insert(order.id);
    reload();
    QString failure;
    try {
        std::shared_ptr<KhoProRepository> repo = m_container.read(khoProRepositoryProvider);
        co_await repo->cancelProductionOrder(order.id);
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (!guard) co_return;
    m_busy.remove(order.id);
    // Done after a failure as well, so the list shows what is stored rather than what this call
    // assumed.
    m_container.invalidate(productionOrdersByDateProvider);
    m_container.invalidate(productionOrdersProvider);
    reload();
    if (!failure.isEmpty()) showError(this, QStringLiteral("Lỗi: ") + failure);
    else showGrey(this, QStringLiteral("Đã hủy lệnh \"") + order.recipeTitle + u'"');
}

// The sheet gets its own copy of the recipes and the day as it is at opening; a later change of
// either on the screen does not reach it. Its two signals are handled apart: `closeRequested` only
// dismisses the host, and `created` only has the order lists read again.
void ProductionOrderScreen::showCreateSheet(const QList<RecipeModel> &recipes) {
    const QDateTime day = m_container.read(productionSelectedDateProvider);
    auto *sheet = new CreateProductionSheet(m_container, recipes, day.date());
    BottomSheetHost *host = BottomSheetHost::open(this, sheet);
    connect(sheet, &CreateProductionSheet::closeRequested, host, [host] { host->dismiss(); });
    connect(sheet, &CreateProductionSheet::created, this, [this] {
        m_container.invalidate(productionOrdersByDateProvider);
        m_container.invalidate(productionOrdersProvider);
    });
}

// The sheet ------------------------------------------------------------------------------------

CreateProductionSheet::CreateProductionSheet(ProviderContainer &container, QList<RecipeModel> recipes, QDate day,
                                             QWidget *parent)
    : QWidget(parent), m_container(container), m_recipes(std::move(recipes)), m_date(day) {
    setObjectName(QStringLiteral("createProductionSheet"));
    setStyleSheet(QStringLiteral("#createProductionSheet { background: white; border-top-left-radius: 18px;"
                                 " border-top-right-radius: 18px; }") + kInputStyle);
    // A plain QWidget subclass does not paint a style sheet background without this attribute, so
    // the white rounded ground would be missing.
    setAttribute(Qt::WA_StyledBackground);
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(20, 12, 20, 18);
    col->setSpacing(10);
    auto *head = new QHBoxLayout;
    head->addWidget(textLabel(QStringLiteral("Tạo lệnh sản xuất"), QStringLiteral(THEME_FONT_WEIGHTED(TITLE_LARGE, STRONG) " color: " THEME_INK ";")), 1);
    auto *close = new QToolButton;
    close->setObjectName(QStringLiteral("closeSheetButton"));
    setIconOnly(close, QStringLiteral("close"), Palette::onSurface, 20);
    close->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 4px; }"));
    connect(close, &QToolButton::clicked, this, &CreateProductionSheet::closeRequested);
    head->addWidget(close);
    col->addLayout(head);
    col->addWidget(textLabel(QStringLiteral("Công thức *"), QStringLiteral("color: " THEME_STOCK_MUTED_TEXT "; " THEME_FONT(SMALL))));
    m_picker = new QComboBox;
    m_picker->setObjectName(QStringLiteral("recipePicker"));
    m_picker->setPlaceholderText(QStringLiteral("Chọn công thức..."));
    // Items are added in the order of m_recipes, which is what lets chooseRecipe() use the
    // picker's index on that list. Do not sort one without the other.
    for (const RecipeModel &r : m_recipes) m_picker->addItem(r.name);
    // The placeholder shows only at index -1. The signal is connected after this, so filling the
    // picker never counts as choosing a recipe.
    m_picker->setCurrentIndex(-1);
    connect(m_picker, &QComboBox::currentIndexChanged, this, &CreateProductionSheet::chooseRecipe);
    col->addWidget(m_picker);
    auto *qtyRow = new QHBoxLayout;
    m_qty = new QLineEdit(QStringLiteral("1"));
    m_qty->setObjectName(QStringLiteral("quantityField"));
    m_qty->setPlaceholderText(QStringLiteral("Số phần"));
    m_qty->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    connect(m_qty, &QLineEdit::textChanged, this, [this] {
        if (m_selected) checkStock();
    });
    qtyRow->addWidget(m_qty, 1);
    m_unit = textLabel(QStringLiteral("phần"), QStringLiteral("color: " THEME_STOCK_MUTED_TEXT ";"), false);
    m_unit->setObjectName(QStringLiteral("quantityUnit"));
    qtyRow->addWidget(m_unit);
    col->addLayout(qtyRow);
    m_note = new QLineEdit;
    m_note->setObjectName(QStringLiteral("noteField"));
    m_note->setPlaceholderText(QStringLiteral("Ghi chú (tuỳ chọn)"));
    col->addWidget(m_note);
    m_warningBox = new QFrame;
    m_warningBox->setObjectName(QStringLiteral("shortageBox"));
    m_warningBox->setStyleSheet(QStringLiteral("#shortageBox { background: " THEME_CAUTION_TINT "; border: 1px solid " THEME_CAUTION "; border-radius: 10px; }"));
    auto *wcol = new QVBoxLayout(m_warningBox);
    wcol->addWidget(textLabel(QStringLiteral("⚠️ Thiếu nguyên liệu"), QStringLiteral("color: " THEME_CAUTION_DARK "; font-weight: 700;")));
    m_warningLines = textLabel({}, QStringLiteral("color: " THEME_CAUTION_DARK ";"));
    m_warningLines->setObjectName(QStringLiteral("shortageLines"));
    wcol->addWidget(m_warningLines);
    col->addWidget(m_warningBox);
    m_estimate = textLabel({}, QStringLiteral("color: " THEME_INK "; font-weight: 600;"));
    m_estimate->setObjectName(QStringLiteral("costEstimate"));
    col->addWidget(m_estimate);
    col->addStretch(1);
    m_submit = pillButton(QStringLiteral("Tạo lệnh sản xuất"), Palette::stockAccent, true, QStringLiteral("submitProductionButton"));
    m_submit->setMinimumHeight(44);
    connect(m_submit, &QPushButton::clicked, this, [this] { submit(); });
    col->addWidget(m_submit);
    setMinimumHeight(420);
    // Sets the starting state: no recipe yet, so the warning box and the estimate are hidden and
    // the button is disabled. It touches widgets made above, so it has to stay at the end.
    refresh();
}

CreateProductionSheet::~CreateProductionSheet() = default;

// An index outside the list, such as -1, is ignored and keeps the earlier choice. The old recipe's
// warnings are cleared before the new check starts, so they are not shown under the new recipe
// while its answer is awaited.
void CreateProductionSheet::chooseRecipe(int index) {
    if (index < 0 || index >= m_recipes.size()) return;
    m_selected = m_recipes[index];
    m_warnings.clear();
    refresh();
    checkStock();
}

// Runs on each change of recipe or quantity, so several checks can be under way at once. Each
// takes the next generation number, and only the newest may write its answer. If choosing a recipe
// takes number 5 and typing a quantity takes 6, a late answer to 5 finds 5 ≠ 6 and is dropped.
QCoro::Task<> CreateProductionSheet::checkStock() {
    if (!m_selected) co_return;
    const AwaitGuard guard(this);
    const int generation = ++m_checkGeneration;
    // Copied because the user can choose another recipe while the check is awaited.
    const RecipeModel recipe = *m_selected;
    const Decimal qty = sheetQuantity(m_qty->text());
    QList<StockWarning> warnings;
    try {
        std::shared_ptr<KhoProRepository> repo = m_container.read(khoProRepositoryProvider);
        warnings = co_await repo->checkStock(recipe, qty);
    } catch (...) {
        // A failed check leaves the last warnings shown.
        co_return;
    }
    if (!guard || generation != m_checkGeneration) co_return;
    m_warnings = warnings;
    refresh();
}

// Derives the sheet's changing parts from m_selected, m_warnings and m_saving. Code that changes
// one of these calls it afterwards rather than setting the widgets itself.
void CreateProductionSheet::refresh() {
    m_unit->setText(batchUnit(m_selected ? &*m_selected : nullptr));
    QStringList lines;
    for (const StockWarning &w : m_warnings) lines << shortageSheetLine(w);
    m_warningLines->setText(lines.join(u'\n'));
    m_warningBox->setVisible(!m_warnings.isEmpty());
    if (m_selected) {
        // Worked as in orderCost(), with the recipe's own serving cost: 15000 at a quantity of 1.5
        // gives 22500. Text that is not a number counts as 1 through sheetQuantity().
        const __int128 units = __int128(m_selected->costPerServing()) * sheetQuantity(m_qty->text()).units();
        m_estimate->setText(QStringLiteral("Tổng giá vốn ước tính: ") + fmtMoney(double(units) / double(Decimal::kScale)));
    }
    m_estimate->setVisible(m_selected.has_value());
    m_submit->setEnabled(m_selected && !m_saving);
    // The busy state is lifted before the label is written and put back last, so the text always
    // goes to an idle button.
    ButtonSpinner::setBusy(m_submit, false);
    m_submit->setText(QStringLiteral("Tạo lệnh sản xuất"));
    ButtonSpinner::setBusy(m_submit, m_saving);
}

// Saves the order and closes the sheet, or shows the error and leaves the sheet open with the
// input intact for another try. A click without a recipe or during a running save does nothing.
QCoro::Task<> CreateProductionSheet::submit() {
    if (!m_selected || m_saving) co_return;
    const AwaitGuard guard(this);
    const Decimal qty = sheetQuantity(m_qty->text());
    // An unacceptable quantity is refused before m_saving is set, so there is no busy state to
    // take back.
    if (const std::optional<QString> refusal = sheetQuantityError(qty)) {
        showError(this, QStringLiteral("Lỗi: ") + *refusal);
        co_return;
    }
    m_saving = true;
    refresh();
    // The picker stays usable during the save, so m_selected may change. The copy makes the
    // success message name the recipe that was actually saved.
    const RecipeModel recipe = *m_selected;
    const std::optional<QString> note = m_note->text().isEmpty() ? std::nullopt : std::optional<QString>(m_note->text());
    QString failure;
    try {
        std::shared_ptr<KhoProRepository> repo = m_container.read(khoProRepositoryProvider);
        // The id is made once and kept for the life of the sheet. A retry after a failure
        // therefore sends the same id, naming the same order instead of a second one.
        if (m_orderId.isEmpty()) m_orderId = repo->newId();
        const QString orderId = m_orderId;
        co_await repo->createProductionOrder(orderId, recipe.id, recipe.name, qty, m_date, note);
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (!guard) co_return;
    m_saving = false;
    if (!failure.isEmpty()) {
        showError(this, QStringLiteral("Lỗi: ") + failure);
        refresh();
        co_return;
    }
    // The message is anchored to the window because the sheet itself is about to close. `created`
    // goes out before `closeRequested`, so the screen has the lists read again before the sheet is
    // dismissed.
    QWidget *anchor = window();
    emit created();
    showSuccess(anchor, QStringLiteral("Đã tạo lệnh sản xuất \"") + recipe.name + u'"');
    emit closeRequested();
}
