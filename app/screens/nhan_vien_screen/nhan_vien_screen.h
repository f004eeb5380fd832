#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

#include "core/clock/clock.h"
#include "core/models/store_role.h"
#include "core/services/staff_member.h"
#include "core/services/session_data.h"

class ProviderContainer;
class ProviderView;
class QFrame;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTabBar;
class StaffListTab;
class PermissionsTab;

// Tab 9 "Nhân Viên": the store's members with their work status for everyone who may open it;
// for the owner also the roles, action permissions and shifts. Windows wider than 700 px get a
// summary at the right. A member who is neither owner nor manager sees changes of the own role,
// its permissions and the membership made elsewhere at once.
class NhanVienScreen : public QWidget {
    Q_OBJECT
public:
    explicit NhanVienScreen(ProviderContainer &container, QWidget *parent = nullptr);
    ~NhanVienScreen() override;

    int tabCount() const;
    int currentTab() const;
    void setCurrentTab(int index);
    bool hasRightPanel() const;
    bool roleManagerButtonShown() const;
    StaffListTab *listTab() const { return m_listTab; }
    PermissionsTab *permissionsTab() const { return m_permsTab; }
    QString countsText() const;
    // The banner's text while one is shown, else empty.
    QString bannerText() const;
    bool liveSyncRunning() const { return m_syncHandle != nullptr; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void build(class Ref &ref);
    void syncTabs(bool owner);
    void updatePanel();
    void placeFab();
    void startSync();
    void showSyncBanner(const QString &text);
    void openRoleManager();
    void showRemovedDialog();

    ProviderContainer &m_container;
    std::optional<SessionData> m_session;
    QList<StaffMember> m_members;
    QList<StoreRole> m_roles;
    bool m_owner = false;
    bool m_mayManage = false;
    QLabel *m_counts = nullptr;
    QTabBar *m_tabs = nullptr;
    QStackedWidget *m_pages = nullptr;
    StaffListTab *m_listTab = nullptr;
    PermissionsTab *m_permsTab = nullptr;
    QWidget *m_panelHolder = nullptr;
    QPushButton *m_fab = nullptr;
    QFrame *m_banner = nullptr;
    QLabel *m_bannerText = nullptr;
    ClockTimerPtr m_bannerTimer;
    std::shared_ptr<void> m_syncHandle;
    bool m_syncTried = false;
    std::unique_ptr<ProviderView> m_view;
};
