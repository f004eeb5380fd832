// The selling screen's grid of 500 products (one in five with a picture) at 1280×800 on the
// offscreen platform: a tap adding one unit, from CartNotifier::addProduct through the cart's
// listener to the end of the repaint, against rebuilding the grid from the same list. Counted:
// cards repainted per tap (an event filter on the cards' paint events; the flying particle is
// left out, it is drawn on its own layer). Printed: cards repainted per tap (goal: the one card)
// and the time ratio (goal at most 0.1).
#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QSet>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>

#include "core/providers/container/provider_container.h"
#include "modules/pos/providers/pos_providers.h"
#include "bench/ratio_reporter.h"
#include "screens/pos_screen/pos_product_card.h"
#include "bench/shop_environment.h"

namespace {

constexpr int kProducts = 500;
constexpr int kTaps = 200;

QList<ProductModel> products() {
    const QString categories[] = {QStringLiteral("Đồ uống"), QStringLiteral("Đồ ăn"), QStringLiteral("Tráng miệng"),
                                  QStringLiteral("Combo")};
    QList<ProductModel> list;
    for (int i = 0; i < kProducts; ++i) {
        ProductModel p;
        p.id = QStringLiteral("p%1").arg(i, 3, 10, QLatin1Char('0'));
        p.name = QStringLiteral("Món số %1").arg(i + 1);
        p.category = categories[i % 4];
        p.sellPrice = *Decimal::fromWhole(20000 + 1000 * (i % 30));
        if (i % 5 == 0) p.imageUrl = QStringLiteral("http://127.0.0.1/p%1.jpg").arg(i);
        list << p;
    }
    return list;
}

QPixmap picture() {
    QPixmap pm(320, 240);
    pm.fill(QColor(0x8D, 0x6E, 0x63));
    QPainter p(&pm);
    p.setBrush(QColor(0xFF, 0xCC, 0x80));
    p.drawEllipse(60, 40, 200, 160);
    return pm;
}

class PaintCounter : public QObject {
public:
    QSet<QObject *> painted;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Paint && qobject_cast<PosProductCard *>(watched)) painted.insert(watched);
        return false;
    }
};

void settle() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// Until the cards' entrance fades have ended.
void settleFor(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) settle();
}

std::unique_ptr<PosProductGrid> makeGrid(const QList<ProductModel> &list) {
    auto grid = std::make_unique<PosProductGrid>();
    grid->resize(1280 - 321, 800);
    grid->show();
    grid->setProducts(list, true);
    const QPixmap pm = picture();
    for (PosProductCard *c : grid->cards())
        if (c->product().imageUrl) c->setPicture(pm);
    return grid;
}

double g_paintedPerTap = 0;

void BM_TapAddsOneUnit(benchmark::State &state) {
    ProviderContainer container;
    const QList<ProductModel> list = products();
    auto grid = makeGrid(list);
    PosProductGrid *g = grid.get();
    // The selling screen's listener: each card is told its own quantity.
    ProviderSubscription watch = container.listen(cartProvider, [g](const CartState &, const CartState &next) {
        QHash<QString, qint64> q;
        for (const CartLine &l : next.lines) q[l.productId] += l.quantity.units() / Decimal::kScale;
        g->setQuantities(q);
    });
    settleFor(1200);
    PaintCounter counter;
    qApp->installEventFilter(&counter);
    long painted = 0, taps = 0;
    for (auto _ : state) {
        for (int i = 0; i < kTaps; ++i) {
            // Cards in the first screenful, as a cashier taps them.
            const ProductModel &p = list[((i * 7) % 8) * 4];  // the first group's first rows
            counter.painted.clear();
            container.notifier(cartProvider).addProduct(p, Decimal(1));
            // The window repaints on its next update request: wait for that frame (bounded).
            QElapsedTimer frame;
            frame.start();
            do settle();
            while (counter.painted.isEmpty() && frame.elapsed() < 200);
            state.PauseTiming();
            settleFor(20);  // anything else that this tap repainted
            painted += counter.painted.size();
            ++taps;
            state.ResumeTiming();
        }
    }
    qApp->removeEventFilter(&counter);
    g_paintedPerTap = double(painted) / double(taps);
    state.counters["taps"] = double(taps);
}

void BM_RebuildGrid(benchmark::State &state) {
    const QList<ProductModel> list = products();
    for (auto _ : state) {
        auto grid = makeGrid(list);
        PaintCounter counter;
        qApp->installEventFilter(&counter);
        QElapsedTimer frame;
        frame.start();
        do settle();
        while (counter.painted.isEmpty() && frame.elapsed() < 2000);
        qApp->removeEventFilter(&counter);
        state.PauseTiming();
        grid.reset();
        settle();
        state.ResumeTiming();
    }
}

BENCHMARK(BM_TapAddsOneUnit)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RebuildGrid)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char **argv) {
    setShopEnvironment();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("cards repainted per tap: %.2f (goal: the one card)\n", g_paintedPerTap);
    const auto tap = reporter.times.find("BM_TapAddsOneUnit/iterations:1");
    const auto rebuild = reporter.times.find("BM_RebuildGrid/iterations:10");
    if (tap != reporter.times.end() && rebuild != reporter.times.end() && rebuild->second > 0)
        std::printf("one tap / the grid rebuilt from the same list: %.4f (goal at most 0.1)\n",
                    tap->second / kTaps / rebuild->second);
    benchmark::Shutdown();
    return 0;
}
