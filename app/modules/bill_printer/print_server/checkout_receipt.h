#pragma once

#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

#include "modules/bill_printer/print_dispatch_result.h"
#include "modules/bill_printer/providers/receipt_claim.h"

class SupabaseClient;

// Whether the paying device prints the receipt itself at checkout.
bool shouldAutoPrintReceiptLocally(bool isDesignatedPrintServerDevice, bool centralPrintRoutingEnabled,
                                   bool deviceHasBillRule, bool hasActiveOwner);

// The newest order of a settlement's table session.
QCoro::Task<std::optional<QString>> resolveOrderIdForSettlement(SupabaseClient &client, QString settlementId);

namespace checkout_receipt {
PrintDispatchResult skippedResult();
PrintDispatchResult cacheUnusableResult(const std::optional<QString> &lastError);
}  // namespace checkout_receipt
