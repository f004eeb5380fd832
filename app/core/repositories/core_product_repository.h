#pragma once

#include <QList>
#include <QString>
#include <functional>
#include <memory>

#include "core/models/product_model.h"
#include "core/providers/stream.h"

// The store's product catalogue, one instance for the process. Only the product lists the
// counter reads are here; the catalogue's own operations come with the product subsystem.
class CoreProductRepository {
public:
    static std::shared_ptr<CoreProductRepository> instance();

    // The current store's products (soft-deleted ones left out), read again after every change
    // of the store's `products` rows; a single empty list when no store can be resolved (the saved
    // session's store, else the back-end client's "x-store-id" header).
    Stream<QList<ProductModel>> watchAll() const;

private:
    explicit CoreProductRepository(std::function<QString()> uuid);
    std::function<QString()> m_uuid;
};
