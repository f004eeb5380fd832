#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QString>
#include <mutex>
#include <optional>

#include "backend/gateway/http_reply.h"
#include "backend/gateway/jwt_codec.h"
#include "backend/pg/pg_caller.h"
#include "backend/pg/pg_role_settings.h"

// Who a request speaks for: the database role it runs as, the claims it carries and the
// headers the database sees (request.headers).
struct RequestAuth {
    QString role;  // "anon" or "authenticated"
    QJsonObject claims;
    QByteArray claimsJson;
    QByteArray headersJson = "{}";
    // Set when this token is the store token of a refresh pair not yet used: its first use
    // must be recorded before the pair's predecessor may be answered again.
    QString firstUseJti;

    bool anonymous() const { return role == QLatin1String("anon"); }
    PgCaller caller(const PgRoleSettings &settings) const;
};

// The request's headers as PostgREST hands them to SQL: lower-case names, and the address the
// connection came from as x-forwarded-for (this gateway is the edge; a client's own value is
// not believed).
QByteArray requestHeadersJson(const GatewayRequest &request);

// Decides a request's token: the bearer when there is one, else the "apikey" header. A token
// must verify (HS256, exp) and carry the role "anon" or "authenticated". Thread-safe.
class RequestAuthenticator {
public:
    RequestAuthenticator(const JwtCodec &codec, QString anonKey);

    // Throws RestError 401 (PGRST301 for a bad token, PGRST302 when there is none).
    RequestAuth authenticate(const GatewayRequest &request) const;
    // The claims of a valid token of an allowed role; what the realtime hub and storage use.
    std::optional<QJsonObject> verify(const QString &token) const;
    std::optional<RequestAuth> check(const QString &token, QString *error) const;

    // Store tokens of refresh pairs whose use is not recorded yet (by jti, with their expiry).
    void watchFirstUse(const QString &jti, qint64 expiresAt);
    void watchedUseRecorded(const QString &jti);

    const JwtCodec &codec() const { return m_codec; }
    const QString &anonKey() const { return m_anonKey; }

private:
    bool isWatched(const QString &jti) const;

    const JwtCodec &m_codec;
    QString m_anonKey;
    mutable std::mutex m_mutex;
    QHash<QString, qint64> m_watched;
};

// The bearer token of an "Authorization: Bearer <token>" header, or empty.
QString bearerToken(const GatewayRequest &request);
