/*
 * Keeps at most one pending sale record per store in preference storage, so that a retried
 * checkout reuses its idempotency key instead of getting a new one. getOrCreateKey stores the key
 * with the sale's intent and fingerprint before handing it out, and clear removes the record once
 * the caller passes that same key back. While a record stands, a different intent is refused.
 * pendingText gives the raw record, which releaseDamaged needs to move it aside under another key.
 * Storage is touched only while holding the store's turn in a process-wide queue, so a read and
 * the write that depends on it are not interleaved with another manager's.
 */
#include "modules/pos/services/pos_sale_operation_manager.h"

#include <QCryptographicHash>
#include <QHash>
#include <QUuid>

#include "core/repositories/shared_preferences_settlement_operation_storage.h"
#include "core/utils/app_error.h"
#include "core/utils/async_serial_lock.h"

namespace {

const QString kUnconfirmed = QStringLiteral(
    "Còn thanh toán POS chưa rõ kết quả. Giữ nguyên giỏ hàng và phương thức để thử lại; không tạo đơn mới trước "
    "khi đối soát.");

// One queue per preference key for the whole process: every repository and manager, also one
// rebuilt by its provider, takes its turn on the same record.
AsyncSerialLock &queueOf(const QString &key) {
    static QHash<QString, AsyncSerialLock> queues;
    return queues[key];
}

// Throws JsonFormatError for JSON that is not an object, such as an array, so callers meet one
// error type for a record of the wrong shape.
JsonObject decodeRecord(const QString &text) {
    const JsonValue value = CanonicalJson::read(text);
    if (value.type() != JsonValue::Type::Object)
        throw JsonFormatError(QStringLiteral("Bản ghi chờ đối soát không phải đối tượng JSON"), 0);
    return value.toObject();
}

}  // namespace

PosSaleOperationManager::PosSaleOperationManager(std::shared_ptr<SharedPreferencesSettlementOperationStorage> storage)
    : m_storage(std::move(storage)) {}

QString PosSaleOperationManager::preferenceKey(const QString &storeId) {
    return QStringLiteral("pos_sale_v1_pending:") + storeId;
}

// Store "s1" at 1700000000000 gives "pos_sale_v1_damaged:s1:1700000000000"; the time keeps copies
// made at different moments apart.
QString PosSaleOperationManager::damagedKey(const QString &storeId, qint64 ms) {
    return QStringLiteral("pos_sale_v1_damaged:%1:%2").arg(storeId).arg(ms);
}

// SHA-256 over the canonical JSON bytes, as 64 hex digits. Any change to the intent's written form
// changes it, and a retry then no longer matches the stored record.
QString PosSaleOperationManager::fingerprint(const JsonObject &intent) {
    return QString::fromLatin1(
        QCryptographicHash::hash(CanonicalJson::write(JsonValue(intent)), QCryptographicHash::Sha256).toHex());
}

QCoro::Task<QString> PosSaleOperationManager::getOrCreateKey(JsonObject intent, QString storeId) const {
    // Held here: the manager may go while the queue's turn or the storage is awaited.
    const std::shared_ptr<SharedPreferencesSettlementOperationStorage> storage = m_storage;
    const QString key = preferenceKey(storeId);
    auto turn = queueOf(key).acquire();
    // The guard lives to the end of the coroutine, so the turn covers the read, the comparison and
    // the write. Two simultaneous calls for one store therefore cannot both find no record and
    // create two keys.
    auto guard = co_await turn;
    const QString print = fingerprint(intent);
    const std::optional<QString> stored = co_await storage->readString(key);
    if (!stored) {
        const QString idempotencyKey = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const JsonObject record{{QStringLiteral("fingerprint"), print},
                                {QStringLiteral("idempotency_key"), idempotencyKey},
                                {QStringLiteral("intent"), intent}};
        const QString recordText = QString::fromUtf8(CanonicalJson::write(JsonValue(record)));
        const bool written = co_await storage->writeString(key, recordText);
        // The key is returned only after the write succeeded; otherwise a sale could be sent under
        // a key that no later retry would find.
        if (!written) throw StateError(QStringLiteral("Không thể lưu khóa chống thanh toán POS trùng"));
        co_return idempotencyKey;
    }
    JsonObject record;
    try {
        record = decodeRecord(*stored);
    } catch (const JsonFormatError &) {
        // An undecodable record is left in place and blocks new sales, since it may stand for a
        // payment that went through.
        throw StateError(QStringLiteral("Khóa thanh toán POS bị lỗi; cần đối soát trước khi tạo đơn mới"));
    }
    const JsonValue storedKey = record.value(QStringLiteral("idempotency_key"));
    // The same intent gets the stored key back. A changed one, or a record whose key is missing,
    // empty or not a string, ends in the unconfirmed error with the record untouched.
    if (record.value(QStringLiteral("fingerprint")) == JsonValue(print) && storedKey.type() == JsonValue::Type::String &&
        !storedKey.toString().isEmpty())
        co_return storedKey.toString();
    throw StateError(kUnconfirmed);
}

// Takes no turn itself, as pendingText does. A record that is not an object surfaces as
// JsonFormatError, not as none.
QCoro::Task<std::optional<JsonObject>> PosSaleOperationManager::pending(QString storeId) const {
    const std::optional<QString> text = co_await pendingText(storeId);
    if (!text) co_return std::nullopt;
    co_return decodeRecord(*text);
}

QCoro::Task<std::optional<QString>> PosSaleOperationManager::pendingText(QString storeId) const {
    const std::shared_ptr<SharedPreferencesSettlementOperationStorage> storage = m_storage;
    const QString key = preferenceKey(storeId);
    auto turn = queueOf(key).acquire();
    auto guard = co_await turn;
    co_return co_await storage->readString(key);
}

QCoro::Task<> PosSaleOperationManager::clear(QString storeId, QString idempotencyKey) const {
    const std::shared_ptr<SharedPreferencesSettlementOperationStorage> storage = m_storage;
    const QString key = preferenceKey(storeId);
    auto turn = queueOf(key).acquire();
    auto guard = co_await turn;
    const std::optional<QString> stored = co_await storage->readString(key);
    if (!stored) co_return;
    const JsonObject record = decodeRecord(*stored);
    // A late confirmation of an earlier sale must not remove the record of a newer one, so another
    // key leaves it alone without an error.
    if (record.value(QStringLiteral("idempotency_key")) != JsonValue(idempotencyKey)) co_return;
    if (!co_await storage->remove(key))
        throw StateError(QStringLiteral("Không thể xóa khóa thanh toán đã xác nhận; thử lại để đối soát"));
}

QCoro::Task<bool> PosSaleOperationManager::releaseDamaged(QString storeId, QString text, qint64 ms) const {
    const std::shared_ptr<SharedPreferencesSettlementOperationStorage> storage = m_storage;
    const QString key = preferenceKey(storeId);
    auto turn = queueOf(key).acquire();
    auto guard = co_await turn;
    const std::optional<QString> stored = co_await storage->readString(key);
    // Acts only if the record is still exactly the text the caller saw; false means it has gone or
    // changed meanwhile.
    if (!stored || *stored != text) co_return false;
    const QString copyKey = damagedKey(storeId, ms);
    // The copy comes before the removal, so a failure at either step leaves the original record in
    // place.
    if (!co_await storage->writeString(copyKey, text))
        throw StateError(QStringLiteral("Không thể lưu bản sao khóa lỗi; chưa gỡ khóa"));
    if (!co_await storage->remove(key))
        throw StateError(QStringLiteral("Không thể xóa khóa thanh toán đã xác nhận; thử lại để đối soát"));
    co_return true;
}
