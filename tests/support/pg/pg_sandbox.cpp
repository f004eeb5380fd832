/*
 * Looks for a test cluster before the first member is built, then makes the database, the session
 * on it and the fixture in declaration order, each from the one before.
 */
#include "pg_sandbox.h"

namespace {

// Runs while the database's argument is evaluated, so a skip ends the program before there is a
// database to drop.
PgTestDatabase::Content migratedOrSkip() {
    PgTestDatabase::skipUnlessServerConfigured();
    return PgTestDatabase::Content::Migrated;
}

}  // namespace

PgSandbox::PgSandbox() : database(migratedOrSkip()), db(database.conninfo()), fx(db) {}

// The database is asked first, because a session on a database that was never made would fail too
// and hide the cause.
QString PgSandbox::error() const {
    if (!database.isReady()) return database.error();
    if (!db.isOpen()) return QStringLiteral("no session on %1: %2").arg(database.name(), db.error());
    return {};
}
