/*
 * Sends jobs through the CUPS layer and judges them by what arrives at the far end. The fixture
 * starts a scheduler, then an emulated printer, and adds four queues that all point at that
 * printer's port. Tests start a task on the layer, check that it is done before reading its value,
 * and then compare the bytes or connections the emulator recorded. The queues and the emulator are
 * shared by all tests, so those that look at connections clear them first, and a queue's changed
 * state carries over to later tests.
 */
#include <QtTest>

#include <QBuffer>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>

#include "platform/printing/cups_system_printers.h"
#include "tests/support/http/task_outcome.h"
#include "tests/support/printer/cups_scheduler.h"
#include "tests/support/printer/printer_emulator.h"

namespace {

// The painter must end before the bytes are returned, because that is when the writer completes
// the document. At the writer's default 1200 dpi, the text starts about 2 mm across and 4 mm down
// the painting area.
QByteArray onePagePdf() {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QSizeF(70, 100), QPageSize::Millimeter));
    QPainter painter(&writer);
    painter.drawText(QPointF(100, 200), QStringLiteral("PHIẾU BẾP"));
    painter.end();
    return bytes;
}

}  // namespace

// The CUPS layer against a private scheduler whose queues forward to the printer emulator.
class TestCupsSystemPrinters : public QObject {
    Q_OBJECT
    CupsScheduler m_cups;
    PrinterEmulator m_printer;
    CupsSystemPrinters m_layer;

    // The count covers connections since the last clear, so a test that clears and sends one job
    // waits for 1. On a time-out the tail of the scheduler's log becomes the failure message.
    void waitForJob(int connections) {
        // The scheduler runs the backend on its own time; bounded by the emulator's wait.
        QVERIFY2(m_printer.waitForEnded(connections, 20000), qPrintable(m_cups.errorLog().right(2000)));
    }

private slots:
    void initTestCase() {
        const QString why = m_cups.start();
        // A skip here skips every test, so a machine where the scheduler cannot start reports no
        // failures.
        if (!why.isEmpty()) QSKIP(qPrintable(why));
        QVERIFY(m_printer.start());
        // The port is read only after the emulator has started, since each queue's address is
        // built from it.
        const QString uri = CupsScheduler::emulatorUri(m_printer.port());
        QVERIFY(m_cups.addRawQueue(QStringLiteral("MV-ThuNgan"), uri, QStringLiteral("paper=58")));
        QVERIFY(m_cups.addRawQueue(QStringLiteral("MV-A-Bep"), uri));
        QVERIFY(m_cups.addRawQueue(QStringLiteral("MV-bep"), uri));
        QVERIFY(m_cups.addRawQueue(QStringLiteral("Kitchen"), uri, QStringLiteral("Bếp nóng")));
    }

    void listsQueuesWithTheirComments() {
        const auto outcome = startTask(m_layer.listPrinters());
        QVERIFY(outcome->done);
        QVERIFY(outcome->value->has_value());
        QList<SystemPrinterInfo> printers = **outcome->value;
        // The listing's order is not relied on. QString compares by code unit, so capitals come
        // before small letters: "MV-ThuNgan" sorts ahead of "MV-bep".
        std::sort(printers.begin(), printers.end(), [](auto &a, auto &b) { return a.name < b.name; });
        QCOMPARE(printers.size(), 4);
        QCOMPARE(printers.at(0), (SystemPrinterInfo{"Kitchen", "Bếp nóng"}));
        QCOMPARE(printers.at(1).name, QStringLiteral("MV-A-Bep"));
        QCOMPARE(printers.at(2), (SystemPrinterInfo{"MV-ThuNgan", "paper=58"}));
        QCOMPARE(printers.at(3).name, QStringLiteral("MV-bep"));
    }

    void aRawJobReachesThePrinterUnchanged() {
        m_printer.clear();
        QByteArray bytes("\x1B\x40", 2);
        for (int i = 0; i < 256; ++i) bytes.append(char(i));
        // The length is explicit because the last byte is zero; without it the array would stop at
        // 6 bytes. The whole job is 2 + 256 + 7 = 265 bytes and holds every byte value, so any
        // filtering or line-ending conversion would show.
        bytes.append(QByteArray("\x1B\x64\x04\x1D\x56\x42\x00", 7));
        const auto outcome = startTask(m_layer.sendRaw(QStringLiteral("MV-ThuNgan"), bytes, RawJobKind::Data));
        QVERIFY(outcome->done);
        QVERIFY2(outcome->value->ok, qPrintable(outcome->value->failure.value_or(QString())));
        waitForJob(1);
        QCOMPARE(m_printer.connections().first().bytes, bytes);
    }

    void aPdfArrivesAsAPdf() {
        m_printer.clear();
        const QByteArray pdf = onePagePdf();
        const auto outcome = startTask(m_layer.printPdf(QStringLiteral("Kitchen"), pdf, QStringLiteral("phieu_bep_nong_A1")));
        QVERIFY(outcome->done);
        QVERIFY(outcome->value->ok);
        waitForJob(1);
        QByteArray received = m_printer.connections().first().bytes;
        QCOMPARE(received, pdf);
        // Declared before the document, so it is destroyed after the document that reads from it.
        QBuffer buffer(&received);
        buffer.open(QIODevice::ReadOnly);
        QPdfDocument document;
        document.load(&buffer);
        QCOMPARE(document.status(), QPdfDocument::Status::Ready);
        QCOMPARE(document.pageCount(), 1);
        QVERIFY(document.getAllText(0).text().contains(QStringLiteral("PHIẾU BẾP")));
    }

    void refusesWhatTheSchedulerWouldNotPrintNow_data() {
        QTest::addColumn<QString>("queue");
        QTest::newRow("no such queue") << QStringLiteral("MV-Tem");
        QTest::newRow("a name with a path") << QStringLiteral("../jobs");
        QTest::newRow("no default printer") << QString();
    }
    void refusesWhatTheSchedulerWouldNotPrintNow() {
        QFETCH(QString, queue);
        const auto outcome = startTask(m_layer.sendRaw(queue, QByteArray("x"), RawJobKind::Data));
        QVERIFY(outcome->done);
        QVERIFY(!outcome->value->ok);
        QVERIFY(outcome->value->failure);
    }

    // Neither queue is restored afterwards. Qt Test runs the slots in declaration order, and the
    // later tests do not print to these two.
    void stoppedAndRejectingQueuesAnswerFalse() {
        m_printer.clear();
        QVERIFY(m_cups.disable(QStringLiteral("MV-A-Bep")));
        const auto stopped = startTask(m_layer.sendRaw(QStringLiteral("MV-A-Bep"), QByteArray("x"), RawJobKind::Data));
        QVERIFY(stopped->done);
        QVERIFY(!stopped->value->ok);
        QVERIFY(m_cups.reject(QStringLiteral("MV-bep")));
        const auto rejecting = startTask(m_layer.sendRaw(QStringLiteral("MV-bep"), QByteArray("x"), RawJobKind::DrawerKick));
        QVERIFY(rejecting->done);
        QVERIFY(!rejecting->value->ok);
        QVERIFY(m_printer.connections().isEmpty());
    }

    void anUnreachableSchedulerListsNothing() {
        CupsSystemPrinters nowhere(QStringLiteral("127.0.0.1:1"));
        const auto outcome = startTask(nowhere.listPrinters());
        QVERIFY(outcome->done);
        // An empty optional means the question could not be answered, unlike a list with no
        // entries.
        QVERIFY(!outcome->value->has_value());
    }

    // A machine without libcups, or with something else under its name, starts and has no
    // printers; every job fails with the reason, and nothing reaches a printer.
    void withoutLibcupsThereAreNoPrintersAndNoJobs_data() {
        QTest::addColumn<QByteArray>("libcups");
        QTest::newRow("no such library") << QByteArrayLiteral("libcups-absent.so.2");
        QTest::newRow("a library without the functions") << QByteArrayLiteral("libz.so.1");
    }
    void withoutLibcupsThereAreNoPrintersAndNoJobs() {
        QFETCH(QByteArray, libcups);
        m_printer.clear();
        CupsSystemPrinters without({}, libcups);
        const auto listed = startTask(without.listPrinters());
        QVERIFY(listed->done);
        // Here the optional must hold a list, and that list must be empty.
        QCOMPARE(*listed->value, std::optional<QList<SystemPrinterInfo>>(QList<SystemPrinterInfo>()));
        // Both queue names exist on the running scheduler, so the refusals come from the library
        // and not from an unknown queue.
        const auto raw = startTask(without.sendRaw(QStringLiteral("MV-ThuNgan"), QByteArray("x"), RawJobKind::Data));
        const auto pdf = startTask(without.printPdf(QStringLiteral("Kitchen"), onePagePdf(), QStringLiteral("phieu")));
        for (const auto &answer : {raw, pdf}) {
            QVERIFY(answer->done);
            QVERIFY(!answer->value->ok);
            QCOMPARE(answer->value->failure, std::optional<QString>(CupsSystemPrinters::kNoCupsText));
        }
        QVERIFY(m_printer.connections().isEmpty());
    }
};

// Drawing text needs fonts, and so a GUI application object, which this macro creates when Qt Gui
// is in use.
QTEST_MAIN(TestCupsSystemPrinters)
#include "test_cups_system_printers.moc"
