/*
 * Carries a store's payroll periods from creation through generation, status changes and payment
 * to staff confirmation, payslips and disputes. Methods that use the database client across
 * several waits copy the client pointer first and check an AwaitGuard before using it again, since
 * the client or the repository may be gone by then. Periods in draft or pending_review are
 * evaluated live, while later ones are read from stored records. Generation refuses a locked
 * period, upserts the records one by one and writes the total last. Some reads turn failures into
 * an empty or failed result, whereas payment and status writes throw when no row was changed.
 */
#include "modules/tinhluong/repository/tinhluong_repository.h"

#include <QDebug>
#include <QJsonArray>

#include "core/clock/clock.h"
#include "core/models/shift_record.h"
#include "core/repositories/paged_reads.h"
#include "modules/tinhluong/services/payroll_evaluation_service.h"
#include "core/services/postgrest_query.h"
#include "core/services/staff_service.h"
#include "core/services/supabase_client.h"
#include "core/utils/app_error.h"
#include "core/utils/app_logger.h"
#include "core/utils/await_guard.h"

namespace {

// Built outside the coroutines: GCC 12 may free an initializer list kept across a suspension.
QJsonObject oneField(const QString &key, const QString &value) { return QJsonObject{{key, value}}; }

// The weak pointer watches the client without keeping it alive. A null client gives an empty weak
// pointer, which counts as expired from the start.
std::weak_ptr<const int> aliveOf(const SupabaseClient *db) { return db ? db->alive() : std::weak_ptr<const int>(); }

}  // namespace


// The liveness token is taken here, so db must be null or point to a living client at
// construction. Later it is the token, not the raw pointer, that can tell whether the client still
// exists.
TinhLuongRepository::TinhLuongRepository(SupabaseClient *db, QString storeId)
    : m_db(db), m_dbAlive(aliveOf(db)), m_storeId(std::move(storeId)) {}


// Awaits the configuration, then the shifts, and lets sumMonth combine them. A missing
// configuration is passed on as an empty optional and does not stop the calculation.
QCoro::Task<RealtimeMonthlyEarnings> TinhLuongRepository::fetchRealtimeMonthlyEarnings(QString userId, QDateTime monthLocal) const {
    // Copied before the first wait: the repository is its caller's, the client the root's.
    SupabaseClient *const db = m_db;
    const QString ownStoreId = m_storeId;
    const AwaitGuard guard(m_dbAlive);
    const StaffSalaryConfigRepo configs(db, ownStoreId);
    const std::optional<StaffSalaryConfig> config = co_await configs.fetchByUserId(userId);
    // The client may have been destroyed during the wait above. This check must stay ahead of
    // StaffService, which is built on the raw pointer.
    guard.require();
    const StaffService staff(db);
    const QList<ShiftRecord> shifts = co_await staff.getShifts(300, ownStoreId, userId);
    // Converted to local time before the date is taken: a moment late on the last day of a month
    // in UTC can already belong to the next month locally.
    co_return shiftpay::sumMonth(shifts, config, monthLocal.toLocalTime().date());
}


// Errors from reading the list reach the caller, while an evaluation error is handled per period
// inside the loop. Evaluations run one after another, so the result keeps the order of the answer,
// less the rows that could not be parsed.
QCoro::Task<QList<PayrollPeriodModel>> TinhLuongRepository::fetchPeriods() const {
    // Copied before the first wait: the repository is its caller's, the client the root's.
    SupabaseClient *const db = m_db;
    const QString ownStoreId = m_storeId;
    const AwaitGuard guard(m_dbAlive);
    if (!db || ownStoreId.isEmpty()) co_return {};
    PostgrestQuery q = db->from(QStringLiteral("payroll_periods"));
    q.select(QStringLiteral("*")).eq(QStringLiteral("store_id"), ownStoreId).order(QStringLiteral("created_at"), false);
    // Made while the client is surely there: it takes the client's liveness token.
    const PayrollEvaluationService evaluation(db);
    const PostgrestResponse r = co_await q.execute();
    QList<PayrollPeriodModel> out;
    for (const QJsonValue &v : r.data.toArray()) {
        const auto period = PayrollPeriodModel::fromMap(v.toObject());
        if (!period) continue;
        // Draft and pending_review periods can still change, so they go on to a live evaluation.
        // The others are passed through with their stored figures and cost no further request.
        if (period->status != QLatin1String("draft") && period->status != QLatin1String("pending_review")) {
            out << *period;
            continue;
        }
        // Outside the evaluation's fallback: a gone client is no failed evaluation.
        guard.require();
        try {
            const PayrollEvaluationResult live =
                co_await evaluation.evaluatePeriod(period->fromDate, period->id, period->status, ownStoreId, period->toDate);
            // Shows the live total and its difference from the stored one on a copy; the database
            // row is not updated by listing.
            out << period->copyWith(live.total, live.hasDelta, live.delta);
        } catch (...) {
            qDebug().noquote() << QStringLiteral("[TinhLuong] Bỏ qua live evaluation kỳ ") + period->id +
                                      QStringLiteral(", dùng snapshot đã lưu: ") + errorText(std::current_exception());
            // Falls back to the saved figures, so one failed evaluation neither hides its period
            // nor ends the loop.
            out << *period;
        }
    }
    co_return out;
}

// Asks for a count of the store's open disputes rather than the rows. Without a client or store
// the answer is 0, but a failed request throws.
QCoro::Task<int> TinhLuongRepository::openDisputesCount() const {
    if (!m_db || m_storeId.isEmpty()) co_return 0;
    PostgrestQuery q = m_db->from(QStringLiteral("payroll_disputes"));
    q.select(QStringLiteral("id")).eq(QStringLiteral("store_id"), m_storeId).eq(QStringLiteral("status"), QStringLiteral("open")).count().head();
    const PostgrestResponse r = co_await q.execute();
    // An answer that carries no count is treated as zero open disputes.
    co_return int(r.count.value_or(0));
}

// Writes the draft row, reads it back, generates its records and only then hands the period out.
// Reading back before generating means that a missing or unreadable row stops the work before any
// payroll record is written. Every failure in the block is reported through the error text of the
// result.
QCoro::Task<TinhLuongRepository::PeriodCreation> TinhLuongRepository::createPeriodWithResult(QString fromDate, QString name,
                                                                                             QString toDate,
                                                                                             QString periodId) const {
    // Copied before the first wait: the repository is its caller's, the client the root's.
    SupabaseClient *const db = m_db;
    const QString ownStoreId = m_storeId;
    const AwaitGuard guard(m_dbAlive);
    PeriodCreation out;
    try {
        // Thrown inside the try block so that a missing client or store is also returned as error
        // text instead of escaping as an exception.
        if (!db || ownStoreId.isEmpty()) throw StateError(QStringLiteral("Chưa xác định Store ID cửa hàng"));
        const QJsonObject row{{QStringLiteral("id"), periodId},
                              {QStringLiteral("store_id"), ownStoreId},
                              {QStringLiteral("name"), name},
                              {QStringLiteral("period_type"), QStringLiteral("monthly")},
                              {QStringLiteral("from_date"), fromDate},
                              {QStringLiteral("to_date"), toDate},
                              {QStringLiteral("status"), QStringLiteral("draft")}};
        // The period's own id again (a retry after a lost answer) is no second period.
        PostgrestQuery insert = db->from(QStringLiteral("payroll_periods"));
        insert.upsert(row, QStringLiteral("id"), true);
        co_await insert.execute();
        guard.require();
        PostgrestQuery read = db->from(QStringLiteral("payroll_periods"));
        read.select(QStringLiteral("*")).eq(QStringLiteral("id"), periodId).maybeSingle();
        const PostgrestResponse r = co_await read.execute();
        // With maybeSingle an absent row arrives as data that is not an object. It becomes an
        // empty optional here, so absent and unparseable rows share the error raised below.
        std::optional<PayrollPeriodModel> period =
            r.data.isObject() ? PayrollPeriodModel::fromMap(r.data.toObject()) : std::optional<PayrollPeriodModel>();
        if (!period) throw AppException(QStringLiteral("Dữ liệu trả về rỗng từ máy chủ"));
        guard.require();
        // Generation runs on a repository held in this coroutine's own frame. Calling it on this
        // object would depend on the caller still keeping it after the waits above.
        const TinhLuongRepository generator(db, ownStoreId);
        const qint64 total = co_await generator.autoGenerateRecordsForPeriod(fromDate, periodId, ownStoreId, toDate);
        AppLogger::logUserAction(QStringLiteral("Tạo kỳ lương mới [") + name + QLatin1Char(']'),
                                 oneField(QStringLiteral("period_id"), periodId), QStringLiteral("payroll"));
        // The model was read before generation, so its total is out of date by now and is replaced
        // with the amount just calculated.
        period->totalAmount = total;
        out.period = std::move(period);
    } catch (...) {
        out.period.reset();
        out.error = errorText(std::current_exception(), ErrorForm::Message);
        qDebug().noquote() << QStringLiteral("[TinhLuong] createPeriod error: ") + out.error;
        // Comes after the log line, which therefore shows the original text; the caller gets a
        // non-empty message for every failure.
        if (out.error.isEmpty()) out.error = QStringLiteral("Lỗi máy chủ");
    }
    co_return out;
}

// Completes normally when the period may still be changed and throws otherwise. A period that
// cannot be found is refused as well, so callers that get past this wait know that the row existed
// and was not approved or paid at the time of the read.
QCoro::Task<> TinhLuongRepository::guardPeriodByPeriodId(QString periodId) const {
    if (!m_db) throw StateError(QStringLiteral("Không thể kết nối cơ sở dữ liệu server."));
    PostgrestQuery q = m_db->from(QStringLiteral("payroll_periods"));
    q.select(QStringLiteral("status")).eq(QStringLiteral("id"), periodId).maybeSingle();
    const PostgrestResponse r = co_await q.execute();
    if (!r.data.isObject()) throw AppException(QStringLiteral("Không tìm thấy kỳ lương"));
    const QString status = r.data.toObject().value(QStringLiteral("status")).toString();
    if (status == QLatin1String("approved") || status == QLatin1String("paid"))
        throw AppException(QStringLiteral("Không thể thay đổi dữ liệu vì kỳ lương đã được duyệt hoặc chi trả."));
}

namespace {

QJsonObject totalChange(qint64 total) { return QJsonObject{{QStringLiteral("total_amount"), total}}; }

QJsonObject generationLog(const QString &periodId, qsizetype count) {
    return QJsonObject{{QStringLiteral("period_id"), periodId}, {QStringLiteral("record_count"), count}};
}

QJsonObject paymentLog(const QString &recordId) { return oneField(QStringLiteral("record_id"), recordId); }

QJsonObject statusLog(const QString &periodId, const QString &status) {
    return QJsonObject{{QStringLiteral("period_id"), periodId}, {QStringLiteral("new_status"), status}};
}

// Converting to UTC first makes the text independent of the device's time zone: 06:30 on 2 March
// in UTC+7 becomes 23:30 on 1 March with a closing Z.
QString nowIso() { return Clock::now().toUTC().toString(Qt::ISODateWithMs); }

// A write that reached no row of this device's reach (another store's, or gone) did nothing.
void requireRow(const PostgrestResponse &r) {
    // Works only for updates that ask for the changed rows back. Without Returning::Representation
    // the answer would hold no rows and a successful write would be reported as a miss.
    if (r.data.toArray().isEmpty()) throw AppException(QStringLiteral("Không tìm thấy dữ liệu cần cập nhật."));
}

}  // namespace

// The lock is tested twice, once by the guard and once on a fresh read of the row, because the
// period can be approved between the two. Records are stored before the total, so a failure part
// of the way leaves the earlier total in place; running again overwrites the records already
// stored, as they are matched by id.
QCoro::Task<qint64> TinhLuongRepository::autoGenerateRecordsForPeriod(QString fromDate, QString periodId, QString storeId,
                                                                      QString toDate) const {
    // Copied before the first wait: the repository is its caller's, the client the root's.
    SupabaseClient *const db = m_db;
    const AwaitGuard guard(m_dbAlive);
    // Kept outside the try block, so its messages about a locked or missing period reach the
    // caller without the prefix added in the catch block. It also throws on a null client, which
    // is why db needs no null test further down.
    co_await guardPeriodByPeriodId(periodId);
    try {
        guard.require();
        PostgrestQuery read = db->from(QStringLiteral("payroll_periods"));
        read.select(QStringLiteral("status, total_amount"))
            .eq(QStringLiteral("store_id"), storeId)
            .eq(QStringLiteral("id"), periodId)
            .maybeSingle();
        const PostgrestResponse s = co_await read.execute();
        const QJsonObject row = s.data.toObject();
        const QString status = row.value(QStringLiteral("status")).toString(QStringLiteral("draft"));
        // The read above was another wait, so the client is checked again before the evaluation
        // service takes it.
        guard.require();
        const PayrollEvaluationService evaluation(db);
        const PayrollEvaluationResult result = co_await evaluation.evaluatePeriod(fromDate, periodId, status, storeId, toDate);
        // Reached when the period was locked after the guard had looked. The stored total is
        // returned and the fresh evaluation is dropped, so neither the records nor the total of a
        // settled period are touched.
        if (status == QLatin1String("approved") || status == QLatin1String("paid")) {
            qDebug().noquote() << QStringLiteral("[TinhLuong] autoGenerateRecordsForPeriod bị từ chối do kỳ đã lock: ") + status;
            co_return shiftpay::roundHalfAway(row.value(QStringLiteral("total_amount")).toDouble());
        }
        // One request per record, each awaited: a refusal stops at the member it names.
        for (const PayrollRecordModel &record : result.records) {
            // Checked on each pass, since the client can go away during the upsert of the previous
            // record.
            guard.require();
            const QJsonObject upsertRow = record.toUpsertRow();
            PostgrestQuery upsert = db->from(QStringLiteral("payroll_records"));
            // Matching on id lets a repeated generation replace a person's earlier record instead
            // of adding a second one.
            upsert.upsert(upsertRow, QStringLiteral("id"));
            co_await upsert.execute();
        }
        guard.require();
        // Written after the last record has been accepted, so the period does not show a new total
        // while its records are still incomplete.
        const QJsonObject change = totalChange(result.total);
        PostgrestQuery total = db->from(QStringLiteral("payroll_periods"));
        total.update(change).eq(QStringLiteral("store_id"), storeId).eq(QStringLiteral("id"), periodId);
        co_await total.execute();
        AppLogger::logUserAction(QStringLiteral("Tổng hợp dữ liệu kỳ lương"), generationLog(periodId, result.records.size()),
                                 QStringLiteral("payroll"));
        co_return result.total;
    } catch (...) {
        const QString cause = errorText(std::current_exception());
        qDebug().noquote() << QStringLiteral("[TinhLuong] autoGenerateRecordsForPeriod error: ") + cause;
        // Whatever failed inside the block, a vanished client included, leaves as one AppException
        // that keeps the cause in its text. createPeriodWithResult passes that text on as its
        // error.
        throw AppException(QStringLiteral("Lỗi khi tạo dữ liệu lương: ") + cause);
    }
}

// The fields to change come from paymentChange, given the method and the current UTC time. The
// action is logged after requireRow, so an update that matched no record throws and leaves no
// payment entry.
QCoro::Task<> TinhLuongRepository::markRecordPaid(QString recordId, QString method) const {
    if (!m_db) throw StateError(QStringLiteral("Không thể kết nối cơ sở dữ liệu server."));
    const QJsonObject change = payroll_workflow::paymentChange(method, nowIso());
    PostgrestQuery q = m_db->from(QStringLiteral("payroll_records"));
    // An update that matches nothing is not an error for PostgREST. Asking for the changed rows,
    // cut down to their id, is what lets requireRow notice it.
    q.update(change, PostgrestQuery::Returning::Representation).select(QStringLiteral("id")).eq(QStringLiteral("id"), recordId);
    const PostgrestResponse r = co_await q.execute();
    requireRow(r);
    AppLogger::logUserAction(QStringLiteral("Thanh toán lương cá nhân"), paymentLog(recordId), QStringLiteral("payroll"));
}

// Which fields go with a status is left to periodStatusChange; this method supplies the time,
// sends the update and insists that a row was changed. The log entry follows that check, so it
// records changes that took place.
QCoro::Task<> TinhLuongRepository::updatePeriodStatus(QString periodId, QString status) const {
    if (!m_db) throw StateError(QStringLiteral("Không thể kết nối cơ sở dữ liệu server."));
    const QJsonObject change = payroll_workflow::periodStatusChange(status, nowIso());
    PostgrestQuery q = m_db->from(QStringLiteral("payroll_periods"));
    // The returned id serves only as proof for requireRow that the period was found and updated.
    q.update(change, PostgrestQuery::Returning::Representation).select(QStringLiteral("id")).eq(QStringLiteral("id"), periodId);
    const PostgrestResponse r = co_await q.execute();
    requireRow(r);
    AppLogger::logUserAction(QStringLiteral("Cập nhật trạng thái kỳ lương [") + status + QLatin1Char(']'), statusLog(periodId, status),
                             QStringLiteral("payroll"));
}

// Compares the shifts of a date range with the store's salary configurations. Errors are logged
// and answered with PayrollReadiness::failed(), so the caller receives a result in either case and
// has to handle the failed one.
QCoro::Task<PayrollReadiness> TinhLuongRepository::evaluateReadiness(QString fromDate, QString storeId, QString toDate) const {
    // Copied before the first wait: the repository is its caller's, the client the root's.
    SupabaseClient *const db = m_db;
    const AwaitGuard guard(m_dbAlive);
    try {
        if (!db) throw StateError(QStringLiteral("Không thể kết nối cơ sở dữ liệu server."));
        const std::optional<QDate> from = payroll_workflow::splitDate(fromDate);
        const std::optional<QDate> to = payroll_workflow::splitDate(toDate);
        // Both ends must be readable, because the optionals are dereferenced just below.
        if (!from || !to) throw AppException(QStringLiteral("Ngày không hợp lệ: ") + fromDate + QStringLiteral(" – ") + toDate);
        // Both bounds are turned into UTC text before they are compared with clock_in. The filter
        // includes the bounds themselves, so a shift that starts exactly at either end is counted.
        const QString start = payroll::rangeStart(*from).toUTC().toString(Qt::ISODateWithMs);
        const QString end = payroll::rangeEnd(*to).toUTC().toString(Qt::ISODateWithMs);
        // A month of a busy store passes the table interface's row cap: read it page by page.
        const paged_reads::Filter filter = [storeId, start, end](PostgrestQuery &q) {
            q.eq(QStringLiteral("store_id"), storeId).gte(QStringLiteral("clock_in"), start).lte(QStringLiteral("clock_in"), end);
        };
        const QString table = attendance::kShiftRoster;
        const QString columns = QStringLiteral("*");
        // Reading by pages needs a fixed sort order; otherwise rows could move between pages and
        // be read twice or missed.
        const QString order = QStringLiteral("clock_in");
        const QJsonArray rows = co_await paged_reads::readAll(db, table, columns, filter, order);
        guard.require();
        // Uses the storeId argument, as the shift filter does, and not the repository's own store,
        // so shifts and configurations come from the same store.
        const StaffSalaryConfigRepo configs(db, storeId);
        const QList<StaffSalaryConfig> all = co_await configs.fetchAll();
        co_return payroll_workflow::readinessOf(rows, all);
    } catch (...) {
        qDebug().noquote() << QStringLiteral("[TinhLuong] evaluateReadiness error: ") + errorText(std::current_exception());
        co_return PayrollReadiness::failed();
    }
}

// Has two sources. For a draft or pending_review period the records are calculated now and
// returned without being saved; for any other status they are the stored rows. The period row is
// read first because its status decides which way to go.
QCoro::Task<QList<PayrollRecordModel>> TinhLuongRepository::fetchRecords(QString periodId) const {
    // Copied before the first wait: the repository is its caller's, the client the root's.
    SupabaseClient *const db = m_db;
    const QString ownStoreId = m_storeId;
    const AwaitGuard guard(m_dbAlive);
    if (!db) throw StateError(QStringLiteral("Không thể kết nối cơ sở dữ liệu server."));
    PostgrestQuery read = db->from(QStringLiteral("payroll_periods"));
    read.select(QStringLiteral("*")).eq(QStringLiteral("id"), periodId).maybeSingle();
    const PostgrestResponse p = co_await read.execute();
    guard.require();
    if (!p.data.isObject()) throw AppException(QStringLiteral("Không tìm thấy kỳ lương ") + periodId);
    const QJsonObject row = p.data.toObject();
    // A status that is missing or not a string counts as draft and so leads to the live
    // evaluation.
    const QString status = row.value(QStringLiteral("status")).toString(QStringLiteral("draft"));
    if (status == QLatin1String("draft") || status == QLatin1String("pending_review")) {
        // Tested here and not at the top because only the evaluation needs the store id; stored
        // records are looked up by period id.
        if (ownStoreId.isEmpty()) throw AppException(QStringLiteral("Không xác định được cửa hàng (storeId = null)"));
        const PayrollEvaluationService evaluation(db);
        const QString from = row.value(QStringLiteral("from_date")).toString();
        const QString to = row.value(QStringLiteral("to_date")).toString();
        const PayrollEvaluationResult live = co_await evaluation.evaluatePeriod(from, periodId, status, ownStoreId, to);
        co_return live.records;
    }
    // No wait lies between the last guard check and this use of db on the stored path, so no
    // further check is needed here.
    PostgrestQuery records = db->from(QStringLiteral("payroll_records"));
    records.select(QStringLiteral("*")).eq(QStringLiteral("period_id"), periodId).order(QStringLiteral("staff_name"), false, false);
    const PostgrestResponse r = co_await records.execute();
    QList<PayrollRecordModel> out;
    for (const QJsonValue &v : r.data.toArray())
        if (const auto record = PayrollRecordModel::fromMap(v.toObject())) out << *record;
    co_return out;
}

// The nullopt result stands for a record that is absent or unreadable, but also for a failed
// request or a null client, whose exception is thrown inside the try block. confirmStaffPaid
// relies on this to write its log entry even when the record could not be read.
QCoro::Task<std::optional<PayrollRecordModel>> TinhLuongRepository::fetchRecordById(QString recordId) const {
    try {
        if (!m_db) throw StateError(QStringLiteral("Không thể kết nối cơ sở dữ liệu server."));
        PostgrestQuery q = m_db->from(QStringLiteral("payroll_records"));
        q.select(QStringLiteral("*")).eq(QStringLiteral("id"), recordId).maybeSingle();
        const PostgrestResponse r = co_await q.execute();
        if (!r.data.isObject()) co_return std::nullopt;
        co_return PayrollRecordModel::fromMap(r.data.toObject());
    } catch (...) {
        qDebug().noquote() << QStringLiteral("[TinhLuong] fetchRecordById error: ") + errorText(std::current_exception());
        co_return std::nullopt;
    }
}

namespace {

// The record may be empty: the entry is then still built, with no store id and the word null as
// the amount.
QJsonObject confirmationLog(const std::optional<PayrollRecordModel> &record, const QString &recordId, const QString &staffName,
                            const QString &at) {
    // Fixed notation with one decimal keeps large amounts readable: 5000000 becomes 5000000.0,
    // whereas QString's default format would give 5e+06.
    const QString amount = record ? QString::number(double(record->netPay), 'f', 1) : QStringLiteral("null");
    return QJsonObject{{QStringLiteral("store_id"), record ? record->storeId : QString()},
                       {QStringLiteral("device_id"), QStringLiteral("POS_APP")},
                       {QStringLiteral("staff_name"), staffName},
                       {QStringLiteral("level"), QStringLiteral("INFO")},
                       {QStringLiteral("tag"), QStringLiteral("PAYROLL_STAFF_CONFIRM")},
                       {QStringLiteral("message"), QStringLiteral("Nhân viên ") + staffName + QStringLiteral(" xác nhận đã nhận đủ lương")},
                       {QStringLiteral("details"), QStringLiteral("Record ID: ") + recordId + QStringLiteral(" | Mức lương: ") + amount +
                                                        QStringLiteral("đ")},
                       {QStringLiteral("created_at"), at}};
}

QJsonObject confirmedChange() { return oneField(QStringLiteral("payment_status"), QStringLiteral("paid")); }

}  // namespace

// The update of the record is the part that counts and its failure is thrown. The log entry
// afterwards is best effort: once the payment status is saved, a problem with the log must not
// tell the staff member that the confirmation failed.
QCoro::Task<> TinhLuongRepository::confirmStaffPaid(QString recordId, QString staffName) const {
    // Copied before the first wait: the repository is its caller's, the client the root's.
    SupabaseClient *const db = m_db;
    const QString ownStoreId = m_storeId;
    const AwaitGuard guard(m_dbAlive);
    if (!db) throw StateError(QStringLiteral("Không thể kết nối cơ sở dữ liệu server."));
    // Taken before the first request, so the entry carries the time of the confirmation and not
    // the time when the later reads were done.
    const QString at = nowIso();
    const QJsonObject change = confirmedChange();
    PostgrestQuery q = db->from(QStringLiteral("payroll_records"));
    q.update(change, PostgrestQuery::Returning::Representation).select(QStringLiteral("id")).eq(QStringLiteral("id"), recordId);
    const PostgrestResponse r = co_await q.execute();
    // An empty answer means that no record was changed. This stays outside the try block below,
    // which would otherwise swallow it.
    if (r.data.toArray().isEmpty()) throw AppException(QStringLiteral("PAYROLL_CONFIRM_DENIED: không cập nhật được phiếu lương"));
    try {
        // Placed inside the try block on this path: if the client has gone, the confirmation is
        // already stored and only the log entry is lost.
        guard.require();
        // The record is read through a repository owned by this frame, as the object the method
        // was called on may no longer exist after the update.
        const TinhLuongRepository reader(db, ownStoreId);
        const std::optional<PayrollRecordModel> record = co_await reader.fetchRecordById(recordId);
        guard.require();
        const QJsonObject log = confirmationLog(record, recordId, staffName, at);
        PostgrestQuery insert = db->from(QStringLiteral("app_logs"));
        insert.insert(log);
        co_await insert.execute();
    } catch (...) {
        qDebug().noquote() << QStringLiteral("[TinhLuong] confirmStaffPaid log error: ") + errorText(std::current_exception());
    }
}

// Returns the person's own payslips with the name and dates of their periods. Missing client,
// store or user gives an empty list, but a failed request throws a readable message, so a loading
// error is not shown as having no payslips.
QCoro::Task<QList<MyPayslipEntry>> TinhLuongRepository::fetchMyPayslips(QString userId) const {
    if (!m_db || m_storeId.isEmpty() || userId.isEmpty()) co_return {};
    try {
        PostgrestQuery q = m_db->from(QStringLiteral("payroll_records"));
        // The inner join leaves out records without a period and nests the period's columns in
        // each row under payroll_periods, where the loop picks them up.
        q.select(QStringLiteral("*, payroll_periods!inner(name, from_date, to_date, status)"))
            .eq(QStringLiteral("store_id"), m_storeId)
            .eq(QStringLiteral("user_id"), userId)
            .order(QStringLiteral("created_at"), false);
        const PostgrestResponse r = co_await q.execute();
        QList<MyPayslipEntry> out;
        for (const QJsonValue &v : r.data.toArray()) {
            const QJsonObject row = v.toObject();
            const QJsonObject period = row.value(QStringLiteral("payroll_periods")).toObject();
            const QString status = period.value(QStringLiteral("status")).toString();
            // Payslips of a draft period are withheld, since their amounts are still being worked
            // out; a record first appears here when its period reaches pending_review.
            if (status != QLatin1String("pending_review") && status != QLatin1String("approved") && status != QLatin1String("paid")) continue;
            const auto record = PayrollRecordModel::fromMap(row);
            if (!record) continue;
            out << MyPayslipEntry{*record, period.value(QStringLiteral("name")).toString(), period.value(QStringLiteral("from_date")).toString(),
                                  period.value(QStringLiteral("to_date")).toString()};
        }
        co_return out;
    } catch (...) {
        qDebug().noquote() << QStringLiteral("[myPayslipsProvider] payroll_records error: ") + errorText(std::current_exception());
        throw AppException(QStringLiteral("Không thể tải danh sách phiếu lương. Vui lòng thử lại."));
    }
}

// Hands the rows on as raw JSON without a model. An answer that is not an array becomes an empty
// one, while request errors go to the caller.
QCoro::Task<QJsonArray> TinhLuongRepository::fetchDisputes(QString recordId) const {
    if (!m_db) throw StateError(QStringLiteral("Không thể kết nối cơ sở dữ liệu server."));
    PostgrestQuery q = m_db->from(QStringLiteral("payroll_disputes"));
    q.select(QStringLiteral("*")).eq(QStringLiteral("record_id"), recordId).order(QStringLiteral("created_at"), false);
    const PostgrestResponse r = co_await q.execute();
    co_return r.data.toArray();
}

namespace {

// The record supplies its id and the staff name, whereas the store and the user come from the
// caller, so the row is tied to the store of the repository that submits it.
QJsonObject disputeRow(const QString &storeId, const PayrollRecordModel &record, const QString &userId, const QString &field,
                       const QString &message) {
    return QJsonObject{{QStringLiteral("store_id"), storeId},         {QStringLiteral("record_id"), record.id},
                       {QStringLiteral("user_id"), userId},           {QStringLiteral("staff_name"), record.staffName},
                       {QStringLiteral("field"), field},              {QStringLiteral("message"), message}};
}

}  // namespace

// Checks client, store and user before building the row, with one message for all three. This is a
// plain insert without a conflict key, so submitting the same dispute again sends another row.
// Request errors are not caught here, so completing normally means that the request went through.
QCoro::Task<> TinhLuongRepository::submitDispute(PayrollRecordModel record, QString userId, QString field, QString message) const {
    if (!m_db || m_storeId.isEmpty() || userId.isEmpty()) throw AppException(QStringLiteral("Không thể xác thực người dùng"));
    const QJsonObject row = disputeRow(m_storeId, record, userId, field, message);
    PostgrestQuery q = m_db->from(QStringLiteral("payroll_disputes"));
    q.insert(row);
    co_await q.execute();
}
