#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "core/services/http_client.h"

// What the gate needs from the token service; an empty hook counts as "not waiting" and "no new
// token".
struct JwtGateHooks {
    std::function<bool()> waitingForRefresh;
    std::function<QCoro::Task<bool>()> waitForJwt;  // true: a token may be there now
    std::function<QCoro::Task<std::optional<QString>>(QString rejectedToken)> onJwtRejected;
};

// The transport of the back-end client: holds requests back while the store token is being
// restored, puts the restored token on the requests that waited with the anonymous bearer, and
// sends a request once more when the back end rejects the store token it carried.
class JwtGateHttpClient : public HttpClient {
public:
    JwtGateHttpClient(QString anonKey, HttpClientPtr inner, JwtGateHooks hooks = {});

    QCoro::Task<HttpResponse> send(HttpRequest request) override;

    // The token last applied to the back-end client; nullopt while the anonymous key is in use.
    // Only the root's applyAuthToSupabase writes it.
    const std::optional<QString> &currentJwt() const { return *m_currentJwt; }
    void setCurrentJwt(std::optional<QString> jwt) { *m_currentJwt = std::move(jwt); }

    // True for a strict UTF-8 JSON object whose "code" is "PGRST301" or "PGRST303".
    static bool isJwtRejected(const QByteArray &body);

    const QString &anonKey() const { return m_anonKey; }
    const HttpClientPtr &inner() const { return m_inner; }

private:
    QString m_anonKey;
    HttpClientPtr m_inner;
    JwtGateHooks m_hooks;
    // Shared with the requests in flight, which read it after their waits.
    std::shared_ptr<std::optional<QString>> m_currentJwt = std::make_shared<std::optional<QString>>();
};
