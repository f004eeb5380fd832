#pragma once

#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/session/store_auth_service.h"
#include "core/utils/decimal.h"

class AppServices;
class CoreProductRepository;
class SupabaseClient;

// One ingredient line of a recipe: how much of which stock product one serving takes.
struct RecipeIngredientModel {
    std::optional<QString> ingredientId;
    Decimal quantity;
    QString unit;
    bool operator==(const RecipeIngredientModel &) const = default;
};

struct RecipeModel {
    QString id;
    QString name;
    std::optional<QString> posProductId;
    QList<RecipeIngredientModel> ingredients;
    bool operator==(const RecipeModel &) const = default;
};

// The professional inventory's repository: the store's recipes and the deduction of their
// ingredients from stock.
class KhoProRepository {
public:
    using ClientSource = std::function<SupabaseClient *()>;
    using StoreInfoReader = std::function<QCoro::Task<StoreInfo>()>;

    KhoProRepository(ClientSource client, StoreInfoReader storeInfo, std::shared_ptr<CoreProductRepository> products,
                     std::function<QString()> uuid);
    KhoProRepository(AppServices &services, std::shared_ptr<CoreProductRepository> products,
                     std::function<QString()> uuid);

    // The store's recipes that are not deleted, newest first. Request failures reach the caller.
    QCoro::Task<QList<RecipeModel>> fetchRecipes() const;
    // For every ingredient line with an ingredient product: per-serving quantity × servings in the
    // ingredient's stock unit, taken off its stock and written as a movement (reason, note). A
    // failed stock change or movement is skipped; a failed read of the ingredients reaches the
    // caller. Without a store it does nothing.
    QCoro::Task<> deductIngredients(QString note, QString reason, RecipeModel recipe, Decimal servings) const;

private:
    SupabaseClient &client() const;

    ClientSource m_client;
    StoreInfoReader m_storeInfo;
    std::shared_ptr<CoreProductRepository> m_products;
    std::function<QString()> m_uuid;
};

// A stock movement row as the ledger takes it (`delta` already signed and rounded).
QJsonObject stockMovementRow(const QString &id, const QString &storeId, const QString &productId, Decimal delta,
                             const QString &reason, const QString &note, const std::optional<QString> &referenceId);
