#pragma once

#include <QList>
#include <optional>

#include "core/models/dashboard_stats.h"
#include "core/providers/stream.h"

#include "screens/report_tab_base.h"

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

protected:
    void reload() override;

private:
    void render();

    DashboardStats m_stats;
    QList<DailyRevenue> m_daily;
    QList<HourlyRevenue> m_hourly;
    std::optional<int> m_selectedBar;
    StreamSubscription m_hourlySub;
};
