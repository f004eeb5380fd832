#include "tests/support/backend/raw_http_connection.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QList>

RawHttpConnection::RawHttpConnection(quint16 port, int waitMs) : m_waitMs(waitMs) {
    m_socket.connectToHost(QHostAddress::LocalHost, port);
    m_socket.waitForConnected(waitMs);
}

bool RawHttpConnection::write(const QByteArray &bytes) {
    if (!isConnected()) return false;
    m_socket.write(bytes);
    const QDeadlineTimer deadline(m_waitMs);
    while (m_socket.bytesToWrite() > 0 && isConnected() && !deadline.hasExpired())
        m_socket.waitForBytesWritten(int(std::max<qint64>(1, deadline.remainingTime())));
    return m_socket.bytesToWrite() == 0;
}

QByteArray RawHttpConnection::request(const QByteArray &method, const QByteArray &path, const QByteArray &extraHeaders,
                                      const QByteArray &body) {
    QByteArray r = method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extraHeaders;
    if (!body.isEmpty() || method == "POST") r += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    return r + "\r\n" + body;
}

std::optional<RawHttpConnection::Answer> RawHttpConnection::parse() {
    const qsizetype end = m_buffer.indexOf("\r\n\r\n");
    if (end < 0) return std::nullopt;
    const QList<QByteArray> lines = m_buffer.left(end).split('\n');
    Answer a;
    const QList<QByteArray> statusLine = lines.value(0).trimmed().split(' ');
    a.status = statusLine.value(1).toInt();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0) a.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    const qsizetype length = a.headers.value("content-length").toLongLong();
    if (m_buffer.size() < end + 4 + length) return std::nullopt;
    a.body = m_buffer.mid(end + 4, length);
    m_buffer.remove(0, end + 4 + length);
    return a;
}

std::optional<RawHttpConnection::Answer> RawHttpConnection::nextAnswer() {
    const QDeadlineTimer deadline(m_waitMs);
    while (true) {
        if (auto a = parse()) return a;
        m_buffer += m_socket.readAll();
        if (auto a = parse()) return a;
        if (deadline.hasExpired() || m_socket.state() == QAbstractSocket::UnconnectedState) {
            m_buffer += m_socket.readAll();
            return parse();
        }
        m_socket.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
    }
}

bool RawHttpConnection::waitClosed() {
    const QDeadlineTimer deadline(m_waitMs);
    while (m_socket.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
        if (m_socket.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())))) m_buffer += m_socket.readAll();
    }
    m_buffer += m_socket.readAll();
    return m_socket.state() != QAbstractSocket::ConnectedState;
}
