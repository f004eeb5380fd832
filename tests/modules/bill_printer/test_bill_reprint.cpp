// The receipt a past bill is printed again as.
#include <QtTest>

#include "modules/bill_printer/services/bill_reprint_service.h"
#include "tests/support/decimal_text.h"

// Feeds past orders to buildReprintBill and checks the receipt that comes back. The amounts test
// varies only the sums; receiptFields fixes them and looks at the texts and optional fields.
class TestBillReprint : public QObject {
    Q_OBJECT

    static ReprintSource source(qint64 subtotal, qint64 surcharge, qint64 total) {
        // The two lines come to 250000 + 2 × 5000 = 260000, the subtotal that the tests pass in.
        // The sums are set separately, so a case can change them without touching the lines.
        ReprintSource s;
        s.orderNumber = QStringLiteral("MV-20260305-41");
        s.paidTime = QDateTime(QDate(2026, 3, 5), QTime(12, 30), Qt::LocalTime);
        s.tableLabel = QStringLiteral("Bàn 7");
        s.lines = {{QStringLiteral("Lẩu thái"), 1, 250000}, {QStringLiteral("Trà đá"), 2, 5000}};
        s.subtotal = dong(subtotal);
        s.surcharge = dong(surcharge);
        s.total = dong(total);
        s.paymentMethod = QStringLiteral("cash");
        return s;
    }

private Q_SLOTS:
    // The expected discount is what remains of subtotal plus surcharge after the total, and never
    // less than 0. For example, 260000 + 26000 - 276000 gives 10000, while a total of 300000 would
    // give -14000 and so counts as 0.
    void amounts_data() {
        QTest::addColumn<qint64>("subtotal");
        QTest::addColumn<qint64>("surcharge");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<int>("lines");
        QTest::addColumn<qint64>("discount");
        QTest::newRow("plain") << qint64(260000) << qint64(0) << qint64(260000) << 2 << qint64(0);
        QTest::newRow("discounted") << qint64(260000) << qint64(0) << qint64(240000) << 2 << qint64(20000);
        QTest::newRow("surcharge and discount") << qint64(260000) << qint64(26000) << qint64(276000) << 3 << qint64(10000);
        QTest::newRow("total above subtotal and surcharge") << qint64(260000) << qint64(26000) << qint64(300000) << 3 << qint64(0);
        // The surcharge still enters the sum with its sign: 260000 - 1000 - 259000 is 0. Left out,
        // it would show a false discount of 1000.
        QTest::newRow("negative surcharge is no line") << qint64(260000) << qint64(-1000) << qint64(259000) << 2 << qint64(0);
    }
    void amounts() {
        QFETCH(qint64, subtotal);
        QFETCH(qint64, surcharge);
        QFETCH(qint64, total);
        QFETCH(int, lines);
        QFETCH(qint64, discount);
        const BillData bill = buildReprintBill(source(subtotal, surcharge, total), QStringLiteral("Quán Lan"), QString(), QString());
        QCOMPARE(bill.items.size(), lines);
        QCOMPARE(bill.subtotal, dong(subtotal));
        QCOMPARE(bill.total, dong(total));
        QCOMPARE(bill.discount, dong(discount));
        // A positive surcharge is added as a third item behind the two ordered ones, while the
        // subtotal stays without it.
        if (lines == 3) QCOMPARE(bill.items.last(), (BillItem{kSurchargeLineName, 1, dong(surcharge), std::nullopt, "bep_nong"}));
    }

    void receiptFields() {
        const BillData bill =
            buildReprintBill(source(260000, 0, 260000), QStringLiteral("Quán Lan"), QStringLiteral("12 Lê Lợi"), QString());
        // The order number carries the reprint mark, so the paper can be told from the first
        // receipt.
        QCOMPARE(bill.orderNumber, QStringLiteral("MV-20260305-41 · BẢN IN LẠI"));
        QCOMPARE(bill.shopName, QStringLiteral("Quán Lan"));
        QCOMPARE(bill.shopAddress, std::optional<QString>("12 Lê Lợi"));
        // The empty phone text passed in becomes an absent value, not an empty one.
        QCOMPARE(bill.shopPhone, std::optional<QString>());
        QCOMPARE(bill.tableLabel, std::optional<QString>("Bàn 7"));
        // The receipt shows the time of payment, not that of the reprint.
        QCOMPARE(bill.createdAt, QDateTime(QDate(2026, 3, 5), QTime(12, 30), Qt::LocalTime));
        QCOMPARE(bill.items.first(), (BillItem{"Lẩu thái", 1, 250000, std::nullopt, "bep_nong"}));
        QCOMPARE(bill.paymentMethod, std::optional<QString>("cash"));
        QCOMPARE(bill.billType, BillType::receipt);
        QVERIFY(!bill.note && !bill.staffName && !bill.earnedPoints);
    }
};

QTEST_GUILESS_MAIN(TestBillReprint)
#include "test_bill_reprint.moc"
