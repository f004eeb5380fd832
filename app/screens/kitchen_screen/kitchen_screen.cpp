/*
 * Draws the kitchen board from a provider view and sends the cook's taps to the repository. Each
 * run of the view's builder stores the filter, the notices and the list in members, then render()
 * brings the widgets in step with them; timers, resizes and tab taps change a member and go
 * through the same render(). Starting, finishing or reopening a ticket first lays an optimistic
 * mark over the list, so the card moves at once while the repository call runs detached. The
 * widget tree is built before the view, since rendering needs it.
 */
#include "screens/kitchen_screen/kitchen_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <chrono>

#include "core/providers/app_providers.h"
#include "core/providers/container/provider_container.h"
#include "core/providers/container/provider_view.h"
#include "core/services/app_services.h"
#include "core/providers/session_provider.h"
#include "core/theme/palette.h"
#include "core/theme/text_styles.h"
#include "core/utils/async_tools.h"
#include "platform/haptics.h"
#include "screens/kitchen_screen/kitchen_board_views.h"
#include "screens/kitchen_screen/kitchen_providers.h"
#include "screens/kitchen_screen/kitchen_stats_drawer.h"
#include "screens/kitchen_screen/kitchen_ticket_card.h"
#include "screens/kitchen_screen/kitchen_void_banner.h"
#include "screens/kitchen_screen/kitchen_widgets_common.h"
#include "shared/widgets/clock_spinner.h"
#include "shared/widgets/css_colour.h"
#include "shared/widgets/snack_bar.h"

using namespace std::chrono_literals;
using namespace kitchen;

namespace {

// Window width from which three columns replace the tabs: 920 is wide, 919 is narrow.
constexpr int kWideFrom = 920;

// The cancelled cards a cook dismissed on this installation, for its whole run.
struct SeenCancelled {
    QSet<QString> ids;
};

// A plain widget that acts as a button. It accepts the press so that the press does not travel on
// to the parent, and it counts a tap only when the release falls inside its bounds, so sliding off
// cancels it.
class Clickable : public QWidget {
public:
    explicit Clickable(std::function<void()> onTap, QWidget *parent = nullptr) : QWidget(parent), m_onTap(std::move(onTap)) {
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_StyledBackground);
    }

protected:
    void mousePressEvent(QMouseEvent *e) override {
        if (m_onTap) e->accept();
        else e->ignore();
    }
    void mouseReleaseEvent(QMouseEvent *e) override {
        if (m_onTap && rect().contains(e->position().toPoint())) m_onTap();
    }

private:
    std::function<void()> m_onTap;
};

// Awaits each toggle before the next one starts, so the writes for one ticket do not overlap. The
// parameters are taken by value because the coroutine goes on after its caller has returned. A
// toggle that throws ends the loop and leaves the later lines as they are.
QCoro::Task<> runInOrder(std::shared_ptr<KitchenRepository> repository, QStringList lineIds, QString ticketId, bool done) {
    for (const QString &id : lineIds) co_await repository->toggleItemDone(id, ticketId, done);
}

SnackBar::Appearance snackLook(const QColor &background) {
    SnackBar::Appearance a;
    a.background = background;
    return a;
}

}  // namespace

// The detector and the overdue check start from the same mounting time. Both read m_mountedAtMs
// while being initialised, so that member has to be declared ahead of them.
KitchenScreen::KitchenScreen(ProviderContainer &container, QWidget *parent)
    : QWidget(parent),
      m_container(&container),
      m_mountedAtMs(Clock::nowMs()),
      m_filter(kAll),
      m_detector(m_mountedAtMs),
      m_overdue(m_mountedAtMs) {
    setObjectName(QStringLiteral("kitchenScreen"));
    setAttribute(Qt::WA_StyledBackground);
    // The theme paints every stacked page cream; here they let the kitchen's dark surface through,
    // which the white empty states are drawn for.
    setStyleSheet(QStringLiteral("#kitchenScreen { background:" THEME_KITCHEN_PAGE "; } #kitchenScreen QStackedWidget { background:transparent; }"));
    build();
    QPointer<KitchenScreen> self(this);
    // Lateness comes with time and not only with a new list, so it is checked every minute. The
    // guard turns a tick after the screen's end into nothing.
    m_overdueTimer = Clock::periodic(60s, [self] {
        if (self) self->runOverdueCheck();
    });
    // The builder ends in render(), which touches every part of the board, so this must stay after
    // build(). A change in any of the three watched providers runs the whole builder again.
    m_view = std::make_unique<ProviderView>(
        [this](Ref &ref) {
            const AsyncValue<QList<TicketWithItems>> &tickets = ref.watch(kitchenTicketsProvider);
            m_filter = ref.watch(stationFilterProvider);
            const AsyncValue<QList<VoidNoticeModel>> &notices = ref.watch(voidNoticesProvider);
            m_notices = notices.valueOrNull() ? *notices.valueOrNull() : QList<VoidNoticeModel>();
            // An error counts as a failure only while there is no list. If the connection drops
            // after a good list, the board stays up with the last tickets instead of giving way to
            // the connection panel.
            m_listFailed = tickets.hasError() && !tickets.hasValue();
            if (const QList<TicketWithItems> *list = tickets.valueOrNull()) onList(*list);
            else if (tickets.isLoading() || tickets.hasError()) m_list.reset();
            render();
        },
        container);
}

KitchenScreen::~KitchenScreen() {
    if (m_flashTimer) m_flashTimer->cancel();
    if (m_overdueTimer) m_overdueTimer->cancel();
    // Ended here, in the destructor's body, while the members and child widgets that the builder
    // uses still exist.
    m_view.reset();
}

QSet<QString> &KitchenScreen::seenCancelledIds() {
    // Returned by reference: a card's handler inserts into the very set that render() reads.
    return appServices(*m_container).single<SeenCancelled>([] { return std::make_shared<SeenCancelled>(); })->ids;
}

bool KitchenScreen::canPlayKitchenSounds() {
    // Read for each sound instead of watched, so a new role counts from the next sound on without
    // a redraw.
    const std::optional<SessionData> &session = m_container->read(sessionProvider);
    return shouldPlayKitchenSoundsForRole(session ? std::optional<QString>(session->role) : std::nullopt);
}

// ---------------------------------------------------------------------------------------------
// Building

void KitchenScreen::build() {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_appBar = buildAppBar();
    column->addWidget(m_appBar);
    // One of three pages is shown, chosen by render(): the spinner while no list has come, the
    // connection panel when an error left no list, otherwise the board.
    m_body = new QStackedWidget;
    m_loading = new QWidget;
    auto *lc = new QVBoxLayout(m_loading);
    auto *spinner = new ClockSpinner(28, Palette::accent, nullptr, 3);
    spinner->setObjectName(QStringLiteral("kitchenLoading"));
    lc->addWidget(spinner, 0, Qt::AlignCenter);
    m_connection = buildConnectionPanel();
    m_board = buildBoard();
    m_body->addWidget(m_loading);
    m_body->addWidget(m_connection);
    m_body->addWidget(m_board);
    column->addWidget(m_body, 1);
}

QWidget *KitchenScreen::buildAppBar() {
    auto *bar = new QWidget;
    bar->setObjectName(QStringLiteral("kitchenAppBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setStyleSheet(QStringLiteral("#kitchenAppBar { background:" THEME_KITCHEN_BAR "; border-bottom:1px solid " THEME_ALPHA(THEME_WHITE, 20) "; }"));
    bar->setFixedHeight(56);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(6, 0, 4, 0);
    row->setSpacing(6);
    auto *stats = new Clickable([this] { openStats(); });
    stats->setObjectName(QStringLiteral("statsButton"));
    stats->setToolTip(QStringLiteral("Thống kê hôm nay"));
    stats->setFixedSize(40, 40);
    auto *sl = new QHBoxLayout(stats);
    // 8 on each side of 40 leaves 24, the size of the icon.
    sl->setContentsMargins(8, 8, 8, 8);
    sl->addWidget(new KitchenIcon(QStringLiteral("bar_chart"), Palette::translucent(Palette::white, 179), 24));
    m_statsButton = stats;
    row->addWidget(stats);
    auto *tag = new QLabel(QStringLiteral("🔥 BẾP"));
    tag->setObjectName(QStringLiteral("kitchenTag"));
    tag->setStyleSheet(QStringLiteral("color:white; " THEME_FONT_WEIGHTED(BODY, BLACK) " letter-spacing:1.5px; background:" THEME_ACCENT ";"
                                      " border-radius:8px; padding:5px 10px;"));
    tag->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(tag, 0, Qt::AlignVCenter);
    row->addSpacing(4);
    m_titleText = textLabel(QStringLiteral("Phiếu bếp"), Qt::white, TextSize::heading, 800);
    m_titleText->setObjectName(QStringLiteral("kitchenTitle"));
    row->addWidget(m_titleText);
    row->addStretch(1);
    // Keeps the badge's place in the row; renderAppBar() creates and deletes the badge inside it.
    m_badgeSlot = new QWidget;
    auto *bs = new QHBoxLayout(m_badgeSlot);
    bs->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_badgeSlot);
    auto *mute = new Clickable([this] { toggleMute(); });
    mute->setObjectName(QStringLiteral("muteButton"));
    mute->setFixedSize(40, 40);
    // Left empty here. The first renderAppBar() finds no "muted" property on the button and adds
    // the icon.
    new QHBoxLayout(mute);
    mute->layout()->setContentsMargins(8, 8, 8, 8);
    m_mute = mute;
    row->addWidget(mute);
    row->addSpacing(4);
    return bar;
}

QWidget *KitchenScreen::buildConnectionPanel() {
    auto *panel = new QWidget;
    panel->setObjectName(QStringLiteral("connectionPanel"));
    auto *c = new QVBoxLayout(panel);
    c->addStretch(1);
    auto *circle = new QWidget;
    circle->setFixedSize(76, 76);
    // A radius of 38 is half of 76, which makes the square a circle; the margins of 17 below leave
    // 42 for the icon.
    circle->setStyleSheet(QStringLiteral("background:%1; border-radius:38px;").arg(cssRgbaShare(Palette::accent, 0.15)));
    auto *cl = new QHBoxLayout(circle);
    cl->setContentsMargins(17, 17, 17, 17);
    cl->addWidget(new KitchenIcon(QStringLiteral("wifi_off"), Palette::accent, 42));
    c->addWidget(circle, 0, Qt::AlignHCenter);
    c->addSpacing(14);
    c->addWidget(textLabel(QStringLiteral("Gián đoạn kết nối máy chủ Bếp"), Qt::white, TextSize::title, 700), 0, Qt::AlignHCenter);
    auto *line = textLabel(QStringLiteral("Mất kết nối tới máy chủ. Kiểm tra mạng rồi bấm thử lại."), Palette::translucent(Palette::white, 153), TextSize::small, 400);
    line->setAlignment(Qt::AlignCenter);
    c->addWidget(line, 0, Qt::AlignHCenter);
    c->addSpacing(14);
    auto *retry = new KitchenButton(QStringLiteral("refresh"), QStringLiteral("Thử kết nối lại ngay"), Palette::accent, false);
    retry->setObjectName(QStringLiteral("retryButton"));
    retry->setFixedWidth(240);
    // Nothing is rendered here: the screen's view watches this provider, so its new state comes
    // back through the builder.
    connect(retry, &KitchenButton::clicked, this, [this] { m_container->invalidate(kitchenTicketsProvider); });
    c->addWidget(retry, 0, Qt::AlignHCenter);
    c->addStretch(1);
    return panel;
}

QWidget *KitchenScreen::buildBoard() {
    auto *board = new QWidget;
    auto *column = new QVBoxLayout(board);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Scrolls by itself because render() caps its height; a row of cancelled cards would otherwise
    // push the board off the screen.
    m_topBox = new QScrollArea;
    m_topBox->setObjectName(QStringLiteral("kitchenTopBox"));
    m_topBox->setWidgetResizable(true);
    m_topBox->setFrameShape(QFrame::NoFrame);
    m_topBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_topBox->setStyleSheet(QStringLiteral("QScrollArea { background:transparent; }"));
    auto *top = new QWidget;
    top->setStyleSheet(QStringLiteral("background:transparent;"));
    m_topColumn = new QVBoxLayout(top);
    m_topColumn->setContentsMargins(12, 8, 12, 0);
    m_topColumn->setSpacing(8);
    m_banner = new VoidNoticeBanner;
    // Must stay the first item of this column: render() inserts the cancelled cards from index 1
    // on.
    m_topColumn->addWidget(m_banner);
    m_topBox->setWidget(top);
    column->addWidget(m_topBox);

    // Not kept in a member. render() reaches this stack as the parent of m_content and casts it,
    // so m_content has to remain a direct page of it.
    auto *rest = new QStackedWidget;
    m_empty = new EmptyKitchenState;
    rest->addWidget(m_empty);
    m_content = new QWidget;
    auto *cc = new QVBoxLayout(m_content);
    cc->setContentsMargins(0, 0, 0, 0);
    cc->setSpacing(0);
    m_filterBar = new StationFilterBar;
    // The choice goes to the provider and not straight into m_filter. The change then comes back
    // through the view, which sets m_filter and renders.
    connect(m_filterBar, &StationFilterBar::changed, this,
            [this](const QString &value) { m_container->notifier(stationFilterProvider).set(value); });
    cc->addWidget(m_filterBar);
    // render() picks the page by index, so the wide board must be added first (0) and the narrow
    // one second (1).
    m_layouts = new QStackedWidget;

    auto *wide = new QWidget;
    auto *wr = new QHBoxLayout(wide);
    wr->setContentsMargins(6, 6, 6, 6);
    wr->setSpacing(12);
    // Index 0 is waiting, 1 in progress and 2 done. The tabs, the pages and the lists sorted in
    // render() use the same order, so a change here has to be made in all of them.
    m_columns[0] = new KanbanColumn(*m_container, QStringLiteral("Chờ xử lý"), QStringLiteral("hourglass_empty"), Palette::alert);
    m_columns[1] = new KanbanColumn(*m_container, QStringLiteral("Đang làm"), QStringLiteral("local_fire_department"), Palette::caution);
    m_columns[2] = new KanbanColumn(*m_container, QStringLiteral("Hoàn thành"), QStringLiteral("check_circle"), Palette::positiveBright);
    for (KanbanColumn *c : m_columns) wr->addWidget(c, 1);
    m_layouts->addWidget(wide);

    auto *narrow = new QWidget;
    auto *nc = new QVBoxLayout(narrow);
    nc->setContentsMargins(0, 0, 0, 0);
    nc->setSpacing(0);
    auto *tabBar = new QWidget;
    tabBar->setObjectName(QStringLiteral("kitchenTabBar"));
    tabBar->setAttribute(Qt::WA_StyledBackground);
    tabBar->setStyleSheet(QStringLiteral("#kitchenTabBar { background:" THEME_KITCHEN_BAR "; border-bottom:1px solid " THEME_ALPHA(THEME_WHITE, 15) "; }"));
    auto *tr = new QHBoxLayout(tabBar);
    tr->setContentsMargins(0, 0, 0, 0);
    tr->setSpacing(0);
    m_tabs[0] = new TabWithBadge(QStringLiteral("hourglass_empty"), QStringLiteral("Chờ"), Palette::alert);
    m_tabs[1] = new TabWithBadge(QStringLiteral("local_fire_department"), QStringLiteral("Đang làm"), Palette::caution);
    m_tabs[2] = new TabWithBadge(QStringLiteral("check_circle"), QStringLiteral("Xong"), Palette::positiveBright);
    for (int i = 0; i < 3; ++i) {
        tr->addWidget(m_tabs[i], 1);
        connect(m_tabs[i], &TabWithBadge::tapped, this, [this, i] { selectTab(i); });
    }
    nc->addWidget(tabBar);
    m_tabStack = new QStackedWidget;
    m_pages[0] = new TicketList(*m_container, QStringLiteral("hourglass_empty"), QStringLiteral("Không có phiếu chờ"));
    m_pages[1] = new TicketList(*m_container, QStringLiteral("local_fire_department"), QStringLiteral("Chưa có phiếu đang làm"));
    m_pages[2] = new TicketList(*m_container, QStringLiteral("task_alt"), QStringLiteral("Chưa có phiếu hoàn thành"));
    // Added in tab order, as selectTab() uses the tab's index as the page's index.
    for (TicketList *p : m_pages) m_tabStack->addWidget(p);
    nc->addWidget(m_tabStack, 1);
    m_layouts->addWidget(narrow);

    cc->addWidget(m_layouts, 1);
    rest->addWidget(m_content);
    column->addWidget(rest, 1);
    return board;
}

// ---------------------------------------------------------------------------------------------
// Receiving lists

void KitchenScreen::onList(const QList<TicketWithItems> &list) {
    m_list = list;
    // The builder also runs for a filter or notice change, so the detector and the marks can be
    // handed the same list more than once.
    if (m_detector.receive(list)) signalNewTicket();
    if (m_marks.confirm(list)) {
        QPointer<KitchenScreen> self(this);
        // Queued, because this runs inside the view's builder, which renders right after onList()
        // anyway. The extra pass waits until control is back in the event loop, and the guard
        // covers a screen closed by then.
        QMetaObject::invokeMethod(this, [self] {
            if (self) self->render();
        }, Qt::QueuedConnection);
    }
}

void KitchenScreen::signalNewTicket() {
    // The role decides about the bell only; the highlight below is shown to every role.
    if (canPlayKitchenSounds()) detach(KitchenSoundService::playBell(), QStringLiteral("kitchen"));
    // No render() is needed here, as the builder that led to onList() renders next and picks the
    // flag up.
    m_flashNew = true;
    // Starts the five seconds afresh: with tickets at 0 s and 3 s the highlight ends at 8 s.
    // Without the cancel, the first timer would end it at 5 s.
    if (m_flashTimer) m_flashTimer->cancel();
    QPointer<KitchenScreen> self(this);
    m_flashTimer = Clock::singleShot(5s, [self] {
        if (!self) return;
        self->m_flashNew = false;
        self->render();
    });
}

void KitchenScreen::runOverdueCheck() {
    const QList<TicketWithItems> list = m_list.value_or(QList<TicketWithItems>());
    // Works on the list as received, without the station filter or the optimistic marks, so a late
    // ticket raises the alarm whichever station is selected.
    const OverdueCheck::Result result = m_overdue.run(list, Clock::nowMs());
    if (result.alarmDue && canPlayKitchenSounds()) detach(KitchenSoundService::playAlarm(), QStringLiteral("kitchen"));
    // Replaced as a whole, so a ticket no longer in the result loses its late mark at this run.
    // Between runs the marks stand still.
    m_lateIds = result.lateIds;
    render();
}

// ---------------------------------------------------------------------------------------------
// Drawing

void KitchenScreen::render() {
    // Comes before the early return because the mute button and the badge must be right without a
    // list too.
    renderAppBar();
    if (!m_list) {
        m_body->setCurrentWidget(m_listFailed ? m_connection : m_loading);
        return;
    }
    m_body->setCurrentWidget(m_board);
    const QList<TicketWithItems> &raw = *m_list;
    const QString filter = m_filter;
    QList<TicketWithItems> shown;
    // The marks go on after the station filter and before the sorting below, so a ticket just
    // tapped is sorted by its expected status and changes column before the repository confirms
    // it.
    for (const TicketWithItems &t : filterByStation(raw, filter)) shown.append(m_marks.apply(t));
    const StatusOf statusOf = [filter](const TicketWithItems &t) { return effectiveStatus(t, filter); };

    QList<TicketWithItems> lists[3];
    QList<TicketWithItems> cancelled;
    // Session items on the shown tickets that are not cancelled. A notice reaches the banner only
    // if it refers to one of these, which keeps out notices for tickets the station filter hides.
    QSet<QString> sessionLines;
    const QSet<QString> &seen = seenCancelledIds();
    for (const TicketWithItems &t : shown) {
        const QString status = statusOf(t);
        if (status == kitchen_status::cho) lists[0].append(t);
        else if (status == kitchen_status::dangLam) lists[1].append(t);
        else if (status == kitchen_status::xong) lists[2].append(t);
        // A cancelled ticket gets a card of its own at the top instead of a place in a column.
        // Leaving the loop here also keeps its lines out of sessionLines, so they bring no notice
        // into the banner.
        if (status == kitchen_status::huy) {
            if (!seen.contains(t.ticket.id)) cancelled.append(t);
            continue;
        }
        for (const KitchenTicketItemModel &i : t.items)
            if (i.sessionItemId) sessionLines.insert(*i.sessionItemId);
    }

    QList<VoidNoticeModel> bannerNotices;
    for (const VoidNoticeModel &n : m_notices)
        if (sessionLines.contains(n.referenceId)) bannerNotices.append(n);
    m_banner->setNotices(bannerNotices);

    // A cancelled card stays as long as its ticket's rows do; only one that went or changed (its
    // cancellation time arrives with the ticket's own status, possibly a list after its lines)
    // is replaced. New cards are shown at once, so the top box is measured with them.
    if (cancelled != m_cancelledShown) {
        QList<QPointer<CancelledTicketCard>> cards;
        for (const TicketWithItems &t : cancelled) {
            // Looks for an equal ticket, not just an equal id, so changed rows lead to a new card.
            // With A and B shown before and B and C now, B keeps its card, C gets a new one and
            // A's is left for the clean-up.
            const qsizetype was = m_cancelledShown.indexOf(t);
            if (was >= 0 && m_cancelled.value(was)) {
                cards.append(m_cancelled[was]);
                // Emptying the slot marks the card as taken: the clean-up below deletes whatever
                // is still in the old list.
                m_cancelled[was] = nullptr;
                continue;
            }
            const QString id = t.ticket.id;
            QPointer<KitchenScreen> self(this);
            cards.append(new CancelledTicketCard(t, [self, id] {
                if (!self) return;
                // Recorded before rendering, since render() drops a cancelled ticket only once its
                // id is in this set.
                self->seenCancelledIds().insert(id);
                self->render();
            }));
        }
        // Later: "Đã xem" renders from inside the card's own click.
        for (const QPointer<CancelledTicketCard> &c : m_cancelled)
            if (c) {
                // Deletion waits for the event loop, and until then a visible card would still
                // take up room in the layout and be measured with the top box.
                c->hide();
                c->deleteLater();
            }
        for (int i = 0; i < cards.size(); ++i) {
            // Kept cards are taken out and put back so that the column follows the order of the
            // new list. For a new card the removal does nothing.
            m_topColumn->removeWidget(cards[i]);
            m_topColumn->insertWidget(i + 1, cards[i]);  // after the banner
            cards[i]->show();
        }
        m_cancelled = cards;
        m_cancelledShown = cancelled;
    }
    const bool topShown = !m_banner->visibleNotices().isEmpty() || !m_cancelled.isEmpty();
    m_topBox->setVisible(topShown);
    if (topShown) {
        m_topBox->widget()->adjustSize();
        const int wanted = m_topBox->widget()->sizeHint().height();
        // At a screen height of 800 the limit is 320: content of 250 gets 250, while content of
        // 500 gets 320 and scrolls.
        m_topBox->setFixedHeight(std::min(wanted, int(height() * 0.4)));
    }

    // Judged on the whole list, not on the filtered one. A station without tickets therefore keeps
    // the filter bar in view, and the cook can switch back to the others.
    const bool empty = raw.isEmpty() || std::all_of(raw.begin(), raw.end(), [](const TicketWithItems &t) {
                           return t.ticket.status == kitchen_status::huy;
                       });
    auto *rest = static_cast<QStackedWidget *>(m_content->parentWidget());
    rest->setCurrentWidget(empty ? static_cast<QWidget *>(m_empty) : m_content);

    m_filterBar->setSelected(filter);
    m_wide = width() >= kWideFrom;
    m_layouts->setCurrentIndex(m_wide ? 0 : 1);
    const TicketAction onAction = [self = QPointer<KitchenScreen>(this)](const TicketWithItems &entry, const QString &key) {
        if (self) self->handleAction(entry, key);
    };
    // Only the layout in view is filled. The hidden one keeps its old cards until a resize crosses
    // the limit, which renders again and brings it up to date.
    if (m_wide) {
        for (int i = 0; i < 3; ++i) m_columns[i]->setTickets(lists[i], i == 0 && m_flashNew, statusOf, onAction, m_lateIds);
    } else {
        for (int i = 0; i < 3; ++i) {
            m_pages[i]->setTickets(lists[i], statusOf, onAction, m_lateIds);
            // The tab is highlighted only if its list holds something, so a new ticket that the
            // station filter hides does not light up an empty tab.
            m_tabs[i]->set(int(lists[i].size()), i == 0 && m_flashNew && !lists[i].isEmpty(), i == m_tabIndex);
        }
    }
}

void KitchenScreen::renderAppBar() {
    m_titleText->setVisible(width() >= 400);
    // Counted on the unfiltered list, so the badge stays the same whichever station is selected.
    // Without a list it is 0, which removes the badge.
    const int pending = m_list ? pendingToday(*m_list, Clock::nowLocal()) : 0;
    if (pending == 0) {
        // Deleting the badge clears the guarded pointer, so the next waiting ticket reaches the
        // last branch and gets a new badge.
        delete m_badge.data();
    } else if (m_badge) {
        m_badge->set(pending, m_flashNew);
    } else {
        m_badge = new BlinkingBadge(pending, m_flashNew);
        m_badgeSlot->layout()->addWidget(m_badge);
    }
    const bool muted = KitchenSoundService::muted;
    // The property remembers the state the icon was drawn for. render() runs often, and the icon
    // is made anew only at the first call or when the state differs.
    if (m_mute->property("muted").isNull() || m_mute->property("muted").toBool() != muted) {
        m_mute->setProperty("muted", muted);
        m_mute->setToolTip(muted ? QStringLiteral("Bật tiếng") : QStringLiteral("Tắt tiếng"));
        delete m_mute->findChild<KitchenIcon *>();
        m_mute->layout()->addWidget(new KitchenIcon(muted ? QStringLiteral("volume_off") : QStringLiteral("volume_up"),
                                                    muted ? Palette::translucent(Palette::white, 77) : Palette::accent, 24));
    }
}

void KitchenScreen::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // The scrim and the drawer lie over the screen outside its layout, so they have to be sized by
    // hand. At a width of 300 the drawer gets 255; at 600 the share of 510 is cut to 340.
    if (m_drawer) {
        m_scrim->setGeometry(rect());
        m_drawer->setGeometry(0, 0, std::min(340, int(width() * 0.85)), height());
    }
    // The width decides the layout and the title, the height limits the top box, so a new size
    // needs a full pass.
    render();
}

void KitchenScreen::selectTab(int index) {
    // Set before render(), which reads it to mark the selected tab.
    m_tabIndex = index;
    m_tabStack->setCurrentIndex(index);
    render();
}

// isVisibleTo() asks whether the page would show if the board did, so the answer holds even while
// the window itself is not shown.
bool KitchenScreen::showsEmptyState() const { return m_body->currentWidget() == m_board && m_empty->isVisibleTo(m_board); }

bool KitchenScreen::showsConnectionPanel() const { return m_body->currentWidget() == m_connection; }

QList<CancelledTicketCard *> KitchenScreen::cancelledCards() const {
    QList<CancelledTicketCard *> out;
    for (const QPointer<CancelledTicketCard> &c : m_cancelled)
        if (c) out << c.data();
    return out;
}

// ---------------------------------------------------------------------------------------------
// Actions

void KitchenScreen::addMarks(const std::function<void(OptimisticMarks &)> &add,
                             const std::function<void(OptimisticMarks &)> &remove) {
    // Sets the mark and draws it at once. Fifteen seconds later the mark is taken off, whatever
    // happened: if the repository call failed, the card then shows the ticket's real status again
    // instead of the expected one.
    add(m_marks);
    render();
    QPointer<KitchenScreen> self(this);
    // The timer is not kept, so the destructor cannot cancel it; the guard ends it quietly when
    // the screen is gone.
    Clock::singleShot(15s, [self, remove] {
        if (!self) return;
        remove(self->m_marks);
        self->render();
    });
}

void KitchenScreen::handleAction(const TicketWithItems &shown, const QString &action) {
    std::shared_ptr<KitchenRepository> repository = m_container->read(kitchenRepositoryProvider);
    const QString id = shown.ticket.id;
    const QString label = shown.ticket.tableLabel.value_or(QString());
    // Taken from the entry the card was drawn with. The full list is for setting and clearing
    // marks, the other two hold the lines that a done or a reopen still has to toggle.
    QStringList lineIds, openLines, doneLines;
    for (const KitchenTicketItemModel &i : shown.items) {
        lineIds << i.id;
        (i.done ? doneLines : openLines) << i.id;
    }
    // With all stations shown, done and reopen act on the ticket as a whole; under a station
    // filter they toggle the lines of the shown entry one by one.
    const bool all = m_filter == kAll;
    if (action == QLatin1String("start")) {
        // Starting acts on the whole ticket under any filter. The second function must undo
        // exactly what the first sets, as it is the one run when the time is up.
        addMarks([id](OptimisticMarks &m) { m.started.insert(id); }, [id](OptimisticMarks &m) { m.started.remove(id); });
        detach(repository->startTicket(id), QStringLiteral("kitchen"));
        Haptics::mediumImpact();
    } else if (action == QLatin1String("done")) {
        // Clears both kinds of mark, so it serves both branches below; removing an id that is not
        // in a set changes nothing.
        const auto remove = [id, lineIds](OptimisticMarks &m) {
            m.done.remove(id);
            for (const QString &l : lineIds) m.doneItems.remove(l);
        };
        if (all) {
            addMarks([id](OptimisticMarks &m) { m.done.insert(id); }, remove);
            detach(repository->doneTicket(id), QStringLiteral("kitchen"));
        } else {
            addMarks([lineIds](OptimisticMarks &m) {
                for (const QString &l : lineIds) m.doneItems.insert(l);
            }, remove);
            // Every line is marked but only the open ones are sent. With line a done and b and c
            // open, the marks hold a, b and c, and the repository gets b, then c.
            detach(runInOrder(repository, openLines, id, true), QStringLiteral("kitchen"));
        }
        // playDone() gives its own light impact, which is why this branch has no haptic call like
        // the others.
        if (canPlayKitchenSounds()) detach(KitchenSoundService::playDone(), QStringLiteral("kitchen"));
    } else if (action == QLatin1String("reopen")) {
        const auto remove = [id, lineIds](OptimisticMarks &m) {
            m.reopened.remove(id);
            for (const QString &l : lineIds) m.undoneItems.remove(l);
        };
        if (all) {
            addMarks([id](OptimisticMarks &m) { m.reopened.insert(id); }, remove);
            detach(repository->reopenTicket(id), QStringLiteral("kitchen"));
        } else {
            addMarks([lineIds](OptimisticMarks &m) {
                for (const QString &l : lineIds) m.undoneItems.insert(l);
            }, remove);
            // The mirror of the done branch: only lines that are done are toggled back, again one
            // after the other.
            detach(runInOrder(repository, doneLines, id, false), QStringLiteral("kitchen"));
        }
        Haptics::mediumImpact();
        SnackBar::show(this, QStringLiteral("↩ Đã mở lại phiếu ") + label, snackLook(Palette::caution), 2s);
    } else if (action == QLatin1String("archive")) {
        // Sets no mark, so the card stays in its place until a new list arrives without the
        // ticket.
        detach(repository->archiveTicket(id), QStringLiteral("kitchen"));
        Haptics::lightImpact();
        SnackBar::show(this, QStringLiteral("🧹 Đã dọn phiếu ") + label, snackLook(Palette::positiveBright), 2s);
    }
}

void KitchenScreen::toggleMute() {
    // The flag is static, so it outlasts the screen and still holds when the board is opened
    // again. Only the app bar shows it, so no full render() follows.
    KitchenSoundService::muted = !KitchenSoundService::muted;
    renderAppBar();
    SnackBar::show(this, KitchenSoundService::muted ? QStringLiteral("🔇 Đã tắt tiếng chuông") : QStringLiteral("🔔 Đã bật tiếng chuông"),
                   SnackBar::Kind::Normal, 2s);
}

void KitchenScreen::openStats() {
    // One drawer at a time: a second tap while it is open does nothing.
    if (m_drawer) return;
    // Covers the whole screen, app bar included, so a tap beside the drawer lands here and closes
    // it instead of reaching a ticket.
    auto *scrim = new Clickable([this] { closeStats(); }, this);
    scrim->setObjectName(QStringLiteral("drawerScrim"));
    scrim->setStyleSheet(QStringLiteral("#drawerScrim { background:" THEME_ALPHA(THEME_SHADE, 140) "; }"));
    scrim->setGeometry(rect());
    scrim->show();
    m_scrim = scrim;
    m_drawer = new StatsDrawer(*m_container, this);
    m_drawer->setGeometry(0, 0, std::min(340, int(width() * 0.85)), height());
    m_drawer->show();
    // Keeps the drawer above the scrim, which would otherwise take its taps.
    m_drawer->raise();
}

void KitchenScreen::closeStats() {
    delete m_drawer.data();
    delete m_scrim.data();
}
