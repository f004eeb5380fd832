/*
 * Builds replies whose body is held in memory, with objects serialised compactly first;
 * Content-Length is left out because the server's writeReply() adds it from the body size.
 */
#include "backend/gateway/http_reply.h"

#include <QJsonDocument>

HttpReply HttpReply::json(int status, const QByteArray &body) {
    HttpReply r;
    r.status = status;
    r.headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json; charset=utf-8")});
    r.body = body;
    return r;
}

HttpReply HttpReply::json(int status, const QJsonObject &object) {
    return json(status, QJsonDocument(object).toJson(QJsonDocument::Compact));
}

HttpReply HttpReply::empty(int status) {
    HttpReply r;
    r.status = status;
    return r;
}
