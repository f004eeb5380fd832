#include "request_auth.h"

#include "rest_error.h"

namespace {

RestError invalidToken(const QString &why) {
    return RestError(401, QStringLiteral("PGRST301"), why.isEmpty() ? QStringLiteral("JWT invalid") : why);
}

}  // namespace

QString bearerToken(const GatewayRequest &request) {
    const QByteArray value = request.header("authorization").trimmed();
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
    if (role != QLatin1String("anon") && role != QLatin1String("authenticated")) {
        if (error) *error = QStringLiteral("JWT role is not allowed");
        return std::nullopt;
    }
    return RequestAuth{role, verified->claims, verified->claimsJson};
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
    return *auth;
}
