#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include "core/providers/future_provider.h"

// The sixteen action-permission keys, all of which an owner holds.
const QStringList &allActionPermissionKeys();

// The signed-in member's action-permission keys, recomputed on every session change.
extern const FutureProvider<QSet<QString>> userActionPermsProvider;
