#pragma once

#include <QString>

// The outcome of a booked counter sale, in the server's figures.
struct PosSaleResult {
    QString orderId;
    QString orderNumber;
    qint64 total = 0;
    bool isReplay = false;
    qint64 subtotal = 0;
    qint64 discount = 0;
    qint64 walletRealUsed = 0;
    qint64 walletBonusUsed = 0;
    qint64 loyaltyPtsEarned = 0;
    QString idempotencyKey;
    QString storeId;

    bool operator==(const PosSaleResult &) const = default;
};
