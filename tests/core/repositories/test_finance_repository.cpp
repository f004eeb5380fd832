// The cash book's reads when their repository goes while the store is read: each ends as a
// failed connection, and the client source the repository held is not asked for a client.
#include <QtTest>
#include <memory>

#include "core/repositories/finance_repository.h"
#include "core/utils/async_tools.h"
#include "tests/support/http/task_outcome.h"

namespace {

// Holds the store lookup open until the test fires the gate. The gate is taken by value so the
// suspended coroutine keeps it alive.
QCoro::Task<StoreInfo> storeAfter(std::shared_ptr<OneShotEvent> gate) {
    auto fired = gate->wait();
    co_await fired;
    StoreInfo info;
    info.storeId = QStringLiteral("s1");
    co_return info;
}

// The gate and the counter come before the repository because its initializer copies them. The
// lambdas own those copies, so they do not depend on this struct or on the repository surviving.
struct Dropped {
    std::shared_ptr<OneShotEvent> gate = std::make_shared<OneShotEvent>();
    std::shared_ptr<int> asked = std::make_shared<int>(0);
    std::unique_ptr<FinanceRepository> repository = std::make_unique<FinanceRepository>(
        [asked = asked] {
            // Counts each request for a client; the null result is never used when the test
            // passes.
            ++*asked;
            return static_cast<SupabaseClient *>(nullptr);
        },
        [gate = gate] { return storeAfter(gate); }, [] { return QStringLiteral("r-1"); });
};

}  // namespace

class TestFinanceRepository : public QObject {
    Q_OBJECT
private slots:
    void readsOfARepositoryDroppedWhileTheStoreIsReadAskNoMore() {
        Dropped d;
        const QDateTime to = QDateTime::currentDateTimeUtc();
        auto all = startTask(d.repository->fetchAllRecords(to));
        auto opening = startTask(d.repository->openingBalance(to, QStringLiteral("cash")));
        auto categories = startTask(d.repository->getCategories());
        auto removed = startTask(d.repository->deleteRecord(QStringLiteral("r-1"), QStringLiteral("nhầm")));
        // All four must be suspended on the store lookup, or the reset below would not fall in the
        // middle of their work.
        QVERIFY(!all->done && !opening->done && !categories->done && !removed->done);
        // The order matters: the repository goes first, then the gate lets the waiting calls
        // resume without it.
        d.repository.reset();
        d.gate->fire();
        QTRY_VERIFY(all->done && opening->done && categories->done && removed->done);
        const QString gone = QStringLiteral("Bad state: Không thể kết nối cơ sở dữ liệu server.");
        QCOMPARE(all->errorText(), gone);
        QCOMPARE(opening->errorText(), gone);
        QCOMPARE(categories->errorText(), gone);
        QCOMPARE(removed->errorText(), gone);
        QCOMPARE(*d.asked, 0);
    }
};

QTEST_GUILESS_MAIN(TestFinanceRepository)
#include "test_finance_repository.moc"
