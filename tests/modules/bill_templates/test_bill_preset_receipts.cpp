// Each built-in preset applied through the designer and printed as the store's receipt, read back
// from the PDF and left as build/screens/preset_<id>.png for a reviewer.
#include <QtTest>

#include "core/services/installation_settings.h"
#include "core/utils/app_logger.h"
#include "modules/bill_printer/bill_pdf_generator.h"
#include "modules/bill_printer/data/bill_presets.h"
#include "tests/modules/bill_printer/rendered_pdf.h"
#include "tests/modules/bill_templates/designer_test_support.h"
#include "tests/support/decimal_text.h"

namespace {

BillItem item(const QString &name, int qty, qint64 price) {
    return BillItem{name, qty, dong(price), std::nullopt, QStringLiteral("nong")};
}

BillData sampleBill() {
    BillData bill;
    bill.shopName = QStringLiteral("Cà Phê Sân Thượng");
    bill.shopAddress = QStringLiteral("45 Nguyễn Huệ, Quận 1, TP.HCM");
    bill.shopPhone = QStringLiteral("0901 234 567");
    bill.orderNumber = QStringLiteral("HD-0107");
    bill.createdAt = QDateTime(QDate(2026, 3, 5), QTime(8, 7), Qt::LocalTime);
    bill.tableLabel = QStringLiteral("Bàn 3");
    bill.items = {item(QStringLiteral("Cà phê sữa đá"), 2, 29000), item(QStringLiteral("Bánh mì ốp la"), 1, 35000),
                  item(kSurchargeLineName, 1, 5000)};
    bill.subtotal = 98000;
    bill.discount = 8000;
    bill.total = 90000;
    bill.paymentMethod = QStringLiteral("cash");
    bill.earnedPoints = 9;
    bill.staffName = QStringLiteral("Trần Minh");
    return bill;
}

// The page's text with every run of white space (line ends included) as one space: a shop name
// may wrap on a narrow roll.
QString flat(const RenderedPdf &pdf) { return pdf.text().simplified(); }

double mm(double points) { return points * 25.4 / 72; }

}  // namespace

class TestBillPresetReceipts : public QObject {
    Q_OBJECT
    QTemporaryDir m_logs;

    // Applies the preset on a device of store A and prints the sample bill with the store's template.
    QByteArray printed(const BillPreset &preset) {
        DesignerDevice device;
        device.signIn(DesignerDevice::kStoreA);
        auto applied = startTask(device.notifier().applyPreset(preset.template_));
        if (!applied->done || applied->error || !applied->value->savedEverywhere()) qFatal("the preset was not saved");
        auto pdf = startTask(BillPdfGenerator::generateReceipt(
            PrintServices{device.services->client(), *device.prefs, *device.credentials}, sampleBill()));
        if (!pdf->done || pdf->error) qFatal("no receipt: %s", qPrintable(pdf->errorText()));
        return *pdf->value;
    }

    static BillPreset named(const QList<BillPreset> &presets, const QString &id) {
        for (const BillPreset &p : presets)
            if (p.id == id) return p;
        qFatal("no such preset");
    }

private slots:
    void initTestCase() {
        QVERIFY(m_logs.isValid());
        AppLogger::setDocumentsDir(m_logs.path());
    }

    void everyPresetPrints_data() {
        QTest::addColumn<double>("widthMm");
        QTest::newRow("minimal_58") << 48.0;
        QTest::newRow("standard_80") << 70.0;
        QTest::newRow("full_80") << 70.0;
        QTest::newRow("cafe_58") << 48.0;
        QTest::newRow("takeaway_58") << 48.0;
        QTest::newRow("foodcourt_80") << 70.0;
        QTest::newRow("qr_80") << 70.0;
        QTest::newRow("loyalty_80") << 70.0;
        QTest::newRow("elegant_a4") << 210.0;
        QTest::newRow("wifi_promo") << 70.0;
    }
    void everyPresetPrints() {
        QFETCH(double, widthMm);
        const QString id = QString::fromLatin1(QTest::currentDataTag());
        const RenderedPdf pdf(printed(named(billPresets(InstallationSettings(InstallationSettings::Values{})), id)));
        QVERIFY(pdf.ok());
        QCOMPARE(pdf.pages(), 1);
        QCOMPARE(qRound(mm(pdf.pageSize().width()) * 100), qRound(widthMm * 100));
        const QString text = flat(pdf);
        QVERIFY(!pdf.save(u"preset_"_qs + id).isEmpty());
        // Qt PDF reads each glyph the faces lack (the emoji) as U+FFFE and then drops as many
        // characters off the page's end, so the branding line is matched by its start.
        for (const char *expected : {"Cà Phê Sân Thượng", "HÓA ĐƠN", "#HD-0107", "Cà phê sữa đá", "TỔNG CỘNG:",
                                     "90.000đ", "Powered by Melvora"})
            QVERIFY2(text.contains(QString::fromUtf8(expected)), qPrintable(QString::fromUtf8(expected) + u" missing: "_qs + text));
        QCOMPARE(text.count(u"Powered by"_qs), 1);
    }

    void cafeReceiptReadsBack() {
        const RenderedPdf pdf(printed(named(billPresets(InstallationSettings(InstallationSettings::Values{})), u"cafe_58"_qs)));
        QCOMPARE(qRound(pdf.pageSize().width() * 100), qRound(48 * 72 / 25.4 * 100));
        const QString text = flat(pdf);
        for (const char *expected : {"Good coffee, Good day", "Order:", "Bàn 3", "Cảm ơn, hẹn gặp lại", "Ngày:",
                                     "05/03/2026 08:07", "Phí dịch vụ/Ship:", "Giảm giá:", "-8.000đ"})
            QVERIFY2(text.contains(QString::fromUtf8(expected)), qPrintable(QString::fromUtf8(expected) + u" missing: "_qs + text));
        // No subtotal, no address, no payment line, no points on the café slip.
        for (const char *absent : {"Tạm tính:", "45 Nguyễn Huệ", "Thanh toán:", "điểm thưởng", "Hẹn gặp lại"})
            QVERIFY2(!text.contains(QString::fromUtf8(absent)), absent);
    }

    void elegantReceiptReadsBack() {
        const RenderedPdf pdf(printed(named(billPresets(InstallationSettings(InstallationSettings::Values{})), u"elegant_a4"_qs)));
        QCOMPARE(qRound(pdf.pageSize().width() * 100), qRound(210 * 72 / 25.4 * 100));
        const QString text = flat(pdf);
        for (const char *expected : {"45 Nguyễn Huệ, Quận 1, TP.HCM", "Tel: 0901 234 567", "Bàn số:", "Tạm tính:",
                                     "98.000đ", "Phương thức:", "Tiền mặt",
                                     "Trân trọng cảm ơn Quý khách!", "Hân hạnh được phục vụ"})
            QVERIFY2(text.contains(QString::fromUtf8(expected)), qPrintable(QString::fromUtf8(expected) + u" missing: "_qs + text));
        QVERIFY(!text.contains(u"điểm thưởng"_qs));
    }

    void wifiLinePrintsTheSettingsText_data() {
        QTest::addColumn<QString>("setting");
        QTest::newRow("default") << QString();
        QTest::newRow("the shop's own") << QStringLiteral("📶 WiFi: SanThuong_Guest  Pass: caphe2026");
    }
    void wifiLinePrintsTheSettingsText() {
        QFETCH(QString, setting);
        InstallationSettings::Values values;
        if (!setting.isEmpty()) values.wifiPromoText = setting;
        const QString expected = setting.isEmpty() ? QStringLiteral("📶 WiFi: Melvora_5G  Pass: 90731864") : setting;
        const BillPreset preset = named(billPresets(InstallationSettings(values)), u"wifi_promo"_qs);
        const RenderedPdf pdf(printed(preset));

        // The reader keeps words, not runs of spaces, nor the emoji the faces lack.
        const QString text = flat(pdf);
        QVERIFY2(text.contains(expected.mid(3).simplified()), qPrintable(text));
        QVERIFY(text.contains(u"Mua 5 ly tặng 1 ly — xuất trình bill này"_qs));
        if (!setting.isEmpty()) QVERIFY(!text.contains(u"Melvora_5G"_qs));

        // The pixels carry the rest: the same page as a template holding the exact text itself,
        // and not the page of the text with one space less.
        const auto withLine = [&preset](const QString &line) {
            QList<BillBlock> blocks = preset.template_.blocks();
            JsonObject config = blocks[11].config();
            config.insert(u"text"_qs, line);
            blocks[11] = blocks[11].copyWith(config);
            return BillPreset{preset.id, preset.name, preset.tag, preset.description, preset.template_.copyWith(blocks)};
        };
        const QImage page = pdf.image(4);
        QCOMPARE(RenderedPdf(printed(withLine(expected))).image(4), page);
        QString oneSpace = expected;
        oneSpace.replace(u"  "_qs, u" "_qs);
        QVERIFY(oneSpace != expected);
        QVERIFY(RenderedPdf(printed(withLine(oneSpace))).image(4) != page);
    }
};

QTEST_MAIN(TestBillPresetReceipts)
#include "test_bill_preset_receipts.moc"
