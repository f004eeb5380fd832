#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <chrono>
#include <memory>

#include <qcoro/qcorotask.h>

#include "core/utils/app_error.h"

// One HTTP exchange as the back-end client and the token gate see it. Headers keep their order
// and case as given; lookups ignore case.
class HttpHeaders {
public:
    QString value(const QString &name) const;  // empty when absent
    bool contains(const QString &name) const;
    void set(const QString &name, const QString &value);  // replaces every header of that name
    void add(const QString &name, const QString &value);
    void remove(const QString &name);
    const QList<QPair<QString, QString>> &items() const { return m_items; }
    bool operator==(const HttpHeaders &o) const { return m_items == o.m_items; }

private:
    QList<QPair<QString, QString>> m_items;
};

struct HttpRequest {
    enum class BodyKind {
        Buffered,   // the whole body is in `body`; the only kind the token gate may send again
        Multipart,  // a multipart form upload; never re-sent
        Streamed,   // a body produced while sending; never re-sent
    };
    QByteArray method = "GET";
    QUrl url;
    HttpHeaders headers;
    QByteArray body;
    BodyKind bodyKind = BodyKind::Buffered;
    std::chrono::milliseconds timeout{30000};
    int maxRedirects = 5;
    bool followRedirects = true;
    // Above 0: the transport stops reading a body that grows past this many bytes and fails.
    qint64 maxResponseBytes = 0;
    bool persistentConnection = true;
};

struct HttpResponse {
    int statusCode = 0;
    QString reasonPhrase;
    HttpHeaders headers;
    QByteArray body;
    qint64 contentLength = -1;
    bool isRedirect = false;
    bool persistentConnection = true;
    HttpRequest request;  // the request this answers
};

// A transport failure (no answer at all): connection refused, time-out, TLS failure, or a request
// the gate refused to send. Both forms of its text are what a person reads: the one unreachable
// text for the transport's own words, or a refusal of ours worded for people. The transport's
// words and the address stay in reason() and url(), for the log.
class HttpClientException : public AppException {
public:
    HttpClientException(QString transportReason, QUrl url)
        : AppException(serverUnreachableText()), m_reason(std::move(transportReason)), m_url(std::move(url)) {
        refreshWhat();
    }
    struct Worded {
        QString text;
    };
    HttpClientException(Worded ours, QUrl url) : AppException(ours.text), m_reason(ours.text), m_url(std::move(url)) {
        refreshWhat();
    }
    const QString &reason() const { return m_reason; }
    const QUrl &url() const { return m_url; }
    QString toString() const override { return m_message; }

private:
    QString m_reason;
    QUrl m_url;
};

// The body grew past the request's maxResponseBytes; the transport stopped reading it.
class HttpBodyTooLargeException : public HttpClientException {
public:
    using HttpClientException::HttpClientException;
};

class HttpClient {
public:
    virtual ~HttpClient() = default;
    // Answers the whole response, whatever its status; throws HttpClientException when no
    // response arrives.
    virtual QCoro::Task<HttpResponse> send(HttpRequest request) = 0;
};
using HttpClientPtr = std::shared_ptr<HttpClient>;
