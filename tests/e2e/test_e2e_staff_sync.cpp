// A member's session follows the server over the real Realtime hub: a broadcast is only a hint
// (a claimed removal or role is checked against the member's own row), and the deletion of the
// membership row ends the store context on the member's device.
#include <QtTest>

#include "core/services/session_keys.h"
#include "core/providers/session_provider.h"
#include "core/services/staff_sync_service.h"
#include "core/services/user_auth_service.h"
#include "tests/e2e/e2e_shop.h"
#include "tests/e2e/e2e_support.h"
#include "tests/support/pg/pg_fixture.h"
#include "tests/support/pg/pg_session.h"

using namespace e2e;

// Plays two sides against each other: the member's full installation, signed in and listening, and
// a bare client that holds the owner's token and sends broadcasts. Each slot changes or
// contradicts the membership row through SQL, then polls the member's session until it has
// followed, and finally checks that the stored preferences agree with it. initTestCase must leave
// the member's channels joined, since a message sent earlier would be missed. The slots run in
// declaration order and the second one ends the membership, so a test that needs the member in the
// store belongs before it.
class TestE2eStaffSync : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void broadcastsAreCheckedAgainstTheMembersRow();
    void deletedMembershipEndsTheStoreContext();

private:
    // Takes its arguments by value: they are then held in the coroutine's own frame and stay valid
    // across the awaits, even when the caller passed temporaries.
    QCoro::Task<> ownerBroadcast(QString event, QJsonObject payload);
    // Reads the provider anew at each call, so the polling macros see the present state and not a
    // snapshot.
    std::optional<SessionData> session() { return m_shop.device->container().read(sessionProvider); }
    bool allChannelsJoined() const;

    Shop m_shop;  // its installation is the member's
    std::shared_ptr<SupabaseClient> m_ownerClient;
    PgFixture::Account m_member;
    QString m_storeId;
};

// The channel name is "staff_sync_" plus the store id, so the message goes to this one store. The
// channel is removed after sending, and the next call starts with a new one.
QCoro::Task<> TestE2eStaffSync::ownerBroadcast(QString event, QJsonObject payload) {
    auto channel = m_ownerClient->channel(QStringLiteral("staff_sync_") + m_storeId);
    co_await channel->sendBroadcast(event, payload);
    co_await m_ownerClient->removeChannel(channel);
}

bool TestE2eStaffSync::allChannelsJoined() const {
    const auto &channels = m_shop.device->client().realtime().channels();
    // The count is part of the condition, as all_of is true for an empty list and would report
    // success before any channel was opened. It must change along with the number of channels a
    // signed-in member opens.
    return channels.size() == 3 && std::all_of(channels.begin(), channels.end(), [](const RealtimeChannelPtr &c) {
               return c->state() == RealtimeChannel::State::Joined;
           });
}

void TestE2eStaffSync::initTestCase() {
    PgFixture::Account owner;
    PgFixture::Store store;
    // Stores and members refer to people by the names given here, and the pointers receive the
    // created records. An empty string means success; otherwise it holds the reason.
    const QString failed = m_shop.start({.people = {{QStringLiteral("Chủ quán"), &owner}, {QStringLiteral("Minh"), &m_member}},
                                         .stores = {{QStringLiteral("Chủ quán"), QStringLiteral("Quán Lan"), &store}},
                                         .members = {{QStringLiteral("Quán Lan"), QStringLiteral("Minh"), QStringLiteral("waiter")}}});
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    m_storeId = store.id;

    // The owner works on another installation.
    E2E_AWAIT(ownerToken, m_shop.device->jwt().requestPosJwt(owner.phone, owner.password, m_storeId));
    QVERIFY(ownerToken->value->value("success").toBool());
    const QString ownerJwt = ownerToken->value->value("pos_jwt").toString();
    m_ownerClient = std::make_shared<SupabaseClient>(m_shop.device->services().settings().backendBaseUrl(),
                                                     m_shop.backend->anonKey(), std::make_shared<QtHttpClient>());
    // REST calls and the Realtime connection are given the token separately, so both must be set
    // before the owner's first broadcast.
    m_ownerClient->setAuthorizationBearer(ownerJwt);
    E2E_AWAIT(ownerAuth, m_ownerClient->realtime().setAuth(ownerJwt));

    E2E_AWAIT(login, m_shop.device->auth().login(m_member.phone, m_member.password));
    QVERIFY2(login->value->success, qPrintable(login->value->message.value_or(QString())));
    // Minh belongs to one store, so the login selects it without asking.
    QVERIFY(login->value->selectedStore);
    QCOMPARE(login->value->selectedStore->role, QStringLiteral("waiter"));
    E2E_AWAIT(saved, m_shop.device->auth().getCurrentSession());
    QVERIFY(*saved->value);
    // The test hands the saved session to the provider itself; this is what starts the staff sync
    // checked on the next line.
    m_shop.device->container().notifier(sessionProvider).setSession(**saved->value);
    QVERIFY(m_shop.device->container().notifier(sessionProvider).staffSync());
    QTRY_VERIFY_WITH_TIMEOUT(allChannelsJoined(), kRealtimeTimeoutMs);
}

void TestE2eStaffSync::cleanupTestCase() {
    // The owner's client goes first, while the back end it is connected to is still running.
    m_ownerClient.reset();
    m_shop.stop();
}

void TestE2eStaffSync::broadcastsAreCheckedAgainstTheMembersRow() {
    // Any member may send these; the server still holds the membership, as "waiter" then "cashier".
    E2E_AWAIT(removed, ownerBroadcast(QStringLiteral("staff_removed"), QJsonObject{{"userId", m_member.id}}));
    const PgResult update = m_shop.db->exec(QStringLiteral("UPDATE store_members SET role = 'cashier' WHERE store_id = $1 AND user_id = $2"),
                                       {m_storeId, m_member.id});
    // An update that matched no row would still be "ok", so the row count is checked too.
    QVERIFY2(update.ok && update.affected == 1, qPrintable(update.error));
    // The payload claims "manager" while the row says "cashier". Three outcomes can be told apart:
    // "waiter" means the hint was ignored, "manager" that it was believed, "cashier" that the row
    // was read.
    E2E_AWAIT(changed, ownerBroadcast(QStringLiteral("role_changed"),
                                      QJsonObject{{"userId", m_member.id}, {"newRole", "manager"}}));

    // Broadcasts arrive in order: acting on the removal hint itself would have come first.
    QTRY_COMPARE_WITH_TIMEOUT(session().value_or(SessionData{}).role, QStringLiteral("cashier"), kRealtimeTimeoutMs);
    // The store is still set, so the false removal had no effect.
    QCOMPARE(session()->storeId, std::optional<QString>(m_storeId));
    QVERIFY(!session()->isOwner);
    // The preferences are checked beside the live session because the two could drift apart, and
    // the stored copy is what remains after a restart.
    QCOMPARE(m_shop.device->prefs->getString(session_keys::storeId), std::optional<QString>(m_storeId));
    QCOMPARE(m_shop.device->prefs->getString(session_keys::role), std::optional<QString>(QStringLiteral("cashier")));
}

void TestE2eStaffSync::deletedMembershipEndsTheStoreContext() {
    // Waits once more, in case the preceding role change made the device reopen its channels.
    QTRY_VERIFY_WITH_TIMEOUT(allChannelsJoined(), kRealtimeTimeoutMs);
    // No broadcast is sent in this slot: the deletion of the row has to reach the device by
    // itself.
    const PgResult removal = m_shop.db->exec(QStringLiteral("DELETE FROM store_members WHERE store_id = $1 AND user_id = $2"),
                                        {m_storeId, m_member.id});
    QVERIFY2(removal.ok && removal.affected == 1, qPrintable(removal.error));

    // Tests for a session first, so that a full sign-out, which leaves no session at all, does not
    // pass for a lost store.
    QTRY_VERIFY_WITH_TIMEOUT(session() && !session()->storeId, kRealtimeTimeoutMs);
    // Still signed in, without a store.
    QCOMPARE(session()->userId, m_member.id);
    QVERIFY(session()->role.isEmpty());
    QCOMPARE(m_shop.device->prefs->getString(session_keys::userId), std::optional<QString>(m_member.id));
    // The keys must be gone, not just blank, hence containsKey and not a comparison of values.
    for (const QString &key : {session_keys::storeId, session_keys::storeName, session_keys::storeCode, session_keys::role})
        QVERIFY2(!m_shop.device->prefs->containsKey(key), qPrintable(key));
    QVERIFY(!m_shop.device->container().notifier(sessionProvider).staffSync());
    // Later requests must no longer name the store the member has left.
    QVERIFY(m_shop.device->client().restHeader("x-store-id").isEmpty());
    E2E_AWAIT(check, m_shop.device->auth().validateActiveMembership(m_storeId, m_member.id));
    QCOMPARE(*check->value, (MembershipCheck{false, false}));
}

MELVORA_BACKEND_TEST_MAIN(TestE2eStaffSync)
#include "test_e2e_staff_sync.moc"
