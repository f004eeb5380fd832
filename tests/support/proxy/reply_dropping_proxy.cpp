/*
 * Relays bytes between each client and an upstream connection of its own, with an HTTP parser on
 * either direction to find where messages begin and end. Requests go upstream as they come, and
 * each leaves its path and its fate in a queue. Answers are held until whole, matched with the
 * front of that queue, and then either forwarded or recorded and cut. After a protocol upgrade
 * both directions turn into a plain byte relay. All of it runs in socket signals, so an event loop
 * must be running.
 */
#include "tests/support/proxy/reply_dropping_proxy.h"

#include <QTcpSocket>
#include <QUrl>
#include <deque>
#include <http_parser.h>

// The parsers' `data` and the socket handlers keep this object's raw address, so it must never
// move: m_links holds it by unique_ptr, and it stays there until the proxy is destroyed.
struct ReplyDroppingProxy::Link {
    ReplyDroppingProxy *proxy = nullptr;
    QTcpSocket *client = nullptr;
    QTcpSocket upstream;
    bool tunnel = false;  // after an upgrade: bytes only
    bool done = false;

    // Requests as the client sends them: their paths, and whether their answers are lost.
    http_parser requestParser{};
    http_parser_settings requestSettings{};
    QByteArray url;
    struct Pending {
        QString path;
        bool drop = false;
    };
    // HTTP/1.1 answers come in the order of their requests, so the front entry belongs to the next
    // answer.
    std::deque<Pending> pending;

    // Answers as the server sends them, held until whole.
    http_parser responseParser{};
    http_parser_settings responseSettings{};
    // The raw bytes, status line and headers included, for forwarding; `responseBody` collects the
    // payload alone, without chunk framing, for the record of a dropped answer.
    QByteArray response;
    QByteArray responseBody;
    bool responseComplete = false;
    QByteArray outbox;  // client bytes before the upstream connection is up
};

namespace {

ReplyDroppingProxy::Link *linkOf(http_parser *p) { return static_cast<ReplyDroppingProxy::Link *>(p->data); }

}  // namespace

ReplyDroppingProxy::ReplyDroppingProxy(quint16 upstreamPort, QObject *parent)
    : QObject(parent), m_upstreamPort(upstreamPort) {
    connect(&m_server, &QTcpServer::newConnection, this, &ReplyDroppingProxy::onConnection);
}

ReplyDroppingProxy::~ReplyDroppingProxy() {
    // Destroying an open socket can emit `disconnected`, and the handler would then use members of
    // a Link that are already gone, so the signals are cut first.
    for (auto &l : m_links) {
        l->upstream.disconnect(this);
        if (l->client) l->client->disconnect(this);
    }
}

bool ReplyDroppingProxy::start() { return m_server.listen(QHostAddress::LocalHost, 0); }

void ReplyDroppingProxy::dropNextReply(const QString &pathPrefix, int count) { m_cues.append({pathPrefix, count}); }

// Charges the first matching cue, in the order they were added. With a count of 2, the first match
// leaves 1 and the second brings it to 0 and removes the cue.
bool ReplyDroppingProxy::takeCue(const QString &path) {
    for (qsizetype i = 0; i < m_cues.size(); ++i) {
        if (!path.startsWith(m_cues[i].first)) continue;
        if (--m_cues[i].second <= 0) m_cues.removeAt(i);
        return true;
    }
    return false;
}

void ReplyDroppingProxy::finish(Link *link) {
    if (link->done) return;
    // Set before the aborts, because abort() can emit `disconnected` at once: the upstream handler
    // would otherwise write the held answer to the client, and the client's would enter here
    // again.
    link->done = true;
    link->upstream.abort();
    if (link->client) link->client->abort();
}

void ReplyDroppingProxy::onConnection() {
    while (QTcpSocket *client = m_server.nextPendingConnection()) {
        auto link = std::make_unique<Link>();
        Link *l = link.get();
        l->proxy = this;
        l->client = client;

        http_parser_init(&l->requestParser, HTTP_REQUEST);
        l->requestParser.data = l;
        http_parser_settings_init(&l->requestSettings);
        l->requestSettings.on_message_begin = [](http_parser *p) {
            linkOf(p)->url.clear();
            return 0;
        };
        l->requestSettings.on_url = [](http_parser *p, const char *at, size_t n) {
            // The parser may deliver one URL in several pieces when it is split between reads,
            // hence the append.
            linkOf(p)->url.append(at, qsizetype(n));
            return 0;
        };
        l->requestSettings.on_headers_complete = [](http_parser *p) {
            Link *k = linkOf(p);
            // The request line usually carries just a path, so a placeholder host makes it a full
            // URL; the query falls away, and "/a/b?x=1" is matched as "/a/b".
            const QString path = QUrl::fromEncoded("http://proxy" + k->url).path();
            k->pending.push_back({path, k->proxy->takeCue(path)});
            return 0;
        };

        http_parser_init(&l->responseParser, HTTP_RESPONSE);
        l->responseParser.data = l;
        http_parser_settings_init(&l->responseSettings);
        l->responseSettings.on_message_begin = [](http_parser *p) {
            linkOf(p)->responseBody.clear();
            return 0;
        };
        l->responseSettings.on_body = [](http_parser *p, const char *at, size_t n) {
            linkOf(p)->responseBody.append(at, qsizetype(n));
            return 0;
        };
        l->responseSettings.on_message_complete = [](http_parser *p) {
            linkOf(p)->responseComplete = true;
            // Stops the parser at the end of this answer, so that bytes of a following one in the
            // same read are left for the next round of the loop.
            http_parser_pause(p, 1);
            return 0;
        };

        connect(client, &QTcpSocket::readyRead, this, [this, l] {
            const QByteArray bytes = l->client->readAll();
            if (!l->tunnel) {
                // Parsed before the bytes are sent on, so the request is queued before its answer
                // can arrive.
                http_parser_execute(&l->requestParser, &l->requestSettings, bytes.constData(), size_t(bytes.size()));
                if (l->requestParser.upgrade) l->tunnel = true;
            }
            if (l->upstream.state() == QAbstractSocket::ConnectedState) l->upstream.write(bytes);
            else l->outbox += bytes;
        });
        connect(client, &QTcpSocket::disconnected, this, [this, l] { finish(l); });
        connect(&l->upstream, &QTcpSocket::connected, this, [l] {
            l->upstream.write(l->outbox);
            l->outbox.clear();
        });
        connect(&l->upstream, &QTcpSocket::readyRead, this, [this, l] {
            QByteArray bytes = l->upstream.readAll();
            // The client's upgrade request sets `tunnel` while its own entry is still queued, so
            // the answer to it goes through the parser first; raw relaying starts once the queue
            // is empty.
            if (l->tunnel && l->pending.empty()) {
                l->client->write(bytes);
                return;
            }
            while (!bytes.isEmpty() && !l->done) {
                if (l->responseParser.http_errno == HPE_PAUSED) http_parser_pause(&l->responseParser, 0);
                const size_t used =
                    http_parser_execute(&l->responseParser, &l->responseSettings, bytes.constData(), size_t(bytes.size()));
                l->response += bytes.left(qsizetype(used));
                bytes.remove(0, qsizetype(used));
                const bool upgraded = l->responseParser.upgrade;
                // An unfinished answer stays in `response` for the next read; one that is not
                // valid HTTP ends both connections.
                if (!l->responseComplete && !upgraded) {
                    if (HTTP_PARSER_ERRNO(&l->responseParser) != HPE_OK && HTTP_PARSER_ERRNO(&l->responseParser) != HPE_PAUSED)
                        finish(l);
                    break;
                }
                const Link::Pending request = l->pending.empty() ? Link::Pending{} : l->pending.front();
                if (!l->pending.empty()) l->pending.pop_front();
                if (request.drop) {
                    m_dropped.append({request.path, int(l->responseParser.status_code), l->responseBody});
                    finish(l);
                    return;
                }
                ++m_forwarded;
                l->client->write(l->response);
                l->response.clear();
                l->responseComplete = false;
                if (upgraded) {
                    // What follows the head of the upgrade answer already belongs to the new
                    // protocol and is passed on unparsed.
                    l->client->write(bytes);
                    l->tunnel = true;
                    l->pending.clear();
                    return;
                }
            }
        });
        connect(&l->upstream, &QTcpSocket::disconnected, this, [this, l] {
            // Bytes still held here belong to an answer the parser did not see end, such as one
            // without a length that runs until the server closes. disconnectFromHost() sends them
            // before closing, where abort() would discard them.
            if (!l->response.isEmpty() && !l->done) l->client->write(l->response);
            if (l->client) l->client->disconnectFromHost();
        });
        // An upstream that cannot be reached (the server is down) ends the client's connection
        // too, as a refused connection would, instead of leaving it waiting for ever.
        connect(&l->upstream, &QAbstractSocket::errorOccurred, this, [this, l](QAbstractSocket::SocketError) {
            // Errors on a live connection, or with part of an answer held, are left to the
            // `disconnected` handler, which can still deliver those bytes.
            if (l->upstream.state() != QAbstractSocket::ConnectedState && l->response.isEmpty()) finish(l);
        });
        l->upstream.connectToHost(QHostAddress::LocalHost, m_upstreamPort);
        m_links.push_back(std::move(link));
    }
}
