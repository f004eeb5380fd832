#include "tests/support/backend/backend_fixture.h"
#include "tests/support/backend/raw_http_connection.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>
#include <atomic>
#include <thread>
#include <vector>

namespace {

constexpr int kCap = 16;
constexpr int kEachWay = 5000;   // connections opened and closed in each way
// Left to the limits in batches: each waits out a limit long enough that a client on a busy
// machine still sends its request in time. A batch, the kept-alive client and the quick ways'
// one connection leave room under the cap for the quick ways' sockets the gateway has not yet
// seen go (a reset is not waited for).
constexpr int kPlainLimitMs = 200;  // idle and header limits of the plain build
// A slower build (the sanitizer's) runs with the limits, and the waits made of them, scaled by
// its factor: its clients take that much longer to send what they send.
int timeFactor() { return qMax(1, qEnvironmentVariableIntValue("MELVORA_TEST_TIME_FACTOR")); }
int limitMs() { return kPlainLimitMs * timeFactor(); }
constexpr int kIdleBatch = 8;
constexpr int kIdleRounds = (kEachWay + kIdleBatch - 1) / kIdleBatch;
static_assert(kIdleBatch + 2 + 6 <= kCap);

const char *kSetup = R"SQL(
CREATE TABLE public.soak_board (id int PRIMARY KEY, qty int NOT NULL DEFAULT 0);
INSERT INTO public.soak_board VALUES (1, 0);
GRANT SELECT ON public.soak_board TO anon;
SELECT app.realtime_publish('public.soak_board');
)SQL";

struct Tally {
    std::atomic<int> done{0};
    std::atomic<int> failures{0};
    std::atomic<int> firstFailure{0};  // the status or step of the first one
    void fail(int what) {
        int none = 0;
        firstFailure.compare_exchange_strong(none, what);
        ++failures;
    }
};

}  // namespace

// Every way a connection can end gives its place under the per-address cap back: thousands of
// them from one address, while a kept-alive client is served throughout, leave room for exactly
// the cap's worth of fresh connections.
class TestGatewaySoak : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void everyWayOfEndingGivesItsPlaceBack();

private:
    QByteArray read() const;
    // 0 when served, else what went wrong (a status, or -1 without an answer).
    int plainClose() const;
    int resetMidRequest() const;
    int leftToTheLimits() const;
    int webSocket(bool closeFrame) const;
    int freshConnectionsServed(int count, std::vector<std::unique_ptr<RawHttpConnection>> *held) const;

    std::unique_ptr<BackendFixture> m_backend;
};

void TestGatewaySoak::initTestCase() {
    BackendFixture::Options options;
    options.setupSql = QString::fromUtf8(kSetup);
    options.settings = {{"limits/idle_timeout_ms", QString::number(limitMs())},
                        {"limits/header_timeout_ms", QString::number(limitMs())},
                        {"limits/max_connections_per_address", QString::number(kCap)}};
    m_backend = std::make_unique<BackendFixture>(options);
    QVERIFY2(m_backend->isReady(), qPrintable(m_backend->error()));
}

QByteArray TestGatewaySoak::read() const {
    return RawHttpConnection::request("GET", "/supabase/rest/v1/soak_board?select=id&id=eq.1",
                                      "apikey: " + m_backend->anonKey().toLatin1() + "\r\n");
}

int TestGatewaySoak::plainClose() const {
    RawHttpConnection c(m_backend->port());
    c.write(RawHttpConnection::request("GET", "/supabase/rest/v1/soak_board?select=id&id=eq.1",
                                       "apikey: " + m_backend->anonKey().toLatin1() + "\r\nConnection: close\r\n"));
    const auto answer = c.nextAnswer();
    if (!answer) return -1;
    if (answer->status != 200) return answer->status;
    return c.waitClosed() ? 0 : -2;
}

int TestGatewaySoak::resetMidRequest() const {
    RawHttpConnection c(m_backend->port());
    if (!c.write(read())) return -1;
    c.reset();  // before its answer: the server meets a reset
    return 0;
}

int TestGatewaySoak::leftToTheLimits() const {
    // Half of them say nothing, half stop in the middle of their headers.
    std::vector<std::unique_ptr<RawHttpConnection>> batch;
    for (int i = 0; i < kIdleBatch; ++i) {
        batch.push_back(std::make_unique<RawHttpConnection>(m_backend->port()));
        if (i % 2) batch.back()->write("GET /supabase/rest/v1/soak_board HTTP/1.1\r\nHost: 127");
    }
    for (int i = 0; i < kIdleBatch; ++i) {
        if (i % 2) {
            const auto answer = batch[size_t(i)]->nextAnswer();
            if (!answer || answer->status != 408) return answer ? answer->status : -1;
        }
        if (!batch[size_t(i)]->waitClosed()) return -2;
    }
    return 0;
}

int TestGatewaySoak::webSocket(bool closeFrame) const {
    RawHttpConnection c(m_backend->port());
    const QByteArray path = "/supabase/realtime/v1/websocket?vsn=1.0.0&apikey=" + m_backend->anonKey().toLatin1();
    if (!c.upgradeToWebSocket(path)) return -3;
    const QJsonObject join{{"topic", "realtime:soak"}, {"event", "phx_join"}, {"ref", "1"}, {"join_ref", "1"},
                           {"payload", QJsonObject{{"config", QJsonObject{{"postgres_changes", QJsonArray{QJsonObject{
                                                                             {"event", "*"}, {"schema", "public"},
                                                                             {"table", "soak_board"}}}}}}}}};
    if (!c.sendFrame(0x1, QJsonDocument(join).toJson(QJsonDocument::Compact))) return -4;
    const auto reply = c.nextFrame();
    if (!reply) return -5;
    const QJsonObject answer = QJsonDocument::fromJson(reply->payload).object();
    if (answer.value("payload").toObject().value("status").toString() != "ok") return -6;
    if (!closeFrame) {
        c.reset();
        return 0;
    }
    if (!c.sendFrame(0x8, QByteArray("\x03\xe8", 2))) return -7;  // 1000, a normal close
    return c.waitClosed() ? 0 : -8;
}

int TestGatewaySoak::freshConnectionsServed(int count, std::vector<std::unique_ptr<RawHttpConnection>> *held) const {
    for (int i = 0; i < count; ++i) held->push_back(std::make_unique<RawHttpConnection>(m_backend->port()));
    for (auto &c : *held) c->write(read());
    int served = 0;
    for (auto &c : *held) {
        const auto answer = c->nextAnswer();
        served += answer && answer->status == 200;
    }
    return served;
}

void TestGatewaySoak::everyWayOfEndingGivesItsPlaceBack() {
    std::atomic<bool> soaking{true};
    Tally keptAlive;
    std::thread client([&] {
        RawHttpConnection c(m_backend->port());
        // Bounded by the soak's own end; one request at a time, each must be answered.
        for (int i = 0; i < 1000000 && soaking.load(); ++i) {
            if (!c.write(read())) return keptAlive.fail(-1);
            const auto answer = c.nextAnswer();
            if (!answer || answer->status != 200) return keptAlive.fail(answer ? answer->status : -1);
            ++keptAlive.done;
        }
    });

    struct Way {
        const char *name;
        std::function<int()> once;
        int rounds;
        Tally tally;
    };
    Way ways[] = {
        {"plain close", [this] { return plainClose(); }, kEachWay, {}},
        {"reset", [this] { return resetMidRequest(); }, kEachWay, {}},
        {"left to the limits", [this] { return leftToTheLimits(); }, kIdleRounds, {}},
        {"WebSocket closed", [this] { return webSocket(true); }, kEachWay, {}},
        {"WebSocket dropped", [this] { return webSocket(false); }, kEachWay, {}},
    };
    // Two clients at it besides the kept-alive one, so that the cap is never what refuses them
    // (a socket leaves the count a moment after its client): one takes the quick ways in turn,
    // one leaves its batches to the limits.
    const auto runWay = [](Way &w) {
        if (const int r = w.once(); r != 0) w.tally.fail(r);
        ++w.tally.done;
    };
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        for (int i = 0; i < kEachWay; ++i)
            for (Way &w : ways)
                if (w.rounds == kEachWay) runWay(w);
    });
    threads.emplace_back([&] {
        for (int i = 0; i < kIdleRounds; ++i) runWay(ways[2]);
    });
    for (std::thread &t : threads) t.join();
    soaking = false;
    client.join();

    for (const Way &w : ways) {
        QVERIFY2(w.tally.failures == 0, qPrintable(QStringLiteral("%1: %2 of %3 failed, first with %4")
                                                       .arg(w.name)
                                                       .arg(w.tally.failures.load())
                                                       .arg(w.rounds)
                                                       .arg(w.tally.firstFailure.load())));
        QCOMPARE(w.tally.done.load(), w.rounds);
    }
    QVERIFY2(keptAlive.failures == 0, qPrintable(QStringLiteral("kept-alive client: first failure %1 after %2 answers")
                                                    .arg(keptAlive.firstFailure.load())
                                                    .arg(keptAlive.done.load())));
    QVERIFY(keptAlive.done > 0);

    // A socket leaves the count a moment after its client has gone (the server has to see it
    // go); a try that found no room gives its connections that moment before the next one.
    std::vector<std::unique_ptr<RawHttpConnection>> fresh;
    const auto room = [&] {
        if (!fresh.empty()) {
            fresh.clear();
            QTest::qWait(2 * limitMs());
        }
        return freshConnectionsServed(kCap, &fresh) == kCap;
    };
    QTRY_VERIFY_WITH_TIMEOUT(room(), 5000 * timeFactor());
    RawHttpConnection over(m_backend->port());
    over.write(read());
    const auto refused = over.nextAnswer();
    QVERIFY(refused);
    QCOMPARE(refused->status, 503);
}

MELVORA_BACKEND_TEST_MAIN(TestGatewaySoak)
#include "test_gateway_soak.moc"
