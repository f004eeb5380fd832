#pragma once

#include <QList>
#include <QString>
#include <functional>
#include <memory>

#include "core/models/product_model.h"
#include "core/providers/stream.h"

class AppServices;

// The store's product catalogue, one instance per application root. Only the product lists the
// counter reads are here; the catalogue's own operations come with the product subsystem.
class CoreProductRepository {
public:
    // The root's one product repository.
    static std::shared_ptr<CoreProductRepository> instance(AppServices &services);

    // The current store's products (soft-deleted ones left out), read again after every change
    // of the store's `products` rows; a single empty list when no store can be resolved (the saved
    // session's store, else the back-end client's "x-store-id" header).
    Stream<QList<ProductModel>> watchAll() const;

private:
    CoreProductRepository(AppServices &services, std::function<QString()> uuid);
    AppServices *m_services;
    std::function<QString()> m_uuid;
};
