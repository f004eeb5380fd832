/*
 * Sends jobs through LanPrinterSocket to a PrinterEmulator on the loopback address and checks how
 * each one ends. A test starts the emulator, gives it a mode if the printer is to misbehave,
 * starts the task with startTask and then reads the outcome's done flag, value and error text.
 * Tests that depend on real socket traffic wait with waitDone. Those that reach a limit install a
 * ScopedTestClock first and advance it by hand. Success is compared with what the emulator
 * recorded for the connection, not only with the sender's own result.
 */
#include <QtTest>

#include "core/clock/clock.h"
#include "platform/printing/lan_printer_socket.h"
#include "tests/support/http/task_outcome.h"
#include "tests/support/printer/printer_emulator.h"

using namespace std::chrono_literals;

namespace {

const QString kHost = QStringLiteral("127.0.0.1");
constexpr LanJobLimits kLimits{5s, 10s};

// Repeats the alphabet, so index 25 is Z and index 26 is A again. A lost or displaced piece then
// shows up in the comparison, unless the shift is a multiple of 26.
QByteArray payload(int size) {
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i) bytes[i] = char('A' + i % 26);
    return bytes;
}

}  // namespace

class TestLanPrinterSocket : public QObject {
    Q_OBJECT

private slots:
    void aJobIsDoneOnceThePrinterClosedItsSide() {
        PrinterEmulator printer;
        QVERIFY(printer.start());
        const QByteArray bytes = payload(300000);
        const auto outcome = startTask(LanPrinterSocket::send(kHost, printer.port(), bytes, kLimits));
        QVERIFY(waitDone(outcome));
        QVERIFY2(outcome->value->ok, qPrintable(outcome->value->error));
        // The result belongs to the sender and the record to the emulator, so the connection has
        // to have ended there before its bytes are compared.
        QVERIFY(printer.waitForEnded(1));
        QCOMPARE(printer.connections().first().bytes, bytes);
    }

    void aRefusedConnectionFailsWithTheSocketMessage() {
        PrinterEmulator printer;
        QVERIFY(printer.start());
        printer.setMode(PrinterEmulator::Mode::Refuse);
        const auto outcome = startTask(LanPrinterSocket::send(kHost, printer.port(), payload(10), kLimits));
        QVERIFY(waitDone(outcome));
        QVERIFY(!outcome->value->ok);
        // Qt's own text for a refused connection, handed on unchanged.
        QCOMPARE(outcome->value->error, QStringLiteral("Connection refused"));
    }

    void aPrinterThatNeverAcceptsTimesOutAtTheConnectLimit() {
        ScopedTestClock clock;
        PrinterEmulator printer;
        QVERIFY(printer.start());
        printer.setMode(PrinterEmulator::Mode::NeverAccept);
        const auto outcome = startTask(LanPrinterSocket::send(kHost, printer.port(), payload(10), kLimits));
        // Gives the socket turns of the event loop while the test clock stands still, so the
        // connect is under way before time moves.
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
        // One millisecond short of the 5 s in kLimits. The outcome is read straight after the next
        // advance, so the time-out must finish the task inside that call.
        clock->advance(4999ms);
        QVERIFY(!outcome->done);
        clock->advance(1ms);
        QVERIFY(outcome->done);
        QVERIFY(!outcome->value->ok);
        QCOMPARE(outcome->value->error, LanPrinterSocket::timeoutMessage());
    }

    void aPrinterThatKeepsItsSideOpenStillPrints() {
        PrinterEmulator printer;
        QVERIFY(printer.start());
        printer.setMode(PrinterEmulator::Mode::NeverClose);
        const QByteArray bytes = payload(3000);
        const auto outcome = startTask(LanPrinterSocket::send(kHost, printer.port(), bytes, kLimits));
        // No test clock here: the grace for a printer that does not close runs in real time and
        // has to fit into these 3000 ms.
        QVERIFY(waitDone(outcome, 3000));
        QVERIFY2(outcome->value->ok, qPrintable(outcome->value->error));
        // Our side ended in order, with every byte delivered; the printer's side is still open.
        QTRY_COMPARE(printer.clientClosedCount(), 1);
        QCOMPARE(printer.connections().size(), 1);
        QCOMPARE(printer.connections().first().bytes, bytes);
        QVERIFY(!printer.connections().first().ended);
    }

    void aPrinterThatKeepsItsSideOpenIsDoneAfterTheGrace() {
        ScopedTestClock clock;
        PrinterEmulator printer;
        QVERIFY(printer.start());
        printer.setMode(PrinterEmulator::Mode::NeverClose);
        const auto outcome = startTask(LanPrinterSocket::send(kHost, printer.port(), payload(400), kLimits));
        // Time moves only after the emulator saw our side end, so what is still pending is the
        // wait for the printer's close.
        QTRY_COMPARE(printer.clientClosedCount(), 1);
        QVERIFY(!outcome->done);
        clock->advance(LanJobLimits{}.closeGrace - 1ms);
        QVERIFY(!outcome->done);
        clock->advance(1ms);
        QVERIFY(outcome->done);
        // Running out of the grace is a success, unlike running out of the connect limit.
        QVERIFY(outcome->value->ok);
    }

    // More than the kernel's buffers hold: the socket never takes the last byte.
    void aPrinterThatNeverReadsIsNoSuccess() {
        ScopedTestClock clock;
        PrinterEmulator printer;
        QVERIFY(printer.start());
        printer.setMode(PrinterEmulator::Mode::NeverRead);
        const auto outcome = startTask(LanPrinterSocket::send(kHost, printer.port(), payload(64 * 1024 * 1024), kLimits));
        // Once the connection is accepted, the connect limit can no longer be what ends the job.
        QTRY_COMPARE(printer.connections().size(), 1);
        for (int i = 0; i < 200; ++i) QCoreApplication::processEvents();
        QVERIFY(!outcome->done);
        clock->advance(10s);
        QVERIFY(outcome->done);
        QVERIFY(!outcome->value->ok);
        QCOMPARE(outcome->value->error, LanPrinterSocket::timeoutMessage());
    }

    void aPrinterThatDropsTheJobIsNoSuccess_data() {
        QTest::addColumn<int>("size");
        // 400 bytes can be handed to the kernel whole before the drop is noticed, so a finished
        // write must not count as printed.
        QTest::newRow("small ticket") << 400;
        QTest::newRow("raster page") << 200000;
    }
    void aPrinterThatDropsTheJobIsNoSuccess() {
        QFETCH(int, size);
        PrinterEmulator printer;
        QVERIFY(printer.start());
        printer.setMode(PrinterEmulator::Mode::CloseAfter, 10);
        const auto outcome = startTask(LanPrinterSocket::send(kHost, printer.port(), payload(size), kLimits));
        QVERIFY(waitDone(outcome));
        QVERIFY(!outcome->value->ok);
        QVERIFY(!outcome->value->error.isEmpty());
        QCOMPARE(printer.connections().first().bytes.size(), 10);
    }

    void aProbeOnlyConnects() {
        PrinterEmulator printer;
        QVERIFY(printer.start());
        const auto outcome = startTask(LanPrinterSocket::probe(kHost, printer.port(), 350ms));
        QVERIFY(waitDone(outcome));
        QVERIFY(outcome->value->ok);
        // The emulator keeps its port, so the second probe differs from the first only in the
        // mode.
        printer.setMode(PrinterEmulator::Mode::Refuse);
        const auto refused = startTask(LanPrinterSocket::probe(kHost, printer.port(), 350ms));
        QVERIFY(waitDone(refused));
        QVERIFY(!refused->value->ok);
    }
};

QTEST_GUILESS_MAIN(TestLanPrinterSocket)
#include "test_lan_printer_socket.moc"
