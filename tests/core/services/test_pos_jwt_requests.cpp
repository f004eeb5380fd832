/*
 * Checks with Qt Test how PosJwtAuthService logs in to a store, gets an onboarding token,
 * exchanges that for a store token, revokes the refresh token, and reads or clears what is stored.
 * A test builds its own AuthFixture, seeds the token store, scripts the server's answer before
 * starting the call, then compares the returned JSON, the recorded request, the stored keys and
 * the token the back-end client carries. The active onboarding token outlives a single f.service()
 * call, so what one call sets the next can read. Retry gaps and expiry are reached by advancing
 * the fixture's clock, so no test has to wait in real time.
 */
#include <QCoreApplication>
#include <QtTest>

#include "auth_fixture.h"

using namespace authtest;
using namespace std::chrono_literals;

namespace {

// Keys of the token store. The store token and its refresh token are dropped together when a
// session is cleared, while the onboarding token has its own lifetime.
const QString kJwtKey = "pos_supabase_jwt";
const QString kRefreshKey = "pos_refresh_token";
const QString kOnboardingKey = "pos_supabase_onboarding_jwt";

// Builds the complete failure answer. Tests compare whole objects, so an extra or missing member
// fails them just as a wrong value does.
QJsonObject expectFailure(int status, const QString &error, const QString &message) {
    return QJsonObject{{"success", false}, {"status", status}, {"error", error}, {"message", message}};
}

}  // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data fills the table for the
// slot of the same name, which then runs once per row with a fresh fixture.
class TestPosJwtRequests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs once before the first test. The version and build number set here end up in
    // client_label, which the request tests expect as "windows 2.3.0+41", so changing either value
    // breaks those body comparisons.
    void initTestCase() {
        QCoreApplication::setApplicationVersion("2.3.0");
        QCoreApplication::instance()->setProperty("buildNumber", "41");
    }

    // --- requestPosJwt ------------------------------------------------------------------------

    void posJwtSendsTrimmedFieldsAndKeepsTheRefreshTokenToItself() {
        // The phone, password and store id are passed with blanks around them, and the expected
        // body holds them without, so the password is trimmed as well.
        AuthFixture f;
        const QString jwt = storeJwt("store-a");
        f.maker->replyJson(200, {{"success", true}, {"pos_jwt", jwt}, {"refresh_token", "mvr_first"}, {"user_id", "u1"}});

        const QJsonObject result = runNow(f.service().requestPosJwt(" 0901 ", " secret ", " store-a "));

        QCOMPARE(f.maker->requests.size(), 1);
        const HttpRequest &req = f.maker->requests[0];
        QCOMPARE(req.method, QByteArray("POST"));
        QCOMPARE(req.url.toString(), kMaker + "/api/auth/pos-jwt");
        QCOMPARE(req.headers.value("Content-Type"), QString("application/json"));
        QCOMPARE(req.timeout, std::chrono::milliseconds(10s));
        // Compares the whole body as a JSON object: member order is irrelevant, but an additional
        // field would fail the test.
        QCOMPARE(f.maker->bodyOf(0), (QJsonObject{{"phone", "0901"},
                                                  {"password", "secret"},
                                                  {"store_id", "store-a"},
                                                  {"supports_refresh", true},
                                                  {"client_label", "windows 2.3.0+41"}}));

        // The server's answer is passed on with user_id but without refresh_token. That token goes
        // to the store alone, so callers never see it.
        QCOMPARE(result, (QJsonObject{{"success", true}, {"pos_jwt", jwt}, {"user_id", "u1"}}));
        QCOMPARE(f.store->values.value(kJwtKey), jwt);
        QCOMPARE(f.store->values.value(kRefreshKey), QString("mvr_first"));
        // The new token must reach the client in three places: its current token, the bearer of
        // REST calls and the realtime connection.
        QCOMPARE(f.currentJwt(), std::optional<QString>(jwt));
        QCOMPARE(f.restBearer(), "Bearer " + jwt);
        QCOMPARE(f.realtimeToken(), jwt);
    }

    // Covers what a successful login does with an older refresh token. It is replaced by a token
    // starting with "mvr_" and otherwise removed, so "mvr_old" survives in none of the rows.
    void posJwtRefreshTokenOfTheResponse_data() {
        QTest::addColumn<QJsonValue>("refreshToken");  // Undefined: not in the response
        QTest::addColumn<QString>("stored");            // empty: nothing stored
        QTest::newRow("rotated") << QJsonValue("mvr_new") << QString("mvr_new");
        QTest::newRow("without the prefix") << QJsonValue("abc_new") << QString();
        QTest::newRow("not text") << QJsonValue(12) << QString();
        QTest::newRow("absent") << QJsonValue(QJsonValue::Undefined) << QString();
    }
    void posJwtRefreshTokenOfTheResponse() {
        QFETCH(QJsonValue, refreshToken);
        QFETCH(QString, stored);
        AuthFixture f;
        f.store->values.insert(kRefreshKey, "mvr_old");
        QJsonObject body{{"success", true}, {"pos_jwt", storeJwt("store-a")}};
        // For the Undefined row the member is left out, so the answer has no refresh_token at all.
        if (!refreshToken.isUndefined()) body.insert("refresh_token", refreshToken);
        f.maker->replyJson(200, body);

        const QJsonObject result = runNow(f.service().requestPosJwt("0901", "pw", "store-a"));

        QCOMPARE(result.value("success"), QJsonValue(true));
        QVERIFY(!result.contains("refresh_token"));
        QCOMPARE(f.store->values.value(kRefreshKey), stored);
        // value() also gives an empty string for a missing key, so the key itself is checked: an
        // empty "stored" column means that the key must be gone, not that it holds an empty text.
        QCOMPARE(f.store->values.contains(kRefreshKey), !stored.isEmpty());
        // An unusable refresh token does not make the login fail; the store token is still kept.
        QVERIFY(f.store->values.contains(kJwtKey));
    }

    // A failed login either leaves the earlier session untouched or wipes it. Local refusals,
    // non-JSON answers, server refusals and a success without a token keep it; network errors,
    // unreadable JSON, a token for the wrong store and failures while applying the new token clear
    // it.
    void posJwtFailures_data() {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QJsonObject>("expected");
        QTest::addColumn<bool>("tokensCleared");
        QTest::newRow("not configured")
            << "not configured"
            << expectFailure(503, "POS_JWT_NOT_CONFIGURED", "Máy chủ POS JWT chưa được cấu hình cho bản phát hành này")
            << false;
        QTest::newRow("blank store")
            << "blank store" << expectFailure(400, "INVALID_CREDENTIALS", "Số điện thoại, mật khẩu và cửa hàng là bắt buộc")
            << false;
        QTest::newRow("network") << "network" << expectFailure(500, "NETWORK_ERROR", "Kết nối máy chủ xác thực bị gián đoạn")
                                 << true;
        QTest::newRow("json type, broken body")
            << "broken json" << expectFailure(500, "NETWORK_ERROR", "Kết nối máy chủ xác thực bị gián đoạn") << true;
        QTest::newRow("html answer") << "html" << expectFailure(502, "INVALID_CONTENT_TYPE", "Server response is not JSON")
                                     << false;
        QTest::newRow("server refusal")
            << "refusal" << expectFailure(403, "STORE_MEMBERSHIP_FORBIDDEN", "Bạn không thuộc cửa hàng này") << false;
        // With no code or message in the answer, the service fills in its own defaults but keeps
        // the HTTP status, here 401.
        QTest::newRow("refusal without code")
            << "bare refusal" << expectFailure(401, "INVALID_CREDENTIALS", "Xác thực tài khoản thất bại") << false;
        QTest::newRow("token of another store")
            << "other store" << expectFailure(502, "INVALID_TOKEN_RESPONSE", "Máy chủ trả về phiên cửa hàng không hợp lệ")
            << true;
        // The status is taken from the HTTP answer, so this failure carries 200. Callers have to
        // look at "success", not at the status.
        QTest::newRow("success without token")
            << "no token" << expectFailure(200, "INVALID_CREDENTIALS", "Xác thực tài khoản thất bại") << false;
        QTest::newRow("store write fails")
            << "write fails" << expectFailure(500, "AUTH_APPLICATION_FAILED", "Lỗi cài đặt phiên làm việc an toàn") << true;
        QTest::newRow("no back-end client")
            << "no client" << expectFailure(500, "AUTH_APPLICATION_FAILED", "Không thể áp dụng phiên xác thực cửa hàng")
            << true;
    }
    void posJwtFailures() {
        QFETCH(QString, scenario);
        QFETCH(QJsonObject, expected);
        QFETCH(bool, tokensCleared);
        AuthFixture f;
        // Starts with a working session in both the store and the client, so that the checks at
        // the end can tell a kept session from a cleared one.
        const QString oldJwt = storeJwt("store-a", 3600, "old");
        f.store->values.insert(kJwtKey, oldJwt);
        f.store->values.insert(kRefreshKey, "mvr_old");
        f.supabase->setCurrentJwt(oldJwt);
        // Held in a variable because the "not configured" row swaps in a service with another base
        // address.
        PosJwtAuthService service = f.service();
        QString storeId = "store-a";
        int expectedRequests = 1;

        if (scenario == "not configured") {
            // A plain http address counts as not configured, and the call ends before a request is
            // sent.
            service = f.serviceAt(QString("http://example.com"));
            expectedRequests = 0;
        } else if (scenario == "blank store") {
            // Blanks alone count as empty after trimming, so the call is refused locally with no
            // request.
            storeId = "  ";
            expectedRequests = 0;
        } else if (scenario == "network") {
            f.maker->failNetwork();
        } else if (scenario == "broken json") {
            // The content type says JSON but the body does not parse. This is reported as
            // NETWORK_ERROR with status 500, although the HTTP status was 200.
            f.maker->reply(rawResponse(200, "{not json", "application/json"));
        } else if (scenario == "html") {
            // Here the content type already rules out JSON, so the answer gets its own error code
            // and keeps the server's status.
            f.maker->reply(rawResponse(502, "<html>Bad gateway</html>", "text/html"));
        } else if (scenario == "refusal") {
            f.maker->replyJson(403, {{"success", false}, {"error", "STORE_MEMBERSHIP_FORBIDDEN"},
                                     {"message", "Bạn không thuộc cửa hàng này"}});
        } else if (scenario == "bare refusal") {
            f.maker->replyJson(401, {{"success", false}});
        } else if (scenario == "other store") {
            // The token is for store-b while store-a was asked for. The result is 502 despite the
            // HTTP 200, and neither the new tokens nor the old ones remain.
            f.maker->replyJson(200, {{"success", true}, {"pos_jwt", storeJwt("store-b")}, {"refresh_token", "mvr_b"}});
        } else if (scenario == "no token") {
            f.maker->replyJson(200, {{"success", true}, {"pos_jwt", QJsonValue::Null}});
        } else if (scenario == "write fails") {
            // Just the write of the store token fails. The refresh token must be gone too, so that
            // no half of a session stays behind.
            f.store->failWrites.insert(kJwtKey);
            f.maker->replyJson(200, {{"success", true}, {"pos_jwt", storeJwt("store-a")}, {"refresh_token", "mvr_n"}});
        } else if (scenario == "no client") {
            // Takes the back-end client away, so the token can't be applied. The message differs
            // from the one for a failed write, though the code is the same.
            f.supabase->resetForTests();
            f.maker->replyJson(200, {{"success", true}, {"pos_jwt", storeJwt("store-a")}, {"refresh_token", "mvr_n"}});
        }

        const QJsonObject result = runNow(service.requestPosJwt("0901", "pw", storeId));

        QCOMPARE(result, expected);
        QCOMPARE(f.maker->requests.size(), expectedRequests);
        QCOMPARE(f.maker->unscripted.size(), 0);
        if (tokensCleared) {
            QVERIFY(!f.store->values.contains(kJwtKey));
            QVERIFY(!f.store->values.contains(kRefreshKey));
            // In the "no client" row the client was reset, so its token and bearer are not looked
            // at. In the other clearing rows REST calls must fall back to the anonymous key.
            if (scenario != "no client") {
                QCOMPARE(f.currentJwt(), std::nullopt);
                QCOMPARE(f.restBearer(), "Bearer " + f.anonKey);
            }
        } else {
            QCOMPARE(f.store->values.value(kJwtKey), oldJwt);
            QCOMPARE(f.store->values.value(kRefreshKey), QString("mvr_old"));
            QCOMPARE(f.currentJwt(), std::optional<QString>(oldJwt));
        }
    }

    // --- requestOnboardingJwt -----------------------------------------------------------------

    void onboardingTokenIsAppliedKeptAndActive() {
        AuthFixture f;
        const QString jwt = onboardingJwt("user-7");
        f.maker->replyJson(200, {{"success", true}, {"onboarding_jwt", jwt}});

        const QJsonObject result = runNow(f.service().requestOnboardingJwt(" 0901 ", " pw "));

        // Unlike the refresh token of a store login, the onboarding token is returned to the
        // caller as well as stored.
        QCOMPARE(result, (QJsonObject{{"success", true}, {"onboarding_jwt", jwt}}));
        QCOMPARE(f.maker->requests[0].url.path(), QString("/api/auth/onboarding-jwt"));
        QCOMPARE(f.maker->bodyOf(0), (QJsonObject{{"phone", "0901"}, {"password", "pw"}}));
        QCOMPARE(f.store->values.value(kOnboardingKey), jwt);
        // The token becomes active for the user it was issued to, with no separate call to
        // activate it.
        QCOMPARE(f.service().activeOnboardingJwtFor("user-7"), std::optional<QString>(jwt));
        QCOMPARE(f.currentJwt(), std::optional<QString>(jwt));
        QCOMPARE(f.restBearer(), "Bearer " + jwt);
    }

    // A 502 without a code and a network failure are tried three times. A 503 that names
    // POS_JWT_NOT_CONFIGURED and a 401 are final after the first try, as repeating them would not
    // change the answer.
    void onboardingRetriesTransientFailures_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("tries");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("status");
        QTest::newRow("502 without code") << "502" << 3 << "ONBOARDING_AUTH_FAILED" << 502;
        QTest::newRow("network") << "network" << 3 << "NETWORK_ERROR" << 500;
        QTest::newRow("503 not configured") << "503 not configured" << 1 << "POS_JWT_NOT_CONFIGURED" << 503;
        QTest::newRow("wrong password") << "401" << 1 << "WRONG_PASSWORD" << 401;
    }
    void onboardingRetriesTransientFailures() {
        QFETCH(QString, answer);
        QFETCH(int, tries);
        QFETCH(QString, error);
        QFETCH(int, status);
        AuthFixture f;
        // Scripts three answers, the most that a row uses. Rows with one try leave two of them
        // unused, so a wrong retry would get an answer and show up in the request count.
        for (int i = 0; i < 3; ++i) {
            if (answer == "502") f.maker->replyJson(502, {{"success", false}});
            if (answer == "network") f.maker->failNetwork();
            if (answer == "503 not configured")
                f.maker->replyJson(503, {{"success", false}, {"error", "POS_JWT_NOT_CONFIGURED"}, {"message", "x"}});
            if (answer == "401") f.maker->replyJson(401, {{"success", false}, {"error", "WRONG_PASSWORD"}, {"message", "x"}});
        }

        auto pending = start(f.service().requestOnboardingJwt("0901", "pw"));
        // With tries = 3 the loop runs for t = 1 and t = 2: one request is out, still one after
        // 1499 ms, and the next follows at 1500 ms. With tries = 1 it is skipped, so the call must
        // have finished without the clock moving.
        for (int t = 1; t < tries; ++t) {
            QCOMPARE(f.maker->requests.size(), t);
            f.clock->advance(1499ms);
            QCOMPARE(f.maker->requests.size(), t);  // 1.5 s between tries
            f.clock->advance(1ms);
        }
        QVERIFY(pending->done);
        QCOMPARE(f.maker->requests.size(), tries);
        // For the bare 502 the code is the service's default; the rows whose answer names a code
        // get that code back.
        QCOMPARE(pending->value->value("error").toString(), error);
        QCOMPARE(pending->value->value("status").toInt(), status);
        QCOMPARE(f.currentJwt(), std::nullopt);
        QVERIFY(!f.store->values.contains(kOnboardingKey));
    }

    // A store token is no substitute for an onboarding token, even in a successful answer. The
    // attempt also deletes the onboarding token stored earlier, and the result keeps the HTTP
    // status 200.
    void onboardingAnswerWithAStoreTokenIsRefused() {
        AuthFixture f;
        f.store->values.insert(kOnboardingKey, onboardingJwt("user-1"));
        f.maker->replyJson(200, {{"success", true}, {"onboarding_jwt", storeJwt("store-a")}});

        const QJsonObject result = runNow(f.service().requestOnboardingJwt("0901", "pw"));

        QCOMPARE(result, expectFailure(200, "ONBOARDING_AUTH_FAILED", "Xác thực onboarding thất bại"));
        QCOMPARE(f.currentJwt(), std::nullopt);
        QVERIFY(!f.store->values.contains(kOnboardingKey));
    }

    void onboardingLocalFailures() {
        AuthFixture f;
        QCOMPARE(runNow(f.service().requestOnboardingJwt(" ", "pw")),
                 expectFailure(400, "INVALID_CREDENTIALS", "Số điện thoại và mật khẩu là bắt buộc"));
        // An https address with a path is refused as not configured, just like a plain http one.
        QCOMPARE(runNow(f.serviceAt(QString("https://h/p")).requestOnboardingJwt("0901", "pw")),
                 expectFailure(503, "POS_JWT_NOT_CONFIGURED", "Máy chủ POS JWT chưa được cấu hình cho bản phát hành này"));
        QCOMPARE(f.maker->requests.size(), 0);
    }

    // --- exchangeStoreJwt ---------------------------------------------------------------------

    void exchangeCarriesTheOnboardingBearerAndEndsTheOnboarding() {
        AuthFixture f;
        const QString ob = onboardingJwt("user-1");
        runNow(f.service().storeOnboardingJwt(ob));
        const QString jwt = storeJwt("store-n");
        f.maker->replyJson(200, {{"success", true}, {"pos_jwt", jwt}, {"refresh_token", "mvr_x"}});

        // The padded token must arrive in the header without its blanks, or the bearer comparison
        // below fails.
        const QJsonObject result = runNow(f.service().exchangeStoreJwt("  " + ob + " ", " store-n "));

        const HttpRequest &req = f.maker->requests[0];
        QCOMPARE(req.url.path(), QString("/api/auth/exchange-store-jwt"));
        QCOMPARE(req.headers.value("Authorization"), "Bearer " + ob);
        QCOMPARE(f.maker->bodyOf(0), (QJsonObject{{"store_id", "store-n"},
                                                  {"supports_refresh", true},
                                                  {"client_label", "windows 2.3.0+41"}}));
        QCOMPARE(result, (QJsonObject{{"success", true}, {"pos_jwt", jwt}}));
        QCOMPARE(f.store->values.value(kJwtKey), jwt);
        QCOMPARE(f.store->values.value(kRefreshKey), QString("mvr_x"));
        QVERIFY(!f.store->values.contains(kOnboardingKey));
        QCOMPARE(f.service().activeOnboardingJwtFor("user-1"), std::nullopt);
        QCOMPARE(f.currentJwt(), std::optional<QString>(jwt));
    }

    // Only the status differs between the rows, the error code being the same, so the status
    // decides whether the onboarding token is kept. After a 500 the user can try the exchange
    // again with it.
    void exchangeRefusals_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("onboardingKept");
        QTest::newRow("403 ends the onboarding token") << 403 << false;
        QTest::newRow("401 ends the onboarding token") << 401 << false;
        QTest::newRow("500 keeps it") << 500 << true;
    }
    void exchangeRefusals() {
        QFETCH(int, status);
        QFETCH(bool, onboardingKept);
        AuthFixture f;
        const QString ob = onboardingJwt("user-1");
        runNow(f.service().storeOnboardingJwt(ob));
        // Seeds an older store token to show that a refused exchange drops it in each row, even in
        // the 500 row that keeps the onboarding token.
        f.store->values.insert(kJwtKey, storeJwt("store-a"));
        f.maker->replyJson(status, {{"success", false}, {"error", "STORE_MEMBERSHIP_FORBIDDEN"}, {"message", "Không phải thành viên"}});

        const QJsonObject result = runNow(f.service().exchangeStoreJwt(ob, "store-n"));

        QCOMPARE(result, expectFailure(status, "STORE_MEMBERSHIP_FORBIDDEN", "Không phải thành viên"));
        QCOMPARE(f.store->values.contains(kOnboardingKey), onboardingKept);
        QCOMPARE(f.service().activeOnboardingJwtFor("user-1").has_value(), onboardingKept);
        QVERIFY(!f.store->values.contains(kJwtKey));
        QCOMPARE(f.currentJwt(), std::nullopt);
    }

    void exchangeLocalAndTokenFailures() {
        AuthFixture f;
        const QString ob = onboardingJwt("user-1");
        // Both local refusals come before the first request: the address is not accepted, or the
        // onboarding token is blank.
        QCOMPARE(runNow(f.serviceAt(QString("http://10.0.0.2")).exchangeStoreJwt(ob, "s")),
                 expectFailure(503, "POS_JWT_NOT_CONFIGURED", "Máy chủ POS JWT chưa được cấu hình"));
        QCOMPARE(runNow(f.service().exchangeStoreJwt(" ", "s")),
                 expectFailure(400, "MISSING_PARAMETERS", "Token onboarding và mã cửa hàng là bắt buộc"));
        QCOMPARE(f.maker->requests.size(), 0);

        runNow(f.service().storeOnboardingJwt(ob));
        // The token names store-other instead of store-n. This ends the onboarding as well, and
        // "mvr_x" must not be stored.
        f.maker->replyJson(200, {{"success", true}, {"pos_jwt", storeJwt("store-other")}, {"refresh_token", "mvr_x"}});
        QCOMPARE(runNow(f.service().exchangeStoreJwt(ob, "store-n")),
                 expectFailure(502, "INVALID_TOKEN_RESPONSE", "Máy chủ trả về phiên cửa hàng không hợp lệ"));
        QVERIFY(!f.store->values.contains(kOnboardingKey));
        QVERIFY(!f.store->values.contains(kRefreshKey));

        // Stays set for the rest of the test. The exchanges below still pass ob themselves, so
        // they work although the stored onboarding token is already gone.
        f.store->failWrites.insert(kJwtKey);
        f.maker->replyJson(200, {{"success", true}, {"pos_jwt", storeJwt("store-n")}});
        QCOMPARE(runNow(f.service().exchangeStoreJwt(ob, "store-n")),
                 expectFailure(500, "AUTH_APPLICATION_FAILED", "Không thể lưu hoặc áp dụng phiên cửa hàng"));

        // The status of a non-JSON answer is passed through, here 404.
        f.maker->reply(rawResponse(404, "not found", "text/plain"));
        QCOMPARE(runNow(f.service().exchangeStoreJwt(ob, "store-n")),
                 expectFailure(404, "INVALID_CONTENT_TYPE", "Server response is not JSON"));
        f.maker->failNetwork();
        QCOMPARE(runNow(f.service().exchangeStoreJwt(ob, "store-n")),
                 expectFailure(500, "NETWORK_ERROR", "Kết nối máy chủ xác thực bị gián đoạn"));
    }

    // --- revokeRefreshToken -------------------------------------------------------------------

    void revokeClearsBeforeAskingTheServer() {
        AuthFixture f;
        f.store->values.insert(kRefreshKey, "mvr_live");
        auto held = f.maker->hold();

        auto pending = startVoid(f.service().revokeRefreshToken());

        QCOMPARE(f.maker->requests.size(), 1);
        QVERIFY(!f.store->values.contains(kRefreshKey));  // gone before the server answers
        QCOMPARE(f.maker->requests[0].url.path(), QString("/api/auth/logout"));
        QCOMPARE(f.maker->bodyOf(0), (QJsonObject{{"refresh_token", "mvr_live"}}));
        QCOMPARE(f.maker->requests[0].timeout, std::chrono::milliseconds(4s));
        QVERIFY(!pending->done);
        // A failed request still completes the call without an error; the caller has nothing to
        // handle.
        held->fail();
        QVERIFY(pending->done);
        QVERIFY(!pending->error);
    }

    // A token without the "mvr_" prefix is deleted locally and not sent to the server.
    void revokeWithoutAUsableTokenStaysLocal() {
        AuthFixture f;
        f.store->values.insert(kRefreshKey, "legacy-token");
        runNow(f.service().revokeRefreshToken());
        QVERIFY(!f.store->values.contains(kRefreshKey));
        QCOMPARE(f.maker->requests.size(), 0);
    }

    // --- Storage ------------------------------------------------------------------------------

    void storedStoreTokenMustPassTheClaims() {
        AuthFixture f;
        // A token with 20 seconds left is already treated as unusable, so a session that is about
        // to end isn't picked up.
        f.store->values.insert(kJwtKey, storeJwt("store-a", 20));
        QCOMPARE(runNow(f.service().getStoredPosJwt()), std::nullopt);
        const QString jwt = storeJwt("store-b");
        f.store->values.insert(kJwtKey, jwt);
        QCOMPARE(runNow(f.service().getStoredPosJwt()), std::optional<QString>(jwt));
        // The valid token is still there, but a failing read gives the same empty result as a
        // missing token instead of an error.
        f.store->failReads = true;
        QCOMPARE(runNow(f.service().getStoredPosJwt()), std::nullopt);
    }

    // Someone else's token and an invalid token are handled differently: the first is withheld but
    // kept, the second is deleted.
    void storedOnboardingTokenBelongsToItsUser() {
        AuthFixture f;
        const QString other = onboardingJwt("user-2");
        f.store->values.insert(kOnboardingKey, other);
        QCOMPARE(runNow(f.service().getStoredOnboardingJwtFor("user-1")), std::nullopt);
        QCOMPARE(f.store->values.value(kOnboardingKey), other);  // kept for its owner

        // The id is trimmed before it is compared. A successful read also makes the token active,
        // which the next check relies on.
        QCOMPARE(runNow(f.service().getStoredOnboardingJwtFor(" user-2 ")), std::optional<QString>(other));
        QCOMPARE(f.service().activeOnboardingJwtFor("user-2"), std::optional<QString>(other));
        // Asking for someone else forgets the active one.
        QCOMPARE(f.service().activeOnboardingJwtFor("user-1"), std::nullopt);
        QCOMPARE(f.service().activeOnboardingJwtFor("user-2"), std::nullopt);

        // 1801 seconds is too long a lifetime for an onboarding token, so it is refused even for
        // its own user.
        f.store->values.insert(kOnboardingKey, onboardingJwt("user-2", 1801));
        QCOMPARE(runNow(f.service().getStoredOnboardingJwtFor("user-2")), std::nullopt);
        QVERIFY(!f.store->values.contains(kOnboardingKey));  // an invalid one is deleted
    }

    // Activates a token directly, without the store, and checks that its expiry is tested again at
    // the time of asking.
    void activeOnboardingTokenExpires() {
        AuthFixture f;
        f.service().setActiveOnboardingJwt(onboardingJwt("user-1", 600));
        QVERIFY(f.service().activeOnboardingJwtFor("user-1"));
        QCOMPARE(f.service().activeOnboardingJwtFor("  "), std::nullopt);
        QVERIFY(f.service().activeOnboardingJwtFor("user-1"));  // a blank id changes nothing
        // 571 of the 600 seconds leave 29, and the token is no longer handed out: it ends somewhat
        // before its real expiry.
        f.clock->advance(571s);
        QCOMPARE(f.service().activeOnboardingJwtFor("user-1"), std::nullopt);
    }

    // Storing a token of the wrong kind does not leave the previous one in place: both the stored
    // and the active onboarding token are dropped.
    void storingAnInvalidOnboardingTokenClearsIt() {
        AuthFixture f;
        runNow(f.service().storeOnboardingJwt(onboardingJwt("user-1")));
        QVERIFY(f.store->values.contains(kOnboardingKey));
        runNow(f.service().storeOnboardingJwt(storeJwt("store-a")));
        QVERIFY(!f.store->values.contains(kOnboardingKey));
        QCOMPARE(f.service().activeOnboardingJwtFor("user-1"), std::nullopt);
    }

    void clearPosJwtRemovesBothStoreKeysDespiteFailures() {
        AuthFixture f;
        f.store->values.insert(kJwtKey, storeJwt());
        f.store->values.insert(kRefreshKey, "mvr_1");
        f.store->values.insert(kOnboardingKey, onboardingJwt());
        runNow(f.service().clearPosJwt());
        // Compares the full key list, so it shows both that the two store keys are gone and that
        // the onboarding token is left alone.
        QCOMPARE(f.store->values.keys(), QStringList{kOnboardingKey});
        f.store->failRemoves = true;
        runNow(f.service().clearPosJwt());  // failures are swallowed
    }
};

QTEST_GUILESS_MAIN(TestPosJwtRequests)
#include "test_pos_jwt_requests.moc"
