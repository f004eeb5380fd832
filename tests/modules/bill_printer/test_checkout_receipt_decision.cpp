// Whether the paying device prints the receipt at checkout, and which rules of the setup count
// as this device's bill rules.
#include <QtTest>

#include "modules/bill_printer/print_server/checkout_receipt.h"
#include "modules/bill_printer/providers/printer_settings_provider.h"

namespace {

// Builds a rule that counts as a bill rule unless an argument spoils it: the defaults are enabled,
// a receipt job and one target. Each negative case can so change a single property.
PrintRule rule(const QString &id, QStringList devices, bool enabled = true, PrintJobType job = PrintJobType::receipt,
               bool targets = true) {
    PrintRule r;
    r.id = id;
    r.jobType = job;
    r.sourceDeviceIds = std::move(devices);
    r.enabled = enabled;
    if (targets) r.targets.push_back(PrintTarget{QStringLiteral("p1")});
    return r;
}

}  // namespace

// Tests the two halves of the checkout decision apart: first the pure function over four flags,
// then the queries on the printer state that look for bill rules.
class TestCheckoutReceiptDecision : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The decision table, each "any" spelled out.
    void shouldPrintLocally_data() {
        QTest::addColumn<bool>("billRule");
        QTest::addColumn<bool>("central");
        QTest::addColumn<bool>("liveOwner");
        QTest::addColumn<bool>("designated");
        QTest::addColumn<bool>("prints");
        const auto row = [](const char *name, bool billRule, bool central, bool liveOwner, bool designated, bool prints) {
            QTest::newRow(name) << billRule << central << liveOwner << designated << prints;
        };
        // A bill rule of this device settles the matter, so the other three flags run through all
        // 8 combinations and the answer stays true.
        for (bool central : {false, true})
            for (bool owner : {false, true})
                for (bool designated : {false, true})
                    row(qPrintable(QStringLiteral("bill rule, central=%1 owner=%2 designated=%3").arg(central).arg(owner).arg(designated)),
                        true, central, owner, designated, true);
        // With routing off and no bill rule the device prints in all 4 cases. Together with the 8
        // rows above and the 4 below, this covers all 16 inputs.
        for (bool owner : {false, true})
            for (bool designated : {false, true})
                row(qPrintable(QStringLiteral("routing off, owner=%1 designated=%2").arg(owner).arg(designated)), false, false,
                    owner, designated, true);
        // With central routing on, a live owner elsewhere keeps this device silent even if it is
        // designated, which prevents a second receipt. Designation decides only when there is no
        // live owner.
        row("live owner elsewhere, designated", false, true, true, true, false);
        row("live owner elsewhere, not designated", false, true, true, false, false);
        row("no live owner, designated", false, true, false, true, true);
        row("no live owner, not designated", false, true, false, false, false);
    }
    void shouldPrintLocally() {
        QFETCH(bool, billRule);
        QFETCH(bool, central);
        QFETCH(bool, liveOwner);
        QFETCH(bool, designated);
        QFETCH(bool, prints);
        // The function takes its flags in another order than the columns. All four are bool, so
        // the compiler would not notice a swap.
        QCOMPARE(shouldAutoPrintReceiptLocally(designated, central, billRule, liveOwner), prints);
    }

    // Three questions are asked of the same rules: whether this device has a bill rule of either
    // form, whether it has a plain one, and whether any device has a plain one. A dual rule counts
    // for the first question only.
    void billRules_data() {
        QTest::addColumn<QList<PrintRule>>("rules");
        QTest::addColumn<bool>("hasRule");
        QTest::addColumn<bool>("owns");
        QTest::addColumn<bool>("anyDevice");
        const QString me = QStringLiteral("dev-me");
        QTest::newRow("no rules") << QList<PrintRule>{} << false << false << false;
        QTest::newRow("this device's rule") << QList<PrintRule>{rule("device_bill_devme_receipt", {me})} << true << true << true;
        QTest::newRow("this device's dual rule") << QList<PrintRule>{rule("device_bill_devme_dual_receipt", {me})}
                                                 << true << false << false;
        QTest::newRow("another device's rule") << QList<PrintRule>{rule("device_bill_other_receipt", {"dev-other"})}
                                               << false << false << true;
        QTest::newRow("another device's dual rule") << QList<PrintRule>{rule("device_bill_other_dual_receipt", {"dev-other"})}
                                                    << false << false << false;
        // This row and the next three each break one condition of a rule that would otherwise
        // answer yes to all three: enabled, having a target, being a receipt job, and the
        // device_bill_ id prefix.
        QTest::newRow("disabled") << QList<PrintRule>{rule("device_bill_devme_receipt", {me}, false)} << false << false << false;
        QTest::newRow("no targets") << QList<PrintRule>{rule("device_bill_devme_receipt", {me}, true, PrintJobType::receipt, false)}
                                    << false << false << false;
        QTest::newRow("kitchen job") << QList<PrintRule>{rule("device_bill_devme_kitchen", {me}, true, PrintJobType::kitchenHot)}
                                     << false << false << false;
        QTest::newRow("other id form") << QList<PrintRule>{rule("bill_devme_receipt", {me})} << false << false << false;
        // The answers may come from different rules: the first from this device's dual rule, the
        // third from the other device's plain one. Neither rule makes this device an owner.
        QTest::newRow("dual here, plain elsewhere")
            << QList<PrintRule>{rule("device_bill_devme_dual_receipt", {me}), rule("device_bill_other_receipt", {"dev-other"})}
            << true << false << true;
    }
    void billRules() {
        QFETCH(QList<PrintRule>, rules);
        QFETCH(bool, hasRule);
        QFETCH(bool, owns);
        QFETCH(bool, anyDevice);
        StationPrintersState s;
        s.currentDeviceId = QStringLiteral("dev-me");
        s.printSetup.rules.assign(rules.begin(), rules.end());
        QCOMPARE(s.deviceHasBillRule(), hasRule);
        QCOMPARE(s.deviceOwnsBillPrinting(), owns);
        QCOMPARE(s.anyDeviceBillRule(), anyDevice);
    }

    // Without a device id only the built-in printer could match, and this platform has none.
    void noDeviceIdMatchesNothing() {
        // The state's device id stays unset and the rule lists an empty id as its source. Two
        // empty ids must not count as a match, or every device without an id would claim the rule.
        // The question about any device does not compare ids, so it still answers yes.
        StationPrintersState s;
        s.printSetup.rules.push_back(rule("device_bill_devme_receipt", {QString()}));
        QVERIFY(!s.deviceHasBillRule());
        QVERIFY(s.anyDeviceBillRule());
    }
};

QTEST_GUILESS_MAIN(TestCheckoutReceiptDecision)
#include "test_checkout_receipt_decision.moc"
