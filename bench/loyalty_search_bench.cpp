// A keystroke in the loyalty screen's customer search (one letter typed, then taken back) with
// 5,000 customers against 50, each list read from the local back end by a signed-in device
// (goal at most 1.5x: the cards are built for the first matches only, more as the list is
// scrolled, so the work of a keystroke hardly grows with the list). Needs a test cluster
// (MELVORA_TEST_PG); without one it says so and exits 0.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <cstdio>
#include <memory>

#include "bench/test_backend_main.h"
#include "bench/ratio_reporter.h"
#include "screens/loyalty_screen/loyalty_screen.h"
#include "tests/support/pg/pg_fixture.h"
#include "tests/support/pg/pg_session.h"
#include "tests/support/session/app_device.h"
#include "bench/shop_environment.h"

namespace {

struct Shop {
    std::unique_ptr<AppDevice> device;
    std::unique_ptr<QWidget> window;
    LoyaltyScreen *screen = nullptr;
};

Shop g_large, g_small;

// Layout and deletions that a keystroke leaves for the event loop, done now so they are timed.
void flush() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void keystroke(benchmark::State &state, Shop &shop) {
    QLineEdit *search = shop.screen->searchField();
    for (auto _ : state) {
        QTest::keyClick(search, Qt::Key_K);
        flush();
        QTest::keyClick(search, Qt::Key_Backspace);
        flush();
        if (shop.screen->customerCards().size() < LoyaltyScreen::kCardsAtOnce) {
            const std::string why = "the first cards were not built: " + std::to_string(shop.screen->customerCards().size());
            state.SkipWithError(why.c_str());
            break;
        }
    }
}

void keystroke5000(benchmark::State &state) { keystroke(state, g_large); }
void keystroke50(benchmark::State &state) { keystroke(state, g_small); }

bool open(Shop &shop, BackendFixture &backend, PgSession &db, PgFixture &fixture, const QString &name, int customers) {
    const PgFixture::Account owner = fixture.account(QStringLiteral("Chủ ") + name);
    const PgFixture::Store store = fixture.store(owner, name);
    if (!store.ok()) return false;
    const bool seeded = db.exec(QStringLiteral("INSERT INTO customers (store_id, name, phone, loyalty_pts, total_spent) SELECT $1,"
                                               " 'Khách ' || i, '09' || lpad(i::text, 8, '0'), i % 700, i * 1000"
                                               " FROM generate_series(1, $2) i"),
                                {store.id, customers})
                            .ok;
    if (!seeded) return false;
    shop.device = std::make_unique<AppDevice>(backend);
    shop.device->start();
    shop.device->prefs->setString(QStringLiteral("auth_store_id"), store.id);
    if (!signInForBench(*shop.device, owner, "loyalty_search_bench")) return false;
    shop.window = std::make_unique<QWidget>();
    shop.window->resize(1000, 900);
    shop.screen = new LoyaltyScreen(shop.device->container(), shop.window.get());
    shop.screen->resize(1000, 900);
    shop.window->show();
    const int cards = std::min(customers, int(LoyaltyScreen::kCardsAtOnce));
    return QTest::qWaitFor([&] { return shop.screen->customerCards().size() == cards; }, 60000);
}

}  // namespace

BENCHMARK(keystroke5000)->Unit(benchmark::kMillisecond);
BENCHMARK(keystroke50)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
    setShopEnvironment();
    return runOnTestBackend(argc, argv, "loyalty_search_bench", [&](BackendFixture &backend, PgSession &db, PgFixture &fixture) {
        if (!open(g_large, backend, db, fixture, QStringLiteral("Quán đo 5000"), 5000) ||
            !open(g_small, backend, db, fixture, QStringLiteral("Quán đo 50"), 50)) {
            std::fprintf(stderr, "loyalty_search_bench: the customer lists did not open\n");
            return 1;
        }
        RatioReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        printRatio(reporter, "a search keystroke with 5,000 customers / with 50", "keystroke5000", "keystroke50", 1.5);
        std::printf("cards built after the last keystroke: %lld of 5,000, %lld of 50\n", qlonglong(g_large.screen->customerCards().size()),
                    qlonglong(g_small.screen->customerCards().size()));
        g_large = Shop{};
        g_small = Shop{};
        return 0;
    });
}
