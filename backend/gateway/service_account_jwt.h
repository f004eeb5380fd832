#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <chrono>
#include <stdexcept>

// A Drive step that failed; what() is the Vietnamese text for the member, never a key or token.
class DriveError : public std::runtime_error {
public:
    explicit DriveError(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

// The signed assertion (RS256, RFC 7523) with which a Google service account asks for an access
// token.
class ServiceAccountJwt {
public:
    ServiceAccountJwt() = delete;

    struct Claims {
        QString clientEmail;   // "iss"
        QString privateKeyId;  // "kid" in the header when not empty
        QString scope;
        QString audience;      // the token endpoint
        QDateTime issuedAt;
        std::chrono::seconds lifetime{3600};
    };

    // "<header>.<claims>.<signature>", each base64url without padding. Throws DriveError when
    // the key is not an unencrypted RSA private key in PEM form; the key never appears in the text.
    static QByteArray assertion(const Claims &claims, const QByteArray &pemPrivateKey);

    // RSASSA-PKCS1-v1_5 with SHA-256 over `data`.
    static QByteArray signRs256(const QByteArray &pemPrivateKey, const QByteArray &data);
};
