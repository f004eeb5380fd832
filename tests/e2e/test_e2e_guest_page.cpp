// A guest's phone in a real browser: headless Chromium at a phone's size opens the link of a
// poster on the gateway's guest listener over TLS (a test certificate the browser is told to
// trust), picks a table, adds a dish with a topping and sends; the owner's device then reads the
// order and its review sheet shows it. Beside it: the page's hash against the desktop's on the shared cases, a locked channel,
// bad links, what the guest listener refuses, and, on plain http behind the answer-dropping
// proxy, a send whose answer is lost and sent again, and a page on an insecure origin.
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QProcess>
#include <QSettings>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTemporaryDir>
#include <QtTest>

#include "modules/qr_order/models/qr_order_payload.h"
#include "modules/qr_order/repository/qr_order_repository.h"
#include "modules/qr_order/providers/qr_order_providers.h"
#include "modules/qr_order/widgets/qr_order_review_sheet.h"
#include "modules/qr_order/widgets/qr_staff_queue.h"
#include "platform/app_lifecycle.h"
#include "tests/modules/qr_order/qr_staff_test_support.h"
#include "core/providers/container/provider_scope.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "tests/e2e/e2e_shop.h"
#include "tests/e2e/e2e_support.h"
#include "tests/e2e/e2e_token_clients.h"
#include "tests/support/browser/headless_chromium.h"
#include "tests/support/http/test_certificate.h"
#include "tests/support/pg/pg_qr_shop.h"
#include "tests/support/widgets/save_screen.h"

using namespace e2e;

namespace {

// The path the proxy watches for when it has to lose the answer to a sent order.
const QString kSubmitPath = QStringLiteral("/supabase/rest/v1/rpc/submit_qr_order_v4");
// The page puts a no-break space between amount and "đ". A text with an ordinary blank would not
// be found, so the expected prices are put together with this one.
const QString kNbsp = QString(QChar(0x00A0));

}  // namespace

// The tests share one backend and one database and run in the order of their declaration, which
// counts in two places. Those that open the page over TLS come before the first that calls
// switchToPlainHttp(), because nothing switches back. The human-check test comes last, because it
// leaves the counter's channel asking for a ticket. Most tests start a browser of their own, so
// cart and stored table begin empty.
class TestE2eGuestPage : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void aTableGuestOrdersFromThePhone();
    void thePageHashesAsTheDesktopDoes_data();
    void thePageHashesAsTheDesktopDoes();
    void theMenuAndTheTableSheetFilter();
    void aTabletGetsMoreColumns_data();
    void aTabletGetsMoreColumns();
    void aBadLinkShowsTheInvalidLinkPage_data();
    void aBadLinkShowsTheInvalidLinkPage();
    void aLockedChannelShowsItsMessage();
    void theGuestListenerAnswersOnlyTheGuestPage_data();
    void theGuestListenerAnswersOnlyTheGuestPage();
    void theGuestListenerAnswersTheGuestCallsAsAGuest();
    void aLostAnswerIsSentAgainAndBooksOneRequest();
    void anInsecureOriginStillSendsAnOrder();
    void aChannelThatNeedsTheHumanCheckTakesNoPhoneOrder();

private:
    // Returns an empty text on success and the reason otherwise, as the browser's own start()
    // does.
    QString startBrowser(HeadlessChromium &browser, const QStringList &extra = {});
    // The port is asked for at each call because the system picks it. The path is put in last, so
    // an escape in it such as %20 is not taken for a place marker. Serves the TLS listener only;
    // after the switch to plain http the tests build their links from the proxy.
    QString guestUrl(const QString &pathAndQuery) const {
        return QStringLiteral("https://127.0.0.1:%1%2").arg(m_shop.backend->guestPort()).arg(pathAndQuery);
    }
    // Counts the orders booked through one channel. Orders of earlier tests stay in the database,
    // so a test reads the count before and after and compares the two.
    int requests(const QString &code) const {
        return int(m_shop.db
                       ->exec(QStringLiteral("SELECT count(*) FROM qr_requests r JOIN qr_channels c ON c.id = r.channel_id "
                                             "WHERE c.channel_code = $1"),
                              {code})
                       .scalar()
                       .toInteger());
    }
    // Over plain http on loopback, behind the proxy (the proxy reads paths, which TLS hides).
    bool switchToPlainHttp();
    QNetworkReply *post(const QUrl &url, const QByteArray &body, const QString &token);

    Shop m_shop;
    // Built on the shop's database, and m_qr on both, so they are created in this order and let go
    // in the opposite one.
    std::unique_ptr<PgFixture> m_fixture;
    std::unique_ptr<PgQrShop> m_qr;
    // A member and not a local, because the directory is deleted with its object while the
    // gateway's settings go on naming the files in it.
    QTemporaryDir m_certDir;
    QSslCertificate m_cert;
    QString m_spki;
    QNetworkAccessManager m_net;
    // Started by the first row of the hash test and kept for the others, which saves a browser
    // start for each case.
    std::unique_ptr<HeadlessChromium> m_hashPage;
};

void TestE2eGuestPage::initTestCase() {
    // Skipping here skips the tests of the whole class, since they share the browser.
    if (HeadlessChromium::program().isEmpty()) QSKIP("no chromium on this machine (scripts/bootstrap.sh installs it)");
    QVERIFY(m_certDir.isValid());
    TestCertificate made;
    const QString notMade = made.make(m_certDir.path());
    QVERIFY2(notMade.isEmpty(), qPrintable(notMade));
    const QString cert = made.certificate;
    const QString key = made.key;
    const QList<QSslCertificate> certs = QSslCertificate::fromPath(cert);
    // The file has to hold this one certificate, because the first is what both the browser and
    // post() are told to trust.
    QCOMPARE(certs.size(), 1);
    m_cert = certs.first();
    // The browser trusts exactly this certificate through the hash of its public key.
    m_spki = QString::fromLatin1(
        QCryptographicHash::hash(m_cert.publicKey().toDer(), QCryptographicHash::Sha256).toBase64());

    // Port "0" lets the system pick a free one, so the real number is known only after the start.
    // The check below that it is not 0 also shows that the guest listener is running.
    const QString failed = m_shop.start({.logger = false,
                                         .device = false,
                                         .backend = {.setupSql = {}, .installerPath = {}, .settings = {{QStringLiteral("guest/enabled"), QStringLiteral("true")},
                                                                  {QStringLiteral("guest/port"), QStringLiteral("0")},
                                                                  {QStringLiteral("guest/certificate"), cert},
                                                                  {QStringLiteral("guest/key"), key}}}});
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    QVERIFY(m_shop.backend->guestPort() != 0);
    m_fixture = std::make_unique<PgFixture>(*m_shop.db);
    m_qr = std::make_unique<PgQrShop>(*m_shop.db, *m_fixture);
    QVERIFY(m_qr->build());
    // Two different categories give the menu two headings and two chips for the later checks.
    QVERIFY(m_shop.db->exec(QStringLiteral("UPDATE products SET category = 'Món ăn' WHERE id = $1"), {m_qr->pho}).ok);
    QVERIFY(m_shop.db->exec(QStringLiteral("UPDATE products SET category = 'Đồ uống' WHERE id = $1"), {m_qr->tra}).ok);
    // The store uses guest ordering, so its desktop polls for guests' orders.
    QVERIFY(m_shop.db
                ->exec(QStringLiteral("UPDATE app_settings SET value = '[\"pos\",\"ban\",\"qr_order\"]' "
                                      "WHERE store_id = $1 AND key = 'module_config_v2'"),
                       {m_qr->store.id})
                .affected == 1);
}

void TestE2eGuestPage::cleanupTestCase() {
    // In reverse order of creation: the browser, then the helpers that hold the database, then the
    // shop that owns it.
    m_hashPage.reset();
    m_qr.reset();
    m_fixture.reset();
    m_shop.stop();
}

QString TestE2eGuestPage::startBrowser(HeadlessChromium &browser, const QStringList &extra) {
    HeadlessChromium::Options options;
    // The hash goes into each browser started here, and further options are added to it, so a test
    // that needs one more does not lose the trust in the certificate.
    options.extraArguments = QStringList{QStringLiteral("--ignore-certificate-errors-spki-list=") + m_spki} + extra;
    return browser.start(options);
}

void TestE2eGuestPage::aTableGuestOrdersFromThePhone() {
    HeadlessChromium phone;
    const QString failed = startBrowser(phone);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    // Read before anything is sent, so that exactly one more can be asked for at the end.
    const int before = requests(m_qr->tableCode);

    // The poster's link: <base>/goi-mon/?code=<code>, base ending in /pos.
    QVERIFY2(phone.open(guestUrl(QStringLiteral("/pos/goi-mon/?code=") + m_qr->tableCode)), qPrintable(phone.lastError()));
    QVERIFY2(phone.waitForText(QStringLiteral("BẠN ĐANG NGỒI BÀN NÀO?")), qPrintable(phone.console().join('\n')));
    // This is the case with the browser's own crypto at hand; the test on an insecure origin
    // covers the page without it.
    QVERIFY(phone.eval(QStringLiteral("window.isSecureContext")).toBool());
    QVERIFY(phone.shows(QStringLiteral("BÀN 5")) || phone.shows(QStringLiteral("KHÁC")));
    QVERIFY(!phone.shows(QStringLiteral("Bàn cũ")));
    QVERIFY(!phone.screenshot(QStringLiteral("guest_page_table_picker")).isEmpty());
    QVERIFY(phone.tap(QStringLiteral("Bàn 5")));
    QVERIFY(phone.waitForText(QStringLiteral("Món sẽ được mang tới bàn này")));
    QVERIFY(phone.shows(QStringLiteral("Quán Phở Hà")));
    QVERIFY(phone.shows(QStringLiteral("Tại bàn")));
    // The base price of the dish, from which the amounts further down follow.
    QVERIFY(phone.shows(QStringLiteral("45.000") + kNbsp + QStringLiteral("đ")));
    QVERIFY(phone.shows(QStringLiteral("Món ăn")));
    QVERIFY(phone.shows(QStringLiteral("Đồ uống")));
    // A card without a picture wears its category's gradient (nothing of the page is refused).
    QVERIFY(phone.eval(QStringLiteral("getComputedStyle(document.querySelector('.card-bg')).backgroundImage"))
                .toString()
                .startsWith(QStringLiteral("linear-gradient")));
    QVERIFY(!phone.screenshot(QStringLiteral("guest_page_menu")).isEmpty());

    // A dish with a topping opens its options; the topping and a note go with it.
    QVERIFY(phone.tap(QStringLiteral("Phở bò")));
    QVERIFY(phone.waitForText(QStringLiteral("CHỌN TOPPING THÊM")));
    QVERIFY(phone.tap(QStringLiteral("Thêm Trứng chần"), true));
    // 45.000 for the dish and 7.000 for the topping.
    QVERIFY(phone.waitForText(QStringLiteral("Thêm vào giỏ • 52.000") + kNbsp + QStringLiteral("đ")));
    // focus() returns nothing, so the comma hands back true as the sign that the expression ran
    // through.
    QVERIFY(phone.eval(QStringLiteral("document.querySelector('textarea').focus(), true")).toBool());
    // The blanks around the note are there on purpose: the cart, the hash and the staff's sheet
    // are all checked with "không hành".
    QVERIFY(phone.type(QStringLiteral("  không hành ")));
    QVERIFY(phone.tap(QStringLiteral("Tăng"), true));
    // Two portions with a topping each: 2 × 52.000.
    QVERIFY(phone.waitForText(QStringLiteral("Thêm vào giỏ • 104.000") + kNbsp + QStringLiteral("đ")));
    QVERIFY(!phone.screenshot(QStringLiteral("guest_page_options")).isEmpty());
    QVERIFY(phone.tap(QStringLiteral("Thêm vào giỏ • 104.000") + kNbsp + QStringLiteral("đ")));
    QVERIFY(phone.waitForText(QStringLiteral("Giỏ hàng • Bàn 5")));
    // Waits until the dot that flies to the cart is gone before the cart is tapped.
    QVERIFY(phone.waitFor(QStringLiteral("!document.querySelector('.fly-dot')")));
    // Counts portions and not lines: the cart holds one line with a quantity of two.
    QVERIFY(phone.shows(QStringLiteral("2 món")));
    QVERIFY(phone.shows(QStringLiteral("x2")));

    QVERIFY(phone.tap(QStringLiteral("Giỏ hàng • Bàn 5")));
    QVERIFY(phone.waitForText(QStringLiteral("GIỎ HÀNG GỌI MÓN")));
    QVERIFY(phone.shows(QStringLiteral("+ Trứng chần (x1)")));
    QVERIFY(phone.shows(QStringLiteral("Ghi chú: không hành")));
    QVERIFY(phone.shows(QStringLiteral("Các món đã chọn (2):")));
    QVERIFY(!phone.screenshot(QStringLiteral("guest_page_cart")).isEmpty());
    QVERIFY(phone.tap(QStringLiteral("XÁC NHẬN & GỬI ĐƠN HÀNG")));
    // Given more time than the steps before it, because the order travels to the server and back.
    QVERIFY2(phone.waitForText(QStringLiteral("Đã gửi, chờ quán xác nhận"), 15000), qPrintable(phone.console().join('\n')));
    QVERIFY(phone.shows(QStringLiteral("Theo dõi đơn gọi món")));
    QVERIFY(phone.shows(QStringLiteral("104.000") + kNbsp + QStringLiteral("đ")));
    QVERIFY(phone.waitForText(QStringLiteral("Đơn giữ đến:")));
    QVERIFY(!phone.screenshot(QStringLiteral("guest_page_tracking")).isEmpty());
    QCOMPARE(requests(m_qr->tableCode), before + 1);
    // A picture, script or style blocked by the page's policy would leave a message here even if
    // the page still looked right.
    QVERIFY2(!phone.console().join('\n').contains(QStringLiteral("Content Security Policy")), qPrintable(phone.console().join('\n')));
    QVERIFY2(!phone.console().join('\n').contains(QStringLiteral("exception:")), qPrintable(phone.console().join('\n')));

    // What the server stored is what the page sent, and the page's hash is the desktop's.
    const QJsonObject row =
        m_shop.db
            ->exec(QStringLiteral("SELECT json_build_object('id', r.id, 'token', r.tracking_token, 'table', r.table_id, "
                                  "'hash', r.payload_hash) FROM qr_requests r ORDER BY r.created_at DESC LIMIT 1"))
            .scalar()
            .toObject();
    QCOMPARE(row.value("table").toString(), m_qr->table);
    // The page keeps the token and the table under keys that end in the channel's code. The token
    // is what lets this phone find its order again further down.
    QCOMPARE(phone.eval(QStringLiteral("localStorage.getItem('qr_cust_token_%1')").arg(m_qr->tableCode)).toString(),
             row.value("token").toString());
    QCOMPARE(phone.eval(QStringLiteral("localStorage.getItem('qr_cust_table_%1')").arg(m_qr->tableCode)).toString(),
             m_qr->table);
    // The order as the desktop's code would describe it, written out by hand with the note already
    // trimmed. Hashed with the desktop's function it has to give the value the server stored.
    const QJsonArray sent{QJsonObject{{"product_id", m_qr->pho},
                                      {"quantity", 2},
                                      {"modifiers_json", QJsonArray{QJsonObject{{"id", m_qr->egg}, {"quantity", 1}}}},
                                      {"note", QStringLiteral("không hành")}}};
    QCOMPARE(row.value("hash").toString(),
             QrOrderPayload::computeCanonicalPayloadHash(m_qr->tableCode, sent, m_qr->table));

    // The owner's device reads the order as its review sheet shows it.
    std::shared_ptr<SupabaseClient> staff = m_shop.clientFor(m_qr->owner, m_qr->store.id);
    QVERIFY(staff);
    QrOrderRepository repo(*staff);
    // The first check concerns the answer itself: a call that came through can still report that
    // it did not succeed.
    E2E_AWAIT(detail, repo.getRequestDetail(row.value("id").toString(), m_qr->store.id));
    QVERIFY2(detail->value->success, qPrintable(detail->value->message.value_or(QString())));
    const QrRequestModel order = *detail->value->data;
    QCOMPARE(order.tableName.value_or(QString()), QStringLiteral("Bàn 5"));
    QCOMPARE(order.items.size(), 1);
    QCOMPARE(order.items.first().quantity, 2);
    // The same 2 × (45.000 + 7.000) as on the phone, now as the server worked it out.
    QCOMPARE(order.totalAmount, Decimal(104000));

    // The owner's desktop: the order comes into the queue; from there its review sheet claims
    // it and lists its lines.
    installTheme();
    AppDevice desk(*m_shop.backend);
    desk.start();
    desk.prefs->setString(QStringLiteral("auth_store_id"), m_qr->store.id);
    E2E_AWAIT(signedIn, desk.signIn(m_qr->owner.phone, m_qr->owner.password));
    // Sign-in answers with an optional message, so no value means that it worked.
    QVERIFY2(!*signedIn->value, qPrintable(signedIn->value->value_or(QString())));
    QWidget window;
    window.resize(420, 860);
    ProviderScope::attach(&window, desk.container());
    window.show();
    // The staff poll runs only while the application is in front, as it is on the counter's PC,
    // and rings for a new order: on a player that counts instead of sounding.
    int rings = 0;
    AppLifecycle::setSourceForTests([] { return AppLifecycleState::Resumed; });
    SoundPlayers::setFactoryForTests([&rings] { return std::make_unique<qr_staff_test::CountingPlayer>(&rings); });
    QrSoundService::resetPlayerForTests();
    // The replaced source and player serve the whole process, so they are put back on each way
    // out, a failed check included. The factory also holds a reference to the local counter; the
    // guard is declared after it and therefore runs before it is gone.
    const auto back = qScopeGuard([] {
        AppLifecycle::setSourceForTests({});
        SoundPlayers::setFactoryForTests({});
        QrSoundService::resetPlayerForTests();
    });
    const QString id = row.value("id").toString();
    // The callback does nothing. The subscription is held to the end of the test so that the
    // stream of open orders has a listener while the order is waited for.
    ProviderSubscription keep = desk.container().listen(qrActivePipelineStreamProvider, [](const auto &, const auto &) {});
    QTRY_VERIFY_WITH_TIMEOUT(desk.container().read(qrRequestByIdProvider(id)).has_value(), 15000);
    // Joins the texts a person could read under the given widget. Visibility is judged relative to
    // that widget, so hidden labels are left out.
    const auto labels = [](QWidget *root) {
        QStringList out;
        for (const QLabel *label : root->findChildren<QLabel *>())
            if (label->isVisibleTo(root)) out << label->text();
        return out.join(QLatin1Char('\n'));
    };
    auto *queue = new QrCounterQueueSheet(desk.container());
    BottomSheetHost *queueHost = BottomSheetHost::open(&window, queue);
    QTRY_VERIFY(labels(queue).contains(QStringLiteral("Tại bàn • Bàn 5")));
    QVERIFY(!saveScreen(&window, QStringLiteral("guest_page_staff_queue")).isEmpty());
    QVariant picked;
    // Connected before the click, so the result cannot come too early to be caught.
    connect(queueHost, &BottomSheetHost::finished, this, [&picked](const QVariant &r) { picked = r; });
    // Taken only after the wait for "Bàn 5" above, when the queue has been filled.
    QTest::mouseClick(queue->findChildren<QPushButton *>("qrQueueRow").first(), Qt::LeftButton);
    QTRY_VERIFY(picked.canConvert<QrRequestModel>());
    // A QPointer turns null when the sheet is deleted, so one that closes by itself fails the
    // checks instead of leaving a dangling pointer. The test claims nothing itself: the sheet does
    // so, and the wait below looks for that status.
    QPointer<QrOrderReviewSheet> sheet = new QrOrderReviewSheet(desk.container(), picked.value<QrRequestModel>());
    BottomSheetHost::open(&window, sheet);
    QTRY_VERIFY_WITH_TIMEOUT(sheet && !sheet->isLoading() && sheet->request().status == QStringLiteral("claimed"), 15000);
    QTRY_VERIFY(labels(sheet).contains(QStringLiteral("Phở bò")));
    QVERIFY2(labels(sheet).contains(QStringLiteral("Trứng chần")), qPrintable(labels(sheet)));
    QVERIFY2(labels(sheet).contains(QStringLiteral("không hành")), qPrintable(labels(sheet)));
    QVERIFY(!saveScreen(&window, QStringLiteral("guest_page_staff_review")).isEmpty());
    QVERIFY2(sheet, "the review sheet closed after claiming the order");

    // Opened again on this phone, the page goes on tracking the order the staff has taken.
    QVERIFY(phone.open(guestUrl(QStringLiteral("/goi-mon/?code=") + m_qr->tableCode)));
    QVERIFY(phone.waitForText(QStringLiteral("Quán đã nhận và đang kiểm tra đơn")));
    QVERIFY(phone.shows(QStringLiteral("Nhân viên đang kiểm tra món của bạn.")));
    QVERIFY(!phone.screenshot(QStringLiteral("guest_page_tracking_claimed")).isEmpty());
    // A new order while this one is open asks first; "Quay lại" keeps tracking.
    QVERIFY(phone.tap(QStringLiteral("ĐẶT ĐƠN MỚI")));
    QVERIFY(phone.waitForText(QStringLiteral("Đặt đơn mới?")));
    // Only the way back is tried here; the order has to stay open for the refusal that follows.
    QVERIFY(phone.tap(QStringLiteral("Quay lại")));
    QVERIFY(phone.waitFor(QStringLiteral("!document.querySelector('.dialog-layer')")));
    QVERIFY(phone.shows(QStringLiteral("Quán đã nhận và đang kiểm tra đơn")));

    // The staff refuses it: the next poll shows why, tracking ends and the token is let go.
    E2E_AWAIT(refused, repo.cancelOrder(id, m_qr->store.id, QStringLiteral("Hết phở")));
    QVERIFY2(refused->value->success, qPrintable(refused->value->message.value_or(QString())));
    QVERIFY(phone.waitForText(QStringLiteral("Quán từ chối đơn"), 10000));
    QVERIFY(phone.shows(QStringLiteral("Lý do: Hết phở")));
    // Compared with null inside the page, because a missing entry and an empty one would look
    // alike once turned into text.
    QVERIFY(phone.eval(QStringLiteral("localStorage.getItem('qr_cust_token_%1') === null").arg(m_qr->tableCode)).toBool());
    QVERIFY(!phone.screenshot(QStringLiteral("guest_page_tracking_rejected")).isEmpty());
    // A finished order starts anew at once, at the same table.
    QVERIFY(phone.tap(QStringLiteral("ĐẶT ĐƠN MỚI")));
    QVERIFY(phone.waitForText(QStringLiteral("Món sẽ được mang tới bàn này")));
    // The question asked above belongs to an order still open; after a refusal there is nothing
    // left to lose track of.
    QVERIFY(!phone.shows(QStringLiteral("Đặt đơn mới?")));
    QVERIFY(phone.shows(QStringLiteral("Bàn 5")));
}

void TestE2eGuestPage::thePageHashesAsTheDesktopDoes_data() {
    QTest::addColumn<QJsonObject>("entry");
    // The cases lie in the source tree, found through an environment variable. If it is not set
    // the path is wrong, and the failed check names the path it tried.
    QFile file(qEnvironmentVariable("MELVORA_SOURCE_DIR") + QStringLiteral("/tests/modules/qr_order/payload_hash_cases.json"));
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
    for (const QJsonValue &c : QJsonDocument::fromJson(file.readAll()).array())
        QTest::newRow(qPrintable(c.toObject().value("name").toString())) << c.toObject();
}

void TestE2eGuestPage::thePageHashesAsTheDesktopDoes() {
    QFETCH(QJsonObject, entry);
    // One page serves every row: the helpers are there on the invalid-link page too.
    if (!m_hashPage) {
        // Any page of the listener will do for the helpers, so a code with "!" in it is opened: it
        // asks for no channel and no table. The wait is for the script's object and not for a
        // text.
        m_hashPage = std::make_unique<HeadlessChromium>();
        const QString failed = startBrowser(*m_hashPage);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        QVERIFY(m_hashPage->open(guestUrl(QStringLiteral("/goi-mon/?code=bad!"))));
        QVERIFY(m_hashPage->waitFor(QStringLiteral("window.MelvoraGuest")));
    }
    HeadlessChromium *page = m_hashPage.get();
    const QString code = entry.value("code").toString();
    const QJsonValue table = entry.value("table");
    // Compact JSON is also a valid JavaScript literal, so the array can stand in the expression as
    // it is, and apply() spreads it over the parameters: ["c1",[],null] becomes a call with "c1",
    // [] and null.
    const QString args = QString::fromUtf8(
        QJsonDocument(QJsonArray{code, entry.value("items"), table}).toJson(QJsonDocument::Compact));
    const QString text = page->eval(QStringLiteral("MelvoraGuest.canonicalText.apply(null, %1)").arg(args)).toString();
    const QString hash = page->eval(QStringLiteral("MelvoraGuest.payloadHash.apply(null, %1)").arg(args)).toString();
    // The text that goes into the hash is compared first, since a difference there can be read
    // while two unequal hashes tell nothing.
    QCOMPARE(text, entry.value("text").toString());
    // A case without a table has null in the file; the page gets that null and the desktop an
    // empty optional.
    const std::optional<QString> tableId = table.isString() ? std::optional(table.toString()) : std::nullopt;
    QCOMPARE(hash, QrOrderPayload::computeCanonicalPayloadHash(code, entry.value("items").toArray(), tableId));
}

void TestE2eGuestPage::theMenuAndTheTableSheetFilter() {
    // Names chosen for the search "b1": "Bàn B1" and "Bàn B10" contain it in lower case, while the
    // blank in "B 1" breaks it.
    for (const QString &name : {QStringLiteral("Bàn B1"), QStringLiteral("Bàn B10"), QStringLiteral("B 1")})
        QVERIFY(!m_qr->diningTable(m_qr->store.id, name).isEmpty());
    QVERIFY(!m_qr->product(m_qr->store.id, QStringLiteral("Cà phê sữa"), 25000, QStringLiteral("category"),
                           QStringLiteral("'Đồ uống'"))
                 .isEmpty());
    HeadlessChromium phone;
    const QString failed = startBrowser(phone);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    QVERIFY(phone.open(guestUrl(QStringLiteral("/pos/goi-mon/?code=") + m_qr->tableCode)));
    QVERIFY(phone.waitForText(QStringLiteral("BẠN ĐANG NGỒI BÀN NÀO?")));

    // The table sheet's search: letters in any case, no folding of the blank in "B 1".
    QVERIFY(phone.tap(QStringLiteral("Tìm bàn..."), true));
    QVERIFY(phone.type(QStringLiteral("b1")));
    // Waits for a table that has to vanish. Once it is gone the list has been filtered, and the
    // checks below no longer read the full one.
    QVERIFY(phone.waitFor(QStringLiteral("!document.querySelector('.table-list').innerText.includes('Bàn 5')")));
    QVERIFY(phone.shows(QStringLiteral("Bàn B1")));
    QVERIFY(phone.shows(QStringLiteral("Bàn B10")));
    QVERIFY(!phone.shows(QStringLiteral("B 1")));
    QVERIFY(!phone.screenshot(QStringLiteral("guest_page_table_search")).isEmpty());
    // Goes on from "b1" in the same field, so that no table matches.
    QVERIFY(phone.type(QStringLiteral("zz")));
    QVERIFY(phone.waitForText(QStringLiteral("Không tìm thấy bàn phù hợp")));
    // Closing the sheet without a choice is allowed: the menu stays usable and goes on asking for
    // a table.
    QVERIFY(phone.tap(QStringLiteral("Đóng"), true));
    QVERIFY(phone.waitForText(QStringLiteral("Chọn bàn để bắt đầu gọi món")));
    QVERIFY(phone.shows(QStringLiteral("Chọn bàn")));

    // The menu's search: trimmed and lower-cased, accents kept.
    QVERIFY(phone.tap(QStringLiteral("Tìm món, thức uống..."), true));
    // Trimmed and in lower case this is "cà", which is in "Cà phê sữa" but not in "Trà đá".
    QVERIFY(phone.type(QStringLiteral(" CÀ ")));
    QVERIFY(phone.waitFor(QStringLiteral("!document.querySelector('.product-list').innerText.includes('Phở bò')")));
    QVERIFY(phone.shows(QStringLiteral("Cà phê sữa")));
    QVERIFY(!phone.shows(QStringLiteral("Trà đá")));
    // The double negation turns the element or null into a plain boolean, which can be handed back
    // to the test.
    QVERIFY(!phone.eval(QStringLiteral("!!document.querySelector('.group-head')")).toBool());
    QVERIFY(!phone.screenshot(QStringLiteral("guest_page_search")).isEmpty());
    QVERIFY(phone.tap(QStringLiteral("Xoá"), true));
    QVERIFY(phone.waitForText(QStringLiteral("Phở bò")));
    QVERIFY(phone.tap(QStringLiteral("Tìm món, thức uống..."), true));
    // Without its accent the search finds nothing, because "cà" does not contain "ca".
    QVERIFY(phone.type(QStringLiteral("ca")));
    QVERIFY(phone.waitForText(QStringLiteral("Không tìm thấy món phù hợp")));
    QVERIFY(phone.tap(QStringLiteral("Xoá"), true));

    // A category chip keeps its own products, without group headings.
    QVERIFY(phone.tap(QStringLiteral("Đồ uống")));
    QVERIFY(phone.waitFor(QStringLiteral("!document.querySelector('.product-list').innerText.includes('Phở bò')")));
    QVERIFY(phone.shows(QStringLiteral("Trà đá")));
    QVERIFY(phone.shows(QStringLiteral("Cà phê sữa")));
    QVERIFY(!phone.eval(QStringLiteral("!!document.querySelector('.group-head')")).toBool());

    // The cart sheet asks for the table first; the picker opens above it and the cart stays.
    QVERIFY(phone.tap(QStringLiteral("Thêm Trà đá"), true));
    // With no table chosen the bar has this general text; once there is one it names the table.
    QVERIFY(phone.waitForText(QStringLiteral("Xem giỏ hàng")));
    QVERIFY(phone.waitFor(QStringLiteral("!document.querySelector('.fly-dot')")));
    QVERIFY(phone.tap(QStringLiteral("Xem giỏ hàng")));
    QVERIFY(phone.waitForText(QStringLiteral("Chưa chọn bàn — bấm để chọn bàn của bạn")));
    // The same button sends the order when a table is known. Here it only opens the picker, and
    // the choice leads back to the cart without sending.
    QVERIFY(phone.tap(QStringLiteral("CHỌN BÀN ĐỂ GỬI ĐƠN")));
    QVERIFY(phone.waitForText(QStringLiteral("BẠN ĐANG NGỒI BÀN NÀO?")));
    QVERIFY(phone.tap(QStringLiteral("Bàn B10")));
    QVERIFY(phone.waitForText(QStringLiteral("Bàn: Bàn B10")));
    QVERIFY(phone.shows(QStringLiteral("GIỎ HÀNG GỌI MÓN")));
    QVERIFY(phone.shows(QStringLiteral("Đổi")));
    QVERIFY(phone.shows(QStringLiteral("XÁC NHẬN & GỬI ĐƠN HÀNG")));
    QVERIFY(!phone.shows(QStringLiteral("BẠN ĐANG NGỒI BÀN NÀO?")));
    QVERIFY(!phone.screenshot(QStringLiteral("guest_page_cart_table_chosen")).isEmpty());
    // The last unit taken away empties the cart and closes the sheet.
    QVERIFY(phone.tap(QStringLiteral("Bớt Trà đá"), true));
    // The sheet goes with the last item, while the chosen table is kept for the next one.
    QVERIFY(phone.waitFor(QStringLiteral("!document.querySelector('.sheet-layer')")));
    QVERIFY(!phone.shows(QStringLiteral("Giỏ hàng • Bàn B10")));
    QVERIFY(phone.shows(QStringLiteral("Bàn B10")));
}

void TestE2eGuestPage::aTabletGetsMoreColumns_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("columns");
    QTest::addColumn<QString>("link");  // each form a link may take leads to the page
    // Width and form of link are tried side by side to save browser starts: with and without
    // "/pos", both page names, with and without the last slash.
    QTest::newRow("small phone") << 360 << 2 << QStringLiteral("/goi-mon?code=");
    QTest::newRow("large phone") << 430 << 2 << QStringLiteral("/qr_order?code=");
    QTest::newRow("tablet upright") << 820 << 3 << QStringLiteral("/pos/goi-mon/?code=");
    QTest::newRow("tablet across") << 1180 << 4 << QStringLiteral("/pos/qr_order/?code=");
}

void TestE2eGuestPage::aTabletGetsMoreColumns() {
    QFETCH(int, width);
    QFETCH(int, columns);
    QFETCH(QString, link);
    HeadlessChromium device;
    // Filled in here and not by startBrowser(), which does not set a width; the trust in the
    // certificate has to be given again for that reason.
    HeadlessChromium::Options options;
    options.width = width;
    options.height = width > 800 ? 1180 : 800;
    options.extraArguments = {QStringLiteral("--ignore-certificate-errors-spki-list=") + m_spki};
    const QString failed = device.start(options);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    // The counter's channel asks for no table, so the grid can be measured without a picker in
    // front of it.
    QVERIFY(device.open(guestUrl(link + m_qr->counterCode)));
    QVERIFY(device.waitFor(QStringLiteral("document.querySelector('.grid')")));
    QVERIFY(device.shows(QStringLiteral("Mang đi")));
    // Whatever form the link had, the browser ends up at this one address.
    QVERIFY(device.eval(QStringLiteral("location.pathname")).toString().endsWith(QStringLiteral("/goi-mon/")));
    // The computed value lists the width of each column, such as "170px 170px", so the number of
    // parts is the number of columns.
    QCOMPARE(device.eval(QStringLiteral("getComputedStyle(document.querySelector('.grid')).gridTemplateColumns.split(' ').length"))
                 .toInt(),
             columns);
    // Nothing is wider than the screen.
    QVERIFY(device.eval(QStringLiteral("document.documentElement.scrollWidth <= window.innerWidth")).toBool());
    if (QTest::currentDataTag() == QLatin1String("tablet upright"))
        QVERIFY(!device.screenshot(QStringLiteral("guest_page_tablet")).isEmpty());
}

void TestE2eGuestPage::aBadLinkShowsTheInvalidLinkPage_data() {
    QTest::addColumn<QString>("path");
    // Each row breaks the code in one way: missing, empty, with a blank, too long, or with
    // characters of markup. The page answers them alike, so a guest is told to scan again whatever
    // went wrong.
    QTest::newRow("no code") << QStringLiteral("/qr_order");
    QTest::newRow("empty code") << QStringLiteral("/goi-mon?code=");
    QTest::newRow("a blank inside") << QStringLiteral("/pos/goi-mon/?code=T%2001");
    QTest::newRow("65 characters") << QStringLiteral("/pos/qr_order?code=") + QString(65, QLatin1Char('a'));
    QTest::newRow("other characters") << QStringLiteral("/goi-mon/?code=%3Cb%3E");
}

void TestE2eGuestPage::aBadLinkShowsTheInvalidLinkPage() {
    QFETCH(QString, path);
    HeadlessChromium phone;
    const QString failed = startBrowser(phone);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    QVERIFY(phone.open(guestUrl(path)));
    QVERIFY(phone.waitForText(QStringLiteral("Liên kết gọi món không hợp lệ")));
    QVERIFY(phone.shows(QStringLiteral("Vui lòng quét lại mã QR trên bàn hoặc tại quầy, hoặc hỏi nhân viên để được hỗ trợ.")));
    QVERIFY(phone.shows(QStringLiteral("Melvora")));
    if (QTest::currentDataTag() == QLatin1String("no code"))
        QVERIFY(!phone.screenshot(QStringLiteral("guest_page_invalid_link")).isEmpty());
}

void TestE2eGuestPage::aLockedChannelShowsItsMessage() {
    // The lock stays for the rest of the run. It is set on a channel no other test opens, so the
    // order of the tests does not matter here.
    QVERIFY(m_shop.db->exec(QStringLiteral("UPDATE qr_channels SET locked_at = now() WHERE channel_code = $1"),
                            {m_qr->tableCodeB})
                .ok);
    HeadlessChromium phone;
    const QString failed = startBrowser(phone);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    QVERIFY(phone.open(guestUrl(QStringLiteral("/pos/goi-mon/?code=") + m_qr->tableCodeB)));
    QVERIFY(phone.waitForText(QStringLiteral("Quán tạm ngừng nhận đơn qua mã QR này do có lượt quét bất thường. "
                                             "Vui lòng gọi nhân viên để được hỗ trợ.")));
    QVERIFY(phone.shows(QStringLiteral("Thử lại")));
    QVERIFY(!phone.shows(QStringLiteral("Bạn đang ngồi bàn nào?")));
    QVERIFY(!phone.screenshot(QStringLiteral("guest_page_locked")).isEmpty());
}

// A null body makes it a GET and anything else, "{}" included, a POST. The test certificate is
// trusted for this request only. The caller owns the reply, which may be unfinished if the time
// ran out; its status then reads 0.
QNetworkReply *TestE2eGuestPage::post(const QUrl &url, const QByteArray &body, const QString &token) {
    QNetworkRequest request(url);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.addCaCertificate(m_cert);
    request.setSslConfiguration(tls);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setRawHeader("apikey", m_shop.backend->anonKey().toUtf8());
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    QNetworkReply *reply = body.isNull() ? m_net.get(request) : m_net.post(request, body);
    // The spy is set up before the state is asked for, so an end between the two is not missed.
    QSignalSpy done(reply, &QNetworkReply::finished);
    if (!reply->isFinished()) done.wait(15000);
    return reply;
}

void TestE2eGuestPage::theGuestListenerAnswersOnlyTheGuestPage_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");
    // The store's id takes the place of %S once it is known. The call asks to switch the channel
    // off, so if it did get through the database would show it.
    QTest::newRow("a staff function") << QStringLiteral("/supabase/rest/v1/rpc/manage_qr_channel_v4")
                                      << QByteArray(R"({"p_store_id":"%S","p_type":"TABLE_SHARED","p_is_active":false,"p_payment_mode":null})");
    QTest::newRow("a table") << QStringLiteral("/supabase/rest/v1/products?select=id") << QByteArray();
    QTest::newRow("the versions") << QStringLiteral("/api/versions?platform=android") << QByteArray();
    QTest::newRow("staff sign-in") << QStringLiteral("/api/auth/pos-jwt") << QByteArray("{}");
    QTest::newRow("token refresh") << QStringLiteral("/api/auth/refresh") << QByteArray("{}");
    QTest::newRow("realtime broadcast") << QStringLiteral("/supabase/realtime/v1/api/broadcast") << QByteArray("{}");
    QTest::newRow("storage") << QStringLiteral("/supabase/storage/v1/object/list/products") << QByteArray("{}");
}

void TestE2eGuestPage::theGuestListenerAnswersOnlyTheGuestPage() {
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    // A genuine token of the owner, so the 404 comes from the listener and not from missing
    // rights.
    E2E_AWAIT(token, requestStoreToken(m_shop.backend->baseUrl(), m_qr->owner, m_qr->store.id));
    QVERIFY(!token->value->isEmpty());
    body.replace("%S", m_qr->store.id.toUtf8());
    std::unique_ptr<QNetworkReply> guest(post(QUrl(guestUrl(path)), body, *token->value));
    QCOMPARE(guest->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 404);
    QVERIFY(guest->readAll().contains("NOT_FOUND"));
    // The channel the staff function would have switched off is still on.
    QVERIFY(m_shop.db
                ->exec(QStringLiteral("SELECT is_active FROM qr_channels WHERE channel_code = $1"), {m_qr->tableCode})
                .scalar()
                .toBool());
    // The same token still reads the store's products on the main listener, used by the shop's PCs.
    if (QTest::currentDataTag() == QLatin1String("a table")) {
        // The counter-check: the path and the token are good, and only the listener makes the
        // difference.
        std::unique_ptr<QNetworkReply> main(post(QUrl(m_shop.backend->baseUrl() + path), body, *token->value));
        QCOMPARE(main->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        QVERIFY(main->readAll().contains(m_qr->pho.toUtf8()));
    }
}

void TestE2eGuestPage::theGuestListenerAnswersTheGuestCallsAsAGuest() {
    E2E_AWAIT(token, requestStoreToken(m_shop.backend->baseUrl(), m_qr->owner, m_qr->store.id));
    // A staff token that reaches a guest function here is dropped: the call is the guest's own.
    std::unique_ptr<QNetworkReply> info(post(QUrl(guestUrl(QStringLiteral("/supabase/rest/v1/rpc/get_qr_channel_info_v4"))),
                                             QJsonDocument(QJsonObject{{"p_channel_code", m_qr->tableCode}}).toJson(),
                                             *token->value));
    QCOMPARE(info->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    QCOMPARE(QJsonDocument::fromJson(info->readAll()).object().value("success").toBool(), true);
    // The word "guest" in front of the log line shows which listener took the call.
    QVERIFY(m_shop.backend->log().contains(QStringLiteral("guest POST /supabase/rest/v1/rpc/get_qr_channel_info_v4 200")));
    // The human-check ticket is asked for here too, and refused without a valid check.
    std::unique_ptr<QNetworkReply> ticket(post(QUrl(guestUrl(QStringLiteral("/api/auth/qr-ticket"))),
                                               QJsonDocument(QJsonObject{{"channel_code", m_qr->tableCode},
                                                                         {"idempotency_key", QStringLiteral("k1")},
                                                                         {"turnstile_token", QStringLiteral("made-up")}})
                                                   .toJson(),
                                               QString()));
    const int status = ticket->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QJsonObject answer = QJsonDocument::fromJson(ticket->readAll()).object();
    // Anything but 404 shows that the path exists here. Comparing with an explicit false matters,
    // because an answer without the field would not be equal to it.
    QVERIFY2(status != 404 && answer.value("success") == QJsonValue(false), qPrintable(QString::number(status)));
    QVERIFY(!answer.contains("ticket"));
}

// Used by the last three tests and does its work once: after that the proxy is there and the call
// returns at once. Without certificate and key the guest listener comes up on plain http.
bool TestE2eGuestPage::switchToPlainHttp() {
    if (m_shop.proxy) return true;
    {
        // The inner block ends the settings object, which writes the file, before the gateway
        // starts again and reads it.
        QSettings s(m_shop.backend->settingsPath(), QSettings::IniFormat);
        s.remove(QStringLiteral("guest/certificate"));
        s.remove(QStringLiteral("guest/key"));
    }
    if (!m_shop.backend->restart() || m_shop.backend->guestPort() == 0) return false;
    // Made after the restart, since the listener may have come back on another port.
    m_shop.proxy = std::make_unique<ReplyDroppingProxy>(m_shop.backend->guestPort());
    return m_shop.proxy->start();
}

void TestE2eGuestPage::aLostAnswerIsSentAgainAndBooksOneRequest() {
    QVERIFY(switchToPlainHttp());
    HeadlessChromium phone;
    const QString failed = startBrowser(phone);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    const int before = requests(m_qr->tableCode);
    QVERIFY(phone.open(m_shop.proxy->baseUrl() + QStringLiteral("/goi-mon/?code=") + m_qr->tableCode));
    QVERIFY(phone.waitForText(QStringLiteral("BẠN ĐANG NGỒI BÀN NÀO?")));
    QVERIFY(phone.tap(QStringLiteral("Bàn 7")));
    QVERIFY(phone.waitForText(QStringLiteral("Món sẽ được mang tới bàn này")));
    QVERIFY(phone.tap(QStringLiteral("Thêm Trà đá"), true));
    // Waits for the first portion to be counted before adding the second, so that both taps are
    // seen to count.
    QVERIFY(phone.waitForText(QStringLiteral("x1")));
    QVERIFY(phone.tap(QStringLiteral("Thêm Trà đá"), true));
    QVERIFY(phone.waitForText(QStringLiteral("x2")));
    QVERIFY(phone.waitFor(QStringLiteral("!document.querySelector('.fly-dot')")));
    QVERIFY(phone.tap(QStringLiteral("Giỏ hàng • Bàn 7")));
    QVERIFY(phone.waitForText(QStringLiteral("XÁC NHẬN & GỬI ĐƠN HÀNG")));

    // Chromium sends a request again by itself when a kept-alive connection closes without an
    // answer, on each of its idle connections (6 at most per server) and never on a fresh one;
    // those answers are lost too, so the page sees the loss.
    m_shop.proxy->dropNextReply(kSubmitPath, 8);
    QVERIFY(phone.tap(QStringLiteral("XÁC NHẬN & GỬI ĐƠN HÀNG")));
    QVERIFY2(phone.waitForText(QStringLiteral("Mất kết nối khi gửi đơn. Chưa rõ đơn đã gửi hay chưa — bấm gửi lại để chắc chắn."),
                               20000),
             qPrintable(phone.eval(QStringLiteral("document.body.innerText")).toString() + phone.console().join('\n') +
                        QString::number(m_shop.proxy->dropped().size())));
    // Answers still marked to be lost would swallow the one to the next attempt.
    m_shop.proxy->clearCues();
    // Six idle connections and a fresh one make seven attempts at most, so the eight prepared
    // losses cannot run out before the page gives up.
    QVERIFY(m_shop.proxy->dropped().size() >= 1 && m_shop.proxy->dropped().size() <= 7);
    QVERIFY(phone.shows(QStringLiteral("Chưa rõ đơn đã được gửi hay chưa do mất kết nối. Bạn có thể bấm gửi lại — hệ thống sẽ "
                                       "không tạo đơn trùng.")));
    QVERIFY(!phone.screenshot(QStringLiteral("guest_page_send_uncertain")).isEmpty());
    QCOMPARE(requests(m_qr->tableCode), before + 1);  // the server did take it

    QVERIFY(phone.tap(QStringLiteral("Giỏ hàng • Bàn 7")));
    QVERIFY(phone.waitForText(QStringLiteral("GỬI LẠI ĐƠN HÀNG")));
    QVERIFY(phone.tap(QStringLiteral("GỬI LẠI ĐƠN HÀNG")));
    QVERIFY(phone.waitForText(QStringLiteral("Đã gửi, chờ quán xác nhận"), 15000));
    // Still one more than before: the server took the second send for the order it already had.
    QCOMPARE(requests(m_qr->tableCode), before + 1);
    const QString token = phone.eval(QStringLiteral("localStorage.getItem('qr_cust_token_%1')").arg(m_qr->tableCode)).toString();
    // The token the page now holds was already in the first request, the one whose answer was
    // lost, so the second send carried on with the same order instead of starting a new one.
    QVERIFY(m_shop.proxy->dropped().first().body.contains(token.toUtf8()));

    // The back end goes away: from the third failed poll on the screen says so; once it is back
    // the next poll clears the note.
    m_shop.backend->stop();
    // Long enough for three polls to fail one after another; the status last known stays on the
    // screen meanwhile.
    QVERIFY(phone.waitForText(QStringLiteral("Mất kết nối. Đang thử kết nối lại, trạng thái có thể chưa mới nhất."), 25000));
    QVERIFY(phone.shows(QStringLiteral("Đã gửi, chờ quán xác nhận")));
    QVERIFY(!phone.screenshot(QStringLiteral("guest_page_connection_lost")).isEmpty());
    QVERIFY(m_shop.backend->restart());
    // The gateway may return on another port. The page goes on calling the proxy, so only the
    // proxy has to learn the new one.
    m_shop.proxy->setUpstreamPort(m_shop.backend->guestPort());
    QVERIFY(phone.waitFor(QStringLiteral("!document.querySelector('.lost-note')"), 15000));
    QVERIFY(phone.shows(QStringLiteral("Đã gửi, chờ quán xác nhận")));
}

void TestE2eGuestPage::anInsecureOriginStillSendsAnOrder() {
    QVERIFY(switchToPlainHttp());
    HeadlessChromium phone;
    const QString failed = startBrowser(phone, {QStringLiteral("--host-resolver-rules=MAP shop.test 127.0.0.1")});
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    const int before = requests(m_qr->counterCode);
    QVERIFY(phone.open(QStringLiteral("http://shop.test:%1/pos/goi-mon/?code=%2").arg(m_shop.proxy->port()).arg(m_qr->counterCode)));
    QVERIFY(phone.waitForText(QStringLiteral("Mang đi")));
    QVERIFY(!phone.eval(QStringLiteral("window.isSecureContext")).toBool());
    // Neither the hash nor the random id can come from the browser here, so an accepted order
    // shows that the page has its own way to both.
    QVERIFY(phone.eval(QStringLiteral("!window.crypto.subtle && !window.crypto.randomUUID")).toBool());
    QVERIFY(phone.shows(QStringLiteral("Chọn món, quán sẽ chuẩn bị khi bạn thanh toán tại quầy")));
    QVERIFY(!phone.shows(QStringLiteral("Bạn đang ngồi bàn nào?")));
    // This drink has no topping to choose, so a tap on the card puts it straight into the cart.
    QVERIFY(phone.tap(QStringLiteral("Trà đá")));
    QVERIFY(phone.waitForText(QStringLiteral("Xem giỏ hàng")));
    QVERIFY(phone.waitFor(QStringLiteral("!document.querySelector('.fly-dot')")));
    QVERIFY(phone.tap(QStringLiteral("Xem giỏ hàng")));
    QVERIFY(phone.waitForText(QStringLiteral("XÁC NHẬN & GỬI ĐƠN HÀNG")));
    // At the counter a missing table is no obstacle, so the cart must not ask for one.
    QVERIFY(!phone.shows(QStringLiteral("Chưa chọn bàn — bấm để chọn bàn của bạn")));
    QVERIFY(phone.tap(QStringLiteral("XÁC NHẬN & GỬI ĐƠN HÀNG")));
    QVERIFY2(phone.waitForText(QStringLiteral("MÃ LẤY MÓN CỦA BẠN"), 15000), qPrintable(phone.console().join('\n')));
    QVERIFY(phone.shows(QStringLiteral("Vui lòng ra quầy thanh toán")));
    QVERIFY(phone.shows(QStringLiteral("5.000") + kNbsp + QStringLiteral("đ")));
    QVERIFY(!phone.screenshot(QStringLiteral("guest_page_insecure_counter")).isEmpty());
    QCOMPARE(requests(m_qr->counterCode), before + 1);
    const QString key = m_shop.db
                            ->exec(QStringLiteral("SELECT r.idempotency_key::text FROM qr_requests r ORDER BY r.created_at DESC LIMIT 1"))
                            .scalar()
                            .toString();
    // The form of a random UUID: a 4 at the start of the third group and one of 8, 9, a or b at
    // the start of the fourth.
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"))
                .match(key)
                .hasMatch());
}

void TestE2eGuestPage::aChannelThatNeedsTheHumanCheckTakesNoPhoneOrder() {
    QVERIFY(switchToPlainHttp());
    // Left switched on afterwards; no test that orders at the counter may be declared after this
    // one.
    QVERIFY(m_shop.db->exec(QStringLiteral("UPDATE qr_channels SET require_ticket = true WHERE channel_code = $1"),
                            {m_qr->counterCode})
                .ok);
    HeadlessChromium phone;
    const QString failed = startBrowser(phone);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    const int before = requests(m_qr->counterCode);
    // Counts lines in the gateway's log, which also holds those of earlier tests, so the numbers
    // are taken before the page opens and compared at the end.
    const auto sent = [this](const char *path) { return int(m_shop.backend->log().count(QLatin1String(path))); };
    const int submits = sent("guest POST /supabase/rest/v1/rpc/submit_qr_order_v4");
    const int tickets = sent("guest POST /api/auth/qr-ticket");
    QVERIFY(phone.open(m_shop.proxy->baseUrl() + QStringLiteral("/goi-mon/?code=") + m_qr->counterCode));
    QVERIFY(phone.waitForText(QStringLiteral("Trà đá")));
    QVERIFY(phone.tap(QStringLiteral("Trà đá")));
    QVERIFY(phone.waitForText(QStringLiteral("Xem giỏ hàng")));
    QVERIFY(phone.tap(QStringLiteral("Xem giỏ hàng")));
    QVERIFY(phone.waitForText(QStringLiteral("XÁC NHẬN & GỬI ĐƠN HÀNG")));
    QVERIFY(phone.tap(QStringLiteral("XÁC NHẬN & GỬI ĐƠN HÀNG")));
    QVERIFY(phone.waitForText(QStringLiteral("Không xác minh được bạn là người thật. Vui lòng tải lại trang rồi thử lại.")));
    QVERIFY(!phone.screenshot(QStringLiteral("guest_page_human_check")).isEmpty());
    QCOMPARE(requests(m_qr->counterCode), before);
    QVERIFY(phone.shows(QStringLiteral("Xem giỏ hàng")));  // the cart is kept
    // Without a token nothing goes out: no ticket request and no order.
    QCOMPARE(sent("guest POST /supabase/rest/v1/rpc/submit_qr_order_v4"), submits);
    QCOMPARE(sent("guest POST /api/auth/qr-ticket"), tickets);
    // Shows that the guest's calls do appear in the log in this form, so the two unchanged counts
    // above are not owed to a text that could not match.
    QVERIFY(sent("guest POST /supabase/rest/v1/rpc/get_qr_menu_v4") > 0);
}

MELVORA_BACKEND_WIDGET_TEST_MAIN(TestE2eGuestPage)
#include "test_e2e_guest_page.moc"
