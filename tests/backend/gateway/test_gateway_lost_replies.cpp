/*
 * Sends gateway requests through a proxy that can swallow answers, then repeats them and compares
 * the new answers with the swallowed ones. initTestCase starts the backend, the proxy in front of
 * it and one account with a store, which the later slots share. A lost-answer test arms the proxy
 * for a path, sends through m_viaProxy, and reads from the proxy's dropped list what the gateway
 * had really said. m_direct goes round the proxy for sign-ins, and m_db reads or changes rows
 * behind the gateway. The dropped list and the forwarded count run on from slot to slot, so a
 * later slot measures from the value it finds.
 */
#include "tests/support/backend/backend_fixture.h"
#include "tests/support/backend/test_http_client.h"
#include "tests/support/pg/pg_fixture.h"
#include "tests/support/pg/pg_session.h"
#include "tests/support/proxy/reply_dropping_proxy.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QtTest>

// Answers lost on the way back after the gateway did the work: a retry must not do it twice or
// be refused for what was done.
class TestGatewayLostReplies : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void storeCreationRetriedWithItsKeyMakesOneStore();
    void refreshRetriedAfterALostAnswer();
    void proxyPassesEverythingElse();

private:
    TestHttpClient::Headers bearer(const QString &token) const {
        return {{"apikey", m_backend->anonKey().toLatin1()}, {"Authorization", "Bearer " + token.toLatin1()}};
    }
    // Makes a spent refresh token look as if it had been rotated that many seconds earlier, so no
    // test has to wait. True means exactly one row was changed; a token the table does not hold
    // gives false.
    bool rotationMovedBack(const QString &refreshToken, int seconds);

    // Destroyed in reverse order of declaration: the database session, the clients and the proxy
    // go before the backend they talk to.
    std::unique_ptr<BackendFixture> m_backend;
    std::unique_ptr<ReplyDroppingProxy> m_proxy;
    std::unique_ptr<TestHttpClient> m_viaProxy;
    std::unique_ptr<TestHttpClient> m_direct;
    std::unique_ptr<PgSession> m_db;
    std::unique_ptr<PgFixture> m_fx;
    PgFixture::Account m_owner;
    PgFixture::Store m_store;
};

void TestGatewayLostReplies::initTestCase() {
    m_backend = std::make_unique<BackendFixture>();
    // A failed check in initTestCase makes QtTest run none of the test slots, so they may use
    // these members without checking them.
    QVERIFY2(m_backend->isReady(), qPrintable(m_backend->error()));
    m_proxy = std::make_unique<ReplyDroppingProxy>(m_backend->port());
    QVERIFY(m_proxy->start());
    m_viaProxy = std::make_unique<TestHttpClient>(m_proxy->baseUrl(), 5000);
    m_direct = std::make_unique<TestHttpClient>(m_backend->baseUrl());
    m_db = std::make_unique<PgSession>(m_backend->conninfo());
    m_fx = std::make_unique<PgFixture>(*m_db);
    m_owner = m_fx->account(QStringLiteral("Chủ mạng yếu"));
    m_store = m_fx->store(m_owner, QStringLiteral("Quán Một"));
    QVERIFY(m_owner.ok() && m_store.ok());
}

bool TestGatewayLostReplies::rotationMovedBack(const QString &refreshToken, int seconds) {
    // The table finds a token by the hex SHA-256 of its text, so the plain token has to be hashed
    // the same way to hit its row.
    const QString digest = QString::fromLatin1(QCryptographicHash::hash(refreshToken.toUtf8(), QCryptographicHash::Sha256).toHex());
    return m_db->exec(QStringLiteral("UPDATE app_private.refresh_tokens SET rotated_at = rotated_at - make_interval(secs => $2::int) "
                                     "WHERE token_hash = $1"),
                      {digest, seconds})
               .affected == 1;
}

void TestGatewayLostReplies::storeCreationRetriedWithItsKeyMakesOneStore() {
    const auto onboarding = m_direct->postJson(QStringLiteral("/api/auth/onboarding-jwt"),
                                               {{"phone", m_owner.phone}, {"password", m_owner.password}});
    QCOMPARE(onboarding.status, 200);
    const QString token = onboarding.object().value("onboarding_jwt").toString();
    const QString path = QStringLiteral("/supabase/rest/v1/rpc/create_store_with_owner_v4");
    // The three sends of this test carry this same body; the request key in it is what lets the
    // gateway tell a repeat from a second store.
    const QJsonObject body{{"p_store_name", "Quán Mưa"}, {"p_request_key", "6f1c2d9e-create-sheet"}};

    // Qt's network layer sends a request once more by itself when its connection closes
    // unanswered: both answers are lost here.
    m_proxy->dropNextReply(path, 2);
    const auto lost = m_viaProxy->postJson(path, body, bearer(token));
    QCOMPARE(lost.status, 0);  // the device saw no answer
    QCOMPARE(m_proxy->dropped().size(), 2);
    // first() is this test's own answer because nothing was dropped before: QtTest runs slots in
    // the order they are declared.
    const QJsonObject firstAnswer = QJsonDocument::fromJson(m_proxy->dropped().first().body).object();
    QCOMPARE(firstAnswer.value("success").toBool(), true);  // the store was made all the same
    const QJsonObject resent = QJsonDocument::fromJson(m_proxy->dropped().last().body).object();
    QCOMPARE(resent.value("store_id").toString(), firstAnswer.value("store_id").toString());

    // The two armed drops are used up, so this third send gets its answer through.
    const auto retried = m_viaProxy->postJson(path, body, bearer(token));
    QCOMPARE(retried.status, 200);
    QCOMPARE(retried.object().value("success").toBool(), true);
    QCOMPARE(retried.object().value("store_id").toString(), firstAnswer.value("store_id").toString());
    QCOMPARE(retried.object().value("is_replay").toBool(), true);
    // Counts by owner and name, which leaves out the store made in initTestCase.
    QCOMPARE(m_db->exec(QStringLiteral("SELECT count(*) FROM stores WHERE owner_user_id = $1 AND name = 'Quán Mưa'"), {m_owner.id})
                 .scalar()
                 .toInt(),
             1);
}

void TestGatewayLostReplies::refreshRetriedAfterALostAnswer() {
    const auto signedIn = m_direct->postJson(QStringLiteral("/api/auth/pos-jwt"),
                                             {{"phone", m_owner.phone}, {"password", m_owner.password},
                                              {"store_id", m_store.id}, {"supports_refresh", true}});
    QCOMPARE(signedIn.status, 200);
    const QString first = signedIn.object().value("refresh_token").toString();

    // The store test has already left entries in the list. With 2 there, this test's answers sit
    // at places 2 and 3 and the size ends at 4.
    const qsizetype before = m_proxy->dropped().size();
    m_proxy->dropNextReply(QStringLiteral("/api/auth/refresh"), 2);  // and the network layer's own resend
    QCOMPARE(m_viaProxy->postJson(QStringLiteral("/api/auth/refresh"), {{"refresh_token", first}}).status, 0);
    QCOMPARE(m_proxy->dropped().size(), before + 2);
    // The entry at `before` answers the first send, the one that rotated the token; the resend
    // after it got the 409 checked below.
    const QString successor =
        QJsonDocument::fromJson(m_proxy->dropped().at(before).body).object().value("refresh_token").toString();
    QVERIFY(successor.startsWith(QLatin1String("mvr_")));
    QCOMPARE(m_proxy->dropped().last().status, 409);

    // At once: as a parallel refresh of the device would see it.
    const auto atOnce = m_viaProxy->postJson(QStringLiteral("/api/auth/refresh"), {{"refresh_token", first}});
    QCOMPARE(atOnce.status, 409);

    // Later: the same successor, a freshly signed store token, and the device goes on.
    QVERIFY(rotationMovedBack(first, 31));
    const auto later = m_viaProxy->postJson(QStringLiteral("/api/auth/refresh"), {{"refresh_token", first}});
    QCOMPARE(later.status, 200);
    QCOMPARE(later.object().value("refresh_token").toString(), successor);
    const QString storeToken = later.object().value("pos_jwt").toString();
    QVERIFY(!storeToken.isEmpty());
    // Asking again still gives the same successor, because the store token has not been used yet.
    // This must come before the read of stores below, which ends that.
    const auto again = m_viaProxy->postJson(QStringLiteral("/api/auth/refresh"), {{"refresh_token", first}});
    QCOMPARE(again.status, 200);
    QCOMPARE(again.object().value("refresh_token").toString(), successor);

    // Once the successor's store token has been used, the old refresh token is done.
    QCOMPARE(m_viaProxy->get(QStringLiteral("/supabase/rest/v1/stores?select=id"), bearer(storeToken)).status, 200);
    QCOMPARE(m_viaProxy->postJson(QStringLiteral("/api/auth/refresh"), {{"refresh_token", first}}).status, 401);
    // The successor itself still renews.
    QCOMPARE(m_viaProxy->postJson(QStringLiteral("/api/auth/refresh"), {{"refresh_token", successor}}).status, 200);
}

void TestGatewayLostReplies::proxyPassesEverythingElse() {
    // Counts from here, as earlier slots were forwarded too. Exactly three more means no request
    // was swallowed or sent twice.
    const int before = m_proxy->forwarded();
    for (int i = 0; i < 3; ++i)
        QCOMPARE(m_viaProxy->get(QStringLiteral("/api/versions?platform=windows")).status, 200);
    QCOMPARE(m_proxy->forwarded(), before + 3);
}

MELVORA_BACKEND_TEST_MAIN(TestGatewayLostReplies)
#include "test_gateway_lost_replies.moc"
