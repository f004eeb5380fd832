#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <functional>

#include "core/services/http_client.h"

class QTcpServer;
class QTcpSocket;

// One request as it reached the server.
struct RecordedRequest {
    QByteArray method;
    QByteArray target;    // as sent: path and query, percent-encoded
    QString path;         // decoded
    QByteArray rawQuery;  // as sent
    QList<QPair<QString, QString>> query;  // decoded, in order
    HttpHeaders headers;
    QByteArray body;
    int connection = 0;

    QString queryValue(const QString &key) const;  // first value, empty when absent
};

struct ScriptedResponse {
    enum class Action {
        Respond,
        Drop,  // close the connection without answering
        Hang,  // never answer
    };
    int status = 200;
    QByteArray reason;  // empty: the standard phrase
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    Action action = Action::Respond;

    static ScriptedResponse json(int status, const QByteArray &body,
                                 QList<QPair<QByteArray, QByteArray>> headers = {});
    static ScriptedResponse drop();
    static ScriptedResponse hang();
};

// An HTTP/1.1 server on 127.0.0.1 (a free port) that records every request and answers the
// scripted responses in order; when none is left it asks the handler, else answers 500.
class LoopbackHttpServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<ScriptedResponse(const RecordedRequest &)>;

    explicit LoopbackHttpServer(QObject *parent = nullptr);
    ~LoopbackHttpServer() override;

    bool start();
    quint16 port() const;
    QString baseUrl() const;  // "http://127.0.0.1:<port>"

    void enqueue(ScriptedResponse response);
    void setHandler(Handler handler) { m_handler = std::move(handler); }
    const QList<RecordedRequest> &requests() const { return m_requests; }
    void clearRequests() { m_requests.clear(); }
    bool waitForRequests(int count, int timeoutMs = 5000) const;

private:
    struct Connection {
        QByteArray buffer;
        int id = 0;
    };
    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const RecordedRequest &request);

    QTcpServer *m_server;
    QHash<QTcpSocket *, Connection> m_connections;
    QList<ScriptedResponse> m_script;
    QList<RecordedRequest> m_requests;
    Handler m_handler;
    int m_nextConnection = 0;
};
