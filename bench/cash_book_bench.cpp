// The cash book against the local back end: the statistics of a day of 10,000 automatic income
// rows (20,000 the day before, 300,000 on earlier days, 100,000 in another store) through the
// client (paged, its three reads at once) against the same rows read over libpq and summed
// (goal at most 3x), printed beside a peer web POS's 4.96 s for a day's cash-up; and a month's
// fund-ledger export (30,000 rows, 300,000 before) through the client against libpq reads and
// the same writer (goal at most 3x). Needs a test cluster (MELVORA_TEST_PG); without one it says
// so and exits 0.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <QApplication>
#include <QHash>
#include <QJsonDocument>
#include <cstdio>

#include "bench/test_backend_main.h"
#include "bench/ratio_reporter.h"
#include "core/models/fund_ledger_csv.h"
#include "core/repositories/finance_repository.h"
#include "tests/support/pg/pg_claims.h"
#include "tests/support/pg/pg_fixture.h"
#include "tests/support/pg/pg_session.h"
#include "tests/support/session/app_device.h"
#include "bench/shop_environment.h"

namespace {

// Measures two cash book jobs, a day's statistics and a month's ledger export, each once through
// the client and once over plain libpq. The main function seeds the rows, checks that the clock
// lets them fall in the expected windows, signs a device in and only then sets these pointers,
// which the benchmarks read. Each loop checks its row count, so a short read ends in an error and
// not in a flattering time. The pointers refer to objects of the runner's callback and are cleared
// before it returns.
BackendFixture *g_backend = nullptr;
AppDevice *g_device = nullptr;
QString g_store, g_user;

// Owns one libpq connection for the length of a benchmark. A failed connection marks the benchmark
// as skipped but still builds the object, so callers must test ok() and return before using it.
struct MemberConnection {
    PGconn *conn = nullptr;
    explicit MemberConnection(benchmark::State &state) {
        conn = PQconnectdb(g_backend->conninfo().constData());
        if (PQstatus(conn) != CONNECTION_OK) state.SkipWithError("no database connection");
    }
    ~MemberConnection() { PQfinish(conn); }
    bool ok() const { return PQstatus(conn) == CONNECTION_OK; }
    // The role and the claims last only until the transaction ends, so each iteration calls this
    // again before its queries and sends COMMIT after them. BEGIN has to come first: outside a
    // transaction block, SET LOCAL has no effect.
    void begin() {
        const QByteArray claims = QJsonDocument(PgClaims::store(g_user, g_store)).toJson(QJsonDocument::Compact);
        PQclear(PQexec(conn, "BEGIN"));
        PQclear(PQexec(conn, "SET LOCAL ROLE authenticated"));
        // Bound as a parameter, the JSON needs no quoting inside the SQL text. The pointer borrows
        // from `claims`, which stays alive through the call.
        const char *params[] = {claims.constData()};
        PQclear(PQexecParams(conn, "SELECT set_config('request.jwt.claims', $1, true)", 1, nullptr, params, nullptr, nullptr, 0));
    }
    // Arguments and results travel as text, and the server infers the parameter types from the
    // statement. The pointers borrow from `args` only during the call, while the returned result
    // belongs to the caller, who must PQclear it. An empty argument is sent as an empty string,
    // not as SQL NULL.
    PGresult *query(const char *sql, const QList<QByteArray> &args) {
        std::vector<const char *> params;
        for (const QByteArray &a : args) params.push_back(a.constData());
        return PQexecParams(conn, sql, int(params.size()), nullptr, params.data(), nullptr, nullptr, 0);
    }
};

// Writing the bounds in UTC with its suffix makes them name the same instants whatever time zone
// the database session uses.
QByteArray iso(const QDateTime &t) { return t.toUTC().toString(Qt::ISODateWithMs).toUtf8(); }

// Text that does not parse becomes a default Decimal, so a bad amount does not stop the sum.
Decimal number(PGresult *r, int row, int col) {
    return Decimal::parse(QString::fromLatin1(PQgetvalue(r, row, col))).value_or(Decimal());
}

// Columns are found by name once, before the loop, so the query may list them in any order but
// must include all six. Every text is copied into the models, which lets the caller clear the
// result straight afterwards.
QList<FinanceRecordModel> recordsOf(PGresult *r) {
    QList<FinanceRecordModel> out;
    const int id = PQfnumber(r, "id"), type = PQfnumber(r, "type"), amount = PQfnumber(r, "amount"),
              description = PQfnumber(r, "description"), at = PQfnumber(r, "recorded_at"), fund = PQfnumber(r, "fund_type");
    out.reserve(PQntuples(r));
    for (int i = 0; i < PQntuples(r); ++i) {
        FinanceRecordModel m;
        m.id = QString::fromLatin1(PQgetvalue(r, i, id));
        m.type = QString::fromLatin1(PQgetvalue(r, i, type));
        m.amount = number(r, i, amount);
        if (!PQgetisnull(r, i, description)) m.description = QString::fromUtf8(PQgetvalue(r, i, description));
        // PostgreSQL puts a space between date and time where the ISO form wants a T. For example,
        // "2026-12-15 11:00:00.5+07" is read with a T and becomes 04:00:00.500 UTC.
        m.recordedAt = QDateTime::fromString(QString::fromLatin1(PQgetvalue(r, i, at)).replace(' ', 'T'), Qt::ISODateWithMs).toUTC();
        m.fundType = PQgetisnull(r, i, fund) ? QStringLiteral("cash") : QString::fromLatin1(PQgetvalue(r, i, fund));
        out << m;
    }
    return out;
}

FinanceRepository repository() { return FinanceRepository(g_device->services(), [] { return QUuid::createUuid().toString(); }); }

void clientDayStats(benchmark::State &state) {
    const FinanceRepository repo = repository();
    for (auto _ : state) {
        auto out = startTask(repo.getStats(DateRange::today(), std::nullopt));
        // The exact count shows that every page arrived: the seed puts 10,000 rows in today and
        // none of them is a wallet row.
        if (!waitDone(out, 120000) || out->error || out->value->recordCount != 10000) {
            state.SkipWithError("day statistics not read");
            break;
        }
        benchmark::DoNotOptimize(out->value->totalIncome);
    }
}

void libpqDayStats(benchmark::State &state) {
    MemberConnection db(state);
    if (!db.ok()) return;
    const QByteArray store = g_store.toUtf8();
    for (auto _ : state) {
        const DateRange today = DateRange::today();
        const auto [prevFrom, prevTo] = previousComparablePeriod(today, QDateTime::currentDateTimeUtc());
        db.begin();
        // The IS NULL test is needed because NULL <> 'wallet' yields NULL in SQL, which would drop
        // rows that have no fund type.
        const char *rowsSql = "SELECT id, type, amount, category_id FROM public.finance_records WHERE store_id = $1 "
                              "AND recorded_at >= $2 AND recorded_at < $3 AND (fund_type IS NULL OR fund_type <> 'wallet')";
        PGresult *period = db.query(rowsSql, {store, iso(today.from), iso(today.to)});
        PGresult *cats = db.query("SELECT id, name FROM public.finance_categories WHERE store_id = $1", {store});
        PGresult *before = db.query(rowsSql, {store, iso(prevFrom), iso(prevTo)});
        QHash<QString, QString> names;
        for (int i = 0; i < PQntuples(cats); ++i) names.insert(QString::fromLatin1(PQgetvalue(cats, i, 0)), QString::fromUtf8(PQgetvalue(cats, i, 1)));
        Decimal income, expense, previous;
        for (int i = 0; i < PQntuples(period); ++i) {
            const QByteArray type(PQgetvalue(period, i, 1));
            if (type == "income") income += number(period, i, 2);
            else if (type == "expense") expense += number(period, i, 2);
        }
        for (int i = 0; i < PQntuples(before); ++i)
            if (QByteArray(PQgetvalue(before, i, 1)) == "income") previous += number(before, i, 2);
        // Taken before the results are cleared, since the check that uses it comes after the
        // COMMIT. In this order a wrong count also leaves no result or transaction open.
        const int rows = PQntuples(period);
        PQclear(period);
        PQclear(cats);
        PQclear(before);
        PQclear(PQexec(db.conn, "COMMIT"));
        if (rows != 10000) {
            state.SkipWithError("rows not read over libpq");
            break;
        }
        benchmark::DoNotOptimize(income + expense + previous);
    }
}

void clientMonthLedger(benchmark::State &state) {
    const FinanceRepository repo = repository();
    for (auto _ : state) {
        const DateRange month = DateRange::thisMonth();
        // As the finance screen's export reads: the opening balance and the month's rows at once.
        auto opening = startTask(repo.openingBalance(month.from, QStringLiteral("all")));
        // Both tasks are running before the first wait, so their reads overlap. The end of the
        // month is passed before its start.
        auto during = startTask(repo.fetchAllRecords(month.to, month.from));
        if (!waitDone(opening, 600000) || opening->error || !waitDone(during, 600000) || during->error ||
            during->value->size() != 30000) {
            state.SkipWithError("ledger rows not read");
            break;
        }
        const QByteArray bytes =
            buildFundLedgerCsv(QDateTime::currentDateTime(), "all", month.label, *during->value, *opening->value).toUtf8();
        benchmark::DoNotOptimize(bytes.size());
    }
}

// Does by hand what the client is asked for: it reads all rows before the month, folds them into
// the opening balance with ledgerBalance, and gives that and the month's rows to the same CSV
// writer. The timing therefore compares the reading, not the formatting.
void libpqMonthLedger(benchmark::State &state) {
    MemberConnection db(state);
    if (!db.ok()) return;
    const QByteArray store = g_store.toUtf8();
    for (auto _ : state) {
        const DateRange month = DateRange::thisMonth();
        db.begin();
        PGresult *before = db.query("SELECT id, type, amount, description, recorded_at, fund_type FROM public.finance_records "
                                    "WHERE store_id = $1 AND recorded_at < $2 ORDER BY recorded_at, id",
                                    {store, iso(month.from)});
        PGresult *during = db.query("SELECT id, type, amount, description, recorded_at, fund_type FROM public.finance_records "
                                    "WHERE store_id = $1 AND recorded_at >= $2 AND recorded_at < $3 ORDER BY recorded_at, id",
                                    {store, iso(month.from), iso(month.to)});
        const QList<FinanceRecordModel> earlier = recordsOf(before);
        const QList<FinanceRecordModel> records = recordsOf(during);
        PQclear(before);
        PQclear(during);
        PQclear(PQexec(db.conn, "COMMIT"));
        if (records.size() != 30000) {
            state.SkipWithError("ledger rows not read over libpq");
            break;
        }
        const QByteArray bytes =
            buildFundLedgerCsv(QDateTime::currentDateTime(), "all", month.label, records, ledgerBalance(earlier, "all")).toUtf8();
        benchmark::DoNotOptimize(bytes.size());
    }
}

}  // namespace

BENCHMARK(clientDayStats)->Unit(benchmark::kMillisecond);
BENCHMARK(libpqDayStats)->Unit(benchmark::kMillisecond);
// Two iterations are enough for so heavy a job; the libpq side alone reads 330,000 rows in each.
// Fixing the count also adds "/iterations:2" to the reported name.
BENCHMARK(clientMonthLedger)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(libpqMonthLedger)->Unit(benchmark::kMillisecond)->Iterations(2);

int main(int argc, char **argv) {
    setShopEnvironment();
    return runOnTestBackend(argc, argv, "cash_book_bench", [&](BackendFixture &backend, PgSession &db, PgFixture &fixture) {
        const PgFixture::Account owner = fixture.account(QStringLiteral("Chủ quán đo"));
        const PgFixture::Account ownerB = fixture.account(QStringLiteral("Chủ quán khác"));
        const PgFixture::Store store = fixture.store(owner, QStringLiteral("Quán đo thu chi"));
        const PgFixture::Store storeB = fixture.store(ownerB, QStringLiteral("Quán khác"));
        if (!store.ok() || !storeB.ok()) {
            std::fprintf(stderr, "cash_book_bench: no store\n");
            return 1;
        }
        g_store = store.id;
        g_user = owner.id;
        // Seeded as the server's own writes, without a realtime event per row.
        db.exec(QStringLiteral("SET session_replication_role = replica"));
        const QDateTime today = localMidnight(QDate::currentDate());
        const QDateTime month = DateRange::thisMonth().from;
        // Row g lies g steps after the start. Today's 10,000 rows at 0.5 seconds and yesterday's
        // 20,000 at 0.25 seconds both end 5,000 seconds after midnight, so they cover the same
        // stretch of the day. The 300,000 older rows at 115 seconds span about 399.3 days from 400
        // days before the month, and so end before it begins.
        const QString seed = QStringLiteral(
            "INSERT INTO finance_records (store_id, type, amount, description, reference_id, is_auto, recorded_at, fund_type) "
            "SELECT $1::uuid, 'income', 35000 + g % 7, 'Bán hàng đơn MV-' || g, gen_random_uuid()::text, true, "
            "$2::timestamptz + g * $3::interval, CASE WHEN g % 3 = 0 THEN 'bank' ELSE 'cash' END FROM generate_series(1, $4::int) g");
        const bool seeded =
            db.exec(seed, {g_store, today.toString(Qt::ISODate), "0.5 seconds", 10000}).ok &&
            db.exec(seed, {g_store, today.addDays(-1).toString(Qt::ISODate), "0.25 seconds", 20000}).ok &&
            db.exec(seed, {g_store, month.addDays(-400).toString(Qt::ISODate), "115 seconds", 300000}).ok &&
            db.exec(seed, {storeB.id, today.addDays(-200).toString(Qt::ISODate), "1 minute", 100000}).ok;
        // Restored before the checks below, whether or not the seeding worked, so that later
        // writes in this session fire their triggers again.
        db.exec(QStringLiteral("SET session_replication_role = origin"));
        // On day 1 yesterday's 20,000 rows would belong to the previous month, leaving 10,000
        // instead of 30,000. Before 5,001 seconds past midnight (01:23:21) some of today's rows
        // would still lie in the future. An unsuitable time is a skip and exits 0; failed seeding
        // exits 1.
        if (!seeded || QDate::currentDate().day() == 1 || today.secsTo(QDateTime::currentDateTimeUtc()) < 5001) {
            std::fprintf(stderr, "cash_book_bench: the rows do not fit today's and this month's windows (run after 01:30 on day 2 or later)\n");
            return seeded ? 0 : 1;
        }
        // After such a bulk load the planner's statistics may be out of date; refreshing them lets
        // both sides be planned from the real row counts.
        db.exec(QStringLiteral("ANALYZE finance_records"));
        AppDevice device(backend);
        device.start();
        if (!signInForBench(device, owner, "cash_book_bench")) return 1;
        g_backend = &backend;
        g_device = &device;
        RatioReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        printRatio(reporter, "client / libpq time for a day's statistics of 10,000 rows", "clientDayStats", "libpqDayStats", 3.0);
        // The entry is absent when the benchmark did not report, for instance because a filter
        // left it out, and then no line is printed. Times are in milliseconds, hence the division.
        if (const auto it = reporter.times.find("clientDayStats"); it != reporter.times.end())
            std::printf("a day's cash-up: %.3f s here, 4.96 s on a peer web POS\n", it->second / 1000.0);
        // The names must carry the suffix that the fixed iteration count adds, or the lookup would
        // not find these two benchmarks.
        printRatio(reporter, "client / libpq time for a month's ledger export (30,000 rows, 300,000 before)", "clientMonthLedger/iterations:2",
                   "libpqMonthLedger/iterations:2", 3.0);
        g_device = nullptr;
        g_backend = nullptr;
        return 0;
    });
}
