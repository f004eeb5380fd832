/*
 * Shows the bill look-up for one of three spans and keeps its pills, day bar and bill section in
 * step. The state is the chosen period, the chosen day and a reload key; the handlers change one
 * of them and then call apply(), which restyles the pills, updates the day bar and passes range()
 * and the key to the section. The constructor therefore creates these widgets first and calls
 * apply() last. Week and month are worked out from the clock on each call, so they follow the
 * current date.
 */
#include "screens/einvoice_report_tab.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

#include "core/clock/clock.h"
#include "core/models/report_period.h"
#include "core/theme/palette.h"
#include "core/theme/text_styles.h"
#include "core/utils/async_tools.h"
#include "core/utils/await_guard.h"
#include "screens/bill_lookup_section.h"
#include "screens/report_tab_base.h"
#include "shared/widgets/date_picker_dialog.h"
#include "shared/widgets/pull_to_refresh.h"

EinvoiceReportTab::EinvoiceReportTab(ProviderContainer &container, QWidget *parent)
    : QWidget(parent), m_selectedDay(Clock::nowLocal().date()) {
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("billsScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(m_scroll);
    auto *v = new QVBoxLayout(content);
    v->setContentsMargins(16, 16, 16, 16);
    v->setSpacing(12);
    v->addWidget(periodPills());
    m_dayBar = new ReportDayNavBar(m_selectedDay, false, content);
    connect(m_dayBar, &ReportNavBar::previousPressed, this, [this] { stepDay(-1); });
    connect(m_dayBar, &ReportNavBar::nextPressed, this, [this] { stepDay(+1); });
    connect(m_dayBar, &ReportNavBar::pickPressed, this, [this] { detach(pickDay(), QStringLiteral("ReportScreen")); });
    v->addWidget(m_dayBar);
    const std::pair<qint64, qint64> r = range();
    m_section = new BillLookupSection(container, r.first, r.second, m_reloadKey, content);
    v->addWidget(m_section);
    v->addStretch(1);
    m_scroll->setWidget(content);
    outer->addWidget(m_scroll);
    m_pull = new PullToRefresh(m_scroll, [this] { detach(refreshAll(), QStringLiteral("ReportScreen")); });
    m_pull->setParent(this);
    // Needs the pills, the day bar and the section, so it comes after their creation.
    apply();
}

QWidget *EinvoiceReportTab::periodPills() {
    auto *track = new QFrame(this);
    track->setObjectName(QStringLiteral("billsPills"));
    track->setStyleSheet(QStringLiteral("QFrame#billsPills { background: " THEME_ALPHA(THEME_INK, 15) "; border-radius: 12px; }"));
    auto *h = new QHBoxLayout(track);
    h->setContentsMargins(4, 4, 4, 4);
    h->setSpacing(4);
    // The order must follow the Period enum: pill() and apply() use int(period) as the index into
    // m_pills.
    const QList<std::pair<Period, QString>> names{{Period::today, QStringLiteral("Hôm nay")},
                                                  {Period::week, QStringLiteral("Tuần này")},
                                                  {Period::month, QStringLiteral("Tháng này")}};
    for (const auto &[period, name] : names) {
        auto *pill = new QPushButton(name, track);
        pill->setObjectName(QStringLiteral("billsPill"));
        pill->setCursor(Qt::PointingHandCursor);
        pill->setMinimumHeight(38);
        pill->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The init-capture gives the lambda its own copy of the period, since the structured
        // binding ends with the loop pass.
        connect(pill, &QAbstractButton::clicked, this, [this, p = period] { choose(p); });
        m_pills << pill;
        h->addWidget(pill, 1);
    }
    return track;
}

// Both ends are local midnights and the end is the first moment after the span. Taking startOfDay
// of the next date, instead of adding 24 hours, stays right on days when the clocks change.
std::pair<qint64, qint64> EinvoiceReportTab::range() const {
    const QDateTime now = Clock::nowLocal();
    switch (m_period) {
    case Period::today:
        return {m_selectedDay.startOfDay().toMSecsSinceEpoch(), m_selectedDay.addDays(1).startOfDay().toMSecsSinceEpoch()};
    case Period::week: {
        // dayOfWeek() runs from 1 (Monday) to 7 (Sunday): a Wednesday moves back 1 - 3 = -2 days,
        // a Sunday 1 - 7 = -6.
        const QDate monday = now.date().addDays(1 - now.date().dayOfWeek());
        return {monday.startOfDay().toMSecsSinceEpoch(), monday.addDays(7).startOfDay().toMSecsSinceEpoch()};
    }
    case Period::month: {
        const QDate first(now.date().year(), now.date().month(), 1);
        // addMonths carries over the year, so December ends at the first of January.
        return {first.startOfDay().toMSecsSinceEpoch(), first.addMonths(1).startOfDay().toMSecsSinceEpoch()};
    }
    }
    return {0, 0};
}

void EinvoiceReportTab::choose(Period period) {
    // Pressing the selected pill again causes no new look-up call.
    if (period == m_period) return;
    m_period = period;
    apply();
}

void EinvoiceReportTab::stepDay(int days) {
    // Steps forward stop at today, while steps back have no limit.
    if (days > 0 && m_selectedDay >= Clock::nowLocal().date()) return;
    m_selectedDay = m_selectedDay.addDays(days);
    apply();
}

QCoro::Task<> EinvoiceReportTab::refreshAll() {
    // The range may be unchanged, so the raised key is what tells this call to the section apart
    // from the last one.
    ++m_reloadKey;
    apply();
    m_pull->finish();
    co_return;
}

QCoro::Task<> EinvoiceReportTab::pickDay() {
    const AwaitGuard guard(this);
    const QDate today = Clock::nowLocal().date();
    // With today in 2025 the picker starts at 1 January 2023.
    const QDate first(today.year() - 2, 1, 1);
    // The previous arrow has no bound: a day outside the picker's dates opens on the nearest one.
    const QDate initial = std::clamp(m_selectedDay, first, today);
    QCoro::Task<std::optional<QDate>> dialog = pickDateDialog(this, QStringLiteral("Chọn ngày muốn xem"), first, today, initial);
    const std::optional<QDate> chosen = co_await std::move(dialog);
    // The tab may have been destroyed while the dialog was open, so the guard is tested before a
    // member is touched.
    if (!guard || !chosen) co_return;
    m_selectedDay = *chosen;
    apply();
}

void EinvoiceReportTab::apply() {
    const QString selected = QStringLiteral("QPushButton { background: " THEME_INK "; color: white; border: none; border-radius: 10px; "
                                            "" THEME_FONT_WEIGHTED(LABEL, STRONG) " }");
    const QString other = QStringLiteral("QPushButton { background: transparent; color: " THEME_REPORT_TAB_TEXT "; border: none; border-radius: 10px; "
                                         "" THEME_FONT_WEIGHTED(LABEL, EMPHASIS) " }");
    for (int i = 0; i < m_pills.size(); ++i) {
        m_pills.at(i)->setStyleSheet(i == int(m_period) ? selected : other);
        m_pills.at(i)->setProperty("selected", i == int(m_period));
    }
    m_dayBar->setVisible(m_period == Period::today);
    // The flag is false on today, in line with the forward limit in stepDay().
    m_dayBar->setDay(m_selectedDay, m_selectedDay < Clock::nowLocal().date());
    const std::pair<qint64, qint64> r = range();
    m_section->setPeriod(r.first, r.second, m_reloadKey);
}
