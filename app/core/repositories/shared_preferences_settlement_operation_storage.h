#pragma once

#include <QString>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/repositories/settlement_operation_storage.h"

class Preferences;

// Keeps the pending operation keys of settlements and counter sales in the device's preferences
// (the preference store writes through to disk before it reports success). No cache, no state of
// its own. An absent key reads as nothing; a refused write or a removal of nothing answers false.
class SharedPreferencesSettlementOperationStorage : public SettlementOperationStorage {
public:
    explicit SharedPreferencesSettlementOperationStorage(std::shared_ptr<Preferences> preferences);

    QCoro::Task<std::optional<QString>> readString(QString key) const override;
    // Whether the preference store accepted the text.
    QCoro::Task<bool> writeString(QString key, QString value) const override;
    QCoro::Task<bool> remove(QString key) const override;

private:
    std::shared_ptr<Preferences> m_preferences;
};
