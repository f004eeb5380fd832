/*
 * Pins down the JSON form of the printer settings and the rules derived from them. Most cases
 * apply a document to a state and write the state out again, comparing bytes, so key order,
 * omitted defaults and number formats count as well as values. Others convert old station settings
 * into printers and rules, or set fields on a state and ask what it concludes about enabled
 * printers, print server duty and ownership. The helpers at the top assemble expected documents
 * from shared pieces, so a change to the written form has to be made there and in the rows that
 * spell out their own text.
 */
#include <QtTest>

#include "modules/bill_printer/providers/printer_settings_provider.h"
#include "modules/bill_printer/routing/legacy_print_setup.h"
#include "modules/bill_printer/routing/print_setup.h"

namespace {

// The document written for the initial state without a store: every later row differs from it
// only where the case says.
const QByteArray kInitialDoc =
    R"({"cashier":{"name":"","type":"system","enabled":true},)"
    R"("bepNong":{"name":"","type":"system","enabled":false},)"
    R"("bepBar":{"name":"","type":"system","enabled":false},)"
    R"("barLabel":{"name":"","type":"system","enabled":false},)"
    R"("autoPrintCheckout":true,"autoPrintKitchen":true,"autoOpenDrawer":true,)"
    R"("centralPrintRoutingEnabled":false,"ownerMigrationCompleted":false})";

// Ends with a comma because the switches follow directly; the braces are left to whoever joins the
// pieces.
const QByteArray kStations =
    R"("cashier":{"name":"","type":"system","enabled":true},)"
    R"("bepNong":{"name":"","type":"system","enabled":false},)"
    R"("bepBar":{"name":"","type":"system","enabled":false},)"
    R"("barLabel":{"name":"","type":"system","enabled":false},)";
// Has no trailing comma, so a caller can close the object right after it or append a further key
// that brings its own comma.
const QByteArray kSwitches =
    R"("autoPrintCheckout":true,"autoPrintKitchen":true,"autoOpenDrawer":true,)"
    R"("centralPrintRoutingEnabled":false,"ownerMigrationCompleted":false)";

// The setup is pasted in as raw JSON, and the same wrapper serves for input and expected output.
// Stations and switches therefore equal the initial ones on both sides, and a row can only fail
// over its setup.
QByteArray withSetup(const QByteArray &setup) { return "{" + kStations + kSwitches + R"(,"printSetup":)" + setup + "}"; }

// A printer written back with every default.
QByteArray printerOut(const QByteArray &id, const QByteArray &extra = {}) {
    // The extra text lands after the enabled key, which is where fontScale is written. It must
    // start with its own comma. A key that belongs earlier, such as ownerDeviceId, cannot be
    // passed this way.
    return R"({"id":")" + id +
           R"(","name":"","kind":"system","address":"","port":9100,"paper":"mm80","autoCut":true,"hasCashDrawer":false,"enabled":true)" +
           extra + "}";
}

// Services, zones and targets are complete JSON arrays, brackets included; only the id is put
// between quotes here.
QByteArray ruleOut(const QByteArray &id, const QByteArray &services, const QByteArray &zones, const QByteArray &targets) {
    return R"({"id":")" + id + R"(","name":"","jobType":"receipt","serviceTypes":)" + services + R"(,"zoneIds":)" +
           zones + R"(,"sourceDeviceIds":[],"targets":)" + targets + R"(,"priority":100,"enabled":true})";
}

PrinterConfig station(const QString &name, const QString &type, bool enabled) {
    return PrinterConfig{}.copyWith(name, type, enabled);
}

// The defaults describe a station that is named but switched off, which is what the conversion
// tests need to tell a configured station from an enabled one.
LegacyStation legacy(const QString &name, const QString &type = u"system"_qs, bool enabled = false) {
    return LegacyStation{name, type, enabled};
}

// Starts from a fresh state each time, so a rejected document shows up as the initial one. The
// null store id leaves the storeId key out of the output.
QString written(const QString &doc) {
    return profileJson(applyProfileJson(StationPrintersState{}, doc), QString());
}

}  // namespace

class TestPrintProfile : public QObject {
    Q_OBJECT

private slots:
    // A profile document applied to the initial state and written again.
    void readsProfileDocuments_data() {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QByteArray>("expected");

        // Copies lose their fraction and are held within 1 to 9: 0 becomes 1, 12 becomes 9, and
        // 2.9 becomes 2 rather than 3.
        QTest::newRow("copies 0, 12, 2.9 read as 1, 9, 2")
            << withSetup(R"({"v":1,"printers":[],"rules":[{"id":"r","targets":[{"printerId":"a","copies":0},{"printerId":"b","copies":12},{"printerId":"c","copies":2.9}]}]})")
            << withSetup(R"({"v":1,"printers":[],"rules":[)" +
                         ruleOut("r", "[]", "[]",
                                 R"([{"printerId":"a","copies":1},{"printerId":"b","copies":9},{"printerId":"c","copies":2}])") +
                         "]}");
        // The scale is clamped to 0.5 at the bottom and 1.5 at the top instead of falling back to
        // the default of 1.0.
        QTest::newRow("font scale 3 and 0.1 read as 1.5 and 0.5")
            << withSetup(R"({"printers":[{"id":"a","fontScale":3},{"id":"b","fontScale":0.1}]})")
            << withSetup(R"({"v":1,"printers":[)" + printerOut("a", R"(,"fontScale":1.5)") + "," +
                         printerOut("b", R"(,"fontScale":0.5)") + R"(],"rules":[]})");
        // Values equal to the default (scale 1.0, darkness 3, softBold false) vanish on writing,
        // while keys such as port and paper are written even when the input had none. The missing
        // v comes back as 1.
        QTest::newRow("keys left out take their defaults and defaults are not written")
            << withSetup(R"({"printers":[{"id":"a","fontScale":1.0,"darkness":3,"softBold":false}],"rules":[{"id":"r"}]})")
            << withSetup(R"({"v":1,"printers":[)" + printerOut("a") + R"(],"rules":[)" + ruleOut("r", "[]", "[]", "[]") +
                         "]}");
        // Darkness 9.7 ends at the upper limit of 5, and port 9100.8 drops its fraction. The
        // expected printer is spelled out in full because ownerDeviceId is written before enabled.
        QTest::newRow("darkness truncated and clamped, other values written")
            << withSetup(R"({"printers":[{"id":"a","darkness":9.7,"softBold":true,"ownerDeviceId":"pc-2","port":9100.8}]})")
            << withSetup(R"({"v":1,"printers":[{"id":"a","name":"","kind":"system","address":"","port":9100,"paper":"mm80","autoCut":true,"hasCashDrawer":false,"ownerDeviceId":"pc-2","enabled":true,"darkness":5,"softBold":true}],"rules":[]})");
        // Neither the unknown name nor the number adds an entry of its own; the two valid names
        // keep their order.
        QTest::newRow("service types takeaway, an unknown name and a number read as takeaway and dine-in")
            << withSetup(R"({"rules":[{"id":"r","serviceTypes":["takeaway","x",3,"dineIn"]}]})")
            << withSetup(R"({"v":1,"printers":[],"rules":[)" + ruleOut("r", R"(["takeaway","dineIn"])", "[]", "[]") + "]}");
        // Only the text z1 survives among the zones, and a source device list given as plain text
        // counts as an empty list.
        QTest::newRow("zones keep their texts only")
            << withSetup(R"({"rules":[{"id":"r","zoneIds":["z1",2,null],"sourceDeviceIds":"pc"}]})")
            << withSetup(R"({"v":1,"printers":[],"rules":[)" + ruleOut("r", "[]", R"(["z1"])", "[]") + "]}");
        // An unknown kind or paper does not reject the document: usb becomes system and 72 becomes
        // mm80, the same values as for a missing key.
        QTest::newRow("names of nothing and numbers read as the first values")
            << withSetup(R"({"printers":[{"id":"a","kind":"usb","paper":72}],"rules":[{"id":"r","jobType":"Receipt"}]})")
            << withSetup(R"({"v":1,"printers":[)" + printerOut("a") + R"(],"rules":[)" + ruleOut("r", "[]", "[]", "[]") +
                         "]}");
        // A list of the wrong kind reads as empty, and a bad element is dropped without losing its
        // neighbours: the rule after the text one is kept.
        QTest::newRow("printers as text and a text rule are skipped")
            << withSetup(R"({"printers":"a","rules":["x",{"id":"r"}]})")
            << withSetup(R"({"v":1,"printers":[],"rules":[)" + ruleOut("r", "[]", "[]", "[]") + "]}");
        // Rejection is all or nothing. The cashier name and the drawer switch are valid here, yet
        // neither is applied, because one port of the wrong type discards the document as a whole.
        QTest::newRow("a setup whose port is text makes the whole document ignored")
            << QByteArray(R"({"cashier":{"name":"EPSON","type":"system","enabled":true},"autoOpenDrawer":false,"printSetup":{"printers":[{"id":"a","port":"9100"}]}})")
            << kInitialDoc;
        QTest::newRow("a station of the wrong kind makes the whole document ignored")
            << QByteArray(R"({"bepNong":"EPSON","autoOpenDrawer":false})") << kInitialDoc;
        QTest::newRow("a switch written as text makes the whole document ignored")
            << QByteArray(R"({"autoOpenDrawer":"false"})") << kInitialDoc;
        QTest::newRow("not JSON is ignored") << QByteArray("{cashier") << kInitialDoc;
        QTest::newRow("a list is ignored") << QByteArray("[]") << kInitialDoc;
        // A missing station does not keep the value of the state it is applied to. The cashier
        // starts out enabled, but a valid document without it switches it off, whereas the missing
        // switches stay true.
        QTest::newRow("a document without cashier gives a disabled cashier")
            << QByteArray(R"({"bepBar":{"name":"192.168.1.9","type":"network","enabled":true}})")
            << QByteArray(R"({"cashier":{"name":"","type":"system","enabled":false},)"
                          R"("bepNong":{"name":"","type":"system","enabled":false},)"
                          R"("bepBar":{"name":"192.168.1.9","type":"network","enabled":true},)"
                          R"("barLabel":{"name":"","type":"system","enabled":false},)" +
                          kSwitches + "}");
        // A null cashier is treated like a missing one, and a setup that is not an object like no
        // setup. The migration flag is lenient too: the text yes gives false, where autoOpenDrawer
        // written as text would reject the document.
        QTest::newRow("routing falls back to the legacy switch; migration only when exactly true")
            << QByteArray(R"({"cashier":null,"autoPrintServer":true,"ownerMigrationCompleted":"yes","printSetup":[1]})")
            << QByteArray(R"({"cashier":{"name":"","type":"system","enabled":false},)"
                          R"("bepNong":{"name":"","type":"system","enabled":false},)"
                          R"("bepBar":{"name":"","type":"system","enabled":false},)"
                          R"("barLabel":{"name":"","type":"system","enabled":false},)"
                          R"("autoPrintCheckout":true,"autoPrintKitchen":true,"autoOpenDrawer":true,)"
                          R"("centralPrintRoutingEnabled":true,"ownerMigrationCompleted":false})");
        // With no printers and no rules the printSetup key is left out altogether, so even the
        // version number is not written back.
        QTest::newRow("an empty setup is not written")
            << withSetup(R"({"v":1,"printers":[],"rules":[]})") << kInitialDoc;
    }
    void readsProfileDocuments() {
        QFETCH(QByteArray, document);
        QFETCH(QByteArray, expected);
        // Comparing UTF-8 bytes instead of parsed JSON is what makes key order and number format
        // part of the check.
        QCOMPARE(written(QString::fromUtf8(document)).toUtf8(), expected);
    }

    void writesAFixedDocumentThatReadsBack() {
        StationPrintersState state;
        state.cashier = station(u"XP-80C"_qs, u"system"_qs, true);
        state.bepNong = station(u"192.168.1.20"_qs, u"network"_qs, true);
        state.autoOpenDrawer = false;
        state.centralPrintRoutingEnabled = true;
        state.ownerMigrationCompleted = true;
        PrinterEntry bar;
        bar.id = u"p1"_qs;
        bar.name = u"Bar"_qs;
        bar.kind = PrinterKind::lan;
        bar.address = u"192.168.1.21"_qs;
        bar.paper = PaperWidth::mm58;
        // Differs from the default of 1.0 so that the key appears in the output; autoCut and port
        // stay at their defaults and are written regardless.
        bar.fontScale = 0.8;
        PrintRule rule;
        rule.id = u"r1"_qs;
        rule.name = u"Phiếu bếp bar"_qs;
        rule.jobType = PrintJobType::kitchenBar;
        rule.serviceTypes = {PrintServiceType::qr, PrintServiceType::delivery};
        // Copies and template key are both set, which brings the optional templateKey into the
        // written target.
        rule.targets = {PrintTarget{u"p1"_qs, 2, u"bar"_qs}};
        rule.fallbackPrinterId = u"p0"_qs;
        rule.priority = 10;
        state.printSetup.printers = {bar};
        state.printSetup.rules = {rule};

        const QString doc = profileJson(state, u"store-a"_qs);
        // Raw string literals do not process escapes, so the accented letter in the rule name is
        // spliced in as its three UTF-8 bytes from ordinary literals. The storeId comes last and
        // appears because this call passes one.
        QCOMPARE(doc.toUtf8(),
                 QByteArray(R"({"cashier":{"name":"XP-80C","type":"system","enabled":true},)"
                            R"("bepNong":{"name":"192.168.1.20","type":"network","enabled":true},)"
                            R"("bepBar":{"name":"","type":"system","enabled":false},)"
                            R"("barLabel":{"name":"","type":"system","enabled":false},)"
                            R"("autoPrintCheckout":true,"autoPrintKitchen":true,"autoOpenDrawer":false,)"
                            R"("centralPrintRoutingEnabled":true,"ownerMigrationCompleted":true,)"
                            R"("printSetup":{"v":1,"printers":[{"id":"p1","name":"Bar","kind":"lan","address":"192.168.1.21","port":9100,"paper":"mm58","autoCut":true,"hasCashDrawer":false,"enabled":true,"fontScale":0.8}],)"
                            R"("rules":[{"id":"r1","name":"Phi)"
                            "\xe1\xba\xbf"
                            R"(u b)"
                            "\xe1\xba\xbf"
                            R"(p bar","jobType":"kitchenBar","serviceTypes":["qr","delivery"],"zoneIds":[],"sourceDeviceIds":[],"targets":[{"printerId":"p1","copies":2,"templateKey":"bar"}],"fallbackPrinterId":"p0","priority":10,"enabled":true}]},)"
                            R"("storeId":"store-a"})"));
        // Reading back must give an equal state although the document also names a store, so the
        // store id leaves no difference in the state.
        QCOMPARE(applyProfileJson(StationPrintersState{}, doc), state);
    }

    // The device id, the device state and the owner are set here but absent from the document, and
    // applying it must not reset them to their initial values.
    void applyingKeepsWhatDocumentsNeverCarry() {
        StationPrintersState state;
        state.currentDeviceId = u"pc-1"_qs;
        state.deviceState.isPrintServer = true;
        state.ownerState = PrintServerOwnerState{};
        const StationPrintersState applied = applyProfileJson(state, QString::fromUtf8(kInitialDoc));
        QCOMPARE(applied.currentDeviceId, u"pc-1"_qs);
        QVERIFY(applied.deviceState.isPrintServer);
        QVERIFY(applied.ownerState.has_value());
    }

    void readsTheLegacyDocument() {
        StationPrintersState state;
        // This flag and the rule below are set beforehand because the legacy document mentions
        // neither; they show that it changes just what it knows.
        state.ownerMigrationCompleted = true;
        state.printSetup.rules = {PrintRule{}};
        const StationPrintersState legacy = applyLegacyJson(
            state, u"{\"cashier\":{\"name\":\"POS-80\",\"enabled\":true},\"autoPrintKitchen\":false,\"autoPrintServer\":true}"_qs);
        // The document gives no type for this station, and a missing type reads as system.
        QCOMPARE(legacy.cashier, station(u"POS-80"_qs, u"system"_qs, true));
        QVERIFY(!legacy.bepNong.enabled);
        QVERIFY(!legacy.autoPrintKitchen);
        QVERIFY(legacy.centralPrintRoutingEnabled);
        QVERIFY(legacy.ownerMigrationCompleted);  // left as it was
        QCOMPARE(legacy.printSetup.rules.size(), size_t(1));
        // A station of the wrong kind leaves the state completely unchanged, matching the all or
        // nothing rule for profile documents.
        QCOMPARE(applyLegacyJson(state, u"{\"cashier\":1}"_qs), state);
    }

    // A document counts as foreign only if its storeId is non-empty text that differs from the
    // given one. Whatever cannot be read, or names no store, is not treated as foreign.
    void belongsToOtherStore_data() {
        QTest::addColumn<QString>("document");
        QTest::addColumn<bool>("other");
        QTest::newRow("other store") << u"{\"storeId\":\"b\"}"_qs << true;
        QTest::newRow("this store") << u"{\"storeId\":\"a\"}"_qs << false;
        QTest::newRow("no store") << u"{}"_qs << false;
        QTest::newRow("empty store") << u"{\"storeId\":\"\"}"_qs << false;
        QTest::newRow("store not text") << u"{\"storeId\":7}"_qs << false;
        QTest::newRow("not JSON") << u"{"_qs << false;
    }
    void belongsToOtherStore() {
        QFETCH(QString, document);
        QFETCH(bool, other);
        QCOMPARE(profileJsonBelongsToOtherStore(document, u"a"_qs), other);
    }

    void legacyCashierOnlyGivesOnePrinterAndTwoRules() {
        const LegacyStation none;
        // The station is named but disabled, so this shows that having a name is enough for a
        // printer to be created.
        const PrintSetup setup = legacyToPrintSetup(legacy(u"XP-80"_qs), none, none, none);
        QCOMPARE(setup.printers.size(), size_t(1));
        const PrinterEntry &p = setup.printers.front();
        QCOMPARE(p.id, u"legacy_cashier"_qs);
        QCOMPARE(p.name, u"Máy in thu ngân"_qs);
        QCOMPARE(p.address, u"XP-80"_qs);
        QCOMPARE(p.kind, PrinterKind::system);
        // The station's switch carries over to the printer alone; both rules made from it are
        // enabled, as the loop below checks.
        QVERIFY(!p.enabled);  // named but switched off
        QCOMPARE(setup.rules.size(), size_t(2));
        QCOMPARE(setup.rules[0].id, u"legacy_r_receipt"_qs);
        QCOMPARE(setup.rules[0].name, u"Hóa đơn thanh toán"_qs);
        QCOMPARE(setup.rules[0].jobType, PrintJobType::receipt);
        QCOMPARE(setup.rules[1].id, u"legacy_r_prov"_qs);
        QCOMPARE(setup.rules[1].jobType, PrintJobType::provisional);
        for (const PrintRule &r : setup.rules) {
            QVERIFY(r.enabled);
            // Both rules aim at the same printer by its generated id, with one copy and no
            // template key.
            QCOMPARE(r.targets, (std::vector<PrintTarget>{PrintTarget{u"legacy_cashier"_qs, 1, std::nullopt}}));
        }
    }

    // Of the four stations, the unnamed first one and the one named with blanks yield nothing. The
    // sunmi station gets a printer in spite of its empty name, since its type is enough when it is
    // enabled.
    void legacyStationsInOrder() {
        const PrintSetup setup = legacyToPrintSetup(LegacyStation{}, legacy(u" 10.0.0.5 "_qs, u"network"_qs, true),
                                                    legacy(u""_qs, u"sunmi"_qs, true),
                                                    legacy(u"   "_qs));
        QCOMPARE(setup.printers.size(), size_t(2));
        QCOMPARE(setup.printers[0].id, u"legacy_bepNong"_qs);
        QCOMPARE(setup.printers[0].kind, PrinterKind::lan);
        // Blanks are ignored when deciding whether a station has a name, but the address keeps
        // them exactly as entered.
        QCOMPARE(setup.printers[0].address, u" 10.0.0.5 "_qs);  // untrimmed
        QCOMPARE(setup.printers[1].id, u"legacy_bepBar"_qs);
        // The old sunmi type turns into the kind system here, not into sunmiBuiltin.
        QCOMPARE(setup.printers[1].kind, PrinterKind::system);
        QCOMPARE(setup.rules.size(), size_t(2));
        QCOMPARE(setup.rules[0].jobType, PrintJobType::kitchenHot);
        QCOMPARE(setup.rules[1].jobType, PrintJobType::kitchenBar);
        // The check follows the same idea of a name: a single blank does not count as a station, a
        // single letter does.
        QVERIFY(!legacyHasAnyStation(LegacyStation{}, LegacyStation{}, LegacyStation{}, legacy(u" "_qs)));
        QVERIFY(legacyHasAnyStation(LegacyStation{}, LegacyStation{}, LegacyStation{}, legacy(u"T"_qs)));
    }

    // Without a setup the station switches decide. Once a setup has content they are ignored, and
    // what counts is an enabled rule with a target that names a listed printer other than a
    // built-in one.
    void hasAnyEnabledPrinter_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<bool>("stationEnabled");
        QTest::addColumn<bool>("expected");
        QTest::newRow("no setup, a station on") << QString() << true << true;
        QTest::newRow("no setup, every station off") << QString() << false << false;
        QTest::newRow("only a built-in printer")
            << u"{\"printers\":[{\"id\":\"s\",\"kind\":\"sunmiBuiltin\"}],\"rules\":[{\"targets\":[{\"printerId\":\"s\"}]}]}"_qs
            << true << false;
        QTest::newRow("every rule off")
            << u"{\"printers\":[{\"id\":\"a\"}],\"rules\":[{\"enabled\":false,\"targets\":[{\"printerId\":\"a\"}]}]}"_qs
            << true << false;
        // The rule is on and a printer exists, but the target b matches no id in the list, so the
        // enabled cashier cannot rescue the result.
        QTest::newRow("a target naming no printer")
            << u"{\"printers\":[{\"id\":\"a\"}],\"rules\":[{\"targets\":[{\"printerId\":\"b\"}]}]}"_qs << true << false;
        // All stations are off, yet the answer is true: the rule's job type does not matter, and
        // the missing enabled keys read as true.
        QTest::newRow("a report rule to a LAN printer")
            << u"{\"printers\":[{\"id\":\"a\",\"kind\":\"lan\"}],\"rules\":[{\"jobType\":\"report\",\"targets\":[{\"printerId\":\"a\"}]}]}"_qs
            << false << true;
    }
    void hasAnyEnabledPrinter() {
        QFETCH(QString, setup);
        QFETCH(bool, stationEnabled);
        QFETCH(bool, expected);
        StationPrintersState state;
        // The cashier is the one station that starts out enabled, so this single assignment covers
        // both the case of a station on and that of every station off.
        state.cashier.enabled = stationEnabled;
        // An empty text leaves the default setup in place instead of parsing an empty document.
        if (!setup.isEmpty()) state.printSetup = PrintSetup::fromJson(CanonicalJson::read(setup).toObject());
        QCOMPARE(state.hasAnyEnabledPrinter(), expected);
    }

    void copyWithClearsTheOwner() {
        StationPrintersState state;
        state.ownerState = PrintServerOwnerState{};
        StationPrintersState::Changes keep;
        keep.autoOpenDrawer = false;
        // An ownerState left unset in the changes means keep, which is why removing the owner
        // needs a flag of its own.
        QVERIFY(state.copyWith(keep).ownerState.has_value());
        StationPrintersState::Changes clear;
        clear.clearOwner = true;
        clear.ownerState = PrintServerOwnerState{};
        // The flag wins even when the same changes also supply a new owner.
        QVERIFY(!state.copyWith(clear).ownerState.has_value());
    }

    void designatedNeedsADeviceId() {
        StationPrintersState state;
        state.deviceState.isPrintServer = true;
        state.deviceState.allowBackgroundPrinting = true;
        // Both device switches are on, but without a device id the device is still not the
        // designated one.
        QVERIFY(!state.isDesignatedPrintServerDevice());
        state.currentDeviceId = u"pc-1"_qs;
        QVERIFY(state.isDesignatedPrintServerDevice());
        // Running in the background asks for more than being designated: central routing has to be
        // on as well.
        QVERIFY(!state.canRunBackgroundPrintServer());
        state.centralPrintRoutingEnabled = true;
        QVERIFY(state.canRunBackgroundPrintServer());
        state.deviceState.allowBackgroundPrinting = false;
        // Withdrawing the background permission ends the designation itself, although
        // isPrintServer is still true.
        QVERIFY(!state.isDesignatedPrintServerDevice());
    }

    void currentDeviceOwnerNeedsTheSameToken() {
        StationPrintersState state;
        state.currentDeviceId = u"pc-1"_qs;
        PrintServerOwnerState owner;
        owner.deviceId = u"pc-1"_qs;
        owner.claimToken = u"t"_qs;
        state.ownerState = owner;
        // The device ids match, but this device holds no token yet, so a matching id alone does
        // not prove ownership.
        QVERIFY(!state.isCurrentDeviceOwner());
        state.deviceState.localClaimToken = u"t"_qs;
        QVERIFY(state.isCurrentDeviceOwner());
        state.currentDeviceId = u"pc-2"_qs;
        // The reverse case: the token still matches, but the device id no longer does. Both have
        // to agree.
        QVERIFY(!state.isCurrentDeviceOwner());
    }

    void initialValues() {
        const StationPrintersState state;
        QVERIFY(state.cashier.enabled);
        QVERIFY(!state.bepNong.enabled);
        QCOMPARE(state.deviceState.deviceName, u"Thiết bị POS"_qs);
        // Reading an empty map gives a different device name from the one a fresh state carries,
        // so the two defaults must not be merged.
        QCOMPARE(PrintDeviceState::fromMap({}).deviceName, u"Windows POS"_qs);
        QVERIFY(state.printSetup.isEmpty());
        // The number 1 is not accepted as a switch: reading a station is strict about booleans and
        // throws instead of converting.
        QVERIFY_THROWS_EXCEPTION(AppException, PrinterConfig::fromMap(JsonObject{{u"enabled"_qs, 1}}));
    }
};

// The guiless main creates a QCoreApplication, so the tests run without a display. The moc include
// after it is needed because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestPrintProfile)
#include "test_print_profile.moc"
