/*
 * Speaks enough HTTP/1.1 over real loopback sockets for a test to script what a client gets back.
 * Bytes from a socket collect in its entry of m_connections until onReadyRead can cut out a whole
 * request, which it records in m_requests and hands to answer. That picks a reply and writes it,
 * drops the connection or stays silent. A socket without an entry counts as gone, which is how
 * answer tells onReadyRead to stop. The work runs from Qt signals, so start() must come first and
 * the test must keep the event loop turning.
 */
#include "loopback_http_server.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

namespace {

// An unlisted status still gets a phrase: 418 goes out as "418 Status".
QByteArray standardReason(int status) {
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 406: return "Not Acceptable";
    case 409: return "Conflict";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

}  // namespace

// With "a=1&a=2" the key "a" gives "1". A key sent without a value reads the same as a missing
// one.
QString RecordedRequest::queryValue(const QString &key) const {
    for (const auto &[k, v] : query) {
        if (k == key) return v;
    }
    return {};
}

ScriptedResponse ScriptedResponse::json(int status, const QByteArray &body,
                                        QList<QPair<QByteArray, QByteArray>> headers) {
    ScriptedResponse r;
    r.status = status;
    r.headers = std::move(headers);
    r.headers.prepend({"Content-Type", "application/json; charset=utf-8"});
    r.body = body;
    return r;
}

ScriptedResponse ScriptedResponse::drop() {
    ScriptedResponse r;
    r.action = Action::Drop;
    return r;
}

ScriptedResponse ScriptedResponse::hang() {
    ScriptedResponse r;
    r.action = Action::Hang;
    return r;
}

LoopbackHttpServer::LoopbackHttpServer(QObject *parent) : QObject(parent), m_server(new QTcpServer(this)) {
    connect(m_server, &QTcpServer::newConnection, this, &LoopbackHttpServer::onNewConnection);
}

LoopbackHttpServer::~LoopbackHttpServer() = default;

// Port 0 lets the system choose, so port() and baseUrl() are of use only once this has returned
// true.
bool LoopbackHttpServer::start() { return m_server->listen(QHostAddress::LocalHost, 0); }

quint16 LoopbackHttpServer::port() const { return m_server->serverPort(); }

QString LoopbackHttpServer::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }

void LoopbackHttpServer::enqueue(ScriptedResponse response) { m_script.append(std::move(response)); }

// Turns the event loop while it waits, so the server can work in the test's own thread. The count
// runs from the last clearRequests() and includes dropped and hung requests.
bool LoopbackHttpServer::waitForRequests(int count, int timeoutMs) const {
    return QTest::qWaitFor([&] { return m_requests.size() >= count; }, timeoutMs);
}

void LoopbackHttpServer::onNewConnection() {
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        // Ids start at 1 and are not reused, so a test can tell a kept-alive connection from a new
        // one by RecordedRequest::connection.
        m_connections.insert(socket, Connection{QByteArray(), ++m_nextConnection});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_connections.remove(socket);
            socket->deleteLater();
        });
    }
}

void LoopbackHttpServer::onReadyRead(QTcpSocket *socket) {
    auto it = m_connections.find(socket);
    if (it == m_connections.end()) return;
    it->buffer += socket->readAll();
    // One read may bring several requests or only part of one, so the loop runs until no complete
    // request is left. The entry is looked up anew on each pass, because answer may have changed
    // m_connections.
    for (;;) {
        QByteArray &buffer = m_connections[socket].buffer;
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0) return;
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        RecordedRequest request;
        const QList<QByteArray> start = lines.value(0).trimmed().split(' ');
        request.method = start.value(0);
        request.target = start.value(1);
        // Stays 0 without a Content-Length, or with one that is not a number; the body is then
        // empty.
        qsizetype contentLength = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0) continue;
            const QString name = QString::fromLatin1(line.left(colon).trimmed());
            const QString value = QString::fromUtf8(line.mid(colon + 1).trimmed());
            request.headers.add(name, value);
            if (name.compare(QLatin1String("Content-Length"), Qt::CaseInsensitive) == 0) {
                contentLength = value.toLongLong();
            }
        }
        const qsizetype total = headerEnd + 4 + contentLength;
        // An incomplete request stays in the buffer and is parsed again from its start on the next
        // read. With headerEnd at 33 and a Content-Length of 5, total is 33 + 4 + 5 = 42, so 40
        // bytes wait and 42 go on.
        if (buffer.size() < total) return;
        request.body = buffer.mid(headerEnd + 4, contentLength);
        buffer.remove(0, total);

        const qsizetype q = request.target.indexOf('?');
        request.path = QString::fromUtf8(QByteArray::fromPercentEncoding(q < 0 ? request.target : request.target.left(q)));
        request.rawQuery = q < 0 ? QByteArray() : request.target.mid(q + 1);
        // Split before decoding, so an encoded separator stays inside its value: "x=a%26b&flag"
        // gives x = "a&b" and flag = "". A '+' stays a plus.
        for (const QByteArray &pair : request.rawQuery.split('&')) {
            if (pair.isEmpty()) continue;
            const qsizetype eq = pair.indexOf('=');
            const QByteArray key = eq < 0 ? pair : pair.left(eq);
            const QByteArray value = eq < 0 ? QByteArray() : pair.mid(eq + 1);
            request.query.append({QString::fromUtf8(QByteArray::fromPercentEncoding(key)),
                                  QString::fromUtf8(QByteArray::fromPercentEncoding(value))});
        }
        request.connection = m_connections[socket].id;
        // Recorded before it is answered, so a handler already finds the request in requests().
        m_requests.append(request);
        answer(socket, request);
        // After a drop the entry is gone, and another pass would make a new, empty one for a dead
        // socket through operator[].
        if (!m_connections.contains(socket)) return;
    }
}

void LoopbackHttpServer::answer(QTcpSocket *socket, const RecordedRequest &request) {
    ScriptedResponse response;
    if (!m_script.isEmpty()) {
        response = m_script.takeFirst();
    } else if (m_handler) {
        response = m_handler(request);
    } else {
        response = ScriptedResponse::json(500, R"({"message":"no scripted response"})");
    }
    if (response.action == ScriptedResponse::Action::Hang) return;
    if (response.action == ScriptedResponse::Action::Drop) {
        // The entry goes first, so onReadyRead sees the socket as gone. Deletion is deferred
        // because that method, called from the socket's own signal, is still on the stack.
        m_connections.remove(socket);
        socket->abort();
        socket->deleteLater();
        return;
    }
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' +
                     (response.reason.isEmpty() ? standardReason(response.status) : response.reason) + "\r\n";
    bool hasLength = false;
    for (const auto &[name, value] : response.headers) {
        out += name + ": " + value + "\r\n";
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) hasLength = true;
    }
    // A scripted Content-Length is sent as given, even when it differs from the body's size.
    if (!hasLength) out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    out += "\r\n";
    // A HEAD answer keeps the length of the body it leaves out.
    if (request.method != "HEAD") out += response.body;
    socket->write(out);
    if (request.headers.value(QStringLiteral("Connection")).compare(QLatin1String("close"), Qt::CaseInsensitive) == 0) {
        // Closes only after the bytes written above have gone out; otherwise the connection stays
        // open for the next request.
        socket->disconnectFromHost();
    }
}
