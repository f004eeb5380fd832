/*
 * Builds the narrow panel beside the dashboard, with a card of today's figures and a card of items
 * running low, and a separate low-stock card that its owner fills with names. The panel's fixed
 * widgets are made once in its constructor. After that a ProviderView callback reads three
 * providers and writes into the kept labels, replacing the item rows only when the shortened list
 * differs from the last one drawn. The reading methods at the end find widgets by the object names
 * given while building, so both ends must use the same strings.
 */
#include "screens/dashboard_side_panel.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/models/dashboard_stats.h"
#include "core/providers/container/provider_view.h"
#include "core/providers/container/ref.h"
#include "core/utils/money_formatter.h"
#include "modules/kho/providers/kho_providers.h"
#include "modules/pos/providers/pos_providers.h"
#include "screens/dashboard_rules.h"
#include "screens/dashboard_text.h"
#include "shared/widgets/elided_label.h"
#include "shared/widgets/layout_clear.h"
#include "core/theme/palette.h"

namespace {

const QString kIndigoHex = QStringLiteral(THEME_PRIMARY);


// The line is the style sheet's background showing through a frame one pixel high. Each gap needs
// its own call, because a widget can sit in only one place in a layout.
QWidget *divider(QWidget *parent) {
    auto *line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: " THEME_RULE_WARM ";"));
    return line;
}

// A white rounded card: the icon and title in indigo, a thin line, then the body.
QFrame *dashboardCard(const QString &icon, const QString &title, QVBoxLayout *&body, QWidget *parent) {
    auto *frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("dRightCard"));
    // The id selector keeps this white, rounded style on the card itself; a bare rule would also
    // reach the labels and rows inside it.
    frame->setStyleSheet(QStringLiteral("#dRightCard { background: white; border-radius: 16px; border: none; }"));
    auto *shadow = new QGraphicsDropShadowEffect(frame);
    shadow->setBlurRadius(18);
    shadow->setOffset(0, 3);
    shadow->setColor(Palette::translucent(Palette::shade, 26));
    frame->setGraphicsEffect(shadow);
    auto *v = new QVBoxLayout(frame);
    v->setContentsMargins(14, 12, 14, 12);
    v->setSpacing(8);
    auto *head = new QHBoxLayout;
    head->addWidget(dashboardLabel(icon, 15, QFont::Normal, kIndigoHex, frame));
    head->addWidget(dashboardLabel(title, 14, QFont::Bold, kIndigoHex, frame), 1);
    v->addLayout(head);
    v->addWidget(divider(frame));
    // The body goes back through the reference parameter, so the caller adds its rows after the
    // card is built and can keep the pointer for later updates.
    body = new QVBoxLayout;
    body->setSpacing(6);
    v->addLayout(body);
    return frame;
}

// A dot in the colour, the label, and the bold value in the colour at the right end.
QLabel *statRow(const QString &label, const QString &color, QVBoxLayout *body, QWidget *parent) {
    auto *row = new QWidget(parent);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 2, 0, 2);
    h->setSpacing(8);
    auto *dot = new QFrame(row);
    dot->setFixedSize(8, 8);
    dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 4px;").arg(color));
    h->addWidget(dot);
    h->addWidget(dashboardLabel(label, 13, QFont::Normal, QStringLiteral(THEME_DASHBOARD_TEXT), row), 1);
    QLabel *value = dashboardLabel(QString(), 13, QFont::Bold, color, row);
    // valueOf() looks the label up by this name, for example "dStat:Doanh thu", so the prefix must
    // be the same in both places.
    value->setObjectName(QStringLiteral("dStat:") + label);
    h->addWidget(value);
    body->addWidget(row);
    return value;
}

}  // namespace

// Only the heading is built here. The rows below it come from setNames(), which fills m_lines.
LowStockWarning::LowStockWarning(QWidget *parent) : QFrame(parent) {
    setObjectName(QStringLiteral("lowStockWarning"));
    setStyleSheet(QStringLiteral("#lowStockWarning { background: " THEME_HOT_TINT "; border: 1px solid " THEME_CAUTION_BORDER_WARM "; border-radius: 16px; }"));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(14, 12, 14, 12);
    v->setSpacing(10);
    auto *head = new QHBoxLayout;
    QLabel *icon = dashboardLabel(QStringLiteral("📦"), 15, QFont::Normal, QStringLiteral(THEME_HOT), this);
    icon->setStyleSheet(QStringLiteral("background: " THEME_HOT_TINT_STRONG "; border-radius: 8px; padding: 4px;"));
    head->addWidget(icon);
    head->addWidget(dashboardLabel(QStringLiteral("Sắp hết hàng"), 14, QFont::Bold, QStringLiteral(THEME_CAUTION_TEXT_WARM), this), 1);
    head->addWidget(dashboardLabel(QStringLiteral("Nhập thêm →"), 12, QFont::DemiBold, QStringLiteral(THEME_HOT), this));
    v->addLayout(head);
    m_lines = new QVBoxLayout;
    m_lines->setSpacing(8);
    v->addLayout(m_lines);
}

// Replaces all the rows unless the list is the same in content and order. Each name gets a row,
// with no limit applied here, and an empty list leaves just the heading: whether the card is
// visible is left to the caller.
void LowStockWarning::setNames(const QStringList &names) {
    if (names == m_names) return;
    m_names = names;
    clearLayout(m_lines, ClearedWidgets::deletedNow);
    for (const QString &name : names) {
        auto *row = new QWidget(this);
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        auto *dot = new QFrame(row);
        dot->setFixedSize(7, 7);
        dot->setStyleSheet(QStringLiteral("background: " THEME_HOT_BRIGHT "; border-radius: 3px;"));
        h->addWidget(dot);
        auto *label = new ElidedLabel(row);
        styleDashboardLabel(label, 13, QFont::Bold, QStringLiteral(THEME_DASHBOARD_TEXT));
        label->setFullText(name);
        h->addWidget(label, 1);
        m_lines->addWidget(row);
        // A child made while its parent is on screen starts hidden; showing it here avoids waiting
        // for the layout's queued show.
        row->show();
    }
}

DashboardSidePanel::DashboardSidePanel(ProviderContainer &container, QWidget *parent) : QFrame(parent) {
    setObjectName(QStringLiteral("dashboardSidePanel"));
    setFixedWidth(kWidth);
    setStyleSheet(QStringLiteral("#dashboardSidePanel { background: " THEME_SURFACE "; }"));
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The page has no parent at first; the scroll area takes ownership in setWidget() below.
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("dashboardSidePage"));
    page->setStyleSheet(QStringLiteral("#dashboardSidePage { background: " THEME_SURFACE "; }"));
    auto *v = new QVBoxLayout(page);
    v->setContentsMargins(14, 16, 14, 16);
    v->setSpacing(14);
    QVBoxLayout *body = nullptr;
    QFrame *today = dashboardCard(QStringLiteral("📊"), QStringLiteral("Hôm nay"), body, page);
    m_revenue = statRow(QStringLiteral("Doanh thu"), QStringLiteral(THEME_POSITIVE), body, today);
    body->addWidget(divider(today));
    m_orders = statRow(QStringLiteral("Số đơn"), QStringLiteral(THEME_HOT), body, today);
    body->addWidget(divider(today));
    m_customers = statRow(QStringLiteral("Khách"), kIndigoHex, body, today);
    body->addWidget(divider(today));
    m_average = statRow(QStringLiteral("TB/đơn"), QStringLiteral(THEME_CAUTION_DEEP), body, today);
    body->addWidget(divider(today));
    m_cancelled = statRow(QStringLiteral("Huỷ Bàn / Huỷ Bill"), QStringLiteral(THEME_CANCEL_STAT), body, today);
    v->addWidget(today);
    // m_lowLines is set by this call through the reference parameter, and the callback below
    // refills it.
    m_lowCard = dashboardCard(QStringLiteral("⚠️"), QStringLiteral("Hàng sắp hết"), m_lowLines, page);
    m_lowCard->hide();
    v->addWidget(m_lowCard);
    // The stretch takes the spare height, so the cards stay at the top, also when the low-stock
    // card is hidden.
    v->addStretch(1);
    scroll->setWidget(page);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);

    // Created last because the callback writes to the labels and the low-stock card made above.
    m_view = std::make_unique<ProviderView>(
        [this](Ref &ref) {
            const AsyncValue<DashboardStats> &today = ref.watch(todayStatsProvider);
            const AsyncValue<TodayVoidStats> &voids = ref.watch(todayVoidStatsProvider);
            const AsyncValue<QList<StockItem>> &low = ref.watch(lowStockKhoProvider);
            // Without a value the figures fall back to zero(), so the labels still show numbers.
            const DashboardStats &s = today.valueOrNull() ? *today.valueOrNull() : DashboardStats::zero();
            m_revenue->setText(fmtMoney(s.revenue));
            m_orders->setText(QString::number(s.orders));
            m_customers->setText(QString::number(s.customers));
            m_average->setText(fmtMoney(s.avgOrderValue));
            m_cancelled->setText(QString::number(voids.valueOrNull() ? voids.valueOrNull()->count : 0) +
                                 QStringLiteral(" lượt"));
            const QList<StockItem> all = low.valueOrNull() ? *low.valueOrNull() : QList<StockItem>();
            const QList<StockItem> items = all.mid(0, kLowStockLines);
            // Set before the early return, so visibility follows the current list on each run. A
            // first result that is empty equals the initial m_lowShown and returns with the card
            // hidden.
            m_lowCard->setVisible(!items.isEmpty());
            // The comparison uses the shortened list, so a change beyond the first kLowStockLines
            // items rebuilds nothing. StockItem's equality decides what counts as a change.
            if (items == m_lowShown) return;
            m_lowShown = items;
            // Old rows have to be gone before new ones are added, since lowStockNames() searches
            // the card's children and would also list any that remained.
            clearLayout(m_lowLines, ClearedWidgets::deletedNow);
            for (const StockItem &item : items) {
                auto *row = new QWidget(m_lowCard);
                row->setObjectName(QStringLiteral("dLowStockLine"));
                auto *h = new QHBoxLayout(row);
                h->setContentsMargins(0, 2, 0, 2);
                h->addWidget(dashboardLabel(QStringLiteral("📦"), 13, QFont::Normal, kIndigoHex, row));
                auto *name = new ElidedLabel(row);
                name->setObjectName(QStringLiteral("dLowStockName"));
                name->setStyleSheet(QStringLiteral("color: " THEME_DASHBOARD_TEXT "; background: transparent;"));
                name->setFullText(item.name);
                h->addWidget(name, 1);
                // If stockQuantity() gives "3" and the unit is "kg", the chip reads "Còn 3 kg".
                QLabel *chip = dashboardLabel(QStringLiteral("Còn ") + dashboard_rules::stockQuantity(item.stockQty) + u' ' + item.unit,
                                    11, QFont::Bold, QStringLiteral("white"), row);
                // setStyleSheet() replaces the label's whole sheet, so the text colour is stated
                // again beside the background.
                chip->setStyleSheet(QStringLiteral("color: white; background: " THEME_DANGER "; border-radius: 8px; padding: 2px 8px;"));
                h->addWidget(chip);
                m_lowLines->addWidget(row);
                row->show();
            }
        },
        container);
}

// The callback captures this, so the view is dropped first, while the members and labels it uses
// still exist.
DashboardSidePanel::~DashboardSidePanel() { m_view.reset(); }

// The label must match the row's text exactly, as in valueOf("Số đơn"); an unknown one gives a
// null string.
QString DashboardSidePanel::valueOf(const QString &label) const {
    const QLabel *l = findChild<QLabel *>(QStringLiteral("dStat:") + label);
    return l ? l->text() : QString();
}

QStringList DashboardSidePanel::lowStockNames() const {
    QStringList names;
    // isHidden() reports the card's own state, so the names are still returned when the card is
    // shown but the panel around it is not on screen. isVisible() would be false then.
    if (m_lowCard->isHidden()) return names;
    for (ElidedLabel *l : m_lowCard->findChildren<ElidedLabel *>(QStringLiteral("dLowStockName")))
        names << l->fullText();
    return names;
}
