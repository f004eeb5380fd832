#pragma once

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <optional>

#include "modules/pos/models/coupon_model.h"
#include "core/models/pos_money.h"
#include "core/utils/decimal.h"

// One line of the counter cart.
struct CartLine {
    QString lineId;
    QString productId;
    QString name;
    Decimal quantity;      // three decimals at most
    Decimal unitPrice;  // whole đồng, the sell price when the line was made
    Decimal costPrice;  // whole đồng
    std::optional<QString> note;  // an empty note is none
    QString stationCode;

    // Only the quantity and the note change (`note` present: the new note, possibly none).
    CartLine copyWith(std::optional<Decimal> quantity, std::optional<std::optional<QString>> note = std::nullopt) const;
    Decimal amount() const { return posmoney::counterLineAmount(quantity, unitPrice); }

    bool operator==(const CartLine &) const = default;
};

// The whole counter cart, immutable; the default value is the empty cart.
struct CartState {
    QList<CartLine> lines;
    QSet<QString> sentLineIds;
    QSet<QString> kitchenSessionIds;
    std::optional<QString> customerId;
    std::optional<QString> customerName;
    std::optional<QString> orderNote;
    Decimal loyaltyPtsAvailable;
    Decimal loyaltyPtsUsed;
    Decimal loyaltyRedeemRate = 1000;  // đồng per point, whole and above 0
    Decimal discount;                  // the voucher discount (derived)
    QString paymentMethod = QStringLiteral("cash");
    bool isProcessing = false;
    std::optional<CouponModel> appliedCoupon;
    Decimal walletRealAvailable;
    Decimal walletBonusAvailable;
    qint64 walletBonusCapPct = 15;
    std::optional<QDateTime> walletBonusExpiresAt;
    std::optional<int> takeawayNo;

    bool isEmpty() const { return lines.isEmpty(); }
    qint64 itemCount() const;
    Decimal subtotal() const;
    Decimal pointsValue() const;
    Decimal total() const;
    QString kitchenLabel() const;
    bool isLineSent(const QString &lineId) const { return sentLineIds.contains(lineId); }

    // The voucher's discount on `subtotal` before the clamp to the subtotal.
    static Decimal voucherValue(const std::optional<CouponModel> &coupon, Decimal subtotal);
    // The most points the cart can absorb: floor((subtotal − discount) / rate), at most the
    // customer's balance.
    Decimal pointsCap() const;
    // The derived figures made consistent, computed in one pass and without allocating:
    // discount within [0, subtotal], points within [0, cap].
    struct Figures {
        Decimal subtotal;
        Decimal discount;
        Decimal pointsUsed;
        Decimal total;
    };
    Figures figures() const;
    // This state with the figures above.
    CartState recalculated() const;

    bool operator==(const CartState &) const = default;
};

// How a wallet payment of `total` would be split (the checkout sheet's preview; the server makes
// the real split).
struct WalletSplit {
    Decimal bonusUsed;
    Decimal realUsed;
    Decimal remaining;
    bool enough() const { return remaining < 1; }

    static WalletSplit of(Decimal total, qint64 bonusCapPct, Decimal bonusAvailable,
                          const std::optional<QDateTime> &bonusExpiresAt, Decimal realAvailable, const QDateTime &now);
};

// The next take-away number of the day and the text to store ("2025-03-14:8").
struct TakeawayNumber {
    int number = 1;
    QString stored;
};
TakeawayNumber nextDailyTakeawayNo(const std::optional<QString> &stored, const QString &todayIso);
