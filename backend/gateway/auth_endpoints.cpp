/*
 * Turns POST requests with a JSON body into signed tokens, tickets or refusals. handle() checks
 * the action, the method and the body in turn and passes on to one method per action; a PgError
 * thrown there becomes a 503. The methods lease a connection, call SQL functions in a transaction
 * and act on the verdict, while tokens are signed here with the authenticator's codec. Both login
 * actions go through checkLogin, and storeSession serves a login as well as an exchanged
 * onboarding token. A transaction left without a commit is rolled back, so the place of each
 * commit decides what a refusal keeps.
 */
#include "backend/gateway/auth_endpoints.h"

#include "backend/pg/caller_transaction.h"
#include "backend/gateway/jwt_codec.h"
#include "backend/gateway/request_auth.h"

#include "core/clock/clock.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

namespace {

HttpReply failure(int status, const QString &error, const QString &message) {
    QJsonObject o;
    o.insert(QStringLiteral("success"), false);
    o.insert(QStringLiteral("error"), error);
    o.insert(QStringLiteral("message"), message);
    return HttpReply::json(status, o);
}

HttpReply unavailable() {
    return failure(503, QStringLiteral("AUTH_RPC_UNAVAILABLE"), QStringLiteral("Máy chủ xác thực tạm thời không khả dụng"));
}

// Only the three codes named here reach the client as they are. Another code, or an empty one,
// ends as INVALID_CREDENTIALS, so a new code in the database needs a branch here before clients
// can tell it apart.
HttpReply loginRefused(const QString &code) {
    if (code == QLatin1String("RATE_LIMIT_EXCEEDED"))
        return failure(429, code, QStringLiteral("Bạn đã thử quá nhiều lần. Vui lòng thử lại sau ít phút."));
    if (code == QLatin1String("MUST_CHANGE_PASSWORD"))
        return failure(401, code, QStringLiteral("Tài khoản đang dùng mật khẩu tạm. Vui lòng đặt mật khẩu mới."));
    if (code == QLatin1String("TEMP_PASSWORD_EXPIRED"))
        return failure(401, code, QStringLiteral("Mật khẩu tạm đã hết hạn. Vui lòng liên hệ hỗ trợ để được cấp lại."));
    return failure(401, QStringLiteral("INVALID_CREDENTIALS"), QStringLiteral("Số điện thoại hoặc mật khẩu không chính xác."));
}

HttpReply notMember() {
    return failure(403, QStringLiteral("STORE_MEMBERSHIP_FORBIDDEN"), QStringLiteral("Tài khoản không thuộc cửa hàng này."));
}

HttpReply refreshRefused() {
    return failure(401, QStringLiteral("INVALID_REFRESH_TOKEN"),
                   QStringLiteral("Phiên đăng nhập đã hết hạn. Vui lòng đăng nhập lại."));
}

// A missing key and a value that is not a string both give an empty string, so callers need only
// test isEmpty(): a store_id sent as the number 5 counts as absent.
QString text(const QJsonObject &o, const char *key) { return o.value(QLatin1String(key)).toString().trimmed(); }

// The length admits only the form with hyphens and without braces, as the same id in braces has 38
// characters; the nil UUID is refused too. Ids are tested with this before they reach a ::uuid
// cast, where malformed text would be a database error and so a 503 instead of a plain refusal.
bool isUuid(const QString &s) { return !QUuid::fromString(s).isNull() && s.size() == 36; }

std::optional<QByteArray> optionalText(const QString &s) {
    return s.isEmpty() ? std::nullopt : std::optional<QByteArray>(s.toUtf8());
}

// Compares without stopping at the first difference, so the time taken tells nothing of the token.
bool sameSecret(const QByteArray &a, const QByteArray &b) {
    if (a.size() != b.size()) return false;
    // A differing pair sets a bit that later pairs cannot clear: 'a' against 'c' gives 0x61 ^ 0x63
    // = 0x02, and diff stays nonzero to the end.
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// Times in a JWT are whole seconds, hence the division by 1000. With now at 1700000000 and a
// lifetime of 1800, exp is 1700001800. The random jti makes two tokens for the same user in the
// same second differ.
QJsonObject baseClaims(const QString &userId, qint64 lifetime) {
    const qint64 now = Clock::nowMs() / 1000;
    QJsonObject c;
    c.insert(QStringLiteral("sub"), userId);
    c.insert(QStringLiteral("jti"), QUuid::createUuid().toString(QUuid::WithoutBraces));
    c.insert(QStringLiteral("iat"), now);
    c.insert(QStringLiteral("exp"), now + lifetime);
    c.insert(QStringLiteral("role"), QStringLiteral("authenticated"));
    c.insert(QStringLiteral("aud"), QStringLiteral("authenticated"));
    c.insert(QStringLiteral("iss"), QStringLiteral("supabase"));
    return c;
}

}  // namespace

struct AuthEndpoints::Login {
    bool ok = false;
    QString userId;
    QString error;
};

// Keeps references to the pool and the authenticator and takes the codec from the latter, so both
// must outlive this object.
AuthEndpoints::AuthEndpoints(PgPool &pool, RequestAuthenticator &authenticator)
    : m_pool(pool), m_authenticator(authenticator), m_codec(authenticator.codec()) {}

QString AuthEndpoints::storeToken(const QString &userId, const QString &storeId, const QString &jti) const {
    QJsonObject c = baseClaims(userId, kStoreTokenSeconds);
    c.insert(QStringLiteral("store_id"), storeId);
    // insert() replaces the random jti from baseClaims. refresh() needs this, since it gives the
    // database the id before the token is signed.
    if (!jti.isEmpty()) c.insert(QStringLiteral("jti"), jti);
    return m_codec.sign(c);
}

QString AuthEndpoints::onboardingToken(const QString &userId) const {
    QJsonObject c = baseClaims(userId, kOnboardingTokenSeconds);
    // exchangeStoreJwt asks for this claim. storeToken does not set it, so a store token cannot be
    // exchanged for another store's.
    c.insert(QStringLiteral("token_use"), QStringLiteral("onboarding"));
    return m_codec.sign(c);
}

HttpReply AuthEndpoints::handle(const GatewayRequest &request, const QString &action) {
    static const QStringList actions = {QStringLiteral("pos-jwt"), QStringLiteral("onboarding-jwt"),
                                        QStringLiteral("exchange-store-jwt"), QStringLiteral("refresh"),
                                        QStringLiteral("logout"), QStringLiteral("qr-ticket")};
    // An unknown action is a 404 whatever the method, and the body is parsed only for a POST to a
    // known one. Even logout needs a JSON object, though {} is enough.
    if (!actions.contains(action)) return failure(404, QStringLiteral("NOT_FOUND"), QStringLiteral("Không tìm thấy"));
    if (request.method != "POST")
        return failure(405, QStringLiteral("METHOD_NOT_ALLOWED"), QStringLiteral("Phương thức không được hỗ trợ"));
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(request.body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return failure(400, QStringLiteral("INVALID_REQUEST"), QStringLiteral("Nội dung yêu cầu không hợp lệ"));
    const QJsonObject body = doc.object();
    try {
        // The list above and this chain must change together: logout is what remains at the end,
        // so a name added only to the list would run it.
        if (action == QLatin1String("pos-jwt")) return posJwt(body);
        if (action == QLatin1String("onboarding-jwt")) return onboardingJwt(body);
        if (action == QLatin1String("exchange-store-jwt")) return exchangeStoreJwt(request, body);
        if (action == QLatin1String("refresh")) return refresh(body);
        if (action == QLatin1String("qr-ticket")) return qrTicket(request, body);
        return logout(body);
    } catch (const PgError &) {
        return unavailable();
    }
}

// The login attempt is committed on its own, so a refused attempt still counts towards the
// rate limit.
AuthEndpoints::Login AuthEndpoints::checkLogin(const QString &phone, const QString &password) {
    // The lease and the transaction end with this method, before storeSession takes its own, so a
    // login does not hold two connections at once.
    PgPool::Lease db = m_pool.acquire();
    CallerTransaction tx(db, nullptr, false);
    PgQueryResult r =
        std::move(tx.run({{"SELECT app_auth.check_login($1, $2)::text", {phone.toUtf8(), password.toUtf8()}, true}}, true).front());
    const QJsonObject answer = QJsonDocument::fromJson(r.bytes(0, 0)).object();
    Login login;
    // Success takes both the flag and a user id. An answer that is not a JSON object reads as an
    // empty one and so counts as a refused login.
    login.ok = answer.value(QLatin1String("ok")).toBool() && !text(answer, "user_id").isEmpty();
    login.userId = text(answer, "user_id");
    login.error = text(answer, "error");
    return login;
}

// The caller must already have proved who userId is; only the membership is checked here. The
// membership test, the record and the refresh token share one transaction, and the reply is
// returned only after its commit. If the commit throws, the client gets a 503 and no token,
// although one was already signed.
HttpReply AuthEndpoints::storeSession(const QString &userId, const QString &storeId, const QJsonObject &body) {
    if (!isUuid(storeId)) return notMember();
    PgPool::Lease db = m_pool.acquire();
    CallerTransaction tx(db, nullptr, false);
    PgQueryResult member = tx.exec("SELECT app_auth.can_use_store($1::uuid, $2::uuid)", {userId.toUtf8(), storeId.toUtf8()});
    // PostgreSQL writes a true boolean as the text "t"; other text is taken as a refusal.
    if (member.text(0, 0) != QLatin1String("t")) return notMember();
    // The owner's staff rename and reset refuse members who never signed in to the store.
    tx.exec("SELECT app_auth.record_store_token($1::uuid, $2::uuid)", {userId.toUtf8(), storeId.toUtf8()});
    QJsonObject answer;
    answer.insert(QStringLiteral("success"), true);
    answer.insert(QStringLiteral("pos_jwt"), storeToken(userId, storeId));
    // Only a JSON true asks for a refresh token: the string "true" and a missing key both read as
    // false.
    if (body.value(QLatin1String("supports_refresh")).toBool()) {
        PgQueryResult refresh = tx.exec("SELECT app_auth.issue_refresh($1::uuid, $2::uuid, $3)",
                                   {userId.toUtf8(), storeId.toUtf8(), optionalText(text(body, "client_label"))});
        answer.insert(QStringLiteral("refresh_token"), refresh.text(0, 0));
    }
    tx.commit();
    return HttpReply::json(200, answer);
}

HttpReply AuthEndpoints::posJwt(const QJsonObject &body) {
    const QString phone = text(body, "phone"), password = text(body, "password"), store = text(body, "store_id");
    // Incomplete requests are refused before checkLogin, so they do not count as login attempts. A
    // right password with a store the user may not use does count, and then gets the 403 from
    // storeSession.
    if (phone.isEmpty() || password.isEmpty() || store.isEmpty())
        return failure(400, QStringLiteral("INVALID_CREDENTIALS"),
                       QStringLiteral("Số điện thoại, mật khẩu và cửa hàng là bắt buộc"));
    const Login login = checkLogin(phone, password);
    if (!login.ok) return loginRefused(login.error);
    return storeSession(login.userId, store, body);
}

// No store is asked for and no membership checked: the token names only the user, and the
// membership is tested when it is exchanged.
HttpReply AuthEndpoints::onboardingJwt(const QJsonObject &body) {
    const QString phone = text(body, "phone"), password = text(body, "password");
    if (phone.isEmpty() || password.isEmpty())
        return failure(400, QStringLiteral("INVALID_CREDENTIALS"), QStringLiteral("Số điện thoại và mật khẩu là bắt buộc"));
    const Login login = checkLogin(phone, password);
    if (!login.ok) return loginRefused(login.error);
    QJsonObject answer;
    answer.insert(QStringLiteral("success"), true);
    answer.insert(QStringLiteral("onboarding_jwt"), onboardingToken(login.userId));
    return HttpReply::json(200, answer);
}

HttpReply AuthEndpoints::exchangeStoreJwt(const GatewayRequest &request, const QJsonObject &body) {
    const QString token = bearerToken(request), store = text(body, "store_id");
    if (token.isEmpty() || store.isEmpty())
        return failure(400, QStringLiteral("MISSING_PARAMETERS"), QStringLiteral("Token onboarding và mã cửa hàng là bắt buộc"));
    const auto verified = m_codec.verify(token);
    // A failed verification leaves the claims empty, so userId can be read before the single test
    // below. That test also assures storeSession of a well-formed user id.
    const QJsonObject claims = verified ? verified->claims : QJsonObject();
    const QString userId = text(claims, "sub");
    if (!verified || text(claims, "token_use") != QLatin1String("onboarding") ||
        claims.value(QLatin1String("role")).toString() != QLatin1String("authenticated") || !isUuid(userId))
        return failure(401, QStringLiteral("INVALID_ONBOARDING_TOKEN"),
                       QStringLiteral("Phiên đăng ký đã hết hạn. Vui lòng đăng nhập lại."));
    return storeSession(userId, store, body);
}

HttpReply AuthEndpoints::refresh(const QJsonObject &body) {
    const QString token = text(body, "refresh_token");
    if (token.isEmpty()) return refreshRefused();
    PgPool::Lease db = m_pool.acquire();
    CallerTransaction tx(db, nullptr, false);
    // The store token's id is fixed before signing, so that the database can tell its first use.
    const QString jti = QUuid::createUuid().toString(QUuid::WithoutBraces);
    PgQueryResult r = tx.exec("SELECT app_auth.rotate_refresh($1, $2)::text", {token.toUtf8(), jti.toUtf8()});
    const QJsonObject answer = QJsonDocument::fromJson(r.bytes(0, 0)).object();
    // A missing status reads as 0 and is refused like other values that are neither 200 nor 409.
    const int status = answer.value(QLatin1String("status")).toInt();
    if (status == 409) {
        tx.commit();
        return failure(409, QStringLiteral("REFRESH_CONFLICT"),
                       QStringLiteral("Phiên vừa được làm mới ở một yêu cầu khác. Vui lòng thử lại."));
    }
    if (status != 200) {
        tx.commit();  // keeps a revocation the function made
        return refreshRefused();
    }
    const QString userId = text(answer, "user_id"), storeId = text(answer, "store_id");
    const QString rotated = text(answer, "refresh_token");
    // An incomplete answer leaves nothing to hand over, so the rotation is undone instead of using
    // up the client's token without a replacement.
    if (!isUuid(userId) || !isUuid(storeId) || rotated.isEmpty()) return refreshRefused();  // rolled back
    tx.commit();
    const QString posJwt = storeToken(userId, storeId, jti);
    // The id watched must be the one given to rotate_refresh and signed into the token. The watch
    // starts after the commit, so a rotation that was rolled back is not watched. The expiry is
    // taken from the clock again and may be a second later than the token's exp.
    m_authenticator.watchFirstUse(jti, Clock::nowMs() / 1000 + kStoreTokenSeconds);
    QJsonObject out;
    out.insert(QStringLiteral("success"), true);
    out.insert(QStringLiteral("pos_jwt"), posJwt);
    out.insert(QStringLiteral("refresh_token"), rotated);
    return HttpReply::json(200, out);
}

// Succeeds without a token as well, and the result of the revocation is not read, so the client
// gets the same 200 whether or not the token was known. A database error still becomes a 503 in
// handle().
HttpReply AuthEndpoints::logout(const QJsonObject &body) {
    const QString token = text(body, "refresh_token");
    if (!token.isEmpty()) {
        PgPool::Lease db = m_pool.acquire();
        CallerTransaction tx(db, nullptr, false);
        tx.run({{"SELECT app_auth.revoke_refresh($1)", {token.toUtf8()}, true}}, true);
    }
    QJsonObject out;
    out.insert(QStringLiteral("success"), true);
    return HttpReply::json(200, out);
}

// A guest's ticket for one channel and key. The machine has no human-check service, so only the
// configured answer passes; tickets are limited per channel and address by the database.
HttpReply AuthEndpoints::qrTicket(const GatewayRequest &request, const QJsonObject &body) {
    const QString human = body.value(QLatin1String("turnstile_token")).toString();
    // The test for an unset answer must come first: sameSecret finds two empty strings equal, so a
    // request without a turnstile_token would otherwise pass.
    if (m_qrHumanCheckToken.isEmpty() || !sameSecret(human.toUtf8(), m_qrHumanCheckToken.toUtf8()))
        return failure(403, QStringLiteral("HUMAN_CHECK_FAILED"), QStringLiteral("Không xác minh được người thật. Vui lòng thử lại."));
    PgPool::Lease db = m_pool.acquire();
    CallerTransaction tx(db, nullptr, false);
    PgQueryResult r = tx.exec("SELECT app_gateway.issue_qr_ticket($1, $2, $3)::text",
                              {text(body, "channel_code").toUtf8(), text(body, "idempotency_key").toUtf8(),
                               request.clientAddress.toUtf8()});
    const QJsonObject answer = QJsonDocument::fromJson(r.bytes(0, 0)).object();
    tx.commit();  // a refused request still counts towards the limit
    const int status = answer.value(QLatin1String("status")).toInt();
    if (status == 429)
        return failure(429, QStringLiteral("RATE_LIMITED"), QStringLiteral("Bạn thao tác quá nhanh. Vui lòng thử lại sau ít phút."));
    if (status == 404)
        return failure(404, QStringLiteral("INVALID_QR"), QStringLiteral("Mã QR không hợp lệ hoặc đã bị vô hiệu hóa."));
    // Only 200 carries a ticket. Statuses not named above, and a missing one, which reads as 0,
    // become a 400.
    if (status != 200) return failure(400, QStringLiteral("INVALID_REQUEST"), QStringLiteral("Nội dung yêu cầu không hợp lệ"));
    QJsonObject out;
    out.insert(QStringLiteral("success"), true);
    out.insert(QStringLiteral("ticket"), answer.value(QLatin1String("ticket")).toString());
    return HttpReply::json(200, out);
}
