/*
 * Drives ChainRepository through a SupabaseClient whose HTTP side is scripted, and feeds the
 * record readers JSON directly. A call's reply first passes the envelope check, which ends in a
 * ChainException carrying a code when the function refuses; what passes is then read into records,
 * where a field of the wrong type ends in an AppException. The tests keep these two kinds of
 * failure apart throughout. The HTTP client, the Supabase client and the repository are shared
 * members rebuilt before every test run, so replies and recorded requests start empty.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include "core/repositories/chain_repository.h"
#include "core/services/supabase_client.h"
#include "tests/support/http/scripted_http_client.h"
#include "tests/support/http/task_outcome.h"

namespace {

// A path without host, since it is compared with the path of the request's URL and also serves as
// the key for scripted replies.
const QString kRpc = QStringLiteral("/rest/v1/rpc/");

// Rethrowing is the way to get at the type behind an exception_ptr. A refusal gives its code;
// anything else gives a marker that no server code equals. The pointer must not be null, so a
// success has to be ruled out first.
QString codeOf(const std::exception_ptr &error) {
    try {
        std::rethrow_exception(error);
    } catch (const ChainException &e) {
        return e.code();
    } catch (...) {
        return QStringLiteral("<not a refusal>");
    }
}

// Text that does not parse, or is not an object, gives an empty object here, so a typo in a
// literal shows up as default values and not as a parse error.
QJsonObject parse(const char *json) { return QJsonDocument::fromJson(QByteArray(json)).object(); }

}  // namespace

// The chain records as read from the functions' replies, the refusal texts, and the envelope
// every call goes through.
class TestChainRepository : public QObject {
    Q_OBJECT

    std::shared_ptr<ScriptedHttpClient> m_http;
    // Declared after the HTTP client and before the repository, so that destruction runs the other
    // way round: the repository goes first, while the client it asks for still exists.
    std::unique_ptr<SupabaseClient> m_client;
    std::unique_ptr<ChainRepository> m_repo;

private slots:
    // QTest calls this before each test function and each data row, which is what lets envelope()
    // expect exactly one recorded request.
    void init() {
        m_http = std::make_shared<ScriptedHttpClient>();
        m_client = std::make_unique<SupabaseClient>(QStringLiteral("http://127.0.0.1:54321"), QStringLiteral("anon"), m_http);
        // The repository receives a function, not a pointer, and so gets whatever client m_client
        // holds when the function is called.
        m_repo = std::make_unique<ChainRepository>([this] { return m_client.get(); });
    }

    // Success must be the boolean true; the text "true" is treated as a refusal without a code. A
    // missing or null error becomes UNKNOWN, a reply that is no object becomes
    // GATEWAY_UNAVAILABLE, and an error that is not text is a reading failure and no refusal at
    // all.
    void envelope_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");
        QTest::newRow("success") << QByteArray(R"({"success":true,"chains":[]})") << "OK";
        QTest::newRow("refusal") << QByteArray(R"({"success":false,"error":"OWNER_ONLY"})") << "OWNER_ONLY";
        QTest::newRow("no error") << QByteArray(R"({"success":false})") << "UNKNOWN";
        QTest::newRow("null error") << QByteArray(R"({"success":false,"error":null})") << "UNKNOWN";
        QTest::newRow("success as text") << QByteArray(R"({"success":"true"})") << "UNKNOWN";
        QTest::newRow("a list") << QByteArray(R"([{"success":true}])") << "GATEWAY_UNAVAILABLE";
        QTest::newRow("null") << QByteArray("null") << "GATEWAY_UNAVAILABLE";
        QTest::newRow("error not text") << QByteArray(R"({"success":false,"error":42})") << "<not a refusal>";
    }
    // Any function would do, as the envelope is common to them; the list is used because it needs
    // no arguments. The single request also shows that a refused or unreadable reply is not tried
    // again.
    void envelope() {
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        m_http->reply(rawResponse(200, body, QStringLiteral("application/json")));
        auto done = startTask(m_repo->listMine());
        QVERIFY(waitDone(done));
        QCOMPARE(done->error ? codeOf(done->error) : QStringLiteral("OK"), expected);
        QCOMPARE(m_http->requests.size(), 1);
        QCOMPARE(m_http->requests.first().url.path(), kRpc + "list_my_chains_v1");
    }

    // Codes with a text of their own come first. Any other code, GATEWAY_UNAVAILABLE and UNKNOWN
    // included, lands in the general text with the code in brackets, so a new server code still
    // gives a readable message. Matching is exact, hence the lower-case row.
    void messages_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("session") << "UNAUTHENTICATED" << "Phiên đăng nhập đã hết hạn. Vui lòng đăng nhập lại.";
        QTest::newRow("owner") << "OWNER_ONLY" << "Chỉ Chủ quán mới tạo được chuỗi.";
        QTest::newRow("store owner") << "STORE_OWNER_ONLY" << "Bạn không phải Chủ của cửa hàng này.";
        QTest::newRow("chain") << "CHAIN_NOT_FOUND" << "Không tìm thấy chuỗi hoặc bạn không phải chủ chuỗi.";
        QTest::newRow("taken") << "STORE_ALREADY_IN_CHAIN" << "Cửa hàng này đã thuộc một chuỗi khác.";
        QTest::newRow("gone") << "STORE_NOT_IN_CHAIN" << "Cửa hàng này không còn trong chuỗi.";
        QTest::newRow("duplicate") << "DUPLICATE_NAME" << "Bạn đã có chuỗi trùng tên này.";
        QTest::newRow("name") << "INVALID_NAME" << "Tên chuỗi phải từ 1 đến 80 ký tự.";
        QTest::newRow("many") << "TOO_MANY_CHAINS" << "Đã đạt số chuỗi tối đa.";
        QTest::newRow("full") << "CHAIN_FULL" << "Chuỗi đã đạt số cửa hàng tối đa.";
        QTest::newRow("range") << "INVALID_RANGE" << "Khoảng thời gian không hợp lệ.";
        QTest::newRow("gateway") << "GATEWAY_UNAVAILABLE" << "Có lỗi xảy ra (GATEWAY_UNAVAILABLE). Vui lòng thử lại.";
        QTest::newRow("unknown") << "UNKNOWN" << "Có lỗi xảy ra (UNKNOWN). Vui lòng thử lại.";
        QTest::newRow("case matters") << "owner_only" << "Có lỗi xảy ra (owner_only). Vui lòng thử lại.";
    }
    void messages() {
        QFETCH(QString, code);
        QFETCH(QString, message);
        const ChainException e(code);
        QCOMPARE(e.message(), message);
        QCOMPARE(e.code(), code);
        // The string form carries the code and not the translated text.
        QCOMPARE(e.toString(), "ChainException(" + code + ")");
    }

    void listReading() {
        const MyChains mine = MyChains::fromJson(parse(R"({"success":true,
            "chains":[{"id":"c1","name":"Chuỗi Q1","stores":[{"store_id":"s1","name":"Quán 1","store_code":"MV-AAAA"},
                                                            {"store_id":"s9","name":null}]}],
            "owned_stores":[{"store_id":"s1","name":"Quán 1","store_code":"MV-AAAA","chain_id":"c1"},
                            {"store_id":"s2","name":"Quán 2","store_code":"MV-BBBB","chain_id":null}]})"));
        QCOMPARE(mine.chains.size(), 1);
        QCOMPARE(mine.chains.first().name, QStringLiteral("Chuỗi Q1"));
        // The null name and the absent store_code both read as empty text; neither makes the store
        // unreadable.
        QCOMPARE(mine.chains.first().stores.at(1), (ChainStoreRef{"s9", "", ""}));
        QCOMPARE(mine.ownedStores.at(0).chainId, std::optional<QString>("c1"));
        // A null chain_id stays distinct from an empty one: no value means the store belongs to no
        // chain.
        QCOMPARE(mine.ownedStores.at(1).chainId, std::nullopt);
        QVERIFY(mine.worthShowing());
        // An empty object reads as an empty list of chains and stores, equal to a default record.
        QCOMPARE(MyChains::fromJson({}), MyChains{});
        // A required id missing is unreadable, not a refusal.
        QVERIFY_THROWS_EXCEPTION(AppException, MyChains::fromJson(parse(R"({"chains":[{"name":"x"}]})")));
    }

    // One chain is enough even without stores, while stores alone need at least two, since a
    // single one leaves nothing to group.
    void worthShowing_data() {
        QTest::addColumn<int>("chains");
        QTest::addColumn<int>("stores");
        QTest::addColumn<bool>("worth");
        QTest::newRow("one store") << 0 << 1 << false;
        QTest::newRow("two stores") << 0 << 2 << true;
        QTest::newRow("one chain, no store") << 1 << 0 << true;
        QTest::newRow("nothing") << 0 << 0 << false;
    }
    void worthShowing() {
        QFETCH(int, chains);
        QFETCH(int, stores);
        QFETCH(bool, worth);
        MyChains m;
        for (int i = 0; i < chains; ++i) m.chains << StoreChain{QString::number(i), {}, {}};
        for (int i = 0; i < stores; ++i) m.ownedStores << OwnedStore{QString::number(i), {}, {}, {}};
        QCOMPARE(m.worthShowing(), worth);
    }

    // The expected text lists the fields in the order metricReaders() joins them: id, name, code,
    // orders, seven money figures, void count, void amount, first order, and last a 1 or 0 for
    // whether first_order_at was in the reply at all. A dash is an optional value that is missing.
    void metricReaders_data() {
        QTest::addColumn<QByteArray>("store");
        QTest::addColumn<QString>("expected");  // what was read, or "unreadable"
        QTest::newRow("all figures") << QByteArray(R"({"store_id":"s1","name":"A","store_code":"MV-AAAA","orders":12,"revenue":1500000,
            "avg_order_value":125000.5,"cash_revenue":1000000,"transfer_revenue":400000,"card_revenue":100000,"discount":20000,
            "gross_revenue":1520000,"void_count":3,"void_amount":45000,"wallet_revenue":0,"first_order_at":"2025-03-01T02:00:00Z"})")
                                     << "s1|A|MV-AAAA|12|1500000|125000.5|1000000|400000|100000|20000|1520000|3|45000|2025-03-01 09:00|1";
        // A fraction in a count is cut off, not rounded to 13. Absent required figures read as
        // zero, absent optional ones as a dash.
        QTest::newRow("12.7 orders") << QByteArray(R"({"orders":12.7})") << "|||12|0|0|0|0|0|0|-|-|-|-|0";
        QTest::newRow("revenue as text") << QByteArray(R"({"revenue":"1500000"})") << "unreadable";
        QTest::newRow("orders as text") << QByteArray(R"({"orders":"12"})") << "unreadable";
        QTest::newRow("orders true") << QByteArray(R"({"orders":true})") << "unreadable";
        QTest::newRow("name a number") << QByteArray(R"({"name":5})") << "unreadable";
        // Void count, void amount and gross revenue are optional, so text or null there reads as
        // missing, while the same mistake in orders or revenue makes the whole store unreadable.
        QTest::newRow("lenient figures as text") << QByteArray(R"({"void_count":"3","void_amount":"5","gross_revenue":null,"wallet_revenue":"x"})")
                                                 << "|||0|0|0|0|0|0|0|-|-|-|-|0";
        // The key is present though its value is null, so the flag is 1: a store that never sold
        // differs from a reply that does not carry the field.
        QTest::newRow("never sold") << QByteArray(R"({"first_order_at":null})") << "|||0|0|0|0|0|0|0|-|-|-|-|1";
        QTest::newRow("no date") << QByteArray(R"({"first_order_at":"hôm qua"})") << "|||0|0|0|0|0|0|0|-|-|-|-|1";
        // A time without a zone keeps its clock reading, whereas the 02:00Z of the first row is
        // shown as 09:00.
        QTest::newRow("local without zone") << QByteArray(R"({"first_order_at":"2025-03-01T08:30:00"})")
                                            << "|||0|0|0|0|0|0|0|-|-|-|2025-03-01 08:30|1";
    }
    void metricReaders() {
        QFETCH(QByteArray, store);
        QFETCH(QString, expected);
        const QJsonObject o = QJsonDocument::fromJson(store).object();
        QString got;
        try {
            const StoreMetrics m = StoreMetrics::fromJson(o);
            // Shows a missing optional as a dash, so that it cannot be mistaken for a zero.
            auto opt = [](const std::optional<Decimal> &v) { return v ? v->toString() : QStringLiteral("-"); };
            got = QStringList{m.storeId, m.name, m.storeCode, QString::number(m.orders), m.revenue.toString(),
                              m.avgOrderValue.toString(), m.cashRevenue.toString(), m.transferRevenue.toString(),
                              m.cardRevenue.toString(), m.discount.toString(), opt(m.grossRevenue),
                              m.voidCount ? QString::number(*m.voidCount) : QStringLiteral("-"), opt(m.voidAmount),
                              m.firstOrderAt ? m.firstOrderAt->toString("yyyy-MM-dd HH:mm") : QStringLiteral("-"),
                              QString::number(m.hasFirstOrderAt)}
                      .join(u'|');
        } catch (const AppException &) {
            got = QStringLiteral("unreadable");
        }
        QCOMPARE(got, expected);
    }

    void reportReading() {
        // A successful reply with nothing else in it is a valid empty report: totals exist, are
        // zero and have their name.
        const ChainReport empty = ChainReport::fromJson(parse(R"({"success":true})"));
        QCOMPARE(empty.chainName, QString());
        QVERIFY(empty.stores.isEmpty() && empty.daily.isEmpty() && empty.excludedStores.isEmpty());
        QCOMPARE(empty.totals.name, QStringLiteral("Tổng"));
        QCOMPARE(empty.totals.orders, qint64(0));
        QVERIFY(empty.totals.revenue.isZero());
        QCOMPARE(empty.storeCount, qint64(0));

        const ChainReport r = ChainReport::fromJson(parse(R"({"success":true,"chain":{"id":"c1","name":"Chuỗi Q1"},"name":"Chuỗi Q1",
            "stores":[{"store_id":"s1","name":"A","orders":2,"revenue":90000}],
            "totals":{"name":"Tất cả","orders":2,"revenue":90000,"store_count":1},
            "daily":[{"date":"2025-03-04","store_id":"s1","orders":2,"revenue":90000}],
            "excluded_stores":[{"store_id":"s2","name":"Quán đã bán","store_code":""}]})"));
        QCOMPARE(r.chainName, QStringLiteral("Chuỗi Q1"));
        // The reply calls the totals "Tất cả", but the reader sets its own name.
        QCOMPARE(r.totals.name, QStringLiteral("Tổng"));
        QCOMPARE(r.totals.revenue, Decimal(90000));
        QCOMPARE(r.storeCount, qint64(1));
        QCOMPARE(r.daily, (QList<ChainDailyPoint>{{"2025-03-04", "s1", 2, Decimal(90000)}}));
        QCOMPARE(r.excludedStores, (QList<ChainStoreRef>{{"s2", "Quán đã bán", ""}}));
        // The store count is read strictly: as text it makes the report unreadable instead of
        // counting as 0 or 1.
        QVERIFY_THROWS_EXCEPTION(AppException, ChainReport::fromJson(parse(R"({"totals":{"store_count":"1"}})")));
    }

    // The report's bounds go out in UTC with milliseconds; the name exactly as typed.
    void requestParameters() {
        m_http->onJson(kRpc + "get_chain_report_v1", 200, QJsonObject{{"success", true}});
        m_http->onJson(kRpc + "create_store_chain_v1", 200, QJsonObject{{"success", true}, {"chain_id", "c9"}});
        // Local midnight, expected below as 17:00Z of the day before, so the test holds where the
        // local zone is UTC+7.
        const QDateTime from(QDate(2025, 3, 4), QTime(0, 0));
        auto report = startTask(m_repo->report("c1", from, from.addDays(1)));
        QVERIFY(waitDone(report));
        QVERIFY(!report->error);
        QCOMPARE(m_http->lastBody(kRpc + "get_chain_report_v1"),
                 (QJsonObject{{"p_chain", "c1"}, {"p_from", "2025-03-03T17:00:00.000Z"}, {"p_to", "2025-03-04T17:00:00.000Z"}}));
        auto made = startTask(m_repo->createChain("  Chuỗi  ", QStringLiteral("k-1")));
        QVERIFY(waitDone(made));
        QCOMPARE(*made->value, QStringLiteral("c9"));
        QCOMPARE(m_http->lastBody(kRpc + "create_store_chain_v1"), (QJsonObject{{"p_name", "  Chuỗi  "}, {"p_request_key", "k-1"}}));
        // Without a request key the parameter is left out of the body altogether, and a null name
        // goes out as empty text, not as JSON null.
        auto plain = startTask(m_repo->createChain(QString()));
        QVERIFY(waitDone(plain));
        QCOMPARE(m_http->lastBody(kRpc + "create_store_chain_v1"), (QJsonObject{{"p_name", ""}}));
    }

    void aChainIdThatIsNoTextIsUnreadable() {
        // The envelope itself is a success, so the failure comes from reading the id.
        m_http->onJson(kRpc + "create_store_chain_v1", 200, QJsonObject{{"success", true}, {"chain_id", 7}});
        auto made = startTask(m_repo->createChain("Chuỗi"));
        QVERIFY(waitDone(made));
        // The marker rules out a refusal, and the next check confirms the type that was thrown
        // instead.
        QCOMPARE(codeOf(made->error), QStringLiteral("<not a refusal>"));
        QVERIFY(made->failedWith<AppException>());
    }

    void transportErrorsPassThrough() {
        // With no reply there is no envelope to judge, so the error must reach the caller without
        // being turned into a ChainException.
        m_http->failNetwork();
        auto done = startTask(m_repo->addStore("c1", "s1"));
        QVERIFY(waitDone(done));
        QVERIFY(done->error);
        QVERIFY(!done->failedWith<ChainException>());
    }
};

// The tasks need an event loop but no window, so the main function without a GUI is used.
QTEST_GUILESS_MAIN(TestChainRepository)
#include "test_chain_repository.moc"
