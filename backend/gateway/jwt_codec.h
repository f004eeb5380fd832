#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <optional>

// HS256 tokens of the back end. Only HS256 is accepted, whatever a token's header names, and
// the signature is compared in constant time.
class JwtCodec {
public:
    explicit JwtCodec(QByteArray secret);

    QString sign(const QJsonObject &claims) const;

    struct Verified {
        QJsonObject claims;
        QByteArray claimsJson;  // the payload exactly as signed
    };
    // The claims of a well-formed token with a valid signature, an integer "exp" in the future
    // and no "nbf" in the future; otherwise nullopt with the reason in `error`.
    std::optional<Verified> verify(const QString &token, QString *error = nullptr) const;

private:
    QByteArray signature(const QByteArray &signingInput) const;
    QByteArray m_secret;
};
