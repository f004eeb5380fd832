#pragma once

#include <QByteArray>
#include <QString>

// The signing secret, the anonymous key and the database password of the gateway's login role
// of one installation, kept in its data folder (jwt_secret: 32 random bytes; anon_key: a
// long-lived token of the role "anon"; db_password: random), all owner-only.
// They are made on the first start and never leave the folder except through this object.
struct GatewaySecrets {
    QByteArray jwtSecret;
    QString anonKey;
    QString databasePassword;

    // Creates the folder and the two files when missing; an anonymous key that no longer
    // verifies against the secret (the secret was replaced) is made again. Throws
    // std::runtime_error when the folder or a file cannot be written or read.
    static GatewaySecrets loadOrCreate(const QString &dataDir);
};
