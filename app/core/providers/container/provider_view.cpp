/*
 * Runs a view's callback as an element that has no declaration and is always eager, so going stale
 * queues it for the container's next flush. The container knows it by raw pointer in m_views,
 * while the ProviderView owns and deletes it.
 */
#include "core/providers/container/provider_view.h"

class ProviderView::Element : public providers_detail::ElementBase {
public:
    Element(ProviderContainer &c, std::function<void(Ref &)> build)
        : providers_detail::ElementBase(c, nullptr), m_build(std::move(build)) {}
    bool isEager() const override { return true; }
    void removeListener(quint64) override {}
    int builds = 0;

protected:
    void build(Ref &ref) override {
        ++builds;
        m_build(ref);
    }

private:
    std::function<void(Ref &)> m_build;
};

ProviderView::ProviderView(std::function<void(Ref &)> build, ProviderContainer &container)
    : m_containerAlive(container.m_life), m_container(&container), m_element(new Element(container, std::move(build))) {
    container.m_views.insert(m_element);
    try {
        m_element->ensureFresh();
    } catch (...) {
        // A constructor that throws gets no destructor call, so the same cleanup is done here.
        container.m_views.erase(m_element);
        m_element->disposeForGood();
        container.unregisterElement(m_element);
        delete m_element;
        throw;
    }
}

ProviderView::~ProviderView() {
    // Once the container is gone, its dispose has already cut the edges, and only the memory is
    // left to free.
    if (!m_containerAlive.expired()) {
        m_container->m_views.erase(m_element);
        m_element->disposeForGood();
        m_container->unregisterElement(m_element);
    }
    delete m_element;
}

int ProviderView::buildCount() const { return m_element->builds; }
