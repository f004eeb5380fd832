#include "screens/report_tab_finance.h"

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

FinanceReportTab::FinanceReportTab(ProviderContainer &container, QWidget *parent)
    : ReportTabBase(container, ReportPeriod::today, parent) {
    m_loading = false;
    QWidget *host = body()->parentWidget();
    auto *row = new QWidget(host);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(10);
    QFrame *income = figure(QStringLiteral("Thu"), QString(), row);
    QFrame *expense = figure(QStringLiteral("Chi"), QString(), row);
    QFrame *profit = figure(QStringLiteral("Lãi ròng"), QString(), row);
    for (QFrame *f : {income, expense, profit}) h->addWidget(f);
    body()->addWidget(row);
    QLabel *period = plainLabel(QString(), 13, false, host, kMuted);
    body()->addWidget(period);
    body()->addStretch(1);
    QLabel *in = income->findChild<QLabel *>(QStringLiteral("figure:Thu"));
    QLabel *out = expense->findChild<QLabel *>(QStringLiteral("figure:Chi"));
    QLabel *net = profit->findChild<QLabel *>(QStringLiteral("figure:Lãi ròng"));
    QTimer::singleShot(0, this, [this] { syncPeriod(); });
    m_view = std::make_unique<ProviderView>(
        [in, out, net, period](Ref &ref) {
            period->setText(QStringLiteral("Sổ thu chi: ") + ref.watch(periodProvider).label);
            const AsyncValue<FinanceStats> &stats = ref.watch(financeStatsProvider);
            if (const FinanceStats *s = stats.valueOrNull()) {
                in->setText(fmtMoney(s->totalIncome.toDouble()));
                out->setText(fmtMoney(s->totalExpense.toDouble()));
                net->setText((s->profit >= Decimal() ? QStringLiteral("+") : QString()) + fmtMoney(s->profit.toDouble()));
            } else if (stats.hasError()) {
                in->setText(QStringLiteral("Lỗi"));
            }
        },
        container);
}

FinanceReportTab::~FinanceReportTab() { m_view.reset(); }

void FinanceReportTab::syncPeriod() {
    if (!*m_alive) return;
    const std::pair<qint64, qint64> r = rangeFor(selection());
    m_container.notifier(periodProvider)
        .set(DateRange{QDateTime::fromMSecsSinceEpoch(r.first, Qt::UTC), QDateTime::fromMSecsSinceEpoch(r.second, Qt::UTC),
                       reportLabel(selection(), Clock::nowLocal().date())});
    ++m_generation;
    emit loaded();
}
