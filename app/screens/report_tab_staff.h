#pragma once

#include <optional>

#include "core/models/dashboard_stats.h"

#include "screens/report_tab_base.h"

// "Nhân viên": the range's shifts, hours, late and away clock-ins, for the store and by person.
class StaffAttendanceTab : public ReportTabBase {
    Q_OBJECT
public:
    explicit StaffAttendanceTab(ProviderContainer &container, QWidget *parent = nullptr);

    const AttendanceReport &report() const { return m_report; }
    QCoro::Task<> load();

protected:
    void reload() override;

private:
    void render();

    AttendanceReport m_report;
};
