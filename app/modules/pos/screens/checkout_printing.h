#pragma once

#include <QSet>
#include <QString>
#include <memory>

#include <qcoro/qcorotask.h>

#include "core/providers/provider.h"
#include "core/providers/state_provider.h"
#include "modules/bill_printer/bill_data.h"
#include "modules/bill_printer/print_dispatch_result.h"
#include "modules/bill_printer/print_server/checkout_receipt.h"
#include "modules/bill_printer/providers/printer_settings_provider.h"
#include "modules/bill_printer/station_printer_dispatcher.h"

class SupabaseClient;
struct PrintOutputs;

// The printing a counter checkout does: the sale's receipt (once per order on this device, and
// claimed on the server first when printing is routed centrally) and any bill through the
// station dispatcher. Printing never throws to the checkout.
class CheckoutPrinting {
public:
    virtual ~CheckoutPrinting() = default;
    virtual QCoro::Task<PrintDispatchResult> printCheckoutReceipt(BillData bill, QString orderId, QString storeId,
                                                                  StationPrintersState state) = 0;
    virtual QCoro::Task<PrintDispatchResult> printBill(BillData bill, StationPrintersState state,
                                                       PrintBillOptions options) = 0;
};

// Over the root's print outputs and back-end client.
class DispatcherCheckoutPrinting : public CheckoutPrinting {
public:
    DispatcherCheckoutPrinting(std::shared_ptr<PrintOutputs> outputs, std::function<SupabaseClient *()> client);
    QCoro::Task<PrintDispatchResult> printCheckoutReceipt(BillData bill, QString orderId, QString storeId,
                                                          StationPrintersState state) override;
    QCoro::Task<PrintDispatchResult> printBill(BillData bill, StationPrintersState state,
                                               PrintBillOptions options) override;

private:
    std::shared_ptr<PrintOutputs> m_outputs;
    std::function<SupabaseClient *()> m_client;
    QSet<QString> m_printed;
    QSet<QString> m_printing;
};

// The checkout's printing on this root; a test gives its own.
extern const StateProvider<std::shared_ptr<CheckoutPrinting>> checkoutPrintingProvider;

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

// A receipt rule of the print setup names this device among its sources.
bool deviceHasBillRule(const StationPrintersState &state);
