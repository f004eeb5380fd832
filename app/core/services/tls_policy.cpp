#include "core/services/tls_policy.h"

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <mutex>

#include "core/services/installation_settings.h"

namespace tls_policy {

namespace {

// The shop's own server certifies itself (its main PC has no public name): its certificate is
// trusted beside the system's, and the host name is still checked against it.
void trustServerCertificate(const QString &path) {
    static std::mutex mutex;
    static QString applied;
    const std::lock_guard lock(mutex);
    if (path == applied) return;
    applied = path;
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    QList<QSslCertificate> trusted = QSslConfiguration::systemCaCertificates();
    if (!path.isEmpty()) trusted += QSslCertificate::fromPath(path, QSsl::Pem);
    // Setting the list replaces the system's on-demand lookup, hence the system's own first.
    tls.setCaCertificates(trusted);
    QSslConfiguration::setDefaultConfiguration(tls);
}

}  // namespace

void ensureVerified() {
    static std::once_flag once;
    std::call_once(once, [] {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
        QSslConfiguration::setDefaultConfiguration(tls);
    });
    trustServerCertificate(InstallationSettings::instance().serverCertificate());
}

}  // namespace tls_policy
