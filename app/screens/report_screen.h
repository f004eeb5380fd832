#pragma once

#include <QPoint>
#include <optional>

#include <QList>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

#include "core/models/dashboard_stats.h"
#include "core/models/finance_models.h"
#include "screens/report_tab_base.h"
#include "screens/einvoice_report_tab.h"
#include "screens/report_tab_cancellations.h"
#include "screens/report_tab_finance.h"
#include "screens/report_tab_products.h"
#include "screens/report_tab_revenue.h"
#include "screens/report_tab_staff.h"
#include "screens/report_tab_stock.h"
#include "screens/report_tab_voucher.h"

class ProviderContainer;
class ProviderView;
class QAbstractButton;
class QFrame;
class QLabel;
class QTabWidget;

// The "Báo cáo" module page: a navy header with today's and the month's figures, the eight report
// tabs, and above 700 pixels a side panel. A tab is made the first time it is shown, so opening
// the screen loads the revenue tab alone.
class ReportScreen : public QWidget {
    Q_OBJECT
public:
    static const QStringList &tabTitles();

    explicit ReportScreen(ProviderContainer &container, QWidget *parent = nullptr);
    ~ReportScreen() override;

    QTabWidget *tabs() const { return m_tabs; }
    RevenueTab *revenueTab() const;
    ProductTab *productTab() const;
    EinvoiceReportTab *billsTab() const;
    // The tab at `index`, none until it has been shown.
    ReportTabBase *tab(int index) const;
    QWidget *tabContent(int index) const { return m_made.value(index); }

    QFrame *rightPanel() const { return m_panel; }
    QWidget *header() const { return m_header; }
    // How far the header has scrolled away (0: all shown; its height: gone).
    int headerOffset() const { return m_headerOffset; }
    int headerHeight() const;
    static constexpr int kSwipeDistance = 60;
    QAbstractButton *chainButton() const { return m_chain; }
    QAbstractButton *refreshButton() const { return m_refresh; }
    bool isRefreshing() const;
    // The text a header card or side-panel row shows, by its object name ("hero:Hôm nay", "panel:Biên LN").
    QString shownText(const QString &name) const;
    bool monthLoaded() const { return !m_monthLoading; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *makeTab(int index);
    void ensureTab(int index);
    void refresh();
    QCoro::Task<> loadMonth();
    void render();
    void applyWidth();
    void setHeaderOffset(int offset);
    void placeHeader();
    void contentScrolled(int index, int value);

    ProviderContainer &m_container;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    QTabWidget *m_tabs = nullptr;
    QList<QWidget *> m_made;
    QList<QWidget *> m_holders;
    QFrame *m_panel = nullptr;
    QWidget *m_header = nullptr;
    QWidget *m_headerClip = nullptr;
    int m_headerOffset = 0;
    int m_lastScroll = 0;
    bool m_adjustingScroll = false;
    std::optional<QPoint> m_swipeFrom;
    QAbstractButton *m_chain = nullptr;
    QAbstractButton *m_refresh = nullptr;
    QList<QLabel *> m_heroValues;
    std::unique_ptr<ProviderView> m_view;

    // The last value each figure had; zeros until the first.
    DashboardStats m_today;
    FinanceStats m_finance;
    TodayVoidStats m_voids;
    qint64 m_month = 0;
    bool m_todayLoading = true;
    bool m_financeLoading = true;
    bool m_monthLoading = true;
    int m_monthGeneration = 0;
    bool m_compact = false;
};
