#include "tests/support/backend/backend_fixture.h"
#include "tests/support/backend/test_http_client.h"
#include "tests/support/pg/pg_fixture.h"
#include "tests/support/pg/pg_session.h"

#include "backend/gateway/jwt_codec.h"
#include "core/clock/clock.h"

#include <QJsonDocument>
#include <QtTest>

namespace {

QJsonObject claimsOf(const QString &token) {
    const QStringList parts = token.split(QLatin1Char('.'));
    if (parts.size() != 3) return {};
    return QJsonDocument::fromJson(QByteArray::fromBase64(parts[1].toLatin1(), QByteArray::Base64UrlEncoding)).object();
}

qint64 lifetime(const QJsonObject &claims) {
    return qint64(claims.value(QLatin1String("exp")).toDouble() - claims.value(QLatin1String("iat")).toDouble());
}

}  // namespace

// The token endpoints end to end: sign-up, onboarding, store creation, exchange, store work,
// sign-in by phone and password, refresh rotation, logout.
class TestGatewayAuth : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void signUpCreateStoreAndUseIt();
    void signInRefreshRotationAndLogout();
    void tokenRequestsAreRefused_data();
    void tokenRequestsAreRefused();
    void repeatedWrongPasswordsHitTheRateLimit();

private:
    TestHttpClient::Headers anon() const { return {{"apikey", m_backend->anonKey().toLatin1()}}; }
    TestHttpClient::Headers bearer(const QString &token) const {
        return {{"apikey", m_backend->anonKey().toLatin1()}, {"Authorization", "Bearer " + token.toLatin1()}};
    }
    TestHttpClient::Reply posJwt(const QString &phone, const QString &password, const QString &store);

    std::unique_ptr<BackendFixture> m_backend;
    std::unique_ptr<TestHttpClient> m_http;
    std::unique_ptr<PgSession> m_db;
    std::unique_ptr<PgFixture> m_accounts;
    PgFixture::Account m_owner;
    PgFixture::Account m_stranger;
    PgFixture::Store m_store;
    PgFixture::Store m_otherStore;
};

TestHttpClient::Reply TestGatewayAuth::posJwt(const QString &phone, const QString &password, const QString &store) {
    return m_http->postJson(QStringLiteral("/api/auth/pos-jwt"),
                            {{"phone", phone}, {"password", password}, {"store_id", store},
                             {"supports_refresh", true}, {"client_label", "windows 1.0.0+1"}});
}

void TestGatewayAuth::initTestCase() {
    m_backend = std::make_unique<BackendFixture>();
    QVERIFY2(m_backend->isReady(), qPrintable(m_backend->error()));
    m_http = std::make_unique<TestHttpClient>(m_backend->baseUrl());
    m_db = std::make_unique<PgSession>(m_backend->conninfo());
    m_accounts = std::make_unique<PgFixture>(*m_db);
    // Phones of the accounts made through HTTP below must not collide with the fixture's.
    for (int i = 0; i < 50; ++i) m_accounts->nextPhone();
    m_owner = m_accounts->account(QStringLiteral("Chủ quán"));
    m_stranger = m_accounts->account(QStringLiteral("Người lạ"));
    QVERIFY(m_owner.ok() && m_stranger.ok());
    m_store = m_accounts->store(m_owner, QStringLiteral("Quán Một"));
    m_otherStore = m_accounts->store(m_stranger, QStringLiteral("Quán Hai"));
    QVERIFY(m_store.ok() && m_otherStore.ok());
}

void TestGatewayAuth::signUpCreateStoreAndUseIt() {
    const auto registered = m_http->postJson(QStringLiteral("/supabase/rest/v1/rpc/register_user_account_v4"),
                                             {{"p_phone", "0987000001"}, {"p_password", "matkhau123"},
                                              {"p_display_name", "Lan"}},
                                             anon());
    QCOMPARE(registered.status, 200);
    QVERIFY2(registered.object().value("success").toBool(), registered.body.constData());
    const QString userId = registered.object().value("user_id").toString();

    // The device sends passwords as typed; the endpoint trims them.
    const auto onboarding = m_http->postJson(QStringLiteral("/api/auth/onboarding-jwt"),
                                             {{"phone", "+84987000001"}, {"password", " matkhau123 "}});
    QCOMPARE(onboarding.status, 200);
    QCOMPARE(onboarding.object().value("success").toBool(), true);
    const QString onboardingJwt = onboarding.object().value("onboarding_jwt").toString();
    const QJsonObject oc = claimsOf(onboardingJwt);
    QCOMPARE(oc.value("sub").toString(), userId);
    QCOMPARE(oc.value("token_use").toString(), QStringLiteral("onboarding"));
    QCOMPARE(oc.value("role").toString(), QStringLiteral("authenticated"));
    QCOMPARE(oc.value("aud").toString(), QStringLiteral("authenticated"));
    QCOMPARE(oc.value("iss").toString(), QStringLiteral("supabase"));
    QVERIFY(!oc.contains("store_id"));
    QVERIFY(!oc.value("jti").toString().isEmpty());
    QCOMPARE(lifetime(oc), qint64(1800));

    const auto created = m_http->postJson(QStringLiteral("/supabase/rest/v1/rpc/create_store_with_owner_v4"),
                                          {{"p_store_name", "Quán Lan"}}, bearer(onboardingJwt));
    QCOMPARE(created.status, 200);
    QVERIFY2(created.object().value("success").toBool(), created.body.constData());
    const QString storeId = created.object().value("store_id").toString();

    const auto exchanged = m_http->postJson(QStringLiteral("/api/auth/exchange-store-jwt"),
                                            {{"store_id", storeId}, {"supports_refresh", true}, {"client_label", "windows"}},
                                            {{"Authorization", "Bearer " + onboardingJwt.toLatin1()}});
    QCOMPARE(exchanged.status, 200);
    const QString storeJwt = exchanged.object().value("pos_jwt").toString();
    const QJsonObject sc = claimsOf(storeJwt);
    QCOMPARE(sc.value("store_id").toString(), storeId);
    QCOMPARE(sc.value("sub").toString(), userId);
    QVERIFY(!sc.contains("token_use"));
    QCOMPARE(lifetime(sc), qint64(12 * 3600));
    QVERIFY(exchanged.object().value("refresh_token").toString().startsWith(QLatin1String("mvr_")));

    // The seeded settings of the new store, then a write and its read-back.
    const QString settings = QStringLiteral("/supabase/rest/v1/app_settings?select=key,value&store_id=eq.%1&order=key.asc")
                                 .arg(storeId);
    const auto seeded = m_http->get(settings, bearer(storeJwt));
    QCOMPARE(seeded.status, 200);
    QJsonObject values;
    for (const QJsonValue &row : seeded.array()) values.insert(row["key"].toString(), row["value"]);
    QCOMPARE(values.value("tax_rate").toString(), QStringLiteral("0"));
    QCOMPARE(values.value("loyalty_rate").toString(), QStringLiteral("10000"));

    TestHttpClient::Headers upsert = bearer(storeJwt);
    upsert.append({QByteArray("Prefer"), QByteArray("resolution=merge-duplicates,return=representation")});
    const auto written = m_http->postJson(QStringLiteral("/supabase/rest/v1/app_settings?on_conflict=store_id,key"),
                                          {{"store_id", storeId}, {"key", "tax_rate"}, {"value", "8"}}, upsert);
    QCOMPARE(written.status, 201);
    QCOMPARE(written.array().first()["value"].toString(), QStringLiteral("8"));
    const auto reread = m_http->get(settings + QStringLiteral("&key=eq.tax_rate"), bearer(storeJwt));
    QCOMPARE(reread.array().size(), 1);
    QCOMPARE(reread.array().first()["value"].toString(), QStringLiteral("8"));
}

void TestGatewayAuth::signInRefreshRotationAndLogout() {
    const auto signedIn = posJwt(m_owner.phone, m_owner.password, m_store.id);
    QCOMPARE(signedIn.status, 200);
    QCOMPARE(signedIn.object().value("success").toBool(), true);
    QCOMPARE(claimsOf(signedIn.object().value("pos_jwt").toString()).value("store_id").toString(), m_store.id);
    const QString first = signedIn.object().value("refresh_token").toString();
    QVERIFY(first.startsWith(QLatin1String("mvr_")));

    const auto refreshed = m_http->postJson(QStringLiteral("/api/auth/refresh"), {{"refresh_token", first}});
    QCOMPARE(refreshed.status, 200);
    const QString second = refreshed.object().value("refresh_token").toString();
    QVERIFY(second.startsWith(QLatin1String("mvr_")));
    QVERIFY(second != first);
    const QString renewed = refreshed.object().value("pos_jwt").toString();
    QCOMPARE(claimsOf(renewed).value("store_id").toString(), m_store.id);
    QCOMPARE(claimsOf(renewed).value("sub").toString(), m_owner.id);
    QCOMPARE(m_http->get(QStringLiteral("/supabase/rest/v1/stores?select=id"), bearer(renewed)).status, 200);

    // The same token again within 30 s: a parallel refresh already won.
    const auto again = m_http->postJson(QStringLiteral("/api/auth/refresh"), {{"refresh_token", first}});
    QCOMPARE(again.status, 409);
    QCOMPARE(again.object().value("success").toBool(true), false);

    const auto logout = m_http->postJson(QStringLiteral("/api/auth/logout"), {{"refresh_token", second}});
    QCOMPARE(logout.status, 200);
    QCOMPARE(logout.object().value("success").toBool(), true);
    const auto afterLogout = m_http->postJson(QStringLiteral("/api/auth/refresh"), {{"refresh_token", second}});
    QCOMPARE(afterLogout.status, 401);
    QCOMPARE(afterLogout.object().value("success").toBool(true), false);

    // Logging out an unknown token still answers success.
    QCOMPARE(m_http->postJson(QStringLiteral("/api/auth/logout"), {{"refresh_token", "mvr_unknown"}}).status, 200);
}

void TestGatewayAuth::tokenRequestsAreRefused_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("kind");  // how the body / bearer is made
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error");
    QTest::newRow("wrong password") << "/api/auth/pos-jwt" << "wrong-password" << 401 << "INVALID_CREDENTIALS";
    QTest::newRow("unknown phone") << "/api/auth/onboarding-jwt" << "unknown-phone" << 401 << "INVALID_CREDENTIALS";
    QTest::newRow("not a member") << "/api/auth/pos-jwt" << "other-store" << 403 << "STORE_MEMBERSHIP_FORBIDDEN";
    QTest::newRow("store id not a uuid") << "/api/auth/pos-jwt" << "bad-store" << 403 << "STORE_MEMBERSHIP_FORBIDDEN";
    QTest::newRow("blank fields") << "/api/auth/pos-jwt" << "blank" << 400 << "INVALID_CREDENTIALS";
    QTest::newRow("exchange with a store token") << "/api/auth/exchange-store-jwt" << "store-token" << 401 << "INVALID_ONBOARDING_TOKEN";
    QTest::newRow("exchange with an expired token") << "/api/auth/exchange-store-jwt" << "expired" << 401 << "INVALID_ONBOARDING_TOKEN";
    QTest::newRow("exchange with a forged token") << "/api/auth/exchange-store-jwt" << "forged" << 401 << "INVALID_ONBOARDING_TOKEN";
    QTest::newRow("exchange for another store") << "/api/auth/exchange-store-jwt" << "exchange-other" << 403 << "STORE_MEMBERSHIP_FORBIDDEN";
    QTest::newRow("exchange without token") << "/api/auth/exchange-store-jwt" << "no-token" << 400 << "MISSING_PARAMETERS";
    QTest::newRow("refresh with garbage") << "/api/auth/refresh" << "garbage-refresh" << 401 << "INVALID_REFRESH_TOKEN";
    QTest::newRow("refresh without token") << "/api/auth/refresh" << "no-refresh" << 401 << "INVALID_REFRESH_TOKEN";
    QTest::newRow("body not json") << "/api/auth/pos-jwt" << "not-json" << 400 << "INVALID_REQUEST";
}

void TestGatewayAuth::tokenRequestsAreRefused() {
    QFETCH(QString, path);
    QFETCH(QString, kind);
    QFETCH(int, status);
    QFETCH(QString, error);
    const qint64 now = Clock::nowMs() / 1000;
    const QJsonObject onboardingClaims{{"sub", m_owner.id}, {"jti", "j"}, {"role", "authenticated"},
                                       {"aud", "authenticated"}, {"iss", "supabase"}, {"token_use", "onboarding"}};
    auto withTimes = [](QJsonObject c, qint64 iat, qint64 exp) {
        c.insert("iat", iat);
        c.insert("exp", exp);
        return c;
    };
    QJsonObject body;
    TestHttpClient::Headers headers;
    QByteArray raw;
    if (kind == "wrong-password") body = {{"phone", m_owner.phone}, {"password", "sai-mat-khau"}, {"store_id", m_store.id}};
    if (kind == "unknown-phone") body = {{"phone", "0999999999"}, {"password", "matkhau123"}};
    if (kind == "other-store") body = {{"phone", m_owner.phone}, {"password", m_owner.password}, {"store_id", m_otherStore.id}};
    if (kind == "bad-store") body = {{"phone", m_owner.phone}, {"password", m_owner.password}, {"store_id", "store-1"}};
    if (kind == "blank") body = {{"phone", "  "}, {"password", m_owner.password}, {"store_id", m_store.id}};
    if (kind == "store-token" || kind == "expired" || kind == "forged" || kind == "exchange-other") {
        body = {{"store_id", kind == "exchange-other" ? m_otherStore.id : m_store.id}, {"supports_refresh", true}};
        QString token;
        if (kind == "store-token") token = posJwt(m_owner.phone, m_owner.password, m_store.id).object().value("pos_jwt").toString();
        if (kind == "expired") token = m_backend->signToken(withTimes(onboardingClaims, now - 1900, now - 100));
        if (kind == "exchange-other") token = m_backend->signToken(withTimes(onboardingClaims, now, now + 1800));
        if (kind == "forged") token = JwtCodec(QByteArray(32, 'f')).sign(withTimes(onboardingClaims, now, now + 1800));
        headers = {{"Authorization", "Bearer " + token.toLatin1()}};
    }
    if (kind == "no-token") body = {{"store_id", m_store.id}};
    if (kind == "garbage-refresh") body = {{"refresh_token", "mvr_0000"}};
    if (kind == "no-refresh") body = {};
    raw = kind == "not-json" ? QByteArray("phone=1") : QJsonDocument(body).toJson(QJsonDocument::Compact);

    const auto reply = m_http->post(path, raw, headers);
    QCOMPARE(reply.status, status);
    QVERIFY(reply.header("content-type").startsWith("application/json"));
    QCOMPARE(reply.object().value("success").toBool(true), false);
    QCOMPARE(reply.object().value("error").toString(), error);
    QVERIFY(!reply.object().value("message").toString().isEmpty());
    QVERIFY(!reply.object().contains("pos_jwt"));
}

void TestGatewayAuth::repeatedWrongPasswordsHitTheRateLimit() {
    const PgFixture::Account target = m_accounts->account(QStringLiteral("Bị dò"));
    QVERIFY(target.ok());
    for (int i = 0; i < 10; ++i)
        QCOMPARE(posJwt(target.phone, QStringLiteral("doan-sai-%1").arg(i), m_store.id).status, 401);
    const auto limited = m_http->postJson(QStringLiteral("/api/auth/onboarding-jwt"),
                                          {{"phone", target.phone}, {"password", target.password}});
    QCOMPARE(limited.status, 429);
    QCOMPARE(limited.object().value("error").toString(), QStringLiteral("RATE_LIMIT_EXCEEDED"));
    QVERIFY(!limited.object().contains("onboarding_jwt"));
}

MELVORA_BACKEND_TEST_MAIN(TestGatewayAuth)
#include "test_gateway_auth.moc"
