// The loyalty header figures of 3,000 customers and 20,000 points rows, and one wallet top-up,
// through the whole client (repository, token gate, HTTP, gateway) against the same reads and the
// same server function over libpq under the same claims; prints the ratios (goals at most 3 and
// 1.5). Needs a test cluster (MELVORA_TEST_PG); without one it says so and exits 0.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>

#include "bench/cashier_store.h"
#include "bench/libpq_request.h"
#include "core/utils/decimal.h"
#include "modules/loyalty/repository/loyalty_repository.h"
#include "tests/support/pg/pg_claims.h"
#include "bench/shop_environment.h"

namespace {

// One seeded shop serves two pairs of benchmarks, and each pair does the same work once through
// LoyaltyRepository and once through asRequest on a plain connection. The seed in main leaves
// g_customer and the row counts that the bodies compare with, so the bodies need it to have
// succeeded. Each body checks what came back and skips with an error on a mismatch, so a failed
// request is not counted as a fast one. At the end the timings are looked up by function name and
// printed as two ratios.
constexpr int kCustomers = 3000;
constexpr int kTransactions = 20000;

// The bodies use its backend and device without a null test, so it has to be filled before a
// benchmark runs.
CashierStore g_shop;
// The customer with the highest id, while the seeded ledger hangs on the lowest, so top-ups go to
// a customer without those rows.
QString g_customer;

// A random part in each key keeps two top-ups from sending the same one.
QByteArray newKey() { return (QStringLiteral("topup:") + QUuid::createUuid().toString(QUuid::WithoutBraces)).toUtf8(); }

// Connecting and building the claims happen here, ahead of the timed loop. The struct owns the
// connection and closes it once, so it must not be copied.
struct Libpq {
    PGconn *conn = nullptr;
    QByteArray claims;
    explicit Libpq(benchmark::State &state) {
        conn = PQconnectdb(g_shop.backend->conninfo().constData());
        // After SkipWithError the timed loop runs no pass, and the destructor still calls
        // PQfinish, which libpq requires even for a failed connection.
        if (PQstatus(conn) != CONNECTION_OK) state.SkipWithError("no database connection");
        claims = QJsonDocument(PgClaims::store(g_shop.user, g_shop.store)).toJson(QJsonDocument::Compact);
    }
    ~Libpq() { PQfinish(conn); }
    // The flag is only ever lowered, so one variable can collect the outcome of several reads; the
    // caller sets it to true first. It is needed because a failed read and an empty result both
    // return an empty array.
    QJsonArray rows(const char *sql, const std::vector<QByteArray> &values, bool *ok) const {
        QByteArray text;
        if (!asRequest(conn, claims, sql, values, &text)) *ok = false;
        return QJsonDocument::fromJson(text).array();
    }
};

Decimal sumOf(const QJsonArray &rows, const QString &column) {
    Decimal sum;
    // A missing or unreadable figure counts as zero instead of stopping the sum.
    for (const QJsonValue &r : rows) sum += Decimal::fromJson(r.toObject().value(column)).value_or(Decimal());
    return sum;
}

void clientGetStats(benchmark::State &state) {
    const LoyaltyRepository repository(g_shop.device->services());
    for (auto _ : state) {
        auto task = startTask(repository.getStats());
        // The order of the tests matters: value is read only once the task has ended without an
        // error.
        if (!waitDone(task, 60000) || task->error || task->value->totalCustomers != kCustomers) {
            state.SkipWithError("figures failed");
            break;
        }
        benchmark::DoNotOptimize(task->value->ptsEarnedTotal);
    }
}

void libpqGetStats(benchmark::State &state) {
    const Libpq pq(state);
    const QByteArray store = g_shop.store.toUtf8();
    for (auto _ : state) {
        bool ok = true;
        QByteArray count;
        ok &= asRequest(pq.conn, pq.claims, "SELECT count(*) FROM customers WHERE store_id = $1 AND NOT coalesce(is_deleted, false)",
                        {store}, &count);
        // coalesce is there because json_agg over no rows gives NULL. The seed leaves 1,496
        // holders: 1,500 even numbers, less 700, 1400, 2100 and 2800, whose remainder by 700 is
        // zero.
        const QJsonArray holders = pq.rows("SELECT coalesce(json_agg(json_build_object('id', id, 'loyalty_pts', loyalty_pts)"
                                           " ORDER BY id DESC), '[]') FROM customers WHERE store_id = $1"
                                           " AND NOT coalesce(is_deleted, false) AND loyalty_pts > 0",
                                           {store}, &ok);
        const QJsonArray ledger = pq.rows("SELECT coalesce(json_agg(json_build_object('id', id, 'pts_earned', pts_earned,"
                                          " 'pts_used', pts_used) ORDER BY id DESC), '[]') FROM loyalty_transactions WHERE store_id = $1",
                                          {store}, &ok);
        if (!ok || count.toInt() != kCustomers || ledger.size() != kTransactions) {
            state.SkipWithError("a read failed over libpq");
            break;
        }
        // The grand total has no meaning of its own; it keeps the three summing passes from being
        // optimized away.
        benchmark::DoNotOptimize(sumOf(holders, QStringLiteral("loyalty_pts")) + sumOf(ledger, QStringLiteral("pts_earned")) +
                                 sumOf(ledger, QStringLiteral("pts_used")));
    }
}

void clientTopUp(benchmark::State &state) {
    const LoyaltyRepository repository(g_shop.device->services());
    for (auto _ : state) {
        auto task = startTask(repository.topUpWallet(g_customer, 500000, 75000, QStringLiteral("cash"), QString::fromUtf8(newKey()), 12));
        if (!waitDone(task, 60000) || task->error || task->value->bonusAmount != 75000) {
            state.SkipWithError("top-up failed");
            break;
        }
    }
}

void libpqTopUp(benchmark::State &state) {
    const Libpq pq(state);
    const QByteArray store = g_shop.store.toUtf8();
    const QByteArray customer = g_customer.toUtf8();
    for (auto _ : state) {
        QByteArray answer;
        const bool ok = asRequest(pq.conn, pq.claims,
                                  "SELECT public.topup_customer_wallet_v1($1, $2, 500000, 'cash', $3, 12, 75000, NULL)",
                                  {store, customer, newKey()}, &answer);
        // The statement can succeed while its JSON answer reports no success, so both are checked.
        if (!ok || !QJsonDocument::fromJson(answer).object().value(QStringLiteral("success")).toBool()) {
            state.SkipWithError("top-up failed over libpq");
            break;
        }
    }
}

}  // namespace

BENCHMARK(clientGetStats)->Unit(benchmark::kMillisecond);
BENCHMARK(libpqGetStats)->Unit(benchmark::kMillisecond);
BENCHMARK(clientTopUp)->Unit(benchmark::kMillisecond);
BENCHMARK(libpqTopUp)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
    setShopEnvironment();
    const auto seed = [](CashierStore &shop) {
        // Top-ups are a manager's; half the customers hold points, every one has a history.
        if (!shop.db->exec(QStringLiteral("UPDATE store_members SET role = 'Quản lý' WHERE store_id = $1 AND user_id = $2"),
                           {shop.store, shop.user})
                 .ok)
            return false;
        const PgResult customers = shop.db->exec(
            QStringLiteral("INSERT INTO customers (store_id, name, phone, loyalty_pts, total_spent) SELECT $1, 'Khách ' || i,"
                           " '09' || lpad(i::text, 8, '0'), CASE WHEN i % 2 = 0 THEN i % 700 ELSE 0 END, i * 1000"
                           " FROM generate_series(1, $2) i"),
            {shop.store, kCustomers});
        // The subquery does not depend on i, so all 20,000 rows go to the one customer with the
        // lowest id.
        const PgResult ledger = shop.db->exec(
            QStringLiteral("INSERT INTO loyalty_transactions (store_id, customer_id, pts_earned, pts_used)"
                           " SELECT $1, (SELECT id FROM customers WHERE store_id = $1 ORDER BY id LIMIT 1), i % 9, i % 4"
                           " FROM generate_series(1, $2) i"),
            {shop.store, kTransactions});
        // 15 percent of 500,000 is the 75,000 bonus that both top-up bodies send; change the three
        // figures together.
        const PgResult tier = shop.db->exec(
            QStringLiteral("INSERT INTO topup_packages (store_id, name, min_amount, bonus_pct) VALUES ($1, 'Gói Vàng', 500000, 15)"),
            {shop.store});
        g_customer = shop.db->exec(QStringLiteral("SELECT id::text FROM customers WHERE store_id = $1 ORDER BY id DESC LIMIT 1"),
                                   {shop.store})
                         .scalar()
                         .toString();
        // The insert results are tested together here, after the last statement has run; an empty
        // customer id fails the seed too.
        return customers.ok && ledger.ok && tier.ok && !g_customer.isEmpty();
    };
    return runOnCashierStore(argc, argv, "loyalty_bench", g_shop, seed, [](const RatioReporter &reporter) {
        // These names must match the registered functions, or the timings cannot be paired.
        printRatio(reporter, "client / libpq time of the loyalty figures", "clientGetStats", "libpqGetStats", 3.0);
        printRatio(reporter, "client / libpq time of one wallet top-up", "clientTopUp", "libpqTopUp", 1.5);
    });
}
