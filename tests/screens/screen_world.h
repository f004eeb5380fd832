#pragma once

// One widget test's world: the test clock, a fresh provider container, in-memory preferences and
// protected storage, and one scripted HTTP transport under both the maker's token server and the
// back-end client, so the screens drive the real UserAuthService and PosJwtAuthService.

#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QTemporaryDir>
#include <memory>
#include <optional>

#include "core/providers/container/provider_container.h"
#include "tests/support/widgets/press.h"
#include "core/services/http_client.h"
#include "core/services/session_data.h"
#include "core/services/store_membership.h"
#include "core/clock/clock.h"
#include "shared/widgets/app_navigator.h"
#include "tests/support/http/fake_realtime_hub.h"
#include "tests/support/http/scripted_http_client.h"

class AppServices;
class InMemoryCredentialStore;
class InMemoryPreferences;
class SessionNotifier;
class SupabaseClient;
class UserAuthService;

namespace screentest {

inline const QString kMaker = QStringLiteral("http://127.0.0.1:54321");
inline const QString kSupportDisplay = QStringLiteral("0909 123 456");
inline const QString kSupportDigits = QStringLiteral("0909123456");

QString jwtOf(const QJsonObject &claims);
QString storeJwt(const QString &storeId, const QString &userId = QStringLiteral("user-1"), qint64 expiresIn = 12 * 3600);
QString onboardingJwt(const QString &userId = QStringLiteral("user-1"), qint64 lifetime = 1800);

// Paths of the requests the screens cause.
namespace paths {
inline const QString login = QStringLiteral("/supabase/rest/v1/rpc/verify_user_login_v4");
inline const QString registration = QStringLiteral("/supabase/rest/v1/rpc/register_user_account_v4");
inline const QString changeTempPassword = QStringLiteral("/supabase/rest/v1/rpc/change_temp_password_v1");
inline const QString createStore = QStringLiteral("/supabase/rest/v1/rpc/create_store_with_owner_v4");
inline const QString joinStore = QStringLiteral("/supabase/rest/v1/rpc/join_store_by_code_v4");
inline const QString storeMembers = QStringLiteral("/supabase/rest/v1/store_members");
inline const QString stores = QStringLiteral("/supabase/rest/v1/stores");
inline const QString posJwt = QStringLiteral("/api/auth/pos-jwt");
inline const QString onboarding = QStringLiteral("/api/auth/onboarding-jwt");
inline const QString exchange = QStringLiteral("/api/auth/exchange-store-jwt");
}  // namespace paths

struct ScreenWorld {
    // Without the token service: an installation whose maker's server is not configured.
    explicit ScreenWorld(bool tokenServiceConfigured = true);
    ~ScreenWorld();
    ScreenWorld(const ScreenWorld &) = delete;
    ScreenWorld &operator=(const ScreenWorld &) = delete;

    SessionNotifier &sessionNotifier();
    UserAuthService &auth();
    std::optional<SessionData> session();
    QString storedSecret(const QString &key) const;

    // The maker's server issues tokens for whoever asks.
    void issueOnboardingTokens(const QString &userId);
    void issueStoreTokens(const QString &userId);
    void refuseExchange(int status, const QString &error, const QString &message);
    // The saved account (and store) in the preferences, as a sign-in leaves them.
    void saveAccount(const QString &userId, const QString &phone, const QString &name);
    void saveStore(const StoreMembership &membership);
    void putSecret(const QString &key, const QString &value);
    // The membership query answers these rows (and no owned stores).
    void answerMemberships(const QJsonArray &rows);

    ScopedTestClock clock;
    std::shared_ptr<InMemoryPreferences> prefs;
    std::shared_ptr<InMemoryCredentialStore> secrets;
    std::shared_ptr<ScriptedHttpClient> server = std::make_shared<ScriptedHttpClient>();
    FakeRealtimeHub hub;
    std::unique_ptr<AppServices> services;
    std::shared_ptr<SupabaseClient> backend;
    QTemporaryDir docs;
    ScopedProviderContainer providers;
};

// A navigator with labelled pages for the routes the screens leave for, and the screen under
// test pushed on top of a route of its own.
struct NavHost {
    NavHost();
    // Also the provider scope of the pages and sheets it shows.
    explicit NavHost(ProviderContainer &container);
    void push(QWidget *page, const QString &route);
    QString route() const { return nav.currentRouteName(); }
    QVariantMap arguments() const { return AppNavigator::argumentsOf(nav.currentPage()); }
    AppNavigator nav;
};

using ::typeText;

// Runs posted events (deferred deletions and queued calls included) without any waiting.
void settle();

}  // namespace screentest
