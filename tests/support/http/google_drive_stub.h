#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include "tests/support/http/loopback_http_server.h"
#include "tests/support/http/test_rsa_key.h"

// Google's token endpoint and a Drive of folders and uploaded files on a loopback server, for the
// gateway to reach (gatewaySettings()). The token endpoint grants a token only for an assertion
// signed by the key of credentialsJson() (checked with its public half) and addressed to itself;
// Drive answers 401 to any bearer it did not grant. The store's settings still come from the
// back end: credentialsJson() is what its "drive_service_account" key holds.
class GoogleDriveStub {
public:
    struct Folder {
        QString id;
        QString name;
        QString parent;
    };
    struct Upload {
        QString id;
        QString authorization;
        QJsonObject metadata;
        QByteArray body;  // the multipart body as sent: metadata, then the file
        // The file's bytes (what follows the last part's headers).
        QByteArray content() const;
    };
    // One assertion the token endpoint checked.
    struct Grant {
        bool signatureValid = false;
        QJsonObject claims;
        QString token;  // empty when refused
    };

    GoogleDriveStub();
    ~GoogleDriveStub();
    GoogleDriveStub(const GoogleDriveStub &) = delete;
    GoogleDriveStub &operator=(const GoogleDriveStub &) = delete;

    bool start();
    QString credentialsJson() const;
    QString clientEmail() const { return QStringLiteral("pos@shop.iam.gserviceaccount.com"); }
    QString tokenUrl() const { return server.baseUrl() + QStringLiteral("/token"); }
    // The gateway's settings that send its Drive work here.
    QList<QPair<QString, QString>> gatewaySettings() const;
    // Drive's answer to a folder query ("name = … in parents …" or "… in parents …") over `folders`.
    static ScriptedResponse listAnswer(const QList<Folder> &folders, const QString &q);
    // The folder named `name` under `parent`, or an empty id.
    Folder folder(const QString &name, const QString &parent) const;
    // Requests to Drive (not to the token endpoint).
    QList<RecordedRequest> driveRequests() const;

    QList<Folder> folders;
    QList<Upload> uploads;
    QList<Grant> grants;
    QStringList deleted;
    QStringList failingDeletes;
    bool failUploads = false;
    LoopbackHttpServer server;

private:
    ScriptedResponse handle(const RecordedRequest &request);
    ScriptedResponse grant(const RecordedRequest &request);
    bool granted(const RecordedRequest &request) const;

    TestRsaKey m_key;
    int m_nextId = 1;
};
