/*
 * Supplies the kitchen screen with live ticket data and plays its sounds. The active-ticket stream
 * is the base: the statistics future watches it only to be run again, while the ready stream opens
 * its own subscription to the repository and turns whole lists into single announcements. The
 * streams and the future are auto-disposed, the station filter is not. The sound functions share
 * two players made at first use, one for the bell and one for the alarm, and turn to haptics when
 * play() returns false.
 */
#include "screens/kitchen_screen/kitchen_providers.h"

#include <chrono>
#include <memory>

#include "core/clock/clock.h"
#include "core/models/staff_role_rules.h"
#include "core/providers/app_providers.h"
#include "core/providers/container/ref.h"
#include "core/services/app_services.h"
#include "core/services/session_keys.h"
#include "core/storage/preferences.h"
#include "core/utils/async_tools.h"
#include "platform/haptics.h"
#include "platform/sound/sound_player.h"

using namespace std::chrono_literals;

namespace {

const QString kBell = QStringLiteral("sounds/kitchen_bell.wav");
const QString kAlarm = QStringLiteral("sounds/kitchen_alarm.m4a");

struct Players {
    std::unique_ptr<SoundPlayer> bell;
    std::unique_ptr<SoundPlayer> alarm;
};

Players &players() {
    static Players p;
    return p;
}

SoundPlayer &bellPlayer() {
    if (!players().bell) players().bell = SoundPlayers::create();
    return *players().bell;
}

SoundPlayer &alarmPlayer() {
    if (!players().alarm) players().alarm = SoundPlayers::create();
    return *players().alarm;
}

// The first list a one-shot stream gives; its error is rethrown.
template <class T>
QCoro::Task<T> firstOf(Stream<T> stream) {
    // Held by shared_ptr in all three callbacks, so one that runs late still finds live memory.
    struct State {
        OneShotEvent done;
        std::optional<T> value;
        std::exception_ptr error;
    };
    auto state = std::make_shared<State>();
    StreamSubscription sub = stream.listen(
        [state](const T &v) {
            // The first outcome wins: a later value or error is dropped, though the event is fired
            // again.
            if (!state->value && !state->error) state->value = v;
            state->done.fire();
        },
        [state](std::exception_ptr e) {
            if (!state->value && !state->error) state->error = e;
            state->done.fire();
        },
        [state] { state->done.fire(); });
    auto waiter = state->done.wait();
    co_await waiter;
    sub.cancel();
    if (state->error) std::rethrow_exception(state->error);
    // A stream that closes with neither value nor error gives a default T, here an empty list.
    co_return state->value.value_or(T{});
}

QCoro::Task<kitchen::KitchenStats> computeStats(std::shared_ptr<KitchenRepository> repository) {
    Stream<QList<KitchenTicketModel>> stream = repository->watchAllTodayTickets();
    const QList<KitchenTicketModel> today = co_await firstOf(std::move(stream));
    co_return kitchen::computeKitchenStats(today, Clock::nowLocal());
}

}  // namespace

const StreamProvider<QList<TicketWithItems>> kitchenTicketsProvider{
    QStringLiteral("kitchenTicketsProvider"),
    [](Ref &ref) { return ref.watch(kitchenRepositoryProvider)->watchActiveTickets(); }, ProviderLifetime::AutoDispose};

const NotifierProvider<StationNotifier> stationFilterProvider{QStringLiteral("stationFilterProvider")};

const StreamProvider<QString> kitchenReadyStreamProvider{
    QStringLiteral("kitchenReadyStreamProvider"),
    [](Ref &ref) {
        std::shared_ptr<KitchenRepository> repository = ref.watch(kitchenRepositoryProvider);
        return Stream<QString>([repository](auto handlers) -> std::function<void()> {
            struct Ready {
                // With a start of 10:00:00, a ticket done at 9:59:58 stays quiet and one done at
                // 10:00:03 is announced.
                qint64 start = Clock::nowMs();
                QSet<QString> announced;
            };
            auto ready = std::make_shared<Ready>();
            StreamSubscription inner = repository->watchActiveTickets().listen(
                [ready, handlers](const QList<TicketWithItems> &list) {
                    for (const TicketWithItems &t : list) {
                        if (t.ticket.status != kitchen_status::xong || ready->announced.contains(t.ticket.id)) continue;
                        // Recorded even if the time test below fails, so each ticket is judged
                        // once per subscription.
                        ready->announced.insert(t.ticket.id);
                        if (t.ticket.doneAt && *t.ticket.doneAt >= ready->start && handlers->onData)
                            handlers->onData(t.ticket.tableLabel.value_or(QStringLiteral("Phiếu bếp")));
                    }
                });
            return [inner]() mutable { inner.cancel(); };
        });
    },
    ProviderLifetime::AutoDispose};

const StreamProvider<QList<VoidNoticeModel>> voidNoticesProvider{
    QStringLiteral("voidNoticesProvider"),
    [](Ref &ref) {
        AppServices &services = appServices(ref);
        const QString store = services.preferences().getString(session_keys::storeId).value_or(QString());
        // Without a store id there is nothing to query; the stream below then gives one empty
        // list, so watchers get a value instead of waiting.
        if (!store.isEmpty()) return watchVoidNotices(services, store);
        return Stream<QList<VoidNoticeModel>>([](auto handlers) -> std::function<void()> {
            if (handlers->onData) handlers->onData({});
            return {};
        });
    },
    ProviderLifetime::AutoDispose};

const FutureProvider<kitchen::KitchenStats> kitchenStatsProvider{
    QStringLiteral("kitchenStatsProvider"),
    [](Ref &ref) -> QCoro::Task<kitchen::KitchenStats> {
        // The value is dropped: this watch is there for the dependency, while the figures come
        // from the stream of today's tickets.
        ref.watch(kitchenTicketsProvider);
        return computeStats(ref.watch(kitchenRepositoryProvider));
    },
    ProviderLifetime::AutoDispose};

bool shouldPlayKitchenSoundsForRole(const std::optional<QString> &role) {
    return staff_role_rules::canonicalRole(role.value_or(QString())) == QLatin1String("kitchen");
}

QCoro::Task<> KitchenSoundService::playBell() {
    if (muted) co_return;
    SoundPlayer &player = bellPlayer();
    // Cuts off a bell that is still ringing, so the new ring starts from silence.
    player.stop();
    if (!player.play(kBell, 0.85)) Haptics::heavyImpact();
}

QCoro::Task<> KitchenSoundService::playDone() {
    if (muted) co_return;
    if (!bellPlayer().play(kBell, 0.6)) {
        Haptics::lightImpact();
        co_return;
    }
    co_await sleepFor(350ms);
    // The player is fetched again rather than kept in a reference across the pause, because a
    // reset in between would destroy it.
    if (!bellPlayer().play(kBell, 0.6)) {
        Haptics::lightImpact();
        co_return;
    }
    Haptics::lightImpact();
}

QCoro::Task<> KitchenSoundService::playAlarm() {
    // When the sound cannot play, two vibrations 400 ms apart take its place.
    if (alarmPlayer().play(kAlarm, 1.0)) co_return;
    Haptics::vibrate();
    co_await sleepFor(400ms);
    Haptics::vibrate();
}

// Destroys both players, so no SoundPlayer reference may be held across this call.
void KitchenSoundService::resetPlayersForTests() { players() = Players{}; }
