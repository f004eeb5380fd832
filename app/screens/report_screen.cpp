/*
 * Shows a business report page: a header with today's and the month's figures, a row of report
 * tabs, and a side panel on wide windows. A provider view copies today's numbers into members, a
 * coroutine fetches the month's revenue, and both end in render(), which writes the header labels
 * and rebuilds the panel cards. Labels are found again by object name, so the names given when
 * they are built must match those render() looks up. The header has no layout of its own position:
 * one offset says how much of it is hidden, and the scroll, wheel and resize handlers share that
 * offset. Coroutine results are dropped when the page is gone or a newer load has started.
 */
#include "screens/report_screen.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "core/clock/clock.h"
#include "core/providers/finance_providers.h"
#include "core/providers/container/provider_container.h"
#include "core/providers/container/provider_view.h"
#include "core/providers/container/ref.h"
#include "core/providers/dashboard_providers.h"
#include "core/repositories/dashboard_repository.h"
#include "core/providers/session_provider.h"
#include "core/theme/font_css.h"
#include "core/theme/palette.h"
#include "core/theme/text_styles.h"
#include "core/utils/app_error.h"
#include "core/utils/async_tools.h"
#include "core/utils/await_guard.h"
#include "core/utils/chain_compare.h"
#include "core/utils/money_formatter.h"
#include "modules/pos/providers/pos_providers.h"
#include "shared/widgets/app_navigator.h"
#include "shared/widgets/layout_clear.h"

using namespace report_ui;

namespace {

// The widest width that still counts as narrow: applyWidth() compares with <=, so 700 hides the
// side panel and 701 shows it.
constexpr int kNarrow = 700;
// At a width of 701 the panel takes 280 and leaves 421 for the header and tabs.
constexpr int kPanelWidth = 280;

// Plain text format keeps markup characters in a text from being read as rich text. The name is
// what render(), applyWidth() and shownText() search by; labels that are never looked up pass an
// empty one.
QLabel *namedStyled(const QString &text, const QString &name, const QString &style, QWidget *parent) {
    auto *l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    if (!name.isEmpty()) l->setObjectName(name);
    l->setStyleSheet(style);
    return l;
}

// "Thứ Tư, 16/12": the weekday in full with its first letters in capitals.
QString headerDate(const QDate &day) {
    QString weekday = QLocale(QLocale::Vietnamese).dayName(day.dayOfWeek(), QLocale::LongFormat);
    bool start = true;
    for (QChar &c : weekday) {
        // Only the first character of a word can be raised, so "thứ tư" becomes "Thứ Tư". The flag
        // is set again by a space, and a word that starts with a non-letter keeps its letters as
        // they are.
        if (start && c.isLetter()) c = c.toUpper();
        start = c.isSpace();
    }
    return weekday + QStringLiteral(", ") + day.toString(QStringLiteral("dd/MM"));
}

// A light figure card of the header: a dot and label, the value, a caption.
QFrame *heroCard(const QString &key, const QString &accent, QWidget *parent) {
    auto *frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("heroCard"));
    // The #heroCard selector keeps the border and fill off the labels inside, since QLabel is
    // itself a QFrame and would take unscoped rules from its parent.
    frame->setStyleSheet(QStringLiteral("#heroCard { background: " THEME_REPORT_HERO_FILL "; border: 1px solid " THEME_REPORT_CARD_BORDER "; border-radius: 14px; }"));
    auto *v = new QVBoxLayout(frame);
    v->setContentsMargins(12, 10, 12, 10);
    v->setSpacing(2);
    auto *top = new QHBoxLayout();
    top->setSpacing(6);
    top->addWidget(namedStyled(QStringLiteral("●"), {}, QStringLiteral("color: %1; " THEME_FONT(TINY)).arg(accent), frame));
    // Built empty: render() fills the label, value and caption through the names "heroLabel:",
    // "hero:" and "heroCaption:" plus the key. applyWidth() also picks out the "hero:" prefix to
    // change the font size.
    top->addWidget(namedStyled(QString(), QStringLiteral("heroLabel:") + key, QStringLiteral("color: " THEME_REPORT_HERO_LABEL "; " THEME_FONT_WEIGHTED(SMALL, EMPHASIS)), frame), 1);
    v->addLayout(top);
    v->addWidget(namedStyled(QString(), QStringLiteral("hero:") + key, QStringLiteral("color: %1; " THEME_FONT_WEIGHTED(HEADLINE, HEAVY)).arg(QStringLiteral(THEME_INK)), frame));
    v->addWidget(namedStyled(QString(), QStringLiteral("heroCaption:") + key, QStringLiteral("color: " THEME_PAYROLL_SEARCH_ICON "; " THEME_FONT(CAPTION)), frame));
    return frame;
}

QWidget *smallStat(const QString &label, const QString &accent, QWidget *parent) {
    auto *w = new QWidget(parent);
    auto *v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(2);
    QLabel *l = namedStyled(label, {}, QStringLiteral("color: " THEME_ALPHA(THEME_WHITE, 128) "; " THEME_FONT(CAPTION)), w);
    // The visible label doubles as the lookup key, so changing the wording in the constructor
    // means changing the matching "stat:" name in render() too.
    QLabel *value = namedStyled(QString(), QStringLiteral("stat:") + label, QStringLiteral("color: %1; " THEME_FONT_WEIGHTED(BODY_LARGE, HEAVY)).arg(accent), w);
    l->setAlignment(Qt::AlignCenter);
    value->setAlignment(Qt::AlignCenter);
    v->addWidget(l);
    v->addWidget(value);
    return w;
}

QFrame *vDivider(QWidget *parent, bool compact) {
    auto *line = new QFrame(parent);
    line->setObjectName(QStringLiteral("vDivider"));
    // applyWidth() sets the same two heights, 18 and 28, when the layout switches, so both places
    // must change together.
    line->setFixedSize(1, compact ? 18 : 28);
    line->setStyleSheet(QStringLiteral("background: " THEME_ALPHA(THEME_WHITE, 31) ";"));
    return line;
}

// One titled card of the side panel; rows are added by `panelRow`.
QFrame *panelCard(const QString &icon, const QString &title, QWidget *parent) {
    auto *frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("rpCard"));
    frame->setStyleSheet(QStringLiteral("#rpCard { background: white; border: 1px solid " THEME_CARD_BORDER_WARM "; border-radius: 14px; }"));
    auto *v = new QVBoxLayout(frame);
    v->setContentsMargins(14, 12, 14, 12);
    v->setSpacing(8);
    v->addWidget(namedStyled(icon + QStringLiteral("  ") + title, {}, QStringLiteral("color: %1; " THEME_FONT_WEIGHTED(BODY, HEAVY)).arg(QStringLiteral(THEME_INK)), frame));
    auto *rule = new QFrame(frame);
    rule->setFixedHeight(1);
    rule->setStyleSheet(QStringLiteral("background: " THEME_CARD_BORDER_WARM ";"));
    v->addWidget(rule);
    return frame;
}

void panelRow(QFrame *card, const QString &label, const QString &value, const QString &color, bool divider) {
    // The cast is unchecked and relies on the card coming from panelCard(), which gives it a
    // QVBoxLayout.
    auto *v = static_cast<QVBoxLayout *>(card->layout());
    // The first row of a card passes false because panelCard() already draws a rule under the
    // title.
    if (divider) {
        auto *rule = new QFrame(card);
        rule->setFixedHeight(1);
        rule->setStyleSheet(QStringLiteral("background: " THEME_REPORT_RULE ";"));
        v->addWidget(rule);
    }
    auto *row = new QWidget(card);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(8);
    h->addWidget(namedStyled(QStringLiteral("●"), {}, QStringLiteral("color: %1; " THEME_FONT(MICRO)).arg(color), row));
    h->addWidget(namedStyled(label, {}, QStringLiteral("color: " THEME_ON_SURFACE "; " THEME_FONT(LABEL)), row), 1);
    // Named after the row's label for shownText(). Labels must therefore differ across all the
    // cards, not just within one, or the search would stop at the first match.
    h->addWidget(namedStyled(value, QStringLiteral("panel:") + label, QStringLiteral("color: %1; " THEME_FONT_WEIGHTED(LABEL, STRONG)).arg(color), row));
    v->addWidget(row);
}

}  // namespace

const QStringList &ReportScreen::tabTitles() {
    // The order is a contract: makeTab() builds by the same index, and revenueTab(), productTab()
    // and billsTab() rely on positions 0, 1 and 7.
    static const QStringList titles{QStringLiteral("Doanh thu"), QStringLiteral("Sản phẩm"), QStringLiteral("Tài chính"),
                                    QStringLiteral("Kho"),       QStringLiteral("Huỷ/Duyệt"), QStringLiteral("Nhân viên"),
                                    QStringLiteral("Voucher"),   QStringLiteral("Hóa đơn")};
    return titles;
}

// The header, refresh button, tabs and panel must all exist before the view and the month load are
// started, because loadMonth() calls render() before its first wait and render() uses these
// widgets unchecked.
ReportScreen::ReportScreen(ProviderContainer &container, QWidget *parent) : QWidget(parent), m_container(container) {
    setObjectName(QStringLiteral("reportScreen"));
    // A QWidget subclass does not paint a style sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#reportScreen { background: " THEME_REPORT_BACKGROUND "; }"));
    auto *root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    // The width decides the layout; the panel's own width must not hold the window wider.
    root->setSizeConstraint(QLayout::SetNoConstraint);
    auto *main = new QVBoxLayout();
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(0);
    root->addLayout(main, 1);

    m_header = new QWidget(this);
    m_header->setObjectName(QStringLiteral("reportHeader"));
    m_header->setAttribute(Qt::WA_StyledBackground, true);
    m_header->setStyleSheet(QStringLiteral("#reportHeader { background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 " THEME_INK ", stop:1 " THEME_REPORT_BAND_END "); }"));
    auto *hv = new QVBoxLayout(m_header);
    hv->setContentsMargins(16, 14, 16, 12);
    hv->setSpacing(10);
    auto *titleRow = new QHBoxLayout();
    titleRow->setSpacing(10);
    titleRow->addWidget(namedStyled(QStringLiteral("Báo cáo"), QStringLiteral("reportTitle"), QStringLiteral("color: white; " THEME_FONT_WEIGHTED(HEADLINE, HEAVY)), m_header));
    titleRow->addWidget(namedStyled(headerDate(Clock::nowLocal().date()), QStringLiteral("reportDate"),
                               QStringLiteral("color: " THEME_ALPHA(THEME_WHITE, 150) "; " THEME_FONT(LABEL)), m_header));
    titleRow->addStretch(1);
    const QString iconButton = QStringLiteral("QPushButton { background: " THEME_ALPHA(THEME_WHITE, 26) "; color: white; border: none; border-radius: 10px; "
                                              "" THEME_FONT(TITLE_LARGE) " min-width: 40px; max-width: 40px; min-height: 40px; max-height: 40px; padding: 0; }");
    // Read once and not watched, so whether the chain button exists is settled when the page is
    // built. For anyone but an owner m_chain stays null, and callers of chainButton() must allow
    // for that.
    const std::optional<SessionData> &session = container.read(sessionProvider);
    if (session && session->isOwner) {
        auto *chain = new QPushButton(QStringLiteral("🏪"), m_header);
        chain->setObjectName(QStringLiteral("chainReportButton"));
        chain->setToolTip(QStringLiteral("Báo cáo chuỗi cửa hàng"));
        chain->setStyleSheet(iconButton);
        connect(chain, &QAbstractButton::clicked, this, [this] {
            AppNavigator *nav = AppNavigator::of(this);
            if (!nav || !nav->pushNamed(QStringLiteral("/chain"))) qDebug().noquote() << "[ReportScreen] no page for /chain";
        });
        titleRow->addWidget(chain);
        m_chain = chain;
    }
    // Made without text; render() gives it the idle or busy symbol.
    auto *refresh = new QPushButton(m_header);
    refresh->setObjectName(QStringLiteral("reportRefresh"));
    refresh->setStyleSheet(iconButton);
    // The explicit this-> is needed because the local button variable hides the method of the same
    // name.
    connect(refresh, &QAbstractButton::clicked, this, [this] { this->refresh(); });
    titleRow->addWidget(refresh);
    m_refresh = refresh;
    hv->addLayout(titleRow);

    auto *heroes = new QHBoxLayout();
    heroes->setSpacing(10);
    heroes->addWidget(heroCard(QStringLiteral("today"), QStringLiteral(THEME_ACCENT), m_header), 1);
    heroes->addWidget(heroCard(QStringLiteral("month"), QStringLiteral(THEME_SUCCESS), m_header), 1);
    hv->addLayout(heroes);
    auto *stats = new QHBoxLayout();
    stats->setSpacing(8);
    stats->addWidget(smallStat(QStringLiteral("Chi phí"), QStringLiteral(THEME_ERROR_ON_DARK), m_header), 1);
    stats->addWidget(vDivider(m_header, false));
    stats->addWidget(smallStat(QStringLiteral("Lợi nhuận"), QStringLiteral(THEME_PROFIT_LIGHT), m_header), 1);
    stats->addWidget(vDivider(m_header, false));
    stats->addWidget(smallStat(QStringLiteral("TB/đơn"), QStringLiteral(THEME_PAYROLL_OVERTIME_PENDING), m_header), 1);
    hv->addLayout(stats);
    // The header scrolls away with the tab's content; the tab bar below it stays.
    m_headerClip = new QWidget(this);
    m_headerClip->setObjectName(QStringLiteral("reportHeaderClip"));
    // Inside the clip the header belongs to no layout, so placeHeader() can put it at a negative y
    // and the clip cuts off what sticks out above.
    m_header->setParent(m_headerClip);
    m_headerClip->installEventFilter(this);
    main->addWidget(m_headerClip);

    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("reportTabs"));
    m_tabs->setDocumentMode(true);
    m_tabs->tabBar()->setDrawBase(false);
    m_tabs->setStyleSheet(QStringLiteral(
        "QTabWidget::pane { border: none; }"
        "QTabBar { background: " THEME_INK "; }"
        "QTabBar::tab { background: " THEME_INK "; color: " THEME_ALPHA(THEME_WHITE, 97) "; font-weight: 600; padding: 10px 12px; border: none; "
        "border-bottom: 3px solid transparent; }"
        "QTabBar::tab:selected { color: white; font-weight: 800; border-bottom: 3px solid " THEME_ACCENT "; }"
        "QTabBar::scroller { width: 28px; }"));
    const QStringList &titles = tabTitles();
    for (int i = 0; i < titles.size(); ++i) {
        // Each tab starts as an empty holder, with a null at the same index of m_made. ensureTab()
        // later puts the real content in, so the two lists must stay in step with the tab indices.
        auto *holder = new QWidget(m_tabs);
        auto *l = new QVBoxLayout(holder);
        l->setContentsMargins(0, 0, 0, 0);
        m_holders << holder;
        m_made << nullptr;
        m_tabs->addTab(holder, titles.at(i));
    }
    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int index) {
        ensureTab(index);
        // Takes the new tab's position as the base for the next scroll step. Without it, moving
        // from a tab scrolled to 300 to one at 0 would make a scroll to 20 count as -280 instead
        // of 20.
        if (ReportTabBase *t = tab(index)) m_lastScroll = t->scrollArea()->verticalScrollBar()->value();
    });
    // The first tab became current while the tabs were being added, before the signal was
    // connected, so its content has to be made by hand.
    ensureTab(0);
    main->addWidget(m_tabs, 1);

    m_panel = new QFrame(this);
    m_panel->setObjectName(QStringLiteral("reportRightPanel"));
    m_panel->setFixedWidth(kPanelWidth);
    m_panel->setStyleSheet(QStringLiteral("#reportRightPanel { background: " THEME_REPORT_PANEL_FILL "; border-left: 1px solid " THEME_REPORT_CARD_BORDER "; }"));
    auto *pv = new QVBoxLayout(m_panel);
    pv->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(m_panel);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("background: transparent;"));
    auto *content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("reportPanelContent"));
    auto *cv = new QVBoxLayout(content);
    cv->setContentsMargins(14, 16, 14, 16);
    cv->setSpacing(12);
    scroll->setWidget(content);
    pv->addWidget(scroll);
    root->addWidget(m_panel);

    m_view = std::make_unique<ProviderView>(
        [this](Ref &ref) {
            // Watching ties the callback to these three providers, so it runs again when one of
            // them changes.
            const AsyncValue<DashboardStats> &today = ref.watch(todayStatsProvider);
            const AsyncValue<FinanceStats> &finance = ref.watch(todayFinanceStatsProvider);
            const AsyncValue<TodayVoidStats> &voids = ref.watch(todayVoidStatsProvider);
            // A provider without a value leaves the member alone, so the last known figure stays
            // on screen during a reload.
            if (const DashboardStats *s = today.valueOrNull()) m_today = *s;
            if (const FinanceStats *s = finance.valueOrNull()) m_finance = *s;
            if (const TodayVoidStats *s = voids.valueOrNull()) m_voids = *s;
            m_todayLoading = today.isLoading();
            m_financeLoading = finance.isLoading();
            render();
        },
        container);
    // Not awaited: the coroutine runs up to its first wait here, and the rest follows from the
    // event loop.
    detach(loadMonth(), QStringLiteral("ReportScreen"));
    applyWidth();
    render();
    placeHeader();
}

// A suspended loadMonth() holds its own copy of the flag pointer and sees the false after the page
// is gone. The view is dropped explicitly because members die in reverse order: m_today, m_finance
// and m_voids, which its callback writes, are declared after it and would go first.
ReportScreen::~ReportScreen() {
    *m_alive = false;
    m_view.reset();
}

// Cases follow the order of tabTitles(). The tab is made without a parent; ensureTab() adds it to
// the holder's layout, which makes the holder its owner. An unknown index gives null.
QWidget *ReportScreen::makeTab(int index) {
    switch (index) {
    case 0: return new RevenueTab(m_container);
    case 1: return new ProductTab(m_container);
    case 2: return new FinanceTab(m_container);
    case 3: return new KhoTab(m_container);
    case 4: return new VoidAuditTab(m_container);
    case 5: return new StaffAttendanceTab(m_container);
    case 6: return new VoucherTab(m_container);
    case 7: return new EinvoiceReportTab(m_container);
    }
    return nullptr;
}

void ReportScreen::ensureTab(int index) {
    // Called at every tab change, so a tab already made returns here and is kept with its state.
    // The range test also covers the -1 that Qt reports for no current tab.
    if (index < 0 || index >= m_made.size() || m_made.at(index)) return;
    QWidget *tab = makeTab(index);
    m_made[index] = tab;
    m_holders.at(index)->layout()->addWidget(tab);
    tab->show();
    auto *report = qobject_cast<ReportTabBase *>(tab);
    if (!report) return;
    QScrollBar *bar = report->scrollArea()->verticalScrollBar();
    // The index is captured so that contentScrolled() can tell the current tab from the ones in
    // the background.
    connect(bar, &QScrollBar::valueChanged, this, [this, index](int value) { contentScrolled(index, value); });
    // A scroll area receives wheel and mouse events on its viewport, so the filter has to sit
    // there rather than on the tab.
    report->scrollArea()->viewport()->installEventFilter(this);
}

// The natural height, not the present one, which placeHeader() sets from this very value. It can
// change with the fonts and texts in the header.
int ReportScreen::headerHeight() const { return m_header->sizeHint().height(); }

void ReportScreen::setHeaderOffset(int offset) {
    m_headerOffset = std::clamp(offset, 0, headerHeight());
    placeHeader();
}

// With a full height of 200 and an offset of 50 the clip becomes 150 high and the header sits at y
// -50, so its lower 150 pixels show. Changing the clip's height sends a resize that calls this
// again through eventFilter(); the second pass sets the same height, so it ends there.
void ReportScreen::placeHeader() {
    const int full = headerHeight();
    // The header may have become shorter since the offset was set, for instance with the smaller
    // fonts of the narrow layout; uncapped, the clip's height would be negative.
    m_headerOffset = std::min(m_headerOffset, full);
    m_headerClip->setFixedHeight(full - m_headerOffset);
    m_header->setGeometry(0, -m_headerOffset, m_headerClip->width(), full);
}

// Scrolling down first takes the header away, then moves the content.
void ReportScreen::contentScrolled(int index, int value) {
    if (index != m_tabs->currentIndex() || m_adjustingScroll) {
        // This is the echo of the setValue() below: record the position, but do not move the
        // header a second time.
        if (index == m_tabs->currentIndex()) m_lastScroll = value;
        return;
    }
    const int delta = value - m_lastScroll;
    m_lastScroll = value;
    // The scroll bar's handle dragged back to the top brings the header with it.
    if (delta < 0 && value == 0 && tab(index)->scrollArea()->verticalScrollBar()->isSliderDown()) setHeaderOffset(0);
    // Scrolling up inside the content leaves the header as it is; the wheel handler in
    // eventFilter() brings it back once the content is at its top.
    if (delta <= 0) return;
    // Only what is left of the header can be taken. With a height of 200, an offset of 190 and a
    // step from 0 to 30, the header takes 10 and the content is set back to 20. Once the header is
    // gone this is 0 and the content scrolls normally.
    const int taken = std::min(delta, headerHeight() - m_headerOffset);
    if (taken <= 0) return;
    setHeaderOffset(m_headerOffset + taken);
    // setValue() emits valueChanged at once and re-enters this method, so the flag must be set
    // around it. The nested call leaves m_lastScroll at the corrected value.
    m_adjustingScroll = true;
    tab(index)->scrollArea()->verticalScrollBar()->setValue(value - taken);
    m_adjustingScroll = false;
}

bool ReportScreen::eventFilter(QObject *watched, QEvent *event) {
    // The header is not in a layout, so it follows the clip's width only through this call.
    if (watched == m_headerClip && event->type() == QEvent::Resize) placeHeader();
    ReportTabBase *current = tab(m_tabs->currentIndex());
    if (current && watched == current->scrollArea()->viewport()) {
        QScrollBar *bar = current->scrollArea()->verticalScrollBar();
        switch (event->type()) {
        // Devices that report pixels are followed exactly; otherwise half the angle is used, so a
        // usual wheel notch of 120 moves the header by 60.
        case QEvent::Wheel: {
            // Scrolling up with the content at its top brings the header back.
            const int dy = static_cast<QWheelEvent *>(event)->pixelDelta().y() != 0 ? static_cast<QWheelEvent *>(event)->pixelDelta().y()
                                                                                   : static_cast<QWheelEvent *>(event)->angleDelta().y() / 2;
            // Subtracting a positive dy lowers the offset: from 50 a notch of 60 gives -10, which
            // setHeaderOffset() clamps to 0. Returning true uses up the event, so the content does
            // not see it.
            if (dy > 0 && bar->value() == 0 && m_headerOffset > 0) {
                setHeaderOffset(m_headerOffset - dy);
                return true;
            }
            // Content that fits has no scroll range and never emits valueChanged, so
            // contentScrolled() cannot hide the header; the wheel does it here. A dy of -60 raises
            // the offset by 60.
            if (dy < 0 && bar->maximum() == 0 && m_headerOffset < headerHeight()) {
                setHeaderOffset(m_headerOffset - dy);
                return true;
            }
            break;
        }
        case QEvent::MouseButtonPress:
            m_swipeFrom = static_cast<QMouseEvent *>(event)->position().toPoint();
            break;
        case QEvent::MouseButtonRelease: {
            // A release counts only after a press seen on the current tab's viewport.
            if (!m_swipeFrom) break;
            const QPoint d = static_cast<QMouseEvent *>(event)->position().toPoint() - *m_swipeFrom;
            m_swipeFrom.reset();
            // A sideways swipe moves to the neighbouring tab.
            if (std::abs(d.x()) >= kSwipeDistance && std::abs(d.x()) > 2 * std::abs(d.y())) {
                // The move must be at least 60 wide and more than twice as wide as high: 80 by 30
                // passes, 80 by 40 does not. Moving left goes to the next tab, and the clamp keeps
                // the first and last tab in place.
                const int next = std::clamp(m_tabs->currentIndex() + (d.x() < 0 ? 1 : -1), 0, m_tabs->count() - 1);
                m_tabs->setCurrentIndex(next);
            }
            break;
        }
        default: break;
        }
    }
    // Presses and releases are only observed, so they go on to the viewport as usual.
    return QWidget::eventFilter(watched, event);
}

// These getters give null until the tab has been made, because value() answers null for a missing
// index and qobject_cast passes null through.
RevenueTab *ReportScreen::revenueTab() const { return qobject_cast<RevenueTab *>(m_made.value(0)); }
ProductTab *ReportScreen::productTab() const { return qobject_cast<ProductTab *>(m_made.value(1)); }
EinvoiceReportTab *ReportScreen::billsTab() const { return qobject_cast<EinvoiceReportTab *>(m_made.value(7)); }
ReportTabBase *ReportScreen::tab(int index) const { return qobject_cast<ReportTabBase *>(m_made.value(index)); }

bool ReportScreen::isRefreshing() const { return m_todayLoading || m_financeLoading || m_monthLoading; }

QString ReportScreen::shownText(const QString &name) const {
    const QLabel *l = findChild<QLabel *>(name);
    // An empty answer can mean either no such label or a label with no text.
    return l ? l->text() : QString();
}

void ReportScreen::refresh() {
    m_container.invalidate(todayStatsProvider);
    m_container.invalidate(todayFinanceStatsProvider);
    // The month's revenue is fetched by the page itself rather than watched, so it has to be
    // started again by hand.
    detach(loadMonth(), QStringLiteral("ReportScreen"));
}

// The whole calendar month, which up to now is the month so far; a failure shows 0.
QCoro::Task<> ReportScreen::loadMonth() {
    // Kept in the coroutine's own frame, so it can still be read after the page has been destroyed
    // during the wait.
    std::shared_ptr<bool> alive = m_alive;
    // Marks this load as the newest. If two overlap as 2 and 3, the answer of 2 is dropped
    // whenever it arrives, and the busy state lasts until 3 is done.
    const int generation = ++m_monthGeneration;
    m_monthLoading = true;
    render();
    const QDate today = Clock::nowLocal().date();
    const QDate first(today.year(), today.month(), 1);
    const qint64 from = first.startOfDay().toMSecsSinceEpoch();
    // Adding a month to the first day also crosses the year: for 16 December the range runs from
    // local midnight on 1 December to local midnight on 1 January.
    const qint64 to = first.addMonths(1).startOfDay().toMSecsSinceEpoch();
    // The local shared pointer keeps the repository alive across the wait.
    const std::shared_ptr<DashboardRepository> repository = m_container.read(dashboardRepositoryProvider);
    qint64 revenue = 0;
    const AwaitGuard guard(this);
    try {
        const DashboardStats stats = co_await repository->getStatsForRange(from, to);
        revenue = stats.revenue;
    } catch (...) {
        // Swallowed after logging so that the code below still runs and clears the loading flag;
        // revenue keeps its starting 0.
        qDebug().noquote() << QStringLiteral("[ReportScreen] _monthRevProvider error: ") + errorText(std::current_exception());
    }
    if (!guard) co_return;
    // The order matters: m_monthGeneration belongs to the page and may be read only once the flag
    // says the page still exists.
    if (!*alive || generation != m_monthGeneration) co_return;
    m_month = revenue;
    m_monthLoading = false;
    render();
}

void ReportScreen::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // Goes before placeHeader() because it may change the header's fonts, and with them the height
    // that placeHeader() works from.
    applyWidth();
    placeHeader();
}

void ReportScreen::applyWidth() {
    const bool compact = width() <= kNarrow;
    m_panel->setVisible(!compact);
    // Narrow: the bar scrolls sideways from the left; wide: the eight tabs share the width.
    m_tabs->tabBar()->setExpanding(!compact);
    m_tabs->setUsesScrollButtons(compact);
    m_tabs->tabBar()->setUsesScrollButtons(compact);
    // The styles are touched only when the layout really switches. m_compact starts false to match
    // the wide fonts and 28 pixel dividers the constructor builds.
    if (compact != m_compact) {
        m_compact = compact;
        for (QLabel *l : m_header->findChildren<QLabel *>()) {
            // Just the large figures change size; titles, labels and captions keep theirs.
            if (!l->objectName().startsWith(QStringLiteral("hero:")) && !l->objectName().startsWith(QStringLiteral("stat:"))) continue;
            QString style = l->styleSheet();
            const bool hero = l->objectName().startsWith(QStringLiteral("hero:"));
            const int wide = hero ? TextSize::headline : TextSize::bodyLarge;
            const int narrow = hero ? TextSize::titleLarge : TextSize::label;
            // Swaps the font part inside the existing style text, which keeps each label's own
            // colour. It depends on fontCss() giving exactly the text the label's style holds;
            // otherwise nothing is replaced.
            style.replace(fontCss(compact ? wide : narrow), fontCss(compact ? narrow : wide));
            l->setStyleSheet(style);
        }
        for (QFrame *d : m_header->findChildren<QFrame *>(QStringLiteral("vDivider"))) d->setFixedHeight(compact ? 18 : 28);
    }
}

// Header labels are updated in place, while the panel's cards are thrown away and built anew
// because some rows come and go with the figures.
void ReportScreen::render() {
    const QDate today = Clock::nowLocal().date();
    const QString monthTitle = QStringLiteral("Tháng ") + QString::number(today.month());
    auto set = [this](const QString &name, const QString &text) {
        if (QLabel *l = findChild<QLabel *>(name)) l->setText(text);
    };
    set(QStringLiteral("heroLabel:today"), QStringLiteral("Hôm nay"));
    set(QStringLiteral("hero:today"), fmtVnd(m_today.revenue));
    set(QStringLiteral("heroCaption:today"), QString::number(m_today.orders) + QStringLiteral(" đơn"));
    set(QStringLiteral("heroLabel:month"), monthTitle);
    set(QStringLiteral("hero:month"), fmtVnd(m_month));
    set(QStringLiteral("heroCaption:month"), QStringLiteral("lũy kế"));
    set(QStringLiteral("stat:Chi phí"), fmtVnd(m_finance.totalExpense));
    set(QStringLiteral("stat:Lợi nhuận"), fmtVnd(m_finance.profit));
    set(QStringLiteral("stat:TB/đơn"), fmtVnd(m_today.avgOrderValue));
    m_refresh->setText(isRefreshing() ? QStringLiteral("⏳") : QStringLiteral("⟳"));

    QWidget *content = m_panel->findChild<QWidget *>(QStringLiteral("reportPanelContent"));
    auto *cv = static_cast<QVBoxLayout *>(content->layout());
    // Old cards have to go before new ones are added, or two labels would share a "panel:" name
    // and shownText() could find the outdated one.
    clearLayout(cv, ClearedWidgets::deletedNow);
    QFrame *kpi = panelCard(QStringLiteral("📈"), QStringLiteral("KPI hôm nay"), content);
    panelRow(kpi, QStringLiteral("Doanh thu"), fmtVnd(m_today.revenue), QStringLiteral(THEME_ACCENT), false);
    panelRow(kpi, QStringLiteral("Số đơn"), QString::number(m_today.orders), QStringLiteral(THEME_INK), true);
    panelRow(kpi, QStringLiteral("TB/đơn"), fmtVnd(m_today.avgOrderValue), QStringLiteral(THEME_REWARD), true);
    panelRow(kpi, QStringLiteral("Chi phí"), fmtVnd(m_finance.totalExpense), QStringLiteral(THEME_ERROR), true);
    // Strictly below zero, so a profit of exactly 0 still gets the success colour.
    const bool loss = m_finance.profit < Decimal();
    panelRow(kpi, QStringLiteral("Lợi nhuận"), fmtVnd(m_finance.profit), loss ? QStringLiteral(THEME_ERROR) : QStringLiteral(THEME_SUCCESS), true);
    const QString margin = marginText(m_finance.profit, m_finance.totalIncome);
    // Without a margin text the row is left out instead of showing an empty value.
    if (!margin.isEmpty()) panelRow(kpi, QStringLiteral("Biên LN"), margin, QStringLiteral(THEME_INK), true);
    cv->addWidget(kpi);
    QFrame *voids = panelCard(QStringLiteral("🧹"), QStringLiteral("Huỷ Bàn / Huỷ Bill"), content);
    panelRow(voids, QStringLiteral("Hôm nay"), QString::number(m_voids.count) + QStringLiteral(" lượt"), QStringLiteral(THEME_INK), false);
    if (m_voids.amount > 0) panelRow(voids, QStringLiteral("Tiền huỷ"), fmtVnd(m_voids.amount), QStringLiteral(THEME_ERROR), true);
    cv->addWidget(voids);
    QFrame *month = panelCard(QStringLiteral("📅"), monthTitle, content);
    panelRow(month, QStringLiteral("Doanh thu lũy kế"), fmtVnd(m_month), QStringLiteral(THEME_SUCCESS), false);
    cv->addWidget(month);
    cv->addStretch(1);
    // The new texts may have changed the header's natural height, so the clip is fitted again.
    placeHeader();
}
