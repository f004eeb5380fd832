/*
 * Checks that parseServerTime turns server timestamps into local QDateTime values and returns
 * nothing for text it cannot read. Each _data slot fills the table from which the slot of the same
 * name fetches one row per run. The expected hours are seven ahead of UTC, so the rows hold only
 * under the time zone named below.
 */
#include <QtTest>

#include "core/utils/server_time.h"

// Runs under TZ=Asia/Ho_Chi_Minh (UTC+7), as ctest sets it.
class TestServerTime : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readsZonesAsLocalTime_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("expectedLocal");
        const QDate day(2026, 1, 5);
        QTest::newRow("Z") << u"2026-01-05T03:00:00Z"_qs << QDateTime(day, QTime(10, 0), Qt::LocalTime);
        QTest::newRow("offset") << u"2026-01-05T03:00:00+00:00"_qs << QDateTime(day, QTime(10, 0), Qt::LocalTime);
        // The fraction is kept to QDateTime's millisecond precision: .123456 is expected as 123
        // ms.
        QTest::newRow("short offset, blank separator, microseconds")
            << u"2026-01-05 03:00:00.123456+00"_qs << QDateTime(day, QTime(10, 0, 0, 123), Qt::LocalTime);
        // 12:30 at +09:00 is 03:30 UTC, hence 10:30 at UTC+7.
        QTest::newRow("other zone") << u"2026-01-05T12:30:00+09:00"_qs
                                    << QDateTime(day, QTime(10, 30), Qt::LocalTime);
        QTest::newRow("no zone is local already") << u"2026-01-05T03:00:00"_qs
                                                  << QDateTime(day, QTime(3, 0), Qt::LocalTime);
    }
    void readsZonesAsLocalTime() {
        QFETCH(QString, text);
        QFETCH(QDateTime, expectedLocal);
        const auto parsed = parseServerTime(text);
        QVERIFY(parsed);
        // QDateTime equality compares instants, so a UTC result would pass the next check; this
        // one pins the local form.
        QCOMPARE(parsed->timeSpec(), Qt::LocalTime);
        QCOMPARE(*parsed, expectedLocal);
        QCOMPARE(parsed->time(), expectedLocal.time());
    }

    void rejects_data() {
        QTest::addColumn<std::optional<QString>>("text");
        QTest::newRow("none") << std::optional<QString>();
        QTest::newRow("empty") << std::optional<QString>(QString());
        QTest::newRow("not a date") << std::optional<QString>(u"not a date"_qs);
        QTest::newRow("impossible day") << std::optional<QString>(u"2026-02-30T03:00:00Z"_qs);
    }
    void rejects() {
        QFETCH(std::optional<QString>, text);
        QCOMPARE(parseServerTime(text), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestServerTime)
#include "test_server_time.moc"
