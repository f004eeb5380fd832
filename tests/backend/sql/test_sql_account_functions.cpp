/*
 * Calls the account functions in PostgreSQL with the role and claims a client would present, then
 * checks both the JSON answer and, where it matters, the stored rows. Calls mostly pass through
 * call(), which turns an SQL failure into JSON too, and code() boils an answer down to one word
 * for comparison. One sandbox serves the whole class and nothing here resets it between tests.
 * Tests therefore make their own accounts, compare counts with an earlier count, and put back a
 * setting they change. Some data rows also depend on rows that ran before them.
 */
#include <QtTest>

#include "tests/support/pg/pg_claims.h"
#include "tests/support/pg/pg_sandbox.h"

// Sign-in, registration, temporary and regular password changes, display name and quick PIN.
class TestSqlAccountFunctions : public QObject {
    Q_OBJECT

    PgSandbox m_pg;
    // Both pointers lead into m_pg, which owns the session and the fixture, so they are valid as
    // long as this object is.
    PgSession *const m_db = &m_pg.db;
    PgFixture *const m_fx = &m_pg.fx;

    // Takes the database role from the claims, so the two cannot disagree. An SQL failure comes
    // back as an object with sql_error and sql_state but no success field, which lets a test look
    // at the state.
    QJsonObject call(const QJsonObject &claims, const QString &fn, const QJsonObject &args = {}) {
        const QString role = claims.value("role").toString();
        const PgResult r = m_db->rpcAs(role, claims, fn, args);
        return r.ok ? r.object() : QJsonObject{{"sql_error", r.error}, {"sql_state", r.sqlState}};
    }
    // Signs in as anon, since a person who is signing in has no token yet.
    QJsonObject login(const QString &phone, const QString &password) {
        return call(PgClaims::anon(), "verify_user_login_v4", {{"p_phone", phone}, {"p_password", password}});
    }
    // Gives "OK" or the answer's error code. For an SQL failure from call() both fields are
    // missing and the result is an empty string, which matches none of the expected codes.
    static QString code(const QJsonObject &answer) {
        return answer.value("success").toBool() ? QStringLiteral("OK") : answer.value("error_code").toString();
    }

private Q_SLOTS:
    void initTestCase() {
        // When this check fails, Qt Test runs none of the test functions, so they need not test
        // the sandbox again.
        QVERIFY2(m_pg.isReady(), qPrintable(m_pg.error()));
    }

    void registrationWithAKeyIsReplayed() {
        // The phone is fixed for the whole test: what tells a replay from a second registration is
        // the request key alone.
        const QString phone = m_fx->nextPhone();
        const QJsonObject args{{"p_phone", phone}, {"p_password", "matkhau123"}, {"p_display_name", "Lặp lại"},
                               {"p_request_key", "reg-1"}};
        const QJsonObject first = call(PgClaims::anon(), "register_user_account_v4", args);
        QCOMPARE(code(first), QStringLiteral("OK"));
        const QJsonObject again = call(PgClaims::anon(), "register_user_account_v4", args);
        QCOMPARE(code(again), QStringLiteral("OK"));
        // The same user id shows that the second call answered with the first account and did not
        // make another.
        QCOMPARE(again.value("user_id").toString(), first.value("user_id").toString());
        QCOMPARE(again.value("is_replay").toBool(), true);
        // Without the key the phone is taken, as before.
        QJsonObject plain = args;
        plain.remove("p_request_key");
        QCOMPARE(code(call(PgClaims::anon(), "register_user_account_v4", plain)), QStringLiteral("PHONE_ALREADY_EXISTS"));
    }

    // The phone bucket alone lets one address make accounts without end, one phone after another.
    void registrationIsLimitedPerClientAddress() {
        // Takes a new phone on each call, so a limit that counts per phone is never reached and a
        // refusal must come from the address. An SQL failure returns its text, which then shows in
        // the failed comparison.
        const auto registerFrom = [&](const QString &address) {
            const QJsonObject args{{"p_phone", m_fx->nextPhone()}, {"p_password", "matkhau123"}, {"p_display_name", "Khách"}};
            const PgResult r = m_db->rpcAs("anon", PgClaims::anon(), "register_user_account_v4", args,
                                           {{"x-forwarded-for", address}});
            return r.ok ? code(r.object()) : r.error;
        };
        // Twenty registrations from one address pass and the twenty-first is refused. Another
        // address still gets through right after, so the count belongs to the address and not to
        // the function as a whole.
        for (int i = 0; i < 20; ++i) QCOMPARE(registerFrom("203.0.113.7"), QStringLiteral("OK"));
        QCOMPARE(registerFrom("203.0.113.7"), QStringLiteral("RATE_LIMIT_EXCEEDED"));
        QCOMPARE(registerFrom("203.0.113.8"), QStringLiteral("OK"));
        // Only the first address of a forwarded list is the client's.
        QCOMPARE(registerFrom("203.0.113.7, 198.51.100.1"), QStringLiteral("RATE_LIMIT_EXCEEDED"));
    }

    void passwordChangeWithAKeyIsReplayed() {
        const auto a = m_fx->account("Đổi mật khẩu", "cu12345678");
        const QJsonObject claims = PgClaims::onboarding(a.id);
        // The same arguments are sent three times below. Their old password is right only for the
        // first call, so an OK for the second can only come from the key.
        const QJsonObject args{{"p_old_password", "cu12345678"}, {"p_new_password", "moi12345678"}, {"p_request_key", "pw-1"}};
        QCOMPARE(code(call(claims, "change_user_password_v4", args)), QStringLiteral("OK"));
        const QJsonObject again = call(claims, "change_user_password_v4", args);
        QCOMPARE(code(again), QStringLiteral("OK"));
        QCOMPARE(again.value("is_replay").toBool(), true);
        // Without the key the call is judged afresh, and the old password it names is no longer
        // the current one.
        QJsonObject plain = args;
        plain.remove("p_request_key");
        QCOMPARE(code(call(claims, "change_user_password_v4", plain)), QStringLiteral("WRONG_PASSWORD"));
        QCOMPARE(code(login(a.phone, "moi12345678")), QStringLiteral("OK"));
        // A replay never undoes a later change.
        QCOMPARE(code(call(claims, "change_user_password_v4",
                           {{"p_old_password", "moi12345678"}, {"p_new_password", "ba12345678"}})), QStringLiteral("OK"));
        // The key is known, yet the answer is not replayed once the password has changed again.
        // The call is refused and the third password stays in force, as the sign-in below shows.
        QCOMPARE(code(call(claims, "change_user_password_v4", args)), QStringLiteral("WRONG_PASSWORD"));
        QCOMPARE(code(login(a.phone, "ba12345678")), QStringLiteral("OK"));
    }

    void passwordsAreHashedAtCostTenAndRehashedAtSignIn() {
        // Reads the cost out of the stored hash itself, so it tells how the password was really
        // hashed, whatever the setting says now.
        const auto cost = [&](const QString &user) {
            return m_db->exec("SELECT app_private.hash_cost(password_hash) FROM app_private.user_credentials WHERE user_id = $1",
                              {user}).scalar().toInt();
        };
        const auto cheap = m_fx->account("Băm rẻ");
        QCOMPARE(cost(cheap.id), 4);  // the test databases' cost
        // Goes back to the column's default, which the next line shows to be 10. The account made
        // before keeps its hash of cost 4, because changing the setting does not touch stored
        // hashes.
        QVERIFY(m_db->exec("UPDATE app_private.security_settings SET bcrypt_cost = DEFAULT").ok);
        QCOMPARE(m_db->exec("SELECT bcrypt_cost FROM app_private.security_settings").scalar().toInt(), 10);
        const auto fresh = m_fx->account("Băm chuẩn");
        QCOMPARE(cost(fresh.id), 10);
        // A hash can be made anew only from the right password, which the server sees at a good
        // sign-in. A failed one must leave the stored hash alone.
        QCOMPARE(code(login(cheap.phone, "sai-mat-khau")), QStringLiteral("WRONG_PASSWORD"));
        QCOMPARE(cost(cheap.id), 4);  // only a good sign-in may rehash
        QCOMPARE(code(login(cheap.phone, cheap.password)), QStringLiteral("OK"));
        QCOMPARE(cost(cheap.id), 10);
        // Signs in once more against the new hash, to show that rehashing kept the password
        // usable.
        QCOMPARE(code(login(cheap.phone, cheap.password)), QStringLiteral("OK"));
        // The sandbox is shared, so the cheap cost is put back for the tests that follow. The cost
        // is an exponent: 10 instead of 4 means 2^6 = 64 times the work for each hash.
        QVERIFY(m_db->exec("UPDATE app_private.security_settings SET bcrypt_cost = 4").ok);
    }

    void registrationAnswers_data() {
        // The rows run in this order on one database, and the last needs the account made by the
        // first.
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("storedPhone");
        // Blanks, brackets and the hyphen are dropped, giving 0912345678, and the leading 0
        // becomes +84. The name is expected back without its outer blanks.
        QTest::newRow("local number with blanks, hyphen, brackets")
            << " 0912 (345)-678 " << "matkhau123" << "  Lan  " << "OK" << "+84912345678";
        // Digits that do not start with 0 are stored as they are, without a plus being added.
        QTest::newRow("international number kept") << "84987654321" << "matkhau123" << "Hà" << "OK" << "84987654321";
        // With the next row this marks the lower limit for a phone: eight characters pass and
        // seven do not.
        QTest::newRow("eight characters pass") << "12345678" << "matkhau123" << "Tám" << "OK" << "12345678";
        QTest::newRow("seven characters refused") << "1234567" << "matkhau123" << "Bảy" << "INVALID_PHONE" << "";
        QTest::newRow("short password") << "0911000001" << "1234567" << "An" << "PASSWORD_TOO_SHORT" << "";
        // Ten characters as typed but seven after trimming, so length is measured on the trimmed
        // password.
        QTest::newRow("password short once trimmed") << "0911000002" << "  1234567 " << "An" << "PASSWORD_TOO_SHORT" << "";
        QTest::newRow("blank name") << "0911000003" << "matkhau123" << " \t " << "NAME_REQUIRED" << "";
        // Reduces to +84912345678, the number stored by the first row, so the check for a taken
        // phone must compare the normalised form.
        QTest::newRow("phone taken in another spelling") << "+84 912-345-678" << "khac12345" << "Khác"
                                                         << "PHONE_ALREADY_EXISTS" << "";
    }
    void registrationAnswers() {
        QFETCH(QString, phone);
        QFETCH(QString, password);
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QFETCH(QString, storedPhone);
        const QJsonObject a = call(PgClaims::anon(), "register_user_account_v4",
                                   {{"p_phone", phone}, {"p_password", password}, {"p_display_name", name}});
        QCOMPARE(code(a), expected);
        // A refusal has no account data to compare, but it must carry a message that can be shown
        // to the user.
        if (expected != "OK") {
            QVERIFY(!a.value("message").toString().isEmpty());
            return;
        }
        QCOMPARE(a.value("phone").toString(), storedPhone);
        QCOMPARE(a.value("display_name").toString(), name.trimmed());
        // Reads the stored row as well, since the answer alone could echo a value that was never
        // saved.
        const PgResult row = m_db->exec("SELECT phone, display_name FROM user_accounts WHERE id = $1",
                                        {a.value("user_id").toString()});
        QCOMPARE(row.rows.at(0)["phone"].toString(), storedPhone);
        const PgResult hash = m_db->exec("SELECT password_hash FROM app_private.user_credentials WHERE user_id = $1",
                                         {a.value("user_id").toString()});
        // bcrypt hashes begin with "$2". The check below it makes sure the password does not
        // appear in the column in plain form.
        QVERIFY(hash.scalar().toString().startsWith("$2"));
        QVERIFY(!hash.scalar().toString().contains(password));
    }

    void registrationRefusesWhatWouldMakeABrokenAccount_data() {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("message");
        // These texts are compared word for word with the answer, so a change of wording in the
        // SQL function has to be made here too.
        const QString badPhone = QStringLiteral("Số điện thoại không hợp lệ.");
        const QString longName = QStringLiteral("Tên hiển thị phải từ 1 đến 50 ký tự.");
        QTest::newRow("letters in the phone") << "09abc12345" << "Lan" << "INVALID_PHONE" << badPhone;
        QTest::newRow("a second plus") << "++84901234567" << "Lan" << "INVALID_PHONE" << badPhone;
        QTest::newRow("plus inside") << "0901+234567" << "Lan" << "INVALID_PHONE" << badPhone;
        QTest::newRow("dot separators") << "0901.234.567" << "Lan" << "INVALID_PHONE" << badPhone;
        // Unicode counts these ten as decimal digits, but they are not 0 to 9. A test for digits
        // that accepts other scripts would let them through.
        QTest::newRow("digits of another script") << "٠٩٠١٢٣٤٥٦٧" << "Lan" << "INVALID_PHONE" << badPhone;
        // This letter is one character but three bytes in UTF-8. One more than 50 is refused; the
        // matching row with 50 passes although it takes 150 bytes, so the limit counts characters
        // and not bytes.
        QTest::newRow("51 characters") << "0931000051" << QString(51, QChar(0x1EAD)) << "NAME_REQUIRED" << longName;
        QTest::newRow("300 characters") << "0931000300" << QString(300, u'a') << "NAME_REQUIRED" << longName;
        QTest::newRow("50 Vietnamese characters pass") << "0931000050" << QString(50, QChar(0x1EAD)) << "OK" << "";
        // 53 characters as typed and 50 after trimming: the upper limit too is applied to the
        // trimmed name.
        QTest::newRow("50 once trimmed pass") << "0931000049" << "  " + QString(50, u'b') + " " << "OK" << "";
        QTest::newRow("plus and digits pass") << "+84 931-000-048" << "Lan" << "OK" << "";
    }
    void registrationRefusesWhatWouldMakeABrokenAccount() {
        QFETCH(QString, phone);
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QFETCH(QString, message);
        // Other tests have left accounts in the same database, so the count is compared with its
        // earlier value and not with a fixed number.
        const int before = m_db->exec("SELECT count(*) FROM user_accounts").scalar().toInt();
        const QJsonObject a = call(PgClaims::anon(), "register_user_account_v4",
                                   {{"p_phone", phone}, {"p_password", "matkhau123"}, {"p_display_name", name}});
        QCOMPARE(code(a), expected);
        const int after = m_db->exec("SELECT count(*) FROM user_accounts").scalar().toInt();
        if (expected == "OK") {
            QCOMPARE(after, before + 1);
            return;
        }
        QCOMPARE(a.value("message").toString(), message);
        QCOMPARE(after, before);
        // An account is spread over two tables. A refusal must not leave credentials behind that
        // belong to no account.
        QCOMPARE(m_db->exec("SELECT count(*) FROM app_private.user_credentials c"
                            " WHERE NOT EXISTS (SELECT 1 FROM user_accounts u WHERE u.id = c.user_id)")
                     .scalar()
                     .toInt(),
                 0);
    }

    void loginListsMembershipsThenOwnedStores() {
        const auto person = m_fx->account("Người nhiều quán");
        const auto other = m_fx->account("Chủ khác");
        QVERIFY(person.ok() && other.ok());

        // An account without stores can sign in as well, and gets an empty list.
        QJsonObject none = login(person.phone, person.password);
        QCOMPARE(code(none), QStringLiteral("OK"));
        QCOMPARE(none.value("stores").toArray().size(), 0);
        QCOMPARE(none.value("user_id").toString(), person.id);
        QCOMPARE(none.value("display_name").toString(), QStringLiteral("Người nhiều quán"));
        QCOMPARE(none.value("phone").toString(), person.phone);

        // Making a store also gives its owner a membership row, which is why it is listed here
        // with the role owner.
        const auto own = m_fx->store(person, "Quán riêng");
        QVERIFY(own.ok());
        const QJsonArray one = login(person.phone, person.password).value("stores").toArray();
        QCOMPARE(one.size(), 1);
        QCOMPARE(one.at(0)["store_id"].toString(), own.id);
        QCOMPARE(one.at(0)["store_name"].toString(), QStringLiteral("Quán riêng"));
        QCOMPARE(one.at(0)["store_code"].toString(), own.code);
        QCOMPARE(one.at(0)["role"].toString(), QStringLiteral("owner"));
        QCOMPARE(one.at(0)["is_owner"].toBool(), true);

        // This store belongs to the other account, so the person gets it through membership alone
        // and is_owner must be false.
        const auto joined = m_fx->store(other, "Quán làm thuê");
        QVERIFY(joined.ok());
        QVERIFY(m_fx->addMember(joined, person, "Phục vụ"));
        // An owned store whose owner membership row is gone is still listed, after the memberships.
        const auto orphan = m_fx->store(person, "Quán không dòng");
        QVERIFY(orphan.ok());
        // Exactly one row must go: it shows that the new store had its owner's row and nothing
        // else.
        QCOMPARE(m_db->exec("DELETE FROM store_members WHERE store_id = $1", {orphan.id}).affected, 1);

        const QJsonArray three = login(person.phone, person.password).value("stores").toArray();
        QCOMPARE(three.size(), 3);
        QCOMPARE(three.at(0)["store_id"].toString(), own.id);
        QCOMPARE(three.at(1)["store_id"].toString(), joined.id);
        // The role comes back as it was given to addMember(), in Vietnamese and not translated to
        // a fixed code.
        QCOMPARE(three.at(1)["role"].toString(), QStringLiteral("Phục vụ"));
        QCOMPARE(three.at(1)["is_owner"].toBool(), false);
        // No membership row is left to supply a role for this store, so "owner" here has to follow
        // from the ownership itself.
        QCOMPARE(three.at(2)["store_id"].toString(), orphan.id);
        QCOMPARE(three.at(2)["role"].toString(), QStringLiteral("owner"));
        QCOMPARE(three.at(2)["is_owner"].toBool(), true);
    }

    void loginRefusals_data() {
        // The account is made inside the test, so its phone and password are not known yet. The
        // rows hold placeholders that loginRefusals() fills in.
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("expected");
        QTest::newRow("right") << "{phone}" << "{password}" << "OK";
        // Has a space and a tab in front and a no-break space behind. Trimming that removes plain
        // spaces alone would refuse this password.
        QTest::newRow("password with surrounding blanks") << "{phone}" << " \t{password}\u00a0" << "OK";
        QTest::newRow("phone in local spelling") << "{local}" << "{password}" << "OK";
        QTest::newRow("wrong password") << "{phone}" << "khongdung1" << "WRONG_PASSWORD";
        QTest::newRow("unknown phone") << "0999999999" << "{password}" << "USER_NOT_FOUND";
        // Blanks trim to nothing, which counts as missing input and gets another code than a wrong
        // password.
        QTest::newRow("blank password") << "{phone}" << "   " << "INVALID_CREDENTIALS";
        QTest::newRow("blank phone") << "" << "{password}" << "INVALID_CREDENTIALS";
    }
    void loginRefusals() {
        QFETCH(QString, phone);
        QFETCH(QString, password);
        QFETCH(QString, expected);
        const auto a = m_fx->account("Đăng nhập", "dungroi123");
        QVERIFY(a.ok());
        // Turns the stored form into the local one by cutting off the three characters "+84":
        // "+84912345678" becomes "0912 345678". The blank in the middle tests that sign-in
        // normalises the phone as registration does.
        phone.replace("{phone}", a.phone).replace("{local}", QStringLiteral("0") + a.phone.mid(3, 3) + " " + a.phone.mid(6));
        password.replace("{password}", a.password);
        const QJsonObject answer = login(phone, password);
        QCOMPARE(code(answer), expected);
        // An accepted sign-in must also return the right person, not just any account.
        if (expected == "OK") QCOMPARE(answer.value("user_id").toString(), a.id);
        else QVERIFY(!answer.value("message").toString().isEmpty());
    }

    void loginFailuresAreRateLimitedPerPhone() {
        const auto a = m_fx->account("Bị khoá");
        const auto b = m_fx->account("Không liên quan");
        // Ten failures are answered as wrong passwords and use up the allowance; the next attempt
        // is refused before the password matters.
        for (int i = 0; i < 10; ++i) QCOMPARE(code(login(a.phone, "saimatkhau")), QStringLiteral("WRONG_PASSWORD"));
        // Even the right password waits out the window now; other phones do not.
        QCOMPARE(code(login(a.phone, a.password)), QStringLiteral("RATE_LIMIT_EXCEEDED"));
        QCOMPARE(code(login(b.phone, b.password)), QStringLiteral("OK"));
        // Moves the start of the window back by just over 15 minutes instead of waiting. One
        // affected row shows that the ten failures share a single counter, kept under the stored
        // form of the phone.
        QVERIFY(m_db->exec("UPDATE app_private.rate_hits SET window_start = now() - interval '15 minutes 1 second' "
                           "WHERE bucket = 'login' AND subject = $1", {a.phone}).affected == 1);
        QCOMPARE(code(login(a.phone, a.password)), QStringLiteral("OK"));
    }

    void successfulLoginsAreNotCounted() {
        const auto a = m_fx->account("Hay đăng nhập");
        // Twelve is more than the ten failures the limit allows, so counting good sign-ins as well
        // would refuse the eleventh.
        for (int i = 0; i < 12; ++i) QCOMPARE(code(login(a.phone, a.password)), QStringLiteral("OK"));
    }

    void temporaryPasswordMustBeReplaced() {
        const auto a = m_fx->account("Quên mật khẩu", "cuquen1234");
        // Writes the temporary password straight into the credentials, next to the regular one,
        // which stays as it is. It is hashed by pgcrypto in the database and is valid for an hour.
        QVERIFY(m_db->exec("UPDATE app_private.user_credentials SET temp_password_hash = extensions.crypt('tam123456', "
                           "extensions.gen_salt('bf')), temp_password_expires_at = now() + interval '1 hour' WHERE user_id = $1",
                           {a.id}).ok);
        // The temporary password is recognised but does not sign the person in. It only leads to
        // the change below.
        QCOMPARE(code(login(a.phone, "tam123456")), QStringLiteral("MUST_CHANGE_PASSWORD"));

        // Called as anon because the person cannot sign in yet; the phone and the temporary
        // password take the place of a token.
        const auto change = [&](const QString &temp, const QString &fresh) {
            return call(PgClaims::anon(), "change_temp_password_v1",
                        {{"p_phone", a.phone}, {"p_temp_password", temp}, {"p_new_password", fresh}});
        };
        QCOMPARE(code(change("tam000000", "moi1234567")), QStringLiteral("INVALID_CREDENTIALS"));
        QCOMPARE(code(change("tam123456", " 1234567 ")), QStringLiteral("PASSWORD_TOO_SHORT"));
        // bcrypt reads no more than 72 bytes. A longer password is refused, as its end would
        // otherwise be ignored without notice.
        QCOMPARE(code(change("tam123456", QString(73, u'x'))), QStringLiteral("PASSWORD_TOO_LONG"));
        // The three refusals before have not used up the temporary password. Both passwords are
        // typed with blanks here, and the sign-in below works without them, so they are trimmed
        // before use.
        const QJsonObject done = change(" tam123456 ", " moi1234567 ");
        QCOMPARE(code(done), QStringLiteral("OK"));
        QVERIFY(!done.value("message").toString().isEmpty());

        QCOMPARE(code(login(a.phone, "moi1234567")), QStringLiteral("OK"));
        // The change ends both earlier passwords: the temporary one and the regular one it was
        // meant to replace.
        QCOMPARE(code(login(a.phone, "tam123456")), QStringLiteral("WRONG_PASSWORD"));
        QCOMPARE(code(login(a.phone, "cuquen1234")), QStringLiteral("WRONG_PASSWORD"));
        // Nothing is pending any more: this path does not change a regular password.
        QCOMPARE(code(change("moi1234567", "lanthuba123")), QStringLiteral("INVALID_CREDENTIALS"));
    }

    void expiredTemporaryPasswordIsRefused() {
        const auto a = m_fx->account("Hết hạn");
        // One second past its time is enough. The password itself is right, so the refusals below
        // come from the expiry alone and carry a code of their own.
        QVERIFY(m_db->exec("UPDATE app_private.user_credentials SET temp_password_hash = extensions.crypt('tam123456', "
                           "extensions.gen_salt('bf')), temp_password_expires_at = now() - interval '1 second' WHERE user_id = $1",
                           {a.id}).ok);
        QCOMPARE(code(login(a.phone, "tam123456")), QStringLiteral("TEMP_PASSWORD_EXPIRED"));
        QCOMPARE(code(call(PgClaims::anon(), "change_temp_password_v1",
                           {{"p_phone", a.phone}, {"p_temp_password", "tam123456"}, {"p_new_password", "moi1234567"}})),
                 QStringLiteral("TEMP_PASSWORD_EXPIRED"));
        // An expired temporary password does not lock the account: the regular one still works.
        QCOMPARE(code(login(a.phone, a.password)), QStringLiteral("OK"));
    }

    void changePasswordAnswers_data() {
        // {old} stands for the password of the account that changePasswordAnswers() makes for each
        // row.
        QTest::addColumn<QString>("oldPassword");
        QTest::addColumn<QString>("newPassword");
        QTest::addColumn<QString>("expected");
        QTest::newRow("old wrong") << "khongphai1" << "moi1234567" << "WRONG_PASSWORD";
        QTest::newRow("new short") << "{old}" << "1234567" << "PASSWORD_TOO_SHORT";
        QTest::newRow("new short once trimmed") << "{old}" << "  1234567  " << "PASSWORD_TOO_SHORT";
        // With the next row this marks the upper limit: 73 characters are refused and 72 pass.
        QTest::newRow("new too long") << "{old}" << QString(73, u'a') << "PASSWORD_TOO_LONG";
        QTest::newRow("72 characters") << "{old}" << QString(72, u'a') << "OK";
        QTest::newRow("old typed with blanks") << " {old} " << "moi1234567" << "OK";
    }
    void changePasswordAnswers() {
        QFETCH(QString, oldPassword);
        QFETCH(QString, newPassword);
        QFETCH(QString, expected);
        const auto a = m_fx->account("Đổi mật khẩu", "cu12345678");
        oldPassword.replace("{old}", a.password);
        // The claims are built from the user id alone, so changing a password does not need a
        // store.
        const QJsonObject answer = call(PgClaims::onboarding(a.id), "change_user_password_v4",
                                        {{"p_old_password", oldPassword}, {"p_new_password", newPassword}});
        QCOMPARE(code(answer), expected);
        QVERIFY(!answer.value("message").toString().isEmpty());
        // Signing in with the old password shows whether the change took place: it must fail after
        // an OK and still work after a refusal.
        QCOMPARE(code(login(a.phone, a.password)), expected == "OK" ? QStringLiteral("WRONG_PASSWORD") : QStringLiteral("OK"));
        if (expected == "OK") QCOMPARE(code(login(a.phone, newPassword)), QStringLiteral("OK"));
    }

    void accountFunctionsNeedASignedInCaller_data() {
        QTest::addColumn<QString>("function");
        QTest::addColumn<QJsonObject>("args");
        // The new password has eight characters and the PIN below six digits, so the refusals in
        // the test come from the caller and not from a badly formed new value.
        QTest::newRow("password") << "change_user_password_v4"
                                  << QJsonObject{{"p_old_password", "a"}, {"p_new_password", "b1234567"}};
        QTest::newRow("name") << "update_my_display_name_v4" << QJsonObject{{"p_display_name", "Tên"}};
        QTest::newRow("has pin") << "has_user_quick_pin_v4" << QJsonObject{};
        QTest::newRow("set pin") << "set_user_quick_pin_v4" << QJsonObject{{"p_pin", "123456"}};
    }
    void accountFunctionsNeedASignedInCaller() {
        // Tests two barriers. PostgreSQL itself stops anon with state 42501, insufficient
        // privilege, before the function runs. The authenticated role may run it, so there the
        // function has to notice that the subject is no UUID.
        QFETCH(QString, function);
        QFETCH(QJsonObject, args);
        // Anonymous callers may not even execute them.
        QCOMPARE(call(PgClaims::anon(), function, args).value("sql_state").toString(), QStringLiteral("42501"));
        // A token without a usable subject is refused by the function.
        QCOMPARE(code(call(QJsonObject{{"role", "authenticated"}, {"sub", "not-a-uuid"}}, function, args)),
                 QStringLiteral("UNAUTHORIZED"));
    }

    void displayNameAnswers_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("stored");
        QTest::newRow("trimmed") << "  Minh Anh  " << "OK" << "Minh Anh";
        QTest::newRow("fifty") << QString(50, QChar(0x1EA0)) << "OK" << QString(50, QChar(0x1EA0));
        // The limit of 50 is the same as at registration, but the code here is INVALID_NAME where
        // registration answers NAME_REQUIRED.
        QTest::newRow("fifty-one") << QString(51, u'n') << "INVALID_NAME" << "";
        QTest::newRow("blank") << " \t " << "INVALID_NAME" << "";
    }
    void displayNameAnswers() {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QFETCH(QString, stored);
        const auto a = m_fx->account("Tên cũ");
        // Making the store adds the membership row that holds a copy of the display name.
        const auto s = m_fx->store(a, "Quán đổi tên");
        QVERIFY(s.ok());
        // The staff list, shifts and payroll read the staff row's name.
        QVERIFY(m_db->exec("INSERT INTO staff_members (id, store_id, name, role) VALUES ($1, $2, 'Tên cũ', 'owner')", {a.id, s.id}).ok);
        const QJsonObject answer = call(PgClaims::store(a.id, s.id), "update_my_display_name_v4", {{"p_display_name", name}});
        QCOMPARE(code(answer), expected);
        // A refused change must leave the old name in place. The three queries below look at the
        // copies in the account, the membership and the staff row, which have to change together
        // or not at all.
        const QString now = expected == "OK" ? stored : QStringLiteral("Tên cũ");
        if (expected == "OK") QCOMPARE(answer.value("display_name").toString(), stored);
        QCOMPARE(m_db->exec("SELECT display_name FROM user_accounts WHERE id = $1", {a.id}).scalar().toString(), now);
        QCOMPARE(m_db->exec("SELECT display_name FROM store_members WHERE user_id = $1", {a.id}).scalar().toString(), now);
        QCOMPARE(m_db->exec("SELECT name FROM staff_members WHERE id = $1 AND store_id = $2", {a.id, s.id}).scalar().toString(), now);
    }

    void quickPinIsSetAndReported() {
        const auto a = m_fx->account("Có PIN");
        const QJsonObject claims = PgClaims::onboarding(a.id);
        QCOMPARE(call(claims, "has_user_quick_pin_v4").value("has_quick_pin").toBool(), false);
        // Five digits, seven digits, a letter among them, six full-width digits and nothing at
        // all. The full-width ones have the right length but are not 0 to 9.
        for (const char *bad : {"12345", "1234567", "12a456", "１２３４５６", ""})
            QCOMPARE(code(call(claims, "set_user_quick_pin_v4", {{"p_pin", QString::fromUtf8(bad)}})),
                     QStringLiteral("INVALID_PIN"));
        // None of the refused PINs may have been stored.
        QCOMPARE(call(claims, "has_user_quick_pin_v4").value("has_quick_pin").toBool(), false);
        // Eight characters as typed; the outer blanks are trimmed before the six digits are
        // checked.
        QCOMPARE(code(call(claims, "set_user_quick_pin_v4", {{"p_pin", " 246810 "}})), QStringLiteral("OK"));
        const QJsonObject has = call(claims, "has_user_quick_pin_v4");
        QCOMPARE(has.value("success").toBool(), true);
        // Compares the JSON value itself, so a missing field or the text "true" would fail here.
        QCOMPARE(has.value("has_quick_pin"), QJsonValue(true));
        const QString hash = m_db->exec("SELECT quick_pin_hash FROM app_private.user_credentials WHERE user_id = $1",
                                        {a.id}).scalar().toString();
        QVERIFY(hash.startsWith("$2") && !hash.contains("246810"));
    }

    void managerPinApprovesForTheStore() {
        const auto owner = m_fx->account("Chủ duyệt");
        const auto manager = m_fx->account("Quản lý duyệt");
        const auto waiter = m_fx->account("Phục vụ xin duyệt");
        const auto s = m_fx->store(owner, "Quán duyệt");
        // The manager owns this second store, where the same PIN would be right. The refusal at
        // the end can therefore come only from the store named in the token.
        const auto otherStore = m_fx->store(manager, "Quán khác");
        QVERIFY(s.ok() && otherStore.ok());
        QVERIFY(m_fx->addMember(s, manager, "Quản lý ca"));
        QVERIFY(m_fx->addMember(s, waiter, "Phục vụ"));
        // Gives the manager a staff name that differs from the account's name, "Quản lý duyệt", so
        // the test can tell which of the two is reported.
        QVERIFY(m_db->exec("INSERT INTO staff_members (store_id, id, name) VALUES ($1, $2, 'Anh Quản Lý')",
                           {s.id, manager.id}).ok);
        const auto setPin = [&](const PgFixture::Account &who, const QString &pin) {
            return code(call(PgClaims::onboarding(who.id), "set_user_quick_pin_v4", {{"p_pin", pin}}));
        };
        QCOMPARE(setPin(owner, "111111"), QStringLiteral("OK"));
        QCOMPARE(setPin(manager, "222222"), QStringLiteral("OK"));
        QCOMPARE(setPin(waiter, "333333"), QStringLiteral("OK"));

        // All approvals are asked for with the waiter's token, as when someone else types a PIN on
        // the waiter's device.
        const QJsonObject claims = PgClaims::store(waiter.id, s.id);
        const auto verify = [&](const QString &pin, const QString &store) {
            return call(claims, "verify_manager_quick_pin_v4", {{"p_store_id", store}, {"p_pin", pin}});
        };
        // The caller does not say whose PIN it is; the function has to find the approver by the
        // PIN. For the owner the account's name is reported.
        const QJsonObject byOwner = verify("111111", s.id);
        QCOMPARE(code(byOwner), QStringLiteral("OK"));
        QCOMPARE(byOwner.value("manager_id").toString(), owner.id);
        QCOMPARE(byOwner.value("manager_name").toString(), QStringLiteral("Chủ duyệt"));
        const QJsonObject byManager = verify(" 222222 ", s.id);
        QCOMPARE(byManager.value("manager_id").toString(), manager.id);
        // Where a staff row exists for the store, its name is preferred to the account's.
        QCOMPARE(byManager.value("manager_name").toString(), QStringLiteral("Anh Quản Lý"));
        // The caller's own PIN approves nothing: a waiter is no approver.
        QCOMPARE(code(verify("333333", s.id)), QStringLiteral("WRONG_PIN"));
        // Five digits fail on form, before any comparison, and so get another code than a PIN that
        // matches no approver.
        QCOMPARE(code(verify("12345", s.id)), QStringLiteral("INVALID_PIN"));
        // A store other than the token's is refused whatever the PIN.
        QCOMPARE(code(verify("222222", otherStore.id)), QStringLiteral("FORBIDDEN"));
    }

    void managerPinGuessesAreRateLimitedPerCallerAndStore() {
        const auto owner = m_fx->account("Chủ khoá PIN");
        const auto waiter = m_fx->account("Đoán PIN");
        const auto colleague = m_fx->account("Đồng nghiệp");
        const auto s = m_fx->store(owner, "Quán khoá PIN");
        QVERIFY(m_fx->addMember(s, waiter, "waiter"));
        QVERIFY(m_fx->addMember(s, colleague, "waiter"));
        QCOMPARE(code(call(PgClaims::onboarding(owner.id), "set_user_quick_pin_v4", {{"p_pin", "909090"}})),
                 QStringLiteral("OK"));
        // Each person calls with a token of their own for the same store, so the two calls differ
        // in the caller alone.
        const auto verify = [&](const PgFixture::Account &who, const QString &pin) {
            return code(call(PgClaims::store(who.id, s.id), "verify_manager_quick_pin_v4",
                             {{"p_store_id", s.id}, {"p_pin", pin}}));
        };
        // Tries 000000 to 000004. They are well formed, so they count as wrong guesses and not as
        // invalid input.
        for (int i = 0; i < 5; ++i) QCOMPARE(verify(waiter, QStringLiteral("00000%1").arg(i)), QStringLiteral("WRONG_PIN"));
        // The sixth attempt is refused although the PIN is right, so a caller who has used up the
        // guesses learns nothing from it.
        QCOMPARE(verify(waiter, "909090"), QStringLiteral("RATE_LIMIT_EXCEEDED"));
        // The same PIN in the same store still works for a colleague, so one person's guesses do
        // not block the others.
        QCOMPARE(verify(colleague, "909090"), QStringLiteral("OK"));
    }
};

// No GUI is needed, so a QCoreApplication is enough. The .moc include below supplies the
// meta-object code for the class declared in this .cpp file.
QTEST_GUILESS_MAIN(TestSqlAccountFunctions)
#include "test_sql_account_functions.moc"
