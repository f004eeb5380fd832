/*
 * Loads the revenue figures of the chosen period, draws them as chart, cards, share bars and a
 * daily table, and prints them as a PDF. load fills m_stats and either m_hourly or m_daily, then
 * render rebuilds the body from these members; a bar tap or a change between narrow and wide calls
 * render again without fetching. Each load also owns a LoadOutcome, through which printReport
 * waits for that load and takes its figures, apart from what the screen shows later. A load must
 * finish the outcome it replaces, and the destructor the last one, or a waiting print would never
 * resume.
 */
#include "screens/report_tab_revenue.h"

#include <QDebug>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QHeaderView>
#include <QTableWidget>
#include <QResizeEvent>
#include <algorithm>

#include "core/clock/clock.h"
#include "core/utils/app_logger.h"
#include "core/utils/await_guard.h"
#include "modules/bill_printer/bill_pdf_generator.h"
#include "modules/bill_printer/print_outputs.h"
#include "modules/bill_printer/station_printer_dispatcher.h"
#include "screens/report_tab_revenue_print.h"
#include "shared/widgets/snack_bar.h"
#include "core/providers/app_providers.h"
#include "core/providers/finance_providers.h"
#include "core/repositories/app_settings_repository.h"
#include "core/providers/container/provider_view.h"
#include "core/providers/container/ref.h"
#include "core/providers/dashboard_providers.h"
#include "core/providers/container/provider_container.h"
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
#include "core/theme/palette.h"
#include "core/theme/text_styles.h"

using namespace report_ui;
using namespace std::chrono_literals;

// The first result stands and later calls do nothing, so a load that succeeded is not turned into
// a failure when its successor or the destructor finishes it again. ok is set before the event
// fires because a waiting print reads it on waking; for the same reason a load stores its figures
// in the outcome before calling this with true.
void RevenueTab::LoadOutcome::finish(bool success) {
    if (done.isFired()) return;
    ok = success;
    done.fire();
}

RevenueTab::RevenueTab(ProviderContainer &container, QWidget *parent) : ReportTabBase(container, ReportPeriod::today, parent) {
    m_print = new QPushButton(QStringLiteral("🖨  In báo cáo"));
    m_print->setObjectName(QStringLiteral("printReport"));
    m_print->setCursor(Qt::PointingHandCursor);
    m_print->setStyleSheet(QStringLiteral("QPushButton { background: white; color: " THEME_INK "; border: 1px solid " THEME_DIVIDER_WARM "; border-radius: 12px; "
                                          "padding: 8px 14px; font-weight: 700; }"));
    // Enabled while a load runs too: each press prints its own document.
    connect(m_print, &QAbstractButton::clicked, this, [this] { detach(printReport(), QStringLiteral("ReportScreen")); });
    periodBar()->addTrailing(m_print);
    render();
    // Called in the constructor, so the virtual call reaches this class's own reload.
    reload();
}

// Stops the hourly feed and wakes a print that is still waiting. That print then sees ok as false
// and ends as a failure; if the load had already succeeded, finish changes nothing.
RevenueTab::~RevenueTab() {
    m_hourlySub.cancel();
    if (m_outcome) m_outcome->finish(false);
}

void RevenueTab::reload() { detach(load(), QStringLiteral("ReportScreen")); }

// Today takes one query for the totals and then a live feed for the hours; the other periods take
// two queries at once, totals and days. In both cases a result counts only while the tab exists
// and its generation is still the current one. The emitted loaded marks the point where the chart
// data is in or has failed, and for today it comes again with each delivery of the feed.
QCoro::Task<> RevenueTab::load() {
    if (!*m_alive) co_return;
    const AwaitGuard guard(this);
    // What the hourly listeners look at: they run long after this load has returned.
    const QPointer<RevenueTab> self = this;
    const int generation = beginLoad();
    // The selection is an index into the old chart's points and would mark an unrelated bar in the
    // new one.
    m_selectedBar.reset();
    // The old feed is stopped before the new figures are asked for; a delivery that still slips
    // through fails the generation test in the listener.
    m_hourlySub.cancel();
    render();
    const ReportSelection selection = this->selection();
    // A press waiting on the load before is told it was overtaken.
    auto outcome = std::make_shared<LoadOutcome>();
    // printReport compares this with the selection at the press, so figures of another period are
    // not printed under its heading.
    outcome->selection = selection;
    // The new outcome takes its place in m_outcome before the old one is finished, so whatever
    // runs on that signal already finds the new one there.
    if (std::shared_ptr<LoadOutcome> previous = std::exchange(m_outcome, outcome)) previous->finish(false);
    const std::shared_ptr<DashboardRepository> repository = m_container.read(dashboardRepositoryProvider);
    const std::pair<qint64, qint64> range = rangeFor(selection);
    try {
        if (selection.period == ReportPeriod::today) {
            const DashboardStats stats = co_await repository->getStatsForRange(range.first, range.second);
            // Leaving without finish strands no print: the load that took over, or the destructor,
            // has already finished this outcome.
            if (!guard || generation != m_generation) co_return;
            m_stats = stats;
            // A single day has no rows by day; leftovers of a longer period would otherwise stay
            // in the member that chartPoints reads.
            m_daily.clear();
            outcome->stats = m_stats;
            // The printed report needs only the totals here, so a waiting print goes ahead without
            // the hourly feed.
            outcome->finish(true);
            // m_loading is not cleared yet: the cards show the new totals while the chart waits
            // for the first delivery of hours.
            render();
            m_hourlySub = repository->watchHourlyRevenue(selection.day)
                              .listen(
                                  [self, generation](const QList<HourlyRevenue> &hours) {
                                      // self is tested first because m_generation can be read only
                                      // while the tab exists. The generation test then drops
                                      // deliveries that belong to an earlier load.
                                      if (!self || generation != self->m_generation) return;
                                      self->m_hourly = hours;
                                      self->m_loading = false;
                                      self->render();
                                      emit self->loaded();
                                  },
                                  [self, generation](std::exception_ptr error) {
                                      qDebug().noquote() << QStringLiteral("[ReportScreen] watchHourlyRevenue error: ") + errorText(error);
                                      if (!self || generation != self->m_generation) return;
                                      // A broken feed empties the chart only. The totals stay on
                                      // screen, and the outcome, already finished, still serves a
                                      // print.
                                      self->m_hourly.clear();
                                      self->m_loading = false;
                                      self->render();
                                      emit self->loaded();
                                  });
        } else {
            auto stats = std::make_shared<std::optional<DashboardStats>>();
            auto daily = std::make_shared<std::optional<QList<DailyRevenue>>>();
            auto error = std::make_shared<std::exception_ptr>();
            // QCoro tasks run from their creation, so the two queries overlap; the awaits below
            // only collect them. The results go into shared holders, together with one shared
            // holder for an error.
            QCoro::Task<> a = settleInto(repository->getStatsForRange(range.first, range.second), stats, error);
            QCoro::Task<> b = settleInto(repository->getDailyRevenue(range.first, range.second), daily, error);
            co_await std::move(a);
            co_await std::move(b);
            // Waits for both to end before raising, and so guarantees that both optionals are
            // filled when they are dereferenced below.
            if (*error) std::rethrow_exception(*error);
            if (!guard || generation != m_generation) co_return;
            m_stats = **stats;
            m_daily = **daily;
            m_hourly.clear();
            // The outcome gets copies of its own, so a print that resumes later is not affected by
            // what another load writes into the members.
            outcome->stats = m_stats;
            outcome->daily = m_daily;
            outcome->finish(true);
            m_loading = false;
            render();
            emit loaded();
        }
    } catch (...) {
        qDebug().noquote() << QStringLiteral("[ReportScreen] _load error: ") + errorText(std::current_exception());
        // Comes before the guard because the outcome is a local and a waiting print must be woken
        // even if the tab is gone. If success was already recorded and a later step threw, that
        // success stands.
        outcome->finish(false);
        if (guard && generation == m_generation) {
            m_loading = false;
            render();
            emit loaded();
        }
    }
}

// The press keeps its title, label and time, waits for a running load of its selection and prints
// a copy of what that load stored; a failed or overtaken load prints nothing.
QCoro::Task<> RevenueTab::printReport() {
    const AwaitGuard guard(this);
    // Read before the first suspension, so heading, selection and time are those of the press even
    // if the user moves to another period while the print waits.
    const revenue_print::Heading heading = revenue_print::headingOf(selection(), Clock::nowLocal());
    // Sharing the outcome keeps it alive after a newer load has replaced m_outcome.
    const std::shared_ptr<LoadOutcome> outcome = m_outcome;
    ProviderContainer *container = &m_container;
    std::optional<QString> failure;
    try {
        // There is no outcome if no load got past its first check, and a different selection means
        // the stored load belongs to another period.
        if (!outcome || !(outcome->selection == heading.selection)) throw AppException(QStringLiteral("Chưa tải số liệu của kỳ này"));
        // An event that has already fired needs no wait. Otherwise the print sleeps here until
        // finish is called by the load, its successor or the destructor.
        if (!outcome->done.isFired()) {
            auto waited = outcome->done.wait();
            co_await waited;
        }
        // Covers a failed load, an overtaken one and a tab destroyed during the wait, since all
        // three finish the outcome with false.
        if (!outcome->ok) throw AppException(QStringLiteral("Không tải được số liệu của kỳ này"));
        const DashboardStats stats = outcome->stats;
        const QList<DailyRevenue> daily = outcome->daily;
        const PdfFontLoader &fonts = BillPdfGenerator::fontLoader();
        const PdfFontPtr regular = co_await fonts.loadReportRegular();
        const PdfFontPtr bold = co_await fonts.loadReportBold();
        // If the tab went away while the fonts loaded, the print ends quietly: failure is still
        // empty, so nothing is logged or shown.
        if (!guard) co_return;
        const QByteArray pdf = revenue_print::renderPdf(heading, stats, daily, regular, bold);
        const StationPrintersState printers = container->read(printerSettingsProvider);
        const PrinterConfig config = StationPrinterDispatcher::reportPrinterConfig(printers);
        const std::shared_ptr<PrintOutputs> outputs = container->read(printOutputsProvider);
        // A report printer that is switched on and has a name prints directly. If either is
        // lacking, the user gets the print dialog instead.
        if (config.enabled && !config.name.isEmpty()) {
            if (!outputs) throw AppException(QStringLiteral("Chưa sẵn sàng máy in"));
            co_await StationPrinterDispatcher::printReport(outputs, pdf, printers);
        } else {
            // The dialog that belongs to the outputs goes first; the separate provider is asked
            // only when there are no outputs.
            const std::shared_ptr<PdfPrintDialog> dialog = outputs ? outputs->dialog : container->read(printDialogProvider);
            if (!dialog) throw AppException(QStringLiteral("Không mở được hộp thoại in"));
            const QString job = revenue_print::jobNameOf(heading.label);
            co_await dialog->printWithDialog(pdf, job);
        }
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (!failure) co_return;
    // Logged whether or not the tab still exists, while the message below needs the tab as its
    // parent and is therefore behind the guard.
    AppLogger::error(QStringLiteral("report_screen"), QStringLiteral("Lỗi in báo cáo PDF: ") + *failure, *failure);
    if (guard) SnackBar::show(this, QStringLiteral("In báo cáo thất bại. Hãy chụp lại báo chủ app."), SnackBar::Kind::Normal, 4000ms);
}

namespace {

// The returned card already has a vertical layout, so callers add their rows through layout(). The
// style is bound to the object name, which keeps the border and background from spreading to the
// child widgets.
QFrame *whiteCard(QWidget *parent) {
    auto *frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("whiteCard"));
    frame->setStyleSheet(QStringLiteral("#whiteCard { background: white; border-radius: 16px; border: 1px solid " THEME_CARD_BORDER_WARM "; }"));
    auto *v = new QVBoxLayout(frame);
    v->setContentsMargins(14, 14, 14, 14);
    v->setSpacing(14);
    return frame;
}

QWidget *summaryCard(const QString &icon, const QString &labelText, const QString &value, const QString &color, QWidget *parent) {
    auto *frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("summaryCard"));
    frame->setStyleSheet(QStringLiteral("#summaryCard { background: white; border-radius: 14px; border: 1px solid " THEME_CARD_BORDER_WARM "; }"));
    auto *h = new QHBoxLayout(frame);
    h->setContentsMargins(12, 10, 12, 10);
    h->setSpacing(10);
    // The icon's box uses the value's colour at 12% opacity. HexArgb writes the alpha into the
    // text, which the style sheet needs because a plain colour name would lose it. The colour
    // passed in must be one that QColor can parse.
    QColor tint(color);
    tint.setAlphaF(0.12);
    QLabel *box = styled(icon, QStringLiteral("background: %1; border-radius: 10px; " THEME_FONT(SUBTITLE)).arg(tint.name(QColor::HexArgb)), frame);
    box->setFixedSize(36, 36);
    box->setAlignment(Qt::AlignCenter);
    h->addWidget(box);
    auto *v = new QVBoxLayout();
    v->setSpacing(2);
    v->addWidget(styled(value, QStringLiteral("color: %1; " THEME_FONT_WEIGHTED(TITLE, HEAVY)).arg(color), frame, QStringLiteral("card:") + labelText));
    v->addWidget(styled(labelText, QStringLiteral("color: " THEME_TEXT_MUTED "; " THEME_FONT(CAPTION)), frame));
    h->addLayout(v, 1);
    return frame;
}

// A label and amount over a 6-high share bar, the share under it at the right.
QWidget *progressRow(const QString &icon, const QString &name, const QString &amount, const QString &share, double fraction,
                     const QString &color, QWidget *parent) {
    auto *w = new QWidget(parent);
    w->setObjectName(QStringLiteral("progressRow"));
    auto *v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(4);
    auto *top = new QHBoxLayout();
    top->addWidget(styled((icon.isEmpty() ? QString() : icon + QStringLiteral(" ")) + name, QStringLiteral("color: " THEME_ON_SURFACE "; font-weight: 700;"), w), 1);
    top->addWidget(styled(amount, QStringLiteral("color: " THEME_INK "; font-weight: 700;"), w, QStringLiteral("amount:") + name));
    v->addLayout(top);
    // The track has no layout, so nothing sizes the fill inside it by itself. The fill carries its
    // fraction as a property and starts with width 0; FillSizer gives it its width when the track
    // is resized. The fraction is clamped so that a part larger than the whole fills the track and
    // no more.
    auto *track = new QFrame(w);
    track->setFixedHeight(6);
    track->setStyleSheet(QStringLiteral("background: " THEME_WARM_TRACK "; border-radius: 3px;"));
    auto *fill = new QFrame(track);
    fill->setObjectName(QStringLiteral("fill"));
    fill->setStyleSheet(QStringLiteral("background: %1; border-radius: 3px;").arg(color));
    fill->setProperty("fraction", std::clamp(fraction, 0.0, 1.0));
    fill->setGeometry(0, 0, 0, 6);
    v->addWidget(track);
    QLabel *pct = styled(share, QStringLiteral("color: " THEME_TEXT_MUTED "; " THEME_FONT(CAPTION)), w, QStringLiteral("share:") + name);
    pct->setAlignment(Qt::AlignRight);
    v->addWidget(pct);
    return w;
}

// Fills follow their track's width.
class FillSizer : public QObject {
public:
    using QObject::QObject;
    // The track already has its new width when the event arrives: 300 wide with a fraction of 0.25
    // gives a fill of 75. Other events and objects without a "fill" child pass untouched.
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Resize)
            if (auto *track = qobject_cast<QFrame *>(watched))
                if (auto *fill = track->findChild<QFrame *>(QStringLiteral("fill")))
                    fill->setGeometry(0, 0, int(track->width() * fill->property("fraction").toDouble()), track->height());
        // False lets the event go on to the track itself.
        return false;
    }
};

// Finds the fills that exist at the moment of the call, so it has to run after the last progress
// row has been added; a row added later would keep its fill at width 0.
void sizeFills(QWidget *root) {
    auto *sizer = new FillSizer(root);
    for (QFrame *fill : root->findChildren<QFrame *>(QStringLiteral("fill")))
        if (auto *track = qobject_cast<QFrame *>(fill->parentWidget())) track->installEventFilter(sizer);
}

// 250 of 1000 gives 0.25. A whole of zero or less gives 0, so a period without revenue or orders
// draws empty bars instead of dividing by zero.
double fraction(qint64 part, qint64 whole) { return whole > 0 ? double(part) / double(whole) : 0.0; }

// Rows and tables: the grouped amount; the daily table writes "0đ" for nothing.
QString tableAmount(qint64 amount) { return amount > 0 ? grouped(amount) : QStringLiteral("0đ"); }

}  // namespace

// The width the screen leaves the tabs: the window less the side panel above 700.
int RevenueTab::windowWidth() const {
    // A window of 1000 leaves 720 and one of 1030 leaves 750, so the wide layout, which asks for
    // 750, begins at a window width of 1030. At 700 or below the full width counts.
    const int w = window() ? window()->width() : width();
    return w > 700 ? w - 280 : w;
}

// Rebuilds the entire body from the members and is called at each stage of a load, after a bar tap
// and when the layout changes between narrow and wide. It fetches nothing, so it can be repeated
// at will, but pointers to widgets of the previous drawing must not be kept across it.
void RevenueTab::render() {
    clearBody();
    QWidget *host = body()->parentWidget();
    const bool wide = windowWidth() >= 750;
    const ReportSelection sel = selection();
    const bool day = sel.period == ReportPeriod::today;
    const QDateTime now = Clock::nowLocal();

    // The banner is for longer periods with revenue; a single day shows its total in the summary
    // cards alone.
    if (!day && m_stats.revenue > 0) {
        auto *banner = new QFrame(host);
        banner->setObjectName(QStringLiteral("totalBanner"));
        banner->setStyleSheet(QStringLiteral("#totalBanner { background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 " THEME_SUCCESS_DARK ", stop:1 " THEME_SUCCESS "); "
                                             "border-radius: 16px; } QLabel { color: white; background: transparent; }"));
        auto *h = new QHBoxLayout(banner);
        h->setContentsMargins(16, 14, 16, 14);
        auto *left = new QVBoxLayout();
        left->addWidget(styled(QStringLiteral("💵  Tổng doanh thu ") + reportPeriodPhrase(sel, now.date()), QStringLiteral(THEME_FONT(LABEL)), banner,
                              QStringLiteral("bannerTitle")));
        left->addWidget(styled(fmtVnd(m_stats.revenue), QStringLiteral(THEME_FONT_WEIGHTED(HEADLINE_LARGE, HEAVY)), banner, QStringLiteral("bannerValue")));
        h->addLayout(left, 1);
        auto *right = new QVBoxLayout();
        QLabel *orders = styled(QString::number(m_stats.orders) + QStringLiteral(" đơn"), QStringLiteral(THEME_FONT_WEIGHTED(BODY_LARGE, STRONG)), banner);
        QLabel *avg = styled(QStringLiteral("TB ") + fmtVnd(m_stats.avgOrderValue) + QStringLiteral("/đơn"), QStringLiteral(THEME_FONT(SMALL)), banner);
        orders->setAlignment(Qt::AlignRight);
        avg->setAlignment(Qt::AlignRight);
        right->addWidget(orders);
        right->addWidget(avg);
        h->addLayout(right);
        body()->addWidget(banner);
    }

    body()->addWidget(sectionHeader(QStringLiteral("📊"), day ? QStringLiteral("Doanh thu theo giờ") : QStringLiteral("Doanh thu theo ngày"), host));
    // The previous chart went with the cleared body, so the pointer is reset and stays null unless
    // a new chart is built below.
    m_chart = nullptr;
    if (m_loading) {
        body()->addWidget(loadingCard(host));
    } else {
        const QList<revenue_chart::ChartPoint> points = chartPoints();
        // Looks at the values and not at the number of points, so a list made up of zeros gets the
        // same empty card as a list without points.
        const bool any = std::any_of(points.begin(), points.end(), [](const revenue_chart::ChartPoint &p) { return p.value > 0; });
        if (!any) {
            QFrame *empty = whiteCard(host);
            empty->setFixedHeight(140);
            QLabel *icon = styled(QStringLiteral("📊"), QStringLiteral(THEME_FONT(DISPLAY) " color: " THEME_ALPHA(THEME_TEXT_HINT, 102) ";"), empty);
            icon->setAlignment(Qt::AlignCenter);
            empty->layout()->addWidget(icon);
            QLabel *text = styled(day ? QStringLiteral("Chưa có giao dịch hôm nay") : QStringLiteral("Chưa có doanh thu kỳ này"),
                                 QStringLiteral("color: " THEME_TEXT_HINT "; " THEME_FONT(LABEL)), empty, QStringLiteral("emptyChart"));
            text->setAlignment(Qt::AlignCenter);
            empty->layout()->addWidget(text);
            body()->addWidget(empty);
        } else {
            m_chart = new RevenueChart(host);
            m_chart->setPoints(points, m_selectedBar, wide ? 230 : 180);
            // The index refers to the points just handed to the chart; tapBar builds the list
            // again and checks the index against it.
            connect(m_chart, &RevenueChart::barTapped, this, [this](int index) { tapBar(index); });
            body()->addWidget(m_chart);
        }
    }

    body()->addWidget(sectionHeader(QStringLiteral("🧾"), QStringLiteral("Tóm tắt kỳ này"), host));
    auto *cards = new QWidget(host);
    auto *grid = new QGridLayout(cards);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(10);
    const int columns = wide ? 4 : 2;
    const QList<QWidget *> summary{
        summaryCard(QStringLiteral("💵"), QStringLiteral("Doanh thu"), fmtVnd(m_stats.revenue), QStringLiteral(THEME_SUCCESS), cards),
        summaryCard(QStringLiteral("🧾"), QStringLiteral("Số đơn"), QString::number(m_stats.orders) + QStringLiteral(" đơn"), QStringLiteral(THEME_INK), cards),
        summaryCard(QStringLiteral("📈"), QStringLiteral("TB/đơn"), fmtVnd(m_stats.avgOrderValue), QStringLiteral(THEME_ACCENT), cards),
        summaryCard(QStringLiteral("👥"), QStringLiteral("Khách"), QString::number(m_stats.customers), QStringLiteral(THEME_LOYALTY_ACCENT), cards)};
    // Fills the grid row by row: with two columns the third card, index 2, lands in row 1, column
    // 0, while with four columns all stay in row 0.
    for (int i = 0; i < summary.size(); ++i) grid->addWidget(summary.at(i), i / columns, i % columns);
    body()->addWidget(cards);

    auto *blocks = new QWidget(host);
    // Both branches are cast to the common base because the conditional operator needs one type.
    // Wide puts the blocks side by side, narrow stacks them.
    QBoxLayout *blocksLayout = wide ? static_cast<QBoxLayout *>(new QHBoxLayout(blocks)) : static_cast<QBoxLayout *>(new QVBoxLayout(blocks));
    blocksLayout->setContentsMargins(0, 0, 0, 0);
    blocksLayout->setSpacing(12);
    // Adds a titled column to the blocks and returns the white card inside it, so the callers only
    // fill the card. Equal stretch shares the width when the blocks stand side by side, and the
    // top alignment keeps a short block from being centred beside a taller one.
    auto block = [&](const QString &icon, const QString &title) {
        auto *col = new QWidget(blocks);
        auto *v = new QVBoxLayout(col);
        v->setContentsMargins(0, 0, 0, 0);
        v->addWidget(sectionHeader(icon, title, col));
        QFrame *c = whiteCard(col);
        v->addWidget(c);
        v->addStretch(1);
        blocksLayout->addWidget(col, 1, Qt::AlignTop);
        return c;
    };
    QFrame *methods = block(QStringLiteral("👛"), QStringLiteral("Theo phương thức thanh toán"));
    const QList<std::tuple<QString, QString, qint64, QString>> rows{
        {QStringLiteral("💵"), QStringLiteral("Tiền mặt"), m_stats.cashRevenue, QStringLiteral(THEME_SUCCESS)},
        {QStringLiteral("🏦"), QStringLiteral("Chuyển khoản"), m_stats.transferRevenue, QStringLiteral(THEME_ASSISTANT_BLUE)},
        {QStringLiteral("💳"), QStringLiteral("Thẻ ngân hàng"), m_stats.cardRevenue, QStringLiteral(THEME_PAYMENT_CARD)}};
    // Each method is measured against the total revenue, not against the largest method: 300,000
    // in cash out of 1,200,000 fills a quarter of its bar.
    for (const auto &[icon, name, amount, color] : rows)
        methods->layout()->addWidget(progressRow(icon, name, grouped(amount), shareOf(amount, m_stats.revenue), fraction(amount, m_stats.revenue), color, methods));
    QFrame *cashiers = block(QStringLiteral("🪪"), QStringLiteral("Doanh thu theo thu ngân"));
    if (m_stats.cashierRevenue.isEmpty()) {
        QLabel *none = styled(QStringLiteral("Chưa có thông tin ca thu của nhân viên"), QStringLiteral("color: " THEME_TEXT_HINT ";"), cashiers);
        none->setAlignment(Qt::AlignCenter);
        cashiers->layout()->addWidget(none);
    }
    for (auto it = m_stats.cashierRevenue.begin(); it != m_stats.cashierRevenue.end(); ++it) {
        cashiers->layout()->addWidget(progressRow(QStringLiteral("👤"), it.key(), grouped(it.value()), shareOf(it.value(), m_stats.revenue),
                                                  fraction(it.value(), m_stats.revenue), QStringLiteral(THEME_ORANGE_DEEP), cashiers));
        // The breakdown is optional per cashier; without one the bar above stands alone and the
        // loop moves on.
        if (!m_stats.cashierDetails.contains(it.key())) continue;
        const CashierDetail d = m_stats.cashierDetails.value(it.key());
        auto *box = new QFrame(cashiers);
        box->setObjectName(QStringLiteral("cashierDetail"));
        box->setStyleSheet(QStringLiteral("#cashierDetail { background: " THEME_SURFACE "; border-radius: 10px; }"));
        auto *h = new QHBoxLayout(box);
        h->setContentsMargins(12, 8, 12, 8);
        QList<std::pair<QString, qint64>> parts{{QStringLiteral("Tiền mặt"), d.cash}, {QStringLiteral("Chuyển khoản"), d.transfer}};
        // Cash and transfer are shown even at zero, but the card part appears only when there is
        // an amount.
        if (d.card > 0) parts.append({QStringLiteral("Thẻ"), d.card});
        for (int i = 0; i < parts.size(); ++i) {
            if (i > 0) {
                auto *rule = new QFrame(box);
                rule->setFixedWidth(1);
                rule->setStyleSheet(QStringLiteral("background: " THEME_DIVIDER_WARM ";"));
                h->addWidget(rule);
            }
            auto *v = new QVBoxLayout();
            v->addWidget(styled(grouped(parts.at(i).second), QStringLiteral("color: " THEME_INK "; font-weight: 700;"), box));
            v->addWidget(styled(parts.at(i).first, QStringLiteral("color: " THEME_TEXT_MUTED "; " THEME_FONT(CAPTION)), box));
            h->addLayout(v, 1);
        }
        cashiers->layout()->addWidget(box);
    }
    QFrame *waiters = block(QStringLiteral("🍽"), QStringLiteral("Số bàn phục vụ theo nhân viên"));
    if (m_stats.waiterOrders.isEmpty()) {
        QLabel *none = styled(QStringLiteral("Chưa có thông tin bàn phục vụ của nhân viên"), QStringLiteral("color: " THEME_TEXT_HINT ";"), waiters);
        none->setAlignment(Qt::AlignCenter);
        waiters->layout()->addWidget(none);
    }
    // Measured against the number of orders and not the revenue: 5 out of 20 orders fills a
    // quarter of the bar.
    for (auto it = m_stats.waiterOrders.begin(); it != m_stats.waiterOrders.end(); ++it)
        waiters->layout()->addWidget(progressRow(QStringLiteral("👤"), it.key(), QString::number(it.value()) + QStringLiteral(" bàn"),
                                                 shareOf(it.value(), m_stats.orders), fraction(it.value(), m_stats.orders),
                                                 QStringLiteral(THEME_PAYMENT_CARD), waiters));
    body()->addWidget(blocks);

    // Besides choosing the period, this makes sure there is at least one row, which the height
    // calculation below relies on when it asks for row 0.
    if (!day && !m_daily.isEmpty()) {
        body()->addWidget(sectionHeader(QStringLiteral("📋"), QStringLiteral("Tổng hợp bán hàng theo ngày"), host));
        auto *table = new QTableWidget(int(m_daily.size()), 6, host);
        table->setObjectName(QStringLiteral("dailyTable"));
        table->setHorizontalHeaderLabels({QStringLiteral("Ngày"), QStringLiteral("Số đơn"), QStringLiteral("Doanh thu"), QStringLiteral("Tiền mặt"),
                                          QStringLiteral("Chuyển khoản"), QStringLiteral("Khuyến mại")});
        table->verticalHeader()->hide();
        table->setEditTriggers(QAbstractItemView::NoEditTriggers);
        table->setSelectionMode(QAbstractItemView::NoSelection);
        table->setStyleSheet(QStringLiteral("QTableWidget { background: white; border: 1px solid " THEME_CARD_BORDER_WARM "; border-radius: 12px; gridline-color: " THEME_REPORT_RULE "; }"
                                            "QHeaderView::section { background: " THEME_SURFACE "; color: " THEME_INK "; font-weight: 800; border: none; padding: 6px; }"));
        for (int r = 0; r < m_daily.size(); ++r) {
            const DailyRevenue &d = m_daily.at(r);
            // The order must match the header labels above and the column numbers tested below,
            // where 2 is the revenue and 5 the discount. The date is turned to local time first,
            // so the row carries the local calendar day.
            const QStringList cells{d.date.toLocalTime().toString(QStringLiteral("dd/MM/yyyy")), QString::number(d.orders), tableAmount(d.revenue),
                                    tableAmount(d.cashRevenue), tableAmount(d.transferRevenue), tableAmount(d.discount)};
            for (int c = 0; c < cells.size(); ++c) {
                auto *item = new QTableWidgetItem(cells.at(c));
                item->setTextAlignment(c == 0 ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignRight | Qt::AlignVCenter);
                if (c == 2) item->setForeground(Palette::ink);
                if (c == 5) item->setForeground(Palette::error);
                QFont f = item->font();
                f.setBold(c == 0 || c == 2);
                item->setFont(f);
                // The table takes ownership of the item.
                table->setItem(r, c, item);
            }
        }
        table->resizeColumnsToContents();
        table->horizontalHeader()->setStretchLastSection(true);
        // Makes the table tall enough for all its rows, so the page scrolls and not the table. Row
        // 0 stands for the height of each row: a header of 30 and 7 rows of 30 give 30 + 210 + 4 =
        // 244.
        table->setFixedHeight(table->horizontalHeader()->height() + table->rowHeight(0) * int(m_daily.size()) + 4);
        table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        body()->addWidget(table);
    }
    body()->addSpacing(80);
    body()->addStretch(1);
    // Comes last because it needs the finished tree of progress rows.
    sizeFills(host);
}

// Worked out anew on each call from the selection, the stored figures and the clock. render and
// tapBar both go through it, so a tapped index is read against a list built the same way as the
// drawn one.
QList<revenue_chart::ChartPoint> RevenueTab::chartPoints() const {
    return revenue_chart::pointsOf(selection(), m_daily, m_hourly, Clock::nowLocal());
}

// Tapping bar 3 selects it, tapping it again clears the selection, and tapping bar 5 instead moves
// the selection there. The redraw hands the new state to the chart.
void RevenueTab::tapBar(int index) {
    const QList<revenue_chart::ChartPoint> points = chartPoints();
    // Bars without a value cannot be selected, and an index outside the current list is ignored
    // before it is used for access.
    if (index < 0 || index >= points.size() || points.at(index).value <= 0) return;
    if (m_selectedBar == index) m_selectedBar.reset();
    else m_selectedBar = index;
    render();
}

// Rebuilds only when the width crosses the limit between narrow and wide, not on each step of a
// drag. The test uses windowWidth, as render does, so both agree on which layout applies.
void RevenueTab::resizeEvent(QResizeEvent *event) {
    ReportTabBase::resizeEvent(event);
    const bool wide = windowWidth() >= 750;
    if (wide != m_wide) {
        m_wide = wide;
        render();
    }
}
