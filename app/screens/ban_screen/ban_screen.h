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
#include "core/repositories/ban_models.h"
#include "screens/ban_screen/ban_floor_logic.h"

class ProviderContainer;
class ProviderView;
class QGridLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

// One table of the floor: free or occupied, guests, dishes, waiters, total and overdue lines.
// Watches its own session's rows, so a poll of one table re-lays this card alone.
class _TableCard : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        BanTableModel table;
        std::optional<BanSessionModel> session;
        BanZoneModel zone;
        QString cardSize;
        bool operator==(const Inputs &) const = default;
    };
    _TableCard(ProviderContainer &container, Inputs inputs, QWidget *parent = nullptr);
    ~_TableCard() override;

    std::function<void()> onTap;
    std::function<void()> onLongPress;
    std::function<void(QList<struct QrRequestModel>)> onQrBadge;

    // Re-lays the card only when something it shows changed.
    void setInputs(const Inputs &inputs);
    const Inputs &inputs() const { return m_inputs; }
    int layoutPasses() const { return m_layoutPasses; }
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

    ProviderContainer &m_container;
    Inputs m_inputs;
    std::unique_ptr<ProviderView> m_view;
    QList<BanSessionItemModel> m_rows;
    int m_qrCount = 0;
    int m_layoutPasses = 0;
    ClockTimerPtr m_pressTimer;
    bool m_longPressed = false;
    QLabel *m_icon;
    QLabel *m_status;
    QLabel *m_name;
    QLabel *m_info;
    QLabel *m_waiters;
    QLabel *m_total;
    QLabel *m_overdue;
    QPushButton *m_qr;
};

// The whole store at a glance beside a wide floor: free, serving, all tables, guests, and one
// row per serving table with its time, dishes and total.
class _BanRightPanel : public QWidget {
    Q_OBJECT
public:
    _BanRightPanel(ProviderContainer &container, QWidget *parent = nullptr);
    ~_BanRightPanel() override;
    void setZones(const QList<BanZoneModel> &zones);
    std::function<void(BanTableModel, BanSessionModel, BanZoneModel)> onOpenSession;
    QString countText(const QString &line) const;
    QStringList rowTexts() const;

private:
    void rebuild();
    ProviderContainer &m_container;
    std::unique_ptr<ProviderView> m_view;
    QList<BanZoneModel> m_zones;
    QList<BanTableModel> m_tables;
    QMap<QString, BanSessionModel> m_sessions;
    QHash<QString, QList<BanSessionItemModel>> m_items;
    bool m_built = false;
    qint64 m_builtMinute = 0;
    QHash<QString, QLabel *> m_counts;
    QVBoxLayout *m_rows;
    QList<QPointer<QWidget>> m_rowWidgets;
};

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
    _BanRightPanel *panel() const { return m_panel; }

    // What a person presses.
    QPushButton *zoneChip(const QString &label) const;
    QPushButton *filterChip(const QString &key) const;
    QPushButton *sizeSegment(const QString &key) const;
    QPushButton *addTableButton() const { return m_addTable; }
    QPushButton *addZoneButton() const { return m_addZone; }
    QPushButton *emptyStateButton() const;
    QPushButton *qrButton() const { return m_qrButton; }
    _TableCard *card(const QString &tableName) const;
    QList<_TableCard *> cards() const;
    QString centredText() const;
    // Cards built since the screen opened (a card that only changes its figures is not rebuilt).
    int cardsBuilt() const { return m_cardsBuilt; }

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
    _TableCard *cardFor(const BanTableModel &table, const BanZoneModel &zone);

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
    QLabel *m_message;
    QScrollArea *m_scroll;
    QWidget *m_grid;
    QVBoxLayout *m_gridColumn;
    _BanRightPanel *m_panel;
    QPushButton *m_addTable;
    QPushButton *m_addZone;
    QPushButton *m_qrButton;
    QPushButton *m_empty = nullptr;
    QHash<QString, QPushButton *> m_zoneChips;
    QHash<QString, QPushButton *> m_filterChips;
    QHash<QString, QPushButton *> m_sizeSegments;
    QHash<QString, QPointer<_TableCard>> m_cards;
    QList<QPair<QGridLayout *, QList<QPointer<_TableCard>>>> m_sections;
    std::optional<QString> m_lastReadyLabel;
    int m_dragFrom = -1;
    ClockTimerPtr m_dragTimer;
    std::unique_ptr<class ProviderSubscription> m_readyWatch;
};
