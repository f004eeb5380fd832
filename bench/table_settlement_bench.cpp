// Settling a five-line table session through the whole client (the key manager, the repository's
// settlement call, HTTP and the gateway) against the same server function over libpq with the
// same claims, a fresh session each time; prints the ratio (goal at most 1.5). Needs a test
// cluster (MELVORA_TEST_PG); without one it says so and exits 0.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <QJsonDocument>
#include <QUuid>

#include "bench/cashier_store.h"
#include "core/repositories/ban_repository.h"
#include "core/repositories/shared_preferences_settlement_operation_storage.h"
#include "modules/qr_order/services/settlement_operation_manager.h"
#include "tests/support/pg/pg_claims.h"
#include "bench/shop_environment.h"

namespace {

// Times one table settlement by two routes: clientSettlement goes through the key manager and the
// repository, while libpqSettlement sends the SQL itself under the member's role and claims. The
// seed step in main leaves a zone id and a product id in the globals, and freshSession builds on
// them and on g_shop, so seeding has to come before either loop runs. Both loops pass the same
// expected totals, which have to agree with the lines freshSession inserts.
CashierStore g_shop;
QString g_zone, g_product;

// A fresh open session with five unsent lines.
QString freshSession() {
    // Every session gets a table of its own, so no iteration depends on what an earlier one left
    // on a table.
    const QString table = g_shop.db->exec(QStringLiteral("INSERT INTO ban_dining_tables (store_id, zone_id, name) VALUES ($1, $2, "
                                                    "'Bàn đo') RETURNING id::text"),
                                     {g_shop.store, g_zone})
                              .scalar()
                              .toString();
    const QString session = g_shop.db->exec(QStringLiteral("INSERT INTO ban_sessions (store_id, table_id) VALUES ($1, $2) "
                                                      "RETURNING id::text"),
                                       {g_shop.store, table})
                                .scalar()
                                .toString();
    // The quantity is g, from 1 to 5, at a price of 45000: 1 + 2 + 3 + 4 + 5 = 15 units and 45000
    // * 15 = 675000. Both settlements send these two figures as the expected quantity and
    // subtotal, so a change to the lines has to be carried over to them.
    g_shop.db->exec(QStringLiteral("INSERT INTO ban_session_items (store_id, session_id, product_id, product_name, unit_price, "
                              "quantity, subtotal, kitchen_status) SELECT $1, $2, $3, 'Cơm', 45000, g, 45000 * g, 'da_gui' "
                              "FROM generate_series(1, 5) g"),
               {g_shop.store, session, g_product});
    return session;
}

void clientSettlement(benchmark::State &state) {
    auto storage = std::make_shared<SharedPreferencesSettlementOperationStorage>(g_shop.device->services().preferencesPtr());
    BanRepository repo(g_shop.device->services());
    for (auto _ : state) {
        // Seeding is kept off the clock; only the settlement steps that follow are measured.
        state.PauseTiming();
        const QString session = freshSession();
        state.ResumeTiming();
        // The manager is built anew each time over the same storage. Creating the key, settling
        // and clearing the key all fall inside the timed part, as they belong to the client's
        // cost.
        SettlementOperationManager keys(storage);
        auto key = startTask(keys.getOrCreatePersistentKey(std::nullopt, std::nullopt, QStringLiteral("cash"), 0, session, 0,
                                                           0, g_shop.store));
        if (!waitDone(key, 20000) || key->error) {
            // The loop must be left after SkipWithError, because the range-for form of Google
            // Benchmark does not stop by itself.
            state.SkipWithError("no settlement key");
            break;
        }
        auto out = startTask(repo.settleBanSession(g_shop.store, session, QStringLiteral("cash"), *key->value, std::nullopt, 0, 0,
                                                   0, std::nullopt, Decimal(675000), Decimal(15)));
        if (!waitDone(out, 20000) || !BanRepository::isConfirmedSettlement(*out->value)) {
            state.SkipWithError("settlement refused");
            break;
        }
        auto cleared = startTask(keys.clearPersistent(session, g_shop.store));
        waitDone(cleared, 20000);
    }
}

void libpqSettlement(benchmark::State &state) {
    PGconn *conn = PQconnectdb(g_shop.backend->conninfo().constData());
    if (PQstatus(conn) != CONNECTION_OK) {
        state.SkipWithError("no database connection");
        PQfinish(conn);
        return;
    }
    const QByteArray claims = QJsonDocument(PgClaims::store(g_shop.user, g_shop.store)).toJson(QJsonDocument::Compact);
    // The totals are written into the statement, so they have to follow freshSession just as the
    // client's Decimal arguments do.
    const char *sql =
        "SELECT public.settle_ban_session_v5(p_session_id => $1::uuid, p_store_id => $2::uuid, p_payment_method => 'cash', "
        "p_idempotency_key => $3, p_customer_id => NULL, p_points_used => 0, p_discount => 0, p_coupon_code => NULL, "
        "p_surcharge => 0, p_expected_subtotal => 675000, p_expected_quantity => 15)::text";
    const QByteArray store = g_shop.store.toUtf8();
    for (auto _ : state) {
        state.PauseTiming();
        const QByteArray session = freshSession().toUtf8();
        // This side makes its idempotency key while the clock is paused, so only the database work
        // is timed here.
        const QByteArray key = QUuid::createUuid().toString(QUuid::WithoutBraces).toUtf8();
        state.ResumeTiming();
        // The role and the claims are both local to the transaction (SET LOCAL, and true as the
        // last argument of set_config), so they end at COMMIT and are set again for each
        // settlement. One iteration is therefore five statements, each with its own round trip.
        PQclear(PQexec(conn, "BEGIN"));
        PQclear(PQexec(conn, "SET LOCAL ROLE authenticated"));
        const char *claimParams[] = {claims.constData()};
        PQclear(PQexecParams(conn, "SELECT set_config('request.jwt.claims', $1, true)", 1, nullptr, claimParams, nullptr,
                             nullptr, 0));
        const char *params[] = {session.constData(), store.constData(), key.constData()};
        PGresult *r = PQexecParams(conn, sql, 3, nullptr, params, nullptr, nullptr, 0);
        // The status is tested first, so the value is read only when rows came back. The match
        // needs the space after the colon, as jsonb prints it, and is made before PQclear frees
        // the result.
        const bool ok = PQresultStatus(r) == PGRES_TUPLES_OK && QByteArray(PQgetvalue(r, 0, 0)).contains("\"success\": true");
        PQclear(r);
        PQclear(PQexec(conn, "COMMIT"));
        if (!ok) {
            state.SkipWithError("settlement refused over libpq");
            break;
        }
    }
    PQfinish(conn);
}

}  // namespace

BENCHMARK(clientSettlement)->Unit(benchmark::kMillisecond);
BENCHMARK(libpqSettlement)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
    setShopEnvironment();
    const auto seed = [](CashierStore &shop) {
        g_zone = shop.db->exec(QStringLiteral("INSERT INTO ban_zones (store_id, name) VALUES ($1, 'Đo') RETURNING id::text"), {shop.store})
                     .scalar()
                     .toString();
        g_product = shop.db->exec(QStringLiteral("INSERT INTO products (store_id, name, sell_price) VALUES ($1, 'Cơm', 45000) "
                                                 "RETURNING id::text"),
                                  {shop.store})
                        .scalar()
                        .toString();
        // An insert that returned no id leaves its string empty, which makes seeding report
        // failure.
        return !g_zone.isEmpty() && !g_product.isEmpty();
    };
    return runOnCashierStore(argc, argv, "table_settlement_bench", g_shop, seed, [](const RatioReporter &reporter) {
        printRatio(reporter, "client / libpq time per table settlement", "clientSettlement", "libpqSettlement", 1.5);
    });
}
