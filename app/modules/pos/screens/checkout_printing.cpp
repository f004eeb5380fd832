/*
 * Decides what a finished sale prints on this device and sends its receipt through the station
 * dispatcher. planCheckoutPrint works from the printer state alone; printCheckoutReceipt then
 * passes two in-memory sets, a claim on the order row when routing is central, and finally
 * printBill. The sets live in the object that the provider hands out, so they are forgotten on
 * restart, while receipt_printed stays on the server for other devices to see. Refusals come back
 * in the same form as real print results, under the cashier station.
 */
#include "modules/pos/screens/checkout_printing.h"

#include "core/providers/ref.h"
#include "core/services/postgrest_query.h"
#include "core/services/supabase_client.h"
#include "core/session/app_services.h"
#include "core/utils/app_error.h"
#include "modules/bill_printer/print_outputs.h"
#include "modules/bill_printer/routing/print_setup.h"

namespace {

// Gives a refusal the shape of a dispatch result, so a caller that looks up "cashier" reads it
// like a real print.
PrintDispatchResult cashierOnly(StationPrintStatus status, std::optional<QString> message = std::nullopt) {
    PrintDispatchResult r;
    r.insert(QStringLiteral("cashier"), StationPrintResult{QStringLiteral("cashier"), status, std::move(message)});
    return r;
}

}  // namespace

DispatcherCheckoutPrinting::DispatcherCheckoutPrinting(std::shared_ptr<PrintOutputs> outputs,
                                                       std::function<SupabaseClient *()> client)
    : m_outputs(std::move(outputs)), m_client(std::move(client)) {}

QCoro::Task<PrintDispatchResult> DispatcherCheckoutPrinting::printBill(BillData bill, StationPrintersState state,
                                                                       PrintBillOptions options) {
    if (!m_outputs) co_return cashierOnly(StationPrintStatus::notConfigured);
    co_return co_await StationPrinterDispatcher::printBill(m_outputs, bill, state, options);
}

QCoro::Task<PrintDispatchResult> DispatcherCheckoutPrinting::printCheckoutReceipt(BillData bill, QString orderId,
                                                                                  QString storeId,
                                                                                  StationPrintersState state) {
    Q_UNUSED(storeId);
    // skippedNoItems is neither success nor failure; the checkout sheet shows no notice for it.
    if (m_printed.contains(orderId)) co_return cashierOnly(StationPrintStatus::skippedNoItems);
    if (m_printing.contains(orderId))
        co_return cashierOnly(StationPrintStatus::failed, QStringLiteral("Phiếu này đang được in ở luồng khác"));
    // Inserted before the first co_await, so a second call for the same order that arrives while
    // this one is suspended is turned away.
    m_printing.insert(orderId);
    bool claimed = false;
    SupabaseClient *client = m_client ? m_client() : nullptr;
    if (state.centralPrintRoutingEnabled && client) {
        // Another device that holds the claim prints it.
        try {
            PostgrestQuery q = client->from(QStringLiteral("orders"));
            // The filter on false makes this a test and set in one request. Of two devices
            // claiming the same order, the first gets its row back and the second an empty array,
            // which is why the changed rows are requested.
            q.update(QJsonObject{{QStringLiteral("receipt_printed"), true}}, PostgrestQuery::Returning::Representation)
                .eq(QStringLiteral("id"), orderId)
                .eq(QStringLiteral("receipt_printed"), false)
                .select(QStringLiteral("id"));
            const PostgrestResponse r = co_await q.execute();
            if (r.data.toArray().isEmpty()) {
                m_printing.remove(orderId);
                co_return cashierOnly(StationPrintStatus::skippedNoItems);
            }
            // Set only once a row came back, so the release further down cannot undo a claim held
            // by another device.
            claimed = true;
        } catch (...) {
            m_printing.remove(orderId);
            co_return cashierOnly(StationPrintStatus::failed, errorText(std::current_exception()));
        }
    }
    PrintBillOptions options;
    options.onlyReceipt = true;
    const PrintDispatchResult result = co_await printBill(bill, state, options);
    m_printing.remove(orderId);
    const std::optional<StationPrintResult> cashier = result.value(QStringLiteral("cashier"));
    // Only a cashier success closes the order here; other outcomes leave it open for another try,
    // and a claim made above is given back.
    if (cashier && cashier->status == StationPrintStatus::success) {
        m_printed.insert(orderId);
    } else if (claimed && client) {
        try {
            PostgrestQuery q = client->from(QStringLiteral("orders"));
            q.update(QJsonObject{{QStringLiteral("receipt_printed"), false}}).eq(QStringLiteral("id"), orderId);
            co_await q.execute();
        } catch (...) {
            qDebug().noquote() << QStringLiteral("[Checkout Print] release claim: ") + errorText(std::current_exception());
        }
    }
    co_return result;
}

const StateProvider<std::shared_ptr<CheckoutPrinting>> checkoutPrintingProvider{
    QStringLiteral("checkoutPrintingProvider"), [](Ref &ref) -> std::shared_ptr<CheckoutPrinting> {
        // The client is looked up at print time through the root, not captured when the provider
        // is built.
        AppServices *root = &appServices(ref);
        return std::make_shared<DispatcherCheckoutPrinting>(ref.read(printOutputsProvider),
                                                            [root] { return root->client(); });
    }};

bool deviceHasBillRule(const StationPrintersState &state) {
    // Without this check an empty id could match a rule that lists an empty source.
    if (state.currentDeviceId.isEmpty()) return false;
    for (const PrintRule &rule : state.printSetup.rules)
        if (rule.enabled && rule.jobType == PrintJobType::receipt && rule.sourceDeviceIds.contains(state.currentDeviceId))
            return true;
    return false;
}

CheckoutPrintPlan planCheckoutPrint(const StationPrintersState &state, bool ownerActive, bool isReplay, bool hasBill,
                                    bool hasUnsentLines) {
    CheckoutPrintPlan plan;
    const bool routing = state.centralPrintRoutingEnabled;
    // Set before the early returns, so the fallback is reported for a replayed sale too.
    plan.logLocalFallback = routing && !ownerActive;
    if (isReplay || !hasBill) return plan;
    const bool designated = state.isDesignatedPrintServerDevice();
    if (!shouldAutoPrintReceiptLocally(designated, routing, deviceHasBillRule(state), ownerActive)) return plan;
    plan.receipt = state.autoPrintCheckout;
    // With routing on, no active owner and a designated device, unsent lines print here if
    // autoPrintKitchen is set; with an active owner the bracket is false and they do not.
    plan.kitchen = (!routing || (!ownerActive && designated)) && state.autoPrintKitchen && hasUnsentLines;
    return plan;
}
