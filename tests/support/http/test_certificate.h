#pragma once

// A self-signed certificate and its key made for one test by openssl, for 127.0.0.1 (and the name
// shop.test), valid two days: what a shop's listener serves over TLS on loopback.

#include <QDir>
#include <QProcess>
#include <QString>

struct TestCertificate {
    QString certificate;  // PEM files in the given folder
    QString key;

    // Empty when made, else what failed.
    QString make(const QString &folder) {
        certificate = QDir(folder).filePath(QStringLiteral("shop.crt"));
        key = QDir(folder).filePath(QStringLiteral("shop.key"));
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
                      {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                       "subjectAltName=IP:127.0.0.1,DNS:shop.test", "-keyout", key, "-out", certificate});
        if (!openssl.waitForFinished(30000) || openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0)
            return QStringLiteral("openssl failed: ") + QString::fromUtf8(openssl.readAllStandardError());
        return {};
    }
};
