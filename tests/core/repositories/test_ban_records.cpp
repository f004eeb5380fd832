/*
 * Checks how dine-in rows become records, and the helpers that work on those records, without a
 * back end: inputs are built in memory and results compared directly. Many checks are
 * table-driven: a slot ending in _data fills named rows, and Qt Test runs its partner once for
 * each row. The logger is the state shared between tests; it is reset before each run, and the
 * warning test reads its queue back. Unreadable time text and hex colours must fall back to a
 * default, while a wrong JSON type in an id, number or flag of a row must throw.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QTimeZone>

#include "core/repositories/ban_models.h"
#include "core/repositories/ban_repository.h"
#include "core/repositories/kitchen_unsent.h"
#include "core/services/postgrest_query.h"
#include "core/utils/app_logger.h"

using namespace ban_repository;

Q_DECLARE_METATYPE(QJsonObject)

namespace {

// The id joins name and time, so "Phở" added at 1 gets "Phở1". Two lines with the same name and
// time would share an id, which is why the warning test varies both.
BanSessionItemModel line(const QString &status, qint64 addedAt, const QString &name = QStringLiteral("Phở")) {
    BanSessionItemModel i;
    i.id = name + QString::number(addedAt);
    i.productName = name;
    i.kitchenStatus = status;
    i.addedAt = addedAt;
    return i;
}

// Counts by a piece of the message text, so other entries in the queue do not matter. Rewording
// the warning makes this return 0 and the log test fail.
int unsentEntries() {
    int n = 0;
    for (const QJsonValue &r : AppLogger::queueSnapshot())
        if (r.toObject().value(QStringLiteral("message")).toString().contains(QStringLiteral("Món chưa gửi bếp quá 3 phút")))
            ++n;
    return n;
}

}  // namespace

// The dine-in records as rows decode, the natural table order, the modifier match and the pure
// helpers of the settlement and the overdue-line warning.
class TestBanRecords : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and again before each data row. The session is
    // set after the reset so that it belongs to the freshly reset logger.
    void init() {
        qputenv("MELVORA_NO_LOG_TIMERS", "1");
        AppLogger::resetForTests();
        AppLogger::updateSession(QStringLiteral("s1"), QStringLiteral("An"));
    }

    // Expected values are milliseconds since 1970 in UTC. Zero stands for every input that cannot
    // be read as a time, so a caller cannot tell a failed read from the epoch itself.
    void toMs_data() {
        QTest::addColumn<QJsonValue>("input");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("integer") << QJsonValue(qint64(1700000000000)) << qint64(1700000000000);
        QTest::newRow("iso utc") << QJsonValue("2024-01-01T00:00:00Z") << qint64(1704067200000);
        QTest::newRow("database micros") << QJsonValue("2024-01-01T00:00:00.123456+00:00") << qint64(1704067200123);
        // The offset is subtracted to reach UTC: 11:00 at +07:00 is 04:00 UTC, seven hours below
        // the 1797332400000 that 11:00Z gives. A western offset is added instead, so -03:30 gives
        // 14:30 UTC.
        QTest::newRow("east offset") << QJsonValue("2026-12-15T11:00:00+07:00") << qint64(1797307200000);
        QTest::newRow("west half-hour offset") << QJsonValue("2026-12-15T11:00:00-03:30") << qint64(1797345000000);
        QTest::newRow("widest offset") << QJsonValue("2026-12-15T11:00:00+14:00") << qint64(1797282000000);
        QTest::newRow("tenths") << QJsonValue("2024-02-29T23:59:59.9Z") << qint64(1709251199900);
        QTest::newRow("hundredths") << QJsonValue("2026-12-15T11:00:00.12Z") << qint64(1797332400120);
        // Digits past the third round to the nearest millisecond instead of being cut off: .1239
        // becomes 124, while .123456 above stays at 123.
        QTest::newRow("fourth digit rounds") << QJsonValue("2026-12-15T11:00:00.1239Z") << qint64(1797332400124);
        QTest::newRow("micros round up") << QJsonValue("2026-12-15T11:00:00.123500+00:00") << qint64(1797332400124);
        // Rounding has to carry: .9996 of a second becomes 1000 ms, which is the start of the next
        // second and not an invalid fraction.
        QTest::newRow("micros into next second") << QJsonValue("2026-12-15T11:00:00.999600Z") << qint64(1797332401000);
        QTest::newRow("nanos") << QJsonValue("2026-12-15T11:00:00.000000001Z") << qint64(1797332400000);
        // Times before 1970 are negative and valid, so a check for "no time" must compare with 0
        // and not test for a value below 1.
        QTest::newRow("before 1970") << QJsonValue("1969-12-31T23:59:59.999Z") << qint64(-1);
        QTest::newRow("first year") << QJsonValue("0001-01-01T00:00:00Z") << qint64(-62135596800000);
        QTest::newRow("last year") << QJsonValue("9999-12-31T23:59:59Z") << qint64(253402300799000);
        QTest::newRow("padded") << QJsonValue("  2024-01-01T00:00:00Z ") << qint64(1704067200000);
        QTest::newRow("no 29 February") << QJsonValue("2023-02-29T00:00:00Z") << qint64(0);
        QTest::newRow("hour 25") << QJsonValue("2024-01-01T25:00:00Z") << qint64(0);
        QTest::newRow("empty fraction") << QJsonValue("2026-12-15T11:00:00.Z") << qint64(0);
        QTest::newRow("no date") << QJsonValue("hôm qua") << qint64(0);
        QTest::newRow("empty") << QJsonValue("") << qint64(0);
        QTest::newRow("null") << QJsonValue(QJsonValue::Null) << qint64(0);
        // A JSON number counts as milliseconds when it is whole; 12.5 is neither rounded nor cut
        // to 12, it gives 0.
        QTest::newRow("real") << QJsonValue(12.5) << qint64(0);
    }
    void toMs() {
        QFETCH(QJsonValue, input);
        QFETCH(qint64, expected);
        QCOMPARE(_toMs(input), expected);
    }

    // Digit runs compare as numbers and the text between them as text. Only the sign of the result
    // is laid down, as -1, 0 or 1.
    void naturalOrder_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("sign");
        QTest::newRow("2 before 10") << "Bàn 2" << "Bàn 10" << -1;
        QTest::newRow("A9 A10") << "A9" << "A10" << -1;
        QTest::newRow("text runs") << "A2" << "B1" << -1;
        QTest::newRow("fewer runs") << "" << "1" << -1;
        QTest::newRow("T1 T1a") << "T1" << "T1a" << -1;
        // 01 and 1 are equal as numbers but written differently, and the comparison stops there
        // with a tie: x and y are never reached. Identical runs do not stop it, which is why T1
        // still sorts before T1a.
        QTest::newRow("equal numbers end it") << "A01x" << "A1y" << 0;
        QTest::newRow("reverse") << "Bàn 10" << "Bàn 9" << 1;
        // These runs do not fit in 64 bits, so converting them to an integer would overflow. The
        // next row shows that length matters too: thirty nines are greater than twenty nines.
        QTest::newRow("30-digit runs") << "Bàn 123456789012345678901234567890" << "Bàn 123456789012345678901234567891" << -1;
        QTest::newRow("30 digits after 20") << "Bàn 999999999999999999999999999999" << "Bàn 99999999999999999999" << 1;
        QTest::newRow("identical") << "Mang đi 3" << "Mang đi 3" << 0;
    }
    void naturalOrder() {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, sign);
        const int r = compareNatural(a, b);
        // Reduces any positive or negative result to 1 or -1, so the comparison stays free to
        // return a difference of any size.
        QCOMPARE((r > 0) - (r < 0), sign);
        // Swapping the arguments must flip the sign; a sort relying on a comparison without this
        // symmetry could give any order.
        const int back = compareNatural(b, a);
        QCOMPARE((back > 0) - (back < 0), -sign);
    }

    void modifiersEqual_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("equal");
        const QString option = R"({"id":"o1","name":"Size L","price_adjust":5000})";
        QTest::newRow("both blank") << "" << "  " << true;
        // An empty list is not the same as no modifiers at all: "[]" against blank text is a
        // mismatch.
        QTest::newRow("one blank") << "[]" << "" << false;
        // The entries are the same set in another order, and the option on the right has a changed
        // name and no price. The match therefore rests on identity and portions, not on order,
        // name or price.
        QTest::newRow("other order")
            << "[" + option + R"(,{"type":"topping","id":"t1","qty":2}])"
            << R"([{"type":"topping","id":"t1","qty":2},{"id":"o1","name":"Size L mới"}])" << true;
        QTest::newRow("other portions") << "[" + option + R"(,{"type":"topping","id":"t1","qty":2}])"
                                        << "[" + option + R"(,{"type":"topping","id":"t1","qty":3}])" << false;
        // The two quantities are numerically equal but written differently, and they must not
        // match. Comparing them as plain doubles would break this row.
        QTest::newRow("qty 1 and 1.0") << R"([{"type":"topping","id":"t1","qty":1}])"
                                       << R"([{"type":"topping","id":"t1","qty":1.0}])" << false;
        // A missing type reads as "modifier" and a missing qty as 1, so the short form equals the
        // one written out in full.
        QTest::newRow("missing qty is 1") << R"([{"id":"o1"}])" << R"([{"type":"modifier","id":"o1","qty":1}])" << true;
        QTest::newRow("lengths") << R"([{"id":"o1"}])" << R"([{"id":"o1"},{"id":"o1"}])" << false;
        // Text that is not JSON can still match: it is compared as text once the surrounding
        // blanks are gone.
        QTest::newRow("undecodable identical") << "{oops" << " {oops " << true;
        QTest::newRow("undecodable other") << "{oops" << "{oops2" << false;
        QTest::newRow("not a list") << R"({"id":"o1"})" << R"({"id":"o1"})" << true;
    }
    void modifiersEqual() {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, equal);
        // An empty first argument is passed as nullopt, so the "both blank" row also shows that an
        // absent value equals a text of blanks.
        QCOMPARE(_areModifiersEqual(a.isEmpty() ? std::nullopt : std::optional<QString>(a), b), equal);
    }

    void zoneColours() {
        // The number wins over the hex text when both are present. 4293418272 is above the largest
        // signed 32-bit value and arrives as a double, so it has to be taken as unsigned.
        QCOMPARE(BanZoneModel::fromMap({{"id", "z"}, {"color_value", 4293418272.0}, {"color", "#000000"}}).colorValue,
                 4293418272u);
        // Six hex digits carry no transparency, so the decoded colour gets a full FF in front. Bad
        // digits or an empty text give the default colour instead of an error.
        QCOMPARE(BanZoneModel::fromMap({{"id", "z"}, {"color", "#1c2151"}}).colorValue, 0xFF1C2151u);
        QCOMPARE(BanZoneModel::fromMap({{"id", "z"}, {"color", "#GG2151"}}).colorValue, kDefaultZoneColor);
        QCOMPARE(BanZoneModel::fromMap({{"id", "z"}, {"color", ""}}).colorValue, kDefaultZoneColor);
        BanZoneModel z;
        // Writing drops the top byte: 0x801C2151 goes out as #1C2151 and would read back as
        // opaque. The next value checks that leading zeros are kept, as in #00ABCD.
        z.colorValue = 0x801C2151u;
        QCOMPARE(z.toMap(5).value("color").toString(), QString("#1C2151"));
        z.colorValue = 0xFF00ABCDu;
        const QJsonObject body = z.toMap(5);
        QCOMPARE(body.value("color").toString(), QString("#00ABCD"));
        QCOMPARE(body.value("created_at").toInteger(), 5);
        QVERIFY(!body.contains("color_value"));
    }

    void rowsDecode() {
        // Other keys fill in for absent values: a null name takes the label, and without a
        // capacity the seats are used. With neither, a table has 4 places.
        const BanTableModel takeaway = BanTableModel::fromMap({{"id", "t"}, {"name", QJsonValue::Null}, {"label", "Mang đi"}, {"seats", 1}});
        QCOMPARE(takeaway.name, QString("Mang đi"));
        QCOMPARE(takeaway.capacity, 1);
        QCOMPARE(BanTableModel::fromMap({{"id", "t"}}).capacity, 4);
        // "pending" is translated to "chua_gui", which is also the default, and "price" stands in
        // for a missing unit price. The overdue check relies on that one spelling for unsent
        // lines.
        const BanSessionItemModel older = BanSessionItemModel::fromMap({{"id", "i"}, {"kitchen_status", "pending"}, {"price", 25000}});
        QCOMPARE(older.kitchenStatus, QString("chua_gui"));
        QCOMPARE(older.unitPrice, Decimal(25000));
        QCOMPARE(older.quantity, Decimal(1));
        QCOMPARE(BanSessionItemModel::fromMap({{"id", "i"}}).kitchenStatus, QString("chua_gui"));
        const BanSessionModel s = BanSessionModel::fromMap(
            {{"id", "s"}, {"table_id", "t"}, {"opened_at", "2024-01-01T00:00:00Z"}, {"guest_count", QJsonValue::Null}});
        QCOMPARE(s.openedAt, qint64(1704067200000));
        QCOMPARE(s.guestCount, 1);
    }

    // Each row holds one field of the wrong JSON type. Text that looks like a number, such as "4"
    // or "0", is not converted, so a bad row fails instead of yielding a plausible amount.
    void rowsOfTheWrongShapeFail_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QJsonObject>("row");
        QTest::newRow("zone id") << "zone" << QJsonObject{{"id", 5}};
        QTest::newRow("zone icon real") << "zone" << QJsonObject{{"id", "z"}, {"icon_code", 1.5}};
        QTest::newRow("zone colour text") << "zone" << QJsonObject{{"id", "z"}, {"color_value", "red"}};
        QTest::newRow("zone active text") << "zone" << QJsonObject{{"id", "z"}, {"is_active", "yes"}};
        QTest::newRow("table capacity text") << "table" << QJsonObject{{"id", "t"}, {"capacity", "4"}};
        QTest::newRow("table pos text") << "table" << QJsonObject{{"id", "t"}, {"pos_x", "100"}};
        QTest::newRow("session status number") << "session" << QJsonObject{{"id", "s"}, {"status", 1}};
        QTest::newRow("session total text") << "session" << QJsonObject{{"id", "s"}, {"total_amount", "0"}};
        QTest::newRow("item quantity text") << "item" << QJsonObject{{"id", "i"}, {"quantity", "2"}};
        QTest::newRow("item state number") << "item" << QJsonObject{{"id", "i"}, {"kitchen_status", 3}};
        QTest::newRow("item note number") << "item" << QJsonObject{{"id", "i"}, {"note", 3}};
    }
    void rowsOfTheWrongShapeFail() {
        QFETCH(QString, kind);
        QFETCH(QJsonObject, row);
        // The flag makes silence a failure: a decoder that accepts the row, or a kind that matches
        // no branch, leaves it false. Other exception types are not caught here and fail the test
        // as well.
        bool failed = false;
        try {
            if (kind == "zone") BanZoneModel::fromMap(row);
            if (kind == "table") BanTableModel::fromMap(row);
            if (kind == "session") BanSessionModel::fromMap(row);
            if (kind == "item") BanSessionItemModel::fromMap(row);
        } catch (const BanRowTypeError &) {
            failed = true;
        }
        QVERIFY(failed);
    }

    // An empty code makes the partner throw a plain exception, so those rows are classified by
    // their text alone, in any letter case. Rows with a code use the database exception.
    void transportFailures_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("unknown function") << "PGRST202" << "anything" << "SERVER_SCHEMA_OUTDATED";
        QTest::newRow("undefined function") << "42883" << "" << "SERVER_SCHEMA_OUTDATED";
        QTest::newRow("text in any case") << "" << "Could Not Find The Function public.x" << "SERVER_SCHEMA_OUTDATED";
        QTest::newRow("schema cache") << "" << "stale schema cache" << "SERVER_SCHEMA_OUTDATED";
        QTest::newRow("settle missing") << "" << "function settle_ban_session_v5 does not exist" << "SERVER_SCHEMA_OUTDATED";
        QTest::newRow("42501") << "42501" << "refused" << "PERMISSION_DENIED";
        QTest::newRow("inside a refusal") << "" << "Refused: permission denied for table x" << "PERMISSION_DENIED";
        QTest::newRow("membership") << "" << "STAFF_MEMBERSHIP_REQUIRED" << "PERMISSION_DENIED";
        QTest::newRow("timeout") << "" << "Socket time-out" << "NETWORK_UNCERTAIN";
        // A server error lands with the timeouts because neither tells whether the settlement was
        // committed.
        QTest::newRow("server error") << "500" << "Internal" << "NETWORK_UNCERTAIN";
    }
    void transportFailures() {
        QFETCH(QString, code);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        const std::exception_ptr e = code.isEmpty() ? std::make_exception_ptr(AppException(text))
                                                    : std::make_exception_ptr(PostgrestException(text, code));
        const QJsonObject r = classifyBanSettlementTransportFailure(e);
        QCOMPARE(r.value("error_code").toString(), expected);
        // The message is only required to be there; its wording may change without touching this
        // test.
        QVERIFY(!r.value("message").toString().isEmpty());
    }

    void quotes() {
        const AuthoritativeQuote plain =
            AuthoritativeQuote::fromMap({{"subtotal", 100}, {"discount", 10}, {"surcharge", 5}, {"total_amount", 95}});
        QCOMPARE(plain.subtotal, Decimal(100));
        QCOMPARE(plain.total, Decimal(95));
        QCOMPARE(AuthoritativeQuote::fromMap({{"authoritative_total", 80}, {"total_amount", 95}}).total, Decimal(80));
        const AuthoritativeQuote empty = AuthoritativeQuote::fromMap({});
        QCOMPARE(empty.subtotal + empty.discount + empty.surcharge + empty.total, Decimal(0));
        QVERIFY_THROWS_EXCEPTION(BanRowTypeError, AuthoritativeQuote::fromMap({{"points_discount", "1"}}));
        // The surcharge comes first and is taken off the total, never going below zero: 30000 -
        // 50000 gives 0, and 30000 - 5000 gives 25000.
        QCOMPARE(SettlementQuoteHelper::computeConfirmedAmountBeforeSurcharge(50000, 30000), Decimal(0));
        QCOMPARE(SettlementQuoteHelper::computeConfirmedAmountBeforeSurcharge(5000, 30000), Decimal(25000));
        // The floor applies to the sum, not to each part: -10 + 5 is -5, so 0. Clamping -10 first
        // would give 5.
        QCOMPARE(SettlementQuoteHelper::computeOldPayableTotal(-10, 5), Decimal(0));
        QCOMPARE(SettlementQuoteHelper::computeOldPayableTotal(25000, 5000), Decimal(30000));
    }

    // A reply confirms a settlement when success and is_settled are both true and the settlement
    // id is not empty. Each later row breaks one of these, and a missing flag counts as false.
    void settlementConfirmation_data() {
        QTest::addColumn<QJsonObject>("reply");
        QTest::addColumn<bool>("confirmed");
        const QJsonObject data{{"settlement_id", "st-1"}};
        QTest::newRow("confirmed") << QJsonObject{{"success", true}, {"is_settled", true}, {"data", data}} << true;
        QTest::newRow("not settled") << QJsonObject{{"success", true}, {"is_settled", false}, {"data", data}} << false;
        QTest::newRow("no is_settled") << QJsonObject{{"success", true}, {"data", data}} << false;
        QTest::newRow("empty id") << QJsonObject{{"success", true}, {"is_settled", true}, {"data", QJsonObject{{"settlement_id", ""}}}}
                                  << false;
        QTest::newRow("refused") << QJsonObject{{"success", false}, {"is_settled", true}, {"data", data}} << false;
    }
    void settlementConfirmation() {
        QFETCH(QJsonObject, reply);
        QFETCH(bool, confirmed);
        QCOMPARE(BanRepository::isConfirmedSettlement(reply), confirmed);
    }

    // With now at 1000000, a line added at 820000 has waited 180000 ms, exactly three minutes, and
    // is already overdue. An added time of 0 means unknown and gives no warning.
    void overdueBoundary_data() {
        QTest::addColumn<QString>("status");
        QTest::addColumn<qint64>("addedAt");
        QTest::addColumn<bool>("overdue");
        QTest::newRow("exactly three minutes") << "chua_gui" << qint64(820000) << true;
        QTest::newRow("one ms short") << "chua_gui" << qint64(820001) << false;
        QTest::newRow("no time") << "chua_gui" << qint64(0) << false;
        // From here the lines are nearly 1000 seconds old, so it is the status alone that keeps
        // them out.
        QTest::newRow("sent") << "da_gui" << qint64(1) << false;
        QTest::newRow("cooking") << "dang_lam" << qint64(1) << false;
        QTest::newRow("done") << "xong" << qint64(1) << false;
        QTest::newRow("cancelled") << "huy" << qint64(1) << false;
    }
    void overdueBoundary() {
        QFETCH(QString, status);
        QFETCH(qint64, addedAt);
        QFETCH(bool, overdue);
        const QDateTime now = QDateTime::fromMSecsSinceEpoch(1000000, Qt::UTC);
        QCOMPARE(overdueUnsentItems({line(status, addedAt)}, now).size(), overdue ? 1 : 0);
    }

    // The warning is repeated for a session when its count of overdue lines grows: one line logs,
    // the same again does not, two lines log, and falling back to one does not.
    void overdueLogOncePerCount() {
        const QString session = QStringLiteral("log-once-session");
        const QList<BanSessionItemModel> one{line("chua_gui", 1)};
        const QList<BanSessionItemModel> two{line("chua_gui", 1), line("chua_gui", 2, "Bún")};
        // Counts are compared with this starting value, so the test does not depend on an empty
        // queue.
        const int before = unsentEntries();
        _logUnsentOverdueOnce("Bàn 1", session, one);
        _logUnsentOverdueOnce("Bàn 1", session, one);
        QCOMPARE(unsentEntries(), before + 1);
        _logUnsentOverdueOnce("Bàn 1", session, two);
        QCOMPARE(unsentEntries(), before + 2);
        _logUnsentOverdueOnce("Bàn 1", session, one);
        QCOMPARE(unsentEntries(), before + 2);
        const QJsonArray queue = AppLogger::queueSnapshot();
        const QString last = QString::fromUtf8(QJsonDocument(queue.last().toObject()).toJson(QJsonDocument::Compact));
        // "Bún" is in the second list alone, so finding it shows that the latest entry describes
        // the grown list and names its lines.
        QVERIFY2(last.contains("Bún") && last.contains("unsent_overdue"), qPrintable(last));
    }
};

// The guiless main gives the tests a core application without needing a display. The moc output is
// included below it because the Q_OBJECT class is defined in a source file, not a header.
QTEST_GUILESS_MAIN(TestBanRecords)
#include "test_ban_records.moc"
