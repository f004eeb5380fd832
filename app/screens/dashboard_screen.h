#pragma once

#include <QHash>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "shared/widgets/module_tile.h"

class ProviderContainer;
class AddModuleTile;
class DashboardTodayBlock;
class ProviderView;
class QAbstractButton;
class QLabel;
class QScrollArea;
class StatusBarScrim;

// The home tab: a header with the store and a settings button, and the grid of the store's
// active modules. A tile opens its module (the shell's tab when it has one, else its route). In
// edit mode the tiles jiggle, can be dragged into a new order and removed (after a
// confirmation), and an add tile opens the module picker; the order is saved when editing ends.
class DashboardScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSettingsTab = 6;

    // The home-grid tiles by module key, in catalogue order (the picker's order too).
    static const QList<ModuleTileData> &tileCatalogue();
    static const ModuleTileData *tileData(const QString &key);
    // The shell tab a module opens, none for modules without a tab of their own.
    static std::optional<int> tabForModule(const QString &key);
    // Grid columns by screen width.
    static int columnsForWidth(int width);

    explicit DashboardScreen(ProviderContainer &container, QWidget *parent = nullptr);
    ~DashboardScreen() override;

    QStringList gridOrder() const { return m_order; }
    bool isEditing() const { return m_editing; }
    void setEditing(bool editing);
    ModuleTile *tileFor(const QString &key) const { return m_tiles.value(key); }
    AddModuleTile *addTile() const { return m_addTile; }
    QAbstractButton *settingsButton() const { return m_settingsButton; }
    QAbstractButton *editButton() const { return m_editButton; }
    StatusBarScrim *scrim() const { return m_scrim; }
    DashboardTodayBlock *todayBlock() const { return m_today; }
    QString storeTitle() const;

    // Pushes the module picker with a copy of the grid order.
    void openPicker();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    ProviderContainer &m_container;
    void showModules(const QStringList &activeKeys);
    void syncTiles();
    void layoutGrid();
    void openModule(const QString &key);
    QCoro::Task<> confirmRemove(QString key);
    QCoro::Task<> removeModule(QString key);
    QCoro::Task<> saveOrder();
    void appendModule(const QString &key);
    int indexAt(const QPoint &gridPos) const;

    QStringList m_order;
    QHash<QString, ModuleTile *> m_tiles;
    QPointer<AddModuleTile> m_addTile;
    bool m_editing = false;
    QString m_dragKey;
    StatusBarScrim *m_scrim;
    QScrollArea *m_scroll;
    QWidget *m_grid;
    DashboardTodayBlock *m_today;
    QLabel *m_storeName;
    QLabel *m_greeting;
    QAbstractButton *m_settingsButton;
    QAbstractButton *m_editButton;
    std::unique_ptr<ProviderView> m_view;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
