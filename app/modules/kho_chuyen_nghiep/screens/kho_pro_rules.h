#pragma once

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

#include "core/models/stock_item.h"
#include "modules/kho_chuyen_nghiep/repository/kho_chuyen_nghiep_repository.h"
#include "modules/kho_chuyen_nghiep/repository/recipe_cost_plan.h"
#include "core/utils/decimal.h"

// The figures and texts of the recipe and production screens, kept apart from the widgets so
// each rule is checked on its own. Ratios are worked exactly from the decimal amounts.
namespace kho_pro {


// Recipe list card -------------------------------------------------------------------------------

enum class MarginGrade { green, amber, red, unpriced };

struct RecipeFigures {
    bool linked = false;
    bool priced = false;
    Decimal cost;
    Decimal sellPrice;
    Decimal grossProfit;
    MarginGrade grade = MarginGrade::unpriced;
    qint64 marginPct = 0;    // margin × 100, no decimals
    qint64 foodCostPct = 0;  // cost ÷ sell × 100, no decimals
    double foodCostBar = 0;  // cost ÷ sell held to 0..1
};
// The cost comes from `plan` when one is given (its answer for the recipe), else from the lines.
RecipeFigures recipeFigures(const RecipeModel &recipe, Decimal sellPrice, const RecipeCostPlan *plan = nullptr);
QColor gradeColour(MarginGrade grade);

// Recipe detail's profit card ------------------------------------------------------------------

struct ProfitRating {
    QString text;
    QColor colour;
};
ProfitRating profitRating(Decimal cost, Decimal sellPrice);
// The cost and profit segments' weights, each held to 1..99.
std::pair<int, int> profitBarWeights(Decimal cost, Decimal sellPrice);
// margin and food-cost ratio × 100 as shown by fmtPct.
double marginPercent(Decimal cost, Decimal sellPrice);
double foodCostPercent(Decimal cost, Decimal sellPrice);

// A picture address a recipe may load from: https, or http on this machine.
bool recipePictureAllowed(const QString &url);
inline constexpr qint64 kRecipePictureMaxBytes = 5 * 1024 * 1024;
// A line's quantity as the detail's table shows it: whole, else one decimal with ".".
QString detailQuantity(Decimal quantity);

// Ingredient line of the editor ----------------------------------------------------------------

extern const QStringList kLineUnits;  // the fourteen
extern const QStringList kRecipeCategories;
extern const QStringList kServingUnits;
extern const QStringList kListCategories;  // with "Tất cả" first

struct IngLine {
    std::optional<QString> ingredientId;
    QString ingredientName;
    Decimal quantity = Decimal(1);
    QString unit = QStringLiteral("gram");
    std::optional<QString> note;
    Decimal costLatest;
    QString productUnit;
    Decimal convRate;
    QString convUnit;
    Decimal wastePct;

    static IngLine fromModel(const RecipeIngredientModel &m);
    RecipeIngredientModel toModel() const;
    Decimal yield() const;
    Decimal effectiveQuantity() const;
    Decimal lineCostDisplay() const;
    // An ingredient picked from the stock list (none: an id the list lacks).
    void pick(const QString &id, const std::optional<StockItem> &item);
    bool hasWaste() const { return wastePct > Decimal(); }
};
// quantity text: whole without decimals, else exactly two.
QString lineQuantityText(Decimal quantity);
// wastage text: "0", else its whole part cut toward zero.
QString wasteText(Decimal wastePct);
// Typed quantity: "." is the point; 1 when not a number.
Decimal typedLineQuantity(const QString &text);
// Typed wastage: 0 when not a number, held to 0..99.
Decimal typedWaste(const QString &text);
Decimal yieldForWaste(Decimal wastePct);
Decimal wasteForYield(Decimal yieldFactor);
QString unitOnPick(const QString &stockUnit, Decimal rate, const QString &convUnit);
// "Lấy 250 gram từ kho"
QString wasteHint(const IngLine &line);
// The label of a stock item in the ingredient picker.
QString ingredientPickLabel(const StockItem &item);
// A serving size or the like typed in a field; 1 when not a number.
Decimal typedOrOne(const QString &text);

// Production ---------------------------------------------------------------------------------

QString batchUnit(const RecipeModel *recipe);
QString formatProductionDate(QDate day, QDate today);
QString dayMonthYear(QDate day);
struct StatusBadge {
    QString text;
    QColor colour;
};
StatusBadge productionBadge(const QString &status);
QString filterLabel(const QString &status);
QList<ProductionOrderModel> filterOrders(const QList<ProductionOrderModel> &orders, const std::optional<QString> &status);
QString productionEmptyText(const std::optional<QString> &status, QDate day);
// "• Bột: cần 2 kg, có 1"
QString shortageDialogLine(const StockWarning &w);
// "• Bột: thiếu 1 kg"
QString shortageSheetLine(const StockWarning &w);
// The sheet's quantity: 1 when not a number.
Decimal sheetQuantity(const QString &text);
// Refusal of a quantity no order may have.
std::optional<QString> sheetQuantityError(Decimal quantity);
extern const QString kQuantityNotPositive;

// Dashboard ----------------------------------------------------------------------------------

bool isLowIngredient(const StockItem &item);
// Out of stock first, then by stock ÷ minimum.
QList<StockItem> lowIngredients(const QList<StockItem> &items);
struct DashboardCounts {
    int recipes = 0;
    int today = 0;
    int pending = 0;
    int ingredients = 0;
    int low = 0;
};
DashboardCounts dashboardCounts(const QList<RecipeModel> *recipes, const QList<ProductionOrderModel> *today,
                                const QList<StockItem> *stock);
StatusBadge dashboardTileBadge(const QString &status);
QString lowStockLine(const StockItem &item);

// Reports ------------------------------------------------------------------------------------

struct ReportRange {
    QDateTime from;
    QDateTime to;
    std::optional<int> quickDays;

    static ReportRange quick(int days, const QDateTime &now);
    void pickFrom(QDate day);
    void pickTo(QDate day);
    // Orders are chosen by their day: the last day counts whole.
    QDateTime productionTo() const { return to.addSecs(86400); }
    QString key(const QString &prefix) const;
};
// "6/12"
QString chipDate(const QDateTime &at);
// Sorted newest day first.
CostByDay newestFirst(CostByDay days);
Decimal totalOf(const CostByDay &days);
QString consumptionQuantity(const IngredientUsage &row);

}  // namespace kho_pro
