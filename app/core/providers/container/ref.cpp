/*
 * Passes invalidations and disposers on through owner(), which throws StateError once the build is
 * retired.
 */
#include "core/providers/container/ref.h"

#include "core/providers/container/provider_container.h"
#include "core/utils/app_error.h"

providers_detail::ElementBase &Ref::owner() const {
    if (!m_owner) throw StateError(QStringLiteral("Ref của provider đã hết hiệu lực"));
    return *m_owner;
}

void Ref::invalidate(const ProviderBase &provider) { owner().container().invalidate(provider); }

void Ref::invalidateSelf() {
    auto &o = owner();
    o.markDirty();
    o.container().flush();
}

void Ref::onDispose(std::function<void()> fn) { owner().addDisposer(std::move(fn)); }

// Takes the container as an argument instead of asking owner(), so a disposer can remove its
// listener without a live Ref.
void Ref::removeListener(ProviderContainer &c, providers_detail::ElementBase *target, quint64 serial, quint64 id) {
    c.removeListener(target, serial, id);
}
