#include "screens/report_tab_stock.h"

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

KhoReportTab::KhoReportTab(ProviderContainer &container, QWidget *parent) : ReportTabBase(container, ReportPeriod::month, parent) {
    render();
    reload();
}

void KhoReportTab::reload() { detach(load(), QStringLiteral("ReportScreen")); }

QCoro::Task<> KhoReportTab::load() {
    std::shared_ptr<bool> alive = m_alive;
    if (!*alive) co_return;
    const int generation = beginLoad();
    render();
    const std::shared_ptr<DashboardRepository> repository = m_container.read(dashboardRepositoryProvider);
    const std::pair<qint64, qint64> range = rangeFor(selection());
    std::optional<QString> failure;
    std::optional<PurchaseSummary> summary;
    try {
        summary = co_await repository->getPurchaseSummary(range.first, range.second);
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (!*alive || generation != m_generation) co_return;
    if (summary) m_summary = *summary;
    m_error = failure;
    m_loading = false;
    render();
    emit loaded();
}

void KhoReportTab::render() {
    clearBody();
    QWidget *host = body()->parentWidget();
    if (m_loading) body()->addWidget(plainLabel(QStringLiteral("Đang tải…"), 13, false, host, kMuted));
    if (m_error) body()->addWidget(plainLabel(QStringLiteral("Lỗi: ") + *m_error, 13, false, host, QStringLiteral("color: #C62828;")));
    auto *row = new QWidget(host);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(10);
    h->addWidget(figure(QStringLiteral("Tổng nhập"), fmtVnd(m_summary.total.toDouble()), row));
    h->addWidget(figure(QStringLiteral("Phiếu nhập"), QString::number(m_summary.vouchers), row));
    body()->addWidget(row);
    QFrame *c = card(host);
    c->layout()->addWidget(plainLabel(QStringLiteral("Nhập nhiều nhất"), 14, true, c));
    for (const PurchaseSummary::Line &l : m_summary.top)
        c->layout()->addWidget(line(l.name + QStringLiteral(" · SL ") + l.qty.toString(), fmtVnd(l.cost.toDouble()), c));
    body()->addWidget(c);
    body()->addStretch(1);
}
