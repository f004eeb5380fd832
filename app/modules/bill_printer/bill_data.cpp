/*
 * Maps a bill type to text; anything except receipt yields "BillType.kitchen".
 */
#include "modules/bill_printer/bill_data.h"

QString toText(BillType type) {
    return type == BillType::receipt ? QStringLiteral("BillType.receipt") : QStringLiteral("BillType.kitchen");
}
