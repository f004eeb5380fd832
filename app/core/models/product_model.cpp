#include "core/models/product_model.h"

#include "core/utils/app_error.h"

namespace {

[[noreturn]] void wrongKind(QLatin1StringView column, const char *expected) {
    throw AppException(QStringLiteral("products.%1: %2").arg(column, QLatin1StringView(expected)));
}

bool absent(const QJsonValue &v) { return v.isNull() || v.isUndefined(); }

QString requiredText(const QJsonObject &map, QLatin1StringView column) {
    const QJsonValue v = map.value(column);
    if (!v.isString()) wrongKind(column, absent(v) ? "missing" : "not a text");
    return v.toString();
}

void readText(const QJsonObject &map, QLatin1StringView column, QString &target) {
    const QJsonValue v = map.value(column);
    if (absent(v)) return;
    if (!v.isString()) wrongKind(column, "not a text");
    target = v.toString();
}

void readOptionalText(const QJsonObject &map, QLatin1StringView column, std::optional<QString> &target) {
    const QJsonValue v = map.value(column);
    if (absent(v)) return;
    if (!v.isString()) wrongKind(column, "not a text");
    target = v.toString();
}

void readNumber(const QJsonObject &map, QLatin1StringView column, Decimal &target) {
    const QJsonValue v = map.value(column);
    if (absent(v)) return;
    const std::optional<Decimal> d = Decimal::fromJson(v);
    if (!d) wrongKind(column, v.isDouble() ? "out of range" : "not a number");
    target = *d;
}

void readFlag(const QJsonObject &map, QLatin1StringView column, bool &target) {
    const QJsonValue v = map.value(column);
    if (absent(v)) return;
    if (!v.isBool()) wrongKind(column, "not a bool");
    target = v.toBool();
}

}  // namespace

ProductModel ProductModel::fromMap(const QJsonObject &map) {
    ProductModel p;
    p.id = requiredText(map, QLatin1StringView("id"));
    readText(map, QLatin1StringView("store_id"), p.storeId);
    p.name = requiredText(map, QLatin1StringView("name"));
    readOptionalText(map, QLatin1StringView("sku"), p.sku);
    readOptionalText(map, QLatin1StringView("category"), p.category);
    readText(map, QLatin1StringView("unit"), p.unit);
    readText(map, QLatin1StringView("product_type"), p.productType);
    readNumber(map, QLatin1StringView("stock_qty"), p.stockQty);
    readNumber(map, QLatin1StringView("min_stock"), p.minStock);
    readNumber(map, QLatin1StringView("sell_price"), p.sellPrice);
    readNumber(map, QLatin1StringView("cost_price"), p.costPrice);
    readNumber(map, QLatin1StringView("cost_price_latest"), p.costPriceLatest);
    readOptionalText(map, QLatin1StringView("image_url"), p.imageUrl);
    readText(map, QLatin1StringView("station_code"), p.stationCode);
    readFlag(map, QLatin1StringView("is_available"), p.isAvailable);
    readFlag(map, QLatin1StringView("is_active"), p.isActive);
    readFlag(map, QLatin1StringView("is_deleted"), p.isDeleted);
    readFlag(map, QLatin1StringView("is_topping"), p.isTopping);
    readText(map, QLatin1StringView("topping_unit"), p.toppingUnit);
    readNumber(map, QLatin1StringView("conversion_rate"), p.conversionRate);
    readText(map, QLatin1StringView("conversion_unit"), p.conversionUnit);
    return p;
}

ProductModel ProductModel::copyWith(const std::optional<std::optional<QString>> &category,
                                    std::optional<bool> isAvailable) const {
    ProductModel copy = *this;
    if (category) copy.category = *category;
    if (isAvailable) copy.isAvailable = *isAvailable;
    return copy;
}
