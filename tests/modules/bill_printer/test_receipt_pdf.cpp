/*
 * Checks the printed receipt by building bills, rendering them through the PDF generator and
 * reading the result back as text, page size, pixel colours and decoded QR codes. Most tests start
 * from one example bill, change a field or a template block, and pass it to a helper that stores
 * the template on a fresh test device before generating. The font source is state shared by the
 * whole process, so tests that replace it rely on the reset after each test. The last tests call
 * the text helpers for money, dates and emoji directly, without a PDF.
 */
#include <QtTest>

#include "core/utils/app_logger.h"
#include "modules/bill_printer/bill_pdf_generator.h"
#include "modules/bill_printer/services/bill_reprint_service.h"
#include "modules/bill_printer/table_receipt.h"
#include "modules/bill_printer/utils/receipt_text.h"
#include "core/services/vietqr_service.h"
#include "tests/modules/bill_printer/rendered_pdf.h"
#include "tests/modules/bill_printer/template_test_support.h"
#include "tests/support/decimal_text.h"

namespace {

const QString kStore = QStringLiteral("store-a");
const QColor kRed(0xF4, 0x43, 0x36);

// Takes a whole count and a price in whole đồng. Weighed lines can't go through here, since an int
// would lose their fraction; they build a BillItem with a Decimal quantity instead.
BillItem item(const QString &name, int qty, qint64 price) { return BillItem{name, qty, dong(price), std::nullopt, u"nong"_qs}; }

// The bill of the examples: 2 × 85.000đ, 1 × 30.000đ and a 10.000đ surcharge line.
BillData exampleBill() {
    BillData bill;
    bill.shopName = u"Quán Phở Hà Nội"_qs;
    bill.shopAddress = u"12 Lê Lợi, Quận 1, TP.HCM"_qs;
    bill.shopPhone = u"0901 234 567"_qs;
    bill.orderNumber = u"HD-0042"_qs;
    bill.createdAt = QDateTime(QDate(2026, 3, 5), QTime(8, 7), Qt::LocalTime);
    bill.tableLabel = u"Bàn 5"_qs;
    bill.items = {item(u"Phở bò tái nạm"_qs, 2, 85000), item(u"Trà đá"_qs, 1, 30000), item(kSurchargeLineName, 1, 10000)};
    // The subtotal covers the dishes without the surcharge: 170.000 + 30.000 = 200.000. The total
    // then adds the surcharge line and takes off the discount: 200.000 + 10.000 - 15.000 =
    // 195.000. A change to one of these figures needs the others changed with it, and the amounts
    // expected in the tests below.
    bill.subtotal = 200000;
    bill.discount = 15000;
    bill.total = 195000;
    bill.paymentMethod = u"transfer"_qs;
    bill.earnedPoints = 19;
    bill.staffName = u"Nguyễn Thị Lan"_qs;
    return bill;
}

// Lays the changes over the type's default config, so a test names only the keys it cares about
// and the rest stay as a new block would have them. A key that is already in the defaults is
// overwritten.
BillBlock blockOf(BillBlockType type, std::initializer_list<JsonObject::Entry> changes = {}) {
    JsonObject config = defaultConfig(type);
    for (const auto &[k, v] : changes) config.insert(k, v);
    return BillBlock::create(type).copyWith(config);
}

BillBlockTemplate withBlocks(QList<BillBlock> blocks) { return BillBlockTemplate(std::move(blocks), u"80mm"_qs); }

// Keeps the default template's order and swaps the totals block in place, so the receipt differs
// from the default one only in how its totals are set.
BillBlockTemplate withTotals(std::initializer_list<JsonObject::Entry> totals) {
    QList<BillBlock> blocks = BillBlockTemplate::defaultTemplate().blocks();
    for (BillBlock &b : blocks)
        if (b.type() == BillBlockType::totals) b = blockOf(BillBlockType::totals, totals);
    return withBlocks(blocks);
}

// Puts the code ahead of the last two default blocks. The index is counted from the end, so it
// needs a default template of at least two blocks.
BillBlockTemplate withQr(std::initializer_list<JsonObject::Entry> qr) {
    QList<BillBlock> blocks = BillBlockTemplate::defaultTemplate().blocks();
    blocks.insert(blocks.size() - 2, blockOf(BillBlockType::qrCode, qr));
    return withBlocks(blocks);
}

int count(const QString &text, const QString &what) { return int(text.count(what)); }

}  // namespace

class TestReceiptPdf : public QObject {
    Q_OBJECT
    QTemporaryDir m_logs;

    // The receipt as the store's template (none: the default) gives it.
    QByteArray receipt(const BillData &bill, const std::optional<BillBlockTemplate> &tpl = std::nullopt,
                       std::optional<double> width = std::nullopt) {
        // Each call gets its own device, so a template stored for one receipt can't reach the
        // next. The template travels as JSON text under the settings key, which means these tests
        // also cover writing it out and reading it back. With no template nothing is stored, and
        // the generator falls back to the default.
        TemplateDevice device(kStore);
        if (tpl) device.backend->put(kStore, BillBlockTemplate::kSettingsKey, QString::fromUtf8(CanonicalJson::write(tpl->toJson())));
        return TemplateDevice::now(BillPdfGenerator::generateReceipt(device.services(), bill, std::nullopt, width));
    }

private slots:
    void initTestCase() {
        QVERIFY(m_logs.isValid());
        AppLogger::setDocumentsDir(m_logs.path());
    }
    // Runs after each test, also after a failed one, so a font source that was made to throw never
    // carries over into the next receipt.
    void cleanup() { BillFonts::resetForTests(); }

    // A bill's figures from the two sources that carry amounts with a fraction or beyond a 32-bit
    // count: a table's settlement (server numbers, the fraction dropped on the bill) and a past
    // bill read again (whole đồng, its discount what the total leaves of subtotal and surcharge).
    void figuresFromEachSourcePrintAsWholeDong_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("subtotal");
        QTest::addColumn<QString>("discount");
        QTest::addColumn<QString>("total");
        QTest::addColumn<QString>("held");  // subtotal, discount and total on the bill
        QTest::addColumn<QStringList>("printed");
        // 300000.9 must come out as 300000: rounding would give 300001, so this row tells dropping
        // the fraction from rounding it.
        QTest::newRow("settlement, fractions dropped")
            << "settlement" << "300000.9" << "20000.5" << "280000.4" << "300000 20000 280000"
            << QStringList{u"300.000đ"_qs, u"-20.000đ"_qs, u"280.000đ"_qs};
        QTest::newRow("settlement beyond a 32-bit count")
            << "settlement" << "2500000000" << "0" << "2500000000" << "2500000000 0 2500000000"
            << QStringList{u"2.500.000.000đ"_qs};
        // The discount column stays empty because the reprint branch never parses it. The bill
        // must work it out: 260.000 - 250.000 = 10.000, there being no surcharge in this source.
        QTest::newRow("reprint, the discount derived") << "reprint" << "260000" << "" << "250000" << "260000 10000 250000"
                                                       << QStringList{u"260.000đ"_qs, u"-10.000đ"_qs, u"250.000đ"_qs};
        QTest::newRow("reprint beyond a 32-bit count")
            << "reprint" << "3000000000" << "" << "2999999000" << "3000000000 1000 2999999000"
            << QStringList{u"3.000.000.000đ"_qs, u"-1.000đ"_qs, u"2.999.999.000đ"_qs};
    }
    void figuresFromEachSourcePrintAsWholeDong() {
        QFETCH(QString, source);
        QFETCH(QString, subtotal);
        QFETCH(QString, discount);
        QFETCH(QString, total);
        QFETCH(QString, held);
        QFETCH(QStringList, printed);
        BillData bill;
        if (source == u"settlement"_qs) {
            TableReceiptInput in;
            in.tableName = u"Bàn 5"_qs;
            in.settlement.settlementId = u"3f2a9c1e-aaaa"_qs;
            in.settlement.subtotal = *Decimal::parse(subtotal);
            in.settlement.discount = *Decimal::parse(discount);
            in.settlement.total = *Decimal::parse(total);
            in.paymentMethod = u"cash"_qs;
            bill = TableReceipt::bill(in);
        } else {
            ReprintSource s;
            s.orderNumber = u"MV-20260305-41"_qs;
            s.paidTime = QDateTime(QDate(2026, 3, 5), QTime(12, 30), Qt::LocalTime);
            s.lines = {{u"Lẩu thái"_qs, 1, *Decimal::parse(subtotal)}};
            s.subtotal = *Decimal::parse(subtotal);
            s.total = *Decimal::parse(total);
            bill = buildReprintBill(s, u"Quán Lan"_qs, QString(), QString());
        }
        // Compares the figures held by the bill before any drawing, so a failure here points at
        // the conversion and a failure further down at the printing.
        QCOMPARE(QStringList({bill.subtotal.toString(), bill.discount.toString(), bill.total.toString()}).join(u' '), held);
        const RenderedPdf pdf(receipt(bill));
        QVERIFY(pdf.ok());
        const QString text = pdf.text();
        for (const QString &expected : printed) QVERIFY2(text.contains(expected), qPrintable(expected + u" missing from: "_qs + text));
    }

    // The same bill with the surcharge on its own row among the totals, and with that row switched
    // off.
    void theExampleBill_data() {
        QTest::addColumn<bool>("showSurcharge");
        QTest::newRow("default") << true;
        QTest::newRow("without_surcharge") << false;
    }
    void theExampleBill() {
        QFETCH(bool, showSurcharge);
        const RenderedPdf pdf(showSurcharge ? receipt(exampleBill())
                                            : receipt(exampleBill(), withTotals({{u"showSurcharge"_qs, false}})));
        QVERIFY(pdf.ok());
        QCOMPARE(pdf.pages(), 1);
        // Page sizes are in points, 72 to the inch. 19843 is a hundred times the width of 70 mm:
        // 70 × 72 / 25.4 = 198.425, kept to two decimals so that a small drift in the width is
        // noticed.
        QCOMPARE(qRound(pdf.pageSize().width() * 100), 19843);
        const QString text = pdf.text();
        for (const QString &expected :
             {u"Quán Phở Hà Nội"_qs, u"12 Lê Lợi, Quận 1, TP.HCM"_qs, u"ĐT: 0901 234 567"_qs, u"HÓA ĐƠN"_qs, u"#HD-0042"_qs,
              u"Ngày:"_qs, u"05/03/2026 08:07"_qs, u"Nhân viên:"_qs, u"Nguyễn Thị Lan"_qs, u"Bàn:"_qs, u"Bàn 5"_qs,
              u"Món"_qs, u"T.Tiền"_qs, u"Phở bò tái nạm"_qs, u"170.000đ"_qs, u"Trà đá"_qs, u"Tạm tính:"_qs,
              u"Giảm giá:"_qs, u"-15.000đ"_qs, u"TỔNG CỘNG:"_qs, u"195.000đ"_qs, u"Thanh toán:"_qs, u"Chuyển khoản"_qs,
              u"Cộng 19 điểm thưởng"_qs, u"Cảm ơn quý khách!"_qs, u"Hẹn gặp lại"_qs, u"Powered by Melvora POS"_qs})
            QVERIFY2(text.contains(expected), qPrintable(expected + u" missing from: "_qs + text));
        // Qt strings are UTF-16, where emoji from U+1F400 to U+1F7FF begin with the unit 0xD83D.
        // Looking for that half alone finds any of them without naming which.
        QVERIFY(!text.contains(QChar(0xD83D)));  // the footer's emoji is left out
        QCOMPARE(count(text, u"Powered by Melvora POS"_qs), 1);
        if (showSurcharge) {
            QVERIFY(text.contains(u"200.000đ"_qs));
            QVERIFY(text.contains(u"Phí dịch vụ/Ship:"_qs));
            QVERIFY(text.contains(u"10.000đ"_qs));
            QVERIFY(!text.contains(kSurchargeLineName));  // the charge is on its own line, not among the items
            // The quantity text shows how many single items were listed. With the surcharge moved
            // to the totals only the tea has x1; with its row switched off the charge stays among
            // the items and makes it two.
            QCOMPARE(count(text, u"x1"_qs), 1);
        } else {
            QVERIFY(text.contains(u"190.000đ"_qs));
            QVERIFY(!text.contains(u"200.000đ"_qs));
            QVERIFY(!text.contains(u"Phí dịch vụ/Ship:"_qs));
            QVERIFY(text.contains(kSurchargeLineName));
            QCOMPARE(count(text, u"x1"_qs), 2);
        }
        // The discount row is what brings red onto this receipt: the test without a discount
        // expects no red pixel at all.
        QVERIFY(pdf.pixelsNear(kRed) > 20);
        // The row's tag goes into the file name, so the second row doesn't overwrite the PDF of
        // the first.
        QVERIFY(!pdf.save(u"receipt_"_qs + QString::fromLatin1(QTest::currentDataTag())).isEmpty());
    }

    // A weighed line prints its fraction and the amount of what was weighed.
    void weighedLinesPrintTheirFraction() {
        // 0.5 × 200.000 = 100.000 and 1.25 × 96.000 = 120.000, which add up to the 220.000 set as
        // both subtotal and total. Amounts taken from a quantity cut to a whole number would give
        // 0 and 96.000 instead.
        BillData bill = exampleBill();
        bill.items = {BillItem{u"Cá chẽm"_qs, *Decimal::parse(u"0.5"), 200000, std::nullopt, u"nong"_qs},
                      BillItem{u"Tôm sú"_qs, *Decimal::parse(u"1.25"), 96000, std::nullopt, u"nong"_qs}};
        bill.subtotal = bill.total = 220000;
        bill.discount = 0;
        const RenderedPdf pdf(receipt(bill));
        QVERIFY(pdf.ok());
        const QString text = pdf.text();
        for (const QString &expected : {u"x0.5"_qs, u"100.000đ"_qs, u"x1.25"_qs, u"120.000đ"_qs, u"220.000đ"_qs})
            QVERIFY2(text.contains(expected), qPrintable(expected + u" missing from: "_qs + text));
        QVERIFY(!pdf.save(u"receipt_weighed_lines"_qs).isEmpty());
    }

    // A discount of zero drops the whole row, not just its amount, so both the label and its
    // colour must be gone.
    void noDiscountNoRedRow() {
        BillData bill = exampleBill();
        bill.discount = 0;
        const RenderedPdf pdf(receipt(bill));
        QVERIFY(!pdf.text().contains(u"Giảm giá:"_qs));
        QCOMPARE(pdf.pixelsNear(kRed), 0);
    }

    // Rebuilds each default block with the same id, type and config but switched off. The text
    // must equal the branding line exactly, so anything else that still printed would fail the
    // test.
    void allBlocksDisabledPrintsTheBrandingOnly() {
        QList<BillBlock> blocks;
        const BillBlockTemplate all = BillBlockTemplate::defaultTemplate();
        for (const BillBlock &b : all.blocks())
            blocks.append(BillBlock(b.id(), b.type(), false, b.config()));
        const RenderedPdf pdf(receipt(exampleBill(), withBlocks(blocks)));
        QCOMPARE(pdf.text().trimmed(), u"Powered by Melvora POS"_qs);
        pdf.save(u"receipt_branding_only"_qs);
    }

    // Switching the branding block off doesn't remove the line, it only gives up its place. With
    // the block on and listed first, the line stands above the shop name; with the block off, the
    // line still prints once, but below the header.
    void theBrandingStandsWhereItsBlockIs() {
        QList<BillBlock> blocks{blockOf(BillBlockType::appBranding), blockOf(BillBlockType::shopHeader)};
        const QString top = RenderedPdf(receipt(exampleBill(), withBlocks(blocks))).text();
        QCOMPARE(count(top, u"Powered by Melvora POS"_qs), 1);
        QVERIFY(top.indexOf(u"Powered by"_qs) < top.indexOf(u"Quán Phở"_qs));
        blocks[0] = BillBlock(blocks[0].id(), BillBlockType::appBranding, false, blocks[0].config());
        const QString end = RenderedPdf(receipt(exampleBill(), withBlocks(blocks))).text();
        QCOMPARE(count(end, u"Powered by Melvora POS"_qs), 1);
        QVERIFY(end.indexOf(u"Powered by"_qs) > end.indexOf(u"Quán Phở"_qs));
    }

    // An empty item list must not take the table's column headings with it.
    void aBillWithoutLinesKeepsTheHeading() {
        BillData bill = exampleBill();
        bill.items.clear();
        const QString text = RenderedPdf(receipt(bill)).text();
        QVERIFY(text.contains(u"Món"_qs) && text.contains(u"SL"_qs) && text.contains(u"T.Tiền"_qs));
    }

    // A receipt is one strip of paper, so the page has to grow with the bill and never break into
    // a second one. The 80 added lines must make it more than 800 points taller, at least 10
    // points for each, and the last of them must still be on the page.
    void threeLinesAndEightyLinesAreOnePageEach() {
        BillData small = exampleBill();
        BillData large = exampleBill();
        for (int i = 0; i < 80; ++i) large.items.append(item(u"Món số "_qs + QString::number(i + 1), 1, 1000));
        const RenderedPdf a(receipt(small));
        const RenderedPdf b(receipt(large));
        QCOMPARE(a.pages(), 1);
        QCOMPARE(b.pages(), 1);
        QVERIFY(b.pageSize().height() > a.pageSize().height() + 80 * 10);
        QVERIFY(b.text().contains(u"Món số 80"_qs));
    }

    // Names typed by staff may look like markup. Tags and entities must reach the paper as the
    // characters they are, neither styled nor decoded. A payment method with no label of its own,
    // here wallet, prints as its raw value, unlike transfer, which prints as Chuyển khoản in the
    // example bill.
    void textsAreDrawnAsTyped() {
        BillData bill = exampleBill();
        bill.shopName = u"<b>Quán</b>"_qs;
        bill.staffName = u"<i>Lan</i> &amp; Hoa"_qs;
        bill.paymentMethod = u"wallet"_qs;
        bill.earnedPoints = 1;
        const QString text = RenderedPdf(receipt(bill)).text();
        QVERIFY2(text.contains(u"<b>Quán</b>"_qs), qPrintable(text));
        QVERIFY2(text.contains(u"<i>Lan</i> &amp; Hoa"_qs), qPrintable(text));
        QVERIFY(text.contains(u"wallet"_qs));
        QVERIFY(text.contains(u"Cộng 1 điểm thưởng"_qs));
    }

    // An empty table label and an unset one are different cases: the empty label still prints its
    // Bàn: row, while only the unset one leaves the row out. Points work otherwise, as a value of
    // zero already hides the loyalty line.
    void noPointsNoLoyaltyAndAnEmptyTableLabel() {
        BillData bill = exampleBill();
        bill.earnedPoints = 0;
        bill.tableLabel = QString();
        const QString text = RenderedPdf(receipt(bill)).text();
        QVERIFY(!text.contains(u"điểm thưởng"_qs));
        QVERIFY(text.contains(u"Bàn:"_qs));
        bill.tableLabel.reset();
        bill.earnedPoints.reset();
        QVERIFY(!RenderedPdf(receipt(bill)).text().contains(u"Bàn:"_qs));
    }

    // A width handed to the generator is in millimetres and replaces the one that follows from the
    // template's paper: 48 mm is 136.06 points. Without it, 58mm paper comes to the same 48 mm
    // page, as default paper comes to 70 mm.
    void theStationWidthWinsOverThePaper() {
        const RenderedPdf pdf(receipt(exampleBill(), std::nullopt, 48));
        QCOMPARE(qRound(pdf.pageSize().width() * 100), qRound(48 * 72 / 25.4 * 100));
        QVERIFY(pdf.text().contains(u"TỔNG CỘNG:"_qs));
        BillBlockTemplate narrow = BillBlockTemplate::defaultTemplate().copyWith(std::nullopt, u"58mm"_qs);
        QCOMPARE(qRound(RenderedPdf(receipt(exampleBill(), narrow)).pageSize().width()), qRound(48 * 72 / 25.4));
    }

    void theQrCodeHoldsTheTransferLink_data() {
        QTest::addColumn<QString>("qrType");
        QTest::addColumn<QString>("expected");
        // The dynamic code carries the order number and the amount to pay, so it fits this one
        // bill. The static one below is built from the account alone, with both left unset.
        QTest::newRow("dynamic") << u"dynamic"_qs
                                 << VietQrService::generateUrl(u"NGUYEN VAN A"_qs, u"0123456789"_qs, u"HD-0042"_qs, 195000,
                                                               u"970436"_qs);
        QTest::newRow("static_amount") << u"static_amount"_qs
                                       << VietQrService::generateUrl(u"NGUYEN VAN A"_qs, u"0123456789"_qs, std::nullopt,
                                                                     std::nullopt, u"970436"_qs);
    }
    void theQrCodeHoldsTheTransferLink() {
        QFETCH(QString, qrType);
        QFETCH(QString, expected);
        const RenderedPdf pdf(receipt(exampleBill(), withQr({{u"bankBin"_qs, u"970436"_qs},
                                                             {u"accountNo"_qs, u"0123456789"_qs},
                                                             {u"accountName"_qs, u"NGUYEN VAN A"_qs},
                                                             {u"qrType"_qs, qrType}})));
        // Decodes what was drawn on the page, and comparing whole lists also rules out a second
        // code.
        QCOMPARE(pdf.qrCodes(), QStringList{expected});
        // Checks the expected links themselves: if both rows built the same link, the comparison
        // above could not tell the two types apart.
        QVERIFY(expected.contains(u"amount=195000"_qs) == (qrType == u"dynamic"_qs));
        const QString text = pdf.text();
        QVERIFY(text.contains(u"Quét để thanh toán"_qs));
        QVERIFY(text.contains(u"0123456789 - NGUYEN VAN A"_qs));
        pdf.save(u"receipt_qr_"_qs + qrType);
    }

    // Only the holder's name is set here. Without an account to pay into, the caption must
    // disappear along with the code, or the receipt would ask the guest to scan nothing.
    void noAccountNoCode() {
        const RenderedPdf pdf(receipt(exampleBill(), withQr({{u"accountName"_qs, u"NGUYEN VAN A"_qs}})));
        QVERIFY(pdf.qrCodes().isEmpty());
        QVERIFY(!pdf.text().contains(u"Quét để thanh toán"_qs));
    }

    void aMissingBoldFailsTheReceiptAndTheNextTriesAgain() {
        PdfFontSource broken = BillFonts::defaultSource();
        int fetches = 0;
        // Only the bold face is missing. The other faces still come from the default source, so
        // the failure can be put down to bold alone.
        broken.readAsset = [](const QString &path) -> QByteArray {
            if (path == BillFonts::kBoldAsset) throw AppException(u"không có tệp"_qs);
            return BillFonts::defaultSource().readAsset(path);
        };
        broken.fetchFace = [&fetches](QString) -> QCoro::Task<QByteArray> {
            ++fetches;
            throw AppException(u"mất mạng"_qs);
        };
        BillFonts::setSource(broken);
        TemplateDevice device(kStore);
        // Qt Test fails a test whose announced message never arrives, so this line also checks
        // that the missing asset is logged as a warning. It must stand before the call that logs.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"NotoSans-Bold.ttf"_qs));
        const auto failed = startTask(BillPdfGenerator::generateReceipt(device.services(), exampleBill()));
        QVERIFY(failed->done);
        // The asset is tried first and the download after it, so the error that reaches the caller
        // is that of the download, not of the missing file. One fetch shows that a single receipt
        // doesn't keep retrying.
        QCOMPARE(failed->errorText(), u"Exception: mất mạng"_qs);
        QCOMPARE(fetches, 1);
        // With the source working again, the next receipt must succeed on the same device. It
        // would not if the failed load were remembered as the font's state.
        BillFonts::setSource(BillFonts::defaultSource());
        const auto next = startTask(BillPdfGenerator::generateReceipt(device.services(), exampleBill()));
        QVERIFY(next->done && !next->error);
        QVERIFY(RenderedPdf(*next->value).text().contains(u"TỔNG CỘNG:"_qs));
    }

    // Semi-bold is optional where bold is not. When neither the asset nor the download gives it,
    // softBoldFont returns an empty value instead of throwing, and a receipt generated with that
    // empty value prints as usual.
    void aSoftBoldStationWithoutSemiBoldUsesBold() {
        PdfFontSource source = BillFonts::defaultSource();
        source.readAsset = [](const QString &path) -> QByteArray {
            if (path == BillFonts::kSemiBoldAsset) throw AppException(u"không có tệp"_qs);
            return BillFonts::defaultSource().readAsset(path);
        };
        source.fetchFace = [](QString) -> QCoro::Task<QByteArray> { throw AppException(u"mất mạng"_qs); };
        BillFonts::setSource(source);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"NotoSans-SemiBold.ttf"_qs));
        const std::optional<PdfFontPtr> semi = TemplateDevice::now(BillPdfGenerator::softBoldFont());
        QVERIFY(!semi);
        TemplateDevice device(kStore);
        const QByteArray pdf = TemplateDevice::now(BillPdfGenerator::generateReceipt(device.services(), exampleBill(), semi));
        QVERIFY(RenderedPdf(pdf).text().contains(u"TỔNG CỘNG:"_qs));
    }

    void everyBlockKindDraws() {
        // A logo and an uploaded QR image as data URLs, and the blocks the default lacks.
        QImage logo(40, 20, QImage::Format_RGB32);
        // One flat colour serves as a marker: finding it on the page shows that an image was
        // really decoded and drawn.
        logo.fill(QColor(0x1E, 0x88, 0xE5));
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        logo.save(&buffer, "PNG");
        const QString dataUrl = u"data:image/png;base64,"_qs + QString::fromLatin1(png.toBase64());
        // The list mixes blocks that draw with two that have nothing to show: a logo whose data is
        // no valid base64, and a footer holding only emoji. Neither may stop the rest from
        // printing.
        const QList<BillBlock> blocks{
            blockOf(BillBlockType::shopLogo, {{u"imagePath"_qs, dataUrl}, {u"width"_qs, 60.0}}),
            blockOf(BillBlockType::shopHeader, {{u"tagline"_qs, u"Phở gia truyền từ 1975"_qs}}),
            blockOf(BillBlockType::divider, {{u"style"_qs, u"double"_qs}, {u"thickness"_qs, 5.0}}),
            blockOf(BillBlockType::customText, {{u"text"_qs, u"Wifi: quanpho / 12345678"_qs}, {u"italic"_qs, true},
                                                {u"borderBox"_qs, true}}),
            blockOf(BillBlockType::spacer, {{u"height"_qs, 20}}),
            blockOf(BillBlockType::taxInfo, {{u"invoicePattern"_qs, u" 1/001 "_qs}, {u"invoiceSerial"_qs, u"1C26TAA"_qs}}),
            blockOf(BillBlockType::qrCode, {{u"qrSource"_qs, u"custom_image"_qs}, {u"qrImagePath"_qs, dataUrl}}),
            blockOf(BillBlockType::shopLogo, {{u"imagePath"_qs, u"data:image/png;base64,@@@"_qs}}),
            blockOf(BillBlockType::footer, {{u"text"_qs, u"🙏🙏"_qs}, {u"subText"_qs, u"🎉"_qs}}),
        };
        // The broken logo must be reported as a debug message and then passed over. If the message
        // doesn't come, the test fails.
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(u"^Error parsing logo: "_qs));
        const RenderedPdf pdf(receipt(exampleBill(), withBlocks(blocks)));
        const QString text = pdf.text();
        QVERIFY(text.contains(u"Phở gia truyền từ 1975"_qs));
        QVERIFY(text.contains(u"Wifi: quanpho / 12345678"_qs));
        QVERIFY(text.contains(u"Mẫu số HĐ:"_qs) && text.contains(u"1/001"_qs) && text.contains(u"1C26TAA"_qs));
        QVERIFY(!text.contains(u"0123456789 - "_qs));  // an uploaded code carries no account line
        QVERIFY(pdf.pixelsNear(QColor(0x1E, 0x88, 0xE5), 10) > 100);
        pdf.save(u"receipt_every_block"_qs);
    }

    void money_data() {
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("text");
        QTest::newRow("2500000") << 2500000.0 << u"2.500.000đ"_qs;
        // Halves round away from zero in both directions, so 1234.5 gives 1.235 and -1234.5 gives
        // -1.235. Both are exact as doubles, so the conversion to Decimal adds no error that could
        // tip the rounding.
        QTest::newRow("1234.5 rounds up") << 1234.5 << u"1.235đ"_qs;
        QTest::newRow("0") << 0.0 << u"0đ"_qs;
        QTest::newRow("999") << 999.0 << u"999đ"_qs;
        QTest::newRow("negative") << -15000.0 << u"-15.000đ"_qs;
        QTest::newRow("negative half away from zero") << -1234.5 << u"-1.235đ"_qs;
        QTest::newRow("1000") << 1000.0 << u"1.000đ"_qs;
    }
    void money() {
        QFETCH(double, amount);
        QFETCH(QString, text);
        QCOMPARE(receipt_text::money(Decimal::fromDouble(amount).value()), text);
    }

    void fmtDate_data() {
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<QString>("text");
        QTest::newRow("local") << QDateTime(QDate(2026, 3, 5), QTime(8, 7), Qt::LocalTime) << u"05/03/2026 08:07"_qs;
        // 20:30 UTC becomes 03:30 on the next day, seven hours later. The row therefore holds only
        // where the tests run with a local time of UTC+7.
        QTest::newRow("UTC shown in local time") << QDateTime(QDate(2026, 3, 5), QTime(20, 30), Qt::UTC)
                                                 << u"06/03/2026 03:30"_qs;
        QTest::newRow("24-hour clock") << QDateTime(QDate(2026, 12, 31), QTime(23, 59), Qt::LocalTime)
                                       << u"31/12/2026 23:59"_qs;
    }
    void fmtDate() {
        QFETCH(QDateTime, time);
        QFETCH(QString, text);
        QCOMPARE(receipt_text::fmtDate(time), text);
    }

    // Pins both ends of what is removed: U+1F000 goes and U+20000 stays, as do older symbols such
    // as the cup at U+2615. Spaces left at the ends are trimmed, those between words are kept.
    void cleanEmoji_data() {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        QTest::newRow("trailing emoji") << u"Hẹn gặp lại 🙏"_qs << u"Hẹn gặp lại"_qs;
        QTest::newRow("only emoji") << u"🙏🎉😀"_qs << QString();
        QTest::newRow("symbols below U+1F000 stay") << u" ☕ ★ cà phê "_qs << u"☕ ★ cà phê"_qs;
        QTest::newRow("U+1F000 itself") << u"a"_qs + QString::fromUcs4(U"\U0001F000") << u"a"_qs;
        QTest::newRow("U+20000 stays") << QString::fromUcs4(U"\U00020000") << QString::fromUcs4(U"\U00020000");
    }
    void cleanEmoji() {
        QFETCH(QString, in);
        QFETCH(QString, out);
        QCOMPARE(receipt_text::cleanEmoji(in), out);
    }
};

QTEST_MAIN(TestReceiptPdf)
#include "test_receipt_pdf.moc"
