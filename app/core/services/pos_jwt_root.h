#pragma once

// What the parts of PosJwtAuthService share inside this library: the token state of one
// application root and the context an asynchronous step copies into its frame.

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/services/pos_jwt_auth_service.h"
#include "core/services/http_client.h"
#include "core/utils/async_tools.h"
#include "core/clock/clock.h"

class CredentialStore;
class SupabaseService;

struct RefreshFlight {
    OneShotEvent done;
    PosRefreshOutcome outcome = PosRefreshOutcome::offline;
};

struct OfflineRetry {
    int attempts = 0;
    bool busy = false;
    std::weak_ptr<ClockTimer> timer;
};

// The token state of one application root; every copy of its PosJwtAuthService shares it.
struct PosJwtAuthService::Root {
    Root(std::shared_ptr<SupabaseService> supabaseService, std::shared_ptr<CredentialStore> credentialStore)
        : supabase(std::move(supabaseService)), storage(std::move(credentialStore)) {}
    ~Root();

    std::shared_ptr<SupabaseService> supabase;
    std::shared_ptr<CredentialStore> storage;
    PosJwtAuthEvents events;

    std::optional<QString> activeOnboardingJwt;
    std::optional<QString> activeOnboardingSubject;
    std::optional<QString> clientLabel;
    std::optional<bool> lastAuthModeLogged;

    std::shared_ptr<RefreshFlight> refreshInFlight;
    ClockTimerPtr autoRefreshTimer;
    ClockTimerPtr offlineRetryTimer;
    std::function<void()> onSessionRevoked;
    quint64 autoRefreshGeneration = 0;
    bool waitingForRefresh = false;
    std::shared_ptr<OneShotEvent> refreshSignal;
    std::optional<QDateTime> lastFailedRecovery;
    int jwtRecovered = 0;
};

namespace posjwt {

inline const QString kTag = QStringLiteral("auth");
inline const QString kPosJwtKey = QStringLiteral("pos_supabase_jwt");
inline const QString kRefreshTokenKey = QStringLiteral("pos_refresh_token");
inline const QString kOnboardingJwtKey = QStringLiteral("pos_supabase_onboarding_jwt");

// What an asynchronous operation needs of its service, copied into the coroutine frame.
struct Ctx {
    std::shared_ptr<PosJwtAuthService::Root> root;
    QString baseUrl;
    HttpClientPtr client;
    bool configured() const { return PosJwtAuthService::isConfiguredBaseUrl(baseUrl); }
    CredentialStore &storage() const { return *root->storage; }
};

QString stripTrailingSlashes(QString url);

// --- Protected storage (pos_jwt_token_store.cpp): failures of everything but the store-token
// write are swallowed ---
QCoro::Task<std::optional<QString>> readKey(Ctx ctx, QString key);
QCoro::Task<> removeKey(Ctx ctx, QString key);
QCoro::Task<> writeKeyQuietly(Ctx ctx, QString key, QString value);
QCoro::Task<> writeStoreToken(Ctx ctx, QString jwt);  // throws on a storage failure
QCoro::Task<std::optional<QString>> storedRefreshToken(Ctx ctx);
QCoro::Task<std::optional<QString>> storedPosJwt(Ctx ctx);
QCoro::Task<> clearRefresh(Ctx ctx);
QCoro::Task<> clearStoreTokens(Ctx ctx);
QCoro::Task<> clearOnboarding(Ctx ctx);
QCoro::Task<> storeOnboarding(Ctx ctx, QString jwt);
void setActiveOnboarding(PosJwtAuthService::Root &root, const std::optional<QString> &jwt);
// Keeps the refresh token out of `response`; a response without a usable one ends the old one.
QCoro::Task<> persistRefreshFromResponse(Ctx ctx, QJsonObject &response);

// --- Bearer (pos_jwt_refresh.cpp) ---
QCoro::Task<bool> applyAuth(Ctx ctx, std::optional<QString> jwt, bool allowOnboardingToken,
                            std::optional<QString> expectedStoreId);

// --- Token requests (pos_jwt_requests.cpp) ---
struct PostAnswer {
    int status = 0;
    bool json = false;        // the content type announced JSON
    QJsonObject body;         // valid when `json`
    std::optional<QJsonObject> anyBody;  // the body when it is a JSON object, whatever the type
};
// Nothing when no answer arrives, or (with `strictJson`) when an answer announced as JSON is not
// a JSON object.
QCoro::Task<std::optional<PostAnswer>> postOrNone(Ctx ctx, QString path, QJsonObject body,
                                                  std::chrono::milliseconds timeout, std::optional<QString> bearer,
                                                  bool strictJson);
QCoro::Task<QJsonObject> requestPosJwtIn(Ctx ctx, QString phone, QString password, QString storeId);
QCoro::Task<QJsonObject> requestOnboardingJwtIn(Ctx ctx, QString phone, QString password);
QCoro::Task<QJsonObject> exchangeStoreJwtIn(Ctx ctx, QString onboardingJwt, QString storeId);
QCoro::Task<> revokeRefreshTokenIn(Ctx ctx);
QCoro::Task<std::optional<QString>> clientLabelOf(Ctx ctx);

// --- Renewal (pos_jwt_refresh.cpp) ---
QCoro::Task<PosRefreshOutcome> refreshIn(Ctx ctx, std::optional<QString> storeId);
QCoro::Task<bool> ensureFreshIn(Ctx ctx, std::optional<QString> storeId);
QCoro::Task<std::optional<QString>> recoverIn(Ctx ctx, QString rejectedJwt);
QCoro::Task<bool> waitForJwtIn(std::shared_ptr<PosJwtAuthService::Root> root);
void setWaiting(PosJwtAuthService::Root &root, bool waiting);
void markRecovered(PosJwtAuthService::Root &root);

}  // namespace posjwt
