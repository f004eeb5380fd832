// One-row REST read through the gateway against the same query straight over libpq, and the
// ratio of the two. Needs a test cluster (MELVORA_TEST_PG); without one it says so and exits 0.
#include "tests/support/backend/backend_fixture.h"
#include "tests/support/backend/raw_http_connection.h"

#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <QCoreApplication>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "bench/shop_environment.h"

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

void libpqOneRow(benchmark::State &state) {
    PGconn *conn = PQconnectdb(g_backend->conninfo().constData());
    if (PQstatus(conn) != CONNECTION_OK) {
        state.SkipWithError("no database connection");
        PQfinish(conn);
        return;
    }
    const char *sql = "SELECT coalesce(json_agg(r.*), '[]'::json)::text FROM (SELECT * FROM public.gw_bench WHERE id = $1) r";
    int id = 0;
    for (auto _ : state) {
        id = id % 1000 + 1;
        const std::string value = std::to_string(id);
        const char *params[] = {value.c_str()};
        PGresult *r = PQexecParams(conn, sql, 1, nullptr, params, nullptr, nullptr, 0);
        if (PQresultStatus(r) != PGRES_TUPLES_OK) {
            state.SkipWithError("query failed");
            PQclear(r);
            break;
        }
        benchmark::DoNotOptimize(PQgetvalue(r, 0, 0));
        PQclear(r);
    }
    PQfinish(conn);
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
    const auto gateway = reporter.perIteration.find("gatewayOneRow");
    const auto direct = reporter.perIteration.find("libpqOneRow");
    if (gateway != reporter.perIteration.end() && direct != reporter.perIteration.end() && direct->second > 0)
        std::printf("gateway / libpq time per one-row read: %.2f\n", gateway->second / direct->second);
    g_backend = nullptr;
    return 0;
}
