#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/services/http_client.h"

class CredentialStore;
class SupabaseService;
struct JwtGateHooks;

// The result of one store-token refresh.
enum class PosRefreshOutcome { refreshed, offline, rejected, noRefreshToken };
QString posRefreshOutcomeName(PosRefreshOutcome outcome);  // "PosRefreshOutcome.<name>"

// Notifications of the token state of one application root, for screens and the shell.
class PosJwtAuthEvents : public QObject {
    Q_OBJECT
Q_SIGNALS:
    // `jwtRecovered` grew: a token arrived after an offline wait; screens may reload.
    void jwtRecoveredChanged(int value);
    // Emitted together with the revoked handler given to startAutoRefresh.
    void sessionRevoked();
};

// Client of the maker's token endpoints, keeper of the three tokens in protected storage, the one
// place that chooses the bearer the back-end client presents, and the store token's renewal.
// The application root makes one; copies (and withTransport) share that root's token state, its
// protected storage and its back-end client, so they are cheap to pass around. Asynchronous
// members copy what they need, so a copy may be dropped while its task runs. Tokens never reach
// a log line.
class PosJwtAuthService {
public:
    // A root's token holder: its back-end client, its protected storage, the plain client of the
    // token requests (never the token gate) and the maker's server base URL.
    PosJwtAuthService(std::shared_ptr<SupabaseService> supabase, std::shared_ptr<CredentialStore> storage,
                      HttpClientPtr client, QString baseUrl);
    // The same root's tokens over another transport or maker URL (tests, other installations).
    PosJwtAuthService withTransport(HttpClientPtr client, std::optional<QString> baseUrl = std::nullopt) const;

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
    // "windows <version>+<build>"; nullopt (and not cached) while either is unknown.
    QCoro::Task<std::optional<QString>> clientLabel() const;

    // --- Protected storage ---
    QCoro::Task<std::optional<QString>> getStoredPosJwt() const;
    QCoro::Task<> storePosJwt(QString jwt) const;  // throws on a storage failure
    QCoro::Task<std::optional<QString>> getStoredRefreshToken() const;
    QCoro::Task<> storeRefreshToken(QString token) const;
    QCoro::Task<> clearRefreshToken() const;
    QCoro::Task<> clearPosJwt() const;
    QCoro::Task<> storeOnboardingJwt(QString jwt) const;
    void setActiveOnboardingJwt(const std::optional<QString> &jwt) const;
    std::optional<QString> activeOnboardingJwtFor(const QString &userId) const;
    QCoro::Task<std::optional<QString>> getStoredOnboardingJwtFor(QString userId) const;
    QCoro::Task<> clearOnboardingJwt() const;

    // --- Token requests: result maps with "success", "status", "error", "message"; never throw ---
    QCoro::Task<QJsonObject> requestPosJwt(QString phone, QString password, QString storeId) const;
    QCoro::Task<QJsonObject> requestOnboardingJwt(QString phone, QString password) const;
    QCoro::Task<QJsonObject> exchangeStoreJwt(QString onboardingJwt, QString storeId) const;
    QCoro::Task<> revokeRefreshToken() const;
    static bool isTransientAuthFailure(const QJsonObject &answer);

    // --- The bearer of this root's back-end client (REST, Realtime, the gate); never throws ---
    QCoro::Task<bool> applyAuthToSupabase(std::optional<QString> jwt, bool allowOnboardingToken = false,
                                          std::optional<QString> expectedStoreId = std::nullopt) const;
    // The token last applied, nullopt while the anonymous key is in use.
    std::optional<QString> currentJwt() const;

    // --- Renewal ---
    QCoro::Task<PosRefreshOutcome> refreshPosJwt(std::optional<QString> storeId) const;  // single flight
    QCoro::Task<bool> ensureFreshPosJwt(std::optional<QString> storeId) const;  // false: session is over
    void startAutoRefresh(std::function<std::optional<QString>()> storeIdOf, std::function<void()> onRevoked) const;
    void stopAutoRefresh() const;
    void startOfflineRetry(std::optional<QString> storeId) const;
    void setWaitingForRefresh(bool waiting) const;
    bool waitingForRefresh() const;
    QCoro::Task<bool> waitForJwt() const;  // true: requests may go on
    QCoro::Task<std::optional<QString>> recoverRejectedJwt(QString rejectedJwt) const;
    void markJwtRecovered() const;
    int jwtRecovered() const;
    PosJwtAuthEvents &events() const;

    // The gate's hooks bound to this root's token state, for SupabaseService::initialize. They
    // hold the state weakly: a gate that outlives its root waits for nothing.
    JwtGateHooks gateHooks() const;

    static constexpr qint64 kRenewalThresholdSeconds = 7200;

    struct Root;

private:
    PosJwtAuthService(std::shared_ptr<Root> root, HttpClientPtr client, QString baseUrl);

    std::shared_ptr<Root> m_root;
    QString m_baseUrl;
    HttpClientPtr m_client;
};
