#pragma once

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "modules/kho_chuyen_nghiep/repository/kho_pro_usage.h"
#include "core/services/store_auth_service.h"
#include "core/utils/await_guard.h"
#include "core/utils/decimal.h"
#include "core/utils/recipe_units.h"

class AppServices;
class CoreProductRepository;
class SupabaseClient;

// One ingredient line of a recipe: how much of which stock product one batch takes, and what
// the line was read with of its product (name, cost per stock unit, stock unit, conversion).
struct RecipeIngredientModel {
    QString id;
    std::optional<QString> ingredientId;
    std::optional<QString> nestedRecipeId;
    Decimal quantity;
    QString unit;
    std::optional<QString> note;
    int position = 0;
    Decimal yieldFactor = Decimal(1);
    std::optional<QString> ingredientName;
    Decimal unitCost;
    QString stockUnit;
    Decimal conversionRate;
    QString conversionUnit;

    // The cost of one unit of the line's unit, six decimals.
    Decimal costPerRecipeUnit() const;
    // The gross quantity (÷ yield) at that cost, in whole đồng, rounded once.
    qint64 lineCost() const;
    // quantity ÷ yield when the yield is above 0.
    Decimal quantityPerBatch() const;
    QJsonObject toInsertMap(const QString &recipeId) const;
    bool operator==(const RecipeIngredientModel &) const = default;

    // The units' factor, folded on first costing (not part of the line's value).
    RecipeUnitFactorCache unitFactor;
};

struct RecipeModel {
    QString id;
    QString name;
    std::optional<QString> description;
    std::optional<QString> category;
    Decimal portionSize = Decimal(1);
    QString portionUnit = QStringLiteral("phần");
    std::optional<QString> linkedProductId;
    std::optional<QString> imageUrl;
    QList<RecipeIngredientModel> ingredientLines;

    // One batch's cost: the sum of the lines' costs.
    qint64 costPerServing() const;
    // A `recipes` row with its built lines under "__ingredients"; throws AppException when
    // `id`, `name` or `store_id` is not text or another field has the wrong type.
    static RecipeModel fromMap(const QJsonObject &row, QList<RecipeIngredientModel> lines = {});
    bool operator==(const RecipeModel &) const = default;
};

struct ProductionOrderModel {
    QString id;
    QString sourceRecipeId;
    QString recipeTitle;
    Decimal quantity;
    QString status = QStringLiteral("pending");
    QString plannedDay;  // "yyyy-MM-dd"

    // Throws AppException on a row of the wrong shape.
    static ProductionOrderModel fromMap(const QJsonObject &row);
    bool operator==(const ProductionOrderModel &) const = default;
};

// An ingredient the current stock cannot cover.
struct StockWarning {
    QString name;
    Decimal needed;
    Decimal available;
    QString unit;
    bool operator==(const StockWarning &) const = default;
};

// One product's counted quantity. The id is the caller's, kept while the entry stays, so a
// resend writes the same row.
struct StockCountEntry {
    QString id;
    QString productId;
    Decimal systemQty;
    Decimal actualQty;
};

// The professional inventory's repository: recipes, production, stock counts and waste. Every
// operation takes the store afresh; reads page past the 1,000-row cap and split long id lists.
class KhoProRepository : public AwaitOwner {
public:
    using ClientSource = std::function<SupabaseClient *()>;
    using StoreInfoReader = std::function<QCoro::Task<StoreInfo>()>;

    KhoProRepository(ClientSource client, StoreInfoReader storeInfo, std::shared_ptr<CoreProductRepository> products,
                     std::function<QString()> uuid);
    KhoProRepository(AppServices &services, std::shared_ptr<CoreProductRepository> products,
                     std::function<QString()> uuid);

    QString newId() const { return m_uuid(); }

    // Recipes ---------------------------------------------------------------------------------

    // The store's recipes that are not deleted, newest first, each with its lines (position
    // order) and their products. Request failures and rows of the wrong type reach the caller.
    QCoro::Task<QList<RecipeModel>> fetchRecipes() const;
    QCoro::Task<std::optional<RecipeModel>> fetchRecipeById(QString id) const;
    // Saves under `id`, which the caller keeps for a resend: a second call with it updates the
    // one recipe instead of making another. The recipe and its lines are written together.
    QCoro::Task<QString> createRecipe(QString id, QString name, std::optional<QString> description,
                                      std::optional<QString> category, Decimal servingSize, QString servingUnit,
                                      std::optional<QString> posProductId,
                                      QList<RecipeIngredientModel> ingredients) const;
    // An absent description or category keeps the stored one; an absent product clears the link.
    QCoro::Task<> updateRecipe(QString id, QString name, std::optional<QString> description,
                               std::optional<QString> category, Decimal servingSize, QString servingUnit,
                               std::optional<QString> posProductId, QList<RecipeIngredientModel> ingredients) const;
    QCoro::Task<> deleteRecipe(QString id) const;
    // Never fails: an error gives an empty map.
    QCoro::Task<QHash<QString, Decimal>> fetchSellPriceMap(QList<QString> productIds) const;

    // Production ------------------------------------------------------------------------------

    QCoro::Task<QList<ProductionOrderModel>> fetchProductionOrders(std::optional<QDate> date = std::nullopt,
                                                                   std::optional<QDate> from = std::nullopt,
                                                                   std::optional<QDate> to = std::nullopt) const;
    // Writes the order under `id`, which the caller keeps for a resend: a second call with it
    // after a lost answer finds the order there and writes nothing.
    QCoro::Task<QString> createProductionOrder(QString id, QString recipeId, QString recipeName, Decimal quantity,
                                               QDate scheduledDay, std::optional<QString> note) const;
    QCoro::Task<> updateProductionStatus(QString id, QString status) const;
    QCoro::Task<> cancelProductionOrder(QString id) const;
    // The server completes the order; without the server function the device deducts the
    // ingredients itself (output not booked) and answers the "FIX 11" text.
    QCoro::Task<std::optional<QString>> completeProductionOrder(ProductionOrderModel order, RecipeModel recipe) const;
    // For every line with an ingredient and a quantity above 0: quantity ÷ yield × batches in the
    // ingredient's stock unit, taken off its stock with its ledger row in one server call. A
    // failed line is logged and skipped; a failed read of the ingredients reaches the caller.
    // Without a store it does nothing.
    QCoro::Task<> deductIngredients(QString note, QString reason, RecipeModel recipe, Decimal batches) const;
    QCoro::Task<QList<StockWarning>> checkStock(RecipeModel recipe, Decimal batches) const;

    // Usage reports over [from, to) (local times). Without a store each is empty, unread.

    // Production logs' cost per local day.
    QCoro::Task<CostByDay> getFoodCostByDate(QDateTime from, QDateTime to) const;
    // Ingredients taken by sales ("recipe_usage" movements) at today's unit costs.
    QCoro::Task<SalesUsage> getSalesIngredientUsage(QDateTime from, QDateTime to) const;
    // Ingredients taken by production, from its logs.
    QCoro::Task<QList<IngredientUsage>> getIngredientConsumption(QDateTime from, QDateTime to) const;

    // The whole batches the current stock of the recipe's ingredients covers; 0 when none.
    QCoro::Task<qint64> getMaxServings(RecipeModel recipe) const;

    // Stock counts ----------------------------------------------------------------------------

    // Inserts the draft under `id` (kept by the caller); a resend of the same id is a no-op.
    QCoro::Task<QString> createStockCount(QString id) const;
    QCoro::Task<> saveStockCountItems(QString countId, QList<StockCountEntry> items) const;
    // The number of products whose stock changed.
    QCoro::Task<int> confirmStockCount(QString countId) const;
    // The count's status ("draft", "confirmed"), none when the store has no such count.
    QCoro::Task<std::optional<QString>> fetchStockCountStatus(QString countId) const;
    // Newest 20.
    QCoro::Task<QList<QJsonObject>> fetchStockCounts() const;
    // The whole count with lost answers in mind: a confirmed count answers its result, a draft
    // gets its items and the confirmation, an absent one all three steps.
    QCoro::Task<int> submitStockCount(QString countId, QList<StockCountEntry> items) const;

    // Waste -----------------------------------------------------------------------------------

    // The new stock. `movementId`, kept by the caller while the record stays the same, makes a
    // resend answer the first record.
    QCoro::Task<Decimal> recordStockWaste(QString productId, Decimal quantity, QString reason,
                                          std::optional<QString> note, QString movementId) const;
    // The store's 20 newest waste movements.
    QCoro::Task<QList<QJsonObject>> fetchRecentWaste() const;

private:
    SupabaseClient &client() const;
    QCoro::Task<QString> requireStore() const;
    QCoro::Task<> saveRecipe(QString id, QString name, std::optional<QString> description,
                             std::optional<QString> category, Decimal servingSize, QString servingUnit,
                             std::optional<QString> posProductId, QList<RecipeIngredientModel> ingredients) const;
    QCoro::Task<> completeProductionOrderLegacy(ProductionOrderModel order, RecipeModel recipe) const;
    // The product lists refetch after a stock write. It takes what it needs before its wait, so a
    // repository gone meanwhile costs only the refresh.
    QCoro::Task<> announceStockChange() const;

    ClientSource m_client;
    StoreInfoReader m_storeInfo;
    std::shared_ptr<CoreProductRepository> m_products;
    std::function<QString()> m_uuid;
    // Orders this device is completing itself right now.
    std::shared_ptr<QSet<QString>> m_completing = std::make_shared<QSet<QString>>();
};

// A stock movement row as the ledger takes it (`delta` already signed and rounded).
QJsonObject stockMovementRow(const QString &id, const QString &storeId, const QString &productId, Decimal delta,
                             const QString &reason, const QString &note, const std::optional<QString> &referenceId);

// A counted quantity as typed: "," is the decimal point ("2,5" is 2.5, "1.000" is 1), negative
// numbers pass, "0" is a counted zero; empty or unreadable text is no entry.
std::optional<Decimal> stockCountEntered(const QString &text);

// A waste quantity in the stock unit: the typed number (above 0, "," as the point), divided by
// the conversion rate when the sub-unit is chosen and the product has one (6 cans of 24 are
// 0.25 of a case), six decimals.
std::optional<Decimal> wasteQuantityInStockUnit(const QString &text, bool subUnit, Decimal conversionRate,
                                                const QString &conversionUnit);

// The whole servings the stock rows (by id: stock_qty, unit, conversion_rate, conversion_unit)
// cover: the smallest stock ÷ (quantity ÷ yield, in the stock unit) over the lines with an
// ingredient and a quantity; 0 when nothing can be made or no line sets a limit.
qint64 maxServingsFrom(const RecipeModel &recipe, const QHash<QString, QJsonObject> &rows);
