// Start-up cost of the application window on the offscreen platform: the root built over its
// services and its first screen painted, against a bare QWidget shown and painted. Prints the
// ratio of the two means (goal: at most 1.5x).
#include <QApplication>
#include <QPixmap>
#include <QWidget>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>

#include "core/providers/container/provider_container.h"
#include "core/session/app_services.h"
#include "melvora_pos_app.h"
#include "tests/support/session/memory_root.h"
#include "bench/shop_environment.h"

namespace {

constexpr QSize kWindow{1280, 800};

void settle() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void BM_BareWidget(benchmark::State &state) {
    for (auto _ : state) {
        QWidget window;
        window.resize(kWindow);
        window.show();
        settle();
        benchmark::DoNotOptimize(window.grab());
    }
}

void BM_ApplicationRoot(benchmark::State &state) {
    for (auto _ : state) {
        MemoryRoot root;
        MelvoraPOSApp window(root.providers);
        window.resize(kWindow);
        window.show();
        settle();
        benchmark::DoNotOptimize(window.grab());
        window.hide();
    }
    settle();
}

BENCHMARK(BM_BareWidget)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplicationRoot)->Unit(benchmark::kMillisecond);

// Keeps each run's mean so the ratio can be printed after the table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &run : runs) {
            if (run.run_type != Run::RT_Iteration) continue;
            const double perIteration = run.real_accumulated_time / double(run.iterations);
            if (run.benchmark_name().rfind("BM_BareWidget", 0) == 0) bare = perIteration;
            if (run.benchmark_name().rfind("BM_ApplicationRoot", 0) == 0) app = perIteration;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double bare = 0, app = 0;
};

}  // namespace

int main(int argc, char **argv) {
    setShopEnvironment();
    QApplication qapp(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (reporter.bare > 0 && reporter.app > 0)
        std::printf("application root / bare window: %.2fx (goal at most 1.5x)\n", reporter.app / reporter.bare);
    benchmark::Shutdown();
    return 0;
}
