/*
 * Hands out an idempotency key for settling a table and stores it before anyone can use it. The
 * payment's details are hashed into a fingerprint; keyFor returns the stored key while the
 * fingerprint matches and otherwise makes a new key that replaces it. Members cache one store and
 * session at a time, and storage is read again when that scope changes. After an await the guard
 * is consulted before members are touched, since the manager may be gone by then.
 */
#include "modules/qr_order/services/settlement_operation_manager.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>
#include <cmath>

#include "core/repositories/settlement_operation_storage.h"

namespace {

// A JSON string literal of `s`.
QString quoted(const QString &s) {
    // Qt writes only whole documents, so the string is wrapped in an array and the brackets are
    // cut off: ["a"] becomes "a" with its quotes and escapes kept.
    return QString::fromUtf8(QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
}

QString sha256Hex(const QString &text) {
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString moneyText(double value) {
    if (std::isnan(value)) return QStringLiteral("NaN");
    if (std::isinf(value)) return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    return QString::number(value);
}

}  // namespace

SettlementOperationManager::SettlementOperationManager(std::shared_ptr<SettlementOperationStorage> storage,
                                                       KeyGenerator keys)
    : m_storage(std::move(storage)), m_keys(std::move(keys)) {}

qint64 SettlementOperationManager::normalizeMoney(double value) {
    if (!std::isfinite(value))
        throw ArgumentError(QStringLiteral("Financial intent money values must be finite numbers, got: ") + moneyText(value));
    // 2.5 becomes 3 and -2.5 becomes -3.
    return qint64(std::round(value));  // std::round: halves away from zero
}

QString SettlementOperationManager::computeIntentFingerprint(const std::optional<QString> &couponCode,
                                                             const std::optional<QString> &customerId,
                                                             const QString &paymentMethod, int pointsUsed,
                                                             const QString &sessionId, Decimal discount,
                                                             Decimal surcharge) {
    // Order and normalisation are part of the stored format: changing either gives the same
    // payment a new fingerprint, and so a new key. Case is ignored for the method and the coupon
    // only, and a missing customer or coupon equals an empty one. Session S1 paid by "Cash" with a
    // discount of 5000 and nothing else gives "S1:cash::0::0:5000".
    const QStringList fields{sessionId.trimmed(),
                             paymentMethod.trimmed().toLower(),
                             customerId ? customerId->trimmed() : QString(),
                             QString::number(pointsUsed),
                             couponCode ? couponCode->trimmed().toLower() : QString(),
                             QString::number(surcharge.roundToWhole()),
                             QString::number(discount.roundToWhole())};
    return sha256Hex(fields.join(QLatin1Char(':')));
}

QString SettlementOperationManager::_scope(const QString &storeId, const QString &sessionId) {
    // Ids are trimmed before hashing, so stray spaces do not lead to a second entry for the same
    // session.
    return QStringLiteral("settlement_v5_pending:") + sha256Hex(storeId.trimmed() + QLatin1Char(':') + sessionId.trimmed());
}

QCoro::Task<QString> SettlementOperationManager::getOrCreatePersistentKey(
    std::optional<QString> couponCode, std::optional<QString> customerId, QString paymentMethod, int pointsUsed,
    QString sessionId, Decimal discount, Decimal surcharge, QString storeId) {
    const QString fingerprint =
        computeIntentFingerprint(couponCode, customerId, paymentMethod, pointsUsed, sessionId, discount, surcharge);
    co_return co_await keyFor(fingerprint, sessionId, storeId);
}

QCoro::Task<QString> SettlementOperationManager::keyFor(QString fingerprint, QString sessionId, QString storeId) {
    const AwaitGuard guard(this);
    // Held here: the storage's own call must not outlive it if the manager goes meanwhile.
    const std::shared_ptr<SettlementOperationStorage> storage = m_storage;
    const QString scope = _scope(storeId, sessionId);
    // The cache is emptied before the read is awaited, so a key of the previous session can never
    // be returned for this one.
    if (m_scope != scope) {
        m_scope = scope;
        m_cachedKey.reset();
        m_cachedFingerprint.reset();
        const std::optional<QString> stored = co_await storage->readString(scope);
        guard.require();
        if (stored) {
            QJsonParseError error{};
            const QJsonDocument doc = QJsonDocument::fromJson(stored->toUtf8(), &error);
            // Damaged means not a JSON object, or a member of the wrong type. A missing or null
            // member is no damage; it just leaves that half of the cache empty.
            bool damaged = error.error != QJsonParseError::NoError || !doc.isObject();
            if (!damaged) {
                const QJsonObject o = doc.object();
                const QJsonValue key = o.value(QStringLiteral("idempotency_key"));
                const QJsonValue print = o.value(QStringLiteral("fingerprint"));
                if (key.isString()) m_cachedKey = key.toString();
                else if (!key.isUndefined() && !key.isNull()) damaged = true;
                if (print.isString()) m_cachedFingerprint = print.toString();
                else if (!print.isUndefined() && !print.isNull()) damaged = true;
            }
            if (damaged) {
                // The entry is dropped and the call goes on to make a new key, so damage does not
                // block the payment.
                co_await storage->remove(scope);
                guard.require();
            }
        }
    }
    // Both halves are needed: an empty fingerprint equals no text, so a key read without one is
    // not reused.
    if (m_cachedKey && m_cachedFingerprint == fingerprint) {
        // A copy: the promise moves what it is given, and the cache keeps its key.
        QString cached = *m_cachedKey;
        co_return cached;
    }
    const QString key = m_keys ? m_keys() : QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Members in their fixed order: idempotency_key, fingerprint, store_id, session_id.
    const QString text = QStringLiteral("{\"idempotency_key\":") + quoted(key) + QStringLiteral(",\"fingerprint\":") +
                         quoted(fingerprint) + QStringLiteral(",\"store_id\":") + quoted(storeId) +
                         QStringLiteral(",\"session_id\":") + quoted(sessionId) + QLatin1Char('}');
    // Written before the key is returned. If the write is refused the call fails, because a key
    // known only in memory would be lost on a restart and a retry would then carry a different
    // one.
    const bool written = co_await storage->writeString(scope, text);
    if (!written) throw StateError(QStringLiteral("Không thể lưu khóa thanh toán an toàn trên thiết bị"));
    // The key is stored: it is the answer whether or not this manager is still there to cache it.
    if (guard) {
        m_cachedKey = key;
        m_cachedFingerprint = fingerprint;
    }
    co_return key;
}

QCoro::Task<> SettlementOperationManager::clearPersistent(QString sessionId, QString storeId) {
    const AwaitGuard guard(this);
    const std::shared_ptr<SettlementOperationStorage> storage = m_storage;
    const QString scope = _scope(storeId, sessionId);
    co_await storage->remove(scope);
    // Another session may have been loaded during the removal, and its cache must stay. Clearing
    // the scope as well makes the next request read storage again.
    if (guard && m_scope == scope) {
        m_scope.reset();
        m_cachedKey.reset();
        m_cachedFingerprint.reset();
    }
}
