#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <chrono>

// The signed assertion (RS256, RFC 7523) with which a Google service account asks for an access
// token. The only user of OpenSSL in this library: whoever links DriveService links
// OpenSSL::Crypto.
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

    // "<header>.<claims>.<signature>", each base64url without padding. Throws AppException when
    // the key is not an unencrypted RSA private key in PEM form; the key never appears in the text.
    static QByteArray assertion(const Claims &claims, const QByteArray &pemPrivateKey);

    // RSASSA-PKCS1-v1_5 with SHA-256 over `data`.
    static QByteArray signRs256(const QByteArray &pemPrivateKey, const QByteArray &data);
};
