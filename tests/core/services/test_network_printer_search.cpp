/*
 * Runs the printer search with an interface list and a probe supplied by each test, so the results
 * do not depend on the machine's own network. scan() starts a search whose callbacks fill a shared
 * Scan while the event loop turns. Tests therefore wait on that record with the QTRY_ macros
 * before comparing it, except where the state right after the start is what matters. The
 * subscription sits in the fixture, so a test can cancel a search that is under way.
 */
#include <QtTest>

#include "core/services/network_printer_search_service.h"
#include "tests/support/http/task_outcome.h"
#include <qcoro/qcorotimer.h>

using Interface = NetworkPrinterSearchService::Interface;

namespace {

struct Scan {
    QStringList probed;
    QList<double> progress;
    QList<DiscoveredPrinter> found;
    bool done = false;
    int concurrentMax = 0;
};

}  // namespace

class TestNetworkPrinterSearch : public QObject {
    Q_OBJECT

    std::shared_ptr<Scan> scan(QList<Interface> interfaces, QSet<QString> answering) {
        // Held by shared_ptr and captured by value, because the probes and callbacks go on running
        // after scan() has returned and its local service is gone.
        auto result = std::make_shared<Scan>();
        auto open = std::make_shared<int>(0);
        NetworkPrinterSearchService service(
            9100, [interfaces] { return interfaces; },
            [result, answering, open](QString address) -> QCoro::Task<bool> {
                result->probed.append(address);
                // `open` counts the probes that have started but not answered, so its highest
                // value is the number the service runs side by side.
                result->concurrentMax = qMax(result->concurrentMax, ++*open);
                // Each probe waits for the event loop once, so a batch's probes overlap.
                co_await QCoro::sleepFor(std::chrono::milliseconds(0));
                --*open;
                co_return answering.contains(address);
            });
        m_subscription = service.discoverPrinters([result](double p) { result->progress.append(p); })
                             .listen([result](const DiscoveredPrinter &p) { result->found.append(p); }, {},
                                     [result] { result->done = true; });
        return result;
    }
    StreamSubscription m_subscription;

private slots:
    void scansTheSlash24WithoutThisMachine() {
        const auto result = scan({{"lo", {}}, {"eth0", {"192.168.1.20"}}},
                                 {"192.168.1.50", "192.168.1.7", "192.168.1.254"});
        QTRY_VERIFY(result->done);
        // A /24 has 254 host addresses, .1 to .254; without this machine's .20 that leaves 253.
        QCOMPARE(result->probed.size(), 253);
        QVERIFY(!result->probed.contains(QStringLiteral("192.168.1.20")));
        QCOMPARE(result->probed.first(), QStringLiteral("192.168.1.1"));
        QCOMPARE(result->probed.last(), QStringLiteral("192.168.1.254"));
        QCOMPARE(result->progress.size(), 253);
        QCOMPARE(result->progress.last(), 1.0);
        // 253 addresses make eight batches of 30 and a last one of 13.
        QCOMPARE(result->concurrentMax, 30);
        QCOMPARE(result->found.size(), 3);
        // .7 falls in the first batch and .50 in the second, so .7 is found first although the
        // test names .50 before it.
        QCOMPARE(result->found.first(), DiscoveredPrinter::at(QStringLiteral("192.168.1.7")));
        QCOMPARE(result->found.first().toString(), QStringLiteral("Máy in IP 192.168.1.7 (192.168.1.7:9100)"));
    }

    void noUsableAddressEndsAtOnce() {
        const auto result = scan({{"lo", {}}, {"docker0", {}}}, {});
        QTRY_VERIFY(result->done);
        QVERIFY(result->probed.isEmpty());
        QVERIFY(result->progress.isEmpty());
        QVERIFY(result->found.isEmpty());
    }

    // A public address's neighbours are not the shop's: nothing is probed, as without an address.
    void aPublicAddressEndsAtOnce() {
        const auto result = scan({{"eth0", {"203.0.113.5"}}}, {"203.0.113.9"});
        QTRY_VERIFY(result->done);
        QVERIFY(result->probed.isEmpty());
        QVERIFY(result->progress.isEmpty());
        QVERIFY(result->found.isEmpty());
    }

    // The source may give a loopback address (the tests' own): its /24 is scanned.
    void aLoopbackSourceIsScanned() {
        const auto result = scan({{"eth0", {"127.77.0.1"}}}, {"127.77.0.20", "127.77.0.10"});
        QTRY_VERIFY(result->done);
        QCOMPARE(result->probed.size(), 253);
        QVERIFY(result->probed.first() == QStringLiteral("127.77.0.2"));
        QCOMPARE(result->found.size(), 2);
    }

    // Each printer reaches the listener as it answers, before the scan has ended.
    void printersArriveWhileScanning() {
        auto result = std::make_shared<Scan>();
        auto seenBeforeEnd = std::make_shared<int>(-1);
        NetworkPrinterSearchService service(
            9100, [] { return QList<Interface>{{"eth0", {"10.1.2.3"}}}; },
            [](QString address) -> QCoro::Task<bool> {
                co_await QCoro::sleepFor(std::chrono::milliseconds(0));
                co_return address == QStringLiteral("10.1.2.40");
            });
        m_subscription = service.discoverPrinters([result, seenBeforeEnd](double p) {
                                    if (p > 0.5 && *seenBeforeEnd < 0) *seenBeforeEnd = int(result->found.size());
                                })
                             .listen([result](const DiscoveredPrinter &p) { result->found.append(p); }, {},
                                     [result] { result->done = true; });
        QTRY_VERIFY(result->done);
        QCOMPARE(*seenBeforeEnd, 1);
        QCOMPARE(result->found.size(), 1);
    }

    // A cancelled scan reports nothing more, its progress included.
    void cancellingStopsEveryReport() {
        const auto result = scan({{"eth0", {"10.9.9.9"}}}, {"10.9.9.1", "10.9.9.200"});
        // These probes started without the event loop turning; each is now held at its zero-length
        // sleep.
        QCOMPARE(result->probed.size(), 30);  // the first batch is under way
        m_subscription.cancel();
        // Cancelling silences the reports, but the probing runs on to its end. `done` stays false
        // after a cancel, so the probe count is what tells when the scan is over.
        QTRY_COMPARE(result->probed.size(), 253);
        QCoreApplication::processEvents();
        QVERIFY(result->progress.isEmpty());
        QVERIFY(result->found.isEmpty());
        QVERIFY(!result->done);
    }

    void theLocalAddressPrefersNetworkInterfaces() {
        NetworkPrinterSearchService service(9100, [] {
            return QList<Interface>{{"docker0", {"172.17.0.1"}}, {"wlan0", {"10.0.0.5"}}};
        });
        // No event loop is needed here: the lookup has finished by the time startTask() returns.
        const auto outcome = startTask(service.getLocalIP());
        QVERIFY(outcome->done);
        QCOMPARE(*outcome->value, std::optional<QString>(QStringLiteral("10.0.0.5")));
        // With no other interface to choose, the docker0 address is still returned.
        NetworkPrinterSearchService other(9100, [] { return QList<Interface>{{"docker0", {"172.17.0.1"}}}; });
        QCOMPARE(*startTask(other.getLocalIP())->value, std::optional<QString>(QStringLiteral("172.17.0.1")));
    }
};

QTEST_GUILESS_MAIN(TestNetworkPrinterSearch)
#include "test_network_printer_search.moc"
