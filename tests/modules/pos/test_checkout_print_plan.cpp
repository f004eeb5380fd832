/*
 * Checks the decision table of planCheckoutPrint(), which takes a device's printer settings and
 * the facts of a sale and answers whether the receipt and the kitchen copies print here and
 * whether a local fallback is logged. The matrix test builds the settings from flags and compares
 * the three answers row by row. Two further tests cover a sale without a bill record and the
 * conditions a receipt rule must meet. The function is called directly on plain values, so no
 * printer, window or back end takes part.
 */
#include <QTest>

#include "modules/pos/screens/checkout_print_plan.h"
#include "modules/bill_printer/routing/print_setup.h"

namespace {

// A receipt rule that sends the named device's bills to a printer of its own.
PrintRule deviceBillRule(const QString &device) {
    // `enabled` is left at its default, which the last test relies on: the rule works there until
    // `enabled` is set to false.
    PrintRule rule;
    rule.id = QStringLiteral("device_bill_") + device;
    rule.jobType = PrintJobType::receipt;
    rule.sourceDeviceIds = {device};
    PrintTarget target;
    target.printerId = QStringLiteral("printer-") + device;
    rule.targets.push_back(target);
    return rule;
}

}  // namespace

// Which device prints a counter sale's receipt and kitchen copies.
class TestCheckoutPrintPlan : public QObject {
    Q_OBJECT

private slots:
    // The first eight columns are the inputs and the last three the expected plan. The values of a
    // row are matched by position, so a new column has to be added at the same place in all rows.
    void matrix_data() {
        QTest::addColumn<bool>("routing");
        QTest::addColumn<bool>("ownerActive");
        QTest::addColumn<bool>("designated");
        QTest::addColumn<bool>("billRule");
        QTest::addColumn<bool>("autoCheckout");
        QTest::addColumn<bool>("autoKitchen");
        QTest::addColumn<bool>("replay");
        QTest::addColumn<bool>("unsent");
        QTest::addColumn<bool>("receipt");
        QTest::addColumn<bool>("kitchen");
        QTest::addColumn<bool>("fallback");
        //                                routing ownerActive designated billRule autoChk autoKit replay unsent | receipt kitchen fallback
        QTest::newRow("routing off") << false << false << false << false << true << true << false << true << true << true << false;
        // The same inputs as the first row except for `replay`, which alone turns both prints off.
        QTest::newRow("replay prints nothing") << false << false << false << false << true << true << true << true << false << false << false;
        QTest::newRow("owner active, no rule") << true << true << false << false << true << true << false << true << false << false << false;
        QTest::newRow("owner active, own rule: receipt here, kitchen at the server")
            << true << true << false << true << true << true << false << true << true << false << false;
        // Routing is on but its owner is not active: the designated device takes over both prints
        // and the fallback is logged.
        QTest::newRow("stale owner, designated here") << true << false << true << false << true << true << false << true << true << true << true;
        // The fallback is logged here too, although this device is not designated and prints
        // nothing.
        QTest::newRow("stale owner, another device") << true << false << false << false << true << true << false << true << false << false << true;
        QTest::newRow("receipt off, kitchen on") << false << false << false << false << false << true << false << true << false << true << false;
        // With no unsent line there is nothing for the kitchen, even though its automatic print is
        // on; the receipt is not affected.
        QTest::newRow("every line sent") << false << false << false << false << true << true << false << false << true << false << false;
        QTest::newRow("kitchen off") << false << false << false << false << true << false << false << true << true << false << false;
    }
    void matrix() {
        QFETCH(bool, routing);
        QFETCH(bool, ownerActive);
        QFETCH(bool, designated);
        QFETCH(bool, billRule);
        QFETCH(bool, autoCheckout);
        QFETCH(bool, autoKitchen);
        QFETCH(bool, replay);
        QFETCH(bool, unsent);
        QFETCH(bool, receipt);
        QFETCH(bool, kitchen);
        QFETCH(bool, fallback);
        StationPrintersState state;
        state.centralPrintRoutingEnabled = routing;
        state.autoPrintCheckout = autoCheckout;
        state.autoPrintKitchen = autoKitchen;
        state.currentDeviceId = QStringLiteral("device-1");
        // One column drives both flags, so the table does not cover a device that has one without
        // the other.
        state.deviceState.isPrintServer = designated;
        state.deviceState.allowBackgroundPrinting = designated;
        // The rule names "device-1", the same id as `currentDeviceId`; a different id would make
        // it another device's rule.
        if (billRule) state.printSetup.rules.push_back(deviceBillRule(QStringLiteral("device-1")));
        // The fourth argument says that a bill record exists. It is true for the whole table;
        // noBillRecordPrintsNothing() covers false.
        const CheckoutPrintPlan plan = planCheckoutPrint(state, ownerActive, replay, true, unsent);
        QCOMPARE(plan.receipt, receipt);
        QCOMPARE(plan.kitchen, kitchen);
        QCOMPARE(plan.logLocalFallback, fallback);
    }

    void noBillRecordPrintsNothing() {
        const CheckoutPrintPlan plan = planCheckoutPrint(StationPrintersState{}, false, false, false, true);
        QVERIFY(!plan.receipt && !plan.kitchen);
    }

    // Only this device's own receipt rule makes it print with an active print server.
    void aRuleOfAnotherDeviceOrJobPrintsNothingHere() {
        StationPrintersState state;
        state.centralPrintRoutingEnabled = true;
        state.currentDeviceId = QStringLiteral("device-1");
        // From here one condition is changed at a time on the same rule: a foreign device, then a
        // wrong job type, then a full match, then the matching rule switched off. The third step
        // prints, which shows that the refusals around it come from the changed condition.
        state.printSetup.rules.push_back(deviceBillRule(QStringLiteral("device-2")));
        QVERIFY(!planCheckoutPrint(state, true, false, true, true).receipt);
        state.printSetup.rules.front().jobType = PrintJobType::kitchenHot;
        // Appends to the list, which now holds "device-2" and "device-1". The refusal that follows
        // is therefore due to the job type alone.
        state.printSetup.rules.front().sourceDeviceIds << QStringLiteral("device-1");
        QVERIFY(!planCheckoutPrint(state, true, false, true, true).receipt);
        state.printSetup.rules.front().jobType = PrintJobType::receipt;
        QVERIFY(planCheckoutPrint(state, true, false, true, true).receipt);
        state.printSetup.rules.front().enabled = false;
        QVERIFY(!planCheckoutPrint(state, true, false, true, true).receipt);
    }
};

// The planning needs no widgets, so the test runs on a core application without a display.
QTEST_GUILESS_MAIN(TestCheckoutPrintPlan)
#include "test_checkout_print_plan.moc"
