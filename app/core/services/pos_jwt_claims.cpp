// The claim checks of store and onboarding tokens. The device reads claims only; it holds no key.
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStringDecoder>
#include <QUrl>
#include <cmath>

#include "core/services/pos_jwt_root.h"

namespace {

// Seconds that must be left on a token: at now = 1000 an exp of 1030 fails and 1031 passes.
constexpr qint64 kExpirySlack = 30;
// Allowance for a device clock that runs behind the issuer's: iat and nbf may lie up to 300 s
// ahead of now.
constexpr qint64 kIssuedSlack = 300;
// Longest exp - iat of an onboarding token, in seconds; exactly 1800 still passes.
constexpr qint64 kOnboardingLifetime = 1800;

// Decodes the middle one of three dot-separated parts and does not look at the signature, so the
// result is what the token says of itself. Every malformed step ends in nullopt, which the callers
// treat like a missing token.
std::optional<QJsonObject> readClaims(const QString &jwt) {
    const QString token = jwt.trimmed();
    if (token.isEmpty()) return std::nullopt;
    const QStringList parts = token.split(u'.');
    if (parts.size() != 3) return std::nullopt;
    QByteArray payload = parts[1].toLatin1();
    // Unpadded base64 can leave a remainder of 2 or 3 but never 1. The others are padded to a
    // multiple of 4: 22 characters get "==", 23 get "=".
    if (payload.size() % 4 == 1) return std::nullopt;
    while (payload.size() % 4 != 0) payload.append('=');
    // Without the abort flag Qt skips characters outside the alphabet and would decode a damaged
    // payload to something else.
    const auto decoded = QByteArray::fromBase64Encoding(
        payload, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    // Stateless makes a sequence cut off at the end an error instead of keeping it for a next
    // call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(*decoded);
    // The bytes are converted only when the result becomes a QString, so the error state must be
    // read after that line.
    if (utf8.hasError()) return std::nullopt;
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    return doc.object();
}

// Whole seconds only: 1.5 is not an "exp".
std::optional<qint64> intClaim(const QJsonObject &claims, const QString &name) {
    const QJsonValue v = claims.value(name);
    if (!v.isDouble()) return std::nullopt;
    const double d = v.toDouble();
    // JSON numbers arrive as doubles. The bound lies just below 2^53 (about 9.007e15), where whole
    // numbers are still exact, so the cast to qint64 loses nothing.
    if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) > 9.0e15) return std::nullopt;
    return qint64(d);
}

// A missing or non-string claim gives nullopt, a blank one an empty string; callers that need
// content must check for both.
std::optional<QString> trimmedStringClaim(const QJsonObject &claims, const QString &name) {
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

// The audience may be one string or a list holding the wanted one. It is compared untrimmed,
// unlike the claims read through trimmedStringClaim.
bool audienceIsAuthenticated(const QJsonObject &claims) {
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
    if (!exp || !(now + kExpirySlack < *exp)) return false;
    const auto iat = intClaim(claims, QStringLiteral("iat"));
    // iat is required: it must be no more than 300 s ahead of now and strictly before exp.
    if (!iat || *iat > now + kIssuedSlack || !(*iat < *exp)) return false;
    if (maxLifetime && *exp - *iat > *maxLifetime) return false;
    // nbf may be absent, but once the key is there it must hold a whole number; a null fails the
    // token.
    if (claims.contains(QStringLiteral("nbf"))) {
        const auto nbf = intClaim(claims, QStringLiteral("nbf"));
        if (!nbf || *nbf > now + kIssuedSlack) return false;
    }
    return nonEmptyString(claims, QStringLiteral("sub")) && nonEmptyString(claims, QStringLiteral("jti"))
           && stringEquals(claims, QStringLiteral("role"), QStringLiteral("authenticated"))
           && stringEquals(claims, QStringLiteral("iss"), QStringLiteral("supabase"))
           && audienceIsAuthenticated(claims);
}

}  // namespace

QString posjwt::stripTrailingSlashes(QString url) {
    while (url.endsWith(u'/')) url.chop(1);
    return url;
}

QString posRefreshOutcomeName(PosRefreshOutcome outcome) {
    switch (outcome) {
    case PosRefreshOutcome::refreshed: return QStringLiteral("PosRefreshOutcome.refreshed");
    case PosRefreshOutcome::offline: return QStringLiteral("PosRefreshOutcome.offline");
    case PosRefreshOutcome::rejected: return QStringLiteral("PosRefreshOutcome.rejected");
    case PosRefreshOutcome::noRefreshToken: return QStringLiteral("PosRefreshOutcome.noRefreshToken");
    }
    return {};
}

// The token must name a store even when no store is expected; a blank expectedStoreId only drops
// the comparison. An onboarding token therefore never passes here, since isOnboardingTokenValid
// demands that store_id be absent or null.
bool PosJwtAuthService::isTokenValid(const QString &jwt, const std::optional<QString> &expectedStoreId) {
    const auto claims = readClaims(jwt);
    if (!claims || !commonClaimsHold(*claims, std::nullopt)) return false;
    const auto storeId = trimmedStringClaim(*claims, QStringLiteral("store_id"));
    if (!storeId || storeId->isEmpty()) return false;
    const QString expected = expectedStoreId.value_or(QString()).trimmed();
    return expected.isEmpty() || *storeId == expected;
}

bool PosJwtAuthService::isOnboardingTokenValid(const QString &jwt) {
    const auto claims = readClaims(jwt);
    if (!claims || !commonClaimsHold(*claims, kOnboardingLifetime)) return false;
    const QJsonValue storeId = claims->value(QStringLiteral("store_id"));
    if (!storeId.isUndefined() && !storeId.isNull()) return false;
    return stringEquals(*claims, QStringLiteral("token_use"), QStringLiteral("onboarding"));
}

// Applies no slack and checks no other claim: the answer turns negative after expiry. Callers here
// read nullopt as 0, so an unreadable token counts as due for renewal.
std::optional<qint64> PosJwtAuthService::secondsUntilExpiry(const QString &jwt) {
    const auto claims = readClaims(jwt);
    if (!claims) return std::nullopt;
    const auto exp = intClaim(*claims, QStringLiteral("exp"));
    if (!exp) return std::nullopt;
    return *exp - Clock::now().toSecsSinceEpoch();
}

std::optional<QString> PosJwtAuthService::readTokenSubject(const QString &jwt) {
    const auto claims = readClaims(jwt);
    if (!claims) return std::nullopt;
    const auto sub = trimmedStringClaim(*claims, QStringLiteral("sub"));
    if (!sub || sub->isEmpty()) return std::nullopt;
    return sub;
}

// Does not ask whether the token is still valid; recoverIn relies on this to learn the store of a
// token the server has just refused.
std::optional<QString> PosJwtAuthService::readTokenStoreId(const QString &jwt) {
    const auto claims = readClaims(jwt);
    if (!claims) return std::nullopt;
    const auto storeId = trimmedStringClaim(*claims, QStringLiteral("store_id"));
    if (!storeId || storeId->isEmpty()) return std::nullopt;
    return storeId;
}

bool PosJwtAuthService::isConfiguredBaseUrl(const QString &baseUrl) {
    // The slashes go first because a lone "/" would count as a path and be refused below.
    const QUrl url(posjwt::stripTrailingSlashes(baseUrl.trimmed()), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment()
        || !url.path().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https")) return true;
    if (scheme != QLatin1String("http")) return false;
    // Plain HTTP only to this machine (the local back end).
    const QString host = url.host().toLower();
    if (host == QLatin1String("localhost")) return true;
    // Parses numeric addresses only and looks up no name, so a host name other than localhost
    // gives a null address and is refused.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// Tells failures worth trying again from final ones: status 503 is transient, 401 is not, and an
// answer without a numeric status depends on its error code alone. POS_JWT_NOT_CONFIGURED stays
// final even with a 5xx status.
bool PosJwtAuthService::isTransientAuthFailure(const QJsonObject &answer) {
    if (answer.value(QStringLiteral("success")) == QJsonValue(true)) return false;
    const QString error = answer.value(QStringLiteral("error")).toString();
    if (error == QLatin1String("NETWORK_ERROR") || error == QLatin1String("AUTH_RPC_UNAVAILABLE")) return true;
    const QJsonValue status = answer.value(QStringLiteral("status"));
    const bool integral = status.isDouble() && status.toDouble() == std::floor(status.toDouble());
    return integral && status.toDouble() >= 500 && error != QLatin1String("POS_JWT_NOT_CONFIGURED");
}
