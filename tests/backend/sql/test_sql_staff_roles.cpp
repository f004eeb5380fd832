/*
 * Runs the database's staff functions inside a PostgreSQL sandbox and checks both the answers and
 * the rows left behind. Rows are prepared and read back with plain exec, while the behaviour under
 * test goes through rpcAs or execAs, which carry a role and the claims of one user in one store.
 * initTestCase builds a store with an owner and four members that many tests share, and Qt Test
 * runs the slots in the order declared, so rows written by an earlier test are still there for a
 * later one. Slots ending in _data supply the rows for the slot of the same name, which then runs
 * once per row.
 */
#include <QtTest>

#include <QJsonDocument>

#include "tests/support/pg/action_permission_cases.h"
#include "tests/support/pg/pg_claims.h"
#include "tests/support/pg/pg_sandbox.h"

// The staff directory, the manager's role change and removal, the owner's rename and reset of a
// member, and app.member_can against the case table the device's permissions answer too.
class TestSqlStaffRoles : public QObject {
    Q_OBJECT

    PgSandbox m_pg;
    // The pointer is const but what it points to is not, so the const helpers below can run
    // statements through it.
    PgSession *const m_db = &m_pg.db;
    PgFixture *const m_fx = &m_pg.fx;
    // Filled by initTestCase and shared by the tests below. A test that changes one of these
    // people for good affects the tests after it, which is why removals and renames use accounts
    // of their own.
    PgFixture::Account m_owner, m_manager, m_cashier, m_waiter, m_kitchen;
    PgFixture::Store m_store;

    // The token's store is m_store unless another is named, separately from the p_store_id in
    // args, so a test can make the two disagree. A statement that fails comes back as an object
    // with sql_error and sql_state, so a check of success or error_code fails on it instead of
    // reading an empty answer.
    QJsonObject call(const PgFixture::Account &who, const QString &function, const QJsonObject &args,
                     const QString &store = {}) const {
        const PgResult r = m_db->rpcAs("authenticated", PgClaims::store(who.id, store.isEmpty() ? m_store.id : store), function, args);
        return r.ok ? r.object() : QJsonObject{{"sql_error", r.error}, {"sql_state", r.sqlState}};
    }
    // The first value as text (counts and bigints arrive as numbers).
    QString text(const QString &sql, const QVariantList &params = {}) const {
        // Going through qint64 prints a count as "5" and a large bigint without an exponent. SQL
        // NULL gives an empty string, and so does a boolean, which is why the queries below cast
        // booleans with ::text.
        const QJsonValue v = m_db->exec(sql, params).scalar();
        return v.isDouble() ? QString::number(qint64(v.toDouble())) : v.toString();
    }
    // QVERIFY returns only from this helper: a failure is recorded, yet the calling test goes on.
    // The rename and reset functions answer NOT_ACTIVE for a member who has no such record.
    void recordToken(const PgFixture::Account &who, const QString &store) const {
        QVERIFY(m_db->exec("SELECT app_auth.record_store_token($1, $2)", {who.id, store}).ok);
    }
    // A member row written straight into the table (joining by code is rate limited per user).
    bool enrol(const QString &store, const PgFixture::Account &who, const QString &role) const {
        // The result is returned instead of checked here, so that a static initialiser can enrol
        // someone once and the test can verify it on each row.
        return m_db->exec("INSERT INTO store_members (store_id, user_id, role) VALUES ($1, $2, $3)", {store, who.id, role}).ok;
    }

private Q_SLOTS:
    void initTestCase() {
        // A failure in initTestCase makes Qt Test skip the other slots, so a sandbox that did not
        // start is reported once, with its own error.
        QVERIFY2(m_pg.isReady(), qPrintable(m_pg.error()));
        m_owner = m_fx->account("Chủ Lan");
        m_manager = m_fx->account("Quản lý Hà");
        m_cashier = m_fx->account("Thu ngân Mai");
        // This display name is the placeholder: the directory test expects it back as an empty
        // name.
        m_waiter = m_fx->account("Nhân viên");
        m_kitchen = m_fx->account("Bếp Tùng");
        m_store = m_fx->store(m_owner, "Quán Lan");
        QVERIFY(m_store.ok());
        QVERIFY(m_fx->addMember(m_store, m_manager, "Quản lý"));
        QVERIFY(m_fx->addMember(m_store, m_cashier, "Thu ngân"));
        QVERIFY(m_fx->addMember(m_store, m_waiter, "Phục vụ"));
        QVERIFY(m_fx->addMember(m_store, m_kitchen, "Bếp"));
    }

    // ---- Directory -----------------------------------------------------------------------------

    void directoryListsEveryMemberOwnerFirst() {
        // The cashier gets a staff row whose name, phone and wage differ from the account, so the
        // directory must prefer the staff row to pass. The kitchen member gets only a profile wage
        // and a shift, and the waiter gets nothing, so their other values must come from the
        // account.
        QVERIFY(m_db->exec("INSERT INTO staff_members (store_id, id, name, phone, hourly_rate) VALUES ($1, $2, 'Mai Anh', '09-11', 28000)",
                           {m_store.id, m_cashier.id}).ok);
        QVERIFY(m_db->exec("INSERT INTO staff_profiles (store_id, user_id, hourly_rate) VALUES ($1, $2, 31000)",
                           {m_store.id, m_kitchen.id}).ok);
        // No clock_out is given, so the shift is open and must show as is_clocked_in.
        QVERIFY(m_db->exec("INSERT INTO staff_shifts (store_id, user_id) VALUES ($1, $2)", {m_store.id, m_kitchen.id}).ok);
        // The caller is the waiter: reading the whole list needs membership, not a manager's role.
        const PgResult r = m_db->rpcAs("authenticated", PgClaims::store(m_waiter.id, m_store.id), "get_store_staff_directory_v4",
                                       {{"p_store_id", m_store.id}});
        QVERIFY2(r.ok, qPrintable(r.error));
        const QJsonArray rows = r.scalar().toArray();
        // The owner plus the four members of initTestCase. The count holds because this test comes
        // before the ones that enrol more people in m_store.
        QCOMPARE(rows.size(), 5);
        QJsonObject byUser;
        // Indexed by user, since only the owner's place at the front is checked and the order of
        // the others is left open.
        for (const QJsonValue &v : rows) byUser.insert(v["user_id"].toString(), v);
        QCOMPARE(rows.first()["user_id"].toString(), m_owner.id);
        QVERIFY(rows.first()["is_owner"].toBool());
        QCOMPARE(rows.first()["role"].toString(), QString("owner"));
        const QJsonObject cashier = byUser[m_cashier.id].toObject();
        QCOMPARE(cashier["name"].toString(), QString("Mai Anh"));
        QCOMPARE(cashier["phone"].toString(), QString("09-11"));
        QCOMPARE(cashier["hourly_rate"].toInt(), 28000);
        QCOMPARE(cashier["role"].toString(), QString("Thu ngân"));
        QVERIFY(!cashier["is_clocked_in"].toBool());
        // Only the presence of the key is required; its value is not compared.
        QVERIFY(cashier.contains("shift_config_id"));
        // A placeholder name is no name: the device turns it into the phone's digits.
        QCOMPARE(byUser[m_waiter.id].toObject()["name"].toString(), QString());
        QCOMPARE(byUser[m_waiter.id].toObject()["phone"].toString(), m_waiter.phone);
        const QJsonObject kitchen = byUser[m_kitchen.id].toObject();
        QVERIFY(kitchen["is_clocked_in"].toBool());
        // 31000 comes from staff_profiles, as this member has no staff_members row.
        QCOMPARE(kitchen["hourly_rate"].toInt(), 31000);
        QCOMPARE(kitchen["name"].toString(), QString("Bếp Tùng"));

        // The claims name the store but there is no membership behind them, so the token alone
        // must not open the list. The refusal is an object with success false, not an array and
        // not an SQL error.
        const PgFixture::Account stranger = m_fx->account("Người lạ");
        const QJsonObject refused = m_db->rpcAs("authenticated", PgClaims::store(stranger.id, m_store.id),
                                                "get_store_staff_directory_v4", {{"p_store_id", m_store.id}}).object();
        QCOMPARE(refused["success"], QJsonValue(false));
    }

    // ---- Role change and removal ------------------------------------------------------------------

    void roleChangeRules_data() {
        // editor and target are short names that the test turns into accounts; role is sent
        // exactly as written, blanks included.
        QTest::addColumn<QString>("editor");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("code");  // empty: done
        // The blanks are deliberate: the stored role must be "Bếp phụ", since the test compares
        // with role.trimmed().
        QTest::newRow("manager moves a waiter") << "manager" << "waiter" << "  Bếp phụ " << "";
        // Even the owner cannot hand out an owner role, and the number after the word does not get
        // it past the check.
        QTest::newRow("canonical owner role, no message") << "owner" << "waiter" << "Chủ quán 2" << "OWNER_ROLE";
        QTest::newRow("the owner's row") << "manager" << "owner" << "Bếp" << "TARGET_OWNER";
        QTest::newRow("the owner's row, by the owner") << "owner" << "owner" << "Bếp" << "TARGET_OWNER";
        // Editor and target are the same account here. The role change answers with the manager
        // rule, while the removal answers SELF for the same pair.
        QTest::newRow("a manager on a manager") << "manager" << "manager" << "Bếp" << "MANAGER_ONLY_OWNER";
        // The role is not the bare "Quản lý" that m_manager holds, yet it still counts as a
        // manager's role. The next row sends the same text as the owner and succeeds, so the
        // refusal depends on who asks.
        QTest::newRow("a manager makes a manager") << "manager" << "waiter" << "Quản lý ca" << "MANAGER_ONLY_OWNER";
        QTest::newRow("the owner makes a manager") << "owner" << "waiter" << "Quản lý ca" << "";
        QTest::newRow("a cashier") << "cashier" << "waiter" << "Bếp" << "FORBIDDEN";
        QTest::newRow("a blank role") << "owner" << "waiter" << "  " << "BAD_ROLE";
    }
    void roleChangeRules() {
        QFETCH(QString, editor);
        QFETCH(QString, target);
        QFETCH(QString, role);
        QFETCH(QString, code);
        // Any name that is not listed falls through to the waiter, so a new person in the table
        // needs a branch here as well.
        const auto person = [this](const QString &n) {
            return n == "owner" ? m_owner : n == "manager" ? m_manager : n == "cashier" ? m_cashier : m_waiter;
        };
        const QString roleSql = "SELECT role FROM store_members WHERE store_id = $1 AND user_id = $2";
        // The role is read before the call because it is needed twice: to show that a refusal
        // changed nothing, and to put the role back after a success.
        const QString before = text(roleSql, {m_store.id, person(target).id});
        // Makes sure there is a staff row to follow the change, with updated_at at 1 so that a
        // rewritten time is easy to tell. It is an upsert because the target may already have a
        // row, as the cashier does from the directory test and the waiter from an earlier row of
        // this table.
        QVERIFY(m_db->exec("INSERT INTO staff_members (store_id, id, role, updated_at) VALUES ($1, $2, $3, 1) "
                           "ON CONFLICT (store_id, id) DO UPDATE SET role = EXCLUDED.role, updated_at = 1",
                           {m_store.id, person(target).id, before}).ok);
        const QJsonObject answer = call(person(editor), "admin_update_staff_role_v4",
                                        {{"p_store_id", m_store.id}, {"p_staff_id", person(target).id}, {"p_new_role", role}});
        if (code.isEmpty()) {
            QCOMPARE(answer["success"], QJsonValue(true));
            // The role lives in two tables, and both must hold the trimmed text after a change.
            QCOMPARE(text(roleSql, {m_store.id, person(target).id}), role.trimmed());
            QCOMPARE(text("SELECT role FROM staff_members WHERE store_id = $1 AND id = $2", {m_store.id, person(target).id}), role.trimmed());
            // The seeded value was 1, so anything above this bound shows that the role change also
            // moved the row's timestamp.
            QVERIFY(text("SELECT updated_at FROM staff_members WHERE store_id = $1 AND id = $2", {m_store.id, person(target).id}).toLongLong() >
                    1700000000000LL);
            // Puts the membership back so the next row starts from the same roles. Without it the
            // waiter would stay a "Quản lý ca" and the later rows would be judged by the manager
            // rule. The staff row needs no such step here, as the upsert above resets it for each
            // row.
            QVERIFY(m_db->exec("UPDATE store_members SET role = $3 WHERE store_id = $1 AND user_id = $2",
                               {m_store.id, person(target).id, before}).ok);
        } else {
            QCOMPARE(answer["success"], QJsonValue(false));
            QCOMPARE(answer["error_code"].toString(), code);
            // OWNER_ROLE is the one refusal that comes without a message; the other codes must
            // carry one.
            QCOMPARE(answer.contains("message"), code != "OWNER_ROLE");
            QCOMPARE(text(roleSql, {m_store.id, person(target).id}), before);
        }
    }

    void aTokenOfAnotherStoreChangesNothing() {
        // The same person owns both stores, so the owner's rights cannot explain the refusal: it
        // rests on the token's store differing from p_store_id.
        const PgFixture::Store other = m_fx->store(m_owner, "Quán khác");
        QVERIFY(other.ok());
        const QJsonObject answer = call(m_owner, "admin_update_staff_role_v4",
                                        {{"p_store_id", m_store.id}, {"p_staff_id", m_waiter.id}, {"p_new_role", "Bếp"}}, other.id);
        QCOMPARE(answer["error_code"].toString(), QString("FORBIDDEN"));
        // The removal follows the same rule, and the waiter stays a member for the tests below.
        QCOMPARE(call(m_owner, "admin_revoke_staff_membership_v4", {{"p_store_id", m_store.id}, {"p_staff_id", m_waiter.id}}, other.id)
                     ["error_code"].toString(), QString("FORBIDDEN"));
    }

    void removalRefusals_data() {
        QTest::addColumn<QString>("editor");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("code");
        // The editor is a manager aiming at a manager, which would also fit MANAGER_ONLY_OWNER, so
        // SELF has to be decided first.
        QTest::newRow("oneself") << "manager" << "manager" << "SELF";
        QTest::newRow("the owner's row") << "manager" << "owner" << "TARGET_OWNER";
        // manager2 is a different person from the editor, which is what separates this row from
        // the first.
        QTest::newRow("a manager on a manager") << "manager" << "manager2" << "MANAGER_ONLY_OWNER";
        QTest::newRow("a cashier") << "cashier" << "waiter" << "FORBIDDEN";
        QTest::newRow("no longer a member") << "owner" << "stranger" << "NOT_MEMBER";
    }
    void removalRefusals() {
        QFETCH(QString, editor);
        QFETCH(QString, target);
        QFETCH(QString, code);
        // Static because this slot runs once per row: the two accounts and the enrolment are made
        // the first time and reused. The second manager stays in m_store afterwards.
        static PgFixture::Account second = m_fx->account("Quản lý Hai");
        static PgFixture::Account stranger = m_fx->account("Khách");
        // The role is written as "manager", while m_manager holds "Quản lý", so the row for a
        // manager on a manager also shows that this spelling counts as a manager's role.
        static const bool enrolled = enrol(m_store.id, second, "manager");
        QVERIFY(enrolled);
        const auto person = [&](const QString &n) {
            return n == "owner" ? m_owner : n == "manager" ? m_manager : n == "manager2" ? second
                 : n == "cashier" ? m_cashier : n == "stranger" ? stranger : m_waiter;
        };
        const QString count = "SELECT count(*) FROM store_members WHERE store_id = $1";
        // The count of the whole store is compared, so a refusal that removed the wrong person
        // would show too.
        const QString before = text(count, {m_store.id});
        const QJsonObject answer = call(person(editor), "admin_revoke_staff_membership_v4",
                                        {{"p_store_id", m_store.id}, {"p_staff_id", person(target).id}});
        QCOMPARE(answer["success"], QJsonValue(false));
        QCOMPARE(answer["error_code"].toString(), code);
        QVERIFY(!answer["message"].toString().isEmpty());
        QCOMPARE(text(count, {m_store.id}), before);
    }

    void removalEndsMembershipShiftAndStaffRow() {
        // An account made for this test, because the removal is real and the shared members are
        // still needed later.
        const PgFixture::Account leaving = m_fx->account("Sắp nghỉ");
        QVERIFY(enrol(m_store.id, leaving, "Phục vụ"));
        // A staff row and an open shift are added so that there is something to end in each of the
        // three tables; without them the checks below would have nothing to show.
        QVERIFY(m_db->exec("INSERT INTO staff_members (store_id, id, name) VALUES ($1, $2, 'Sắp nghỉ')", {m_store.id, leaving.id}).ok);
        QVERIFY(m_db->exec("INSERT INTO staff_shifts (store_id, user_id) VALUES ($1, $2)", {m_store.id, leaving.id}).ok);
        const QJsonObject answer = call(m_manager, "admin_revoke_staff_membership_v4",
                                        {{"p_store_id", m_store.id}, {"p_staff_id", leaving.id}});
        QCOMPARE(answer["success"], QJsonValue(true));
        QCOMPARE(text("SELECT count(*) FROM store_members WHERE store_id = $1 AND user_id = $2", {m_store.id, leaving.id}), QString("0"));
        // Only open shifts are counted, so a shift that is kept with its clock_out set meets the
        // check.
        QCOMPARE(text("SELECT count(*) FROM staff_shifts WHERE store_id = $1 AND user_id = $2 AND clock_out IS NULL",
                      {m_store.id, leaving.id}), QString("0"));
        // The staff row must still exist, switched off: a deleted row would give an empty text,
        // not "false".
        QCOMPARE(text("SELECT is_active::text FROM staff_members WHERE store_id = $1 AND id = $2", {m_store.id, leaving.id}),
                 QString("false"));
        // The deletion carries its old row to the member's channel.
        QCOMPARE(text("SELECT old_record ->> 'user_id' FROM app_private.realtime_changes "
                      "WHERE tbl = 'store_members' AND op = 'DELETE' ORDER BY id DESC LIMIT 1"), leaving.id);
    }

    // ---- Staff rows ------------------------------------------------------------------------------

    void aMemberCannotSetTheOwnWage() {
        // The statement itself succeeds and only the wage is dropped, so a device that sends a
        // full row gets no error. An insert and an update are both possible here, depending on
        // whether the waiter already has a row.
        const PgResult upsert = m_db->execAs("authenticated", PgClaims::store(m_waiter.id, m_store.id),
            "INSERT INTO staff_members (store_id, id, hourly_rate) VALUES ($1, $2, 99000) "
            "ON CONFLICT (store_id, id) DO UPDATE SET hourly_rate = EXCLUDED.hourly_rate", {m_store.id, m_waiter.id});
        QVERIFY2(upsert.ok, qPrintable(upsert.error));
        // The '-' tells a row without a wage from a missing row, which text() would return as an
        // empty string.
        const QString wage = "SELECT coalesce(hourly_rate::text, '-') FROM staff_members WHERE store_id = $1 AND id = $2";
        QCOMPARE(text(wage, {m_store.id, m_waiter.id}), QString("-"));
        // The same column written by the manager does take effect, and it gives the next step a
        // value to defend.
        QVERIFY(m_db->execAs("authenticated", PgClaims::store(m_manager.id, m_store.id),
                             "UPDATE staff_members SET hourly_rate = 27000 WHERE store_id = $1 AND id = $2", {m_store.id, m_waiter.id}).ok);
        QCOMPARE(text(wage, {m_store.id, m_waiter.id}), QString("27000"));
        // Now a wage exists, and the waiter's plain update must leave 27000 in place while still
        // reporting no error.
        QVERIFY(m_db->execAs("authenticated", PgClaims::store(m_waiter.id, m_store.id),
                             "UPDATE staff_members SET hourly_rate = 1 WHERE store_id = $1 AND id = $2", {m_store.id, m_waiter.id}).ok);
        QCOMPARE(text(wage, {m_store.id, m_waiter.id}), QString("27000"));
    }

    // A member's name on the staff list is the server's: a direct write of it by the member is
    // refused, whatever the way in; the manager keeps the staff list.
    void aMembersNameIsNotTheirsToWrite_data() {
        // The sql takes the store as $1 and the member as $2, whoever runs it; who decides only
        // whose claims it runs under.
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<bool>("allowed");
        QTest::addColumn<QString>("name");  // read back afterwards
        QTest::newRow("own rename") << "member" << "UPDATE staff_members SET name = 'Chủ quán' WHERE store_id = $1 AND id = $2"
                                    << false << "Tên thật";
        // An upsert is the other way in: the row exists, so the conflict branch would rename it
        // just as the plain update would.
        QTest::newRow("own row again with a name")
            << "member" << "INSERT INTO staff_members (store_id, id, name) VALUES ($1, $2, 'Chủ quán') "
                           "ON CONFLICT (store_id, id) DO UPDATE SET name = EXCLUDED.name"
            << false << "Tên thật";
        // The phone on one's own row stays writable, so the guard is on the name and not on the
        // row.
        QTest::newRow("own phone") << "member" << "UPDATE staff_members SET phone = '0909' WHERE store_id = $1 AND id = $2"
                                   << true << "Tên thật";
        QTest::newRow("manager names a member")
            << "manager" << "UPDATE staff_members SET name = 'Mai (ca sáng)' WHERE store_id = $1 AND id = $2" << true
            << "Mai (ca sáng)";
    }
    void aMembersNameIsNotTheirsToWrite() {
        QFETCH(QString, who);
        QFETCH(QString, sql);
        QFETCH(bool, allowed);
        QFETCH(QString, name);
        // A new member for each row, so a name changed by one row cannot be what the next one
        // reads.
        const PgFixture::Account member = m_fx->account("Tên thật");
        QVERIFY(m_fx->addMember(m_store, member, "Thu ngân"));
        // Seeded through plain exec, which carries no member's claims, so the name gets in for the
        // test to protect.
        QVERIFY(m_db->exec("INSERT INTO staff_members (store_id, id, name) VALUES ($1, $2, 'Tên thật')", {m_store.id, member.id}).ok);
        const PgFixture::Account &writer = who == "manager" ? m_manager : member;
        const PgResult r = m_db->execAs("authenticated", PgClaims::store(writer.id, m_store.id), sql, {m_store.id, member.id});
        QVERIFY2(r.ok == allowed, qPrintable(r.error));
        // 42501 is PostgreSQL's insufficient_privilege. Checking it keeps a refusal apart from a
        // statement that failed for another reason, such as a typing mistake in the sql.
        if (!allowed) QCOMPARE(r.sqlState, QString("42501"));
        QCOMPARE(text("SELECT name FROM staff_members WHERE store_id = $1 AND id = $2", {m_store.id, member.id}), name);
        // A first row of one's own is made without a name too, and then named by the server only.
        QVERIFY(m_db->exec("DELETE FROM staff_members WHERE store_id = $1 AND id = $2", {m_store.id, member.id}).ok);
        // With the row gone this is a first insert, not an update, and it must be refused as a
        // whole: the count below shows that no nameless row was left.
        const PgResult named = m_db->execAs("authenticated", PgClaims::store(member.id, m_store.id),
                                            "INSERT INTO staff_members (store_id, id, name) VALUES ($1, $2, 'Chủ quán')",
                                            {m_store.id, member.id});
        QCOMPARE(named.sqlState, QString("42501"));
        QCOMPARE(text("SELECT count(*) FROM staff_members WHERE store_id = $1 AND id = $2", {m_store.id, member.id}), QString("0"));
    }

    // The own row a clock-in or a table's opening needs: made by the server with the account's
    // name and the membership's role, a placeholder name replaced, any other name kept.
    void theOwnStaffRowIsMadeByTheServer_data() {
        // An empty string and "none" are different starting points: the first is a row whose name
        // is NULL, the second no row at all.
        QTest::addColumn<QString>("before");   // "none", or the row's name before ("" for NULL)
        QTest::addColumn<QString>("account");  // the account's display name
        // An invalid QVariant means that p_display_name is left out of the call, not sent empty.
        QTest::addColumn<QVariant>("given");   // p_display_name
        QTest::addColumn<QString>("after");    // the row's name after ("-" for no row)
        QTest::addColumn<bool>("written");
        // The account's name wins over the one the device sends: "Khác" must not appear.
        QTest::newRow("no row yet") << "none" << "Thu ngân Hoa" << QVariant("Khác") << "Thu ngân Hoa" << true;
        QTest::newRow("placeholder") << "Nhân viên" << "Thu ngân Hoa" << QVariant() << "Thu ngân Hoa" << true;
        QTest::newRow("no name yet") << "" << "Thu ngân Hoa" << QVariant() << "Thu ngân Hoa" << true;
        // A name that someone chose is left alone, so nothing is written although both an account
        // name and a given name are at hand.
        QTest::newRow("a name is kept") << "Hoa (ca sáng)" << "Thu ngân Hoa" << QVariant("Khác") << "Hoa (ca sáng)" << false;
        // The given name is only the last resort, used when the account has none, and it is
        // trimmed to "Waiter".
        QTest::newRow("account without a name") << "none" << "" << QVariant("  Waiter ") << "Waiter" << true;
        // Blanks trim to nothing, so there is no name to use. The call still answers success, with
        // written false, and makes no row.
        QTest::newRow("no name anywhere") << "none" << "" << QVariant("  ") << "-" << false;
    }
    void theOwnStaffRowIsMadeByTheServer() {
        QFETCH(QString, before);
        QFETCH(QString, account);
        QFETCH(QVariant, given);
        QFETCH(QString, after);
        QFETCH(bool, written);
        const PgFixture::Account member = m_fx->account("Tạm");
        QVERIFY(m_fx->addMember(m_store, member, "Thu ngân"));
        // Sets the name that the row of the table asks for, replacing the one the account was made
        // with.
        QVERIFY(m_db->exec("UPDATE user_accounts SET display_name = $2 WHERE id = $1", {member.id, account}).ok);
        // The role "Trưởng ca" and the phone '01' match neither the membership nor the account, so
        // the checks below can tell kept values from written ones. nullif turns the empty name
        // into NULL.
        if (before != "none")
            QVERIFY(m_db->exec("INSERT INTO staff_members (store_id, id, name, role, phone) VALUES ($1, $2, nullif($3, ''), 'Trưởng ca', '01')",
                               {m_store.id, member.id, before}).ok);
        QJsonObject args{{"p_store_id", m_store.id}};
        if (given.isValid()) args.insert("p_display_name", given.toString());
        const QJsonObject answer = call(member, "ensure_my_staff_record_v1", args);
        // Success is expected on each row, including the ones where nothing is written; only the
        // written flag tells them apart.
        QVERIFY2(answer["success"].toBool(), qPrintable(QJsonDocument(answer).toJson()));
        QCOMPARE(answer["written"].toBool(), written);
        // The whole row as JSON, so one query serves all the checks; no row gives an empty object,
        // shown as "-" below.
        const QJsonObject row = m_db->exec("SELECT to_jsonb(s) FROM staff_members s WHERE store_id = $1 AND id = $2",
                                           {m_store.id, member.id}).object();
        QCOMPARE(row.isEmpty() ? QString("-") : row["name"].toString(), after);
        // Without a row there is no role, wage or phone to check, and no staff name for the rename
        // to reach.
        if (row.isEmpty()) return;
        // The role: the manager's choice on a row that was there, else the membership's.
        QCOMPARE(row["role"].toString(), before == "none" ? QString("Thu ngân") : QString("Trưởng ca"));
        QVERIFY(row["hourly_rate"].isNull());
        QVERIFY(row["is_active"].toBool());
        // The phone follows the name: a row that was written takes the account's phone, replacing
        // '01', and a row that was kept retains '01'.
        QCOMPARE(row["phone"].toString(), !written ? QString("01") : text("SELECT phone FROM user_accounts WHERE id = $1", {member.id}));
        // The account's rename still renames the row.
        QVERIFY(call(member, "update_my_display_name_v4", {{"p_display_name", "Hoa mới"}})["success"].toBool());
        // This holds for a name the server had kept as well: "Hoa (ca sáng)" also becomes "Hoa
        // mới" once the member renames the account.
        QCOMPARE(text("SELECT name FROM staff_members WHERE store_id = $1 AND id = $2", {m_store.id, member.id}), QString("Hoa mới"));
    }

    void theOwnStaffRowRefusals() {
        const PgFixture::Account member = m_fx->account("Không tên");
        QVERIFY(m_fx->addMember(m_store, member, "Phục vụ"));
        // The account's name is emptied so that the given name is the one considered; otherwise
        // its length would not matter.
        QVERIFY(m_db->exec("UPDATE user_accounts SET display_name = '' WHERE id = $1", {member.id}).ok);
        const PgFixture::Account outsider = m_fx->account("Người ngoài");
        const PgFixture::Store other = m_fx->store(outsider, "Quán khác");
        QVERIFY(other.ok());
        // 51 letters, one above the 50 that the rename test below shows to be accepted.
        QCOMPARE(call(member, "ensure_my_staff_record_v1", {{"p_store_id", m_store.id}, {"p_display_name", QString(51, u'a')}})
                     ["error_code"].toString(),
                 QString("INVALID_NAME"));
        // Only in the token's own store, and only for a member of it.
        QCOMPARE(call(member, "ensure_my_staff_record_v1", {{"p_store_id", other.id}, {"p_display_name", "Lan"}}, m_store.id)
                     ["error_code"].toString(),
                 QString("PERMISSION_DENIED"));
        // call() issues the token for m_store here, so token and argument agree and only the
        // missing membership is left to refuse it.
        QCOMPARE(call(outsider, "ensure_my_staff_record_v1", {{"p_store_id", m_store.id}})["error_code"].toString(),
                 QString("PERMISSION_DENIED"));
        // Counted across stores, so a row made in the wrong store would be found too.
        QCOMPARE(text("SELECT count(*) FROM staff_members WHERE id IN ($1, $2)", {member.id, outsider.id}), QString("0"));
    }

    void aSystemAuthoredLogRowIsKept() {
        // A signed-in caller may not pose as 'system': the insert goes through, but by_user is
        // replaced by the caller's own id, as the next check reads.
        const PgResult signedIn = m_db->execAs("authenticated", PgClaims::store(m_owner.id, m_store.id),
            "INSERT INTO staff_perm_logs (store_id, by_user, action, detail) VALUES ($1, 'system', 'action_perm_change', '{}')",
            {m_store.id});
        QVERIFY2(signedIn.ok, qPrintable(signedIn.error));
        QCOMPARE(text("SELECT by_user FROM staff_perm_logs WHERE store_id = $1 ORDER BY created_at DESC LIMIT 1", {m_store.id}),
                 m_owner.id);
        // Without a signed-in user there is no id to put in its place, so a row written by the
        // server itself keeps 'system'.
        QVERIFY(m_db->exec("INSERT INTO staff_perm_logs (store_id, by_user, action) VALUES ($1, 'system', 'seed')", {m_store.id}).ok);
        QCOMPARE(text("SELECT by_user FROM staff_perm_logs WHERE store_id = $1 AND action = 'seed'", {m_store.id}), QString("system"));
    }

    // ---- Rename and reset --------------------------------------------------------------------------

    void renameAndResetCodes_data() {
        QTest::addColumn<QString>("function");
        QTest::addColumn<QString>("caller");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("code");
        const QString name = "store_staff_set_name_v1", password = "store_staff_set_password_v1";
        // Both functions must judge the people in the same way, so these rows are made once for
        // each; the tag keeps the row names apart.
        for (const QString &f : {name, password}) {
            // A value that is acceptable for the function at hand, so the refusal can only come
            // from who is calling and who is targeted.
            const QString ok = f == name ? QStringLiteral("Tên mới") : QStringLiteral("matkhau-moi");
            const char *tag = f == name ? "name " : "password ";
            QTest::newRow(qPrintable(tag + QStringLiteral("a manager"))) << f << "manager" << "active" << ok << "OWNER_ONLY";
            QTest::newRow(qPrintable(tag + QStringLiteral("oneself"))) << f << "owner" << "owner" << ok << "SELF";
            QTest::newRow(qPrintable(tag + QStringLiteral("another store's token"))) << f << "owner-elsewhere" << "active" << ok
                                                                                     << "FORBIDDEN";
            QTest::newRow(qPrintable(tag + QStringLiteral("no member"))) << f << "owner" << "stranger" << ok << "NOT_MEMBER";
            // The parameters are text, so an id that cannot be read as a uuid must be answered
            // like an unknown member and not end in an SQL error.
            QTest::newRow(qPrintable(tag + QStringLiteral("a bad id"))) << f << "owner" << "not-a-uuid" << ok << "NOT_MEMBER";
            QTest::newRow(qPrintable(tag + QStringLiteral("never signed in"))) << f << "owner" << "inactive" << ok << "NOT_ACTIVE";
            QTest::newRow(qPrintable(tag + QStringLiteral("works elsewhere"))) << f << "owner" << "shared" << ok << "OTHER_STORES";
            QTest::newRow(qPrintable(tag + QStringLiteral("the owner"))) << f << "coowner" << "owner" << ok << "TARGET_OWNER";
        }
        // Trimmed before it is measured: " A " is three characters but one letter.
        QTest::newRow("name of one letter") << name << "owner" << "active" << " A " << "BAD_NAME";
        // Names are limited in letters, unlike passwords, which the rows below also limit in
        // bytes.
        QTest::newRow("name of 51 letters") << name << "owner" << "active" << QString(51, u'ă') << "BAD_NAME";
        // Nine characters as sent and seven once trimmed, so blanks cannot make up the length.
        QTest::newRow("password of 7") << password << "owner" << "active" << " 1234567 " << "BAD_PASSWORD";
        // Each ă takes two bytes in UTF-8, so 36 of them and an x make 73 bytes in only 37
        // letters. Counting letters would let it pass.
        QTest::newRow("password of 73 bytes") << password << "owner" << "active" << QString(36, u'ă') + "x" << "BAD_PASSWORD";
        QTest::newRow("password of 73 letters") << password << "owner" << "active" << QString(73, u'x') << "BAD_PASSWORD";
    }
    void renameAndResetCodes() {
        QFETCH(QString, function);
        QFETCH(QString, caller);
        QFETCH(QString, target);
        QFETCH(QString, value);
        QFETCH(QString, code);
        // Built once and shared by the rows, which is sound because each row expects a refusal and
        // so leaves these people as they were.
        static const struct People {
            PgFixture::Account owner, active, inactive, shared, stranger, coowner;
            PgFixture::Store store, elsewhere;
        } p = [this] {
            People x;
            x.owner = m_fx->account("Chủ Hoa");
            x.active = m_fx->account("Đã đăng nhập");
            x.inactive = m_fx->account("Chưa đăng nhập");
            x.shared = m_fx->account("Làm hai quán");
            x.stranger = m_fx->account("Không thuộc quán");
            x.coowner = m_fx->account("Đồng chủ");
            x.store = m_fx->store(x.owner, "Quán Hoa");
            // This store has a different owner, which is what makes shared a case of OTHER_STORES.
            // In the rename test further down, a member of two stores of the same owner is
            // accepted.
            x.elsewhere = m_fx->store(m_fx->account("Chủ khác"), "Quán khác");
            enrol(x.store.id, x.active, "Phục vụ");
            enrol(x.store.id, x.inactive, "Phục vụ");
            enrol(x.store.id, x.shared, "Phục vụ");
            enrol(x.elsewhere.id, x.shared, "Bếp");
            enrol(x.store.id, x.coowner, "Phục vụ");
            // The co-owner is marked by the is_owner flag while the role stays "Phục vụ", so it is
            // the flag that lets this caller past OWNER_ONLY, to be stopped by TARGET_OWNER.
            m_db->exec("UPDATE store_members SET is_owner = true WHERE store_id = $1 AND user_id = $2", {x.store.id, x.coowner.id});
            // inactive is left out on purpose: being enrolled without a recorded token is what
            // NOT_ACTIVE reports.
            for (const PgFixture::Account *a : {&x.active, &x.shared, &x.coowner})
                m_db->exec("SELECT app_auth.record_store_token($1, $2)", {a->id, x.store.id});
            return x;
        }();
        QVERIFY(p.store.ok() && p.elsewhere.ok());
        // An unknown name is returned as it is, which is how "not-a-uuid" reaches the function.
        // "manager" and "owner-elsewhere" also pass through unchanged and are replaced below.
        const auto id = [&](const QString &n) -> QString {
            if (n == "owner") return p.owner.id;
            if (n == "active") return p.active.id;
            if (n == "inactive") return p.inactive.id;
            if (n == "shared") return p.shared.id;
            if (n == "stranger") return p.stranger.id;
            if (n == "coowner") return p.coowner.id;
            return n;
        };
        QString callerId = id(caller), store = p.store.id;
        // The shared manager joins this store too, so the answer is OWNER_ONLY for a real manager
        // of it and not a refusal of an outsider.
        if (caller == "manager") {
            static const bool enrolled = enrol(p.store.id, m_manager, "Quản lý");
            QVERIFY(enrolled);
            callerId = m_manager.id;
        }
        // The owner of the store with a token for the other one: p_store below still names the
        // owner's store, and that mismatch must give FORBIDDEN.
        if (caller == "owner-elsewhere") {
            callerId = p.owner.id;
            store = p.elsewhere.id;
        }
        // The two functions differ only in the name of their third parameter.
        const QString valueKey = function.contains("name") ? "p_name" : "p_new_password";
        const QJsonObject answer = m_db->rpcAs("authenticated", PgClaims::store(callerId, store), function,
                                               {{"p_store", p.store.id}, {"p_user", id(target)}, {valueKey, value}}).object();
        // The whole object is compared, so a key beyond ok and error would fail the test as well.
        QCOMPARE(answer, (QJsonObject{{"ok", false}, {"error", code}}));
    }

    void renameSetsEveryCopyOfTheName() {
        // An owner and a store of their own keep this change out of the tally that
        // tenChangesAnHourPerOwner fills.
        const PgFixture::Account owner = m_fx->account("Chủ Minh");
        const PgFixture::Account member = m_fx->account("Tên cũ");
        const PgFixture::Store store = m_fx->store(owner, "Quán Minh");
        // A second store of the same owner: the member works in two places, yet the rename is
        // allowed and must reach both memberships.
        const PgFixture::Store second = m_fx->store(owner, "Quán Minh 2");
        QVERIFY(m_fx->addMember(store, member, "Phục vụ"));
        QVERIFY(m_fx->addMember(second, member, "Bếp"));
        QVERIFY(m_db->exec("INSERT INTO staff_members (store_id, id, name) VALUES ($1, $2, 'Tên cũ')", {store.id, member.id}).ok);
        recordToken(member, store.id);
        // 49 letters and an a make exactly 50, the longest name accepted. It is sent with blanks
        // around it, which must not count towards the length.
        const QString fifty = QString(49, u'ữ') + "a";
        const QJsonObject answer = m_db->rpcAs("authenticated", PgClaims::store(owner.id, store.id), "store_staff_set_name_v1",
                                               {{"p_store", store.id}, {"p_user", member.id}, {"p_name", "  " + fifty + " "}}).object();
        QCOMPARE(answer, (QJsonObject{{"ok", true}}));
        QCOMPARE(text("SELECT display_name FROM user_accounts WHERE id = $1", {member.id}), fifty);
        // Two memberships with one shared name aggregate to that name alone; if one had been
        // missed, both names would appear joined by '|' and the comparison would fail.
        QCOMPARE(text("SELECT string_agg(DISTINCT display_name, '|') FROM store_members WHERE user_id = $1", {member.id}), fifty);
        QCOMPARE(text("SELECT name FROM staff_members WHERE store_id = $1 AND id = $2", {store.id, member.id}), fifty);
    }

    void resetReplacesThePasswordAndEndsTheRefreshTokens() {
        const PgFixture::Account owner = m_fx->account("Chủ Sơn");
        const PgFixture::Account member = m_fx->account("Quên mật khẩu");
        const PgFixture::Store store = m_fx->store(owner, "Quán Sơn");
        QVERIFY(m_fx->addMember(store, member, "Phục vụ"));
        recordToken(member, store.id);
        // There must be a live refresh token beforehand, or the count of zero at the end would
        // prove nothing.
        QVERIFY(m_db->exec("SELECT app_auth.issue_refresh($1, $2, 'test')", {member.id, store.id}).ok);
        // 72 bytes exactly (24 three-byte letters) is accepted, blanks around it trimmed.
        const QString password = QString(24, u'ữ');
        const QJsonObject answer = m_db->rpcAs("authenticated", PgClaims::store(owner.id, store.id), "store_staff_set_password_v1",
                                               {{"p_store", store.id}, {"p_user", member.id}, {"p_new_password", " " + password + " "}}).object();
        QCOMPARE(answer, (QJsonObject{{"ok", true}}));
        // The password is kept only as a hash, so it is tested by matching. The trimmed text has
        // to match, although it was sent with a blank on each side.
        QCOMPARE(text("SELECT app_private.secret_matches($2, password_hash)::text FROM app_private.user_credentials WHERE user_id = $1",
                      {member.id, password}), QString("true"));
        // The password the fixture gave the account must stop working, or the reset would only
        // have added a second one.
        QCOMPARE(text("SELECT app_private.secret_matches($2, password_hash)::text FROM app_private.user_credentials WHERE user_id = $1",
                      {member.id, member.password}), QString("false"));
        // Only tokens not yet revoked are counted, so revoked rows may remain in the table.
        QCOMPARE(text("SELECT count(*) FROM app_private.refresh_tokens WHERE user_id = $1 AND revoked_at IS NULL", {member.id}),
                 QString("0"));
    }

    void tenChangesAnHourPerOwner() {
        const PgFixture::Account owner = m_fx->account("Chủ Vũ");
        const PgFixture::Account member = m_fx->account("Đổi nhiều");
        const PgFixture::Store store = m_fx->store(owner, "Quán Vũ");
        QVERIFY(m_fx->addMember(store, member, "Phục vụ"));
        recordToken(member, store.id);
        const QJsonObject claims = PgClaims::store(owner.id, store.id);
        // A refused input is no change and does not count.
        QCOMPARE(m_db->rpcAs("authenticated", claims, "store_staff_set_name_v1",
                             {{"p_store", store.id}, {"p_user", member.id}, {"p_name", "x"}}).object()["error"].toString(),
                 QString("BAD_NAME"));
        // Even steps rename and odd steps reset the password, so the ten changes are shared
        // between both functions and draw on one tally. The text is valid as a name and as a
        // password.
        for (int i = 0; i < 10; ++i) {
            const QString f = i % 2 ? "store_staff_set_password_v1" : "store_staff_set_name_v1";
            const QString key = i % 2 ? "p_new_password" : "p_name";
            QCOMPARE(m_db->rpcAs("authenticated", claims, f, {{"p_store", store.id}, {"p_user", member.id}, {key, QString("Giá trị %1 dài").arg(i)}})
                         .object(), (QJsonObject{{"ok", true}}));
        }
        // The eleventh change is refused although its name is valid and only five renames came
        // before it.
        QCOMPARE(m_db->rpcAs("authenticated", claims, "store_staff_set_name_v1",
                             {{"p_store", store.id}, {"p_user", member.id}, {"p_name", "Lần mười một"}}).object()["error"].toString(),
                 QString("TOO_MANY"));
        // Step 8 was the last rename, as step 9 set a password, so this also shows that the
        // refused eleventh change wrote nothing.
        QCOMPARE(text("SELECT display_name FROM user_accounts WHERE id = $1", {member.id}), QString("Giá trị 8 dài"));
    }

    // ---- Action permissions ---------------------------------------------------------------------

    void memberCanFollowsTheSharedCaseTable_data() {
        // Only the position is passed on; the test loads the table again with the server's keys
        // and picks the case by this index.
        QTest::addColumn<int>("index");
        const QList<ActionPermissionCase> cases = loadActionPermissionCases({});
        // Guards against a table that loads empty or cut short, which would otherwise look like a
        // pass with few rows.
        QVERIFY(cases.size() >= 20);
        for (int i = 0; i < cases.size(); ++i) QTest::newRow(qPrintable(cases[i].name)) << i;
    }
    void memberCanFollowsTheSharedCaseTable() {
        QFETCH(int, index);
        // The list of keys is taken from the server, so a key added there is tested without being
        // named here. The count below must then be raised with it.
        const QStringList allKeys = m_db->exec("SELECT array_to_json(app.all_action_keys())").scalar().toVariant().toStringList();
        QCOMPARE(allKeys.size(), 16);
        const ActionPermissionCase c = loadActionPermissionCases(allKeys).at(index);
        // One owner and one member serve all the cases, while each case gets a new store, so
        // roles, modules and settings of one cannot leak into the next.
        static const PgFixture::Account owner = m_fx->account("Chủ bảng quyền");
        static const PgFixture::Account member = m_fx->account("Người thử quyền");
        const PgFixture::Store store = m_fx->store(owner, QStringLiteral("Quán %1").arg(index));
        QVERIFY(store.ok());
        // Clears the roles that the new store may start with, so that only those of the case have
        // a say.
        QVERIFY(m_db->exec("DELETE FROM store_roles WHERE store_id = $1", {store.id}).ok);
        for (int i = 0; i < c.storeRoles.size(); ++i)
            QVERIFY(m_db->exec("INSERT INTO store_roles (store_id, name, modules, sort_order) VALUES ($1, $2, $3, $4)",
                               {store.id, c.storeRoles[i].first, c.storeRoles[i].second, i}).ok);
        // A case without a role is a person who is no member, and no membership row is made. The
        // owner flag is looked at only when there is one.
        if (c.role) {
            QVERIFY(enrol(store.id, member, *c.role));
            if (c.owner)
                QVERIFY(m_db->exec("UPDATE store_members SET is_owner = true WHERE store_id = $1 AND user_id = $2", {store.id, member.id}).ok);
        }
        // No value means no staff row at all, which is not the same case as a row with empty
        // modules.
        if (c.staffModules)
            QVERIFY(m_db->exec("INSERT INTO staff_members (store_id, id, modules) VALUES ($1, $2, $3)", {store.id, member.id, *c.staffModules}).ok);
        // A setting without a value is still inserted, with an empty QVariant for its value, so a
        // key that is present but unset can be told from a missing one.
        for (const auto &[key, value] : c.settings)
            QVERIFY(m_db->exec("INSERT INTO app_settings (store_id, key, value) VALUES ($1, $2, $3)",
                               {store.id, key, value ? QVariant(*value) : QVariant()}).ok);

        QStringList granted;
        for (const QString &key : allKeys) {
            // Each key is asked for separately with the member's own claims, the way member_can is
            // meant to be called.
            const PgResult r = m_db->execAs("authenticated", PgClaims::store(member.id, store.id), "SELECT app.member_can($1)", {key});
            QVERIFY2(r.ok, qPrintable(r.error));
            if (r.scalar().toBool()) granted << key;
        }
        // Both lists are sorted and compared in full, so a permission granted too many fails just
        // as one that is missing.
        QCOMPARE(sortedKeys(granted), sortedKeys(c.expected));
    }

    void memberCanNeedsTheTokensStore() {
        // The cashier belongs to m_store and not to this one, so a token naming it must grant
        // nothing. The owner, asked next under the same store, is granted the permission.
        const PgFixture::Store other = m_fx->store(m_owner, "Quán thứ ba");
        QVERIFY(!m_db->execAs("authenticated", PgClaims::store(m_cashier.id, other.id), "SELECT app.member_can('pos.checkout')")
                     .scalar().toBool());
        QVERIFY(m_db->execAs("authenticated", PgClaims::store(m_owner.id, other.id), "SELECT app.member_can('kho.delete_item')")
                    .scalar().toBool());
        // A key the server does not know is refused even to the owner, so a misspelt key does not
        // turn into a grant.
        QVERIFY(!m_db->execAs("authenticated", PgClaims::store(m_owner.id, other.id), "SELECT app.member_can('pos.fly')")
                     .scalar().toBool());
    }

    void functionsAreExecutableOnlyByTheirCallers_data() {
        QTest::addColumn<QString>("function");
        QTest::addColumn<bool>("authenticated");
        QTest::addColumn<bool>("authenticator");
        // The argument types are part of the name: the text is cast to regprocedure, which finds a
        // function only by its exact signature, so a changed parameter list has to be changed here
        // too.
        QTest::newRow("directory") << "public.get_store_staff_directory_v4(uuid)" << true << false;
        QTest::newRow("role") << "public.admin_update_staff_role_v4(uuid,uuid,text)" << true << false;
        QTest::newRow("revoke") << "public.admin_revoke_staff_membership_v4(uuid,uuid)" << true << false;
        QTest::newRow("name") << "public.store_staff_set_name_v1(text,text,text)" << true << false;
        QTest::newRow("password") << "public.store_staff_set_password_v1(text,text,text)" << true << false;
        QTest::newRow("own staff row") << "public.ensure_my_staff_record_v1(uuid,text)" << true << false;
        QTest::newRow("member_can") << "app.member_can(text)" << true << false;
        // Closed to both roles: it takes the store and the user as arguments, while member_can
        // takes only the key and reads the rest from the claims.
        QTest::newRow("effective") << "app.effective_action_permissions(uuid,uuid)" << false << false;
        // The other way round: only authenticator may record a token, so a signed-in user cannot
        // mark an account as active.
        QTest::newRow("token record") << "app_auth.record_store_token(uuid,uuid)" << false << true;
    }
    void functionsAreExecutableOnlyByTheirCallers() {
        QFETCH(QString, function);
        QFETCH(bool, authenticated);
        QFETCH(bool, authenticator);
        // EXECUTE on the function is not enough to call it by name; the role also needs USAGE on
        // its schema, so both are asked and joined.
        const QString sql = "SELECT has_function_privilege($1, $2::regprocedure, 'EXECUTE') "
                            "AND has_schema_privilege($1, (SELECT pronamespace FROM pg_proc WHERE oid = $2::regprocedure), 'USAGE')";
        // No column for anon, since none of these functions may be open to someone who is not
        // signed in.
        QCOMPARE(m_db->exec(sql, {"anon", function}).scalar().toBool(), false);
        QCOMPARE(m_db->exec(sql, {"authenticated", function}).scalar().toBool(), authenticated);
        QCOMPARE(m_db->exec(sql, {"authenticator", function}).scalar().toBool(), authenticator);
    }
};

// Runs under a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestSqlStaffRoles)
#include "test_sql_staff_roles.moc"
