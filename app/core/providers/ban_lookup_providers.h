#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <memory>

#include "core/providers/container/async_value.h"
#include "core/providers/container/family_provider.h"
#include "core/providers/container/provider.h"
#include "core/providers/container/stream_provider.h"
#include "core/repositories/ban_lookups.h"

// The option and topping lookups of the dine-in screens, over the root's back-end client.
extern const Provider<std::shared_ptr<BanLookups>> banLookupsProvider;
// Every active option of the current store, polled every 30 s while anything listens.
extern const StreamProvider<StoreModifierMap> storeModifiersProvider;
// One product's option rows, a projection of the store map (no request of its own).
extern const FamilyProvider<AsyncValue<QJsonArray>, QString> productModifiersProvider;
// One product's toppings; a successful answer is kept for the run, a failed one is asked again.
extern const FutureFamilyProvider<QList<QJsonObject>, QString> productToppingLinksProvider;
