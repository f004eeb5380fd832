#pragma once

#include <QString>
#include <functional>

// The store's customers. Its operations come with the loyalty subsystem; the registry only
// builds it.
class CoreCustomerRepository {
public:
    explicit CoreCustomerRepository(std::function<QString()> uuid);

private:
    std::function<QString()> m_uuid;
};
