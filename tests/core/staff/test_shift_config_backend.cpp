// The store's shifts against the local back end through the services, as two devices of one
// store use them: the seed on the first read (once, also when two devices race, and again after
// every shift was deleted), the rules a cashier meets, the member's one shift, and a profile
// save that keeps what is stored.
#include <QtTest>

#include "core/services/postgrest_query.h"
#include "core/services/shift_config_service.h"
#include "core/services/staff_profile.h"
#include "core/services/staff_service.h"
#include "core/utils/app_error.h"
#include "tests/e2e/e2e_shop.h"
#include "tests/e2e/e2e_support.h"
#include "tests/support/pg/pg_fixture.h"
#include "tests/support/pg/pg_session.h"

using namespace e2e;

namespace {

// Keeps the order of the list, so comparing names also checks how the shifts are sorted.
QStringList names(const QList<ShiftConfig> &shifts) {
    QStringList out;
    for (const ShiftConfig &s : shifts) out << s.name;
    return out;
}

}  // namespace

// One shop and two signed-in devices serve all tests, while init() clears the shifts before each.
// A test therefore starts without shift rows and has to read once to get the three seeded ones.
// Staff profiles are not cleared.
class TestShiftConfigBackend : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // start() reports a failure as text, so an empty string means success. The waiter has an
        // account but no device: he is only the target of assignments and profile saves. The
        // second store exists to supply a shift that does not belong to the first.
        const QString failed = m_shop.start({.people = {{QStringLiteral("Chủ Hoa"), &m_ownerAccount},
                                                        {QStringLiteral("Thu Ngân Mai"), &m_cashierAccount},
                                                        {QStringLiteral("Phục Vụ Lan"), &m_waiterAccount},
                                                        {QStringLiteral("Chủ Khác")}},
                                             .stores = {{QStringLiteral("Chủ Hoa"), QStringLiteral("Quán Hoa")},
                                                        {QStringLiteral("Chủ Khác"), QStringLiteral("Quán Khác")}},
                                             .members = {{QStringLiteral("Quán Hoa"), QStringLiteral("Thu Ngân Mai"), QStringLiteral("Thu ngân")},
                                                         {QStringLiteral("Quán Hoa"), QStringLiteral("Phục Vụ Lan"), QStringLiteral("Phục vụ")}},
                                             .device = false});
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        m_storeId = m_shop.store(QStringLiteral("Quán Hoa")).id;
        m_otherStoreId = m_shop.store(QStringLiteral("Quán Khác")).id;
        m_owner = std::make_unique<AppDevice>(*m_shop.backend);
        m_owner->start();
        E2E_AWAIT(ownerIn, m_owner->signIn(m_ownerAccount.phone, m_ownerAccount.password));
        // Signing in yields an optional message, and no value means it succeeded. The awaited task
        // can thus finish properly and still hold a refusal.
        QVERIFY2(!*ownerIn->value, qPrintable(ownerIn->value->value_or(QString())));
        m_cashier = std::make_unique<AppDevice>(*m_shop.backend);
        m_cashier->start();
        E2E_AWAIT(cashierIn, m_cashier->signIn(m_cashierAccount.phone, m_cashierAccount.password));
        QVERIFY2(!*cashierIn->value, qPrintable(cashierIn->value->value_or(QString())));
        // The cashier's session has to have settled on this store, otherwise the refusals tested
        // below would prove nothing about a member of it.
        QCOMPARE(m_cashier->container().read(sessionProvider)->storeId.value_or(QString()), m_storeId);
    }

    void init() {
        // Members let go of their shift before the rows are deleted, so none is left pointing at a
        // shift that is gone. Both statements touch the first store only.
        QVERIFY(m_shop.db->exec("UPDATE store_members SET shift_config_id = NULL WHERE store_id = $1", {m_storeId}).ok);
        QVERIFY(m_shop.db->exec("DELETE FROM store_shift_configs WHERE store_id = $1", {m_storeId}).ok);
    }

    void cleanupTestCase() {
        // The devices were built on the shop's back end, so they go before it stops.
        m_owner.reset();
        m_cashier.reset();
        m_shop.stop();
    }

    void theFirstReadSeedsThreeRows() {
        const ShiftConfigService shifts(&m_owner->client());
        E2E_AWAIT(read, shifts.getShifts(m_storeId));
        // The list is ordered night, afternoon, morning. Other tests rely on this when they take
        // index 0 for the night shift and index 2 for the day shift.
        QCOMPARE(names(*read->value), (QStringList{QString::fromUtf8("Ca tối"), QString::fromUtf8("Ca chiều"), QString::fromUtf8("Ca sáng")}));
        // The night shift ends on the next day, so an end hour below the start hour is valid.
        QCOMPARE(read->value->first().timeLabel(), QString::fromUtf8("22:00 – 06:00"));
        QCOMPARE(read->value->last().color, QString("#0EA5E9"));
        QCOMPARE(count(), 3);
        // The second read finds three active rows and must not seed again; the table count would
        // show extra rows even if the list hid them.
        E2E_AWAIT(again, shifts.getShifts(m_storeId));
        QCOMPARE(again->value->size(), 3);
        QCOMPARE(count(), 3);
    }

    void anEmptyStoreIdReadsNothing() {
        const ShiftConfigService shifts(&m_owner->client());
        E2E_AWAIT(read, shifts.getShifts(QString()));
        QVERIFY(read->value->isEmpty());
        // Without a store id the seed must not run either, so the table stays empty for the store.
        QCOMPARE(count(), 0);
        // Without a client the read ends with an empty list and no error.
        const ShiftConfigService none(nullptr);
        E2E_AWAIT(offline, none.getShifts(m_storeId));
        QVERIFY(offline->value->isEmpty());
    }

    void twoDevicesRacingSeedOnce() {
        // Both devices find the store empty and then wait at their inserts until the lock goes.
        PgSession blocker(m_shop.backend->conninfo());
        QVERIFY(blocker.exec("BEGIN").ok);
        // This lock mode conflicts with the lock an INSERT takes but not with that of a plain
        // SELECT. Both devices can therefore read the empty table, and both then stop at their
        // insert.
        QVERIFY(blocker.exec("LOCK TABLE store_shift_configs IN SHARE ROW EXCLUSIVE MODE").ok);
        const ShiftConfigService owner(&m_owner->client());
        const ShiftConfigService cashier(&m_cashier->client());
        auto first = startTask(owner.getShifts(m_storeId));
        auto second = startTask(cashier.getShifts(m_storeId));
        // Two ungranted locks on the table mean that both inserts are waiting, so each device has
        // already made its decision to seed. Releasing the lock earlier could let one device read
        // the other's rows, and there would be no race.
        QTRY_VERIFY_WITH_TIMEOUT(m_shop.db->exec("SELECT count(*) FROM pg_locks WHERE relation = 'store_shift_configs'::regclass"
                                            " AND NOT granted").scalar().toInt() == 2,
                                 kTaskTimeoutMs);
        QVERIFY(blocker.exec("COMMIT").ok);
        QVERIFY(waitDone(first, kTaskTimeoutMs));
        QVERIFY(waitDone(second, kTaskTimeoutMs));
        QCOMPARE(first->value->size(), 3);
        QCOMPARE(second->value->size(), 3);
        QCOMPARE(count(), 3);
        // The device that loses has to return the rows of the winner, not its own unsaved
        // defaults; equal names alone would not show that, so the ids are compared as well.
        QCOMPARE(names(*first->value), names(*second->value));
        QCOMPARE(first->value->first().id, second->value->first().id);
        QVERIFY2(m_shop.logger->everything().contains("[ShiftConfigService] seed: "), "the losing seed leaves its line");
    }

    // Uniqueness of a name holds among active rows only. An active X is stored, a second active X
    // is refused, an inactive X is accepted, and once all are inactive a new active X fits again.
    // That makes three rows, one of them active.
    void oneActiveShiftPerName() {
        const QString insert = "INSERT INTO store_shift_configs (store_id, name, start_hour, end_hour, is_active) VALUES ($1, 'X', 1, 2, $2)";
        QVERIFY(m_shop.db->exec(insert, {m_storeId, true}).ok);
        const PgResult dup = m_shop.db->exec(insert, {m_storeId, true});
        QVERIFY(!dup.ok);
        QVERIFY2(dup.error.contains("store_shift_configs_active_name"), qPrintable(dup.error));
        QVERIFY(m_shop.db->exec(insert, {m_storeId, false}).ok);
        QVERIFY(m_shop.db->exec("UPDATE store_shift_configs SET is_active = false WHERE store_id = $1", {m_storeId}).ok);
        QVERIFY(m_shop.db->exec(insert, {m_storeId, true}).ok);
        QCOMPARE(count(), 3);
        QCOMPARE(count("AND is_active"), 1);
    }

    // Deleting a shift only clears is_active. After three deletions the store has no active shift,
    // so the next read seeds three more, and the table holds six rows, three of them active.
    void allDeletedSeedsThreeAgain() {
        const ShiftConfigService shifts(&m_owner->client());
        E2E_AWAIT(read, shifts.getShifts(m_storeId));
        for (const ShiftConfig &s : *read->value) {
            E2E_AWAIT(deleted, shifts.deleteShift(s.id));
        }
        QCOMPARE(count("AND is_active"), 0);
        E2E_AWAIT(again, shifts.getShifts(m_storeId));
        QCOMPARE(again->value->size(), 3);
        QCOMPARE(count("AND is_active"), 3);
        QCOMPARE(count(), 6);
    }

    void aDeletedNameIsFreeAndAnActiveOneIsNot() {
        const ShiftConfigService shifts(&m_owner->client());
        E2E_AWAIT(read, shifts.getShifts(m_storeId));
        // The name is trimmed before it is stored, which is why the untrimmed and the trimmed
        // spelling collide in the next call.
        E2E_AWAIT(created, shifts.createShift(m_storeId, QStringLiteral("  Ca Khuya "), 22, 0, 6, 0, QStringLiteral("#1C2151")));
        QCOMPARE(created->value->name, QString("Ca Khuya"));
        // An error is expected here, so the task is started and waited for by hand and its error
        // is then checked.
        auto twice = startTask(shifts.createShift(m_storeId, QStringLiteral("Ca Khuya"), 21, 0, 5, 0, QStringLiteral("#1C2151")));
        QVERIFY(waitDone(twice, kTaskTimeoutMs));
        QVERIFY(twice->error);
        E2E_AWAIT(deleted, shifts.deleteShift(created->value->id));
        E2E_AWAIT(reused, shifts.createShift(m_storeId, QStringLiteral("Ca Khuya"), 21, 0, 5, 0, QStringLiteral("#1C2151")));
        E2E_AWAIT(after, shifts.getShifts(m_storeId));
        // Created shifts come first (sort order 99), the defaults after them.
        QCOMPARE(after->value->first().name, QString("Ca Khuya"));
        // Hour 21 belongs to the second creation; the deleted shift with the same name started at
        // 22. Three defaults and this one make four.
        QCOMPARE(after->value->first().startHour, 21);
        QCOMPARE(after->value->size(), 4);
    }

    // Each row has exactly one value out of range, so a refusal can be put down to that value.
    // Hours run from 0 to 23 and minutes from 0 to 59.
    void timesOutsideTheDayAreRefused_data() {
        QTest::addColumn<int>("sh");
        QTest::addColumn<int>("sm");
        QTest::addColumn<int>("eh");
        QTest::addColumn<int>("em");
        QTest::newRow("hour 24") << 24 << 0 << 6 << 0;
        QTest::newRow("hour -1") << -1 << 0 << 6 << 0;
        QTest::newRow("minute 60") << 6 << 60 << 14 << 0;
        QTest::newRow("end hour 25") << 6 << 0 << 25 << 0;
    }
    void timesOutsideTheDayAreRefused() {
        QFETCH(int, sh);
        QFETCH(int, sm);
        QFETCH(int, eh);
        QFETCH(int, em);
        const ShiftConfigService shifts(&m_owner->client());
        // Reading first seeds the three defaults, so a refused creation leaves the count at three,
        // and there is a row to edit.
        E2E_AWAIT(read, shifts.getShifts(m_storeId));
        auto made = startTask(shifts.createShift(m_storeId, QStringLiteral("Ca lạ"), sh, sm, eh, em, QStringLiteral("#10B981")));
        QVERIFY(waitDone(made, kTaskTimeoutMs));
        QVERIFY(made->error);
        QCOMPARE(count(), 3);
        const ShiftConfig first = read->value->first();
        // Name and colour are passed back unchanged, so the time is the only possible reason for
        // the refusal.
        auto edited = startTask(shifts.updateShift(first.id, first.name, sh, sm, eh, em, first.color));
        QVERIFY(waitDone(edited, kTaskTimeoutMs));
        QVERIFY(edited->error);
    }

    void aCashierChangesNoShift() {
        const ShiftConfigService owner(&m_owner->client());
        E2E_AWAIT(read, owner.getShifts(m_storeId));
        const ShiftConfig night = read->value->first();
        const ShiftConfigService cashier(&m_cashier->client());
        auto made = startTask(cashier.createShift(m_storeId, QStringLiteral("Ca của tôi"), 8, 0, 12, 0, QStringLiteral("#10B981")));
        QVERIFY(waitDone(made, kTaskTimeoutMs));
        QVERIFY(made->error);
        // Creating a shift fails with an error, but editing, deleting and assigning end without
        // one and simply change nothing. The table is the only proof that they had no effect.
        E2E_AWAIT(edited, cashier.updateShift(night.id, QStringLiteral("Đổi tên"), 1, 0, 2, 0, QStringLiteral("#000000")));
        E2E_AWAIT(deleted, cashier.deleteShift(night.id));
        E2E_AWAIT(assigned, cashier.assignShiftToStaff(m_storeId, m_waiterAccount.id, night.id));
        QCOMPARE(count(), 3);
        // The night shift is still one row with its old name, its start hour and its active flag,
        // so neither the edit nor the deletion went through.
        QCOMPARE(count("AND is_active AND name = 'Ca tối' AND start_hour = 22"), 3 - 2);
        QCOMPARE(shiftOf(m_waiterAccount.id), QString());
    }

    void anAssignmentMovesAMember() {
        const ShiftConfigService shifts(&m_owner->client());
        E2E_AWAIT(read, shifts.getShifts(m_storeId));
        const QString night = read->value->at(0).id, day = read->value->at(2).id;
        // A member holds a single shift id, so a new assignment replaces the old one and nothing
        // has to be cleared in between.
        E2E_AWAIT(first, shifts.assignShiftToStaff(m_storeId, m_waiterAccount.id, night));
        QCOMPARE(shiftOf(m_waiterAccount.id), night);
        E2E_AWAIT(moved, shifts.assignShiftToStaff(m_storeId, m_waiterAccount.id, day));
        QCOMPARE(shiftOf(m_waiterAccount.id), day);
        // The directory reports it.
        const StaffService staff(&m_owner->client());
        E2E_AWAIT(list, staff.getStaffList(m_storeId));
        // The flag catches a list that lacks the waiter, since the loop would then compare nothing
        // and still pass.
        bool seen = false;
        for (const StaffMember &m : *list->value)
            if (m.id == m_waiterAccount.id) {
                seen = true;
                QCOMPARE(m.shiftConfigId.value_or(QString()), day);
            }
        QVERIFY(seen);
        // Passing no shift id clears the assignment.
        E2E_AWAIT(cleared, shifts.assignShiftToStaff(m_storeId, m_waiterAccount.id, std::nullopt));
        QCOMPARE(shiftOf(m_waiterAccount.id), QString());
    }

    void onlyAnActiveShiftOfTheStoreCanBeAssigned() {
        const ShiftConfigService shifts(&m_owner->client());
        E2E_AWAIT(read, shifts.getShifts(m_storeId));
        const QString night = read->value->at(0).id;
        E2E_AWAIT(deleted, shifts.deleteShift(night));
        auto toDeleted = startTask(shifts.assignShiftToStaff(m_storeId, m_waiterAccount.id, night));
        QVERIFY(waitDone(toDeleted, kTaskTimeoutMs));
        QVERIFY(toDeleted->error);
        // The row is written straight to the database, because the owner's device works for the
        // first store. init() does not clear the other store, so this row stays.
        const PgResult foreign = m_shop.db->exec("INSERT INTO store_shift_configs (store_id, name, start_hour, end_hour)"
                                            " VALUES ($1, 'Ca quán khác', 8, 17) RETURNING id::text", {m_otherStoreId});
        QVERIFY(foreign.ok);
        auto toForeign = startTask(shifts.assignShiftToStaff(m_storeId, m_waiterAccount.id, foreign.scalar().toString()));
        QVERIFY(waitDone(toForeign, kTaskTimeoutMs));
        QVERIFY(toForeign->error);
        // Both refusals must leave the member without a shift; an error alone would not rule out a
        // half-done change.
        QCOMPARE(shiftOf(m_waiterAccount.id), QString());
        // A deleted shift's members keep it until they are moved.
        const QString day = read->value->at(2).id;
        E2E_AWAIT(kept, shifts.assignShiftToStaff(m_storeId, m_waiterAccount.id, day));
        E2E_AWAIT(gone, shifts.deleteShift(day));
        QCOMPARE(shiftOf(m_waiterAccount.id), day);
    }

    void aProfileSaveKeepsWhatIsStored() {
        // An upsert, so the test works whether or not the waiter already has a profile row. On a
        // conflict the hourly rate stays as it was.
        QVERIFY(m_shop.db->exec("INSERT INTO staff_profiles (user_id, store_id, hourly_rate, base_salary, job_desc, start_date)"
                           " VALUES ($1, $2, 25000, 6500000, 'Pha chế và thu ngân', '2024-03-01')"
                           " ON CONFLICT (user_id, store_id) DO UPDATE SET base_salary = 6500000, job_desc = 'Pha chế và thu ngân',"
                           " start_date = '2024-03-01'",
                           {m_waiterAccount.id, m_storeId})
                    .ok);
        E2E_AWAIT(read, readStaffProfile(&m_owner->client(), m_storeId, m_waiterAccount.id));
        QVERIFY(read->value->has_value());
        // Two steps of unwrapping: the task's result is itself an optional, empty when no profile
        // row could be read.
        const StaffProfile p = **read->value;
        QCOMPARE(p.jobDesc, QString::fromUtf8("Pha chế và thu ngân"));
        QCOMPARE(p.baseSalary, qint64(6500000));
        QCOMPARE(p.startDate, std::optional<QDate>(QDate(2024, 3, 1)));
        // The sheet sends what it read, with no start date unless one is chosen.
        const StaffService staff(&m_owner->client());
        // The missing start date must not erase the stored one, so 2024-03-01 has to survive this
        // save.
        E2E_AWAIT(saved, staff.updateProfile(p.jobDesc, std::nullopt, m_storeId, m_waiterAccount.id, p.baseSalary, 25000));
        // The three columns are joined into one text. In SQL joining with NULL gives NULL, so a
        // single lost value makes the whole comparison fail.
        const PgResult row = m_shop.db->exec("SELECT job_desc || '|' || base_salary::bigint || '|' || start_date::text FROM staff_profiles"
                                        " WHERE user_id = $1 AND store_id = $2", {m_waiterAccount.id, m_storeId});
        QCOMPARE(row.scalar().toString(), QString::fromUtf8("Pha chế và thu ngân|6500000|2024-03-01"));
        // A member without a row reads none, and a cashier cannot read someone else's.
        E2E_AWAIT(none, readStaffProfile(&m_owner->client(), m_storeId, m_ownerAccount.id));
        QVERIFY(!none->value->has_value());
        E2E_AWAIT(hidden, readStaffProfile(&m_cashier->client(), m_storeId, m_waiterAccount.id));
        // A profile the cashier may not see reads just like one that does not exist: no value and
        // no error.
        QVERIFY(!hidden->value->has_value());
    }

private:
    // The extra text is appended to the WHERE clause, so it has to start with AND. Without it
    // deleted shifts are counted too, since their rows remain.
    int count(const QString &extra = QString()) {
        return m_shop.db->exec("SELECT count(*) FROM store_shift_configs WHERE store_id = $1 " + extra, {m_storeId}).scalar().toInt();
    }
    // Reads the assignment from the table rather than through a service. A member without a shift
    // gives an empty string, which the tests compare with QString().
    QString shiftOf(const QString &userId) {
        return m_shop.db->exec("SELECT coalesce(shift_config_id::text, '') FROM store_members WHERE store_id = $1 AND user_id = $2",
                          {m_storeId, userId})
            .scalar()
            .toString();
    }

    // Declared before the devices, so it is destroyed after them, in line with the order in
    // cleanupTestCase().
    Shop m_shop;
    std::unique_ptr<AppDevice> m_owner, m_cashier;
    // Filled in by m_shop.start() through the pointers passed to it, so they are of use only once
    // initTestCase() has got past that call.
    PgFixture::Account m_ownerAccount, m_cashierAccount, m_waiterAccount;
    QString m_storeId, m_otherStoreId;
};

MELVORA_BACKEND_TEST_MAIN(TestShiftConfigBackend)
#include "test_shift_config_backend.moc"
