// The bearer of the root's back-end client and the store token's renewal: single-flight
// refreshes, the periodic renewal, the offline wait and retry, and recovery of a rejected token.
#include <QtGlobal>

#include "core/services/pos_jwt_root.h"
#include "core/services/jwt_gate_http_client.h"
#include "core/services/realtime_client.h"
#include "core/services/supabase_client.h"
#include "core/services/supabase_service.h"
#include "core/storage/credential_store.h"
#include "core/utils/app_logger.h"
#include "core/utils/async_tools.h"

using namespace std::chrono_literals;
using namespace posjwt;

namespace {

// Against a renewal threshold of 7200 s this leaves about twelve ticks before the token expires,
// so a few failed ones do no harm.
constexpr auto kAutoRefreshPeriod = 600s;
constexpr auto kOfflineRetryPeriod = 20s;
// At one attempt every 20 s this comes to about 15 minutes of retrying.
constexpr int kOfflineRetryAttempts = 45;
constexpr auto kHeldRequestWait = 15s;
constexpr auto kConflictPause = 800ms;
constexpr qint64 kRecoveryThrottleMs = 30000;

// Works on a copy of the handler, because the handler may call stopAutoRefresh, which clears the
// field while the function is still running. Without a handler the signal is not emitted either.
void notifyRevoked(PosJwtAuthService::Root &root) {
    if (auto handler = root.onSessionRevoked) {
        handler();
        Q_EMIT root.events.sessionRevoked();
    }
}

// A token that could not be applied is reported as offline, so the session goes on and a later
// refresh can try again.
QCoro::Task<PosRefreshOutcome> applyRefreshed(Ctx ctx, QString jwt, std::optional<QString> storeId) {
    const bool applied = co_await applyAuth(ctx, jwt, false, storeId);
    co_return applied ? PosRefreshOutcome::refreshed : PosRefreshOutcome::offline;
}

// Sorts the server's answer by what it means for the session. Only 401 and 403 give rejected;
// noRefreshToken means there is nothing usable to send; network trouble, server errors and
// unexpected bodies all end as offline, so that a passing fault never signs the member out.
QCoro::Task<PosRefreshOutcome> doRefresh(Ctx ctx, std::optional<QString> storeId) {
    if (!ctx.configured()) co_return PosRefreshOutcome::noRefreshToken;
    const auto refreshToken = co_await storedRefreshToken(ctx);
    if (!refreshToken) co_return PosRefreshOutcome::noRefreshToken;

    const QJsonObject request{{QStringLiteral("refresh_token"), *refreshToken}};
    const QString path = QStringLiteral("/api/auth/refresh");
    const auto answerOrNone = co_await postOrNone(ctx, path, request, 10s, std::nullopt, false);
    if (!answerOrNone) co_return PosRefreshOutcome::offline;
    const PostAnswer &answer = *answerOrNone;
    QJsonObject body = answer.anyBody.value_or(QJsonObject{});

    if (answer.status >= 200 && answer.status <= 299) {
        const QJsonValue jwtValue = body.value(QStringLiteral("pos_jwt"));
        if (body.value(QStringLiteral("success")) != QJsonValue(true) || !jwtValue.isString())
            co_return PosRefreshOutcome::offline;
        const QString jwt = jwtValue.toString();
        if (PosJwtAuthService::isTokenValid(jwt, storeId)) {
            // Both tokens are stored before the new one is applied, so a failure to apply it does
            // not lose them. An exception from either write ends in refreshIn as offline.
            co_await persistRefreshFromResponse(ctx, body);
            co_await writeStoreToken(ctx, jwt);
            co_return co_await applyRefreshed(ctx, jwt, storeId);
        }
        if (PosJwtAuthService::isTokenValid(jwt)) {
            // A valid token for another store: this refresh token belongs elsewhere.
            co_await clearRefresh(ctx);
            co_return PosRefreshOutcome::noRefreshToken;
        }
        co_return PosRefreshOutcome::offline;
    }
    if (answer.status == 401 || answer.status == 403) {
        // With the refused token dropped, a later refresh finds none and stops before sending a
        // request.
        co_await clearRefresh(ctx);
        co_return PosRefreshOutcome::rejected;
    }
    if (answer.status == 409) {
        // A parallel refresh won; it may have stored a fresh token meanwhile.
        co_await sleepFor(kConflictPause);
        const auto stored = co_await storedPosJwt(ctx);
        // The stored token counts as the winner's only with more than two hours left. One with
        // 7000 s left may be the very token this refresh was meant to replace, so it gives
        // offline; one with 80000 s left is applied.
        if (stored && PosJwtAuthService::isTokenValid(*stored, storeId)
            && PosJwtAuthService::secondsUntilExpiry(*stored).value_or(0) > PosJwtAuthService::kRenewalThresholdSeconds)
            co_return co_await applyRefreshed(ctx, *stored, storeId);
        co_return PosRefreshOutcome::offline;
    }
    co_return PosRefreshOutcome::offline;
}

// An exception leaves `fresh` true, so an error during the check does not end the session.
QCoro::Task<> autoRefreshTick(Ctx ctx, QString storeId, std::function<void()> onRevoked, quint64 generation) {
    bool fresh = true;
    try {
        fresh = co_await ensureFreshIn(ctx, storeId);
    } catch (...) {
    }
    // A shell that stopped the renewal meanwhile (sign-out, closed shell) is not called back.
    if (fresh || generation != ctx.root->autoRefreshGeneration || !onRevoked) co_return;
    // Calls the handler captured with this tick's generation rather than the root's field, which a
    // later startAutoRefresh may have replaced.
    onRevoked();
    Q_EMIT ctx.root->events.sessionRevoked();
}

QCoro::Task<> offlineRetryTick(Ctx ctx, std::optional<QString> storeId, std::shared_ptr<OfflineRetry> retry) {
    // A refresh can outlast the 20 s period. Ticks that fall into it return here and use up no
    // attempt.
    if (retry->busy) co_return;
    retry->busy = true;
    ++retry->attempts;
    PosRefreshOutcome outcome = PosRefreshOutcome::offline;
    try {
        outcome = co_await refreshIn(ctx, storeId);
    } catch (...) {
    }
    retry->busy = false;
    if (outcome == PosRefreshOutcome::offline && retry->attempts < kOfflineRetryAttempts) co_return;
    // After a success applyAuth has usually cancelled this timer already through markRecovered, so
    // the weak pointer may be empty. The comparison below keeps a timer set by a newer
    // startOfflineRetry in place.
    if (auto timer = retry->timer.lock()) {
        timer->cancel();
        if (ctx.root->offlineRetryTimer == timer) ctx.root->offlineRetryTimer.reset();
    }
    // Reaching the attempt limit while offline stops the retry silently; only a definite refusal
    // or a missing refresh token ends the session.
    if (outcome == PosRefreshOutcome::rejected || outcome == PosRefreshOutcome::noRefreshToken) notifyRevoked(*ctx.root);
}

}  // namespace

namespace posjwt {

// Checks the token before touching anything, so a refused one leaves the present bearer in use. A
// nullopt jwt skips the check and puts the client back on the anonymous key. Failures, exceptions
// included, come back as false.
QCoro::Task<bool> applyAuth(Ctx ctx, std::optional<QString> jwt, bool allowOnboardingToken,
                            std::optional<QString> expectedStoreId) {
    if (jwt && !PosJwtAuthService::isTokenValid(*jwt, expectedStoreId)
        && !(allowOnboardingToken && PosJwtAuthService::isOnboardingTokenValid(*jwt)))
        co_return false;
    try {
        SupabaseService &service = *ctx.root->supabase;
        SupabaseClient *client = service.client();
        if (!client) co_return false;
        const QString bearer = jwt ? *jwt : client->anonKey();
        client->setAuthorizationBearer(bearer);
        co_await client->realtime().setAuth(bearer);

        const bool mode = jwt.has_value();
        // Renewals pass through here again and again; the log gets a line only when the mode
        // changes between token and anonymous key.
        if (ctx.root->lastAuthModeLogged != mode) {
            ctx.root->lastAuthModeLogged = mode;
            AppLogger::info(kTag, mode ? QStringLiteral("[Auth] REST/Realtime dung POS JWT (authenticated)")
                                       : QStringLiteral("[Auth] REST/Realtime dung anon key (chua co POS JWT)"));
        }
        // Must come before markRecovered, which wakes held requests and tells the screens: by then
        // currentJwt() has to answer the new token.
        service.setCurrentJwt(jwt);
        if (jwt) markRecovered(*ctx.root);
        co_return true;
    } catch (...) {
        co_return false;
    }
}

// The first caller does the work and later ones wait for its flight and share its outcome; the
// storeId of a joining caller plays no part. It must not leave by an exception, since the waiters
// would never be woken, so failures become offline.
QCoro::Task<PosRefreshOutcome> refreshIn(Ctx ctx, std::optional<QString> storeId) {
    if (auto flight = ctx.root->refreshInFlight) {
        // The local `flight` keeps the event and the outcome alive after the root has forgotten
        // them.
        auto landed = flight->done.wait();
        co_await landed;
        co_return flight->outcome;
    }
    auto flight = std::make_shared<RefreshFlight>();
    ctx.root->refreshInFlight = flight;
    PosRefreshOutcome outcome = PosRefreshOutcome::offline;
    try {
        outcome = co_await doRefresh(ctx, storeId);
    } catch (...) {
        outcome = PosRefreshOutcome::offline;
    }
    // Set before the event fires, because the waiters read it as soon as they wake.
    flight->outcome = outcome;
    // Forget the flight before waking its waiters, so one that refreshes again starts anew.
    if (ctx.root->refreshInFlight == flight) ctx.root->refreshInFlight.reset();
    flight->done.fire();
    co_return outcome;
}

// Answers whether the session may go on, not whether the token is fresh: offline gives true with
// the old token still in place. False comes only from a rejected refresh, or from having neither a
// refresh token nor a stored store token.
QCoro::Task<bool> ensureFreshIn(Ctx ctx, std::optional<QString> storeId) {
    if (!ctx.configured()) co_return true;
    const auto stored = co_await storedPosJwt(ctx);
    if (stored && PosJwtAuthService::secondsUntilExpiry(*stored).value_or(0) > PosJwtAuthService::kRenewalThresholdSeconds)
        co_return true;
    switch (co_await refreshIn(ctx, storeId)) {
    case PosRefreshOutcome::rejected: co_return false;
    // Without a refresh token the stored token is used to its end, however little time it has
    // left.
    case PosRefreshOutcome::noRefreshToken: co_return stored.has_value();
    case PosRefreshOutcome::refreshed:
    case PosRefreshOutcome::offline: co_return true;
    }
    co_return true;
}

// Finds a replacement for a token the server refused; nullopt means the request has nothing better
// to repeat with.
QCoro::Task<std::optional<QString>> recoverIn(Ctx ctx, QString rejectedJwt) {
    const auto applied = ctx.root->supabase->currentJwt();
    if (!applied) co_return std::nullopt;
    // Another request has already brought in a new token, so that one is handed out without a
    // second refresh. Several requests refused together thus cost one renewal.
    if (*applied != rejectedJwt) co_return applied;
    if (!ctx.configured()) co_return std::nullopt;
    // For 30 s after a failed recovery further refusals give up at once, so a burst of failing
    // requests does not become a burst of refreshes.
    if (ctx.root->lastFailedRecovery && ctx.root->lastFailedRecovery->msecsTo(Clock::now()) < kRecoveryThrottleMs)
        co_return std::nullopt;

    // The store comes from the refused token itself, so the replacement is for the same store. A
    // token that names none leaves the store open.
    const std::optional<QString> tokenStoreId = PosJwtAuthService::readTokenStoreId(rejectedJwt);
    const PosRefreshOutcome outcome = co_await refreshIn(ctx, tokenStoreId);
    // Read again because the applied token may have changed while the refresh was awaited.
    const auto now = ctx.root->supabase->currentJwt();
    if (outcome == PosRefreshOutcome::refreshed && now && *now != rejectedJwt) {
        ctx.root->lastFailedRecovery.reset();
        AppLogger::info(kTag, QStringLiteral("[Auth] Ve bi tu choi -> da xin ve moi"));
        co_return now;
    }
    ctx.root->lastFailedRecovery = Clock::now();
    if (outcome == PosRefreshOutcome::rejected || outcome == PosRefreshOutcome::noRefreshToken) notifyRevoked(*ctx.root);
    co_return std::nullopt;
}

// Answers true at once when nobody is waiting for a token; otherwise the request is held for at
// most 15 s. The local copy of the signal keeps it alive when setWaiting takes it out of the root.
QCoro::Task<bool> waitForJwtIn(std::shared_ptr<PosJwtAuthService::Root> root) {
    auto signal = root->refreshSignal;
    if (!root->waitingForRefresh || !signal) co_return true;
    auto arrived = signal->wait(std::chrono::milliseconds(kHeldRequestWait));
    co_return co_await arrived;
}

// Setting the same value twice does nothing, so a second startOfflineRetry keeps the signal that
// held requests already wait on.
void setWaiting(PosJwtAuthService::Root &root, bool waiting) {
    if (root.waitingForRefresh == waiting) return;
    root.waitingForRefresh = waiting;
    if (waiting) {
        root.refreshSignal = std::make_shared<OneShotEvent>();
    } else if (auto signal = std::exchange(root.refreshSignal, nullptr)) {
        signal->fire();
    }
}

// Stops the offline retry in any case, but counts and announces a recovery only if the root was
// waiting. A routine renewal therefore does not make the screens reload.
void markRecovered(PosJwtAuthService::Root &root) {
    if (auto t = std::exchange(root.offlineRetryTimer, nullptr)) t->cancel();
    if (!root.waitingForRefresh) return;
    setWaiting(root, false);
    AppLogger::info(kTag, QStringLiteral("[Auth] Da co POS JWT sau khi mo app luc mat mang"));
    ++root.jwtRecovered;
    Q_EMIT root.events.jwtRecoveredChanged(root.jwtRecovered);
}

}  // namespace posjwt

// =============================================================================================

PosJwtAuthService::Root::~Root() {
    if (autoRefreshTimer) autoRefreshTimer->cancel();
    if (offlineRetryTimer) offlineRetryTimer->cancel();
    // Requests held back by a gate that outlives its root go on (and fail on their own).
    if (refreshSignal) refreshSignal->fire();
}

PosJwtAuthService::PosJwtAuthService(std::shared_ptr<SupabaseService> supabase, std::shared_ptr<CredentialStore> storage,
                                     HttpClientPtr client, QString baseUrl)
    : PosJwtAuthService(std::make_shared<Root>(std::move(supabase), std::move(storage)), std::move(client),
                        std::move(baseUrl)) {}

PosJwtAuthService::PosJwtAuthService(std::shared_ptr<Root> root, HttpClientPtr client, QString baseUrl)
    : m_root(std::move(root)), m_baseUrl(stripTrailingSlashes(std::move(baseUrl))), m_client(std::move(client)) {}

PosJwtAuthService PosJwtAuthService::withTransport(HttpClientPtr client, std::optional<QString> baseUrl) const {
    // A null client or a missing URL keeps the present one. The root is shared, so a token applied
    // through either copy is in force for both.
    return PosJwtAuthService(m_root, client ? std::move(client) : m_client, baseUrl ? *baseUrl : m_baseUrl);
}

bool PosJwtAuthService::isConfigured() const { return isConfiguredBaseUrl(m_baseUrl); }

QCoro::Task<bool> PosJwtAuthService::applyAuthToSupabase(std::optional<QString> jwt, bool allowOnboardingToken,
                                                         std::optional<QString> expectedStoreId) const {
    return applyAuth(Ctx{m_root, m_baseUrl, m_client}, std::move(jwt), allowOnboardingToken, std::move(expectedStoreId));
}

std::optional<QString> PosJwtAuthService::currentJwt() const { return m_root->supabase->currentJwt(); }

QCoro::Task<PosRefreshOutcome> PosJwtAuthService::refreshPosJwt(std::optional<QString> storeId) const {
    return refreshIn(Ctx{m_root, m_baseUrl, m_client}, std::move(storeId));
}

QCoro::Task<bool> PosJwtAuthService::ensureFreshPosJwt(std::optional<QString> storeId) const {
    return ensureFreshIn(Ctx{m_root, m_baseUrl, m_client}, std::move(storeId));
}

// The first check comes after a full period, not at once. A second call replaces the timer and
// raises the generation, so a tick of the earlier call that is still awaiting its refresh does not
// report to the old handler.
void PosJwtAuthService::startAutoRefresh(std::function<std::optional<QString>()> storeIdOf,
                                         std::function<void()> onRevoked) const {
    Root &r = *m_root;
    r.onSessionRevoked = onRevoked;
    if (r.autoRefreshTimer) r.autoRefreshTimer->cancel();
    const quint64 generation = ++r.autoRefreshGeneration;
    // Weak: the timer belongs to the root it would otherwise keep alive.
    const std::weak_ptr<Root> weak = m_root;
    const QString baseUrl = m_baseUrl;
    const HttpClientPtr client = m_client;
    r.autoRefreshTimer = Clock::periodic(kAutoRefreshPeriod, [weak, baseUrl, client, storeIdOf, onRevoked, generation] {
        auto root = weak.lock();
        if (!root) return;
        // Asked on each tick, so a change of store is followed without a restart; with no store
        // the tick does nothing.
        const std::optional<QString> storeId = storeIdOf ? storeIdOf() : std::nullopt;
        if (!storeId || storeId->trimmed().isEmpty()) return;
        autoRefreshTick(Ctx{root, baseUrl, client}, *storeId, onRevoked, generation);
    });
}

void PosJwtAuthService::stopAutoRefresh() const {
    Root &r = *m_root;
    if (auto t = std::exchange(r.autoRefreshTimer, nullptr)) t->cancel();
    if (auto t = std::exchange(r.offlineRetryTimer, nullptr)) t->cancel();
    r.onSessionRevoked = nullptr;
    // Cancelling the timer does not stop a tick already suspended in a refresh; the new generation
    // makes it return without calling back.
    ++r.autoRefreshGeneration;
}

// Raises the waiting flag first, so requests are held from now on; the first attempt follows after
// 20 s. The wait ends through markRecovered when a token is applied, or through
// setWaitingForRefresh.
void PosJwtAuthService::startOfflineRetry(std::optional<QString> storeId) const {
    setWaiting(*m_root, true);
    Root &r = *m_root;
    if (auto t = std::exchange(r.offlineRetryTimer, nullptr)) t->cancel();
    auto retry = std::make_shared<OfflineRetry>();
    const std::weak_ptr<Root> weak = m_root;
    const QString baseUrl = m_baseUrl;
    const HttpClientPtr client = m_client;
    r.offlineRetryTimer = Clock::periodic(kOfflineRetryPeriod, [weak, baseUrl, client, storeId, retry] {
        if (auto root = weak.lock()) offlineRetryTick(Ctx{root, baseUrl, client}, storeId, retry);
    });
    // Held weakly because the timer's callback owns `retry`; a strong pointer back would keep both
    // alive for good.
    retry->timer = r.offlineRetryTimer;
}

void PosJwtAuthService::setWaitingForRefresh(bool waiting) const { setWaiting(*m_root, waiting); }

bool PosJwtAuthService::waitingForRefresh() const { return m_root->waitingForRefresh; }

QCoro::Task<bool> PosJwtAuthService::waitForJwt() const { return waitForJwtIn(m_root); }

QCoro::Task<std::optional<QString>> PosJwtAuthService::recoverRejectedJwt(QString rejectedJwt) const {
    return recoverIn(Ctx{m_root, m_baseUrl, m_client}, std::move(rejectedJwt));
}

void PosJwtAuthService::markJwtRecovered() const { markRecovered(*m_root); }

int PosJwtAuthService::jwtRecovered() const { return m_root->jwtRecovered; }

PosJwtAuthEvents &PosJwtAuthService::events() const { return m_root->events; }

namespace {

// Separate coroutines, so that the hook lambdas below are plain functions returning a task. A
// lambda that was itself a coroutine would read its captures from the lambda object, which may be
// gone when the task resumes.
QCoro::Task<bool> noToken() { co_return false; }
QCoro::Task<std::optional<QString>> noReplacement() { co_return std::nullopt; }

}  // namespace

// Each hook locks the root when it is called and passes it on as an argument, which keeps the root
// alive while that task runs. Once the root is gone, the hooks report no waiting, no token and no
// replacement.
JwtGateHooks PosJwtAuthService::gateHooks() const {
    const std::weak_ptr<Root> weak = m_root;
    const QString baseUrl = m_baseUrl;
    const HttpClientPtr client = m_client;
    JwtGateHooks hooks;
    hooks.waitingForRefresh = [weak] {
        const auto root = weak.lock();
        return root && root->waitingForRefresh;
    };
    hooks.waitForJwt = [weak]() -> QCoro::Task<bool> {
        if (auto root = weak.lock()) return waitForJwtIn(std::move(root));
        return noToken();
    };
    hooks.onJwtRejected = [weak, baseUrl, client](QString rejectedToken) -> QCoro::Task<std::optional<QString>> {
        if (auto root = weak.lock()) return recoverIn(Ctx{std::move(root), baseUrl, client}, std::move(rejectedToken));
        return noReplacement();
    };
    return hooks;
}
