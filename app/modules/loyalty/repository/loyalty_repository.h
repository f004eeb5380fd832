#pragma once

#include <QJsonArray>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/providers/container/stream.h"
#include "core/services/store_auth_service.h"
#include "core/utils/async_serial_lock.h"
#include "core/utils/await_guard.h"
#include "core/utils/decimal.h"
#include "modules/loyalty/repository/loyalty_models.h"

class AppServices;
class SupabaseClient;

// The loyalty screens' back-end access: customers, their points history, rewards, the header
// figures, top-up packages and the wallet top-up. Nothing is cached: every read asks the back
// end. Every operation but deletePackage reads the current store first (the saved store
// information); reads and inserts carry it, an update by id does not (the back end holds each
// write to the token's store). Back-end failures reach the caller unless said otherwise.
class LoyaltyRepository : public AwaitOwner {
public:
    using ClientSource = std::function<SupabaseClient *()>;
    using StoreInfoReader = std::function<QCoro::Task<StoreInfo>()>;

    LoyaltyRepository(ClientSource client, StoreInfoReader storeInfo, std::function<QString()> uuid = {});
    explicit LoyaltyRepository(AppServices &services, std::function<QString()> uuid = {});

    // Inserts the default packages, all in one request, when the store has no package row at all
    // (a store whose packages are all deleted is left alone). One seeding at a time per
    // repository; a second device's overlapping one is refused by the back end. Without a store
    // nothing happens.
    QCoro::Task<> seedDefaultPackagesIfEmpty();
    // Active packages, lowest minimum first. Without a store: none.
    QCoro::Task<QList<TopupPackageModel>> getPackages() const;
    // Insert or update by id; without a store nothing is written.
    QCoro::Task<> upsertPackage(TopupPackageModel package) const;
    // Only hides it: the row stays.
    QCoro::Task<> deletePackage(QString packageId) const;

    // Active rewards, fewest points first, live. Without a store: one empty list, then the end.
    Stream<QList<LoyaltyRewardModel>> watchRewards() const;
    // Throws "Chưa chọn quán" without a store.
    QCoro::Task<> createReward(QString name, Decimal ptsRequired) const;
    // A reward row set as the live list shows it: active rows only, fewest points first.
    static QList<LoyaltyRewardModel> activeRewardsOf(const QJsonArray &rows);

    // Live lists (read again after every change of the store's rows). Without a store each gives
    // one empty list and ends. A failure before the first list reaches the listener's error.
    // Every live customer, highest spending first.
    Stream<QList<LoyaltyCustomerModel>> watchCustomers() const;
    // The 30 live customers with most points (points above 0 only).
    Stream<QList<LoyaltyCustomerModel>> watchTopCustomers() const;
    // One customer's points history, newest first.
    Stream<QList<LoyaltyTransactionModel>> watchTransactions(QString customerId) const;

    // Without a store: zeros.
    QCoro::Task<LoyaltyStats> getStats() const;

    // One credit per `idempotencyKey` on the server, whatever the network does. Refusals (and the
    // client's own checks) as WalletTopUpException; transport failures as they come.
    QCoro::Task<WalletTopUpResult> topUpWallet(QString customerId, Decimal amount, Decimal expectedBonus, QString fundType,
                                               QString idempotencyKey, std::optional<int> bonusMonths = std::nullopt) const;
    // The server function's answer as a result, or the WalletTopUpException it stands for.
    static WalletTopUpResult readTopUpReply(const QJsonValue &reply);

    QString newId() const { return m_uuid(); }

private:
    QCoro::Task<std::optional<QString>> storeId() const;
    SupabaseClient &client() const;

    ClientSource m_client;
    StoreInfoReader m_storeInfo;
    std::function<QString()> m_uuid;
    AsyncSerialLock m_seeding;
};
