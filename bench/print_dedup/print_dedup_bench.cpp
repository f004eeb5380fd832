// The coordinator's early exit for a receipt this device printed already, with 1e3 and with
// 1e5 printed entries in the cache: the check must cost the same whatever the day's volume.
// Goal: the ratio of the two at most 1.5.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <cstdio>
#include <map>
#include <string>

#include "core/storage/in_memory_preferences.h"
#include "modules/bill_printer/print_server/print_cache.h"
#include "modules/bill_printer/print_server/print_coordinator.h"
#include "modules/bill_printer/providers/printer_settings_provider.h"
#include "tests/support/http/task_outcome.h"
#include "bench/shop_environment.h"

namespace {

// Never reached: every job of the benchmark is printed already.
class NoTransport : public PrintTransport {
public:
    QCoro::Task<PrintDispatchResult> printBill(BillData, StationPrintersState, PrintBillOptions) override {
        co_return PrintDispatchResult{};
    }
};

// Preferences holding `entries` printed orders, as a cache restarted on a busy day finds them.
std::shared_ptr<SharedPreferencesPrintCache> filledCache(int entries) {
    auto prefs = std::make_shared<InMemoryPreferences>();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QStringList orders, keys;
    for (int i = 0; i < entries; ++i) {
        orders.append(QStringLiteral("order-%1|%2").arg(i).arg(now));
        keys.append(QStringLiteral("order-%1:cashier|%2").arg(i).arg(now));
    }
    prefs->setStringList(print_cache_keys::orderIds, orders);
    prefs->setStringList(print_cache_keys::taskKeys, keys);
    auto cache = std::make_shared<SharedPreferencesPrintCache>(std::make_shared<SharedPreferencesCacheStorage>(prefs));
    startTask(cache->init(QStringLiteral("store-bench")));
    return cache;
}

void earlyExit(benchmark::State &state) {
    const int entries = int(state.range(0));
    auto cache = filledCache(entries);
    PrintCoordinator coordinator(cache, std::make_shared<NoTransport>());
    BillData bill;
    bill.shopName = QStringLiteral("Quán");
    const StationPrintersState profile;
    int i = 0;
    for (auto _ : state) {
        const QString id = QStringLiteral("order-%1").arg(i);
        i = (i + 7919) % entries;
        auto out = startTask(coordinator.processOrderData(bill, id, profile));
        if (!out->done || out->value->value(QStringLiteral("cashier"))->status != StationPrintStatus::skippedNoItems)
            state.SkipWithError("the job was not skipped as printed");
        benchmark::DoNotOptimize(out);
    }
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs)
            if (!run.error_occurred) m_times[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    void print() const {
        const auto small = m_times.find("earlyExit/1000");
        const auto large = m_times.find("earlyExit/100000");
        if (small == m_times.end() || large == m_times.end() || small->second <= 0) return;
        std::printf("early exit with 1e5 / 1e3 printed entries: %.2fx (goal <= 1.5x)\n", large->second / small->second);
    }

private:
    std::map<std::string, double> m_times;
};

}  // namespace

BENCHMARK(earlyExit)->Arg(1000)->Arg(100000)->Unit(benchmark::kNanosecond);

int main(int argc, char **argv) {
    setShopEnvironment();
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print();
    benchmark::Shutdown();
    return 0;
}
