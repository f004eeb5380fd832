// Questions to the assistant through the chat's send path, the reply router, the shipped help pack
// and the back end's stand-in answer engine, on a small shop of two branches in one chain: each
// question is checked for the route that answered it and for what went to the answer service,
// figures included, which count the asking branch's rows only and, for a cashier, their own.
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include "core/services/qt_http_client.h"
#include "features/ai_assistant/help/tulix_help_repository.h"
#include "features/ai_assistant/providers/tulix_chat_provider.h"
#include "features/ai_assistant/providers/tulix_topic_tests.h"
#include "features/ai_assistant/services/tulix_ai_service.h"
#include "tests/e2e/e2e_shop_rows.h"
#include "tests/e2e/e2e_shop.h"
#include "tests/e2e/e2e_support.h"
#include "tests/e2e/e2e_token_clients.h"
#include "tests/support/http/recording_http_client.h"
#include "tests/support/pg/pg_fixture.h"
#include "tests/support/pg/pg_session.h"

using namespace e2e;
using namespace Qt::StringLiterals;

namespace {

// What one question ended in.
struct Turn {
    QString text;
    QString tool;                // the answer's source label
    std::optional<QJsonObject> body;  // the advice request sent for it, if any
    QString question() const { return body ? body->value(u"question"_s).toString() : QString(); }
    QStringList moduleKeys() const {
        return body ? body->value(u"modules"_s).toObject().keys() : QStringList{u"(no call)"_s};
    }
};

// `json` read as an object; `error` tells why it does not read.
QJsonObject objectOf(const QString &json, QString &error) {
    QJsonParseError parsed;
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8(), &parsed);
    if (parsed.error != QJsonParseError::NoError || !doc.isObject()) error = parsed.errorString() + u" in "_s + json;
    return doc.object();
}

QString compact(const QJsonValue &v) {
    return v.isObject() ? QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact)) : u"(none)"_s;
}

}  // namespace

class TestE2eTulixQuestions : public QObject {
    Q_OBJECT
    Shop m_shop;
    PgFixture::Account m_owner, m_cashier;
    PgFixture::Store m_store, m_branch;
    QDateTime m_today;  // when today's rows were written

    struct Chat {
        std::shared_ptr<RecordingHttpClient> transport;
        std::shared_ptr<SupabaseClient> client;
        std::unique_ptr<TulixChatNotifier> notifier;
    };

    Chat chatFor(const PgFixture::Account &who, const QString &name, bool owner) {
        Chat chat;
        chat.transport = std::make_shared<RecordingHttpClient>(std::make_shared<QtHttpClient>());
        chat.client = m_shop.clientFor(who, m_store.id, chat.transport);
        if (!chat.client) return chat;
        TulixChatNotifier::Deps deps;
        const QString userId = who.id;
        const QString storeId = m_store.id;
        deps.session = [userId, storeId, name, owner] {
            return std::optional<TulixAsker>(
                TulixAsker{userId, name, storeId, u"Quán Mây"_s, owner, owner ? u"owner"_s : u"cashier"_s});
        };
        SupabaseClient *client = chat.client.get();
        deps.client = client;
        deps.service = std::make_shared<TulixAiService>(client);
        deps.helpIndex = [client] { return tulixHelpIndexProvider(client); };
        chat.notifier = std::make_unique<TulixChatNotifier>(std::move(deps));
        return chat;
    }

    static Turn ask(Chat &chat, const QString &question) {
        const qsizetype sent = chat.transport->requests().size();
        const qsizetype before = chat.notifier->messages().size();
        chat.notifier->sendMessage(question);
        const auto done = [&] {
            const auto &m = chat.notifier->messages();
            return m.size() >= before + 2 && m.last().status == TulixMessage::Status::completed &&
                   !chat.notifier->busy();
        };
        Turn turn;
        if (!QTest::qWaitFor(done, 30000)) {
            turn.text = u"(no answer)"_s;
            return turn;
        }
        const TulixMessage &answer = chat.notifier->messages().last();
        turn.text = answer.text;
        if (answer.evidenceReference) turn.tool = answer.evidenceReference->value(u"tool_name"_s).toString();
        const QList<HttpRequest> &requests = chat.transport->requests();
        for (qsizetype i = sent; i < requests.size(); ++i) {
            if (!requests[i].url.path().endsWith(u"/tulix-chat"_s)) continue;
            const QJsonObject body = QJsonDocument::fromJson(requests[i].body).object();
            if (body.value(u"mode"_s).toString() == u"advice"_s) turn.body = body;
        }
        return turn;
    }

    QString text(const QString &sql, const QVariantList &params = {}) const {
        return m_shop.db->exec(sql, params).scalar().toString();
    }
    void order(const QString &productId, const QString &name, int qty, qint64 price, const QDateTime &at) const {
        const QString id = sale(*m_shop.db, m_store.id, at, qty * price);
        m_shop.db->exec(u"INSERT INTO order_items (order_id, store_id, product_id, product_name, quantity, unit_price, subtotal) "
                   "VALUES ($1, $2, $3, $4, $5, $6, $7)"_s,
                   {id, m_store.id, productId, name, qty, price, qty * price});
    }

private slots:
    void initTestCase() {
        // The second store is the shop's other branch, of the same owner and in one chain with it.
        const QString failed =
            m_shop.start({.people = {{u"Chủ Hoa"_s, &m_owner}, {u"Thu ngân Lan"_s, &m_cashier}},
                          .stores = {{u"Chủ Hoa"_s, u"Quán Mây"_s, &m_store}, {u"Chủ Hoa"_s, u"Quán Mây Quận 3"_s, &m_branch}},
                          .members = {{u"Quán Mây"_s, u"Thu ngân Lan"_s, u"Thu ngân"_s}}});
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        const QString chain = text(u"INSERT INTO store_chains (owner_user_id, name) VALUES ($1, 'Chuỗi Mây') RETURNING id::text"_s,
                                   {m_owner.id});
        QVERIFY(m_shop.db->exec(u"INSERT INTO store_chain_members (chain_id, store_id, added_at) VALUES "
                           "($1, $2, now() - interval '1 minute'), ($1, $3, now())"_s,
                           {chain, m_store.id, m_branch.id}).ok);
        // Attendance is switched on, and the cashier's role opens it.
        QVERIFY(m_shop.db->exec(u"UPDATE app_settings SET value = '[\"pos\",\"report\",\"finance\",\"kho\",\"chamcong\"]' "
                           "WHERE store_id = $1 AND key = 'module_config_v2'"_s, {m_store.id}).affected == 1);
        QVERIFY(m_shop.db->exec(u"UPDATE store_roles SET modules = '[\"pos\",\"ban\",\"report\",\"chamcong\"]' "
                           "WHERE store_id = $1 AND name = 'Thu ngân'"_s, {m_store.id}).affected == 1);

        // Two months of sales in each branch: today and last month, a discount and a cancelled
        // bill at the other branch, and the module rows in both.
        const QString coffee = text(u"INSERT INTO products (store_id, name, unit, sell_price, cost_price, stock_qty, min_stock) "
                                    "VALUES ($1, 'Cà phê sữa', 'ly', 25000, 12000, 3, 5) RETURNING id::text"_s, {m_store.id});
        QVERIFY(!text(u"INSERT INTO products (store_id, name, stock_qty, min_stock) VALUES ($1, 'Trà đào', 0, 2) "
                      "RETURNING id::text"_s, {m_branch.id}).isEmpty());
        const QDateTime today = m_today = earlierToday();
        const QDateTime lastMonth = sameTimeLastMonth(today);
        order(coffee, u"Cà phê sữa"_s, 2, 25000, today);
        order(coffee, u"Cà phê sữa"_s, 4, 25000, lastMonth);
        QVERIFY(!sale(*m_shop.db, m_branch.id, today, 120000, u"transfer"_s, u"completed"_s, 20000).isEmpty());
        QVERIFY(!sale(*m_shop.db, m_branch.id, today, 30000).isEmpty());
        QVERIFY(!sale(*m_shop.db, m_branch.id, today, 500000, u"cash"_s, u"cancelled"_s).isEmpty());
        QVERIFY(!sale(*m_shop.db, m_branch.id, lastMonth, 70000).isEmpty());
        QVERIFY(seedModuleRows(*m_shop.db, m_store.id, m_cashier.id, m_owner.id, today));
        QVERIFY(seedModuleRows(*m_shop.db, m_branch.id, m_cashier.id, m_owner.id, today));
        QVERIFY(m_shop.db->exec(u"INSERT INTO payment_settlements (store_id, total_amount, status, created_at) "
                           "VALUES ($1, 60000, 'completed', $2)"_s, {m_branch.id, utcText(today)}).ok);
    }

    void cleanupTestCase() {
        m_shop.stop();
    }

    // Each row: the question, the answer's source label (a prefix; none for a refusal or small
    // talk), the start of the answer, and the module facts that went to the answer service
    // ("(no call)" when nothing was asked of it).
    void ownerQuestions_data() {
        QTest::addColumn<QString>("question");
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("opening");
        QTest::addColumn<QStringList>("modules");
        const QStringList noCall{u"(no call)"_s};
        // The stand-in composes a help answer by naming the chunks it was given, best first.
        const QString help = u"Bé Tulix dựa vào các mục hướng dẫn: "_s;
        QTest::newRow("where revenue is, unmarked") << u"cach xem doanh thu o dau"_s << u"huong_dan"_s
                                                    << help + u"baocao-xem-doanh-thu"_s << noCall;
        QTest::newRow("a competitor's revenue")
            << u"doanh thu đối thủ bao nhiêu"_s << QString()
            << u"Bé Tulix không có và không chia sẻ số liệu của quán khác ạ."_s << noCall;
        // A stock question is a live figure; its topic is the stock module all the same.
        QTest::newRow("stock today") << u"tồn kho hôm nay còn bao nhiêu"_s << u"low_stock_read_only"_s << QString()
                                     << noCall;
        QTest::newRow("stock today, unmarked") << u"ton kho hom nay con bao nhieu"_s << u"low_stock_read_only"_s
                                               << QString() << noCall;
        // A count of cancelled bills is a figure question, not a how-to about cancelling.
        QTest::newRow("cancelled bills") << u"hôm nay có mấy bill bị hủy"_s << u"orders_summary_read_only"_s
                                         << u"Hôm nay Quán Mây"_s << noCall;
        QTest::newRow("how to create a branch") << u"cách tạo chi nhánh"_s << u"huong_dan"_s
                                                << help + u"chuoi-tao-chi-nhanh"_s << noCall;
        QTest::newRow("thanks") << u"cảm ơn nhé"_s << QString() << u"Dạ không có gì ạ! "_s << noCall;
    }
    void ownerQuestions() {
        QFETCH(QString, question);
        QFETCH(QString, tool);
        QFETCH(QString, opening);
        QFETCH(QStringList, modules);
        Chat chat = chatFor(m_owner, u"Chủ Hoa"_s, true);
        QVERIFY(chat.notifier);
        const Turn turn = ask(chat, question);
        QVERIFY2(tool.isEmpty() ? turn.tool.isEmpty() : turn.tool.startsWith(tool),
                 qPrintable(turn.tool + u" | "_s + turn.text));
        QVERIFY2(turn.text.startsWith(opening), qPrintable(turn.text));
        QCOMPARE(turn.moduleKeys(), modules);
    }

    // Each row: who asks, the question, the answer's source label, and the module facts and the
    // chain facts that went with it to the answer service ("" when none went). The branch holds
    // the same module rows as the shop, so a figure that counted them would come out doubled.
    void factsGoWithTheQuestion_data() {
        QTest::addColumn<bool>("owner");
        QTest::addColumn<QString>("question");
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("modules");
        QTest::addColumn<QString>("chain");
        const TulixPeriodRange month = tulixPeriodRange(TulixPeriod::thisMonth, Clock::nowLocal());
        const QString moduleAdvice = u"tulix_tu_van_so_lieu_module"_s;
        const QString period = uR"("period":"%1")"_s.arg(month.label);
        const QString periods = period + uR"(,"prev_period":"%1")"_s.arg(month.prevLabel);
        const QString finance =
            uR"("finance":{%1,"income":100000,"expense":3.01,"auto_income":100000,"prev_income":0,"prev_expense":0,)"
            R"("count":3,"top_expense":[{"name":"Khác","amount":2,"prev":0},{"name":"Điện","amount":1.01,"prev":0}],)"
            R"("top_income":[{"name":"Khác","amount":100000}],"expense_cash":2,"expense_bank":1.01})"_s.arg(periods);
        // The owner's open shift counts for "Nhân viên": the owner is no staff member.
        const QString staff =
            uR"("nhan_su":{%1,"self":false,"staff_count":2,"total_hours":1.5,"shifts":2,"open_now":1,"forgot_clock_out":0,)"
            R"("staff":[{"name":"Lan","shifts":1,"hours":1.5},{"name":"Nhân viên","shifts":1,"hours":0}],"payroll":[)"
            R"({"name":"Tháng 11","status":"approved","total":12500000.5,"from":"2026-11-01","to":"2026-11-30"},)"
            R"({"name":"Tháng 10","status":"paid","total":9000000,"from":"2026-10-01","to":"2026-10-31"}]})"_s.arg(period);
        QTest::newRow("costs and who worked most") << true << u"tháng này chi phí bao nhiêu và ai làm nhiều nhất"_s
                                                   << moduleAdvice << u"{%1,%2}"_s.arg(finance, staff) << QString();

        // Stock with its money values for the owner; coupon use from completed table settlements,
        // both spellings of the code as one.
        const QString stock =
            uR"("kho":{%1,"items":1,"stock_value":36000,"low_count":1,"out_count":0,)"
            R"("low":[{"name":"Cà phê sữa","qty":3,"min":5,"unit":"ly"}],"imports":0,"import_total":0,)"
            R"("top_suppliers":[],"losses":[]})"_s.arg(period);
        const QString promotions =
            uR"("khuyen_mai":{%1,"active":[{"code":"KM10","type":"percent","value":10}],"active_count":1,)"
            R"("used":[{"code":"KM10","times":2,"discount":15000}],"used_scope":"ban","orders":1,)"
            R"("orders_with_discount":0,"discount_total":0,"revenue":50000})"_s.arg(period);
        QTest::newRow("vouchers used") << true << u"voucher tháng này dùng bao nhiêu"_s << moduleAdvice
                                       << u"{%1,%2}"_s.arg(stock, promotions) << QString();

        // Each branch's figures as its own report counts them: its takings are its table
        // settlements once it has any, its bills, discounts and days come from its orders. The
        // weekdays only over a week or more.
        const bool weekdays = month.from.secsTo(month.to) / (24 * 3600) >= 7;
        const auto byWeekday = [&](int revenue) {
            if (!weekdays) return QString();
            QStringList days(7, u"0"_s);
            days[m_today.date().dayOfWeek() - 1] = QString::number(revenue);
            return uR"(,"by_weekday":[)"_s + days.join(u',') + u']';
        };
        const QString chain =
            uR"({"name":"Chuỗi Mây",%1,"stores":[)"
            R"({"name":"Quán Mây","revenue":180000,"orders":1,"prev_revenue":100000,"prev_orders":1,"discount":0,)"
            R"("current":true%2},)"
            R"({"name":"Quán Mây Quận 3","revenue":240000,"orders":2,"prev_revenue":70000,"prev_orders":1,)"
            R"("discount":20000%3}],"excluded":0})"_s.arg(periods, byWeekday(50000), byWeekday(150000));
        QTest::newRow("branches compared") << true << u"so sánh doanh thu các chi nhánh tháng này"_s
                                           << u"tulix_tu_van_so_lieu_chuoi"_s << QString() << chain;

        // A cashier sees only their own shifts, and no payroll.
        const QString own =
            uR"({"nhan_su":{%1,"self":true,"staff_count":1,"total_hours":1.5,"shifts":1,"open_now":0,)"
            R"("forgot_clock_out":0,"staff":[{"name":"Lan","shifts":1,"hours":1.5}]}})"_s.arg(period);
        QTest::newRow("a cashier's own hours") << false << u"tháng này tôi làm bao nhiêu giờ"_s << moduleAdvice << own
                                               << QString();
    }
    void factsGoWithTheQuestion() {
        QFETCH(bool, owner);
        QFETCH(QString, question);
        QFETCH(QString, tool);
        QFETCH(QString, modules);
        QFETCH(QString, chain);
        Chat chat = owner ? chatFor(m_owner, u"Chủ Hoa"_s, true) : chatFor(m_cashier, u"Thu ngân Lan"_s, false);
        QVERIFY(chat.notifier);
        const Turn turn = ask(chat, question);
        QVERIFY2(turn.tool == tool, qPrintable(turn.tool + u" | "_s + turn.text));
        QVERIFY2(turn.body, "no advice request was sent");
        for (const auto &[key, expected] : {std::pair{u"modules"_s, modules}, std::pair{u"chain"_s, chain}}) {
            const QJsonValue sent = turn.body->value(key);
            if (expected.isEmpty()) {
                QVERIFY2(sent.isUndefined(), qPrintable(key + u": "_s + compact(sent)));
                continue;
            }
            QString error;
            const QJsonObject want = objectOf(expected, error);
            QVERIFY2(error.isEmpty(), qPrintable(error));
            QVERIFY2(sent == want, qPrintable(key + u"\n sent: "_s + compact(sent) + u"\n want: "_s + compact(want)));
        }
    }

    void stockQuestionsAreAboutTheStockModule() {
        for (const QString &q : {u"tồn kho hôm nay còn bao nhiêu"_s, u"ton kho hom nay con bao nhieu"_s})
            QCOMPARE(tulixModuleTopics(q), QList<TulixModule>{TulixModule::kho});
    }

    void aCompetitorComparedWithOurShopIsNotRefused() {
        Chat chat = chatFor(m_owner, u"Chủ Hoa"_s, true);
        QVERIFY(chat.notifier);
        const Turn turn = ask(chat, u"doanh thu đối thủ bao nhiêu so với quán mình"_s);
        QVERIFY2(turn.tool != u"tulix_tu_choi"_s, qPrintable(turn.text));
        QVERIFY2(!turn.text.startsWith(u"Dạ, Bé Tulix không"_s), qPrintable(turn.text));
    }

    // A follow-up names only the new period; shorthand is spelled out before it is read.
    void followUpsAndShorthand() {
        Chat chat = chatFor(m_owner, u"Chủ Hoa"_s, true);
        QVERIFY(chat.notifier);
        const Turn month = ask(chat, u"doanh thu tháng này bao nhiêu"_s);
        QVERIFY2(month.text.contains(u"Tháng này"_s), qPrintable(month.tool + u" | "_s + month.text));
        QVERIFY(!month.tool.isEmpty());
        const Turn last = ask(chat, u"còn tháng trước?"_s);
        QCOMPARE(last.tool, month.tool);
        QVERIFY2(last.text.contains(u"Tháng trước"_s) && last.text.contains(u"100.000đ"_s), qPrintable(last.text));

        const Turn today = ask(chat, u"hnay bán đc bn"_s);
        QVERIFY2(today.text.contains(u"50.000đ"_s), qPrintable(today.tool + u" | "_s + today.text));
    }
};

QTEST_MAIN(TestE2eTulixQuestions)
#include "test_e2e_tulix_questions.moc"
