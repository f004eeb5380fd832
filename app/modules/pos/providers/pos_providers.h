#pragma once

#include <QString>
#include <QStringList>
#include <memory>

#include <qcoro/qcorotask.h>

#include "modules/pos/models/cart_state.h"
#include "core/models/dashboard_stats.h"
#include "core/models/order_model.h"
#include "core/models/pos_sale_result.h"
#include "core/models/product_model.h"
#include "core/providers/finance_providers.h"
#include "core/providers/container/future_provider.h"
#include "core/providers/container/notifier_provider.h"
#include "core/providers/container/provider.h"
#include "core/providers/container/state_provider.h"
#include "core/providers/container/stream_provider.h"
#include "core/repositories/app_settings_repository.h"
#include "core/utils/app_error.h"
#include "core/utils/await_guard.h"

class PosRepository;

// The counter's sale repository, keeping its pending sale key in this device's preferences; a new
// one whenever the product, customer or professional inventory repository changes.
extern const Provider<std::shared_ptr<PosRepository>> posRepositoryProvider;

// The counter cart. Every change publishes a new state and then its recalculated figures. While a
// checkout runs (`isProcessing`) no operation changes the cart: the sale books what was on it
// when the cashier confirmed, and the cart is emptied when it succeeds.
class CartNotifier : public Notifier<CartState>, public AwaitOwner {
public:
    CartState build(Ref &) override { return {}; }

    void addProduct(const ProductModel &product, Decimal qty = Decimal(1));
    void addProductWithNote(const ProductModel &product, const QString &note, Decimal quantity);
    void increaseQty(const QString &lineId);
    void decreaseQty(const QString &lineId);
    bool decreaseQtyByProductId(const QString &productId);
    void setItemNote(const QString &lineId, const std::optional<QString> &note);
    void setOrderNote(const std::optional<QString> &note);
    void setCustomer(const QString &customerId, const QString &displayName, qint64 bonusCapPct,
                     const std::optional<QDateTime> &bonusExpiry, Decimal pointsAvailable, Decimal bonusBalance,
                     Decimal realBalance);
    void clearCustomer();
    void applyCoupon(const CouponModel &coupon);
    void removeCoupon();
    void setLoyaltyPtsUsed(Decimal points);
    // A rate that is not a whole number above 0 throws ArgumentError "Tỷ lệ đổi điểm không hợp lệ".
    void setLoyaltyRedeemRate(Decimal rate);
    void setPaymentMethod(const QString &method);
    void setTakeawayNo(int number);
    void addKitchenSession(const QString &sessionId);
    void markLinesSent(const QStringList &lineIds);
    void unsendAll();
    void clearCart();
    // Puts back a cart kept across a restart (poskept), only into an empty cart; false otherwise.
    bool restoreKept(CartState kept);

    // Books the cart once through the repository (the same cart reuses its key).
    QCoro::Task<PosSaleResult> checkout(std::shared_ptr<PosRepository> repository);

    // The order note the sale carries: the cart's note and the voucher's code.
    static std::optional<QString> saleNote(const CartState &cart);

private:
    // False while a checkout runs: the change is dropped.
    bool changeable() const { return !state().isProcessing; }
    void publish(CartState next);
};

extern const NotifierProvider<CartNotifier> cartProvider;

// True while a kitchen send of the cart runs (the selling screen sets it).
extern const StateProvider<bool> posKitchenSendingProvider;
// A pending sale record of the current store exists (also one that does not decode).
extern const FutureProvider<bool> pendingPosSaleProvider;
// Today's completed orders, refetched on every change of the store's orders.
extern const StreamProvider<QList<OrderModel>> todayOrdersProvider;
extern const FutureProvider<PosStats> posTodayStatsProvider;
// The dashboard's figures of today (the statistics of today's local day); the checkout
// invalidates them after a sale, and a sale on another device of the store makes them read again.
extern const StreamProvider<DashboardStats> todayStatsProvider;
// Today's cancellation log, read again with every new value of today's figures.
extern const FutureProvider<TodayVoidStats> todayVoidStatsProvider;
