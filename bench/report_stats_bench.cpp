// The sales statistics against the local back end: a day of 10,000 orders (2,000 of them table
// bills with their settlements, every method) among 300,000 orders of other days and another
// store's. The day's range statistics through the client against the same function over libpq
// (goal at most 1.5x), printed beside a peer web POS's 4.96 s for a day's cash-up; a month's
// daily list alike (at most 1.5x); and the day's device-side figures (paged reads) against libpq
// reads of the same rows summed in C++ (at most 3x). The set-up prints each function's plans and
// stops on a sequential scan of orders or of the cash book. Needs a test cluster
// (MELVORA_TEST_PG); without one it says so and exits 0.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

#include "bench/test_backend_main.h"
#include "bench/ratio_reporter.h"
#include "core/models/dashboard_stats.h"
#include "core/repositories/dashboard_repository.h"
#include "tests/support/pg/pg_claims.h"
#include "tests/support/pg/pg_fixture.h"
#include "tests/support/pg/pg_session.h"
#include "tests/support/session/app_device.h"
#include "bench/shop_environment.h"

namespace {

// Set by main just before the benchmarks run and cleared after them. They point at objects owned
// there, so nothing may use them outside that span.
BackendFixture *g_backend = nullptr;
AppDevice *g_device = nullptr;
QString g_store, g_user;
// Milliseconds since the epoch. Each range includes its start and excludes its end, so midnight
// belongs to the following day.
qint64 g_from = 0, g_to = 0, g_monthFrom = 0, g_monthTo = 0;
// Used for both seeding and checking, so a changed size cannot leave the two apart.
constexpr qint64 kDayOrders = 10000;

// A plain libpq connection that queries as a signed-in store member. Each round goes begin, query,
// commit, because the role and the claims last for one transaction only.
struct MemberConnection {
    PGconn *conn = nullptr;
    explicit MemberConnection(benchmark::State &state) {
        conn = PQconnectdb(g_backend->conninfo().constData());
        // A constructor cannot end the benchmark that called it, so it only marks the run as
        // failed. Callers must test ok() and return.
        if (PQstatus(conn) != CONNECTION_OK) state.SkipWithError("no database connection");
    }
    // PQconnectdb returns an object even when the connection fails, and that object must be
    // released too.
    ~MemberConnection() { PQfinish(conn); }
    bool ok() const { return PQstatus(conn) == CONNECTION_OK; }
    void begin() {
        const QByteArray claims = QJsonDocument(PgClaims::store(g_user, g_store)).toJson(QJsonDocument::Compact);
        PQclear(PQexec(conn, "BEGIN"));
        // SET LOCAL takes effect only inside a transaction, so BEGIN has to come first. The role
        // falls back at commit, which is why each round sets it again.
        PQclear(PQexec(conn, "SET LOCAL ROLE authenticated"));
        const char *params[] = {claims.constData()};
        // The last argument, true, ties the claims to this transaction in the same way as the
        // role.
        PQclear(PQexecParams(conn, "SELECT set_config('request.jwt.claims', $1, true)", 1, nullptr, params, nullptr, nullptr, 0));
    }
    // The caller owns the result and must PQclear it. Arguments travel as text with their types
    // left to the server, and the pointers stay valid because the call blocks while args is alive.
    PGresult *query(const char *sql, const QList<QByteArray> &args) {
        std::vector<const char *> params;
        for (const QByteArray &a : args) params.push_back(a.constData());
        return PQexecParams(conn, sql, int(params.size()), nullptr, params.data(), nullptr, nullptr, 0);
    }
    void commit() { PQclear(PQexec(conn, "COMMIT")); }
};

QByteArray isoOf(qint64 ms) { return statsIso(ms).toUtf8(); }

// Every row of a result as a JSON object of texts (null for SQL NULL), as the client would get.
QJsonArray rowsOf(PGresult *r) {
    // Column values are copied into QStrings, so the result may be cleared afterwards. Numbers
    // arrive as text too, and a result without rows gives an empty array.
    QJsonArray out;
    for (int i = 0; i < PQntuples(r); ++i) {
        QJsonObject o;
        for (int c = 0; c < PQnfields(r); ++c)
            o.insert(QString::fromLatin1(PQfname(r, c)),
                     PQgetisnull(r, i, c) ? QJsonValue() : QJsonValue(QString::fromUtf8(PQgetvalue(r, i, c))));
        out.append(o);
    }
    return out;
}

DashboardRepository repository() { return DashboardRepository(g_device->services()); }

void clientDayStats(benchmark::State &state) {
    // Built outside the loop, so each iteration times only the request and the reading of its
    // answer.
    const DashboardRepository repo = repository();
    for (auto _ : state) {
        auto out = startTask(repo.getStatsForRange(g_from, g_to));
        // Tested in this order because the value is read only once the task is done without error.
        // Comparing the order count stops an empty or partial answer from passing as a fast one.
        if (!waitDone(out, 120000) || out->error || out->value->orders != kDayOrders) {
            state.SkipWithError("day statistics not read");
            break;
        }
        benchmark::DoNotOptimize(out->value->revenue);
    }
}

// Each round includes opening the transaction, setting role and claims, the call, the commit and
// the parsing, so the floor ends with figures in memory just as the client does.
void libpqDayStats(benchmark::State &state) {
    MemberConnection db(state);
    if (!db.ok()) return;
    const QByteArray store = g_store.toUtf8();
    for (auto _ : state) {
        db.begin();
        PGresult *r = db.query("SELECT public.get_report_stats_for_range_v1($1, $2, $3)", {store, isoOf(g_from), isoOf(g_to)});
        // The function answers with one JSON value in one cell. PQgetvalue points into the result,
        // so the text must be parsed before PQclear.
        const QJsonObject answer = QJsonDocument::fromJson(PQgetvalue(r, 0, 0)).object();
        PQclear(r);
        db.commit();
        if (stats_read::asInt(answer.value(QStringLiteral("total_orders"))) != kDayOrders) {
            state.SkipWithError("statistics not read over libpq");
            break;
        }
        // Converting the answer into the statistics struct is part of the timed work.
        benchmark::DoNotOptimize(statsFromAnswer(answer).revenue);
    }
}

void clientMonthDaily(benchmark::State &state) {
    const DashboardRepository repo = repository();
    for (auto _ : state) {
        auto out = startTask(repo.getDailyRevenue(g_monthFrom, g_monthTo));
        // The seeded data gives no fixed number to compare with here, so an empty list is what
        // counts as failure.
        if (!waitDone(out, 120000) || out->error || out->value->isEmpty()) {
            state.SkipWithError("daily list not read");
            break;
        }
        benchmark::DoNotOptimize(out->value->size());
    }
}

void libpqMonthDaily(benchmark::State &state) {
    MemberConnection db(state);
    if (!db.ok()) return;
    const QByteArray store = g_store.toUtf8();
    for (auto _ : state) {
        db.begin();
        PGresult *r = db.query("SELECT public.get_daily_revenue_for_range_v1($1, $2, $3)",
                               {store, isoOf(g_monthFrom), isoOf(g_monthTo)});
        const QJsonArray answer = QJsonDocument::fromJson(PQgetvalue(r, 0, 0)).array();
        PQclear(r);
        db.commit();
        // The answer's days go through dailyList with the same range limits that the client's call
        // was given.
        benchmark::DoNotOptimize(dailyList(g_monthFrom, g_monthTo, daysFromAnswer(answer)).size());
    }
}

// The statistics functions are gone from here on: the client computes the figures itself.
void clientDayFallback(benchmark::State &state) {
    // libpqDayStats calls this function, so this benchmark must stay registered after it. The drop
    // lasts for the rest of the run, and IF EXISTS lets a repetition pass through here again.
    PgSession admin(g_backend->conninfo());
    admin.exec(QStringLiteral("DROP FUNCTION IF EXISTS public.get_report_stats_for_range_v1(uuid, timestamptz, timestamptz)"));
    const DashboardRepository repo = repository();
    for (auto _ : state) {
        auto out = startTask(repo.getStatsForRange(g_from, g_to));
        // Waits up to ten minutes, against two for the calls above, since the figures are computed
        // from the rows here.
        if (!waitDone(out, 600000) || out->error || out->value->orders != kDayOrders) {
            state.SkipWithError("day figures not computed on the device");
            break;
        }
        benchmark::DoNotOptimize(out->value->revenue);
    }
}

void libpqDayFallback(benchmark::State &state) {
    MemberConnection db(state);
    if (!db.ok()) return;
    const QByteArray store = g_store.toUtf8();
    for (auto _ : state) {
        const QByteArray from = isoOf(g_from), to = isoOf(g_to);
        // One transaction covers all four reads, because the role and the claims would be lost at
        // a commit between them.
        db.begin();
        PGresult *o = db.query("SELECT * FROM public.orders WHERE store_id = $1 AND status = 'completed' AND created_at >= $2 "
                               "AND created_at < $3", {store, from, to});
        PGresult *f = db.query("SELECT id, amount, reference_id, fund_type FROM public.finance_records WHERE store_id = $1 "
                               "AND type = 'income' AND is_auto AND recorded_at >= $2 AND recorded_at < $3", {store, from, to});
        PGresult *s = db.query("SELECT id, payment_method, cashier_staff_id FROM public.payment_settlements WHERE store_id = $1 "
                               "AND status = 'completed' AND created_at >= $2 AND created_at < $3", {store, from, to});
        PGresult *n = db.query("SELECT id, name FROM public.staff_members WHERE store_id = $1", {store});
        // The rows are copied out before the results are cleared; nothing below reads libpq
        // memory.
        const QJsonArray orders = rowsOf(o), records = rowsOf(f), settled = rowsOf(s), staff = rowsOf(n);
        PQclear(o);
        PQclear(f);
        PQclear(s);
        PQclear(n);
        db.commit();
        // Maps the id of a settlement or an order to its payment method and staff member. A
        // cash-book record may refer to either kind, so both go into one table and a single lookup
        // serves.
        QHash<QString, std::pair<std::optional<QString>, QString>> payer;
        for (const QJsonValue &v : settled) {
            const QJsonObject r = v.toObject();
            const QJsonValue m = r.value("payment_method");
            // A NULL method is kept as nullopt, which stays distinct from an empty text.
            payer.insert(r.value("id").toString(), {m.isString() ? std::optional<QString>(m.toString()) : std::nullopt,
                                                    r.value("cashier_staff_id").toString()});
        }
        for (const QJsonValue &v : orders) {
            const QJsonObject r = v.toObject();
            const QJsonValue m = r.value("payment_method");
            payer.insert(r.value("id").toString(), {m.isString() ? std::optional<QString>(m.toString()) : std::nullopt,
                                                    r.value("staff_id").toString()});
        }
        QList<StatsPayment> payments;
        for (const QJsonValue &v : records) {
            const QJsonObject r = v.toObject();
            const auto it = payer.constFind(r.value("reference_id").toString());
            // A record whose reference is neither a completed order nor a completed settlement of
            // the day has no payer and is left out.
            if (it == payer.constEnd()) continue;
            payments << StatsPayment{stats_read::asDong(r.value("amount")), it.key(), r.value("fund_type").toString(), it->first,
                                     it->second};
        }
        // From here on the figures come from the rows alone: tally the orders and payments, then
        // attach staff names.
        const StatsTally tally = tallyStats(orders, payments);
        const QHash<QString, QString> names = staffNames(staff);
        const DashboardStats stats = labelStats(tally, names, names);
        if (stats.orders != kDayOrders) {
            state.SkipWithError("rows not read over libpq");
            break;
        }
        benchmark::DoNotOptimize(stats.revenue);
    }
}

// Each statistics function's plans as the database runs them; false on a sequential scan of
// orders or of the cash book.
bool plansUseIndexes(const QByteArray &conninfo, const QString &user, const QString &store) {
    PGconn *conn = PQconnectdb(conninfo.constData());
    QStringList plans;
    // Plans arrive as notices, and this collects them into the list. The connection holds a
    // pointer to plans, so the list has to outlive it.
    PQsetNoticeProcessor(conn, [](void *out, const char *message) { static_cast<QStringList *>(out)->append(QString::fromUtf8(message)); },
                         &plans);
    const QByteArray claims = QJsonDocument(PgClaims::store(user, store)).toJson(QJsonDocument::Compact);
    // A minimum duration of 0 logs every statement, and nested logging is needed to see the
    // queries inside the functions. Raising client_min_messages to log brings the plans to this
    // connection. These run before the role changes, since loading the module and setting its
    // options need a superuser.
    for (const char *sql : {"LOAD 'auto_explain'", "SET auto_explain.log_min_duration = 0", "SET auto_explain.log_nested_statements = on",
                            "SET client_min_messages = log", "SET enable_seqscan = on"})
        PQclear(PQexec(conn, sql));
    const QByteArray s = store.toUtf8(), from = isoOf(g_from), to = isoOf(g_to), mf = isoOf(g_monthFrom), mt = isoOf(g_monthTo);
    const QList<std::pair<const char *, QList<QByteArray>>> calls{
        {"SELECT public.get_report_stats_for_range_v1($1, $2, $3)", {s, from, to}},
        {"SELECT public.get_daily_revenue_for_range_v1($1, $2, $3)", {s, mf, mt}},
        {"SELECT public.get_top_products_for_range_v1($1, $2, $3)", {s, from, to}},
        {"SELECT public.get_sold_categories_for_range_v1($1, $2, $3)", {s, from, to}}};
    for (const auto &[sql, args] : calls) {
        // The functions are planned under the member's role and claims, so any row policies take
        // part in the plans as they would for the client.
        PQclear(PQexec(conn, "BEGIN"));
        PQclear(PQexec(conn, "SET LOCAL ROLE authenticated"));
        const char *c[] = {claims.constData()};
        PQclear(PQexecParams(conn, "SELECT set_config('request.jwt.claims', $1, true)", 1, nullptr, c, nullptr, nullptr, 0));
        std::vector<const char *> params;
        for (const QByteArray &a : args) params.push_back(a.constData());
        // The rows themselves are dropped; the call is made for the plans it logs.
        PQclear(PQexecParams(conn, sql, int(params.size()), nullptr, params.data(), nullptr, nullptr, 0));
        PQclear(PQexec(conn, "COMMIT"));
    }
    PQfinish(conn);
    bool ok = true;
    for (const QString &plan : plans) {
        std::printf("%s\n", qPrintable(plan));
        // A substring test, so "Parallel Seq Scan on orders o" counts as well. The loop goes on
        // after a match, so every plan is printed before the result is returned.
        if (plan.contains(QStringLiteral("Seq Scan on orders")) || plan.contains(QStringLiteral("Seq Scan on finance_records"))) ok = false;
    }
    return ok;
}

}  // namespace

BENCHMARK(clientDayStats)->Unit(benchmark::kMillisecond);
BENCHMARK(libpqDayStats)->Unit(benchmark::kMillisecond);
BENCHMARK(clientMonthDaily)->Unit(benchmark::kMillisecond);
BENCHMARK(libpqMonthDaily)->Unit(benchmark::kMillisecond);
// Iterations fixes the count at two and adds "/iterations:2" to the reported name, which the
// lookup in main has to include.
BENCHMARK(clientDayFallback)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(libpqDayFallback)->Unit(benchmark::kMillisecond)->Iterations(2);

int main(int argc, char **argv) {
    setShopEnvironment();
    return runOnTestBackend(argc, argv, "report_stats_bench", [&](BackendFixture &backend, PgSession &db, PgFixture &fixture) {
        // Two owners with a store each: the second store's rows fall on the same day, so a query
        // that failed to filter by store would return too many orders.
        const PgFixture::Account owner = fixture.account(QStringLiteral("Chủ quán đo"));
        const PgFixture::Account ownerB = fixture.account(QStringLiteral("Chủ quán khác"));
        const PgFixture::Store store = fixture.store(owner, QStringLiteral("Quán đo doanh thu"));
        const PgFixture::Store storeB = fixture.store(ownerB, QStringLiteral("Quán khác"));
        if (!store.ok() || !storeB.ok()) {
            std::fprintf(stderr, "report_stats_bench: no store\n");
            return 1;
        }
        g_store = store.id;
        g_user = owner.id;
        // A fixed past month, so the day and the month hold only what is seeded here.
        const QDate day(2025, 3, 12);
        // These are midnights in the process's local zone, while the rows below are stamped
        // +07:00. The two agree only if the local zone is UTC+7.
        g_from = day.startOfDay().toMSecsSinceEpoch();
        g_to = day.addDays(1).startOfDay().toMSecsSinceEpoch();
        g_monthFrom = QDate(2025, 3, 1).startOfDay().toMSecsSinceEpoch();
        g_monthTo = QDate(2025, 4, 1).startOfDay().toMSecsSinceEpoch();
        // In replica mode ordinary triggers and foreign-key checks do not fire, so the bulk insert
        // stores just the rows written here. It is switched back after seeding, whether that
        // worked or not.
        db.exec(QStringLiteral("SET session_replication_role = replica"));
        // Parameters are store, staff, start time, step, number of table orders and total orders.
        // Order g costs 30,000 + g % 11 * 1,000, and its method cycles with g % 4, so g = 4 is
        // cash for 34,000. A table order gets a settlement and its income record refers to that; a
        // pos order's record refers to the order itself. Transfer and card both go to the bank
        // fund.
        const QString orders = QStringLiteral(
            "WITH o AS (INSERT INTO orders (store_id, status, total, total_amount, payment_method, staff_id, source_type, created_at) "
            "SELECT $1::uuid, 'completed', 30000 + g % 11 * 1000, 30000 + g % 11 * 1000, "
            "(ARRAY['cash', 'transfer', 'card', 'wallet'])[1 + g % 4], $2::uuid, CASE WHEN g <= $5::int THEN 'table' ELSE 'pos' END, "
            "$3::timestamptz + g * $4::interval FROM generate_series(1, $6::int) g RETURNING id, total_amount, payment_method, created_at, source_type), "
            "s AS (INSERT INTO payment_settlements (store_id, status, total_amount, payment_method, cashier_staff_id, created_at) "
            "SELECT $1::uuid, 'completed', total_amount, payment_method, $2::uuid, created_at FROM o WHERE source_type = 'table' "
            "RETURNING id, total_amount, payment_method, created_at) "
            "INSERT INTO finance_records (store_id, type, amount, reference_id, is_auto, recorded_at, fund_type) "
            "SELECT $1::uuid, 'income', total_amount, id::text, true, created_at, CASE payment_method WHEN 'cash' THEN 'cash' "
            "WHEN 'wallet' THEN 'wallet' ELSE 'bank' END FROM o WHERE source_type = 'pos' "
            "UNION ALL SELECT $1::uuid, 'income', total_amount, id::text, true, created_at, "
            "CASE payment_method WHEN 'cash' THEN 'cash' WHEN 'wallet' THEN 'wallet' ELSE 'bank' END FROM s");
        // The steps keep each set in its place. 10,000 orders 8 seconds apart span 22 h 13 min,
        // inside the day; 300,000 at 100 seconds span about 347 days, all in 2022; the other
        // store's 20,000 at 3 seconds fill 16 h 40 min of the same day. The chain stops at the
        // first insert that fails.
        const bool seeded =
            db.exec(orders, {g_store, g_user, day.startOfDay().toString(Qt::ISODate) + QStringLiteral("+07:00"), "8 seconds", 2000, int(kDayOrders)}).ok &&
            db.exec(orders, {g_store, g_user, QStringLiteral("2022-01-01T00:00:00+07:00"), "100 seconds", 0, 300000}).ok &&
            db.exec(orders, {storeB.id, ownerB.id, day.startOfDay().toString(Qt::ISODate) + QStringLiteral("+07:00"), "3 seconds", 0, 20000}).ok &&
            db.exec(QStringLiteral("INSERT INTO staff_members (id, store_id, name) VALUES ($1, $2, 'Chủ quán đo') ON CONFLICT DO NOTHING"),
                    {g_user, g_store}).ok;
        db.exec(QStringLiteral("SET session_replication_role = origin"));
        if (!seeded) {
            std::fprintf(stderr, "report_stats_bench: seeding failed\n");
            return 1;
        }
        // Refreshes the planner's statistics after the bulk insert, so the plans checked next rest
        // on the real row counts.
        for (const char *t : {"orders", "finance_records", "payment_settlements", "order_items"})
            db.exec(QStringLiteral("ANALYZE %1").arg(QLatin1String(t)));
        // Runs before the device is started and before clientDayFallback drops one of the
        // functions it calls.
        if (!plansUseIndexes(backend.conninfo(), g_user, g_store)) {
            std::fprintf(stderr, "report_stats_bench: a statistics function scans orders or the cash book sequentially\n");
            return 1;
        }
        AppDevice device(backend);
        device.start();
        device.prefs->setString(QStringLiteral("auth_store_id"), g_store);
        if (!signInForBench(device, owner, "report_stats_bench")) return 1;
        // The benchmarks are plain functions and reach the back end and the device through these
        // globals.
        g_backend = &backend;
        g_device = &device;
        RatioReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        printRatio(reporter, "client / libpq time for a day's statistics of 10,000 orders", "clientDayStats", "libpqDayStats", 1.5);
        // The stored time is in milliseconds, as the benchmark's unit sets it, so 250 prints as
        // 0.250 s.
        if (const auto it = reporter.times.find("clientDayStats"); it != reporter.times.end())
            std::printf("a day's cash-up: %.3f s here, 4.96 s on a peer web POS\n", it->second / 1000.0);
        printRatio(reporter, "client / libpq time for a month's daily list", "clientMonthDaily", "libpqMonthDaily", 1.5);
        printRatio(reporter, "client / libpq time for a day's figures computed from the rows", "clientDayFallback/iterations:2",
                   "libpqDayFallback/iterations:2", 3.0);
        // Both objects belong to this call, so the globals are cleared before it returns and
        // cannot dangle.
        g_device = nullptr;
        g_backend = nullptr;
        return 0;
    });
}
