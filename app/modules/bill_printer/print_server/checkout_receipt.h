#pragma once

#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

#include "modules/bill_printer/print_dispatch_result.h"

class SupabaseClient;

// Whether the paying device prints the receipt itself at checkout.
bool shouldAutoPrintReceiptLocally(bool isDesignatedPrintServerDevice, bool centralPrintRoutingEnabled,
                                   bool deviceHasBillRule, bool hasActiveOwner);

// The per-order claim on the back end that keeps two devices from printing one receipt. True:
// this device prints it; false: another device holds the claim. A failure to claim never stops
// a receipt.
QCoro::Task<bool> claimReceiptPrint(SupabaseClient &client, QString orderId);
QCoro::Task<> releaseReceiptPrintClaim(SupabaseClient &client, QString orderId);
// The newest order of a settlement's table session.
QCoro::Task<std::optional<QString>> resolveOrderIdForSettlement(SupabaseClient &client, QString settlementId);

namespace checkout_receipt {
PrintDispatchResult skippedResult();
PrintDispatchResult cacheUnusableResult(const std::optional<QString> &lastError);
}  // namespace checkout_receipt
