#pragma once

#include <QList>
#include <QString>
#include <optional>

#include "core/utils/decimal.h"

// The checkout sheet's figures in whole đồng, by the counter's money rules.
namespace table_checkout_figures {

// The voucher's discount on the whole session total: a percent (capped by its maximum, when it
// has one) or a fixed amount in whole đồng, halves away from zero as the back end books it; never
// below 0 nor above the total.
qint64 voucherDiscount(qint64 sessionTotal, const QString &discountType, Decimal value,
                       std::optional<qint64> maxDiscount);
// "Dùng điểm": the customer's points, at most what the whole session total is worth in points.
qint64 pointsCeiling(qint64 customerPoints, qint64 sessionTotal, qint64 redeemRate);
// max(total − voucher − points × rate + surcharge, 0).
qint64 amountDue(qint64 sessionTotal, qint64 voucher, qint64 pointsUsed, qint64 redeemRate, qint64 surcharge);
// The exact amount, then the notes above it, five chips at most; none when nothing is due.
QList<qint64> quickAmounts(qint64 amountDue);
// What the guest gets back; 0 while the cash received does not cover the amount due.
qint64 change(qint64 received, qint64 amountDue);

}  // namespace table_checkout_figures
