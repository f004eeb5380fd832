#pragma once

#include <QString>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

// Protected credential storage (the operating system's secret store). Tokens live only here,
// never in a plain file. Failures throw AppException; a missing key reads as nullopt.
class CredentialStore {
public:
    virtual ~CredentialStore() = default;

    // The operating system's secret store when it answers, else memory for this run.
    static std::shared_ptr<CredentialStore> createSystem();

    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<> write(QString key, QString value) = 0;
    virtual QCoro::Task<> remove(QString key) = 0;
};
