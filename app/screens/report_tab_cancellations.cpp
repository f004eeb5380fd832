#include "screens/report_tab_cancellations.h"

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

VoidAuditTab::VoidAuditTab(ProviderContainer &container, QWidget *parent) : ReportTabBase(container, ReportPeriod::today, parent) {
    render();
    reload();
}

void VoidAuditTab::reload() { detach(load(), QStringLiteral("ReportScreen")); }

QCoro::Task<> VoidAuditTab::load() {
    std::shared_ptr<bool> alive = m_alive;
    if (!*alive) co_return;
    const int generation = ++m_generation;
    m_loading = true;
    m_error.reset();
    render();
    const std::shared_ptr<DashboardRepository> repository = m_container.read(dashboardRepositoryProvider);
    const std::pair<qint64, qint64> range = rangeFor(selection());
    std::optional<QString> failure;
    std::optional<QJsonArray> found;
    try {
        found = co_await repository->getVoidLog(range.first, range.second);
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (!*alive || generation != m_generation) co_return;
    if (found) m_rows = *found;
    m_error = failure;
    m_loading = false;
    render();
    emit loaded();
}

void VoidAuditTab::render() {
    clearBody();
    QWidget *host = body()->parentWidget();
    if (m_loading) body()->addWidget(plainLabel(QStringLiteral("Đang tải…"), 13, false, host, kMuted));
    if (m_error) body()->addWidget(plainLabel(QStringLiteral("Lỗi: ") + *m_error, 13, false, host, QStringLiteral("color: #C62828;")));
    QFrame *c = card(host);
    c->layout()->addWidget(plainLabel(QStringLiteral("%1 lượt huỷ").arg(m_rows.size()), 14, true, c));
    for (const QJsonValue &v : m_rows) {
        const QJsonObject r = v.toObject();
        const std::optional<QDateTime> at = parseServerTime(r.value(QStringLiteral("created_at")).toString());
        QString left = (at ? at->toString(QStringLiteral("dd/MM HH:mm")) + QStringLiteral(" · ") : QString()) +
                       stats_read::text(r.value(QStringLiteral("label")));
        const QString reason = stats_read::text(r.value(QStringLiteral("reason")));
        if (!reason.isEmpty()) left += QStringLiteral(" · ") + reason;
        c->layout()->addWidget(line(left, fmtVnd(stats_read::asDecimal(r.value(QStringLiteral("amount"))).toDouble()), c));
    }
    body()->addWidget(c);
    body()->addStretch(1);
}
