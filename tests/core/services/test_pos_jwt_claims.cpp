/*
 * Checks the rules by which the POS token service accepts or refuses a token, along with its small
 * stateless helpers. Most token rows start from a well-formed set of claims, change one or two
 * entries through edited(), sign the result into a token with the fixture and ask the static
 * validators. ScopedTestClock is created before the claims are built, so the token times and the
 * service's idea of now come from the same clock and limits can be tested to the second. The later
 * tests cover base addresses, the client label, which failures count as passing, and the outcome
 * names.
 */
#include <QCoreApplication>
#include <QtTest>

#include "auth_fixture.h"
#include "core/services/pos_jwt_auth_service.h"

using namespace authtest;

namespace {

// A claims object edited by a row: `set` overrides entries, `drop` removes them. Times in `set`
// given as {"$now": offset} become now + offset on the test clock.
QJsonObject edited(QJsonObject claims, const QJsonObject &set, const QStringList &drop) {
    // Overrides go in before removals, so a key named in both `set` and `drop` ends up missing.
    for (auto it = set.begin(); it != set.end(); ++it) {
        QJsonValue v = it.value();
        // The offset is resolved here, when the test body runs, because the data function runs
        // before the test clock exists. With now = 1000, at(30) becomes 1030. An object without
        // "$now" is inserted unchanged.
        if (v.isObject() && v.toObject().contains("$now"))
            v = double(nowSecs() + v.toObject().value("$now").toInteger());
        claims.insert(it.key(), v);
    }
    for (const QString &k : drop) claims.remove(k);
    return claims;
}

// Marks a time relative to now for edited(); a negative offset lies in the past.
QJsonObject at(qint64 offset) { return QJsonObject{{"$now", offset}}; }

// The payload goes in as given, without encoding, so a caller can pass text that is not valid
// base64url. Header and signature are well-formed filler, which leaves the payload as the part
// under test.
QString withPayload(const QByteArray &payload) {
    return QString::fromLatin1(b64url("{}") + '.' + payload + '.' + b64url("sig"));
}

}  // namespace

class TestPosJwtClaims : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void storeToken_data() {
        QTest::addColumn<QJsonObject>("set");
        QTest::addColumn<QStringList>("drop");
        QTest::addColumn<QString>("expectedStore");  // "<null>" for none
        QTest::addColumn<bool>("valid");
        const QString none = "<null>";
        QTest::newRow("well formed") << QJsonObject{} << QStringList{} << none << true;
        // A store token needs more than 30 seconds left: exactly 30 is refused and 31 is accepted.
        QTest::newRow("exp now+30") << QJsonObject{{"exp", at(30)}} << QStringList{} << none << false;
        QTest::newRow("exp now+31") << QJsonObject{{"exp", at(31)}} << QStringList{} << none << true;
        // The time claims must be whole JSON numbers. Digits in a string and a fraction are both
        // refused, not converted.
        QTest::newRow("exp as text") << QJsonObject{{"exp", "4102444800"}} << QStringList{} << none << false;
        QTest::newRow("exp fractional") << QJsonObject{{"exp", 4102444800.5}} << QStringList{} << none << false;
        QTest::newRow("exp missing") << QJsonObject{} << QStringList{"exp"} << none << false;
        // A token may claim to be issued up to 300 seconds ahead of the local clock, which allows
        // for clocks that disagree. The nbf rows below use the same limit.
        QTest::newRow("iat now+300") << QJsonObject{{"iat", at(300)}} << QStringList{} << none << true;
        QTest::newRow("iat now+301") << QJsonObject{{"iat", at(301)}} << QStringList{} << none << false;
        QTest::newRow("iat missing") << QJsonObject{} << QStringList{"iat"} << none << false;
        // Both times are now + 100, inside the 300 second allowance for iat and beyond the 30
        // seconds needed for exp. What fails is the order: exp has to be later than iat.
        QTest::newRow("iat equals exp") << QJsonObject{{"iat", at(100)}, {"exp", at(100)}} << QStringList{} << none << false;
        QTest::newRow("nbf now+300") << QJsonObject{{"nbf", at(300)}} << QStringList{} << none << true;
        QTest::newRow("nbf now+301") << QJsonObject{{"nbf", at(301)}} << QStringList{} << none << false;
        QTest::newRow("nbf as text") << QJsonObject{{"nbf", "0"}} << QStringList{} << none << false;
        // The audience may be a string or a list. In a list it is enough that one entry is
        // "authenticated".
        QTest::newRow("aud list with authenticated")
            << QJsonObject{{"aud", QJsonArray{"anon", "authenticated"}}} << QStringList{} << none << true;
        QTest::newRow("aud list without authenticated")
            << QJsonObject{{"aud", QJsonArray{"anon", "service"}}} << QStringList{} << none << false;
        QTest::newRow("aud anon") << QJsonObject{{"aud", "anon"}} << QStringList{} << none << false;
        QTest::newRow("aud missing") << QJsonObject{} << QStringList{"aud"} << none << false;
        QTest::newRow("sub numeric") << QJsonObject{{"sub", 42}} << QStringList{} << none << false;
        // A subject of blanks counts as missing, as does a store_id of blanks further down.
        QTest::newRow("sub blank") << QJsonObject{{"sub", "   "}} << QStringList{} << none << false;
        QTest::newRow("jti missing") << QJsonObject{} << QStringList{"jti"} << none << false;
        // Blanks around the role are trimmed before the comparison.
        QTest::newRow("role padded") << QJsonObject{{"role", " authenticated "}} << QStringList{} << none << true;
        QTest::newRow("role anon") << QJsonObject{{"role", "anon"}} << QStringList{} << none << false;
        QTest::newRow("iss other") << QJsonObject{{"iss", "someone"}} << QStringList{} << none << false;
        QTest::newRow("store_id missing") << QJsonObject{} << QStringList{"store_id"} << none << false;
        QTest::newRow("store_id blank") << QJsonObject{{"store_id", "  "}} << QStringList{} << none << false;
        QTest::newRow("store_id numeric") << QJsonObject{{"store_id", 7}} << QStringList{} << none << false;
        QTest::newRow("expected store matches") << QJsonObject{} << QStringList{} << QString("store-a") << true;
        // The expected store is trimmed before it is compared with the claim.
        QTest::newRow("expected store padded") << QJsonObject{} << QStringList{} << QString(" store-a ") << true;
        QTest::newRow("expected store differs") << QJsonObject{} << QStringList{} << QString("store-b") << false;
        // A blank expected store means that no particular store is required, the same as none at
        // all; it does not demand a blank store_id.
        QTest::newRow("expected store blank") << QJsonObject{} << QStringList{} << QString("  ") << true;
    }
    void storeToken() {
        QFETCH(QJsonObject, set);
        QFETCH(QStringList, drop);
        QFETCH(QString, expectedStore);
        QFETCH(bool, valid);
        ScopedTestClock clock;
        // The starting claims are valid for store-a with an hour left, so a refusal comes from the
        // row's own change.
        const QString jwt = jwtOf(edited(storeClaims("store-a", 3600), set, drop));
        // The marker keeps "no expected store" apart from a blank one, which has its own row.
        const std::optional<QString> expected =
            expectedStore == "<null>" ? std::nullopt : std::optional<QString>(expectedStore);
        QCOMPARE(PosJwtAuthService::isTokenValid(jwt, expected), valid);
    }

    void onboardingToken_data() {
        QTest::addColumn<QJsonObject>("set");
        QTest::addColumn<QStringList>("drop");
        QTest::addColumn<bool>("valid");
        QTest::newRow("well formed") << QJsonObject{} << QStringList{} << true;
        // The lifetime is exp minus iat, here 1700 - (-100) = 1800 seconds, the longest accepted.
        // The next row moves iat back by one second to reach 1801.
        QTest::newRow("lifetime 1800") << QJsonObject{{"iat", at(-100)}, {"exp", at(1700)}} << QStringList{} << true;
        QTest::newRow("lifetime 1801") << QJsonObject{{"iat", at(-101)}, {"exp", at(1700)}} << QStringList{} << false;
        // The lifetime is only 90 seconds, so this row fails on the time left: onboarding tokens
        // also need more than 30 seconds.
        QTest::newRow("exp now+30") << QJsonObject{{"iat", at(-60)}, {"exp", at(30)}} << QStringList{} << false;
        // An onboarding token must not name a store. The null in the next row counts as no store,
        // so it is accepted.
        QTest::newRow("carries a store") << QJsonObject{{"store_id", "store-a"}} << QStringList{} << false;
        QTest::newRow("store null") << QJsonObject{{"store_id", QJsonValue::Null}} << QStringList{} << true;
        QTest::newRow("token_use padded") << QJsonObject{{"token_use", " onboarding "}} << QStringList{} << true;
        QTest::newRow("token_use other") << QJsonObject{{"token_use", "store"}} << QStringList{} << false;
        QTest::newRow("token_use missing") << QJsonObject{} << QStringList{"token_use"} << false;
        QTest::newRow("aud list") << QJsonObject{{"aud", QJsonArray{"authenticated"}}} << QStringList{} << true;
        QTest::newRow("iss other") << QJsonObject{{"iss", "x"}} << QStringList{} << false;
    }
    void onboardingToken() {
        QFETCH(QJsonObject, set);
        QFETCH(QStringList, drop);
        QFETCH(bool, valid);
        ScopedTestClock clock;
        const QString jwt = jwtOf(edited(onboardingClaims("user-1", 1800), set, drop));
        QCOMPARE(PosJwtAuthService::isOnboardingTokenValid(jwt), valid);
        // Without a store claim an onboarding token is never a store token.
        if (!set.contains("store_id") || set.value("store_id").isNull()) QVERIFY(!PosJwtAuthService::isTokenValid(jwt));
    }

    void unreadableTokens_data() {
        QTest::addColumn<QString>("jwt");
        QTest::newRow("empty") << QString();
        QTest::newRow("blank") << QString("   ");
        QTest::newRow("two parts") << QString("a.b");
        QTest::newRow("four parts") << QString("a.b.c.d");
        // The character @ is in neither base64 alphabet, so decoding has to be strict. A lenient
        // decoder would skip it and go on with an empty payload.
        QTest::newRow("not base64") << withPayload("@@@@");
        // Five characters leave a remainder of 1 when divided by 4, which no base64 text can have,
        // since a single character carries just 6 bits.
        QTest::newRow("impossible length") << withPayload("abcde");
        // The payload decodes and parses, but claims have to be a JSON object.
        QTest::newRow("json array") << withPayload(b64url("[1,2]"));
        QTest::newRow("not json") << withPayload(b64url("hello"));
        // The bytes ff and fe do not occur in valid UTF-8, so the payload is refused even though
        // its JSON frame is intact.
        QTest::newRow("bad utf8") << withPayload(b64url("{\"sub\":\"\xff\xfe\"}"));
    }
    void unreadableTokens() {
        QFETCH(QString, jwt);
        ScopedTestClock clock;
        QVERIFY(!PosJwtAuthService::isTokenValid(jwt));
        QVERIFY(!PosJwtAuthService::isOnboardingTokenValid(jwt));
        // Unreadable input gives no value, which callers can tell apart from a token with 0
        // seconds left or an empty subject.
        QCOMPARE(PosJwtAuthService::secondsUntilExpiry(jwt), std::nullopt);
        QCOMPARE(PosJwtAuthService::readTokenSubject(jwt), std::nullopt);
    }

    void paddedPayloadAndSurroundingBlanksAreRead() {
        ScopedTestClock clock;
        const QString jwt = storeJwt("store-a", 3600);
        const QStringList parts = jwt.split('.');
        // JWT parts normally omit the trailing = signs. They are put back until the length is a
        // multiple of 4, so a part of 10 characters gains two.
        QString padded = parts[1];
        while (padded.size() % 4) padded += '=';
        // The blanks and the newline around the whole token must be trimmed before it is split and
        // decoded.
        QVERIFY(PosJwtAuthService::isTokenValid("  " + parts[0] + '.' + padded + '.' + parts[2] + "\n"));
    }

    void secondsUntilExpiryAndSubject() {
        ScopedTestClock clock;
        QJsonObject c = storeClaims("store-a", 5000);
        c.insert("sub", "  user-9  ");
        const QString jwt = jwtOf(c);
        // The time left is counted to exp itself; the 30 second margin of the validators is not
        // taken off.
        QCOMPARE(PosJwtAuthService::secondsUntilExpiry(jwt), std::optional<qint64>(5000));
        QCOMPARE(PosJwtAuthService::readTokenSubject(jwt), std::optional<QString>("user-9"));
        // 6000 seconds pass for a token that had 5000 left, so the answer is -1000. It is not
        // clamped to 0, and the caller can see how long ago the token ran out.
        clock->advance(std::chrono::seconds(6000));
        QCOMPARE(PosJwtAuthService::secondsUntilExpiry(jwt), std::optional<qint64>(-1000));
        // An expired token still has a readable subject.
        QCOMPARE(PosJwtAuthService::readTokenSubject(jwt), std::optional<QString>("user-9"));

        // Each reader depends on its own claim: text in exp leaves no expiry, and a subject of
        // blanks leaves no subject.
        c.insert("exp", "soon");
        c.insert("sub", "   ");
        QCOMPARE(PosJwtAuthService::secondsUntilExpiry(jwtOf(c)), std::nullopt);
        QCOMPARE(PosJwtAuthService::readTokenSubject(jwtOf(c)), std::nullopt);
    }

    // A base address has to be a bare origin: scheme, host and optional port. Plain http is
    // accepted for the loopback names and addresses, https for other hosts too.
    void isConfigured_data() {
        QTest::addColumn<QString>("baseUrl");
        QTest::addColumn<bool>("configured");
        QTest::newRow("https origin") << QString("https://pos.melvora.vn") << true;
        QTest::newRow("https with port") << QString("https://pos.melvora.vn:8443") << true;
        QTest::newRow("trailing slashes") << QString("https://pos.melvora.vn//") << true;
        QTest::newRow("http loopback v4") << QString("http://127.0.0.1:54321") << true;
        QTest::newRow("http loopback 127/8") << QString("http://127.4.5.6") << true;
        QTest::newRow("http loopback v6") << QString("http://[::1]:8080") << true;
        QTest::newRow("http localhost") << QString("http://localhost") << true;
        QTest::newRow("http LOCALHOST") << QString("http://LOCALHOST:9000") << true;
        QTest::newRow("http other host") << QString("http://example.com") << false;
        // A private network address is still another machine, so it needs https.
        QTest::newRow("http private address") << QString("http://192.168.1.10") << false;
        // The host must equal localhost. A test for the beginning of the name would let this one
        // through.
        QTest::newRow("http localhost lookalike") << QString("http://localhost.example.com") << false;
        QTest::newRow("path") << QString("https://pos.melvora.vn/api") << false;
        QTest::newRow("query") << QString("https://pos.melvora.vn?x=1") << false;
        QTest::newRow("fragment") << QString("https://pos.melvora.vn#top") << false;
        QTest::newRow("user information") << QString("https://user:pw@pos.melvora.vn") << false;
        // User information is refused even where plain http is otherwise accepted.
        QTest::newRow("user information loopback") << QString("http://user@127.0.0.1") << false;
        QTest::newRow("other scheme") << QString("ftp://pos.melvora.vn") << false;
        QTest::newRow("no host") << QString("https://") << false;
        QTest::newRow("empty") << QString() << false;
    }
    void isConfigured() {
        QFETCH(QString, baseUrl);
        QFETCH(bool, configured);
        QCOMPARE(PosJwtAuthService::isConfiguredBaseUrl(baseUrl), configured);
        AuthFixture f;
        // The static check and a service built with the same address must agree.
        QCOMPARE(f.serviceAt(baseUrl).isConfigured(), configured);
    }

    void baseUrlLosesTrailingSlashes() {
        AuthFixture f;
        PosJwtAuthService service = f.serviceAt(QString("https://pos.melvora.vn///"));
        QCOMPARE(service.baseUrl(), QString("https://pos.melvora.vn"));
    }

    void clientLabelReadsVersionOnceKnown() {
        AuthFixture f;
        // The application version and the buildNumber property belong to the whole process, so
        // they are put back at the end for the tests that follow.
        const QString oldVersion = QCoreApplication::applicationVersion();
        QCoreApplication::setApplicationVersion(QString());
        // With no version set there is no label. This empty answer is not kept, or the next call
        // would miss the version set below.
        QCOMPARE(runNow(f.service().clientLabel()), std::nullopt);

        QCoreApplication::setApplicationVersion("1.4.2");
        QCoreApplication::instance()->setProperty("buildNumber", "57");
        // The label joins the platform, the version and the build number, the last after a plus
        // sign.
        QCOMPARE(runNow(f.service().clientLabel()), std::optional<QString>("windows 1.4.2+57"));

        // Kept for the root once read.
        QCoreApplication::setApplicationVersion("9.9.9");
        QCOMPARE(runNow(f.service().clientLabel()), std::optional<QString>("windows 1.4.2+57"));
        QCoreApplication::setApplicationVersion(oldVersion);
        // Setting an invalid QVariant removes the dynamic property again.
        QCoreApplication::instance()->setProperty("buildNumber", QVariant());
    }

    void transientFailures_data() {
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<bool>("transient");
        // Success is looked at first, so the status of 500 does not matter here.
        QTest::newRow("success") << QJsonObject{{"success", true}, {"status", 500}} << false;
        QTest::newRow("network") << QJsonObject{{"success", false}, {"status", 500}, {"error", "NETWORK_ERROR"}} << true;
        // This error code makes the failure transient by itself, although a 400 would not suggest
        // it.
        QTest::newRow("rpc unavailable") << QJsonObject{{"success", false}, {"status", 400}, {"error", "AUTH_RPC_UNAVAILABLE"}} << true;
        QTest::newRow("502 without code") << QJsonObject{{"success", false}, {"status", 502}} << true;
        // The error code outweighs the status: a server without its configuration will not recover
        // through another try, unlike the bare 502 above.
        QTest::newRow("503 not configured")
            << QJsonObject{{"success", false}, {"status", 503}, {"error", "POS_JWT_NOT_CONFIGURED"}} << false;
        QTest::newRow("401") << QJsonObject{{"success", false}, {"status", 401}, {"error", "INVALID_CREDENTIALS"}} << false;
        // A status in a string is not read as a number, so this is not taken for a server error.
        QTest::newRow("status as text") << QJsonObject{{"success", false}, {"status", "503"}} << false;
    }
    void transientFailures() {
        QFETCH(QJsonObject, answer);
        QFETCH(bool, transient);
        QCOMPARE(PosJwtAuthService::isTransientAuthFailure(answer), transient);
    }

    // The names carry the type as a prefix, and they are what the refresh tests print when a
    // comparison fails.
    void outcomeText() {
        QCOMPARE(posRefreshOutcomeName(PosRefreshOutcome::noRefreshToken), QString("PosRefreshOutcome.noRefreshToken"));
        QCOMPARE(posRefreshOutcomeName(PosRefreshOutcome::refreshed), QString("PosRefreshOutcome.refreshed"));
    }
};

QTEST_GUILESS_MAIN(TestPosJwtClaims)
#include "test_pos_jwt_claims.moc"
