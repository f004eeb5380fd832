#pragma once

#include <utility>

class BillLookupSection;

#include "screens/report_tab_base.h"

// "Hóa đơn": the bill look-up over the tab's own day, week or month.
class EinvoiceReportTab : public QWidget {
    Q_OBJECT
public:
    explicit EinvoiceReportTab(ProviderContainer &container, QWidget *parent = nullptr);

    ReportPeriodBar *periodBar() const { return m_bar; }
    std::pair<qint64, qint64> range() const;
    BillLookupSection *section() const { return m_section; }
    void refresh();

private:
    ReportPeriodBar *m_bar;
    BillLookupSection *m_section;
    int m_refresh = 0;
};
