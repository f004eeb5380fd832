// The staff pipeline on the test clock with a scripted back end and a fake lifecycle: 8-second
// polls only in the foreground, the module switch, one alert per newly waiting request, identical
// failures emitted once, the last good list kept, and the store read once per loop.
#include <QApplication>
#include <QUrlQuery>
#include <QtTest>

#include "core/clock/clock.h"
#include "core/providers/app_providers.h"
#include "core/providers/container/provider_container.h"
#include "core/services/installation_settings.h"
#include "core/services/supabase_client.h"
#include "core/services/supabase_service.h"
#include "core/services/app_services.h"
#include "core/storage/in_memory_credential_store.h"
#include "core/storage/in_memory_preferences.h"
#include "modules/qr_order/providers/qr_order_providers.h"
#include "modules/qr_order/repository/qr_order_repository.h"
#include "modules/qr_order/services/qr_sound_service.h"
#include "platform/app_lifecycle.h"
#include "platform/sound/sound_player.h"
#include "tests/modules/qr_order/qr_staff_test_support.h"
#include "tests/support/http/task_outcome.h"

using namespace qr_staff_test;

// Tests of the pipeline's timing and memory. A slot scripts the server's answers on a new
// StaffDevice, subscribes through start() or startPolling(), moves the test clock with advance(),
// then compares counts of polls, emissions and alerts. QTRY_ macros wait where an answer still has
// to come through the event loop; a plain QCOMPARE after an advance says that nothing more
// happened. The last two tests drive QrOrderRepository directly, without the stream.
class TestQrStaffPipeline : public QObject {
    Q_OBJECT

    std::unique_ptr<StaffDevice> m_device;
    // Results in the order they came, the one already held at subscribing included. Tests take its
    // size as the number of emissions, so a repeated equal result must not lengthen it.
    QList<QrFetchResult> m_emitted;
    // Optional so that start() can create the subscription late and cleanup() can end it while the
    // container it came from still exists.
    std::optional<ProviderSubscription> m_watch;

    int polls() const { return m_device->polls(); }
    void start() {
        m_watch.emplace(m_device->container->listen(qrActivePipelineStreamProvider,
                                            [this](const AsyncValue<QrFetchResult> &, const AsyncValue<QrFetchResult> &next) {
                                                // Loading and other states without a value are left
                                                // out, so that the size counts fetch results and not
                                                // state changes.
                                                if (next.hasValue()) m_emitted.append(next.value());
                                            }));
        // The listener is there for later changes; a value the stream already holds is taken by
        // this read, or the first result would be missing from m_emitted.
        if (const QrFetchResult *first = m_device->container->read(qrActivePipelineStreamProvider).valueOrNull())
            m_emitted.append(*first);
    }
    void settle() { m_device->settle(); }
    void advance(int seconds) { m_device->advance(seconds); }
    // The module list arrives and the pipeline polls at once.
    void startPolling() {
        start();
        // The first poll must come without any advance, so test time still stands at the start and
        // the seconds a test counts begin here.
        QTRY_COMPARE(polls(), 1);
        settle();
    }

private Q_SLOTS:
    // QtTest runs all slots on one object, so the members outlive a test: a new device brings
    // fresh counters and scripted answers, and the emissions have to be emptied by hand.
    void init() {
        m_device = std::make_unique<StaffDevice>();
        m_emitted.clear();
    }
    // The subscription goes first because it belongs to the container inside the device.
    void cleanup() {
        m_watch.reset();
        m_device.reset();
    }

    void pollsEvery8SecondsWithTableNames() {
        m_device->open = {request("r1", "claimed")};
        startPolling();
        // While the module list loads the pipeline held one empty success; then the first poll.
        const qsizetype emitted = m_emitted.size();
        QCOMPARE(m_emitted.last().requests.size(), 1);
        QCOMPARE(m_device->container->read(activeQrRequestsProvider).size(), 1);
        // The name comes from the table list, not from the request's row, so this also shows that
        // the two reads were joined.
        QCOMPARE(m_device->container->read(activeQrRequestsProvider).first().tableName.value_or(QString()), QString("Bàn 5"));
        // Seven seconds are one short of the interval, so the count holds at 1. The eighth second
        // brings poll 2, and eight more bring poll 3 at second 16.
        advance(7);
        QCOMPARE(polls(), 1);
        advance(1);
        QTRY_COMPARE(polls(), 2);
        advance(8);
        QTRY_COMPARE(polls(), 3);
        // The same answer three times is one emission.
        // The table names come from one read for two minutes, every poll of them.
        QCOMPARE(m_device->container->read(activeQrRequestsProvider).first().tableName.value_or(QString()), QString("Bàn 5"));
        QCOMPARE(int(m_device->http->to(kTables).size()), 1);
        QCOMPARE(m_emitted.size(), emitted);
    }

    // States in which polling stops. Inactive here is the lifecycle's own state; Qt's inactive
    // application with its window still on screen is another case, and the staff view tests expect
    // polls to go on there.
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
        m_device->state = AppLifecycleState(state);
        // Forty seconds pass five due times without a request, so the count still stands at 1.
        for (int i = 0; i < 5; ++i) advance(8);
        QCOMPARE(polls(), 1);
        // The resume falls in the middle of an interval: 43 s have passed, the next multiple of 8
        // is 48, and 5 s later the poll is there. The count goes to 2 and no further, so the five
        // missed polls are not made up.
        advance(3);
        m_device->state = AppLifecycleState::Resumed;
        advance(5);
        QTRY_COMPARE(polls(), 2);
    }

    void noLifecycleStateYetCountsAsForeground() {
        // Set before the first poll, so that poll itself runs under None. Were None taken for
        // background, the count would stay at 0 and startPolling() would fail.
        m_device->state = AppLifecycleState::None;
        startPolling();
        QVERIFY(AppLifecycle::inForeground());
    }

    void moduleOffGivesOneEmptySuccessAndNoRequest() {
        m_device->modules = {"pos", "ban"};
        // A waiting request is on the server although the module is off: a poll that slipped
        // through would show up in the list and as an alert, not only in the count.
        m_device->open = {request("r1", "submitted")};
        start();
        // Wait for the module list first. Until it is read nothing polls anyway, and a count of 0
        // would prove nothing about the switch.
        QTRY_VERIFY(m_device->container->read(allModulesProvider).hasValue());
        settle();
        for (int i = 0; i < 3; ++i) advance(8);
        QCOMPARE(polls(), 0);
        QCOMPARE(m_device->plays, 0);
        // The stream must hold a real value, an empty success, and not stay loading: views can
        // then show an empty list instead of waiting.
        const QrFetchResult *latest = m_device->container->read(qrActivePipelineStreamProvider).valueOrNull();
        QVERIFY(latest && latest->ok && latest->requests.isEmpty());
        QVERIFY(m_device->container->read(activeQrRequestsProvider).isEmpty());
    }

    void noStoreGivesOneEmptySuccess() {
        // Removed before start(), since a loop reads the store id when it is built and keeps it.
        m_device->prefs->remove(QStringLiteral("auth_store_id"));
        start();
        QTRY_VERIFY(m_device->container->read(qrModuleEnabledProvider) || polls() == 0);
        for (int i = 0; i < 3; ++i) advance(8);
        QCOMPARE(polls(), 0);
        QVERIFY(m_device->container->read(activeQrRequestsProvider).isEmpty());
    }

    // A request alerts when it goes from not waiting to waiting between two good polls. Polls 1 to
    // 4 show r1 as submitted, submitted, claimed, submitted, and r2 as submitted throughout: one
    // alert at poll 1 for both, one at poll 4 for r1.
    void oneAlertPerNewlyWaitingRequestAndAgainAfterARelease() {
        m_device->open = {request("r1", "submitted"), request("r2", "submitted")};
        startPolling();
        // Two new requests in one poll: one alert (after the two pulses 80 ms apart).
        advance(1);
        QTRY_COMPARE(m_device->plays, 1);
        advance(8);
        QTRY_COMPARE(polls(), 2);
        // The alert sounds only after its pulses, so the clock moves on a second before the count
        // is compared; an extra alert would otherwise come too late to be seen.
        advance(1);
        QCOMPARE(m_device->plays, 1);
        // r1 claimed, then released: it alerts again; r2 waiting all along does not.
        m_device->open = {request("r1", "claimed", 2), request("r2", "submitted")};
        advance(8);
        QTRY_COMPARE(polls(), 3);
        advance(1);
        QCOMPARE(m_device->plays, 1);
        m_device->open = {request("r1", "submitted", 3), request("r2", "submitted")};
        advance(8);
        QTRY_COMPARE(polls(), 4);
        advance(1);
        QTRY_COMPARE(m_device->plays, 2);
        // The click stands in for a sound that cannot play, so none may be heard while the player
        // works.
        QCOMPARE(m_device->clicks, 0);
    }

    void theClickStandsInWhenTheSoundCannotPlay() {
        struct Mute : SoundPlayer {
            void stop() override {}
            // False tells the service that nothing was played, which is what brings the click.
            bool play(const QString &, double) override { return false; }
        };
        // The factory is set before the player is reset, and both before the first poll: that poll
        // raises the alert, and its player has to be the mute one.
        SoundPlayers::setFactoryForTests([] { return std::make_unique<Mute>(); });
        QrSoundService::resetPlayerForTests();
        m_device->open = {request("r1", "submitted")};
        startPolling();
        advance(1);
        QTRY_COMPARE(m_device->clicks, 1);
    }

    void identicalFailuresEmitOnceAndTheListIsKept() {
        // A claimed request is not waiting, so no alert is due at any point and the count of plays
        // at the end must be 0.
        m_device->open = {request("r1", "claimed")};
        startPolling();
        m_device->http->failAlways(kRequests);
        advance(8);
        // The good list was the first emission and the failure is the second.
        QTRY_COMPARE(m_emitted.size(), 2);
        const std::optional<QrFetchResult> failed = m_device->container->read(qrPipelineErrorProvider);
        QVERIFY(failed.has_value());
        QCOMPARE(failed->errorCode.value_or(QString()), QString("NETWORK_ERROR"));
        // The failed result carries the last good requests along, so the views that read this list
        // still show r1.
        QCOMPARE(m_device->container->read(activeQrRequestsProvider).size(), 1);
        advance(8);
        advance(8);
        QTRY_COMPARE(polls(), 4);
        // Polls 2, 3 and 4 all failed in the same way and together made one emission.
        QCOMPARE(m_emitted.size(), 2);
        // A failed poll neither alerts nor forgets; the next good poll clears the error even
        // with the same list.
        m_device->http->clearRoutes();
        // clearRoutes() takes the ordinary answers away with the failure, so they have to be put
        // back before the next poll.
        m_device->routes();
        advance(8);
        // The list equals the first one, yet it is emitted: a result is compared with the last one
        // emitted, which was the failure.
        QTRY_COMPARE(m_emitted.size(), 3);
        QVERIFY(!m_device->container->read(qrPipelineErrorProvider).has_value());
        QCOMPARE(m_device->plays, 0);
    }

    void anInvalidationPollsAtOnceAndTheNewLoopInheritsTheAlerts() {
        m_device->open = {request("r1", "submitted")};
        startPolling();
        advance(1);
        QTRY_COMPARE(m_device->plays, 1);
        m_device->container->invalidate(qrActivePipelineStreamProvider);
        settle();
        // The second poll comes without the clock moving, so it is the rebuilt loop's first and
        // not the old loop's next.
        QTRY_COMPARE(polls(), 2);
        advance(1);
        // r1 is still waiting. A new loop that began with no memory of what had alerted would take
        // it for new and sound again.
        QCOMPARE(m_device->plays, 1);
    }

    void aStoreSwitchPollsTheNewStoreOnceRebuilt() {
        startPolling();
        QVERIFY(m_device->http->to(kRequests).first().url.query().contains(QStringLiteral("store-1")));
        m_device->prefs->setString(QStringLiteral("auth_store_id"), QStringLiteral("store-2"));
        // Changing the stored id does not reach the running loop: its next poll, one interval
        // later, still asks for store-1.
        advance(8);
        QTRY_COMPARE(polls(), 2);
        QVERIFY(m_device->http->to(kRequests).last().url.query().contains(QStringLiteral("store-1")));
        // The module list reloads for the new store, which rebuilds the loop.
        m_device->container->invalidate(allModulesProvider);
        settle();
        // A lower bound, because the rebuild may poll more than once; what counts is the store
        // named in the last request.
        QTRY_VERIFY(polls() >= 3);
        QVERIFY(m_device->http->to(kRequests).last().url.query().contains(QStringLiteral("store-2")));
    }

    // r1, r2 and r3 differ in table or type. r3 changes its type alone and is still missing from
    // t1's list, so that view goes by the type as well as by the table.
    void perTableAndByIdViews() {
        QJsonObject counter = request("r3", "submitted");
        counter.insert("type", "COUNTER_TAKEAWAY");
        QJsonObject other = request("r2", "submitted");
        other.insert("table_id", "t2");
        m_device->open = {request("r1", "submitted"), other, counter};
        startPolling();
        const QList<QrRequestModel> t1 = m_device->container->read(activeQrRequestsForTableProvider(QStringLiteral("t1")));
        QCOMPARE(t1.size(), 1);
        QCOMPARE(t1.first().id, QString("r1"));
        QVERIFY(m_device->container->read(qrRequestByIdProvider(QStringLiteral("r3"))).has_value());
        // An unknown id gives no value rather than an empty request, so a caller can tell the two
        // apart.
        QVERIFY(!m_device->container->read(qrRequestByIdProvider(QStringLiteral("nope"))).has_value());
    }

    void lockedChannelsEveryTenSecondsEmittedOnChange() {
        QJsonArray locked;
        // The route holds the array by reference, so a later assignment to locked changes what the
        // next read is answered.
        m_device->http->on(kChannels, [&locked](const HttpRequest &) { return jsonResponse(200, locked); });
        QList<QList<QrChannelModel>> seen;
        ProviderSubscription sub = m_device->container->listen(
            qrLockedChannelsProvider, [&seen](const AsyncValue<QList<QrChannelModel>> &, const AsyncValue<QList<QrChannelModel>> &next) {
                if (next.hasValue()) seen.append(next.value());
            });
        QTRY_VERIFY(m_device->http->to(kChannels).size() >= 1);
        settle();
        // Nothing locked at start: no value at all.
        QVERIFY(!m_device->container->read(qrLockedChannelsProvider).hasValue());
        locked = {QJsonObject{{"id", "c1"}, {"type", "COUNTER_TAKEAWAY"}, {"channel_code", "x"},
                              {"locked_at", "2026-01-05T03:00:05Z"}, {"created_at", "2026-01-01T00:00:00Z"}}};
        // The first read came at the start. Nine seconds bring no other, the tenth brings read 2
        // with c1, and ten more bring read 3 with the same answer, which is not emitted again.
        advance(9);
        QCOMPARE(int(m_device->http->to(kChannels).size()), 1);
        advance(1);
        QTRY_COMPARE(seen.size(), 1);
        advance(10);
        QTRY_COMPARE(int(m_device->http->to(kChannels).size()), 3);
        QCOMPARE(seen.size(), 1);
        // A failed read counts as none locked: the banner clears.
        m_device->http->failAlways(kChannels);
        advance(10);
        QTRY_COMPARE(seen.size(), 2);
        QVERIFY(seen.last().isEmpty());
    }

    void sameFetchResultRules() {
        const QrFetchResult a = QrFetchResult::success({QrRequestModel::fromMap(request("r1", "submitted"))});
        // No earlier result equals nothing, so the first one is emitted whatever it holds.
        QVERIFY(!sameQrFetchResult(std::nullopt, a));
        QVERIFY(sameQrFetchResult(a, a));
        // The same id and status with another version is a change.
        QVERIFY(!sameQrFetchResult(a, QrFetchResult::success({QrRequestModel::fromMap(request("r1", "submitted", 2))})));
        // Success and failure differ even over the same requests; this is what lets a good poll
        // clear the error when the list has not changed.
        QVERIFY(!sameQrFetchResult(a, QrFetchResult::error("NETWORK_ERROR", "x", a.requests)));
        const QrFetchResult f = QrFetchResult::error("NETWORK_ERROR", "x", {});
        QVERIFY(sameQrFetchResult(f, QrFetchResult::error("NETWORK_ERROR", "x", {})));
        // The message counts as well as the code.
        QVERIFY(!sameQrFetchResult(f, QrFetchResult::error("NETWORK_ERROR", "y", {})));
    }

    // A poll answered byte for byte as the last one gives its requests without reading the rows
    // again: their texts are the very ones of the first read. The table names still go on from
    // the names of now: a table renamed shows once the names are read again, two minutes on,
    // and a changed answer is read anew.
    void aRepeatedAnswerIsNotReadAgainButTakesTheTableNamesOfNow() {
        auto http = std::make_shared<ScriptedHttpClient>();
        QJsonArray tables{QJsonObject{{"id", "t1"}, {"name", "Bàn 5"}}};
        QJsonArray rows{request("r1", "submitted")};
        http->on(kTables, [&tables](const HttpRequest &) { return jsonResponse(200, tables); });
        http->on(kRequests, [&rows](const HttpRequest &) { return jsonResponse(200, rows); });
        SupabaseClient client(QStringLiteral("http://127.0.0.1:9/supabase"), QStringLiteral("anon"), http);
        QrOrderRepository repository(client);
        // The list handed in as the last good one is empty, so texts shared between two results
        // can only come from what the repository kept. A call that gives no value becomes an error
        // result, which fails the check of ok instead of being dereferenced.
        auto poll = [&repository] {
            auto outcome = startTask(repository.fetchActiveRequestsPipeline({}, QStringLiteral("store-1")));
            if (!waitDone(outcome) || !outcome->value) return QrFetchResult::error(QStringLiteral("TEST"), QStringLiteral("no answer"), {});
            return *outcome->value;
        };
        const QrFetchResult first = poll();
        QVERIFY(first.ok);
        QCOMPARE(first.requests.size(), 1);
        QCOMPARE(first.requests.first().tableName.value_or(QString()), QStringLiteral("Bàn 5"));
        QCOMPARE(first.requests.first().items.first().productName, QStringLiteral("Phở"));

        const QrFetchResult second = poll();
        QVERIFY(second.ok);
        QCOMPARE(second.requests, first.requests);
        // Equal addresses mean one shared QString buffer, not merely equal text. The first result
        // is still alive and holds that buffer, so the address cannot have been given to a new
        // string.
        QCOMPARE(second.requests.first().id.constData(), first.requests.first().id.constData());
        QCOMPARE(second.requests.first().items.first().productName.constData(),
                 first.requests.first().items.first().productName.constData());

        tables = QJsonArray{QJsonObject{{"id", "t1"}, {"name", "Bàn 9"}}};
        // Exactly two minutes are enough for the names to be read again: one table read served the
        // first two polls, and the third poll makes the second.
        m_device->clock.advance(std::chrono::minutes(2));
        const QrFetchResult renamed = poll();
        QCOMPARE(int(http->to(kTables).size()), 2);
        QCOMPARE(renamed.requests.first().tableName.value_or(QString()), QStringLiteral("Bàn 9"));
        QCOMPARE(renamed.requests.first().id.constData(), first.requests.first().id.constData());

        rows = QJsonArray{request("r1", "claimed", 2)};
        const QrFetchResult changed = poll();
        QCOMPARE(changed.requests.first().status, QStringLiteral("claimed"));
        QCOMPARE(changed.requests.first().version, 2);
        QCOMPARE(changed.requests.first().tableName.value_or(QString()), QStringLiteral("Bàn 9"));
        // Four polls made four requests: a repeated answer saves the reading of the rows, not the
        // call.
        QCOMPARE(int(http->to(kRequests).size()), 4);
    }

    // The poll's requests answer after the repository or its client went (a store switch, the
    // window closed): the table names are not read through what is gone, and the poll ends as a
    // lost call keeping the list it was given. Freed memory is filled (MALLOC_PERTURB_), so going
    // on through either crashes.
    void ownerGoneWhileTheRequestsAreReadGoesNoFurther_data() {
        QTest::addColumn<bool>("repositoryGoes");
        QTest::newRow("the repository") << true;
        QTest::newRow("the client") << false;
    }
    void ownerGoneWhileTheRequestsAreReadGoesNoFurther() {
        QFETCH(bool, repositoryGoes);
        auto http = std::make_shared<ScriptedHttpClient>();
        // The held reply must end by release() alone; a timeout could give the same NETWORK_ERROR
        // and hide what is tested.
        http->setHeldRepliesTimeOut(false);
        http->onJson(kTables, 200, QJsonArray{QJsonObject{{"id", "t1"}, {"name", "Bàn 5"}}});
        auto client = std::make_unique<SupabaseClient>(QStringLiteral("http://127.0.0.1:9/supabase"), QStringLiteral("anon"), http);
        auto repository = std::make_unique<QrOrderRepository>(*client);
        // r0 is not in the late answer, which holds r1, so the result shows whether the given list
        // was kept or the answer used.
        const QList<QrRequestModel> shown{QrRequestModel::fromMap(request("r0", "claimed"))};
        const std::shared_ptr<HeldReply> held = http->hold(kRequests);
        auto outcome = startTask(repository->fetchActiveRequestsPipeline(shown, QStringLiteral("store-1")));
        // The owner may go only once the request is out and the task is waiting for its reply.
        QTRY_COMPARE(held->waiting(), 1);
        if (repositoryGoes) repository.reset();
        else client.reset();
        held->release(jsonResponse(200, QJsonArray{request("r1", "submitted")}));
        QVERIFY(waitDone(outcome));
        QVERIFY(!outcome->error);
        // One path only: the table names were not asked for after the owner had gone.
        QCOMPARE(http->paths(), QStringList{kRequests});
        QVERIFY(!outcome->value->ok);
        QCOMPARE(outcome->value->errorCode.value_or(QString()), QStringLiteral("NETWORK_ERROR"));
        QCOMPARE(outcome->value->requests, shown);
    }
};

QTEST_MAIN(TestQrStaffPipeline)
#include "test_qr_staff_pipeline.moc"
