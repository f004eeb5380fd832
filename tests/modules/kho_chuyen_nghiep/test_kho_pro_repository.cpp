/*
 * Checks a KhoProRepository by running it over a real SupabaseClient whose HTTP transport is
 * scripted. A typical case registers the server's replies, starts one coroutine task, waits for
 * it, then compares the task's value or error text with the requests the transport recorded.
 * Replies have to be registered before the task that needs them starts. The transport, client,
 * repository and id counter are shared by the test methods and rebuilt before each run, so
 * requests counted in one case do not reach the next. The later cases on line costs, cost plans
 * and typed quantities need no transport and compare plain calculations.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QUrlQuery>

#include <QRandomGenerator>

#include "modules/kho_chuyen_nghiep/repository/kho_chuyen_nghiep_repository.h"
#include "modules/kho_chuyen_nghiep/repository/recipe_cost_plan.h"
#include "core/services/supabase_client.h"
#include "tests/support/http/scripted_http_client.h"
#include "tests/support/http/task_outcome.h"

namespace {

// The trailing slash matters: trail() cuts off exactly this many characters, which turns
// "/rest/v1/products" into "products".
const QString kRest = QStringLiteral("/rest/v1/");
// Starts with kRest, so an RPC keeps its "rpc/" part in trail() and cannot be mistaken for a table
// of the same name.
const QString kRpc = QStringLiteral("/rest/v1/rpc/");
const QString kStore = QStringLiteral("s1");

// The store is taken by value because a coroutine copies such parameters into its frame; a
// reference could outlive the caller's string. An empty optional stands for "no store chosen".
QCoro::Task<StoreInfo> storeInfo(std::optional<QString> store) {
    StoreInfo info;
    info.storeId = store;
    co_return info;
}

// PGRST202 is the code PostgREST gives when a called function is not in its schema cache. The
// tests use this reply to play a server that does not have the RPC yet.
HttpResponse missingFunction() {
    return jsonResponse(404, QJsonObject{{"code", "PGRST202"},
                                         {"message", "Could not find the function public.x in the schema cache"}});
}

// Quantity and yield come in as text so that figures such as 0.8 do not pass through a double. The
// parse results are dereferenced unchecked, so the literals must be valid decimals. Stock unit and
// unit cost stay at their defaults; cases that need a cost set them afterwards.
RecipeIngredientModel line(const QString &ingredient, const char *qty, const QString &unit, const char *yield = "1") {
    RecipeIngredientModel l;
    l.ingredientId = ingredient;
    l.quantity = *Decimal::parse(QString::fromLatin1(qty));
    l.unit = unit;
    l.yieldFactor = *Decimal::parse(QString::fromLatin1(yield));
    return l;
}

// The quantity of 2 is the factor behind the expected amounts in the completion cases: a line of 2
// eggs is deducted as 4.
ProductionOrderModel order(const QString &status = QStringLiteral("pending")) {
    ProductionOrderModel o;
    o.id = QStringLiteral("o1");
    o.sourceRecipeId = QStringLiteral("r1");
    o.recipeTitle = QStringLiteral("Bột bánh");
    o.quantity = Decimal(2);
    o.status = status;
    o.plannedDay = QStringLiteral("2026-12-16");
    return o;
}

QString method(const HttpRequest &r) { return QString::fromLatin1(r.method); }
// Bulk inserts send an array and single writes an object, so both shapes are returned as one
// value. A body that is not JSON gives an empty object, and its fields then read as 0 or empty
// text, which makes the comparison fail without a crash.
QJsonValue bodyValue(const HttpRequest &r) {
    const QJsonDocument d = QJsonDocument::fromJson(r.body);
    return d.isArray() ? QJsonValue(d.array()) : QJsonValue(d.object());
}

}  // namespace

// The professional inventory's repository over a scripted transport: which requests each path
// makes and in what order, the server answers' texts, the fallbacks of an older server, and the
// reads that page and split their id lists.
class TestKhoProRepository : public QObject {
    Q_OBJECT

    std::shared_ptr<ScriptedHttpClient> m_http;
    // Outlives a reset of m_repo, and is destroyed after it when the test object goes, because
    // members are destroyed in reverse order of declaration.
    std::unique_ptr<SupabaseClient> m_client;
    std::unique_ptr<KhoProRepository> m_repo;
    // Last number handed out by the id source given to the repository, which makes generated ids
    // predictable: id-1, id-2 and so on.
    int m_ids = 0;

    // Replaces the repository but keeps the transport and client, so a test can switch to "no
    // store" halfway and still count the requests made before. The client is looked up through the
    // lambda at the time of use, while the store is copied into its lambda.
    void makeRepo(std::optional<QString> store = kStore) {
        m_repo = std::make_unique<KhoProRepository>(
            [this] { return m_client.get(); }, [store] { return storeInfo(store); }, nullptr,
            [this] { return QStringLiteral("id-%1").arg(++m_ids); });
    }
    // Method and path (without the REST prefix) of every request, in order.
    QStringList trail() const {
        // Only the path is kept, not the query, so two reads of one table with different filters
        // or pages look the same here. Tests that care about filters parse the URL themselves.
        QStringList out;
        for (const HttpRequest &r : m_http->requests)
            out << method(r) + u' ' + r.url.path().mid(kRest.size());
        return out;
    }

private slots:
    // Qt Test calls this before each test function and before each of its data rows. The transport
    // has to exist before the client that takes it, and the counter goes back to 0 so that ids
    // start again at id-1.
    void init() {
        m_http = std::make_shared<ScriptedHttpClient>();
        m_client = std::make_unique<SupabaseClient>(QStringLiteral("http://127.0.0.1:54321"), QStringLiteral("anon"), m_http);
        m_ids = 0;
        makeRepo();
    }

    // Completion ------------------------------------------------------------------------------

    void completionAnswers_data() {
        QTest::addColumn<QJsonObject>("answer");
        // The dash tells "succeeded without a text" apart from an empty text, since the test reads
        // the optional with value_or("-").
        QTest::addColumn<QString>("message");  // "-": none
        QTest::addColumn<QString>("failure");
        QTest::newRow("output") << QJsonObject{{"success", true}, {"output_qty", 1.5}, {"output_unit", "kg"},
                                               {"output_name", "Bột bánh"}}
                                << "Đã nhập 1.5 kg Bột bánh vào kho" << "";
        // An output of 0 counts as a success that booked nothing, so the text speaks of the
        // deducted ingredients and not of goods received.
        QTest::newRow("no output") << QJsonObject{{"success", true}, {"output_qty", 0}} << "Đã trừ nguyên liệu theo công thức"
                                   << "";
        // A repeated completion is a success with nothing to announce, so the outcome is an empty
        // optional and not an error.
        QTest::newRow("already done") << QJsonObject{{"success", true}, {"already_completed", true}} << "-" << "";
        QTest::newRow("refused with text") << QJsonObject{{"success", false}, {"message", "Bạn không có quyền"}} << ""
                                           << "Exception: Bạn không có quyền";
        // Without a message from the server a fixed text is shown; the error code does not appear
        // in it.
        QTest::newRow("refused bare") << QJsonObject{{"success", false}, {"error_code", "ORDER_CANCELLED"}} << ""
                                      << "Exception: Không hoàn thành được lệnh sản xuất";
    }
    void completionAnswers() {
        QFETCH(QJsonObject, answer);
        QFETCH(QString, message);
        QFETCH(QString, failure);
        m_http->onJson(kRpc + "complete_production_order_v1", 200, answer);
        auto done = startTask(m_repo->completeProductionOrder(order(), RecipeModel{}));
        QVERIFY(waitDone(done));
        QCOMPARE(done->errorText(), failure);
        // The value is looked at only for rows that succeed, because a failed task has no value to
        // dereference.
        if (failure.isEmpty()) QCOMPARE(done->value->value_or("-"), message);
        // One request means the device adds no deduction of its own once the server has answered,
        // whether the answer is a success or a refusal.
        QCOMPARE(m_http->requests.size(), 1);
        // The whole body is compared, so sending the quantity or the recipe along would fail here.
        // The server is given the order's id and nothing else.
        QCOMPARE(m_http->lastBody(kRpc + "complete_production_order_v1"), QJsonObject({{"p_order_id", "o1"}}));
    }

    // The repository goes (a store switch rebuilt it) while the server completes the order: the
    // server's answer is still the outcome and nothing more is read or written through what is
    // gone; an older server's answer, which would need the device to deduct, fails the call.
    // Freed memory is filled (MALLOC_PERTURB_), so going on through the gone repository crashes.
    void ownerGoneWhileTheServerCompletesGoesNoFurther_data() {
        QTest::addColumn<bool>("olderServer");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("failure");
        QTest::newRow("completed") << false << "Đã nhập 2 kg Bột bánh vào kho" << "";
        QTest::newRow("older server") << true << "" << "Bad state: Không thể kết nối cơ sở dữ liệu server.";
    }
    void ownerGoneWhileTheServerCompletesGoesNoFurther() {
        QFETCH(bool, olderServer);
        QFETCH(QString, message);
        QFETCH(QString, failure);
        m_http->setHeldRepliesTimeOut(false);
        // No request should reach this reply. It is there so that a call which wrongly went on
        // would find a pending order, continue, and show up in the trail.
        m_http->onJson(kRest + "production_orders", 200, QJsonObject{{"status", "pending"}});
        const std::shared_ptr<HeldReply> held = m_http->hold(kRpc + "complete_production_order_v1");
        RecipeModel recipe;
        recipe.ingredientLines = {line("flour", "400", "g")};
        auto done = startTask(m_repo->completeProductionOrder(order(), recipe));
        // The repository may only be dropped once the request is really waiting at the transport;
        // dropping it earlier would test a call that had not yet suspended.
        QTRY_COMPARE(held->waiting(), 1);
        // Destroys the repository while its coroutine is suspended. The client stays alive in
        // m_client, so just the repository is gone when the reply arrives.
        m_repo.reset();
        const QJsonObject completed{{"success", true}, {"output_qty", 2}, {"output_unit", "kg"}, {"output_name", "Bột bánh"}};
        held->release(olderServer ? missingFunction() : jsonResponse(200, completed));
        QVERIFY(waitDone(done));
        QCOMPARE(done->errorText(), failure);
        if (failure.isEmpty()) QCOMPARE(done->value->value_or(QString()), message);
        // Both rows expect the same single request. For the older server this proves that the
        // fallback stops before it even reads the order's status.
        QCOMPARE(trail(), QStringList{"POST rpc/complete_production_order_v1"});
    }

    // An older server: the device deducts each line with its ledger row, logs the use and marks
    // the order done, in that order, and says the output was not booked.
    void olderServerFallsBackInOrder() {
        // Answers the completion RPC, the first request of the trail, and so sends the call down
        // the path where the device does the deducting.
        m_http->reply(missingFunction());
        m_http->onJson(kRest + "production_orders", 200, QJsonObject{{"status", "pending"}});
        m_http->onJson(kRest + "products", 200,
                       QJsonArray{QJsonObject{{"id", "flour"}, {"unit", "kg"}, {"cost_price", 20000}},
                                  QJsonObject{{"id", "eggs"}, {"unit", "quả"}, {"cost_price_latest", 3000}}});
        m_http->onJson(kRpc + "apply_stock_delta_v1", 200, QJsonObject{{"success", true}});
        m_http->onJson(kRest + "production_logs", 201, QJsonArray{});
        RecipeModel recipe;
        // The flour line carries a yield of 0.8 and a unit that differs from its stock unit, so
        // both conversions take part; the eggs are used in their stock unit at a yield of 1, so 2
        // × 2 gives the plain 4 expected below.
        recipe.ingredientLines = {line("flour", "400", "g", "0.8"), line("eggs", "2", "quả")};
        recipe.ingredientLines[0].ingredientName = QStringLiteral("Bột mì");
        recipe.ingredientLines[0].stockUnit = QStringLiteral("kg");
        recipe.ingredientLines[0].unitCost = Decimal(20000);
        auto done = startTask(m_repo->completeProductionOrder(order(), recipe));
        QVERIFY(waitDone(done));
        QVERIFY2(!done->error, qPrintable(done->errorText()));
        QCOMPARE(done->value->value_or(QString()),
                 QString("Máy chủ chưa cập nhật (FIX 11): chỉ trừ nguyên liệu, chưa cộng thành phẩm vào kho"));
        // The order's status is read before anything is written, and the PATCH to done comes last,
        // after both deductions and both log rows. Marking it earlier would let a failure in
        // between leave an order that looks finished but is not fully deducted.
        QCOMPARE(trail(), QStringList({"POST rpc/complete_production_order_v1", "GET production_orders", "GET products",
                                       "POST rpc/apply_stock_delta_v1", "POST rpc/apply_stock_delta_v1",
                                       "POST production_logs", "POST production_logs", "PATCH production_orders"}));
        const QList<HttpRequest> deltas = m_http->to(kRpc + "apply_stock_delta_v1");
        QCOMPARE(bodyValue(deltas[0]).toObject()["p_delta"].toDouble(), -1.0);  // 400 g ÷ 0.8 × 2
        QCOMPARE(bodyValue(deltas[0]).toObject()["p_reason"].toString(), QString("production"));
        QCOMPARE(bodyValue(deltas[0]).toObject()["p_note"].toString(), QString("Lệnh SX: Bột bánh × 2.0 phần"));
        QCOMPARE(bodyValue(deltas[1]).toObject()["p_delta"].toDouble(), -4.0);
        const QJsonObject log = bodyValue(m_http->to(kRest + "production_logs")[0]).toObject();
        // The log counts in the recipe's unit while the stock call counts in the stock unit: 400 g
        // ÷ 0.8 × 2 is 1,000 g here and 1 kg there. The cost follows the same unit, 20,000 per kg
        // being 20 per gram, and 1,000 × 20 gives the total of 20,000.
        QCOMPARE(log["qty_used"].toDouble(), 1000.0);
        QCOMPARE(log["cost_at_time"].toDouble(), 20.0);
        QCOMPARE(log["total_cost"].toDouble(), 20000.0);
        QCOMPARE(log["ingredient_name"].toString(), QString("Bột mì"));
        // The first request to this table is the read of the status, so the write is taken from
        // the end of the list.
        QCOMPARE(bodyValue(m_http->to(kRest + "production_orders").last()).toObject()["status"].toString(), QString("done"));
    }

    // A second tap after the first finished: the stored status is done, nothing is written and
    // the same text shows.
    void olderServerWritesNothingForADoneOrder() {
        m_http->reply(missingFunction());
        m_http->onJson(kRest + "production_orders", 200, QJsonObject{{"status", "done"}});
        RecipeModel recipe;
        recipe.ingredientLines = {line("flour", "400", "g")};
        // The order passed in still says pending, as a stale screen would. The status stored on
        // the server decides, which is why the read comes before the deductions.
        auto done = startTask(m_repo->completeProductionOrder(order(), recipe));
        QVERIFY(waitDone(done));
        QVERIFY(done->value->has_value());
        QVERIFY(done->value->value().contains("FIX 11"));
        QCOMPARE(trail(), QStringList({"POST rpc/complete_production_order_v1", "GET production_orders"}));
    }

    void olderServerWithoutAStoreWritesNothing() {
        makeRepo(std::nullopt);
        // The completion call still goes out without a store, since it needs just the order's id.
        // The store is first missed when the device has to deduct, and the call then fails before
        // it reads or writes a table.
        m_http->reply(missingFunction());
        RecipeModel recipe;
        recipe.ingredientLines = {line("flour", "400", "g")};
        auto done = startTask(m_repo->completeProductionOrder(order(), recipe));
        QVERIFY(waitDone(done));
        QCOMPARE(done->errorText(), QString("Exception: Chưa chọn quán"));
        QCOMPARE(trail(), QStringList({"POST rpc/complete_production_order_v1"}));
    }

    void otherFailuresReachTheCaller() {
        // A 500 with another code must not be taken for a missing function. If it were, the device
        // would deduct as well, although the server may already have done part of the work; the
        // single request below rules that out.
        m_http->reply(jsonResponse(500, QJsonObject{{"code", "XX000"}, {"message", "boom"}}));
        auto done = startTask(m_repo->completeProductionOrder(order(), RecipeModel{}));
        QVERIFY(waitDone(done));
        QVERIFY(done->error);
        QCOMPARE(m_http->requests.size(), 1);
    }

    // Deduction -------------------------------------------------------------------------------

    // A table's "loss": a line whose stock call fails is skipped and the next still goes; a kg
    // line against a product kept without a unit is one to one; lines of no positive quantity
    // and lines without an ingredient take nothing.
    void aLossDeductsLineByLine() {
        m_http->onJson(kRest + "products", 200,
                       QJsonArray{QJsonObject{{"id", "beef"}, {"unit", "kg"}},
                                  QJsonObject{{"id", "bones"}, {"unit", QJsonValue::Null}},
                                  QJsonObject{{"id", "herbs"}, {"unit", "kg"}}});
        // Refuses the first stock call and accepts the later ones. The counter is captured by
        // reference, which holds because the task is finished before this function returns.
        int call = 0;
        m_http->on(kRpc + "apply_stock_delta_v1", [&call](const HttpRequest &) {
            return ++call == 1 ? jsonResponse(200, QJsonObject{{"success", false}, {"message", "Không tìm thấy sản phẩm."}})
                               : jsonResponse(200, QJsonObject{{"success", true}});
        });
        RecipeModel recipe;
        // Has a positive quantity but no ingredient id, so it is the missing id alone that keeps
        // it out.
        RecipeIngredientModel free;
        free.quantity = Decimal(5);
        free.unit = QStringLiteral("g");
        // With a factor of 2, beef takes 150 g × 2 = 300 g, or 0.3 kg, and bones take 0.5 × 2 = 1.
        // The herbs line has a negative quantity, which would otherwise add to the stock.
        recipe.ingredientLines = {line("beef", "150", "g"), line("bones", "0.5", "kg"), line("herbs", "-1", "kg"), free};
        auto done = startTask(m_repo->deductIngredients(QStringLiteral("Hao hụt hủy món"), QStringLiteral("loss"), recipe,
                                                        Decimal(2)));
        QVERIFY(waitDone(done));
        // The refused beef call does not surface as an error of the task; the second call below
        // shows that the loop went on.
        QVERIFY2(!done->error, qPrintable(done->errorText()));
        const QList<HttpRequest> calls = m_http->to(kRpc + "apply_stock_delta_v1");
        QCOMPARE(calls.size(), 2);
        QCOMPARE(bodyValue(calls[0]).toObject()["p_product_id"].toString(), QString("beef"));
        QCOMPARE(bodyValue(calls[0]).toObject()["p_delta"].toDouble(), -0.3);
        QCOMPARE(bodyValue(calls[1]).toObject()["p_product_id"].toString(), QString("bones"));
        QCOMPARE(bodyValue(calls[1]).toObject()["p_delta"].toDouble(), -1.0);
        QCOMPARE(bodyValue(calls[1]).toObject()["p_reason"].toString(), QString("loss"));
        QCOMPARE(bodyValue(calls[1]).toObject()["p_note"].toString(), QString("Hao hụt hủy món"));
        // The one read of the ingredients names only the lines that take something.
        const QList<HttpRequest> reads = m_http->to(kRest + "products");
        QCOMPARE(reads.size(), 1);
        // The ids may be quoted inside the filter, so quotes are removed before comparing. Herbs
        // is missing from the list although the reply would have offered it.
        QCOMPARE(QUrlQuery(reads[0].url).queryItemValue("id", QUrl::FullyDecoded).remove('"'), QString("in.(beef,bones)"));
        // The device posts no movement row itself; the reason and note travel with the stock call.
        QCOMPARE(m_http->count(kRest + "stock_movements"), 0);
    }

    void aFailedIngredientReadWritesNothing() {
        // Without the product rows the stock units are unknown, so 150 g could not be turned into
        // the right delta. The read's failure therefore ends the call before the first deduction,
        // unlike a failing stock call, which skips one line.
        m_http->failAlways(kRest + "products");
        RecipeModel recipe;
        recipe.ingredientLines = {line("beef", "150", "g")};
        auto done = startTask(m_repo->deductIngredients("n", "production", recipe, Decimal(1)));
        QVERIFY(waitDone(done));
        QVERIFY(done->error);
        QCOMPARE(m_http->count(kRpc + "apply_stock_delta_v1"), 0);
    }

    void checkStockWarnsOnlyWhenShort() {
        m_http->onJson(kRest + "products", 200,
                       QJsonArray{QJsonObject{{"id", "milk"}, {"name", "Sữa"}, {"stock_qty", 0.5}, {"unit", "lít"}},
                                  QJsonObject{{"id", "tea"}, {"name", "Trà"}, {"stock_qty", 0.2}, {"unit", "kg"}}});
        RecipeModel recipe;
        // Covers the three outcomes: exactly enough, too little, and a product absent from the
        // reply. For tea the yield doubles the need, 100 g ÷ 0.5 = 200 g, and two portions make
        // 400 g.
        recipe.ingredientLines = {line("milk", "250", "ml"), line("tea", "100", "g", "0.5"), line("gone", "3", "muỗng")};
        auto warnings = startTask(m_repo->checkStock(recipe, Decimal(2)));
        QVERIFY(waitDone(warnings));
        QVERIFY2(!warnings->error, qPrintable(warnings->errorText()));
        // 0.5 lít covers 2 × 250 ml exactly; tea needs 0.4 kg of 0.2; the missing one counts 0.
        QCOMPARE(warnings->value->size(), 2);
        QCOMPARE(warnings->value->at(0), (StockWarning{"Trà", *Decimal::parse(u"0.4"), *Decimal::parse(u"0.2"), "kg"}));
        // A product that was not returned has no name or stock unit, so the warning shows "?" and
        // the need in the recipe's own unit, 3 × 2 = 6.
        QCOMPARE(warnings->value->at(1), (StockWarning{"?", Decimal(6), Decimal(), "muỗng"}));
        QCOMPARE(QUrlQuery(m_http->to(kRest + "products")[0].url).queryItemValue("store_id"), QString("eq.s1"));
    }

    // Counts and waste on an older server ---------------------------------------------------

    void olderServerTextsForCountsAndWaste() {
        // Unlike the completion of an order, these two calls have no fallback on the device. The
        // missing function becomes a text that says the server needs its migration.
        m_http->onJson(kRpc + "confirm_stock_count_v1", 404,
                       QJsonObject{{"code", "PGRST202"}, {"message", "Could not find the function"}});
        m_http->onJson(kRpc + "record_stock_waste_v1", 404,
                       QJsonObject{{"code", "PGRST202"}, {"message", "Could not find the function"}});
        auto confirm = startTask(m_repo->confirmStockCount("c1"));
        QVERIFY(waitDone(confirm));
        QCOMPARE(confirm->errorText(),
                 QString("Exception: Máy chủ chưa được cập nhật tính năng kiểm kê (cần chạy migration FIX 10)."));
        auto waste = startTask(m_repo->recordStockWaste("p1", Decimal(1), "waste", std::nullopt, "m1"));
        QVERIFY(waitDone(waste));
        QCOMPARE(waste->errorText(),
                 QString("Exception: Máy chủ chưa được cập nhật tính năng hao hụt (cần chạy migration FIX 10)."));
    }

    void wasteSendsItsKeptIdAndFourDecimals() {
        m_http->onJson(kRpc + "record_stock_waste_v1", 200, QJsonObject{{"success", true}, {"new_stock", 0.7}});
        auto waste = startTask(m_repo->recordStockWaste("p1", *Decimal::parse(u"0.123456"), "spill", QString("đổ"), "m1"));
        QVERIFY(waitDone(waste));
        // The task's value is the stock left after the waste, taken from new_stock in the answer.
        QCOMPARE(waste->value->toString(), QString("0.7"));
        const QJsonObject body = m_http->lastBody(kRpc + "record_stock_waste_v1");
        // 0.123456 is rounded to four decimals, not cut: cutting would give 0.1234.
        QCOMPARE(body["p_qty"].toDouble(), 0.1235);
        // The caller's movement id is sent as given and not replaced by a generated id-1. Sending
        // the same waste again therefore carries the same id.
        QCOMPARE(body["p_movement_id"].toString(), QString("m1"));
        QCOMPARE(body["p_note"].toString(), QString("đổ"));
        // Registering the same path again replaces its earlier answer. This refusal has no
        // message, so the fixed text is expected.
        m_http->onJson(kRpc + "record_stock_waste_v1", 200, QJsonObject{{"success", false}});
        auto refused = startTask(m_repo->recordStockWaste("p1", Decimal(1), "spill", std::nullopt, "m2"));
        QVERIFY(waitDone(refused));
        QCOMPARE(refused->errorText(), QString("Exception: Không ghi được hao hụt"));
    }

    // A resent count reads the count back first: confirmed answers at once, a draft gets its
    // items and the confirmation, an absent one all three steps.
    void aResentCountReadsBackFirst_data() {
        // JSON null stands for a count the server does not have; the handler in the test turns it
        // into an empty list.
        QTest::addColumn<QJsonValue>("stored");
        QTest::addColumn<QStringList>("trail");
        QTest::newRow("absent") << QJsonValue(QJsonValue::Null)
                                << QStringList{"GET stock_counts", "POST stock_counts", "POST stock_count_items",
                                               "POST rpc/confirm_stock_count_v1"};
        // The header row exists, so it is not inserted a second time, but its items are sent again
        // because an earlier attempt may have stopped before them.
        QTest::newRow("draft") << QJsonValue(QJsonObject{{"status", "draft"}})
                               << QStringList{"GET stock_counts", "POST stock_count_items",
                                              "POST rpc/confirm_stock_count_v1"};
        // Both inserts are skipped, yet the confirmation is still called: its answer supplies the
        // number of changed products the test expects.
        QTest::newRow("confirmed") << QJsonValue(QJsonObject{{"status", "confirmed"}})
                                   << QStringList{"GET stock_counts", "POST rpc/confirm_stock_count_v1"};
    }
    void aResentCountReadsBackFirst() {
        QFETCH(QJsonValue, stored);
        QFETCH(QStringList, trail);
        // One handler serves both uses of the table. A GET returns a list of one row or an empty
        // one, as PostgREST does for a filter, and the insert gets a 201.
        m_http->on(kRest + "stock_counts", [stored](const HttpRequest &r) {
            return r.method == "GET" ? jsonResponse(200, stored.isNull() ? QJsonValue(QJsonArray{}) : QJsonValue(QJsonArray{stored}))
                                     : jsonResponse(201, QJsonArray{});
        });
        m_http->onJson(kRest + "stock_count_items", 201, QJsonArray{});
        m_http->onJson(kRpc + "confirm_stock_count_v1", 200, QJsonObject{{"success", true}, {"changed", 2}});
        // The second entry has equal expected and counted quantities. It is still sent, as the two
        // rows checked below show, so the stored count also covers products that did not change.
        const QList<StockCountEntry> items{{"i1", "rice", Decimal(10), Decimal(8)}, {"i2", "fish", Decimal(4), Decimal(4)}};
        auto submitted = startTask(m_repo->submitStockCount("c1", items));
        QVERIFY(waitDone(submitted));
        QVERIFY2(!submitted->error, qPrintable(submitted->errorText()));
        QCOMPARE(*submitted->value, 2);
        // The data column named trail hides the method inside this function, so the method has to
        // be called through this.
        QCOMPARE(this->trail(), trail);
        if (trail.contains("POST stock_count_items")) {
            const QJsonArray rows = bodyValue(m_http->to(kRest + "stock_count_items")[0]).toArray();
            QCOMPARE(rows.size(), 2);
            QCOMPARE(rows[0].toObject()["id"].toString(), QString("i1"));
            QCOMPARE(rows[0].toObject()["count_id"].toString(), QString("c1"));
            QCOMPARE(rows[0].toObject()["store_id"].toString(), QString("s1"));
            QCOMPARE(rows[0].toObject()["actual_qty"].toDouble(), 8.0);
        }
        if (trail.contains("POST stock_counts")) {
            // The read-back is the first request to this table, so the insert is the second.
            const QJsonObject row = bodyValue(m_http->to(kRest + "stock_counts")[1]).toObject();
            QCOMPARE(row["note"].toString(), QString("Kiểm kê trên app"));
            QCOMPARE(row["status"].toString(), QString("draft"));
            // isNull() is false for a key that is absent, so this asks for an explicit null in the
            // row and not merely for a missing field.
            QVERIFY(row["counted_by"].isNull());
        }
    }

    // The count of changed products is whole: a fractional one is cut to its whole part, a
    // missing one is 0.
    void confirmedCountReadsChangedAsAWholeNumber() {
        // Returns -1 when the task times out or fails. No expected value is negative, so such a
        // case cannot pass by accident.
        const auto changedOf = [this](const QJsonObject &answer) {
            m_http->onJson(kRpc + "confirm_stock_count_v1", 200, answer);
            auto confirm = startTask(m_repo->confirmStockCount("c1"));
            return waitDone(confirm) && confirm->value ? *confirm->value : -1;
        };
        QCOMPARE(changedOf(QJsonObject{{"success", true}, {"changed", 3}}), 3);
        QCOMPARE(changedOf(QJsonObject{{"success", true}, {"changed", 2.9}}), 2);
        QCOMPARE(changedOf(QJsonObject{{"success", true}}), 0);
    }

    void countRefusalTexts() {
        m_http->onJson(kRpc + "confirm_stock_count_v1", 200, QJsonObject{{"success", false}});
        auto confirm = startTask(m_repo->confirmStockCount("c1"));
        QVERIFY(waitDone(confirm));
        QCOMPARE(confirm->errorText(), QString("Exception: Không xác nhận được kiểm kê"));
        // The transport stays the same across this switch, so the count at the end covers the
        // whole test. Creating a count without a store fails before a request is made.
        makeRepo(std::nullopt);
        auto create = startTask(m_repo->createStockCount("c2"));
        QVERIFY(waitDone(create));
        QCOMPARE(create->errorText(), QString("Exception: Chưa chọn quán"));
        QCOMPARE(m_http->count(kRest + "stock_counts"), 0);
    }

    // Recipes ---------------------------------------------------------------------------------

    // Every page of recipes and lines is read, and the id lists are split: 150 recipes of 12
    // lines are 1,800 line rows, the first slice of 100 recipes alone more than one page.
    void recipesReadEveryPageAndSplitIdLists() {
        // The ids are padded to three digits, r000 to r149, so their text order matches their
        // numeric order.
        QJsonArray recipes;
        for (int i = 0; i < 150; ++i)
            recipes.append(QJsonObject{{"id", QString("r%1").arg(i, 3, 10, QChar('0'))}, {"store_id", "s1"}, {"name", "Món"}});
        QHash<QString, QJsonArray> linesOf;
        for (int i = 0; i < 150; ++i)
            for (int j = 0; j < 12; ++j)
                linesOf[recipes[i].toObject()["id"].toString()].append(
                    QJsonObject{{"id", QString("l%1-%2").arg(i).arg(j)}, {"recipe_id", recipes[i].toObject()["id"]},
                                {"ingredient_id", QString("p%1").arg(j)}, {"quantity", 10}, {"unit", "g"},
                                {"sort_order", j}, {"yield_factor", 1}});
        // Turns offset and limit into an inclusive range: offset 1000 with limit 1000 gives 1000
        // to 1999. A request without a limit gives a range that ends before it starts, so an
        // unpaged read gets no rows and the test fails.
        auto range = [](const HttpRequest &r) {
            const int from = QUrlQuery(r.url).queryItemValue("offset").toInt();
            return std::pair<int, int>(from, from + QUrlQuery(r.url).queryItemValue("limit").toInt() - 1);
        };
        m_http->on(kRest + "recipes", [&](const HttpRequest &r) {
            const auto [from, to] = range(r);
            QJsonArray page;
            for (int i = from; i <= to && i < recipes.size(); ++i) page.append(recipes[i]);
            return jsonResponse(200, page);
        });
        m_http->on(kRest + "recipe_ingredients", [&](const HttpRequest &r) {
            // The filter looks like in.("r000","r001"). Dropping the first 4 characters and the
            // closing bracket, 5 in all, leaves the ids, and removing the quotes makes them match
            // the keys of linesOf.
            QString list = QUrlQuery(r.url).queryItemValue("recipe_id", QUrl::FullyDecoded);
            list = list.mid(4, list.size() - 5).remove('"');  // in.( ... )
            // This order spreads each recipe over both pages. The first slice has 100 recipes, so
            // the rows with sort order 10 start at row 1,000. With pages of 1,000, a read that
            // stopped after the first would leave these recipes with 10 lines instead of 12.
            QJsonArray all;
            // Sorted by sort_order, then id, as the back end would.
            for (int j = 0; j < 12; ++j)
                for (const QString &id : list.split(','))
                    all.append(linesOf.value(id)[j]);
            const auto [from, to] = range(r);
            QJsonArray page;
            for (int i = from; i <= to && i < all.size(); ++i) page.append(all[i]);
            return jsonResponse(200, page);
        });
        m_http->on(kRest + "products", [](const HttpRequest &) {
            QJsonArray rows;
            for (int j = 0; j < 12; ++j)
                rows.append(QJsonObject{{"id", QString("p%1").arg(j)}, {"name", "NL"}, {"unit", "kg"}, {"cost_price", 1000}});
            return jsonResponse(200, rows);
        });
        auto read = startTask(m_repo->fetchRecipes());
        QVERIFY(waitDone(read));
        QVERIFY2(!read->error, qPrintable(read->errorText()));
        QCOMPARE(read->value->size(), 150);
        // Checks the order as well as the number of lines: p0 to p11 must come back in sequence
        // after the pages and slices are put together.
        for (const RecipeModel &r : *read->value) {
            QCOMPARE(r.ingredientLines.size(), 12);
            for (int j = 0; j < 12; ++j) QCOMPARE(r.ingredientLines[j].ingredientId.value_or(""), QString("p%1").arg(j));
            QCOMPARE(r.costPerServing(), 120);  // 12 × 10 g at 1,000 đ/kg
            // The rows carry no portion unit, so this is the default.
            QCOMPARE(r.portionUnit, QString("phần"));
        }
        // 150 ids in slices of 100: 1,200 rows in two pages, then 600 in one.
        QCOMPARE(m_http->count(kRest + "recipe_ingredients"), 3);
        // The 150 recipes fill less than one page, which is enough to know that no further page
        // has to be asked for.
        QCOMPARE(m_http->count(kRest + "recipes"), 1);
        // The 1,800 lines name just 12 different products, so one read with each id listed once is
        // enough.
        QCOMPARE(m_http->count(kRest + "products"), 1);
    }

    void aRecipeSavesInOneCallUnderItsKeptId() {
        m_http->onJson(kRpc + "save_recipe_v1", 200, QJsonObject{{"success", true}, {"data", QJsonObject{{"recipe_id", "r9"}}}});
        QList<RecipeIngredientModel> lines{line("tea", "10", "g"), line("milk", "30", "ml", "0.8")};
        lines[1].note = QStringLiteral("sữa tươi");
        auto created = startTask(m_repo->createRecipe("r9", "Trà sữa", std::nullopt, QString("Đồ uống"), Decimal(1), "ly",
                                                      QString("p-tea"), lines));
        QVERIFY(waitDone(created));
        QCOMPARE(*created->value, QString("r9"));
        const QJsonObject body = m_http->lastBody(kRpc + "save_recipe_v1");
        QCOMPARE(body["p_recipe_id"].toString(), QString("r9"));
        QCOMPARE(body["p_store_id"].toString(), QString("s1"));
        // A missing description must be sent as an explicit null; if the key were left out,
        // isNull() would be false and this check would fail.
        QVERIFY(body["p_description"].isNull());
        QCOMPARE(body["p_category"].toString(), QString("Đồ uống"));
        const QJsonArray sent = body["p_lines"].toArray();
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent[0].toObject()["ingredient_id"].toString(), QString("tea"));
        QCOMPARE(sent[1].toObject()["yield_factor"].toDouble(), 0.8);
        QCOMPARE(sent[1].toObject()["note"].toString(), QString("sữa tươi"));
        // The recipe's id is sent once beside the lines and not repeated in each of them, so the
        // two cannot disagree.
        QVERIFY(!sent[0].toObject().contains("recipe_id"));
        m_http->onJson(kRpc + "save_recipe_v1", 200,
                       QJsonObject{{"success", false}, {"error_code", "INVALID_LINES"}, {"message", "Dòng nguyên liệu không hợp lệ"}});
        // An update goes through the same RPC as a creation, with the recipe's existing id.
        auto refused = startTask(m_repo->updateRecipe("r9", "Trà sữa", std::nullopt, std::nullopt, Decimal(1), "ly",
                                                      std::nullopt, lines));
        QVERIFY(waitDone(refused));
        QCOMPARE(refused->errorText(), QString("Exception: Dòng nguyên liệu không hợp lệ"));
        makeRepo(std::nullopt);
        auto noStore = startTask(m_repo->createRecipe("r10", "x", std::nullopt, std::nullopt, Decimal(1), "phần",
                                                      std::nullopt, {}));
        QVERIFY(waitDone(noStore));
        QCOMPARE(noStore->errorText(), QString("Exception: Chưa chọn quán"));
        // Counts the creation and the update. The attempt without a store was turned down before
        // it was sent.
        QCOMPARE(m_http->count(kRpc + "save_recipe_v1"), 2);
    }

    void sellPricesNeverFail() {
        // An empty list of ids is answered at once. Sending it would produce a filter with nothing
        // in it and a request for no purpose.
        auto none = startTask(m_repo->fetchSellPriceMap({}));
        QVERIFY(waitDone(none));
        QVERIFY(none->value->isEmpty());
        QCOMPARE(m_http->requests.size(), 0);
        m_http->onJson(kRest + "products", 200,
                       QJsonArray{QJsonObject{{"id", "a"}, {"sell_price", 35000}}, QJsonObject{{"id", "b"}}});
        // The repeated id does no harm, and a product without a sell price reads as 0.
        auto prices = startTask(m_repo->fetchSellPriceMap({"a", "b", "a"}));
        QVERIFY(waitDone(prices));
        QCOMPARE(prices->value->value("a"), Decimal(35000));
        QCOMPARE(prices->value->value("b"), Decimal());
        // A failed read gives an empty map and no error, so prices that cannot be loaded do not
        // stop the caller. Most other reads in these tests do report such a failure.
        m_http->failAlways(kRest + "products");
        auto failed = startTask(m_repo->fetchSellPriceMap({"a"}));
        QVERIFY(waitDone(failed));
        QVERIFY(!failed->error && failed->value->isEmpty());
    }

    void recipeRowsOfTheWrongTypeFailTheRead() {
        // A number where the name should be text makes the whole read fail, instead of giving a
        // recipe with an empty or converted name.
        m_http->onJson(kRest + "recipes", 200, QJsonArray{QJsonObject{{"id", "r1"}, {"store_id", "s1"}, {"name", 5}}});
        auto read = startTask(m_repo->fetchRecipes());
        QVERIFY(waitDone(read));
        QVERIFY(read->error);
    }

    // Line costs -----------------------------------------------------------------------------

    void lineCostsOfTheRecord() {
        // 200,000 per kg is 200 per gram. At a yield of 0.8 the 40 g need 50 g of stock, and 50 ×
        // 200 gives 10,000.
        RecipeIngredientModel l = line("beef", "40", "g", "0.8");
        l.stockUnit = QStringLiteral("kg");
        l.unitCost = Decimal(200000);
        QCOMPARE(l.costPerRecipeUnit(), Decimal(200));
        QCOMPARE(l.lineCost(), 10000);
        // The stock unit is a box that cannot be converted to grams by itself, so the line's own
        // rate is used: 33,333 ÷ 500 = 66.666 per gram, times 0.3 g is 19.9998, rounded to 20.
        RecipeIngredientModel box = line("milk", "0.3", "g");
        box.stockUnit = QStringLiteral("hộp");
        box.conversionUnit = QStringLiteral("g");
        box.conversionRate = Decimal(500);
        box.unitCost = Decimal(33333);
        QCOMPARE(box.lineCost(), 20);
        // Has neither a stock unit nor a cost, like an ingredient whose product was not found. It
        // costs 0 and leaves the recipe's total at 10,000 + 20.
        RecipeIngredientModel missing = line("gone", "5", "g");
        QCOMPARE(missing.lineCost(), 0);
        RecipeModel r;
        r.ingredientLines = {l, box, missing};
        QCOMPARE(r.costPerServing(), 10020);
    }

    void aRecipesCostFollowsEveryChangeOfItsLines() {
        RecipeIngredientModel l = line("beef", "40", "g", "0.8");
        l.stockUnit = QStringLiteral("kg");
        l.unitCost = Decimal(200000);
        RecipeModel r;
        r.ingredientLines = {l};
        QCOMPARE(r.costPerServing(), 10000);
        // Asked twice on purpose: the second answer may come from the kept cost and has to be the
        // same.
        QCOMPARE(r.costPerServing(), 10000);

        const RecipeModel before = r;
        // Changes a line in place, without assigning the list, so a kept cost has to notice an
        // edit made inside it. Half the price gives 50 g × 100 = 5,000.
        r.ingredientLines[0].unitCost = Decimal(100000);
        QCOMPARE(r.costPerServing(), 5000);
        QCOMPARE(before.costPerServing(), 10000);  // a copy keeps its own lines

        // The appended line still has the old price of 200,000 per kg, so it adds 10,000 to the
        // 5,000.
        r.ingredientLines.append(l);
        QCOMPARE(r.costPerServing(), 15000);
        // Both lines go from 40 to 80 g through references. The need is then 100 g each, costing
        // 10,000 at the lower price and 20,000 at the higher one.
        for (RecipeIngredientModel &each : r.ingredientLines) each.quantity = Decimal(80);
        QCOMPARE(r.costPerServing(), 30000);
        // Leaves the first line, 80 g at the lower price, which costs 10,000.
        r.ingredientLines.removeLast();
        QCOMPARE(r.costPerServing(), 10000);
        r.ingredientLines = before.ingredientLines;
        QCOMPARE(r.costPerServing(), 10000);
        r.ingredientLines.clear();
        QCOMPARE(r.costPerServing(), 0);
        QVERIFY(r == RecipeModel{});  // the kept cost is no part of the value
    }

    // A plan costs each recipe as its records do, for every kind of line: units that convert
    // or not, yields of 0 and below 1, fractional and whole costs, negative quantities, and
    // figures whose fractions leave 64 bits; it answers for the lines as they were made.
    void aCostPlanCostsAsTheRecordsDo() {
        // How a recipe's unit relates to the stock unit. The rate is kept as text and parsed
        // later, and it says how many conversion units make one stock unit, as in 24 packs to a
        // case.
        struct Kind {
            const char *unit, *stockUnit, *conversionUnit, *rate;
        };
        // Mixes units that convert directly, units that convert through the line's own rate, the
        // same unit on both sides, units with no relation, different letter case, and an empty
        // stock unit.
        const Kind kinds[] = {{"g", "kg", "", "0"},     {"ml", "chai", "lít", "1.5"}, {"g", "hộp", "g", "500"},
                              {"kg", "kg", "", "0"},    {"muỗng", "kg", "", "0"},     {"gói", "thùng", "gói", "24"},
                              {"Gram", "KG", "", "0"},  {"ml", "lít", "", "0"},       {"lít", "chai", "ml", "750"},
                              {"g", "", "", "0"},       {"kg", "g", "", "0"},         {"ml", "chai", "ml", "0.333333"}};
        const char *yields[] = {"1", "0.8", "0.95", "0", "-1", "0.000001", "1.25"};
        const char *costs[] = {"200000", "33333.5", "0", "0.000001", "9999999.999999", "45000"};
        // Together the extremes go far beyond 64 bits: 9,000,000,000 × 9,999,999.999999 is about 9
        // × 10^16, and a yield of 0.000001 raises that to about 9 × 10^22, while a signed 64-bit
        // integer ends near 9.2 × 10^18.
        const char *quantities[] = {"40", "0.3", "0", "-1", "1000000", "9000000000", "0.000001", "12.345678"};
        // The fixed seed makes each run draw the same recipes, so the recipe number in a failure
        // message can be looked up again.
        QRandomGenerator random(20261216);
        QList<RecipeModel> recipes;
        for (int r = 0; r < 400; ++r) {
            RecipeModel recipe;
            recipe.id = QString::number(r);
            // The upper bound is excluded, so a recipe gets 0 to 11 lines and recipes without
            // lines can occur too.
            const int lines = int(random.bounded(0, 12));
            for (int l = 0; l < lines; ++l) {
                const Kind &k = kinds[random.bounded(int(std::size(kinds)))];
                RecipeIngredientModel line;
                line.quantity = *Decimal::parse(QString::fromLatin1(quantities[random.bounded(int(std::size(quantities)))]));
                line.unit = QString::fromUtf8(k.unit);
                line.stockUnit = QString::fromUtf8(k.stockUnit);
                line.conversionUnit = QString::fromUtf8(k.conversionUnit);
                line.conversionRate = *Decimal::parse(QString::fromLatin1(k.rate));
                line.yieldFactor = *Decimal::parse(QString::fromLatin1(yields[random.bounded(int(std::size(yields)))]));
                line.unitCost = *Decimal::parse(QString::fromLatin1(costs[random.bounded(int(std::size(costs)))]));
                recipe.ingredientLines << line;
            }
            recipes << recipe;
        }
        const RecipeCostPlan plan(recipes);
        QCOMPARE(plan.size(), recipes.size());
        // The plan is asked by position, so its order has to be that of the list. The record's own
        // cost is the reference, and a mismatch prints both figures.
        for (qsizetype i = 0; i < recipes.size(); ++i)
            QVERIFY2(plan.costPerServing(i) == recipes.at(i).costPerServing(),
                     qPrintable(QStringLiteral("recipe %1: %2 vs %3").arg(i).arg(plan.costPerServing(i)).arg(recipes.at(i).costPerServing())));

        // The figures of the cases, and a line changed after the plan was made.
        RecipeIngredientModel beef = line("beef", "40", "g", "0.8");
        beef.stockUnit = QStringLiteral("kg");
        beef.unitCost = Decimal(200000);
        RecipeIngredientModel box = line("milk", "0.3", "g");
        box.stockUnit = QStringLiteral("hộp");
        box.conversionUnit = QStringLiteral("g");
        box.conversionRate = Decimal(500);
        box.unitCost = Decimal(33333);
        RecipeModel two;
        two.ingredientLines = {beef, box};
        two.id = QStringLiteral("two");
        // The second recipe has no id and no lines; it must cost 0 and not disturb the first.
        QList<RecipeModel> pair{two, RecipeModel{}};
        const RecipeCostPlan small(pair);
        QCOMPARE(small.costPerServing(0), 10020);
        QCOMPARE(small.costPerServing(1), 0);
        QCOMPARE(small.costOf(pair[0]), 10020);
        // Taken before the edit below, so it keeps the lines the plan was made from.
        const RecipeModel copy = pair.at(0);
        // Doubles the beef to 80 g, which needs 100 g and costs 20,000. With the 20 of the box,
        // the edited recipe comes to 20,020.
        pair[0].ingredientLines[0].quantity = Decimal(80);
        QCOMPARE(small.costPerServing(0), 10020);
        // The edited recipe is no longer the planned one: its own lines answer.
        QCOMPARE(small.costOf(pair[0]), 20020);
        // The copy still equals the planned recipe although it is a different object, so the match
        // depends on the contents and not on the address.
        QCOMPARE(small.costOf(copy), 10020);
        RecipeModel edited = copy;
        // Doubling the price of the box gives 66,666 ÷ 500 × 0.3 = 39.9996, rounded to 40, so a
        // change in a line other than the first is noticed as well.
        edited.ingredientLines[1].unitCost = Decimal(66666);
        QCOMPARE(small.costOf(edited), 10040);
        edited.ingredientLines.removeLast();
        QCOMPARE(small.costOf(edited), 10000);
        // The lines match but the id is not in the plan, so the cost has to come from the recipe
        // itself.
        RecipeModel stranger = copy;
        stranger.id = QStringLiteral("other");
        QCOMPARE(small.costOf(stranger), 10020);
        // A plan made after the edit takes the new quantity, which shows that the older plan kept
        // its figures and not a view of the list.
        QCOMPARE(RecipeCostPlan(pair).costPerServing(0), 20020);
        QCOMPARE(RecipeCostPlan().size(), 0);
    }

    // Typed quantities ------------------------------------------------------------------------

    void countEntries_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("entered");  // "-": no entry
        QTest::newRow("decimal comma") << "2,5" << "2.5";
        // A point is not read as a thousands separator, although Vietnamese writing uses it that
        // way, so "1.000" is one and not a thousand.
        QTest::newRow("a point is the decimal point") << "1.000" << "1";
        // Zero is a real result of a count and must stay distinct from a field left blank, which
        // gives no entry.
        QTest::newRow("counted zero") << "0" << "0";
        QTest::newRow("negative passes") << "-1" << "-1";
        QTest::newRow("text") << "x" << "-";
        QTest::newRow("blank") << "   " << "-";
    }
    void countEntries() {
        QFETCH(QString, typed);
        QFETCH(QString, entered);
        const std::optional<Decimal> got = stockCountEntered(typed);
        QCOMPARE(got ? got->toString() : QString("-"), entered);
    }

    void wasteSubUnits_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("sub");
        // How many sub-units make one stock unit; 0 means the product has none.
        QTest::addColumn<QString>("rate");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("stock");  // "-": none
        QTest::newRow("500 g of a kg") << "500" << true << "1000" << "g" << "0.5";
        QTest::newRow("6 cans of 24") << "6" << true << "24" << "lon" << "0.25";
        // 8 ÷ 24 does not end, and the result keeps six decimals.
        QTest::newRow("a third of a case") << "8" << true << "24" << "lon" << "0.333333";
        // With the stock unit chosen the rate is ignored; dividing by 24 would give 0.0625.
        QTest::newRow("stock unit chosen") << "1,5" << false << "24" << "lon" << "1.5";
        // The sub-unit flag is set but there is no rate or unit, so the typed figure is taken as
        // stock units and not divided by 0.
        QTest::newRow("no sub-unit") << "2" << true << "0" << "" << "2";
        // Differs from a stock count, where 0 and negative figures are accepted: a waste of
        // nothing, or below it, is no entry.
        QTest::newRow("zero") << "0" << true << "1000" << "g" << "-";
        QTest::newRow("negative") << "-1" << false << "0" << "" << "-";
        QTest::newRow("text") << "abc" << false << "0" << "" << "-";
    }
    void wasteSubUnits() {
        QFETCH(QString, typed);
        QFETCH(bool, sub);
        QFETCH(QString, rate);
        QFETCH(QString, unit);
        QFETCH(QString, stock);
        const std::optional<Decimal> got = wasteQuantityInStockUnit(typed, sub, *Decimal::parse(rate), unit);
        QCOMPARE(got ? got->toString() : QString("-"), stock);
    }
};

// Runs the tests under a QCoreApplication, which supplies the event loop for the waits without
// needing a display. The .moc include that follows is required because the Q_OBJECT class is
// defined in a .cpp file.
QTEST_GUILESS_MAIN(TestKhoProRepository)
#include "test_kho_pro_repository.moc"
