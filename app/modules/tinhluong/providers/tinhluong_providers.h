#pragma once

#include <QList>
#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/models/payroll.h"
#include "core/models/payroll_report.h"
#include "core/models/shift_pay.h"
#include "core/providers/container/family_provider.h"
#include "core/providers/container/future_provider.h"
#include "core/services/staff_member.h"
#include "modules/tinhluong/repository/payroll_workflow.h"
#include "modules/tinhluong/repository/tinhluong_repository.h"

class ProviderContainer;
class SupabaseClient;

// The payroll screens' providers. Everything that belongs to one store is dropped when the
// session's account or store changes, so the next person at this PC never sees the previous
// store's payroll.

// The store's periods, newest first, draft and pending ones with their live totals. Dropped when
// unwatched.
extern const FutureProvider<QList<PayrollPeriodModel>> payrollPeriodsProvider;
// The store's open disputes, counted by the back end. Kept while the session stays.
extern const FutureProvider<int> openDisputesCountProvider;
// The store's salary configurations (none on a failed read). Dropped when unwatched.
extern const FutureProvider<QList<StaffSalaryConfig>> staffSalaryConfigsProvider;

// One member of the directory and their configuration, if any.
struct SalaryRosterItem {
    StaffMember member;
    std::optional<StaffSalaryConfig> config;
};
// The directory in its order with each member's configuration; fails without a store. Dropped
// when unwatched.
extern const FutureProvider<QList<SalaryRosterItem>> salaryRosterProvider;
QList<SalaryRosterItem> salaryRoster(const QList<StaffMember> &directory, const QList<StaffSalaryConfig> &configs);

// The same order as the key's equality: the time of day inside `day` never makes a new key.
bool operator<(const ReportParam &a, const ReportParam &b);

// One live report per key, kept until invalidated or until the session's account or store changes.
extern const Family<FutureProvider<RealtimeReportData>, ReportParam> realtimeReportProv;
// Every key of the family loads again when next shown.
void invalidateAllReports(ProviderContainer &container);

// One period object as a screen holds it: the period itself and the number of the holding it
// was opened with, so each opening of a period is a key of its own.
struct PeriodObject {
    PayrollPeriodModel period;
    quint64 object = 0;
    // A number no earlier opening used.
    static quint64 next();
};
bool operator<(const PeriodObject &a, const PeriodObject &b);

// The readiness of a period object, kept until invalidated; again when the session changes.
// Fails with "Không có storeId" without a store.
extern const Family<FutureProvider<PayrollReadiness>, PeriodObject> payrollReadinessProvider;
// A period's records by its id (live for a draft or pending one), kept until invalidated or until
// the session's account or store changes.
extern const Family<FutureProvider<QList<PayrollRecordModel>>, QString> payrollRecordsProvider;

// The signed-in member's payslips in the current store, newest first; kept until invalidated or
// until the session's account or store changes, so the next person never sees them.
extern const FutureProvider<QList<MyPayslipEntry>> myPayslipsProvider;
// One record's disputes, newest first; dropped when unwatched.
extern const Family<FutureProvider<QJsonArray>, QString> myDisputesProvider;
// The member's month so far (none without a store or member); kept like the payslips.
extern const FutureProvider<std::optional<RealtimeMonthlyEarnings>> staffRealtimeMonthlyEarningsProvider;

namespace payroll_loading {

// Limits of the report's reads and of the period's evaluation, in Clock time.
inline constexpr std::chrono::milliseconds kReadLimit{8000};
inline constexpr std::chrono::milliseconds kEvaluationLimit{12000};

// One report for `storeId`: a read that fails or is slow counts as empty; in period mode a failed
// or slow evaluation falls back to the period's stored records.
QCoro::Task<RealtimeReportData> loadReport(SupabaseClient *db, QString storeId, ReportParam key);

}  // namespace payroll_loading
