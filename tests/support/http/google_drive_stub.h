#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include "tests/support/http/loopback_http_server.h"
#include "tests/support/http/test_rsa_key.h"

// Google's token endpoint and a Drive of folders and uploaded files on a loopback server, with
// DriveService pointed at it while the stub lives. The store's settings still come from the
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
        QByteArray body;  // the multipart body as sent: metadata, then the file
        // The file's bytes (what follows the last part's headers).
        QByteArray content() const;
    };

    GoogleDriveStub();
    ~GoogleDriveStub();
    GoogleDriveStub(const GoogleDriveStub &) = delete;
    GoogleDriveStub &operator=(const GoogleDriveStub &) = delete;

    bool start();
    QString credentialsJson() const;
    // Drive's answer to a folder query ("name = … in parents …" or "… in parents …") over `folders`.
    static ScriptedResponse listAnswer(const QList<Folder> &folders, const QString &q);
    // The folder named `name` under `parent`, or an empty id.
    Folder folder(const QString &name, const QString &parent) const;

    QList<Folder> folders;
    QList<Upload> uploads;
    bool failUploads = false;
    LoopbackHttpServer server;

private:
    ScriptedResponse handle(const RecordedRequest &request);

    TestRsaKey m_key;
    int m_nextId = 1;
};
