#pragma once

#include <QColor>
#include <QFrame>
#include <QHash>
#include <QLabel>
#include <QPointer>
#include <QSet>
#include <functional>
#include <utility>

#include "core/clock/clock.h"
#include "core/repositories/kitchen_repository.h"
#include "screens/kitchen_screen/kitchen_ticket_card.h"

class ProviderContainer;
class QScrollArea;
class QVBoxLayout;

namespace kitchen {

using StatusOf = std::function<QString(const TicketWithItems &)>;

// A scrolling list of ticket cards that keeps each card while its ticket stays and redraws only
// the cards whose ticket, status or late mark changed. A card that comes, goes or changes height
// shifts the cards after it without redrawing them: each card sits in an opaque link, and every
// link holds the rest of the list, so the whole rest moves by one copy of pixels. A link can hold
// more than one card (a card that came in front of another joins its link); those cards move
// one by one, each in its opaque holder.
class CardList : public QWidget {
    Q_OBJECT
public:
    // `backdrop` is the opaque colour the list stands on (what its links paint between cards).
    CardList(ProviderContainer &container, int spacing, QMargins margins, QColor backdrop, QWidget *parent = nullptr);
    void setTickets(const QList<TicketWithItems> &tickets, const StatusOf &statusOf, const TicketAction &onAction,
                    const QSet<QString> &lateIds);
    QList<TicketCard *> cards() const { return m_order; }
    int count() const { return int(m_order.size()); }
    void setEmptyView(QWidget *empty);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // One link of the chain: the cards it holds one below the other, then the next link.
    struct Link {
        QWidget *box;
        QList<TicketCard *> run;
    };
    QWidget *newLink(QWidget *parent);
    TicketCard *newCard(const TicketWithItems &entry, const QString &status, const TicketAction &onAction, bool late);
    // Each card stands in an opaque holder of its size, so a card moves by a copy of its pixels.
    static QWidget *holderOf(const TicketCard *card);
    void place(TicketCard *card, QWidget *link, int y);
    // Draws what waits to be drawn: a copy of pixels only spares a redraw when its source and
    // its target hold nothing still to be drawn.
    void drawPending();
    void moveBy(QWidget *widget, int by);
    void scrollBy(QWidget *link, int by);
    void rebuildChain();
    void placeAll();
    int contentHeight(const QList<TicketCard *> &order, const QHash<const TicketCard *, int> &heights) const;
    void fitRoot(int content, bool growOnly);
    void remove(TicketCard *card);
    void insertBefore(TicketCard *card, TicketCard *next);
    void resizeCard(TicketCard *card, int height);
    void shiftAfter(int link, int index, int by);
    std::pair<int, int> find(TicketCard *card) const;
    int measure(TicketCard *card) const;
    int top(const Link &link, int index) const;
    int cardWidth() const;

    ProviderContainer *m_container;
    int m_spacing;
    QMargins m_margins;
    QColor m_backdrop;
    QScrollArea *m_scroll;
    QWidget *m_root;
    QWidget *m_empty = nullptr;
    QHash<QString, TicketCard *> m_cards;
    QList<TicketCard *> m_order;
    QList<Link> m_links;
    QHash<const TicketCard *, int> m_heights;
    int m_placedWidth = -1;
};

// One status column of the wide board.
class KanbanColumn : public QFrame {
    Q_OBJECT
public:
    KanbanColumn(ProviderContainer &container, QString title, QString icon, QColor color, QWidget *parent = nullptr);
    void setTickets(const QList<TicketWithItems> &tickets, bool highlight, const StatusOf &statusOf,
                    const TicketAction &onAction, const QSet<QString> &lateIds);
    CardList *list() const { return m_list; }
    QString countText() const { return m_count->text(); }
    bool highlighted() const { return m_highlight; }

private:
    QColor m_color;
    QLabel *m_count;
    CardList *m_list;
    bool m_highlight = false;
};

// One tab page of the narrow board.
class TicketList : public QWidget {
    Q_OBJECT
public:
    TicketList(ProviderContainer &container, QString emptyIcon, QString emptyText, QWidget *parent = nullptr);
    void setTickets(const QList<TicketWithItems> &tickets, const StatusOf &statusOf, const TicketAction &onAction,
                    const QSet<QString> &lateIds);
    CardList *list() const { return m_list; }

private:
    CardList *m_list;
};

// A tab of the narrow board with its count pill.
class TabWithBadge : public QWidget {
    Q_OBJECT
public:
    TabWithBadge(QString icon, QString label, QColor color, QWidget *parent = nullptr);
    void set(int count, bool highlight, bool selected);
    int count() const { return m_countValue; }
    bool highlighted() const { return m_highlight; }
    bool pillShown() const { return m_countValue > 0; }

signals:
    void tapped();

protected:
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *) override { emit tapped(); }
    void paintEvent(QPaintEvent *) override;

private:
    QString m_icon, m_label;
    QColor m_color;
    int m_countValue = 0;
    bool m_highlight = false;
    bool m_selected = false;
};

// The app bar's count of waiting tickets; it fades between full opacity and 0.35 while it blinks.
class BlinkingBadge : public QWidget {
    Q_OBJECT
public:
    BlinkingBadge(int count, bool blink, QWidget *parent = nullptr);
    ~BlinkingBadge() override;
    void set(int count, bool blink);
    double opacity() const { return m_opacity; }
    bool running() const { return bool(m_timer); }
    QString text() const { return QString::number(m_count) + QStringLiteral(" chờ"); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    void start();
    void stop();
    void tick();

    int m_count;
    bool m_blink;
    double m_opacity = 1.0;
    qint64 m_startedAt = 0;
    double m_startPhase = 0;  // where in the 1.2 s cycle the blinking resumes
    ClockTimerPtr m_timer;
};

// The station chips: "Tất cả", "Bếp nóng", "Bếp nước".
class StationFilterBar : public QFrame {
    Q_OBJECT
public:
    explicit StationFilterBar(QWidget *parent = nullptr);
    void setSelected(const QString &value);
    const QString &selected() const { return m_selected; }
    void tap(const QString &value);

signals:
    void changed(const QString &value);

private:
    QString m_selected;
    QHash<QString, QWidget *> m_chips;
};

// The board when nothing is to be cooked.
class EmptyKitchenState : public QWidget {
    Q_OBJECT
public:
    explicit EmptyKitchenState(QWidget *parent = nullptr);
};

}  // namespace kitchen
