#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QNetworkAccessManager>
#include <QPair>
#include <QString>

// Raw HTTP against a loopback server for tests: one request at a time, waited for in a local
// event loop bounded by the transfer time-out.
class TestHttpClient {
public:
    using Headers = QList<QPair<QByteArray, QByteArray>>;
    struct Reply {
        int status = 0;  // 0 when no HTTP answer came
        QHash<QByteArray, QByteArray> headers;  // lower-case names
        QByteArray body;
        QString networkError;

        QByteArray header(const QByteArray &lowerName) const { return headers.value(lowerName); }
        QJsonObject object() const;
        QJsonArray array() const;
    };

    explicit TestHttpClient(QString baseUrl, int timeoutMs = 15000);

    // `pathAndQuery` is sent as written (already percent-encoded where needed).
    Reply send(const QByteArray &method, const QString &pathAndQuery, const Headers &headers = {},
               const QByteArray &body = {});
    Reply get(const QString &pathAndQuery, const Headers &headers = {}) { return send("GET", pathAndQuery, headers); }
    Reply post(const QString &pathAndQuery, const QByteArray &body, const Headers &headers = {}) {
        return send("POST", pathAndQuery, headers, body);
    }
    Reply postJson(const QString &pathAndQuery, const QJsonObject &body, const Headers &headers = {});

    // Percent-encodes a query value (everything but unreserved characters).
    static QByteArray encode(const QString &value);

private:
    QString m_baseUrl;
    int m_timeoutMs;
    QNetworkAccessManager m_nam;
};
