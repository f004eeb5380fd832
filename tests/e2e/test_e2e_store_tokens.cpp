// Registration, onboarding token, store creation and exchange, store settings over REST and
// Realtime, sign-in by phone and password, refresh and logout: the application's own back-end
// client and token service against the real local back end.
#include <QtTest>

#include "core/repositories/app_settings_repository.h"
#include "tests/e2e/e2e_support.h"
#include "tests/support/pg/pg_fixture.h"
#include "tests/support/pg/pg_session.h"
#include "tests/support/steps/step_chain.h"

using namespace e2e;

namespace {

// The one account of this test: it is registered, then signed in with the same phone and password
// all the way through.
const QString kPhone = QStringLiteral("+84987000111");
const QString kPassword = QStringLiteral("matkhau123");

// The keys are the argument names of the database function, by which PostgREST matches them, so
// they must change together with it.
QJsonObject registerParams() {
    return QJsonObject{{QStringLiteral("p_phone"), kPhone},
                       {QStringLiteral("p_password"), kPassword},
                       {QStringLiteral("p_display_name"), QStringLiteral("Lan")}};
}

}  // namespace

// One installation's tokens from registration to logout, told as a chain: every slot after the
// first names the step it needs, and user, store and tokens pass between them through the members
// and the device's storage. The refused sign-ins and the refresh both follow the sign-in, so a
// failed refusal does not stop the refresh. The log check comes last because it searches for the
// secrets gathered on the way.
class TestE2eStoreTokens : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void registerAndReceiveAnOnboardingToken();
    void createStoreAndExchangeForAStoreToken();
    void readAndWriteTheStoreSettings();
    void receiveARealtimeChangeOfAStoreSetting();
    void signInByPhoneAndPassword();
    void refusedSignInKeepsTheTokens_data();
    void refusedSignInKeepsTheTokens();
    void refreshRotatesTheRefreshToken();
    void realtimeKeepsDeliveringAfterARefresh();
    void logoutRevokesTheRefreshToken();
    void noSecretReachesALog();

private:
    // Collects each secret once, so the size of the list counts different secrets. Empty ones are
    // left out because every string contains the empty string, which would make the log check fail
    // for no reason.
    void remember(const std::optional<QString> &secret) {
        if (secret && !secret->isEmpty() && !m_secrets.contains(*secret)) m_secrets << *secret;
    }

    std::unique_ptr<BackendFixture> m_backend;
    std::unique_ptr<ScopedLogger> m_logger;
    std::unique_ptr<AppDevice> m_device;
    QString m_userId;
    QString m_onboardingJwt;
    QString m_storeId;
    // A store whose only known member is its owner, used to sign in with a correct password where
    // this test's user does not belong.
    QString m_foreignStoreId;
    // Starts with the password, since no later step hands it to remember.
    QStringList m_secrets{kPassword};
    StepChain m_steps{this};
};

void TestE2eStoreTokens::initTestCase() {
    m_backend = std::make_unique<BackendFixture>();
    QVERIFY2(m_backend->isReady(), qPrintable(m_backend->error()));
    // The log capture is set up before the device exists, so the lines written while it starts are
    // caught too.
    m_logger = std::make_unique<ScopedLogger>();
    m_device = std::make_unique<AppDevice>(*m_backend);
    m_device->start();
    QVERIFY((&m_device->services())->supabase().initialized());

    // A store of someone else, for the membership refusal.
    PgSession db(m_backend->conninfo());
    PgFixture fixture(db);
    const auto stranger = fixture.account(QStringLiteral("Người lạ"));
    const auto store = fixture.store(stranger, QStringLiteral("Quán Khác"));
    QVERIFY(store.ok());
    m_foreignStoreId = store.id;
}

void TestE2eStoreTokens::cleanupTestCase() {
    // The device goes before the logger and the back end it works with, in the reverse of the
    // order they were made.
    m_device.reset();
    m_logger.reset();
    m_backend.reset();
}

void TestE2eStoreTokens::registerAndReceiveAnOnboardingToken() {
    FIRST_STEP(m_steps);
    E2E_AWAIT(registered, m_device->client().rpc(QStringLiteral("register_user_account_v4"), registerParams()).execute());
    const QJsonObject answer = registered->value->data.toObject();
    // The function reports its own refusals inside the answer, so a finished call is no proof that
    // the account was made.
    QVERIFY2(answer.value("success").toBool(), qPrintable(QJsonDocument(answer).toJson()));
    QCOMPARE(answer.value("phone").toString(), kPhone);
    // Kept to compare with the subject of every token issued later in the chain.
    m_userId = answer.value("user_id").toString();
    QVERIFY(!m_userId.isEmpty());

    const PosJwtAuthService jwt = m_device->jwt();
    QVERIFY(jwt.isConfigured());
    // The password as typed, blanks included: both ends trim it.
    E2E_AWAIT(onboarding, jwt.requestOnboardingJwt(QStringLiteral(" +84987000111 "), QStringLiteral(" matkhau123 ")));
    const QJsonObject token = *onboarding->value;
    QVERIFY2(token.value("success").toBool(), qPrintable(QJsonDocument(token).toJson()));
    m_onboardingJwt = token.value("onboarding_jwt").toString();
    remember(m_onboardingJwt);
    QVERIFY(PosJwtAuthService::isOnboardingTokenValid(m_onboardingJwt));
    QCOMPARE(PosJwtAuthService::readTokenSubject(m_onboardingJwt), std::optional<QString>(m_userId));
    // Asks the device for a new service object instead of using the local one, which shows that
    // the active token is shared between them and not held by the object that requested it.
    QCOMPARE(m_device->jwt().activeOnboardingJwtFor(m_userId), std::optional<QString>(m_onboardingJwt));
    // The token has to be in three places at once: active in memory, in storage, and on the REST
    // client's Authorization header.
    QCOMPARE(m_device->stored(kOnboardingKey), std::optional<QString>(m_onboardingJwt));
    QCOMPARE(m_device->client().restHeader("Authorization"), QStringLiteral("Bearer ") + m_onboardingJwt);
}

void TestE2eStoreTokens::createStoreAndExchangeForAStoreToken() {
    STEP_AFTER(m_steps, registerAndReceiveAnOnboardingToken);
    QVERIFY2(!m_onboardingJwt.isEmpty(), "needs the onboarding token");
    // The second argument marks this as an onboarding token; the user has no store yet for a store
    // token to belong to.
    E2E_AWAIT(applied, m_device->jwt().applyAuthToSupabase(m_onboardingJwt, true));
    QVERIFY(*applied->value);

    // Only the store's name is sent. Nothing in the parameters says who the owner is, so the back
    // end has to learn that from the applied token.
    E2E_AWAIT(created, m_device->client()
                           .rpc(QStringLiteral("create_store_with_owner_v4"),
                                QJsonObject{{QStringLiteral("p_store_name"), QStringLiteral("Quán Lan")}})
                           .execute());
    const QJsonObject store = created->value->data.toObject();
    QVERIFY2(store.value("success").toBool(), qPrintable(QJsonDocument(store).toJson()));
    m_storeId = store.value("store_id").toString();
    QVERIFY(!m_storeId.isEmpty());
    QVERIFY2(isStoreCode(store.value("store_code").toString()), qPrintable(store.value("store_code").toString()));
    QCOMPARE(store.value("store_name").toString(), QStringLiteral("Quán Lan"));

    const PosJwtAuthService jwt = m_device->jwt();
    // Trades the onboarding token for one bound to the new store. On success the service also
    // replaces what the device holds, which the checks further down go through place by place.
    E2E_AWAIT(exchanged, jwt.exchangeStoreJwt(m_onboardingJwt, m_storeId));
    const QJsonObject answer = *exchanged->value;
    QVERIFY2(answer.value("success").toBool(), qPrintable(QJsonDocument(answer).toJson()));
    QVERIFY2(!answer.contains("refresh_token"), "the refresh token never reaches the caller");
    const QString storeJwt = answer.value("pos_jwt").toString();
    remember(storeJwt);
    // The answer leaves the refresh token out, so storage is the one place to pick it up for the
    // log check.
    remember(m_device->stored(kRefreshKey));
    QVERIFY(PosJwtAuthService::isTokenValid(storeJwt, m_storeId));
    QCOMPARE(PosJwtAuthService::readTokenSubject(storeJwt), std::optional<QString>(m_userId));

    QCOMPARE(m_device->stored(kPosJwtKey), std::optional<QString>(storeJwt));
    QVERIFY(m_device->stored(kRefreshKey).value_or(QString()).startsWith(QLatin1String("mvr_")));
    // The onboarding token ends with the exchange, in memory and in storage.
    QVERIFY(!m_device->jwt().activeOnboardingJwtFor(m_userId));
    QVERIFY(!m_device->stored(kOnboardingKey));
    // The same token must be in memory, on the REST header and in Realtime; one left behind would
    // keep a part of the client on the spent onboarding token.
    QCOMPARE(m_device->currentJwt(), std::optional<QString>(storeJwt));
    QCOMPARE(m_device->client().restHeader("Authorization"), QStringLiteral("Bearer ") + storeJwt);
    QCOMPARE(m_device->client().realtime().accessToken(), storeJwt);
}

void TestE2eStoreTokens::readAndWriteTheStoreSettings() {
    STEP_AFTER(m_steps, createStoreAndExchangeForAStoreToken);
    QVERIFY2(!m_storeId.isEmpty(), "needs the store");
    // Bound to one store, so the calls below pass a key and no store id.
    const AppSettingsRepository settings(m_device->services(), m_storeId);
    // Seeded by the back end with the store.
    E2E_AWAIT(loyalty, settings.loyaltyRate());
    // loyaltyRate gives the setting as a number, while get returns the stored text, as in the next
    // check.
    QCOMPARE(*loyalty->value, 10000.0);
    E2E_AWAIT(modules, settings.get(QStringLiteral("module_config_v2")));
    // Compared as raw text, so the order and spacing of the list count as well as its contents.
    QCOMPARE(*modules->value, std::optional<QString>(QStringLiteral("[\"pos\",\"report\",\"finance\",\"kho\"]")));

    E2E_AWAIT(written, settings.set(QStringLiteral("shop_name"), QStringLiteral("Quán Lan Phố Cổ")));
    E2E_AWAIT(shopName, settings.shopName());
    QCOMPARE(*shopName->value, QStringLiteral("Quán Lan Phố Cổ"));
    // A second write of the same key replaces it: one row per store and key.
    E2E_AWAIT(rewritten, settings.set(QStringLiteral("shop_name"), QStringLiteral("Quán Lan")));
    // Reads the table directly, because the repository returns a single value and could not show a
    // second row for the same key.
    E2E_AWAIT(rows, m_device->client()
                        .from(QStringLiteral("app_settings"))
                        .select(QStringLiteral("key,value"))
                        .eq(QStringLiteral("store_id"), m_storeId)
                        .eq(QStringLiteral("key"), QStringLiteral("shop_name"))
                        .execute());
    const QJsonArray found = rowsOf(rows->value->data);
    QCOMPARE(found.size(), 1);
    QCOMPARE(found.at(0).toObject().value("value").toString(), QStringLiteral("Quán Lan"));
}

void TestE2eStoreTokens::receiveARealtimeChangeOfAStoreSetting() {
    STEP_AFTER(m_steps, readAndWriteTheStoreSettings);
    QVERIFY2(!m_storeId.isEmpty(), "needs the store");
    SettingsWatch watch = watchSettings(m_device->client(), QStringLiteral("settings_") + m_storeId, m_storeId);
    // The write must wait for the subscription: a change made before the channel has joined could
    // pass unheard, and the wait for it would run out.
    QTRY_VERIFY_WITH_TIMEOUT(watch.subscribed(), kRealtimeTimeoutMs);

    const AppSettingsRepository settings(m_device->services(), m_storeId);
    // Changes the seeded 10000 to 20000. The sign-in and refresh steps read this 20000 back to
    // show that their new tokens work, so the two have to stay in step.
    E2E_AWAIT(written, settings.set(QStringLiteral("loyalty_rate"), QStringLiteral("20000")));
    QTRY_VERIFY_WITH_TIMEOUT(!watch.changesOf(QStringLiteral("loyalty_rate")).isEmpty(), kRealtimeTimeoutMs);
    const QJsonObject change = watch.changesOf(QStringLiteral("loyalty_rate")).constFirst();
    // The setting was seeded with the store, so set has to arrive as an update of that row and not
    // as an insert.
    QCOMPARE(change.value("eventType").toString(), QStringLiteral("UPDATE"));
    QCOMPARE(change.value("table").toString(), QStringLiteral("app_settings"));
    const QJsonObject row = change.value("new").toObject();
    QCOMPARE(row.value("store_id").toString(), m_storeId);
    QCOMPARE(row.value("value").toString(), QStringLiteral("20000"));

    E2E_AWAIT(removed, m_device->client().removeChannel(watch.channel));
    // That was the only channel, and with it gone the client is expected to have closed its
    // connection by the time the removal finishes.
    QVERIFY(!m_device->client().realtime().isConnected());
}

void TestE2eStoreTokens::signInByPhoneAndPassword() {
    STEP_AFTER(m_steps, receiveARealtimeChangeOfAStoreSetting);
    QVERIFY2(!m_storeId.isEmpty(), "needs the store");
    // The tokens left by the exchange, kept so that the sign-in can be shown to issue new ones and
    // not return these.
    const QString previousJwt = m_device->stored(kPosJwtKey).value_or(QString());
    const QString previousRefresh = m_device->stored(kRefreshKey).value_or(QString());

    const PosJwtAuthService jwt = m_device->jwt();
    // Needs no earlier token: phone, password and store are enough, unlike the exchange, which
    // starts from the onboarding token.
    E2E_AWAIT(signedIn, jwt.requestPosJwt(kPhone, kPassword, m_storeId));
    const QJsonObject answer = *signedIn->value;
    QVERIFY2(answer.value("success").toBool(), qPrintable(QJsonDocument(answer).toJson()));
    QVERIFY(!answer.contains("refresh_token"));
    const QString storeJwt = answer.value("pos_jwt").toString();
    remember(storeJwt);
    remember(m_device->stored(kRefreshKey));
    QVERIFY(PosJwtAuthService::isTokenValid(storeJwt, m_storeId));
    QCOMPARE(PosJwtAuthService::readTokenSubject(storeJwt), std::optional<QString>(m_userId));
    QVERIFY(storeJwt != previousJwt);

    QCOMPARE(m_device->stored(kPosJwtKey), std::optional<QString>(storeJwt));
    const QString refresh = m_device->stored(kRefreshKey).value_or(QString());
    QVERIFY(refresh.startsWith(QLatin1String("mvr_")));
    QVERIFY(refresh != previousRefresh);
    QCOMPARE(m_device->currentJwt(), std::optional<QString>(storeJwt));

    // The new token serves table requests.
    E2E_AWAIT(rate, AppSettingsRepository(m_device->services(), m_storeId).get(QStringLiteral("loyalty_rate")));
    QCOMPARE(*rate->value, std::optional<QString>(QStringLiteral("20000")));
}

// Each row breaks one condition. A wrong password for the user's own store gives 401, and the
// right password for the stranger's store gives 403, so the two refusals can be told apart by
// status and by error.
void TestE2eStoreTokens::refusedSignInKeepsTheTokens_data() {
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("foreignStore");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error");
    QTest::newRow("wrong password") << QStringLiteral("sai-mat-khau") << false << 401 << QStringLiteral("INVALID_CREDENTIALS");
    QTest::newRow("not a member") << kPassword << true << 403 << QStringLiteral("STORE_MEMBERSHIP_FORBIDDEN");
}

void TestE2eStoreTokens::refusedSignInKeepsTheTokens() {
    STEP_AFTER(m_steps, signInByPhoneAndPassword);
    QFETCH(QString, password);
    QFETCH(bool, foreignStore);
    QFETCH(int, status);
    QFETCH(QString, error);
    QVERIFY2(!m_storeId.isEmpty(), "needs the store");
    const auto jwtBefore = m_device->stored(kPosJwtKey);
    const auto refreshBefore = m_device->stored(kRefreshKey);
    // Both must be present, or the comparisons after the refusal would pass by finding nothing
    // before and nothing after.
    QVERIFY(jwtBefore && refreshBefore);

    const PosJwtAuthService jwt = m_device->jwt();
    E2E_AWAIT(refused, jwt.requestPosJwt(kPhone, password, foreignStore ? m_foreignStoreId : m_storeId));
    const QJsonObject answer = *refused->value;
    // The default is true, so an answer without a success field fails here instead of being read
    // as a refusal.
    QCOMPARE(answer.value("success").toBool(true), false);
    QCOMPARE(answer.value("status").toInt(), status);
    QCOMPARE(answer.value("error").toString(), error);
    QVERIFY(!answer.value("message").toString().isEmpty());
    // A refusal clears nothing.
    QCOMPARE(m_device->stored(kPosJwtKey), jwtBefore);
    QCOMPARE(m_device->stored(kRefreshKey), refreshBefore);
    QCOMPARE(m_device->currentJwt(), jwtBefore);
}

// Takes only the store id: the service finds the refresh token in storage, swaps it at the server
// and stores the new pair.
void TestE2eStoreTokens::refreshRotatesTheRefreshToken() {
    STEP_AFTER(m_steps, signInByPhoneAndPassword);
    QVERIFY2(!m_storeId.isEmpty(), "needs the store");
    const QString oldJwt = m_device->stored(kPosJwtKey).value_or(QString());
    const QString oldRefresh = m_device->stored(kRefreshKey).value_or(QString());
    QVERIFY(oldRefresh.startsWith(QLatin1String("mvr_")));

    const PosJwtAuthService jwt = m_device->jwt();
    E2E_AWAIT(refreshed, jwt.refreshPosJwt(m_storeId));
    // Names are compared in place of enum values, so a failure prints which outcome came back.
    QCOMPARE(posRefreshOutcomeName(*refreshed->value), posRefreshOutcomeName(PosRefreshOutcome::refreshed));

    const QString newRefresh = m_device->stored(kRefreshKey).value_or(QString());
    remember(newRefresh);
    remember(m_device->stored(kPosJwtKey));
    QVERIFY(newRefresh.startsWith(QLatin1String("mvr_")));
    // A refresh uses up the old refresh token, so the one in storage must be different, or the
    // next refresh would present a spent token.
    QVERIFY(newRefresh != oldRefresh);
    const QString newJwt = m_device->stored(kPosJwtKey).value_or(QString());
    QVERIFY(newJwt != oldJwt);
    QVERIFY(PosJwtAuthService::isTokenValid(newJwt, m_storeId));
    QCOMPARE(m_device->currentJwt(), std::optional<QString>(newJwt));
    QCOMPARE(m_device->client().restHeader("Authorization"), QStringLiteral("Bearer ") + newJwt);

    // A real request through the new token; the checks above show only that it was put in place.
    E2E_AWAIT(rate, AppSettingsRepository(m_device->services(), m_storeId).get(QStringLiteral("loyalty_rate")));
    QCOMPARE(*rate->value, std::optional<QString>(QStringLiteral("20000")));
}

void TestE2eStoreTokens::realtimeKeepsDeliveringAfterARefresh() {
    STEP_AFTER(m_steps, refreshRotatesTheRefreshToken);
    QVERIFY2(!m_storeId.isEmpty(), "needs the store");
    SettingsWatch watch = watchSettings(m_device->client(), QStringLiteral("settings_refresh"), m_storeId);
    QTRY_VERIFY_WITH_TIMEOUT(watch.subscribed(), kRealtimeTimeoutMs);
    // The token the channel joined with. Comparing it with the one after the refresh makes sure
    // the token really changed while the channel was open.
    const QString joinedWith = m_device->client().realtime().accessToken();

    const PosJwtAuthService jwt = m_device->jwt();
    E2E_AWAIT(refreshed, jwt.refreshPosJwt(m_storeId));
    QCOMPARE(posRefreshOutcomeName(*refreshed->value), posRefreshOutcomeName(PosRefreshOutcome::refreshed));
    const QString fresh = m_device->currentJwt().value_or(QString());
    remember(fresh);
    remember(m_device->stored(kRefreshKey));
    QVERIFY(fresh != joinedWith);
    QCOMPARE(m_device->client().realtime().accessToken(), fresh);

    // Written after the refresh, so hearing it shows that the open channel goes on under the new
    // token.
    E2E_AWAIT(written, AppSettingsRepository(m_device->services(), m_storeId).set(QStringLiteral("tax_rate"), QStringLiteral("8")));
    QTRY_VERIFY_WITH_TIMEOUT(!watch.changesOf(QStringLiteral("tax_rate")).isEmpty(), kRealtimeTimeoutMs);
    // The channel must still be joined after the change has arrived, with no new subscription made
    // by the test.
    QCOMPARE(watch.channel->state(), RealtimeChannel::State::Joined);
    E2E_AWAIT(removed, m_device->client().removeChannel(watch.channel));
}

void TestE2eStoreTokens::logoutRevokesTheRefreshToken() {
    STEP_AFTER(m_steps, realtimeKeepsDeliveringAfterARefresh);
    QVERIFY2(!m_storeId.isEmpty(), "needs the store");
    // A copy taken before logout, because revoking removes the token from storage and the test
    // needs to present it once more.
    const QString refresh = m_device->stored(kRefreshKey).value_or(QString());
    QVERIFY(refresh.startsWith(QLatin1String("mvr_")));

    const PosJwtAuthService jwt = m_device->jwt();
    E2E_AWAIT(revoked, jwt.revokeRefreshToken());
    QVERIFY(!m_device->stored(kRefreshKey));

    // The same token presented again is refused by the server, and leaves the device.
    E2E_AWAIT(putBack, jwt.storeRefreshToken(refresh));
    E2E_AWAIT(refreshed, jwt.refreshPosJwt(m_storeId));
    // Rejected is the server's own refusal. The local removal alone could not show this, as the
    // token was put back on the device before the attempt.
    QCOMPARE(posRefreshOutcomeName(*refreshed->value), posRefreshOutcomeName(PosRefreshOutcome::rejected));
    QVERIFY(!m_device->stored(kRefreshKey));
}

// Runs at the end of the chain, so both logs cover registration, exchange, sign-in, refresh and
// logout.
void TestE2eStoreTokens::noSecretReachesALog() {
    STEP_AFTER(m_steps, logoutRevokesTheRefreshToken);
    // Two store tokens, the onboarding token, three refresh tokens and the password.
    QVERIFY(m_secrets.size() >= 7);
    const QString appLog = m_logger->everything();
    const QString gatewayLog = m_backend->log();
    // The capture works: the token service's own line is there.
    QVERIFY(appLog.contains(QLatin1String("[Auth] REST/Realtime dung POS JWT")));
    // An empty log would contain no secret either, so the search below needs something to search
    // in.
    QVERIFY(!gatewayLog.isEmpty());
    for (const QString &secret : std::as_const(m_secrets)) {
        // The messages name the log and leave out the secret itself, which would otherwise end up
        // in the test's output.
        QVERIFY2(!appLog.contains(secret), "a secret is in the application's log");
        QVERIFY2(!gatewayLog.contains(secret), "a secret is in the gateway's log");
    }
}

MELVORA_BACKEND_TEST_MAIN(TestE2eStoreTokens)
#include "test_e2e_store_tokens.moc"
