/*
 * Keeps credentials in a hash that lasts as long as the object; read, write and remove first pass
 * the failure switch, so a failing store throws before touching any value.
 */
#include "core/storage/in_memory_credential_store.h"

#include "core/utils/app_error.h"

void InMemoryCredentialStore::throwIfFailing() const {
    if (m_failing) throw AppException(QStringLiteral("Không truy cập được kho thông tin bảo mật"));
}

QCoro::Task<std::optional<QString>> InMemoryCredentialStore::read(QString key) {
    throwIfFailing();
    auto it = m_values.constFind(key);
    // A missing key is a normal answer, not an error.
    if (it == m_values.constEnd()) co_return std::nullopt;
    co_return *it;
}

QCoro::Task<> InMemoryCredentialStore::write(QString key, QString value) {
    throwIfFailing();
    m_values.insert(key, value);
    co_return;
}

QCoro::Task<> InMemoryCredentialStore::remove(QString key) {
    throwIfFailing();
    m_values.remove(key);
    co_return;
}
