/*
 * Keeps the product repository and id function it is given.
 */
#include "core/repositories/kho_repository.h"

KhoRepository::KhoRepository(std::shared_ptr<CoreProductRepository> products, std::function<QString()> uuid)
    : m_products(std::move(products)), m_uuid(std::move(uuid)) {}
