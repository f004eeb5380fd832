#include "screens/report_screen.h"

#include <QDebug>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "core/clock/clock.h"
#include "core/providers/app_providers.h"
#include "core/providers/finance_providers.h"
#include "core/repositories/app_settings_repository.h"
#include "core/providers/provider_view.h"
#include "core/providers/ref.h"
#include "core/providers/dashboard_providers.h"
#include "core/providers/provider_container.h"
#include "core/repositories/dashboard_repository.h"
#include "core/theme/app_theme.h"
#include "core/utils/app_error.h"
#include "core/utils/async_tools.h"
#include "core/utils/money_formatter.h"
#include "core/utils/server_time.h"
#include "core/utils/task_settle.h"
#include "screens/bill_lookup_section.h"
#include "shared/widgets/app_bar.h"
#include "shared/widgets/choice_chip.h"
#include "shared/widgets/date_picker_dialog.h"

namespace {

const QString kMuted = QStringLiteral("color: #6B6258; background: transparent;");

QLabel *plainLabel(const QString &text, int pixelSize, bool bold, QWidget *parent, const QString &style = {}) {
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont f = label->font();
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    label->setFont(f);
    label->setStyleSheet(style.isEmpty() ? QStringLiteral("background: transparent;") : style);
    return label;
}

QFrame *card(QWidget *parent) {
    auto *frame = new QFrame(parent);
    frame->setProperty("card", true);
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(6);
    return frame;
}

// One titled figure of the grid.
QFrame *figure(const QString &title, const QString &value, QWidget *parent) {
    QFrame *frame = card(parent);
    frame->layout()->addWidget(plainLabel(title, 12, false, frame, kMuted));
    QLabel *v = plainLabel(value, 18, true, frame);
    v->setObjectName(QStringLiteral("figure:") + title);
    frame->layout()->addWidget(v);
    return frame;
}

QWidget *line(const QString &left, const QString &right, QWidget *parent) {
    auto *row = new QWidget(parent);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 2, 0, 2);
    h->addWidget(plainLabel(left, 14, false, row), 1);
    QLabel *r = plainLabel(right, 14, true, row);
    r->setWordWrap(false);
    r->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    h->addWidget(r);
    return row;
}

QString money(qint64 amount) { return fmtVnd(double(amount)); }

QString helpText(ReportPeriod p) {
    switch (p) {
    case ReportPeriod::today: return QStringLiteral("Chọn ngày muốn xem");
    case ReportPeriod::week: return QStringLiteral("Chọn tuần muốn xem");
    case ReportPeriod::month: return QStringLiteral("Chọn tháng muốn xem");
    }
    return {};
}

}  // namespace

// ---------------------------------------------------------------------------------------------

ReportPeriodBar::ReportPeriodBar(ReportSelection selection, QWidget *parent) : QWidget(parent), m_selection(std::move(selection)) {
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(16, 12, 16, 4);
    v->setSpacing(8);
    auto *pills = new QHBoxLayout();
    pills->setSpacing(8);
    const QList<std::pair<ReportPeriod, QString>> names{{ReportPeriod::today, QStringLiteral("Hôm nay")},
                                                        {ReportPeriod::week, QStringLiteral("Tuần này")},
                                                        {ReportPeriod::month, QStringLiteral("Tháng này")}};
    for (const auto &[period, name] : names) {
        auto *chip = new ChoiceChip(name, AppTheme::primary(), this);
        chip->setObjectName(QStringLiteral("periodPill"));
        connect(chip, &QAbstractButton::clicked, this, [this, p = period] {
            if (m_selection.period == p) return;
            m_selection.period = p;
            render();
            emit changed();
        });
        m_pills << chip;
        pills->addWidget(chip);
    }
    pills->addStretch(1);
    v->addLayout(pills);

    auto *nav = new QHBoxLayout();
    m_previous = new QPushButton(QStringLiteral("‹"), this);
    m_next = new QPushButton(QStringLiteral("›"), this);
    m_label = new QPushButton(this);
    for (QAbstractButton *b : {m_previous, m_next}) {
        b->setProperty("variant", QStringLiteral("outlined"));
        b->setFixedSize(44, 40);
    }
    m_label->setProperty("variant", QStringLiteral("text"));
    m_label->setObjectName(QStringLiteral("periodLabel"));
    connect(m_previous, &QAbstractButton::clicked, this, [this] {
        m_selection = stepped(m_selection, -1);
        render();
        emit changed();
    });
    connect(m_next, &QAbstractButton::clicked, this, [this] {
        m_selection = stepped(m_selection, +1);
        render();
        emit changed();
    });
    connect(m_label, &QAbstractButton::clicked, this, [this] { detach(pick(), QStringLiteral("ReportScreen")); });
    nav->addWidget(m_previous);
    nav->addWidget(m_label, 1);
    nav->addWidget(m_next);
    v->addLayout(nav);
    render();
}

void ReportPeriodBar::setSelection(const ReportSelection &selection) {
    m_selection = selection;
    render();
}

QAbstractButton *ReportPeriodBar::pill(ReportPeriod period) const { return m_pills.value(int(period)); }

void ReportPeriodBar::render() {
    for (int i = 0; i < m_pills.size(); ++i) static_cast<ChoiceChip *>(m_pills.at(i))->setSelected(i == int(m_selection.period));
    m_label->setText(reportLabel(m_selection, Clock::nowLocal().date()));
}

QCoro::Task<> ReportPeriodBar::pick() {
    QPointer<ReportPeriodBar> self = this;
    const QDate today = Clock::nowLocal().date();
    const QDate first(today.year() - 2, 1, 1);
    const ReportPeriod period = m_selection.period;
    const QDate initial = period == ReportPeriod::today  ? m_selection.day
                          : period == ReportPeriod::week ? m_selection.weekStart.date()
                                                         : QDate(m_selection.year, m_selection.month, 1);
    const QString help = helpText(period);
    QCoro::Task<std::optional<QDate>> dialog = pickDateDialog(self.data(), help, first, today, initial);
    const std::optional<QDate> chosen = co_await std::move(dialog);
    if (!self || !chosen) co_return;
    if (period == ReportPeriod::today) self->m_selection.day = *chosen;
    else if (period == ReportPeriod::week) self->m_selection.weekStart = mondayOf(chosen->startOfDay());
    else {
        self->m_selection.year = chosen->year();
        self->m_selection.month = chosen->month();
    }
    self->render();
    emit self->changed();
}

// ---------------------------------------------------------------------------------------------

ReportTabBase::ReportTabBase(ProviderContainer &container, ReportPeriod start, QWidget *parent)
    : QWidget(parent), m_container(container) {
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    m_bar = new ReportPeriodBar(ReportSelection::startingAt(start, Clock::now()), this);
    outer->addWidget(m_bar);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget(scroll);
    m_body = new QVBoxLayout(content);
    m_body->setContentsMargins(16, 8, 16, 16);
    m_body->setSpacing(10);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);
    connect(m_bar, &ReportPeriodBar::changed, this, [this] { reload(); });
}

ReportTabBase::~ReportTabBase() { *m_alive = false; }

const ReportSelection &ReportTabBase::selection() const { return m_bar->selection(); }

void ReportTabBase::clearBody() {
    while (QLayoutItem *item = m_body->takeAt(0)) {
        if (QWidget *w = item->widget()) w->deleteLater();
        delete item;
    }
}

// ---------------------------------------------------------------------------------------------

RevenueTab::RevenueTab(ProviderContainer &container, QWidget *parent) : ReportTabBase(container, ReportPeriod::today, parent) {
    render();
    reload();
}

RevenueTab::~RevenueTab() { m_hourlySub.cancel(); }

void RevenueTab::reload() { detach(load(), QStringLiteral("ReportScreen")); }

QCoro::Task<> RevenueTab::load() {
    std::shared_ptr<bool> alive = m_alive;
    if (!*alive) co_return;
    const int generation = ++m_generation;
    m_loading = true;
    m_selectedBar.reset();
    m_hourlySub.cancel();
    render();
    const ReportSelection selection = this->selection();
    const std::shared_ptr<DashboardRepository> repository = m_container.read(dashboardRepositoryProvider);
    const std::pair<qint64, qint64> range = rangeFor(selection);
    try {
        if (selection.period == ReportPeriod::today) {
            const DashboardStats stats = co_await repository->getStatsForRange(range.first, range.second);
            if (!*alive || generation != m_generation) co_return;
            m_stats = stats;
            m_daily.clear();
            render();
            QPointer<RevenueTab> self = this;
            m_hourlySub = repository->watchHourlyRevenue(selection.day)
                              .listen(
                                  [self, generation](const QList<HourlyRevenue> &hours) {
                                      if (!self || generation != self->m_generation) return;
                                      self->m_hourly = hours;
                                      self->m_loading = false;
                                      self->render();
                                      emit self->loaded();
                                  },
                                  [self, generation](std::exception_ptr error) {
                                      qDebug().noquote() << QStringLiteral("[ReportScreen] watchHourlyRevenue error: ") + errorText(error);
                                      if (!self || generation != self->m_generation) return;
                                      self->m_hourly.clear();
                                      self->m_loading = false;
                                      self->render();
                                      emit self->loaded();
                                  });
        } else {
            auto stats = std::make_shared<std::optional<DashboardStats>>();
            auto daily = std::make_shared<std::optional<QList<DailyRevenue>>>();
            auto error = std::make_shared<std::exception_ptr>();
            QCoro::Task<> a = settleInto(repository->getStatsForRange(range.first, range.second), stats, error);
            QCoro::Task<> b = settleInto(repository->getDailyRevenue(range.first, range.second), daily, error);
            co_await std::move(a);
            co_await std::move(b);
            if (*error) std::rethrow_exception(*error);
            if (!*alive || generation != m_generation) co_return;
            m_stats = **stats;
            m_daily = **daily;
            m_hourly.clear();
            m_loading = false;
            render();
            emit loaded();
        }
    } catch (...) {
        qDebug().noquote() << QStringLiteral("[ReportScreen] _load error: ") + errorText(std::current_exception());
        if (*alive && generation == m_generation) {
            m_loading = false;
            render();
            emit loaded();
        }
    }
}

void RevenueTab::render() {
    clearBody();
    QWidget *host = body()->parentWidget();
    if (m_loading) body()->addWidget(plainLabel(QStringLiteral("Đang tải…"), 13, false, host, kMuted));
    auto *grid = new QGridLayout();
    grid->setSpacing(10);
    const QList<std::pair<QString, QString>> figures{
        {QStringLiteral("Doanh thu"), money(m_stats.revenue)},
        {QStringLiteral("Đơn hàng"), QString::number(m_stats.orders)},
        {QStringLiteral("Khách hàng"), QString::number(m_stats.customers)},
        {QStringLiteral("TB / đơn"), fmtVnd(m_stats.avgOrderValue.toDouble())},
        {QStringLiteral("Tiền mặt"), money(m_stats.cashRevenue)},
        {QStringLiteral("Chuyển khoản"), money(m_stats.transferRevenue)},
        {QStringLiteral("Thẻ"), money(m_stats.cardRevenue)}};
    for (int i = 0; i < figures.size(); ++i) grid->addWidget(figure(figures[i].first, figures[i].second, host), i / 2, i % 2);
    auto *gridHost = new QWidget(host);
    gridHost->setLayout(grid);
    grid->setContentsMargins(0, 0, 0, 0);
    body()->addWidget(gridHost);

    if (!m_stats.cashierRevenue.isEmpty()) {
        QFrame *c = card(host);
        c->layout()->addWidget(plainLabel(QStringLiteral("Theo thu ngân"), 14, true, c));
        for (auto it = m_stats.cashierRevenue.begin(); it != m_stats.cashierRevenue.end(); ++it)
            c->layout()->addWidget(line(it.key(), money(it.value()), c));
        body()->addWidget(c);
    }
    if (!m_stats.waiterOrders.isEmpty()) {
        QFrame *c = card(host);
        c->layout()->addWidget(plainLabel(QStringLiteral("Theo phục vụ"), 14, true, c));
        for (auto it = m_stats.waiterOrders.begin(); it != m_stats.waiterOrders.end(); ++it)
            c->layout()->addWidget(line(it.key(), QStringLiteral("%1 đơn").arg(it.value()), c));
        body()->addWidget(c);
    }
    QFrame *c = card(host);
    if (!m_daily.isEmpty()) {
        c->layout()->addWidget(plainLabel(QStringLiteral("Theo ngày"), 14, true, c));
        for (const DailyRevenue &d : m_daily)
            c->layout()->addWidget(line(d.date.toString(QStringLiteral("dd/MM")) + QStringLiteral(" · %1 đơn").arg(d.orders), money(d.revenue), c));
    } else {
        c->layout()->addWidget(plainLabel(QStringLiteral("Theo giờ"), 14, true, c));
        for (const HourlyRevenue &h : m_hourly)
            if (h.orders > 0)
                c->layout()->addWidget(line(QStringLiteral("%1:00 · %2 đơn").arg(h.hour, 2, 10, QLatin1Char('0')).arg(h.orders), money(h.revenue), c));
    }
    body()->addWidget(c);
    body()->addStretch(1);
}

// ---------------------------------------------------------------------------------------------

ProductTab::ProductTab(ProviderContainer &container, QWidget *parent) : ReportTabBase(container, ReportPeriod::today, parent) {
    render();
    reload();
}

void ProductTab::reload() { detach(load(true), QStringLiteral("ReportScreen")); }

void ProductTab::selectCategory(std::optional<QString> category) {
    m_category = std::move(category);
    detach(load(false), QStringLiteral("ReportScreen"));
}

QCoro::Task<> ProductTab::load(bool refreshCategories) {
    std::shared_ptr<bool> alive = m_alive;
    if (!*alive) co_return;
    const int generation = ++m_generation;
    m_loading = true;
    render();
    const std::shared_ptr<DashboardRepository> repository = m_container.read(dashboardRepositoryProvider);
    const std::pair<qint64, qint64> range = rangeFor(selection());
    const std::optional<QString> category = m_category;
    try {
        if (refreshCategories || m_categories.isEmpty()) {
            auto top = std::make_shared<std::optional<QList<TopProduct>>>();
            auto sold = std::make_shared<std::optional<QStringList>>();
            auto error = std::make_shared<std::exception_ptr>();
            QCoro::Task<> a = settleInto(repository->getTopProductsForRangeCompat(range.first, range.second, category), top, error);
            QCoro::Task<> b = settleInto(repository->getProductCategoriesSold(range.first, range.second), sold, error);
            co_await std::move(a);
            co_await std::move(b);
            if (*error) std::rethrow_exception(*error);
            if (!*alive || generation != m_generation) co_return;
            QList<TopProduct> products = **top;
            const QStringList categories = **sold;
            const std::optional<QString> keep = category && categories.contains(*category) ? category : std::nullopt;
            if (category && !keep && !categories.isEmpty()) {
                QCoro::Task<QList<TopProduct>> all = repository->getTopProductsForRangeCompat(range.first, range.second, std::nullopt);
                products = co_await std::move(all);
                if (!*alive || generation != m_generation) co_return;
            }
            m_top = products;
            m_categories = categories;
            m_category = keep;
        } else {
            const QList<TopProduct> products = co_await repository->getTopProductsForRangeCompat(range.first, range.second, category);
            if (!*alive || generation != m_generation) co_return;
            m_top = products;
        }
        m_loading = false;
        render();
        emit loaded();
    } catch (...) {
        qDebug().noquote() << QStringLiteral("[ReportScreen] _ProductTab _load error: ") + errorText(std::current_exception());
        if (*alive && generation == m_generation) {
            m_loading = false;
            render();
            emit loaded();
        }
    }
}

void ProductTab::render() {
    clearBody();
    QWidget *host = body()->parentWidget();
    if (m_loading) body()->addWidget(plainLabel(QStringLiteral("Đang tải…"), 13, false, host, kMuted));
    if (!m_categories.isEmpty()) {
        auto *chips = new QWidget(host);
        auto *h = new QHBoxLayout(chips);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(8);
        auto addChip = [&](const QString &label, std::optional<QString> value) {
            auto *chip = new ChoiceChip(label, AppTheme::secondary(), chips);
            chip->setObjectName(QStringLiteral("categoryChip"));
            chip->setSelected(m_category == value);
            connect(chip, &QAbstractButton::clicked, this, [this, value] { selectCategory(value); });
            h->addWidget(chip);
        };
        addChip(QStringLiteral("Tất cả"), std::nullopt);
        for (const QString &c : m_categories) addChip(c.trimmed(), c);
        h->addStretch(1);
        body()->addWidget(chips);
    }
    QFrame *c = card(host);
    c->layout()->addWidget(plainLabel(QStringLiteral("Sản phẩm bán chạy"), 14, true, c));
    if (m_top.isEmpty() && !m_loading) c->layout()->addWidget(plainLabel(QStringLiteral("Chưa có sản phẩm nào được bán"), 13, false, c, kMuted));
    for (int i = 0; i < m_top.size(); ++i) {
        const TopProduct &p = m_top.at(i);
        c->layout()->addWidget(line(QStringLiteral("%1. %2 · SL %3").arg(i + 1).arg(p.productName, p.totalQty.toString()),
                                    money(p.totalRevenue), c));
    }
    body()->addWidget(c);
    body()->addStretch(1);
}

// ---------------------------------------------------------------------------------------------

FinanceReportTab::FinanceReportTab(ProviderContainer &container, QWidget *parent)
    : ReportTabBase(container, ReportPeriod::today, parent) {
    m_loading = false;
    QWidget *host = body()->parentWidget();
    auto *row = new QWidget(host);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(10);
    QFrame *income = figure(QStringLiteral("Thu"), QString(), row);
    QFrame *expense = figure(QStringLiteral("Chi"), QString(), row);
    QFrame *profit = figure(QStringLiteral("Lãi ròng"), QString(), row);
    for (QFrame *f : {income, expense, profit}) h->addWidget(f);
    body()->addWidget(row);
    QLabel *period = plainLabel(QString(), 13, false, host, kMuted);
    body()->addWidget(period);
    body()->addStretch(1);
    QLabel *in = income->findChild<QLabel *>(QStringLiteral("figure:Thu"));
    QLabel *out = expense->findChild<QLabel *>(QStringLiteral("figure:Chi"));
    QLabel *net = profit->findChild<QLabel *>(QStringLiteral("figure:Lãi ròng"));
    QTimer::singleShot(0, this, [this] { syncPeriod(); });
    m_view = std::make_unique<ProviderView>(
        [in, out, net, period](Ref &ref) {
            period->setText(QStringLiteral("Sổ thu chi: ") + ref.watch(periodProvider).label);
            const AsyncValue<FinanceStats> &stats = ref.watch(financeStatsProvider);
            if (const FinanceStats *s = stats.valueOrNull()) {
                in->setText(fmtMoney(s->totalIncome.toDouble()));
                out->setText(fmtMoney(s->totalExpense.toDouble()));
                net->setText((s->profit >= Decimal() ? QStringLiteral("+") : QString()) + fmtMoney(s->profit.toDouble()));
            } else if (stats.hasError()) {
                in->setText(QStringLiteral("Lỗi"));
            }
        },
        container);
}

FinanceReportTab::~FinanceReportTab() { m_view.reset(); }

void FinanceReportTab::syncPeriod() {
    if (!*m_alive) return;
    const std::pair<qint64, qint64> r = rangeFor(selection());
    m_container.notifier(periodProvider)
        .set(DateRange{QDateTime::fromMSecsSinceEpoch(r.first, Qt::UTC), QDateTime::fromMSecsSinceEpoch(r.second, Qt::UTC),
                       reportLabel(selection(), Clock::nowLocal().date())});
    ++m_generation;
    emit loaded();
}

// ---------------------------------------------------------------------------------------------

KhoReportTab::KhoReportTab(ProviderContainer &container, QWidget *parent) : ReportTabBase(container, ReportPeriod::month, parent) {
    render();
    reload();
}

void KhoReportTab::reload() { detach(load(), QStringLiteral("ReportScreen")); }

QCoro::Task<> KhoReportTab::load() {
    std::shared_ptr<bool> alive = m_alive;
    if (!*alive) co_return;
    const int generation = ++m_generation;
    m_loading = true;
    m_error.reset();
    render();
    const std::shared_ptr<DashboardRepository> repository = m_container.read(dashboardRepositoryProvider);
    const std::pair<qint64, qint64> range = rangeFor(selection());
    std::optional<QString> failure;
    std::optional<PurchaseSummary> summary;
    try {
        summary = co_await repository->getPurchaseSummary(range.first, range.second);
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (!*alive || generation != m_generation) co_return;
    if (summary) m_summary = *summary;
    m_error = failure;
    m_loading = false;
    render();
    emit loaded();
}

void KhoReportTab::render() {
    clearBody();
    QWidget *host = body()->parentWidget();
    if (m_loading) body()->addWidget(plainLabel(QStringLiteral("Đang tải…"), 13, false, host, kMuted));
    if (m_error) body()->addWidget(plainLabel(QStringLiteral("Lỗi: ") + *m_error, 13, false, host, QStringLiteral("color: #C62828;")));
    auto *row = new QWidget(host);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(10);
    h->addWidget(figure(QStringLiteral("Tổng nhập"), fmtVnd(m_summary.total.toDouble()), row));
    h->addWidget(figure(QStringLiteral("Phiếu nhập"), QString::number(m_summary.vouchers), row));
    body()->addWidget(row);
    QFrame *c = card(host);
    c->layout()->addWidget(plainLabel(QStringLiteral("Nhập nhiều nhất"), 14, true, c));
    for (const PurchaseSummary::Line &l : m_summary.top)
        c->layout()->addWidget(line(l.name + QStringLiteral(" · SL ") + l.qty.toString(), fmtVnd(l.cost.toDouble()), c));
    body()->addWidget(c);
    body()->addStretch(1);
}

VoidAuditTab::VoidAuditTab(ProviderContainer &container, QWidget *parent) : ReportTabBase(container, ReportPeriod::today, parent) {
    render();
    reload();
}

void VoidAuditTab::reload() { detach(load(), QStringLiteral("ReportScreen")); }

QCoro::Task<> VoidAuditTab::load() {
    std::shared_ptr<bool> alive = m_alive;
    if (!*alive) co_return;
    const int generation = ++m_generation;
    m_loading = true;
    m_error.reset();
    render();
    const std::shared_ptr<DashboardRepository> repository = m_container.read(dashboardRepositoryProvider);
    const std::pair<qint64, qint64> range = rangeFor(selection());
    std::optional<QString> failure;
    std::optional<QJsonArray> found;
    try {
        found = co_await repository->getVoidLog(range.first, range.second);
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (!*alive || generation != m_generation) co_return;
    if (found) m_rows = *found;
    m_error = failure;
    m_loading = false;
    render();
    emit loaded();
}

void VoidAuditTab::render() {
    clearBody();
    QWidget *host = body()->parentWidget();
    if (m_loading) body()->addWidget(plainLabel(QStringLiteral("Đang tải…"), 13, false, host, kMuted));
    if (m_error) body()->addWidget(plainLabel(QStringLiteral("Lỗi: ") + *m_error, 13, false, host, QStringLiteral("color: #C62828;")));
    QFrame *c = card(host);
    c->layout()->addWidget(plainLabel(QStringLiteral("%1 lượt huỷ").arg(m_rows.size()), 14, true, c));
    for (const QJsonValue &v : m_rows) {
        const QJsonObject r = v.toObject();
        const std::optional<QDateTime> at = parseServerTime(r.value(QStringLiteral("created_at")).toString());
        QString left = (at ? at->toString(QStringLiteral("dd/MM HH:mm")) + QStringLiteral(" · ") : QString()) +
                       stats_read::text(r.value(QStringLiteral("label")));
        const QString reason = stats_read::text(r.value(QStringLiteral("reason")));
        if (!reason.isEmpty()) left += QStringLiteral(" · ") + reason;
        c->layout()->addWidget(line(left, fmtVnd(stats_read::asDecimal(r.value(QStringLiteral("amount"))).toDouble()), c));
    }
    body()->addWidget(c);
    body()->addStretch(1);
}

// ---------------------------------------------------------------------------------------------

StaffAttendanceTab::StaffAttendanceTab(ProviderContainer &container, QWidget *parent)
    : ReportTabBase(container, ReportPeriod::month, parent) {
    render();
    reload();
}

void StaffAttendanceTab::reload() { detach(load(), QStringLiteral("ReportScreen")); }

QCoro::Task<> StaffAttendanceTab::load() {
    std::shared_ptr<bool> alive = m_alive;
    if (!*alive) co_return;
    const int generation = ++m_generation;
    m_loading = true;
    m_error.reset();
    render();
    const std::shared_ptr<DashboardRepository> repository = m_container.read(dashboardRepositoryProvider);
    const std::shared_ptr<AppSettingsRepository> settings = m_container.read(settingsRepositoryProvider);
    const std::pair<qint64, qint64> range = rangeFor(selection());
    std::optional<QString> failure;
    std::optional<AttendanceReport> report;
    try {
        const AttendanceConfig place = co_await settings->getAttendanceConfig();
        const std::optional<std::pair<QJsonArray, QJsonArray>> found = co_await repository->getAttendanceRows(range.first, range.second);
        if (found)
            report = attendanceReportOf(found->second, found->first, place.latitude, place.longitude, place.radiusMeters, Clock::nowLocal());
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (!*alive || generation != m_generation) co_return;
    if (report) m_report = *report;
    m_error = failure;
    m_loading = false;
    render();
    emit loaded();
}

void StaffAttendanceTab::render() {
    clearBody();
    QWidget *host = body()->parentWidget();
    if (m_loading) body()->addWidget(plainLabel(QStringLiteral("Đang tải…"), 13, false, host, kMuted));
    if (m_error) body()->addWidget(plainLabel(QStringLiteral("Lỗi: ") + *m_error, 13, false, host, QStringLiteral("color: #C62828;")));
    auto *grid = new QGridLayout();
    grid->setSpacing(10);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(figure(QStringLiteral("Ca làm"), QString::number(m_report.shifts), host), 0, 0);
    grid->addWidget(figure(QStringLiteral("Giờ làm"), m_report.hours.roundedTo(1).toString() + QStringLiteral(" h"), host), 0, 1);
    grid->addWidget(figure(QStringLiteral("Đi muộn"), QString::number(m_report.late), host), 1, 0);
    grid->addWidget(figure(QStringLiteral("Ngoài quán"), QString::number(m_report.away), host), 1, 1);
    auto *gridHost = new QWidget(host);
    gridHost->setLayout(grid);
    body()->addWidget(gridHost);
    QFrame *c = card(host);
    c->layout()->addWidget(plainLabel(QStringLiteral("Theo nhân viên"), 14, true, c));
    for (const StaffReportRow &r : m_report.rows)
        c->layout()->addWidget(line(QStringLiteral("%1 · %2 ca · muộn %3 · ngoài quán %4 · không vị trí %5")
                                        .arg(r.name).arg(r.shifts).arg(r.late).arg(r.away).arg(r.withoutLocation),
                                    r.hours.roundedTo(1).toString() + QStringLiteral(" h"), c));
    body()->addWidget(c);
    body()->addStretch(1);
}

// ---------------------------------------------------------------------------------------------

PendingReportTab::PendingReportTab(ProviderContainer &container, ReportPeriod start, QWidget *parent)
    : ReportTabBase(container, start, parent) {
    m_loading = false;
    body()->addStretch(1);
}

void PendingReportTab::reload() { ++m_generation; }

// ---------------------------------------------------------------------------------------------

EinvoiceReportTab::EinvoiceReportTab(ProviderContainer &container, QWidget *parent) : QWidget(parent) {
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    m_bar = new ReportPeriodBar(ReportSelection::startingAt(ReportPeriod::today, Clock::now()), this);
    v->addWidget(m_bar);
    const std::pair<qint64, qint64> r = range();
    m_section = new BillLookupSection(container, r.first, r.second, m_refresh, this);
    v->addWidget(m_section, 1);
    connect(m_bar, &ReportPeriodBar::changed, this, [this] {
        const std::pair<qint64, qint64> now = range();
        m_section->setPeriod(now.first, now.second, m_refresh);
    });
}

// The week and the month are the current ones; only the day is chosen.
std::pair<qint64, qint64> EinvoiceReportTab::range() const {
    ReportSelection s = ReportSelection::startingAt(m_bar->selection().period, Clock::now());
    s.day = m_bar->selection().day;
    return rangeFor(s);
}

void EinvoiceReportTab::refresh() {
    ++m_refresh;
    const std::pair<qint64, qint64> r = range();
    m_section->setPeriod(r.first, r.second, m_refresh);
}

// ---------------------------------------------------------------------------------------------

const QStringList &ReportScreen::tabTitles() {
    static const QStringList titles{QStringLiteral("Doanh thu"), QStringLiteral("Sản phẩm"), QStringLiteral("Tài chính"),
                                    QStringLiteral("Kho"),       QStringLiteral("Huỷ/Duyệt"), QStringLiteral("Nhân viên"),
                                    QStringLiteral("Voucher"),   QStringLiteral("Hóa đơn")};
    return titles;
}

ReportScreen::ReportScreen(ProviderContainer &container, QWidget *parent) : QWidget(parent) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new AppBar(QStringLiteral("Báo cáo"), this));
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("reportTabs"));
    m_tabs->setDocumentMode(true);
    m_tabs->setUsesScrollButtons(true);
    m_revenue = new RevenueTab(container, m_tabs);
    m_products = new ProductTab(container, m_tabs);
    m_bills = new EinvoiceReportTab(container, m_tabs);
    const QStringList &titles = tabTitles();
    m_tabs->addTab(m_revenue, titles.at(0));
    m_tabs->addTab(m_products, titles.at(1));
    m_tabs->addTab(new FinanceReportTab(container, m_tabs), titles.at(2));
    m_tabs->addTab(new KhoReportTab(container, m_tabs), titles.at(3));
    m_tabs->addTab(new VoidAuditTab(container, m_tabs), titles.at(4));
    m_tabs->addTab(new StaffAttendanceTab(container, m_tabs), titles.at(5));
    m_tabs->addTab(new PendingReportTab(container, ReportPeriod::today, m_tabs), titles.at(6));
    m_tabs->addTab(m_bills, titles.at(7));
    layout->addWidget(m_tabs, 1);
}

ReportTabBase *ReportScreen::tab(int index) const { return qobject_cast<ReportTabBase *>(m_tabs->widget(index)); }
