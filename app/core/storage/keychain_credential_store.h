#pragma once

#include "core/storage/credential_store.h"

// The operating system's protected store through QtKeychain (the Secret Service on Linux),
// under the service name "MelvoraPOS". Never falls back to a plain file.
class KeychainCredentialStore : public CredentialStore {
public:
    static inline const QString kServiceName = QStringLiteral("MelvoraPOS");

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;
};
