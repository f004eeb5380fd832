/*
 * Turns the token of a gateway request into a RequestAuth, or into a 401 RestError when there is
 * none or it is refused. The token is picked from the headers, verified by the codec and narrowed
 * to the two allowed roles; the result later becomes the PgCaller a transaction runs as. Watched
 * jtis sit in one hash guarded by a mutex. Checking a token reports a match but leaves the entry
 * in place, until its use is recorded or a later insertion finds it expired.
 */
#include "backend/gateway/request_auth.h"

#include "backend/gateway/rest_error.h"
#include "core/clock/clock.h"

#include <QJsonDocument>

namespace {

RestError invalidToken(const QString &why) {
    return RestError(401, QStringLiteral("PGRST301"), why.isEmpty() ? QStringLiteral("JWT invalid") : why);
}

}  // namespace

PgCaller RequestAuth::caller(const PgRoleSettings &settings) const {
    PgCaller c;
    c.role = role.toUtf8();
    c.claims = claimsJson;
    c.headers = headersJson;
    c.settings = settings.of(c.role);
    return c;
}

QByteArray requestHeadersJson(const GatewayRequest &request) {
    QJsonObject o;
    for (auto it = request.headers.constBegin(); it != request.headers.constEnd(); ++it)
        o.insert(QString::fromLatin1(it.key()), QString::fromUtf8(it.value()));
    // Must run after the copy loop, so that the connection's address replaces the copied entry;
    // with no address known, the copied entry is dropped.
    if (!request.clientAddress.isEmpty()) o.insert(QStringLiteral("x-forwarded-for"), request.clientAddress);
    else o.remove(QStringLiteral("x-forwarded-for"));
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QString bearerToken(const GatewayRequest &request) {
    const QByteArray value = request.header("authorization").trimmed();
    // More than 7 bytes means something follows the scheme and its space. "bearer abc" gives
    // "abc"; "Basic abc" gives an empty string, which sends authenticate on to the apikey header.
    if (value.size() > 7 && value.left(7).compare("bearer ", Qt::CaseInsensitive) == 0)
        return QString::fromLatin1(value.mid(7)).trimmed();
    return {};
}

RequestAuthenticator::RequestAuthenticator(const JwtCodec &codec, QString anonKey)
    : m_codec(codec), m_anonKey(std::move(anonKey)) {}

std::optional<RequestAuth> RequestAuthenticator::check(const QString &token, QString *error) const {
    auto verified = m_codec.verify(token, error);
    if (!verified) return std::nullopt;
    const QString role = verified->claims.value(QLatin1String("role")).toString();
    // A missing or non-string role claim reads as an empty string and is refused here as well, so
    // no other role name reaches PgCaller through a token.
    if (role != QLatin1String("anon") && role != QLatin1String("authenticated")) {
        if (error) *error = QStringLiteral("JWT role is not allowed");
        return std::nullopt;
    }
    // The headers stay "{}" because only the token is known here; authenticate fills them in
    // afterwards.
    RequestAuth auth{role, verified->claims, verified->claimsJson, "{}", {}};
    const QString jti = verified->claims.value(QLatin1String("jti")).toString();
    if (!jti.isEmpty() && isWatched(jti)) auth.firstUseJti = jti;
    return auth;
}

std::optional<QJsonObject> RequestAuthenticator::verify(const QString &token) const {
    auto auth = check(token, nullptr);
    if (!auth) return std::nullopt;
    return auth->claims;
}

RequestAuth RequestAuthenticator::authenticate(const GatewayRequest &request) const {
    QString token = bearerToken(request);
    if (token.isEmpty()) token = QString::fromLatin1(request.header("apikey")).trimmed();
    if (token.isEmpty())
        throw RestError(401, QStringLiteral("PGRST302"), QStringLiteral("No API key found in request"),
                        QJsonValue::Null, QStringLiteral("No `apikey` request header or url param was found."));
    QString why;
    auto auth = check(token, &why);
    if (!auth) throw invalidToken(why);
    auth->headersJson = requestHeadersJson(request);
    return *auth;
}

void RequestAuthenticator::watchFirstUse(const QString &jti, qint64 expiresAt) {
    std::lock_guard lock(m_mutex);
    const qint64 now = Clock::nowMs() / 1000;
    // Expiries are in seconds, hence the division. Pruning on each insertion keeps expired entries
    // from piling up.
    for (auto it = m_watched.begin(); it != m_watched.end();) it = *it <= now ? m_watched.erase(it) : std::next(it);
    m_watched.insert(jti, expiresAt);
}

void RequestAuthenticator::watchedUseRecorded(const QString &jti) {
    std::lock_guard lock(m_mutex);
    m_watched.remove(jti);
}

bool RequestAuthenticator::isWatched(const QString &jti) const {
    std::lock_guard lock(m_mutex);
    return m_watched.contains(jti);
}
