// One-row REST read through the gateway against the same request over libpq (the anonymous
// role, its claims and the select in one transaction, as the gateway runs it; goal at most 2x).
// Three more runs show where the gateway's time goes: a request that never reaches the
// database (HTTP, the hand-off to a worker and back), the role, claims and select sent in one
// round trip as the gateway sends them, and the bare select without role or claims. Needs a
// test cluster (MELVORA_TEST_PG); without one it says so and exits 0.
#include "tests/support/backend/backend_fixture.h"
#include "tests/support/backend/raw_http_connection.h"

#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <QCoreApplication>
#include <QJsonDocument>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "bench/libpq_request.h"
#include "bench/shop_environment.h"
#include "tests/support/pg/pg_claims.h"

namespace {

const char *kSetup = R"SQL(
CREATE TABLE public.gw_bench (id int PRIMARY KEY, name text NOT NULL, qty numeric, at timestamptz DEFAULT now());
INSERT INTO public.gw_bench (id, name, qty) SELECT g, 'row ' || g, g * 1.5 FROM generate_series(1, 1000) g;
GRANT SELECT ON public.gw_bench TO anon;
)SQL";

BackendFixture *g_backend = nullptr;

// One kept-alive connection, as a device's client holds it; the client side is a bare socket so
// that the figure is the gateway's.
void gatewayOneRow(benchmark::State &state) {
    RawHttpConnection http(g_backend->port());
    const QByteArray apikey = "apikey: " + g_backend->anonKey().toLatin1() + "\r\n";
    int id = 0;
    for (auto _ : state) {
        id = id % 1000 + 1;
        http.write(RawHttpConnection::request("GET", "/supabase/rest/v1/gw_bench?select=*&id=eq." + QByteArray::number(id), apikey));
        const auto reply = http.nextAnswer();
        if (!reply || reply->status != 200 || reply->body.size() < 10) {
            state.SkipWithError(reply ? ("gateway answered " + std::to_string(reply->status) + ": " + reply->body.left(200).toStdString()).c_str() : "no gateway answer");
            break;
        }
        benchmark::DoNotOptimize(reply->body.data());
    }
}

const char *kOneRowSql = "SELECT coalesce(json_agg(r.*), '[]'::json)::text FROM (SELECT * FROM public.gw_bench WHERE id = $1) r";

struct AnonConnection {
    PGconn *conn = nullptr;
    QByteArray claims = QJsonDocument(PgClaims::anon()).toJson(QJsonDocument::Compact);
    explicit AnonConnection(benchmark::State &state) : conn(PQconnectdb(g_backend->conninfo().constData())) {
        if (PQstatus(conn) != CONNECTION_OK) state.SkipWithError("no database connection");
    }
    ~AnonConnection() { PQfinish(conn); }
    bool ok() const { return PQstatus(conn) == CONNECTION_OK; }
};

bool isRow(const PGresult *r) { return PQntuples(r) == 1 && PQgetlength(r, 0, 0) > 10; }

void libpqOneRow(benchmark::State &state) {
    AnonConnection db(state);
    if (!db.ok()) return;
    int id = 0;
    for (auto _ : state) {
        id = id % 1000 + 1;
        bool row = false;
        const bool ok = asRoleRequestRead(db.conn, "anon", db.claims, kOneRowSql, {QByteArray::number(id)},
                                          [&row](const PGresult *r) { row = isRow(r); });
        if (!ok || !row) {
            state.SkipWithError("query failed");
            break;
        }
    }
}

// The gateway's own round trip: role and claims set and the row read in one pipeline, which is
// one transaction up to its sync.
void libpqOneRoundTrip(benchmark::State &state) {
    AnonConnection db(state);
    if (!db.ok() || PQenterPipelineMode(db.conn) != 1) {
        state.SkipWithError("no pipeline");
        return;
    }
    int id = 0;
    for (auto _ : state) {
        id = id % 1000 + 1;
        const std::string value = std::to_string(id);
        const char *actAs[] = {"anon", db.claims.constData()};
        const char *params[] = {value.c_str()};
        PQsendQueryParams(db.conn, "SELECT set_config('role', $1, true), set_config('request.jwt.claims', $2, true)", 2,
                          nullptr, actAs, nullptr, nullptr, 0);
        PQsendQueryParams(db.conn, kOneRowSql, 1, nullptr, params, nullptr, nullptr, 0);
        PQpipelineSync(db.conn);
        bool ok = true;
        for (int statement = 0; statement < 2; ++statement) {
            PGresult *r = PQgetResult(db.conn);
            ok = ok && PQresultStatus(r) == PGRES_TUPLES_OK && (statement == 0 || isRow(r));
            PQclear(r);
            PQclear(PQgetResult(db.conn));  // the end of that statement's results
        }
        PGresult *sync = PQgetResult(db.conn);
        ok = ok && PQresultStatus(sync) == PGRES_PIPELINE_SYNC;
        PQclear(sync);
        if (!ok) {
            state.SkipWithError("pipeline failed");
            break;
        }
    }
}

// The select alone, as the login role and outside any transaction of its own.
void libpqSelectOnly(benchmark::State &state) {
    AnonConnection db(state);
    if (!db.ok()) return;
    int id = 0;
    for (auto _ : state) {
        id = id % 1000 + 1;
        const std::string value = std::to_string(id);
        const char *params[] = {value.c_str()};
        PGresult *r = PQexecParams(db.conn, kOneRowSql, 1, nullptr, params, nullptr, nullptr, 0);
        const bool ok = PQresultStatus(r) == PGRES_TUPLES_OK && isRow(r);
        PQclear(r);
        if (!ok) {
            state.SkipWithError("query failed");
            break;
        }
    }
}

// A request the gateway answers without the database: HTTP, the worker and the way back.
void gatewayNoDatabase(benchmark::State &state) {
    RawHttpConnection http(g_backend->port());
    for (auto _ : state) {
        http.write(RawHttpConnection::request("GET", "/api/versions"));
        const auto reply = http.nextAnswer();
        if (!reply || reply->status != 200) {
            state.SkipWithError("no gateway answer");
            break;
        }
        benchmark::DoNotOptimize(reply->body.data());
    }
}

// Remembers each benchmark's time per iteration so the ratio can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &run : runs)
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                perIteration[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> perIteration;
};

}  // namespace

BENCHMARK(gatewayOneRow)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(libpqOneRow)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(gatewayNoDatabase)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(libpqOneRoundTrip)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(libpqSelectOnly)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

int main(int argc, char **argv) {
    setShopEnvironment();
    if (qEnvironmentVariableIsEmpty("MELVORA_TEST_PG")) {
        std::printf("gateway_bench: MELVORA_TEST_PG is not set (no test PostgreSQL cluster); nothing measured\n");
        return 0;
    }
    if (qEnvironmentVariableIsEmpty("MELVORA_BINARY_DIR")) qputenv("MELVORA_BINARY_DIR", MELVORA_DEFAULT_BINARY_DIR);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    BackendFixture backend(BackendFixture::Options{QString::fromUtf8(kSetup), {}});
    if (!backend.isReady()) {
        std::fprintf(stderr, "gateway_bench: %s\n", qPrintable(backend.error()));
        return 1;
    }
    g_backend = &backend;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const std::map<std::string, double> &t = reporter.perIteration;
    const auto gateway = t.find("gatewayOneRow");
    const auto direct = t.find("libpqOneRow");
    if (gateway != t.end() && direct != t.end() && direct->second > 0) {
        const double ratio = gateway->second / direct->second;
        std::printf("gateway / libpq time per one-row read: %.2fx (goal at most 2.0x) %s\n", ratio, ratio <= 2.0 ? "ok" : "ABOVE GOAL");
    }
    const auto http = t.find("gatewayNoDatabase");
    const auto trip = t.find("libpqOneRoundTrip");
    const auto bare = t.find("libpqSelectOnly");
    if (gateway != t.end() && http != t.end() && trip != t.end() && bare != t.end()) {
        std::printf("where the gateway's time goes (no goal), in microseconds of %.0f:\n", gateway->second);
        std::printf("  HTTP, worker hand-off and back, no database: %.0f\n", http->second);
        std::printf("  role, claims and select in one round trip over libpq: %.0f (the select alone: %.0f)\n", trip->second,
                    bare->second);
        std::printf("  the rest (token, query parsing, SQL, pool, JSON and headers): %.0f\n",
                    gateway->second - http->second - trip->second);
    }
    g_backend = nullptr;
    return 0;
}
