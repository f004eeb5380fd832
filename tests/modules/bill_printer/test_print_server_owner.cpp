/*
 * Checks when a print server owner record counts as fresh and how the record is read from and
 * written to JSON. Each freshness case fixes the device clock, shifts it by a server offset and
 * measures the age of the last heartbeat, or of the claim when no heartbeat can be read. The limit
 * is 45 seconds, inclusive. The remaining tests cover defaults for absent fields, the exact
 * written form and the input that must throw.
 */
#include <QtTest>

#include "core/clock/clock.h"
#include "modules/bill_printer/providers/printer_settings_provider.h"

namespace {

// The device's clock in every case: 5 January 2026, 10:00:00 in Vietnam.
const QDateTime kNow(QDate(2026, 1, 5), QTime(3, 0), Qt::UTC);

// A null lastSeen is written as JSON null, which is how the rows without a heartbeat are made.
PrintServerOwnerState owner(const QString &lastSeen, const QString &claimed = u"2026-01-05T02:00:00.000Z"_qs) {
    return PrintServerOwnerState::fromMap(JsonObject{{u"device_id"_qs, u"pc-1"_qs},
                                                     {u"claimed_at"_qs, claimed},
                                                     {u"claim_token"_qs, u"t"_qs},
                                                     {u"last_seen_at"_qs, lastSeen.isNull() ? JsonValue() : lastSeen}});
}

}  // namespace

class TestPrintServerOwner : public QObject {
    Q_OBJECT

private slots:
    void freshness_data() {
        QTest::addColumn<QString>("lastSeen");
        QTest::addColumn<QString>("claimed");
        QTest::addColumn<qint64>("serverOffsetSeconds");
        QTest::addColumn<bool>("fresh");
        const QString claimed = u"2026-01-05T02:00:00Z"_qs;
        QTest::newRow("45 s old") << u"2026-01-05T02:59:15.000000Z"_qs << claimed << qint64(0) << true;
        // One microsecond past the limit is enough. Rounding the text to milliseconds would give
        // 02:59:15.000 and wrongly count as fresh.
        QTest::newRow("45 s and 1 µs old") << u"2026-01-05T02:59:14.999999Z"_qs << claimed << qint64(0) << false;
        QTest::newRow("10 min ahead") << u"2026-01-05T03:10:00Z"_qs << claimed << qint64(0) << true;
        // The server's time is 03:01:00, so the stamp is 50 s old, although by the device's own
        // clock it lies 10 s ahead.
        QTest::newRow("stamped 50 s ago by a server 60 s ahead")
            << u"2026-01-05T03:00:10Z"_qs << claimed << qint64(60) << false;
        QTest::newRow("stamped 40 s ago by a server 60 s ahead")
            << u"2026-01-05T03:00:20Z"_qs << claimed << qint64(60) << true;
        QTest::newRow("without last_seen_at, a recent claim") << QString() << u"2026-01-05T02:59:30Z"_qs << qint64(0)
                                                              << true;
        QTest::newRow("without last_seen_at, an old claim") << QString() << claimed << qint64(0) << false;
        QTest::newRow("neither") << QString() << u""_qs << qint64(0) << false;
        QTest::newRow("text that does not parse") << u"gestern"_qs << u"05/01/2026 02:59"_qs << qint64(0) << false;
        // The claim is 1 s old, so a heartbeat that cannot be parsed falls back to it just like an
        // absent one.
        QTest::newRow("an unreadable heartbeat counts from the claim")
            << u"gestern"_qs << u"2026-01-05T02:59:59Z"_qs << qint64(0) << true;
        // 09:59:30 in Vietnam is 02:59:30 UTC, 30 s ago. This row needs local time to be UTC+7.
        QTest::newRow("zoneless text is local time") << u"2026-01-05T09:59:30"_qs << claimed << qint64(0) << true;
        // Read as local time this is 19:59:30 UTC on the day before, over seven hours old. Read as
        // UTC it would be 30 s old and fresh, so false rules that reading out.
        QTest::newRow("zoneless text read as UTC would be ahead") << u"2026-01-05T02:59:30"_qs << claimed << qint64(0)
                                                                  << false;
        QTest::newRow("an offset") << u"2026-01-05T09:59:20+07:00"_qs << claimed << qint64(0) << true;
        QTest::newRow("a space and no fraction") << u"2026-01-05 02:59:16Z"_qs << claimed << qint64(0) << true;
        // The date must be refused, not rolled over into March: that would lie ahead of the clock
        // and count as fresh. The claim, an hour old, decides instead.
        QTest::newRow("an impossible date") << u"2026-02-30T03:00:00Z"_qs << claimed << qint64(0) << false;
    }
    void freshness() {
        QFETCH(QString, lastSeen);
        QFETCH(QString, claimed);
        QFETCH(qint64, serverOffsetSeconds);
        QFETCH(bool, fresh);
        ScopedTestClock clock(kNow);
        PrintServerClock serverClock;
        serverClock.setServerOffset(std::chrono::seconds(serverOffsetSeconds));
        const PrintServerOwnerState record = owner(lastSeen, claimed);
        QCOMPARE(isPrintServerOwnerFresh(record, serverClock), fresh);
        QCOMPARE(hasActivePrintServerOwner(record, serverClock), fresh);
    }

    void noRecordIsNoOwner() {
        ScopedTestClock clock(kNow);
        QVERIFY(!hasActivePrintServerOwner(std::nullopt, PrintServerClock()));
    }

    // The record stays the same while the clock moves, so its age has to be worked out anew at
    // each call.
    void staysFreshForFortyFiveSecondsOfTheClock() {
        ScopedTestClock clock(kNow);
        const PrintServerClock serverClock;
        const PrintServerOwnerState record = owner(u"2026-01-05T03:00:00.000Z"_qs);
        clock->advance(std::chrono::seconds(45));
        QVERIFY(isPrintServerOwnerFresh(record, serverClock));
        clock->advance(std::chrono::milliseconds(1));
        QVERIFY(!isPrintServerOwnerFresh(record, serverClock));
    }

    // Absent name and platform get defaults, and an absent last_seen_at takes the time of the
    // claim.
    void readsAndWritesTheRecord() {
        const PrintServerOwnerState read = PrintServerOwnerState::fromJsonString(
            u"{\"device_id\":\"pc-1\",\"claimed_at\":\"2026-01-05T02:00:00.000Z\",\"claim_token\":\"t\"}"_qs);
        QCOMPARE(read.deviceName, u"Máy chủ in"_qs);
        QCOMPARE(read.platform, u"unknown"_qs);
        QCOMPARE(read.lastSeenAt, u"2026-01-05T02:00:00.000Z"_qs);
        const PrintServerOwnerState seen = read.copyWith(u"2026-01-05T02:00:15.000Z"_qs);
        QCOMPARE(seen.claimToken, u"t"_qs);
        // Compares bytes, so key order and unescaped UTF-8 are part of the expected form. The
        // literal is split because a raw string would not interpret the \x escapes.
        QCOMPARE(CanonicalJson::write(seen.toMap()),
                 QByteArray(R"({"device_id":"pc-1","device_name":"M)"
                            "\xc3\xa1y ch\xe1\xbb\xa7 in"
                            R"(","platform":"unknown","claimed_at":"2026-01-05T02:00:00.000Z","claim_token":"t","last_seen_at":"2026-01-05T02:00:15.000Z"})"));
        QCOMPARE(PrintServerOwnerState::fromMap(seen.toMap()), seen);
        QVERIFY(!PrintServerOwnerState::fromMap({}).claimedAtUtc());
    }

    // Fields may be absent, as the test above shows, but a field of the wrong JSON type is an
    // error and gets no default.
    void refusesWhatIsNotARecord_data() {
        QTest::addColumn<QString>("json");
        QTest::newRow("a list") << u"[]"_qs;
        QTest::newRow("not JSON") << u"{"_qs;
        QTest::newRow("a number as device") << u"{\"device_id\":7}"_qs;
        QTest::newRow("a bool as time") << u"{\"last_seen_at\":true}"_qs;
    }
    void refusesWhatIsNotARecord() {
        QFETCH(QString, json);
        QVERIFY_THROWS_EXCEPTION(AppException, PrintServerOwnerState::fromJsonString(json));
    }
};

QTEST_GUILESS_MAIN(TestPrintServerOwner)
#include "test_print_server_owner.moc"
