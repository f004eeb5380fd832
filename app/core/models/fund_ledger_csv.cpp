/*
 * Produces the text and file name of a fund ledger, and the balance of a set of records.
 * `ledgerFunds` decides which records count, for the balance and the export alike. The export
 * filters and sorts the vouchers, then walks them once, carrying the balance and both totals as
 * exact decimals and rounding only when a figure is written. The caller supplies the opening
 * balance, which nothing here checks against the records.
 */
#include "core/models/fund_ledger_csv.h"

#include <algorithm>

namespace {

const QString kCash = QStringLiteral("cash");
const QString kBank = QStringLiteral("bank");

// Ids under eight characters are kept as written; longer ones are cut and put in upper case, so
// "3f2a9c1b-77" gives "3F2A9C1B".
QString shortId(const QString &id) { return id.size() >= 8 ? id.left(8).toUpper() : id; }

}  // namespace

QSet<QString> ledgerFunds(const QString &fundChoice) {
    if (fundChoice == kCash) return {kCash};
    if (fundChoice == kBank) return {kBank};
    return {kCash, kBank};
}

Decimal ledgerBalance(const QList<FinanceRecordModel> &records, const QString &fundChoice) {
    const QSet<QString> funds = ledgerFunds(fundChoice);
    Decimal balance;
    for (const FinanceRecordModel &r : records) {
        // A fund type other than the two is left out even when the choice covers both.
        if (!funds.contains(r.fundType)) continue;
        if (r.isIncome()) balance += r.amount;
        else if (r.isExpense()) balance = balance - r.amount;
    }
    return balance;
}

QString csvCell(const QString &text) {
    QString out = text;
    // Breaks go first, so the tests below see the final first character and need not quote for
    // line ends.
    out.replace(QLatin1Char('\r'), QLatin1Char(' '));
    out.replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (!out.isEmpty() && QStringLiteral("=+-@\t").contains(out.front())) out.prepend(QLatin1Char('\''));
    if (out.contains(QLatin1Char(',')) || out.contains(QLatin1Char('"'))) {
        // Inner quotes are doubled before the outer pair is added, or that pair would be doubled
        // too: a "b", c becomes "a ""b"", c".
        out.replace(QStringLiteral("\""), QStringLiteral("\"\""));
        out = QLatin1Char('"') + out + QLatin1Char('"');
    }
    return out;
}

QString ledgerMoney(Decimal amount) { return QString::number(amount.roundToWhole()); }

QString ledgerFundLabel(const QString &fundChoice) {
    if (fundChoice == kCash) return QStringLiteral("TIỀN MẶT");
    if (fundChoice == kBank) return QStringLiteral("TIỀN GỬI NGÂN HÀNG");
    return QStringLiteral("TIỀN MẶT + TIỀN GỬI");
}

QString buildFundLedgerCsv(const QDateTime &exportTime, const QString &fundChoice, const QString &periodLabel,
                           const QList<FinanceRecordModel> &records, Decimal openingBalance) {
    const QSet<QString> funds = ledgerFunds(fundChoice);
    QList<FinanceRecordModel> vouchers;
    // Only income and expense pass, which lets the loop below treat whatever is not income as
    // expense.
    for (const FinanceRecordModel &r : records)
        if (funds.contains(r.fundType) && (r.isIncome() || r.isExpense())) vouchers << r;
    // The running balance depends on this order. Equal times are ordered by id, so the same
    // records export alike whatever order they arrive in, provided their ids differ.
    std::stable_sort(vouchers.begin(), vouchers.end(), [](const FinanceRecordModel &a, const FinanceRecordModel &b) {
        if (a.recordedAt != b.recordedAt) return a.recordedAt < b.recordedAt;
        return a.id < b.id;
    });

    const QString lf = QStringLiteral("\n");
    QString out;
    // U+FEFF becomes the byte-order mark once the text is encoded, and must stay the very first
    // character.
    out += QChar(0xFEFF) + csvCell(QStringLiteral("SỔ CHI TIẾT QUỸ ") + ledgerFundLabel(fundChoice)) + lf;
    out += csvCell(QStringLiteral("Kỳ báo cáo: ") + periodLabel) + lf;
    out += csvCell(QStringLiteral("Thời gian xuất: ") + exportTime.toLocalTime().toString(QStringLiteral("dd/MM/yyyy HH:mm"))) + lf;
    if (fundChoice != kCash && fundChoice != kBank)
        out += csvCell(QStringLiteral("Gồm Tiền mặt và Tiền gửi. Không gồm bán bằng ví khách (đã ghi thu lúc nạp ví).")) + lf;
    out += lf;
    out += QStringLiteral("Ngày chứng từ,Số phiếu thu,Số phiếu chi,Quỹ,Diễn giải,Số tiền thu,Số tiền chi,Số tiền còn lại") + lf;
    // Rows have eight columns: four commas place the label under the description, three more place
    // the amount under the remaining balance.
    out += QStringLiteral(",,,,Số tồn đầu kỳ,,,") + ledgerMoney(openingBalance) + lf;

    // Unrounded on purpose: from an opening 0, two receipts of 0.5 each print as 1, yet the
    // closing balance is 1, not 2.
    Decimal balance = openingBalance;
    Decimal income;
    Decimal expense;
    for (const FinanceRecordModel &r : vouchers) {
        const bool in = r.isIncome();
        if (in) {
            balance += r.amount;
            income += r.amount;
        } else {
            balance = balance - r.amount;
            expense += r.amount;
        }
        // The cells must follow the header's order; a receipt fills the first number column and a
        // payment the second, with "0" as the opposite amount.
        const QStringList cells{r.recordedAt.toLocalTime().toString(QStringLiteral("dd/MM/yyyy HH:mm")),
                                in ? QStringLiteral("PT-") + shortId(r.id) : QString(),
                                in ? QString() : QStringLiteral("PC-") + shortId(r.id),
                                r.fundType == kBank ? QStringLiteral("Tiền gửi") : QStringLiteral("Tiền mặt"),
                                csvCell(r.description.value_or(QString())),
                                in ? ledgerMoney(r.amount) : QStringLiteral("0"),
                                in ? QStringLiteral("0") : ledgerMoney(r.amount),
                                ledgerMoney(balance)};
        out += cells.join(QLatin1Char(',')) + lf;
    }
    // Income and expense land in columns six and seven, and the trailing comma keeps the eighth
    // present but empty.
    out += QStringLiteral(",,,,Cộng phát sinh trong kỳ,") + ledgerMoney(income) + QLatin1Char(',') + ledgerMoney(expense) +
           QLatin1Char(',') + lf;
    // Equals the opening balance plus income minus expense, also when there are no vouchers.
    out += QStringLiteral(",,,,Số tồn cuối kỳ,,,") + ledgerMoney(balance) + lf;
    return out;
}

QString fundLedgerFileName(const QString &fundChoice, const QDateTime &exportTime) {
    // Any choice but the two funds shares one name part, matching how `ledgerFunds` reads it.
    const QString part = fundChoice == kCash || fundChoice == kBank ? fundChoice : QStringLiteral("tat_ca");
    return QStringLiteral("So_Chi_Tiet_Quy_") + part + QLatin1Char('_') +
           exportTime.toLocalTime().toString(QStringLiteral("yyyyMMdd_HHmm")) + QStringLiteral(".csv");
}
