#include "screens/report_tab_staff.h"

#include <QDebug>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "core/clock/clock.h"
#include "core/providers/app_providers.h"
#include "core/providers/finance_providers.h"
#include "core/repositories/app_settings_repository.h"
#include "core/providers/provider_view.h"
#include "core/providers/ref.h"
#include "core/providers/dashboard_providers.h"
#include "core/providers/provider_container.h"
#include "core/repositories/dashboard_repository.h"
#include "core/theme/app_theme.h"
#include "core/utils/app_error.h"
#include "core/utils/async_tools.h"
#include "core/utils/money_formatter.h"
#include "core/utils/server_time.h"
#include "core/utils/task_settle.h"
#include "screens/bill_lookup_section.h"
#include "shared/widgets/app_bar.h"
#include "shared/widgets/choice_chip.h"
#include "shared/widgets/date_picker_dialog.h"

using namespace report_ui;

StaffAttendanceTab::StaffAttendanceTab(ProviderContainer &container, QWidget *parent)
    : ReportTabBase(container, ReportPeriod::month, parent) {
    render();
    reload();
}

void StaffAttendanceTab::reload() { detach(load(), QStringLiteral("ReportScreen")); }

QCoro::Task<> StaffAttendanceTab::load() {
    std::shared_ptr<bool> alive = m_alive;
    if (!*alive) co_return;
    const int generation = beginLoad();
    render();
    const std::shared_ptr<DashboardRepository> repository = m_container.read(dashboardRepositoryProvider);
    const std::shared_ptr<AppSettingsRepository> settings = m_container.read(settingsRepositoryProvider);
    const std::pair<qint64, qint64> range = rangeFor(selection());
    std::optional<QString> failure;
    std::optional<AttendanceReport> report;
    try {
        const AttendanceConfig place = co_await settings->getAttendanceConfig();
        const std::optional<std::pair<QJsonArray, QJsonArray>> found = co_await repository->getAttendanceRows(range.first, range.second);
        if (found)
            report = attendanceReportOf(found->second, found->first, place.latitude, place.longitude, place.radiusMeters, Clock::nowLocal());
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (!*alive || generation != m_generation) co_return;
    if (report) m_report = *report;
    m_error = failure;
    m_loading = false;
    render();
    emit loaded();
}

void StaffAttendanceTab::render() {
    clearBody();
    QWidget *host = body()->parentWidget();
    if (m_loading) body()->addWidget(plainLabel(QStringLiteral("Đang tải…"), 13, false, host, kMuted));
    if (m_error) body()->addWidget(plainLabel(QStringLiteral("Lỗi: ") + *m_error, 13, false, host, QStringLiteral("color: #C62828;")));
    auto *grid = new QGridLayout();
    grid->setSpacing(10);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(figure(QStringLiteral("Ca làm"), QString::number(m_report.shifts), host), 0, 0);
    grid->addWidget(figure(QStringLiteral("Giờ làm"), m_report.hours.roundedTo(1).toString() + QStringLiteral(" h"), host), 0, 1);
    grid->addWidget(figure(QStringLiteral("Đi muộn"), QString::number(m_report.late), host), 1, 0);
    grid->addWidget(figure(QStringLiteral("Ngoài quán"), QString::number(m_report.away), host), 1, 1);
    auto *gridHost = new QWidget(host);
    gridHost->setLayout(grid);
    body()->addWidget(gridHost);
    QFrame *c = card(host);
    c->layout()->addWidget(plainLabel(QStringLiteral("Theo nhân viên"), 14, true, c));
    for (const StaffReportRow &r : m_report.rows)
        c->layout()->addWidget(line(QStringLiteral("%1 · %2 ca · muộn %3 · ngoài quán %4 · không vị trí %5")
                                        .arg(r.name).arg(r.shifts).arg(r.late).arg(r.away).arg(r.withoutLocation),
                                    r.hours.roundedTo(1).toString() + QStringLiteral(" h"), c));
    body()->addWidget(c);
    body()->addStretch(1);
}
