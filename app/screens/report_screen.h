#pragma once

#include <QStringList>
#include <QWidget>

#include "screens/report_tab_base.h"
#include "screens/report_tab_bills.h"
#include "screens/report_tab_cancellations.h"
#include "screens/report_tab_finance.h"
#include "screens/report_tab_products.h"
#include "screens/report_tab_revenue.h"
#include "screens/report_tab_staff.h"
#include "screens/report_tab_stock.h"
#include "screens/report_tab_voucher.h"

class ProviderContainer;
class QTabWidget;

// The "Báo cáo" module page: a header and the eight report tabs.
class ReportScreen : public QWidget {
    Q_OBJECT
public:
    static const QStringList &tabTitles();

    explicit ReportScreen(ProviderContainer &container, QWidget *parent = nullptr);

    QTabWidget *tabs() const { return m_tabs; }
    RevenueTab *revenueTab() const { return m_revenue; }
    ProductTab *productTab() const { return m_products; }
    EinvoiceReportTab *billsTab() const { return m_bills; }
    ReportTabBase *tab(int index) const;

private:
    QTabWidget *m_tabs;
    RevenueTab *m_revenue;
    ProductTab *m_products;
    EinvoiceReportTab *m_bills;
};
