#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <exception>
#include <optional>

#include "core/models/shift_pay.h"

struct SessionData;

// What holds a draft period back from review: members with shifts and no salary configuration,
// shifts still open or forgotten, overtime waiting for approval.
struct PayrollReadiness {
    int unconfiguredStaffCount = 0;
    int openShiftCount = 0;
    int pendingOtCount = 0;
    QStringList issues;
    bool hasError = false;

    bool isReady() const { return !hasError && unconfiguredStaffCount == 0 && openShiftCount == 0 && pendingOtCount == 0; }
    bool hasIssues() const { return !isReady(); }
    // The one value of a check that could not be made.
    static PayrollReadiness failed();
};

namespace payroll_workflow {

// The sentence a person reads for a refusal of the back end: the first payroll code found in the
// error's text, else the generic sentence.
QString friendlyErrorText(const QString &text);
QString friendlyError(const std::exception_ptr &error);

// The columns a period's status change writes, the stamps at `nowUtcIso`.
QJsonObject periodStatusChange(const QString &status, const QString &nowUtcIso);
// The columns a payment writes.
QJsonObject paymentChange(const QString &method, const QString &nowUtcIso);

// The readiness of the `staff_shifts` rows of a range (open ones included) against the store's
// configurations. Throws on a row without id or a clock-in that does not read.
PayrollReadiness readinessOf(const QJsonArray &shiftRows, const QList<StaffSalaryConfig> &configs);

// "yyyy-MM-dd" split at "-"; nullopt unless it is three numbers of a real date.
std::optional<QDate> splitDate(const QString &text);

// Who may do what on the payroll screens, from the session and the action permissions.
struct PayrollRights {
    bool owner = false;
    bool submit = false;
    bool approve = false;
    bool pay = false;
    bool report = false;
};
bool isPayrollOwner(const std::optional<SessionData> &session);
PayrollRights rightsOf(const std::optional<SessionData> &session, const QSet<QString> &perms);

}  // namespace payroll_workflow
