#pragma once

#include <QFrame>
#include <QList>
#include <QSet>
#include <QString>
#include <memory>

#include "core/models/store_role.h"

class ProviderContainer;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

// The sensitive actions of one role of the store: pick a role, switch the actions its modules
// bring on or off, save. The save waits until the chosen role's actions have loaded, and keeps
// the role and the set it started with while the chips are locked.
class ActionPermsSection : public QFrame {
    Q_OBJECT
public:
    ActionPermsSection(ProviderContainer &container, QString storeId, QWidget *parent = nullptr);

    void setRoles(const QList<StoreRole> &roles);
    QString chosenRole() const { return m_chosen; }
    QSet<QString> allowed() const { return m_allowed; }
    bool loading() const { return m_loading; }
    bool saving() const { return m_saving; }
    QPushButton *saveButton() const { return m_save; }
    void chooseRole(const QString &name);

private:
    void render();
    void load(const QString &role);
    void save();
    void toggle(const QString &key);

    ProviderContainer &m_container;
    QString m_storeId;
    QList<StoreRole> m_roles;
    QString m_chosen;
    QSet<QString> m_allowed;
    bool m_loading = false;
    bool m_saving = false;
    bool m_autoChosen = false;
    quint64 m_loadSerial = 0;
    QHBoxLayout *m_chips = nullptr;
    QVBoxLayout *m_body = nullptr;
    QPushButton *m_save = nullptr;
};
