/*
 * Runs the account service's store operations (listing, switching, creating and joining) against a
 * scripted back end. A test builds its own Env, scripts answers by request path, runs one or more
 * calls, then compares the result with what was saved in the preferences, kept in the credential
 * store, set on the client's headers and sent over the wire. The switch and exchange tests follow
 * one order: the server hands out a store token first, and the store is written to the device
 * after that. The failure tests check what is left or put back when a step in that order breaks.
 * Env(false) stands for an installation without the token service.
 */
#include <QTest>

#include "core/services/user_auth_service.h"
#include "tests/support/session/session_test_support.h"

using namespace sessiontest;
using namespace std::chrono_literals;

namespace {

// The same strings serve to script an answer and to count or fetch the requests that reached it,
// so a path changed here changes both sides of a test together.
const QString kMembers = kRest + QStringLiteral("store_members");
const QString kStores = kRest + QStringLiteral("stores");
const QString kCreate = kRpc + QStringLiteral("create_store_with_owner_v4");
const QString kJoin = kRpc + QStringLiteral("join_store_by_code_v4");
const QString kLogin = kRpc + QStringLiteral("verify_user_login_v4");
const QString kPosJwt = QStringLiteral("/api/auth/pos-jwt");
const QString kExchange = QStringLiteral("/api/auth/exchange-store-jwt");
const QString kBroadcast = QStringLiteral("/supabase/realtime/v1/api/broadcast");
const QString kCategories = kRest + QStringLiteral("finance_categories");
const QString kSettings = kRest + QStringLiteral("app_settings");
const QString kRoles = kRest + QStringLiteral("store_roles");

// Passing a null value for `store` gives a row whose embedded store is absent, which is the case
// that makes the service read the store by id. The owner flag is fixed to false, so an owner in a
// result has to come from the owned stores or from the service itself.
QJsonObject memberRow(const QString &storeId, const QString &role, const QJsonValue &store) {
    return QJsonObject{{"role", role}, {"is_owner", false}, {"store_id", storeId}, {"stores", store}};
}

// Without a name the key is left out altogether, so the service has to supply its own default
// name.
QJsonObject storeRow(const QString &id, const QString &name = QString()) {
    // The code is made from the last four characters of the id in capitals: "store-a" gives "re-a"
    // and so "MV-RE-A". Expected codes in the listing test follow from this.
    QJsonObject row{{"id", id}, {"store_code", "MV-" + id.right(4).toUpper()}};
    if (!name.isEmpty()) row.insert("name", name);
    return row;
}

// `stores` answers the owner list or one store by id, as the query asks.
void routeStores(ScriptedHttpClient &backend, const QJsonArray &owned, const QHash<QString, QJsonObject> &byId) {
    // The two answers are captured by value because the handler runs later, when the temporaries
    // the tests pass in are gone.
    backend.on(kStores, [owned, byId](const HttpRequest &r) {
        const QString id = queryOf(r, "id");
        if (!id.isEmpty()) {
            // The filter arrives as "eq.store-c"; dropping three characters leaves the key
            // "store-c". An unknown id is answered with status 200 and an empty array, the way a
            // REST query reports no matching row, so it tests a missing store and not a failed
            // request.
            const QString key = id.mid(3);  // "eq."
            return byId.contains(key) ? jsonResponse(200, QJsonArray{byId.value(key)}) : jsonResponse(200, QJsonArray{});
        }
        return jsonResponse(200, owned);
    });
}

// Target of the switch tests. Its role, waiter, differs from the manager role that the restore
// test saves for store-a, so a role left over from a half-done switch shows up there.
const StoreMembership kStoreB{"store-b", "Quán B", "MV-BBBB", "waiter", false};

}  // namespace

// Slots ending in _data fill a table for the slot of the same name, which Qt Test then runs once
// per row. No state is shared through members, so the tests can run in any order.
class TestStoreMembership : public QObject {
    Q_OBJECT

private slots:
    // --- getUserStores ---

    void membershipAndOwnedStoresAreListedOnce() {
        Env env;
        env.backend->onJson(kMembers, 200, QJsonArray{memberRow("store-a", "manager", storeRow("store-a", "Quán A"))});
        // store-a is in both answers. The membership row has to win, which keeps its manager role;
        // taking the owned row instead would list the same store as owner.
        routeStores(*env.backend, QJsonArray{storeRow("store-a", "Quán A"), storeRow("store-b")}, {});

        const auto stores = Env::runNow(env.auth().getUserStores("user-1"));

        QCOMPARE(stores.size(), 2);
        QCOMPARE(stores.at(0), (StoreMembership{"store-a", "Quán A", "MV-RE-A", "manager", false}));
        // This store comes from the owned list alone, so the owner role and flag are set by the
        // service, and the name is its default because the row carries none.
        QCOMPARE(stores.at(1), (StoreMembership{"store-b", "Melvora", "MV-RE-B", "owner", true}));
        const HttpRequest members = env.backend->to(kMembers).first();
        QCOMPARE(queryOf(members, "user_id"), QString("eq.user-1"));
        // The store is embedded in the membership query, so a row that has it needs no second
        // request.
        QCOMPARE(queryOf(members, "select"), QString("role,is_owner,store_id,stores(id,name,store_code)"));
    }

    void missingEmbeddedStoreIsReadById() {
        Env env;
        // The incomplete row of store-c stands before the complete one on purpose: the role
        // cashier in the result shows that the first row counts, even when its store had to be
        // fetched separately.
        env.backend->onJson(kMembers, 200,
                            QJsonArray{memberRow("store-c", "cashier", QJsonValue()),
                                       memberRow("store-gone", "waiter", QJsonValue()),
                                       memberRow("store-c", "waiter", storeRow("store-c", "Quán C"))});
        routeStores(*env.backend, {}, {{"store-c", storeRow("store-c", "Quán C")}});

        const auto stores = Env::runNow(env.auth().getUserStores("user-1"));

        // The store read by id is listed with its row's role; a store that cannot be read is
        // skipped; a second row of the same store is ignored.
        QCOMPARE(stores.size(), 1);
        QCOMPARE(stores.first().role, QString("cashier"));
        QCOMPARE(stores.first().storeName, QString("Quán C"));
    }

    void failedStoreByIdReadSkipsTheRow() {
        Env env;
        env.backend->onJson(kMembers, 200, QJsonArray{memberRow("store-c", "cashier", QJsonValue())});
        // The queued failure is used up by one request; the owned-stores read that follows gets
        // the empty array scripted below. An empty list without an exception shows that one
        // unreadable store does not fail the whole listing.
        env.backend->queueFailure(kStores);  // the read by id
        env.backend->onJson(kStores, 200, QJsonArray{});
        QVERIFY(Env::runNow(env.auth().getUserStores("user-1")).isEmpty());
    }

    void failedMembershipQueryThrows() {
        Env env;
        env.backend->onJson(kMembers, 500, QJsonObject{{"message", "db down"}});
        // startTask keeps a thrown exception in the outcome, so its type and text can be compared.
        auto outcome = startTask(env.auth().getUserStores("user-1"));
        // No waiting is needed: the scripted client answers at once, so the task has already run
        // to its end when startTask returns.
        QVERIFY(outcome->done);
        QVERIFY(outcome->failedWith<UserAuthException>());
        QCOMPARE(outcome->errorText(), QString("UserAuthException: Cơ sở dữ liệu lỗi khi tải danh sách quán: db down"));
    }

    void failedOwnedStoresQueryKeepsTheMemberships() {
        Env env;
        env.backend->onJson(kMembers, 200, QJsonArray{memberRow("store-a", "cashier", storeRow("store-a"))});
        // Unlike the membership query, whose failure throws, a failure here is tolerated: the
        // caller gets the shorter list made from the memberships.
        env.backend->onJson(kStores, 500, QJsonObject{{"message", "boom"}});
        const auto stores = Env::runNow(env.auth().getUserStores("user-1"));
        QCOMPARE(stores.size(), 1);
        QCOMPARE(stores.first().storeId, QString("store-a"));
    }

    // --- selectStore ---

    void selectStoreSwitchesWithAFreshToken() {
        Env env;
        // The saved session also supplies the phone number, since the call below passes none.
        env.saveStoreSession("store-a");
        env.backend->onJson(kPosJwt, 200, posJwtAnswer("store-b", "mvr_b"));

        QVERIFY(Env::runNow(env.auth().selectStore(kStoreB, "  secret123  ")));

        const QJsonObject body = bodyOf(env.backend->to(kPosJwt).first());
        // Blanks around the typed password are cut before it is sent.
        QCOMPARE(body.value("password").toString(), QString("secret123"));
        QCOMPARE(body.value("phone").toString(), QString("+84901234567"));
        QCOMPARE(body.value("store_id").toString(), QString("store-b"));
        // The store is recorded under two sets of keys, the account's (auth_...) and the device's
        // (store_id, device_role). Both must move together, or the two would name different
        // stores.
        QCOMPARE(env.prefs->getString("auth_store_id"), QString("store-b"));
        QCOMPARE(env.prefs->getString("auth_role"), QString("waiter"));
        QCOMPARE(env.prefs->getString("store_id"), QString("store-b"));
        QCOMPARE(env.prefs->getString("device_role"), QString("waiter"));
        QCOMPARE(env.stored(kRefreshKey), QString("mvr_b"));
        // mid(7) cuts the seven characters of "Bearer " so that the bare token can be read. The
        // check shows that the live client already works with the new store's token.
        QCOMPARE(PosJwtAuthService::readTokenStoreId(env.client->restHeader("Authorization").mid(7)), QString("store-b"));
    }

    void selectStoreRefusesBlankPasswordAndMissingPhone() {
        Env env;
        // A phone is given here so that the blank password alone can cause the refusal. The next
        // call turns this round: a good password, but no phone given or saved. Both are turned
        // down before a request is made.
        QVERIFY(!Env::runNow(env.auth().selectStore(kStoreB, "   ", QString("0901234567"))));
        QVERIFY(!Env::runNow(env.auth().selectStore(kStoreB, "secret123")));  // no saved phone
        QVERIFY(env.backend->requests.isEmpty());
    }

    void selectStoreWhileAnotherSwitchRuns() {
        Env env;
        env.saveStoreSession("store-a");
        // Holding the token request leaves the first switch suspended halfway, which is the only
        // moment at which a second one can meet it.
        auto held = env.backend->hold(kPosJwt);
        auto first = startTask(env.auth().selectStore(kStoreB, "secret123"));
        QVERIFY(!first->done);

        // The second switch is answered no at once instead of being queued, and the count below
        // shows that it asked for no token of its own. Two running side by side could each
        // overwrite what the other saved.
        QVERIFY(!Env::runNow(env.auth().selectStore(kStoreB, "secret123")));
        QCOMPARE(env.backend->count(kPosJwt), 1);

        held->release(jsonResponse(200, posJwtAnswer("store-b")));
        QVERIFY(first->done);
        QVERIFY(*first->value);
        // The flag is cleared again.
        env.backend->onJson(kPosJwt, 200, posJwtAnswer("store-b"));
        QVERIFY(Env::runNow(env.auth().selectStore(kStoreB, "secret123")));
    }

    // The account service goes (its application root closing) while a switch waits for the store
    // token: the late token is not made the device's store, nothing of the gone service is
    // touched, and the switch answers no. Going on writes the store through the freed service.
    void ownerGoneWhileTheSwitchWaitsGoesNoFurther() {
        Env env;
        env.saveStoreSession("store-a");
        // A separate instance is used because it has to be destroyed in mid-call, while the
        // preferences, the client and the token service it works with live on in env.
        auto auth = std::make_unique<UserAuthService>(env.prefs, env.services->supabasePtr(), env.jwt());
        auto held = env.backend->hold(kPosJwt);
        auto outcome = startTask(auth->selectStore(kStoreB, "secret123"));
        QVERIFY(!outcome->done);
        auth.reset();
        // Releasing the answer resumes the coroutine after its service has been destroyed, so
        // whatever it does from here on must not go through the service.
        held->release(jsonResponse(200, posJwtAnswer("store-b")));
        QVERIFY(waitDone(outcome));
        // The caller sees a plain no and not an exception, and the preferences still name the old
        // store.
        QVERIFY(!outcome->error);
        QVERIFY(!*outcome->value);
        QCOMPARE(env.prefs->getString("auth_store_id"), QString("store-a"));
    }

    void failedSwitchRestoresThePreviousStoreAndItsRefreshToken_data() {
        QTest::addColumn<bool>("networkFailure");
        QTest::addColumn<int>("status");
        // The status is not used in this row: a lost connection has no answer, so 0 only fills the
        // column.
        QTest::newRow("connection lost") << true << 0;
        QTest::newRow("refused") << false << 403;
    }
    void failedSwitchRestoresThePreviousStoreAndItsRefreshToken() {
        QFETCH(bool, networkFailure);
        QFETCH(int, status);
        Env env;
        env.saveStoreSession("store-a", "user-1", "manager", false);
        const QString tokenA = storeJwt("store-a");
        // A token and its refresh token are put in place beforehand, because the restore can only
        // bring back what was there when the switch began.
        Env::runNow(env.credentials->write(kPosJwtKey, tokenA));
        Env::runNow(env.credentials->write(kRefreshKey, "mvr_a"));
        if (networkFailure) {
            env.backend->failAlways(kPosJwt);
        } else {
            env.backend->onJson(kPosJwt, status, QJsonObject{{"success", false}, {"error", "STORE_MEMBERSHIP_FORBIDDEN"}});
        }

        QVERIFY(!Env::runNow(env.auth().selectStore(kStoreB, "secret123")));

        // The old store has to come back in three places: the preferences, the credential store
        // and the header of the running client. If one were missed, requests could go out under
        // one store while the device shows another.
        QCOMPARE(env.prefs->getString("auth_store_id"), QString("store-a"));
        QCOMPARE(env.prefs->getString("auth_role"), QString("manager"));
        QCOMPARE(env.prefs->getBool("auth_is_owner"), false);
        QCOMPARE(env.stored(kPosJwtKey), tokenA);
        QCOMPARE(env.client->restHeader("Authorization"), "Bearer " + tokenA);
        // Without it the previous store's token could never be renewed.
        QCOMPARE(env.stored(kRefreshKey), QString("mvr_a"));
    }

    void failureAfterTheNewTokenPutsTheOldRefreshTokenBack() {
        Env env;
        env.saveStoreSession("store-a");
        const QString tokenA = storeJwt("store-a");
        Env::runNow(env.credentials->write(kPosJwtKey, tokenA));
        Env::runNow(env.credentials->write(kRefreshKey, "mvr_a"));
        // Here the token request succeeds, so mvr_b has already been handed out when the switch
        // breaks. That makes this case harder than a refused request, which brings no new refresh
        // token.
        env.backend->onJson(kPosJwt, 200, posJwtAnswer("store-b", "mvr_b"));
        // Set last, after the session for store-a has been saved, so that the failing writes hit
        // the switch and not the preparation.
        env.prefs->setFailWrites(true);  // the new store cannot be saved

        QVERIFY(!Env::runNow(env.auth().selectStore(kStoreB, "secret123")));

        QCOMPARE(env.stored(kPosJwtKey), tokenA);
        // The value must be mvr_a: a refresh token for store-b next to an access token for store-a
        // would renew into the wrong store.
        QCOMPARE(env.stored(kRefreshKey), QString("mvr_a"));
        QCOMPARE(env.client->restHeader("Authorization"), "Bearer " + tokenA);
    }

    void failedSwitchWithoutPreviousTokenLeavesNoStore() {
        Env env;
        env.saveStoreSession("store-a");
        // The session names store-a but no token was stored for it, so there is nothing to return
        // to when the switch is refused.
        env.backend->onJson(kPosJwt, 403, QJsonObject{{"success", false}});

        QVERIFY(!Env::runNow(env.auth().selectStore(kStoreB, "secret123")));

        // All store keys must go, since a saved store without a token would look like a working
        // session. The key is passed as the message so that a failure tells which one was left
        // behind.
        for (const char *key : {"auth_store_id", "auth_store_name", "auth_store_code", "auth_role", "auth_is_owner"})
            QVERIFY2(!env.prefs->containsKey(key), key);
        // The person stays logged in; only the choice of store is lost. The client falls back to
        // the anonymous key, as the header check below shows.
        QCOMPARE(env.prefs->getString("auth_user_id"), QString("user-1"));
        QVERIFY(!env.hasStored(kPosJwtKey));
        QVERIFY(!env.hasStored(kRefreshKey));
        QCOMPARE(env.client->restHeader("Authorization"), "Bearer " + kAnonKey);
    }

    void selectStoreWithoutTokenServiceChecksTheLogin() {
        Env env(false);
        env.saveStoreSession("store-a");
        // With no token service the password is checked through the login call instead. The login
        // itself succeeds, but its stores are store-c and store-d, so the switch to store-b is
        // refused for lack of membership.
        env.backend->onJson(kLogin, 200,
                            QJsonObject{{"success", true}, {"user_id", "user-1"},
                                        {"stores", QJsonArray{QJsonObject{{"store_id", "store-c"}},
                                                              QJsonObject{{"store_id", "store-d"}}}}});
        QVERIFY(!Env::runNow(env.auth().selectStore(kStoreB, "secret123")));
        // The saved store is back exactly as it was.
        QCOMPARE(env.prefs->getString("auth_store_id"), QString("store-a"));
        QCOMPARE(env.prefs->getString("auth_store_name"), QString("Quán store-a"));
        QCOMPARE(env.backend->count(kPosJwt), 0);
    }

    void selectStoreAfterLoginUsesTheServersMembership() {
        Env env(false);
        // Only the user id is saved, the state after a login in which no store has been picked
        // yet.
        env.prefs->setString("auth_user_id", "user-1");
        env.backend->onJson(kMembers, 200, QJsonArray{memberRow("store-b", "cashier", storeRow("store-b", "Quán B thật"))});
        routeStores(*env.backend, {}, {});
        // The name, code, role and owner flag passed in all disagree with the server. The result
        // must follow the server's row, otherwise a stale or altered entry could make a cashier an
        // owner.
        const auto chosen = Env::runNow(env.auth().selectStoreAfterLogin(
            StoreMembership{"store-b", "tên khác", "MV-XXXX", "owner", true}));
        QVERIFY(chosen);
        QCOMPARE(chosen->role, QString("cashier"));
        QCOMPARE(env.prefs->getString("auth_store_name"), QString("Quán B thật"));
        QCOMPARE(env.prefs->getBool("auth_is_owner"), false);
    }

    // --- createStore ---

    void createStoreWithOnboardingToken() {
        Env env;
        const QString onboarding = onboardingJwt("user-1");
        env.jwt().setActiveOnboardingJwt(onboarding);
        // The id and code come back padded with blanks; the trimmed forms are expected below in
        // the result and in the preferences.
        env.backend->onJson(kCreate, 200,
                            QJsonObject{{"success", true}, {"store_id", " store-n "}, {"store_code", " MV-NEW1 "}});
        env.backend->onJson(kExchange, 200, posJwtAnswer("store-n", "mvr_n"));
        // The back end seeded the store already: the device's own rows meet its unique keys.
        env.backend->onJson(kCategories, 409, QJsonObject{{"code", "23505"}, {"message", "duplicate key"}});
        env.backend->onJson(kSettings, 201, QJsonArray{});
        env.backend->onJson(kRoles, 409, QJsonObject{{"code", "23505"}, {"message", "duplicate key"}});

        // One call runs the whole chain: create the store with the onboarding token, exchange that
        // token for one of the new store, save the store and write its first rows.
        const CreateStoreResult r = Env::runNow(env.auth().createStore("  Quán Mới  ", "user-1"));

        QVERIFY(r.success);
        // The message is optional and stays unset on success.
        QVERIFY(!r.message);
        QCOMPARE(r.storeId, QString("store-n"));
        QCOMPARE(r.storeCode, QString("MV-NEW1"));
        QCOMPARE(r.membership, (StoreMembership{"store-n", "Quán Mới", "MV-NEW1", "owner", true}));
        const HttpRequest create = env.backend->to(kCreate).first();
        // The create request has to carry the onboarding token, since a token for the new store
        // can only exist once the store does.
        QCOMPARE(bearerOf(create), "Bearer " + onboarding);
        QCOMPARE(bodyOf(create).value("p_store_name").toString(), QString("Quán Mới"));
        QCOMPARE(env.prefs->getString("auth_store_id"), QString("store-n"));
        QCOMPARE(env.prefs->getBool("auth_is_owner"), true);
        // A duplicate-key answer (409 with code 23505) counts as already seeded: each of the three
        // tables still gets its requests, and the call as a whole succeeds.
        QCOMPARE(env.backend->count(kCategories), 1);
        QCOMPARE(env.backend->count(kSettings), 4);
        QCOMPARE(env.backend->count(kRoles), 1);
        // Seeding writes with the new store's token.
        QCOMPARE(PosJwtAuthService::readTokenStoreId(bearerOf(env.backend->to(kSettings).first()).mid(7)),
                 QString("store-n"));
    }

    void createStoreWhileWorkingInAnotherStore() {
        Env env;
        // A session in store-a and no onboarding token: the store can be created, but the device
        // cannot move to it without the password.
        env.saveStoreSession("store-a");
        env.backend->onJson(kCreate, 200, QJsonObject{{"success", true}, {"store_id", "store-n"}, {"store_code", "MV-NEW1"}});
        const CreateStoreResult r = Env::runNow(env.auth().createStore("Quán Mới", "user-1"));
        // False here does not mean that nothing was created. The store exists on the server, and
        // the result carries its id and membership so that the caller can switch to it after
        // asking for the password.
        QVERIFY(!r.success);
        QCOMPARE(r.message, QString("Đã tạo quán. Nhập mật khẩu để chuyển sang quán mới."));
        QCOMPARE(r.storeId, QString("store-n"));
        QCOMPARE(r.membership->role, QString("owner"));
        // No exchange and no seeding take place, and the device stays in store-a.
        QCOMPARE(env.backend->count(kExchange), 0);
        QCOMPARE(env.backend->count(kCategories), 0);
        QCOMPARE(env.prefs->getString("auth_store_id"), QString("store-a"));
    }

    void createStoreFailures_data() {
        QTest::addColumn<bool>("onboarding");
        QTest::addColumn<QJsonValue>("answer");
        QTest::addColumn<QString>("message");
        QTest::newRow("expired without onboarding token")
            << false << QJsonValue(QJsonObject{{"success", false}, {"error_code", "UNAUTHORIZED"}})
            << "Phiên đăng ký đã hết hạn. Vui lòng đăng nhập lại để tạo quán.";
        QTest::newRow("server message") << true << QJsonValue(QJsonObject{{"success", false}, {"message", "Tên quá dài"}})
                                        << "Tên quá dài";
        QTest::newRow("no message") << true << QJsonValue(QJsonObject{{"success", false}}) << "Không thể tạo quán.";
        // A success with a blank id is still a failure: after trimming, "  " is empty and names no
        // store that could be saved.
        QTest::newRow("no store id") << true << QJsonValue(QJsonObject{{"success", true}, {"store_id", "  "}})
                                     << "Máy chủ không trả về thông tin quán hợp lệ.";
        // An answer that is valid JSON but not an object is reported as the service being
        // unavailable.
        QTest::newRow("not an object") << true << QJsonValue(QJsonArray{}) << "Dịch vụ tạo quán an toàn chưa sẵn sàng.";
    }
    void createStoreFailures() {
        QFETCH(bool, onboarding);
        QFETCH(QJsonValue, answer);
        QFETCH(QString, message);
        Env env;
        if (onboarding) env.jwt().setActiveOnboardingJwt(onboardingJwt("user-1"));
        // The status is 200 in every row, so the outcome has to be read from the body and not from
        // the HTTP status.
        env.backend->onJson(kCreate, 200, answer);
        const CreateStoreResult r = Env::runNow(env.auth().createStore("Quán", "user-1"));
        QVERIFY(!r.success);
        QCOMPARE(r.message, message);
        QVERIFY(!env.prefs->containsKey("auth_store_id"));
    }

    void createStoreExchangeFailsButCarriesTheStore() {
        Env env;
        env.jwt().setActiveOnboardingJwt(onboardingJwt("user-1"));
        env.backend->onJson(kCreate, 200, QJsonObject{{"success", true}, {"store_id", "store-n"}, {"store_code", "MV-NEW1"}});
        env.backend->onJson(kExchange, 403, QJsonObject{{"success", false}, {"error", "FORBIDDEN"}, {"message", "Từ chối"}});
        // The store has been created by the time the exchange is refused. The result therefore
        // fails with the exchange's message, yet still hands over id and code, so that the caller
        // knows of the store and need not create another.
        const CreateStoreResult r = Env::runNow(env.auth().createStore("Quán", "user-1"));
        QVERIFY(!r.success);
        QCOMPARE(r.message, QString("Từ chối"));
        QCOMPARE(r.storeId, QString("store-n"));
        QCOMPARE(r.storeCode, QString("MV-NEW1"));
        QVERIFY(!env.prefs->containsKey("auth_store_id"));
        // Without a token for the new store nothing is seeded, just as nothing is saved.
        QCOMPARE(env.backend->count(kCategories), 0);
    }

    void createStorePreconditions() {
        {
            Env env;
            QCOMPARE(Env::runNow(env.auth().createStore("   ", "user-1")).message, QString("Vui lòng nhập tên quán."));
            // Takes the client away while the name is valid. The user gets the same text as for an
            // expired sign-up, and no exception comes out.
            env.services->supabase().resetForTests();
            QCOMPARE(Env::runNow(env.auth().createStore("Quán", "user-1")).message,
                     QString("Phiên đăng ký đã hết hạn. Vui lòng đăng nhập lại để tạo quán."));
            QVERIFY(env.backend->requests.isEmpty());
        }
        // An installation without the token service.
        Env env(false);
        // A missing token service has a text of its own, because logging in again would not help.
        QCOMPARE(Env::runNow(env.auth().createStore("Quán", "user-1")).message,
                 QString("Máy chủ phiên an toàn chưa được cấu hình."));
        QVERIFY(env.backend->requests.isEmpty());
    }

    // --- joinStoreByCode ---

    void joinCodeFormat_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        // Blank input is told apart from a malformed code. In the other rows the code must be MV-
        // followed by exactly four plain letters or digits; small letters are accepted and turned
        // into capitals, as the join test below shows.
        QTest::newRow("empty") << "   " << "Vui lòng nhập mã quán.";
        QTest::newRow("three characters") << "MV-ABC" << "Mã quán không đúng định dạng (Ví dụ: MV-ABCD).";
        QTest::newRow("five characters") << "MV-ABCDE" << "Mã quán không đúng định dạng (Ví dụ: MV-ABCD).";
        QTest::newRow("underscore") << "MV-AB_1" << "Mã quán không đúng định dạng (Ví dụ: MV-ABCD).";
        // The length is right here, four characters after the prefix, so only the limit to
        // unaccented letters and digits can reject it.
        QTest::newRow("Vietnamese letter") << "mv-abcđ" << "Mã quán không đúng định dạng (Ví dụ: MV-ABCD).";
        QTest::newRow("other prefix") << "MX-ABCD" << "Mã quán không đúng định dạng (Ví dụ: MV-ABCD).";
        // Blanks are trimmed at the ends only; one inside the code is not repaired.
        QTest::newRow("inner blank") << "MV- ABCD" << "Mã quán không đúng định dạng (Ví dụ: MV-ABCD).";
        // The first line alone would be a good code, so the check has to cover the entire text and
        // not stop at the line break.
        QTest::newRow("trailing line") << "MV-ABCD\nX" << "Mã quán không đúng định dạng (Ví dụ: MV-ABCD).";
    }
    void joinCodeFormat() {
        QFETCH(QString, typed);
        QFETCH(QString, message);
        Env env;
        // With a token in place, the format is the one thing left that can stop the call. The
        // empty request list shows that it is checked on the device.
        env.jwt().setActiveOnboardingJwt(onboardingJwt("user-1"));
        const CreateStoreResult r = Env::runNow(env.auth().joinStoreByCode(typed, "user-1"));
        QCOMPARE(r.message, message);
        QVERIFY(env.backend->requests.isEmpty());
    }

    void joinStoreByCode() {
        Env env;
        const QString onboarding = onboardingJwt("user-1");
        // Written to the credential store and not made active, so the service has to load it from
        // there before it can join.
        Env::runNow(env.credentials->write(kOnboardingKey, onboarding));  // stored from an earlier start
        // The answer names neither a code nor a role. The result then uses the typed code in its
        // cleaned form ("  mv-ab12 " becomes "MV-AB12") and the role waiter.
        env.backend->onJson(kJoin, 200, QJsonObject{{"success", true}, {"store_id", "store-j"}, {"store_name", "Quán J"}});
        env.backend->onJson(kExchange, 200, posJwtAnswer("store-j", "mvr_j"));
        env.backend->onJson(kBroadcast, 202, QJsonObject{});

        auto outcome = startTask(env.auth().joinStoreByCode("  mv-ab12 ", "user-1"));
        QVERIFY(outcome->done);
        const CreateStoreResult &r = *outcome->value;

        QVERIFY(r.success);
        QCOMPARE(r.membership, (StoreMembership{"store-j", "Quán J", "MV-AB12", "waiter", false}));
        const HttpRequest join = env.backend->to(kJoin).first();
        QCOMPARE(bodyOf(join).value("p_store_code").toString(), QString("MV-AB12"));
        QCOMPARE(bearerOf(join), "Bearer " + onboarding);
        QCOMPARE(env.prefs->getString("auth_store_id"), QString("store-j"));
        QCOMPARE(env.prefs->getString("auth_role"), QString("waiter"));

        // The other devices hear of the new member.
        env.hub.pump();
        QCOMPARE(env.backend->count(kBroadcast), 1);
        // The broadcast body wraps its content in a `messages` array. The topic is made from the
        // joined store's id, so devices listening for that store's staff are the ones addressed.
        const QJsonObject message = bodyOf(env.backend->to(kBroadcast).first()).value("messages").toArray().first().toObject();
        QCOMPARE(message.value("topic").toString(), QString("staff_sync_store-j"));
        QCOMPARE(message.value("event").toString(), QString("staff_joined"));
        QCOMPARE(message.value("payload").toObject().value("userId").toString(), QString("user-1"));
        // The channel used for the announcement is short-lived: after 100 ms on the test clock it
        // must be gone from the client, or each join would leave one open.
        env.clock->advance(100ms);
        env.hub.pump();
        QVERIFY(env.client->realtime().channels().isEmpty());
    }

    void joinWithoutOnboardingToken() {
        Env env;
        // The code is well formed, so the refusal comes from the missing token alone, again before
        // a request is made.
        const CreateStoreResult r = Env::runNow(env.auth().joinStoreByCode("MV-AB12", "user-1"));
        QCOMPARE(r.message, QString("Phiên đăng ký đã hết hạn. Vui lòng đăng nhập lại để tham gia quán."));
        QVERIFY(env.backend->requests.isEmpty());
    }

    void joinRefusedByServer() {
        Env env;
        env.jwt().setActiveOnboardingJwt(onboardingJwt("user-1"));
        env.backend->onJson(kJoin, 200, QJsonObject{{"success", false}, {"error_code", "STORE_NOT_FOUND"},
                                                     {"message", "Không tìm thấy quán"}});
        const CreateStoreResult r = Env::runNow(env.auth().joinStoreByCode("MV-AB12", "user-1"));
        QVERIFY(!r.success);
        QCOMPARE(r.message, QString("Không tìm thấy quán"));
        // No store id is given when the join itself is refused, in contrast to a failed exchange,
        // where the membership already exists.
        QVERIFY(!r.storeId);
    }

    void joinExchangeFailsWritesNoStore() {
        Env env;
        env.jwt().setActiveOnboardingJwt(onboardingJwt("user-1"));
        // This answer has its own code and role, and they take precedence: MV-JJJJ over the typed
        // MV-AB12, and cashier over the default waiter.
        env.backend->onJson(kJoin, 200, QJsonObject{{"success", true}, {"store_id", "store-j"}, {"store_code", "MV-JJJJ"},
                                                     {"role", "cashier"}});
        env.backend->onJson(kExchange, 500, QJsonObject{{"success", false}});
        const CreateStoreResult r = Env::runNow(env.auth().joinStoreByCode("MV-AB12", "user-1"));
        QVERIFY(!r.success);
        QCOMPARE(r.message, QString("Đổi phiên cửa hàng thất bại"));  // the token service's own text
        QCOMPARE(r.storeId, QString("store-j"));
        QCOMPARE(r.storeCode, QString("MV-JJJJ"));
        QCOMPARE(r.membership->role, QString("cashier"));
        QVERIFY(!env.prefs->containsKey("auth_store_id"));
        // The other devices are not told of a member whose device did not get into the store.
        QCOMPARE(env.backend->count(kBroadcast), 0);
    }

    void joinCallFails() {
        Env env;
        env.jwt().setActiveOnboardingJwt(onboardingJwt("user-1"));
        // A lost connection is turned into a result with a message, so the caller needs no
        // exception handling for it.
        env.backend->failAlways(kJoin);
        const CreateStoreResult r = Env::runNow(env.auth().joinStoreByCode("MV-AB12", "user-1"));
        QCOMPARE(r.message, QString("Dịch vụ tham gia quán an toàn chưa sẵn sàng."));
    }
};

// Runs the tests with an event loop but without a GUI. The moc include below is needed because the
// Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestStoreMembership)
#include "test_store_membership.moc"
