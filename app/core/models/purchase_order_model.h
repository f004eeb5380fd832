#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

#include "core/utils/decimal.h"

// One line of a purchase voucher (a row of `purchase_items`); its `po_id` only groups it.
struct PurchaseItemModel {
    QString id;
    QString productId;
    QString productName;
    Decimal quantity;
    Decimal unitCost;
    Decimal subtotal;

    // Throws AppException when `id` is missing or a column holds another type.
    static PurchaseItemModel fromMap(const QJsonObject &row);
    bool operator==(const PurchaseItemModel &) const = default;
};

// One purchase voucher (a row of `purchase_orders`) with its lines.
struct PurchaseOrderModel {
    QString id;
    QString poNumber;
    std::optional<QString> supplierId;
    std::optional<QString> supplierName;
    QString status = QStringLiteral("received");
    Decimal totalAmount;
    std::optional<QString> note;
    QString createdAt;  // as stored
    std::optional<QString> invoiceImageUrl;
    QList<PurchaseItemModel> items;

    bool isCancelled() const { return status == QLatin1String("cancelled"); }

    // `row` with its lines given apart (the stream and the lookup attach them).
    static PurchaseOrderModel fromMap(const QJsonObject &row, QList<PurchaseItemModel> items = {});
    bool operator==(const PurchaseOrderModel &) const = default;
};
