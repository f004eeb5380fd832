// The token gate against the real local back end: when the gateway rejects the store token a
// table request carried, the token is renewed once through the refresh token and the request
// is sent again with the new one; a revoked session is not resent and is reported.
#include <QSignalSpy>
#include <QtTest>

#include "backend/gateway/jwt_codec.h"
#include "core/repositories/app_settings_repository.h"
#include "core/services/postgrest_query.h"
#include "tests/e2e/e2e_support.h"
#include "tests/support/http/recording_http_client.h"
#include "tests/support/pg/pg_fixture.h"
#include "tests/support/pg/pg_session.h"

using namespace e2e;

namespace {

// Each test swaps the device's store token for one the gateway turns down, reads a setting, and
// works out from recorded traffic what the device did. Requests for data and requests for tokens
// go through separate recording clients, so resends and renewals can be counted apart. The
// recordings grow over the whole run, so a test notes their sizes after planting the bad token and
// looks only at what follows. The device and its session are shared as well: each renewal leaves a
// new token and refresh token for the next test.
const QString kRefreshPath = QStringLiteral("/api/auth/refresh");
const QString kSettingsPath = QStringLiteral("/supabase/rest/v1/app_settings");

// Decodes the middle part of the token without checking its signature. Anything that does not have
// three parts, or whose payload is not a JSON object, gives an empty object, which
// applyRejectedToken() notices by the missing store_id.
QJsonObject claimsOf(const QString &jwt) {
    const QStringList parts = jwt.split(u'.');
    if (parts.size() != 3) return {};
    return QJsonDocument::fromJson(QByteArray::fromBase64(parts[1].toLatin1(), QByteArray::Base64UrlEncoding)).object();
}

// Returns the whole header value, so comparisons have to put "Bearer " in front of the token.
QString bearerOf(const HttpRequest &r) { return r.headers.value(QStringLiteral("Authorization")); }

// Picks the requests recorded from index `from` on, in the order they were sent. Only the path is
// compared, so reads of different settings match alike whatever their query.
QList<HttpRequest> since(const RecordingHttpClient &client, qsizetype from, const QString &path) {
    QList<HttpRequest> out;
    for (qsizetype i = from; i < client.requests().size(); ++i)
        if (client.requests().at(i).url.path() == path) out.append(client.requests().at(i));
    return out;
}

}  // namespace

class TestE2eTokenGate : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void rejectedTokenIsRenewedOnceAndResent_data();
    void rejectedTokenIsRenewedOnceAndResent();
    void parallelRejectionsShareOneRenewal();
    // Has to stay last: it ends with no refresh token on the device, and the tests above need one
    // to renew with.
    void revokedSessionIsNotResent();

private:
    // Two reasons for the gateway to say no: a signature made with a different key, or a correct
    // signature on a token whose time is up.
    enum class Rejection { ForgedSignature, Expired };
    // Applies a store token the client accepts by its claims but the gateway rejects.
    bool applyRejectedToken(Rejection kind, QString *applied);

    std::unique_ptr<BackendFixture> m_backend;
    std::unique_ptr<ScopedLogger> m_logger;
    std::unique_ptr<AppDevice> m_device;
    // The recorders wrap a real HTTP client, so requests do reach the back end. This one carries
    // the table requests and the next one the token renewals.
    std::shared_ptr<RecordingHttpClient> m_rest = std::make_shared<RecordingHttpClient>(std::make_shared<QtHttpClient>());
    std::shared_ptr<RecordingHttpClient> m_maker = std::make_shared<RecordingHttpClient>(std::make_shared<QtHttpClient>());
    QString m_storeId;
};

void TestE2eTokenGate::initTestCase() {
    m_backend = std::make_unique<BackendFixture>();
    QVERIFY2(m_backend->isReady(), qPrintable(m_backend->error()));
    m_logger = std::make_unique<ScopedLogger>();
    PgSession db(m_backend->conninfo());
    PgFixture fixture(db);
    const auto owner = fixture.account(QStringLiteral("Chủ quán"));
    const auto store = fixture.store(owner, QStringLiteral("Quán Gác"));
    QVERIFY(store.ok());
    m_storeId = store.id;

    m_device = std::make_unique<AppDevice>(*m_backend);
    m_device->start(m_rest, m_maker);
    // Signs in for this store directly, which gives the device the store token and the refresh
    // token that the tests start from.
    E2E_AWAIT(signedIn, m_device->jwt().requestPosJwt(owner.phone, owner.password, m_storeId));
    QVERIFY2(signedIn->value->value("success").toBool(), qPrintable(QJsonDocument(*signedIn->value).toJson()));
    QVERIFY(m_device->stored(kRefreshKey));
}

void TestE2eTokenGate::cleanupTestCase() {
    // The automatic renewal is stopped before the device it works on goes away.
    m_device->jwt().stopAutoRefresh();
    m_device.reset();
    m_logger.reset();
    m_backend.reset();
}

// Builds the token from the current one's claims, so store and user still fit, and applies it as
// if it had been issued. Returns true only if the device really took it over; otherwise a test
// would go on with a good token and prove nothing.
bool TestE2eTokenGate::applyRejectedToken(Rejection kind, QString *applied) {
    QJsonObject claims = claimsOf(m_device->currentJwt().value_or(QString()));
    if (!claims.contains(QStringLiteral("store_id"))) return false;
    // A different id makes sure that the new token is not equal to the one in use.
    claims.insert(QStringLiteral("jti"), QStringLiteral("bi-tu-choi"));
    // Read before the clock is moved, so the times below refer to the real present.
    const qint64 now = Clock::now().toSecsSinceEpoch();
    std::shared_ptr<TaskOutcome<bool>> outcome;
    if (kind == Rejection::ForgedSignature) {
        *applied = JwtCodec(QByteArray(32, 'x')).sign(claims);
        outcome = startTask(m_device->jwt().applyAuthToSupabase(*applied, false, m_storeId));
    } else {
        // Expired a minute ago; the device, whose clock ran two hours behind when it took the
        // token, still counts it as valid.
        claims.insert(QStringLiteral("iat"), now - 13 * 3600);
        claims.insert(QStringLiteral("exp"), now - 60);
        *applied = m_backend->signToken(claims);
        // At two hours before now, an expiry of one minute ago still lies 1 h 59 min ahead. The
        // shifted clock lasts until the end of this block, so the token has to be applied within
        // it.
        ScopedTestClock behind(QDateTime::fromSecsSinceEpoch(now - 2 * 3600, Qt::UTC));
        outcome = startTask(m_device->jwt().applyAuthToSupabase(*applied, false, m_storeId));
    }
    // There is no waiting here: the task must have finished by the time startTask returns, which
    // also keeps it inside the shifted clock's scope.
    return outcome->done && outcome->value.value_or(false) && m_device->currentJwt() == *applied;
}

void TestE2eTokenGate::rejectedTokenIsRenewedOnceAndResent_data() {
    QTest::addColumn<int>("kind");
    QTest::newRow("forged signature") << int(Rejection::ForgedSignature);
    QTest::newRow("expired") << int(Rejection::Expired);
}

void TestE2eTokenGate::rejectedTokenIsRenewedOnceAndResent() {
    QFETCH(int, kind);
    // Read anew for each data row, because the row before has already rotated the token.
    const QString refreshBefore = m_device->stored(kRefreshKey).value_or(QString());
    QVERIFY(refreshBefore.startsWith(QLatin1String("mvr_")));
    QString rejected;
    QVERIFY(applyRejectedToken(Rejection(kind), &rejected));
    // Taken after the bad token is in place, so that only the traffic of the read below is
    // counted.
    const qsizetype restFrom = m_rest->requests().size();
    const qsizetype makerFrom = m_maker->requests().size();

    // The caller sees an ordinary result; the refusal and the renewal stay hidden from it.
    E2E_AWAIT(read, AppSettingsRepository(m_device->services(), m_storeId).get(QStringLiteral("loyalty_rate")));
    QCOMPARE(*read->value, std::optional<QString>(QStringLiteral("10000")));

    const auto fresh = m_device->currentJwt();
    QVERIFY(fresh && *fresh != rejected);
    QVERIFY(PosJwtAuthService::isTokenValid(*fresh, m_storeId));
    // The new token must have reached all three places: the service, the device's storage and the
    // header of later table requests.
    QCOMPARE(m_device->stored(kPosJwtKey), fresh);
    QCOMPARE(m_device->client().restHeader("Authorization"), QStringLiteral("Bearer ") + *fresh);
    // Sent twice: with the rejected token, then with the new one.
    const QList<HttpRequest> sent = since(*m_rest, restFrom, kSettingsPath);
    QCOMPARE(sent.size(), 2);
    QCOMPARE(bearerOf(sent.at(0)), QStringLiteral("Bearer ") + rejected);
    QCOMPARE(bearerOf(sent.at(1)), QStringLiteral("Bearer ") + *fresh);
    // The same address both times, so the request was repeated as it was and only its token
    // changed.
    QCOMPARE(sent.at(1).url, sent.at(0).url);
    // One renewal, and its refresh token rotated.
    QCOMPARE(since(*m_maker, makerFrom, kRefreshPath).size(), 1);
    const QString refreshAfter = m_device->stored(kRefreshKey).value_or(QString());
    QVERIFY(refreshAfter.startsWith(QLatin1String("mvr_")));
    QVERIFY(refreshAfter != refreshBefore);
}

void TestE2eTokenGate::parallelRejectionsShareOneRenewal() {
    QString rejected;
    QVERIFY(applyRejectedToken(Rejection::ForgedSignature, &rejected));
    const qsizetype restFrom = m_rest->requests().size();
    const qsizetype makerFrom = m_maker->requests().size();

    const AppSettingsRepository settings(m_device->services(), m_storeId);
    const QStringList keys{QStringLiteral("loyalty_rate"), QStringLiteral("tax_rate"), QStringLiteral("receipt_enabled")};
    QList<std::shared_ptr<TaskOutcome<std::optional<QString>>>> reads;
    // All three reads start before the event loop runs again, so each goes out with the rejected
    // token before any refusal can come back.
    for (const QString &key : keys) reads << startTask(settings.get(key));
    QVERIFY(QTest::qWaitFor([&] { return std::all_of(reads.begin(), reads.end(), [](const auto &r) { return r->done; }); },
                            kTaskTimeoutMs));
    const QStringList expected{QStringLiteral("10000"), QStringLiteral("0"), QStringLiteral("false")};
    // Results are matched by position: the expected values stand in the order of the keys.
    for (int i = 0; i < reads.size(); ++i) {
        QVERIFY2(!reads.at(i)->error, qPrintable(reads.at(i)->errorText()));
        QCOMPARE(*reads.at(i)->value, std::optional<QString>(expected.at(i)));
    }

    QCOMPARE(since(*m_maker, makerFrom, kRefreshPath).size(), 1);
    const auto fresh = m_device->currentJwt();
    QVERIFY(fresh && *fresh != rejected);
    const QList<HttpRequest> sent = since(*m_rest, restFrom, kSettingsPath);
    // Three reads sent twice make six requests, split below into three with the old token and
    // three with the new one.
    QCOMPARE(sent.size(), 2 * keys.size());
    int withRejected = 0;
    int withFresh = 0;
    for (const HttpRequest &r : sent) {
        withRejected += bearerOf(r) == QStringLiteral("Bearer ") + rejected;
        withFresh += bearerOf(r) == QStringLiteral("Bearer ") + *fresh;
    }
    QCOMPARE(withRejected, int(keys.size()));
    QCOMPARE(withFresh, int(keys.size()));
}

void TestE2eTokenGate::revokedSessionIsNotResent() {
    // The server ends the refresh token while the device still holds it.
    const PosJwtAuthService jwt = m_device->jwt();
    // Kept aside before the revocation, so the same value can be put back as one the server no
    // longer accepts.
    const QString refresh = m_device->stored(kRefreshKey).value_or(QString());
    QVERIFY(refresh.startsWith(QLatin1String("mvr_")));
    E2E_AWAIT(revoked, jwt.revokeRefreshToken());
    E2E_AWAIT(putBack, jwt.storeRefreshToken(refresh));
    // The counter is shared with the callback and the store id is copied into it, so neither
    // depends on this function's locals still being there.
    auto revokedCalls = std::make_shared<int>(0);
    const QString storeId = m_storeId;
    jwt.startAutoRefresh([storeId] { return std::optional<QString>(storeId); }, [revokedCalls] { ++*revokedCalls; });
    // Attached before the rejected read, so that the signal it causes is counted.
    QSignalSpy sessionRevoked(&m_device->jwt().events(), &PosJwtAuthEvents::sessionRevoked);

    QString rejected;
    QVERIFY(applyRejectedToken(Rejection::ForgedSignature, &rejected));
    const qsizetype restFrom = m_rest->requests().size();
    const qsizetype makerFrom = m_maker->requests().size();

    auto read = startTask(AppSettingsRepository(m_device->services(), m_storeId).get(QStringLiteral("loyalty_rate")));
    QVERIFY(waitDone(read, kTaskTimeoutMs));
    QVERIFY2(read->failedWith<PostgrestException>(), qPrintable(read->errorText()));
    try {
        // The task keeps the exception as a pointer; throwing it again is how its code and status
        // become readable. The type was checked just before, so the handler matches.
        std::rethrow_exception(read->error);
    } catch (const PostgrestException &e) {
        QCOMPARE(e.code(), QStringLiteral("PGRST301"));
        QCOMPARE(e.statusCode(), 401);
    }
    // One table request and one renewal attempt: after the renewal was refused there was nothing
    // to resend with.
    QCOMPARE(since(*m_rest, restFrom, kSettingsPath).size(), 1);
    QCOMPARE(since(*m_maker, makerFrom, kRefreshPath).size(), 1);
    // The refused refresh token is dropped from the device, and the loss is reported once through
    // the callback and once through the signal.
    QVERIFY(!m_device->stored(kRefreshKey));
    QCOMPARE(*revokedCalls, 1);
    QCOMPARE(sessionRevoked.size(), 1);

    // A second rejection right after does not ask the server again.
    auto again = startTask(AppSettingsRepository(m_device->services(), m_storeId).get(QStringLiteral("tax_rate")));
    QVERIFY(waitDone(again, kTaskTimeoutMs));
    QVERIFY(again->failedWith<PostgrestException>());
    // The total since the start of the test rises from one to two, so this read was sent once,
    // while the renewal count stays at one.
    QCOMPARE(since(*m_rest, restFrom, kSettingsPath).size(), 2);
    QCOMPARE(since(*m_maker, makerFrom, kRefreshPath).size(), 1);
    // Ends the automatic renewal this test started, along with its callback.
    m_device->jwt().stopAutoRefresh();
}

MELVORA_BACKEND_TEST_MAIN(TestE2eTokenGate)
#include "test_e2e_token_gate.moc"
