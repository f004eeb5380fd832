#pragma once

#include <QString>
#include <functional>
#include <memory>

class CoreProductRepository;

// The stock repository over the shared product catalogue. Its stock operations come with the
// inventory subsystem; the registry only builds it.
class KhoRepository {
public:
    KhoRepository(std::shared_ptr<CoreProductRepository> products, std::function<QString()> uuid);

    const std::shared_ptr<CoreProductRepository> &products() const { return m_products; }

private:
    std::shared_ptr<CoreProductRepository> m_products;
    std::function<QString()> m_uuid;
};
