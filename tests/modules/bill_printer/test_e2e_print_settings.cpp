// The print settings of a signed-in device against the local back end: which copy of the
// profile wins at load, who may write the store's copy, and what the live rows change.
#include <QtTest>
#include <QJsonDocument>
#include <coroutine>
#include <vector>

#include "core/providers/user_action_perms_provider.h"
#include "modules/bill_printer/print_outputs.h"
#include "modules/bill_printer/providers/printer_settings_provider.h"
#include "tests/e2e/e2e_support.h"
#include "tests/support/pg/pg_claims.h"
#include "tests/support/pg/pg_fixture.h"
#include "tests/support/pg/pg_session.h"
#include "tests/support/printer/fake_system_printers.h"

using namespace e2e;

namespace {

// The same key names the copy in the device's prefs and the row in app_settings, so a test can
// compare the two texts directly.
const QString kProfileKey = QStringLiteral("mv_printer_profile_v2");

// Builds a profile from a default state in which just the cashier printer's name is set. The name
// acts as a marker: a test reads it back to tell which copy was applied. A store id given here
// ends up in the text too, and some tests search for it.
QString profileNamed(const QString &cashierName, const QString &storeId = {}) {
    StationPrintersState s;
    s.cashier.name = cashierName;
    return profileJson(s, storeId);
}

// The transport under the token gate, able to hold the print settings' load query (the one that
// asks for the owner row among its keys) or to fail it as an unreachable back end does.
class SettingsLoadGate : public HttpClient {
public:
    // The gate sits on top of a real client and passes requests on to it, so sign-in and other
    // traffic reach the back end while the settings load is held or failed.
    explicit SettingsLoadGate(HttpClientPtr inner) : m_inner(std::move(inner)) {}

    // Looked at when a load query arrives. Clearing it lets later queries through but does not
    // wake those already waiting; they need releaseAt.
    bool hold = false;
    // Checked before hold, so with both set the query fails at once and does not join the waiting
    // list.
    bool fail = false;
    // Goes up inside send, before the caller has the response. A test that waits on it still has
    // to let the event loop turn before checking what the caller did with the answer.
    int answered = 0;  // load queries the back end has answered
    QList<QJsonArray> liveAnswers;  // the rows of each live re-read, in order

    int held() const { return int(m_waiting.size()); }
    // Lets the n-th held request (in the order they came) go on.
    void releaseAt(int n) {
        // The handle is copied out and erased before it is resumed, because resume runs the
        // coroutine right here and that code may change m_waiting. Erasing moves later entries
        // down: with two held, releaseAt(1) leaves the first at index 0, while releaseAt(0) would
        // make the second the new 0.
        const std::coroutine_handle<> h = m_waiting.at(n);
        m_waiting.erase(m_waiting.begin() + n);
        h.resume();
    }

    // The request is taken by value so that it lives in the coroutine's frame and is still there
    // after a hold, when the caller's own object may be gone.
    QCoro::Task<HttpResponse> send(HttpRequest request) override {
        // Limited to GET, so writes to the same table pass through and are not held, failed or
        // counted.
        const bool settings = request.method == "GET" && request.url.path().endsWith(QLatin1String("/rest/v1/app_settings"));
        // Decoded first, so that the commas in the select list match as plain text even if the URL
        // carries them percent-encoded.
        const QString query = request.url.query(QUrl::FullyDecoded);
        // The live re-read also asks for the owner row; it selects the row id too.
        const bool liveRead = settings && query.contains(QLatin1String("select=id,key,value"));
        const bool load = settings && !liveRead && query.contains(QLatin1String("mv_print_server_owner_v1"));
        // Thrown within the coroutine, so it surfaces where the caller awaits the response. The
        // inner client is not called, and answered stays as it was.
        if (load && fail) throw HttpClientException(QStringLiteral("Connection refused"), request.url);
        if (load && hold) {
            Gate gate{this};
            co_await gate;
        }
        // The request is moved away here, which is why the load and liveRead flags were worked out
        // beforehand; its URL must not be read after this line.
        QCoro::Task<HttpResponse> answer = m_inner->send(std::move(request));
        HttpResponse response = co_await std::move(answer);
        if (load) ++answered;
        if (liveRead) liveAnswers.append(QJsonDocument::fromJson(response.body).array());
        co_return response;
    }

private:
    // An awaiter that suspends every time: await_ready returns false, await_suspend stores the
    // handle, and control goes back to whoever started or last resumed the coroutine. It continues
    // when releaseAt resumes the handle.
    struct Gate {
        SettingsLoadGate *owner;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) { owner->m_waiting.push_back(h); }
        void await_resume() const noexcept {}
    };
    HttpClientPtr m_inner;
    // Kept in order of arrival, which is what gives releaseAt's index its meaning. The handles do
    // not own their coroutines, so a test that holds a load also releases it before it ends.
    std::vector<std::coroutine_handle<>> m_waiting;
};

}  // namespace

// One back end and one set of accounts serve the whole class, while each test starts its own
// devices. Qt Test runs the slots in the order they are declared, and many of them wait for "Máy
// quầy" from m_store's row, so a test that changes that row would have to put it back.
class TestE2ePrintSettings : public QObject {
    Q_OBJECT

    std::unique_ptr<BackendFixture> m_backend;
    std::unique_ptr<ScopedLogger> m_logger;
    std::unique_ptr<PgSession> m_db;
    // The owner, manager and waiter share m_store, so they differ in role and not in data. The
    // other two accounts have stores of their own, which keeps their rows apart from the shared
    // one.
    PgFixture::Account m_owner, m_manager, m_waiter, m_legacyOwner, m_twoStoresOwner;
    QString m_store, m_legacyStore, m_firstStore, m_secondStore;

    // Reads the row through the test's own database session, not through the app, so it shows what
    // was really stored. legacyOnlyStoreGetsV2 relies on a missing row reading as an empty string.
    QString settingOf(const QString &store, const QString &key) {
        return m_db->exec(QStringLiteral("SELECT value FROM app_settings WHERE store_id = $1 AND key = $2"), {store, key})
            .scalar()
            .toString();
    }

    // Returns null when sign-in times out, ends without a value or reports an error. It cannot use
    // QVERIFY itself, since that macro returns from a void function, so callers check the pointer.
    std::unique_ptr<AppDevice> signedIn(const PgFixture::Account &who, const QString &localProfile = {}) {
        auto device = std::make_unique<AppDevice>(*m_backend);
        // Written before start, so the local copy is already in place when the device first looks
        // for one.
        if (!localProfile.isEmpty()) device->prefs->setString(kProfileKey, localProfile);
        device->start();
        auto in = startTask(device->signIn(who.phone, who.password));
        // The value has two layers: the outer one says the task finished with a result, the inner
        // one holds an error text. Success is an outer value with an empty inner one, so both
        // !in->value and *in->value are false and the device is returned.
        if (!waitDone(in, kTaskTimeoutMs) || !in->value || *in->value) return nullptr;
        return device;
    }

private Q_SLOTS:
    void initTestCase() {
        installPrinterSessionHooks();
        m_backend = std::make_unique<BackendFixture>();
        // Checked before conninfo() is used below. A failure in this slot makes Qt Test skip the
        // test slots.
        QVERIFY2(m_backend->isReady(), qPrintable(m_backend->error()));
        m_logger = std::make_unique<ScopedLogger>();
        m_db = std::make_unique<PgSession>(m_backend->conninfo());
        PgFixture fixture(*m_db);
        m_owner = fixture.account(QStringLiteral("Chủ Hà"));
        m_manager = fixture.account(QStringLiteral("Quản lý Minh"));
        m_waiter = fixture.account(QStringLiteral("Phục vụ Lan"));
        m_legacyOwner = fixture.account(QStringLiteral("Chủ cũ"));
        m_twoStoresOwner = fixture.account(QStringLiteral("Chủ hai quán"));
        const auto first = fixture.store(m_twoStoresOwner, QStringLiteral("Quán Một"));
        const auto second = fixture.store(m_twoStoresOwner, QStringLiteral("Quán Hai"));
        QVERIFY(first.ok() && second.ok());
        m_firstStore = first.id;
        m_secondStore = second.id;
        // The two rows differ in both printer name and store id, so the store-switch test can tell
        // them apart in the applied state and in the saved text.
        for (const auto &[store, name] : {std::pair{m_firstStore, QStringLiteral("Máy quán một")},
                                          std::pair{m_secondStore, QStringLiteral("Máy quán hai")}})
            QVERIFY(m_db->exec(QStringLiteral("INSERT INTO app_settings (store_id, key, value) VALUES ($1, $2, $3)"),
                               {store, kProfileKey, profileNamed(name, store)}).ok);
        const auto store = fixture.store(m_owner, QStringLiteral("Quán Hà"));
        const auto legacy = fixture.store(m_legacyOwner, QStringLiteral("Quán Cũ"));
        QVERIFY(store.ok() && legacy.ok());
        // The role decides what savePrintSetup does later: the manager's save ends as deviceOnly,
        // the waiter's as refused.
        QVERIFY(fixture.addMember(store, m_manager, QStringLiteral("Quản lý")));
        QVERIFY(fixture.addMember(store, m_waiter, QStringLiteral("waiter")));
        m_store = store.id;
        m_legacyStore = legacy.id;
        QVERIFY(m_db->exec(QStringLiteral("INSERT INTO app_settings (store_id, key, value) VALUES ($1, $2, $3)"),
                           {m_store, kProfileKey, profileNamed(QStringLiteral("Máy quầy"), m_store)}).ok);
        // This store gets the old key alone and no row under kProfileKey, and the old text carries
        // no store id. The legacy test needs both facts to show that the new row was written by
        // the device.
        QVERIFY(m_db->exec(QStringLiteral("INSERT INTO app_settings (store_id, key, value) VALUES ($1, $2, $3)"),
                           {m_legacyStore, QStringLiteral("mv_station_printers_global"),
                            QStringLiteral(R"({"cashier":{"name":"Máy cũ","type":"system","enabled":true}})")}).ok);
    }
    // Released in the reverse order of creation: the session is connected to the fixture's
    // database, so it goes before the back end.
    void cleanupTestCase() {
        m_db.reset();
        m_logger.reset();
        m_backend.reset();
    }

    // The local and stored copies carry different names, so reading "Máy quầy" proves the stored
    // one replaced "Máy trên máy".
    void backEndProfileWins() {
        auto device = signedIn(m_owner, profileNamed(QStringLiteral("Máy trên máy")));
        QVERIFY(device);
        ProviderContainer &c = device->container();
        // Polled because the settings load may still be running when sign-in is done.
        QTRY_COMPARE_WITH_TIMEOUT(c.read(printerSettingsProvider).cashier.name, QStringLiteral("Máy quầy"), kTaskTimeoutMs);
        // Compares the whole text, not just the name: the device must keep the store's copy
        // exactly as the row holds it.
        QCOMPARE(device->prefs->getString(kProfileKey), std::optional<QString>(settingOf(m_store, kProfileKey)));
        QVERIFY(!c.read(printerSettingsProvider).currentDeviceId.isEmpty());
    }

    void legacyOnlyStoreGetsV2() {
        auto device = signedIn(m_legacyOwner);
        QVERIFY(device);
        ProviderContainer &c = device->container();
        QTRY_COMPARE_WITH_TIMEOUT(c.read(printerSettingsProvider).cashier.name, QStringLiteral("Máy cũ"), kTaskTimeoutMs);
        // The new row is polled separately, since the name can be applied on the device before the
        // write reaches the database.
        QTRY_VERIFY_WITH_TIMEOUT(!settingOf(m_legacyStore, kProfileKey).isEmpty(), kTaskTimeoutMs);
        QVERIFY(device->prefs->getString(kProfileKey)->contains(QStringLiteral("Máy cũ")));
        // The old row had no store id, so finding it here shows that the profile was rebuilt for
        // this store and not copied over as it was.
        QVERIFY(settingOf(m_legacyStore, kProfileKey).contains(m_legacyStore));
    }

    // A manager may change the rules on the device; the store's copy stays the owner's.
    void managerSetupStaysOnTheDevice() {
        auto device = signedIn(m_manager);
        QVERIFY(device);
        ProviderContainer &c = device->container();
        QTRY_COMPARE_WITH_TIMEOUT(c.read(printerSettingsProvider).cashier.name, QStringLiteral("Máy quầy"), kTaskTimeoutMs);
        // Taken after the load has been applied, so the later comparison covers the save alone.
        const QString before = settingOf(m_store, kProfileKey);
        PrintSetup setup;
        PrinterEntry printer;
        printer.id = QStringLiteral("p1");
        printer.name = QStringLiteral("Máy bếp");
        printer.kind = PrinterKind::lan;
        printer.address = QStringLiteral("192.168.1.50");
        setup.printers.push_back(printer);
        // The permissions load with the session; wait until they are there.
        QTRY_VERIFY_WITH_TIMEOUT(c.read(userActionPermsProvider).hasValue(), kTaskTimeoutMs);
        E2E_AWAIT(saved, c.notifier(printerSettingsProvider).savePrintSetup(setup));
        QVERIFY(*saved->value == PrintSaveOutcome::deviceOnly);
        // size_t(1) because QCOMPARE wants the same type on both sides.
        QCOMPARE(c.read(printerSettingsProvider).printSetup.printers.size(), size_t(1));
        QVERIFY(device->prefs->getString(kProfileKey)->contains(QStringLiteral("Máy bếp")));
        QCOMPARE(settingOf(m_store, kProfileKey), before);
        // An unchanged row could also come from a write that failed. The log line shows that the
        // write was left out because of the owner check.
        QVERIFY(m_logger->everything().contains(QStringLiteral("[_persistProfileV2] Skip cloud upsert: user is not store owner.")));
    }

    // A waiter without the printer right changes nothing, on the device or for the store.
    void waiterSetupIsRefused() {
        auto device = signedIn(m_waiter);
        QVERIFY(device);
        ProviderContainer &c = device->container();
        QTRY_COMPARE_WITH_TIMEOUT(c.read(printerSettingsProvider).cashier.name, QStringLiteral("Máy quầy"), kTaskTimeoutMs);
        // Without this wait, a refusal could come from permissions that have not loaded yet and
        // not from the missing right.
        QTRY_VERIFY_WITH_TIMEOUT(c.read(userActionPermsProvider).hasValue(), kTaskTimeoutMs);
        const QString before = settingOf(m_store, kProfileKey);
        // Read after the store's profile has been applied, so a later difference would come from
        // the refused save.
        const std::optional<QString> local = device->prefs->getString(kProfileKey);
        PrintSetup setup;
        PrinterEntry printer;
        printer.id = QStringLiteral("w1");
        printer.name = QStringLiteral("Máy phục vụ");
        setup.printers.push_back(printer);
        E2E_AWAIT(saved, c.notifier(printerSettingsProvider).savePrintSetup(setup));
        QVERIFY(*saved->value == PrintSaveOutcome::refused);
        QVERIFY(c.read(printerSettingsProvider).printSetup.isEmpty());
        QCOMPARE(device->prefs->getString(kProfileKey), local);
        QCOMPARE(settingOf(m_store, kProfileKey), before);
    }

    // The store's copy is the owner's alone, whatever a member sends to the table itself.
    void membersCannotUpsertTheStoreProfile() {
        for (const PgFixture::Account &who : {m_manager, m_waiter}) {
            const QString before = settingOf(m_store, kProfileKey);
            // Sent straight to the database with the member's role and claims, so none of the
            // app's own checks take part; the table's rules have to stop it.
            const PgResult wrote = m_db->execAs(
                QStringLiteral("authenticated"), PgClaims::store(who.id, m_store),
                QStringLiteral("INSERT INTO app_settings (store_id, key, value) VALUES ($1, $2, $3) "
                               "ON CONFLICT (store_id, key) DO UPDATE SET value = EXCLUDED.value"),
                {m_store, kProfileKey, profileNamed(QStringLiteral("Máy lạ"), m_store)},
                QJsonObject{{QStringLiteral("x-store-id"), m_store}});
            // A refusal may show as an error or as a statement that touches no rows, and both
            // count. Reading the row again below settles it.
            QVERIFY2(!wrote.ok || wrote.affected == 0, qPrintable(who.phone));
            QCOMPARE(settingOf(m_store, kProfileKey), before);
        }
    }

    // Offline the device's own copy applies, even one saved for another store.
    void offlineAppliesAnotherStoresCopy() {
        auto gate = std::make_shared<SettingsLoadGate>(std::make_shared<QtHttpClient>());
        // Just the settings load fails; sign-in goes through the same gate and must still succeed.
        gate->fail = true;
        auto device = std::make_unique<AppDevice>(*m_backend);
        device->prefs->setString(kProfileKey, profileNamed(QStringLiteral("Máy quán khác"), QStringLiteral("store-elsewhere")));
        device->start(gate);
        E2E_AWAIT(in, device->signIn(m_owner.phone, m_owner.password));
        QCOMPARE(*in->value, std::optional<QString>());
        ProviderContainer &c = device->container();
        QTRY_COMPARE_WITH_TIMEOUT(c.read(printerSettingsProvider).cashier.name, QStringLiteral("Máy quán khác"), kTaskTimeoutMs);
        // The local name alone could be seen before the load was even tried. Waiting for this line
        // proves that the load ran and failed.
        QTRY_VERIFY_WITH_TIMEOUT(m_logger->everything().contains(QStringLiteral("[PrintServer] Load cloud settings failed: ")),
                                 kTaskTimeoutMs);
        // The other store's id is still in the saved text, so applying the copy did not rewrite it
        // for the current store.
        QVERIFY(device->prefs->getString(kProfileKey)->contains(QStringLiteral("store-elsewhere")));
    }

    // The first store's load answers after the switch to the second store: it leaves nothing.
    void storeSwitchedMidLoadKeepsTheNewStore() {
        auto gate = std::make_shared<SettingsLoadGate>(std::make_shared<QtHttpClient>());
        auto device = std::make_unique<AppDevice>(*m_backend);
        device->start(gate);
        // Login, store choice and session are separate steps here, so the test can pick the store
        // and set hold before the load starts.
        E2E_AWAIT(login, device->auth().login(m_twoStoresOwner.phone, m_twoStoresOwner.password));
        QVERIFY(login->value->success);
        // Gives a default-made membership when the store is not in the login's list; selectStore
        // is then checked by the QVERIFY after it.
        const auto membership = [&](const QString &store) {
            for (const StoreMembership &m : login->value->stores)
                if (m.storeId == store) return m;
            return StoreMembership{};
        };
        E2E_AWAIT(first, device->auth().selectStore(membership(m_firstStore), m_twoStoresOwner.password));
        QVERIFY(*first->value);
        E2E_AWAIT(session, device->auth().getCurrentSession());
        // Must come before setSession, which sets off the load; set later, the query might already
        // have gone through.
        gate->hold = true;
        ProviderContainer &c = device->container();
        c.notifier(sessionProvider).setSession(**session->value);
        QTRY_COMPARE_WITH_TIMEOUT(gate->held(), 1, kTaskTimeoutMs);

        E2E_AWAIT(second, device->auth().selectStore(membership(m_secondStore), m_twoStoresOwner.password));
        QVERIFY(*second->value);
        E2E_AWAIT(moved, c.notifier(sessionProvider).updateStore(membership(m_secondStore)));
        // Two held means the first store's query is still waiting at index 0 and the second
        // store's has joined it at index 1.
        QTRY_COMPARE_WITH_TIMEOUT(gate->held(), 2, kTaskTimeoutMs);
        // Turned off before the releases so that a further load goes straight through; the two
        // already waiting are not affected.
        gate->hold = false;
        gate->releaseAt(1);  // the second store answers first
        QTRY_COMPARE_WITH_TIMEOUT(c.read(printerSettingsProvider).cashier.name, QStringLiteral("Máy quán hai"), kTaskTimeoutMs);
        gate->releaseAt(0);  // then the first store's late answer
        // The event loop has not turned since the release, so this is still the text left by the
        // second store's load, to be compared once the late answer has been handled.
        const QString live = device->prefs->getString(kProfileKey).value_or(QString());
        QTRY_COMPARE_WITH_TIMEOUT(gate->answered, 2, kTaskTimeoutMs);
        // The tests below expect no change, so a polling check would pass at once and prove
        // nothing. The turns give the late answer time to reach the caller before the state is
        // read.
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        QCOMPARE(c.read(printerSettingsProvider).cashier.name, QStringLiteral("Máy quán hai"));
        QVERIFY(device->prefs->getString(kProfileKey)->contains(m_secondStore));
        QCOMPARE(device->prefs->getString(kProfileKey).value_or(QString()), live);
    }

    // A device closed while its settings load is on the way (signed out, the window closed): the
    // late answer finds nothing of it to write to, and the next device signs in and loads. The
    // answer used to reach the closed device's print server clock (a crash with freed memory filled,
    // as the tests run).
    void deviceClosedMidLoadIsLeftAlone() {
        // The test's own pointer keeps the gate alive after the device is gone. The held coroutine
        // goes on using the gate's members when it is released.
        auto gate = std::make_shared<SettingsLoadGate>(std::make_shared<QtHttpClient>());
        auto device = std::make_unique<AppDevice>(*m_backend);
        device->start(gate);
        gate->hold = true;
        auto in = startTask(device->signIn(m_owner.phone, m_owner.password));
        // Sign-in completes although the load is held, so it does not wait for the settings.
        QVERIFY(waitDone(in, kTaskTimeoutMs) && in->value && !*in->value);
        QTRY_COMPARE_WITH_TIMEOUT(gate->held(), 1, kTaskTimeoutMs);
        // The device is destroyed while its load is suspended in the gate, which is the case under
        // test.
        device.reset();
        gate->hold = false;
        gate->releaseAt(0);
        QTRY_COMPARE_WITH_TIMEOUT(gate->answered, 1, kTaskTimeoutMs);
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        auto next = signedIn(m_owner);
        QVERIFY(next);
        QTRY_COMPARE_WITH_TIMEOUT(next->container().read(printerSettingsProvider).cashier.name, QStringLiteral("Máy quầy"),
                                  kTaskTimeoutMs);
    }

    // The first setup of the listener asks the system for its printers once; later ones do not.
    void warmupListsPrintersOnce() {
        auto device = std::make_unique<AppDevice>(*m_backend);
        device->start();
        auto printers = std::make_shared<FakeSystemPrinters>();
        ProviderContainer &c = device->container();
        // Replaced before sign-in, so that the listener's first setup already asks this object and
        // its listing is counted.
        c.set(systemPrintersProvider, std::shared_ptr<SystemPrinters>(printers));
        E2E_AWAIT(in, device->signIn(m_owner.phone, m_owner.password));
        QCOMPARE(*in->value, std::optional<QString>());
        QTRY_COMPARE_WITH_TIMEOUT(printers->listings, 1, kTaskTimeoutMs);
        const QJsonArray rows{QJsonObject{{QStringLiteral("key"), kProfileKey},
                                          {QStringLiteral("value"), profileNamed(QStringLiteral("Máy mới"), m_store)}}};
        // Rows are handed in directly, without a database change. The new printer name makes the
        // state differ from the loaded one, so the check below sees a real update and not a
        // repeat.
        E2E_AWAIT(live, c.notifier(printerSettingsProvider).applyLiveRows(rows));
        QCOMPARE(c.read(printerSettingsProvider).cashier.name, QStringLiteral("Máy mới"));
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        QCOMPARE(printers->listings, 1);
    }

    // A waiter's device re-reads only the two keys it uses, whichever row changed.
    void liveRereadCarriesOnlyTheKeysItUses() {
        auto gate = std::make_shared<SettingsLoadGate>(std::make_shared<QtHttpClient>());
        auto device = std::make_unique<AppDevice>(*m_backend);
        device->start(gate);
        E2E_AWAIT(in, device->signIn(m_waiter.phone, m_waiter.password));
        QCOMPARE(*in->value, std::optional<QString>());
        // A re-read happens without a row change from this test. Waiting for it first gives a
        // settled starting count for the next wait.
        QTRY_VERIFY_WITH_TIMEOUT(!gate->liveAnswers.isEmpty(), kTaskTimeoutMs);
        const qsizetype before = gate->liveAnswers.size();
        // The changed key is neither of the two allowed ones, so it would show up in the answers
        // if the re-read were not filtered. The upsert also works when the row already exists.
        QVERIFY(m_db->exec(QStringLiteral("INSERT INTO app_settings (store_id, key, value) VALUES ($1, 'shop_address', "
                                          "'12 Lê Lợi') ON CONFLICT (store_id, key) DO UPDATE SET value = EXCLUDED.value"),
                           {m_store}).ok);
        QTRY_VERIFY_WITH_TIMEOUT(gate->liveAnswers.size() > before, kTaskTimeoutMs);
        for (const QJsonArray &rows : std::as_const(gate->liveAnswers)) {
            // An empty answer would let the loop below pass without checking a key, and a body
            // that is not a JSON array reads as empty too.
            QVERIFY(!rows.isEmpty());
            for (const QJsonValue &row : rows) {
                const QString key = row[QStringLiteral("key")].toString();
                QVERIFY2(key == kProfileKey || key == QStringLiteral("mv_print_server_owner_v1"), qPrintable(key));
            }
        }
    }

    // A live delivery stands for the full set of rows, not a list of changes: one without the
    // owner row means there is no owner now. The owner is first set by one delivery, so the empty
    // one has something to clear.
    void liveDeliveryWithoutOwnerRowClearsOwner() {
        auto device = signedIn(m_owner);
        QVERIFY(device);
        ProviderContainer &c = device->container();
        QTRY_COMPARE_WITH_TIMEOUT(c.read(printerSettingsProvider).cashier.name, QStringLiteral("Máy quầy"), kTaskTimeoutMs);
        PrintServerOwnerState owner;
        owner.deviceId = QStringLiteral("other-device");
        owner.claimToken = QStringLiteral("tok");
        // One assignment gives both times the same current UTC value, so the claim is new when it
        // is applied.
        owner.claimedAt = owner.lastSeenAt = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
        const QJsonArray withOwner{QJsonObject{{QStringLiteral("key"), QStringLiteral("mv_print_server_owner_v1")},
                                               {QStringLiteral("value"), QString::fromUtf8(CanonicalJson::write(owner.toMap()))}}};
        E2E_AWAIT(first, c.notifier(printerSettingsProvider).applyLiveRows(withOwner));
        QCOMPARE(c.read(printerSettingsProvider).ownerState->deviceId, QStringLiteral("other-device"));
        E2E_AWAIT(second, c.notifier(printerSettingsProvider).applyLiveRows(QJsonArray{}));
        QVERIFY(!c.read(printerSettingsProvider).ownerState);
    }
};

// Runs the slots under a QCoreApplication, which has the event loop that the waits need but no
// window system. The moc include that follows is required because the Q_OBJECT class is defined in
// a .cpp.
QTEST_GUILESS_MAIN(TestE2ePrintSettings)
#include "test_e2e_print_settings.moc"
