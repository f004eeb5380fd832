// The ten built-in receipt presets, block by block.
#include <QtTest>

#include <QSet>

#include "core/services/installation_settings.h"
#include "core/utils/canonical_json.h"
#include "modules/bill_printer/data/bill_presets.h"

namespace {

// Takes the kind from the block's JSON instead of b.type(), so the tests compare the names a
// stored template carries.
QString kindOf(const BillBlock &block) { return block.toJson().value(QStringLiteral("type")).toString(); }

// Order and repeats are kept: a template with three dividers lists "divider" three times, each at
// its own place.
QStringList kindsOf(const BillBlockTemplate &tpl) {
    QStringList kinds;
    for (const BillBlock &b : tpl.blocks()) kinds << kindOf(b);
    return kinds;
}

// Comparing the text checks the keys, their order, the values and the kind of number in one go: a
// height written as 10 does not equal an expected 10.0.
QString configText(const BillBlock &block) { return QString::fromUtf8(CanonicalJson::write(JsonValue(block.config()))); }

// The result points into the list passed in. A caller either keeps that list in a variable, as
// eachPreset does, or copies the preset within the same statement, before a temporary list is
// gone. An unknown id gives nullptr, so a caller that dereferences at once must pass an id that
// exists.
const BillPreset *find(const QList<BillPreset> &presets, const QString &id) {
    for (const BillPreset &p : presets)
        if (p.id == id) return &p;
    return nullptr;
}

// No value is set, so the presets show their built-in texts, the WiFi line among them.
InstallationSettings defaults() { return InstallationSettings(InstallationSettings::Values{}); }

}  // namespace

class TestBillPresets : public QObject {
    Q_OBJECT
private slots:
    void tenPresetsInGalleryOrder();
    void eachPreset_data();
    void eachPreset();
    void standardIsTheDefaultTemplateApartFromIds();
    void blocksCarryOnlyDefaultKeysInDefaultOrderAndKinds();
    void chosenBlocksCarryTheirValues_data();
    void chosenBlocksCarryTheirValues();
    void wifiLineIsTheInstallationsText();
    void twoReadsShareNoBlockId();
};

// Compares the whole list, so a preset that is added, dropped, renamed or moved fails here.
void TestBillPresets::tenPresetsInGalleryOrder() {
    QStringList ids;
    for (const BillPreset &p : billPresets(defaults())) ids << p.id;
    QCOMPARE(ids, (QStringList{"minimal_58", "standard_80", "full_80", "cafe_58", "takeaway_58", "foodcourt_80", "qr_80",
                               "loyalty_80", "elegant_a4", "wifi_promo"}));
}

// The row's tag is the preset's id, which eachPreset looks up, so a tag must match an id exactly.
// QtTest stores a plain literal in a row as a QString, which is why the text columns need no
// wrapping.
void TestBillPresets::eachPreset_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("paper");
    QTest::addColumn<QStringList>("kinds");
    // Short names for the kinds, so that a row reads like the receipt from top to bottom.
    const QString hdr = "shopHeader", addr = "shopAddress", phone = "shopPhone", div = "divider", order = "orderInfo",
                  table = "tableInfo", items = "itemsList", totals = "totals", pay = "paymentMethod", loyal = "loyaltyPoints",
                  qr = "qrCode", text = "customText", space = "spacer", foot = "footer", brand = "appBranding";
    QTest::newRow("minimal_58") << "Tối Giản" << "Nhanh" << "Tên quán, món, tổng tiền. In nhanh nhất." << "58mm"
                                << QStringList{hdr, div, order, table, div, items, div, totals, foot, brand};
    QTest::newRow("standard_80") << "Tiêu Chuẩn" << "Phổ biến" << "Đầy đủ địa chỉ, SĐT, tên bàn, điểm thưởng." << "80mm"
                                 << QStringList{hdr, addr, phone, div, order, table, div, items, div, totals, pay, loyal,
                                                div, foot, brand};
    // The same kinds in the same order as standard_80, and the same paper. What sets the two apart
    // is in the block configs, such as the double divider at index 3 that
    // chosenBlocksCarryTheirValues checks.
    QTest::newRow("full_80") << "Chuyên Nghiệp" << "Nhà hàng" << "Đầy đủ nhất: QR, điểm thưởng, lời cảm ơn trang trọng."
                             << "80mm"
                             << QStringList{hdr, addr, phone, div, order, table, div, items, div, totals, pay, loyal, div,
                                            foot, brand};
    QTest::newRow("cafe_58") << "Quán Café" << "Café" << "58mm gọn nhẹ, phong cách café hiện đại." << "58mm"
                             << QStringList{hdr, phone, div, order, table, div, items, div, totals, foot, brand};
    QTest::newRow("takeaway_58") << "Mang Đi" << "Mang đi" << "Tập trung tên khách, số đơn to để giao đúng túi." << "58mm"
                                 << QStringList{hdr, div, text, order, div, items, div, totals, pay, brand};
    QTest::newRow("foodcourt_80") << "Khu Ẩm Thực" << "Chuỗi" << "Phù hợp chuỗi, khu ẩm thực: mã đơn nổi bật, in nhanh."
                                  << "80mm" << QStringList{hdr, addr, div, order, div, items, div, totals, pay, foot, brand};
    QTest::newRow("qr_80") << "QR Thanh Toán" << "Không tiền mặt" << "Tích hợp QR chuyển khoản, không cần tiền mặt." << "80mm"
                           << QStringList{hdr, addr, phone, div, order, table, div, items, div, totals, qr, foot, brand};
    QTest::newRow("loyalty_80") << "Tích Điểm" << "Khách quen" << "Nhấn mạnh điểm thưởng, khuyến khích khách quay lại."
                                << "80mm"
                                << QStringList{hdr, phone, div, order, table, div, items, div, totals, pay, div, loyal, foot,
                                               brand};
    // The one preset with spacers, at indexes 3 and 12.
    QTest::newRow("elegant_a4") << "Sang Trọng A4" << "Nhà hàng sang" << "Khổ A4 cho nhà hàng cao cấp, in máy văn phòng."
                                << "a4"
                                << QStringList{hdr, addr, phone, space, div, order, table, div, items, div, totals, pay,
                                               space, foot, brand};
    // The two text blocks stand at indexes 11 and 12: first the WiFi line, then the promotion.
    // Other tests reach them by these numbers, so a block put in before them shifts what those
    // tests read.
    QTest::newRow("wifi_promo") << "Có WiFi & KM" << "Café / Quán" << "Hiển thị WiFi, khuyến mãi cuối bill." << "80mm"
                                << QStringList{hdr, addr, div, order, table, div, items, div, totals, pay, div, text, text,
                                               foot, brand};
}

void TestBillPresets::eachPreset() {
    QFETCH(QString, name);
    QFETCH(QString, tag);
    QFETCH(QString, description);
    QFETCH(QString, paper);
    QFETCH(QStringList, kinds);
    // Held in a variable because p points into it for the rest of the test.
    const QList<BillPreset> presets = billPresets(defaults());
    const BillPreset *p = find(presets, QString::fromUtf8(QTest::currentDataTag()));
    // Ends the test here when the tag names no preset, before p is used.
    QVERIFY(p);
    QCOMPARE(p->name, name);
    QCOMPARE(p->tag, tag);
    QCOMPARE(p->description, description);
    QCOMPARE(p->template_.paperSize(), paper);
    QCOMPARE(kindsOf(p->template_), kinds);
    for (const BillBlock &b : p->template_.blocks()) {
        QVERIFY(b.enabled());
        // 36 characters are the 32 hex digits and 4 hyphens of a UUID without braces; with braces
        // it would be 38.
        QCOMPARE(b.id().size(), 36);
        // A text that is no UUID parses to a null one, whose version is not Random, so this also
        // fails on a malformed id of the right length.
        QCOMPARE(QUuid(b.id()).version(), QUuid::Random);
    }
    // Locked blocks are always there, so no preset leaves a template the designer cannot fix.
    for (const char *locked : {"itemsList", "totals", "appBranding"}) QVERIFY(kinds.contains(locked));
    // Comparing two booleans checks both directions: qr_80 must have the block and the other
    // presets must not.
    QCOMPARE(kinds.contains("qrCode"), p->id == QLatin1String("qr_80"));
    QVERIFY(!kinds.contains("shopLogo"));
    QVERIFY(!kinds.contains("taxInfo"));
    // The key itself must be absent; carrying it as false would fail too.
    for (const BillBlock &b : p->template_.blocks()) QVERIFY(!b.config().contains(QStringLiteral("showSurcharge")));
}

// Compares the standard preset with the default template block by block, in order.
void TestBillPresets::standardIsTheDefaultTemplateApartFromIds() {
    const BillPreset standard = *find(billPresets(defaults()), QStringLiteral("standard_80"));
    const BillBlockTemplate reference = BillBlockTemplate::defaultTemplate();
    QCOMPARE(standard.template_.paperSize(), reference.paperSize());
    // Checked before the loop, which uses one index for both lists.
    QCOMPARE(standard.template_.blocks().size(), reference.blocks().size());
    for (qsizetype i = 0; i < reference.blocks().size(); ++i) {
        const BillBlock &a = standard.template_.blocks()[i];
        const BillBlock &b = reference.blocks()[i];
        QCOMPARE(kindOf(a), kindOf(b));
        QCOMPARE(a.enabled(), b.enabled());
        QCOMPARE(configText(a), configText(b));
        // The ids must differ, so a preset that reused the reference's blocks would fail even with
        // equal content.
        QVERIFY(a.id() != b.id());
    }
}

// A preset may leave out default keys but may not add, reorder or retype one. For example, the
// totals of minimal_58 go from showDiscount straight to boldTotal, while those of elegant_a4 have
// showTax between them; both pass.
void TestBillPresets::blocksCarryOnlyDefaultKeysInDefaultOrderAndKinds() {
    for (const BillPreset &p : billPresets(defaults())) {
        for (const BillBlock &b : p.template_.blocks()) {
            // Hides the helper of the same name inside this loop. The outer loop has already
            // called that helper by then.
            const JsonObject defaults = defaultConfig(b.type());
            QStringList defaultKeys;
            for (const auto &[key, value] : defaults) defaultKeys << key;
            // Starts at -1 so that an unknown key fails as well: indexOf gives -1 for it, and -1
            // is not greater than -1. A key found at position 0 passes.
            int last = -1;
            for (const auto &[key, value] : b.config()) {
                const int at = int(defaultKeys.indexOf(key));
                // Strictly greater, so the positions must rise; gaps such as 1 and then 3 are
                // fine.
                QVERIFY2(at > last, qPrintable(p.id + QStringLiteral(": ") + kindOf(b) + QStringLiteral(".") + key));
                last = at;
                // 0.5 and 14 keep their kind: a size written as a real would print at the fallback.
                QVERIFY2(value.type() == defaults.value(key).type(),
                         qPrintable(p.id + QStringLiteral(": ") + kindOf(b) + QStringLiteral(".") + key));
            }
        }
    }
}

// Each row gives a preset, a block's index in it and that block's complete config as canonical
// text. Since the whole text is compared, a row also fails on a key that is missing or extra.
void TestBillPresets::chosenBlocksCarryTheirValues_data() {
    QTest::addColumn<QString>("preset");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("config");
    QTest::newRow("minimal header") << "minimal_58" << 0 << R"({"shopName":"","fontSize":14,"bold":true,"align":"center"})";
    // There is no showTax here, although the totals of elegant_a4 carry it: a preset writes down
    // just the keys it chooses.
    QTest::newRow("minimal totals") << "minimal_58" << 7
                                    << R"({"showSubtotal":false,"showDiscount":true,"boldTotal":true,"totalFontSize":13,"fontSize":9})";
    QTest::newRow("minimal footer") << "minimal_58" << 8
                                    << R"({"text":"Cảm ơn!","subText":"","fontSize":10,"align":"center","bold":true})";
    // A thickness is a real and keeps its ".0" in the text, while font sizes are integers and have
    // none.
    QTest::newRow("full double divider") << "full_80" << 3 << R"({"style":"double","thickness":1.0})";
    QTest::newRow("full loyalty") << "full_80" << 11 << R"({"showEarned":true,"borderBox":true,"fontSize":10})";
    QTest::newRow("cafe phone") << "cafe_58" << 1 << R"({"phone":"","fontSize":9,"align":"center","label":"📞"})";
    QTest::newRow("cafe footer") << "cafe_58" << 9
                                 << R"({"text":"Cảm ơn, hẹn gặp lại ☕","subText":"","fontSize":10,"align":"center","bold":false})";
    QTest::newRow("takeaway text") << "takeaway_58" << 2
                                   << R"({"text":"🛵 MANG ĐI","fontSize":14,"bold":true,"align":"center","borderBox":false})";
    QTest::newRow("takeaway items") << "takeaway_58" << 5
                                    << R"({"showPrice":false,"showQty":true,"showTotal":false,"fontSize":10})";
    // The full text also shows what is left out: a sepayApiKey in the preset's config would make
    // the comparison fail.
    QTest::newRow("qr without bank and key") << "qr_80" << 10
                                             << R"({"mode":"static","accountNo":"","accountName":"","size":"medium","label":"Quét để thanh toán","showLabel":true})";
    QTest::newRow("loyalty footer") << "loyalty_80" << 12
                                    << R"({"text":"🎁 Tích đủ điểm - Đổi ưu đãi!","subText":"Cảm ơn quý khách","fontSize":11,"align":"center","bold":true})";
    QTest::newRow("elegant spacer") << "elegant_a4" << 3 << R"({"height":10.0})";
    QTest::newRow("elegant totals") << "elegant_a4" << 10
                                    << R"({"showSubtotal":true,"showDiscount":true,"showTax":true,"boldTotal":true,"totalFontSize":16,"fontSize":12})";
    QTest::newRow("elegant table") << "elegant_a4" << 6 << R"({"showTable":true,"label":"Bàn số:","fontSize":12})";
    QTest::newRow("wifi promo line") << "wifi_promo" << 12
                                     << R"({"text":"🎁 Mua 5 ly tặng 1 ly — xuất trình bill này","fontSize":9,"bold":false,"align":"center","borderBox":false})";
    QTest::newRow("wifi divider") << "wifi_promo" << 2 << R"({"style":"solid","thickness":0.8})";
}

void TestBillPresets::chosenBlocksCarryTheirValues() {
    QFETCH(QString, preset);
    QFETCH(int, index);
    QFETCH(QString, config);
    // Copied out of the temporary list before the statement ends. The preset name in a row must
    // exist, since the result of find is dereferenced unchecked.
    const BillPreset p = *find(billPresets(defaults()), preset);
    QCOMPARE(configText(p.template_.blocks().at(index)), config);
}

// Reads the line once without a setting and once with the installation's own text, then looks for
// "WiFi" in the other blocks of all the presets.
void TestBillPresets::wifiLineIsTheInstallationsText() {
    const BillPreset byDefault = *find(billPresets(defaults()), QStringLiteral("wifi_promo"));
    // Index 11 is the boxed line of the two text blocks. Both spaces before "Pass" are part of the
    // expected text.
    QCOMPARE(configText(byDefault.template_.blocks()[11]),
             QStringLiteral(R"({"text":"📶 WiFi: Melvora_5G  Pass: 90731864","fontSize":10,"bold":false,"align":"center","borderBox":true})"));

    InstallationSettings::Values values;
    values.wifiPromoText = QStringLiteral("📶 WiFi: Quan_Lan  MK: lan2026");
    const BillPreset own = *find(billPresets(InstallationSettings(values)), QStringLiteral("wifi_promo"));
    QCOMPARE(own.template_.blocks()[11].config().value(QStringLiteral("text")).toString(), values.wifiPromoText);
    // The text lives in that one block only.
    for (const BillPreset &p : billPresets(InstallationSettings(values)))
        for (const BillBlock &b : p.template_.blocks())
            if (p.id != QLatin1String("wifi_promo") || &b != &p.template_.blocks()[11])
                QVERIFY(!configText(b).contains(QStringLiteral("WiFi")));
}

// Puts the ids of two reads into one set. An id that is fixed in the preset data would come up in
// both reads and be counted once.
void TestBillPresets::twoReadsShareNoBlockId() {
    QSet<QString> ids;
    int count = 0;
    for (int read = 0; read < 2; ++read) {
        for (const BillPreset &p : billPresets(defaults())) {
            for (const BillBlock &b : p.template_.blocks()) {
                ids.insert(b.id());
                ++count;
            }
        }
    }
    // The numbers are the blocks per preset in gallery order: 129 for one read, 258 for two.
    // Checking the count first makes sure that the comparison of ids below covers all the blocks.
    QCOMPARE(count, 2 * (10 + 15 + 15 + 11 + 10 + 11 + 13 + 14 + 15 + 15));
    QCOMPARE(ids.size(), count);
}

// Runs with a core application, without a display.
QTEST_GUILESS_MAIN(TestBillPresets)
#include "test_bill_presets.moc"
