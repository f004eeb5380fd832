/*
 * Builds the stock screens' own copy of a product and turns its quantities into a status and
 * display texts; a field added to StockItem keeps its default until fromProduct copies it too.
 */
#include "core/models/stock_item.h"

#include "core/utils/quantity_formatter.h"

StockItem StockItem::fromProduct(const ProductModel &product) {
    StockItem item;
    item.id = product.id;
    item.name = product.name;
    item.unit = product.unit;
    item.sku = product.sku;
    item.category = product.category;
    item.imageUrl = product.imageUrl;
    item.stockQty = product.stockQty;
    item.minStock = product.minStock;
    item.costPrice = product.costPrice;
    item.costPriceLatest = product.costPriceLatest;
    item.sellPrice = product.sellPrice;
    item.productType = product.productType;
    item.isTopping = product.isTopping;
    item.toppingUnit = product.toppingUnit;
    item.stationCode = product.stationCode;
    item.isAvailable = product.isAvailable;
    item.isActive = product.isActive;
    item.conversionRate = product.conversionRate;
    item.conversionUnit = product.conversionUnit;
    return item;
}

// With a minimum of 10, a stock of 0 is out, 10 is low and 11 is ok. Out is tested before low
// because 0 also lies below the minimum.
StockStatus StockItem::status() const {
    if (minStock <= 0) return StockStatus::untracked;
    if (stockQty <= 0) return StockStatus::outOfStock;
    if (stockQty <= minStock) return StockStatus::low;
    return StockStatus::ok;
}

QString StockItem::formatQty(Decimal qty) const {
    return fmtStock(unit, conversionRate.toDouble(), conversionUnit, qty.toDouble());
}

QString StockItem::stockLabel() const {
    // Without a minimum this text appears only for a stock below zero; 5 in stock is still shown
    // as a quantity.
    if (minStock <= 0 && stockQty < 0) return QStringLiteral("Không theo dõi");
    return formattedStockDisplay();
}

QString StockItem::formatDelta(Decimal delta) const {
    return fmtStockDelta(delta.toDouble(), unit, conversionUnit, conversionRate.toDouble());
}
