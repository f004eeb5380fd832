#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include <qcoro/qcorotask.h>

#include "modules/pos/models/cart_state.h"
#include "core/providers/container/provider.h"
#include "core/providers/container/state_provider.h"

class ProviderContainer;
class SupabaseClient;

// The store's "kitchen" module is loaded and switched on (false while loading or failed).
extern const Provider<bool> posKitchenModuleActiveProvider;

// A counter send whose outcome is not known: the answer was lost and checking the lines failed
// too. Until it is settled the next kitchen send and the checkout settle it first.
struct DoubtfulKitchenSend {
    QString storeId;
    QStringList sessionLineIds;
    QStringList cartLineIds;
    std::optional<QString> openedSession;
    QString startIso;
    bool operator==(const DoubtfulKitchenSend &) const = default;
};
extern const StateProvider<std::optional<DoubtfulKitchenSend>> posKitchenDoubtProvider;

namespace poskitchen {

// The hidden take-away zone of a store: the same name-based id on every device.
QString takeawayZoneId(const QString &storeId);
// The session line's note: the per-line note, then the general one after "📋 ", joined by " | ".
std::optional<QString> sessionLineNote(const QString &lineNote, const std::optional<QString> &generalNote);
// Σ whole part of the quantities of the lines not yet sent.
qint64 unsentQuantity(const CartState &cart);
// At least one line and nothing left to send.
bool allSent(const CartState &cart);
// The day's key for the take-away number (local date, yyyy-MM-dd).
QString takeawayPreferenceKey(const QString &storeId);

enum class Settlement { Delivered, CleanedUp, CleanupFailed };

struct SendOutcome {
    enum class Status { NoStore, Sent, Failed, StillInDoubt } status = Status::Failed;
    std::optional<int> round;
    QString label;
    qint64 quantity = 0;
    // The success or failure text the till shows.
    QString message() const;
};

// Opens a new take-away session on a free (or new) take-away table of the store; one retry on a
// fresh table when another device took the same table at the same moment (23505).
QCoro::Task<QString> openTakeawaySession(SupabaseClient *client, QString storeId, QString startIso);
// After a failed send: Delivered when the send's lines were found and none is still unsent (only
// the answer was lost); otherwise this send's unsent lines are removed and the session it opened cancelled.
QCoro::Task<Settlement> settleFailedSend(SupabaseClient *client, QStringList lineIds,
                                         std::optional<QString> openedSession, QString startIso);
// Sends `lines` of the cart as the next round of its take-away session, and books the outcome
// on the cart. The sending flag is the caller's.
QCoro::Task<SendOutcome> sendCartToKitchen(ProviderContainer *container, QList<CartLine> lines,
                                           QHash<QString, QString> lineNotes, std::optional<QString> generalNote);
// Settles a doubtful send of the current store, if any; true when none is left in doubt.
QCoro::Task<bool> settleDoubtfulSend(ProviderContainer *container);

// Forgets which stores' take-away zones are known (a new run of the application).
void resetKnownZonesForTests();

}  // namespace poskitchen
