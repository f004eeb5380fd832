// A guest on the anonymous client against the local back end: the channel made by the owner's
// device, the menu, a submission whose answer is lost after the server stored it and the resend
// that replays it, the staff poll of two stores' devices, tracking by token, and the gateway's
// limit on anonymous bodies.
#include <QJsonArray>
#include <QUuid>
#include <QtTest>

#include "core/services/qt_http_client.h"
#include "core/services/supabase_client.h"
#include "modules/qr_order/models/guest_link.h"
#include "modules/qr_order/models/qr_order_payload.h"
#include "modules/qr_order/repository/qr_order_repository.h"
#include "tests/e2e/e2e_lost_answers.h"
#include "tests/e2e/e2e_shop.h"
#include "tests/e2e/e2e_support.h"
#include "tests/support/backend/test_http_client.h"
#include "tests/support/pg/pg_fixture.h"
#include "tests/support/pg/pg_session.h"
#include "tests/support/proxy/reply_dropping_proxy.h"
#include "tests/support/steps/step_chain.h"

using namespace e2e;

namespace {

// Path as the proxy sees it, so it carries the /supabase prefix that the guest client has in its
// base URL. The same string arms the dropped replies and addresses the bare request, and both must
// match what submitQrOrder sends.
const QString kSubmitPath = QStringLiteral("/supabase/rest/v1/rpc/submit_qr_order_v4");

// A fresh key per call, so one submission and its resend must share a single stored result of this
// function.
QString newKey() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

}  // namespace

// Qt Test runs the private slots in declaration order on one object, and the tests rely on it: the
// lost-answer test fills m_token for the polling and tracking tests, and the test that drops a
// database function comes after them.
class TestE2eQrGuest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void theGuestSeesTheChannelAndMenu();
    void aLostAnswerIsReplayedNotOrderedTwice();
    void staffPollsListOnlyTheirStore();
    void trackingReadsOnlyTheTokensRequest();
    void aMissingFunctionIsReportedAsAnOutdatedServer();
    void anonymousBodiesAreSmall();

private:
    QJsonArray cart() const;
    // Counts rows across both stores, so callers compare it with an earlier count instead of
    // expecting a fixed number.
    int requests() const { return int(m_shop.db->exec("SELECT count(*) FROM qr_requests").scalar().toInteger()); }

    // Declared before the devices, clients and repositories, so that it is destroyed after them if
    // cleanupTestCase does not get to run its resets.
    Shop m_shop;
    std::unique_ptr<AppDevice> m_ownerDevice, m_otherDevice;
    std::unique_ptr<SupabaseClient> m_guestClient;
    std::unique_ptr<QrOrderRepository> m_staff, m_otherStaff, m_guest;
    // m_token stays empty until the resend succeeds, hence the isEmpty checks in the tests that
    // read it.
    QString m_store, m_otherStore, m_code, m_table, m_pho, m_egg, m_token;
    StepChain m_steps{this};
};

void TestE2eQrGuest::initTestCase() {
    PgFixture::Account owner, other;
    PgFixture::Store store, otherStore;
    // start fills the accounts and stores through the pointers given here, so they are read only
    // after the check below. An empty string means success.
    const QString failed = m_shop.start({.people = {{QStringLiteral("Chủ Hạnh"), &owner}, {QStringLiteral("Chủ Tùng"), &other}},
                                         .stores = {{QStringLiteral("Chủ Hạnh"), QStringLiteral("Quán Hạnh"), &store},
                                                    {QStringLiteral("Chủ Tùng"), QStringLiteral("Quán Tùng"), &otherStore}},
                                         .device = false,
                                         .proxy = true});
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    m_store = store.id;
    m_otherStore = otherStore.id;
    const auto insert = [this](const QString &sql, const QVariantList &params) {
        return m_shop.db->exec(sql, params).scalar().toString();
    };
    // The prices fix the expected amounts later on: 40000 for the dish and 6000 for its topping,
    // so 46000 for one portion with egg.
    m_pho = insert("INSERT INTO products (store_id, name, sell_price) VALUES ($1, 'Phở gà', 40000) RETURNING id::text", {m_store});
    m_egg = insert("INSERT INTO products (store_id, name, sell_price, is_topping) VALUES ($1, 'Trứng', 6000, true) "
                   "RETURNING id::text", {m_store});
    QVERIFY(m_shop.db->exec("INSERT INTO product_topping_links VALUES ($1, $2)", {m_pho, m_egg}).ok);
    m_table = insert("INSERT INTO ban_dining_tables (store_id, name) VALUES ($1, 'Bàn 7') RETURNING id::text", {m_store});

    m_ownerDevice = std::make_unique<AppDevice>(*m_shop.backend);
    m_ownerDevice->start();
    // The awaited value is an optional error text: empty means signed in, and otherwise its text
    // becomes the failure message.
    E2E_AWAIT(signedIn, m_ownerDevice->signIn(owner.phone, owner.password));
    QVERIFY2(!*signedIn->value, qPrintable(signedIn->value->value_or(QString())));
    m_otherDevice = std::make_unique<AppDevice>(*m_shop.backend);
    m_otherDevice->start();
    E2E_AWAIT(otherIn, m_otherDevice->signIn(other.phone, other.password));
    QVERIFY2(!*otherIn->value, qPrintable(otherIn->value->value_or(QString())));
    m_staff = std::make_unique<QrOrderRepository>(m_ownerDevice->client());
    m_otherStaff = std::make_unique<QrOrderRepository>(m_otherDevice->client());

    // Creates the channel whose code the guest tests use. The type and payment mode given here are
    // what fetchChannelInfo must return to the guest.
    E2E_AWAIT(made, m_staff->manageQrChannel(m_store, QStringLiteral("TABLE_SHARED"), true,
                                             QStringLiteral("CASHIER_CONFIRM")));
    QVERIFY2(made->value->success, qPrintable(made->value->message.value_or(QString())));
    m_code = made->value->data->channelCode;
    QVERIFY(GuestLink::isValidCode(m_code));
    // The other owner is validly signed in, so the refusal comes from store ownership and not from
    // a missing session.
    E2E_AWAIT(refused, m_otherStaff->manageQrChannel(m_store, QStringLiteral("TABLE_SHARED"), false,
                                                     QStringLiteral("CASHIER_CONFIRM")));
    QCOMPARE(*refused->value->errorCode, QString("WRONG_STORE"));

    // Of the clients here, this one is pointed at the proxy, while the devices are built on the
    // back end itself. A dropped reply therefore hits the guest's submission and not the staff
    // calls.
    m_guestClient = std::make_unique<SupabaseClient>(m_shop.proxy->baseUrl() + QStringLiteral("/supabase"), m_shop.backend->anonKey(),
                                                     std::make_shared<e2e::ViaProxy>(*m_shop.proxy));
    m_guest = std::make_unique<QrOrderRepository>(*m_guestClient);
}

void TestE2eQrGuest::cleanupTestCase() {
    // Repositories go before the clients they were built from, and the clients before the shop
    // that runs the back end and proxy.
    m_guest.reset();
    m_otherStaff.reset();
    m_staff.reset();
    m_guestClient.reset();
    m_otherDevice.reset();
    m_ownerDevice.reset();
    m_shop.stop();
}

QJsonArray TestE2eQrGuest::cart() const {
    // The topping's price of 1 is deliberately unlike the stored 6000, so a total that trusted the
    // guest's figures would show up. Each call builds equal content, which keeps the hash valid
    // for the resend.
    return {QJsonObject{{"product_id", m_pho},
                        {"quantity", 2},
                        {"modifiers_json", QJsonArray{QJsonObject{{"id", m_egg}, {"quantity", 1}, {"price", 1}}}},
                        {"note", QStringLiteral("không hành")}}};
}

void TestE2eQrGuest::theGuestSeesTheChannelAndMenu() {
    E2E_AWAIT(info, m_guest->fetchChannelInfo(m_code));
    QVERIFY(info->value->success);
    QCOMPARE(info->value->data->type, QString("TABLE_SHARED"));
    QCOMPARE(info->value->data->paymentMode, QString("CASHIER_CONFIRM"));
    E2E_AWAIT(menu, m_guest->fetchQrMenu(m_code));
    QVERIFY(menu->value->success);
    QCOMPARE(menu->value->data->value("store_name").toString(), QString("Quán Hạnh"));
    // Two products were inserted, but the topping is not listed as a dish of its own, which leaves
    // one.
    QCOMPARE(menu->value->data->value("products").toArray().size(), 1);
    QCOMPARE(menu->value->data->value("tables").toArray().size(), 1);
    E2E_AWAIT(unknown, m_guest->fetchQrMenu(QStringLiteral("khong-co-ma-nay")));
    QVERIFY(!unknown->value->success);
    QCOMPARE(*unknown->value->errorCode, QString("INVALID_QR"));
}

void TestE2eQrGuest::aLostAnswerIsReplayedNotOrderedTwice() {
    FIRST_STEP(m_steps);
    const QString key = newKey();
    const QString hash = QrOrderPayload::computeCanonicalPayloadHash(m_code, cart(), m_table);
    const int before = requests();
    const qsizetype droppedBefore = m_shop.proxy->dropped().size();
    // Two replies are dropped because the network layer may resend by itself after a lost one;
    // with a single drop that resend would be answered and no error would reach the guest. If it
    // sent just one request, one drop is still armed and is used up below, before the real resend.
    m_shop.proxy->dropNextReply(kSubmitPath, 2);
    E2E_AWAIT(lost, m_guest->submitQrOrder(m_code, key, cart(), hash, m_table, std::nullopt));
    QVERIFY(!lost->value->success);
    QCOMPARE(*lost->value->errorCode, QString("NETWORK_ERROR"));
    // The server stored it all the same.
    QCOMPARE(requests(), before + 1);
    // A resend the network layer did not make leaves its cue: a bare request takes it.
    if (m_shop.proxy->dropped().size() - droppedBefore < 2) TestHttpClient(m_shop.proxy->baseUrl()).postJson(kSubmitPath, {});
    // Same key, cart, hash and table as the lost call, so the server can recognise it and return
    // the stored request.
    E2E_AWAIT(again, m_guest->submitQrOrder(m_code, key, cart(), hash, m_table, std::nullopt));
    QVERIFY2(again->value->success, qPrintable(again->value->message.value_or(QString())));
    m_token = again->value->data->value("tracking_token").toString();
    // 2 x (40000 + 6000) = 92000 from stored prices. With the cart's topping price of 1 it would
    // be 80002.
    QCOMPARE(again->value->data->value("total_amount").toDouble(), 92000.0);
    QCOMPARE(again->value->data->value("table_name").toString(), QString("Bàn 7"));
    // Neither the resend nor the bare request added a row.
    QCOMPARE(requests(), before + 1);
    QCOMPARE(m_shop.db->exec("SELECT tracking_token FROM qr_requests WHERE idempotency_key = $1", {key}).scalar().toString(), m_token);
}

void TestE2eQrGuest::staffPollsListOnlyTheirStore() {
    STEP_AFTER(m_steps, aLostAnswerIsReplayedNotOrderedTwice);
    QVERIFY(!m_token.isEmpty());
    E2E_AWAIT(mine, m_staff->fetchActiveRequestsPipeline({}, m_store));
    QVERIFY2(mine->value->ok, qPrintable(mine->value->message.value_or(QString())));
    QCOMPARE(mine->value->requests.size(), 1);
    const QrRequestModel &r = mine->value->requests.first();
    QCOMPARE(r.tableName.value_or(QString()), QString("Bàn 7"));
    QCOMPARE(r.status, QString("submitted"));
    QCOMPARE(r.items.size(), 1);
    QCOMPARE(r.items.first().productName, QString("Phở gà"));
    // The unit price includes the topping: 40000 + 6000.
    QCOMPARE(r.items.first().unitPrice, Decimal(46000));
    // The cart sent only an id, quantity and price for the topping, so this name was looked up
    // from the product.
    QCOMPARE(r.items.first().modifiersJson.first().value("name").toString(), QString("Trứng"));
    QVERIFY(r.trackingToken.isEmpty());  // the poll never reads the guest's token
    // Another store's device, asking for this store or its own, sees nothing.
    E2E_AWAIT(foreign, m_otherStaff->fetchActiveRequestsPipeline({}, m_store));
    // The foreign store's poll succeeds with an empty list; it is not reported as an error.
    QVERIFY(foreign->value->ok);
    QVERIFY(foreign->value->requests.isEmpty());
    E2E_AWAIT(own, m_otherStaff->fetchActiveRequestsPipeline({}, m_otherStore));
    QVERIFY(own->value->requests.isEmpty());
    // The anonymous client reads no table at all.
    E2E_AWAIT(anonymous, m_guest->fetchActiveRequestsPipeline(mine->value->requests, m_store));
    // The call was handed the one-row list from the staff poll, so a failed poll may still carry
    // that row. A poll that reports ok must be empty.
    QVERIFY(anonymous->value->requests.size() <= 1);
    if (anonymous->value->ok) QVERIFY(anonymous->value->requests.isEmpty());
}

void TestE2eQrGuest::trackingReadsOnlyTheTokensRequest() {
    STEP_AFTER(m_steps, aLostAnswerIsReplayedNotOrderedTwice);
    QVERIFY(!m_token.isEmpty());
    E2E_AWAIT(status, m_guest->checkRequestStatus(m_token));
    QVERIFY(status->value->success);
    QCOMPARE(status->value->data->status, QString("submitted"));
    QCOMPARE(status->value->data->items.size(), 1);
    // The guest's view carries neither the claiming staff member nor the store id.
    QVERIFY(!status->value->data->claimedBy.has_value());
    QVERIFY(status->value->data->storeId.isEmpty());
    QString wrong = m_token;
    // Changes one character to a different one whatever it was: x becomes y, anything else becomes
    // x. The length stays the same, so only the value is wrong.
    wrong[5] = wrong[5] == QLatin1Char('x') ? QLatin1Char('y') : QLatin1Char('x');
    E2E_AWAIT(other, m_guest->checkRequestStatus(wrong));
    QCOMPARE(*other->value->errorCode, QString("INVALID_STATE"));
}

void TestE2eQrGuest::aMissingFunctionIsReportedAsAnOutdatedServer() {
    // A back end from before the channel code rotation.
    QVERIFY(m_shop.db->exec("DROP FUNCTION public.rotate_qr_channel_v4(uuid, text)").ok);
    // The drop above is not undone, so no later test may rely on channel rotation. The missing
    // function must surface as its own error code.
    E2E_AWAIT(rotated, m_staff->rotateQrChannel(m_store, QStringLiteral("TABLE_SHARED")));
    QVERIFY(!rotated->value->success);
    QCOMPARE(*rotated->value->errorCode, QString("SERVER_SCHEMA_OUTDATED"));
}

void TestE2eQrGuest::anonymousBodiesAreSmall() {
    TestHttpClient http(m_shop.backend->baseUrl());
    const TestHttpClient::Headers anon{{"apikey", m_shop.backend->anonKey().toUtf8()},
                                       {"authorization", "Bearer " + m_shop.backend->anonKey().toUtf8()},
                                       {"content-type", "application/json"}};
    // 65 x 1024 = 66560 bytes of text, plus the JSON around it. The 26-byte body below uses the
    // same path and headers, so size is what separates 413 from 200.
    const QByteArray note(65 * 1024, 'a');
    const QByteArray big = "{\"p_tracking_token\":\"" + note + "\"}";
    QCOMPARE(http.post(QStringLiteral("/supabase/rest/v1/rpc/get_qr_request_status_v4"), big, anon).status, 413);
    const QByteArray small = "{\"p_tracking_token\":\"abc\"}";
    // Status 200 shows that the request passed the gateway and was answered; the reply for this
    // made-up token is not examined.
    QCOMPARE(http.post(QStringLiteral("/supabase/rest/v1/rpc/get_qr_request_status_v4"), small, anon).status, 200);
}

MELVORA_BACKEND_TEST_MAIN(TestE2eQrGuest)
#include "test_e2e_qr_guest.moc"
