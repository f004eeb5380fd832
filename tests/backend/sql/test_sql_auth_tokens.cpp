/*
 * Exercises the database side of login and refresh tokens against a real PostgreSQL sandbox, going
 * through the SQL functions the gateway uses and then checking the stored rows directly. One
 * sandbox, one store and two accounts are created once in initTestCase and shared by the tests
 * after it. Tests that spend a limit, drop a membership or age a token mostly work on accounts of
 * their own, and the one that removes the owner's membership row puts it back. Time limits are
 * tested by moving timestamps in the tables, not by waiting.
 */
#include <QtTest>

#include "tests/support/pg/pg_claims.h"
#include "tests/support/pg/pg_sandbox.h"

#include <QCryptographicHash>
#include <QRegularExpression>

// app_auth: what the gateway's token endpoints ask of the database, called as the gateway's own
// login role (authenticator), never by REST callers.
class TestSqlAuthTokens : public QObject {
    Q_OBJECT

    PgSandbox m_pg;
    // These pointers aim into m_pg, so m_pg has to stay declared above them: members are
    // initialised in declaration order.
    PgSession *const m_db = &m_pg.db;
    PgFixture *const m_fx = &m_pg.fx;
    PgFixture::Account m_owner, m_member;
    PgFixture::Store m_store;

    // The empty claims object means the call carries no signed-in user; who is meant travels in
    // the arguments, such as p_user or p_token.
    PgResult gateway(const QString &fn, const QJsonObject &args) {
        return m_db->rpcAs("authenticator", QJsonObject{}, "app_auth." + fn, args);
    }
    QJsonObject checkLogin(const QString &phone, const QString &password) {
        return gateway("check_login", {{"p_phone", phone}, {"p_password", password}}).object();
    }
    QString issue(const PgFixture::Account &who) {
        return gateway("issue_refresh", {{"p_user", who.id}, {"p_store", m_store.id}, {"p_client_label", "windows 1.0.0+1"}})
            .scalar().toString();
    }
    // Returns the status field of the answer, or 0 when there is none, so a missing answer cannot
    // pass for 200, 401 or 409. When next is given it is always overwritten, and becomes empty if
    // the answer holds no refresh_token.
    int rotateStatus(const QString &token, QString *next = nullptr) {
        const QJsonObject answer = gateway("rotate_refresh", {{"p_token", token}}).object();
        if (next) *next = answer.value("refresh_token").toString();
        return answer.value("status").toInt();
    }
    // Makes a token look as if it had been rotated the given number of seconds ago. The row is
    // found by the SHA-256 hex of the whole token, prefix included. A result of false means that
    // no single row matched, so callers wrap it in QVERIFY.
    bool rotatedAgo(const QString &token, int seconds) {
        const QString hash = QString::fromLatin1(QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex());
        return m_db->exec("UPDATE app_private.refresh_tokens SET rotated_at = now() - make_interval(secs => $2::int) "
                          "WHERE token_hash = $1", {hash, seconds}).affected == 1;
    }

private Q_SLOTS:
    // The accounts come first because the store needs its owner and the membership needs both. If
    // a check fails here, Qt Test skips the test functions, so they can rely on m_owner, m_member
    // and m_store being filled.
    void initTestCase() {
        QVERIFY2(m_pg.isReady(), qPrintable(m_pg.error()));
        m_owner = m_fx->account("Chủ token", "matkhau123");
        m_member = m_fx->account("Nhân viên token", "matkhau456");
        m_store = m_fx->store(m_owner, "Quán token");
        QVERIFY(m_store.ok());
        QVERIFY(m_fx->addMember(m_store, m_member, "Thu ngân"));
    }

    void checkLoginAnswers_data() {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("error");
        // The texts in braces are placeholders that the test replaces with forms of m_member's
        // phone. An empty error column means the login must succeed.
        QTest::newRow("right") << "{phone}" << "matkhau456" << "";
        // The account's password has no blanks, so this row requires surrounding spaces and tabs
        // to be ignored.
        QTest::newRow("password with blanks") << "{phone}" << "  matkhau456\t" << "";
        QTest::newRow("local spelling") << "{local}" << "matkhau456" << "";
        QTest::newRow("wrong password") << "{phone}" << "saimatkhau" << "INVALID_CREDENTIALS";
        // Must give the same error as a wrong password, so the answer does not tell whether a
        // phone is registered.
        QTest::newRow("unknown phone") << "0988888888" << "matkhau456" << "INVALID_CREDENTIALS";
        QTest::newRow("blank") << "" << "" << "INVALID_CREDENTIALS";
    }
    void checkLoginAnswers() {
        QFETCH(QString, phone);
        QFETCH(QString, password);
        QFETCH(QString, error);
        // The local form swaps the first three characters for a 0: a phone kept as +84912345678
        // would be tried as 0912345678.
        phone.replace("{phone}", m_member.phone).replace("{local}", "0" + m_member.phone.mid(3));
        const QJsonObject a = checkLogin(phone, password);
        QCOMPARE(a.value("ok").toBool(), error.isEmpty());
        if (error.isEmpty()) {
            QCOMPARE(a.value("user_id").toString(), m_member.id);
            QCOMPARE(a.value("display_name").toString(), QStringLiteral("Nhân viên token"));
        } else {
            QCOMPARE(a.value("error").toString(), error);
        }
    }

    // A correct temporary password still does not log in: it yields MUST_CHANGE_PASSWORD while
    // valid and TEMP_PASSWORD_EXPIRED afterwards. The hash is written straight into the table,
    // first with an hour left, then with the expiry moved one second into the past.
    void checkLoginReportsTemporaryPasswords() {
        const auto a = m_fx->account("Mật khẩu tạm");
        QVERIFY(m_db->exec("UPDATE app_private.user_credentials SET temp_password_hash = extensions.crypt('tam123456', "
                           "extensions.gen_salt('bf')), temp_password_expires_at = now() + interval '1 hour' WHERE user_id = $1",
                           {a.id}).ok);
        QCOMPARE(checkLogin(a.phone, "tam123456").value("error").toString(), QStringLiteral("MUST_CHANGE_PASSWORD"));
        QVERIFY(m_db->exec("UPDATE app_private.user_credentials SET temp_password_expires_at = now() - interval '1 second' "
                           "WHERE user_id = $1", {a.id}).ok);
        QCOMPARE(checkLogin(a.phone, "tam123456").value("error").toString(), QStringLiteral("TEMP_PASSWORD_EXPIRED"));
    }

    void checkLoginFailuresUseTheirOwnBucket() {
        const auto a = m_fx->account("Dò token");
        // Ten wrong passwords are still answered as bad credentials. The eleventh call is refused
        // although its password is right, so the limit is checked ahead of a successful login.
        for (int i = 0; i < 10; ++i) QCOMPARE(checkLogin(a.phone, "sai").value("error").toString(), QStringLiteral("INVALID_CREDENTIALS"));
        QCOMPARE(checkLogin(a.phone, a.password).value("error").toString(), QStringLiteral("RATE_LIMIT_EXCEEDED"));
        // The same phone and password still work through the login function for anon callers,
        // which shows that failures counted by check_login do not lock that path.
        const PgResult login = m_db->rpcAs("anon", PgClaims::anon(), "verify_user_login_v4",
                                           {{"p_phone", a.phone}, {"p_password", a.password}});
        QCOMPARE(login.object().value("success").toBool(), true);
    }

    void canUseStoreFollowsMembershipAndOwnership() {
        const auto stranger = m_fx->account("Người lạ");
        const auto leaver = m_fx->account("Sắp nghỉ");
        QVERIFY(m_fx->addMember(m_store, leaver, "waiter"));
        const auto can = [&](const PgFixture::Account &who) {
            return gateway("can_use_store", {{"p_user", who.id}, {"p_store", m_store.id}}).scalar().toBool();
        };
        QVERIFY(can(m_owner));
        QVERIFY(can(m_member));
        QVERIFY(can(leaver));
        QVERIFY(!can(stranger));
        // Names no store, which is enough because this account joined only m_store. The next check
        // must already see the change.
        QCOMPARE(m_db->exec("DELETE FROM store_members WHERE user_id = $1", {leaver.id}).affected, 1);
        QVERIFY(!can(leaver));
        // The owner keeps the store without a membership row.
        QCOMPARE(m_db->exec("DELETE FROM store_members WHERE user_id = $1 AND store_id = $2", {m_owner.id, m_store.id}).affected, 1);
        QVERIFY(can(m_owner));
        // Restores the shared owner's row, since later tests use the same store and owner.
        QVERIFY(m_db->exec("INSERT INTO store_members (store_id, user_id, role, is_owner) VALUES ($1, $2, 'owner', true)",
                           {m_store.id, m_owner.id}).ok);
    }

    void issuedTokenIsOpaqueAndKeptOnlyAsItsHash() {
        const QString token = issue(m_member);
        // The prefix is followed by 64 lowercase hex digits, which is room for 32 bytes.
        QVERIFY2(QRegularExpression("^mvr_[0-9a-f]{64}$").match(token).hasMatch(), qPrintable(token));
        // A second token for the same user and store must differ from the first.
        QVERIFY(issue(m_member) != token);
        const QString hash = QString::fromLatin1(QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex());
        // The row is looked up by the token's hash. The clear column counts rows whose token_hash
        // contains the token's 64 digits without the prefix, so it would catch a token stored in
        // the clear with or without mvr_. The days column turns the lifetime into days: 2592000
        // seconds / 86400 = 30.
        const PgResult row = m_db->exec("SELECT user_id, store_id, client_label, "
                                        "round(extract(epoch FROM expires_at - issued_at) / 86400) AS days, "
                                        "(SELECT count(*) FROM app_private.refresh_tokens t2 WHERE t2.token_hash LIKE '%' || $2 || '%') AS clear "
                                        "FROM app_private.refresh_tokens WHERE token_hash = $1", {hash, token.mid(4)});
        QCOMPARE(row.rows.size(), 1);
        QCOMPARE(row.rows.at(0)["user_id"].toString(), m_member.id);
        QCOMPARE(row.rows.at(0)["store_id"].toString(), m_store.id);
        QCOMPARE(row.rows.at(0)["client_label"].toString(), QStringLiteral("windows 1.0.0+1"));
        QCOMPARE(row.rows.at(0)["days"].toInt(), 30);
        QCOMPARE(row.rows.at(0)["clear"].toInt(), 0);
    }

    // Issuing raises an SQL error, 42501 (insufficient privilege), unlike rotation, which reports
    // a refusal as a status inside a normal answer.
    void noTokenForAStoreTheUserCannotUse() {
        const auto stranger = m_fx->account("Không thuộc quán");
        const PgResult r = gateway("issue_refresh", {{"p_user", stranger.id}, {"p_store", m_store.id}, {"p_client_label", "x"}});
        QVERIFY(!r.ok);
        QCOMPARE(r.sqlState, QStringLiteral("42501"));
    }

    // Follows a chain of first, second and third token. Presenting first again gives 409 while its
    // rotation is under 30 seconds old and 401 from then on. It gets no successor back here,
    // because second has itself been rotated and so counts as used.
    void rotationWindow() {
        const QString first = issue(m_member);
        QString second;
        QCOMPARE(rotateStatus(first, &second), 200);
        QVERIFY(second.startsWith("mvr_") && second != first);
        const QJsonObject answer = gateway("rotate_refresh", {{"p_token", second}}).object();
        QCOMPARE(answer.value("status").toInt(), 200);
        QCOMPARE(answer.value("user_id").toString(), m_member.id);
        QCOMPARE(answer.value("store_id").toString(), m_store.id);
        const QString third = answer.value("refresh_token").toString();

        // A parallel refresh that lost the race: the same token again right away.
        QString none;
        QCOMPARE(rotateStatus(first, &none), 409);
        QVERIFY(none.isEmpty());
        // Tests both sides of the limit: 29 seconds still conflicts, 30 no longer does. The 29
        // leaves up to a second for the call itself to run.
        QVERIFY(rotatedAgo(first, 29));
        QCOMPARE(rotateStatus(first), 409);
        QVERIFY(rotatedAgo(first, 30));
        QCOMPARE(rotateStatus(first), 401);
        // The refused replay of first must not end the chain, so its newest token still rotates.
        QCOMPARE(rotateStatus(third), 200);
    }

    // The answer of a rotation was lost: the device presents the old token again.
    void lostRotationGetsTheSameSuccessorUntilItIsUsed_data() {
        QTest::addColumn<QString>("use");
        QTest::newRow("successor store token seen") << "access";
        QTest::newRow("successor refresh token presented") << "refresh";
        QTest::newRow("membership gone") << "gone";
    }
    // Once the 30 seconds are over, the old token fetches the same successor again, as long as
    // nobody has used that successor. Each data row then ends this state in a different way. The
    // account is new for every row, so the token counts below start from zero.
    void lostRotationGetsTheSameSuccessorUntilItIsUsed() {
        QFETCH(QString, use);
        const auto person = m_fx->account("Mất câu trả lời");
        QVERIFY(m_fx->addMember(m_store, person, "waiter"));
        const QString first = issue(person);
        const QJsonObject rotated = gateway("rotate_refresh", {{"p_token", first}, {"p_access_jti", "jti-1"}}).object();
        QCOMPARE(rotated.value("status").toInt(), 200);
        const QString successor = rotated.value("refresh_token").toString();
        QVERIFY(successor.startsWith("mvr_"));
        // Kept only as its digest, like every refresh token.
        const QString digest = QString::fromLatin1(QCryptographicHash::hash(successor.toUtf8(), QCryptographicHash::Sha256).toHex());
        QCOMPARE(m_db->exec("SELECT count(*) FROM app_private.refresh_tokens WHERE token_hash = $1", {digest}).scalar().toInt(), 1);
        // Casting the row to text searches its columns together, so the successor may not appear
        // in the clear in any of them.
        QCOMPARE(m_db->exec("SELECT count(*) FROM app_private.refresh_tokens r WHERE position($1 IN r::text) > 0", {successor})
                     .scalar().toInt(), 0);

        QCOMPARE(rotateStatus(first), 409);  // at once: a parallel refresh's conflict
        QVERIFY(rotatedAgo(first, 31));
        // Replaying twice shows that a replay neither counts as use nor restarts the 30 seconds;
        // otherwise the second round would get 401 or 409.
        for (int i = 0; i < 2; ++i) {
            const QJsonObject replay = gateway("rotate_refresh", {{"p_token", first}, {"p_access_jti", "jti-2"}}).object();
            QCOMPARE(replay.value("status").toInt(), 200);
            QCOMPARE(replay.value("refresh_token").toString(), successor);
            QCOMPARE(replay.value("replayed").toBool(), true);
        }
        // The two rows are first and its successor; the replays added none.
        QCOMPARE(m_db->exec("SELECT count(*) FROM app_private.refresh_tokens WHERE user_id = $1", {person.id}).scalar().toInt(), 2);

        if (use == "access") {
            // Any store token signed for the pair counts, the first one included.
            QCOMPARE(m_db->exec("SELECT array_to_string(access_jtis, ',') FROM app_private.refresh_tokens WHERE token_hash = $1",
                                {digest}).scalar().toString(),
                     QStringLiteral("jti-1,jti-2,jti-2"));
            // Reporting jti-1 as seen marks the successor as delivered, which closes the replay
            // for first.
            QVERIFY(gateway("note_access_use", {{"p_access_jti", "jti-1"}}).ok);
            QCOMPARE(rotateStatus(first), 401);
            QCOMPARE(rotateStatus(successor), 200);  // the pair itself goes on
        }
        if (use == "refresh") {
            // Order matters: rotating the successor is what makes the following replay of first
            // fail.
            QCOMPARE(rotateStatus(successor), 200);
            QCOMPARE(rotateStatus(first), 401);
        }
        if (use == "gone") {
            // Membership is checked on replay as well as on ordinary rotation, so both tokens are
            // refused.
            QVERIFY(m_db->exec("DELETE FROM store_members WHERE user_id = $1", {person.id}).affected == 1);
            QCOMPARE(rotateStatus(first), 401);
            QCOMPARE(rotateStatus(successor), 401);
        }
    }

    void unusableTokensAnswer401_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("revoked") << "revoked";
        QTest::newRow("expired") << "expired";
        QTest::newRow("membership gone") << "gone";
        QTest::newRow("unknown") << "unknown";
        QTest::newRow("no prefix") << "noprefix";
        QTest::newRow("empty") << "empty";
    }
    // Starts from a valid token on a fresh account, spoils it in the one way the row names, and
    // expects 401. The changes made by user_id therefore touch no other test's tokens.
    void unusableTokensAnswer401() {
        QFETCH(QString, kind);
        const auto person = m_fx->account("Token hỏng");
        QVERIFY(m_fx->addMember(m_store, person, "waiter"));
        QString token = issue(person);
        QVERIFY(token.startsWith("mvr_"));
        if (kind == "revoked") QVERIFY(gateway("revoke_refresh", {{"p_token", token}}).ok);
        // The expiry is set to the moment of the update, so it no longer lies in the future when
        // the token is presented.
        if (kind == "expired")
            QVERIFY(m_db->exec("UPDATE app_private.refresh_tokens SET expires_at = now() WHERE user_id = $1", {person.id}).ok);
        if (kind == "gone") QVERIFY(m_db->exec("DELETE FROM store_members WHERE user_id = $1", {person.id}).affected == 1);
        // Has the right shape, prefix and 64 hex digits, but matches no issued token.
        if (kind == "unknown") token = "mvr_" + QString(64, u'0');
        // The digits of a live token without mvr_ must not be accepted in its place.
        if (kind == "noprefix") token = token.mid(4);
        if (kind == "empty") token.clear();
        QCOMPARE(rotateStatus(token), 401);
        if (kind == "gone") {
            // Joining the store again must not bring the token back, so the refusal above has to
            // be stored and not merely worked out anew on each call.
            QVERIFY(m_db->exec("INSERT INTO store_members (store_id, user_id) VALUES ($1, $2)", {m_store.id, person.id}).ok);
            QCOMPARE(rotateStatus(token), 401);  // revoked when the membership was found gone
        }
    }

    void revokingAnUnknownTokenIsQuiet() {
        QVERIFY(gateway("revoke_refresh", {{"p_token", "mvr_nothing"}}).ok);
        // A default QJsonValue is JSON null, so revoking must also accept a missing token without
        // an error.
        QVERIFY(gateway("revoke_refresh", {{"p_token", QJsonValue()}}).ok);
    }

    void restCallersCannotReachTheTokenFunctions_data() {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("sql");
        // Gives eight rows: three function calls and one direct table read for each of the two
        // roles.
        for (const char *role : {"anon", "authenticated"}) {
            QTest::addRow("%s check_login", role) << role << "SELECT app_auth.check_login('0900000001', 'matkhau123')";
            QTest::addRow("%s issue_refresh", role) << role
                << "SELECT app_auth.issue_refresh(gen_random_uuid(), gen_random_uuid(), 'x')";
            QTest::addRow("%s rotate_refresh", role) << role << "SELECT app_auth.rotate_refresh('mvr_x')";
            QTest::addRow("%s refresh table", role) << role << "SELECT * FROM app_private.refresh_tokens";
        }
    }
    void restCallersCannotReachTheTokenFunctions() {
        QFETCH(QString, role);
        QFETCH(QString, sql);
        // The authenticated role carries the claims of the store's real owner, so owning the store
        // must not open these functions or the table either.
        const QJsonObject claims = role == "anon" ? PgClaims::anon() : PgClaims::store(m_owner.id, m_store.id);
        QCOMPARE(m_db->execAs(role, claims, sql).sqlState, QStringLiteral("42501"));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The .moc include below is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestSqlAuthTokens)
#include "test_sql_auth_tokens.moc"
