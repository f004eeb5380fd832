// A guest and the staff of one store through the local back end and its realtime: the guest
// sends from the guest repository, a waiter's pipeline lists the order and alerts once, the waiter
// claims it, changes a quantity and the table and sends it; a kitchen subscriber hears one ticket
// and the guest's page says the kitchen has it. Also a claim race of two staff tokens.
#include <QJsonArray>
#include <QLabel>
#include <QUuid>
#include <QtTest>

#include "core/providers/app_providers.h"
#include "core/services/realtime_channel.h"
#include "core/services/supabase_client.h"
#include "core/storage/in_memory_preferences.h"
#include "modules/qr_order/screens/customer_qr_order_screen.h"
#include "modules/qr_order/models/qr_order_payload.h"
#include "modules/qr_order/providers/qr_order_providers.h"
#include "modules/qr_order/repository/qr_order_repository.h"
#include "modules/qr_order/services/qr_sound_service.h"
#include "platform/app_lifecycle.h"
#include "platform/sound/sound_player.h"
#include "tests/modules/qr_order/qr_staff_test_support.h"
#include "tests/e2e/e2e_lost_answers.h"
#include "tests/e2e/e2e_shop.h"
#include "tests/e2e/e2e_support.h"
#include "tests/support/pg/pg_claims.h"
#include "tests/support/pg/pg_fixture.h"
#include "tests/support/pg/pg_session.h"
#include "tests/support/proxy/reply_dropping_proxy.h"

using namespace e2e;

namespace {

// Each call gives a new random UUID, so two guest orders in one run never go out under the same
// key.
QString newKey() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

}  // namespace

// Qt Test runs the slots in the order they are declared, on one store and one set of signed-in
// devices. The kitchen story needs to stay first: it expects exactly one alert in m_plays and one
// ticket for "Bàn 9", while the claim race leaves its own order claimed and unsent.
class TestE2eQrStaff : public QObject {
    Q_OBJECT

    Shop m_shop;
    // Built on the shop's back end by reference, so they are released before m_shop.stop() in
    // cleanupTestCase().
    std::unique_ptr<AppDevice> m_waiter, m_waiter2, m_kitchen;
    std::unique_ptr<SupabaseClient> m_guestClient;
    std::unique_ptr<QrOrderRepository> m_guest;
    QString m_store, m_code, m_table, m_table2, m_pho, m_egg;
    int m_plays = 0;

    // Two phở with one egg each. The egg's quantity counts per portion, as the later total shows:
    // three portions come to 3 × (40,000 + 6,000).
    QJsonArray cart() const {
        return {QJsonObject{{"product_id", m_pho}, {"quantity", 2},
                            {"modifiers_json", QJsonArray{QJsonObject{{"id", m_egg}, {"quantity", 1}}}}, {"note", ""}}};
    }
    // A guest's order; answers its tracking token.
    QString guestOrder() {
        // The hash is taken over the same code, cart and table that the next call sends. Change
        // one of them here and the submission has to change with it.
        const QString hash = QrOrderPayload::computeCanonicalPayloadHash(m_code, cart(), m_table);
        auto sent = startTask(m_guest->submitQrOrder(m_code, newKey(), cart(), hash, m_table, std::nullopt));
        // The order of the checks matters: the value is read only once the task has ended without
        // an error. A timeout, an error and a refusal all end in an empty token, which
        // aGuestOrderReachesTheKitchenOnce() checks for.
        if (!waitDone(sent, kTaskTimeoutMs) || sent->error || !sent->value->success) return {};
        return sent->value->data->value("tracking_token").toString();
    }
    // The guest knows the order by its tracking token, the staff calls take the row id. This
    // bridges the two straight from the database, without going through either side's code.
    QString requestOf(const QString &token) const {
        return m_shop.db->exec("SELECT id::text FROM qr_requests WHERE tracking_token = $1", {token}).scalar().toString();
    }
    int count(const QString &sql) const { return m_shop.db->exec(sql, {m_store}).scalar().toInt(); }

private Q_SLOTS:
    void initTestCase() {
        PgFixture::Account owner, waiter, waiter2;
        // The shop starts without a device of its own, since three are built below, and with the
        // proxy that the guest's client goes through. The answer is the failure text, empty when
        // all went well.
        const QString failed = m_shop.start({.people = {{QStringLiteral("Chủ Ngọc"), &owner},
                                                        {QStringLiteral("Phục vụ Minh"), &waiter},
                                                        {QStringLiteral("Phục vụ Hoà"), &waiter2}},
                                             .stores = {{QStringLiteral("Chủ Ngọc"), QStringLiteral("Quán Ngọc")}},
                                             .members = {{QStringLiteral("Quán Ngọc"), QStringLiteral("Phục vụ Minh"), QStringLiteral("waiter")},
                                                         {QStringLiteral("Quán Ngọc"), QStringLiteral("Phục vụ Hoà"), QStringLiteral("waiter")}},
                                             .device = false,
                                             .proxy = true});
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        m_store = m_shop.store(QStringLiteral("Quán Ngọc")).id;
        const auto insert = [this](const QString &sql, const QVariantList &params) { return m_shop.db->exec(sql, params).scalar().toString(); };
        // These two prices are the source of the 138,000 expected later; change either and that
        // figure must follow.
        m_pho = insert("INSERT INTO products (store_id, name, sell_price) VALUES ($1, 'Phở gà', 40000) RETURNING id::text", {m_store});
        m_egg = insert("INSERT INTO products (store_id, name, sell_price, is_topping) VALUES ($1, 'Trứng', 6000, true) RETURNING id::text",
                       {m_store});
        QVERIFY(m_shop.db->exec("INSERT INTO product_topping_links VALUES ($1, $2)", {m_pho, m_egg}).ok);
        m_table = insert("INSERT INTO ban_dining_tables (store_id, name) VALUES ($1, 'Bàn 7') RETURNING id::text", {m_store});
        m_table2 = insert("INSERT INTO ban_dining_tables (store_id, name) VALUES ($1, 'Bàn 9') RETURNING id::text", {m_store});
        // Replaces the store's whole module list, so "pos" and "ban" have to be named again beside
        // "qr_order". It is written before the devices sign in, so the list they load already has
        // it.
        QVERIFY(m_shop.db->exec("UPDATE app_settings SET value = '[\"pos\",\"ban\",\"qr_order\"]' WHERE store_id = $1 AND key = 'module_config_v2'",
                           {m_store}).ok);
        // Called with the owner's claims for this store. A refusal or a missing "data" object
        // falls through the JSON lookups to an empty code, which the check below catches.
        m_code = m_shop.db->rpcAs("authenticated", PgClaims::store(owner.id, m_store), "manage_qr_channel_v4",
                             {{"p_store_id", m_store}, {"p_type", "TABLE_SHARED"}, {"p_is_active", true},
                              {"p_payment_mode", "CASHIER_CONFIRM"}})
                     .object().value("data").toObject().value("channel_code").toString();
        QVERIFY(!m_code.isEmpty());

        // The pairs hold pointers to the members, so the loop fills the members themselves. The
        // kitchen device signs in with the owner's account, as the shop has no separate kitchen
        // person.
        for (auto [device, who] : {std::pair{&m_waiter, waiter}, std::pair{&m_waiter2, waiter2}, std::pair{&m_kitchen, owner}}) {
            *device = std::make_unique<AppDevice>(*m_shop.backend);
            (*device)->start();
            E2E_AWAIT(in, (*device)->signIn(who.phone, who.password));
            // A sign-in answers an optional message: none means success, and a text is the reason
            // it was refused.
            QVERIFY2(!*in->value, qPrintable(in->value->value_or(QString())));
        }
        // The guest never signs in: this client carries just the anonymous key, and its requests
        // go through the proxy.
        m_guestClient = std::make_unique<SupabaseClient>(m_shop.proxy->baseUrl() + QStringLiteral("/supabase"), m_shop.backend->anonKey(),
                                                         std::make_shared<ViaProxy>(*m_shop.proxy));
        m_guest = std::make_unique<QrOrderRepository>(*m_guestClient);
        // Pinned to resumed, so the result does not hang on whether the machine running the test
        // gives the app the foreground.
        AppLifecycle::setSourceForTests([] { return AppLifecycleState::Resumed; });
        // Each player made from here on counts into m_plays instead of sounding. It holds a
        // pointer into this object, which is why the cleanup clears both the factory and the
        // player.
        SoundPlayers::setFactoryForTests([this] { return std::make_unique<qr_staff_test::CountingPlayer>(&m_plays); });
        QrSoundService::resetPlayerForTests();
        resetQrAlertMemoryForTests();
    }
    // The process-wide hooks go first because the sound factory captures this object. After them
    // the repository goes before the client it refers to, and the devices before the shop whose
    // back end they use.
    void cleanupTestCase() {
        AppLifecycle::setSourceForTests({});
        SoundPlayers::setFactoryForTests({});
        QrSoundService::resetPlayerForTests();
        m_guest.reset();
        m_guestClient.reset();
        m_kitchen.reset();
        m_waiter2.reset();
        m_waiter.reset();
        m_shop.stop();
    }

    void aGuestOrderReachesTheKitchenOnce() {
        // The kitchen display's subscription on another device.
        int tickets = 0;
        RealtimeChannelPtr channel = m_kitchen->client().channel(QStringLiteral("kitchen_") + m_store);
        bool joined = false;
        channel->onPostgresChanges(QStringLiteral("INSERT"), QStringLiteral("public"), QStringLiteral("kitchen_tickets"),
                                   QStringLiteral("store_id=eq.") + m_store, [&tickets](const QJsonObject &) { ++tickets; })
            .subscribe([&joined](RealtimeSubscribeStatus status, const QString &) {
                if (status == RealtimeSubscribeStatus::Subscribed) joined = true;
            });
        // The order is sent only after the join is confirmed. Realtime does not replay earlier
        // inserts, so a ticket written before the join would never be counted.
        QTRY_VERIFY_WITH_TIMEOUT(joined, kRealtimeTimeoutMs);

        ProviderContainer &staff = m_waiter->container();
        // The listener does nothing; holding the subscription keeps the provider polling while the
        // test reads single requests from it. It starts before the guest orders, so the order
        // arrives as a new one.
        ProviderSubscription pipeline = staff.listen(qrActivePipelineStreamProvider, [](const auto &, const auto &) {});
        const QString token = guestOrder();
        QVERIFY(!token.isEmpty());
        const QString id = requestOf(token);
        // Listed within one 8-second cycle (the first poll runs as the module list arrives).
        QTRY_VERIFY_WITH_TIMEOUT(staff.read(qrRequestByIdProvider(id)).has_value(), 10000);
        const QrRequestModel listed = *staff.read(qrRequestByIdProvider(id));
        QCOMPARE(listed.tableName.value_or(QString()), QString("Bàn 7"));
        // Counts lines, not portions: two phở with the same egg are one item.
        QCOMPARE(listed.items.size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(m_plays, 1, 5000);

        std::shared_ptr<QrOrderRepository> repo = staff.read(qrOrderRepoProvider);
        // Claiming comes before any change. The other slot shows a waiter who does not hold the
        // claim being refused with NOT_CLAIMER.
        E2E_AWAIT(claimed, repo->claimRequest(id, m_store));
        QVERIFY2(claimed->value->success, qPrintable(claimed->value->message.value_or(QString())));
        QrRequestModel r = *claimed->value->data;
        // The egg is copied from the claimed request, in the form the server gave it, rather than
        // built again from its id. Only the quantity and the note are new.
        QJsonArray lines{QJsonObject{{"product_id", m_pho}, {"quantity", 3},
                                     {"modifiers_json", QJsonArray{r.items.first().modifiersJson.first()}}, {"note", "ít hành"}}};
        // The change is made against the version that came back with the claim, so r has to be the
        // claimed copy and not the one listed earlier.
        E2E_AWAIT(saved, repo->updateOrderItems(id, m_store, r.version, lines));
        QVERIFY2(saved->value->success, qPrintable(saved->value->message.value_or(QString())));
        E2E_AWAIT(moved, repo->setOrderTable(id, m_store, m_table2));
        QVERIFY(moved->value->success);
        // Read again after both changes, because sending needs the version as it stands now and r
        // still holds the one from the claim.
        E2E_AWAIT(detail, repo->getRequestDetail(id, m_store));
        r = *detail->value->data;
        // Three portions at 40,000 plus a 6,000 egg each: 3 × 46,000 = 138,000. With the egg
        // counted once for the line it would be 126,000.
        QCOMPARE(r.totalAmount, Decimal(138000));
        QCOMPARE(r.tableName.value_or(QString()), QString("Bàn 9"));
        E2E_AWAIT(sent, repo->approveAndSendTable(id, m_store, r.version));
        QVERIFY2(sent->value->success, qPrintable(sent->value->message.value_or(QString())));
        QTRY_COMPARE_WITH_TIMEOUT(tickets, 1, kRealtimeTimeoutMs);
        // The same call with the same version stands for a double tap. It must be answered as
        // already sent and not make a second ticket.
        E2E_AWAIT(again, repo->approveAndSendTable(id, m_store, r.version));
        QCOMPARE(again->value->errorCode.value_or(QString()), QString("ALREADY_SENT"));
        // The wait above ended at the first ticket. This pause gives a second one time to arrive
        // before the count is compared again.
        QTest::qWait(500);
        QCOMPARE(tickets, 1);
        // The ticket carries the new table's name, so the move made before sending reached the
        // kitchen.
        QCOMPARE(m_shop.db->exec("SELECT count(*) FROM kitchen_tickets WHERE store_id = $1 AND table_label = 'Bàn 9'", {m_store}).scalar().toInt(), 1);
        // The sum runs over every QR line of the store. That works because this is the only order
        // sent so far, with its three portions.
        QCOMPARE(m_shop.db->exec("SELECT sum(quantity) FROM ban_session_items WHERE store_id = $1 AND added_by = 'QR'", {m_store}).scalar().toDouble(),
                 3.0);

        // The guest's page follows it to the kitchen.
        InMemoryPreferences prefs;
        // The page learns which order to follow from the token kept under this key, so it is
        // stored before the page is built. prefs is declared first and thereby outlives the page
        // that uses it.
        prefs.setString(QStringLiteral("qr_cust_token_") + m_code, token);
        CustomerQrOrderScreen page(m_code, *m_guestClient, prefs);
        page.resize(390, 760);
        page.show();
        QTRY_VERIFY_WITH_TIMEOUT(
            [&page] {
                // The whole search runs again at each retry, since labels may be replaced as the
                // status changes. A label counts only while it is visible, which is why the page
                // is shown first.
                for (QLabel *l : page.findChildren<QLabel *>())
                    if (l->isVisible() && l->text() == QStringLiteral("Quán đang chuẩn bị món cho bạn")) return true;
                return false;
            }(),
            10000);
        // Gone from the open list at the next poll.
        staff.invalidate(qrActivePipelineStreamProvider);
        // The provider was just invalidated to start it afresh; an empty read means the sent order
        // has left the open list.
        QTRY_VERIFY_WITH_TIMEOUT(!staff.read(qrRequestByIdProvider(id)).has_value(), 10000);
        startTask(m_kitchen->client().realtime().removeChannel(channel));
    }

    void twoStaffClaimingAtOnceHaveOneWinner() {
        const QString token = guestOrder();
        const QString id = requestOf(token);
        QrOrderRepository one(m_waiter->client());
        QrOrderRepository two(m_waiter2->client());
        // Both claims are started before either is waited for, from two devices with two accounts,
        // so that the requests can overlap.
        auto a = startTask(one.claimRequest(id, m_store));
        auto b = startTask(two.claimRequest(id, m_store));
        QVERIFY(waitDone(a, kTaskTimeoutMs) && waitDone(b, kTaskTimeoutMs));
        QStringList codes{a->value->success ? QStringLiteral("OK") : a->value->errorCode.value_or(QString()),
                          b->value->success ? QStringLiteral("OK") : b->value->errorCode.value_or(QString())};
        // Either waiter may win, so the answers are sorted and compared as a pair: one OK, one
        // ALREADY_CLAIMED, whichever way round.
        codes.sort();
        QCOMPARE(codes, (QStringList{"ALREADY_CLAIMED", "OK"}));
        // The loser may not change or reject it either.
        QrOrderRepository &loser = a->value->success ? two : one;
        E2E_AWAIT(reject, loser.cancelOrder(id, m_store, QStringLiteral("Hết món")));
        QCOMPARE(reject->value->errorCode.value_or(QString()), QString("NOT_CLAIMER"));
        // Read from the table itself: the refused cancellation left the winner's claim as it was.
        QCOMPARE(m_shop.db->exec("SELECT status FROM qr_requests WHERE id = $1", {id}).scalar().toString(), QString("claimed"));
    }
};

QTEST_MAIN(TestE2eQrStaff)
#include "test_e2e_qr_staff.moc"
