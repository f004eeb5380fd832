/*
 * Runs UserAuthService through phone normalisation, login, registration, temporary password change
 * and role update against a scripted back end. Each case builds its own Env, registers answers by
 * request path, runs the call, then checks the result, the requests sent and what is left in
 * preferences and the credential store. Login calls its server function first, and the number of
 * stores in the answer decides the rest: none needs an onboarding token, one takes that store's
 * token, two leave the choice open. The account is saved only once the token step that applies has
 * succeeded. Env(false) stands for a setup without the token service.
 */
#include <QTest>

#include "core/services/session_keys.h"
#include "core/services/user_auth_service.h"
#include "tests/support/session/session_test_support.h"

using namespace sessiontest;
using namespace std::chrono_literals;

namespace {

// Answers are registered, looked up and counted under these exact paths, so the version suffix
// counts as part of the name. When the service moves to another function version, the constant has
// to move with it.
const QString kLogin = kRpc + QStringLiteral("verify_user_login_v4");
const QString kRegister = kRpc + QStringLiteral("register_user_account_v4");
const QString kChangeTemp = kRpc + QStringLiteral("change_temp_password_v1");
const QString kPosJwt = QStringLiteral("/api/auth/pos-jwt");
const QString kOnboarding = QStringLiteral("/api/auth/onboarding-jwt");

// Builds one element of the "stores" list. The name is derived from the id, so "store-a" becomes
// "Quán store-a", which the one-store test expects to find in preferences.
QJsonObject storeEntry(const QString &id, const QString &role = QStringLiteral("cashier")) {
    return QJsonObject{{"store_id", id}, {"store_name", "Quán " + id}, {"store_code", "MV-A1B2"},
                       {"role", role},   {"is_owner", false}};
}

// The phone here equals what normalizePhone makes of "0901234567", so tests using this answer
// cannot tell whether the result took the server's number or the typed one. loginAccountDefaults
// leaves the phone out to pin down the fallback.
QJsonObject loginAnswer(const QJsonArray &stores, const QString &userId = QStringLiteral("user-1")) {
    return QJsonObject{{"success", true},   {"user_id", userId},   {"display_name", "An"},
                       {"phone", "+84901234567"}, {"stores", stores}};
}

// The preference keys that tie the device to a store, in two groups: those with the auth_ prefix
// and the plain ones beside them. Tests loop over this list to prove that no store is remembered,
// so a store key added to login belongs here too, or a leftover of it would go unnoticed.
const QStringList kStoreKeys{QStringLiteral("auth_store_id"), QStringLiteral("auth_store_name"),
                             QStringLiteral("auth_store_code"), QStringLiteral("auth_role"),
                             QStringLiteral("auth_is_owner"),  QStringLiteral("store_id"),
                             QStringLiteral("store_name"),     QStringLiteral("store_code"),
                             QStringLiteral("device_role")};

}  // namespace

// Qt Test runs each private slot as a test. A slot ending in _data only fills the table for the
// slot of the same name, which then runs once per row with a fresh Env.
class TestSignIn : public QObject {
    Q_OBJECT

private slots:
    void normalizePhone_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("normalised");
        // Blanks, the hyphen and the brackets go first, leaving 0901234567; then the leading 0 is
        // replaced by +84, giving +84901234567.
        QTest::newRow("local with blanks, hyphen and brackets") << " 090 (123)-45 67 " << "+84901234567";
        // A number starting with 84 gets no plus sign, so this form and the +84 form of the same
        // phone stay two different strings.
        QTest::newRow("already 84") << "84901234567" << "84901234567";
        QTest::newRow("already +84") << "+84 90 123" << "+8490123";
        // A tab is removed like a blank: "0\t9" becomes "09" and then "+849". Normalising does not
        // reject a number for being too short.
        QTest::newRow("tab inside") << "0\t9" << "+849";
        // Input of blanks alone ends as an empty string, not as a bare +84.
        QTest::newRow("empty") << "   " << "";
    }
    void normalizePhone() {
        QFETCH(QString, typed);
        QFETCH(QString, normalised);
        QCOMPARE(UserAuthService::normalizePhone(typed), normalised);
    }

    // With no store to sign in to, login needs a second request for an onboarding token before it
    // counts as successful. runNow fits here because nothing has to wait on the clock.
    void loginWithNoStoreIssuesOnboardingToken() {
        Env env;
        env.backend->onJson(kLogin, 200, loginAnswer({}));
        env.backend->onJson(kOnboarding, 200, onboardingAnswer());

        const AuthResult r = Env::runNow(env.auth().login(" 0901 234 567 ", "  pass word  "));

        QVERIFY(r.success);
        QCOMPARE(r.userId, QString("user-1"));
        QVERIFY(r.stores.isEmpty());
        QVERIFY(!r.selectedStore);
        // The server function gets the password as typed; the token endpoint trims it.
        const QJsonObject rpc = bodyOf(env.backend->to(kLogin).first());
        QCOMPARE(rpc.value("p_phone").toString(), QString("+84901234567"));
        QCOMPARE(rpc.value("p_password").toString(), QString("  pass word  "));
        // Only the outer blanks are trimmed; the one inside "pass word" is part of the password
        // and stays.
        QCOMPARE(bodyOf(env.backend->to(kOnboarding).first()).value("password").toString(), QString("pass word"));
        // A store token is requested for one particular store, and here there is none.
        QCOMPARE(env.backend->count(kPosJwt), 0);

        QCOMPARE(env.prefs->getString("auth_user_id"), QString("user-1"));
        QCOMPARE(env.prefs->getString("auth_user_phone"), QString("+84901234567"));
        QCOMPARE(env.prefs->getString("auth_user_name"), QString("An"));
        // QVERIFY2 prints the offending key, which a plain QVERIFY inside the loop would not show.
        for (const QString &key : kStoreKeys) QVERIFY2(!env.prefs->containsKey(key), qPrintable(key));
        // The token has to be in two places: with the JWT service, which is asked for it by user
        // id, and in the credential store.
        QVERIFY(env.jwt().activeOnboardingJwtFor("user-1"));
        QVERIFY(env.hasStored(kOnboardingKey));
    }

    // The login function succeeds in all these rows; only the token request goes wrong. "tries" is
    // the number of token requests expected, which separates the failure that is retried from
    // those that are final.
    void loginWithNoStoreOnboardingFails_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("tries");
        // The answer has no message, so the text is the service's own. A 502 is retried, giving
        // three requests at 0, 1.5 and 3 seconds.
        QTest::newRow("transient server error")
            << 502 << QJsonObject{{"success", false}} << "SERVER_BUSY"
            << "Máy chủ đang bận, vui lòng thử đăng nhập lại sau vài giây." << 3;
        // The rate limit keeps the server's code and message, so the user sees how long to wait.
        // It is not retried.
        QTest::newRow("rate limited")
            << 429 << QJsonObject{{"success", false}, {"error", "RATE_LIMIT_EXCEEDED"}, {"message", "Thử lại sau 15 phút"}}
            << "RATE_LIMIT_EXCEEDED" << "Thử lại sau 15 phút" << 1;
        // The server's INVALID_CREDENTIALS is not passed on here: the login function has already
        // accepted this password, so the result names the failed token step instead.
        QTest::newRow("refused") << 401 << QJsonObject{{"success", false}, {"error", "INVALID_CREDENTIALS"}}
                                 << "ONBOARDING_TOKEN_FAILED" << "Đăng nhập thất bại. Hãy chụp lại báo chủ app." << 1;
        // Status 200 is not enough. The login answer named user-1, so a token for user-2 is
        // refused, without a retry.
        QTest::newRow("token of another account") << 200 << onboardingAnswer("user-2") << "ONBOARDING_TOKEN_FAILED"
                                                  << "Đăng nhập thất bại. Hãy chụp lại báo chủ app." << 1;
    }
    void loginWithNoStoreOnboardingFails() {
        QFETCH(int, status);
        QFETCH(QJsonObject, answer);
        QFETCH(QString, code);
        QFETCH(QString, message);
        QFETCH(int, tries);
        Env env;
        env.backend->onJson(kLogin, 200, loginAnswer({}));
        env.backend->onJson(kOnboarding, status, answer);

        // startTask leaves the call pending so the test can move the clock between attempts. In
        // the rows with a single try the task does not need the two advances below.
        auto outcome = startTask(env.auth().login("0901234567", "secret123"));
        // Transient failures are tried three times, 1.5 s apart.
        env.clock->advance(1500ms);
        // The second wait starts only after the second attempt has failed, so the time is moved in
        // two steps.
        env.clock->advance(1500ms);
        // Checked before the value is dereferenced, since an unfinished task has no result to
        // read.
        QVERIFY(outcome->done);
        const AuthResult &r = *outcome->value;
        QVERIFY(!r.success);
        QCOMPARE(r.errorCode, code);
        QCOMPARE(r.message, message);
        QCOMPARE(env.backend->count(kOnboarding), tries);
        // The login function's own success must not leave an account behind when the token step
        // fails.
        QVERIFY(!env.prefs->containsKey("auth_user_id"));
    }

    // An account without a store cannot go on without an onboarding token, so a missing token
    // service fails the login. With one store the same setup succeeds, as
    // loginWithOneStoreWithoutTokenService shows.
    void loginWithNoStoreWithoutTokenService() {
        Env env(false);
        env.backend->onJson(kLogin, 200, loginAnswer({}));
        const AuthResult r = Env::runNow(env.auth().login("0901234567", "secret123"));
        QCOMPARE(r.errorCode, QString("POS_JWT_NOT_CONFIGURED"));
        QCOMPARE(r.message, QString("Máy chủ phiên an toàn chưa được cấu hình. Vui lòng thử lại sau."));
        QCOMPARE(env.backend->count(kOnboarding), 0);
        QVERIFY(!env.prefs->containsKey("auth_user_id"));
    }

    // A single store is selected without asking the user. Its token goes to the credential store,
    // and the store's details go to preferences under both groups of keys.
    void loginWithOneStoreTakesItsToken() {
        Env env;
        env.backend->onJson(kLogin, 200, loginAnswer({storeEntry("store-a")}));
        env.backend->onJson(kPosJwt, 200, posJwtAnswer("store-a", "mvr_first"));

        const AuthResult r = Env::runNow(env.auth().login("0901234567", " secret123 "));

        QVERIFY(r.success);
        QVERIFY(r.selectedStore);
        QCOMPARE(r.selectedStore->storeId, QString("store-a"));
        const QJsonObject token = bodyOf(env.backend->to(kPosJwt).first());
        QCOMPARE(token.value("store_id").toString(), QString("store-a"));
        // The same split as for the onboarding token: this endpoint gets "secret123", while the
        // login function gets " secret123 " as typed.
        QCOMPARE(token.value("password").toString(), QString("secret123"));
        QCOMPARE(bodyOf(env.backend->to(kLogin).first()).value("p_password").toString(), QString(" secret123 "));

        QCOMPARE(env.prefs->getString("auth_store_id"), QString("store-a"));
        QCOMPARE(env.prefs->getString("auth_store_name"), QString("Quán store-a"));
        QCOMPARE(env.prefs->getString("auth_store_code"), QString("MV-A1B2"));
        QCOMPARE(env.prefs->getString("auth_role"), QString("cashier"));
        QCOMPARE(env.prefs->getBool("auth_is_owner"), false);
        QCOMPARE(env.prefs->getString("store_id"), QString("store-a"));
        QCOMPARE(env.prefs->getString("store_name"), QString("Quán store-a"));
        QCOMPARE(env.prefs->getString("store_code"), QString("MV-A1B2"));
        // At login device_role is taken from the membership, just like auth_role. Later role
        // updates leave it alone, so the two can drift apart; see updateSameStoreRoleInPrefs.
        QCOMPARE(env.prefs->getString("device_role"), QString("cashier"));
        QCOMPARE(env.stored(kRefreshKey), QString("mvr_first"));
        QVERIFY(env.hasStored(kPosJwtKey));
        // The expected header is built from the stored token, so this proves that REST calls and
        // the credential store use the same one.
        QCOMPARE(env.client->restHeader("Authorization"), "Bearer " + env.stored(kPosJwtKey));
    }

    void loginWithOneStoreRefusedByTokenServer() {
        Env env;
        // A token from an earlier store is planted so that the test can show that a refused login
        // removes it.
        env.credentials->write(kPosJwtKey, storeJwt("store-old"));
        env.backend->onJson(kLogin, 200, loginAnswer({storeEntry("store-a")}));
        // The message reaches the user unchanged, but the code is replaced:
        // STORE_MEMBERSHIP_FORBIDDEN comes out as STORE_JWT_FAILED.
        env.backend->onJson(kPosJwt, 403,
                            QJsonObject{{"success", false}, {"error", "STORE_MEMBERSHIP_FORBIDDEN"}, {"message", "Không có quyền"}});

        const AuthResult r = Env::runNow(env.auth().login("0901234567", "secret123"));

        QVERIFY(!r.success);
        QCOMPARE(r.errorCode, QString("STORE_JWT_FAILED"));
        QCOMPARE(r.message, QString("Không có quyền"));
        QVERIFY(!env.prefs->containsKey("auth_user_id"));
        QVERIFY(!env.hasStored(kPosJwtKey));
        // After the refusal REST calls carry the anonymous key, not the planted token.
        QCOMPARE(env.client->restHeader("Authorization"), "Bearer " + kAnonKey);
    }

    // Without the token service the login function's answer is enough to select and save the
    // store, and no token is requested.
    void loginWithOneStoreWithoutTokenService() {
        Env env(false);
        env.backend->onJson(kLogin, 200, loginAnswer({storeEntry("store-a")}));
        const AuthResult r = Env::runNow(env.auth().login("0901234567", "secret123"));
        QVERIFY(r.success);
        QCOMPARE(r.selectedStore->storeId, QString("store-a"));
        QCOMPARE(env.prefs->getString("auth_store_id"), QString("store-a"));
        QCOMPARE(env.backend->count(kPosJwt), 0);
    }

    // With more than one store login saves the account but selects nothing. The leftovers of
    // store-old must go as well, or the device would still look bound to a store the user has not
    // chosen.
    void loginWithTwoStoresLeavesTheChoiceOpen() {
        Env env;
        env.saveStoreSession("store-old");
        // The plain key is set here by hand, so that the loop at the end has a value from this
        // group to find if it is not cleared.
        env.prefs->setString("store_id", "store-old");
        env.backend->onJson(kLogin, 200, loginAnswer({storeEntry("store-a"), storeEntry("store-b", "manager")}));

        const AuthResult r = Env::runNow(env.auth().login("0901234567", "secret123"));

        QVERIFY(r.success);
        QCOMPARE(r.stores.size(), 2);
        QCOMPARE(r.stores.at(1).role, QString("manager"));
        QVERIFY(!r.selectedStore);
        // No token is requested until a store has been picked.
        QCOMPARE(env.backend->count(kPosJwt), 0);
        QCOMPARE(env.prefs->getString("auth_user_id"), QString("user-1"));
        for (const QString &key : kStoreKeys) QVERIFY2(!env.prefs->containsKey(key), qPrintable(key));
    }

    void loginStoreEntryDefaults() {
        Env env(false);
        // One entry has nothing but its id, and the other is a string instead of an object. The
        // string is skipped without failing the login, so two elements give one membership.
        env.backend->onJson(kLogin, 200, loginAnswer({QJsonObject{{"store_id", "store-a"}}, QJsonValue("not a store")}));
        const AuthResult r = Env::runNow(env.auth().login("0901234567", "secret123"));
        QVERIFY(r.success);
        QCOMPARE(r.stores.size(), 1);
        // The extra brackets keep the commas of the braced list from being read as further macro
        // arguments.
        QCOMPARE(r.stores.first(), (StoreMembership{"store-a", "Melvora", "", "cashier", false}));
    }

    // The answer has neither display name nor phone. The name falls back to a fixed text and the
    // phone to the normalised form of what was typed.
    void loginAccountDefaults() {
        Env env(false);
        env.backend->onJson(kLogin, 200,
                            QJsonObject{{"success", true}, {"user_id", "user-1"}, {"stores", QJsonArray{storeEntry("s")}}});
        const AuthResult r = Env::runNow(env.auth().login("0901234567", "secret123"));
        QCOMPARE(r.displayName, QString("Người dùng"));
        QCOMPARE(r.phone, QString("+84901234567"));
    }

    void loginRefused_data() {
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        // A code of blanks counts as missing, so the default code is used, along with the default
        // text.
        QTest::newRow("blank code, no message")
            << QJsonObject{{"success", false}, {"error_code", "   "}} << "INVALID_CREDENTIALS"
            << "Số điện thoại hoặc mật khẩu không chính xác.";
        // The code is trimmed before it is returned, so callers can compare it with
        // MUST_CHANGE_PASSWORD directly.
        QTest::newRow("temporary password")
            << QJsonObject{{"success", false}, {"error_code", " MUST_CHANGE_PASSWORD "}, {"message", "Đổi mật khẩu"}}
            << "MUST_CHANGE_PASSWORD" << "Đổi mật khẩu";
        // Only the JSON value true means success; the string "yes" is a refusal. Code and message
        // fall back separately, so here the server's code is kept beside the default text.
        QTest::newRow("success not true") << QJsonObject{{"success", "yes"}, {"error_code", "WRONG_PASSWORD"}}
                                          << "WRONG_PASSWORD" << "Số điện thoại hoặc mật khẩu không chính xác.";
    }
    void loginRefused() {
        QFETCH(QJsonObject, answer);
        QFETCH(QString, code);
        QFETCH(QString, message);
        Env env;
        env.backend->onJson(kLogin, 200, answer);
        const AuthResult r = Env::runNow(env.auth().login("0901234567", "secret123"));
        QVERIFY(!r.success);
        QCOMPARE(r.errorCode, code);
        QCOMPARE(r.message, message);
        QVERIFY(r.stores.isEmpty());
        // A refused login writes no preference at all, not even the phone that was typed.
        QVERIFY(env.prefs->keys().isEmpty());
    }

    // Valid JSON of the wrong shape gives the same text as a gateway failure but leaves the error
    // code unset, so callers cannot rely on every failure having a code.
    void loginAnswerNotAnObject() {
        Env env;
        env.backend->onJson(kLogin, 200, QJsonArray{1, 2});
        const AuthResult r = Env::runNow(env.auth().login("0901234567", "secret123"));
        QVERIFY(!r.success);
        QCOMPARE(r.message, QString("Dịch vụ đăng nhập an toàn chưa sẵn sàng. Vui lòng thử lại sau."));
        QVERIFY(!r.errorCode);
    }

    // PGRST202 is PostgREST's code for a function it cannot find. The other two rows arrive with
    // status 200 and success true, yet are unusable: one lacks the user id, the other has the
    // number 3 where the store list belongs.
    void loginGatewayFailures_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QJsonObject>("answer");
        QTest::newRow("function missing") << 404 << QJsonObject{{"code", "PGRST202"}, {"message", "not found"}};
        QTest::newRow("no user id") << 200 << QJsonObject{{"success", true}, {"stores", QJsonArray{}}};
        QTest::newRow("stores not a list") << 200 << QJsonObject{{"success", true}, {"user_id", "u"}, {"stores", 3}};
    }
    void loginGatewayFailures() {
        QFETCH(int, status);
        QFETCH(QJsonObject, answer);
        Env env;
        env.backend->onJson(kLogin, status, answer);
        const AuthResult r = Env::runNow(env.auth().login("0901234567", "secret123"));
        QCOMPARE(r.errorCode, QString("GATEWAY_UNAVAILABLE"));
        QCOMPARE(r.message, QString("Dịch vụ đăng nhập an toàn chưa sẵn sàng. Vui lòng thử lại sau."));
        QVERIFY(env.prefs->keys().isEmpty());
    }

    // The server accepts the login and no token is involved, so the failed write is the sole
    // cause. It is reported as a gateway failure rather than escaping to the caller or passing as
    // success.
    void loginFailedPreferenceWriteIsAGatewayFailure() {
        Env env(false);
        env.prefs->setFailWrites(true);
        env.backend->onJson(kLogin, 200, loginAnswer({storeEntry("store-a")}));
        const AuthResult r = Env::runNow(env.auth().login("0901234567", "secret123"));
        QCOMPARE(r.errorCode, QString("GATEWAY_UNAVAILABLE"));
    }

    void loginWithoutBackEndClient() {
        Env env;
        // The client is removed before the call. Login notices this before sending anything, and
        // its message comes without an error code.
        env.services->supabase().resetForTests();
        const AuthResult r = Env::runNow(env.auth().login("0901234567", "secret123"));
        QCOMPARE(r.message, QString("Không kết nối được server."));
        QVERIFY(!r.errorCode);
        QVERIFY(env.backend->requests.isEmpty());
    }

    // The login is refused, yet the token from before is gone. Forgetting it therefore does not
    // depend on the outcome of the new login.
    void loginForgetsAnEarlierOnboardingToken() {
        Env env;
        env.jwt().setActiveOnboardingJwt(onboardingJwt("user-1"));
        env.backend->onJson(kLogin, 200, QJsonObject{{"success", false}});
        Env::runNow(env.auth().login("0901234567", "secret123"));
        QVERIFY(!env.jwt().activeOnboardingJwtFor("user-1"));
    }

    // Each row breaks exactly one rule and meets the other two, so the table fixes the limits but
    // not the order in which the checks run.
    void registerChecks_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("phone of 7") << "An" << "secret123" << "1234567" << "INVALID_PHONE" << "Số điện thoại không hợp lệ.";
        // Blanks count towards the length: two blanks and five digits make seven characters, one
        // too few.
        QTest::newRow("password of 7 with blanks") << "An" << "  34567" << "12345678" << "PASSWORD_TOO_SHORT"
                                                   << "Mật khẩu phải từ 8 ký tự trở lên.";
        QTest::newRow("blank name") << "   " << "       8" << "12345678" << "NAME_REQUIRED" << "Vui lòng nhập tên của bạn.";
    }
    void registerChecks() {
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(QString, phone);
        QFETCH(QString, code);
        QFETCH(QString, message);
        Env env;
        const AuthResult r = Env::runNow(env.auth().registerAccount(name, password, phone));
        QCOMPARE(r.errorCode, code);
        QCOMPARE(r.message, message);
        // These checks are local, so bad input costs no request.
        QVERIFY(env.backend->requests.isEmpty());
    }

    // The smallest accepted values: a phone of 8 digits and a password of 8 characters, even if
    // all are blanks. The refusal "X" ends the call after the one request and also shows that an
    // unknown code is passed on as it is.
    void registerBoundaryValuesPass() {
        Env env;
        env.backend->onJson(kRegister, 200, QJsonObject{{"success", false}, {"error_code", "X"}});
        const AuthResult r = Env::runNow(env.auth().registerAccount("An", "       8", "12345678"));
        QCOMPARE(r.errorCode, QString("X"));
        QCOMPARE(env.backend->count(kRegister), 1);
    }

    void registerWithTakenPhone() {
        Env env;
        env.backend->onJson(kRegister, 200,
                            QJsonObject{{"success", false}, {"error_code", "PHONE_ALREADY_EXISTS"},
                                        {"message", "Số điện thoại đã được đăng ký"}});
        const AuthResult r = Env::runNow(env.auth().registerAccount("An", "secret123", "0901234567"));
        QVERIFY(!r.success);
        QCOMPARE(r.errorCode, QString("PHONE_ALREADY_EXISTS"));
        QCOMPARE(r.message, QString("Số điện thoại đã được đăng ký"));
        // A refused registration stops here; no onboarding token is tried with the typed password.
        QCOMPARE(env.backend->count(kOnboarding), 0);
        QVERIFY(env.prefs->keys().isEmpty());
    }

    // Code and message each have a default of their own for registration, different from those of
    // login.
    void registerRefusedWithoutCode() {
        Env env;
        env.backend->onJson(kRegister, 200, QJsonObject{{"success", false}});
        const AuthResult r = Env::runNow(env.auth().registerAccount("An", "secret123", "0901234567"));
        QCOMPARE(r.errorCode, QString("REGISTRATION_FAILED"));
        QCOMPARE(r.message, QString("Đăng ký tài khoản không thành công."));
    }

    // A new account has no store, so registration continues with the onboarding token just as
    // login does. The answer holds only the user id; name and phone in the result come from the
    // input, with the name trimmed and the password sent as typed.
    void registerSignsInWithoutStore() {
        Env env;
        env.backend->onJson(kRegister, 200, QJsonObject{{"success", true}, {"user_id", "user-1"}});
        env.backend->onJson(kOnboarding, 200, onboardingAnswer("user-1"));
        const AuthResult r = Env::runNow(env.auth().registerAccount("  Bình  ", " secret 123", "0901234567"));
        QVERIFY(r.success);
        QCOMPARE(r.displayName, QString("Bình"));
        QCOMPARE(r.phone, QString("+84901234567"));
        const QJsonObject rpc = bodyOf(env.backend->to(kRegister).first());
        QCOMPARE(rpc.value("p_display_name").toString(), QString("Bình"));
        QCOMPARE(rpc.value("p_password").toString(), QString(" secret 123"));
        QCOMPARE(rpc.value("p_phone").toString(), QString("+84901234567"));
        QCOMPARE(env.prefs->getString("auth_user_id"), QString("user-1"));
        QCOMPARE(env.prefs->getString("auth_user_name"), QString("Bình"));
        QVERIFY(!env.prefs->containsKey("auth_store_id"));
    }

    // The account already exists on the server when the token is refused, so the result says so
    // and sends the user to the login. Reporting a plain failure would invite a second
    // registration, which would meet a taken phone.
    void registerWithoutOnboardingTokenSavesNothing() {
        Env env;
        env.backend->onJson(kRegister, 200, QJsonObject{{"success", true}, {"user_id", "user-1"}});
        env.backend->onJson(kOnboarding, 401, QJsonObject{{"success", false}, {"error", "INVALID_CREDENTIALS"}});
        const AuthResult r = Env::runNow(env.auth().registerAccount("An", "secret123", "0901234567"));
        QCOMPARE(r.errorCode, QString("ACCOUNT_CREATED_LOGIN_REQUIRED"));
        QCOMPARE(r.message, QString("Tài khoản đã được tạo thành công! Vui lòng chuyển sang Đăng nhập để tiếp tục nhập mã quán."));
        QVERIFY(env.prefs->keys().isEmpty());
    }

    // Unlike login, registration looks for the token service before it sends anything, so no
    // account is created that could not be signed in afterwards.
    void registerWithoutTokenService() {
        Env env(false);
        const AuthResult r = Env::runNow(env.auth().registerAccount("An", "secret123", "0901234567"));
        QCOMPARE(r.errorCode, QString("POS_JWT_NOT_CONFIGURED"));
        QVERIFY(env.backend->requests.isEmpty());
    }

    void registerCallFails() {
        Env env;
        // A failed call has the same code as in login, but its message speaks of registration.
        env.backend->failAlways(kRegister);
        const AuthResult r = Env::runNow(env.auth().registerAccount("An", "secret123", "0901234567"));
        QCOMPARE(r.errorCode, QString("GATEWAY_UNAVAILABLE"));
        QCOMPARE(r.message, QString("Dịch vụ đăng ký an toàn chưa sẵn sàng. Vui lòng thử lại sau."));
    }

    // The answer column is a QJsonValue so that the last row can send an array. The result is a
    // JSON object with "success" and "message", not an AuthResult, and a message from the server
    // takes precedence over the built-in text.
    void changeTempPassword_data() {
        QTest::addColumn<QJsonValue>("answer");
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("message");
        QTest::newRow("done") << QJsonValue(QJsonObject{{"success", true}}) << true << "Đã đặt mật khẩu mới";
        QTest::newRow("refused") << QJsonValue(QJsonObject{{"success", false}}) << false << "Đặt mật khẩu mới thất bại";
        QTest::newRow("server message") << QJsonValue(QJsonObject{{"success", false}, {"message", "Mã tạm hết hạn"}})
                                        << false << "Mã tạm hết hạn";
        QTest::newRow("not an object") << QJsonValue(QJsonArray{}) << false
                                       << "Chức năng đặt mật khẩu mới chưa sẵn sàng trên máy chủ";
    }
    void changeTempPassword() {
        QFETCH(QJsonValue, answer);
        QFETCH(bool, success);
        QFETCH(QString, message);
        Env env;
        env.backend->onJson(kChangeTemp, 200, answer);
        // The order is new password, phone, temporary password. All three are strings, so swapped
        // arguments would still compile; the checks on the sent body show which value goes where.
        const QJsonObject r = Env::runNow(env.auth().changeTempPassword(" new pass ", "0901 234 567", " temp "));
        QCOMPARE(r.value("success").toBool(), success);
        QCOMPARE(r.value("message").toString(), message);
        const QJsonObject sent = bodyOf(env.backend->to(kChangeTemp).first());
        QCOMPARE(sent.value("p_phone").toString(), QString("+84901234567"));
        QCOMPARE(sent.value("p_temp_password").toString(), QString(" temp "));
        QCOMPARE(sent.value("p_new_password").toString(), QString(" new pass "));
        // Setting a new password does not sign the user in.
        QVERIFY(env.prefs->keys().isEmpty());
    }

    // A failed connection comes back as an ordinary result with success false, and its text
    // differs from the one for an unusable answer.
    void changeTempPasswordOffline() {
        Env env;
        env.backend->failAlways(kChangeTemp);
        const QJsonObject r = Env::runNow(env.auth().changeTempPassword("newpass12", "0901234567", "temp"));
        QCOMPARE(r.value("success").toBool(), false);
        QCOMPARE(r.value("message").toString(), QString("Không kết nối được máy chủ. Vui lòng thử lại."));
    }

    void updateSameStoreRoleInPrefs() {
        Env env;
        env.saveStoreSession("store-a");
        env.prefs->setString("device_role", "cashier");
        // The saved session belongs to store-a, so a membership of store-b must change nothing.
        Env::runNow(env.auth().updateSameStoreRoleInPrefs(StoreMembership{"store-b", "B", "", "manager", true}));
        QCOMPARE(env.prefs->getString("auth_role"), QString("cashier"));
        Env::runNow(env.auth().updateSameStoreRoleInPrefs(StoreMembership{"store-a", "A", "", "manager", true}));
        QCOMPARE(env.prefs->getString("auth_role"), QString("manager"));
        QCOMPARE(env.prefs->getBool("auth_is_owner"), true);
        // Only the two auth_ values follow the new membership; the role set for the device stays
        // as it was.
        QCOMPARE(env.prefs->getString("device_role"), QString("cashier"));
    }
};

QTEST_GUILESS_MAIN(TestSignIn)
#include "test_sign_in.moc"
