#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

#include "core/utils/app_error.h"
#include "core/utils/decimal.h"

// A cash-book row of the wrong shape: the whole read fails, no row is skipped.
class FinanceRowTypeError : public AppException {
public:
    explicit FinanceRowTypeError(QString message) : AppException(std::move(message)) { refreshWhat(); }
    QString toString() const override { return QStringLiteral("TypeError: ") + m_message; }
};

// One entry of the cash book. Automatic rows carry fractions of a đồng (a purchase line of
// 1.5 × 33,333), so amounts stay in the fixed-point type until they are written out.
struct FinanceRecordModel {
    QString id;
    std::optional<QString> referenceId;
    // The reference when the server found it names a sale (an order or a table settlement); a
    // stock receipt's, a top-up's or a voucher's reference leaves it empty.
    std::optional<QString> saleReferenceId;
    QString type;
    Decimal amount;
    std::optional<QString> description;
    bool isAuto = false;
    QDateTime recordedAt;  // UTC
    QString fundType = QStringLiteral("cash");

    bool isIncome() const { return type == QLatin1String("income"); }
    bool isExpense() const { return type == QLatin1String("expense"); }

    // An unreadable or missing time reads as `now`.
    static FinanceRecordModel fromMap(const QJsonObject &row, const QDateTime &now);
    bool operator==(const FinanceRecordModel &) const = default;
};

struct FinanceCategoryModel {
    QString id;
    QString name;
    QString type;
    bool isSystem = false;

    static FinanceCategoryModel fromMap(const QJsonObject &row);
    bool operator==(const FinanceCategoryModel &) const = default;
};

// The totals of a period. `expenseByCategory` keeps the order in which names were first met.
struct FinanceStats {
    Decimal totalIncome;
    Decimal totalExpense;
    Decimal profit;
    Decimal previousIncome;
    QList<QPair<QString, Decimal>> expenseByCategory;
    int recordCount = 0;

    // profit / income × 100 when there is income, else 0.
    double margin() const;
    // (income − previous) / previous × 100; only meaningful when previous income is above 0.
    double growth() const;
    bool operator==(const FinanceStats &) const = default;
};

// A refusal of the audited deletion: its code and the Vietnamese message shown as it comes.
class FinanceDeleteException : public AppException {
public:
    FinanceDeleteException(QString code, QString message) : AppException(std::move(message)), m_code(std::move(code)) {}
    const QString &code() const { return m_code; }

private:
    QString m_code;
};
