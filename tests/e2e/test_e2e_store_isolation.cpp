// Two stores on one back end: the application's client holding store A's token reads and writes
// no row of store B over REST, and hears none of B's row changes over Realtime.
#include <QtTest>

#include "core/repositories/app_settings_repository.h"
#include "core/services/postgrest_query.h"
#include "tests/e2e/e2e_support.h"
#include "tests/support/pg/pg_fixture.h"
#include "tests/support/pg/pg_session.h"

using namespace e2e;

namespace {

const QString kTable = QStringLiteral("app_settings");

// The store id travels in the row itself, so a caller can name a store other than the one its
// token is for. The refusal test relies on that.
QJsonObject settingRow(const QString &storeId, const QString &key, const QString &value) {
    return QJsonObject{{QStringLiteral("store_id"), storeId}, {QStringLiteral("key"), key}, {QStringLiteral("value"), value}};
}

// The body of an update. It holds neither store_id nor key, so an update changes the value alone,
// and the filters on the query decide which rows it touches.
QJsonObject valueOnly(const QString &value) { return QJsonObject{{QStringLiteral("value"), value}}; }

}  // namespace

// Three clients share one back end: the device with store A's token, a client for store B, and a
// second one for store A. Store A's side tries to reach B, and B's own client then tells whether
// anything changed, because an empty answer to A could also mean that A was simply not told. The
// slots share the device, so a slot that takes its token away has to put it back, as the last one
// does.
class TestE2eStoreIsolation : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void eachTokenReadsItsOwnStore();
    void restReachesNoRowOfAnotherStore_data();
    void restReachesNoRowOfAnotherStore();
    void storeHeaderGivesNoAccess();
    void insertIntoAnotherStoreIsRefused_data();
    void insertIntoAnotherStoreIsRefused();
    void realtimeCarriesNothingOfAnotherStore();
    void realtimeFollowsTheAppliedToken();

private:
    // Store B's settings as B itself reads them.
    QCoro::Task<QJsonArray> settingsOfB() const;
    // The device's token is sent without an answer; the hub reads one connection's frames in
    // order, so once a channel joined after it is answered, the hub holds the new token.
    void waitForTheTokenAtTheHub(const QString &probe);

    std::unique_ptr<BackendFixture> m_backend;
    std::unique_ptr<ScopedLogger> m_logger;
    std::unique_ptr<AppDevice> m_device;  // signed in to store A
    std::shared_ptr<SupabaseClient> m_clientB;  // another installation, signed in to store B
    std::shared_ptr<SupabaseClient> m_clientA2;  // a second installation of store A
    // Kept after sign-in because the last test drops the token from the device and then applies
    // this same one again.
    QString m_jwtA;
    QString m_storeA;
    QString m_storeB;
};

// Opens a throwaway channel and removes it once it is answered. Each call passes its own probe
// name, which keeps the probe apart from the channels under test. A failed check in here returns
// from this helper only, so callers must look at currentTestFailed before they go on.
void TestE2eStoreIsolation::waitForTheTokenAtTheHub(const QString &probe) {
    SettingsWatch joined = watchSettings(m_device->client(), probe, m_storeA);
    // Any status will do, even a refusal: with the anonymous key the probe may not be let in, and
    // an answer is all that shows the hub has got this far.
    QTRY_VERIFY_WITH_TIMEOUT(!joined.statuses->isEmpty(), kRealtimeTimeoutMs);
    E2E_AWAIT(left, m_device->client().removeChannel(joined.channel));
}

// Ordered by key, so two snapshots of the same rows compare equal as arrays. It reads through B's
// client, which makes the before and after comparisons independent of what A is allowed to see.
QCoro::Task<QJsonArray> TestE2eStoreIsolation::settingsOfB() const {
    const auto response =
        co_await m_clientB->from(kTable)
            .select(QStringLiteral("key,value,store_id"))
            .eq(QStringLiteral("store_id"), m_storeB)
            .order(QStringLiteral("key"), true)
            .execute();
    co_return rowsOf(response.data);
}

void TestE2eStoreIsolation::initTestCase() {
    m_backend = std::make_unique<BackendFixture>();
    // When a check in initTestCase fails, Qt Test runs none of the test slots but still calls
    // cleanupTestCase, where resetting a pointer that was not filled does nothing.
    QVERIFY2(m_backend->isReady(), qPrintable(m_backend->error()));
    m_logger = std::make_unique<ScopedLogger>();

    PgSession db(m_backend->conninfo());
    PgFixture fixture(db);
    const auto ownerA = fixture.account(QStringLiteral("Chủ A"));
    const auto ownerB = fixture.account(QStringLiteral("Chủ B"));
    const auto storeA = fixture.store(ownerA, QStringLiteral("Quán A"));
    const auto storeB = fixture.store(ownerB, QStringLiteral("Quán B"));
    QVERIFY(storeA.ok() && storeB.ok());
    m_storeA = storeA.id;
    m_storeB = storeB.id;

    m_device = std::make_unique<AppDevice>(*m_backend);
    m_device->start();
    const PosJwtAuthService jwt = m_device->jwt();
    // B's token first: the last one requested is the one the application's client carries.
    E2E_AWAIT(tokenB, jwt.requestPosJwt(ownerB.phone, ownerB.password, m_storeB));
    // A refused sign-in comes back as an ordinary answer with success false, so the flag has to be
    // checked apart from the request having finished.
    QVERIFY2(tokenB->value->value("success").toBool(), qPrintable(QJsonDocument(*tokenB->value).toJson()));
    const QString jwtB = tokenB->value->value("pos_jwt").toString();
    E2E_AWAIT(tokenA, jwt.requestPosJwt(ownerA.phone, ownerA.password, m_storeA));
    QVERIFY2(tokenA->value->value("success").toBool(), qPrintable(QJsonDocument(*tokenA->value).toJson()));
    m_jwtA = tokenA->value->value("pos_jwt").toString();
    QVERIFY(PosJwtAuthService::isTokenValid(m_jwtA, m_storeA));
    // Proves that A's token replaced B's on the device. Without it the tests below could be
    // running as store B.
    QCOMPARE(m_device->currentJwt(), std::optional<QString>(m_jwtA));

    // Has an HTTP client of its own and shares no token with the device, so signing the device in
    // or out leaves it alone.
    m_clientB = std::make_shared<SupabaseClient>(m_device->services().settings().backendBaseUrl(), m_backend->anonKey(),
                                                 std::make_shared<QtHttpClient>());
    // REST and Realtime hold the token separately. Both must be set, or one of them would go on
    // without store B's token.
    m_clientB->setAuthorizationBearer(jwtB);
    E2E_AWAIT(authB, m_clientB->realtime().setAuth(jwtB));
    // Carries A's token by itself, so it can still write to store A and hear its changes while the
    // device has dropped the token.
    m_clientA2 = std::make_shared<SupabaseClient>(m_device->services().settings().backendBaseUrl(), m_backend->anonKey(),
                                                  std::make_shared<QtHttpClient>());
    m_clientA2->setAuthorizationBearer(m_jwtA);
    E2E_AWAIT(authA2, m_clientA2->realtime().setAuth(m_jwtA));
}

void TestE2eStoreIsolation::cleanupTestCase() {
    // The clients and the device talk to the back end, so they go first and the back end last.
    m_clientA2.reset();
    m_clientB.reset();
    m_device.reset();
    m_logger.reset();
    m_backend.reset();
}

void TestE2eStoreIsolation::eachTokenReadsItsOwnStore() {
    // Without these the zero-row answers below would prove nothing.
    E2E_AWAIT(ownA, m_device->client().from(kTable).select(QStringLiteral("key,store_id")).eq(QStringLiteral("store_id"), m_storeA).execute());
    const QJsonArray rowsA = rowsOf(ownA->value->data);
    QVERIFY(rowsA.size() >= 4);
    // Later tests update loyalty_rate and wait for the change to be heard; an update of a missing
    // key would send nothing.
    QVERIFY(columnOf(rowsA, QStringLiteral("key")).contains(QStringLiteral("loyalty_rate")));
    E2E_AWAIT(ownB, settingsOfB());
    QVERIFY(ownB->value->size() >= 4);
}

void TestE2eStoreIsolation::restReachesNoRowOfAnotherStore_data() {
    QTest::addColumn<QString>("operation");
    QTest::newRow("select") << QStringLiteral("select");
    QTest::newRow("update") << QStringLiteral("update");
    QTest::newRow("delete") << QStringLiteral("delete");
}

// The row's name picks one of the three requests, and the store filter is added after it, so all
// three aim at the same rows of B.
void TestE2eStoreIsolation::restReachesNoRowOfAnotherStore() {
    QFETCH(QString, operation);
    E2E_AWAIT(before, settingsOfB());

    PostgrestQuery query = m_device->client().from(kTable);
    if (operation == QLatin1String("select")) query.select();
    // Asks for the changed rows back. Without that, an update that did hit B's rows could also
    // answer with nothing, and the zero below would not tell the two apart.
    if (operation == QLatin1String("update"))
        query.update(valueOnly(QStringLiteral("bi-sua")), PostgrestQuery::Returning::Representation);
    if (operation == QLatin1String("delete")) query.remove(PostgrestQuery::Returning::Representation);
    query.eq(QStringLiteral("store_id"), m_storeB);
    E2E_AWAIT(answer, query.execute());
    // Rows out of reach count as absent, so the request succeeds with no rows. An insert names its
    // store outright, and the test for it expects an exception instead.
    QCOMPARE(rowsOf(answer->value->data).size(), 0);

    E2E_AWAIT(after, settingsOfB());
    QCOMPARE(*after->value, *before->value);
}

// The query has no store filter, so the rows that come back show what the token allows by itself
// while the header names store B.
void TestE2eStoreIsolation::storeHeaderGivesNoAccess() {
    // The header the application sends for its logs names a store; it is never authority.
    E2E_AWAIT(answer, m_device->client()
                          .from(kTable)
                          .select(QStringLiteral("key,store_id"))
                          .setHeader(QStringLiteral("x-store-id"), m_storeB)
                          .execute());
    const QJsonArray rows = rowsOf(answer->value->data);
    // Without this the loop below would pass on an empty answer.
    QVERIFY(!rows.isEmpty());
    for (const QJsonValue &row : rows) QCOMPARE(row.toObject().value("store_id").toString(), m_storeA);
}

// One key B already holds and one it lacks, so that both overwriting a setting and adding one are
// tried.
void TestE2eStoreIsolation::insertIntoAnotherStoreIsRefused_data() {
    QTest::addColumn<QString>("key");
    QTest::newRow("a key B has") << QStringLiteral("loyalty_rate");
    QTest::newRow("a new key") << QStringLiteral("khoa_la");
}

void TestE2eStoreIsolation::insertIntoAnotherStoreIsRefused() {
    QFETCH(QString, key);
    E2E_AWAIT(before, settingsOfB());

    // Started as a task and waited for by hand, because failure is the expected end here. The
    // repository is built for store B on a device signed in to A.
    auto write = startTask(AppSettingsRepository(m_device->services(), m_storeB).set(key, QStringLiteral("1")));
    QVERIFY(waitDone(write, kTaskTimeoutMs));
    // The type matters: a PostgrestException is the server's refusal, whereas another kind of
    // failure would say nothing about access.
    QVERIFY2(write->failedWith<PostgrestException>(), qPrintable(write->errorText()));
    // The same attempt again as a bare insert, without the repository in between.
    auto insert = startTask(m_device->client().from(kTable).insert(settingRow(m_storeB, key, QStringLiteral("2"))).execute());
    QVERIFY(waitDone(insert, kTaskTimeoutMs));
    QVERIFY2(insert->failedWith<PostgrestException>(), qPrintable(insert->errorText()));

    E2E_AWAIT(after, settingsOfB());
    QCOMPARE(*after->value, *before->value);
}

void TestE2eStoreIsolation::realtimeCarriesNothingOfAnotherStore() {
    SettingsWatch ownA = watchSettings(m_device->client(), QStringLiteral("settings_a"), m_storeA);
    // Store A's token asking for B's rows by the filter.
    SettingsWatch spyOnB = watchSettings(m_device->client(), QStringLiteral("settings_b_from_a"), m_storeB);
    SettingsWatch ownB = watchSettings(*m_clientB, QStringLiteral("settings_b"), m_storeB);
    QTRY_VERIFY_WITH_TIMEOUT(ownA.subscribed() && ownB.subscribed(), kRealtimeTimeoutMs);
    // Only an answer is awaited, not a subscription: whether the hub refuses this channel or lets
    // it join, the rule is that no change arrives on it.
    QTRY_VERIFY_WITH_TIMEOUT(!spyOnB.statuses->isEmpty(), kRealtimeTimeoutMs);

    // B inserts, updates and deletes rows of its own; B hears all three.
    E2E_AWAIT(inserted, m_clientB->from(kTable).insert(settingRow(m_storeB, QStringLiteral("tam_b"), QStringLiteral("1"))).execute());
    E2E_AWAIT(updated, m_clientB->from(kTable)
                           .update(valueOnly(QStringLiteral("30000")))
                           .eq(QStringLiteral("store_id"), m_storeB)
                           .eq(QStringLiteral("key"), QStringLiteral("loyalty_rate"))
                           .execute());
    E2E_AWAIT(deleted, m_clientB->from(kTable)
                           .remove()
                           .eq(QStringLiteral("store_id"), m_storeB)
                           .eq(QStringLiteral("key"), QStringLiteral("tam_b"))
                           .execute());
    // One insert and one delete of tam_b and one update of loyalty_rate make 3. Waiting for them
    // here shows that B's changes were really sent, which gives the zero counts below their
    // meaning.
    QTRY_COMPARE_WITH_TIMEOUT(ownB.changesOfStore(m_storeB), 3, kRealtimeTimeoutMs);

    // Then A changes a row of its own. The hub sends changes in order, so once A hears its own
    // change, anything of B's it was going to hear would already be here.
    E2E_AWAIT(updatedA, AppSettingsRepository(m_device->services(), m_storeA).set(QStringLiteral("loyalty_rate"), QStringLiteral("25000")));
    QTRY_VERIFY_WITH_TIMEOUT(!ownA.changesOf(QStringLiteral("loyalty_rate")).isEmpty(), kRealtimeTimeoutMs);

    QCOMPARE(ownA.changesOfStore(m_storeB), 0);
    QCOMPARE(spyOnB.changes->size(), 0);
    QCOMPARE(ownB.changesOfStore(m_storeA), 0);
    QCOMPARE(ownA.changesOf(QStringLiteral("loyalty_rate")).constFirst().value("new").toObject().value("value").toString(),
             QStringLiteral("25000"));

    // Channels are removed at the end, so the next test starts without these subscriptions on the
    // shared clients.
    E2E_AWAIT(leftA, m_device->client().removeChannel(ownA.channel));
    E2E_AWAIT(leftSpy, m_device->client().removeChannel(spyOnB.channel));
    E2E_AWAIT(leftB, m_clientB->removeChannel(ownB.channel));
}

void TestE2eStoreIsolation::realtimeFollowsTheAppliedToken() {
    SettingsWatch device = watchSettings(m_device->client(), QStringLiteral("settings_device"), m_storeA);
    SettingsWatch other = watchSettings(*m_clientA2, QStringLiteral("settings_other"), m_storeA);
    QTRY_VERIFY_WITH_TIMEOUT(device.subscribed() && other.subscribed(), kRealtimeTimeoutMs);

    // Signed out of the store: the joined channel now carries the anonymous key.
    E2E_AWAIT(dropped, m_device->jwt().applyAuthToSupabase(std::nullopt));
    QVERIFY(*dropped->value);
    QCOMPARE(m_device->client().realtime().accessToken(), m_backend->anonKey());
    waitForTheTokenAtTheHub(QStringLiteral("settings_probe_anonymous"));
    // The failed check left only the helper, so the test has to stop itself here.
    if (QTest::currentTestFailed()) return;
    // Written by the second installation, since the device no longer holds a token for the store.
    // Once that installation hears the change, the hub has certainly sent it out.
    E2E_AWAIT(first, m_clientA2->from(kTable)
                         .update(valueOnly(QStringLiteral("11111")))
                         .eq(QStringLiteral("store_id"), m_storeA)
                         .eq(QStringLiteral("key"), QStringLiteral("tax_rate"))
                         .execute());
    QTRY_COMPARE_WITH_TIMEOUT(other.changesOf(QStringLiteral("tax_rate")).size(), 1, kRealtimeTimeoutMs);

    // The store token again: the same channel hears the next change. Changes reach one
    // connection in order, so the first one would have come before it.
    E2E_AWAIT(restored, m_device->jwt().applyAuthToSupabase(m_jwtA, false, m_storeA));
    QVERIFY(*restored->value);
    waitForTheTokenAtTheHub(QStringLiteral("settings_probe_store"));
    if (QTest::currentTestFailed()) return;
    E2E_AWAIT(second, m_clientA2->from(kTable)
                          .update(valueOnly(QStringLiteral("22222")))
                          .eq(QStringLiteral("store_id"), m_storeA)
                          .eq(QStringLiteral("key"), QStringLiteral("tax_rate"))
                          .execute());
    // Exactly one: 22222 is heard and 11111 was missed. Had the first change leaked through, there
    // would be two, and the value compared next would be 11111.
    QTRY_COMPARE_WITH_TIMEOUT(device.changesOf(QStringLiteral("tax_rate")).size(), 1, kRealtimeTimeoutMs);
    QCOMPARE(device.changesOf(QStringLiteral("tax_rate")).constFirst().value("new").toObject().value("value").toString(),
             QStringLiteral("22222"));

    E2E_AWAIT(leftDevice, m_device->client().removeChannel(device.channel));
    E2E_AWAIT(leftOther, m_clientA2->removeChannel(other.channel));
}

MELVORA_BACKEND_TEST_MAIN(TestE2eStoreIsolation)
#include "test_e2e_store_isolation.moc"
