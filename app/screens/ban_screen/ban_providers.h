#pragma once

#include <QList>
#include <QMap>
#include <QString>

#include "core/providers/container/async_value.h"
#include "core/providers/container/family_provider.h"
#include "core/providers/container/provider.h"
#include "core/providers/container/stream_provider.h"
#include "core/repositories/ban_models.h"
#include "modules/qr_order/widgets/qr_staff_queue.h"

// A poll that answers what it answered before notifies nobody, so an unchanged table costs its
// card and row nothing. Only these poll results compare: an event stream (a ready-dish label
// delivered twice) must still deliver each event.
template <class T>
bool samePoll(const AsyncValue<T> &a, const AsyncValue<T> &b) {
    if (a.error() != b.error()) return false;
    const T *x = a.valueOrNull();
    const T *y = b.valueOrNull();
    return x && y ? *x == *y : x == y;
}
inline bool operator==(const AsyncValue<QList<BanZoneModel>> &a, const AsyncValue<QList<BanZoneModel>> &b) { return samePoll(a, b); }
inline bool operator==(const AsyncValue<QList<BanTableModel>> &a, const AsyncValue<QList<BanTableModel>> &b) { return samePoll(a, b); }
inline bool operator==(const AsyncValue<QMap<QString, BanSessionModel>> &a, const AsyncValue<QMap<QString, BanSessionModel>> &b) {
    return samePoll(a, b);
}
inline bool operator==(const AsyncValue<QList<BanSessionItemModel>> &a, const AsyncValue<QList<BanSessionItemModel>> &b) {
    return samePoll(a, b);
}

// The floor's live views, each a polling loop of the root's dine-in repository that stops when
// nothing watches it.
extern const StreamProvider<QList<BanZoneModel>> banZonesProvider;
extern const StreamProvider<QList<BanTableModel>> allBanTablesProvider;
// Table id → its open session.
extern const StreamProvider<QMap<QString, BanSessionModel>> activeSessionsProvider;
// Every row of one session, cancelled ones included, oldest first.
extern const StreamFamilyProvider<QList<BanSessionItemModel>, QString> sessionItemsProvider;

