#pragma once

#include <QDateTime>
#include <QString>

#include "core/models/finance_models.h"
#include "core/models/finance_period.h"

// The cash book's texts, from a record's time and the current local time.

// "Hôm nay", "Hôm qua", else day and month without leading zeros ("5/3").
QString financeDayLabel(const QDateTime &at, const QDateTime &nowLocal);
// "Hôm nay", "Hôm qua", else the weekday and "dd/MM" ("CN, 13/12").
QString financeDateHeader(const QDateTime &at, const QDateTime &nowLocal);
// "Đang xem: <label> (<first day> - <last day>)", one date for a one-day period.
QString financePeriodBar(const DateRange &range);
// The margin signed only when negative: "23,5%", "-12,0%", "0,0%".
QString financeMarginText(const FinanceStats &stats);

// The amount field: digits grouped with ",", letters dropped, the cursor kept after the digit
// typed. Answers false when the edit is refused (the old value stays).
struct AmountEdit {
    QString text;
    int cursor = 0;
};
bool formatAmountEdit(const QString &oldText, const QString &newText, int newCursor, AmountEdit &out);
// The field's value: "," removed and read as a number; 0 when it cannot be read.
Decimal amountValue(const QString &text);
