// The checklists: one log changing on the manager's live dashboard, its figures rebuilt from
// 2,000 logs of today against 50 (goal at most 2x per log: collapsed cards build no rows, so the
// work grows with the logs only), and a completion through the client against the same update
// over libpq as the member (goal at most 1.5x). Needs a test cluster (MELVORA_TEST_PG) for the
// second pair; without one it measures the first pair only.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <QApplication>
#include <QJsonDocument>
#include <QUuid>
#include <cstdio>

#include "bench/ratio_reporter.h"
#include "modules/ops/models/ops_models.h"
#include "modules/ops/repository/ops_repository.h"
#include "tests/support/pg/pg_claims.h"
#include "tests/support/pg/pg_fixture.h"
#include "tests/support/pg/pg_session.h"
#include "tests/support/session/app_device.h"
#include "bench/shop_environment.h"

namespace {

// The dashboard benchmark works on made-up logs in memory, while the completion pair works on logs
// seeded in a real database. main does the seeding and signs a device in, and sets the two
// pointers only after all of that has succeeded. The completion bodies take a null pointer as the
// sign that there is no back end and skip themselves. After the run main compares the dashboard
// timings per log and the completion timings directly.
BackendFixture *g_backend = nullptr;
AppDevice *g_device = nullptr;
QString g_store, g_user;
QStringList g_logs;

// Keeps the inputs of opsDashboardOf together, so one log can be changed in place between two
// rebuilds.
struct Day {
    QList<OpsDailyLogModel> logs;
    QList<OpsTaskTemplateModel> templates;
    QList<OpsRoleModel> roles;
};

// `count` logs over 40 templates of 8 roles and 10 target times, a third completed.
Day dayOf(int count) {
    Day d;
    for (int r = 0; r < 8; ++r) d.roles << OpsRoleModel{QStringLiteral("r%1").arg(r), QStringLiteral("Vai %1").arg(r), QStringLiteral("#10B981")};
    for (int t = 0; t < 40; ++t) {
        OpsTaskTemplateModel m;
        m.id = QStringLiteral("t%1").arg(t);
        m.storeId = QStringLiteral("s");
        m.title = QStringLiteral("Việc %1").arg(t);
        m.storeRoleId = QStringLiteral("r%1").arg(t % 8);
        m.roleName = QStringLiteral("Vai %1").arg(t % 8);
        // Target times run from 07:00 to 16:00. Template 13, for example, belongs to role r5 and
        // is due at 10:00.
        m.targetTime = QStringLiteral("%1:00").arg(7 + t % 10, 2, 10, QLatin1Char('0'));
        d.templates << m;
    }
    for (int i = 0; i < count; ++i) {
        OpsDailyLogModel l;
        l.id = QStringLiteral("l%1").arg(i);
        l.templateId = QStringLiteral("t%1").arg(i % 40);
        l.staffId = QStringLiteral("u%1").arg(i % 60);
        l.staffName = QStringLiteral("Nhân viên %1").arg(i % 60);
        // Every third log starting with the first is completed: 17 of 50, or 667 of 2,000.
        l.status = i % 3 == 0 ? QStringLiteral("completed") : QStringLiteral("pending");
        d.logs << l;
    }
    return d;
}

void dashboardChange(benchmark::State &state) {
    Day d = dayOf(int(state.range(0)));
    // A fixed noon lies between the earliest and latest target times, and keeps the figures
    // independent of when the benchmark runs.
    const QDateTime now = QDateTime(QDate(2025, 5, 5), QTime(12, 0));
    int i = 0;
    for (auto _ : state) {
        OpsDailyLogModel &changed = d.logs[i++ % d.logs.size()];
        // Flipping the status makes every pass a real change. One round over 50 logs turns 17
        // completed into 33, and the next round turns them back.
        changed.status = changed.isCompleted() ? QStringLiteral("pending") : QStringLiteral("completed");
        const OpsDashboardData data = opsDashboardOf(d.logs, d.templates, d.roles, now);
        benchmark::DoNotOptimize(data.completed);
    }
    // Counts logs instead of passes, so the reported item rate can be compared between the two
    // sizes.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void clientComplete(benchmark::State &state) {
    if (!g_device) {
        state.SkipWithError("no back end");
        return;
    }
    const OpsRepository repo(g_device->services());
    int i = 0;
    for (auto _ : state) {
        // The index wraps after the last log, so a long run completes the same logs again. The
        // libpq body walks the same list from its start.
        auto done = startTask(repo.completeTask(g_logs.at(i++ % g_logs.size()), QStringLiteral("đo")));
        if (!waitDone(done, 20000) || done->error) {
            state.SkipWithError("completion failed");
            break;
        }
    }
}

void libpqComplete(benchmark::State &state) {
    if (!g_backend) {
        state.SkipWithError("no back end");
        return;
    }
    // Opened once outside the loop, so connecting is not part of the measured time.
    PGconn *conn = PQconnectdb(g_backend->conninfo().constData());
    const QByteArray claims = QJsonDocument(PgClaims::store(g_user, g_store)).toJson(QJsonDocument::Compact);
    int i = 0;
    for (auto _ : state) {
        const QByteArray id = g_logs.at(i++ % g_logs.size()).toUtf8();
        const QByteArray at = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toUtf8();
        PQclear(PQexec(conn, "BEGIN"));
        // The role and the claims last only until the transaction ends, so both are set again
        // after each BEGIN.
        PQclear(PQexec(conn, "SET LOCAL ROLE authenticated"));
        const char *c[] = {claims.constData()};
        PQclear(PQexecParams(conn, "SELECT set_config('request.jwt.claims', $1, true)", 1, nullptr, c, nullptr, nullptr, 0));
        const char *p[] = {id.constData(), at.constData()};
        PGresult *r = PQexecParams(conn, "UPDATE public.ops_daily_logs SET status = 'completed', completed_at = $2, notes = 'đo' WHERE id = $1",
                                   2, nullptr, p, nullptr, nullptr, 0);
        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        PQclear(r);
        // If the update failed, PostgreSQL ends the transaction with a rollback even on COMMIT.
        PQclear(PQexec(conn, "COMMIT"));
        if (!ok) {
            state.SkipWithError("update failed");
            break;
        }
    }
    PQfinish(conn);
}

}  // namespace

// The arguments become part of the benchmark names, which main looks up as dashboardChange/50 and
// dashboardChange/2000.
BENCHMARK(dashboardChange)->Arg(50)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(clientComplete)->Unit(benchmark::kMillisecond);
BENCHMARK(libpqComplete)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
    setShopEnvironment();
    // A value set from outside wins; the built-in directory only fills the gap.
    if (qEnvironmentVariableIsEmpty("MELVORA_BINARY_DIR")) qputenv("MELVORA_BINARY_DIR", MELVORA_DEFAULT_BINARY_DIR);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Destruction runs in reverse order, so the device and the session go before the back end they
    // were made from.
    std::unique_ptr<BackendFixture> backend;
    std::unique_ptr<PgSession> db;
    std::unique_ptr<AppDevice> device;
    if (!qEnvironmentVariableIsEmpty("MELVORA_TEST_PG")) {
        backend = std::make_unique<BackendFixture>();
        if (!backend->isReady()) {
            std::fprintf(stderr, "ops_checklist_bench: %s\n", qPrintable(backend->error()));
            return 1;
        }
        db = std::make_unique<PgSession>(backend->conninfo());
        PgFixture fixture(*db);
        const PgFixture::Account owner = fixture.account(QStringLiteral("Chủ quán đo"));
        const PgFixture::Store store = fixture.store(owner, QStringLiteral("Quán đo vận hành"));
        if (!store.ok()) return 1;
        g_store = store.id;
        g_user = owner.id;
        const QString t = db->exec("INSERT INTO ops_task_templates (store_id, title) VALUES ($1, 'Lau bếp') RETURNING id::text", {g_store})
                              .scalar()
                              .toString();
        const PgResult ids = db->exec("INSERT INTO ops_daily_logs (store_id, template_id, log_date, staff_id, staff_name) "
                                      "SELECT $1, $2, current_date, gen_random_uuid(), 'NV ' || g FROM generate_series(1, 2000) g RETURNING id::text",
                                      {g_store, t});
        // PostgreSQL keeps the column name id after the cast to text, so the rows are read by that
        // key.
        for (const QJsonValue &row : ids.rows) g_logs << row.toObject().value("id").toString();
        device = std::make_unique<AppDevice>(*backend);
        device->start();
        device->prefs->setString(QStringLiteral("auth_store_id"), g_store);
        auto signedIn = startTask(device->signIn(owner.phone, owner.password));
        // Signing in counts as done only if it ends without an error and its value tests false. An
        // empty log list stops the run here too, because the bodies take an index modulo its size.
        if (!waitDone(signedIn, 20000) || signedIn->error || *signedIn->value || g_logs.isEmpty()) {
            std::fprintf(stderr, "ops_checklist_bench: sign-in failed\n");
            return 1;
        }
        g_backend = backend.get();
        g_device = device.get();
    } else {
        std::printf("ops_checklist_bench: MELVORA_TEST_PG is not set; the completion pair is not measured\n");
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto small = reporter.times.find("dashboardChange/50"), large = reporter.times.find("dashboardChange/2000");
    if (small != reporter.times.end() && large != reporter.times.end() && small->second > 0) {
        // Dividing by the number of logs first makes linear growth come out as 1.0: 10 µs for 50
        // logs and 600 µs for 2,000 are 0.2 and 0.3 per log, so 1.5x. A missing or zero timing
        // prints nothing.
        const double perLog = (large->second / 2000.0) / (small->second / 50.0);
        std::printf("dashboard change, time per log with 2,000 logs / with 50: %.2fx (goal at most 2.0x) %s\n", perLog,
                    perLog <= 2.0 ? "ok" : "ABOVE GOAL");
    }
    printRatio(reporter, "client / libpq time for one completion", "clientComplete", "libpqComplete", 1.5);
    // Cleared while the objects still exist, so the globals never point at destroyed ones.
    g_device = nullptr;
    g_backend = nullptr;
    return 0;
}
