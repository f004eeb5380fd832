/*
 * Rebuilds the receipt of a past bill from the stored history, sends it to the receipt printer
 * once more and logs the attempt with its outcome. The coroutine loads the bill, then the shop's
 * settings, checks that the application is still running, has the bill data put together by a
 * plain function and passes it to the station dispatcher. That check also divides the errors: what
 * is thrown up to it reaches the caller, while a std::exception from the printing step becomes the
 * failed outcome and still leads to an action log entry.
 */
#include "modules/bill_printer/services/bill_reprint_service.h"

#include <QJsonObject>

#include "core/providers/app_providers.h"
#include "core/providers/container/provider_container.h"
#include "core/repositories/app_settings_repository.h"
#include "core/utils/app_error.h"
#include "core/utils/app_logger.h"
#include "modules/bill_printer/print_outputs.h"
#include "modules/bill_printer/providers/printer_settings_provider.h"
#include "modules/bill_printer/station_printer_dispatcher.h"

namespace {

const QString kStation = QStringLiteral("bep_nong");

// Turns an empty setting into an absent value, so a shop without an address or phone has none on
// the bill instead of a blank text.
std::optional<QString> unlessEmpty(const QString &text) {
    return text.isEmpty() ? std::nullopt : std::optional(text);
}

}  // namespace

QString toText(ReprintOutcome outcome) {
    switch (outcome) {
    case ReprintOutcome::printed: return QStringLiteral("printed");
    case ReprintOutcome::notConfigured: return QStringLiteral("notConfigured");
    // Shares the return below the switch, which also gives a value outside the enum a text.
    // Without a default label the compiler can warn when a new outcome is not handled.
    case ReprintOutcome::failed: break;
    }
    return QStringLiteral("failed");
}

BillData buildReprintBill(const ReprintSource &source, const QString &shopName, const QString &shopAddress,
                          const QString &shopPhone) {
    BillData bill;
    bill.shopName = shopName;
    bill.shopAddress = unlessEmpty(shopAddress);
    bill.shopPhone = unlessEmpty(shopPhone);
    bill.orderNumber = source.reprintOrderNumber();
    bill.createdAt = source.paidTime;
    bill.tableLabel = source.tableLabel;
    for (const ReprintLine &line : source.lines)
        bill.items.append(BillItem{line.name, line.quantity, line.unitPrice, std::nullopt, kStation});
    // The surcharge becomes one line of quantity 1 that carries the whole amount as its unit
    // price; zero or less adds no line.
    if (source.surcharge > 0) bill.items.append(BillItem{kSurchargeLineName, 1, source.surcharge, std::nullopt, kStation});
    bill.subtotal = source.subtotal;
    bill.total = source.total;
    // With subtotal 100, surcharge 10 and total 95 the discount is 10 + 100 - 95 = 15. A total of
    // 120 would give -10, and then the default Decimal is taken instead of a negative discount.
    bill.discount = std::max(Decimal(), source.surcharge + source.subtotal - source.total);
    bill.paymentMethod = source.paymentMethod;
    // The dispatcher prints at the cashier only for this type; with another one and onlyReceipt
    // set, its result would stay empty.
    bill.billType = BillType::receipt;
    return bill;
}

BillReprintService::BillReprintService(ProviderContainer &container)
    : m_container(&container), m_alive(container.lifetime()) {}

// The entry is taken by value because its reference is read again for the log after several
// suspensions, when the caller's own object may be gone.
QCoro::Task<ReprintOutcome> BillReprintService::reprint(BillHistoryEntry entry) {
    // Copied out of the members first: the service itself may be destroyed while the coroutine is
    // suspended, so nothing after the first co_await may go through this.
    const std::weak_ptr<void> alive = m_alive;
    ProviderContainer *container = m_container;
    // Both repositories are fetched before the first suspension, and the shared pointers keep them
    // alive through the awaits that follow.
    const std::shared_ptr<BillHistoryRepository> history = container->read(billHistoryRepositoryProvider);
    const std::shared_ptr<AppSettingsRepository> settings = container->read(settingsRepositoryProvider);
    const ReprintSource source = co_await history->loadSource(entry.checkoutRef);
    const QString key = QStringLiteral("shop_name");
    const QString fallback = QStringLiteral("Melvora");
    const QString shopName = co_await settings->getOrDefault(key, fallback);
    const QString key2 = QStringLiteral("shop_phone");
    const auto fallback2 = QString();
    const QString shopPhone = co_await settings->getOrDefault(key2, fallback2);
    const QString key3 = QStringLiteral("shop_address");
    const auto fallback3 = QString();
    const QString shopAddress = co_await settings->getOrDefault(key3, fallback3);
    // The raw container pointer is used again below, and the container may have ended during the
    // awaits above. The expired token is the only sign of that, so this check has to stay between
    // the last setting read and the next container read.
    if (alive.expired()) throw AppException(QStringLiteral("Ứng dụng đã đóng"));

    const BillData bill = buildReprintBill(source, shopName, shopAddress, shopPhone);
    // Stays failed unless the result shows otherwise, so an empty result or a failed cashier entry
    // needs no branch of its own.
    ReprintOutcome outcome = ReprintOutcome::failed;
    try {
        const std::shared_ptr<PrintOutputs> outputs = container->read(printOutputsProvider);
        // Thrown inside the try on purpose of the outcome: absent outputs are logged as an error
        // and reported as failed, not passed on to the caller.
        if (!outputs) throw AppException(QStringLiteral("Chưa sẵn sàng máy in"));
        // A past bill takes no money: the cash drawer stays shut.
        StationPrintersState state = container->read(printerSettingsProvider);
        state.autoOpenDrawer = false;
        PrintBillOptions options;
        // Makes the dispatcher return after the cashier, so the kitchen and bar do not get the old
        // order again.
        options.onlyReceipt = true;
        const PrintDispatchResult result = co_await StationPrinterDispatcher::printBill(outputs, bill, state, options);
        const std::optional<StationPrintResult> receipt = result.value(QStringLiteral("cashier"));
        if (result.isStationSuccess()) outcome = ReprintOutcome::printed;
        else if (receipt && receipt->status == StationPrintStatus::notConfigured) outcome = ReprintOutcome::notConfigured;
    } catch (const std::exception &e) {
        AppLogger::error(QStringLiteral("bill_reprint"), QStringLiteral("In lại bill lỗi: ") + errorText(e));
        outcome = ReprintOutcome::failed;
    }

    // Reached for each of the three outcomes, so failed attempts are in the action log too.
    AppLogger::ActionFields fields;
    fields.table = source.tableLabel;
    fields.orderId = entry.checkoutRef;
    fields.total = source.total;
    fields.result = toText(outcome);
    fields.extra = QJsonObject{{QStringLiteral("order_number"), source.orderNumber},
                               {QStringLiteral("paid_at"), source.paidTime.toString(Qt::ISODateWithMs)},
                               {QStringLiteral("source"), QStringLiteral("report_invoice_tab")}};
    fields.critical = true;
    AppLogger::action(QStringLiteral("reprint_bill"), QStringLiteral("In lại bill cũ"), fields);
    co_return outcome;
}

const Provider<std::shared_ptr<BillReprintService>> billReprintServiceProvider{
    QStringLiteral("billReprintServiceProvider"),
    [](Ref &ref) { return std::make_shared<BillReprintService>(ref.container()); }};
