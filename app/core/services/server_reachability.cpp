/*
 * Tracks whether the configured server answers. Request outcomes come in through noteAnswer() and
 * noteNoAnswer(), and those for another server are ignored. A missing answer starts a timer that
 * calls check() until an answer stops it, and reachableChanged is emitted just when the state
 * flips.
 */
#include "core/services/server_reachability.h"

#include "core/services/installation_settings.h"
#include "core/services/qt_http_client.h"
#include "core/utils/async_tools.h"

namespace {

constexpr auto kRetryEvery = std::chrono::seconds(5);

}  // namespace

ServerReachability &ServerReachability::instance() {
    static ServerReachability *one = new ServerReachability;  // lives as long as the process
    return *one;
}

ServerReachability::ServerReachability() = default;

QString ServerReachability::serverName() const {
    const QUrl base(InstallationSettings::instance().makerBaseUrl());
    return base.port() > 0 ? base.host() + QLatin1Char(':') + QString::number(base.port()) : base.host();
}

// A missing port counts as the scheme's default, so an https URL without a port matches one with
// :443. Paths are not compared.
bool ServerReachability::isServer(const QUrl &url) const {
    const QUrl base(InstallationSettings::instance().makerBaseUrl());
    return url.scheme() == base.scheme() && url.host() == base.host() &&
           url.port(url.scheme() == QLatin1String("https") ? 443 : 80) ==
               base.port(base.scheme() == QLatin1String("https") ? 443 : 80);
}

void ServerReachability::noteAnswer(const QUrl &url) {
    if (isServer(url)) setReachable(true);
}

void ServerReachability::noteNoAnswer(const QUrl &url) {
    if (isServer(url)) setReachable(false);
}

void ServerReachability::setReachable(bool reachable) {
    // The timer is seen to before the early return below, and a repeated failure leaves a running
    // one alone, so its 5 s rhythm is not restarted.
    if (reachable) {
        if (m_retry) m_retry->cancel();
        m_retry.reset();
    } else if (!m_retry) {
        m_retry = Clock::periodic(kRetryEvery, [this] { check(); });
    }
    if (reachable == m_reachable) return;
    m_reachable = reachable;
    emit reachableChanged(reachable);
}

void ServerReachability::check() {
    // Keeps a second probe from starting while one is still out.
    if (m_asking) return;
    m_asking = true;
    if (!m_probe) m_probe = std::make_shared<QtHttpClient>();
    HttpRequest request;
    request.url = QUrl(InstallationSettings::instance().makerBaseUrl() + QStringLiteral("/api/versions"));
    request.timeout = std::chrono::seconds(4);
    request.followRedirects = false;
    // The transport notes the outcome itself; the instance outlives every request.
    detach([](std::shared_ptr<QtHttpClient> probe, HttpRequest r, bool *asking) -> QCoro::Task<> {
        // Client and request come in as parameters, which the coroutine frame keeps; captures
        // would die with the temporary lambda at the first wait.
        try {
            co_await probe->send(std::move(r));
        } catch (...) {
        }
        *asking = false;
    }(m_probe, std::move(request), &m_asking), QStringLiteral("ServerReachability"));
}
