/*
 * Works out the amounts shown on the checkout sheet as pure functions on whole đồng, with no
 * shared state and each result held at 0 or above.
 */
#include "modules/qr_order/services/table_checkout_figures.h"

#include <algorithm>

#include "core/models/pos_money.h"

namespace table_checkout_figures {

qint64 voucherDiscount(qint64 sessionTotal, const QString &discountType, Decimal value,
                       std::optional<qint64> maxDiscount) {
    qint64 discount = 0;
    if (discountType == QStringLiteral("percent")) {
        discount = posmoney::percentOf(sessionTotal, value);
        // With a total of 200000, 10 percent and a maximum of 15000, the 20000 is cut to 15000.
        if (maxDiscount) discount = std::clamp<qint64>(discount, 0, std::max<qint64>(*maxDiscount, 0));
    } else {
        discount = value.roundToWhole();
    }
    // std::clamp needs its upper bound at or above the lower, hence the max() for a negative
    // total.
    return std::clamp<qint64>(discount, 0, std::max<qint64>(sessionTotal, 0));
}

qint64 pointsCeiling(qint64 customerPoints, qint64 sessionTotal, qint64 redeemRate) {
    if (redeemRate <= 0 || sessionTotal <= 0) return 0;
    // Division rounds down: 95500 at a rate of 1000 allows 95 points.
    return std::clamp<qint64>(customerPoints, 0, sessionTotal / redeemRate);
}

qint64 amountDue(qint64 sessionTotal, qint64 voucher, qint64 pointsUsed, qint64 redeemRate, qint64 surcharge) {
    return std::max<qint64>(sessionTotal - voucher - pointsUsed * redeemRate + surcharge, 0);
}

QList<qint64> quickAmounts(qint64 due) {
    if (due <= 0) return {};
    QList<qint64> chips{due};
    for (const qint64 note : {10000, 20000, 50000, 100000, 200000, 500000}) {
        // 5000 due gives 5000, 10000, 20000, 50000 and 100000, then stops.
        if (chips.size() >= 5) break;
        if (note > due && !chips.contains(note)) chips << note;
    }
    return chips;
}

qint64 change(qint64 received, qint64 due) { return std::max<qint64>(received - due, 0); }

}  // namespace table_checkout_figures
