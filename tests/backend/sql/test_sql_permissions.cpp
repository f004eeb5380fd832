/*
 * Runs SQL as the members of one store against a Postgres sandbox and checks what the database
 * allows, refuses or silently corrects. Statements under test go through execAs with a role and
 * token claims, while plain exec, which takes neither, prepares rows and reads back what was
 * really stored. A refusal takes one of two shapes: an error with a SQLSTATE such as 42501
 * (insufficient privilege), or a statement that succeeds and affects no rows. The accounts and the
 * store are created once and shared, and Qt Test runs the slots in declaration order, so rows left
 * by one slot are there for the next. Several expected counts rely on that order.
 */
#include <QtTest>

#include "tests/support/pg/pg_claims.h"
#include "tests/support/pg/pg_sandbox.h"

#include <QJsonDocument>

// Who may do what inside one store: the role classifier, the module lookup, the per-key
// settings writers, the log viewer's rows, the guarded staff and membership columns, and who
// may execute which function.
class TestSqlPermissions : public QObject {
    Q_OBJECT

    PgSandbox m_pg;
    // Both pointers lead into m_pg and own nothing. m_pg must stay declared above them so that it
    // is constructed first and destroyed last.
    PgSession *const m_db = &m_pg.db;
    PgFixture *const m_fx = &m_pg.fx;
    // Filled once by initTestCase and shared by the slots below. A slot that changes one of these
    // members' roles has to put it back.
    PgFixture::Account m_owner, m_manager, m_cashier, m_waiter;
    PgFixture::Store m_store;

    // Claims for the account inside m_store only. Cases about another store, or about an account
    // without one, build their claims directly with PgClaims.
    QJsonObject as(const PgFixture::Account &who) const { return PgClaims::store(who.id, m_store.id); }
    // The account is expressed only through the claims: the database role is "authenticated" for
    // owner and waiter alike, so a difference in outcome comes from the database's own rules.
    PgResult run(const PgFixture::Account &who, const QString &sql, const QVariantList &params = {}) const {
        return m_db->execAs("authenticated", as(who), sql, params);
    }
    // Turns the names used in data rows into accounts. Any name other than the first three yields
    // the waiter, so a new role name needs its own branch here.
    const PgFixture::Account &person(const QString &name) const {
        if (name == "owner") return m_owner;
        if (name == "manager") return m_manager;
        if (name == "cashier") return m_cashier;
        return m_waiter;
    }

private Q_SLOTS:
    // Qt Test calls this before the other slots and skips them if a check here fails, so they can
    // take the store and its members for granted.
    void initTestCase() {
        QVERIFY2(m_pg.isReady(), qPrintable(m_pg.error()));
        m_owner = m_fx->account("Chủ");
        m_manager = m_fx->account("Quản lý");
        m_cashier = m_fx->account("Thu ngân");
        m_waiter = m_fx->account("Phục vụ");
        m_store = m_fx->store(m_owner, "Quán quyền");
        QVERIFY(m_store.ok());
        // The roles are deliberately stored in mixed spelling, two as Vietnamese names and one as
        // a plain key. ownStaffRowKeepsRoleModulesAndActivity later expects the exact text
        // "waiter" back.
        QVERIFY(m_fx->addMember(m_store, m_manager, "Quản lý"));
        QVERIFY(m_fx->addMember(m_store, m_cashier, "Thu ngân"));
        QVERIFY(m_fx->addMember(m_store, m_waiter, "waiter"));
    }

    // Builds one row for each entry of a JSON file, where an entry is a pair: the role text and
    // the key expected for it.
    void canonicalRoleFollowsTheSharedCaseTable_data() {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("expected");
        // The environment variable wins. Otherwise the root is found from this source file's own
        // path: /src/tests/backend/sql goes up three levels to /src.
        QString root = qEnvironmentVariable("MELVORA_SOURCE_DIR");
        if (root.isEmpty()) root = QFileInfo(QStringLiteral(__FILE__)).absoluteDir().filePath("../../..");
        QFile file(root + "/tests/support/pg/canonical_role_cases.json");
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
        const QJsonArray cases = QJsonDocument::fromJson(file.readAll()).array();
        // A file that does not parse gives an empty array rather than an error, so the size is
        // checked. At least 41 cases must be present.
        QVERIFY(cases.size() > 40);
        for (const QJsonValue &c : cases)
            QTest::newRow(qPrintable("'" + c[0].toString().replace(u'\t', "\\t").replace(u'\n', "\\n") + "'"))
                << c[0].toString() << c[1].toString();
    }
    void canonicalRoleFollowsTheSharedCaseTable() {
        QFETCH(QString, role);
        QFETCH(QString, expected);
        // The role is bound as a parameter, so quotes, tabs and line breaks reach the function
        // unaltered; only the row's display name has them escaped.
        QCOMPARE(m_db->exec("SELECT app.canonical_role($1)", {role}).scalar().toString(), expected);
    }

    // Each row sets up one source of module rights and lists keys that must open and keys that
    // must stay shut. The refused keys matter as much as the granted ones, since they show that a
    // matching source is not topped up from another.
    void moduleLookupOrder_data() {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QStringList>("setup");  // $1 store, $2 member
        QTest::addColumn<QStringList>("granted");
        QTest::addColumn<QStringList>("refused");
        // "anything" is no real module key, which shows that a manager is let through without a
        // lookup in a list.
        QTest::newRow("manager opens everything") << "Quản lý ca" << QStringList{}
            << QStringList{"log_viewer", "staff", "anything"} << QStringList{};
        QTest::newRow("store role by exact name") << "Thu ngân" << QStringList{}
            << QStringList{"pos", "ban", "table", "report"} << QStringList{"log_viewer", "kho"};
        // Same modules as the row above although the role is stored as "cashier", so the store's
        // role is found through the canonical key when the text differs.
        QTest::newRow("store role by canonical key") << "cashier" << QStringList{}
            << QStringList{"pos", "report"} << QStringList{"kho", "bill_printer"};
        QTest::newRow("store role by case") << "BẾP" << QStringList{}
            << QStringList{"kitchen", "ban"} << QStringList{"pos"};
        // No store role is called "Pha chế", so the member's own staff row decides. $2 ties that
        // row to the member under test.
        QTest::newRow("staff row when no store role matches") << "Pha chế"
            << QStringList{"INSERT INTO staff_members (store_id, id, modules) VALUES ($1, $2, '[\"log_viewer\"]')"}
            << QStringList{"log_viewer"} << QStringList{"pos"};
        // The modules text here is not valid JSON, yet both names must still be found in it, with
        // the comma, blank and brackets stripped.
        QTest::newRow("staff row in loose text") << "Pha chế"
            << QStringList{"INSERT INTO staff_members (store_id, id, modules) VALUES ($1, $2, 'kho, [report]')"}
            << QStringList{"kho", "report"} << QStringList{"pos"};
        // Two settings differ only in the case of one letter. The one spelled like the role opens
        // "finance", and the other must not open "loyalty", so the key is matched
        // case-sensitively.
        QTest::newRow("perm setting of the role text") << "Pha chế"
            << QStringList{"INSERT INTO app_settings (store_id, key, value) VALUES ($1, 'perm_Pha chế', '[\"finance\"]')",
                           "INSERT INTO app_settings (store_id, key, value) VALUES ($1, 'perm_pha chế', '[\"loyalty\"]')"}
            << QStringList{"finance"} << QStringList{"loyalty", "pos"};
        // The setting replaces the built-in set instead of adding to it: "pos" is refused here,
        // while the next row shows the built-in waiter set granting it.
        QTest::newRow("perm setting of the canonical key") << "Phục vụ bàn"
            << QStringList{"INSERT INTO app_settings (store_id, key, value) VALUES ($1, 'perm_waiter', '[\"loyalty\"]')"}
            << QStringList{"loyalty"} << QStringList{"pos"};
        QTest::newRow("built-in set of the canonical role") << "waiter" << QStringList{}
            << QStringList{"pos", "table", "tinhluong"} << QStringList{"log_viewer", "finance"};
        // An empty list counts as no answer, so the search goes on to the later sources. None of
        // them knows this role, and nothing opens.
        QTest::newRow("empty store role list falls through") << "Pha chế"
            << QStringList{"INSERT INTO store_roles (store_id, name, modules) VALUES ($1, 'Pha chế', '[]')"}
            << QStringList{} << QStringList{"pos", "kitchen"};
        // Only "table" is stored, yet "ban" must open too: the two keys name the same module.
        QTest::newRow("table key opens ban") << "Pha chế"
            << QStringList{"INSERT INTO store_roles (store_id, name, modules) VALUES ($1, 'Pha chế', '[\"table\"]')"}
            << QStringList{"ban", "table"} << QStringList{"pos"};
    }
    void moduleLookupOrder() {
        QFETCH(QString, role);
        QFETCH(QStringList, setup);
        QFETCH(QStringList, granted);
        QFETCH(QStringList, refused);
        // Every row gets a fresh store and member, so the roles and settings inserted by one row
        // cannot decide the lookup of another, nor touch m_store.
        const auto owner = m_fx->account("Chủ mô-đun");
        const auto member = m_fx->account("Người dùng mô-đun");
        const auto store = m_fx->store(owner, "Quán mô-đun");
        QVERIFY(store.ok());
        QVERIFY(m_fx->addMember(store, member, role));
        for (const QString &sql : setup) {
            // Postgres rejects a statement given more parameters than it uses, so the member's id
            // is passed only where $2 appears in the text.
            const PgResult r = m_db->exec(sql, sql.contains("$2") ? QVariantList{store.id, member.id} : QVariantList{store.id});
            QVERIFY2(r.ok, qPrintable(r.error));
        }
        // Asks as the member under that store's own token, because the function takes only the
        // module key and must get person and store from the claims.
        const auto has = [&](const QString &key) {
            return m_db->execAs("authenticated", PgClaims::store(member.id, store.id),
                                "SELECT app.member_has_module($1)", {key}).scalar().toBool();
        };
        for (const QString &key : granted) QVERIFY2(has(key), qPrintable(key));
        for (const QString &key : refused) QVERIFY2(!has(key), qPrintable(key));
        // Another store's token never has a module here.
        QVERIFY(!m_db->execAs("authenticated", PgClaims::onboarding(member.id), "SELECT app.member_has_module('ban')")
                     .scalar().toBool());
    }

    // The writer column holds the lowest rank that may write the key: "owner", "manager" (which
    // includes the owner) or "member" for everyone.
    void settingsWritersByKey_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("writer");
        // One of these keys contains Vietnamese letters, so the list is decoded as UTF-8. Latin-1
        // would garble it and test a different key.
        for (const char *k : {"mv_printer_profile_v2", "mv_station_printers_global", "mv_bill_template_cashier",
                              "mv_kitchen_ticket_template_bep_nong", "mv_bar_label_template", "action_perms_Thu ngân",
                              "action_perms_deny_waiter", "perm_waiter", "drive_folder_id", "drive_service_account",
                              "qr_order_settings"})
            QTest::newRow(k) << QString::fromUtf8(k) << "owner";
        // "some_new_key" stands for a key without a rule of its own: it must fall to owner and
        // manager, not to every member.
        for (const char *k : {"shop_address", "module_config_v2", "loyalty_rate", "attendance_radius", "some_new_key"})
            QTest::newRow(k) << QString::fromLatin1(k) << "manager";
        // The one key open to everybody here. Its finer rules depend on the stored value and are
        // covered in printServerClaimTransferAndRelease.
        QTest::newRow("mv_print_server_owner_v1") << "mv_print_server_owner_v1" << "member";
    }
    // Lets three ranks write the key in turn, then has the cashier delete it and the waiter count
    // what is left.
    void settingsWritersByKey() {
        QFETCH(QString, key);
        QFETCH(QString, writer);
        // The service-account key is hidden from every member, so it is replaced by a plain INSERT.
        const QString upsert = "INSERT INTO app_settings (store_id, key, value) VALUES ($1, $2, $3)" +
                               QString(key == "drive_service_account" ? "" : " ON CONFLICT (store_id, key) "
                                                                             "DO UPDATE SET value = EXCLUDED.value");
        // Restates the expected rule in terms of rank. For writer "manager" it gives true for
        // owner and manager and false for the cashier; for "owner" only the owner passes.
        const auto allowed = [&](const QString &who) {
            if (who == "owner") return true;
            if (who == "manager") return writer != "owner";
            return writer == "member";
        };
        // The owner goes first and is always allowed, so the row exists by the time the delete and
        // the read below look for it.
        for (const QString &who : QStringList{"owner", "manager", "cashier"}) {
            const PgResult r = run(person(who), upsert, {m_store.id, key, "\"" + who + "\""});
            QVERIFY2(r.ok == allowed(who), qPrintable(who + ": " + r.error));
            if (!r.ok) QCOMPARE(r.sqlState, QStringLiteral("42501"));
        }
        // A forbidden delete is not an error: the row is merely out of the cashier's reach, so the
        // statement succeeds with 0 rows affected.
        const PgResult removed = run(m_cashier, "DELETE FROM app_settings WHERE store_id = $1 AND key = $2", {m_store.id, key});
        QVERIFY(removed.ok);
        QCOMPARE(removed.affected, writer == "member" ? 1 : 0);
        // Every member reads them, except the service-account key, which only the gateway reads.
        const PgResult read = run(m_waiter, "SELECT count(*) FROM app_settings WHERE store_id = $1 AND key = $2",
                                  {m_store.id, key});
        // Zero is expected for two different reasons: the member key was just deleted by the
        // cashier, and the service-account key exists but is hidden. Every other key must still be
        // there, giving 1.
        QCOMPARE(read.scalar().toInt(), writer == "member" || key == "drive_service_account" ? 0 : 1);
    }

    void driveKeyIsWrittenByTheOwnerAndReadByNoMember() {
        const QString insert = "INSERT INTO app_settings (store_id, key, value) VALUES ($1, 'drive_service_account', $2)";
        // Reads past the member rules with plain exec, the only way here to see the value that is
        // actually stored.
        const auto stored = [&] {
            return m_db->exec("SELECT value FROM app_settings WHERE store_id = $1 AND key = 'drive_service_account'",
                              {m_store.id}).scalar().toString();
        };
        // settingsWritersByKey may already have left a row under this key, in which case this
        // first insert is itself a replacement. It has to succeed either way.
        QVERIFY(run(m_owner, insert, {m_store.id, "{\"private_key\":\"k1\"}"}).ok);
        // A plain INSERT replaces the key the owner cannot see.
        const PgResult replaced = run(m_owner, insert, {m_store.id, "{\"private_key\":\"k2\"}"});
        QVERIFY2(replaced.ok, qPrintable(replaced.error));
        QCOMPARE(stored(), QStringLiteral("{\"private_key\":\"k2\"}"));
        for (const QString &who : QStringList{"owner", "manager", "cashier", "waiter"}) {
            // Searched once by key and once by content, so the secret would also be noticed if it
            // showed up under a different key.
            QCOMPARE(run(person(who), "SELECT count(*) FROM app_settings WHERE key = 'drive_service_account'")
                         .scalar().toInt(), 0);
            QCOMPARE(run(person(who), "SELECT count(*) FROM app_settings WHERE value LIKE '%private_key%'")
                         .scalar().toInt(), 0);
        }
        for (const QString &who : QStringList{"manager", "waiter"}) {
            const PgResult r = run(person(who), insert, {m_store.id, "{\"private_key\":\"" + who + "\"}"});
            QCOMPARE(r.sqlState, QStringLiteral("42501"));
        }
        // The refused writes must leave the owner's second value in place, not merely report an
        // error.
        QCOMPARE(stored(), QStringLiteral("{\"private_key\":\"k2\"}"));
        // The gateway's own reader of the key is not a member's to call.
        for (const QString &who : QStringList{"owner", "cashier"}) {
            // Both ids are real and fit the call, so the 42501 concerns the right to call the
            // function and not its arguments.
            const PgResult r = run(person(who), "SELECT app_gateway.drive_settings($1::uuid, $2::uuid)",
                                   {m_store.id, m_owner.id});
            QCOMPARE(r.sqlState, QStringLiteral("42501"));
        }
    }

    // One long sequence on a single row, where each step starts from the state the previous one
    // left: A claims, B takes over, B goes silent, C recovers, then the row is released. Steps
    // cannot be reordered or dropped on their own.
    void printServerClaimTransferAndRelease() {
        const QString claim = "INSERT INTO app_settings (store_id, key, value) VALUES ($1, 'mv_print_server_owner_v1', $2)";
        // A bare claim only works while no row exists, whereas the upsert can also refresh or take
        // over an existing one. The steps below choose between them on purpose.
        const QString upsert = claim + " ON CONFLICT (store_id, key) DO UPDATE SET value = EXCLUDED.value";
        // The "x" is only a filler for last_seen_at, since the server writes its own time there.
        const auto owner = [](const QString &device, const QString &token) {
            return QString("{\"device_id\":\"%1\",\"claim_token\":\"%2\",\"last_seen_at\":\"x\"}").arg(device, token);
        };
        const auto held = [&] {
            return run(m_waiter, "SELECT value FROM app_settings WHERE store_id = $1 AND key = "
                                 "'mv_print_server_owner_v1'", {m_store.id}).scalar().toString();
        };
        // Reads the current value and deletes only if it is still the same, so a release cannot
        // remove an owner that has changed in between.
        const auto release = [&](const PgFixture::Account &who) {
            return run(who, "DELETE FROM app_settings WHERE store_id = $1 AND key = 'mv_print_server_owner_v1' "
                            "AND value = $2", {m_store.id, held()});
        };
        // Fixes the premise of the steps below: the waiter lacks the right and the manager has it,
        // so their differing outcomes can be put down to it.
        QVERIFY(!run(m_waiter, "SELECT app.member_can('printer.manage_server')").scalar().toBool());
        QVERIFY(run(m_manager, "SELECT app.member_can('printer.manage_server')").scalar().toBool());

        // No owner yet: any member claims.
        QVERIFY(run(m_waiter, claim, {m_store.id, owner("A", "t1")}).ok);
        // 23505 is a unique violation: the cashier was allowed to try, but the row for this store
        // and key already exists.
        QCOMPARE(run(m_cashier, claim, {m_store.id, owner("B", "t2")}).sqlState, QStringLiteral("23505"));
        // The owner's heartbeat keeps device and token: open to every member.
        const PgResult beat = run(m_waiter, upsert, {m_store.id, owner("A", "t1")});
        QVERIFY2(beat.ok, qPrintable(beat.error));
        // Taking over a live owner, or releasing it, needs the right.
        const PgResult taken = run(m_waiter, upsert, {m_store.id, owner("B", "t2")});
        QCOMPARE(taken.sqlState, QStringLiteral("42501"));
        QCOMPARE(taken.error, QStringLiteral("PRINT_SERVER_RIGHT_REQUIRED"));
        // Same device but a new token also counts as a takeover, so the token cannot be swapped by
        // just naming the device that holds the claim.
        QCOMPARE(run(m_waiter, upsert, {m_store.id, owner("A", "t9")}).sqlState, QStringLiteral("42501"));
        QCOMPARE(release(m_waiter).sqlState, QStringLiteral("42501"));
        // The three refused attempts must have left device A as the holder before the manager
        // takes over.
        QVERIFY(held().contains("\"device_id\":\"A\""));
        QVERIFY(run(m_manager, upsert, {m_store.id, owner("B", "t2")}).ok);
        QVERIFY(held().contains("\"device_id\":\"B\""));

        // A silent owner (no heartbeat for more than 45 s of the server's time) is recovered by any member.
        QVERIFY(m_db->exec("SET session_replication_role = replica").ok);
        // With session_replication_role set to replica, ordinary triggers do not fire, so the old
        // time is stored as given instead of being stamped over. 46 seconds is just past the
        // 45-second limit. The column is text, hence the casts to jsonb and back.
        const PgResult aged = m_db->exec("UPDATE app_settings SET value = jsonb_set(value::jsonb, '{last_seen_at}', "
                                         "to_jsonb(app.utc_iso(now() - interval '46 seconds')))::text "
                                         "WHERE store_id = $1 AND key = 'mv_print_server_owner_v1'", {m_store.id});
        // Switched back before the update's result is checked, because a failing check leaves the
        // function at once and the session would go on with its triggers off.
        QVERIFY(m_db->exec("SET session_replication_role = origin").ok);
        QCOMPARE(aged.affected, 1);
        // The same kind of takeover that was refused to this waiter above; only the age of the
        // heartbeat has changed.
        const PgResult recovered = run(m_waiter, upsert, {m_store.id, owner("C", "t3")});
        QVERIFY2(recovered.ok, qPrintable(recovered.error));
        QVERIFY(held().contains("\"device_id\":\"C\""));

        // The server stamps its own time into the row, so a release names the value as read back.
        const PgResult stale = run(m_manager, "DELETE FROM app_settings WHERE store_id = $1 AND key = "
                                              "'mv_print_server_owner_v1' AND value = $2", {m_store.id, owner("C", "t3")});
        QCOMPARE(stale.affected, 0);
        // C is a live owner again, so the waiter is refused although release passes the exact
        // value. The manager's release then leaves the key free.
        QCOMPARE(release(m_waiter).sqlState, QStringLiteral("42501"));
        QCOMPARE(release(m_manager).affected, 1);
    }

    // The last column is the SQLSTATE expected, and rows that leave it empty expect the write to
    // go through. 22023 means an invalid parameter value.
    void templatesRefuseAPaymentKey_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("sqlState");
        // The key sits one level down inside "qr" here and at the top level in the next row, so
        // the check has to look into nested objects too.
        QTest::newRow("bill template with key") << "mv_bill_template_cashier" << "{\"qr\":{\"sepayApiKey\":\"sk_live\"}}" << "22023";
        QTest::newRow("kitchen template with key") << "mv_kitchen_ticket_template_bar" << "{\"sepayApiKey\":\" x \"}" << "22023";
        // A value made only of blanks is no key and passes, while " x " in the row above is
        // refused despite its blanks.
        QTest::newRow("empty key") << "mv_bill_template_cashier" << "{\"sepayApiKey\":\"  \"}" << "";
        // Text that cannot be parsed as JSON is accepted even though it mentions the name, and the
        // next row shows that keys other than templates are not checked at all.
        QTest::newRow("not JSON") << "mv_bar_label_template" << "sepayApiKey=abc" << "";
        QTest::newRow("other key") << "shop_address" << "{\"sepayApiKey\":\"abc\"}" << "";
    }
    void templatesRefuseAPaymentKey() {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, sqlState);
        // Written as the owner, who may write settings of every rank, so a refusal here is due to
        // the content and not to the person.
        const PgResult r = run(m_owner, "INSERT INTO app_settings (store_id, key, value) VALUES ($1, $2, $3) "
                                        "ON CONFLICT (store_id, key) DO UPDATE SET value = EXCLUDED.value",
                               {m_store.id, key, value});
        QCOMPARE(r.sqlState, sqlState);
        if (!sqlState.isEmpty()) QCOMPARE(r.error, QStringLiteral("SECRET_IN_TEMPLATE"));
    }

    // The manager writes only the setting, and the store's own name must follow it. Both are then
    // tried by a cashier, whose updates reach no row.
    void shopNameAlsoRenamesTheStore() {
        QVERIFY(run(m_manager, "INSERT INTO app_settings (store_id, key, value) VALUES ($1, 'shop_name', 'Quán Mới Tên') "
                               "ON CONFLICT (store_id, key) DO UPDATE SET value = EXCLUDED.value", {m_store.id}).ok);
        QCOMPARE(m_db->exec("SELECT name FROM stores WHERE id = $1", {m_store.id}).scalar().toString(), QStringLiteral("Quán Mới Tên"));
        // A cashier can rename neither.
        QVERIFY(!run(m_cashier, "UPDATE app_settings SET value = 'Khác' WHERE store_id = $1 AND key = 'shop_name'",
                     {m_store.id}).affected);
        QCOMPARE(run(m_cashier, "UPDATE stores SET name = 'Khác' WHERE id = $1", {m_store.id}).affected, 0);
        QCOMPARE(m_db->exec("SELECT name FROM stores WHERE id = $1", {m_store.id}).scalar().toString(), QStringLiteral("Quán Mới Tên"));
    }

    // Covers who may add log lines, who may see them, and which survive clearing. The exact counts
    // assume that no earlier slot logged anything in m_store.
    void logsGoToAnyOwnStoreAndOnlyTechnicalRowsAreCleared() {
        const auto other = m_fx->store(m_owner, "Quán thứ hai");
        QVERIFY(other.ok());
        const QString insert = "INSERT INTO app_logs (store_id, device_id, level, tag, message) VALUES ($1, 'PC-1', 'INFO', $2, 'm')";
        // Lines queued under an earlier store go up with the current store's token.
        QVERIFY(m_db->execAs("authenticated", PgClaims::store(m_owner.id, other.id), insert, {m_store.id, "system"}).ok);
        // This account belongs to no store, which separates "any store of one's own" from "any
        // store at all".
        const auto stranger = m_fx->account("Không phải thành viên");
        QCOMPARE(m_db->execAs("authenticated", PgClaims::onboarding(stranger.id), insert, {m_store.id, "system"}).sqlState,
                 QStringLiteral("42501"));
        // Tags chosen around the rule for clearing: two that must be kept, one differing from
        // "action" only by case, one null and one ordinary.
        for (const QVariant &tag : {QVariant("action"), QVariant("PAYROLL_STAFF_CONFIRM"), QVariant("Action"), QVariant(),
                                    QVariant("printer")})
            QVERIFY(run(m_cashier, insert, {m_store.id, tag}).ok);

        // The rows exist but are invisible to a cashier, so reading gives 0 and the delete below
        // affects 0, neither with an error.
        QCOMPARE(run(m_cashier, "SELECT count(*) FROM app_logs").scalar().toInt(), 0);
        QCOMPARE(run(m_cashier, "DELETE FROM app_logs WHERE store_id = $1", {m_store.id}).affected, 0);
        // One "system" row from the owner plus five from the cashier make 6.
        QCOMPARE(run(m_manager, "SELECT count(*) FROM app_logs WHERE store_id = $1", {m_store.id}).scalar().toInt(), 6);
        // "system", "Action", the null tag and "printer" go, which makes 4. "Action" is among
        // them, so the protected tag is compared with its case.
        QCOMPARE(run(m_owner, "DELETE FROM app_logs WHERE store_id = $1", {m_store.id}).affected, 4);
        // string_agg skips nulls and would not show a surviving null tag; the count of 4 above
        // covers that. The expected order puts capitals before small letters, as a byte-order
        // collation does.
        const PgResult kept = m_db->exec("SELECT string_agg(tag, ',' ORDER BY tag) FROM app_logs WHERE store_id = $1", {m_store.id});
        QCOMPARE(kept.scalar().toString(), QStringLiteral("PAYROLL_STAFF_CONFIRM,action"));
    }

    void bugReportsAreWriteOnlyAndOpen() {
        // The report is sent without a login and asks for status "closed". The insert is accepted,
        // but the stored status must still be "open".
        const PgResult r = m_db->execAs("anon", PgClaims::anon(),
            "INSERT INTO bug_reports (user_id, store_id, description, device_info, screen_name, status) "
            "VALUES ('', '', '[bug] hỏng', '{\"app_version\":\"1.0.0\"}', 'Settings > Gửi phản hồi', 'closed')");
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(m_db->exec("SELECT status FROM bug_reports WHERE description = '[bug] hỏng'").scalar().toString(),
                 QStringLiteral("open"));
        // An error, not an empty result: reading is denied outright, for the owner of a store as
        // much as for a visitor.
        QCOMPARE(m_db->execAs("anon", PgClaims::anon(), "SELECT * FROM bug_reports").sqlState, QStringLiteral("42501"));
        QCOMPARE(run(m_owner, "SELECT * FROM bug_reports").sqlState, QStringLiteral("42501"));
    }

    void versionsAreReadOnly() {
        QVERIFY(m_db->exec("INSERT INTO app_versions (platform, version_name, build_number) VALUES ('windows', '1.0.1', 2)").ok);
        // The newest version is the one with the highest build number, so 1.0.1 is expected as
        // long as no windows row has a build above 2.
        const PgResult read = m_db->execAs("anon", PgClaims::anon(),
            "SELECT version_name FROM app_versions WHERE platform = 'windows' ORDER BY build_number DESC LIMIT 1");
        QCOMPARE(read.scalar().toString(), QStringLiteral("1.0.1"));
        QCOMPARE(m_db->execAs("anon", PgClaims::anon(),
                              "INSERT INTO app_versions (platform, version_name, build_number) VALUES ('windows', '9', 9)").sqlState,
                 QStringLiteral("42501"));
        QCOMPARE(run(m_owner, "UPDATE app_versions SET is_force_update = true").sqlState, QStringLiteral("42501"));
    }

    // Follows one staff row through its insert, its update and a manager's edit. Guarded columns
    // react in two ways: role, modules and activity are quietly kept while the rest of the write
    // goes through, but a name makes the whole statement fail.
    void ownStaffRowKeepsRoleModulesAndActivity() {
        // The waiter tries to become an active-looking manager with an extra module and to switch
        // the row off, together with a harmless change of phone. Only the phone may take effect.
        const PgResult upsert = run(m_waiter,
            "INSERT INTO staff_members (store_id, id, phone, role, modules, is_active) "
            "VALUES ($1, $2, '0901', 'manager', '[\"log_viewer\"]', false) "
            "ON CONFLICT (store_id, id) DO UPDATE SET phone = EXCLUDED.phone, role = EXCLUDED.role, "
            "modules = EXCLUDED.modules, is_active = EXCLUDED.is_active",
            {m_store.id, m_waiter.id});
        QVERIFY2(upsert.ok, qPrintable(upsert.error));
        // concat_ws drops nulls, which would shift the fields, so name and modules are replaced by
        // "-" when null. "-|0901|waiter|-|t" reads as no name, the phone, the role, no modules,
        // active.
        const QString rowSql = "SELECT concat_ws('|', coalesce(name, '-'), phone, role, coalesce(modules, '-'), is_active) "
                               "FROM staff_members WHERE store_id = $1 AND id = $2";
        QCOMPARE(m_db->exec(rowSql, {m_store.id, m_waiter.id}).scalar().toString(), QStringLiteral("-|0901|waiter|-|t"));
        QVERIFY(!m_db->execAs("authenticated", as(m_waiter), "SELECT app.member_has_module('log_viewer')").scalar().toBool());

        // The second upsert goes through the update path and is kept the same way.
        QVERIFY(run(m_waiter, "UPDATE staff_members SET phone = '0902', role = 'owner', modules = '[\"staff\"]', "
                              "is_active = false WHERE store_id = $1 AND id = $2", {m_store.id, m_waiter.id}).affected == 1);
        QCOMPARE(m_db->exec(rowSql, {m_store.id, m_waiter.id}).scalar().toString(), QStringLiteral("-|0902|waiter|-|t"));
        // The name is the server's: a member's own write of it is refused, on either path.
        QCOMPARE(run(m_waiter, "UPDATE staff_members SET name = 'Tên mới' WHERE store_id = $1 AND id = $2",
                     {m_store.id, m_waiter.id}).sqlState, QStringLiteral("42501"));
        QCOMPARE(run(m_waiter, "INSERT INTO staff_members (store_id, id, name) VALUES ($1, $2, 'Tên tự đặt') "
                               "ON CONFLICT (store_id, id) DO UPDATE SET name = EXCLUDED.name", {m_store.id, m_waiter.id}).sqlState,
                 QStringLiteral("42501"));
        // Neither refused write may have changed the row, the phone included.
        QCOMPARE(m_db->exec(rowSql, {m_store.id, m_waiter.id}).scalar().toString(), QStringLiteral("-|0902|waiter|-|t"));

        // Gives the cashier a row, so the update below returns 0 because it belongs to somebody
        // else and not because it is missing.
        QVERIFY(m_db->exec("INSERT INTO staff_members (store_id, id, name) VALUES ($1, $2, 'Thu ngân A')",
                           {m_store.id, m_cashier.id}).ok);
        QCOMPARE(run(m_waiter, "UPDATE staff_members SET name = 'x' WHERE store_id = $1 AND id = $2",
                     {m_store.id, m_cashier.id}).affected, 0);
        // An insert has no existing row to hide, so writing under another member's id ends in an
        // error where the update just above affected nothing.
        QCOMPARE(run(m_waiter, "INSERT INTO staff_members (store_id, id, name) VALUES ($1, $2, 'mạo danh')",
                     {m_store.id, m_manager.id}).sqlState, QStringLiteral("42501"));
        // The waiter's own row is covered by this condition as well, so members cannot delete even
        // themselves.
        QCOMPARE(run(m_waiter, "DELETE FROM staff_members WHERE store_id = $1", {m_store.id}).affected, 0);

        // The same three columns are open to a manager. Nothing below restores them, so the
        // waiter's staff row stays inactive for the slots that follow.
        QVERIFY(run(m_manager, "UPDATE staff_members SET role = 'Thu ngân', modules = '[\"kho\"]', is_active = false "
                               "WHERE store_id = $1 AND id = $2", {m_store.id, m_waiter.id}).affected == 1);
        QCOMPARE(m_db->exec(rowSql, {m_store.id, m_waiter.id}).scalar().toString(),
                 QStringLiteral("-|0902|Thu ngân|[\"kho\"]|f"));
    }

    // An outcome of "0" means the editor cannot reach the target row at all, while 42501 means the
    // row is reachable but the new role is not theirs to give.
    void membershipEditsFollowTheRoleRules_data() {
        QTest::addColumn<QString>("editor");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("newRole");
        QTest::addColumn<QString>("outcome");  // "1", "0" or a SQLSTATE
        QTest::newRow("manager moves a waiter") << "manager" << "waiter" << "Bếp" << "1";
        QTest::newRow("manager may not make a manager") << "manager" << "waiter" << "Quản lý" << "42501";
        // Owner is tried under two spellings, here and in "owner may not make an owner", so the
        // rule must work on the role's meaning and not on one text.
        QTest::newRow("manager may not make an owner") << "manager" << "waiter" << "Chủ quán" << "42501";
        // There is a single manager account, so editor and target are the same person: this also
        // shows that managers cannot change their own role.
        QTest::newRow("manager may not touch a manager") << "manager" << "manager" << "Bếp" << "0";
        QTest::newRow("owner promotes to manager") << "owner" << "waiter" << "Quản lý" << "1";
        QTest::newRow("owner may not make an owner") << "owner" << "waiter" << "owner" << "42501";
        QTest::newRow("nobody edits the owner row") << "owner" << "owner" << "Bếp" << "0";
        QTest::newRow("cashier edits nothing") << "cashier" << "waiter" << "Bếp" << "0";
    }
    void membershipEditsFollowTheRoleRules() {
        QFETCH(QString, editor);
        QFETCH(QString, target);
        QFETCH(QString, newRole);
        QFETCH(QString, outcome);
        const QString roleSql = "SELECT role FROM store_members WHERE store_id = $1 AND user_id = $2";
        // Remembered for two uses: as the expected value after a refused edit, and to restore the
        // role at the end.
        const QString before = m_db->exec(roleSql, {m_store.id, person(target).id}).scalar().toString();
        const PgResult r = run(person(editor), "UPDATE store_members SET role = $3 WHERE store_id = $1 AND user_id = $2",
                               {m_store.id, person(target).id, newRole});
        // A row count is one character long and a SQLSTATE has five, which is how the two kinds of
        // outcome are told apart.
        if (outcome.size() == 1) {
            QVERIFY2(r.ok, qPrintable(r.error));
            QCOMPARE(r.affected, outcome.toInt());
        } else {
            QCOMPARE(r.sqlState, outcome);
        }
        QCOMPARE(m_db->exec(roleSql, {m_store.id, person(target).id}).scalar().toString(), outcome == "1" ? newRole : before);
        // Puts the role back so that the next row, and the later slots that use this member, start
        // from the same membership.
        QVERIFY(m_db->exec("UPDATE store_members SET role = $3 WHERE store_id = $1 AND user_id = $2",
                           {m_store.id, person(target).id, before}).ok);
    }

    void membershipOwnerFlagAndKeysAreImmutable() {
        // Tried as the owner, the highest rank in the store, so a refusal here holds for the ranks
        // below too. Each statement uses both $1 and $2, which lets one parameter list serve them
        // all.
        for (const char *sql : {"UPDATE store_members SET is_owner = true WHERE user_id = $2 AND store_id = $1",
                                "UPDATE store_members SET user_id = $2 WHERE store_id = $1",
                                "INSERT INTO store_members (store_id, user_id) VALUES ($1, $2)",
                                "DELETE FROM store_members WHERE store_id = $1 AND user_id = $2"})
            QCOMPARE(run(m_owner, QString::fromLatin1(sql), {m_store.id, m_waiter.id}).sqlState, QStringLiteral("42501"));
    }

    // The role editor's records: written by the people who edit roles, under their own name,
    // about the store's own people; a member below them forges none.
    void permissionLogsNameTheirRealAuthor() {
        const QString insert = "INSERT INTO staff_perm_logs (store_id, by_user, target_user, action, detail) "
                               "VALUES ($1, $2, $3, 'role_change', '{}')";
        // The waiter is a real target, so it is the cashier's rank that is refused. In the next
        // line the rank is sufficient and the target "x", who is nobody in the store, is the
        // reason.
        QCOMPARE(run(m_cashier, insert, {m_store.id, m_owner.id, m_waiter.id}).sqlState, QStringLiteral("42501"));
        QCOMPARE(run(m_manager, insert, {m_store.id, m_owner.id, "x"}).sqlState, QStringLiteral("42501"));
        QVERIFY(run(m_manager, insert, {m_store.id, m_owner.id, m_waiter.id}).ok);
        // The manager named the owner as author, but the row must carry the manager's own id, so
        // the author comes from the token and not from the statement.
        QCOMPARE(m_db->exec("SELECT by_user FROM staff_perm_logs WHERE store_id = $1", {m_store.id}).scalar().toString(),
                 m_manager.id);
        QCOMPARE(run(m_cashier, "SELECT count(*) FROM staff_perm_logs").scalar().toInt(), 0);
        // Only one of the three inserts was accepted. The cashier sees 0 of it, and even the
        // manager cannot delete it.
        QCOMPARE(run(m_manager, "SELECT count(*) FROM staff_perm_logs").scalar().toInt(), 1);
        QCOMPARE(run(m_manager, "DELETE FROM staff_perm_logs").sqlState, QStringLiteral("42501"));
    }

    void shiftConfigsAreSeededOnceByAnyMember() {
        const QString insert = "INSERT INTO store_shift_configs (store_id, name, start_hour, start_minute, end_hour, end_minute) "
                               "VALUES ($1, $2, 6, 0, 14, 0)";
        // Allowed to the waiter only because the store has no shift yet.
        QVERIFY(run(m_waiter, insert, {m_store.id, "Ca sáng"}).ok);
        // The identical statement by the same member now fails, since one shift exists; from here
        // on adding takes a manager.
        QCOMPARE(run(m_waiter, insert, {m_store.id, "Ca chiều"}).sqlState, QStringLiteral("42501"));
        QVERIFY(run(m_manager, insert, {m_store.id, "Ca chiều"}).ok);
        // The manager has the right, so this failure is the unique rule: a shift name may occur
        // once in a store.
        QCOMPARE(run(m_manager, insert, {m_store.id, "Ca sáng"}).sqlState, QStringLiteral("23505"));
    }

    // Lists functions by full signature with one flag per database role. A function that gets a
    // new argument has to be changed here too, since the signature identifies it.
    void functionsAreExecutableOnlyByTheirCallers_data() {
        QTest::addColumn<QString>("function");
        QTest::addColumn<bool>("anon");
        QTest::addColumn<bool>("authenticated");
        QTest::addColumn<bool>("authenticator");
        // The flags follow the column order: anon, authenticated, authenticator.
        const auto row = [](const char *f, bool a, bool u, bool g) { QTest::newRow(f) << QString::fromLatin1(f) << a << u << g; };
        row("public.verify_user_login_v4(text,text)", true, true, false);
        row("public.register_user_account_v4(text,text,text,text)", true, true, false);
        row("public.change_temp_password_v1(text,text,text,text)", true, true, false);
        row("app_write.shop_registrations(jsonb,text,text)", true, true, false);
        row("public.create_store_with_owner_v4(text,text)", false, true, false);
        row("public.join_store_by_code_v4(text)", false, true, false);
        row("public.has_user_quick_pin_v4()", false, true, false);
        row("public.set_user_quick_pin_v4(text)", false, true, false);
        row("public.verify_manager_quick_pin_v4(uuid,text)", false, true, false);
        row("public.change_user_password_v4(text,text,text)", false, true, false);
        row("public.update_my_display_name_v4(text)", false, true, false);
        // Three times false means that none of the three roles may call it directly. The same
        // holds for the app_private entries.
        row("app.hit_rate(text,text,integer,interval)", false, false, false);
        row("app_private.check_credentials(text,text,text)", false, false, false);
        row("app_auth.check_login(text,text)", false, false, true);
        row("app_auth.rotate_refresh(text,text)", false, false, true);
        row("app_auth.note_access_use(text)", false, false, true);
        row("app_auth.unused_access_tokens()", false, false, true);
        row("app_gateway.storage_put(text,text,uuid,uuid,text,bigint,text,boolean,boolean,boolean)", false, false, true);
        row("app_gateway.storage_remove(text,text[],uuid)", false, false, true);
        row("app_gateway.realtime_changes(bigint[])", false, false, true);
        row("app_gateway.memberships(uuid[],uuid[])", false, false, true);
        row("app_private.replay(text,uuid,text)", false, false, false);
        row("app_private.successor_token(text)", false, false, false);
        row("app_auth.issue_refresh(uuid,uuid,text)", false, false, true);
    }
    void functionsAreExecutableOnlyByTheirCallers() {
        QFETCH(QString, function);
        QFETCH(bool, anon);
        QFETCH(bool, authenticated);
        QFETCH(bool, authenticator);
        // The cast fails for an unknown signature, so a renamed or altered function is reported as
        // such before its privileges are compared.
        QVERIFY2(m_db->exec("SELECT $1::regprocedure", {function}).ok, "no such function");
        // Calling a function takes EXECUTE on it and USAGE on its schema, so both must hold.
        // Execute rights alone in a closed schema count as not callable.
        const QString sql = "SELECT has_function_privilege($1, $2::regprocedure, 'EXECUTE') "
                            "AND has_schema_privilege($1, (SELECT pronamespace FROM pg_proc WHERE oid = $2::regprocedure), 'USAGE')";
        QCOMPARE(m_db->exec(sql, {"anon", function}).scalar().toBool(), anon);
        QCOMPARE(m_db->exec(sql, {"authenticated", function}).scalar().toBool(), authenticated);
        // The gateway's login role switches to anon/authenticated but inherits neither.
        QCOMPARE(m_db->exec(sql, {"authenticator", function}).scalar().toBool(), authenticator);
    }

    // Catches functions that the table above does not list. A null proacl means the default
    // privileges still apply, and for functions these let everyone execute; grantee 0 is PUBLIC.
    void noFunctionIsExecutableByPublic() {
        const PgResult r = m_db->exec(
            "SELECT string_agg(p.oid::regprocedure::text, ', ') FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace "
            "WHERE n.nspname IN ('public', 'app', 'app_write', 'app_auth', 'app_gateway') AND p.prokind = 'f' "
            "AND (p.proacl IS NULL OR EXISTS (SELECT 1 FROM aclexplode(p.proacl) a WHERE a.grantee = 0 "
            "AND a.privilege_type = 'EXECUTE'))");
        // Checked first so that a failed query is not taken for a clean result. string_agg over no
        // rows is null, which is the passing case; otherwise the text lists the functions
        // concerned.
        QVERIFY(r.ok);
        QVERIFY2(r.scalar().isNull(), qPrintable(r.scalar().toString()));
    }
};

// Needs no GUI, so it also runs without a display. The class is defined in this .cpp, which is why
// moc's output is included after it.
QTEST_GUILESS_MAIN(TestSqlPermissions)
#include "test_sql_permissions.moc"
