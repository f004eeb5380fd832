/*
 * Renders kitchen tickets, cup labels and the Sunmi test slip to PDF bytes, then reads them back
 * through RenderedPdf to check page size and printed text. Most tests start from kitchenBill(),
 * change its lines or table, and pass it to ticket() or labels(), which run the generator's task
 * and hand back its result. A ticket takes its design from the device's services, so a test that
 * wants another design puts a template row in the backend before rendering. Labels get their
 * design as an argument instead.
 */
#include <QtTest>

#include "modules/bill_printer/bill_pdf_generator.h"
#include "modules/bill_printer/drivers/sunmi_builtin_driver.h"
#include "modules/bill_printer/utils/paper_sizes.h"
#include "tests/modules/bill_printer/rendered_pdf.h"
#include "tests/modules/bill_printer_outputs/dispatch_test_support.h"

namespace {

// Table, order number, time and waiter are left as sampleBill() sets them; the tests below look
// for their printed forms, such as "Bàn 5" and "#HD-0042". The first line's extra text holds an
// options row and a note row, split by a newline.
BillData kitchenBill() {
    BillData bill = sampleBill();
    bill.billType = BillType::kitchen;
    bill.note = QStringLiteral("Khách dị ứng đậu phộng");
    bill.items = {
        line(QStringLiteral("Trà sữa trân châu"), 12, 0, QStringLiteral("bar"),
             QStringLiteral("+ Thêm món: Trân châu, Thạch\nGhi chú: ít đá")),
        line(QStringLiteral("Cà phê sữa đá"), 1, 0, QStringLiteral("bar")),
        line(QStringLiteral("Bạc xỉu"), 2, 0, QStringLiteral("bar")),
    };
    return bill;
}

// With paperMm empty, the template decides the width: the default 80mm paper gives a 70 mm page,
// and a stored 58mm paper gives 48 mm. A value in paperMm takes the place of that choice.
QByteArray ticket(TemplateDevice &device, const BillData &bill, const QString &station,
                  std::optional<double> paperMm = std::nullopt) {
    return TemplateDevice::now(BillPdfGenerator::generateKitchenTicket(device.services(), bill, station, paperMm));
}

// No device is needed here, because the template is passed in and nothing is loaded from storage.
// The default argument gives a 50 x 30 mm label with its parts switched on.
QList<QByteArray> labels(const BillData &bill, const BarLabelTemplate &tpl = {}) {
    return TemplateDevice::now(BillPdfGenerator::generateBarLabels(bill, tpl));
}

}  // namespace

class TestTicketPdfs : public QObject {
    Q_OBJECT
    TemporaryLogs m_logs;

private slots:
    // Nothing is stored for this station, so the ticket shows the station's default design with
    // its parts switched on.
    void theHotKitchenTicket() {
        TemplateDevice device(kStore);
        BillData bill = kitchenBill();
        bill.items = {line(QStringLiteral("Phở bò tái"), 2, 0, QStringLiteral("nong"),
                           QStringLiteral("+ Thêm món: Trứng, Chả\nGhi chú: không hành"))};
        const RenderedPdf pdf(ticket(device, bill, QStringLiteral("bepNong")));
        QVERIFY(pdf.ok());
        QCOMPARE(pdf.pages(), 1);
        // Widths are floating point, so both sides are rounded to hundredths of a point before
        // they are compared.
        QCOMPARE(qRound(pdf.pageSize().width() * 100), qRound(mmToPt(70) * 100));
        const QString text = pdf.text();
        QVERIFY2(text.contains(QStringLiteral("PHIẾU BẾP")), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("Bàn 5")));
        QVERIFY(text.contains(QStringLiteral("#HD-0042")));
        QVERIFY(text.contains(QStringLiteral("05/03/2026 08:07")));
        QVERIFY(text.contains(QStringLiteral("NV gọi món: Nguyễn Thị Lan")));
        QVERIFY(text.contains(QStringLiteral("> + Trứng, Chả")));
        // The options row loses its "Thêm món:" label on paper: "+ Thêm món: Trứng, Chả" comes out
        // as "> + Trứng, Chả". The note row keeps its own label.
        QVERIFY(!text.contains(QStringLiteral("Thêm món")));
        QVERIFY(text.contains(QStringLiteral("> Ghi chú: không hành")));
        QVERIFY(text.contains(QStringLiteral("Lưu ý: Khách dị ứng đậu phộng")));
        QVERIFY(!pdf.save(QStringLiteral("kitchen_ticket_bep_nong")).isEmpty());
    }

    // Renders the same bill twice, before and after a template row exists, to show that the two
    // cases get their header from different defaults.
    void theBarTicketAndItsHeader() {
        TemplateDevice device(kStore);
        const RenderedPdf never(ticket(device, kitchenBill(), QStringLiteral("bepBar")));
        QVERIFY2(never.text().contains(QStringLiteral("PHIẾU NƯỚC")), qPrintable(never.text()));
        QVERIFY(!never.save(QStringLiteral("kitchen_ticket_bep_bar")).isEmpty());
        // Three lines: two separators between the blocks; the number 12 is not shrunk.
        QVERIFY(never.text().contains(QStringLiteral("12")));
        // The row names a paper but no header. A missing header is filled with the general "PHIẾU
        // BẾP", not with the bar's own "PHIẾU NƯỚC", which applies when there is no template at
        // all.
        device.backend->put(kStore, KitchenTicketTemplate::storageKey(QStringLiteral("bepBar")), QStringLiteral("{\"paper\":\"58mm\"}"));
        const RenderedPdf stored(ticket(device, kitchenBill(), QStringLiteral("bepBar")));
        QVERIFY(stored.text().contains(QStringLiteral("PHIẾU BẾP")));
        QCOMPARE(qRound(stored.pageSize().width() * 100), qRound(mmToPt(48) * 100));
    }

    void theSwitchesLeaveOutTheirParts() {
        TemplateDevice device(kStore);
        // copyWith changes just the named fields, so the order number stays switched on and is
        // still expected in the text below.
        const KitchenTicketTemplate bare = KitchenTicketTemplate{}.copyWith(
            {.showDateTime = false, .showTableName = false, .showNote = false, .showDivider = false, .showWaiterName = false});
        // Writing the template out as JSON sends the switches through the same storage and parsing
        // that a saved design uses, so a switch lost on the way would show up as printed text.
        device.backend->put(kStore, KitchenTicketTemplate::storageKey(QStringLiteral("bepNong")),
                            QString::fromUtf8(CanonicalJson::write(bare.toMap())));
        const RenderedPdf pdf(ticket(device, kitchenBill(), QStringLiteral("bepNong")));
        const QString text = pdf.text();
        QVERIFY(text.contains(QStringLiteral("#HD-0042")));
        QVERIFY(!text.contains(QStringLiteral("Bàn 5")));
        QVERIFY(!text.contains(QStringLiteral("2026")));
        QVERIFY(!text.contains(QStringLiteral("NV gọi món")));
        // showNote has to silence both kinds of note: the "Ghi chú" rows under the lines and the
        // bill-wide "Lưu ý".
        QVERIFY(!text.contains(QStringLiteral("Ghi chú")));
        QVERIFY(!text.contains(QStringLiteral("Lưu ý")));
        pdf.save(QStringLiteral("kitchen_ticket_bare"));
    }

    // With nothing stored, the default would give 70 mm, so a 48 mm page can come only from the
    // override.
    void aPaperOverrideSetsTheWidth() {
        TemplateDevice device(kStore);
        const RenderedPdf pdf(ticket(device, kitchenBill(), QStringLiteral("bepNong"), 48));
        QCOMPARE(qRound(pdf.pageSize().width() * 100), qRound(mmToPt(48) * 100));
    }

    void oneLabelPerCup() {
        BillData bill = kitchenBill();
        // Labels are made per unit for drink lines: 3 cups from "bar", none from "nong" and 1 from
        // "nuoc", so 4 in all. Both "bar" and "nuoc" count as drink stations.
        bill.items = {line(QStringLiteral("Trà đào cam sả"), 3, 30000, QStringLiteral("bar"), QStringLiteral("Ít ngọt\nthêm đá")),
                      line(QStringLiteral("Phở bò"), 1, 50000, QStringLiteral("nong")),
                      line(QStringLiteral("Cà phê sữa"), 1, 25000, QStringLiteral("nuoc"))};
        const QList<QByteArray> docs = labels(bill);
        QCOMPARE(docs.size(), 4);
        // The index restarts with each line and counts within it, so the last drink reads 1/1 and
        // not 4/4. Labels come out in the order of the bill's lines, which lets this list be
        // matched by position.
        const QStringList cups{"1/3", "2/3", "3/3", "1/1"};
        for (int i = 0; i < docs.size(); ++i) {
            const RenderedPdf pdf(docs.at(i));
            QCOMPARE(pdf.pages(), 1);
            QCOMPARE(qRound(pdf.pageSize().width() * 100), qRound(mmToPt(50) * 100));
            QCOMPARE(qRound(pdf.pageSize().height() * 100), qRound(mmToPt(30) * 100));
            const QString text = pdf.text();
            QVERIFY2(text.contains(cups.at(i)), qPrintable(text));
            QVERIFY(text.contains(QStringLiteral("#HD-0042 - Bàn 5")));
            QVERIFY(text.contains(QStringLiteral("08:07")));  // the bill's time, not the printing's
        }
        const RenderedPdf first(docs.first());
        QVERIFY(first.text().contains(QStringLiteral("Ít ngọt")));
        QVERIFY(!first.text().contains(QStringLiteral("thêm đá")));  // a note shows its first line only
        QVERIFY(RenderedPdf(docs.last()).text().contains(QStringLiteral("Cà phê sữa")));
        QVERIFY(!first.save(QStringLiteral("cup_label_1_of_3")).isEmpty());
    }

    // A weighed or half portion is cooked with the whole one before it: tickets and cup labels
    // count whole portions.
    void ticketsAndLabelsCountWholePortions() {
        TemplateDevice device(kStore);
        BillData bill = kitchenBill();
        // 2.5 is cut down to 2, not rounded up to 3: the ticket must not show the fraction, and
        // the labels stop at 2/2.
        bill.items = {BillItem{QStringLiteral("Trà đào"), *Decimal::parse(u"2.5"), 30000, std::nullopt, QStringLiteral("bar")}};
        const QString text = RenderedPdf(ticket(device, bill, QStringLiteral("bepBar"))).text();
        QVERIFY2(text.contains(QStringLiteral("2")) && !text.contains(QStringLiteral("2.5")), qPrintable(text));
        const QList<QByteArray> docs = labels(bill);
        QCOMPARE(docs.size(), 2);
        QVERIFY(RenderedPdf(docs.last()).text().contains(QStringLiteral("2/2")));
    }

    void theLabelHeading() {
        BillData bill = kitchenBill();
        bill.items = {line(QStringLiteral("Bạc xỉu"), 1, 0, QStringLiteral("bar"))};
        // Without a table the heading is the order number alone; the " - " that joins the two has
        // to go as well.
        bill.tableLabel.reset();
        QVERIFY(RenderedPdf(labels(bill).first()).text().contains(QStringLiteral("#HD-0042")));
        QVERIFY(!RenderedPdf(labels(bill).first()).text().contains(QStringLiteral(" - ")));
        // With the heading, index and time switched off, the drink's name must still print, as it
        // has no switch here.
        BarLabelTemplate noHeading;
        noHeading.showOrderNumber = false;
        noHeading.showTableName = false;
        noHeading.showQtyIndex = false;
        noHeading.showTime = false;
        const QString text = RenderedPdf(labels(bill, noHeading).first()).text();
        QVERIFY(!text.contains(QStringLiteral("HD-0042")));
        QVERIFY(!text.contains(QStringLiteral("1/1")));
        QVERIFY(text.contains(QStringLiteral("Bạc xỉu")));
    }

    void aLongNameShowsItsFirstLine() {
        BillData bill = kitchenBill();
        // At 12 pt on a 40 mm label this name needs more than one line. "Trà sữa" opens the first
        // line and is kept, while "cheese" at the end falls on a later one and is cut.
        bill.items = {line(QStringLiteral("Trà sữa khoai môn trân châu đường đen kem cheese"), 1, 0, QStringLiteral("bar"))};
        BarLabelTemplate big;
        big.sizeKey = QStringLiteral("40x30");
        big.nameFontSize = 12;
        const RenderedPdf pdf(labels(bill, big).first());
        QCOMPARE(qRound(pdf.pageSize().width() * 100), qRound(mmToPt(40) * 100));
        const QString text = pdf.text();
        QVERIFY(text.contains(QStringLiteral("Trà sữa")));
        QVERIFY(!text.contains(QStringLiteral("cheese")));
        pdf.save(QStringLiteral("cup_label_long_name"));
    }

    void noBarLinesNoLabels() {
        BillData bill = kitchenBill();
        // Three ways for a line to give no label: a hot-kitchen station, an empty station, and a
        // drink line whose quantity is 0. The result is an empty list, not a blank label.
        bill.items = {line(QStringLiteral("Phở"), 2, 0, QStringLiteral("bep_nong")), line(QStringLiteral("Bún"), 1, 0, QString()),
                      line(QStringLiteral("Trà"), 0, 0, QStringLiteral("bar"))};
        QVERIFY(labels(bill).isEmpty());
    }

    // Levels 1 to 5 map to rising thresholds with uneven steps (100, 135, 165, 190, 215). Levels
    // outside that range take the nearest end, so -2 and 0 give 100 and 9 gives 215.
    void theSunmiDriver_data() {
        QTest::addColumn<int>("darkness");
        QTest::addColumn<int>("threshold");
        QTest::newRow("-2") << -2 << 100;
        QTest::newRow("0") << 0 << 100;
        QTest::newRow("1") << 1 << 100;
        QTest::newRow("2") << 2 << 135;
        QTest::newRow("3") << 3 << 165;
        QTest::newRow("4") << 4 << 190;
        QTest::newRow("5") << 5 << 215;
        QTest::newRow("9") << 9 << 215;
    }
    void theSunmiDriver() {
        QFETCH(int, darkness);
        QFETCH(int, threshold);
        QCOMPARE(SunmiBuiltinDriver::thresholdForDarkness(darkness), threshold);
    }

    void theSunmiTestSlip() {
        // The argument is an empty string, and the slip must then still name the device as
        // "Sunmi".
        const RenderedPdf slip(TemplateDevice::now(SunmiBuiltinDriver::testSlipPdf(QString())));
        QVERIFY(slip.ok());
        QCOMPARE(qRound(slip.pageSize().width() * 10), 1362);
        const QString text = slip.text();
        // 13 pt bold does not fit 48 mm on one line: the title wraps.
        QVERIFY2(text.contains(QStringLiteral("IN THỬ MÁY IN")) && text.contains(QStringLiteral("SUNMI")), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("Thiết bị: Sunmi")));
        // 384 dots over about 48 mm works out at 8 dots per millimetre.
        QVERIFY(text.contains(QStringLiteral("Khổ ảnh: 384 điểm (~48 mm)")));
        QVERIFY(text.contains(QStringLiteral("0123456789")) && text.contains(QStringLiteral("ABCDEFGHIJKLMNOPQRS")));
        slip.save(QStringLiteral("sunmi_test_slip"));
        // Off an Android Sunmi device, printing has to come back with a failed result and a
        // message the user can read. detect() must also finish there without leaving the built-in
        // printer marked as available.
        const SunmiPrintResult printed = TemplateDevice::now(SunmiBuiltinDriver::printTestSlip(QStringLiteral("Quầy 2")));
        QCOMPARE(printed, (SunmiPrintResult{false, QStringLiteral("Chỉ in được trên thiết bị Android Sunmi")}));
        QVERIFY(startTask(SunmiBuiltinDriver::detect())->done);
        QVERIFY(!StationPrinterDispatcher::builtinAvailable);
    }
};

// The class with Q_OBJECT is defined in this .cpp, so its moc output has to be included here,
// after the class.
QTEST_MAIN(TestTicketPdfs)
#include "test_ticket_pdfs.moc"
