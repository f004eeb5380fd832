#include "core/repositories/core_product_repository.h"

#include <QJsonArray>
#include <QUuid>

#include "core/services/paged_query.h"
#include "core/services/postgrest_query.h"
#include "core/services/supabase_client.h"
#include "core/services/supabase_service.h"
#include "core/session/store_auth_service.h"
#include "core/utils/app_error.h"

namespace {

using Products = QList<ProductModel>;
using Handlers = Stream<Products>::Handlers;

struct Watch {
    bool cancelled = false;
    std::unique_ptr<RefetchStream<Products>> refetch;
};

QCoro::Task<QString> resolveStoreId() {
    const StoreInfo info = co_await StoreAuthService::getStoreInfo();
    if (info.storeId && !info.storeId->isEmpty()) co_return *info.storeId;
    SupabaseClient *client = SupabaseService::client();
    co_return client ? client->restHeader(QStringLiteral("x-store-id")) : QString();
}

QCoro::Task<Products> readProducts(QString storeId) {
    SupabaseClient *client = SupabaseService::client();
    if (!client) throw StateError(QStringLiteral("Chưa kết nối máy chủ"));
    // Named, not a temporary of the co_await expression: GCC 12 destroys such temporaries twice.
    std::function<QCoro::Task<QJsonArray>(int, int)> page = [client, storeId](int from, int to) -> QCoro::Task<QJsonArray> {
        PostgrestQuery query = client->from(QStringLiteral("products"));
        query.select(QStringLiteral("id,name,category,product_type,sell_price,is_active"))
            .eq(QStringLiteral("store_id"), storeId)
            .eq(QStringLiteral("is_deleted"), false)
            .order(QStringLiteral("name"), true)
            .order(QStringLiteral("id"), true)
            .range(from, to);
        const PostgrestResponse response = co_await query.execute();
        co_return response.data.toArray();
    };
    const QJsonArray rows = co_await fetchAllPages(std::move(page));
    Products products;
    products.reserve(rows.size());
    for (const QJsonValue &row : rows) products << ProductModel::fromMap(row.toObject());
    co_return products;
}

// Plain function: the lambdas and their captured texts stay out of the coroutine frame.
void attachRefetch(const std::shared_ptr<Handlers> &handlers, Watch &watch, const QString &storeId) {
    std::function<QCoro::Task<Products>()> fetch = [storeId] { return readProducts(storeId); };
    watch.refetch = watchByRefetch<Products>(std::move(fetch), storeId, QStringLiteral("products"));
    watch.refetch->listen(
        [handlers](const Products &products) {
            if (handlers->onData) handlers->onData(products);
        },
        [handlers](std::exception_ptr error) {
            if (handlers->onError) handlers->onError(error);
        });
}

QCoro::Task<> startWatch(std::shared_ptr<Handlers> handlers, std::shared_ptr<Watch> watch) {
    const QString storeId = co_await resolveStoreId();
    if (watch->cancelled) co_return;
    if (storeId.isEmpty()) {
        if (handlers->onData) handlers->onData(Products{});
        co_return;
    }
    attachRefetch(handlers, *watch, storeId);
}

}  // namespace

std::shared_ptr<CoreProductRepository> CoreProductRepository::instance() {
    static const std::shared_ptr<CoreProductRepository> shared(
        new CoreProductRepository([] { return QUuid::createUuid().toString(QUuid::WithoutBraces); }));
    return shared;
}

CoreProductRepository::CoreProductRepository(std::function<QString()> uuid) : m_uuid(std::move(uuid)) {}

Stream<QList<ProductModel>> CoreProductRepository::watchAll() const {
    return Stream<Products>([](std::shared_ptr<Handlers> handlers) -> std::function<void()> {
        auto watch = std::make_shared<Watch>();
        startWatch(handlers, watch);
        return [watch] {
            watch->cancelled = true;
            if (watch->refetch) watch->refetch->cancel();
            watch->refetch.reset();
        };
    });
}
