#include "core/repositories/store_refetch_watch.h"

#include <optional>

#include "core/utils/app_error.h"
#include "core/utils/async_tools.h"

namespace store_refetch_watch {

namespace {

struct Watch {
    Sink sink;
    std::function<void()> stop;
    bool cancelled = false;
};

// The client is asked for on each read, so a stream started before sign-in reads once it is there.
QCoro::Task<std::shared_ptr<void>> readWith(ClientSource source, QString storeId, ErasedFetch fetch) {
    SupabaseClient *c = source ? source() : nullptr;
    if (!c) throw StateError(QStringLiteral("Chưa kết nối máy chủ"));
    std::shared_ptr<void> result = co_await fetch(c, storeId);
    co_return result;
}

QCoro::Task<> run(std::shared_ptr<Watch> watch, StoreInfoReader storeInfo, Open open) {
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
        if (watch->sink.done) watch->sink.done();
        co_return;
    }
    // Answers of a stream already stopped are dropped.
    std::weak_ptr<Watch> weak = watch;
    Sink live{[weak](const std::shared_ptr<void> &result) {
                  if (auto w = weak.lock(); w && !w->cancelled && w->sink.data) w->sink.data(result);
              },
              [weak](std::exception_ptr error) {
                  if (auto w = weak.lock(); w && !w->cancelled && w->sink.error) w->sink.error(error);
              },
              {},
              {}};
    watch->stop = open(*store, std::move(live));
}

}  // namespace

std::function<void()> start(StoreInfoReader storeInfo, Open open, Sink sink, QString tag) {
    auto watch = std::make_shared<Watch>();
    watch->sink = std::move(sink);
    detach(run(watch, std::move(storeInfo), std::move(open)), std::move(tag));
    return [watch] {
        watch->cancelled = true;
        if (auto stop = std::exchange(watch->stop, {})) stop();
    };
}

Open byRefetch(ClientSource client, QString table, ErasedFetch fetch) {
    return [client, table, fetch](QString store, Sink sink) -> std::function<void()> {
        RefetchEngine::Fetch read = [client, store, fetch] { return readWith(client, store, fetch); };
        std::shared_ptr<RefetchEngine> engine = RefetchEngine::create(std::move(read), store, table, client);
        engine->listen(std::move(sink.data), std::move(sink.error));
        return [engine] { engine->cancel(); };
    };
}

Open byRobust(ClientSource client, QString table, RobustEngine::Convert convert) {
    return [client, table, convert](QString store, Sink sink) -> std::function<void()> {
        std::shared_ptr<RobustEngine> engine = RobustEngine::create(table, std::move(store), convert, client);
        engine->listen(std::move(sink.data));
        return [engine] { engine->cancel(); };
    };
}

}  // namespace store_refetch_watch
