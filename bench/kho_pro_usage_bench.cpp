// Sales usage over 100,000 "recipe_usage" movements of 5,000 ingredients through the whole
// client (movements and products paged over the gateway, then aggregateSalesUsage) against the
// same rows read over libpq and summed in C++ with the same decimal type (goal: at most 3x); and
// the recipe list of 1,000 recipes shown against 10 (goal: at most 1.5x, cards built as the
// list scrolls). Needs a test cluster (MELVORA_TEST_PG); without one it says so and exits 0.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QHash>
#include <cstdio>

#include "bench/test_backend_main.h"
#include "bench/ratio_reporter.h"
#include "core/providers/app_providers.h"
#include "modules/kho_chuyen_nghiep/providers/kho_chuyen_nghiep_providers.h"
#include "modules/kho_chuyen_nghiep/repository/kho_chuyen_nghiep_repository.h"
#include "core/utils/decimal_ratio.h"
#include "core/utils/recipe_units.h"
#include "modules/kho_chuyen_nghiep/screens/recipe_list_screen.h"
#include "tests/support/pg/pg_claims.h"
#include "tests/support/pg/pg_fixture.h"
#include "tests/support/pg/pg_session.h"
#include "tests/support/session/app_device.h"
#include "bench/shop_environment.h"

namespace {

// Times the sales usage figures twice over the same movements, once through the client's
// repository and once with two queries joined in memory, and also times showing a recipe list at
// two lengths. The callback in main seeds the products and movements, fixes the time window, signs
// a device in and fills the global g, which the benchmarks read, so none of them can run before
// that. Each ingredient has movements inside the window, so both usage benchmarks expect exactly
// this many ingredients back.
constexpr int kIngredients = 5000;
constexpr int kMovements = 100000;

// What main shares with the benchmarks. The two pointers are borrowed from its callback, and from
// and to bound the movements that are counted.
struct World {
    PgSession *db = nullptr;
    AppDevice *device = nullptr;
    PgFixture::Account owner;
    PgFixture::Store store;
    QDateTime from;
    QDateTime to;
};
World g;

// Runs the event loop until the task is done, sleeping between events, with no time limit. Only
// after it returns true may the caller read the value.
template <typename T>
bool finish(const std::shared_ptr<TaskOutcome<T>> &out) {
    while (!out->done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return !out->error;
}

void clientUsage(benchmark::State &state) {
    std::shared_ptr<KhoProRepository> repository = g.device->container().read(khoProRepositoryProvider);
    for (auto _ : state) {
        auto usage = startTask(repository->getSalesIngredientUsage(g.from, g.to));
        // finish() has to stand first: the value is reached only when the task ended without an
        // error.
        if (!finish(usage) || usage->value->ingredients.size() != kIngredients) {
            state.SkipWithError(("usage failed: " + usage->errorText()).toStdString().c_str());
            break;
        }
    }
}

// Takes a number sent as text or as a plain JSON value; whatever cannot be read, null included,
// counts as zero.
Decimal dec(const QJsonValue &v) {
    return v.isString() ? Decimal::parse(v.toString()).value_or(Decimal()) : Decimal::fromJson(v).value_or(Decimal());
}

void libpqUsage(benchmark::State &state) {
    const QJsonObject claims = PgClaims::store(g.owner.id, g.store.id);
    // The bounds are turned into UTC text with milliseconds, so the comparison does not hang on
    // the database session's time zone.
    const QString lower = g.from.toUTC().toString(Qt::ISODateWithMs);
    const QString upper = g.to.toUTC().toString(Qt::ISODateWithMs);
    for (auto _ : state) {
        // The window includes its lower bound and excludes its upper one. Amounts are cast to text
        // so that they do not pass through a JSON double on their way to Decimal.
        const PgResult moves = g.db->execAs("authenticated", claims,
                                            "SELECT product_id::text, delta::text FROM stock_movements WHERE store_id = $1 "
                                            "AND reason = 'recipe_usage' AND created_at >= $2 AND created_at < $3",
                                            {g.store.id, lower, upper});
        const PgResult products = g.db->execAs("authenticated", claims,
                                               "SELECT id::text, cost_price_latest::text, cost_price::text FROM products "
                                               "WHERE store_id = $1",
                                               {g.store.id});
        // The costs are gathered by product id first, so that each of the 100,000 movements needs
        // just one hash lookup.
        QHash<QString, Decimal> cost;
        for (const QJsonValue &row : products.rows) {
            const QJsonObject p = row.toObject();
            cost.insert(p.value("id").toString(), effectiveUnitCost(dec(p.value("cost_price_latest")), dec(p.value("cost_price"))));
        }
        QHash<QString, std::pair<Decimal, Decimal>> sums;
        for (const QJsonValue &row : moves.rows) {
            const QJsonObject m = row.toObject();
            // Usage is stored as a negative change, so the sign is turned: -0.125 becomes 0.125
            // used. A change that is zero or adds stock is passed over.
            const Decimal used = -dec(m.value("delta"));
            if (used <= Decimal()) continue;
            const QString id = m.value("product_id").toString();
            auto &s = sums[id];
            s.first += used;
            // Multiplying two unit counts applies the scale twice, and dividing by kScale takes
            // one out again. The product is formed in 128 bits because it can outgrow 64. At a
            // unit cost of 1,001, a use of 0.125 adds 125.125.
            s.second += decimalFromRatio(__int128(cost.value(id).units()) * used.units(), Decimal::kScale).value_or(Decimal());
        }
        if (!moves.ok || sums.size() != kIngredients) {
            state.SkipWithError(("libpq failed: " + moves.error).toStdString().c_str());
            break;
        }
        benchmark::DoNotOptimize(sums);
    }
}

// Every recipe has four lines of 100 to 103 g whose stock unit is kg, so the two units differ on
// each line. The ingredient ids i0 to i3 are the same in all recipes.
QList<RecipeModel> recipes(int n) {
    QList<RecipeModel> out;
    for (int i = 0; i < n; ++i) {
        RecipeModel r;
        r.id = QString::number(i);
        r.name = QStringLiteral("Món %1").arg(i);
        r.linkedProductId = QStringLiteral("p%1").arg(i);
        for (int l = 0; l < 4; ++l) {
            RecipeIngredientModel line;
            line.ingredientId = QStringLiteral("i%1").arg(l);
            line.quantity = Decimal(100 + l);
            line.unit = QStringLiteral("g");
            line.stockUnit = QStringLiteral("kg");
            line.unitCost = Decimal(90000);
            r.ingredientLines << line;
        }
        out << r;
    }
    return out;
}

void showList(benchmark::State &state) {
    const QList<RecipeModel> list = recipes(int(state.range(0)));
    QHash<QString, Decimal> prices;
    // linkedProductId may be dereferenced without a test because recipes() sets it on every
    // recipe.
    for (const RecipeModel &r : list) prices.insert(*r.linkedProductId, Decimal(120000));
    for (auto _ : state) {
        // The screen is created and destroyed within the iteration, so each one starts with no
        // cards from the last.
        RecipeListScreen screen(g.device->container());
        screen.resize(1000, 900);
        screen.showRecipes(list, prices);
        screen.show();
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(screen.builtCards());
    }
}

}  // namespace

// Fixing the iterations adds "/iterations:3" to the reported name, and the names given to
// printRatio must carry the same ending.
BENCHMARK(clientUsage)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(libpqUsage)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(showList)->Arg(10)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(10);

int main(int argc, char **argv) {
    setShopEnvironment();
    return runOnTestBackend(argc, argv, "kho_pro_usage_bench", [&](BackendFixture &backend, PgSession &db, PgFixture &fixture) {
        g.owner = fixture.account("Chủ kho Mai");
        g.store = fixture.store(g.owner, "Quán Mai");
        if (!g.store.ok()) return 1;
        db.exec("INSERT INTO products (store_id, name, unit, stock_qty, product_type, cost_price) "
                "SELECT $1, 'Nguyên liệu ' || g, 'kg', 1000, 'ingredient', 1000 + g FROM generate_series(1, $2) g",
                {g.store.id, kIngredients});
        // The products are numbered from 0 and movement g goes to number g % 5,000, which gives
        // each ingredient 20 movements of 0.125, or 2.5 in all. The dates reach back 0 to 4 days;
        // as 5 divides 5,000, all movements of one ingredient share the same age.
        const PgResult moved = db.exec(
            "WITH p AS (SELECT id, row_number() OVER (ORDER BY id) - 1 AS n FROM products WHERE store_id = $1) "
            "INSERT INTO stock_movements (store_id, product_id, delta, reason, note, created_at) "
            "SELECT $1, p.id, -0.125, 'recipe_usage', 'bán', now() - ((g % 5) || ' days')::interval "
            "FROM generate_series(0, $2 - 1) g JOIN p ON p.n = g % $3",
            {g.store.id, kMovements, kIngredients});
        if (!moved.ok) {
            std::fprintf(stderr, "kho_pro_usage_bench: %s\n", qPrintable(moved.error));
            return 1;
        }
        // The upper bound lies a minute ahead, which leaves room for movements stamped by the
        // database's clock, and seven days back covers the oldest, four days old.
        g.to = QDateTime::currentDateTime().addSecs(60);
        g.from = g.to.addDays(-7);
        AppDevice device(backend);
        device.start();
        device.prefs->setString("auth_store_id", g.store.id);
        if (!signInForBench(device, g.owner, "kho_pro_usage_bench")) return 1;
        g.db = &db;
        g.device = &device;
        RatioReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        printRatio(reporter, "client sales usage / libpq rows summed", "clientUsage/iterations:3", "libpqUsage/iterations:3", 3.0);
        printRatio(reporter, "recipe list of 1,000 / of 10", "showList/1000/iterations:10", "showList/10/iterations:10", 1.5);
        // Drops the pointers before the device, a local of this callback, is destroyed.
        g = World{};
        return 0;
    });
}
