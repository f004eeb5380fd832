// A chain's month through the client against the same function over libpq: 20 stores with
// 1,500 completed orders each in March 2025 (every method, some cancelled, cancellations in the
// log), read as the chain report screen does (gateway, JSON, records); goal at most 1.5x. Needs
// a test cluster (MELVORA_TEST_PG); without one it says so and exits 0.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

#include "bench/test_backend_main.h"
#include "bench/ratio_reporter.h"
#include "core/repositories/chain_repository.h"
#include "tests/support/pg/pg_claims.h"
#include "tests/support/pg/pg_fixture.h"
#include "tests/support/pg/pg_session.h"
#include "tests/support/session/app_device.h"
#include "bench/shop_environment.h"

namespace {

// Seeding and both benchmarks' checks use these two, so each report must count exactly 20 x 1,500
// = 30,000 orders. The label of the printed ratio spells the figures out and has to be changed
// with them.
constexpr int kStores = 20;
constexpr int kOrdersPerStore = 1500;

// Benchmark functions receive only their State, so main hands them the fixtures through these.
// They point at objects that live inside main's callback and are valid only while the benchmarks
// run.
BackendFixture *g_backend = nullptr;
AppDevice *g_device = nullptr;
QString g_chain, g_user, g_store;
// Midnights in local time, while the seeded rows are written at +07:00. With local time at UTC,
// for example, each store's first 14 orders would fall before the window and the count check would
// fail.
const QDateTime g_from(QDate(2025, 3, 1), QTime(0, 0));
const QDateTime g_to(QDate(2025, 4, 1), QTime(0, 0));

void clientChainMonth(benchmark::State &state) {
    const ChainRepository repo(g_device->services());
    for (auto _ : state) {
        auto out = startTask(repo.report(g_chain, g_from, g_to));
        // The order of the tests matters: the value is read only once the task is done and without
        // error. Comparing the order count keeps an empty or partial report from being timed as a
        // good one.
        if (!waitDone(out, 120000) || out->error || out->value->totals.orders != qint64(kStores) * kOrdersPerStore) {
            std::fprintf(stderr, "chain_report_bench: %s\n", qPrintable(out->error ? out->errorText() : QStringLiteral("wrong figures")));
            state.SkipWithError("chain report not read");
            // SkipWithError does not leave the loop by itself.
            break;
        }
        benchmark::DoNotOptimize(out->value->totals.revenue);
    }
}

// Connecting and preparing the parameters happen before the loop, so only the transaction and the
// parsing of its answer are timed.
void libpqChainMonth(benchmark::State &state) {
    PGconn *conn = PQconnectdb(g_backend->conninfo().constData());
    if (PQstatus(conn) != CONNECTION_OK) {
        state.SkipWithError("no database connection");
        // A failed connection still returns an object that has to be freed.
        PQfinish(conn);
        return;
    }
    const QByteArray claims = QJsonDocument(PgClaims::store(g_user, g_store)).toJson(QJsonDocument::Compact);
    const QByteArray chain = g_chain.toUtf8(), from = ChainRepository::isoUtc(g_from).toUtf8(), to = ChainRepository::isoUtc(g_to).toUtf8();
    for (auto _ : state) {
        // SET LOCAL and set_config with true last only until the transaction ends, so the role,
        // the claims and the call must share one.
        PQclear(PQexec(conn, "BEGIN"));
        PQclear(PQexec(conn, "SET LOCAL ROLE authenticated"));
        const char *claimParams[] = {claims.constData()};
        PQclear(PQexecParams(conn, "SELECT set_config('request.jwt.claims', $1, true)", 1, nullptr, claimParams, nullptr, nullptr, 0));
        const char *params[] = {chain.constData(), from.constData(), to.constData()};
        PGresult *r = PQexecParams(conn, "SELECT public.get_chain_report_v1(p_chain => $1, p_from => $2, p_to => $3)", 3, nullptr, params,
                                   nullptr, nullptr, 0);
        const bool ok = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1;
        // Copied out, because PQclear frees the memory PQgetvalue points into.
        const QByteArray answer = ok ? QByteArray(PQgetvalue(r, 0, 0)) : QByteArray();
        PQclear(r);
        // Also drops the role and claims, so the next round starts again as the login role.
        PQclear(PQexec(conn, "COMMIT"));
        const QJsonObject o = QJsonDocument::fromJson(answer).object();
        // A failed query leaves an empty answer, which parses to an empty object and counts 0
        // orders, so this one test covers it too.
        if (o.value(QStringLiteral("totals")).toObject().value(QStringLiteral("orders")).toInteger() != qint64(kStores) * kOrdersPerStore) {
            state.SkipWithError("chain report not read over libpq");
            break;
        }
        benchmark::DoNotOptimize(o);
    }
    PQfinish(conn);
}

}  // namespace

BENCHMARK(clientChainMonth)->Unit(benchmark::kMillisecond);
BENCHMARK(libpqChainMonth)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
    setShopEnvironment();
    return runOnTestBackend(argc, argv, "chain_report_bench", [&](BackendFixture &backend, PgSession &db, PgFixture &fixture) {
        const PgFixture::Account owner = fixture.account(QStringLiteral("Chủ chuỗi đo"));
        QStringList stores;
        for (int i = 0; i < kStores; ++i) {
            const PgFixture::Store s = fixture.store(owner, QStringLiteral("Chi nhánh %1").arg(i + 1));
            if (!s.ok()) {
                std::fprintf(stderr, "chain_report_bench: no store\n");
                return 1;
            }
            stores << s.id;
        }
        g_user = owner.id;
        g_store = stores.first();
        // A PostgreSQL array literal, {id,id,...}, which the statements below cast to uuid[] and
        // unnest into one row per store.
        const QString ids = QStringLiteral("{%1}").arg(stores.join(u','));
        g_chain = db.exec(QStringLiteral("INSERT INTO store_chains (owner_user_id, name) VALUES ($1, 'Chuỗi đo') RETURNING id::text"),
                          {g_user}).scalar().toString();
        // Stops at the first statement that fails. The replica role keeps ordinary triggers,
        // foreign-key checks among them, from firing during the bulk inserts, and is put back
        // afterwards. Completed orders are 1,780 seconds apart, so number 1,500 falls on 31 March
        // at 21:40, still inside the month. SQL arrays start at 1, hence 1 + g % 4: order 1 is a
        // transfer, order 4 cash. The 50 cancelled orders per store must stay out of the expected
        // 30,000.
        const bool seeded =
            !g_chain.isEmpty() &&
            db.exec(QStringLiteral("INSERT INTO store_chain_members (chain_id, store_id) SELECT $1, unnest($2::uuid[])"), {g_chain, ids}).ok &&
            db.exec(QStringLiteral("SET session_replication_role = replica")).ok &&
            db.exec(QStringLiteral(
                        "INSERT INTO orders (store_id, status, subtotal, total, total_amount, discount, payment_method, created_at) "
                        "SELECT s, 'completed', 31000 + g % 7 * 1000, 30000 + g % 7 * 1000, 30000 + g % 7 * 1000, 1000, "
                        "(ARRAY['cash', 'transfer', 'card', 'wallet'])[1 + g % 4], "
                        "'2025-03-01T00:00:00+07:00'::timestamptz + g * interval '1780 seconds' "
                        "FROM unnest($1::uuid[]) s, generate_series(1, $2::int) g"),
                    {ids, kOrdersPerStore}).ok &&
            db.exec(QStringLiteral(
                        "INSERT INTO orders (store_id, status, total, total_amount, payment_method, created_at) "
                        "SELECT s, 'cancelled', 50000, 50000, 'cash', '2025-03-02T00:00:00+07:00'::timestamptz + g * interval '1 hour' "
                        "FROM unnest($1::uuid[]) s, generate_series(1, 50) g"),
                    {ids}).ok &&
            db.exec(QStringLiteral(
                        "INSERT INTO void_audit_logs (store_id, void_type, amount, created_at) "
                        "SELECT s, 'void_item', 15000, '2025-03-03T00:00:00+07:00'::timestamptz + g * interval '3 hours' "
                        "FROM unnest($1::uuid[]) s, generate_series(1, 40) g"),
                    {ids}).ok &&
            db.exec(QStringLiteral("SET session_replication_role = origin")).ok;
        if (!seeded) {
            std::fprintf(stderr, "chain_report_bench: seeding failed\n");
            return 1;
        }
        // Gives the planner statistics that match the rows just loaded, for both sides alike.
        for (const char *t : {"orders", "void_audit_logs", "finance_records", "payment_settlements", "store_chain_members"})
            db.exec(QStringLiteral("ANALYZE %1").arg(QLatin1String(t)));
        AppDevice device(backend);
        device.start();
        device.prefs->setString(QStringLiteral("auth_store_id"), g_store);
        // Signs in as the same owner and store that the libpq side puts in its claims, so both ask
        // for the report as one user.
        auto signedIn = startTask(device.jwt().requestPosJwt(owner.phone, owner.password, g_store));
        // A reply can arrive without an error and still refuse the sign-in, so its success field
        // is tested as well.
        if (!waitDone(signedIn, 20000) || signedIn->error || !signedIn->value->value(QStringLiteral("success")).toBool()) {
            std::fprintf(stderr, "chain_report_bench: sign-in failed\n");
            return 1;
        }
        g_backend = &backend;
        g_device = &device;
        RatioReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        // The names must match the registered functions. The ratio does not affect the exit code.
        printRatio(reporter, "client / libpq time for a chain's month of 20 stores x 1,500 orders", "clientChainMonth", "libpqChainMonth", 1.5);
        // Cleared before the device goes out of scope with the callback.
        g_device = nullptr;
        g_backend = nullptr;
        return 0;
    });
}
