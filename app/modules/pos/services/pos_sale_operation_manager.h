#pragma once

#include <QString>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/utils/canonical_json.h"

class SharedPreferencesSettlementOperationStorage;

// Keeper of the counter sale's pending record, one per store and device, under
// "pos_sale_v1_pending:<store>": {fingerprint, idempotency_key, intent}. While a record is
// stored only the same intent (same fingerprint) gets its key; every other sale of that store is
// refused until the record is acknowledged or rejected for good. All access to one store's record
// runs one step after another, across every manager of the process.
class PosSaleOperationManager {
public:
    explicit PosSaleOperationManager(std::shared_ptr<SharedPreferencesSettlementOperationStorage> storage);

    static QString preferenceKey(const QString &storeId);
    // Where a damaged record is kept once a manager has released it.
    static QString damagedKey(const QString &storeId, qint64 ms);
    // SHA-256 of the intent's canonical bytes, 64 lower-case hex digits.
    static QString fingerprint(const JsonObject &intent);

    // The stored key for this intent, or a new one written (synced) before it is returned.
    QCoro::Task<QString> getOrCreateKey(JsonObject intent, QString storeId) const;
    // The decoded record; a text that is not a JSON object throws its decoding error.
    QCoro::Task<std::optional<JsonObject>> pending(QString storeId) const;
    // The record's text as stored, decodable or not.
    QCoro::Task<std::optional<QString>> pendingText(QString storeId) const;
    // Removes the record when it holds `idempotencyKey`; another key's record stays.
    QCoro::Task<> clear(QString storeId, QString idempotencyKey) const;
    // Moves the record, still exactly `text`, to damagedKey(store, ms) and removes it; false when
    // the record changed meanwhile.
    QCoro::Task<bool> releaseDamaged(QString storeId, QString text, qint64 ms) const;

    const std::shared_ptr<SharedPreferencesSettlementOperationStorage> &storage() const { return m_storage; }

private:
    std::shared_ptr<SharedPreferencesSettlementOperationStorage> m_storage;
};
