/*
 * Feeds payroll data to its watchers: a provider takes the store from the session and passes it
 * with the back-end client to a small coroutine that does the read. Some providers watch the
 * session and rebuild with it; others go through scopedStore, which invalidates them when the
 * account or store changes. A report joins directory, shifts and configurations over a date range,
 * tolerates the failure of those reads, and adds a payroll period's evaluation when its key holds
 * one. Report keys gather in a shared set so that invalidateAllReports can reach them.
 */
#include "modules/tinhluong/providers/tinhluong_providers.h"

#include <QDebug>
#include <QHash>
#include <algorithm>
#include <set>
#include <tuple>

#include "core/clock/clock.h"
#include "core/providers/container/provider_container.h"
#include "core/providers/container/ref.h"
#include "modules/tinhluong/services/payroll_evaluation_service.h"
#include "core/services/staff_service.h"
#include "core/services/app_services.h"
#include "core/providers/session_provider.h"
#include "core/providers/staff_providers.h"
#include "core/services/supabase_client.h"
#include "core/utils/app_error.h"
#include "core/utils/await_guard.h"
#include "core/utils/async_tools.h"
#include "modules/tinhluong/repository/tinhluong_repository.h"

namespace {

using Scope = std::optional<std::pair<QString, std::optional<QString>>>;

// The part of a session that decides whose data is shown. Two sessions with the same user and
// store compare equal here, whatever else in them differs.
Scope scopeOf(const std::optional<SessionData> &session) {
    if (!session) return std::nullopt;
    return std::make_pair(session->userId, session->storeId);
}

// No session and a session without a store both give an empty string, so callers need just one
// isEmpty() check.
QString storeOf(const std::optional<SessionData> &session) { return session ? session->storeId.value_or(QString()) : QString(); }

// The session's store, read for a value that outlives its watchers: another account or store
// drops it.
QString scopedStore(Ref &ref, const ProviderBase &self) {
    // The listener runs after this call has returned, so it captures plain pointers to the
    // container and provider instead of the local references.
    ProviderContainer *container = &ref.container();
    const ProviderBase *provider = &self;
    ref.listen(sessionProvider, [container, provider](const std::optional<SessionData> &previous, const std::optional<SessionData> &next) {
        // A session update that keeps user and store leaves the cached value alone; a move from
        // store A to store B, or a sign-out, drops it.
        if (scopeOf(previous) != scopeOf(next)) container->invalidate(*provider);
    });
    // Read, not watched: watching would rebuild the provider on session changes that the scope
    // comparison above deliberately ignores.
    return storeOf(ref.read(sessionProvider));
}

// The store id is taken by value and the repository is a local, so both live in the coroutine's
// frame until the read finishes. The similar helpers below rely on the same thing.
QCoro::Task<QList<PayrollPeriodModel>> periodsOf(SupabaseClient *db, QString storeId) {
    const TinhLuongRepository repository(db, storeId);
    co_return co_await repository.fetchPeriods();
}

QCoro::Task<int> disputesOf(SupabaseClient *db, QString storeId) {
    const TinhLuongRepository repository(db, storeId);
    co_return co_await repository.openDisputesCount();
}

QCoro::Task<QList<StaffSalaryConfig>> configsOf(SupabaseClient *db, QString storeId) {
    const StaffSalaryConfigRepo repository(db, storeId);
    co_return co_await repository.fetchAll();
}

QCoro::Task<QList<StaffMember>> directoryOf(SupabaseClient *db, QString storeId) {
    const StaffService staff(db);
    co_return co_await staff.getStaffList(storeId);
}

QCoro::Task<QList<ShiftRecord>> shiftsOf(SupabaseClient *db, QString storeId, QDate from, QDate to) {
    const PayrollEvaluationService evaluation(db);
    co_return co_await evaluation.closedShifts(storeId, from, to);
}

QCoro::Task<QList<PayrollRecordModel>> recordsOf(SupabaseClient *db, QString storeId, QString periodId) {
    const PayrollEvaluationService evaluation(db);
    co_return co_await evaluation.storedRecords(storeId, periodId);
}

QCoro::Task<PayrollEvaluationResult> evaluationOf(SupabaseClient *db, PayrollPeriodModel period, QString storeId) {
    const PayrollEvaluationService evaluation(db);
    co_return co_await evaluation.evaluatePeriod(period.fromDate, period.id, period.status, storeId, period.toDate);
}

// A read of the report that fails or is slow gives nothing rather than failing the report.
template <class T>
QCoro::Task<QList<T>> orEmpty(QCoro::Task<QList<T>> task, QString what) {
    // The await has to sit inside the try: an exception from the read surfaces there, and so does
    // a timeout, as an empty optional.
    try {
        std::optional<QList<T>> value = co_await withTimeout(std::move(task), payroll_loading::kReadLimit);
        if (value) co_return std::move(*value);
        qDebug().noquote() << QStringLiteral("[PayrollReport] ") + what + QStringLiteral(" timed out");
    } catch (...) {
        qDebug().noquote() << QStringLiteral("[PayrollReport] ") + what + QStringLiteral(" error: ") + errorText(std::current_exception());
    }
    // Timeout and error both end here, so the caller cannot tell a failed read from an empty
    // table; just the log shows the difference.
    co_return QList<T>();
}

// Splits "2024-03-05" into 2024, 3 and 5. Text with other than three parts gives an invalid date,
// and so does a non-numeric part: "2024-03-xx" yields day 0. buildReport checks the validity.
QDate isoDate(const QString &text) {
    const QStringList parts = text.split(QLatin1Char('-'));
    if (parts.size() != 3) return {};
    return QDate(parts.at(0).toInt(), parts.at(1).toInt(), parts.at(2).toInt());
}

// Tries a live evaluation first and falls back to the period's stored records when that fails or
// takes too long.
QCoro::Task<PayrollEvaluationResult> periodResult(SupabaseClient *db, PayrollPeriodModel period, QString storeId) {
    const AwaitGuard dbLive(db);
    QString failure;
    try {
        QCoro::Task<PayrollEvaluationResult> evaluation = evaluationOf(db, period, storeId);
        std::optional<PayrollEvaluationResult> live = co_await withTimeout(std::move(evaluation), payroll_loading::kEvaluationLimit);
        if (live) co_return std::move(*live);
        // A timeout throws nothing, so its reason is set by hand; both ways of failing then
        // continue below the try block.
        failure = QStringLiteral("quá thời gian chờ");
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    qDebug().noquote() << QStringLiteral("[PayrollReport] live evaluation fallback: ") + failure;
    // The fallback stands after the handler because C++ forbids co_await inside a catch block. The
    // db pointer was held across a suspension, so the guard is consulted before it is used again.
    dbLive.require();
    QCoro::Task<QList<PayrollRecordModel>> read = orEmpty(recordsOf(db, storeId, period.id), QStringLiteral("payroll_records"));
    const QList<PayrollRecordModel> stored = co_await std::move(read);
    // If the stored read fails too, orEmpty has turned it into an empty list, and the result is
    // built from that instead of an error being raised.
    co_return payroll::storedResult(stored);
}

QCoro::Task<RealtimeReportData> buildReport(SupabaseClient *db, QString storeId, ReportParam key) {
    const AwaitGuard dbLive(db);
    QDate from;
    QDate to;
    // A payroll period brings its own dates as text; otherwise the range is worked out from the
    // key's calendar fields and cut down to whole dates.
    if (key.payrollPeriod) {
        from = isoDate(key.payrollPeriod->fromDate);
        to = isoDate(key.payrollPeriod->toDate);
    } else {
        const auto range = rangeFor(key.period, key.month, key.year, key.day, key.weekStart);
        from = range.first.date();
        to = range.second.date();
    }
    // Checked before any read starts. loadReport catches this exception and replaces its text with
    // a general one, so this wording ends up in the log.
    if (!from.isValid() || !to.isValid()) throw AppException(QStringLiteral("Khoảng ngày của báo cáo không hợp lệ."));
    // The three reads run side by side.
    QCoro::Task<QList<StaffMember>> directoryRead = orEmpty(directoryOf(db, storeId), QStringLiteral("directory"));
    // A QCoro task starts when its coroutine is called, so all three reads are under way before
    // the first co_await. Awaiting one before creating the next would make them run one after
    // another. None of them throws a read error, thanks to orEmpty.
    QCoro::Task<QList<ShiftRecord>> shiftsRead = orEmpty(shiftsOf(db, storeId, from, to), QStringLiteral("staff_shifts"));
    QCoro::Task<QList<StaffSalaryConfig>> configsRead = orEmpty(configsOf(db, storeId), QStringLiteral("configs"));
    const QList<StaffMember> directory = co_await std::move(directoryRead);
    QList<ShiftRecord> shifts = co_await std::move(shiftsRead);
    const QList<StaffSalaryConfig> configs = co_await std::move(configsRead);

    payroll_report::Inputs in;
    in.storeId = storeId;
    QHash<QString, QString> names;
    for (const StaffMember &m : directory) {
        in.directory << payroll::EvaluatedMember{m.id, m.name, m.role};
        names.insert(m.id, m.name);
    }
    for (ShiftRecord &s : shifts) {
        // A shift whose user is not in the directory gets the general label. If the directory read
        // failed, that applies to every shift.
        s.staffName = names.value(s.userId, QStringLiteral("Nhân viên"));
        // Lateness that came with the read is cleared, so the report inputs carry none.
        s.isLate = false;
        s.lateMinutes = 0;
    }
    // Newest clock-in first; the stable sort keeps shifts with equal clock-in times in the order
    // they were read.
    std::stable_sort(shifts.begin(), shifts.end(), [](const ShiftRecord &a, const ShiftRecord &b) { return a.clockIn > b.clockIn; });
    in.shifts = shifts;
    in.configs = configs;
    // Without a payroll period the three reads are enough. With one, the evaluation follows them,
    // so its waiting time adds to theirs.
    if (!key.payrollPeriod) co_return payroll_report::live(in);
    dbLive.require();
    const PayrollEvaluationResult evaluation = co_await periodResult(db, *key.payrollPeriod, storeId);
    co_return payroll_report::forPeriod(in, evaluation);
}

// The shared pointer is held by value so that the service outlives the await. Unlike in the
// report, a failed directory read is passed on as an error.
QCoro::Task<QList<SalaryRosterItem>> rosterOf(std::shared_ptr<const StaffService> staff, QString storeId, QList<StaffSalaryConfig> configs) {
    const QList<StaffMember> directory = co_await staff->getStaffList(storeId);
    co_return salaryRoster(directory, configs);
}

// The roster waits for the configurations it watches; their change builds it again.
QCoro::Task<QList<SalaryRosterItem>> rosterAfterConfigs(std::shared_ptr<const StaffService> staff, QString storeId) {
    // The directory is read before the wait, so its failure shows at once instead of after the
    // wait.
    const QList<StaffMember> directory = co_await staff->getStaffList(storeId);
    // Never reached with a value: the configurations' arrival rebuilds the roster first.
    OneShotEvent never;
    // Nothing sets this event, so the wait can only run out. If no rebuild has replaced this task
    // after 30 seconds, the roster goes out with no member having a configuration.
    auto wait = never.wait(std::chrono::seconds(30));
    co_await wait;
    co_return salaryRoster(directory, {});
}

QCoro::Task<QList<SalaryRosterItem>> noStore() {
    throw AppException(QStringLiteral("Không xác định được cửa hàng hiện tại."));
    // Never executed, but this statement makes the function a coroutine. Without it the exception
    // would leave the provider's builder directly instead of being carried by the returned task.
    co_return {};
}

QCoro::Task<PayrollReadiness> readinessOf(SupabaseClient *db, QString storeId, PayrollPeriodModel period) {
    // Thrown inside the coroutine, so a missing store becomes a failed task that watchers see as
    // an error.
    if (storeId.isEmpty()) throw AppException(QStringLiteral("Không có storeId"));
    const TinhLuongRepository repository(db, storeId);
    co_return co_await repository.evaluateReadiness(period.fromDate, storeId, period.toDate);
}

QCoro::Task<QList<PayrollRecordModel>> periodRecordsOf(SupabaseClient *db, QString storeId, QString periodId) {
    const TinhLuongRepository repository(db, storeId);
    co_return co_await repository.fetchRecords(periodId);
}

// Read without watching. The providers that use it call scopedStore first, whose comparison
// includes the user id, so a change of account still drops their value.
QString userOf(Ref &ref) {
    const std::optional<SessionData> &s = ref.read(sessionProvider);
    return s ? s->userId : QString();
}

QCoro::Task<QList<MyPayslipEntry>> payslipsOf(SupabaseClient *db, QString storeId, QString userId) {
    const TinhLuongRepository repository(db, storeId);
    co_return co_await repository.fetchMyPayslips(userId);
}

// Disputes are looked up by the record id alone, so no store is handed to the repository.
QCoro::Task<QJsonArray> disputesOfRecord(SupabaseClient *db, QString recordId) {
    const TinhLuongRepository repository(db, QString());
    co_return co_await repository.fetchDisputes(recordId);
}

QCoro::Task<std::optional<RealtimeMonthlyEarnings>> monthOf(SupabaseClient *db, QString storeId, QString userId) {
    // Without a store or user there is nothing to query, and the answer is "no value" rather than
    // an error, unlike in readinessOf.
    if (storeId.isEmpty() || userId.isEmpty()) co_return std::nullopt;
    const TinhLuongRepository repository(db, storeId);
    const QDateTime now = Clock::nowLocal();
    co_return co_await repository.fetchRealtimeMonthlyEarnings(userId, now);
}

QString periodIdOf(const std::optional<PayrollPeriodModel> &p) { return p ? p->id : QString(); }

// Every key the family was asked for, so that all of them can be dropped at once.
std::set<ReportParam> &reportKeys() {
    static std::set<ReportParam> keys;
    return keys;
}

}  // namespace

// Gives one item per directory member, in directory order. With members A and B and configurations
// for B and C, A has none, B has its own and C is left out. If a user has several configurations,
// the last one wins.
QList<SalaryRosterItem> salaryRoster(const QList<StaffMember> &directory, const QList<StaffSalaryConfig> &configs) {
    QHash<QString, StaffSalaryConfig> byUser;
    for (const StaffSalaryConfig &c : configs) byUser.insert(c.userId, c);
    QList<SalaryRosterItem> out;
    for (const StaffMember &m : directory) {
        SalaryRosterItem item{m, std::nullopt};
        const auto it = byUser.constFind(m.id);
        if (it != byUser.constEnd()) item.config = *it;
        out << item;
    }
    return out;
}

// Orders keys for the set and the family; keys where neither is less than the other count as the
// same report.
bool operator<(const ReportParam &a, const ReportParam &b) {
    const auto tie = [](const ReportParam &p) {
        // Times of day are dropped, so 09:00 and 18:00 on one day share a report, and invalid
        // dates all count as the null date. A payroll period counts by its id alone: a copy with
        // another status is the same key.
        return std::make_tuple(int(p.period), p.day.isValid() ? p.day.date() : QDate(), p.weekStart.isValid() ? p.weekStart.date() : QDate(),
                               p.year, p.month, periodIdOf(p.payrollPeriod));
    };
    return tie(a) < tie(b);
}

const FutureProvider<QList<PayrollPeriodModel>> payrollPeriodsProvider{
    QStringLiteral("payrollPeriodsProvider"),
    [](Ref &ref) {
        // Watching the session rebuilds the list whenever the session changes, so no separate
        // scope listener is needed.
        const QString storeId = storeOf(ref.watch(sessionProvider));
        return periodsOf(appServices(ref).client(), storeId);
    },
    ProviderLifetime::AutoDispose};

// Not auto-disposed, so the count may outlive its watchers; scopedStore is what drops it when the
// account or store changes.
const FutureProvider<int> openDisputesCountProvider{
    QStringLiteral("openDisputesCountProvider"),
    [](Ref &ref) { return disputesOf(appServices(ref).client(), scopedStore(ref, openDisputesCountProvider)); }};

const FutureProvider<QList<StaffSalaryConfig>> staffSalaryConfigsProvider{
    QStringLiteral("staffSalaryConfigsProvider"),
    [](Ref &ref) {
        const QString storeId = storeOf(ref.watch(sessionProvider));
        return configsOf(appServices(ref).client(), storeId);
    },
    ProviderLifetime::AutoDispose};

const FutureProvider<QList<SalaryRosterItem>> salaryRosterProvider{
    QStringLiteral("salaryRosterProvider"),
    [](Ref &ref) -> QCoro::Task<QList<SalaryRosterItem>> {
        const QString storeId = storeOf(ref.watch(sessionProvider));
        if (storeId.isEmpty()) return noStore();
        std::shared_ptr<const StaffService> staff = ref.watch(staffServiceProvider);
        // This watch is what rebuilds the roster when configurations arrive, which
        // rosterAfterConfigs depends on.
        const AsyncValue<QList<StaffSalaryConfig>> &configs = ref.watch(staffSalaryConfigsProvider);
        if (const QList<StaffSalaryConfig> *value = configs.valueOrNull()) return rosterOf(staff, storeId, *value);
        // A failed configuration read does not hide the staff: the roster is built with members
        // lacking configurations.
        if (configs.hasError()) return rosterOf(staff, storeId, {});
        return rosterAfterConfigs(staff, storeId);
    },
    ProviderLifetime::AutoDispose};

const Family<FutureProvider<RealtimeReportData>, ReportParam> realtimeReportProv{
    QStringLiteral("realtimeReportProv"),
    [](Ref &ref, const ReportParam &key) -> QCoro::Task<RealtimeReportData> {
        // Recorded before loading starts, so a report that fails to load can be invalidated later
        // as well.
        reportKeys().insert(key);
        const QString storeId = scopedStore(ref, realtimeReportProv(key));
        return payroll_loading::loadReport(appServices(ref).client(), storeId, key);
    }};

// The counter is shared by all instances and starts at 1, so each call gives a number not handed
// out before.
quint64 PeriodObject::next() {
    static quint64 counter = 0;
    return ++counter;
}

// Status is part of the key, so a period whose status changes gets a fresh readiness entry.
// Different object numbers also separate two otherwise equal periods.
bool operator<(const PeriodObject &a, const PeriodObject &b) {
    return std::make_tuple(a.object, a.period.id, a.period.status) < std::make_tuple(b.object, b.period.id, b.period.status);
}

const Family<FutureProvider<PayrollReadiness>, PeriodObject> payrollReadinessProvider{
    QStringLiteral("payrollReadinessProvider"),
    [](Ref &ref, const PeriodObject &key) {
        const QString storeId = storeOf(ref.watch(sessionProvider));
        return readinessOf(appServices(ref).client(), storeId, key.period);
    }};

const Family<FutureProvider<QList<PayrollRecordModel>>, QString> payrollRecordsProvider{
    QStringLiteral("payrollRecordsProvider"),
    [](Ref &ref, const QString &periodId) {
        const QString storeId = scopedStore(ref, payrollRecordsProvider(periodId));
        return periodRecordsOf(appServices(ref).client(), storeId, periodId);
    }};

const FutureProvider<QList<MyPayslipEntry>> myPayslipsProvider{
    QStringLiteral("myPayslipsProvider"), [](Ref &ref) {
        const QString storeId = scopedStore(ref, myPayslipsProvider);
        // The user id is read at build time, after scopedStore has set the listener that
        // invalidates this value for another user.
        return payslipsOf(appServices(ref).client(), storeId, userOf(ref));
    }};

// Keyed by record id and independent of the session; auto-disposal keeps the entry from outliving
// its use.
const Family<FutureProvider<QJsonArray>, QString> myDisputesProvider{
    QStringLiteral("myDisputesProvider"),
    [](Ref &ref, const QString &recordId) { return disputesOfRecord(appServices(ref).client(), recordId); }, ProviderLifetime::AutoDispose};

const FutureProvider<std::optional<RealtimeMonthlyEarnings>> staffRealtimeMonthlyEarningsProvider{
    QStringLiteral("staffRealtimeMonthlyEarningsProvider"), [](Ref &ref) {
        const QString storeId = scopedStore(ref, staffRealtimeMonthlyEarningsProvider);
        return monthOf(appServices(ref).client(), storeId, userOf(ref));
    }};

void invalidateAllReports(ProviderContainer &container) {
    // Loops over a copy because a report that is built again inserts its key into the shared set.
    const std::set<ReportParam> keys = reportKeys();
    for (const ReportParam &key : keys) container.invalidate(realtimeReportProv(key));
}

namespace payroll_loading {

QCoro::Task<RealtimeReportData> loadReport(SupabaseClient *db, QString storeId, ReportParam key) {
    // Outside the try, so this message reaches the caller unchanged.
    if (storeId.isEmpty()) throw AppException(QStringLiteral("Lỗi không xác định: Không tìm thấy store_id."));
    try {
        // Awaited here rather than passed on as a task, so that failures inside buildReport reach
        // the handler below.
        co_return co_await buildReport(db, storeId, key);
    } catch (...) {
        qDebug().noquote() << QStringLiteral("[PayrollReport] fetch error: ") + errorText(std::current_exception());
        // The detailed cause stays in the log; watchers get one general message whatever went
        // wrong in the build.
        throw AppException(QStringLiteral("Không thể tải báo cáo. Vui lòng thử lại."));
    }
}

}  // namespace payroll_loading
