#pragma once

#include <memory>

#include <QList>
#include <optional>

#include "core/models/dashboard_stats.h"
#include "core/providers/container/stream.h"

#include "core/utils/async_tools.h"
#include "screens/report_tab_base.h"
#include "screens/report_tab_revenue_chart.h"

// "Doanh thu": the range's figures, by hour for a day and by day for a week or a month.
class RevenueTab : public ReportTabBase {
    Q_OBJECT
public:
    explicit RevenueTab(ProviderContainer &container, QWidget *parent = nullptr);
    ~RevenueTab() override;

    const DashboardStats &stats() const { return m_stats; }
    const QList<DailyRevenue> &daily() const { return m_daily; }
    const QList<HourlyRevenue> &hourly() const { return m_hourly; }
    bool hasHourlySubscription() const { return m_hourlySub.isActive(); }
    QCoro::Task<> load();

    std::optional<int> selectedBar() const { return m_selectedBar; }
    RevenueChart *chart() const { return m_chart; }
    QList<revenue_chart::ChartPoint> chartPoints() const;
    QAbstractButton *printButton() const { return m_print; }
    QCoro::Task<> printReport();
    // A tap on a bar with revenue selects it, a second one clears it.
    void tapBar(int index);

protected:
    void reload() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void render();
    int windowWidth() const;

    DashboardStats m_stats;
    QList<DailyRevenue> m_daily;
    QList<HourlyRevenue> m_hourly;
    std::optional<int> m_selectedBar;
    StreamSubscription m_hourlySub;
    // What one load stored, for the presses that wait on it.
    struct LoadOutcome {
        ReportSelection selection;
        DashboardStats stats;
        QList<DailyRevenue> daily;
        bool ok = false;
        OneShotEvent done;
        void finish(bool success);
    };
    std::shared_ptr<LoadOutcome> m_outcome;
    QAbstractButton *m_print = nullptr;
    RevenueChart *m_chart = nullptr;
    bool m_wide = false;
};
