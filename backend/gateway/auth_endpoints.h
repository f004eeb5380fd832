#pragma once

#include <QString>

#include "backend/gateway/http_reply.h"
#include "backend/pg/pg_pool.h"

class JwtCodec;
class RequestAuthenticator;

// The maker's token endpoints under /api/auth: store tokens (12 h), onboarding tokens (30 min),
// refresh rotation and logout, and the guests' human-check tickets. Credentials, memberships and refresh tokens are decided by the
// database's app_auth functions, called as the gateway's own role; answers are
// {success, ...} objects. Passwords and tokens are never logged.
class AuthEndpoints {
public:
    static constexpr qint64 kStoreTokenSeconds = 12 * 3600;
    static constexpr qint64 kOnboardingTokenSeconds = 1800;

    AuthEndpoints(PgPool &pool, RequestAuthenticator &authenticator);

    // `action` is the last path segment: pos-jwt, onboarding-jwt, exchange-store-jwt, refresh, logout.
    HttpReply handle(const GatewayRequest &request, const QString &action);

    QString storeToken(const QString &userId, const QString &storeId, const QString &jti = {}) const;
    QString onboardingToken(const QString &userId) const;
    // The human-check answer a guest ticket needs; empty refuses every ticket.
    void setQrHumanCheckToken(QString token) { m_qrHumanCheckToken = std::move(token); }

private:
    HttpReply posJwt(const QJsonObject &body);
    HttpReply onboardingJwt(const QJsonObject &body);
    HttpReply exchangeStoreJwt(const GatewayRequest &request, const QJsonObject &body);
    HttpReply refresh(const QJsonObject &body);
    HttpReply logout(const QJsonObject &body);
    HttpReply qrTicket(const GatewayRequest &request, const QJsonObject &body);

    struct Login;
    Login checkLogin(const QString &phone, const QString &password);
    HttpReply storeSession(const QString &userId, const QString &storeId, const QJsonObject &body);

    PgPool &m_pool;
    RequestAuthenticator &m_authenticator;
    const JwtCodec &m_codec;
    QString m_qrHumanCheckToken;
};
