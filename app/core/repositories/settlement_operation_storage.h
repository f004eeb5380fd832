#pragma once

#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

// A small asynchronous key-value store for pending operation keys.
class SettlementOperationStorage {
public:
    virtual ~SettlementOperationStorage() = default;
    virtual QCoro::Task<std::optional<QString>> readString(QString key) const = 0;
    // Whether the value was stored.
    virtual QCoro::Task<bool> writeString(QString key, QString value) const = 0;
    // Whether a value was removed.
    virtual QCoro::Task<bool> remove(QString key) const = 0;
};
