/*
 * Builds a two-page stack, a spinner card and a card of five figures, and lets a provider view
 * rewrite the figures when a watched provider changes. The cells are made before the view, because
 * its callback captures their labels and writes to the stack and the time label. The cells are
 * found again through object names built from their Vietnamese captions, so a caption doubles as a
 * lookup key. The stack's index records the state that valueOf and isWaiting report: 0 is waiting,
 * 1 is figures.
 */
#include "screens/dashboard_today_block.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "core/clock/clock.h"
#include "core/models/dashboard_stats.h"
#include "core/providers/container/provider_view.h"
#include "core/providers/container/ref.h"
#include "core/theme/palette.h"
#include "core/utils/money_formatter.h"
#include "modules/kho/providers/kho_providers.h"
#include "modules/pos/providers/pos_providers.h"
#include "screens/dashboard_text.h"
#include "shared/widgets/module_tile.h"
#include "shared/widgets/clock_spinner.h"

namespace {

// The figure's icon in a rounded square tinted with its colour at 10 %.
class TintedIcon : public QWidget {
public:
    TintedIcon(QString icon, QColor color, QWidget *parent) : QWidget(parent), m_icon(std::move(icon)), m_color(color) {
        setFixedSize(40, 40);
    }
    // The widget paints straight from these two members, so the swap has to request a repaint
    // itself.
    void setLook(const QString &icon, const QColor &color) {
        m_icon = icon;
        m_color = color;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor tint = m_color;
        // The copy alone is made faint; the glyph below is still drawn in the full colour. Its 22
        // px box starts at 9, which centres it in the 40 px square (9 + 22 + 9).
        tint.setAlphaF(0.1f);
        p.setPen(Qt::NoPen);
        p.setBrush(tint);
        p.drawRoundedRect(QRectF(rect()), 12, 12);
        MaterialIcons::paint(p, m_icon, QRectF(9, 9, 22, 22), m_color);
    }

private:
    QString m_icon;
    QColor m_color;
};

}  // namespace

DashboardTodayBlock::DashboardTodayBlock(ProviderContainer &container, QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("dashboardToday"));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(18, 8, 18, 0);
    v->setSpacing(8);
    auto *title = new QHBoxLayout();
    title->addWidget(dashboardLabel(QStringLiteral("Hôm nay"), 17, QFont::Bold, QStringLiteral(THEME_INK), this));
    title->addStretch(1);
    m_time = dashboardLabel(QString(), 12, QFont::Bold, QStringLiteral(THEME_INK), this);
    // Replaces the style sheet set by dashboardLabel as a whole, so the ink colour is repeated
    // here. The font survives because it was set on the widget and not in the sheet.
    m_time->setStyleSheet(QStringLiteral("color: " THEME_INK "; background: " THEME_DASHBOARD_TIME_FILL "; border-radius: 10px; padding: 3px 10px;"));
    title->addWidget(m_time);
    v->addLayout(title);

    m_stack = new QStackedWidget(this);
    auto *waiting = new QFrame(m_stack);
    waiting->setProperty("card", true);
    auto *w = new QVBoxLayout(waiting);
    auto *spinner = new ClockSpinner(28, Palette::primary, waiting, 3);
    spinner->setObjectName(QStringLiteral("todayLoading"));
    w->addWidget(spinner, 0, Qt::AlignCenter);
    auto *figures = new QFrame(m_stack);
    figures->setProperty("card", true);
    auto *grid = new QGridLayout(figures);
    grid->setContentsMargins(16, 12, 16, 12);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(12);
    QLabel *average = cell(QStringLiteral("Giá TB / đơn"), QStringLiteral("trending_up"), QStringLiteral(THEME_SUCCESS), figures);
    QLabel *orders = cell(QStringLiteral("Số đơn"), QStringLiteral("receipt_long"), QStringLiteral(THEME_INFO), figures);
    QLabel *customers = cell(QStringLiteral("Khách hôm nay"), QStringLiteral("people"), QStringLiteral(THEME_OVERTIME_ACCENT), figures);
    QLabel *stock = cell(QStringLiteral("Tồn kho"), QStringLiteral("check_circle"), QStringLiteral(THEME_TEAL_DEEP), figures);
    QLabel *voids = cell(QStringLiteral("Huỷ bàn / bill"), QStringLiteral("delete_sweep"), QStringLiteral(THEME_WARNING), figures);
    // TintedIcon has no Q_OBJECT, so it is looked up as a plain QWidget by name and cast. The name
    // must match the caption given to cell() above.
    auto *stockIcon = static_cast<TintedIcon *>(figures->findChild<QWidget *>(QStringLiteral("todayIcon:Tồn kho")));
    const QList<QLabel *> cells{average, orders, customers, stock, voids};
    // Fills two columns row by row: index 3 (stock) lands in row 1, column 1, and index 4
    // (cancellations) alone in row 2.
    for (int i = 0; i < cells.size(); ++i) grid->addWidget(cells[i]->parentWidget(), i / 2, i % 2);
    m_stack->addWidget(waiting);
    m_stack->addWidget(figures);
    v->addWidget(m_stack);

    m_view = std::make_unique<ProviderView>(
        [this, average, orders, customers, stock, stockIcon, voids](Ref &ref) {
            // Written before the early return, so the time is stamped in the waiting state too. It
            // is the moment of the last rebuild, not a running clock.
            m_time->setText(Clock::nowLocal().toString(QStringLiteral("HH:mm")));
            const AsyncValue<DashboardStats> &today = ref.watch(todayStatsProvider);
            const AsyncValue<QList<StockItem>> &low = ref.watch(lowStockKhoProvider);
            const AsyncValue<TodayVoidStats> &cancelled = ref.watch(todayVoidStatsProvider);
            // Waiting is shown just while there is nothing to show: a reload that still holds a
            // value keeps the figures up, and a first read that failed falls through to the zero
            // figures.
            if (today.isLoading() && !today.valueOrNull()) {
                m_stack->setCurrentIndex(0);
                return;
            }
            const DashboardStats &s = today.valueOrNull() ? *today.valueOrNull() : DashboardStats::zero();
            const qsizetype lowCount = low.valueOrNull() ? low.valueOrNull()->size() : 0;
            average->setText(fmtMoney(s.avgOrderValue));
            orders->setText(QString::number(s.orders));
            customers->setText(QString::number(s.customers));
            stock->setText(lowCount > 0 ? QStringLiteral("%1 món sắp hết").arg(lowCount) : QStringLiteral("Ổn định"));
            stockIcon->setLook(lowCount > 0 ? QStringLiteral("warning") : QStringLiteral("check_circle"),
                               lowCount > 0 ? Palette::error : Palette::tealDeep);
            voids->setText(QStringLiteral("%1 lượt").arg(cancelled.valueOrNull() ? cancelled.valueOrNull()->count : 0));
            m_stack->setCurrentIndex(1);
        },
        container);
}

// The view goes before the base class deletes the child labels its callback points to.
DashboardTodayBlock::~DashboardTodayBlock() { m_view.reset(); }

// Returns the value label, not the box. The constructor reaches the box through parentWidget(), so
// the label must stay a direct child of it.
QLabel *DashboardTodayBlock::cell(const QString &label, const QString &icon, const QString &accent, QWidget *parent) {
    auto *box = new QWidget(parent);
    auto *h = new QHBoxLayout(box);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(10);
    auto *badge = new TintedIcon(icon, QColor(accent), box);
    badge->setObjectName(QStringLiteral("todayIcon:") + label);
    h->addWidget(badge, 0, Qt::AlignVCenter);
    auto *v = new QVBoxLayout;
    v->setSpacing(1);
    QLabel *value = dashboardLabel(QString(), 18, QFont::Bold, QStringLiteral(THEME_INK), box);
    value->setObjectName(QStringLiteral("today:") + label);
    value->setMinimumWidth(0);
    // Ignoring the text's own width keeps a long amount from widening its grid column.
    value->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    v->addWidget(value);
    v->addWidget(dashboardLabel(label, 12, QFont::Normal, QStringLiteral(THEME_DASHBOARD_MUTED_TEXT), box));
    h->addLayout(v, 1);
    return value;
}

QString DashboardTodayBlock::valueOf(const QString &label) const {
    const QLabel *l = findChild<QLabel *>(QStringLiteral("today:") + label);
    // Empty on the waiting page even if the label holds text.
    return l && m_stack->currentIndex() == 1 ? l->text() : QString();
}

bool DashboardTodayBlock::isWaiting() const { return m_stack->currentIndex() == 0; }
