/*
 * Checks that credentials can be written, read back and removed, both in the in-memory store and
 * in the system default when no Secret Service can be reached. The store's operations are
 * coroutines, so a helper runs each one on the event loop and turns it into a plain call that
 * returns or throws. The tests of the system default change the process environment first, because
 * the store must find no session bus when it is created and used.
 */
#include <QTemporaryDir>
#include <QtTest>
#include <qcoro/qcorotask.h>

#include "core/storage/in_memory_credential_store.h"
#include "core/utils/app_error.h"

namespace {

// Runs a task to its end on the event loop and hands back its value, rethrowing its failure.
template <class T>
T settle(QCoro::Task<T> task) {
    bool done = false;
    std::exception_ptr error;
    // An optional can't hold void, so an int stands in when the task has no result. Otherwise the
    // value stays empty until the task delivers it.
    std::optional<std::conditional_t<std::is_void_v<T>, int, T>> value;
    // The coroutine reaches its captures through this lambda object, so the lambda needs a name. A
    // temporary would be gone before the coroutine resumed after its first suspension.
    auto runner = [&]() -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(task);
                value = 0;
            } else {
                value = co_await std::move(task);
            }
        } catch (...) {
            // The failure is stored and not allowed to escape here, so that done is still set and
            // the wait below ends. It is rethrown later in the caller's own context.
            error = std::current_exception();
        }
        done = true;
    };
    auto running = runner();
    // Waiting this way keeps processing events, which a suspended task may need in order to
    // resume. The limit is 10 seconds.
    if (!QTest::qWaitFor([&] { return done; }, 10000)) throw std::runtime_error("task did not finish");
    if (error) std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>) return std::move(*value);
}

}  // namespace

class TestCredentialStore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void inMemoryStoreReadsWritesAndRemoves() {
        InMemoryCredentialStore store;
        QCOMPARE(settle(store.read(QStringLiteral("pos_supabase_jwt"))), std::nullopt);
        settle(store.write(QStringLiteral("pos_supabase_jwt"), QStringLiteral("a.b.c")));
        settle(store.write(QStringLiteral("pos_supabase_jwt"), QStringLiteral("d.e.f")));
        QCOMPARE(settle(store.read(QStringLiteral("pos_supabase_jwt"))), QStringLiteral("d.e.f"));
        settle(store.remove(QStringLiteral("pos_supabase_jwt")));
        // Removing a key that was never stored must be harmless: an exception here would be
        // rethrown and fail the test.
        settle(store.remove(QStringLiteral("never_written")));
        QCOMPARE(settle(store.read(QStringLiteral("pos_supabase_jwt"))), std::nullopt);
        QVERIFY(store.keys().isEmpty());
    }

    void inMemoryStoreCanFailOnCue() {
        InMemoryCredentialStore store;
        store.setFailing(true);
        QVERIFY_THROWS_EXCEPTION(AppException, settle(store.read(QStringLiteral("k"))));
        QVERIFY_THROWS_EXCEPTION(AppException, settle(store.write(QStringLiteral("k"), QStringLiteral("v"))));
        store.setFailing(false);
        // The failed write must leave no trace once the store works again.
        QVERIFY(store.keys().isEmpty());
    }

    // Without a session bus no Secret Service can answer: the default keeps credentials in
    // memory for this run, and they still work.
    void defaultWithoutSecretServiceKeepsCredentialsInMemory() {
        QTemporaryDir runtime;  // holds no bus socket
        // The environment has to be prepared before the store is created. D-Bus clients can find a
        // session bus through its address variable, a socket in the runtime folder or, on X11, the
        // display, so each route is closed.
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        qunsetenv("DISPLAY");
        const std::shared_ptr<CredentialStore> system = CredentialStore::createSystem();
        CredentialStore &store = *system;
        settle(store.write(QStringLiteral("pos_refresh_token"), QStringLiteral("r-1")));
        QCOMPARE(settle(store.read(QStringLiteral("pos_refresh_token"))), QStringLiteral("r-1"));
        settle(store.remove(QStringLiteral("pos_refresh_token")));
        QCOMPARE(settle(store.read(QStringLiteral("pos_refresh_token"))), std::nullopt);
    }

    // Each application root makes its own: what one keeps in memory the other does not see.
    void eachRootHasItsOwnStoreWithoutSecretService() {
        QTemporaryDir runtime;
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        qunsetenv("DISPLAY");
        const std::shared_ptr<CredentialStore> first = CredentialStore::createSystem();
        const std::shared_ptr<CredentialStore> second = CredentialStore::createSystem();
        settle(first->write(QStringLiteral("pos_supabase_jwt"), QStringLiteral("a")));
        QCOMPARE(settle(first->read(QStringLiteral("pos_supabase_jwt"))), QStringLiteral("a"));
        // The same key is read through the second store. A value here would mean that the fallback
        // memory is shared across the process.
        QCOMPARE(settle(second->read(QStringLiteral("pos_supabase_jwt"))), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestCredentialStore)
#include "test_credential_store.moc"
