/*
 * Keeps the two concrete screen classes out of callers' includes; each call creates a new page
 * without a parent.
 */
#include "modules/kho_chuyen_nghiep/screens/kho_pro_pushed_pages.h"

#include "modules/kho_chuyen_nghiep/screens/stock_count_screen.h"
#include "modules/kho_chuyen_nghiep/screens/stock_waste_screen.h"

QWidget *makeStockCountPage(ProviderContainer &container) { return new StockCountScreen(container); }

QWidget *makeStockWastePage(ProviderContainer &container) { return new StockWasteScreen(container); }
