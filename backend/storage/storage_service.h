#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrlQuery>
#include <memory>
#include <optional>

// The Storage HTTP API (the part storage clients call) over files on disk and their records in
// app_private.storage_objects, with the write, list and remove rules of each bucket. Not
// thread-safe: the gateway calls it from its one event-loop thread.
class StorageService {
public:
    struct StorageAnswer {
        int status = 200;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
    };

    // `conninfo`: a role that owns app_private.storage_objects and may SET ROLE authenticated;
    // `rootDir`: where <bucket>/<name> files are kept.
    StorageService(QString conninfo, QString rootDir);
    ~StorageService();
    StorageService(const StorageService &) = delete;
    StorageService &operator=(const StorageService &) = delete;

    // `subPath` follows /supabase/storage/v1, decoded (e.g. "/object/public/staff-photos/a/b.jpg");
    // `claims` of the bearer token, nullopt for the anonymous key.
    StorageAnswer handle(const QByteArray &method, const QString &subPath, const QUrlQuery &query,
                         const QList<QPair<QByteArray, QByteArray>> &headers, const QByteArray &body,
                         const std::optional<QJsonObject> &claims, const QString &clientIp);

private:
    struct Private;
    std::unique_ptr<Private> m_d;
};
