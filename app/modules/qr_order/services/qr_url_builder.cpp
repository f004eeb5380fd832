/*
 * Checks a shop's ordering domain and composes the link for its QR code. build picks the base
 * through resolveBaseUrl, which sends a custom domain through normalizeUrl and isValidPublicUrl,
 * while the default address is used unchecked. Hosts are judged by their text alone: address
 * literals by range, names by suffix and last label, with no DNS lookup.
 */
#include "modules/qr_order/services/qr_url_builder.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>

namespace {

const QStringList kLocalSuffixes{QStringLiteral(".local"), QStringLiteral(".lan"), QStringLiteral(".internal"),
                                 QStringLiteral(".localhost"), QStringLiteral(".home"), QStringLiteral(".corp")};

bool isBlockedIpv4(quint8 a, quint8 b) {
    return a == 0 || a == 10 || a == 127 || (a == 169 && b == 254) || (a == 172 && b >= 16 && b <= 31) ||
           (a == 192 && b == 168) || (a == 100 && b >= 64 && b <= 127);
}

bool hasLetter(const QString &text) {
    for (QChar c : text)
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z')) return true;
    return false;
}

}  // namespace

QString QrUrlBuilder::normalizeUrl(const QString &url) {
    QString out = url.trimmed();
    while (out.endsWith(QLatin1Char('/'))) out.chop(1);
    return out;
}

std::optional<QByteArray> QrUrlBuilder::parseIpBytes(const QString &host) {
    QHostAddress address;
    if (!address.setAddress(host)) return std::nullopt;
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        const quint32 v = address.toIPv4Address();
        QByteArray bytes(4, '\0');
        for (int i = 0; i < 4; ++i) bytes[i] = char((v >> (24 - 8 * i)) & 0xFF);
        return bytes;
    }
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        const Q_IPV6ADDR v6 = address.toIPv6Address();
        return QByteArray(reinterpret_cast<const char *>(v6.c), 16);
    }
    return std::nullopt;
}

bool QrUrlBuilder::isBlockedIp(const QByteArray &bytes) {
    // Read as unsigned, since a plain char may be signed and 0xFF would then compare as -1.
    const auto at = [&bytes](int i) { return quint8(bytes.at(i)); };
    if (bytes.size() == 4) return isBlockedIpv4(at(0), at(1));
    // Bytes that are no address at all count as blocked.
    if (bytes.size() != 16) return true;
    bool tenZero = true;
    for (int i = 0; i < 10; ++i) tenZero = tenZero && at(i) == 0;
    if (tenZero && at(10) == 0xFF && at(11) == 0xFF) return isBlockedIpv4(at(12), at(13));
    bool fifteenZero = true;
    for (int i = 0; i < 15; ++i) fifteenZero = fifteenZero && at(i) == 0;
    // The unspecified address :: and the loopback ::1.
    if (fifteenZero && (at(15) == 0 || at(15) == 1)) return true;
    // Unique local addresses, fc00::/7: the mask drops the lowest bit, so both 0xFC and 0xFD
    // match.
    if ((at(0) & 0xFE) == 0xFC) return true;
    // Link-local addresses, fe80::/10: the second byte may run from 0x80 to 0xBF.
    return at(0) == 0xFE && (at(1) & 0xC0) == 0x80;
}

bool QrUrlBuilder::isValidPublicUrl(const QString &url) {
    const QString normalized = normalizeUrl(url);
    if (normalized.isEmpty()) return false;
    const QUrl uri(normalized, QUrl::StrictMode);
    if (!uri.isValid()) return false;
    if (uri.scheme().toLower() != QLatin1String("https")) return false;
    if (!normalized.contains(QStringLiteral("://")) || uri.authority().isEmpty()) return false;
    if (!uri.userInfo().isEmpty() || normalized.section(QStringLiteral("://"), 1).section(QLatin1Char('/'), 0, 0).contains(QLatin1Char('@')))
        return false;
    if (uri.hasQuery() || uri.hasFragment() || normalized.contains(QLatin1Char('?')) || normalized.contains(QLatin1Char('#')))
        return false;
    const QString host = uri.host().toLower();
    // A dot is required, which refuses bare machine names. A final dot is refused because
    // "shop.lan." would otherwise pass the suffix test below.
    if (host.isEmpty() || !host.contains(QLatin1Char('.')) || host == QLatin1String("localhost") ||
        host.endsWith(QLatin1Char('.')))
        return false;
    for (const QString &suffix : kLocalSuffixes)
        if (host.endsWith(suffix)) return false;
    // An address literal is settled here; the label rules below are for names only.
    if (const std::optional<QByteArray> ip = parseIpBytes(host)) return !isBlockedIp(*ip);
    const QStringList labels = host.split(QLatin1Char('.'));
    for (const QString &label : labels)
        if (label.isEmpty()) return false;
    const QString tld = labels.last();
    return hasLetter(tld) && !tld.startsWith(QStringLiteral("0x"));
}

std::optional<QString> QrUrlBuilder::resolveBaseUrl(const QString &customBaseUrl, const QString &defaultBaseUrl) {
    if (customBaseUrl.trimmed().isEmpty()) return defaultBaseUrl;
    const QString normalized = normalizeUrl(customBaseUrl);
    if (!isValidPublicUrl(normalized)) return std::nullopt;
    return normalized;
}

std::optional<QString> QrUrlBuilder::build(const QString &channelCode, const QString &customBaseUrl,
                                           const QString &defaultBaseUrl) {
    const QString code = channelCode.trimmed();
    if (code.isEmpty()) return std::nullopt;
    const std::optional<QString> base = resolveBaseUrl(customBaseUrl, defaultBaseUrl);
    if (!base) return std::nullopt;
    const QUrl baseUrl(*base);
    QStringList segments = baseUrl.path(QUrl::FullyEncoded).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // A base that already ends in the ordering segment does not get it twice: "/pos/goi-mon" and
    // "/pos" both give "/pos/goi-mon/". The empty last segment produces the closing slash.
    if (!segments.isEmpty() && segments.last() == QLatin1String("goi-mon")) segments.removeLast();
    segments << QStringLiteral("goi-mon") << QString();
    QUrl link;
    link.setScheme(QStringLiteral("https"));
    link.setHost(baseUrl.host().toLower());
    // -1 means the base names no port.
    if (baseUrl.port() != -1) link.setPort(baseUrl.port());
    link.setPath(QLatin1Char('/') + segments.join(QLatin1Char('/')), QUrl::StrictMode);
    QUrlQuery query;
    // Encoded beforehand so that the code stays one value: "A&B" becomes "A%26B" instead of
    // starting a second parameter, and "+" becomes "%2B" instead of being read as a space.
    query.addQueryItem(QStringLiteral("code"), QString::fromUtf8(QUrl::toPercentEncoding(code)));
    link.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);
    return link.toString(QUrl::FullyEncoded);
}
