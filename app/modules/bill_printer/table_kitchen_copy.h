#pragma once

#include "core/repositories/ban_kitchen_send.h"
#include "modules/bill_printer/bill_data.h"

class ProviderContainer;
struct StationPrintersState;

// The kitchen copy of a table's round that this device sends itself (when the server function
// is missing): printed here when automatic kitchen printing is on and no print server serves
// the store, or this device is that server and no other owner is active.
bool printsKitchenCopyHere(const StationPrintersState &state, bool ownerActive);
BillData kitchenCopyBill(const KitchenCopy &copy);
// The copy printer of the session sheet, reading the print profile of `container` at each send.
BanKitchenSend::CopyPrinter kitchenCopyPrinter(ProviderContainer &container);
