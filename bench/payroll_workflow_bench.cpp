// The period workflow's two heavy steps through the whole client against the same rows over
// libpq under the same claims:
// - the readiness of a month of 40 members and 1,200 shifts (the client reads the shifts in pages
//   of the table interface and the configurations, and counts; libpq reads the same rows in one
//   statement each and counts them with the same rule): goal at most 3x;
// - the generation of the month's 40 records, one upsert request each as the client sends them
//   (with its guard, status read, evaluation and total), against the same 40 upserts over libpq,
//   one request each: goal at most 2x.
// Needs a test cluster (MELVORA_TEST_PG); without one it says so and exits 0.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <QJsonArray>
#include <QJsonDocument>

#include "bench/cashier_store.h"
#include "bench/libpq_request.h"
#include "bench/payroll_shop.h"
#include "core/models/payroll.h"
#include "modules/tinhluong/services/payroll_evaluation_service.h"
#include "modules/tinhluong/repository/payroll_workflow.h"
#include "modules/tinhluong/repository/tinhluong_repository.h"
#include "tests/support/pg/pg_claims.h"
#include "bench/shop_environment.h"

namespace {

// Times two payroll steps, each once through the client's repository and once as bare libpq
// requests, on one seeded store, and prints each pair as a ratio. runOnCashierStore fills the
// shared store, the seed step in main sets the period id, and the benchmarks read both from
// globals. Order matters: clientGenerate stores the records that libpqUpserts then loads as its
// payload, so without them the latter is skipped. A wrong count or failed request ends a benchmark
// with an error instead of a time.
constexpr int kMembers = 40;
// Keep this a multiple of three. The seed gives overtime to shifts 0, 3, 6 and so on, so 30 shifts
// hold 10 and 40 members hold 400, which is what kMembers * kShiftsEach / 3 expects. With 31
// shifts the seed would make 11 each, 440 in all, while the formula gives 413.
constexpr int kShiftsEach = 30;
// These dates must agree with the QDate bounds in libpqReadiness and with the period that
// seedPayrollMonth inserts, or the two sides would read different shifts.
const QString kFrom = QStringLiteral("2025-03-01");
const QString kTo = QStringLiteral("2025-03-31");

CashierStore g_shop;
// Empty until the seed has succeeded.
QString g_period;

// Expects SQL that returns a single JSON array as text. The flag is only ever lowered, so a caller
// can set it once, pass it through several reads and test it at the end. Text that isn't an array
// gives an empty result without touching the flag.
QJsonArray jsonRows(PGconn *conn, const QByteArray &claims, const char *sql, const std::vector<QByteArray> &values, bool *ok) {
    QByteArray text;
    if (!asRequest(conn, claims, sql, values, &text)) *ok = false;
    const QJsonDocument doc = QJsonDocument::fromJson(text);
    return doc.isArray() ? doc.array() : QJsonArray();
}

// The caller owns the returned connection and must call PQfinish on it. On failure the benchmark
// is already marked as skipped and the caller just returns.
PGconn *connect(benchmark::State &state) {
    PGconn *conn = PQconnectdb(g_shop.backend->conninfo().constData());
    if (PQstatus(conn) == CONNECTION_OK) return conn;
    state.SkipWithError("no database connection");
    // libpq hands out a connection object even when connecting failed, and it still has to be
    // freed.
    PQfinish(conn);
    return nullptr;
}

QByteArray claimsOf() { return QJsonDocument(PgClaims::store(g_shop.user, g_shop.store)).toJson(QJsonDocument::Compact); }

void clientReadiness(benchmark::State &state) {
    const TinhLuongRepository repository(&g_shop.device->client(), g_shop.store);
    for (auto _ : state) {
        auto task = startTask(repository.evaluateReadiness(kFrom, g_shop.store, kTo));
        // The order of the tests matters: the value is read only once the task is known to have
        // finished without error. The expected count is 40 * 30 / 3 = 400, so an incomplete read
        // of the shifts fails here instead of looking fast.
        if (!waitDone(task, 60000) || task->error || task->value->hasError || task->value->pendingOtCount != kMembers * kShiftsEach / 3) {
            state.SkipWithError("readiness failed");
            break;
        }
        benchmark::DoNotOptimize(task->value->openShiftCount);
    }
}

void libpqReadiness(benchmark::State &state) {
    PGconn *conn = connect(state);
    if (!conn) return;
    const QByteArray claims = claimsOf();
    const QByteArray store = g_shop.store.toUtf8();
    // Converted to UTC so the text carries its own zone and the comparison with clock_in doesn't
    // depend on the session's time zone.
    const QByteArray start = payroll::rangeStart(QDate(2025, 3, 1)).toUTC().toString(Qt::ISODate).toUtf8();
    const QByteArray end = payroll::rangeEnd(QDate(2025, 3, 31)).toUTC().toString(Qt::ISODate).toUtf8();
    for (auto _ : state) {
        bool ok = true;
        // json_agg over no rows is NULL, so coalesce supplies an empty array and an empty read
        // still parses.
        const QJsonArray shifts = jsonRows(conn, claims,
                                           "SELECT coalesce(json_agg(s ORDER BY clock_in, id), '[]') FROM staff_shifts s WHERE store_id = $1"
                                           " AND clock_in >= $2 AND clock_in <= $3",
                                           {store, start, end}, &ok);
        QList<StaffSalaryConfig> configs;
        for (const QJsonValue &v : jsonRows(conn, claims,
                                             "SELECT coalesce(json_agg(c ORDER BY staff_name DESC), '[]') FROM staff_salary_configs c"
                                             " WHERE store_id = $1",
                                             {store}, &ok))
            if (auto c = StaffSalaryConfig::fromMap(v.toObject())) configs << *c;
        if (!ok) {
            state.SkipWithError("a read failed over libpq");
            break;
        }
        // Parsing and counting stay inside the timed loop, because the client's time includes them
        // too.
        const PayrollReadiness r = payroll_workflow::readinessOf(shifts, configs);
        // Also catches a reply that jsonRows turned into an empty array, which would count 0
        // instead of 400.
        if (r.pendingOtCount != kMembers * kShiftsEach / 3) {
            state.SkipWithError("wrong count over libpq");
            break;
        }
        benchmark::DoNotOptimize(r.openShiftCount);
    }
    PQfinish(conn);
}

void clientGenerate(benchmark::State &state) {
    const TinhLuongRepository repository(&g_shop.device->client(), g_shop.store);
    for (auto _ : state) {
        auto task = startTask(repository.autoGenerateRecordsForPeriod(kFrom, g_period, g_shop.store, kTo));
        // A run that ends without error but generates nothing counts as a failure, since its time
        // would say nothing about 40 records.
        if (!waitDone(task, 60000) || task->error || *task->value <= 0) {
            state.SkipWithError(task->error ? qPrintable(errorText(task->error)) : "generation failed");
            break;
        }
        benchmark::DoNotOptimize(*task->value);
    }
}

void libpqUpserts(benchmark::State &state) {
    PGconn *conn = connect(state);
    if (!conn) return;
    const QByteArray claims = claimsOf();
    // The rows the client sends, taken once from the stored records.
    const PayrollEvaluationService evaluation(&g_shop.device->client());
    // Loading and serialising the records happens before the loop, so only the 40 requests are
    // timed.
    auto records = startTask(evaluation.storedRecords(g_shop.store, g_period));
    if (!waitDone(records, 60000) || records->error || records->value->size() != kMembers) {
        state.SkipWithError("no stored records to upsert");
        PQfinish(conn);
        return;
    }
    std::vector<QByteArray> rows;
    for (const PayrollRecordModel &r : *records->value) rows.push_back(QJsonDocument(r.toUpsertRow()).toJson(QJsonDocument::Compact));
    // json_populate_record turns the one JSON parameter into a typed row, with null for columns
    // the JSON lacks. The insert and select lists match by position, so a new column belongs in
    // both at the same place and in the update list. A conflict on id rewrites the other columns,
    // which lets every iteration send the same 40 rows again.
    static const char *sql =
        "INSERT INTO payroll_records (id, store_id, period_id, user_id, staff_name, role, salary_mode, base_salary, hourly_rate,"
        " total_hours, overtime_hours, regular_pay, overtime_pay, bonus_revenue, bonus_manual, deduction_late, deduction_absent,"
        " deduction_manual, allowance_total, gross_pay, net_pay, absent_days, late_count, payment_status, created_at)"
        " SELECT id, store_id, period_id, user_id, staff_name, role, salary_mode, base_salary, hourly_rate, total_hours, overtime_hours,"
        " regular_pay, overtime_pay, bonus_revenue, bonus_manual, deduction_late, deduction_absent, deduction_manual, allowance_total,"
        " gross_pay, net_pay, absent_days, late_count, payment_status, created_at FROM json_populate_record(null::payroll_records, $1::json)"
        " ON CONFLICT (id) DO UPDATE SET store_id = excluded.store_id, period_id = excluded.period_id, user_id = excluded.user_id,"
        " staff_name = excluded.staff_name, role = excluded.role, salary_mode = excluded.salary_mode, base_salary = excluded.base_salary,"
        " hourly_rate = excluded.hourly_rate, total_hours = excluded.total_hours, overtime_hours = excluded.overtime_hours,"
        " regular_pay = excluded.regular_pay, overtime_pay = excluded.overtime_pay, bonus_revenue = excluded.bonus_revenue,"
        " bonus_manual = excluded.bonus_manual, deduction_late = excluded.deduction_late, deduction_absent = excluded.deduction_absent,"
        " deduction_manual = excluded.deduction_manual, allowance_total = excluded.allowance_total, gross_pay = excluded.gross_pay,"
        " net_pay = excluded.net_pay, absent_days = excluded.absent_days, late_count = excluded.late_count,"
        " payment_status = excluded.payment_status, created_at = excluded.created_at";
    for (auto _ : state) {
        bool ok = true;
        // The request stands before "&& ok" so that it is still sent after an earlier one failed;
        // the other way round, the remaining rows would be skipped.
        for (const QByteArray &row : rows) ok = asRequest(conn, claims, sql, {row}) && ok;
        if (!ok) {
            state.SkipWithError("an upsert failed over libpq");
            break;
        }
    }
    PQfinish(conn);
}

}  // namespace

BENCHMARK(clientReadiness)->Unit(benchmark::kMillisecond);
BENCHMARK(libpqReadiness)->Unit(benchmark::kMillisecond);
BENCHMARK(clientGenerate)->Unit(benchmark::kMillisecond);
BENCHMARK(libpqUpserts)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
    setShopEnvironment();
    // Shift i starts at 01:00 UTC, i days after 1 March, so the last of 30 falls on 30 March.
    // Every third lasts 540 minutes, the others 300.
    const auto seed = [](CashierStore &shop) {
        // The one who runs payroll is a manager; 39 more members beside, each configured and with
        // 30 closed shifts of March 2025, a third of them with overtime waiting.
        g_period = seedPayrollMonth(shop, kMembers, QStringLiteral("+8496"),
                                    QStringLiteral("INSERT INTO staff_shifts (store_id, user_id, photo_url, clock_in, clock_out)"
                                              " SELECT $1, $2, 'p', t, t + make_interval(mins => CASE WHEN i % 3 = 0 THEN 540 ELSE 300 END) FROM"
                                              " (SELECT i, timestamptz '2025-03-01 01:00+00' + make_interval(days => i) AS t"
                                              "  FROM generate_series(0, $3 - 1) i) s"),
                                    kShiftsEach);
        return !g_period.isEmpty();
    };
    return runOnCashierStore(argc, argv, "payroll_workflow_bench", g_shop, seed, [](const RatioReporter &reporter) {
        // The names must equal the registered benchmark names, or the ratio can't find its times.
        printRatio(reporter, "client / libpq time per month's readiness", "clientReadiness", "libpqReadiness", 3.0);
        printRatio(reporter, "client / libpq time per 40 records generated", "clientGenerate", "libpqUpserts", 2.0);
    });
}
