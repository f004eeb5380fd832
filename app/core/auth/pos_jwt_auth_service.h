#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/services/http_client.h"

struct JwtGateHooks;

// The result of one store-token refresh.
enum class PosRefreshOutcome { refreshed, offline, rejected, noRefreshToken };
QString posRefreshOutcomeName(PosRefreshOutcome outcome);  // "PosRefreshOutcome.<name>"

// Client of the maker's token endpoints, keeper of the three tokens in protected storage, the one
// place that chooses the bearer the back-end client presents, and the store token's renewal.
// Instances are cheap (a base URL and an HTTP client); every durable piece of state is
// process-wide or in protected storage. Asynchronous members copy what they need, so a temporary
// instance may be dropped while its task runs. Tokens never reach a log line.
class PosJwtAuthService {
public:
    // `client` defaults to the process-wide plain client (never the token gate); `baseUrl` to the
    // installation's maker server URL.
    explicit PosJwtAuthService(HttpClientPtr client = {}, std::optional<QString> baseUrl = {});

    // --- Claim checks (no network; "now" is Clock::now()) ---
    static bool isTokenValid(const QString &jwt, const std::optional<QString> &expectedStoreId = std::nullopt);
    static bool isOnboardingTokenValid(const QString &jwt);
    static std::optional<qint64> secondsUntilExpiry(const QString &jwt);
    static std::optional<QString> readTokenSubject(const QString &jwt);
    static std::optional<QString> readTokenStoreId(const QString &jwt);

    // https with a host, or http to a loopback host; no user information, path, query or
    // fragment. Trailing "/" are ignored.
    static bool isConfiguredBaseUrl(const QString &baseUrl);
    bool isConfigured() const;
    const QString &baseUrl() const { return m_baseUrl; }
    static QString resolveBackendUrl();
    // "windows <version>+<build>"; nullopt (and not cached) while either is unknown.
    static QCoro::Task<std::optional<QString>> clientLabel();

    // --- Protected storage ---
    QCoro::Task<std::optional<QString>> getStoredPosJwt() const;
    QCoro::Task<> storePosJwt(QString jwt) const;  // throws on a storage failure
    QCoro::Task<std::optional<QString>> getStoredRefreshToken() const;
    QCoro::Task<> storeRefreshToken(QString token) const;
    QCoro::Task<> clearRefreshToken() const;
    QCoro::Task<> clearPosJwt() const;
    QCoro::Task<> storeOnboardingJwt(QString jwt) const;
    static void setActiveOnboardingJwt(const std::optional<QString> &jwt);
    static std::optional<QString> activeOnboardingJwtFor(const QString &userId);
    QCoro::Task<std::optional<QString>> getStoredOnboardingJwtFor(QString userId) const;
    QCoro::Task<> clearOnboardingJwt() const;

    // --- Token requests: result maps with "success", "status", "error", "message"; never throw ---
    QCoro::Task<QJsonObject> requestPosJwt(QString phone, QString password, QString storeId) const;
    QCoro::Task<QJsonObject> requestOnboardingJwt(QString phone, QString password) const;
    QCoro::Task<QJsonObject> exchangeStoreJwt(QString onboardingJwt, QString storeId) const;
    QCoro::Task<> revokeRefreshToken() const;
    static bool isTransientAuthFailure(const QJsonObject &answer);

    // --- The bearer of the back-end client (REST and Realtime); never throws ---
    static QCoro::Task<bool> applyAuthToSupabase(std::optional<QString> jwt, bool allowOnboardingToken = false,
                                                 std::optional<QString> expectedStoreId = std::nullopt);

    // --- Renewal ---
    QCoro::Task<PosRefreshOutcome> refreshPosJwt(std::optional<QString> storeId) const;  // single flight
    QCoro::Task<bool> ensureFreshPosJwt(std::optional<QString> storeId) const;  // false: session is over
    void startAutoRefresh(std::function<std::optional<QString>()> storeIdOf, std::function<void()> onRevoked) const;
    static void stopAutoRefresh();
    void startOfflineRetry(std::optional<QString> storeId) const;
    static void setWaitingForRefresh(bool waiting);
    static bool waitingForRefresh();
    static QCoro::Task<bool> waitForJwt();  // true: requests may go on
    QCoro::Task<std::optional<QString>> recoverRejectedJwt(QString rejectedJwt) const;
    static void markJwtRecovered();
    static int jwtRecovered();

    // The gate's hooks bound to the functions above, for SupabaseService::initialize.
    static JwtGateHooks gateHooks();

    // Test seams: the plain client a default-constructed service uses (nullptr restores the real
    // one), and a reset of every process-wide value (the default client included).
    static void setDefaultHttpClient(HttpClientPtr client);
    static void resetForTests();

    static constexpr qint64 kRenewalThresholdSeconds = 7200;

private:
    QString m_baseUrl;
    HttpClientPtr m_client;
};

// Notifications of the token state for screens and the shell.
class PosJwtAuthEvents : public QObject {
    Q_OBJECT
public:
    static PosJwtAuthEvents &instance();

Q_SIGNALS:
    // `jwtRecovered` grew: a token arrived after an offline wait; screens may reload.
    void jwtRecoveredChanged(int value);
    // Emitted together with the revoked handler given to startAutoRefresh.
    void sessionRevoked();
};
