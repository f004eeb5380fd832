/*
 * Decides which page a route name opens. Both public entry points parse the name into a decoded
 * path and an optional code, test the path, and let orderPageOr choose between the guest page and
 * a fallback. They differ on "/qr_order": only generateRoute knows it, with the staff queue as its
 * fallback.
 */
#include "modules/qr_order/models/guest_link.h"

#include <QUrl>
#include <QUrlQuery>
#include <optional>

namespace {

struct ParsedLink {
    QString path;
    std::optional<QString> code;  // trimmed; nullopt when the parameter is absent
};

// The query is read as a web form reads it: "+" is a space, then percent-decoding.
std::optional<ParsedLink> parse(const QString &name) {
    const QUrl url(name, QUrl::StrictMode);
    if (!url.isValid()) return std::nullopt;
    ParsedLink link{url.path(QUrl::FullyDecoded), std::nullopt};
    const QUrlQuery query(url.query(QUrl::FullyEncoded));
    for (const auto &[key, value] : query.queryItems(QUrl::FullyEncoded)) {
        QString k = key;
        k.replace(QLatin1Char('+'), QLatin1Char(' '));
        if (QUrl::fromPercentEncoding(k.toUtf8()) != QStringLiteral("code")) continue;
        QString v = value;
        // Plus signs are replaced before percent-decoding, so an encoded one survives: "+A1" trims
        // to "A1", but "%2BA1" becomes "+A1" and fails isValidCode.
        v.replace(QLatin1Char('+'), QLatin1Char(' '));
        link.code = QUrl::fromPercentEncoding(v.toUtf8()).trimmed();
        // The first code parameter wins, even when it is empty; later ones are not read.
        break;
    }
    return link;
}

bool isOrderPath(const QString &path) {
    return path.endsWith(QStringLiteral("/goi-mon")) || path.endsWith(QStringLiteral("/goi-mon/"));
}

// A code that fails the check is dropped: "/qr_order?code=a.b" gives StaffQueue with an empty
// code.
GuestLink::Page orderPageOr(const std::optional<QString> &code, GuestLink::Page::Kind otherwise) {
    if (code && GuestLink::isValidCode(*code)) return {GuestLink::Page::Kind::CustomerOrder, *code};
    return {otherwise, {}};
}

}  // namespace

bool GuestLink::isValidCode(const QString &code) {
    if (code.isEmpty() || code.size() > 64) return false;
    for (QChar c : code) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_' || u == '-';
        if (!ok) return false;
    }
    return true;
}

GuestLink::Page GuestLink::customerLaunchPage(const QString &initialRouteName) {
    const auto link = parse(initialRouteName);
    if (!link || !isOrderPath(link->path)) return {};
    return orderPageOr(link->code, Page::Kind::InvalidLink);
}

GuestLink::Page GuestLink::generateRoute(const QString &routeName) {
    const auto link = parse(routeName);
    if (!link) return {};
    if (isOrderPath(link->path)) return orderPageOr(link->code, Page::Kind::InvalidLink);
    if (link->path == QStringLiteral("/qr_order") || link->path.endsWith(QStringLiteral("/qr_order")))
        return orderPageOr(link->code, Page::Kind::StaffQueue);
    return {};
}
