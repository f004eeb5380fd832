// The application's own token service and store creation with answers lost on the way back
// (a loopback proxy in front of the local back end): the device stays signed in and makes one
// store.
#include <QtTest>

#include "core/services/user_auth_service.h"
#include "tests/e2e/e2e_lost_answers.h"
#include "tests/e2e/e2e_support.h"
#include "tests/support/backend/test_http_client.h"
#include "tests/support/pg/pg_fixture.h"
#include "tests/support/pg/pg_session.h"
#include "tests/support/proxy/reply_dropping_proxy.h"
#include "tests/support/steps/step_chain.h"

#include <QCryptographicHash>

using namespace e2e;

class TestE2eLostReplies : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void storeCreatedOnceThoughItsAnswerWasLost();
    void deviceStaysSignedInAfterALostRefreshAnswer();

private:
    std::unique_ptr<BackendFixture> m_backend;
    std::unique_ptr<ReplyDroppingProxy> m_proxy;
    std::unique_ptr<ScopedLogger> m_logger;
    std::unique_ptr<AppDevice> m_device;
    std::unique_ptr<PgSession> m_db;
    QString m_userId;
    QString m_storeId;
    StepChain m_steps{this};
};

void TestE2eLostReplies::initTestCase() {
    m_backend = std::make_unique<BackendFixture>();
    QVERIFY2(m_backend->isReady(), qPrintable(m_backend->error()));
    m_proxy = std::make_unique<ReplyDroppingProxy>(m_backend->port());
    QVERIFY(m_proxy->start());
    m_logger = std::make_unique<ScopedLogger>();
    m_device = std::make_unique<AppDevice>(*m_backend);
    // The device's own transports, with every request sent to the proxy instead of the back end.
    m_device->start(std::make_shared<ViaProxy>(*m_proxy), std::make_shared<ViaProxy>(*m_proxy));
    m_db = std::make_unique<PgSession>(m_backend->conninfo());
}

void TestE2eLostReplies::cleanupTestCase() {
    m_device.reset();
    m_logger.reset();
}

void TestE2eLostReplies::storeCreatedOnceThoughItsAnswerWasLost() {
    FIRST_STEP(m_steps);
    E2E_AWAIT(registered, m_device->auth().registerAccount(QStringLiteral("Chủ Mưa"), QStringLiteral("matkhau123"),
                                                           QStringLiteral("0912345678")));
    QVERIFY2(registered->value->success, qPrintable(registered->value->message.value_or(QString())));
    m_userId = registered->value->userId.value_or(QString());
    QVERIFY(!m_userId.isEmpty());

    const QString key = QStringLiteral("sheet-key-1");
    // The answer and the network layer's own resend of the request are both lost.
    m_proxy->dropNextReply(QStringLiteral("/supabase/rest/v1/rpc/create_store_with_owner_v4"), 2);
    E2E_AWAIT(lost, m_device->auth().createStore(QStringLiteral("Quán Mưa"), m_userId, key));
    QCOMPARE(lost->value->success, false);
    QCOMPARE(lost->value->message, std::optional<QString>(QStringLiteral("Dịch vụ tạo quán an toàn chưa sẵn sàng.")));

    // The sheet's second press sends the same key: the store made the first time.
    E2E_AWAIT(retried, m_device->auth().createStore(QStringLiteral("Quán Mưa"), m_userId, key));
    QVERIFY2(retried->value->success, qPrintable(retried->value->message.value_or(QString())));
    m_storeId = retried->value->storeId.value_or(QString());
    QCOMPARE(m_db->exec(QStringLiteral("SELECT count(*) FROM stores WHERE owner_user_id = $1"), {m_userId}).scalar().toInt(), 1);
    QCOMPARE(m_db->exec(QStringLiteral("SELECT id::text FROM stores WHERE owner_user_id = $1"), {m_userId}).scalar().toString(),
             m_storeId);
    QVERIFY(m_device->stored(kRefreshKey).value_or(QString()).startsWith(QLatin1String("mvr_")));
}

void TestE2eLostReplies::deviceStaysSignedInAfterALostRefreshAnswer() {
    STEP_AFTER(m_steps, storeCreatedOnceThoughItsAnswerWasLost);
    QVERIFY2(!m_storeId.isEmpty(), "needs the store");
    const QString oldRefresh = m_device->stored(kRefreshKey).value_or(QString());
    const PosJwtAuthService &jwt = m_device->jwt();

    m_proxy->dropNextReply(QStringLiteral("/api/auth/refresh"), 2);
    E2E_AWAIT(lost, jwt.refreshPosJwt(m_storeId));
    QCOMPARE(posRefreshOutcomeName(*lost->value), posRefreshOutcomeName(PosRefreshOutcome::offline));
    const QString successor =
        QJsonDocument::fromJson(m_proxy->dropped().at(m_proxy->dropped().size() - 2).body).object().value("refresh_token").toString();
    QVERIFY(successor.startsWith(QLatin1String("mvr_")));
    QCOMPARE(m_device->stored(kRefreshKey), std::optional<QString>(oldRefresh));  // the device never saw it

    // Right away: a conflict, and the device goes on with the token it has.
    E2E_AWAIT(conflict, jwt.refreshPosJwt(m_storeId));
    QVERIFY(*conflict->value != PosRefreshOutcome::rejected);
    QCOMPARE(m_device->stored(kRefreshKey), std::optional<QString>(oldRefresh));

    // Half a minute on (the rotation's time moved back): the same successor comes back.
    const QString digest = QString::fromLatin1(QCryptographicHash::hash(oldRefresh.toUtf8(), QCryptographicHash::Sha256).toHex());
    QVERIFY(m_db->exec(QStringLiteral("UPDATE app_private.refresh_tokens SET rotated_at = rotated_at - interval '31 seconds' "
                                      "WHERE token_hash = $1"),
                       {digest})
                .affected == 1);
    E2E_AWAIT(renewed, jwt.refreshPosJwt(m_storeId));
    QCOMPARE(posRefreshOutcomeName(*renewed->value), posRefreshOutcomeName(PosRefreshOutcome::refreshed));
    QCOMPARE(m_device->stored(kRefreshKey), std::optional<QString>(successor));
    E2E_AWAIT(fresh, jwt.ensureFreshPosJwt(m_storeId));
    QVERIFY(*fresh->value);  // still signed in

    // Its new store token serves requests; from then on the old refresh token is refused.
    E2E_AWAIT(rows, m_device->client().from(QStringLiteral("stores")).select(QStringLiteral("id")).execute());
    QCOMPARE(rows->value->data.toArray().size(), 1);
    TestHttpClient direct(m_backend->baseUrl());
    QCOMPARE(direct.postJson(QStringLiteral("/api/auth/refresh"), {{"refresh_token", oldRefresh}}).status, 401);
}

MELVORA_BACKEND_TEST_MAIN(TestE2eLostReplies)
#include "test_e2e_lost_replies.moc"
