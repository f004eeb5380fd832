/*
 * Checks how a print job is matched to printers and how the chosen printer becomes a station's
 * settings. The routing table passes a setup, a job type and a context straight to
 * PrintRouter::resolve and compares the resulting printer ids in order. The later tests go through
 * StationPrinterDispatcher, which turns the chosen entry into the config of a station such as
 * bepNong or cashier, so they look for the entry's address instead of its id. Small builders
 * supply the entries, rules and contexts. The static builtinAvailable outlives a test, so the test
 * that sets it also resets it.
 */
#include <QtTest>

#include "modules/bill_printer/station_printer_dispatcher.h"

namespace {

// Id and name are equal while the address gets a "Q-" prefix, so a test that expects "Q-a" proves
// the address was carried over and not the name.
PrinterEntry printer(const QString &id, PrinterKind kind = PrinterKind::system, bool enabled = true,
                     std::optional<QString> ownerDevice = std::nullopt) {
    PrinterEntry p;
    p.id = id;
    p.name = id;
    p.kind = kind;
    p.address = u"Q-"_qs + id;
    p.enabled = enabled;
    p.ownerDeviceId = std::move(ownerDevice);
    return p;
}

// Targets keep the order of the list, and an id need not belong to a printer in the setup: tests
// pass "gone" to get a dead target. With the default priority of 100, rules tie unless a test says
// otherwise.
PrintRule rule(const QString &id, PrintJobType job, const QStringList &targets, int priority = 100) {
    PrintRule r;
    r.id = id;
    r.jobType = job;
    r.priority = priority;
    for (const QString &t : targets) r.targets.push_back(PrintTarget{t, 1, std::nullopt});
    return r;
}

// Keeps the resolver's order, so comparing the lists checks the sequence as well as the choice.
QStringList printerIds(const std::vector<ResolvedPrint> &resolved) {
    QStringList out;
    for (const ResolvedPrint &r : resolved) out << r.entry.id;
    return out;
}

// Without arguments both service type and device id are unset, a case of its own: a rule limited
// to a service type does not match, while a printer hosted by another device is still used.
PrintContext context(std::optional<PrintServiceType> service = std::nullopt,
                     std::optional<QString> device = std::nullopt) {
    return PrintContext{service, std::move(device), false};
}

struct Case {
    PrintSetup setup;
    PrintJobType job = PrintJobType::receipt;
    PrintContext context;
};

}  // namespace

// Lets QTest hold a Case in a data column. The macro specialises a Qt template, so it has to stand
// at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Case)

class TestPrintRouting : public QObject {
    Q_OBJECT

private slots:
    void resolve_data() {
        QTest::addColumn<Case>("input");
        QTest::addColumn<QStringList>("printers");
        const auto receipt = PrintJobType::receipt;
        const std::vector<PrinterEntry> abc{printer(u"a"_qs), printer(u"b"_qs), printer(u"c"_qs)};

        {
            // This rule matches on both service type and source device, yet loses with priority
            // 100 to a plain rule with 10: the lower number wins, and specificity counts only
            // between equal priorities.
            PrintRule specific = rule(u"r1"_qs, receipt, {u"a"_qs}, 100);
            specific.serviceTypes = {PrintServiceType::takeaway};
            specific.sourceDeviceIds = {u"pc-1"_qs};
            Case c{{abc, {specific, rule(u"r2"_qs, receipt, {u"b"_qs}, 10)}}, receipt, context(PrintServiceType::takeaway, u"pc-1"_qs)};
            QTest::newRow("priority 10 beats any specificity") << c << QStringList{u"b"_qs};
        }
        {
            // The restricted rule stands second with the same priority, so list order alone would
            // give "a". Getting "b" for a take-away bill shows that specificity is weighed before
            // position.
            PrintRule takeaway = rule(u"r2"_qs, receipt, {u"b"_qs});
            takeaway.serviceTypes = {PrintServiceType::takeaway};
            const PrintSetup setup{abc, {rule(u"r1"_qs, receipt, {u"a"_qs}), takeaway}};
            QTest::newRow("equal priority goes by specificity: take-away bill")
                << Case{setup, receipt, context(PrintServiceType::takeaway)} << QStringList{u"b"_qs};
            QTest::newRow("a dine-in bill takes the unrestricted rule")
                << Case{setup, receipt, context(PrintServiceType::dineIn)} << QStringList{u"a"_qs};
            QTest::newRow("no service type never meets a restricted rule")
                << Case{setup, receipt, context()} << QStringList{u"a"_qs};
        }
        // The first rule points at the last printer, so "c" can only come from the order of the
        // rules, not from the order of the printers.
        QTest::newRow("then by list order")
            << Case{{abc, {rule(u"r1"_qs, receipt, {u"c"_qs}), rule(u"r2"_qs, receipt, {u"a"_qs})}}, receipt, context()}
            << QStringList{u"c"_qs};
        QTest::newRow("another job type is not matched")
            << Case{{abc, {rule(u"r1"_qs, PrintJobType::kitchenHot, {u"a"_qs})}}, receipt, context()} << QStringList{};
        {
            PrintRule zoned = rule(u"r1"_qs, receipt, {u"a"_qs});
            zoned.zoneIds = {u"z1"_qs};
            QTest::newRow("a zone rule never matches") << Case{{abc, {zoned}}, receipt, context()} << QStringList{};
        }
        {
            // Priority 1 would beat the other rule's 100, so "b" is chosen only if the enabled
            // flag is checked before priorities decide.
            PrintRule off = rule(u"r1"_qs, receipt, {u"a"_qs}, 1);
            off.enabled = false;
            QTest::newRow("a disabled rule is passed over")
                << Case{{abc, {off, rule(u"r2"_qs, receipt, {u"b"_qs})}}, receipt, context()} << QStringList{u"b"_qs};
        }
        {
            // Both rules tie and the built-in one comes first. Its printer exists and is enabled,
            // but the search still moves on to the next rule, unlike with the dead targets below.
            const PrintSetup setup{{printer(u"s"_qs, PrinterKind::sunmiBuiltin), printer(u"b"_qs)},
                                   {rule(u"r1"_qs, receipt, {u"s"_qs}), rule(u"r2"_qs, receipt, {u"b"_qs})}};
            QTest::newRow("a rule with only a built-in target is passed over")
                << Case{setup, receipt, context()} << QStringList{u"b"_qs};
        }
        {
            // One target is disabled and the other is not in the setup. The first rule still
            // counts as the match, so the result is empty and the usable printer of the second
            // rule is not tried.
            const PrintSetup setup{{printer(u"a"_qs, PrinterKind::system, false), printer(u"b"_qs)},
                                   {rule(u"r1"_qs, receipt, {u"a"_qs, u"gone"_qs}), rule(u"r2"_qs, receipt, {u"b"_qs})}};
            QTest::newRow("a dead target ends the search") << Case{setup, receipt, context()} << QStringList{};
        }
        {
            PrintRule withFallback = rule(u"r1"_qs, receipt, {u"gone"_qs});
            withFallback.fallbackPrinterId = u"b"_qs;
            QTest::newRow("the fallback printer serves a dead target")
                << Case{{abc, {withFallback}}, receipt, context()} << QStringList{u"b"_qs};
        }
        // The printers are listed a, b, c but the rule names c before a; the result follows the
        // rule.
        QTest::newRow("every usable target, in target order")
            << Case{{abc, {rule(u"r1"_qs, receipt, {u"c"_qs, u"a"_qs})}}, receipt, context()}
            << QStringList{u"c"_qs, u"a"_qs};
        {
            // The first rule's only printer belongs to pc-2. On pc-1 that rule is passed over and
            // the second one serves the job, whereas a disabled or missing printer would have
            // ended the search.
            const PrintSetup setup{{printer(u"h"_qs, PrinterKind::lan, true, u"pc-2"_qs), printer(u"b"_qs)},
                                   {rule(u"r1"_qs, receipt, {u"h"_qs}), rule(u"r2"_qs, receipt, {u"b"_qs})}};
            QTest::newRow("hosted by another device: skipped here")
                << Case{setup, receipt, context(std::nullopt, u"pc-1"_qs)} << QStringList{u"b"_qs};
            QTest::newRow("hosted by another device: used on its host")
                << Case{setup, receipt, context(std::nullopt, u"pc-2"_qs)} << QStringList{u"h"_qs};
            QTest::newRow("hosted by another device: used on a device without an id")
                << Case{setup, receipt, context()} << QStringList{u"h"_qs};
        }
        {
            // Priority 50 puts this rule ahead of the other on pc-1. On pc-9 its better priority
            // does not help, because a rule that fails the device restriction is no candidate.
            PrintRule fromDevice = rule(u"r1"_qs, receipt, {u"a"_qs}, 50);
            fromDevice.sourceDeviceIds = {u"pc-1"_qs};
            const PrintSetup setup{abc, {fromDevice, rule(u"r2"_qs, receipt, {u"b"_qs})}};
            QTest::newRow("a source-device rule on that device")
                << Case{setup, receipt, context(std::nullopt, u"pc-1"_qs)} << QStringList{u"a"_qs};
            QTest::newRow("a source-device rule on another device")
                << Case{setup, receipt, context(std::nullopt, u"pc-9"_qs)} << QStringList{u"b"_qs};
        }
    }
    void resolve() {
        QFETCH(Case, input);
        QFETCH(QStringList, printers);
        QCOMPARE(printerIds(PrintRouter::resolve(input.setup, input.job, input.context, supportedPrinterKinds())),
                 printers);
    }

    void onlyBuiltin() {
        const PrintSetup setup{{printer(u"s"_qs, PrinterKind::sunmiBuiltin), printer(u"x"_qs, PrinterKind::system, false),
                                printer(u"a"_qs)},
                               {}};
        // Disabled and missing targets are left out of the judgement, so the built-in printer is
        // the only one that counts here. One usable ordinary target makes the answer false, and so
        // does a rule without any built-in target.
        QVERIFY(PrintRouter::onlyBuiltin(rule(u"r"_qs, PrintJobType::receipt, {u"s"_qs, u"x"_qs, u"gone"_qs}), setup));
        QVERIFY(!PrintRouter::onlyBuiltin(rule(u"r"_qs, PrintJobType::receipt, {u"s"_qs, u"a"_qs}), setup));
        QVERIFY(!PrintRouter::onlyBuiltin(rule(u"r"_qs, PrintJobType::receipt, {u"x"_qs}), setup));
    }

    void stationPaperWidth_data() {
        QTest::addColumn<int>("paper");
        QTest::addColumn<double>("scale");
        QTest::addColumn<double>("width");
        // A larger font scale narrows the layout width: 70 / 1.5 = 46.67. Without the clamp, a
        // scale of 2.0 would give 35.
        QTest::newRow("mm80 at scale 2.0 clamps to 1.5") << int(PaperWidth::mm80) << 2.0 << 46.67;
        QTest::newRow("mm80 at scale 1.0") << int(PaperWidth::mm80) << 1.0 << 70.0;
        QTest::newRow("mm50 prints 48 wide") << int(PaperWidth::mm50) << 1.0 << 48.0;
        QTest::newRow("mm58 at scale 0.8") << int(PaperWidth::mm58) << 0.8 << 60.0;
    }
    // The single rule serves kitchenHot, which fills bepNong; the cashier has no rule and shows
    // what happens to an unserved station.
    void stationPaperWidth() {
        QFETCH(int, paper);
        QFETCH(double, scale);
        QFETCH(double, width);
        PrinterEntry p = printer(u"a"_qs, PrinterKind::lan);
        p.paper = PaperWidth(paper);
        p.fontScale = scale;
        p.darkness = 5;
        p.softBold = true;
        StationPrintersState state;
        state.printSetup = PrintSetup{{p}, {rule(u"r"_qs, PrintJobType::kitchenHot, {u"a"_qs})}};
        const StationPrintersState routed = StationPrinterDispatcher::effectiveSettings(state);
        QVERIFY(routed.bepNong.enabled);
        QCOMPARE(routed.bepNong.name, u"Q-a"_qs);
        QCOMPARE(routed.bepNong.type, u"network"_qs);
        QVERIFY(routed.bepNong.paperWidthMm);
        // Rounds to two decimals so that 46.666… can be compared with the 46.67 in the table.
        QCOMPARE(qRound(*routed.bepNong.paperWidthMm * 100) / 100.0, width);
        QCOMPARE(routed.bepNong.darkness, 5);
        QVERIFY(!routed.bepNong.softBold);  // only the built-in printer takes soft bold
        // Stations no rule serves are switched off, whatever the legacy station said.
        QVERIFY(!routed.cashier.enabled);
        QVERIFY(!routed.cashier.paperWidthMm);
    }

    // With neither printers nor rules the dispatcher hands the state back unchanged, so the
    // cashier's own config stays in use for bills and reports alike.
    void emptySetupKeepsTheStations() {
        StationPrintersState state;
        state.cashier = PrinterConfig{}.copyWith(u"XP-80"_qs, u"system"_qs, true);
        QCOMPARE(StationPrinterDispatcher::effectiveSettings(state), state);
        QVERIFY(!StationPrinterDispatcher::usesBuiltinBillFallback(state));
        QCOMPARE(StationPrinterDispatcher::reportPrinterConfig(state), state.cashier);
    }

    void builtinFallbackTakesTheCashier() {
        StationPrinterDispatcher::builtinAvailable = true;
        StationPrintersState state;
        const StationPrintersState routed = StationPrinterDispatcher::effectiveSettings(state);
        // Reset before the checks, because a failing QCOMPARE returns from the test at once and
        // would leave the flag set for the tests that follow.
        StationPrinterDispatcher::builtinAvailable = false;
        QCOMPARE(routed.cashier.name, u"Máy in tích hợp"_qs);
        QCOMPARE(routed.cashier.type, u"sunmi"_qs);
        QCOMPARE(*routed.cashier.paperWidthMm, 60.0);
    }

    // Case, accents, leading spaces and trailing text do not stop a label from being recognised. A
    // missing or blank label counts as take-away, while a table name such as "Bàn 3" means
    // dine-in.
    void serviceTypeOfBill_data() {
        QTest::addColumn<std::optional<QString>>("label");
        QTest::addColumn<int>("service");
        QTest::newRow("Mang Về") << std::optional<QString>(u"Mang Về"_qs) << int(PrintServiceType::takeaway);
        QTest::newRow("mang ve 12 with leading spaces") << std::optional<QString>(u"   mang ve 12"_qs)
                                                        << int(PrintServiceType::takeaway);
        QTest::newRow("Giao hàng") << std::optional<QString>(u"Giao hàng"_qs) << int(PrintServiceType::delivery);
        QTest::newRow("no label") << std::optional<QString>() << int(PrintServiceType::takeaway);
        QTest::newRow("blank label") << std::optional<QString>(u"  "_qs) << int(PrintServiceType::takeaway);
        QTest::newRow("Bàn 3") << std::optional<QString>(u"Bàn 3"_qs) << int(PrintServiceType::dineIn);
    }
    void serviceTypeOfBill() {
        QFETCH(std::optional<QString>, label);
        QFETCH(int, service);
        BillData bill;
        bill.tableLabel = label;
        QCOMPARE(int(StationPrinterDispatcher::serviceTypeOfBill(bill)), service);
    }

    // The order number alone decides between the two job types: "tạm tính" is found in any
    // position and in either case.
    void provisionalBillsRouteAsProvisional_data() {
        QTest::addColumn<QString>("orderNumber");
        QTest::addColumn<QString>("printer");
        QTest::newRow("tạm tính in lower case") << u"Bàn 5 - tạm tính"_qs << u"Q-prov"_qs;
        QTest::newRow("TẠM TÍNH") << u"TẠM TÍNH #12"_qs << u"Q-prov"_qs;
        QTest::newRow("a paid receipt") << u"HD-0012"_qs << u"Q-paid"_qs;
    }
    void provisionalBillsRouteAsProvisional() {
        QFETCH(QString, orderNumber);
        QFETCH(QString, printer);
        StationPrintersState state;
        // Priority 1 would beat the receipt rule's 100, so a bill wrongly classed as take-away
        // would show up as "Q-other" in the paid receipt row.
        PrintRule takeawayOnly = rule(u"r3"_qs, PrintJobType::receipt, {u"other"_qs}, 1);
        takeawayOnly.serviceTypes = {PrintServiceType::takeaway};
        // The fetched column named printer hides the builder of the same name, so the builder is
        // called with a leading "::".
        state.printSetup = PrintSetup{{::printer(u"paid"_qs), ::printer(u"prov"_qs), ::printer(u"other"_qs)},
                                      {rule(u"r1"_qs, PrintJobType::receipt, {u"paid"_qs}),
                                       rule(u"r2"_qs, PrintJobType::provisional, {u"prov"_qs}), takeawayOnly}};
        BillData bill;
        bill.orderNumber = orderNumber;
        bill.tableLabel = u"Bàn 5"_qs;  // dine-in: the take-away rule stays out
        QCOMPARE(StationPrinterDispatcher::applyPrintSetup(state, bill).cashier.name, printer);
    }

    // The report rule matches but its printer is disabled, so the receipt rule supplies the
    // config. Once the same printer is enabled, the report rule is used again.
    void reportFallsBackToTheReceiptPrinter() {
        StationPrintersState state;
        state.printSetup = PrintSetup{{printer(u"off"_qs, PrinterKind::system, false), printer(u"paid"_qs)},
                                      {rule(u"r1"_qs, PrintJobType::report, {u"off"_qs}),
                                       rule(u"r2"_qs, PrintJobType::receipt, {u"paid"_qs})}};
        QCOMPARE(StationPrinterDispatcher::reportPrinterConfig(state).name, u"Q-paid"_qs);
        state.printSetup.printers[0].enabled = true;
        QCOMPARE(StationPrinterDispatcher::reportPrinterConfig(state).name, u"Q-off"_qs);
    }
};

QTEST_GUILESS_MAIN(TestPrintRouting)
#include "test_print_routing.moc"
