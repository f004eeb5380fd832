#pragma once

class ProviderContainer;
class QObject;

// The provider container a tree of objects lives in: the root attaches its container to its
// window, and every widget shown inside finds it through its parents. A widget made before it is
// shown takes its container in its constructor instead.
namespace ProviderScope {

// `container` must outlive the attachment; a destroyed container is found no more.
void attach(QObject *root, ProviderContainer &container);
// The container of the nearest attached ancestor (the object itself included), or nullptr.
ProviderContainer *find(const QObject *object);
// As find; throws StateError when the object is shown in no scope.
ProviderContainer &of(const QObject *object);

}  // namespace ProviderScope
