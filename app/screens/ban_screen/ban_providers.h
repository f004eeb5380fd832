#pragma once

#include <QList>
#include <QMap>
#include <QString>

#include "core/providers/family_provider.h"
#include "core/providers/provider.h"
#include "core/providers/stream_provider.h"
#include "core/repositories/ban_models.h"
#include "modules/qr_order/qr_staff_queue.h"

// The floor's live views, each a polling loop of the root's dine-in repository that stops when
// nothing watches it.
extern const StreamProvider<QList<BanZoneModel>> banZonesProvider;
extern const StreamProvider<QList<BanTableModel>> allBanTablesProvider;
// Table id → its open session.
extern const StreamProvider<QMap<QString, BanSessionModel>> activeSessionsProvider;
// Every row of one session, cancelled ones included, oldest first.
extern const StreamFamilyProvider<QList<BanSessionItemModel>, QString> sessionItemsProvider;

