// The voucher history tab: one segment change (the filter and the cards shown) with 2,000
// vouchers of 5 lines against the same with 50 (goal at most 1.5x). Each store has its own
// device signed in as its owner against the local back end. Needs a test cluster
// (MELVORA_TEST_PG); without one it says so and exits 0.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTest>
#include <cstdio>

#include "bench/test_backend_main.h"
#include "bench/ratio_reporter.h"
#include "modules/kho/screens/purchase_order_list_tab.h"
#include "tests/support/pg/pg_fixture.h"
#include "tests/support/pg/pg_session.h"
#include "tests/support/session/app_device.h"
#include "bench/shop_environment.h"

namespace {

// Compares the cost of switching segment on a tab holding a long history with one holding a short
// history. main seeds two stores, signs a device in for each, shows both tabs and waits until
// their vouchers have arrived; only then does it set these pointers and start the benchmarks. Both
// benchmarks run the same segmentChange, so the voucher count is the intended difference between
// them.
PhieuNhapListTab *g_large = nullptr;
PhieuNhapListTab *g_small = nullptr;

void segmentChange(benchmark::State &state, PhieuNhapListTab *tab) {
    bool week = false;
    for (auto _ : state) {
        // Alternating between the two segments makes each iteration a real change, since setting
        // the same one twice might leave nothing to do.
        week = !week;
        tab->setSegment(week ? QStringLiteral("week") : QStringLiteral("all"));
        // The replaced cards go too, as they would before the next frame.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        benchmark::DoNotOptimize(tab->cards().size());
    }
    // An empty tab would switch quickly and give a meaningless time, so it is reported as an
    // error.
    if (tab->keptCount() == 0) state.SkipWithError("no vouchers kept");
}

void segment2000(benchmark::State &state) { segmentChange(state, g_large); }
void segment50(benchmark::State &state) { segmentChange(state, g_small); }

struct Shop {
    PgFixture::Account owner;
    PgFixture::Store store;
};

Shop seed(PgSession &db, PgFixture &fixture, const QString &name, int vouchers) {
    // The owner's account is kept beside the store because signIn needs its phone and password
    // later.
    Shop s{fixture.account(QStringLiteral("Chủ ") + name), {}};
    s.store = fixture.store(s.owner, name);
    // Vouchers lie 4 minutes apart going back from now, so 2,000 of them reach back 8,000 minutes,
    // about 5.6 days. lpad cuts longer text to 4 characters, so numbers stay distinct only up to
    // 9,999 vouchers.
    db.exec(QStringLiteral("INSERT INTO purchase_orders (store_id, po_number, supplier_name, total_cost, total_amount, created_at) "
                           "SELECT $1, 'PO-261216-' || lpad(g::text, 4, '0'), 'NCC ' || (g % 7), 50000, 50000, "
                           "now() - g * interval '4 minutes' FROM generate_series(1, $2::int) g"),
            {s.store.id, QString::number(vouchers)});
    // Pairs each of the store's vouchers with the numbers 1 to 5, giving 10,000 lines for the
    // large store and 250 for the small one.
    db.exec(QStringLiteral("INSERT INTO purchase_items (po_id, product_name, quantity, unit_cost, subtotal, line_no) "
                           "SELECT o.id, 'Nguyên liệu ' || n, 1.5, 10000, 15000, n FROM purchase_orders o, "
                           "generate_series(1, 5) n WHERE o.store_id = $1"),
            {s.store.id});
    return s;
}

bool signIn(AppDevice &device, const Shop &shop) {
    device.start();
    return signInForBench(device, shop.owner, "voucher_tab_bench");
}

}  // namespace

BENCHMARK(segment2000)->Unit(benchmark::kMillisecond);
BENCHMARK(segment50)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
    setShopEnvironment();
    return runOnTestBackend(argc, argv, "voucher_tab_bench", [&](BackendFixture &backend, PgSession &db, PgFixture &fixture) {
        const Shop large = seed(db, fixture, QStringLiteral("Kho lớn"), 2000);
        const Shop small = seed(db, fixture, QStringLiteral("Kho nhỏ"), 50);
        if (!large.store.ok() || !small.store.ok()) {
            std::fprintf(stderr, "voucher_tab_bench: no store\n");
            return 1;
        }
        AppDevice largeDevice(backend);
        AppDevice smallDevice(backend);
        if (!signIn(largeDevice, large) || !signIn(smallDevice, small)) {
            std::fprintf(stderr, "voucher_tab_bench: sign-in failed\n");
            return 1;
        }
        // Declared after the devices, so the tabs are destroyed before the devices whose
        // containers they were given.
        PhieuNhapListTab largeTab(largeDevice.container(), {});
        PhieuNhapListTab smallTab(smallDevice.container(), {});
        for (PhieuNhapListTab *tab : {&largeTab, &smallTab}) {
            // The same size for both tabs keeps the visible area from affecting the ratio.
            tab->resize(480, 960);
            tab->show();
        }
        // Waiting this way keeps the event loop running, which the tabs need to receive their
        // data. The exact counts also catch a seeding that fell short, as seed does not check its
        // inserts.
        if (!QTest::qWaitFor([&] { return largeTab.keptCount() == 2000 && smallTab.keptCount() == 50; }, 60000)) {
            std::fprintf(stderr, "voucher_tab_bench: history not read (%lld, %lld)\n", qlonglong(largeTab.keptCount()),
                         qlonglong(smallTab.keptCount()));
            return 1;
        }
        g_large = &largeTab;
        g_small = &smallTab;
        RatioReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        printRatio(reporter, "segment change with 2000 vouchers of 5 lines / with 50", "segment2000", "segment50", 1.5);
        g_large = g_small = nullptr;
        return 0;
    });
}
