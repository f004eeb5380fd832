/*
 * Reads and writes a store's payroll data through PostgREST queries run as QCoro coroutines.
 * Salary settings are read per store or per person and saved with a conflict key of store and
 * user; the reads log a failure and answer with nothing, while the saves throw. A new period is
 * written as a draft, then its records are evaluated and upserted, its total is stored, and the
 * finished row is read back. Listing periods recalculates those still in draft or review and shows
 * the others as stored. Late arrival and monthly earnings join rows from two reads and leave the
 * arithmetic to shiftpay.
 */
#include "modules/tinhluong/repository/tinhluong_repositories.h"

#include <QDebug>
#include <QJsonArray>

#include "core/clock/clock.h"
#include "core/repositories/payroll_evaluation_service.h"
#include "core/services/postgrest_query.h"
#include "core/services/staff_service.h"
#include "core/services/supabase_client.h"
#include "core/utils/app_error.h"
#include "core/utils/app_logger.h"

namespace {

// A read that matched no row brings back data that is not an object. Turning that into nullopt
// lets callers tell "no row" from a row that merely lacks fields, which toObject() alone would
// blur into an empty object.
std::optional<QJsonObject> objectOf(const QJsonValue &data) {
    if (data.isObject()) return data.toObject();
    return std::nullopt;
}

}  // namespace

// An empty list can mean no rows, no client, no store id or a failed read: the catch block logs
// the error and does not pass it on.
QCoro::Task<QList<StaffSalaryConfig>> StaffSalaryConfigRepo::fetchAll() const {
    if (!m_db || m_storeId.isEmpty()) co_return {};
    try {
        PostgrestQuery q = m_db->from(QStringLiteral("staff_salary_configs"));
        q.select(QStringLiteral("*")).eq(QStringLiteral("store_id"), m_storeId).order(QStringLiteral("staff_name"), false, false);
        const PostgrestResponse r = co_await q.execute();
        QList<StaffSalaryConfig> out;
        for (const QJsonValue &v : r.data.toArray()) {
            // A row that fromMap turns down is left out, so the list can be shorter than the
            // answer.
            if (const auto c = StaffSalaryConfig::fromMap(v.toObject())) out << *c;
        }
        co_return out;
    } catch (...) {
        qDebug().noquote() << "[SalaryCfg] fetchAll error: " + errorText(std::current_exception());
        co_return {};
    }
}

// The nullopt result covers a missing configuration as well as a missing client, a missing store
// id and a failed request, so callers must be able to go on without a configuration.
QCoro::Task<std::optional<StaffSalaryConfig>> StaffSalaryConfigRepo::fetchByUserId(QString userId) const {
    if (!m_db || m_storeId.isEmpty()) co_return std::nullopt;
    try {
        PostgrestQuery q = m_db->from(QStringLiteral("staff_salary_configs"));
        // Both filters are needed for a single row: upsert identifies a configuration by store and
        // user together, so the user id alone is not its key.
        q.select(QStringLiteral("*")).eq(QStringLiteral("store_id"), m_storeId).eq(QStringLiteral("user_id"), userId).maybeSingle();
        const PostgrestResponse r = co_await q.execute();
        const auto row = objectOf(r.data);
        if (!row) co_return std::nullopt;
        co_return StaffSalaryConfig::fromMap(*row);
    } catch (...) {
        qDebug().noquote() << "[SalaryCfg] fetchByUserId error: " + errorText(std::current_exception());
        co_return std::nullopt;
    }
}

// Unlike the reads above, a save must not fail quietly: missing store, missing client and request
// errors all reach the caller. The user action is logged after the request has succeeded, so a
// failed save leaves no entry.
QCoro::Task<> StaffSalaryConfigRepo::upsert(StaffSalaryConfig config) const {
    if (m_storeId.isEmpty()) throw StateError(QStringLiteral("Không xác định được cửa hàng để lưu cấu hình lương."));
    if (!m_db) throw StateError(QStringLiteral("Không thể kết nối cơ sở dữ liệu server."));
    // Replaces whatever store the caller put in the configuration, so the row is always written
    // under this repository's store.
    config.storeId = m_storeId;
    QJsonObject row = config.toRow();
    row.insert(QStringLiteral("updated_at"), Clock::now().toUTC().toString(Qt::ISODateWithMs));
    PostgrestQuery q = m_db->from(QStringLiteral("staff_salary_configs"));
    // The conflict key makes a second save for the same person in the same store update the
    // existing row instead of adding another.
    q.upsert(row, QStringLiteral("store_id,user_id"));
    co_await q.execute();
    AppLogger::logUserAction(QStringLiteral("Cấu hình lương nhân viên [") + config.staffName + QLatin1Char(']'),
                             QJsonObject{{QStringLiteral("user_id"), config.userId}}, QStringLiteral("payroll"));
}

// Works in two reads: the person's shift assignment for the day, then the template that the
// assignment points to. No client, no assignment, no template and any exception in the block all
// end in a default result, so a clock-in is not stopped by a failed lookup.
QCoro::Task<LateDetectionResult> ShiftTemplateRepository::detectLateArrival(QDateTime clockInLocal, QString storeId,
                                                                           QString userId) const {
    if (!m_db) co_return LateDetectionResult{};
    try {
        // The assignment is searched by local calendar day, not by UTC day. In a UTC+7 zone, a
        // clock-in at 23:30 UTC on 1 March is 06:30 on 2 March, so the assignment of 2 March is
        // used.
        const QString day = clockInLocal.toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd"));
        PostgrestQuery a = m_db->from(QStringLiteral("shift_assignments"));
        a.select(QStringLiteral("id, template_id"))
            .eq(QStringLiteral("store_id"), storeId)
            .eq(QStringLiteral("user_id"), userId)
            .eq(QStringLiteral("assigned_date"), day)
            .maybeSingle();
        const PostgrestResponse ar = co_await a.execute();
        const auto assignment = objectOf(ar.data);
        if (!assignment) co_return LateDetectionResult{};
        const QString templateId = assignment->value(QStringLiteral("template_id")).toString();
        PostgrestQuery t = m_db->from(QStringLiteral("shift_templates"));
        t.select(QStringLiteral("start_time, late_grace_minutes")).eq(QStringLiteral("id"), templateId).maybeSingle();
        const PostgrestResponse tr = co_await t.execute();
        const auto tmpl = objectOf(tr.data);
        if (!tmpl) co_return LateDetectionResult{};
        // A null or non-numeric grace is passed on as nullopt. Calling toInt() directly would turn
        // it into 0, which could not be told from a template that really allows zero minutes.
        const QJsonValue grace = tmpl->value(QStringLiteral("late_grace_minutes"));
        std::optional<LateDetectionResult> result =
            shiftpay::lateAgainst(clockInLocal, tmpl->value(QStringLiteral("start_time")).toString(),
                                  grace.isDouble() ? std::optional<int>(grace.toInt()) : std::nullopt);
        // Thrown inside the try block on purpose of control flow: an unreadable start time takes
        // the same way out as a failed request, with a log line and a default result.
        if (!result) throw StateError(QStringLiteral("start_time không đọc được"));
        // The ids are added after the comparison has succeeded, so the default results returned on
        // the other paths do not get them.
        result->templateId = templateId;
        result->assignmentId = assignment->value(QStringLiteral("id")).toString();
        co_return *result;
    } catch (...) {
        qDebug().noquote() << "[ShiftTemplateRepository] detectLateArrival error: " + errorText(std::current_exception());
        co_return LateDetectionResult{};
    }
}

// Reads the configuration first, then the shifts, and hands both to sumMonth. A person without a
// configuration is not an error here: the empty optional is passed on. The month is chosen by the
// local date of monthLocal.
QCoro::Task<RealtimeMonthlyEarnings> TinhLuongRepository::fetchRealtimeMonthlyEarnings(QString userId, QDateTime monthLocal) const {
    const StaffSalaryConfigRepo configs(m_db, m_storeId);
    const std::optional<StaffSalaryConfig> config = co_await configs.fetchByUserId(userId);
    const StaffService staff(m_db);
    const QList<ShiftRecord> shifts = co_await staff.getShifts(300, m_storeId, userId);
    co_return shiftpay::sumMonth(shifts, config, monthLocal.toLocalTime().date());
}

// Sends the whole batch in one request. The store and client checks come before the test for an
// empty list, so a missing store throws even when there is nothing to save; an empty list
// otherwise returns without a request or a log entry.
QCoro::Task<> StaffSalaryConfigRepo::upsertMany(QList<StaffSalaryConfig> configs) const {
    if (m_storeId.isEmpty()) throw StateError(QStringLiteral("Không xác định được cửa hàng để lưu cấu hình lương."));
    if (!m_db) throw StateError(QStringLiteral("Không thể kết nối cơ sở dữ liệu server."));
    if (configs.isEmpty()) co_return;
    // Taken once before the loop, so the rows of one batch share the same updated_at.
    const QString now = Clock::now().toUTC().toString(Qt::ISODateWithMs);
    QJsonArray rows;
    // The list was passed by value, so setting the store through this reference changes the
    // coroutine's own copy and not the caller's list.
    for (StaffSalaryConfig &c : configs) {
        c.storeId = m_storeId;
        QJsonObject row = c.toRow();
        row.insert(QStringLiteral("updated_at"), now);
        rows << row;
    }
    PostgrestQuery q = m_db->from(QStringLiteral("staff_salary_configs"));
    q.upsert(rows, QStringLiteral("store_id,user_id"));
    co_await q.execute();
    AppLogger::logUserAction(QStringLiteral("Áp dụng chính sách lương cho ") + QString::number(configs.size()) + QStringLiteral(" nhân viên"),
                             QJsonObject{}, QStringLiteral("payroll"));
}

// A failure to read the list itself goes up to the caller. A failure to evaluate one period is
// caught inside the loop and affects that period's figures alone.
QCoro::Task<QList<PayrollPeriodModel>> TinhLuongRepository::fetchPeriods() const {
    if (!m_db || m_storeId.isEmpty()) co_return {};
    PostgrestQuery q = m_db->from(QStringLiteral("payroll_periods"));
    q.select(QStringLiteral("*")).eq(QStringLiteral("store_id"), m_storeId).order(QStringLiteral("created_at"), false);
    const PostgrestResponse r = co_await q.execute();
    const PayrollEvaluationService evaluation(m_db);
    QList<PayrollPeriodModel> out;
    for (const QJsonValue &v : r.data.toArray()) {
        const auto period = PayrollPeriodModel::fromMap(v.toObject());
        if (!period) continue;
        // Amounts can still change in these two statuses, so they are recalculated below. A period
        // in any other status, such as approved or paid, keeps the figures saved with it.
        if (period->status != QLatin1String("draft") && period->status != QLatin1String("pending_review")) {
            out << *period;
            continue;
        }
        try {
            const PayrollEvaluationResult live =
                co_await evaluation.evaluatePeriod(period->fromDate, period->id, period->status, m_storeId, period->toDate);
            // The live figures go into a copy for the caller; this method writes nothing back to
            // the period row.
            out << period->copyWith(live.total, live.hasDelta, live.delta);
        } catch (...) {
            qDebug().noquote() << QStringLiteral("[TinhLuong] Bỏ qua live evaluation kỳ ") + period->id +
                                      QStringLiteral(", dùng snapshot đã lưu: ") + errorText(std::current_exception());
            // The stored row still goes into the list, so a period whose evaluation failed stays
            // visible with its last saved total.
            out << *period;
        }
    }
    co_return out;
}

QCoro::Task<int> TinhLuongRepository::openDisputesCount() const {
    if (!m_db || m_storeId.isEmpty()) co_return 0;
    PostgrestQuery q = m_db->from(QStringLiteral("payroll_disputes"));
    q.select(QStringLiteral("id")).eq(QStringLiteral("store_id"), m_storeId).eq(QStringLiteral("status"), QStringLiteral("open")).count().head();
    const PostgrestResponse r = co_await q.execute();
    // The query is built with count() and head(), so the answer is taken from the count field and
    // not from rows. An answer without a count is reported as 0.
    co_return int(r.count.value_or(0));
}

// Failures come back in the result's error text instead of as an exception, so callers must look
// at the result. The period row has to exist before generation, which reads its status and updates
// its total by id.
QCoro::Task<TinhLuongRepository::PeriodCreation> TinhLuongRepository::createPeriodWithResult(QString fromDate, QString name,
                                                                                             QString toDate,
                                                                                             QString periodId) const {
    PeriodCreation out;
    try {
        if (!m_db || m_storeId.isEmpty()) throw StateError(QStringLiteral("Không xác định được cửa hàng hiện tại."));
        const QJsonObject row{{QStringLiteral("id"), periodId},
                              {QStringLiteral("store_id"), m_storeId},
                              {QStringLiteral("name"), name},
                              {QStringLiteral("period_type"), QStringLiteral("monthly")},
                              {QStringLiteral("from_date"), fromDate},
                              {QStringLiteral("to_date"), toDate},
                              {QStringLiteral("status"), QStringLiteral("draft")}};
        // The period's own id again (a retry after a lost answer) is no second period.
        PostgrestQuery insert = m_db->from(QStringLiteral("payroll_periods"));
        insert.upsert(row, QStringLiteral("id"), true);
        co_await insert.execute();
        const qint64 total = co_await autoGenerateRecordsForPeriod(fromDate, periodId, m_storeId, toDate);
        PostgrestQuery read = m_db->from(QStringLiteral("payroll_periods"));
        read.select(QStringLiteral("*")).eq(QStringLiteral("id"), periodId).single();
        const PostgrestResponse r = co_await read.execute();
        out.period = PayrollPeriodModel::fromMap(r.data.toObject());
        // The total that generation returned is put on the model, so the caller sees the amount
        // just calculated.
        if (out.period) out.period->totalAmount = total;
        AppLogger::logUserAction(QStringLiteral("Tạo kỳ lương mới [") + name + QLatin1Char(']'),
                                 QJsonObject{{QStringLiteral("period_id"), periodId}}, QStringLiteral("payroll"));
    } catch (...) {
        out.period.reset();
        out.error = errorText(std::current_exception(), ErrorForm::Message);
        // A failure always carries some text, even when the exception had none, so an empty error
        // cannot be mistaken for success.
        if (out.error.isEmpty()) out.error = QStringLiteral("Lỗi máy chủ");
    }
    co_return out;
}

// Checks the status, evaluates the period, upserts the records and then stores the total, in that
// order. Exceptions pass through to the caller; createPeriodWithResult turns them into its error
// text.
QCoro::Task<qint64> TinhLuongRepository::autoGenerateRecordsForPeriod(QString fromDate, QString periodId, QString storeId,
                                                                      QString toDate) const {
    if (!m_db) throw StateError(QStringLiteral("Không thể kết nối cơ sở dữ liệu server."));
    PostgrestQuery status = m_db->from(QStringLiteral("payroll_periods"));
    status.select(QStringLiteral("status")).eq(QStringLiteral("id"), periodId).maybeSingle();
    const PostgrestResponse s = co_await status.execute();
    const QString current = s.data.toObject().value(QStringLiteral("status")).toString(QStringLiteral("draft"));
    // Checked before the evaluation and the writes, so the records and total of an approved or
    // paid period stay as they were settled.
    if (current == QLatin1String("approved") || current == QLatin1String("paid"))
        throw AppException(QStringLiteral("Không thể thay đổi dữ liệu vì kỳ lương đã được duyệt hoặc chi trả."));
    const PayrollEvaluationService evaluation(m_db);
    const PayrollEvaluationResult result = co_await evaluation.evaluatePeriod(fromDate, periodId, current, storeId, toDate);
    // With no records the upsert request is skipped, yet the total is still written below, so an
    // earlier amount does not remain on an empty period.
    if (!result.records.isEmpty()) {
        QJsonArray rows;
        for (const PayrollRecordModel &r : result.records) rows << r.toUpsertRow();
        PostgrestQuery upsert = m_db->from(QStringLiteral("payroll_records"));
        // Generating again overwrites records that have the same id instead of adding a second
        // set.
        upsert.upsert(rows, QStringLiteral("id"));
        co_await upsert.execute();
    }
    PostgrestQuery total = m_db->from(QStringLiteral("payroll_periods"));
    total.update(QJsonObject{{QStringLiteral("total_amount"), result.total}}).eq(QStringLiteral("id"), periodId);
    co_await total.execute();
    AppLogger::logUserAction(QStringLiteral("Tổng hợp dữ liệu kỳ lương"),
                             QJsonObject{{QStringLiteral("period_id"), periodId}, {QStringLiteral("total"), result.total}},
                             QStringLiteral("payroll"));
    co_return result.total;
}
