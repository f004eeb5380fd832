#include "modules/bill_printer/table_receipt.h"

#include <QJsonObject>

#include "core/clock/clock.h"
#include "core/repositories/ban_kitchen_send.h"
#include "core/utils/app_error.h"
#include "core/utils/app_logger.h"
#include "core/utils/async_tools.h"
#include "modules/bill_printer/print_server/checkout_receipt.h"
#include "modules/bill_printer/providers/printer_settings_provider.h"

namespace {

const QString kPrinterTag = QStringLiteral("printer");
const QString kReceiptStation = QStringLiteral("bep_nong");

qint64 whole(double v) { return qint64(v); }

}  // namespace

bool TableReceipt::printsHere(const StationPrintersState &state, bool ownerActive, bool isReplay) {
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
    b.createdAt = Clock::nowLocal();
    b.tableLabel = input.tableName;
    for (const BanSessionItemModel &l : input.lines)
        b.items << BillItem{l.productName, l.quantity, l.unitPrice.units() / Decimal::kScale,
                            l.note, kReceiptStation};
    if (input.surcharge > 0) b.items << BillItem{kSurchargeLineName, 1, input.surcharge, std::nullopt, kReceiptStation};
    b.subtotal = whole(input.settlement.subtotal);
    b.discount = whole(input.settlement.discount);
    b.total = whole(input.settlement.total);
    b.paymentMethod = input.paymentMethod;
    b.billType = BillType::receipt;
    b.staffName = BanKitchenSend::waiterName(input.lines, input.signedInName);
    return b;
}

TableReceipt::TableReceipt(TableReceiptInput input, Printer printer)
    : m_input(std::move(input)), m_bill(bill(m_input)), m_printer(std::move(printer)) {
    const TableReceiptInput &in = m_input;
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

std::shared_ptr<TableReceipt> TableReceipt::start(const StationPrintersState &state, bool ownerActive,
                                                  TableReceiptInput input, Printer printer) {
    if (!printsHere(state, ownerActive, input.settlement.isReplay)) return nullptr;
    std::shared_ptr<TableReceipt> self(new TableReceipt(std::move(input), std::move(printer)));
    self->m_watchdog->start();
    detach(printTask(self, false), QStringLiteral("TableReceipt"));
    return self;
}

QCoro::Task<> TableReceipt::reprintBill() {
    m_watchdog->restart();
    // The reprint is awaited by its caller; the object outlives it.
    std::shared_ptr<TableReceipt> self(this, [](TableReceipt *) {});
    co_await printTask(self, true);
}

QCoro::Task<> TableReceipt::printTask(std::shared_ptr<TableReceipt> self, bool reprint) {
    std::exception_ptr failure;
    try {
        QCoro::Task<PrintDispatchResult> printing =
            self->m_printer(self->m_bill, self->m_input.settlement.settlementId, self->m_input.storeId);
        const PrintDispatchResult result = co_await std::move(printing);
        const std::optional<StationPrintResult> cashier = result.value(QStringLiteral("cashier"));
        const StationPrintStatus status = cashier ? cashier->status : StationPrintStatus::failed;
        if (result.isStationSuccess() || status == StationPrintStatus::skippedNoItems) {
            self->m_watchdog->markPrinted();
        } else {
            if (!reprint)
                AppLogger::warning(kPrinterTag, QStringLiteral("[Checkout Print] Failed settlement=") +
                                                    self->m_input.settlement.settlementId + QStringLiteral(": ") +
                                                    (cashier ? cashier->message.value_or(QString()) : QString()));
            self->m_watchdog->markOverdue(status == StationPrintStatus::notConfigured);
        }
    } catch (...) {
        failure = std::current_exception();
    }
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
    if (m_watchdog->status() != BillPrintStatus::overdue || m_watchdog->notConfigured()) return {};
    return QStringLiteral("Bill ") + m_input.tableName + QStringLiteral(" CHƯA in. Kiểm tra máy in bill.");
}
