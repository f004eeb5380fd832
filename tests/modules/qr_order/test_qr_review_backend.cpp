// The staff sheets against the local back end as a waiter and a cashier use them: from the queue
// into the review sheet, a line raised and saved, "DUYỆT & GỬI BẾP"; a send whose answer is lost
// is settled by the reload, once; a counter order paid by "Chuyển khoản" with the VietQR image
// from a stub image service on loopback; and the notice for a member who may not take money.
#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QUuid>
#include <QtTest>

#include "core/providers/container/provider_container.h"
#include "core/providers/container/provider_scope.h"
#include "core/services/installation_settings.h"
#include "core/services/qt_http_client.h"
#include "core/services/supabase_client.h"
#include "core/services/app_services.h"
#include "core/providers/session_provider.h"
#include "core/providers/user_action_perms_provider.h"
#include "core/services/user_auth_service.h"
#include "core/storage/in_memory_credential_store.h"
#include "core/storage/in_memory_preferences.h"
#include "modules/qr_order/models/qr_order_payload.h"
#include "modules/qr_order/repository/qr_order_repository.h"
#include "modules/qr_order/widgets/qr_staff_queue.h"
#include "modules/qr_order/services/qr_sound_service.h"
#include "platform/app_lifecycle.h"
#include "platform/sound/sound_player.h"
#include "tests/modules/qr_order/qr_staff_test_support.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/network_image.h"
#include "shared/widgets/snack_bar.h"
#include "tests/e2e/e2e_lost_answers.h"
#include "tests/support/backend/backend_fixture.h"
#include "tests/support/http/loopback_http_server.h"
#include "tests/support/http/task_outcome.h"
#include "tests/support/pg/pg_claims.h"
#include "tests/support/pg/pg_fixture.h"
#include "tests/support/pg/pg_session.h"
#include "tests/support/proxy/reply_dropping_proxy.h"
#include "tests/support/widgets/save_screen.h"

namespace {

// Each path is used twice in its test: to arm the proxy, and to use up a drop that is left over.
const QString kApprove = QStringLiteral("/supabase/rest/v1/rpc/approve_and_send_table_v4");
const QString kPay = QStringLiteral("/supabase/rest/v1/rpc/pay_and_send_counter_v4");

// A fresh key for each guest order, as the usual 36 characters without braces.
QString newKey() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// Runs the event loop while it waits, so network replies are served. It answers false after 15 s;
// only after true may the outcome's error or value be read.
bool await(const auto &outcome) { return QTest::qWaitFor([&] { return outcome->done; }, 15000); }

// One signed-in staff device whose back-end requests go through the dropping proxy.
struct StaffRoot {
    // All three are null until start() makes them, and stay partly null when the sign-in fails;
    // the destructor copes with both.
    std::unique_ptr<AppServices> services;
    std::unique_ptr<ProviderContainer> container;
    std::unique_ptr<QWidget> window;

    // Answers an empty string on success and a short reason otherwise, so a test compares it with
    // QString() and a failure prints the reason.
    QString start(const BackendFixture &backend, const ReplyDroppingProxy &proxy, const QString &imageBase,
                  const PgFixture::Account &who) {
        InstallationSettings::Values values;
        values.makerBaseUrl = backend.baseUrl();
        values.anonKey = backend.anonKey();
        // Transfer pictures are fetched from this base, which the tests point at the stub image
        // server.
        values.vietQrImageBaseUrl = imageBase;
        AppServices::Parts parts;
        parts.settings = InstallationSettings(values);
        // Preferences and credentials live in memory, so each device starts signed out and leaves
        // nothing for the next test.
        parts.preferences = std::make_shared<InMemoryPreferences>();
        parts.credentials = std::make_shared<InMemoryCredentialStore>();
        // Only the staff device goes through the proxy; the guest's client talks to the back end
        // directly, so its orders cannot lose their answers.
        parts.backendHttp = std::make_shared<e2e::ViaProxy>(proxy);
        services = std::make_unique<AppServices>(std::move(parts));
        services->initialize();
        container = std::make_unique<ProviderContainer>();
        // The container gets its services before the sign-in, so the session set below reaches
        // providers that are already wired up.
        installAppServices(*container, *services);
        auto login = startTask(services->userAuth().login(who.phone, who.password));
        // The order of the tests matters: the error is read only once the task is done, and the
        // value only when there is no error.
        if (!await(login) || login->error || !login->value->success) return QStringLiteral("sign-in refused");
        auto session = startTask(services->userAuth().getCurrentSession());
        if (!await(session) || session->error || !*session->value) return QStringLiteral("no session");
        // The first star opens the outcome, the second the optional session inside it, which the
        // check above has found filled.
        container->notifier(sessionProvider).setSession(**session->value);
        window = std::make_unique<QWidget>();
        window->resize(420, 860);
        // The scope is attached before the tests open any sheet in this window, so widgets below
        // it can find the container.
        ProviderScope::attach(window.get(), *container);
        window->show();
        return {};
    }
    ~StaffRoot() {
        // The window goes first because its sheets hold a reference to the container, then the
        // container because it was set up over the services.
        window.reset();
        container.reset();
        services.reset();
    }
};

// The shown one of that name: a redrawn body leaves its old widgets until they are deleted.
template <class W = QPushButton>
W *visibleChild(QWidget *root, const QString &name) {
    // A null root answers null, so callers can test the result without checking the root first.
    if (!root) return nullptr;
    for (W *w : root->findChildren<W *>(name))
        if (w->isVisibleTo(root)) return w;
    return nullptr;
}
QPushButton *visibleButton(QWidget *root, const QString &name) { return visibleChild<QPushButton>(root, name); }

bool press(QWidget *root, const QString &name) {
    QPushButton *b = nullptr;
    // The button is looked up again at each poll, since a redraw may replace it, and the last one
    // found is clicked. After 10 s without a visible, enabled button the answer is false and
    // nothing is clicked.
    if (!QTest::qWaitFor([&] { return (b = visibleButton(root, name)) && b->isEnabled(); }, 10000)) return false;
    QTest::mouseClick(b, Qt::LeftButton);
    return true;
}

// The whole text must match; part of a label is not enough.
bool shows(QWidget *root, const QString &text) {
    for (QLabel *l : root->findChildren<QLabel *>())
        if (l->isVisibleTo(root) && l->text() == text) return true;
    return false;
}

QString snackText(QWidget *w) {
    SnackBar *bar = SnackBar::current(w);
    // No bar gives an empty string, so a missing message fails a comparison instead of crashing.
    return bar ? bar->text() : QString();
}

}  // namespace

// The tests share one back end, one store and one proxy, and leave their rows behind. Qt Test runs
// the slots in the order they are declared, and the first test expects exactly one kitchen ticket
// in the store, so it must stay in front. Later tests compare with counts taken beforehand or look
// for rows of their own order.
class TestQrReviewBackend : public QObject {
    Q_OBJECT

    std::unique_ptr<BackendFixture> m_backend;
    std::unique_ptr<ReplyDroppingProxy> m_proxy;
    std::unique_ptr<PgSession> m_db;
    std::unique_ptr<LoopbackHttpServer> m_images;
    std::unique_ptr<SupabaseClient> m_guestClient;
    // The repository is built on the client above, so it must be destroyed before it.
    std::unique_ptr<QrOrderRepository> m_guest;
    PgFixture::Account m_waiter, m_cashier;
    // Raised by the counting player that initTestCase puts in place of the real one; tests compare
    // it with an earlier reading.
    int m_plays = 0;
    QString m_store, m_tableCode, m_counterCode, m_pho, m_egg, m_table;

    // A guest's order; answers its request id.
    QString guestOrder(const QString &code, const QJsonValue &table) {
        // One dish at 45000 with one topping at 15000, so each guest order comes to 60000.
        const QJsonArray items{QJsonObject{{"product_id", m_pho}, {"quantity", 1},
                                           {"modifiers_json", QJsonArray{QJsonObject{{"id", m_egg}, {"quantity", 1}}}}}};
        // The hash is taken over the same code, items and table that are sent below, so a change
        // to one must reach the other. Without a table it is taken over an empty string while the
        // call sends no value at all.
        const QString hash = QrOrderPayload::computeCanonicalPayloadHash(code, items, table.isString() ? table.toString() : QString());
        auto sent = startTask(m_guest->submitQrOrder(code, newKey(), items, hash,
                                                     table.isString() ? std::optional(table.toString()) : std::nullopt, std::nullopt));
        // Any failure gives an empty id.
        if (!await(sent) || sent->error || !sent->value->success) return {};
        return sent->value->data->value("request_id").toString();
    }
    QrRequestModel requestOf(const QString &id) {
        // Read straight from the database and not from the device, so status and version are the
        // current ones.
        const QJsonObject row = m_db->exec("SELECT to_jsonb(r) FROM qr_requests r WHERE id = $1", {id}).object();
        return QrRequestModel::fromMap(row);
    }
    int count(const QString &sql, const QVariantList &params) const { return m_db->exec(sql, params).scalar().toInt(); }
    QrOrderReviewSheet *openReview(StaffRoot &root, const QString &id, BottomSheetHost **host) {
        auto *sheet = new QrOrderReviewSheet(*root.container, requestOf(id));
        *host = BottomSheetHost::open(root.window.get(), sheet);
        if (!QTest::qWaitFor([sheet] { return !sheet->isLoading(); }, 15000)) return nullptr;
        return sheet;
    }

private Q_SLOTS:
    // The order follows the dependencies: the proxy needs the back end's port, the database
    // session its connection string, and the channels the store and its owner. Each step is
    // checked, so a broken set-up stops here and not in a later test.
    void initTestCase() {
        loadTestFonts();
        m_backend = std::make_unique<BackendFixture>();
        QVERIFY2(m_backend->isReady(), qPrintable(m_backend->error()));
        m_proxy = std::make_unique<ReplyDroppingProxy>(m_backend->port());
        QVERIFY(m_proxy->start());
        m_db = std::make_unique<PgSession>(m_backend->conninfo());
        PgFixture fixture(*m_db);
        const PgFixture::Account owner = fixture.account(QStringLiteral("Chủ Thảo"));
        m_waiter = fixture.account(QStringLiteral("Phục vụ Nam"));
        m_cashier = fixture.account(QStringLiteral("Thu ngân Yến"));
        const PgFixture::Store store = fixture.store(owner, QStringLiteral("Quán Thảo"));
        QVERIFY(store.ok());
        QVERIFY(fixture.addMember(store, m_waiter, QStringLiteral("waiter")));
        QVERIFY(fixture.addMember(store, m_cashier, QStringLiteral("cashier")));
        m_store = store.id;
        // Waiters here may not take money.
        QVERIFY(m_db->exec("INSERT INTO app_settings (store_id, key, value) VALUES ($1, 'action_perms_deny_waiter', '[\"pos.checkout\"]')",
                           {m_store}).ok);
        // This setting is updated and not inserted, so its row must exist once the store has been
        // made.
        QVERIFY(m_db->exec("UPDATE app_settings SET value = '[\"pos\",\"ban\",\"qr_order\"]' WHERE store_id = $1 AND key = 'module_config_v2'",
                           {m_store}).ok);
        // The blanks around the account number are deliberate input: the transfer test expects the
        // number without them in both the picture's address and the label.
        const QJsonObject qrSettings{{"transfer_bank_bin", "970422"}, {"transfer_account_no", " 0123456789 "},
                                     {"transfer_account_name", "QUAN THAO"}};
        QVERIFY(m_db->exec("INSERT INTO app_settings (store_id, key, value) VALUES ($1, 'qr_order_settings', $2)",
                           {m_store, QString::fromUtf8(QJsonDocument(qrSettings).toJson(QJsonDocument::Compact))}).ok);
        // Runs an INSERT that ends in RETURNING id::text and answers the new id.
        const auto insert = [this](const QString &sql, const QVariantList &params) { return m_db->exec(sql, params).scalar().toString(); };
        m_pho = insert("INSERT INTO products (store_id, name, sell_price) VALUES ($1, 'Bún bò', 45000) RETURNING id::text", {m_store});
        m_egg = insert("INSERT INTO products (store_id, name, sell_price, is_topping) VALUES ($1, 'Giò heo', 15000, true) RETURNING id::text",
                       {m_store});
        // Ties the topping to the dish, since every guest order asks for the two together.
        QVERIFY(m_db->exec("INSERT INTO product_topping_links VALUES ($1, $2)", {m_pho, m_egg}).ok);
        m_table = insert("INSERT INTO ban_dining_tables (store_id, name) VALUES ($1, 'Bàn 1') RETURNING id::text", {m_store});
        insert("INSERT INTO ban_dining_tables (store_id, name) VALUES ($1, 'Bàn 2') RETURNING id::text", {m_store});
        // Channels are made through the same procedure the application calls, under the owner's
        // claims. If any level of the answer is missing the code comes out empty, which the check
        // below catches.
        const auto channel = [&](const QString &type, const QString &mode) {
            return m_db->rpcAs("authenticated", PgClaims::store(owner.id, m_store), "manage_qr_channel_v4",
                               {{"p_store_id", m_store}, {"p_type", type}, {"p_is_active", true}, {"p_payment_mode", mode}})
                .object().value("data").toObject().value("channel_code").toString();
        };
        m_tableCode = channel("TABLE_SHARED", "CASHIER_CONFIRM");
        // In this mode a takeaway order is paid before the kitchen gets it, so its review sheet
        // asks for payment where the table sheet only approves.
        m_counterCode = channel("COUNTER_TAKEAWAY", "PAY_BEFORE_KITCHEN");
        QVERIFY(!m_tableCode.isEmpty() && !m_counterCode.isEmpty());
        // The guest never signs in: this client has only the anonymous key.
        m_guestClient = std::make_unique<SupabaseClient>(m_backend->baseUrl() + QStringLiteral("/supabase"), m_backend->anonKey(),
                                                         std::make_shared<QtHttpClient>());
        m_guest = std::make_unique<QrOrderRepository>(*m_guestClient);
        // The stub image service answers every picture with a small QR-like PNG.
        m_images = std::make_unique<LoopbackHttpServer>();
        QVERIFY(m_images->start());
        QImage picture(60, 60, QImage::Format_RGB32);
        picture.fill(Qt::white);
        // Draws a chessboard of 10-pixel squares. Rows start at 0 and 10 in turn and step by 20,
        // so y = 0 fills 0, 20 and 40 and y = 10 fills 10, 30 and 50; the last pixel is 59, just
        // inside the image.
        for (int y = 0; y < 60; y += 10)
            for (int x = (y / 10) % 2 * 10; x < 60; x += 20)
                for (int dy = 0; dy < 10; ++dy)
                    for (int dx = 0; dx < 10; ++dx) picture.setPixel(x + dx, y + dy, qRgb(0, 0, 0));
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        // The bytes are captured by value because the handler is still called long after this
        // function has returned.
        m_images->setHandler([png](const RecordedRequest &) {
            ScriptedResponse r;
            r.headers = {{"Content-Type", "image/png"}};
            r.body = png;
            return r;
        });
        // This source and the player factory below are set for the whole process, so
        // cleanupTestCase has to take both back.
        AppLifecycle::setSourceForTests([] { return AppLifecycleState::Resumed; });
        SoundPlayers::setFactoryForTests([this] { return std::make_unique<qr_staff_test::CountingPlayer>(&m_plays); });
        // Reset after the factory is set, so that the next sound comes from a counting player.
        QrSoundService::resetPlayerForTests();
    }
    void cleanupTestCase() {
        AppLifecycle::setSourceForTests({});
        // The factory captures this object, so it is removed before the members go.
        SoundPlayers::setFactoryForTests({});
        QrSoundService::resetPlayerForTests();
        // Users go before what they use: the repository before its client, and the database
        // session and proxy before the back end they connect to.
        m_guest.reset();
        m_guestClient.reset();
        m_images.reset();
        m_db.reset();
        m_proxy.reset();
        m_backend.reset();
    }

    void aWaiterFromTheQueueToTheKitchen() {
        StaffRoot root;
        QCOMPARE(root.start(*m_backend, *m_proxy, m_images->baseUrl(), m_waiter), QString());
        const QString id = guestOrder(m_tableCode, m_table);
        QVERIFY(!id.isEmpty());
        // Held for the whole test so that the pipeline stays listened to; the callback is empty
        // because the reads below poll for the result.
        ProviderSubscription keep = root.container->listen(qrActivePipelineStreamProvider, [](const auto &, const auto &) {});
        // The order must have reached the device before the queue opens, as the next checks look
        // for its row.
        QTRY_VERIFY_WITH_TIMEOUT(root.container->read(qrRequestByIdProvider(id)).has_value(), 15000);
        auto *queue = new QrCounterQueueSheet(*root.container);
        BottomSheetHost *queueHost = BottomSheetHost::open(root.window.get(), queue);
        QTRY_VERIFY(shows(queue, QStringLiteral("Tại bàn • Bàn 1")));
        saveScreen(root.window.get(), QStringLiteral("qr_staff_queue_backend"));
        QVariant picked;
        // Connected before the click, so the result cannot arrive unheard.
        connect(queueHost, &BottomSheetHost::finished, this, [&picked](const QVariant &r) { picked = r; });
        // The first row is this order, because no earlier test has left one in the queue.
        QTest::mouseClick(queue->findChildren<QPushButton *>("qrQueueRow").first(), Qt::LeftButton);
        QTRY_VERIFY(picked.canConvert<QrRequestModel>());
        // The queue only hands back the chosen request; the test opens the review sheet with it as
        // the queue's caller.
        auto *sheet = new QrOrderReviewSheet(*root.container, picked.value<QrRequestModel>());
        BottomSheetHost *host = BottomSheetHost::open(root.window.get(), sheet);
        // Closing may delete the host, so the guard is tested as well: a null pointer and a host
        // that is no longer open both count as closed.
        QPointer<BottomSheetHost> guard(host);
        // Opening the sheet claims the request, so the wait is for the new status and not only for
        // the end of loading.
        QTRY_VERIFY_WITH_TIMEOUT(!sheet->isLoading() && sheet->request().status == QStringLiteral("claimed"), 15000);
        QTRY_VERIFY(shows(sheet, QStringLiteral("Bún bò")));
        QVERIFY(shows(sheet, QStringLiteral("+ Giò heo (x1)")));
        saveScreen(root.window.get(), QStringLiteral("qr_review_claimed"));
        // One more portion, saved: the server's total for two.
        QVERIFY(press(sheet, "qrReviewPlus"));
        // This label stands for a total that has not been saved yet.
        QTRY_VERIFY(shows(sheet, QStringLiteral("Tạm tính:")));
        saveScreen(root.window.get(), QStringLiteral("qr_review_unsaved"));
        QVERIFY(press(sheet, "qrReviewSave"));
        // The edits must be gone and the sheet idle before the total is read, or it could still be
        // the old one.
        QTRY_VERIFY_WITH_TIMEOUT(!sheet->hasUnsavedEdits() && !sheet->isBusy(), 15000);
        // (45000 + 15000) * 2 = 120000: the topping is doubled along with the dish.
        QCOMPARE(sheet->request().totalAmount, Decimal(120000));
        // Qt takes a single & in a button's text as a shortcut mark, so the text holds && and is
        // turned back before comparing. endsWith allows for anything in front of the words.
        QVERIFY(visibleButton(sheet, "qrReviewSend")->text().replace("&&", "&").endsWith(QStringLiteral("DUYỆT & GỬI BẾP")));
        QVERIFY(press(sheet, "qrReviewSend"));
        QTRY_VERIFY_WITH_TIMEOUT(!guard || !guard->isOpen(), 15000);
        QCOMPARE(snackText(root.window.get()), QString("Đã gửi bếp đơn Bàn 1."));
        QCOMPARE(count("SELECT count(*) FROM kitchen_tickets WHERE store_id = $1", {m_store}), 1);
        QCOMPARE(m_db->exec("SELECT status FROM qr_requests WHERE id = $1", {id}).scalar().toString(), QString("sent_kitchen"));
    }

    void aLostApprovalIsSettledByTheReloadOnce() {
        StaffRoot root;
        QCOMPARE(root.start(*m_backend, *m_proxy, m_images->baseUrl(), m_waiter), QString());
        const QString id = guestOrder(m_tableCode, m_table);
        BottomSheetHost *host = nullptr;
        QrOrderReviewSheet *sheet = openReview(root, id, &host);
        QVERIFY(sheet);
        QPointer<BottomSheetHost> guard(host);
        // Earlier tests have left tickets and lines in this store, so the checks below look for
        // one more than these counts.
        const int tickets = count("SELECT count(*) FROM kitchen_tickets WHERE store_id = $1", {m_store});
        const int lines = count("SELECT count(*) FROM ban_session_items WHERE store_id = $1", {m_store});
        const qsizetype droppedBefore = m_proxy->dropped().size();
        const int playsBefore = m_plays;
        // Two answers are dropped, so that if the network layer repeats the request by itself the
        // repeat goes unanswered too, and the sheet has to find the result by reloading.
        m_proxy->dropNextReply(kApprove, 2);
        QVERIFY(press(sheet, "qrReviewSend"));
        QTRY_VERIFY_WITH_TIMEOUT(!guard || !guard->isOpen(), 20000);
        QVERIFY(m_proxy->dropped().size() > droppedBefore);
        // The message is the same as after a send whose answer arrived.
        QCOMPARE(snackText(root.window.get()), QString("Đã gửi bếp đơn Bàn 1."));
        // The sound may come shortly after the sheet closes, hence the wait; it must play once,
        // not once per attempt.
        QTRY_COMPARE(m_plays, playsBefore + 1);
        // A cue the network layer left unused is taken by a bare request.
        if (m_proxy->dropped().size() - droppedBefore < 2) TestHttpClient(m_proxy->baseUrl()).postJson(kApprove, {});
        // One ticket and one line more, however many times the request reached the back end.
        QCOMPARE(count("SELECT count(*) FROM kitchen_tickets WHERE store_id = $1", {m_store}), tickets + 1);
        QCOMPARE(count("SELECT count(*) FROM ban_session_items WHERE store_id = $1", {m_store}), lines + 1);
        QrOrderRepository repo(*root.services->client());
        auto again = startTask(repo.approveAndSendTable(id, m_store, requestOf(id).version));
        // Sent with the version just read, so the refusal comes from the order having been sent
        // and not from an outdated version.
        QVERIFY(await(again));
        QCOMPARE(again->value->errorCode.value_or(QString()), QString("ALREADY_SENT"));
    }

    void aCashierTakesATransferOnce() {
        StaffRoot root;
        QCOMPARE(root.start(*m_backend, *m_proxy, m_images->baseUrl(), m_cashier), QString());
        // The member's rights come with the session, in their own time on a busy machine.
        ProviderSubscription rights = root.container->listen(userActionPermsProvider, [](const auto &, const auto &) {});
        // The value is read only once it is there. The sheet must not open earlier, because
        // without this right it offers no payment.
        QTRY_VERIFY_WITH_TIMEOUT(root.container->read(userActionPermsProvider).hasValue() &&
                                     root.container->read(userActionPermsProvider).value().contains(QStringLiteral("pos.checkout")),
                                 30000);
        // A null value stands for no table, which guestOrder sends as an absent argument.
        const QString id = guestOrder(m_counterCode, QJsonValue());
        QVERIFY(!id.isEmpty());
        // The code ties the checks together: it appears in the sheet's label, the transfer text,
        // the closing message and the ticket's label.
        const QString pickup = requestOf(id).pickupCode.value_or(QString());
        QVERIFY(!pickup.isEmpty());
        BottomSheetHost *host = nullptr;
        QrOrderReviewSheet *sheet = openReview(root, id, &host);
        QVERIFY(sheet);
        QPointer<BottomSheetHost> guard(host);
        QTRY_VERIFY(shows(sheet, QStringLiteral("Mã lấy món: #") + pickup));
        QVERIFY(shows(sheet, QStringLiteral("CHƯA THANH TOÁN")));
        QRadioButton *transfer = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((transfer = visibleChild<QRadioButton>(sheet, "qrReviewPay_transfer")), 15000);
        // Becomes null if the sheet is destroyed, so the check below fails cleanly instead of
        // touching a dead object.
        QPointer<QrOrderReviewSheet> live(sheet);
        QTest::mouseClick(transfer, Qt::LeftButton);
        // The sheet stays open while the cashier chooses, whatever the pipeline answers meanwhile.
        QTRY_VERIFY(live && live->paymentMethod() == QStringLiteral("transfer"));
        NetworkImage *image = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((image = visibleChild<NetworkImage>(sheet, "qrReviewTransferImage")), 10000);
        // The amount is 45000 + 15000 = 60000 and the account number has lost its blanks. The #
        // must be sent as %23, since a bare one would start the fragment and cut off the rest of
        // the query.
        QCOMPARE(image->url(), m_images->baseUrl() + QStringLiteral("/image/970422-0123456789-qr_only.png?amount=60000&addInfo=QR%20%23") +
                                   pickup + QStringLiteral("&accountName=QUAN%20THAO"));
        // A matching address is not enough: the picture must also have been fetched from the stub
        // and drawn.
        QTRY_COMPARE_WITH_TIMEOUT(image->state(), NetworkImage::State::Shown, 10000);
        QVERIFY(shows(sheet, QStringLiteral("MB Bank • 0123456789")));
        saveScreen(root.window.get(), QStringLiteral("qr_review_counter_transfer"));
        QVERIFY(visibleButton(sheet, "qrReviewSend")->text().replace("&&", "&").endsWith(QStringLiteral("ĐÃ THU TIỀN & GỬI BẾP")));
        // Armed only now, so that opening the sheet and choosing the method run undisturbed, and
        // for two answers for the same reason as with the approval.
        m_proxy->dropNextReply(kPay, 2);
        const qsizetype droppedBefore = m_proxy->dropped().size();
        QVERIFY(press(sheet, "qrReviewSend"));
        QTRY_VERIFY_WITH_TIMEOUT(!guard || !guard->isOpen(), 20000);
        if (m_proxy->dropped().size() - droppedBefore < 2) TestHttpClient(m_proxy->baseUrl()).postJson(kPay, {});
        QCOMPARE(snackText(root.window.get()), QStringLiteral("Đã thu tiền và gửi bếp đơn mang đi #") + pickup + QLatin1Char('.'));
        // The lost answers must not lead to a second order for the same request.
        QCOMPARE(count("SELECT count(*) FROM orders WHERE source_id = $1 AND source_type = 'qr_counter'", {id}), 1);
        const QString order = m_db->exec("SELECT id::text FROM orders WHERE source_id = $1", {id}).scalar().toString();
        // A transfer is booked to the bank fund, and a single record shows that the money was not
        // counted twice.
        QCOMPARE(count("SELECT count(*) FROM finance_records WHERE reference_id = $1 AND fund_type = 'bank'", {order}), 1);
        // The label contains this order's pickup code, so an exact count works although other
        // tests have left tickets in the store.
        QCOMPARE(count("SELECT count(*) FROM kitchen_tickets WHERE store_id = $1 AND table_label = $2", {m_store, "Mang đi #" + pickup}), 1);
        QrOrderRepository repo(*root.services->client());
        // Paying again with the current version must be refused as already sent, so the money
        // cannot be taken a second time.
        auto again = startTask(repo.payAndSendCounter(id, m_store, requestOf(id).version, QStringLiteral("transfer")));
        QVERIFY(await(again));
        QCOMPARE(again->value->errorCode.value_or(QString()), QString("ALREADY_SENT"));
    }

    void aWaiterMayNotTakeACounterOrdersMoney() {
        StaffRoot root;
        QCOMPARE(root.start(*m_backend, *m_proxy, m_images->baseUrl(), m_waiter), QString());
        const QString id = guestOrder(m_counterCode, QJsonValue());
        BottomSheetHost *host = nullptr;
        QrOrderReviewSheet *sheet = openReview(root, id, &host);
        QVERIFY(sheet);
        // The notice is awaited first, because a missing send button proves nothing while the
        // sheet may still be filling in.
        QTRY_VERIFY_WITH_TIMEOUT(visibleChild<QLabel>(sheet, "qrReviewNoCheckout"), 10000);
        QVERIFY(!visibleButton(sheet, "qrReviewSend"));
        // Refusing an order takes no money, so that button stays.
        QVERIFY(visibleButton(sheet, "qrReviewReject"));
        saveScreen(root.window.get(), QStringLiteral("qr_review_no_checkout"));
    }
};

QTEST_MAIN(TestQrReviewBackend)
#include "test_qr_review_backend.moc"
