/*
 * Decides which device prints a checkout receipt, and supplies the pieces that decision needs. The
 * rule queries scan the print setup in memory and share the same predicates, so a change to what
 * counts as a device bill rule reaches all of them. The settlement lookup is the one part that
 * asks the back end; it answers with no order instead of throwing when a query fails.
 */
#include "modules/bill_printer/print_server/checkout_receipt.h"

#include <QJsonArray>
#include <QJsonObject>

#include "core/services/supabase_client.h"
#include "core/utils/app_error.h"
#include "core/utils/await_guard.h"
#include "modules/bill_printer/print_log.h"
#include "modules/bill_printer/providers/printer_settings_provider.h"
#include "modules/bill_printer/routing/print_router.h"
#include "modules/bill_printer/station_printer_dispatcher.h"

namespace {

// All four conditions must hold: a disabled rule, or one with no target to print to, does not
// count even when its id has the right prefix.
bool isDeviceBillRule(const PrintRule &rule) {
    return rule.enabled && rule.id.startsWith(QStringLiteral("device_bill_")) && rule.jobType == PrintJobType::receipt &&
           !rule.targets.empty();
}

bool isDualRule(const PrintRule &rule) { return rule.id.contains(QStringLiteral("_dual_")); }

// A rule that names this device matches at once; otherwise a build with a builtin printer also
// accepts a rule for which PrintRouter::onlyBuiltin holds.
bool deviceRuleMatches(const StationPrintersState &s, const PrintRule &rule) {
    if (!isDeviceBillRule(rule)) return false;
    // Without the empty check, a device with no id yet would match a blank entry in the list.
    if (!s.currentDeviceId.isEmpty() && rule.sourceDeviceIds.contains(s.currentDeviceId)) return true;
    if (StationPrinterDispatcher::builtinAvailable) return PrintRouter::onlyBuiltin(rule, s.printSetup);
    return false;
}

PrintDispatchResult cashierResult(StationPrintStatus status, std::optional<QString> message) {
    PrintDispatchResult r;
    r.insert(QStringLiteral("cashier"), StationPrintResult{QStringLiteral("cashier"), status, std::move(message)});
    return r;
}

}  // namespace

// Counts dual rules too: if `device_bill_dual_1` is the sole match, this is true while
// deviceOwnsBillPrinting() is false.
bool StationPrintersState::deviceHasBillRule() const {
    for (const PrintRule &rule : printSetup.rules)
        if (deviceRuleMatches(*this, rule)) return true;
    return false;
}

bool StationPrintersState::deviceOwnsBillPrinting() const {
    for (const PrintRule &rule : printSetup.rules)
        if (deviceRuleMatches(*this, rule) && !isDualRule(rule)) return true;
    return false;
}

// Ignores which device the rule belongs to, unlike the two queries above.
bool StationPrintersState::anyDeviceBillRule() const {
    for (const PrintRule &rule : printSetup.rules)
        if (isDeviceBillRule(rule) && !isDualRule(rule)) return true;
    return false;
}

// The first condition that applies decides. With central routing on, no device rule and an active
// owner, the answer is false even on the designated device; without that owner, the designated
// device prints.
bool shouldAutoPrintReceiptLocally(bool isDesignatedPrintServerDevice, bool centralPrintRoutingEnabled,
                                   bool deviceHasBillRule, bool hasActiveOwner) {
    if (deviceHasBillRule) return true;
    if (!centralPrintRoutingEnabled) return true;
    if (hasActiveOwner) return false;
    return isDesignatedPrintServerDevice;
}

QCoro::Task<std::optional<QString>> resolveOrderIdForSettlement(SupabaseClient &client, QString settlementId) {
    const AwaitGuard live(&client);
    QString failure;
    try {
        PostgrestQuery settlement = client.from(QStringLiteral("payment_settlements"));
        settlement.select(QStringLiteral("session_id")).eq(QStringLiteral("id"), settlementId).maybeSingle();
        const PostgrestResponse row = co_await settlement.execute();
        const QString session = row.data.toObject().value(QStringLiteral("session_id")).toString();
        if (session.isEmpty()) co_return std::nullopt;
        // The wait above may have outlived the client, so this comes before it is used again.
        live.require();
        PostgrestQuery link = client.from(QStringLiteral("ban_session_orders"));
        link.select(QStringLiteral("order_id"))
            .eq(QStringLiteral("session_id"), session)
            .order(QStringLiteral("created_at"), false)
            .limit(1);
        const PostgrestResponse links = co_await link.execute();
        const QJsonArray rows = links.data.toArray();
        if (rows.isEmpty()) co_return std::nullopt;
        const QString order = rows.first().toObject().value(QStringLiteral("order_id")).toString();
        if (order.isEmpty()) co_return std::nullopt;
        co_return order;
    } catch (const std::exception &e) {
        // Only the text is kept here, because C++ does not allow co_await inside a catch handler;
        // the log line is written after it.
        failure = errorText(e);
    }
    const QString line = QStringLiteral("[Claim] Không tra được mã đơn từ thanh toán ") + settlementId +
                         QStringLiteral(": ") + failure;
    co_await writePrintLog(line);
    co_return std::nullopt;
}

namespace checkout_receipt {

PrintDispatchResult skippedResult() { return cashierResult(StationPrintStatus::skippedNoItems, std::nullopt); }

// Reported as failed, not skipped, so the receipt does not count as done.
PrintDispatchResult cacheUnusableResult(const std::optional<QString> &lastError) {
    return cashierResult(StationPrintStatus::failed,
                         lastError.value_or(QStringLiteral("Không thể mở cache chống in trùng")));
}

}  // namespace checkout_receipt
