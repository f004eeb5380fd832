#include "core/services/tls_policy.h"

#include <QSslConfiguration>
#include <mutex>

namespace tls_policy {

void ensureVerified() {
    static std::once_flag once;
    std::call_once(once, [] {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
        QSslConfiguration::setDefaultConfiguration(tls);
    });
}

}  // namespace tls_policy
