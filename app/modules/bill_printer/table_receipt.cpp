/*
 * Prints the receipt of a settled table and keeps track of whether it came out. Starting a receipt
 * checks that this device should print, freezes the bill and a copy of the printer state, starts
 * the watchdog and lets the print run on by itself. First print and reprint share one task, which
 * differs only in the printer function it calls and in what it logs, and which ends by marking the
 * watchdog printed or overdue. The reminder text is read from that watchdog.
 */
#include "modules/bill_printer/table_receipt.h"

#include <QJsonObject>

#include "core/clock/clock.h"
#include "core/repositories/ban_kitchen_send.h"
#include "core/utils/app_error.h"
#include "core/utils/app_logger.h"
#include "core/utils/async_tools.h"
#include "modules/bill_printer/print_server/checkout_receipt.h"
#include "modules/bill_printer/print_outputs.h"
#include "modules/bill_printer/providers/printer_settings_provider.h"
#include "modules/bill_printer/station_printer_dispatcher.h"

namespace {

const QString kPrinterTag = QStringLiteral("printer");
const QString kReceiptStation = QStringLiteral("bep_nong");

// Whole đồng on the bill, the fraction dropped.
Decimal whole(Decimal v) { return Decimal::fromUnits(v.units() - v.units() % Decimal::kScale); }

}  // namespace

QList<BillItem> tableBillItems(const QList<BanSessionItemModel> &lines, Decimal surcharge, const QString &station) {
    QList<BillItem> items;
    for (const BanSessionItemModel &l : lines) items << BillItem{l.productName, l.quantity, l.unitPrice, l.note, station};
    if (surcharge > 0) items << BillItem{kSurchargeLineName, 1, surcharge, std::nullopt, station};
    return items;
}

// Both functions keep the raw container pointer and use it when called, so the container must stay
// alive for as long as a receipt can still be printed or reprinted.
TableReceipt::Printers TableReceipt::devicePrinters(ProviderContainer *container) {
    Printers p;
    p.checkout = [container](BillData bill, QString id, QString storeId) {
        return container->notifier(printerSettingsProvider).printCheckoutReceipt(std::move(bill), std::move(id), std::move(storeId));
    };
    p.reprint = [container](BillData bill, StationPrintersState state) {
        PrintBillOptions options;
        options.onlyReceipt = true;
        return StationPrinterDispatcher::printBill(container->read(printOutputsProvider), std::move(bill), std::move(state),
                                                   options);
    };
    return p;
}

bool TableReceipt::printsHere(const StationPrintersState &state, bool ownerActive, bool isReplay) {
    // Replays and switched-off automatic receipts are ruled out before the routing rule is asked,
    // so no routing setting can bring them back.
    if (isReplay || !state.autoPrintCheckout) return false;
    return shouldAutoPrintReceiptLocally(state.isDesignatedPrintServerDevice(), state.centralPrintRoutingEnabled,
                                         state.deviceHasBillRule(), ownerActive);
}

BillData TableReceipt::bill(const TableReceiptInput &input) {
    BillData b;
    b.shopName = input.shopName;
    b.shopAddress = input.shopAddress;
    b.shopPhone = input.shopPhone;
    b.orderNumber = input.settlement.receiptLabel();
    // Taken once, when the bill is built, so a reprint shows the same time as the first print.
    b.createdAt = Clock::nowLocal();
    b.tableLabel = input.tableName;
    b.items = tableBillItems(input.lines, input.surcharge, kReceiptStation);
    // The three sums lose their fraction here, 150000.75 becoming 150000, while the item prices
    // above keep theirs.
    b.subtotal = whole(input.settlement.subtotal);
    b.discount = whole(input.settlement.discount);
    b.total = whole(input.settlement.total);
    b.paymentMethod = input.paymentMethod;
    b.billType = BillType::receipt;
    b.staffName = BanKitchenSend::waiterName(input.lines, input.signedInName);
    return b;
}

// The bill is built from m_input, not from the moved-from parameter, which works because m_input
// is declared before m_bill. The state is copied, so a reprint uses the printers as they were at
// settlement.
TableReceipt::TableReceipt(const StationPrintersState &state, TableReceiptInput input, Printers printers)
    : m_input(std::move(input)),
      m_bill(bill(m_input)),
      m_state(std::make_unique<StationPrintersState>(state)),
      m_printers(std::move(printers)) {
    const TableReceiptInput &in = m_input;
    // Captures copies of the values instead of the receipt itself, so the callback holds no
    // pointer back to its owner.
    m_watchdog = std::make_unique<BillPrintWatchdog>([table = in.tableName, session = in.sessionId,
                                                      total = in.settlement.total, id = in.settlement.settlementId] {
        AppLogger::ActionFields f;
        f.table = table;
        f.sessionId = session;
        f.total = total;
        f.result = QStringLiteral("chưa xác nhận in");
        f.extra = QJsonObject{{QStringLiteral("settlement"), id}};
        f.level = QStringLiteral("WARNING");
        f.critical = true;
        AppLogger::action(QStringLiteral("bill_overdue"), QStringLiteral("Bill chưa in"), f);
    });
}

// Defined here because the header only forward-declares StationPrintersState, and the unique_ptr
// needs the full type to delete it.
TableReceipt::~TableReceipt() = default;

std::shared_ptr<TableReceipt> TableReceipt::start(const StationPrintersState &state, bool ownerActive,
                                                  TableReceiptInput input, Printers printers) {
    if (!printsHere(state, ownerActive, input.settlement.isReplay)) return nullptr;
    std::shared_ptr<TableReceipt> self(new TableReceipt(state, std::move(input), std::move(printers)));
    // Must come before the print: the task can run, and even finish, inside the next call, and its
    // outcome has to land on a watchdog that is already started.
    self->m_watchdog->start();
    detach(printTask(self, false), QStringLiteral("TableReceipt"));
    return self;
}

QCoro::Task<> TableReceipt::reprintBill() {
    AppLogger::ActionFields f;
    f.table = m_input.tableName;
    f.sessionId = m_input.sessionId;
    f.total = m_bill.total;
    f.critical = true;
    AppLogger::action(QStringLiteral("reprint_bill"), QStringLiteral("In lại bill"), f);
    m_watchdog->restart();
    // The reprint is awaited by its caller; the object outlives it.
    std::shared_ptr<TableReceipt> self(this, [](TableReceipt *) {});
    co_await printTask(self, true);
}

// Static, with the pointer taken by value, so the coroutine itself holds the receipt: a detached
// first print stays valid even if the caller drops its own pointer.
QCoro::Task<> TableReceipt::printTask(std::shared_ptr<TableReceipt> self, bool reprint) {
    std::exception_ptr failure;
    try {
        QCoro::Task<PrintDispatchResult> printing =
            reprint ? self->m_printers.reprint(self->m_bill, *self->m_state)
                    : self->m_printers.checkout(self->m_bill, self->m_input.settlement.settlementId, self->m_input.storeId);
        const PrintDispatchResult result = co_await std::move(printing);
        const std::optional<StationPrintResult> cashier = result.value(QStringLiteral("cashier"));
        // A result without a cashier entry counts as a failed print.
        const StationPrintStatus status = cashier ? cashier->status : StationPrintStatus::failed;
        // A receipt skipped for having no items is settled too, since nothing is left to print.
        if (result.isStationSuccess() || status == StationPrintStatus::skippedNoItems) {
            self->m_watchdog->markPrinted();
        } else {
            if (!reprint)
                AppLogger::warning(kPrinterTag, QStringLiteral("[Checkout Print] Failed settlement=") +
                                                    self->m_input.settlement.settlementId + QStringLiteral(": ") +
                                                    (cashier ? cashier->message.value_or(QString()) : QString()));
            // True only when the cashier has no printer set up; the bill is then overdue but gives
            // no reminder.
            self->m_watchdog->markOverdue(status == StationPrintStatus::notConfigured);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // A print that threw ends like a failed one: logged, then marked overdue with a printer
    // assumed to be set up, so the reminder shows.
    if (failure) {
        const QString text = errorText(failure);
        if (reprint)
            AppLogger::error(kPrinterTag, QStringLiteral("In lại bill lỗi: ") + text, text);
        else
            AppLogger::error(kPrinterTag,
                             QStringLiteral("In bill thanh toán lỗi settlement=") + self->m_input.settlement.settlementId +
                                 QStringLiteral(": ") + text,
                             text);
        self->m_watchdog->markOverdue(false);
    }
}

QString TableReceipt::reminderText() const {
    // Asks the watchdog on each call, so the text goes away once a reprint succeeds. An overdue
    // table "B5" gives "Bill B5 CHƯA in. Kiểm tra máy in bill."
    if (m_watchdog->status() != BillPrintStatus::overdue || m_watchdog->notConfigured()) return {};
    return QStringLiteral("Bill ") + m_input.tableName + QStringLiteral(" CHƯA in. Kiểm tra máy in bill.");
}
