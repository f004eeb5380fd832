#pragma once

#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/repositories/ban_models.h"
#include "modules/bill_printer/bill_data.h"
#include "modules/bill_printer/bill_print_guards.h"
#include "modules/bill_printer/print_dispatch_result.h"
#include "modules/qr_order/services/table_checkout.h"

struct StationPrintersState;
class ProviderContainer;

// A table's settled or interim lines as bill lines at `station`, then the surcharge line when
// there is one. Each unit price keeps its fraction, so the lines add up to the server's subtotal.
QList<BillItem> tableBillItems(const QList<BanSessionItemModel> &lines, Decimal surcharge, const QString &station);

// What a settled table's receipt is made of.
struct TableReceiptInput {
    QString storeId;
    QString tableName;
    QString sessionId;
    QList<BanSessionItemModel> lines;
    SettlementDetails settlement;
    QString paymentMethod;
    Decimal surcharge;  // whole đồng
    std::optional<QString> signedInName;
    QString shopName = QStringLiteral("MELVORA POS");
    std::optional<QString> shopAddress;
    std::optional<QString> shopPhone;
};

// The receipt of one settled table printed on this device, and its watchdog: printed, or overdue
// after 30 s or a failed print (logged as "bill_overdue"), with a reprint on the same payload.
class TableReceipt {
public:
    using Printer = std::function<QCoro::Task<PrintDispatchResult>(BillData bill, QString id, QString storeId)>;
    // A reprint: this device's receipt station only, with the print state of the settlement.
    using Reprinter = std::function<QCoro::Task<PrintDispatchResult>(BillData bill, StationPrintersState state)>;
    struct Printers {
        Printer checkout;
        Reprinter reprint;
    };
    // The checkout receipt through the print settings (claim and duplicate guard), the reprint
    // straight to this device's printers.
    static Printers devicePrinters(ProviderContainer *container);

    // Whether this device prints the receipt: never for a replay nor with automatic receipts off.
    static bool printsHere(const StationPrintersState &state, bool ownerActive, bool isReplay);
    static BillData bill(const TableReceiptInput &input);

    // The receipt's watchdog when this device prints it (the print runs on unawaited), else null.
    static std::shared_ptr<TableReceipt> start(const StationPrintersState &state, bool ownerActive,
                                               TableReceiptInput input, Printers printers);

    ~TableReceipt();

    BillPrintWatchdog &watchdog() { return *m_watchdog; }
    const BillData &payload() const { return m_bill; }
    // Logs "reprint_bill", prints the same payload again on this device and follows it with the
    // same watchdog.
    QCoro::Task<> reprintBill();
    // The reminder's text, or empty when no reminder is due (printed, pending, or no printer set up).
    QString reminderText() const;

private:
    TableReceipt(const StationPrintersState &state, TableReceiptInput input, Printers printers);
    static QCoro::Task<> printTask(std::shared_ptr<TableReceipt> self, bool reprint);

    TableReceiptInput m_input;
    BillData m_bill;
    std::unique_ptr<StationPrintersState> m_state;
    Printers m_printers;
    std::unique_ptr<BillPrintWatchdog> m_watchdog;
};
