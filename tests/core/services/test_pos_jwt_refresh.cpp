/*
 * Tests how the token service refreshes, applies, waits for and recovers its token. A test fills
 * the fixture's store and scripts the answers of the two fake HTTP clients, one for the refresh
 * endpoint and one for the back end. It then calls the service or moves the test clock, and checks
 * the outcome, the requests sent, the stored keys and the token in use. No real time passes, so
 * the timers are checked right at their limits. Answers are used up in the order they were queued,
 * which makes the order of the script part of each test.
 */
#include <QSignalSpy>
#include <QtTest>

#include "auth_fixture.h"

using namespace authtest;
using namespace std::chrono_literals;

namespace {

// The keys under which the service keeps its tokens. A changed key would leave the service looking
// at an empty store.
const QString kJwtKey = "pos_supabase_jwt";
const QString kRefreshKey = "pos_refresh_token";

// The body of a successful refresh. The default refresh token differs from the stored "mvr_1", so
// finding "mvr_next" in the store later proves that the rotated token was saved.
QJsonObject issued(const QString &jwt, const QString &refresh = QStringLiteral("mvr_next")) {
    return QJsonObject{{"success", true}, {"pos_jwt", jwt}, {"refresh_token", refresh}};
}

// Turns literals and strings into the optional type that the service takes and returns, so both
// sides of a QCOMPARE match.
std::optional<QString> some(const QString &s) { return s; }

}  // namespace

// Allows the enum to be a column of test data, which Qt Test carries in a QVariant. The macro has
// to stand outside any namespace.
Q_DECLARE_METATYPE(PosRefreshOutcome)

namespace QTest {
// Makes a failed QCOMPARE print the outcome's name.
template <>
inline char *toString(const PosRefreshOutcome &outcome) {
    // Qt Test releases this string with delete[], so it has to be a copy from qstrdup, not a
    // pointer into the temporary byte array.
    return qstrdup(qPrintable(posRefreshOutcomeName(outcome)));
}
}  // namespace QTest

// Each test builds its own AuthFixture, so stored keys, timers and counters such as jwtRecovered()
// start fresh.
class TestPosJwtRefresh : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // --- One refresh --------------------------------------------------------------------------

    void refreshRotatesStoresAndApplies() {
        AuthFixture f;
        // A refresh needs a stored token that starts with "mvr_"; others are not sent.
        f.store->values.insert(kRefreshKey, "mvr_1");
        const QString jwt = storeJwt("store-a");
        f.maker->replyJson(200, issued(jwt, "mvr_2"));

        QCOMPARE(runNow(f.service().refreshPosJwt(some("store-a"))), PosRefreshOutcome::refreshed);

        QCOMPARE(f.maker->requests.size(), 1);
        QCOMPARE(f.maker->requests[0].url.toString(), kMaker + "/api/auth/refresh");
        QCOMPARE(f.maker->requests[0].headers.value("Content-Type"), QString("application/json"));
        QCOMPARE(f.maker->requests[0].timeout, std::chrono::milliseconds(10s));
        // The body holds the refresh token and nothing else. The expected store is not sent but is
        // checked against the token that comes back.
        QCOMPARE(f.maker->bodyOf(0), (QJsonObject{{"refresh_token", "mvr_1"}}));
        QCOMPARE(f.store->values.value(kJwtKey), jwt);
        // The old refresh token is replaced along with the JWT, so the next refresh will send
        // "mvr_2".
        QCOMPARE(f.store->values.value(kRefreshKey), QString("mvr_2"));
        QCOMPARE(f.currentJwt(), some(jwt));
        QCOMPARE(f.restBearer(), "Bearer " + jwt);
        // Neither the JWT nor any refresh token may appear in the log; the shared prefix catches
        // both the old and the new one.
        for (const QString &line : f.logs()) QVERIFY(!line.contains(jwt) && !line.contains("mvr_"));
    }

    // The last column shows what each failure does to the stored refresh token. Trouble that may
    // pass keeps a token for the next try, while a refusal removes it.
    void refreshAnswers_data() {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<PosRefreshOutcome>("outcome");
        QTest::addColumn<int>("requests");
        QTest::addColumn<QString>("refreshLeft");  // the stored refresh token afterwards, empty: none
        QTest::newRow("not configured") << "not configured" << PosRefreshOutcome::noRefreshToken << 0 << "mvr_1";
        QTest::newRow("no refresh token") << "none stored" << PosRefreshOutcome::noRefreshToken << 0 << "";
        // A token without the "mvr_" prefix counts as no refresh token. No request is made and the
        // entry stays in the store.
        QTest::newRow("token without prefix") << "legacy stored" << PosRefreshOutcome::noRefreshToken << 0 << "old_1";
        QTest::newRow("network") << "network" << PosRefreshOutcome::offline << 1 << "mvr_1";
        QTest::newRow("server error") << "500" << PosRefreshOutcome::offline << 1 << "mvr_1";
        // A 401 or 403 is the server's final word on the refresh token, so it is deleted and will
        // not be sent again.
        QTest::newRow("401") << "401" << PosRefreshOutcome::rejected << 1 << "";
        QTest::newRow("403") << "403" << PosRefreshOutcome::rejected << 1 << "";
        QTest::newRow("success false") << "success false" << PosRefreshOutcome::offline << 1 << "mvr_1";
        QTest::newRow("not json") << "html" << PosRefreshOutcome::offline << 1 << "mvr_1";
        // The server answered correctly but for another store. The refresh token is dropped too,
        // since it would keep bringing tokens for that store.
        QTest::newRow("token for another store") << "other store" << PosRefreshOutcome::noRefreshToken << 1 << "";
        // The new JWT has just 10 seconds left, below the margin of 30. The old refresh token is
        // still there afterwards, so the answer is checked before the rotated one is saved.
        QTest::newRow("expired token") << "expired" << PosRefreshOutcome::offline << 1 << "mvr_1";
        // The rotated refresh token is kept although the JWT could not be written. Staying with
        // "mvr_1" would leave the device holding a token the server has already exchanged.
        QTest::newRow("store write fails") << "write fails" << PosRefreshOutcome::offline << 1 << "mvr_next";
        QTest::newRow("no back-end client") << "no client" << PosRefreshOutcome::offline << 1 << "mvr_next";
    }
    void refreshAnswers() {
        QFETCH(QString, scenario);
        QFETCH(PosRefreshOutcome, outcome);
        QFETCH(int, requests);
        QFETCH(QString, refreshLeft);
        AuthFixture f;
        // A local copy that the first scenario can replace with a service at an unusable address.
        // The other scenarios change the fixture's store and fake clients, which the copy uses as
        // well.
        PosJwtAuthService service = f.service();
        f.store->values.insert(kRefreshKey, "mvr_1");
        if (scenario == "not configured") service = f.serviceAt(QString("http://example.com"));
        if (scenario == "none stored") f.store->values.remove(kRefreshKey);
        if (scenario == "legacy stored") f.store->values.insert(kRefreshKey, "old_1");
        if (scenario == "network") f.maker->failNetwork();
        if (scenario == "500") f.maker->replyJson(500, {{"success", false}});
        if (scenario == "401") f.maker->replyJson(401, {{"success", false}});
        if (scenario == "403") f.maker->replyJson(403, {});
        // The JWT in this answer is well formed, so the success flag has to be what stops it from
        // being applied.
        if (scenario == "success false") f.maker->replyJson(200, {{"success", false}, {"pos_jwt", storeJwt()}});
        if (scenario == "html") f.maker->reply(rawResponse(200, "<html/>", "text/html"));
        if (scenario == "other store") f.maker->replyJson(200, issued(storeJwt("store-b")));
        if (scenario == "expired") f.maker->replyJson(200, issued(storeJwt("store-a", 10)));
        if (scenario == "write fails") {
            // Writes fail for the JWT key alone; the refresh token can still be saved.
            f.store->failWrites.insert(kJwtKey);
            f.maker->replyJson(200, issued(storeJwt("store-a")));
        }
        if (scenario == "no client") {
            f.supabase->resetForTests();
            f.maker->replyJson(200, issued(storeJwt("store-a")));
        }

        QCOMPARE(runNow(service.refreshPosJwt(some("store-a"))), outcome);
        QCOMPARE(f.maker->requests.size(), requests);
        QCOMPARE(f.maker->unscripted.size(), 0);
        QCOMPARE(f.store->values.value(kRefreshKey), refreshLeft);
        // Whatever went wrong, no token may have been put into use, not even one that was issued.
        if (outcome != PosRefreshOutcome::refreshed) QCOMPARE(f.currentJwt(), std::nullopt);
    }

    void refreshWithoutStoreAcceptsAnyStore() {
        AuthFixture f;
        f.store->values.insert(kRefreshKey, "mvr_1");
        f.maker->replyJson(200, issued(storeJwt("store-z")));
        // Without an expected store there is nothing to compare, so a token for store-z is
        // accepted.
        QCOMPARE(runNow(f.service().refreshPosJwt(std::nullopt)), PosRefreshOutcome::refreshed);
    }

    // A 409 means that another refresh with the same token got there first. The service then
    // pauses and looks in the store for the winner's token instead of asking again.
    void conflictFallsBackOnAFreshStoredToken_data() {
        QTest::addColumn<qint64>("storedLeft");
        QTest::addColumn<QString>("storedStore");
        QTest::addColumn<PosRefreshOutcome>("outcome");
        QTest::newRow("7300 s left") << qint64(7300) << "store-a" << PosRefreshOutcome::refreshed;
        // The stored token must have more than 7200 seconds left. At exactly 7200 it would itself
        // be due for renewal, so it does not count as the result of a recent refresh.
        QTest::newRow("7200 s left") << qint64(7200) << "store-a" << PosRefreshOutcome::offline;
        QTest::newRow("3600 s left") << qint64(3600) << "store-a" << PosRefreshOutcome::offline;
        // This token is fresh enough, but it belongs to a store other than the one asked for.
        QTest::newRow("another store") << qint64(7300) << "store-b" << PosRefreshOutcome::offline;
    }
    void conflictFallsBackOnAFreshStoredToken() {
        QFETCH(qint64, storedLeft);
        QFETCH(QString, storedStore);
        QFETCH(PosRefreshOutcome, outcome);
        AuthFixture f;
        f.store->values.insert(kRefreshKey, "mvr_1");
        f.maker->replyJson(409, {{"success", false}, {"error", "REFRESH_CONFLICT"}});

        // The 409 is answered at once, so the task is now in its pause and has yet to read the
        // store.
        auto pending = start(f.service().refreshPosJwt(some("store-a")));
        QVERIFY(!pending->done);
        // The winning refresh stores its token during the pause (whole seconds: still
        // `storedLeft` when it is read 800 ms later).
        const QString winner = storeJwt(storedStore, storedLeft);
        f.store->values.insert(kJwtKey, winner);
        // 799 ms leave the pause unfinished and one more ends it, which puts it at 800 ms.
        f.clock->advance(799ms);
        QVERIFY(!pending->done);
        f.clock->advance(1ms);
        QVERIFY(pending->done);
        QCOMPARE(*pending->value, outcome);
        // The conflict is settled from the store; a second request would not be the fallback
        // tested here.
        QCOMPARE(f.maker->requests.size(), 1);
        QCOMPARE(f.currentJwt(),
                 outcome == PosRefreshOutcome::refreshed ? some(winner) : std::optional<QString>());
    }

    void concurrentRefreshesShareOneRequest() {
        AuthFixture f;
        f.store->values.insert(kRefreshKey, "mvr_1");
        // The answer is held back so that the second call arrives while the first request is still
        // out.
        auto held = f.maker->hold();

        auto first = start(f.service().refreshPosJwt(some("store-a")));
        // This call names another store and still joins the running request. It gets the outcome
        // of the first call, which was checked against store-a.
        auto second = start(f.service().refreshPosJwt(some("store-b")));
        QCOMPARE(f.maker->requests.size(), 1);
        QVERIFY(!first->done && !second->done);

        held->release(jsonResponse(200, issued(storeJwt("store-a"))));
        QVERIFY(first->done && second->done);
        QCOMPARE(*first->value, PosRefreshOutcome::refreshed);
        QCOMPARE(*second->value, PosRefreshOutcome::refreshed);

        // The flight is over: the next refresh asks again.
        f.maker->replyJson(500, {});
        QCOMPARE(runNow(f.service().refreshPosJwt(some("store-a"))), PosRefreshOutcome::offline);
        QCOMPARE(f.maker->requests.size(), 2);
    }

    // --- ensureFreshPosJwt --------------------------------------------------------------------

    void renewsOnlyAtTheThreshold_data() {
        QTest::addColumn<qint64>("left");
        QTest::addColumn<int>("requests");
        // Renewal starts at 7200 seconds left or fewer, the counterpart of the "more than 7200"
        // rule for a conflict.
        QTest::newRow("7200 s left: renewed") << qint64(7200) << 1;
        QTest::newRow("7201 s left: kept") << qint64(7201) << 0;
    }
    void renewsOnlyAtTheThreshold() {
        QFETCH(qint64, left);
        QFETCH(int, requests);
        AuthFixture f;
        f.store->values.insert(kJwtKey, storeJwt("store-a", left));
        f.store->values.insert(kRefreshKey, "mvr_1");
        // In the 7201 row this answer stays unused, and the request count of 0 shows that the
        // service did not ask.
        f.maker->replyJson(200, issued(storeJwt("store-a")));
        QVERIFY(runNow(f.service().ensureFreshPosJwt(some("store-a"))));
        QCOMPARE(f.maker->requests.size(), requests);
    }

    void ensureFreshAnswers_data() {
        QTest::addColumn<bool>("storedToken");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("fresh");
        // A refusal wins over the stored JWT, even though that token has an hour left.
        QTest::newRow("rejected") << true << "403" << false;
        // The refresh brought nothing usable, but the stored token for store-a is still valid, so
        // work can go on. Without one, the next row is false.
        QTest::newRow("other store, token kept") << true << "other store" << true;
        QTest::newRow("other store, no token") << false << "other store" << false;
        QTest::newRow("no refresh token, no token") << false << "none" << false;
        // Being offline is no reason to stop, so the answer is true even with no stored token.
        QTest::newRow("offline keeps working") << false << "500" << true;
    }
    void ensureFreshAnswers() {
        QFETCH(bool, storedToken);
        QFETCH(QString, answer);
        QFETCH(bool, fresh);
        AuthFixture f;
        if (storedToken) f.store->values.insert(kJwtKey, storeJwt("store-a", 3600));
        if (answer != "none") f.store->values.insert(kRefreshKey, "mvr_1");
        if (answer == "403") f.maker->replyJson(403, {});
        if (answer == "other store") f.maker->replyJson(200, issued(storeJwt("store-b")));
        if (answer == "500") f.maker->replyJson(500, {});
        QCOMPARE(runNow(f.service().ensureFreshPosJwt(some("store-a"))), fresh);
        QCOMPARE(f.maker->unscripted.size(), 0);
    }

    void ensureFreshWithoutConfigurationIsTrue() {
        AuthFixture f;
        // The path "/x" makes this address unusable. With no service to ask there is nothing to
        // keep fresh, so the answer is true and no request goes out.
        QVERIFY(runNow(f.serviceAt(QString("https://h/x")).ensureFreshPosJwt(some("s"))));
        QCOMPARE(f.maker->requests.size(), 0);
    }

    // --- Periodic renewal ---------------------------------------------------------------------

    void periodicRenewalEvery600Seconds() {
        AuthFixture f;
        // With 3600 seconds left the token is below the 7200 threshold, so each tick has a reason
        // to send a request.
        f.store->values.insert(kJwtKey, storeJwt("store-a", 3600));
        f.store->values.insert(kRefreshKey, "mvr_1");
        f.maker->replyJson(500, {});
        f.maker->replyJson(500, {});
        int revoked = 0;
        f.service().startAutoRefresh([] { return some("store-a"); }, [&] { ++revoked; });

        // The first renewal comes after a full interval, not at the start: nothing at 599 seconds,
        // one request at 600.
        f.clock->advance(599s);
        QCOMPARE(f.maker->requests.size(), 0);
        f.clock->advance(1s);
        QCOMPARE(f.maker->requests.size(), 1);
        f.clock->advance(600s);
        QCOMPARE(f.maker->requests.size(), 2);
        // Server errors leave the session alone.
        QCOMPARE(revoked, 0);

        f.service().stopAutoRefresh();
        // Two more intervals would have passed, so a timer still running would raise the count to
        // 4.
        f.clock->advance(1200s);
        QCOMPARE(f.maker->requests.size(), 2);
    }

    void periodicRenewalSkipsWithoutAStore() {
        AuthFixture f;
        f.store->values.insert(kRefreshKey, "mvr_1");
        // The store is asked for through this function when a tick comes. Blanks here and no value
        // below both mean that nobody is signed in, and the tick is skipped.
        f.service().startAutoRefresh([] { return some("  "); }, [] {});
        f.clock->advance(600s);
        f.service().startAutoRefresh([] { return std::optional<QString>(); }, [] {});
        f.clock->advance(600s);
        QCOMPARE(f.maker->requests.size(), 0);
    }

    void rejectedRenewalRevokesTheSession() {
        AuthFixture f;
        // The spy is attached before the renewal starts. The end of a session is reported twice
        // over, once through the handler and once through this signal.
        QSignalSpy revokedSignal(&f.service().events(), &PosJwtAuthEvents::sessionRevoked);
        f.store->values.insert(kJwtKey, storeJwt("store-a", 3600));
        f.store->values.insert(kRefreshKey, "mvr_1");
        f.maker->replyJson(403, {});
        int revoked = 0;
        f.service().startAutoRefresh([] { return some("store-a"); }, [&] { ++revoked; });
        f.clock->advance(600s);
        QCOMPARE(revoked, 1);
        QCOMPARE(revokedSignal.count(), 1);
        QVERIFY(!f.store->values.contains(kRefreshKey));
    }

    void stoppedRenewalDoesNotCallTheOldHandler() {
        AuthFixture f;
        f.store->values.insert(kJwtKey, storeJwt("store-a", 3600));
        f.store->values.insert(kRefreshKey, "mvr_1");
        // The renewal's answer is held back so that the stop falls between request and answer.
        auto held = f.maker->hold();
        int revoked = 0;
        f.service().startAutoRefresh([] { return some("store-a"); }, [&] { ++revoked; });
        f.clock->advance(600s);
        QCOMPARE(f.maker->requests.size(), 1);
        f.service().stopAutoRefresh();  // sign-out while the renewal is out
        // The refusal arrives after the stop. Calling the handler now would end a session that has
        // already ended, or one that began since.
        held->release(jsonResponse(401, {}));
        QCOMPARE(revoked, 0);
    }

    // --- Offline start ------------------------------------------------------------------------

    void offlineRetryStopsAfter45AttemptsAndRenewalEndsTheWait() {
        AuthFixture f;
        QSignalSpy recovered(&f.service().events(), &PosJwtAuthEvents::jwtRecoveredChanged);
        f.store->values.insert(kJwtKey, storeJwt("store-a", 3600));
        f.store->values.insert(kRefreshKey, "mvr_1");
        // Exactly as many failures are queued as there are attempts, so a 46th request would find
        // no answer and show up in `unscripted`.
        f.maker->failNetwork(45);

        f.service().startOfflineRetry(some("store-a"));
        QVERIFY(f.service().waitingForRefresh());
        // The first attempt comes 20 seconds after the start, not at once.
        f.clock->advance(19s);
        QCOMPARE(f.maker->requests.size(), 0);
        f.clock->advance(1s);
        QCOMPARE(f.maker->requests.size(), 1);
        // 44 further ticks of 20 seconds bring the count to 45.
        f.clock->advance(44 * 20s);
        QCOMPARE(f.maker->requests.size(), 45);
        // Ten more intervals pass without a request, so the limit has ended the retry.
        f.clock->advance(200s);
        QCOMPARE(f.maker->requests.size(), 45);
        QVERIFY(f.service().waitingForRefresh());  // the wait stays on
        QCOMPARE(f.maker->unscripted.size(), 0);

        // The periodic renewal brings the token back and releases a held request.
        f.service().startAutoRefresh([] { return some("store-a"); }, [] {});
        // waitForJwt() gives up after 15 seconds, so the wait begins at 590 seconds, 10 before the
        // periodic tick. Starting it together with the timer would let it run out first.
        f.clock->advance(590s);
        auto held = start(f.service().waitForJwt());
        QVERIFY(!held->done);
        const QString jwt = storeJwt("store-a");
        f.maker->replyJson(200, issued(jwt));
        // 1700 seconds have now passed since the start, so the stored token has 1900 left. That is
        // below the threshold, and the tick sends a request.
        f.clock->advance(10s);
        QVERIFY(held->done);
        QCOMPARE(*held->value, true);
        QVERIFY(!f.service().waitingForRefresh());
        QCOMPARE(f.service().jwtRecovered(), 1);
        QCOMPARE(recovered.count(), 1);
        // The signal carries the new value of the counter.
        QCOMPARE(recovered.at(0).at(0).toInt(), 1);
        QCOMPARE(f.logCount("[Auth] Da co POS JWT sau khi mo app luc mat mang"), 1);
    }

    void offlineRetrySuccessEndsTheRetry() {
        AuthFixture f;
        f.store->values.insert(kRefreshKey, "mvr_1");
        f.maker->failNetwork(2);
        f.maker->replyJson(200, issued(storeJwt("store-a")));
        f.service().startOfflineRetry(some("store-a"));
        // Three ticks fit into 60 seconds: two failures and then the success that ends the retry.
        f.clock->advance(60s);
        QCOMPARE(f.maker->requests.size(), 3);
        QVERIFY(!f.service().waitingForRefresh());
        QCOMPARE(f.service().jwtRecovered(), 1);
        f.clock->advance(200s);
        QCOMPARE(f.maker->requests.size(), 3);
        // The retry has to cancel its timer, not just ignore the ticks.
        QCOMPARE(f.clock->pendingTimers(), 0);
    }

    // Both a refused refresh token and a token for the wrong store end the session here, because
    // neither gets better by trying again.
    void offlineRetryRejectedRevokes_data() {
        QTest::addColumn<QString>("answer");
        QTest::newRow("rejected") << "401";
        QTest::newRow("token for another store") << "other store";
    }
    void offlineRetryRejectedRevokes() {
        QFETCH(QString, answer);
        AuthFixture f;
        f.store->values.insert(kRefreshKey, "mvr_1");
        if (answer == "401") f.maker->replyJson(401, {});
        else f.maker->replyJson(200, issued(storeJwt("store-b")));
        int revoked = 0;
        // This registers the handler that the offline retry also uses. The function returns no
        // store, so the periodic renewal sends nothing of its own.
        f.service().startAutoRefresh([] { return std::optional<QString>(); }, [&] { ++revoked; });
        f.service().startOfflineRetry(some("store-a"));
        // Five ticks would fit into 100 seconds, but the first answer already ended the retry.
        f.clock->advance(100s);
        QCOMPARE(f.maker->requests.size(), 1);
        QCOMPARE(revoked, 1);
    }

    void offlineRetryTicksDoNotOverlap() {
        AuthFixture f;
        f.store->values.insert(kRefreshKey, "mvr_1");
        auto held = f.maker->hold();
        // Queued behind the held answer, so it serves the second request.
        f.maker->failNetwork();
        f.service().startOfflineRetry(some("store-a"));
        // A refresh out for 15 minutes: the ticks meanwhile are skipped and use up no attempts.
        f.clock->advance(900s);
        // 900 seconds hold 45 ticks, the full number of attempts. If skipped ticks counted, none
        // would be left for the request expected below.
        QCOMPARE(f.maker->requests.size(), 1);
        held->release(jsonResponse(503, {}));
        f.clock->advance(20s);
        QCOMPARE(f.maker->requests.size(), 2);
    }

    // --- Held requests ------------------------------------------------------------------------

    void waitForJwtEndsWhenATokenIsApplied() {
        AuthFixture f;
        QVERIFY(runNow(f.service().waitForJwt()));  // nobody waits: at once
        f.service().setWaitingForRefresh(true);
        // The hooks are the functions the gate is given. They must act on the same waiting state
        // as the service, so one waiter below comes through them and one directly.
        const JwtGateHooks hooks = f.service().gateHooks();
        QVERIFY(hooks.waitingForRefresh());
        auto first = start(hooks.waitForJwt());
        // The two waits begin 5 seconds apart, and one applied token has to release both.
        f.clock->advance(5s);
        auto second = start(f.service().waitForJwt());
        QVERIFY(!first->done && !second->done);

        const QString jwt = storeJwt("store-a");
        // The false withholds permission for onboarding tokens, which a store token does not need.
        QVERIFY(runNow(f.service().applyAuthToSupabase(jwt, false, some("store-a"))));
        QVERIFY(first->done && second->done);
        QVERIFY(*first->value && *second->value);
        QVERIFY(!hooks.waitingForRefresh());
        QCOMPARE(f.service().jwtRecovered(), 1);
    }

    void waitForJwtGivesUpAfter15Seconds() {
        AuthFixture f;
        f.service().setWaitingForRefresh(true);
        auto pending = start(f.service().waitForJwt());
        // The limit is 15 seconds exactly: still pending after 14999 ms, given up one millisecond
        // later with the answer false.
        f.clock->advance(14999ms);
        QVERIFY(!pending->done);
        f.clock->advance(1ms);
        QVERIFY(pending->done);
        QCOMPARE(*pending->value, false);
        // Running out of time ends this one wait. The service is still without a token, so the
        // flag stays on.
        QVERIFY(f.service().waitingForRefresh());
        // Setting it off releases later waiters at once, and no timer is left behind.
        auto later = start(f.service().waitForJwt());
        // Ending the wait by hand answers true, just as an applied token does.
        f.service().setWaitingForRefresh(false);
        QVERIFY(later->done && *later->value);
        QCOMPARE(f.clock->pendingTimers(), 0);
    }

    // --- Recovery of a rejected token ---------------------------------------------------------

    void recoveryAnswersWithoutRefreshing() {
        AuthFixture f;
        // Store and lifetime are the same for both tokens, so the third argument is what sets them
        // apart.
        const QString rejected = storeJwt("store-a", 3600, "old");
        QCOMPARE(runNow(f.service().recoverRejectedJwt(rejected)), std::nullopt);  // nothing applied
        const QString current = storeJwt("store-a", 3600, "new");
        f.supabase->setCurrentJwt(current);
        // Another request has already led to a new token, so the caller gets that one and no
        // refresh is spent.
        QCOMPARE(runNow(f.service().recoverRejectedJwt(rejected)), some(current));  // already replaced
        QCOMPARE(f.maker->requests.size(), 0);
    }

    void recoveryRefreshesForTheRejectedTokensStore() {
        AuthFixture f;
        const QString rejected = storeJwt("store-a", 3600, "old");
        // The rejected token has to be the one in use; otherwise recovery would answer without a
        // refresh, as in the test above.
        runNow(f.service().applyAuthToSupabase(rejected));
        f.store->values.insert(kRefreshKey, "mvr_1");
        const QString fresh = storeJwt("store-a", 12 * 3600, "new");
        f.maker->replyJson(200, issued(fresh));

        const JwtGateHooks hooks = f.service().gateHooks();
        // Recovery is handed no store. It takes the expected one from the claims of the rejected
        // token, here store-a.
        auto pending = start(hooks.onJwtRejected(rejected));
        QVERIFY(pending->done);
        QCOMPARE(*pending->value, some(fresh));
        QCOMPARE(f.currentJwt(), some(fresh));
        QCOMPARE(f.logCount("[Auth] Ve bi tu choi -> da xin ve moi"), 1);
    }

    void failedRecoveryIsThrottledFor30Seconds() {
        AuthFixture f;
        const QString rejected = storeJwt("store-a", 3600, "old");
        runNow(f.service().applyAuthToSupabase(rejected));
        f.store->values.insert(kRefreshKey, "mvr_1");
        // One failure is queued, for the first recovery. The refusal for the last one is added
        // after the throttled call, which must use up no answer.
        f.maker->replyJson(502, {});
        int revoked = 0;
        // Registers the handler that recovery calls when the session ends; with no store, the
        // periodic renewal itself stays quiet.
        f.service().startAutoRefresh([] { return std::optional<QString>(); }, [&] { ++revoked; });

        QCOMPARE(runNow(f.service().recoverRejectedJwt(rejected)), std::nullopt);
        QCOMPARE(f.maker->requests.size(), 1);
        // 29 seconds after the failure no new refresh is allowed, and one more second reopens the
        // way. This keeps a burst of rejected requests from each asking for a token.
        f.clock->advance(29s);
        QCOMPARE(runNow(f.service().recoverRejectedJwt(rejected)), std::nullopt);
        QCOMPARE(f.maker->requests.size(), 1);  // throttled: no second refresh
        f.clock->advance(1s);
        f.maker->replyJson(401, {});
        QCOMPARE(runNow(f.service().recoverRejectedJwt(rejected)), std::nullopt);
        QCOMPARE(f.maker->requests.size(), 2);
        QCOMPARE(revoked, 1);  // only the refusal of the refresh token ends the session
    }

    void recoveryWithATokenOfAnotherStoreRevokes() {
        AuthFixture f;
        const QString rejected = storeJwt("store-a", 3600, "old");
        runNow(f.service().applyAuthToSupabase(rejected));
        f.store->values.insert(kRefreshKey, "mvr_1");
        // The answer is valid but belongs to store-b, while the rejected token was for store-a.
        f.maker->replyJson(200, issued(storeJwt("store-b")));
        int revoked = 0;
        f.service().startAutoRefresh([] { return std::optional<QString>(); }, [&] { ++revoked; });
        QCOMPARE(runNow(f.service().recoverRejectedJwt(rejected)), std::nullopt);
        QCOMPARE(revoked, 1);
        // The foreign token must not be applied; recovery itself leaves the old token in place.
        QCOMPARE(f.currentJwt(), some(rejected));
    }

    // --- Through the gate -----------------------------------------------------------------------

    void gateResendsWithTheRecoveredToken() {
        AuthFixture f;
        const QString rejected = storeJwt("store-a", 3600, "old");
        runNow(f.service().applyAuthToSupabase(rejected));
        f.store->values.insert(kRefreshKey, "mvr_1");
        const QString fresh = storeJwt("store-a", 12 * 3600, "new");
        f.maker->replyJson(200, issued(fresh));
        // The back end refuses the first request and accepts the second, so the order of these two
        // answers matters.
        f.backendHttp->replyJson(401, {{"code", "PGRST301"}, {"message", "JWT expired"}});
        f.backendHttp->replyJson(200, {});
        JwtGateHttpClient &gate = *f.gate;
        HttpRequest req;
        req.url = QUrl(kMaker + "/supabase/rest/v1/products");
        req.headers.set("Authorization", "Bearer " + rejected);

        // The caller sees just the final answer; the 401 stays inside the gate.
        const HttpResponse resp = runNow(gate.send(req));

        QCOMPARE(resp.statusCode, 200);
        QCOMPARE(f.backendHttp->requests.size(), 2);
        QCOMPARE(f.backendHttp->requests[1].headers.value("Authorization"), "Bearer " + fresh);
    }

    void gateHoldsARequestUntilTheOfflineRetryBringsTheToken() {
        AuthFixture f;
        f.store->values.insert(kRefreshKey, "mvr_1");
        const QString fresh = storeJwt("store-a");
        f.maker->replyJson(200, issued(fresh));
        f.backendHttp->replyJson(200, {});
        // Starting the retry turns the waiting state on, and this is what makes the gate hold
        // requests.
        f.service().startOfflineRetry(some("store-a"));
        JwtGateHttpClient &gate = *f.gate;
        HttpRequest req;
        req.url = QUrl(kMaker + "/supabase/rest/v1/products");
        // While no token is there, a client sends the anon key. The gate has to replace it when it
        // lets the request go, as the last check shows.
        req.headers.set("Authorization", "Bearer " + f.anonKey);

        // The retry's first tick comes at 20 seconds. Sending at 10 keeps the hold at 10 seconds,
        // inside the 15 second limit.
        f.clock->advance(10s);
        auto pending = start(gate.send(req));
        QCOMPARE(f.backendHttp->requests.size(), 0);
        f.clock->advance(10s);  // the retry's first tick
        QVERIFY(pending->done);
        QVERIFY(!pending->error);
        QCOMPARE(f.backendHttp->requests.size(), 1);
        QCOMPARE(f.backendHttp->requests[0].headers.value("Authorization"), "Bearer " + fresh);
    }

    // --- applyAuthToSupabase ------------------------------------------------------------------

    void onboardingTokenNeedsPermission() {
        AuthFixture f;
        const QString storeToken = storeJwt("store-a");
        QVERIFY(runNow(f.service().applyAuthToSupabase(storeToken)));
        const QString ob = onboardingJwt("user-1");

        // Without the permission flag the onboarding token is refused, and the earlier token stays
        // in all three places: the current JWT, the REST header and Realtime.
        QVERIFY(!runNow(f.service().applyAuthToSupabase(ob)));
        QCOMPARE(f.currentJwt(), some(storeToken));
        QCOMPARE(f.restBearer(), "Bearer " + storeToken);
        QCOMPARE(f.realtimeToken(), storeToken);

        // The second argument gives the permission, and the token then replaces the old one
        // everywhere.
        QVERIFY(runNow(f.service().applyAuthToSupabase(ob, true)));
        QCOMPARE(f.currentJwt(), some(ob));
        QCOMPARE(f.restBearer(), "Bearer " + ob);
        QCOMPARE(f.realtimeToken(), ob);
    }

    void storeTokenMustMatchTheExpectedStore() {
        AuthFixture f;
        // Permission for onboarding tokens does not loosen the store check.
        QVERIFY(!runNow(f.service().applyAuthToSupabase(storeJwt("store-a"), true, some("store-b"))));
        // 30 seconds left is not enough; the limit is the same as in the token validation.
        QVERIFY(!runNow(f.service().applyAuthToSupabase(storeJwt("store-a", 30))));
        QCOMPARE(f.currentJwt(), std::nullopt);
        QCOMPARE(f.restBearer(), "Bearer " + f.anonKey);
    }

    void modeIsLoggedOncePerChange() {
        AuthFixture f;
        const QString anonLine = "[Auth] REST/Realtime dung anon key (chua co POS JWT)";
        const QString jwtLine = "[Auth] REST/Realtime dung POS JWT (authenticated)";
        // Applying no token is a valid request: it succeeds and switches REST and Realtime to the
        // anon key.
        QVERIFY(runNow(f.service().applyAuthToSupabase(std::nullopt)));
        QVERIFY(runNow(f.service().applyAuthToSupabase(std::nullopt)));
        QCOMPARE(f.logCount(anonLine), 1);
        QCOMPARE(f.restBearer(), "Bearer " + f.anonKey);
        QCOMPARE(f.realtimeToken(), f.anonKey);
        QCOMPARE(f.currentJwt(), std::nullopt);

        const QString jwt = storeJwt("store-a");
        QVERIFY(runNow(f.service().applyAuthToSupabase(jwt)));
        // A different token in the same mode adds no line, since the log records changes of mode
        // and not of token.
        QVERIFY(runNow(f.service().applyAuthToSupabase(storeJwt("store-a", 7000, "other"))));
        QCOMPARE(f.logCount(jwtLine), 1);
        QVERIFY(runNow(f.service().applyAuthToSupabase(std::nullopt)));
        // Going back to the anon key is a change again, so the line appears a second time.
        QCOMPARE(f.logCount(anonLine), 2);
        for (const QString &line : f.logs()) QVERIFY(!line.contains(jwt) && !line.contains(f.anonKey));
    }

    void withoutABackEndClientNothingIsApplied() {
        AuthFixture f;
        f.supabase->resetForTests();
        QVERIFY(!runNow(f.service().applyAuthToSupabase(storeJwt("store-a"))));
        // Even the switch to the anon key fails here, because there is no client to carry it.
        QVERIFY(!runNow(f.service().applyAuthToSupabase(std::nullopt)));
        QCOMPARE(f.currentJwt(), std::nullopt);
        // Nothing was applied, so no mode may be logged either.
        QCOMPARE(f.logs().size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestPosJwtRefresh)
#include "test_pos_jwt_refresh.moc"
