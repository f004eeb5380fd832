/*
 * Builds one installation's services over doubles and gives tests the means to script and inspect
 * them. `Env` uses one scripted HTTP client for the token service and the back end, puts a real
 * token gate and client above it, and installs the services in a container. The free functions
 * take requests apart and make tokens and answers, whose times come from Clock::now() at the
 * moment of the call. Preferences and credentials are shared pointers, so a second `Env` can take
 * over those of an earlier one.
 */
#pragma once

// Doubles for the session's tests: a scripted back end answering by path (the maker's token
// endpoints and the tables and functions under "/supabase"), under a real back-end client with
// its token gate; in-memory preferences and credentials; the test clock; JWTs on that clock.

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <optional>
#include <functional>
#include <memory>

#include "core/services/pos_jwt_auth_service.h"
#include "core/providers/container/provider_container.h"
#include "core/services/http_client.h"
#include "core/services/installation_settings.h"
#include "core/services/jwt_gate_http_client.h"
#include "core/services/supabase_client.h"
#include "core/services/supabase_service.h"
#include "core/services/app_services.h"
#include "core/services/user_auth_service.h"
#include "core/storage/credential_store.h"
#include "core/storage/in_memory_credential_store.h"
#include "core/storage/in_memory_preferences.h"
#include "core/storage/preferences.h"
#include "core/utils/app_logger.h"
#include "core/clock/clock.h"
#include "features/ai_assistant/tulix_legacy_keys.h"
#include "tests/support/http/fake_realtime_hub.h"
#include "tests/support/http/scripted_http_client.h"
#include "tests/support/http/task_outcome.h"

namespace sessiontest {

inline const QString kMaker = QStringLiteral("http://127.0.0.1:54321");
inline const QString kAnonKey = QStringLiteral("anon.key.test");
inline const QString kRest = QStringLiteral("/supabase/rest/v1/");
inline const QString kRpc = QStringLiteral("/supabase/rest/v1/rpc/");

// A body that is not JSON, or is an array, gives an empty object, the same as a body of {};
// arrayBodyOf() treats objects likewise.
inline QJsonObject bodyOf(const HttpRequest &r) { return QJsonDocument::fromJson(r.body).object(); }
inline QJsonArray arrayBodyOf(const HttpRequest &r) { return QJsonDocument::fromJson(r.body).array(); }
inline QString queryOf(const HttpRequest &r, const QString &key) {
    // Percent escapes are resolved, so "%2B84" reads as "+84"; a missing key gives an empty
    // string.
    return QUrlQuery(r.url).queryItemValue(key, QUrl::FullyDecoded);
}
// The whole header value, with the scheme word in front of the token if there is one.
inline QString bearerOf(const HttpRequest &r) { return r.headers.value(QStringLiteral("Authorization")); }

// --- Tokens on the test clock ---

inline QString jwtOf(const QJsonObject &claims) {
    // JWT parts use the URL-safe alphabet without padding. The last part is just the encoded text
    // "sig" (c2ln), not a computed signature: the claims can be read, but a signature check would
    // fail.
    auto b64 = [](const QByteArray &b) { return b.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals); };
    return QString::fromLatin1(b64(R"({"alg":"HS256","typ":"JWT"})") + '.' +
                               b64(QJsonDocument(claims).toJson(QJsonDocument::Compact)) + '.' + b64("sig"));
}

// Valid for 12 * 3600 = 43200 seconds unless told otherwise; a negative `expiresIn` makes a token
// that has already expired. Equal arguments within the same second give identical text, so pass
// another `jti` where a test must tell a renewed token from the old one.
inline QString storeJwt(const QString &storeId, const QString &subject = QStringLiteral("user-1"),
                        qint64 expiresIn = 12 * 3600, const QString &jti = QStringLiteral("jti-1")) {
    const qint64 now = Clock::now().toSecsSinceEpoch();
    return jwtOf(QJsonObject{{"sub", subject},         {"jti", jti},
                             {"iat", now},             {"exp", now + expiresIn},
                             {"role", "authenticated"}, {"iss", "supabase"},
                             {"aud", "authenticated"}, {"store_id", storeId}});
}

// Has no `store_id` and is marked by `token_use` instead; it lasts 1800 seconds, half an hour, by
// default.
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
    // The token is made during this call: build the answer after moving the clock, or its `iat`
    // and `exp` will count from the earlier time.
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
        // Replaces the empty stores made by the member initialisers. This has to come before
        // start(), which hands these pointers to the services.
        prefs = std::move(keptPrefs);
        credentials = std::move(keptCredentials);
        start(true);
    }
    // The logger's state is static and points into `m_docs`, whose directory is deleted when the
    // members are destroyed, right after this body; hence the reset here.
    ~Env() { AppLogger::resetForTests(); }
    Env(const Env &) = delete;
    Env &operator=(const Env &) = delete;

    UserAuthService &auth() const { return services->userAuth(); }
    const PosJwtAuthService &jwt() const { return services->jwt(); }
    std::optional<QString> currentJwt() const { return services->jwt().currentJwt(); }

private:
    // Unlike AppDevice::start(), this does not call initialize(), and it puts its own client into
    // the services.
    void start(bool tokenServiceConfigured) {
        AppLogger::resetForTests();
        AppLogger::setDocumentsDir(m_docs.path());
        InstallationSettings::Values values;
        values.makerBaseUrl = tokenServiceConfigured ? kMaker : QStringLiteral("http://maker.example.com");
        values.anonKey = kAnonKey;
        AppServices::Parts parts;
        parts.settings = InstallationSettings(values);
        parts.preferences = prefs;
        parts.credentials = credentials;
        // The same object serves both transports, so a test scripts token answers and back-end
        // answers in one place.
        parts.backendHttp = backend;
        parts.tokenHttp = backend;
        parts.realtime = hub.factory();
        services = std::make_unique<AppServices>(std::move(parts));
        registerTulixSignOutKeys(services->userAuth(), credentials);
        // The back end at the maker's loopback address even where the token service is not
        // configured, so both kinds of installation reach the same doubles.
        auto gate = std::make_shared<JwtGateHttpClient>(kAnonKey, backend, services->jwt().gateHooks());
        // The gate takes its hooks from services->jwt(), so this client and the rest of the
        // services share one token state. It is set before the container receives the services, so
        // nothing reached through the container meets them without it.
        client = std::make_shared<SupabaseClient>(kMaker + QStringLiteral("/supabase"), kAnonKey, gate, hub.factory());
        services->supabase().setClientForTests(client);
        installAppServices(container.get(), *services);
    }

public:

    // The saved session of a member working in `storeId`.
    void saveStoreSession(const QString &storeId, const QString &userId = QStringLiteral("user-1"),
                          const QString &role = QStringLiteral("cashier"), bool owner = false) {
        // Writes the preferences directly, without a sign-in, and stores no token; a test that
        // needs one puts it into `credentials` itself.
        prefs->setString(QStringLiteral("auth_user_id"), userId);
        prefs->setString(QStringLiteral("auth_user_phone"), QStringLiteral("+84901234567"));
        prefs->setString(QStringLiteral("auth_user_name"), QStringLiteral("An"));
        prefs->setString(QStringLiteral("auth_store_id"), storeId);
        prefs->setString(QStringLiteral("auth_store_name"), QStringLiteral("Quán ") + storeId);
        prefs->setString(QStringLiteral("auth_store_code"), QStringLiteral("MV-AAAA"));
        prefs->setString(QStringLiteral("auth_role"), role);
        prefs->setBool(QStringLiteral("auth_is_owner"), owner);
    }

    QString stored(const QString &key) const {
        // A missing entry and an empty one both read as an empty string; hasStored() tells them
        // apart.
        return runNow(credentials->read(key)).value_or(QString());
    }
    bool hasStored(const QString &key) const { return runNow(credentials->read(key)).has_value(); }

    // For tasks that finish without the event loop, as those over in-memory doubles can. One that
    // is still suspended throws instead of waiting, and an exception raised inside the task is
    // thrown again to the caller.
    template <typename T>
    static T runNow(QCoro::Task<T> task) {
        auto outcome = startTask(std::move(task));
        if (!outcome->done) throw std::runtime_error("task did not finish at once");
        // Checked before the value is taken, since a failed task has none to move out.
        if (outcome->error) std::rethrow_exception(outcome->error);
        return std::move(*outcome->value);
    }
    static void runNow(QCoro::Task<> task) {
        auto outcome = startTask(std::move(task));
        if (!outcome->done) throw std::runtime_error("task did not finish at once");
        if (outcome->error) std::rethrow_exception(outcome->error);
    }

    // Declared first, so it exists before the other members are made and outlasts them.
    ScopedTestClock clock;
    std::shared_ptr<ScriptedHttpClient> backend = std::make_shared<ScriptedHttpClient>();
    std::shared_ptr<InMemoryPreferences> prefs = std::make_shared<InMemoryPreferences>();
    std::shared_ptr<InMemoryCredentialStore> credentials = std::make_shared<InMemoryCredentialStore>();
    FakeRealtimeHub hub;
    std::unique_ptr<AppServices> services;
    // Shared with the services, so a test can send requests directly through the same token gate.
    std::shared_ptr<SupabaseClient> client;
    // Last: its notifiers are gone before the services and the client they use.
    ScopedProviderContainer container;

private:
    QTemporaryDir m_docs;
};

}  // namespace sessiontest

// Failed comparisons of optional texts print their value.
namespace QTest {
template <>
inline char *toString(const std::optional<QString> &value) {
    // Qt Test releases the result with delete[], which suits both branches, as qstrdup() allocates
    // with new[]. An absent value prints as nullopt without quotes, so it differs from an empty
    // text.
    return value ? QTest::toString(*value) : qstrdup("nullopt");
}
}  // namespace QTest
