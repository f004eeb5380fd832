/*
 * Builds a JWT signed with RS256 through OpenSSL. The assertion is assembled from a JSON header
 * and claims, each base64url encoded, and the signing method is then run over exactly those joined
 * bytes. OpenSSL objects sit in unique_ptr with their own deleters, so each exit, including a
 * throw, frees them. Failures surface as DriveError with one of two fixed texts, which keeps key
 * material and OpenSSL details out of the message.
 */
#include "backend/gateway/service_account_jwt.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>


namespace {

const QString kBadKey = QStringLiteral("Khóa riêng của tài khoản dịch vụ Google không hợp lệ");
const QString kSignFailed = QStringLiteral("Không ký được yêu cầu cấp quyền Google");

// An encrypted key must fail, not ask for a pass phrase on the terminal.
int noPassphrase(char *, int, int, void *) { return -1; }

// The deleters are stateless types, so each unique_ptr carries its matching OpenSSL free function.
struct BioFree {
    void operator()(BIO *b) const { BIO_free(b); }
};
struct PkeyFree {
    void operator()(EVP_PKEY *k) const { EVP_PKEY_free(k); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX *c) const { EVP_MD_CTX_free(c); }
};

QByteArray base64Url(const QByteArray &bytes) {
    // The URL alphabet has no '.', so the dots stay unambiguous separators. A 256-byte signature
    // takes 344 characters with padding and 342 without.
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

}  // namespace

QByteArray ServiceAccountJwt::signRs256(const QByteArray &pemPrivateKey, const QByteArray &data) {
    // The memory BIO reads the caller's bytes in place without copying them, so pemPrivateKey must
    // outlive it.
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pemPrivateKey.constData(), int(pemPrivateKey.size())));
    if (!bio) throw DriveError(kSignFailed);
    std::unique_ptr<EVP_PKEY, PkeyFree> key(PEM_read_bio_PrivateKey(bio.get(), nullptr, noPassphrase, nullptr));
    // RS256 promises an RSA signature, so a readable key of another type, such as EC, is refused
    // here. The error queue belongs to the thread; clearing it keeps this failure from showing up
    // in a later OpenSSL call.
    if (!key || EVP_PKEY_base_id(key.get()) != EVP_PKEY_RSA) {
        ERR_clear_error();
        throw DriveError(kBadKey);
    }
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    size_t length = 0;
    const auto *in = reinterpret_cast<const unsigned char *>(data.constData());
    // With a null output buffer EVP_DigestSign only reports the largest signature size, 256 bytes
    // for a 2048-bit key.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1 ||
        EVP_DigestSign(ctx.get(), nullptr, &length, in, size_t(data.size())) != 1) {
        ERR_clear_error();
        throw DriveError(kSignFailed);
    }
    QByteArray signature(qsizetype(length), '\0');
    // On this second call length goes in as the buffer size and comes back as the bytes written,
    // hence the resize afterwards.
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char *>(signature.data()), &length, in,
                       size_t(data.size())) != 1) {
        ERR_clear_error();
        throw DriveError(kSignFailed);
    }
    signature.resize(qsizetype(length));
    return signature;
}

QByteArray ServiceAccountJwt::assertion(const Claims &claims, const QByteArray &pemPrivateKey) {
    QJsonObject header{{QStringLiteral("alg"), QStringLiteral("RS256")}, {QStringLiteral("typ"), QStringLiteral("JWT")}};
    if (!claims.privateKeyId.isEmpty()) header.insert(QStringLiteral("kid"), claims.privateKeyId);
    // Times are whole seconds since the epoch: issued at 1700000000 with the default lifetime, the
    // token expires at 1700003600.
    const qint64 iat = claims.issuedAt.toSecsSinceEpoch();
    const QJsonObject body{{QStringLiteral("iss"), claims.clientEmail},
                           {QStringLiteral("scope"), claims.scope},
                           {QStringLiteral("aud"), claims.audience},
                           {QStringLiteral("iat"), iat},
                           {QStringLiteral("exp"), iat + qint64(claims.lifetime.count())}};
    // The same string is signed and sent. Serialising the JSON again for either use could change a
    // byte and make the signature fail verification.
    const QByteArray signingInput = base64Url(QJsonDocument(header).toJson(QJsonDocument::Compact)) + '.' +
                                    base64Url(QJsonDocument(body).toJson(QJsonDocument::Compact));
    return signingInput + '.' + base64Url(signRs256(pemPrivateKey, signingInput));
}
