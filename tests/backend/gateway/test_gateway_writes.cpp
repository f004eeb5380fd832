/*
 * Sends inserts, updates, deletes and function calls to a backend loaded with a scratch schema,
 * and checks both the reply and what the database then holds. Requests go out through send with
 * the anonymous key, while count and m_db look at the tables directly. The tests share one
 * database and Qt Test runs them in the order declared, so rows left by one are seen by the next.
 * Different id ranges keep the inserting tests apart, and some tests remove what a later one would
 * trip over.
 */
#include "gateway_scratch_schema.h"

#include "tests/support/backend/backend_fixture.h"
#include "tests/support/backend/test_http_client.h"
#include "tests/support/pg/pg_session.h"

#include <QJsonDocument>
#include <QtTest>

// POST, PATCH and DELETE through the PostgREST grammar, the database's errors in PostgREST's
// shape and status, and rpc calls.
class TestGatewayWrites : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void insertReturnsWhatWasAsked();
    void upsertMergesOrIgnoresDuplicates();
    void updateAndDeleteFollowFilters();
    void numbersAreStoredExactly();
    void databaseErrorsKeepTheirCodes_data();
    void databaseErrorsKeepTheirCodes();
    void writeFunctionReplacesInsert();
    void rpcCallsByNamedArguments_data();
    void rpcCallsByNamedArguments();
    void rpcRefusals_data();
    void rpcRefusals();
    void rpcOfAReplacedSignatureIsNotFound();
    void readsCannotWrite();

private:
    // The body goes out as the bytes given, which lets tests send malformed JSON and numbers too
    // long for a double. Without an Authorization header in extra, the caller is anonymous.
    TestHttpClient::Reply send(const QByteArray &method, const QString &pathAndQuery, const QByteArray &body,
                               TestHttpClient::Headers extra = {}) {
        extra.prepend({"apikey", m_backend->anonKey().toLatin1()});
        return m_http->send(method, QStringLiteral("/supabase/rest/v1/") + pathAndQuery, extra, body);
    }
    // Counts past the gateway, so a write is judged by what is stored and not by the reply. Table
    // and condition are pasted in as text, so pass only fixed ones. Both are filled in by one arg
    // call, which leaves a % inside the condition alone.
    int count(const QString &table, const QString &where) {
        return int(m_db->exec(QStringLiteral("SELECT count(*) FROM public.%1 WHERE %2").arg(table, where)).scalar().toDouble());
    }

    // Destroyed in reverse, so the session and the client are gone before the backend they talk
    // to.
    std::unique_ptr<BackendFixture> m_backend;
    std::unique_ptr<TestHttpClient> m_http;
    std::unique_ptr<PgSession> m_db;
};

void TestGatewayWrites::initTestCase() {
    m_backend = std::make_unique<BackendFixture>(BackendFixture::Options{QString::fromUtf8(kGatewayScratchSchema), {}});
    QVERIFY2(m_backend->isReady(), qPrintable(m_backend->error()));
    m_http = std::make_unique<TestHttpClient>(m_backend->baseUrl());
    m_db = std::make_unique<PgSession>(m_backend->conninfo());
}

void TestGatewayWrites::insertReturnsWhatWasAsked() {
    // Without return=representation the reply is 201 with an empty body, so the row has to be
    // looked up. The note left out of the body is stored as NULL.
    const auto minimal = send("POST", QStringLiteral("gw_parents"), R"({"id":10,"name":"Delta"})");
    QCOMPARE(minimal.status, 201);
    QVERIFY(minimal.body.isEmpty());
    QCOMPARE(count(QStringLiteral("gw_parents"), QStringLiteral("id = 10 AND name = 'Delta' AND note IS NULL")), 1);

    const auto represented = send("POST", QStringLiteral("gw_parents?select=id,name"),
                                  R"([{"id":11,"name":"Eps","note":"n"},{"id":12,"name":"Zeta","note":null}])",
                                  {{"Prefer", "return=representation,count=exact"}});
    QCOMPARE(represented.status, 201);
    QCOMPARE(represented.array().size(), 2);
    QCOMPARE(represented.array()[0].toObject().keys(), QStringList({"id", "name"}));
    QCOMPARE(represented.header("content-range"), QByteArray("*/2"));

    // This Accept type asks for the bare object in place of a list of one.
    const auto single = send("POST", QStringLiteral("gw_parents"), R"({"id":13,"name":"Eta"})",
                             {{"Prefer", "return=representation"}, {"Accept", "application/vnd.pgrst.object+json"}});
    QCOMPARE(single.status, 201);
    QCOMPARE(single.object().value("name").toString(), QStringLiteral("Eta"));

    // Needs parent 10 from the first insert above: the new item is returned with its parent's name
    // joined in.
    const auto embedded = send("POST", QStringLiteral("gw_items?select=id,gw_parents(name)"),
                               R"({"id":20,"parent_id":10,"label":"fig"})", {{"Prefer", "return=representation"}});
    QCOMPARE(embedded.status, 201);
    QCOMPARE(embedded.array()[0].toObject().value("gw_parents").toObject().value("name").toString(), QStringLiteral("Delta"));

    // The columns list decides what is written, so the 5 sent for item 21 is dropped and both
    // quantities end up NULL. It also allows objects with different keys, which are refused with
    // PGRST102 without it.
    const auto defaults = send("POST", QStringLiteral("gw_items?columns=id,label"),
                               R"([{"id":21,"label":"a","qty":5},{"id":22,"label":"b"}])");
    QCOMPARE(defaults.status, 201);
    QCOMPARE(count(QStringLiteral("gw_items"), QStringLiteral("id IN (21, 22) AND qty IS NULL")), 2);
}

void TestGatewayWrites::upsertMergesOrIgnoresDuplicates() {
    QCOMPARE(send("POST", QStringLiteral("gw_parents"), R"({"id":30,"name":"Theta","note":"first"})").status, 201);

    // Merge on the unique name: the existing row takes the new note.
    const auto merged = send("POST", QStringLiteral("gw_parents?on_conflict=name"), R"({"id":30,"name":"Theta","note":"merged"})",
                             {{"Prefer", "resolution=merge-duplicates,return=representation"}});
    QCOMPARE(merged.status, 201);
    QCOMPARE(merged.array()[0].toObject().value("note").toString(), QStringLiteral("merged"));
    QCOMPARE(count(QStringLiteral("gw_parents"), QStringLiteral("name = 'Theta' AND note = 'merged'")), 1);

    // Merge on the primary key by default.
    QCOMPARE(send("POST", QStringLiteral("gw_parents"), R"({"id":30,"name":"Theta","note":"by key"})",
                  {{"Prefer", "resolution=merge-duplicates"}}).status, 201);
    QCOMPARE(count(QStringLiteral("gw_parents"), QStringLiteral("id = 30 AND note = 'by key'")), 1);

    // Ignore: the duplicate is skipped, the new row is written, only the new one comes back.
    const auto ignored = send("POST", QStringLiteral("gw_parents"), R"([{"id":30,"name":"Other","note":"x"},{"id":31,"name":"Iota","note":"y"}])",
                              {{"Prefer", "resolution=ignore-duplicates,return=representation"}});
    QCOMPARE(ignored.status, 201);
    QCOMPARE(ignored.array().size(), 1);
    QCOMPARE(ignored.array()[0].toObject().value("id").toInt(), 31);
    QCOMPARE(count(QStringLiteral("gw_parents"), QStringLiteral("id = 30 AND name = 'Theta'")), 1);

    // Without a resolution the unique key refuses the second row.
    const auto duplicate = send("POST", QStringLiteral("gw_parents"), R"({"id":30,"name":"Theta"})");
    QCOMPARE(duplicate.status, 409);
    QCOMPARE(duplicate.object().value("code").toString(), QStringLiteral("23505"));
}

void TestGatewayWrites::updateAndDeleteFollowFilters() {
    // Taken before the three inserts. They add 3 rows, the deletes take away 1 and then 2, so the
    // count must come back to this value.
    const int before = count(QStringLiteral("gw_parents"), QStringLiteral("true"));
    QCOMPARE(send("POST", QStringLiteral("gw_parents"), R"([{"id":40,"name":"K1"},{"id":41,"name":"K2"},{"id":42,"name":"K3"}])").status, 201);

    const auto patched = send("PATCH", QStringLiteral("gw_parents?id=in.(40,41)&select=id,note"), R"({"note":"patched"})",
                              {{"Prefer", "return=representation"}});
    QCOMPARE(patched.status, 200);
    QCOMPARE(patched.array().size(), 2);
    QCOMPARE(patched.array()[0].toObject().value("note").toString(), QStringLiteral("patched"));
    QCOMPARE(count(QStringLiteral("gw_parents"), QStringLiteral("id = 42 AND note IS NULL")), 1);

    const auto minimal = send("PATCH", QStringLiteral("gw_parents?id=eq.42"), R"({"note":"quiet"})", {{"Prefer", "count=exact"}});
    QCOMPARE(minimal.status, 204);
    QCOMPARE(minimal.header("content-range"), QByteArray("*/1"));
    QCOMPARE(count(QStringLiteral("gw_parents"), QStringLiteral("id = 42 AND note = 'quiet'")), 1);

    const auto none = send("PATCH", QStringLiteral("gw_parents?id=eq.999"), R"({"note":"x"})", {{"Prefer", "return=representation"}});
    QCOMPARE(none.status, 200);
    QCOMPARE(none.array().size(), 0);

    // One object is asked for but two rows match, so the request fails with 406. The update must
    // not survive that failure.
    const auto singleOfTwo = send("PATCH", QStringLiteral("gw_parents?id=in.(40,41)"), R"({"note":"both"})",
                                  {{"Accept", "application/vnd.pgrst.object+json"}, {"Prefer", "return=representation"}});
    QCOMPARE(singleOfTwo.status, 406);
    QCOMPARE(count(QStringLiteral("gw_parents"), QStringLiteral("note = 'both'")), 0);  // rolled back

    const auto deleted = send("DELETE", QStringLiteral("gw_parents?id=eq.40"), {}, {{"Prefer", "return=representation"}});
    QCOMPARE(deleted.status, 200);
    QCOMPARE(deleted.array().size(), 1);
    // In a like filter the star stands for SQL's %, so this takes K2 and K3, the two still there.
    QCOMPARE(send("DELETE", QStringLiteral("gw_parents?name=like.K*"), {}).status, 204);
    QCOMPARE(count(QStringLiteral("gw_parents"), QStringLiteral("name LIKE 'K%'")), 0);
    QCOMPARE(count(QStringLiteral("gw_parents"), QStringLiteral("true")), before);  // no row beyond the filters
}

void TestGatewayWrites::numbersAreStoredExactly() {
    // Doubles near this value are 2 apart, so a trip through one would give 12345678901234568 and
    // lose the fraction.
    const auto r = send("POST", QStringLiteral("gw_items?select=qty"), R"({"id":50,"label":"exact","qty":12345678901234567.25})",
                        {{"Prefer", "return=representation"}});
    QCOMPARE(r.status, 201);
    // Searched in the raw body, because parsing the reply with Qt's JSON classes could round the
    // number here.
    QVERIFY2(r.body.contains("12345678901234567.25"), r.body.constData());
    QCOMPARE(m_db->exec(QStringLiteral("SELECT qty::text FROM gw_items WHERE id = 50")).scalar().toString(),
             QStringLiteral("12345678901234567.25"));
    // Later rows expect gw_items_above to return exactly items 2 and 4, and a leftover item with
    // so large a quantity could turn up among them.
    m_db->exec(QStringLiteral("DELETE FROM gw_items WHERE id = 50"));
}

void TestGatewayWrites::databaseErrorsKeepTheirCodes_data() {
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("code");
    // Codes such as 23505 are PostgreSQL's own and come through unchanged; the PGRST codes are
    // PostgREST's, for requests that do not fit its grammar or the known schema.
    QTest::newRow("unique") << QByteArray("POST") << "gw_parents" << QByteArray(R"({"id":1,"name":"Again"})") << 409 << "23505";
    QTest::newRow("foreign key") << QByteArray("POST") << "gw_items" << QByteArray(R"({"id":60,"parent_id":999,"label":"x"})") << 409 << "23503";
    QTest::newRow("not null") << QByteArray("POST") << "gw_items" << QByteArray(R"({"id":61})") << 400 << "23502";
    QTest::newRow("bad value") << QByteArray("POST") << "gw_items" << QByteArray(R"({"id":"sixty","label":"x"})") << 400 << "22P02";
    QTest::newRow("unknown column") << QByteArray("POST") << "gw_items" << QByteArray(R"({"id":62,"label":"x","colour":"red"})") << 400 << "PGRST204";
    // Objects in one list must have the same keys; the second has no label.
    QTest::newRow("keys differ") << QByteArray("POST") << "gw_items" << QByteArray(R"([{"id":63,"label":"x"},{"id":64}])") << 400 << "PGRST102";
    QTest::newRow("not json") << QByteArray("POST") << "gw_items" << QByteArray("id=65") << 400 << "PGRST102";
    QTest::newRow("patch with array") << QByteArray("PATCH") << "gw_items?id=eq.1" << QByteArray(R"([{"label":"x"}])") << 400 << "PGRST102";
    QTest::newRow("patch unknown column") << QByteArray("PATCH") << "gw_items?id=eq.1" << QByteArray(R"({"colour":"red"})") << 400 << "PGRST204";
    QTest::newRow("unknown table") << QByteArray("POST") << "gw_nothing" << QByteArray("{}") << 404 << "PGRST205";
    QTest::newRow("method") << QByteArray("PUT") << "gw_items" << QByteArray("{}") << 405 << "PGRST117";
}

void TestGatewayWrites::databaseErrorsKeepTheirCodes() {
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, code);
    const auto r = send(method, path, body);
    QCOMPARE(r.status, status);
    QCOMPARE(r.object().value("code").toString(), code);
    QVERIFY(!r.object().value("message").toString().isEmpty());
    QVERIFY(r.object().contains("details") && r.object().contains("hint"));
}

void TestGatewayWrites::writeFunctionReplacesInsert() {
    // shop_registrations has no grants: only its write function can add rows, and it may
    // refresh only the version and last sighting of an existing e-mail.
    const TestHttpClient::Headers upsert{{"Prefer", "resolution=merge-duplicates"}};
    const QByteArray first = R"({"shop_name":"Quán Mới","owner_name":"Hoa","email":"Hoa@Example.com","app_version":"1.0.0"})";
    QCOMPARE(send("POST", QStringLiteral("shop_registrations?on_conflict=email"), first, upsert).status, 201);
    // The same address in lower case, so it must count as the same e-mail. The changed shop and
    // owner names must be ignored while the version moves from 1.0.0 to 1.1.0.
    const QByteArray second = R"({"shop_name":"Đổi tên","owner_name":"Kẻ khác","email":"hoa@example.com","app_version":"1.1.0"})";
    QCOMPARE(send("POST", QStringLiteral("shop_registrations?on_conflict=email"), second, upsert).status, 201);
    const QJsonObject row = m_db->exec(QStringLiteral("SELECT to_json(r) FROM shop_registrations r")).object();
    QCOMPARE(row.value("shop_name").toString(), QStringLiteral("Quán Mới"));
    QCOMPARE(row.value("app_version").toString(), QStringLiteral("1.1.0"));
    QCOMPARE(count(QStringLiteral("shop_registrations"), QStringLiteral("true")), 1);
    // Reading it back is not allowed to the anonymous caller.
    QCOMPARE(send("GET", QStringLiteral("shop_registrations"), {}).status, 401);
}

void TestGatewayWrites::rpcCallsByNamedArguments_data() {
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("accept");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("scalar") << QByteArray("POST") << "rpc/gw_add" << QByteArray(R"({"a":1,"b":2})") << QByteArray() << QByteArray("3");
    // b is left out and 5 comes back as 15, so its default is 10.
    QTest::newRow("default argument") << QByteArray("POST") << "rpc/gw_add" << QByteArray(R"({"a":5})") << QByteArray() << QByteArray("15");
    QTest::newRow("get with query arguments") << QByteArray("GET") << "rpc/gw_add?a=2&b=3" << QByteArray() << QByteArray() << QByteArray("5");
    // The expected text holds the ids of the rows, not the rows themselves; the test reduces the
    // reply to the same form.
    QTest::newRow("set of rows") << QByteArray("POST") << "rpc/gw_items_above" << QByteArray(R"({"p_qty":1.9})")
                                 << QByteArray() << QByteArray(R"([2,4])");
    QTest::newRow("set as one object") << QByteArray("POST") << "rpc/gw_items_above" << QByteArray(R"({"p_qty":5})")
                                       << QByteArray("application/vnd.pgrst.object+json") << QByteArray("4");
    // 10:00 at +07:00 is the same instant as 03:00 at +00:00, and the function's reply gives it in
    // UTC.
    QTest::newRow("typed arguments") << QByteArray("POST") << "rpc/gw_echo"
                                     << QByteArray(R"({"p_ids":[3,1],"p_doc":{"k":[1,"x"]},"p_at":"2026-01-05T10:00:00+07:00"})")
                                     << QByteArray() << QByteArray(R"({"at":"2026-01-05T03:00:00+00:00","doc":{"k":[1,"x"]},"ids":[3,1]})");
    QTest::newRow("void") << QByteArray("POST") << "rpc/gw_rename" << QByteArray(R"({"p_id":3,"p_name":"Gamma2"})")
                          << QByteArray() << QByteArray("null");
}

void TestGatewayWrites::rpcCallsByNamedArguments() {
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, accept);
    QFETCH(QByteArray, expected);
    TestHttpClient::Headers headers;
    if (!accept.isEmpty()) headers.append({"Accept", accept});
    const auto r = send(method, path, body, headers);
    QVERIFY2(r.status == 200, r.body.constData());
    // A QJsonDocument holds an array or an object, so a bare 3 or null is wrapped in brackets to
    // be parsed and taken out again.
    const QJsonDocument got = QJsonDocument::fromJson("[" + r.body + "]");
    const QJsonValue value = got.array().first();
    if (path.startsWith(QLatin1String("rpc/gw_items_above"))) {
        QList<int> ids;
        if (value.isArray())
            for (const QJsonValue &row : value.toArray()) ids << row.toObject().value("id").toInt();
        else
            ids << value.toObject().value("id").toInt();
        QByteArrayList text;
        for (int id : ids) text << QByteArray::number(id);
        // Whether the reply was a list or one object is kept in the compared text: [2,4] against
        // 4. The order of the ids counts too.
        QCOMPARE(value.isArray() ? "[" + text.join(',') + "]" : text.join(','), expected);
        return;
    }
    // Compared as parsed JSON, so spacing and the order of keys make no difference.
    QCOMPARE(QJsonDocument::fromJson("[" + r.body + "]"), QJsonDocument::fromJson("[" + expected + "]"));
    // A void function answers null whether or not it did its work, so the row itself is checked.
    if (path.startsWith(QLatin1String("rpc/gw_rename")))
        QCOMPARE(count(QStringLiteral("gw_parents"), QStringLiteral("id = 3 AND name = 'Gamma2'")), 1);
}

void TestGatewayWrites::rpcRefusals_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("asMember");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("code");
    QTest::newRow("unknown function") << "rpc/gw_nothing" << QByteArray("{}") << false << 404 << "PGRST202";
    // Functions are looked up by name and argument names together, so a wrong or missing argument
    // means no function found, hence 404 and not 400.
    QTest::newRow("unknown argument") << "rpc/gw_add" << QByteArray(R"({"a":1,"c":2})") << false << 404 << "PGRST202";
    // b has a default but a does not, so giving only b matches nothing.
    QTest::newRow("missing argument") << "rpc/gw_add" << QByteArray(R"({"b":2})") << false << 404 << "PGRST202";
    QTest::newRow("raised error") << "rpc/gw_fail" << QByteArray("{}") << false << 400 << "P0001";
    QTest::newRow("bad argument value") << "rpc/gw_add" << QByteArray(R"({"a":"one"})") << false << 400 << "22P02";
    // The same 42501 becomes 401 for an anonymous caller, who could still sign in, and 403 for one
    // who has.
    QTest::newRow("no right, anonymous") << "rpc/gw_members_only" << QByteArray("{}") << false << 401 << "42501";
    QTest::newRow("no right, signed in") << "rpc/gw_guests_only" << QByteArray("{}") << true << 403 << "42501";
    QTest::newRow("body not an object") << "rpc/gw_add" << QByteArray("[1]") << false << 400 << "PGRST102";
}

void TestGatewayWrites::rpcRefusals() {
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    QFETCH(bool, asMember);
    QFETCH(int, status);
    QFETCH(QString, code);
    TestHttpClient::Headers headers;
    if (asMember) {
        // Signed by the backend itself and valid for ten minutes, so the token is accepted and the
        // refusal that follows is about rights.
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        const QString token = m_backend->signToken({{"sub", "00000000-0000-4000-8000-000000000001"}, {"role", "authenticated"},
                                                    {"aud", "authenticated"}, {"iat", now}, {"exp", now + 600}});
        headers.append({"Authorization", "Bearer " + token.toLatin1()});
    }
    const auto r = send("POST", path, body, headers);
    QCOMPARE(r.status, status);
    QCOMPARE(r.object().value("code").toString(), code);
    // Message and details raised inside the function must reach the caller as they were written.
    if (code == QLatin1String("P0001")) {
        QCOMPARE(r.object().value("message").toString(), QStringLiteral("GW_REFUSED"));
        QCOMPARE(r.object().value("details").toString(), QStringLiteral("refused on purpose"));
    }
}

// A function replaced since the gateway read its catalogue: the old argument names match no
// function any more, which answers as a missing function does.
void TestGatewayWrites::rpcOfAReplacedSignatureIsNotFound() {
    QVERIFY(m_db->exec(QStringLiteral("CREATE FUNCTION public.gw_renamed(a int) RETURNS int LANGUAGE sql AS $$ SELECT a $$")).ok);
    // In the catalogue once it is read again (at most once a second).
    QTRY_COMPARE_WITH_TIMEOUT(send("POST", QStringLiteral("rpc/gw_renamed"), R"({"a":1})").status, 200, 5000);
    // Dropped first because PostgreSQL does not let CREATE OR REPLACE rename an argument.
    QVERIFY(m_db->exec(QStringLiteral("DROP FUNCTION public.gw_renamed(int)")).ok);
    QVERIFY(m_db->exec(QStringLiteral("CREATE FUNCTION public.gw_renamed(b int) RETURNS int LANGUAGE sql AS $$ SELECT b $$")).ok);
    // Sent without a wait, so the gateway may still have the old argument in its catalogue and
    // pass the call on. The 404 is due either way.
    const auto stale = send("POST", QStringLiteral("rpc/gw_renamed"), R"({"a":1})");
    QCOMPARE(stale.status, 404);
    QCOMPARE(stale.object().value("code").toString(), QStringLiteral("PGRST202"));
    // Retried until the catalogue is read again and b is known; 2 is the argument handed back.
    QTRY_COMPARE_WITH_TIMEOUT(send("POST", QStringLiteral("rpc/gw_renamed"), R"({"b":2})").body, QByteArray("2"), 5000);
}

// A GET runs read-only, even when it calls a function that writes.
void TestGatewayWrites::readsCannotWrite() {
    // The same function succeeds by POST in rpcCallsByNamedArguments, so it is the method that
    // makes this fail. 25006 is PostgreSQL's code for a write in a read-only transaction.
    const auto r = send("GET", QStringLiteral("rpc/gw_rename?p_id=3&p_name=Gamma3"), {});
    QCOMPARE(r.status, 405);
    QCOMPARE(r.object().value("code").toString(), QStringLiteral("25006"));
    QCOMPARE(count(QStringLiteral("gw_parents"), QStringLiteral("name = 'Gamma3'")), 0);
}

MELVORA_BACKEND_TEST_MAIN(TestGatewayWrites)
#include "test_gateway_writes.moc"
