// The token requests to the maker's server: store tokens, onboarding tokens, their exchange and
// the sign-out revocation. They answer result maps and never throw.
#include <QCoreApplication>
#include <QJsonDocument>
#include <QUrl>

#include "core/services/pos_jwt_root.h"
#include "core/storage/credential_store.h"
#include "core/utils/async_tools.h"

using namespace std::chrono_literals;
using namespace posjwt;

namespace {

// Trades a phone and password, or an onboarding token, for tokens from the server, saves them and
// applies them as the bearer of the back-end client. The public methods at the end pack the
// service's members into a Ctx and hand over to free coroutines, which check their input, send
// through postOrNone, test the answer and then store and apply the token. Results come back as
// JSON maps with a "success" flag, and most failures after sending pass through forgetAndFail, so
// that no half-accepted token stays in use. The cached client label and the token state live in
// the shared Root. Revocation works the other way round: local state goes first, then the server
// is told.
constexpr auto kRequestTimeout = 10s;
// Shorter than the other limit because nothing reads the logout answer; it only bounds how long
// the revocation task runs.
constexpr auto kLogoutTimeout = 4s;
constexpr auto kOnboardingRetryPause = 1500ms;
constexpr int kOnboardingTries = 3;

// Two wordings go with POS_JWT_NOT_CONFIGURED: the phone-and-password requests use this one, the
// store exchange the short one.
const QString kMsgNotConfigured = QStringLiteral("Máy chủ POS JWT chưa được cấu hình cho bản phát hành này");
const QString kMsgNotConfiguredShort = QStringLiteral("Máy chủ POS JWT chưa được cấu hình");
const QString kMsgNetwork = QStringLiteral("Kết nối máy chủ xác thực bị gián đoạn");
const QString kMsgNotJson = QStringLiteral("Server response is not JSON");
const QString kMsgInvalidStoreToken = QStringLiteral("Máy chủ trả về phiên cửa hàng không hợp lệ");
const QString kMsgStoreNotApplied = QStringLiteral("Không thể áp dụng phiên xác thực cửa hàng");

QJsonObject failure(int status, const QString &error, const QString &message) {
    return QJsonObject{{QStringLiteral("success"), false},
                       {QStringLiteral("status"), status},
                       {QStringLiteral("error"), error},
                       {QStringLiteral("message"), message}};
}

// A missing key, a null, a number and an empty string all give the fallback.
QString textOr(const QJsonObject &o, const QString &key, const QString &fallback) {
    const QJsonValue v = o.value(key);
    return v.isString() && !v.toString().isEmpty() ? v.toString() : fallback;
}

// A server refusal passed on with its own code and text, or the defaults.
QJsonObject refusal(const PostAnswer &a, const QString &defaultError, const QString &defaultMessage) {
    // The status is the server's own even when it is a 2xx: a 200 with "success": false and
    // "error": "X" gives status 200, error "X" and the default message.
    return failure(a.status, textOr(a.body, QStringLiteral("error"), defaultError),
                   textOr(a.body, QStringLiteral("message"), defaultMessage));
}

// "success" must be the JSON boolean true; 1 or "true" does not count. The token only has to be
// present and not null, so a number passes here and callers must still check that it is a string.
bool isSuccess(const PostAnswer &a, const QString &tokenField) {
    const QJsonValue token = a.body.value(tokenField);
    return a.status >= 200 && a.status <= 299 && a.body.value(QStringLiteral("success")) == QJsonValue(true)
           && !token.isNull() && !token.isUndefined();
}

QJsonObject storeTokenBody(const QString &storeId, const std::optional<QString> &label) {
    QJsonObject body{{QStringLiteral("store_id"), storeId.trimmed()}, {QStringLiteral("supports_refresh"), true}};
    // Without a label the key is left out of the body rather than sent as null.
    if (label) body.insert(QStringLiteral("client_label"), *label);
    return body;
}

// Which tokens a failed request leaves behind: none of them.
enum Forget { kStoreTokens = 1, kOnboardingToken = 2 };

// Every failure after the request was sent ends the same way: the named tokens go (onboarding
// first), the back-end client falls back to the anonymous key, and the caller gets `answer`.
QCoro::Task<QJsonObject> forgetAndFail(Ctx ctx, int forget, QJsonObject answer) {
    // The flags are bits, so 1 | 2 = 3 clears both kinds of token. A kind that is not named stays
    // in storage, although the client stops using any token.
    if (forget & kOnboardingToken) co_await clearOnboarding(ctx);
    if (forget & kStoreTokens) co_await clearStoreTokens(ctx);
    co_await applyAuth(ctx, std::nullopt, false, std::nullopt);
    co_return answer;
}

// NotApplied means the token was saved but applyAuth turned it down; NotStored means one of the
// steps threw. Callers use the difference only to choose the message.
enum class Kept { Applied, NotApplied, NotStored };

// Stores the issued store token and its refresh token (which leaves `response`), then applies it.
QCoro::Task<Kept> keepAndApply(Ctx ctx, QString jwt, QString storeId, QJsonObject &response) {
    // `response` refers to a local in the caller's frame, so this task must be awaited while that
    // local is alive, as both callers do. On anything but Applied, part of the work may already be
    // saved, and the caller has to clear it with forgetAndFail.
    try {
        // Saving comes first because it throws when storage fails: a token that could not be saved
        // is then never applied, and the refresh token is not touched.
        co_await writeStoreToken(ctx, jwt);
        co_await persistRefreshFromResponse(ctx, response);
        const bool applied = co_await applyAuth(ctx, jwt, false, storeId);
        co_return applied ? Kept::Applied : Kept::NotApplied;
    } catch (...) {
    }
    co_return Kept::NotStored;
}

QCoro::Task<QJsonObject> onboardingTry(Ctx ctx, QString phone, QString password) {
    // Runs before the checks, so even a call with empty input ends the previous onboarding token.
    co_await clearOnboarding(ctx);
    if (!ctx.configured()) co_return failure(503, QStringLiteral("POS_JWT_NOT_CONFIGURED"), kMsgNotConfigured);
    if (phone.trimmed().isEmpty() || password.trimmed().isEmpty())
        co_return failure(400, QStringLiteral("INVALID_CREDENTIALS"),
                          QStringLiteral("Số điện thoại và mật khẩu là bắt buộc"));

    const QJsonObject body{{QStringLiteral("phone"), phone.trimmed()}, {QStringLiteral("password"), password.trimmed()}};
    const QString path = QStringLiteral("/api/auth/onboarding-jwt");
    // With strict JSON, an answer announced as JSON but broken also comes back as nothing and is
    // reported as NETWORK_ERROR.
    const auto answerOrNone = co_await postOrNone(ctx, path, body, kRequestTimeout, std::nullopt, true);
    if (!answerOrNone) {
        const QJsonObject failed = failure(500, QStringLiteral("NETWORK_ERROR"), kMsgNetwork);
        co_return co_await forgetAndFail(ctx, kOnboardingToken, failed);
    }
    // Refers into `answerOrNone`, which stays in the coroutine frame across the awaits below.
    const PostAnswer &answer = *answerOrNone;
    if (!answer.json) {
        const QJsonObject failed = failure(answer.status, QStringLiteral("INVALID_CONTENT_TYPE"), kMsgNotJson);
        co_return co_await forgetAndFail(ctx, kOnboardingToken, failed);
    }
    const QJsonValue jwtValue = answer.body.value(QStringLiteral("onboarding_jwt"));
    // A success answer whose token is not a string or fails validation falls through to the
    // refusal at the end: a 200 without an "error" text then gives status 200 with
    // ONBOARDING_AUTH_FAILED.
    if (isSuccess(answer, QStringLiteral("onboarding_jwt")) && jwtValue.isString()
        && PosJwtAuthService::isOnboardingTokenValid(jwtValue.toString())) {
        const QString jwt = jwtValue.toString();
        // Applied before it is stored, the reverse of keepAndApply, so a token the client turns
        // down is never written. A storage failure after that is swallowed, and the call still
        // succeeds.
        if (co_await applyAuth(ctx, jwt, true, std::nullopt)) {
            co_await storeOnboarding(ctx, jwt);
            co_return answer.body;
        }
        const QJsonObject failed = failure(500, QStringLiteral("AUTH_APPLICATION_FAILED"),
                                           QStringLiteral("Không thể áp dụng phiên xác thực onboarding"));
        co_return co_await forgetAndFail(ctx, kOnboardingToken, failed);
    }
    const QJsonObject refused =
        refusal(answer, QStringLiteral("ONBOARDING_AUTH_FAILED"), QStringLiteral("Xác thực onboarding thất bại"));
    co_return co_await forgetAndFail(ctx, kOnboardingToken, refused);
}

}  // namespace

namespace posjwt {

// Nothing when no answer arrives, or when an answer announced as JSON is not a JSON object
// (handled like a network failure by every caller that reads the content type).
QCoro::Task<std::optional<PostAnswer>> postOrNone(Ctx ctx, QString path, QJsonObject body,
                                                  std::chrono::milliseconds timeout,
                                                  std::optional<QString> bearer, bool strictJson) {
    HttpRequest req;
    req.method = "POST";
    req.url = QUrl(ctx.baseUrl + path);
    req.headers.set(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
    if (bearer) req.headers.set(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + *bearer);
    req.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    req.timeout = timeout;
    HttpResponse resp;
    // Whatever send throws ends here as "no answer". A status code is not judged at this point;
    // 401 or 500 reaches the caller in PostAnswer.
    try {
        resp = co_await ctx.client->send(std::move(req));
    } catch (...) {
        co_return std::nullopt;
    }
    PostAnswer answer;
    answer.status = resp.statusCode;
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(resp.body, &err);
    // Filled whatever the content type says; a JSON array or broken text leaves it empty.
    if (err.error == QJsonParseError::NoError && doc.isObject()) answer.anyBody = doc.object();
    // A substring match, so "application/json; charset=utf-8" counts too.
    answer.json = resp.headers.value(QStringLiteral("content-type")).contains(QStringLiteral("application/json"),
                                                                             Qt::CaseInsensitive);
    // Strict callers get three cases: JSON type with an object fills `body`, JSON type with
    // anything else gives nothing, and another type such as text/html gives an answer with `json`
    // false and an empty `body`. Without `strictJson`, `body` stays empty and only `anyBody` can
    // be read.
    if (answer.json && strictJson) {
        if (!answer.anyBody) co_return std::nullopt;
        answer.body = *answer.anyBody;
    }
    co_return answer;
}

// Built once and then kept in the shared Root. A missing version or build number gives nothing and
// is not cached, so a later call tries again.
QCoro::Task<std::optional<QString>> clientLabelOf(Ctx ctx) {
    // Copies: QCoro moves from an lvalue given to co_return, which would empty the cache.
    if (ctx.root->clientLabel) co_return std::optional<QString>(*ctx.root->clientLabel);
    const QString version = QCoreApplication::applicationVersion().trimmed();
    if (version.isEmpty()) co_return std::nullopt;
    QString build;
    // The application's property wins; the compile-time number is only used when the property is
    // unset or blank.
    if (auto *app = QCoreApplication::instance()) build = app->property("buildNumber").toString().trimmed();
#ifdef MELVORA_BUILD_NUMBER
    if (build.isEmpty()) build = QStringLiteral(MELVORA_BUILD_NUMBER);
#endif
    if (build.isEmpty()) co_return std::nullopt;
    // Version 1.4.0 with build 52 gives "windows 1.4.0+52".
    ctx.root->clientLabel = QStringLiteral("windows ") + version + u'+' + build;
    co_return std::optional<QString>(*ctx.root->clientLabel);
}

QCoro::Task<QJsonObject> requestPosJwtIn(Ctx ctx, QString phone, QString password, QString storeId) {
    // Both early returns come before any request and leave stored tokens and the applied bearer as
    // they are.
    if (!ctx.configured()) co_return failure(503, QStringLiteral("POS_JWT_NOT_CONFIGURED"), kMsgNotConfigured);
    if (phone.trimmed().isEmpty() || password.trimmed().isEmpty() || storeId.trimmed().isEmpty())
        co_return failure(400, QStringLiteral("INVALID_CREDENTIALS"),
                          QStringLiteral("Số điện thoại, mật khẩu và cửa hàng là bắt buộc"));

    const std::optional<QString> label = co_await clientLabelOf(ctx);
    QJsonObject body = storeTokenBody(storeId, label);
    body.insert(QStringLiteral("phone"), phone.trimmed());
    body.insert(QStringLiteral("password"), password.trimmed());
    const QString path = QStringLiteral("/api/auth/pos-jwt");
    const auto answerOrNone = co_await postOrNone(ctx, path, body, kRequestTimeout, std::nullopt, true);
    if (!answerOrNone) {
        const QJsonObject failed = failure(500, QStringLiteral("NETWORK_ERROR"), kMsgNetwork);
        co_return co_await forgetAndFail(ctx, kStoreTokens, failed);
    }
    const PostAnswer &answer = *answerOrNone;
    // This return and the refusal below skip forgetAndFail: a mistyped password leaves the tokens
    // already held in place, whereas exchangeStoreJwtIn clears store tokens in both cases.
    if (!answer.json) co_return failure(answer.status, QStringLiteral("INVALID_CONTENT_TYPE"), kMsgNotJson);
    if (!isSuccess(answer, QStringLiteral("pos_jwt")))
        co_return refusal(answer, QStringLiteral("INVALID_CREDENTIALS"), QStringLiteral("Xác thực tài khoản thất bại"));

    const QJsonValue jwtValue = answer.body.value(QStringLiteral("pos_jwt"));
    const QString jwt = jwtValue.toString();
    // The string check is needed because isSuccess lets "pos_jwt": 42 through. The server claimed
    // success but sent an unusable token, hence 502 and not the answer's own status.
    if (!jwtValue.isString() || !PosJwtAuthService::isTokenValid(jwt, storeId)) {
        const QJsonObject failed = failure(502, QStringLiteral("INVALID_TOKEN_RESPONSE"), kMsgInvalidStoreToken);
        co_return co_await forgetAndFail(ctx, kStoreTokens, failed);
    }
    // A copy that can be changed, since keepAndApply takes the refresh token out of it; the caller
    // of this request never sees that token.
    QJsonObject response = answer.body;
    const Kept kept = co_await keepAndApply(ctx, jwt, storeId, response);
    if (kept == Kept::Applied) co_return response;
    const QJsonObject failed =
        failure(500, QStringLiteral("AUTH_APPLICATION_FAILED"),
                kept == Kept::NotStored ? QStringLiteral("Lỗi cài đặt phiên làm việc an toàn") : kMsgStoreNotApplied);
    // The store token may already be in storage at this point, so it has to be cleared along with
    // the bearer.
    co_return co_await forgetAndFail(ctx, kStoreTokens, failed);
}

QCoro::Task<QJsonObject> requestOnboardingJwtIn(Ctx ctx, QString phone, QString password) {
    QJsonObject last;
    // At most three tries, and only a failure that isTransientAuthFailure accepts leads to
    // another. If each try runs to its 10 s limit, the whole call takes about 3 × 10 s + 2 × 1.5 s
    // = 33 s. Each try clears the onboarding token again.
    for (int attempt = 1;; ++attempt) {
        last = co_await onboardingTry(ctx, phone, password);
        if (attempt >= kOnboardingTries || !PosJwtAuthService::isTransientAuthFailure(last)) co_return last;
        co_await sleepFor(kOnboardingRetryPause);
    }
}

QCoro::Task<QJsonObject> exchangeStoreJwtIn(Ctx ctx, QString onboardingJwt, QString storeId) {
    if (!ctx.configured()) co_return failure(503, QStringLiteral("POS_JWT_NOT_CONFIGURED"), kMsgNotConfiguredShort);
    if (onboardingJwt.trimmed().isEmpty() || storeId.trimmed().isEmpty())
        co_return failure(400, QStringLiteral("MISSING_PARAMETERS"),
                          QStringLiteral("Token onboarding và mã cửa hàng là bắt buộc"));

    const std::optional<QString> label = co_await clientLabelOf(ctx);
    const QJsonObject body = storeTokenBody(storeId, label);
    const QString path = QStringLiteral("/api/auth/exchange-store-jwt");
    // The onboarding token travels in the Authorization header, not in the body.
    const std::optional<QString> bearer = onboardingJwt.trimmed();
    const auto answerOrNone = co_await postOrNone(ctx, path, body, kRequestTimeout, bearer, true);
    if (!answerOrNone) {
        const QJsonObject failed = failure(500, QStringLiteral("NETWORK_ERROR"), kMsgNetwork);
        // Only the store tokens go; the stored onboarding token is kept, so the exchange can be
        // tried again after a lost connection.
        co_return co_await forgetAndFail(ctx, kStoreTokens, failed);
    }
    const PostAnswer &answer = *answerOrNone;
    if (!answer.json) {
        const QJsonObject failed = failure(answer.status, QStringLiteral("INVALID_CONTENT_TYPE"), kMsgNotJson);
        co_return co_await forgetAndFail(ctx, kStoreTokens, failed);
    }
    constexpr int kAllTokens = kStoreTokens | kOnboardingToken;
    if (!isSuccess(answer, QStringLiteral("pos_jwt"))) {
        // A refused onboarding token is useless from now on; any other refusal may pass.
        const int forget = answer.status == 401 || answer.status == 403 ? kAllTokens : kStoreTokens;
        const QJsonObject refused =
            refusal(answer, QStringLiteral("EXCHANGE_FAILED"), QStringLiteral("Đổi phiên cửa hàng thất bại"));
        co_return co_await forgetAndFail(ctx, forget, refused);
    }

    const QJsonValue jwtValue = answer.body.value(QStringLiteral("pos_jwt"));
    const QString jwt = jwtValue.toString();
    if (!jwtValue.isString() || !PosJwtAuthService::isTokenValid(jwt, storeId)) {
        const QJsonObject failed = failure(502, QStringLiteral("INVALID_TOKEN_RESPONSE"), kMsgInvalidStoreToken);
        co_return co_await forgetAndFail(ctx, kAllTokens, failed);
    }
    QJsonObject response = answer.body;
    const Kept kept = co_await keepAndApply(ctx, jwt, storeId, response);
    if (kept == Kept::Applied) {
        // Dropped only once the store token is saved and applied, because until then it is what an
        // exchange is made with.
        co_await clearOnboarding(ctx);
        co_return response;
    }
    const QJsonObject failed =
        failure(500, QStringLiteral("AUTH_APPLICATION_FAILED"),
                kept == Kept::NotStored ? QStringLiteral("Không thể lưu hoặc áp dụng phiên cửa hàng") : kMsgStoreNotApplied);
    co_return co_await forgetAndFail(ctx, kAllTokens, failed);
}

QCoro::Task<> revokeRefreshTokenIn(Ctx ctx) {
    // Read before the clearing below, which removes the stored value that the logout request has
    // to send.
    const auto token = co_await storedRefreshToken(ctx);
    co_await clearRefresh(ctx);  // before any network work: sign-out never depends on the server
    if (!token || !ctx.configured()) co_return;
    const QJsonObject body{{QStringLiteral("refresh_token"), *token}};
    const QString path = QStringLiteral("/api/auth/logout");
    // The result is ignored: by now the local token is gone, and a lost connection or a refusal
    // changes nothing here.
    co_await postOrNone(ctx, path, body, kLogoutTimeout, std::nullopt, false);
}

}  // namespace posjwt

QCoro::Task<std::optional<QString>> PosJwtAuthService::clientLabel() const {
    // Ctx holds its own copies of the root pointer, address and client, so the running task does
    // not refer back to this service object. The same holds for the wrappers below.
    return clientLabelOf(Ctx{m_root, m_baseUrl, m_client});
}

QCoro::Task<QJsonObject> PosJwtAuthService::requestPosJwt(QString phone, QString password, QString storeId) const {
    // Not a coroutine itself: it returns the inner task, and the strings are moved into that
    // task's by-value parameters, so they live as long as it does.
    return requestPosJwtIn(Ctx{m_root, m_baseUrl, m_client}, std::move(phone), std::move(password), std::move(storeId));
}

QCoro::Task<QJsonObject> PosJwtAuthService::requestOnboardingJwt(QString phone, QString password) const {
    return requestOnboardingJwtIn(Ctx{m_root, m_baseUrl, m_client}, std::move(phone), std::move(password));
}

QCoro::Task<QJsonObject> PosJwtAuthService::exchangeStoreJwt(QString onboardingJwt, QString storeId) const {
    return exchangeStoreJwtIn(Ctx{m_root, m_baseUrl, m_client}, std::move(onboardingJwt), std::move(storeId));
}

QCoro::Task<> PosJwtAuthService::revokeRefreshToken() const {
    return revokeRefreshTokenIn(Ctx{m_root, m_baseUrl, m_client});
}
