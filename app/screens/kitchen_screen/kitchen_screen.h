/*
 * Declares the widget behind the kitchen board, which keeps its data (ticket list, notices,
 * station filter, optimistic marks) in fields of its own, apart from the child widgets that
 * display it. Input comes in through the ticket list handler, the user actions and the overdue
 * check, while drawing has separate render methods. Widgets for both layouts, columns and tabs,
 * are held side by side, and the widget accessors return the live children.
 */
#pragma once

#include <QList>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <memory>
#include <optional>

#include "core/clock/clock.h"
#include "core/repositories/kitchen_repository.h"
#include "screens/kitchen_screen/kitchen_board_logic.h"
#include "screens/kitchen_screen/kitchen_board_views.h"
#include "screens/kitchen_screen/kitchen_stats_drawer.h"
#include "screens/kitchen_screen/kitchen_ticket_card.h"

class ProviderContainer;
class ProviderView;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace kitchen {
class BlinkingBadge;
class CancelledTicketCard;
class EmptyKitchenState;
class KanbanColumn;
class StationFilterBar;
class StatsDrawer;
class TabWithBadge;
class TicketList;
class VoidNoticeBanner;
}  // namespace kitchen

// Tab 8: the store's active kitchen tickets, live, in three status columns (or three tabs under
// 920 px); cooks start, finish, reopen and clear them and see the cancellations. Kitchen staff
// hear a bell for new tickets and an alarm for tickets waiting 30 minutes.
class KitchenScreen : public QWidget {
    Q_OBJECT
public:
    explicit KitchenScreen(ProviderContainer &container, QWidget *parent = nullptr);
    // Defined out of line because m_view is a unique_ptr to ProviderView, which is only
    // forward-declared here; an implicit destructor would need the complete type wherever it is
    // generated.
    ~KitchenScreen() override;

    // What a test reads and presses.
    kitchen::KanbanColumn *column(int index) const { return m_columns[index]; }
    // The index must be 0, 1 or 2: the lookup goes straight into a three-element array with no
    // bounds check. An entry is null until it has been assigned.
    kitchen::TicketList *tabPage(int index) const { return m_pages[index]; }
    kitchen::TabWithBadge *tab(int index) const { return m_tabs[index]; }
    void selectTab(int index);
    kitchen::StationFilterBar *filterBar() const { return m_filterBar; }
    kitchen::VoidNoticeBanner *banner() const { return m_banner; }
    // Null while no badge exists, since the QPointer behind it clears itself when the badge is
    // deleted; check the result on each call.
    kitchen::BlinkingBadge *pendingBadge() const { return m_badge; }
    kitchen::StatsDrawer *statsDrawer() const { return m_drawer; }
    QList<kitchen::CancelledTicketCard *> cancelledCards() const;
    QWidget *muteButton() const { return m_mute; }
    QWidget *statsButton() const { return m_statsButton; }
    bool isWide() const { return m_wide; }
    bool showsEmptyState() const;
    bool showsConnectionPanel() const;
    bool flashNew() const { return m_flashNew; }
    // Hands out the live set by reference, so take a copy to compare the ids before and after a
    // check.
    const QSet<QString> &lateIds() const { return m_lateIds; }
    const kitchen::OptimisticMarks &marks() const { return m_marks; }

    void openStats();
    void closeStats();
    void toggleMute();
    void handleAction(const TicketWithItems &shown, const QString &action);
    // The once-a-minute check (the screen's own timer runs it; a test may call it).
    void runOverdueCheck();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void build();
    QWidget *buildAppBar();
    QWidget *buildBoard();
    QWidget *buildConnectionPanel();
    void onList(const QList<TicketWithItems> &list);
    void signalNewTicket();
    void render();
    void renderAppBar();
    void addMarks(const std::function<void(kitchen::OptimisticMarks &)> &add,
                  const std::function<void(kitchen::OptimisticMarks &)> &remove);
    bool canPlayKitchenSounds();
    QSet<QString> &seenCancelledIds();

    ProviderContainer *m_container;
    qint64 m_mountedAtMs;
    std::unique_ptr<ProviderView> m_view;
    // Empty until a list is stored, which keeps "no list yet" distinct from a list that holds no
    // tickets.
    std::optional<QList<TicketWithItems>> m_list;
    bool m_listFailed = false;
    QList<VoidNoticeModel> m_notices;
    QString m_filter;
    kitchen::NewTicketDetector m_detector;
    kitchen::OverdueCheck m_overdue;
    bool m_flashNew = false;
    ClockTimerPtr m_flashTimer;
    ClockTimerPtr m_overdueTimer;
    QSet<QString> m_lateIds;
    kitchen::OptimisticMarks m_marks;
    bool m_wide = true;
    int m_tabIndex = 0;

    QStackedWidget *m_body = nullptr;
    QWidget *m_loading = nullptr;
    QWidget *m_connection = nullptr;
    QWidget *m_board = nullptr;
    QScrollArea *m_topBox = nullptr;
    QVBoxLayout *m_topColumn = nullptr;
    kitchen::VoidNoticeBanner *m_banner = nullptr;
    // An entry turns null by itself when its card is deleted but stays in the list, so test each
    // one before use.
    QList<QPointer<kitchen::CancelledTicketCard>> m_cancelled;
    QList<TicketWithItems> m_cancelledShown;
    kitchen::EmptyKitchenState *m_empty = nullptr;
    QWidget *m_content = nullptr;
    kitchen::StationFilterBar *m_filterBar = nullptr;
    QStackedWidget *m_layouts = nullptr;
    kitchen::KanbanColumn *m_columns[3] = {};
    kitchen::TicketList *m_pages[3] = {};
    kitchen::TabWithBadge *m_tabs[3] = {};
    QStackedWidget *m_tabStack = nullptr;

    QWidget *m_appBar = nullptr;
    QWidget *m_statsButton = nullptr;
    QLabel *m_titleText = nullptr;
    QWidget *m_badgeSlot = nullptr;
    QPointer<kitchen::BlinkingBadge> m_badge;
    QWidget *m_mute = nullptr;
    QPointer<kitchen::StatsDrawer> m_drawer;
    QPointer<QWidget> m_scrim;
};
