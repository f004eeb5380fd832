#pragma once

#include <optional>

#include "core/models/dashboard_stats.h"

#include "screens/report_tab_base.h"

// "Kho": the purchase vouchers of the range.
class KhoReportTab : public ReportTabBase {
    Q_OBJECT
public:
    explicit KhoReportTab(ProviderContainer &container, QWidget *parent = nullptr);

    const PurchaseSummary &summary() const { return m_summary; }
    QCoro::Task<> load();

protected:
    void reload() override;

private:
    void render();

    PurchaseSummary m_summary;
};
