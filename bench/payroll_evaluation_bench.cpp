// One evaluation of a month for 40 members with 45 closed shifts each through the whole client
// (stored records, staff directory, salary configurations and the shifts in pages of the table
// interface, over HTTP and the gateway) against reading the same rows over libpq under the same
// claims and working the records out directly; prints the ratio (goal at most 3). Needs a test
// cluster (MELVORA_TEST_PG); without one it says so and exits 0.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>

#include "bench/cashier_store.h"
#include "bench/libpq_request.h"
#include "bench/payroll_shop.h"
#include "core/models/payroll.h"
#include "modules/tinhluong/services/payroll_evaluation_service.h"
#include "tests/support/pg/pg_claims.h"
#include "bench/shop_environment.h"

namespace {

// Two routes lead to the same month of payroll records for one seeded shop. The client route asks
// PayrollEvaluationService for the period, and the libpq route makes four reads itself and passes
// them to payroll::evaluate. Both use the period id left by the seed and both expect one record
// per member, so a run that loses members is skipped with an error.
constexpr int kMembers = 40;
constexpr int kShiftsEach = 45;
// Kept as ISO text because the client call takes the dates in that form; the libpq side parses
// them.
const QString kFrom = QStringLiteral("2025-03-01");
const QString kTo = QStringLiteral("2025-03-31");

CashierStore g_shop;
// Filled by the seed; an empty id means that seeding failed.
QString g_period;

void clientEvaluatePeriod(benchmark::State &state) {
    const PayrollEvaluationService evaluation(&g_shop.device->client());
    for (auto _ : state) {
        auto task = startTask(evaluation.evaluatePeriod(kFrom, g_period, QStringLiteral("draft"), g_shop.store, kTo));
        // The record count is read last, once the task is known to have finished without an error.
        if (!waitDone(task, 60000) || task->error || task->value->records.size() != kMembers) {
            state.SkipWithError("evaluation failed");
            break;
        }
        benchmark::DoNotOptimize(task->value->total);
    }
}

// The JSON array a statement answers in its one column, as one gateway request.
QJsonArray jsonRows(PGconn *conn, const QByteArray &claims, const char *sql, const std::vector<QByteArray> &values, bool *ok) {
    QByteArray text;
    // The flag is lowered on failure and never raised, so one variable covers all four reads of a
    // pass.
    if (!asRequest(conn, claims, sql, values, &text)) *ok = false;
    const QJsonDocument doc = QJsonDocument::fromJson(text);
    // Text that is not a JSON array becomes an empty list, and the flag stays as it was.
    return doc.isArray() ? doc.array() : QJsonArray();
}

void libpqEvaluatePeriod(benchmark::State &state) {
    PGconn *conn = PQconnectdb(g_shop.backend->conninfo().constData());
    if (PQstatus(conn) != CONNECTION_OK) {
        state.SkipWithError("no database connection");
        // libpq needs the handle released even when the connection failed, and this return does
        // not reach the call at the end.
        PQfinish(conn);
        return;
    }
    const QByteArray claims = QJsonDocument(PgClaims::store(g_shop.user, g_shop.store)).toJson(QJsonDocument::Compact);
    const QByteArray store = g_shop.store.toUtf8();
    const QByteArray period = g_period.toUtf8();
    const QDate from = QDate::fromString(kFrom, Qt::ISODate);
    const QDate to = QDate::fromString(kTo, Qt::ISODate);
    // The bounds do not change between passes, so they are worked out once. They are sent as UTC
    // text and the shift query includes both ends.
    const QByteArray start = payroll::rangeStart(from).toUTC().toString(Qt::ISODate).toUtf8();
    const QByteArray end = payroll::rangeEnd(to).toUTC().toString(Qt::ISODate).toUtf8();
    for (auto _ : state) {
        bool ok = true;
        // Made anew in each pass; otherwise the lists would grow and the second pass would count
        // every shift twice.
        payroll::EvaluationInputs in;
        in.storeId = g_shop.store;
        in.periodId = g_period;
        in.from = from;
        in.to = to;
        // json_agg over the row alias gives one object per row with the column names as keys. A
        // row that fromMap does not accept is left out.
        for (const QJsonValue &v : jsonRows(conn, claims,
                                             "SELECT coalesce(json_agg(r ORDER BY created_at, id), '[]') FROM payroll_records r"
                                             " WHERE store_id = $1 AND period_id = $2",
                                             {store, period}, &ok))
            if (auto r = PayrollRecordModel::fromMap(v.toObject())) in.stored << *r;
        // The function is selected without json_agg because its answer is read as the array
        // itself.
        for (const QJsonValue &v : jsonRows(conn, claims, "SELECT public.get_store_staff_directory_v4($1)", {store}, &ok))
            in.directory << payroll::EvaluatedMember{v[QStringLiteral("user_id")].toString(), v[QStringLiteral("name")].toString(),
                                                     v[QStringLiteral("role")].toString()};
        for (const QJsonValue &v : jsonRows(conn, claims,
                                             "SELECT coalesce(json_agg(c ORDER BY id), '[]') FROM staff_salary_configs c WHERE store_id = $1",
                                             {store}, &ok))
            if (auto c = StaffSalaryConfig::fromMap(v.toObject())) in.configs << *c;
        // Shifts still open are left out by the clock_out condition, and the start of a shift
        // decides whether it belongs to the period.
        for (const QJsonValue &v : jsonRows(conn, claims,
                                             "SELECT coalesce(json_agg(s ORDER BY clock_in, id), '[]') FROM staff_shifts s WHERE store_id = $1"
                                             " AND clock_in >= $2 AND clock_in <= $3 AND clock_out IS NOT NULL",
                                             {store, start, end}, &ok))
            if (auto s = ShiftRecord::fromRow(v.toObject(), QString())) in.shifts << *s;
        // Tested before the evaluation, since a failed read leaves its list empty and would look
        // like a member without data.
        if (!ok) {
            state.SkipWithError("a read failed over libpq");
            break;
        }
        const PayrollEvaluationResult result =
            payroll::evaluate(in, [] { return QUuid::createUuid().toString(QUuid::WithoutBraces); }, QDateTime::currentDateTimeUtc());
        if (result.records.size() != kMembers) {
            state.SkipWithError("wrong record count over libpq");
            break;
        }
        benchmark::DoNotOptimize(result.total);
    }
    PQfinish(conn);
}

}  // namespace

BENCHMARK(clientEvaluatePeriod)->Unit(benchmark::kMillisecond);
BENCHMARK(libpqEvaluatePeriod)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
    setShopEnvironment();
    // The shift number i runs from 0 to 44. The first 30 start at 01:00 UTC on 1 to 30 March, and
    // the other 15 start ten hours later on the first 15 days. Shift 31 begins on 2 March at 11:00
    // and lasts 240 + 31 * 7 = 457 minutes; the longest lasts 548. Every third shift has its
    // overtime approved, 15 in all.
    const auto seed = [](CashierStore &shop) {
        // The one who runs payroll is a manager; 39 more members beside, each configured and
        // with 45 closed shifts of March 2025.
        g_period = seedPayrollMonth(shop, kMembers, QStringLiteral("+8497"),
                                    QStringLiteral("INSERT INTO staff_shifts (store_id, user_id, photo_url, clock_in, clock_out, is_ot_approved)"
                                              " SELECT $1, $2, 'p', t, t + make_interval(mins => 240 + i * 7), i % 3 = 0 FROM"
                                              " (SELECT i, timestamptz '2025-03-01 01:00+00' + make_interval(days => i % 30, hours => (i / 30) * 10) AS t"
                                              "  FROM generate_series(0, $3 - 1) i) s"),
                                    kShiftsEach);
        return !g_period.isEmpty();
    };
    return runOnCashierStore(argc, argv, "payroll_evaluation_bench", g_shop, seed, [](const RatioReporter &reporter) {
        // The two names must stay equal to the registered functions, since the timings are found
        // by them.
        printRatio(reporter, "client / libpq time per period evaluation", "clientEvaluatePeriod", "libpqEvaluatePeriod", 3.0);
    });
}
