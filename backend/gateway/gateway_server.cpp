/*
 * Listens for the shop's clients and, when enabled, for guests' phones, and sends each request to
 * the part that answers it. A listener hands the request to a worker thread, which calls route, or
 * routeGuest first for a guest, and sends back the reply. Web sockets leave this path and live on
 * the realtime thread with the hub. The constructor builds the parts, start loads the catalog and
 * opens the listeners, and the destructor takes things down in a set order. Workers share the
 * pool, the authenticator and the catalog.
 */
#include "backend/gateway/gateway_server.h"
#include "backend/gateway/tulix_chat_function.h"

#include "backend/gateway/guest_page.h"
#include "backend/gateway/rest_error.h"
#include "backend/pg/caller_transaction.h"
#include "backend/realtime/realtime_hub.h"
#include "backend/storage/storage_service.h"
#include "core/clock/clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QUrlQuery>
#include <QWebSocket>

Q_LOGGING_CATEGORY(lcGateway, "melvora.backend")

namespace {

// The prefixes that end in a slash leave a bare name after cutting, as in orders for a table;
// those without one leave the slash to what follows, as in /object/a.png for storage. The handlers
// count on that difference.
const QString kRest = QStringLiteral("/supabase/rest/v1/");
const QString kFunctions = QStringLiteral("/supabase/functions/v1/");
const QString kRealtime = QStringLiteral("/supabase/realtime/v1");
const QString kStorage = QStringLiteral("/supabase/storage/v1");
const QString kAuth = QStringLiteral("/api/auth/");
const QString kInstaller = QStringLiteral("/download/MelvoraPOS-latest.exe");
const qint64 kAnonymousBodyBytes = 64 * 1024;

// The shop's certificate chain and key as a listener's TLS; nullopt with *why when either is unusable.
std::optional<QSslConfiguration> listenerTls(const QString &certificatePath, const QString &keyPath, QString *why) {
    const QList<QSslCertificate> chain = QSslCertificate::fromPath(certificatePath, QSsl::Pem);
    if (chain.isEmpty() || chain.first().isNull()) {
        *why = QStringLiteral("no certificate in ") + certificatePath;
        return std::nullopt;
    }
    QFile keyFile(keyPath);
    if (!keyFile.open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("cannot read ") + keyPath;
        return std::nullopt;
    }
    const QByteArray pem = keyFile.readAll();
    QSslKey key;
    // QSslKey must be told the algorithm and gives a null key when the PEM is of another kind, so
    // RSA is tried first and then EC.
    for (QSsl::KeyAlgorithm algorithm : {QSsl::Rsa, QSsl::Ec}) {
        key = QSslKey(pem, algorithm, QSsl::Pem, QSsl::PrivateKey);
        if (!key.isNull()) break;
    }
    if (key.isNull()) {
        *why = QStringLiteral("no private key in ") + keyPath;
        return std::nullopt;
    }
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificateChain(chain);
    tls.setPrivateKey(key);
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    tls.setProtocol(QSsl::TlsV1_2OrLater);
    return tls;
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

HttpReply payloadTooLarge() {
    QJsonObject o;
    o.insert(QStringLiteral("statusCode"), QStringLiteral("413"));
    o.insert(QStringLiteral("error"), QStringLiteral("Payload too large"));
    o.insert(QStringLiteral("message"), QStringLiteral("The object exceeded the maximum allowed size"));
    return HttpReply::json(413, o);
}

}  // namespace

GatewayServer::GatewayServer(const GatewaySettings &settings, const GatewaySecrets &secrets, const QString &conninfo,
                             QObject *parent)
    : QObject(parent),
      m_settings(settings),
      m_codec(secrets.jwtSecret),
      m_authenticator(m_codec, secrets.anonKey),
      m_pool(conninfo, settings.poolSize),
      m_rest(m_pool),
      m_auth(m_pool, m_authenticator),
      m_drive(m_pool, settings.drive),
      m_anonKey(secrets.anonKey) {
    m_auth.setQrHumanCheckToken(settings.qrHumanCheckToken);
    // The handlers capture this and use the server's members when a request comes, so they mustn't
    // outlive it.
    m_functions.add(QStringLiteral("tulix-chat"), [this](const GatewayRequest &request, const RequestAuth &auth) {
        return tulixChatFunction(m_pool, m_answerEngine, request, auth);
    });
    m_functions.add(QStringLiteral("drive-photo-upload"),
                    [this](const GatewayRequest &request, const RequestAuth &auth) { return m_drive.upload(request, auth); });
    m_functions.add(QStringLiteral("drive-photo-cleanup"),
                    [this](const GatewayRequest &request, const RequestAuth &auth) { return m_drive.cleanup(request, auth); });
    // Made without a parent, because Qt won't move an object that has one to another thread. From
    // the move on it belongs to the realtime thread, which is why start and the destructor reach
    // it through invokeMethod.
    m_hub = std::make_unique<RealtimeHub>(conninfo,
                                          [this](const QString &token) { return m_authenticator.verify(token); });
    m_hub->setLimits({settings.maxChannelsPerSocket, 1024 * 1024});
    m_realtimeThread = std::make_unique<QThread>();
    m_realtimeThread->setObjectName(QStringLiteral("realtime"));
    m_hub->moveToThread(m_realtimeThread.get());
    m_realtimeThread->start();
    // The role settings are looked up when storage asks for them, not here, as start hasn't loaded
    // the catalog yet.
    m_storage = std::make_unique<StorageService>(
        m_pool, QDir(settings.dataDir).filePath(QStringLiteral("storage")),
        [this](const QByteArray &role) { return m_rest.catalog()->roleSettings().of(role); });
    // One worker for each pooled connection: with a pool of 8, a ninth request at the same time
    // waits for a worker. An expiry of -1 keeps idle threads alive.
    m_workers.setMaxThreadCount(settings.poolSize);
    m_workers.setExpiryTimeout(-1);

    HttpLimits limits;
    limits.maxHeaderBytes = settings.maxHeaderBytes;
    limits.maxBodyBytes = settings.maxBodyBytes;
    limits.headerTimeoutMs = settings.headerTimeoutMs;
    limits.bodyTimeoutMs = settings.bodyTimeoutMs;
    limits.idleTimeoutMs = settings.idleTimeoutMs;
    limits.maxConnectionsPerAddress = settings.maxConnectionsPerAddress;
    m_http = std::make_unique<HttpServer>(limits, [this](GatewayRequest request, HttpServer::Respond respond) {
        // Moves the request and its answer function off the listener, so a slow query holds up a
        // worker instead. route turns the standard exceptions of its handlers into replies, so
        // that respond is still reached.
        m_workers.start([this, request = std::move(request), respond = std::move(respond)] {
            const qint64 started = Clock::nowMs();
            HttpReply reply = route(request);
            // The path only: query strings carry filter values and, on some clients, keys.
            qCInfo(lcGateway).noquote() << request.method << request.path << reply.status << (Clock::nowMs() - started)
                                        << "ms";
            respond(std::move(reply));
        });
    });
    // A caller without a token of its own (the guest page, sign-in, registration) has nothing
    // to send that is larger than a cart, so its bodies stay small outside storage.
    m_http->setBodyLimit([anonKey = secrets.anonKey](const GatewayRequest &head) -> std::optional<qint64> {
        if (head.path.startsWith(kStorage + QLatin1Char('/')))
            return StorageService::uploadLimit(head.method, head.path.mid(kStorage.size()));
        // The bearer wins over the apikey header, as in the realtime and storage routes. This only
        // picks a size: no token or the anonymous key gets 64 KiB, and another token gets no
        // special limit here.
        QString token = bearerToken(head);
        if (token.isEmpty()) token = QString::fromLatin1(head.header("apikey")).trimmed();
        if (token.isEmpty() || token == anonKey) return kAnonymousBodyBytes;
        return std::nullopt;
    });
    // Sockets come upgraded on the hub's thread and stay there.
    m_http->setWebSocketThread(m_realtimeThread.get());
    // Direct, so the slot runs where the signal is emitted instead of being queued to this
    // object's thread, which isn't the one that owns the socket.
    connect(m_http.get(), &HttpServer::newWebSocket, this, &GatewayServer::onWebSocket, Qt::DirectConnection);

    if (settings.guestEnabled) {
        m_guestHttp = std::make_unique<HttpServer>(limits, [this](GatewayRequest request, HttpServer::Respond respond) {
            m_workers.start([this, request = std::move(request), respond = std::move(respond)]() mutable {
                const qint64 started = Clock::nowMs();
                const QString path = request.path;
                const QByteArray method = request.method;
                HttpReply reply = routeGuest(std::move(request));
                qCInfo(lcGateway).noquote() << "guest" << method << path << reply.status << (Clock::nowMs() - started)
                                            << "ms";
                respond(std::move(reply));
            });
        });
        m_guestHttp->setWebSocketsAllowed(false);
        m_guestHttp->setBodyLimit([](const GatewayRequest &) -> std::optional<qint64> { return kAnonymousBodyBytes; });
    }
}

GatewayServer::~GatewayServer() {
    if (m_expiry) m_expiry->cancel();
    m_http.reset();  // no new requests
    // Workers end before the hub goes, because routeRealtime calls into it from a worker.
    m_workers.waitForDone();
    // The hub ends on its own thread, its sockets and timers with it.
    RealtimeHub *hub = m_hub.release();
    // The hub was released first so that m_hub doesn't delete it a second time. The blocking call
    // needs the realtime thread's event loop, so quit comes after it, and the destructor mustn't
    // run on that thread itself, where it would wait for ever.
    QMetaObject::invokeMethod(hub, [hub] { delete hub; }, Qt::BlockingQueuedConnection);
    m_realtimeThread->quit();
    m_realtimeThread->wait();
}

// Gives the main listener's port, or 0 with the reason in *error if the caller passed one. The
// catalog, the watched tokens and the hub come before the listeners, so the first request finds
// them ready.
quint16 GatewayServer::start(QString *error) {
    try {
        m_rest.reloadCatalog();
        PgPool::Lease db = m_pool.acquire();
        const PgQueryResult r = db.exec("SELECT access_jti, expires_at FROM app_auth.unused_access_tokens()");
        // Tokens given out earlier and not used yet are watched again, so a restart doesn't lose
        // track of their first use.
        for (int i = 0; i < r.rows(); ++i) m_authenticator.watchFirstUse(r.text(i, 0), r.text(i, 1).toLongLong());
    } catch (const PgError &e) {
        if (error) *error = QStringLiteral("database: ") + e.message;
        return 0;
    }
    QString hubError;
    bool hubStarted = false;
    // Runs on the hub's thread while this one waits, so the two locals it writes through
    // references are still alive.
    QMetaObject::invokeMethod(m_hub.get(), [this, &hubError, &hubStarted] { hubStarted = m_hub->start(&hubError); },
                              Qt::BlockingQueuedConnection);
    if (!hubStarted) {
        if (error) *error = QStringLiteral("realtime: ") + hubError;
        return 0;
    }
    const QHostAddress address = m_settings.host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0
                                     ? QHostAddress(QHostAddress::LocalHost)
                                     : QHostAddress(m_settings.host);
    quint16 port = 0;
    // No certificate set means plain HTTP; one that is set but can't be used stops the start
    // instead of falling back to it.
    if (m_settings.certificate.isEmpty()) {
        port = m_http->listen(address, m_settings.port);
    } else {
        QString why;
        const std::optional<QSslConfiguration> tls = listenerTls(m_settings.certificate, m_settings.key, &why);
        if (!tls) {
            if (error) *error = why;
            return 0;
        }
        port = m_http->listenTls(address, m_settings.port, *tls);
    }
    if (port != 0 && m_guestHttp && !startGuest(error)) return 0;
    // Starts only once the listeners are up. The destructor cancels it because the callback uses
    // this object.
    if (port != 0) m_expiry = Clock::periodic(std::chrono::seconds(30), [this] { expireGuestRequests(); });
    if (port == 0 && error) *error = QStringLiteral("cannot listen on %1:%2").arg(m_settings.host).arg(m_settings.port);
    return port;
}

bool GatewayServer::startGuest(QString *error) {
    const QHostAddress address = m_settings.guestHost.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0
                                     ? QHostAddress(QHostAddress::LocalHost)
                                     : QHostAddress(m_settings.guestHost);
    const auto fail = [&](const QString &why) {
        if (error) *error = QStringLiteral("guest listener: ") + why;
        return false;
    };
    if (m_settings.guestCertificate.isEmpty()) {
        m_guestPort = m_guestHttp->listen(address, m_settings.guestPort);
    } else {
        QString why;
        const std::optional<QSslConfiguration> tls = listenerTls(m_settings.guestCertificate, m_settings.guestKey, &why);
        if (!tls) return fail(why);
        m_guestPort = m_guestHttp->listenTls(address, m_settings.guestPort, *tls);
    }
    if (m_guestPort == 0) return fail(QStringLiteral("cannot listen on %1:%2").arg(m_settings.guestHost).arg(m_settings.guestPort));
    return true;
}

// Only what the page needs reaches the back end from a phone, and always as the anonymous
// caller: a staff token that arrives here is dropped, so no staff function answers it.
HttpReply GatewayServer::routeGuest(GatewayRequest request) {
    if (std::optional<HttpReply> page = guest_page::serve(request, m_anonKey)) return std::move(*page);
    const QString &path = request.path;
    const bool ticket = path == kAuth + QLatin1String("qr-ticket");
    // The text rpc/ is four characters long, so the name starts four after the prefix:
    // /supabase/rest/v1/rpc/abc gives abc. Tables, storage and the other routes get 404 here.
    const bool guestRpc = path.startsWith(kRest + QLatin1String("rpc/")) &&
                          guest_page::isGuestFunction(path.mid(kRest.size() + 4));
    if (!ticket && !guestRpc) return notFound();
    // With the one header removed and the other overwritten, route sees the anonymous key whatever
    // the phone sent. The request was taken by value, so it may be changed, and path stays good
    // because only the headers are touched.
    request.headers.remove("authorization");
    request.headers.insert("apikey", m_anonKey.toUtf8());
    return route(request);
}

void GatewayServer::onWebSocket(QWebSocket *socket) {
    std::unique_ptr<QWebSocket> owned(socket);
    const QUrl url = owned->requestUrl();
    if (url.path() == kRealtime + QLatin1String("/websocket")) {
        qCDebug(lcGateway) << "websocket" << url.path();
        m_hub->handleConnection(std::move(owned), url);
    } else {
        owned->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("unknown path"));
        // deleteLater waits for the event loop, so the socket isn't destroyed while the signal
        // that delivered it is still being handled.
        owned.release()->deleteLater();
    }
}

// Matches by path and passes on what follows the prefix; handlers are free to throw. A RestError
// carries its own reply, a PgError is logged and translated, and another standard exception gives
// a 500 whose text says nothing of the cause, which goes to the log.
HttpReply GatewayServer::route(const GatewayRequest &request) {
    const QString &path = request.path;
    try {
        if (path.startsWith(kRest)) return routeRest(request, path.mid(kRest.size()));
        if (path.startsWith(kFunctions)) return routeFunction(request, path.mid(kFunctions.size()));
        if (path.startsWith(kRealtime + QLatin1Char('/'))) return routeRealtime(request, path.mid(kRealtime.size()));
        // The slash is tested so that a longer word in place of v1 doesn't count as storage; the
        // bare path passes with an empty rest.
        if (path == kStorage || path.startsWith(kStorage + QLatin1Char('/')))
            return routeStorage(request, path.mid(kStorage.size()));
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

// The first request with the store token of a refresh pair marks the pair used before it is
// served, so that its predecessor is never answered again after this.
// Guest requests nobody took in time become 'expired' even when no guest function runs.
void GatewayServer::expireGuestRequests() {
    // Runs from the timer, with no request to answer, so a database error is logged and the next
    // round, 30 seconds later, tries again.
    try {
        PgPool::Lease db = m_pool.acquire();
        db.exec("SELECT app_gateway.expire_qr_requests()");
    } catch (const PgError &e) {
        qCWarning(lcGateway).noquote() << "expiring guest requests failed:" << e.message;
    }
}

void GatewayServer::recordFirstUse(const RequestAuth &auth) {
    if (auth.firstUseJti.isEmpty()) return;
    PgPool::Lease db = m_pool.acquire();
    db.exec("SELECT app_auth.note_access_use($1)", {auth.firstUseJti.toUtf8()});
    // The watch is dropped only after the database has noted the use. If the statement throws, the
    // request fails and this line isn't reached, so a later request can try again.
    m_authenticator.watchedUseRecorded(auth.firstUseJti);
}

HttpReply GatewayServer::routeRest(const GatewayRequest &request, const QString &sub) {
    // Authentication comes before the name is looked at. In routeFunction the name comes first,
    // and an unknown one gets 404 without it.
    const RequestAuth auth = m_authenticator.authenticate(request);
    recordFirstUse(auth);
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
    recordFirstUse(auth);
    return (*handler)(request, auth);
}

HttpReply GatewayServer::routeRealtime(const GatewayRequest &request, const QString &sub) {
    if (sub != QLatin1String("/api/broadcast")) return notFound();
    if (request.method != "POST") return HttpReply::json(405, QByteArrayLiteral(R"({"message":"Method not allowed"})"));
    QString token = bearerToken(request);
    if (token.isEmpty()) token = QString::fromLatin1(request.header("apikey")).trimmed();
    // A missing or refused token doesn't end the request here; the hub gets no claims and decides
    // the answer.
    const std::optional<RequestAuth> auth = token.isEmpty() ? std::nullopt : m_authenticator.check(token, nullptr);
    if (auth) recordFirstUse(*auth);
    const RealtimeHub::HttpAnswer answer =
        m_hub->handleHttpBroadcast(auth ? std::optional(auth->claims) : std::nullopt, request.body);
    HttpReply reply = HttpReply::json(answer.status, answer.body);
    // The headers json() set describe a body, so they go when there is none.
    if (answer.body.isEmpty()) reply.headers.clear();
    return reply;
}

HttpReply GatewayServer::routeStorage(const GatewayRequest &request, const QString &sub) {
    // A bearer that is present must be valid; the anonymous key (or none) reads public objects
    // and makes the uploads the buckets allow without a store.
    std::optional<QJsonObject> claims;
    QString token = bearerToken(request);
    if (token.isEmpty()) token = QString::fromLatin1(request.header("apikey")).trimmed();
    if (!token.isEmpty()) {
        QString why;
        const auto auth = m_authenticator.check(token, &why);
        if (!auth) return storageUnauthorized(why);
        recordFirstUse(*auth);
        // The anonymous key leaves claims empty, so storage sees the same as with no token at all.
        if (!auth->anonymous()) claims = auth->claims;
    }
    // Measured on the body that came, with the same uploadLimit that the body-limit callback asks
    // on the head. No limit for this method and path means no test.
    if (const std::optional<qint64> limit = StorageService::uploadLimit(request.method, sub);
        limit && request.body.size() > *limit)
        return payloadTooLarge();
    QList<QPair<QByteArray, QByteArray>> headers;
    for (auto it = request.headers.constBegin(); it != request.headers.constEnd(); ++it)
        headers.append({it.key(), it.value()});
    const QUrlQuery query(QString::fromUtf8(request.rawQuery));
    return storageAnswer(m_storage->handle(request.method, sub, query, headers, request.body, claims, request.clientAddress));
}

HttpReply GatewayServer::versions(const GatewayRequest &request) {
    if (request.method != "GET") return notFound();
    const QUrlQuery query(QString::fromUtf8(request.rawQuery));
    const QString platform = query.queryItemValue(QStringLiteral("platform"), QUrl::FullyDecoded).trimmed().toLower();
    // No platform, or one without a version, answers 200 with data null rather than 404.
    QByteArray row = "null";
    if (!platform.isEmpty()) {
        // Acts as the anon role, so the database's own rules for that role decide which versions
        // can be seen.
        PgCaller caller;
        caller.role = "anon";
        caller.claims = R"({"role":"anon"})";
        caller.headers = requestHeadersJson(request);
        caller.settings = m_rest.catalog()->roleSettings().of(caller.role);
        PgPool::Lease db = m_pool.acquire();
        CallerTransaction tx(db, &caller, true);
        // The highest build number wins, then the newest row; versions without a number come last.
        const PgQueryResult r =
            std::move(tx.run({{"SELECT to_json(v)::text FROM public.app_versions v WHERE v.platform = $1 "
                               "ORDER BY v.build_number DESC NULLS LAST, v.created_at DESC LIMIT 1",
                               {platform.toUtf8()}, true}},
                             true)
                          .front());
        if (r.rows() > 0) row = r.bytes(0, 0);
    }
    return HttpReply::json(200, "{\"data\":" + row + '}');
}

HttpReply GatewayServer::download(const GatewayRequest &request) {
    if (request.method != "GET") return notFound();
    // Looked for at each request, so an installer put there later is served without a restart, and
    // one that is gone gives 404.
    if (m_settings.installerPath.isEmpty() || !QFileInfo(m_settings.installerPath).isFile()) return notFound();
    HttpReply reply;
    reply.filePath = m_settings.installerPath;
    reply.headers = {{"Content-Type", "application/octet-stream"},
                     {"Content-Disposition", "attachment; filename=\"MelvoraPOS-latest.exe\""}};
    return reply;
}
