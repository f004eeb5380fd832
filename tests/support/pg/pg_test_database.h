#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

class PgSession;

// A fresh database on the test cluster named by MELVORA_TEST_PG (a superuser conninfo),
// dropped again by the destructor. A migrated database is copied from a template that holds
// the built-in migrations; the template is made once per migration set (its fingerprint is in
// the name) under an advisory lock, so parallel tests share it.
class PgTestDatabase {
public:
    enum class Content { Migrated, Empty };

    explicit PgTestDatabase(Content content = Content::Migrated);
    ~PgTestDatabase();
    PgTestDatabase(const PgTestDatabase &) = delete;
    PgTestDatabase &operator=(const PgTestDatabase &) = delete;

    // Whether MELVORA_TEST_PG is set.
    static bool serverConfigured();
    // Ends the test program with exit code 77 (skipped) when MELVORA_TEST_PG is not set.
    static void skipUnlessServerConfigured();
    // The conninfo of MELVORA_TEST_PG with another database.
    static QByteArray conninfoFor(const QString &database);

    bool isReady() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }
    QString name() const { return m_name; }
    // Superuser conninfo of this database.
    QByteArray conninfo() const { return conninfoFor(m_name); }
    // The same database as the gateway's own login (the test cluster trusts its loopback logins).
    QByteArray gatewayConninfo() const { return conninfo() + " user=authenticator"; }

    // Held while a test applies the built-in migrations itself rather than copying the template:
    // they set up roles, which every database of the cluster shares, and two such runs at once
    // fail with "tuple concurrently updated". Making a migrated database takes it too, so a test
    // never holds it then.
    class ClusterLock {
    public:
        ClusterLock();
        ~ClusterLock();
        ClusterLock(const ClusterLock &) = delete;
        ClusterLock &operator=(const ClusterLock &) = delete;
        bool isHeld() const { return m_held; }

    private:
        std::unique_ptr<PgSession> m_admin;
        bool m_held = false;
    };

private:
    QString create(Content content);

    QString m_name;
    QString m_error;
};
