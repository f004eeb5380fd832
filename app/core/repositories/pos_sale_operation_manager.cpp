/*
 * Shares ownership of the storage, which storage() hands out.
 */
#include "core/repositories/pos_sale_operation_manager.h"

PosSaleOperationManager::PosSaleOperationManager(std::shared_ptr<SharedPreferencesSettlementOperationStorage> storage)
    : m_storage(std::move(storage)) {}
