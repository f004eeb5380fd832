#pragma once

// The application's own objects (installation settings, back-end client behind its token gate,
// token service, preferences, protected storage, provider container) pointed at a real local
// back end on loopback. Everything runs on the system clock: the gateway issues tokens on it.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <optional>

#include "core/services/pos_jwt_auth_service.h"
#include "core/providers/container/provider_container.h"
#include "core/services/installation_settings.h"
#include "core/services/jwt_gate_http_client.h"
#include "core/services/qt_http_client.h"
#include "core/services/realtime_channel.h"
#include "core/services/supabase_client.h"
#include "core/services/supabase_service.h"
#include "core/services/app_services.h"
#include "core/services/user_auth_service.h"
#include "core/storage/credential_store.h"
#include "core/storage/in_memory_credential_store.h"
#include "core/storage/in_memory_preferences.h"
#include "core/storage/preferences.h"
#include "core/utils/app_logger.h"
#include "core/clock/clock.h"
#include "features/ai_assistant/tulix_legacy_keys.h"
#include "tests/support/backend/backend_fixture.h"
#include "tests/support/session/app_device.h"
#include "tests/support/http/task_outcome.h"

namespace e2e {

// Real network on loopback: generous, but bounded.
constexpr int kTaskTimeoutMs = 20000;
constexpr int kRealtimeTimeoutMs = 10000;

inline const QString kPosJwtKey = QStringLiteral("pos_supabase_jwt");
inline const QString kRefreshKey = QStringLiteral("pos_refresh_token");
inline const QString kOnboardingKey = QStringLiteral("pos_supabase_onboarding_jwt");

// Runs `task` on the event loop (at most kTaskTimeoutMs) and names its outcome `var`; the test
// function fails when it does not finish or throws.
#define E2E_AWAIT(var, task)                                                                      \
    auto var = startTask(task);                                                                   \
    QVERIFY2(waitDone(var, ::e2e::kTaskTimeoutMs), "the task did not finish in time: " #task); \
    QVERIFY2(!var->error, qPrintable(QStringLiteral(#task " failed: ") + var->errorText()))

// The logger writes into a temporary folder, never into the user's documents; every message of
// the process (console lines included) is kept too, so a test can look for secrets in them.
class ScopedLogger {
public:
    ScopedLogger() {
        AppLogger::resetForTests();
        AppLogger::setDocumentsDir(m_dir.path());
        messages().clear();
        s_previous = qInstallMessageHandler(&ScopedLogger::capture);
    }
    ~ScopedLogger() {
        qInstallMessageHandler(s_previous);
        AppLogger::resetForTests();
    }

    // The console messages so far and the logger's local files.
    QString everything() const {
        QString out = messages().join(u'\n');
        QDirIterator files(m_dir.path(), QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile f(files.next());
            if (f.open(QIODevice::ReadOnly)) out += u'\n' + QString::fromUtf8(f.readAll());
        }
        return out;
    }

private:
    static QStringList &messages() {
        static QStringList list;
        return list;
    }
    static void capture(QtMsgType type, const QMessageLogContext &context, const QString &text) {
        messages().append(text);
        if (s_previous) s_previous(type, context, text);
    }
    static inline QtMessageHandler s_previous = nullptr;
    QTemporaryDir m_dir;
};

// A subscribed channel with postgres_changes on `app_settings` of one store, and what it heard.
struct SettingsWatch {
    RealtimeChannelPtr channel;
    std::shared_ptr<QList<QJsonObject>> changes = std::make_shared<QList<QJsonObject>>();
    std::shared_ptr<QList<RealtimeSubscribeStatus>> statuses = std::make_shared<QList<RealtimeSubscribeStatus>>();

    bool subscribed() const { return statuses->contains(RealtimeSubscribeStatus::Subscribed); }
    // Changes whose new row carries `key`.
    QList<QJsonObject> changesOf(const QString &key) const {
        QList<QJsonObject> out;
        for (const QJsonObject &c : *changes)
            if (c.value(QStringLiteral("new")).toObject().value(QStringLiteral("key")).toString() == key) out.append(c);
        return out;
    }
    // Changes of any row of `storeId`, before or after.
    int changesOfStore(const QString &storeId) const {
        int n = 0;
        for (const QJsonObject &c : *changes) {
            const auto rowStore = [&](const char *side) {
                return c.value(QLatin1String(side)).toObject().value(QStringLiteral("store_id")).toString();
            };
            if (rowStore("new") == storeId || rowStore("old") == storeId) ++n;
        }
        return n;
    }
};

inline SettingsWatch watchSettings(SupabaseClient &client, const QString &name, const QString &storeId) {
    SettingsWatch watch;
    watch.channel = client.channel(name);
    auto changes = watch.changes;
    auto statuses = watch.statuses;
    watch.channel
        ->onPostgresChanges(QStringLiteral("*"), QStringLiteral("public"), QStringLiteral("app_settings"),
                            QStringLiteral("store_id=eq.") + storeId,
                            [changes](const QJsonObject &change) { changes->append(change); })
        .subscribe([statuses](RealtimeSubscribeStatus status, const QString &) { statuses->append(status); });
    return watch;
}

inline bool isStoreCode(const QString &code) {
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("MV-[A-Z0-9]{4}")));
    return pattern.match(code).hasMatch();
}

// Rows of a table answer.
inline QJsonArray rowsOf(const QJsonValue &data) { return data.isArray() ? data.toArray() : QJsonArray(); }

inline QStringList columnOf(const QJsonArray &rows, const QString &column) {
    QStringList out;
    for (const QJsonValue &r : rows) out << r.toObject().value(column).toString();
    return out;
}

}  // namespace e2e

// Failed comparisons of optional texts print their value.
namespace QTest {
template <>
inline char *toString(const std::optional<QString> &value) {
    return value ? QTest::toString(*value) : qstrdup("nullopt");
}
}  // namespace QTest
