/*
 * Runs CoreProductRepository against a scripted back end and a clock moved by hand. One handler
 * answers the products address, serving reads from a settable list and recording writes, while the
 * server functions get their own answers. Watchers collect each list they are given, so the tests
 * check how many lists came as well as what they held. Answers travel through the event loop, so a
 * test must settle after it listens, changes the data or advances the clock, and only then count.
 * Calls that return a task are started, waited for, and then examined for a value or an error
 * text.
 */
#include <QJsonDocument>
#include <QTest>
#include <QUuid>
#include <chrono>

#include "core/repositories/core_product_repository.h"
#include "tests/support/session/session_test_support.h"

using namespace sessiontest;
using namespace std::chrono_literals;

namespace {

const QString kProducts = kRest + QStringLiteral("products");
// The two functions have their own addresses, so calls to them do not show up in
// ProductsTable::writes; tests use that to tell which path a change took.
const QString kBatchDelete = kRpc + QStringLiteral("batch_soft_delete_products_v1");
const QString kStockDelta = kRpc + QStringLiteral("apply_stock_delta_v1");

// The store id is fixed, so even the rows served to store-b further down say store-a. Optional
// columns such as is_available are left out, and a test that needs one inserts it.
QJsonObject row(const QString &id, const QString &name, double price = 25000,
                const QString &category = QStringLiteral("Đồ uống")) {
    return QJsonObject{{"id", id}, {"store_id", "store-a"}, {"name", name}, {"category", category},
                       {"sell_price", price}, {"is_deleted", false}};
}

// The products table of one store as the back end serves it; every write is kept.
class ProductsTable {
public:
    // The handler captures this object, so it must stay at the same address for as long as
    // requests can arrive; World destroys the repository before it.
    explicit ProductsTable(ScriptedHttpClient &backend) {
        backend.on(kProducts, [this](const HttpRequest &r) {
            if (r.method == "GET") {
                // Counted before the failure check, so a refused read counts too.
                ++reads;
                if (readsFail) return jsonResponse(503, QJsonObject{{"message", "upstream unavailable"}});
                return jsonResponse(200, rows);
            }
            // Kept before the refusal below, so writes also holds requests that were turned down.
            writes << r;
            if (writesFail) return jsonResponse(403, QJsonObject{{"message", "bị từ chối"}, {"code", "42501"}});
            // A successful write answers with an empty body, 201 for an insert and 204 otherwise.
            // It leaves rows untouched, so a later read does not show the write unless the test
            // changes rows itself.
            HttpResponse done = jsonResponse(r.method == "POST" ? 201 : 204, QJsonArray{});
            done.body.clear();
            return done;
        });
    }
    // Served whole and in this order: the store, deleted and order filters of a request are
    // ignored here, and tests check them on the request instead.
    QJsonArray rows;
    QList<HttpRequest> writes;
    int reads = 0;
    bool readsFail = false;
    bool writesFail = false;
};

// One store's products behind the repository under test; store "store-a" is chosen.
struct World {
    // Members are built in this order and destroyed in reverse. The table and the repository both
    // take parts of env, so env has to come first.
    Env env;
    ProductsTable table{*env.backend};
    // The fixed id source makes the id of a created product predictable.
    CoreProductRepository repo{*env.services, [] { return QStringLiteral("new-id"); }};
    // The session is saved after the repository has been built, so the repository has to look the
    // store up when it is used, not in its constructor.
    World() { env.saveStoreSession(QStringLiteral("store-a")); }
};

// Keeps the order of the list, so comparing the result checks order and content together.
QStringList namesOf(const QList<ProductModel> &products) {
    QStringList out;
    for (const ProductModel &p : products) out << p.name;
    return out;
}

// The lists a watcher gave, in order.
struct Heard {
    QList<QList<ProductModel>> lists;
    int errors = 0;
    int ends = 0;
    // Declared last, so it is destroyed before the lists and counters its callbacks write to.
    StreamSubscription subscription;

    // The callbacks hold this object's address, so it must not be moved while listening. A cached
    // list can arrive inside listen() itself, before subscription has been assigned.
    void listenTo(const Stream<QList<ProductModel>> &stream) {
        subscription = stream.listen([this](const QList<ProductModel> &l) { lists << l; }, [this](std::exception_ptr) { ++errors; },
                                     [this] { ++ends; });
    }
};

// Several passes, because work handled in one may queue more for the next. It does not move the
// test clock, so a periodic read needs clock->advance first.
void settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

// Reads the ids back out of an "in" filter: in.("p0","p1") has 14 characters, mid(4, 9) leaves
// "p0","p1", and splitting and unquoting gives p0 and p1. It suits only ids without commas or
// quotes.
QStringList idsOfFilter(const HttpRequest &r) {
    QString in = queryOf(r, "id");
    // Another kind of filter, such as eq., gives no ids, so a size check on the result fails
    // visibly.
    if (!in.startsWith("in.(")) return {};
    in = in.mid(4, in.size() - 5);
    QStringList ids;
    for (QString part : in.split(',')) ids << part.remove('"');
    return ids;
}

}  // namespace

// Each test builds its own World or Env, so no cache, clock or recorded request passes from one to
// the next.
class TestCoreProductRepository : public QObject {
    Q_OBJECT

private slots:
    void listReadIsOrderedAndScoped() {
        World w;
        Heard heard;
        heard.listenTo(w.repo.watchAll());
        settle();
        const HttpRequest read = w.env.backend->to(kProducts).first();
        QCOMPARE(queryOf(read, "store_id"), QString("eq.store-a"));
        QCOMPARE(queryOf(read, "is_deleted"), QString("eq.false"));
        // The id settles the order of products with equal names; without it, pages cut by offset
        // could repeat or miss rows.
        QCOMPARE(queryOf(read, "order"), QString("name.desc.nullslast,id.desc"));
        // The store travels in a request header as well as in the filter.
        QCOMPARE(w.env.client->restHeader("x-store-id"), QString("store-a"));
    }

    // A store with no products: the first read gives an empty list, which differs from having
    // none at all, so it is given and cached.
    void emptyStoreGivesOneEmptyList() {
        World w;
        Heard heard;
        heard.listenTo(w.repo.watchAll());
        settle();
        QCOMPARE(heard.lists.size(), 1);
        QVERIFY(heard.lists.first().isEmpty());
        // An optional holding an empty list, in contrast to the empty optional that a failed first
        // read leaves behind.
        QCOMPARE(w.repo.cachedProducts("store-a"), std::optional<QList<ProductModel>>(QList<ProductModel>{}));
        // One full period passes and the list is read again; the answer equals the last list
        // given, so nothing new is delivered.
        w.env.clock->advance(15s);
        settle();
        QCOMPARE(heard.lists.size(), 1);
    }

    void cachedListFirstThenNothingWhenUnchanged() {
        World w;
        w.table.rows = {row("p2", "Trà đào"), row("p1", "Cà phê")};
        Heard first;
        first.listenTo(w.repo.watchAll());
        settle();
        QCOMPARE(first.lists.size(), 1);
        first.subscription.cancel();

        // The next list opens on the cached products before any answer arrives.
        auto held = w.env.backend->hold(kProducts);
        Heard second;
        second.listenTo(w.repo.watchAll());
        // Checked without settling: the cached list has to be delivered during listen() itself.
        QCOMPARE(second.lists.size(), 1);
        QCOMPARE(namesOf(second.lists.first()), (QStringList{"Trà đào", "Cà phê"}));
        // Waits until the read has really reached the back end, so that release() has a request to
        // answer.
        QVERIFY(QTest::qWaitFor([&] { return held->waiting() > 0; }, 2000));
        held->release(jsonResponse(200, w.table.rows));
        settle();
        // The fresh answer equals the cached list already given, so it is not given a second time.
        QCOMPARE(second.lists.size(), 1);
        // The same products again, a price once integer and once real: still no change.
        w.table.rows[0] = QJsonObject(row("p2", "Trà đào", 25000.0));
        w.env.clock->advance(15s);
        settle();
        QCOMPARE(second.lists.size(), 1);
        QCOMPARE(second.errors, 0);
    }

    void unreachableThenTheNextTick() {
        World w;
        w.table.readsFail = true;
        Heard heard;
        heard.listenTo(w.repo.watchAll());
        settle();
        // A failed first read still gives the watcher an empty list, so it is not left without
        // any, but that list is not cached: the store's products remain unknown.
        QCOMPARE(heard.lists.size(), 1);
        QVERIFY(heard.lists.first().isEmpty());
        QCOMPARE(w.repo.cachedProducts("store-a"), std::optional<QList<ProductModel>>());

        w.table.readsFail = false;
        w.table.rows = {row("p1", "Cà phê")};
        // One second short of the 15 second period, so no list arrives yet; the extra second below
        // completes the period and brings the new rows.
        w.env.clock->advance(14s);
        settle();
        QCOMPARE(heard.lists.size(), 1);
        w.env.clock->advance(1s);
        settle();
        QCOMPARE(heard.lists.size(), 2);
        QCOMPARE(namesOf(heard.lists.last()), QStringList{"Cà phê"});

        // Unreachable again: the list stays as it was, no error reaches it.
        w.table.readsFail = true;
        w.env.clock->advance(15s);
        settle();
        QCOMPARE(heard.lists.size(), 2);
        QCOMPARE(heard.errors, 0);
    }

    void aBadRowIsSkipped() {
        World w;
        QJsonObject textFlag = row("p3", "Bánh mì");
        // Text in place of a boolean is not converted; the row counts as broken.
        textFlag.insert("is_available", "true");
        // p2 lacks a name and p3 has the text flag. Both are dropped without an error, and p1 and
        // p4 keep their order.
        w.table.rows = {row("p1", "Cà phê"), QJsonObject{{"id", "p2"}, {"sell_price", 1}}, textFlag, row("p4", "Trà")};
        Heard heard;
        heard.listenTo(w.repo.watchAll());
        settle();
        QCOMPARE(heard.lists.size(), 1);
        QCOMPARE(namesOf(heard.lists.first()), (QStringList{"Cà phê", "Trà"}));
    }

    // Another open list already put the change into the shared cache; this one still shows it,
    // because each list compares with what it gave last.
    void aChangeAlreadyCachedStillReachesAnOpenList() {
        World w;
        w.table.rows = {row("p1", "Cà phê")};
        Heard early;
        early.listenTo(w.repo.watchAll());
        settle();
        // The offset separates the two timers: the early list reads at 0 and 15 seconds, the late
        // one at 5 and 20. At 15 seconds only the early one has read the change.
        w.env.clock->advance(5s);
        Heard late;
        late.listenTo(w.repo.watchAll());
        settle();
        QCOMPARE(late.lists.size(), 1);

        w.table.rows = {row("p1", "Cà phê"), row("p0", "Bạc xỉu")};
        w.env.clock->advance(10s);  // the early list's tick caches the change
        settle();
        QCOMPARE(early.lists.size(), 2);
        QCOMPARE(late.lists.size(), 1);
        w.env.clock->advance(5s);  // the late list reads the same products as the cache holds
        settle();
        QCOMPARE(late.lists.size(), 2);
        QCOMPARE(namesOf(late.lists.last()), (QStringList{"Cà phê", "Bạc xỉu"}));
    }

    void aLocalPatchReachesAnOpenList() {
        World w;
        w.table.rows = {row("p1", "Cà phê"), row("p2", "Trà")};
        Heard heard;
        heard.listenTo(w.repo.watchAll());
        settle();
        // Reads fail from now on, so only the local patch can bring the change.
        w.table.readsFail = true;
        // The table accepts this write but does not change its rows, and reads fail, so the new
        // category can only come from the repository's own patch.
        auto write = startTask(w.repo.batchUpdateCategory("store-a", {"p2"}, QStringLiteral("Combo")));
        QVERIFY(waitDone(write));
        QVERIFY(!write->error);
        settle();
        QCOMPARE(heard.lists.size(), 2);
        QCOMPARE(heard.lists.last().at(1).category, std::optional<QString>("Combo"));
        // The patch has to reach the cache as well as the open list, or the next watcher would
        // open on the old category.
        QCOMPARE(w.repo.cachedProducts("store-a")->at(1).category, std::optional<QString>("Combo"));

        // Hiding one drops it from the open list at once.
        auto hide = startTask(w.repo.softDelete("p1"));
        settle();
        QVERIFY(hide->done && !hide->error);
        QCOMPARE(namesOf(heard.lists.last()), QStringList{"Trà"});
        const HttpRequest patch = w.table.writes.last();
        QCOMPARE(patch.method, QByteArray("PATCH"));
        // Hiding is an update that sets both flags and stamps the time in milliseconds; the row
        // itself is not deleted.
        QCOMPARE(bodyOf(patch).value("is_deleted"), QJsonValue(true));
        QCOMPARE(bodyOf(patch).value("is_active"), QJsonValue(false));
        QCOMPARE(bodyOf(patch).value("updated_at").toInteger(), Clock::nowMs());
        QCOMPARE(queryOf(patch, "id"), QString("eq.p1"));
        // The store filter accompanies the id, so the update cannot touch a row of another store.
        QCOMPARE(queryOf(patch, "store_id"), QString("eq.store-a"));
    }

    void batchesOfFifteen_data() {
        QTest::addColumn<QString>("operation");
        QTest::newRow("category") << "category";
        QTest::newRow("availability") << "availability";
        QTest::newRow("hide, fallback") << "hide";
    }
    void batchesOfFifteen() {
        QFETCH(QString, operation);
        World w;
        // A refusal from the server function makes the hide operation fall back to writing the
        // table in batches. The other two operations write to the table directly.
        w.env.backend->onJson(kBatchDelete, 200, QJsonObject{{"success", false}, {"error_code", "FORBIDDEN"}});
        QStringList ids;
        // 31 ids make two full batches and a remainder: 15, 15 and 1.
        for (int i = 0; i < 31; ++i) ids << QStringLiteral("p%1").arg(i);
        // The branches must return the same type, since the lambda's return type is deduced from
        // them.
        auto run = [&](const QStringList &batch) {
            if (operation == "category") return startTask(w.repo.batchUpdateCategory("store-a", batch, std::nullopt));
            if (operation == "availability") return startTask(w.repo.batchUpdateAvailability("store-a", batch, false));
            return startTask(w.repo.batchSoftDelete(batch));
        };
        auto done = run(ids);
        QVERIFY(waitDone(done));
        QVERIFY2(!done->error, qPrintable(done->errorText()));
        QCOMPARE(w.table.writes.size(), 3);
        QStringList written;
        QList<int> sizes;
        // Inside this loop w is a request and hides the World of the same name.
        for (const HttpRequest &w : w.table.writes) {
            sizes << idsOfFilter(w).size();
            written << idsOfFilter(w);
            QCOMPARE(queryOf(w, "store_id"), QString("eq.store-a"));
        }
        QCOMPARE(sizes, (QList<int>{15, 15, 1}));
        // Joined in the order sent, the batches must give back the input exactly, which rules out
        // a lost, repeated or reordered id.
        QCOMPARE(written, ids);
        const QJsonObject body = bodyOf(w.table.writes.first());
        // A category of nullopt is sent as an explicit null, which clears the column. A missing
        // key would read as Undefined and fail this check.
        if (operation == "category") QCOMPARE(body.value("category"), QJsonValue(QJsonValue::Null));
        if (operation == "availability") QCOMPARE(body.value("is_available"), QJsonValue(false));
        if (operation == "hide") QCOMPARE(body.value("is_deleted"), QJsonValue(true));

        // An empty batch sends nothing.
        const int before = w.env.backend->requests.size();
        auto empty = run({});
        QVERIFY(waitDone(empty));
        // Counts requests to every address, so for the hide operation the server function must not
        // be called either.
        QCOMPARE(w.env.backend->requests.size(), before);
    }

    void batchHideThroughTheServerFunction() {
        World w;
        w.table.rows = {row("p1", "Cà phê"), row("p2", "Trà")};
        w.env.backend->on(kBatchDelete, [&w](const HttpRequest &) {
            // Takes p2 out of the served rows as part of the call, so a read made afterwards
            // cannot bring it back.
            w.table.rows = {row("p1", "Cà phê")};
            return jsonResponse(200, QJsonObject{{"success", true}, {"deleted", 1}});
        });
        Heard heard;
        heard.listenTo(w.repo.watchAll());
        settle();
        auto done = startTask(w.repo.batchSoftDelete({"p2"}));
        QVERIFY(waitDone(done));
        QVERIFY(!done->error);
        // Once the function reports success, the table fallback must not run.
        QCOMPARE(w.table.writes.size(), 0);
        const QJsonObject params = bodyOf(w.env.backend->to(kBatchDelete).first());
        QCOMPARE(params.value("p_store_id"), QJsonValue("store-a"));
        QCOMPARE(params.value("p_product_ids"), QJsonValue(QJsonArray{"p2"}));
        settle();
        QCOMPARE(namesOf(*w.repo.cachedProducts("store-a")), QStringList{"Cà phê"});
        QCOMPARE(namesOf(heard.lists.last()), QStringList{"Cà phê"});
    }

    // A refused fallback is the caller's failure, never a silent success.
    void batchHideRefusedOnBothPaths() {
        World w;
        w.table.rows = {row("p1", "Cà phê")};
        w.table.writesFail = true;
        // The server function fails first, then the fallback write meets the table's 403, so
        // neither path can hide the product.
        w.env.backend->failAlways(kBatchDelete);
        Heard heard;
        heard.listenTo(w.repo.watchAll());
        settle();
        auto done = startTask(w.repo.batchSoftDelete({"p1"}));
        QVERIFY(waitDone(done));
        QVERIFY(done->error);
        // The error carries the message of the refused table write, the last path tried.
        QVERIFY(done->errorText().contains("bị từ chối"));
        // The cache is not changed ahead of the answer, so a refused hide leaves the product in
        // place.
        QCOMPARE(namesOf(*w.repo.cachedProducts("store-a")), QStringList{"Cà phê"});
    }

    void createWritesEveryColumn() {
        World w;
        CoreProductRepository::CreateOptions options;
        options.toppingUnit = QStringLiteral("viên");  // not a topping: not sent
        auto created = startTask(w.repo.create("Trà đào", std::nullopt, "ly", *Decimal::parse(u"12500.5"),
                                             *Decimal::parse(u"0.4"), options));
        QVERIFY(waitDone(created));
        QVERIFY2(!created->error, qPrintable(created->errorText()));
        QCOMPARE(*created->value, QString("new-id"));
        const QJsonObject body = bodyOf(w.table.writes.first());
        QCOMPARE(body.value("id"), QJsonValue("new-id"));
        QCOMPARE(body.value("store_id"), QJsonValue("store-a"));
        // Prices go out as whole numbers: 12500.5 becomes 12501 and, below, the cost of 0.4
        // becomes 0.
        QCOMPARE(body.value("sell_price"), QJsonValue(12501));
        QCOMPARE(body.value("cost_price"), QJsonValue(0));
        // Absent texts are sent as explicit nulls, so the key must be present in the body.
        QCOMPARE(body.value("category"), QJsonValue(QJsonValue::Null));
        QCOMPARE(body.value("sku"), QJsonValue(QJsonValue::Null));
        QCOMPARE(body.value("image_url"), QJsonValue(QJsonValue::Null));
        QCOMPARE(body.value("station_code"), QJsonValue("nong"));
        QCOMPARE(body.value("product_type"), QJsonValue("finished"));
        QCOMPARE(body.value("min_stock"), QJsonValue(0));
        QCOMPARE(body.value("is_topping"), QJsonValue(false));
        QCOMPARE(body.value("is_available"), QJsonValue(true));
        QCOMPARE(body.value("conversion_rate"), QJsonValue(0));
        QCOMPARE(body.value("conversion_unit"), QJsonValue(""));
        QVERIFY(!body.contains("topping_unit"));
        // The two times differ in form: created_at is UTC text with milliseconds, updated_at a
        // number of milliseconds.
        QCOMPARE(body.value("created_at"), QJsonValue("2026-01-05T03:00:00.000Z"));
        QCOMPARE(body.value("updated_at").toInteger(), Clock::nowMs());
        // The exact count also catches a column that is added without a check here.
        QCOMPARE(body.size(), 21);

        CoreProductRepository::CreateOptions topping;
        // With the flag set, the same unit that was left out above has to be sent.
        topping.isTopping = true;
        topping.toppingUnit = QStringLiteral("viên");
        auto second = startTask(w.repo.create("Trân châu", QStringLiteral("Topping"), "viên", 5000, 0, topping));
        QVERIFY(waitDone(second));
        QCOMPARE(bodyOf(w.table.writes.last()).value("topping_unit"), QJsonValue("viên"));
    }

    void withoutAStore() {
        // No session is saved here, so there is no current store.
        Env env;
        ProductsTable table(*env.backend);
        CoreProductRepository repo(*env.services);
        auto created = startTask(repo.create("Trà", std::nullopt, "ly", 1, 0));
        QVERIFY(waitDone(created));
        QCOMPARE(created->errorText(), QString("Exception: Chưa chọn quán"));
        auto hidden = startTask(repo.batchSoftDelete({"p1"}));
        QVERIFY(waitDone(hidden));
        QCOMPARE(hidden->errorText(), QString("Exception: Chưa chọn quán"));
        Heard heard;
        heard.listenTo(repo.watchAll());
        settle();
        QCOMPARE(heard.lists.size(), 1);
        QVERIFY(heard.lists.first().isEmpty());
        // With no store to follow, the stream gives one empty list and then ends, instead of
        // staying open for later ticks.
        QCOMPARE(heard.ends, 1);
        QCOMPARE(env.backend->requests.size(), 0);
    }

    void stockChangesGoThroughTheServer_data() {
        QTest::addColumn<QJsonObject>("answer");
        // The expected error text; empty means the call must finish without an error.
        QTest::addColumn<QString>("failure");
        QTest::newRow("applied") << QJsonObject{{"success", true}, {"new_stock", 5.5}} << "";
        QTest::newRow("not in the store: nothing, no error")
            << QJsonObject{{"success", false}, {"error_code", "NOT_FOUND"}, {"message", "Không tìm thấy sản phẩm."}} << "";
        QTest::newRow("refused is a failure")
            << QJsonObject{{"success", false}, {"error_code", "FORBIDDEN"}, {"message", "Bạn không phải thành viên"}}
            << "Exception: Bạn không phải thành viên";
    }
    void stockChangesGoThroughTheServer() {
        QFETCH(QJsonObject, answer);
        QFETCH(QString, failure);
        World w;
        w.env.backend->onJson(kStockDelta, 200, answer);
        auto done = startTask(w.repo.updateStockQty("p1", *Decimal::parse(u"-1.5")));
        QVERIFY(waitDone(done));
        QCOMPARE(done->errorText(), failure);
        // The key differs on each run, so take() removes it while checking it, and the remaining
        // parameters can be compared as a whole.
        QJsonObject params = bodyOf(w.env.backend->to(kStockDelta).first());
        // Each change carries its own request key.
        QVERIFY(!QUuid::fromString(params.take("p_request_key").toString()).isNull());
        QCOMPARE(params, (QJsonObject{{"p_store_id", "store-a"}, {"p_product_id", "p1"}, {"p_delta", -1.5}}));
        // The change is sent as a difference for the server to apply, with no read or table write
        // around it; writing back a total read earlier could overwrite a sale made in between.
        QCOMPARE(w.table.writes.size(), 0);
        QCOMPARE(w.table.reads, 0);
    }

    void getByIdFindsHiddenProducts() {
        Env env;
        env.saveStoreSession("store-a");
        QJsonObject hidden = row("p1", "Cà phê");
        hidden.insert("is_deleted", true);
        // Answers the products address directly, without a ProductsTable, and gives the same row
        // whatever the filter.
        env.backend->onJson(kProducts, 200, QJsonArray{hidden});
        CoreProductRepository repo(*env.services);
        auto found = startTask(repo.getById("p1"));
        QVERIFY(waitDone(found));
        QVERIFY(found->value && found->value->has_value());
        QCOMPARE((*found->value)->isDeleted, true);
        const HttpRequest read = env.backend->requests.first();
        QCOMPARE(queryOf(read, "id"), QString("eq.p1"));
        QCOMPARE(queryOf(read, "store_id"), QString("eq.store-a"));
        // Unlike the list read, this one must not filter on is_deleted, or a hidden product would
        // look as if it did not exist.
        QVERIFY(!read.url.query().contains("is_deleted"));
        env.backend->onJson(kProducts, 200, QJsonArray{});
        auto missing = startTask(repo.getById("p9"));
        QVERIFY(waitDone(missing));
        // The outer value is the task's result and the inner optional the product, so an unknown
        // id is a success without a product.
        QCOMPARE(*missing->value, std::optional<ProductModel>());
    }

    // Over three pages whose rows repeat, change, drop and re-spell their texts (one row broken):
    // every product of the list is the product its row gives when read alone.
    void everyRowOfAListReadsAsOnItsOwn() {
        World w;
        // The first two spell the same text, once raw and once escaped, and must read alike. Null,
        // a missing column, empty text and a trailing space must each stay distinct from their
        // neighbours.
        const QList<QByteArray> categories{R"("category":"Đồ uống")", R"("category":"\u0110\u1ed3 u\u1ed1ng")",
                                           R"("category":null)", "", R"("category":"Topping")", R"("category":"")",
                                           R"("category":"Đồ uống ")"};
        const QList<QByteArray> units{R"("unit":"ly")", "", R"("unit":null)", R"("unit":"viên")", R"("unit":"vi\u00ean")"};
        const QList<QByteArray> stations{R"("station_code":"bep_bar")", R"("station_code":"nong")", R"("station_code":null)"};
        const QList<QByteArray> skus{R"("sku":null)", R"("sku":"CF01")", R"("sku":"cf01")", ""};
        QList<QByteArray> rows;
        for (int i = 0; i < 2003; ++i) {
            // The differing cycle lengths make the columns repeat at different distances, so rows
            // share some texts and differ in others. Row 1000, for example, takes category 6
            // (trailing space), unit 0 (ly), station 1 (nong), sku 0 (null) and price 25001.
            QByteArrayList columns{"\"id\":\"p" + QByteArray::number(i) + '"',
                                   "\"name\":\"Trà đào " + QByteArray::number(i % 40) + '"',
                                   i % 11 ? R"("store_id":"store-a")" : "", categories[i % 7], units[i % 5],
                                   stations[i % 3], skus[i % 4], "\"sell_price\":" + QByteArray::number(25000 + i % 3),
                                   i % 13 ? R"("is_topping":false)" : R"("is_topping":true,"topping_unit":"viên")"};
            if (i == 1000) columns << R"("is_available":"true")";
            // An empty entry stands for a missing column; it must go before the join, or doubled
            // commas would make the JSON invalid.
            columns.removeAll(QByteArray());
            // Joined as raw text, because building it through QJsonObject would lose the
            // difference between raw and escaped spellings.
            rows << '{' + columns.join(',') + '}';
        }
        w.env.backend->on(kProducts, [rows](const HttpRequest &r) {
            // Cuts the page the request asks for. A missing limit reads as 0 and would give an
            // empty page, so the repository has to send one.
            const qsizetype from = queryOf(r, "offset").toLongLong();
            const qsizetype count = queryOf(r, "limit").toLongLong();
            return rawResponse(200, '[' + rows.mid(from, count).join(',') + ']', "application/json");
        });
        QList<ProductModel> expected;
        for (const QByteArray &text : rows) {
            // Leaves out the one row with a text flag, as the repository must, so 2003 rows give
            // 2002 products and the indexes of both lists line up.
            if (text.contains(R"("is_available":"true")")) continue;
            // Each row is parsed in a document of its own, so nothing from a neighbouring row can
            // affect the expected product.
            expected << ProductModel::fromMap(QJsonDocument::fromJson(text).object());
        }
        Heard heard;
        heard.listenTo(w.repo.watchAll());
        settle();
        QCOMPARE(heard.lists.size(), 1);
        const QList<ProductModel> &list = heard.lists.first();
        QCOMPARE(list.size(), qsizetype(2002));
        for (qsizetype i = 0; i < list.size(); ++i)
            QVERIFY2(list[i] == expected[i], qPrintable(QStringLiteral("product %1 (%2)").arg(i).arg(list[i].id)));
    }

    // Returning to a store shows its last list at once; each store keeps its own.
    void storesKeepTheirOwnLists() {
        World w;
        w.table.rows = {row("p1", "Cà phê")};
        Heard a;
        a.listenTo(w.repo.watchAll());
        settle();
        // Cancelled before the store changes, so this watcher makes no reads of its own once
        // store-b's rows are in place.
        a.subscription.cancel();
        w.env.saveStoreSession("store-b");
        w.table.rows = {row("q1", "Phở")};
        Heard b;
        b.listenTo(w.repo.watchAll());
        settle();
        QCOMPARE(namesOf(b.lists.first()), QStringList{"Phở"});
        // Reading store-b must not replace or clear what is cached for store-a.
        QCOMPARE(namesOf(*w.repo.cachedProducts("store-a")), QStringList{"Cà phê"});
        // A cancelled list reads nothing more.
        const int reads = w.table.reads;
        b.subscription.cancel();
        // Four periods of 15 seconds, any of which would add to the read count if the timer were
        // still running.
        w.env.clock->advance(60s);
        settle();
        QCOMPARE(w.table.reads, reads);
    }
};

// Supplies a main() with a QCoreApplication, which the event processing needs, and no GUI. The
// .moc include must follow the class, since Q_OBJECT is used in a .cpp file.
QTEST_GUILESS_MAIN(TestCoreProductRepository)
#include "test_core_product_repository.moc"
