#pragma once

#include <memory>

#include "core/models/order_model.h"
#include "core/providers/stream.h"
#include "core/services/paged_query.h"

class PosRepository;

// The dashboard's figures of the day for the signed-in store.
class DashboardRepository {
public:
    DashboardRepository(std::shared_ptr<PosRepository> figures, ClientSource client);

    // Read on listening and again on every "checkout_completed" broadcast of "store_broadcast"
    // (another device of the store booked a sale; the back end delivers only the own store's).
    // A failed read before the first figures reaches the listener; later ones are dropped.
    Stream<PosStats> watchTodayStats() const;

private:
    std::shared_ptr<PosRepository> m_figures;
    ClientSource m_client;
};
