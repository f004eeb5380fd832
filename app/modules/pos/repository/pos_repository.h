#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "modules/pos/models/cart_state.h"
#include "modules/pos/models/coupon_model.h"
#include "core/models/order_model.h"
#include "core/models/pos_sale_result.h"
#include "core/providers/container/stream.h"
#include "core/services/store_auth_service.h"
#include "core/utils/app_error.h"
#include "core/utils/await_guard.h"
#include "core/utils/canonical_json.h"

class AppServices;
class PosSaleOperationManager;
class SupabaseClient;

// The sale call waits for its answer however long the network takes, but the till gives up
// waiting after PosRepository::kSaleTimeLimit: the key stays, so the retry replays.
class SaleTimeoutError : public AppException {
public:
    explicit SaleTimeoutError(QString message) : AppException(std::move(message)) { refreshWhat(); }
    QString toString() const override { return QStringLiteral("TimeoutException: ") + m_message; }
};

// A pending record that cannot be settled by the server: it does not decode, or it carries no
// readable intent and the server knows no sale under its key. Only a manager can release it.
class DamagedSaleRecordError : public StateError {
public:
    DamagedSaleRecordError(QString message, QString recordText)
        : StateError(std::move(message)), m_recordText(std::move(recordText)) {}
    const QString &recordText() const { return m_recordText; }

private:
    QString m_recordText;
};

// The counter's sale repository: today's figures and orders, order lines and vouchers, and the
// booking of a sale exactly once (the pending record, the replay and the recovery). The store is
// read anew from the saved store information on every call.
class PosRepository : public AwaitOwner {
public:
    using ClientSource = std::function<SupabaseClient *()>;
    using StoreInfoReader = std::function<QCoro::Task<StoreInfo>()>;

    static constexpr std::chrono::milliseconds kSaleTimeLimit{30000};
    static constexpr int kOrderIdSlice = 100;

    PosRepository(ClientSource client, StoreInfoReader storeInfo, std::shared_ptr<PosSaleOperationManager> operations);
    // Over a root's client and preferences.
    explicit PosRepository(AppServices &services);

    const std::shared_ptr<PosSaleOperationManager> &operations() const { return m_operations; }

    // Local midnight of `day` and of the next day, in UTC ISO-8601.
    static std::pair<QString, QString> dayBounds(const QDate &day);

    QCoro::Task<PosStats> getTodayStats() const;
    // Today's completed orders of the store, newest first, every page.
    QCoro::Task<QList<OrderModel>> todayOrders() const;
    // The same list, read again after every change of the store's orders; the day is the one of
    // the moment listening starts. Without a store: one empty list, then the end.
    Stream<QList<OrderModel>> watchTodayOrders() const;
    QCoro::Task<QList<OrderItemModel>> getOrderItems(QString orderId) const;
    // Never fails: any failure is an empty list.
    QCoro::Task<QList<CouponModel>> getCoupons() const;
    QCoro::Task<> upsertCoupon(CouponModel coupon) const;
    QCoro::Task<> deleteCoupon(QString couponId) const;

    // Codes after which nothing was booked, so the key goes before the error is raised.
    static bool isDefinitiveCode(const QString &code);

    QCoro::Task<PosSaleResult> completeSale(std::optional<QString> couponCode, std::optional<QString> customerId,
                                            QStringList kitchenSessionIds, QList<CartLine> lines,
                                            std::optional<QString> note, Decimal discount, Decimal expectedTotal,
                                            Decimal pointsUsed, QString paymentMethod) const;
    QCoro::Task<> acknowledgeSale(PosSaleResult result) const;
    QCoro::Task<std::optional<JsonObject>> pendingSale() const;
    // The record's text as stored, also when it does not decode.
    QCoro::Task<std::optional<QString>> pendingSaleText() const;
    QCoro::Task<PosSaleResult> recoverSale() const;
    // A manager's release of a record that cannot be settled: the text is kept under
    // "pos_sale_v1_damaged:<store>:<ms>" and logged under "checkout"; false when the record changed.
    QCoro::Task<bool> releaseDamagedSale(QString recordText) const;

    // The intent the fingerprint is taken from (keys in their fixed order).
    static JsonObject saleIntent(const QString &storeId, const QList<CartLine> &lines, const QString &paymentMethod,
                                 const std::optional<QString> &customerId, Decimal discount, Decimal pointsUsed,
                                 const std::optional<QString> &couponCode, Decimal expectedTotal,
                                 const QStringList &kitchenSessionIds, const std::optional<QString> &note);

private:
    QCoro::Task<std::optional<QString>> storeId() const;
    SupabaseClient &client() const;

    ClientSource m_client;
    StoreInfoReader m_storeInfo;
    std::shared_ptr<PosSaleOperationManager> m_operations;
};
