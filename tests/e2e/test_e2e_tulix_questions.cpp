// Questions to the assistant through the chat's send path, the reply router, the shipped help pack
// and the back end's stand-in answer engine, on a small shop: each question is checked for the
// route that answered it and for what went to the answer service.
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include "core/services/qt_http_client.h"
#include "features/ai_assistant/help/tulix_help_repository.h"
#include "features/ai_assistant/providers/tulix_chat_provider.h"
#include "features/ai_assistant/providers/tulix_topic_tests.h"
#include "features/ai_assistant/services/tulix_ai_service.h"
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

}  // namespace

class TestE2eTulixQuestions : public QObject {
    Q_OBJECT
    std::unique_ptr<BackendFixture> m_backend;
    std::unique_ptr<ScopedLogger> m_logger;
    std::unique_ptr<AppDevice> m_device;
    std::unique_ptr<PgSession> m_db;
    PgFixture::Account m_owner, m_cashier;
    PgFixture::Store m_store;

    struct Chat {
        std::shared_ptr<RecordingHttpClient> transport;
        std::shared_ptr<SupabaseClient> client;
        std::unique_ptr<TulixChatNotifier> notifier;
    };

    Chat chatFor(const PgFixture::Account &who, const QString &name, bool owner) {
        Chat chat;
        auto token = startTask(requestStoreToken(m_backend->baseUrl(), who, m_store.id));
        if (!waitDone(token, kTaskTimeoutMs) || token->error || token->value->isEmpty()) return chat;
        chat.transport = std::make_shared<RecordingHttpClient>(std::make_shared<QtHttpClient>());
        chat.client = std::make_shared<SupabaseClient>(m_device->services().settings().backendBaseUrl(),
                                                       m_backend->anonKey(), chat.transport);
        chat.client->setAuthorizationBearer(*token->value);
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
        return m_db->exec(sql, params).scalar().toString();
    }
    void order(const QString &productId, const QString &name, int qty, qint64 price, const QDateTime &at) const {
        const QString id = text(u"INSERT INTO orders (store_id, status, total_amount, created_at) VALUES "
                                "($1, 'completed', $2, $3) RETURNING id::text"_s,
                                {m_store.id, qty * price, at.toUTC().toString(Qt::ISODate)});
        m_db->exec(u"INSERT INTO order_items (order_id, store_id, product_id, product_name, quantity, unit_price, subtotal) "
                   "VALUES ($1, $2, $3, $4, $5, $6, $7)"_s,
                   {id, m_store.id, productId, name, qty, price, qty * price});
    }

private slots:
    void initTestCase() {
        m_backend = std::make_unique<BackendFixture>();
        QVERIFY2(m_backend->isReady(), qPrintable(m_backend->error()));
        m_logger = std::make_unique<ScopedLogger>();
        m_db = std::make_unique<PgSession>(m_backend->conninfo());
        PgFixture fixture(*m_db);
        m_owner = fixture.account(u"Chủ Hoa"_s);
        m_cashier = fixture.account(u"Thu ngân Lan"_s);
        m_store = fixture.store(m_owner, u"Quán Mây"_s);
        QVERIFY(m_store.ok());
        QVERIFY(fixture.addMember(m_store, m_cashier, u"Thu ngân"_s));
        m_device = std::make_unique<AppDevice>(*m_backend);
        m_device->start();

        // Two months of sales: today, earlier this month and last month.
        const QString coffee = text(u"INSERT INTO products (store_id, name, sell_price) VALUES ($1, 'Cà phê sữa', 25000) "
                                    "RETURNING id::text"_s, {m_store.id});
        const QDateTime now = QDateTime::currentDateTime();
        // Half way through today so far: today and this month in Vietnam time.
        const QDateTime today = QDateTime(now.date(), QTime(0, 0)).addSecs(now.time().msecsSinceStartOfDay() / 2000);
        order(coffee, u"Cà phê sữa"_s, 2, 25000, today);
        const QDate firstOfMonth(now.date().year(), now.date().month(), 1);
        order(coffee, u"Cà phê sữa"_s, 4, 25000, QDateTime(firstOfMonth.addMonths(-1).addDays(9), QTime(10, 0)));
    }

    void cleanupTestCase() {
        m_device.reset();
        m_db.reset();
        m_logger.reset();
        m_backend.reset();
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
