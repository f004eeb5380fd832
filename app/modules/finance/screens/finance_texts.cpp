/*
 * Turns record times, periods and margins into short Vietnamese texts, and keeps an amount field
 * grouped in thousands while it is typed. The date functions convert the record's time to local
 * time but take nowLocal as it stands, so the caller must pass a local time. formatAmountEdit
 * writes the grouping commas that amountValue strips again before parsing.
 */
#include "modules/finance/screens/finance_texts.h"

#include "core/utils/chain_compare.h"

QString financeDayLabel(const QDateTime &at, const QDateTime &nowLocal) {
    const QDate day = at.toLocalTime().date();
    if (day == nowLocal.date()) return QStringLiteral("Hôm nay");
    if (day == nowLocal.addSecs(-24 * 3600).date()) return QStringLiteral("Hôm qua");
    return QStringLiteral("%1/%2").arg(day.day()).arg(day.month());
}

QString financeDateHeader(const QDateTime &at, const QDateTime &nowLocal) {
    const QDate day = at.toLocalTime().date();
    if (day == nowLocal.date()) return QStringLiteral("Hôm nay");
    if (day == nowLocal.addSecs(-24 * 3600).date()) return QStringLiteral("Hôm qua");
    // Qt numbers Monday 1 to Sunday 7, hence the minus one: Sunday reads index 6, "CN".
    static const char *const kWeekdays[] = {"T2", "T3", "T4", "T5", "T6", "T7", "CN"};
    return QLatin1String(kWeekdays[day.dayOfWeek() - 1]) + QStringLiteral(", ") + day.toString(QStringLiteral("dd/MM"));
}

QString financePeriodBar(const DateRange &range) {
    const QString first = range.from.toLocalTime().toString(QStringLiteral("dd/MM/yyyy"));
    // The range's end is exclusive, so one second back gives the last day covered: 1 March 00:00
    // to 2 March 00:00 shows the single date 01/03.
    const QString last = range.to.addSecs(-1).toLocalTime().toString(QStringLiteral("dd/MM/yyyy"));
    const QString dates = first == last ? first : first + QStringLiteral(" - ") + last;
    return QStringLiteral("Đang xem: ") + range.label + QStringLiteral(" (") + dates + QLatin1Char(')');
}

QString financeMarginText(const FinanceStats &stats) {
    const double margin = stats.margin();
    return chain_compare::fmtPct(margin, margin < 0);
}

bool formatAmountEdit(const QString &oldText, const QString &newText, int newCursor, AmountEdit &out) {
    if (newText.isEmpty()) {
        out = {QString(), 0};
        return true;
    }
    QString digits;
    for (const QChar c : newText)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) digits += c;
    if (digits.isEmpty()) {
        out = {QString(), 0};
        return true;
    }
    const std::optional<Decimal> number = Decimal::parse(digits);
    if (!number) return false;
    QString written = QString::number(number->units() / Decimal::kScale);
    for (int i = written.size() - 3; i > 0; i -= 3) written.insert(i, QLatin1Char(','));
    // The cursor shifts by the change in the comma count. Typing 4 after "123" gives "1234" with
    // the cursor at 4; written as "1,234" it has one comma against none, so the cursor lands at 5.
    const int cursor = newCursor + int(written.count(QLatin1Char(','))) - int(oldText.count(QLatin1Char(',')));
    out = {written, std::clamp(cursor, 0, int(written.size()))};
    return true;
}

Decimal amountValue(const QString &text) {
    QString plain = text;
    plain.remove(QLatin1Char(','));
    return Decimal::parse(plain).value_or(Decimal());
}
