/*
 * Obtains, checks, stores and renews the JWTs of the point of sale, and puts the current one on
 * the Supabase client. A store token comes either straight from phone, password and store, or
 * through a short-lived onboarding token that is exchanged for it; the answer's token must pass
 * local claim checks before it is stored and applied. The renewal timer, the offline retry and the
 * recovery of a refused token meet in refreshIn, which joins parallel callers to one running
 * request. Public methods copy their URL and client into a Ctx and pass it to free coroutines,
 * while timers, flight and wait signal sit in one process-wide State without a lock, so calls must
 * come from one thread.
 */
#include "core/auth/pos_jwt_auth_service.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStringDecoder>
#include <QUrl>
#include <cmath>
#include <coroutine>
#include <memory>
#include <vector>

#include "core/services/installation_settings.h"
#include "core/services/jwt_gate_http_client.h"
#include "core/services/qt_http_client.h"
#include "core/services/supabase_client.h"
#include "core/services/supabase_service.h"
#include "core/storage/credential_store.h"
#include "core/utils/app_logger.h"
#include "core/utils/clock.h"

using namespace std::chrono_literals;

namespace {

const QString kTag = QStringLiteral("auth");
const QString kPosJwtKey = QStringLiteral("pos_supabase_jwt");
const QString kRefreshTokenKey = QStringLiteral("pos_refresh_token");
const QString kOnboardingJwtKey = QStringLiteral("pos_supabase_onboarding_jwt");
// Fixed by the maker's server; anything else is not one of its refresh tokens.
const QString kRefreshPrefix = QStringLiteral("mvr_");

// Caps one token request; sign-out gets the shorter limit below because its answer is not used.
constexpr auto kRequestTimeout = 10s;
constexpr auto kLogoutTimeout = 4s;
constexpr auto kOnboardingRetryPause = 1500ms;
constexpr int kOnboardingTries = 3;
constexpr auto kAutoRefreshPeriod = 600s;
constexpr auto kOfflineRetryPeriod = 20s;
// With one attempt per 20 s tick, 45 attempts give up after about 900 s, a quarter of an hour.
constexpr int kOfflineRetryAttempts = 45;
constexpr auto kHeldRequestWait = 15s;
constexpr auto kConflictPause = 800ms;
constexpr qint64 kRecoveryThrottleMs = 30000;
// Seconds a token must still have left to count as valid. At now = 1000 an exp of 1030 is refused
// and 1031 is accepted.
constexpr qint64 kExpirySlack = 30;
// Tolerance for a server clock ahead of this one: iat and nbf may lie up to 300 s in the future.
constexpr qint64 kIssuedSlack = 300;
// Upper bound in seconds for exp - iat of an onboarding token; store tokens have no such bound.
constexpr qint64 kOnboardingLifetime = 1800;

const QString kMsgNotConfigured = QStringLiteral("Máy chủ POS JWT chưa được cấu hình cho bản phát hành này");
const QString kMsgNotConfiguredShort = QStringLiteral("Máy chủ POS JWT chưa được cấu hình");
const QString kMsgNetwork = QStringLiteral("Kết nối máy chủ xác thực bị gián đoạn");
const QString kMsgNotJson = QStringLiteral("Server response is not JSON");
const QString kMsgInvalidStoreToken = QStringLiteral("Máy chủ trả về phiên cửa hàng không hợp lệ");
const QString kMsgStoreNotApplied = QStringLiteral("Không thể áp dụng phiên xác thực cửa hàng");

// ---------------------------------------------------------------------------------------------
// A one-shot signal that any number of coroutines await, each optionally with a Clock time-out.
// Waiters resume synchronously when it fires, after the list has been taken, so a resumed
// waiter may start the next round at once.
class OneShotSignal {
    // Held jointly by the signal's list and the time-out callback. Whichever of the two comes
    // first sets `resumed`, and the other then leaves the handle alone; resuming a coroutine twice
    // would be undefined behaviour.
    struct Waiter {
        std::coroutine_handle<> handle;
        bool resumed = false;
        bool fired = false;
        ClockTimerPtr timer;
    };

public:
    // Firing latches: a second call does nothing, and a later wait() on the same signal returns
    // true without suspending.
    void fire() {
        if (m_fired) return;
        m_fired = true;
        auto waiters = std::exchange(m_waiters, {});
        for (auto &w : waiters) {
            if (w->resumed) continue;
            // Marked before the resume, because the coroutine runs inside that call and may get
            // far enough to destroy its own frame. The waiter itself outlives this through the
            // local list.
            w->resumed = true;
            w->fired = true;
            if (auto t = std::exchange(w->timer, nullptr)) t->cancel();
            w->handle.resume();
        }
    }

    // Awaits to true when the signal fired, false when `timeout` passed first.
    auto wait(std::optional<std::chrono::milliseconds> timeout) {
        // Lives in the frame of the awaiting coroutine and holds a plain pointer to the signal, so
        // the awaiting code must keep the signal alive until it resumes.
        struct Awaiter {
            OneShotSignal *signal;
            std::optional<std::chrono::milliseconds> timeout;
            std::shared_ptr<Waiter> waiter;
            bool await_ready() const noexcept { return signal->m_fired; }
            void await_suspend(std::coroutine_handle<> h) {
                // Waiters that timed out leave here, so a long wait keeps no trail of them.
                std::erase_if(signal->m_waiters, [](const auto &w) { return w->resumed; });
                waiter = std::make_shared<Waiter>();
                waiter->handle = h;
                signal->m_waiters.push_back(waiter);
                if (timeout) {
                    // The callback shares the waiter and touches neither the signal nor the
                    // awaiter. It leaves `fired` false, which is how await_resume tells a time-out
                    // from a real signal.
                    waiter->timer = Clock::singleShot(*timeout, [w = waiter] {
                        if (w->resumed) return;
                        w->resumed = true;
                        w->timer.reset();
                        w->handle.resume();
                    });
                }
            }
            // No waiter means await_ready found the signal already fired and nothing was
            // suspended, which counts as true.
            bool await_resume() const noexcept { return !waiter || waiter->fired; }
        };
        return Awaiter{this, timeout, {}};
    }

private:
    bool m_fired = false;
    std::vector<std::shared_ptr<Waiter>> m_waiters;
};

// One running refresh and its result. The outcome is written before `done` fires, so a caller that
// joined reads the final value once it resumes.
struct RefreshFlight {
    OneShotSignal done;
    PosRefreshOutcome outcome = PosRefreshOutcome::offline;
};

// Shared by the ticks of one startOfflineRetry call; a new call begins with a new count.
struct OfflineRetry {
    int attempts = 0;
    bool busy = false;
    // Weak, because the timer's callback already owns this object; a strong pointer back would
    // keep both alive for good.
    std::weak_ptr<ClockTimer> timer;
};

// Process-wide state of the token service.
struct State {
    std::optional<QString> activeOnboardingJwt;
    // The "sub" of the token above. The two are set and cleared together, so a lookup by user
    // needs no second parse.
    std::optional<QString> activeOnboardingSubject;
    std::optional<QString> clientLabel;
    // Empty until the first mode is logged, then true for a JWT and false for the anon key; it
    // keeps repeated applications of the same mode out of the log.
    std::optional<bool> lastAuthModeLogged;

    // Set while a refresh is running and empty otherwise; its presence is what makes refreshIn
    // join instead of sending.
    std::shared_ptr<RefreshFlight> refreshInFlight;
    ClockTimerPtr autoRefreshTimer;
    ClockTimerPtr offlineRetryTimer;
    // Set by startAutoRefresh, but also used by the offline retry and the token recovery through
    // notifyRevoked.
    std::function<void()> onSessionRevoked;
    // Raised on each start and stop of the renewal, so a tick that was suspended meanwhile can see
    // that it is out of date.
    quint64 autoRefreshGeneration = 0;
    bool waitingForRefresh = false;
    // Exists while waitingForRefresh is true. Each waiting period gets a new one, as a fired
    // signal cannot be armed again.
    std::shared_ptr<OneShotSignal> refreshSignal;
    // Time of the last recovery that brought no new token; recoverIn measures its 30 s pause from
    // here.
    std::optional<QDateTime> lastFailedRecovery;
    int jwtRecovered = 0;

    HttpClientPtr defaultClient;
};

State &state() {
    static State s;
    return s;
}

// What an asynchronous operation needs of its service, copied into the coroutine frame.
struct Ctx {
    QString baseUrl;
    HttpClientPtr client;
    bool configured() const { return PosJwtAuthService::isConfiguredBaseUrl(baseUrl); }
};

QString stripTrailingSlashes(QString url) {
    while (url.endsWith(u'/')) url.chop(1);
    return url;
}

// ---------------------------------------------------------------------------------------------
// Claims

std::optional<QJsonObject> readClaims(const QString &jwt) {
    // Decodes the middle of the three dot-separated parts and returns its JSON object, or nothing
    // at the first step that fails. The signature part is not examined, so the validity checks
    // built on this speak of form and claims.
    const QString token = jwt.trimmed();
    if (token.isEmpty()) return std::nullopt;
    const QStringList parts = token.split(u'.');
    if (parts.size() != 3) return std::nullopt;
    QByteArray payload = parts[1].toLatin1();
    // Base64 carries 6 bits a character, so a single left-over character cannot hold a byte. Other
    // lengths are padded up to a multiple of four: 22 characters get two '=' and 23 get one.
    if (payload.size() % 4 == 1) return std::nullopt;
    while (payload.size() % 4 != 0) payload.append('=');
    const auto decoded = QByteArray::fromBase64Encoding(
        payload, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    // An ill-formed byte sequence would otherwise turn into replacement characters and pass as
    // text. Stateless makes a sequence cut off at the end count as an error too.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(*decoded);
    if (utf8.hasError()) return std::nullopt;
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    return doc.object();
}

// Whole seconds only: 1.5 is not an "exp".
std::optional<qint64> intClaim(const QJsonObject &claims, const QString &name) {
    // A missing claim reads as undefined and fails the isDouble test, so absent and wrongly typed
    // claims both give nothing.
    const QJsonValue v = claims.value(name);
    if (!v.isDouble()) return std::nullopt;
    const double d = v.toDouble();
    // The limit of 9.0e15 lies just under 2^53, about 9.007e15, up to which a double holds whole
    // numbers exactly; the cast to qint64 therefore loses nothing and cannot overflow.
    if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) > 9.0e15) return std::nullopt;
    return qint64(d);
}

std::optional<QString> trimmedStringClaim(const QJsonObject &claims, const QString &name) {
    // Missing or not a string gives nothing, while a blank string gives an empty value; callers
    // that need content test for both.
    const QJsonValue v = claims.value(name);
    if (!v.isString()) return std::nullopt;
    return v.toString().trimmed();
}

bool nonEmptyString(const QJsonObject &claims, const QString &name) {
    const auto s = trimmedStringClaim(claims, name);
    return s && !s->isEmpty();
}

bool stringEquals(const QJsonObject &claims, const QString &name, const QString &expected) {
    const auto s = trimmedStringClaim(claims, name);
    return s && *s == expected;
}

bool audienceIsAuthenticated(const QJsonObject &claims) {
    // The JWT standard lets "aud" be one string or a list, so a list passes when one of its
    // entries matches. The comparison is exact, without the trimming the other claims get.
    const QJsonValue aud = claims.value(QStringLiteral("aud"));
    const QString wanted = QStringLiteral("authenticated");
    if (aud.isString()) return aud.toString() == wanted;
    if (aud.isArray()) {
        for (const QJsonValue &v : aud.toArray())
            if (v.isString() && v.toString() == wanted) return true;
    }
    return false;
}

// The rows both kinds of token share; `maxLifetime` bounds exp - iat when given.
bool commonClaimsHold(const QJsonObject &claims, std::optional<qint64> maxLifetime) {
    const qint64 now = Clock::now().toSecsSinceEpoch();
    const auto exp = intClaim(claims, QStringLiteral("exp"));
    // A missing exp fails as an expired one does, so a token without an end is not accepted.
    if (!exp || !(now + kExpirySlack < *exp)) return false;
    const auto iat = intClaim(claims, QStringLiteral("iat"));
    if (!iat || *iat > now + kIssuedSlack || !(*iat < *exp)) return false;
    // For the onboarding limit of 1800, iat 1000 with exp 2800 passes and exp 2801 fails.
    if (maxLifetime && *exp - *iat > *maxLifetime) return false;
    // "nbf" is optional, but once the key is present it has to be a whole number; a null or a
    // string fails the token instead of being skipped.
    if (claims.contains(QStringLiteral("nbf"))) {
        const auto nbf = intClaim(claims, QStringLiteral("nbf"));
        if (!nbf || *nbf > now + kIssuedSlack) return false;
    }
    return nonEmptyString(claims, QStringLiteral("sub")) && nonEmptyString(claims, QStringLiteral("jti"))
           && stringEquals(claims, QStringLiteral("role"), QStringLiteral("authenticated"))
           && stringEquals(claims, QStringLiteral("iss"), QStringLiteral("supabase"))
           && audienceIsAuthenticated(claims);
}

// ---------------------------------------------------------------------------------------------
// Storage helpers: failures of everything but the store-token write are swallowed.

QCoro::Task<std::optional<QString>> readKey(QString key) {
    // A store that throws looks the same to callers as a key that is not there, so a read error
    // leads to the path without a token rather than to an exception.
    try {
        co_return co_await CredentialStore::instance().read(key);
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<> removeKey(QString key) {
    try {
        co_await CredentialStore::instance().remove(key);
    } catch (...) {
    }
}

QCoro::Task<> writeKeyQuietly(QString key, QString value) {
    try {
        co_await CredentialStore::instance().write(key, value);
    } catch (...) {
    }
}

bool hasRefreshPrefix(const QJsonValue &v) {
    return v.isString() && !v.toString().isEmpty() && v.toString().startsWith(kRefreshPrefix);
}

QCoro::Task<std::optional<QString>> storedRefreshToken() {
    // A value with another prefix counts as absent, yet it stays in the store until the next write
    // or clear.
    const auto value = co_await readKey(kRefreshTokenKey);
    if (!value || value->isEmpty() || !value->startsWith(kRefreshPrefix)) co_return std::nullopt;
    co_return value;
}

QCoro::Task<std::optional<QString>> storedPosJwt() {
    // Drops an expired or malformed token from the result without deleting it. The store id is not
    // compared here; a caller that cares has to pass the token through isTokenValid with its
    // store.
    const auto token = co_await readKey(kPosJwtKey);
    if (!token || !PosJwtAuthService::isTokenValid(*token)) co_return std::nullopt;
    co_return token;
}

QCoro::Task<> clearRefresh() { co_await removeKey(kRefreshTokenKey); }

// Empties the credential store and nothing else. The bearer already on the Supabase client stays
// until applyNothing or another applyAuthToSupabase call replaces it, which is why the failure
// paths call both.
QCoro::Task<> clearStoreTokens() {
    co_await clearRefresh();
    co_await removeKey(kPosJwtKey);
}

QCoro::Task<> clearOnboarding() {
    // The copy in memory goes before the first suspension, so code running while the store is busy
    // no longer finds the token.
    state().activeOnboardingJwt.reset();
    state().activeOnboardingSubject.reset();
    co_await removeKey(kOnboardingJwtKey);
}

QCoro::Task<> storeOnboarding(QString jwt) {
    // Passing an unusable token acts as a clear: both the active and the stored onboarding token
    // go, and no error is reported.
    if (!PosJwtAuthService::isOnboardingTokenValid(jwt)) {
        co_await clearOnboarding();
        co_return;
    }
    PosJwtAuthService::setActiveOnboardingJwt(jwt);
    co_await writeKeyQuietly(kOnboardingJwtKey, jwt);
}

// The refresh token leaves the map here, so it never reaches a caller; a response without a
// usable one ends the old one on this device.
QCoro::Task<> persistRefreshFromResponse(QJsonObject &response) {
    // take() removes the key from the caller's object, whether or not the value is usable. The
    // object is held by reference across the awaits, so the caller must keep it alive until this
    // task is done.
    const QJsonValue token = response.take(QStringLiteral("refresh_token"));
    if (hasRefreshPrefix(token))
        co_await writeKeyQuietly(kRefreshTokenKey, token.toString());
    else
        co_await clearRefresh();
}

// ---------------------------------------------------------------------------------------------
// HTTP

struct PostAnswer {
    int status = 0;
    bool json = false;        // the content type announced JSON
    // Stays empty when postOrNone ran with `strictJson` off; such a caller reads anyBody.
    QJsonObject body;         // valid when `json`
    std::optional<QJsonObject> anyBody;  // the body when it is a JSON object, whatever the type
};

// Nothing when no answer arrives, or when an answer announced as JSON is not a JSON object
// (handled like a network failure by every caller that reads the content type).
QCoro::Task<std::optional<PostAnswer>> postOrNone(Ctx ctx, QString path, QJsonObject body,
                                                  std::chrono::milliseconds timeout,
                                                  std::optional<QString> bearer = std::nullopt, bool strictJson = true) {
    // The status is handed on as it came, so a 401 or 500 that the client returns is an answer
    // here and the caller decides what it means. Exceptions from the client, whatever their kind,
    // become an empty result.
    HttpRequest req;
    req.method = "POST";
    req.url = QUrl(ctx.baseUrl + path);
    req.headers.set(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
    if (bearer) req.headers.set(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + *bearer);
    req.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    req.timeout = timeout;
    HttpResponse resp;
    try {
        resp = co_await ctx.client->send(std::move(req));
    } catch (...) {
        co_return std::nullopt;
    }
    PostAnswer answer;
    answer.status = resp.statusCode;
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(resp.body, &err);
    if (err.error == QJsonParseError::NoError && doc.isObject()) answer.anyBody = doc.object();
    answer.json = resp.headers.value(QStringLiteral("content-type")).contains(QStringLiteral("application/json"),
                                                                             Qt::CaseInsensitive);
    // With strictJson, a body of "[]" or cut-off JSON under a JSON content type gives nothing.
    // Without it, the status survives an empty or broken body, which doRefresh needs to tell a 401
    // or 409 from a lost connection.
    if (answer.json && strictJson) {
        if (!answer.anyBody) co_return std::nullopt;
        answer.body = *answer.anyBody;
    }
    co_return answer;
}

QJsonObject failure(int status, const QString &error, const QString &message) {
    // Same four keys for local and server failures; isTransientAuthFailure later reads "status"
    // and "error" from this object.
    return QJsonObject{{QStringLiteral("success"), false},
                       {QStringLiteral("status"), status},
                       {QStringLiteral("error"), error},
                       {QStringLiteral("message"), message}};
}

QString textOr(const QJsonObject &o, const QString &key, const QString &fallback) {
    const QJsonValue v = o.value(key);
    // An empty string counts as missing, so a refusal does not show a blank message.
    return v.isString() && !v.toString().isEmpty() ? v.toString() : fallback;
}

// A server refusal passed on with its own code and text, or the defaults.
QJsonObject refusal(const PostAnswer &a, const QString &defaultError, const QString &defaultMessage) {
    return failure(a.status, textOr(a.body, QStringLiteral("error"), defaultError),
                   textOr(a.body, QStringLiteral("message"), defaultMessage));
}

bool isSuccess(const PostAnswer &a, const QString &tokenField) {
    // Tests presence of the token field and not its type or claims; callers still have to check
    // that it is a string and valid. "success" must be the JSON value true, so 1 or "true" does
    // not pass.
    const QJsonValue token = a.body.value(tokenField);
    return a.status >= 200 && a.status <= 299 && a.body.value(QStringLiteral("success")) == QJsonValue(true)
           && !token.isNull() && !token.isUndefined();
}

// Puts the Supabase client back on the anon key. The result is dropped, since the callers are
// already on a failure path and return their own error.
QCoro::Task<> applyNothing() { co_await PosJwtAuthService::applyAuthToSupabase(std::nullopt); }

QJsonObject storeTokenBody(const QString &storeId, const std::optional<QString> &label) {
    // The label is left out entirely when there is none, instead of being sent as null.
    QJsonObject body{{QStringLiteral("store_id"), storeId.trimmed()}, {QStringLiteral("supports_refresh"), true}};
    if (label) body.insert(QStringLiteral("client_label"), *label);
    return body;
}

// ---------------------------------------------------------------------------------------------
// Token requests

QCoro::Task<QJsonObject> requestPosJwtIn(Ctx ctx, QString phone, QString password, QString storeId) {
    // Both early exits come before any network or storage work, so a missing setup or a blank
    // field leaves an existing session as it was.
    if (!ctx.configured()) co_return failure(503, QStringLiteral("POS_JWT_NOT_CONFIGURED"), kMsgNotConfigured);
    if (phone.trimmed().isEmpty() || password.trimmed().isEmpty() || storeId.trimmed().isEmpty())
        co_return failure(400, QStringLiteral("INVALID_CREDENTIALS"),
                          QStringLiteral("Số điện thoại, mật khẩu và cửa hàng là bắt buộc"));

    QJsonObject body = storeTokenBody(storeId, co_await PosJwtAuthService::clientLabel());
    body.insert(QStringLiteral("phone"), phone.trimmed());
    body.insert(QStringLiteral("password"), password.trimmed());
    const auto answerOrNone = co_await postOrNone(ctx, QStringLiteral("/api/auth/pos-jwt"), body, kRequestTimeout);
    if (!answerOrNone) {
        co_await clearStoreTokens();
        co_await applyNothing();
        co_return failure(500, QStringLiteral("NETWORK_ERROR"), kMsgNetwork);
    }
    const PostAnswer &answer = *answerOrNone;
    if (!answer.json) co_return failure(answer.status, QStringLiteral("INVALID_CONTENT_TYPE"), kMsgNotJson);
    if (!isSuccess(answer, QStringLiteral("pos_jwt")))
        co_return refusal(answer, QStringLiteral("INVALID_CREDENTIALS"), QStringLiteral("Xác thực tài khoản thất bại"));

    const QJsonValue jwtValue = answer.body.value(QStringLiteral("pos_jwt"));
    const QString jwt = jwtValue.toString();
    // Checked against the store that was asked for: a sound token for a different store is refused
    // here as 502 and wipes the stored tokens, so the app does not run under the wrong store.
    if (!jwtValue.isString() || !PosJwtAuthService::isTokenValid(jwt, storeId)) {
        co_await clearStoreTokens();
        co_await applyNothing();
        co_return failure(502, QStringLiteral("INVALID_TOKEN_RESPONSE"), kMsgInvalidStoreToken);
    }
    // A copy, because persistRefreshFromResponse takes the refresh token out of it; what is
    // returned to the caller no longer holds that field.
    QJsonObject response = answer.body;
    bool applied = false;
    // C++ does not allow co_await inside a catch block. The handler therefore just sets this flag,
    // and the cleanup, which has to await, runs after it.
    bool failed = false;
    try {
        // This write may throw, and that is wanted: a token that could not be saved ends in the
        // failure below instead of a session lost at the next start.
        co_await CredentialStore::instance().write(kPosJwtKey, jwt);
        co_await persistRefreshFromResponse(response);
        applied = co_await PosJwtAuthService::applyAuthToSupabase(jwt, false, storeId);
    } catch (...) {
        failed = true;
    }
    if (applied && !failed) co_return response;
    co_await clearStoreTokens();
    co_await applyNothing();
    co_return failure(500, QStringLiteral("AUTH_APPLICATION_FAILED"),
                      failed ? QStringLiteral("Lỗi cài đặt phiên làm việc an toàn") : kMsgStoreNotApplied);
}

QCoro::Task<QJsonObject> onboardingTry(Ctx ctx, QString phone, QString password) {
    // Runs before the checks, so even a try with blank fields or without a configured server ends
    // the previous onboarding token.
    co_await clearOnboarding();
    if (!ctx.configured()) co_return failure(503, QStringLiteral("POS_JWT_NOT_CONFIGURED"), kMsgNotConfigured);
    if (phone.trimmed().isEmpty() || password.trimmed().isEmpty())
        co_return failure(400, QStringLiteral("INVALID_CREDENTIALS"),
                          QStringLiteral("Số điện thoại và mật khẩu là bắt buộc"));

    const QJsonObject body{{QStringLiteral("phone"), phone.trimmed()}, {QStringLiteral("password"), password.trimmed()}};
    const auto answerOrNone = co_await postOrNone(ctx, QStringLiteral("/api/auth/onboarding-jwt"), body, kRequestTimeout);
    if (!answerOrNone) {
        co_await clearOnboarding();
        co_await applyNothing();
        co_return failure(500, QStringLiteral("NETWORK_ERROR"), kMsgNetwork);
    }
    const PostAnswer &answer = *answerOrNone;
    if (!answer.json) {
        co_await clearOnboarding();
        co_await applyNothing();
        co_return failure(answer.status, QStringLiteral("INVALID_CONTENT_TYPE"), kMsgNotJson);
    }
    const QJsonValue jwtValue = answer.body.value(QStringLiteral("onboarding_jwt"));
    if (isSuccess(answer, QStringLiteral("onboarding_jwt")) && jwtValue.isString()
        && PosJwtAuthService::isOnboardingTokenValid(jwtValue.toString())) {
        const QString jwt = jwtValue.toString();
        // Applied first and stored afterwards, so a token the client did not take is not kept.
        // storeOnboarding swallows a failed write; the sign-in then still stands on the copy in
        // memory.
        if (co_await PosJwtAuthService::applyAuthToSupabase(jwt, true)) {
            co_await storeOnboarding(jwt);
            co_return answer.body;
        }
        co_await clearOnboarding();
        co_await applyNothing();
        co_return failure(500, QStringLiteral("AUTH_APPLICATION_FAILED"),
                          QStringLiteral("Không thể áp dụng phiên xác thực onboarding"));
    }
    // Reached by a server refusal as well as by an answer whose token is missing or fails the
    // onboarding checks. The error code and text of the server win over the defaults.
    co_await clearOnboarding();
    co_await applyNothing();
    co_return refusal(answer, QStringLiteral("ONBOARDING_AUTH_FAILED"), QStringLiteral("Xác thực onboarding thất bại"));
}

QCoro::Task<QJsonObject> requestOnboardingJwtIn(Ctx ctx, QString phone, QString password) {
    QJsonObject last;
    for (int attempt = 1;; ++attempt) {
        last = co_await onboardingTry(ctx, phone, password);
        // Repeats just the failures that isTransientAuthFailure names; wrong credentials return at
        // once. With three tries there are at most two pauses, 3 s in all, on top of the requests
        // themselves.
        if (attempt >= kOnboardingTries || !PosJwtAuthService::isTransientAuthFailure(last)) co_return last;
        co_await Clock::sleepFor(kOnboardingRetryPause);
    }
}

QCoro::Task<QJsonObject> exchangeStoreJwtIn(Ctx ctx, QString onboardingJwt, QString storeId) {
    if (!ctx.configured()) co_return failure(503, QStringLiteral("POS_JWT_NOT_CONFIGURED"), kMsgNotConfiguredShort);
    if (onboardingJwt.trimmed().isEmpty() || storeId.trimmed().isEmpty())
        co_return failure(400, QStringLiteral("MISSING_PARAMETERS"),
                          QStringLiteral("Token onboarding và mã cửa hàng là bắt buộc"));

    // Phone and password are not sent here: the onboarding token, as the bearer of the request,
    // stands for the user.
    const QJsonObject body = storeTokenBody(storeId, co_await PosJwtAuthService::clientLabel());
    const auto answerOrNone = co_await postOrNone(ctx, QStringLiteral("/api/auth/exchange-store-jwt"), body,
                                                  kRequestTimeout, onboardingJwt.trimmed());
    if (!answerOrNone) {
        co_await clearStoreTokens();
        co_await applyNothing();
        co_return failure(500, QStringLiteral("NETWORK_ERROR"), kMsgNetwork);
    }
    const PostAnswer &answer = *answerOrNone;
    if (!answer.json) {
        co_await clearStoreTokens();
        co_await applyNothing();
        co_return failure(answer.status, QStringLiteral("INVALID_CONTENT_TYPE"), kMsgNotJson);
    }
    if (!isSuccess(answer, QStringLiteral("pos_jwt"))) {
        // Just these two codes say that the onboarding token itself was turned down. After a 500,
        // or the network failure above, it is kept, so the exchange can be tried again without a
        // new sign-in.
        if (answer.status == 401 || answer.status == 403) co_await clearOnboarding();
        co_await clearStoreTokens();
        co_await applyNothing();
        co_return refusal(answer, QStringLiteral("EXCHANGE_FAILED"), QStringLiteral("Đổi phiên cửa hàng thất bại"));
    }

    const QJsonValue jwtValue = answer.body.value(QStringLiteral("pos_jwt"));
    const QString jwt = jwtValue.toString();
    // Collects the failure from both branches so the shared cleanup below can run before it is
    // returned.
    std::optional<QJsonObject> outcome;
    if (!jwtValue.isString() || !PosJwtAuthService::isTokenValid(jwt, storeId)) {
        outcome = failure(502, QStringLiteral("INVALID_TOKEN_RESPONSE"), kMsgInvalidStoreToken);
    } else {
        QJsonObject response = answer.body;
        bool applied = false;
        bool failed = false;
        try {
            co_await CredentialStore::instance().write(kPosJwtKey, jwt);
            co_await persistRefreshFromResponse(response);
            applied = co_await PosJwtAuthService::applyAuthToSupabase(jwt, false, storeId);
        } catch (...) {
            failed = true;
        }
        if (applied && !failed) {
            // The onboarding token has done its work once the store token is applied. The bearer
            // is not touched, as it already is the new store token.
            co_await clearOnboarding();
            co_return response;
        }
        outcome = failure(500, QStringLiteral("AUTH_APPLICATION_FAILED"),
                          failed ? QStringLiteral("Không thể lưu hoặc áp dụng phiên cửa hàng") : kMsgStoreNotApplied);
    }
    // The server did answer with success here, but the token could not be used. Both kinds of
    // token go and the client returns to the anon key, so the user starts over from sign-in.
    co_await clearOnboarding();
    co_await clearStoreTokens();
    co_await applyNothing();
    co_return *outcome;
}

QCoro::Task<> revokeRefreshTokenIn(Ctx ctx) {
    // Read before the clear below, as the token is needed for the request afterwards. The store
    // JWT and the bearer are not touched; clearing them is a separate call.
    const auto token = co_await storedRefreshToken();
    co_await clearRefresh();  // before any network work: sign-out never depends on the server
    if (!token || !ctx.configured()) co_return;
    const QJsonObject body{{QStringLiteral("refresh_token"), *token}};
    co_await postOrNone(ctx, QStringLiteral("/api/auth/logout"), body, kLogoutTimeout, std::nullopt, false);
}

// ---------------------------------------------------------------------------------------------
// Renewal

void notifyRevoked() {
    // Works on a copy of the handler, since the handler may call stopAutoRefresh, which empties
    // the member while it runs. Without a handler the event is not emitted either.
    if (auto handler = state().onSessionRevoked) {
        handler();
        Q_EMIT PosJwtAuthEvents::instance().sessionRevoked();
    }
}

QCoro::Task<PosRefreshOutcome> applyRefreshed(QString jwt, std::optional<QString> storeId) {
    // A token that could not be applied counts as offline, not as rejected: the server accepted
    // the session, so it must not be ended and a later attempt may succeed.
    co_return co_await PosJwtAuthService::applyAuthToSupabase(jwt, false, storeId) ? PosRefreshOutcome::refreshed
                                                                                   : PosRefreshOutcome::offline;
}

QCoro::Task<PosRefreshOutcome> doRefresh(Ctx ctx, std::optional<QString> storeId) {
    // The outcomes steer the callers: `rejected` and `noRefreshToken` can end the session, while
    // `offline` keeps it and leaves room for another attempt. Anything unclear is therefore
    // reported as offline.
    if (!ctx.configured()) co_return PosRefreshOutcome::noRefreshToken;
    const auto refreshToken = co_await storedRefreshToken();
    if (!refreshToken) co_return PosRefreshOutcome::noRefreshToken;

    const QJsonObject request{{QStringLiteral("refresh_token"), *refreshToken}};
    const auto answerOrNone =
        co_await postOrNone(ctx, QStringLiteral("/api/auth/refresh"), request, kRequestTimeout, std::nullopt, false);
    if (!answerOrNone) co_return PosRefreshOutcome::offline;
    const PostAnswer &answer = *answerOrNone;
    QJsonObject body = answer.anyBody.value_or(QJsonObject{});

    if (answer.status >= 200 && answer.status <= 299) {
        const QJsonValue jwtValue = body.value(QStringLiteral("pos_jwt"));
        // A 2xx answer without success or without a token string does not say that the session is
        // over, so the refresh token is kept.
        if (body.value(QStringLiteral("success")) != QJsonValue(true) || !jwtValue.isString())
            co_return PosRefreshOutcome::offline;
        const QString jwt = jwtValue.toString();
        if (PosJwtAuthService::isTokenValid(jwt, storeId)) {
            // The refresh token goes first because its write does not throw, while the JWT write
            // may. If that one fails, refreshIn reports offline and the next attempt already uses
            // the new refresh token. An answer without a usable refresh token clears the old one.
            co_await persistRefreshFromResponse(body);
            co_await CredentialStore::instance().write(kPosJwtKey, jwt);
            co_return co_await applyRefreshed(jwt, storeId);
        }
        // The check with the store failed and the same check without it passes, so the store id is
        // the one thing that differs.
        if (PosJwtAuthService::isTokenValid(jwt)) {
            // A valid token for another store: this refresh token belongs elsewhere.
            co_await clearRefresh();
            co_return PosRefreshOutcome::noRefreshToken;
        }
        co_return PosRefreshOutcome::offline;
    }
    // The server has turned the refresh token down for good. It is deleted, so the next refresh
    // ends in noRefreshToken without a request.
    if (answer.status == 401 || answer.status == 403) {
        co_await clearRefresh();
        co_return PosRefreshOutcome::rejected;
    }
    if (answer.status == 409) {
        // A parallel refresh won; it may have stored a fresh token meanwhile.
        co_await Clock::sleepFor(kConflictPause);
        const auto stored = co_await storedPosJwt();
        // The store may still hold the old token. Asking for more than the renewal threshold keeps
        // that nearly expired one from being taken for the result of the other refresh, and the
        // store check keeps out another store's token.
        if (stored && PosJwtAuthService::isTokenValid(*stored, storeId)
            && PosJwtAuthService::secondsUntilExpiry(*stored).value_or(0) > PosJwtAuthService::kRenewalThresholdSeconds)
            co_return co_await applyRefreshed(*stored, storeId);
        co_return PosRefreshOutcome::offline;
    }
    // Other codes, such as 429 or 500, say nothing about the token, so it stays for the next
    // attempt.
    co_return PosRefreshOutcome::offline;
}

QCoro::Task<PosRefreshOutcome> refreshIn(Ctx ctx, std::optional<QString> storeId) {
    // A caller that arrives while a refresh runs waits for it without a time-out and gets its
    // outcome; its own `ctx` and `storeId` then have no effect. The local pointer keeps the flight
    // alive after the state has dropped it.
    if (auto flight = state().refreshInFlight) {
        co_await flight->done.wait(std::nullopt);
        co_return flight->outcome;
    }
    auto flight = std::make_shared<RefreshFlight>();
    state().refreshInFlight = flight;
    PosRefreshOutcome outcome = PosRefreshOutcome::offline;
    // Nothing may escape between registering the flight and firing `done`. An exception here would
    // leave the flight in place, and each later caller would wait on it without end.
    try {
        outcome = co_await doRefresh(ctx, storeId);
    } catch (...) {
        outcome = PosRefreshOutcome::offline;
    }
    flight->outcome = outcome;
    // Forget the flight before waking its waiters, so one that refreshes again starts anew.
    if (state().refreshInFlight == flight) state().refreshInFlight.reset();
    flight->done.fire();
    co_return outcome;
}

QCoro::Task<bool> ensureFreshIn(Ctx ctx, std::optional<QString> storeId) {
    // Returns false when the session is over: the server rejected the refresh token, or there is
    // none and no valid JWT is stored either. Without a configured server there is nothing to
    // renew, and offline counts as fresh enough to go on.
    if (!ctx.configured()) co_return true;
    const auto stored = co_await storedPosJwt();
    if (stored && PosJwtAuthService::secondsUntilExpiry(*stored).value_or(0) > PosJwtAuthService::kRenewalThresholdSeconds)
        co_return true;
    switch (co_await refreshIn(ctx, storeId)) {
    case PosRefreshOutcome::rejected: co_return false;
    // Without a refresh token, a stored JWT that is near its end but still valid can be used up;
    // the answer turns false once that has run out as well.
    case PosRefreshOutcome::noRefreshToken: co_return stored.has_value();
    case PosRefreshOutcome::refreshed:
    case PosRefreshOutcome::offline: co_return true;
    }
    co_return true;
}

QCoro::Task<> autoRefreshTick(Ctx ctx, QString storeId, std::function<void()> onRevoked, quint64 generation) {
    // Starts as true, so an exception during the renewal does not look like a revoked session and
    // sign the user out.
    bool fresh = true;
    try {
        fresh = co_await ensureFreshIn(ctx, storeId);
    } catch (...) {
    }
    // A shell that stopped the renewal meanwhile (sign-out, closed shell) is not called back.
    if (fresh || generation != state().autoRefreshGeneration || !onRevoked) co_return;
    onRevoked();
    Q_EMIT PosJwtAuthEvents::instance().sessionRevoked();
}

QCoro::Task<> offlineRetryTick(Ctx ctx, std::optional<QString> storeId, std::shared_ptr<OfflineRetry> retry) {
    // The timer keeps ticking while a refresh is under way. Such a tick is skipped and not
    // counted, so 45 attempts means 45 real ones.
    if (retry->busy) co_return;
    retry->busy = true;
    ++retry->attempts;
    PosRefreshOutcome outcome = PosRefreshOutcome::offline;
    try {
        outcome = co_await refreshIn(ctx, storeId);
    } catch (...) {
    }
    retry->busy = false;
    // Offline keeps the timer running until the 45th attempt; a success, a rejection or a missing
    // refresh token stops it at once.
    if (outcome == PosRefreshOutcome::offline && retry->attempts < kOfflineRetryAttempts) co_return;
    // The timer may be gone by now: a successful refresh applies the token, and markJwtRecovered
    // drops the timer on the way.
    if (auto timer = retry->timer.lock()) {
        timer->cancel();
        // Another startOfflineRetry may have installed its own timer during the await; that one
        // must stay.
        if (state().offlineRetryTimer == timer) state().offlineRetryTimer.reset();
    }
    // Running out of attempts while still offline does not revoke the session; the retries just
    // end.
    if (outcome == PosRefreshOutcome::rejected || outcome == PosRefreshOutcome::noRefreshToken) notifyRevoked();
}

QCoro::Task<std::optional<QString>> recoverIn(Ctx ctx, QString rejectedJwt) {
    // Returns the token to repeat a refused request with, or nothing when there is none. It first
    // compares the refused token with the one in use now.
    const auto applied = JwtGateHttpClient::currentJwt();
    if (!applied) co_return std::nullopt;
    // The token was replaced after the request had gone out, so the current one is returned
    // without another refresh.
    if (*applied != rejectedJwt) co_return applied;
    if (!ctx.configured()) co_return std::nullopt;
    auto &s = state();
    // Keeps a burst of refused requests from hammering the server: after a failure at second 0, a
    // call at second 29 returns at once and one at second 30 tries again.
    if (s.lastFailedRecovery && s.lastFailedRecovery->msecsTo(Clock::now()) < kRecoveryThrottleMs) co_return std::nullopt;

    // The store id comes from the refused token, so the replacement has to be for the same store.
    const PosRefreshOutcome outcome = co_await refreshIn(ctx, PosJwtAuthService::readTokenStoreId(rejectedJwt));
    // Read again after the await: a successful refresh sets this value through
    // applyAuthToSupabase. Comparing it with the refused token keeps the caller from repeating the
    // request with the same one.
    const auto now = JwtGateHttpClient::currentJwt();
    if (outcome == PosRefreshOutcome::refreshed && now && *now != rejectedJwt) {
        state().lastFailedRecovery.reset();
        AppLogger::info(kTag, QStringLiteral("[Auth] Ve bi tu choi -> da xin ve moi"));
        co_return now;
    }
    state().lastFailedRecovery = Clock::now();
    if (outcome == PosRefreshOutcome::rejected || outcome == PosRefreshOutcome::noRefreshToken) notifyRevoked();
    co_return std::nullopt;
}

HttpClientPtr defaultClient() {
    auto &s = state();
    // Created on first use and then shared by services built without a client of their own;
    // setDefaultHttpClient can put another in its place beforehand.
    if (!s.defaultClient) s.defaultClient = std::make_shared<QtHttpClient>();
    return s.defaultClient;
}

}  // namespace

// =============================================================================================

QString posRefreshOutcomeName(PosRefreshOutcome outcome) {
    // No default label, so a compiler can warn when a new outcome is not handled here. The empty
    // string after the switch serves values outside the enumeration.
    switch (outcome) {
    case PosRefreshOutcome::refreshed: return QStringLiteral("PosRefreshOutcome.refreshed");
    case PosRefreshOutcome::offline: return QStringLiteral("PosRefreshOutcome.offline");
    case PosRefreshOutcome::rejected: return QStringLiteral("PosRefreshOutcome.rejected");
    case PosRefreshOutcome::noRefreshToken: return QStringLiteral("PosRefreshOutcome.noRefreshToken");
    }
    return {};
}

PosJwtAuthService::PosJwtAuthService(HttpClientPtr client, std::optional<QString> baseUrl)
    : m_baseUrl(stripTrailingSlashes(baseUrl ? *baseUrl : resolveBackendUrl())),
      m_client(client ? std::move(client) : defaultClient()) {}

// --- Claims ----------------------------------------------------------------------------------

bool PosJwtAuthService::isTokenValid(const QString &jwt, const std::optional<QString> &expectedStoreId) {
    const auto claims = readClaims(jwt);
    if (!claims || !commonClaimsHold(*claims, std::nullopt)) return false;
    const auto storeId = trimmedStringClaim(*claims, QStringLiteral("store_id"));
    if (!storeId || storeId->isEmpty()) return false;
    // No expected store, or a blank one, accepts a token for whichever store it names; the token
    // must still name one.
    const QString expected = expectedStoreId.value_or(QString()).trimmed();
    return expected.isEmpty() || *storeId == expected;
}

bool PosJwtAuthService::isOnboardingTokenValid(const QString &jwt) {
    // An onboarding token must not carry a store id, while isTokenValid demands one, so no token
    // passes both checks. That keeps an onboarding token from being stored or applied as a store
    // session.
    const auto claims = readClaims(jwt);
    if (!claims || !commonClaimsHold(*claims, kOnboardingLifetime)) return false;
    const QJsonValue storeId = claims->value(QStringLiteral("store_id"));
    if (!storeId.isUndefined() && !storeId.isNull()) return false;
    return stringEquals(*claims, QStringLiteral("token_use"), QStringLiteral("onboarding"));
}

std::optional<qint64> PosJwtAuthService::secondsUntilExpiry(const QString &jwt) {
    const auto claims = readClaims(jwt);
    if (!claims) return std::nullopt;
    const auto exp = intClaim(*claims, QStringLiteral("exp"));
    if (!exp) return std::nullopt;
    // Negative once the token has expired. No other claim is checked, so a number here does not
    // mean that the token is valid.
    return *exp - Clock::now().toSecsSinceEpoch();
}

std::optional<QString> PosJwtAuthService::readTokenSubject(const QString &jwt) {
    const auto claims = readClaims(jwt);
    if (!claims) return std::nullopt;
    const auto sub = trimmedStringClaim(*claims, QStringLiteral("sub"));
    if (!sub || sub->isEmpty()) return std::nullopt;
    return sub;
}

std::optional<QString> PosJwtAuthService::readTokenStoreId(const QString &jwt) {
    // Works on expired tokens too, as validity is not tested; recoverIn depends on that to learn
    // the store of a refused token.
    const auto claims = readClaims(jwt);
    if (!claims) return std::nullopt;
    const auto storeId = trimmedStringClaim(*claims, QStringLiteral("store_id"));
    if (!storeId || storeId->isEmpty()) return std::nullopt;
    return storeId;
}

bool PosJwtAuthService::isConfiguredBaseUrl(const QString &baseUrl) {
    const QUrl url(stripTrailingSlashes(baseUrl.trimmed()), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment()
        || !url.path().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https")) return true;
    if (scheme != QLatin1String("http")) return false;
    // Plain HTTP only to this machine (the local back end).
    const QString host = url.host().toLower();
    if (host == QLatin1String("localhost")) return true;
    // A host name that is not a numeric address gives a null QHostAddress and is refused; no name
    // lookup takes place.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

bool PosJwtAuthService::isConfigured() const { return isConfiguredBaseUrl(m_baseUrl); }

QString PosJwtAuthService::resolveBackendUrl() { return InstallationSettings::instance().makerBaseUrl(); }

QCoro::Task<std::optional<QString>> PosJwtAuthService::clientLabel() {
    // Copies: QCoro moves from an lvalue given to co_return, which would empty the cache.
    auto &s = state();
    if (s.clientLabel) co_return std::optional<QString>(*s.clientLabel);
    const QString version = QCoreApplication::applicationVersion().trimmed();
    // A missing version or build number gives no label and is not cached, so a later call looks
    // again once the application has set them.
    if (version.isEmpty()) co_return std::nullopt;
    QString build;
    // The application property takes precedence; the build number compiled in is the fallback.
    if (auto *app = QCoreApplication::instance()) build = app->property("buildNumber").toString().trimmed();
#ifdef MELVORA_BUILD_NUMBER
    if (build.isEmpty()) build = QStringLiteral(MELVORA_BUILD_NUMBER);
#endif
    if (build.isEmpty()) co_return std::nullopt;
    // Version 1.2.0 with build 45 gives "windows 1.2.0+45".
    s.clientLabel = QStringLiteral("windows ") + version + u'+' + build;
    co_return std::optional<QString>(*s.clientLabel);
}

// --- Storage ---------------------------------------------------------------------------------

QCoro::Task<std::optional<QString>> PosJwtAuthService::getStoredPosJwt() const { co_return co_await storedPosJwt(); }

QCoro::Task<> PosJwtAuthService::storePosJwt(QString jwt) const {
    // Unlike storeRefreshToken, this lets a failed write reach the caller, and it does not check
    // the token. The bearer in use is not changed.
    co_await CredentialStore::instance().write(kPosJwtKey, jwt);
}

QCoro::Task<std::optional<QString>> PosJwtAuthService::getStoredRefreshToken() const {
    co_return co_await storedRefreshToken();
}

QCoro::Task<> PosJwtAuthService::storeRefreshToken(QString token) const {
    co_await writeKeyQuietly(kRefreshTokenKey, token);
}

QCoro::Task<> PosJwtAuthService::clearRefreshToken() const { co_await clearRefresh(); }

QCoro::Task<> PosJwtAuthService::clearPosJwt() const { co_await clearStoreTokens(); }

QCoro::Task<> PosJwtAuthService::storeOnboardingJwt(QString jwt) const { co_await storeOnboarding(jwt); }

void PosJwtAuthService::setActiveOnboardingJwt(const std::optional<QString> &jwt) {
    auto &s = state();
    // Null and invalid tokens both clear the pair, so the memory copy holds nothing that was not
    // valid when it was set.
    if (jwt && isOnboardingTokenValid(*jwt)) {
        s.activeOnboardingJwt = jwt;
        s.activeOnboardingSubject = readTokenSubject(*jwt);
    } else {
        s.activeOnboardingJwt.reset();
        s.activeOnboardingSubject.reset();
    }
}

std::optional<QString> PosJwtAuthService::activeOnboardingJwtFor(const QString &userId) {
    const QString id = userId.trimmed();
    if (id.isEmpty()) return std::nullopt;
    auto &s = state();
    // Checked again at each lookup, because the token may have expired since it was set. A request
    // for a different user also clears the memory copy, but the stored one stays and can be loaded
    // again for its owner.
    if (s.activeOnboardingJwt && s.activeOnboardingSubject == id && isOnboardingTokenValid(*s.activeOnboardingJwt))
        return s.activeOnboardingJwt;
    s.activeOnboardingJwt.reset();
    s.activeOnboardingSubject.reset();
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> PosJwtAuthService::getStoredOnboardingJwtFor(QString userId) const {
    const QString id = userId.trimmed();
    if (id.isEmpty()) co_return std::nullopt;
    // Memory first, then the credential store. The call also clears a copy in memory that does not
    // fit, so what is set below replaces nothing still in use.
    if (auto active = activeOnboardingJwtFor(id)) co_return active;
    const auto stored = co_await readKey(kOnboardingJwtKey);
    if (!stored) co_return std::nullopt;
    if (!isOnboardingTokenValid(*stored)) {
        // An expired or malformed entry is of no use to anyone, so it is removed rather than
        // checked again next time.
        co_await removeKey(kOnboardingJwtKey);
        co_return std::nullopt;
    }
    if (readTokenSubject(*stored) != id) co_return std::nullopt;  // another person's: kept for them
    state().activeOnboardingJwt = stored;
    state().activeOnboardingSubject = id;
    co_return stored;
}

QCoro::Task<> PosJwtAuthService::clearOnboardingJwt() const { co_await clearOnboarding(); }

// --- Token requests --------------------------------------------------------------------------

QCoro::Task<QJsonObject> PosJwtAuthService::requestPosJwt(QString phone, QString password, QString storeId) const {
    // Hands back the task of a free coroutine, which owns copies of the URL, the client and the
    // arguments. The service object may therefore be destroyed while the request runs; the other
    // request methods and the renewal work the same way.
    return requestPosJwtIn(Ctx{m_baseUrl, m_client}, std::move(phone), std::move(password), std::move(storeId));
}

QCoro::Task<QJsonObject> PosJwtAuthService::requestOnboardingJwt(QString phone, QString password) const {
    return requestOnboardingJwtIn(Ctx{m_baseUrl, m_client}, std::move(phone), std::move(password));
}

QCoro::Task<QJsonObject> PosJwtAuthService::exchangeStoreJwt(QString onboardingJwt, QString storeId) const {
    return exchangeStoreJwtIn(Ctx{m_baseUrl, m_client}, std::move(onboardingJwt), std::move(storeId));
}

QCoro::Task<> PosJwtAuthService::revokeRefreshToken() const { return revokeRefreshTokenIn(Ctx{m_baseUrl, m_client}); }

bool PosJwtAuthService::isTransientAuthFailure(const QJsonObject &answer) {
    if (answer.value(QStringLiteral("success")) == QJsonValue(true)) return false;
    const QString error = answer.value(QStringLiteral("error")).toString();
    // These two codes are worth a retry whatever status comes with them.
    if (error == QLatin1String("NETWORK_ERROR") || error == QLatin1String("AUTH_RPC_UNAVAILABLE")) return true;
    const QJsonValue status = answer.value(QStringLiteral("status"));
    const bool integral = status.isDouble() && status.toDouble() == std::floor(status.toDouble());
    // A whole status from 500 up counts as passing trouble, with one exception: a missing
    // configuration is reported as 503 too, but repeating the request cannot cure it.
    return integral && status.toDouble() >= 500 && error != QLatin1String("POS_JWT_NOT_CONFIGURED");
}

// --- Back-end client bearer ------------------------------------------------------------------

QCoro::Task<bool> PosJwtAuthService::applyAuthToSupabase(std::optional<QString> jwt, bool allowOnboardingToken,
                                                         std::optional<QString> expectedStoreId) {
    // Null is allowed and means going back to the anon key. A token that fails the checks returns
    // false before anything changes, so the previous bearer remains; an onboarding token passes
    // only with the flag set.
    if (jwt && !isTokenValid(*jwt, expectedStoreId) && !(allowOnboardingToken && isOnboardingTokenValid(*jwt)))
        co_return false;
    try {
        SupabaseClient *client = SupabaseService::client();
        if (!client) co_return false;
        const QString bearer = jwt ? *jwt : client->anonKey();
        // REST and Realtime authenticate separately, so both get the same bearer.
        client->setAuthorizationBearer(bearer);
        co_await client->realtime().setAuth(bearer);

        const bool mode = jwt.has_value();
        auto &s = state();
        // An empty optional differs from true and from false, so the first call logs in either
        // mode.
        if (s.lastAuthModeLogged != mode) {
            s.lastAuthModeLogged = mode;
            AppLogger::info(kTag, mode ? QStringLiteral("[Auth] REST/Realtime dung POS JWT (authenticated)")
                                       : QStringLiteral("[Auth] REST/Realtime dung anon key (chua co POS JWT)"));
        }
        // Set before markJwtRecovered, which releases held requests synchronously: they must
        // already find the new token here.
        JwtGateHttpClient::setCurrentJwt(jwt);
        if (jwt) markJwtRecovered();
        co_return true;
    } catch (...) {
        co_return false;
    }
}

// --- Renewal ---------------------------------------------------------------------------------

QCoro::Task<PosRefreshOutcome> PosJwtAuthService::refreshPosJwt(std::optional<QString> storeId) const {
    return refreshIn(Ctx{m_baseUrl, m_client}, std::move(storeId));
}

QCoro::Task<bool> PosJwtAuthService::ensureFreshPosJwt(std::optional<QString> storeId) const {
    return ensureFreshIn(Ctx{m_baseUrl, m_client}, std::move(storeId));
}

void PosJwtAuthService::startAutoRefresh(std::function<std::optional<QString>()> storeIdOf,
                                         std::function<void()> onRevoked) const {
    auto &s = state();
    // The same handler also serves the offline retry and the recovery, so those report a revoked
    // session only after this method has been called.
    s.onSessionRevoked = onRevoked;
    if (s.autoRefreshTimer) s.autoRefreshTimer->cancel();
    // Takes the new number along in the callback; a tick left over from an earlier start no longer
    // matches and does not call its handler.
    const quint64 generation = ++s.autoRefreshGeneration;
    const Ctx ctx{m_baseUrl, m_client};
    s.autoRefreshTimer = Clock::periodic(kAutoRefreshPeriod, [ctx, storeIdOf, onRevoked, generation] {
        // Asked at each tick, so a change of store is followed without a restart. With no store
        // chosen the tick does nothing.
        const std::optional<QString> storeId = storeIdOf ? storeIdOf() : std::nullopt;
        if (!storeId || storeId->trimmed().isEmpty()) return;
        // A QCoro task starts at once and runs on after its handle is dropped, so the callback
        // does not wait for it. The values it needs are passed by copy for that reason.
        autoRefreshTick(ctx, *storeId, onRevoked, generation);
    });
}

void PosJwtAuthService::stopAutoRefresh() {
    auto &s = state();
    // The member is emptied before cancel(), so the state holds no pointer to a timer that is
    // being stopped.
    if (auto t = std::exchange(s.autoRefreshTimer, nullptr)) t->cancel();
    if (auto t = std::exchange(s.offlineRetryTimer, nullptr)) t->cancel();
    s.onSessionRevoked = nullptr;
    // Cancelling does not reach a tick already suspended in a request; the new number is what
    // keeps it from calling the handler afterwards.
    ++s.autoRefreshGeneration;
}

void PosJwtAuthService::startOfflineRetry(std::optional<QString> storeId) const {
    // Marks the wait first, so requests that ask waitForJwt from now on are held until a token is
    // applied.
    setWaitingForRefresh(true);
    auto &s = state();
    if (auto t = std::exchange(s.offlineRetryTimer, nullptr)) t->cancel();
    // A new object per call: the count begins at zero, and a tick of the replaced timer goes on
    // working with its own.
    auto retry = std::make_shared<OfflineRetry>();
    const Ctx ctx{m_baseUrl, m_client};
    s.offlineRetryTimer = Clock::periodic(kOfflineRetryPeriod, [ctx, storeId, retry] {
        offlineRetryTick(ctx, storeId, retry);
    });
    // Possible only now, since the timer comes into being with the call above, whose callback
    // already needs `retry`.
    retry->timer = s.offlineRetryTimer;
}

void PosJwtAuthService::setWaitingForRefresh(bool waiting) {
    auto &s = state();
    // Repeating the current value changes nothing. A second startOfflineRetry thus keeps the same
    // signal, and requests already waiting on it are not left behind.
    if (s.waitingForRefresh == waiting) return;
    s.waitingForRefresh = waiting;
    if (waiting) {
        s.refreshSignal = std::make_shared<OneShotSignal>();
    } else if (auto signal = std::exchange(s.refreshSignal, nullptr)) {
        // The flag is down and the member empty by this time, because waiters run inside fire()
        // and may ask for the state or start a new wait.
        signal->fire();
    }
}

bool PosJwtAuthService::waitingForRefresh() { return state().waitingForRefresh; }

QCoro::Task<bool> PosJwtAuthService::waitForJwt() {
    // The local pointer keeps the signal alive during the wait, as setWaitingForRefresh drops the
    // state's own.
    auto signal = state().refreshSignal;
    if (!state().waitingForRefresh || !signal) co_return true;
    // False means that 15 s passed without a token; the caller decides what to do with its
    // request. With nothing to wait for, the answer above is true at once.
    co_return co_await signal->wait(std::chrono::milliseconds(kHeldRequestWait));
}

QCoro::Task<std::optional<QString>> PosJwtAuthService::recoverRejectedJwt(QString rejectedJwt) const {
    return recoverIn(Ctx{m_baseUrl, m_client}, std::move(rejectedJwt));
}

void PosJwtAuthService::markJwtRecovered() {
    auto &s = state();
    // Runs for each applied token, even when no request was being held: with a token in use the
    // offline retry has no more work.
    if (auto t = std::exchange(s.offlineRetryTimer, nullptr)) t->cancel();
    if (!s.waitingForRefresh) return;
    // Held requests resume inside this call, before the counter goes up and the signal is emitted.
    setWaitingForRefresh(false);
    AppLogger::info(kTag, QStringLiteral("[Auth] Da co POS JWT sau khi mo app luc mat mang"));
    ++s.jwtRecovered;
    Q_EMIT PosJwtAuthEvents::instance().jwtRecoveredChanged(s.jwtRecovered);
}

int PosJwtAuthService::jwtRecovered() { return state().jwtRecovered; }

JwtGateHooks PosJwtAuthService::gateHooks() {
    JwtGateHooks hooks;
    hooks.waitingForRefresh = [] { return PosJwtAuthService::waitingForRefresh(); };
    hooks.waitForJwt = [] { return PosJwtAuthService::waitForJwt(); };
    hooks.onJwtRejected = [](QString rejectedToken) {
        // The service is a temporary that is gone as soon as the hook returns. That works because
        // recoverRejectedJwt passes copies of its members to the coroutine.
        return PosJwtAuthService().recoverRejectedJwt(std::move(rejectedToken));
    };
    return hooks;
}

// --- Test seams ------------------------------------------------------------------------------

void PosJwtAuthService::setDefaultHttpClient(HttpClientPtr client) { state().defaultClient = std::move(client); }

void PosJwtAuthService::resetForTests() {
    auto &s = state();
    if (s.autoRefreshTimer) s.autoRefreshTimer->cancel();
    if (s.offlineRetryTimer) s.offlineRetryTimer->cancel();
    // Releases coroutines still held in waitForJwt, so they do not sit out their time-out into the
    // next test. It has to happen before the state, and with it this pointer, is replaced.
    if (s.refreshSignal) s.refreshSignal->fire();
    // Also drops the default client, so a test that sets its own has to do so after this call.
    s = State{};
}

PosJwtAuthEvents &PosJwtAuthEvents::instance() {
    // One emitter for the whole process, as the token state is shared too; listeners connect here
    // and not to a service object.
    static PosJwtAuthEvents events;
    return events;
}
