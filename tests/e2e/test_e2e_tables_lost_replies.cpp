// A table settlement and a line addition whose answers are lost after the server committed (a
// loopback proxy in front of the local back end), and a gateway killed while the settlement
// waits on a row the test holds: each ends with one settlement, one order and one income row,
// and each dish once.
#include <QJsonArray>
#include <QUuid>
#include <QtTest>

#include "core/repositories/ban_repository.h"
#include "tests/e2e/e2e_dining_store.h"
#include "tests/e2e/e2e_lost_answers.h"
#include "tests/e2e/e2e_support.h"
#include "tests/support/backend/test_http_client.h"
#include "tests/support/pg/pg_fixture.h"
#include "tests/support/pg/pg_session.h"
#include "tests/support/proxy/reply_dropping_proxy.h"

using namespace e2e;

namespace {

// Each test opens a table session, arranges for an answer to vanish or the gateway to die, and
// then counts what the database holds. The proxy is told which RPC path to lose before the request
// starts, so the server does its work while the device is left without a reply. The device then
// either looks the outcome up or sends the request again under the same key, and the key ties both
// attempts to one booking. The tests share one signed-in device and repository but open a session
// of their own.
const QString kSettlePath = QStringLiteral("/supabase/rest/v1/rpc/settle_ban_session_v5");
const QString kReconcilePath = QStringLiteral("/supabase/rest/v1/rpc/reconcile_ban_settlement_v1");
const QString kAddPath = QStringLiteral("/supabase/rest/v1/rpc/add_ban_session_items_v1");

QString newKey() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

}  // namespace

class TestE2eTablesLostReplies : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void aLostSettlementAnswerIsReconciled();
    void bothAnswersLostThenTheSameKeyReplays();
    void aLostAdditionAnswerAddsEachDishOnce();
    void aKilledGatewaySettlesOnceAfterRestart();

private:
    QCoro::Task<QJsonObject> settle(QString sessionId, QString key);
    void loseAnswers(const QString &path) { m_w.lost->lose(path); }
    void takeLeftoverCues() { m_w.lost->takeLeftoverCues(); }

    // Declared before the device and the repository, so it is destroyed after them; both work on
    // its back end and proxy.
    DiningStore m_w;
    std::unique_ptr<AppDevice> m_device;
    std::shared_ptr<BanRepository> m_repo;
};

void TestE2eTablesLostReplies::initTestCase() {
    // The price of 120000 is what settle() relies on: two portions make the 240000 it sends.
    const QString error = m_w.start(QStringLiteral("Chủ Ngọc"), QStringLiteral("Quán Ngọc"), {QStringLiteral("Thu ngân Phúc")},
                                    QStringLiteral("Trong"), QStringLiteral("Gà nướng"), 120000);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const PgFixture::Account cashier = m_w.cashiers.at(0);
    m_device = std::make_unique<AppDevice>(*m_w.backend);
    // Both HTTP clients go through the proxy, so an answer can be dropped whichever of them
    // carries the request.
    m_device->start(std::make_shared<ViaProxy>(*m_w.proxy), std::make_shared<ViaProxy>(*m_w.proxy));
    E2E_AWAIT(signedIn, m_device->signIn(cashier.phone, cashier.password));
    // signIn yields an optional text: empty means signed in, a value is the failure message.
    QVERIFY2(!*signedIn->value, qPrintable(signedIn->value->value_or(QString())));
    m_repo = std::make_shared<BanRepository>(m_device->services());
}

void TestE2eTablesLostReplies::cleanupTestCase() {
    // Torn down in reverse order of creation: the repository uses the device's services, and the
    // device uses the back end that stop() ends.
    m_repo.reset();
    m_device.reset();
    m_w.stop();
}

// Sends the figures the cashier saw, 2 x 120000 = 240000 and a quantity of 2, so it fits just
// those sessions that still hold two portions at that price. Repeating a call with the same key is
// a retry; a new key is a new attempt.
QCoro::Task<QJsonObject> TestE2eTablesLostReplies::settle(QString sessionId, QString key) {
    return m_repo->settleBanSession(m_w.store, sessionId, QStringLiteral("cash"), key, std::nullopt, 0, 0, 0, std::nullopt,
                                    Decimal(240000), Decimal(2));
}

void TestE2eTablesLostReplies::aLostSettlementAnswerIsReconciled() {
    const QString s = m_w.openSession(1, 2);
    // The reconcile path is left alone, so the device can still learn the outcome there and report
    // a confirmed settlement.
    loseAnswers(kSettlePath);
    E2E_AWAIT(out, settle(s, newKey()));
    takeLeftoverCues();
    QVERIFY2(BanRepository::isConfirmedSettlement(*out->value), qPrintable(QJsonDocument(*out->value).toJson()));
    QCOMPARE(out->value->value("data").toObject().value("total_amount").toDouble(), 240000.0);
    QCOMPARE(m_w.bookings(s), (QList<qint64>{1, 1, 1}));
}

void TestE2eTablesLostReplies::bothAnswersLostThenTheSameKeyReplays() {
    const QString s = m_w.openSession(1, 2);
    const QString key = newKey();
    loseAnswers(kSettlePath);
    // With the reconcile answer lost as well, the device has no way left to learn the outcome. It
    // must report uncertainty, although the bookings below show that the server had committed.
    loseAnswers(kReconcilePath);
    E2E_AWAIT(lost, settle(s, key));
    takeLeftoverCues();
    QCOMPARE(lost->value->value("error_code").toString(), QString("NETWORK_UNCERTAIN"));
    QCOMPARE(m_w.bookings(s), (QList<qint64>{1, 1, 1}));
    E2E_AWAIT(again, settle(s, key));
    QVERIFY(BanRepository::isConfirmedSettlement(*again->value));
    // The replay flag tells a repeated answer from a second booking; the unchanged counts after it
    // confirm that nothing was written twice.
    QCOMPARE(again->value->value("data").toObject().value("is_replay").toBool(), true);
    QCOMPARE(m_w.bookings(s), (QList<qint64>{1, 1, 1}));
    // Another key finds the table settled.
    E2E_AWAIT(second, settle(s, newKey()));
    QCOMPARE(second->value->value("error_code").toString(), QString("SESSION_ALREADY_SETTLED"));
}

void TestE2eTablesLostReplies::aLostAdditionAnswerAddsEachDishOnce() {
    const QString s = m_w.openSession(1, 2);
    // The same product appears twice, once with a note and once without, and the two lines must
    // stay separate rows.
    const QList<BanDraftLine> draft{
        BanDraftLine{m_w.product, QStringLiteral("Gà nướng"), Decimal(120000), Decimal(1), QStringLiteral("ít cay"), std::nullopt},
        BanDraftLine{m_w.product, QStringLiteral("Gà nướng"), Decimal(120000), Decimal(2), std::nullopt, std::nullopt}};
    const QString key = newKey();
    loseAnswers(kAddPath);
    // Started by hand because an error is the expected result: unlike the settlement, a lost
    // addition is reported as an error and not in a returned object.
    auto lost = startTask(m_repo->addSessionItems(draft, s, key));
    QVERIFY(waitDone(lost, kTaskTimeoutMs));
    QVERIFY(lost->error);
    takeLeftoverCues();
    E2E_AWAIT(retried, m_repo->addSessionItems(draft, s, key));
    // The draft's two lines and the row from opening make three rows. The quantities are 2 + 1 + 2
    // = 5; a second booking of the draft would give 8.
    QCOMPARE(m_w.db->exec(QStringLiteral("SELECT count(*) FROM ban_session_items WHERE session_id = $1"), {s}).scalar().toInteger(), 3);
    QCOMPARE(m_w.db->exec(QStringLiteral("SELECT sum(quantity)::bigint FROM ban_session_items WHERE session_id = $1"), {s})
                 .scalar()
                 .toInteger(),
             5);
}

void TestE2eTablesLostReplies::aKilledGatewaySettlesOnceAfterRestart() {
    const QString s = m_w.openSession(1, 2);
    const QString key = newKey();
    // A connection of its own, because the row lock lasts as long as this transaction while m_w.db
    // goes on polling.
    PgSession holder(m_w.backend->conninfo());
    QVERIFY(holder.exec(QStringLiteral("BEGIN")).ok);
    QVERIFY(holder.exec(QStringLiteral("SELECT 1 FROM ban_sessions WHERE id = $1 FOR UPDATE"), {s}).ok);
    auto waiting = startTask(settle(s, key));
    bool blocked = false;
    // Polls for about ten seconds at most. qWait also runs the event loop, without which the
    // pending request would not get as far as the lock.
    for (int i = 0; i < 2000 && !blocked; ++i) {
        blocked = m_w.db->exec(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
                                            "AND wait_event_type = 'Lock'"))
                      .scalar()
                      .toInteger() > 0;
        if (!blocked) QTest::qWait(5);
    }
    QVERIFY(blocked);
    m_w.backend->kill();
    // The row is freed after the kill, so the gateway cannot pass on an answer. No count is
    // checked here; what matters is the state after the retry.
    QVERIFY(holder.exec(QStringLiteral("COMMIT")).ok);
    QVERIFY(waitDone(waiting, kTaskTimeoutMs + 35000));
    // The device could not learn the outcome and keeps the key.
    QVERIFY(!BanRepository::isConfirmedSettlement(*waiting->value));
    QVERIFY(m_w.backend->restart());
    // The proxy has to be pointed at the restarted gateway's port before the retry goes out
    // through it.
    m_w.proxy->setUpstreamPort(m_w.backend->port());
    E2E_AWAIT(again, settle(s, key));
    QVERIFY2(BanRepository::isConfirmedSettlement(*again->value), qPrintable(QJsonDocument(*again->value).toJson()));
    QCOMPARE(m_w.bookings(s), (QList<qint64>{1, 1, 1}));
}

MELVORA_BACKEND_TEST_MAIN(TestE2eTablesLostReplies)
#include "test_e2e_tables_lost_replies.moc"
