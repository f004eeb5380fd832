/*
 * Works out the counter cart's money figures, the preview of a wallet payment and the day's next
 * take-away number. figures() derives subtotal, discount, points and total in that order, each
 * from the ones before, and recalculated() stores the discount and points in a copy. total(),
 * pointsValue() and pointsCap() read those stored fields, so after a change to lines, coupon or
 * points they match figures() only once recalculated() has run.
 */
#include "modules/pos/models/cart_state.h"

#include <algorithm>

#include "core/models/pos_money.h"

CartLine CartLine::copyWith(std::optional<Decimal> newQuantity, std::optional<std::optional<QString>> newNote) const {
    CartLine c = *this;
    if (newQuantity) c.quantity = posmoney::quantity(*newQuantity);
    // The outer optional says whether to change the note, the inner one what to: a bare
    // std::nullopt keeps it, while an engaged outer holding none or "" removes it.
    if (newNote) c.note = (*newNote && !(*newNote)->isEmpty()) ? *newNote : std::nullopt;
    return c;
}

qint64 CartState::itemCount() const {
    qint64 n = 0;
    // The fraction is cut per line, before adding: two lines of 1.5 count as 2, and a line of 0.5
    // counts as 0.
    for (const CartLine &l : lines) n += l.quantity.units() / Decimal::kScale;
    return n;
}

Decimal CartState::subtotal() const {
    qint64 sum = 0;  // whole đồng: the lines' amounts are, and one conversion keeps the sum cheap
    for (const CartLine &l : lines) sum += posmoney::counterLineWhole(l.quantity, l.unitPrice);
    return Decimal::ofWhole(sum);
}

Decimal CartState::pointsValue() const { return posmoney::pointsValue(loyaltyPtsUsed, loyaltyRedeemRate); }

Decimal CartState::total() const { return std::max(Decimal(), subtotal() - discount - pointsValue()); }

QString CartState::kitchenLabel() const {
    if (!takeawayNo) return QStringLiteral("Mang đi");
    return QStringLiteral("Mang đi ") + QString::number(*takeawayNo);
}

Decimal CartState::voucherValue(const std::optional<CouponModel> &coupon, Decimal subtotal) {
    if (!coupon) return Decimal();
    if (coupon->isPercent()) {
        Decimal v = posmoney::percentOf(subtotal, coupon->value);
        if (coupon->maxDiscountAmount)
            v = v.clamped(Decimal(), std::max(Decimal(), Decimal::ofWhole(coupon->maxDiscountAmount->roundToWhole())));
        return v;
    }
    return Decimal::ofWhole(coupon->value.roundToWhole());
}

namespace {

// Whole points: the whole đồng of both amounts divide as whole numbers (the smaller operands of
// whole đồng also divide faster than their millionths).
Decimal capOf(Decimal subtotal, Decimal discount, Decimal rate, Decimal available) {
    const Decimal base = std::max(Decimal(), subtotal - discount);
    // Integer division gives the floor: a base of 45,500 at a rate of 1,000 allows 45 points. The
    // rate must be at least 1, or this divides by zero.
    Decimal cap = Decimal::ofWhole((base.units() / Decimal::kScale) / (rate.units() / Decimal::kScale));
    if (available < cap) cap = available;
    return cap;
}

}  // namespace

Decimal CartState::pointsCap() const { return capOf(subtotal(), discount, loyaltyRedeemRate, loyaltyPtsAvailable); }

CartState::Figures CartState::figures() const {
    Figures f;
    f.subtotal = subtotal();
    // A 50,000 voucher on a 30,000 subtotal is cut to 30,000 here.
    f.discount = voucherValue(appliedCoupon, f.subtotal).clamped(Decimal(), std::max(Decimal(), f.subtotal));
    const Decimal cap = capOf(f.subtotal, f.discount, loyaltyRedeemRate, loyaltyPtsAvailable);
    // The cap can be negative when the available points are, so it is raised to zero to keep the
    // clamp's bounds in order.
    f.pointsUsed = loyaltyPtsUsed.clamped(Decimal(), std::max(cap, Decimal()));
    f.total = std::max(Decimal(), f.subtotal - f.discount - posmoney::pointsValue(f.pointsUsed, loyaltyRedeemRate));
    return f;
}

CartState CartState::recalculated() const {
    const Figures f = figures();
    CartState next = *this;
    next.discount = f.discount;
    next.loyaltyPtsUsed = f.pointsUsed;
    return next;
}

WalletSplit WalletSplit::of(Decimal total, qint64 bonusCapPct, Decimal bonusAvailable,
                            const std::optional<QDateTime> &bonusExpiresAt, Decimal realAvailable, const QDateTime &now) {
    WalletSplit s;
    const Decimal cap = posmoney::bonusCap(bonusCapPct, total);
    // A bonus without an expiry counts, and so does one expiring exactly at `now`.
    const bool bonusCounts = !bonusExpiresAt || !(*bonusExpiresAt < now);
    s.bonusUsed = bonusCounts ? bonusAvailable.clamped(Decimal(), std::max(Decimal(), cap)) : Decimal();
    // Real money covers what the bonus leaves. For a total of 100,000, a cap of 15,000, a bonus of
    // 20,000 and 50,000 real, the split is 15,000 and 50,000, with 35,000 remaining.
    s.realUsed = (total - s.bonusUsed).clamped(Decimal(), std::max(Decimal(), realAvailable));
    s.remaining = std::max(Decimal(), total - s.bonusUsed - s.realUsed);
    return s;
}

TakeawayNumber nextDailyTakeawayNo(const std::optional<QString> &stored, const QString &todayIso) {
    const QStringList parts = stored.value_or(QString()).split(QLatin1Char(':'));
    int previous = 0;
    // Anything but today's date with a readable number restarts the count: "2025-03-14:7" gives 8
    // on that day and 1 on the next. `todayIso` must hold no colon, or the two-part check fails.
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
