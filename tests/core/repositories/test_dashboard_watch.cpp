// Today's figures as a live value: read at once and again on each "checkout_completed" of the
// store's broadcast channel; a broadcast during a read makes one more read after it, so the
// figures never step back to an older read; a failed refetch keeps the last figures; a
// cancelled watch leaves the channel and drops an answer that comes later; a repository dropped
// while it reads the store asks nothing more of what it held.
#include <QtTest>

#include "core/repositories/dashboard_repository.h"
#include "core/utils/async_tools.h"
#include "tests/support/session/session_test_support.h"
#include "tests/support/http/task_outcome.h"

using namespace sessiontest;

namespace {

const QString kStore = QStringLiteral("store-a");
const QString kStats = kRest + QStringLiteral("rpc/get_report_stats_for_range_v1");
const QString kTopic = QStringLiteral("realtime:store_broadcast");

QJsonObject figures(int revenue, int orders) {
    return QJsonObject{{"total_revenue", revenue}, {"total_orders", orders}, {"total_customers", orders}};
}

struct Watch {
    Watch() {
        env.saveStoreSession(kStore);
        env.client->setAuthorizationBearer(storeJwt(kStore));
        repository = std::make_unique<DashboardRepository>(*env.services);
    }
    void start() {
        subscription = repository->watchTodayStats().listen([this](const DashboardStats &s) { seen << s.revenue; },
                                                             [this](std::exception_ptr) { ++errors; });
        settle();
    }
    void settle() {
        for (int i = 0; i < 6; ++i) {
            env.hub.pump();
            QCoreApplication::processEvents();
        }
    }
    void sale() {
        env.hub.push(kTopic, QStringLiteral("broadcast"),
                     QJsonObject{{"type", "broadcast"}, {"event", "checkout_completed"}, {"payload", QJsonObject{}}});
        settle();
    }
    int statsReads() const {
        int n = 0;
        for (const HttpRequest &r : env.backend->requests) n += r.url.path() == kStats;
        return n;
    }
    Env env;
    std::unique_ptr<DashboardRepository> repository;
    StreamSubscription subscription;
    QList<qint64> seen;
    int errors = 0;
};

HttpResponse answer(const QJsonObject &body) { return jsonResponse(200, body); }

QCoro::Task<StoreInfo> storeAfter(std::shared_ptr<OneShotEvent> gate) {
    auto fired = gate->wait();
    co_await fired;
    StoreInfo info;
    info.storeId = kStore;
    co_return info;
}

}  // namespace

class TestDashboardWatch : public QObject {
    Q_OBJECT

private slots:
    // The figures' reader dropped while the store is read: the read ends as a failed connection
    // and the client source it held is not asked for a client.
    void aRepositoryDroppedWhileTheStoreIsReadAsksNoMore() {
        auto gate = std::make_shared<OneShotEvent>();
        auto asked = std::make_shared<int>(0);
        auto repository = std::make_unique<DashboardRepository>(
            [asked] {
                ++*asked;
                return static_cast<SupabaseClient *>(nullptr);
            },
            [gate] { return storeAfter(gate); });
        auto out = startTask(repository->getTodayStats());
        QVERIFY(!out->done);
        repository.reset();
        gate->fire();
        QTRY_VERIFY(out->done);
        QVERIFY2(out->failedWith<StateError>(), qPrintable(out->errorText()));
        QCOMPARE(*asked, 0);
    }

    void theFiguresFollowEachSale() {
        Watch w;
        w.env.backend->queueJson(kStats, 200, figures(10000, 1));
        w.start();
        QCOMPARE(w.seen, QList<qint64>{10000});
        QCOMPARE(w.env.hub.joinedTopics(), QStringList{kTopic});
        w.env.backend->queueJson(kStats, 200, figures(25000, 2));
        w.sale();
        QCOMPARE(w.seen, (QList<qint64>{10000, 25000}));
        QCOMPARE(w.statsReads(), 2);
    }

    // A read held while three sales come: its answer, then one more read with the newest
    // figures; nothing older arrives after something newer.
    void salesDuringAHeldReadEndOnTheNewestFigures() {
        Watch w;
        w.env.backend->queueJson(kStats, 200, figures(10000, 1));
        w.start();
        std::shared_ptr<HeldReply> held = w.env.backend->hold(kStats);
        w.sale();
        QCOMPARE(w.statsReads(), 2);
        w.sale();
        w.sale();
        QCOMPARE(w.statsReads(), 2);  // one read at a time
        w.env.backend->queueJson(kStats, 200, figures(40000, 4));
        held->release(answer(figures(20000, 2)));
        w.settle();
        QCOMPARE(w.seen, (QList<qint64>{10000, 20000, 40000}));
        QCOMPARE(w.statsReads(), 3);
    }

    void aFailedRefetchKeepsTheLastFigures() {
        Watch w;
        w.env.backend->queueJson(kStats, 200, figures(10000, 1));
        w.start();
        w.env.backend->failAlways(kStats);
        w.sale();
        QCOMPARE(w.seen, QList<qint64>{10000});
        QCOMPARE(w.errors, 0);
    }

    void aCancelledWatchLeavesTheChannelAndDropsALateAnswer() {
        Watch w;
        w.env.backend->queueJson(kStats, 200, figures(10000, 1));
        w.start();
        std::shared_ptr<HeldReply> held = w.env.backend->hold(kStats);
        w.sale();
        w.subscription.cancel();
        w.settle();
        held->release(answer(figures(99000, 9)));
        w.settle();
        QCOMPARE(w.seen, QList<qint64>{10000});
        QCOMPARE(w.env.hub.sentWith(QStringLiteral("phx_leave"), kTopic).size(), 1);
        w.sale();
        QCOMPARE(w.statsReads(), 2);
    }
};

QTEST_GUILESS_MAIN(TestDashboardWatch)
#include "test_dashboard_watch.moc"
