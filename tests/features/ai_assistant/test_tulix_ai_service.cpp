// The answer service's requests to "tulix-chat" and how it reads replies, over a scripted back end.
#include <QJsonDocument>
#include <QTest>

#include "features/ai_assistant/services/tulix_ai_service.h"
#include "tests/support/session/session_test_support.h"

using namespace sessiontest;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Answers, advice, transcripts, unanswered questions and feedback all post to this one path and
// differ in the body's "mode", so count(kChat) counts them together.
const QString kChat = u"/supabase/functions/v1/tulix-chat"_s;

// Starts the task and turns the event loop at most 200 times without moving the test clock. It can
// return with the outcome still unfinished, which failuresAreNoReply relies on for a held request,
// so callers check `done` before reading the value.
template <typename T>
std::shared_ptr<TaskOutcome<T>> begin(QCoro::Task<T> task) {
    auto outcome = startTask(std::move(task));
    for (int i = 0; i < 200 && !outcome->done; ++i) QCoreApplication::processEvents();
    return outcome;
}

// A reply whose body is any JSON text, bare values included.
ScriptedHttpClient::Handler rawReply(QByteArray body) {
    // The body is captured by value because the handler runs later, when the request arrives.
    return [body](const HttpRequest &) {
        HttpResponse r = jsonResponse(200, QJsonValue(), u"application/json"_s);
        r.body = body;
        // The body was swapped after jsonResponse had built the reply, so the length has to be set
        // again to match it.
        r.contentLength = body.size();
        return r;
    };
}

QStringList keysOf(const QByteArray &body) {
    QStringList keys;
    // Kept in a named local so that the parsed value lives as long as the loop that walks its
    // object. The keys come out in the order of the body, which the tests compare as well as their
    // names.
    const JsonValue parsed = CanonicalJson::read(body);
    for (const auto &[k, v] : parsed.toObject()) keys << k;
    return keys;
}

// The base Env is built before `service`, so the client exists when the service takes it. The
// bearer is set afterwards, in the constructor's body, and still goes out with requests, as
// askSendsTheFirstEightChunks checks on the header.
struct Signed : Env {
    TulixAiService service{client.get()};
    Signed() {
        saveStoreSession(u"store-a"_s);
        client->setAuthorizationBearer(storeJwt(u"store-a"_s));
    }
    std::optional<TulixAiReply> adviseNow(std::optional<QDateTime> resetAt = std::nullopt) {
        auto outcome = begin(service.advise(std::nullopt, resetAt, u"doanh thu ra sao"_s, u"store-a"_s));
        // An unfinished task has no value to read, so it ends the test with an exception. The
        // optional returned below means something else: the task finished and there was no usable
        // reply.
        if (!outcome->done) throw std::runtime_error("no answer");
        return *outcome->value;
    }
};

}  // namespace

// Each slot builds its own environment, so scripted replies and request counts do not carry over.
// A slot ending in _data supplies the rows for the slot of the same name without that ending,
// which runs once per row.
class TestTulixAiService : public QObject {
    Q_OBJECT

private slots:
    void askSendsTheFirstEightChunks() {
        Signed env;
        // Blanks around the answer are trimmed while the two spaces inside it stay.
        env.backend->onJson(kChat, 200, QJsonObject{{"answer", " Vào Cài đặt ›  In "}, {"log_id", "log-1"}});
        QList<HelpChunk> chunks;
        // Twelve chunks, c0 to c11; the first eight go out, so the last id sent is c7.
        for (int i = 0; i < 12; ++i) chunks << HelpChunk{u"c%1"_s.arg(i), {}, {}, {}, {}, {}};
        // 599 letters and an emoji of two UTF-16 units make 601 units, and 500 of them are sent.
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

        // Without chunks there is nothing to answer from: the task finishes with no reply and the
        // request count stays at 1.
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
        // The earlier question of 600 characters is cut to 500 and the earlier answer of 900 to
        // 800. The memory is two days old, 172 800 s, and is reported as the ceiling of one day,
        // 86 400 s.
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

        // With no reset instant the key is left out altogether, which differs from sending 0.
        env.adviseNow();
        QVERIFY(!CanonicalJson::read(env.backend->to(kChat).last().body).toObject().contains(u"memory_age_s"_s));
        // A reset 90 s in the future would give an age of -90; it is sent as 0.
        env.adviseNow(Clock::now().addSecs(90));
        QCOMPARE(CanonicalJson::read(env.backend->to(kChat).last().body).toObject().value(u"memory_age_s"_s).toInteger(), 0);
    }

    void readsReplies_data() {
        // The rows below stream their values in the order of these columns, and QFETCH finds them
        // by these names.
        QTest::addColumn<QJsonValue>("reply");
        QTest::addColumn<bool>("some");
        QTest::addColumn<bool>("blocked");
        QTest::addColumn<bool>("cached");
        QTest::newRow("answer") << QJsonValue(QJsonObject{{"answer", "Dạ"}}) << true << false << false;
        // What counts is that "blocked" is present and not null, whatever its value: false still
        // marks a refusal, and the next row shows that null does not.
        QTest::newRow("blocked false is a refusal") << QJsonValue(QJsonObject{{"answer", "Không"}, {"blocked", false}}) << true << true << false;
        QTest::newRow("blocked null is not") << QJsonValue(QJsonObject{{"answer", "Dạ"}, {"blocked", QJsonValue::Null}}) << true << false << false;
        // Only a real JSON true sets the flag; the text "true" is ignored.
        QTest::newRow("cached text is not cached") << QJsonValue(QJsonObject{{"answer", "Dạ"}, {"cached", "true"}}) << true << false << false;
        QTest::newRow("cached") << QJsonValue(QJsonObject{{"answer", "Dạ"}, {"cached", true}}) << true << false << true;
        // An answer of blanks is no answer, and a log id beside it does not rescue the reply.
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
        // Rows that expect no reply still fill the two flags, but those values are not looked at.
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
        // begin() gives up turning the loop while the request is held, so the task is still
        // waiting here and the clock can be walked up to the limit.
        auto waiting = begin(env.service.advise(std::nullopt, std::nullopt, u"q"_s, u"store-a"_s));
        env.clock->advance(19s);
        QVERIFY(!waiting->done);
        env.clock->advance(1s);
        // Moving the clock fires the time limit, but the waiting coroutine may need a few turns of
        // the event loop to finish.
        for (int i = 0; i < 50 && !waiting->done; ++i) QCoreApplication::processEvents();
        QVERIFY(waiting->done);
        QVERIFY(!*waiting->value);
    }

    void anonymousKeyNeverCalls() {
        // A plain Env instead of Signed: the store session is saved but no user token is set, so
        // the token is the one thing that keeps the service from sending.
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
        // The transcript and log calls hand back nothing this test waits on, so the loop below
        // turns until all three requests have arrived. The checks then depend on their arriving in
        // the order of the calls.
        env.service.transcript(u"x"_s.repeated(9000), u"q"_s, u"store-a"_s, u"Orders Summary/Read_Only #1"_s);
        env.service.transcript(u"a"_s, u"q"_s, u"store-a"_s, u"  //  "_s);
        env.service.logUnanswered(u"q?"_s, u"store-a"_s);
        for (int i = 0; i < 50 && env.backend->count(kChat) < 3; ++i) QCoreApplication::processEvents();
        const QList<HttpRequest> sent = env.backend->to(kChat);
        QCOMPARE(sent.size(), 3);
        const JsonObject first = CanonicalJson::read(sent[0].body).toObject();
        // The label is put in lower case and loses its blanks and slash, while the underscore and
        // # stay.
        QCOMPARE(first.value(u"tool"_s).toString(), u"orderssummaryread_only#1"_s);
        QCOMPARE(first.value(u"answer"_s).toString().size(), 8000);
        QCOMPARE(first.value(u"mode"_s).toString(), u"transcript"_s);
        // "  //  " has nothing left after the same cleaning, and the key is then omitted instead
        // of sent empty.
        QVERIFY(!CanonicalJson::read(sent[1].body).toObject().contains(u"tool"_s));
        QCOMPARE(keysOf(sent[2].body), (QStringList{u"store_id"_s, u"question"_s, u"mode"_s, u"chunk_ids"_s}));
        QCOMPARE(CanonicalJson::read(sent[2].body).toObject().value(u"mode"_s).toString(), u"log_only"_s);
    }

    void cutsNeverSplitAPair() {
        // The emoji fills units 3 and 4 of the text. A cut at 3 would keep half of it, so the cut
        // falls back to 2; at 4 the whole pair fits.
        QCOMPARE(tulixCut(u"ab😀"_s, 3), u"ab"_s);
        QCOMPARE(tulixCut(u"ab😀"_s, 4), u"ab😀"_s);
        QCOMPARE(tulixCut(u"abc"_s, 2), u"ab"_s);
    }
    void ratingAndFormOfAddress_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("yes");
        // Only the bare JSON value true counts as success; a text "true" or an object saying ok
        // does not.
        QTest::newRow("true") << QByteArray("true") << true;
        QTest::newRow("false") << QByteArray("false") << false;
        QTest::newRow("text true") << QByteArray("\"true\"") << false;
        QTest::newRow("object") << QByteArray("{\"ok\":true}") << false;
    }
    void ratingAndFormOfAddress() {
        QFETCH(QByteArray, reply);
        QFETCH(bool, yes);
        Signed env;
        env.backend->on(kRpc + u"tulix_rate_answer_v1"_s, rawReply(reply));
        env.backend->on(kRpc + u"tulix_xung_ho_set_v1"_s, rawReply(reply));
        auto rated = begin(env.service.rate(u"log-1"_s, false, u"sai số"_s));
        QVERIFY(rated->done);
        QCOMPARE(*rated->value, yes);
        const QJsonObject sent = QJsonDocument::fromJson(env.backend->to(kRpc + u"tulix_rate_answer_v1"_s).first().body).object();
        // The boolean goes out as the word "up" or "down"; false here gives "down".
        QCOMPARE(sent, (QJsonObject{{"p_id", "log-1"}, {"p_rating", "down"}, {"p_reason", u"sai số"_s}}));
        auto set = begin(env.service.setXungHo(std::nullopt));
        QCOMPARE(*set->value, yes);
        // Clearing the title sends the key with an explicit null, so the request says "none" and
        // does not merely leave the title unmentioned.
        const QJsonObject cleared = QJsonDocument::fromJson(env.backend->to(kRpc + u"tulix_xung_ho_set_v1"_s).first().body).object();
        QVERIFY(cleared.contains(u"p_xung_ho"_s) && cleared.value(u"p_xung_ho"_s).isNull());
    }

    void readsFormOfAddress_data() {
        QTest::addColumn<QJsonValue>("reply");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("key");
        QTest::newRow("a title") << QJsonValue(QJsonObject{{"xung_ho", "chi"}}) << true << u"chi"_s;
        QTest::newRow("none chosen") << QJsonValue(QJsonObject{{"xung_ho", QJsonValue::Null}}) << true << QString();
        // A title the app does not know reads as none chosen, with ok still true: the load itself
        // worked. A failed request is told apart by ok being false, as formOfAddressFailures
        // checks.
        QTest::newRow("unknown title") << QJsonValue(QJsonObject{{"xung_ho", "sếp"}}) << true << QString();
    }
    void readsFormOfAddress() {
        QFETCH(QJsonValue, reply);
        QFETCH(bool, ok);
        QFETCH(QString, key);
        Signed env;
        env.backend->onJson(kRpc + u"tulix_xung_ho_get_v1"_s, 200, reply);
        auto got = begin(env.service.getXungHo());
        QVERIFY(got->done);
        QCOMPARE(got->value->ok, ok);
        QCOMPARE(got->value->key.value_or(QString()), key);
    }

    void formOfAddressFailures() {
        Signed env;
        env.backend->queueJson(kRpc + u"tulix_xung_ho_get_v1"_s, 500, QJsonObject{{"message", "boom"}});
        QVERIFY(!begin(env.service.getXungHo())->value->ok);
        env.backend->queueJson(kRpc + u"tulix_rate_answer_v1"_s, 500, QJsonObject{{"message", "boom"}});
        QVERIFY(!*begin(env.service.rate(u"x"_s, true, {}))->value);

        // Without a user's token the form of address is not asked for.
        Env anonymous;
        anonymous.saveStoreSession(u"store-a"_s);
        TulixAiService service(anonymous.client.get());
        QVERIFY(!begin(service.getXungHo())->value->ok);
        QCOMPARE(anonymous.backend->count(kRpc + u"tulix_xung_ho_get_v1"_s), 0);
    }

    void feedbackBody() {
        Signed env;
        // Success is read from "logged" and the empty answer does not matter here, unlike in
        // advise().
        env.backend->onJson(kChat, 200, QJsonObject{{"answer", ""}, {"logged", true}});
        // Each part has its own treatment: a blank question becomes "(trống)", an answer of 2100
        // characters is cut to 2000 and a tool label of 70 to 60.
        auto sent = begin(env.service.feedback(u"store-a"_s, u"  "_s, true, u"x"_s.repeated(2100), u"hay"_s,
                                               u"t"_s.repeated(70)));
        QVERIFY(sent->done);
        QVERIFY(*sent->value);
        const QByteArray body = env.backend->to(kChat).first().body;
        QCOMPARE(keysOf(body), (QStringList{u"store_id"_s, u"question"_s, u"mode"_s, u"rating"_s, u"answer"_s, u"reason"_s,
                                            u"tool"_s, u"chunk_ids"_s}));
        const JsonObject o = CanonicalJson::read(body).toObject();
        QCOMPARE(o.value(u"question"_s).toString(), u"(trống)"_s);
        QCOMPARE(o.value(u"rating"_s).toString(), u"up"_s);
        QCOMPARE(o.value(u"answer"_s).toString().size(), 2000);
        QCOMPARE(o.value(u"tool"_s).toString().size(), 60);

        // A missing reason and an empty tool label both leave their keys out.
        const JsonObject plain = TulixAiService::feedbackBody(u"s"_s, u"q"_s, false, u"a"_s, std::nullopt, u""_s);
        QVERIFY(!plain.contains(u"reason"_s) && !plain.contains(u"tool"_s));
        // The text "true" is not the boolean, so the feedback counts as not recorded.
        env.backend->onJson(kChat, 200, QJsonObject{{"answer", ""}, {"logged", "true"}});
        QVERIFY(!*begin(env.service.feedback(u"store-a"_s, u"q"_s, false, u"a"_s, std::nullopt, std::nullopt))->value);
    }
};

// Runs under a QCoreApplication with no display; the application object is still needed, because
// the tests turn its event loop.
QTEST_GUILESS_MAIN(TestTulixAiService)
#include "test_tulix_ai_service.moc"
