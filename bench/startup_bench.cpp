// Start-up cost of the application window on the offscreen platform: the root built over its
// services and its first screen painted, against that first screen (the splash) alone in a window
// of the same size, shown and painted (goal: at most 1.5x). The splash's full-window animated
// gradient is most of any frame and is the same with or without the root, so against a bare
// widget the ratio would weigh the splash's design, not the root; that ratio is printed beside it
// as the first screen's own share.
#include <QApplication>
#include <QPixmap>
#include <QWidget>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>

#include "bench/ratio_reporter.h"
#include "core/providers/container/provider_container.h"
#include "core/services/app_services.h"
#include "melvora_pos_app.h"
#include "screens/splash_screen.h"
#include "tests/support/session/memory_root.h"
#include "bench/shop_environment.h"

namespace {

constexpr QSize kWindow{1280, 800};

void settle() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Shown at the window's size and painted, as the first frame is.
void showAndPaint(QWidget &window) {
    window.resize(kWindow);
    window.show();
    settle();
    benchmark::DoNotOptimize(window.grab());
}

void BM_BareWidget(benchmark::State &state) {
    for (auto _ : state) {
        QWidget window;
        showAndPaint(window);
    }
}

void BM_FirstScreenAlone(benchmark::State &state) {
    for (auto _ : state) {
        SplashScreen window;
        showAndPaint(window);
        window.hide();
    }
    settle();
}

void BM_ApplicationRoot(benchmark::State &state) {
    for (auto _ : state) {
        MemoryRoot root;
        MelvoraPOSApp window(root.providers);
        showAndPaint(window);
        window.hide();
    }
    settle();
}

BENCHMARK(BM_BareWidget)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstScreenAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplicationRoot)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    setShopEnvironment();
    QApplication qapp(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printRatio(reporter, "application root / its first screen alone", "BM_ApplicationRoot", "BM_FirstScreenAlone", 1.5);
    const auto bare = reporter.times.find("BM_BareWidget");
    const auto first = reporter.times.find("BM_FirstScreenAlone");
    if (bare != reporter.times.end() && first != reporter.times.end() && bare->second > 0)
        std::printf("first screen alone / bare window: %.2fx (its own drawing)\n", first->second / bare->second);
    benchmark::Shutdown();
    return 0;
}
