// A table settlement and a line addition whose answers are lost after the server committed (a
// loopback proxy in front of the local back end), and a gateway killed while the settlement
// waits on a row the test holds: each ends with one settlement, one order and one income row,
// and each dish once.
#include <QJsonArray>
#include <QUuid>
#include <QtTest>

#include "core/repositories/ban_repository.h"
#include "tests/e2e/e2e_lost_answers.h"
#include "tests/e2e/e2e_support.h"
#include "tests/support/backend/test_http_client.h"
#include "tests/support/pg/pg_fixture.h"
#include "tests/support/pg/pg_session.h"
#include "tests/support/proxy/reply_dropping_proxy.h"

using namespace e2e;

namespace {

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
    QString openSessionWithLines();
    // Settlements, orders and income rows of the session.
    QList<qint64> bookings(const QString &sessionId);
    QCoro::Task<QJsonObject> settle(QString sessionId, QString key);
    void loseAnswers(const QString &path) { m_lost->lose(path); }
    void takeLeftoverCues() { m_lost->takeLeftoverCues(); }

    std::unique_ptr<BackendFixture> m_backend;
    std::unique_ptr<ReplyDroppingProxy> m_proxy;
    std::unique_ptr<ScopedLogger> m_logger;
    std::unique_ptr<PgSession> m_db;
    std::unique_ptr<AppDevice> m_device;
    std::shared_ptr<BanRepository> m_repo;
    QString m_store, m_zone, m_product;
    int m_tables = 0;
    std::unique_ptr<LostAnswers> m_lost;
};

void TestE2eTablesLostReplies::initTestCase() {
    m_backend = std::make_unique<BackendFixture>();
    QVERIFY2(m_backend->isReady(), qPrintable(m_backend->error()));
    m_proxy = std::make_unique<ReplyDroppingProxy>(m_backend->port());
    QVERIFY(m_proxy->start());
    m_lost = std::make_unique<LostAnswers>(*m_proxy);
    m_logger = std::make_unique<ScopedLogger>();
    m_db = std::make_unique<PgSession>(m_backend->conninfo());
    PgFixture fixture(*m_db);
    const PgFixture::Account owner = fixture.account(QStringLiteral("Chủ Ngọc"));
    const PgFixture::Account cashier = fixture.account(QStringLiteral("Thu ngân Phúc"));
    const PgFixture::Store store = fixture.store(owner, QStringLiteral("Quán Ngọc"));
    QVERIFY(store.ok());
    QVERIFY(fixture.addMember(store, cashier, QStringLiteral("Thu ngân")));
    m_store = store.id;
    m_zone = m_db->exec(QStringLiteral("INSERT INTO ban_zones (store_id, name) VALUES ($1, 'Trong') RETURNING id::text"), {m_store})
                 .scalar()
                 .toString();
    m_product = m_db->exec(QStringLiteral("INSERT INTO products (store_id, name, sell_price) VALUES ($1, 'Gà nướng', 120000) "
                                          "RETURNING id::text"),
                           {m_store})
                    .scalar()
                    .toString();
    m_device = std::make_unique<AppDevice>(*m_backend);
    m_device->start(std::make_shared<ViaProxy>(*m_proxy), std::make_shared<ViaProxy>(*m_proxy));
    E2E_AWAIT(signedIn, m_device->signIn(cashier.phone, cashier.password));
    QVERIFY2(!*signedIn->value, qPrintable(signedIn->value->value_or(QString())));
    m_repo = std::make_shared<BanRepository>(m_device->services());
}

void TestE2eTablesLostReplies::cleanupTestCase() {
    m_repo.reset();
    m_device.reset();
    m_db.reset();
    m_lost.reset();
    m_proxy.reset();
    m_backend.reset();
    m_logger.reset();
}

QString TestE2eTablesLostReplies::openSessionWithLines() {
    const QString t = m_db->exec(QStringLiteral("INSERT INTO ban_dining_tables (store_id, zone_id, name) VALUES ($1, $2, $3) "
                                                "RETURNING id::text"),
                                 {m_store, m_zone, QStringLiteral("Bàn %1").arg(++m_tables)})
                          .scalar()
                          .toString();
    const QString s = m_db->exec(QStringLiteral("INSERT INTO ban_sessions (store_id, table_id) VALUES ($1, $2) RETURNING id::text"),
                                 {m_store, t})
                          .scalar()
                          .toString();
    m_db->exec(QStringLiteral("INSERT INTO ban_session_items (store_id, session_id, product_id, product_name, unit_price, quantity, "
                              "subtotal, kitchen_status) VALUES ($1, $2, $3, 'Gà nướng', 120000, 2, 240000, 'da_gui')"),
               {m_store, s, m_product});
    return s;
}

QList<qint64> TestE2eTablesLostReplies::bookings(const QString &sessionId) {
    const auto n = [&](const QString &sql) { return m_db->exec(sql, {sessionId}).scalar().toInteger(); };
    return {n(QStringLiteral("SELECT count(*) FROM payment_settlements WHERE session_id = $1")),
            n(QStringLiteral("SELECT count(*) FROM ban_session_orders WHERE session_id = $1")),
            n(QStringLiteral("SELECT count(*) FROM finance_records f JOIN payment_settlements p ON f.reference_id = p.id::text "
                             "WHERE p.session_id = $1"))};
}

QCoro::Task<QJsonObject> TestE2eTablesLostReplies::settle(QString sessionId, QString key) {
    return m_repo->settleBanSession(m_store, sessionId, QStringLiteral("cash"), key, std::nullopt, 0, 0, 0, std::nullopt,
                                    240000.0, 2.0);
}

void TestE2eTablesLostReplies::aLostSettlementAnswerIsReconciled() {
    const QString s = openSessionWithLines();
    loseAnswers(kSettlePath);
    E2E_AWAIT(out, settle(s, newKey()));
    takeLeftoverCues();
    QVERIFY2(BanRepository::isConfirmedSettlement(*out->value), qPrintable(QJsonDocument(*out->value).toJson()));
    QCOMPARE(out->value->value("data").toObject().value("total_amount").toDouble(), 240000.0);
    QCOMPARE(bookings(s), (QList<qint64>{1, 1, 1}));
}

void TestE2eTablesLostReplies::bothAnswersLostThenTheSameKeyReplays() {
    const QString s = openSessionWithLines();
    const QString key = newKey();
    loseAnswers(kSettlePath);
    loseAnswers(kReconcilePath);
    E2E_AWAIT(lost, settle(s, key));
    takeLeftoverCues();
    QCOMPARE(lost->value->value("error_code").toString(), QString("NETWORK_UNCERTAIN"));
    QCOMPARE(bookings(s), (QList<qint64>{1, 1, 1}));
    E2E_AWAIT(again, settle(s, key));
    QVERIFY(BanRepository::isConfirmedSettlement(*again->value));
    QCOMPARE(again->value->value("data").toObject().value("is_replay").toBool(), true);
    QCOMPARE(bookings(s), (QList<qint64>{1, 1, 1}));
    // Another key finds the table settled.
    E2E_AWAIT(second, settle(s, newKey()));
    QCOMPARE(second->value->value("error_code").toString(), QString("SESSION_ALREADY_SETTLED"));
}

void TestE2eTablesLostReplies::aLostAdditionAnswerAddsEachDishOnce() {
    const QString s = openSessionWithLines();
    const QList<BanDraftLine> draft{
        BanDraftLine{m_product, QStringLiteral("Gà nướng"), Decimal(120000), Decimal(1), QStringLiteral("ít cay"), std::nullopt},
        BanDraftLine{m_product, QStringLiteral("Gà nướng"), Decimal(120000), Decimal(2), std::nullopt, std::nullopt}};
    const QString key = newKey();
    loseAnswers(kAddPath);
    auto lost = startTask(m_repo->addSessionItems(draft, s, key));
    QVERIFY(waitDone(lost, kTaskTimeoutMs));
    QVERIFY(lost->error);
    takeLeftoverCues();
    E2E_AWAIT(retried, m_repo->addSessionItems(draft, s, key));
    QCOMPARE(m_db->exec(QStringLiteral("SELECT count(*) FROM ban_session_items WHERE session_id = $1"), {s}).scalar().toInteger(), 3);
    QCOMPARE(m_db->exec(QStringLiteral("SELECT sum(quantity)::bigint FROM ban_session_items WHERE session_id = $1"), {s})
                 .scalar()
                 .toInteger(),
             5);
}

void TestE2eTablesLostReplies::aKilledGatewaySettlesOnceAfterRestart() {
    const QString s = openSessionWithLines();
    const QString key = newKey();
    PgSession holder(m_backend->conninfo());
    QVERIFY(holder.exec(QStringLiteral("BEGIN")).ok);
    QVERIFY(holder.exec(QStringLiteral("SELECT 1 FROM ban_sessions WHERE id = $1 FOR UPDATE"), {s}).ok);
    auto waiting = startTask(settle(s, key));
    bool blocked = false;
    for (int i = 0; i < 2000 && !blocked; ++i) {
        blocked = m_db->exec(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
                                            "AND wait_event_type = 'Lock'"))
                      .scalar()
                      .toInteger() > 0;
        if (!blocked) QTest::qWait(5);
    }
    QVERIFY(blocked);
    m_backend->kill();
    QVERIFY(holder.exec(QStringLiteral("COMMIT")).ok);
    QVERIFY(waitDone(waiting, kTaskTimeoutMs + 35000));
    // The device could not learn the outcome and keeps the key.
    QVERIFY(!BanRepository::isConfirmedSettlement(*waiting->value));
    QVERIFY(m_backend->restart());
    m_proxy->setUpstreamPort(m_backend->port());
    E2E_AWAIT(again, settle(s, key));
    QVERIFY2(BanRepository::isConfirmedSettlement(*again->value), qPrintable(QJsonDocument(*again->value).toJson()));
    QCOMPARE(bookings(s), (QList<qint64>{1, 1, 1}));
}

MELVORA_BACKEND_TEST_MAIN(TestE2eTablesLostReplies)
#include "test_e2e_tables_lost_replies.moc"
