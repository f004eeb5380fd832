#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/utils/argument_error.h"
#include "core/utils/await_guard.h"
#include "core/utils/decimal.h"

class SettlementOperationStorage;

// The table settlement's idempotency keys: one pending key per store and session, kept on the
// device and reused while what is paid stays the same, so a retry after a lost reply is answered
// by the back end with the first settlement.
class SettlementOperationManager : public AwaitOwner {
public:
    using KeyGenerator = std::function<QString()>;

    explicit SettlementOperationManager(std::shared_ptr<SettlementOperationStorage> storage, KeyGenerator keys = {});

    // The checkout's discount and surcharge, counted in whole đồng (halves away from zero). A real
    // value becomes a Decimal at its edge (Decimal::fromDouble), where NaN and infinities have none.
    QCoro::Task<QString> getOrCreatePersistentKey(std::optional<QString> couponCode, std::optional<QString> customerId,
                                                  QString paymentMethod, int pointsUsed, QString sessionId,
                                                  Decimal discount, Decimal surcharge, QString storeId);
    QCoro::Task<> clearPersistent(QString sessionId, QString storeId);

    static QString computeIntentFingerprint(const std::optional<QString> &couponCode,
                                            const std::optional<QString> &customerId, const QString &paymentMethod,
                                            int pointsUsed, const QString &sessionId, Decimal discount, Decimal surcharge);
    // Halves away from zero; throws ArgumentError for NaN and infinities.
    static qint64 normalizeMoney(double value);
    static QString _scope(const QString &storeId, const QString &sessionId);

private:
    QCoro::Task<QString> keyFor(QString fingerprint, QString sessionId, QString storeId);

    std::shared_ptr<SettlementOperationStorage> m_storage;
    KeyGenerator m_keys;
    std::optional<QString> m_scope;
    std::optional<QString> m_cachedKey;
    std::optional<QString> m_cachedFingerprint;
};
