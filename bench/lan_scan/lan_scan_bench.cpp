// The LAN printer scan over the loopback /24 with an emulated printer answering, against the
// same 253 connection attempts made with plain sockets in batches of 30; the ratio is the cost
// of the scan's own machinery. Goal: at most 1.5 times. No connection leaves 127.0.0.0/8.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTcpSocket>
#include <QTimer>
#include <memory>
#include <vector>

#include "bench/ratio_reporter.h"
#include "core/services/network_printer_search_service.h"
#include "tests/support/printer/printer_emulator.h"
#include "bench/shop_environment.h"

namespace {

PrinterEmulator *g_printer = nullptr;

QList<NetworkPrinterSearchService::Interface> ownLoopback() { return {{QStringLiteral("eth0"), {QStringLiteral("127.0.0.2")}}}; }

void runUntil(const std::function<bool()> &done) {
    while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

void BM_scan(benchmark::State &state) {
    const NetworkPrinterSearchService service(g_printer->port(), ownLoopback);
    for (auto _ : state) {
        auto found = std::make_shared<int>(0);
        auto done = std::make_shared<bool>(false);
        StreamSubscription subscription = service.discoverPrinters({}).listen([found](const DiscoveredPrinter &) { ++*found; }, {},
                                                                              [done] { *done = true; });
        runUntil([done] { return *done; });
        if (*found != 1) state.SkipWithError("the emulator was not found");
        g_printer->clear();
    }
}

// 253 sockets, 30 at a time, each batch after the last one ended; a socket ends when it
// connects, fails or passes 350 ms.
void BM_plainSockets(benchmark::State &state) {
    const quint16 port = g_printer->port();
    for (auto _ : state) {
        int answered = 0;
        for (int start = 1; start <= 254; start += 30) {
            std::vector<std::unique_ptr<QTcpSocket>> sockets;
            int open = 0;
            for (int n = start; n < std::min(start + 30, 255); ++n) {
                if (n == 2) continue;  // the machine's own address
                auto socket = std::make_unique<QTcpSocket>();
                ++open;
                QTcpSocket *s = socket.get();
                const auto finish = [&open, s] {
                    if (s->property("ended").toBool()) return;
                    s->setProperty("ended", true);
                    --open;
                };
                QObject::connect(s, &QTcpSocket::connected, s, [&answered, finish] {
                    ++answered;
                    finish();
                });
                QObject::connect(s, &QTcpSocket::errorOccurred, s, finish);
                QTimer::singleShot(350, s, finish);
                s->connectToHost(QStringLiteral("127.0.0.%1").arg(n), port);
                sockets.push_back(std::move(socket));
            }
            runUntil([&open] { return open == 0; });
        }
        if (answered != 1) state.SkipWithError("the emulator was not found");
        g_printer->clear();
    }
}

BENCHMARK(BM_scan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_plainSockets)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    setShopEnvironment();
    QCoreApplication app(argc, argv);
    PrinterEmulator printer;
    if (!printer.start()) return 1;
    g_printer = &printer;
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printRatio(reporter, "scan vs plain sockets", "BM_scan", "BM_plainSockets", 1.5);
    benchmark::Shutdown();
    return 0;
}
