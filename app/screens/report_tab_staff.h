#pragma once

#include <QColor>
#include <QList>

#include "core/models/dashboard_stats.h"

#include "screens/report_tab_base.h"

class QWidget;

// "Nhân viên": the period's shifts, hours, late and off-location clock-ins, for the store and one
// card a staff member.
class StaffAttendanceTab : public ReportTabBase {
    Q_OBJECT
public:
    explicit StaffAttendanceTab(ProviderContainer &container, QWidget *parent = nullptr);

    const AttendanceReport &report() const { return m_report; }
    qint64 totalShifts() const { return m_report.totalShifts; }
    const Decimal &totalHours() const { return m_report.totalHours; }
    qint64 lateCount() const { return m_report.lateCount; }
    qint64 offLocationCount() const { return m_report.offLocationCount; }
    const QList<StaffReportRow> &rows() const { return m_report.rows; }
    QCoro::Task<> load();

    // The label of a role key compared in lower case ("OWNER" is "Chủ quán"); any other role as stored.
    static QString translateRole(const QString &role);
    // The first character as a person sees it, its marks included, in capitals; "N" without a name.
    static QString avatarLetter(const QString &name);

protected:
    void reload() override;
    void render() override;

private:
    QWidget *buildSummaryCards(QWidget *parent) const;
    QWidget *buildStatCard(const QString &label, const QString &value, const QString &icon, const QColor &colour,
                           QWidget *parent) const;
    QWidget *buildStaffList(QWidget *parent) const;
    QWidget *buildStaffCard(const StaffReportRow &row, QWidget *parent) const;
    static QWidget *buildExceptionBadge(const QString &text, const QColor &colour, QWidget *parent);

    AttendanceReport m_report;
};
