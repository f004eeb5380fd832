#pragma once

#include <QString>
#include <exception>
#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

#include "core/providers/stream.h"
#include "core/services/paged_query.h"
#include "core/session/store_auth_service.h"

class SupabaseClient;

// A stream of one store's rows read again after each change of them (RefetchStream): the
// store is looked up on listening; without one the stream answers one empty result, and a
// failed look-up is its error.
namespace store_refetch_watch {

using StoreInfoReader = std::function<QCoro::Task<StoreInfo>()>;
using ErasedFetch = std::function<QCoro::Task<std::shared_ptr<void>>(SupabaseClient *client, QString storeId)>;

struct Sink {
    std::function<void(const std::shared_ptr<void> &)> data;
    std::function<void(std::exception_ptr)> error;
    std::shared_ptr<void> empty;
};

// Starts one watch; answers what stops it.
std::function<void()> start(ClientSource client, StoreInfoReader storeInfo, QString table, ErasedFetch fetch, Sink sink,
                            QString tag);

template <typename T>
QCoro::Task<std::shared_ptr<void>> erased(std::function<QCoro::Task<T>(SupabaseClient *, QString)> fetch,
                                          SupabaseClient *client, QString storeId) {
    T value = co_await fetch(client, storeId);
    co_return std::make_shared<T>(std::move(value));
}

}  // namespace store_refetch_watch

// `fetch(client, storeId)` reads the whole result; `tag` names the watch's failures on the console.
template <typename T>
Stream<T> watchStoreByRefetch(ClientSource client, store_refetch_watch::StoreInfoReader storeInfo, QString table,
                              std::function<QCoro::Task<T>(SupabaseClient *, QString)> fetch, QString tag) {
    return Stream<T>([=](std::shared_ptr<typename Stream<T>::Handlers> handlers) -> std::function<void()> {
        store_refetch_watch::ErasedFetch typeFree = [fetch](SupabaseClient *c, QString storeId) {
            return store_refetch_watch::erased<T>(fetch, c, std::move(storeId));
        };
        store_refetch_watch::Sink sink{
            [handlers](const std::shared_ptr<void> &result) {
                if (handlers->onData) handlers->onData(*std::static_pointer_cast<T>(result));
            },
            [handlers](std::exception_ptr error) {
                if (handlers->onError) handlers->onError(error);
            },
            std::make_shared<T>()};
        return store_refetch_watch::start(client, storeInfo, table, std::move(typeFree), std::move(sink), tag);
    });
}
