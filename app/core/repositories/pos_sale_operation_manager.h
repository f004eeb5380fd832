#pragma once

#include <memory>

class SharedPreferencesSettlementOperationStorage;

// Keeper of the counter sale's pending idempotency key, in the preference-backed storage. Its
// operations come with the point-of-sale subsystem.
class PosSaleOperationManager {
public:
    explicit PosSaleOperationManager(std::shared_ptr<SharedPreferencesSettlementOperationStorage> storage);

    const std::shared_ptr<SharedPreferencesSettlementOperationStorage> &storage() const { return m_storage; }

private:
    std::shared_ptr<SharedPreferencesSettlementOperationStorage> m_storage;
};
