#pragma once

// One test's world for the token service: test clock, scripted maker server, in-memory protected
// storage, a back-end client on its own scripted transport, and the console lines of the logger.

#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

#include "auth_test_support.h"
#include "core/services/pos_jwt_auth_service.h"
#include "core/services/installation_settings.h"
#include "core/services/jwt_gate_http_client.h"
#include "core/services/supabase_client.h"
#include "core/services/supabase_service.h"
#include "core/utils/app_logger.h"

namespace authtest {

inline QStringList &capturedLogLines() {
    static QStringList lines;
    return lines;
}

inline void captureConsole(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    if (QByteArrayView(context.category) == "melvora.console") capturedLogLines() << message;
    else if (type >= QtWarningMsg) fprintf(stderr, "%s\n", qPrintable(message));
}

inline const QString kMaker = QStringLiteral("http://127.0.0.1:54321");

// One root's token holder: its back-end client behind the root's token gate, its protected
// storage and the maker's server.
struct AuthFixture {
    AuthFixture() {
        InstallationSettings::Values v;
        v.makerBaseUrl = kMaker;
        v.anonKey = anonKey;
        supabase = std::make_shared<SupabaseService>(std::make_shared<const InstallationSettings>(v));
        root = std::make_unique<PosJwtAuthService>(supabase, store, maker, kMaker);
        gate = std::make_shared<JwtGateHttpClient>(anonKey, backendHttp, root->gateHooks());
        backend = std::make_shared<SupabaseClient>(kMaker + QStringLiteral("/supabase"), anonKey, gate);
        supabase->setClientForTests(backend);
        // Requests held here stay out for as long as a test runs the clock.
        maker->setHeldRepliesTimeOut(false);
        backendHttp->setHeldRepliesTimeOut(false);
        AppLogger::resetForTests();
        AppLogger::setDocumentsDir(docs.path());
        capturedLogLines().clear();
        m_previousHandler = qInstallMessageHandler(captureConsole);
    }
    ~AuthFixture() {
        qInstallMessageHandler(m_previousHandler);
    }

    PosJwtAuthService service() const { return *root; }
    // The same root's tokens through another maker URL.
    PosJwtAuthService serviceAt(const QString &baseUrl) const { return root->withTransport(maker, baseUrl); }
    std::optional<QString> currentJwt() const { return root->currentJwt(); }
    QString restBearer() const { return backend->restHeader(QStringLiteral("Authorization")); }
    QString realtimeToken() const { return backend->realtime().accessToken(); }
    int logCount(const QString &text) const {
        int n = 0;
        for (const QString &l : capturedLogLines()) n += l.contains(text) ? 1 : 0;
        return n;
    }
    QStringList logs() const { return capturedLogLines(); }

    const QString anonKey = jwtOf(QJsonObject{{"role", "anon"}, {"iss", "supabase"}});
    ScopedTestClock clock;
    std::shared_ptr<ScriptedHttpClient> maker = std::make_shared<ScriptedHttpClient>();
    std::shared_ptr<ScriptedHttpClient> backendHttp = std::make_shared<ScriptedHttpClient>();
    std::shared_ptr<ScriptedCredentialStore> store = std::make_shared<ScriptedCredentialStore>();
    std::shared_ptr<SupabaseService> supabase;
    std::unique_ptr<PosJwtAuthService> root;
    std::shared_ptr<JwtGateHttpClient> gate;
    std::shared_ptr<SupabaseClient> backend;
    QTemporaryDir docs;

private:
    QtMessageHandler m_previousHandler = nullptr;
};

}  // namespace authtest
