// The counter cart's recalculation against its floor, printed as a ratio with its goal:
// subtotal, voucher, points cap and clamp and total of a 50-line cart, against std::accumulate
// over 50 qint64 (goal: at most 10x), counting the allocations of the recalculation (goal: none).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <numeric>
#include <vector>

#include "modules/pos/models/cart_state.h"
#include "ratio_reporter.h"
#include "bench/shop_environment.h"

namespace {

// Times the cart's figures on a fixed 50-line cart and a plain sum of 50 integers, then prints the
// ratio of the two. The global operator new is replaced by one that raises this counter, and
// recalculateCart reads it before and after each call to find what the call itself allocated.
// Memory taken directly from malloc is not counted.
std::atomic<long> g_allocations{0};

}  // namespace

void *operator new(std::size_t size) {
    ++g_allocations;
    // malloc may return null for size zero, while operator new must return a usable pointer or
    // throw, hence at least one byte.
    if (void *p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// Memory from the replaced operator new comes from malloc, so both delete forms must release it
// with free.
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }

namespace {

CartState fiftyLines() {
    CartState cart;
    for (int i = 0; i < 50; ++i) {
        CartLine l;
        l.lineId = QString::number(i);
        l.productId = QString::number(i);
        l.quantity = *Decimal::parse(i % 4 ? QStringLiteral("1") : QStringLiteral("1.5"));
        l.unitPrice = 15000 + i * 500;
        cart.lines << l;
    }
    CouponModel voucher;
    voucher.code = QStringLiteral("GIAM10");
    voucher.discountType = QStringLiteral("percent");
    voucher.value = Decimal(10);
    // Low enough to matter: quantity times price adds up to 1,538,000, and ten percent of that is
    // 153,800, above this maximum.
    voucher.maxDiscountAmount = Decimal(50000);
    cart.appliedCoupon = voucher;
    cart.loyaltyPtsAvailable = Decimal(5000);
    cart.loyaltyPtsUsed = Decimal(900);
    return cart;
}

void recalculateCart(benchmark::State &state) {
    const CartState cart = fiftyLines();
    long allocations = 0;
    for (auto _ : state) {
        const long before = g_allocations.load();
        const CartState::Figures figures = cart.figures();
        benchmark::DoNotOptimize(figures);
        allocations += g_allocations.load() - before;
    }
    // kAvgIterations divides the sum by the iterations, so the report shows allocations per
    // recalculation.
    state.counters["allocations"] = benchmark::Counter(double(allocations), benchmark::Counter::kAvgIterations);
}

void accumulateAmounts(benchmark::State &state) {
    std::vector<qint64> amounts(50);
    for (int i = 0; i < 50; ++i) amounts[i] = 15000 + i * 500;
    for (auto _ : state) {
        // Exposes the buffer to the optimiser as used, so the sum isn't worked out ahead of the
        // loop.
        benchmark::DoNotOptimize(amounts.data());
        const qint64 sum = std::accumulate(amounts.begin(), amounts.end(), qint64(0));
        benchmark::DoNotOptimize(sum);
    }
}

}  // namespace

BENCHMARK(recalculateCart);
BENCHMARK(accumulateAmounts);

int main(int argc, char **argv) {
    setShopEnvironment();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printRatio(reporter, "50-line cart recalculation vs accumulate", "recalculateCart", "accumulateAmounts", 10.0);
    benchmark::Shutdown();
    return 0;
}
