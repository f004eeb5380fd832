// The bill history over a scripted back end: how the period is paged, what a row becomes, how
// a bill is rebuilt from the sale tables, and the search box's matching.
#include <QTest>
#include <QTimeZone>

#include "core/repositories/bill_history_repository.h"
#include "core/utils/string_utils.h"
#include "tests/support/session/session_test_support.h"
#include "tests/support/decimal_text.h"

using namespace sessiontest;

namespace {

// Full endpoint URLs, used as the keys for scripting a reply and for looking up what was sent, so
// a test must use the same constant on both sides.
const QString kFinance = kRest + QStringLiteral("finance_records");
const QString kOrders = kRest + QStringLiteral("orders");
const QString kItems = kRest + QStringLiteral("order_items");
const QString kSettlements = kRest + QStringLiteral("payment_settlements");
// A settlement reaches its orders and its table through these three: ban_session_orders gives the
// order ids, ban_sessions the table id, ban_dining_tables the label.
const QString kSessionOrders = kRest + QStringLiteral("ban_session_orders");
const QString kSessions = kRest + QStringLiteral("ban_sessions");
const QString kTables = kRest + QStringLiteral("ban_dining_tables");

// The first eight characters matter: an order without a number is shown as "0a1b2c3d", in the case
// the id has.
const QString kOrderA = QStringLiteral("0a1b2c3d-0000-4000-8000-000000000001");
const QString kOrderB = QStringLiteral("0a1b2c3d-0000-4000-8000-000000000002");
// Its first eight characters hold letters, so the upper-casing of a settlement's fallback number,
// "5E771E00", shows in the result.
const QString kSettlement = QStringLiteral("5e771e00-0000-4000-8000-0000000000aa");

// `count` income rows, newest first, one minute apart; row i has id "f-<i>".
QJsonObject financeRow(int i) {
    // Row 0 is recorded at 23:00:00 UTC and row 1 at 22:59:00, so a rising index means an older
    // bill, in line with the descending order the repository asks for.
    const QDateTime at = QDateTime(QDate(2026, 3, 5), QTime(23, 0), QTimeZone::utc()).addSecs(-60 * i);
    // The index is padded to six digits, "f-000017" for 17, and is what makes a row distinct. The
    // checkout reference is the same for every row, so the paging tests also show that bills
    // sharing a reference are not merged.
    return QJsonObject{{"id", QStringLiteral("f-%1").arg(i, 6, 10, QLatin1Char('0'))},
                       {"checkout_reference_id", kOrderA},
                       {"description", QStringLiteral("Thanh toán MV-20260305-%1").arg(i)},
                       {"amount", 10000 + i},
                       {"recorded_at", at.toString(Qt::ISODateWithMs)}};
}

// Serves `count` rows by offset and limit; `shiftAfterFirst` rows appear at the top after the
// first page, as new bills do while someone pages.
void serveFinance(ScriptedHttpClient &backend, int count, int shiftAfterFirst = 0) {
    // The request counter sits on the heap because the handler outlives this call and needs a
    // count that survives from one request to the next.
    auto served = std::make_shared<int>(0);
    backend.on(kFinance, [count, shiftAfterFirst, served](const HttpRequest &r) {
        const int offset = queryOf(r, "offset").toInt();
        const int limit = queryOf(r, "limit").toInt();
        // The first request sees no shift; later ones see the list moved down by shiftAfterFirst
        // rows.
        const int shift = (*served)++ > 0 ? shiftAfterFirst : 0;
        QJsonArray rows;
        // With 1500 rows and a shift of 3, offset 1000 serves rows 997 to 1499, so 997 to 999 come
        // a second time. Past the end the loop does not run and the page is empty. The qMax keeps
        // an index above the top from going negative.
        for (int i = offset - shift; i < qMin(offset - shift + limit, count); ++i) rows.append(financeRow(qMax(i, 0)));
        return jsonResponse(200, rows);
    });
}

// Runs a task to its end on the test's own thread and hands back its value. A stored error is
// rethrown before the value is touched, so callers can catch the same exception type the task
// threw.
template <typename T>
T run(QCoro::Task<T> task) {
    auto outcome = startTask(std::move(task));
    // Each round handles the events already pending without waiting for more, so the limit is a
    // number of rounds, not a time. A task that waits on a real delay would run out of rounds and
    // end in the runtime_error below.
    for (int i = 0; i < 200 && !outcome->done; ++i) QCoreApplication::processEvents();
    if (!outcome->done) throw std::runtime_error("task did not finish");
    if (outcome->error) std::rethrow_exception(outcome->error);
    return std::move(*outcome->value);
}

// Turns a failure into its message so that it can be compared as text. Only AppException is
// caught: a task that did not finish still throws out of here, and a task that succeeds yields "no
// failure", which matches no expected message.
template <typename T>
QString failureOf(QCoro::Task<T> task) {
    try {
        run(std::move(task));
    } catch (const AppException &e) {
        return e.message();
    }
    return QStringLiteral("no failure");
}

// Builds an entry without a back end. The search key is lowered first and then stripped of
// accents, giving the form that rowBecomesEntry expects from a real row; a key made differently
// would have the filter tests check something else.
BillHistoryEntry entry(const QString &description, qint64 amount) {
    BillHistoryEntry e;
    e.id = description;
    e.description = description;
    e.amount = dong(amount);
    e.searchKey = removeDiacritics(description.toLower());
    return e;
}

}  // namespace

// QTest calls the private slots as tests and runs a slot once for each row of its _data twin.
// Tests that talk to the back end build their own Env, so scripts, sessions and sent requests do
// not carry over.
class TestBillHistoryRepository : public QObject {
    Q_OBJECT

private slots:
    // A page holds 1000 rows and a shorter one ends the list. With 999 rows one request is enough;
    // with exactly 1000 the first page is full, so a second, empty one must be read to find the
    // end. Twenty pages is the ceiling.
    void paging_data() {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("requests");
        QTest::addColumn<int>("listed");
        QTest::newRow("empty period") << 0 << 1 << 0;
        QTest::newRow("999 rows") << 999 << 1 << 999;
        QTest::newRow("exactly 1000 reads an empty second page") << 1000 << 2 << 1000;
        QTest::newRow("1001 rows") << 1001 << 2 << 1001;
        QTest::newRow("20000 rows") << 20000 << 20 << 20000;
        QTest::newRow("20001 rows stop at 20000") << 20001 << 20 << 20000;
    }
    void paging() {
        QFETCH(int, rows);
        QFETCH(int, requests);
        QFETCH(int, listed);
        Env env;
        env.saveStoreSession("store-a");
        serveFinance(*env.backend, rows);
        const BillHistoryRepository repo(*env.services);
        // The bounds 0 and 1 have no effect on the rows, because the scripted handler looks at
        // offset and limit and ignores the period.
        const QList<BillHistoryEntry> bills = run(repo.listBills(0, 1));
        QCOMPARE(bills.size(), listed);
        const QList<HttpRequest> sent = env.backend->to(kFinance);
        QCOMPARE(sent.size(), requests);
        for (int i = 0; i < sent.size(); ++i) {
            QCOMPARE(queryOf(sent[i], "offset"), QString::number(i * 1000));
            QCOMPARE(queryOf(sent[i], "limit"), QStringLiteral("1000"));
        }
        if (listed > 0) {
            QCOMPARE(bills.first().id, QStringLiteral("f-000000"));  // the newest first
            // For 20001 rows the last bill is row 19999: the ceiling drops the oldest row, not the
            // newest.
            QCOMPARE(bills.last().id, financeRow(listed - 1).value("id").toString());
        }
    }

    // The client goes with its root while a full first page is on its way: the next page would be
    // built on the freed client. The list ends as a failed connection and asks nothing more.
    void clientGoneWhileAPageIsOnItsWayAsksNoNextPage() {
        Env env;
        env.saveStoreSession("store-a");
        env.backend->setHeldRepliesTimeOut(false);
        const std::shared_ptr<HeldReply> held = env.backend->hold(kFinance);
        // With 2000 rows behind it, a second request would be answered with a full page, so asking
        // for one shows up in the count and not as an unscripted call.
        serveFinance(*env.backend, 2000);
        const BillHistoryRepository repo(*env.services);
        auto outcome = startTask(repo.listBills(0, 1));
        // The client may go only once the request is really waiting; dropped earlier, the task
        // could fail before its first page and the test would check another path.
        QTRY_COMPARE(held->waiting(), 1);
        env.services->supabase().resetForTests();
        env.client.reset();
        QJsonArray page;
        // The page must hold the full 1000 rows. A shorter one would end the list normally and
        // never reach the step that builds the next request.
        for (int i = 0; i < 1000; ++i) page.append(financeRow(i));
        held->release(jsonResponse(200, page));
        QVERIFY(waitDone(outcome));
        QCOMPARE(outcome->errorText(), QStringLiteral("Bad state: Không thể kết nối cơ sở dữ liệu server."));
        QCOMPARE(env.backend->count(kFinance), 1);
    }

    void periodFiltersAndOrder() {
        Env env;
        env.saveStoreSession("store-a");
        serveFinance(*env.backend, 1);
        const BillHistoryRepository repo(*env.services);
        // Midnight at UTC+7 is 17:00 UTC of the day before, which is why the expected lower bound
        // falls on March 4.
        const qint64 from = QDateTime(QDate(2026, 3, 5), QTime(0, 0), QTimeZone(7 * 3600)).toMSecsSinceEpoch();
        const qint64 to = QDateTime(QDate(2026, 3, 6), QTime(0, 0), QTimeZone(7 * 3600)).toMSecsSinceEpoch();
        run(repo.listBills(from, to));
        const HttpRequest r = env.backend->to(kFinance).first();
        QCOMPARE(queryOf(r, "store_id"), QStringLiteral("eq.store-a"));
        QCOMPARE(queryOf(r, "type"), QStringLiteral("eq.income"));
        QCOMPARE(queryOf(r, "is_auto"), QStringLiteral("eq.true"));
        QCOMPARE(queryOf(r, "checkout_reference_id"), QStringLiteral("not.is.null"));
        // Both bounds travel under the same parameter name, so all its values are read. The period
        // is half open: a bill at exactly midnight of March 6 belongs to the next day and is not
        // listed in both.
        QCOMPARE(QUrlQuery(r.url).allQueryItemValues("recorded_at", QUrl::FullyDecoded),
                 (QStringList{"gte.2026-03-04T17:00:00.000Z", "lt.2026-03-05T17:00:00.000Z"}));
        // The id breaks ties between bills recorded at the same moment; without it their order
        // could differ from one page request to the next, and offsets would skip or repeat rows.
        QCOMPARE(queryOf(r, "order"), QStringLiteral("recorded_at.desc,id.desc"));
    }

    // New bills arriving while paging push rows of the first page onto the second.
    void rowOnTwoPagesIsListedOnce() {
        Env env;
        env.saveStoreSession("store-a");
        // The two pages carry 1000 and 503 rows, three of them repeated, so 1500 distinct bills
        // must remain.
        serveFinance(*env.backend, 1500, 3);
        const BillHistoryRepository repo(*env.services);
        const QList<BillHistoryEntry> bills = run(repo.listBills(0, 1));
        QSet<QString> ids;
        for (const BillHistoryEntry &b : bills) ids.insert(b.id);
        QCOMPARE(ids.size(), bills.size());
        QCOMPARE(bills.size(), 1500);
    }

    void rowBecomesEntry() {
        Env env;
        env.saveStoreSession("store-a");
        // The first row needs every repair: outer spaces go, the doubled "bàn bàn" becomes one,
        // 1250000.6 rounds to 1250001 and the microseconds are cut to 123 ms. The second has
        // nulls, which become an empty description and a zero amount without failing the list.
        env.backend->onJson(kFinance, 200, QJsonArray{
            QJsonObject{{"id", "f-1"}, {"checkout_reference_id", kSettlement},
                        {"description", "  Thanh toán bàn bàn Sân Vườn 2 · MV-20260305-17  "},
                        {"amount", 1250000.6}, {"recorded_at", "2026-03-05T12:30:00.123456+00:00"}},
            QJsonObject{{"id", "f-2"}, {"checkout_reference_id", kOrderA}, {"description", QJsonValue()},
                        {"amount", QJsonValue()}, {"recorded_at", "2026-03-05T11:00:00+00:00"}}});
        const BillHistoryRepository repo(*env.services);
        const QList<BillHistoryEntry> bills = run(repo.listBills(0, 1));
        QCOMPARE(bills.size(), 2);
        QCOMPARE(bills[0].checkoutRef, kSettlement);
        QCOMPARE(bills[0].description, QStringLiteral("Thanh toán bàn Sân Vườn 2 · MV-20260305-17"));
        QCOMPARE(bills[0].amount, dong(1250001));
        QCOMPARE(bills[0].recordedTime.toUTC(), QDateTime(QDate(2026, 3, 5), QTime(12, 30, 0, 123), QTimeZone::utc()));
        QCOMPARE(bills[0].searchKey, QStringLiteral("thanh toan ban san vuon 2 · mv-20260305-17"));
        // The number is found inside the description text; a description without one gives no
        // value, as the second row shows.
        QCOMPARE(bills[0].orderNumber(), std::optional<QString>("MV-20260305-17"));
        QCOMPARE(bills[1].description, QString());
        QCOMPARE(bills[1].amount, dong(0));
        QCOMPARE(bills[1].orderNumber(), std::optional<QString>());
    }

    void noStoreFailsBoth() {
        Env env;
        const BillHistoryRepository repo(*env.services);
        QCOMPARE(failureOf(repo.listBills(0, 1)), QStringLiteral("Chưa xác định cửa hàng"));
        QCOMPARE(failureOf(repo.loadSource(kOrderA)), QStringLiteral("Chưa xác định cửa hàng"));
        // The missing store is noticed before anything is sent, so no finance request goes out
        // without a store filter.
        QVERIFY(env.backend->to(kFinance).isEmpty());
    }

    void orderRebuilt() {
        Env env;
        env.saveStoreSession("store-a");
        // With total_amount null the figure comes from total, and the null order_number falls back
        // to the start of the id.
        env.backend->onJson(kOrders, 200, QJsonObject{{"id", kOrderA}, {"order_number", QJsonValue()},
                                                      {"created_at", "2026-03-05T08:07:00+07:00"},
                                                      {"subtotal", QJsonValue()}, {"total_amount", QJsonValue()},
                                                      {"total", 95000}, {"payment_method", "cash"}});
        // The lines cover the fallbacks in turn: product_name wins over name and quantity over qty
        // (1.5, not 9), the second fields serve when the first are absent, and what is missing
        // altogether becomes "Món", quantity 1 or price 0.
        env.backend->onJson(kItems, 200, QJsonArray{
            QJsonObject{{"product_name", "Phở bò"}, {"name", "pho"}, {"quantity", 1.5}, {"qty", 9}, {"unit_price", 40000}},
            QJsonObject{{"name", "Trà đá"}, {"qty", 0.4}, {"unit_price", 5000}},
            QJsonObject{{"qty", 1}, {"unit_price", 15000}},
            QJsonObject{{"name", "Quà tặng"}}});
        const BillHistoryRepository repo(*env.services);
        const ReprintSource s = run(repo.loadSource(kOrderA));
        QCOMPARE(s.orderNumber, kOrderA.left(8));
        QCOMPARE(s.paidTime.toUTC(), QDateTime(QDate(2026, 3, 5), QTime(1, 7), QTimeZone::utc()));
        const QList<ReprintLine> expected{{"Phở bò", *Decimal::parse(u"1.5"), 40000},
                                          {"Trà đá", *Decimal::parse(u"0.4"), 5000},
                                          {"Món", 1, 15000},
                                          {"Quà tặng", 1, 0}};
        QCOMPARE(s.lines, expected);
        // 1.5 × 40000 + 0.4 × 5000 + 1 × 15000 + 1 × 0 = 77000.
        QCOMPARE(s.subtotal, dong(77000));  // the lines' sum, as sold
        QCOMPARE(s.total, dong(95000));
        // The stored total is 18000 above the lines' sum, yet the gap is not turned into a
        // surcharge.
        QCOMPARE(s.surcharge, dong(0));
        QCOMPARE(s.tableLabel, std::optional<QString>());
        QCOMPARE(s.reprintOrderNumber(), kOrderA.left(8) + QStringLiteral(" · BẢN IN LẠI"));
        QCOMPARE(queryOf(env.backend->to(kItems).first(), "order_id"), QStringLiteral("eq.") + kOrderA);
        QCOMPARE(queryOf(env.backend->to(kOrders).first(), "store_id"), QStringLiteral("eq.store-a"));
    }

    void settlementRebuilt() {
        Env env;
        env.saveStoreSession("store-a");
        // The orders table is read twice: first by a single id, to see whether the reference is an
        // order, then with a list of ids for the order numbers. The handler tells them apart by
        // the "eq." prefix.
        env.backend->on(kOrders, [](const HttpRequest &r) {
            if (queryOf(r, "id").startsWith("eq.")) return jsonResponse(200, QJsonValue());  // not an order
            return jsonResponse(200, QJsonArray{QJsonObject{{"order_number", "MV-20260305-8"}},
                                                QJsonObject{{"order_number", "MV-20260305-3"}}});
        });
        // The total is not subtotal plus surcharge, which would be 220000. All three must come
        // back as stored, so a rebuild that recalculated any of them would fail here.
        env.backend->onJson(kSettlements, 200, QJsonObject{{"id", kSettlement}, {"session_id", "sess-1"},
                                                           {"subtotal", 200000}, {"surcharge", 20000},
                                                           {"total_amount", 190000}, {"payment_method", "transfer"},
                                                           {"created_at", "2026-03-05T12:00:00Z"}});
        env.backend->onJson(kSessionOrders, 200, QJsonArray{QJsonObject{{"order_id", kOrderA}}, QJsonObject{{"order_id", kOrderB}}});
        env.backend->onJson(kSessions, 200, QJsonObject{{"table_id", "t-1"}});
        // A label of nothing but spaces counts as missing, so the name is used.
        env.backend->onJson(kTables, 200, QJsonObject{{"label", "  "}, {"name", "Bàn 5"}});
        env.backend->onJson(kItems, 200, QJsonArray{QJsonObject{{"product_name", "Lẩu thái"}, {"quantity", 1}, {"unit_price", 200000}}});
        const BillHistoryRepository repo(*env.services);
        const ReprintSource s = run(repo.loadSource(kSettlement));
        // The numbers are joined in the order of the reply, 8 before 3, without sorting.
        QCOMPARE(s.orderNumber, QStringLiteral("MV-20260305-8 + MV-20260305-3"));
        QCOMPARE(s.tableLabel, std::optional<QString>("Bàn 5"));
        QCOMPARE(s.subtotal, dong(200000));
        QCOMPARE(s.surcharge, dong(20000));
        QCOMPARE(s.total, dong(190000));
        QCOMPARE(s.paymentMethod, std::optional<QString>("transfer"));
        QCOMPARE(s.lines.size(), 1);
        // The first orders request was the lookup by single id, so the one for the numbers is the
        // last.
        const HttpRequest numbers = env.backend->to(kOrders).last();
        QCOMPARE(queryOf(numbers, "order"), QStringLiteral("created_at.desc"));
        QCOMPARE(queryOf(numbers, "id"), QStringLiteral("in.(\"%1\",\"%2\")").arg(kOrderA, kOrderB));
        QCOMPARE(queryOf(env.backend->to(kItems).first(), "order_id"), QStringLiteral("in.(\"%1\",\"%2\")").arg(kOrderA, kOrderB));
    }

    void settlementWithoutOrders() {
        Env env;
        env.saveStoreSession("store-a");
        env.backend->onJson(kOrders, 200, QJsonValue());
        // Without a session there is no way to the orders, so neither the session's orders nor
        // items are asked for. The bill still opens, with no lines, a zero subtotal and a number
        // taken from its id.
        env.backend->onJson(kSettlements, 200, QJsonObject{{"id", kSettlement}, {"session_id", QJsonValue()},
                                                           {"total_amount", 50000}, {"created_at", "2026-03-05T12:00:00Z"}});
        const BillHistoryRepository repo(*env.services);
        const ReprintSource s = run(repo.loadSource(kSettlement));
        QCOMPARE(s.orderNumber, QStringLiteral("5E771E00"));
        QVERIFY(s.lines.isEmpty());
        QCOMPARE(s.subtotal, dong(0));
        QVERIFY(env.backend->to(kItems).isEmpty());
        QVERIFY(env.backend->to(kSessionOrders).isEmpty());
    }

    // The order column is what the orders table answers: null means no such order, after which the
    // settlements, scripted as null too, are the last place to look.
    void rebuildFailures_data() {
        QTest::addColumn<QJsonValue>("order");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("message");
        QTest::newRow("neither order nor settlement") << QJsonValue() << kOrderA << "Không tìm thấy bill này";
        // The row fixes the message for a reference that is not a UUID, not whether a request is
        // made for it.
        QTest::newRow("not an id at all") << QJsonValue() << "top-up 12" << "Không tìm thấy bill này";
        // A figure sent as text is refused with table and column named, not converted to 95000.
        QTest::newRow("total as text") << QJsonValue(QJsonObject{{"id", kOrderA}, {"total", "95000"}, {"created_at", "2026-03-05T12:00:00Z"}})
                                       << kOrderA << "Dữ liệu orders không hợp lệ ở cột total";
        QTest::newRow("no paid time") << QJsonValue(QJsonObject{{"id", kOrderA}, {"total", 1}}) << kOrderA
                                      << "Dữ liệu orders không hợp lệ ở cột created_at";
    }
    void rebuildFailures() {
        QFETCH(QJsonValue, order);
        QFETCH(QString, id);
        QFETCH(QString, message);
        Env env;
        env.saveStoreSession("store-a");
        env.backend->onJson(kOrders, 200, order);
        env.backend->onJson(kItems, 200, QJsonArray{});
        env.backend->onJson(kSettlements, 200, QJsonValue());
        const BillHistoryRepository repo(*env.services);
        QCOMPARE(failureOf(repo.loadSource(id)), message);
        // Asking any endpoint not scripted above would leave an entry here, even when the message
        // is the expected one.
        QVERIFY(env.backend->unscripted.isEmpty());
    }

    void filter_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("empty keeps all") << "  " << QStringList{"a", "b", "c", "d", "e"};
        QTest::newRow("no accents finds accents") << "thanh toan ban 5" << QStringList{"a"};
        QTest::newRow("other case") << "SÂN VƯỜN" << QStringList{"b"};
        QTest::newRow("y folds to i") << "ly" << QStringList{"c"};
        QTest::newRow("order number") << "mv-20260305-17" << QStringList{"b"};
        // The digits "50" are looked for inside the amounts 50000, 1250000 and 150000; read as
        // 50000, the query would have missed the last two's place in the result for the wrong
        // reason.
        QTest::newRow("50k: digits 50, no multiplying") << "50k" << QStringList{"a", "b", "d"};
        QTest::newRow("dotted thousands") << "1.250.000" << QStringList{"b"};
        QTest::newRow("comma thousands with đ") << "1,250,000đ" << QStringList{"b"};
        QTest::newRow("digits with d") << "150000 d" << QStringList{"d"};
        QTest::newRow("digits inside the amount") << "2500" << QStringList{"b"};
        // Taken as an amount, the 5 would hit several entries. As text, "5 ban" does not occur in
        // "ban 5", so nothing is found.
        QTest::newRow("letters after digits are text") << "5 ban" << QStringList{};
        QTest::newRow("no match") << "bún chả" << QStringList{};
        // With the k removed no digits remain, and an empty string is contained in every amount,
        // so this must not count as an amount search.
        QTest::newRow("a lone k is no amount") << "k" << QStringList{};
    }
    void filter() {
        QFETCH(QString, query);
        QFETCH(QStringList, expected);
        QList<BillHistoryEntry> entries{entry("Thanh toán bàn 5", 50000), entry("Sân vườn MV-20260305-17", 1250000),
                                        entry("Trà Lý", 30000), entry("Mang về", 150000), entry("", 0)};
        const QStringList ids{"a", "b", "c", "d", "e"};
        // entry() uses the description as id, which is empty for the last one, so short ids are
        // set to name the rows in the expected lists.
        for (int i = 0; i < entries.size(); ++i) entries[i].id = ids[i];
        QStringList got;
        for (const BillHistoryEntry &e : filterBills(entries, query)) got << e.id;
        QCOMPARE(got, expected);
    }

    // A busy month: the order of the list is kept, and each entry is looked at once.
    void filterFiftyThousand() {
        QList<BillHistoryEntry> entries;
        entries.reserve(50000);
        for (int i = 0; i < 50000; ++i) {
            BillHistoryEntry e = entry(QStringLiteral("Bàn %1 · MV-20260305-%2").arg(i % 40).arg(i), 10000 + i);
            e.id = QString::number(i);
            entries.append(e);
        }
        // Tables run from 0 to 39, so one bill in 40 belongs to table 39: 50000 / 40 = 1250.
        const QList<BillHistoryEntry> byText = filterBills(entries, QStringLiteral("BAN 39 "));
        QCOMPARE(byText.size(), 1250);
        for (int i = 1; i < byText.size(); ++i) QVERIFY(byText[i - 1].id.toInt() < byText[i].id.toInt());
        // Amounts run from 10000 to 59999, all with five digits, so the digits 59999 can match
        // just the last entry.
        const QList<BillHistoryEntry> byAmount = filterBills(entries, QStringLiteral("59.999"));
        QCOMPARE(byAmount.size(), 1);
        QCOMPARE(byAmount.first().amount, dong(59999));
    }
};

// A core application without a GUI is enough, but one must exist, since run() pumps its events.
QTEST_GUILESS_MAIN(TestBillHistoryRepository)
#include "test_bill_history_repository.moc"
