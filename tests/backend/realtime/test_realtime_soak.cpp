// The hub under churn: round after round, sockets join, some leave their channel, some drop
// without a word (before the changes, or while they are being delivered) and the rest close
// politely, while thousands of row changes and broadcasts go through. Each subscriber that stayed
// gets every change of its round once and in order, a channel that left gets none, and the hub
// still serves a fresh socket at the end. Loopback only; every wait and loop is bounded.
#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>
#include <algorithm>
#include <memory>
#include <vector>

#include "backend/realtime/realtime_hub.h"
#include "tests/backend/realtime/phoenix_test_client.h"
#include "tests/support/pg/pg_claims.h"
#include "tests/support/pg/pg_fixture.h"
#include "tests/support/pg/pg_session.h"
#include "tests/support/pg/pg_test_database.h"

namespace {

constexpr double kFarFuture = 4102444800;  // 2100-01-01
constexpr int kRounds = 10;
constexpr int kSocketsPerRound = 12;   // in four groups: stay, leave, drop early, drop mid-delivery
constexpr int kChangesPerRound = 300;  // one statement: a batch of that many changes
constexpr int kBroadcastsPerRound = 20;
const QString kChanges = QStringLiteral("realtime:soak_settings");
const QString kBroadcast = QStringLiteral("realtime:store_broadcast");

enum class Fate { Stay, Leave, DropEarly, DropMidDelivery };

Fate fateOf(int i) { return Fate(i % 4); }

QString statusOf(const std::optional<QJsonObject> &reply) {
    return reply ? reply->value("payload").toObject().value("status").toString() : QString();
}

// The change payload's row value, e.g. "3:17" for the 17th change of round 3.
QStringList changeValues(const PhoenixTestClient &c) {
    QStringList out;
    for (const QJsonObject &f : c.frames())
        if (f.value("topic").toString() == kChanges && f.value("event").toString() == "postgres_changes")
            out << f.value("payload").toObject().value("data").toObject().value("record").toObject().value("value").toString();
    return out;
}

QStringList expectedValues(int round) {
    QStringList out;
    for (int i = 1; i <= kChangesPerRound; ++i) out << QStringLiteral("%1:%2").arg(round).arg(i);
    return out;
}

}  // namespace

class TestRealtimeSoak : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void joinsLeavesAndDroppedSocketsUnderThousandsOfChanges();

private:
    std::unique_ptr<PhoenixTestClient> client();
    bool insertBatch(int round);

    std::unique_ptr<PgTestDatabase> m_db;
    std::unique_ptr<PgSession> m_sql;
    std::unique_ptr<RealtimeHub> m_hub;
    std::unique_ptr<QWebSocketServer> m_server;
    QJsonObject m_claims;
    PgFixture::Store m_store;
};

void TestRealtimeSoak::initTestCase() {
    m_db = std::make_unique<PgTestDatabase>();
    QVERIFY2(m_db->isReady(), qPrintable(m_db->error()));
    m_sql = std::make_unique<PgSession>(m_db->conninfo());
    QVERIFY2(m_sql->isOpen(), qPrintable(m_sql->error()));
    PgFixture fx(*m_sql);
    const PgFixture::Account owner = fx.account("Chủ quán");
    m_store = fx.store(owner, "Quán Soak");
    QVERIFY(m_store.ok());
    m_claims = PgClaims::store(owner.id, m_store.id);
    m_claims.insert("exp", kFarFuture);
    const QJsonObject claims = m_claims;
    m_hub = std::make_unique<RealtimeHub>(QString::fromUtf8(m_db->conninfo() + " application_name=mv_rt_soak"),
                                          [claims](const QString &token) -> std::optional<QJsonObject> {
                                              if (token != QLatin1String("owner")) return std::nullopt;
                                              return claims;
                                          });
    QString error;
    QVERIFY2(m_hub->start(&error), qPrintable(error));
    m_server = serveHub(m_hub.get());
    QVERIFY(m_server);
}

void TestRealtimeSoak::cleanupTestCase() {
    m_hub.reset();
    m_server.reset();
    m_sql.reset();
    m_db.reset();
}

std::unique_ptr<PhoenixTestClient> TestRealtimeSoak::client() { return hubClient(m_server->serverPort(), "owner"); }

bool TestRealtimeSoak::insertBatch(int round) {
    const PgResult r = m_sql->exec(
        "INSERT INTO app_settings (store_id, key, value) "
        "SELECT $1, 'soak_' || $2 || '_' || g, $2 || ':' || g FROM generate_series(1, $3::int) AS g ORDER BY g",
        {m_store.id, round, kChangesPerRound});
    return r.ok && r.affected == kChangesPerRound;
}

void TestRealtimeSoak::joinsLeavesAndDroppedSocketsUnderThousandsOfChanges() {
    const QJsonArray settings{change("INSERT", "app_settings", "store_id=eq." + m_store.id)};
    const int limitMs = PhoenixTestClient::waitMs() * 6;
    for (int round = 1; round <= kRounds; ++round) {
        std::vector<std::unique_ptr<PhoenixTestClient>> sockets;
        QStringList joinRefs;
        QString senderBroadcastRef;
        for (int i = 0; i < kSocketsPerRound; ++i) {
            auto c = client();
            QVERIFY2(c, qPrintable(QStringLiteral("round %1: socket %2 did not connect").arg(round).arg(i)));
            QString joinRef;
            QCOMPARE(statusOf(c->join(kChanges, changesConfig(settings), "owner", &joinRef)), QStringLiteral("ok"));
            QString broadcastRef;
            QCOMPARE(statusOf(c->join(kBroadcast, changesConfig({}), "owner", &broadcastRef)), QStringLiteral("ok"));
            if (i == 0) senderBroadcastRef = broadcastRef;
            joinRefs << joinRef;
            sockets.push_back(std::move(c));
        }
        for (int i = 0; i < kSocketsPerRound; ++i) {
            PhoenixTestClient &c = *sockets[i];
            if (fateOf(i) == Fate::Leave) {
                QCOMPARE(statusOf(c.replyTo(c.push(kChanges, "phx_leave", {}, joinRefs[i]))), QStringLiteral("ok"));
            } else if (fateOf(i) == Fate::DropEarly) {
                c.socket().abort();
            }
        }
        QVERIFY(insertBatch(round));
        // These go while the batch is on its way out.
        for (int i = 0; i < kSocketsPerRound; ++i)
            if (fateOf(i) == Fate::DropMidDelivery) sockets[i]->socket().abort();
        PhoenixTestClient &sender = *sockets[0];
        for (int n = 0; n < kBroadcastsPerRound; ++n)
            sender.push(kBroadcast, "broadcast",
                        QJsonObject{{"type", "broadcast"}, {"event", "soak"}, {"payload", QJsonObject{{"n", n}}}}, senderBroadcastRef);

        const QStringList expected = expectedValues(round);
        for (int i = 0; i < kSocketsPerRound; ++i) {
            PhoenixTestClient &c = *sockets[i];
            if (fateOf(i) == Fate::Stay) {
                QTRY_COMPARE_WITH_TIMEOUT(int(changeValues(c).size()), kChangesPerRound, limitMs);
                QCOMPARE(changeValues(c), expected);
                // The sender does not hear itself; every other stayer hears each broadcast.
                if (i != 0) {
                    QTRY_COMPARE_WITH_TIMEOUT(c.countOf(kBroadcast, "broadcast"), kBroadcastsPerRound, limitMs);
                }
            } else if (fateOf(i) == Fate::Leave) {
                QVERIFY(c.sync());
                QCOMPARE(changeValues(c), QStringList());
            }
        }
        // The rest close politely.
        for (int i = 0; i < kSocketsPerRound; ++i)
            if (fateOf(i) == Fate::Stay || fateOf(i) == Fate::Leave) sockets[i]->socket().close();
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(sockets.begin(), sockets.end(),
                                             [](const auto &c) { return c->socket().state() == QAbstractSocket::UnconnectedState; }),
                                 limitMs);
    }

    // After the churn a fresh socket is served as the first one was.
    auto fresh = client();
    QVERIFY(fresh);
    QCOMPARE(statusOf(fresh->join(kChanges, changesConfig(settings), "owner")), QStringLiteral("ok"));
    QVERIFY(insertBatch(kRounds + 1));
    QTRY_COMPARE_WITH_TIMEOUT(int(changeValues(*fresh).size()), kChangesPerRound, limitMs);
    QCOMPARE(changeValues(*fresh), expectedValues(kRounds + 1));
    QVERIFY(fresh->sync());
}

QTEST_MAIN(TestRealtimeSoak)
#include "test_realtime_soak.moc"
