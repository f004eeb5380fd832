#include "core/models/stock_item.h"

StockItem StockItem::fromProduct(const ProductModel &product) {
    StockItem item;
    item.id = product.id;
    item.name = product.name;
    item.unit = product.unit;
    item.category = product.category;
    item.imageUrl = product.imageUrl;
    item.minStock = product.minStock;
    item.costPrice = product.costPrice;
    item.sellPrice = product.sellPrice;
    item.isTopping = product.isTopping;
    item.toppingUnit = product.toppingUnit;
    item.stationCode = product.stationCode;
    item.conversionRate = product.conversionRate;
    item.conversionUnit = product.conversionUnit;
    return item;
}
