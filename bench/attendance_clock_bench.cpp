// One clock-in and clock-out through the whole client (the open-shift read, the staff-row reads,
// the insert, the late check's two reads and the close, each over HTTP and the gateway) against
// the same statements over libpq with the same claims, one transaction each as the gateway runs
// them; prints the ratio (goal at most 2). Needs a test cluster (MELVORA_TEST_PG); without one it
// says so and exits 0.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <QJsonDocument>
#include <QUuid>

#include "bench/cashier_store.h"
#include "bench/libpq_request.h"
#include "core/clock/clock.h"
#include "core/services/staff_service.h"
#include "modules/tinhluong/repository/tinhluong_repository.h"
#include "tests/support/pg/pg_claims.h"
#include "bench/shop_environment.h"

namespace {

// Times one attendance round, a shift opened and closed again, in two ways: through the client's
// service and repository, and as seven statements sent over one libpq connection. The main
// function hands a seeding step and a reporting step to the runner, and both loops take their
// user, store and backend from the shared g_shop. Each iteration has to close the shift it opened,
// so that the next one starts from the same state. A refused clock-in or clock-out ends its loop
// with an error instead of a time.
CashierStore g_shop;

void clientClockInOut(benchmark::State &state) {
    const StaffService staff(&g_shop.device->client());
    const ShiftTemplateRepository templates(&g_shop.device->client());
    for (auto _ : state) {
        auto in = startTask(staff.clockIn(g_shop.user, g_shop.store, std::nullopt, 10.7769, 106.7009, QStringLiteral("https://anh/do.jpg"),
                                          QStringLiteral("Thu ngân đo")));
        // The order of the checks matters: each one proves present what the next one reads, from a
        // finished task to the inner value. A clock-in that finishes without `opened` set would
        // time different work, so it ends the run too.
        if (!waitDone(in, 20000) || in->error || !*in->value || !(*in->value)->opened) {
            state.SkipWithError("clock-in refused");
            break;
        }
        // Started only once the clock-in is done, and awaited so that its reads fall inside the
        // measured time. Its answer does not decide whether the run goes on.
        auto late = startTask(templates.detectLateArrival(Clock::nowLocal(), g_shop.store, g_shop.user));
        waitDone(late, 20000);
        auto out = startTask(staff.clockOut((*in->value)->shiftId));
        if (!waitDone(out, 20000) || out->error || !*out->value) {
            state.SkipWithError("clock-out refused");
            break;
        }
    }
}

void libpqClockInOut(benchmark::State &state) {
    PGconn *conn = PQconnectdb(g_shop.backend->conninfo().constData());
    if (PQstatus(conn) != CONNECTION_OK) {
        state.SkipWithError("no database connection");
        // libpq needs this call even after a failed connection attempt, because the connection
        // object still holds memory.
        PQfinish(conn);
        return;
    }
    const QByteArray claims = QJsonDocument(PgClaims::store(g_shop.user, g_shop.store)).toJson(QJsonDocument::Compact);
    const QByteArray store = g_shop.store.toUtf8();
    const QByteArray user = g_shop.user.toUtf8();
    for (auto _ : state) {
        // Choosing the id here lets the INSERT and the closing UPDATE name the same row without
        // reading it back; a new one per iteration keeps the inserts from colliding.
        const QByteArray id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUtf8();
        const QByteArray day = Clock::nowLocal().date().toString(QStringLiteral("yyyy-MM-dd")).toUtf8();
        QByteArray closed;
        const bool ok =
            asRequest(conn, claims, "SELECT id, clock_in, note FROM staff_shifts WHERE user_id = $1 AND store_id = $2 AND clock_out IS NULL",
                      {user, store}) &&
            asRequest(conn, claims, "SELECT id, name FROM staff_members WHERE store_id = $1 AND id = $2", {store, user}) &&
            asRequest(conn, claims, "SELECT id, display_name, phone FROM user_accounts WHERE id = $1", {user}) &&
            asRequest(conn, claims,
                      "INSERT INTO staff_shifts (id, user_id, store_id, source, photo_url, latitude, longitude) "
                      "VALUES ($1, $2, $3, 'manual', 'https://anh/do.jpg', 10.7769, 106.7009)",
                      {id, user, store}) &&
            asRequest(conn, claims,
                      "SELECT id, template_id FROM shift_assignments WHERE store_id = $1 AND user_id = $2 AND assigned_date = $3",
                      {store, user, day}) &&
            asRequest(conn, claims, "SELECT start_time, late_grace_minutes FROM shift_templates WHERE id = $1",
                      {QByteArray("00000000-0000-0000-0000-000000000000")}) &&
            asRequest(conn, claims, "UPDATE staff_shifts SET clock_out = now() WHERE id = $1 AND clock_out IS NULL RETURNING to_jsonb(staff_shifts)::text",
                      {id}, &closed);
        // An UPDATE that matches no row still succeeds in SQL, so `ok` alone would not show that
        // the shift was closed; the row text from RETURNING does.
        if (!ok || closed.isEmpty()) {
            state.SkipWithError("clock-in or clock-out refused over libpq");
            break;
        }
    }
    PQfinish(conn);
}

}  // namespace

// With no fixed iteration count the library repeats the loop until the time is stable, so the body
// must be repeatable any number of times.
BENCHMARK(clientClockInOut)->Unit(benchmark::kMillisecond);
BENCHMARK(libpqClockInOut)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
    setShopEnvironment();
    // Adds the staff row whose id is the user's own id, which the staff lookup by store and id
    // reads. RETURNING gives a string only if the row went in, and that becomes the seed's success
    // flag.
    const auto seed = [](CashierStore &shop) {
        return shop.db
            ->exec(QStringLiteral("INSERT INTO staff_members (store_id, id, name) VALUES ($1, $2, 'Thu ngân đo') RETURNING id::text"),
                   {shop.store, shop.user})
            .scalar()
            .isString();
    };
    return runOnCashierStore(argc, argv, "attendance_clock_bench", g_shop, seed, [](const RatioReporter &reporter) {
        printRatio(reporter, "client / libpq time per clock-in and clock-out", "clientClockInOut", "libpqClockInOut", 2.0);
    });
}
