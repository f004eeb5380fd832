#pragma once

#include <QHash>

#include "core/storage/credential_store.h"

// Credentials kept in memory only (tests, and a run without the operating system's store).
class InMemoryCredentialStore : public CredentialStore {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

    // Test hooks: the stored keys, and a switch that makes every operation throw.
    QStringList keys() const { return m_values.keys(); }
    void setFailing(bool failing) { m_failing = failing; }

private:
    void throwIfFailing() const;
    QHash<QString, QString> m_values;
    bool m_failing = false;
};
