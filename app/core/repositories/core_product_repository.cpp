#include "core/repositories/core_product_repository.h"

#include <QJsonArray>
#include <QUuid>

#include "core/services/paged_query.h"
#include "core/services/postgrest_query.h"
#include "core/services/supabase_client.h"
#include "core/services/supabase_service.h"
#include "core/session/app_services.h"
#include "core/session/store_auth_service.h"
#include "core/utils/app_error.h"

namespace {

using Products = QList<ProductModel>;
using Handlers = Stream<Products>::Handlers;

struct Watch {
    bool cancelled = false;
    std::unique_ptr<RefetchStream<Products>> refetch;
};

QCoro::Task<QString> resolveStoreId(AppServices *services) {
    const StoreInfo info = co_await StoreAuthService::getStoreInfo(services->preferencesPtr());
    if (info.storeId && !info.storeId->isEmpty()) co_return *info.storeId;
    SupabaseClient *client = services->client();
    co_return client ? client->restHeader(QStringLiteral("x-store-id")) : QString();
}

QCoro::Task<Products> readProducts(AppServices *services, QString storeId) {
    SupabaseClient *client = services->client();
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
void attachRefetch(AppServices *services, const std::shared_ptr<Handlers> &handlers, Watch &watch,
                   const QString &storeId) {
    std::function<QCoro::Task<Products>()> fetch = [services, storeId] { return readProducts(services, storeId); };
    ClientSource client = [services] { return services->client(); };
    watch.refetch = watchByRefetch<Products>(std::move(fetch), storeId, QStringLiteral("products"), std::move(client));
    watch.refetch->listen(
        [handlers](const Products &products) {
            if (handlers->onData) handlers->onData(products);
        },
        [handlers](std::exception_ptr error) {
            if (handlers->onError) handlers->onError(error);
        });
}

QCoro::Task<> startWatch(AppServices *services, std::shared_ptr<Handlers> handlers, std::shared_ptr<Watch> watch) {
    const QString storeId = co_await resolveStoreId(services);
    if (watch->cancelled) co_return;
    if (storeId.isEmpty()) {
        if (handlers->onData) handlers->onData(Products{});
        co_return;
    }
    attachRefetch(services, handlers, *watch, storeId);
}

}  // namespace

std::shared_ptr<CoreProductRepository> CoreProductRepository::instance(AppServices &services) {
    AppServices *root = &services;
    return services.single<CoreProductRepository>([root] {
        return std::shared_ptr<CoreProductRepository>(new CoreProductRepository(
            *root, [] { return QUuid::createUuid().toString(QUuid::WithoutBraces); }));
    });
}

CoreProductRepository::CoreProductRepository(AppServices &services, std::function<QString()> uuid)
    : m_services(&services), m_uuid(std::move(uuid)) {}

Stream<QList<ProductModel>> CoreProductRepository::watchAll() const {
    AppServices *services = m_services;
    return Stream<Products>([services](std::shared_ptr<Handlers> handlers) -> std::function<void()> {
        auto watch = std::make_shared<Watch>();
        startWatch(services, handlers, watch);
        return [watch] {
            watch->cancelled = true;
            if (watch->refetch) watch->refetch->cancel();
            watch->refetch.reset();
        };
    });
}
