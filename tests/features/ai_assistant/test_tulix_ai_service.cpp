// The answer service's requests to "tulix-chat" and how it reads replies, over a scripted back end.
#include <QTest>

#include "features/ai_assistant/services/tulix_ai_service.h"
#include "tests/core/session/session_test_support.h"

using namespace sessiontest;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QString kChat = u"/supabase/functions/v1/tulix-chat"_s;

template <typename T>
std::shared_ptr<TaskOutcome<T>> begin(QCoro::Task<T> task) {
    auto outcome = startTask(std::move(task));
    for (int i = 0; i < 200 && !outcome->done; ++i) QCoreApplication::processEvents();
    return outcome;
}

QStringList keysOf(const QByteArray &body) {
    QStringList keys;
    const JsonValue parsed = CanonicalJson::read(body);
    for (const auto &[k, v] : parsed.toObject()) keys << k;
    return keys;
}

struct Signed : Env {
    TulixAiService service{client.get()};
    Signed() {
        saveStoreSession(u"store-a"_s);
        client->setAuthorizationBearer(storeJwt(u"store-a"_s));
    }
    std::optional<TulixAiReply> adviseNow(std::optional<QDateTime> resetAt = std::nullopt) {
        auto outcome = begin(service.advise(std::nullopt, resetAt, u"doanh thu ra sao"_s, u"store-a"_s));
        if (!outcome->done) throw std::runtime_error("no answer");
        return *outcome->value;
    }
};

}  // namespace

class TestTulixAiService : public QObject {
    Q_OBJECT

private slots:
    void askSendsTheFirstEightChunks() {
        Signed env;
        env.backend->onJson(kChat, 200, QJsonObject{{"answer", " Vào Cài đặt ›  In "}, {"log_id", "log-1"}});
        QList<HelpChunk> chunks;
        for (int i = 0; i < 12; ++i) chunks << HelpChunk{u"c%1"_s.arg(i), {}, {}, {}, {}, {}};
        const QString question = u"a"_s.repeated(599) + u"😀"_s;
        auto outcome = begin(env.service.ask(chunks, 3, question, u"store-a"_s));
        QVERIFY(outcome->done);
        QCOMPARE((*outcome->value)->answer, u"Vào Cài đặt ›  In"_s);
        QCOMPARE((*outcome->value)->logId, std::optional<QString>(u"log-1"_s));
        const HttpRequest sent = env.backend->to(kChat).first();
        QVERIFY(sent.headers.value(u"Authorization"_s).startsWith(u"Bearer ey"_s));
        QCOMPARE(sent.headers.value(u"Content-Type"_s), u"application/json"_s);
        QCOMPARE(keysOf(sent.body), (QStringList{u"store_id"_s, u"question"_s, u"mode"_s, u"chunk_ids"_s, u"pack_version"_s}));
        const JsonObject body = CanonicalJson::read(sent.body).toObject();  // a copy
        QCOMPARE(body.value(u"question"_s).toString().size(), 500);
        QCOMPARE(body.value(u"mode"_s).toString(), u"answer"_s);
        QCOMPARE(body.value(u"chunk_ids"_s).toArray().size(), size_t(8));
        QCOMPARE(body.value(u"chunk_ids"_s).toArray().back().toString(), u"c7"_s);

        auto none = begin(env.service.ask({}, 3, question, u"store-a"_s));
        QVERIFY(!*none->value);
        QCOMPARE(env.backend->count(kChat), 1);
    }

    void adviceBodyOrderAndMemoryAge() {
        Signed env;
        env.backend->onJson(kChat, 200, QJsonObject{{"answer", "ok"}});
        TulixAiService::AdviceExtras extras;
        extras.facts = JsonObject{{u"revenue"_s, 1}};
        extras.modules = JsonObject{{u"kho"_s, JsonObject()}};
        auto outcome = begin(env.service.advise(TulixTurn{u"q"_s.repeated(600), u"a"_s.repeated(900)},
                                                Clock::now().addDays(-2), u"tại sao"_s, u"store-a"_s, extras));
        QVERIFY(outcome->done);
        const QByteArray body = env.backend->to(kChat).first().body;
        QCOMPARE(keysOf(body), (QStringList{u"memory_age_s"_s, u"facts"_s, u"modules"_s, u"history"_s, u"store_id"_s,
                                            u"question"_s, u"mode"_s, u"chunk_ids"_s}));
        const JsonObject o = CanonicalJson::read(body).toObject();
        QCOMPARE(o.value(u"memory_age_s"_s).toInteger(), 86400);
        QCOMPARE(o.value(u"history"_s).toObject().value(u"q"_s).toString().size(), 500);
        QCOMPARE(o.value(u"history"_s).toObject().value(u"a"_s).toString().size(), 800);
        QCOMPARE(o.value(u"mode"_s).toString(), u"advice"_s);

        env.adviseNow();
        QVERIFY(!CanonicalJson::read(env.backend->to(kChat).last().body).toObject().contains(u"memory_age_s"_s));
        env.adviseNow(Clock::now().addSecs(90));
        QCOMPARE(CanonicalJson::read(env.backend->to(kChat).last().body).toObject().value(u"memory_age_s"_s).toInteger(), 0);
    }

    void readsReplies_data() {
        QTest::addColumn<QJsonValue>("reply");
        QTest::addColumn<bool>("some");
        QTest::addColumn<bool>("blocked");
        QTest::addColumn<bool>("cached");
        QTest::newRow("answer") << QJsonValue(QJsonObject{{"answer", "Dạ"}}) << true << false << false;
        QTest::newRow("blocked false is a refusal") << QJsonValue(QJsonObject{{"answer", "Không"}, {"blocked", false}}) << true << true << false;
        QTest::newRow("blocked null is not") << QJsonValue(QJsonObject{{"answer", "Dạ"}, {"blocked", QJsonValue::Null}}) << true << false << false;
        QTest::newRow("cached text is not cached") << QJsonValue(QJsonObject{{"answer", "Dạ"}, {"cached", "true"}}) << true << false << false;
        QTest::newRow("cached") << QJsonValue(QJsonObject{{"answer", "Dạ"}, {"cached", true}}) << true << false << true;
        QTest::newRow("empty answer with a log id") << QJsonValue(QJsonObject{{"answer", "  "}, {"log_id", "x"}}) << false << false << false;
        QTest::newRow("answer not text") << QJsonValue(QJsonObject{{"answer", 5}}) << false << false << false;
        QTest::newRow("not an object") << QJsonValue(QJsonArray{1}) << false << false << false;
    }
    void readsReplies() {
        QFETCH(QJsonValue, reply);
        QFETCH(bool, some);
        QFETCH(bool, blocked);
        QFETCH(bool, cached);
        Signed env;
        env.backend->onJson(kChat, 200, reply);
        const std::optional<TulixAiReply> r = env.adviseNow();
        QCOMPARE(r.has_value(), some);
        if (r) {
            QCOMPARE(r->blocked, blocked);
            QCOMPARE(r->cached, cached);
        }
    }

    void failuresAreNoReply() {
        Signed env;
        env.backend->queueJson(kChat, 500, QJsonObject{{"error", "boom"}});
        QVERIFY(!env.adviseNow());
        env.backend->failNetwork();
        QVERIFY(!env.adviseNow());

        // No answer within 20 s of the clock: no reply.
        env.backend->hold(kChat);
        auto waiting = begin(env.service.advise(std::nullopt, std::nullopt, u"q"_s, u"store-a"_s));
        env.clock->advance(19s);
        QVERIFY(!waiting->done);
        env.clock->advance(1s);
        for (int i = 0; i < 50 && !waiting->done; ++i) QCoreApplication::processEvents();
        QVERIFY(waiting->done);
        QVERIFY(!*waiting->value);
    }

    void anonymousKeyNeverCalls() {
        Env env;
        env.saveStoreSession(u"store-a"_s);
        TulixAiService service(env.client.get());
        QVERIFY(!service.canSend());
        auto outcome = begin(service.advise(std::nullopt, std::nullopt, u"q"_s, u"store-a"_s));
        QVERIFY(outcome->done);
        QVERIFY(!*outcome->value);
        service.transcript(u"a"_s, u"q"_s, u"store-a"_s, u"x"_s);
        service.logUnanswered(u"q"_s, u"store-a"_s);
        QCOMPARE(env.backend->count(kChat), 0);
    }

    void transcriptsAndUnanswered() {
        Signed env;
        env.backend->onJson(kChat, 200, QJsonObject{{"logged", true}});
        env.service.transcript(u"x"_s.repeated(9000), u"q"_s, u"store-a"_s, u"Orders Summary/Read_Only #1"_s);
        env.service.transcript(u"a"_s, u"q"_s, u"store-a"_s, u"  //  "_s);
        env.service.logUnanswered(u"q?"_s, u"store-a"_s);
        for (int i = 0; i < 50 && env.backend->count(kChat) < 3; ++i) QCoreApplication::processEvents();
        const QList<HttpRequest> sent = env.backend->to(kChat);
        QCOMPARE(sent.size(), 3);
        const JsonObject first = CanonicalJson::read(sent[0].body).toObject();
        QCOMPARE(first.value(u"tool"_s).toString(), u"orderssummaryread_only#1"_s);
        QCOMPARE(first.value(u"answer"_s).toString().size(), 8000);
        QCOMPARE(first.value(u"mode"_s).toString(), u"transcript"_s);
        QVERIFY(!CanonicalJson::read(sent[1].body).toObject().contains(u"tool"_s));
        QCOMPARE(keysOf(sent[2].body), (QStringList{u"store_id"_s, u"question"_s, u"mode"_s, u"chunk_ids"_s}));
        QCOMPARE(CanonicalJson::read(sent[2].body).toObject().value(u"mode"_s).toString(), u"log_only"_s);
    }

    void cutsNeverSplitAPair() {
        QCOMPARE(tulixCut(u"ab😀"_s, 3), u"ab"_s);
        QCOMPARE(tulixCut(u"ab😀"_s, 4), u"ab😀"_s);
        QCOMPARE(tulixCut(u"abc"_s, 2), u"ab"_s);
    }
};

QTEST_GUILESS_MAIN(TestTulixAiService)
#include "test_tulix_ai_service.moc"
