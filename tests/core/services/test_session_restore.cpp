/*
 * Checks how a login session is read back, confirmed with the server, restored at startup and
 * ended. Account and store fields live in the preferences, tokens in the credential store, and the
 * outcome shows in the REST client's headers. `Env` joins these to a scripted backend and a test
 * clock. Tests use `Env::runNow` where the task can finish at once, and `startTask` followed by
 * clock steps where a time limit or an unanswered request matters.
 */
#include <QTest>

#include "core/services/user_auth_service.h"
#include "tests/support/session/session_test_support.h"

using namespace sessiontest;
using namespace std::chrono_literals;

namespace {

const QString kMembers = kRest + QStringLiteral("store_members");
const QString kStores = kRest + QStringLiteral("stores");
const QString kLogin = kRpc + QStringLiteral("verify_user_login_v4");
const QString kPosJwt = QStringLiteral("/api/auth/pos-jwt");
const QString kRefresh = QStringLiteral("/api/auth/refresh");
const QString kLogout = QStringLiteral("/api/auth/logout");

const QStringList kTulixKeys{"tulix_feedback_session_token", "tulix_feedback_ed25519_private_key",
                             "tulix_feedback_ed25519_public_key", "tlx_feedback_session_token",
                             "tlx_feedback_ed25519_private_key", "tlx_feedback_ed25519_public_key"};

// The order matters: the first three keys describe the account and the rest the store. The
// `clearStoreContext` test skips the account part with `mid(3)`.
const QStringList kSessionKeys{"auth_user_id", "auth_user_phone", "auth_user_name", "auth_store_id",
                               "auth_store_name", "auth_store_code", "auth_role", "auth_is_owner",
                               "store_id", "store_name", "store_code", "device_role"};

// The new token lasts 12 * 3600 = 43200 seconds, well above the 7200 at which a restore starts a
// renewal. The refresh token differs from the `mvr_a` that the tests store, so a replacement can
// be seen.
QJsonObject refreshAnswer(const QString &storeId) {
    return QJsonObject{{"success", true}, {"pos_jwt", storeJwt(storeId, "user-1", 12 * 3600, "jti-r")},
                       {"refresh_token", "mvr_rotated"}};
}

}  // namespace

class TestSessionRestore : public QObject {
    Q_OBJECT

private slots:
    void currentSessionFromPreferences() {
        Env env;
        QVERIFY(!Env::runNow(env.auth().getCurrentSession()));
        env.prefs->setString("auth_user_id", "user-1");
        const auto bare = Env::runNow(env.auth().getCurrentSession());
        QVERIFY(bare);
        // A user id alone makes a session. Absent phone, name and role come back as empty strings,
        // while the three absent store fields are `nullopt`, which keeps "no store" apart from a
        // store with an empty name or code.
        QCOMPARE(*bare, (SessionData{"user-1", "", "", std::nullopt, std::nullopt, std::nullopt, "", false}));
        env.saveStoreSession("store-a", "user-1", "manager", true);
        const auto full = Env::runNow(env.auth().getCurrentSession());
        QCOMPARE(*full, (SessionData{"user-1", "+84901234567", "An", QString("store-a"), QString("Quán store-a"),
                                     QString("MV-AAAA"), "manager", true}));
    }

    // --- validateActiveMembership ---

    void membershipCheck_data() {
        QTest::addColumn<QJsonArray>("firstMembers");
        QTest::addColumn<QJsonArray>("secondMembers");
        QTest::addColumn<QString>("owner");
        QTest::addColumn<bool>("active");
        QTest::addColumn<int>("tries");
        const QJsonArray row{QJsonObject{{"role", "cashier"}, {"is_owner", false}}};
        QTest::newRow("member") << row << QJsonArray{} << "someone" << true << 1;
        // The owner counts as a member even without a member row: the store's `owner_user_id`
        // equals the user being checked, so one try is enough.
        QTest::newRow("owner without a member row") << QJsonArray{} << QJsonArray{} << "user-1" << true << 1;
        // An empty first answer is not taken as final. The second query finds the row, so a member
        // is not turned away over a single empty result.
        QTest::newRow("confirmed on the second try") << QJsonArray{} << row << "someone" << true << 2;
        QTest::newRow("gone") << QJsonArray{} << QJsonArray{} << "someone" << false << 2;
    }
    void membershipCheck() {
        QFETCH(QJsonArray, firstMembers);
        QFETCH(QJsonArray, secondMembers);
        QFETCH(QString, owner);
        QFETCH(bool, active);
        QFETCH(int, tries);
        Env env;
        // The two answers are queued in order for the first and second try. Cases settled on the
        // first try leave the second answer unused.
        env.backend->queueJson(kMembers, 200, firstMembers);
        env.backend->queueJson(kMembers, 200, secondMembers);
        env.backend->onJson(kStores, 200, QJsonArray{QJsonObject{{"id", "store-a"}, {"owner_user_id", owner}}});

        auto outcome = startTask(env.auth().validateActiveMembership("store-a", "user-1"));
        // The second try is due 500 ms after the first. At 499 ms there must still be one member
        // query; the last millisecond lets the retry run and the task finish.
        env.clock->advance(499ms);
        QCOMPARE(env.backend->count(kMembers), 1);
        env.clock->advance(1ms);
        QVERIFY(outcome->done);
        // The second field is false here because the server gave an answer. It is true in the
        // tests below where none was obtained and the member is kept for that reason.
        QCOMPARE(*outcome->value, (MembershipCheck{active, false}));
        QCOMPARE(env.backend->count(kMembers), tries);
        const HttpRequest member = env.backend->to(kMembers).first();
        QCOMPARE(queryOf(member, "store_id"), QString("eq.store-a"));
        QCOMPARE(queryOf(member, "user_id"), QString("eq.user-1"));
    }

    void membershipCheckWithoutAnswerKeepsTheMember() {
        Env env;
        env.backend->failAlways(kMembers);
        QCOMPARE(Env::runNow(env.auth().validateActiveMembership("store-a", "user-1")), (MembershipCheck{true, true}));
    }

    void membershipCheckGivesUpAfterSixSeconds() {
        Env env;
        auto held = env.backend->hold(kMembers);
        auto outcome = startTask(env.auth().validateActiveMembership("store-a", "user-1"));
        // The limit is 6000 ms for the check as a whole. When it passes without an answer, the
        // result is the same as for a failed request: still active, with the second field set.
        env.clock->advance(5999ms);
        QVERIFY(!outcome->done);
        env.clock->advance(1ms);
        QVERIFY(outcome->done);
        QCOMPARE(*outcome->value, (MembershipCheck{true, true}));
        // The held request is ended after the result has been read, so that result can only come
        // from the time limit and not from this failure.
        held->fail();
    }

    void membershipCheckWithoutRequest() {
        Env env;
        QCOMPARE(Env::runNow(env.auth().validateActiveMembership("", "user-1")), (MembershipCheck{false, false}));
        QCOMPARE(Env::runNow(env.auth().validateActiveMembership("store-a", "")), (MembershipCheck{false, false}));
        // While a token refresh is pending the check does not ask the server and keeps the member,
        // unlike the empty ids above, which count as inactive. The empty request list at the end
        // covers all three calls.
        env.jwt().setWaitingForRefresh(true);
        QCOMPARE(Env::runNow(env.auth().validateActiveMembership("store-a", "user-1")), (MembershipCheck{true, true}));
        env.jwt().setWaitingForRefresh(false);
        QVERIFY(env.backend->requests.isEmpty());
    }

    // --- restoreSessionOnStartup ---

    void restoreAfterRestart() {
        // The lambda ends the first environment before the second one starts, as a restart would.
        // The shared pointers keep the two stores alive in between, and the token is returned for
        // comparison.
        const QString savedToken = [] {
            Env first;
            first.backend->onJson(kLogin, 200,
                                  QJsonObject{{"success", true}, {"user_id", "user-1"}, {"display_name", "An"},
                                              {"phone", "+84901234567"},
                                              {"stores", QJsonArray{QJsonObject{{"store_id", "store-a"}, {"role", "waiter"}}}}});
            first.backend->onJson(kPosJwt, 200, posJwtAnswer("store-a", "mvr_a"));
            Env::runNow(first.auth().login("0901234567", "secret123"));
            // What survives the process: the preferences file and the protected storage.
            sharedPrefs() = first.prefs;
            sharedCredentials() = first.credentials;
            return first.stored(kPosJwtKey);
        }();
        QVERIFY(!savedToken.isEmpty());

        Env restarted(sharedPrefs(), sharedCredentials());
        // A new client starts with the anonymous key even though a token is already stored. It is
        // the restore below that puts the stored token into the header.
        QCOMPARE(restarted.client->restHeader("Authorization"), "Bearer " + kAnonKey);

        QVERIFY(Env::runNow(restarted.auth().restoreSessionOnStartup()));

        QCOMPARE(restarted.client->restHeader("Authorization"), "Bearer " + savedToken);
        const auto session = Env::runNow(restarted.auth().getCurrentSession());
        // The login answer above has no store name or code, yet both fields come back set, the
        // code as an empty string and not as `nullopt`.
        QCOMPARE(*session, (SessionData{"user-1", "+84901234567", "An", QString("store-a"), QString("Melvora"),
                                        QString(""), "waiter", false}));
        QCOMPARE(restarted.backend->count(kRefresh), 0);  // a fresh token needs no renewal
        // These holders are static and would keep the stores alive after the test, so they are
        // emptied here.
        sharedPrefs().reset();
        sharedCredentials().reset();
    }

    void restoreRenewsATokenNearItsEnd_data() {
        QTest::addColumn<int>("secondsLeft");
        QTest::addColumn<int>("refreshes");
        // The limit is two hours, 7200 seconds, and is exclusive: a token with 7199 seconds left
        // is renewed, one with exactly 7200 is not.
        QTest::newRow("7199 s") << 7199 << 1;
        QTest::newRow("7200 s") << 7200 << 0;
    }
    void restoreRenewsATokenNearItsEnd() {
        QFETCH(int, secondsLeft);
        QFETCH(int, refreshes);
        Env env;
        env.saveStoreSession("store-a");
        const QString token = storeJwt("store-a", "user-1", secondsLeft);
        Env::runNow(env.credentials->write(kPosJwtKey, token));
        Env::runNow(env.credentials->write(kRefreshKey, "mvr_a"));
        // Holding the refresh answer proves that the restore does not wait for it: the task is
        // done and the old, still valid token is in the header while the request is open.
        auto held = env.backend->hold(kRefresh);

        auto outcome = startTask(env.auth().restoreSessionOnStartup());
        QVERIFY(outcome->done);  // the renewal runs in the background
        QVERIFY(*outcome->value);
        QCOMPARE(env.client->restHeader("Authorization"), "Bearer " + token);
        QCOMPARE(env.backend->count(kRefresh), refreshes);
        held->fail();
    }

    // With no access token stored there is nothing to put in the header, so the refresh has to
    // succeed before the restore can. The rotated refresh token must replace the one that was
    // sent.
    void restoreWithoutStoredTokenRefreshes() {
        Env env;
        env.saveStoreSession("store-a");
        Env::runNow(env.credentials->write(kRefreshKey, "mvr_a"));
        env.backend->onJson(kRefresh, 200, refreshAnswer("store-a"));
        QVERIFY(Env::runNow(env.auth().restoreSessionOnStartup()));
        QCOMPARE(bodyOf(env.backend->to(kRefresh).first()).value("refresh_token").toString(), QString("mvr_a"));
        QCOMPARE(env.stored(kRefreshKey), QString("mvr_rotated"));
        QCOMPARE(env.prefs->getString("auth_store_id"), QString("store-a"));
    }

    void restoreOfflineKeepsTheStore() {
        Env env;
        env.saveStoreSession("store-a");
        Env::runNow(env.credentials->write(kRefreshKey, "mvr_a"));
        // A refresh that gets no answer says nothing about the token, so the store and refresh
        // token are kept and the restore still succeeds. A 401, tested next, drops both.
        env.backend->failAlways(kRefresh);
        QVERIFY(Env::runNow(env.auth().restoreSessionOnStartup()));
        QVERIFY(env.jwt().waitingForRefresh());  // the offline retry runs
        QCOMPARE(env.prefs->getString("auth_store_id"), QString("store-a"));
        QCOMPARE(env.stored(kRefreshKey), QString("mvr_a"));
    }

    void restoreThatCannotRenewDropsTheStore_data() {
        QTest::addColumn<bool>("refreshToken");
        QTest::addColumn<int>("status");
        QTest::newRow("refresh refused") << true << 401;
        QTest::newRow("nothing to renew with") << false << 0;
    }
    void restoreThatCannotRenewDropsTheStore() {
        QFETCH(bool, refreshToken);
        QFETCH(int, status);
        Env env;
        env.saveStoreSession("store-a");
        env.client->setRestHeader("x-store-id", "store-a");
        if (refreshToken) Env::runNow(env.credentials->write(kRefreshKey, "mvr_a"));
        env.backend->onJson(kRefresh, status, QJsonObject{{"success", false}});

        QVERIFY(!Env::runNow(env.auth().restoreSessionOnStartup()));

        QVERIFY(!env.prefs->containsKey("auth_store_id"));
        // The store is dropped but the account stays. With `auth_user_id` present,
        // `getCurrentSession` still finds a session, now without a store.
        QCOMPARE(env.prefs->getString("auth_user_id"), QString("user-1"));
        QVERIFY(!env.hasStored(kRefreshKey));
        QVERIFY(!env.client->restHeaders().contains("x-store-id"));
        QCOMPARE(env.client->restHeader("Authorization"), "Bearer " + kAnonKey);
    }

    void restoreWithoutStoreUsesTheOnboardingToken() {
        Env env;
        env.prefs->setString("auth_user_id", "user-1");
        const QString onboarding = onboardingJwt("user-1");
        Env::runNow(env.credentials->write(kOnboardingKey, onboarding));
        QVERIFY(Env::runNow(env.auth().restoreSessionOnStartup()));
        QCOMPARE(env.client->restHeader("Authorization"), "Bearer " + onboarding);
    }

    void restoreWithoutStoreOrOnboardingToken() {
        Env env;
        env.prefs->setString("auth_user_id", "user-1");
        // The token names user-2 while the saved account is user-1. It must be neither used nor
        // kept, so the restore fails and the key is gone afterwards.
        Env::runNow(env.credentials->write(kOnboardingKey, onboardingJwt("user-2")));  // another account's
        QVERIFY(!Env::runNow(env.auth().restoreSessionOnStartup()));
        QVERIFY(!env.hasStored(kOnboardingKey));
    }

    void restoreWithoutSession() {
        Env env;
        // Here no user id is saved, so the token has no account to belong to and is removed as
        // well.
        Env::runNow(env.credentials->write(kOnboardingKey, onboardingJwt("user-1")));
        QVERIFY(!Env::runNow(env.auth().restoreSessionOnStartup()));
        QVERIFY(!env.hasStored(kOnboardingKey));
    }

    void restoreWithoutTokenService_data() {
        QTest::addColumn<bool>("withStore");
        QTest::addColumn<int>("stores");
        QTest::addColumn<bool>("restored");
        QTest::newRow("store saved") << true << 0 << true;
        QTest::newRow("one store on the server") << false << 1 << true;
        // With two stores there is no single one to pick, so the restore fails. Exactly one store
        // is chosen without asking, which the last check of the test confirms as `store-0`.
        QTest::newRow("two stores on the server") << false << 2 << false;
        QTest::newRow("no store on the server") << false << 0 << false;
    }
    void restoreWithoutTokenService() {
        QFETCH(bool, withStore);
        QFETCH(int, stores);
        QFETCH(bool, restored);
        Env env(false);
        if (withStore) {
            env.saveStoreSession("store-a");
        } else {
            env.prefs->setString("auth_user_id", "user-1");
        }
        QJsonArray rows;
        for (int i = 0; i < stores; ++i) {
            const QString id = QStringLiteral("store-%1").arg(i);
            rows.append(QJsonObject{{"role", "waiter"}, {"store_id", id}, {"stores", QJsonObject{{"id", id}, {"name", "Q"}}}});
        }
        env.backend->onJson(kMembers, 200, rows);
        // No owned stores are returned, which leaves the member rows as the source of the store
        // count.
        env.backend->onJson(kStores, 200, QJsonArray{});
        QCOMPARE(Env::runNow(env.auth().restoreSessionOnStartup()), restored);
        if (!withStore && restored) QCOMPARE(env.prefs->getString("auth_store_id"), QString("store-0"));
    }

    void restoreWithoutTokenServiceGivesUpAfterEightSeconds() {
        Env env(false);
        env.prefs->setString("auth_user_id", "user-1");
        auto held = env.backend->hold(kMembers);
        auto outcome = startTask(env.auth().restoreSessionOnStartup());
        // The store lookup has a limit of 8000 ms. Running out of time gives false here, since no
        // store is saved that could be kept, whereas the membership check answers a timeout with
        // true.
        env.clock->advance(7999ms);
        QVERIFY(!outcome->done);
        env.clock->advance(1ms);
        QVERIFY(outcome->done);
        QVERIFY(!*outcome->value);
        held->fail();
    }

    // --- clearStoreContext and logout ---

    void clearStoreContextKeepsAccountAndTokens() {
        Env env;
        env.saveStoreSession("store-a");
        // These four keys lack the `auth_` prefix. They are filled first so that their absence
        // afterwards shows they were removed.
        for (const char *key : {"store_id", "store_name", "store_code", "device_role"}) env.prefs->setString(key, "old");
        Env::runNow(env.credentials->write(kPosJwtKey, storeJwt("store-a")));
        env.client->setRestHeader("x-store-id", "store-a");

        Env::runNow(env.auth().clearStoreContext());

        for (const QString &key : kSessionKeys.mid(3)) QVERIFY2(!env.prefs->containsKey(key), qPrintable(key));
        QCOMPARE(env.prefs->getString("auth_user_id"), QString("user-1"));
        QVERIFY(env.hasStored(kPosJwtKey));
        QVERIFY(!env.client->restHeaders().contains("x-store-id"));
    }

    void logoutClearsTheDeviceBeforeAskingTheServer() {
        Env env;
        env.saveStoreSession("store-a");
        env.prefs->setString("store_id", "store-a");
        env.prefs->setString("device_id", "device-1");
        const QString token = storeJwt("store-a");
        // Puts the store token into the header first, so that the return to the anonymous key
        // checked at the end is a real change.
        Env::runNow(env.jwt().applyAuthToSupabase(token, false, QString("store-a")));
        Env::runNow(env.credentials->write(kPosJwtKey, token));
        Env::runNow(env.credentials->write(kRefreshKey, "mvr_a"));
        Env::runNow(env.credentials->write(kOnboardingKey, onboardingJwt()));
        for (const QString &key : kTulixKeys) Env::runNow(env.credentials->write(key, "legacy"));
        env.jwt().setWaitingForRefresh(true);

        QStringList prefsAtRevoke;
        // Starts as true so that the check below fails if the handler never runs. The empty
        // `prefsAtRevoke` does the same, as `device_id` is expected in it.
        bool refreshTokenStoredAtRevoke = true;
        env.backend->on(kLogout, [&](const HttpRequest &) {
            prefsAtRevoke = env.prefs->keys();
            refreshTokenStoredAtRevoke = env.hasStored(kRefreshKey);
            return jsonResponse(200, QJsonObject{{"success", true}});
        });

        Env::runNow(env.auth().logout());

        QCOMPARE(prefsAtRevoke, QStringList{"device_id"});
        QVERIFY(!refreshTokenStoredAtRevoke);
        // The server receives the refresh token although it was already gone from storage when the
        // request arrived, so logout has to read it before clearing.
        QCOMPARE(bodyOf(env.backend->to(kLogout).first()).value("refresh_token").toString(), QString("mvr_a"));
        QCOMPARE(env.prefs->keys(), QStringList{"device_id"});
        QVERIFY(env.credentials->keys().isEmpty());
        QCOMPARE(env.client->restHeader("Authorization"), "Bearer " + kAnonKey);
        QVERIFY(!env.jwt().waitingForRefresh());
    }

    void logoutWithUnreachableServerGivesUpAfterFourSeconds() {
        Env env;
        env.saveStoreSession("store-a");
        Env::runNow(env.credentials->write(kPosJwtKey, storeJwt("store-a")));
        Env::runNow(env.credentials->write(kRefreshKey, "mvr_a"));
        auto held = env.backend->hold(kLogout);

        auto outcome = startTask(env.auth().logout());
        // The preferences are cleared before the clock moves, so the user is logged out on the
        // device even while the server is silent. After 4000 ms logout finishes without an error.
        QVERIFY(!env.prefs->containsKey("auth_user_id"));
        QVERIFY(!outcome->done);
        env.clock->advance(4000ms);
        QVERIFY(outcome->done);
        QVERIFY(!outcome->error);
        QVERIFY(env.credentials->keys().isEmpty());
    }

    void logoutWithFailingPreferencesFails() {
        Env env;
        env.saveStoreSession("store-a");
        env.prefs->setFailWrites(true);
        auto outcome = startTask(env.auth().logout());
        QVERIFY(outcome->done);
        QVERIFY(outcome->error);
        // Clearing the device comes first, so when that fails logout reports the error and sends
        // no revoke request.
        QVERIFY(env.backend->requests.isEmpty());
    }

private:
    // Returns a reference to one function-local static, so assigning to the result or resetting it
    // changes the shared pointer itself. It is null until the restart test fills it.
    static std::shared_ptr<InMemoryPreferences> &sharedPrefs() {
        static std::shared_ptr<InMemoryPreferences> prefs;
        return prefs;
    }
    static std::shared_ptr<InMemoryCredentialStore> &sharedCredentials() {
        static std::shared_ptr<InMemoryCredentialStore> store;
        return store;
    }
};

QTEST_GUILESS_MAIN(TestSessionRestore)
#include "test_session_restore.moc"
