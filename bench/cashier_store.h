#pragma once

#include <QApplication>
#include <QString>
#include <cstdio>
#include <functional>

#include "bench/ratio_reporter.h"
#include "tests/support/backend/backend_fixture.h"
#include "tests/support/http/task_outcome.h"
#include "tests/support/pg/pg_fixture.h"
#include "tests/support/pg/pg_session.h"
#include "tests/support/session/app_device.h"

// A gateway on the test cluster, a store and its cashier signed in on one device: what the
// benchmarks that compare the whole client against libpq stand on.
struct CashierStore {
    BackendFixture *backend = nullptr;
    PgSession *db = nullptr;
    AppDevice *device = nullptr;
    QString store, user;
};

// Runs the registered benchmarks against a fresh cashier store. `seed` adds the benchmark's own
// rows (false stops with "no store"); `prepare`, when given, sets the device up before it starts;
// `report` prints its ratio. Without MELVORA_TEST_PG it says so and returns 0, so a machine
// without PostgreSQL still runs every bench.
inline int runOnCashierStore(int argc, char **argv, const char *name, CashierStore &out,
                             const std::function<bool(CashierStore &)> &seed,
                             const std::function<void(const RatioReporter &)> &report,
                             const std::function<void(AppDevice &, const CashierStore &)> &prepare = {}) {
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
    const PgFixture::Account owner = fixture.account(QStringLiteral("Chủ đo"));
    const PgFixture::Account cashier = fixture.account(QStringLiteral("Thu ngân đo"));
    const PgFixture::Store store = fixture.store(owner, QStringLiteral("Quán đo"));
    out = CashierStore{&backend, &db, nullptr, store.id, cashier.id};
    if (!store.ok() || !fixture.addMember(store, cashier, QStringLiteral("Thu ngân")) || !seed(out)) {
        std::fprintf(stderr, "%s: no store\n", name);
        return 1;
    }
    AppDevice device(backend);
    if (prepare) prepare(device, out);
    device.start();
    auto signedIn = startTask(device.signIn(cashier.phone, cashier.password));
    if (!waitDone(signedIn, 20000) || signedIn->error || *signedIn->value) {
        std::fprintf(stderr, "%s: sign-in failed\n", name);
        return 1;
    }
    out.device = &device;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    report(reporter);
    out = CashierStore{};
    return 0;
}
