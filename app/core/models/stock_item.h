#pragma once

#include <QString>
#include <optional>

#include "core/models/product_model.h"
#include "core/utils/decimal.h"

// The inventory's view of one product, as the product sheets read it: each field is the
// product field of the same meaning.
struct StockItem {
    QString id;
    QString name;
    QString unit;
    std::optional<QString> category;
    std::optional<QString> imageUrl;
    Decimal minStock;
    Decimal costPrice;
    Decimal sellPrice;
    bool isTopping = false;
    QString toppingUnit;
    QString stationCode;
    Decimal conversionRate;
    QString conversionUnit;

    static StockItem fromProduct(const ProductModel &product);

    bool operator==(const StockItem &) const = default;
};
