/*
 * Sends whole bills through the dispatcher and checks what reaches the printer, not just the
 * reported status. Most tests point a LAN station at a PrinterEmulator on this machine, print,
 * wait for the connections to end and then decode the received bytes. The emulator's modes play a
 * printer that refuses, stays silent, hangs or drops the job. The last test goes through a private
 * CUPS scheduler whose queues feed the same kind of emulator.
 */
#include <QtTest>

#include "core/clock/clock.h"
#include "modules/bill_printer/models/bill_block_template.h"
#include "core/storage/in_memory_preferences.h"
#include "modules/bill_printer/print_log.h"
#include "modules/bill_printer/print_server/print_cache.h"
#include "modules/bill_printer/print_server/print_coordinator.h"
#include "core/services/vietqr_service.h"
#include "platform/printing/cups_system_printers.h"
#include "platform/printing/lan_printer_socket.h"
#include "tests/modules/bill_printer/receipt_with_qr.h"
#include "tests/modules/bill_printer/rendered_pdf.h"
#include "tests/modules/bill_printer_outputs/dispatch_test_support.h"
#include "tests/support/printer/cups_scheduler.h"
#include "tests/support/printer/printer_emulator.h"
#include "tests/support/printer/qr_reader.h"

using S = StationPrintStatus;
using namespace std::chrono_literals;

namespace {

const QString kHost = QStringLiteral("127.0.0.1");

// The connection that carried the drawer pulses, -1 when none did.
int drawerConnection(const PrinterEmulator &emulator) {
    // Looks at each connection's decoded document and returns the first with a drawer pulse, since
    // the pulses need not arrive in any fixed order with the receipt.
    for (int i = 0; i < emulator.connections().size(); ++i)
        if (!emulator.document(i).drawerPins().isEmpty()) return i;
    return -1;
}

// Forwards to the real layer and keeps what went out, for comparing with what arrived.
class RecordingPrinters : public SystemPrinters {
public:
    explicit RecordingPrinters(std::shared_ptr<SystemPrinters> inner) : m_inner(std::move(inner)) {}
    // Queue name and bytes of each raw job, in sending order. PDF jobs are passed on without being
    // kept.
    QList<QPair<QString, QByteArray>> raw;
    QCoro::Task<std::optional<QList<SystemPrinterInfo>>> listPrinters() override { return m_inner->listPrinters(); }
    QCoro::Task<SystemPrintAnswer> printPdf(QString printer, QByteArray pdf, QString jobName) override {
        return m_inner->printPdf(printer, pdf, jobName);
    }
    QCoro::Task<SystemPrintAnswer> sendRaw(QString queue, QByteArray bytes, RawJobKind kind) override {
        // Recorded before forwarding, so a job is listed here even if the real layer then fails.
        raw.append({queue, bytes});
        return m_inner->sendRaw(queue, bytes, kind);
    }

private:
    std::shared_ptr<SystemPrinters> m_inner;
};

}  // namespace

class TestDispatchToPrinters : public QObject {
    Q_OBJECT
    TemporaryLogs m_logs;

private slots:
    // ---- LAN printers (the emulator) ----

    void aLanKitchenGetsTheTextTicket() {
        PrinterEmulator emulator;
        QVERIFY(emulator.start());
        PrintRig rig(emulator.port());
        BillData bill = sampleBill();
        // Without a table the ticket's heading reads "Mang ve", and "Dot 1" is taken over from the
        // end of the order number.
        bill.tableLabel.reset();
        bill.orderNumber = QStringLiteral("HD-0042 Đợt 1");
        // One note gives three ticket lines: the "+" part is split at the comma into two toppings,
        // and the text after the line break follows on its own. The station "nuoc" must land on
        // the bar's ticket.
        bill.items = {line(QStringLiteral("Trà sữa"), 2, 30000, QStringLiteral("nuoc"), QStringLiteral("+ Trân châu, Thạch\nGhi chú: ít đá")),
                      line(QStringLiteral("Phở bò"), 1, 50000, QStringLiteral("nong"))};
        const PrintDispatchResult r =
            rig.print(bill, stations(std::nullopt, std::nullopt, printer(kHost, QStringLiteral("network")), std::nullopt));
        QCOMPARE(r.value("bar")->status, S::success);
        // The emulator's document is complete only once the connection has ended, so wait before
        // decoding it.
        QVERIFY(emulator.waitForEnded(1));
        const EscPosDocument ticket = emulator.document(0);
        const QStringList lines = ticket.textLines();
        // The text ticket carries no Vietnamese accents, so the expected lines are the
        // plain-letter forms of the names above.
        QVERIFY(lines.contains(QStringLiteral("Mang ve  Dot 1")));
        QVERIFY(lines.contains(QStringLiteral("2x Tra sua")));
        QVERIFY(lines.contains(QStringLiteral("   + Tran chau")));
        QVERIFY(lines.contains(QStringLiteral("   + Thach")));
        QVERIFY(lines.contains(QStringLiteral("   Ghi chu: it da")));
        QVERIFY(!lines.contains(QStringLiteral("1x Pho bo")));  // the hot kitchen's line is not the bar's
        QCOMPARE(ticket.cutCount(), 1);
        emulator.savePng(0, QStringLiteral("lan_bar_ticket"));
    }

    void theDrawerOpensAfterEveryReceiptThatReachesIt_data() {
        QTest::addColumn<QString>("orderNumber");
        QTest::addColumn<bool>("autoOpenDrawer");
        QTest::newRow("paid") << QStringLiteral("HD-0042") << true;
        QTest::newRow("provisional") << QStringLiteral("TẠM TÍNH - Bàn 5") << true;
        QTest::newRow("switch off") << QStringLiteral("HD-0042") << false;
    }
    void theDrawerOpensAfterEveryReceiptThatReachesIt() {
        QFETCH(QString, orderNumber);
        QFETCH(bool, autoOpenDrawer);
        PrinterEmulator emulator;
        QVERIFY(emulator.start());
        PrintRig rig(emulator.port());
        BillData bill = sampleBill();
        bill.orderNumber = orderNumber;
        const PrintDispatchResult r = rig.print(
            bill, stations(printer(kHost, QStringLiteral("network")), std::nullopt, std::nullopt, std::nullopt, autoOpenDrawer),
            {false, true, {}});
        QCOMPARE(r.value("cashier")->status, S::success);
        // The receipt and the drawer pulses travel on separate connections: two with the switch
        // on, one with it off.
        QVERIFY(emulator.waitForEnded(autoOpenDrawer ? 2 : 1));
        const int drawer = drawerConnection(emulator);
        if (!autoOpenDrawer) {
            QCOMPARE(drawer, -1);
            QCOMPARE(emulator.connections().size(), 1);
            return;
        }
        QVERIFY(drawer >= 0);
        // Both drawer pins are pulsed, 2 and then 5, in one job.
        QCOMPARE(emulator.document(drawer).drawerPins(), (QList<int>{2, 5}));
        QVERIFY(rig.dialog->shown.isEmpty());  // nobody needs to answer a dialog on this device
    }

    void aLanReceiptArrivesAsRasterWithItsQrCode() {
        PrinterEmulator emulator;
        QVERIFY(emulator.start());
        PrintRig rig(emulator.port());
        // The template with the QR code must be in the settings table, under the rig's own store,
        // before the bill is printed.
        rig.device.backend->put(kStore, BillBlockTemplate::kSettingsKey, receiptWithQr());
        BillData bill = sampleBill();
        const PrintDispatchResult r =
            rig.print(bill, stations(printer(kHost, QStringLiteral("network")), std::nullopt, std::nullopt, std::nullopt),
                      {false, true, {}});
        QCOMPARE(r.value("cashier")->status, S::success);
        QVERIFY(emulator.waitForEnded(1));
        const EscPosDocument receipt = emulator.document(0);
        QCOMPARE(receipt.commands.first().kind, EscPosCommand::Kind::Init);
        // The receipt goes out as several raster strips and holds no printer text at all, which is
        // why the next check wants no text lines.
        QVERIFY(receipt.ofKind(EscPosCommand::Kind::Raster).size() > 2);
        QVERIFY(receipt.textLines().isEmpty());
        QCOMPARE(receipt.cutCount(), 1);
        const QString png = emulator.savePng(0, QStringLiteral("lan_receipt_raster"));
        QVERIFY(!png.isEmpty());
        // Reads the code back from the picture of what the printer received, so rendering, cutting
        // into strips and sending are all covered.
        const QStringList codes = readQrCodes(QImage(png));
        // The code must carry this bill's order number and its total of 200000.
        QCOMPARE(codes, QStringList{VietQrService::generateUrl(QStringLiteral("NGUYEN VAN A"), QStringLiteral("0123456789"),
                                                               bill.orderNumber, 200000, QStringLiteral("970436"))});
    }

    void aRefusedLanKitchenFailsWithTheConnectionMessage() {
        PrinterEmulator emulator;
        QVERIFY(emulator.start());
        emulator.setMode(PrinterEmulator::Mode::Refuse);
        PrintRig rig(emulator.port());
        // Must exist before printing starts, as it sees only messages logged while it is
        // installed.
        ConsoleCapture console;
        const PrintDispatchResult r =
            rig.print(sampleBill(), stations(std::nullopt, printer(kHost, QStringLiteral("network")), std::nullopt, std::nullopt));
        // The result has a short message for the station; the address and the cause are found only
        // in the console line checked below.
        QCOMPARE(*r.value("nong"), (StationPrintResult{"nong", S::failed, QStringLiteral("Lỗi đẩy in bếp nóng")}));
        QVERIFY(ConsoleCapture::contains(
            QStringLiteral("[DirectPrint ERROR] Không in được phiếu bếp qua socket tới 127.0.0.1: Không kết nối được: "
                           "Connection refused (127.0.0.1:%1)").arg(emulator.port())));
    }

    void aSilentLanCashierTimesOutWithoutADialog() {
        // Placed before the rig and the print so that the connection timer runs on the test clock.
        ScopedTestClock clock;
        PrinterEmulator emulator;
        QVERIFY(emulator.start());
        emulator.setMode(PrinterEmulator::Mode::NeverAccept);
        PrintRig rig(emulator.port());
        // Started directly instead of with rig.print(), which would block until the end while this
        // test has to move the clock itself.
        const auto outcome = startTask(StationPrinterDispatcher::printBill(
            rig.outputs, sampleBill(), stations(printer(kHost, QStringLiteral("network")), std::nullopt, std::nullopt, std::nullopt),
            {false, true, {}}));
        // Rendering comes first and takes real time. Advancing before the connection timer exists
        // would not count towards the timeout.
        QTRY_COMPARE(clock->pendingTimers(), 1);  // rendered, now connecting
        // Still waiting at 2999 ms; one more makes 3000 ms and the job fails.
        clock->advance(2999ms);
        QVERIFY(!outcome->done);
        clock->advance(1ms);
        QVERIFY(outcome->done);
        QCOMPARE(*outcome->value->value("cashier"),
                 (StationPrintResult{"cashier", S::failed, QStringLiteral("Lỗi đẩy in hóa đơn thu ngân (đã huỷ hoặc lỗi kết nối)")}));
        QVERIFY(rig.dialog->shown.isEmpty());
    }

    // A kitchen printer that keeps its socket open after the job: the ticket prints once and a
    // later poll finds it printed instead of sending it again.
    void aLanPrinterThatNeverClosesPrintsTheTicketOnce() {
        PrinterEmulator emulator;
        QVERIFY(emulator.start());
        emulator.setMode(PrinterEmulator::Mode::NeverClose);
        PrintRig rig(emulator.port());
        auto cache = std::make_shared<SharedPreferencesPrintCache>(
            std::make_shared<SharedPreferencesCacheStorage>(std::make_shared<InMemoryPreferences>()));
        // The coordinator relies on this cache to know what was printed, so init() has to finish
        // and return true first.
        const auto ready = startTask(cache->init(kStore));
        QVERIFY(waitDone(ready) && *ready->value);
        PrintCoordinator coordinator(cache, std::make_shared<SystemPrintTransport>(rig.outputs));
        const StationPrintersState state = stations(std::nullopt, printer(kHost, QStringLiteral("network")), std::nullopt, std::nullopt);
        const QList<BillItem> lines{line(QStringLiteral("Bún chả"), 2, 0, QStringLiteral("nong"))};
        // All three polls carry the same ticket id t-1. Only the first must report a success for
        // the kitchen; the later ones just must not raise an error.
        for (int poll = 0; poll < 3; ++poll) {
            const auto printed = startTask(coordinator.processTicketData(lines, QStringLiteral("Lan"), QStringLiteral("Bep-1"),
                                                                         state, QStringLiteral("Bàn 2"), QStringLiteral("t-1")));
            QVERIFY(waitDone(printed, 10000));
            QVERIFY(!printed->error);
            if (poll == 0) QCOMPARE(printed->value->value("nong")->status, S::success);
        }
        // The key is the ticket id and the station: "t-1" and "nong".
        QVERIFY(cache->isTaskKeyPrinted(QStringLiteral("t-1:nong")));
        // The printer keeps its end open, so our side must be the one to close. The close may come
        // after the result, hence the retrying check.
        QTRY_COMPARE(emulator.clientClosedCount(), 1);
        // Three polls, one connection: the second and third sent nothing to the printer.
        QCOMPARE(emulator.connections().size(), 1);
        QVERIFY(emulator.document(0).textLines().contains(QStringLiteral("2x Bun cha")));
    }

    void aDroppedLanJobIsNoSuccess() {
        PrinterEmulator emulator;
        QVERIFY(emulator.start());
        // The emulator hangs up before the job is through. Both stations use it, so the raster
        // receipt and the text ticket are each tried against a broken connection.
        emulator.setMode(PrinterEmulator::Mode::CloseAfter, 64);
        PrintRig rig(emulator.port());
        const PrintDispatchResult r =
            rig.print(sampleBill(), stations(printer(kHost, QStringLiteral("network")), printer(kHost, QStringLiteral("network")),
                                             std::nullopt, std::nullopt));
        QCOMPARE(r.value("cashier")->status, S::failed);
        QCOMPARE(r.value("nong")->status, S::failed);
    }

    // ---- A private CUPS scheduler feeding the emulator ----

    void throughThePrivateScheduler() {
        CupsScheduler cups;
        const QString why = cups.start();
        // start() returns an empty string when the scheduler runs, otherwise the reason it could
        // not, and the test is then skipped rather than failed.
        if (!why.isEmpty()) QSKIP(qPrintable(why));
        PrinterEmulator emulator;
        QVERIFY(emulator.start());
        const QString uri = CupsScheduler::emulatorUri(emulator.port());
        // Both queues lead to the same emulator, so the jobs are later told apart by their bytes.
        // The paper option on this queue sets the raster width checked below.
        QVERIFY(cups.addRawQueue(QStringLiteral("MV-ThuNgan"), uri, QStringLiteral("paper=58")));
        QVERIFY(cups.addRawQueue(QStringLiteral("Kitchen"), uri));

        PrintRig rig;
        auto recording = std::make_shared<RecordingPrinters>(std::make_shared<CupsSystemPrinters>());
        // Replaces the rig's fake system layer with the real CUPS one, wrapped in the recorder;
        // the device and the dialog stay the same.
        rig.outputs = PrintOutputs::make(rig.device.services(), recording, rig.dialog);
        // The cashier station as a fresh profile has it (enabled, no name): MV-ThuNgan takes it.
        StationPrintersState state;
        state.bepNong = printer(QStringLiteral("Kitchen"));
        const PrintDispatchResult r = rig.print(sampleBill(), state);
        QCOMPARE(r.value("cashier")->status, S::success);
        QCOMPARE(r.value("nong")->status, S::success);
        // Three jobs must get through the scheduler before the connections are counted. If they do
        // not, the end of its error log is shown.
        QVERIFY2(emulator.waitForEnded(3, 30000), qPrintable(cups.errorLog().right(2000)));

        // The receipt, the drawer kick (both raw on MV-ThuNgan) and the kitchen's PDF.
        QCOMPARE(recording->raw.size(), 2);
        QByteArray receipt;
        for (const auto &[queue, bytes] : recording->raw) {
            QCOMPARE(queue, QStringLiteral("MV-ThuNgan"));
            // The drawer job is exactly 10 bytes long, so anything longer is the receipt.
            if (bytes.size() > 10) receipt = bytes;
        }
        int receipts = 0, drawers = 0, pdfs = 0;
        for (const auto &connection : emulator.connections()) {
            // Equal bytes show that the scheduler passed the raw job on unchanged.
            if (connection.bytes == receipt) ++receipts;
            if (connection.bytes == QByteArray::fromHex("1b700019fa1b700119fa")) ++drawers;
            if (connection.bytes.startsWith("%PDF")) {
                ++pdfs;
                // The PDF was not recorded on sending, so it is checked by its text: the kitchen
                // heading and the hot kitchen's item.
                const RenderedPdf pdf(connection.bytes);
                QVERIFY(pdf.ok());
                QVERIFY(pdf.text().contains(QStringLiteral("PHIẾU BẾP")));
                QVERIFY(pdf.text().contains(QStringLiteral("Phở bò tái")));
            }
        }
        QCOMPARE(receipts, 1);
        QCOMPARE(drawers, 1);
        QCOMPARE(pdfs, 1);
        // 384 dots for the queue's 58 mm paper.
        QCOMPARE(EscPosDocument::decode(receipt).ofKind(EscPosCommand::Kind::Raster).first().widthBytes, 48);

        // A stopped queue: the receipt fails instead of waiting in the scheduler.
        QVERIFY(cups.disable(QStringLiteral("MV-ThuNgan")));
        const PrintDispatchResult stopped = rig.print(sampleBill(), state, {false, true, {}});
        QCOMPARE(stopped.value("cashier")->status, S::failed);
    }
};

// Rendering text and images needs a GUI application object, which the guiless variant of this
// macro does not create.
QTEST_MAIN(TestDispatchToPrinters)
#include "test_dispatch_to_printers.moc"
