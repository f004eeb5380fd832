#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <memory>
#include <vector>

// A loopback TCP proxy in front of an HTTP server that loses answers on cue: the request is
// forwarded and the server answers it whole (so whatever it did is done), then the client's
// connection is cut without a byte of the answer, as a dropped network would. Everything else
// passes through untouched, WebSocket upgrades included.
class ReplyDroppingProxy : public QObject {
    Q_OBJECT
public:
    struct Dropped {
        QString path;
        int status = 0;
        QByteArray body;  // what the server answered and the client never saw
    };

    explicit ReplyDroppingProxy(quint16 upstreamPort, QObject *parent = nullptr);
    ~ReplyDroppingProxy() override;

    bool start();
    quint16 port() const { return m_server.serverPort(); }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }

    // New connections go to `port` (a restarted server may listen elsewhere).
    void setUpstreamPort(quint16 port) { m_upstreamPort = port; }
    // The next `count` requests whose path starts with `pathPrefix` lose their answers.
    void dropNextReply(const QString &pathPrefix, int count = 1);
    // Forgets the cues not used up yet.
    void clearCues() { m_cues.clear(); }
    const QList<Dropped> &dropped() const { return m_dropped; }
    int forwarded() const { return m_forwarded; }

    struct Link;  // one client connection and its upstream

private:
    void onConnection();
    bool takeCue(const QString &path);
    void finish(Link *link);

    QTcpServer m_server;
    quint16 m_upstreamPort;
    QList<QPair<QString, int>> m_cues;
    QList<Dropped> m_dropped;
    int m_forwarded = 0;
    std::vector<std::unique_ptr<Link>> m_links;
};
