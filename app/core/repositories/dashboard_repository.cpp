#include "core/repositories/dashboard_repository.h"

#include <QDebug>

#include "core/repositories/pos_repository.h"
#include "core/services/supabase_client.h"
#include "core/utils/app_error.h"
#include "core/utils/async_tools.h"

namespace {

const QString kChannel = QStringLiteral("store_broadcast");
const QString kEvent = QStringLiteral("checkout_completed");

struct StatsWatch {
    std::shared_ptr<Stream<PosStats>::Handlers> handlers;
    std::shared_ptr<PosRepository> figures;
    SupabaseClient *client = nullptr;
    RealtimeChannelPtr channel;
    bool cancelled = false;
    bool reading = false;
    bool readAgain = false;  // a broadcast came while a read ran
    bool delivered = false;
};

// One read at a time; broadcasts during a read make one more read after it.
QCoro::Task<> readStats(std::shared_ptr<StatsWatch> watch) {
    if (watch->reading) {
        watch->readAgain = true;
        co_return;
    }
    watch->reading = true;
    do {
        watch->readAgain = false;
        std::shared_ptr<PosRepository> figures = watch->figures;
        try {
            const PosStats stats = co_await figures->getTodayStats();
            if (watch->cancelled) break;
            watch->delivered = true;
            if (watch->handlers->onData) watch->handlers->onData(stats);
        } catch (...) {
            if (watch->cancelled) break;
            if (!watch->delivered && watch->handlers->onError) watch->handlers->onError(std::current_exception());
            else qDebug().noquote() << QStringLiteral("[Dashboard] ") + errorText(std::current_exception());
        }
    } while (watch->readAgain && !watch->cancelled);
    watch->reading = false;
}

}  // namespace

DashboardRepository::DashboardRepository(std::shared_ptr<PosRepository> figures, ClientSource client)
    : m_figures(std::move(figures)), m_client(std::move(client)) {}

Stream<PosStats> DashboardRepository::watchTodayStats() const {
    std::shared_ptr<PosRepository> figures = m_figures;
    ClientSource source = m_client;
    return Stream<PosStats>([figures, source](std::shared_ptr<Stream<PosStats>::Handlers> handlers) -> std::function<void()> {
        auto watch = std::make_shared<StatsWatch>();
        watch->handlers = std::move(handlers);
        watch->figures = figures;
        watch->client = source ? source() : nullptr;
        if (watch->client) {
            std::weak_ptr<StatsWatch> weak = watch;
            watch->channel = watch->client->channel(kChannel);
            watch->channel->onBroadcast(kEvent, [weak](const QJsonObject &) {
                if (auto w = weak.lock(); w && !w->cancelled) detach(readStats(w), QStringLiteral("Dashboard"));
            });
            watch->channel->subscribe();
        }
        detach(readStats(watch), QStringLiteral("Dashboard"));
        return [watch] {
            watch->cancelled = true;
            if (RealtimeChannelPtr channel = std::exchange(watch->channel, nullptr))
                detach(watch->client->removeChannel(channel), QStringLiteral("Dashboard"));
        };
    });
}
