// The inventory against the local back end: the header figures of 5,000 products through the
// client (paged reads, every column, the gateway) against the same rows read over libpq and the
// four figures computed (goal at most 3x); the stock table shown with 5,000 items against 50
// (rows built lazily; goal at most 1.5x); one quick receipt through the client against the same
// server function over libpq (goal at most 1.5x). Needs a test cluster (MELVORA_TEST_PG);
// without one it says so and exits 0.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <QApplication>
#include <QJsonDocument>
#include <QTableView>
#include <QUuid>
#include <cstdio>

#include "bench/test_backend_main.h"
#include "bench/ratio_reporter.h"
#include "core/repositories/core_product_repository.h"
#include "modules/kho/repository/kho_repository.h"
#include "screens/inventory_screen.h"
#include "tests/support/pg/pg_claims.h"
#include "tests/support/pg/pg_fixture.h"
#include "tests/support/pg/pg_session.h"
#include "tests/support/session/app_device.h"
#include "bench/shop_environment.h"

namespace {

// Measures the client's inventory reads and receipts against direct SQL on the same store, and the
// stock table at two sizes. The callback in main seeds the store, signs a device in and leaves the
// fixture, the device and the ids in globals, because benchmark functions receive nothing but
// their state. Those globals must therefore be set before the benchmarks run. Both figure
// benchmarks demand exactly this many products, so the seeding has to add up to it.
constexpr int kProducts = 5000;

// Neither pointer owns its object: both are borrowed from the callback in main and hold only while
// that callback runs.
BackendFixture *g_backend = nullptr;
AppDevice *g_device = nullptr;
QString g_store, g_user, g_product;

// A connection acting as the member, as the gateway does for each request.
struct MemberConnection {
    PGconn *conn = nullptr;
    // SkipWithError marks the run as failed but does not leave the benchmark function, so callers
    // must test ok() and return themselves. PQconnectdb hands back an object for a failed
    // connection too, and the destructor releases it in either case.
    explicit MemberConnection(benchmark::State &state) {
        conn = PQconnectdb(g_backend->conninfo().constData());
        if (PQstatus(conn) != CONNECTION_OK) state.SkipWithError("no database connection");
    }
    ~MemberConnection() { PQfinish(conn); }
    bool ok() const { return PQstatus(conn) == CONNECTION_OK; }
    // Role and claims are both local to the transaction (SET LOCAL, and true as the last argument
    // of set_config). The caller's COMMIT drops them, so this has to be called again for every
    // iteration.
    void begin(const QByteArray &claims) {
        PQclear(PQexec(conn, "BEGIN"));
        PQclear(PQexec(conn, "SET LOCAL ROLE authenticated"));
        // The claims travel as a bound parameter, so the quotes in their JSON need no escaping.
        const char *params[] = {claims.constData()};
        PQclear(PQexecParams(conn, "SELECT set_config('request.jwt.claims', $1, true)", 1, nullptr, params, nullptr, nullptr, 0));
    }
};

void clientStats(benchmark::State &state) {
    KhoRepository repo(CoreProductRepository::instance(g_device->services()), {});
    for (auto _ : state) {
        auto stats = startTask(repo.getStats({}));
        // The order of the tests matters: the outcome is looked at only once the wait has
        // succeeded, and the value only when there is no error.
        if (!waitDone(stats, 60000) || stats->error || stats->value->totalProducts != kProducts) {
            state.SkipWithError("stats not read");
            break;
        }
        benchmark::DoNotOptimize(stats->value->stockValue);
    }
}

// Does by hand what the client's figures need: fetches the store's rows in one query under the
// member's role, parses four columns of each row and adds up the counts and the stock value.
void libpqStats(benchmark::State &state) {
    MemberConnection db(state);
    if (!db.ok()) return;
    const QByteArray claims = QJsonDocument(PgClaims::store(g_user, g_store)).toJson(QJsonDocument::Compact);
    const QByteArray store = g_store.toUtf8();
    for (auto _ : state) {
        db.begin(claims);
        const char *params[] = {store.constData()};
        PGresult *r = PQexecParams(db.conn,
                                   "SELECT * FROM public.products WHERE store_id = $1 AND NOT is_deleted "
                                   "ORDER BY name DESC NULLS LAST, id DESC",
                                   1, nullptr, params, nullptr, nullptr, 0);
        // A failed query yields a result with no rows, so it needs no test of its own here: the
        // loop does nothing and the row count check below reports it.
        const int rows = PQntuples(r);
        // SELECT * promises no column positions, so they are looked up by name, once per result
        // rather than once per row.
        const int stock = PQfnumber(r, "stock_qty"), min = PQfnumber(r, "min_stock"), cost = PQfnumber(r, "cost_price"),
                  latest = PQfnumber(r, "cost_price_latest");
        KhoStats stats;
        stats.totalProducts = rows;
        for (int i = 0; i < rows; ++i) {
            // The result is in text format. A NULL reads as an empty string, and text that does
            // not parse counts as zero.
            const Decimal s = Decimal::parse(QString::fromLatin1(PQgetvalue(r, i, stock))).value_or(Decimal());
            const Decimal m = Decimal::parse(QString::fromLatin1(PQgetvalue(r, i, min))).value_or(Decimal());
            const Decimal c = Decimal::parse(QString::fromLatin1(PQgetvalue(r, i, cost))).value_or(Decimal());
            const Decimal l = Decimal::parse(QString::fromLatin1(PQgetvalue(r, i, latest))).value_or(Decimal());
            if (StockItem::isLowStock(m, s)) ++stats.lowCount;
            if (StockItem::isOutOfStock(m, s)) ++stats.outCount;
            // The latest cost is used when it is above zero, otherwise the plain cost, and stock
            // at or below zero adds nothing. From the seeded rows, g = 3 adds 3 x 15,000 = 45,000
            // and g = 4 adds 4 x 12,000 = 48,000.
            if (s > 0) stats.stockValue += Decimal::fromDouble(s.toDouble() * (l > 0 ? l : c).toDouble()).value_or(Decimal());
        }
        PQclear(r);
        // The transaction is closed before the row count is judged, so leaving the loop does not
        // leave it open.
        PQclear(PQexec(db.conn, "COMMIT"));
        if (rows != kProducts) {
            state.SkipWithError("rows not read over libpq");
            break;
        }
        benchmark::DoNotOptimize(stats.stockValue);
    }
}

// Builds n items in memory without the database. Stock runs from 0 to 39 and starts over, against
// a minimum of 5, so each full round of 40 has one item at zero, four more below the minimum and
// one exactly on it.
QList<StockItem> items(int n) {
    QList<StockItem> out;
    out.reserve(n);
    const QStringList categories{QStringLiteral("Đồ uống"), QStringLiteral("Đồ ăn"), QStringLiteral("Tráng miệng")};
    for (int i = 0; i < n; ++i) {
        StockItem item;
        item.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        item.name = QStringLiteral("Món %1").arg(i, 5, 10, QLatin1Char('0'));
        item.unit = QStringLiteral("phần");
        item.category = categories.at(i % categories.size());
        // fromUnits takes a count of the smallest decimal steps, so whole numbers are multiplied
        // by kScale first.
        item.stockQty = Decimal::fromUnits(qint64(i % 40) * Decimal::kScale);
        item.minStock = Decimal::fromUnits(5 * Decimal::kScale);
        item.sellPrice = Decimal::fromUnits(25000 * Decimal::kScale);
        item.productType = QStringLiteral("finished");
        out << item;
    }
    return out;
}

// The list given its items and drawn once, as a tab shows it.
void showTable(benchmark::State &state) {
    const QList<StockItem> source = items(int(state.range(0)));
    QWidget window;
    window.resize(1280, 800);
    // The window is the parent and deletes the list when it goes out of scope.
    auto *list = new StockList(&window);
    list->resize(1280, 800);
    window.show();
    StockList::Input in;
    in.source = source;
    // None of the generated items has this category, yet the check after the loop expects every
    // item to be listed.
    in.category = QStringLiteral("Tất cả");
    in.canManageBulk = true;
    for (auto _ : state) {
        list->setInput(in);
        // repaint() draws at once instead of queuing an update, which puts the drawing inside the
        // timed iteration. The events handled next cover what setInput and the drawing left
        // queued.
        list->table()->viewport()->repaint();
        QCoreApplication::processEvents();
    }
    // Checked once after the loop, so it costs no measured time. It compares the model's rows, not
    // what was drawn.
    if (list->model()->rowCount() != source.size()) state.SkipWithError("rows missing");
}

void clientReceipt(benchmark::State &state) {
    KhoRepository repo(CoreProductRepository::instance(g_device->services()), {});
    for (auto _ : state) {
        StockReceipt receipt;
        // Every iteration makes its own movement id, so no receipt repeats an earlier one.
        receipt.movementId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        receipt.fundType = QStringLiteral("cash");
        receipt.productId = g_product;
        receipt.productName = QStringLiteral("Bột mì");
        // kScale units make 1, so this is 0.001. Quantity, unit cost and fund type must stay equal
        // to the literals in libpqReceipt's SQL, or the two benchmarks no longer do the same work.
        receipt.quantity = Decimal::fromUnits(Decimal::kScale / 1000);
        receipt.unitCost = Decimal::fromUnits(30000 * Decimal::kScale);
        auto out = startTask(repo.receiveStock(receipt));
        if (!waitDone(out, 20000) || out->error) {
            state.SkipWithError("receipt refused");
            break;
        }
    }
}

void libpqReceipt(benchmark::State &state) {
    MemberConnection db(state);
    if (!db.ok()) return;
    const QByteArray claims = QJsonDocument(PgClaims::store(g_user, g_store)).toJson(QJsonDocument::Compact);
    const QByteArray store = g_store.toUtf8(), product = g_product.toUtf8();
    for (auto _ : state) {
        const QByteArray movement = QUuid::createUuid().toString(QUuid::WithoutBraces).toUtf8();
        db.begin(claims);
        const char *params[] = {store.constData(), movement.constData(), product.constData()};
        PGresult *r = PQexecParams(db.conn,
                                   "SELECT public.receive_stock_v1($1::uuid, $2::uuid, $3::uuid, 0.001, 30000, 'cash', NULL, NULL)::text",
                                   3, nullptr, params, nullptr, nullptr, 0);
        // The value is read only after the status shows that rows came back. The text is matched
        // with the space after the colon, as PostgreSQL prints jsonb, so a reply without success
        // fails the run even when the SQL itself raised no error.
        const bool ok = PQresultStatus(r) == PGRES_TUPLES_OK && QByteArray(PQgetvalue(r, 0, 0)).contains("\"success\": true");
        PQclear(r);
        PQclear(PQexec(db.conn, "COMMIT"));
        if (!ok) {
            state.SkipWithError("receipt refused over libpq");
            break;
        }
    }
}

}  // namespace

BENCHMARK(clientStats)->Unit(benchmark::kMillisecond);
BENCHMARK(libpqStats)->Unit(benchmark::kMillisecond);
// The argument becomes part of the benchmark's name, which is why the ratio below asks for
// showTable/5000 and showTable/50.
BENCHMARK(showTable)->Arg(5000)->Arg(50)->Unit(benchmark::kMillisecond);
BENCHMARK(clientReceipt)->Unit(benchmark::kMillisecond);
BENCHMARK(libpqReceipt)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
    setShopEnvironment();
    return runOnTestBackend(argc, argv, "kho_bench", [&](BackendFixture &backend, PgSession &db, PgFixture &fixture) {
        const PgFixture::Account owner = fixture.account(QStringLiteral("Chủ kho đo"));
        const PgFixture::Store store = fixture.store(owner, QStringLiteral("Kho đo"));
        if (!store.ok()) {
            std::fprintf(stderr, "kho_bench: no store\n");
            return 1;
        }
        g_store = store.id;
        g_user = owner.id;
        // The series starts at 2 and gives 4,999 rows; the flour inserted next makes the 5,000
        // that the figure benchmarks check for. Every third row has a latest cost and the others
        // have 0, so both ways of choosing the cost are used.
        db.exec(QStringLiteral("INSERT INTO products (store_id, name, unit, stock_qty, min_stock, cost_price, cost_price_latest, "
                               "sell_price, category) SELECT $1, 'Món ' || lpad(g::text, 5, '0'), 'phần', g % 40, 5, 12000, "
                               "CASE WHEN g % 3 = 0 THEN 15000 ELSE 0 END, 25000, 'Đồ ăn' FROM generate_series(2, $2::int) g"),
                {g_store, QString::number(kProducts)});
        // The receipts go to this product, which starts with no stock. Its id is read back because
        // the database assigns it.
        g_product = db.exec(QStringLiteral("INSERT INTO products (store_id, name, unit, stock_qty) VALUES ($1, 'Bột mì', 'kg', 0) "
                                           "RETURNING id::text"),
                            {g_store})
                        .scalar()
                        .toString();
        AppDevice device(backend);
        device.start();
        if (!signInForBench(device, owner, "kho_bench")) return 1;
        g_backend = &backend;
        g_device = &device;
        RatioReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        printRatio(reporter, "client / libpq time for the figures of 5000 products", "clientStats", "libpqStats", 3.0);
        printRatio(reporter, "stock table shown, 5000 items / 50 items", "showTable/5000", "showTable/50", 1.5);
        printRatio(reporter, "client / libpq time per quick receipt", "clientReceipt", "libpqReceipt", 1.5);
        // The device is a local of this callback, so the globals are cleared before it is
        // destroyed.
        g_device = nullptr;
        g_backend = nullptr;
        return 0;
    });
}
