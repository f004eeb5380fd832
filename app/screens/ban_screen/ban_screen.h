#pragma once

#include <QHash>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/clock/clock.h"
#include "core/providers/container/stream.h"
#include "core/repositories/ban_models.h"
#include "screens/ban_screen/ban_floor_logic.h"
#include "shared/widgets/clock_animation.h"

class ElidedLabel;
class ProviderContainer;
class ProviderView;
class QGridLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

// The amber ring of a card whose table has open QR requests: its opacity swings 0.3 → 1.0 → 0.3
// every 1.7 s while active and rests at 0 while still. The animation exists only once a card
// first turns active.
class PulsingTableBorder {
public:
    explicit PulsingTableBorder(std::function<void()> onFrame) : m_onFrame(std::move(onFrame)) {}
    void setActive(bool active);
    bool isActive() const { return m_active; }
    bool isPulsing() const;
    // The ring's opacity now (0 while still).
    double opacity() const;

private:
    std::function<void()> m_onFrame;
    std::unique_ptr<ClockAnimation> m_ctrl;
    bool m_active = false;
};

// One table of the floor: free or occupied, guests, dishes, waiters, total and overdue lines.
// Watches its own session's rows, so a poll of one table re-lays this card alone.
class TableCard : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        BanTableModel table;
        std::optional<BanSessionModel> session;
        BanZoneModel zone;
        QString cardSize;
        bool operator==(const Inputs &) const = default;
    };
    TableCard(ProviderContainer &container, Inputs inputs, QWidget *parent = nullptr);
    ~TableCard() override;

    std::function<void()> onTap;
    std::function<void()> onLongPress;
    std::function<void(QList<struct QrRequestModel>)> onQrBadge;

    // Re-lays the card only when something it shows changed.
    void setInputs(const Inputs &inputs);
    const Inputs &inputs() const { return m_inputs; }
    int layoutPasses() const { return m_layoutPasses; }
    const PulsingTableBorder &border() const { return m_border; }
    // 0 free, 1 occupied; in between while the look changes.
    double occupiedLook() const;
    QPushButton *qrBadge() const { return m_qr; }
    QString statusText() const;
    QString infoText() const;
    QString waiterText() const;
    QString totalText() const;
    QString overdueText() const;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void watchItems();
    void relayout();
    void styleParts(bool occupied);
    // A line poll of the session answered, or the moment came that the next unsent line turns
    // overdue: the card is re-laid only when the number of overdue lines has changed, the lines
    // themselves having nothing new for it. The timer keeps the warning on time between polls
    // and with none; the polls keep it when the wall clock jumps past the timer.
    void judgeOverdue();
    void awaitOverdue(const QList<BanSessionItemModel> &liveItems);

    ProviderContainer &m_container;
    Inputs m_inputs;
    std::unique_ptr<ProviderView> m_view;
    StreamSubscription m_lineAnswers;
    ClockTimerPtr m_overdueTimer;
    QList<BanSessionItemModel> m_rows;
    int m_qrCount = 0;
    int m_overdueCount = 0;
    int m_layoutPasses = 0;
    QString m_styledFor;  // the size, zone colour and state the parts' sheets were made for
    ClockTimerPtr m_pressTimer;
    bool m_longPressed = false;
    QLabel *m_icon;
    QLabel *m_status;
    QLabel *m_name;
    QLabel *m_info;
    ElidedLabel *m_waiters;  // one line, cut with "…"
    QLabel *m_total;
    QLabel *m_overdue;
    QPushButton *m_qr;
    class ScaleDownBox *m_statusBox;  // the pill
    class ScaleDownBox *m_block;      // name, info, waiters, total and overdue lines
    PulsingTableBorder m_border;
    std::unique_ptr<ClockAnimation> m_look;
};

// One serving table beside the floor: its time, zone, guests, dishes, waiters and total, and the
// button that opens its session. Watches its own session's rows, so one table's poll redraws
// this row alone.
class ActiveTableRow : public QWidget {
    Q_OBJECT
public:
    ActiveTableRow(ProviderContainer &container, BanTableModel table, BanSessionModel session, BanZoneModel zone,
                    QWidget *parent = nullptr);
    ~ActiveTableRow() override;

    std::function<void(BanTableModel, BanSessionModel, BanZoneModel)> onOpenSession;
    void setInputs(const BanTableModel &table, const BanZoneModel &zone);
    // The elapsed time moves on without a new delivery.
    void refreshTime() { relayout(); }
    const BanSessionModel &session() const { return m_session; }
    QPushButton *openButton() const { return m_open; }
    QString rowText() const { return m_text; }
    int layoutPasses() const { return m_layoutPasses; }

private:
    void relayout();

    ProviderContainer &m_container;
    BanTableModel m_table;
    BanSessionModel m_session;
    BanZoneModel m_zone;
    std::unique_ptr<ProviderView> m_view;
    QList<BanSessionItemModel> m_items;
    QString m_text;
    int m_layoutPasses = 0;
    QLabel *m_dot;
    QLabel *m_name;
    QLabel *m_warning;
    QLabel *m_time;
    QLabel *m_zoneName;
    QLabel *m_chip;
    QLabel *m_total;
    QLabel *m_waiters;
    QPushButton *m_open;
};

// The whole store at a glance beside a wide floor: free, serving, all tables, guests, and one
// row per serving table with its time, dishes and total.
class BanRightPanel : public QWidget {
    Q_OBJECT
public:
    BanRightPanel(ProviderContainer &container, QWidget *parent = nullptr);
    ~BanRightPanel() override;
    void setZones(const QList<BanZoneModel> &zones);
    std::function<void(BanTableModel, BanSessionModel, BanZoneModel)> onOpenSession;
    QString countText(const QString &line) const;
    QStringList rowTexts() const;
    QList<ActiveTableRow *> rows() const;

private:
    void rebuild();
    ProviderContainer &m_container;
    std::unique_ptr<ProviderView> m_view;
    QList<BanZoneModel> m_zones;
    QList<BanTableModel> m_tables;
    QMap<QString, BanSessionModel> m_sessions;
    QHash<QString, QLabel *> m_counts;
    QVBoxLayout *m_rows;
    QLabel *m_none;
    QList<QPointer<ActiveTableRow>> m_rowWidgets;
    ClockTimerPtr m_minuteTimer;
};

// How guests' QR orders reach the floor. Each checks after every wait that `context` is still
// shown; the refresh reads zones, open sessions and the QR pipeline again at once.
QCoro::Task<> _openQrQueue(QPointer<QWidget> context, ProviderContainer *container);
QCoro::Task<> _openQrReview(QPointer<QWidget> context, ProviderContainer *container, struct QrRequestModel request);
// One request: its review; none or several: the queue.
QCoro::Task<> _openQrForTable(QPointer<QWidget> context, ProviderContainer *container, QList<struct QrRequestModel> requests);

// Tab 7: the store's floor of zones and tables.
class BanScreen : public QWidget {
    Q_OBJECT
public:
    explicit BanScreen(ProviderContainer &container, QWidget *parent = nullptr);
    ~BanScreen() override;

    // State, as a test reads it.
    int selectedZoneIndex() const { return _selectedZoneIndex; }
    const QList<BanZoneModel> &localZones() const { return _localZones; }
    QList<BanZoneModel> displayedZones() const;
    QString statusFilter() const { return _statusFilter; }
    QString cardSize() const { return _cardSize; }
    bool showsPanel() const;
    BanRightPanel *panel() const { return m_panel; }

    // What a person presses.
    QPushButton *zoneChip(const QString &label) const;
    QPushButton *filterChip(const QString &key) const;
    QPushButton *sizeSegment(const QString &key) const;
    QPushButton *addTableButton() const { return m_addTable; }
    QPushButton *addZoneButton() const { return m_addZone; }
    QPushButton *emptyStateButton() const;
    QPushButton *qrButton() const { return m_qrButton; }
    TableCard *card(const QString &tableName) const;
    QList<TableCard *> cards() const;
    QString centredText() const;
    // Cards built since the screen opened (a card that only changes its figures is not rebuilt).
    int cardsBuilt() const { return m_cardsBuilt; }
    QScrollArea *tableScroll() const { return m_scroll; }
    // The lifted copy of a zone chip while it is dragged, else nullptr.
    QWidget *dragShadow() const { return m_dragShadow; }

    // The floor's operations.
    QCoro::Task<> _addZone();
    QCoro::Task<> _addTable(std::optional<QString> zoneId);
    QCoro::Task<> _editZone(BanZoneModel zone);
    QCoro::Task<> _handleReorderZones(QList<BanZoneModel> zones, int oldIndex, int newIndex);
    QCoro::Task<> _showTableOptions(BanTableModel table, std::optional<BanSessionModel> session);
    QCoro::Task<> _openTable(BanTableModel table, BanZoneModel zone);
    QCoro::Task<> _manageSession(BanTableModel table, BanSessionModel session, BanZoneModel zone);
    void selectZone(int index);
    // Rebuilds the whole floor from the providers' current values (the benchmark's baseline).
    void rebuildAll();

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QCoro::Task<bool> permitted(QString refusal);
    QCoro::Task<> editTable(BanTableModel table);
    QCoro::Task<> transferFrom(BanTableModel table, BanSessionModel session);
    void failed(const QString &text);
    void onBuild();
    void buildZoneBar();
    void buildFilterBar();
    void layOutTables(bool force);
    void placeCards();
    TableCard *cardFor(const BanTableModel &table, const BanZoneModel &zone);
    void liftChip(QPushButton *chip);
    // Turns the empty cells now in view (and half a screen around) into cards; how many.
    int buildVisibleCards();
    void dropChip();

    ProviderContainer &m_container;
    std::weak_ptr<void> m_containerAlive;
    std::unique_ptr<ProviderView> m_view;

    int _selectedZoneIndex = 0;
    QList<BanZoneModel> _localZones;
    QString _statusFilter = QStringLiteral("all");
    QString _cardSize = QStringLiteral("vua");
    bool _isOpeningTable = false;

    std::optional<QList<BanZoneModel>> m_zones;
    bool m_zonesFailed = false;
    std::optional<QMap<QString, BanSessionModel>> m_sessions;
    bool m_sessionsFailed = false;
    std::optional<QList<BanTableModel>> m_tables;
    QString m_structureKey;
    QString m_zoneBarKey;
    QString m_filterBarKey;
    int m_cardsBuilt = 0;

    QWidget *m_zoneBar;
    QWidget *m_filterBar;
    QStackedWidget *m_body;
    QWidget *m_loading;
    QLabel *m_message;
    QScrollArea *m_scroll;
    QWidget *m_grid;
    QVBoxLayout *m_gridColumn;
    BanRightPanel *m_panel;
    QPushButton *m_addTable;
    QPushButton *m_addZone;
    QPushButton *m_qrButton;
    QPushButton *m_empty = nullptr;
    QHash<QString, QPushButton *> m_zoneChips;
    QHash<QString, QPushButton *> m_filterChips;
    QHash<QString, QPushButton *> m_sizeSegments;
    QHash<QString, QPointer<TableCard>> m_cards;
    // One grid cell: its table, its zone, and the card or the empty cell standing in for it.
    struct CardSlot {
        BanTableModel table;
        BanZoneModel zone;
        QPointer<QWidget> holder;
    };
    QList<QPair<QGridLayout *, QList<CardSlot>>> m_sections;
    QList<QPair<QString, QPointer<QLabel>>> m_sectionCounts;  // zone id → its header's count
    std::optional<QString> m_lastReadyLabel;
    int m_dragFrom = -1;
    QPointer<QWidget> m_dragShadow;
    QPointer<QPushButton> m_liftedChip;
    ClockTimerPtr m_dragTimer;
    std::unique_ptr<class ProviderSubscription> m_readyWatch;
};
