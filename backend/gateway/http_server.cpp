#include "backend/gateway/http_server.h"

#include "core/clock/clock.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QSslServer>
#include <QMutexLocker>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QWebSocket>
#include <QWebSocketServer>
#include <http_parser.h>
#include <sys/socket.h>

namespace {

constexpr qint64 kFileChunk = 256 * 1024;
constexpr int kLingerMs = 2000;

QByteArray reasonPhrase(int status) {
    switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 300: return "Multiple Choices";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 413: return "Payload Too Large";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Unknown";
    }
}

QByteArray httpDate() {
    return QLocale::c().toString(Clock::now(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'")).toLatin1();
}

// Counts its socket's address up once when made and down once when destroyed. A child of the
// socket, so it goes with the socket whichever way that ends (closed, reset, timed out,
// refused, handed to the WebSocket server and later closed or dropped, or the server's own
// shutdown), whatever signal connections were cut on the way.
class AddressTicket : public QObject {
public:
    AddressTicket(QTcpSocket *socket, QString address, std::shared_ptr<HttpServer::AddressCounts> counts)
        : QObject(socket), m_address(std::move(address)), m_counts(std::move(counts)) {
        m_counts->up(m_address);
    }
    ~AddressTicket() override { m_counts->down(m_address); }

private:
    QString m_address;
    std::shared_ptr<HttpServer::AddressCounts> m_counts;
};

}  // namespace

struct HttpServer::Connection {
    enum class State { Head, Body, Handling, Streaming, Closing };

    quint64 id = 0;
    QTcpSocket *socket = nullptr;
    QString address;
    State state = State::Head;
    QByteArray inbox;  // read from the socket, not yet parsed
    http_parser parser{};
    http_parser_settings settings{};
    GatewayRequest request;
    QByteArray url;
    QByteArray field;
    QByteArray value;
    bool inValue = false;
    bool begun = false;  // a byte of the next request has arrived
    bool complete = false;
    bool tooLarge = false;
    qint64 bodyLimit = 0;
    bool keepAlive = true;
    ClockTimerPtr timer;
    std::unique_ptr<QFile> file;
    bool closeAfterReply = false;

    void flushHeader() {
        if (!field.isEmpty()) {
            const QByteArray key = field.toLower();
            auto it = request.headers.find(key);
            if (it == request.headers.end()) request.headers.insert(key, value.trimmed());
            else *it += ", " + value.trimmed();
        }
        field.clear();
        value.clear();
        inValue = false;
    }
};

namespace {

// Parser callbacks: the connection rides in parser.data.
HttpServer::Connection *of(http_parser *p);

}  // namespace

HttpServer::HttpServer(HttpLimits limits, Handler handler, QObject *parent)
    : QObject(parent), m_limits(limits), m_handler(std::move(handler)) {
    m_tcp = std::make_unique<QTcpServer>();
    m_ws = std::make_unique<QWebSocketServer>(QStringLiteral("melvora-backend"), QWebSocketServer::NonSecureMode);
    connect(m_tcp.get(), &QTcpServer::newConnection, this, &HttpServer::onNewConnection);
    // On the WebSocket server's own thread, wherever that is.
    connect(m_ws.get(), &QWebSocketServer::newConnection, m_ws.get(), [this] {
        while (m_ws->hasPendingConnections())
            if (QWebSocket *s = m_ws->nextPendingConnection()) emit newWebSocket(s);
    });
}

HttpServer::~HttpServer() {
    for (Connection *c : std::as_const(m_connections)) {
        if (c->timer) c->timer->cancel();
        c->socket->disconnect(this);
        delete c;
    }
    m_connections.clear();
    if (m_ws->thread() != thread()) {
        QWebSocketServer *ws = m_ws.release();
        QMetaObject::invokeMethod(ws, [ws] { delete ws; }, Qt::BlockingQueuedConnection);
    }
}

void HttpServer::setWebSocketThread(QThread *thread) { m_ws->moveToThread(thread); }

quint16 HttpServer::listen(const QHostAddress &address, quint16 port) {
    if (!m_tcp->listen(address, port)) return 0;
    return m_tcp->serverPort();
}

quint16 HttpServer::listenTls(const QHostAddress &address, quint16 port, const QSslConfiguration &tls) {
    auto server = std::make_unique<QSslServer>();
    server->setSslConfiguration(tls);
    server->setHandshakeTimeout(m_limits.headerTimeoutMs);
    // A QSslServer offers a connection only after its handshake, so newConnection comes too early.
    connect(server.get(), &QTcpServer::pendingConnectionAvailable, this, &HttpServer::onNewConnection);
    m_tcp = std::move(server);
    return listen(address, port);
}

void HttpServer::AddressCounts::up(const QString &address) {
    QMutexLocker lock(&mutex);
    ++counts[address];
}

void HttpServer::AddressCounts::down(const QString &address) {
    QMutexLocker lock(&mutex);
    auto it = counts.find(address);
    if (it != counts.end() && --*it <= 0) counts.erase(it);
}

int HttpServer::AddressCounts::of(const QString &address) const {
    QMutexLocker lock(&mutex);
    return counts.value(address);
}

void HttpServer::onNewConnection() {
    while (QTcpSocket *socket = m_tcp->nextPendingConnection()) {
        const QString address = socket->peerAddress().toString();
        // Counted until the socket is gone, whether it stays HTTP or becomes a WebSocket.
        new AddressTicket(socket, address, m_perAddress);
        if (m_perAddress->of(address) > m_limits.maxConnectionsPerAddress) {
            socket->write("HTTP/1.1 503 Service Unavailable\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            // A refused client that never reads its answer nor closes is not kept for it.
            Clock::singleShot(std::chrono::milliseconds(kLingerMs), [guard = QPointer<QTcpSocket>(socket)] {
                if (!guard) return;
                guard->abort();
                guard->deleteLater();
            });
            socket->disconnectFromHost();
            continue;
        }
        auto *c = new Connection;
        c->id = m_nextId++;
        c->socket = socket;
        c->address = address;
        m_connections.insert(c->id, c);
        socket->setReadBufferSize(m_limits.maxHeaderBytes + 4096);
        connect(socket, &QTcpSocket::readyRead, this, [this, c] { onReadable(c); });
        connect(socket, &QTcpSocket::bytesWritten, this, [this, c] {
            if (c->state == Connection::State::Streaming) streamFile(c);
            // A kept-alive client's wait for its next request starts once its answer has gone
            // out: a server late to send it does not spend the client's idle time.
            else if (c->state == Connection::State::Head && !c->begun) arm(c, m_limits.idleTimeoutMs);
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, c] { closeConnection(c); });
        arm(c, m_limits.idleTimeoutMs);
        if (socket->bytesAvailable() > 0) onReadable(c);
    }
}

void HttpServer::arm(Connection *c, int ms) {
    if (c->timer) c->timer->cancel();
    const quint64 id = c->id;
    c->timer = Clock::singleShot(std::chrono::milliseconds(ms), [this, id] {
        if (Connection *conn = m_connections.value(id)) onTimeout(conn);
    });
}

void HttpServer::onTimeout(Connection *c) {
    // A request begun and not finished in time gets an answer; an idle connection just ends.
    if (c->state == Connection::State::Body || (c->state == Connection::State::Head && c->begun))
        refuse(c, 408, "REQUEST_TIMEOUT", QStringLiteral("Yêu cầu gửi quá chậm"));
    else if (c->state == Connection::State::Head && c->socket->bytesToWrite() > 0 && c->socket->flush() &&
             c->socket->bytesToWrite() == 0)
        arm(c, m_limits.idleTimeoutMs);  // the answer was still waiting here: the idle time starts now
    else closeConnection(c);  // idle, or a closing one that lingered long enough
}

void HttpServer::onReadable(Connection *c) {
    if (c->state == Connection::State::Closing) {
        c->socket->readAll();  // drained so that closing does not reset the answer away
        return;
    }
    if (c->state == Connection::State::Head) {
        if (!c->begun) {
            c->begun = true;
            arm(c, m_limits.headerTimeoutMs);  // from the first byte, however slowly the rest comes
        }
        if (!takeHead(c)) return;
    }
    if (c->state == Connection::State::Body) {
        feedBody(c);
        return;
    }
    if (c->state == Connection::State::Handling || c->state == Connection::State::Streaming) {
        // A client sending ahead of its answer: kept for later, within reason.
        c->inbox += c->socket->readAll();
        if (c->inbox.size() > m_limits.maxHeaderBytes + m_limits.maxBodyBytes) closeConnection(c);
    }
}

namespace {

HttpServer::Connection *of(http_parser *p) { return static_cast<HttpServer::Connection *>(p->data); }

int onUrl(http_parser *p, const char *at, size_t n) {
    of(p)->url.append(at, qsizetype(n));
    return 0;
}
int onField(http_parser *p, const char *at, size_t n) {
    auto *c = of(p);
    if (c->inValue) c->flushHeader();
    c->field.append(at, qsizetype(n));
    return 0;
}
int onValue(http_parser *p, const char *at, size_t n) {
    auto *c = of(p);
    c->inValue = true;
    c->value.append(at, qsizetype(n));
    return 0;
}
int onHeadersComplete(http_parser *p) {
    of(p)->flushHeader();
    return 0;
}
int onBody(http_parser *p, const char *at, size_t n) {
    auto *c = of(p);
    if (c->request.body.size() + qint64(n) > c->bodyLimit) {
        c->tooLarge = true;
        return -1;
    }
    c->request.body.append(at, qsizetype(n));
    return 0;
}
int onComplete(http_parser *p) {
    of(p)->complete = true;
    http_parser_pause(p, 1);  // what follows belongs to the next request
    return 0;
}

}  // namespace

// Reads the request line and headers once all of them are there; false while they are not
// (or when the connection was answered and closed, or handed over as a WebSocket).
bool HttpServer::takeHead(Connection *c) {
    const QByteArray available = c->inbox + c->socket->peek(c->socket->bytesAvailable());
    qsizetype start = 0;
    while (available.mid(start, 2) == "\r\n") start += 2;  // blank lines between requests
    const qsizetype end = available.indexOf("\r\n\r\n", start);
    if (end < 0) {
        if (available.size() - start > m_limits.maxHeaderBytes)
            refuse(c, 431, "HEADERS_TOO_LARGE", QStringLiteral("Phần đầu yêu cầu quá lớn"));
        return false;
    }
    if (end + 4 - start > m_limits.maxHeaderBytes) {
        refuse(c, 431, "HEADERS_TOO_LARGE", QStringLiteral("Phần đầu yêu cầu quá lớn"));
        return false;
    }

    c->request = GatewayRequest{};
    c->url.clear();
    c->field.clear();
    c->value.clear();
    c->inValue = false;
    c->complete = false;
    c->tooLarge = false;
    http_parser_init(&c->parser, HTTP_REQUEST);
    c->parser.data = c;
    http_parser_settings_init(&c->settings);
    c->settings.on_url = onUrl;
    c->settings.on_header_field = onField;
    c->settings.on_header_value = onValue;
    c->settings.on_headers_complete = onHeadersComplete;
    c->settings.on_body = onBody;
    c->settings.on_message_complete = onComplete;
    const QByteArray head = available.left(end + 4);
    const size_t parsed = http_parser_execute(&c->parser, &c->settings, head.constData(), size_t(head.size()));
    const http_errno err = HTTP_PARSER_ERRNO(&c->parser);
    if (err != HPE_OK && err != HPE_PAUSED) {
        refuse(c, 400, "BAD_REQUEST", QStringLiteral("Yêu cầu không hợp lệ"));
        return false;
    }
    Q_UNUSED(parsed);

    const QUrl url = QUrl::fromEncoded("http://gateway" + c->url, QUrl::TolerantMode);
    c->request.method = http_method_str(http_method(c->parser.method));
    c->request.path = url.path();
    c->request.rawQuery = url.query(QUrl::FullyEncoded).toUtf8();
    c->request.clientAddress = c->address;
    c->keepAlive = http_should_keep_alive(&c->parser) != 0;

    if (m_webSockets && c->parser.upgrade &&
        c->request.header("upgrade").compare("websocket", Qt::CaseInsensitive) == 0) {
        // Qt's WebSocket server reads the handshake itself, so it must still be in the socket.
        if (!c->inbox.isEmpty()) {
            refuse(c, 400, "BAD_REQUEST", QStringLiteral("Yêu cầu không hợp lệ"));
            return false;
        }
        QTcpSocket *socket = c->socket;
        if (c->timer) c->timer->cancel();
        socket->disconnect(this);
        socket->setReadBufferSize(0);
        // A frame goes out as header and payload in two writes; held back for the peer's
        // delayed acknowledgement, every change would arrive some 40 ms late.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        m_connections.remove(c->id);
        delete c;
        if (m_ws->thread() == thread()) {
            m_ws->handleConnection(socket);
        } else {
            // The socket goes whole (its address ticket with it) to the WebSocket server's thread,
            // once its own read signal, still under way here, has returned: moved from inside it,
            // the rest of that signal would touch the socket while the other thread reads it.
            QMetaObject::invokeMethod(this, [ws = m_ws.get(), guard = QPointer<QTcpSocket>(socket)] {
                if (!guard) return;
                guard->setParent(nullptr);
                guard->moveToThread(ws->thread());
                QMetaObject::invokeMethod(ws, [ws, socket = guard.data()] { ws->handleConnection(socket); },
                                          Qt::QueuedConnection);
            }, Qt::QueuedConnection);
        }
        return false;
    }

    // Consume the head: what was kept first, the rest from the socket.
    const qint64 fromInbox = std::min<qint64>(c->inbox.size(), end + 4);
    c->inbox.remove(0, fromInbox);
    if (end + 4 > fromInbox) c->socket->read(end + 4 - fromInbox);

    const std::optional<qint64> special = m_bodyLimit ? m_bodyLimit(c->request) : std::nullopt;
    c->bodyLimit = special.value_or(m_limits.maxBodyBytes);
    const bool hasLength = c->parser.content_length != ULLONG_MAX && (c->parser.flags & F_CHUNKED) == 0;
    if (hasLength && qint64(c->parser.content_length) > c->bodyLimit) {
        refuse(c, 413, "PAYLOAD_TOO_LARGE", QStringLiteral("Nội dung yêu cầu quá lớn"));
        return false;
    }
    if (c->request.header("expect").compare("100-continue", Qt::CaseInsensitive) == 0)
        c->socket->write("HTTP/1.1 100 Continue\r\n\r\n");
    c->state = Connection::State::Body;
    arm(c, m_limits.bodyTimeoutMs);
    c->socket->setReadBufferSize(0);
    // A request without a body is complete with its head.
    if (c->complete) {
        dispatch(c);
        return false;
    }
    return true;
}

void HttpServer::feedBody(Connection *c) {
    c->inbox += c->socket->readAll();
    if (c->inbox.isEmpty()) return;  // no bytes would tell the parser the stream ended
    if (c->parser.http_errno == HPE_PAUSED) http_parser_pause(&c->parser, 0);
    const size_t parsed = http_parser_execute(&c->parser, &c->settings, c->inbox.constData(), size_t(c->inbox.size()));
    const http_errno err = HTTP_PARSER_ERRNO(&c->parser);
    if (c->tooLarge) {
        refuse(c, 413, "PAYLOAD_TOO_LARGE", QStringLiteral("Nội dung yêu cầu quá lớn"));
        return;
    }
    if (err != HPE_OK && err != HPE_PAUSED) {
        refuse(c, 400, "BAD_REQUEST", QStringLiteral("Yêu cầu không hợp lệ"));
        return;
    }
    c->inbox.remove(0, qsizetype(parsed));
    if (c->complete) dispatch(c);
}

void HttpServer::dispatch(Connection *c) {
    c->state = Connection::State::Handling;
    if (c->timer) c->timer->cancel();
    const quint64 id = c->id;
    GatewayRequest request = std::move(c->request);
    c->request = GatewayRequest{};
    m_handler(std::move(request), [this, id](HttpReply reply) {
        QMetaObject::invokeMethod(this, [this, id, r = std::move(reply)]() mutable { deliver(id, std::move(r)); },
                                  Qt::QueuedConnection);
    });
}

void HttpServer::deliver(quint64 id, HttpReply reply) {
    Connection *c = m_connections.value(id);
    if (!c || c->state != Connection::State::Handling) return;  // the client went away meanwhile
    writeReply(c, reply, !c->keepAlive);
}

void HttpServer::refuse(Connection *c, int status, const QByteArray &code, const QString &message) {
    QJsonObject o{{QStringLiteral("success"), false},
                  {QStringLiteral("code"), QString::fromLatin1(code)},
                  {QStringLiteral("error"), QString::fromLatin1(code)},
                  {QStringLiteral("message"), message}};
    // The rest of the request is never read, so the connection cannot carry another one.
    writeReply(c, HttpReply::json(status, o), true);
}

void HttpServer::writeReply(Connection *c, const HttpReply &reply, bool close) {
    c->closeAfterReply = close;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    head += "Date: " + httpDate() + "\r\n";
    for (const auto &[name, value] : reply.headers) head += name + ": " + value + "\r\n";
    if (close) head += "Connection: close\r\n";
    if (!reply.filePath.isEmpty()) {
        c->file = std::make_unique<QFile>(reply.filePath);
        if (c->file->open(QIODevice::ReadOnly)) {
            head += "Content-Length: " + QByteArray::number(c->file->size()) + "\r\n\r\n";
            c->socket->write(head);
            c->state = Connection::State::Streaming;
            streamFile(c);
            return;
        }
        c->file.reset();
        writeReply(c, HttpReply::json(404, QByteArrayLiteral(R"({"success":false,"error":"NOT_FOUND","message":"Không tìm thấy"})")),
                   close);
        return;
    }
    head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n\r\n";
    c->socket->write(head + reply.body);
    finishReply(c);
}

// Qt keeps what is written in memory, so a file goes out a chunk at a time as the socket drains.
void HttpServer::streamFile(Connection *c) {
    if (!c->file) return;
    while (c->socket->bytesToWrite() < kFileChunk && !c->file->atEnd()) {
        const QByteArray chunk = c->file->read(kFileChunk);
        if (chunk.isEmpty()) break;
        c->socket->write(chunk);
    }
    if (c->file->atEnd()) {
        c->file.reset();
        finishReply(c);
    }
}

void HttpServer::finishReply(Connection *c) {
    if (c->closeAfterReply) {
        // Half-closed once the answer has gone out, reading on for a moment: closing with
        // unread bytes would reset the connection and lose the answer on the client's side.
        c->state = Connection::State::Closing;
        arm(c, kLingerMs);
        const quint64 id = c->id;
        auto shut = [this, id] {
            Connection *conn = m_connections.value(id);
            if (!conn || conn->socket->bytesToWrite() > 0) return;
            ::shutdown(int(conn->socket->socketDescriptor()), SHUT_WR);
        };
        if (c->socket->bytesToWrite() == 0) shut();
        else connect(c->socket, &QTcpSocket::bytesWritten, this, shut);
        c->socket->readAll();
        return;
    }
    c->state = Connection::State::Head;
    c->begun = false;
    c->socket->setReadBufferSize(m_limits.maxHeaderBytes + 4096);
    if (c->inbox.isEmpty() && c->socket->bytesAvailable() == 0) {
        arm(c, m_limits.idleTimeoutMs);
        return;
    }
    arm(c, m_limits.headerTimeoutMs);
    const quint64 id = c->id;
    QMetaObject::invokeMethod(this, [this, id] {
        if (Connection *conn = m_connections.value(id); conn && conn->state == Connection::State::Head) onReadable(conn);
    }, Qt::QueuedConnection);
}

void HttpServer::closeConnection(Connection *c) {
    if (!m_connections.remove(c->id)) return;
    if (c->timer) c->timer->cancel();
    QTcpSocket *socket = c->socket;
    socket->disconnect(this);
    if (socket->state() != QAbstractSocket::UnconnectedState) socket->abort();
    socket->deleteLater();
    delete c;
}
