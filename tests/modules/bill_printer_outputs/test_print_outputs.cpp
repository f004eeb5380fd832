/*
 * Checks how the printing objects are wired together from a provider container. A MemoryRoot
 * supplies in-memory storage, and the cases override single providers before reading
 * printOutputsProvider: a fake list of system printers, and a port on which a printer emulator
 * listens. They then compare the services and ports of the outputs, or run real socket jobs
 * against the emulator and read back what arrived.
 */
#include <QtTest>

#include "core/providers/container/provider_container.h"
#include "modules/bill_printer/print_outputs.h"
#include "tests/modules/bill_printer_outputs/dispatch_test_support.h"
#include "tests/support/printer/printer_emulator.h"
#include "tests/support/session/memory_root.h"

// The printing outputs a root's container makes: its own storage, one LAN port for everything.
class TestPrintOutputs : public QObject {
    Q_OBJECT

private slots:
    // A bare container has no root services to build from, and the answer is then a null pointer,
    // which a caller has to test for.
    void noOutputsWithoutTheRootsServices() {
        ProviderContainer container;
        QVERIFY(!container.read(printServicesProvider));
        QVERIFY(!container.read(printOutputsProvider));
    }

    // Addresses are compared, not contents: the outputs have to refer to the root's own stores, so
    // that a setting changed there is seen when printing.
    void theOutputsUseTheRootsStorage() {
        MemoryRoot root;
        // The fake goes in before the outputs are first read, since they are built by that read.
        root.providers.set(systemPrintersProvider, std::shared_ptr<SystemPrinters>(std::make_shared<FakeSystemPrinters>()));
        const std::shared_ptr<PrintOutputs> outputs = root.providers.read(printOutputsProvider);
        QVERIFY(outputs);
        QCOMPARE(&outputs->services.preferences, &root.services.preferences());
        QCOMPARE(&outputs->services.credentials, &root.services.credentials());
        QCOMPARE(outputs->thermal->lanPort(), ThermalPrinterService::kDefaultPort);
        QCOMPARE(root.providers.read(networkPrinterSearchProvider)->port(), ThermalPrinterService::kDefaultPort);
    }

    // The test ticket, the drawer kick and the scan all follow the one port setting.
    void everyLanConnectionTakesThePortSetting() {
        PrinterEmulator emulator;
        QVERIFY(emulator.start());
        MemoryRoot root;
        root.providers.set(systemPrintersProvider, std::shared_ptr<SystemPrinters>(std::make_shared<FakeSystemPrinters>()));
        // The emulator picks the port, and the outputs and the search have to follow it instead of
        // kDefaultPort.
        root.providers.set(lanPrinterPortProvider, emulator.port());
        const std::shared_ptr<PrintOutputs> outputs = root.providers.read(printOutputsProvider);
        QCOMPARE(outputs->thermal->lanPort(), emulator.port());
        QCOMPARE(root.providers.read(networkPrinterSearchProvider)->port(), emulator.port());

        const auto test = startTask(outputs->thermal->testConnection(QStringLiteral("127.0.0.1")));
        QVERIFY(waitDone(test));
        QVERIFY(test->value->ok);
        const auto kick = startTask(outputs->thermal->openCashDrawer(QStringLiteral("127.0.0.1")));
        QVERIFY(waitDone(kick));
        QVERIFY(kick->value->ok);
        // Both connections have to be closed before their documents are complete. The kick started
        // only after the test ticket had finished, so document 0 is the ticket and document 1 the
        // kick. The kick pulses both drawer connectors, pins 2 and 5.
        QVERIFY(emulator.waitForEnded(2));
        QVERIFY(emulator.document(0).textLines().contains(QStringLiteral("Ket noi thanh cong!")));
        QCOMPARE(emulator.document(1).drawerPins(), (QList<int>{2, 5}));
    }

    // A kick that never reached the printer says so, with the socket's reason.
    void aRefusedKickAnswersItsFailure() {
        PrinterEmulator emulator;
        QVERIFY(emulator.start());
        // The emulator is started first so that it has a port to report, and is then told to
        // refuse connections on it.
        emulator.setMode(PrinterEmulator::Mode::Refuse);
        MemoryRoot root;
        root.providers.set(systemPrintersProvider, std::shared_ptr<SystemPrinters>(std::make_shared<FakeSystemPrinters>()));
        root.providers.set(lanPrinterPortProvider, emulator.port());
        const std::shared_ptr<PrintOutputs> outputs = root.providers.read(printOutputsProvider);
        const auto kick = startTask(outputs->thermal->openCashDrawer(QStringLiteral("127.0.0.1")));
        // The task still ends with a value: a failed connection is an answer with ok false and a
        // message, which the cashier can be shown.
        QVERIFY(waitDone(kick));
        QVERIFY(!kick->value->ok);
        QVERIFY(!kick->value->message.value_or(QString()).isEmpty());
    }
};

QTEST_MAIN(TestPrintOutputs)
#include "test_print_outputs.moc"
