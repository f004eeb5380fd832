/*
 * Shares ownership of the operation manager, which operations() hands out.
 */
#include "core/repositories/pos_repository.h"

PosRepository::PosRepository(std::shared_ptr<PosSaleOperationManager> operations)
    : m_operations(std::move(operations)) {}
