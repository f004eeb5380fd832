#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QUrl>
#include <memory>
#include <mutex>
#include <optional>

#include "backend/gateway/service_account_jwt.h"

class QNetworkAccessManager;

// Where Google's OAuth token endpoint and Drive API live (gateway settings; tests use loopback).
struct DriveEndpoints {
    QString tokenUrl = QStringLiteral("https://oauth2.googleapis.com/token");
    QString apiBaseUrl = QStringLiteral("https://www.googleapis.com");
};

struct DriveFile {
    QString id;
    std::optional<QString> viewLink;
};

// Access tokens by service account, shared by every worker thread: a token is asked for again
// only when less than five minutes of it remain, or after Drive refused it. Keys are a digest of
// the endpoint and the account's key, so the key itself is not kept here.
class DriveTokenCache {
public:
    std::optional<QString> find(const QByteArray &account, qint64 nowMs) const;
    void put(const QByteArray &account, const QString &token, qint64 expiresAtMs);
    void forget(const QByteArray &account, const QString &token);

private:
    struct Entry {
        QString token;
        qint64 expiresAtMs = 0;
    };
    mutable std::mutex m_mutex;
    QHash<QByteArray, Entry> m_entries;
};

// One upload or clean-up for one store, blocking on the calling worker thread; every request is
// bounded in time and never follows a redirect. Throws DriveError, whose text names Google's
// answer but never the key or a token.
class DriveSession {
public:
    // Throws DriveError when the key lacks "client_email" or "private_key".
    DriveSession(const DriveEndpoints &endpoints, DriveTokenCache &tokens, const QJsonObject &credentials);
    ~DriveSession();
    DriveSession(const DriveSession &) = delete;
    DriveSession &operator=(const DriveSession &) = delete;

    // The first page of a Drive listing.
    QJsonArray listFiles(const QString &query, const QString &fields);
    std::optional<QString> findFolder(const QString &name, const QString &parentId);
    QString getOrCreateFolder(const QString &name, const QString &parentId);
    DriveFile createFile(const QString &name, const QString &parentId, const QString &description,
                         const QByteArray &jpeg);
    void deleteFile(const QString &id);

    static inline const QString kFolderMime = QStringLiteral("application/vnd.google-apps.folder");

    // A value of the Drive query language: quoted, with quote and backslash escaped.
    static QString quoted(QString value);
    static QString folderQuery(const QString &name, const QString &parentId);

private:
    struct Answer {
        int status = 0;
        QByteArray body;
        QString failure;  // a transport failure; empty when Google answered
    };
    QString accessToken();
    Answer send(const QByteArray &method, const QUrl &url, const QList<QPair<QByteArray, QByteArray>> &headers,
                const QByteArray &body);
    QJsonObject api(const QByteArray &method, const QByteArray &pathAndQuery, const QByteArray &contentType = {},
                    const QByteArray &body = {});

    DriveEndpoints m_endpoints;
    DriveTokenCache &m_tokens;
    QString m_clientEmail;
    QString m_privateKeyId;
    QByteArray m_privateKey;
    QByteArray m_account;
    QString m_token;
    std::unique_ptr<QNetworkAccessManager> m_network;
};
