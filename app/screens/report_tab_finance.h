#pragma once

#include <memory>

class ProviderView;

#include "screens/report_tab_base.h"

// "Tài chính": points the cash book's shared period at the tab's selection and shows the cash
// book's figures of that period.
class FinanceReportTab : public ReportTabBase {
    Q_OBJECT
public:
    explicit FinanceReportTab(ProviderContainer &container, QWidget *parent = nullptr);
    ~FinanceReportTab() override;

    void syncPeriod();

protected:
    void reload() override { syncPeriod(); }

private:
    std::unique_ptr<ProviderView> m_view;
};
