#include "screens/dashboard_today_block.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "core/clock/clock.h"
#include "core/models/dashboard_stats.h"
#include "core/providers/provider_view.h"
#include "core/providers/ref.h"
#include "core/utils/money_formatter.h"
#include "modules/kho/kho_providers.h"
#include "modules/pos/providers/pos_providers.h"

namespace {

QLabel *text(const QString &s, int px, bool bold, const QString &color, QWidget *parent) {
    auto *l = new QLabel(s, parent);
    l->setTextFormat(Qt::PlainText);
    QFont f = l->font();
    f.setPixelSize(px);
    f.setBold(bold);
    l->setFont(f);
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color));
    return l;
}

}  // namespace

DashboardTodayBlock::DashboardTodayBlock(ProviderContainer &container, QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("dashboardToday"));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(18, 8, 18, 0);
    v->setSpacing(8);
    auto *title = new QHBoxLayout();
    title->addWidget(text(QStringLiteral("Hôm nay"), 17, true, QStringLiteral("#1C2151"), this));
    title->addStretch(1);
    m_time = text(QString(), 12, true, QStringLiteral("#1C2151"), this);
    m_time->setStyleSheet(QStringLiteral("color: #1C2151; background: #E6E5F0; border-radius: 10px; padding: 3px 10px;"));
    title->addWidget(m_time);
    v->addLayout(title);

    m_stack = new QStackedWidget(this);
    auto *waiting = new QFrame(m_stack);
    waiting->setProperty("card", true);
    auto *w = new QVBoxLayout(waiting);
    w->addWidget(text(QStringLiteral("Đang tải…"), 13, false, QStringLiteral("#6B6258"), waiting), 0, Qt::AlignCenter);
    auto *figures = new QFrame(m_stack);
    figures->setProperty("card", true);
    auto *grid = new QGridLayout(figures);
    grid->setContentsMargins(16, 12, 16, 12);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(12);
    QLabel *average = cell(QStringLiteral("Giá TB / đơn"), QStringLiteral("#2E7D32"), figures);
    QLabel *orders = cell(QStringLiteral("Số đơn"), QStringLiteral("#1565C0"), figures);
    QLabel *customers = cell(QStringLiteral("Khách hôm nay"), QStringLiteral("#6A1B9A"), figures);
    QLabel *stock = cell(QStringLiteral("Tồn kho"), QStringLiteral("#00897B"), figures);
    QLabel *voids = cell(QStringLiteral("Huỷ bàn / bill"), QStringLiteral("#E65100"), figures);
    const QList<QLabel *> cells{average, orders, customers, stock, voids};
    for (int i = 0; i < cells.size(); ++i) grid->addWidget(cells[i]->parentWidget(), i / 2, i % 2);
    m_stack->addWidget(waiting);
    m_stack->addWidget(figures);
    v->addWidget(m_stack);

    m_view = std::make_unique<ProviderView>(
        [this, average, orders, customers, stock, voids](Ref &ref) {
            m_time->setText(Clock::nowLocal().toString(QStringLiteral("HH:mm")));
            const AsyncValue<DashboardStats> &today = ref.watch(todayStatsProvider);
            const AsyncValue<QList<StockItem>> &low = ref.watch(lowStockKhoProvider);
            const AsyncValue<TodayVoidStats> &cancelled = ref.watch(todayVoidStatsProvider);
            if (today.isLoading() && !today.valueOrNull()) {
                m_stack->setCurrentIndex(0);
                return;
            }
            const DashboardStats &s = today.valueOrNull() ? *today.valueOrNull() : DashboardStats::zero();
            const qsizetype lowCount = low.valueOrNull() ? low.valueOrNull()->size() : 0;
            average->setText(fmtMoney(s.avgOrderValue.toDouble()));
            orders->setText(QString::number(s.orders));
            customers->setText(QString::number(s.customers));
            stock->setText(lowCount > 0 ? QStringLiteral("%1 món sắp hết").arg(lowCount) : QStringLiteral("Ổn định"));
            stock->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(lowCount > 0 ? "#C62828" : "#00897B"));
            voids->setText(QStringLiteral("%1 lượt").arg(cancelled.valueOrNull() ? cancelled.valueOrNull()->count : 0));
            m_stack->setCurrentIndex(1);
        },
        container);
}

DashboardTodayBlock::~DashboardTodayBlock() { m_view.reset(); }

QLabel *DashboardTodayBlock::cell(const QString &label, const QString &accent, QWidget *parent) {
    auto *box = new QWidget(parent);
    auto *v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(2);
    v->addWidget(text(label, 12, false, QStringLiteral("#6B6258"), box));
    QLabel *value = text(QString(), 17, true, accent, box);
    value->setObjectName(QStringLiteral("today:") + label);
    v->addWidget(value);
    return value;
}

QString DashboardTodayBlock::valueOf(const QString &label) const {
    const QLabel *l = findChild<QLabel *>(QStringLiteral("today:") + label);
    return l && m_stack->currentIndex() == 1 ? l->text() : QString();
}

bool DashboardTodayBlock::isWaiting() const { return m_stack->currentIndex() == 0; }
