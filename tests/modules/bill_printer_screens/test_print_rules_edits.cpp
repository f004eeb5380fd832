// The pure parts of the printing screens: rule sentences, card subtitles, the two dialogs'
// confirmations, the removal guard, the hub's status panel, the design tab clamp, the scan's
// own-address rule and the station test ticket.
#include <QtTest>

#include "modules/bill_printer/screens/print_design_screen.h"
#include "modules/bill_printer/screens/print_mode_status.h"
#include "modules/bill_printer/screens/print_rules_edits.h"
#include "modules/bill_printer/screens/print_rules_screen.h"
#include "modules/bill_printer/screens/printer_settings_screen.h"
#include "core/services/network_printer_search_service.h"

namespace {

// The kind isn't set, and the default is a system printer, as the "system scaled" row shows. Tests
// that need an address rule or a built-in printer change the kind themselves.
PrinterEntry printer(const QString &id, const QString &name, bool enabled = true) {
    PrinterEntry p;
    p.id = id;
    p.name = name;
    p.enabled = enabled;
    return p;
}

// The job type keeps its default, which the sentences below read as a payment receipt. Each target
// gets one copy and no template.
PrintRule rule(const QString &id, std::vector<QString> targets, std::optional<QString> fallback = std::nullopt, bool enabled = true) {
    PrintRule r;
    r.id = id;
    for (const QString &t : targets) r.targets.push_back(PrintTarget{t, 1, std::nullopt});
    r.fallbackPrinterId = fallback;
    r.enabled = enabled;
    return r;
}

// Ids are lower case and names upper case, so an expected "A" shows that the id was resolved to
// the printer's name.
PrintSetup twoPrinters() {
    PrintSetup s;
    s.printers = {printer("a", "A"), printer("b", "B")};
    return s;
}

}  // namespace

// The data columns hold these types, so Qt's meta-type system must know them; the macro can't
// stand inside the namespace above.
Q_DECLARE_METATYPE(PrintSetup)
Q_DECLARE_METATYPE(PrintRule)
Q_DECLARE_METATYPE(PrinterEntry)

class TestPrintRulesEdits : public QObject {
    Q_OBJECT

private slots:
    // The sentence is built from the job label, an optional bracket with conditions, an arrow, the
    // targets and an optional fallback. The rows switch these parts on and off.
    void sentence_data() {
        QTest::addColumn<PrintRule>("rule");
        QTest::addColumn<QString>("expected");
        // Has every part: two service types joined by a slash, the device note after a comma, two
        // copies shown as "×2", and the fallback after a bullet.
        PrintRule full = rule("r1", {"a"}, QStringLiteral("b"));
        full.serviceTypes = {PrintServiceType::dineIn, PrintServiceType::takeaway};
        full.sourceDeviceIds = {QStringLiteral("dev-1")};
        full.targets.front().copies = 2;
        QTest::newRow("receipt example") << full
                                         << QStringLiteral("Khi in Hóa đơn thanh toán (Ăn tại bàn / Mang đi, chỉ trên thiết bị đã chọn) → A ×2 • "
                                                           "dự phòng: B");
        // An empty target list reads "không in" instead of leaving the arrow without an end.
        PrintRule none = rule("r2", {});
        QTest::newRow("no target") << none << QStringLiteral("Khi in Hóa đơn thanh toán → không in");
        // "zz" and "yy" match no printer, so each reads as a deleted printer, while "a" still
        // resolves to "A". A lost id stays visible in the sentence rather than being dropped.
        PrintRule gone = rule("r3", {"zz", "a"}, QStringLiteral("yy"));
        gone.jobType = PrintJobType::kitchenBar;
        QTest::newRow("deleted printers") << gone
                                          << QStringLiteral("Khi in Phiếu bếp bar → (máy in đã xóa), A • dự phòng: (máy in đã xóa)");
        // With no service types the bracket holds the device note alone, without a leading comma.
        // One copy gets no "×1".
        PrintRule devicesOnly = rule("r4", {"b"});
        devicesOnly.jobType = PrintJobType::label;
        devicesOnly.sourceDeviceIds = {QStringLiteral("x")};
        QTest::newRow("devices only") << devicesOnly << QStringLiteral("Khi in Tem / nhãn dán ly (chỉ trên thiết bị đã chọn) → B");
    }
    void sentence() {
        QFETCH(PrintRule, rule);
        QFETCH(QString, expected);
        QCOMPARE(ruleSentence(twoPrinters(), rule), expected);
    }

    // An empty name gives the job label, and a name of the rule's own takes over as soon as it is
    // set.
    void titleFallsBackToTheJobLabel() {
        PrintRule r = rule("r", {"a"});
        r.jobType = PrintJobType::provisional;
        QCOMPARE(ruleTitle(r), QStringLiteral("Phiếu tạm tính"));
        r.name = QStringLiteral("Tạm tính quầy");
        QCOMPARE(ruleTitle(r), QStringLiteral("Tạm tính quầy"));
    }

    // The subtitle joins its parts with bullets and leaves out those that don't apply, so each row
    // sets just the fields whose text it checks.
    void printerSubtitle_data() {
        QTest::addColumn<PrinterEntry>("entry");
        QTest::addColumn<QString>("expected");
        // Paper and auto-cut aren't set here, so the expected "80 mm" and "tự cắt" also pin the
        // defaults of PrinterEntry.
        PrinterEntry lan = printer("p", "Bếp");
        lan.kind = PrinterKind::lan;
        lan.address = QStringLiteral("192.168.1.50");
        lan.port = 9101;
        lan.hasCashDrawer = true;
        QTest::newRow("lan") << lan << QStringLiteral("Máy in mạng LAN / Wi-Fi (IP) • 192.168.1.50:9101 • 80 mm • tự cắt • có két");
        // A system printer shows its address without a port. The scale 0.85 becomes "85%"; the LAN
        // row has the default scale and shows no such part. Turning auto-cut off removes its text.
        PrinterEntry sys = printer("s", "Quầy");
        sys.address = QStringLiteral("Kitchen");
        sys.paper = PaperWidth::mm58;
        sys.fontScale = 0.85;
        sys.autoCut = false;
        QTest::newRow("system scaled") << sys << QStringLiteral("Máy in hệ thống (Windows/Mac) • Kitchen • 58 mm • chữ 85%");
        // Shows darkness out of five, which the other kinds don't, and no address. The platform
        // note goes on a second line.
        PrinterEntry sunmi = printer("m", "Sunmi");
        sunmi.kind = PrinterKind::sunmiBuiltin;
        sunmi.darkness = 4;
        sunmi.paper = PaperWidth::mm50;
        QTest::newRow("sunmi") << sunmi
                               << QStringLiteral("Máy in tích hợp Sunmi • 50 mm • độ đậm 4/5 • tự cắt\nChỉ in được trên thiết bị Sunmi (Android)");
    }
    void printerSubtitle() {
        QFETCH(PrinterEntry, entry);
        QFETCH(QString, expected);
        QCOMPARE(printerCardSubtitle(entry), expected);
    }

    // The kind travels as an int, so the enum needs no meta-type declaration. In rows with an
    // error, storedPort is a filler: the test compares it only when a printer comes back.
    void submitPrinter_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("storedPort");
        // Two spaces count as no name. Address and port are valid, so the name must be what stops
        // it.
        QTest::newRow("no name") << int(PrinterKind::lan) << "  " << "1.2.3.4" << "9100" << "Hãy đặt tên cho máy in." << 0;
        QTest::newRow("lan without ip") << int(PrinterKind::lan) << "Bếp" << " " << "9100"
                                        << "Máy in mạng cần địa chỉ IP, ví dụ 192.168.1.242." << 0;
        // Zero and 70000 lie on either side of the valid range, which ends at 65535.
        QTest::newRow("port 0") << int(PrinterKind::lan) << "Bếp" << "10.0.0.9" << "0" << "Cổng không hợp lệ." << 0;
        QTest::newRow("port 70000") << int(PrinterKind::lan) << "Bếp" << "10.0.0.9" << "70000" << "Cổng không hợp lệ." << 0;
        // Text that isn't a number falls back to 9100 without an error, while a number out of
        // range is refused.
        QTest::newRow("abc reads 9100") << int(PrinterKind::lan) << "Bếp" << "10.0.0.9" << "abc" << "" << 9100;
        // A system printer doesn't use the port, but it is still checked, so a bad value typed
        // earlier under another kind blocks saving.
        QTest::newRow("hidden bad port blocks") << int(PrinterKind::system) << "Quầy" << "" << "0" << "Cổng không hợp lệ." << 0;
        // The address may stay empty for a system printer, whereas the LAN row above is refused
        // for it.
        QTest::newRow("system without name") << int(PrinterKind::system) << "Quầy" << "" << "9100" << "" << 9100;
    }
    void submitPrinter() {
        QFETCH(int, kind);
        QFETCH(QString, name);
        QFETCH(QString, address);
        QFETCH(QString, port);
        QFETCH(QString, error);
        QFETCH(int, storedPort);
        PrinterDraft d;
        d.kind = PrinterKind(kind);
        d.name = name;
        d.address = address;
        d.portText = port;
        // The leading :: is needed because this slot has the same name and would hide the
        // function. A null old entry means a new printer, which takes the id given last.
        const PrinterSubmit out = ::submitPrinter(d, nullptr, QStringLiteral("new-id"));
        QCOMPARE(out.error, error);
        // Exactly one of the two is filled: a printer when the error is empty, otherwise none.
        QCOMPARE(out.printer.has_value(), error.isEmpty());
        if (out.printer) {
            QCOMPARE(out.printer->port, storedPort);
            QCOMPARE(out.printer->id, QStringLiteral("new-id"));
            QVERIFY(out.printer->enabled);
            QVERIFY(!out.printer->ownerDeviceId);
        }
    }

    // The draft carries what the dialog edits, while the id, the on/off switch and the owner come
    // from the old entry. The old printer is off and has an owner, so a result built from defaults
    // would fail here.
    void editingKeepsIdSwitchAndOwner() {
        PrinterEntry old = printer("p1", "Bếp", false);
        old.kind = PrinterKind::lan;
        old.address = QStringLiteral("10.0.0.2");
        old.ownerDeviceId = QStringLiteral("dev-9");
        PrinterDraft d = PrinterDraft::of(&old);
        d.kind = PrinterKind::sunmiBuiltin;
        // With an old entry given, the new id must be ignored; "unused" would show up in the id
        // check below.
        const PrinterSubmit out = ::submitPrinter(d, &old, QStringLiteral("unused"));
        QVERIFY(out.printer);
        QCOMPARE(out.printer->id, QStringLiteral("p1"));
        QVERIFY(!out.printer->enabled);
        QCOMPARE(out.printer->ownerDeviceId, std::optional<QString>(QStringLiteral("dev-9")));
        QCOMPARE(out.printer->address, QString());  // the built-in printer has no address
    }

    void removingAPrinterARuleUses() {
        PrintSetup s = twoPrinters();
        // The rule is switched off and still protects both printers, "a" as its target and "b" as
        // its fallback. Otherwise switching it on later would leave it pointing at a deleted
        // printer.
        s.rules = {rule("r", {"a"}, QStringLiteral("b"), false)};
        QVERIFY(!withoutPrinter(s, "a"));
        QVERIFY(!withoutPrinter(s, "b"));  // only the fallback of a disabled rule
        s.rules.clear();
        // With no rules left the removal succeeds and returns a changed copy, so the caller has to
        // store the result.
        const std::optional<PrintSetup> next = withoutPrinter(s, "a");
        QVERIFY(next);
        QCOMPARE(next->printers.size(), size_t(1));
        QCOMPARE(s.printers.size(), size_t(2));  // the given setup is untouched
    }

    // Matching goes by id. A known id is replaced where it stands, so "a" stays first under its
    // new name, and an unknown id such as "c" goes to the end. Rules work the same way: "y" keeps
    // index 1.
    void replacingKeepsThePlace() {
        PrintSetup s = twoPrinters();
        PrinterEntry a2 = printer("a", "A mới");
        const PrintSetup next = withPrinter(s, a2);
        QCOMPARE(next.printers.front().name, QStringLiteral("A mới"));
        QCOMPARE(withPrinter(s, printer("c", "C")).printers.back().id, QStringLiteral("c"));
        PrintSetup r = s;
        r.rules = {rule("x", {"a"}), rule("y", {"b"})};
        PrintRule y2 = rule("y", {"a"});
        QCOMPARE(withRule(r, y2).rules.at(1).targets.front().printerId, QStringLiteral("a"));
        QCOMPARE(withoutRule(r, "x").rules.size(), size_t(1));
    }

    // Sorts ascending and allows negative values: -5 comes before 0, and the rule left at its
    // default priority comes last.
    void rulesSortByPriority() {
        PrintSetup s = twoPrinters();
        PrintRule first = rule("old", {"a"});
        PrintRule minus = rule("neg", {"a"});
        minus.priority = -5;
        PrintRule zero = rule("zero", {"b"});
        zero.priority = 0;
        s.rules = {first, zero, minus};
        const std::vector<PrintRule> sorted = rulesByPriority(s);
        QCOMPARE(sorted.at(0).id, QStringLiteral("neg"));
        QCOMPARE(sorted.at(1).id, QStringLiteral("zero"));
        // The sort works on a copy; the setup keeps its stored order.
        QCOMPARE(s.rules.front().id, QStringLiteral("old"));
    }

    // Fallbacks are plain strings here, with an empty one standing for none in both columns.
    void submitRule_data() {
        QTest::addColumn<bool>("onlyHere");
        QTest::addColumn<QString>("fallback");
        QTest::addColumn<QStringList>("devices");
        QTest::addColumn<QString>("storedFallback");
        // The edited rule lists dev, other-1 and other-2. Unticking takes out only this device, so
        // the choice made for the others survives.
        QTest::newRow("unticked keeps other devices") << false << "b" << QStringList{"other-1", "other-2"} << "b";
        // Ticking replaces the whole list, so the two other devices lose the rule.
        QTest::newRow("ticked keeps only this one") << true << "" << QStringList{"dev"} << "";
        // The test picks "a" as the printer, and the same printer as fallback would add nothing,
        // so it is stored as none.
        QTest::newRow("fallback equal to the printer is dropped") << false << "a" << QStringList{"other-1", "other-2"} << "";
    }
    void submitRule() {
        QFETCH(bool, onlyHere);
        QFETCH(QString, fallback);
        QFETCH(QStringList, devices);
        QFETCH(QString, storedFallback);
        // Holds what the dialog could lose: a second target, a template key, a zone, other devices
        // and the off state. The checks at the end show which of these survive.
        PrintRule edited = rule("r7", {"b", "a"});
        edited.sourceDeviceIds = {QStringLiteral("dev"), QStringLiteral("other-1"), QStringLiteral("other-2")};
        edited.zoneIds = {QStringLiteral("z1")};
        edited.targets.front().templateKey = QStringLiteral("tpl");
        edited.enabled = false;
        // The tick is already set because "dev" is in the list, even though two more devices are
        // there. The proposed printer is the first target, "b".
        RuleDraft d = RuleDraft::of(twoPrinters(), QStringLiteral("dev"), &edited);
        QVERIFY(d.onlyThisDevice);
        QCOMPARE(d.printerId, std::optional<QString>(QStringLiteral("b")));
        // Overrides the draft as a user would, moving the rule from "b" to "a".
        d.onlyThisDevice = onlyHere;
        d.printerId = QStringLiteral("a");
        d.fallbackId = fallback.isEmpty() ? std::nullopt : std::optional<QString>(fallback);
        const RuleSubmit out = ::submitRule(d, QStringLiteral("dev"), &edited, QStringLiteral("unused"));
        QVERIFY(out.rule);
        QCOMPARE(out.rule->id, QStringLiteral("r7"));
        QCOMPARE(out.rule->sourceDeviceIds, devices);
        QCOMPARE(out.rule->fallbackPrinterId.value_or(QString()), storedFallback);
        QCOMPARE(out.rule->targets.size(), size_t(1));  // the second target is dropped
        // The template key belonged to the target on "b" and carries over to the new printer.
        QCOMPARE(out.rule->targets.front().templateKey, std::optional<QString>(QStringLiteral("tpl")));
        QCOMPARE(out.rule->zoneIds, QStringList{QStringLiteral("z1")});
        QVERIFY(!out.rule->enabled);
    }

    // Without printers the draft has nothing to propose, and submitting it gives an error instead
    // of a rule with no target.
    void ruleWithoutPrinters() {
        const RuleDraft d = RuleDraft::of(PrintSetup{}, QString(), nullptr);
        QVERIFY(!d.printerId);
        QCOMPARE(::submitRule(d, QString(), nullptr, QStringLiteral("n")).error, QStringLiteral("Hãy chọn máy in."));
        // A rule that prints nowhere opens with the first printer, "a", already proposed. Its
        // device list is empty, so the tick is off.
        PrintRule targetless = rule("t", {});
        const RuleDraft proposed = RuleDraft::of(twoPrinters(), QString(), &targetless);
        QCOMPARE(proposed.printerId, std::optional<QString>(QStringLiteral("a")));
        QVERIFY(!proposed.onlyThisDevice);
    }

    // Blocked means that no enabled rule reaches an enabled printer, whether by a target or by its
    // fallback. The counts in the first line include disabled printers and rules.
    void modeStatus_data() {
        QTest::addColumn<PrintSetup>("setup");
        QTest::addColumn<bool>("blocked");
        QTest::addColumn<QString>("first");
        // With neither printers nor rules the four stations are in use, so nothing is blocked.
        QTest::newRow("empty") << PrintSetup{} << false << QStringLiteral("Đang in theo: 4 trạm (Cấu Hình Trạm In)");
        // A single printer is enough to leave station mode, and with no rule to use it the setup
        // is blocked.
        PrintSetup printersOnly;
        printersOnly.printers = {printer("a", "A")};
        QTest::newRow("printer, no rules") << printersOnly << true << QStringLiteral("Đang in theo: Máy In & Luật In – 1 máy in, 0 luật");
        // Both ways fail: the target "gone" doesn't exist, and the fallback "b" exists but is off.
        PrintSetup deleted = twoPrinters();
        deleted.printers.at(1).enabled = false;
        deleted.rules = {rule("r", {"gone"}, QStringLiteral("b"))};
        QTest::newRow("deleted target, fallback off") << deleted << true
                                                      << QStringLiteral("Đang in theo: Máy In & Luật In – 2 máy in, 1 luật");
        PrintSetup disabledRule = twoPrinters();
        disabledRule.rules = {rule("r", {"a"}, std::nullopt, false)};
        QTest::newRow("disabled rule") << disabledRule << true << QStringLiteral("Đang in theo: Máy In & Luật In – 2 máy in, 1 luật");
        // The target is off, but the fallback "b" is on, and that is enough.
        PrintSetup fallbackOn = twoPrinters();
        fallbackOn.printers.at(0).enabled = false;
        fallbackOn.rules = {rule("r", {"a"}, QStringLiteral("b"))};
        QTest::newRow("fallback on") << fallbackOn << false << QStringLiteral("Đang in theo: Máy In & Luật In – 2 máy in, 1 luật");
        // Here one printer has an empty id. The rule's target is missing and it has no fallback;
        // the absent fallback is looked up as an empty id, finds that printer, and the setup
        // counts as not blocked.
        PrintSetup emptyFallback = twoPrinters();
        emptyFallback.printers.at(0).id = QString();
        emptyFallback.rules = {rule("r", {"zz"})};
        QTest::newRow("missing fallback is the empty id") << emptyFallback << false
                                                          << QStringLiteral("Đang in theo: Máy In & Luật In – 2 máy in, 1 luật");
    }
    void modeStatus() {
        QFETCH(PrintSetup, setup);
        QFETCH(bool, blocked);
        QFETCH(QString, first);
        const PrintModeStatus status = PrintModeStatus::of(setup, false);
        QCOMPARE(status.blocked, blocked);
        QCOMPARE(status.lines.first(), first);
        // The warning is a second line that exists only when blocked.
        QCOMPARE(status.lines.size(), blocked ? 2 : 1);
        if (blocked) QVERIFY(status.lines.at(1).startsWith(QStringLiteral("Chưa có luật nào in ra máy in đang bật")));
        // With the second argument true, the built-in printer note comes last in every row, after
        // the warning if there is one.
        QCOMPARE(PrintModeStatus::of(setup, true).lines.last(),
                 QStringLiteral("Bill trên máy Sunmi này in ra máy in liền thân (quán chưa chọn máy in bill dùng được trên máy này)."));
    }

    // Valid tabs run from 0 to 3, and anything outside moves to the nearer end: -1 gives 0 and 5
    // gives 3.
    void designTabClamp_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("shown");
        QTest::newRow("-1") << -1 << 0;
        QTest::newRow("0") << 0 << 0;
        QTest::newRow("3") << 3 << 3;
        QTest::newRow("5") << 5 << 3;
    }
    void designTabClamp() {
        QFETCH(int, index);
        QFETCH(int, shown);
        QCOMPARE(PrintDesignScreen::clampTab(index), shown);
    }

    void scanOwnAddress_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("scanned");
        QTest::newRow("10/8") << "10.20.30.40" << true;
        QTest::newRow("172.16") << "172.16.0.1" << true;
        QTest::newRow("172.31") << "172.31.255.1" << true;
        QTest::newRow("172.32") << "172.32.0.1" << false;
        QTest::newRow("192.168") << "192.168.1.20" << true;
        QTest::newRow("169.254") << "169.254.3.4" << true;
        QTest::newRow("loopback") << "127.77.0.1" << true;
        QTest::newRow("public") << "203.0.113.5" << false;
        QTest::newRow("not an address") << "printer.local" << false;
    }
    void scanOwnAddress() {
        QFETCH(QString, address);
        QFETCH(bool, scanned);
        QCOMPARE(NetworkPrinterSearchService::isScannableOwnAddress(address), scanned);
    }

    // The percentage is cut, not rounded: 0.999 gives 99.9 and shows 99%, so 100% appears only
    // once the scan is complete.
    void scanPercent() {
        QCOMPARE(PrinterSettingsScreen::scanningText(0.999), QStringLiteral("Đang quét dải mạng IP... (99%)"));
        QCOMPARE(PrinterSettingsScreen::scanningText(1.0), QStringLiteral("Đang quét dải mạng IP... (100%)"));
    }

    // Compares the exact bytes, starting with ESC @ to reset the printer and ending with GS V to
    // cut the paper. The accent in "Thu ngân" is stripped so that the text is plain ASCII. The
    // last text line is followed by blank lines, which move the paper on before the cut.
    void stationTicketBytes() {
        const QByteArray bytes = PrinterSettingsScreen::stationTestTicket(QStringLiteral("Thu ngân"), QStringLiteral("10.0.0.7"));
        const QByteArray expected = QByteArray("\x1B\x40", 2) + "Melvora POS - In thu may in IP\n" + "Tram: Thu ngan\n" +
                                    "IP: 10.0.0.7\n" + "Trang thai: Ket noi thanh cong!\n\n\n\n\n" + QByteArray("\x1D\x56\x01", 3);
        QCOMPARE(bytes, expected);
    }

    // An empty string means there is no message. The two screens differ on a refused save: the
    // rules screen explains it, while the station message stays empty.
    void saveMessages() {
        QCOMPARE(PrintRulesScreen::saveMessage(PrintSaveOutcome::storedForStore), QString());
        QCOMPARE(PrintRulesScreen::saveMessage(PrintSaveOutcome::refused), QStringLiteral("Bạn không có quyền lưu thiết lập in."));
        QCOMPARE(PrintRulesScreen::saveMessage(PrintSaveOutcome::storeWriteFailed),
                 QStringLiteral("Chưa lưu được lên máy chủ: thiết lập chỉ có trên máy này. Bấm Lưu để thử lại."));
        QCOMPARE(PrinterSettingsScreen::stationSaveMessage(PrintSaveOutcome::storeWriteFailed),
                 QStringLiteral("Chưa lưu được cấu hình máy in lên máy chủ."));
        QCOMPARE(PrinterSettingsScreen::stationSaveMessage(PrintSaveOutcome::refused), QString());
    }
};

// Only static and free functions are called and no screen is created, so the tests run without a
// GUI application.
QTEST_GUILESS_MAIN(TestPrintRulesEdits)
#include "test_print_rules_edits.moc"
