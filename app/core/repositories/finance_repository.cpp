#include "core/repositories/finance_repository.h"

FinanceRepository::FinanceRepository(std::function<QString()> uuid) : m_uuid(std::move(uuid)) {}
