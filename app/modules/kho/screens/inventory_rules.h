#pragma once

#include <QColor>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

#include "core/models/stock_item.h"
#include "core/services/session_data.h"

struct ProductFormValues;

// What the stock screens decide without drawing anything.
namespace inventory {

inline const QString kAllCategories = QStringLiteral("Tất cả");
inline const QString kOtherCategory = QStringLiteral("Khác");

// "Tất cả" first, then every category once ("Khác" for none, empty names left out) in code order.
QStringList categoryChips(const QList<StockItem> &items);
// Items of the source's order matching the search (name or SKU, accents, case and initials
// ignored) and the category ("Khác" for none; "Tất cả" for every one).
QList<StockItem> filterItems(const QList<StockItem> &items, const QString &query, const QString &category);
// Items in a category chip's count (the search ignored).
int countInCategory(const QList<StockItem> &items, const QString &category);
// Two categories besides "Tất cả" are needed for the strip.
bool showsChipStrip(const QStringList &chips);
// The table from 660 px, cards below.
inline bool usesTable(int width) { return width >= 660; }

QColor statusColor(StockStatus status, bool recipeTracked);
// None without low items; red when one is out of stock, orange otherwise.
std::optional<QColor> warningBadgeColor(int lowCount, int outCount);

// The rights of the signed-in user; `permissions` is none while they load or after a failure.
bool canManageBulk(const std::optional<SessionData> &session, const std::optional<QSet<QString>> &permissions);
bool canDeleteItems(const std::optional<SessionData> &session, const std::optional<QSet<QString>> &permissions);
// A stock adjustment by hand, as the server allows it: managers, or the right "kho.edit_quantity".
bool canAdjustStock(const std::optional<SessionData> &session, const std::optional<QSet<QString>> &permissions);

QString sanitizeErrorMessage(const QString &errorText);

// The category dialog's choices: the names given, without empty ones and "Tất cả", once each,
// in character-code order.
QStringList categoryOptions(const QStringList &names);

// The categories the store made itself, trimmed, once each, in the order met.
QStringList extraCategories(const QList<StockItem> &items, const QStringList &builtIn);

// The columns an edit of `item` writes. The product type stays unless the category moves it
// into or out of the ingredients; the minimum keeps three decimals, the cost two, the sell
// price is whole đồng (truncated).
QJsonObject editChanges(const StockItem &item, const ProductFormValues &values);

}  // namespace inventory
