#pragma once

#include <QJsonArray>
#include <QString>
#include <memory>

#include <qcoro/qcorotask.h>

#include "core/services/jwt_gate_http_client.h"

class SupabaseClient;

// The single back-end client of the process.
class SupabaseService {
public:
    SupabaseService() = delete;

    // Builds the client once from the installation settings over a token gate on a QtHttpClient,
    // and installs the logger's upload. A second call after success does nothing; a failure is
    // swallowed (initialized() stays false, a later call tries again).
    static void initialize(JwtGateHooks hooks = {});
    static bool initialized();
    // nullptr until initialized.
    static SupabaseClient *client();

    // One logger batch of one store: "x-store-id" on the shared REST headers set to that store
    // (left so), then one multi-row insert into `app_logs`. Throws on failure.
    static QCoro::Task<> sendLogBatch(SupabaseClient *client, QString storeId, QJsonArray batch);

    // Test seams: install a ready client (marks initialized), or forget everything.
    static void setClientForTests(std::shared_ptr<SupabaseClient> client);
    static void resetForTests();
};
