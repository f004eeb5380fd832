#pragma once

#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <functional>

#include "core/clock/clock.h"
#include "core/repositories/kitchen_repository.h"

class ProviderContainer;
class QPlainTextEdit;

namespace kitchen {

// What a card hands to the screen: the ticket as shown and "start", "done", "reopen" or "archive".
using TicketAction = std::function<void(const TicketWithItems &entry, const QString &action)>;

// The running wait label of a card: rebuilt every 5 seconds of Clock time.
class WaitTimer : public QLabel {
public:
    WaitTimer(qint64 sentAt, QString effectiveStatus, QWidget *parent = nullptr);
    ~WaitTimer() override;
    void setInputs(qint64 sentAt, QString effectiveStatus);

private:
    void refresh();
    qint64 m_sentAt;
    QString m_status;
    ClockTimerPtr m_timer;
};

// One ticket on the board: header, item lines, the buttons of its status.
class TicketCard : public QFrame {
    Q_OBJECT
public:
    TicketCard(ProviderContainer &container, TicketWithItems entry, QString effectiveStatus, TicketAction onAction,
               bool isLate, QWidget *parent = nullptr);

    // Shows new inputs; false (nothing redrawn) when they are the ones shown.
    bool update(const TicketWithItems &entry, const QString &effectiveStatus, bool isLate);
    const TicketWithItems &entry() const { return m_entry; }
    const QString &effectiveStatus() const { return m_status; }
    bool isLate() const { return m_late; }
    // The colour of the shadow round the card's face: the urgency's, faint once done.
    QColor shadowColour() const { return m_shadow; }

    // Process-wide count of cards built and redrawn (the board's benchmark reads it).
    static inline int renders = 0;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuild();
    QWidget *buildHeader();
    QWidget *buildItem(const KitchenTicketItemModel &item);
    QWidget *buildActions();
    void tapItemCircle(const KitchenTicketItemModel &item);
    void openItemNote(const KitchenTicketItemModel &item);
    void print();

    ProviderContainer *m_container;
    TicketWithItems m_entry;
    QString m_status;
    TicketAction m_onAction;
    bool m_late;
    QWidget *m_body = nullptr;
    // Kept across rebuilds: a change of status recolours the running timer, never restarts it.
    QPointer<WaitTimer> m_wait;
    QColor m_shadow;
};

// A ticket the floor or the counter cancelled, until a cook taps "Đã xem".
class CancelledTicketCard : public QFrame {
    Q_OBJECT
public:
    CancelledTicketCard(const TicketWithItems &entry, std::function<void()> onDismiss, QWidget *parent = nullptr);
    const QString &ticketId() const { return m_ticketId; }

private:
    QString m_ticketId;
};

// The kitchen's internal note of one line.
class ItemNoteSheet : public QFrame {
    Q_OBJECT
public:
    ItemNoteSheet(ProviderContainer &container, KitchenTicketItemModel item, QWidget *parent = nullptr);
    QPlainTextEdit *field() const { return m_field; }
    void save();

private:
    ProviderContainer *m_container;
    KitchenTicketItemModel m_item;
    QPlainTextEdit *m_field;
};

// Prints the ticket through the kitchen-ticket preview (the shop name read first).
void printKitchenTicket(QWidget *context, ProviderContainer &container, const TicketWithItems &entry);

}  // namespace kitchen
