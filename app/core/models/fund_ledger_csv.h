#pragma once

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

#include "core/models/finance_models.h"

// The fund ledger ("Sổ chi tiết quỹ") the accountant receives as a CSV file: UTF-8 with a
// byte-order mark, LF line ends, an opening balance, one voucher per entry with a running
// balance, the period's totals and the closing balance.

// "cash", "bank", anything else both.
QSet<QString> ledgerFunds(const QString &fundChoice);
// Income minus expense of the entries in the choice's funds; other types count nothing.
Decimal ledgerBalance(const QList<FinanceRecordModel> &records, const QString &fundChoice);
// Line breaks become spaces, a leading "=+-@" or tab gets an apostrophe (so a spreadsheet never
// reads the cell as a formula), then quoting when a comma or a double quote remains.
QString csvCell(const QString &text);
// To the nearest whole đồng, halves away from zero, no grouping.
QString ledgerMoney(Decimal amount);
QString ledgerFundLabel(const QString &fundChoice);
// `exportTime` is shown in local time.
QString buildFundLedgerCsv(const QDateTime &exportTime, const QString &fundChoice, const QString &periodLabel,
                           const QList<FinanceRecordModel> &records, Decimal openingBalance);
// "So_Chi_Tiet_Quy_<cash|bank|tat_ca>_yyyyMMdd_HHmm.csv"
QString fundLedgerFileName(const QString &fundChoice, const QDateTime &exportTime);
