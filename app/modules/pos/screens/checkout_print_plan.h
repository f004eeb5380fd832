#pragma once

#include "modules/bill_printer/providers/printer_settings_provider.h"

// What a checkout prints on this device once its sale is booked.
struct CheckoutPrintPlan {
    bool logLocalFallback = false;  // routing is on and no print-server owner is active
    bool receipt = false;
    bool kitchen = false;  // copies of the lines not yet sent to the kitchen
    bool operator==(const CheckoutPrintPlan &) const = default;
};
// A replayed sale, or one without a bill record, prints nothing.
CheckoutPrintPlan planCheckoutPrint(const StationPrintersState &state, bool ownerActive, bool isReplay, bool hasBill,
                                    bool hasUnsentLines);
