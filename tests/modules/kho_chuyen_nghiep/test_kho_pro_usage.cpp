// What sales and production used of the ingredients: the grouping of sales movements (local
// days, returns skipped, today's unit costs, deleted products), the production groups, and the
// reads (paged past one answer's rows, products read only when something was sold, nothing
// without a store, bad rows failing the call).
#include <algorithm>

#include <QJsonArray>
#include <QTest>
#include <QUrlQuery>

#include "core/clock/clock.h"
#include "modules/kho_chuyen_nghiep/repository/kho_chuyen_nghiep_repository.h"
#include "core/services/supabase_client.h"
#include "tests/support/http/scripted_http_client.h"
#include "tests/support/http/task_outcome.h"

namespace {

// Route prefix shared by the scripted answers and the request counts, so both name a table in the
// same way.
const QString kRest = QStringLiteral("/rest/v1/");

// Takes the store by value because a coroutine copies its parameters into its own frame; a
// reference could outlive the caller's optional. nullopt stands for having no store.
QCoro::Task<StoreInfo> storeInfo(std::optional<QString> store) {
    StoreInfo info;
    info.storeId = store;
    co_return info;
}

// The text must be a valid number, since the parse result is dereferenced without a check. Going
// through text gives 0.75 exactly, with no double in between.
Decimal dec(const char *text) { return *Decimal::parse(QString::fromLatin1(text)); }

// A negative delta is stock used and a positive one a return. The id is product plus stamp, so two
// rows for one product at one instant share an id; the grouping tests rely on both still being
// counted.
QJsonObject movement(const QString &product, double delta, const QString &at) {
    return QJsonObject{{"id", product + at}, {"product_id", product}, {"delta", delta}, {"created_at", at}};
}

// Answers a paged read from `rows` by the request's offset and limit.
ScriptedHttpClient::Handler pages(QJsonArray rows) {
    // Captures the rows by copy because the handler runs long after pages() has returned. Filters
    // and order in the request are ignored: the caller passes exactly the rows it wants served.
    return [rows](const HttpRequest &r) {
        const QUrlQuery q(r.url);
        qsizetype offset = q.queryItemValue("offset").toLongLong();
        // A read without a limit still gets no more than 1000 rows, and a missing offset converts
        // to 0.
        qsizetype limit = q.hasQueryItem("limit") ? q.queryItemValue("limit").toLongLong() : 1000;
        QJsonArray page;
        // With 1500 rows, offset 0 yields rows 0 to 999, offset 1000 yields the last 500, and an
        // offset of 1500 or more yields an empty page.
        for (qsizetype i = offset; i < std::min<qsizetype>(rows.size(), offset + std::min<qsizetype>(limit, 1000)); ++i)
            page.append(rows.at(i));
        return jsonResponse(200, page);
    };
}

}  // namespace

// The pure grouping functions are tested directly on JSON arrays; the repository tests go through
// a scripted HTTP client, so they can also check which requests were sent. Expected days hold only
// under the time zone set in initTestCase.
class TestKhoProUsage : public QObject {
    Q_OBJECT

    std::shared_ptr<ScriptedHttpClient> m_http;
    // Declared before m_repo so that it is destroyed after it: the repository reaches the client
    // through a callback that reads this member.
    std::unique_ptr<SupabaseClient> m_client;
    std::unique_ptr<KhoProRepository> m_repo;
    QByteArray m_tz;

    // Replaces the current repository, so a test can call it again after init() to change the
    // store. The client callback looks up m_client when called, while the store is copied into its
    // lambda.
    void makeRepo(std::optional<QString> store) {
        m_repo = std::make_unique<KhoProRepository>([this] { return m_client.get(); },
                                                    [store] { return storeInfo(store); }, nullptr,
                                                    [] { return QStringLiteral("id"); });
    }

private slots:
    void initTestCase() {
        m_tz = qgetenv("TZ");
        // Must be set before any local time is computed. The zone is UTC+7 all year, so local
        // midnight is 17:00 UTC in every expected day and query bound below.
        qputenv("TZ", "Asia/Ho_Chi_Minh");
    }
    void cleanupTestCase() { qputenv("TZ", m_tz); }
    // Qt Test runs this before each test function, so scripted routes and recorded requests start
    // empty and the request counts below belong to one test alone.
    void init() {
        m_http = std::make_shared<ScriptedHttpClient>();
        m_client = std::make_unique<SupabaseClient>(QStringLiteral("http://127.0.0.1:54321"), QStringLiteral("anon"), m_http);
        makeRepo(QStringLiteral("s1"));
    }

    void dayKeys_data() {
        // The rows sit on both sides of 17:00 UTC: 16:59 is 23:59 local and stays on the 15th,
        // while 17:00:00.123456 is just past local midnight and falls on the 16th.
        QTest::addColumn<QString>("stamp");
        QTest::addColumn<QString>("day");
        QTest::newRow("23:30 UTC is the next day at UTC+7") << "2026-12-15T23:30:00Z" << "2026-12-16";
        QTest::newRow("16:59 UTC the same day") << "2026-12-15T16:59:00+00:00" << "2026-12-15";
        QTest::newRow("no zone is local") << "2026-12-15T23:30:00" << "2026-12-15";
        QTest::newRow("fractions") << "2026-12-15T17:00:00.123456+00:00" << "2026-12-16";
        // Without a readable stamp the day comes from the clock: 03:00 UTC is 10:00 local, still 5
        // January.
        QTest::newRow("unreadable is today") << "soon" << "2026-01-05";
        QTest::newRow("empty is today") << "" << "2026-01-05";
    }
    void dayKeys() {
        QFETCH(QString, stamp);
        QFETCH(QString, day);
        TestClock clock;  // 2026-01-05 03:00 UTC
        Clock::setInstance(&clock);
        QCOMPARE(usageDayKey(QJsonValue(stamp)), day);
        // A JSON null is a different value from the empty text in the data rows, and it has to
        // fall back to today as well.
        QCOMPARE(usageDayKey(QJsonValue()), QString("2026-01-05"));
        Clock::setInstance(nullptr);
    }

    // Covers price choice, skipped rows, a missing product and the order of the result in one run.
    // Salt has a latest price of 200, which wins over 150; oil has a latest price of 0, so its
    // cost_price is used, given here as text.
    void salesUsageGroups() {
        const QHash<QString, QJsonObject> products{
            {"salt", QJsonObject{{"id", "salt"}, {"name", "Muối"}, {"unit", "kg"}, {"cost_price_latest", 200},
                                 {"cost_price", 150}, {"conversion_rate", 1000}, {"conversion_unit", "g"}}},
            {"oil", QJsonObject{{"id", "oil"}, {"name", "Dầu"}, {"unit", "lít"}, {"cost_price_latest", 0},
                                {"cost_price", "40000"}}}};
        // The return of 2 shares its stamp with the use of 0.25. It is left out and not netted, so
        // salt stays at 0.5 + 0.25 = 0.75.
        const QJsonArray moves{movement("salt", -0.5, "2026-12-16T02:00:00Z"),
                               movement("salt", -0.25, "2026-12-16T09:00:00Z"),
                               movement("salt", 2, "2026-12-16T09:00:00Z"),  // a return: skipped
                               movement("oil", 0, "2026-12-14T09:00:00Z"),   // nothing used: skipped
                               movement("oil", -0.1, "2026-12-15T23:30:00Z"),
                               movement("gone", -3, "2026-12-13T01:00:00Z")};
        const SalesUsage u = aggregateSalesUsage(moves, products);
        // Oil used at 23:30 UTC on the 15th counts on the 16th locally: 0.1 × 40000 = 4000, plus
        // salt's 0.75 × 200 = 150, gives 4150. The 14th has no entry because its only row used
        // nothing, but the 13th stays with a zero cost because something was used.
        QCOMPARE(u.costByDate, CostByDay({{"2026-12-16", Decimal(4150)}, {"2026-12-13", Decimal()}}));
        QCOMPARE(u.ingredients.size(), 3);
        // Ingredients come with the highest cost first, not in the order of the movements: oil
        // 4000, salt 150, then the deleted product at 0.
        QCOMPARE(u.ingredients[0].ingredientId, QString("oil"));
        QCOMPARE(u.ingredients[0].totalCost, Decimal(4000));
        QCOMPARE(u.ingredients[0].unit, QString("lít"));
        QCOMPARE(u.ingredients[1].ingredientName, std::optional<QString>("Muối"));
        QCOMPARE(u.ingredients[1].totalQty, dec("0.75"));
        QCOMPARE(u.ingredients[1].totalCost, Decimal(150));
        QCOMPARE(u.ingredients[1].conversionRate, Decimal(1000));
        QCOMPARE(u.ingredients[1].conversionUnit, QString("g"));
        // A movement whose product is not in the map keeps its quantity but has no price, unit or
        // conversion to draw on, so those are empty or zero and a placeholder replaces the name.
        const IngredientUsage &gone = u.ingredients[2];
        QCOMPARE(gone.ingredientName, std::optional<QString>("(nguyên liệu đã xoá)"));
        QCOMPARE(gone.unit, QString());
        QCOMPARE(gone.conversionRate, Decimal());
        QCOMPARE(gone.totalQty, Decimal(3));
        QCOMPARE(gone.totalCost, Decimal());
    }
    // Stamps of one minute share their day; any other shape is read on its own. Every row lands
    // on the day usageDayKey gives its own stamp.
    void salesUsageDaysFollowEachStamp() {
        TestClock clock;  // 2026-01-05 03:00 UTC
        Clock::setInstance(&clock);
        // Many stamps share their first 16 characters but not their day. 16:59:30 with no zone is
        // local and stays on the 15th, while 16:59:30-05:00 is 21:59 UTC, or 04:59 on the 16th. A
        // day remembered for a minute may therefore be reused only for stamps of the same form and
        // zone. Malformed seconds and fractions are mixed in for the same reason.
        const QStringList stamps{"2026-12-15T16:59:10Z",          "2026-12-15T16:59:59.999999Z", "2026-12-15T17:00:00Z",
                                 "2026-12-15T17:00:00.5+00:00",   "2026-12-15T16:59:30",         "2026-12-15T16:59:30+07:00",
                                 "2026-12-15T16:59:30-05:00",     "2026-12-15T16:59",            "2026-12-15T16:59Z",
                                 "2026-12-15T16:59:3x",           "2026-12-15 23:59:00",         "2026-12-15T16:59:10Z",
                                 "soon",                          "2026-12-15T17:00:00.Z",       "2026-12-15T16:59:10.25Z",
                                 "2026-12-15T16:59:99Z",          "2026-12-15T16:59:58.9999Z",   "2026-12-15T16:59:59Z",
                                 "2026-12-15T16:59:59.9996+00:00"};
        const QHash<QString, QJsonObject> products{{"salt", QJsonObject{{"id", "salt"}, {"cost_price", 1000}}}};
        QJsonArray moves;
        CostByDay expected;
        for (qsizetype i = 0; i < stamps.size(); ++i) {
            // Each row uses a different quantity, 1 to 19, so a row put on the wrong day changes
            // the sums of two days.
            moves.append(movement("salt", -double(i + 1), stamps.at(i)));
            const QString day = usageDayKey(QJsonValue(stamps.at(i)));
            const Decimal cost(int(1000 * (i + 1)));
            // Days are added as they are first met, and the comparison below is ordered, so the
            // aggregation has to list its days in that order too.
            auto found = std::find_if(expected.begin(), expected.end(), [&](const DayAmount &d) { return d.day == day; });
            if (found == expected.end()) expected << DayAmount{day, cost};
            else found->amount += cost;
        }
        const SalesUsage u = aggregateSalesUsage(moves, products);
        // Detached before the first comparison, because a failing QCOMPARE returns at once and
        // would leave the clock pointing at a dead local.
        Clock::setInstance(nullptr);
        const auto show = [](const CostByDay &days) {
            QStringList out;
            for (const DayAmount &d : days) out << d.day + '=' + d.amount.toString();
            return out.join(' ');
        };
        QCOMPARE(show(u.costByDate), show(expected));
        // Guards the test itself: the stamps must spread over the 15th, the 16th and the clock's
        // own day, or matching sums would prove little.
        QVERIFY(expected.size() >= 3);
        QCOMPARE(u.ingredients.size(), 1);
        // 1 + 2 + … + 19 = 190, so no row was dropped or merged, although the first and the
        // twelfth have the same stamp and id.
        QCOMPARE(u.ingredients[0].totalQty, Decimal(int(stamps.size() * (stamps.size() + 1) / 2)));
    }
    // A return leaves no trace at all, not even a day or an ingredient with a zero amount.
    void salesUsageOnlyReturns() {
        const SalesUsage u = aggregateSalesUsage(QJsonArray{movement("a", 1, "2026-12-16T02:00:00Z")}, {});
        QVERIFY(u.costByDate.isEmpty());
        QVERIFY(u.ingredients.isEmpty());
    }
    void salesUsageBadRowFails() {
        bool failed = false;
        try {
            // A boolean delta must not pass as 0 or 1. One such row throws for the whole call, so
            // no partial total can be taken for a full one.
            aggregateSalesUsage(QJsonArray{QJsonObject{{"product_id", "a"}, {"delta", true}}}, {});
        } catch (const std::exception &) {
            failed = true;
        }
        QVERIFY(failed);
    }

    // Production rows carry their own total_cost, so no product prices are needed. The third row
    // lacks an ingredient id, a unit and a stamp, and gives its quantity as text.
    void productionGroups() {
        const QJsonArray logs{
            QJsonObject{{"ingredient_id", "flour"}, {"ingredient_name", "Bột"}, {"qty_used", 500}, {"unit", "g"},
                        {"total_cost", 10000}, {"created_at", "2026-12-16T02:00:00Z"}},
            QJsonObject{{"ingredient_id", "flour"}, {"ingredient_name", "Bột mì"}, {"qty_used", 1}, {"unit", "kg"},
                        {"total_cost", 20000}, {"created_at", "2026-12-16T03:00:00Z"}},
            QJsonObject{{"ingredient_name", "Không rõ"}, {"qty_used", "2.5"}, {"total_cost", 99000}},
        };
        const QList<IngredientUsage> rows = groupProductionUsage(logs);
        QCOMPARE(rows.size(), 2);
        // Rows without an id are gathered under "?". It comes first because its 99000 exceeds the
        // flour's 30000.
        QCOMPARE(rows[0].ingredientId, QString("?"));
        QCOMPARE(rows[0].totalQty, dec("2.5"));
        // Name and unit come from the first row of the group. Quantities are added as they stand,
        // with no unit conversion, so 500 g and 1 kg give 501.
        QCOMPARE(rows[1].ingredientName, std::optional<QString>("Bột"));
        QCOMPARE(rows[1].unit, QString("g"));
        QCOMPARE(rows[1].totalQty, Decimal(501));
        QCOMPARE(rows[1].totalCost, Decimal(30000));
        // Needed only now: the row without created_at is booked on the clock's day, whereas the
        // grouping above does not look at days.
        TestClock clock;
        Clock::setInstance(&clock);
        QCOMPARE(productionCostByDay(logs), CostByDay({{"2026-12-16", Decimal(30000)}, {"2026-01-05", Decimal(99000)}}));
        Clock::setInstance(nullptr);
    }

    void noStoreReadsNothing() {
        // Replaces the repository that init() built for store s1.
        makeRepo(std::nullopt);
        const QDateTime from(QDate(2026, 12, 1), QTime(0, 0));
        const QDateTime to(QDate(2026, 12, 16), QTime(0, 0));
        auto a = startTask(m_repo->getFoodCostByDate(from, to));
        auto b = startTask(m_repo->getSalesIngredientUsage(from, to));
        auto c = startTask(m_repo->getIngredientConsumption(from, to));
        QVERIFY(waitDone(a) && waitDone(b) && waitDone(c));
        QVERIFY(!a->error && !b->error && !c->error);
        // Values are read only after the errors were ruled out above. Having no store is an empty
        // result, not a failure.
        QVERIFY(a->value->isEmpty() && b->value->ingredients.isEmpty() && c->value->isEmpty());
        QCOMPARE(m_http->requests.size(), 0);
    }

    // Nothing sold: the products are never read.
    void noMovementsReadsNoProducts() {
        // Only the movements route is scripted. The single recorded request shows that an empty
        // first page ends the paging and that no products request follows.
        m_http->onJson(kRest + "stock_movements", 200, QJsonArray{});
        auto done = startTask(m_repo->getSalesIngredientUsage(QDateTime(QDate(2026, 12, 1), QTime(0, 0)),
                                                              QDateTime(QDate(2026, 12, 16), QTime(0, 0))));
        QVERIFY(waitDone(done));
        QVERIFY2(!done->error, qPrintable(done->errorText()));
        QVERIFY(done->value->costByDate.isEmpty());
        QCOMPARE(m_http->requests.size(), 1);
        const QUrlQuery q(m_http->requests[0].url);
        QCOMPARE(q.queryItemValue("reason"), QString("eq.recipe_usage"));
        QCOMPARE(q.queryItemValue("store_id"), QString("eq.s1"));
        QCOMPARE(q.queryItemValue("select"), QString("product_id,delta,created_at"));
        // Paging by offset needs a fixed order; without one, rows could repeat or go missing
        // between two pages.
        QVERIFY(q.queryItemValue("order").startsWith("id."));
        // Local midnights go out as UTC: 17:00 the day before at UTC+7.
        QVERIFY(q.toString(QUrl::FullyDecoded).contains("created_at=gte.2026-11-30T17:00:00.000Z"));
        // The end is exclusive, so a sale at exactly local midnight belongs to the next range
        // alone. The whole decoded query is searched because created_at appears twice and
        // queryItemValue returns only the first.
        QVERIFY(q.toString(QUrl::FullyDecoded).contains("created_at=lt.2026-12-15T17:00:00.000Z"));
    }

    // 1,500 log rows: every page read, every row summed.
    void productionLogsArePaged() {
        // More rows than the 1000 that one answer holds, so a read that stopped after its first
        // page would come out short.
        QJsonArray logs;
        for (int i = 0; i < 1500; ++i)
            logs.append(QJsonObject{{"id", QString::number(10000 + i)}, {"ingredient_id", "flour"},
                                    {"qty_used", 0.5}, {"unit", "kg"}, {"total_cost", 1000},
                                    {"created_at", "2026-12-16T02:00:00Z"}});
        m_http->on(kRest + "production_logs", pages(logs));
        const QDateTime from(QDate(2026, 12, 16), QTime(0, 0));
        auto cost = startTask(m_repo->getFoodCostByDate(from, from.addDays(1)));
        QVERIFY(waitDone(cost));
        QVERIFY2(!cost->error, qPrintable(cost->errorText()));
        // 1500 × 1000 = 1,500,000; the first page alone would give 1,000,000.
        QCOMPARE(*cost->value, CostByDay({{"2026-12-16", Decimal(1500000)}}));
        auto used = startTask(m_repo->getIngredientConsumption(from, from.addDays(1)));
        QVERIFY(waitDone(used));
        QCOMPARE(used->value->size(), 1);
        QCOMPARE(used->value->first().totalQty, Decimal(750));
        // Two calls with two pages each, 1000 rows and then 500. The short second page ends the
        // read without a third request.
        QCOMPARE(m_http->to(kRest + "production_logs").size(), 4);
    }

    void salesUsageJoinsProducts() {
        m_http->onJson(kRest + "stock_movements", 200,
                       QJsonArray{movement("salt", -0.5, "2026-12-16T02:00:00Z")});
        // No cost_price_latest here, so cost_price is used: 0.5 × 200 = 100.
        m_http->onJson(kRest + "products", 200,
                       QJsonArray{QJsonObject{{"id", "salt"}, {"name", "Muối"}, {"unit", "kg"}, {"cost_price", 200}}});
        auto done = startTask(m_repo->getSalesIngredientUsage(QDateTime(QDate(2026, 12, 16), QTime(0, 0)),
                                                              QDateTime(QDate(2026, 12, 17), QTime(0, 0))));
        QVERIFY(waitDone(done));
        QVERIFY2(!done->error, qPrintable(done->errorText()));
        QCOMPARE(done->value->ingredients.size(), 1);
        QCOMPARE(done->value->ingredients[0].totalCost, Decimal(100));
        // The products read must be limited to the same store as the movements.
        QCOMPARE(QUrlQuery(m_http->to(kRest + "products").first().url).queryItemValue("store_id"), QString("eq.s1"));
    }

    // A failed read has to surface as an error; an empty list would look the same as a period
    // without production.
    void failedReadFailsCall() {
        m_http->failAlways(kRest + "production_logs");
        auto done = startTask(m_repo->getIngredientConsumption(QDateTime(QDate(2026, 12, 16), QTime(0, 0)),
                                                               QDateTime(QDate(2026, 12, 17), QTime(0, 0))));
        QVERIFY(waitDone(done));
        QVERIFY(done->error);
    }
};

// Runs the tests under a QCoreApplication without a GUI. The moc include after it is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestKhoProUsage)
#include "test_kho_pro_usage.moc"
