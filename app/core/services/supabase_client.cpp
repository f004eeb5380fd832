/*
 * Builds the REST, Realtime, Storage and Functions clients from one checked base URL, one
 * anonymous key and one shared transport. Table and function calls go through the REST client,
 * whose headers can be changed at run time and are shared by its later requests.
 */
#include "core/services/supabase_client.h"

#include "core/services/installation_settings.h"
#include "core/utils/app_error.h"
#include "core/utils/await_guard.h"

namespace {

// Trims spaces and all trailing slashes first, so that under() can append "/rest/v1" without
// doubling a slash. The address is checked in this cleaned form.
QString checkedBase(const QString &baseUrl) {
    QString base = baseUrl.trimmed();
    while (base.endsWith(QLatin1Char('/'))) base.chop(1);
    if (!isAllowedBaseUrl(QUrl(base))) {
        throw StateError(QStringLiteral("Địa chỉ máy chủ phải dùng HTTPS (HTTP chỉ cho máy này)"));
    }
    return base;
}

QUrl under(const QString &base, const char *path) { return QUrl(base + QLatin1String(path)); }

HttpHeaders restDefaults(const QString &anonKey) {
    HttpHeaders h;
    h.set(QStringLiteral("apikey"), anonKey);
    h.set(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + anonKey);
    return h;
}

}  // namespace

// Members are initialised in the order the header declares them: the base URL, key and transport
// must stay declared before the clients that read them. A refused address throws before any of
// those clients exists.
SupabaseClient::SupabaseClient(const QString &backendBaseUrl, QString anonKey, HttpClientPtr http,
                               RealtimeSocketFactory socketFactory)
    : m_baseUrl(checkedBase(backendBaseUrl)),
      m_anonKey(std::move(anonKey)),
      m_http(std::move(http)),
      m_rest(PostgrestClient::create(under(m_baseUrl, "/rest/v1"), m_http, restDefaults(m_anonKey))),
      m_realtime(std::make_unique<RealtimeClient>(under(m_baseUrl, "/realtime/v1"), m_anonKey, m_http,
                                                  std::move(socketFactory))),
      m_storage(StorageBucket::Context{under(m_baseUrl, "/storage/v1"), m_anonKey, m_http}),
      m_functions(under(m_baseUrl, "/functions/v1"), m_anonKey, m_http) {}

SupabaseClient::~SupabaseClient() = default;

void SupabaseClient::setRestHeader(const QString &name, const QString &value) { m_rest->setHeader(name, value); }
void SupabaseClient::removeRestHeader(const QString &name) { m_rest->removeHeader(name); }
QString SupabaseClient::restHeader(const QString &name) const { return m_rest->header(name); }
const HttpHeaders &SupabaseClient::restHeaders() const { return m_rest->headers(); }

// Replaces only the REST "Authorization" value; "apikey" keeps the anonymous key, and the storage
// client is not touched.
void SupabaseClient::setAuthorizationBearer(const QString &token) {
    m_rest->setHeader(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token);
}

PostgrestQuery SupabaseClient::from(const QString &table) const { return m_rest->from(table); }

PostgrestQuery SupabaseClient::rpc(const QString &function, const QJsonObject &params) const {
    return m_rest->rpc(function, params);
}

void SupabaseClient::requireAlive(const std::weak_ptr<const int> &alive) { AwaitGuard(alive).require(); }
