/*
 * Builds the shared parts of the report tabs: small label, card and state widgets, percentage
 * texts, the period controls and the base that runs a tab's loads. The period bar holds the
 * selection; a pill, an arrow or the date picker changes it, redraws the bar and emits changed,
 * which the tab answers by calling its virtual reload(). A load takes a generation from
 * beginLoad(), and an answer whose generation is no longer current is dropped. Coroutines that
 * outlive their widget are stopped by a guard or by the shared m_alive flag before they touch
 * members. Percentages stay in integers until they are turned into text.
 */
#include "screens/report_tab_base.h"

#include <QDebug>
#include <algorithm>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "core/clock/clock.h"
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
#include "core/utils/await_guard.h"
#include "core/utils/chain_compare.h"
#include "core/utils/money_formatter.h"
#include "core/utils/server_time.h"
#include "core/utils/task_settle.h"
#include "screens/bill_lookup_section.h"
#include "shared/widgets/app_bar.h"
#include "shared/widgets/choice_chip.h"
#include "shared/widgets/clock_spinner.h"
#include "shared/widgets/date_picker_dialog.h"
#include "shared/widgets/layout_clear.h"
#include "shared/widgets/material_icon_view.h"
#include "core/theme/text_styles.h"

namespace report_ui {
const QString kMuted = QStringLiteral("color: " THEME_TEXT_SECONDARY "; background: transparent;");

// Plain text is forced so that names or server messages holding "<" or "&" are shown as written,
// not read as markup. A font rule in `style` wins over the pixel size and weight set here, as
// font-weight 800 does in sectionHeader().
QLabel *plainLabel(const QString &text, int pixelSize, bool bold, QWidget *parent, const QString &style) {
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont f = label->font();
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    label->setFont(f);
    label->setStyleSheet(style.isEmpty() ? QStringLiteral("background: transparent;") : style);
    return label;
}

// Unlike plainLabel(), this leaves word wrap off and takes the font from `style`; callers that
// need wrapping turn it on themselves.
QLabel *styled(const QString &text, const QString &style, QWidget *parent, const QString &name) {
    auto *l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setStyleSheet(style);
    if (!name.isEmpty()) l->setObjectName(name);
    return l;
}

// The frame comes back with its vertical layout already installed, so callers add their content
// through frame->layout() and must not set another.
QFrame *card(QWidget *parent) {
    auto *frame = new QFrame(parent);
    frame->setProperty("card", true);
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(6);
    return frame;
}

// One titled figure of the grid.
QFrame *figure(const QString &title, const QString &value, QWidget *parent) {
    QFrame *frame = card(parent);
    frame->layout()->addWidget(plainLabel(title, 12, false, frame, kMuted));
    QLabel *v = plainLabel(value, 18, true, frame);
    v->setObjectName(QStringLiteral("figure:") + title);
    frame->layout()->addWidget(v);
    return frame;
}

QWidget *line(const QString &left, const QString &right, QWidget *parent) {
    auto *row = new QWidget(parent);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 2, 0, 2);
    h->addWidget(plainLabel(left, 14, false, row), 1);
    QLabel *r = plainLabel(right, 14, true, row);
    // The amount keeps to one line while the left text, which has the stretch, wraps in the room
    // that remains.
    r->setWordWrap(false);
    r->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    h->addWidget(r);
    return row;
}

QString money(qint64 amount) { return fmtVnd(amount); }

QString money(const Decimal &amount) { return fmtVnd(amount); }

QString grouped(qint64 amount) { return fmtVnd(amount); }

// Rounding comes before formatting because fmtVnd cuts the fraction: 999.5 gives 1000 here but 999
// through money().
QString grouped(const Decimal &amount) { return fmtVnd(amount.roundToWhole()); }

QWidget *sectionHeader(const QString &icon, const QString &title, QWidget *parent) {
    auto *row = new QWidget(parent);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 6, 0, 2);
    h->setSpacing(10);
    QLabel *box = plainLabel(icon, 15, false, row, QStringLiteral("background: " THEME_ALPHA(THEME_INK, 31) "; border-radius: 10px; color: " THEME_INK ";"));
    box->setFixedSize(32, 32);
    box->setAlignment(Qt::AlignCenter);
    box->setWordWrap(false);
    h->addWidget(box);
    QLabel *t = plainLabel(title, 15, true, row, QStringLiteral("color: " THEME_INK "; background: transparent; font-weight: 800;"));
    t->setObjectName(QStringLiteral("section:") + title);
    h->addWidget(t, 1);
    return row;
}

QFrame *loadingCard(QWidget *parent) {
    auto *frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("loadingCard"));
    // The id selector keeps the border and background on the frame itself; a bare rule would be
    // inherited by the spinner inside.
    frame->setStyleSheet(QStringLiteral("#loadingCard { background: white; border-radius: 16px; border: 1px solid " THEME_CARD_BORDER_WARM "; }"));
    frame->setFixedHeight(140);
    auto *v = new QVBoxLayout(frame);
    v->addWidget(new ClockSpinner(32, Palette::ink, frame, 3), 0, Qt::AlignCenter);
    return frame;
}

QWidget *emptyState(const QString &icon, const QString &message, QWidget *parent) {
    auto *w = new QWidget(parent);
    w->setObjectName(QStringLiteral("emptyState"));
    auto *v = new QVBoxLayout(w);
    v->setContentsMargins(0, 48, 0, 48);
    v->setSpacing(12);
    QLabel *box = plainLabel(icon, 30, false, w, QStringLiteral("background: " THEME_ACCENT_TINT "; border-radius: 18px; color: " THEME_ALPHA(THEME_TEXT_HINT, 102) ";"));
    box->setFixedSize(72, 72);
    box->setAlignment(Qt::AlignCenter);
    v->addWidget(box, 0, Qt::AlignHCenter);
    QLabel *text = plainLabel(message, 13, false, w, QStringLiteral("color: " THEME_ALPHA(THEME_TEXT_HINT, 179) "; background: transparent;"));
    text->setObjectName(QStringLiteral("emptyMessage"));
    text->setAlignment(Qt::AlignCenter);
    v->addWidget(text);
    return w;
}

namespace {
// Tenths of a percent of value ÷ whole, halves away from zero; whole above 0.
qint64 tenthsOf(qint64 value, qint64 whole) {
    // The product needs 128 bits. Decimal units are millionths, so ten billion đồng is 10^16
    // units, and times 1000 that is 10^19, above the 64-bit limit of about 9.2 × 10^18.
    const __int128 num = __int128(value) * 1000;
    const __int128 q = num / whole;
    const __int128 r = num % whole;
    __int128 t = q;
    // Division truncates toward zero and the remainder takes the sign of value, so its size is
    // compared with half of whole. For 2 of 3, 2000 / 3 is 666 remainder 2, and 4 >= 3 makes it
    // 667, or 66.7%. The direction comes from value, not from the quotient: for -1 of 2000 the
    // quotient is 0, yet the result must be -1.
    if (2 * (r < 0 ? -r : r) >= whole) t += value < 0 ? -1 : 1;
    return qint64(t);
}
QString tenthsText(qint64 tenths) {
    // The minus is written here, so fmtPct is relied on to print the size without a sign. The
    // tenths are already rounded, which leaves one decimal place and nothing more to round.
    return (tenths < 0 ? QStringLiteral("-") : QString()) + chain_compare::fmtPct(double(tenths) / 10.0);
}
}  // namespace

// Both amounts are in the same units, so the scale cancels out and the raw units can be divided
// directly. The check also keeps tenthsOf() to its precondition of a positive whole: zero would
// divide by zero, and a negative whole would defeat the half test.
QString pctOf(const Decimal &value, const Decimal &whole) {
    if (whole.units() <= 0) return QStringLiteral("—");
    return tenthsText(tenthsOf(value.units(), whole.units()));
}

QString shareOf(qint64 amount, qint64 total) {
    if (total <= 0) return tenthsText(0);
    return tenthsText(tenthsOf(amount, total));
}

// A loss still gives a text: -30 on an income of 1000 reads "-3,0%". Only an exact zero profit is
// blank; a tiny one, such as 1 on 1000000, rounds to "0,0%".
QString marginText(const Decimal &profit, const Decimal &income) {
    if (income.units() <= 0 || profit.isZero()) return {};
    return pctOf(profit, income);
}

QWidget *spinnerBlock(QWidget *parent) {
    auto *w = new QWidget(parent);
    w->setObjectName(QStringLiteral("loadingSpinner"));
    auto *v = new QVBoxLayout(w);
    v->setContentsMargins(0, 40, 0, 40);
    v->addWidget(new ClockSpinner(36, Palette::ink, w), 0, Qt::AlignHCenter);
    return w;
}

QWidget *errorLine(const QString &error, QWidget *parent) {
    auto *w = new QWidget(parent);
    auto *v = new QVBoxLayout(w);
    v->setContentsMargins(0, 40, 0, 40);
    QLabel *l = plainLabel(QStringLiteral("Lỗi: ") + error, 13, false, w, QStringLiteral("color: " THEME_ERROR "; background: transparent;"));
    l->setObjectName(QStringLiteral("errorLine"));
    l->setAlignment(Qt::AlignCenter);
    v->addWidget(l);
    return w;
}

QWidget *errorBlock(const QString &title, const QString &error, const QString &retryName, std::function<void()> retry,
                    QWidget *parent) {
    auto *box = new QWidget(parent);
    box->setObjectName(QStringLiteral("errorBlock"));
    auto *v = new QVBoxLayout(box);
    v->setContentsMargins(0, 24, 0, 24);
    v->setSpacing(8);
    v->addWidget(new MaterialIconView(QStringLiteral("cloud_off"), Palette::textHint, 40, box), 0, Qt::AlignHCenter);
    QLabel *head = plainLabel(title, 14, true, box, QStringLiteral("color: " THEME_ON_SURFACE "; background: transparent;"));
    head->setAlignment(Qt::AlignCenter);
    v->addWidget(head);
    QLabel *why = plainLabel(error, 11, false, box, QStringLiteral("color: " THEME_ERROR "; background: transparent;"));
    why->setObjectName(QStringLiteral("errorText"));
    why->setAlignment(Qt::AlignCenter);
    why->setTextInteractionFlags(Qt::TextSelectableByMouse);
    v->addWidget(why);
    auto *again = new QPushButton(MaterialIconView::icon(QStringLiteral("refresh"), Palette::ink, 18),
                                  QStringLiteral("Thử lại"), box);
    again->setObjectName(retryName);
    again->setFlat(true);
    again->setCursor(Qt::PointingHandCursor);
    again->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: " THEME_INK "; font-weight: 700; border: none; "
                                        "border-radius: 8px; padding: 6px 12px; min-height: 0; }"
                                        "QPushButton:pressed { background: " THEME_ALPHA(THEME_INK, 20) "; }"));
    // The closure owns the callback, and using `box` as context ends the connection with the
    // block. `retry` is called without a check, so it must not be empty. A retry that reloads a
    // tab redraws it before this handler returns, which takes this block out of the body during
    // its own click.
    QObject::connect(again, &QAbstractButton::clicked, box, [retry = std::move(retry)] { retry(); });
    v->addWidget(again, 0, Qt::AlignHCenter);
    return box;
}

}  // namespace report_ui

using namespace report_ui;

namespace {

// There is no default case, so compilers that check switches over enums can warn when a period is
// added; the return after the switch covers a value outside the three.
QString helpText(ReportPeriod p) {
    switch (p) {
    case ReportPeriod::today: return QStringLiteral("Chọn ngày muốn xem");
    case ReportPeriod::week: return QStringLiteral("Chọn tuần muốn xem");
    case ReportPeriod::month: return QStringLiteral("Chọn tháng muốn xem");
    }
    return {};
}

}  // namespace

// ---------------------------------------------------------------------------------------------

ReportNavBar::ReportNavBar(QWidget *parent) : QWidget(parent) {
    auto *nav = new QHBoxLayout(this);
    setObjectName(QStringLiteral("reportNavBar"));
    // A QWidget subclass does not paint a style sheet background by itself; without this attribute
    // the gradient and border would not appear.
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#reportNavBar { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 " THEME_ALPHA(THEME_INK, 14) ", "
                                 "stop:1 " THEME_ALPHA(THEME_INK, 6) "); border: 1px solid " THEME_ALPHA(THEME_INK, 30) "; border-radius: 14px; }"));
    setFixedHeight(52);
    nav->setContentsMargins(4, 4, 4, 4);
    m_previous = new QPushButton(QStringLiteral("‹"), this);
    m_next = new QPushButton(QStringLiteral("›"), this);
    m_label = new QPushButton(this);
    const QString arrow = QStringLiteral(
        "QPushButton { background: white; color: " THEME_INK "; border: none; border-radius: 10px; " THEME_FONT_WEIGHTED(HEADLINE, STRONG) " "
        "min-height: 40px; max-height: 40px; min-width: 40px; max-width: 40px; padding: 0; }"
        "QPushButton:disabled { background: transparent; color: " THEME_ALPHA(THEME_TEXT_SECONDARY, 77) "; }");
    for (QAbstractButton *b : {m_previous, m_next}) {
        b->setFixedSize(40, 40);
        b->setStyleSheet(arrow);
    }
    m_label->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; color: " THEME_INK "; " THEME_FONT_WEIGHTED(BODY_LARGE, HEAVY) " "
                                         "min-height: 40px; max-height: 40px; padding: 0; }"));
    m_label->setObjectName(QStringLiteral("periodLabel"));
    // The bar only passes presses on and changes nothing itself. Its owner works out the new
    // period and answers with setLabel() and setCanNext().
    connect(m_previous, &QAbstractButton::clicked, this, &ReportNavBar::previousPressed);
    connect(m_next, &QAbstractButton::clicked, this, &ReportNavBar::nextPressed);
    connect(m_label, &QAbstractButton::clicked, this, &ReportNavBar::pickPressed);
    nav->addWidget(m_previous);
    nav->addWidget(m_label, 1);
    nav->addWidget(m_next);
}

void ReportNavBar::setLabel(const QString &label) { m_label->setText(label); }

void ReportNavBar::setCanNext(bool canNext) { m_next->setEnabled(canNext); }

ReportDayNavBar::ReportDayNavBar(const QDate &day, bool canNext, QWidget *parent) : ReportNavBar(parent) { setDay(day, canNext); }

void ReportDayNavBar::setDay(const QDate &day, bool canNext) {
    // The wording is worked out against today's date at the moment of the call; it does not follow
    // the clock, so a new day needs another setDay().
    setLabel(report_nav::dayLabel(day, Clock::nowLocal().date()));
    setCanNext(canNext);
}

// ---------------------------------------------------------------------------------------------

ReportPeriodBar::ReportPeriodBar(ReportSelection selection, QWidget *parent) : QWidget(parent), m_selection(std::move(selection)) {
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(16, 12, 16, 4);
    v->setSpacing(8);
    auto *pills = new QHBoxLayout();
    pills->setSpacing(8);
    // The order must match the values of ReportPeriod, because pill() and render() use int(period)
    // as the index into m_pills.
    const QList<std::pair<ReportPeriod, QString>> names{{ReportPeriod::today, QStringLiteral("Hôm nay")},
                                                        {ReportPeriod::week, QStringLiteral("Tuần này")},
                                                        {ReportPeriod::month, QStringLiteral("Tháng này")}};
    for (const auto &[period, name] : names) {
        auto *chip = new ChoiceChip(name, AppTheme::primary(), this);
        chip->setObjectName(QStringLiteral("periodPill"));
        // The pill already selected reloads too.
        connect(chip, &QAbstractButton::clicked, this, [this, p = period] {
            // Only the period is replaced. The day, week and month reached earlier stay in the
            // selection, so going to another pill and back returns to the same place.
            m_selection.period = p;
            render();
            emit pillChosen();
            emit changed();
        });
        m_pills << chip;
        // Three pills of one width share what the row's other controls leave.
        chip->setSizePolicy(QSizePolicy::Ignored, chip->sizePolicy().verticalPolicy());
        chip->setMinimumWidth(chip->sizeHint().width());
        pills->addWidget(chip, 1);
    }
    m_pillsRow = pills;
    v->addLayout(pills);

    m_nav = new ReportNavBar(this);
    connect(m_nav, &ReportNavBar::previousPressed, this, [this] {
        m_selection = stepped(m_selection, -1);
        render();
        emit changed();
    });
    connect(m_nav, &ReportNavBar::nextPressed, this, [this] {
        // The step is not checked here: render() keeps the arrow disabled when canStepForward()
        // refuses, and a disabled button sends no click.
        m_selection = stepped(m_selection, +1);
        render();
        emit changed();
    });
    connect(m_nav, &ReportNavBar::pickPressed, this, [this] { detach(pick(), QStringLiteral("ReportScreen")); });
    v->addWidget(m_nav);
    // Must come last, since it needs both the pills and m_nav.
    render();
}

// Does not emit changed, so a caller that wants new figures has to start the load itself.
void ReportPeriodBar::setSelection(const ReportSelection &selection) {
    m_selection = selection;
    render();
}

void ReportPeriodBar::addTrailing(QWidget *widget) {
    widget->setParent(this);
    // Added without stretch, so the widget keeps its own width and the pills divide the rest.
    m_pillsRow->addWidget(widget);
}

// Gives null when the period has no pill at its index.
QAbstractButton *ReportPeriodBar::pill(ReportPeriod period) const { return m_pills.value(int(period)); }

void ReportPeriodBar::render() {
    for (int i = 0; i < m_pills.size(); ++i) static_cast<ChoiceChip *>(m_pills.at(i))->setSelected(i == int(m_selection.period));
    // One reading of the clock serves both the label and the arrow, so they cannot disagree when
    // midnight falls between them.
    const QDateTime now = Clock::nowLocal();
    m_nav->setLabel(navLabel(m_selection, now.date()));
    m_nav->setCanNext(canStepForward(m_selection, now));
}

QCoro::Task<> ReportPeriodBar::pick() {
    // The bar may be destroyed while the dialog is open; the guard tells this after the wait,
    // before any member is used.
    const AwaitGuard guard(this);
    const QDate today = Clock::nowLocal().date();
    // The picker reaches back to 1 January two years before the current year, so its span is
    // between two and three years.
    const QDate first(today.year() - 2, 1, 1);
    // Taken before the wait, so the answer goes to the kind of period the dialog asked about even
    // if the selection changes meanwhile.
    const ReportPeriod period = m_selection.period;
    const QDate wanted = period == ReportPeriod::today  ? m_selection.day
                         : period == ReportPeriod::week ? m_selection.weekStart.date()
                                                        : QDate(m_selection.year, m_selection.month, 1);
    // The previous arrow has no bound: a selection outside the picker's dates opens on the nearest one.
    const QDate initial = std::clamp(wanted, first, today);
    const QString help = helpText(period);
    QCoro::Task<std::optional<QDate>> dialog = pickDateDialog(this, help, first, today, initial);
    const std::optional<QDate> chosen = co_await std::move(dialog);
    // A dismissed dialog leaves the selection as it was and emits nothing, so no load starts.
    if (!guard || !chosen) co_return;
    if (period == ReportPeriod::today) m_selection.day = *chosen;
    else if (period == ReportPeriod::week) m_selection.weekStart = ::mondayOf(chosen->startOfDay());
    else {
        // The picked day itself is dropped, as a month is kept as year and month alone.
        m_selection.year = chosen->year();
        m_selection.month = chosen->month();
    }
    render();
    emit changed();
}

// ---------------------------------------------------------------------------------------------

ReportTabBase::ReportTabBase(ProviderContainer &container, ReportPeriod start, QWidget *parent)
    : QWidget(parent), m_container(container) {
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The period controls head the scrolling content and scroll away with it.
    auto *content = new QWidget(m_scroll);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The bar starts from the clock's present moment and is the sole holder of the selection;
    // selection() reads it from there, so there is no copy to keep in step.
    m_bar = new ReportPeriodBar(ReportSelection::startingAt(start, Clock::now()), content);
    column->addWidget(m_bar);
    m_body = new QVBoxLayout();
    m_body->setContentsMargins(16, 8, 16, 16);
    m_body->setSpacing(10);
    column->addLayout(m_body, 1);
    m_scroll->setWidget(content);
    outer->addWidget(m_scroll, 1);
    // reload() is pure virtual and cannot run from this constructor. The first load is therefore
    // left to the subclass, once its own members exist.
    connect(m_bar, &ReportPeriodBar::changed, this, [this] { reload(); });
}

// Running loads hold their own copy of this shared flag, so they can still read it after the tab
// is gone and end without writing to `target`.
ReportTabBase::~ReportTabBase() { *m_alive = false; }

const ReportSelection &ReportTabBase::selection() const { return m_bar->selection(); }

// If load 4 is waiting when load 5 begins, m_generation is 5, so the answer of 4 no longer matches
// and is ignored. m_loading stays on until the newest load stores. What the tab already holds is
// left untouched.
int ReportTabBase::beginLoad() {
    m_loading = true;
    m_error.reset();
    return ++m_generation;
}

// Empties m_body alone; the period bar sits in the column above it and survives each redraw.
// Pointers to widgets drawn earlier must not be kept past this call.
void ReportTabBase::clearBody() {
    // Out of the tab at once, so that nothing finds the old drawing before it is deleted.
    clearLayout(m_body, ClearedWidgets::detachedThenDeleted);
}
