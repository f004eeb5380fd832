// The sales figures computed on the device: the lenient readers of server answers, the payment
// buckets and cashier labels, the day, hour and product lists. Local time is Asia/Ho_Chi_Minh.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>
#include <cmath>

#include "core/models/dashboard_stats.h"
#include "core/models/shift_record.h"

namespace {

// The value is wrapped in an array because a bare number, text or null may not be accepted as a
// whole document. Text that does not parse leaves an empty array, and at(0) then gives an
// undefined value.
QJsonValue parse(const char *json) {
    const QByteArray text = QByteArray("[") + json + "]";
    return QJsonDocument::fromJson(text).array().at(0);
}

// A text that fails to parse gives an empty object here, and an empty array in the helper below,
// without any error. A typing slip in a fixture therefore shows up only as missing figures.
QJsonObject obj(const char *json) { return QJsonDocument::fromJson(json).object(); }
QJsonArray arr(const char *json) { return QJsonDocument::fromJson(json).array(); }

// The parameters are not in the order of the struct's fields: the fund goes in before the method.
// An absent method (std::nullopt) is different from an empty text, since only the absent one lets
// the fund decide the bucket.
StatsPayment pay(qint64 amount, std::optional<QString> method, QString fund = {}, QString staff = {}) {
    return StatsPayment{amount, QStringLiteral("ref"), std::move(fund), std::move(method), std::move(staff)};
}

// Reads the date and time in the zone of the process. The UTC texts and day limits expected below
// hold only when that zone is seven hours ahead of UTC.
qint64 localMs(int y, int m, int d, int h = 0, int min = 0) { return QDateTime(QDate(y, m, d), QTime(h, min)).toMSecsSinceEpoch(); }

// A server answer whose maps are not in name order; a key with quotes, a value holding an
// array and an object with a brace in a string.
QByteArray orderedAnswerText() {
    // The names are listed as Vy, An "B", Hùng, which differs from their sorted order, so a reader
    // that loses the text's order is noticed. The second map leaves out Hùng, so each map must be
    // read for its own keys. The two hex escapes are the UTF-8 bytes of "ù".
    return QByteArray("{\"total_orders\": 2, \"cashier_revenue\": {\"Vy\": 900, \"An \\\"B\\\"\": 100, \"H\xc3\xb9ng\": 50},"
                      " \"cashier_details\": {\"Vy\": {\"cash\": 900, \"transfer\": 0, \"card\": 0, \"total\": 900},"
                      " \"An \\\"B\\\"\": {\"cash\": 100, \"transfer\": 0, \"card\": 0, \"total\": 100}},"
                      " \"waiter_orders\": {\"Minh\": 3, \"Chi\": [1, {\"x\": \"}\"}], \"Ba\": 1}}");
}

}  // namespace

// A slot whose name ends in _data fills a table for the slot of the same name without that ending,
// which then runs once per row. The pairing is by name, so both must be renamed together.
class TestDashboardStats : public QObject {
    Q_OBJECT
private slots:
    void readers_data() {
        // Each row must stream its values in the order of these columns and with exactly their
        // types, hence the LL suffixes for qint64.
        QTest::addColumn<QString>("json");
        QTest::addColumn<qint64>("asInt");
        QTest::addColumn<qint64>("asDecimalUnits");
        QTest::addColumn<qint64>("asDong");
        QTest::newRow("absent") << "null" << 0LL << 0LL << 0LL;
        // Decimal units are millionths, so 3 is 3,000,000 units.
        QTest::newRow("whole number") << "3" << 3LL << 3'000'000LL << 3LL;
        // The same value reads differently by purpose: asInt cuts 3.9 down to 3, asDecimal keeps
        // it exactly and asDong rounds it to 4.
        QTest::newRow("real truncates") << "3.9" << 3LL << 3'900'000LL << 4LL;
        QTest::newRow("negative real") << "-3.9" << -3LL << -3'900'000LL << -4LL;
        QTest::newRow("whole text") << "\"12\"" << 12LL << 12'000'000LL << 12LL;
        // A text must be a whole number for asInt, so "12.5" gives 0 and not 12, while the plain
        // number 12.4 below is cut to 12. The other two readers accept fractions in text.
        QTest::newRow("fraction text") << "\"12.5\"" << 0LL << 12'500'000LL << 13LL;
        // asDong rounds a half away from zero: 12.5 becomes 13 and -12.5 becomes -13.
        QTest::newRow("negative half") << "\"-12.5\"" << 0LL << -12'500'000LL << -13LL;
        QTest::newRow("below half") << "12.4" << 12LL << 12'400'000LL << 12LL;
        QTest::newRow("word") << "\"abc\"" << 0LL << 0LL << 0LL;
        // A boolean is not a number to any of the three readers, so true does not count as 1.
        QTest::newRow("bool") << "true" << 0LL << 0LL << 0LL;
    }
    void readers() {
        QFETCH(QString, json);
        QFETCH(qint64, asInt);
        QFETCH(qint64, asDecimalUnits);
        QFETCH(qint64, asDong);
        const QJsonValue v = parse(json.toUtf8().constData());
        QCOMPARE(stats_read::asInt(v), asInt);
        QCOMPARE(stats_read::asDecimal(v).units(), asDecimalUnits);
        QCOMPARE(stats_read::asDong(v), asDong);
    }

    void utcTextsOfLocalBounds() {
        // Local midnight on 2 May is 17:00 UTC on 1 May, so the date in the text moves back by one
        // day.
        QCOMPARE(statsIso(localMs(2024, 5, 2)), QStringLiteral("2024-05-01T17:00:00.000Z"));
        // The 123 ms are added to check that the text keeps milliseconds. 23:59 local is 16:59 UTC
        // on the same date.
        QCOMPARE(statsIso(localMs(2024, 5, 2, 23, 59) + 123), QStringLiteral("2024-05-02T16:59:00.123Z"));
    }

    void serverAnswers() {
        DashboardStats s = statsFromAnswer(obj(R"({"total_orders": 4, "total_revenue": "12.5", "total_customers": "2",
            "cash_revenue": 10, "transfer_revenue": 2, "card_revenue": 0,
            "cashier_revenue": {"Lan": 12}, "cashier_details": {"Lan": {"cash": 10, "transfer": 2, "card": 0, "total": 12}, "Bad": 5},
            "waiter_orders": {"Minh": "3", "Hoa": "abc"}})"));
        // The text "12.5" is rounded to whole đồng.
        QCOMPARE(s.revenue, 13);
        QCOMPARE(s.orders, 4);
        QCOMPARE(s.customers, 2);
        // The fallback average starts from the rounded revenue: 13 ÷ 4 = 3.25, where 12.5 ÷ 4
        // would give 3.125.
        QCOMPARE(s.avgOrderValue, Decimal::fromUnits(3'250'000));  // 13 ÷ 4 when the average is missing
        // "Bad" holds a number in place of an object, so its entry is dropped and the rest of the
        // map survives.
        QCOMPARE(s.cashierDetails.keys(), QStringList{QStringLiteral("Lan")});
        QCOMPARE(s.cashierDetails.value(QStringLiteral("Lan")), (CashierDetail{10, 2, 0, 12}));
        QCOMPARE(s.waiterOrders.value(QStringLiteral("Minh")), 3);
        QCOMPARE(s.waiterOrders.value(QStringLiteral("Hoa")), 0);

        // A null average counts as missing and is worked out: 100 ÷ 3 = 33.333333, kept to six
        // decimals.
        s = statsFromAnswer(obj(R"({"total_orders": 3, "total_revenue": 100, "avg_order_value": null})"));
        QCOMPARE(s.avgOrderValue, Decimal::fromUnits(33'333'333));
        // With no orders the average is zero, and no division takes place.
        s = statsFromAnswer(obj(R"({"total_orders": 0, "total_revenue": 100})"));
        QCOMPARE(s.avgOrderValue, Decimal());
        // An average sent by the server wins even where it disagrees with the totals (100 ÷ 2
        // would be 50). A cashier map that arrives as an array is read as empty.
        s = statsFromAnswer(obj(R"({"total_orders": 2, "total_revenue": 100, "avg_order_value": 7.25, "cashier_revenue": [1]})"));
        QCOMPARE(s.avgOrderValue, Decimal::fromUnits(7'250'000));
        QVERIFY(s.cashierRevenue.isEmpty());
    }

    // Without any payment each order counts once by its own total and method.
    void ordersStandInForMissingPayments() {
        // Between them the three orders cover the fallbacks: o2 has only "total" and no method or
        // staff, and o3 has null amounts but still counts as an order. The customer ids " c1 " and
        // "c1" are one customer after trimming, and a blank id is none.
        const QJsonArray orders = arr(R"([
            {"id": "o1", "total_amount": 30000, "payment_method": "transfer", "staff_id": "s1", "customer_id": " c1 "},
            {"id": "o2", "total": 20000, "customer_id": "c1"},
            {"id": "o3", "total_amount": null, "total": null, "payment_method": "card", "customer_id": "  "}])");
        const StatsTally t = tallyStats(orders, {});
        // Figures come about in two steps: tallyStats sums by staff id, and labelStats then turns
        // the ids into names. The names can therefore be looked up in between, for just the ids
        // that occurred.
        const DashboardStats s = labelStats(t, QHash<QString, QString>{{QStringLiteral("s1"), QStringLiteral("Lan")}}, QHash<QString, QString>{});
        QCOMPARE(s.revenue, 50000);
        QCOMPARE(s.orders, 3);
        QCOMPARE(s.customers, 1);
        QCOMPARE(s.transferRevenue, 30000);
        // o2 has no payment method and goes to cash.
        QCOMPARE(s.cashRevenue, 20000);
        QCOMPARE(s.cardRevenue, 0);
        QCOMPARE(s.cashierRevenue.value(QStringLiteral("Lan")), 30000);
        QCOMPARE(s.cashierRevenue.value(QStringLiteral("Không rõ thu ngân")), 20000);
        // 50,000 ÷ 3 = 16,666.666…, rounded up in the sixth decimal. o3 adds nothing to the
        // revenue but is still part of the divisor.
        QCOMPARE(s.avgOrderValue, Decimal::fromUnits(16'666'666'667));
    }

    void paymentBuckets_data() {
        // A QVariant is used because a plain text column could not tell "no method" from an empty
        // method.
        QTest::addColumn<QVariant>("method");  // invalid: none
        QTest::addColumn<QString>("fund");
        QTest::addColumn<QString>("bucket");
        QTest::newRow("cash") << QVariant(QStringLiteral("cash")) << "" << "cash";
        QTest::newRow("card") << QVariant(QStringLiteral("card")) << "" << "card";
        QTest::newRow("wallet") << QVariant(QStringLiteral("wallet")) << "" << "wallet";
        QTest::newRow("transfer") << QVariant(QStringLiteral("transfer")) << "" << "transfer";
        // Methods are matched by exact case, and a method that matches none of the known ones
        // falls into transfer.
        QTest::newRow("capital Cash is not cash") << QVariant(QStringLiteral("Cash")) << "" << "transfer";
        // The fund is consulted only when there is no method: a bank fund means transfer, and cash
        // and wallet funds keep their own bucket.
        QTest::newRow("no method, bank fund") << QVariant() << "bank" << "transfer";
        QTest::newRow("no method, cash fund") << QVariant() << "cash" << "cash";
        QTest::newRow("no method, wallet fund") << QVariant() << "wallet" << "wallet";
        // With neither method nor fund the payment counts as cash.
        QTest::newRow("nothing at all") << QVariant() << "" << "cash";
    }
    void paymentBuckets() {
        QFETCH(QVariant, method);
        QFETCH(QString, fund);
        QFETCH(QString, bucket);
        // Turns the invalid variant back into an absent method, so that the fund rows really test
        // the fund.
        const std::optional<QString> m = method.isValid() ? std::optional<QString>(method.toString()) : std::nullopt;
        // The order carries no amount. Once a payment exists, revenue comes from the payments.
        const StatsTally t = tallyStats(arr(R"([{"id": "o1"}])"), {pay(1000, m, fund, QStringLiteral("s1"))});
        const DashboardStats s = labelStats(t, QHash<QString, QString>{{QStringLiteral("s1"), QStringLiteral("Lan")}}, {});
        QCOMPARE(s.revenue, 1000);
        // A wallet payment is in none of the three compared buckets, although revenue above still
        // includes it. The three sums therefore need not add up to the revenue.
        QCOMPARE(s.cashRevenue, bucket == "cash" ? 1000 : 0);
        QCOMPARE(s.cardRevenue, bucket == "card" ? 1000 : 0);
        QCOMPARE(s.transferRevenue, bucket == "transfer" ? 1000 : 0);
        const CashierDetail d = s.cashierDetails.value(QStringLiteral("Lan"));
        QCOMPARE(d.total, 1000);
        // The same holds for one cashier: a wallet payment raises the total and leaves cash, card
        // and transfer at 0.
        QCOMPARE(d.cash + d.card + d.transfer, bucket == "wallet" ? 0 : 1000);
    }

    void cashierAndWaiterLabels() {
        // w1 serves two orders and w2 one. The empty waiter_id of o4 must not create an entry.
        const QJsonArray orders = arr(R"([{"id": "o1", "waiter_id": "w1"}, {"id": "o2", "waiter_id": "w1"},
                                           {"id": "o3", "waiter_id": "w2"}, {"id": "o4", "waiter_id": ""}])");
        // The first payment has no staff id, two belong to people who will share a name, and the
        // last belongs to someone the name table does not know.
        const QList<StatsPayment> payments{pay(100, QStringLiteral("cash")),
                                           pay(200, QStringLiteral("cash"), {}, QStringLiteral("1a2b3c4d-0000")),
                                           pay(300, QStringLiteral("card"), {}, QStringLiteral("5e6f0000-1111")),
                                           pay(400, QStringLiteral("wallet"), {}, QStringLiteral("gone-id"))};
        const StatsTally t = tallyStats(orders, payments);
        // These are the ids to look up, in the order they were met. The payment without a staff id
        // is left out.
        QCOMPARE(t.namedCashiers(), (QStringList{QStringLiteral("1a2b3c4d-0000"), QStringLiteral("5e6f0000-1111"), QStringLiteral("gone-id")}));

        // Two staff members of the same name share one summed entry.
        const QHash<QString, QString> names{{QStringLiteral("1a2b3c4d-0000"), QStringLiteral("Lan")},
                                            {QStringLiteral("5e6f0000-1111"), QStringLiteral("Lan")},
                                            {QStringLiteral("w1"), QStringLiteral("Minh")},
                                            {QStringLiteral("w2"), QStringLiteral("Chưa rõ")}};
        DashboardStats s = labelStats(t, names, names);
        // Money without a staff id stays visible under its own label, so the cashier entries still
        // add up to the revenue: 100 + 500 + 400 = 1,000.
        QCOMPARE(s.cashierRevenue.value(QStringLiteral("Không rõ thu ngân")), 100);
        QCOMPARE(s.cashierRevenue.value(QStringLiteral("Lan")), 500);
        // The fields run cash, transfer, card, total. 200 in cash and 300 by card from two ids
        // merge into a total of 500.
        QCOMPARE(s.cashierDetails.value(QStringLiteral("Lan")), (CashierDetail{200, 0, 300, 500}));
        // The look-up worked but does not contain gone-id, which gives the hidden-staff label.
        // This is a different case from a failed look-up, where the id itself provides the label.
        QCOMPARE(s.cashierRevenue.value(QStringLiteral("Nhân viên ẩn")), 400);
        QCOMPARE(s.cashierDetails.value(QStringLiteral("Nhân viên ẩn")), (CashierDetail{0, 0, 0, 400}));
        QCOMPARE(s.waiterOrders, (LabelMap<qint64>{{QStringLiteral("Minh"), 2}, {QStringLiteral("Chưa rõ"), 1}}));
        // In the order the payments met them, not by name.
        QCOMPARE(s.cashierRevenue.keys(), (QStringList{QStringLiteral("Không rõ thu ngân"), QStringLiteral("Lan"), QStringLiteral("Nhân viên ẩn")}));

        // A failed look-up labels each id by its first four characters.
        s = labelStats(t, std::nullopt, std::nullopt);
        // Without names the two people called Lan no longer merge, since their ids begin
        // differently. The payment without a staff id keeps its usual label.
        QCOMPARE(s.cashierRevenue.keys(), (QStringList{QStringLiteral("Không rõ thu ngân"), QStringLiteral("NV-1a2b"),
                                                       QStringLiteral("NV-5e6f"), QStringLiteral("NV-gone")}));
        // An id shorter than four characters is used whole.
        QCOMPARE(s.waiterOrders, (LabelMap<qint64>{{QStringLiteral("NV-w1"), 2}, {QStringLiteral("NV-w2"), 1}}));
    }

    // The device keeps the cashiers in the order it met them: the one paid first comes first,
    // whatever the names.
    void cashiersKeepTheOrderTheyWereMet() {
        // The cashier with id z pays first and again last. Sorting by name, by id or by amount
        // would put the other one in front, so only the order of meeting gives the expected list.
        const QList<StatsPayment> payments{pay(100, QStringLiteral("cash"), {}, QStringLiteral("z")),
                                           pay(900, QStringLiteral("cash"), {}, QStringLiteral("a")),
                                           pay(50, QStringLiteral("card"), {}, QStringLiteral("z"))};
        const QHash<QString, QString> names{{QStringLiteral("z"), QStringLiteral("Vy")}, {QStringLiteral("a"), QStringLiteral("An")}};
        const DashboardStats s = labelStats(tallyStats(arr(R"([{"id": "o1"}])"), payments), names, names);
        QCOMPARE(s.cashierRevenue.keys(), (QStringList{QStringLiteral("Vy"), QStringLiteral("An")}));
        QCOMPARE(s.cashierDetails.keys(), (QStringList{QStringLiteral("Vy"), QStringLiteral("An")}));
        // The later payment adds to the existing entry, 100 + 50, and does not move it.
        QCOMPARE(s.cashierRevenue.value(QStringLiteral("Vy")), 150);
    }

    // A server answer's maps keep the order its text lists them in; read as an object alone they
    // fall back to the object's order.
    void serverMapsKeepTheTextsOrder() {
        const QByteArray text = orderedAnswerText();
        const QJsonObject object = QJsonDocument::fromJson(text).object();
        // Makes sure that the handwritten text is valid JSON before the order of its keys is
        // judged.
        QVERIFY(!object.isEmpty());
        // The keys come back unescaped, with real quotes in An "B", so that they match the keys of
        // the parsed object.
        QCOMPARE(memberKeysInOrder(text, QStringLiteral("cashier_revenue")),
                 (QStringList{QStringLiteral("Vy"), QStringLiteral("An \"B\""), QStringLiteral("Hùng")}));
        // The value of Chi contains an array, an object and a closing brace inside a string. None
        // of these may end the map early, or Ba would be lost.
        QCOMPARE(memberKeysInOrder(text, QStringLiteral("waiter_orders")),
                 (QStringList{QStringLiteral("Minh"), QStringLiteral("Chi"), QStringLiteral("Ba")}));
        // A member that is not a map has no keys to list, and neither has a text whose top level
        // is an array. Both give an empty list and no failure.
        QCOMPARE(memberKeysInOrder(text, QStringLiteral("total_orders")), QStringList());
        QCOMPARE(memberKeysInOrder("[1, 2]", QStringLiteral("cashier_revenue")), QStringList());
        // The object supplies the values and the text supplies only the order, so both must come
        // from the same answer.
        const DashboardStats s = statsFromAnswer(object, text);
        QCOMPARE(s.cashierRevenue.keys(), (QStringList{QStringLiteral("Vy"), QStringLiteral("An \"B\""), QStringLiteral("Hùng")}));
        QCOMPARE(s.cashierDetails.keys(), (QStringList{QStringLiteral("Vy"), QStringLiteral("An \"B\"")}));
        QCOMPARE(s.waiterOrders.keys(), (QStringList{QStringLiteral("Minh"), QStringLiteral("Chi"), QStringLiteral("Ba")}));
        // Without the text the keys come out sorted, which puts Vy last.
        QCOMPARE(statsFromAnswer(object).cashierRevenue.keys(),
                 (QStringList{QStringLiteral("An \"B\""), QStringLiteral("Hùng"), QStringLiteral("Vy")}));
    }

    void staffNameRows() {
        const QHash<QString, QString> names = staffNames(arr(R"([{"id": "a", "name": "Lan"}, {"id": "b", "name": null}])"));
        QCOMPARE(names.value(QStringLiteral("a")), QStringLiteral("Lan"));
        // A row with a null name still gets an entry. The person is thus labelled as unnamed and
        // not treated as an unknown id.
        QCOMPARE(names.value(QStringLiteral("b")), QStringLiteral("Chưa rõ"));
    }

    void dayLists() {
        QHash<QString, DailyRevenue> byDay;
        // Days are keyed by their ISO date text. The date field is left empty here because the
        // list takes its dates from the calendar, not from this map.
        byDay.insert(QStringLiteral("2025-03-04"), DailyRevenue{{}, 5000, 2, 5000, 0, 0});
        // Monday 3 March to Monday 10 March: seven days, zeros where nothing was sold.
        QList<DailyRevenue> days = dailyList(localMs(2025, 3, 3), localMs(2025, 3, 10), byDay);
        QCOMPARE(days.size(), 7);
        QCOMPARE(days.first().date, QDateTime(QDate(2025, 3, 3), QTime(0, 0)));
        QCOMPARE(days.last().date, QDateTime(QDate(2025, 3, 9), QTime(0, 0)));
        // Index 1 is 4 March, the one day present in the map. The next index checks that a day
        // without an entry is filled with zeros.
        QCOMPARE(days.at(1).revenue, 5000);
        QCOMPARE(days.at(2).revenue, 0);
        // An end at 15:00 takes in its day.
        days = dailyList(localMs(2025, 3, 3), localMs(2025, 3, 5, 15), byDay);
        QCOMPARE(days.size(), 3);
        QCOMPARE(days.last().date.date(), QDate(2025, 3, 5));
        // Equal bounds cover no time at all, so there is not even one day.
        QVERIFY(dailyList(localMs(2025, 3, 3), localMs(2025, 3, 3), byDay).isEmpty());
        // December into January by the calendar.
        days = dailyList(localMs(2025, 12, 30), localMs(2026, 1, 2), {});
        QCOMPARE(days.size(), 3);
        QCOMPARE(days.last().date.date(), QDate(2026, 1, 1));
    }

    void daysOfAnAnswer() {
        QVERIFY(daysFromAnswer(QJsonArray()).isEmpty());
        // The second element uses the other spellings of the date and order fields. The empty
        // date, the unreadable date and the bare 3 are skipped without spoiling the rest, which
        // leaves two days.
        const QHash<QString, DailyRevenue> days = daysFromAnswer(arr(R"([
            {"report_date": "2025-03-04", "total_revenue": 100, "revenue": 999, "orders": 2, "cash_revenue": 60,
             "transfer_revenue": 40, "discount": "5"},
            {"date": "2025-03-05T17:30:00Z", "revenue": "7.5", "total_orders": 1},
            {"report_date": "", "revenue": 1}, {"report_date": "not a day", "revenue": 1}, 3,
            {"report_date": "2025-03-04", "total_revenue": 300, "total_orders": 3}])"));
        QCOMPARE(days.size(), 2);
        // The later element replaces the earlier one as a whole; nothing is summed or merged, so
        // the earlier cash of 60 and transfer of 40 are gone.
        QCOMPARE(days.value(QStringLiteral("2025-03-04")), (DailyRevenue{{}, 300, 3, 0, 0, 0}));  // the later element wins
        // The text says 17:30 UTC, which is already 00:30 on 6 March in local time, yet the day
        // stays 5 March. The revenue of 7.5 rounds to 8.
        QCOMPARE(days.value(QStringLiteral("2025-03-05")), (DailyRevenue{{}, 8, 1, 0, 0, 0}));    // the UTC date of a Z text
    }

    void daysAndHoursOfOrders() {
        // In local time these orders fall at 09:00, 10:00, 11:00, 12:00 and 23:59 on 4 March. The
        // last two elements have no usable time and are left out of both lists.
        const QJsonArray orders = arr(R"([
            {"created_at": "2025-03-04T02:00:00+00:00", "total_amount": 100, "payment_method": "card", "discount": 10},
            {"created_at": "2025-03-04T03:00:00+00:00", "total_amount": 200, "payment_method": "wallet"},
            {"created_at": "2025-03-04T04:00:00+00:00", "total": 300, "payment_method": " Cash "},
            {"created_at": "2025-03-04T05:00:00+00:00", "total_amount": 400},
            {"created_at": "2025-03-04T16:59:00+00:00", "total_amount": 500, "payment_method": "cash"},
            {"created_at": "garbage", "total_amount": 9}, {"total_amount": 9}])");
        const QHash<QString, DailyRevenue> days = daysFromOrders(orders);
        QCOMPARE(days.size(), 1);
        const DailyRevenue d = days.value(QStringLiteral("2025-03-04"));
        // 100 + 200 + 300 + 400 + 500. The day list accepts "total" where total_amount is missing.
        QCOMPARE(d.revenue, 1500);
        QCOMPARE(d.orders, 5);
        // Cash is 300 + 400 + 500: here " Cash " is trimmed and matched without regard to case,
        // unlike a payment's method, and a missing method counts as cash.
        QCOMPARE(d.cashRevenue, 1200);
        // The 100 paid by card is counted under transfer in the day list. The wallet order of 200
        // is in neither figure, so 1,200 + 100 falls short of the revenue by 200.
        QCOMPARE(d.transferRevenue, 100);
        QCOMPARE(d.discount, 10);

        const QList<HourlyRevenue> hours = hoursFromOrders(orders);
        // There is one entry for each hour of the day, so the hour can serve as the index even
        // where nothing was sold.
        QCOMPARE(hours.size(), 24);
        QCOMPARE(hours.at(9), (HourlyRevenue{9, 100, 1}));
        QCOMPARE(hours.at(11), (HourlyRevenue{11, 0, 1}));  // only total_amount counts by the hour
        QCOMPARE(hours.at(23), (HourlyRevenue{23, 500, 1}));  // 23:59 local, 16:59 UTC
        QCOMPARE(emptyHours().at(5), (HourlyRevenue{5, 0, 0}));
    }

    void topProducts() {
        // Products p00 to p24 earn 1,000 to 25,000, one line each. The numbers are padded to two
        // digits so that the ids sort as text in the same order as by number.
        QJsonArray items;
        for (int i = 0; i < 25; ++i)
            items.append(QJsonObject{{"id", QStringLiteral("l%1").arg(i, 2, 10, QLatin1Char('0'))},
                                     {"product_id", QStringLiteral("p%1").arg(i, 2, 10, QLatin1Char('0'))},
                                     {"product_name", QStringLiteral("Món %1").arg(i)}, {"quantity", 1}, {"subtotal", 1000 * (i + 1)}});
        // A tie broken by name, then id; the name of a product is that of its first line by id.
        items.append(QJsonObject{{"id", "m1"}, {"product_id", "tie-b"}, {"name", "An"}, {"qty", 1.5}, {"subtotal", 100000}});
        items.append(QJsonObject{{"id", "m2"}, {"product_id", "tie-a"}, {"product_name", "An"}, {"quantity", 2}, {"subtotal", 100000}});
        // The product tie-c has two lines, 60,000 + 40,000, which makes it tie with the other two
        // at 100,000. Its name comes from line m0, and with no quantity on either line its
        // quantity is 0.
        items.append(QJsonObject{{"id", "m0"}, {"product_id", "tie-c"}, {"product_name", "Ăn"}, {"subtotal", 60000}});
        items.append(QJsonObject{{"id", "m3"}, {"product_id", "tie-c"}, {"product_name", "Bánh"}, {"subtotal", 40000}});
        // Without a product id the line is dropped. Otherwise its 999,999 would head the list.
        items.append(QJsonObject{{"id", "m4"}, {"product_id", ""}, {"subtotal", 999999}});
        QList<TopProduct> top = topProductsFromItems(items, std::nullopt, {});
        // Twenty is the default limit; there are 28 products with an id.
        QCOMPARE(top.size(), 20);
        // All three earn 100,000. "An" comes before "Ăn" by code point, and the two products named
        // "An" are then ordered by id, so tie-a leads although its line comes later.
        QCOMPARE(top.at(0), (TopProduct{"tie-a", "An", Decimal(2), 100000}));
        QCOMPARE(top.at(1), (TopProduct{"tie-b", "An", Decimal::fromUnits(1'500'000), 100000}));
        QCOMPARE(top.at(2), (TopProduct{"tie-c", "Ăn", Decimal(), 100000}));
        QCOMPARE(top.at(3).productId, QStringLiteral("p24"));
        // The three ties leave 17 places, which go to p24 down to p08.
        QCOMPARE(top.last().productId, QStringLiteral("p08"));

        // A category keeps the products of exactly that category; one without matches only "".
        const QHash<QString, QString> categories{{"p01", "Đồ uống"}, {"p02", "Đồ uống"}, {"p03", ""}};
        // The category filters but does not change the ranking: p02 with 3,000 stays ahead of p01
        // with 2,000.
        top = topProductsFromItems(items, QStringLiteral("Đồ uống"), categories);
        QCOMPARE(top.size(), 2);
        QCOMPARE(top.at(0).productId, QStringLiteral("p02"));
        // QString() here is a present but empty category, so it does filter, unlike std::nullopt,
        // which lets all categories through. Products that are missing from the category map count
        // as having none.
        top = topProductsFromItems(items, QString(), categories);
        QVERIFY(top.size() > 20 - 2);
        QVERIFY(std::none_of(top.begin(), top.end(), [](const TopProduct &p) { return p.productId == "p01"; }));
        // The fourth argument replaces the default limit.
        QCOMPARE(topProductsFromItems(items, std::nullopt, {}, 1).size(), 1);
    }

    void topProductsOfAnAnswerKeepItsOrder() {
        // The server's ranking is kept, so b with 10 stays ahead of a with 50. The element with an
        // empty id and the bare text are skipped, and a missing name becomes an empty text.
        const QList<TopProduct> top = topProductsFromAnswer(arr(R"([
            {"product_id": "b", "product_name": "Trà", "total_qty": "1.25", "total_revenue": 10},
            {"product_id": "", "total_revenue": 99}, "x",
            {"product_id": "a", "total_qty": 3, "total_revenue": 50}])"));
        QCOMPARE(top, (QList<TopProduct>{{"b", "Trà", Decimal::fromUnits(1'250'000), 10}, {"a", "", Decimal(3), 50}}));
    }

    void attendance() {
        // u2 has neither name nor role, to show the defaults, and the third entry cannot be
        // matched to a shift because it has no id.
        const QJsonArray staff = arr(R"([{"id": "u1", "name": "Lan", "role": "cashier"}, {"id": "u2"}, {"name": "no id"}])");
        const double shopLat = 10.7769, shopLng = 106.7009, farLat = 10.7787;
        // The measured distance, about 200.4 m, later serves as the radius itself, so the shift
        // lies exactly on the limit whatever the formula's last digits are.
        const double d = attendance::distanceMetres(farLat, shopLng, shopLat, shopLng);
        QJsonArray shifts;
        // A null clock_out stands for a shift that is still open, and a null coordinate for a
        // position that was not recorded.
        const auto shift = [&](const char *user, const char *in, QJsonValue out, bool late, QJsonValue lat, QJsonValue lng) {
            shifts.append(QJsonObject{{"user_id", user}, {"clock_in", in}, {"clock_out", out}, {"is_late", late},
                                      {"latitude", lat}, {"longitude", lng}});
        };
        shift("u1", "2025-03-04T01:00:00Z", "2025-03-04T05:30:00Z", false, shopLat, shopLng);  // 08:00–12:30 local
        shift("u1", "2025-03-04T06:00:00Z", "2025-03-04T06:00:59Z", true, farLat, shopLng);   // under a minute
        shift("u2", "2025-03-04T07:00:00Z", QJsonValue(), false, shopLat, QJsonValue());     // open, a latitude alone
        // u9 is not on the staff list but did work, so the shift must still be counted. The next
        // two, one without a user and one with an unreadable start, are left out, which gives 4
        // shifts in total.
        shift("u9", "2025-03-04T08:00:00Z", "2025-03-04T09:00:00Z", false, QJsonValue(), QJsonValue());
        shift("", "2025-03-04T08:00:00Z", "2025-03-04T09:00:00Z", false, QJsonValue(), QJsonValue());
        shift("u1", "not a time", "2025-03-04T09:00:00Z", false, QJsonValue(), QJsonValue());
        // Ends the open shift for the calculation: 07:00 to 09:15 is 135 minutes, or 2.25 hours.
        const QDateTime now = QDateTime::fromString("2025-03-04T09:15:00Z", Qt::ISODate);

        AttendanceReport r = attendanceReportOf(shifts, staff, shopLat, shopLng, d, now);  // exactly at the radius: not away
        QCOMPARE(r.totalShifts, 4);
        QCOMPARE(r.totalHours, Decimal::fromUnits(4'500'000 + 0 + 2'250'000 + 1'000'000));
        // Minutes are whole for each shift, so the 59 seconds count as 0.
        QCOMPARE(r.totalMinutes, 270 + 0 + 135 + 60);
        QCOMPARE(r.lateCount, 1);
        QCOMPARE(r.offLocationCount, 0);
        QCOMPARE(r.rows.size(), 3);
        QCOMPARE(r.rows.at(0), (StaffReportRow{"Lan", "cashier", 2, Decimal::fromUnits(4'500'000), 1, 0, 0, 270}));
        // A staff member without name and role gets the general name and the role cashier. The
        // third row, for a user outside the staff list, gets a label made from the id and the role
        // staff.
        QCOMPARE(r.rows.at(1), (StaffReportRow{"Nhân viên", "cashier", 1, Decimal::fromUnits(2'250'000), 0, 0, 1, 135}));
        // The shift without any position counts under missing GPS, as does the one with a latitude
        // alone in the row above. Neither counts as away from the shop.
        QCOMPARE(r.rows.at(2), (StaffReportRow{"Ẩn danh (u9)", "staff", 1, Decimal(1), 0, 0, 1, 60}));
        // With a radius of about 199.9 m the 200 m shift is now away. It belongs to Lan, hence row
        // 0.
        r = attendanceReportOf(shifts, staff, shopLat, shopLng, d - 0.5, now);
        QCOMPARE(r.offLocationCount, 1);
        QCOMPARE(r.rows.at(0).offLocation, 1);
        // Half a store position is as good as none: even a radius of 0 puts nobody away. Missing
        // GPS on a shift is still counted.
        r = attendanceReportOf(shifts, staff, std::nullopt, shopLng, 0, now);  // no store point: nobody away
        QCOMPARE(r.offLocationCount, 0);
        QCOMPARE(r.rows.at(1).noGps, 1);
    }

    // A shift the report reads without the roster's mark is judged as its row's badge judges it:
    // in whole metres, so 200.4 m from a 200 m radius is at the shop and 200.6 m is not.
    void theReportJudgesADistanceInWholeMetres_data() {
        // The decision turns between 200.45, which rounds to 200, and 200.55, which rounds to 201.
        // The rows keep clear of 200.5 itself by far more than the 0.001 m allowed for the
        // fixture's accuracy.
        QTest::addColumn<double>("metres");
        QTest::addColumn<bool>("away");
        QTest::newRow("199.6") << 199.6 << false;
        QTest::newRow("200.0") << 200.0 << false;
        QTest::newRow("200.4") << 200.4 << false;
        QTest::newRow("200.45") << 200.45 << false;
        QTest::newRow("200.55") << 200.55 << true;
        QTest::newRow("200.6") << 200.6 << true;
        QTest::newRow("250") << 250.0 << true;
    }
    void theReportJudgesADistanceInWholeMetres() {
        QFETCH(double, metres);
        QFETCH(bool, away);
        const double shopLat = 10.7769, shopLng = 106.7009;
        // Distance divided by the earth's radius is the angle in radians, then turned into
        // degrees: 200 m is about 0.0018°. Keeping the longitude makes the path a plain arc along
        // the meridian.
        const double lat = shopLat + metres / 6378137.0 * 180.0 / M_PI;  // due north
        const double d = attendance::distanceMetres(lat, shopLng, shopLat, shopLng);
        // Checks the fixture first: if the formula used another radius, the rows near the limit
        // would prove nothing.
        QVERIFY2(std::abs(d - metres) < 0.001, qPrintable(QString::number(d, 'f', 6)));
        // The shared rule is checked alone, and then through the report, so that the two cannot
        // drift apart.
        QCOMPARE(attendance::isOffLocation(d, 200), away);
        const QJsonArray shifts{QJsonObject{{"user_id", "u1"}, {"clock_in", "2025-03-04T01:00:00Z"}, {"clock_out", "2025-03-04T02:00:00Z"},
                                            {"is_late", false}, {"latitude", lat}, {"longitude", shopLng}}};
        const QJsonArray staff = arr(R"([{"id": "u1", "name": "Lan", "role": "cashier"}])");
        const AttendanceReport r = attendanceReportOf(shifts, staff, shopLat, shopLng, 200, QDateTime::fromString("2025-03-04T09:00:00Z", Qt::ISODate));
        QCOMPARE(r.offLocationCount, away ? 1 : 0);
        QCOMPARE(r.rows.at(0).offLocation, away ? 1 : 0);
    }

    // Hours are whole minutes ÷ 60 to the tenth, a half going up (9 minutes are 0.15 hours: 0.2).
    void hoursToTheTenth_data() {
        QTest::addColumn<qint64>("minutes");
        QTest::addColumn<QString>("text");
        // 435 minutes are 7.25 hours and give 7.3, while 434 are 7.23 and give 7.2. Up means
        // towards the larger number also below zero: -9 minutes are -0.15 hours and give -0.1,
        // unlike asDong, which rounds a half away from zero.
        for (const auto &[m, t] : QList<std::pair<qint64, QString>>{{0, "0.0"}, {2, "0.0"}, {3, "0.1"}, {9, "0.2"}, {60, "1.0"},
                                                                    {435, "7.3"}, {434, "7.2"}, {749, "12.5"}, {-9, "-0.1"}})
            QTest::newRow(qPrintable(QString::number(m))) << m << t;
    }
    void hoursToTheTenth() {
        QFETCH(qint64, minutes);
        QFETCH(QString, text);
        QCOMPARE(hoursText(minutes), text);
    }

    void purchases() {
        // Voucher b has no amount. It adds nothing to the total but still counts as a voucher.
        const PurchaseSummary p = purchaseSummaryOf(arr(R"([{"id": "a", "total_amount": 1000.5}, {"id": "b"}])"),
            arr(R"([{"product_name": "Sữa", "quantity": 1.5, "subtotal": 600}, {"quantity": 2, "subtotal": 50},
                    {"product_name": "Sữa", "quantity": "1", "subtotal": 400}])"));
        // Purchase totals keep their fraction; 1000.5 is not rounded to whole đồng.
        QCOMPARE(p.total, Decimal::fromUnits(1'000'500'000));
        QCOMPARE(p.vouchers, 2);
        // Lines are merged by product name: 1.5 + 1 = 2.5 and 600 + 400 = 1,000, with the quantity
        // read from a number or a text. A line without a name goes under "?".
        QCOMPARE(p.top, (QList<PurchaseSummary::Line>{{"Sữa", Decimal::fromUnits(2'500'000), Decimal(1000)}, {"?", Decimal(2), Decimal(50)}}));
    }

    void categories() {
        // Blank entries and the second "Trà" are dropped, but " Cà phê" keeps its leading space
        // and so sorts first. "Ăn vặt" comes after "Zed" because the order goes by code point and
        // not by the Vietnamese alphabet.
        QCOMPARE(sortedCategories({"Trà", " ", "", "Bánh", "Trà", "Ăn vặt", "Zed", " Cà phê"}),
                 (QStringList{" Cà phê", "Bánh", "Trà", "Zed", "Ăn vặt"}));
        QCOMPARE(normalizedCategory(QStringLiteral("  Trà ")), std::optional<QString>(QStringLiteral("Trà")));
        // A category of nothing but spaces is the same as no category, so both calls end in
        // std::nullopt.
        QCOMPARE(normalizedCategory(QStringLiteral("   ")), std::nullopt);
        QCOMPARE(normalizedCategory(std::nullopt), std::nullopt);
        QVERIFY(codePointLess(QStringLiteral("Z"), QStringLiteral("Ă")));
    }
};

// Runs the tests with a core application only, so no display is needed. The moc file has to be
// included below because the Q_OBJECT class is defined in this source and not in a header.
QTEST_GUILESS_MAIN(TestDashboardStats)
#include "test_dashboard_stats.moc"
