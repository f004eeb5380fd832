#pragma once

// A staff device over a scripted back end on the test clock, with a fake lifecycle and a sound
// output that counts the alerts: the store "store-1" with the QR module on.

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

#include <memory>
#include <optional>

#include "core/clock/clock.h"
#include "core/providers/container/provider_container.h"
#include "core/services/installation_settings.h"
#include "core/services/supabase_client.h"
#include "core/services/supabase_service.h"
#include "core/services/app_services.h"
#include "core/storage/in_memory_credential_store.h"
#include "core/storage/in_memory_preferences.h"
#include "modules/qr_order/providers/qr_order_providers.h"
#include "modules/qr_order/services/qr_sound_service.h"
#include "platform/app_lifecycle.h"
#include "platform/sound/sound_player.h"
#include "tests/support/http/scripted_http_client.h"

namespace qr_staff_test {

inline const QString kRequests = QStringLiteral("/supabase/rest/v1/qr_requests");
inline const QString kSettings = QStringLiteral("/supabase/rest/v1/app_settings");
inline const QString kTables = QStringLiteral("/supabase/rest/v1/ban_dining_tables");
inline const QString kChannels = QStringLiteral("/supabase/rest/v1/qr_channels");
// Full path of a database function, for use with the scripted client's routes.
inline QString rpc(const QString &name) { return QStringLiteral("/supabase/rest/v1/rpc/") + name; }

// One request as the back end would return it, at table t1, which routes() names "Bàn 5". The
// total of 50000 matches its single item, 1 x 50000; keep both in step when changing one. Raise
// `version` to stand for a later state of the same id.
inline QJsonObject request(const QString &id, const QString &status, int version = 1) {
    return {{"id", id}, {"store_id", "store-1"}, {"type", "TABLE_SHARED"}, {"status", status}, {"version", version},
            {"table_id", "t1"}, {"total_amount", 50000}, {"created_at", "2026-01-05T02:55:00Z"},
            {"items", QJsonArray{QJsonObject{{"product_id", "p1"}, {"product_name", "Phở"}, {"quantity", 1}, {"unit_price", 50000}}}}};
}

// Counts the alerts that reach the sound output.
struct CountingPlayer : SoundPlayer {
    // Holds a pointer to the device's counter, since the factory may make several players that
    // must all count into the same place.
    explicit CountingPlayer(int *plays) : m_plays(plays) {}
    void stop() override {}
    bool play(const QString &asset, double) override {
        // Other sounds are accepted without being counted, so `plays` stands for alerts alone.
        if (asset == QStringLiteral("sounds/notification.mp3")) ++*m_plays;
        return true;
    }
    int *m_plays;
};

// Members are declared in the order they depend on each other: clock, HTTP and preferences before
// the services, and the services before the container.
struct StaffDevice {
    TestClock clock;
    std::shared_ptr<ScriptedHttpClient> http = std::make_shared<ScriptedHttpClient>();
    std::shared_ptr<InMemoryPreferences> prefs = std::make_shared<InMemoryPreferences>();
    std::unique_ptr<AppServices> services;
    std::unique_ptr<ProviderContainer> container;
    // Read by the lifecycle hook at each call, so a test can send the app to the background by
    // assigning it.
    AppLifecycleState state = AppLifecycleState::Resumed;
    QStringList modules{"pos", "ban", "qr_order"};
    // The open requests the back end will return at the next poll; empty at first.
    QJsonArray open;
    int plays = 0;
    int clicks = 0;

    StaffDevice() {
        // Set before the services are built, so that whatever asks for the time while starting
        // already gets the test clock.
        Clock::setInstance(&clock);
        prefs->setString(QStringLiteral("auth_store_id"), QStringLiteral("store-1"));
        prefs->setString(QStringLiteral("auth_user_id"), QStringLiteral("user-1"));
        AppServices::Parts parts;
        parts.settings = InstallationSettings(InstallationSettings::Values{});
        parts.preferences = prefs;
        parts.credentials = std::make_shared<InMemoryCredentialStore>();
        parts.backendHttp = http;
        services = std::make_unique<AppServices>(std::move(parts));
        // The client sends through the scripted HTTP object, so its address is not contacted. The
        // "/supabase" part matters, as the path constants above begin with it.
        services->supabase().setClientForTests(
            std::make_shared<SupabaseClient>(QStringLiteral("http://127.0.0.1:9/supabase"), QStringLiteral("anon"), http));
        container = std::make_unique<ProviderContainer>();
        installAppServices(*container, *services);
        // This and the hooks below capture `this`, which is why the struct can be neither copied
        // nor moved.
        AppLifecycle::setSourceForTests([this] { return state; });
        SoundPlayers::setFactoryForTests([this] { return std::make_unique<CountingPlayer>(&plays); });
        QrSoundService::resetPlayerForTests();
        QrSoundService::setClickForTests([this] { ++clicks; });
        // Alert memory is shared by the whole process; without this, a request id used in an
        // earlier test could count as already announced.
        resetQrAlertMemoryForTests();
        routes();
    }
    // The container goes first because it was set up on the services. The hooks follow, as they
    // point into this object, and the clock goes last so that everything torn down before it could
    // still ask for the time.
    ~StaffDevice() {
        container.reset();
        services.reset();
        AppLifecycle::setSourceForTests({});
        SoundPlayers::setFactoryForTests({});
        QrSoundService::setClickForTests({});
        QrSoundService::resetPlayerForTests();
        Clock::setInstance(nullptr);
    }
    StaffDevice(const StaffDevice &) = delete;
    StaffDevice &operator=(const StaffDevice &) = delete;

    // The standing answers: the module list, the tables and the open requests.
    void routes() {
        // Answers by the key named in the query: the module list for module_config_v2, an empty
        // result for other settings. `modules` is read at each request, so a test can switch the
        // QR module off later.
        http->on(kSettings, [this](const HttpRequest &r) {
            if (r.url.query().contains(QStringLiteral("module_config_v2")))
                return jsonResponse(200, QJsonObject{{"value", QJsonArray::fromStringList(modules)}});
            return jsonResponse(200, QJsonArray{});
        });
        http->onJson(kTables, 200, QJsonArray{QJsonObject{{"id", "t1"}, {"name", "Bàn 5"}, {"is_active", true}},
                                              QJsonObject{{"id", "t2"}, {"name", "Bàn 6"}, {"is_active", true}}});
        http->on(kRequests, [this](const HttpRequest &) { return jsonResponse(200, open); });
    }
    // Counts every request sent to the path so far, so compare it with an earlier reading.
    int polls() const { return int(http->to(kRequests).size()); }
    // Several passes, because handling one event may queue the next; the short real wait then lets
    // timers and deferred work run.
    void settle() {
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        QTest::qWait(10);
    }
    // Moves the test clock in a single step and costs about 10 ms of real time, however many
    // seconds are given.
    void advance(int seconds) {
        clock.advance(std::chrono::seconds(seconds));
        settle();
    }
};

}  // namespace qr_staff_test
