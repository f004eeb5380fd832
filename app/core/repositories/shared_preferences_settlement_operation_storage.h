#pragma once

#include <QString>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class Preferences;

// Keeps the pending operation keys of settlements and counter sales in the device's preferences
// (the preference store writes through to disk before it reports success). No cache, no state of
// its own.
class SharedPreferencesSettlementOperationStorage {
public:
    explicit SharedPreferencesSettlementOperationStorage(std::shared_ptr<Preferences> preferences);

    QCoro::Task<std::optional<QString>> readString(QString key) const;
    // Whether the preference store accepted the text.
    QCoro::Task<bool> writeString(QString key, QString value) const;
    QCoro::Task<bool> remove(QString key) const;

private:
    std::shared_ptr<Preferences> m_preferences;
};
