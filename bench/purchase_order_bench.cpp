// Purchase vouchers against the local back end: one voucher of 20 lines created through the
// client (the server function behind the gateway) against the same call over libpq (goal at most
// 1.5x); one emission of the live history of 1,000 vouchers of 5 lines through the client (the
// vouchers paged, their lines read in chunks of ids) against one join over libpq (goal at most
// 3x). Needs a test cluster (MELVORA_TEST_PG); without one it says so and exits 0.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QDeadlineTimer>
#include <QTimer>
#include <QUuid>
#include <cstdio>

#include "bench/test_backend_main.h"
#include "bench/ratio_reporter.h"
#include "core/repositories/core_product_repository.h"
#include "modules/kho/repository/kho_repository.h"
#include "tests/support/pg/pg_claims.h"
#include "tests/support/pg/pg_fixture.h"
#include "tests/support/pg/pg_session.h"
#include "tests/support/session/app_device.h"
#include "bench/shop_environment.h"

namespace {

// Seeded products, and so lines in a created voucher, because lines() makes one line per product
// id. The history uses its own count of 5 lines per voucher, so both history runs expect at least
// 1000 * 5 = 5000 lines.
constexpr int kLines = 20;
constexpr int kVouchers = 1000;

// Both point at objects that live inside the callback in main, so they hold good only while the
// benchmarks run there.
BackendFixture *g_backend = nullptr;
AppDevice *g_device = nullptr;
QString g_store, g_user;
QStringList g_products;

// One libpq connection for one benchmark, opened before the timed loop so that connecting is not
// measured. begin() opens a transaction and the caller has to end it with COMMIT before the next
// begin().
struct MemberConnection {
    PGconn *conn = nullptr;
    explicit MemberConnection(benchmark::State &state) {
        conn = PQconnectdb(g_backend->conninfo().constData());
        // SkipWithError marks the run but does not leave the calling function, so callers test
        // ok() and return. A failed connection still has to be released, which the destructor
        // does.
        if (PQstatus(conn) != CONNECTION_OK) state.SkipWithError("no database connection");
    }
    ~MemberConnection() { PQfinish(conn); }
    bool ok() const { return PQstatus(conn) == CONNECTION_OK; }
    // SET LOCAL and set_config with true last until the transaction ends, so role and claims have
    // to be set again after each COMMIT. BEGIN must come first, because SET LOCAL has no effect
    // outside a transaction.
    void begin(const QByteArray &claims) {
        PQclear(PQexec(conn, "BEGIN"));
        PQclear(PQexec(conn, "SET LOCAL ROLE authenticated"));
        const char *params[] = {claims.constData()};
        PQclear(PQexecParams(conn, "SELECT set_config('request.jwt.claims', $1, true)", 1, nullptr, params, nullptr, nullptr, 0));
    }
};

// One line per seeded product. The quantity is a thousandth of the scale, 0.001, at a cost of
// 1000; libpqCreate writes the same two numbers into its JSON, so both sides send equal vouchers.
QList<PurchaseOrderLine> lines() {
    QList<PurchaseOrderLine> out;
    for (const QString &id : g_products)
        out << PurchaseOrderLine{id, QStringLiteral("Nguyên liệu"), QStringLiteral("kg"), Decimal::fromUnits(Decimal::kScale / 1000), 1000};
    return out;
}

// Times one fresh subscription from listen() to its first emission, conversion into models
// included. The repository is built once, outside the timed loop.
void clientStream(benchmark::State &state) {
    KhoRepository repo(CoreProductRepository::instance(g_device->services()), {});
    for (auto _ : state) {
        // Empty means no emission yet. An emission with no vouchers sets it to 0, which ends the
        // wait and then fails the count check.
        std::optional<int> shown;
        StreamSubscription sub = repo.watchPurchaseOrders().listen([&](const QList<PurchaseOrderModel> &l) {
            int items = 0;
            for (const PurchaseOrderModel &v : l) items += int(v.items.size());
            shown = items;
        });
        // Woken by each answer as the application's own loop is: QTest::qWaitFor sleeps 10 ms
        // between its passes, and the measured time counted those sleeps.
        QDeadlineTimer deadline(60000);
        QTimer limit;  // wakes the loop at the deadline
        // WaitForMoreEvents blocks while nothing is pending, so without a timer event a lost
        // answer would leave the loop asleep and the deadline untested.
        limit.setSingleShot(true);
        limit.start(60000);
        while (!shown && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // The callback holds a reference to this iteration's shown, so the subscription has to end
        // before that variable goes out of scope.
        sub.cancel();
        // A timeout leaves shown empty and counts as 0 lines, so it fails here in the same way as
        // a short history.
        if (shown.value_or(0) < kVouchers * 5) {
            state.SkipWithError("history not read");
            break;
        }
    }
}

// The floor for clientStream: one query gives a row per line, with the voucher's columns repeated.
// Names and quantities are converted to QString and Decimal so that reading the text into usable
// values is part of the time.
void libpqJoin(benchmark::State &state) {
    MemberConnection db(state);
    if (!db.ok()) return;
    const QByteArray claims = QJsonDocument(PgClaims::store(g_user, g_store)).toJson(QJsonDocument::Compact);
    const QByteArray store = g_store.toUtf8();
    for (auto _ : state) {
        db.begin(claims);
        const char *params[] = {store.constData()};
        PGresult *r = PQexecParams(db.conn,
                                   "SELECT o.*, i.id AS item_id, i.product_id, i.product_name, i.quantity, i.unit_cost, i.subtotal "
                                   "FROM public.purchase_orders o LEFT JOIN public.purchase_items i ON i.po_id = o.id "
                                   "WHERE o.store_id = $1 ORDER BY o.created_at DESC, i.line_no",
                                   1, nullptr, params, nullptr, nullptr, 0);
        const int rows = PQntuples(r);
        // Looked up by name because o.* comes first, so the positions depend on how many columns
        // the orders table has.
        const int name = PQfnumber(r, "product_name"), qty = PQfnumber(r, "quantity");
        Decimal sum;
        for (int i = 0; i < rows; ++i) {
            // Keeps the compiler from dropping a string that nothing else reads.
            benchmark::DoNotOptimize(QString::fromUtf8(PQgetvalue(r, i, name)));
            sum += Decimal::parse(QString::fromLatin1(PQgetvalue(r, i, qty))).value_or(Decimal());
        }
        PQclear(r);
        PQclear(PQexec(db.conn, "COMMIT"));
        // A failed query has no rows, so this one test covers errors as well as a short history.
        // It comes after the COMMIT, so the transaction is closed on both paths.
        if (rows < kVouchers * 5) {
            state.SkipWithError("rows not read over libpq");
            break;
        }
        benchmark::DoNotOptimize(sum);
    }
}

// The lines are built once, while the draft, its date and the voucher id are made per iteration
// and belong to the measured time.
void clientCreate(benchmark::State &state) {
    KhoRepository repo(CoreProductRepository::instance(g_device->services()), {});
    const QList<PurchaseOrderLine> voucherLines = lines();
    for (auto _ : state) {
        PurchaseOrderDraft draft;
        draft.date = QDateTime::currentDateTime();
        draft.lines = voucherLines;
        auto out = startTask(repo.createPurchaseOrder(QUuid::createUuid().toString(QUuid::WithoutBraces), draft));
        // The error is read only once the task is done; a wait of more than 20 s ends the run by
        // the first half of the test.
        if (!waitDone(out, 20000) || out->error) {
            state.SkipWithError("voucher refused");
            break;
        }
    }
}

// The same voucher by a direct call of the server function. Lines, claims and store are turned
// into bytes before the loop; id, number and time are made inside it, as each voucher needs its
// own.
void libpqCreate(benchmark::State &state) {
    MemberConnection db(state);
    if (!db.ok()) return;
    const QByteArray claims = QJsonDocument(PgClaims::store(g_user, g_store)).toJson(QJsonDocument::Compact);
    QJsonArray json;
    for (const PurchaseOrderLine &l : lines())
        json.append(QJsonObject{{"product_id", l.productId}, {"product_name", l.productName}, {"quantity", 0.001}, {"unit_cost", 1000}});
    const QByteArray linesText = QJsonDocument(json).toJson(QJsonDocument::Compact);
    const QByteArray store = g_store.toUtf8();
    for (auto _ : state) {
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const QByteArray po = id.toUtf8();
        const QByteArray number = purchaseOrderNumber(QDateTime::currentDateTime(), id).toUtf8();
        // UTC text carries its zone mark, so the cast to timestamptz does not depend on the
        // session's time zone.
        const QByteArray at = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toUtf8();
        db.begin(claims);
        // The order follows $1 to $5. The pointers lead into the byte arrays above, which have to
        // outlive the call.
        const char *params[] = {store.constData(), po.constData(), number.constData(), at.constData(), linesText.constData()};
        PGresult *r = PQexecParams(db.conn,
                                   "SELECT public.create_purchase_order_v1($1::uuid, $2::uuid, $3, $4::timestamptz, 'cash', NULL, '', "
                                   "NULL, NULL, $5::jsonb)::text",
                                   5, nullptr, params, nullptr, nullptr, 0);
        // The status is tested before the value is read, and the value is copied before PQclear
        // frees it. The searched text has a space after the colon, as jsonb prints it.
        const bool ok = PQresultStatus(r) == PGRES_TUPLES_OK && QByteArray(PQgetvalue(r, 0, 0)).contains("\"success\": true");
        PQclear(r);
        PQclear(PQexec(db.conn, "COMMIT"));
        if (!ok) {
            state.SkipWithError("voucher refused over libpq");
            break;
        }
    }
}

}  // namespace

// The history first, while it holds exactly the seeded vouchers.
BENCHMARK(clientStream)->Unit(benchmark::kMillisecond);
BENCHMARK(libpqJoin)->Unit(benchmark::kMillisecond);
// The two creating runs stay last, because their vouchers are committed and lengthen the history.
BENCHMARK(clientCreate)->Unit(benchmark::kMillisecond);
BENCHMARK(libpqCreate)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
    setShopEnvironment();
    return runOnTestBackend(argc, argv, "purchase_order_bench", [&](BackendFixture &backend, PgSession &db, PgFixture &fixture) {
        const PgFixture::Account owner = fixture.account(QStringLiteral("Chủ kho đo"));
        const PgFixture::Store store = fixture.store(owner, QStringLiteral("Kho đo phiếu"));
        if (!store.ok()) {
            std::fprintf(stderr, "purchase_order_bench: no store\n");
            return 1;
        }
        g_store = store.id;
        g_user = owner.id;
        const PgResult products = db.exec(QStringLiteral("INSERT INTO products (store_id, name, unit, stock_qty, cost_price) "
                                                         "SELECT $1, 'Nguyên liệu ' || g, 'kg', 10, 1000 FROM generate_series(1, $2::int) g "
                                                         "RETURNING id::text"),
                                          {g_store, QString::number(kLines)});
        // lines() and the seeded voucher lines below depend on these ids.
        for (const QJsonValue &row : products.rows) g_products << row.toObject().value("id").toString();
        // The total of 50000 equals the five lines of 10000 inserted next. Creation times lie one
        // hour apart, from 1 to 1000 hours ago, which gives the newest-first sort distinct keys.
        db.exec(QStringLiteral("INSERT INTO purchase_orders (store_id, po_number, supplier_name, total_cost, total_amount, created_at) "
                               "SELECT $1, 'PO-261216-' || lpad(g::text, 4, '0'), 'NCC ' || (g % 7), 50000, 50000, "
                               "now() - g * interval '1 hour' FROM generate_series(1, $2::int) g"),
                {g_store, QString::number(kVouchers)});
        // Pairs each voucher of the store with n from 1 to 5, giving 5000 lines, so the vouchers
        // have to exist first. The lines share one product and differ in name and line number.
        db.exec(QStringLiteral("INSERT INTO purchase_items (po_id, product_id, product_name, quantity, unit_cost, subtotal, line_no) "
                               "SELECT o.id, $2::uuid, 'Nguyên liệu ' || n, 1, 10000, 10000, n FROM purchase_orders o, "
                               "generate_series(1, 5) n WHERE o.store_id = $1"),
                {g_store, g_products.first()});
        AppDevice device(backend);
        device.start();
        if (!signInForBench(device, owner, "purchase_order_bench")) return 1;
        g_backend = &backend;
        g_device = &device;
        RatioReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        // The two names pick the measured times out of the reporter, so they have to match the
        // benchmark functions; the last number is the goal.
        printRatio(reporter, "client / libpq time for one history emission of 1000 vouchers of 5 lines", "clientStream", "libpqJoin", 3.0);
        printRatio(reporter, "client / libpq time per voucher of 20 lines", "clientCreate", "libpqCreate", 1.5);
        // Cleared while the device still exists, so no pointer outlives it.
        g_device = nullptr;
        g_backend = nullptr;
        return 0;
    });
}
