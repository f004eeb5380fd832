#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>

// One HTTP request as the gateway's handlers see it: header names lower-cased, repeated
// headers joined with ", ", the query string still percent-encoded.
struct GatewayRequest {
    QByteArray method;  // "GET", "POST", ...
    QString path;       // decoded path
    QByteArray rawQuery;
    QHash<QByteArray, QByteArray> headers;
    QByteArray body;
    QString clientAddress;  // the peer's address, as the socket saw it

    QByteArray header(const QByteArray &lowerName) const { return headers.value(lowerName); }
};

// One answer. A reply with `filePath` set streams that file as its body.
struct HttpReply {
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QString filePath;

    static HttpReply json(int status, const QByteArray &body);
    static HttpReply json(int status, const QJsonObject &object);
    static HttpReply empty(int status);
};
