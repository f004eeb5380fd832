/*
 * Holds the counter cart's operations and the providers that feed today's orders and figures to
 * the selling screen. A cart operation copies the current state, edits the copy and hands it to
 * publish(), which also derives the totals; clearCart() simply swaps in a fresh state. checkout()
 * raises the processing flag, sends a snapshot of the cart through the repository, then either
 * empties the cart or lowers the flag so the same cart can be tried again. A line marked as sent
 * keeps its quantity while the mark stands. The reading providers rerun by watching the session,
 * the repository or one another.
 */
#include "modules/pos/providers/pos_providers.h"

#include <QUuid>
#include <algorithm>

#include "core/models/pos_money.h"
#include "core/providers/app_providers.h"
#include "core/providers/dashboard_providers.h"
#include "core/providers/container/ref.h"
#include "core/repositories/dashboard_repository.h"
#include "modules/kho_chuyen_nghiep/providers/kho_chuyen_nghiep_providers.h"
#include "modules/pos/repository/pos_repository.h"
#include "core/services/app_services.h"
#include "core/providers/session_provider.h"

namespace {

// Folds an empty text into "no note", so the two cannot differ later: addProduct() merges into
// lines whose note is unset, and a line holding an empty note would not be found.
std::optional<QString> nonEmpty(const std::optional<QString> &s) {
    if (!s || s->isEmpty()) return std::nullopt;
    return s;
}

// The line gets its own random id because one product can stand on several lines, with different
// notes or partly sent. Name, station and prices are copied from the product at this moment, the
// prices rounded to whole units, so a price of 12500.4 enters the cart as 12500.
CartLine lineFor(const ProductModel &product, Decimal quantity, const std::optional<QString> &note) {
    CartLine l;
    l.lineId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    l.productId = product.id;
    l.name = product.name;
    l.quantity = posmoney::quantity(quantity);
    l.unitPrice = product.sellPrice.roundedTo(0);
    l.costPrice = product.costPrice.roundedTo(0);
    l.note = nonEmpty(note);
    l.stationCode = product.stationCode;
    return l;
}

}  // namespace

const Provider<std::shared_ptr<PosRepository>> posRepositoryProvider{
    QStringLiteral("posRepositoryProvider"), [](Ref &ref) {
        // The watched values are not passed on: watching them here serves to rebuild the
        // repository, which takes what it needs from the app services.
        ref.watch(productRepositoryProvider);
        ref.watch(customerRepositoryProvider);
        ref.watch(khoProRepositoryProvider);
        return std::make_shared<PosRepository>(appServices(ref));
    }};

void CartNotifier::publish(CartState next) {
    setState(next);
    setState(next.recalculated());
}

// Adds to the first line of the same product that has no note and is not sent; a line of 2 plus a
// quantity of 1 becomes 3. With no such line a new one is appended, so units added after a kitchen
// send stand apart from those already sent. On a merge the line is not rebuilt from the product,
// so the product's prices are not read again.
void CartNotifier::addProduct(const ProductModel &product, Decimal qty) {
    if (!changeable()) return;
    CartState next = state();
    for (CartLine &l : next.lines) {
        if (l.productId == product.id && !l.note && !next.isLineSent(l.lineId)) {
            l = l.copyWith(l.quantity + qty);
            publish(next);
            return;
        }
    }
    next.lines.append(lineFor(product, qty, std::nullopt));
    publish(next);
}

// Does not look for a line to merge with, even one carrying the same note: each call gives a line
// of its own.
void CartNotifier::addProductWithNote(const ProductModel &product, const QString &note, Decimal quantity) {
    if (!changeable()) return;
    CartState next = state();
    next.lines.append(lineFor(product, quantity, note));
    publish(next);
}

void CartNotifier::increaseQty(const QString &lineId) {
    if (!changeable() || state().isLineSent(lineId)) return;
    CartState next = state();
    for (CartLine &l : next.lines) {
        if (l.lineId != lineId) continue;
        l = l.copyWith(l.quantity + Decimal(1));
        publish(next);
        return;
    }
}

// Takes one unit off, and removes the line when one unit or less is left, so no line reaches zero
// or below. A weighed quantity of 2.5 goes to 1.5, then 0.5, and the next call removes the line.
void CartNotifier::decreaseQty(const QString &lineId) {
    if (!changeable() || state().isLineSent(lineId)) return;
    CartState next = state();
    for (qsizetype i = 0; i < next.lines.size(); ++i) {
        if (next.lines[i].lineId != lineId) continue;
        if (next.lines[i].quantity > Decimal(1)) next.lines[i] = next.lines[i].copyWith(next.lines[i].quantity - Decimal(1));
        else next.lines.removeAt(i);
        publish(next);
        return;
    }
}

bool CartNotifier::decreaseQtyByProductId(const QString &productId) {
    if (!changeable()) return false;
    const CartState &cart = state();
    // Searches from the end, so the line added last shrinks first. Sent lines are passed over, and
    // false tells the caller that this product has no line left to reduce. Notes are not
    // considered here, so a line with a note can be the one chosen.
    for (qsizetype i = cart.lines.size() - 1; i >= 0; --i) {
        if (cart.lines[i].productId == productId && !cart.isLineSent(cart.lines[i].lineId)) {
            decreaseQty(cart.lines[i].lineId);
            return true;
        }
    }
    return false;
}

// A line that receives a note stops being a merge target for addProduct(); the next plain unit of
// that product goes to another line.
void CartNotifier::setItemNote(const QString &lineId, const std::optional<QString> &note) {
    if (!changeable()) return;
    CartState next = state();
    for (CartLine &l : next.lines) {
        if (l.lineId != lineId) continue;
        l = l.copyWith(std::nullopt, nonEmpty(note));
        publish(next);
        return;
    }
}

void CartNotifier::setOrderNote(const std::optional<QString> &note) {
    if (!changeable()) return;
    CartState next = state();
    next.orderNote = nonEmpty(note);
    publish(next);
}

void CartNotifier::setCustomer(const QString &customerId, const QString &displayName, qint64 bonusCapPct,
                               const std::optional<QDateTime> &bonusExpiry, Decimal pointsAvailable,
                               Decimal bonusBalance, Decimal realBalance) {
    if (!changeable()) return;
    CartState next = state();
    next.customerId = customerId;
    next.customerName = displayName;
    next.walletBonusCapPct = bonusCapPct;
    next.walletBonusExpiresAt = bonusExpiry;
    next.loyaltyPtsAvailable = pointsAvailable;
    next.walletBonusAvailable = bonusBalance;
    next.walletRealAvailable = realBalance;
    // The points chosen so far were bounded by the previous customer's figures, so the choice
    // starts again from zero.
    next.loyaltyPtsUsed = Decimal();
    publish(next);
}

// Takes away the balances together with the identity, so that no points or wallet money of the
// former customer remain in the figures that publish() recalculates.
void CartNotifier::clearCustomer() {
    if (!changeable()) return;
    CartState next = state();
    next.customerId.reset();
    next.customerName.reset();
    next.walletBonusExpiresAt.reset();
    next.loyaltyPtsAvailable = Decimal();
    next.loyaltyPtsUsed = Decimal();
    next.walletRealAvailable = Decimal();
    next.walletBonusAvailable = Decimal();
    next.walletBonusCapPct = 15;
    publish(next);
}

void CartNotifier::applyCoupon(const CouponModel &coupon) {
    if (!changeable()) return;
    CartState next = state();
    // The cart holds one coupon at a time; applying another replaces it.
    next.appliedCoupon = coupon;
    publish(next);
}

void CartNotifier::removeCoupon() {
    if (!changeable()) return;
    CartState next = state();
    next.appliedCoupon.reset();
    publish(next);
}

void CartNotifier::setLoyaltyPtsUsed(Decimal points) {
    if (!changeable()) return;
    CartState next = state();
    // The cap is raised to at least zero so that the range given to clamped() is not upside down.
    // With a cap of 50, a request for 72 gives 50, 12.7 gives 12 and -3 gives 0.
    const Decimal cap = std::max(next.pointsCap(), Decimal());
    next.loyaltyPtsUsed = posmoney::floorWhole(points.clamped(Decimal(), cap));
    publish(next);
}

void CartNotifier::setLoyaltyRedeemRate(Decimal rate) {
    // Checked ahead of changeable(), so a bad rate throws even while a checkout runs, whereas a
    // good one is then dropped silently.
    if (!rate.isWhole() || rate <= Decimal()) throw ArgumentError(QStringLiteral("Tỷ lệ đổi điểm không hợp lệ"));
    if (!changeable()) return;
    CartState next = state();
    next.loyaltyRedeemRate = rate;
    publish(next);
}

void CartNotifier::setPaymentMethod(const QString &method) {
    if (!changeable()) return;
    CartState next = state();
    next.paymentMethod = method;
    // Wallet payment and redeemed points exclude each other here. Switching back to another method
    // does not bring the earlier points back; they have to be entered again.
    if (method == QStringLiteral("wallet")) next.loyaltyPtsUsed = Decimal();
    publish(next);
}

void CartNotifier::setTakeawayNo(int number) {
    if (!changeable()) return;
    CartState next = state();
    next.takeawayNo = number;
    publish(next);
}

void CartNotifier::addKitchenSession(const QString &sessionId) {
    if (!changeable()) return;
    CartState next = state();
    next.kitchenSessionIds.insert(sessionId);
    publish(next);
}

void CartNotifier::markLinesSent(const QStringList &lineIds) {
    if (!changeable()) return;
    CartState next = state();
    for (const QString &id : lineIds) next.sentLineIds.insert(id);
    publish(next);
}

// Clears the sent marks and the kitchen sessions together: the lines become editable and mergeable
// again, and the next sale no longer names sessions that the cart has let go.
void CartNotifier::unsendAll() {
    if (!changeable()) return;
    CartState next = state();
    next.sentLineIds.clear();
    next.kitchenSessionIds.clear();
    publish(next);
}

void CartNotifier::clearCart() {
    if (!changeable()) return;
    // A default state replaces everything, including customer, coupon, payment method and takeaway
    // number, not just the lines.
    setState(CartState{});
}

bool CartNotifier::restoreKept(CartState kept) {
    if (!changeable() || !state().isEmpty() || kept.isEmpty()) return false;
    publish(std::move(kept));
    return true;
}

// Without a coupon the order note passes through unchanged. With the code TET10 and the note "Ít
// đá" the result is "Ít đá | [Voucher: TET10]"; with no note it is "[Voucher: TET10]".
std::optional<QString> CartNotifier::saleNote(const CartState &cart) {
    if (!cart.appliedCoupon) return cart.orderNote;
    const QString voucher = QStringLiteral("[Voucher: ") + cart.appliedCoupon->code + QLatin1Char(']');
    if (cart.orderNote && !cart.orderNote->isEmpty()) return *cart.orderNote + QStringLiteral(" | ") + voucher;
    return voucher;
}

QCoro::Task<PosSaleResult> CartNotifier::checkout(std::shared_ptr<PosRepository> repository) {
    if (state().isEmpty()) throw AppException(QStringLiteral("Giỏ hàng trống"));
    if (state().isProcessing) throw StateError(QStringLiteral("Thanh toán đang được xử lý"));
    // The notifier may be gone by the time the sale answers, so state is touched after the wait
    // only if the guard still holds. The result or the error reaches the caller either way.
    const AwaitGuard guard(this);
    CartState processing = state();
    processing.isProcessing = true;
    // The flag is published before the first wait, so a second tap meets the StateError above and
    // the edit operations see changeable() as false.
    setState(processing);
    try {
        const CartState &cart = processing;
        QStringList sessions(cart.kitchenSessionIds.begin(), cart.kitchenSessionIds.end());
        // Sorted because the list becomes part of the sale's intent, from which the key is
        // obtained: the same sessions must give the same list whatever order the set yields them
        // in.
        std::sort(sessions.begin(), sessions.end());
        const std::optional<QString> coupon =
            cart.appliedCoupon ? std::optional<QString>(cart.appliedCoupon->code) : std::nullopt;
        const std::optional<QString> note = saleNote(cart);
        const Decimal total = cart.total();
        const PosSaleResult result = co_await repository->completeSale(coupon, cart.customerId, sessions, cart.lines,
                                                                       note, cart.discount, total, cart.loyaltyPtsUsed,
                                                                       cart.paymentMethod);
        if (guard) setState(CartState{});
        co_return result;
    } catch (...) {
        if (guard) {
            // Starts from the current state and lowers just the flag, so lines, customer and
            // coupon survive a failure and the cashier can retry the same sale.
            CartState back = state();
            back.isProcessing = false;
            setState(back);
        }
        throw;
    }
}

const NotifierProvider<CartNotifier> cartProvider{QStringLiteral("cartProvider")};

const StateProvider<bool> posKitchenSendingProvider{QStringLiteral("posKitchenSendingProvider"),
                                                    [](Ref &) { return false; }};

const FutureProvider<bool> pendingPosSaleProvider{
    QStringLiteral("pendingPosSaleProvider"),
    [](Ref &ref) -> QCoro::Task<bool> {
        ref.watch(sessionProvider);
        // The repository is a parameter, not a capture: parameters are copied into the coroutine's
        // frame, while captures would vanish with this temporary lambda at the first suspension.
        return [](std::shared_ptr<PosRepository> repository) -> QCoro::Task<bool> {
            const std::optional<QString> text = co_await repository->pendingSaleText();
            co_return text.has_value();
        }(ref.watch(posRepositoryProvider));
    },
    ProviderLifetime::AutoDispose};

const StreamProvider<QList<OrderModel>> todayOrdersProvider{
    QStringLiteral("todayOrdersProvider"), [](Ref &ref) { return ref.watch(posRepositoryProvider)->watchTodayOrders(); },
    ProviderLifetime::AutoDispose};

namespace {

// Taking the shared pointer by value keeps the repository alive until the figures are in, even if
// the provider builds a new one meanwhile.
QCoro::Task<PosStats> statsOf(std::shared_ptr<PosRepository> repository) { co_return co_await repository->getTodayStats(); }

}  // namespace

const FutureProvider<PosStats> posTodayStatsProvider{
    QStringLiteral("posTodayStatsProvider"),
    [](Ref &ref) -> QCoro::Task<PosStats> {
        // The orders themselves are not used; each new value of that stream makes the figures be
        // computed again.
        ref.watch(todayOrdersProvider);
        return statsOf(ref.watch(posRepositoryProvider));
    },
    ProviderLifetime::AutoDispose};

namespace {

QCoro::Task<TodayVoidStats> voidsOf(std::shared_ptr<DashboardRepository> repository) { co_return co_await repository->getTodayVoidStats(); }

}  // namespace

const FutureProvider<TodayVoidStats> todayVoidStatsProvider{
    QStringLiteral("todayVoidStatsProvider"),
    [](Ref &ref) -> QCoro::Task<TodayVoidStats> {
        ref.watch(sessionProvider);
        ref.watch(todayStatsProvider);
        // Read without watching: todayStatsProvider, watched above, already watches the same
        // repository and passes its change on.
        return voidsOf(ref.read(dashboardRepositoryProvider));
    },
    ProviderLifetime::AutoDispose};

const StreamProvider<DashboardStats> todayStatsProvider{
    QStringLiteral("todayStatsProvider"),
    [](Ref &ref) {
        ref.watch(sessionProvider);
        return ref.watch(dashboardRepositoryProvider)->watchTodayStats();
    },
    ProviderLifetime::AutoDispose};


