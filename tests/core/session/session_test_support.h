/*
 * Lets session tests run the real services with no network and no waiting. Env builds one
 * application root whose token requests and back-end requests both end in the same FakeBackend, so
 * a single list shows them in the order they were sent. A test sets up routes and saved state,
 * starts a task, and then releases held replies or advances the clock to move it on. Tokens take
 * their times from that same clock, so an Env, which owns it, has to exist before a token is made.
 */
#pragma once

// Doubles for the session's tests: a back end answered by routes (the maker's token endpoints
// and the tables and functions under "/supabase"), under a real back-end client with its token
// gate; in-memory preferences and credentials; the test clock; JWTs on that clock.

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <coroutine>
#include <optional>
#include <vector>
#include <deque>
#include <functional>
#include <memory>

#include "core/auth/pos_jwt_auth_service.h"
#include "core/providers/provider_container.h"
#include "core/services/http_client.h"
#include "core/services/installation_settings.h"
#include "core/services/jwt_gate_http_client.h"
#include "core/services/supabase_client.h"
#include "core/services/supabase_service.h"
#include "core/session/app_services.h"
#include "core/session/user_auth_service.h"
#include "core/storage/credential_store.h"
#include "core/storage/in_memory_credential_store.h"
#include "core/storage/in_memory_preferences.h"
#include "core/storage/preferences.h"
#include "core/utils/app_logger.h"
#include "core/clock/clock.h"
#include "features/ai_assistant/tulix_legacy_keys.h"
#include "tests/support/http/fake_realtime_hub.h"
#include "tests/support/http/task_outcome.h"

namespace sessiontest {

inline const QString kMaker = QStringLiteral("http://127.0.0.1:54321");
inline const QString kAnonKey = QStringLiteral("anon.key.test");
// FakeBackend matches on the URL's path alone, so these begin with the "/supabase" that Env adds
// to the maker's address for its client, and leave out host and query.
inline const QString kRest = QStringLiteral("/supabase/rest/v1/");
inline const QString kRpc = QStringLiteral("/supabase/rest/v1/rpc/");

inline HttpResponse jsonResponse(int status, const QJsonValue &body) {
    HttpResponse r;
    r.statusCode = status;
    // A QJsonDocument holds an array or an object, so any other value, a bare string or number
    // included, goes out as null.
    r.body = body.isArray()    ? QJsonDocument(body.toArray()).toJson(QJsonDocument::Compact)
             : body.isObject() ? QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact)
                               : QByteArray("null");
    r.headers.set(QStringLiteral("Content-Type"), QStringLiteral("application/json; charset=utf-8"));
    r.contentLength = r.body.size();
    return r;
}

// A reply the test gives later; the request waits for it.
class HeldReply {
public:
    void release(HttpResponse response) {
        // The response is stored before the waiters run, because they read it as soon as they are
        // resumed. It stays stored, so a later wait passes at once.
        m_response = std::move(response);
        resumeAll();
    }
    void fail() {
        // No response is set, and that is how the waiting send() tells a failure from an answer
        // and throws.
        m_failed = true;
        resumeAll();
    }
    bool released() const { return m_response.has_value() || m_failed; }
    // Lets a test confirm that a request has arrived and is suspended before it releases the
    // reply.
    int waiting() const { return int(m_waiters.size()); }

    auto wait() {
        struct Awaiter {
            HeldReply *held;
            // A reply released before its request arrives does not suspend it. The awaiter holds a
            // plain pointer, so whoever waits must keep the HeldReply alive, as send() does with
            // its own shared pointer.
            bool await_ready() const noexcept { return held->released(); }
            void await_suspend(std::coroutine_handle<> h) { held->m_waiters.push_back(h); }
            void await_resume() const noexcept {}
        };
        return Awaiter{this};
    }
    std::optional<HttpResponse> m_response;
    bool m_failed = false;

private:
    void resumeAll() {
        // The list is emptied before anything is resumed, since a resumed coroutine runs right
        // here and may wait again, which would change the vector during the loop. When release()
        // returns, the waiters have already run on to their next suspension or their end.
        auto waiters = std::exchange(m_waiters, {});
        for (auto h : waiters) h.resume();
    }
    std::vector<std::coroutine_handle<>> m_waiters;
};

// Answers each request by its URL path: first from the replies queued for that path, then from
// the path's standing handler. A request with neither fails like a lost connection and is
// counted, so a test tells an unexpected request from an expected failure.
class FakeBackend : public HttpClient {
public:
    using Handler = std::function<HttpResponse(const HttpRequest &)>;
    // Three cases: a response is sent as it is, a held reply is waited for, and neither means a
    // refused connection.
    struct Reply {
        std::optional<HttpResponse> response;  // none: the connection fails (unless held)
        std::shared_ptr<HeldReply> held;
    };

    // A path has one standing handler and a second call replaces it. It runs when the request
    // comes in, so it can answer from the request or from state changed since.
    void on(const QString &path, Handler handler) { m_handlers.insert(path, std::move(handler)); }
    void onJson(const QString &path, int status, const QJsonValue &body) {
        on(path, [status, body](const HttpRequest &) { return jsonResponse(status, body); });
    }
    // Queued replies are used once each, in the order they were added; after the last one the path
    // falls back to its handler.
    void queueJson(const QString &path, int status, const QJsonValue &body) {
        m_queued[path].push_back(Reply{jsonResponse(status, body), nullptr});
    }
    void queueFailure(const QString &path) { m_queued[path].push_back(Reply{std::nullopt, nullptr}); }
    // Takes its place in the queue like any other reply. The test and the queue share ownership,
    // so the pointer stays good after the reply has been taken out.
    std::shared_ptr<HeldReply> hold(const QString &path) {
        auto held = std::make_shared<HeldReply>();
        m_queued[path].push_back(Reply{std::nullopt, held});
        return held;
    }
    // This wins over queued replies and handlers, and leaves the queue untouched while it lasts.
    void failAlways(const QString &path) { m_failing.insert(path, true); }
    // The record of requests and the unrouted count are kept. A request already waiting on a held
    // reply is not affected, since it has its own pointer to it.
    void clearRoutes() {
        m_handlers.clear();
        m_queued.clear();
        m_failing.clear();
    }

    QCoro::Task<HttpResponse> send(HttpRequest request) override {
        // Recorded before any route is looked at, so requests that go on to fail are counted too.
        requests.append(request);
        const QString path = request.url.path();
        if (m_failing.value(path)) throw HttpClientException(QStringLiteral("Connection refused"), request.url);
        auto queued = m_queued.find(path);
        if (queued != m_queued.end() && !queued->empty()) {
            // The reply is taken out before the wait below, so a second request to the path
            // meanwhile gets the next one, and the iterator is not used after a suspension, when
            // the table may have changed.
            Reply reply = queued->front();
            queued->pop_front();
            if (reply.held) {
                // A held request ends as a real transport ends it: at its own time-out.
                auto held = reply.held;
                // The timer runs on the test clock, so a held request times out when the test
                // advances past its time-out. The callback shares ownership of the reply and does
                // nothing if it was released first.
                auto timer = Clock::singleShot(request.timeout, [held] {
                    if (!held->released()) held->fail();
                });
                co_await held->wait();
                timer->cancel();
                if (!held->m_response) throw HttpClientException(QStringLiteral("held request failed"), request.url);
                reply.response = held->m_response;
            }
            if (!reply.response) throw HttpClientException(QStringLiteral("Connection refused"), request.url);
            HttpResponse r = *reply.response;
            // The scripted response was made without knowing the request, so the link back to it
            // is filled in here.
            r.request = request;
            co_return r;
        }
        if (auto handler = m_handlers.find(path); handler != m_handlers.end()) {
            HttpResponse r = (*handler)(request);
            r.request = request;
            co_return r;
        }
        ++unrouted;
        throw HttpClientException(QStringLiteral("unrouted request"), request.url);
    }

    // Gives copies in the order of arrival, matched by path without the query, failed requests
    // included.
    QList<HttpRequest> to(const QString &path) const {
        QList<HttpRequest> out;
        for (const auto &r : requests) {
            if (r.url.path() == path) out.append(r);
        }
        return out;
    }
    int count(const QString &path) const { return int(to(path).size()); }
    QStringList paths() const {
        QStringList out;
        for (const auto &r : requests) out << r.url.path();
        return out;
    }

    QList<HttpRequest> requests;
    int unrouted = 0;

private:
    QHash<QString, Handler> m_handlers;
    QHash<QString, std::deque<Reply>> m_queued;
    QHash<QString, bool> m_failing;
};

// A body that is not valid JSON, or is an array, gives an empty object here, so a test should
// check a key it expects to find.
inline QJsonObject bodyOf(const HttpRequest &r) { return QJsonDocument::fromJson(r.body).object(); }
inline QJsonArray arrayBodyOf(const HttpRequest &r) { return QJsonDocument::fromJson(r.body).array(); }
inline QString queryOf(const HttpRequest &r, const QString &key) {
    // A missing key and an empty value both give an empty text. Percent escapes are decoded, but a
    // plus sign stays a plus sign.
    return QUrlQuery(r.url).queryItemValue(key, QUrl::FullyDecoded);
}
// Returns the header as sent, with the scheme word still in front of the token.
inline QString bearerOf(const HttpRequest &r) { return r.headers.value(QStringLiteral("Authorization")); }

// --- Tokens on the test clock ---

inline QString jwtOf(const QJsonObject &claims) {
    // JWT parts use the URL alphabet of Base64 without the = padding. The signature is just the
    // encoded text "sig", so the claims can be read but a real signature check would fail.
    auto b64 = [](const QByteArray &b) { return b.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals); };
    return QString::fromLatin1(b64(R"({"alg":"HS256","typ":"JWT"})") + '.' +
                               b64(QJsonDocument(claims).toJson(QJsonDocument::Compact)) + '.' + b64("sig"));
}

// The lifetime is in seconds, 43200 by default, and a negative one makes a token that has already
// expired.
inline QString storeJwt(const QString &storeId, const QString &subject = QStringLiteral("user-1"),
                        qint64 expiresIn = 12 * 3600, const QString &jti = QStringLiteral("jti-1")) {
    const qint64 now = Clock::now().toSecsSinceEpoch();
    return jwtOf(QJsonObject{{"sub", subject},         {"jti", jti},
                             {"iat", now},             {"exp", now + expiresIn},
                             {"role", "authenticated"}, {"iss", "supabase"},
                             {"aud", "authenticated"}, {"store_id", storeId}});
}

// Differs from a store token by the token_use claim and by having no store_id; it lasts 1800
// seconds, half an hour, unless told otherwise.
inline QString onboardingJwt(const QString &subject = QStringLiteral("user-1"), qint64 lifetime = 1800) {
    const qint64 now = Clock::now().toSecsSinceEpoch();
    return jwtOf(QJsonObject{{"sub", subject},         {"jti", "jti-ob"},
                             {"iat", now},             {"exp", now + lifetime},
                             {"role", "authenticated"}, {"iss", "supabase"},
                             {"aud", "authenticated"}, {"token_use", "onboarding"}});
}

inline const QString kPosJwtKey = QStringLiteral("pos_supabase_jwt");
inline const QString kRefreshKey = QStringLiteral("pos_refresh_token");
inline const QString kOnboardingKey = QStringLiteral("pos_supabase_onboarding_jwt");

// The maker's answers.
inline QJsonObject posJwtAnswer(const QString &storeId, const QString &refresh = QStringLiteral("mvr_new"),
                                const QString &subject = QStringLiteral("user-1")) {
    // The token is made when this is called, not when the answer is served: queued now and fetched
    // after the clock moves one hour, it has 11 of its 12 hours left.
    return QJsonObject{{"success", true}, {"pos_jwt", storeJwt(storeId, subject)}, {"refresh_token", refresh}};
}
inline QJsonObject onboardingAnswer(const QString &subject = QStringLiteral("user-1")) {
    return QJsonObject{{"success", true}, {"onboarding_jwt", onboardingJwt(subject)}};
}

// --- The whole environment of one test function: one application root's services over the
// doubles, installed in the test's own container ---

class Env {
public:
    explicit Env(bool tokenServiceConfigured = true) { start(tokenServiceConfigured); }
    // A restart: a new root over the preferences and protected storage an earlier one left.
    Env(std::shared_ptr<InMemoryPreferences> keptPrefs, std::shared_ptr<InMemoryCredentialStore> keptCredentials) {
        // Both stores must be in place before start(), which hands them to the services. The back
        // end is a new one, so its routes have to be set up again after a restart.
        prefs = std::move(keptPrefs);
        credentials = std::move(keptCredentials);
        start(true);
    }
    // The logger is reset in the body, before the members go, because the temporary directory it
    // writes to is removed with them.
    ~Env() { AppLogger::resetForTests(); }
    Env(const Env &) = delete;
    Env &operator=(const Env &) = delete;

    UserAuthService &auth() const { return services->userAuth(); }
    const PosJwtAuthService &jwt() const { return services->jwt(); }
    std::optional<QString> currentJwt() const { return services->jwt().currentJwt(); }

private:
    void start(bool tokenServiceConfigured) {
        // Logging is pointed at the temporary directory first, so whatever the services log while
        // they are built lands there.
        AppLogger::resetForTests();
        AppLogger::setDocumentsDir(m_docs.path());
        InstallationSettings::Values values;
        values.makerBaseUrl = tokenServiceConfigured ? kMaker : QStringLiteral("http://maker.example.com");
        values.anonKey = kAnonKey;
        AppServices::Parts parts;
        parts.settings = InstallationSettings(values);
        parts.preferences = prefs;
        parts.credentials = credentials;
        // One object serves both roles, which puts token calls and data calls into one sequence.
        parts.backendHttp = backend;
        parts.tokenHttp = backend;
        parts.realtime = hub.factory();
        services = std::make_unique<AppServices>(std::move(parts));
        registerTulixSignOutKeys(services->userAuth(), credentials);
        // The back end at the maker's loopback address even where the token service is not
        // configured, so both kinds of installation reach the same doubles.
        auto gate = std::make_shared<JwtGateHttpClient>(kAnonKey, backend, services->jwt().gateHooks());
        // The gate takes its hooks from this root's token service, so the client can be built only
        // once the services exist.
        client = std::make_shared<SupabaseClient>(kMaker + QStringLiteral("/supabase"), kAnonKey, gate, hub.factory());
        services->supabase().setClientForTests(client);
        // Installed last, when the services already hold the test's client, so nothing read from
        // the container sees an earlier one.
        installAppServices(container.get(), *services);
    }

public:

    // The saved session of a member working in `storeId`.
    void saveStoreSession(const QString &storeId, const QString &userId = QStringLiteral("user-1"),
                          const QString &role = QStringLiteral("cashier"), bool owner = false) {
        // Writes preferences only, with no token in the credential store, so a test that needs one
        // adds it itself. It has to run before the code that restores the session reads these
        // keys.
        prefs->setString(QStringLiteral("auth_user_id"), userId);
        prefs->setString(QStringLiteral("auth_user_phone"), QStringLiteral("+84901234567"));
        prefs->setString(QStringLiteral("auth_user_name"), QStringLiteral("An"));
        prefs->setString(QStringLiteral("auth_store_id"), storeId);
        prefs->setString(QStringLiteral("auth_store_name"), QStringLiteral("Quán ") + storeId);
        prefs->setString(QStringLiteral("auth_store_code"), QStringLiteral("MV-AAAA"));
        prefs->setString(QStringLiteral("auth_role"), role);
        prefs->setBool(QStringLiteral("auth_is_owner"), owner);
    }

    // A missing entry reads as an empty text; hasStored() tells the two apart.
    QString stored(const QString &key) const {
        return runNow(credentials->read(key)).value_or(QString());
    }
    bool hasStored(const QString &key) const { return runNow(credentials->read(key)).has_value(); }

    // For tasks that finish without the event loop, as in-memory work does. One still pending
    // throws at once instead of hanging the test, and the task's own exception is passed on.
    template <typename T>
    static T runNow(QCoro::Task<T> task) {
        auto outcome = startTask(std::move(task));
        if (!outcome->done) throw std::runtime_error("task did not finish at once");
        if (outcome->error) std::rethrow_exception(outcome->error);
        return std::move(*outcome->value);
    }
    static void runNow(QCoro::Task<> task) {
        auto outcome = startTask(std::move(task));
        if (!outcome->done) throw std::runtime_error("task did not finish at once");
        if (outcome->error) std::rethrow_exception(outcome->error);
    }

    // Declared first, so it is in force before the members below are built and is removed after
    // they are gone.
    ScopedTestClock clock;
    std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();
    std::shared_ptr<InMemoryPreferences> prefs = std::make_shared<InMemoryPreferences>();
    std::shared_ptr<InMemoryCredentialStore> credentials = std::make_shared<InMemoryCredentialStore>();
    FakeRealtimeHub hub;
    std::unique_ptr<AppServices> services;
    std::shared_ptr<SupabaseClient> client;
    // Last: its notifiers are gone before the services and the client they use.
    ScopedProviderContainer container;

private:
    // Created before the constructor's body runs, so start() can already use its path.
    QTemporaryDir m_docs;
};

}  // namespace sessiontest

// Failed comparisons of optional texts print their value.
namespace QTest {
// QtTest frees the returned text with delete[], so both branches return an allocated copy, never a
// literal. The specialisation must be seen before a comparison of this type is compiled.
template <>
inline char *toString(const std::optional<QString> &value) {
    return value ? QTest::toString(*value) : qstrdup("nullopt");
}
}  // namespace QTest
