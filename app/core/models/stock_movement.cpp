#include "core/models/stock_movement.h"

#include <QHash>
#include <QJsonValue>

#include "core/utils/server_time.h"

StockMovement StockMovement::fromMap(const QJsonObject &row) {
    StockMovement m;
    m.id = row.value(QStringLiteral("id")).toString();
    m.productId = row.value(QStringLiteral("product_id")).toString();
    m.delta = Decimal::fromJson(row.value(QStringLiteral("delta"))).value_or(Decimal());
    m.reason = row.value(QStringLiteral("reason")).toString();
    const QJsonValue note = row.value(QStringLiteral("note"));
    if (note.isString()) m.note = note.toString();
    const QJsonValue at = row.value(QStringLiteral("created_at"));
    m.createdAt = parseServerTime(at.isString() ? std::optional<QString>(at.toString()) : std::nullopt);
    return m;
}

QString StockMovement::reasonLabel(const QString &reason) {
    static const QHash<QString, QString> labels{
        {QStringLiteral("purchase"), QStringLiteral("Nhập hàng")},
        {QStringLiteral("cancel_purchase"), QStringLiteral("Huỷ phiếu nhập")},
        {QStringLiteral("adjustment"), QStringLiteral("Điều chỉnh")},
        {QStringLiteral("sale"), QStringLiteral("Bán hàng")},
        {QStringLiteral("recipe_usage"), QStringLiteral("Trừ theo công thức")},
    };
    return labels.value(reason, reason);
}

QString StockMovement::timeText() const {
    return createdAt ? createdAt->toString(QStringLiteral("HH:mm dd/MM/yyyy")) : QStringLiteral("—");
}
