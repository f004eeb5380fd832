#pragma once

#include <QApplication>
#include <cstdio>
#include <functional>

#include <benchmark/benchmark.h>

#include "tests/support/backend/backend_fixture.h"
#include "tests/support/http/task_outcome.h"
#include "tests/support/pg/pg_fixture.h"
#include "tests/support/pg/pg_session.h"
#include "tests/support/session/app_device.h"

// What every benchmark against the local back end starts from: the gateway on the test cluster, a
// libpq session and a fixture to seed through. `body` seeds, runs the benchmarks and gives the exit
// code. Without MELVORA_TEST_PG it says so and returns 0, so a machine without PostgreSQL still
// runs every bench.
inline int runOnTestBackend(int argc, char **argv, const char *name,
                            const std::function<int(BackendFixture &, PgSession &, PgFixture &)> &body) {
    if (qEnvironmentVariableIsEmpty("MELVORA_TEST_PG")) {
        std::printf("%s: MELVORA_TEST_PG is not set (no test PostgreSQL cluster); nothing measured\n", name);
        return 0;
    }
    if (qEnvironmentVariableIsEmpty("MELVORA_BINARY_DIR")) qputenv("MELVORA_BINARY_DIR", MELVORA_DEFAULT_BINARY_DIR);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    BackendFixture backend;
    if (!backend.isReady()) {
        std::fprintf(stderr, "%s: %s\n", name, qPrintable(backend.error()));
        return 1;
    }
    PgSession db(backend.conninfo());
    PgFixture fixture(db);
    return body(backend, db, fixture);
}

// Signs the started `device` in as `who`; says "<name>: sign-in failed" when it could not.
inline bool signInForBench(AppDevice &device, const PgFixture::Account &who, const char *name) {
    auto signedIn = startTask(device.signIn(who.phone, who.password));
    if (!waitDone(signedIn, 20000) || signedIn->error || *signedIn->value) {
        std::fprintf(stderr, "%s: sign-in failed\n", name);
        return false;
    }
    return true;
}
