// Payroll through the device's repositories against the local back end: periods created once
// whatever the network does, their records generated from closed shifts and salary
// configurations in whole đồng, the stored values that win, the refusals of a locked period and
// of a save by someone without the right, and two devices generating the same period.
#include <QJsonArray>
#include <QUuid>
#include <QtTest>

#include "modules/tinhluong/services/payroll_evaluation_service.h"
#include "core/services/postgrest_query.h"
#include "core/services/supabase_client.h"
#include "core/utils/app_error.h"
#include "modules/tinhluong/repository/tinhluong_repository.h"
#include "tests/e2e/e2e_lost_answers.h"
#include "tests/e2e/e2e_support.h"
#include "tests/support/pg/pg_fixture.h"
#include "tests/support/pg/pg_session.h"
#include "tests/support/proxy/reply_dropping_proxy.h"

using namespace e2e;

namespace {

// Each path is handed to a LosingTransport in initTestCase, and a test then arms that transport
// with loseNextWrite and an HTTP verb. The periods path serves the lost creation, approval and
// closing answers, the records path the lost payment and confirmation answers.
const QString kPeriodsPath = QStringLiteral("/supabase/rest/v1/payroll_periods");
const QString kRecordsPath = QStringLiteral("/supabase/rest/v1/payroll_records");
const QString kMarch = QStringLiteral("2025-03-01");
// The last day belongs to the period: a shift that starts at 23:00 on 31 March is paid in
// lansMarchPaysWhatTheHandWorksOut.
const QString kMarchEnd = QStringLiteral("2025-03-31");

// The braces are left out so that the id reads the same as the text PostgreSQL gives for a uuid;
// tests compare the two directly.
QString newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

}  // namespace

// Runs payroll end to end: a test seeds rows through a direct SQL session, acts through
// repositories on the clients of signed-in devices, and then checks the stored rows through SQL
// again. The back end, the accounts, the one main store and the devices are built once and shared,
// while init clears the payroll rows before each test. Salary mode M1 pays by the hour and M2 a
// monthly base. Several devices share the owner's account so that races and lost answers can be
// played without changing rights.
class TestE2ePayroll : public QObject {
    Q_OBJECT
private slots:
    // Qt Test treats the next three slots specially: initTestCase runs once before the tests, init
    // before each of them, and cleanupTestCase once at the end. The other private slots are the
    // tests, run in the order declared here.
    void initTestCase();
    void cleanupTestCase();
    void init();
    void lansMarchPaysWhatTheHandWorksOut();
    void aMemberWithShiftsAndNoConfigurationFailsTheEvaluation();
    void settledStoredRecordsAreKeptAndPendingOnesCountedAfresh();
    void aMonthlyMemberGeneratedOnTheSecondIsPaidTheFullBaseOnRecalculation();
    void creatingWithoutAStoreWritesNothing();
    void aForgottenFifteenHourShiftAtRateZeroCostsTheWholePay();
    void everyShiftOfABusyMonthIsCounted();
    void twoRunsAreEqualButForNewIds();
    void aLockedPeriodRefusesItsFigures();
    void twoDevicesGeneratingKeepOneRecordPerMember();
    void aLostCreationAnswerStillMakesOnePeriod();
    void thePeriodListShowsLiveTotalsAndTheDisputeCount();
    void salarySavesNeedTheRightAndAStore();
    void aLostPaymentAnswerStillPaysOnce();
    void twoPayersAtOnceMakeOnePayment();
    void aLostClosingAnswerClosesOnce();
    void aLostConfirmationAnswerConfirmsOnce();
    void aLostApprovalAnswerApprovesOnce();
    void theWholeMonthFromDraftToPaid();
    void readinessCountsABusyMonthPageByPage();
    void recordsOfADraftAreLiveAndOfAnApprovedOneStored();
    void generationWritesEachRecordAndStopsAtTheGuard();
    void anotherStoreReadsAndChangesNothing();

private:
    // A closed shift written by the server: `minutes` long from `hour`:00 local time on `day` of March 2025.
    void shift(const PgFixture::Account &who, int day, int hour, int minutes, bool otApproved = false) const {
        // The hour is taken in the machine's time zone and sent as UTC, so the database gets an
        // unambiguous instant. The end is the start plus the minutes: 0 gives a shift that is
        // closed but empty, and 120 from 23:00 ends on the next day.
        const QDateTime start(QDate(2025, 3, day), QTime(hour, 0));
        QVERIFY(m_db->exec("INSERT INTO staff_shifts (store_id, user_id, photo_url, clock_in, clock_out, is_ot_approved) "
                           "VALUES ($1, $2, 'p', $3::timestamptz, $3::timestamptz + make_interval(mins => $4), $5)",
                           {m_storeId, who.id, start.toUTC().toString(Qt::ISODate), minutes, otApproved})
                    .ok);
    }
    // Writes the member's salary configuration straight into the table. A second call for the same
    // member replaces mode, rate and base instead of failing on the unique pair of store and user.
    void configure(const PgFixture::Account &who, const QString &mode, qint64 hourly, qint64 base = 0) const {
        QVERIFY(m_db->exec("INSERT INTO staff_salary_configs (store_id, user_id, staff_name, salary_mode, hourly_rate, base_salary) "
                           "VALUES ($1, $2, 'x', $3, $4, $5) ON CONFLICT (store_id, user_id) DO UPDATE SET salary_mode = excluded.salary_mode,"
                           " hourly_rate = excluded.hourly_rate, base_salary = excluded.base_salary",
                           {m_storeId, who.id, mode, hourly, base})
                    .ok);
    }
    // Inserts a March period directly, past the repository, so a test can start in the status it
    // needs. No records are generated; a test that wants them adds them with storedRecord or runs
    // a generation.
    QString period(const QString &status = QStringLiteral("draft")) const {
        return m_db->exec("INSERT INTO payroll_periods (store_id, name, from_date, to_date, status) VALUES ($1, 'Tháng 3/2025', $2, $3, $4)"
                          " RETURNING id::text",
                          {m_storeId, kMarch, kMarchEnd, status})
            .scalar()
            .toString();
    }
    // The 1 absent day and the deduction of 12,345 are markers: a recount from the seeded shifts
    // gives other figures, so a test can tell a kept record from a freshly counted one.
    QString storedRecord(const QString &periodId, const PgFixture::Account &who, const QString &payment, int net) const {
        return m_db->exec("INSERT INTO payroll_records (store_id, period_id, user_id, staff_name, net_pay, payment_status, absent_days,"
                          " deduction_absent) VALUES ($1, $2, $3, 'Đã lưu', $4, $5, 1, 12345) RETURNING id::text",
                          {m_storeId, periodId, who.id, net, payment})
            .scalar()
            .toString();
    }
    // Binds the main store's id as the sole parameter, so the SQL passed in has to use $1, and its
    // result should be cast to int.
    int count(const QString &sql) const { return m_db->exec(sql, {m_storeId}).scalar().toInt(); }
    // These two accessors dereference objects that exist only between initTestCase and
    // cleanupTestCase.
    const PayrollEvaluationService &evaluation() const { return *m_evaluation; }
    const TinhLuongRepository &ownerPayroll() const { return *m_ownerPayroll; }

    std::unique_ptr<BackendFixture> m_backend;
    std::unique_ptr<ReplyDroppingProxy> m_proxy;
    // Shared between the device that sends through it and the test that arms it just before the
    // call whose answer is to be lost.
    std::shared_ptr<LosingTransport> m_losing;
    std::unique_ptr<ScopedLogger> m_logger;
    std::unique_ptr<PgSession> m_db;
    // The first, second and lossy devices are all signed in as the owner; only the cashier's and
    // the accountant's have other accounts.
    std::unique_ptr<AppDevice> m_ownerDevice, m_secondOwnerDevice, m_cashierDevice, m_accountantDevice, m_lossyDevice;
    // The lossy payer is the owner again, with the loss on the records path. Lan has one plain and
    // one lossy device, and the last device belongs to the owner of a different store.
    std::unique_ptr<AppDevice> m_lossyPayer, m_lanDevice, m_lossyLan, m_otherStoreDevice;
    std::shared_ptr<LosingTransport> m_losingPayer, m_losingLan;
    PgFixture::Account m_otherOwner;
    std::unique_ptr<PayrollEvaluationService> m_evaluation;
    std::unique_ptr<TinhLuongRepository> m_ownerPayroll;
    PgFixture::Account m_owner, m_lan, m_cashier, m_accountant, m_gone;
    QString m_storeId;
};

// The order matters: the proxy needs the back end's port, the SQL session its connection data, and
// the accounts must exist before a device can sign in. A failed check here keeps the test
// functions from running at all.
void TestE2ePayroll::initTestCase() {
    m_backend = std::make_unique<BackendFixture>();
    QVERIFY2(m_backend->isReady(), qPrintable(m_backend->error()));
    m_proxy = std::make_unique<ReplyDroppingProxy>(m_backend->port());
    QVERIFY(m_proxy->start());
    m_logger = std::make_unique<ScopedLogger>();
    m_db = std::make_unique<PgSession>(m_backend->conninfo());
    PgFixture fixture(*m_db);
    m_owner = fixture.account(QStringLiteral("Chủ Hoa"));
    m_lan = fixture.account(QStringLiteral("Lan"));
    m_cashier = fixture.account(QStringLiteral("Thu ngân Mai"));
    m_accountant = fixture.account(QStringLiteral("Kế toán Vy"));
    const PgFixture::Store store = fixture.store(m_owner, QStringLiteral("Quán Hoa"));
    QVERIFY(store.ok());
    m_storeId = store.id;
    QVERIFY(fixture.addMember(store, m_lan, QStringLiteral("Phục vụ")));
    QVERIFY(fixture.addMember(store, m_cashier, QStringLiteral("Thu ngân")));
    QVERIFY(fixture.addMember(store, m_accountant, QStringLiteral("Kế toán")));
    // Gives the accountant's role the right to manage salary configurations. The role name inside
    // the key must match the one given to addMember above; the cashier's role gets no such row,
    // which is what salarySavesNeedTheRightAndAStore relies on.
    QVERIFY(m_db->exec("INSERT INTO app_settings (store_id, key, value) VALUES ($1, 'action_perms_Kế toán', '[\"tinhluong.manage_config\"]')",
                       {m_storeId})
                .ok);

    m_ownerDevice = std::make_unique<AppDevice>(*m_backend);
    m_secondOwnerDevice = std::make_unique<AppDevice>(*m_backend);
    m_cashierDevice = std::make_unique<AppDevice>(*m_backend);
    m_accountantDevice = std::make_unique<AppDevice>(*m_backend);
    m_lossyDevice = std::make_unique<AppDevice>(*m_backend);
    // Goes through the proxy and watches the periods path only, so arming it leaves this device's
    // writes to payroll_records alone.
    m_losing = std::make_shared<LosingTransport>(*m_proxy, kPeriodsPath);
    m_ownerDevice->start();
    m_secondOwnerDevice->start();
    m_cashierDevice->start();
    m_accountantDevice->start();
    m_lossyDevice->start(m_losing);
    // The first entry spells out std::pair because the list takes its element type from it; the
    // bare braces after it are converted to that type.
    for (auto [device, who] : {std::pair{m_ownerDevice.get(), &m_owner}, {m_secondOwnerDevice.get(), &m_owner},
                               {m_cashierDevice.get(), &m_cashier}, {m_accountantDevice.get(), &m_accountant},
                               {m_lossyDevice.get(), &m_owner}}) {
        E2E_AWAIT(in, device->signIn(who->phone, who->password));
        // The sign-in's result is an optional error text, so an empty optional means success, and
        // value_or supplies a printable text in that case.
        QVERIFY2(!*in->value, qPrintable(in->value->value_or(QString())));
    }
    // This owner is never added to the main store, which makes the device below an outsider to it
    // in anotherStoreReadsAndChangesNothing.
    m_otherOwner = fixture.account(QStringLiteral("Chủ quán B"));
    QVERIFY(fixture.store(m_otherOwner, QStringLiteral("Quán B")).ok());
    m_lossyPayer = std::make_unique<AppDevice>(*m_backend);
    m_lanDevice = std::make_unique<AppDevice>(*m_backend);
    m_lossyLan = std::make_unique<AppDevice>(*m_backend);
    m_otherStoreDevice = std::make_unique<AppDevice>(*m_backend);
    // One transport for each device, so that arming the payer's loss does not touch Lan's
    // confirmation and the other way round.
    m_losingPayer = std::make_shared<LosingTransport>(*m_proxy, kRecordsPath);
    m_losingLan = std::make_shared<LosingTransport>(*m_proxy, kRecordsPath);
    m_lossyPayer->start(m_losingPayer);
    m_lanDevice->start();
    m_lossyLan->start(m_losingLan);
    m_otherStoreDevice->start();
    for (auto [device, who] : {std::pair{m_lossyPayer.get(), &m_owner}, {m_lanDevice.get(), &m_lan}, {m_lossyLan.get(), &m_lan},
                               {m_otherStoreDevice.get(), &m_otherOwner}}) {
        E2E_AWAIT(in, device->signIn(who->phone, who->password));
        QVERIFY2(!*in->value, qPrintable(in->value->value_or(QString())));
    }
    // Both objects are given the address of the owner device's client, so that device has to
    // outlive them.
    m_evaluation = std::make_unique<PayrollEvaluationService>(&m_ownerDevice->client());
    m_ownerPayroll = std::make_unique<TinhLuongRepository>(&m_ownerDevice->client(), m_storeId);
}

// Takes things down against the direction of their dependencies: first the two objects that were
// given the owner device's client, then the devices, then the SQL session, the proxy and the back
// end they talk to. Resetting an empty pointer does nothing, so a setup that stopped halfway can
// be taken down the same way.
void TestE2ePayroll::cleanupTestCase() {
    m_ownerPayroll.reset();
    m_evaluation.reset();
    m_otherStoreDevice.reset();
    m_lossyLan.reset();
    m_lanDevice.reset();
    m_lossyPayer.reset();
    m_lossyDevice.reset();
    m_accountantDevice.reset();
    m_cashierDevice.reset();
    m_secondOwnerDevice.reset();
    m_ownerDevice.reset();
    m_db.reset();
    m_proxy.reset();
    m_backend.reset();
    m_logger.reset();
}

// Gives each test an empty payroll while accounts, store and sign-ins stay. The deletes carry no
// store filter and clear the tables for all stores. payroll_records is not named although the
// tests count its rows from zero; that works only because a period's records go with the period.
void TestE2ePayroll::init() {
    QVERIFY(m_db->exec("DELETE FROM payroll_periods").ok);
    QVERIFY(m_db->exec("DELETE FROM staff_shifts").ok);
    QVERIFY(m_db->exec("DELETE FROM staff_salary_configs").ok);
    // aLostConfirmationAnswerConfirmsOnce expects exactly one audit row, so rows of this tag left
    // by earlier tests have to go; other log rows stay.
    QVERIFY(m_db->exec("DELETE FROM app_logs WHERE tag = 'PAYROLL_STAFF_CONFIRM'").ok);
}

// Follows one hourly member from shifts to stored pay. A shift counts 8 hours as regular time, and
// what lies beyond is paid at 1.5 only when overtime is approved: the two 10-hour shifts give 8 +
// 2 and 8 hours, the third gives 6, so 22 regular and 2 overtime hours.
void TestE2ePayroll::lansMarchPaysWhatTheHandWorksOut() {
    configure(m_lan, "M1", 30000);
    shift(m_lan, 3, 8, 600, true);  // 10 h, overtime approved
    shift(m_lan, 4, 8, 600);        // 10 h, overtime not approved
    shift(m_lan, 5, 8, 360);
    // Checks two edges at once: the last day is inside the period, and single minutes are paid, 7
    // × 500 = 3,500.
    shift(m_lan, 31, 23, 7);  // 23:00–23:07 on the period's last day
    const QString id = newId();
    E2E_AWAIT(created, ownerPayroll().createPeriodWithResult(kMarch, QStringLiteral("Tháng 3/2025"), kMarchEnd, id));
    QVERIFY2(created->value->error.isEmpty(), qPrintable(created->value->error));
    QVERIFY(created->value->period);
    // 22 h at 30,000 + 2 h × 30,000 × 1.5 + 7 minutes at 30,000 (3,500).
    QCOMPARE(created->value->period->totalAmount, qint64(753500));
    QCOMPARE(created->value->period->id, id);
    QCOMPARE(created->value->period->status, QStringLiteral("draft"));
    // The record is read through SQL, so the figures below are what was stored and not merely what
    // the repository returned.
    const QJsonObject rec = m_db->exec("SELECT to_jsonb(r) FROM payroll_records r WHERE user_id = $1", {m_lan.id}).object();
    QCOMPARE(rec["net_pay"].toDouble(), 753500.0);
    // 22 hours at 30,000 make 660,000, and the 7 minutes add 3,500.
    QCOMPARE(rec["regular_pay"].toDouble(), 663500.0);
    QCOMPARE(rec["overtime_pay"].toDouble(), 90000.0);
    // 24 hours and 7 minutes are 24.11666… hours, stored rounded to four decimals. The unapproved
    // 2 hours of the second shift are missing from the total as well as from the pay.
    QCOMPARE(rec["total_hours"].toDouble(), 24.1167);
    QCOMPARE(rec["overtime_hours"].toDouble(), 2.0);
    // 26 standard days less the 4 days with a shift.
    QCOMPARE(rec["absent_days"].toInt(), 22);
    // The period's own total must agree with its records, since the list shows this stored value
    // once a period is approved.
    QCOMPARE(m_db->exec("SELECT total_amount::bigint FROM payroll_periods WHERE id = $1", {id}).scalar().toInteger(), 753500);
    // Members without a configuration and without shifts have no record.
    QCOMPARE(count("SELECT count(*)::int FROM payroll_records WHERE store_id = $1"), 1);
}

// One member who worked without a configuration stops the whole evaluation, even though Lan's
// configuration is in order; paying only part of the staff is not an outcome.
void TestE2ePayroll::aMemberWithShiftsAndNoConfigurationFailsTheEvaluation() {
    configure(m_lan, "M1", 30000);
    shift(m_cashier, 3, 8, 60);
    const QString id = period();
    // Where a failure is expected, the test starts the task and waits for it itself, so that it
    // can look at the task's error afterwards.
    auto task = startTask(evaluation().evaluatePeriod(kMarch, id, QStringLiteral("draft"), m_storeId, kMarchEnd));
    QVERIFY(waitDone(task, kTaskTimeoutMs));
    QVERIFY(task->error);
    const QString text = errorText(task->error, ErrorForm::Message);
    // The message is checked in pieces because it also carries text that varies, such as which
    // member is meant.
    QVERIFY2(text.startsWith(QString::fromUtf8("Lỗi tính toán lương (")), qPrintable(text));
    QVERIFY2(text.contains(QString::fromUtf8("chưa được cấu hình lương. Không thể tính toán.")), qPrintable(text));
    QVERIFY2(text.contains(QString::fromUtf8("Nhân viên ")), qPrintable(text));
    // Nothing was written on the way.
    QCOMPARE(count("SELECT count(*)::int FROM payroll_records WHERE store_id = $1"), 0);
}

// Three stored records in three payment states meet one evaluation. Paid and
// waiting-for-confirmation records keep their stored figures; only the pending one is counted
// again.
void TestE2ePayroll::settledStoredRecordsAreKeptAndPendingOnesCountedAfresh() {
    configure(m_lan, "M2", 0, 7800000);
    configure(m_cashier, "M1", 90000);
    configure(m_accountant, "M1", 30000);
    shift(m_lan, 3, 8, 480);
    shift(m_cashier, 3, 8, 480);
    shift(m_accountant, 3, 8, 60);
    const QString id = period();
    storedRecord(id, m_lan, "paid", 111);
    storedRecord(id, m_cashier, "pending_staff_confirm", 222);
    const QString pending = storedRecord(id, m_accountant, "pending", 333);
    E2E_AWAIT(result, evaluation().evaluatePeriod(kMarch, id, QStringLiteral("draft"), m_storeId, kMarchEnd));
    QCOMPARE(result->value->records.size(), 3);
    QHash<QString, PayrollRecordModel> by;
    // Keyed by user because the test makes no assumption about the order of the records.
    for (const PayrollRecordModel &r : result->value->records) by.insert(r.userId, r);
    QCOMPARE(by[m_lan.id].netPay, qint64(111));
    QCOMPARE(by[m_lan.id].paymentStatus, QStringLiteral("paid"));
    // Counting again would give 8 hours at 90,000 = 720,000, so 222 can only be the stored amount.
    QCOMPARE(by[m_cashier.id].netPay, qint64(222));
    // The pending one is worked out again, its absent days and their deduction from the shifts as
    // they stand: one day worked of 26, and an hourly member loses nothing for absent days.
    QCOMPARE(by[m_accountant.id].id, pending);
    QCOMPARE(by[m_accountant.id].absentDays, 25);
    QCOMPARE(by[m_accountant.id].deductionAbsent, qint64(0));
    QCOMPARE(by[m_accountant.id].grossPay, qint64(30000));
    QCOMPARE(by[m_accountant.id].netPay, qint64(30000));
    QCOMPARE(result->value->total, qint64(111 + 222 + 30000));
    QVERIFY(result->value->hasDelta);
    // The delta is the new total less the stored one. The two settled records cancel out, which
    // leaves 30,000 − 333 = 29,667.
    QCOMPARE(result->value->delta, qint64(30000 - 333));
}

// The period is made on 2 March before any shift closed; by the end of the month the shifts fill
// the 26 standard days, and the recalculation ("Tính lại") pays the whole base.
void TestE2ePayroll::aMonthlyMemberGeneratedOnTheSecondIsPaidTheFullBaseOnRecalculation() {
    configure(m_lan, "M2", 0, 7800000);
    const QString id = newId();
    E2E_AWAIT(created, ownerPayroll().createPeriodWithResult(kMarch, QStringLiteral("Tháng 3/2025"), kMarchEnd, id));
    QVERIFY2(created->value->error.isEmpty(), qPrintable(created->value->error));
    // A column name cannot be a bound parameter, so arg puts it into the text; $1 and $2 are
    // untouched by arg and stay real parameters.
    const auto stored = [&](const char *column) {
        return m_db->exec(QStringLiteral("SELECT %1::bigint FROM payroll_records WHERE period_id = $1 AND user_id = $2").arg(column),
                          {id, m_lan.id})
            .scalar()
            .toInteger();
    };
    // With no shift closed yet, all 26 standard days are absent and the base of 7,800,000 is used
    // up, so the net pay starts at 0.
    QCOMPARE(stored("absent_days"), 26);
    QCOMPARE(stored("net_pay"), 0);
    // 2 to 27 March are 26 days of 8 hours each. The four Sundays among them count like other
    // days; it is the number of days worked that matters.
    for (int day = 2; day <= 27; ++day) shift(m_lan, day, 8, 480);
    E2E_AWAIT(total, ownerPayroll().autoGenerateRecordsForPeriod(kMarch, id, m_storeId, kMarchEnd));
    QCOMPARE(*total->value, qint64(7800000));
    QCOMPARE(stored("absent_days"), 0);
    QCOMPARE(stored("deduction_absent"), 0);
    QCOMPARE(stored("net_pay"), 7800000);
    // The recalculation updated the record made at creation instead of adding a second one.
    QCOMPARE(count("SELECT count(*)::int FROM payroll_records WHERE store_id = $1"), 1);
}

// Without a store id the creation completes with a message in its result instead of failing as a
// task, and it leaves no period behind.
void TestE2ePayroll::creatingWithoutAStoreWritesNothing() {
    const TinhLuongRepository storeless(&m_ownerDevice->client(), QString());
    E2E_AWAIT(created, storeless.createPeriodWithResult(kMarch, QStringLiteral("Tháng 3/2025"), kMarchEnd, newId()));
    QVERIFY(!created->value->period);
    QCOMPARE(created->value->error, QStringLiteral("Chưa xác định Store ID cửa hàng"));
    QCOMPARE(count("SELECT count(*)::int FROM payroll_periods WHERE store_id = $1"), 0);
}

// At rate 0 there is no pay for a deduction to come out of. The net pay stops at 0 instead of
// becoming −100,000.
void TestE2ePayroll::aForgottenFifteenHourShiftAtRateZeroCostsTheWholePay() {
    configure(m_lan, "M1", 0);
    shift(m_lan, 3, 6, 15 * 60);
    shift(m_lan, 4, 8, 0);  // a 0-minute shift: no day, no pay
    const QString id = period();
    E2E_AWAIT(result, evaluation().evaluatePeriod(kMarch, id, QStringLiteral("draft"), m_storeId, kMarchEnd));
    const PayrollRecordModel lan = result->value->records.first();
    // 900 minutes were clocked but 480 count, as the overtime was not approved; the 0-minute shift
    // adds nothing.
    QCOMPARE(lan.totalMinutes, qint64(8 * 60));
    QCOMPARE(lan.deductionLate, qint64(100000));
    QCOMPARE(lan.netPay, qint64(0));
    // 26 less one day: the day with the empty shift is not a day worked.
    QCOMPARE(lan.absentDays, 25);
}

// If only the first page of shifts were read, the pay would come out too low without any error.
// The shifts start 11 minutes apart and last 10, so none overlap, and i / 50 spreads them over the
// 30 days from 1 to 30 March.
void TestE2ePayroll::everyShiftOfABusyMonthIsCounted() {
    configure(m_lan, "M1", 6000);
    // 1,500 shifts of ten minutes, 50 a day: more than one answer of the table interface holds.
    QVERIFY(m_db->exec("INSERT INTO staff_shifts (store_id, user_id, photo_url, clock_in, clock_out) "
                       "SELECT $1, $2, 'p', t, t + interval '10 minutes' FROM "
                       "(SELECT timestamptz '2025-03-01 01:00:00+00' + make_interval(days => i / 50, mins => (i % 50) * 11) AS t "
                       " FROM generate_series(0, 1499) i) s",
                       {m_storeId, m_lan.id})
                .ok);
    // Confirms the seed first, so that a wrong total below points to the reading of the shifts and
    // not to missing rows.
    QCOMPARE(count("SELECT count(*)::int FROM staff_shifts WHERE store_id = $1"), 1500);
    const QString id = period();
    E2E_AWAIT(result, evaluation().evaluatePeriod(kMarch, id, QStringLiteral("draft"), m_storeId, kMarchEnd));
    const PayrollRecordModel lan = result->value->records.first();
    // 1,500 × 10 minutes. Each day holds 500 minutes, more than 8 hours, and still counts in full
    // as regular time, so the 8-hour limit applies to a single shift and not to the day.
    QCOMPARE(lan.totalMinutes, qint64(15000));
    // 15,000 minutes are 250 hours, at 6,000 each.
    QCOMPARE(lan.regularPay, qint64(1500000));
    // 30 days worked against 26 standard days gives 0 absent days, not −4.
    QCOMPARE(lan.absentDays, 0);
}

// An evaluation writes nothing, so the second run finds no stored record whose id it could take
// over and makes new ids. Apart from those and the creation time, the rows must match, and in the
// same order, because they are compared by position.
void TestE2ePayroll::twoRunsAreEqualButForNewIds() {
    configure(m_lan, "M1", 30000);
    configure(m_cashier, "M1", 25000);
    shift(m_lan, 3, 8, 300);
    shift(m_cashier, 3, 8, 7);
    const QString id = period();
    E2E_AWAIT(a, evaluation().evaluatePeriod(kMarch, id, QStringLiteral("draft"), m_storeId, kMarchEnd));
    E2E_AWAIT(b, evaluation().evaluatePeriod(kMarch, id, QStringLiteral("draft"), m_storeId, kMarchEnd));
    QCOMPARE(a->value->records.size(), 2);
    QCOMPARE(a->value->total, b->value->total);
    // Lan has 5 hours at 30,000. The cashier's 7 minutes at 25,000 an hour are 2,916.67, rounded
    // to the whole đồng as 2,917.
    QCOMPARE(a->value->total, qint64(150000 + 2917));
    for (int i = 0; i < 2; ++i) {
        QVERIFY(a->value->records[i].id != b->value->records[i].id);
        QJsonObject x = a->value->records[i].toUpsertRow();
        QJsonObject y = b->value->records[i].toUpsertRow();
        for (const char *key : {"id", "created_at"}) {
            x.remove(key);
            y.remove(key);
        }
        QCOMPARE(x, y);
    }
}

// An approved period is guarded twice: the repository refuses to generate, and the back end
// refuses a write that goes around the repository. The refused figures differ from the stored 500,
// so a write that slipped through would show.
void TestE2ePayroll::aLockedPeriodRefusesItsFigures() {
    configure(m_lan, "M1", 30000);
    shift(m_lan, 3, 8, 60);
    const QString id = period("approved");
    const QString rec = storedRecord(id, m_lan, "pending", 500);
    auto regenerate = startTask(ownerPayroll().autoGenerateRecordsForPeriod(kMarch, id, m_storeId, kMarchEnd));
    QVERIFY(waitDone(regenerate, kTaskTimeoutMs));
    QVERIFY(regenerate->error);
    // The Message form gives the bare text; the default form of the same error starts with
    // "Exception: ", as aLostApprovalAnswerApprovesOnce shows.
    QCOMPARE(errorText(regenerate->error, ErrorForm::Message),
             QString::fromUtf8("Không thể thay đổi dữ liệu vì kỳ lương đã được duyệt hoặc chi trả."));
    // The client's check bypassed: the back end refuses the write itself.
    PostgrestQuery patch = m_ownerDevice->client().from(QStringLiteral("payroll_records"));
    patch.update(QJsonObject{{"net_pay", 999999}}).eq(QStringLiteral("id"), rec);
    auto direct = startTask(patch.execute());
    QVERIFY(waitDone(direct, kTaskTimeoutMs));
    QVERIFY(direct->error);
    QVERIFY2(errorText(direct->error).contains("PAYROLL_LOCKED"), qPrintable(errorText(direct->error)));
    QCOMPARE(m_db->exec("SELECT net_pay::int FROM payroll_records WHERE id = $1", {rec}).scalar().toInt(), 500);
    // The stored records as they are.
    E2E_AWAIT(stored, evaluation().evaluatePeriod(kMarch, id, QStringLiteral("approved"), m_storeId, kMarchEnd));
    // The one-hour shift would now count as 30,000. Getting 500 shows that an approved period is
    // read from its records and not worked out again, so there is no delta either.
    QCOMPARE(stored->value->total, qint64(500));
    QVERIFY(!stored->value->hasDelta);
}

// Both tasks are started before either is waited for, so the two generations can overlap. One of
// them may fail on the other's rows, which is accepted; two records for one member are not.
void TestE2ePayroll::twoDevicesGeneratingKeepOneRecordPerMember() {
    configure(m_lan, "M1", 30000);
    configure(m_cashier, "M1", 25000);
    shift(m_lan, 3, 8, 300);
    shift(m_cashier, 4, 8, 300);
    const QString id = period();
    const TinhLuongRepository second(&m_secondOwnerDevice->client(), m_storeId);
    auto one = startTask(ownerPayroll().autoGenerateRecordsForPeriod(kMarch, id, m_storeId, kMarchEnd));
    auto two = startTask(second.autoGenerateRecordsForPeriod(kMarch, id, m_storeId, kMarchEnd));
    QVERIFY(waitDone(one, kTaskTimeoutMs));
    QVERIFY(waitDone(two, kTaskTimeoutMs));
    QVERIFY(!one->error || !two->error);
    QCOMPARE(count("SELECT count(*)::int FROM payroll_records WHERE store_id = $1"), 2);
    QCOMPARE(count("SELECT count(DISTINCT user_id)::int FROM payroll_records WHERE store_id = $1"), 2);
    // Generating again afterwards updates the same records.
    E2E_AWAIT(again, second.autoGenerateRecordsForPeriod(kMarch, id, m_storeId, kMarchEnd));
    // Five hours each, at 30,000 and at 25,000. The total comes from updated records, as the count
    // after it stays at 2.
    QCOMPARE(*again->value, qint64(150000 + 125000));
    QCOMPARE(count("SELECT count(*)::int FROM payroll_records WHERE store_id = $1"), 2);
}

// The server stores the period but the device never hears of it. A store can hold two March
// periods, as thePeriodListShowsLiveTotalsAndTheDisputeCount seeds, so only the repeated id ties
// the second attempt to the first.
void TestE2ePayroll::aLostCreationAnswerStillMakesOnePeriod() {
    configure(m_lan, "M1", 30000);
    shift(m_lan, 3, 8, 60);
    const TinhLuongRepository lossy(&m_lossyDevice->client(), m_storeId);
    const QString id = newId();  // the sheet's one id
    // Armed before the call because it concerns the next POST to the periods path.
    m_losing->loseNextWrite("POST");
    E2E_AWAIT(first, lossy.createPeriodWithResult(kMarch, QStringLiteral("Tháng 3/2025"), kMarchEnd, id));
    QVERIFY(!first->value->error.isEmpty());
    QCOMPARE(count("SELECT count(*)::int FROM payroll_periods WHERE store_id = $1"), 1);
    E2E_AWAIT(retry, lossy.createPeriodWithResult(kMarch, QStringLiteral("Tháng 3/2025"), kMarchEnd, id));
    QVERIFY2(retry->value->error.isEmpty(), qPrintable(retry->value->error));
    // The retry has to do more than find the period: it also hands back the generated total, one
    // hour at 30,000.
    QCOMPARE(retry->value->period->totalAmount, qint64(30000));
    QCOMPARE(count("SELECT count(*)::int FROM payroll_periods WHERE store_id = $1"), 1);
    QCOMPARE(count("SELECT count(*)::int FROM payroll_records WHERE store_id = $1"), 1);
}

// Three periods cover the three ways a total is shown: a draft is counted live, an approved one
// shows its stored total, and one whose evaluation fails falls back to the stored total without
// failing the list.
void TestE2ePayroll::thePeriodListShowsLiveTotalsAndTheDisputeCount() {
    configure(m_lan, "M1", 30000);
    shift(m_lan, 3, 8, 60);
    const QString draft = period();
    const QString approved = period("approved");
    storedRecord(approved, m_lan, "pending", 400);
    // The direct insert sets no total, so the stored one is put in here. It is the value an
    // approved period must show.
    QVERIFY(m_db->exec("UPDATE payroll_periods SET total_amount = 400 WHERE id = $1", {approved}).ok);
    // The list comes newest first. Creation times set one and two days back keep the order from
    // hanging on how quickly the rows were inserted.
    QVERIFY(m_db->exec("UPDATE payroll_periods SET created_at = now() - interval '1 day' WHERE id = $1", {approved}).ok);
    const QString failing = m_db->exec("INSERT INTO payroll_periods (store_id, name, from_date, to_date, total_amount, created_at) "
                                       "VALUES ($1, 'Tháng 2/2025', '2025-02-01', '2025-02-28', 77, now() - interval '2 days') RETURNING id::text",
                                       {m_storeId})
                                .scalar()
                                .toString();
    // The shift lies in February, so it breaks the evaluation of that period only and leaves the
    // March draft countable.
    QVERIFY(m_db->exec("INSERT INTO staff_shifts (store_id, user_id, photo_url, clock_in, clock_out) "
                       "VALUES ($1, $2, 'p', '2025-02-03 01:00+00', '2025-02-03 02:00+00')",
                       {m_storeId, m_cashier.id})
                .ok);
    E2E_AWAIT(list, ownerPayroll().fetchPeriods());
    QCOMPARE(list->value->size(), 3);
    QCOMPARE(list->value->at(0).id, draft);
    QCOMPARE(list->value->at(0).totalAmount, qint64(30000));
    QVERIFY(list->value->at(0).hasDelta);
    QCOMPARE(list->value->at(1).id, approved);
    QCOMPARE(list->value->at(1).totalAmount, qint64(400));
    // The cashier has a February shift and no configuration: the stored total stands.
    QCOMPARE(list->value->at(2).id, failing);
    QCOMPARE(list->value->at(2).totalAmount, qint64(77));
    QVERIFY(!list->value->at(2).hasDelta);

    const QString rec = m_db->exec("SELECT id::text FROM payroll_records WHERE period_id = $1", {approved}).scalar().toString();
    // Both disputes take the default status; resolving one below must lower the count from 2 to 1.
    QVERIFY(m_db->exec("INSERT INTO payroll_disputes (store_id, record_id, user_id, field, message) VALUES"
                       " ($1, $2, $3, 'other', 'a'), ($1, $2, $3, 'other', 'b')",
                       {m_storeId, rec, m_lan.id})
                .ok);
    QVERIFY(m_db->exec("UPDATE payroll_disputes SET status = 'resolved' WHERE message = 'b'").ok);
    E2E_AWAIT(open, ownerPayroll().openDisputesCount());
    QCOMPARE(*open->value, 1);
    // With no store the list is empty and the count is 0, and neither call fails. fetchRecords
    // behaves differently and reports the missing store as an error.
    const TinhLuongRepository noStore(&m_ownerDevice->client(), QString());
    E2E_AWAIT(none, noStore.fetchPeriods());
    QVERIFY(none->value->isEmpty());
    E2E_AWAIT(zero, noStore.openDisputesCount());
    QCOMPARE(*zero->value, 0);
}

// Tries the same save as three kinds of caller: a repository without a store, a member without the
// right, and a member whose role was given the right in initTestCase.
void TestE2ePayroll::salarySavesNeedTheRightAndAStore() {
    StaffSalaryConfig config;
    config.userId = m_lan.id;
    config.staffName = QStringLiteral("Lan");
    config.salaryMode = QStringLiteral("M1");
    config.hourlyRate = 30000;
    StaffSalaryConfig second = config;
    second.userId = m_cashier.id;
    second.staffName = QStringLiteral("Mai");

    const StaffSalaryConfigRepo noStore(&m_ownerDevice->client(), QString());
    auto refused = startTask(noStore.upsertMany({config, second}));
    QVERIFY(waitDone(refused, kTaskTimeoutMs));
    QVERIFY(refused->error);
    auto refusedOne = startTask(noStore.upsert(config));
    QVERIFY(waitDone(refusedOne, kTaskTimeoutMs));
    QVERIFY(refusedOne->error);

    // A cashier's save, no screen in the way: the back end refuses it.
    const StaffSalaryConfigRepo asCashier(&m_cashierDevice->client(), m_storeId);
    auto cashier = startTask(asCashier.upsertMany({config, second}));
    QVERIFY(waitDone(cashier, kTaskTimeoutMs));
    QVERIFY(cashier->error);
    // Checked once after the three refusals: none of them may have left a row, not even the first
    // of the two configurations.
    QCOMPARE(count("SELECT count(*)::int FROM staff_salary_configs WHERE store_id = $1"), 0);

    const StaffSalaryConfigRepo asAccountant(&m_accountantDevice->client(), m_storeId);
    E2E_AWAIT(saved, asAccountant.upsertMany({config, second}));
    QCOMPARE(count("SELECT count(*)::int FROM staff_salary_configs WHERE store_id = $1"), 2);
    // Changing one of the two shows that a repeated save updates the row in place: the count stays
    // at 2 while the cashier's rate becomes 26,000.
    second.hourlyRate = 26000;
    E2E_AWAIT(again, asAccountant.upsertMany({config, second}));
    QCOMPARE(count("SELECT count(*)::int FROM staff_salary_configs WHERE store_id = $1"), 2);
    QCOMPARE(m_db->exec("SELECT hourly_rate::int FROM staff_salary_configs WHERE user_id = $1", {m_cashier.id}).scalar().toInt(), 26000);
}

namespace {

// The error text of a finished task, or empty when it succeeded.
template <class Task>
QString failureOf(const Task &task) {
    return task->error ? errorText(task->error) : QString();
}

}  // namespace

// The payment is stored but its answer is lost, so the payer sees an error and tries again. The
// same method from the same payer must be taken as the payment already made; a different method
// must be refused.
void TestE2ePayroll::aLostPaymentAnswerStillPaysOnce() {
    const QString id = period("approved");
    const QString rec = storedRecord(id, m_lan, "pending", 500000);
    const TinhLuongRepository lossy(&m_lossyPayer->client(), m_storeId);
    m_losingPayer->loseNextWrite("PATCH");
    auto first = startTask(lossy.markRecordPaid(rec, QStringLiteral("cash")));
    QVERIFY(waitDone(first, kTaskTimeoutMs));
    QVERIFY(first->error);
    // The first payment's time is kept for comparison: if the retry paid again, paid_at would
    // move.
    const QString paidAt = m_db->exec("SELECT paid_at::text FROM payroll_records WHERE id = $1", {rec}).scalar().toString();
    QVERIFY(!paidAt.isEmpty());
    // "Trả lương" again with "Tiền mặt": the payment already made, reported as done.
    E2E_AWAIT(again, lossy.markRecordPaid(rec, QStringLiteral("cash")));
    const QJsonObject row = m_db->exec("SELECT to_jsonb(r) FROM payroll_records r WHERE id = $1", {rec}).object();
    // A payment by the owner does not finish the record. It waits for the member's own
    // confirmation before it becomes paid.
    QCOMPARE(row["payment_status"].toString(), QString("pending_staff_confirm"));
    QCOMPARE(row["payment_method"].toString(), QString("cash"));
    QCOMPARE(m_db->exec("SELECT paid_at::text FROM payroll_records WHERE id = $1", {rec}).scalar().toString(), paidAt);
    QCOMPARE(row["paid_by"].toString(), m_owner.id);
    // Another method afterwards is a second payment, refused.
    auto other = startTask(ownerPayroll().markRecordPaid(rec, QStringLiteral("momo")));
    QVERIFY(waitDone(other, kTaskTimeoutMs));
    QVERIFY2(failureOf(other).contains("PAYROLL_ALREADY_PAID"), qPrintable(failureOf(other)));
    // The screen's text stays general for this code, while the error itself names
    // PAYROLL_ALREADY_PAID.
    QCOMPARE(TinhLuongRepository::friendlyError(other->error), QString("Có lỗi xảy ra, vui lòng thử lại."));
    QCOMPARE(m_db->exec("SELECT payment_method FROM payroll_records WHERE id = $1", {rec}).scalar().toString(), QString("cash"));
}

// The methods differ on purpose. The same method twice would count as a repeat of one payment, as
// in the test before, and both calls could succeed.
void TestE2ePayroll::twoPayersAtOnceMakeOnePayment() {
    const QString id = period("approved");
    const QString rec = storedRecord(id, m_lan, "pending", 500000);
    const TinhLuongRepository second(&m_secondOwnerDevice->client(), m_storeId);
    auto one = startTask(ownerPayroll().markRecordPaid(rec, QStringLiteral("cash")));
    auto two = startTask(second.markRecordPaid(rec, QStringLiteral("transfer")));
    QVERIFY(waitDone(one, kTaskTimeoutMs));
    QVERIFY(waitDone(two, kTaskTimeoutMs));
    // Exactly one may fail: two errors would mean nobody was paid, and none that one payment
    // replaced the other.
    QVERIFY2(bool(one->error) != bool(two->error), qPrintable(failureOf(one) + " / " + failureOf(two)));
    const auto &loser = one->error ? one : two;
    QCOMPARE(TinhLuongRepository::friendlyError(loser->error), QString("Có lỗi xảy ra, vui lòng thử lại."));
    const QString winner = one->error ? QStringLiteral("transfer") : QStringLiteral("cash");
    // The stored method has to be the one of the payer who was told it worked.
    QCOMPARE(m_db->exec("SELECT payment_method FROM payroll_records WHERE id = $1", {rec}).scalar().toString(), winner);
}

void TestE2ePayroll::aLostClosingAnswerClosesOnce() {
    const QString id = period("approved");
    storedRecord(id, m_lan, "paid", 500000);
    // Closing waits only for records with something to pay, so this pending one with a net pay of
    // 0 does not hold the period back.
    storedRecord(id, m_cashier, "pending", 0);  // no pay: not waited for
    m_losing->loseNextWrite("PATCH");
    const TinhLuongRepository lossy(&m_lossyDevice->client(), m_storeId);
    auto first = startTask(lossy.updatePeriodStatus(id, QStringLiteral("paid")));
    QVERIFY(waitDone(first, kTaskTimeoutMs));
    QVERIFY(first->error);
    // In SQL a text joined with NULL is NULL, so this one string also shows that both times are
    // set. Comparing it after the retry proves that status, payment time and lock time stayed as
    // the first closing wrote them.
    const QString stamps = m_db->exec("SELECT status || ' ' || paid_at::text || ' ' || locked_at::text FROM payroll_periods WHERE id = $1", {id})
                               .scalar()
                               .toString();
    QVERIFY2(stamps.startsWith("paid "), qPrintable(stamps));
    E2E_AWAIT(again, lossy.updatePeriodStatus(id, QStringLiteral("paid")));
    QCOMPARE(m_db->exec("SELECT status || ' ' || paid_at::text || ' ' || locked_at::text FROM payroll_periods WHERE id = $1", {id})
                 .scalar()
                 .toString(),
             stamps);
}

// Lan confirms from her own device and the answer is lost. The retry succeeds on a record that is
// already paid, and the audit log still ends up with a single row.
void TestE2ePayroll::aLostConfirmationAnswerConfirmsOnce() {
    const QString id = period("approved");
    const QString rec = storedRecord(id, m_lan, "pending_staff_confirm", 500000);
    const TinhLuongRepository lossy(&m_lossyLan->client(), m_storeId);
    m_losingLan->loseNextWrite("PATCH");
    auto first = startTask(lossy.confirmStaffPaid(rec, QStringLiteral("Lan")));
    QVERIFY(waitDone(first, kTaskTimeoutMs));
    QVERIFY(first->error);
    QCOMPARE(m_db->exec("SELECT payment_status FROM payroll_records WHERE id = $1", {rec}).scalar().toString(), QString("paid"));
    E2E_AWAIT(again, lossy.confirmStaffPaid(rec, QStringLiteral("Lan")));
    E2E_AWAIT(reread, lossy.fetchRecordById(rec));
    // fetchRecordById yields an optional, hence the second dereference; it is empty when the
    // record cannot be seen.
    QCOMPARE((*reread->value)->paymentStatus, QString("paid"));
    // One audit row, from the confirmation that was answered, with the member's name and amount.
    const QJsonObject log = m_db->exec("SELECT to_jsonb(l) FROM app_logs l WHERE tag = 'PAYROLL_STAFF_CONFIRM' AND store_id = $1", {m_storeId}).object();
    QCOMPARE(log["message"].toString(), QString::fromUtf8("Nhân viên Lan xác nhận đã nhận đủ lương"));
    QCOMPARE(log["details"].toString(), QStringLiteral("Record ID: ") + rec + QString::fromUtf8(" | Mức lương: 500000.0đ"));
    QCOMPARE(count("SELECT count(*)::int FROM app_logs WHERE tag = 'PAYROLL_STAFF_CONFIRM' AND store_id = $1"), 1);

    // Someone else's record: no row changes, the local refusal names the code.
    const QString mine = storedRecord(id, m_cashier, "pending_staff_confirm", 1000);
    auto foreign = startTask(lossy.confirmStaffPaid(mine, QStringLiteral("Lan")));
    QVERIFY(waitDone(foreign, kTaskTimeoutMs));
    QVERIFY(foreign->error);
    QCOMPARE(TinhLuongRepository::friendlyError(foreign->error), QString("Chỉ nhân viên nhận lương được xác nhận đã nhận."));
    QCOMPARE(m_db->exec("SELECT payment_status FROM payroll_records WHERE id = $1", {mine}).scalar().toString(),
             QString("pending_staff_confirm"));
}

// After a lost approval the device does not know that the period is locked. Repeating the whole
// step must neither recount the records nor move the lock time.
void TestE2ePayroll::aLostApprovalAnswerApprovesOnce() {
    configure(m_lan, "M1", 30000);
    shift(m_lan, 3, 8, 60);
    const QString id = period("pending_review");
    const TinhLuongRepository lossy(&m_lossyDevice->client(), m_storeId);
    E2E_AWAIT(generated, lossy.autoGenerateRecordsForPeriod(kMarch, id, m_storeId, kMarchEnd));
    QCOMPARE(*generated->value, qint64(30000));
    m_losing->loseNextWrite("PATCH");
    auto lost = startTask(lossy.updatePeriodStatus(id, QStringLiteral("approved")));
    QVERIFY(waitDone(lost, kTaskTimeoutMs));
    QVERIFY(lost->error);
    const QString lockedAt = m_db->exec("SELECT locked_at::text FROM payroll_periods WHERE id = $1 AND status = 'approved'", {id}).scalar().toString();
    QVERIFY(!lockedAt.isEmpty());
    // A snapshot of the records as text. string_agg has no fixed order here, which is harmless
    // because Lan's is the only record.
    const QString before = m_db->exec("SELECT string_agg(to_jsonb(r)::text, ',') FROM payroll_records r WHERE period_id = $1", {id}).scalar().toString();
    // The approval again: generation first, which the guard refuses; nothing is written.
    shift(m_lan, 4, 8, 60);
    auto again = startTask(lossy.autoGenerateRecordsForPeriod(kMarch, id, m_storeId, kMarchEnd));
    QVERIFY(waitDone(again, kTaskTimeoutMs));
    QCOMPARE(errorText(again->error), QString::fromUtf8("Exception: Không thể thay đổi dữ liệu vì kỳ lương đã được duyệt hoặc chi trả."));
    QCOMPARE(TinhLuongRepository::friendlyError(again->error), QString("Có lỗi xảy ra, vui lòng thử lại."));
    QCOMPARE(m_db->exec("SELECT string_agg(to_jsonb(r)::text, ',') FROM payroll_records r WHERE period_id = $1", {id}).scalar().toString(), before);
    QCOMPARE(m_db->exec("SELECT locked_at::text FROM payroll_periods WHERE id = $1", {id}).scalar().toString(), lockedAt);
}

// Walks one period through its states in order: draft, pending_review, approved, paid. On the way
// it tries two steps that must be refused, an approval by the cashier and a closing before the
// payment is settled.
void TestE2ePayroll::theWholeMonthFromDraftToPaid() {
    configure(m_lan, "M1", 30000);
    shift(m_lan, 3, 8, 120);
    const QString id = newId();
    E2E_AWAIT(created, ownerPayroll().createPeriodWithResult(kMarch, QStringLiteral("Tháng 3/2025"), kMarchEnd, id));
    QVERIFY2(created->value->error.isEmpty(), qPrintable(created->value->error));
    E2E_AWAIT(ready, ownerPayroll().evaluateReadiness(kMarch, m_storeId, kMarchEnd));
    QVERIFY(ready->value->isReady());
    E2E_AWAIT(submitted, ownerPayroll().updatePeriodStatus(id, QStringLiteral("pending_review")));
    // A cashier without payroll rights reaches no period row: a failure, not a silent success.
    const TinhLuongRepository cashier(&m_cashierDevice->client(), m_storeId);
    auto refused = startTask(cashier.updatePeriodStatus(id, QStringLiteral("approved")));
    QVERIFY(waitDone(refused, kTaskTimeoutMs));
    QVERIFY(refused->error);
    QCOMPARE(TinhLuongRepository::friendlyError(refused->error), QString("Có lỗi xảy ra, vui lòng thử lại."));
    QCOMPARE(m_db->exec("SELECT status FROM payroll_periods WHERE id = $1", {id}).scalar().toString(), QString("pending_review"));
    // Generated once more just before approval, because approval freezes the figures and later
    // shifts no longer reach them.
    E2E_AWAIT(generated, ownerPayroll().autoGenerateRecordsForPeriod(kMarch, id, m_storeId, kMarchEnd));
    E2E_AWAIT(approved, ownerPayroll().updatePeriodStatus(id, QStringLiteral("approved")));
    E2E_AWAIT(records, ownerPayroll().fetchRecords(id));
    QCOMPARE(records->value->size(), 1);
    const PayrollRecordModel lan = records->value->first();
    QCOMPARE(lan.netPay, qint64(60000));
    // Closing before she confirms is refused by the back end.
    auto early = startTask(ownerPayroll().updatePeriodStatus(id, QStringLiteral("paid")));
    QVERIFY(waitDone(early, kTaskTimeoutMs));
    QVERIFY2(failureOf(early).contains("PAYROLL_NOT_ALL_PAID"), qPrintable(failureOf(early)));
    E2E_AWAIT(paid, ownerPayroll().markRecordPaid(lan.id, QStringLiteral("cash")));
    // The confirmation has to come from Lan's own sign-in; as the confirmation test shows, it is
    // refused for someone who is not the record's member.
    const TinhLuongRepository herPc(&m_lanDevice->client(), m_storeId);
    E2E_AWAIT(confirmed, herPc.confirmStaffPaid(lan.id, lan.staffName));
    E2E_AWAIT(closed, ownerPayroll().updatePeriodStatus(id, QStringLiteral("paid")));
    const QJsonObject period = m_db->exec("SELECT to_jsonb(p) FROM payroll_periods p WHERE id = $1", {id}).object();
    QCOMPARE(period["status"].toString(), QString("paid"));
    QVERIFY(!period["paid_at"].toString().isEmpty());
    // Paying books nothing in the cash book.
    QCOMPARE(count("SELECT count(*)::int FROM finance_records WHERE store_id = $1"), 0);
}

// Readiness has to count over all pages of shifts. i / 40 spreads the 1,200 rows over 30 days, 40
// a day.
void TestE2ePayroll::readinessCountsABusyMonthPageByPage() {
    configure(m_lan, "M1", 6000);
    // 1,200 closed shifts of ten minutes, one of them 14 h, and the open ones of two members
    // without a configuration: more rows than one answer of the table interface holds.
    QVERIFY(m_db->exec("INSERT INTO staff_shifts (store_id, user_id, photo_url, clock_in, clock_out) "
                       "SELECT $1, $2, 'p', t, t + interval '10 minutes' FROM "
                       "(SELECT timestamptz '2025-03-01 01:00:00+00' + make_interval(days => i / 40, mins => (i % 40) * 11) AS t "
                       " FROM generate_series(0, 1199) i) s",
                       {m_storeId, m_lan.id})
                .ok);
    // Stretches the latest shift to 14 hours. Its overtime is approved, so it must not turn up
    // among the pending overtime.
    QVERIFY(m_db->exec("UPDATE staff_shifts SET clock_out = clock_in + interval '14 hours', is_ot_approved = true WHERE id = "
                       "(SELECT id FROM staff_shifts WHERE store_id = $1 ORDER BY clock_in DESC LIMIT 1)",
                       {m_storeId})
                .ok);
    QVERIFY(m_db->exec("INSERT INTO staff_shifts (store_id, user_id, photo_url, clock_in) VALUES ($1, $2, 'p', '2025-03-30 01:00+00'),"
                       " ($1, $3, 'p', '2025-03-30 02:00+00')",
                       {m_storeId, m_cashier.id, m_accountant.id})
                .ok);
    // A shift of April stays outside.
    shift(m_cashier, 31, 23, 120);
    // Moves the start from 23:00 on 31 March to midnight, the first instant of 1 April. The
    // clock_out condition keeps the cashier's open shift of 30 March where it is.
    QVERIFY(m_db->exec("UPDATE staff_shifts SET clock_in = clock_in + interval '1 hour' WHERE user_id = $1 AND clock_out IS NOT NULL",
                       {m_cashier.id})
                .ok);
    E2E_AWAIT(r, ownerPayroll().evaluateReadiness(kMarch, m_storeId, kMarchEnd));
    QVERIFY(!r->value->hasError);
    QCOMPARE(r->value->unconfiguredStaffCount, 2);
    // The two shifts without a clock-out and the closed one of 14 hours, which is counted as if it
    // had been left open.
    QCOMPARE(r->value->openShiftCount, 3);
    QCOMPARE(r->value->pendingOtCount, 0);
    // A start date that is not a full date does not fail the task; the result comes back with its
    // error flag and one fixed message.
    E2E_AWAIT(bad, ownerPayroll().evaluateReadiness(QStringLiteral("2025-03"), m_storeId, kMarchEnd));
    QVERIFY(bad->value->hasError);
    QCOMPARE(bad->value->issues, QStringList{QString::fromUtf8("Lỗi kiểm tra dữ liệu, không thể tính toán trạng thái")});
}

// fetchRecords chooses its source by the period's status: a draft is evaluated on the spot and
// nothing is stored, an approved one returns its rows as they are.
void TestE2ePayroll::recordsOfADraftAreLiveAndOfAnApprovedOneStored() {
    configure(m_lan, "M1", 30000);
    shift(m_lan, 3, 8, 60);
    const QString draft = period();
    E2E_AWAIT(live, ownerPayroll().fetchRecords(draft));
    QCOMPARE(live->value->size(), 1);
    QCOMPARE(live->value->first().netPay, qint64(30000));
    QCOMPARE(count("SELECT count(*)::int FROM payroll_records WHERE store_id = $1"), 0);
    const QString approved = period("approved");
    // Lan has no record there any more by the evaluation (no shift in the period's dates is hers
    // alone): every stored row comes back, Z to A.
    QVERIFY(m_db->exec("INSERT INTO payroll_records (store_id, period_id, user_id, staff_name, net_pay) VALUES ($1, $2, $3, 'An', 10),"
                       " ($1, $2, $4, 'Zung', 20), ($1, $2, $5, 'Minh', 30)",
                       {m_storeId, approved, m_accountant.id, m_cashier.id, m_owner.id})
                .ok);
    E2E_AWAIT(stored, ownerPayroll().fetchRecords(approved));
    QStringList names;
    for (const PayrollRecordModel &r : *stored->value) names << r.staffName;
    // The rows went in as An, Zung, Minh with rising amounts, so neither the order of insertion
    // nor the pay would give this sequence; only the names from Z to A do.
    QCOMPARE(names, (QStringList{"Zung", "Minh", "An"}));
    const QString missing = newId();
    auto none = startTask(ownerPayroll().fetchRecords(missing));
    QVERIFY(waitDone(none, kTaskTimeoutMs));
    QCOMPARE(errorText(none->error, ErrorForm::Message), QString::fromUtf8("Không tìm thấy kỳ lương ") + missing);
    const TinhLuongRepository noStore(&m_ownerDevice->client(), QString());
    auto unknownStore = startTask(noStore.fetchRecords(draft));
    QVERIFY(waitDone(unknownStore, kTaskTimeoutMs));
    QCOMPARE(errorText(unknownStore->error, ErrorForm::Message), QString::fromUtf8("Không xác định được cửa hàng (storeId = null)"));
}

// Follows generation from a period with nothing to pay, through an unknown period and a failed
// evaluation, to a repeat that must keep what was entered by hand.
void TestE2ePayroll::generationWritesEachRecordAndStopsAtTheGuard() {
    const QString empty = period();
    E2E_AWAIT(zero, ownerPayroll().autoGenerateRecordsForPeriod(kMarch, empty, m_storeId, kMarchEnd));
    // No member has a shift or a configuration, so there is no record to make and the total of 0
    // is a success.
    QCOMPARE(*zero->value, qint64(0));
    QCOMPARE(count("SELECT count(*)::int FROM payroll_records WHERE store_id = $1"), 0);
    const QString missing = newId();
    auto none = startTask(ownerPayroll().autoGenerateRecordsForPeriod(kMarch, missing, m_storeId, kMarchEnd));
    QVERIFY(waitDone(none, kTaskTimeoutMs));
    QCOMPARE(errorText(none->error), QString::fromUtf8("Exception: Không tìm thấy kỳ lương"));
    // A member with shifts and no configuration fails it before any row is written.
    configure(m_lan, "M1", 30000);
    shift(m_lan, 3, 8, 60);
    shift(m_cashier, 3, 8, 60);
    auto failing = startTask(ownerPayroll().autoGenerateRecordsForPeriod(kMarch, empty, m_storeId, kMarchEnd));
    QVERIFY(waitDone(failing, kTaskTimeoutMs));
    const QString text = errorText(failing->error);
    // The generation wraps the evaluation's error in its own, which is why both prefixes appear in
    // the text one after the other.
    QVERIFY2(text.startsWith(QString::fromUtf8("Exception: Lỗi khi tạo dữ liệu lương: Exception: Lỗi tính toán lương (")), qPrintable(text));
    QCOMPARE(count("SELECT count(*)::int FROM payroll_records WHERE store_id = $1"), 0);
    // A generation keeps what a manager set beside the figures.
    configure(m_cashier, "M1", 25000);
    E2E_AWAIT(both, ownerPayroll().autoGenerateRecordsForPeriod(kMarch, empty, m_storeId, kMarchEnd));
    // With the cashier configured, the same period now goes through: one hour at 30,000 and one at
    // 25,000.
    QCOMPARE(*both->value, qint64(55000));
    QVERIFY(m_db->exec("UPDATE payroll_records SET note = 'giữ', payment_method = 'cash' WHERE user_id = $1", {m_lan.id}).ok);
    E2E_AWAIT(again, ownerPayroll().autoGenerateRecordsForPeriod(kMarch, empty, m_storeId, kMarchEnd));
    // Joining the two columns checks both at once, since a NULL in either would make the result
    // NULL.
    QCOMPARE(m_db->exec("SELECT note || payment_method FROM payroll_records WHERE user_id = $1", {m_lan.id}).scalar().toString(),
             QString::fromUtf8("giữcash"));
}

// The repository is given the main store's id but the client of another store's owner, so naming
// the store is not enough; the signed-in account decides. Reading yields an empty result without
// an error, while paying and closing fail and leave both rows as they were.
void TestE2ePayroll::anotherStoreReadsAndChangesNothing() {
    configure(m_lan, "M1", 30000);
    const QString id = period("approved");
    const QString rec = storedRecord(id, m_lan, "pending", 500000);
    const TinhLuongRepository other(&m_otherStoreDevice->client(), m_storeId);
    E2E_AWAIT(records, other.fetchRecordById(rec));
    QVERIFY(!*records->value);
    auto pay = startTask(other.markRecordPaid(rec, QStringLiteral("cash")));
    QVERIFY(waitDone(pay, kTaskTimeoutMs));
    QVERIFY(pay->error);
    auto close = startTask(other.updatePeriodStatus(id, QStringLiteral("paid")));
    QVERIFY(waitDone(close, kTaskTimeoutMs));
    QVERIFY(close->error);
    QCOMPARE(m_db->exec("SELECT payment_status FROM payroll_records WHERE id = $1", {rec}).scalar().toString(), QString("pending"));
    QCOMPARE(m_db->exec("SELECT status FROM payroll_periods WHERE id = $1", {id}).scalar().toString(), QString("approved"));
}

// The tests need an event loop for their network calls but no windows, so this main runs without a
// GUI application. The moc file is included after it because the Q_OBJECT class is defined in this
// source file.
QTEST_GUILESS_MAIN(TestE2ePayroll)
#include "test_e2e_payroll.moc"
