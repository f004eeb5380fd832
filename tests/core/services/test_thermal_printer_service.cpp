/*
 * Checks a receipt printer service in three ways: its text helpers are called directly, whole jobs
 * go over a loopback socket to an emulated printer, and other jobs go to a fake of the system's
 * print queues. The socket tests start the emulator first, because the service is built with its
 * port, then start the job as a task, wait for the outcome and look at what the emulator received.
 * Where time matters a scoped test clock replaces the real one, so time-outs and pauses pass when
 * the test advances it.
 */
#include <QtTest>

#include "core/clock/clock.h"
#include "core/services/thermal_printer_service.h"
#include "platform/printing/lan_printer_socket.h"
#include "tests/support/http/task_outcome.h"
#include "tests/support/printer/fake_system_printers.h"
#include "tests/support/printer/printer_emulator.h"

using namespace std::chrono_literals;

namespace {

const QString kHost = QStringLiteral("127.0.0.1");

TicketItemData line(QString name, double quantity, QStringList modifiers = {}, std::optional<QString> note = {}) {
    return TicketItemData{std::move(name), quantity, std::move(modifiers), std::move(note)};
}

}  // namespace

class TestThermalPrinterService : public QObject {
    Q_OBJECT

private slots:
    void latinizeReducesVietnameseLettersOnly_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("Đặc biệt") << QStringLiteral("Đặc biệt") << QStringLiteral("Dac biet");
        QTest::newRow("Ư") << QStringLiteral("Ư") << QStringLiteral("U");
        // The cedilla is not a Vietnamese mark, so the mapping is narrower than a general
        // stripping of accents.
        QTest::newRow("ç stays") << QStringLiteral("ç") << QStringLiteral("ç");
        QTest::newRow("y keeps its letter") << QStringLiteral("Lý Ỷ") << QStringLiteral("Ly Y");
        QTest::newRow("all tones of ơ") << QStringLiteral("ơờớởỡợƠỜỚỞỠỢ") << QStringLiteral("ooooooOOOOOO");
        // Precomposed letters are mapped one to one and the text is not normalised first, so a
        // plain a followed by U+0301 keeps its mark although it looks the same as á.
        QTest::newRow("combining mark stays") << QStringLiteral("a\u0301") << QStringLiteral("a\u0301");
        QTest::newRow("Trân châu, ít đá") << QStringLiteral("Trân châu, ít đá") << QStringLiteral("Tran chau, it da");
    }
    void latinizeReducesVietnameseLettersOnly() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(ThermalPrinterService::latinize(text), expected);
    }

    void latinizeCovers134Letters() {
        int changed = 0;
        // Vietnamese has 12 vowels with 6 tones each, 72 forms, of which 6 are plain ASCII; the
        // other 66 and đ make 67, and both cases make 134. The range runs from À to the end of
        // Latin Extended Additional, so a foreign letter added to the mapping by mistake shows up
        // as a higher count.
        for (char16_t c = 0xC0; c < 0x1F00; ++c) {
            if (ThermalPrinterService::latinize(QString(QChar(c))) != QString(QChar(c))) ++changed;
        }
        QCOMPARE(changed, 134);
    }

    void controlBytesBecomeSpaces() {
        // ESC p and GS V begin printer commands (drawer pulse and paper cut), so typed text must
        // not carry those bytes through. Each control byte becomes one space: NUL, 0x19 and GS
        // give the three between p and V, LF and DEL the two before x.
        const QString note = QStringLiteral("ít đá") + QChar(0x1B) + u'p' + QChar(0) + QChar(0x19) + QChar(0x1D) + u'V' +
                             QChar(0x0A) + QChar(0x7F) + u'x';
        QCOMPARE(ThermalPrinterService::utf8(note), QByteArray("it da p   V  x"));
        // A character outside the letter mapping is kept and sent as its UTF-8 bytes, not dropped
        // or replaced.
        QCOMPARE(ThermalPrinterService::utf8(QStringLiteral("Cà phê ☕")), QStringLiteral("Ca phe ☕").toUtf8());
    }

    void formatTimeIsLocalWithoutLeadingZerosInTheDate() {
        ScopedTestClock clock(QDateTime(QDate(2025, 7, 3), QTime(2, 5), Qt::UTC));  // 09:05 in Hà Nội
        QCOMPARE(ThermalPrinterService::formatTime(Clock::nowMs()), QStringLiteral("09:05 3/7/2025"));
        // Zero stands for the current time, not for 1970, so under the held clock it gives the
        // same text as the line above.
        QCOMPARE(ThermalPrinterService::formatTime(0), QStringLiteral("09:05 3/7/2025"));
    }

    void kitchenTicketDecodedLineByLine() {
        ScopedTestClock clock(QDateTime(QDate(2025, 7, 3), QTime(2, 5), Qt::UTC));
        PrinterEmulator printer;
        QVERIFY(printer.start());
        ThermalPrinterService service(std::make_shared<FakeSystemPrinters>(), printer.port());
        // The last two names sit on either side of the length limit. 26 characters print whole,
        // while 27 are cut to the first 24 and two dots, which makes 26 again. The quantities are
        // doubles but print without decimals, 2.0 as 2x.
        const QList<TicketItemData> lines{
            line(QStringLiteral("Trà sữa trân châu"), 2.0, {QStringLiteral("Trân châu"), QStringLiteral("Thạch")},
                 QStringLiteral("ít đá")),
            line(QStringLiteral("Trà sữa khoai môn trân châu"), 1.0),    // 27 characters
            line(QStringLiteral("Bún bò Huế giò heo tái nạm"), 3.0),     // 26 characters
        };
        const auto outcome = startTask(service.printKitchenTicket(lines, kHost, 1, Clock::nowMs(),
                                                                  QStringLiteral("Mang về"), QString()));
        QVERIFY(waitDone(outcome));
        QCOMPARE(*outcome->value, PrintResult::success());
        // A finished send does not say that the other end has read everything, so the document is
        // decoded after the emulator has seen the connection end.
        QVERIFY(printer.waitForEnded(1));
        const EscPosDocument document = printer.document(0);
        QCOMPARE(document.textLines(), (QStringList{
            "MELVORA POS", "Phieu Bep", "09:05 3/7/2025", QString(32, u'-'), "Mang ve  Dot 1", "Khu: Khu Vuc",
            QString(32, u'-'), "2x Tra sua tran chau", "   + Tran chau", "   + Thach", "   Ghi chu: it da",
            "1x Tra sua khoai mon tran c..", "3x Bun bo Hue gio heo tai nam", QString(32, u'-'), "--- HET PHIEU ---",
            "", "", ""}));
        // One cut, as the last command, keeps the ticket in one piece and leaves nothing behind to
        // print at the top of the next one.
        QCOMPARE(document.cutCount(), 1);
        QCOMPARE(document.commands.last().kind, EscPosCommand::Kind::Cut);
        QCOMPARE(document.commands.last().value, 66);
        const auto texts = document.ofKind(EscPosCommand::Kind::Text);
        // The indexes follow the line list above: 0 is the shop name, 4 the table with its round,
        // 7 the first item and 8 its first modifier, which must stay lighter than the item.
        QCOMPARE(texts.at(0).mode, 0x30);
        QCOMPARE(texts.at(0).align, 1);
        QCOMPARE(texts.at(4).mode, 0x20);
        QVERIFY(texts.at(4).bold);
        QCOMPARE(texts.at(4).align, 0);
        QVERIFY(texts.at(7).bold);
        QVERIFY(!texts.at(8).bold);
        QVERIFY(!printer.savePng(0, QStringLiteral("kitchen_text_ticket")).isEmpty());
    }

    void staffLineOnlyWithAName() {
        const QByteArray with = ThermalPrinterService::kitchenTicketBytes({}, 2, 1, QStringLiteral("Bàn 3"), QStringLiteral("Lan"));
        QVERIFY(EscPosDocument::decode(with).textLines().contains(QStringLiteral("NV goi mon: Lan")));
        const QByteArray without = ThermalPrinterService::kitchenTicketBytes({}, 2, 1, QStringLiteral("Bàn 3"), QString());
        for (const QString &l : EscPosDocument::decode(without).textLines()) QVERIFY(!l.startsWith(QStringLiteral("NV")));
        QVERIFY(EscPosDocument::decode(without).textLines().contains(QStringLiteral("Ban 3  Dot 2")));
    }

    void aRefusedPrinterGivesTheConnectionMessage() {
        PrinterEmulator printer;
        QVERIFY(printer.start());
        // The emulator is started before it refuses, so that its port is already known to the
        // service and to the expected message.
        printer.setMode(PrinterEmulator::Mode::Refuse);
        ThermalPrinterService service(std::make_shared<FakeSystemPrinters>(), printer.port());
        const auto outcome = startTask(service.printKitchenTicket({line("Phở", 1)}, kHost, 1, 0, "Bàn 1"));
        QVERIFY(waitDone(outcome));
        // A failed connection comes back as a result with a message, not as an exception, so the
        // task still has a value to read.
        QVERIFY(!outcome->value->ok);
        QCOMPARE(*outcome->value->message, QStringLiteral("Không kết nối được: Connection refused (127.0.0.1:%1)").arg(printer.port()));
        QCOMPARE(outcome->value->toString(), QStringLiteral("PrintResult.error(") + *outcome->value->message + u')');
    }

    void aSilentPrinterTimesOutAfterFiveSeconds() {
        ScopedTestClock clock;
        PrinterEmulator printer;
        QVERIFY(printer.start());
        printer.setMode(PrinterEmulator::Mode::NeverAccept);
        ThermalPrinterService service(std::make_shared<FakeSystemPrinters>(), printer.port());
        const auto ticket = startTask(service.printKitchenTicket({line("Phở", 1)}, kHost, 1, 0, "Bàn 1"));
        const auto test = startTask(service.testConnection(kHost));
        // Socket events follow the real event loop, not the test clock, so both connection
        // attempts get some turns before time is moved.
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
        // Stopping 1 ms short and then adding it pins the limit to exactly 5000 ms for both jobs.
        clock->advance(4999ms);
        QVERIFY(!ticket->done);
        QVERIFY(!test->done);
        clock->advance(1ms);
        QVERIFY(ticket->done && test->done);
        // The ticket wraps the socket's message in a prefix and the printer's address, while the
        // connection test passes the bare message on.
        QCOMPARE(*ticket->value->message, QStringLiteral("Không kết nối được: ") + LanPrinterSocket::timeoutMessage() +
                                              QStringLiteral(" (127.0.0.1:%1)").arg(printer.port()));
        QCOMPARE(*test->value->message, LanPrinterSocket::timeoutMessage());
    }

    void testPrintAndDrawerKick() {
        PrinterEmulator printer;
        QVERIFY(printer.start());
        ThermalPrinterService service(std::make_shared<FakeSystemPrinters>(), printer.port());
        const auto test = startTask(service.testConnection(kHost));
        QVERIFY(waitDone(test));
        QVERIFY(test->value->ok);
        QVERIFY(printer.waitForEnded(1));
        QCOMPARE(printer.document(0).textLines().mid(0, 3),
                 (QStringList{"MELVORA POS", "Ket noi thanh cong!", QStringLiteral("IP: 127.0.0.1:%1").arg(printer.port())}));

        // The test clock is set up after the test print has ended, so that first job ran on real
        // time and the pause below can be stepped by hand.
        ScopedTestClock clock;
        const auto kick = startTask(service.openCashDrawer(kHost));
        // The pause must have been armed before the clock moves. If time were advanced earlier,
        // the 100 ms would be counted from the later moment and the task would not finish.
        QTRY_VERIFY(clock->pendingTimers() >= 2);  // connected: the 100 ms pause is running
        clock->advance(100ms);
        QVERIFY(waitDone(kick));
        QVERIFY(printer.waitForEnded(2));
        QCOMPARE(printer.document(1).drawerPins(), (QList<int>{2, 5}));
        // The pulse goes to both drawer pins in one job: 1b70 followed by 00 is pin 2, followed by
        // 01 is pin 5.
        QCOMPARE(printer.connections().at(1).bytes, QByteArray::fromHex("1b700019fa1b700119fa"));
    }

    void systemQueuesGoThroughTheLayer() {
        auto layer = std::make_shared<FakeSystemPrinters>();
        ThermalPrinterService service(layer);
        // The length is given so that the array holds exactly these two bytes. With the fake layer
        // the task finishes inside startTask, so done is checked with no waiting.
        const auto raw = startTask(service.sendRawWindows(QStringLiteral("MV-ThuNgan"), QByteArray("\x1B\x40", 2)));
        QVERIFY(raw->done && *raw->value);
        const auto kick = startTask(service.openCashDrawerWindows(QString()));
        QVERIFY(kick->done && *kick->value);
        QCOMPARE(layer->jobs.size(), 2);
        QCOMPARE(layer->jobs.at(1).kind, FakeSystemPrinters::Job::Kind::DrawerKick);
        QCOMPARE(layer->jobs.at(1).printer, QString());
        QCOMPARE(layer->jobs.at(1).bytes, QByteArray::fromHex("1b700019fa1b700119fa"));
        layer->failingPrinters = {QStringLiteral("MV-Bep")};
        // A queue that fails gives false as the task's value, so a caller has to look at the
        // result and cannot rely on an exception.
        const auto failed = startTask(service.sendRawWindows(QStringLiteral("MV-Bep"), QByteArray("x")));
        QVERIFY(failed->done && !*failed->value);
    }

    void encodePowerShellIsThePlatformsEncoding() {
        // PowerShell takes an encoded command as Base64 over UTF-16LE. "Hi" is the bytes 48 00 69
        // 00, hence SABpAA==, while UTF-8 would have given SGk=.
        QCOMPARE(ThermalPrinterService::encodePowerShell(QStringLiteral("Hi")), QStringLiteral("SABpAA=="));
    }
};

QTEST_MAIN(TestThermalPrinterService)
#include "test_thermal_printer_service.moc"
