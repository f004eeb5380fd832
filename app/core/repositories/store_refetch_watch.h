#pragma once

#include <QJsonArray>
#include <QString>
#include <exception>
#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

#include "core/providers/container/stream.h"
#include "core/services/paged_query.h"
#include "core/services/robust_stream.h"
#include "core/services/store_auth_service.h"

class SupabaseClient;

// A stream of one store's rows, read again after each change of them (RefetchStream) or
// followed as a row set (RobustStream): the store is looked up on listening; without one the
// stream answers one empty result and ends, and a failed look-up is its error.
namespace store_refetch_watch {

using StoreInfoReader = std::function<QCoro::Task<StoreInfo>()>;
using ErasedFetch = std::function<QCoro::Task<std::shared_ptr<void>>(SupabaseClient *client, QString storeId)>;

struct Sink {
    std::function<void(const std::shared_ptr<void> &)> data;
    std::function<void(std::exception_ptr)> error;
    std::function<void()> done;
    std::shared_ptr<void> empty;
};

// Starts the store's own stream once the store is known, into `sink`; answers what stops it.
using Open = std::function<std::function<void()>(QString storeId, Sink sink)>;

// Starts one watch; answers what stops it.
std::function<void()> start(StoreInfoReader storeInfo, Open open, Sink sink, QString tag);

Open byRefetch(ClientSource client, QString table, ErasedFetch fetch);
Open byRobust(ClientSource client, QString table, RobustEngine::Convert convert);

template <typename T>
QCoro::Task<std::shared_ptr<void>> erased(std::function<QCoro::Task<T>(SupabaseClient *, QString)> fetch,
                                          SupabaseClient *client, QString storeId) {
    T value = co_await fetch(client, storeId);
    co_return std::make_shared<T>(std::move(value));
}

template <typename T>
Stream<T> watch(StoreInfoReader storeInfo, Open open, QString tag) {
    return Stream<T>([=](std::shared_ptr<typename Stream<T>::Handlers> handlers) -> std::function<void()> {
        Sink sink{[handlers](const std::shared_ptr<void> &result) {
                      if (handlers->onData) handlers->onData(*std::static_pointer_cast<T>(result));
                  },
                  [handlers](std::exception_ptr error) {
                      if (handlers->onError) handlers->onError(error);
                  },
                  [handlers] {
                      if (handlers->onDone) handlers->onDone();
                  },
                  std::make_shared<T>()};
        return start(storeInfo, open, std::move(sink), tag);
    });
}

}  // namespace store_refetch_watch

// `fetch(client, storeId)` reads the whole result; `tag` names the watch's failures on the console.
template <typename T>
Stream<T> watchStoreByRefetch(ClientSource client, store_refetch_watch::StoreInfoReader storeInfo, QString table,
                              std::function<QCoro::Task<T>(SupabaseClient *, QString)> fetch, QString tag) {
    store_refetch_watch::ErasedFetch typeFree = [fetch](SupabaseClient *c, QString storeId) {
        return store_refetch_watch::erased<T>(fetch, c, std::move(storeId));
    };
    return store_refetch_watch::watch<T>(std::move(storeInfo),
                                         store_refetch_watch::byRefetch(std::move(client), std::move(table), std::move(typeFree)),
                                         std::move(tag));
}

// `convert(rows)` turns the store's row set of `table` into the result.
template <typename T>
Stream<T> watchStoreByRobust(ClientSource client, store_refetch_watch::StoreInfoReader storeInfo, QString table,
                             std::function<T(const QJsonArray &rows)> convert, QString tag) {
    RobustEngine::Convert typeFree = [convert](const QJsonArray &rows) -> std::shared_ptr<void> {
        return std::make_shared<T>(convert(rows));
    };
    return store_refetch_watch::watch<T>(std::move(storeInfo),
                                         store_refetch_watch::byRobust(std::move(client), std::move(table), std::move(typeFree)),
                                         std::move(tag));
}
