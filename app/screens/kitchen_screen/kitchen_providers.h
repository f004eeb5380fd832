#pragma once

#include <QList>
#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/providers/container/future_provider.h"
#include "core/providers/container/notifier_provider.h"
#include "core/providers/container/stream_provider.h"
#include "core/repositories/kitchen_repository.h"
#include "screens/kitchen_screen/kitchen_board_logic.h"

// The live list of the store's active tickets, from the root's kitchen repository. Dropped when
// nothing watches it (the screen and the statistics drawer), which ends its channel and poll.
extern const StreamProvider<QList<TicketWithItems>> kitchenTicketsProvider;

// The board's station filter ("all", "nong" or "nuoc"); it stays for the whole run.
class StationNotifier : public Notifier<QString> {
public:
    QString build(Ref &) override { return kitchen::kAll; }
    void set(const QString &value) { setState(value); }
};
extern const NotifierProvider<StationNotifier> stationFilterProvider;

// One table label (or "Phiếu bếp") per ticket that became done after the provider started; its
// own ticket stream.
extern const StreamProvider<QString> kitchenReadyStreamProvider;

// The store's cancellation notices of the last 30 minutes (the store read once when it starts).
extern const StreamProvider<QList<VoidNoticeModel>> voidNoticesProvider;

// Today's figures, computed afresh on every change of the live list.
extern const FutureProvider<kitchen::KitchenStats> kitchenStatsProvider;

// Kitchen staff hear the kitchen's sounds; every other role does not.
bool shouldPlayKitchenSoundsForRole(const std::optional<QString> &role);

// The kitchen's bell, done and alarm sounds, shared by every opening of the screen. A sound
// that cannot be played falls back to touch feedback; nothing fails.
class KitchenSoundService {
public:
    KitchenSoundService() = delete;

    static inline bool muted = false;

    static QCoro::Task<> playBell();
    static QCoro::Task<> playDone();
    // Not silenced by `muted`: a late ticket must be heard.
    static QCoro::Task<> playAlarm();

    // Test hook: the players are made again from the current factory at their next use.
    static void resetPlayersForTests();
};
