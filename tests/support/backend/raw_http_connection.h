#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QHash>
#include <QTcpSocket>
#include <optional>

// One TCP connection to a loopback HTTP server that sends bytes exactly as given (half a
// request, a lying Content-Length, a flood of headers) and reads answers off the wire, so tests
// see what a misbehaving client would. Every wait is bounded.
class RawHttpConnection {
public:
    struct Answer {
        int status = 0;
        QHash<QByteArray, QByteArray> headers;  // lower-case names
        QByteArray body;
        QByteArray header(const QByteArray &name) const { return headers.value(name); }
    };

    explicit RawHttpConnection(quint16 port, int waitMs = 10000);

    bool isConnected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
    // Writes and flushes; false when the server is gone.
    bool write(const QByteArray &bytes);
    // The next whole answer (by its Content-Length), or nullopt when none came in time.
    std::optional<Answer> nextAnswer();
    // Whether the server closed the connection within the wait.
    bool waitClosed();
    // Ends the connection with a reset (RST), as a client that crashed or lost its network.
    void reset();

    // The same connection as a WebSocket client: the upgrade handshake to `path`, then whole
    // frames (client frames masked, as the protocol wants; no fragments).
    struct Frame {
        int opcode = 0;
        QByteArray payload;
    };
    bool upgradeToWebSocket(const QByteArray &path);
    bool sendFrame(int opcode, const QByteArray &payload);
    std::optional<Frame> nextFrame();

    // A request of method and path with the given extra header lines ("Name: value\r\n"...).
    static QByteArray request(const QByteArray &method, const QByteArray &path, const QByteArray &extraHeaders = {},
                              const QByteArray &body = {});

private:
    std::optional<Answer> parse();
    std::optional<Frame> parseFrame();
    bool fill(const QDeadlineTimer &deadline);

    QTcpSocket m_socket;
    QByteArray m_buffer;
    int m_waitMs;
};
