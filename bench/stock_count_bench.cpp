// A 5,000-item stock count through the whole client (the count read back, the draft, the items
// in one upsert, the confirmation over the gateway) against the same statements over libpq with
// the same claims, and the ratio of the two (goal: at most 2x). Needs a test cluster
// (MELVORA_TEST_PG); without one it says so and exits 0.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>
#include <cstdio>

#include "bench/test_backend_main.h"
#include "bench/ratio_reporter.h"
#include "core/providers/app_providers.h"
#include "modules/kho_chuyen_nghiep/providers/kho_chuyen_nghiep_providers.h"
#include "modules/kho_chuyen_nghiep/repository/kho_chuyen_nghiep_repository.h"
#include "tests/support/pg/pg_claims.h"
#include "tests/support/pg/pg_fixture.h"
#include "tests/support/pg/pg_session.h"
#include "tests/support/session/app_device.h"
#include "bench/shop_environment.h"

namespace {

// Also the number of products main inserts; the "5,000-item" label passed to printRatio is
// separate text and has to follow a change here.
constexpr int kItems = 5000;

// Benchmark functions receive only their State, so main hands them the rest through this global.
// The two pointers are borrowed: both objects belong to the run in main and have to outlive the
// benchmarks.
struct World {
    PgSession *db = nullptr;
    AppDevice *device = nullptr;
    PgFixture::Account owner;
    PgFixture::Store store;
    QStringList products;
};
World g;

QString newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// Turns the asynchronous task into a blocking call by running the Qt event loop on this thread
// until it is done, sleeping between events. False means the task ended with an error.
template <typename T>
bool finish(const std::shared_ptr<TaskOutcome<T>> &out) {
    while (!out->done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return !out->error;
}

// Every other product counted one more than the round before, so each count changes half.
QList<StockCountEntry> entries(int round) {
    // System quantity stays 10. In round 3 the even indexes are counted as 13 and the odd ones as
    // 10, so 2,500 of 5,000 lines differ. Item ids are new in each call, so no round updates an
    // earlier round's items.
    QList<StockCountEntry> out;
    out.reserve(kItems);
    for (int i = 0; i < kItems; ++i)
        out << StockCountEntry{newId(), g.products[i], Decimal(10), Decimal(i % 2 ? 10 : 10 + round)};
    return out;
}

void clientCount(benchmark::State &state) {
    std::shared_ptr<KhoProRepository> repository = g.device->container().read(khoProRepositoryProvider);
    int round = 0;
    for (auto _ : state) {
        // Building the entries is left out of the time; whatever the repository does with them
        // afterwards is in it.
        state.PauseTiming();
        const QList<StockCountEntry> items = entries(++round);
        state.ResumeTiming();
        auto counted = startTask(repository->submitStockCount(newId(), items));
        if (!finish(counted)) {
            state.SkipWithError(("count failed: " + counted->errorText()).toStdString().c_str());
            // SkipWithError only marks the run as failed, so the loop has to be left by hand.
            break;
        }
    }
}

void libpqCount(benchmark::State &state) {
    const QJsonObject claims = PgClaims::store(g.owner.id, g.store.id);
    // Starts from 0 here too, so both benchmarks submit the same quantities in rounds 1 to 5.
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QList<StockCountEntry> items = entries(++round);
        const QString count = newId();
        QJsonArray rows;
        for (const StockCountEntry &e : items)
            rows.append(QJsonObject{{"id", e.id}, {"count_id", count}, {"store_id", g.store.id}, {"product_id", e.productId},
                                    {"system_qty", e.systemQty.toJson()}, {"actual_qty", e.actualQty.toJson()}});
        // The items travel as one JSON parameter that jsonb_populate_recordset expands into rows
        // on the server. Bound one by one they would take 30,000 parameters, six for each item.
        // The text is made before timing resumes, so this side measures the statements alone.
        const QString body = QString::fromUtf8(QJsonDocument(rows).toJson(QJsonDocument::Compact));
        state.ResumeTiming();
        // The same order as a real count: look for it, create the draft, then add the items that
        // refer to it. The && stops at the first statement that fails. The id is new, so the
        // SELECT is expected to find nothing and its rows are not looked at.
        const bool ok =
            g.db->execAs("authenticated", claims, "SELECT status FROM stock_counts WHERE id = $1 AND store_id = $2",
                         {count, g.store.id}).ok &&
            g.db->execAs("authenticated", claims,
                         "INSERT INTO stock_counts (id, store_id, status, note, counted_by, created_at) "
                         "VALUES ($1, $2, 'draft', 'Kiểm kê trên app', NULL, now()) ON CONFLICT (id) DO NOTHING",
                         {count, g.store.id}).ok &&
            g.db->execAs("authenticated", claims,
                         "INSERT INTO stock_count_items (id, count_id, store_id, product_id, system_qty, actual_qty) "
                         "SELECT id, count_id, store_id, product_id, system_qty, actual_qty "
                         "FROM jsonb_populate_recordset(NULL::stock_count_items, $1::jsonb) "
                         "ON CONFLICT (id) DO UPDATE SET system_qty = excluded.system_qty, actual_qty = excluded.actual_qty",
                         {body}).ok;
        const PgResult confirmed =
            g.db->rpcAs("authenticated", claims, "public.confirm_stock_count_v1", {{"p_count_id", count}});
        // A call can succeed in the database and still refuse the count, so the returned object's
        // success flag is checked too; a missing flag counts as false.
        if (!ok || !confirmed.ok || !confirmed.scalar().toObject().value("success").toBool()) {
            state.SkipWithError(("count failed: " + confirmed.error).toStdString().c_str());
            break;
        }
    }
}

}  // namespace

// The fixed count becomes part of the reported name, "clientCount/iterations:5", which printRatio
// looks up in main; change both together.
BENCHMARK(clientCount)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(libpqCount)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char **argv) {
    setShopEnvironment();
    return runOnTestBackend(argc, argv, "stock_count_bench", [&](BackendFixture &backend, PgSession &db, PgFixture &fixture) {
        g.owner = fixture.account("Chủ kho Lan");
        g.store = fixture.store(g.owner, "Quán Lan");
        if (!g.store.ok()) {
            std::fprintf(stderr, "stock_count_bench: no store\n");
            return 1;
        }
        const PgResult made = db.exec("INSERT INTO products (store_id, name, unit, stock_qty, product_type) "
                                      "SELECT $1, 'Nguyên liệu ' || g, 'kg', 10, 'ingredient' FROM generate_series(1, $2) g "
                                      "RETURNING id::text",
                                      {g.store.id, kItems});
        // Rows are objects keyed by column name, so the name of the first returned column is used
        // to pick out the id.
        for (const QJsonValue &row : made.rows) g.products << row.toObject().value(made.columns.value(0)).toString();
        // entries() indexes products up to kItems - 1 without a check of its own, so a short list
        // has to stop here.
        if (g.products.size() != kItems) {
            std::fprintf(stderr, "stock_count_bench: no products\n");
            return 1;
        }
        AppDevice device(backend);
        device.start();
        // The same store that the libpq side puts in its claims, so both sides count the same
        // products.
        device.prefs->setString("auth_store_id", g.store.id);
        if (!signInForBench(device, g.owner, "stock_count_bench")) return 1;
        g.db = &db;
        g.device = &device;
        RatioReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        printRatio(reporter, "client 5,000-item count / libpq statements", "clientCount/iterations:5", "libpqCount/iterations:5",
                   2.0);
        // The device is destroyed when this lambda returns, so the global lets go of its pointers
        // first.
        g = World{};
        return 0;
    });
}
