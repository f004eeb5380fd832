#pragma once

#include <QHash>
#include <QHostAddress>
#include <QMutex>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

#include "backend/gateway/http_reply.h"

class QSslConfiguration;
class QThread;
class QTcpServer;
class QTcpSocket;
class QWebSocket;
class QWebSocketServer;

// What one connection may cost the server before it has earned an answer.
struct HttpLimits {
    qint64 maxHeaderBytes = 64 * 1024;      // request line and headers (431 above)
    qint64 maxBodyBytes = 6 * 1024 * 1024;  // unless the body limit of the path says otherwise (413)
    int headerTimeoutMs = 10000;            // from a request's first byte to its last header
    int bodyTimeoutMs = 60000;              // from the last header to the body's last byte
    int idleTimeoutMs = 60000;              // a kept-alive connection without a request
    int maxConnectionsPerAddress = 256;     // HTTP and WebSocket together
};

// HTTP/1.1 on plain TCP: keep-alive unless the client asks to close, one request at a time per
// connection, every limit enforced while the request arrives (a body over its limit is refused
// from its headers, before any of it is read). WebSocket upgrades are handed whole to Qt's
// WebSocket server. Lives on the thread that created it; replies may be given from any thread.
class HttpServer : public QObject {
    Q_OBJECT
public:
    // Answers one request; may be called from any thread, once.
    using Respond = std::function<void(HttpReply reply)>;
    using Handler = std::function<void(GatewayRequest request, Respond respond)>;
    // The body limit of one request, from its head (method, path, headers; nullopt: the general limit).
    using BodyLimit = std::function<std::optional<qint64>(const GatewayRequest &head)>;

    HttpServer(HttpLimits limits, Handler handler, QObject *parent = nullptr);
    ~HttpServer() override;

    void setBodyLimit(BodyLimit limit) { m_bodyLimit = std::move(limit); }
    // Upgraded connections go on to `thread` (running, outliving this server): their handshake
    // and WebSocket live there, and newWebSocket is emitted there. Called before listen().
    void setWebSocketThread(QThread *thread);
    // The port bound, or 0.
    quint16 listen(const QHostAddress &address, quint16 port);
    // The same over TLS: requests arrive once the handshake is done.
    quint16 listenTls(const QHostAddress &address, quint16 port, const QSslConfiguration &tls);
    // Without WebSockets an upgrade is answered 404 like any unknown path.
    void setWebSocketsAllowed(bool allowed) { m_webSockets = allowed; }
    int openConnections() const { return int(m_connections.size()); }
    // Live sockets by address. A WebSocket handed on may end on another thread, hence the lock.
    struct AddressCounts {
        void up(const QString &address);
        void down(const QString &address);
        int of(const QString &address) const;

    private:
        mutable QMutex mutex;
        QHash<QString, int> counts;
    };

    struct Connection;  // one client socket and the request it is sending

signals:
    // An upgraded WebSocket, on the WebSocket thread; the receiver takes ownership.
    void newWebSocket(QWebSocket *socket);

private:
    void onNewConnection();
    void onReadable(Connection *c);
    void onTimeout(Connection *c);
    bool takeHead(Connection *c);
    void feedBody(Connection *c);
    void dispatch(Connection *c);
    void deliver(quint64 id, HttpReply reply);
    void refuse(Connection *c, int status, const QByteArray &code, const QString &message);
    void writeReply(Connection *c, const HttpReply &reply, bool close);
    void streamFile(Connection *c);
    void finishReply(Connection *c);
    void closeConnection(Connection *c);
    void arm(Connection *c, int ms);

    HttpLimits m_limits;
    Handler m_handler;
    BodyLimit m_bodyLimit;
    std::unique_ptr<QTcpServer> m_tcp;
    std::unique_ptr<QWebSocketServer> m_ws;
    QHash<quint64, Connection *> m_connections;
    // Shared with every socket's ticket, so a socket outliving the server (a WebSocket the hub
    // still holds) counts itself down safely.
    std::shared_ptr<AddressCounts> m_perAddress = std::make_shared<AddressCounts>();
    quint64 m_nextId = 1;
    bool m_webSockets = true;
};
