/*
 * Checks ShiftRecord, the attendance helpers and the shift-pay calculations against literal
 * expected values. The table-driven cases come in pairs: Qt Test runs the slot ending in _data to
 * fill a table, then runs its partner once per row, where QFETCH reads the columns by name and
 * type. Shifts are built either from a length after a fixed start or from explicit times, then
 * adjusted by the test before they reach the code under test. The open-shift test pins the clock
 * and the view-figure tests pass in their own current time, so those results do not depend on the
 * day of the run.
 */
#include <QtTest>

#include "core/clock/clock.h"
#include "core/models/shift_pay.h"
#include "core/models/shift_record.h"

// The attendance and shift-pay rules as tables: durations, elapsed time, forgotten clock-outs,
// overtime, who is in charge, distances, late arrivals and one shift's pay by salary mode.
class TestShiftRules : public QObject {
    Q_OBJECT

    static QDateTime at(int h, int m, int s = 0, int day = 3) { return QDateTime(QDate(2025, 3, day), QTime(h, m, s)); }
    // Builds a shift that starts at 08:00 local time on 3 March 2025 and lasts the given seconds.
    // A negative length puts the clock-out before the clock-in, which the duration and pay tables
    // use on purpose. Tests that need an open shift reset clockOut afterwards.
    static ShiftRecord closed(qint64 seconds) {
        ShiftRecord r;
        r.id = "s1";
        r.userId = "u1";
        r.clockIn = at(8, 0);
        r.clockOut = r.clockIn.addSecs(seconds);
        return r;
    }

private Q_SLOTS:
    void durationStr_data() {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << "0p";
        // Seconds are dropped, not rounded: 3599 s is still 59 minutes, and 12 h 30 min 59 s below
        // stays at 12h30. Under an hour the text is minutes with a "p"; from an hour on it is
        // hours and two-digit minutes.
        QTest::newRow("59m59s") << qint64(59 * 60 + 59) << "59p";
        QTest::newRow("2h05") << qint64(2 * 3600 + 5 * 60) << "2h05";
        QTest::newRow("12h30") << qint64(12 * 3600 + 30 * 60 + 59) << "12h30";
        // A clock-out ten minutes before the clock-in reads as zero, not as a negative duration.
        QTest::newRow("out before in") << qint64(-600) << "0p";
    }
    void durationStr() {
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        QCOMPARE(closed(seconds).durationStr(), text);
    }

    void openShiftRunsToNow() {
        // An open shift is measured against the application clock, so the clock is pinned at 09:30
        // local. With the 08:00 start that makes 1h30. The local time is converted because the
        // clock is set in UTC here.
        ScopedTestClock clock(at(9, 30).toUTC());
        ShiftRecord open = closed(0);
        open.clockOut.reset();
        QCOMPARE(open.durationStr(), QString("1h30"));
        QVERIFY(!open.checkIsForgotClockout());
        // The open shift is now 21 h 30 min long, well past the 14 hours that mark a closed shift
        // as forgotten. Length alone must not flag it while it has no clock-out.
        clock->advance(std::chrono::hours(20));
        QVERIFY2(!open.checkIsForgotClockout(), "an open shift counts only by its flag");
    }

    void formatElapsed_data() {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("7:09") << qint64(7 * 60 + 9) << "07:09";
        QTest::newRow("59:59") << qint64(59 * 60 + 59) << "59:59";
        // From one hour on the format changes: units are spelled out and seconds stay visible,
        // with minutes and seconds padded to two digits. 3605 s is one hour, no minutes and five
        // seconds. Below an hour the text is a plain mm:ss.
        QTest::newRow("1h 00m 05s") << qint64(3605) << "1h 00m 05s";
        QTest::newRow("2h 05m 09s") << qint64(2 * 3600 + 5 * 60 + 9) << "2h 05m 09s";
    }
    void formatElapsed() {
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        QCOMPARE(attendance::formatElapsed(seconds), text);
    }

    void checkIsForgotClockout_data() {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<bool>("flagged");
        QTest::addColumn<bool>("overridden");
        QTest::addColumn<bool>("forgotten");
        // The limit is inclusive and falls at exactly 14 hours: one second less is still a normal
        // shift, while the next row at 14 h is forgotten.
        QTest::newRow("13h59") << qint64(13 * 3600 + 59 * 60 + 59) << false << false << false;
        QTest::newRow("14h00") << qint64(14 * 3600) << false << false << true;
        QTest::newRow("flag on a short shift") << qint64(3600) << true << false << true;
        // The manager's override is the strongest of the three inputs. It cancels both the stored
        // flag, as here, and the length rule, as in the 15 h row.
        QTest::newRow("override beats the flag") << qint64(3600) << true << true << false;
        QTest::newRow("override beats 15h") << qint64(15 * 3600) << false << true << false;
    }
    void checkIsForgotClockout() {
        QFETCH(qint64, seconds);
        QFETCH(bool, flagged);
        QFETCH(bool, overridden);
        QFETCH(bool, forgotten);
        ShiftRecord r = closed(seconds);
        r.isForgotClockout = flagged;
        r.isManagerOverridden = overridden;
        QCOMPARE(r.checkIsForgotClockout(), forgotten);
    }

    void shiftHasOvertime_data() {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<qint64>("threshold");
        QTest::addColumn<bool>("overtime");
        // Overtime compares whole minutes with the threshold and has to exceed it. 8 h 0 min 59 s
        // counts 480 minutes, which is not more than 480; one second later it is 481 and the
        // answer flips.
        QTest::newRow("8h00m59s") << qint64(8 * 3600 + 59) << qint64(480) << false;
        QTest::newRow("8h01") << qint64(8 * 3600 + 60) << qint64(480) << true;
        QTest::newRow("threshold 0, 1 min") << qint64(60) << qint64(0) << true;
        // With a threshold of 0 the first full minute is already overtime, but 59 s counts as 0
        // minutes and 0 does not exceed 0.
        QTest::newRow("threshold 0, 59 s") << qint64(59) << qint64(0) << false;
    }
    void shiftHasOvertime() {
        QFETCH(qint64, seconds);
        QFETCH(qint64, threshold);
        QFETCH(bool, overtime);
        QCOMPARE(attendance::shiftHasOvertime(closed(seconds), threshold), overtime);
        // The same shift without a clock-out must report no overtime, whatever the row expects for
        // the closed one, so unfinished work does not show up as overtime.
        ShiftRecord open = closed(seconds);
        open.clockOut.reset();
        QVERIFY(!attendance::shiftHasOvertime(open, threshold));
    }

    void storedZeroThresholdStaysZero() {
        // A stored 0 has to be told apart from a missing value: 0 hours stays 0 minutes, while a
        // null salary mode and null expected days fall back to M1 and 26. The multiplier and the
        // late deduction are absent from the map and take their defaults too, the multiplier held
        // in thousandths, so 1500 means 1.5.
        const auto c = StaffSalaryConfig::fromMap({{"id", "c"}, {"store_id", "s"}, {"user_id", "u"}, {"ot_threshold_hours", 0},
                                                   {"salary_mode", QJsonValue()}, {"expected_days", QJsonValue()}});
        QVERIFY(c);
        QCOMPARE(c->otThresholdMinutes, qint64(0));
        QCOMPARE(c->salaryMode, QString("M1"));
        QCOMPARE(c->expectedDays, 26);
        QCOMPARE(c->otMultiplierMilli, qint64(1500));
        QCOMPARE(c->deductionPerLate, qint64(50000));
    }

    void managerTest_data() {
        QTest::addColumn<bool>("owner");
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("manager");
        // The owner flag is enough by itself, even with a role that would not qualify.
        QTest::newRow("owner flag") << true << "Thu ngân" << true;
        QTest::newRow("owner") << false << "owner" << true;
        QTest::newRow("manager") << false << "manager" << true;
        // The English role names match by exact case, so "Manager" is refused where "manager" is
        // accepted. The Vietnamese title is accepted both in capitals and in title case, as the
        // next two rows show.
        QTest::newRow("Manager") << false << "Manager" << false;
        QTest::newRow("QUẢN LÝ") << false << "QUẢN LÝ" << true;
        QTest::newRow("Quản Lý") << false << "Quản Lý" << true;
        QTest::newRow("cashier") << false << "cashier" << false;
    }
    void managerTest() {
        QFETCH(bool, owner);
        QFETCH(QString, role);
        QFETCH(bool, manager);
        QCOMPARE(attendance::isAttendanceManager(owner, role), manager);
    }

    // A point due north of the store at a chosen distance: the latitude step of `metres`.
    void distances_data() {
        QTest::addColumn<double>("metres");
        QTest::addColumn<bool>("asks");
        QTest::addColumn<QString>("shown");
        // The limit used below is 200 m. 200.4 is above it as a raw number yet must not ask, while
        // 200.6 must, so the decision agrees with the whole metres shown to the user: 200 against
        // 201.
        QTest::newRow("200.4") << 200.4 << false << "200m";
        QTest::newRow("200.6") << 200.6 << true << "201m";
        QTest::newRow("250") << 250.0 << true << "250m";
    }
    void distances() {
        QFETCH(double, metres);
        QFETCH(bool, asks);
        QFETCH(QString, shown);
        const double lat = 10.776889, lng = 106.700806;
        // Distance divided by the radius gives an angle in radians, then degrees: 200.4 m is about
        // 0.0018 degrees of latitude. The radius must match the one behind distanceMetres. One of
        // 6371000, for example, would move 200.4 m by about 0.22 m and break the tolerance below.
        const double step = metres / 6378137.0 * 180.0 / M_PI;
        const double d = attendance::distanceMetres(lat, lng, lat + step, lng);
        // One centimetre is much smaller than the 0.1 m between the 200.4 and 200.6 rows and the
        // rounding point at 200.5, so a computing error within it cannot flip a row.
        QVERIFY(qAbs(d - metres) < 0.01);
        QCOMPARE(attendance::isOffLocation(d, 200), asks);
        QCOMPARE(attendance::metresText(d), shown);
    }

    void locationFields_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("reads");
        QTest::addColumn<double>("value");
        // Surrounding blanks are trimmed and a decimal comma reads like a point.
        QTest::newRow("10,7769") << " 10,7769 " << true << 10.7769;
        // 95 could not be a latitude, but the parser only turns text into a number. A range check
        // is a separate matter for whoever calls it.
        QTest::newRow("95") << "95" << true << 95.0;
        QTest::newRow("150.6") << "150.6" << true << 150.6;
        QTest::newRow("abc") << "abc" << false << 0.0;
        QTest::newRow("empty") << "" << false << 0.0;
    }
    void locationFields() {
        QFETCH(QString, typed);
        QFETCH(bool, reads);
        QFETCH(double, value);
        const auto v = attendance::parseNumber(typed);
        QCOMPARE(v.has_value(), reads);
        // The value column is a filler in rows that do not read, so it is compared only when a
        // number came back.
        if (reads) QCOMPARE(*v, value);
        QCOMPARE(attendance::metresText(150.6), QString("151m"));
        QCOMPARE(QString::number(*attendance::parseNumber("10,7769"), 'f', 6), QString("10.776900"));
    }

    void lateArrival_data() {
        QTest::addColumn<QDateTime>("clockIn");
        QTest::addColumn<QString>("start");
        QTest::addColumn<int>("grace");  // -1: none stored
        QTest::addColumn<bool>("late");
        QTest::addColumn<int>("minutes");
        // Late means strictly after start plus grace. With 08:00 and 15 minutes, 08:15:00 is still
        // on time and 08:15:01 is late.
        QTest::newRow("08:15:00 on time") << at(8, 15, 0) << "08:00" << 15 << false << 0;
        QTest::newRow("08:15:01 late 15") << at(8, 15, 1) << "08:00" << 15 << true << 15;
        // Late minutes count from the start of the shift, not from the end of the grace, and drop
        // the seconds: 09:02:30 is 62 minutes after 08:00.
        QTest::newRow("09:02:30 late 62") << at(9, 2, 30) << "08:00" << 15 << true << 62;
        QTest::newRow("grace null is 15") << at(8, 15, 1) << "08:00" << -1 << true << 15;
        QTest::newRow("grace null 08:10") << at(8, 10) << "08:00" << -1 << false << 0;
        // Without grace one second is enough to be late, though the whole minutes are still 0.
        // Code that reads the result must therefore not take 0 minutes to mean on time.
        QTest::newRow("grace 0, 08:00:01") << at(8, 0, 1) << "08:00" << 0 << true << 0;
        QTest::newRow("before the start") << at(7, 30) << "08:00" << 15 << false << 0;
        // The start time is placed on the clock-in's own date. 00:30 is compared with 22:00 later
        // that same day, so it counts as early, not as two and a half hours late for the evening
        // before.
        QTest::newRow("00:30 against its own day's 22:00") << at(0, 30) << "22:00" << 15 << false << 0;
        QTest::newRow("extra parts ignored") << at(8, 20) << "08:00:00" << 15 << true << 20;
    }
    void lateArrival() {
        QFETCH(QDateTime, clockIn);
        QFETCH(QString, start);
        QFETCH(int, grace);
        QFETCH(bool, late);
        QFETCH(int, minutes);
        // The table cannot hold an empty optional in an int column, so -1 stands for it and is
        // turned back here. A missing grace then behaves as 15 minutes, unlike a stored 0.
        const auto r = shiftpay::lateAgainst(clockIn, start, grace < 0 ? std::nullopt : std::optional<int>(grace));
        QVERIFY(r);
        QCOMPARE(r->isLate, late);
        QCOMPARE(r->lateMinutes, minutes);
    }
    void malformedStartReadsAsNothing() {
        // A start that cannot be read yields no result at all, which callers must tell apart from
        // a result saying "not late".
        QVERIFY(!shiftpay::lateAgainst(at(9, 0), "8h", 15));
        QVERIFY(!shiftpay::lateAgainst(at(9, 0), "", 15));
    }

    void earnings_data() {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QJsonObject>("config");  // empty: none
        QTest::addColumn<bool>("approved");
        QTest::addColumn<bool>("overridden");
        QTest::addColumn<qint64>("regular");
        QTest::addColumn<qint64>("overtimePay");
        QTest::addColumn<qint64>("penalty");
        QTest::addColumn<qint64>("net");
        QTest::addColumn<QStringList>("lines");  // warnings then notes
        const QJsonObject ids{{"id", "c"}, {"store_id", "s"}, {"user_id", "u"}};
        // Adds the three ids to each salary config, so a row names only the pay fields it is
        // about.
        auto cfg = [&](QJsonObject extra) {
            for (auto it = ids.begin(); it != ids.end(); ++it) extra.insert(it.key(), it.value());
            return extra;
        };
        // With no config the rate is 25,000 an hour and the first 8 hours are regular pay: 8 ×
        // 25,000 = 200,000.
        QTest::newRow("unconfigured 8 h") << qint64(8 * 3600) << QJsonObject() << false << false << qint64(200000) << qint64(0)
                                          << qint64(0) << qint64(200000) << QStringList();
        QTest::newRow("same minute") << qint64(59) << QJsonObject() << false << false << qint64(0) << qint64(0) << qint64(0) << qint64(0)
                                     << QStringList();
        QTest::newRow("out before in") << qint64(-3600) << QJsonObject() << false << false << qint64(0) << qint64(0) << qint64(0)
                                       << qint64(0) << QStringList();
        // 9 h 59 min 59 s counts 599 minutes: 119 overtime at 25,000 × 1.5 = 74,375 pending.
        QTest::newRow("9h59m59s pending")
            << qint64(9 * 3600 + 59 * 60 + 59) << QJsonObject() << false << false << qint64(200000) << qint64(0) << qint64(0)
            << qint64(200000) << QStringList{"🟡 OT 2.0h (+74375đ) - Chờ Quản lý duyệt OT & nhập lý do"};
        // M2: 5,000,000 / 26 / 8 per hour, the fixed 26 whatever the expected days say.
        QTest::newRow("M2 over 26") << qint64(8 * 3600) << cfg({{"salary_mode", "M2"}, {"base_salary", 5000000}, {"expected_days", 30}})
                                    << false << false << qint64(192308) << qint64(0) << qint64(0) << qint64(192308) << QStringList();
        // Threshold 0 makes the whole shift overtime: 1.5 h × 30,000 × 1.5 = 67,500, with no
        // regular part. Since it is approved, the amount reaches the net pay and its line is a
        // note, not a warning.
        QTest::newRow("M1 hourly 30,000 threshold 0") << qint64(90 * 60) << cfg({{"hourly_rate", 30000}, {"ot_threshold_hours", 0}})
                                                      << true << false << qint64(0) << qint64(67500) << qint64(0) << qint64(67500)
                                                      << QStringList{"🟢 OT 1.5h (+67500đ) [Duyệt bởi: Quản lý - Lý do: Tăng ca]"};
        // A daily rate is spread over 8 hours: 250,000 / 8 = 31,250 an hour, times 4 is 125,000.
        QTest::newRow("M4 daily") << qint64(4 * 3600) << cfg({{"salary_mode", "M4"}, {"daily_rate", 250000}}) << false << false
                                  << qint64(125000) << qint64(0) << qint64(0) << qint64(125000) << QStringList();
        // M5 sums the three rates: 26,000,000 / 26 / 8 + 10,000 + 80,000 / 8 = 145,000 per hour.
        QTest::newRow("M5 sum") << qint64(2 * 3600)
                                << cfg({{"salary_mode", "M5"}, {"base_salary", 26000000}, {"hourly_rate", 10000}, {"daily_rate", 80000}})
                                << false << false << qint64(290000) << qint64(0) << qint64(0) << qint64(290000) << QStringList();
        // A config whose rates are all zero pays nothing; it does not fall back to the 25,000 used
        // without a config. The hour over the threshold still raises its approval warning, with an
        // amount of 0.
        QTest::newRow("M5 all zero") << qint64(9 * 3600) << cfg({{"salary_mode", "M5"}}) << false << false << qint64(0) << qint64(0)
                                     << qint64(0) << qint64(0) << QStringList{"🟡 OT 1.0h (+0đ) - Chờ Quản lý duyệt OT & nhập lý do"};
        // 14 h: 6 h of overtime worth 225,000; the penalty is half the paid part.
        QTest::newRow("14 h pending") << qint64(14 * 3600) << QJsonObject() << false << false << qint64(200000) << qint64(0)
                                      << qint64(100000) << qint64(100000)
                                      << QStringList{"🟡 OT 6.0h (+225000đ) - Chờ Quản lý duyệt OT & nhập lý do",
                                                     "🔴 Quên chốt ca (Ca > 14h) - Khấu trừ 50% tiền ca (-100000đ)"};
        // Once approved, overtime is part of the paid amount, so the penalty grows with it: half
        // of 200,000 + 225,000 is 212,500. The penalty line now comes first, because it is a
        // warning and the approved overtime is a note.
        QTest::newRow("14 h approved") << qint64(14 * 3600) << QJsonObject() << true << false << qint64(200000) << qint64(225000)
                                       << qint64(212500) << qint64(212500)
                                       << QStringList{"🔴 Quên chốt ca (Ca > 14h) - Khấu trừ 50% tiền ca (-212500đ)",
                                                      "🟢 OT 6.0h (+225000đ) [Duyệt bởi: Quản lý - Lý do: Tăng ca]"};
        // The override lifts the penalty but does not approve the overtime: the 225,000 stays
        // pending and the net is the regular 200,000.
        QTest::newRow("14 h corrected") << qint64(14 * 3600) << QJsonObject() << false << true << qint64(200000) << qint64(0)
                                        << qint64(0) << qint64(200000)
                                        << QStringList{"🟡 OT 6.0h (+225000đ) - Chờ Quản lý duyệt OT & nhập lý do",
                                                       "🛡️ Điều chỉnh bởi Quản lý: Khôi phục 100% lương"};
        // Half of an odd amount rounds half away from zero once: 1 minute at 25,000/h is 417, half 209.
        QTest::newRow("odd penalty") << qint64(60) << QJsonObject() << false << false << qint64(417) << qint64(0) << qint64(0)
                                     << qint64(417) << QStringList();
    }
    void earnings() {
        QFETCH(qint64, seconds);
        QFETCH(QJsonObject, config);
        QFETCH(bool, approved);
        QFETCH(bool, overridden);
        QFETCH(qint64, regular);
        QFETCH(qint64, overtimePay);
        QFETCH(qint64, penalty);
        QFETCH(qint64, net);
        QFETCH(QStringList, lines);
        ShiftRecord s = closed(seconds);
        s.isOtApproved = approved;
        s.isManagerOverridden = overridden;
        // An empty object in the table stands for a person without a salary config. fromMap also
        // returns an optional, so a config it could not read would be paid like none.
        const auto c = config.isEmpty() ? std::nullopt : StaffSalaryConfig::fromMap(config);
        const SingleShiftEarnings e = shiftpay::calculateSingleShiftEarnings(s, c);
        QCOMPARE(e.regularPay, regular);
        QCOMPARE(e.overtimePay, overtimePay);
        QCOMPARE(e.penalty, penalty);
        QCOMPARE(e.netPay, net);
        // Warnings and notes are joined in this order, so a line that moves from one list to the
        // other can fail a row even when its text is unchanged.
        QCOMPARE(e.warnings + e.notes, lines);
    }

    void forgottenOddPenaltyRoundsAwayFromZero() {
        ShiftRecord s = closed(60);
        // The flag alone triggers the penalty on a one-minute shift. 25,000 / 60 rounds to 417,
        // half of it is 208.5 and becomes 209, and the net is what remains: 417 - 209 = 208.
        // Rounding the net separately would give 209 and the parts would no longer add up.
        s.isForgotClockout = true;
        const SingleShiftEarnings e = shiftpay::calculateSingleShiftEarnings(s, std::nullopt);
        QCOMPARE(e.regularPay, qint64(417));
        QCOMPARE(e.penalty, qint64(209));
        QCOMPARE(e.netPay, qint64(208));
    }

    void monthEnds_data() {
        QTest::addColumn<QDateTime>("clockIn");
        QTest::addColumn<int>("counted");
        QTest::newRow("first second") << QDateTime(QDate(2025, 3, 1), QTime(0, 0)) << 1;
        // The clock-in decides the month. This shift ends at 00:59:59 on 1 April but counts in
        // full for March.
        QTest::newRow("last second") << QDateTime(QDate(2025, 3, 31), QTime(23, 59, 59)) << 1;
        QTest::newRow("next month") << QDateTime(QDate(2025, 4, 1), QTime(0, 0)) << 0;
        QTest::newRow("month before") << QDateTime(QDate(2025, 2, 28), QTime(23, 59, 59)) << 0;
    }
    void monthEnds() {
        QFETCH(QDateTime, clockIn);
        QFETCH(int, counted);
        ShiftRecord s = closed(3600);
        s.clockIn = clockIn;
        s.clockOut = clockIn.addSecs(3600);
        ShiftRecord open = s;
        open.clockOut.reset();
        // The month is named by a day inside it, here the 15th. The open copy has the same
        // clock-in as the closed shift, so a count of 1 also proves that open shifts add neither
        // count, minutes nor pay.
        const RealtimeMonthlyEarnings m = shiftpay::sumMonth({s, open}, std::nullopt, QDate(2025, 3, 15));
        QCOMPARE(m.shiftCount, counted);
        QCOMPARE(m.totalNet, qint64(counted * 25000));
        QCOMPARE(m.totalMinutes, qint64(counted * 60));
    }


    // ---- View figures ------------------------------------------------------------------------

    static ShiftRecord span(const QDateTime &in, std::optional<QDateTime> out) {
        ShiftRecord r;
        r.id = "s";
        r.userId = "u";
        r.clockIn = in;
        r.clockOut = out;
        return r;
    }

    void statsRowAndOverview() {
        // Wednesday 5 March 2025, 10:00 local.
        const QDateTime now(QDate(2025, 3, 5), QTime(10, 0));
        // Each shift belongs to the day and week of its clock-in. The one over midnight is
        // therefore Tuesday's and not today's, and the one from Sunday into Monday stays out of
        // this week although two of its hours fall on Monday.
        const QList<ShiftRecord> list{
            span(now.addSecs(-45 * 60), std::nullopt),                                                        // open, 45 min
            span(QDateTime(QDate(2025, 3, 4), QTime(23, 0)), QDateTime(QDate(2025, 3, 5), QTime(1, 0))),    // over midnight
            span(QDateTime(QDate(2025, 3, 2), QTime(22, 0)), QDateTime(QDate(2025, 3, 3), QTime(2, 0))),    // Sunday into Monday
            span(QDateTime(QDate(2025, 3, 3), QTime(8, 0)), QDateTime(QDate(2025, 3, 3), QTime(12, 30))),   // Monday
        };
        const attendance::StatsRow row = attendance::statsRow(list, now);
        QCOMPARE(row.todayShifts, 1);
        // The open shift counts here with its 45 minutes up to now, whereas the overview's closed
        // minutes below leave it out.
        QCOMPARE(attendance::hoursMinutes(row.todayMinutes), QString("0h45"));
        QCOMPARE(attendance::hoursMinutes(row.weekMinutes), QString("7h15"));  // 45 min + 2 h + 4 h 30
        const attendance::Overview o = attendance::overview(list, now);
        QCOMPARE(o.total, 4);
        QCOMPARE(o.open, 1);
        QCOMPARE(o.today, 1);
        QCOMPARE(shiftpay::hoursText(o.closedMinutes), QString("10.5"));  // 2 + 4 + 4.5, the open one left out
    }

    void hoursMinutes_data() {
        QTest::addColumn<qint64>("minutes");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << "0h00";
        QTest::newRow("45") << qint64(45) << "0h45";
        // 725 = 12 × 60 + 5; the minutes keep two digits and the hours are not padded.
        QTest::newRow("725") << qint64(725) << "12h05";
    }
    void hoursMinutes() {
        QFETCH(qint64, minutes);
        QFETCH(QString, text);
        QCOMPARE(attendance::hoursMinutes(minutes), text);
    }

    void weeks_data() {
        QTest::addColumn<QDate>("day");
        QTest::addColumn<QString>("label");
        // The number stays with the year of the Monday. ISO numbering would call the week of 29
        // December 2025 week 1 of 2026, but the label says 53; the 1 January 2025 row does the
        // same for a Monday in 2024.
        QTest::newRow("week 53") << QDate(2025, 12, 31) << "Tuần 53 · 29/12–04/01";
        QTest::newRow("Sunday belongs to the Monday before") << QDate(2025, 3, 9) << "Tuần 10 · 03/03–09/03";
        QTest::newRow("no carry into the new year") << QDate(2025, 1, 1) << "Tuần 53 · 30/12–05/01";
        QTest::newRow("second week") << QDate(2025, 1, 8) << "Tuần 2 · 06/01–12/01";
        QTest::newRow("Monday itself") << QDate(2025, 3, 10) << "Tuần 11 · 10/03–16/03";
    }
    void weeks() {
        QFETCH(QDate, day);
        QFETCH(QString, label);
        QCOMPARE(attendance::weekLabel(attendance::mondayOf(day)), label);
    }

    void applyFilter_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QStringList>("kept");
        QTest::newRow("today") << 0 << QStringList{"today"};
        QTest::newRow("week") << 1 << QStringList{"today", "monday"};
        QTest::newRow("month") << 2 << QStringList{"today", "monday", "sunday"};
        // A mode other than 0, 1 or 2 applies no date limit and keeps the whole list.
        QTest::newRow("other") << 7 << QStringList{"today", "monday", "sunday", "february"};
    }
    void applyFilter() {
        QFETCH(int, mode);
        QFETCH(QStringList, kept);
        const QDateTime now(QDate(2025, 3, 5), QTime(10, 0));
        auto named = [](QString id, QDateTime in) {
            ShiftRecord r = span(in, in.addSecs(3600));
            r.id = std::move(id);
            return r;
        };
        // The entries sit on the edges: midnight on Monday must be inside the week, and Sunday
        // 23:30 outside it but inside the month, even though that shift ends on Monday. The kept
        // ids are compared in list order, so the filter must not reorder.
        const QList<ShiftRecord> list{named("today", now.addSecs(-3600)), named("monday", QDateTime(QDate(2025, 3, 3), QTime(0, 0))),
                                      named("sunday", QDateTime(QDate(2025, 3, 2), QTime(23, 30))),
                                      named("february", QDateTime(QDate(2025, 2, 28), QTime(9, 0)))};
        QStringList ids;
        for (const ShiftRecord &s : attendance::applyFilter(list, mode, attendance::mondayOf(now.date()), now.date(), now)) ids << s.id;
        QCOMPARE(ids, kept);
    }

    void moneyText_data() {
        QTest::addColumn<qint64>("dong");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << "0đ";
        QTest::newRow("25000") << qint64(25000) << "25.000đ";
        QTest::newRow("1234567") << qint64(1234567) << "1.234.567đ";
        // Thousands are grouped with dots and the minus goes in front of the digits.
        QTest::newRow("-100000") << qint64(-100000) << "-100.000đ";
    }
    void moneyText() {
        QFETCH(qint64, dong);
        QFETCH(QString, text);
        QCOMPARE(shiftpay::money(dong), text);
    }
};

// Runs the tests with a core application only, so no display is needed. The moc include after it
// is required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestShiftRules)
#include "test_shift_rules.moc"
