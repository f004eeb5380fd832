#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// The public link a channel's QR code carries, and which ordering domains may stand in it: https
// only, a public host, no account, query or fragment. A domain under a shop's own network would
// send guests nowhere, so private, loopback and link-local addresses and local names are refused.
// `defaultBaseUrl` is the installation's ordering address (https, path "/pos").
class QrUrlBuilder {
public:
    QrUrlBuilder() = delete;

    // Trimmed, without any trailing "/".
    static QString normalizeUrl(const QString &url);
    static bool isValidPublicUrl(const QString &url);
    // The base in use: the default for an empty domain, the normalised domain when valid, else
    // none (the store's links are blocked until the domain is corrected).
    static std::optional<QString> resolveBaseUrl(const QString &customBaseUrl, const QString &defaultBaseUrl);
    // The ordering link ".../goi-mon/?code=<code>", or none for a blank code or a blocked domain.
    static std::optional<QString> build(const QString &channelCode, const QString &customBaseUrl,
                                        const QString &defaultBaseUrl);

    // The raw bytes of an address literal (4 or 16), none for a host name.
    static std::optional<QByteArray> parseIpBytes(const QString &host);
    static bool isBlockedIp(const QByteArray &bytes);
};
