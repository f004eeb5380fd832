#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

#include "core/utils/decimal.h"

// One completed order (a row of `orders`).
struct OrderModel {
    QString id;
    QString orderNumber;
    std::optional<QString> customerName;
    Decimal totalAmount;
    QString paymentMethod = QStringLiteral("cash");
    QString status = QStringLiteral("completed");
    std::optional<QString> note;
    QString createdAt;  // the server's timestamp text, unparsed

    // `id` is required; `store_id` and `customer_id` must be texts or null, `subtotal`,
    // `discount`, `loyalty_pts_earned` and `loyalty_pts_used` numbers or null (none is kept).
    static OrderModel fromMap(const QJsonObject &map);
    bool operator==(const OrderModel &) const = default;
};

// One line of a completed order (a row of `order_items`).
struct OrderItemModel {
    QString id;
    QString productName;  // `product_name`, else `name`
    Decimal quantity;     // `quantity`, else `qty`
    Decimal costPrice;
    Decimal subtotal;

    // `id` and `order_id` are required texts; `product_id` text or null, `unit_price` a number
    // or null.
    static OrderItemModel fromMap(const QJsonObject &map);
    bool operator==(const OrderItemModel &) const = default;
};

// Today's counter figures of the store; all zero without a chosen store.
struct PosStats {
    qint64 orderCount = 0;
    Decimal revenue;
    Decimal profit;
    Decimal avgOrder;
    qint64 customerCount = 0;
    bool operator==(const PosStats &) const = default;
};
