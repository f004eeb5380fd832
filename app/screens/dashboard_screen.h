#pragma once

#include <QAbstractButton>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QWidget>
#include <chrono>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/clock/clock.h"
#include "shared/widgets/module_tile.h"

class ProviderContainer;
class AddModuleTile;
class DashboardHeader;
class DashboardSidePanel;
class DashboardTodayBlock;
class LowStockWarning;
class ProviderView;
class PullToRefresh;
class QAbstractButton;
class QLabel;
class QScrollArea;
class QStackedWidget;
class RealtimeChannel;
class StatusBarScrim;
class SupabaseService;

// The section header's pill: a tune icon and "Sửa" on navy, a check and "Xong" on orange. The
// colour and its shadow blend between the two over 300 ms (ease-out); the icon and the label
// cross-fade over 200 ms. All on Clock time.
class DashboardEditButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kBlendFor{300};
    static constexpr std::chrono::milliseconds kSwapFor{200};
    explicit DashboardEditButton(QWidget *parent = nullptr);
    void setEditing(bool editing);
    bool editing() const { return m_editing; }
    // The pill's colour now, and its shadow's.
    QColor fill() const;
    QColor shadowColor() const;
    // 0 .. 1: how far the new icon and label have come in.
    double swap() const { return m_swap.value(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void repaintTint();
    bool m_editing = false;
    TileTween m_tint;
    TileTween m_swap;
    class QGraphicsDropShadowEffect *m_shadow = nullptr;
};

// The home tab: the header with today's figures, the grid of the modules the member's role may
// open, today's block and the low-stock warning, with a side panel on wide windows. It keeps the
// role and its module permissions fresh while shown (return to the foreground, a restored store
// token, pull to refresh, the store's role changes). The owner switches modules off and on in edit
// mode; a tile opens its module after the open-shift gate for staff.
class DashboardScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSidePanelMinWidth = 900;
    static constexpr int kRowHeight = 176;  // with three columns
    static constexpr int kGridSpacing = 12;
    static constexpr std::chrono::milliseconds kRemoveAfter{560};
    static constexpr std::chrono::milliseconds kJustAddedFor{620};
    static constexpr std::chrono::milliseconds kCheckingSnackFor{1500};
    static constexpr int kWarningNames = 3;

    // The home-grid tiles by module key, in catalogue order (the picker's order too).
    static const QList<ModuleTileData> &tileCatalogue();
    static const ModuleTileData *tileData(const QString &key);
    static QSet<QString> tileIds();
    // Each tile's route, by module key.
    static const QHash<QString, QString> &tileRoutes();

    explicit DashboardScreen(ProviderContainer &container, QWidget *parent = nullptr);
    ~DashboardScreen() override;

    QStringList gridOrder() const { return m_order; }
    bool isEditing() const { return m_editing; }
    ModuleTile *tileFor(const QString &key) const { return m_tiles.value(key); }
    AddModuleTile *addTile() const { return m_addTile; }
    QWidget *emptyCard() const { return m_empty; }
    QAbstractButton *settingsButton() const;
    // The "Sửa"/"Xong" button; nullptr while the lock notice stands in for it.
    QAbstractButton *editButton() const;
    QWidget *lockNotice() const { return m_lock; }
    QString sectionLine() const;
    StatusBarScrim *scrim() const { return m_scrim; }
    DashboardHeader *header() const { return m_header; }
    DashboardTodayBlock *todayBlock() const { return m_today; }
    DashboardSidePanel *sidePanel() const { return m_side; }
    LowStockWarning *lowStockWarning() const { return m_warning; }
    QWidget *editHint() const { return m_hint; }
    QScrollArea *scrollArea() const { return m_scroll; }
    QString bodyError() const;
    int columns() const;
    QString storeTitle() const;
    std::optional<QDateTime> lastReloadAt() const { return m_lastReloadAt; }
    bool hasRolesChannel() const { return m_rolesChannel != nullptr; }

    // Flips edit mode; leaving it saves the grid's order, then reads the module list again.
    QCoro::Task<> toggleEditMode();
    // Pushes the module picker with a copy of the grid order.
    void openPicker();
    // Opens a module's route: the open-shift gate for staff, then a page or a shell tab.
    void navigateTo(const QString &route);
    // Outside edit mode: the module and permission reload, then the next module list.
    QCoro::Task<> onPullRefresh();
    // What a return to the foreground does (at most once per 5 s, never in edit mode).
    void onResumed();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void build(class Ref &ref);
    void syncTiles();
    void layoutGrid();
    void placeSidePanel();
    void applyEditMode();
    QCoro::Task<> removeModule(QString key);
    QCoro::Task<> reloadModulesAndPerms();
    QCoro::Task<> silentRoleRefresh();
    void subscribeStoreRolesRealtime();
    void onJwtRecovered();
    void appendModule(const QString &key);
    void showShiftDialog();

    ProviderContainer &m_container;
    QStringList m_order;
    QStringList m_shown;
    QSet<QString> m_removing;
    QSet<QString> m_removedThisEdit;
    std::optional<QString> m_justAddedId;
    std::optional<QDateTime> m_lastReloadAt;
    QHash<QString, ModuleTile *> m_tiles;
    QPointer<AddModuleTile> m_addTile;
    bool m_editing = false;
    bool m_sessionWithEditButton = true;
    bool m_warningCameIn = false;  // the low-stock card has had its entry
    std::shared_ptr<SupabaseService> m_supabase;
    std::shared_ptr<RealtimeChannel> m_rolesChannel;
    QStackedWidget *m_body;
    QLabel *m_error;
    StatusBarScrim *m_scrim;
    QScrollArea *m_scroll;
    PullToRefresh *m_pull;
    DashboardHeader *m_header;
    QLabel *m_sectionLine;
    QLabel *m_barHint;
    QAbstractButton *m_editButton;
    QWidget *m_lock;
    QWidget *m_grid;
    QWidget *m_empty;
    QWidget *m_hint;
    DashboardTodayBlock *m_today;
    LowStockWarning *m_warning;
    QWidget *m_version;
    DashboardSidePanel *m_side;
    std::unique_ptr<ProviderView> m_view;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
