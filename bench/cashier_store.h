#pragma once

#include <QString>
#include <cstdio>
#include <functional>

#include "bench/ratio_reporter.h"
#include "bench/test_backend_main.h"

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
// `report` prints its ratio.
inline int runOnCashierStore(int argc, char **argv, const char *name, CashierStore &out,
                             const std::function<bool(CashierStore &)> &seed,
                             const std::function<void(const RatioReporter &)> &report,
                             const std::function<void(AppDevice &, const CashierStore &)> &prepare = {}) {
    return runOnTestBackend(argc, argv, name, [&](BackendFixture &backend, PgSession &db, PgFixture &fixture) {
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
        if (!signInForBench(device, cashier, name)) return 1;
        out.device = &device;
        RatioReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        report(reporter);
        out = CashierStore{};
        return 0;
    });
}
