#pragma once

#include <QJsonObject>
#include <QString>

// The claims the gateway puts into request.jwt.claims for each kind of token.
struct PgClaims {
    static QJsonObject anon() { return {{"role", "anon"}}; }

    static QJsonObject store(const QString &userId, const QString &storeId) {
        return {{"sub", userId}, {"role", "authenticated"}, {"aud", "authenticated"},
                {"iss", "supabase"}, {"store_id", storeId}};
    }

    static QJsonObject onboarding(const QString &userId) {
        return {{"sub", userId}, {"role", "authenticated"}, {"aud", "authenticated"},
                {"iss", "supabase"}, {"token_use", "onboarding"}};
    }
};
