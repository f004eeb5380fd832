/*
 * Checks the arithmetic behind a sale: the posmoney rules for quantities, line amounts,
 * percentages, points and bonus caps, and the figures CartState, WalletSplit and the takeaway
 * counter derive. Many rows come from a JSON table on disk and the others are written out here,
 * chosen around rounding and the limits of 64 bits. A data function fills the rows, and the test
 * of the same name fetches each one and compares. Carts are built by hand with no notifier, so the
 * tests share no state.
 */
#include <QFile>
#include <QFileInfo>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QTimeZone>

#include "modules/pos/models/cart_state.h"
#include "core/models/pos_money.h"
#include "tests/support/decimal_text.h"

namespace {

// Finds the table through MELVORA_SOURCE_DIR or, when that is empty, by going three directories up
// from this source file. The fallback relies on the path the compiler recorded, so a build moved
// elsewhere needs the variable. A table that cannot be opened aborts the run instead of leaving
// the tests without rows.
QJsonObject moneyCases() {
    QString root = qEnvironmentVariable("MELVORA_SOURCE_DIR");
    if (root.isEmpty()) root = QFileInfo(QStringLiteral(__FILE__)).absoluteDir().filePath("../../..");
    QFile file(root + "/tests/support/pg/pos_money_cases.json");
    if (!file.open(QIODevice::ReadOnly)) qFatal("no money case table at %s", qPrintable(file.fileName()));
    return QJsonDocument::fromJson(file.readAll()).object();
}

Decimal dec(const QString &text) { return *Decimal::parse(text); }

// One id serves as both line and product, which is enough here because no two lines in a cart
// share a product. The price is whole, as on a real cart line.
CartLine line(const QString &id, const QString &quantity, qint64 price) {
    CartLine l;
    l.lineId = id;
    l.productId = id;
    l.quantity = dec(quantity);
    l.unitPrice = dong(price);
    return l;
}

// The cap stays unset unless one is given, so a voucher without a cap differs from one whose cap
// is zero or negative.
CouponModel coupon(const QString &type, const QString &value, std::optional<QString> max = std::nullopt) {
    CouponModel c;
    c.code = QStringLiteral("SALE");
    c.discountType = type;
    c.value = dec(value);
    if (max) c.maxDiscountAmount = dec(*max);
    return c;
}

}  // namespace

// The money rules the device shares with the sale function, and the cart's derived figures.
class TestCartState : public QObject {
    Q_OBJECT

private slots:
    void quantitiesKeepThreeDecimals_data() {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("held");
        // Both figures are held as text in the table, so their decimals do not pass through a
        // double before reaching Decimal.
        for (const QJsonValue &c : moneyCases().value("quantity").toArray())
            QTest::newRow(qPrintable(c["raw"].toString())) << c["raw"].toString() << c["held"].toString();
    }
    void quantitiesKeepThreeDecimals() {
        QFETCH(QString, raw);
        QFETCH(QString, held);
        QCOMPARE(posmoney::quantity(dec(raw)), dec(held));
    }

    void lineAmountRoundsHalfAwayFromZero_data() {
        QTest::addColumn<QString>("quantity");
        QTest::addColumn<qint64>("price");
        QTest::addColumn<qint64>("amount");
        // The quantity is text because it may have decimals; price and amount are whole đồng and
        // are read as 64-bit integers.
        for (const QJsonValue &c : moneyCases().value("line_amount").toArray())
            QTest::newRow(qPrintable(c["quantity"].toString() + " x " + QString::number(c["price"].toInteger())))
                << c["quantity"].toString() << c["price"].toInteger() << c["amount"].toInteger();
    }
    void lineAmountRoundsHalfAwayFromZero() {
        QFETCH(QString, quantity);
        QFETCH(qint64, price);
        QFETCH(qint64, amount);
        QCOMPARE(posmoney::lineAmount(dec(quantity), price), amount);
    }

    // The products of money and a fraction, where the product stops fitting 64 bits and where a
    // half is rounded away from zero on either side of zero.
    void moneyProductsOnBothSidesOfSixtyFourBits_data() {
        // The operands stay text because the rules read them differently: a price or rate may be
        // an integer in one rule and a Decimal in another.
        QTest::addColumn<QString>("rule");
        QTest::addColumn<QString>("left");
        QTest::addColumn<QString>("right");
        QTest::addColumn<qint64>("value");
        // The large rows sit in pairs around the 64-bit limit of 9223372036854775807. Counted in
        // millionths, 9223.372036 times 1000000000 is 9223372036000000000 and fits, while
        // 9223.372037 goes just over; both must still give exact results. The small rows test the
        // half: 0.000001 of 500000 is 0.5 and becomes 1, of 499999 it becomes 0, and the negative
        // case goes to -1.
        const struct {
            const char *rule, *left, *right;
            qint64 value;
        } cases[] = {
            {"line", "1.5", "25001", 37502},
            {"line", "-1.5", "25001", -37502},
            {"line", "2.5", "-3", -8},
            {"line", "0.000001", "500000", 1},
            {"line", "-0.000001", "500000", -1},
            {"line", "0.000001", "499999", 0},
            {"line", "9223.372036", "1000000000", 9223372036000},
            {"line", "9223.372037", "1000000000", 9223372037000},
            {"line", "4611686018.427387", "2000", 9223372036855},
            {"line", "-4611686018.427387", "2000", -9223372036855},
            {"line", "4611686018.427137", "2000", 9223372036854},
            {"line", "4611686018426.75", "2", 9223372036854},
            {"line", "-4611686018426.75", "2", -9223372036854},
            {"line", "3074457345618.091935", "3", 9223372036854},
            {"line", "3074457345618.091936", "3", 9223372036854},
            {"line", "-3074457345618.091935", "3", -9223372036854},
            {"line", "10000000", "1000000", 10000000000000},
            {"line", "-10000000", "1000000", -10000000000000},
            {"line", "1.001", "500", 501},
            {"line", "-1.001", "500", -501},
            {"line", "1.5", "-1", -2},
            {"table line", "1.5", "25000.5", 37501},
            {"table line", "-1.5", "25000.5", -37501},
            {"table line", "0.001", "0.5", 0},
            {"table line", "-0.0005", "1000", -1},
            {"table line", "0.0015", "-1000", -2},
            {"table line", "3", "3074457.345618", 9223372},
            {"table line", "3037000.499", "3037000.499", 9223372030926},
            {"table line", "-3037000.499", "3037000.499", -9223372030926},
            {"percent", "123456789", "12.34", 15234568},
            {"percent", "-999", "50", -500},
            {"percent", "9223372036854", "99.99", 9222449699650},
            {"percent", "-9223372036854", "99.99", -9222449699650},
            {"points", "0.5", "3", 2},
            {"points", "-0.5", "3", -2},
            {"points", "9223372.036854", "1000000", 9223372036854},
            {"points", "9223372.036855", "1000000", 9223372036855},
        };
        // The name holds the rule and both operands, so a failing row can be told from its name
        // alone.
        for (const auto &c : cases)
            QTest::newRow(qPrintable(QStringLiteral("%1 %2 x %3").arg(QLatin1String(c.rule), QLatin1String(c.left), QLatin1String(c.right))))
                << QString::fromLatin1(c.rule) << QString::fromLatin1(c.left) << QString::fromLatin1(c.right) << c.value;
    }
    void moneyProductsOnBothSidesOfSixtyFourBits() {
        QFETCH(QString, rule);
        QFETCH(QString, left);
        QFETCH(QString, right);
        QFETCH(qint64, value);
        // Only the percent rule takes a whole amount on the left; the others have a quantity or a
        // number of points there.
        const bool decimalLeft = rule != QLatin1String("percent");
        const bool decimalRight = rule == QLatin1String("table line") || rule == QLatin1String("percent");
        // Operands used as a Decimal are checked first, because dec() dereferences the parse
        // result and a mistyped row would otherwise be undefined behaviour instead of a failed
        // test.
        QVERIFY(!decimalLeft || Decimal::parse(left));
        QVERIFY(!decimalRight || Decimal::parse(right));
        if (rule == QLatin1String("line")) QCOMPARE(posmoney::lineAmount(dec(left), right.toLongLong()), value);
        // The cart's lines hold their whole price as a Decimal and bill it by the same rule.
        if (rule == QLatin1String("line")) QCOMPARE(posmoney::counterLineWhole(dec(left), dong(right.toLongLong())), value);
        // This overload takes a price with decimals and rounds only the product: 1.5 of 25000.5 is
        // 37500.75, so 37501. A cart line would round the price to 25001 first and bill 37502.
        if (rule == QLatin1String("table line")) QCOMPARE(posmoney::lineAmount(dec(left), dec(right)), value);
        // The amount comes first and the percent second: 12.34 % of 123456789 is 15234567.76,
        // rounded to 15234568.
        if (rule == QLatin1String("percent")) QCOMPARE(posmoney::percentOf(left.toLongLong(), dec(right)), value);
        if (rule == QLatin1String("points")) QCOMPARE(posmoney::pointsValue(dec(left), right.toLongLong()), value);
    }

    void percentOfCutsThePercentToTwoDecimals_data() {
        QTest::addColumn<qint64>("amount");
        QTest::addColumn<QString>("percent");
        QTest::addColumn<qint64>("value");
        // The percent is text since it can have decimals, while the amount and the result are
        // whole đồng.
        for (const QJsonValue &c : moneyCases().value("percent").toArray())
            QTest::newRow(qPrintable(QString::number(c["amount"].toInteger()) + " at " + c["percent"].toString()))
                << c["amount"].toInteger() << c["percent"].toString() << c["value"].toInteger();
    }
    void percentOfCutsThePercentToTwoDecimals() {
        QFETCH(qint64, amount);
        QFETCH(QString, percent);
        QFETCH(qint64, value);
        QCOMPARE(posmoney::percentOf(amount, dec(percent)), value);
    }

    void pointsValue_data() {
        QTest::addColumn<QString>("points");
        QTest::addColumn<qint64>("rate");
        QTest::addColumn<qint64>("value");
        // A point count may be fractional but the rate is a whole number of đồng, so half a point
        // at a rate of 3 is worth 1.5 and comes out as 2.
        for (const QJsonValue &c : moneyCases().value("points").toArray())
            QTest::newRow(qPrintable(c["points"].toString() + " at " + QString::number(c["rate"].toInteger())))
                << c["points"].toString() << c["rate"].toInteger() << c["value"].toInteger();
    }
    void pointsValue() {
        QFETCH(QString, points);
        QFETCH(qint64, rate);
        QFETCH(qint64, value);
        QCOMPARE(posmoney::pointsValue(dec(points), rate), value);
    }

    void bonusCapIsFloored_data() {
        QTest::addColumn<qint64>("pct");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("cap");
        for (const QJsonValue &c : moneyCases().value("bonus_cap").toArray())
            QTest::newRow(qPrintable(QString::number(c["pct"].toInteger()) + "% of " + QString::number(c["total"].toInteger())))
                << c["pct"].toInteger() << c["total"].toInteger() << c["cap"].toInteger();
    }
    void bonusCapIsFloored() {
        QFETCH(qint64, pct);
        QFETCH(qint64, total);
        QFETCH(qint64, cap);
        // The percent goes first here, the reverse of percentOf, and both arguments are 64-bit
        // integers, so the compiler would accept them swapped.
        QCOMPARE(posmoney::bonusCap(pct, total), cap);
    }

    // A discount stays between zero and the subtotal. 10 % of 250000 is 25000, cut to the cap of
    // 20000; a fixed 50000 on goods of 30000 takes only 30000, so the total stops at 0. 15 % of
    // 33333 is 4999.95 and rounds to 5000. A negative cap gives no discount, where using it as it
    // stands would raise the total.
    void voucherDiscount_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("max");
        QTest::addColumn<qint64>("subtotal");
        QTest::addColumn<qint64>("discount");
        QTest::addColumn<qint64>("total");
        QTest::newRow("10 % capped at 20000") << "percent" << "10" << "20000" << qint64(250000) << qint64(20000) << qint64(230000);
        QTest::newRow("10 % without a cap") << "percent" << "10" << "" << qint64(250000) << qint64(25000) << qint64(225000);
        QTest::newRow("fixed above the subtotal") << "fixed" << "50000" << "" << qint64(30000) << qint64(30000) << qint64(0);
        QTest::newRow("percent of an odd subtotal") << "percent" << "15" << "" << qint64(33333) << qint64(5000) << qint64(28333);
        QTest::newRow("negative cap counts as 0") << "percent" << "10" << "-5" << qint64(10000) << qint64(0) << qint64(10000);
    }
    void voucherDiscount() {
        QFETCH(QString, type);
        QFETCH(QString, value);
        QFETCH(QString, max);
        QFETCH(qint64, subtotal);
        QFETCH(qint64, discount);
        QFETCH(qint64, total);
        CartState cart;
        // A single line with a quantity of 1 makes the subtotal exactly the row's figure.
        cart.lines = {line("a", "1", subtotal)};
        // An empty cap in the row means none, not a cap of zero.
        cart.appliedCoupon = coupon(type, value, max.isEmpty() ? std::nullopt : std::optional<QString>(max));
        // Attaching the voucher only stores it; the discount is worked out by recalculated(), so
        // the figures are read from the state it returns.
        const CartState next = cart.recalculated();
        QCOMPARE(next.discount, dong(discount));
        QCOMPARE(next.total(), dong(total));
    }

    void totalsAndCounts() {
        CartState cart;
        cart.lines = {line("a", "1.5", 20000), line("b", "2", 10000)};
        // The quantities add up to 3.5, but the count is whole and leaves the half out. The
        // subtotal still bills it: 30000 for 1.5 of the first and 20000 for 2 of the second.
        QCOMPARE(cart.itemCount(), qint64(3));
        QCOMPARE(cart.subtotal(), dong(50000));
        // Set directly, with no recalculation to cap it. With 20 points worth 20000 at the default
        // rate, 60000 would come off a subtotal of 50000, so total() itself has to stop at zero.
        cart.discount = 40000;
        cart.loyaltyPtsUsed = Decimal(20);
        QCOMPARE(cart.total(), dong(0));  // discount and points beyond the subtotal
        QCOMPARE(cart.kitchenLabel(), QString("Mang đi"));
        // The label carries a number only once one has been given to the order.
        cart.takeawayNo = 7;
        QCOMPARE(cart.kitchenLabel(), QString("Mang đi 7"));
    }

    // Bonus money pays first, up to the given percentage of the total and no more than its
    // balance; real money covers what it can of the rest. For 100000 at 15 %, 15000 of the 30000
    // bonus is used, then all 50000 of real money, leaving 35000 short. For 60000 the cap is 9000
    // but the bonus is only 1000, so 59000 comes from real money.
    void walletSplit_data() {
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("bonus");
        QTest::addColumn<qint64>("real");
        QTest::addColumn<bool>("expired");
        QTest::addColumn<qint64>("bonusUsed");
        QTest::addColumn<qint64>("realUsed");
        QTest::addColumn<qint64>("remaining");
        QTest::newRow("15 % cap, 35000 short") << qint64(100000) << qint64(30000) << qint64(50000) << false
                                               << qint64(15000) << qint64(50000) << qint64(35000);
        QTest::newRow("expired bonus counts nothing") << qint64(100000) << qint64(30000) << qint64(50000) << true
                                                      << qint64(0) << qint64(50000) << qint64(50000);
        QTest::newRow("total 0 is covered") << qint64(0) << qint64(0) << qint64(0) << false << qint64(0) << qint64(0)
                                            << qint64(0);
        QTest::newRow("enough real money") << qint64(60000) << qint64(1000) << qint64(90000) << false << qint64(1000)
                                           << qint64(59000) << qint64(0);
    }
    void walletSplit() {
        QFETCH(qint64, total);
        QFETCH(qint64, bonus);
        QFETCH(qint64, real);
        QFETCH(bool, expired);
        QFETCH(qint64, bonusUsed);
        QFETCH(qint64, realUsed);
        QFETCH(qint64, remaining);
        // A fixed time is passed in, so the result does not depend on the clock. An expiry one
        // second earlier already counts as expired, and having no expiry leaves the bonus usable.
        const QDateTime now = QDateTime(QDate(2025, 3, 14), QTime(10, 0), Qt::UTC);
        const std::optional<QDateTime> expiry = expired ? std::optional<QDateTime>(now.addSecs(-1)) : std::nullopt;
        const WalletSplit split = WalletSplit::of(dong(total), 15, dong(bonus), expiry, dong(real), now);
        QCOMPARE(split.bonusUsed, dong(bonusUsed));
        QCOMPARE(split.realUsed, dong(realUsed));
        QCOMPARE(split.remaining, dong(remaining));
        // Covered means nothing remains to pay, so a total of 0 is covered even by an empty
        // wallet.
        QCOMPARE(split.enough(), remaining == 0);
    }

    // The counter is kept as the day, a colon and the last number given. The same day counts on
    // from 7 to 8; another day, a missing colon or a number that cannot be read starts again at 1,
    // so damaged text does not stop an order from getting its number.
    void takeawayNumbers_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("present");
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing stored") << "" << false << 1 << "2025-03-14:1";
        QTest::newRow("same day") << "2025-03-14:7" << true << 8 << "2025-03-14:8";
        QTest::newRow("yesterday") << "2025-03-13:7" << true << 1 << "2025-03-14:1";
        QTest::newRow("no colon") << "2025-03-14" << true << 1 << "2025-03-14:1";
        QTest::newRow("not a number") << "2025-03-14:x" << true << 1 << "2025-03-14:1";
    }
    void takeawayNumbers() {
        QFETCH(QString, stored);
        QFETCH(bool, present);
        QFETCH(int, number);
        QFETCH(QString, text);
        // The flag separates nothing stored from stored text, and today's date is an argument, so
        // the rows hold on whatever day they run.
        const TakeawayNumber next =
            nextDailyTakeawayNo(present ? std::optional<QString>(stored) : std::nullopt, QStringLiteral("2025-03-14"));
        QCOMPARE(next.number, number);
        // This text is what gets stored for the next order, so it must carry the number just given
        // and the current day, or the count would repeat or fail to restart.
        QCOMPARE(next.stored, text);
    }
};

QTEST_GUILESS_MAIN(TestCartState)
#include "test_cart_state.moc"
