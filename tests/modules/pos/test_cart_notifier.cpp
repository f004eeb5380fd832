/*
 * Drives a real CartNotifier through the calls a sale makes and compares the CartState it leaves
 * behind. The tests change the cart through cart() and read it back through state(), both going to
 * the same provider in one container. That container is rebuilt around every test function and
 * data row, so lines, customer and points do not carry over from one to the next. The last test
 * follows a price further, through the line's amount and the printed total into the kept cart's
 * text and back.
 */
#include <QTest>

#include "core/providers/container/provider_container.h"
#include "core/utils/money_formatter.h"
#include "modules/pos/providers/pos_kept_cart.h"
#include "modules/pos/providers/pos_providers.h"
#include "tests/support/decimal_text.h"

namespace {

// The parse result is dereferenced unchecked, so the text must be a valid decimal.
Decimal dec(const char *text) { return *Decimal::parse(QString::fromLatin1(text)); }

// The cost is half the price by whole division, so 30000 gives the 15000 that the merge test
// expects on the line, and an odd price would lose its half. Price, cost and station are set here
// because the cart copies them onto the line it makes.
ProductModel product(const QString &id, qint64 price) {
    ProductModel p;
    p.id = id;
    p.name = QStringLiteral("Món ") + id;
    p.sellPrice = *Decimal::fromWhole(price);
    p.costPrice = *Decimal::fromWhole(price / 2);
    p.stationCode = QStringLiteral("bar");
    return p;
}

}  // namespace

// The cart's operations as the selling screen, the cart panel and the checkout sheet use them.
class TestCartNotifier : public QObject {
    Q_OBJECT

    ProviderContainer *m_c = nullptr;
    CartNotifier &cart() { return m_c->notifier(cartProvider); }
    // Read again after a change instead of keeping an earlier reference, so a comparison sees the
    // cart as it now stands.
    const CartState &state() { return m_c->read(cartProvider); }

private slots:
    // Qt Test runs init and cleanup around each data row too, so a row starts with an empty cart.
    void init() { m_c = new ProviderContainer; }
    void cleanup() {
        delete m_c;
        m_c = nullptr;
    }

    // Adding a product raises the quantity of its existing line only while that line has no note
    // and has not gone to the kitchen. Two plain adds give one line of 2; after a note, and again
    // after a send, the next add opens a new line.
    void sameProductMergesUntilNotedOrSent() {
        cart().addProduct(product("a", 30000));
        cart().addProduct(product("a", 30000));
        QCOMPARE(state().lines.size(), 1);
        QCOMPARE(state().lines[0].quantity, Decimal(2));
        QCOMPARE(state().lines[0].unitPrice, dong(30000));
        QCOMPARE(state().lines[0].costPrice, dong(15000));
        QCOMPARE(state().lines[0].stationCode, QString("bar"));
        cart().setItemNote(state().lines[0].lineId, QStringLiteral("ít đá"));
        cart().addProduct(product("a", 30000));
        QCOMPARE(state().lines.size(), 2);
        cart().markLinesSent({state().lines[1].lineId});
        cart().addProduct(product("a", 30000));
        QCOMPARE(state().lines.size(), 3);
        // The sent line does not move.
        cart().increaseQty(state().lines[1].lineId);
        cart().decreaseQty(state().lines[1].lineId);
        QCOMPARE(state().lines[1].quantity, Decimal(1));
    }

    // A decrease takes off one whole unit, and a line holding one or less is removed, so no zero
    // or negative quantity stays: 2.5 becomes 1.5, while 0.5 goes altogether.
    void decreaseRemovesAtOneOrBelow_data() {
        QTest::addColumn<QString>("quantity");
        QTest::addColumn<QString>("after");  // empty: removed
        QTest::newRow("one") << "1" << "";
        QTest::newRow("half") << "0.5" << "";
        QTest::newRow("two and a half") << "2.5" << "1.5";
    }
    void decreaseRemovesAtOneOrBelow() {
        QFETCH(QString, quantity);
        QFETCH(QString, after);
        cart().addProductWithNote(product("a", 1000), QString(), *Decimal::parse(quantity));
        QVERIFY(!state().lines[0].note);  // an empty note is none
        cart().decreaseQty(state().lines[0].lineId);
        if (after.isEmpty()) QVERIFY(state().isEmpty());
        else QCOMPARE(state().lines[0].quantity, *Decimal::parse(after));
    }

    // Decreasing by product id searches from the end and passes over sent lines. Here the noted
    // line drops from 2 to 1. With both lines sent, or with an id not in the cart, the call
    // returns false.
    void decreaseByProductTakesTheLastUnsentLine() {
        cart().addProduct(product("a", 1000));
        cart().addProductWithNote(product("a", 1000), QStringLiteral("nóng"), Decimal(2));
        QVERIFY(cart().decreaseQtyByProductId("a"));
        QCOMPARE(state().lines[1].quantity, Decimal(1));  // the noted line, last of the product
        cart().markLinesSent({state().lines[0].lineId, state().lines[1].lineId});
        QVERIFY(!cart().decreaseQtyByProductId("a"));
        QVERIFY(!cart().decreaseQtyByProductId("missing"));
    }

    // Points cannot be worth more than the goods. At the default rate of 1000 a point, a subtotal
    // of 100000 takes at most 100 points, so 150.7 is cut to 100 although the customer has 500.
    void pointsAreCappedAndFollowTheSubtotal() {
        cart().addProduct(product("small", 45000));
        cart().addProduct(product("big", 55000));
        cart().setCustomer("c1", "Lan", 15, std::nullopt, Decimal(500), 0, 0);
        cart().setLoyaltyPtsUsed(dec("150.7"));
        QCOMPARE(state().loyaltyPtsUsed, Decimal(100));
        QCOMPARE(state().total(), dong(0));
        // The last line holds one unit, so this removes it. The subtotal falls to 45000 and the
        // points must follow to 45, or they would pay for more than is being sold.
        cart().decreaseQty(state().lines.last().lineId);
        QCOMPARE(state().subtotal(), dong(45000));
        QCOMPARE(state().loyaltyPtsUsed, Decimal(45));
    }

    // The goods would allow 100 points, so the balance of 30.5 is the limit. The cap keeps its
    // fraction, but the points used are whole: 40 is cut to 30.5, then floored to 30.
    void fractionalBalanceCapsAndFloors() {
        cart().addProduct(product("a", 100000));
        cart().setCustomer("c1", "Lan", 15, std::nullopt, dec("30.5"), 0, 0);
        QCOMPARE(state().pointsCap(), dec("30.5"));
        cart().setLoyaltyPtsUsed(Decimal(40));
        QCOMPARE(state().loyaltyPtsUsed, Decimal(30));
    }

    // Choosing the wallet sets the points to zero, and going back to cash does not restore them;
    // they have to be entered again.
    void walletDropsPointsForGood() {
        cart().addProduct(product("a", 100000));
        cart().setCustomer("c1", "Lan", 15, std::nullopt, Decimal(50), 0, 0);
        cart().setLoyaltyPtsUsed(Decimal(50));
        cart().setPaymentMethod("wallet");
        QCOMPARE(state().loyaltyPtsUsed, Decimal());
        cart().setPaymentMethod("cash");
        QCOMPARE(state().loyaltyPtsUsed, Decimal());
    }

    void redeemRateMustBeWholeAndPositive_data() {
        QTest::addColumn<QString>("rate");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("1000") << "1000" << true;
        QTest::newRow("zero") << "0" << false;
        QTest::newRow("negative") << "-5" << false;
        QTest::newRow("fraction") << "12.5" << false;
    }
    void redeemRateMustBeWholeAndPositive() {
        QFETCH(QString, rate);
        QFETCH(bool, accepted);
        // A rate other than those in the rows is set first, so a refused one can be seen to leave
        // the old value in place.
        cart().setLoyaltyRedeemRate(Decimal(2000));
        try {
            cart().setLoyaltyRedeemRate(*Decimal::parse(rate));
            // Reached only when the setter did not throw, so a bad rate that is taken silently
            // fails here.
            QVERIFY(accepted);
            QCOMPARE(state().loyaltyRedeemRate, dong(Decimal::parse(rate)->roundToWhole()));
        } catch (const ArgumentError &e) {
            QVERIFY(!accepted);
            QCOMPARE(e.toString(), QString("Invalid argument(s): Tỷ lệ đổi điểm không hợp lệ"));
            QCOMPARE(state().loyaltyRedeemRate, dong(2000));
        }
    }

    // An empty order note is stored as none. Clearing the customer also returns the bonus
    // percentage from 30 to its default of 15 and empties the wallet figures, so the next customer
    // does not inherit them. Clearing the cart then leaves a state equal to a newly made one.
    void clearingCustomerAndNotes() {
        cart().addProduct(product("a", 1000));
        cart().setCustomer("c1", "Lan", 30, QDateTime::currentDateTimeUtc(), Decimal(5), 100, 200);
        cart().setOrderNote(QString());
        QVERIFY(!state().orderNote);
        cart().clearCustomer();
        QVERIFY(!state().customerId && !state().customerName && !state().walletBonusExpiresAt);
        QCOMPARE(state().walletBonusCapPct, qint64(15));
        QCOMPARE(state().walletRealAvailable, dong(0));
        cart().clearCart();
        QCOMPARE(state(), CartState{});
    }

    void saleNoteCarriesTheVoucher_data() {
        QTest::addColumn<QString>("note");
        QTest::addColumn<bool>("voucher");
        QTest::addColumn<QString>("expected");
        QTest::newRow("note only") << "ít cay" << false << "ít cay";
        QTest::newRow("note and voucher") << "ít cay" << true << "ít cay | [Voucher: Sale10]";
        QTest::newRow("voucher only") << "" << true << "[Voucher: Sale10]";
        QTest::newRow("nothing") << "" << false << "";
    }
    void saleNoteCarriesTheVoucher() {
        QFETCH(QString, note);
        QFETCH(bool, voucher);
        QFETCH(QString, expected);
        CartState s;
        if (!note.isEmpty()) s.orderNote = note;
        if (voucher) {
            CouponModel c;
            c.code = "Sale10";
            s.appliedCoupon = c;
        }
        // No note is compared as an empty string, which is how the row without note and voucher is
        // written.
        QCOMPARE(CartNotifier::saleNote(s).value_or(QString()), expected);
    }

    // A sell price as the server sends it, through the cart line it makes, the line's amount as
    // printed, and the kept cart's text and its reading back.
    void aPriceFromTheServerToTheKeptCart_data() {
        // The price is rounded to whole đồng when the line is made, before it is multiplied:
        // 25000.49 becomes 25000 and two cost 50000, not 50001. The amount is rounded again for a
        // part portion: 1.5 of 25001 is 37501.5, billed as 37502.
        QTest::addColumn<QString>("sellPrice");
        QTest::addColumn<QString>("quantity");
        QTest::addColumn<QString>("unitPrice");
        QTest::addColumn<QString>("amount");
        QTest::addColumn<QString>("printed");
        QTest::addColumn<QString>("kept");
        // The closing brace in the expected text marks where the number ends, so a price kept with
        // a fraction would not match.
        QTest::newRow("whole") << "25000" << "1" << "25000" << "25000" << "25.000 đ" << "\"unit_price\":25000}";
        QTest::newRow("a half đồng rounds up") << "25000.5" << "1" << "25001" << "25001" << "25.001 đ"
                                               << "\"unit_price\":25001}";
        QTest::newRow("below a half rounds down") << "25000.49" << "2" << "25000" << "50000" << "50.000 đ"
                                                  << "\"unit_price\":25000}";
        QTest::newRow("a fraction of a portion rounds the amount") << "25001" << "1.5" << "25001" << "37502"
                                                                   << "37.502 đ" << "\"unit_price\":25001}";
        QTest::newRow("three decimals of a portion") << "19999.999999" << "0.333" << "20000" << "6660" << "6.660 đ"
                                                     << "\"unit_price\":20000}";
        QTest::newRow("beyond a 32-bit count") << "2500000000" << "2" << "2500000000" << "5000000000"
                                               << "5.000.000.000 đ" << "\"unit_price\":2500000000}";
    }
    void aPriceFromTheServerToTheKeptCart() {
        QFETCH(QString, sellPrice);
        QFETCH(QString, quantity);
        QFETCH(QString, unitPrice);
        QFETCH(QString, amount);
        QFETCH(QString, printed);
        QFETCH(QString, kept);
        ProductModel p = product("a", 0);
        p.sellPrice = *Decimal::parse(sellPrice);
        p.costPrice = *Decimal::parse(sellPrice);
        cart().addProduct(p, *Decimal::parse(quantity));
        // This reference is used to the end of the test, so nothing below may change the cart.
        const CartLine &l = state().lines.at(0);
        QCOMPARE(l.unitPrice.toString(), unitPrice);
        QCOMPARE(l.costPrice.toString(), unitPrice);
        QCOMPARE(l.amount().toString(), amount);
        QCOMPARE(state().subtotal().toString(), amount);
        QCOMPARE(fmtVnd(state().total()), printed);
        // A copy, so the kitchen session is added to the text being kept and not to the live cart.
        CartState held = state();
        held.kitchenSessionIds = {QStringLiteral("k1")};
        const QString text = poskept::encode(held);
        QVERIFY2(text.contains(kept), qPrintable(text));
        const std::optional<CartState> back = poskept::decode(text);
        QVERIFY(back);
        QCOMPARE(back->lines.at(0).unitPrice, l.unitPrice);
        QCOMPARE(back->lines.at(0).costPrice, l.costPrice);
        QCOMPARE(back->subtotal(), state().subtotal());
    }
};

// Runs the tests under a QCoreApplication, so they need no display.
QTEST_GUILESS_MAIN(TestCartNotifier)
#include "test_cart_notifier.moc"
