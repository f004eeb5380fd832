#include "gateway_server.h"

#include "db_transaction.h"
#include "rest_error.h"

#include "backend/realtime/realtime_hub.h"
#include "backend/storage/storage_service.h"
#include "core/clock/clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QTcpSocket>
#include <QUrlQuery>
#include <QWebSocket>

Q_LOGGING_CATEGORY(lcGateway, "melvora.backend")

namespace {

const QString kRest = QStringLiteral("/supabase/rest/v1/");
const QString kFunctions = QStringLiteral("/supabase/functions/v1/");
const QString kRealtime = QStringLiteral("/supabase/realtime/v1");
const QString kStorage = QStringLiteral("/supabase/storage/v1");
const QString kAuth = QStringLiteral("/api/auth/");
const QString kInstaller = QStringLiteral("/download/MelvoraPOS-latest.exe");

QByteArray methodName(QHttpServerRequest::Method m) {
    switch (m) {
    case QHttpServerRequest::Method::Get: return "GET";
    case QHttpServerRequest::Method::Put: return "PUT";
    case QHttpServerRequest::Method::Delete: return "DELETE";
    case QHttpServerRequest::Method::Post: return "POST";
    case QHttpServerRequest::Method::Head: return "HEAD";
    case QHttpServerRequest::Method::Options: return "OPTIONS";
    case QHttpServerRequest::Method::Patch: return "PATCH";
    default: return "UNKNOWN";
    }
}

GatewayRequest toGatewayRequest(const QHttpServerRequest &r) {
    GatewayRequest g;
    g.method = methodName(r.method());
    g.path = r.url().path();
    g.rawQuery = r.url().query(QUrl::FullyEncoded).toUtf8();
    for (const auto &[name, value] : r.headers()) {
        const QByteArray key = name.toLower();
        auto it = g.headers.find(key);
        if (it == g.headers.end()) g.headers.insert(key, value);
        else *it += ", " + value;
    }
    g.body = r.body();
    return g;
}

HttpReply notFound() {
    QJsonObject o;
    o.insert(QStringLiteral("success"), false);
    o.insert(QStringLiteral("error"), QStringLiteral("NOT_FOUND"));
    o.insert(QStringLiteral("message"), QStringLiteral("Không tìm thấy"));
    return HttpReply::json(404, o);
}

HttpReply storageAnswer(const StorageService::StorageAnswer &a) {
    HttpReply r;
    r.status = a.status;
    r.headers = a.headers;
    r.body = a.body;
    return r;
}

HttpReply storageUnauthorized(const QString &why) {
    QJsonObject o;
    o.insert(QStringLiteral("statusCode"), QStringLiteral("401"));
    o.insert(QStringLiteral("error"), QStringLiteral("Unauthorized"));
    o.insert(QStringLiteral("message"), why);
    return HttpReply::json(401, o);
}

RequestAuth anonymousCaller() {
    return RequestAuth{QStringLiteral("anon"), QJsonObject{{QStringLiteral("role"), QStringLiteral("anon")}},
                       QByteArrayLiteral(R"({"role":"anon"})")};
}

}  // namespace

GatewayServer::GatewayServer(const GatewaySettings &settings, const GatewaySecrets &secrets, QObject *parent)
    : QAbstractHttpServer(parent),
      m_settings(settings),
      m_codec(secrets.jwtSecret),
      m_authenticator(m_codec, secrets.anonKey),
      m_pool(settings.conninfo, settings.poolSize),
      m_rest(m_pool, m_catalog),
      m_auth(m_pool, m_codec) {
    m_hub = std::make_unique<RealtimeHub>(
        settings.conninfo, [this](const QString &token) { return m_authenticator.verify(token); }, this);
    m_storage = std::make_unique<StorageService>(settings.conninfo,
                                                 QDir(settings.dataDir).filePath(QStringLiteral("storage")));
    connect(this, &QAbstractHttpServer::newWebSocketConnection, this, &GatewayServer::onWebSocket);
}

GatewayServer::~GatewayServer() = default;

quint16 GatewayServer::start(QString *error) {
    try {
        m_rest.reloadCatalog();
    } catch (const PgError &e) {
        if (error) *error = QStringLiteral("database: ") + e.message;
        return 0;
    }
    QString hubError;
    if (!m_hub->start(&hubError)) {
        if (error) *error = QStringLiteral("realtime: ") + hubError;
        return 0;
    }
    const QHostAddress address = m_settings.host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0
                                     ? QHostAddress(QHostAddress::LocalHost)
                                     : QHostAddress(m_settings.host);
    const quint16 port = listen(address, m_settings.port);
    if (port == 0 && error) *error = QStringLiteral("cannot listen on %1:%2").arg(m_settings.host).arg(m_settings.port);
    return port;
}

void GatewayServer::onWebSocket() {
    while (hasPendingWebSocketConnections()) {
        std::unique_ptr<QWebSocket> socket = nextPendingWebSocketConnection();
        if (!socket) continue;
        const QUrl url = socket->requestUrl();
        if (url.path() == kRealtime + QLatin1String("/websocket")) {
            qCDebug(lcGateway) << "websocket" << url.path();
            m_hub->handleConnection(std::move(socket), url);
        } else {
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("unknown path"));
            socket.release()->deleteLater();
        }
    }
}

bool GatewayServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) {
    // Qt offers an upgrade request here before its WebSocket server takes the socket over; it
    // must get no HTTP answer of ours (onWebSocket routes it).
    if (request.value("upgrade").compare("websocket", Qt::CaseInsensitive) == 0) return true;
    const qint64 started = Clock::nowMs();
    const GatewayRequest g = toGatewayRequest(request);
    const HttpReply reply = route(g, request.remoteAddress().toString());
    send(request, socket, reply);
    // The path only: query strings carry filter values and, on some clients, keys.
    qCInfo(lcGateway).noquote() << g.method << g.path << reply.status << (Clock::nowMs() - started) << "ms";
    return true;
}

void GatewayServer::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) {
    send(request, socket, notFound());
}

HttpReply GatewayServer::route(const GatewayRequest &request, const QString &clientIp) {
    const QString &path = request.path;
    try {
        if (path.startsWith(kRest)) return routeRest(request, path.mid(kRest.size()));
        if (path.startsWith(kFunctions)) return routeFunction(request, path.mid(kFunctions.size()));
        if (path.startsWith(kRealtime + QLatin1Char('/'))) return routeRealtime(request, path.mid(kRealtime.size()));
        if (path == kStorage || path.startsWith(kStorage + QLatin1Char('/')))
            return routeStorage(request, path.mid(kStorage.size()), clientIp);
        if (path.startsWith(kAuth)) return m_auth.handle(request, path.mid(kAuth.size()));
        if (path == QLatin1String("/api/versions")) return versions(request);
        if (path == kInstaller) return download(request);
        return notFound();
    } catch (const RestError &e) {
        return e.reply();
    } catch (const PgError &e) {
        qCWarning(lcGateway).noquote() << "database error" << e.sqlstate << e.message;
        return RestError::fromPg(e, true).reply();
    } catch (const std::exception &e) {
        qCWarning(lcGateway).noquote() << "request failed:" << e.what();
        return RestError(500, QStringLiteral("PGRST000"), QStringLiteral("Internal server error")).reply();
    }
}

HttpReply GatewayServer::routeRest(const GatewayRequest &request, const QString &sub) {
    const RequestAuth auth = m_authenticator.authenticate(request);
    if (sub.startsWith(QLatin1String("rpc/"))) {
        const QString name = sub.mid(4);
        if (name.isEmpty() || name.contains(QLatin1Char('/'))) throw RestError(404, QStringLiteral("PGRST202"),
                                                                               QStringLiteral("Could not find the function"));
        return m_rest.rpc(request, auth, name);
    }
    if (sub.isEmpty() || sub.contains(QLatin1Char('/')))
        throw RestError(404, QStringLiteral("PGRST205"),
                        QStringLiteral("Could not find the table 'public.%1' in the schema cache").arg(sub));
    return m_rest.table(request, auth, sub);
}

HttpReply GatewayServer::routeFunction(const GatewayRequest &request, const QString &name) {
    const EdgeFunctionRegistry::Handler *handler = m_functions.find(name);
    if (!handler) return EdgeFunctionRegistry::notFound();
    const RequestAuth auth = m_authenticator.authenticate(request);
    return (*handler)(request, auth);
}

HttpReply GatewayServer::routeRealtime(const GatewayRequest &request, const QString &sub) {
    if (sub != QLatin1String("/api/broadcast")) return notFound();
    if (request.method != "POST") return HttpReply::json(405, QByteArrayLiteral(R"({"message":"Method not allowed"})"));
    QString token = bearerToken(request);
    if (token.isEmpty()) token = QString::fromLatin1(request.header("apikey")).trimmed();
    const std::optional<QJsonObject> claims = token.isEmpty() ? std::nullopt : m_authenticator.verify(token);
    const RealtimeHub::HttpAnswer answer = m_hub->handleHttpBroadcast(claims, request.body);
    HttpReply reply = HttpReply::json(answer.status, answer.body);
    if (answer.body.isEmpty()) reply.headers.clear();
    return reply;
}

HttpReply GatewayServer::routeStorage(const GatewayRequest &request, const QString &sub, const QString &clientIp) {
    // A bearer that is present must be valid; the anonymous key (or none) reads public objects
    // and makes the uploads the buckets allow without a store.
    std::optional<QJsonObject> claims;
    QString token = bearerToken(request);
    if (token.isEmpty()) token = QString::fromLatin1(request.header("apikey")).trimmed();
    if (!token.isEmpty()) {
        QString why;
        const auto auth = m_authenticator.check(token, &why);
        if (!auth) return storageUnauthorized(why);
        if (!auth->anonymous()) claims = auth->claims;
    }
    QList<QPair<QByteArray, QByteArray>> headers;
    for (auto it = request.headers.constBegin(); it != request.headers.constEnd(); ++it)
        headers.append({it.key(), it.value()});
    const QUrlQuery query(QString::fromUtf8(request.rawQuery));
    return storageAnswer(m_storage->handle(request.method, sub, query, headers, request.body, claims, clientIp));
}

HttpReply GatewayServer::versions(const GatewayRequest &request) {
    if (request.method != "GET") return notFound();
    const QUrlQuery query(QString::fromUtf8(request.rawQuery));
    const QString platform = query.queryItemValue(QStringLiteral("platform"), QUrl::FullyDecoded).trimmed().toLower();
    QByteArray row = "null";
    if (!platform.isEmpty()) {
        const RequestAuth caller = anonymousCaller();
        PgPool::Lease db = m_pool.acquire();
        DbTransaction tx(db, &caller, true);
        const PgQueryResult r =
            std::move(tx.run({{"SELECT to_json(v)::text FROM public.app_versions v WHERE v.platform = $1 "
                               "ORDER BY v.build_number DESC NULLS LAST, v.created_at DESC LIMIT 1",
                               {platform.toUtf8()}}},
                             true)
                          .front());
        if (r.rows() > 0) row = r.bytes(0, 0);
    }
    return HttpReply::json(200, "{\"data\":" + row + '}');
}

HttpReply GatewayServer::download(const GatewayRequest &request) {
    if (request.method != "GET") return notFound();
    if (m_settings.installerPath.isEmpty() || !QFileInfo(m_settings.installerPath).isFile()) return notFound();
    HttpReply reply;
    reply.filePath = m_settings.installerPath;
    return reply;
}

void GatewayServer::send(const QHttpServerRequest &request, QTcpSocket *socket, const HttpReply &reply) {
    QHttpServerResponder responder = makeResponder(request, socket);
    const auto status = static_cast<QHttpServerResponder::StatusCode>(reply.status);
    if (!reply.filePath.isEmpty()) {
        // Qt streams the file in chunks as the socket drains and deletes it afterwards.
        auto *file = new QFile(reply.filePath);
        if (file->open(QIODevice::ReadOnly)) {
            responder.write(file, {{"Content-Type", "application/octet-stream"},
                                   {"Content-Disposition", "attachment; filename=\"MelvoraPOS-latest.exe\""}});
            return;
        }
        delete file;
        const HttpReply missing = notFound();
        responder.write(missing.body, {{"Content-Type", "application/json; charset=utf-8"}},
                        QHttpServerResponder::StatusCode::NotFound);
        return;
    }
    responder.writeStatusLine(status);
    for (const auto &[name, value] : reply.headers) responder.writeHeader(name, value);
    responder.writeHeader("Content-Length", QByteArray::number(reply.body.size()));
    responder.writeBody(reply.body);
}
