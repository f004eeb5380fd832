#pragma once

#include <functional>
#include <memory>

#include "core/providers/container/provider_container.h"

// The link between a view and the providers it shows: `build` runs now, and again each time
// a provider it watched (through the Ref it is given) changes, until the view is destroyed.
class ProviderView {
public:
    ProviderView(std::function<void(Ref &)> build, ProviderContainer &container);
    ~ProviderView();
    ProviderView(const ProviderView &) = delete;
    ProviderView &operator=(const ProviderView &) = delete;

    int buildCount() const;

private:
    class Element;
    std::weak_ptr<void> m_containerAlive;
    ProviderContainer *m_container;
    Element *m_element;
};
