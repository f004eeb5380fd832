/*
 * Checks the way of a bill from its lines to the printers. Most cases fill a PrintRig with a bill
 * and four station settings, print, and then compare both the result per station and the jobs that
 * the fake system printers recorded. Others call the steps below that directly: normalizing
 * station codes, turning a PDF into raster bytes, splitting a note into ticket lines and reading
 * the round from an order number. The raster cases decode the job again and measure it against the
 * PDF page it came from.
 */
#include <QtTest>

#include <QBuffer>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>

#include "core/storage/in_memory_credential_store.h"
#include "core/utils/app_error.h"
#include "core/storage/in_memory_preferences.h"
#include "modules/bill_printer/bill_pdf_generator.h"
#include "modules/bill_printer/fonts/bill_fonts.h"
#include "modules/bill_printer/utils/escpos_raster.h"
#include "modules/bill_printer/utils/paper_sizes.h"
#include "modules/bill_printer/utils/station_normalizer.h"
#include "tests/modules/bill_printer_outputs/dispatch_test_support.h"
#include "tests/support/http/task_outcome.h"
#include "tests/support/printer/escpos_document.h"

using S = StationPrintStatus;
using Kind = FakeSystemPrinters::Job::Kind;

// The macro specializes a Qt template, so it has to stand in the global namespace, outside the
// unnamed one below.
Q_DECLARE_METATYPE(StationPrintResult)

namespace {

// Builds an expected result. Leaving the message out means that the station has to answer without
// one.
StationPrintResult result(const QString &station, S status, std::optional<QString> message = std::nullopt) {
    return StationPrintResult{station, status, std::move(message)};
}

// Keeps the order of the results, so comparing the list also checks the order in which stations
// are reported.
QStringList keys(const PrintDispatchResult &r) {
    QStringList out;
    for (const auto &[key, value] : r.results()) out.append(key);
    return out;
}

// Draws a PDF of the given number of pages, each widthMm wide and 40 mm tall, without margins.
// Each page has a black block in its top left corner, half the width and a quarter of the height,
// so the first dots of a rendered page are known.
QByteArray pagesPdf(int pages, double widthMm) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QSizeF(widthMm, 40), QPageSize::Millimeter));
    writer.setPageMargins(QMarginsF());
    QPainter painter(&writer);
    for (int page = 0; page < pages; ++page) {
        // The writer already stands on its first page, so a new one is asked for only from the
        // second on.
        if (page > 0) writer.newPage();
        painter.fillRect(QRect(0, 0, writer.width() / 2, writer.height() / 4), Qt::black);
    }
    // Ending the painter writes the rest of the PDF. Before that the bytes are not a readable
    // document.
    painter.end();
    return bytes;
}

}  // namespace

class TestStationDispatch : public QObject {
    Q_OBJECT
    TemporaryLogs m_logs;

private slots:
    // Qt Test calls this after each case and each data row, so fonts used by one do not carry over
    // into the next.
    void cleanup() { BillFonts::resetForTests(); }

    // Codes are trimmed and lower-cased, then known aliases are mapped: "PHA_CHE" becomes "bar"
    // and "thu_ngan" becomes "cashier". A blank code means the hot kitchen, "nong". An unknown
    // code is kept in its trimmed lower-case form, as "Grill " becomes "grill", and so becomes a
    // station of its own.
    void normalizeStationCode_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("expected");
        QTest::newRow(" bep_nong") << QStringLiteral(" bep_nong") << QStringLiteral("nong");
        QTest::newRow("BEP_NONG") << QStringLiteral("BEP_NONG") << QStringLiteral("nong");
        QTest::newRow("empty") << QString() << QStringLiteral("nong");
        QTest::newRow("three spaces") << QStringLiteral("   ") << QStringLiteral("nong");
        QTest::newRow("Nuoc") << QStringLiteral("Nuoc") << QStringLiteral("bar");
        QTest::newRow("PHA_CHE") << QStringLiteral("PHA_CHE") << QStringLiteral("bar");
        QTest::newRow("bep_bar") << QStringLiteral("bep_bar") << QStringLiteral("bar");
        QTest::newRow("Grill ") << QStringLiteral("Grill ") << QStringLiteral("grill");
        QTest::newRow("cashier") << QStringLiteral("cashier") << QStringLiteral("cashier");
        QTest::newRow("thu_ngan") << QStringLiteral("thu_ngan") << QStringLiteral("cashier");
    }
    void normalizeStationCode() {
        QFETCH(QString, code);
        QFETCH(QString, expected);
        // The leading :: reaches the free function, which this test method of the same name would
        // otherwise hide.
        QCOMPARE(::normalizeStationCode(code), expected);
    }

    // A line for a station with no setting of its own still gets an entry, after the fixed
    // stations, so that its dishes are not lost silently. Only the hot kitchen has a printer here,
    // so one job goes out while the others answer notConfigured, and the bill as a whole does not
    // count as a success.
    void theGrillCase() {
        PrintRig rig;
        BillData bill = sampleBill();
        bill.items.append(line(QStringLiteral("Sườn nướng"), 1, 60000, QStringLiteral("Grill ")));
        const PrintDispatchResult r =
            rig.print(bill, stations(std::nullopt, printer(QStringLiteral("Kitchen")), std::nullopt, std::nullopt));
        QCOMPARE(keys(r), (QStringList{"cashier", "nong", "bar", "grill"}));
        QCOMPARE(*r.value("cashier"), result("cashier", S::notConfigured));
        QCOMPARE(*r.value("nong"), result("nong", S::success));
        QCOMPARE(*r.value("bar"), result("bar", S::notConfigured, QStringLiteral("Máy in bếp bar chưa bật")));
        QCOMPARE(*r.value("grill"), result("grill", S::notConfigured, QStringLiteral("Trạm grill chưa được cấu hình máy in")));
        QVERIFY(!r.isOverallSuccess());
        QCOMPARE(rig.system->jobs.size(), 1);
        // The queue name has no "MV-" prefix, so it receives the PDF itself and not raster bytes.
        QCOMPARE(rig.system->jobs.first().kind, Kind::Pdf);
        QCOMPARE(rig.system->jobs.first().printer, QStringLiteral("Kitchen"));
        QCOMPARE(rig.system->jobs.first().jobName, QStringLiteral("phieu_bep_nong_HD-0042"));
    }

    // The skip set names stations that must not print this time, though their printers are on.
    // They answer skippedNoItems. The bar ticket and the cup labels are separate entries: skipping
    // "barLabel" leaves "bar" to print, which is the single job recorded.
    void theSkipSet() {
        PrintRig rig;
        BillData bill = sampleBill();
        bill.items.append(line(QStringLiteral("Sườn nướng"), 1, 60000, QStringLiteral("grill")));
        const PrintDispatchResult r = rig.print(
            bill, stations(printer("Quầy"), printer("Kitchen"), printer("Bar"), printer("Labels")),
            PrintBillOptions{false, false, {"nong", "cashier", "barLabel"}});
        QCOMPARE(*r.value("cashier"), result("cashier", S::skippedNoItems));
        QCOMPARE(*r.value("nong"), result("nong", S::skippedNoItems));
        QCOMPARE(*r.value("bar"), result("bar", S::success));
        QCOMPARE(*r.value("barLabel"), result("barLabel", S::skippedNoItems));
        QCOMPARE(r.value("grill")->status, S::notConfigured);  // the skip set does not reach further stations
        QCOMPARE(rig.system->jobs.size(), 1);
        QCOMPARE(rig.system->jobs.first().printer, QStringLiteral("Bar"));
    }

    // A station that is on but has no queue name fails, and nothing is sent. Passing the blank
    // name on could let the system choose its default printer, so the job is stopped first and the
    // reason is logged twice, by the printer log and by the dispatcher.
    void anEmptySystemNameIsRefusedAndLogged() {
        PrintRig rig;
        // The capture starts before the prints, whose log lines are searched for at the end.
        ConsoleCapture console;
        const PrintDispatchResult r =
            rig.print(sampleBill(), stations(printer(QString()), std::nullopt, std::nullopt, std::nullopt), {true, false, {}});
        QVERIFY(!r.value("cashier"));  // only the kitchen part was asked for
        const PrintDispatchResult kitchen =
            rig.print(sampleBill(), stations(std::nullopt, printer(QString()), std::nullopt, std::nullopt), {true, false, {}});
        // A kitchen station without a name is a failure, unlike a receipt station without one,
        // which counts as not configured.
        QCOMPARE(*kitchen.value("nong"), result("nong", S::failed, QStringLiteral("Lỗi đẩy in bếp nóng")));
        QVERIFY(rig.system->jobs.isEmpty());
        QVERIFY(ConsoleCapture::contains(QStringLiteral(
            "[ERROR] [printer] Tên máy in trống cho \"phieu_bep_nong_HD-0042\": không in, không dùng máy in mặc định của Windows")));
        QVERIFY(ConsoleCapture::contains(QStringLiteral(
            "[_dispatchPrint ERROR] Tên máy in trống cho \"phieu_bep_nong_HD-0042\" -> KHÔNG in (không dùng máy in mặc định).")));
    }

    // A receipt station left on with no printer chosen (a fresh machine) is a machine without a
    // receipt printer: not configured, nothing sent, no drawer kicked.
    void aReceiptStationWithoutAPrinterIsNotConfigured_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("name");
        QTest::newRow("system, no queue") << "system" << "";
        QTest::newRow("system, blank queue") << "system" << "  ";
        QTest::newRow("network, no address") << "network" << "";
    }
    void aReceiptStationWithoutAPrinterIsNotConfigured() {
        QFETCH(QString, type);
        QFETCH(QString, name);
        PrintRig rig;
        PrinterConfig cashier = printer(name);
        cashier.type = type;
        // The station has to be on, or notConfigured would come from the switch and not from the
        // missing name.
        QVERIFY(cashier.enabled);
        // The last argument of stations turns on the automatic drawer, so an empty job list below
        // rules out a kick as well as a receipt.
        const PrintDispatchResult receipt =
            rig.print(sampleBill(), stations(cashier, std::nullopt, std::nullopt, std::nullopt, true), {false, true, {}});
        QCOMPARE(*receipt.value("cashier"), result("cashier", S::notConfigured));
        QVERIFY(rig.system->jobs.isEmpty());
    }

    // Each cup gets its own job, numbered from 0, so a quantity of 3 gives the suffixes _0 to _2.
    // A failing label does not stop the ones after it: three jobs are recorded, yet the station
    // has one entry, and one lost label is enough to make it failed.
    void threeLabelsWithTheSecondFailing() {
        PrintRig rig;
        BillData bill = sampleBill();
        bill.items = {line(QStringLiteral("Trà đào"), 3, 30000, QStringLiteral("bar"))};
        // Job indexes count from zero, so 1 is the second label.
        rig.system->failingJobs = {1};
        const PrintDispatchResult r =
            rig.print(bill, stations(std::nullopt, std::nullopt, std::nullopt, printer("Labels")), {true, false, {}});
        QCOMPARE(*r.value("barLabel"), result("barLabel", S::failed, QStringLiteral("In tem dán ly thất bại")));
        QCOMPARE(rig.system->jobs.size(), 3);
        QStringList names;
        for (const auto &job : rig.system->jobs) names.append(job.jobName);
        QCOMPARE(names, (QStringList{"tem_bar_HD-0042_0", "tem_bar_HD-0042_1", "tem_bar_HD-0042_2"}));
        QCOMPARE(*r.value("bar"), result("bar", S::notConfigured, QStringLiteral("Máy in bếp bar chưa bật")));
    }

    // Labels are chosen by the normalized code, so each alias of the bar yields a label just as
    // "bar" does. Comparing the raw code would leave these cups without one.
    void everyBarCodeGetsItsLabel_data() {
        QTest::addColumn<QString>("code");
        QTest::newRow("nuoc") << QStringLiteral("nuoc");
        QTest::newRow("pha_che") << QStringLiteral("pha_che");
        QTest::newRow("BAR") << QStringLiteral("BAR");
        QTest::newRow("bep_bar") << QStringLiteral("bep_bar");
    }
    void everyBarCodeGetsItsLabel() {
        QFETCH(QString, code);
        PrintRig rig;
        BillData bill = sampleBill();
        bill.items = {line(QStringLiteral("Cà phê sữa đá"), 1, 25000, code)};
        const PrintDispatchResult r =
            rig.print(bill, stations(std::nullopt, std::nullopt, printer("Bar"), printer("Labels")), {true, false, {}});
        QCOMPARE(*r.value("barLabel"), result("barLabel", S::success));
        QCOMPARE(rig.system->jobsOf(Kind::Pdf).size(), 2);  // the bar ticket and one label
    }

    // Three ways to get no label are told apart. With no bar line there is nothing to do, which is
    // skippedNoItems. A bar line with quantity 0 makes an empty set of labels, which is a failure.
    // With the label printer off there is no entry, whereas a bar ticket in that position would
    // answer notConfigured.
    void labelsWithoutCups() {
        PrintRig rig;
        BillData noBar = sampleBill();
        noBar.items = {line(QStringLiteral("Phở"), 1, 50000, QStringLiteral("nong"))};
        const StationPrintersState state = stations(std::nullopt, std::nullopt, std::nullopt, printer("Labels"));
        QCOMPARE(*rig.print(noBar, state).value("barLabel"), result("barLabel", S::skippedNoItems));
        BillData noCups = sampleBill();
        noCups.items = {line(QStringLiteral("Trà đào"), 0, 30000, QStringLiteral("bar"))};
        QCOMPARE(*rig.print(noCups, state).value("barLabel"),
                 result("barLabel", S::failed, QStringLiteral("Tạo tem ly thất bại (không có món)")));
        const PrintDispatchResult disabled = rig.print(sampleBill(), stations(std::nullopt, std::nullopt, std::nullopt, std::nullopt));
        QVERIFY(!disabled.value("barLabel"));
    }

    // Both codes normalize to "cashier" and do not open a further station as "grill" does. The hot
    // kitchen and the bar are reported even without lines, and their switched-off printers do not
    // spoil the overall success, since nothing was waiting for them.
    void cashierLinesAddNoEntry() {
        PrintRig rig;
        BillData bill = sampleBill();
        bill.items = {line(QStringLiteral("Nước suối"), 1, 10000, QStringLiteral("thu_ngan")),
                      line(QStringLiteral("Khăn lạnh"), 1, 2000, QStringLiteral("cashier"))};
        const PrintDispatchResult r = rig.print(bill, stations(printer("Quầy"), std::nullopt, std::nullopt, std::nullopt));
        QCOMPARE(keys(r), (QStringList{"cashier", "nong", "bar"}));
        QVERIFY(r.isOverallSuccess());
    }

    // The bill's type overrides the settings: a receipt printer is on, but no cashier entry is
    // made and nothing reaches it.
    void aKitchenBillNeverPrintsAReceipt() {
        PrintRig rig;
        BillData bill = sampleBill();
        bill.billType = BillType::kitchen;
        const StationPrintersState state = stations(printer("Quầy"), printer("Kitchen"), printer("Bar"), std::nullopt);
        const PrintDispatchResult r = rig.print(bill, state);
        QCOMPARE(keys(r), (QStringList{"nong", "bar"}));
        for (const auto &job : rig.system->jobs) QVERIFY(job.printer != QStringLiteral("Quầy"));
        // Asking for the receipt alone on such a bill leaves no part to print, so the result is
        // empty and not a failure.
        QVERIFY(rig.print(bill, state, {false, true, {}}).results().isEmpty());
    }

    // The bar is off in the settings, but the installed "MV-Bar" queue switches it on for this
    // print. A queue with this prefix gets raw ESC/POS bytes: a reset, raster bands and one cut.
    void anMvQueueTakesOverADisabledBar() {
        PrintRig rig;
        rig.system->printers = QList<SystemPrinterInfo>{{"MV-Bar", "paper=58"}};
        const PrintDispatchResult r = rig.print(sampleBill(), stations(std::nullopt, std::nullopt, std::nullopt, std::nullopt));
        QCOMPARE(*r.value("bar"), result("bar", S::success));
        const auto raw = rig.system->jobsOf(Kind::Raw);
        QCOMPARE(raw.size(), 1);
        QCOMPARE(raw.first().printer, QStringLiteral("MV-Bar"));
        const EscPosDocument document = EscPosDocument::decode(raw.first().bytes);
        QCOMPARE(document.commands.first().kind, EscPosCommand::Kind::Init);
        QCOMPARE(document.ofKind(EscPosCommand::Kind::Raster).first().widthBytes, 48);  // paper=58: 384 dots
        QCOMPARE(document.cutCount(), 1);
    }

    // The drawer follows its switch alone: a provisional bill kicks it just as a paid one does,
    // and only the switch being off prevents it. The order number goes into the job name as it is,
    // with its spaces and accents.
    void theReceiptGoesToItsQueueAndKicksTheDrawer_data() {
        QTest::addColumn<QString>("orderNumber");
        QTest::addColumn<bool>("autoOpenDrawer");
        QTest::addColumn<int>("kicks");
        QTest::newRow("paid") << QStringLiteral("HD-0042") << true << 1;
        QTest::newRow("provisional") << QStringLiteral("TẠM TÍNH Bàn 5") << true << 1;
        QTest::newRow("drawer switch off") << QStringLiteral("HD-0042") << false << 0;
    }
    void theReceiptGoesToItsQueueAndKicksTheDrawer() {
        QFETCH(QString, orderNumber);
        QFETCH(bool, autoOpenDrawer);
        QFETCH(int, kicks);
        PrintRig rig;
        BillData bill = sampleBill();
        bill.orderNumber = orderNumber;
        const PrintDispatchResult r =
            rig.print(bill, stations(printer("EPSON TM-T82"), std::nullopt, std::nullopt, std::nullopt, autoOpenDrawer),
                      {false, true, {}});
        QCOMPARE(*r.value("cashier"), result("cashier", S::success));
        const auto pdfs = rig.system->jobsOf(Kind::Pdf);
        QCOMPARE(pdfs.size(), 1);
        QCOMPARE(pdfs.first().jobName, QStringLiteral("hoa_don_") + orderNumber);
        QVERIFY(pdfs.first().bytes.startsWith("%PDF"));
        const auto drawer = rig.system->jobsOf(Kind::DrawerKick);
        QCOMPARE(drawer.size(), kicks);
        // The printer is looked at only when a kick is expected, because first() must not be
        // called on an empty list.
        if (kicks) QCOMPARE(drawer.first().printer, QStringLiteral("EPSON TM-T82"));
    }

    // A job refused by the queue has to reach the caller as a failed cashier entry with a message
    // for the user, not as a silent loss.
    void aFailedReceiptIsReported() {
        PrintRig rig;
        rig.system->failingPrinters = {QStringLiteral("MV-ThuNgan")};
        const PrintDispatchResult r =
            rig.print(sampleBill(), stations(printer("MV-ThuNgan"), std::nullopt, std::nullopt, std::nullopt), {false, true, {}});
        QCOMPARE(*r.value("cashier"),
                 result("cashier", S::failed, QStringLiteral("Lỗi đẩy in hóa đơn thu ngân (đã huỷ hoặc lỗi kết nối)")));
        QVERIFY(!r.isStationSuccess());
    }

    // The built-in Sunmi printer cannot be driven here, so the station fails and the driver's
    // answer is logged. The empty job list shows that the receipt is not sent to a system queue
    // instead.
    void aSunmiStationFailsWithTheDriversAnswer() {
        PrintRig rig;
        ConsoleCapture console;
        const PrintDispatchResult r = rig.print(
            sampleBill(), stations(printer("Máy in tích hợp", "sunmi"), std::nullopt, std::nullopt, std::nullopt), {false, true, {}});
        QCOMPARE(r.value("cashier")->status, S::failed);
        QVERIFY(ConsoleCapture::contains(
            QStringLiteral("[_dispatchPrint] Sunmi: SunmiPrintResult(ok=false, Chỉ in được trên thiết bị Android Sunmi)")));
        QVERIFY(rig.system->jobs.isEmpty());
    }

    // Paper narrower than 60 mm prints 384 dots (48 bytes a row). From 60 mm on, or with no width
    // set, it is 576 dots (72 bytes). The rows 59.9 and 60 sit on either side of the limit.
    void rasterWidthFollowsThePaper_data() {
        QTest::addColumn<std::optional<double>>("paperMm");
        QTest::addColumn<int>("bytesPerRow");
        QTest::newRow("59.9 mm") << std::optional<double>(59.9) << 48;
        QTest::newRow("60 mm") << std::optional<double>(60) << 72;
        QTest::newRow("none") << std::optional<double>() << 72;
        QTest::newRow("48 mm") << std::optional<double>(48) << 48;
    }
    void rasterWidthFollowsThePaper() {
        QFETCH(std::optional<double>, paperMm);
        QFETCH(int, bytesPerRow);
        PrinterConfig config = printer("MV-Bep");
        config.paperWidthMm = paperMm;
        // The document and the page format stay at 70 mm in each row of the table, so the row
        // width can only come from the printer's setting.
        const QByteArray job = StationPrinterDispatcher::rasterJobBytes(pagesPdf(1, 70), config, PrintPageFormat::roll(70));
        const auto bands = EscPosDocument::decode(job).ofKind(EscPosCommand::Kind::Raster);
        // Without this check a job with no bands would pass, as the loop would have nothing to
        // compare.
        QVERIFY(!bands.isEmpty());
        for (const auto &band : bands) QCOMPARE(band.widthBytes, bytesPerRow);
    }

    // Pages follow each other on one strip of paper: the reset and the cut frame the whole job,
    // not each page. A cut per page would tear a long receipt into pieces.
    void aTwoPageJobIsOneInitBandsAndOneCut() {
        // Not const, because QBuffer takes a pointer to a byte array it could change.
        QByteArray pdf = pagesPdf(2, 70);
        const QByteArray job = StationPrinterDispatcher::rasterJobBytes(pdf, printer("MV-Bep"), PrintPageFormat::roll(70));
        const EscPosDocument document = EscPosDocument::decode(job);
        QVERIFY(job.startsWith(escposInit()));
        QVERIFY(job.endsWith(escposFeedAndCut()));
        QCOMPARE(document.ofKind(EscPosCommand::Kind::Init).size(), 1);
        QCOMPARE(document.cutCount(), 1);
        int rows = 0;
        for (const auto &band : document.ofKind(EscPosCommand::Kind::Raster)) rows += band.rows;
        // Two pages of (about) 40 mm, at 576 dots over the 70 mm of the page format.
        QBuffer buffer(&pdf);
        buffer.open(QIODevice::ReadOnly);
        QPdfDocument document2;
        document2.load(&buffer);
        // The scale is dots per point of the format's width, used for the height too, so 40 mm
        // gives about 40 / 70 × 576 = 329 rows. Each page is rounded to whole rows before
        // doubling. The height is read from the PDF because its page size may be rounded from the
        // 40 mm asked for.
        QCOMPARE(rows, 2 * qRound(document2.pagePointSize(0).height() * 576 / mmToPt(70)));
        // Each page begins with its black quarter.
        const auto bands = document.ofKind(EscPosCommand::Kind::Raster);
        // The first eight dots lie within the block drawn by pagesPdf, so they are black. An
        // offset or an added margin would leave white here.
        QCOMPARE(quint8(bands.first().data.at(0)), quint8(0xFF));
    }

    // Jobs share one reader: each job prints its own document, whatever came before it, and a
    // document that cannot be read leaves the next job as it would have been.
    void jobsInARowEachPrintTheirOwnDocument() {
        const PrinterConfig config = printer("MV-Bep");
        const PrintPageFormat format = PrintPageFormat::roll(70);
        const QByteArray one = StationPrinterDispatcher::rasterJobBytes(pagesPdf(1, 70), config, format);
        const QByteArray two = StationPrinterDispatcher::rasterJobBytes(pagesPdf(2, 70), config, format);
        // About 329 rows take three bands, two of 128 and a shorter one, so two pages have to give
        // six. Pages left over from the job before would raise the count.
        QCOMPARE(EscPosDocument::decode(two).ofKind(EscPosCommand::Kind::Raster).size(),
                 2 * EscPosDocument::decode(one).ofKind(EscPosCommand::Kind::Raster).size());
        QVERIFY_THROWS_EXCEPTION(AppException, StationPrinterDispatcher::rasterJobBytes("not a pdf", config, format));
        // Repeated after the failure, both jobs have to match their earlier bytes exactly, so
        // neither the unreadable document nor the two-page one leaves anything behind in the
        // reader.
        QCOMPARE(StationPrinterDispatcher::rasterJobBytes(pagesPdf(1, 70), config, format), one);
        QCOMPARE(StationPrinterDispatcher::rasterJobBytes(pagesPdf(2, 70), config, format), two);
    }

    // A whole receipt, drawn from the default template, prints as many dot rows as its PDF page
    // is tall at the printer's width, and every row that wide.
    void aReceiptPrintsAsTallAsItsPage_data() {
        // 80 mm and 72 mm paper share the 576 dots of the wide head, while 58 mm gets 384. The
        // page's scale therefore differs in each row, although the dots agree in two of them.
        QTest::addColumn<double>("paperMm");
        QTest::addColumn<int>("dots");
        QTest::newRow("80 mm") << 80.0 << 576;
        QTest::newRow("72 mm") << 72.0 << 576;
        QTest::newRow("58 mm") << 58.0 << 384;
    }
    void aReceiptPrintsAsTallAsItsPage() {
        QFETCH(double, paperMm);
        QFETCH(int, dots);
        BillData bill;
        bill.shopName = QStringLiteral("Quán Cà Phê Sương Mai");
        bill.shopAddress = QStringLiteral("12 Lê Lợi, Quận 1");
        bill.orderNumber = QStringLiteral("HD-0042");
        bill.createdAt = QDateTime(QDate(2026, 3, 5), QTime(8, 7));
        // Quantities run 1, 2, 3 and start again, and prices rise by 1000 a line. The subtotal is
        // summed with the same expression, so the printed totals agree with the lines.
        for (int i = 0; i < 40; ++i) {
            bill.items.append(BillItem{QStringLiteral("Món số %1 đặc biệt").arg(i + 1), 1 + i % 3, 25000 + 1000 * i,
                                       QStringLiteral("+ Trân châu, Thạch"), QStringLiteral("nong")});
            bill.subtotal += (25000 + 1000 * i) * (1 + i % 3);
        }
        bill.total = bill.subtotal;
        bill.paymentMethod = QStringLiteral("cash");
        // Both stores start empty, so no saved template is found. PrintServices refers to them and
        // does not copy them, so they have to outlive the task below.
        InMemoryPreferences prefs;
        InMemoryCredentialStore credentials;
        auto made = startTask(BillPdfGenerator::generateReceipt(PrintServices{nullptr, prefs, credentials}, bill, std::nullopt, paperMm));
        QVERIFY(waitDone(made, 30000));
        QVERIFY2(!made->error, qPrintable(made->errorText()));
        QByteArray pdf = *made->value;

        const PrintPageFormat format = PrintPageFormat::roll(paperMm);
        PrinterConfig config = printer("MV-ThuNgan");
        config.paperWidthMm = paperMm;
        const EscPosDocument job = EscPosDocument::decode(StationPrinterDispatcher::rasterJobBytes(pdf, config, format));
        int rows = 0;
        for (const auto &band : job.ofKind(EscPosCommand::Kind::Raster)) {
            // One byte holds eight dots: 576 dots are 72 bytes, 384 are 48.
            QCOMPARE(band.widthBytes, dots / 8);
            rows += band.rows;
        }
        QBuffer buffer(&pdf);
        buffer.open(QIODevice::ReadOnly);
        QPdfDocument document;
        document.load(&buffer);
        QCOMPARE(document.pageCount(), 1);
        const QSizeF page = document.pagePointSize(0);
        // The page has to be as wide as the format says. Otherwise the factor dots / widthPt, used
        // for the height in the next check, would not be the scale of the print.
        QCOMPARE(qRound(page.width() * dots / format.widthPt), dots);
        QCOMPARE(rows, qRound(page.height() * dots / format.widthPt));
        // The receipt is long: 40 lines take well over a thousand dot rows at 576.
        QVERIFY(rows > 20 * 40 * dots / 576);
        // Rendered band by band, the job holds the dots of the whole page rendered at once.
        QPdfDocumentRenderOptions whole;
        // Gray output with smoothing off for text, images and paths. Smoothed edges would be gray,
        // and the black threshold could then turn single dots the other way from the job's.
        whole.setRenderFlags(QPdfDocumentRenderOptions::RenderFlag::Grayscale |
                             QPdfDocumentRenderOptions::RenderFlag::TextAliased |
                             QPdfDocumentRenderOptions::RenderFlag::ImageAliased |
                             QPdfDocumentRenderOptions::RenderFlag::PathAliased);
        const QImage page0 = document.render(0, QSize(dots, rows), whole);
        // escposRaster cuts the whole page into its own bands of at most 128 rows, so equality
        // also needs the job's bands to begin at the same rows, with no row doubled or missing at
        // a border.
        QCOMPARE(StationPrinterDispatcher::rasterJobBytes(pdf, config, format),
                 escposInit() + escposRaster(page0, dots) + escposFeedAndCut());
    }

    // A note is read line by line. A "+" line is split at its commas into modifiers, and the words
    // "Thêm món:" are dropped from it. A "Ghi chú:" line becomes the ticket's note, trimmed, and a
    // later one replaces an earlier one. A line without either mark is kept whole as a modifier,
    // so free text still reaches the kitchen. A trailing line break leaves an empty modifier.
    void theTicketLinesOfNotes_data() {
        QTest::addColumn<QString>("note");
        QTest::addColumn<QStringList>("modifiers");
        QTest::addColumn<QString>("ticketNote");
        QTest::newRow("modifiers and a note") << QStringLiteral("+ Trân châu, Thạch\nGhi chú: ít đá")
                                              << QStringList{"Trân châu", "Thạch"} << QStringLiteral("ít đá");
        QTest::newRow("added items") << QStringLiteral("+ Thêm món: Trứng, Chả") << QStringList{"Trứng", "Chả"} << QString();
        QTest::newRow("a line without prefix") << QStringLiteral("không hành") << QStringList{"không hành"} << QString();
        QTest::newRow("a later note wins") << QStringLiteral("Ghi chú: a\nGhi chú:  b ") << QStringList{} << QStringLiteral("b");
        QTest::newRow("an empty line") << QStringLiteral("+ Sốt\n") << QStringList{"Sốt", ""} << QString();
        QTest::newRow("none") << QString() << QStringList{} << QString();
    }
    void theTicketLinesOfNotes() {
        QFETCH(QString, note);
        QFETCH(QStringList, modifiers);
        QFETCH(QString, ticketNote);
        // The row "none" holds a null string, which is passed as an absent note and not as an
        // empty one.
        const auto tickets = StationPrinterDispatcher::ticketLinesOf(
            {line(QStringLiteral("Bánh mì"), 2, 0, QStringLiteral("nong"), note.isNull() ? std::nullopt : std::optional(note))});
        QCOMPARE(tickets.size(), 1);
        QCOMPARE(tickets.first().quantity, 2.0);
        QCOMPARE(tickets.first().modifiers, modifiers);
        // An absent note and an empty one compare equal here, so the table does not tell them
        // apart.
        QCOMPARE(tickets.first().note.value_or(QString()), ticketNote);
    }

    // The round is the number after "Đợt", in either case and with or without spaces between.
    // Without digits, or without the word, the round is 1. The form "Bep-3" counts only when the
    // order number begins with it, so "HD-Bep-3" is also round 1.
    void theRoundOfAnOrderNumber_data() {
        QTest::addColumn<QString>("orderNumber");
        QTest::addColumn<int>("round");
        QTest::newRow("Đợt3") << QStringLiteral("B5-Đợt3") << 3;
        QTest::newRow("Đợt 2") << QStringLiteral("Bàn 5 - Đợt 2") << 2;
        QTest::newRow("ĐỢT 12") << QStringLiteral("ĐỢT 12") << 12;
        QTest::newRow("đợt  4") << QStringLiteral("đợt  4") << 4;
        QTest::newRow("none") << QStringLiteral("HD-0042") << 1;
        QTest::newRow("Đợt without digits") << QStringLiteral("Đợt x") << 1;
        QTest::newRow("print server's Bep-3") << QStringLiteral("Bep-3") << 3;
        QTest::newRow("Bep- inside a name") << QStringLiteral("HD-Bep-3") << 1;
    }
    void theRoundOfAnOrderNumber() {
        QFETCH(QString, orderNumber);
        QFETCH(int, round);
        QCOMPARE(StationPrinterDispatcher::kitchenRoundOf(orderNumber), round);
    }

    // Reports have no station of their own: they go to the printer set for the cashier, the first
    // argument of stations, under a fixed job name.
    void theReportGoesToTheReportPrinter() {
        PrintRig rig;
        const auto outcome = startTask(StationPrinterDispatcher::printReport(
            rig.outputs, pagesPdf(1, 80), stations(printer("Văn phòng"), std::nullopt, std::nullopt, std::nullopt)));
        QVERIFY(waitDone(outcome));
        QCOMPARE(rig.system->jobs.size(), 1);
        QCOMPARE(rig.system->jobs.first().jobName, QStringLiteral("bao_cao_doanh_thu"));
        QCOMPARE(rig.system->jobs.first().printer, QStringLiteral("Văn phòng"));
    }
};

// Fonts and drawing text into a PDF need a GUI application, so this test does not use the guiless
// main.
QTEST_MAIN(TestStationDispatch)
#include "test_station_dispatch.moc"
