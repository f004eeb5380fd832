/*
 * Works out one store's pay period from Supabase reads. evaluatePeriod starts with the stored
 * records; unless the status is approved or paid it goes on to the staff list, the salary
 * configurations and the closed shifts, then hands them to payroll::evaluate with an id maker and
 * the current time. The reads run one after another, with the guard asked between them. The three
 * table reads share one shape: a filter, a paged read, and a loop that keeps the rows their model
 * can parse.
 */
#include "modules/tinhluong/services/payroll_evaluation_service.h"

#include <QDebug>
#include <QJsonArray>
#include <QUuid>

#include "core/clock/clock.h"
#include "core/models/shift_record.h"
#include "core/repositories/paged_reads.h"
#include "core/services/postgrest_query.h"
#include "core/services/supabase_client.h"
#include "core/services/staff_service.h"
#include "core/utils/app_error.h"

namespace {

// Only the first ten characters count, so "2025-03-01T08:30:00" gives 1 March 2025. Text that is
// no ISO date gives an invalid QDate, which evaluatePeriod rejects before it reads any shift.
QDate dateOf(const QString &text) { return QDate::fromString(text.left(10), Qt::ISODate); }

// Moves the instant as well as the format: at UTC+7, local midnight of 2025-03-01 becomes
// "2025-02-28T17:00:00.000Z".
QString utcIso(const QDateTime &local) { return local.toUTC().toString(Qt::ISODateWithMs); }

QString newRecordId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

}  // namespace

PayrollEvaluationService::PayrollEvaluationService(SupabaseClient *db)
    : m_db(db), m_dbAlive(db ? db->alive() : std::weak_ptr<const int>()) {}

QCoro::Task<QList<PayrollRecordModel>> PayrollEvaluationService::storedRecords(QString storeId, QString periodId) const {
    // Named before the await: GCC 12 destroys temporaries of a co_await expression twice.
    const paged_reads::Filter filter = [storeId, periodId](PostgrestQuery &q) {
        q.eq(QStringLiteral("store_id"), storeId).eq(QStringLiteral("period_id"), periodId);
    };
    const QString table = QStringLiteral("payroll_records");
    const QString columns = QStringLiteral("*");
    const QString order = QStringLiteral("created_at");
    const QJsonArray rows = co_await paged_reads::readAll(m_db, table, columns, filter, order);
    QList<PayrollRecordModel> out;
    // A row that fromMap cannot turn into a record is dropped without an error, so the result can
    // be shorter than the rows read.
    for (const QJsonValue &row : rows)
        if (const auto r = PayrollRecordModel::fromMap(row.toObject())) out << *r;
    co_return out;
}

QCoro::Task<QList<StaffSalaryConfig>> PayrollEvaluationService::salaryConfigs(QString storeId) const {
    const paged_reads::Filter filter = [storeId](PostgrestQuery &q) { q.eq(QStringLiteral("store_id"), storeId); };
    const QString table = QStringLiteral("staff_salary_configs");
    const QString columns = QStringLiteral("*");
    const QJsonArray rows = co_await paged_reads::readAll(m_db, table, columns, filter);
    QList<StaffSalaryConfig> out;
    for (const QJsonValue &row : rows)
        if (const auto c = StaffSalaryConfig::fromMap(row.toObject())) out << *c;
    co_return out;
}

QCoro::Task<QList<ShiftRecord>> PayrollEvaluationService::closedShifts(QString storeId, QDate from, QDate to) const {
    const QString start = utcIso(payroll::rangeStart(from));
    const QString end = utcIso(payroll::rangeEnd(to));
    const paged_reads::Filter filter = [storeId, start, end](PostgrestQuery &q) {
        // Both bounds are inclusive. The last condition, "clock_out is not null", leaves out
        // shifts that are still running.
        q.eq(QStringLiteral("store_id"), storeId)
            .gte(QStringLiteral("clock_in"), start)
            .lte(QStringLiteral("clock_in"), end)
            .notFilter(QStringLiteral("clock_out"), QStringLiteral("is"), QJsonValue());
    };
    const QString table = attendance::kShiftRoster;
    const QString columns = QStringLiteral("*");
    const QString order = QStringLiteral("clock_in");
    const QJsonArray rows = co_await paged_reads::readAll(m_db, table, columns, filter, order);
    QList<ShiftRecord> out;
    for (const QJsonValue &value : rows) {
        QJsonObject row = value.toObject();
        // A missing or null user_id becomes an empty string, so fromRow finds a string there for
        // every row.
        if (!row.value(QStringLiteral("user_id")).isString()) row.insert(QStringLiteral("user_id"), QString());
        if (auto s = ShiftRecord::fromRow(row, QString())) out << *s;
    }
    co_return out;
}

QCoro::Task<PayrollEvaluationResult> PayrollEvaluationService::evaluatePeriod(QString fromDate, QString periodId,
                                                                              QString periodStatus, QString storeId,
                                                                              QString toDate) const {
    // Made before the first co_await, while the service still exists, so that it can tell
    // afterwards whether the service or the client has gone.
    const AwaitGuard guard(this, m_dbAlive);
    try {
        const QList<PayrollRecordModel> stored = co_await storedRecords(storeId, periodId);
        // A closed period is answered from its stored records alone, so later changes to shifts or
        // salary configurations do not alter it.
        if (periodStatus == QLatin1String("approved") || periodStatus == QLatin1String("paid"))
            co_return payroll::storedResult(stored);
        // What follows uses m_db, a member of this service, so the guard must be asked after the
        // wait and before that use. The same holds for each later require().
        guard.require();
        const StaffService staff(m_db);
        const QList<StaffMember> members = co_await staff.getStaffList(storeId);
        guard.require();
        const QList<StaffSalaryConfig> configs = co_await salaryConfigs(storeId);
        payroll::EvaluationInputs in;
        in.storeId = storeId;
        in.periodId = periodId;
        in.from = dateOf(fromDate);
        in.to = dateOf(toDate);
        // Reached only by periods that are still worked out; an approved or paid one has returned
        // without its dates being parsed.
        if (!in.from.isValid() || !in.to.isValid())
            throw AppException(QStringLiteral("Ngày của kỳ lương không hợp lệ: ") + fromDate + QStringLiteral(" – ") + toDate);
        in.stored = stored;
        for (const StaffMember &m : members) in.directory << payroll::EvaluatedMember{m.id, m.name, m.role};
        in.configs = configs;
        guard.require();
        in.shifts = co_await closedShifts(storeId, in.from, in.to);
        co_return payroll::evaluate(in, newRecordId, Clock::now());
    } catch (...) {
        // Every failure in the try block ends up here, the date error above included, and leaves
        // as one AppException with the cause in brackets. No member is touched, as the service may
        // be gone by now.
        const QString cause = errorText(std::current_exception());
        qDebug().noquote() << QStringLiteral("[PayrollEvaluationService] evaluatePeriod error: ") + cause;
        throw AppException(QStringLiteral("Lỗi tính toán lương (") + cause + QStringLiteral(")"));
    }
}
