// The staff pipeline on the test clock with a scripted back end and a fake lifecycle: 8-second
// polls only in the foreground, the module switch, one alert per newly waiting request, identical
// failures emitted once, the last good list kept, and the store read once per loop.
#include <QApplication>
#include <QUrlQuery>
#include <QtTest>

#include "core/clock/clock.h"
#include "core/providers/app_providers.h"
#include "core/providers/provider_container.h"
#include "core/services/installation_settings.h"
#include "core/services/supabase_client.h"
#include "core/services/supabase_service.h"
#include "core/session/app_services.h"
#include "core/storage/in_memory_credential_store.h"
#include "core/storage/in_memory_preferences.h"
#include "modules/qr_order/qr_order_providers.h"
#include "modules/qr_order/qr_sound_service.h"
#include "platform/app_lifecycle.h"
#include "platform/sound/sound_player.h"
#include "tests/support/http/scripted_http_client.h"

namespace {

const QString kRequests = QStringLiteral("/supabase/rest/v1/qr_requests");
const QString kSettings = QStringLiteral("/supabase/rest/v1/app_settings");
const QString kTables = QStringLiteral("/supabase/rest/v1/ban_dining_tables");
const QString kChannels = QStringLiteral("/supabase/rest/v1/qr_channels");

QJsonObject request(const QString &id, const QString &status, int version = 1) {
    return {{"id", id}, {"store_id", "store-1"}, {"type", "TABLE_SHARED"}, {"status", status}, {"version", version},
            {"table_id", "t1"}, {"total_amount", 50000}, {"created_at", "2026-01-05T02:55:00Z"},
            {"items", QJsonArray{QJsonObject{{"product_id", "p1"}, {"product_name", "Phở"}, {"quantity", 1}, {"unit_price", 50000}}}}};
}

// Counts the alerts that reach the sound output.
struct CountingPlayer : SoundPlayer {
    explicit CountingPlayer(int *plays) : m_plays(plays) {}
    void stop() override {}
    bool play(const QString &asset, double) override {
        if (asset == QStringLiteral("sounds/notification.mp3")) ++*m_plays;
        return true;
    }
    int *m_plays;
};

}  // namespace

class TestQrStaffPipeline : public QObject {
    Q_OBJECT

    std::unique_ptr<TestClock> m_clock;
    std::shared_ptr<ScriptedHttpClient> m_http;
    std::shared_ptr<InMemoryPreferences> m_prefs;
    std::unique_ptr<AppServices> m_services;
    std::unique_ptr<ProviderContainer> m_container;
    AppLifecycleState m_state = AppLifecycleState::Resumed;
    QStringList m_modules{"pos", "ban", "qr_order"};
    QJsonArray m_open;
    int m_plays = 0;
    int m_clicks = 0;
    QList<QrFetchResult> m_emitted;
    std::optional<ProviderSubscription> m_watch;

    int polls() const { return int(m_http->to(kRequests).size()); }
    void start() {
        m_watch.emplace(m_container->listen(qrActivePipelineStreamProvider,
                                            [this](const AsyncValue<QrFetchResult> &, const AsyncValue<QrFetchResult> &next) {
                                                if (next.hasValue()) m_emitted.append(next.value());
                                            }));
        if (const QrFetchResult *first = m_container->read(qrActivePipelineStreamProvider).valueOrNull())
            m_emitted.append(*first);
    }
    void settle() {
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        QTest::qWait(10);
    }
    void advance(int seconds) {
        m_clock->advance(std::chrono::seconds(seconds));
        settle();
    }
    // The module list arrives and the pipeline polls at once.
    void startPolling() {
        start();
        QTRY_COMPARE(polls(), 1);
        settle();
    }

private Q_SLOTS:
    void init() {
        m_clock = std::make_unique<TestClock>();
        Clock::setInstance(m_clock.get());
        m_http = std::make_shared<ScriptedHttpClient>();
        m_prefs = std::make_shared<InMemoryPreferences>();
        m_prefs->setString(QStringLiteral("auth_store_id"), QStringLiteral("store-1"));
        m_prefs->setString(QStringLiteral("auth_user_id"), QStringLiteral("user-1"));
        AppServices::Parts parts;
        parts.settings = InstallationSettings(InstallationSettings::Values{});
        parts.preferences = m_prefs;
        parts.credentials = std::make_shared<InMemoryCredentialStore>();
        parts.backendHttp = m_http;
        m_services = std::make_unique<AppServices>(std::move(parts));
        m_services->supabase().setClientForTests(
            std::make_shared<SupabaseClient>(QStringLiteral("http://127.0.0.1:9/supabase"), QStringLiteral("anon"), m_http));
        m_container = std::make_unique<ProviderContainer>();
        installAppServices(*m_container, *m_services);
        m_state = AppLifecycleState::Resumed;
        AppLifecycle::setSourceForTests([this] { return m_state; });
        m_plays = 0;
        m_clicks = 0;
        SoundPlayers::setFactoryForTests([this] { return std::make_unique<CountingPlayer>(&m_plays); });
        QrSoundService::resetPlayerForTests();
        QrSoundService::setClickForTests([this] { ++m_clicks; });
        resetQrAlertMemoryForTests();
        m_modules = {"pos", "ban", "qr_order"};
        m_open = {};
        m_emitted.clear();
        m_http->on(kSettings, [this](const HttpRequest &r) {
            if (r.url.query().contains(QStringLiteral("module_config_v2")))
                return jsonResponse(200, QJsonObject{{"value", QJsonArray::fromStringList(m_modules)}});
            return jsonResponse(200, QJsonArray{});
        });
        m_http->onJson(kTables, 200, QJsonArray{QJsonObject{{"id", "t1"}, {"name", "Bàn 5"}}});
        m_http->on(kRequests, [this](const HttpRequest &) { return jsonResponse(200, m_open); });
    }
    void cleanup() {
        m_watch.reset();
        m_container.reset();
        m_services.reset();
        m_http.reset();
        AppLifecycle::setSourceForTests({});
        SoundPlayers::setFactoryForTests({});
        QrSoundService::setClickForTests({});
        QrSoundService::resetPlayerForTests();
        Clock::setInstance(nullptr);
        m_clock.reset();
    }

    void pollsEvery8SecondsWithTableNames() {
        m_open = {request("r1", "claimed")};
        startPolling();
        // While the module list loads the pipeline held one empty success; then the first poll.
        const qsizetype emitted = m_emitted.size();
        QCOMPARE(m_emitted.last().requests.size(), 1);
        QCOMPARE(m_container->read(activeQrRequestsProvider).size(), 1);
        QCOMPARE(m_container->read(activeQrRequestsProvider).first().tableName.value_or(QString()), QString("Bàn 5"));
        advance(7);
        QCOMPARE(polls(), 1);
        advance(1);
        QTRY_COMPARE(polls(), 2);
        advance(8);
        QTRY_COMPARE(polls(), 3);
        // The same answer three times is one emission.
        // The table names come from one read for two minutes, every poll of them.
        QCOMPARE(m_container->read(activeQrRequestsProvider).first().tableName.value_or(QString()), QString("Bàn 5"));
        QCOMPARE(int(m_http->to(kTables).size()), 1);
        QCOMPARE(m_emitted.size(), emitted);
    }

    void noPollWhileInactiveAndTheFirstWithin8SecondsOfResuming_data() {
        QTest::addColumn<int>("state");
        QTest::newRow("inactive") << int(AppLifecycleState::Inactive);
        QTest::newRow("hidden") << int(AppLifecycleState::Hidden);
        QTest::newRow("paused") << int(AppLifecycleState::Paused);
        QTest::newRow("detached") << int(AppLifecycleState::Detached);
    }
    void noPollWhileInactiveAndTheFirstWithin8SecondsOfResuming() {
        QFETCH(int, state);
        startPolling();
        m_state = AppLifecycleState(state);
        for (int i = 0; i < 5; ++i) advance(8);
        QCOMPARE(polls(), 1);
        advance(3);
        m_state = AppLifecycleState::Resumed;
        advance(5);
        QTRY_COMPARE(polls(), 2);
    }

    void noLifecycleStateYetCountsAsForeground() {
        m_state = AppLifecycleState::None;
        startPolling();
        QVERIFY(AppLifecycle::inForeground());
    }

    void moduleOffGivesOneEmptySuccessAndNoRequest() {
        m_modules = {"pos", "ban"};
        m_open = {request("r1", "submitted")};
        start();
        QTRY_VERIFY(m_container->read(allModulesProvider).hasValue());
        settle();
        for (int i = 0; i < 3; ++i) advance(8);
        QCOMPARE(polls(), 0);
        QCOMPARE(m_plays, 0);
        const QrFetchResult *latest = m_container->read(qrActivePipelineStreamProvider).valueOrNull();
        QVERIFY(latest && latest->ok && latest->requests.isEmpty());
        QVERIFY(m_container->read(activeQrRequestsProvider).isEmpty());
    }

    void noStoreGivesOneEmptySuccess() {
        m_prefs->remove(QStringLiteral("auth_store_id"));
        start();
        QTRY_VERIFY(m_container->read(qrModuleEnabledProvider) || polls() == 0);
        for (int i = 0; i < 3; ++i) advance(8);
        QCOMPARE(polls(), 0);
        QVERIFY(m_container->read(activeQrRequestsProvider).isEmpty());
    }

    void oneAlertPerNewlyWaitingRequestAndAgainAfterARelease() {
        m_open = {request("r1", "submitted"), request("r2", "submitted")};
        startPolling();
        // Two new requests in one poll: one alert (after the two pulses 80 ms apart).
        advance(1);
        QTRY_COMPARE(m_plays, 1);
        advance(8);
        QTRY_COMPARE(polls(), 2);
        advance(1);
        QCOMPARE(m_plays, 1);
        // r1 claimed, then released: it alerts again; r2 waiting all along does not.
        m_open = {request("r1", "claimed", 2), request("r2", "submitted")};
        advance(8);
        QTRY_COMPARE(polls(), 3);
        advance(1);
        QCOMPARE(m_plays, 1);
        m_open = {request("r1", "submitted", 3), request("r2", "submitted")};
        advance(8);
        QTRY_COMPARE(polls(), 4);
        advance(1);
        QTRY_COMPARE(m_plays, 2);
        QCOMPARE(m_clicks, 0);
    }

    void theClickStandsInWhenTheSoundCannotPlay() {
        struct Mute : SoundPlayer {
            void stop() override {}
            bool play(const QString &, double) override { return false; }
        };
        SoundPlayers::setFactoryForTests([] { return std::make_unique<Mute>(); });
        QrSoundService::resetPlayerForTests();
        m_open = {request("r1", "submitted")};
        startPolling();
        advance(1);
        QTRY_COMPARE(m_clicks, 1);
    }

    void identicalFailuresEmitOnceAndTheListIsKept() {
        m_open = {request("r1", "claimed")};
        startPolling();
        m_http->failAlways(kRequests);
        advance(8);
        QTRY_COMPARE(m_emitted.size(), 2);
        const std::optional<QrFetchResult> failed = m_container->read(qrPipelineErrorProvider);
        QVERIFY(failed.has_value());
        QCOMPARE(failed->errorCode.value_or(QString()), QString("NETWORK_ERROR"));
        QCOMPARE(m_container->read(activeQrRequestsProvider).size(), 1);
        advance(8);
        advance(8);
        QTRY_COMPARE(polls(), 4);
        QCOMPARE(m_emitted.size(), 2);
        // A failed poll neither alerts nor forgets; the next good poll clears the error even
        // with the same list.
        m_http->clearRoutes();
        m_http->on(kRequests, [this](const HttpRequest &) { return jsonResponse(200, m_open); });
        m_http->onJson(kTables, 200, QJsonArray{QJsonObject{{"id", "t1"}, {"name", "Bàn 5"}}});
        advance(8);
        QTRY_COMPARE(m_emitted.size(), 3);
        QVERIFY(!m_container->read(qrPipelineErrorProvider).has_value());
        QCOMPARE(m_plays, 0);
    }

    void anInvalidationPollsAtOnceAndTheNewLoopInheritsTheAlerts() {
        m_open = {request("r1", "submitted")};
        startPolling();
        advance(1);
        QTRY_COMPARE(m_plays, 1);
        m_container->invalidate(qrActivePipelineStreamProvider);
        settle();
        QTRY_COMPARE(polls(), 2);
        advance(1);
        QCOMPARE(m_plays, 1);
    }

    void aStoreSwitchPollsTheNewStoreOnceRebuilt() {
        startPolling();
        QVERIFY(m_http->to(kRequests).first().url.query().contains(QStringLiteral("store-1")));
        m_prefs->setString(QStringLiteral("auth_store_id"), QStringLiteral("store-2"));
        advance(8);
        QTRY_COMPARE(polls(), 2);
        QVERIFY(m_http->to(kRequests).last().url.query().contains(QStringLiteral("store-1")));
        // The module list reloads for the new store, which rebuilds the loop.
        m_container->invalidate(allModulesProvider);
        settle();
        QTRY_VERIFY(polls() >= 3);
        QVERIFY(m_http->to(kRequests).last().url.query().contains(QStringLiteral("store-2")));
    }

    void perTableAndByIdViews() {
        QJsonObject counter = request("r3", "submitted");
        counter.insert("type", "COUNTER_TAKEAWAY");
        QJsonObject other = request("r2", "submitted");
        other.insert("table_id", "t2");
        m_open = {request("r1", "submitted"), other, counter};
        startPolling();
        const QList<QrRequestModel> t1 = m_container->read(activeQrRequestsForTableProvider(QStringLiteral("t1")));
        QCOMPARE(t1.size(), 1);
        QCOMPARE(t1.first().id, QString("r1"));
        QVERIFY(m_container->read(qrRequestByIdProvider(QStringLiteral("r3"))).has_value());
        QVERIFY(!m_container->read(qrRequestByIdProvider(QStringLiteral("nope"))).has_value());
    }

    void lockedChannelsEveryTenSecondsEmittedOnChange() {
        QJsonArray locked;
        m_http->on(kChannels, [&locked](const HttpRequest &) { return jsonResponse(200, locked); });
        QList<QList<QrChannelModel>> seen;
        ProviderSubscription sub = m_container->listen(
            qrLockedChannelsProvider, [&seen](const AsyncValue<QList<QrChannelModel>> &, const AsyncValue<QList<QrChannelModel>> &next) {
                if (next.hasValue()) seen.append(next.value());
            });
        QTRY_VERIFY(m_http->to(kChannels).size() >= 1);
        settle();
        // Nothing locked at start: no value at all.
        QVERIFY(!m_container->read(qrLockedChannelsProvider).hasValue());
        locked = {QJsonObject{{"id", "c1"}, {"type", "COUNTER_TAKEAWAY"}, {"channel_code", "x"},
                              {"locked_at", "2026-01-05T03:00:05Z"}, {"created_at", "2026-01-01T00:00:00Z"}}};
        advance(9);
        QCOMPARE(int(m_http->to(kChannels).size()), 1);
        advance(1);
        QTRY_COMPARE(seen.size(), 1);
        advance(10);
        QTRY_COMPARE(int(m_http->to(kChannels).size()), 3);
        QCOMPARE(seen.size(), 1);
        // A failed read counts as none locked: the banner clears.
        m_http->failAlways(kChannels);
        advance(10);
        QTRY_COMPARE(seen.size(), 2);
        QVERIFY(seen.last().isEmpty());
    }

    void sameFetchResultRules() {
        const QrFetchResult a = QrFetchResult::success({QrRequestModel::fromMap(request("r1", "submitted"))});
        QVERIFY(!sameQrFetchResult(std::nullopt, a));
        QVERIFY(sameQrFetchResult(a, a));
        QVERIFY(!sameQrFetchResult(a, QrFetchResult::success({QrRequestModel::fromMap(request("r1", "submitted", 2))})));
        QVERIFY(!sameQrFetchResult(a, QrFetchResult::error("NETWORK_ERROR", "x", a.requests)));
        const QrFetchResult f = QrFetchResult::error("NETWORK_ERROR", "x", {});
        QVERIFY(sameQrFetchResult(f, QrFetchResult::error("NETWORK_ERROR", "x", {})));
        QVERIFY(!sameQrFetchResult(f, QrFetchResult::error("NETWORK_ERROR", "y", {})));
    }
};

QTEST_MAIN(TestQrStaffPipeline)
#include "test_qr_staff_pipeline.moc"
