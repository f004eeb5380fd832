/*
 * Shows stock reports for a date range in three tabs: food cost, consumption and production
 * orders. A new range or tab ends in load(), which raises m_generation, shows a spinner and starts
 * the coroutine of the current tab. That coroutine awaits the repository, then draws only if the
 * page still exists and its number is still the latest, so a slow answer cannot overwrite a newer
 * one. The range lives in m_range; code that changes it must call refreshBar() and then load() to
 * keep chips, buttons and content in step.
 */
#include "modules/kho_chuyen_nghiep/screens/kho_chuyen_nghiep_report_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTabBar>
#include <QVBoxLayout>

#include "core/clock/clock.h"
#include "core/providers/app_providers.h"
#include "modules/kho_chuyen_nghiep/providers/kho_chuyen_nghiep_providers.h"
#include "core/providers/container/provider_container.h"
#include "core/utils/app_error.h"
#include "core/utils/money_formatter.h"
#include "modules/kho_chuyen_nghiep/screens/kho_pro_widgets.h"
#include "shared/widgets/date_picker_dialog.h"
#include "shared/widgets/layout_clear.h"
#include "core/utils/await_guard.h"
#include "shared/widgets/clock_spinner.h"
#include "core/theme/palette.h"
#include "core/theme/text_styles.h"

using namespace kho_pro;

namespace {

// Asks for the date to be chosen again because the page has no retry button: picking a date goes
// through load() and so runs the queries anew.
const QString kFailed = QStringLiteral("Chưa tải được báo cáo, chọn lại ngày để thử lại");

// Used for both the sales days and the production days, so the two lists look alike and only their
// section titles tell them apart.
QWidget *dayCostRow(const DayAmount &d) {
    QFrame *row = card(QStringLiteral("dayCostRow"), nullptr);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(14, 10, 14, 10);
    h->addWidget(textLabel(d.day, QStringLiteral("color: " THEME_INK ";"), false), 1);
    h->addWidget(textLabel(money(d.amount), QStringLiteral("color: " THEME_STOCK_ACCENT "; font-weight: 700;"), false));
    return row;
}

// `position` is printed as given, so the caller has to count from 1. The fixed minimum width of
// the number keeps the names of rows 9 and 10 in line.
QWidget *consumptionRow(int position, const IngredientUsage &row) {
    QFrame *c = card(QStringLiteral("consumptionRow"), &KhoTheme::subtleShadow());
    auto *h = new QHBoxLayout(c);
    h->setContentsMargins(12, 8, 14, 8);
    h->addWidget(textLabel(QString::number(position), QStringLiteral("color: " THEME_STOCK_HINT "; min-width: 18px;"), false));
    auto *v = new QVBoxLayout;
    v->setSpacing(0);
    // The name is optional; a usage row without one keeps its place and cost and shows a dash.
    v->addWidget(textLabel(row.ingredientName.value_or(QStringLiteral("—")), QStringLiteral("font-weight: 700; color: " THEME_INK ";")));
    v->addWidget(textLabel(consumptionQuantity(row), QStringLiteral("color: " THEME_STOCK_MUTED_TEXT "; " THEME_FONT(SMALL))));
    h->addLayout(v, 1);
    h->addWidget(textLabel(money(row.totalCost), QStringLiteral("color: " THEME_STOCK_ACCENT "; font-weight: 700;"), false));
    return c;
}

// A single colour gives the whole card: a 7 % tint for the fill, 20 % for the border and full
// strength for the text.
QWidget *kpi(const QString &label, int value, QColor colour) {
    auto *f = new QFrame;
    f->setObjectName(QStringLiteral("kpiMini"));
    f->setStyleSheet(QStringLiteral("#kpiMini { background: %1; border: 1px solid %2; border-radius: 12px; }")
                         .arg(tint(colour, 0.07), tint(colour, 0.2)));
    auto *v = new QVBoxLayout(f);
    v->setContentsMargins(12, 8, 12, 8);
    v->addWidget(textLabel(label, QStringLiteral("color: %1; " THEME_FONT(SMALL)).arg(cssName(colour))));
    v->addWidget(textLabel(QString::number(value), QStringLiteral("color: %1; " THEME_FONT_WEIGHTED(HEADLINE, HEAVY)).arg(cssName(colour))));
    return f;
}

}  // namespace

// Starts on the 7-day range. The widgets are all made before refreshBar() and load() at the end,
// because those two write to the chips, the tabs and m_body without null checks.
KhoProReportScreen::KhoProReportScreen(ProviderContainer &container, QWidget *parent)
    : QWidget(parent), m_container(container), m_range(ReportRange::quick(7, Clock::nowLocal())) {
    setObjectName(QStringLiteral("khoProReportScreen"));
    // A plain child widget does not paint its own window colour unless this is set. It colours the
    // area around the chips and tabs; the scrolled body has its own style sheet.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Palette::stockFieldFill);
    setPalette(pal);
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(12, 10, 12, 6);
    bar->setSpacing(6);
    m_fromChip = pillButton({}, Palette::ink, false, QStringLiteral("fromChip"));
    m_toChip = pillButton({}, Palette::ink, false, QStringLiteral("toChip"));
    // The returned task is dropped on purpose of the design of QCoro: a task starts at once and
    // runs on without its handle. The coroutines here therefore check for themselves whether the
    // page is still there.
    connect(m_fromChip, &QPushButton::clicked, this, [this] { pickBound(true); });
    connect(m_toChip, &QPushButton::clicked, this, [this] { pickBound(false); });
    bar->addWidget(m_fromChip);
    bar->addWidget(textLabel(QStringLiteral("→"), QStringLiteral("color: " THEME_STOCK_HINT ";"), false));
    bar->addWidget(m_toChip);
    bar->addStretch(1);
    m_quick7 = pillButton(QStringLiteral("7 ngày"), Palette::stockAccent, true, QStringLiteral("quick7"));
    m_quick30 = pillButton(QStringLiteral("30 ngày"), Palette::stockAccent, false, QStringLiteral("quick30"));
    connect(m_quick7, &QPushButton::clicked, this, [this] { setQuick(7); });
    connect(m_quick30, &QPushButton::clicked, this, [this] { setQuick(30); });
    bar->addWidget(m_quick7);
    bar->addWidget(m_quick30);
    col->addLayout(bar);
    m_tabs = new QTabBar;
    m_tabs->setObjectName(QStringLiteral("reportTabs"));
    m_tabs->addTab(QStringLiteral("Food Cost"));
    m_tabs->addTab(QStringLiteral("Tiêu thụ"));
    m_tabs->addTab(QStringLiteral("Sản lượng"));
    m_tabs->setExpanding(true);
    m_tabs->setStyleSheet(QStringLiteral("QTabBar::tab { padding: 8px 14px; color: " THEME_STOCK_HINT "; font-weight: 600; }"
                                         "QTabBar::tab:selected { color: " THEME_STOCK_ACCENT "; border-bottom: 3px solid " THEME_STOCK_ACCENT "; }"));
    // Connected only after the tabs are added: QTabBar emits currentChanged for the first tab it
    // gets, which would run load() while m_body is still null. The new index is not passed on, as
    // load() reads it from m_tabs.
    connect(m_tabs, &QTabBar::currentChanged, this, [this] { load(); });
    col->addWidget(m_tabs);
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("reportBody"));
    body->setStyleSheet(QStringLiteral("#reportBody { background: " THEME_STOCK_FIELD_FILL "; }"));
    m_body = new QVBoxLayout(body);
    m_body->setContentsMargins(14, 10, 14, 20);
    m_body->setSpacing(8);
    scroll->setWidget(body);
    col->addWidget(scroll, 1);
    refreshBar();
    load();
}

KhoProReportScreen::~KhoProReportScreen() = default;

// Redraws the date chips and quick buttons from m_range alone, so it must run after each change of
// the range.
void KhoProReportScreen::refreshBar() {
    m_fromChip->setText(QStringLiteral("Từ ") + chipDate(m_range.from));
    m_toChip->setText(QStringLiteral("Đến ") + chipDate(m_range.to));
    // Builds a throwaway pill just to copy its style sheet, which leaves the on and off looks
    // defined in one place, pillButton(). The model has no parent and is deleted at once. The
    // accent has to match the one the constructor gave the two buttons.
    const auto style = [](QPushButton *b, bool on) {
        QPushButton *model = pillButton({}, Palette::stockAccent, on);
        b->setStyleSheet(model->styleSheet());
        delete model;
    };
    // A range whose quickDays is neither 7 nor 30 leaves both buttons in the off look.
    style(m_quick7, m_range.quickDays == 7);
    style(m_quick30, m_range.quickDays == 30);
}

// Takes the time anew on every press, so on a page left open past midnight the range counts from
// the current day.
void KhoProReportScreen::setQuick(int days) {
    m_range = ReportRange::quick(days, Clock::nowLocal());
    refreshBar();
    load();
}

// Lets the user pick one end of the range, the start when `from` is true. The page may be
// destroyed while the dialog is open, so members are read before the await and touched again only
// after the guard has been tested.
QCoro::Task<> KhoProReportScreen::pickBound(bool from) {
    const AwaitGuard guard(this);
    const QDateTime now = Clock::nowLocal();
    const QDate initial = (from ? m_range.from : m_range.to).date();
    const auto anchor = QPointer<QWidget>(this);
    const QString title = QStringLiteral("Chọn ngày");
    // 31536000 seconds are 365 days of 86400, so the choice runs from 365 days ago up to today,
    // and future days are outside it.
    auto first = now.addSecs(-31536000).date();
    auto last = now.date();
    const std::optional<QDate> picked = co_await pickDateDialog(anchor, title,
                                                                std::move(first), std::move(last), initial);
    // No date means the dialog gave no choice: the range stays as it was and nothing is reloaded.
    if (!guard || !picked) co_return;
    if (from) m_range.pickFrom(*picked);
    else m_range.pickTo(*picked);
    refreshBar();
    load();
}

// Empties the body before adding the spinner. The loader that finishes later clears the body
// again, which is what removes the spinner.
void KhoProReportScreen::showLoading() {
    clearLayout(m_body);
    auto *spinner = new ClockSpinner(32, Palette::stockAccent);
    spinner->setObjectName(QStringLiteral("reportLoading"));
    m_body->addSpacing(30);
    m_body->addWidget(spinner, 0, Qt::AlignCenter);
    m_body->addStretch(1);
}

// Only appends its message and clears nothing, so loadFoodCost() can also use it beneath the cost
// band. Callers add the closing stretch themselves.
void KhoProReportScreen::showEmpty(const QString &message) {
    auto *l = textLabel(QStringLiteral("📊\n") + message, QStringLiteral("color: " THEME_STOCK_HINT "; padding: 32px; " THEME_FONT(BODY)));
    l->setObjectName(QStringLiteral("emptyReport"));
    l->setAlignment(Qt::AlignCenter);
    m_body->addWidget(l);
}

// Raising the number makes every earlier run stale. If run 4 is still waiting when a tab change
// starts run 5, run 4 resumes, finds 4 != 5 and leaves without drawing. The spinner has to come
// first, because a QCoro task runs inside the call until it first suspends, and whatever it draws
// must not be cleared afterwards.
void KhoProReportScreen::load() {
    const int generation = ++m_generation;
    showLoading();
    switch (m_tabs->currentIndex()) {
    case 0: loadFoodCost(generation); break;
    case 1: loadConsumption(generation); break;
    default: loadProduction(generation); break;
    }
}

// Both queries run one after the other on a copy of the range, so they cover the same days even if
// m_range changes in between. The local shared_ptr keeps the repository alive across the awaits.
// If either query throws, the whole tab shows the failure text, even when the sales had already
// arrived.
QCoro::Task<> KhoProReportScreen::loadFoodCost(int generation) {
    const AwaitGuard guard(this);
    const ReportRange range = m_range;
    std::shared_ptr<KhoProRepository> repo = m_container.read(khoProRepositoryProvider);
    SalesUsage sales;
    CostByDay production;
    bool failed = false;
    try {
        sales = co_await repo->getSalesIngredientUsage(range.from, range.to);
        production = co_await repo->getFoodCostByDate(range.from, range.to);
    } catch (...) {
        // Only noted here, since the page may be gone by now; the message is drawn after the guard
        // and generation checks below.
        failed = true;
    }
    // The guard is tested first, because m_generation is a member and may be read only while the
    // page exists.
    if (!guard || generation != m_generation) co_return;
    clearLayout(m_body);
    if (failed) {
        showEmpty(kFailed);
        m_body->addStretch(1);
        co_return;
    }
    // The total covers sales alone. Production costs are listed further down and not added.
    const Decimal total = totalOf(sales.costByDate);
    // Counts the entries, not the calendar days of the range. A total of 600000 over 3 entries in
    // a 7-day range averages 200000, as the 4 days without an entry are left out. With no entries
    // the average is a dash, which also avoids dividing by zero.
    const qsizetype days = sales.costByDate.size();
    auto *band = new QFrame;
    band->setObjectName(QStringLiteral("costBand"));
    band->setStyleSheet(QStringLiteral("#costBand { background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 " THEME_INK ", stop:1 " THEME_STOCK_BAND_END ");"
                                       " border-radius: 16px; }"));
    auto *bandRow = new QHBoxLayout(band);
    bandRow->setContentsMargins(18, 14, 18, 14);
    // Returns a layout without a parent; addLayout() on the band's row takes ownership, so each
    // result has to be added there.
    const auto stat = [](const QString &label, const QString &value, const QString &name) {
        auto *v = new QVBoxLayout;
        v->addWidget(textLabel(label, QStringLiteral("color: " THEME_ALPHA(THEME_ON_PRIMARY, 0.6) "; " THEME_FONT(SMALL))));
        QLabel *val = textLabel(value, QStringLiteral("color: white; " THEME_FONT_WEIGHTED(HEADLINE_SMALL, HEAVY)), false);
        val->setObjectName(name);
        v->addWidget(val);
        return v;
    };
    bandRow->addLayout(stat(QStringLiteral("Giá vốn NL đã bán"), money(total), QStringLiteral("foodCostTotal")), 1);
    // The average is over the days that sold something.
    const QString average = days == 0 ? QStringLiteral("—")
                                      : fmtMoney(total.toDouble() / double(days));
    bandRow->addLayout(stat(QStringLiteral("TB/ngày"), average, QStringLiteral("foodCostAverage")), 1);
    m_body->addWidget(band);
    m_body->addWidget(textLabel(QStringLiteral("Nguyên liệu bị trừ khi bán × giá vốn hiện tại của nguyên liệu."),
                                QStringLiteral("color: " THEME_STOCK_HINT "; " THEME_FONT(SMALL))));
    m_body->addWidget(sectionTitle(QStringLiteral("📅"), QStringLiteral("Giá vốn theo ngày")));
    // The band above stays in place with its dash as average. The loop that follows then has
    // nothing to add.
    if (sales.costByDate.isEmpty()) showEmpty(QStringLiteral("Chưa có nguyên liệu nào bị trừ khi bán trong kỳ này"));
    for (const DayAmount &d : newestFirst(sales.costByDate)) m_body->addWidget(dayCostRow(d));
    // Unlike the sales list, this section vanishes, title included, when it has no rows.
    if (!production.isEmpty()) {
        m_body->addWidget(sectionTitle(QStringLiteral("🏭"), QStringLiteral("Lệnh sản xuất theo ngày (tính riêng, không cộng ở trên)")));
        for (const DayAmount &d : newestFirst(production)) m_body->addWidget(dayCostRow(d));
    }
    m_body->addStretch(1);
}

// Follows the same course as loadFoodCost(): copy the range, await both lists, check that the run
// is current, then draw. Usage from sales and from production stays in two sections, so an
// ingredient used in both appears twice and its costs are not summed.
QCoro::Task<> KhoProReportScreen::loadConsumption(int generation) {
    const AwaitGuard guard(this);
    const ReportRange range = m_range;
    std::shared_ptr<KhoProRepository> repo = m_container.read(khoProRepositoryProvider);
    SalesUsage sales;
    QList<IngredientUsage> production;
    bool failed = false;
    try {
        sales = co_await repo->getSalesIngredientUsage(range.from, range.to);
        production = co_await repo->getIngredientConsumption(range.from, range.to);
    } catch (...) {
        failed = true;
    }
    if (!guard || generation != m_generation) co_return;
    clearLayout(m_body);
    // The empty text needs both lists to be empty; with one filled, just that section is shown. A
    // failure is told apart by its message.
    if (failed || (sales.ingredients.isEmpty() && production.isEmpty())) {
        showEmpty(failed ? kFailed : QStringLiteral("Chưa có tiêu thụ trong kỳ này"));
        m_body->addStretch(1);
        co_return;
    }
    if (!sales.ingredients.isEmpty()) {
        m_body->addWidget(sectionTitle(QStringLiteral("🛒"), QStringLiteral("Dùng khi bán")));
        // Numbering begins at 1 in each section, so a position ranks a row only within its own
        // list.
        int i = 0;
        for (const IngredientUsage &row : sales.ingredients) m_body->addWidget(consumptionRow(++i, row));
    }
    if (!production.isEmpty()) {
        // The gap separates two sections and is skipped when production is the first one on the
        // page.
        if (!sales.ingredients.isEmpty()) m_body->addSpacing(8);
        m_body->addWidget(sectionTitle(QStringLiteral("🏭"), QStringLiteral("Dùng cho lệnh sản xuất")));
        int i = 0;
        for (const IngredientUsage &row : production) m_body->addWidget(consumptionRow(++i, row));
    }
    m_body->addStretch(1);
}

// Draws counters and one card per order from a single query. It keeps no failure flag, so the
// check after the await is the same for a failed and an empty result.
QCoro::Task<> KhoProReportScreen::loadProduction(int generation) {
    const AwaitGuard guard(this);
    const ReportRange range = m_range;
    std::shared_ptr<KhoProRepository> repo = m_container.read(khoProRepositoryProvider);
    QList<ProductionOrderModel> orders;
    try {
        auto from2 = range.from.date();
        // The end day comes from productionTo(), while the other two tabs pass range.to, so the
        // last day of this list is decided in ReportRange.
        auto to = range.productionTo().date();
        orders = co_await repo->fetchProductionOrders(std::nullopt, std::move(from2), std::move(to));
    } catch (...) {
        // Shown as a range without orders.
        orders.clear();
    }
    if (!guard || generation != m_generation) co_return;
    clearLayout(m_body);
    if (orders.isEmpty()) {
        showEmpty(QStringLiteral("Chưa có lệnh sản xuất trong kỳ này"));
        m_body->addStretch(1);
        co_return;
    }
    // Walks the whole list on each call and matches the status text exactly. An order with some
    // other status is in the total but in none of the four counters, so with one such order among
    // 10 they add up to 9.
    const auto count = [&orders](const char *status) {
        int n = 0;
        for (const ProductionOrderModel &o : orders)
            if (o.status == QLatin1String(status)) ++n;
        return n;
    };
    auto *row1 = new QHBoxLayout;
    row1->addWidget(kpi(QStringLiteral("Tổng lệnh"), int(orders.size()), Palette::ink));
    row1->addWidget(kpi(QStringLiteral("Hoàn thành"), count("done"), Palette::gain));
    m_body->addLayout(row1);
    auto *row2 = new QHBoxLayout;
    row2->addWidget(kpi(QStringLiteral("Đang làm"), count("in_progress"), Palette::stockAccent));
    row2->addWidget(kpi(QStringLiteral("Chờ"), count("pending"), Palette::caution));
    row2->addWidget(kpi(QStringLiteral("Đã hủy"), count("cancelled"), Palette::stockHint));
    m_body->addLayout(row2);
    for (const ProductionOrderModel &o : orders) {
        const bool cancelled = o.status == QLatin1String("cancelled");
        // The caution colour and "Chờ" are the starting values, so they hold for "pending" and for
        // any status the tests below do not name.
        QColor colour = Palette::caution;
        QString label = QStringLiteral("Chờ");
        if (o.status == QLatin1String("done")) colour = Palette::gain, label = QStringLiteral("Hoàn thành");
        else if (o.status == QLatin1String("in_progress")) colour = Palette::stockAccent, label = QStringLiteral("Đang làm");
        else if (cancelled) colour = Palette::stockHint, label = QStringLiteral("Đã hủy");
        QFrame *c = card(QStringLiteral("reportOrderCard"), nullptr);
        auto *h = new QHBoxLayout(c);
        h->setContentsMargins(14, 8, 14, 8);
        auto *v = new QVBoxLayout;
        // A cancelled order stays in the list, greyed and struck through, since it is part of the
        // total as well.
        v->addWidget(textLabel(o.recipeTitle, cancelled ? QStringLiteral("font-weight: 700; color: " THEME_STOCK_HINT "; text-decoration: line-through;")
                                                        : QStringLiteral("font-weight: 700; color: " THEME_INK ";")));
        // Printed without decimals, so a quantity of 2.6 reads "3".
        v->addWidget(textLabel(QString::number(o.quantity.toDouble(), 'f', 0) + QStringLiteral(" phần  ·  ") + o.plannedDay,
                               QStringLiteral("color: " THEME_STOCK_MUTED_TEXT "; " THEME_FONT(SMALL))));
        h->addLayout(v, 1);
        h->addWidget(textLabel(label, QStringLiteral("color: %1; background: %2; border-radius: 8px; padding: 3px 8px;")
                                          .arg(cssName(colour), tint(colour, 0.1)), false));
        m_body->addWidget(c);
    }
    m_body->addStretch(1);
}
