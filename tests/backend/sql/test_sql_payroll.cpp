/*
 * Runs payroll and shift statements as different members of a store and checks what the database
 * accepts, hides or refuses. initTestCase creates people, stores and roles once; init() empties
 * the periods before each test, and period() and record() then plant rows in the state a test
 * needs. as() runs the statement under test with a member's token, and statusOf(), paymentOf() or
 * a plain exec read back what was stored. A refused write comes back as an error with its code, a
 * write to a row out of the member's reach as success with zero rows affected; many checks depend
 * on that difference.
 */
#include <QUuid>
#include <QtTest>

#include "tests/support/pg/pg_claims.h"
#include "tests/support/pg/pg_sandbox.h"

// Payroll periods, records and disputes against the tokens of the store's people: who reads and
// writes them, the owner's status moves, the lock of an approved period, the payment marks and
// the member's own confirmation. The refusals carry their code first.
class TestSqlPayroll : public QObject {
    Q_OBJECT

    PgSandbox m_pg;
    // These two point into m_pg, declared above them, so it is built first. The pointers are const
    // but what they point to is not, which lets const helpers such as as() and period() still run
    // statements.
    PgSession *const m_db = &m_pg.db;
    PgFixture *const m_fx = &m_pg.fx;
    // m_approver and m_viewer hold roles of this store's own making, with one payroll right each;
    // the others of the store hold standard role names. m_outsider owns m_other and is no member
    // of m_store.
    PgFixture::Account m_owner, m_manager, m_cashier, m_waiter, m_approver, m_viewer, m_outsider;
    PgFixture::Store m_store, m_other;

    // The claims name m_store whoever asks, so this helper does not fit a token of another store;
    // such tests call execAs with their own claims. An error is returned, not raised as a test
    // failure, since many callers expect one.
    PgResult as(const PgFixture::Account &who, const QString &sql, const QVariantList &params = {}) const {
        return m_db->execAs("authenticated", PgClaims::store(who.id, m_store.id), sql, params);
    }
    // Without braces this is the form in which PostgreSQL writes a uuid as text, so an id made
    // here can be compared with one read back as a plain string.
    static QString newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }
    // A period written by the server in `status`.
    QString period(const QString &status, const QString &name = QStringLiteral("Tháng 3/2025")) const {
        // Goes through exec, not a member's token, because a member's insert is turned into a
        // draft whatever status it asks for, and tests need periods that start approved or paid.
        // The dates are March 2025 whatever the name says, so the name is what tells two periods
        // of one test apart.
        return m_db->exec("INSERT INTO payroll_periods (store_id, name, from_date, to_date, status) "
                          "VALUES ($1, $2, '2025-03-01', '2025-03-31', $3) RETURNING id::text",
                          {m_store.id, name, status})
            .scalar()
            .toString();
    }
    // Plants a record past the members' rules, so it can stand in a locked period or start out as
    // paid, both of which a member's insert is refused. The default net pay of 750000 is the
    // figure that later checks expect to find unchanged.
    QString record(const QString &periodId, const PgFixture::Account &who, const QString &payment = QStringLiteral("pending"),
                   int net = 750000) const {
        return m_db->exec("INSERT INTO payroll_records (store_id, period_id, user_id, staff_name, net_pay, payment_status) "
                          "VALUES ($1, $2, $3, $4, $5, $6) RETURNING id::text",
                          {m_store.id, periodId, who.id, QStringLiteral("NV"), net, payment})
            .scalar()
            .toString();
    }
    // Reads through exec, so the answer does not depend on what the member just tested is allowed
    // to see.
    QString statusOf(const QString &periodId) const {
        return m_db->exec("SELECT status FROM payroll_periods WHERE id = $1", {periodId}).scalar().toString();
    }
    QString paymentOf(const QString &recordId) const {
        return m_db->exec("SELECT payment_status FROM payroll_records WHERE id = $1", {recordId}).scalar().toString();
    }
    // Text for failure messages, such as "42501 PAYROLL_LOCKED...". An accepted write has no error
    // to show, so it says so; otherwise a check that expected a refusal would fail with an empty
    // message.
    static QString refusal(const PgResult &r) { return r.ok ? QStringLiteral("(accepted)") : r.sqlState + QStringLiteral(" ") + r.error; }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY2(m_pg.isReady(), qPrintable(m_pg.error()));
        m_owner = m_fx->account("Chủ Lan");
        m_manager = m_fx->account("Quản lý Hà");
        m_cashier = m_fx->account("Thu ngân Mai");
        m_waiter = m_fx->account("Phục vụ Nam");
        m_approver = m_fx->account("Kế toán Vy");
        m_viewer = m_fx->account("Giám sát Tú");
        m_outsider = m_fx->account("Khách lạ");
        m_store = m_fx->store(m_owner, "Quán Lan");
        // A second store with an owner of its own, so the tests have somebody with full rights
        // elsewhere and none in m_store.
        m_other = m_fx->store(m_outsider, "Quán Khác");
        QVERIFY(m_store.ok() && m_other.ok());
        QVERIFY(m_fx->addMember(m_store, m_manager, "Quản lý"));
        QVERIFY(m_fx->addMember(m_store, m_cashier, "Thu ngân"));
        QVERIFY(m_fx->addMember(m_store, m_waiter, "Phục vụ"));
        QVERIFY(m_fx->addMember(m_store, m_approver, "Kế toán"));
        QVERIFY(m_fx->addMember(m_store, m_viewer, "Giám sát"));
        // The setting's key ends in the role name, which must match the name given to addMember
        // above letter for letter. The value is a JSON array of action names held as text. One
        // role gets the right to approve, the other the right to see everything, which lets the
        // tests tell reading from writing.
        QVERIFY(m_db->exec("INSERT INTO app_settings (store_id, key, value) VALUES"
                           " ($1, 'action_perms_Kế toán', '[\"tinhluong.approve_payroll\"]'),"
                           " ($1, 'action_perms_Giám sát', '[\"tinhluong.view_all\"]')",
                           {m_store.id})
                    .ok);
        // Without the payroll module a waiter holds none of its actions.
        QVERIFY(m_db->exec("INSERT INTO store_roles (store_id, name, modules) VALUES ($1, 'Phục vụ', '[\"pos\",\"ban\",\"chamcong\"]')",
                           {m_store.id})
                    .ok);
    }
    // Qt Test calls this before each test function and each data row. Tests count payroll_records
    // and payroll_disputes without a filter, so those rows have to go along with their periods.
    // Accounts, shifts and app_logs are not cleared here and carry over from test to test.
    void init() { QVERIFY(m_db->exec("DELETE FROM payroll_periods").ok); }

    void aNewPeriodIsADraftOfItsCreatorWithTheDevicesId() {
        const QString id = newId();
        // The manager's insert asks for a paid period, already locked and created by the owner.
        // The id is taken as sent, since a device has to find its period again, but status, lock
        // and creator must come out as the server decides.
        const PgResult r = as(m_manager,
                              "INSERT INTO payroll_periods (id, store_id, name, period_type, from_date, to_date, status, locked_at,"
                              " created_by) VALUES ($1, $2, 'Tháng 3/2025', 'monthly', '2025-03-01', '2025-03-31', 'paid', now(), $3)"
                              " RETURNING id::text",
                              {id, m_store.id, m_owner.id});
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.scalar().toString(), id);
        const QJsonObject row = m_db->exec("SELECT to_jsonb(p) FROM payroll_periods p WHERE id = $1", {id}).object();
        QCOMPARE(row["status"].toString(), QStringLiteral("draft"));
        QVERIFY(row["locked_at"].isNull());
        // The creator comes from the token: the manager, although the insert named the owner.
        QCOMPARE(row["created_by"].toString(), m_manager.id);
        // Neither field was sent, so these are the values a new period starts with.
        QCOMPARE(row["total_amount"].toDouble(), 0.0);
        QCOMPARE(row["has_delta"].toBool(), false);
        // The same id again is the same period, not a second one.
        const PgResult again = as(m_manager,
                                  "INSERT INTO payroll_periods (id, store_id, name, from_date, to_date) "
                                  "VALUES ($1, $2, 'Tháng 3/2025', '2025-03-01', '2025-03-31')",
                                  {id, m_store.id});
        // 23505 is unique_violation. A device that sends its period again after a lost answer gets
        // this code and can tell that the first attempt was stored.
        QCOMPARE(again.sqlState, QStringLiteral("23505"));
        QCOMPARE(m_db->exec("SELECT count(*) FROM payroll_periods").scalar().toInt(), 1);
        const PgResult backwards = as(m_manager,
                                      "INSERT INTO payroll_periods (store_id, name, from_date, to_date) "
                                      "VALUES ($1, 'Ngược', '2025-03-31', '2025-03-01')",
                                      {m_store.id});
        // 23514 is check_violation: the period would end on 1 March, before its start on 31 March.
        QCOMPARE(backwards.sqlState, QStringLiteral("23514"));
    }

    void periodsAreWrittenByManagersAndApprovers_data() {
        QTest::addColumn<QString>("who");
        QTest::addColumn<bool>("writes");
        QTest::newRow("owner") << "owner" << true;
        QTest::newRow("manager") << "manager" << true;
        QTest::newRow("approve_payroll") << "approver" << true;
        // Has the right to read all payroll, which must not carry a right to write any of it.
        QTest::newRow("view_all only") << "viewer" << false;
        QTest::newRow("cashier") << "cashier" << false;
    }
    void periodsAreWrittenByManagersAndApprovers() {
        QFETCH(QString, who);
        QFETCH(bool, writes);
        // Data rows carry a name and the account is looked up here. On a const QMap an unknown key
        // gives a default-constructed account instead of an error, so a new name in the data needs
        // an entry here too.
        const QMap<QString, PgFixture::Account> people{{"owner", m_owner}, {"manager", m_manager}, {"approver", m_approver},
                                                       {"viewer", m_viewer}, {"cashier", m_cashier}};
        const PgResult created = as(people[who],
                                    "INSERT INTO payroll_periods (store_id, name, from_date, to_date) "
                                    "VALUES ($1, 'Tháng 4/2025', '2025-04-01', '2025-04-30')",
                                    {m_store.id});
        QCOMPARE(created.ok, writes);
        if (!writes) QCOMPARE(created.sqlState, QStringLiteral("42501"));
        const QString draft = period("draft");
        // Unlike the insert, this write is not an error for those without the right: it succeeds
        // on zero rows. That holds even for the viewer, who can read the period, so being able to
        // see a row does not make it writable.
        const PgResult renamed = as(people[who], "UPDATE payroll_periods SET name = 'Đổi tên' WHERE id = $1", {draft});
        QVERIFY2(renamed.ok, qPrintable(renamed.error));
        QCOMPARE(renamed.affected, writes ? 1 : 0);
    }

    void approvingAndClosingAreTheOwners() {
        const QString id = period("draft");
        // Submitting a draft for review is open to a manager; the steps after it are not.
        QVERIFY(as(m_manager, "UPDATE payroll_periods SET status = 'pending_review' WHERE id = $1", {id}).ok);
        QCOMPARE(statusOf(id), QStringLiteral("pending_review"));
        for (const auto &who : {m_manager, m_approver}) {
            const PgResult r = as(who, "UPDATE payroll_periods SET status = 'approved', locked_at = now() WHERE id = $1", {id});
            QCOMPARE(r.sqlState, QStringLiteral("42501"));
            QVERIFY2(r.error.startsWith("PAYROLL_OWNER_ONLY"), qPrintable(r.error));
        }
        // Even the owner has to go through approved first. This refusal has the same SQLSTATE as
        // the one above, 42501, so the prefix of the message is what tells a wrong step from a
        // wrong person.
        const PgResult early = as(m_owner, "UPDATE payroll_periods SET status = 'paid' WHERE id = $1", {id});
        QVERIFY2(early.error.startsWith("PAYROLL_BAD_STATUS"), qPrintable(refusal(early)));
        QCOMPARE(early.sqlState, QStringLiteral("42501"));
        QVERIFY(as(m_owner, "UPDATE payroll_periods SET status = 'approved', locked_at = now() WHERE id = $1", {id}).ok);
        QCOMPARE(statusOf(id), QStringLiteral("approved"));
        // Reopening is refused to anyone but the owner first of all.
        const PgResult reopen = as(m_manager, "UPDATE payroll_periods SET status = 'draft' WHERE id = $1", {id});
        QVERIFY2(reopen.error.startsWith("PAYROLL_OWNER_ONLY"), qPrintable(refusal(reopen)));
        // Closing needs at least one record with pay, and each such record confirmed. This one is
        // planted as paid, since without it the owner's last step would be refused with
        // PAYROLL_NOT_ALL_PAID.
        record(id, m_cashier, "paid");
        QVERIFY(as(m_owner, "UPDATE payroll_periods SET status = 'paid', paid_at = now() WHERE id = $1", {id}).ok);
        QCOMPARE(statusOf(id), QStringLiteral("paid"));
    }

    // A member who joined by store code holds the payroll module of the built-in waiter set: it
    // shows them their own payslip and moves nobody's pay, their own included.
    void aJoinerRaisesNoPay_data() {
        QTest::addColumn<QString>("write");  // $1 store, $2 the joiner's record, $3 a colleague's, $4 the joiner
        QTest::addColumn<QString>("status");
        // Both statuses in which figures can still be changed are tried. In a locked period the
        // write would be refused for the lock, which would say nothing about the joiner's rights.
        for (const char *status : {"draft", "pending_review"}) {
            QTest::newRow(qPrintable(QString("own net pay, %1").arg(status)))
                << "UPDATE payroll_records SET net_pay = net_pay + 1000000 WHERE id = $2" << status;
            QTest::newRow(qPrintable(QString("colleague's bonus, %1").arg(status)))
                << "UPDATE payroll_records SET bonus_manual = 1000000 WHERE id = $3" << status;
        }
        // The period id is taken from the colleague's record through a SELECT under the joiner's
        // token. If that record is hidden from them, the SELECT finds nothing and the insert adds
        // no row, which the test accepts as well as a refusal.
        QTest::newRow("a record of their own") << "INSERT INTO payroll_records (store_id, period_id, user_id, net_pay) "
                                                  "SELECT $1, period_id, $4, 9000000 FROM payroll_records WHERE id = $3"
                                               << "draft";
        QTest::newRow("a new period") << "INSERT INTO payroll_periods (store_id, name, from_date, to_date) "
                                         "VALUES ($1, 'Kỳ riêng', '2025-05-01', '2025-05-31')" << "draft";
        QTest::newRow("the period's total") << "UPDATE payroll_periods SET total_amount = 1 "
                                               "WHERE id = (SELECT period_id FROM payroll_records WHERE id = $2)" << "draft";
        QTest::newRow("the period moves on") << "UPDATE payroll_periods SET status = 'pending_review' "
                                                "WHERE id = (SELECT period_id FROM payroll_records WHERE id = $2)" << "draft";
        QTest::newRow("own hourly rate") << "UPDATE staff_salary_configs SET hourly_rate = 250000 WHERE user_id = $4" << "draft";
        // The condition takes in everyone but the joiner, so here one row, the colleague's. Let
        // through, it would raise the bonus from 100000 to 1000000.
        QTest::newRow("colleague's attendance bonus")
            << "UPDATE staff_salary_configs SET attendance_bonus = attendance_bonus * 10 WHERE user_id <> $4" << "draft";
        // A random user id has no salary row yet, so the insert cannot fail as a duplicate of one
        // that exists.
        QTest::newRow("a salary setting") << "INSERT INTO staff_salary_configs (store_id, user_id, hourly_rate) "
                                             "VALUES ($1, gen_random_uuid(), 250000)" << "draft";
    }
    void aJoinerRaisesNoPay() {
        QFETCH(QString, write);
        QFETCH(QString, status);
        // Each data row gets a store of its own. In m_store the waiter role was redefined without
        // the payroll module, while here the joiner holds the built-in set, which is the case to
        // test.
        const auto owner = m_fx->account("Chủ mới");
        const auto joiner = m_fx->account("Người mới");
        const auto colleague = m_fx->account("Đồng nghiệp");
        const auto store = m_fx->store(owner, "Quán mới");
        QVERIFY(store.ok());
        QVERIFY(m_fx->addMember(store, joiner, "waiter"));
        QVERIFY(m_fx->addMember(store, colleague, "waiter"));
        const QString periodId = m_db->exec("INSERT INTO payroll_periods (store_id, name, from_date, to_date, status) "
                                            "VALUES ($1, 'Tháng 3/2025', '2025-03-01', '2025-03-31', $2) RETURNING id::text",
                                            {store.id, status}).scalar().toString();
        // Both records have the same net pay and are written through exec, in the status the data
        // row asks for.
        const auto recordOf = [&](const PgFixture::Account &who) {
            return m_db->exec("INSERT INTO payroll_records (store_id, period_id, user_id, net_pay) VALUES ($1, $2, $3, 2730000) "
                              "RETURNING id::text", {store.id, periodId, who.id}).scalar().toString();
        };
        const QString own = recordOf(joiner), theirs = recordOf(colleague);
        QVERIFY(m_db->exec("INSERT INTO staff_salary_configs (store_id, user_id, hourly_rate, attendance_bonus) "
                           "VALUES ($1, $2, 25000, 100000), ($1, $3, 25000, 100000)", {store.id, joiner.id, colleague.id}).ok);
        const auto snapshot = [&] {
            return m_db->exec("SELECT (SELECT jsonb_agg(to_jsonb(r) ORDER BY id) FROM payroll_records r WHERE store_id = $1)"
                              " || (SELECT jsonb_agg(to_jsonb(p) ORDER BY id) FROM payroll_periods p WHERE store_id = $1)"
                              " || (SELECT jsonb_agg(to_jsonb(c) ORDER BY id) FROM staff_salary_configs c WHERE store_id = $1)",
                              {store.id}).scalar().toString();
        };
        const QString before = snapshot();
        // Every statement sees the four arguments typed, whichever it uses.
        const PgResult r = m_db->execAs("authenticated", PgClaims::store(joiner.id, store.id),
                                        "WITH args AS (SELECT $1::uuid, $2::uuid, $3::uuid, $4::uuid) " + write,
                                        {store.id, own, theirs, joiner.id});
        QVERIFY2(!r.ok || r.affected == 0, "the joiner's write went through");
        // A refusal has to be one of rights. The joiner already has a record in this period, so an
        // insert that got as far as the unique key would end in 23505 and fail here.
        if (!r.ok) QCOMPARE(r.sqlState, QStringLiteral("42501"));
        QCOMPARE(snapshot(), before);
        // Their own payslip stays theirs to read.
        QCOMPARE(m_db->execAs("authenticated", PgClaims::store(joiner.id, store.id),
                              "SELECT count(*)::int FROM payroll_records").scalar().toInt(), 1);
    }

    // A member granted the payroll right sets the others' figures, never their own.
    void aGrantedMemberDoesNotSetTheirOwnPay() {
        const QString id = period("draft");
        // One record for the approver and one for somebody else in the same draft, so the two
        // updates below differ only in whose pay they change.
        const QString own = record(id, m_approver), theirs = record(id, m_cashier);
        const PgResult mine = as(m_approver, "UPDATE payroll_records SET net_pay = 9000000 WHERE id = $1", {own});
        QCOMPARE(mine.sqlState, QStringLiteral("42501"));
        const PgResult colleague = as(m_approver, "UPDATE payroll_records SET net_pay = 800000 WHERE id = $1", {theirs});
        QVERIFY2(colleague.ok && colleague.affected == 1, qPrintable(refusal(colleague)));
        // Uses a second, empty period: in the first one the approver already has a record, and the
        // insert could then be refused as a duplicate instead of for being their own pay.
        const PgResult inserted = as(m_approver, "INSERT INTO payroll_records (store_id, period_id, user_id, net_pay) "
                                                 "VALUES ($1, $2, $3, 1)", {m_store.id, period("draft", "Kỳ khác"), m_approver.id});
        QCOMPARE(inserted.sqlState, QStringLiteral("42501"));
        QCOMPARE(m_db->exec("SELECT net_pay::int FROM payroll_records WHERE id = $1", {own}).scalar().toInt(), 750000);
        // The manager may set the same record the approver could not, so the refusal above was
        // about the person and not about the record or its period.
        const PgResult manager = as(m_manager, "UPDATE payroll_records SET net_pay = 900000 WHERE id = $1", {own});
        QVERIFY2(manager.ok && manager.affected == 1, qPrintable(refusal(manager)));
    }

    void aLockedPeriodKeepsItsFigures_data() {
        QTest::addColumn<QString>("status");
        QTest::newRow("approved") << "approved";
        QTest::newRow("paid") << "paid";
    }
    void aLockedPeriodKeepsItsFigures() {
        QFETCH(QString, status);
        const QString id = period(status);
        const QString rec = record(id, m_cashier);
        // The lock holds for the owner too. Both have the right to write a draft's figures, so a
        // refusal here comes from the period's status.
        for (const auto &who : {m_owner, m_manager}) {
            const PgResult total = as(who, "UPDATE payroll_periods SET total_amount = 1 WHERE id = $1", {id});
            QVERIFY2(total.error.startsWith("PAYROLL_LOCKED"), qPrintable(refusal(total)));
            const PgResult figures = as(who, "UPDATE payroll_records SET net_pay = 1, regular_pay = 1 WHERE id = $1", {rec});
            QVERIFY2(figures.error.startsWith("PAYROLL_LOCKED"), qPrintable(refusal(figures)));
            QCOMPARE(figures.sqlState, QStringLiteral("42501"));
            // The new record is for the waiter, who has none in this period, so a duplicate cannot
            // be the cause of the refusal.
            const PgResult added = as(who,
                                      "INSERT INTO payroll_records (store_id, period_id, user_id, staff_name) VALUES ($1, $2, $3, 'Nam')",
                                      {m_store.id, id, m_waiter.id});
            QVERIFY2(added.error.startsWith("PAYROLL_LOCKED"), qPrintable(refusal(added)));
        }
        // Read once after both people have tried; 750000 is what record() stored.
        QCOMPARE(m_db->exec("SELECT net_pay::int FROM payroll_records WHERE id = $1", {rec}).scalar().toInt(), 750000);
        // A draft's figures move.
        const QString draft = period("draft", "Tháng 4/2025");
        const QString open = record(draft, m_cashier);
        QVERIFY(as(m_manager, "UPDATE payroll_records SET net_pay = 1 WHERE id = $1", {open}).ok);
        // The approver may move a draft's total as well, so this write and the manager's above
        // show that the refusals in the loop came with the lock.
        QVERIFY(as(m_approver, "UPDATE payroll_periods SET total_amount = 1 WHERE id = $1", {draft}).ok);
    }

    void recordsAreOnePerMemberAndPeriod() {
        const QString id = period("draft");
        const QString sql = "INSERT INTO payroll_records (id, store_id, period_id, user_id, staff_name, net_pay) "
                            "VALUES ($1, $2, $3, $4, 'Mai', 100)";
        const QString first = newId();
        QVERIFY(as(m_manager, sql, {first, m_store.id, id, m_cashier.id}).ok);
        // Another id and another writer, but the same member and period. The violation therefore
        // comes from the pair of member and period, not from the primary key.
        const PgResult second = as(m_approver, sql, {newId(), m_store.id, id, m_cashier.id});
        QCOMPARE(second.sqlState, QStringLiteral("23505"));
        // The generation's upsert on the member's key replaces the figures of the one record.
        const PgResult upsert = as(m_approver,
                                   "INSERT INTO payroll_records (id, store_id, period_id, user_id, staff_name, net_pay) "
                                   "VALUES ($1, $2, $3, $4, 'Mai', 200) ON CONFLICT (id) DO UPDATE SET net_pay = excluded.net_pay",
                                   {first, m_store.id, id, m_cashier.id});
        QVERIFY2(upsert.ok, qPrintable(upsert.error));
        QCOMPARE(m_db->exec("SELECT count(*)::int, max(net_pay)::int FROM payroll_records").rows.first().toObject()["max"].toInt(), 200);
        // The waiter has no record in this period yet, so the cashier is refused for lack of the
        // right, not for a duplicate.
        const PgResult cashier = as(m_cashier, sql, {newId(), m_store.id, id, m_waiter.id});
        QCOMPARE(cashier.sqlState, QStringLiteral("42501"));
        // A manager of m_store names m_other as the store, with a period that belongs to m_store.
        // The right to write payroll ends at the store in the token.
        const PgResult otherStore = as(m_manager, sql, {newId(), m_other.id, id, m_waiter.id});
        QCOMPARE(otherStore.sqlState, QStringLiteral("42501"));
    }

    void aStoredPaymentStateComesBackOnlyForItsOwnRecord() {
        const QString id = period("draft");
        // The cashier's record is planted as paid. The waiter is left without one, which is the
        // difference between the two upserts below.
        record(id, m_cashier, "paid");
        // The conflict is on period and member, without an id, and the update part leaves the
        // payment state alone. Still, PostgreSQL builds the row to insert before it settles the
        // conflict, and that row says "paid", so a rule on inserts has to tell a state already
        // stored from a new claim.
        const QString upsert = "INSERT INTO payroll_records (store_id, period_id, user_id, staff_name, net_pay, payment_status) "
                               "VALUES ($1, $2, $3, 'x', 5, $4) ON CONFLICT (period_id, user_id) DO UPDATE SET net_pay = excluded.net_pay";
        const PgResult kept = as(m_manager, upsert, {m_store.id, id, m_cashier.id, "paid"});
        QVERIFY2(kept.ok, qPrintable(kept.error));
        // The waiter has no stored payment to repeat, so the same "paid" would mark a new record
        // as settled without a payment or a confirmation.
        const PgResult forged = as(m_manager, upsert, {m_store.id, id, m_waiter.id, "paid"});
        QVERIFY2(forged.error.startsWith("PAYROLL_PAY_DENIED"), qPrintable(refusal(forged)));
    }

    void aManagerMarksPaidAndOnlyTheMemberConfirms() {
        const QString draft = period("draft");
        const QString early = record(draft, m_cashier);
        const QString mark = "UPDATE payroll_records SET payment_status = 'pending_staff_confirm', payment_method = 'cash',"
                             " paid_at = now() WHERE id = $1";
        // The manager is allowed to pay, as the later step shows, but not while the period is a
        // draft: its figures could still change after the money was handed over.
        const PgResult notApproved = as(m_manager, mark, {early});
        QVERIFY2(notApproved.error.startsWith("PAYROLL_NOT_APPROVED"), qPrintable(refusal(notApproved)));

        const QString approved = period("approved", "Tháng 2/2025");
        const QString rec = record(approved, m_cashier);
        // The right to approve payroll covers the figures and not the payment, so the approver is
        // refused although the period is now approved.
        const PgResult approver = as(m_approver, mark, {rec});
        QVERIFY2(approver.error.startsWith("PAYROLL_PAY_DENIED"), qPrintable(refusal(approver)));
        // The cashier is the person to be paid here and may not mark the payment as made either.
        const PgResult self = as(m_cashier, mark, {rec});
        QVERIFY2(self.error.startsWith("PAYROLL_PAY_DENIED"), qPrintable(refusal(self)));
        // Straight to "paid" is the member's confirmation, and there is nothing to confirm yet.
        const PgResult skip = as(m_cashier, "UPDATE payroll_records SET payment_status = 'paid' WHERE id = $1", {rec});
        QVERIFY2(skip.error.startsWith("PAYROLL_CONFIRM_DENIED"), qPrintable(refusal(skip)));
        QVERIFY(as(m_manager, mark, {rec}).ok);
        QCOMPARE(paymentOf(rec), QStringLiteral("pending_staff_confirm"));
        QVERIFY(!m_db->exec("SELECT paid_at FROM payroll_records WHERE id = $1", {rec}).scalar().isNull());

        // The manager who made the payment cannot confirm its receipt as well; two different
        // people have to agree that the money changed hands.
        const PgResult byManager = as(m_manager, "UPDATE payroll_records SET payment_status = 'paid' WHERE id = $1", {rec});
        QVERIFY2(byManager.error.startsWith("PAYROLL_CONFIRM_DENIED"), qPrintable(refusal(byManager)));
        // For the waiter there is no error: the cashier's record is out of their reach, so the
        // update finds no row. The manager above can reach the record and therefore gets a code.
        const PgResult byOther = as(m_waiter, "UPDATE payroll_records SET payment_status = 'paid' WHERE id = $1", {rec});
        QVERIFY2(byOther.ok, qPrintable(byOther.error));
        QCOMPARE(byOther.affected, 0);
        // The right to confirm covers the payment state alone. In the same record the cashier's
        // own net pay stays closed to them.
        const PgResult ownFigures = as(m_cashier, "UPDATE payroll_records SET net_pay = 9999999 WHERE id = $1", {rec});
        QCOMPARE(ownFigures.sqlState, QStringLiteral("42501"));
        QVERIFY(as(m_cashier, "UPDATE payroll_records SET payment_status = 'paid' WHERE id = $1", {rec}).ok);
        QCOMPARE(paymentOf(rec), QStringLiteral("paid"));
        // A confirmed payment is final, for the owner too.
        const PgResult back = as(m_owner, "UPDATE payroll_records SET payment_status = 'pending' WHERE id = $1", {rec});
        QCOMPARE(back.sqlState, QStringLiteral("42501"));
        QCOMPARE(paymentOf(rec), QStringLiteral("paid"));
    }

    void membersReadTheirOwnAndPayrollPeopleReadAll() {
        // March holds a record of the cashier and one of the waiter, April one of the waiter. The
        // cashier should therefore see one record and one period, those with payroll rights three
        // records and two periods.
        const QString march = period("draft");
        const QString april = period("draft", "Tháng 4/2025");
        const QString mine = record(march, m_cashier);
        record(march, m_waiter);
        record(april, m_waiter);
        const auto count = [this](const PgFixture::Account &who, const QString &table) {
            return as(who, QStringLiteral("SELECT count(*)::int FROM %1").arg(table)).scalar().toInt();
        };
        QCOMPARE(count(m_cashier, "payroll_records"), 1);
        // April holds nothing of the cashier's, so it is hidden as a whole: a member reaches a
        // period through a record of their own in it.
        QCOMPARE(count(m_cashier, "payroll_periods"), 1);
        QCOMPARE(as(m_cashier, "SELECT id::text FROM payroll_records").scalar().toString(), mine);
        QCOMPARE(as(m_cashier, "SELECT id::text FROM payroll_periods").scalar().toString(), march);
        for (const auto &who : {m_owner, m_manager, m_approver, m_viewer}) {
            QCOMPARE(count(who, "payroll_records"), 3);
            QCOMPARE(count(who, "payroll_periods"), 2);
        }
        // The claims name m_store, but the outsider is no member there. Naming a store in the
        // token does not open it.
        QCOMPARE(m_db->execAs("authenticated", PgClaims::store(m_outsider.id, m_store.id), "SELECT count(*)::int FROM payroll_periods")
                     .scalar()
                     .toInt(),
                 0);
        // The embed of a record's period.
        QVERIFY(m_db->exec("SELECT 1 FROM pg_constraint WHERE conrelid = 'payroll_records'::regclass AND contype = 'f'"
                           " AND confrelid = 'payroll_periods'::regclass")
                    .rows.size() == 1);
    }

    void aDisputeIsTheMembersOwnAndRepliesAreTheManagers() {
        const QString id = period("approved");
        const QString mine = record(id, m_cashier);
        const QString theirs = record(id, m_waiter);
        // The cashier sends the waiter as the author, a finished status and a ready-made reply.
        // The insert is accepted, but these three are replaced: the author comes from the token,
        // the status is open and the reply is empty.
        const PgResult opened = as(m_cashier,
                                   "INSERT INTO payroll_disputes (store_id, record_id, user_id, staff_name, field, message, status, reply)"
                                   " VALUES ($1, $2, $3, 'Mai', 'overtime', 'Thiếu 2 giờ', 'resolved', 'ok') RETURNING id::text",
                                   {m_store.id, mine, m_waiter.id});
        QVERIFY2(opened.ok, qPrintable(opened.error));
        const QString dispute = opened.scalar().toString();
        const QJsonObject row = m_db->exec("SELECT to_jsonb(d) FROM payroll_disputes d WHERE id = $1", {dispute}).object();
        QCOMPARE(row["user_id"].toString(), m_cashier.id);
        QCOMPARE(row["status"].toString(), QStringLiteral("open"));
        QVERIFY(row["reply"].isNull());
        // A dispute about somebody else's record is refused as an error, unlike the fields above,
        // which are put right without one.
        const PgResult aboutOther = as(m_cashier,
                                       "INSERT INTO payroll_disputes (store_id, record_id, field, message) VALUES ($1, $2, 'other', 'x')",
                                       {m_store.id, theirs});
        QCOMPARE(aboutOther.sqlState, QStringLiteral("42501"));

        // The dispute carried the waiter's id when it was sent. That the waiter sees none confirms
        // that it was filed under the cashier. The viewer sees it through the right to view all.
        QCOMPARE(as(m_waiter, "SELECT count(*)::int FROM payroll_disputes").scalar().toInt(), 0);
        QCOMPARE(as(m_cashier, "SELECT count(*)::int FROM payroll_disputes").scalar().toInt(), 1);
        QCOMPARE(as(m_viewer, "SELECT count(*)::int FROM payroll_disputes WHERE status = 'open'").scalar().toInt(), 1);

        // The author can read the dispute but not settle it: the update finds no row it may
        // change.
        const PgResult selfReply = as(m_cashier, "UPDATE payroll_disputes SET status = 'resolved' WHERE id = $1", {dispute});
        QCOMPARE(selfReply.affected, 0);
        QVERIFY(as(m_manager, "UPDATE payroll_disputes SET reply = 'Đã cộng 2 giờ', status = 'resolved' WHERE id = $1", {dispute}).ok);
        const QJsonObject replied = m_db->exec("SELECT to_jsonb(d) FROM payroll_disputes d WHERE id = $1", {dispute}).object();
        QCOMPARE(replied["status"].toString(), QStringLiteral("resolved"));
        // The reply named neither a person nor a time; both are filled in by the server. The field
        // holds the replier's name, not an id.
        QCOMPARE(replied["replied_by"].toString(), QString::fromUtf8("Quản lý Hà"));
        QVERIFY(!replied["replied_at"].isNull());
        // The manager may answer a dispute but not change what the member wrote.
        const PgResult rewrite = as(m_manager, "UPDATE payroll_disputes SET message = 'khác' WHERE id = $1", {dispute});
        QCOMPARE(rewrite.sqlState, QStringLiteral("42501"));
    }

    // Every move of a period by each of the people who might try it; "no row" where the
    // policies hide the period from the writer.
    void periodMovesByWho_data() {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("records");  // payment states of the period's records, net pay 750,000 each; "zero": one of 0
        QTest::addColumn<QString>("outcome");  // "ok", "no row" or the code the refusal starts with
        QTest::newRow("owner submits") << "owner" << "draft" << "pending_review" << "" << "ok";
        QTest::newRow("manager submits") << "manager" << "draft" << "pending_review" << "" << "ok";
        QTest::newRow("approver submits") << "approver" << "draft" << "pending_review" << "" << "ok";
        QTest::newRow("waiter submits") << "waiter" << "draft" << "pending_review" << "" << "no row";
        QTest::newRow("owner approves") << "owner" << "pending_review" << "approved" << "" << "ok";
        QTest::newRow("manager approves") << "manager" << "pending_review" << "approved" << "" << "PAYROLL_OWNER_ONLY";
        QTest::newRow("approver approves") << "approver" << "pending_review" << "approved" << "" << "PAYROLL_OWNER_ONLY";
        QTest::newRow("waiter approves") << "waiter" << "pending_review" << "approved" << "" << "no row";
        QTest::newRow("owner closes, all confirmed") << "owner" << "approved" << "paid" << "paid,paid" << "ok";
        // One confirmed and one still waiting for the member: a single open payment keeps the
        // period from being closed.
        QTest::newRow("owner closes, one unconfirmed") << "owner" << "approved" << "paid" << "paid,pending_staff_confirm"
                                                       << "PAYROLL_NOT_ALL_PAID";
        QTest::newRow("owner closes, one unpaid") << "owner" << "approved" << "paid" << "pending" << "PAYROLL_NOT_ALL_PAID";
        // The only record has a net pay of 0 and is pending. It needs no payment, yet with nobody
        // who has pay there is nothing that closing could settle, so it is refused like an empty
        // period.
        QTest::newRow("owner closes, nobody with pay") << "owner" << "approved" << "paid" << "zero" << "PAYROLL_NOT_ALL_PAID";
        QTest::newRow("owner closes, nothing to pay") << "owner" << "approved" << "paid" << "" << "PAYROLL_NOT_ALL_PAID";
        QTest::newRow("manager closes") << "manager" << "approved" << "paid" << "paid" << "PAYROLL_OWNER_ONLY";
        QTest::newRow("owner skips review") << "owner" << "draft" << "approved" << "" << "PAYROLL_BAD_STATUS";
        QTest::newRow("owner pays a draft") << "owner" << "draft" << "paid" << "" << "PAYROLL_BAD_STATUS";
        QTest::newRow("owner sends back") << "owner" << "pending_review" << "draft" << "" << "PAYROLL_BAD_STATUS";
        // The manager gets the same code as the owner here. In these rows PAYROLL_OWNER_ONLY
        // appears for moves into approved or paid, and this one touches neither.
        QTest::newRow("manager sends back") << "manager" << "pending_review" << "draft" << "" << "PAYROLL_BAD_STATUS";
        // Going back is refused to the owner as well, so an approved period stays locked.
        QTest::newRow("owner reopens") << "owner" << "approved" << "pending_review" << "" << "PAYROLL_BAD_STATUS";
        QTest::newRow("owner reopens a paid one") << "owner" << "paid" << "approved" << "" << "PAYROLL_BAD_STATUS";
    }
    void periodMovesByWho() {
        QFETCH(QString, who);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, records);
        QFETCH(QString, outcome);
        const QMap<QString, PgFixture::Account> people{
            {"owner", m_owner}, {"manager", m_manager}, {"approver", m_approver}, {"waiter", m_waiter}};
        const QString id = period(from);
        // The states of a data row are given to these two in order, as a member can have one
        // record per period. A row with a third state would need a third person here.
        const QList<PgFixture::Account> staff{m_cashier, m_waiter};
        // SkipEmptyParts turns an empty string into no records at all; without it there would be
        // one record with an empty payment state.
        const QStringList states = records.split(',', Qt::SkipEmptyParts);
        // "paid,pending_staff_confirm" gives the cashier a paid record and the waiter one awaiting
        // confirmation, both with the default net pay. "zero" is no payment state but stands for a
        // pending record with a net pay of 0.
        for (int i = 0; i < states.size(); ++i)
            states[i] == "zero" ? record(id, staff[i], "pending", 0) : record(id, staff[i], states[i]);
        // Sends the status alone, without the stamps, so the outcome depends on the person, the
        // step and the records.
        const PgResult r = as(people[who], "UPDATE payroll_periods SET status = $2 WHERE id = $1", {id, to});
        if (outcome == "ok") {
            QVERIFY2(r.ok && r.affected == 1, qPrintable(refusal(r)));
            QCOMPARE(statusOf(id), to);
        } else if (outcome == "no row") {
            QVERIFY2(r.ok, qPrintable(r.error));
            QCOMPARE(r.affected, 0);
            QCOMPARE(statusOf(id), from);
        } else {
            QCOMPARE(r.sqlState, QStringLiteral("42501"));
            QVERIFY2(r.error.startsWith(outcome), qPrintable(refusal(r)));
            QCOMPARE(statusOf(id), from);
        }
    }

    // The stamps are the server's: a device's clock is ignored, and a resent move is the move
    // already made.
    void aResentMoveChangesNothing() {
        const QString id = period("pending_review");
        // The stamps are read as text, so two readings can be compared as whole objects, down to
        // the last digit PostgreSQL prints.
        const QString stamps = "SELECT json_build_object('locked', locked_at::text, 'paid', paid_at::text)"
                               " FROM payroll_periods WHERE id = $1";
        const QString approve = "UPDATE payroll_periods SET status = 'approved', locked_at = $2 WHERE id = $1";
        QVERIFY(as(m_owner, approve, {id, "2000-01-01T00:00:00Z"}).ok);
        const QJsonObject approved = m_db->exec(stamps, {id}).object();
        // The owner's device sent the year 2000. Any other year here shows that the server's clock
        // was used.
        QVERIFY(!approved["locked"].toString().startsWith("2000"));
        QVERIFY(approved["paid"].isNull());
        const PgResult again = as(m_owner, approve, {id, "2030-01-01T00:00:00Z"});
        QVERIFY2(again.ok && again.affected == 1, qPrintable(refusal(again)));
        // The resend succeeds and reaches the row, but the stamps are those of the first approval,
        // neither the 2030 that was sent nor a new server time.
        QCOMPARE(m_db->exec(stamps, {id}).object(), approved);
        // A manager's resend of the status the period has is no move either.
        QVERIFY(as(m_manager, approve, {id, "2031-01-01T00:00:00Z"}).ok);
        QCOMPARE(m_db->exec(stamps, {id}).object(), approved);

        // Closing needs a confirmed record with pay. It is planted now, after the approval,
        // through exec, because the lock refuses a member's insert.
        record(id, m_cashier, "paid");
        // Sends a new lock time along with the payment time. The comparison at the end covers both
        // stamps, so a resend may move neither.
        const QString close = "UPDATE payroll_periods SET status = 'paid', locked_at = $2, paid_at = $2 WHERE id = $1";
        QVERIFY(as(m_owner, close, {id, "2000-01-01T00:00:00Z"}).ok);
        const QJsonObject paid = m_db->exec(stamps, {id}).object();
        QVERIFY(!paid["paid"].isNull() && !paid["paid"].toString().startsWith("2000"));
        QVERIFY(as(m_owner, close, {id, "2030-01-01T00:00:00Z"}).ok);
        QCOMPARE(m_db->exec(stamps, {id}).object(), paid);
    }

    void aPaymentHappensOnce() {
        const QString id = period("approved");
        const QString rec = record(id, m_cashier);
        const QString pay = "UPDATE payroll_records SET payment_status = 'pending_staff_confirm', payment_method = $2,"
                            " paid_at = $3 WHERE id = $1";
        // Takes in every field that belongs to the payment, so that one comparison shows whether a
        // later attempt changed any of them.
        const QString state = "SELECT json_build_object('status', payment_status, 'method', payment_method,"
                              " 'at', paid_at::text, 'by', paid_by::text) FROM payroll_records WHERE id = $1";
        QVERIFY(as(m_manager, pay, {rec, "cash", "2000-01-01T00:00:00Z"}).ok);
        const QJsonObject first = m_db->exec(state, {rec}).object();
        QCOMPARE(first["status"].toString(), QStringLiteral("pending_staff_confirm"));
        // The statement does not send paid_by; the payer is taken from the token.
        QCOMPARE(first["by"].toString(), m_manager.id);
        QVERIFY(!first["at"].toString().startsWith("2000"));
        // The payer's resend after a lost answer is the same payment.
        const PgResult resend = as(m_manager, pay, {rec, "cash", "2030-01-01T00:00:00Z"});
        QVERIFY2(resend.ok && resend.affected == 1, qPrintable(refusal(resend)));
        QCOMPARE(m_db->exec(state, {rec}).object(), first);
        // Anything else is a second payment.
        const QList<std::pair<PgFixture::Account, QString>> seconds{{m_manager, "transfer"}, {m_owner, "cash"}};
        // Each attempt differs from the first payment in one respect: the same payer with another
        // method, then another payer with the same method. Either is enough to make it a second
        // payment, so that nobody is paid twice by two people or in two ways.
        for (const auto &[who, method] : seconds) {
            const PgResult r = as(who, pay, {rec, method, "2030-01-01T00:00:00Z"});
            QVERIFY2(r.error.startsWith("PAYROLL_ALREADY_PAID"), qPrintable(refusal(r)));
        }
        QCOMPARE(m_db->exec(state, {rec}).object(), first);
        // The member's confirmation, and its resend, which changes nothing and answers the row.
        const QString confirm = "UPDATE payroll_records SET payment_status = 'paid' WHERE id = $1 RETURNING payment_status";
        QVERIFY(as(m_cashier, confirm, {rec}).ok);
        const PgResult confirmedAgain = as(m_cashier, confirm, {rec});
        QVERIFY2(confirmedAgain.ok, qPrintable(confirmedAgain.error));
        QCOMPARE(confirmedAgain.scalar().toString(), QStringLiteral("paid"));
        // Once the member has confirmed, repeating the payment would also take the record back
        // from paid to awaiting confirmation.
        const PgResult afterConfirm = as(m_owner, pay, {rec, "cash", "2030-01-01T00:00:00Z"});
        QVERIFY2(afterConfirm.error.startsWith("PAYROLL_ALREADY_PAID"), qPrintable(refusal(afterConfirm)));
        // Someone else's record confirmed: no row.
        const QString other = record(id, m_waiter);
        // A null time is accepted: the payment does not need the device's clock.
        QVERIFY(as(m_manager, pay, {other, "momo", QVariant()}).ok);
        const PgResult notMine = as(m_cashier, confirm, {other});
        QVERIFY2(notMine.ok, qPrintable(notMine.error));
        // The waiter's record is ready to be confirmed, so what stops the cashier is whose record
        // it is and not its state.
        QCOMPARE(notMine.affected, 0);
        QCOMPARE(paymentOf(other), QStringLiteral("pending_staff_confirm"));
    }

    // A generation's upsert sends the figures and the payment state it read, never the method,
    // time or note: those stay as stored.
    void theGenerationMergeKeepsThePayment() {
        const QString id = period("draft");
        const QString rec = record(id, m_cashier);
        // Written through exec, since on a draft a member may not record a payment. The method,
        // time and note give the merge something it could wrongly wipe.
        QVERIFY(m_db->exec("UPDATE payroll_records SET payment_method = 'transfer', paid_at = '2025-04-02T03:00:00Z',"
                           " note = 'ứng trước 200k' WHERE id = $1",
                           {rec})
                    .ok);
        // The update part names just three columns. A generation that also sent the method, time
        // or note would overwrite them with what it had read earlier.
        const PgResult upsert = as(m_manager,
                                   "INSERT INTO payroll_records (id, store_id, period_id, user_id, staff_name, net_pay, payment_status)"
                                   " VALUES ($1, $2, $3, $4, 'Mai', 800000, 'pending') ON CONFLICT (id) DO UPDATE SET"
                                   " staff_name = excluded.staff_name, net_pay = excluded.net_pay,"
                                   " payment_status = excluded.payment_status",
                                   {rec, m_store.id, id, m_cashier.id});
        QVERIFY2(upsert.ok, qPrintable(upsert.error));
        const QJsonObject row = m_db->exec("SELECT json_build_object('net', net_pay::int, 'method', payment_method,"
                                           " 'at', paid_at, 'note', note) FROM payroll_records WHERE id = $1",
                                           {rec})
                                    .object();
        QCOMPARE(row["net"].toInt(), 800000);
        QCOMPARE(row["method"].toString(), QStringLiteral("transfer"));
        // The stored time is 03:00 UTC, which is 2 April in time zones from UTC-3 eastward, so the
        // check on the date holds for a session in any of those.
        QVERIFY(row["at"].toString().startsWith("2025-04-02"));
        QCOMPARE(row["note"].toString(), QString::fromUtf8("ứng trước 200k"));
    }

    // A figure write holds its period: the approval waits for it, and a write after the approval
    // meets the lock.
    void anApprovalWaitsForAFigureWriteInFlight() {
        const QString id = period("pending_review");
        const QString rec = record(id, m_cashier);
        // A transaction does not wait for its own locks, so the writer and the owner need a
        // connection each. m_db stays free for the checks at the end.
        PgSession writer(m_pg.database.conninfo());
        PgSession owner(m_pg.database.conninfo());
        QVERIFY(writer.isOpen() && owner.isOpen());
        const QByteArray claims = QJsonDocument(PgClaims::store(m_manager.id, m_store.id)).toJson(QJsonDocument::Compact);
        // The transaction has to be open before the role and claims are set: with true as its last
        // argument, set_config holds a value until the transaction ends, and outside one it would
        // be gone before the update ran.
        QVERIFY(writer.exec("BEGIN").ok);
        QVERIFY(writer.exec("SELECT set_config('role', 'authenticated', true), set_config('request.jwt.claims', $1, true)",
                            {QString::fromUtf8(claims)})
                    .ok);
        const PgResult inFlight = writer.exec("UPDATE payroll_records SET net_pay = 760000 WHERE id = $1", {rec});
        QVERIFY2(inFlight.ok && inFlight.affected == 1, qPrintable(refusal(inFlight)));
        // The writer commits further down in this same thread, so without a limit the approval
        // would wait for ever. The setting belongs to the session and still applies to the second
        // approval, which by then has nothing to wait for.
        QVERIFY(owner.exec("SET lock_timeout = '300ms'").ok);
        const QString approve = "UPDATE payroll_periods SET status = 'approved' WHERE id = $1";
        const PgResult waited = owner.execAs("authenticated", PgClaims::store(m_owner.id, m_store.id), approve, {id});
        QCOMPARE(waited.sqlState, QStringLiteral("55P03"));  // still waiting when its time ran out
        // Ends the transaction and releases the lock on the period; the same approval then goes
        // through at once.
        QVERIFY(writer.exec("COMMIT").ok);
        const PgResult approved = owner.execAs("authenticated", PgClaims::store(m_owner.id, m_store.id), approve, {id});
        QVERIFY2(approved.ok && approved.affected == 1, qPrintable(refusal(approved)));
        const PgResult late = as(m_manager, "UPDATE payroll_records SET net_pay = 770000 WHERE id = $1", {rec});
        QVERIFY2(late.error.startsWith("PAYROLL_LOCKED"), qPrintable(refusal(late)));
        // The write that was in flight was kept and the late one was not: 760000, neither the
        // original 750000 nor 770000.
        QCOMPARE(m_db->exec("SELECT net_pay::int FROM payroll_records WHERE id = $1", {rec}).scalar().toInt(), 760000);
    }

    void aDisputeSaysWhatItIsAbout_data() {
        // A QVariant and not a string, so that a row can pass a missing subject as null.
        QTest::addColumn<QVariant>("field");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("overtime") << QVariant("overtime") << "Thiếu 2 giờ" << true;
        // This letter is one character but three bytes in UTF-8, so the message is 500 characters
        // and 1500 bytes long. It must be accepted, which shows that the limit counts characters;
        // one more in the next row is too many.
        QTest::newRow("500 characters") << QVariant("other") << QString(500, QChar(u'ạ')) << true;
        QTest::newRow("501 characters") << QVariant("other") << QString(501, QChar(u'ạ')) << false;
        // Spaces alone are not a message, so a rule that only looked for an empty string would not
        // be enough.
        QTest::newRow("blank") << QVariant("deduction") << "   " << false;
        QTest::newRow("empty") << QVariant("deduction") << "" << false;
        QTest::newRow("no subject") << QVariant() << "Sai" << false;
        QTest::newRow("unknown subject") << QVariant("bonus") << "Sai" << false;
    }
    void aDisputeSaysWhatItIsAbout() {
        QFETCH(QVariant, field);
        QFETCH(QString, message);
        QFETCH(bool, accepted);
        const QString id = period("approved");
        const QString mine = record(id, m_cashier);
        const PgResult r = as(m_cashier, "INSERT INTO payroll_disputes (store_id, record_id, field, message) VALUES ($1, $2, $3, $4)",
                              {m_store.id, mine, field, message});
        QCOMPARE(r.ok, accepted);
        // Counts the whole table, which works because init() has removed the disputes of earlier
        // rows along with their periods.
        QCOMPARE(m_db->exec("SELECT count(*)::int FROM payroll_disputes").scalar().toInt(), accepted ? 1 : 0);
    }

    // The other store's people, even its owner, neither read nor change this store's payroll.
    void anotherStoreSeesAndChangesNothing() {
        const QString id = period("approved");
        const QString rec = record(id, m_cashier);
        // A genuine token of the outsider's own store, where they are the owner, so the zeros
        // below come from the store boundary and not from a missing right.
        const QJsonObject theirs = PgClaims::store(m_outsider.id, m_other.id);
        QCOMPARE(m_db->execAs("authenticated", theirs, "SELECT count(*)::int FROM payroll_records").scalar().toInt(), 0);
        QCOMPARE(m_db->execAs("authenticated", theirs, "SELECT count(*)::int FROM payroll_periods").scalar().toInt(), 0);
        // The period is approved and the payment is one a manager of m_store could make. For the
        // outsider the record is out of reach, so no row is changed.
        const PgResult pay = m_db->execAs("authenticated", theirs,
                                          "UPDATE payroll_records SET payment_status = 'pending_staff_confirm', payment_method = 'cash'"
                                          " WHERE id = $1",
                                          {rec});
        QCOMPARE(pay.affected, 0);
        const PgResult close = m_db->execAs("authenticated", theirs, "UPDATE payroll_periods SET status = 'paid' WHERE id = $1", {id});
        QCOMPARE(close.affected, 0);
        const PgResult dispute = m_db->execAs("authenticated", theirs,
                                              "INSERT INTO payroll_disputes (store_id, record_id, field, message) VALUES ($1, $2, 'other', 'x')",
                                              {m_store.id, rec});
        // An insert has no existing row that could be hidden, so here the refusal comes as an
        // error.
        QCOMPARE(dispute.sqlState, QStringLiteral("42501"));
        QCOMPARE(paymentOf(rec), QStringLiteral("pending"));
        QCOMPARE(statusOf(id), QStringLiteral("approved"));
    }

    // Whoever approves payroll decides on shifts too: overtime and overrides of anyone's shift,
    // named from the token, with the audit row, through the server function, since another's
    // shift is not theirs to read; nothing else of it.
    void aPayrollApproverDecidesOnShifts() {
        // A shift of 20 hours with a forgotten clock-out, so that both decisions, on overtime and
        // on the clock-out, have something to decide.
        const QString shift = m_db->exec("INSERT INTO staff_shifts (store_id, user_id, clock_in, clock_out, is_forgot_clockout)"
                                         " VALUES ($1, $2, now() - interval '20 hours', now(), true) RETURNING id::text",
                                         {m_store.id, m_cashier.id})
                                  .scalar()
                                  .toString();
        // Sends a made-up approver name on purpose. The checks on the stored row show that the
        // name of the token's user is used instead.
        const auto decide = [&](const PgFixture::Account &who, const QString &decision, const QString &reason) {
            return m_db->rpcAs("authenticated", PgClaims::store(who.id, m_store.id), "decide_shift_v1",
                               {{"p_store_id", m_store.id}, {"p_shift_id", shift}, {"p_decision", decision}, {"p_reason", reason},
                                {"p_approver_name", "ai đó"}, {"p_staff_name", "Mai"}})
                .object();
        };
        // The function reports a refusal in the object it returns, through error_code, and not as
        // an SQL error. The right to view all payroll is not enough to decide.
        QCOMPARE(decide(m_waiter, "ot", "Tiệc")["error_code"].toString(), QStringLiteral("PERMISSION_DENIED"));
        QCOMPARE(decide(m_viewer, "ot", "Tiệc")["error_code"].toString(), QStringLiteral("PERMISSION_DENIED"));
        QVERIFY2(decide(m_approver, "ot", "Tiệc")["success"].toBool(), "the approver approves overtime");
        // A second decision on the same shift; the overtime approval must still stand after it.
        QVERIFY2(decide(m_approver, "override", "Quên bấm")["success"].toBool(), "the approver overrides");
        const QJsonObject row = m_db->exec("SELECT to_jsonb(s) FROM staff_shifts s WHERE id = $1", {shift}).object();
        QVERIFY(row["is_ot_approved"].toBool());
        QCOMPARE(row["ot_reason"].toString(), QString::fromUtf8("Tiệc"));
        QCOMPARE(row["ot_approved_by"].toString(), QString::fromUtf8("Kế toán Vy"));
        QCOMPARE(row["override_by"].toString(), QString::fromUtf8("Kế toán Vy"));
        // The override settles the forgotten clock-out, so the flag set at the insert is cleared.
        QCOMPARE(row["is_forgot_clockout"].toBool(), false);
        // One audit row for each of the two decisions, under the real name of the approver. The
        // two refused attempts left none under that name.
        QCOMPARE(m_db->exec("SELECT count(*) FROM app_logs WHERE tag = 'STAFF_SHIFT_AUDIT' AND staff_name = $1", {QString::fromUtf8("Kế toán Vy")})
                     .scalar()
                     .toInt(),
                 2);
        // Anything else of another's shift, written directly, reaches no row.
        for (const QString &sql : {QStringLiteral("UPDATE staff_shifts SET note = 'sửa' WHERE id = $1"),
                                   QStringLiteral("UPDATE staff_shifts SET is_ot_approved = false, note = 'sửa' WHERE id = $1"),
                                   QStringLiteral("UPDATE staff_shifts SET is_late = true, ot_reason = 'khác' WHERE id = $1")}) {
            const PgResult r = as(m_approver, sql, {shift});
            QVERIFY2(r.ok, qPrintable(r.error));
            // The right to decide goes through the function and opens no direct write. The second
            // statement would even take back the approval just given.
            QCOMPARE(r.affected, 0);
        }
        const QJsonObject after = m_db->exec("SELECT to_jsonb(s) FROM staff_shifts s WHERE id = $1", {shift}).object();
        QVERIFY(after["note"].isNull());
        QVERIFY(after["is_ot_approved"].toBool());
        QCOMPARE(after["is_late"].toBool(), false);
        const QString audit = "INSERT INTO app_logs (store_id, staff_name, level, tag, message) "
                              "VALUES ($1, 'ai đó', 'INFO', 'STAFF_SHIFT_AUDIT', 'Duyệt Tăng Ca (OT) cho Mai')";
        // The shift audit is the decision's own record: nobody writes one by hand.
        for (const PgFixture::Account &who : {m_approver, m_viewer, m_manager})
            QCOMPARE(as(who, audit, {m_store.id}).sqlState, QStringLiteral("42501"));
        // Counts the audit rows of the whole table, and init() does not clear app_logs, so no
        // earlier test may decide on a shift. Qt Test runs the slots in the order of their
        // declaration; the test below, which does decide, has to stay after this one.
        QCOMPARE(m_db->exec("SELECT count(*) FROM app_logs WHERE tag = 'STAFF_SHIFT_AUDIT'").scalar().toInt(), 2);
        // The decider is the token's user, in a column of its own.
        QCOMPARE(row["ot_approved_by_id"].toString(), m_approver.id);
        QCOMPARE(row["override_by_id"].toString(), m_approver.id);
    }

    // Approving one's own overtime or forgotten clock-out is a manager's only, directly or by the
    // decision function; a joiner's own shift and a payroll approver's own shift stay as they are.
    void noOneBelowManagerDecidesTheirOwnShift_data() {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("how");  // an UPDATE of the own shift ($1), or a decision
        QTest::addColumn<bool>("decides");
        for (const char *who : {"joiner", "approver"}) {
            QTest::newRow(qPrintable(QString("%1 approves own overtime directly").arg(who)))
                << who << "UPDATE staff_shifts SET is_ot_approved = true, ot_reason = 'tự duyệt' WHERE id = $1" << false;
            QTest::newRow(qPrintable(QString("%1 overrides own clock-out directly").arg(who)))
                << who << "UPDATE staff_shifts SET is_manager_overridden = true, is_forgot_clockout = false WHERE id = $1" << false;
            QTest::newRow(qPrintable(QString("%1 decides own overtime").arg(who))) << who << "ot" << false;
            QTest::newRow(qPrintable(QString("%1 decides own override").arg(who))) << who << "override" << false;
        }
        // The one case that must succeed. Without it the refusals above would also hold if the
        // function never accepted anybody's own shift.
        QTest::newRow("manager decides own overtime") << "manager" << "ot" << true;
    }
    void noOneBelowManagerDecidesTheirOwnShift() {
        QFETCH(QString, who);
        QFETCH(QString, how);
        QFETCH(bool, decides);
        // Starts as the manager unless the row says approver; the joiner is created next, as a new
        // account for each data row, so nothing carries over from an earlier one.
        PgFixture::Account person = who == "approver" ? m_approver : m_manager;
        if (who == "joiner") {
            person = m_fx->account("Người mới");
            QVERIFY(m_fx->addMember(m_store, person, "waiter"));
        }
        // Each data row has its own shift, because init() does not clear staff_shifts.
        const QString shift = m_db->exec("INSERT INTO staff_shifts (store_id, user_id, clock_in, clock_out, is_forgot_clockout)"
                                         " VALUES ($1, $2, now() - interval '20 hours', now(), true) RETURNING id::text",
                                         {m_store.id, person.id}).scalar().toString();
        // The row as text, with all its columns, so that the comparison at the end also notices a
        // change in a field the attempt did not name.
        const QString before = m_db->exec("SELECT to_jsonb(s)::text FROM staff_shifts s WHERE id = $1", {shift}).scalar().toString();
        // The same column holds either a full statement or the name of a decision, such as "ot";
        // its first word tells which way to take.
        if (how.startsWith("UPDATE")) {
            const PgResult r = as(person, how, {shift});
            // A refusal and a write that reaches no row are both fine here; the comparison with
            // the earlier text confirms that the shift stayed as it was.
            QVERIFY2(!r.ok || r.affected == 0, "the own decision went through");
        } else {
            const QJsonObject r = m_db->rpcAs("authenticated", PgClaims::store(person.id, m_store.id), "decide_shift_v1",
                                              {{"p_store_id", m_store.id}, {"p_shift_id", shift}, {"p_decision", how},
                                               {"p_reason", "tự duyệt"}}).object();
            QCOMPARE(r["success"].toBool(), decides);
        }
        const QJsonObject after = m_db->exec("SELECT to_jsonb(s) FROM staff_shifts s WHERE id = $1", {shift}).object();
        if (!decides) {
            QCOMPARE(m_db->exec("SELECT to_jsonb(s)::text FROM staff_shifts s WHERE id = $1", {shift}).scalar().toString(), before);
        } else {
            QVERIFY(after["is_ot_approved"].toBool());
            // For the manager the decider and the owner of the shift are the same person, and the
            // id recorded says so openly.
            QCOMPARE(after["ot_approved_by_id"].toString(), person.id);
        }
    }
};

// Runs without a GUI application object. The include below brings in the meta-object code that
// Q_OBJECT needs in a class declared in a .cpp file.
QTEST_GUILESS_MAIN(TestSqlPayroll)
#include "test_sql_payroll.moc"
