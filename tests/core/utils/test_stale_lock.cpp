/*
 * Drives StaleLock with made-up times instead of the real clock, so a 45 second limit is tested
 * without waiting. A held lock refuses a second tryAcquire until its age reaches the limit, then
 * passes that age to the callback and counts as acquired anew; release frees it at once.
 */
#include <QtTest>

#include "core/utils/stale_lock.h"

using namespace std::chrono_literals;

class TestStaleLock : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void heldLockIsTakenOverOnlyOnceStale_data() {
        QTest::addColumn<int>("secondsLater");
        QTest::addColumn<bool>("acquired");
        QTest::newRow("44 s: refused") << 44 << false;
        QTest::newRow("45 s: taken over") << 45 << true;
        QTest::newRow("90 s: taken over") << 90 << true;
    }
    void heldLockIsTakenOverOnlyOnceStale() {
        QFETCH(int, secondsLater);
        QFETCH(bool, acquired);
        const QDateTime t0(QDate(2026, 1, 5), QTime(10, 0), Qt::UTC);
        StaleLock lock(45s);
        // QFAIL returns only from the lambda, but it still marks the test as failed.
        QVERIFY(lock.tryAcquire(t0, [](auto) { QFAIL("a free lock is not stale"); }));

        QList<std::chrono::milliseconds> staleAges;
        const QDateTime later = t0.addSecs(secondsLater);
        QCOMPARE(lock.tryAcquire(later, [&](std::chrono::milliseconds age) { staleAges << age; }), acquired);
        if (acquired) {
            QCOMPARE(staleAges, QList<std::chrono::milliseconds>({std::chrono::seconds(secondsLater)}));
            QCOMPARE(lock.acquiredAt(), std::optional<QDateTime>(later));
        } else {
            QVERIFY(staleAges.isEmpty());
            // A refused attempt leaves the first time in place, so repeated tries do not prolong
            // the lock.
            QCOMPARE(lock.acquiredAt(), std::optional<QDateTime>(t0));
        }
    }

    void releaseFreesAtOnce() {
        const QDateTime t0(QDate(2026, 1, 5), QTime(10, 0), Qt::UTC);
        StaleLock lock(45s);
        QVERIFY(lock.tryAcquire(t0));
        lock.release();
        QCOMPARE(lock.acquiredAt(), std::nullopt);
        bool stale = false;
        QVERIFY(lock.tryAcquire(t0.addSecs(1), [&](auto) { stale = true; }));
        QVERIFY(!stale);
    }
};

QTEST_GUILESS_MAIN(TestStaleLock)
#include "test_stale_lock.moc"
