#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrlQuery>
#include <functional>
#include <memory>
#include <optional>

#include "backend/pg/pg_role_settings.h"

class PgPool;

// The Storage HTTP API (the part storage clients call) over files on disk and their records in
// app_private.storage_objects (reached through the gateway's own functions), with the write,
// list and remove rules of each bucket. Safe to call from several threads at once.
class StorageService {
public:
    struct StorageAnswer {
        int status = 200;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
    };

    using SettingsOf = std::function<PgRoleSettings::Settings(const QByteArray &role)>;

    // `pool`: connections as the gateway's login role, which may act as `authenticated`;
    // `rootDir`: where <bucket>/<name> files are kept; `settingsOf`: the request roles' settings.
    StorageService(PgPool &pool, QString rootDir, SettingsOf settingsOf = {});
    ~StorageService();
    StorageService(const StorageService &) = delete;
    StorageService &operator=(const StorageService &) = delete;

    // `subPath` follows /supabase/storage/v1, decoded (e.g. "/object/public/staff-photos/a/b.jpg");
    // `claims` of the bearer token, nullopt for the anonymous key.
    StorageAnswer handle(const QByteArray &method, const QString &subPath, const QUrlQuery &query,
                         const QList<QPair<QByteArray, QByteArray>> &headers, const QByteArray &body,
                         const std::optional<QJsonObject> &claims, const QString &clientIp);

    // The largest request body an upload to `subPath` may send (its bucket's limit and the room
    // of a form around it), or nullopt when the path is no upload.
    static std::optional<qint64> uploadLimit(const QByteArray &method, const QString &subPath);

private:
    struct Private;
    std::unique_ptr<Private> m_d;
};
