#pragma once

#include <QList>
#include <QString>
#include <memory>

#include "core/providers/container/family_provider.h"
#include "core/providers/container/future_provider.h"
#include "core/providers/container/provider.h"
#include "core/providers/container/stream_provider.h"
#include "modules/loyalty/repository/loyalty_models.h"

class LoyaltyRepository;

// What the loyalty screen shows, each list following the back end live; every one but the
// repository is dropped when no view watches it, and built again when the session changes.
extern const Provider<std::shared_ptr<LoyaltyRepository>> loyaltyRepoProvider;
// Read once; the screen refreshes it after every package change.
extern const FutureProvider<QList<TopupPackageModel>> loyaltyPackagesProvider;
extern const StreamProvider<QList<LoyaltyRewardModel>> loyaltyRewardsProvider;
extern const StreamProvider<QList<LoyaltyCustomerModel>> loyaltyAllCustomersProvider;
extern const StreamProvider<QList<LoyaltyCustomerModel>> loyaltyTopCustomersProvider;
// Read again each time the top-customer list changes.
extern const FutureProvider<LoyaltyStats> loyaltyStatsProvider;
extern const Family<StreamProvider<QList<LoyaltyTransactionModel>>, QString> loyaltyCustomerTxProvider;
