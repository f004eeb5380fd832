/*
 * Runs the SQL functions that create and join stores on a live PostgreSQL database, and checks
 * both the JSON they answer and the rows they leave. Tests make their accounts and stores through
 * the fixture, send a request under chosen claims with call(), reduce the answer to one word with
 * code(), and then read the tables directly through m_db. One sandbox serves the whole run and
 * nothing is emptied between tests. For that reason counts are filtered by owner, user or store,
 * compared with a count taken just before the call, or only required to be above zero.
 */
#include <QtTest>

#include "tests/support/pg/pg_claims.h"
#include "tests/support/pg/pg_sandbox.h"

#include <QRegularExpression>
#include <QUuid>

// Creating a store (with its seeded defaults) and joining one by its code.
class TestSqlStoreFunctions : public QObject {
    Q_OBJECT

    PgSandbox m_pg;
    // Both pointers lead into m_pg, so m_pg has to stay declared above them: members are
    // initialised in declaration order.
    PgSession *const m_db = &m_pg.db;
    PgFixture *const m_fx = &m_pg.fx;

    // The role claim does double duty: it picks the database role for the call and also travels
    // inside the claims. A database error becomes an object with sql_error and sql_state but no
    // success or error_code, so code() turns it into an empty string and a comparison with an
    // expected code fails.
    QJsonObject call(const QJsonObject &claims, const QString &fn, const QJsonObject &args = {}) {
        const PgResult r = m_db->rpcAs(claims.value("role").toString(), claims, fn, args);
        return r.ok ? r.object() : QJsonObject{{"sql_error", r.error}, {"sql_state", r.sqlState}};
    }
    // Gives "OK" on success and the function's own error_code otherwise. Missing fields read as
    // false and as an empty string, so a malformed answer never passes for "OK".
    static QString code(const QJsonObject &answer) {
        return answer.value("success").toBool() ? QStringLiteral("OK") : answer.value("error_code").toString();
    }
    // The query must take the store id as $1 and name its one text column r. A column under
    // another name would come back as empty strings, not as an error.
    QStringList rows(const QString &sql, const QString &storeId) {
        QStringList out;
        for (const QJsonValue &row : m_db->exec(sql, {storeId}).rows) out << row.toObject().value("r").toString();
        return out;
    }

private Q_SLOTS:
    // When this check fails, Qt Test skips the test functions, so none of them runs against a
    // sandbox that did not start.
    void initTestCase() {
        QVERIFY2(m_pg.isReady(), qPrintable(m_pg.error()));
    }

    // A retry after a lost answer sends the same key: one store, the first answer again.
    void storeCreationWithAKeyHappensOnce() {
        const auto owner = m_fx->account("Chủ mạng chập chờn");
        const QJsonObject claims = PgClaims::onboarding(owner.id);
        // The same object is sent three times below, so the only thing that differs in the third
        // call is the account behind the claims.
        const QJsonObject args{{"p_store_name", "Quán Mưa"}, {"p_request_key", "sheet-1:Quán Mưa"}};
        const QJsonObject first = call(claims, "create_store_with_owner_v4", args);
        QCOMPARE(code(first), QStringLiteral("OK"));
        // A first answer lacks the field altogether; it is not merely false. A client can
        // therefore take its presence as the sign of a repeat.
        QVERIFY(!first.contains("is_replay"));
        const QJsonObject again = call(claims, "create_store_with_owner_v4", args);
        QCOMPARE(code(again), QStringLiteral("OK"));
        QCOMPARE(again.value("is_replay").toBool(), true);
        QCOMPARE(again.value("store_id").toString(), first.value("store_id").toString());
        QCOMPARE(again.value("store_code").toString(), first.value("store_code").toString());
        // The same key under another account is that account's own.
        const auto other = m_fx->account("Người khác");
        const QJsonObject theirs = call(PgClaims::onboarding(other.id), "create_store_with_owner_v4", args);
        QCOMPARE(code(theirs), QStringLiteral("OK"));
        QVERIFY(theirs.value("store_id").toString() != first.value("store_id").toString());
        // Still one row for this owner after the repeat. The store made under the other account
        // has another owner_user_id and is not counted here.
        QCOMPARE(m_db->exec("SELECT count(*) FROM stores WHERE owner_user_id = $1", {owner.id}).scalar().toInt(), 1);
        // A new key (or none, as before) is a new store.
        QCOMPARE(code(call(claims, "create_store_with_owner_v4", {{"p_store_name", "Quán Mưa"}})), QStringLiteral("OK"));
        // One store from the keyed calls plus one from the call without a key makes 2. The equal
        // name does not stop it, so a name need not be unique for an owner.
        QCOMPARE(m_db->exec("SELECT count(*) FROM stores WHERE owner_user_id = $1", {owner.id}).scalar().toInt(), 2);
    }

    void createdStoreHasOwnerAndDefaults() {
        const auto owner = m_fx->account("Chủ mới");
        const QJsonObject a = call(PgClaims::onboarding(owner.id), "create_store_with_owner_v4",
                                   {{"p_store_name", "  Cà phê Góc Phố  "}});
        QCOMPARE(code(a), QStringLiteral("OK"));
        const QString store = a.value("store_id").toString();
        // The name was sent with two blanks on each side and must come back without them.
        QCOMPARE(a.value("store_name").toString(), QStringLiteral("Cà phê Góc Phố"));
        QVERIFY(QRegularExpression("^MV-[A-Z0-9]{4}$").match(a.value("store_code").toString()).hasMatch());

        // concat_ws writes a boolean as t or f and leaves out NULL columns. A missing value would
        // therefore shorten the string and fail the comparison. The display name is expected to be
        // the one of the account.
        QCOMPARE(rows("SELECT concat_ws('|', user_id, role, is_owner, display_name) r FROM store_members WHERE store_id = $1", store),
                 QStringList{owner.id + "|owner|t|Chủ mới"});
        QCOMPARE(rows("SELECT concat_ws('|', owner_user_id, store_code) r FROM stores WHERE id = $1", store),
                 QStringList{owner.id + "|" + a.value("store_code").toString()});
        QCOMPARE(rows("SELECT concat_ws('|', name, type, icon, is_system) r FROM finance_categories WHERE store_id = $1 "
                      "ORDER BY type DESC, created_at, name", store).size(), 8);
        QStringList categories = rows("SELECT concat_ws('|', name, type, icon, is_system) r FROM finance_categories "
                                      "WHERE store_id = $1 ORDER BY r", store);
        QStringList expectedCategories{
            "Doanh thu bán hàng|income|🛒|t", "Thu khác|income|💰|f", "Nhập hàng|expense|📦|t",
            "Điện - Nước|expense|💡|f", "Thuê mặt bằng|expense|🏠|f", "Lương nhân viên|expense|👷|f",
            "Marketing|expense|📣|f", "Chi khác|expense|💸|f"};
        // The order of accented names depends on the database collation, so the lists are not
        // compared position by position. Equal sizes, 8 and 8, with each of the 8 different
        // expected strings present, leave no room for an extra category.
        QCOMPARE(categories.size(), expectedCategories.size());
        for (const QString &c : expectedCategories) QVERIFY2(categories.contains(c), qPrintable(c));

        // Here sort_order fixes the sequence, so whole lists can be compared. The modules are
        // matched as text, which means that even an added blank after a comma would fail.
        QCOMPARE(rows("SELECT concat_ws('|', name, icon, color, modules) r FROM store_roles WHERE store_id = $1 "
                      "ORDER BY sort_order", store),
                 QStringList({"Thu ngân|point_of_sale|#1E40AF|[\"pos\",\"ban\",\"report\"]",
                              "Nhân viên|person|#065F46|[\"ban\"]",
                              "Bếp|kitchen|#92400E|[\"kitchen\",\"ban\"]"}));
        QCOMPARE(rows("SELECT key || '=' || value r FROM app_settings WHERE store_id = $1 ORDER BY key", store),
                 QStringList({"loyalty_rate=10000", "module_config_v2=[\"pos\",\"report\",\"finance\",\"kho\"]",
                              "receipt_enabled=false", "tax_rate=0"}));
    }

    // Each statement repeats a default that createdStoreHasOwnerAndDefaults finds in a new store.
    // If a seeded name or key changes there, it has to change here too, or the insert would no
    // longer meet an existing row.
    void deviceSeedingAfterTheServerFailsHarmlessly_data() {
        QTest::addColumn<QString>("insert");
        QTest::addColumn<QString>("table");
        QTest::newRow("category") << "INSERT INTO finance_categories (store_id, name, type, icon, is_system) "
                                     "VALUES ($1, 'Doanh thu bán hàng', 'income', '🛒', true)" << "finance_categories";
        QTest::newRow("role") << "INSERT INTO store_roles (store_id, name, icon, color, modules) "
                                 "VALUES ($1, 'Thu ngân', 'point_of_sale', '#1E40AF', '[\"pos\",\"ban\",\"report\"]')"
                              << "store_roles";
        QTest::newRow("setting, plain insert") << "INSERT INTO app_settings (store_id, key, value) VALUES ($1, 'tax_rate', '0')"
                                               << "app_settings";
    }
    void deviceSeedingAfterTheServerFailsHarmlessly() {
        QFETCH(QString, insert);
        QFETCH(QString, table);
        const auto owner = m_fx->account("Chủ gieo");
        const auto s = m_fx->store(owner, "Quán gieo");
        QVERIFY(s.ok());
        // A table name cannot be a bound parameter, so it is put into the text. arg() replaces
        // only %1 and leaves $1 for the store id.
        const QString countSql = QStringLiteral("SELECT count(*) FROM %1 WHERE store_id = $1").arg(table);
        const int before = m_db->exec(countSql, {s.id}).scalar().toInt();
        // Runs under the role and claims of the store's owner, as a signed-in device would, while
        // the counts around it use the test's own session.
        const PgResult r = m_db->execAs("authenticated", PgClaims::store(owner.id, s.id), insert, {s.id});
        // 23505 is PostgreSQL's unique violation. Comparing the exact state tells a duplicate
        // apart from a refusal for lack of rights, which would also leave the count unchanged.
        QCOMPARE(r.sqlState, QStringLiteral("23505"));
        QCOMPARE(m_db->exec(countSql, {s.id}).scalar().toInt(), before);
        // The device's settings step is an upsert on store_id,key: it succeeds and keeps one row.
        const PgResult upsert = m_db->execAs("authenticated", PgClaims::store(owner.id, s.id),
            "INSERT INTO app_settings (store_id, key, value) VALUES ($1, 'loyalty_rate', '10000') "
            "ON CONFLICT (store_id, key) DO UPDATE SET value = EXCLUDED.value", {s.id});
        QVERIFY2(upsert.ok, qPrintable(upsert.error));
        // The seeded loyalty_rate row was updated in place, so there is still exactly one.
        QCOMPARE(m_db->exec("SELECT count(*) FROM app_settings WHERE store_id = $1 AND key = 'loyalty_rate'", {s.id})
                     .scalar().toInt(), 1);
    }

    // The token column holds a word that createAnswers() turns into claims, because the accounts
    // and stores do not exist yet when the rows are built.
    void createAnswers_data() {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("onboarding token") << "onboarding" << "Quán 1" << "OK";
        // Creating accepts a store token as well as an onboarding one. Joining is stricter:
        // joinAnswers expects UNAUTHORIZED for a store token.
        QTest::newRow("store token of another store") << "store" << "Quán 2" << "OK";
        QTest::newRow("eighty characters") << "onboarding" << QString(80, u'Q') << "OK";
        QTest::newRow("eighty-one characters") << "onboarding" << QString(81, u'Q') << "INVALID_STORE_NAME";
        // The tab matters: a check that strips only spaces would leave one character and accept
        // the name.
        QTest::newRow("blank name") << "onboarding" << "  \t " << "INVALID_STORE_NAME";
        QTest::newRow("no subject") << "nosub" << "Quán 3" << "UNAUTHORIZED";
        QTest::newRow("unknown account") << "unknown" << "Quán 4" << "UNAUTHORIZED";
    }
    void createAnswers() {
        QFETCH(QString, token);
        QFETCH(QString, name);
        QFETCH(QString, expected);
        const auto owner = m_fx->account("Chủ tạo");
        // Made before the claims are chosen, because the "store" case needs an existing store to
        // name in its token.
        const auto first = m_fx->store(owner, "Quán đầu tiên");
        QVERIFY(first.ok());
        // Onboarding claims are the starting point, replaced by at most one of the lines below.
        // The "nosub" claims keep the role, since call() needs it to pick the database role, but
        // name no user.
        QJsonObject claims = PgClaims::onboarding(owner.id);
        if (token == "store") claims = PgClaims::store(owner.id, first.id);
        if (token == "nosub") claims = QJsonObject{{"role", "authenticated"}};
        // A well-formed id with no account behind it, so the refusal has to come from the missing
        // account and not from the shape of the id.
        if (token == "unknown") claims = PgClaims::onboarding(QUuid::createUuid().toString(QUuid::WithoutBraces));
        // Taken after the first store exists, so the difference shows this one call: plus 1 for
        // "OK", plus 0 for a refusal.
        const int before = m_db->exec("SELECT count(*) FROM stores").scalar().toInt();
        const QJsonObject a = call(claims, "create_store_with_owner_v4", {{"p_store_name", name}});
        QCOMPARE(code(a), expected);
        QCOMPARE(m_db->exec("SELECT count(*) FROM stores").scalar().toInt(), before + (expected == "OK" ? 1 : 0));
        if (expected != "OK") QVERIFY(!a.value("message").toString().isEmpty());
    }

    void anonymousCallersCannotCreateOrJoin() {
        for (const char *fn : {"create_store_with_owner_v4", "join_store_by_code_v4"}) {
            // The argument name must fit the function being called. Otherwise the call could fail
            // because no such signature exists, and the check for 42501, insufficient privilege,
            // would not be testing the rights.
            const PgResult r = m_db->rpcAs("anon", PgClaims::anon(), QString::fromLatin1(fn),
                                           {{QString::fromLatin1(qstrcmp(fn, "join_store_by_code_v4") == 0 ? "p_store_code" : "p_store_name"), "MV-AAAA"}});
            QCOMPARE(r.sqlState, QStringLiteral("42501"));
        }
    }

    void storeCodeCollisionIsRetried() {
        // A fixture that fails on cue: the first two inserts meet a unique violation (a sequence,
        // because the function's retry rolls back everything else the trigger writes).
        for (const char *sql : {"CREATE SEQUENCE public.collision_count",
                                "CREATE FUNCTION public.collide() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER AS $$ BEGIN "
                                "IF nextval('public.collision_count') <= 2 THEN "
                                "RAISE unique_violation USING MESSAGE = 'duplicate store_code'; END IF; RETURN NEW; END $$",
                                "CREATE TRIGGER collide BEFORE INSERT ON public.stores FOR EACH ROW EXECUTE FUNCTION public.collide()"})
            QVERIFY(m_db->exec(QString::fromLatin1(sql)).ok);
        const auto owner = m_fx->account("Chủ trùng mã");
        const QJsonObject a = call(PgClaims::onboarding(owner.id), "create_store_with_owner_v4", {{"p_store_name", "Quán trùng"}});
        // Read before the sequence is dropped, and kept in a variable for the comparison further
        // down.
        const int attempts = m_db->exec("SELECT last_value FROM public.collision_count").scalar().toInt();
        // The helpers go before the result is compared, because a failing QCOMPARE leaves the test
        // at once and the trigger would then stay to disturb later tests in the same database. The
        // trigger is dropped first, since it depends on the function.
        for (const char *sql : {"DROP TRIGGER collide ON public.stores", "DROP FUNCTION public.collide()",
                                "DROP SEQUENCE public.collision_count"})
            QVERIFY(m_db->exec(QString::fromLatin1(sql)).ok);
        // nextval gives 1 and 2, which raise the violation, then 3, which lets the insert through.
        // A sequence does not roll back, so last_value counts the failed attempts too.
        QCOMPARE(attempts, 3);
        QCOMPARE(code(a), QStringLiteral("OK"));
        // One membership shows that the two rolled-back attempts left nothing behind.
        QCOMPARE(m_db->exec("SELECT count(*) FROM store_members WHERE user_id = $1", {owner.id}).scalar().toInt(), 1);
    }

    // Words in braces are filled in by joinAnswers(), once the store has its code. With a code of
    // MV-AB12, " {lower} " becomes " mv-ab12 " and must still be accepted.
    void joinAnswers_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("isOwner");
        QTest::newRow("small letters between blanks") << " {lower} " << "new" << "OK" << "waiter" << false;
        // The role expected is the one given beforehand, not the "waiter" of a new member: joining
        // again must not overwrite it.
        QTest::newRow("existing member keeps the membership") << "{code}" << "member" << "OK" << "Thu ngân" << false;
        QTest::newRow("owner of the store") << "{code}" << "owner" << "OK" << "owner" << true;
        QTest::newRow("three characters") << "MV-ABC" << "new" << "INVALID_STORE_CODE" << "" << false;
        QTest::newRow("five characters") << "MV-ABCDE" << "new" << "INVALID_STORE_CODE" << "" << false;
        QTest::newRow("other character") << "MV-AB_D" << "new" << "INVALID_STORE_CODE" << "" << false;
        QTest::newRow("no prefix") << "ABCD" << "new" << "INVALID_STORE_CODE" << "" << false;
        QTest::newRow("unknown code") << "{unknown}" << "new" << "STORE_NOT_FOUND" << "" << false;
        QTest::newRow("store token instead of onboarding") << "{code}" << "storetoken" << "UNAUTHORIZED" << "" << false;
    }
    void joinAnswers() {
        QFETCH(QString, typed);
        QFETCH(QString, who);
        QFETCH(QString, expected);
        QFETCH(QString, role);
        QFETCH(bool, isOwner);
        const auto owner = m_fx->account("Chủ cho vào");
        const auto member = m_fx->account("Đã là thành viên");
        const auto newcomer = m_fx->account("Người mới");
        const auto s = m_fx->store(owner, "Quán cho vào");
        // Gives the newcomer a valid store token for a different store, which the "storetoken"
        // case needs. It also means that the "new" cases join as somebody who already owns a
        // store.
        const auto other = m_fx->store(newcomer, "Quán của người mới");
        QVERIFY(s.ok() && other.ok());
        QVERIFY(m_fx->addMember(s, member, "Thu ngân"));
        // Picks the second code if the store happened to get the first, so the "unknown" case can
        // never name the store it is meant to miss.
        const QString unknown = s.code == "MV-ZZZZ" ? QStringLiteral("MV-ZZZY") : QStringLiteral("MV-ZZZZ");
        typed.replace("{lower}", s.code.toLower()).replace("{code}", s.code).replace("{unknown}", unknown);

        // The "new" cases keep these defaults. When the claims change to another account, userId
        // must change with them, because the membership count below looks for that user.
        QJsonObject claims = PgClaims::onboarding(newcomer.id);
        QString userId = newcomer.id;
        if (who == "member") { claims = PgClaims::onboarding(member.id); userId = member.id; }
        if (who == "owner") { claims = PgClaims::onboarding(owner.id); userId = owner.id; }
        if (who == "storetoken") claims = PgClaims::store(newcomer.id, other.id);

        const QJsonObject a = call(claims, "join_store_by_code_v4", {{"p_store_code", typed}});
        QCOMPARE(code(a), expected);
        const int memberships = m_db->exec("SELECT count(*) FROM store_members WHERE store_id = $1 AND user_id = $2",
                                           {s.id, userId}).scalar().toInt();
        if (expected != "OK") {
            QVERIFY(!a.value("message").toString().isEmpty());
            if (who == "new" || who == "storetoken") QCOMPARE(memberships, 0);
            return;
        }
        // Holds for the owner and the existing member as well: joining a store they already belong
        // to adds no second row.
        QCOMPARE(memberships, 1);
        QCOMPARE(a.value("store_id").toString(), s.id);
        QCOMPARE(a.value("store_code").toString(), s.code);
        QCOMPARE(a.value("store_name").toString(), QStringLiteral("Quán cho vào"));
        QCOMPARE(a.value("role").toString(), role);
        QCOMPARE(a.value("is_owner").toBool(), isOwner);
    }

    void joinAttemptsAreRateLimitedPerAccount() {
        const auto owner = m_fx->account("Chủ bị dò mã");
        const auto guesser = m_fx->account("Người dò mã");
        const auto honest = m_fx->account("Người thật");
        const auto s = m_fx->store(owner, "Quán bị dò");
        QVERIFY(s.ok());
        const auto join = [&](const PgFixture::Account &who, const QString &c) {
            return code(call(PgClaims::onboarding(who.id), "join_store_by_code_v4", {{"p_store_code", c}}));
        };
        int notFound = 0;
        for (int i = 0; i < 10; ++i) {
            // The number is padded to three digits, so i = 7 gives MV-Q007: a valid code in form,
            // which gets as far as the lookup.
            const QString guess = QStringLiteral("MV-Q%1").arg(i, 3, 10, QLatin1Char('0'));
            // The store's real code would let the guesser in, so it is passed over. That can
            // happen for one of the ten guesses at most, hence the lower bound of nine below.
            if (guess != s.code) notFound += join(guesser, guess) == "STORE_NOT_FOUND";
        }
        QVERIFY(notFound >= 9);
        // Even the right code is refused now, and the next check shows that no membership came of
        // it.
        QCOMPARE(join(guesser, s.code), QStringLiteral("RATE_LIMIT_EXCEEDED"));
        QCOMPARE(m_db->exec("SELECT count(*) FROM store_members WHERE user_id = $1", {guesser.id}).scalar().toInt(), 0);
        // Another account joins the same store at once, so the limit follows the caller and not
        // the store or its code.
        QCOMPARE(join(honest, s.code), QStringLiteral("OK"));
    }

    void valuesThatLookLikeSqlAreData_data() {
        QTest::addColumn<QString>("value");
        QTest::newRow("statement break") << "'; drop table stores; --";
        QTest::newRow("quote and comment") << "x' OR '1'='1' /*";
        QTest::newRow("dollar quote") << "$$; DROP TABLE user_accounts; $$";
    }
    void valuesThatLookLikeSqlAreData() {
        QFETCH(QString, value);
        const QJsonObject reg = call(PgClaims::anon(), "register_user_account_v4",
                                     {{"p_phone", m_fx->nextPhone()}, {"p_password", "matkhau123"}, {"p_display_name", value}});
        QCOMPARE(code(reg), QStringLiteral("OK"));
        // The text must come back unchanged. None of the three values starts or ends with a blank,
        // so trimming cannot alter them.
        QCOMPARE(reg.value("display_name").toString(), value);
        const QString uid = reg.value("user_id").toString();
        const QJsonObject store = call(PgClaims::onboarding(uid), "create_store_with_owner_v4", {{"p_store_name", value}});
        QCOMPARE(code(store), QStringLiteral("OK"));
        QCOMPARE(m_db->exec("SELECT name FROM stores WHERE id = $1", {store.value("store_id").toString()}).scalar().toString(),
                 value);
        // With "MV-" in front, the values are still far from four letters or digits, so the
        // expected answer is the ordinary one for a bad code, not a database error.
        QCOMPARE(code(call(PgClaims::onboarding(uid), "join_store_by_code_v4", {{"p_store_code", "MV-" + value}})),
                 QStringLiteral("INVALID_STORE_CODE"));
        QCOMPARE(code(call(PgClaims::anon(), "verify_user_login_v4", {{"p_phone", value}, {"p_password", value}})),
                 QStringLiteral("USER_NOT_FOUND"));
        QCOMPARE(code(call(PgClaims::onboarding(uid), "update_my_display_name_v4", {{"p_display_name", value}})),
                 QStringLiteral("OK"));
        // Had a value run as a statement and dropped the table, this count would fail. The store
        // and account made above guarantee at least one row each.
        QVERIFY(m_db->exec("SELECT count(*) FROM public.stores").scalar().toInt() > 0);
        QVERIFY(m_db->exec("SELECT count(*) FROM public.user_accounts").scalar().toInt() > 0);
    }
};

// Supplies a main() with a QCoreApplication, so no display is needed. The .moc include has to
// follow because the Q_OBJECT class lives in this source file.
QTEST_GUILESS_MAIN(TestSqlStoreFunctions)
#include "test_sql_store_functions.moc"
