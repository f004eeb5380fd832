#include "core/repositories/core_customer_repository.h"

CoreCustomerRepository::CoreCustomerRepository(std::function<QString()> uuid) : m_uuid(std::move(uuid)) {}
