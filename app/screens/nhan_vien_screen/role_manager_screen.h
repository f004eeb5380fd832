#pragma once

#include <QFrame>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <memory>

#include "core/models/store_role.h"

class ProviderContainer;
class ProviderView;
class QPushButton;
class QScrollArea;

// The owner's page of the store's roles: each an expandable card of the modules it opens, saved
// with "Lưu quyền", edited in the role editor or deleted; a store without roles is offered
// eight one-touch templates.
class RoleManagerScreen : public QWidget {
    Q_OBJECT
public:
    explicit RoleManagerScreen(ProviderContainer &container, QWidget *parent = nullptr);
    ~RoleManagerScreen() override;

    QList<StoreRole> roles() const { return m_roles; }
    QPushButton *createButton() const { return m_fab; }

protected:
    void resizeEvent(class QResizeEvent *event) override;

private:
    void build(class Ref &ref);
    void render();
    void openEditor(std::optional<StoreRole> role);

    ProviderContainer &m_container;
    QString m_storeId;
    bool m_loaded = false;
    QString m_error;
    QList<StoreRole> m_roles;
    QHash<QString, QPointer<QFrame>> m_cards;  // by role id
    QScrollArea *m_scroll = nullptr;
    QPushButton *m_fab = nullptr;
    std::unique_ptr<ProviderView> m_view;
};
