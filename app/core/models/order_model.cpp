/*
 * Builds order and order-line values from JSON rows for display. Both fromMap functions read
 * through a RowReader labelled with the table name, take the required id first and then replace
 * absent optional columns with defaults. Some columns are read and their values dropped, so a
 * row's types are checked beyond what the models hold.
 */
#include "core/models/order_model.h"

#include "core/models/row_reader.h"

OrderModel OrderModel::fromMap(const QJsonObject &map) {
    const RowReader row(map, QStringLiteral("orders"));
    OrderModel o;
    o.id = row.requiredText(QStringLiteral("id"));
    // The results of these reads are dropped on purpose: the calls stay for the type check alone.
    row.optionalText(QStringLiteral("store_id"));
    row.optionalText(QStringLiteral("customer_id"));
    for (const char *column : {"subtotal", "discount", "loyalty_pts_earned", "loyalty_pts_used"})
        row.optionalNumber(QString::fromLatin1(column));
    o.orderNumber = row.optionalText(QStringLiteral("order_number")).value_or(QString());
    o.customerName = row.optionalText(QStringLiteral("customer_name"));
    o.totalAmount = row.optionalNumber(QStringLiteral("total_amount")).value_or(Decimal());
    // An absent method or status takes the same default as the struct's own initialiser, so the
    // two places must change together.
    o.paymentMethod = row.optionalText(QStringLiteral("payment_method")).value_or(QStringLiteral("cash"));
    o.status = row.optionalText(QStringLiteral("status")).value_or(QStringLiteral("completed"));
    o.note = row.optionalText(QStringLiteral("note"));
    o.createdAt = row.optionalText(QStringLiteral("created_at")).value_or(QString());
    return o;
}

OrderItemModel OrderItemModel::fromMap(const QJsonObject &map) {
    const RowReader row(map, QStringLiteral("order_items"));
    OrderItemModel i;
    i.id = row.requiredText(QStringLiteral("id"));
    row.requiredText(QStringLiteral("order_id"));
    row.optionalText(QStringLiteral("product_id"));
    row.optionalNumber(QStringLiteral("unit_price"));
    // The argument of value_or is evaluated first, so `name` is read and type-checked even when
    // `product_name` is present. `qty` below works the same way.
    i.productName = row.optionalText(QStringLiteral("product_name"))
                        .value_or(row.optionalText(QStringLiteral("name")).value_or(QString()));
    i.quantity = row.optionalNumber(QStringLiteral("quantity"))
                     .value_or(row.optionalNumber(QStringLiteral("qty")).value_or(Decimal()));
    i.costPrice = row.optionalNumber(QStringLiteral("cost_price")).value_or(Decimal());
    i.subtotal = row.optionalNumber(QStringLiteral("subtotal")).value_or(Decimal());
    return i;
}
