/*
 * Starts a backend with two owners, A and B, who have one store each, and sends it HTTP requests
 * to see what the gateway lets through. initTestCase builds the backend, the HTTP client, a direct
 * database session and the accounts, then signs A in, and the tests share these. Replies are
 * checked as the client gets them, while stored data is read back over the direct session. Order
 * counts, since Qt Test runs the slots as declared: the embed test expects A's first display name,
 * which the SQL text test later overwrites.
 */
#include "backend/gateway/jwt_codec.h"
#include "tests/support/backend/backend_fixture.h"
#include "tests/support/backend/test_http_client.h"
#include "tests/support/pg/pg_fixture.h"
#include "tests/support/pg/pg_session.h"

#include <QJsonDocument>
#include <QtTest>

namespace {

// The quote would end a string literal, the semicolon would start a second statement and the
// dashes would comment out what followed, so pasting this into SQL would show as an error or a
// missing table.
const QString kAttack = QStringLiteral("'; drop table stores; --");

// JWT parts are base64url without padding. A hand-made part in plain base64 could be refused for
// its spelling, and the test would then say nothing about signatures.
QByteArray b64(const QByteArray &raw) {
    return raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

}  // namespace

// Who may read and write what: token checks on every request, store isolation under row-level
// security, and request text that never becomes SQL.
class TestGatewaySecurity : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void tokensAreChecked_data();
    void tokensAreChecked();
    void storeTokenSeesOnlyItsStore();
    void storeTokenWritesNothingInAnotherStore();
    void embedsAcrossTheAccountTables();
    void requestTextNeverBecomesSql_data();
    void requestTextNeverBecomesSql();
    void storesTableSurvived();

private:
    TestHttpClient::Headers bearer(const QString &token, TestHttpClient::Headers extra = {}) const {
        extra.prepend({"Authorization", "Bearer " + token.toLatin1()});
        extra.prepend({"apikey", m_backend->anonKey().toLatin1()});
        return extra;
    }
    // Signs in with phone and password for one store. A reply without pos_jwt gives an empty
    // string, which initTestCase checks before a test uses the token.
    QString storeToken(const PgFixture::Account &who, const PgFixture::Store &store) {
        const auto r = m_http->postJson(QStringLiteral("/api/auth/pos-jwt"),
                                        {{"phone", who.phone}, {"password", who.password}, {"store_id", store.id}});
        return r.object().value("pos_jwt").toString();
    }
    // Reads a store's settings as one key-to-value object past the gateway, so two snapshots can
    // be compared whole. With no matching rows json_object_agg gives NULL, not an empty object.
    QJsonObject settingsOf(const QString &store) {
        return m_db->exec(QStringLiteral("SELECT json_object_agg(key, value) FROM app_settings WHERE store_id = $1"), {store})
            .object();
    }

    // These four are declared in the order they depend on each other. Destruction runs backwards,
    // so the fixture goes before the session it refers to, and the backend goes last.
    std::unique_ptr<BackendFixture> m_backend;
    std::unique_ptr<TestHttpClient> m_http;
    std::unique_ptr<PgSession> m_db;
    std::unique_ptr<PgFixture> m_people;
    PgFixture::Account m_ownerA, m_ownerB;
    PgFixture::Store m_storeA, m_storeB;
    QString m_tokenA;
};

void TestGatewaySecurity::initTestCase() {
    m_backend = std::make_unique<BackendFixture>();
    QVERIFY2(m_backend->isReady(), qPrintable(m_backend->error()));
    m_http = std::make_unique<TestHttpClient>(m_backend->baseUrl());
    m_db = std::make_unique<PgSession>(m_backend->conninfo());
    m_people = std::make_unique<PgFixture>(*m_db);
    m_ownerA = m_people->account(QStringLiteral("Chủ A"));
    m_ownerB = m_people->account(QStringLiteral("Chủ B"));
    m_storeA = m_people->store(m_ownerA, QStringLiteral("Quán A"));
    m_storeB = m_people->store(m_ownerB, QStringLiteral("Quán B"));
    // The later checks that public.stores holds 2 rows count on these being the only stores in the
    // database.
    QVERIFY(m_storeA.ok() && m_storeB.ok());
    m_tokenA = storeToken(m_ownerA, m_storeA);
    QVERIFY(!m_tokenA.isEmpty());
}

void TestGatewaySecurity::tokensAreChecked_data() {
    QTest::addColumn<QByteArray>("apikey");
    QTest::addColumn<QByteArray>("authorization");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("message");

    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const QByteArray anon = m_backend->anonKey().toLatin1();
    // Claims for owner A and store A, good for ten minutes. The expired, forged and service tokens
    // differ from this in one thing each, so a refusal points at that thing.
    const QJsonObject store{{"sub", m_ownerA.id}, {"role", "authenticated"}, {"aud", "authenticated"},
                            {"iss", "supabase"}, {"store_id", m_storeA.id}, {"iat", now}, {"exp", now + 600}};
    auto with = [](QJsonObject c, const char *key, const QJsonValue &v) {
        c.insert(QLatin1String(key), v);
        return c;
    };
    const QByteArray expired = m_backend->signToken(with(store, "exp", now - 1)).toLatin1();
    const QByteArray forged = JwtCodec(QByteArray(32, 'x')).sign(store).toLatin1();
    // Correctly signed and in date: the role claim alone has to get it refused.
    const QByteArray service = m_backend->signToken(with(store, "role", "service_role")).toLatin1();
    const QList<QByteArray> parts = m_tokenA.toLatin1().split('.');
    // A real header and signature around a payload that names store B. The signature was made over
    // the old payload, so it no longer matches.
    const QByteArray swapped = parts[0] + '.' +
                               b64(QJsonDocument(with(store, "store_id", m_storeB.id)).toJson(QJsonDocument::Compact)) + '.' + parts[2];
    const QByteArray none = b64(R"({"alg":"none","typ":"JWT"})") + '.' + parts[1] + '.';

    // An empty byte array means the header is not sent at all, and an empty message means the text
    // is not compared.
    QTest::newRow("no key at all") << QByteArray() << QByteArray() << 401 << "PGRST302" << "No API key found in request";
    QTest::newRow("anonymous key") << anon << QByteArray() << 200 << "" << "";
    QTest::newRow("anonymous bearer") << anon << "Bearer " + anon << 200 << "" << "";
    QTest::newRow("store token") << anon << "Bearer " + m_tokenA.toLatin1() << 200 << "" << "";
    // With a valid bearer token present the apikey is not what decides, so nonsense there changes
    // nothing.
    QTest::newRow("store token decides over a bad key") << QByteArray("nonsense") << "Bearer " + m_tokenA.toLatin1() << 200 << "" << "";
    QTest::newRow("key that is no token") << QByteArray("nonsense") << QByteArray() << 401 << "PGRST301" << "";
    QTest::newRow("expired") << anon << "Bearer " + expired << 401 << "PGRST301" << "JWT expired";
    QTest::newRow("signed with another secret") << anon << "Bearer " + forged << 401 << "PGRST301" << "";
    QTest::newRow("claims swapped") << anon << "Bearer " + swapped << 401 << "PGRST301" << "";
    QTest::newRow("alg none") << anon << "Bearer " + none << 401 << "PGRST301" << "";
    QTest::newRow("role not allowed") << anon << "Bearer " + service << 401 << "PGRST301" << "";
    // The scheme with nothing after it counts as no bearer token, so the caller is anonymous
    // rather than refused.
    QTest::newRow("empty bearer falls back to the key") << anon << QByteArray("Bearer ") << 200 << "" << "";
}

void TestGatewaySecurity::tokensAreChecked() {
    QFETCH(QByteArray, apikey);
    QFETCH(QByteArray, authorization);
    QFETCH(int, status);
    QFETCH(QString, code);
    QFETCH(QString, message);
    TestHttpClient::Headers headers;
    if (!apikey.isEmpty()) headers.append({"apikey", apikey});
    if (!authorization.isEmpty()) headers.append({"Authorization", authorization});
    // Each row is tried on a table read and on a function call, so a token refused on one route
    // cannot slip through on the other.
    for (const QString &path : {QStringLiteral("/supabase/rest/v1/app_versions?select=id"),
                                QStringLiteral("/supabase/rest/v1/rpc/has_user_quick_pin_v4")}) {
        const auto r = path.contains(QLatin1String("rpc/")) ? m_http->post(path, "{}", headers) : m_http->get(path, headers);
        if (status == 200) {
            // The anonymous caller has no right to the pin function: a database refusal, not a token one.
            QVERIFY2(r.status == 200 || (r.status == 401 && r.object().value("code") == "42501"), r.body.constData());
            continue;
        }
        QCOMPARE(r.status, status);
        QCOMPARE(r.object().value("code").toString(), code);
        if (!message.isEmpty()) QCOMPARE(r.object().value("message").toString(), message);
    }
}

void TestGatewaySecurity::storeTokenSeesOnlyItsStore() {
    // The request names no store, so it is the server that must narrow the rows to the one in the
    // token.
    const auto all = m_http->get(QStringLiteral("/supabase/rest/v1/app_settings?select=store_id,key"), bearer(m_tokenA));
    QCOMPARE(all.status, 200);
    // Without a minimum the loop below would also pass on an empty reply.
    QVERIFY(all.array().size() >= 4);
    for (const QJsonValue &row : all.array()) QCOMPARE(row["store_id"].toString(), m_storeA.id);

    // Naming the other store, in a filter or in the header the device sends, reads nothing.
    const QString other = QStringLiteral("/supabase/rest/v1/app_settings?store_id=eq.%1").arg(m_storeB.id);
    QCOMPARE(m_http->get(other, bearer(m_tokenA)).array().size(), 0);
    QCOMPARE(m_http->get(other, bearer(m_tokenA, {{"x-store-id", m_storeB.id.toLatin1()}})).array().size(), 0);
    QCOMPARE(m_http->get(QStringLiteral("/supabase/rest/v1/stores?id=eq.%1").arg(m_storeB.id), bearer(m_tokenA)).array().size(), 0);
    const auto counted = m_http->get(other, bearer(m_tokenA, {{"Prefer", "count=exact"}}));
    QCOMPARE(counted.header("content-range"), QByteArray("*/0"));
}

void TestGatewaySecurity::storeTokenWritesNothingInAnotherStore() {
    // Taken before the attempts and compared at the end. It must not be empty, or losing the rows
    // to the DELETE would go unnoticed.
    const QJsonObject before = settingsOf(m_storeB.id);
    QVERIFY(!before.isEmpty());
    const QString other = QStringLiteral("/supabase/rest/v1/app_settings?store_id=eq.%1").arg(m_storeB.id);

    // Row-level security hides the other store's rows, so the filter matches none: the answer is a
    // 200 with an empty list, not an error.
    const auto patched = m_http->send("PATCH", other, bearer(m_tokenA, {{"Prefer", "return=representation"}}), R"({"value":"hacked"})");
    QCOMPARE(patched.status, 200);
    QCOMPARE(patched.array().size(), 0);
    const auto deleted = m_http->send("DELETE", other, bearer(m_tokenA, {{"Prefer", "return=representation"}}));
    QCOMPARE(deleted.status, 200);
    QCOMPARE(deleted.array().size(), 0);

    const QByteArray row = QJsonDocument(QJsonObject{{"store_id", m_storeB.id}, {"key", "tax_rate"}, {"value", "99"}})
                               .toJson(QJsonDocument::Compact);
    // Unlike an update, an insert has no existing row to hide, so the policy refuses the new row
    // itself with 42501, given as 403 to a signed-in caller.
    const auto inserted = m_http->post(QStringLiteral("/supabase/rest/v1/app_settings"), row, bearer(m_tokenA));
    QCOMPARE(inserted.status, 403);
    QCOMPARE(inserted.object().value("code").toString(), QStringLiteral("42501"));
    const auto upserted = m_http->post(QStringLiteral("/supabase/rest/v1/app_settings?on_conflict=store_id,key"), row,
                                       bearer(m_tokenA, {{"Prefer", "resolution=merge-duplicates"}}));
    QVERIFY2(upserted.status == 403 || upserted.status == 409, upserted.body.constData());

    QCOMPARE(settingsOf(m_storeB.id), before);
}

void TestGatewaySecurity::embedsAcrossTheAccountTables() {
    const auto r = m_http->get(QStringLiteral("/supabase/rest/v1/store_members?select=role,is_owner,"
                                              "stores(id,name,store_code),user_accounts(id,display_name,phone)"),
                               bearer(m_tokenA));
    QCOMPARE(r.status, 200);
    QCOMPARE(r.array().size(), 1);
    const QJsonObject member = r.array().first().toObject();
    QCOMPARE(member.value("stores").toObject().value("id").toString(), m_storeA.id);
    QCOMPARE(member.value("stores").toObject().value("store_code").toString(), m_storeA.code);
    // Holds only while requestTextNeverBecomesSql has not yet run, as its last row renames owner
    // A.
    QCOMPARE(member.value("user_accounts").toObject().value("display_name").toString(), QStringLiteral("Chủ A"));
    QCOMPARE(member.value("is_owner").toBool(), true);

    // The same relation from the other side: a store can have many members, so the embed, renamed
    // to members, is an array even for one.
    const auto reverse = m_http->get(QStringLiteral("/supabase/rest/v1/stores?select=name,members:store_members(role)"),
                                     bearer(m_tokenA));
    QCOMPARE(reverse.status, 200);
    QCOMPARE(reverse.array().first().toObject().value("members").toArray().size(), 1);
}

void TestGatewaySecurity::requestTextNeverBecomesSql_data() {
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    // The caller's display name after the request, where it writes one.
    QTest::addColumn<QString>("displayName");
    const QString a = QString::fromLatin1(TestHttpClient::encode(kAttack));
    const QString rest = QStringLiteral("/supabase/rest/v1/");
    // The first three rows put the text where a value belongs: it is compared as plain text and
    // matches no store.
    QTest::newRow("text filter value is data") << QByteArray("GET") << rest + "stores?name=eq." + a << QByteArray() << 200 << QString();
    QTest::newRow("like value is data") << QByteArray("GET") << rest + "stores?name=like.*" + a << QByteArray() << 200 << QString();
    QTest::newRow("or value is data") << QByteArray("GET") << rest + "stores?or=(name.eq." + TestHttpClient::encode("\"" + kAttack + "\"") + ",name.eq.x)" << QByteArray() << 200 << QString();
    QTest::newRow("uuid filter value") << QByteArray("GET") << rest + "stores?id=eq." + a << QByteArray() << 400 << QString();
    QTest::newRow("in list value") << QByteArray("GET") << rest + "stores?id=in.(" + TestHttpClient::encode("x');drop table stores;--") + ")" << QByteArray() << 400 << QString();
    // The text now stands where a name belongs: unknown columns give 400, unknown tables and
    // functions 404.
    QTest::newRow("filter column") << QByteArray("GET") << rest + "stores?" + a + "=eq.1" << QByteArray() << 400 << QString();
    QTest::newRow("select column") << QByteArray("GET") << rest + "stores?select=" + a << QByteArray() << 400 << QString();
    QTest::newRow("quoted select column") << QByteArray("GET") << rest + "stores?select=" + TestHttpClient::encode("\"" + kAttack + "\"") << QByteArray() << 400 << QString();
    QTest::newRow("order column") << QByteArray("GET") << rest + "stores?order=" + a << QByteArray() << 400 << QString();
    QTest::newRow("embed name") << QByteArray("GET") << rest + "stores?select=id," + TestHttpClient::encode("x; drop table stores(id)") << QByteArray() << 400 << QString();
    QTest::newRow("table name") << QByteArray("GET") << rest + TestHttpClient::encode("stores; drop table stores; --") << QByteArray() << 404 << QString();
    QTest::newRow("function name") << QByteArray("POST") << rest + "rpc/" + TestHttpClient::encode("now(); drop table stores; --") << QByteArray("{}") << 404 << QString();
    QTest::newRow("body key") << QByteArray("POST") << rest + "app_settings" << QByteArray(R"({"key; drop table stores; --":"x"})") << 400 << QString();
    QTest::newRow("on_conflict column") << QByteArray("POST") << rest + "app_settings?on_conflict=" + a
                                        << QByteArray(R"({"key":"k","value":"v"})") << 400 << QString();
    // Written to close a named-argument call early if keys were pasted into it. No function takes
    // an argument of that name, so the call finds none and gets 404.
    QTest::newRow("rpc argument name") << QByteArray("POST") << rest + "rpc/create_store_with_owner_v4"
                                       << QByteArray(R"({"p_store_name => 'x'); drop table stores; --":"x"})") << 404 << QString();
    // The one row that changes data. The expected name is trimmed, which leaves this text as it is
    // because it has no outer spaces.
    QTest::newRow("rpc argument value is data") << QByteArray("POST") << rest + "rpc/update_my_display_name_v4"
                                                << QJsonDocument(QJsonObject{{"p_display_name", kAttack}}).toJson() << 200
                                                << kAttack.trimmed();
}

void TestGatewaySecurity::requestTextNeverBecomesSql() {
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, displayName);
    // A resolution makes on_conflict count (it is ignored on a plain insert and on reads).
    const auto r = m_http->send(method, path, bearer(m_tokenA, {{"Prefer", "resolution=merge-duplicates"}}), body);
    QVERIFY2(r.status == status, r.body.constData());
    if (status == 200 && method == "GET") QCOMPARE(r.array().size(), 0);
    if (status != 200) QVERIFY(!r.object().value("code").toString().isEmpty());
    // Each attack, run alone too, leaves the stores where they were.
    QCOMPARE(m_db->exec(QStringLiteral("SELECT count(*) FROM public.stores")).scalar().toInt(), 2);
    // Stored as the text it was.
    if (!displayName.isNull())
        QCOMPARE(m_db->exec(QStringLiteral("SELECT display_name FROM user_accounts WHERE id = $1"), {m_ownerA.id}).scalar().toString(),
                 displayName);
}

void TestGatewaySecurity::storesTableSurvived() {
    // to_regclass gives NULL for a missing table where a plain query would raise an error.
    // Declared last, so it looks at the table after the requests above.
    QCOMPARE(m_db->exec(QStringLiteral("SELECT to_regclass('public.stores') IS NOT NULL")).scalar().toBool(), true);
    QCOMPARE(m_db->exec(QStringLiteral("SELECT count(*) FROM public.stores")).scalar().toInt(), 2);
}

MELVORA_BACKEND_TEST_MAIN(TestGatewaySecurity)
#include "test_gateway_security.moc"
