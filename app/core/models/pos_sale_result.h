#pragma once

#include <QString>

#include "core/utils/decimal.h"

// The outcome of a booked counter sale, in the server's figures.
struct PosSaleResult {
    QString orderId;
    QString orderNumber;
    Decimal total;  // whole đồng, as are the amounts below
    bool isReplay = false;
    Decimal subtotal;
    Decimal discount;
    Decimal walletRealUsed;
    Decimal walletBonusUsed;
    qint64 loyaltyPtsEarned = 0;
    QString idempotencyKey;
    QString storeId;

    bool operator==(const PosSaleResult &) const = default;
};
