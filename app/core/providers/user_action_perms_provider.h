#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

#include <qcoro/qcorotask.h>

#include "core/providers/container/future_provider.h"

class ProviderContainer;

class Ref;

// The sixteen action-permission keys, all of which an owner holds.
const QStringList &allActionPermissionKeys();

// The signed-in member's action-permission keys: all of them for an owner, the staff service's
// effective permissions for another member of a store, none without one. Recomputed on every
// session change and whenever invalidated (a permission change heard by the staff sync).
extern const FutureProvider<QSet<QString>> userActionPermsProvider;

// The screen side of the permissions: what a view may do, watching the set so the view rebuilds
// when it changes. Nothing is allowed while the first set loads or after a failure; while the
// set of the same session is recomputed the previous one keeps answering.
class PermissionRef {
public:
    explicit PermissionRef(Ref &ref) : m_ref(ref) {}
    bool canDo(const QString &actionKey) const;
    // The set canDo answers from.
    QSet<QString> permissions() const;

private:
    Ref &m_ref;
};

// The member's action permissions once they are known (waiting up to 10 s for the first set);
// none after a failure, or when the container went away meanwhile.
QCoro::Task<QSet<QString>> currentActionPermissions(ProviderContainer *container, std::weak_ptr<void> alive);
