#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

#include "core/utils/decimal.h"

// What every print job starts from. Amounts are whole đồng.

enum class BillType { receipt, kitchen };
QString toText(BillType type);  // "BillType.receipt"

struct BillItem {
    QString name;
    // As sold: a weighed line carries its fraction (0.5 kg).
    Decimal qty;
    // A table line's price may carry a fraction (a topping spread over its portions): the
    // printed line amount is rounded from it as the settlement rounds it.
    Decimal unitPrice;
    // Modifiers and free note, one per line: "+ Thêm món: ...", "+ ...", "Ghi chú: ..." or a
    // further modifier.
    std::optional<QString> note;
    QString stationCode;

    // The whole portions a kitchen ticket or cup label shows: the fraction is cooked with the
    // portion before it.
    int portions() const { return int(qty.units() / Decimal::kScale); }

    bool operator==(const BillItem &) const = default;
};

struct BillData {
    QString shopName;
    std::optional<QString> shopAddress;
    std::optional<QString> shopPhone;
    // Holds "TẠM TÍNH" for a provisional bill and "Đợt <n>" for a kitchen round.
    QString orderNumber;
    QDateTime createdAt;  // local
    // Absent, blank or "mang về"/"mang ve": take-away; "giao": delivery; else dine-in.
    std::optional<QString> tableLabel;
    QList<BillItem> items;
    Decimal subtotal;  // whole đồng, as are the two below
    Decimal discount;
    Decimal total;
    std::optional<QString> paymentMethod;  // "cash", "card", "momo", "transfer" or another key
    std::optional<int> earnedPoints;
    std::optional<QString> note;
    BillType billType = BillType::receipt;
    std::optional<QString> staffName;

    bool operator==(const BillData &) const = default;
};

// The line that carries the bill's service or delivery charge (quantity 1, the charge as price).
inline const QString kSurchargeLineName = QStringLiteral("Phí dịch vụ / Ship");
