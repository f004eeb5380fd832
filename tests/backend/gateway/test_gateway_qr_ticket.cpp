// The guests' human check at /api/auth/qr-ticket: only the configured answer earns a ticket,
// the ticket is bound to its channel and key and lets a channel that requires one take the
// order, a forged one is refused, and a guest asking too fast gets 429 (and the page's text).
#include <QJsonArray>
#include <QRegularExpression>
#include <QUuid>
#include <QtTest>

#include "core/services/qt_http_client.h"
#include "modules/qr_order/services/qr_ticket_service.h"
#include "tests/support/backend/backend_fixture.h"
#include "tests/support/backend/test_http_client.h"
#include "tests/support/http/task_outcome.h"
#include "tests/support/pg/pg_claims.h"
#include "tests/support/pg/pg_fixture.h"
#include "tests/support/pg/pg_session.h"

namespace {

const QString kTicket = QStringLiteral("/api/auth/qr-ticket");
// The one answer this backend accepts. The same constant goes into its settings and into the
// requests, so the tests need no outside human check.
const QString kHuman = QStringLiteral("gia-lap-nguoi-that-01");

// A fresh key for each call keeps one request from being taken for a repeat of another.
QString newKey() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

}  // namespace

// The slots share one backend, one channel and its count of tickets, so their order matters: a
// slot that asks for tickets has to run before the one that exhausts them.
class TestGatewayQrTicket : public QObject {
    Q_OBJECT

    std::unique_ptr<BackendFixture> m_backend;
    std::unique_ptr<PgSession> m_db;
    // Channel code, product id and table id, filled once in initTestCase and sent with each order.
    QString m_code, m_pho, m_table;

    // `human` is a QJsonValue so that a test can send null as well as a string; a null stays in
    // the body as null.
    TestHttpClient::Reply ask(const QString &code, const QString &key, const QJsonValue &human) {
        return TestHttpClient(m_backend->baseUrl()).postJson(kTicket, {{"channel_code", code}, {"idempotency_key", key}, {"turnstile_token", human}});
    }
    // Orders one portion at the shared table. Just the key and the ticket differ between calls, so
    // a refusal comes from one of these two. The HTTP status is left out: callers judge by success
    // and error_code in the body.
    QJsonObject submit(const QString &key, const QJsonValue &ticket) {
        const QJsonArray items{QJsonObject{{"product_id", m_pho}, {"quantity", 1}}};
        return TestHttpClient(m_backend->baseUrl())
            .postJson(QStringLiteral("/supabase/rest/v1/rpc/submit_qr_order_v4"),
                      {{"p_channel_code", m_code}, {"p_items", items}, {"p_table_id", m_table}, {"p_idempotency_key", key},
                       {"p_payload_hash", QString(64, QLatin1Char('c'))}, {"p_ticket", ticket}},
                      {{"apikey", m_backend->anonKey().toUtf8()}, {"authorization", "Bearer " + m_backend->anonKey().toUtf8()}})
            .object();
    }

private Q_SLOTS:
    void initTestCase() {
        BackendFixture::Options options;
        options.settings = {{QStringLiteral("qr/human_check_token"), kHuman}};
        m_backend = std::make_unique<BackendFixture>(options);
        QVERIFY2(m_backend->isReady(), qPrintable(m_backend->error()));
        m_db = std::make_unique<PgSession>(m_backend->conninfo());
        PgFixture fixture(*m_db);
        const PgFixture::Account owner = fixture.account(QStringLiteral("Chủ Vy"));
        const PgFixture::Store store = fixture.store(owner, QStringLiteral("Quán Vy"));
        QVERIFY(store.ok());
        m_pho = m_db->exec("INSERT INTO products (store_id, name, sell_price) VALUES ($1, 'Cơm gà', 35000) RETURNING id::text", {store.id})
                    .scalar().toString();
        m_table = m_db->exec("INSERT INTO ban_dining_tables (store_id, name) VALUES ($1, 'Bàn 2') RETURNING id::text", {store.id})
                      .scalar().toString();
        // Made through the RPC with the owner's store claims, as the app's owner would do it, and
        // the code is taken from the answer.
        m_code = m_db->rpcAs("authenticated", PgClaims::store(owner.id, store.id), "manage_qr_channel_v4",
                             {{"p_store_id", store.id}, {"p_type", "TABLE_SHARED"}, {"p_is_active", true}, {"p_payment_mode", QJsonValue()}})
                     .object().value("data").toObject().value("channel_code").toString();
        QVERIFY(!m_code.isEmpty());
        // Turns the ticket rule on for this channel directly in the table. The refusals in
        // aTicketThenTheOrder depend on it.
        QVERIFY(m_db->exec("UPDATE qr_channels SET require_ticket = true WHERE channel_code = $1", {m_code}).ok);
    }
    void cleanupTestCase() {
        // The session is closed before the backend it is connected to.
        m_db.reset();
        m_backend.reset();
    }

    void onlyTheConfiguredAnswerEarnsATicket_data() {
        QTest::addColumn<QJsonValue>("human");
        QTest::newRow("none") << QJsonValue();
        QTest::newRow("empty") << QJsonValue(QString());
        // As long as the right answer and different in the last digit alone, so a check of length
        // or of the beginning would let it through.
        QTest::newRow("another") << QJsonValue(QStringLiteral("gia-lap-nguoi-that-02"));
        // The first five characters, which a comparison that stops at the shorter text would
        // accept.
        QTest::newRow("a prefix") << QJsonValue(kHuman.left(5));
    }
    void onlyTheConfiguredAnswerEarnsATicket() {
        QFETCH(QJsonValue, human);
        const TestHttpClient::Reply r = ask(m_code, newKey(), human);
        QCOMPARE(r.status, 403);
        // Compared as a QJsonValue: a body without the field gives undefined, which is not equal
        // to false, whereas toBool() would hide the difference.
        QCOMPARE(r.object().value("success"), QJsonValue(false));
        QVERIFY(!r.object().contains("ticket"));
    }

    void aTicketThenTheOrder() {
        const QString key = newKey();
        const TestHttpClient::Reply r = ask(m_code, key, kHuman);
        QCOMPARE(r.status, 200);
        const QString ticket = r.object().value("ticket").toString();
        // Digits, a dot, then 64 lower-case hex characters. The forged ticket below keeps this
        // shape, so it cannot be refused for its form.
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9]+\\.[0-9a-f]{64}$")).match(ticket).hasMatch());
        // Without a ticket, with a forged one, or with this one under another key: refused.
        QCOMPARE(submit(newKey(), QJsonValue()).value("error_code").toString(), QString("TICKET_INVALID"));
        QString forged = ticket;
        // Whatever the last character is, it changes: 0 becomes 1, and anything else, say a,
        // becomes 0.
        forged[forged.size() - 1] = forged.endsWith(QLatin1Char('0')) ? QLatin1Char('1') : QLatin1Char('0');
        QCOMPARE(submit(key, forged).value("error_code").toString(), QString("TICKET_INVALID"));
        QCOMPARE(submit(newKey(), ticket).value("error_code").toString(), QString("TICKET_INVALID"));
        // Taken after the refused orders, so the difference of one belongs to the accepted order.
        const int before = m_db->exec("SELECT count(*) FROM qr_requests").scalar().toInt();
        const QJsonObject ordered = submit(key, ticket);
        QVERIFY2(ordered.value("success").toBool(), QJsonDocument(ordered).toJson().constData());
        QCOMPARE(m_db->exec("SELECT count(*) FROM qr_requests").scalar().toInt(), before + 1);
    }

    // Each request carries the right human answer, so the refusal is due to the code or the key: a
    // well-formed but unknown code is 404, a malformed key or code is 400.
    void unknownCodesAndBadKeysGetNoTicket() {
        QCOMPARE(ask(QStringLiteral("khong-co-kenh-nay"), newKey(), kHuman).status, 404);
        QCOMPARE(ask(m_code, QStringLiteral("khoa-1"), kHuman).status, 400);
        QCOMPARE(ask(QStringLiteral("a.b"), newKey(), kHuman).status, 400);
    }

    // Last: it uses up this address's tickets of the channel.
    void theServiceGivesTheTicketThenTheTooFastText() {
        const QString base = m_backend->baseUrl();
        auto first = startTask(QrTicketService::fetch(std::make_shared<QtHttpClient>(), base, m_code, newKey(), kHuman));
        // The answer arrives through the event loop, which qWaitFor keeps running until the task
        // is done or 15 seconds have passed.
        QVERIFY(QTest::qWaitFor([&] { return first->done; }, 15000));
        QVERIFY2(first->value->ticket.has_value(), qPrintable(first->value->message));
        auto none = startTask(QrTicketService::fetch(std::make_shared<QtHttpClient>(), base, m_code, newKey(), std::nullopt));
        // Done as soon as it is started, with no event loop in between: without a human answer the
        // service gives its text and waits for no server.
        QVERIFY(none->done);
        QCOMPARE(none->value->message, QString("Không xác minh được bạn là người thật. Vui lòng tải lại trang rồi thử lại."));
        int status = 0;
        // Asks until the limit answers, at most 8 times. The loop does not fix the exact limit,
        // since tickets given to earlier slots may count towards it.
        for (int i = 0; i < 8 && status != 429; ++i) status = ask(m_code, newKey(), kHuman).status;
        QCOMPARE(status, 429);
        // A new key does not get round the limit. The service must turn the 429 into its own text
        // and leave the ticket empty.
        auto tooFast = startTask(QrTicketService::fetch(std::make_shared<QtHttpClient>(), base, m_code, newKey(), kHuman));
        QVERIFY(QTest::qWaitFor([&] { return tooFast->done; }, 15000));
        QVERIFY(!tooFast->value->ticket);
        QCOMPARE(tooFast->value->message, QString("Bạn thao tác quá nhanh, vui lòng đợi một lát."));
        // Nothing is expected to listen at this address, so the failed connection has to end in
        // the network text, not in the one about the human check.
        auto nobody = startTask(QrTicketService::fetch(std::make_shared<QtHttpClient>(), QStringLiteral("http://127.0.0.1:9"), m_code,
                                                       newKey(), kHuman));
        QVERIFY(QTest::qWaitFor([&] { return nobody->done; }, 15000));
        QCOMPARE(nobody->value->message, QString("Không kết nối được để xác minh. Vui lòng kiểm tra mạng."));
    }
};

QTEST_MAIN(TestGatewayQrTicket)
#include "test_gateway_qr_ticket.moc"
