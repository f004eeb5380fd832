#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <memory>

#include <qcoro/qcorotask.h>

#include "core/services/http_client.h"
#include "core/utils/app_error.h"

// An error answer of the storage service; its text is the service's message.
class StorageException : public AppException {
public:
    StorageException(QString message, int statusCode = 0, QString error = {});
    int statusCode() const { return m_statusCode; }
    const QString &error() const { return m_error; }
    QString toString() const override { return m_message; }

private:
    int m_statusCode = 0;
    QString m_error;
};

struct StorageSortBy {
    QString column = QStringLiteral("name");
    QString order = QStringLiteral("asc");
};

// The objects of one bucket. Requests carry the API key and "Bearer " + the anonymous key unless
// an "Authorization" header is set here. Object paths are split at "/" and each part encoded;
// "." and ".." parts are refused.
class StorageBucket {
public:
    struct Context {
        QUrl storageUrl;  // ".../storage/v1"
        QString anonKey;
        HttpClientPtr http;
    };

    StorageBucket(std::shared_ptr<const Context> context, QString bucket);

    StorageBucket &setHeader(const QString &name, const QString &value);

    // A multipart upload (never re-sent by the token gate); answers the object's key.
    QCoro::Task<QString> upload(const QString &path, const QByteArray &bytes, const QString &contentType,
                                bool upsert = false, const QString &cacheControl = QStringLiteral("3600")) const;
    QCoro::Task<QByteArray> download(const QString &path) const;
    QCoro::Task<QJsonArray> list(const QString &prefix = {}, int limit = 100, int offset = 0,
                                 const StorageSortBy &sortBy = {}) const;
    QCoro::Task<QJsonArray> remove(const QStringList &paths) const;
    QString getPublicUrl(const QString &path) const;

    const QString &bucket() const { return m_bucket; }

private:
    HttpRequest request(QByteArray method, const QString &endpoint) const;

    std::shared_ptr<const Context> m_context;
    QString m_bucket;
    HttpHeaders m_headers;
};

class StorageClient {
public:
    explicit StorageClient(StorageBucket::Context context);
    StorageBucket from(const QString &bucket) const;

private:
    std::shared_ptr<const StorageBucket::Context> m_context;
};
