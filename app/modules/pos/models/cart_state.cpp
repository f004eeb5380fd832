#include "modules/pos/models/cart_state.h"

#include <algorithm>

#include "core/models/pos_money.h"

CartLine CartLine::copyWith(std::optional<Decimal> newQuantity, std::optional<std::optional<QString>> newNote) const {
    CartLine c = *this;
    if (newQuantity) c.quantity = posmoney::quantity(*newQuantity);
    if (newNote) c.note = (*newNote && !(*newNote)->isEmpty()) ? *newNote : std::nullopt;
    return c;
}

qint64 CartState::itemCount() const {
    qint64 n = 0;
    for (const CartLine &l : lines) n += l.quantity.units() / Decimal::kScale;
    return n;
}

qint64 CartState::subtotal() const {
    qint64 sum = 0;
    for (const CartLine &l : lines) sum += l.amount();
    return sum;
}

qint64 CartState::pointsValue() const { return posmoney::pointsValue(loyaltyPtsUsed, loyaltyRedeemRate); }

qint64 CartState::total() const { return std::max<qint64>(0, subtotal() - discount - pointsValue()); }

QString CartState::kitchenLabel() const {
    if (!takeawayNo) return QStringLiteral("Mang đi");
    return QStringLiteral("Mang đi ") + QString::number(*takeawayNo);
}

qint64 CartState::voucherValue(const std::optional<CouponModel> &coupon, qint64 subtotal) {
    if (!coupon) return 0;
    if (coupon->isPercent()) {
        qint64 v = posmoney::percentOf(subtotal, coupon->value);
        if (coupon->maxDiscountAmount) v = std::clamp<qint64>(v, 0, std::max<qint64>(0, coupon->maxDiscountAmount->roundToWhole()));
        return v;
    }
    return coupon->value.roundToWhole();
}

namespace {

Decimal capOf(qint64 subtotal, qint64 discount, qint64 rate, Decimal available) {
    const qint64 base = std::max<qint64>(0, subtotal - discount);
    Decimal cap = Decimal::fromUnits((base / rate) * Decimal::kScale);
    if (available < cap) cap = available;
    return cap;
}

}  // namespace

Decimal CartState::pointsCap() const { return capOf(subtotal(), discount, loyaltyRedeemRate, loyaltyPtsAvailable); }

CartState::Figures CartState::figures() const {
    Figures f;
    f.subtotal = subtotal();
    f.discount = std::clamp<qint64>(voucherValue(appliedCoupon, f.subtotal), 0, std::max<qint64>(0, f.subtotal));
    const Decimal cap = capOf(f.subtotal, f.discount, loyaltyRedeemRate, loyaltyPtsAvailable);
    f.pointsUsed = loyaltyPtsUsed.clamped(Decimal(), std::max(cap, Decimal()));
    f.total = std::max<qint64>(0, f.subtotal - f.discount - posmoney::pointsValue(f.pointsUsed, loyaltyRedeemRate));
    return f;
}

CartState CartState::recalculated() const {
    const Figures f = figures();
    CartState next = *this;
    next.discount = f.discount;
    next.loyaltyPtsUsed = f.pointsUsed;
    return next;
}

WalletSplit WalletSplit::of(qint64 total, qint64 bonusCapPct, qint64 bonusAvailable,
                            const std::optional<QDateTime> &bonusExpiresAt, qint64 realAvailable, const QDateTime &now) {
    WalletSplit s;
    const qint64 cap = posmoney::bonusCap(bonusCapPct, total);
    const bool bonusCounts = !bonusExpiresAt || !(*bonusExpiresAt < now);
    s.bonusUsed = bonusCounts ? std::clamp<qint64>(bonusAvailable, 0, std::max<qint64>(0, cap)) : 0;
    s.realUsed = std::clamp<qint64>(total - s.bonusUsed, 0, std::max<qint64>(0, realAvailable));
    s.remaining = std::max<qint64>(0, total - s.bonusUsed - s.realUsed);
    return s;
}

TakeawayNumber nextDailyTakeawayNo(const std::optional<QString> &stored, const QString &todayIso) {
    const QStringList parts = stored.value_or(QString()).split(QLatin1Char(':'));
    int previous = 0;
    if (parts.size() == 2 && parts[0] == todayIso) {
        bool ok = false;
        const int n = parts[1].toInt(&ok);
        previous = ok ? n : 0;
    }
    TakeawayNumber t;
    t.number = previous + 1;
    t.stored = todayIso + QLatin1Char(':') + QString::number(t.number);
    return t;
}
