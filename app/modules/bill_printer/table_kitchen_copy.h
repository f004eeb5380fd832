#pragma once

#include "core/repositories/ban_kitchen_send.h"
#include "modules/bill_printer/bill_data.h"

#include <qcoro/qcorotask.h>

class ProviderContainer;
struct StationPrintersState;

// The kitchen copy of a table's round that this device sends itself (when the server function
// is missing): printed here when automatic kitchen printing is on and no print server serves
// the store, or this device is that server and no other owner is active.
bool printsKitchenCopyHere(const StationPrintersState &state, bool ownerActive);
BillData kitchenCopyBill(const KitchenCopy &copy);

// The shop's name, address and phone as the owner set them in the store's settings ("shop_name",
// "shop_address", "shop_phone"), for the table's kitchen copy, interim bill and receipt.
struct ShopIdentity {
    QString name;
    std::optional<QString> address;
    std::optional<QString> phone;
    void applyTo(BillData &bill) const;
};
// Each value that is missing, empty or not read within 2 s falls back: `fallbackName`, no
// address, no phone.
QCoro::Task<ShopIdentity> readShopIdentity(ProviderContainer *container, QString fallbackName);
// The copy printer of the session sheet, reading the print profile of `container` at each send.
BanKitchenSend::CopyPrinter kitchenCopyPrinter(ProviderContainer &container);
