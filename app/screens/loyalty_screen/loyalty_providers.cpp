/*
 * Defines the providers behind the loyalty screen, with one shared repository underneath. The
 * lists and the figures reach that repository through `sessionRepository`, which also ties them to
 * the session. Packages and figures are futures read through small coroutines; rewards, customers
 * and transactions are streams handed on from the repository.
 */
#include "screens/loyalty_screen/loyalty_providers.h"

#include "core/providers/container/ref.h"
#include "core/services/app_services.h"
#include "core/providers/session_provider.h"
#include "modules/loyalty/repository/loyalty_repository.h"

namespace {

using Repo = std::shared_ptr<LoyaltyRepository>;

// Takes the repository by value: the shared pointer in the coroutine frame keeps it alive until
// the reply, even if the provider is rebuilt meanwhile.
QCoro::Task<QList<TopupPackageModel>> packagesOf(Repo repository) { co_return co_await repository->getPackages(); }
QCoro::Task<LoyaltyStats> statsOf(Repo repository) { co_return co_await repository->getStats(); }

// Lists and figures belong to one store: a new session (another store, sign-out) starts them again.
Repo sessionRepository(Ref &ref) {
    // The value is not used; watching it is what makes the calling provider depend on the session.
    ref.watch(sessionProvider);
    return ref.watch(loyaltyRepoProvider);
}

}  // namespace

const Provider<std::shared_ptr<LoyaltyRepository>> loyaltyRepoProvider{
    QStringLiteral("loyaltyRepoProvider"), [](Ref &ref) { return std::make_shared<LoyaltyRepository>(appServices(ref)); }};

const FutureProvider<QList<TopupPackageModel>> loyaltyPackagesProvider{
    QStringLiteral("loyaltyPackagesProvider"), [](Ref &ref) { return packagesOf(sessionRepository(ref)); },
    ProviderLifetime::AutoDispose};

const StreamProvider<QList<LoyaltyRewardModel>> loyaltyRewardsProvider{
    QStringLiteral("loyaltyRewardsProvider"), [](Ref &ref) { return sessionRepository(ref)->watchRewards(); },
    ProviderLifetime::AutoDispose};

const StreamProvider<QList<LoyaltyCustomerModel>> loyaltyAllCustomersProvider{
    QStringLiteral("loyaltyAllCustomersProvider"), [](Ref &ref) { return sessionRepository(ref)->watchCustomers(); },
    ProviderLifetime::AutoDispose};

const StreamProvider<QList<LoyaltyCustomerModel>> loyaltyTopCustomersProvider{
    QStringLiteral("loyaltyTopCustomersProvider"), [](Ref &ref) { return sessionRepository(ref)->watchTopCustomers(); },
    ProviderLifetime::AutoDispose};

const FutureProvider<LoyaltyStats> loyaltyStatsProvider{
    QStringLiteral("loyaltyStatsProvider"),
    [](Ref &ref) {
        // Watched for the dependency alone: a new top-customer list runs this again and so reads
        // fresh figures.
        ref.watch(loyaltyTopCustomersProvider);
        return statsOf(sessionRepository(ref));
    },
    ProviderLifetime::AutoDispose};

// The customer id is the family's key, so transactions are watched per customer.
const Family<StreamProvider<QList<LoyaltyTransactionModel>>, QString> loyaltyCustomerTxProvider{
    QStringLiteral("loyaltyCustomerTxProvider"),
    [](Ref &ref, const QString &customerId) { return sessionRepository(ref)->watchTransactions(customerId); },
    ProviderLifetime::AutoDispose};
