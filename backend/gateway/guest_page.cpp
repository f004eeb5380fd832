/*
 * Answers GET and HEAD requests for the guest page from a fixed table of Qt resources. serve()
 * splits the path with one pattern, then picks a redirect, a table entry or settings built on the
 * spot; no value leaves the request to the caller. Redirects, files that open and settings pass
 * through withCommonHeaders() last. Nothing from one request is kept for the next.
 */
#include "backend/gateway/guest_page.h"

#include <QFile>
#include <QJsonObject>
#include <QRegularExpression>

namespace guest_page {

namespace {

struct Asset {
    const char *name;
    const char *type;
};

// Everything the page is made of; any other name under the page is unknown.
constexpr Asset kAssets[] = {
    {"index.html", "text/html; charset=utf-8"},
    {"app.js", "text/javascript; charset=utf-8"},
    {"sha256.js", "text/javascript; charset=utf-8"},
    {"style.css", "text/css; charset=utf-8"},
};

void addHeader(HttpReply &reply, const char *name, const char *value) {
    reply.headers.append(qMakePair(QByteArray(name), QByteArray(value)));
}

HttpReply withCommonHeaders(HttpReply reply) {
    // The page and its answers are never framed by another site and never guessed at.
    addHeader(reply, "X-Content-Type-Options", "nosniff");
    addHeader(reply, "X-Frame-Options", "DENY");
    addHeader(reply, "Referrer-Policy", "no-referrer");
    return reply;
}

// The name comes from kAssets, never from the request, so a client cannot choose what is opened.
HttpReply asset(const Asset &a) {
    QFile file(QStringLiteral(":/guest_page/") + QLatin1String(a.name));
    if (!file.open(QIODevice::ReadOnly)) return HttpReply::empty(404);
    HttpReply reply;
    reply.status = 200;
    reply.body = file.readAll();
    // Assigning replaces the whole header list, so this has to come before any addHeader() call.
    reply.headers = {{"Content-Type", a.type}, {"Cache-Control", "no-cache"}};
    if (qstrcmp(a.name, "index.html") == 0)
        addHeader(reply, "Content-Security-Policy",
                  "default-src 'self'; img-src 'self' https: http: data:; script-src 'self'; "
                  "style-src 'self'; connect-src 'self'; frame-ancestors 'none'; base-uri 'none'");
    return withCommonHeaders(reply);
}

HttpReply movedTo(const QString &path, const QByteArray &rawQuery) {
    HttpReply reply;
    reply.status = 302;
    QByteArray location = path.toUtf8();
    // With the query t=5, /pos/qr_order becomes /pos/goi-mon/?t=5; the query is still
    // percent-encoded and goes in as it came.
    if (!rawQuery.isEmpty()) location += '?' + rawQuery;
    reply.headers = {{"Location", location}};
    return withCommonHeaders(reply);
}

}  // namespace

std::optional<HttpReply> serve(const GatewayRequest &request, const QString &anonKey) {
    // For /pos/goi-mon/app.js the groups are "/pos", "goi-mon", "/app.js" and "app.js"; a further
    // slash after that matches nothing.
    static const QRegularExpression pattern(QStringLiteral("^(/pos)?/(goi-mon|qr_order)(/([^/]*))?$"));
    const QRegularExpressionMatch m = pattern.match(request.path);
    if (!m.hasMatch()) return std::nullopt;
    if (request.method != "GET" && request.method != "HEAD") return std::nullopt;
    const QString prefix = m.captured(1);
    const QString page = prefix + QStringLiteral("/goi-mon/");
    const bool slash = m.capturedLength(3) > 0;
    const QString file = m.captured(4);
    if (m.captured(2) == QLatin1String("qr_order")) {
        if (!file.isEmpty()) return std::nullopt;
        return movedTo(page, request.rawQuery);
    }
    // Browsers resolve relative links against the last slash, so without it a link to app.js would
    // miss /goi-mon/.
    if (!slash) return movedTo(page, request.rawQuery);
    // Relies on index.html staying the first table entry.
    if (file.isEmpty()) return asset(kAssets[0]);
    if (file == QLatin1String("config.json")) {
        const QJsonObject config{{"anon_key", anonKey},
                                 {"rpc_path", QStringLiteral("/supabase/rest/v1/rpc/")},
                                 {"ticket_path", QStringLiteral("/api/auth/qr-ticket")}};
        HttpReply reply = HttpReply::json(200, config);
        addHeader(reply, "Cache-Control", "no-store");
        return withCommonHeaders(reply);
    }
    // Asking for index.html by name gets no value, so the page has one address per prefix.
    for (const Asset &a : kAssets)
        if (file == QLatin1String(a.name) && qstrcmp(a.name, "index.html") != 0) return asset(a);
    return std::nullopt;
}

bool isGuestFunction(const QString &name) {
    static const QStringList names = {QStringLiteral("get_qr_menu_v4"), QStringLiteral("get_qr_channel_info_v4"),
                                      QStringLiteral("submit_qr_order_v4"), QStringLiteral("get_qr_request_status_v4")};
    return names.contains(name);
}

}  // namespace guest_page
