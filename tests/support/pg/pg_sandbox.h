#pragma once

#include <QString>

#include "tests/support/pg/pg_fixture.h"
#include "tests/support/pg/pg_session.h"
#include "tests/support/pg/pg_test_database.h"

// What a database test starts from: a fresh migrated database on the private cluster, a
// superuser session on it and a fixture that makes people and stores there. Without a cluster
// the test program ends as skipped before anything is made.
struct PgSandbox {
    PgSandbox();
    PgSandbox(const PgSandbox &) = delete;
    PgSandbox &operator=(const PgSandbox &) = delete;

    bool isReady() const { return error().isEmpty(); }
    // What failed: the database, or the session on it.
    QString error() const;

    PgTestDatabase database;
    PgSession db;
    PgFixture fx;
};
