#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

class PgSession;

// Accounts and stores made through the real server functions, for tests that need people and
// stores to act on. Failures leave the returned ids empty (with the answer in `answer`).
class PgFixture {
public:
    struct Account {
        QString id;
        QString phone;     // normal form "+84..."
        QString password;
        QJsonObject answer;
        bool ok() const { return !id.isEmpty(); }
    };
    struct Store {
        QString id;
        QString code;
        QString name;
        QJsonObject answer;
        bool ok() const { return !id.isEmpty(); }
    };

    explicit PgFixture(const PgSession &db) : m_db(db) {}

    // A new account with a phone no other fixture account has.
    Account account(const QString &displayName, const QString &password = QStringLiteral("matkhau123"));
    // Created with the owner's onboarding token, as the device does.
    Store store(const Account &owner, const QString &name);
    // Joined with the member's onboarding token; then the role is set directly.
    bool addMember(const Store &store, const Account &member, const QString &role);
    // `n` stores of `owner` inserted straight into the table (no members, no defaults), for tests
    // that need many; their codes are the first free ones of a fixed run, since random codes, which
    // the server retries on a clash, would now and then clash within one insert. Their ids.
    QStringList bareStores(const Account &owner, int n);

    QString nextPhone();  // local form "09..."

private:
    const PgSession &m_db;
    int m_phones = 0;
};
