#pragma once

#include <QJsonArray>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/models/dashboard_stats.h"
#include "core/models/report_period.h"
#include "core/providers/stream.h"

class BillLookupSection;
class ProviderContainer;
class ProviderView;
class QAbstractButton;
class QLabel;
class QTabWidget;
class QVBoxLayout;

// The period controls of a report tab: three pills, previous and next, and a label that opens a
// date picker. Each change is reported once through `changed`.
class ReportPeriodBar : public QWidget {
    Q_OBJECT
public:
    ReportPeriodBar(ReportSelection selection, QWidget *parent = nullptr);

    const ReportSelection &selection() const { return m_selection; }
    void setSelection(const ReportSelection &selection);
    QAbstractButton *pill(ReportPeriod period) const;
    QAbstractButton *previousButton() const { return m_previous; }
    QAbstractButton *nextButton() const { return m_next; }
    QAbstractButton *labelButton() const { return m_label; }

signals:
    void changed();

private:
    QCoro::Task<> pick();
    void render();

    ReportSelection m_selection;
    QList<QAbstractButton *> m_pills;
    QAbstractButton *m_previous;
    QAbstractButton *m_next;
    QAbstractButton *m_label;
};

// A report tab's loads carry a generation: only the latest load of a tab still on screen stores.
class ReportTabBase : public QWidget {
    Q_OBJECT
public:
    ReportTabBase(ProviderContainer &container, ReportPeriod start, QWidget *parent = nullptr);
    ~ReportTabBase() override;

    ReportPeriodBar *periodBar() const { return m_bar; }
    const ReportSelection &selection() const;
    bool isLoading() const { return m_loading; }
    int generation() const { return m_generation; }

signals:
    void loaded();

protected:
    virtual void reload() = 0;
    QVBoxLayout *body() const { return m_body; }
    void clearBody();

    ProviderContainer &m_container;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    int m_generation = 0;
    bool m_loading = true;

private:
    ReportPeriodBar *m_bar;
    QVBoxLayout *m_body;
};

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

// "Sản phẩm": the best sellers of the range, optionally of one category.
class ProductTab : public ReportTabBase {
    Q_OBJECT
public:
    explicit ProductTab(ProviderContainer &container, QWidget *parent = nullptr);

    const QList<TopProduct> &topProducts() const { return m_top; }
    const QStringList &categories() const { return m_categories; }
    const std::optional<QString> &selectedCategory() const { return m_category; }
    void selectCategory(std::optional<QString> category);
    QCoro::Task<> load(bool refreshCategories = true);

protected:
    void reload() override;

private:
    void render();

    std::optional<QString> m_category;
    QList<TopProduct> m_top;
    QStringList m_categories;
};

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

// "Kho": the purchase vouchers of the range.
class KhoReportTab : public ReportTabBase {
    Q_OBJECT
public:
    explicit KhoReportTab(ProviderContainer &container, QWidget *parent = nullptr);

    const PurchaseSummary &summary() const { return m_summary; }
    const std::optional<QString> &error() const { return m_error; }
    QCoro::Task<> load();

protected:
    void reload() override;

private:
    void render();

    PurchaseSummary m_summary;
    std::optional<QString> m_error;
};

// "Huỷ/Duyệt": the cancellation log of the range, newest first.
class VoidAuditTab : public ReportTabBase {
    Q_OBJECT
public:
    explicit VoidAuditTab(ProviderContainer &container, QWidget *parent = nullptr);

    const QJsonArray &rows() const { return m_rows; }
    const std::optional<QString> &error() const { return m_error; }
    QCoro::Task<> load();

protected:
    void reload() override;

private:
    void render();

    QJsonArray m_rows;
    std::optional<QString> m_error;
};

// "Nhân viên": the range's shifts, hours, late and away clock-ins, for the store and by person.
class StaffAttendanceTab : public ReportTabBase {
    Q_OBJECT
public:
    explicit StaffAttendanceTab(ProviderContainer &container, QWidget *parent = nullptr);

    const AttendanceReport &report() const { return m_report; }
    const std::optional<QString> &error() const { return m_error; }
    QCoro::Task<> load();

protected:
    void reload() override;

private:
    void render();

    AttendanceReport m_report;
    std::optional<QString> m_error;
};

// A tab whose figures come with their own loader later: its selection and navigation.
class PendingReportTab : public ReportTabBase {
    Q_OBJECT
public:
    PendingReportTab(ProviderContainer &container, ReportPeriod start, QWidget *parent = nullptr);

protected:
    void reload() override;
};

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
