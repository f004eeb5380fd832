#pragma once

#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

#include "modules/pos/models/cart_state.h"
#include "core/providers/container/provider.h"

class ProviderContainer;

// A counter cart that went to the kitchen and is not paid yet is kept on the device, so that a
// restart does not lose an order the kitchen is already making. Only such a cart is kept, and
// only its lines, their kitchen bookkeeping, its take-away number and its order note.
namespace poskept {

QString preferenceKey(const QString &storeId);
QString encode(const CartState &cart);
// None for a text that is no kept cart.
std::optional<CartState> decode(const QString &text);

// The kept cart of the current store put back into an empty cart, when at least one of its
// kitchen sessions is still open on the server (a record whose sessions were all closed is
// forgotten); answers the cart's kitchen label when it was put back.
QCoro::Task<std::optional<QString>> restore(ProviderContainer *container);

}  // namespace poskept

// Writes the current store's cart on every change while it holds a kitchen session, and forgets
// it once the cart is paid or thrown away. Read once to start it; it lives with the container.
extern const Provider<bool> posKeptCartWriterProvider;
