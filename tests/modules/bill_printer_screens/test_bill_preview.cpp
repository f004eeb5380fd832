// The on-screen receipt on its fixed sample: block order, the branding line, the surcharge rule,
// paper widths, and the pictures it shows (VietQR from the image service, uploaded QR images,
// logos) with their placeholders.
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

#include <qrcodegen/qrcodegen.hpp>

#include "core/services/installation_settings.h"
#include "core/utils/canonical_json.h"
#include "modules/bill_printer/bill_pdf_generator.h"
#include "modules/bill_printer/fonts/bill_fonts.h"
#include "core/services/qt_http_client.h"
#include "modules/bill_printer/data/bill_presets.h"
#include "modules/bill_printer/widgets/bill_preview_widget.h"
#include "core/services/vietqr_service.h"
#include "tests/modules/bill_printer/rendered_pdf.h"
#include "tests/modules/bill_printer/template_test_support.h"
#include "tests/support/http/loopback_http_server.h"
#include "tests/support/printer/qr_reader.h"
#include "tests/support/widgets/press.h"
#include "tests/support/widgets/save_screen.h"

namespace {

// Checks the receipt preview in two forms: the text lines that billPreviewLines gives for a
// template, and a BillPreviewWidget that is sized, grabbed and saved as a picture. Templates are
// put together from blocks whose settings are laid over the defaults of their type. Pictures come
// from a BillPreviewImages object, which also records the URLs it was asked to fetch; one test
// points it at a loopback server, the others use an offline one. The agreement test stores its
// template on a test device, prints a bill with the sample's amounts to PDF and compares the order
// of the text in both outputs.
QImage qrPicture(const QString &text, int scale = 8) {
    const qrcodegen::QrCode qr = qrcodegen::QrCode::encodeText(text.toUtf8().constData(), qrcodegen::QrCode::Ecc::MEDIUM);
    // QR readers need a quiet zone of four light modules on each side to find the code.
    const int border = 4;
    // The quiet zone counts twice, once per side: a 25-module code at scale 8 gives (25 + 8) * 8 =
    // 264 pixels.
    const int side = (qr.getSize() + 2 * border) * scale;
    QImage img(side, side, QImage::Format_RGB32);
    // A QImage made from a size starts with undefined pixels, so this fill is what makes the quiet
    // zone and the light modules white.
    img.fill(Qt::white);
    QPainter p(&img);
    // Paints just the dark modules, each as a scale x scale square shifted by the border; light
    // ones keep the white fill.
    for (int y = 0; y < qr.getSize(); ++y)
        for (int x = 0; x < qr.getSize(); ++x)
            if (qr.getModule(x, y)) p.fillRect((x + border) * scale, (y + border) * scale, scale, scale, Qt::black);
    return img;
}

// Encodes in memory: the buffer writes straight into bytes and has to be open for writing before
// save can use it.
QByteArray pngOf(const QImage &img) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "PNG");
    return bytes;
}

// Gives the picture in the form an uploaded image has in a block's settings. Base64 is plain
// ASCII, so fromLatin1 loses nothing.
QString dataUrlOf(const QImage &img) { return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(pngOf(img).toBase64()); }

// Starts from the default settings of the type and lays config over them, so a test names just the
// keys it cares about. The id is borrowed from a throwaway block made by BillBlock::create.
BillBlock blockOf(BillBlockType type, JsonObject config = {}, bool enabled = true) {
    JsonObject merged = defaultConfig(type);
    for (const auto &[k, v] : config) merged.insert(k, v);
    return BillBlock(BillBlock::create(type).id(), type, enabled, merged);
}

// Pairs a loopback address with a default-constructed client, for tests that must not depend on an
// image service. Each call makes a new object, so no fetched list or picture is carried from one
// test to another.
std::shared_ptr<BillPreviewImages> offlineImages() {
    return std::make_shared<BillPreviewImages>(QStringLiteral("http://127.0.0.1:9"), HttpClientPtr());
}

// The default argument is evaluated per call, so a caller that wants to look at fetched()
// afterwards has to pass its own images. In the result, cells of a row are joined with " | " and
// pictures and rules appear as bracketed marks such as "[dashes 1]".
QStringList linesOf(const BillBlockTemplate &tpl, const std::shared_ptr<BillPreviewImages> &images = offlineImages()) {
    return billPreviewLines(320, tpl, *images);
}

// Holds the two account settings; a test adds mode or qrType on top when it needs another kind of
// QR block.
JsonObject qrConfig(const QString &account) {
    JsonObject c;
    c.insert(QStringLiteral("accountNo"), account);
    c.insert(QStringLiteral("accountName"), QStringLiteral("NGUYEN VAN A"));
    return c;
}

// The preview's sample as a bill: the three lines and the surcharge line, the discount and total.
BillData previewSampleBill() {
    BillData bill;
    bill.shopName = QStringLiteral("Tên Quán");
    bill.orderNumber = bill_preview_sample::orderNumber();
    bill.tableLabel = QStringLiteral("Bàn A 06");
    // The three dishes add up to 2 * 85000 + 30000 + 25000 = 225000. The surcharge travels as a
    // fourth item, recognised by its name kSurchargeLineName.
    bill.items = {BillItem{QStringLiteral("Phở Bò Đặc Biệt"), 2, 85000, std::nullopt, {}},
                  BillItem{QStringLiteral("Cà Phê Sữa Đá"), 1, 30000, std::nullopt, {}},
                  BillItem{QStringLiteral("Bánh Mì Thịt"), 1, 25000, std::nullopt, {}},
                  BillItem{kSurchargeLineName, 1, bill_preview_sample::kSurcharge, std::nullopt, {}}};
    // The surcharge is one of the items here, so the bill's subtotal has to include it: 225000 +
    // 10000 = 235000, and less the 15000 discount that is the 220000 total.
    bill.subtotal = bill_preview_sample::kSubtotal + bill_preview_sample::kSurcharge;
    bill.discount = bill_preview_sample::kDiscount;
    bill.total = bill_preview_sample::kTotal;
    bill.paymentMethod = QStringLiteral("cash");
    return bill;
}

// Where each of `marks` first stands in `text`, in the order given; -1 for one missing.
QList<qsizetype> positions(const QString &text, const QStringList &marks) {
    QList<qsizetype> out;
    for (const QString &m : marks) out << text.indexOf(m);
    return out;
}

// A missing mark (-1) fails even in first place, and equal positions fail too. For example {5, 40,
// 12} fails at the third entry because 12 is not above 40.
bool ascending(const QList<qsizetype> &at) {
    for (qsizetype i = 0; i < at.size(); ++i)
        if (at[i] < 0 || (i > 0 && at[i] <= at[i - 1])) return false;
    return true;
}

}  // namespace

// Qt Test runs the private slots one by one; a slot ending in _data supplies the rows for the slot
// of the same name. Each test builds its own templates and widgets.
class TestBillPreview : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the first test, so each widget below is laid out and painted with the theme
    // in place.
    void initTestCase() { installTheme(); }

    void everyPresetDrawsItsBlocksAndOneBrandingLine() {
        const QList<BillPreset> presets = billPresets(InstallationSettings(InstallationSettings::Values{}));
        QCOMPARE(presets.size(), 10);
        for (const BillPreset &preset : presets) {
            const QStringList lines = linesOf(preset.template_);
            // An exact count catches both a preset that loses the branding line and one that draws
            // it twice, from its block and again at the end.
            QCOMPARE(lines.count(QStringLiteral("Powered by Melvora POS")), 1);
            QCOMPARE(lines.last(), QStringLiteral("[dashes 1]"));
            QVERIFY2(lines.contains(QStringLiteral("TỔNG CỘNG: | 220.000đ")), qPrintable(preset.id));
            BillPreviewWidget view(preset.template_, offlineImages());
            view.resize(420, 900);
            // The preset id goes into the picture's name, so the presets do not overwrite each
            // other's pictures.
            QVERIFY(!saveScreen(&view, QStringLiteral("bill_preview_preset_") + preset.id).isEmpty());
        }
    }

    void allBlocksDisabledLeavesTheBrandingAndTheTearLine() {
        QList<BillBlock> blocks;
        const BillBlockTemplate all = BillBlockTemplate::defaultTemplate();
        // Rebuilds each default block with the same id, type and settings but with enabled set to
        // false, so being disabled is the one difference from the default template.
        for (const BillBlock &b : all.blocks()) blocks << BillBlock(b.id(), b.type(), false, b.config());
        const BillBlockTemplate tpl(blocks);
        // Compares the whole list, so a stray rule or gap left behind by a disabled block would
        // fail as well.
        QCOMPARE(linesOf(tpl), (QStringList{QStringLiteral("Powered by Melvora POS"), QStringLiteral("[dashes 1]")}));
        BillPreviewWidget view(tpl, offlineImages());
        view.resize(420, 400);
        QVERIFY(!saveScreen(&view, QStringLiteral("bill_preview_all_disabled")).isEmpty());
    }

    void brandingStandsWhereItsBlockIsAndComesLastWhenDisabled() {
        const BillBlockTemplate mid({blockOf(BillBlockType::shopHeader), blockOf(BillBlockType::appBranding),
                                     blockOf(BillBlockType::footer)});
        const QStringList lines = linesOf(mid);
        // Has to hold before the order check below means anything: for a missing line indexOf
        // gives -1, which is less than the footer's index and would pass.
        QCOMPARE(lines.count(QStringLiteral("Powered by Melvora POS")), 1);
        QVERIFY(lines.indexOf(QStringLiteral("Powered by Melvora POS")) < lines.indexOf(QStringLiteral("Cảm ơn quý khách!")));
        BillPreviewWidget view(mid, offlineImages());
        view.resize(420, 400);
        QVERIFY(!saveScreen(&view, QStringLiteral("bill_preview_branding_mid")).isEmpty());

        const BillBlockTemplate off({blockOf(BillBlockType::shopHeader), blockOf(BillBlockType::appBranding, {}, false),
                                     blockOf(BillBlockType::footer)});
        const QStringList offLines = linesOf(off);
        QCOMPARE(offLines.count(QStringLiteral("Powered by Melvora POS")), 1);
        // The disabled block still stands between header and footer in the template, yet its line
        // has moved past the footer's text: disabling changes the place and does not remove the
        // line.
        QVERIFY(offLines.indexOf(QStringLiteral("Powered by Melvora POS")) > offLines.indexOf(QStringLiteral("Hẹn gặp lại 🙏")));
    }

    void paperTakesItsShareOfTheWidth_data() {
        // The rows mix lower and upper case on purpose of coverage: "a4" and "A5" both get a share
        // other than the 0.8 that the unknown name "letter" falls back to.
        QTest::addColumn<QString>("paper");
        QTest::addColumn<double>("share");
        QTest::newRow("a4") << "a4" << 1.0;
        QTest::newRow("A5") << "A5" << 0.9;
        QTest::newRow("58mm") << "58mm" << 0.6;
        QTest::newRow("unknown") << "letter" << 0.8;
    }
    void paperTakesItsShareOfTheWidth() {
        QFETCH(QString, paper);
        QFETCH(double, share);
        BillPreviewWidget view(BillBlockTemplate::defaultTemplate().copyWith(std::nullopt, paper), offlineImages());
        view.resize(532, 700);
        view.show();
        // The widths read below are valid after the pending show and resize events have been
        // handled.
        settlePendingEvents();
        // The 32 pixels are the part of the viewport's width that the paper does not use. With a
        // 532-pixel viewport 500 remain, so the rows expect 500, 450, 300 and 400.
        const int available = view.viewport()->width() - 32;
        QCOMPARE(view.paper()->width(), int(std::round(available * share)));
        QVERIFY(!saveScreen(&view, QStringLiteral("bill_preview_paper_") + paper).isEmpty());
    }

    void hiddenSurchargeMovesIntoTheItems() {
        // Builds the same two blocks for both cases, so that showSurcharge alone explains any
        // difference between the line lists.
        const auto tplWith = [](bool shown) {
            JsonObject totals;
            totals.insert(QStringLiteral("showSurcharge"), shown);
            return BillBlockTemplate({blockOf(BillBlockType::itemsList), blockOf(BillBlockType::totals, totals)});
        };
        const QStringList hidden = linesOf(tplWith(false));
        // The two labels differ: the item line has spaces around the slash, the totals row has
        // none and ends in a colon. That lets each check tell which of the two was drawn.
        QVERIFY(hidden.contains(QStringLiteral("Phí dịch vụ / Ship | ×1 | 10.000đ")));
        QVERIFY(!hidden.contains(QStringLiteral("Phí dịch vụ/Ship: | 10.000đ")));
        // The subtotal stays the sum of the three sample lines, as the printed receipt adds it.
        QVERIFY(hidden.contains(QStringLiteral("Tạm tính: | 225.000đ")));
        QVERIFY(hidden.contains(QStringLiteral("Giảm giá: | -15.000đ")));
        // The total still includes the surcharge although no totals row names it: 225000 + 10000 -
        // 15000 = 220000. The 10000 is found among the items instead.
        QVERIFY(hidden.contains(QStringLiteral("TỔNG CỘNG: | 220.000đ")));
        BillPreviewWidget view(tplWith(false), offlineImages());
        view.resize(420, 500);
        QVERIFY(!saveScreen(&view, QStringLiteral("bill_preview_surcharge_hidden")).isEmpty());

        const QStringList shown = linesOf(tplWith(true));
        QVERIFY(!shown.contains(QStringLiteral("Phí dịch vụ / Ship | ×1 | 10.000đ")));
        QVERIFY(shown.contains(QStringLiteral("Phí dịch vụ/Ship: | 10.000đ")));
        // The " | ×" cell marks an item line. Three means the dishes alone; a surcharge drawn in
        // both places would make it four.
        QCOMPARE(shown.filter(QStringLiteral(" | ×")).size(), 3);
    }

    void sampleBlocksReadTheirSettings() {
        JsonObject tax;
        // A pattern made of blanks has to count as not set; the line comparison below shows that
        // it adds no row.
        tax.insert(QStringLiteral("invoicePattern"), QStringLiteral("   "));
        const QStringList lines = linesOf(BillBlockTemplate({blockOf(BillBlockType::shopHeader), blockOf(BillBlockType::loyaltyPoints),
                                                            blockOf(BillBlockType::taxInfo, tax), blockOf(BillBlockType::customText,
                                                            JsonObject{{QStringLiteral("text"), QString()}})}));
        // The loyalty block gives two lines and the custom text follows at once, so the tax block
        // between them has drawn nothing. The empty custom text shows its bracketed note instead
        // of vanishing.
        QCOMPARE(lines.mid(0, 4), (QStringList{QStringLiteral("Tên Quán"), QStringLiteral("⭐ Cộng 22 điểm thưởng"),
                                                QStringLiteral("Tổng điểm: 156 điểm"), QStringLiteral("(Văn bản trống)")}));
        BillPreviewWidget view(BillBlockTemplate({blockOf(BillBlockType::loyaltyPoints)}), offlineImages());
        view.resize(420, 300);
        QVERIFY(!saveScreen(&view, QStringLiteral("bill_preview_loyalty_22")).isEmpty());
    }

    void vietQrComesFromTheImageServiceAndDecodes() {
        LoopbackHttpServer server;
        QVERIFY(server.start());
        // This text is not a payment code, so reading it back from the screen proves that the
        // preview shows the served picture and not one it drew by itself.
        const QString served = QStringLiteral("MELVORA-QR-PREVIEW-220000");
        const QByteArray png = pngOf(qrPicture(served));
        // The handler keeps its own copy of the bytes: the server is declared before png and so
        // outlives it.
        server.setHandler([png](const RecordedRequest &) {
            ScriptedResponse r;
            r.headers = {{"Content-Type", "image/png"}};
            r.body = png;
            return r;
        });
        // The server's address takes the place of the image service, so the request can be
        // inspected and the answer is known.
        auto images = std::make_shared<BillPreviewImages>(server.baseUrl(), std::make_shared<QtHttpClient>());
        BillPreviewWidget view(BillBlockTemplate({blockOf(BillBlockType::qrCode, qrConfig(QStringLiteral("0123456789")))}), images);
        view.resize(420, 420);
        view.show();
        QVERIFY(server.waitForRequests(1));
        // Built with the same function and the sample's order number and total, so the comparison
        // covers each parameter of the URL.
        const QString expected = VietQrService::generateUrl(server.baseUrl(), QStringLiteral("NGUYEN VAN A"), QStringLiteral("0123456789"),
                                                            bill_preview_sample::orderNumber(), 220000.0, QStringLiteral("970422"));
        // Comparing with a one-entry list also shows that showing and laying out the widget asked
        // for the picture once, not once per paint.
        QCOMPARE(images->fetched(), QStringList{expected});
        QCOMPARE(server.requests().first().queryValue(QStringLiteral("amount")), QStringLiteral("220000"));
        QCOMPARE(server.requests().first().queryValue(QStringLiteral("addInfo")), bill_preview_sample::orderNumber());
        // The answer arrives through the event loop after the request was seen. The picture is
        // looked up by its full URL, so the wait ends when that picture has been stored.
        QTRY_VERIFY(!images->network(expected).isNull());
        // Lets the widget lay out and repaint with the new picture; a grab taken earlier could
        // still show the placeholder.
        settlePendingEvents();
        const QImage grabbed = view.paper()->grab().toImage();
        QCOMPARE(readQrCodes(grabbed), QStringList{served});
        QVERIFY(linesOf(view.billTemplate(), images).contains(QStringLiteral("MB Bank")));
        QVERIFY(!saveScreen(&view, QStringLiteral("bill_preview_vietqr")).isEmpty());

        JsonObject fixed = qrConfig(QStringLiteral("555"));
        // With a fixed amount type the QR is not tied to an order: both amount and addInfo are
        // left out of the query, which matches the two std::nullopt arguments below.
        fixed.insert(QStringLiteral("qrType"), QStringLiteral("static_amount"));
        // Changing the template of a visible widget has to start a new fetch. The other account
        // number makes the URL differ from the one already loaded.
        view.setTemplate(BillBlockTemplate({blockOf(BillBlockType::qrCode, fixed)}));
        // The server counts from its start, so two means one request for each template.
        QVERIFY(server.waitForRequests(2));
        QCOMPARE(server.requests().at(1).queryValue(QStringLiteral("amount")), QString());
        QCOMPARE(server.requests().at(1).queryValue(QStringLiteral("addInfo")), QString());
        QCOMPARE(images->fetched().last(), VietQrService::generateUrl(server.baseUrl(), QStringLiteral("NGUYEN VAN A"),
                                                                      QStringLiteral("555"), std::nullopt, std::nullopt,
                                                                      QStringLiteral("970422")));
    }

    void sepayAndBadPicturesShowThePlaceholder() {
        JsonObject sepay = qrConfig(QStringLiteral("0123456789"));
        sepay.insert(QStringLiteral("mode"), QStringLiteral("sepay"));
        auto images = offlineImages();
        const QStringList lines = linesOf(BillBlockTemplate({blockOf(BillBlockType::qrCode, sepay)}), images);
        // With no size set the QR area is 110x110; the "small" setting further down gives 80x80.
        QCOMPARE(lines.first(), QStringLiteral("[placeholder qr_code_2 110x110]"));
        QVERIFY(!lines.contains(QStringLiteral("MB Bank")));
        // The list is still empty, so the placeholder was chosen without asking for a picture, not
        // after a failed request.
        QVERIFY(images->fetched().isEmpty());

        JsonObject bad;
        bad.insert(QStringLiteral("qrSource"), QStringLiteral("custom_image"));
        // Has the right data URL prefix but a body that is not base64, so the failure lies in
        // decoding and not in recognising the kind of source.
        bad.insert(QStringLiteral("qrImagePath"), QStringLiteral("data:image/png;base64,@@@not base64@@@"));
        bad.insert(QStringLiteral("size"), QStringLiteral("small"));
        JsonObject badLogo;
        badLogo.insert(QStringLiteral("imagePath"), QStringLiteral("data:image/png;base64,%%%"));
        const BillBlockTemplate broken({blockOf(BillBlockType::qrCode, bad), blockOf(BillBlockType::shopLogo, badLogo)});
        const QStringList brokenLines = linesOf(broken);
        // Each broken picture keeps a placeholder of its own size, and neither one stops the other
        // block from being drawn.
        QCOMPARE(brokenLines.filter(QStringLiteral("[placeholder")),
                 (QStringList{QStringLiteral("[placeholder qr_code_2 80x80]"), QStringLiteral("[placeholder image 80x48]")}));
        BillPreviewWidget view(broken, offlineImages());
        view.resize(420, 420);
        QVERIFY(!saveScreen(&view, QStringLiteral("bill_preview_bad_pictures")).isEmpty());
    }

    void uploadedQrDecodesFromThePreview() {
        const QString text = QStringLiteral("UPLOADED-QR-7788");
        JsonObject custom;
        custom.insert(QStringLiteral("qrSource"), QStringLiteral("custom_image"));
        // The picture travels inside the settings as a data URL, so it can be shown with the
        // offline images.
        custom.insert(QStringLiteral("qrImagePath"), dataUrlOf(qrPicture(text)));
        custom.insert(QStringLiteral("size"), QStringLiteral("large"));
        BillPreviewWidget view(BillBlockTemplate({blockOf(BillBlockType::qrCode, custom)}), offlineImages());
        view.resize(420, 420);
        view.show();
        settlePendingEvents();
        // Reads the code from the painted widget, so scaling that blurs or crops the modules would
        // make this fail.
        QCOMPARE(readQrCodes(view.paper()->grab().toImage()), QStringList{text});
        QVERIFY(!saveScreen(&view, QStringLiteral("bill_preview_uploaded_qr")).isEmpty());
    }

    void previewAndPrintedReceiptAgree_data() {
        QTest::addColumn<bool>("surchargeShown");
        QTest::addColumn<bool>("brandingMid");
        // Each row flips both flags, so two rows cover both values of each.
        QTest::newRow("surcharge row, branding at the end") << true << false;
        QTest::newRow("surcharge among items, branding mid-list") << false << true;
    }
    void previewAndPrintedReceiptAgree() {
        QFETCH(bool, surchargeShown);
        QFETCH(bool, brandingMid);
        JsonObject totals;
        totals.insert(QStringLiteral("showSurcharge"), surchargeShown);
        // The footer stands before the totals here, so an output with a fixed block order of its
        // own would fail the order checks.
        QList<BillBlock> blocks{blockOf(BillBlockType::shopHeader), blockOf(BillBlockType::itemsList),
                                blockOf(BillBlockType::footer), blockOf(BillBlockType::totals, totals),
                                blockOf(BillBlockType::paymentMethod)};
        // Index 3 is right after header, items and footer, which puts the branding directly before
        // the totals.
        if (brandingMid) blocks.insert(3, blockOf(BillBlockType::appBranding));
        const BillBlockTemplate tpl(blocks);
        TemplateDevice device(QStringLiteral("store-a"));
        // The printed side takes its template from the device's store, so it has to be stored
        // before generateReceipt runs. The preview gets the same tpl directly.
        device.backend->put(QStringLiteral("store-a"), BillBlockTemplate::kSettingsKey, QString::fromUtf8(CanonicalJson::write(tpl.toJson())));
        const RenderedPdf pdf(TemplateDevice::now(BillPdfGenerator::generateReceipt(device.services(), previewSampleBill())));
        QVERIFY(pdf.ok());
        const QString printed = pdf.text();
        const QString shown = linesOf(tpl).join(QLatin1Char('\n'));
        // The same block order: items, the thank-you, then the totals and the payment.
        const QStringList order{QStringLiteral("Phở Bò Đặc Biệt"), QStringLiteral("Cảm ơn quý khách!"), QStringLiteral("TỔNG CỘNG:"),
                                QStringLiteral("Thanh toán:")};
        QVERIFY2(ascending(positions(printed, order)), qPrintable(printed));
        QVERIFY2(ascending(positions(shown, order)), qPrintable(shown));
        // The branding line where its block stands, else at the end, once in each.
        const QString brand = QStringLiteral("Powered by Melvora POS");
        QCOMPARE(printed.count(brand), 1);
        QCOMPARE(shown.count(brand), 1);
        // The mark to compare with depends on the row: mid-list the branding must precede the
        // total, otherwise it must follow the payment line. In both rows "before next" then equals
        // brandingMid.
        const QString next = brandingMid ? QStringLiteral("TỔNG CỘNG:") : QStringLiteral("Thanh toán:");
        QCOMPARE(printed.indexOf(brand) < printed.indexOf(next), brandingMid);
        QCOMPARE(shown.indexOf(brand) < shown.indexOf(next), brandingMid);
        // The surcharge: a row of the totals, or a line among the items before the totals.
        QCOMPARE(printed.contains(QStringLiteral("Phí dịch vụ/Ship:")), surchargeShown);
        QCOMPARE(shown.contains(QStringLiteral("Phí dịch vụ/Ship:")), surchargeShown);
        // The >= 0 test matters: a missing name gives -1, which is below any position and would
        // count as standing before the totals.
        QCOMPARE(printed.indexOf(kSurchargeLineName) >= 0 && printed.indexOf(kSurchargeLineName) < printed.indexOf(QStringLiteral("TỔNG CỘNG:")),
                 !surchargeShown);
        QCOMPARE(shown.contains(kSurchargeLineName + QStringLiteral(" | ×1")), !surchargeShown);
        // The font state belongs to the class and not to a device, so it is cleared here before
        // the next row or test prints.
        BillFonts::resetForTests();
    }

    void aLogoPathOnDiskIsNeverOpened() {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("logo.png"));
        // Writes a real, readable picture, so a placeholder below cannot be put down to a missing
        // or damaged file.
        QImage red(120, 60, QImage::Format_RGB32);
        red.fill(Qt::red);
        QVERIFY(red.save(file));
        // Tries the path plain, as a file URL, with Qt's resource prefix and as a relative path;
        // each has to end in the logo placeholder.
        for (const QString &path : {file, QStringLiteral("file://") + file, QStringLiteral(":/") + file, QStringLiteral("../") + file}) {
            JsonObject logo;
            logo.insert(QStringLiteral("imagePath"), path);
            QCOMPARE(linesOf(BillBlockTemplate({blockOf(BillBlockType::shopLogo, logo)})).first(),
                     QStringLiteral("[placeholder image 80x48]"));
        }
        JsonObject bundled;
        bundled.insert(QStringLiteral("imagePath"), QStringLiteral("assets/branding/app_icon.png"));
        // The counterpart to the loop: a bundled asset path does load. The height is left open
        // because it follows from the picture; the width of 80 is fixed.
        QVERIFY(linesOf(BillBlockTemplate({blockOf(BillBlockType::shopLogo, bundled)})).first().startsWith(QStringLiteral("[image 80x")));
    }
};

// Creates the application object that widgets need and runs the slots. The .moc include after it
// is required because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestBillPreview)
#include "test_bill_preview.moc"
