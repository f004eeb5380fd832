// Each face of the roll and label documents is embedded once per process: later documents carry
// the kept embedding, and print the same pixels and the same text as Qt's own embedding did.
#include <QtTest>

#include "modules/bill_printer/bill_pdf_generator.h"
#include "modules/bill_printer/fonts/bill_fonts.h"
#include "modules/bill_printer/station_printer_dispatcher.h"
#include "modules/bill_printer/utils/paper_sizes.h"
#include "modules/bill_printer/utils/pdf_face_reuse.h"
#include "modules/bill_printer/utils/pdf_layout.h"
#include "tests/modules/bill_printer/rendered_pdf.h"
#include "tests/modules/bill_printer_outputs/dispatch_test_support.h"

namespace {

constexpr double kRollMm = 72;

struct Printed {
    QString name;
    QByteArray pdf;
    PrintPageFormat format;
};

BillData shopBill() {
    BillData bill = sampleBill();
    bill.items = {line(QStringLiteral("Phở bò tái"), 2, 85000, QStringLiteral("nong"),
                       QStringLiteral("+ Thêm món: Trứng, Chả\nGhi chú: không hành")),
                  line(QStringLiteral("Trà đào cam sả"), 1, 30000, QStringLiteral("bar"), QStringLiteral("ít đá")),
                  line(QStringLiteral("Bạc xỉu"), 3, 29000, QStringLiteral("bar"))};
    bill.subtotal = 287000;
    bill.discount = 7000;
    bill.total = 280000;
    bill.note = QStringLiteral("Khách dị ứng đậu phộng");
    return bill;
}

// The same words, met in another order and after others, so that a face's glyphs are numbered
// otherwise than a document of `shopBill` alone numbers them.
BillData otherOrder() {
    BillData bill = shopBill();
    std::reverse(bill.items.begin(), bill.items.end());
    bill.items.prepend(line(QStringLiteral("Xôi gà, yến mạch & quýt: “Ưu đãi” 100%"), 4, 15000, QStringLiteral("bar")));
    bill.shopName = QStringLiteral("Zô! Quán Sương Mai – Cà Phê");
    return bill;
}

// The receipt, the hot kitchen's ticket, the bar's ticket and each cup label of `bill`.
QList<Printed> outputsOf(TemplateDevice &device, const BillData &bill) {
    QList<Printed> out;
    out.append({QStringLiteral("receipt"),
                TemplateDevice::now(BillPdfGenerator::generateReceipt(device.services(), bill, std::nullopt, kRollMm)),
                PrintPageFormat::roll(kRollMm)});
    for (const QString &station : {QStringLiteral("bepNong"), QStringLiteral("bepBar")})
        out.append({QStringLiteral("ticket ") + station,
                    TemplateDevice::now(BillPdfGenerator::generateKitchenTicket(device.services(), bill, station, kRollMm)),
                    PrintPageFormat::roll(kRollMm)});
    const BarLabelTemplate labels;  // 50 x 30 mm
    const QList<QByteArray> cups = TemplateDevice::now(BillPdfGenerator::generateBarLabels(bill, labels));
    for (qsizetype i = 0; i < cups.size(); ++i)
        out.append({QStringLiteral("label %1").arg(i + 1), cups[i], PrintPageFormat::label(50, 30)});
    return out;
}

// Whether every entry of the document's cross-reference table points at its object, as a strict
// reader needs (Qt PDF mends a broken table silently).
bool crossReferencesHold(const QByteArray &pdf) {
    const qsizetype start = pdf.lastIndexOf("startxref\n");
    if (start < 0) return false;
    const qsizetype at = pdf.mid(start + 10, pdf.indexOf('\n', start + 10) - start - 10).toLongLong();
    if (!pdf.mid(at).startsWith("xref\n0 ")) return false;
    const qsizetype countEnd = pdf.indexOf('\n', at + 7);
    const int count = pdf.mid(at + 7, countEnd - at - 7).toInt();
    const QByteArray trailer = pdf.mid(countEnd + 1 + qsizetype(count) * 20, 200);
    const QByteArray size = "/Size " + QByteArray::number(count);
    if (!trailer.startsWith("trailer\n") || !(trailer.contains(size + '\n') || trailer.contains(size + " \n"))) return false;
    for (int i = 1; i < count; ++i) {
        const QByteArray entry = pdf.mid(countEnd + 1 + qsizetype(i) * 20, 20);
        if (!entry.endsWith(" 00000 n \n")) return false;
        if (pdf.mid(entry.left(10).toLongLong()).left(12).split('\n').first() != QByteArray::number(i) + " 0 obj")
            return false;
    }
    return true;
}

PrinterConfig rasterPrinter(double widthMm) {
    PrinterConfig config = printer(QStringLiteral("MV-ThuNgan"));
    config.paperWidthMm = widthMm;
    return config;
}

}  // namespace

class TestPdfFaceEmbedding : public QObject {
    Q_OBJECT
    TemporaryLogs m_logs;

private slots:
    void init() { BillFonts::resetForTests(); }
    void cleanup() { BillFonts::resetForTests(); }

    // Qt's own embedding (fresh faces: nothing kept yet) against the kept one (the same faces
    // after documents that numbered their glyphs otherwise): the same pixels, smooth and as the
    // thermal printer's bands, and the same text.
    void keptFacesPrintTheSamePixels() {
        TemplateDevice device(kStore);
        const QList<Printed> own = outputsOf(device, shopBill());
        QVERIFY(own.size() >= 4);

        BillFonts::resetForTests();
        outputsOf(device, otherOrder());
        outputsOf(device, shopBill());
        const int embedded = pdf_layout::FaceReuse::embeddedByQt();
        const QList<Printed> kept = outputsOf(device, shopBill());
        QCOMPARE(pdf_layout::FaceReuse::embeddedByQt(), embedded);

        QCOMPARE(kept.size(), own.size());
        for (qsizetype i = 0; i < own.size(); ++i) {
            const QString name = own[i].name;
            const RenderedPdf before(own[i].pdf);
            const RenderedPdf after(kept[i].pdf);
            QVERIFY2(before.ok() && after.ok(), qPrintable(name));
            QVERIFY2(own[i].pdf != kept[i].pdf, qPrintable(name + QStringLiteral(": the same bytes, no kept face carried")));
            QVERIFY2(crossReferencesHold(own[i].pdf) && crossReferencesHold(kept[i].pdf), qPrintable(name));
            QCOMPARE(after.pages(), before.pages());
            QCOMPARE(after.text(), before.text());
            const QImage smooth = before.image(4);
            QVERIFY2(smooth == after.image(4), qPrintable(name));
            const PrinterConfig config = rasterPrinter(own[i].format.widthPt * 25.4 / 72);
            QVERIFY2(StationPrinterDispatcher::rasterJobBytes(own[i].pdf, config, own[i].format) ==
                         StationPrinterDispatcher::rasterJobBytes(kept[i].pdf, config, own[i].format),
                     qPrintable(name));
        }
    }

    // A face is embedded by Qt once; a later document made of letters already met carries it as
    // kept, and one with a letter never met is embedded anew and then kept with that letter.
    void aFaceIsEmbeddedOncePerProcess() {
        TemplateDevice device(kStore);
        BillData bill = shopBill();
        const auto receipt = [&](const BillData &b) {
            return TemplateDevice::now(BillPdfGenerator::generateReceipt(device.services(), b, std::nullopt, kRollMm));
        };
        const int start = pdf_layout::FaceReuse::embeddedByQt();
        receipt(bill);
        const int first = pdf_layout::FaceReuse::embeddedByQt();
        QVERIFY(first > start);

        bill.items.removeLast();
        bill.orderNumber = QStringLiteral("HD-0024");
        const QByteArray fewer = receipt(bill);
        QCOMPARE(pdf_layout::FaceReuse::embeddedByQt(), first);
        QVERIFY(RenderedPdf(fewer).text().contains(QStringLiteral("#HD-0024")));
        QVERIFY(!RenderedPdf(fewer).text().contains(QStringLiteral("Bạc xỉu")));

        bill.items.append(line(QStringLiteral("Bánh Wq Ỹ"), 1, 20000, QStringLiteral("bar")));
        const QByteArray newLetter = receipt(bill);
        QVERIFY(pdf_layout::FaceReuse::embeddedByQt() > first);
        QVERIFY(RenderedPdf(newLetter).text().contains(QStringLiteral("Bánh Wq Ỹ")));
        const int grown = pdf_layout::FaceReuse::embeddedByQt();
        const QByteArray again = receipt(bill);
        QCOMPARE(pdf_layout::FaceReuse::embeddedByQt(), grown);
        QCOMPARE(RenderedPdf(again).image(4), RenderedPdf(newLetter).image(4));
    }

    // A face the font database finds in a font file (the system's Noto Sans) is kept as well:
    // the second roll, its lines in another order, carries the first one's embedding.
    void aFaceReadFromAFileIsKeptToo() {
        QFont face(QStringLiteral("Noto Sans"));
        face.setPointSizeF(10);
        face.setHintingPreference(QFont::PreferNoHinting);
        face.setStyleStrategy(QFont::StyleStrategy(QFont::NoFontMerging | QFont::PreferOutline));
        const auto roll = [&](const QStringList &lines) {
            std::vector<pdf_layout::NodePtr> rows;
            for (const QString &l : lines) rows.push_back(pdf_layout::text(l, pdf_layout::TextStyle{face}));
            return pdf_layout::renderRollPdf({pdf_layout::column(rows)}, rollPageFormat(kRollMm), QStringLiteral("roll"));
        };
        const QStringList lines = {QStringLiteral("Cà phê sữa đá"), QStringLiteral("Bạc xỉu nóng")};
        const QByteArray first = roll(lines);
        QFile maps(QStringLiteral("/proc/self/maps"));
        QVERIFY(maps.open(QIODevice::ReadOnly));
        QVERIFY2(maps.readAll().contains("/NotoSans-Regular.ttf"), "the face did not come from its file");
        const int embedded = pdf_layout::FaceReuse::embeddedByQt();
        const QByteArray second = roll({lines[1], lines[0]});
        QCOMPARE(pdf_layout::FaceReuse::embeddedByQt(), embedded);
        QVERIFY(crossReferencesHold(second));
        QVERIFY(RenderedPdf(second).text().contains(lines[0]));
        QVERIFY(RenderedPdf(second).text().contains(lines[1]));
        QCOMPARE(RenderedPdf(roll(lines)).image(4), RenderedPdf(first).image(4));
    }
};

QTEST_MAIN(TestPdfFaceEmbedding)
#include "test_pdf_face_embedding.moc"
