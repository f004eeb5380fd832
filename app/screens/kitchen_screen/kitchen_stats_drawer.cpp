/*
 * Builds the side panel with the day's kitchen figures and keeps it current. The constructor lays
 * out a fixed header and a scrolling body, then starts a provider view whose callback passes each
 * result to showFigures or showMessage. Both replace the same single widget, m_figures, inside
 * m_area, so the panel holds either figures or a message. Once m_shown holds figures, loading and
 * error states no longer change the panel.
 */
#include "screens/kitchen_screen/kitchen_stats_drawer.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/providers/container/provider_view.h"
#include "core/theme/palette.h"
#include "core/theme/text_styles.h"
#include "screens/kitchen_screen/kitchen_providers.h"
#include "screens/kitchen_screen/kitchen_widgets_common.h"
#include "shared/widgets/css_colour.h"

namespace kitchen {

namespace {

// The name serves as both object name and style selector, so it has to be unique in the drawer and
// valid after a "#". Selecting by id keeps the fill and border off the labels inside, which are
// QFrames too and would match a plain QFrame rule.
QWidget *statCard(const QString &icon, const QString &label, const QString &value, const QColor &color, const QString &name) {
    auto *card = new QFrame;
    card->setObjectName(name);
    card->setStyleSheet(QStringLiteral("#%1 { background:%2; border:1px solid %3; border-radius:14px; }")
                            .arg(name, cssRgbaShare(color, 0.10), cssRgbaShare(color, 0.25)));
    auto *c = new QVBoxLayout(card);
    c->setContentsMargins(12, 10, 12, 10);
    c->setSpacing(4);
    c->addWidget(new KitchenIcon(icon, color, 20));
    auto *v = textLabel(value, color, TextSize::displaySmall, 900);
    // Cards and rows share this object name for their value label, so look up the card or row by
    // its own name first and search inside it.
    v->setObjectName(QStringLiteral("statValue"));
    c->addWidget(v);
    c->addWidget(textLabel(label, Palette::translucent(Palette::white, 140), TextSize::small, 500));
    return card;
}

QWidget *statRow(const QString &icon, const QString &label, const QString &value, const QColor &color, const QString &name) {
    auto *row = new QWidget;
    row->setObjectName(name);
    auto *r = new QHBoxLayout(row);
    r->setContentsMargins(4, 6, 4, 6);
    r->setSpacing(10);
    r->addWidget(new KitchenIcon(icon, color, 18));
    // The stretch of 1 gives the label the spare width, which pushes the value to the right edge.
    r->addWidget(textLabel(label, Palette::translucent(Palette::white, 200), TextSize::body, 500), 1);
    auto *v = textLabel(value, color, TextSize::bodyLarge, 800);
    v->setObjectName(QStringLiteral("statValue"));
    r->addWidget(v);
    return row;
}

// One rate feeds the colour, the percentage text and the bar, so the three agree. The caller makes
// sure outOf is above zero.
QWidget *completionBar(int doneCount, int outOf) {
    const double rate = completionRate(doneCount, outOf);
    const QColor color = completionColor(rate);
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("completionBar"));
    auto *c = new QVBoxLayout(box);
    c->setContentsMargins(4, 10, 4, 4);
    c->setSpacing(6);
    auto *caption = new QHBoxLayout;
    caption->addWidget(textLabel(QStringLiteral("Tỷ lệ hoàn thành"), Palette::translucent(Palette::white, 200), TextSize::label, 600), 1);
    auto *pct = textLabel(completionPercent(rate), color, TextSize::body, 900);
    pct->setObjectName(QStringLiteral("completionPercent"));
    caption->addWidget(pct);
    c->addLayout(caption);
    auto *bar = new QProgressBar;
    // A scale of 1000 moves the bar in tenths of a percent: a rate of 0.375 sets 375, where a
    // scale of 100 would cut it to 37.
    bar->setRange(0, 1000);
    bar->setValue(int(rate * 1000));
    bar->setTextVisible(false);
    bar->setFixedHeight(8);
    bar->setStyleSheet(QStringLiteral("QProgressBar { background:" THEME_ALPHA(THEME_WHITE, 20) "; border:none; border-radius:4px; }"
                                      " QProgressBar::chunk { background:%1; border-radius:4px; }")
                           .arg(cssRgba(color)));
    c->addWidget(bar);
    auto *line = textLabel(QString::number(doneCount) + QStringLiteral(" / ") + QString::number(outOf) +
                               QStringLiteral(" phiếu đã hoàn thành"),
                           Palette::translucent(Palette::white, 120), TextSize::small, 500);
    line->setObjectName(QStringLiteral("completionLine"));
    c->addWidget(line);
    return box;
}

}  // namespace

StatsDrawer::StatsDrawer(ProviderContainer &container, QWidget *parent) : QFrame(parent) {
    setObjectName(QStringLiteral("statsDrawer"));
    setStyleSheet(QStringLiteral("#statsDrawer { background:" THEME_NEUTRAL_INK_DEEP "; border-right:1px solid " THEME_ALPHA(THEME_WHITE, 20) "; }"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 18, 16, 16);
    column->setSpacing(14);
    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    auto *tile = new QLabel(QStringLiteral("📊"));
    tile->setFixedSize(40, 40);
    tile->setAlignment(Qt::AlignCenter);
    tile->setStyleSheet(QStringLiteral("background:%1; border-radius:10px; " THEME_FONT(HEADLINE_SMALL)).arg(cssRgbaShare(Palette::accent, 0.15)));
    header->addWidget(tile);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(0);
    titles->addWidget(textLabel(QStringLiteral("Bếp hôm nay"), Qt::white, TextSize::titleLarge, 800));
    titles->addWidget(textLabel(QStringLiteral("Thống kê hiệu suất"), Palette::translucent(Palette::white, 120), TextSize::small, 500));
    header->addLayout(titles, 1);
    column->addLayout(header);

    auto *scroll = new QScrollArea;
    // Lets the body follow the width of the viewport and fill its height; otherwise it would keep
    // its own size and the stretch at its end would have no room to take up.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background:transparent; }"));
    auto *body = new QWidget;
    body->setStyleSheet(QStringLiteral("background:transparent;"));
    auto *b = new QVBoxLayout(body);
    b->setContentsMargins(0, 0, 0, 0);
    b->setSpacing(10);
    auto *section = new QLabel(QStringLiteral("THỐNG KÊ HÔM NAY"));
    section->setStyleSheet(QStringLiteral("color:" THEME_ALPHA(THEME_WHITE, 110) "; " THEME_FONT_WEIGHTED(CAPTION, HEAVY) " letter-spacing:1.5px;"));
    b->addWidget(section);
    // Holds the one replaceable widget. The heading above and the stretch below are outside it, so
    // swapping the content leaves them in place and the figures stay at the top.
    m_area = new QVBoxLayout;
    b->addLayout(m_area);
    b->addStretch(1);
    scroll->setWidget(body);
    column->addWidget(scroll, 1);

    // Comes after the layout code because the callback adds widgets to m_area. As a member, the
    // view is destroyed before the QWidget base deletes the child widgets that the callback uses.
    m_view = std::make_unique<ProviderView>(
        [this](Ref &ref) {
            const AsyncValue<KitchenStats> &value = ref.watch(kitchenStatsProvider);
            // A value wins over an error or a loading state. Before the first figures, an error
            // shows its text and anything else shows the busy bar, so a retry after a failed first
            // load goes from the text back to the bar.
            if (const KitchenStats *stats = value.valueOrNull()) showFigures(*stats);
            else if (m_shown) return;  // a recomputation, or its failure, keeps the earlier figures
            else if (value.hasError()) showMessage(value.errorText(), false);
            else showMessage(QString(), true);
        },
        container);
}

// Defaulted here because destroying m_view needs the complete ProviderView type, which this file
// includes.
StatsDrawer::~StatsDrawer() = default;

// With spinner set, the text is ignored. m_shown is left alone, so the next figures still count as
// new and get drawn.
void StatsDrawer::showMessage(const QString &text, bool spinner) {
    // Deleting a widget also takes it out of its layout, and deleting null does nothing on the
    // first call. Don't read m_figures again before it is reassigned below.
    delete m_figures;
    auto *w = new QWidget;
    auto *c = new QVBoxLayout(w);
    if (spinner) {
        auto *bar = new QProgressBar;
        bar->setObjectName(QStringLiteral("statsLoading"));
        // An equal minimum and maximum of 0 turns the bar into a busy indicator with no
        // percentage.
        bar->setRange(0, 0);
        bar->setFixedSize(120, 6);
        bar->setTextVisible(false);
        bar->setStyleSheet(QStringLiteral("QProgressBar { background:" THEME_ALPHA(THEME_WHITE, 20) "; border:none; border-radius:3px; }"
                                          " QProgressBar::chunk { background:%1; }")
                               .arg(cssRgba(Palette::accent)));
        c->addWidget(bar, 0, Qt::AlignHCenter);
    } else {
        auto *l = textLabel(text, Palette::translucent(Palette::white, 120), TextSize::label, 500);
        l->setObjectName(QStringLiteral("statsError"));
        l->setWordWrap(true);
        c->addWidget(l);
    }
    m_figures = w;
    m_area->addWidget(w);
}

void StatsDrawer::showFigures(const KitchenStats &s) {
    // Skips the rebuild when the provider delivers the same figures again. The first call gets
    // past this, because an empty m_shown equals no figures.
    if (m_shown == s && m_figures) return;
    // From here on the constructor's callback ignores loading and error states.
    m_shown = s;
    delete m_figures;
    auto *w = new QWidget;
    auto *c = new QVBoxLayout(w);
    c->setContentsMargins(0, 0, 0, 0);
    c->setSpacing(10);
    auto *grid = new QGridLayout;
    grid->setSpacing(10);
    grid->addWidget(statCard(QStringLiteral("receipt_long"), QStringLiteral("Phiếu hôm nay"), QString::number(s.totalCount), Palette::accent,
                             QStringLiteral("statTotal")), 0, 0);
    grid->addWidget(statCard(QStringLiteral("hourglass_top"), QStringLiteral("Đang xử lý"), QString::number(s.inProgressCount),
                             Palette::caution, QStringLiteral("statInProgress")), 0, 1);
    grid->addWidget(statCard(QStringLiteral("check_circle"), QStringLiteral("Đã hoàn thành"), QString::number(s.doneCount),
                             Palette::positiveBright, QStringLiteral("statDone")), 1, 0);
    grid->addWidget(statCard(QStringLiteral("cancel"), QStringLiteral("Huỷ bàn/bill"), QString::number(s.cancelledCount), Palette::alert,
                             QStringLiteral("statCancelled")), 1, 1);
    c->addLayout(grid);
    // The three durations are formatted together with doneCount, so their text can depend on
    // whether any ticket is finished as well as on the minutes.
    c->addWidget(statRow(QStringLiteral("timer"), QStringLiteral("TB thời gian chờ"), statMinutes(s.avgMinutes, s.doneCount),
                         Palette::caution, QStringLiteral("statAvg")));
    c->addWidget(statRow(QStringLiteral("bolt"), QStringLiteral("Nhanh nhất"), statMinutes(s.fastestMinutes, s.doneCount),
                         Palette::positiveBright, QStringLiteral("statFastest")));
    c->addWidget(statRow(QStringLiteral("hourglass_full"), QStringLiteral("Chậm nhất"), statMinutes(s.slowestMinutes, s.doneCount),
                         Palette::alert, QStringLiteral("statSlowest")));
    // Cancelled tickets don't count against completion: with 20 tickets, 4 cancelled and 12 done,
    // the line reads 12 / 16. If there are no tickets, or all were cancelled, outOf is 0 and the
    // bar is left out.
    const int outOf = s.totalCount - s.cancelledCount;
    if (outOf > 0) c->addWidget(completionBar(s.doneCount, outOf));
    m_figures = w;
    // Adding it to the layout gives the widget its parent, so Qt deletes it with the drawer if no
    // later update replaces it.
    m_area->addWidget(w);
}

}  // namespace kitchen
