/*
 * Signs claims into compact three-part tokens and checks such tokens before handing their claims
 * out. Both directions meet in signature(), an HMAC-SHA256 over the encoded header, a dot and the
 * encoded payload. verify() goes from shape to encoding, algorithm, signature and times, and the
 * first check that fails ends it with its reason. No claim is read until the signature has
 * matched.
 */
#include "backend/gateway/jwt_codec.h"

#include "core/clock/clock.h"

#include <QJsonDocument>
#include <QMessageAuthenticationCode>

namespace {

constexpr auto kB64 = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

// The loop has no early exit, so its time does not tell how many leading bytes matched; only a
// difference in length returns at once.
bool constantTimeEquals(const QByteArray &a, const QByteArray &b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// Without the abort flag Qt skips characters outside the alphabet, and several spellings of a
// token would decode alike.
std::optional<QByteArray> decodeSegment(const QByteArray &segment) {
    auto result = QByteArray::fromBase64Encoding(segment, QByteArray::Base64UrlEncoding |
                                                              QByteArray::AbortOnBase64DecodingErrors);
    if (!result) return std::nullopt;
    return *result;
}

// The round trip through qint64 drops a fraction: 1700000000.5 comes back as 1700000000 and is
// refused. Strings and missing values already fail isDouble().
bool isWholeNumber(const QJsonValue &v) {
    return v.isDouble() && v.toDouble() == static_cast<double>(static_cast<qint64>(v.toDouble()));
}

}  // namespace

JwtCodec::JwtCodec(QByteArray secret) : m_secret(std::move(secret)) {}

QByteArray JwtCodec::signature(const QByteArray &signingInput) const {
    return QMessageAuthenticationCode::hash(signingInput, m_secret, QCryptographicHash::Sha256);
}

QString JwtCodec::sign(const QJsonObject &claims) const {
    static const QByteArray header =
        QByteArray(R"({"alg":"HS256","typ":"JWT"})").toBase64(kB64);
    const QByteArray input = header + '.' + QJsonDocument(claims).toJson(QJsonDocument::Compact).toBase64(kB64);
    return QString::fromLatin1(input + '.' + signature(input).toBase64(kB64));
}

std::optional<JwtCodec::Verified> JwtCodec::verify(const QString &token, QString *error) const {
    auto fail = [error](const char *why) -> std::optional<Verified> {
        if (error) *error = QString::fromLatin1(why);
        return std::nullopt;
    };
    const QByteArray raw = token.trimmed().toLatin1();
    const QList<QByteArray> parts = raw.split('.');
    if (parts.size() != 3 || parts[0].isEmpty() || parts[1].isEmpty() || parts[2].isEmpty())
        return fail("JWT invalid: expected three segments");

    const auto headerBytes = decodeSegment(parts[0]);
    const auto payloadBytes = decodeSegment(parts[1]);
    const auto sigBytes = decodeSegment(parts[2]);
    if (!headerBytes || !payloadBytes || !sigBytes) return fail("JWT invalid: bad encoding");

    QJsonParseError parseError;
    const QJsonDocument header = QJsonDocument::fromJson(*headerBytes, &parseError);
    if (parseError.error != QJsonParseError::NoError || !header.isObject())
        return fail("JWT invalid: bad header");
    if (header.object().value(QLatin1String("alg")).toString() != QLatin1String("HS256"))
        return fail("JWT invalid: unsupported algorithm");

    // The signature covers the segments as received; JSON written anew could differ in bytes from
    // what was signed.
    const QByteArray input = parts[0] + '.' + parts[1];
    if (!constantTimeEquals(signature(input), *sigBytes)) return fail("JWT invalid: signature mismatch");

    const QJsonDocument payload = QJsonDocument::fromJson(*payloadBytes, &parseError);
    if (parseError.error != QJsonParseError::NoError || !payload.isObject())
        return fail("JWT invalid: bad claims");
    const QJsonObject claims = payload.object();

    const qint64 now = Clock::nowMs() / 1000;
    const QJsonValue exp = claims.value(QLatin1String("exp"));
    if (!isWholeNumber(exp)) return fail("JWT invalid: exp missing");
    // A token ends in the very second it names: exp 1000 passes at 999 and fails at 1000.
    if (static_cast<qint64>(exp.toDouble()) <= now) return fail("JWT expired");
    const QJsonValue nbf = claims.value(QLatin1String("nbf"));
    // A missing nbf is fine, but one that is null, text or fractional is refused. An nbf equal to
    // now passes.
    if (!nbf.isUndefined() && (!isWholeNumber(nbf) || static_cast<qint64>(nbf.toDouble()) > now))
        return fail("JWT not yet valid");
    return Verified{claims, *payloadBytes};
}
