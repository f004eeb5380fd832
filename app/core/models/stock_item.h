#pragma once

#include <QString>
#include <optional>

#include "core/models/product_model.h"
#include "core/utils/decimal.h"

// Tracked only while the minimum is above 0; every low list and count includes the products
// that are out of stock.
enum class StockStatus { ok, low, outOfStock, untracked };

// The inventory's view of one product, as the stock screens and product sheets read it: each
// field is the product field of the same meaning.
struct StockItem {
    QString id;
    QString name;
    QString unit;
    std::optional<QString> sku;
    std::optional<QString> category;
    std::optional<QString> imageUrl;
    Decimal stockQty;
    Decimal minStock;
    Decimal costPrice;
    Decimal costPriceLatest;
    Decimal sellPrice;
    QString productType;
    bool isTopping = false;
    QString toppingUnit;
    QString stationCode;
    bool isAvailable = true;
    bool isActive = true;
    Decimal conversionRate;
    QString conversionUnit;

    static StockItem fromProduct(const ProductModel &product);

    StockStatus status() const;
    bool isLow() const { return isLowStock(minStock, stockQty); }
    bool isOut() const { return isOutOfStock(minStock, stockQty); }
    static bool isLowStock(Decimal minStock, Decimal stockQty) { return minStock > 0 && stockQty <= minStock; }
    static bool isOutOfStock(Decimal minStock, Decimal stockQty) { return minStock > 0 && stockQty <= 0; }

    QString formatQty(Decimal qty) const;
    QString formattedStockDisplay() const { return formatQty(stockQty); }
    QString stockLabel() const;
    QString formatDelta(Decimal delta) const;

    bool operator==(const StockItem &) const = default;
};

// The inventory header's figures.
struct KhoStats {
    int totalProducts = 0;
    int lowCount = 0;
    int outCount = 0;
    Decimal stockValue;

    bool operator==(const KhoStats &) const = default;
};
inline constexpr KhoStats kEmptyKhoStats{};
