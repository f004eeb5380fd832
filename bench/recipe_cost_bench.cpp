// Recipe costing against its floor, printed as a ratio with its goal: the cost of 1,000 recipes
// of 8 lines (mixed units, conversions and yields, each line an exact fraction rounded once)
// through their cost plan against std::accumulate over the same 8,000 line costs as qint64
// (goal: at most 20x), counting the allocations of the costing (goal: none). Making the plan
// and costing straight from the records are measured beside it.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <numeric>
#include <vector>

#include "modules/kho_chuyen_nghiep/repository/kho_chuyen_nghiep_repository.h"
#include "modules/kho_chuyen_nghiep/repository/recipe_cost_plan.h"
#include "ratio_reporter.h"
#include "bench/shop_environment.h"

namespace {

// Counts calls from every thread. It is constant-initialised, so allocations made while other
// globals are being constructed find it ready.
std::atomic<long> g_allocations{0};

}  // namespace

// Replaces the global operator new for the whole program; the default array form forwards here as
// well. Memory that code takes straight from malloc is not counted.
void *operator new(std::size_t size) {
    ++g_allocations;
    // malloc(0) may return null, which would look like a failure here, so an empty request asks
    // for one byte.
    if (void *p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// Memory from the operator new above comes from malloc, so both forms of delete must hand it to
// free.
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }

namespace {

// The data depends only on the loop indices, so each call gives the same recipes to each
// benchmark.
QList<RecipeModel> thousandRecipes() {
    struct Kind {
        const char *unit;
        const char *stockUnit;
        const char *conversionUnit;
        const char *rate;
    };
    static const Kind kinds[] = {{"g", "kg", "", "0"},      {"ml", "chai", "lít", "1.5"}, {"g", "hộp", "g", "500"},
                                 {"kg", "kg", "", "0"},     {"muỗng", "kg", "", "0"},     {"gói", "thùng", "gói", "24"},
                                 {"Gram", "KG", "", "0"},   {"ml", "lít", "", "0"}};
    static const char *yields[] = {"1", "0.8", "0.95", "0"};
    QList<RecipeModel> out;
    for (int r = 0; r < 1000; ++r) {
        RecipeModel recipe;
        recipe.id = QString::number(r);
        for (int l = 0; l < 8; ++l) {
            // Eight consecutive indices touch each kind once, so every recipe holds all eight,
            // starting at r % 8: recipe 3 begins with the fourth entry.
            const Kind &k = kinds[(r + l) % 8];
            RecipeIngredientModel line;
            line.quantity = *Decimal::parse(QString::number(5 + (r * 7 + l * 13) % 400) + QStringLiteral(".25"));
            line.unit = QString::fromUtf8(k.unit);
            line.stockUnit = QString::fromUtf8(k.stockUnit);
            line.conversionUnit = QString::fromUtf8(k.conversionUnit);
            line.conversionRate = *Decimal::parse(QString::fromLatin1(k.rate));
            // Steps of 3 modulo 4 visit all four yields, so each occurs twice per recipe. Recipe 0
            // takes them in the order 1, 0, 0.95, 0.8, so a zero yield is covered too.
            line.yieldFactor = *Decimal::parse(QString::fromLatin1(yields[(r + 3 * l) % 4]));
            line.unitCost = Decimal(1000 + (r * 31 + l * 17) % 300000);
            recipe.ingredientLines << line;
        }
        out << recipe;
    }
    return out;
}

void costThousandRecipes(benchmark::State &state) {
    // The plan is made before the loop; its cost is measured by planThousandRecipes.
    const RecipeCostPlan plan(thousandRecipes());
    long allocations = 0;
    for (auto _ : state) {
        // Reading the counter on both sides of the summing keeps the plan's own allocations out of
        // the figure.
        const long before = g_allocations.load();
        qint64 total = 0;
        for (qsizetype i = 0; i < plan.size(); ++i) total += plan.costPerServing(i);
        benchmark::DoNotOptimize(total);
        allocations += g_allocations.load() - before;
    }
    // kAvgIterations divides the sum by the iteration count. One allocation per recipe would show
    // as 1,000, whatever the number of iterations.
    state.counters["allocations"] = benchmark::Counter(double(allocations), benchmark::Counter::kAvgIterations);
}

void planThousandRecipes(benchmark::State &state) {
    const QList<RecipeModel> recipes = thousandRecipes();
    for (auto _ : state) {
        // The plan is built and destroyed inside each iteration, so the time includes freeing it.
        RecipeCostPlan plan(recipes);
        benchmark::DoNotOptimize(plan);
    }
}

void costThousandRecordsDirectly(benchmark::State &state) {
    const QList<RecipeModel> recipes = thousandRecipes();
    long allocations = 0;
    for (auto _ : state) {
        const long before = g_allocations.load();
        qint64 total = 0;
        for (const RecipeModel &r : recipes) total += r.costPerServing();
        benchmark::DoNotOptimize(total);
        allocations += g_allocations.load() - before;
    }
    state.counters["allocations"] = benchmark::Counter(double(allocations), benchmark::Counter::kAvgIterations);
}

void accumulateLineCosts(benchmark::State &state) {
    // Line costs are worked out ahead of the loop into one contiguous array, so only 8,000
    // additions are timed.
    std::vector<qint64> costs;
    for (const RecipeModel &r : thousandRecipes())
        for (const RecipeIngredientModel &l : r.ingredientLines) costs.push_back(l.lineCost());
    for (auto _ : state) {
        // Exposing the array's address keeps the compiler from working out the sum once and
        // reusing it for each iteration.
        benchmark::DoNotOptimize(costs.data());
        // The start value sets the accumulator's type; a plain 0 would sum in int.
        const qint64 sum = std::accumulate(costs.begin(), costs.end(), qint64(0));
        benchmark::DoNotOptimize(sum);
    }
}

}  // namespace

BENCHMARK(costThousandRecipes);
BENCHMARK(accumulateLineCosts);
BENCHMARK(planThousandRecipes);
BENCHMARK(costThousandRecordsDirectly);

int main(int argc, char **argv) {
    setShopEnvironment();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printRatio(reporter, "1,000 recipes of 8 lines costed vs accumulate", "costThousandRecipes", "accumulateLineCosts",
               20.0);
    benchmark::Shutdown();
    return 0;
}
