#pragma once

#include "core/clock/clock.h"

#include <QObject>
#include <QThread>
#include <QThreadPool>
#include <memory>

#include "backend/gateway/auth_endpoints.h"
#include "backend/gateway/drive_photo_functions.h"
#include "backend/gateway/edge_function_registry.h"
#include "backend/gateway/gateway_secrets.h"
#include "backend/gateway/gateway_settings.h"
#include "backend/gateway/http_server.h"
#include "backend/gateway/jwt_codec.h"
#include "backend/gateway/request_auth.h"
#include "backend/gateway/rest_handler.h"
#include "backend/gateway/tulix_chat_function.h"
#include "backend/pg/pg_pool.h"

class QWebSocket;
class RealtimeHub;
class StorageService;

// The back end's one HTTP and WebSocket front. Sockets, parsing and the realtime hub live on
// the thread that made it; every request's database work runs on a pool of worker threads (one
// per database connection), so a slow request holds up only itself.
//   /supabase/rest/v1/...        PostgREST tables and rpc        (RestHandler)
//   /supabase/functions/v1/<n>   server functions                 (EdgeFunctionRegistry)
//   /supabase/realtime/v1/...    WebSocket and HTTP broadcast     (RealtimeHub)
//   /supabase/storage/v1/...     files                            (StorageService)
//   /api/auth/*, /api/versions, /download/MelvoraPOS-latest.exe   (maker's endpoints)
// A second listener, when the settings enable it, serves guests' phones: the ordering page, the
// guest server functions (always as the anonymous caller) and /api/auth/qr-ticket; nothing else.
class GatewayServer : public QObject {
    Q_OBJECT
public:
    // `conninfo` is the gateway's own login (settings.conninfo is the migrations' one).
    GatewayServer(const GatewaySettings &settings, const GatewaySecrets &secrets, const QString &conninfo,
                  QObject *parent = nullptr);
    ~GatewayServer() override;

    // Reads the catalogue, starts the realtime hub and listens; the port actually bound, or 0
    // with *error set.
    quint16 start(QString *error);

    // Handlers must be safe to call from several threads at once.
    EdgeFunctionRegistry &functions() { return m_functions; }
    const RequestAuthenticator &authenticator() const { return m_authenticator; }

    // The routing of one request, without sockets; safe from any thread.
    HttpReply route(const GatewayRequest &request);
    // The same for the guest listener.
    HttpReply routeGuest(GatewayRequest request);

    // The guest listener's port after start (0: none) and whether it speaks TLS.
    quint16 guestPort() const { return m_guestPort; }
    bool guestTls() const { return !m_settings.guestCertificate.isEmpty(); }

private:
    HttpReply routeRest(const GatewayRequest &request, const QString &sub);
    HttpReply routeFunction(const GatewayRequest &request, const QString &name);
    HttpReply routeRealtime(const GatewayRequest &request, const QString &sub);
    HttpReply routeStorage(const GatewayRequest &request, const QString &sub);
    HttpReply versions(const GatewayRequest &request);
    HttpReply download(const GatewayRequest &request);
    void recordFirstUse(const RequestAuth &auth);
    void expireGuestRequests();
    void onWebSocket(QWebSocket *socket);  // on the realtime thread
    bool startGuest(QString *error);

    GatewaySettings m_settings;
    JwtCodec m_codec;
    RequestAuthenticator m_authenticator;
    PgPool m_pool;
    RestHandler m_rest;
    AuthEndpoints m_auth;
    EdgeFunctionRegistry m_functions;
    LocalTulixAnswerEngine m_answerEngine;
    DrivePhotoFunctions m_drive;
    // The hub and its sockets have a thread of their own, so that a burst of REST requests on
    // the HTTP thread never holds a change back.
    std::unique_ptr<QThread> m_realtimeThread;
    std::unique_ptr<RealtimeHub> m_hub;  // lives on m_realtimeThread
    std::unique_ptr<StorageService> m_storage;
    std::unique_ptr<HttpServer> m_http;
    std::unique_ptr<HttpServer> m_guestHttp;
    quint16 m_guestPort = 0;
    QString m_anonKey;
    QThreadPool m_workers;
    ClockTimerPtr m_expiry;
};
