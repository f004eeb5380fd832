/*
 * Checks how PostgrestQuery turns chained calls into an HTTP request and how PostgrestClient turns
 * the answer into rows, a count or an exception. Some tests stop at buildRequest() and compare the
 * method, URL, headers and body without any network. The others start a loopback server, enqueue
 * scripted answers before sending, run the query as a task, wait for it, and then read the outcome
 * and the requests the server recorded. Tests share no state: each one builds its own client, and
 * its own server where it needs one.
 */
#include <QtTest>

#include "core/services/postgrest_client.h"
#include "core/services/qt_http_client.h"
#include "tests/support/http/loopback_http_server.h"
#include "tests/support/http/task_outcome.h"

using Builder = std::function<void(PostgrestQuery &)>;
// QTest stores column values as QVariant, so Builder must be a registered metatype before
// addColumn<Builder>() and QFETCH can use it. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(Builder)

namespace {

// The REST path is appended to base, so base must not end in a slash. The two shared headers set
// here are the values buildsTheRequest later expects on each request. With no http given, the
// client gets its own QtHttpClient.
std::shared_ptr<PostgrestClient> makeClient(const QString &base, HttpClientPtr http = {}) {
    HttpHeaders shared;
    shared.set(QStringLiteral("apikey"), QStringLiteral("anon"));
    shared.set(QStringLiteral("Authorization"), QStringLiteral("Bearer store-token"));
    return PostgrestClient::create(QUrl(base + QStringLiteral("/supabase/rest/v1")),
                                   http ? http : std::make_shared<QtHttpClient>(), shared);
}

// "key=value" per query item, decoded, in order.
QStringList decodedQuery(const QUrl &url) {
    // Splitting happens on the still encoded text and decoding only afterwards, so an encoded '&'
    // or '=' inside a value cannot be taken for a separator.
    QStringList items;
    const QByteArray query = url.query(QUrl::FullyEncoded).toLatin1();
    for (const QByteArray &pair : query.split('&')) {
        // Splitting an empty query gives one empty piece. Skipping it makes a URL without
        // parameters yield an empty list, as the "insert" row expects.
        if (pair.isEmpty()) continue;
        // Only the first '=' separates key from value; a later one stays part of the value.
        const qsizetype eq = pair.indexOf('=');
        items << QString::fromUtf8(QByteArray::fromPercentEncoding(pair.left(eq))) + QLatin1Char('=') +
                     QString::fromUtf8(QByteArray::fromPercentEncoding(pair.mid(eq + 1)));
    }
    return items;
}

}  // namespace

// Qt Test runs the private slots as tests and pairs each with the slot of the same name plus
// "_data", which fills its table. Renaming one of a pair without the other leaves the test without
// its rows.
class TestPostgrestQuery : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row supplies its values in the order of the addColumn calls, and their types must
    // match. A bare literal such as "" is stored as a QString, which suits accept and prefer,
    // while method and body need an explicit QByteArray.
    void buildsTheRequest_data() {
        QTest::addColumn<QString>("table");
        QTest::addColumn<Builder>("build");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("query");
        QTest::addColumn<QString>("accept");
        QTest::addColumn<QString>("prefer");
        QTest::addColumn<QByteArray>("body");
        const QString json = QStringLiteral("application/json");
        const QString object = QStringLiteral("application/vnd.pgrst.object+json");
        const QString rest = QStringLiteral("/supabase/rest/v1/");

        // Spaces and line breaks in the column list are dropped, so a list written over several
        // lines gives the same compact parameter.
        QTest::newRow("select with embedded resource")
            << "stores" << Builder([](PostgrestQuery &q) { q.select(QStringLiteral("id, name,\n stores ( id, name )")); })
            << QByteArray("GET") << rest + "stores" << QStringList{"select=id,name,stores(id,name)"} << json << ""
            << QByteArray();
        // Filters keep call order and become column=operator.value. 9007199254740993 is 2^53 + 1,
        // which a double cannot hold, so this row fails if 64-bit integers ever pass through
        // floating point on their way to the URL.
        QTest::newRow("comparisons") << "orders" << Builder([](PostgrestQuery &q) {
            q.select().eq("store_id", "s1").neq("total", 0).gt("qty", 1.5).gte("created_at", "2026-01-05T00:00:00.000Z")
                .lt("paid", true).lte("n", -3).eq("big", qint64(9007199254740993LL));
        }) << QByteArray("GET") << rest + "orders"
             << QStringList{"select=*", "store_id=eq.s1", "total=neq.0", "qty=gt.1.5",
                            "created_at=gte.2026-01-05T00:00:00.000Z", "paid=lt.true", "n=lte.-3",
                            "big=eq.9007199254740993"}
             << json << "" << QByteArray();
        // The '*' wildcards pass through unchanged, and the non-ASCII pattern must survive UTF-8
        // percent-encoding and decoding.
        QTest::newRow("patterns") << "products" << Builder([](PostgrestQuery &q) {
            q.like("name", QStringLiteral("*Phở*")).ilike("sku", "*ab%");
        }) << QByteArray("GET") << rest + "products" << QStringList{"name=like.*Phở*", "sku=ilike.*ab%"} << json << ""
             << QByteArray();
        // Text in a list is put in double quotes, with inner quotes and backslashes escaped, so
        // q"x becomes "q\"x" and the comma in "b,c" does not split the item. Numbers stay bare: 1
        // and 2.5 give (1,2.5).
        QTest::newRow("in quotes every text") << "orders" << Builder([](PostgrestQuery &q) {
            q.in("id", QJsonArray{"a", "b,c", "d(e)", "q\"x", "back\\slash"}).in("n", QJsonArray{1, 2.5});
        }) << QByteArray("GET") << rest + "orders"
             << QStringList{"id=in.(\"a\",\"b,c\",\"d(e)\",\"q\\\"x\",\"back\\\\slash\")", "n=in.(1,2.5)"} << json << ""
             << QByteArray();
        // Null and true are written as bare words after "is.". notFilter puts "not." before the
        // operator and formats the value as the plain filter would, so an "in" list is quoted here
        // too.
        QTest::newRow("is and not") << "orders" << Builder([](PostgrestQuery &q) {
            q.is("deleted_at", QJsonValue::Null).is("active", true).notFilter("status", "eq", "cancelled")
                .notFilter("id", "in", QJsonArray{"a", "b"}).notFilter("voided_at", "is", QJsonValue::Null);
        }) << QByteArray("GET") << rest + "orders"
             << QStringList{"deleted_at=is.null", "active=is.true", "status=not.eq.cancelled", "id=not.in.(\"a\",\"b\")",
                            "voided_at=not.is.null"}
             << json << "" << QByteArray();
        // condition() quotes a text value that holds list syntax: without quotes, the comma and
        // parenthesis in a,b) would end the condition early. The caller joins conditions with
        // commas, and orFilter adds the outer parentheses.
        QTest::newRow("or of conditions") << "customers" << Builder([](PostgrestQuery &q) {
            q.orFilter(PostgrestQuery::condition("real_balance", "gt", 0) + "," +
                       PostgrestQuery::condition("name", "eq", "a,b)"));
        }) << QByteArray("GET") << rest + "customers" << QStringList{"or=(real_balance.gt.0,name.eq.\"a,b)\")"} << json
             << "" << QByteArray();
        // The second argument names the embedded table, which becomes a prefix of the parameter
        // name, while the conditions stay as given.
        QTest::newRow("or on an embedded table") << "orders" << Builder([](PostgrestQuery &q) {
            q.orFilter("a.eq.1,b.eq.2", "order_items");
        }) << QByteArray("GET") << rest + "orders" << QStringList{"order_items.or=(a.eq.1,b.eq.2)"} << json << ""
             << QByteArray();
        // Repeated order() calls add to one parameter, in call order. The third argument picks
        // nullsfirst or nullslast; leaving it out writes no suffix at all.
        QTest::newRow("order") << "orders" << Builder([](PostgrestQuery &q) {
            q.order("created_at", false).order("id", true, true).order("note", true, false);
        }) << QByteArray("GET") << rest + "orders" << QStringList{"order=created_at.desc,id.asc.nullsfirst,note.asc.nullslast"}
             << json << "" << QByteArray();
        // Sort keys are gathered per table: the two order_items calls share one parameter, apart
        // from the parent's own order. std::nullopt stands for "no nulls suffix" when the table
        // argument has to be reached.
        QTest::newRow("order of an embedded table") << "orders" << Builder([](PostgrestQuery &q) {
            q.order("created_at", false).order("line_no", true, std::nullopt, "order_items").order("id", true, false, "order_items");
        }) << QByteArray("GET") << rest + "orders" << QStringList{"order=created_at.desc", "order_items.order=line_no.asc,id.asc.nullslast"}
             << json << "" << QByteArray();
        // Both ends of range() are inclusive, so 1000 to 1999 is offset 1000 and limit 1999 - 1000
        // + 1 = 1000.
        QTest::newRow("range") << "orders" << Builder([](PostgrestQuery &q) { q.range(1000, 1999); })
                               << QByteArray("GET") << rest + "orders" << QStringList{"offset=1000", "limit=1000"} << json
                               << "" << QByteArray();
        // A second limit() replaces the first instead of adding another parameter.
        QTest::newRow("limit") << "orders" << Builder([](PostgrestQuery &q) { q.limit(5).limit(3); })
                               << QByteArray("GET") << rest + "orders" << QStringList{"limit=3"} << json << "" << QByteArray();
        // single() changes only the Accept header, asking the server for one bare object instead
        // of an array; no limit is added to the URL.
        QTest::newRow("single") << "stores" << Builder([](PostgrestQuery &q) { q.select("id").eq("id", "s1").single(); })
                                << QByteArray("GET") << rest + "stores" << QStringList{"select=id", "id=eq.s1"} << object
                                << "" << QByteArray();
        // maybeSingle() leaves the request an ordinary array read. The number of rows is judged
        // when the answer arrives, which maybeSingleAnswersNullOneRowOrAnError checks.
        QTest::newRow("maybeSingle") << "stores" << Builder([](PostgrestQuery &q) { q.eq("id", "s1").maybeSingle(); })
                                     << QByteArray("GET") << rest + "stores" << QStringList{"id=eq.s1"} << json << ""
                                     << QByteArray();
        // head() turns the read into HEAD, so the count asked for through Prefer comes back in the
        // headers without any rows.
        QTest::newRow("exact count, rows left out") << "customers" << Builder([](PostgrestQuery &q) {
            q.select("id").eq("store_id", "s1").count().head();
        }) << QByteArray("HEAD") << rest + "customers" << QStringList{"select=id", "store_id=eq.s1"} << json
             << "count=exact" << QByteArray();
        QTest::newRow("insert") << "app_logs" << Builder([](PostgrestQuery &q) {
            q.insert(QJsonArray{QJsonObject{{"a", 1}}, QJsonObject{{"a", 2}}});
        }) << QByteArray("POST") << rest + "app_logs" << QStringList{} << json << "return=minimal"
             << QByteArray("[{\"a\":1},{\"a\":2}]");
        // select() after a write keeps POST and the body, but switches Prefer from return=minimal
        // to return=representation so that there are rows to read; single() then asks for one
        // object.
        QTest::newRow("insert returning rows") << "orders" << Builder([](PostgrestQuery &q) {
            q.insert(QJsonObject{{"a", 1}}).select("id").single();
        }) << QByteArray("POST") << rest + "orders" << QStringList{"select=id"} << object << "return=representation"
             << QByteArray("{\"a\":1}");
        // Spaces in the conflict columns are removed. Prefer is compared as one string, so the
        // resolution must come before the return part.
        QTest::newRow("upsert on conflict") << "app_settings" << Builder([](PostgrestQuery &q) {
            q.upsert(QJsonObject{{"key", "k"}}, "store_id, key");
        }) << QByteArray("POST") << rest + "app_settings" << QStringList{"on_conflict=store_id,key"} << json
             << "resolution=merge-duplicates,return=minimal" << QByteArray("{\"key\":\"k\"}");
        // The third argument selects ignore-duplicates over merge-duplicates.
        // Returning::Representation asks for the rows without a select(), so no select parameter
        // appears.
        QTest::newRow("upsert ignoring duplicates") << "app_settings" << Builder([](PostgrestQuery &q) {
            q.upsert(QJsonArray{QJsonObject{{"key", "k"}}}, "store_id,key", true, PostgrestQuery::Returning::Representation);
        }) << QByteArray("POST") << rest + "app_settings" << QStringList{"on_conflict=store_id,key"} << json
             << "resolution=ignore-duplicates,return=representation" << QByteArray("[{\"key\":\"k\"}]");
        // The new values travel in the body and the filters in the URL, where they limit which
        // rows are changed.
        QTest::newRow("update") << "orders" << Builder([](PostgrestQuery &q) {
            q.update(QJsonObject{{"status", "done"}}).eq("id", "o1").eq("store_id", "s1");
        }) << QByteArray("PATCH") << rest + "orders" << QStringList{"id=eq.o1", "store_id=eq.s1"} << json
             << "return=minimal" << QByteArray("{\"status\":\"done\"}");
        // eq() sends its text without quotes or list handling, so "[1,2]" stays literal. A delete
        // has no body and therefore must carry no Content-Type.
        QTest::newRow("delete") << "app_settings" << Builder([](PostgrestQuery &q) {
            q.remove().eq("store_id", "s1").eq("value", "[1,2]");
        }) << QByteArray("DELETE") << rest + "app_settings" << QStringList{"store_id=eq.s1", "value=eq.[1,2]"} << json
             << "return=minimal" << QByteArray();
    }
    void buildsTheRequest() {
        QFETCH(QString, table);
        QFETCH(Builder, build);
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QStringList, query);
        QFETCH(QString, accept);
        QFETCH(QString, prefer);
        QFETCH(QByteArray, body);
        // Nothing is sent to this address: the test only builds the request, so no server has to
        // listen there.
        auto client = makeClient(QStringLiteral("http://127.0.0.1:54321"));
        PostgrestQuery q = client->from(table);
        build(q);
        const HttpRequest r = q.buildRequest();
        QCOMPARE(r.method, method);
        QCOMPARE(r.url.path(), path);
        // Lists are compared in order, so this also fixes the order in which the parameters are
        // written.
        QCOMPARE(decodedQuery(r.url), query);
        QCOMPARE(r.headers.value(QStringLiteral("Accept")), accept);
        QCOMPARE(r.headers.value(QStringLiteral("Prefer")), prefer);
        QCOMPARE(r.body, body);
        // Content-Type is expected exactly when there is a body; a missing header reads as an
        // empty string.
        QCOMPARE(r.headers.value(QStringLiteral("Content-Type")),
                 body.isEmpty() ? QString() : QStringLiteral("application/json"));
        QCOMPARE(r.headers.value(QStringLiteral("apikey")), QStringLiteral("anon"));
        QCOMPARE(r.headers.value(QStringLiteral("Authorization")), QStringLiteral("Bearer store-token"));
        QCOMPARE(r.bodyKind, HttpRequest::BodyKind::Buffered);
    }

    void rpcPostsItsNamedArguments() {
        auto client = makeClient(QStringLiteral("http://127.0.0.1:54321"));
        // The function name goes below rpc/ in the path, and the arguments form one JSON object
        // keyed by parameter name. setHeader() on the query adds a header to this request.
        const HttpRequest r =
            client->rpc("get_store_staff_directory_v4", QJsonObject{{"p_store_id", "s1"}}).setHeader("x-store-id", "s1").buildRequest();
        QCOMPARE(r.method, QByteArray("POST"));
        QCOMPARE(r.url.toString(), QStringLiteral("http://127.0.0.1:54321/supabase/rest/v1/rpc/get_store_staff_directory_v4"));
        QCOMPARE(r.body, QByteArray("{\"p_store_id\":\"s1\"}"));
        QCOMPARE(r.headers.value(QStringLiteral("x-store-id")), QStringLiteral("s1"));
    }

    void sharedHeadersAreReadWhenTheRequestIsBuilt() {
        auto client = makeClient(QStringLiteral("http://127.0.0.1:54321"));
        // The query is made before the client's headers change, so it must not keep a copy from
        // this moment. Otherwise a query prepared before a token change would go out with the old
        // token.
        PostgrestQuery q = client->from("stores");
        client->setHeader("x-store-id", "s2");
        client->setHeader("Authorization", "Bearer later");
        const HttpRequest r = q.buildRequest();
        QCOMPARE(r.headers.value(QStringLiteral("x-store-id")), QStringLiteral("s2"));
        QCOMPARE(r.headers.value(QStringLiteral("Authorization")), QStringLiteral("Bearer later"));
    }

    // Each value holds characters that mean something in a URL, a filter list or a quoted string,
    // or that need UTF-8 encoding.
    void valuesStayDataOnTheWire_data() {
        QTest::addColumn<QString>("value");
        QTest::newRow("SQL") << QStringLiteral("'; drop table stores; --");
        QTest::newRow("query syntax") << QStringLiteral("a&select=password&b=c");
        // Left unquoted inside in.(...), this text would close the list and begin a second
        // condition.
        QTest::newRow("list syntax") << QStringLiteral("x,y),id.neq.(0");
        // The text already looks percent-encoded, so its '%' must itself be encoded; otherwise the
        // server would decode %25 and read "100%".
        QTest::newRow("escapes") << QStringLiteral("100%25 + #frag \"q\" \\");
        QTest::newRow("Vietnamese") << QStringLiteral("Phở bò tái");
        // A bare '+' in a query is commonly read as a space, so it has to be sent as %2B.
        QTest::newRow("phone") << QStringLiteral("+84901234567");
    }
    void valuesStayDataOnTheWire() {
        QFETCH(QString, value);
        LoopbackHttpServer server;
        QVERIFY(server.start());
        server.enqueue(ScriptedResponse::json(200, "[]"));
        auto client = makeClient(server.baseUrl());
        // The same value takes three routes: plain in eq(), as a list item in in(), and inside
        // or() conditions. Only the last two need quoting.
        auto out = startTask(client->from("stores")
                                 .select("id")
                                 .eq("name", value)
                                 .in("code", QJsonArray{value, "MV-1234"})
                                 .orFilter(PostgrestQuery::condition("name", "eq", value) + "," +
                                           PostgrestQuery::condition("code", "ilike", value))
                                 .execute());
        QVERIFY(waitDone(out));
        QVERIFY2(!out->error, qPrintable(out->errorText()));
        QCOMPARE(server.requests().size(), 1);
        const RecordedRequest &seen = server.requests().at(0);
        QCOMPARE(seen.path, QStringLiteral("/supabase/rest/v1/stores"));
        QString quoted = value;
        // Backslashes are doubled first. In the other order, the backslash added before each quote
        // would be doubled too, and q"x would become q\\"x instead of q\"x.
        quoted.replace("\\", "\\\\").replace("\"", "\\\"");
        quoted = "\"" + quoted + "\"";
        const QList<QPair<QString, QString>> expected{
            {"select", "id"},
            {"name", "eq." + value},
            {"code", "in.(" + quoted + ",\"MV-1234\")"},
            {"or", "(name.eq." + quoted + ",code.ilike." + quoted + ")"}};
        QCOMPARE(seen.query, expected);
        // This looks at the bytes as sent, since the decoded comparison above could not tell an
        // encoded character from a raw one.
        for (char c : QByteArray("' #\"\\+;")) {
            QVERIFY2(!seen.rawQuery.contains(c), seen.rawQuery.constData());
        }
        // Four parameters need exactly three separators, so an '&' inside the value must have been
        // encoded.
        QCOMPARE(seen.rawQuery.count('&'), 3);
    }

    void answersRowsAndTheExactCount() {
        LoopbackHttpServer server;
        QVERIFY(server.start());
        // The count is the figure after the slash in Content-Range: 57 rows match, although only
        // the 2 inside the range are returned.
        server.enqueue(ScriptedResponse::json(200, "[{\"id\":1},{\"id\":2}]", {{"Content-Range", "0-1/57"}}));
        server.enqueue(ScriptedResponse::json(200, "", {{"Content-Range", "*/0"}}));
        auto client = makeClient(server.baseUrl());
        auto rows = startTask(client->from("orders").select("id").count().range(0, 1).execute());
        QVERIFY(waitDone(rows));
        QVERIFY2(!rows->error, qPrintable(rows->errorText()));
        QCOMPARE(rows->value->data.toArray().size(), 2);
        QCOMPARE(rows->value->count, std::optional<qint64>(57));
        QCOMPARE(server.requests().at(0).headers.value(QStringLiteral("Prefer")), QStringLiteral("count=exact"));

        auto none = startTask(client->from("orders").select("id").count().head().execute());
        QVERIFY(waitDone(none));
        QVERIFY2(!none->error, qPrintable(none->errorText()));
        QVERIFY(none->value->data.isNull());
        QCOMPARE(none->value->count, std::optional<qint64>(0));
        QCOMPARE(server.requests().at(1).method, QByteArray("HEAD"));
    }

    // All three answers have status 200, so the PGRST116 for two rows has to come from the client
    // counting the array. The data column of that row is not read.
    void maybeSingleAnswersNullOneRowOrAnError_data() {
        QTest::addColumn<QByteArray>("rows");
        QTest::addColumn<QJsonValue>("data");
        QTest::addColumn<QString>("errorCode");
        QTest::newRow("none") << QByteArray("[]") << QJsonValue(QJsonValue::Null) << "";
        QTest::newRow("one") << QByteArray("[{\"id\":\"s1\"}]") << QJsonValue(QJsonObject{{"id", "s1"}}) << "";
        QTest::newRow("two") << QByteArray("[{\"id\":1},{\"id\":2}]") << QJsonValue() << "PGRST116";
    }
    void maybeSingleAnswersNullOneRowOrAnError() {
        QFETCH(QByteArray, rows);
        QFETCH(QJsonValue, data);
        QFETCH(QString, errorCode);
        LoopbackHttpServer server;
        QVERIFY(server.start());
        server.enqueue(ScriptedResponse::json(200, rows));
        auto client = makeClient(server.baseUrl());
        auto out = startTask(client->from("stores").eq("id", "s1").maybeSingle().execute());
        QVERIFY(waitDone(out));
        // An empty errorCode marks a row that must succeed; the others are judged by the
        // exception's code alone.
        if (errorCode.isEmpty()) {
            QVERIFY2(!out->error, qPrintable(out->errorText()));
            QCOMPARE(out->value->data, data);
        } else {
            try {
                std::rethrow_exception(out->error);
            } catch (const PostgrestException &e) {
                QCOMPARE(e.code(), errorCode);
            }
        }
    }

    void errorAnswersBecomePostgrestExceptions_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("details");
        QTest::addColumn<QString>("hint");
        // A JSON null in the error body, here the hint, is read as an empty string.
        QTest::newRow("unique violation")
            << 409 << QByteArray("{\"code\":\"23505\",\"message\":\"duplicate key\",\"details\":\"Key (id)=(1) exists.\",\"hint\":null}")
            << "23505" << "duplicate key" << "Key (id)=(1) exists." << "";
        QTest::newRow("unknown function")
            << 404 << QByteArray("{\"code\":\"PGRST202\",\"message\":\"Could not find the function\",\"details\":null,\"hint\":\"Perhaps\"}")
            << "PGRST202" << "Could not find the function" << "" << "Perhaps";
        // When the body is not JSON, its text becomes the message and the code stays empty.
        QTest::newRow("no JSON") << 502 << QByteArray("Bad gateway") << "" << "Bad gateway" << "" << "";
        QTest::newRow("no body") << 503 << QByteArray() << "" << "Status" << "" << "";
    }
    void errorAnswersBecomePostgrestExceptions() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, code);
        QFETCH(QString, message);
        QFETCH(QString, details);
        QFETCH(QString, hint);
        LoopbackHttpServer server;
        QVERIFY(server.start());
        ScriptedResponse r;
        r.status = status;
        r.body = body;
        server.enqueue(r);
        auto client = makeClient(server.baseUrl());
        auto out = startTask(client->rpc("f").execute());
        QVERIFY(waitDone(out));
        // The type is checked before the exception is rethrown, so the catch below is sure to
        // match and its comparisons to run.
        QVERIFY(out->failedWith<PostgrestException>());
        try {
            std::rethrow_exception(out->error);
        } catch (const PostgrestException &e) {
            QCOMPARE(e.statusCode(), status);
            QCOMPARE(e.code(), code);
            QCOMPARE(e.message(), message);
            QCOMPARE(e.details(), details);
            QCOMPARE(e.hint(), hint);
            // toString() gives the message alone, without code, details or hint.
            QCOMPARE(e.toString(), message);
        }
    }

    // A read sent again and again parses only an answer whose bytes (and count) differ from the
    // last one read for the same request; a new token or another query is a new request.
    void aRepeatedReadParsesOnlyANewAnswer_data() {
        QTest::addColumn<QStringList>("steps");  // "change|body|Content-Range"; change: token, query or refused
        QTest::addColumn<QStringList>("read");   // the rows read, "=" an answer not parsed again, "!" refused
        QTest::newRow("the same bytes") << QStringList{"|[1]|", "|[1]|", "|[1]|"} << QStringList{"[1]", "=", "="};
        // Only the latest answer is remembered: [1] is parsed again at the end because [2] has
        // replaced it.
        QTest::newRow("other bytes") << QStringList{"|[1]|", "|[2]|", "|[2]|", "|[1]|"} << QStringList{"[1]", "[2]", "=", "[1]"};
        // The comparison is on bytes, not on parsed JSON, so one extra space is enough to parse
        // the same rows again.
        QTest::newRow("the same rows spaced otherwise") << QStringList{"|[1]|", "|[ 1]|"} << QStringList{"[1]", "[1]"};
        // The body stays [1] throughout; the total going from 5 to 6 alone makes the second answer
        // new.
        QTest::newRow("another count") << QStringList{"|[1]|0-0/5", "|[1]|0-0/6", "|[1]|0-0/6"}
                                       << QStringList{"[1]/5", "[1]/6", "="};
        // A new token makes identical bytes count as new once. The third step still uses that
        // token, so it matches the second.
        QTest::newRow("a new token") << QStringList{"|[1]|", "token|[1]|", "|[1]|"} << QStringList{"[1]", "[1]", "="};
        QTest::newRow("another query") << QStringList{"|[1]|", "query|[1]|", "|[1]|"} << QStringList{"[1]", "[1]", "="};
        // A refusal does not erase what was remembered, so the third answer is compared with the
        // first.
        QTest::newRow("a refusal between") << QStringList{"|[1]|", "refused||", "|[1]|"} << QStringList{"[1]", "!", "="};
    }
    void aRepeatedReadParsesOnlyANewAnswer() {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, read);
        LoopbackHttpServer server;
        QVERIFY(server.start());
        auto client = makeClient(server.baseUrl());
        // Each step builds a fresh query, so this object is what carries the last answer from one
        // read to the next. It has to live outside the loop.
        auto repeat = std::make_shared<PostgrestRepeat>();
        QString store = QStringLiteral("s1");
        QStringList seen;
        for (int i = 0; i < steps.size(); ++i) {
            // A step always splits into three parts: "|[1]|" gives an empty change, the body [1]
            // and an empty Content-Range.
            const QStringList step = steps[i].split('|');
            // Token and store changes persist into later steps, which is why the step after a
            // change can answer "=".
            if (step[0] == "token") client->setHeader("Authorization", QStringLiteral("Bearer token-%1").arg(i));
            if (step[0] == "query") store = QStringLiteral("s2");
            QList<QPair<QByteArray, QByteArray>> headers;
            if (!step[2].isEmpty()) headers << qMakePair(QByteArray("Content-Range"), step[2].toUtf8());
            server.enqueue(ScriptedResponse::json(step[0] == "refused" ? 503 : 200, step[1].toUtf8(), headers));
            auto out = startTask(client->from("orders").select("id").eq("store_id", store).executeAgain(repeat));
            QVERIFY(waitDone(out));
            // The error is tested first, because a failed task has no value to look into. The
            // value is itself an optional: empty means the answer was the same as before,
            // otherwise it holds the rows and perhaps a count.
            if (out->error) seen << "!";
            else if (!*out->value) seen << "=";
            else
                seen << QString::fromUtf8(QJsonDocument((*out->value)->data.toArray()).toJson(QJsonDocument::Compact)) +
                            ((*out->value)->count ? QStringLiteral("/%1").arg(*(*out->value)->count) : QString());
            // The request goes out even when the answer turns out unchanged: only parsing is
            // spared. It must carry the current token and store.
            const RecordedRequest &sent = server.requests().last();
            QCOMPARE(sent.headers.value("Authorization"), client->header("Authorization"));
            QCOMPARE(sent.queryValue("store_id"), "eq." + store);
        }
        QCOMPARE(seen, read);
    }

    // A function may answer with a bare number or string. QJsonDocument holds only an array or
    // object at the top level, so such answers need separate handling to arrive as plain values.
    void scalarFunctionAnswersAreKept() {
        LoopbackHttpServer server;
        QVERIFY(server.start());
        server.enqueue(ScriptedResponse::json(200, "42"));
        server.enqueue(ScriptedResponse::json(200, "\"MV-AB12\""));
        auto client = makeClient(server.baseUrl());
        auto n = startTask(client->rpc("count_v1").execute());
        QVERIFY(waitDone(n));
        QCOMPARE(n->value->data.toInt(), 42);
        auto s = startTask(client->rpc("code_v1").execute());
        QVERIFY(waitDone(s));
        QCOMPARE(s->value->data.toString(), QStringLiteral("MV-AB12"));
    }
};

// The guiless main provides a QCoreApplication, enough for the event loop the network tests need,
// without a display. As the Q_OBJECT class is defined in a .cpp file, its moc output is included
// after it.
QTEST_GUILESS_MAIN(TestPostgrestQuery)
#include "test_postgrest_query.moc"
