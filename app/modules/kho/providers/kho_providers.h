#pragma once

#include <QList>
#include <QSet>
#include <QString>

#include "core/models/purchase_order_model.h"
#include "core/models/stock_item.h"
#include "core/models/supplier_model.h"
#include "core/providers/container/future_provider.h"
#include "core/providers/container/provider.h"
#include "core/providers/container/stream_provider.h"

// The store's stock as every inventory screen watches it; all follow the catalogue's stream.
extern const StreamProvider<QList<StockItem>> allStockProvider;
extern const Provider<AsyncValue<QList<StockItem>>> lowStockKhoProvider;
extern const Provider<AsyncValue<QList<StockItem>>> outOfStockProvider;
extern const FutureProvider<QSet<QString>> recipeProductIdsProvider;
extern const FutureProvider<KhoStats> khoStatsProvider;
extern const FutureProvider<QList<SupplierModel>> suppliersProvider;
// The store's vouchers, newest first, live while a screen watches.
extern const StreamProvider<QList<PurchaseOrderModel>> purchaseOrdersProvider;

// The low list (out of stock included) and the out-of-stock list, in the source's order.
QList<StockItem> lowStockItems(const QList<StockItem> &items);
QList<StockItem> outOfStockItems(const QList<StockItem> &items);
// The warning tab: low items, those at or below 0 first, each group by name in code order.
QList<StockItem> warningItems(const QList<StockItem> &items);

AsyncValue<QList<StockItem>> lowStockOf(const AsyncValue<QList<StockItem>> &all);
AsyncValue<QList<StockItem>> outOfStockOf(const AsyncValue<QList<StockItem>> &all);
