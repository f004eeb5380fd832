#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <optional>

#include "http_reply.h"
#include "jwt_codec.h"

// Who a request speaks for: the database role it runs as and the claims it carries.
struct RequestAuth {
    QString role;  // "anon" or "authenticated"
    QJsonObject claims;
    QByteArray claimsJson;
    bool anonymous() const { return role == QLatin1String("anon"); }
};

// Decides a request's token: the bearer when there is one, else the "apikey" header. A token
// must verify (HS256, exp) and carry the role "anon" or "authenticated".
class RequestAuthenticator {
public:
    RequestAuthenticator(const JwtCodec &codec, QString anonKey);

    // Throws RestError 401 (PGRST301 for a bad token, PGRST302 when there is none).
    RequestAuth authenticate(const GatewayRequest &request) const;
    // The claims of a valid token of an allowed role; what the realtime hub and storage use.
    std::optional<QJsonObject> verify(const QString &token) const;
    std::optional<RequestAuth> check(const QString &token, QString *error) const;

    const JwtCodec &codec() const { return m_codec; }
    const QString &anonKey() const { return m_anonKey; }

private:
    const JwtCodec &m_codec;
    QString m_anonKey;
};

// The bearer token of an "Authorization: Bearer <token>" header, or empty.
QString bearerToken(const GatewayRequest &request);
