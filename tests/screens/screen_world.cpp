/*
 * Builds a self-contained app environment for screen tests: in-memory preferences and credentials,
 * one fake server for both token and back-end requests, and the real services wired on top. The
 * constructor assembles these and installs process-wide settings and logger state, which the
 * destructor puts back. Tests then script the world by saving an account, store or secret and by
 * registering replies on the server, which mint unsigned-in-earnest JWTs when a request arrives. A
 * page under test goes into a navigation host attached to the provider container, and settling the
 * event loop lets queued work and deletions finish.
 */
#include "screen_world.h"

#include <QCoreApplication>
#include <QEvent>
#include <QJsonDocument>
#include <QUrl>
#include <QtTest>

#include "core/services/pos_jwt_auth_service.h"
#include "core/services/installation_settings.h"
#include "core/services/jwt_gate_http_client.h"
#include "core/services/supabase_client.h"
#include "core/services/supabase_service.h"
#include "core/providers/container/provider_scope.h"
#include "core/services/app_services.h"
#include "core/services/session_keys.h"
#include "core/providers/session_provider.h"
#include "core/storage/in_memory_credential_store.h"
#include "core/storage/in_memory_preferences.h"
#include "core/utils/app_logger.h"

namespace screentest {

namespace {

// JWT segments use the URL-safe alphabet and carry no '=' padding.
QByteArray b64url(const QByteArray &bytes) {
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

qint64 nowSecs() { return Clock::now().toSecsSinceEpoch(); }

// A negative lifetime yields an already expired token: with now at 1000 and lifetime -60, iat is
// 1000 and exp is 940.
QJsonObject baseClaims(const QString &subject, qint64 lifetime, const QString &jti) {
    const qint64 now = nowSecs();
    return QJsonObject{{"sub", subject},         {"jti", jti},      {"iat", now},
                       {"exp", now + lifetime},  {"role", "authenticated"}, {"iss", "supabase"},
                       {"aud", "authenticated"}};
}

// A body that is not a JSON object, or has no string store_id, gives an empty string.
QString storeIdOf(const HttpRequest &request) {
    return QJsonDocument::fromJson(request.body).object().value(QStringLiteral("store_id")).toString();
}

}  // namespace

// The third segment is a fixed text rather than an HMAC, so these tokens suit only code that reads
// claims without verifying the signature.
QString jwtOf(const QJsonObject &claims) {
    const QByteArray header = b64url(R"({"alg":"HS256","typ":"JWT"})");
    const QByteArray payload = b64url(QJsonDocument(claims).toJson(QJsonDocument::Compact));
    return QString::fromLatin1(header + '.' + payload + '.' + b64url("signature"));
}

// The jti follows from the store alone: two tokens for store "s1" both carry "jti-s1", whatever
// their user or expiry.
QString storeJwt(const QString &storeId, const QString &userId, qint64 expiresIn) {
    QJsonObject claims = baseClaims(userId, expiresIn, QStringLiteral("jti-") + storeId);
    claims.insert(QStringLiteral("store_id"), storeId);
    return jwtOf(claims);
}

QString onboardingJwt(const QString &userId, qint64 lifetime) {
    QJsonObject claims = baseClaims(userId, lifetime, QStringLiteral("jti-onboarding"));
    claims.insert(QStringLiteral("token_use"), QStringLiteral("onboarding"));
    return jwtOf(claims);
}

// With no token service configured only the base URL is left empty; the anon key and support phone
// are still set.
ScreenWorld::ScreenWorld(bool tokenServiceConfigured)
    : prefs(std::make_shared<InMemoryPreferences>()), secrets(std::make_shared<InMemoryCredentialStore>()) {
    InstallationSettings::Values v;
    v.makerBaseUrl = tokenServiceConfigured ? kMaker : QString();
    v.anonKey = jwtOf(QJsonObject{{"role", "anon"}, {"iss", "supabase"}});
    v.supportPhone = kSupportDisplay;
    // The screens that show the support phone read the installation's settings themselves.
    InstallationSettings::setInstanceForTests(InstallationSettings(v));
    // Requests held here stay out for as long as a test runs the clock.
    server->setHeldRepliesTimeOut(false);
    AppServices::Parts parts;
    parts.settings = InstallationSettings(v);
    parts.preferences = prefs;
    parts.credentials = secrets;
    parts.tokenHttp = server;
    // The parts are moved from here, but v was copied into the settings, so its anonKey is still
    // valid below.
    services = std::make_unique<AppServices>(std::move(parts));
    // The back end answers at the maker's loopback address in either case.
    backend = std::make_shared<SupabaseClient>(kMaker + QStringLiteral("/supabase"), v.anonKey, server, hub.factory());
    // The test client goes in before the services are installed in the container, so providers
    // find it already in place.
    services->supabase().setClientForTests(backend);
    installAppServices(providers.get(), *services);
    AppLogger::resetForTests();
    AppLogger::setDocumentsDir(docs.path());
}

// Disposing the providers first and then settling lets queued events and deferred deletes run
// while the services, server and stores still exist. The global logger and settings are cleared
// last so the next test starts without them.
ScreenWorld::~ScreenWorld() {
    providers->dispose();
    settle();
    AppLogger::resetForTests();
    InstallationSettings::setInstanceForTests(std::nullopt);
}

UserAuthService &ScreenWorld::auth() { return services->userAuth(); }

SessionNotifier &ScreenWorld::sessionNotifier() { return providers->notifier(sessionProvider); }

std::optional<SessionData> ScreenWorld::session() { return providers->read(sessionProvider); }

// An absent key gives an empty string, the same as a stored empty value. The read writes through a
// pointer to a local, so it must finish without suspending before this method returns.
QString ScreenWorld::storedSecret(const QString &key) const {
    for (const QString &k : secrets->keys()) {
        if (k != key) continue;
        QString value;
        // The lambda takes arguments instead of captures because a coroutine keeps its parameters
        // in its frame, while captures would die with the temporary lambda.
        [](InMemoryCredentialStore *store, QString key, QString *out) -> QCoro::Task<> {
            *out = (co_await store->read(key)).value_or(QString());
        }(secrets.get(), key, &value);
        return value;
    }
    return {};
}

// The token is minted per request, so its iat and exp follow the clock at that moment, not at
// registration.
void ScreenWorld::issueOnboardingTokens(const QString &userId) {
    server->on(paths::onboarding, [userId](const HttpRequest &) {
        return jsonResponse(200, QJsonObject{{"success", true}, {"onboarding_jwt", onboardingJwt(userId)}});
    });
}

void ScreenWorld::issueStoreTokens(const QString &userId) {
    // The store id is echoed from the request body, so one handler serves both paths and any
    // store.
    const auto issue = [userId](const HttpRequest &request) {
        return jsonResponse(200, QJsonObject{{"success", true}, {"pos_jwt", storeJwt(storeIdOf(request), userId)}});
    };
    server->on(paths::posJwt, issue);
    server->on(paths::exchange, issue);
}

// Affects the exchange path alone; the posJwt path keeps whatever reply it had.
void ScreenWorld::refuseExchange(int status, const QString &error, const QString &message) {
    server->onJson(paths::exchange, status, QJsonObject{{"success", false}, {"error", error}, {"message", message}});
}

void ScreenWorld::saveAccount(const QString &userId, const QString &phone, const QString &name) {
    prefs->setString(session_keys::userId, userId);
    prefs->setString(session_keys::userPhone, phone);
    prefs->setString(session_keys::userName, name);
}

void ScreenWorld::saveStore(const StoreMembership &m) {
    prefs->setString(session_keys::storeId, m.storeId);
    prefs->setString(session_keys::storeName, m.storeName);
    prefs->setString(session_keys::storeCode, m.storeCode);
    prefs->setString(session_keys::role, m.role);
    prefs->setBool(session_keys::isOwner, m.isOwner);
}

void ScreenWorld::putSecret(const QString &key, const QString &value) {
    [](InMemoryCredentialStore *store, QString key, QString value) -> QCoro::Task<> {
        co_await store->write(key, value);
    }(secrets.get(), key, value);
}

// The stores path answers with an empty list, so store details can come only from the membership
// rows.
void ScreenWorld::answerMemberships(const QJsonArray &rows) {
    server->on(paths::storeMembers, [rows](const HttpRequest &) { return jsonResponse(200, rows); });
    server->onJson(paths::stores, 200, QJsonArray());
}

// Delegates first, so the routes exist before the navigator is attached to the container.
NavHost::NavHost(ProviderContainer &container) : NavHost() { ProviderScope::attach(&nav, container); }

NavHost::NavHost() {
    // The outer lambda copies the route text into a builder that makes a new label on each call,
    // letting a test recognise the destination by its text.
    auto label = [](const QString &t) { return [t](const QVariantMap &) -> QWidget * { return new QLabel(t); }; };
    nav.setRoutes({{QStringLiteral("/auth"), label(QStringLiteral("/auth"))},
                   {QStringLiteral("/store_picker"), label(QStringLiteral("/store_picker"))},
                   {QStringLiteral("/home"), label(QStringLiteral("/home"))}});
    nav.resize(420, 860);
}

void NavHost::push(QWidget *page, const QString &route) {
    nav.pushPage(page, route);
    nav.show();
}

// Handling one event may post others, hence several passes; five is a fixed bound, so longer
// chains can remain pending. Deferred deletes are sent explicitly because a plain sendPostedEvents
// call may leave them queued until control returns to an event loop.
void settle() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

}  // namespace screentest
