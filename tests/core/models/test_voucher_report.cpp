// Voucher use as the report's voucher tab counts it: codes from order notes, the labels of bills
// and tables, staff names with their fallbacks, and the grouping and order of uses. Local time is
// Asia/Ho_Chi_Minh.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include "core/models/voucher_report.h"

namespace {

// Malformed JSON gives an empty object here and raises no error, so a typo in a literal shows up
// later as missing fields, not as a parse failure.
QJsonObject obj(const char *json) { return QJsonDocument::fromJson(json).object(); }
QJsonArray arr(const char *json) { return QJsonDocument::fromJson(json).array(); }

// Handed to voucherReportOf as the present. Being fixed, it gives rows without a usable created_at
// a time that can be compared exactly.
const QDateTime kNow(QDate(2025, 3, 9), QTime(15, 20));

}  // namespace

// QTest runs the private slots one by one. A slot ending in _data fills the table for the slot of
// the same name without the ending, which then runs once per row.
class TestVoucherReport : public QObject {
    Q_OBJECT
private slots:
    // The code comes back trimmed and in capitals. In brackets it reaches to the closing bracket,
    // inner blanks included; after a bare name it ends at the first blank, so "vip-01 cho khách
    // VIP" gives VIP-01. The bracketed form is preferred even where the named code stands first,
    // as with AAA and BBB.
    void codesFromNotes_data() {
        QTest::addColumn<QString>("note");
        QTest::addColumn<QString>("code");
        QTest::newRow("bracketed, blanks inside") << "Khách quen [voucher: tet2025 ]" << "TET2025";
        QTest::newRow("bracketed, capitals") << "[VOUCHER:SALE10]" << "SALE10";
        QTest::newRow("bracketed keeps inner blanks") << "[Voucher: giam 5k]" << "GIAM 5K";
        QTest::newRow("named code before more words") << "Mã giảm giá: vip-01 cho khách VIP" << "VIP-01";
        QTest::newRow("named in capitals") << "MÃ GIẢM GIÁ: abc" << "ABC";
        QTest::newRow("coupon word") << "coupon:Summer_5 ok" << "SUMMER_5";
        QTest::newRow("bracket wins over a later name") << "Coupon: AAA [Voucher: BBB]" << "BBB";
        QTest::newRow("name without a code") << "Voucher: " << "";
        QTest::newRow("neither pattern") << "giảm 10% cho khách" << "";
        QTest::newRow("empty bracket") << "[Voucher: ]" << "";
        QTest::newRow("empty note") << "" << "";
    }
    void codesFromNotes() {
        QFETCH(QString, note);
        QFETCH(QString, code);
        QCOMPARE(voucher_report::codeFromNote(note), code);
    }

    // A settlement label takes the first six characters of the id in capitals, so qr5t8w2z-aaaa
    // becomes QRT-QR5T8W. An order without a number takes the first eight with their case kept:
    // mz4k9q7wxy becomes mz4k9q7w. Shorter ids are used whole.
    void labels_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("label");
        QTest::newRow("four-character settlement id") << "settlement" << "kq12" << "QRT-KQ12";
        QTest::newRow("long settlement id") << "settlement" << "qr5t8w2z-aaaa" << "QRT-QR5T8W";
        QTest::newRow("at a known table") << "table:Bàn 5" << "qr5t8w2z-aaaa" << "Bàn 5 (QRT-QR5T8W)";
        QTest::newRow("order number") << "order" << R"({"id":"mz4k9q7wxy","order_number":"MV-20250309-7"})" << "MV-20250309-7";
        QTest::newRow("order without number") << "order" << R"({"id":"mz4k9q7wxy"})" << "mz4k9q7w";
        QTest::newRow("order number null") << "order" << R"({"id":"mz4k9q7wxy","order_number":null})" << "mz4k9q7w";
        QTest::newRow("eight-character id whole") << "order" << R"({"id":"abcdEFGH"})" << "abcdEFGH";
        QTest::newRow("short id whole") << "order" << R"({"id":"ab1"})" << "ab1";
    }
    void labels() {
        QFETCH(QString, kind);
        QFETCH(QString, input);
        QFETCH(QString, label);
        // For an order the input is a whole JSON row, for the other kinds just the id. mid(6)
        // drops the six characters of "table:" and leaves the table name.
        if (kind == QLatin1String("order")) QCOMPARE(voucher_report::orderLabel(obj(input.toUtf8().constData())), label);
        else if (kind.startsWith(QLatin1String("table:"))) QCOMPARE(voucher_report::settlementLabel(kind.mid(6), input), label);
        else QCOMPARE(voucher_report::settlementLabel(std::nullopt, input), label);
    }

    // A name of blanks counts as missing, just like null; then the trimmed label is used, and last
    // the plain word Bàn.
    void tableNames() {
        QCOMPARE(voucher_report::tableName(obj(R"({"name":"  Bàn 5 ","label":"B5"})")), QStringLiteral("Bàn 5"));
        QCOMPARE(voucher_report::tableName(obj(R"({"name":"  ","label":" B5 "})")), QStringLiteral("B5"));
        QCOMPARE(voucher_report::tableName(obj(R"({"name":null,"label":""})")), QStringLiteral("Bàn"));
    }

    // A name found under either id beats a code made from an id, so the unnamed primary u-7f3a9c
    // still gives Minh. Without a name, the first non-empty id supplies its last four characters
    // in capitals, NV-3A9C, while the short u1 is kept as it is. The fallback text is for rows
    // where neither id holds anything.
    void staff_data() {
        QTest::addColumn<QString>("primary");
        QTest::addColumn<QString>("secondary");
        QTest::addColumn<QString>("fallback");
        QTest::addColumn<QString>("shown");
        // "-" stands for no id at all.
        QTest::newRow("primary named") << "u-lan" << "u-minh" << "Thu ngân" << "Lan";
        QTest::newRow("secondary named") << "u-7f3a9c" << "u-minh" << "Thu ngân" << "Minh";
        QTest::newRow("no name, long id") << "u-7f3a9c" << "-" << "Thu ngân" << "NV-3A9C";
        QTest::newRow("no name, short id") << "u1" << "-" << "Thu ngân" << "NV-u1";
        QTest::newRow("empty primary, secondary id") << "" << "w-00ab12" << "Thu ngân" << "NV-AB12";
        QTest::newRow("no id, order") << "-" << "-" << "Thu ngân" << "Thu ngân";
        QTest::newRow("no id, settlement") << "-" << "" << "Thu ngân bàn" << "Thu ngân bàn";
        QTest::newRow("empty name falls through") << "u-blank" << "-" << "Thu ngân" << "NV-LANK";
    }
    void staff() {
        QFETCH(QString, primary);
        QFETCH(QString, secondary);
        QFETCH(QString, fallback);
        QFETCH(QString, shown);
        const QHash<QString, QString> names{{QStringLiteral("u-lan"), QStringLiteral("Lan")},
                                            {QStringLiteral("u-minh"), QStringLiteral("Minh")},
                                            {QStringLiteral("u-blank"), QString()}};
        // An empty string goes through as an id that is present but empty, a different input from
        // no id at all.
        auto id = [](const QString &s) { return s == QLatin1String("-") ? std::nullopt : std::optional<QString>(s); };
        QCOMPARE(voucher_report::resolveStaff(names, id(primary), id(secondary), fallback), shown);
    }

    // Staff rows first, then members by member or user id, then accounts; a phone stands in for a
    // missing name.
    void namesFromTheThreeSources() {
        QHash<QString, QString> names;
        // Row b has a blank name and row c none. Neither leaves an entry, so unnamed() still hands
        // both ids on to the later sources.
        voucher_report::addStaffMemberNames(names, arr(R"([{"id":"a","name":" Lan "},{"id":"b","name":"  "},{"id":"c"}])"));
        QCOMPARE(names, (QHash<QString, QString>{{"a", "Lan"}}));
        const QStringList ids{"a", "b", "c", "d", "m1"};
        QCOMPARE(voucher_report::unnamed(names, ids), (QStringList{"b", "c", "d", "m1"}));
        const QStringList rest = voucher_report::unnamed(names, ids);
        // The j delimiter is needed because the text contains a closing parenthesis followed by a
        // quote, which would end a plain raw string early. The last argument limits whose names
        // are wanted: a already has one and z was not asked for, so neither gets a name here.
        voucher_report::addMemberNames(names,
                                       arr(R"j([{"id":"m1","user_id":"b","display_name":"Bình (quầy)","user_accounts":{"display_name":"Bình"}},)j"
                                           R"({"id":"m2","user_id":"c","display_name":null,"user_accounts":{"display_name":null,"phone":"+84901234567"}},)"
                                           R"({"id":"m3","user_id":"a","user_accounts":{"display_name":"Không dùng"}},)"
                                           R"({"id":"m4","user_id":"z","user_accounts":{"display_name":"Người khác"}}])"),
                                       QSet<QString>(rest.cbegin(), rest.cend()));
        // One member row names two ids, its own m1 and the user id b, and the account's Bình goes
        // before the member's Bình (quầy).
        QCOMPARE(names.value("m1"), QStringLiteral("Bình"));
        QCOMPARE(names.value("b"), QStringLiteral("Bình"));
        QCOMPARE(names.value("c"), QStringLiteral("NV (+84901234567)"));
        QCOMPARE(names.value("a"), QStringLiteral("Lan"));  // not looked for again
        QVERIFY(!names.contains("z"));
        voucher_report::addAccountNames(names, arr(R"([{"id":"d","display_name":" ","phone":"0912"},{"id":"e","display_name":null,"phone":" "}])"));
        QCOMPARE(names.value("d"), QStringLiteral("NV (0912)"));
        QVERIFY(!names.contains("e"));
    }

    void staffIdsAreTrimmedOfBlanksAndRepeats() {
        VoucherSources s;
        s.orders = arr(R"([{"id":"o1","staff_id":"u1","waiter_id":"w1"},{"id":"o2","staff_id":"  ","waiter_id":"u1"}])");
        s.settlements = arr(R"([{"id":"s1","session_id":"ss1","cashier_staff_id":"c1"},{"id":"s2","session_id":"ss1","cashier_staff_id":null}])");
        s.sessions.insert("ss1", obj(R"({"id":"ss1","table_id":"t1","waiter_id":"w2"})"));
        // Orders come first, then settlements, then sessions, with staff_id before waiter_id. The
        // blank staff_id, the null cashier and the second u1 drop out.
        QCOMPARE(voucher_report::staffIdsOf(s), (QStringList{"u1", "w1", "c1", "w2"}));
        QCOMPARE(voucher_report::sessionIdsOf(s.settlements), QStringList{"ss1"});
        QCOMPARE(voucher_report::tableIdsOf(s.sessions, {"ss1", "unknown"}), QStringList{"t1"});
    }

    // The amounts and which rows count.
    void whichRowsCount() {
        VoucherSources s;
        // s-sale counts 20000 because coupon_discount goes before discount; s-nocoupon lacks it
        // and counts its discount of 5000. In s-zero the 0 is a present value, so there is no
        // fallback to 7000 and the row is left out. A blank code or an empty id also drops a row.
        // The text 2500.5 is read as a number and rounded to 2501.
        s.settlements = arr(R"([
            {"id":"s-sale","session_id":"ss1","coupon_code":"  sale10 ","coupon_discount":20000,"discount":99000,"created_at":"2025-03-09T03:00:00Z"},
            {"id":"s-nocoupon","coupon_code":"SALE10","discount":5000,"created_at":"2025-03-09T02:00:00Z"},
            {"id":"s-zero","coupon_code":"SALE10","coupon_discount":0,"discount":7000},
            {"id":"s-blank","coupon_code":"  ","coupon_discount":1000},
            {"id":"","coupon_code":"SALE10","coupon_discount":1000},
            {"id":"s-half","coupon_code":"HALF","coupon_discount":"2500.5","created_at":"2025-03-09T01:00:00Z"}])");
        // Only o-note counts. o-session is listed in sessionOrderIds and the order s-sale shares
        // its id with a settlement; counting these two would add 50000 to SALE10. o-plain has no
        // code and o-zero no discount.
        s.orders = arr(R"([
            {"id":"o-note","order_number":"MV-1","discount":15000,"note":"[Voucher: sale10]","created_at":"2025-03-09T04:00:00Z","staff_id":"u-7f3a9c"},
            {"id":"o-session","discount":30000,"note":"[Voucher: SALE10]"},
            {"id":"s-sale","discount":20000,"note":"[Voucher: SALE10]"},
            {"id":"o-plain","discount":9000,"note":"khách quen"},
            {"id":"o-zero","discount":0,"note":"[Voucher: SALE10]"}])");
        s.sessions.insert("ss1", obj(R"({"id":"ss1","table_id":"t1","waiter_id":"w-lan"})"));
        s.tableNames.insert("t1", QStringLiteral("Bàn 5"));
        s.sessionOrderIds.insert("o-session");
        s.staffNames.insert("w-lan", QStringLiteral("Lan"));
        const VoucherReport r = voucher_report::voucherReportOf(s, kNow);
        QCOMPARE(r.totalOrders, 4);
        QCOMPARE(r.totalDiscount, 20000 + 5000 + 2501 + 15000);
        QCOMPARE(r.groups.size(), 2);
        const VoucherGroup &sale = r.groups.at(0);
        QCOMPARE(sale.code, QStringLiteral("SALE10"));
        QCOMPARE(sale.useCount, 3);
        QCOMPARE(sale.discountTotal, 40000);
        QStringList ids;
        for (const VoucherUseRow &u : sale.uses) ids << u.id;
        QCOMPARE(ids, (QStringList{"o-note", "s-sale", "s-nocoupon"}));  // newest first
        QCOMPARE(sale.uses.at(0).label, QStringLiteral("MV-1"));
        QCOMPARE(sale.uses.at(0).staff, QStringLiteral("NV-3A9C"));
        // 04:00 UTC is 11:00 at UTC+7. The expected value is built in the process's local zone, so
        // the check depends on that zone.
        QCOMPARE(sale.uses.at(0).createdAt, QDateTime(QDate(2025, 3, 9), QTime(11, 0)));
        QCOMPARE(sale.uses.at(1).label, QStringLiteral("Bàn 5 (QRT-S-SALE)"));
        QCOMPARE(sale.uses.at(1).staff, QStringLiteral("Lan"));  // the session's waiter
        QCOMPARE(sale.uses.at(1).amount, 20000);
        QCOMPARE(sale.uses.at(2).label, QStringLiteral("QRT-S-NOCO"));
        // With neither cashier nor session there is no id to name, and a bill's fallback wording
        // differs from the Thu ngân of an order.
        QCOMPARE(sale.uses.at(2).staff, QStringLiteral("Thu ngân bàn"));
        QCOMPARE(sale.uses.at(2).amount, 5000);
        QCOMPARE(r.groups.at(1).code, QStringLiteral("HALF"));
        QCOMPARE(r.groups.at(1).discountTotal, 2501);
    }

    // Groups by total, whatever their number of uses; a missing time is the present.
    void groupsByTotal() {
        VoucherSources s;
        // MANY adds up to 3 x 40000 = 120000 and goes before FIFTY, although FIFTY has the larger
        // single use and the first row. The lower-case many joins the same group.
        s.orders = arr(R"([
            {"id":"o1","discount":50000,"note":"[Voucher: FIFTY]","created_at":"2025-03-09T01:00:00Z"},
            {"id":"o2","discount":40000,"note":"[Voucher: MANY]","created_at":"2025-03-09T01:00:00Z"},
            {"id":"o3","discount":40000,"note":"Voucher: many","created_at":"garbage"},
            {"id":"o4","discount":40000,"note":"Coupon: MANY"}])");
        const VoucherReport r = voucher_report::voucherReportOf(s, kNow);
        QCOMPARE(r.groups.size(), 2);
        QCOMPARE(r.groups.at(0).code, QStringLiteral("MANY"));
        QCOMPARE(r.groups.at(0).discountTotal, 120000);
        QCOMPARE(r.groups.at(1).discountTotal, 50000);
        // o3 has an unreadable time and o4 none, so both take kNow and sort above o2. Which of the
        // two comes first is not checked.
        QCOMPARE(r.groups.at(0).uses.at(0).createdAt, kNow);
        QCOMPARE(r.groups.at(0).uses.at(0).staff, QStringLiteral("Thu ngân"));
        QCOMPARE(r.groups.at(0).uses.last().id, QStringLiteral("o2"));
    }
};

QTEST_MAIN(TestVoucherReport)
#include "test_voucher_report.moc"
