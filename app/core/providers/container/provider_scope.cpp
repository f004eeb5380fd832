/*
 * Ties a container to a QObject tree by placing a tag under the root, and finds it again by
 * walking up the parents. The tag pairs a raw container pointer with a weak lifetime and hands out
 * the pointer only while that lifetime lasts.
 */
#include "core/providers/container/provider_scope.h"

#include <QObject>
#include <memory>

#include "core/providers/container/provider_container.h"
#include "core/utils/app_error.h"

namespace {

// A child of the scope's root, so the attachment goes with the root.
class ScopeTag : public QObject {
public:
    ScopeTag(QObject *root, ProviderContainer &container)
        : QObject(root), m_container(&container), m_life(container.lifetime()) {
        setObjectName(QStringLiteral("melvoraProviderScope"));
    }
    ProviderContainer *container() const { return m_life.expired() ? nullptr : m_container; }

private:
    ProviderContainer *m_container;
    std::weak_ptr<void> m_life;
};

const ScopeTag *tagOf(const QObject *object) {
    // Looks at direct children only; ScopeTag declares no Q_OBJECT, so qobject_cast could not tell
    // it apart.
    for (QObject *child : object->children())
        if (auto *tag = dynamic_cast<const ScopeTag *>(child)) return tag;
    return nullptr;
}

}  // namespace

void ProviderScope::attach(QObject *root, ProviderContainer &container) {
    // Keeps one tag per root; otherwise tagOf could go on finding the earlier one.
    if (const ScopeTag *old = tagOf(root)) delete old;
    new ScopeTag(root, container);
}

ProviderContainer *ProviderScope::find(const QObject *object) {
    for (const QObject *o = object; o; o = o->parent()) {
        // The nearest tag decides even when its container is gone: the result is then nullptr, and
        // outer scopes are not tried.
        if (const ScopeTag *tag = tagOf(o)) return tag->container();
    }
    return nullptr;
}

ProviderContainer &ProviderScope::of(const QObject *object) {
    if (ProviderContainer *container = find(object)) return *container;
    throw StateError(QStringLiteral("Màn hình không nằm trong phạm vi nhà cung cấp nào"));
}
