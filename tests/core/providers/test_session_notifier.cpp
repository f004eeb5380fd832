/*
 * Checks that each change of session carries its side effects along: request headers, logger
 * identity, saved preferences, the staff listener and the printing hooks. A test sets a session,
 * then changes it by a notifier call or by a realtime message pushed into the hub, and compares
 * all those places. Setting a session and persisting it are separate steps, so tests that need
 * saved keys write them first. The printing hooks and the log sender are installed through free or
 * static functions and not through the Env, which is why init puts the printer's hooks back before
 * each test.
 */
#include <QTest>
#include <QUuid>

#include "core/providers/session_provider.h"
#include "core/services/staff_sync_service.h"
#include "core/providers/user_action_perms_provider.h"
#include "modules/bill_printer/providers/printer_settings_provider.h"
#include "tests/support/session/session_test_support.h"

using namespace sessiontest;
using namespace std::chrono_literals;

namespace {

const QString kMembers = kRest + QStringLiteral("store_members");
// A path of its own, not built on the REST prefix used for tables such as the one above.
const QString kLogout = QStringLiteral("/api/auth/logout");

// The store fields depend on whether the optional holds a value, not on its text, so an empty
// string still yields a member with a role. The defaults describe a cashier who is not the owner.
SessionData session(std::optional<QString> storeId, bool owner = false, const QString &role = QStringLiteral("cashier"),
                    const QString &userId = QStringLiteral("user-1")) {
    SessionData s;
    s.userId = userId;
    s.phone = QStringLiteral("+84901234567");
    s.displayName = QStringLiteral("An");
    s.storeId = storeId;
    if (storeId) {
        s.storeName = QStringLiteral("Quán A");
        s.storeCode = QStringLiteral("MV-AAAA");
        s.role = role;
        s.isOwner = owner;
    }
    return s;
}

// Both helpers go through the container at every call, so a check made after a change sees the new
// state without the test keeping a handle.
SessionNotifier &notifier(Env &env) { return env.container->notifier(sessionProvider); }
const std::optional<SessionData> &current(Env &env) { return env.container->read(sessionProvider); }

// The event name sits inside the payload, while the outer message is a plain "broadcast" on the
// prefixed topic. Pumping right after the push lets callers check the effects on the next line.
void broadcast(Env &env, const QString &channel, const QString &event, const QJsonObject &payload) {
    env.hub.push("realtime:" + channel, "broadcast", QJsonObject{{"type", "broadcast"}, {"event", event}, {"payload", payload}});
    env.hub.pump();
}

// Records the printing engine's part in the order it runs.
struct PrintSpy {
    // Borrowed, not owned: the list must live as long as the installed hooks can still be called.
    QStringList *events;
    void install() {
        SessionPrintHooks hooks;
        // The hooks capture this copied pointer and not the spy itself, because tests install from
        // a temporary PrintSpy that is gone by the time a hook runs.
        QStringList *log = events;
        hooks.readPrintSettings = [log](ProviderContainer &) { log->append("read"); };
        hooks.prepareForStoreLogout = [log](ProviderContainer &, QString storeId) -> QCoro::Task<> {
            log->append("prepare:" + storeId);
            co_return;
        };
        setSessionPrintHooks(std::move(hooks));
    }
};

}  // namespace

class TestSessionNotifier : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this before each test function. It replaces hooks left by an earlier test,
    // whose lambdas may refer to locals that no longer exist.
    void init() { installPrinterSessionHooks(); }

    void sessionWithoutStore() {
        Env env;
        // Stale values are planted first, so the later absence proves that the headers were
        // removed and not merely left unset.
        env.client->setRestHeader("x-store-id", "old");
        env.client->setRestHeader("x-user-id", "old");
        notifier(env).setSession(session(std::nullopt));

        QCOMPARE(current(env)->userId, QString("user-1"));
        QVERIFY(!env.client->restHeaders().contains("x-store-id"));
        QVERIFY(!env.client->restHeaders().contains("x-user-id"));
        QVERIFY(!notifier(env).staffSync());
        // Asks whether the provider exists instead of reading it, since a read would create the
        // very thing that should be absent.
        QVERIFY(!env.container->exists(printerSettingsProvider));
        QVERIFY(!AppLogger::storeId());
        // The logger keeps the name of a user without a store; the store id alone is missing.
        QCOMPARE(AppLogger::staffName(), QString("An"));
        QVERIFY(!env.container->read(hasStoreProvider));
    }

    void ownerSessionWithStore() {
        Env env;
        notifier(env).setSession(session(QString("store-a"), true));

        QCOMPARE(env.client->restHeader("x-store-id"), QString("store-a"));
        // An owner gets no staff listener even with a store, unlike the member session tested
        // further down.
        QVERIFY(!notifier(env).staffSync());
        // Reading the print settings makes them load, and with them this device's id.
        QVERIFY(env.container->exists(printerSettingsProvider));
        const StationPrintersState &print = env.container->read(printerSettingsProvider);
        QVERIFY(!print.currentDeviceId.isEmpty());
        // The test itself makes no call for the id, so the logger can have it only through the
        // loading of the print settings.
        QCOMPARE(AppLogger::deviceId(), print.currentDeviceId);
        QCOMPARE(AppLogger::storeId(), QString("store-a"));
        QVERIFY(env.container->read(hasStoreProvider));
    }

    void memberSessionWithEmptyStoreId() {
        Env env;
        notifier(env).setSession(session(QString("")));
        // Two conditions differ here: the header needs just a store id that is present, even if
        // empty, while the staff listener and the print settings need one with text in it.
        QVERIFY(env.client->restHeaders().contains("x-store-id"));
        QCOMPARE(env.client->restHeader("x-store-id"), QString(""));
        QVERIFY(!notifier(env).staffSync());
        QVERIFY(!env.container->exists(printerSettingsProvider));
    }

    void memberSessionStartsStaffSync() {
        Env env;
        notifier(env).setSession(session(QString("store-a"), false, "waiter"));
        env.hub.pump();
        const StaffSyncService *sync = notifier(env).staffSync();
        QVERIFY(sync);
        QCOMPARE(sync->role(), QString("waiter"));
        // The last topic also carries the user id, so membership changes are followed for this
        // user within the store, while the first two topics are shared by the whole store.
        QCOMPARE(env.hub.joinedTopics(),
                 (QStringList{"realtime:staff_sync_store-a", "realtime:store_roles_changes_store-a",
                              "realtime:store_members_changes_store-a_user-1"}));
    }

    void updateStoreWithoutSessionDoesNothing() {
        Env env;
        Env::runNow(notifier(env).updateStore(StoreMembership{"store-b", "B", "MV-BBBB", "waiter", false}));
        QVERIFY(!current(env));
        // No session means no write either; otherwise the preferences would name a store for a
        // user who is not signed in.
        QVERIFY(env.prefs->keys().isEmpty());
    }

    void updateStoreSwitches() {
        Env env;
        notifier(env).setSession(session(std::nullopt));
        Env::runNow(notifier(env).updateStore(StoreMembership{"store-b", "Quán B", "MV-BBBB", "waiter", false}));

        // Id, phone and display name come from the old session, the other five fields from the
        // membership. Comparing the whole value also catches a field left over from before.
        QCOMPARE(*current(env), (SessionData{"user-1", "+84901234567", "An", QString("store-b"), QString("Quán B"),
                                             QString("MV-BBBB"), "waiter", false}));
        QCOMPARE(env.prefs->getString("auth_store_id"), QString("store-b"));
        QCOMPARE(env.prefs->getString("auth_store_code"), QString("MV-BBBB"));
        QCOMPARE(env.prefs->getString("auth_store_name"), QString("Quán B"));
        QCOMPARE(env.prefs->getString("auth_role"), QString("waiter"));
        // A switch saves id, code, name and role. Neither the owner flag nor a plain "store_id"
        // key is written by it.
        QVERIFY(!env.prefs->containsKey("auth_is_owner"));
        QVERIFY(!env.prefs->containsKey("store_id"));
        QCOMPARE(env.client->restHeader("x-store-id"), QString("store-b"));
        QCOMPARE(AppLogger::storeId(), QString("store-b"));
        QVERIFY(notifier(env).staffSync());
    }

    void updateStoreKeepsTheSessionWhenPreferencesFail() {
        Env env;
        notifier(env).setSession(session(std::nullopt));
        // Failing writes do not stop a store switch: the session and the header move anyway.
        // Sign-out treats the same failure differently and keeps its session.
        env.prefs->setFailWrites(true);
        Env::runNow(notifier(env).updateStore(StoreMembership{"store-b", "Quán B", "MV-BBBB", "waiter", false}));
        QCOMPARE(current(env)->storeId, QString("store-b"));
        QCOMPARE(env.client->restHeader("x-store-id"), QString("store-b"));
    }

    void roleChangeHeardForTheCurrentUser() {
        Env env;
        notifier(env).setSession(session(QString("store-a"), false, "cashier"));
        env.hub.pump();
        int permissionBuilds = 0;
        auto listening = env.container->listen(userActionPermsProvider,
                                               [&](const auto &, const auto &) { ++permissionBuilds; });
        // The member's own row holds the role, whatever the broadcast says.
        env.backend->onJson(kMembers, 200, QJsonArray{QJsonObject{{"role", "manager"}, {"is_owner", false}}});

        // The message claims "owner" while the member row says "manager". The checks expect
        // "manager", so the broadcast serves as a signal to reread and not as the source of the
        // role.
        broadcast(env, "staff_sync_store-a", "role_changed", QJsonObject{{"userId", "user-1"}, {"newRole", "owner"}});

        QCOMPARE(current(env)->storeId, QString("store-a"));
        QCOMPARE(current(env)->role, QString("manager"));
        QCOMPARE(current(env)->isOwner, false);
        // Nothing was saved before the broadcast in this test, so these four keys show that the
        // role change itself writes the store context.
        QCOMPARE(env.prefs->getString("auth_store_id"), QString("store-a"));
        QCOMPARE(env.prefs->getString("auth_store_name"), QString("Quán A"));
        QCOMPARE(env.prefs->getString("auth_store_code"), QString("MV-AAAA"));
        QCOMPARE(env.prefs->getString("auth_role"), QString("manager"));
        // The listener must follow the new role, because it picks out permission messages by role;
        // with the old one it would react to changes meant for cashiers.
        QCOMPARE(notifier(env).staffSync()->role(), QString("manager"));
        QVERIFY(permissionBuilds > 0);
    }

    void permissionsChangeRereadsPermissions() {
        Env env;
        notifier(env).setSession(session(QString("store-a"), false, "cashier"));
        env.hub.pump();
        int permissionBuilds = 0;
        auto listening = env.container->listen(userActionPermsProvider,
                                               [&](const auto &, const auto &) { ++permissionBuilds; });
        // The member is a cashier, so a change for waiters causes no rebuild. The same message for
        // cashiers causes exactly one.
        broadcast(env, "staff_sync_store-a", "perms_changed", QJsonObject{{"role", "waiter"}});
        QCOMPARE(permissionBuilds, 0);
        broadcast(env, "staff_sync_store-a", "perms_changed", QJsonObject{{"role", "cashier"}});
        QCOMPARE(permissionBuilds, 1);
    }

    void removalFromTheStoreClearsItsContext() {
        Env env;
        env.saveStoreSession("store-a");
        notifier(env).setSession(session(QString("store-a")));
        env.hub.pump();
        // The deleted row arrives as old_record, with the user and the store it belonged to. It is
        // pushed after the first pump, so that the channel has been joined by then.
        env.hub.pushPostgresChange("realtime:store_members_changes_store-a_user-1",
                                   QJsonObject{{"type", "DELETE"}, {"schema", "public"}, {"table", "store_members"},
                                               {"old_record", QJsonObject{{"user_id", "user-1"}, {"store_id", "store-a"}}}});
        env.hub.pump();
        QVERIFY(current(env));
        // Removal ends the membership and not the sign-in: the session remains, without a store.
        QVERIFY(!current(env)->storeId);
        QVERIFY(!env.prefs->containsKey("auth_store_id"));
        QVERIFY(!notifier(env).staffSync());
    }

    void updateDisplayName() {
        Env env;
        // Without a session the call must not create one holding just a name.
        notifier(env).updateDisplayName("Bình");
        QVERIFY(!current(env));
        notifier(env).setSession(session(QString("store-a"), true));
        notifier(env).updateDisplayName("Bình");
        QCOMPARE(current(env)->displayName, QString("Bình"));
        QCOMPARE(current(env)->storeId, QString("store-a"));
        QCOMPARE(AppLogger::staffName(), QString("Bình"));
        QCOMPARE(AppLogger::storeId(), QString("store-a"));
        QCOMPARE(env.prefs->keys(), QStringList{"device_id"});  // made by the print settings; no name written
    }

    void clearStoreContextWithoutSession() {
        Env env;
        AppLogger::updateSession(QString("store-a"), QString("An"));
        // The logger and the header are filled by hand, as leftovers with no session behind them.
        // Clearing has to reach both even though there is no session to change.
        env.client->setRestHeader("x-store-id", "store-a");
        Env::runNow(notifier(env).clearStoreContext());
        QVERIFY(!current(env));
        QVERIFY(!AppLogger::staffName());
        QVERIFY(!AppLogger::storeId());
        QVERIFY(!env.client->restHeaders().contains("x-store-id"));
    }

    void clearStoreContextKeepsTheUser() {
        Env env;
        QStringList events;
        PrintSpy{&events}.install();
        env.saveStoreSession("store-a");
        notifier(env).setSession(session(QString("store-a")));
        env.hub.pump();

        Env::runNow(notifier(env).clearStoreContext());

        // "read" comes from setting the session and "prepare" from the clearing. The hook is
        // handed "store-a", so the store id is still known when printing is wound down.
        QCOMPARE(events, (QStringList{"read", "prepare:store-a"}));
        // Equal to a session built without a store, so the role and owner flag went together with
        // the store.
        QCOMPARE(*current(env), session(std::nullopt));
        QVERIFY(!notifier(env).staffSync());
        QVERIFY(!env.prefs->containsKey("auth_store_id"));
        QCOMPARE(env.prefs->getString("auth_user_id"), QString("user-1"));
        QVERIFY(!AppLogger::storeId());
        QCOMPARE(AppLogger::staffName(), QString("An"));
        QVERIFY(!env.client->restHeaders().contains("x-store-id"));
    }

    void signOutRunsInOrder() {
        Env env;
        QStringList events;
        PrintSpy{&events}.install();
        env.saveStoreSession("store-a");
        Env::runNow(env.credentials->write(kRefreshKey, "mvr_a"));
        notifier(env).setSession(session(QString("store-a")));
        env.hub.pump();
        // Checked up front, so that finding no listener later, inside the print hook, means it was
        // stopped and not that it had never started.
        QVERIFY(notifier(env).staffSync());
        env.client->setRestHeader("x-user-id", "user-1");
        // Gives the logger a pending line; the flush step needs something to send before the
        // sender is called.
        AppLogger::info("auth", "một dòng chờ gửi");
        AppLogger::setSender([&](const QString &, const QJsonArray &) -> QCoro::Task<> {
            // The label records whether the user id is still saved at the moment of the call,
            // which places this step before or after the clearing of the preferences.
            events.append(env.prefs->containsKey("auth_user_id") ? "flush (signed in)" : "flush (signed out)");
            co_return;
        });
        env.backend->on(kLogout, [&](const HttpRequest &) {
            events.append(env.prefs->containsKey("auth_user_id") ? "revoke (signed in)" : "revoke (signed out)");
            return jsonResponse(200, QJsonObject{{"success", true}});
        });
        bool listenerGoneBeforePrint = false;
        // Replaces the spy after the session is set, so "read" is already recorded. This hook also
        // looks at the listener, which the spy cannot do.
        SessionPrintHooks hooks;
        hooks.prepareForStoreLogout = [&](ProviderContainer &, QString storeId) -> QCoro::Task<> {
            listenerGoneBeforePrint = notifier(env).staffSync() == nullptr;
            events.append("prepare:" + storeId);
            co_return;
        };
        setSessionPrintHooks(std::move(hooks));

        Env::runNow(notifier(env).clear());

        // The saved sign-in is cleared between the last two steps: logs go out while the user is
        // still known, and the server is told after the device has forgotten the sign-in.
        QCOMPARE(events, (QStringList{"read", "prepare:store-a", "flush (signed in)", "revoke (signed out)"}));
        QVERIFY(listenerGoneBeforePrint);
        QVERIFY(!current(env));
        QVERIFY(!AppLogger::storeId());
        QVERIFY(!AppLogger::staffName());
        QVERIFY(!env.client->restHeaders().contains("x-user-id"));
        QVERIFY(!env.client->restHeaders().contains("x-store-id"));
        // Not even a device id remains, because the spy stood in for the printer's hooks and the
        // print settings were not loaded.
        QVERIFY(env.prefs->keys().isEmpty());
    }

    void signOutGoesOnWhenTheLogFlushHangs() {
        Env env;
        env.saveStoreSession("store-a");
        notifier(env).setSession(session(QString("store-a"), true));
        AppLogger::info("auth", "một dòng chờ gửi");
        auto never = std::make_shared<HeldReply>();
        AppLogger::setSender([never](const QString &, const QJsonArray &) -> QCoro::Task<> {
            auto released = never->wait();
            co_await released;
        });

        auto outcome = startTask(notifier(env).clear());
        // The flush is given 5000 ms. At 4999 ms sign-out still waits and the session is intact;
        // one more millisecond ends the wait. The test clock is moved by hand, so no real time
        // passes.
        env.clock->advance(4999ms);
        QVERIFY(!outcome->done);
        QVERIFY(current(env));
        env.clock->advance(1ms);
        QVERIFY(outcome->done);
        // Running out of time is not reported as a failure; the pending log line does not hold up
        // the sign-out.
        QVERIFY(!outcome->error);
        QVERIFY(!current(env));
        // Ends the held wait, so that the sender's coroutine does not stay suspended after the
        // test.
        never->fail();
    }

    // The container is disposed (the window closed) while sign-out waits for the print step: the
    // sign-out still ends on the application's services, and nothing of the gone notifier is
    // touched after the wait (reading its members then is a use of freed memory, which memcheck
    // and AddressSanitizer report).
    void ownerGoneWhileSignOutWaitsStillSignsOut() {
        Env env;
        env.saveStoreSession("store-a");
        Env::runNow(env.credentials->write(kRefreshKey, "mvr_a"));
        notifier(env).setSession(session(QString("store-a"), true));
        auto printing = std::make_shared<HeldReply>();
        SessionPrintHooks hooks;
        hooks.prepareForStoreLogout = [printing](ProviderContainer &, QString) -> QCoro::Task<> {
            auto released = printing->wait();
            co_await released;
        };
        setSessionPrintHooks(std::move(hooks));
        env.backend->onJson(kLogout, 200, QJsonObject{{"success", true}});
        auto outcome = startTask(notifier(env).clear());
        // Confirms that sign-out is paused at the print step, so the disposal below really falls
        // in the middle of it.
        QVERIFY(!outcome->done);
        env.container->dispose();
        // Released after the disposal; in the opposite order the sign-out could finish while the
        // notifier was still there, and the case would not be tested.
        printing->fail();
        QVERIFY(waitDone(outcome));
        QVERIFY(!outcome->error);
        QVERIFY(!env.prefs->containsKey("auth_user_id"));
        // The server is still told exactly once, though the container that started the sign-out is
        // gone.
        QCOMPARE(env.backend->count(kLogout), 1);
    }

    void failedSignOutKeepsTheSession() {
        Env env;
        env.saveStoreSession("store-a");
        notifier(env).setSession(session(QString("store-a"), true));
        env.prefs->setFailWrites(true);
        auto outcome = startTask(notifier(env).clear());
        QVERIFY(outcome->done);
        // When the saved sign-in cannot be removed, the error reaches the caller and the session
        // stays. Clearing it anyway would show a signed-out user whose saved keys are still on the
        // device.
        QVERIFY(outcome->error);
        QCOMPARE(current(env)->storeId, QString("store-a"));
    }

    void actionPermissions() {
        Env env;
        // Without a session the set is an empty value and not a loading state, so it can be read
        // at once.
        QVERIFY(env.container->read(userActionPermsProvider).value().isEmpty());
        notifier(env).setSession(session(QString("store-a"), true));
        const QSet<QString> owner = env.container->read(userActionPermsProvider).value();
        QCOMPARE(owner.size(), 16);
        QVERIFY(owner.contains("report.view"));
        QVERIFY(owner.contains("printer.manage_server"));
        notifier(env).setSession(session(QString("store-a"), false, "manager"));
        // The owner's 16 permissions must not carry over to a manager. No reply with permissions
        // is prepared here, so the set is empty straight after the change.
        QVERIFY(env.container->read(userActionPermsProvider).value().isEmpty());
    }

    void deviceId_data() {
        QTest::addColumn<QString>("saved");
        QTest::newRow("kept") << "device-7";
        // The empty text means that no id is saved beforehand; the test then skips the write
        // instead of storing an empty string.
        QTest::newRow("made") << "";
    }
    void deviceId() {
        QFETCH(QString, saved);
        Env env;
        if (!saved.isEmpty()) env.prefs->setString("device_id", saved);
        const QString id = Env::runNow(PrinterSettingsNotifier::getDeviceId(env.prefs));
        if (saved.isEmpty()) {
            // Parsing gives a null id for text that is not a UUID, so this checks the form, and
            // the next line checks that it is the random kind.
            QVERIFY(!QUuid::fromString(id).isNull());
            QCOMPARE(QUuid::fromString(id).version(), QUuid::Random);
        } else {
            QCOMPARE(id, saved);
        }
        QCOMPARE(env.prefs->getString("device_id"), id);
        QCOMPARE(AppLogger::deviceId(), id);
        // A second call returns the same id, so a newly made one is stored and reused and the
        // device keeps a single identity.
        QCOMPARE(Env::runNow(PrinterSettingsNotifier::getDeviceId(env.prefs)), id);
    }
};

QTEST_GUILESS_MAIN(TestSessionNotifier)
#include "test_session_notifier.moc"
