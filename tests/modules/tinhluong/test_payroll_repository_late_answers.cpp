// The payroll repositories when their client's application root closes while an answer is on its
// way (the window closed, a test's device gone): the late answer finds nothing of the client to
// go on with, so the call ends there, sends nothing more and writes nothing. The repository
// itself is its caller's and lives on, as every caller keeps it in the coroutine awaiting it.
// Freed memory is filled (MALLOC_PERTURB_), so going on through the gone client crashes every run.
#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>
#include <functional>

#include "modules/tinhluong/services/payroll_evaluation_service.h"
#include "core/services/supabase_client.h"
#include "modules/tinhluong/repository/tinhluong_repository.h"
#include "tests/support/http/scripted_http_client.h"
#include "tests/support/http/task_outcome.h"

namespace {

const QString kStore = QStringLiteral("store-1");
const QString kRest = QStringLiteral("/supabase/rest/v1/");

QJsonObject period(const QString &status) {
    return QJsonObject{{"id", "p1"},          {"store_id", kStore},         {"name", "Tháng 2/2025"},
                       {"period_type", "monthly"}, {"from_date", "2025-02-01"}, {"to_date", "2025-02-28"},
                       {"status", status}};
}

// One repository call, made in its own coroutine as the screens and providers make it.
using Call = std::function<QCoro::Task<>(SupabaseClient *)>;

struct Case {
    const char *name;
    QString table;      // where the held request goes
    QJsonArray answer;  // what it answers once the client is gone
    bool fails;         // the call fails rather than giving its "never fails" value
    Call call;
};

QCoro::Task<> recordsOf(SupabaseClient *db) {
    const TinhLuongRepository repository(db, kStore);
    QCoro::Task<QList<PayrollRecordModel>> read = repository.fetchRecords(QStringLiteral("p1"));
    co_await std::move(read);
}

QCoro::Task<> periodsOf(SupabaseClient *db) {
    const TinhLuongRepository repository(db, kStore);
    QCoro::Task<QList<PayrollPeriodModel>> read = repository.fetchPeriods();
    co_await std::move(read);
}

QCoro::Task<> creation(SupabaseClient *db) {
    const TinhLuongRepository repository(db, kStore);
    QCoro::Task<TinhLuongRepository::PeriodCreation> create =
        repository.createPeriodWithResult(QStringLiteral("2025-02-01"), QStringLiteral("Tháng 2/2025"), QStringLiteral("2025-02-28"),
                                          QStringLiteral("p1"));
    const TinhLuongRepository::PeriodCreation result = co_await std::move(create);
    if (!result.error.isEmpty()) throw AppException(result.error);
}

QCoro::Task<> generation(SupabaseClient *db) {
    const TinhLuongRepository repository(db, kStore);
    QCoro::Task<qint64> generate = repository.autoGenerateRecordsForPeriod(QStringLiteral("2025-02-01"), QStringLiteral("p1"), kStore,
                                                                          QStringLiteral("2025-02-28"));
    co_await std::move(generate);
}

QCoro::Task<> confirmation(SupabaseClient *db) {
    const TinhLuongRepository repository(db, kStore);
    QCoro::Task<> confirm = repository.confirmStaffPaid(QStringLiteral("r1"), QStringLiteral("Lan"));
    co_await std::move(confirm);
}

QCoro::Task<> readiness(SupabaseClient *db) {
    const TinhLuongRepository repository(db, kStore);
    QCoro::Task<PayrollReadiness> check = repository.evaluateReadiness(QStringLiteral("2025-02-01"), kStore, QStringLiteral("2025-02-28"));
    co_await std::move(check);
}

QCoro::Task<> month(SupabaseClient *db) {
    const TinhLuongRepository repository(db, kStore);
    QCoro::Task<RealtimeMonthlyEarnings> read = repository.fetchRealtimeMonthlyEarnings(QStringLiteral("u-lan"), QDateTime::currentDateTime());
    co_await std::move(read);
}

QCoro::Task<> lateness(SupabaseClient *db) {
    const ShiftTemplateRepository repository(db);
    QCoro::Task<LateDetectionResult> detect = repository.detectLateArrival(QDateTime::currentDateTime(), kStore, QStringLiteral("u-lan"));
    co_await std::move(detect);
}

QCoro::Task<> evaluation(SupabaseClient *db) {
    const PayrollEvaluationService service(db);
    QCoro::Task<PayrollEvaluationResult> evaluate =
        service.evaluatePeriod(QStringLiteral("2025-02-01"), QStringLiteral("p1"), QStringLiteral("draft"), kStore, QStringLiteral("2025-02-28"));
    co_await std::move(evaluate);
}

const QList<Case> &cases() {
    static const QList<Case> all{
        {"the stored records of an approved period", "payroll_periods", {period("approved")}, true, recordsOf},
        {"the live records of a draft period", "payroll_periods", {period("draft")}, true, recordsOf},
        {"the periods with a draft to evaluate", "payroll_periods", {period("draft")}, true, periodsOf},
        {"a new period after its insert", "payroll_periods", {period("draft")}, true, creation},
        {"the records of a period after its guard", "payroll_periods", {period("draft")}, true, generation},
        {"the confirmation's audit row after the confirmation", "payroll_records", {QJsonObject{{"id", "r1"}}}, false, confirmation},
        {"the configurations after the shifts of a readiness check", "staff_shift_roster", {}, false, readiness},
        {"the month's shifts after the configuration", "staff_salary_configs", {}, true, month},
        {"the shift template after the assignment", "shift_assignments", {QJsonObject{{"id", "a1"}, {"template_id", "t1"}}}, false,
         lateness},
        {"a draft period's evaluation after its stored records", "payroll_records", {}, true, evaluation},
    };
    return all;
}

}  // namespace

class TestPayrollRepositoryLateAnswers : public QObject {
    Q_OBJECT
private slots:
    void aLateAnswerAfterTheClientClosedGoesNoFurther_data() {
        QTest::addColumn<int>("index");
        for (int i = 0; i < cases().size(); ++i) QTest::newRow(cases().at(i).name) << i;
    }
    void aLateAnswerAfterTheClientClosedGoesNoFurther() {
        QFETCH(int, index);
        const Case &c = cases().at(index);
        auto http = std::make_shared<ScriptedHttpClient>();
        http->setHeldRepliesTimeOut(false);
        auto client = std::make_unique<SupabaseClient>(QStringLiteral("http://127.0.0.1:9/supabase"), QStringLiteral("anon"), http);
        const std::shared_ptr<HeldReply> held = http->hold(kRest + c.table);
        auto outcome = startTask(c.call(client.get()));
        QTRY_COMPARE(held->waiting(), 1);
        client.reset();
        held->release(jsonResponse(200, c.answer));
        QVERIFY(waitDone(outcome));
        // The held request was the only one: no further read, and no write of any kind.
        QCOMPARE(http->paths(), QStringList{kRest + c.table});
        QCOMPARE(bool(outcome->error), c.fails);
    }
};

QTEST_GUILESS_MAIN(TestPayrollRepositoryLateAnswers)
#include "test_payroll_repository_late_answers.moc"
