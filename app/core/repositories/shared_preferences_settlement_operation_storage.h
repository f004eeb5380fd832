#pragma once

// Keeps the pending operation keys of settlements and counter sales in the device's preferences.
// Its operations come with the table-settlement subsystem; the registry only builds it.
class SharedPreferencesSettlementOperationStorage {
public:
    SharedPreferencesSettlementOperationStorage();
};
