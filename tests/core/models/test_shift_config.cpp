// A store's named shift read from its row, labelled, coloured and matched against a moment.
#include <QJsonObject>
#include <QtTest>

#include "core/models/shift_config.h"
#include "core/utils/app_error.h"

namespace {

// Sets the four time fields and leaves the rest at their defaults, which is enough for the tests
// on matching and labels.
ShiftConfig window(int sh, int sm, int eh, int em) {
    ShiftConfig s;
    s.startHour = sh;
    s.startMinute = sm;
    s.endHour = eh;
    s.endMinute = em;
    return s;
}

// A complete row that fromMap accepts. Each call builds a new object, so a test can drop or
// replace one column without affecting the others, and any change in the result comes from that
// column.
QJsonObject row() {
    return QJsonObject{{"id", "s1"},       {"store_id", "st"},   {"name", "Ca sáng"},  {"start_hour", 6},
                       {"start_minute", 5}, {"end_hour", 14},   {"end_minute", 0},    {"color", "#F59E0B"},
                       {"sort_order", 0},  {"is_active", true}};
}

}  // namespace

// Checks a shift in two halves: what it computes from its fields (current or not, time label,
// colour value) and how fromMap builds it from a JSON row. The fromMap tests start from the full
// row and alter one column at a time, which separates columns that may be absent from those that
// must be present and well typed.
class TestShiftConfig : public QObject {
    Q_OBJECT
private slots:
    // The start minute is inside the window and the end minute is outside. When the end is earlier
    // than the start the window runs over midnight: 22 to 6 holds at 23:59 and 00:00 and stops at
    // 06:00. Equal start and end, 9 to 9, means the whole day, not an empty window.
    void isCurrentShiftAtTheEdges_data() {
        QTest::addColumn<int>("sh");
        QTest::addColumn<int>("eh");
        QTest::addColumn<QString>("at");
        QTest::addColumn<bool>("current");
        QTest::newRow("day 07:59") << 8 << 17 << "07:59" << false;
        QTest::newRow("day 08:00") << 8 << 17 << "08:00" << true;
        QTest::newRow("day 16:59") << 8 << 17 << "16:59" << true;
        QTest::newRow("day 17:00") << 8 << 17 << "17:00" << false;
        QTest::newRow("night 21:59") << 22 << 6 << "21:59" << false;
        QTest::newRow("night 22:00") << 22 << 6 << "22:00" << true;
        QTest::newRow("night 23:59") << 22 << 6 << "23:59" << true;
        QTest::newRow("night 00:00") << 22 << 6 << "00:00" << true;
        QTest::newRow("night 05:59") << 22 << 6 << "05:59" << true;
        QTest::newRow("night 06:00") << 22 << 6 << "06:00" << false;
        QTest::newRow("all day 00:00") << 9 << 9 << "00:00" << true;
        QTest::newRow("all day 08:59") << 9 << 9 << "08:59" << true;
        QTest::newRow("all day 09:00") << 9 << 9 << "09:00" << true;
        QTest::newRow("all day 23:59") << 9 << 9 << "23:59" << true;
    }
    void isCurrentShiftAtTheEdges() {
        QFETCH(int, sh);
        QFETCH(int, eh);
        QFETCH(QString, at);
        QFETCH(bool, current);
        // Seconds are ignored: the last second of a minute is still that minute.
        const QDateTime moment(QDate(2026, 12, 16), QTime::fromString(at, "HH:mm").addSecs(59));
        QCOMPARE(window(sh, 0, eh, 0).isCurrentShift(moment), current);
    }

    // The other window test uses whole hours, so this one proves that minutes count at both ends.
    // Comparing hours alone would accept 08:29 for a shift from 08:30, or reject 17:14 for one
    // ending at 17:15.
    void minutesCountInTheWindow() {
        const ShiftConfig s = window(8, 30, 17, 15);
        QVERIFY(!s.isCurrentShift(QDateTime(QDate(2026, 1, 1), QTime(8, 29))));
        QVERIFY(s.isCurrentShift(QDateTime(QDate(2026, 1, 1), QTime(8, 30))));
        QVERIFY(s.isCurrentShift(QDateTime(QDate(2026, 1, 1), QTime(17, 14))));
        QVERIFY(!s.isCurrentShift(QDateTime(QDate(2026, 1, 1), QTime(17, 15))));
    }

    void timeLabel_data() {
        QTest::addColumn<int>("sh");
        QTest::addColumn<int>("sm");
        QTest::addColumn<int>("eh");
        QTest::addColumn<int>("em");
        QTest::addColumn<QString>("label");
        QTest::newRow("padded") << 6 << 5 << 14 << 0 << QString::fromUtf8("06:05 – 14:00");
        QTest::newRow("overnight") << 22 << 0 << 6 << 0 << QString::fromUtf8("22:00 – 06:00");
        QTest::newRow("late") << 23 << 59 << 0 << 1 << QString::fromUtf8("23:59 – 00:01");
    }
    void timeLabel() {
        QFETCH(int, sh);
        QFETCH(int, sm);
        QFETCH(int, eh);
        QFETCH(int, em);
        QFETCH(QString, label);
        QCOMPARE(window(sh, sm, eh, em).timeLabel(), label);
        // Position 6 follows the five characters of the start time and a space. The check pins the
        // separator to an en dash, so an expected label retyped with an ordinary hyphen fails even
        // if timeLabel changed in the same way.
        QCOMPARE(label.at(6), QChar(0x2013));
    }

    // Values are laid out as 0xAARRGGBB. Six digits, with or without the hash, get full alpha, so
    // F59E0B becomes 0xFFF59E0B; eight digits keep their own, as 80 does here. Text that is not
    // hex falls back to 0xFF1C2151, but the empty row expects a different value. The casts keep
    // each value the same type as the column, as QtTest requires.
    void colorValue_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<quint32>("argb");
        QTest::newRow("hash") << "#F59E0B" << quint32(0xFFF59E0B);
        QTest::newRow("no hash") << "F59E0B" << quint32(0xFFF59E0B);
        QTest::newRow("lower case") << "#0ea5e9" << quint32(0xFF0EA5E9);
        QTest::newRow("own alpha") << "#80F59E0B" << quint32(0x80F59E0B);
        QTest::newRow("not hex") << "#GG0000" << quint32(0xFF1C2151);
        QTest::newRow("empty") << "" << quint32(0x000000FF);
        QTest::newRow("words") << "red" << quint32(0xFF1C2151);
    }
    void colorValue() {
        QFETCH(QString, text);
        QFETCH(quint32, argb);
        ShiftConfig s;
        s.color = text;
        QCOMPARE(s.colorValue(), argb);
    }

    // The four time values all differ, so a field read from the wrong time column would show up.
    void fromMapReadsAFullRow() {
        const ShiftConfig s = ShiftConfig::fromMap(row());
        QCOMPARE(s.id, QString("s1"));
        QCOMPARE(s.storeId, QString("st"));
        QCOMPARE(s.name, QString::fromUtf8("Ca sáng"));
        QCOMPARE(s.startHour, 6);
        QCOMPARE(s.startMinute, 5);
        QCOMPARE(s.endHour, 14);
        QCOMPARE(s.endMinute, 0);
        QCOMPARE(s.color, QString("#F59E0B"));
    }

    // A missing column and a null one fill in alike: minutes become 0 and the colour becomes
    // #1C2151. Fractional hours are cut, not rounded, so 6.7 gives 6 and not 7.
    void fromMapFillsAndTruncates_data() {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QJsonValue>("value");  // undefined: the column is dropped
        QTest::addColumn<int>("startHour");
        QTest::addColumn<int>("startMinute");
        QTest::addColumn<int>("endMinute");
        QTest::addColumn<QString>("color");
        QTest::newRow("6.7 hour") << "start_hour" << QJsonValue(6.7) << 6 << 5 << 0 << "#F59E0B";
        QTest::newRow("6.0 hour") << "start_hour" << QJsonValue(6.0) << 6 << 5 << 0 << "#F59E0B";
        QTest::newRow("no start minute") << "start_minute" << QJsonValue(QJsonValue::Undefined) << 6 << 0 << 0 << "#F59E0B";
        QTest::newRow("null end minute") << "end_minute" << QJsonValue(QJsonValue::Null) << 6 << 5 << 0 << "#F59E0B";
        QTest::newRow("no colour") << "color" << QJsonValue(QJsonValue::Undefined) << 6 << 5 << 0 << "#1C2151";
        QTest::newRow("null colour") << "color" << QJsonValue(QJsonValue::Null) << 6 << 5 << 0 << "#1C2151";
        // For this row and the next, the compared fields keep the values of the full row. What
        // they prove is that fromMap does not throw when the order or the active flag is missing.
        QTest::newRow("no order") << "sort_order" << QJsonValue(QJsonValue::Undefined) << 6 << 5 << 0 << "#F59E0B";
        QTest::newRow("no active") << "is_active" << QJsonValue(QJsonValue::Undefined) << 6 << 5 << 0 << "#F59E0B";
    }
    void fromMapFillsAndTruncates() {
        QFETCH(QString, column);
        QFETCH(QJsonValue, value);
        QFETCH(int, startHour);
        QFETCH(int, startMinute);
        QFETCH(int, endMinute);
        QFETCH(QString, color);
        QJsonObject r = row();
        // Undefined marks a column to take out, while a null value is inserted and leaves the key
        // in place. This keeps "absent" and "present but null" as two separate cases.
        if (value.isUndefined()) r.remove(column);
        else r.insert(column, value);
        const ShiftConfig s = ShiftConfig::fromMap(r);
        QCOMPARE(s.startHour, startHour);
        QCOMPARE(s.startMinute, startMinute);
        QCOMPARE(s.endMinute, endMinute);
        QCOMPARE(s.color, color);
    }

    // The id, store, name and hours are required, so a missing one is refused where a missing
    // minute would be filled with 0. A null end hour is refused too, unlike a null end minute.
    void fromMapRefuses_data() {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QJsonValue>("value");
        const QJsonValue gone(QJsonValue::Undefined);
        QTest::newRow("no id") << "id" << gone;
        QTest::newRow("no store") << "store_id" << gone;
        QTest::newRow("no name") << "name" << gone;
        QTest::newRow("numeric name") << "name" << QJsonValue(5);
        QTest::newRow("no start hour") << "start_hour" << gone;
        QTest::newRow("null end hour") << "end_hour" << QJsonValue(QJsonValue::Null);
        // Wrong types are refused, not converted: the text "6" is no hour. This holds for the
        // optional columns as well, so colour, order and active may be left out but not sent with
        // another type.
        QTest::newRow("text hour") << "start_hour" << QJsonValue("6");
        QTest::newRow("text minute") << "end_minute" << QJsonValue("30");
        QTest::newRow("numeric colour") << "color" << QJsonValue(255);
        QTest::newRow("text order") << "sort_order" << QJsonValue("1");
        QTest::newRow("text active") << "is_active" << QJsonValue("true");
    }
    void fromMapRefuses() {
        QFETCH(QString, column);
        QFETCH(QJsonValue, value);
        QJsonObject r = row();
        if (value.isUndefined()) r.remove(column);
        else r.insert(column, value);
        // Passes when an AppException is thrown; returning normally or throwing an unrelated type
        // fails the row.
        QVERIFY_THROWS_EXCEPTION(AppException, ShiftConfig::fromMap(r));
    }
};

// Runs without any application object, which is enough here because the tests work on plain values
// and need no event loop.
QTEST_APPLESS_MAIN(TestShiftConfig)
#include "test_shift_config.moc"
