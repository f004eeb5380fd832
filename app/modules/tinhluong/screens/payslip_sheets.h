#pragma once

#include <QList>
#include <QString>
#include <functional>

#include <qcoro/qcorotask.h>

#include "core/models/payroll.h"
#include "core/utils/decimal.h"
#include "shared/widgets/sheet_panel.h"

class ProviderContainer;
class QPushButton;
class QLabel;

namespace payslip {

// The period screens' money: the nearest whole đồng (halves away from zero), "." between
// thousands, "đ" behind. Payroll's own figures are whole đồng already.
QString fmtM(Decimal amount);
QString fmtM(qint64 dong);
// "172h" as days of eight hours with one decimal: "21.5".
QString workDays(qint64 minutes);

struct Line {
    QString label;
    QString value;
    QString color;
};
// The payslip's rows under "THU NHẬP" and under "KHẤU TRỪ" (the one "Không có khoản khấu trừ"
// row when every deduction is exactly 0).
QList<Line> incomeLines(const PayrollRecordModel &r);
QList<Line> deductionLines(const PayrollRecordModel &r);

}  // namespace payslip

// How a member is paid: "cash", "transfer" or "momo" as the sheet's result, none when dismissed.
class PaymentMethodSheet : public SheetPanel {
    Q_OBJECT
public:
    explicit PaymentMethodSheet(const QString &staffName, QWidget *parent = nullptr);
    // The option of that value ("cash", "transfer", "momo").
    QPushButton *option(const QString &value) const;
    // Asks over `anchor`'s window; empty when dismissed.
    static QCoro::Task<QString> ask(QWidget *anchor, QString staffName);
};

// One member's record of a period line by line, and its payment while the period is approved.
class StaffPayslipSheet : public SheetPanel {
    Q_OBJECT
public:
    StaffPayslipSheet(ProviderContainer &container, PayrollPeriodModel period, PayrollRecordModel record, bool mayPay,
                      std::function<void()> onChanged, QWidget *parent = nullptr);
    static StaffPayslipSheet *open(QWidget *anchor, ProviderContainer &container, PayrollPeriodModel period, PayrollRecordModel record,
                                   bool mayPay, std::function<void()> onChanged);
    // nullptr unless the record may be paid here.
    QPushButton *payButton() const { return m_pay; }
    bool isPaying() const { return m_paying; }

private:
    void pay();

    ProviderContainer &m_container;
    PayrollPeriodModel m_period;
    PayrollRecordModel m_record;
    std::function<void()> m_onChanged;
    QPushButton *m_pay = nullptr;
    bool m_paying = false;
};
