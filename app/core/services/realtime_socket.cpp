#include "core/services/realtime_socket.h"

#include <QSslConfiguration>
#include <QWebSocket>

#include "core/services/tls_policy.h"

namespace {

class QtRealtimeSocket : public RealtimeSocket {
public:
    QtRealtimeSocket() : m_socket(new QWebSocket) {
        // Callbacks are copied before they run: the owner may destroy this object from inside one.
        QObject::connect(m_socket, &QWebSocket::connected, m_socket, [this] {
            auto cb = onOpened;
            if (cb) cb();
        });
        QObject::connect(m_socket, &QWebSocket::textMessageReceived, m_socket, [this](const QString &text) {
            auto cb = onText;
            if (cb) cb(text);
        });
        QObject::connect(m_socket, &QWebSocket::disconnected, m_socket, [this] { reportClosed(); });
        QObject::connect(m_socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), m_socket, [this](QAbstractSocket::SocketError) {
            if (m_socket->state() == QAbstractSocket::UnconnectedState) reportClosed();
        });
    }
    ~QtRealtimeSocket() override { detach(false); }

    void open(const QUrl &url) override {
        tls_policy::ensureVerified();
        // The socket took Qt's default when it was made, which may have been before the policy.
        m_socket->setSslConfiguration(QSslConfiguration::defaultConfiguration());
        m_socket->open(url);
    }
    void sendText(const QString &text) override { m_socket->sendTextMessage(text); }
    void close() override { detach(true); }
    void abort() override { detach(false); }

private:
    void reportClosed() {
        if (m_closedReported) return;
        m_closedReported = true;
        auto cb = onClosed;
        if (cb) cb();
    }
    // A connected socket closes with the WebSocket handshake, so frames already queued (a leave)
    // still go out; it deletes itself once the peer has answered or the connection has died.
    void detach(bool graceful) {
        if (!m_socket) return;
        QObject::disconnect(m_socket, nullptr, nullptr, nullptr);
        if (graceful && m_socket->state() == QAbstractSocket::ConnectedState) {
            QWebSocket *socket = m_socket;
            QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
            socket->close();
        } else {
            m_socket->abort();
            m_socket->deleteLater();
        }
        m_socket = nullptr;
        onOpened = nullptr;
        onText = nullptr;
        onClosed = nullptr;
    }

    QWebSocket *m_socket;
    bool m_closedReported = false;
};

}  // namespace

std::unique_ptr<RealtimeSocket> createQtRealtimeSocket() { return std::make_unique<QtRealtimeSocket>(); }
