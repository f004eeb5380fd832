#pragma once

#include <QList>
#include <QSet>
#include <QWidget>
#include <memory>

#include "core/models/shift_config.h"
#include "core/models/store_role.h"

class ActionPermsSection;
class ProviderContainer;
class ProviderView;
class QScrollArea;
class QVBoxLayout;

// The owner's "Phân quyền" tab: the store's roles with the modules they open, the action
// permission editor, and the store's shifts with their members.
class PermissionsTab : public QWidget {
    Q_OBJECT
public:
    explicit PermissionsTab(ProviderContainer &container, QWidget *parent = nullptr);
    ~PermissionsTab() override;

    ActionPermsSection *actionPerms() const { return m_perms; }
    QList<ShiftConfig> shifts() const { return m_shifts; }

private:
    void build(class Ref &ref);
    void render();
    void openRoleManager();
    void openShiftForm(std::optional<ShiftConfig> shift);
    void deleteShift(const ShiftConfig &shift);

    ProviderContainer &m_container;
    QString m_storeId;
    bool m_rolesLoaded = false;
    QString m_rolesError;
    QList<StoreRole> m_roles;
    bool m_shiftsLoaded = false;
    QString m_shiftsError;
    QList<ShiftConfig> m_shifts;
    // Cards the owner opened stay open when the tab is drawn again.
    QSet<QString> m_expanded;
    QScrollArea *m_scroll = nullptr;
    ActionPermsSection *m_perms = nullptr;
    std::unique_ptr<ProviderView> m_view;
};
