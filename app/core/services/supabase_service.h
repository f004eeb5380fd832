#pragma once

#include <QJsonArray>
#include <QString>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/services/installation_settings.h"
#include "core/services/jwt_gate_http_client.h"
#include "core/services/realtime_socket.h"
#include "core/utils/await_guard.h"

class SupabaseClient;

// The back-end client of one application root and the token gate in front of it.
class SupabaseService : public AwaitOwner {
public:
    // `inner` is the transport under the gate (a QtHttpClient unless given); `realtime` opens the
    // Realtime sockets (the WebSocket one unless given).
    explicit SupabaseService(std::shared_ptr<const InstallationSettings> settings, HttpClientPtr inner = {},
                             RealtimeSocketFactory realtime = {});
    ~SupabaseService();
    SupabaseService(const SupabaseService &) = delete;
    SupabaseService &operator=(const SupabaseService &) = delete;

    // Builds the client once from the installation settings over a token gate, and installs the
    // logger's upload through it. A second call after success does nothing; a failure is
    // swallowed (initialized() stays false, a later call tries again).
    void initialize(JwtGateHooks hooks = {});
    bool initialized() const { return m_client != nullptr; }
    // nullptr until initialized.
    SupabaseClient *client() const { return m_client.get(); }

    // The bearer last applied to the client (the gate's), nullopt while the anonymous key is in use.
    std::optional<QString> currentJwt() const;
    void setCurrentJwt(std::optional<QString> jwt);

    // One logger batch of one store: "x-store-id" on the shared REST headers set to that store
    // (left so), then one multi-row insert into `app_logs`. Throws on failure.
    static QCoro::Task<> sendLogBatch(SupabaseClient *client, QString storeId, QJsonArray batch);
    // The rows of `app_logs` with those ids, in one request. Throws on failure.
    static QCoro::Task<> deleteLogs(SupabaseClient &client, QJsonArray ids);

    static inline const QString kAppVersion = QStringLiteral("1.0.0");
    // The onboarding form's record in `shop_registrations`: an insert-or-update on "email" as the
    // anonymous caller. The back end stores an empty e-mail as none (each such registration keeps
    // its own row) and lets a repeated e-mail refresh only `last_seen_at` and `app_version`.
    // True when the row was written through `client` (the root's, null while its back end is not
    // initialised); false without a client or on any failure. Never throws. Texts are sent
    // trimmed, the e-mail also lower-cased.
    static QCoro::Task<bool> registerShop(SupabaseClient *client, QString city, QString email, QString ownerName,
                                          QString phone, QString shopName);

    // Test seams: install a ready client (its gate, when its transport is one, holds the bearer),
    // or forget it.
    void setClientForTests(std::shared_ptr<SupabaseClient> client);
    void resetForTests();

private:
    void installLogUpload();

    std::shared_ptr<const InstallationSettings> m_settings;
    HttpClientPtr m_inner;
    RealtimeSocketFactory m_realtime;
    std::shared_ptr<SupabaseClient> m_client;
    std::shared_ptr<JwtGateHttpClient> m_gate;
    // The bearer of a client installed without a gate.
    std::optional<QString> m_ungatedJwt;
};
