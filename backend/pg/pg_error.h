#pragma once

#include <QString>
#include <stdexcept>

// A failed statement or connection, with PostgreSQL's own fields (sqlstate "08006" when the
// connection itself failed, "08001" when none could be made).
class PgError : public std::runtime_error {
public:
    PgError(QString sqlstate, QString message, QString detail = {}, QString hint = {});
    QString sqlstate;
    QString message;
    QString detail;
    QString hint;

    bool connectionLost() const { return sqlstate.startsWith(QLatin1String("08")); }
};
