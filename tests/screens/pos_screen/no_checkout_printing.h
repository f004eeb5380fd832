#pragma once

#include "modules/pos/screens/checkout_printing.h"

// Checkout printing that prints nothing and reports nothing: the counter's tests look at the
// sale, not at the printers.
class NoCheckoutPrinting : public CheckoutPrinting {
public:
    QCoro::Task<PrintDispatchResult> printCheckoutReceipt(BillData, QString, QString, StationPrintersState) override {
        co_return PrintDispatchResult{};
    }
    QCoro::Task<PrintDispatchResult> printBill(BillData, StationPrintersState, PrintBillOptions) override {
        co_return PrintDispatchResult{};
    }
};
