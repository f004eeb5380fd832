/*
 * Joins a period bar to a bill look-up section and keeps the section's time range in step with the
 * bar. A change on the bar or a call to refresh() works out the range again and hands it on with
 * the refresh count. The section is built with its first range, so the bar has to exist before it.
 */
#include "screens/report_tab_bills.h"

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

EinvoiceReportTab::EinvoiceReportTab(ProviderContainer &container, QWidget *parent) : QWidget(parent) {
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    m_bar = new ReportPeriodBar(ReportSelection::startingAt(ReportPeriod::today, Clock::now()), this);
    v->addWidget(m_bar);
    const std::pair<qint64, qint64> r = range();
    // The opening range goes in through the constructor; later ones go through setPeriod().
    m_section = new BillLookupSection(container, r.first, r.second, m_refresh, this);
    v->addWidget(m_section, 1);
    connect(m_bar, &ReportPeriodBar::changed, this, [this] {
        m_bar->setNavigationVisible(m_bar->selection().period == ReportPeriod::today);
        const std::pair<qint64, qint64> now = range();
        m_section->setPeriod(now.first, now.second, m_refresh);
    });
}

// The week and the month are the current ones; only the day is chosen.
std::pair<qint64, qint64> EinvoiceReportTab::range() const {
    // Starting afresh from the clock discards any week or month stored in the bar; the chosen day
    // is then copied back.
    ReportSelection s = ReportSelection::startingAt(m_bar->selection().period, Clock::now());
    s.day = m_bar->selection().day;
    return rangeFor(s);
}

void EinvoiceReportTab::refresh() {
    // Raised before the call, so the section gets a new number even when the range is the same. A
    // period change passes the number unchanged.
    ++m_refresh;
    const std::pair<qint64, qint64> r = range();
    m_section->setPeriod(r.first, r.second, m_refresh);
}
