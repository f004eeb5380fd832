// The assistant's chat as a person uses it against the local back end: a cashier of a store that
// sold asks for today's revenue with and without marks and for the best sellers, and reads the
// store's own completed sales only; a member without the report right is told which right is
// missing. Pictures go to build/screens.
#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "features/ai_assistant/providers/tulix_chat_provider.h"
#include "features/ai_assistant/services/tulix_ai_service.h"
#include "features/ai_assistant/services/tulix_read_only_data_service.h"
#include "features/ai_assistant/screens/tulix_chat_screen.h"
#include "tests/e2e/e2e_shop.h"
#include "tests/e2e/e2e_support.h"
#include "tests/e2e/e2e_token_clients.h"
#include "tests/support/backend/test_http_client.h"
#include "tests/support/pg/pg_fixture.h"
#include "tests/support/pg/pg_session.h"
#include "tests/support/widgets/press.h"
#include "tests/support/widgets/save_screen.h"

using namespace e2e;
using namespace Qt::StringLiterals;

// Sells a small, fixed set of orders in store A, then questions the assistant at three levels:
// through the chat screen, through the answer and data services, and with raw requests to the
// function behind them. initTestCase makes the people, stores and sales once through the shared
// Shop, and the expected answers are worked out from those sales. The slots share one database.
// Bulk orders are therefore dated in 2020, and scripted replies are inserted right before the
// question they are meant for. Each slot signs in its own client, so the rights of the person
// asking apply to what is read.
class TestE2eAssistant : public QObject {
    Q_OBJECT
    Shop m_shop;
    // Filled by m_shop.start through the pointers passed in initTestCase; before that they hold no
    // usable id.
    PgFixture::Account m_owner, m_cashier, m_waiter, m_ownerB;
    PgFixture::Store m_store, m_storeB;

    // Returns the first value of the result as text. The inserts end in RETURNING id::text so that
    // a new row's id comes back this way.
    QString text(const QString &sql, const QVariantList &params = {}) const {
        return m_shop.db->exec(sql, params).scalar().toString();
    }
    // No time is given, so the table's default dates the order, and the chat counts it as today's.
    // The total is written as passed, so the caller keeps it equal to the sum of the lines.
    QString order(const QString &storeId, const QString &status, qint64 total) const {
        return text(u"INSERT INTO orders (store_id, status, total_amount) VALUES ($1, $2, $3) RETURNING id::text"_s,
                    {storeId, status, total});
    }
    void line(const QString &orderId, const QString &storeId, const QString &productId, const QString &name, int qty,
              qint64 price) const {
        // The subtotal is worked out here: 2 pieces at 25000 give 50000. The product's name is
        // stored in the line next to its id.
        m_shop.db->exec(u"INSERT INTO order_items (order_id, store_id, product_id, product_name, quantity, unit_price, subtotal) "
                   "VALUES ($1, $2, $3, $4, $5, $6, $7)"_s,
                   {orderId, storeId, productId, name, qty, price, qty * price});
    }

    // The chat of `who` in store A, on the screen a person sees.
    struct Chat {
        // Declared before the screen so that it is destroyed after it: the notifier and the
        // service behind the screen hold plain pointers to this client.
        std::shared_ptr<SupabaseClient> client;
        std::unique_ptr<TulixChatScreen> screen;
    };
    Chat chatFor(const PgFixture::Account &who, const QString &name) {
        Chat chat;
        chat.client = m_shop.clientFor(who, m_store.id);
        // Refused sign-in: the chat goes back without a screen, so callers check chat.screen
        // before they use it.
        if (!chat.client) return chat;
        TulixChatNotifier::Deps deps;
        // Copies for the function below, which the notifier calls after this method has returned
        // and `who` may be gone.
        const QString userId = who.id;
        const QString storeId = m_store.id;
        deps.session = [userId, storeId, name] {
            return std::optional<TulixAsker>(TulixAsker{userId, name, storeId, u"Quán Mây"_s, false});
        };
        // A plain pointer, also given to the service. Returning the Chat moves only the shared
        // pointer, so the client keeps its address.
        deps.client = chat.client.get();
        deps.service = std::make_shared<TulixAiService>(chat.client.get());
        chat.screen = std::make_unique<TulixChatScreen>(nullptr, std::make_unique<TulixChatNotifier>(std::move(deps)));
        chat.screen->resize(480, 720);
        chat.screen->show();
        return chat;
    }

    // Types the question and presses send, as a person would.
    static void type(Chat &chat, const QString &question) {
        chat.screen->input()->setText(question);
        PRESS(chat.screen->sendButton());
    }
    // The answer shown once the question sent after `before` messages is answered.
    static QString answerAfter(Chat &chat, qsizetype before) {
        // One question adds two messages, the question and its answer. With 0 messages before, it
        // waits for 2, and the last must be completed, as an answer still in progress counts too.
        const auto done = [&] {
            const auto &m = chat.screen->notifier()->messages();
            return m.size() == before + 2 && m.last().status == TulixMessage::Status::completed;
        };
        // The wait keeps the event loop running, which the requests need. After 20 seconds a
        // readable text comes back, so the caller's comparison fails and shows the reason.
        if (!QTest::qWaitFor(done, 20000)) return u"(no answer)"_s;
        // The message list can be complete before its label exists, so the pending events run
        // first.
        settlePendingEvents();
        const QList<QLabel *> answers = chat.screen->findChildren<QLabel *>(u"tulixAnswer"_s);
        // The screen keeps earlier answers, so the last label found is the new one.
        return answers.isEmpty() ? QString() : answers.last()->text();
    }

private slots:
    void initTestCase() {
        installTheme();
        // Returns an error text, empty on success. Stores and members refer to people and stores
        // by the names written here, so a changed name has to be changed in every place.
        const QString failed = m_shop.start({.people = {{u"Chủ Hoa"_s, &m_owner},
                                                         {u"Thu ngân Lan"_s, &m_cashier},
                                                         {u"Phục vụ Tâm"_s, &m_waiter},
                                                         {u"Chủ B"_s, &m_ownerB}},
                                             .stores = {{u"Chủ Hoa"_s, u"Quán Mây"_s, &m_store}, {u"Chủ B"_s, u"Quán B"_s, &m_storeB}},
                                             .members = {{u"Quán Mây"_s, u"Thu ngân Lan"_s, u"Thu ngân"_s},
                                                         {u"Quán Mây"_s, u"Phục vụ Tâm"_s, u"Phục vụ"_s}}});
        QVERIFY2(failed.isEmpty(), qPrintable(failed));

        const QString coffee = text(u"INSERT INTO products (store_id, name, sell_price) VALUES ($1, 'Cà phê sữa', 25000) RETURNING id::text"_s, {m_store.id});
        const QString tea = text(u"INSERT INTO products (store_id, name, sell_price) VALUES ($1, 'Trà đào', 30000) RETURNING id::text"_s, {m_store.id});
        // Two coffees at 25000 and two teas at 30000 make 110000. With the second order of three
        // coffees, 75000, the day stands at 185000 from 2 orders.
        const QString first = order(m_store.id, u"completed"_s, 110000);
        line(first, m_store.id, coffee, u"Cà phê sữa"_s, 2, 25000);
        line(first, m_store.id, tea, u"Trà đào"_s, 2, 30000);
        const QString second = order(m_store.id, u"completed"_s, 75000);
        line(second, m_store.id, coffee, u"Cà phê sữa"_s, 3, 25000);
        // Must not count. Its 30 teas would lift tea from 2 to 32 and make it the best seller
        // instead of coffee with 5.
        const QString cancelled = order(m_store.id, u"cancelled"_s, 900000);
        line(cancelled, m_store.id, tea, u"Trà đào"_s, 30, 30000);
        // Another store's sale, large enough to be obvious in any figure it leaked into.
        order(m_storeB.id, u"completed"_s, 5000000);
    }

    void cleanupTestCase() {
        m_shop.stop();
    }

    // Stands among the slots but isn't run as a test: Qt Test calls only slots that return nothing
    // and take no arguments.
    static QString ask(Chat &chat, const QString &question) {
        // Counted before sending, because answerAfter waits for exactly two messages more than
        // this.
        const qsizetype before = chat.screen->notifier()->messages().size();
        type(chat, question);
        // A failed check inside a helper leaves only that helper. Without this look at the test's
        // state, the full 20 seconds would pass waiting for a question that was never sent.
        if (QTest::currentTestFailed()) return u"(not sent)"_s;
        return answerAfter(chat, before);
    }

    void cashierReadsTodaysRevenue() {
        Chat chat = chatFor(m_cashier, u"Thu ngân Lan"_s);
        QVERIFY(chat.screen);
        // The average is 185000 / 2 = 92500. The shop sold nothing yesterday, hence the sentence
        // about the missing comparison.
        const QString expected = u"Hôm nay Quán Mây đạt 185.000đ từ 2 đơn hoàn thành, trung bình 92.500đ/đơn. Chưa có "
                                 "doanh thu cùng giờ hôm qua để so sánh."_s;
        QCOMPARE(ask(chat, u"doanh thu hôm nay"_s), expected);
        QVERIFY(!chat.screen->findChildren<QPushButton *>(u"tulixChip"_s).isEmpty());
        // Typed without marks, the question must be understood the same way and give the very same
        // text.
        QCOMPARE(ask(chat, u"doanh thu hom nay"_s), expected);
        QVERIFY(!saveScreen(chat.screen.get(), u"assistant_revenue_today"_s).isEmpty());

        const QString best = ask(chat, u"món nào bán chạy nhất tuần này"_s);
        QVERIFY2(best.startsWith(u"Món bán chạy — Tuần này"_s), qPrintable(best));
        // Coffee is 2 + 3 = 5 pieces, 125000, and tea 2 pieces, 60000. Only start and end are
        // compared; what stands between them is left open.
        QVERIFY2(best.endsWith(u" của Quán Mây: Cà phê sữa (5 món, 125.000đ); Trà đào (2 món, 60.000đ). Tổng hợp từ 2 đơn "
                               "hoàn thành."_s),
                 qPrintable(best));
        QVERIFY(!saveScreen(chat.screen.get(), u"assistant_best_sellers"_s).isEmpty());
    }

    // An advice question reaches the stand-in with the store's facts; when it gives nothing, the
    // facts themselves are shown.
    void adviceQuestionUsesTheStoresFacts() {
        Chat chat = chatFor(m_cashier, u"Thu ngân Lan"_s);
        QVERIFY(chat.screen);
        const QString advice = ask(chat, u"tháng này quán làm ăn ra sao"_s);
        QVERIFY2(advice.startsWith(u"Bé Tulix xem số liệu Tháng này"_s), qPrintable(advice));
        QVERIFY2(advice.endsWith(u": doanh thu 185.000đ từ 2 đơn; món bán chạy nhất là Cà phê sữa."_s), qPrintable(advice));
        QVERIFY(!saveScreen(chat.screen.get(), u"assistant_advice"_s).isEmpty());

        m_shop.db->exec(u"INSERT INTO app_private.tulix_scripted_replies (kind, answer) VALUES ('empty', NULL)"_s);
        const QString fallback = ask(chat, u"tháng này quán làm ăn ra sao"_s);
        QVERIFY2(fallback.startsWith(u"Tháng này"_s), qPrintable(fallback));
        QVERIFY2(fallback.endsWith(u": doanh thu 185.000đ từ 2 đơn. Món bán chạy: Cà phê sữa (5 món, 125.000đ); Trà đào (2 "
                                   "món, 60.000đ).\nBé Tulix chưa phân tích được câu này lúc này ạ."_s),
                 qPrintable(fallback));
        QVERIFY(!saveScreen(chat.screen.get(), u"assistant_advice_fallback"_s).isEmpty());
        // The question was asked twice but gives one row of this mode, so only one of the two
        // answers was logged as log_only.
        QCOMPARE(m_shop.db->exec(u"SELECT count(*) FROM tulix_answer_logs WHERE store_id = $1 AND mode = 'log_only' AND "
                            "question = 'tháng này quán làm ăn ra sao'"_s, {m_store.id}).scalar().toInteger(), 1);
    }

    // The form of address follows the person; a rating lands only on the person's own answer.
    void formOfAddressAndRatings() {
        // These two pointers must live as long as the services below, which are given only the
        // plain pointers.
        const std::shared_ptr<SupabaseClient> cashier = m_shop.clientFor(m_cashier, m_store.id);
        const std::shared_ptr<SupabaseClient> waiter = m_shop.clientFor(m_waiter, m_store.id);
        QVERIFY(cashier && waiter);
        TulixAiService mine(cashier.get()), theirs(waiter.get());
        // Waits for a call and returns its value. It throws on an error or timeout, because
        // QVERIFY leaves with a plain return and can't be used in a function that gives back a
        // value.
        const auto done = [](auto task) {
            auto out = startTask(std::move(task));
            if (!waitDone(out, kTaskTimeoutMs) || out->error) throw std::runtime_error("call did not finish");
            return *out->value;
        };
        // ok with an empty key means that the read worked and no title is chosen; a failed read
        // must not look the same.
        QCOMPARE(done(mine.getXungHo()).ok, true);
        QVERIFY(!done(mine.getXungHo()).key);
        QVERIFY(done(mine.setXungHo(u"chi"_s)));
        QVERIFY(!done(mine.setXungHo(u"sếp"_s)));  // not a title: refused, the choice stays
        QCOMPARE(done(mine.getXungHo()).key, std::optional<QString>(u"chi"_s));
        // The waiter belongs to the same store, so this shows that the choice is kept per person
        // and not per store.
        QVERIFY(!done(theirs.getXungHo()).key);
        QVERIFY(done(mine.setXungHo(std::nullopt)));
        QVERIFY(!done(mine.getXungHo()).key);

        TulixAiService::AdviceExtras none;
        // Asked only to get a logged answer: its logId is what the ratings below refer to.
        const std::optional<TulixAiReply> answer =
            done(mine.advise(std::nullopt, std::nullopt, u"quán mình làm ăn sao"_s, m_store.id, none));
        QVERIFY(answer && answer->logId);
        // The waiter is a colleague in the same store, and that still gives no right to rate the
        // cashier's answer.
        QVERIFY(!done(theirs.rate(*answer->logId, false, u"không đúng"_s)));
        QVERIFY(!done(mine.rate(*answer->logId, false, QString(301, u'x'))));  // over 300: refused, not cut
        // Two blanks and 298 letters are 300 characters, just within the limit. The row then holds
        // 298, so the blanks are cut before saving, and false is stored as "down".
        QVERIFY(done(mine.rate(*answer->logId, false, u"  "_s + QString(298, u'x'))));
        QCOMPARE(text(u"SELECT rating || '|' || length(rating_reason) FROM tulix_answer_logs WHERE id = $1"_s, {*answer->logId}),
                 u"down|298"_s);
        QVERIFY(done(mine.rate(*answer->logId, true, QString())));  // a second rating replaces the first

        // Feedback makes a row of its own, and the query below picks the newest one of that mode.
        QVERIFY(done(mine.feedback(m_store.id, u"quán mình làm ăn sao"_s, true, answer->answer, u"hay"_s, u"tulix_tu_van"_s)));
        QCOMPARE(text(u"SELECT rating || '|' || rating_reason || '|' || tool FROM tulix_answer_logs WHERE store_id = $1 AND "
                      "mode = 'feedback' ORDER BY created_at DESC LIMIT 1"_s, {m_store.id}),
                 u"up|hay|tulix_tu_van"_s);
    }

    // The answer service against the shipped stand-in and the replies a test scripts.
    void serviceAgainstTheStandIn() {
        const std::shared_ptr<SupabaseClient> client = m_shop.clientFor(m_cashier, m_store.id);
        QVERIFY(client);
        TulixAiService service(client.get());
        const auto advise = [&](const QString &question) -> std::optional<TulixAiReply> {
            TulixAiService::AdviceExtras extras;
            // The same figures as the shop's real day, but given by hand and without a best
            // seller. The expected answer therefore ends after the orders.
            extras.facts = JsonObject{{u"period"_s, u"Hôm nay"_s}, {u"revenue"_s, 185000}, {u"orders"_s, 2}};
            auto out = startTask(service.advise(std::nullopt, std::nullopt, question, m_store.id, extras));
            // An unfinished call returns a marker, not an empty value. An empty value is the
            // expected result of several cases below, and a hanging call would otherwise pass as
            // one of them.
            if (!waitDone(out, 40000) || out->error) return TulixAiReply{u"(unfinished)"_s, {}, false, false};
            return *out->value;
        };
        const std::optional<TulixAiReply> plain = advise(u"quán mình làm ăn sao"_s);
        QVERIFY(plain);
        QCOMPARE(plain->answer, u"Bé Tulix xem số liệu Hôm nay: doanh thu 185.000đ từ 2 đơn."_s);
        QVERIFY(plain->logId);
        QVERIFY(!plain->blocked);
        // The log entry must name the asker, the store and the mode, since ratings are allowed by
        // whose answer it is.
        QCOMPARE(text(u"SELECT user_id::text || '|' || store_id::text || '|' || mode FROM tulix_answer_logs WHERE id = $1"_s,
                      {*plain->logId}),
                 m_cashier.id + u'|' + m_store.id + u"|advice"_s);

        // Puts one reply in place for the next question, so each case below inserts its row and
        // then asks.
        const auto script = [&](const QString &kind, const QString &answer, int delayMs = 0) {
            m_shop.db->exec(u"INSERT INTO app_private.tulix_scripted_replies (kind, answer, delay_ms) VALUES ($1, $2, $3)"_s,
                       {kind, answer, delayMs});
        };
        script(u"refusal"_s, u"Bé Tulix không trả lời câu này."_s);
        const auto refused = advise(u"q1"_s);
        // A refusal is still a reply, with its flag set; only an empty or unreadable one gives no
        // value at all.
        QVERIFY(refused && refused->blocked);
        script(u"cached"_s, u"Đã có sẵn."_s);
        const auto cached = advise(u"q2"_s);
        QVERIFY(cached && cached->cached && !cached->blocked);
        script(u"empty"_s, QString());
        QVERIFY(!advise(u"q3"_s));
        script(u"text"_s, u"không phải JSON"_s);
        // Plain text where JSON is expected counts as no answer, so the chat can fall back to the
        // facts.
        QVERIFY(!advise(u"q4"_s));
        // The reply would come after 25 seconds, but the service gives up at 20. Returning in
        // under 24 shows that it didn't wait for the late reply.
        script(u"delay"_s, QString(), 25000);
        QElapsedTimer waited;
        waited.start();
        QVERIFY(!advise(u"q5"_s));  // no answer within 20 s
        QVERIFY(waited.elapsed() < 24000);
    }

    // What the function refuses, as raw requests.
    void functionRefusals() {
        TestHttpClient http(m_shop.backend->baseUrl());
        const QString path = u"/supabase/functions/v1/tulix-chat"_s;
        // The valid request. Each case below copies it and spoils one thing, so a refusal can be
        // put down to that change.
        const QJsonObject ok{{"store_id", m_store.id}, {"question", "q"}, {"mode", "log_only"}, {"chunk_ids", QJsonArray()}};
        const auto bearer = [](const QString &token) {
            return TestHttpClient::Headers{{"Authorization", "Bearer " + token.toUtf8()}};
        };
        // The anonymous key is a well-formed token but belongs to no person, so the answer is 401
        // and not 403.
        QCOMPARE(http.postJson(path, ok, bearer(m_shop.backend->anonKey())).status, 401);
        auto token = startTask(requestStoreToken(m_shop.backend->baseUrl(), m_cashier, m_store.id));
        QVERIFY(waitDone(token, kTaskTimeoutMs) && !token->error);
        const TestHttpClient::Headers member = bearer(*token->value);
        // The reference call: it shows that the request itself is right, so the refusals after it
        // come from what was changed.
        QCOMPARE(http.postJson(path, ok, member).status, 200);
        QJsonObject other = ok;
        other.insert("store_id", m_storeB.id);
        // The token is for store A and the request names store B: the person is known but not
        // allowed, hence 403.
        QCOMPARE(http.postJson(path, other, member).status, 403);
        QJsonObject badMode = ok;
        badMode.insert("mode", "chat");
        QCOMPARE(http.postJson(path, badMode, member).status, 400);
        QJsonObject longQuestion = ok;
        longQuestion.insert("question", QString(501, u'a'));
        QCOMPARE(http.postJson(path, longQuestion, member).status, 400);
        QJsonObject longAnswer = ok;
        // Uses the mode that carries an answer, which at 8001 characters is too long.
        longAnswer.insert("mode", "transcript");
        longAnswer.insert("answer", QString(8001, u'a'));
        QCOMPARE(http.postJson(path, longAnswer, member).status, 400);
        QJsonObject huge = ok;
        huge.insert("facts", QJsonObject{{"x", QString(70000, u'a')}});
        QCOMPARE(http.postJson(path, huge, member).status, 400);
        // The spoiled requests that keep question and mode would show up here if they were logged
        // before being refused.
        const qint64 rows = m_shop.db->exec(u"SELECT count(*) FROM tulix_answer_logs WHERE store_id = $1 AND mode = 'log_only' AND question = 'q'"_s,
                                       {m_store.id}).scalar().toInteger();
        QCOMPARE(rows, 1);  // only the accepted call is logged
    }

    // The readers with the cashier's token: a day of 2,500 completed orders read in pages, their
    // lines by 100 orders, toppings listed and raw materials left out, 1,200 more products, and
    // neither other statuses nor store B counted.
    void readersPageThroughLargeStores() {
        const std::shared_ptr<SupabaseClient> client = m_shop.clientFor(m_cashier, m_store.id);
        QVERIFY(client);
        // Long past, so these orders stay out of the "today", "this week" and "this month" figures
        // of the chat slots.
        const QString at = u"2020-01-15 03:00:00+00"_s;
        const QString milk = text(u"INSERT INTO products (store_id, name, sell_price) VALUES ($1, 'Bánh flan', 15000) RETURNING id::text"_s, {m_store.id});
        const QString pearl = text(u"INSERT INTO products (store_id, name, sell_price, is_topping) VALUES ($1, 'Trân châu', 5000, true) RETURNING id::text"_s, {m_store.id});
        // A stock of 1 against a minimum of 5 makes this one count as low, though it must never
        // show among the sold products.
        const QString sugar = text(u"INSERT INTO products (store_id, name, is_raw_material, stock_qty, min_stock) VALUES ($1, 'Đường', true, 1, 5) RETURNING id::text"_s, {m_store.id});
        // 2500 orders of 10000 each give the expected revenue of 25,000,000. A reader that stopped
        // after one page would come out lower.
        m_shop.db->exec(u"INSERT INTO orders (store_id, status, total_amount, created_at) SELECT $1, 'completed', 10000, $2::timestamptz "
                   "FROM generate_series(1, 2500)"_s, {m_store.id, at});
        m_shop.db->exec(u"INSERT INTO orders (store_id, status, total_amount, created_at) SELECT $1, 'cancelled', 99000, $2::timestamptz "
                   "FROM generate_series(1, 20)"_s, {m_store.id, at});
        m_shop.db->exec(u"INSERT INTO orders (store_id, status, total_amount, created_at) VALUES ($1, 'completed', 777000, $2::timestamptz)"_s,
                   {m_storeB.id, at});
        // Gives each of store A's orders at that time one line per product, the 20 cancelled ones
        // too: 2520 orders, 7560 lines. The expected quantity of 2500 therefore shows that lines
        // of cancelled orders are left out.
        m_shop.db->exec(u"INSERT INTO order_items (order_id, store_id, product_id, product_name, quantity, unit_price, subtotal) "
                   "SELECT o.id, o.store_id, p.id, p.name, 1, p.sell_price, coalesce(p.sell_price, 0) FROM orders o "
                   "CROSS JOIN (VALUES ($2::uuid), ($3::uuid), ($4::uuid)) AS v(pid) JOIN products p ON p.id = v.pid "
                   "WHERE o.store_id = $1 AND o.created_at = $5::timestamptz"_s,
                   {m_store.id, milk, pearl, sugar, at});
        // Stock 0 against a minimum of 1 puts all 1200 in the low-stock list, and none of them is
        // ever sold.
        m_shop.db->exec(u"INSERT INTO products (store_id, name, sell_price, stock_qty, min_stock) "
                   "SELECT $1, 'Món ' || i, 1000, 0, 1 FROM generate_series(1, 1200) i"_s, {m_store.id});

        TulixReadOnlyDataService service(client.get());
        TulixPeriodRange day;
        // Local midnight to local midnight, with the day before as the comparison period. That day
        // has no orders.
        day.from = QDateTime(QDate(2020, 1, 15), QTime(0, 0), Qt::LocalTime);
        day.to = day.from.addDays(1);
        day.prevFrom = day.from.addDays(-1);
        day.prevTo = day.from;
        auto summary = startTask(service.getRevenueSummary(m_store.id, day));
        QVERIFY(waitDone(summary, 60000) && !summary->error);
        QCOMPARE(summary->value->orderCount, 2500);
        QCOMPARE(summary->value->revenue, 25000000);
        QCOMPARE(summary->value->hourTotals[10], 25000000);  // 03:00 UTC is 10 o'clock in Vietnam

        auto perf = startTask(service.getProductPerformance(m_store.id, day, 10));
        QVERIFY(waitDone(perf, 60000) && !perf->error);
        QCOMPARE(perf->value->orderCount, 2500);
        QCOMPARE(perf->value->top.first().name, u"Bánh flan"_s);
        // Flan and pearls both reach 2500 pieces, one per completed order, yet flan has to come
        // first: it brought 37,500,000 against 12,500,000.
        QCOMPARE(perf->value->top.first().qty, Decimal(2500));
        QCOMPARE(perf->value->top.at(1).name, u"Trân châu"_s);
        QCOMPARE(perf->value->top.at(1).category, u"Topping"_s);
        for (const TulixProductMetric &m : perf->value->all) QVERIFY(m.name != u"Đường");
        // More than 1200 is only possible when products without a sale are in the list too, so
        // this also checks that the product list is read to its end.
        QVERIFY(perf->value->all.size() > 1200);
        QCOMPARE(perf->value->byDaypart[0].size(), 1);  // the topping and the raw material never show

        auto low = startTask(service.getLowStock(m_store.id));
        QVERIFY(waitDone(low, 60000) && !low->error);
        // The 1200 products and the sugar make 1201. It is a lower bound, because other products
        // of the store may count as low as well.
        QVERIFY(low->value->size() >= 1201);
    }

    void memberWithoutReportIsToldWhy() {
        Chat chat = chatFor(m_waiter, u"Phục vụ Tâm"_s);
        QVERIFY(chat.screen);
        // The same question that gives the cashier the figures. The person is addressed by the
        // last word of the name, so "Phục vụ Tâm" becomes "Tâm", and no number may appear.
        QCOMPARE(ask(chat, u"doanh thu hôm nay"_s),
                 u"Bé Tulix chưa xem được số liệu Báo cáo vì tài khoản của Anh/Chị Tâm chưa được mở mục này trong app. "
                 "Anh/Chị Tâm nhờ chủ quán hoặc quản lý xem giúp, hoặc xin cấp quyền nhé ạ."_s);
        QVERIFY(!saveScreen(chat.screen.get(), u"assistant_no_report_right"_s).isEmpty());
    }
};

// As the class is declared in this source file, its generated moc code is included right after the
// main function.
MELVORA_BACKEND_WIDGET_TEST_MAIN(TestE2eAssistant)
#include "test_e2e_assistant.moc"
