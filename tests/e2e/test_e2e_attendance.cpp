// Shifts through the device's own staff service against the local back end: clock-in once a day
// whatever the network does, forgotten shifts closed by the next clock-in, the managers'
// corrections and their refusals, the members' names, two devices clocking in at once, and
// answers lost on the way back from the insert and the close.
#include <QJsonArray>
#include <QUuid>
#include <QtTest>
#include <ctime>

#include "core/clock/clock.h"
#include "core/models/dashboard_stats.h"
#include "core/repositories/dashboard_repository.h"
#include "core/services/postgrest_query.h"
#include "core/services/realtime_channel.h"
#include "core/services/staff_service.h"
#include "core/services/supabase_client.h"
#include "modules/tinhluong/repository/tinhluong_repository.h"
#include "tests/e2e/e2e_shop.h"
#include "tests/e2e/e2e_support.h"
#include "tests/support/pg/pg_fixture.h"
#include "tests/support/pg/pg_session.h"
#include "tests/e2e/e2e_lost_answers.h"
#include "tests/support/proxy/reply_dropping_proxy.h"

using namespace e2e;

namespace {

// Handed to LosingTransport in initTestCase, so the answers it loses are those of the shift table.
const QString kShiftsPath = QStringLiteral("/supabase/rest/v1/staff_shifts");


// A zone whose local time is about 03:00 now, so a shift 6.5 hours old began yesterday.
void setEarlyMorningZone() {
    // Worked example: at 20 h UTC the offset is 3 - 20 = -17, which wraps to +7 and gives "ATT-7",
    // where it is 03 h of the next day. At 14 h UTC it is -11, which stays and gives "ATT+11",
    // also 03 h.
    const int utcHour = QDateTime::currentDateTimeUtc().time().hour();
    int offset = 3 - utcHour;
    if (offset < -12) offset += 24;
    if (offset > 14) offset -= 24;
    // POSIX zones count westwards: "ATT-6" is six hours ahead of UTC.
    qputenv("TZ", QStringLiteral("ATT%1%2").arg(offset >= 0 ? "-" : "+").arg(qAbs(offset)).toLatin1());
    // Makes the C library read the changed TZ; setting the variable alone need not affect times
    // that are converted later.
    tzset();
}

}  // namespace

// Calls StaffService, and the repositories that read its shifts, from several signed-in devices,
// then checks the rows over a direct database session. One shop and its devices serve all the
// tests, while init empties the shift table before each of them. Other tables keep their rows, so
// a test that depends on staff names, salaries or settings prepares or clears them itself, and
// some checks rely on the slots running in declaration order. Network losses are produced by a
// separate device whose transport goes through a proxy and drops a chosen answer.
class TestE2eAttendance : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void clockInOpensOneShiftADay();
    void forgottenShiftsAreClosedByTheNextClockIn_data();
    void forgottenShiftsAreClosedByTheNextClockIn();
    void clockInNamesTheStaffRowWithoutTouchingItsRole();
    void clockOutClosesOnceWithTheServersTime();
    void membersCannotCorrectOrCloseAnothersShift();
    void managerCorrectionsAreStampedAndAudited();
    void reassignOutsideTheStoreIsRefused();
    void namesFallBackAlongTheirSources();
    void twoDevicesAtOnceOpenOneShift();
    void lostInsertAnswerStillOpensOneShift();
    void lostCloseAnswerStillClosesOnce();
    void monthEarningsUseTheStoredTimes();
    void salaryConfigurationsKeepOneRowAndNeedAStore();
    void anotherStoreHearsNoShiftChange();
    void coWorkersSelfieAndPlaceStayWithManagers();
    void offLocationCountsForEveryReportReader();

private:
    // Counts open and closed shifts alike, in the main store only.
    int shiftCount(const PgFixture::Account &who) const {
        return int(m_shop.db->exec("SELECT count(*) FROM staff_shifts WHERE store_id = $1 AND user_id = $2", {m_storeId, who.id})
                       .scalar()
                       .toInteger());
    }
    // The whole row as JSON, keyed by column name. It is empty when the shift does not exist,
    // which is how the deletion is checked.
    QJsonObject row(const QString &id) const {
        return m_shop.db->exec("SELECT to_jsonb(s) FROM staff_shifts s WHERE id = $1", {id}).object();
    }
    // Inserts an open shift straight into the table, past the staff service and its rules, with a
    // start reckoned back from the database's clock: 6.5 hours become 23400 seconds. A null note
    // is stored as NULL, while an empty but non-null one would stay a string.
    QString oldShift(const PgFixture::Account &who, double hoursAgo, const QString &note = {}) const {
        return m_shop.db->exec("INSERT INTO staff_shifts (store_id, user_id, photo_url, note, clock_in) "
                          "VALUES ($1, $2, 'p', $3, now() - make_interval(secs => $4)) RETURNING id::text",
                          {m_storeId, who.id, note.isNull() ? QVariant() : QVariant(note), hoursAgo * 3600})
            .scalar()
            .toString();
    }
    // Age of a time column by the database's clock, so a difference from the test machine's clock
    // cannot matter; a past time gives a positive number. The column name is pasted into the
    // statement because a bound parameter cannot name a column, so pass only fixed names.
    double secondsBeforeNow(const QString &id, const QString &column) const {
        return m_shop.db->exec(QStringLiteral("SELECT extract(epoch FROM now() - %1)::float8 FROM staff_shifts WHERE id = $1").arg(column), {id})
            .scalar()
            .toDouble();
    }
    // The services outlive every call: a coroutine keeps its object by address.
    const StaffService &cashier() const { return *m_cashierStaff; }
    const StaffService &owner() const { return *m_ownerStaff; }
    // Clocks in with a fixed place, selfie and name that later tests compare against. The name is
    // the cashier's whoever is passed, so for another person call the service directly, as the
    // owner's clock-in does. The service must outlive the returned task.
    QCoro::Task<std::optional<StaffService::ClockInResult>> clockIn(const StaffService &service, const PgFixture::Account &who) const {
        return service.clockIn(who.id, m_storeId, std::nullopt, 10.7769, 106.7009, QStringLiteral("https://anh/selfie.jpg"),
                               QStringLiteral("Thu ngân Mai"));
    }

    // Declared before the devices, which are built on its back end, so that it is also destroyed
    // after them.
    Shop m_shop;
    std::shared_ptr<LosingTransport> m_losing;
    // The last three are all signed in as the cashier: one for ordinary calls, one for the
    // simultaneous clock-in and one whose answers can be lost.
    std::unique_ptr<AppDevice> m_ownerDevice, m_cashierDevice, m_secondCashierDevice, m_lossyDevice;
    // Each keeps a pointer to the client of its device, so it has to go before that device does.
    std::unique_ptr<StaffService> m_cashierStaff, m_ownerStaff;
    PgFixture::Account m_owner, m_cashier, m_waiter, m_unnamed, m_outsider, m_otherOwner;
    PgFixture::Store m_otherStore;
    QString m_storeId;
};

void TestE2eAttendance::initTestCase() {
    // Must come before anything works with local dates, since the forgotten-shift cases need the
    // local day to have begun only a few hours ago.
    setEarlyMorningZone();
    const QString store = QStringLiteral("Quán Lan");
    // The shop brings no device of its own, as this test needs several with different people; the
    // proxy is required by LosingTransport. Members and stores are linked by their names, so these
    // must match.
    const QString failed = m_shop.start({.people = {{QStringLiteral("Chủ Lan"), &m_owner},
                                                    {QStringLiteral("Thu ngân Mai"), &m_cashier},
                                                    {QStringLiteral("Phục vụ Nam"), &m_waiter},
                                                    {QStringLiteral("Tạm"), &m_unnamed},
                                                    {QStringLiteral("Khách lạ"), &m_outsider},
                                                    {QStringLiteral("Chủ Bình"), &m_otherOwner}},
                                         .stores = {{QStringLiteral("Chủ Lan"), store},
                                                    {QStringLiteral("Chủ Bình"), QStringLiteral("Quán Bình"), &m_otherStore}},
                                         .members = {{store, QStringLiteral("Thu ngân Mai"), QStringLiteral("Thu ngân")},
                                                     {store, QStringLiteral("Phục vụ Nam"), QStringLiteral("Phục vụ")},
                                                     {store, QStringLiteral("Tạm"), QStringLiteral("Phục vụ")}},
                                         .device = false,
                                         .proxy = true});
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    m_storeId = m_shop.store(store).id;
    // A blank display name leaves the phone number as the source for this member's name in the
    // name test.
    QVERIFY(m_shop.db->exec("UPDATE user_accounts SET display_name = '' WHERE id = $1", {m_unnamed.id}).ok);

    m_ownerDevice = std::make_unique<AppDevice>(*m_shop.backend);
    m_cashierDevice = std::make_unique<AppDevice>(*m_shop.backend);
    m_secondCashierDevice = std::make_unique<AppDevice>(*m_shop.backend);
    m_lossyDevice = std::make_unique<AppDevice>(*m_shop.backend);
    m_losing = std::make_shared<LosingTransport>(*m_shop.proxy, kShiftsPath);
    m_ownerDevice->start();
    m_cashierDevice->start();
    m_secondCashierDevice->start();
    m_lossyDevice->start(m_losing);
    // Three of the four devices get the same account, which makes them three separate sessions of
    // one person.
    for (auto [device, who] : {std::pair{m_ownerDevice.get(), &m_owner}, {m_cashierDevice.get(), &m_cashier},
                               {m_secondCashierDevice.get(), &m_cashier}, {m_lossyDevice.get(), &m_cashier}}) {
        E2E_AWAIT(in, device->signIn(who->phone, who->password));
        // signIn returns an optional error text: no value means that the person is signed in.
        QVERIFY2(!*in->value, qPrintable(in->value->value_or(QString())));
    }
    m_cashierStaff = std::make_unique<StaffService>(&m_cashierDevice->client());
    m_ownerStaff = std::make_unique<StaffService>(&m_ownerDevice->client());
}

void TestE2eAttendance::cleanupTestCase() {
    // Services first, then devices, then the shop: each step removes what still points at the next
    // one.
    m_cashierStaff.reset();
    m_ownerStaff.reset();
    m_lossyDevice.reset();
    m_secondCashierDevice.reset();
    m_cashierDevice.reset();
    m_ownerDevice.reset();
    m_shop.stop();
}

// Clears the shifts of all stores before each test and each data row, so counts start from zero.
// Nothing else is reset here.
void TestE2eAttendance::init() { QVERIFY(m_shop.db->exec("DELETE FROM staff_shifts").ok); }

void TestE2eAttendance::clockInOpensOneShiftADay() {
    E2E_AWAIT(first, clockIn(cashier(), m_cashier));
    QVERIFY(first->value->has_value());
    QVERIFY((*first->value)->opened);
    const QString id = (*first->value)->shiftId;
    const QJsonObject s = row(id);
    QCOMPARE(s["photo_url"].toString(), QString("https://anh/selfie.jpg"));
    QCOMPARE(s["latitude"].toDouble(), 10.7769);
    QCOMPARE(s["source"].toString(), QString("manual"));
    // Ten seconds of slack cover the time between the insert and this query.
    QVERIFY(qAbs(secondsBeforeNow(id, "clock_in")) < 10);

    // A stale button pressed again the same day: the same shift, not opened by this press.
    E2E_AWAIT(again, clockIn(cashier(), m_cashier));
    QCOMPARE((*again->value)->shiftId, id);
    QVERIFY(!(*again->value)->opened);
    // Returning the old shift is not enough: the second press must not have added a row either.
    QCOMPARE(shiftCount(m_cashier), 1);
}

// The expected closing time is given as seconds before now, the form in which secondsBeforeNow
// reports it.
void TestE2eAttendance::forgottenShiftsAreClosedByTheNextClockIn_data() {
    QTest::addColumn<double>("hoursAgo");
    QTest::addColumn<QString>("note");
    QTest::addColumn<double>("closedSecondsAgo");
    QTest::addColumn<QString>("closedNote");
    const QString mark = QStringLiteral("[Hệ thống tự động kết ca do quên đóng]");
    // Eight hours after a start 30 hours ago is 22 hours ago, or 79200 seconds. With no earlier
    // note, the mark stands alone.
    QTest::newRow("30 h old: closed at +8 h") << 30.0 << QString() << 22.0 * 3600 << mark;
    // Eight hours after this start would lie 1.5 hours in the future, so the shift is closed at
    // the present moment instead. The member's own note is kept and the mark follows on a new
    // line.
    QTest::newRow("6.5 h old from yesterday: closed now") << 6.5 << QStringLiteral("đi muộn") << 0.0
                                                          << QStringLiteral("đi muộn\n") + mark;
}

void TestE2eAttendance::forgottenShiftsAreClosedByTheNextClockIn() {
    QFETCH(double, hoursAgo);
    QFETCH(QString, note);
    QFETCH(double, closedSecondsAgo);
    QFETCH(QString, closedNote);
    const QString old = oldShift(m_cashier, hoursAgo, note);
    QVERIFY(row(old)["clock_in"].isString());
    // Guards the premise of the test: a shift of the same local day would simply be returned by
    // the clock-in and not closed. In the zone set at the start, 6.5 hours before 03:00 is 20:30
    // of the day before.
    QVERIFY2(QDateTime::fromString(row(old)["clock_in"].toString(), Qt::ISODateWithMs).toLocalTime().date() !=
                 Clock::nowLocal().date(),
             "the old shift must have begun on an earlier local day");
    E2E_AWAIT(in, clockIn(cashier(), m_cashier));
    QVERIFY((*in->value)->opened);
    QVERIFY((*in->value)->shiftId != old);
    const QJsonObject closed = row(old);
    QVERIFY(closed["is_forgot_clockout"].toBool());
    QCOMPARE(closed["note"].toString(), closedNote);
    QVERIFY(qAbs(secondsBeforeNow(old, "clock_out") - closedSecondsAgo) < 10);
    // The old shift is closed, not reused or removed, so it stands beside the new one.
    QCOMPARE(shiftCount(m_cashier), 2);
}

void TestE2eAttendance::clockInNamesTheStaffRowWithoutTouchingItsRole() {
    // Removes the staff rows left over, so that the insert below cannot collide and the owner
    // begins without a row.
    QVERIFY(m_shop.db->exec("DELETE FROM staff_members WHERE store_id = $1", {m_storeId}).ok);
    // The row starts with a general name and a role of its own; the clock-in has to replace the
    // first and leave the second.
    QVERIFY(m_shop.db->exec("INSERT INTO staff_members (store_id, id, name, role) VALUES ($1, $2, 'Nhân viên', 'Trưởng ca')",
                       {m_storeId, m_cashier.id}).ok);
    E2E_AWAIT(in, clockIn(cashier(), m_cashier));
    const QJsonObject staff =
        m_shop.db->exec("SELECT to_jsonb(m) FROM staff_members m WHERE store_id = $1 AND id = $2", {m_storeId, m_cashier.id}).object();
    QCOMPARE(staff["name"].toString(), QString("Thu ngân Mai"));
    QCOMPARE(staff["role"].toString(), QString("Trưởng ca"));

    // The owner's own row is made with the membership's role, never "cashier".
    E2E_AWAIT(ownerIn, owner().clockIn(m_owner.id, m_storeId, std::nullopt, std::nullopt, std::nullopt,
                                       QStringLiteral("https://anh/chu.jpg"), QStringLiteral("Chủ Lan")));
    const QJsonObject ownerRow =
        m_shop.db->exec("SELECT to_jsonb(m) FROM staff_members m WHERE store_id = $1 AND id = $2", {m_storeId, m_owner.id}).object();
    QCOMPARE(ownerRow["name"].toString(), QString("Chủ Lan"));
    // Only the wrong value is excluded here; the exact role is left open.
    QVERIFY(ownerRow["role"].toString() != QString("cashier"));
}

void TestE2eAttendance::clockOutClosesOnceWithTheServersTime() {
    E2E_AWAIT(in, clockIn(cashier(), m_cashier));
    const QString id = (*in->value)->shiftId;
    E2E_AWAIT(out, cashier().clockOut(id));
    QVERIFY(out->value->has_value());
    QVERIFY((*out->value)->clockOut.has_value());
    // Kept as the stored text, so that the second clock-out can be shown to have left the time
    // exactly as it was.
    const QString stored = row(id)["clock_out"].toString();
    QVERIFY(qAbs(secondsBeforeNow(id, "clock_out")) < 10);
    // "RA CA" again: the closed shift counts, nothing is written.
    E2E_AWAIT(again, cashier().clockOut(id));
    QVERIFY(again->value->has_value());
    QCOMPARE(row(id)["clock_out"].toString(), stored);
    QCOMPARE((*again->value)->clockOut->toUTC(), (*out->value)->clockOut->toUTC());
    // Late marks belong to an open shift only.
    E2E_AWAIT(late, cashier().markLate(id, 15, std::nullopt));
    // The refusal may come back as an error or as false. The row read next is what proves that
    // nothing was marked.
    QVERIFY(late->error || !*late->value);
    QCOMPARE(row(id)["is_late"].toBool(), false);
}

void TestE2eAttendance::membersCannotCorrectOrCloseAnothersShift() {
    E2E_AWAIT(in, clockIn(cashier(), m_cashier));
    const QString id = (*in->value)->shiftId;
    // This call is expected to fail, so it is started and waited for by hand and its error is read
    // from the outcome.
    auto approval = startTask(cashier().approveOt(QStringLiteral("Mai"), QStringLiteral("tự duyệt"), id, QStringLiteral("Mai"), m_storeId));
    QVERIFY(waitDone(approval, kTaskTimeoutMs));
    QVERIFY(approval->error);
    QCOMPARE(row(id)["is_ot_approved"].toBool(), false);
    // Counts the whole log, so it holds only while no earlier test has left an audit row. Qt Test
    // runs the slots in declaration order, and the test that writes such rows comes after this
    // one.
    QCOMPARE(m_shop.db->exec("SELECT count(*) FROM app_logs WHERE tag = 'STAFF_SHIFT_AUDIT'").scalar().toInteger(), 0);

    // Another member's shift is out of reach: no row comes back and none is closed.
    const QString waiterShift = oldShift(m_waiter, 1);
    auto close = startTask(cashier().clockOut(waiterShift));
    QVERIFY(waitDone(close, kTaskTimeoutMs));
    QVERIFY(close->error);
    QVERIFY(row(waiterShift)["clock_out"].isNull());

    // Late marks are written once.
    E2E_AWAIT(first, cashier().markLate(id, 15, std::nullopt));
    QVERIFY(*first->value);
    auto second = startTask(cashier().markLate(id, 62, std::nullopt));
    QVERIFY(waitDone(second, kTaskTimeoutMs));
    QVERIFY(second->error || !*second->value);
    // Keeps the 15 minutes of the first mark; the 62 of the second attempt must not have replaced
    // them.
    QCOMPARE(row(id)["late_minutes"].toInt(), 15);
}

void TestE2eAttendance::managerCorrectionsAreStampedAndAudited() {
    const QString id = oldShift(m_cashier, 9);
    // The member closes the shift before the owner corrects it, so the corrections apply to a
    // finished shift of about nine hours.
    E2E_AWAIT(closed, cashier().clockOut(id));
    // The approver's name passed in differs from the signed-in owner's on purpose. The row and the
    // audit's staff name must show the account, "Chủ Lan", while the passed "Ai đó" survives only
    // in the details text.
    E2E_AWAIT(approved, owner().approveOt(QStringLiteral("Ai đó"), QStringLiteral("Đông khách"), id, QStringLiteral("Mai"), m_storeId));
    const QJsonObject s = row(id);
    QVERIFY(s["is_ot_approved"].toBool());
    QCOMPARE(s["ot_approved_by"].toString(), QString("Chủ Lan"));
    // Takes the newest entry by id, which here is the approval just made.
    const QJsonObject audit =
        m_shop.db->exec("SELECT to_jsonb(l) FROM app_logs l WHERE tag = 'STAFF_SHIFT_AUDIT' ORDER BY id DESC LIMIT 1").object();
    QCOMPARE(audit["staff_name"].toString(), QString("Chủ Lan"));
    QCOMPARE(audit["message"].toString(), QString("Duyệt Tăng Ca (OT) cho Mai"));
    QCOMPARE(audit["details"].toString(), "Lý do OT: Đông khách | Người duyệt: Ai đó | Shift ID: " + id);
    QCOMPARE(audit["device_id"].toString(), QString("POS_APP"));

    E2E_AWAIT(overridden, owner().overrideShift(QStringLiteral("Chủ Lan"), QStringLiteral("Quên bấm"), id, QStringLiteral("Mai"), m_storeId));
    QVERIFY(row(id)["is_manager_overridden"].toBool());
    QCOMPARE(row(id)["override_by"].toString(), QString("Chủ Lan"));

    // A shift that is not there is a failure, and leaves no audit row.
    const qint64 audits = m_shop.db->exec("SELECT count(*) FROM app_logs WHERE tag = 'STAFF_SHIFT_AUDIT'").scalar().toInteger();
    // A freshly generated id belongs to no shift, so there is nothing to update.
    auto missing = startTask(owner().approveOt(QStringLiteral("Chủ Lan"), QStringLiteral("x"), QUuid::createUuid().toString(QUuid::WithoutBraces),
                                               QStringLiteral("Mai"), m_storeId));
    QVERIFY(waitDone(missing, kTaskTimeoutMs));
    QVERIFY(missing->error);
    QCOMPARE(m_shop.db->exec("SELECT count(*) FROM app_logs WHERE tag = 'STAFF_SHIFT_AUDIT'").scalar().toInteger(), audits);

    E2E_AWAIT(deleted, owner().deleteShift(id));
    QVERIFY(*deleted->value);
    QVERIFY(row(id).isEmpty());
}

void TestE2eAttendance::reassignOutsideTheStoreIsRefused() {
    const QString id = oldShift(m_cashier, 2);
    // The outsider belongs to no store in this setup. The refusal is a false result, not an error,
    // and the shift stays with the cashier.
    E2E_AWAIT(outside, owner().reassignShift(id, m_outsider.id));
    QVERIFY(!*outside->value);
    QCOMPARE(row(id)["user_id"].toString(), m_cashier.id);
    // A shift that does not exist also answers false, unlike the approval of a missing shift,
    // which ends in an error.
    E2E_AWAIT(nothing, owner().reassignShift(QUuid::createUuid().toString(QUuid::WithoutBraces), m_waiter.id));
    QVERIFY(!*nothing->value);
    E2E_AWAIT(inside, owner().reassignShift(id, m_waiter.id));
    QVERIFY(*inside->value);
    QCOMPARE(row(id)["user_id"].toString(), m_waiter.id);
}

void TestE2eAttendance::namesFallBackAlongTheirSources() {
    // Leaves the cashier as the only person with a staff row, so each of the other ids has to fall
    // through to a later source.
    QVERIFY(m_shop.db->exec("DELETE FROM staff_members WHERE store_id = $1", {m_storeId}).ok);
    // The spaces around the name are there to show that it is trimmed to "Mai Anh".
    QVERIFY(m_shop.db->exec("INSERT INTO staff_members (store_id, id, name) VALUES ($1, $2, '  Mai Anh ')", {m_storeId, m_cashier.id}).ok);
    // Keeps the first 32 of the 36 characters of a UUID and sets a known ending, so the last
    // resort, the final four characters in capitals, can be foretold as "A1B2".
    const QString stranger = QUuid::createUuid().toString(QUuid::WithoutBraces).left(32) + "a1b2";
    E2E_AWAIT(names, owner().resolveStaffNames(m_storeId, {m_cashier.id, m_waiter.id, m_unnamed.id, stranger}));
    QCOMPARE(names->value->value(m_cashier.id), QString("Mai Anh"));
    QCOMPARE(names->value->value(m_waiter.id), QString("Phục vụ Nam"));  // the membership's account
    // This account's display name was blanked in initTestCase, so the phone number takes its
    // place.
    QCOMPARE(names->value->value(m_unnamed.id), "NV (" + m_unnamed.phone + ")");
    QCOMPARE(names->value->value(stranger), QString("Nhân viên (A1B2)"));

    // The older shift is inserted first and must come out second, so the order is seen to follow
    // the start time and not the insertion.
    oldShift(m_waiter, 3);
    oldShift(m_cashier, 2);
    E2E_AWAIT(shifts, owner().getShifts(300, m_storeId));
    QCOMPARE(shifts->value->size(), 2);
    QCOMPARE(shifts->value->at(0).staffName, QString("Mai Anh"));  // newest first
    QCOMPARE(shifts->value->at(1).staffName, QString("Phục vụ Nam"));
    // The optional last argument narrows the list to one person, leaving one of the two shifts.
    E2E_AWAIT(own, cashier().getShifts(30, m_storeId, m_cashier.id));
    QCOMPARE(own->value->size(), 1);
}

void TestE2eAttendance::twoDevicesAtOnceOpenOneShift() {
    const StaffService first(&m_cashierDevice->client());
    const StaffService second(&m_secondCashierDevice->client());
    // Both calls are started before either is waited for, so that they overlap. The two services
    // are locals of this function and must live until both tasks are done.
    auto a = startTask(clockIn(first, m_cashier));
    auto b = startTask(clockIn(second, m_cashier));
    QVERIFY(waitDone(a, kTaskTimeoutMs));
    QVERIFY(waitDone(b, kTaskTimeoutMs));
    QVERIFY2(!a->error && !b->error, qPrintable(a->errorText() + b->errorText()));
    QCOMPARE((*a->value)->shiftId, (*b->value)->shiftId);
    // Both presses get the same shift id, but only the one that created it may report it as
    // opened.
    QVERIFY((*a->value)->opened != (*b->value)->opened);  // exactly one of them opened it
    QCOMPARE(shiftCount(m_cashier), 1);
}

void TestE2eAttendance::lostInsertAnswerStillOpensOneShift() {
    const StaffService lossy(&m_lossyDevice->client());
    // The proxy's list grows over the whole run, so its length is noted first. A longer list
    // afterwards proves that an answer really was lost; without that, the test could pass on an
    // undisturbed call.
    const qsizetype dropped = m_shop.proxy->dropped().size();
    m_losing->loseNextWrite("POST");
    E2E_AWAIT(in, clockIn(lossy, m_cashier));
    QVERIFY(m_shop.proxy->dropped().size() > dropped);
    // The insert took effect although its answer never arrived, so the clock-in must find its own
    // row and still report it as opened by this press.
    QVERIFY((*in->value)->opened);
    QCOMPARE(shiftCount(m_cashier), 1);
    QCOMPARE(row((*in->value)->shiftId)["user_id"].toString(), m_cashier.id);
}

void TestE2eAttendance::lostCloseAnswerStillClosesOnce() {
    // Opened over the undisturbed device, so that the loss can hit only the closing.
    E2E_AWAIT(in, clockIn(cashier(), m_cashier));
    const QString id = (*in->value)->shiftId;
    const StaffService lossy(&m_lossyDevice->client());
    // Armed immediately before the clock-out, as it is the next PATCH on the shift table whose
    // answer is to be dropped.
    m_losing->loseNextWrite("PATCH");
    E2E_AWAIT(out, lossy.clockOut(id));
    QVERIFY(out->value->has_value());
    const QDateTime stored = QDateTime::fromString(row(id)["clock_out"].toString(), Qt::ISODateWithMs);
    // The time reported after the loss must be the one in the table, not a time taken from the
    // device or from a second write.
    QCOMPARE((*out->value)->clockOut->toUTC(), stored.toUTC());
    E2E_AWAIT(again, lossy.clockOut(id));
    QCOMPARE(QDateTime::fromString(row(id)["clock_out"].toString(), Qt::ISODateWithMs), stored);
    QCOMPARE(shiftCount(m_cashier), 1);
}

void TestE2eAttendance::monthEarningsUseTheStoredTimes() {
    // The upsert sets the rate whether or not the cashier already has a row. It stays after this
    // test, and the salary test clears the table for that reason.
    QVERIFY(m_shop.db->exec("INSERT INTO staff_salary_configs (store_id, user_id, hourly_rate) VALUES ($1, $2, 30000) "
                       "ON CONFLICT (store_id, user_id) DO UPDATE SET hourly_rate = 30000",
                       {m_storeId, m_cashier.id}).ok);
    // Both times come from one statement, in which now() is constant, so the shift lasts exactly
    // two hours. In the zone set at the start it begins about 01:00, so it falls in the current
    // month even on the first day of one.
    QVERIFY(m_shop.db->exec("INSERT INTO staff_shifts (store_id, user_id, photo_url, clock_in, clock_out) "
                       "VALUES ($1, $2, 'p', now() - interval '2 hours', now())",
                       {m_storeId, m_cashier.id}).ok);
    const TinhLuongRepository repo(&m_cashierDevice->client(), m_storeId);
    E2E_AWAIT(month, repo.fetchRealtimeMonthlyEarnings(m_cashier.id, Clock::nowLocal()));
    QCOMPARE(month->value->shiftCount, 1);
    // Two hours at 30000 make 60000, with the 120 minutes checked below.
    QCOMPARE(month->value->totalNet, qint64(60000));
    QCOMPARE(month->value->totalMinutes, qint64(120));
}

void TestE2eAttendance::salaryConfigurationsKeepOneRowAndNeedAStore() {
    // Removes the rate left by the earnings test, so that the row counts below are exact.
    QVERIFY(m_shop.db->exec("DELETE FROM staff_salary_configs WHERE store_id = $1", {m_storeId}).ok);
    StaffSalaryConfig config;
    config.userId = m_waiter.id;
    config.staffName = QStringLiteral("Nam");
    config.salaryMode = QStringLiteral("M3");
    config.hourlyRate = 27000;
    // Zero is a real value here: reading it back as 0 shows that it was not taken for "not set".
    config.otThresholdMinutes = 0;

    // Without a store nothing could be saved: the save says so instead of returning quietly.
    const StaffSalaryConfigRepo noStore(&m_ownerDevice->client(), QString());
    auto refused = startTask(noStore.upsert(config));
    QVERIFY(waitDone(refused, kTaskTimeoutMs));
    QVERIFY(refused->error);

    const StaffSalaryConfigRepo repo(&m_ownerDevice->client(), m_storeId);
    E2E_AWAIT(first, repo.upsert(config));
    // Same person and store with new values, so the second save has to replace the first row
    // instead of adding one.
    config.hourlyRate = 29500;
    config.staffName = QStringLiteral("Nam Phục vụ");
    E2E_AWAIT(second, repo.upsert(config));
    QCOMPARE(m_shop.db->exec("SELECT count(*) FROM staff_salary_configs WHERE store_id = $1", {m_storeId}).scalar().toInteger(), 1);
    E2E_AWAIT(read, repo.fetchByUserId(m_waiter.id));
    QVERIFY(read->value->has_value());
    QCOMPARE((*read->value)->hourlyRate, qint64(29500));
    QCOMPARE((*read->value)->otThresholdMinutes, qint64(0));
    QCOMPARE((*read->value)->salaryMode, QString("M3"));
    E2E_AWAIT(none, repo.fetchByUserId(m_unnamed.id));
    // A person without a configuration is an empty result, not a failed call.
    QVERIFY(!none->value->has_value());

    // Adds one named row and one whose name is NULL; the latter must be read as an empty string.
    // The comparison below also fixes the order of the list.
    QVERIFY(m_shop.db->exec("INSERT INTO staff_salary_configs (store_id, user_id, staff_name) VALUES ($1, $2, 'An'), ($1, $3, NULL)",
                       {m_storeId, m_cashier.id, m_unnamed.id}).ok);
    E2E_AWAIT(all, repo.fetchAll());
    QStringList names;
    for (const StaffSalaryConfig &c : *all->value) names << c.staffName;
    QCOMPARE(names, (QStringList{"Nam Phục vụ", "An", ""}));

    // A member reads only the own row and writes none.
    const StaffSalaryConfigRepo asCashier(&m_cashierDevice->client(), m_storeId);
    // Three rows exist in the store now, and the cashier gets just one of them.
    E2E_AWAIT(own, asCashier.fetchAll());
    QCOMPARE(own->value->size(), 1);
    QCOMPARE(own->value->first().userId, m_cashier.id);
    // The configuration still names the waiter, so this is a member trying to change someone
    // else's pay.
    auto write = startTask(asCashier.upsert(config));
    QVERIFY(waitDone(write, kTaskTimeoutMs));
    QVERIFY(write->error);
    QVERIFY(m_shop.db->exec("DELETE FROM staff_salary_configs WHERE store_id = $1", {m_storeId}).ok);
}

// The manager view's channel listens to the whole shift table: the back end still sends it only
// its own store's rows.
void TestE2eAttendance::anotherStoreHearsNoShiftChange() {
    const PgFixture::Account &otherOwner = m_otherOwner;
    const PgFixture::Store &other = m_otherStore;
    // Belongs to this test alone and signs in as the owner of the second store.
    AppDevice otherDevice(*m_shop.backend);
    otherDevice.start();
    E2E_AWAIT(in, otherDevice.signIn(otherOwner.phone, otherOwner.password));
    QVERIFY2(!*in->value, qPrintable(in->value->value_or(QString())));

    int heardHere = 0, heardThere = 0;
    bool joinedHere = false, joinedThere = false;
    auto here = m_ownerDevice->client().channel("mgr_shifts_" + m_storeId);
    here->onPostgresChanges("*", "public", "staff_shifts", QString(), [&](const QJsonObject &) { ++heardHere; });
    // Once set, the flag stays set, even if the channel reports another status later.
    here->subscribe([&](RealtimeSubscribeStatus s, const QString &) { joinedHere |= s == RealtimeSubscribeStatus::Subscribed; });
    auto there = otherDevice.client().channel("mgr_shifts_" + other.id);
    there->onPostgresChanges("*", "public", "staff_shifts", QString(), [&](const QJsonObject &) { ++heardThere; });
    there->subscribe([&](RealtimeSubscribeStatus s, const QString &) { joinedThere |= s == RealtimeSubscribeStatus::Subscribed; });
    // Both channels must have joined before the first change, or a silent channel would prove
    // nothing.
    QTRY_VERIFY_WITH_TIMEOUT(joinedHere && joinedThere, kRealtimeTimeoutMs);

    E2E_AWAIT(opened, clockIn(cashier(), m_cashier));
    E2E_AWAIT(closed, cashier().clockOut((*opened->value)->shiftId));
    // The clock-in and the clock-out are two changes. More are allowed, since other events on the
    // table may reach this channel as well.
    QTRY_VERIFY_WITH_TIMEOUT(heardHere >= 2, kRealtimeTimeoutMs);
    // A change of the other store, heard there, marks that its events have all been delivered.
    QVERIFY(m_shop.db->exec("INSERT INTO staff_shifts (store_id, user_id, photo_url) VALUES ($1, $2, 'p')", {other.id, otherOwner.id}).ok);
    QTRY_VERIFY_WITH_TIMEOUT(heardThere >= 1, kRealtimeTimeoutMs);
    // Exactly the one row of its own store. Had the two changes of the first store come through,
    // the count would be higher by now.
    QCOMPARE(heardThere, 1);
    E2E_AWAIT(leftHere, m_ownerDevice->client().removeChannel(here));
    E2E_AWAIT(leftThere, otherDevice.client().removeChannel(there));
}

// A member sees the store's shifts with their times, but a co-worker's selfie, position, address
// and Drive file only as an attendance manager: not through the shift list, not by reading the
// table directly and not over the shift channel. One's own stay readable.
void TestE2eAttendance::coWorkersSelfieAndPlaceStayWithManagers() {
    // Held apart from this frame: a change may still arrive after a failed check has returned.
    struct Heard {
        QStringList own;  // ids of the own rows heard of
        int others = 0;
        bool joined = false;
    };
    // The callbacks hold their own shares, so the counters exist as long as a callback can still
    // run.
    const auto heard = std::make_shared<Heard>();
    auto watch = m_cashierDevice->client().channel("shift_sync_" + m_cashier.id + "_" + m_storeId);
    // Asks for the whole store and not for the cashier alone, so a co-worker's row would be
    // delivered if the back end did not hold it back.
    watch->onPostgresChanges("*", "public", "staff_shifts", "store_id=eq." + m_storeId, [heard, me = m_cashier.id](const QJsonObject &change) {
        // A delete (of the earlier tests' rows, say) carries only the old row.
        QJsonObject row = change.value("new").toObject();
        if (row.isEmpty()) row = change.value("old").toObject();
        if (row.value("user_id").toString() == me) heard->own << row.value("id").toString();
        else ++heard->others;
    });
    watch->subscribe([heard](RealtimeSubscribeStatus s, const QString &) { heard->joined |= s == RealtimeSubscribeStatus::Subscribed; });
    QTRY_VERIFY_WITH_TIMEOUT(heard->joined, kRealtimeTimeoutMs);

    // Gives the waiter's shift all five private fields, so that each can be checked as hidden from
    // the member and visible to the owner.
    QVERIFY(m_shop.db->exec("INSERT INTO staff_shifts (store_id, user_id, photo_url, latitude, longitude, address, drive_file_id, clock_in) "
                            "VALUES ($1, $2, 'https://anh/nam.jpg', 10.79, 106.70, '1 Lê Lợi', 'drive-nam', now() - interval '2 hours')",
                            {m_storeId, m_waiter.id})
                .ok);
    E2E_AWAIT(in, clockIn(cashier(), m_cashier));
    // The own clock-in, committed after the co-worker's shift, marks that the channel is caught up.
    QTRY_VERIFY_WITH_TIMEOUT(heard->own.contains((*in->value)->shiftId), kRealtimeTimeoutMs);
    // The co-worker's shift was committed first, so it would have been counted by the time the own
    // one arrived.
    QCOMPARE(heard->others, 0);

    // Holds both readers to the same two shifts; only what they see of the waiter's differs. A
    // failed check returns from this lambda alone: the test is marked as failed, but the lines
    // after the call still run.
    const auto check = [&](const QList<ShiftRecord> &shifts, bool managerView) {
        QCOMPARE(shifts.size(), 2);
        for (const ShiftRecord &s : shifts) {
            QVERIFY(s.clockIn.isValid());
            if (s.userId == m_cashier.id) {
                QCOMPARE(s.photoUrl.value_or(QString()), QString("https://anh/selfie.jpg"));
                QCOMPARE(s.latitude.value_or(0), 10.7769);
            } else if (managerView) {
                QCOMPARE(s.photoUrl.value_or(QString()), QString("https://anh/nam.jpg"));
                QCOMPARE(s.latitude.value_or(0), 10.79);
                QCOMPARE(s.longitude.value_or(0), 106.70);
                QCOMPARE(s.address.value_or(QString()), QString("1 Lê Lợi"));
                QCOMPARE(s.driveFileId.value_or(QString()), QString("drive-nam"));
            } else {
                // The member still gets the co-worker's name and start time; only selfie,
                // position, address and Drive file are missing.
                QCOMPARE(s.staffName, QString("Phục vụ Nam"));
                QVERIFY(!s.photoUrl && !s.latitude && !s.longitude && !s.address && !s.driveFileId);
            }
        }
    };
    E2E_AWAIT(asMember, cashier().getShifts(300, m_storeId));
    check(*asMember->value, false);
    E2E_AWAIT(asOwner, owner().getShifts(300, m_storeId));
    check(*asOwner->value, true);

    // The table itself gives the member the own rows only.
    PostgrestQuery direct = m_cashierDevice->client().from(QStringLiteral("staff_shifts"));
    direct.select(QStringLiteral("*")).eq(QStringLiteral("store_id"), m_storeId);
    E2E_AWAIT(rows, direct.execute());
    const QJsonArray got = rows->value->data.toArray();
    QCOMPARE(got.size(), 1);
    QCOMPARE(got.first()["user_id"].toString(), m_cashier.id);
    E2E_AWAIT(left, m_cashierDevice->client().removeChannel(watch));
}

// The report's "Lệch vị trí" counts co-workers' shifts away from the shop for a member who may
// not see their positions, as it does for the owner.
void TestE2eAttendance::offLocationCountsForEveryReportReader() {
    // Puts the shop where the other tests clock in, with a radius of 100 metres, for the server to
    // measure against.
    for (const auto &[key, value] : {std::pair{"attendance_latitude", "10.7769"}, {"attendance_longitude", "106.7009"},
                                     {"attendance_radius", "100"}})
        QVERIFY(m_shop.db->exec("INSERT INTO app_settings (store_id, key, value) VALUES ($1, $2, $3) "
                                "ON CONFLICT (store_id, key) DO UPDATE SET value = EXCLUDED.value",
                                {m_storeId, QString(key), QString(value)})
                    .ok);
    const QString insert = "INSERT INTO staff_shifts (store_id, user_id, photo_url, latitude, longitude, clock_in, clock_out) "
                           "VALUES ($1, $2, 'p', $3, $4, now() - interval '3 hours', now() - interval '1 hour')";
    // A hundredth of a degree of latitude is about 1.1 km, well outside the 100 metres.
    QVERIFY(m_shop.db->exec(insert, {m_storeId, m_waiter.id, 10.7869, 106.7009}).ok);    // about 1.1 km away
    // 0.0001 of a degree is about 11 metres, so this shift counts as being at the shop.
    QVERIFY(m_shop.db->exec(insert, {m_storeId, m_unnamed.id, 10.7770, 106.7009}).ok);   // at the shop
    QVERIFY(m_shop.db->exec(insert, {m_storeId, m_cashier.id, QVariant(), QVariant()}).ok);  // without GPS
    // From a day back to an hour ahead, which takes in the shifts that began three hours ago with
    // room on both sides.
    const qint64 from = QDateTime::currentMSecsSinceEpoch() - 24 * 3600 * 1000LL;
    const qint64 to = QDateTime::currentMSecsSinceEpoch() + 3600 * 1000LL;
    // The same expectations for both readers: the cashier may not see the positions but must get
    // the same counts as the owner.
    for (AppDevice *device : {m_cashierDevice.get(), m_ownerDevice.get()}) {
        SupabaseClient *client = &device->client();
        const QString store = m_storeId;
        // The second callback is a coroutine that reads the store id from its closure, so the
        // closure has to live until the call has finished.
        const DashboardRepository repository([client] { return client; }, [store]() -> QCoro::Task<StoreInfo> {
            StoreInfo info;
            info.storeId = store;
            co_return info;
        });
        E2E_AWAIT(read, repository.getAttendanceRows(from, to));
        QVERIFY(read->value->has_value());
        // No store point on the device: the marks are the server's.
        const AttendanceReport report = attendanceReportOf((*read->value)->second, (*read->value)->first, std::nullopt, std::nullopt, 100,
                                                           Clock::nowLocal());
        QCOMPARE(report.totalShifts, 3);
        // Only the waiter's shift. The one without a position is not taken for a distant one but
        // counted separately below.
        QCOMPARE(report.offLocationCount, 1);
        // The report keeps this count per person, so the rows are added up.
        qint64 noGps = 0;
        for (const StaffReportRow &row : report.rows) noGps += row.noGps;
        QCOMPARE(noGps, 1);
    }
    // init clears only the shifts, so the shop's position is removed here to keep it from
    // affecting a test added later.
    QVERIFY(m_shop.db->exec("DELETE FROM app_settings WHERE store_id = $1 AND key LIKE 'attendance_%'", {m_storeId}).ok);
}

// Runs on a core application without a display: the services need an event loop, but nothing here
// shows a widget.
QTEST_GUILESS_MAIN(TestE2eAttendance)
#include "test_e2e_attendance.moc"
