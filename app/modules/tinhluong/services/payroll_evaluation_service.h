#pragma once

#include <QString>
#include <memory>

#include <qcoro/qcorotask.h>

#include "core/models/payroll.h"
#include "core/utils/await_guard.h"

class SupabaseClient;

// The binding evaluation of a period: its stored records as they are once approved or paid,
// otherwise worked out from the closed shifts of its dates and the members' salary
// configurations, the stored values winning where a manager set them. Reads, never writes.
class PayrollEvaluationService : public AwaitOwner {
public:
    explicit PayrollEvaluationService(SupabaseClient *db);

    // `fromDate` and `toDate` are "yyyy-MM-dd". Fails with "Lỗi tính toán lương (…)" around the
    // cause (a member with shifts and no configuration, a failed read); nothing partial.
    QCoro::Task<PayrollEvaluationResult> evaluatePeriod(QString fromDate, QString periodId, QString periodStatus,
                                                        QString storeId, QString toDate) const;

    // The reads of one evaluation, each paged past the table interface's row cap.
    QCoro::Task<QList<PayrollRecordModel>> storedRecords(QString storeId, QString periodId) const;
    QCoro::Task<QList<StaffSalaryConfig>> salaryConfigs(QString storeId) const;
    // Closed shifts whose clock-in lies from `from` 00:00:00 to `to` 23:59:59 local time.
    QCoro::Task<QList<ShiftRecord>> closedShifts(QString storeId, QDate from, QDate to) const;

private:
    SupabaseClient *m_db;
    // The client's, watched with the service itself before each read after the first: a read
    // answered after the client's root closed goes no further.
    std::weak_ptr<const int> m_dbAlive;
};
