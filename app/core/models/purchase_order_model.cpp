/*
 * Builds purchase vouchers and their lines from JSON rows, reading each column through RowReader.
 * The lines are read first, one by one, and handed to the voucher as a finished list; nothing here
 * checks that they belong to it.
 */
#include "core/models/purchase_order_model.h"

#include "core/models/row_reader.h"

PurchaseItemModel PurchaseItemModel::fromMap(const QJsonObject &row) {
    const RowReader r(row, QStringLiteral("purchase_items"));
    PurchaseItemModel m;
    m.id = r.requiredText(QStringLiteral("id"));
    m.productId = r.optionalText(QStringLiteral("product_id")).value_or(QString());
    m.productName = r.optionalText(QStringLiteral("product_name")).value_or(QString());
    m.quantity = r.optionalNumber(QStringLiteral("quantity")).value_or(Decimal());
    m.unitCost = r.optionalNumber(QStringLiteral("unit_cost")).value_or(Decimal());
    m.subtotal = r.optionalNumber(QStringLiteral("subtotal")).value_or(Decimal());
    return m;
}

PurchaseOrderModel PurchaseOrderModel::fromMap(const QJsonObject &row, QList<PurchaseItemModel> items) {
    const RowReader r(row, QStringLiteral("purchase_orders"));
    PurchaseOrderModel m;
    m.id = r.requiredText(QStringLiteral("id"));
    m.poNumber = r.optionalText(QStringLiteral("po_number")).value_or(QString());
    m.supplierId = r.optionalText(QStringLiteral("supplier_id"));
    m.supplierName = r.optionalText(QStringLiteral("supplier_name"));
    // A voucher without a status counts as received, so isCancelled() is false for it.
    m.status = r.optionalText(QStringLiteral("status")).value_or(QStringLiteral("received"));
    // A stored `total_amount` wins even at 0; `total_cost` stands in only when it is absent, and
    // zero when both are. The fallback is an argument, so `total_cost` is read in either case.
    m.totalAmount = r.optionalNumber(QStringLiteral("total_amount"))
                        .value_or(r.optionalNumber(QStringLiteral("total_cost")).value_or(Decimal()));
    m.note = r.optionalText(QStringLiteral("note"));
    m.createdAt = r.optionalText(QStringLiteral("created_at")).value_or(QString());
    m.invoiceImageUrl = r.optionalText(QStringLiteral("invoice_image_url"));
    m.items = std::move(items);
    return m;
}
