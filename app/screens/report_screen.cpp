#include "screens/report_screen.h"

#include <QTabWidget>
#include <QVBoxLayout>

#include "shared/widgets/app_bar.h"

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
