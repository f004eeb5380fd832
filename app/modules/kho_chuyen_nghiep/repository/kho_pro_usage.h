#pragma once

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

#include "core/utils/decimal.h"

// What sales and production used of the ingredients over a range of time. Amounts stay exact
// (six decimals) until a screen prints them.

// A day ("yyyy-MM-dd", local) and what was spent on it.
struct DayAmount {
    QString day;
    Decimal amount;
    bool operator==(const DayAmount &) const = default;
};
// Days in the order they were first met; readers sort them.
using CostByDay = QList<DayAmount>;

struct IngredientUsage {
    QString ingredientId;
    std::optional<QString> ingredientName;
    QString unit;
    Decimal conversionRate;
    QString conversionUnit;
    Decimal totalQty;
    Decimal totalCost;
    bool operator==(const IngredientUsage &) const = default;
};

struct SalesUsage {
    CostByDay costByDate;
    // Highest cost first.
    QList<IngredientUsage> ingredients;
};

// The name a sold ingredient gets when its product row is gone.
extern const QString kDeletedIngredientName;

// The local day of a row's `created_at` (ISO-8601; a text without a zone is local time); today
// for a missing or unreadable stamp.
QString usageDayKey(const QJsonValue &createdAt);

// Sales movements (`product_id`, `delta`, `created_at`) against the store's products by id:
// only deductions count (a positive delta is a return and is skipped), costed at each product's
// current unit cost. Throws AppException on a field of the wrong type.
SalesUsage aggregateSalesUsage(const QJsonArray &movements, const QHash<QString, QJsonObject> &products);

// Production log rows grouped by `ingredient_id` ("?" without one); the first row of a group
// names it and gives its unit, quantities are added as they stand. Highest cost first.
QList<IngredientUsage> groupProductionUsage(const QJsonArray &logs);

// The production logs' cost per local day.
CostByDay productionCostByDay(const QJsonArray &logs);

// A range bound as the back end compares it.
QString usageBound(const QDateTime &local);
