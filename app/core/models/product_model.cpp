#include "core/models/product_model.h"

namespace {

QString textOf(const QJsonValue &v, const QString &fallback = {}) { return v.isString() ? v.toString() : fallback; }

}  // namespace

ProductModel ProductModel::fromMap(const QJsonObject &map) {
    ProductModel p;
    p.id = textOf(map.value(QStringLiteral("id")));
    p.name = textOf(map.value(QStringLiteral("name")));
    p.category = textOf(map.value(QStringLiteral("category")));
    const QString type = textOf(map.value(QStringLiteral("product_type")));
    if (!type.isEmpty()) p.productType = type;
    const QJsonValue price = map.value(QStringLiteral("sell_price"));
    if (price.isDouble()) {
        p.sellPrice = price.toDouble();
    } else if (price.isString()) {
        bool ok = false;
        const double parsed = price.toString().trimmed().toDouble(&ok);
        if (ok) p.sellPrice = parsed;
    }
    const QJsonValue active = map.value(QStringLiteral("is_active"));
    if (active.isBool()) p.isActive = active.toBool();
    return p;
}
