/*
 * Runs SQL against a sandboxed PostgreSQL database and checks what staff members of different rank
 * may read and change there. Tests act as a person through as() or rpcAs(), which pass the
 * "authenticated" role and that person's claims, while fixtures and read-backs go through plain
 * exec(), which is given no claims. initTestCase() creates the accounts and stores once, and
 * init() empties staff_shifts before each test function and data row. Other tables keep their rows
 * between tests, so a test that touches salary configs, attendance settings or logs has to clear
 * them itself or compare counts before and after.
 */
#include <QtTest>

#include "tests/support/pg/pg_claims.h"
#include "tests/support/pg/pg_sandbox.h"

// Shift rows against member and manager writes: the server's time on open and close, one open
// shift per member, late marks once, the managers' corrections stamped with their names, the
// audit rows, and the salary configurations' readers.
class TestSqlAttendance : public QObject {
    Q_OBJECT

    PgSandbox m_pg;
    // These point into m_pg and own nothing. Only the pointers are const, not what they point to,
    // so the const helpers below can still run statements that change the database.
    PgSession *const m_db = &m_pg.db;
    PgFixture *const m_fx = &m_pg.fx;
    // Filled once by initTestCase() and only read afterwards. m_outsider owns m_other and is never
    // added to m_store, which makes it the stranger in the tests across stores.
    PgFixture::Account m_owner, m_manager, m_cashier, m_waiter, m_outsider, m_accountant;
    PgFixture::Store m_store, m_other;

    // The claims only state a store and do not make the person a member of it. Some tests use that
    // on purpose, giving the outsider claims for m_store to show that membership is checked as
    // well.
    QJsonObject claims(const PgFixture::Account &who, const QString &store = {}) const {
        return PgClaims::store(who.id, store.isEmpty() ? m_store.id : store);
    }
    // Always speaks for m_store. A test that needs claims for another store has to call execAs()
    // itself, as the outsider checks do.
    PgResult as(const PgFixture::Account &who, const QString &sql, const QVariantList &params = {}) const {
        return m_db->execAs("authenticated", claims(who), sql, params);
    }
    // Reads through plain exec(), so the outcome of a write can be checked even where the member
    // who tried it could not see the row.
    QJsonObject row(const QString &id) const {
        return m_db->exec("SELECT to_jsonb(s) FROM staff_shifts s WHERE id = $1", {id}).object();
    }
    // An open shift written by the server with its clock-in `agoSeconds` in the past.
    QString openShift(const PgFixture::Account &who, int agoSeconds) const {
        // clock_out is left out, which is what makes the shift open. The row has no position
        // either, and rosterMarksShiftsAwayFromTheShop() relies on that for its case without GPS.
        // Since a member may hold one open shift, a test wanting a second one for the same person
        // must first remove or close the earlier one.
        return m_db->exec("INSERT INTO staff_shifts (store_id, user_id, photo_url, clock_in) "
                          "VALUES ($1, $2, 'p', now() - make_interval(secs => $3)) RETURNING id::text",
                          {m_store.id, who.id, agoSeconds})
            .scalar()
            .toString();
    }
    // Seconds between a timestamp column and the server's now (positive: in the past).
    double ageOf(const QString &id, const QString &column) const {
        // A column name cannot be a bound parameter, so Qt puts it in at %1 while the id stays
        // bound as $1. Pass column names written in the code only, since the text goes into the
        // statement as it is.
        return m_db->exec(QStringLiteral("SELECT extract(epoch FROM now() - %1)::float8 FROM staff_shifts WHERE id = $1").arg(column), {id})
            .scalar()
            .toDouble();
    }

private Q_SLOTS:
    // Qt Test runs this once before the other slots, and a failed check here keeps the tests from
    // running at all.
    void initTestCase() {
        QVERIFY2(m_pg.isReady(), qPrintable(m_pg.error()));
        m_owner = m_fx->account("Chủ Lan");
        // managerCorrectionsAreStampedWithCallersName() compares this name letter for letter, so a
        // change here has to be made there too.
        m_manager = m_fx->account("Quản lý Hà");
        m_cashier = m_fx->account("Thu ngân Mai");
        m_waiter = m_fx->account("Phục vụ Nam");
        m_outsider = m_fx->account("Khách lạ");
        m_accountant = m_fx->account("Kế toán Vy");
        m_store = m_fx->store(m_owner, "Quán Lan");
        m_other = m_fx->store(m_outsider, "Quán Khác");
        QVERIFY(m_store.ok() && m_other.ok());
        // The role texts matter: ownStaffRowTakesTheMembershipsRole() expects "Thu ngân" and "Quản
        // lý" back exactly as they are given here.
        QVERIFY(m_fx->addMember(m_store, m_manager, "Quản lý"));
        QVERIFY(m_fx->addMember(m_store, m_cashier, "Thu ngân"));
        QVERIFY(m_fx->addMember(m_store, m_waiter, "Phục vụ"));
        QVERIFY(m_fx->addMember(m_store, m_accountant, "Kế toán"));
        // The key ends with the role name, so it must match the role given to m_accountant above.
        // This grant is what lets the accountant see both rows in salaryConfigReaders().
        // setAttendancePoint() deletes only keys that begin with "attendance_", so the grant lasts
        // for the whole run.
        QVERIFY(m_db->exec("INSERT INTO app_settings (store_id, key, value) VALUES ($1, 'action_perms_Kế toán', '[\"tinhluong.view_all\"]')",
                           {m_store.id}).ok);
    }
    // Clears the shifts of both stores, so a shift left open by one test cannot trip the limit of
    // one open shift in the next.
    void init() { QVERIFY(m_db->exec("DELETE FROM staff_shifts").ok); }

    // The insert is accepted and its forged values are replaced, not refused. A client that sends
    // too much still gets its shift, with the server's values in it.
    void memberInsertTakesServerTimeAndDefaults() {
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        // Every value the member has no say over is sent as something other than the expected
        // result. A column that was simply stored as sent would therefore show up, for example a
        // clock_in from 2020 instead of one a few seconds old.
        const PgResult r = as(m_cashier,
                              "INSERT INTO staff_shifts (id, store_id, user_id, photo_url, clock_in, clock_out, is_late, late_minutes, "
                              "is_ot_approved, ot_approved_by, is_manager_overridden, is_forgot_clockout) "
                              "VALUES ($1, $2, $3, 'https://anh/1.jpg', '2020-01-01T00:00:00Z', '2020-01-01T09:00:00Z', true, 90, true, "
                              "'Tôi', true, true) RETURNING id::text",
                              {id, m_store.id, m_cashier.id});
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.scalar().toString(), id);  // the device's own id is kept
        const QJsonObject s = row(id);
        // The age is measured by a later statement than the insert, so it is a little above zero.
        // Five seconds leaves room for a slow machine and still rules out the time that was sent.
        QVERIFY(qAbs(ageOf(id, "clock_in")) < 5.0);
        QVERIFY(s["clock_out"].isNull());
        QCOMPARE(s["is_late"].toBool(), false);
        QCOMPARE(s["late_minutes"].toInt(), 0);
        QCOMPARE(s["is_ot_approved"].toBool(), false);
        QVERIFY(s["ot_approved_by"].isNull());
        QCOMPARE(s["is_manager_overridden"].toBool(), false);
        QCOMPARE(s["is_forgot_clockout"].toBool(), false);
    }

    void insertNeedsPhotoAndOwnRow_data() {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("photo");
        QTest::addColumn<QString>("state");
        // 23514 is PostgreSQL's check violation and 42501 its insufficient privilege. QString() is
        // null and is sent as SQL NULL, while the three blanks of the next row are sent as text,
        // so a missing and an empty-looking photo are tested apart.
        QTest::newRow("no photo") << "cashier" << QString() << "23514";
        QTest::newRow("blank photo") << "cashier" << "   " << "23514";
        QTest::newRow("another's row") << "waiter" << "p.jpg" << "42501";
    }
    void insertNeedsPhotoAndOwnRow() {
        QFETCH(QString, who);
        QFETCH(QString, photo);
        QFETCH(QString, state);
        // user_id is the cashier's in every row. That makes the waiter's attempt, with a valid
        // photo, a write to someone else's row, so only ownership can be the reason for its
        // refusal.
        const PgResult r = as(who == "cashier" ? m_cashier : m_waiter,
                              "INSERT INTO staff_shifts (store_id, user_id, photo_url) VALUES ($1, $2, $3)",
                              {m_store.id, m_cashier.id, photo.isNull() ? QVariant() : QVariant(photo)});
        QVERIFY(!r.ok);
        // The state is compared as well as the failure, so a statement that breaks for some other
        // reason, such as a renamed column, does not count as the expected refusal.
        QCOMPARE(r.sqlState, state);
    }

    // The same statement runs twice with nothing closed in between. The first must pass, so the
    // unique violation 23505 of the second can only come from the shift already open.
    void oneOpenShiftPerMember() {
        const QString sql = "INSERT INTO staff_shifts (store_id, user_id, photo_url) VALUES ($1, $2, 'p')";
        QVERIFY(as(m_cashier, sql, {m_store.id, m_cashier.id}).ok);
        const PgResult second = as(m_cashier, sql, {m_store.id, m_cashier.id});
        QVERIFY(!second.ok);
        QCOMPARE(second.sqlState, QString("23505"));
    }

    void closeStampsServerNowOnce() {
        const QString id = openShift(m_cashier, 3600);
        // The far-future time is sent to show that the server puts its own now in its place. The
        // condition on clock_out is the client's own guard against closing twice; the loop below
        // leaves it out so that the server's refusal is what gets tested.
        const PgResult closed = as(m_cashier, "UPDATE staff_shifts SET clock_out = '2099-01-01T00:00:00Z' WHERE id = $1 AND clock_out IS NULL",
                                   {id});
        QVERIFY2(closed.ok, qPrintable(closed.error));
        // An update that matches no row also succeeds, so ok alone would not show that the shift
        // was closed.
        QCOMPARE(closed.affected, 1);
        QVERIFY(qAbs(ageOf(id, "clock_out")) < 5.0);
        // Closed is closed: a second close, and a move of either end, are refused.
        for (const QString &sql : {QString("UPDATE staff_shifts SET clock_out = now() WHERE id = $1"),
                                   QString("UPDATE staff_shifts SET clock_in = clock_in - interval '1 hour' WHERE id = $1")}) {
            // The manager is refused like the member, so the times of a closed shift are outside
            // what a manager may correct by a direct update, unlike the overtime and override
            // columns.
            for (const auto &who : {m_cashier, m_manager}) {
                const PgResult r = as(who, sql, {id});
                QVERIFY2(!r.ok, qPrintable(sql));
                QCOMPARE(r.sqlState, QString("42501"));
            }
        }
    }

    void forgottenCloseIsCappedAtEightHours_data() {
        QTest::addColumn<int>("agoSeconds");
        QTest::addColumn<double>("expectedAge");  // seconds before now of the stored clock-out
        // The stored clock-out is the earlier of now and clock-in plus eight hours. A shift begun
        // 30 h ago is closed at 30 - 8 = 22 h ago. One begun 6.5 h ago would end 1.5 h in the
        // future, so now is taken and the age is 0.
        QTest::newRow("30 h old: +8 h") << 30 * 3600 << 22.0 * 3600;
        QTest::newRow("6.5 h old: now") << int(6.5 * 3600) << 0.0;
    }
    void forgottenCloseIsCappedAtEightHours() {
        QFETCH(int, agoSeconds);
        QFETCH(double, expectedAge);
        const QString id = openShift(m_cashier, agoSeconds);
        // The member sends now() in both rows, so the 22 h of the first row can only come from the
        // server's cap. Flag and clock-out travel in one update, because the flag alone is
        // refused, as memberFlagsForgottenOnlyWithTheClose() shows.
        const PgResult r = as(m_cashier, "UPDATE staff_shifts SET clock_out = now(), is_forgot_clockout = true WHERE id = $1", {id});
        QVERIFY2(r.ok, qPrintable(r.error));
        QVERIFY(qAbs(ageOf(id, "clock_out") - expectedAge) < 5.0);
        QVERIFY(row(id)["is_forgot_clockout"].toBool());
        // The member never clears the flag.
        const PgResult clear = as(m_cashier, "UPDATE staff_shifts SET is_forgot_clockout = false WHERE id = $1", {id});
        QCOMPARE(clear.sqlState, QString("42501"));
    }

    // The shift stays open here, so the update carries the flag without a close.
    // forgottenCloseIsCappedAtEightHours() sends the same flag together with clock_out and is
    // accepted.
    void memberFlagsForgottenOnlyWithTheClose() {
        const QString id = openShift(m_cashier, 60);
        const PgResult r = as(m_cashier, "UPDATE staff_shifts SET is_forgot_clockout = true WHERE id = $1", {id});
        QCOMPARE(r.sqlState, QString("42501"));
    }

    void lateMarksOnceWhileOpen() {
        const QString id = openShift(m_cashier, 60);
        const QString mark = "UPDATE staff_shifts SET is_late = true, late_minutes = $2 WHERE id = $1";
        QVERIFY(as(m_cashier, mark, {id, 15}).ok);
        // The second mark has a different number of minutes, so reading back 15 proves that the
        // first mark was kept and not just written again.
        const PgResult twice = as(m_cashier, mark, {id, 62});
        QCOMPARE(twice.sqlState, QString("42501"));
        QCOMPARE(row(id)["late_minutes"].toInt(), 15);

        // init() does not run in the middle of a test, and the cashier still holds the open shift
        // from above. Without this delete the next openShift() would be a second open one.
        QVERIFY(m_db->exec("DELETE FROM staff_shifts").ok);
        const QString closedId = openShift(m_cashier, 60);
        QVERIFY(as(m_cashier, "UPDATE staff_shifts SET clock_out = now() WHERE id = $1", {closedId}).ok);
        // This shift was never marked late, so the refusal comes from its being closed and not
        // from an earlier mark.
        QCOMPARE(as(m_cashier, mark, {closedId, 5}).sqlState, QString("42501"));
    }

    void memberCannotTouchManagerColumns_data() {
        QTest::addColumn<QString>("set");
        QTest::newRow("approval") << "is_ot_approved = true, ot_reason = 'x'";
        QTest::newRow("override") << "is_manager_overridden = true";
        // The %1 here is replaced by the waiter's id in the test body. A waiter of the same store
        // is a target that a manager may reassign to, so the refusal is about who asks.
        QTest::newRow("reassign") << "user_id = '%1'";
        QTest::newRow("position") << "latitude = 1";
    }
    void memberCannotTouchManagerColumns() {
        QFETCH(QString, set);
        const QString id = openShift(m_cashier, 60);
        // The id is put into the fragment before the fragment goes into the statement. In one
        // arg() call the inner %1 would arrive as plain text and reach the server unfilled.
        const PgResult r = as(m_cashier, QString("UPDATE staff_shifts SET %1 WHERE id = $1").arg(QString(set).replace("%1", m_waiter.id)), {id});
        QCOMPARE(r.sqlState, QString("42501"));
        QCOMPARE(row(id)["is_ot_approved"].toBool(), false);
        QCOMPARE(row(id)["user_id"].toString(), m_cashier.id);
    }

    void anotherMembersRowIsOutOfReach() {
        const QString id = openShift(m_cashier, 60);
        // A waiter's default modules include payroll, and with it the payroll approval, whose
        // decisions on others' shifts go through the server function: the row itself is not theirs.
        const PgResult r = as(m_waiter, "UPDATE staff_shifts SET clock_out = now() WHERE id = $1", {id});
        // A row out of reach is filtered away instead of raising an error: the statement succeeds
        // and changes 0 rows. A client must therefore look at the affected count, not only at ok.
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.affected, 0);
        // The same holds for the cashier against a manager's shift. It is opened for another
        // person, so it does not clash with the cashier's open one.
        const PgResult note = as(m_cashier, "UPDATE staff_shifts SET note = 'x' WHERE id = $1",
                                 {openShift(m_manager, 60)});
        QVERIFY2(note.ok, qPrintable(note.error));
        QCOMPARE(note.affected, 0);
        QCOMPARE(as(m_waiter, "DELETE FROM staff_shifts WHERE id = $1", {id}).affected, 0);
        QVERIFY(row(id)["clock_out"].isNull());
    }

    void managerCorrectionsAreStampedWithCallersName() {
        const QString id = openShift(m_cashier, 9 * 3600);
        // The member closes the shift first, so the corrections below are made on a closed row.
        // They pass there, although its clock times can no longer be moved.
        QVERIFY(as(m_cashier, "UPDATE staff_shifts SET clock_out = now() WHERE id = $1", {id}).ok);
        // Both name columns are sent with a false name. The server keeps the reason as sent but
        // writes the caller's own account name over the names, so an approval cannot be signed for
        // somebody else.
        const PgResult r = as(m_manager,
                              "UPDATE staff_shifts SET is_ot_approved = true, ot_reason = 'Đông khách', ot_approved_by = 'Giả danh', "
                              "is_manager_overridden = true, is_forgot_clockout = false, override_reason = 'Ok', override_by = 'Giả danh' "
                              "WHERE id = $1 RETURNING ot_approved_by",
                              {id});
        QVERIFY2(r.ok, qPrintable(r.error));
        const QJsonObject s = row(id);
        QCOMPARE(s["ot_approved_by"].toString(), QString("Quản lý Hà"));
        QCOMPARE(s["override_by"].toString(), QString("Quản lý Hà"));
        QCOMPARE(s["ot_reason"].toString(), QString("Đông khách"));
    }

    void reassignOnlyInsideTheStore() {
        const QString id = openShift(m_cashier, 60);
        // The manager has the right to reassign, as the next update shows, so it is the target's
        // lack of membership in the store that gets this refused.
        const PgResult outside = as(m_manager, "UPDATE staff_shifts SET user_id = $2 WHERE id = $1", {id, m_outsider.id});
        QCOMPARE(outside.sqlState, QString("42501"));
        const PgResult inside = as(m_manager, "UPDATE staff_shifts SET user_id = $2 WHERE id = $1", {id, m_waiter.id});
        QVERIFY2(inside.ok, qPrintable(inside.error));
        QCOMPARE(inside.affected, 1);
        QCOMPARE(row(id)["user_id"].toString(), m_waiter.id);
        // One affected row shows the manager's right to delete. The same statement from the waiter
        // in anotherMembersRowIsOutOfReach() removes none.
        QVERIFY(as(m_manager, "DELETE FROM staff_shifts WHERE id = $1", {id}).affected == 1);
    }

    void shiftAuditIsTheDecisionsOwn() {
        // The tag decides here. The cashier may insert into the same table with the tag 'auth'
        // below, while this tag is refused even to a manager. Audit rows come from
        // decide_shift_v1, which decisionsOnAnothersShift() covers.
        const QString sql = "INSERT INTO app_logs (store_id, device_id, staff_name, level, tag, message) "
                            "VALUES ($1, 'POS_APP', 'Ai đó', 'INFO', 'STAFF_SHIFT_AUDIT', 'Duyệt') RETURNING staff_name";
        const PgResult cashier = as(m_cashier, sql, {m_store.id});
        QVERIFY(!cashier.ok);
        QCOMPARE(cashier.sqlState, QString("42501"));
        // The audit is the shift decision's own record: a manager decides through it too.
        const PgResult manager = as(m_manager, sql, {m_store.id});
        QCOMPARE(manager.sqlState, QString("42501"));
        // Other tags stay open to every member, as before.
        QVERIFY(as(m_cashier, "INSERT INTO app_logs (store_id, tag, message) VALUES ($1, 'auth', 'x')", {m_store.id}).ok);
    }

    // The insert sends the role 'cashier' in both rows and neither expects it back. The server
    // takes the role from the membership, so members cannot choose their own rank when they write
    // their staff row.
    void ownStaffRowTakesTheMembershipsRole_data() {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("role");
        QTest::newRow("cashier") << "cashier" << "Thu ngân";
        QTest::newRow("manager's own") << "manager" << "Quản lý";
    }
    void ownStaffRowTakesTheMembershipsRole() {
        QFETCH(QString, who);
        QFETCH(QString, role);
        const auto &account = who == "cashier" ? m_cashier : m_manager;
        // Removes a staff row the account may already have, so the insert below is not a duplicate
        // of the same id.
        QVERIFY(m_db->exec("DELETE FROM staff_members WHERE store_id = $1 AND id = $2", {m_store.id, account.id}).ok);
        const PgResult r = as(account, "INSERT INTO staff_members (id, store_id, role) VALUES ($2, $1, 'cashier') RETURNING role",
                              {m_store.id, account.id});
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.scalar().toString(), role);
    }

    void salaryConfigReaders_data() {
        QTest::addColumn<QString>("who");
        // Two configs exist in each run, so 2 means both are seen and 1 means only the reader's
        // own.
        QTest::addColumn<int>("visible");  // of the cashier's and the waiter's rows
        QTest::newRow("owner") << "owner" << 2;
        QTest::newRow("own row only") << "cashier" << 1;
        QTest::newRow("payroll viewer") << "accountant" << 2;
    }
    void salaryConfigReaders() {
        QFETCH(QString, who);
        QFETCH(int, visible);
        // init() leaves this table alone, so rows of an earlier data row or test would change the
        // counts.
        QVERIFY(m_db->exec("DELETE FROM staff_salary_configs").ok);
        QVERIFY(m_db->exec("INSERT INTO staff_salary_configs (store_id, user_id, hourly_rate) VALUES ($1, $2, 30000), ($1, $3, 28000)",
                           {m_store.id, m_cashier.id, m_waiter.id}).ok);
        const auto &account = who == "owner" ? m_owner : who == "cashier" ? m_cashier : m_accountant;
        const PgResult r = as(account, "SELECT count(*) FROM staff_salary_configs");
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.scalar().toInt(), visible);
        // The cashier can read this row but not write it. As with shifts out of reach, the update
        // reports 0 rows and no error, so the count is what has to be checked.
        const PgResult write = as(m_cashier, "UPDATE staff_salary_configs SET hourly_rate = 99999 WHERE user_id = $1", {m_cashier.id});
        QCOMPARE(write.affected, 0);
    }

    void directoryWageComesFromTheSalaryConfig() {
        QVERIFY(m_db->exec("DELETE FROM staff_salary_configs").ok);
        QVERIFY(m_db->exec("INSERT INTO staff_salary_configs (store_id, user_id, hourly_rate) VALUES ($1, $2, 31500)",
                           {m_store.id, m_cashier.id}).ok);
        // The waiter asks for the directory and the cashier's wage is looked up in it, so the
        // value has to come through the function and not from the reader's own config.
        const PgResult r = m_db->rpcAs("authenticated", claims(m_waiter), "get_store_staff_directory_v4", {{"p_store_id", m_store.id}});
        QVERIFY2(r.ok, qPrintable(r.error));
        // -1 stays if the cashier is missing from the answer, which keeps that case apart from a
        // wage of 0.
        int rate = -1;
        for (const QJsonValue &v : r.scalar().toArray())
            if (v["user_id"].toString() == m_cashier.id) rate = v["hourly_rate"].toInt();
        QCOMPARE(rate, 31500);
    }

    // A shift with its selfie, position, address and Drive file, closed nine hours after it began.
    QString fullShift(const PgFixture::Account &who, double lat, double lng) const {
        // $2 serves both as a uuid and as text. Casting it to text first gives the parameter one
        // type for all its uses. The shift is closed, so one member can have several. The member's
        // id in photo_url is what decisionsOnAnothersShift() compares afterwards.
        return m_db->exec("INSERT INTO staff_shifts (store_id, user_id, photo_url, latitude, longitude, address, drive_file_id,"
                          " clock_in, clock_out) VALUES ($1, $2::text::uuid, 'https://anh/' || $2::text || '.jpg', $3, $4, '12 Lê Lợi', 'drive-' || $2::text,"
                          " now() - interval '10 hours', now() - interval '1 hour') RETURNING id::text",
                          {m_store.id, who.id, lat, lng})
            .scalar()
            .toString();
    }
    // Replaces the whole point: old keys go first, and a null argument leaves its key absent
    // instead of storing a null. Three nulls therefore clear the point, which the tests do at
    // their end because init() does not touch app_settings. After the first failed insert the rest
    // are skipped and false is returned.
    bool setAttendancePoint(const QVariant &lat, const QVariant &lng, const QVariant &radius) const {
        bool ok = m_db->exec("DELETE FROM app_settings WHERE store_id = $1 AND key LIKE 'attendance_%'", {m_store.id}).ok;
        const QList<std::pair<QString, QVariant>> values{{"attendance_latitude", lat}, {"attendance_longitude", lng}, {"attendance_radius", radius}};
        for (const auto &[key, value] : values)
            if (!value.isNull())
                ok = ok && m_db->exec("INSERT INTO app_settings (store_id, key, value) VALUES ($1, $2, $3)", {m_store.id, key, value}).ok;
        return ok;
    }
    // Shared by the reading tests and the decision test. A column added here must also be filled
    // by fullShift(), because the readers who may see it are expected to find a value in it.
    static QStringList personalColumns() { return {"photo_url", "latitude", "longitude", "address", "drive_file_id"}; }

    // A co-worker's selfie and position are the attendance managers'; one's own stay readable.
    // The table gives a member the own rows only; the roster gives everyone's times and marks
    // with the others' personal columns empty.
    void personalColumnsOfOthersAreTheManagers_data() {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("rows");          // of the three shifts
        QTest::addColumn<bool>("seesOthers");   // others' personal columns filled
        // The three shifts belong to the cashier, the waiter and the manager. A plain member finds
        // 1 in the table, the own one, and 3 in the roster.
        QTest::newRow("cashier, table") << "cashier" << "staff_shifts" << 1 << false;
        QTest::newRow("cashier, roster") << "cashier" << "staff_shift_roster" << 3 << false;
        QTest::newRow("waiter (payroll approver), table") << "waiter" << "staff_shifts" << 1 << false;
        QTest::newRow("waiter (payroll approver), roster") << "waiter" << "staff_shift_roster" << 3 << false;
        QTest::newRow("payroll viewer, roster") << "accountant" << "staff_shift_roster" << 3 << false;
        QTest::newRow("manager, table") << "manager" << "staff_shifts" << 3 << true;
        QTest::newRow("manager, roster") << "manager" << "staff_shift_roster" << 3 << true;
        QTest::newRow("owner, table") << "owner" << "staff_shifts" << 3 << true;
        QTest::newRow("owner, roster") << "owner" << "staff_shift_roster" << 3 << true;
    }
    void personalColumnsOfOthersAreTheManagers() {
        QFETCH(QString, who);
        QFETCH(QString, source);
        QFETCH(int, rows);
        QFETCH(bool, seesOthers);
        const QMap<QString, PgFixture::Account> people{{"cashier", m_cashier}, {"waiter", m_waiter}, {"accountant", m_accountant},
                                                       {"manager", m_manager}, {"owner", m_owner}};
        // The names in the data rows must be keys of this map, since value() returns an empty
        // account for an unknown one instead of failing.
        const PgFixture::Account reader = people.value(who);
        fullShift(m_cashier, 10.7769, 106.7009);
        fullShift(m_waiter, 10.7769, 106.7009);
        fullShift(m_manager, 10.7769, 106.7009);
        const PgResult r = as(reader, QString("SELECT to_jsonb(s) AS shift FROM %1 s ORDER BY user_id").arg(source));
        QVERIFY2(r.ok, qPrintable(r.error));
        int own = 0;
        QCOMPARE(r.rows.size(), rows);
        for (const QJsonValue &v : r.rows) {
            const QJsonObject row = v.toObject()["shift"].toObject();
            const bool mine = row["user_id"].toString() == reader.id;
            // Adds 1 for an own row and 0 for another's, for the count checked after the loop.
            own += mine;
            QVERIFY(!row["clock_in"].isNull());
            QVERIFY(!row["clock_out"].isNull());
            // Each column must be empty exactly when the reader has no claim to it. For a cashier
            // reading the waiter's row, mine and seesOthers are both false, so null is required.
            // For a manager, or on one's own row, a value is required.
            for (const QString &column : personalColumns())
                QVERIFY2(row[column].isNull() != (mine || seesOthers), qPrintable(who + " " + column + " of " + row["user_id"].toString()));
            // The roster still tells that a position was recorded when latitude and longitude
            // themselves are hidden. The table has no such column, hence the condition.
            if (source == "staff_shift_roster") QVERIFY(row["has_location"].toBool());
        }
        // The owner and the accountant have no shift among the three, so they must find none of
        // their own.
        QCOMPARE(own, who == "cashier" || who == "waiter" || who == "manager" ? 1 : 0);

        // Filters on the personal columns find nothing of others, and another store finds nothing.
        if (!seesOthers) {
            // If hiding happened only after filtering, a condition on a hidden column would still
            // betray it through the count. The test asks for others' rows with a photo or a
            // positive latitude, which all of them have in the table, and must get 0.
            const PgResult probe = as(reader, QString("SELECT count(*) FROM %1 WHERE user_id <> $1 AND (photo_url IS NOT NULL OR latitude > 0)").arg(source),
                                      {reader.id});
            QCOMPARE(probe.scalar().toInt(), 0);
        }
        // The outsider is asked about twice: with claims for its own store, which has no shifts,
        // and then with claims that name this store. The second 0 shows that naming a store is not
        // enough without being a member of it.
        const PgResult outside = m_db->execAs("authenticated", claims(m_outsider, m_other.id), QString("SELECT count(*) FROM %1").arg(source));
        QCOMPARE(outside.scalar().toInt(), 0);
        const PgResult wrongStore = m_db->execAs("authenticated", claims(m_outsider, m_store.id), QString("SELECT count(*) FROM %1").arg(source));
        QCOMPARE(wrongStore.scalar().toInt(), 0);
    }

    // "Lệch vị trí" of the report counts from the roster's marks, which the server works out from
    // the store's attendance point, so no reader needs a co-worker's position.
    void rosterMarksShiftsAwayFromTheShop_data() {
        QTest::addColumn<QVariant>("storeLat");
        QTest::addColumn<QVariant>("storeLng");
        QTest::addColumn<QVariant>("radius");
        QTest::addColumn<QString>("expected");  // off_location of: at the shop, 1.1 km north, 150 m north, without GPS
        // The shifts lie 0 m, about 1113 m and about 150 m from the point. At radius 100 the last
        // two are outside; at 200 only the second is. A shift without a position is marked false,
        // not null.
        QTest::newRow("radius 100") << QVariant("10.7769") << QVariant("106.7009") << QVariant("100") << "false,true,true,false";
        // Blanks around a number and a comma as decimal sign are accepted. The true in second
        // place proves that the latitude was read, because an unreadable point marks nothing, as
        // the "not a number" row shows.
        QTest::newRow("radius typed 200,5") << QVariant(" 10,7769 ") << QVariant("106.7009") << QVariant("200,5") << "false,true,false,false";
        QTest::newRow("no radius: 200 m") << QVariant("10.7769") << QVariant("106.7009") << QVariant() << "false,true,false,false";
        // A radius of 0 counts as not set and falls back to 200 m. Taken literally it would mark
        // the shift 150 m away as well.
        QTest::newRow("radius 0: 200 m") << QVariant("10.7769") << QVariant("106.7009") << QVariant("0") << "false,true,false,false";
        // Without a usable point there is nothing to measure from, so no shift is marked. The same
        // goes for a latitude beyond 90 degrees and for text that is not a number.
        QTest::newRow("no store point") << QVariant() << QVariant() << QVariant("100") << "false,false,false,false";
        QTest::newRow("latitude out of range") << QVariant("97") << QVariant("106.7009") << QVariant("100") << "false,false,false,false";
        QTest::newRow("not a number") << QVariant("abc") << QVariant("106.7009") << QVariant("100") << "false,false,false,false";
    }
    void rosterMarksShiftsAwayFromTheShop() {
        QFETCH(QVariant, storeLat);
        QFETCH(QVariant, storeLng);
        QFETCH(QVariant, radius);
        QFETCH(QString, expected);
        QVERIFY(setAttendancePoint(storeLat, storeLng, radius));
        const QString atShop = fullShift(m_cashier, 10.7769, 106.7009);
        const QString far = fullShift(m_waiter, 10.7869, 106.7009);
        const QString near = fullShift(m_manager, 10.77825, 106.7009);  // about 150 m
        const QString noGps = openShift(m_accountant, 60);
        QStringList got, located;
        // The order has to match the order of the marks in the expected column.
        for (const QString &id : {atShop, far, near, noGps}) {
            // The cashier reads the marks of all four people, three of whose positions are hidden
            // from that reader. If either mark were null the joined text would be null too, and
            // the check for two parts would fail.
            const PgResult r = as(m_cashier, "SELECT off_location::text || ',' || has_location::text FROM staff_shift_roster WHERE id = $1", {id});
            QVERIFY2(r.ok, qPrintable(r.error));
            const QStringList parts = r.scalar().toString().split(',');
            QCOMPARE(parts.size(), 2);
            got << parts[0];
            located << parts[1];
        }
        // The point is cleared before the comparisons, because a failed QCOMPARE leaves the test
        // at once and the setting would stay behind.
        QVERIFY(setAttendancePoint(QVariant(), QVariant(), QVariant()));
        QCOMPARE(got.join(','), expected);
        QCOMPARE(located.join(','), QString("true,true,true,false"));
    }

    // The roster's mark judges a distance in whole metres, as the shift row's badge does.
    void rosterJudgesTheDistanceInWholeMetres() {
        QVERIFY(setAttendancePoint(QVariant("10.7769"), QVariant("106.7009"), QVariant("200")));
        QStringList got;
        // The distance is rounded first and must then be greater than the radius. 200.45 rounds to
        // 200 and is still inside, while 200.55 rounds to 201 and is outside. Both stay 5 cm away
        // from the half metre, so tiny floating-point differences cannot flip the result.
        for (const double metres : {200.0, 200.4, 200.45, 200.55, 200.6}) {
            // Turns metres into degrees of latitude as arc over radius, so 200 m is about
            // 0.0017966 degrees. Moving only north keeps the longitude scale out of it. The radius
            // has to agree with the server's: with 6371000 there, 200.55 m would be measured as
            // about 200.33 and would round to the wrong side.
            const QString id = fullShift(m_cashier, 10.7769 + metres / 6378137.0 * 180.0 / M_PI, 106.7009);
            const PgResult r = as(m_cashier, "SELECT off_location::text FROM staff_shift_roster WHERE id = $1", {id});
            QVERIFY2(r.ok, qPrintable(r.error));
            got << r.scalar().toString();
        }
        QVERIFY(setAttendancePoint(QVariant(), QVariant(), QVariant()));
        QCOMPARE(got.join(','), QString("false,false,false,true,true"));
    }

    // A roster read looks the caller's rights and the shop's point up once, not once per shift: a
    // month of a shop's shifts read row by row ran past the statement timeout and payroll failed.
    void rosterLooksTheCallerUpOncePerRead() {
        // PostgreSQL does not count function calls by default. Without this the call counts would
        // be 0, and the check on distance calls below would fail.
        QVERIFY(m_db->exec("SET track_functions = 'all'").ok);
        // Calls within one transaction only add up, so the difference around the read is its own.
        QVERIFY(m_db->exec(R"sql(
            CREATE OR REPLACE FUNCTION public.test_roster_read_calls() RETURNS text LANGUAGE plpgsql AS $$
            DECLARE
              v_counted text;
              v_before jsonb;
              v_after jsonb;
            BEGIN
              SELECT jsonb_object_agg(p.proname, pg_stat_get_xact_function_calls(p.oid)) INTO v_before
              FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace WHERE n.nspname IN ('app', 'app_private');
              SELECT count(*) || ' ' || count(photo_url) || ' ' || count(latitude) || ' ' || count(*) FILTER (WHERE off_location)
                INTO v_counted FROM public.staff_shift_roster;
              SELECT jsonb_object_agg(p.proname, pg_stat_get_xact_function_calls(p.oid)) INTO v_after
              FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace WHERE n.nspname IN ('app', 'app_private');
              RETURN v_counted || ' ' ||
                (SELECT coalesce(sum(coalesce((v_after ->> k)::bigint, 0) - coalesce((v_before ->> k)::bigint, 0))
                                   FILTER (WHERE k <> 'distance_metres'), 0)
                 FROM jsonb_object_keys(v_after) k) || ' ' ||
                (coalesce((v_after ->> 'distance_metres')::bigint, 0) - coalesce((v_before ->> 'distance_metres')::bigint, 0));
            END $$)sql").ok);
        // The function runs with its caller's rights, so the roster is read as the cashier. It
        // returns six fields split by blanks: rows, visible photos, visible latitudes, rows marked
        // away, calls of the app and app_private functions other than distance_metres, and calls
        // of distance_metres.
        QVERIFY(m_db->exec("GRANT EXECUTE ON FUNCTION public.test_roster_read_calls() TO authenticated").ok);
        QVERIFY(setAttendancePoint("10.7769", "106.7009", "100"));
        QStringList calls;
        // Ten times as many shifts would raise the call count if anything but the distance were
        // worked out per shift.
        for (const int shifts : {4, 40}) {
            // Both sizes run inside one test, where init() does not step in between.
            QVERIFY(m_db->exec("DELETE FROM staff_shifts").ok);
            // Shift g begins g days and 9 hours ago and ends g days and 1 hour ago. All are
            // closed, so forty of them can belong to one member. They lie 0.01 degrees north,
            // about 1113 m, well outside the radius of 100.
            QVERIFY(m_db->exec("INSERT INTO staff_shifts (store_id, user_id, photo_url, latitude, longitude, clock_in, clock_out)"
                               " SELECT $1, $2::text::uuid, 'p', 10.7869, 106.7009, now() - make_interval(days => g, hours => 9),"
                               " now() - make_interval(days => g, hours => 1) FROM generate_series(1, $3) g",
                               {m_store.id, m_waiter.id, shifts})
                        .ok);
            const PgResult r = as(m_cashier, "SELECT public.test_roster_read_calls()");
            QVERIFY2(r.ok, qPrintable(r.error));
            const QStringList parts = r.scalar().toString().split(' ');
            QCOMPARE(parts.size(), 6);
            // Every shift is the waiter's: counted, its selfie and position hidden, away from the shop.
            QCOMPARE(parts.mid(0, 4).join(' '), QString("%1 0 0 %1").arg(shifts));
            // Each shift has its own position, so this is the one count allowed to grow: 4 calls,
            // then 40.
            QCOMPARE(parts[5], QString::number(shifts));  // the distance, once a shift
            calls << parts[4];
        }
        // The setting, the function and the tracking are all undone before the last comparison, so
        // a failure there leaves nothing behind for later tests.
        QVERIFY(setAttendancePoint(QVariant(), QVariant(), QVariant()));
        QVERIFY(m_db->exec("DROP FUNCTION public.test_roster_read_calls()").ok);
        QVERIFY(m_db->exec("RESET track_functions").ok);
        // Equality allows any fixed number of lookups per read. A new lookup shared by the whole
        // read passes, one made per shift does not.
        QCOMPARE(calls.at(1), calls.at(0));
    }

    // The overtime and forgotten clock-out decisions on a shift the approver cannot read go
    // through the server function: the payroll approver's right or a manager's, stamped with
    // the caller's name, with its audit row, and nothing personal in the answer.
    void decisionsOnAnothersShift_data() {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("decision");
        QTest::addColumn<QString>("code");  // empty: accepted
        // The payroll module alone gives a waiter no say over anyone's shift.
        QTest::newRow("waiter approves overtime") << "waiter" << "ot" << "PERMISSION_DENIED";
        QTest::newRow("waiter confirms forgotten") << "waiter" << "override" << "PERMISSION_DENIED";
        QTest::newRow("manager approves overtime") << "manager" << "ot" << "";
        QTest::newRow("owner confirms forgotten") << "owner" << "override" << "";
        // The shift in question is the cashier's own, so this row shows that members cannot
        // approve their own overtime.
        QTest::newRow("cashier approves overtime") << "cashier" << "ot" << "PERMISSION_DENIED";
        QTest::newRow("payroll viewer confirms") << "accountant" << "override" << "PERMISSION_DENIED";
        // The outsider's claims name this store, yet the answer is FORBIDDEN. Members who merely
        // lack the right get PERMISSION_DENIED, so the two cases can be told apart.
        QTest::newRow("outsider") << "outsider" << "ot" << "FORBIDDEN";
        // Asked by a manager, who may decide, so that the refusal is about the unknown word and
        // not about rights.
        QTest::newRow("unknown decision") << "manager" << "delete" << "INVALID_DECISION";
    }
    void decisionsOnAnothersShift() {
        QFETCH(QString, who);
        QFETCH(QString, decision);
        QFETCH(QString, code);
        const QMap<QString, PgFixture::Account> people{{"cashier", m_cashier}, {"waiter", m_waiter}, {"accountant", m_accountant},
                                                       {"manager", m_manager}, {"owner", m_owner}, {"outsider", m_outsider}};
        const PgFixture::Account caller = people.value(who);
        const QString shift = fullShift(m_cashier, 10.7769, 106.7009);
        // The flag gives the override something to clear, and in the other cases it shows that
        // they leave it alone.
        QVERIFY(m_db->exec("UPDATE staff_shifts SET is_forgot_clockout = true WHERE id = $1", {shift}).ok);
        // app_logs is not emptied between tests, so the number of audit rows is compared with the
        // number before the call.
        const qint64 audits = m_db->exec("SELECT count(*) FROM app_logs WHERE tag = 'STAFF_SHIFT_AUDIT'").scalar().toInteger();
        // p_approver_name and p_staff_name are free text from the client. They end up only in the
        // wording of the audit row, while the stamps on the shift use the name the server knows.
        const QJsonObject args{{"p_store_id", m_store.id}, {"p_shift_id", shift}, {"p_decision", decision}, {"p_reason", "Đông khách"},
                               {"p_approver_name", "Quản Lý"}, {"p_staff_name", "Mai"}};
        const PgResult r = m_db->rpcAs("authenticated", claims(caller), "decide_shift_v1", args);
        // A refusal is a normal answer with success false and an error code, so the call itself
        // succeeds in every data row. Direct writes to the table fail with an SQL state instead.
        QVERIFY2(r.ok, qPrintable(r.error));
        const QJsonObject answer = r.object();
        const QJsonObject s = row(shift);
        const qint64 auditsNow = m_db->exec("SELECT count(*) FROM app_logs WHERE tag = 'STAFF_SHIFT_AUDIT'").scalar().toInteger();
        // A refused decision must leave the shift as it was and write no audit row. The checks
        // after this block are for accepted ones only.
        if (!code.isEmpty()) {
            QCOMPARE(answer["success"].toBool(), false);
            QCOMPARE(answer["error_code"].toString(), code);
            QVERIFY(!answer["message"].toString().isEmpty());
            QCOMPARE(s["is_ot_approved"].toBool(), false);
            QCOMPARE(s["is_manager_overridden"].toBool(), false);
            QCOMPARE(s["is_forgot_clockout"].toBool(), true);
            QCOMPARE(auditsNow, audits);
            return;
        }
        QCOMPARE(answer["success"].toBool(), true);
        // The columns must be missing from the answer altogether, not just null. The search for
        // the photo's address then covers the whole answer, in case it came back under another
        // key.
        for (const QString &column : personalColumns()) QVERIFY2(!answer["shift"].toObject().contains(column), qPrintable(column));
        QVERIFY(!r.scalar().toVariant().toString().contains("https://anh/"));
        // The server is asked for the caller's name, so one check serves both manager and owner.
        // It has to differ from the name sent in the arguments, or the comparisons below could not
        // tell which of the two was stored.
        const QString expectedBy = as(caller, "SELECT app.caller_name($1)", {m_store.id}).scalar().toString();
        QVERIFY(!expectedBy.isEmpty() && expectedBy != "Quản Lý");
        if (decision == "ot") {
            QVERIFY(s["is_ot_approved"].toBool());
            QCOMPARE(s["ot_reason"].toString(), QString("Đông khách"));
            QCOMPARE(s["ot_approved_by"].toString(), expectedBy);
            // The two decisions are independent: approving overtime leaves the forgotten mark
            // standing, and the override below clears the mark without approving overtime.
            QCOMPARE(s["is_forgot_clockout"].toBool(), true);
        } else {
            QVERIFY(s["is_manager_overridden"].toBool());
            QCOMPARE(s["is_forgot_clockout"].toBool(), false);
            QCOMPARE(s["override_by"].toString(), expectedBy);
            QCOMPARE(s["is_ot_approved"].toBool(), false);
        }
        QCOMPARE(s["photo_url"].toString(), "https://anh/" + m_cashier.id + ".jpg");  // nothing else of the shift moved
        // Exactly one audit row per decision, so the newest row read next is the one this call
        // wrote.
        QCOMPARE(auditsNow, audits + 1);
        const QJsonObject audit = m_db->exec("SELECT to_jsonb(l) FROM app_logs l WHERE tag = 'STAFF_SHIFT_AUDIT' ORDER BY id DESC LIMIT 1").object();
        QCOMPARE(audit["staff_name"].toString(), expectedBy);
        QCOMPARE(audit["store_id"].toString(), m_store.id);
        QCOMPARE(audit["message"].toString(), decision == "ot" ? QString("Duyệt Tăng Ca (OT) cho Mai") : QString("Điều chỉnh ca làm cho Mai"));
        // The details carry the approver's name as the client sent it, next to a staff_name taken
        // from the server.
        QCOMPARE(audit["details"].toString(), (decision == "ot" ? QString("Lý do OT: ") : QString("Lý do điều chỉnh: ")) +
                                                  "Đông khách | Người duyệt: Quản Lý | Shift ID: " + shift);
    }

    void decisionOnAShiftElsewhereIsNotFound() {
        fullShift(m_cashier, 10.7769, 106.7009);
        const QString theirs = m_db->exec("INSERT INTO staff_shifts (store_id, user_id, photo_url) VALUES ($1, $2, 'p') RETURNING id::text",
                                          {m_other.id, m_outsider.id})
                                   .scalar()
                                   .toString();
        // A real shift of another store and a random id get the same answer, so a manager cannot
        // learn from it whether a shift exists elsewhere.
        for (const QString &id : {theirs, QUuid::createUuid().toString(QUuid::WithoutBraces)}) {
            const PgResult r = m_db->rpcAs("authenticated", claims(m_manager), "decide_shift_v1",
                                           {{"p_store_id", m_store.id}, {"p_shift_id", id}, {"p_decision", "ot"}, {"p_reason", "x"}});
            QVERIFY2(r.ok, qPrintable(r.error));
            QCOMPARE(r.object()["error_code"].toString(), QString("NOT_FOUND"));
        }
        QCOMPARE(row(theirs)["is_ot_approved"].toBool(), false);
        // A token of this store does not decide for another store.
        const PgResult across = m_db->rpcAs("authenticated", claims(m_manager), "decide_shift_v1",
                                            {{"p_store_id", m_other.id}, {"p_shift_id", theirs}, {"p_decision", "ot"}});
        // Here the shift does belong to the store named in the call, but the claims are for
        // m_store. The store is refused before the shift matters, hence FORBIDDEN and not
        // NOT_FOUND.
        QCOMPARE(across.object()["error_code"].toString(), QString("FORBIDDEN"));
        QVERIFY(m_db->exec("DELETE FROM staff_shifts WHERE store_id = $1", {m_other.id}).ok);
    }

    void planTablesAreReadByMembersWrittenByManagers() {
        const PgResult t = as(m_manager, "INSERT INTO shift_templates (store_id, name, start_time) VALUES ($1, 'Sáng', '08:00') RETURNING id::text",
                              {m_store.id});
        QVERIFY2(t.ok, qPrintable(t.error));
        // Writing is refused with an error, while the outsider's read at the end simply finds no
        // rows.
        QCOMPARE(as(m_cashier, "INSERT INTO shift_templates (store_id, name, start_time) VALUES ($1, 'X', '08:00')", {m_store.id}).sqlState,
                 QString("42501"));
        // At least one and not exactly one, because init() does not clear this table.
        QVERIFY(as(m_cashier, "SELECT count(*) FROM shift_templates").scalar().toInt() >= 1);
        QCOMPARE(m_db->execAs("authenticated", claims(m_outsider, m_other.id), "SELECT count(*) FROM shift_templates WHERE store_id = $1",
                              {m_store.id})
                     .scalar()
                     .toInt(),
                 0);
    }
};

// Runs the tests on a QCoreApplication, so no display is needed. The .moc include that follows is
// required because a class with Q_OBJECT is defined in this .cpp and not in a header.
QTEST_GUILESS_MAIN(TestSqlAttendance)
#include "test_sql_attendance.moc"
