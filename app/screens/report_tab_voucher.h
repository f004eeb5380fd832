#pragma once


#include "screens/report_tab_base.h"

// A tab whose figures come with their own loader later: its selection and navigation.
class PendingReportTab : public ReportTabBase {
    Q_OBJECT
public:
    PendingReportTab(ProviderContainer &container, ReportPeriod start, QWidget *parent = nullptr);

protected:
    void reload() override;
};
