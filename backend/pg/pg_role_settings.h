#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>

class PgConnection;

// The settings given to the request roles with ALTER ROLE ... SET (statement_timeout above
// all). They take effect at login only, and requests switch role inside a session, so they are
// read once here and applied to each transaction of that role, as PostgREST does.
class PgRoleSettings {
public:
    using Settings = QList<QPair<QByteArray, QByteArray>>;

    // Throws PgError.
    static PgRoleSettings load(PgConnection &db);

    Settings of(const QByteArray &role) const { return m_roles.value(role); }

private:
    QHash<QByteArray, Settings> m_roles;
};
