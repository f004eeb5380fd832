// Tracking on the guest page with the test clock and a scripted back end: a poll every 4 seconds,
// the connection note from the third failure in a row, the terminal rules (an unpaid counter
// order in the kitchen goes on), and a late answer after the guest started anew. Also the
// guest's own texts for refusals.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include "core/clock/clock.h"
#include "core/services/supabase_client.h"
#include "core/storage/in_memory_preferences.h"
#include "modules/qr_order/screens/customer_qr_order_screen.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "tests/support/http/scripted_http_client.h"

using OptText = std::optional<QString>;
// QTest's data tables keep their cells as metatypes, so addColumn<OptText> and QFETCH in
// guestTexts() rely on this. An optional cell lets a row tell an absent message from an empty one.
Q_DECLARE_METATYPE(OptText)

namespace {

const QString kCode = QStringLiteral("banchung01");
const QString kStatus = QStringLiteral("/supabase/rest/v1/rpc/get_qr_request_status_v4");
const QString kMenu = QStringLiteral("/supabase/rest/v1/rpc/get_qr_menu_v4");
const QString kInfo = QStringLiteral("/supabase/rest/v1/rpc/get_qr_channel_info_v4");

// Wraps an order in the success/data envelope. By default the pickup code is JSON null, not an
// empty string.
QJsonObject order(const QString &status, const QString &payment = QStringLiteral("unpaid"),
                  const QJsonValue &pickup = QJsonValue()) {
    return {{"success", true},
            {"data", QJsonObject{{"status", status}, {"payment_status", payment}, {"pickup_code", pickup},
                                 {"total_amount", 50000}, {"items", QJsonArray{}}}}};
}

}  // namespace

// Each test runs between init() and cleanup(), so clock, client and preferences start fresh and no
// token or scripted reply leaks into the next test. The page borrows the client and the
// preferences by reference; as a local of the test function it is gone before cleanup() releases
// the client.
class TestCustomerQrTracking : public QObject {
    Q_OBJECT

    std::unique_ptr<TestClock> m_clock;
    std::shared_ptr<ScriptedHttpClient> m_http;
    std::unique_ptr<SupabaseClient> m_client;
    std::unique_ptr<InMemoryPreferences> m_prefs;

    // Opens the page as a guest who comes back with an order already sent. The token has to be
    // stored before the page is built, which is what makes it track instead of showing an empty
    // menu. Script the kStatus replies before calling this, because the first poll goes out at
    // once.
    std::unique_ptr<CustomerQrOrderScreen> openTracking(const QString &channelType = QStringLiteral("TABLE_SHARED")) {
        m_http->onJson(kMenu, 200, QJsonObject{{"success", true},
                                               {"data", QJsonObject{{"store_name", "Quán Thử"}, {"channel_type", channelType},
                                                                    {"products", QJsonArray{}}, {"tables", QJsonArray{}}}}});
        m_http->onJson(kInfo, 200, QJsonObject{{"success", true}, {"data", QJsonObject{{"id", "c1"}}}});
        m_prefs->setString("qr_cust_token_" + kCode, "token-1");
        auto page = std::make_unique<CustomerQrOrderScreen>(kCode, *m_client, *m_prefs);
        page->resize(390, 700);
        page->show();
        return page;
    }
    int polls() const { return int(m_http->to(kStatus).size()); }
    // One tick of the 4-second timer and the answer it waits for.
    void tick() {
        // The count is taken before the clock moves, so the wait below is for a new request and
        // not an earlier one.
        const int before = polls();
        m_clock->advance(std::chrono::seconds(4));
        QTRY_VERIFY(polls() > before);
        // The request count can rise before the page has dealt with the answer. This short
        // real-time wait runs the event loop so that the caller sees the resulting state.
        QTest::qWait(20);
    }

private Q_SLOTS:
    void init() {
        m_clock = std::make_unique<TestClock>();
        // The clock is installed as a raw pointer and before any page exists, so that the page's
        // timers run on test time.
        Clock::setInstance(m_clock.get());
        m_http = std::make_shared<ScriptedHttpClient>();
        m_client = std::make_unique<SupabaseClient>(QStringLiteral("http://127.0.0.1:9/supabase"), QStringLiteral("anon"), m_http);
        m_prefs = std::make_unique<InMemoryPreferences>();
    }
    void cleanup() {
        // The client goes before the HTTP object it was given, and the global clock pointer is
        // cleared before the clock itself is destroyed, so it never dangles. The preferences stay
        // until the next init() replaces them.
        m_client.reset();
        m_http.reset();
        Clock::setInstance(nullptr);
        m_clock.reset();
    }

    void pollsEvery4SecondsAndNotesTheThirdFailure() {
        // Replies are used up in order, one per poll: failures at 0, 4 and 8 seconds of test time,
        // then a good answer at 12.
        m_http->queueFailure(kStatus);
        m_http->queueFailure(kStatus);
        m_http->queueFailure(kStatus);
        m_http->queueJson(kStatus, 200, order("claimed"));
        auto page = openTracking();
        QTRY_COMPARE(polls(), 1);  // at once
        QTest::qWait(20);
        QVERIFY(!page->connectionLost());
        tick();
        QVERIFY(!page->connectionLost());
        // The interval is split into 3 + 1 seconds: at 7 seconds the count must still be 2, and
        // only the last second brings poll 3, the third failure.
        m_clock->advance(std::chrono::seconds(3));
        QTest::qWait(20);
        QCOMPARE(polls(), 2);  // nothing before the 4 seconds are up
        m_clock->advance(std::chrono::seconds(1));
        QTRY_COMPARE(polls(), 3);
        QTRY_VERIFY(page->connectionLost());
        QTRY_VERIFY(page->findChild<QLabel *>("connectionLost"));
        tick();
        // A single good answer clears the note, and the page takes its phase from that same
        // answer: "claimed" shows as "review".
        QTRY_VERIFY(!page->connectionLost());
        QCOMPARE(page->phase(), QString("review"));
        QCOMPARE(page->findChild<QLabel *>("phaseSubtitle")->text(), QString("Nhân viên đang kiểm tra món của bạn."));
    }

    void terminalRules_data() {
        QTest::addColumn<QString>("channel");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("payment");
        QTest::addColumn<QString>("pickup");
        QTest::addColumn<QString>("phase");
        // True for a terminal order. The test then expects three things together: no polling, the
        // stored token removed and no further request.
        QTest::addColumn<bool>("stops");
        QTest::addColumn<QString>("title");
        QTest::newRow("table order in the kitchen") << "TABLE_SHARED" << "sent_kitchen" << "unpaid" << "" << "kitchen" << true
                                                    << "Quán đang chuẩn bị món cho bạn";
        // The same "sent_kitchen" status ends tracking for a table order but not for an unpaid
        // counter order, which stays in "review". The next row differs only in "paid", and that is
        // enough to reach "kitchen" and stop.
        QTest::newRow("counter order in the kitchen, unpaid, goes on")
            << "COUNTER_TAKEAWAY" << "sent_kitchen" << "unpaid" << "Q03" << "review" << false << "Quán đã nhận và đang kiểm tra đơn";
        QTest::newRow("counter order paid") << "COUNTER_TAKEAWAY" << "sent_kitchen" << "paid" << "Q03" << "kitchen" << true
                                            << "Đơn đã vào bếp";
        QTest::newRow("a pickup code makes a table page's order a counter one")
            << "TABLE_SHARED" << "sent_kitchen" << "unpaid" << "Q04" << "review" << false << "Quán đã nhận và đang kiểm tra đơn";
        QTest::newRow("rejected") << "TABLE_SHARED" << "rejected" << "unpaid" << "" << "rejected" << true << "Quán từ chối đơn";
        QTest::newRow("expired") << "TABLE_SHARED" << "expired" << "unpaid" << "" << "expired" << true << "Đơn đã hết hạn";
        QTest::newRow("waiting") << "TABLE_SHARED" << "submitted" << "unpaid" << "" << "wait" << false << "Đã gửi, chờ quán xác nhận";
    }
    void terminalRules() {
        QFETCH(QString, channel);
        QFETCH(QString, status);
        QFETCH(QString, payment);
        QFETCH(QString, pickup);
        QFETCH(QString, phase);
        QFETCH(bool, stops);
        QFETCH(QString, title);
        // An empty pickup cell becomes JSON null, so the table rows carry no code at all.
        m_http->onJson(kStatus, 200, order(status, payment, pickup.isEmpty() ? QJsonValue() : QJsonValue(pickup)));
        auto page = openTracking(channel);
        QTRY_COMPARE(polls(), 1);
        QTRY_COMPARE(page->phase(), phase);
        QTRY_COMPARE(page->findChild<QLabel *>("phaseTitle")->text(), title);
        QCOMPARE(page->isPolling(), !stops);
        QCOMPARE(m_prefs->getString("qr_cust_token_" + kCode).has_value(), !stops);
        // Eight seconds cover two intervals. An order that goes on must have polled again by then,
        // while a terminal one stays at its single first request.
        m_clock->advance(std::chrono::seconds(8));
        QTest::qWait(30);
        QCOMPARE(polls() > 1, !stops);
    }

    void aLateAnswerAfterANewOrderIsIgnored() {
        // The reply is held back, so waiting() == 1 proves that a poll is in flight when the guest
        // starts anew.
        std::shared_ptr<HeldReply> held = m_http->hold(kStatus);
        auto page = openTracking();
        QTRY_COMPARE(held->waiting(), 1);
        // The guest starts anew while the poll waits; the order is not terminal, so it asks first.
        QPushButton *again = page->findChild<QPushButton *>("newOrder");
        QVERIFY(again);
        QTest::mouseClick(again, Qt::LeftButton);
        QPushButton *confirm = nullptr;
        // The button is looked up from the window, not the page. QTRY_VERIFY evaluates the
        // expression repeatedly, so the assignment inside it leaves confirm set for the click
        // below.
        QTRY_VERIFY((confirm = page->window()->findChild<QPushButton *>("dialogNewOrder")) && confirm->isVisible());
        QTest::mouseClick(confirm, Qt::LeftButton);
        QTRY_VERIFY(!page->trackingToken().has_value());
        QVERIFY(!m_prefs->getString("qr_cust_token_" + kCode).has_value());
        // Had this answer been accepted, "claimed" would have moved the phase to "review", as in
        // the polling test. Staying at "wait" without a token shows that it was dropped.
        held->release(jsonResponse(200, order("claimed")));
        QTest::qWait(50);
        QVERIFY(!page->trackingToken().has_value());
        QCOMPARE(page->phase(), QString("wait"));
        QVERIFY(!page->isPolling());
    }

    void anUnknownTokenEndsTracking() {
        // The refusal comes with HTTP 200 and is told only by the body. Unlike a failed request,
        // which leaves tracking on, one such answer drops the token from the page and the
        // preferences.
        m_http->onJson(kStatus, 200, QJsonObject{{"success", false}, {"error_code", "INVALID_STATE"}, {"message", "x"}});
        auto page = openTracking();
        QTRY_VERIFY(!page->trackingToken().has_value());
        QVERIFY(!page->isPolling());
        QVERIFY(!m_prefs->getString("qr_cust_token_" + kCode).has_value());
    }

    void guestTexts_data() {
        QTest::addColumn<OptText>("code");
        QTest::addColumn<OptText>("message");
        QTest::addColumn<QString>("shown");
        const QString fb = QStringLiteral("Dự phòng");
        // For these two codes the fallback wins even though a message is present.
        QTest::newRow("network") << OptText{"NETWORK_ERROR"} << OptText{"Mất kết nối"} << fb;
        QTest::newRow("rpc") << OptText{"RPC_ERROR"} << OptText{"Gửi đơn thất bại"} << fb;
        QTest::newRow("rate limited") << OptText{"RATE_LIMITED"} << OptText{} << "Bạn thao tác quá nhanh. Vui lòng đợi một lát rồi thử lại.";
        QTest::newRow("table gone") << OptText{"TABLE_NOT_FOUND"} << OptText{} << "Bàn đã chọn không còn hợp lệ. Vui lòng chọn lại bàn.";
        // The guest's own text for a known code takes precedence over the server's message, here
        // "khác".
        QTest::newRow("locked") << OptText{"CHANNEL_LOCKED"} << OptText{"khác"}
                                << "Quán tạm ngừng nhận đơn qua mã QR này do có lượt quét bất thường. Vui lòng gọi nhân viên để được hỗ trợ.";
        QTest::newRow("server text kept, trimmed")
            << OptText{"INVALID_ITEMS"} << OptText{"  Có món hoặc số lượng không hợp lệ (tối đa 99 mỗi món). Vui lòng kiểm tra lại. "}
            << "Có món hoặc số lượng không hợp lệ (tối đa 99 mỗi món). Vui lòng kiểm tra lại.";
        // This row and the next pin the limit from both sides: 160 characters pass unchanged, 161
        // give the fallback.
        QTest::newRow("160 characters kept") << OptText{"X"} << OptText{QString(160, QLatin1Char('a'))} << QString(160, QLatin1Char('a'));
        QTest::newRow("161 characters replaced") << OptText{"X"} << OptText{QString(161, QLatin1Char('a'))} << fb;
        QTest::newRow("an exception text replaced") << OptText{"X"} << OptText{"Exception: boom"} << fb;
        QTest::newRow("no message") << OptText{"X"} << OptText{} << fb;
    }
    void guestTexts() {
        QFETCH(OptText, code);
        QFETCH(OptText, message);
        QFETCH(QString, shown);
        QCOMPARE(CustomerQrOrderScreen::errText(code, message, QStringLiteral("Dự phòng")), shown);
    }

    void lineKeys_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("same");
        using Tops = QList<QPair<QString, qint64>>;
        const auto key = [](const Tops &t, const QString &note) { return CustomerQrOrderScreen::lineKey("p1", t, note); };
        // The only row against a literal, so it pins the format: a JSON array of product, toppings
        // and note. The other rows compare two computed keys and would not notice a changed
        // layout.
        QTest::newRow("plain form") << key({}, {}) << QString(R"(["p1",[],""])") << true;
        QTest::newRow("note blanks do not count") << key({}, " ít đá ") << key({}, "ít đá") << true;
        // A topping with count 0 must give the same key as no topping, or equal order lines would
        // be kept apart.
        QTest::newRow("a zero count is no topping") << key({{"t1", 0}}, {}) << key({}, {}) << true;
        QTest::newRow("another count") << key({{"t1", 1}}, {}) << key({{"t1", 2}}, {}) << false;
        QTest::newRow("a note") << key({}, "ít đá") << key({}, {}) << false;
    }
    void lineKeys() {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, same);
        QCOMPARE(a == b, same);
    }
};

// The macro supplies main() with the application object that widgets need. The moc include after
// it is required because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestCustomerQrTracking)
#include "test_customer_qr_tracking.moc"
