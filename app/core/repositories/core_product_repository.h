#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/models/product_model.h"
#include "core/providers/container/stream.h"
#include "core/services/store_auth_service.h"
#include "core/utils/decimal.h"

class AppServices;
class SupabaseClient;

// The optional columns of a new product (outside the class: a nested struct with member
// initialisers cannot be a default argument of its own class's members).
struct ProductCreateOptions {
    Decimal minStock;
    QString productType = QStringLiteral("finished");
    std::optional<QString> stationCode;  // none: "nong"
    std::optional<QString> imageUrl;
    bool isTopping = false;
    std::optional<QString> toppingUnit;  // written only for a topping
    Decimal conversionRate;
    QString conversionUnit;
};

// The store's product catalogue: product writes, stock changes, single reads, and the live
// product list every selling and stock screen shows. The list is kept per store in memory
// (switching back to a store shows its last list at once) and read again every 15 seconds and
// after every product write of this repository.
//
// The store always comes from the saved store information (StoreAuthService::getStoreInfo).
// Every operation that knows a store sets the client's "x-store-id" header first. Back-end
// failures reach the caller unless said otherwise.
class CoreProductRepository {
public:
    using ClientSource = std::function<SupabaseClient *()>;
    using StoreInfoReader = std::function<QCoro::Task<StoreInfo>()>;
    using UuidGenerator = std::function<QString()>;

    // The client is read on every request, so one repository outlives a client that is replaced;
    // nullptr means no back end ("Chưa kết nối máy chủ"). Without a generator ids are random
    // version-4 UUIDs.
    CoreProductRepository(ClientSource client, StoreInfoReader storeInfo, UuidGenerator uuid = {});
    // Over a root's back-end client and the store information in its preferences.
    explicit CoreProductRepository(AppServices &services, UuidGenerator uuid = {});

    // The root's one repository (its cache is the one every list of that root shares).
    static std::shared_ptr<CoreProductRepository> instance(AppServices &services);

    using CreateOptions = ProductCreateOptions;
    // Answers the new product's id (made on this device). Throws "Chưa chọn quán" without a
    // store. Prices are stored as whole đồng, halves away from zero.
    QCoro::Task<QString> create(QString name, std::optional<QString> category, QString unit, Decimal sellPrice,
                                Decimal costPrice, CreateOptions options = {});
    // Writes the columns given (and `updated_at`).
    QCoro::Task<> update(QString productId, QJsonObject changes);
    // Hides the product: it stays in the table and drops out of every list.
    QCoro::Task<> softDelete(QString productId);

    // The current store's products, soft-deleted ones left out, ordered by name descending
    // (nulls last), then id. Starts with the cached list when there is one, never carries an
    // error, and gives a list only when it differs from the one it gave last. Without a store:
    // one empty list, then the end.
    Stream<QList<ProductModel>> watchAll() const;

    // Whether two lists hold the same products, field by field, in the same order.
    static bool sameProductSnapshot(const QList<ProductModel> *previous, const QList<ProductModel> &next);
    // Tells this repository's open lists of the store to look again (stock writers of other
    // areas call it after their own writes).
    void notifyDataChanged(const QString &storeId) const;

    // For the stock readers and writers over this catalogue: the saved store's id ("" without
    // one); the client for the next request of that store (throws "Chưa kết nối máy chủ"); and
    // a fresh read of the store's whole list, page by page, that leaves the cache alone.
    QCoro::Task<QString> readStoreId() const;
    SupabaseClient &clientForStore(const QString &storeId) const;
    QCoro::Task<QList<ProductModel>> fetchStoreProducts(QString storeId) const;

    // At most 15 ids per request, one request after another; an empty list does nothing.
    QCoro::Task<> batchUpdateCategory(QString storeId, QStringList productIds, std::optional<QString> category);
    QCoro::Task<> batchUpdateAvailability(QString storeId, QStringList productIds, bool available);
    // Through the server function; when it refuses or fails, by direct updates, whose failure
    // reaches the caller. Throws "Chưa chọn quán" without a store.
    QCoro::Task<> batchSoftDelete(QStringList productIds);

    // Adds `delta` (negative takes away) on the back end in one step, so concurrent changes add
    // up; clamped to ±9,999,999 and rounded to three decimals there. A product that is not in the
    // store changes nothing and reports nothing.
    QCoro::Task<> updateStockQty(QString productId, Decimal delta);
    // Soft-deleted products are found too.
    QCoro::Task<std::optional<ProductModel>> getById(QString productId);

    // The store's cached list, if one was read.
    std::optional<QList<ProductModel>> cachedProducts(const QString &storeId) const;

    static constexpr int kBatchChunk = 15;

    struct Shared;

private:
    // What the coroutines use after a wait: the shared state they hold, never the repository,
    // which may be gone by then.
    static void notifyChanged(const std::shared_ptr<Shared> &shared, const QString &storeId);
    static QCoro::Task<> updateIn(std::shared_ptr<Shared> shared, QString productId, QJsonObject changes);
    QCoro::Task<> batchUpdate(QString storeId, QStringList productIds, QString column, QJsonValue value,
                              std::function<ProductModel(const ProductModel &)> change);

    std::shared_ptr<Shared> m_shared;
};
