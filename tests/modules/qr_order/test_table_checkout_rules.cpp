// The checkout's rules as tables: the sheet's figures in whole đồng, the intent read from the
// sheet's result, the settled reply's details and receipt label, and the users' texts of codes.
#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

#include "modules/qr_order/services/qr_error_code.h"
#include "modules/qr_order/services/table_checkout.h"
#include "modules/qr_order/services/table_checkout_figures.h"

using namespace table_checkout_figures;

using Amounts = QList<qint64>;

// The slots ending in _data fill the table for the test of the same name, which runs once per row.
// The functions under test are called directly, with no sheet, storage or network. Amounts are
// cast to qint64 because Qt Test checks a streamed value's type against its column, and a plain
// int would not match.
class TestTableCheckoutRules : public QObject {
    Q_OBJECT
private slots:
    void quick_data() {
        QTest::addColumn<qint64>("due");
        QTest::addColumn<Amounts>("chips");
        // The first chip is the exact amount due, followed by the notes above it in rising order,
        // five chips at most. For 8 000 the list therefore stops at 100 000, while 35 000 still
        // reaches 500 000.
        QTest::newRow("35 000") << qint64(35000) << Amounts{35000, 50000, 100000, 200000, 500000};
        QTest::newRow("8 000") << qint64(8000) << Amounts{8000, 10000, 20000, 50000, 100000};
        // An amount that is itself a note appears once, not as the exact amount and again as a
        // note.
        QTest::newRow("a note itself") << qint64(10000) << Amounts{10000, 20000, 50000, 100000, 200000};
        QTest::newRow("nothing due") << qint64(0) << Amounts{};
        // With no note above the amount, only the exact amount is offered; with nothing due there
        // is no chip at all.
        QTest::newRow("above every note") << qint64(620000) << Amounts{620000};
        QTest::newRow("between the last two") << qint64(250000) << Amounts{250000, 500000};
    }
    void quick() {
        QFETCH(qint64, due);
        QFETCH(Amounts, chips);
        QCOMPARE(quickAmounts(due), chips);
    }

    void voucher_data() {
        QTest::addColumn<qint64>("total");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("value");
        QTest::addColumn<qint64>("cap");  // -1: none
        QTest::addColumn<qint64>("discount");
        // 10% of 500 000 is 50 000, which the cap cuts to 20 000. In the row with a total of 100
        // 000 the share of 10 000 is below the cap and stays.
        QTest::newRow("10% capped at 20 000") << qint64(500000) << "percent" << "10" << qint64(20000) << qint64(20000);
        QTest::newRow("10% without cap") << qint64(500000) << "percent" << "10" << qint64(-1) << qint64(50000);
        QTest::newRow("cap above the share") << qint64(100000) << "percent" << "10" << qint64(20000) << qint64(10000);
        // A cap of 0 is a real cap and allows no discount; it must not be read as having none.
        QTest::newRow("cap of 0") << qint64(500000) << "percent" << "10" << qint64(0) << qint64(0);
        // 7.5% of 125 500 is 9 412.5, and the half is rounded up to 9 413.
        QTest::newRow("odd percent, whole đồng") << qint64(125500) << "percent" << "7.5" << qint64(-1) << qint64(9413);
        // A fixed voucher is limited to the total, so 50 000 on a bill of 30 000 takes off 30 000.
        // A negative value takes off nothing and does not raise the bill.
        QTest::newRow("fixed above the total") << qint64(30000) << "fixed" << "50000" << qint64(-1) << qint64(30000);
        QTest::newRow("fixed") << qint64(300000) << "fixed" << "25000" << qint64(-1) << qint64(25000);
        QTest::newRow("negative value") << qint64(300000) << "fixed" << "-5000" << qint64(-1) << qint64(0);
        // A voucher written with a fraction of a đồng is taken as the back end books it.
        QTest::newRow("fixed with half a đồng") << qint64(300000) << "fixed" << "15000.5" << qint64(-1) << qint64(15001);
        QTest::newRow("fixed under half a đồng") << qint64(300000) << "fixed" << "15000.4" << qint64(-1) << qint64(15000);
    }
    void voucher() {
        QFETCH(qint64, total);
        QFETCH(QString, type);
        QFETCH(QString, value);
        QFETCH(qint64, cap);
        QFETCH(qint64, discount);
        // The table marks a missing cap with -1, as 0 already has a meaning; here it becomes the
        // empty optional the function expects.
        const std::optional<qint64> max = cap < 0 ? std::nullopt : std::optional<qint64>(cap);
        QCOMPARE(voucherDiscount(total, type, *Decimal::parse(value), max), discount);
    }

    void points_data() {
        QTest::addColumn<qint64>("customer");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("rate");
        QTest::addColumn<qint64>("used");
        // Only whole points count: 125 500 / 1 000 is 125.5, so 125 can be used, even with 300 on
        // the account.
        QTest::newRow("125 500 at 1 000") << qint64(300) << qint64(125500) << qint64(1000) << qint64(125);
        QTest::newRow("fewer points than the total") << qint64(80) << qint64(125500) << qint64(1000) << qint64(80);
        // A rate of 0 gives no points instead of a division by zero.
        QTest::newRow("no rate") << qint64(80) << qint64(125500) << qint64(0) << qint64(0);
        QTest::newRow("negative balance") << qint64(-5) << qint64(125500) << qint64(1000) << qint64(0);
    }
    void points() {
        QFETCH(qint64, customer);
        QFETCH(qint64, total);
        QFETCH(qint64, rate);
        QFETCH(qint64, used);
        QCOMPARE(pointsCeiling(customer, total, rate), used);
    }

    void due_data() {
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("voucher");
        QTest::addColumn<qint64>("points");
        QTest::addColumn<qint64>("surcharge");
        QTest::addColumn<qint64>("due");
        // 500 000 - 20 000 - 10 points at 1 000 + 15 000 = 485 000.
        QTest::newRow("all four") << qint64(500000) << qint64(20000) << qint64(10) << qint64(15000) << qint64(485000);
        QTest::newRow("discounts above the total") << qint64(100000) << qint64(60000) << qint64(50) << qint64(0) << qint64(0);
        // The discounts take 110 000 off 100 000, and with the surcharge the sum is -5 000, which
        // ends at 0. Raising the sum to 0 before adding the surcharge would ask for 5 000.
        QTest::newRow("a surcharge does not lift a negative sum") << qint64(100000) << qint64(60000) << qint64(50) << qint64(5000)
                                                              << qint64(0);
    }
    void due() {
        QFETCH(qint64, total);
        QFETCH(qint64, voucher);
        QFETCH(qint64, points);
        QFETCH(qint64, surcharge);
        QFETCH(qint64, due);
        // The rate of 1 000 đồng per point is fixed here and is not a column of the table.
        QCOMPARE(amountDue(total, voucher, points, 1000, surcharge), due);
    }

    void changeBack() {
        QCOMPARE(change(500000, 485000), qint64(15000));
        // Cash below the amount due gives no change, rather than -85 000.
        QCOMPARE(change(400000, 485000), qint64(0));
    }

    void intentFromTheSheet() {
        const QJsonObject result{{"pay", "transfer"}, {"customerId", "c1"}, {"ptsUsed", 12}, {"discount", 32000},
                                 {"couponCode", "GIAM10"}, {"surcharge", 15000}};
        const CheckoutIntent i = CheckoutIntent::fromSheetResult(result, 500000);
        QCOMPARE(i.paymentMethod, QStringLiteral("transfer"));
        QCOMPARE(i.customerId, std::optional<QString>(QStringLiteral("c1")));
        QCOMPARE(i.pointsUsed, 12);
        QCOMPARE(i.discount, Decimal(32000));
        QCOMPARE(i.couponCode, std::optional<QString>(QStringLiteral("GIAM10")));
        QCOMPARE(i.surcharge, Decimal(15000));
        // 500 000 - 32 000; the surcharge of 15 000 is kept apart and is not in this figure.
        QCOMPARE(i.amountBeforeSurcharge, Decimal(468000));
        // A discount above the total leaves nothing before the surcharge; absent keys take defaults.
        const CheckoutIntent d = CheckoutIntent::fromSheetResult(QJsonObject{{"discount", 90000}}, 50000);
        QCOMPARE(d.paymentMethod, QStringLiteral("cash"));
        QCOMPARE(d.amountBeforeSurcharge, Decimal(0));
        // Absent keys have to give empty optionals, not empty strings, so that no customer and no
        // coupon can be told from a given one.
        QVERIFY(!d.customerId);
        QVERIFY(!d.couponCode);
    }

    void receiptLabel_data() {
        QTest::addColumn<QJsonArray>("orders");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("label");
        // Order numbers may come as JSON numbers or as strings; both are joined as text with " +
        // ".
        QTest::newRow("two orders") << QJsonArray{12, 13} << "abcdef12-3456" << "12 + 13";
        QTest::newRow("empty ones dropped") << QJsonArray{"", "HD-7"} << "abcdef12-3456" << "HD-7";
        // Without an order number the label is the first eight characters of the settlement id in
        // upper case; a shorter id is used whole.
        QTest::newRow("none: the id's head") << QJsonArray{} << "abcdef12-3456" << "ABCDEF12";
        QTest::newRow("a short id") << QJsonArray{} << "ab1" << "AB1";
    }
    void receiptLabel() {
        QFETCH(QJsonArray, orders);
        QFETCH(QString, id);
        QFETCH(QString, label);
        const SettlementDetails d = SettlementDetails::fromData(
            QJsonObject{{"settlement_id", id}, {"order_numbers", orders}, {"total_amount", 480000}, {"is_replay", true}});
        QCOMPARE(d.receiptLabel(), label);
        QCOMPARE(d.total, Decimal(480000));
        QVERIFY(d.isReplay);
    }

    void userTexts_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("text");
        // A code with its own text wins over the server's message, so the users see the longer
        // sentence here and not the one passed in.
        QTest::newRow("settled elsewhere") << "SESSION_ALREADY_SETTLED" << "Bàn này đã được thanh toán."
                                           << "Phiên bàn này đã được thanh toán quyết toán trước đó.";
        QTest::newRow("in progress") << "CHECKOUT_IN_PROGRESS" << "" << "Bàn này đang được xử lý thanh toán. Vui lòng chờ.";
        QTest::newRow("both coupon types") << "INVALID_COUPON_TYPE" << "" << "Thông tin mã giảm giá không hợp lệ.";
        // An unlisted code falls back to the server's message, and the last row, with neither, to
        // the general text.
        QTest::newRow("no row: the server's") << "NOT_RECONCILED" << "Chưa đối soát." << "Chưa đối soát.";
        QTest::newRow("nothing at all") << "" << "" << "Đã xảy ra lỗi. Vui lòng thử lại!";
    }
    void userTexts() {
        QFETCH(QString, code);
        QFETCH(QString, server);
        QFETCH(QString, text);
        // An empty server column stands for no message at all; it is passed as nullopt.
        QCOMPARE(QrErrorCode::toUserMessage(code, server.isEmpty() ? std::nullopt : std::optional<QString>(server)), text);
    }
};

QTEST_GUILESS_MAIN(TestTableCheckoutRules)
#include "test_table_checkout_rules.moc"
