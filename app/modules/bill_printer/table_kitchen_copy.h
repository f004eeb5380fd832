#pragma once

#include "modules/bill_printer/bill_data.h"

#include <qcoro/qcorotask.h>

class ProviderContainer;

// The shop's name, address and phone as the owner set them in the store's settings ("shop_name",
// "shop_address", "shop_phone"), for the table's interim bill and receipt.
struct ShopIdentity {
    QString name;
    std::optional<QString> address;
    std::optional<QString> phone;
    void applyTo(BillData &bill) const;
};
// Each value that is missing, empty or not read within 2 s falls back: `fallbackName`, no
// address, no phone.
QCoro::Task<ShopIdentity> readShopIdentity(ProviderContainer *container, QString fallbackName);
