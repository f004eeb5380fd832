#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

#include "core/utils/decimal.h"

// A product of the store's catalogue: one row of `products` (dishes and drinks, toppings,
// ingredients, goods bought for resale). Immutable once built; `copyWith` makes changed copies.
struct ProductModel {
    QString id;
    QString storeId;
    QString name;
    std::optional<QString> sku;
    std::optional<QString> category;
    QString unit = QStringLiteral("phần");
    QString productType = QStringLiteral("finished");  // "finished", "ingredient", "semi_finished", "purchased"
    Decimal stockQty;
    Decimal minStock;  // above 0: the product's stock is tracked
    Decimal sellPrice;
    Decimal costPrice;
    Decimal costPriceLatest;
    std::optional<QString> imageUrl;
    QString stationCode = QStringLiteral("nong");
    bool isAvailable = true;  // false: paused, kept in the catalogue but not sold
    bool isActive = true;
    bool isDeleted = false;  // hidden: drops out of every list
    bool isTopping = false;
    QString toppingUnit = QStringLiteral("phần");
    Decimal conversionRate;  // how many `conversionUnit` make one `unit`; 0: no conversion
    QString conversionUnit;

    // From a row: `id` and `name` must be texts; a null or missing column takes the default
    // above; a number column takes any JSON number, a text column only text, a flag only a
    // bool. Anything else throws AppException naming the column.
    static ProductModel fromMap(const QJsonObject &map);

    // Changes only the category (a present outer value, possibly none) and the availability.
    ProductModel copyWith(const std::optional<std::optional<QString>> &category,
                          std::optional<bool> isAvailable = std::nullopt) const;

    bool operator==(const ProductModel &) const = default;
};
