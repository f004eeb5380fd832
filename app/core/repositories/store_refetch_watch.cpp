#include "core/repositories/store_refetch_watch.h"

#include <optional>

#include "core/utils/app_error.h"
#include "core/utils/async_tools.h"

namespace store_refetch_watch {

namespace {

struct Watch {
    Sink sink;
    std::shared_ptr<RefetchEngine> engine;
    bool cancelled = false;
};

// The client is asked for on each read, so a stream started before sign-in reads once it is there.
QCoro::Task<std::shared_ptr<void>> readWith(ClientSource source, QString storeId, ErasedFetch fetch) {
    SupabaseClient *c = source ? source() : nullptr;
    if (!c) throw StateError(QStringLiteral("Chưa kết nối máy chủ"));
    std::shared_ptr<void> result = co_await fetch(c, storeId);
    co_return result;
}

QCoro::Task<> run(std::shared_ptr<Watch> watch, ClientSource client, StoreInfoReader storeInfo, QString table,
                  ErasedFetch fetch) {
    std::optional<QString> store;
    try {
        const StoreInfo info = co_await storeInfo();
        if (info.storeId && !info.storeId->isEmpty()) store = info.storeId;
    } catch (...) {
        if (!watch->cancelled && watch->sink.error) watch->sink.error(std::current_exception());
        co_return;
    }
    if (watch->cancelled) co_return;
    if (!store) {
        if (watch->sink.data) watch->sink.data(watch->sink.empty);
        co_return;
    }
    RefetchEngine::Fetch read = [client, id = *store, fetch] { return readWith(client, id, fetch); };
    watch->engine = RefetchEngine::create(std::move(read), *store, table, client);
    std::weak_ptr<Watch> weak = watch;
    watch->engine->listen(
        [weak](const std::shared_ptr<void> &result) {
            if (auto w = weak.lock(); w && !w->cancelled && w->sink.data) w->sink.data(result);
        },
        [weak](std::exception_ptr error) {
            if (auto w = weak.lock(); w && !w->cancelled && w->sink.error) w->sink.error(error);
        });
}

}  // namespace

std::function<void()> start(ClientSource client, StoreInfoReader storeInfo, QString table, ErasedFetch fetch, Sink sink,
                            QString tag) {
    auto watch = std::make_shared<Watch>();
    watch->sink = std::move(sink);
    detach(run(watch, std::move(client), std::move(storeInfo), std::move(table), std::move(fetch)), std::move(tag));
    return [watch] {
        watch->cancelled = true;
        if (auto engine = std::exchange(watch->engine, nullptr)) engine->cancel();
    };
}

}  // namespace store_refetch_watch
