// The assistant's product figures for a month of 5,000 completed orders (10,000 lines) among
// cancelled orders, other months and another store: through the client against the same reads
// over libpq, each statement one request as the member, summed by the same code (goal at most
// 2x); also beside one statement a table in one transaction, a floor the paged reads cannot reach. Needs a test cluster (MELVORA_TEST_PG); without one it says so and exits 0.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

#include "bench/test_backend_main.h"
#include "bench/libpq_request.h"
#include "bench/ratio_reporter.h"
#include "features/ai_assistant/services/tulix_read_only_data_service.h"
#include "tests/support/pg/pg_claims.h"
#include "tests/support/pg/pg_fixture.h"
#include "tests/support/pg/pg_session.h"
#include "tests/support/session/app_device.h"
#include "bench/shop_environment.h"

namespace {

// Measures three ways of producing one month's product figures: the client's service, the same
// paged reads over libpq, and one combined statement. The two libpq routes turn rows into JSON
// arrays and hand them to tulixProductPerformance, so their summing is timed as well. main seeds
// the stores, signs the device in and fills these globals before the benchmarks run; Member and
// the loops read them without checking. Each loop compares the order count with kMonthOrders, so a
// partial or badly filtered read ends as an error and not as a fast time.
BackendFixture *g_backend = nullptr;
AppDevice *g_device = nullptr;
QString g_store, g_user;
TulixPeriodRange g_month;
// Used both to seed the measured month and to check each result, so the two cannot drift apart.
constexpr int kMonthOrders = 5000;

// Converting to UTC puts a Z at the end of the text, so PostgreSQL reads the same instant whatever
// time zone the session has.
QByteArray isoOf(const QDateTime &at) { return at.toUTC().toString(Qt::ISODateWithMs).toUtf8(); }

// Rows as the table interface gives them: numbers and booleans typed, the rest as text.
void appendRows(const PGresult *r, QJsonArray &out) {
    for (int i = 0; i < PQntuples(r); ++i) {
        QJsonObject o;
        for (int c = 0; c < PQnfields(r); ++c) {
            const QString name = QString::fromLatin1(PQfname(r, c));
            // Null is tested first because PQgetvalue gives an empty string for it, which the
            // numeric branch would turn into 0.
            if (PQgetisnull(r, i, c)) {
                o.insert(name, QJsonValue());
                continue;
            }
            const char *v = PQgetvalue(r, i, c);
            // The cases are PostgreSQL type OIDs: 16 is bool, sent as 't' or 'f', and the next
            // group holds the integer, floating-point and numeric types. All of those become
            // doubles, since a JSON value here has one number type.
            switch (PQftype(r, c)) {
            case 16: o.insert(name, v[0] == 't'); break;
            case 20: case 21: case 23: case 700: case 701: case 1700: o.insert(name, QByteArray(v).toDouble()); break;
            default: o.insert(name, QString::fromUtf8(v));
            }
        }
        out.append(o);
    }
}

// Pages of 1,000 rows of one statement whose last parameter is the offset, at most 100 pages.
bool readPages(PGconn *conn, const QByteArray &claims, const char *sql, std::vector<QByteArray> values, QJsonArray &out) {
    // Adds a slot for the offset, which each page overwrites. The list was taken by value, so the
    // caller's copy is untouched; the caller passes every parameter but the offset.
    values.push_back(QByteArray());
    for (int page = 0; page < 100; ++page) {
        values.back() = QByteArray::number(page * 1000);
        int rows = 0;
        if (!asRequestRead(conn, claims, sql, values, [&](const PGresult *r) {
                rows = PQntuples(r);
                appendRows(r, out);
            }))
            return false;
        // A page that is not full is the last. With 5,000 orders, offsets 0 to 4000 give five full
        // pages, and a sixth request comes back empty and ends the loop.
        if (rows < 1000) return true;
    }
    // Reaching the page limit also counts as success, with 100,000 rows read.
    return true;
}

// A connection that reads as the store's owner would through the gateway.
struct Member {
    PGconn *conn = nullptr;
    // Built from g_user and g_store when a Member is created, so both must be set before the
    // benchmarks start.
    QByteArray claims = QJsonDocument(PgClaims::store(g_user, g_store)).toJson(QJsonDocument::Compact);
    explicit Member(benchmark::State &state) : conn(PQconnectdb(g_backend->conninfo().constData())) {
        if (!ok()) state.SkipWithError("no database connection");
    }
    // libpq wants PQfinish even for a connection that failed to open, so there is no condition
    // here.
    ~Member() { PQfinish(conn); }
    bool ok() const { return PQstatus(conn) == CONNECTION_OK; }
};

void clientMonth(benchmark::State &state) {
    const TulixReadOnlyDataService service(&g_device->client());
    for (auto _ : state) {
        auto out = startTask(service.getProductPerformance(g_store, g_month, 10));
        // The value is looked at only once the task has finished without an error. A count of
        // exactly 5,000 shows that the cancelled orders, the other months and the other store were
        // left out.
        if (!waitDone(out, 120000) || out->error || out->value->orderCount != kMonthOrders) {
            state.SkipWithError("month not read through the client");
            break;
        }
        benchmark::DoNotOptimize(out->value->top.size());
    }
}

void libpqMonth(benchmark::State &state) {
    const Member member(state);
    if (!member.ok()) return;
    PGconn *conn = member.conn;
    const QByteArray &claims = member.claims;
    const QByteArray store = g_store.toUtf8(), from = isoOf(g_month.from), to = isoOf(g_month.to);
    for (auto _ : state) {
        QJsonArray orders, lines, products;
        // The id breaks ties between equal times, giving a total order; without it, rows could
        // repeat or go missing between OFFSET pages.
        bool ok = readPages(conn, claims,
                            "SELECT id, created_at FROM orders WHERE store_id = $1 AND status = 'completed' AND created_at >= $2 "
                            "AND created_at < $3 ORDER BY created_at DESC NULLS LAST, id DESC NULLS LAST LIMIT 1000 OFFSET $4",
                            {store, from, to}, orders);
        // Lines are fetched for 100 orders at a time, so 5,000 orders take 50 batches. At two
        // lines an order a batch brings 200 rows and fits in one page. With six order pages and
        // one product page that makes 57 requests an iteration.
        for (qsizetype i = 0; ok && i < orders.size(); i += 100) {
            // Builds a PostgreSQL array literal such as {id1,id2}, which lets one text parameter
            // carry the whole batch.
            QByteArray ids = "{";
            for (qsizetype j = i; j < qMin(orders.size(), i + 100); ++j)
                ids += (j > i ? "," : "") + orders.at(j).toObject().value(QStringLiteral("id")).toString().toUtf8();
            ids += '}';
            ok = readPages(conn, claims,
                           "SELECT id, order_id, product_id, product_name, name, quantity, qty, subtotal, unit_price, cost_price "
                           "FROM order_items WHERE order_id = ANY($1::uuid[]) ORDER BY id DESC NULLS LAST LIMIT 1000 OFFSET $2",
                           {ids}, lines);
        }
        ok = ok && readPages(conn, claims,
                             "SELECT id, name, category, sell_price, cost_price, cost_price_latest, is_topping, is_raw_material "
                             "FROM products WHERE store_id = $1 AND is_active AND NOT is_deleted ORDER BY id LIMIT 1000 OFFSET $2",
                             {store}, products);
        const TulixProductPerformance perf = tulixProductPerformance(orders, lines, products, 10);
        if (!ok || perf.orderCount != kMonthOrders) {
            state.SkipWithError("month not read over libpq");
            break;
        }
        benchmark::DoNotOptimize(perf.top.size());
    }
}

// A floor below the same reads: each table in one statement, all in one transaction.
void libpqMonthOneStatementEach(benchmark::State &state) {
    const Member member(state);
    if (!member.ok()) return;
    PGconn *conn = member.conn;
    const QByteArray &claims = member.claims;
    const QByteArray store = g_store.toUtf8(), from = isoOf(g_month.from), to = isoOf(g_month.to);
    // The order filter stands once, in o, and the lines are picked through it. Each table comes
    // back as one row holding a JSON array, tagged 'o', 'l' or 'p' so that the reader need not
    // rely on the order of the UNION.
    const char *sql =
        "WITH o AS (SELECT id, created_at FROM orders WHERE store_id = $1 AND status = 'completed' AND created_at >= $2 "
        "AND created_at < $3) SELECT 'o' AS kind, (SELECT json_agg(o) FROM o)::text UNION ALL "
        "SELECT 'l', (SELECT json_agg(l) FROM (SELECT id, order_id, product_id, product_name, name, quantity, qty, subtotal, "
        "unit_price, cost_price FROM order_items WHERE order_id IN (SELECT id FROM o)) l)::text UNION ALL "
        "SELECT 'p', (SELECT json_agg(p) FROM (SELECT id, name, category, sell_price, cost_price, cost_price_latest, is_topping, "
        "is_raw_material FROM products WHERE store_id = $1 AND is_active AND NOT is_deleted) p)::text";
    for (auto _ : state) {
        QJsonArray orders, lines, products;
        const bool ok = asRequestRead(conn, claims, sql, {store, from, to}, [&](const PGresult *r) {
            for (int i = 0; i < PQntuples(r); ++i) {
                // json_agg over no rows gives null, which libpq shows as an empty string; that
                // parses to an empty array, so an empty table needs no case of its own.
                const QJsonArray rows = QJsonDocument::fromJson(PQgetvalue(r, i, 1)).array();
                const char kind = PQgetvalue(r, i, 0)[0];
                (kind == 'o' ? orders : kind == 'l' ? lines : products) = rows;
            }
        });
        const TulixProductPerformance perf = tulixProductPerformance(orders, lines, products, 10);
        if (!ok || perf.orderCount != kMonthOrders) {
            state.SkipWithError("month not read in one statement");
            break;
        }
        benchmark::DoNotOptimize(perf.top.size());
    }
}

bool seed(PgSession &db, const QString &store, const QString &otherStore) {
    const QString products = QStringLiteral(
        "INSERT INTO products (store_id, name, category, sell_price, cost_price) SELECT $1::uuid, 'Món ' || i, 'Nhóm ' || i % 6, "
        "20000 + i * 500, 8000 FROM generate_series(1, 40) i");
    // Each order gets two lines, with quantities 1 and 2. The product is picked by a hash of the
    // order id and line number, and the 1 + ... % length keeps the index within PostgreSQL's
    // one-based array.
    const QString orders = QStringLiteral(
        "WITH p AS (SELECT array_agg(id ORDER BY name) AS ids FROM products WHERE store_id = $1::uuid), "
        "o AS (INSERT INTO orders (store_id, status, total_amount, created_at) SELECT $1::uuid, $2, 60000, "
        "$3::timestamptz + g * $4::interval FROM generate_series(1, $5::int) g RETURNING id, store_id) "
        "INSERT INTO order_items (order_id, store_id, product_id, product_name, quantity, unit_price, subtotal) "
        "SELECT o.id, o.store_id, pr.id, pr.name, k, pr.sell_price, k * pr.sell_price FROM o CROSS JOIN generate_series(1, 2) k "
        "CROSS JOIN p JOIN products pr ON pr.id = p.ids[1 + abs(hashtext(o.id::text || k::text)) % array_length(p.ids, 1)]");
    // The replica role keeps ordinary triggers and foreign key checks from firing in this session
    // during the bulk load. It is set back to origin below whether or not the inserts succeeded.
    db.exec(QStringLiteral("SET session_replication_role = replica"));
    const bool ok = db.exec(products, {store}).ok && db.exec(products, {otherStore}).ok &&
                    db.exec(orders, {store, QStringLiteral("completed"), QStringLiteral("2025-03-01T00:30:00+07:00"), "8 minutes", kMonthOrders}).ok &&
                    db.exec(orders, {store, QStringLiteral("cancelled"), QStringLiteral("2025-03-02T00:00:00+07:00"), "20 minutes", 1500}).ok &&
                    db.exec(orders, {store, QStringLiteral("completed"), QStringLiteral("2023-01-01T00:00:00+07:00"), "30 minutes", 20000}).ok &&
                    db.exec(orders, {otherStore, QStringLiteral("completed"), QStringLiteral("2025-03-01T00:00:00+07:00"), "5 minutes", 5000}).ok;
    db.exec(QStringLiteral("SET session_replication_role = origin"));
    // Refreshes the planner's statistics after the bulk load, so that plans rest on the real row
    // counts.
    for (const char *t : {"orders", "order_items", "products"}) db.exec(QStringLiteral("ANALYZE %1").arg(QLatin1String(t)));
    return ok;
}

}  // namespace

BENCHMARK(clientMonth)->Unit(benchmark::kMillisecond);
BENCHMARK(libpqMonth)->Unit(benchmark::kMillisecond);
BENCHMARK(libpqMonthOneStatementEach)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
    setShopEnvironment();
    return runOnTestBackend(argc, argv, "tulix_product_performance_bench", [&](BackendFixture &backend, PgSession &db, PgFixture &fixture) {
        const PgFixture::Account owner = fixture.account(QStringLiteral("Chủ quán đo"));
        const PgFixture::Account ownerB = fixture.account(QStringLiteral("Chủ quán khác"));
        const PgFixture::Store store = fixture.store(owner, QStringLiteral("Quán đo món"));
        const PgFixture::Store storeB = fixture.store(ownerB, QStringLiteral("Quán khác"));
        if (!store.ok() || !storeB.ok() || !seed(db, store.id, storeB.id)) {
            std::fprintf(stderr, "tulix_product_performance_bench: seeding failed\n");
            return 1;
        }
        g_store = store.id;
        g_user = owner.id;
        // The bounds are in local time while the seeded times carry +07:00, so the process must
        // run at that offset. Under UTC the month would start at 07:00+07:00 and lose its earliest
        // orders.
        g_month.from = QDateTime(QDate(2025, 3, 1), QTime(0, 0), Qt::LocalTime);
        g_month.to = QDateTime(QDate(2025, 4, 1), QTime(0, 0), Qt::LocalTime);
        AppDevice device(backend);
        device.start();
        device.prefs->setString(QStringLiteral("auth_store_id"), g_store);
        if (!signInForBench(device, owner, "tulix_product_performance_bench")) return 1;
        g_backend = &backend;
        g_device = &device;
        RatioReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        printRatio(reporter, "client / libpq time for a month's product figures of 5,000 orders", "clientMonth", "libpqMonth", 2.0);
        // The lookup goes by registered benchmark name, so renaming a function means changing
        // these strings too. The tests cover a benchmark that did not run and a zero divisor.
        if (const auto a = reporter.times.find("clientMonth"), b = reporter.times.find("libpqMonthOneStatementEach");
            a != reporter.times.end() && b != reporter.times.end() && b->second > 0)
            std::printf("client / one libpq statement a table (no goal): %.2fx\n", a->second / b->second);
        // The device and the back end live only as long as this call, so the globals are cleared
        // before it returns.
        g_device = nullptr;
        g_backend = nullptr;
        return 0;
    });
}
