/*
 * Sends and reads raw HTTP/1.1 and WebSocket bytes over one loopback socket, with blocking waits
 * instead of signals. Received bytes gather in m_buffer; parse() and parseFrame() cut one whole
 * message off its front and leave the rest for the next call, so nothing is lost when messages
 * arrive split or joined. The reading methods check that buffer, wait for more bytes until their
 * deadline, then check a last time. upgradeToWebSocket() has to succeed before sendFrame() and
 * nextFrame() make sense, since both formats share the buffer.
 */
#include "tests/support/backend/raw_http_connection.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QList>
#include <QRandomGenerator>
#include <sys/socket.h>

// A failed connect is not reported here: isConnected() is then false and write() refuses to send.
RawHttpConnection::RawHttpConnection(quint16 port, int waitMs) : m_waitMs(waitMs) {
    m_socket.connectToHost(QHostAddress::LocalHost, port);
    m_socket.waitForConnected(waitMs);
}

bool RawHttpConnection::write(const QByteArray &bytes) {
    if (!isConnected()) return false;
    m_socket.write(bytes);
    const QDeadlineTimer deadline(m_waitMs);
    // One wait may flush only part of the bytes, hence the loop. The time left can reach 0 between
    // the check and the call, so each wait is at least 1 ms.
    while (m_socket.bytesToWrite() > 0 && isConnected() && !deadline.hasExpired())
        m_socket.waitForBytesWritten(int(std::max<qint64>(1, deadline.remainingTime())));
    return m_socket.bytesToWrite() == 0;
}

QByteArray RawHttpConnection::request(const QByteArray &method, const QByteArray &path, const QByteArray &extraHeaders,
                                      const QByteArray &body) {
    QByteArray r = method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extraHeaders;
    // A POST without a body still states a length of 0; a GET without one gets no Content-Length
    // at all.
    if (!body.isEmpty() || method == "POST") r += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    return r + "\r\n" + body;
}

std::optional<RawHttpConnection::Answer> RawHttpConnection::parse() {
    const qsizetype end = m_buffer.indexOf("\r\n\r\n");
    if (end < 0) return std::nullopt;
    const QList<QByteArray> lines = m_buffer.left(end).split('\n');
    Answer a;
    const QList<QByteArray> statusLine = lines.value(0).trimmed().split(' ');
    // "HTTP/1.1 404 Not Found" splits into parts of which the second is 404; a missing or
    // unreadable number gives 0.
    a.status = statusLine.value(1).toInt();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        // Lines without a name before the colon are skipped. A repeated header keeps its last
        // value, as insert() replaces.
        if (colon > 0) a.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    const qsizetype length = a.headers.value("content-length").toLongLong();
    // With the head ending at 40 and a length of 5, 49 bytes are needed; until then the buffer
    // stays untouched. Without a Content-Length the body counts as empty.
    if (m_buffer.size() < end + 4 + length) return std::nullopt;
    a.body = m_buffer.mid(end + 4, length);
    m_buffer.remove(0, end + 4 + length);
    return a;
}

std::optional<RawHttpConnection::Answer> RawHttpConnection::nextAnswer() {
    const QDeadlineTimer deadline(m_waitMs);
    while (true) {
        // An answer left over from an earlier read is returned before the socket is touched.
        if (auto a = parse()) return a;
        m_buffer += m_socket.readAll();
        if (auto a = parse()) return a;
        if (deadline.hasExpired() || m_socket.state() == QAbstractSocket::UnconnectedState) {
            // Bytes can arrive together with the close, so they are read and parsed once more
            // before giving up.
            m_buffer += m_socket.readAll();
            return parse();
        }
        m_socket.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
    }
}

bool RawHttpConnection::waitClosed() {
    const QDeadlineTimer deadline(m_waitMs);
    while (m_socket.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
        // What arrives while waiting is kept, so nextAnswer() can still return it after the close.
        if (m_socket.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())))) m_buffer += m_socket.readAll();
    }
    m_buffer += m_socket.readAll();
    return m_socket.state() != QAbstractSocket::ConnectedState;
}

void RawHttpConnection::reset() {
    // The option needs an open descriptor, so it is set while connected and before abort() closes
    // the socket.
    if (m_socket.state() == QAbstractSocket::ConnectedState) {
        const linger now{1, 0};  // closing with a zero linger sends a reset, not a FIN
        ::setsockopt(int(m_socket.socketDescriptor()), SOL_SOCKET, SO_LINGER, &now, sizeof now);
    }
    m_socket.abort();
}

// True means only that a wait took place, not that bytes came. After false the caller must look at
// the buffer once more, as the last read may have completed a message.
bool RawHttpConnection::fill(const QDeadlineTimer &deadline) {
    if (deadline.hasExpired() || m_socket.state() != QAbstractSocket::ConnectedState) {
        m_buffer += m_socket.readAll();
        return false;
    }
    m_socket.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
    m_buffer += m_socket.readAll();
    return true;
}

bool RawHttpConnection::upgradeToWebSocket(const QByteArray &path) {
    // The key is a 16-byte nonce.
    const QByteArray key =
        QByteArray::number(QRandomGenerator::global()->generate64()).leftJustified(16, '0', true).toBase64();
    if (!write("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
               "Sec-WebSocket-Key: " + key + "\r\nSec-WebSocket-Version: 13\r\n\r\n"))
        return false;
    const QDeadlineTimer deadline(m_waitMs);
    qsizetype end = -1;
    while ((end = m_buffer.indexOf("\r\n\r\n")) < 0)
        if (!fill(deadline) && m_buffer.indexOf("\r\n\r\n") < 0) return false;
    // The status line alone decides; the accept header of the answer is not compared with the key.
    const bool switched = m_buffer.startsWith("HTTP/1.1 101");
    // Only the head goes: frames the server sent right behind it stay for nextFrame().
    m_buffer.remove(0, end + 4);
    return switched;
}

bool RawHttpConnection::sendFrame(int opcode, const QByteArray &payload) {
    QByteArray frame;
    // The top bit marks the final fragment, so text (opcode 1) starts with 0x81.
    frame += char(0x80 | opcode);
    const qsizetype n = payload.size();
    if (n < 126) {
        frame += char(0x80 | n);
    } else {
        // 126 announces a two-byte length, high byte first: 300 is sent as 1 and 44.
        frame += char(0x80 | 126);
        frame += char((n >> 8) & 0xff);
        frame += char(n & 0xff);
    }
    const quint32 mask = QRandomGenerator::global()->generate();
    const char key[4] = {char(mask >> 24), char(mask >> 16), char(mask >> 8), char(mask)};
    frame.append(key, 4);
    // The four key bytes repeat over the payload; the same XOR at the receiver restores it.
    for (qsizetype i = 0; i < n; ++i) frame += char(payload[i] ^ key[i % 4]);
    return write(frame);
}

std::optional<RawHttpConnection::Frame> RawHttpConnection::parseFrame() {
    if (m_buffer.size() < 2) return std::nullopt;
    const auto byte = [&](qsizetype i) { return quint8(m_buffer[i]); };
    // `at` is where the payload starts: 2, 4 or 10, depending on the length form.
    qsizetype at = 2;
    quint64 n = byte(1) & 0x7f;
    if (n == 126) {
        if (m_buffer.size() < 4) return std::nullopt;
        n = quint64(byte(2)) << 8 | byte(3);
        at = 4;
    } else if (n == 127) {
        if (m_buffer.size() < 10) return std::nullopt;
        n = 0;
        for (int i = 0; i < 8; ++i) n = n << 8 | byte(2 + i);
        at = 10;
    }
    // Compared unsigned, so a huge announced length means "not all here yet" rather than a
    // negative size.
    if (quint64(m_buffer.size() - at) < n) return std::nullopt;
    Frame f{byte(0) & 0x0f, m_buffer.mid(at, qsizetype(n))};
    m_buffer.remove(0, at + qsizetype(n));
    return f;
}

std::optional<RawHttpConnection::Frame> RawHttpConnection::nextFrame() {
    const QDeadlineTimer deadline(m_waitMs);
    while (true) {
        if (auto f = parseFrame()) return f;
        if (!fill(deadline)) return parseFrame();
    }
}
