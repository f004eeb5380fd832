#pragma once

#include <QDate>
#include <QList>
#include <QWidget>
#include <utility>

#include <qcoro/qcorotask.h>

class BillLookupSection;
class ProviderContainer;
class PullToRefresh;
class QAbstractButton;
class QScrollArea;
class ReportDayNavBar;

// "Hóa đơn": the bill look-up over today, a chosen day, this week or this month. Week and month
// are always the current ones; only the day steps.
class EinvoiceReportTab : public QWidget {
    Q_OBJECT
public:
    // The tab's own span, apart from the other tabs' periods.
    enum class Period { today, week, month };

    explicit EinvoiceReportTab(ProviderContainer &container, QWidget *parent = nullptr);

    Period period() const { return m_period; }
    QDate selectedDay() const { return m_selectedDay; }
    int reloadKey() const { return m_reloadKey; }
    // [from, to) in epoch milliseconds, from the local clock now.
    std::pair<qint64, qint64> range() const;

    QAbstractButton *pill(Period period) const { return m_pills.value(int(period)); }
    // Shown for a day only.
    ReportDayNavBar *dayBar() const { return m_dayBar; }
    BillLookupSection *section() const { return m_section; }
    PullToRefresh *pull() const { return m_pull; }
    QScrollArea *scrollArea() const { return m_scroll; }

    // The pull's action: the same range read again; the indicator closes at once.
    QCoro::Task<> refreshAll();
    // The day picker of the day bar; a dismissed picker changes nothing.
    QCoro::Task<> pickDay();

private:
    QWidget *periodPills();
    void choose(Period period);
    void stepDay(int days);
    void apply();

    Period m_period = Period::today;
    QDate m_selectedDay;
    int m_reloadKey = 0;
    QList<QAbstractButton *> m_pills;
    ReportDayNavBar *m_dayBar = nullptr;
    BillLookupSection *m_section = nullptr;
    PullToRefresh *m_pull = nullptr;
    QScrollArea *m_scroll = nullptr;
};
