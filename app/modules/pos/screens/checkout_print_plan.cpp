/*
 * Turns printer settings and the sale's outcome into flags for what this device prints, without
 * printing anything itself.
 */
#include "modules/pos/screens/checkout_print_plan.h"

#include "modules/bill_printer/print_server/checkout_receipt.h"

CheckoutPrintPlan planCheckoutPrint(const StationPrintersState &state, bool ownerActive, bool isReplay, bool hasBill,
                                    bool hasUnsentLines) {
    CheckoutPrintPlan plan;
    const bool routing = state.centralPrintRoutingEnabled;
    // Set before the early returns, so a replayed sale still reports the fallback.
    plan.logLocalFallback = routing && !ownerActive;
    if (isReplay || !hasBill) return plan;
    const bool designated = state.isDesignatedPrintServerDevice();
    if (!shouldAutoPrintReceiptLocally(designated, routing, state.deviceHasBillRule(), ownerActive)) return plan;
    plan.receipt = state.autoPrintCheckout;
    // With routing on, only the designated device qualifies, and only while no owner is active;
    // autoPrintCheckout being off does not stop kitchen copies.
    plan.kitchen = (!routing || (!ownerActive && designated)) && state.autoPrintKitchen && hasUnsentLines;
    return plan;
}
