#pragma once

#include <QAbstractHttpServer>
#include <memory>

#include "auth_endpoints.h"
#include "edge_function_registry.h"
#include "gateway_secrets.h"
#include "gateway_settings.h"
#include "jwt_codec.h"
#include "pg_pool.h"
#include "request_auth.h"
#include "rest_handler.h"
#include "schema_catalog.h"

class RealtimeHub;
class StorageService;

// The back end's one HTTP and WebSocket front: every path and method is routed here, one
// request at a time on the event loop.
//   /supabase/rest/v1/...        PostgREST tables and rpc        (RestHandler)
//   /supabase/functions/v1/<n>   server functions                 (EdgeFunctionRegistry)
//   /supabase/realtime/v1/...    WebSocket and HTTP broadcast     (RealtimeHub)
//   /supabase/storage/v1/...     files                            (StorageService)
//   /api/auth/*, /api/versions, /download/MelvoraPOS-latest.exe   (maker's endpoints)
class GatewayServer : public QAbstractHttpServer {
    Q_OBJECT
public:
    GatewayServer(const GatewaySettings &settings, const GatewaySecrets &secrets, QObject *parent = nullptr);
    ~GatewayServer() override;

    // Reads the catalogue, starts the realtime hub and listens; the port actually bound, or 0
    // with *error set.
    quint16 start(QString *error);

    EdgeFunctionRegistry &functions() { return m_functions; }
    const RequestAuthenticator &authenticator() const { return m_authenticator; }

    // The routing of one request, without sockets.
    HttpReply route(const GatewayRequest &request, const QString &clientIp);

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    HttpReply routeRest(const GatewayRequest &request, const QString &sub);
    HttpReply routeFunction(const GatewayRequest &request, const QString &name);
    HttpReply routeRealtime(const GatewayRequest &request, const QString &sub);
    HttpReply routeStorage(const GatewayRequest &request, const QString &sub, const QString &clientIp);
    HttpReply versions(const GatewayRequest &request);
    HttpReply download(const GatewayRequest &request);
    void onWebSocket();
    void send(const QHttpServerRequest &request, QTcpSocket *socket, const HttpReply &reply);

    GatewaySettings m_settings;
    JwtCodec m_codec;
    RequestAuthenticator m_authenticator;
    PgPool m_pool;
    SchemaCatalog m_catalog;
    RestHandler m_rest;
    AuthEndpoints m_auth;
    EdgeFunctionRegistry m_functions;
    std::unique_ptr<RealtimeHub> m_hub;
    std::unique_ptr<StorageService> m_storage;
};
