#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/models/payroll.h"
#include "core/models/shift_pay.h"
#include "modules/tinhluong/repository/payroll_workflow.h"
#include "modules/tinhluong/repository/shift_template_repository.h"
#include "modules/tinhluong/repository/staff_salary_config_repository.h"

class SupabaseClient;

// One payslip of the signed-in member: the record and its period's name and dates as stored.
struct MyPayslipEntry {
    PayrollRecordModel record;
    QString periodName;
    QString fromDate;
    QString toDate;
};

// The repository lives in its caller's coroutine for the whole call, while the client is its root's
// and may close with it while an answer is on the way: a call whose answer finds the client gone
// sends nothing more and fails as without a client, or gives its "never fails" value.
class TinhLuongRepository {
public:
    TinhLuongRepository(SupabaseClient *db, QString storeId);
    static SingleShiftEarnings calculateSingleShiftEarnings(const ShiftRecord &shift, const std::optional<StaffSalaryConfig> &config) {
        return shiftpay::calculateSingleShiftEarnings(shift, config);
    }
    // The member's closed shifts of the month of `monthLocal` among the newest 300.
    QCoro::Task<RealtimeMonthlyEarnings> fetchRealtimeMonthlyEarnings(QString userId, QDateTime monthLocal) const;

    // The store's periods, newest first; each draft or pending one with its live total (a failed
    // evaluation keeps the stored one). No store: none. A failed read fails.
    QCoro::Task<QList<PayrollPeriodModel>> fetchPeriods() const;
    // The store's open disputes, counted by the back end.
    QCoro::Task<int> openDisputesCount() const;

    struct PeriodCreation {
        std::optional<PayrollPeriodModel> period;
        QString error;  // empty on success
    };
    // Inserts the draft `periodId` (the caller keeps one id per creation, so a retry after a
    // failure or a lost answer finds its own row and goes on) and generates its records.
    QCoro::Task<PeriodCreation> createPeriodWithResult(QString fromDate, QString name, QString toDate, QString periodId) const;
    // Evaluates the period and stores every record, one request each, and the total; refuses an
    // approved or paid period. Returns the total.
    QCoro::Task<qint64> autoGenerateRecordsForPeriod(QString fromDate, QString periodId, QString storeId, QString toDate) const;
    // Succeeds while the period may still change.
    QCoro::Task<> guardPeriodByPeriodId(QString periodId) const;

    static QString friendlyError(const std::exception_ptr &error) { return payroll_workflow::friendlyError(error); }
    // The store's payment of one record, towards the member's confirmation. Fails when the back
    // end refuses it or no row of this device's reach changed.
    QCoro::Task<> markRecordPaid(QString recordId, QString method) const;
    // Fails when the back end refuses the move or no row of this device's reach changed.
    QCoro::Task<> updatePeriodStatus(QString periodId, QString status) const;
    // Never fails: a failed check is PayrollReadiness::failed().
    QCoro::Task<PayrollReadiness> evaluateReadiness(QString fromDate, QString storeId, QString toDate) const;
    // A draft or pending period's live records, else the stored ones by staff name Z to A.
    QCoro::Task<QList<PayrollRecordModel>> fetchRecords(QString periodId) const;
    // Nullopt for none and on any failure.
    QCoro::Task<std::optional<PayrollRecordModel>> fetchRecordById(QString recordId) const;
    // The member's own confirmation that the pay came; then, as a best effort, its audit row.
    QCoro::Task<> confirmStaffPaid(QString recordId, QString staffName) const;

    // The member's records of every period past draft, newest first; none without a store or member.
    QCoro::Task<QList<MyPayslipEntry>> fetchMyPayslips(QString userId) const;
    // One record's disputes, newest first.
    QCoro::Task<QJsonArray> fetchDisputes(QString recordId) const;
    // A new open dispute of the member on their own record.
    QCoro::Task<> submitDispute(PayrollRecordModel record, QString userId, QString field, QString message) const;

private:
    SupabaseClient *m_db;
    std::weak_ptr<const int> m_dbAlive;
    QString m_storeId;
};
