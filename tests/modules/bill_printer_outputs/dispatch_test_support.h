/*
 * Gives the bill printing tests one fake device and the inputs for it. PrintRig joins a
 * TemplateDevice, a fake system printer layer and a fake dialog into PrintOutputs. print() then
 * runs a bill through StationPrinterDispatcher until it ends, and the test reads the result or
 * looks into the fakes. The free functions build the bill and the station state to pass in, and
 * ConsoleCapture collects Qt messages for checks on logged errors.
 */
#pragma once

// One device that prints: the template tests' device (preferences, credentials, a fake settings
// table), a scripted system printer layer and print dialog, and the LAN port of the emulator.

#include <QStringList>
#include <QtTest>
#include <memory>

#include "core/utils/app_logger.h"
#include "modules/bill_printer/print_outputs.h"
#include "modules/bill_printer/station_printer_dispatcher.h"
#include "tests/modules/bill_printer/template_test_support.h"
#include "tests/support/printer/fake_system_printers.h"
#include "tests/support/decimal_text.h"

inline const QString kStore = QStringLiteral("store-a");

// The logger's files in a temporary folder while the test object lives.
struct TemporaryLogs {
    QTemporaryDir dir;
    TemporaryLogs() { AppLogger::setDocumentsDir(dir.path()); }
};

struct PrintRig {
    // Keep this order: outputs is built from the three members above it, and C++ initialises
    // members in the order they are declared.
    TemplateDevice device{kStore};
    std::shared_ptr<FakeSystemPrinters> system = std::make_shared<FakeSystemPrinters>();
    std::shared_ptr<FakePrintDialog> dialog = std::make_shared<FakePrintDialog>();
    std::shared_ptr<PrintOutputs> outputs;

    explicit PrintRig(quint16 lanPort = ThermalPrinterService::kDefaultPort)
        : outputs(PrintOutputs::make(device.services(), system, dialog, lanPort)) {}

    // Runs printBill to its end (network jobs included, bounded).
    PrintDispatchResult print(const BillData &bill, const StationPrintersState &state, PrintBillOptions options = {}) {
        const auto outcome = startTask(StationPrinterDispatcher::printBill(outputs, bill, state, options));
        // There is no result to return from a task that is still running, so the whole test run
        // aborts here.
        if (!waitDone(outcome, 30000)) qFatal("printBill did not end");
        // An exception from the task surfaces in the calling test; the value is read only when
        // there was no error.
        if (outcome->error) std::rethrow_exception(outcome->error);
        return *outcome->value;
    }
};

inline BillItem line(QString name, int qty, qint64 price, QString station, std::optional<QString> note = std::nullopt) {
    return BillItem{std::move(name), qty, dong(price), std::move(note), std::move(station)};
}

inline BillData sampleBill() {
    BillData bill;
    bill.shopName = QStringLiteral("Quán Cà Phê Sương Mai");
    bill.shopAddress = QStringLiteral("12 Lê Lợi, Quận 1");
    bill.orderNumber = QStringLiteral("HD-0042");
    bill.createdAt = QDateTime(QDate(2026, 3, 5), QTime(8, 7), Qt::LocalTime);
    bill.tableLabel = QStringLiteral("Bàn 5");
    bill.items = {line(QStringLiteral("Phở bò tái"), 2, 85000, QStringLiteral("nong")),
                  line(QStringLiteral("Trà đào cam sả"), 1, 30000, QStringLiteral("bar"))};
    // 2 x 85000 + 1 x 30000 = 200000. The totals are typed in, not summed, so change them together
    // with the items.
    bill.subtotal = 200000;
    bill.total = 200000;
    bill.paymentMethod = QStringLiteral("cash");
    bill.staffName = QStringLiteral("Nguyễn Thị Lan");
    return bill;
}

inline PrinterConfig printer(QString name, QString type = QStringLiteral("system"), bool enabled = true) {
    PrinterConfig c;
    c.name = std::move(name);
    c.type = std::move(type);
    c.enabled = enabled;
    return c;
}

// Every station off but those given; the drawer switch as asked.
inline StationPrintersState stations(std::optional<PrinterConfig> cashier, std::optional<PrinterConfig> nong,
                                     std::optional<PrinterConfig> bar, std::optional<PrinterConfig> label,
                                     bool autoOpenDrawer = false) {
    StationPrintersState state;
    // A station that was not given is overwritten with a plain PrinterConfig, so the state's own
    // defaults do not stay in force.
    state.cashier = cashier.value_or(PrinterConfig{});
    state.bepNong = nong.value_or(PrinterConfig{});
    state.bepBar = bar.value_or(PrinterConfig{});
    state.barLabel = label.value_or(PrinterConfig{});
    state.autoOpenDrawer = autoOpenDrawer;
    return state;
}

// The application's console lines while it lives.
class ConsoleCapture {
public:
    ConsoleCapture() {
        // The lines are static because a Qt message handler is a plain function without an object.
        // They outlive the capture, so each new one starts by clearing them, and two at once would
        // share them.
        s_lines.clear();
        m_previous = qInstallMessageHandler(&ConsoleCapture::handler);
    }
    ~ConsoleCapture() { qInstallMessageHandler(m_previous); }
    static const QStringList &lines() { return s_lines; }
    static bool contains(const QString &part) {
        for (const QString &l : s_lines)
            if (l.contains(part)) return true;
        return false;
    }

private:
    static void handler(QtMsgType, const QMessageLogContext &, const QString &message) { s_lines.append(message); }
    static inline QStringList s_lines;
    QtMessageHandler m_previous = nullptr;
};
