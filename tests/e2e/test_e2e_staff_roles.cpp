// The staff services of an owner's, a manager's and a cashier's installation against the real
// local back end: the directory and its fallback, role changes and removals and their refusals,
// store roles, the owner's rename and reset of a member, and a permission save by a cashier.
#include <QtTest>

#include "core/repositories/staff_password_repository.h"
#include "core/services/staff_service.h"
#include "core/services/store_role_service.h"
#include "tests/e2e/e2e_support.h"
#include "tests/e2e/e2e_token_clients.h"
#include "tests/support/pg/pg_fixture.h"
#include "tests/support/pg/pg_session.h"

using namespace e2e;

// Drives the services through signed-in clients, then reads the result back through a separate SQL
// session, so a check does not rest on what the service itself reports. One back end, one store of
// five people and three clients are built in initTestCase and shared by the slots. Qt Test runs
// the slots in declaration order, and several depend on it: the directory count needs the first
// five members untouched, the refusals expect no role_change row yet, and a role changed by one
// slot is put back for a later one. Slots that need further people create their own accounts, and
// the one that drops a database function comes at the end.
class TestE2eStaffRoles : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void directoryListsTheStore();
    void roleChangeRefusals_data();
    void roleChangeRefusals();
    void removalRefusals_data();
    void removalRefusals();
    void roleChangeIsDoneAndAudited();
    void removalEndsTheMembership();
    void aTakenRoleNameIsRefused();
    void aNewRoleStartsWithItsPermissionsAndAnAuditRow();
    void aRenamedRoleRenamesItsMembers();
    void deletingARoleMovesItsMembersButNotTheOwner();
    void cashierPermissionSaveFailsAndChangesNothing();
    void renameAndResetCodes();
    void directoryFallsBackToTheTables();

private:
    // Turns the first value of a query into text that QCOMPARE can show. JSON numbers arrive as
    // doubles and go through qint64, so a count of zero reads "0"; a null or missing value becomes
    // an empty string, which callers use as "no such row".
    QString text(const QString &sql, const QVariantList &params = {}) const {
        const QJsonValue v = m_db->exec(sql, params).scalar();
        return v.isDouble() ? QString::number(qint64(v.toDouble())) : v.toString();
    }
    // Empty when the person has no membership row, which the removal tests rely on.
    QString roleOf(const PgFixture::Account &who) const {
        return text("SELECT role FROM store_members WHERE store_id = $1 AND user_id = $2", {m_store.id, who.id});
    }
    // Maps the names in the data tables to accounts. A name outside the four tested here yields
    // the waiter, so a row for another account needs its own branch first.
    const PgFixture::Account &person(const QString &name) const {
        if (name == "owner") return m_owner;
        if (name == "manager") return m_manager;
        if (name == "manager2") return m_manager2;
        if (name == "cashier") return m_cashier;
        return m_waiter;
    }
    // Just three people have a client: a name other than "owner" or "manager" gets the cashier's.
    // The "editor" column must therefore stay within owner, manager and cashier, or the call would
    // run under a different person's token than the id passed with it.
    std::shared_ptr<TokenClient> clientOf(const QString &name) const {
        return name == "owner" ? m_ownerClient : name == "manager" ? m_managerClient : m_cashierClient;
    }

    // Declared in order of dependence: the logger, session, fixture and clients come after the
    // back end, so implicit destruction, which runs in reverse, also ends with the back end.
    std::unique_ptr<BackendFixture> m_backend;
    std::unique_ptr<ScopedLogger> m_logger;
    std::unique_ptr<PgSession> m_db;
    std::unique_ptr<PgFixture> m_fx;
    PgFixture::Account m_owner, m_manager, m_manager2, m_cashier, m_waiter;
    PgFixture::Store m_store;
    std::shared_ptr<TokenClient> m_ownerClient, m_managerClient, m_cashierClient;
};

// A failed check here makes Qt Test skip the test slots, so they can use the accounts, the store
// and the clients without testing them again.
void TestE2eStaffRoles::initTestCase() {
    m_backend = std::make_unique<BackendFixture>();
    // Must precede the session below, which takes its connection string from the running back end.
    QVERIFY2(m_backend->isReady(), qPrintable(m_backend->error()));
    m_logger = std::make_unique<ScopedLogger>();
    m_db = std::make_unique<PgSession>(m_backend->conninfo());
    m_fx = std::make_unique<PgFixture>(*m_db);
    m_owner = m_fx->account(QStringLiteral("Chủ Lan"));
    m_manager = m_fx->account(QStringLiteral("Hà"));
    m_manager2 = m_fx->account(QStringLiteral("Hải"));
    m_cashier = m_fx->account(QStringLiteral("Mai"));
    m_waiter = m_fx->account(QStringLiteral("Tú"));
    m_store = m_fx->store(m_owner, QStringLiteral("Quán Lan"));
    QVERIFY(m_store.ok());
    QVERIFY(m_fx->addMember(m_store, m_manager, QStringLiteral("Quản lý")));
    // A second manager under a longer title. The refusal tables use this account to show that a
    // role beginning with "Quản lý" is treated as a manager role and not just the exact word.
    QVERIFY(m_fx->addMember(m_store, m_manager2, QStringLiteral("Quản lý ca tối")));
    QVERIFY(m_fx->addMember(m_store, m_cashier, QStringLiteral("Thu ngân")));
    QVERIFY(m_fx->addMember(m_store, m_waiter, QStringLiteral("Phục vụ")));
    // Each of the three gets a separate client with its own token and its own request counts, so
    // requestsTo on one is not disturbed by the others. The manager2 and waiter accounts are acted
    // upon but never act, so they get none.
    E2E_AWAIT(owner, signInElsewhere(m_backend.get(), m_owner, m_store.id));
    E2E_AWAIT(manager, signInElsewhere(m_backend.get(), m_manager, m_store.id));
    E2E_AWAIT(cashier, signInElsewhere(m_backend.get(), m_cashier, m_store.id));
    m_ownerClient = *owner->value;
    m_managerClient = *manager->value;
    m_cashierClient = *cashier->value;
    // Without this check a missing token could make a later refusal come from the sign-in and not
    // from the role rule under test.
    QVERIFY(!m_ownerClient->token.isEmpty() && !m_managerClient->token.isEmpty() && !m_cashierClient->token.isEmpty());
}

// Releases in reverse order of creation: the clients and the SQL session go while the back end
// they talk to is still up. Resetting a pointer that was never filled does nothing, so this also
// works after initTestCase stopped halfway.
void TestE2eStaffRoles::cleanupTestCase() {
    m_ownerClient.reset();
    m_managerClient.reset();
    m_cashierClient.reset();
    m_fx.reset();
    m_db.reset();
    m_logger.reset();
    m_backend.reset();
}

void TestE2eStaffRoles::directoryListsTheStore() {
    // Gives the cashier a staff_members row whose name differs from the account name "Mai", so the
    // list below shows which of the two wins.
    QVERIFY(m_db->exec("INSERT INTO staff_members (store_id, id, name, phone) VALUES ($1, $2, 'Mai Anh', '09-12')",
                       {m_store.id, m_cashier.id}).ok);
    // Read with the cashier's client, the lowest of the three signed-in roles, because the list
    // must not need owner or manager rights.
    E2E_AWAIT(list, StaffService(m_cashierClient->get()).getStaffList(m_store.id));
    const QList<StaffMember> members = *list->value;
    // The owner plus the four members added in initTestCase. A member added to the shared store by
    // an earlier slot would break this count.
    QCOMPARE(members.size(), 5);
    // The owner is expected at the head of the list, not just somewhere in it.
    QCOMPARE(members.first().id, m_owner.id);
    QVERIFY(members.first().isOwner);
    QCOMPARE(members.first().name, QStringLiteral("Chủ Lan"));
    const auto cashier = std::find_if(members.begin(), members.end(), [this](const StaffMember &m) { return m.id == m_cashier.id; });
    QVERIFY(cashier != members.end());
    // The staff_members name replaces the account name, while the role asserted below still comes
    // from the membership, as the inserted row gave none.
    QCOMPARE(cashier->name, QStringLiteral("Mai Anh"));
    QCOMPARE(cashier->phone, QStringLiteral("09-12"));
    QCOMPARE(cashier->role, QStringLiteral("Thu ngân"));
    QVERIFY(!cashier->isOwner);
    // No direct read of the membership table means the list came from the directory function;
    // directoryFallsBackToTheTables covers the other path.
    QCOMPARE(m_cashierClient->requestsTo("/store_members"), 0);
}

void TestE2eStaffRoles::roleChangeRefusals_data() {
    QTest::addColumn<QString>("editor");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("error");
    QTest::newRow("the owner's row") << "owner" << "owner" << "Bếp" << "Exception: Không thể thay đổi quyền của Chủ quán.";
    // Even the owner cannot hand out a second owner title: "Chủ quán 2" is not the exact owner
    // name, yet it is refused, with the general failure text and not the one for the owner's row.
    QTest::newRow("a role that is canonically owner") << "owner" << "waiter" << "Chủ quán 2"
                                                       << "Exception: Không thể cập nhật vai trò nhân viên.";
    // Here the target's present role is what blocks the change, since "Bếp" itself is no manager
    // role; the next row blocks on the new role instead, with an ordinary waiter as target.
    QTest::newRow("a manager on a manager") << "manager" << "manager2" << "Bếp"
                                            << "Exception: Chỉ Chủ quán mới được đặt hoặc thay đổi vai trò Quản lý.";
    QTest::newRow("a manager makes a manager") << "manager" << "waiter" << "Quản lý bếp"
                                               << "Exception: Chỉ Chủ quán mới được đặt hoặc thay đổi vai trò Quản lý.";
    QTest::newRow("a cashier") << "cashier" << "waiter" << "Bếp" << "Exception: Bạn không có quyền đổi vai trò nhân viên.";
}
void TestE2eStaffRoles::roleChangeRefusals() {
    QFETCH(QString, editor);
    QFETCH(QString, target);
    QFETCH(QString, role);
    QFETCH(QString, error);
    // Serves twice: updateRole takes it as the old role, and the row must still hold it after the
    // refusal.
    const QString before = roleOf(person(target));
    const StaffService staff(clientOf(editor)->get());
    // Started by hand because the task is expected to fail and its error text is what gets
    // compared.
    auto outcome = startTask(staff.updateRole(person(editor).id, role, before, m_store.id, person(target).id));
    QVERIFY(waitDone(outcome, kTaskTimeoutMs));
    QCOMPARE(outcome->errorText(), error);
    QCOMPARE(roleOf(person(target)), before);
    // Counts over the whole store, not for this target, so it holds just as long as no role change
    // has succeeded. That is why this slot stands before roleChangeIsDoneAndAudited.
    QCOMPARE(text("SELECT count(*) FROM staff_perm_logs WHERE store_id = $1 AND action = 'role_change'", {m_store.id}),
             QStringLiteral("0"));
}

void TestE2eStaffRoles::removalRefusals_data() {
    QTest::addColumn<QString>("editor");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("error");
    QTest::newRow("the owner's row") << "manager" << "owner" << "Exception: Không thể thay đổi quyền của Chủ quán.";
    QTest::newRow("a manager on a manager") << "manager" << "manager2"
                                            << "Exception: Chỉ Chủ quán mới được đặt hoặc thay đổi vai trò Quản lý.";
    // A manager removing themself also fits the manager-on-manager case above; the expected text
    // shows that the self check decides.
    QTest::newRow("oneself") << "manager" << "manager" << "Exception: Không thể tự thu hồi quyền của chính mình.";
}
void TestE2eStaffRoles::removalRefusals() {
    QFETCH(QString, editor);
    QFETCH(QString, target);
    QFETCH(QString, error);
    auto outcome = startTask(StaffService(clientOf(editor)->get()).removeStaff(m_store.id, person(target).id));
    QVERIFY(waitDone(outcome, kTaskTimeoutMs));
    QCOMPARE(outcome->errorText(), error);
    // The error alone does not show that nothing was deleted; an empty role here would mean the
    // row is gone.
    QVERIFY(!roleOf(person(target)).isEmpty());
}

void TestE2eStaffRoles::roleChangeIsDoneAndAudited() {
    const StaffService staff(m_ownerClient->get());
    // Arguments run editor, new role, old role, store, target. Two neighbouring role strings are
    // easy to swap, and the "old" and "new" values compared below would reveal it.
    E2E_AWAIT(changed, staff.updateRole(m_owner.id, QStringLiteral("Bếp phụ"), QStringLiteral("Phục vụ"), m_store.id, m_waiter.id));
    QCOMPARE(roleOf(m_waiter), QStringLiteral("Bếp phụ"));
    // Fetches the whole audit row as one JSON object. It must run before the change back, which is
    // a second successful role change and would leave two rows matching this query.
    const QJsonObject log = m_db->exec("SELECT to_jsonb(l) FROM staff_perm_logs l WHERE store_id = $1 AND action = 'role_change'",
                                       {m_store.id}).object();
    QCOMPARE(log.value("by_user").toString(), m_owner.id);
    QCOMPARE(log.value("target_user").toString(), m_waiter.id);
    // The detail column holds JSON as text, so it is parsed before comparing; the order of its
    // keys then does not matter.
    QCOMPARE(QJsonDocument::fromJson(log.value("detail").toString().toUtf8()).object(),
             (QJsonObject{{"old", "Phục vụ"}, {"new", "Bếp phụ"}}));
    // Puts the waiter back on "Phục vụ", which aRenamedRoleRenamesItsMembers needs: it renames
    // that role and expects the waiter to follow.
    E2E_AWAIT(back, staff.updateRole(m_owner.id, QStringLiteral("Phục vụ"), QStringLiteral("Bếp phụ"), m_store.id, m_waiter.id));
    QCOMPARE(roleOf(m_waiter), QStringLiteral("Phục vụ"));
}

void TestE2eStaffRoles::removalEndsTheMembership() {
    // A throwaway account, so the five shared people stay in place for the later slots. It also
    // shows what a manager may do: remove someone who is neither owner nor manager.
    const PgFixture::Account leaving = m_fx->account(QStringLiteral("Sắp nghỉ"));
    QVERIFY(m_fx->addMember(m_store, leaving, QStringLiteral("Phục vụ")));
    E2E_AWAIT(removed, StaffService(m_managerClient->get()).removeStaff(m_store.id, leaving.id));
    QVERIFY(roleOf(leaving).isEmpty());
    // roleOf would also be empty for a row with a blank role, so the count settles that the row
    // itself is gone.
    QCOMPARE(text("SELECT count(*) FROM store_members WHERE store_id = $1 AND user_id = $2", {m_store.id, leaving.id}),
             QStringLiteral("0"));
}

// A member's role text alone does not take a name: aRenamedRoleRenamesItsMembers creates "Phục vụ"
// while the waiter already holds it. "Thu ngân" is refused because the store already has a role of
// that name.
void TestE2eStaffRoles::aTakenRoleNameIsRefused() {
    auto outcome = startTask(StoreRoleService(m_ownerClient->get())
                                 .createRole(QStringLiteral("#1E40AF"), QStringLiteral("badge"), {QStringLiteral("pos")},
                                             QStringLiteral("Thu ngân"), m_store.id));
    QVERIFY(waitDone(outcome, kTaskTimeoutMs));
    QCOMPARE(outcome->errorText(), QStringLiteral("Exception: Tên vai trò \"Thu ngân\" đã tồn tại"));
}

void TestE2eStaffRoles::aNewRoleStartsWithItsPermissionsAndAnAuditRow() {
    // Arguments run colour, icon, modules, name, store. The name carries blanks on both sides to
    // show that it is trimmed before it is stored.
    E2E_AWAIT(created, StoreRoleService(m_ownerClient->get())
                           .createRole(QStringLiteral("#0ea5e9"), QStringLiteral("local_cafe"), {QStringLiteral("pos")},
                                       QStringLiteral("  Thu ngân 2 "), m_store.id));
    QVERIFY(*created->value);
    QCOMPARE((*created->value)->name, QStringLiteral("Thu ngân 2"));
    // The six-digit colour gains an opaque alpha byte: "#0ea5e9" becomes 0xFF0EA5E9.
    QCOMPARE((*created->value)->colorValue(), quint32(0xFF0EA5E9));
    // Polled, since the task can finish before this row exists. The key is built from the trimmed
    // name, and the single module "pos" yields these three permissions; the stored text is
    // compared exactly, so their order counts too.
    QTRY_COMPARE_WITH_TIMEOUT(text("SELECT value FROM app_settings WHERE store_id = $1 AND key = 'action_perms_Thu ngân 2'", {m_store.id}),
                              QStringLiteral(R"(["pos.apply_discount","pos.view_history","pos.checkout"])"), kTaskTimeoutMs);
    // Written as "system", stamped with its real author.
    QTRY_COMPARE_WITH_TIMEOUT(text("SELECT by_user FROM staff_perm_logs WHERE store_id = $1 AND action = 'action_perm_change' "
                                   "AND detail LIKE '%Thu ngân 2%'", {m_store.id}),
                              m_owner.id, kTaskTimeoutMs);
}

void TestE2eStaffRoles::aRenamedRoleRenamesItsMembers() {
    E2E_AWAIT(created, StoreRoleService(m_ownerClient->get())
                           .createRole(QStringLiteral("#065F46"), QStringLiteral("room_service"), {QStringLiteral("ban")},
                                       QStringLiteral("Phục vụ"), m_store.id));
    // A new role's first permissions are stored after the role, without holding up its creation:
    // they land before the rename here, not in the middle of a later test.
    QTRY_COMPARE_WITH_TIMEOUT(text("SELECT count(*) FROM app_settings WHERE store_id = $1 AND key = 'action_perms_Phục vụ'", {m_store.id}),
                              QStringLiteral("1"), kTaskTimeoutMs);
    // The role is kept in a second table as well. The upsert makes sure the waiter has a row there
    // with the old name, whether or not one existed, so the rename has something to change in
    // both.
    QVERIFY(m_db->exec("INSERT INTO staff_members (store_id, id, name, role) VALUES ($1, $2, 'Tú', 'Phục vụ') "
                       "ON CONFLICT (store_id, id) DO UPDATE SET role = 'Phục vụ'", {m_store.id, m_waiter.id}).ok);
    // Neither the old name nor the store is passed, just the role's id, the modules and the new
    // name, yet the members of the right store must follow.
    E2E_AWAIT(renamed, StoreRoleService(m_ownerClient->get())
                           .updateRole({QStringLiteral("pos"), QStringLiteral("ban")}, (*created->value)->id,
                                       QStringLiteral("Chạy bàn")));
    QCOMPARE(roleOf(m_waiter), QStringLiteral("Chạy bàn"));
    QCOMPARE(text("SELECT role FROM staff_members WHERE store_id = $1 AND id = $2", {m_store.id, m_waiter.id}),
             QStringLiteral("Chạy bàn"));
    // Modules are stored as JSON text in the order given, so passing "ban" before "pos" would
    // change the expected string.
    QCOMPARE(text("SELECT modules FROM store_roles WHERE id = $1", {(*created->value)->id}), QStringLiteral(R"(["pos","ban"])"));
    // The other members keep their roles.
    QCOMPARE(roleOf(m_cashier), QStringLiteral("Thu ngân"));
}

void TestE2eStaffRoles::deletingARoleMovesItsMembersButNotTheOwner() {
    const PgFixture::Account cook = m_fx->account(QStringLiteral("Tùng"));
    const PgFixture::Account cook2 = m_fx->account(QStringLiteral("Tâm"));
    QVERIFY(m_fx->addMember(m_store, cook, QStringLiteral("Bếp")));
    // Holds the same role under the word "kitchen". Deleting "Bếp" must move this member too, so a
    // comparison with the exact role name would not be enough.
    QVERIFY(m_fx->addMember(m_store, cook2, QStringLiteral("kitchen")));
    // Puts the deleted role's name on the owner's own row, so that matching on role text alone
    // would move the owner as well.
    QVERIFY(m_db->exec("UPDATE store_members SET role = 'Bếp' WHERE store_id = $1 AND user_id = $2", {m_store.id, m_owner.id}).ok);
    QVERIFY(m_db->exec("INSERT INTO staff_members (store_id, id, name, role) VALUES ($1, $2, 'Tùng', 'Bếp')", {m_store.id, cook.id}).ok);
    // The role is looked up and not created: this store already has a "Bếp". The check below stops
    // the test early if it does not, before an empty id reaches deleteRole.
    const QString roleId = text("SELECT id::text FROM store_roles WHERE store_id = $1 AND name = 'Bếp'", {m_store.id});
    QVERIFY(!roleId.isEmpty());
    E2E_AWAIT(deleted, StoreRoleService(m_ownerClient->get()).deleteRole(roleId, QStringLiteral("Bếp"), m_store.id));
    // Members of a deleted role are not removed from the store; they fall back to "Nhân viên", in
    // both tables.
    QCOMPARE(roleOf(cook), QStringLiteral("Nhân viên"));
    QCOMPARE(roleOf(cook2), QStringLiteral("Nhân viên"));
    QCOMPARE(text("SELECT role FROM staff_members WHERE store_id = $1 AND id = $2", {m_store.id, cook.id}), QStringLiteral("Nhân viên"));
    QCOMPARE(roleOf(m_owner), QStringLiteral("Bếp"));
    QCOMPARE(text("SELECT count(*) FROM store_roles WHERE id = $1", {roleId}), QStringLiteral("0"));
    // Takes the temporary role off the owner's row again, so later slots do not meet an owner who
    // carries a deleted role.
    QVERIFY(m_db->exec("UPDATE store_members SET role = 'owner' WHERE store_id = $1 AND user_id = $2", {m_store.id, m_owner.id}).ok);
}

void TestE2eStaffRoles::cashierPermissionSaveFailsAndChangesNothing() {
    // Folds the store's permission rows into one string for a before and after comparison. Sorting
    // by key keeps it stable, and coalesce keeps rows with a null value visible, since string_agg
    // would otherwise skip them.
    const QString settings = "SELECT string_agg(key || '=' || coalesce(value, '-'), ';' ORDER BY key) FROM app_settings "
                             "WHERE store_id = $1 AND key LIKE 'action_perms%'";
    const QString before = text(settings, {m_store.id});
    const StaffService cashier(m_cashierClient->get());
    E2E_AWAIT(keysBefore, cashier.getEffectiveActionPermissions(false, m_store.id, m_cashier.id));
    // A baseline, because this client is shared and may already have sent some; the check after
    // the save compares against it and not against zero.
    const int broadcasts = m_cashierClient->requestsTo("/api/broadcast");
    auto outcome = startTask(cashier.setActionPermissions({QStringLiteral("finance.view_all")}, QStringLiteral("Thu ngân"),
                                                          m_store.id, m_cashier.id, QStringList{QStringLiteral("pos.checkout")}));
    QVERIFY(waitDone(outcome, kTaskTimeoutMs));
    QVERIFY(outcome->failedWith<PostgrestException>());
    QCOMPARE(text(settings, {m_store.id}), before);
    // A refused save must not announce itself, or other devices would be told of a change that
    // never happened.
    QCOMPARE(m_cashierClient->requestsTo("/api/broadcast"), broadcasts);
    // Covers every action by the cashier in this store, so it also confirms that the refused role
    // change of the earlier slot left no row.
    QCOMPARE(text("SELECT count(*) FROM staff_perm_logs WHERE store_id = $1 AND by_user = $2", {m_store.id, m_cashier.id}),
             QStringLiteral("0"));
    // Asked through the same service object that made the failed save, so a value it had kept
    // locally would show up here.
    E2E_AWAIT(keysAfter, cashier.getEffectiveActionPermissions(false, m_store.id, m_cashier.id));
    QCOMPARE(*keysAfter->value, *keysBefore->value);
    QVERIFY(!keysAfter->value->contains(QStringLiteral("finance.view_all")));
}

void TestE2eStaffRoles::renameAndResetCodes() {
    // Uses a separate store with its own owner. Three members stand for the three situations: one
    // who has signed in, one who never did, and one who also belongs to another store.
    const PgFixture::Account owner = m_fx->account(QStringLiteral("Chủ Hoa"));
    const PgFixture::Account active = m_fx->account(QStringLiteral("Đã vào quán"));
    const PgFixture::Account inactive = m_fx->account(QStringLiteral("Chưa vào quán"));
    const PgFixture::Account shared = m_fx->account(QStringLiteral("Làm hai nơi"));
    const PgFixture::Store store = m_fx->store(owner, QStringLiteral("Quán Hoa"));
    QVERIFY(m_fx->addMember(store, active, QStringLiteral("Phục vụ")));
    QVERIFY(m_fx->addMember(store, inactive, QStringLiteral("Phục vụ")));
    QVERIFY(m_fx->addMember(store, shared, QStringLiteral("Phục vụ")));
    QVERIFY(m_fx->addMember(m_store, shared, QStringLiteral("Phục vụ")));  // Chủ Lan's store too
    // Requesting a store token is what counts as having signed in. The inactive member is left out
    // on purpose and is therefore the one answered with NOT_ACTIVE.
    for (const PgFixture::Account &who : {active, shared}) {
        E2E_AWAIT(token, requestStoreToken(m_backend->baseUrl(), who, store.id));
        QVERIFY(!token->value->isEmpty());
    }
    E2E_AWAIT(signedIn, signInElsewhere(m_backend.get(), owner, store.id));
    const StaffPasswordRepository repository((*signedIn->value)->get());

    E2E_AWAIT(notActive, repository.setName(QStringLiteral("Tên mới"), store.id, inactive.id));
    // A refusal is not an exception here: the task succeeds and carries a code, and an empty
    // optional means the change was made.
    QCOMPARE(*notActive->value, std::optional<QString>(QStringLiteral("NOT_ACTIVE")));
    // The expected text is exactly 40 characters long, so just the start of the message is
    // compared and the rest may vary.
    QCOMPARE(staffNameErrorText(**notActive->value).left(40), QStringLiteral("Nhân viên này chưa từng tự đăng nhập vào"));
    E2E_AWAIT(notActivePassword, repository.setPassword(QStringLiteral("matkhau-moi"), store.id, inactive.id));
    QCOMPARE(*notActivePassword->value, std::optional<QString>(QStringLiteral("NOT_ACTIVE")));
    E2E_AWAIT(otherStores, repository.setName(QStringLiteral("Tên mới"), store.id, shared.id));
    QCOMPARE(*otherStores->value, std::optional<QString>(QStringLiteral("OTHER_STORES")));
    E2E_AWAIT(otherStoresPassword, repository.setPassword(QStringLiteral("matkhau-moi"), store.id, shared.id));
    QCOMPARE(*otherStoresPassword->value, std::optional<QString>(QStringLiteral("OTHER_STORES")));
    // 36 two-byte letters and one more: 37 characters, 73 bytes.
    E2E_AWAIT(tooLong, repository.setPassword(QString(36, u'ă') + u'x', store.id, active.id));
    // 37 characters would fit a limit of 72 characters; the refusal shows that the length is
    // measured in UTF-8 bytes, where 73 is one too many.
    QCOMPARE(*tooLong->value, std::optional<QString>(QStringLiteral("BAD_PASSWORD")));
    QCOMPARE(staffPasswordErrorText(**tooLong->value), QStringLiteral("Mật khẩu phải từ 8 đến 72 ký tự."));

    // Even steps rename (0, 2, 4, 6, 8) and odd steps reset the password (1, 3, 5, 7, 9), ten
    // successes in all. The refused password above did not use up any of them.
    for (int i = 0; i < 10; ++i) {
        if (i % 2) {
            E2E_AWAIT(reset, repository.setPassword(QStringLiteral("matkhau-%1").arg(i), store.id, active.id));
            QCOMPARE(*reset->value, std::optional<QString>());
        } else {
            E2E_AWAIT(renamed, repository.setName(QStringLiteral("Tên số %1").arg(i), store.id, active.id));
            QCOMPARE(*renamed->value, std::optional<QString>());
        }
    }
    // Just five renames have gone through so far, yet the next one is refused: renames and resets
    // draw on one shared allowance of ten.
    E2E_AWAIT(tooMany, repository.setName(QStringLiteral("Tên số 11"), store.id, active.id));
    QCOMPARE(*tooMany->value, std::optional<QString>(QStringLiteral("TOO_MANY")));
    QCOMPARE(staffNameErrorText(**tooMany->value), QStringLiteral("Đã đổi tên quá nhiều lần trong 1 giờ. Vui lòng thử lại sau."));
    // Step 8 was the last rename that succeeded, so the refused "Tên số 11" left no trace.
    QCOMPARE(text("SELECT display_name FROM user_accounts WHERE id = $1", {active.id}), QStringLiteral("Tên số 8"));
    // The last reset is the member's password now.
    PgFixture::Account renamedMember = active;
    // Step 9 was the last reset. The copy is needed because the account object still holds the
    // password it was created with.
    renamedMember.password = QStringLiteral("matkhau-9");
    E2E_AWAIT(newToken, requestStoreToken(m_backend->baseUrl(), renamedMember, store.id));
    QVERIFY(!newToken->value->isEmpty());
}

// Last: it drops the directory function from this back end.
void TestE2eStaffRoles::directoryFallsBackToTheTables() {
    const PgFixture::Account owner = m_fx->account(QStringLiteral("Chủ Đông"));
    const PgFixture::Store store = m_fx->store(owner, QStringLiteral("Quán Đông"));
    QVERIFY(store.ok());
    QStringList unnamed;
    // With the owner this makes 82 people, enough to push the account lookup past a single
    // request.
    for (int i = 0; i < 81; ++i) {
        const PgFixture::Account a = m_fx->account(QStringLiteral("Tạm %1").arg(i));
        QVERIFY(a.ok());
        QVERIFY(m_db->exec("INSERT INTO store_members (store_id, user_id, role) VALUES ($1, $2, 'Phục vụ')", {store.id, a.id}).ok);
        unnamed << a.id;
    }
    // Blanks the names in one statement by passing the ids as a PostgreSQL array literal,
    // "{id,id,...}". The owner's id is not in the list, so that name survives.
    QVERIFY(m_db->exec("UPDATE user_accounts SET display_name = '' WHERE id = ANY ($1::uuid[])",
                       {QStringLiteral("{") + unnamed.join(u',') + u'}'}).ok);
    QVERIFY(m_db->exec("DROP FUNCTION public.get_store_staff_directory_v4(uuid)").ok);
    // A new client, so its request counts below cover this listing alone and not the work of
    // earlier slots.
    E2E_AWAIT(signedIn, signInElsewhere(m_backend.get(), owner, store.id));
    const std::shared_ptr<TokenClient> client = *signedIn->value;
    E2E_AWAIT(list, StaffService(client->get()).getStaffList(store.id));
    QCOMPARE(list->value->size(), 82);
    // The function is tried once, and its failure leads to the tables without a second attempt.
    QCOMPARE(client->requestsTo("/rpc/get_store_staff_directory_v4"), 1);
    // Two requests for 82 accounts: the ids are looked up in batches. One request per member would
    // show 82 here.
    QCOMPARE(client->requestsTo("/user_accounts"), 2);
    int numbered = 0;
    for (const StaffMember &m : *list->value) {
        if (m.id == owner.id) {
            QVERIFY(m.isOwner);
            QCOMPARE(m.name, QStringLiteral("Chủ Đông"));
        } else {
            // A member without a name gets a label made of "NV" and a number. Just the common
            // start is checked, as the rest differs from account to account.
            QVERIFY2(m.name.startsWith(QStringLiteral("NV 849")), qPrintable(m.name));
            ++numbered;
        }
    }
    // 81 others among 82 entries also means that the owner is listed exactly once.
    QCOMPARE(numbered, 81);
}

MELVORA_BACKEND_TEST_MAIN(TestE2eStaffRoles)
#include "test_e2e_staff_roles.moc"
