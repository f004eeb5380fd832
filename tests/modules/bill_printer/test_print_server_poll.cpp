// The print server's catch-up poll: at setup, every 3 s, and again at once whenever one of its
// channels joins, fails or closes, its 3-second rhythm starting over from there.
#include <QtTest>

#include "modules/bill_printer/print_server/print_cache.h"
#include "modules/bill_printer/print_server/print_coordinator.h"
#include "modules/bill_printer/print_server/print_server_jobs.h"
#include "modules/bill_printer/print_server/print_server_owner_repository.h"
#include "modules/bill_printer/print_server/print_server_ownership.h"
#include "tests/support/session/session_test_support.h"
#include "tests/modules/bill_printer/print_server_support.h"

using namespace sessiontest;
using namespace std::chrono_literals;

namespace {

const QString kTickets = kRest + QStringLiteral("kitchen_tickets");
const QString kOrders = kRest + QStringLiteral("orders");

struct Server {
    Env env;
    std::shared_ptr<InMemoryPreferences> prefs = std::make_shared<InMemoryPreferences>();
    std::shared_ptr<SharedPreferencesPrintCache> cache =
        std::make_shared<SharedPreferencesPrintCache>(std::make_shared<SharedPreferencesCacheStorage>(prefs));
    std::shared_ptr<ScriptedTransport> printer = std::make_shared<ScriptedTransport>();
    std::shared_ptr<PrintCoordinator> coordinator = std::make_shared<PrintCoordinator>(cache, printer);
    PrintServerOwnership ownership{std::make_shared<SupabasePrintServerOwnerRepository>(*env.client)};
    std::unique_ptr<PrintServerJobs> jobs;

    Server() {
        env.backend->onJson(kTickets, 200, QJsonArray{});
        env.backend->onJson(kOrders, 200, QJsonArray{});
        StationPrintersState &p = ownership.profile();
        p.currentDeviceId = QStringLiteral("device-a");
        p.centralPrintRoutingEnabled = true;
        p.deviceState.isPrintServer = true;
        p.deviceState.allowBackgroundPrinting = true;
        jobs = std::make_unique<PrintServerJobs>(*env.client, ownership, cache, coordinator);
    }
    ~Server() { jobs.reset(); }

    // Polls so far: each reads the waiting tickets once.
    int polls() const { return int(env.backend->to(kTickets).size()); }
    void settle() {
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }
    void advance(std::chrono::milliseconds by) {
        env.clock->advance(by);
        settle();
    }
    QString topicOf(const QString &prefix) const {
        for (const QString &t : env.hub.joinedTopics())
            if (t.startsWith(QStringLiteral("realtime:") + prefix)) return t;
        return {};
    }
};

}  // namespace

class TestPrintServerPoll : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void channelStatusRestartsThePoll() {
        Server s;
        QVERIFY(runOnClock(s.env.clock.get(), s.jobs->setup(QStringLiteral("store-a")))->done);
        s.settle();
        QCOMPARE(s.polls(), 1);  // the first poll at setup

        s.env.hub.pump();  // both channels join: each joining polls at once
        s.settle();
        QVERIFY(!s.topicOf("print_server_orders_").isEmpty());
        QVERIFY(!s.topicOf("print_server_tickets_").isEmpty());
        const int joined = s.polls();
        QCOMPARE(joined, 3);

        s.advance(2000ms);
        QCOMPARE(s.polls(), joined);
        s.env.hub.pushClose(s.topicOf("print_server_orders_"));
        s.env.hub.pump();
        s.settle();
        QCOMPARE(s.polls(), joined + 1);  // the closed channel polls at once

        // The rhythm starts over from the closing: nothing 3 s after the join, a poll 3 s after.
        s.advance(1500ms);
        QCOMPARE(s.polls(), joined + 1);
        s.advance(1600ms);
        QCOMPARE(s.polls(), joined + 2);
        s.advance(3000ms);
        QCOMPARE(s.polls(), joined + 3);
    }

    // After a stop the old channels' reports poll no more.
    void stoppedServerIgnoresChannelReports() {
        Server s;
        QVERIFY(runOnClock(s.env.clock.get(), s.jobs->setup(QStringLiteral("store-a")))->done);
        s.env.hub.pump();
        s.settle();
        const QString orders = s.topicOf("print_server_orders_");
        s.jobs->stop();
        s.settle();
        const int before = s.polls();
        s.env.hub.dropConnection();
        s.env.hub.pump();
        s.advance(10000ms);
        QCOMPARE(s.polls(), before);
        QVERIFY(!s.jobs->isRunning());
        QVERIFY(!orders.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestPrintServerPoll)
#include "test_print_server_poll.moc"
