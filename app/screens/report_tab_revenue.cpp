#include "screens/report_tab_revenue.h"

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

using namespace report_ui;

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
