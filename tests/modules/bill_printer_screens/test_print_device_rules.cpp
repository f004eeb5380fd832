// This device's bill rules and the store's cup-label rule as the printers tab writes and reads
// them: the current quick mode, the current printer choice, the pair written by a choice and the
// general label rule.
#include <QtTest>

#include "modules/bill_printer/screens/print_device_rules.h"
#include "modules/bill_printer/screens/print_rules_edits.h"

namespace {

// Rule ids below use the first eight characters, 3f2a9c71, which end just before the first dash;
// sourceDeviceIds holds the whole id.
const QString kUuid = QStringLiteral("3f2a9c71-5b1e-4d2a-9e0f-112233445566");

// A LAN printer that is switched on unless told otherwise. Paper, font scale, owner and the rest
// keep the defaults of PrinterEntry.
PrinterEntry printer(const QString &id, PrinterKind kind = PrinterKind::lan, bool enabled = true) {
    PrinterEntry p;
    p.id = id;
    p.name = QStringLiteral("Máy ") + id;
    p.kind = kind;
    p.enabled = enabled;
    return p;
}

// An empty devices list makes a rule shared by the store, and an empty targets list makes one that
// prints nowhere. Name, priority, zones and service types stay at their defaults, so a test that
// depends on one of them sets it on the result.
PrintRule rule(const QString &id, PrintJobType job, QStringList targets, QStringList devices = {}, bool enabled = true) {
    PrintRule r;
    r.id = id;
    r.jobType = job;
    // Each target gets one copy and no template key.
    for (const QString &t : targets) r.targets.push_back(PrintTarget{t, 1, std::nullopt});
    r.sourceDeviceIds = devices;
    r.enabled = enabled;
    return r;
}

// Derives both inputs of quickBillMode from the setup: the device's own rules, and a dual flag
// that is true as soon as one of those rules has "_dual_" in its id. Dual printing is thus
// recognised by the id text, not by a field of the rule.
std::optional<QString> modeOf(const PrintSetup &setup, const QString &device) {
    const std::vector<PrintRule> mine = deviceRulesOf(setup, device);
    const bool dual = std::any_of(mine.begin(), mine.end(), [](const PrintRule &r) { return r.id.contains(QStringLiteral("_dual_")); });
    return quickBillMode(setup, device, mine, dual);
}

// Keeps the stored order, so comparing the result checks where a rule stands as well as whether it
// is there.
QStringList idsOf(const PrintSetup &setup) {
    QStringList out;
    for (const PrintRule &r : setup.rules) out << r.id;
    return out;
}

}  // namespace

// QtTest carries data columns through Qt's meta-type system, which has to know these types. The
// macro specialises a Qt template, so it stands outside the anonymous namespace.
Q_DECLARE_METATYPE(PrintSetup)
Q_DECLARE_METATYPE(std::optional<QString>)

class TestPrintDeviceRules : public QObject {
    Q_OBJECT

private slots:
    // Covers the three length cases: longer than eight characters is cut to eight, five stay
    // whole, and exactly eight come back unchanged.
    void shortIds() {
        QCOMPARE(deviceShortId(kUuid), QStringLiteral("3f2a9c71"));
        QCOMPARE(deviceShortId(QStringLiteral("ab12c")), QStringLiteral("ab12c"));
        QCOMPARE(deviceShortId(QStringLiteral("abcdefgh")), QStringLiteral("abcdefgh"));
    }

    // QtTest finds this by its _data suffix and runs mode() once per row. An expected value of
    // nullopt means that no single mode describes the setup, which differs from falling back to
    // "win".
    void mode_data() {
        QTest::addColumn<PrintSetup>("setup");
        QTest::addColumn<std::optional<QString>>("expected");
        const std::optional<QString> win = QStringLiteral("win"), pos = QStringLiteral("pos"), dual = QStringLiteral("dual"), none;
        QTest::newRow("empty setup") << PrintSetup{} << win;
        // One LAN printer "p" and one built-in printer "s". The setups below copy this one and
        // swap the rules, so a different result comes from the rules alone.
        PrintSetup counter;
        counter.printers = {printer("p"), printer("s", PrinterKind::sunmiBuiltin)};
        counter.rules = {rule("r", PrintJobType::receipt, {"p"})};
        QTest::newRow("shared receipt rule on a counter printer") << counter << win;
        PrintSetup shared = counter;
        shared.rules = {rule("r", PrintJobType::receipt, {"s"})};
        QTest::newRow("shared rule on a built-in printer") << shared << pos;
        // One shared rule points to each kind of printer. Alone they would read "pos" and "win";
        // together they give no mode.
        PrintSetup mixed = counter;
        mixed.rules = {rule("r", PrintJobType::receipt, {"s"}), rule("q", PrintJobType::receipt, {"p"})};
        QTest::newRow("built-in and counter rules") << mixed << none;
        // "gone" is in no printer list, so its kind can't be looked up. The rule then counts like
        // one on a counter printer and reads "win".
        PrintSetup missing = counter;
        missing.rules = {rule("r", PrintJobType::receipt, {"gone"})};
        QTest::newRow("missing printer counts as not built-in") << missing << win;
        // The target is the LAN printer "p", which reads "win" when a shared rule uses it. Here
        // the rule belongs to the device, and that alone turns the answer into "pos".
        PrintSetup own = counter;
        own.rules = {rule("device_bill_3f2a9c71_receipt", PrintJobType::receipt, {"p"}, {kUuid})};
        QTest::newRow("own device rule") << own << pos;
        PrintSetup ownDual = counter;
        ownDual.rules = {rule("device_bill_3f2a9c71_dual_receipt", PrintJobType::receipt, {"p"}, {kUuid})};
        QTest::newRow("own dual device rule") << ownDual << dual;
        // The target is built-in, but the rule names another device. It must be left out, so the
        // answer is the same as for an empty setup.
        PrintSetup other = counter;
        other.rules = {rule("device_bill_99999999_receipt", PrintJobType::receipt, {"s"}, {QStringLiteral("99999999-x")})};
        QTest::newRow("another device's built-in rule is not ours") << other << win;
        // The same rule gives "pos" while it is on. Switched off it no longer counts, and the
        // answer drops back to "win".
        PrintSetup off = shared;
        off.rules.front().enabled = false;
        QTest::newRow("switched-off built-in rule") << off << win;
    }
    void mode() {
        QFETCH(PrintSetup, setup);
        QFETCH(std::optional<QString>, expected);
        QCOMPARE(modeOf(setup, kUuid), expected);
    }

    // Three answers must stay apart: nullopt when the device has no receipt rule of its own, an
    // empty string when it has one without a target, and otherwise the printer id.
    void current_data() {
        QTest::addColumn<PrintSetup>("setup");
        QTest::addColumn<std::optional<QString>>("expected");
        QTest::newRow("empty") << PrintSetup{} << std::optional<QString>();
        // Both rules belong to the device, so the later one decides and the answer is "b", not
        // "a".
        PrintSetup two;
        two.rules = {rule("device_bill_3f2a9c71_receipt", PrintJobType::receipt, {"a"}, {kUuid}, false),
                     rule("device_bill_3f2a9c71_dual_receipt", PrintJobType::receipt, {"b"}, {kUuid})};
        QTest::newRow("last of this device, on or off") << two << std::optional<QString>(QStringLiteral("b"));
        PrintSetup nowhere;
        nowhere.rules = {rule("device_bill_3f2a9c71_receipt", PrintJobType::receipt, {}, {kUuid})};
        QTest::newRow("no target") << nowhere << std::optional<QString>(QString());
        // The provisional rule has a target, yet the answer is nullopt because the choice is read
        // from receipt rules.
        PrintSetup provisional;
        provisional.rules = {rule("device_bill_3f2a9c71_provisional", PrintJobType::provisional, {"a"}, {kUuid})};
        QTest::newRow("provisional only") << provisional << std::optional<QString>();
        // The id carries this device's short id, but sourceDeviceIds names another device. The
        // prefix alone isn't enough, which matters when two long ids share their first eight
        // characters.
        PrintSetup otherDevice;
        otherDevice.rules = {rule("device_bill_3f2a9c71_receipt", PrintJobType::receipt, {"a"}, {QStringLiteral("other")})};
        QTest::newRow("same prefix, other device") << otherDevice << std::optional<QString>();
    }
    void current() {
        QFETCH(PrintSetup, setup);
        QFETCH(std::optional<QString>, expected);
        QCOMPARE(currentDeviceBillPrinter(setup, kUuid), expected);
    }

    // The Part's example: a UUID device named "Windows POS" chooses printer P.
    void choosingWritesThePair() {
        PrintSetup base;
        base.printers = {printer("P")};
        const PrintSetup next = withDeviceBillChoice(base, kUuid, QStringLiteral("Windows POS"), QStringLiteral("P"), false);
        QCOMPARE(next.printers, base.printers);
        // The base has no rules, so the result is exactly the new pair, receipt first; the index
        // checks below rely on that order.
        QCOMPARE(idsOf(next), (QStringList{"device_bill_3f2a9c71_receipt", "device_bill_3f2a9c71_provisional"}));
        QCOMPARE(next.rules[0].name, QStringLiteral("Hóa đơn thanh toán – Windows POS"));
        QCOMPARE(next.rules[1].name, QStringLiteral("Phiếu tạm tính – Windows POS"));
        QCOMPARE(next.rules[1].jobType, PrintJobType::provisional);
        for (const PrintRule &r : next.rules) {
            // Lower priorities sort first in rulesByPriority, so 50 puts the device's pair ahead
            // of rules at 100, such as the one withLabelPrinter writes.
            QCOMPARE(r.priority, 50);
            QVERIFY(r.enabled);
            // Nothing but sourceDeviceIds narrows the rule: it holds for every service type and
            // zone on this one device.
            QVERIFY(r.serviceTypes.empty() && r.zoneIds.isEmpty());
            QCOMPARE(r.sourceDeviceIds, QStringList{kUuid});
            QCOMPARE(r.targets.size(), size_t(1));
            QCOMPARE(r.targets.front().printerId, QStringLiteral("P"));
            QCOMPARE(r.targets.front().copies, 1);
            QVERIFY(!r.targets.front().templateKey && !r.fallbackPrinterId);
        }
    }

    // The choice column has three meanings: nullopt follows the store's rules, an empty string
    // prints no bills on this device, and an id names the printer.
    void choices_data() {
        QTest::addColumn<QString>("device");
        QTest::addColumn<std::optional<QString>>("choice");
        QTest::addColumn<bool>("dual");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<int>("targets");
        // These two rules don't belong to kUuid, so every row for that device must keep them in
        // their order.
        const QStringList others{"shared", "device_bill_99999999_receipt"};
        // The base order is shared, receipt, provisional, 99999999. The old pair is taken out and
        // the new one appended, so the 99999999 rule now comes before the pair.
        QTest::newRow("another printer replaces the pair")
            << kUuid << std::optional<QString>(QStringLiteral("Q")) << false
            << (others + QStringList{"device_bill_3f2a9c71_receipt", "device_bill_3f2a9c71_provisional"}) << 1;
        // The old pair has ids without "_dual_", and it must still go; otherwise the device would
        // hold both pairs at once.
        QTest::newRow("dual") << kUuid << std::optional<QString>(QStringLiteral("Q")) << true
                              << (others + QStringList{"device_bill_3f2a9c71_dual_receipt", "device_bill_3f2a9c71_dual_provisional"}) << 1;
        // No rule of this device is left, so the target loop in choices() finds nothing and the 0
        // is never compared.
        QTest::newRow("the store's rules remove the pair") << kUuid << std::optional<QString>() << false << others << 0;
        // The pair stays with no targets. Removing it, as in the row above, would bring the
        // store's shared rules back into force instead of stopping the bills.
        QTest::newRow("no bills: a pair without targets")
            << kUuid << std::optional<QString>(QString()) << false
            << (others + QStringList{"device_bill_3f2a9c71_receipt", "device_bill_3f2a9c71_provisional"}) << 0;
        // This device had no pair, so nothing is removed: the rules of kUuid stay where they are
        // and the new pair follows at the end.
        QTest::newRow("a 5-character id is used whole")
            << QStringLiteral("ab12c") << std::optional<QString>(QStringLiteral("Q")) << false
            << (QStringList{"shared", "device_bill_3f2a9c71_receipt", "device_bill_3f2a9c71_provisional", "device_bill_99999999_receipt",
                            "device_bill_ab12c_receipt", "device_bill_ab12c_provisional"})
            << 1;
    }
    void choices() {
        QFETCH(QString, device);
        QFETCH(std::optional<QString>, choice);
        QFETCH(bool, dual);
        QFETCH(QStringList, ids);
        QFETCH(int, targets);
        PrintSetup base;
        base.printers = {printer("P"), printer("Q")};
        base.rules = {rule("shared", PrintJobType::receipt, {"P"}),
                      rule("device_bill_3f2a9c71_receipt", PrintJobType::receipt, {"P"}, {kUuid}),
                      rule("device_bill_3f2a9c71_provisional", PrintJobType::provisional, {"P"}, {kUuid}),
                      rule("device_bill_99999999_receipt", PrintJobType::receipt, {"P"}, {QStringLiteral("99999999-other")})};
        const PrintSetup next = withDeviceBillChoice(base, device, QStringLiteral("Quầy"), choice, dual);
        QCOMPARE(idsOf(next), ids);
        // Checks both the id prefix and the device list, so another device's rules, which keep
        // their one target, aren't measured against this row's count.
        for (const PrintRule &r : next.rules)
            if (r.id.startsWith(QStringLiteral("device_bill_") + deviceShortId(device)) && r.sourceDeviceIds == QStringList{device}) {
                QCOMPARE(int(r.targets.size()), targets);
                if (targets == 0) QVERIFY(ruleSentence(next, r).endsWith(QStringLiteral("không in")));
            }
    }

    void builtinEntryAndLookup() {
        const PrinterEntry e = builtinPrinterEntry(QStringLiteral("ab12c"), QStringLiteral("Quầy 2"));
        QCOMPARE(e.id, QStringLiteral("builtin_ab12c"));
        QCOMPARE(e.name, QStringLiteral("Máy in tích hợp – Quầy 2"));
        QCOMPARE(e.kind, PrinterKind::sunmiBuiltin);
        QCOMPARE(e.paper, PaperWidth::mm50);
        QCOMPARE(e.fontScale, 0.8);
        QCOMPARE(e.ownerDeviceId, std::optional<QString>(QStringLiteral("ab12c")));
        PrintSetup s;
        // Three candidates: a LAN printer of the wrong kind, a built-in one owned by another
        // device, and a built-in one without an owner.
        PrinterEntry other = printer("x", PrinterKind::sunmiBuiltin);
        other.ownerDeviceId = QStringLiteral("someone-else");
        PrinterEntry free = printer("y", PrinterKind::sunmiBuiltin);
        s.printers = {printer("lan"), other, free};
        // The search passes over "x" because it has a different owner and settles for "y", which
        // has none.
        QCOMPARE(findBuiltinPrinter(s, QStringLiteral("ab12c"))->id, QStringLiteral("y"));
        // Drops "y". The built-in printer that is left belongs to someone else, so "ab12c" finds
        // nothing while the owner still finds "x".
        s.printers.pop_back();
        QVERIFY(!findBuiltinPrinter(s, QStringLiteral("ab12c")));
        QCOMPARE(findBuiltinPrinter(s, QStringLiteral("someone-else"))->id, QStringLiteral("x"));
    }

    void labelChoice_data() {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QStringList>("ids");
        QTest::newRow("a printer replaces every general label rule") << QStringLiteral("P") << QStringList{"zone_label", "receipt", "label_general"};
        QTest::newRow("no label removes them") << QString() << QStringList{"zone_label", "receipt"};
    }
    void labelChoice() {
        QFETCH(QString, choice);
        QFETCH(QStringList, ids);
        PrintSetup s;
        s.printers = {printer("P")};
        // A zone makes this label rule a special case, so neither choice may touch it.
        PrintRule zoned = rule("zone_label", PrintJobType::label, {"P"});
        zoned.zoneIds = {QStringLiteral("z1")};
        // Two general label rules, one on and one off. Both must disappear whatever is chosen, and
        // the receipt rule must survive although it uses the same printer.
        s.rules = {rule("legacy_r_label", PrintJobType::label, {"P"}), zoned, rule("receipt", PrintJobType::receipt, {"P"}),
                   rule("off_label", PrintJobType::label, {"P"}, {}, false)};
        const PrintSetup next = withLabelPrinter(s, choice);
        QCOMPARE(idsOf(next), ids);
        QCOMPARE(next.printers, s.printers);
        // With an empty choice no rule is appended, and the last one would be the receipt rule.
        if (!choice.isEmpty()) {
            const PrintRule &r = next.rules.back();
            QCOMPARE(r.name, QStringLiteral("Tem dán ly"));
            QCOMPARE(r.jobType, PrintJobType::label);
            QCOMPARE(r.priority, 100);
            QCOMPARE(r.targets.front().printerId, choice);
            QVERIFY(r.sourceDeviceIds.isEmpty() && r.zoneIds.isEmpty() && r.serviceTypes.empty());
        }
    }

    // "off" is skipped because it is disabled and "mine" because it is tied to a device, which
    // leaves "on". Once that is removed the result is empty. The lookup ignores a disabled rule,
    // whereas withLabelPrinter still removes it.
    void generalRuleIsTheFirstSwitchedOn() {
        PrintSetup s;
        s.rules = {rule("off", PrintJobType::label, {"A"}, {}, false), rule("mine", PrintJobType::label, {"B"}, {QStringLiteral("dev")}),
                   rule("on", PrintJobType::label, {"C"})};
        QCOMPARE(generalLabelRule(s)->id, QStringLiteral("on"));
        s.rules.pop_back();
        QVERIFY(!generalLabelRule(s));
    }
};

// The tests need no window, so a core application is enough. The class is declared in a .cpp file,
// so its moc output has to be included here.
QTEST_GUILESS_MAIN(TestPrintDeviceRules)
#include "test_print_device_rules.moc"
