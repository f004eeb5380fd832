/*
 * Exercises the providers for products, the open shift, modules, store settings and the tab index
 * through a real container, with scripted HTTP replies. Most tests follow one path: build an Env,
 * prepare the reply, subscribe, wait until a read shows the awaited state, then inspect the
 * recorded requests. The reply has to be in place before the subscription or session change that
 * causes the request. Signing in has two halves, the saved preferences and the session provider,
 * and several tests move them separately to show which one a provider depends on.
 */
#include <QTest>

#include "core/providers/app_providers.h"
#include "core/providers/container/provider_container.h"
#include "core/repositories/module_repository.h"
#include "core/providers/session_provider.h"
#include "tests/core/repositories/module_test_support.h"

using namespace moduletest;

namespace {

// The same path string both scripts the reply and looks up the recorded requests, so a stub and
// the count checked against it cannot drift apart.
const QString kProducts = kRest + QStringLiteral("products");
const QString kShifts = kRest + QStringLiteral("staff_shifts");

// The id doubles as the name, and the defaults describe an active, finished drink, so each data
// row states just the field it is about.
ProductModel product(const QString &id, double price, const QString &category = QStringLiteral("Đồ uống"),
                     const QString &type = QStringLiteral("finished"), bool active = true) {
    ProductModel p;
    p.id = id;
    p.name = id;
    p.category = category;
    p.productType = type;
    // The conversion result is dereferenced without a check, so a caller must pass a price that
    // converts. The rows use small whole numbers such as -5, 0 and 25000.
    p.sellPrice = *Decimal::fromDouble(price);
    p.isActive = active;
    return p;
}

// Keeps list order, so one comparison of ids checks both which products are present and how they
// are ordered.
QStringList idsOf(const QList<ProductModel> &products) {
    QStringList ids;
    for (const ProductModel &p : products) ids << p.id;
    return ids;
}

QStringList moduleIds(const QList<ModuleConfig> &modules) {
    QStringList ids;
    for (const ModuleConfig &m : modules) ids << m.id;
    return ids;
}

// Without a store id the name, code, role and owner flag keep their defaults, which gives a
// signed-in user who belongs to no store.
SessionData ownerSession(const std::optional<QString> &storeId, const QString &userId = QStringLiteral("user-1")) {
    SessionData s;
    s.userId = userId;
    s.phone = QStringLiteral("+84901234567");
    s.displayName = QStringLiteral("An");
    s.storeId = storeId;
    if (storeId) {
        s.storeName = QStringLiteral("Quán ") + *storeId;
        s.storeCode = QStringLiteral("MV-AAAA");
        s.role = QStringLiteral("owner");
        s.isOwner = true;
    }
    return s;
}

// Runs several passes because handling one event may post another. It waits for no time to pass,
// so it suits work that is already queued; replies that need waiting go through qWaitFor.
void settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

}  // namespace

// Lets the test table carry the list as a column. The macro specialises a Qt template, so it has
// to stand at global scope, outside the anonymous namespace.
Q_DECLARE_METATYPE(QList<ProductModel>)

class TestAppProviders : public QObject {
    Q_OBJECT

private slots:
    // The rows pin one rule: an active product is offered unless it is an ingredient, by category
    // or by type, with a price of 0 or less. With "Nguyên liệu" at 0 and at 1, only the second is
    // offered.
    void counterFilter_data() {
        QTest::addColumn<QList<ProductModel>>("products");
        QTest::addColumn<QStringList>("offered");
        QTest::newRow("ingredient category at 0 is not sold, at 1 it is")
            << QList<ProductModel>{product("a", 0, "Nguyên liệu"), product("b", 1, "Nguyên liệu")} << QStringList{"b"};
        // Both products share category and price, so the type alone explains why "a" is dropped.
        QTest::newRow("ingredient type at 0 in another category is not sold")
            << QList<ProductModel>{product("a", 0, "Đồ uống", "ingredient"), product("b", 0, "Đồ uống", "finished")}
            << QStringList{"b"};
        // A price of -5 drops the ingredient but keeps the dish, so a negative price is no reason
        // for exclusion by itself.
        QTest::newRow("negative price is treated as 0")
            << QList<ProductModel>{product("a", -5, "Nguyên liệu"), product("b", -5, "Món")} << QStringList{"b"};
        // At 25000 the price rule would let "a" through, which leaves the inactive flag as the one
        // cause.
        QTest::newRow("inactive is never sold")
            << QList<ProductModel>{product("a", 25000, "Món", "finished", false), product("b", 25000)}
            << QStringList{"b"};
        // Input order c, a, b matches neither the ids sorted (a, b, c) nor the prices sorted (0,
        // 2, 3), so any sorting in the filter would show up here.
        QTest::newRow("order kept") << QList<ProductModel>{product("c", 3), product("a", 0), product("b", 2)}
                                    << QStringList{"c", "a", "b"};
    }
    void counterFilter() {
        QFETCH(QList<ProductModel>, products);
        QFETCH(QStringList, offered);
        QCOMPARE(idsOf(filterPosProducts(products)), offered);
    }

    // The map has no product_type. The price of 0 matters: an ingredient at 0 would be filtered
    // out, so the second check fails if the default ever becomes "ingredient".
    void productTypeDefaultsToFinished() {
        const ProductModel p = ProductModel::fromMap(
            QJsonObject{{"id", "p1"}, {"name", "Món"}, {"sell_price", 0}, {"category", "Món"}, {"is_active", true}});
        QCOMPARE(p.productType, QString("finished"));
        QCOMPARE(idsOf(filterPosProducts({p})), QStringList{"p1"});
    }

    // The network never answers within the call, so the replies are held and released.
    void posProductsFollowTheStoreProducts() {
        Env env;
        env.saveStoreSession("store-a");
        // Held before the first read, so that no reply can arrive before the loading state has
        // been checked.
        auto reply = env.backend->hold(kProducts);
        QVERIFY(env.container->read(posProductsProvider).isLoading());
        auto sub = env.container->listen(posProductsProvider, [](const auto &, const auto &) {});
        // Once a request is waiting, the loading check below speaks of a read in flight and not of
        // one that has yet to start.
        QVERIFY(QTest::qWaitFor([&] { return reply->waiting() > 0; }, 2000));
        QVERIFY(env.container->read(posProductsProvider).isLoading());
        // Three cases in one reply: a priced drink, an ingredient at 0, and a drink at 0 without a
        // product_type. The counter list keeps the first and the last.
        reply->release(jsonResponse(
            200, QJsonArray{
                     QJsonObject{{"id", "cf"}, {"name", "Cà phê"}, {"category", "Đồ uống"}, {"product_type", "finished"},
                                 {"sell_price", 25000}, {"is_active", true}},
                     QJsonObject{{"id", "sugar"}, {"name", "Đường"}, {"category", "Nguyên liệu"},
                                 {"product_type", "ingredient"}, {"sell_price", 0}, {"is_active", true}},
                     QJsonObject{{"id", "water"}, {"name", "Trà đá"}, {"category", "Đồ uống"}, {"sell_price", 0},
                                 {"is_active", true}},
                 }));
        QVERIFY(QTest::qWaitFor([&] { return env.container->read(posProductsProvider).hasValue(); }, 2000));
        QCOMPARE(idsOf(env.container->read(posProductsProvider).value()), (QStringList{"cf", "water"}));
        // The underlying provider still holds all 3 rows, so the filter narrows the counter's view
        // and not the shared product list.
        QCOMPARE(env.container->read(allProductsProvider).value().size(), 3);
        const HttpRequest read = env.backend->to(kProducts).first();
        QCOMPARE(queryOf(read, "store_id"), QString("eq.store-a"));
        // Deleted rows are excluded by the query itself; the local filter does not have to know
        // about them.
        QCOMPARE(queryOf(read, "is_deleted"), QString("eq.false"));
    }

    // The list never carries an error: a failed first read is an empty list, and a row that does
    // not read as a product is left out on its own.
    void posProductsNeverFail() {
        Env env;
        env.saveStoreSession("store-a");
        env.backend->queueJson(kProducts, 500, QJsonObject{{"message", "hỏng"}});
        auto sub = env.container->listen(posProductsProvider, [](const auto &, const auto &) {});
        QVERIFY(QTest::qWaitFor([&] { return env.container->read(posProductsProvider).hasValue(); }, 2000));
        QVERIFY(env.container->read(posProductsProvider).value().isEmpty());
        // Just "cf" reads as a product: the second row has no name and the third has its price as
        // text. "cf" also lacks category, type and active flag, so this shows that their defaults
        // pass the counter filter.
        env.backend->onJson(kProducts, 200, QJsonArray{
            QJsonObject{{"id", "cf"}, {"name", "Cà phê"}, {"sell_price", 25000}},
            QJsonObject{{"id", "no-name"}, {"sell_price", 25000}},
            QJsonObject{{"id", "text-price"}, {"name", "Trà"}, {"sell_price", "25000"}},
        });
        // Nothing here invalidates the provider; the passing of 15 seconds on the test clock
        // brings the next read. The good reply must be set before the clock moves.
        env.clock->advance(std::chrono::seconds(15));
        // Waits for a non-empty list because hasValue is already true from the empty list the
        // failed read left behind.
        QVERIFY(QTest::qWaitFor([&] { return !env.container->read(posProductsProvider).value().isEmpty(); }, 2000));
        QCOMPARE(idsOf(env.container->read(posProductsProvider).value()), QStringList{"cf"});
        QVERIFY(!env.container->read(allProductsProvider).hasError());
    }

    void noStoreGivesAnEmptyProductList() {
        Env env;
        auto sub = env.container->listen(allProductsProvider, [](const auto &, const auto &) {});
        QVERIFY(QTest::qWaitFor([&] { return env.container->read(allProductsProvider).hasValue(); }, 2000));
        QVERIFY(env.container->read(allProductsProvider).value().isEmpty());
        // The empty list is made locally: without a store there is no request at all, so it cannot
        // be an empty reply from the server.
        QCOMPARE(env.backend->count(kProducts), 0);
    }

    void openShift_data() {
        QTest::addColumn<bool>("withSession");
        QTest::addColumn<QString>("storeId");
        QTest::addColumn<bool>("open");
        QTest::newRow("no session: none, no request") << false << "" << false;
        QTest::newRow("open shift in the store") << true << "store-a" << true;
        QTest::newRow("no open shift") << true << "store-a" << false;
        QTest::newRow("session without a store still asks, with an empty store id") << true << "<none>" << false;
    }
    void openShift() {
        QFETCH(bool, withSession);
        QFETCH(QString, storeId);
        QFETCH(bool, open);
        Env env;
        const QJsonObject row{{"id", "shift-1"}, {"clock_in", "2026-01-05T01:00:00Z"}};
        env.backend->onJson(kShifts, 200, open ? QJsonArray{row} : QJsonArray{});
        if (withSession)
            env.container->notifier(sessionProvider)
                .setSession(ownerSession(storeId == "<none>" ? std::nullopt : std::optional<QString>(storeId)));
        auto sub = env.container->listen(openShiftCCProvider, [](const auto &, const auto &) {});
        // Waits for the end of loading instead of for a value, so an error state would end the
        // wait at once and not run into the timeout.
        QVERIFY(QTest::qWaitFor([&] { return !env.container->read(openShiftCCProvider).isLoading(); }, 2000));
        const auto &value = env.container->read(openShiftCCProvider);
        // "No open shift" is a loaded value holding an empty optional, which callers can tell
        // apart from loading and from an error.
        QCOMPARE(value.value(), open ? std::optional<QJsonObject>(row) : std::optional<QJsonObject>());
        if (!withSession) {
            QCOMPARE(env.backend->count(kShifts), 0);
            return;
        }
        // Together these parameters ask for the newest shift without a clock-out: newest first,
        // cut to one row. Without the descending order, the limit of 1 could pick an older open
        // shift.
        const HttpRequest read = env.backend->to(kShifts).first();
        QCOMPARE(queryOf(read, "select"), QString("id,clock_in"));
        QCOMPARE(queryOf(read, "user_id"), QString("eq.user-1"));
        QCOMPARE(queryOf(read, "store_id"), storeId == "<none>" ? QString("eq.") : "eq." + storeId);
        QCOMPARE(queryOf(read, "clock_out"), QString("is.null"));
        QCOMPARE(queryOf(read, "order"), QString("clock_in.desc"));
        QCOMPARE(queryOf(read, "limit"), QString("1"));
    }

    void openShiftFailureIsTheErrorState() {
        Env env;
        env.backend->onJson(kShifts, 503, QJsonObject{{"message", "không kết nối được"}});
        env.container->notifier(sessionProvider).setSession(ownerSession(QStringLiteral("store-a")));
        auto sub = env.container->listen(openShiftCCProvider, [](const auto &, const auto &) {});
        QVERIFY(QTest::qWaitFor([&] { return !env.container->read(openShiftCCProvider).isLoading(); }, 2000));
        QVERIFY(env.container->read(openShiftCCProvider).hasError());
        // The shell's retry asks again.
        env.backend->onJson(kShifts, 200, QJsonArray{});
        // The new reply is installed first, since invalidating makes the listened provider ask
        // again.
        env.container->invalidate(openShiftCCProvider);
        QVERIFY(QTest::qWaitFor([&] { return env.container->read(openShiftCCProvider).hasValue(); }, 2000));
        // One failed read plus one after the invalidation. A total of 2 also shows that the
        // failure was not retried on its own.
        QCOMPARE(env.backend->count(kShifts), 2);
    }

    void moduleProvidersRecomputeOnEverySessionChange() {
        Env env;
        AppLogger::updateSession(QStringLiteral("store-a"), QStringLiteral("An"));
        ModuleSettingsTable table(*env.backend);
        table.setIds("store-a", {"kitchen", "pos"});
        table.setIds("store-b", {"staff"});
        env.saveStoreSession("store-a");
        env.client->setAuthorizationBearer(storeJwt("store-a"));
        // Every emitted value is collected, so the test can check that listeners heard of a change
        // and not merely that a later read gives the new result.
        QList<QStringList> active;
        QList<QStringList> all;
        auto activeSub = env.container->listen(activeModulesProvider, [&](const auto &, const auto &next) {
            if (next.hasValue()) active << moduleIds(next.value());
        });
        auto allSub = env.container->listen(allModulesProvider, [&](const auto &, const auto &next) {
            if (next.hasValue()) all << moduleIds(next.value());
        });
        settle();
        QCOMPARE(moduleIds(env.container->read(activeModulesProvider).value()), (QStringList{"kitchen", "pos"}));
        // This list holds all 16 modules whether or not the store has them switched on; the active
        // list above has just two.
        QCOMPARE(env.container->read(allModulesProvider).value().size(), 16);

        // A store switch: the repositories read the new store from the preferences.
        env.saveStoreSession("store-b");
        // The preferences already name store-b at this point. The session change triggers the
        // recompute, so setting it first could make the providers read store-a again.
        env.container->notifier(sessionProvider).setSession(ownerSession(QStringLiteral("store-b")));
        settle();
        QCOMPARE(active.last(), QStringList{"staff"});
        // The store's active module comes first in the full list too, so the order of that list
        // depends on the store.
        QCOMPARE(all.last().first(), QString("staff"));

        // Sign-out: a new event for the absent session (no store: the default modules).
        for (const QString &key : env.prefs->keys())
            if (key.startsWith("auth_")) env.prefs->remove(key);
        // Counted after the preferences are removed and just before the sign-out, so any growth
        // comes from the session being cleared.
        const int before = active.size();
        auto out = startTask(env.container->notifier(sessionProvider).clear());
        QVERIFY(QTest::qWaitFor([&] { return out->done; }, 5000));
        settle();
        QVERIFY(active.size() > before);
        QCOMPARE(active.last(), (QStringList{"pos", "report", "finance", "kho"}));
    }

    void storeSettingsBelongToTheAccountAndItsStore() {
        Env env;
        // app_settings rows by "store/key".
        const QHash<QString, QString> rows{{"store-a/shop_name", "Quán Gió Chiều"}, {"store-a/loyalty_rate", "5000"},
                                           {"store-b/shop_name", "Bún Chả Hà Nội"}, {"store-b/loyalty_rate", "20000"},
                                           {"store-c/shop_name", "Cơm Tấm Cô Ba"}};
        QStringList asked;
        // Filter values arrive as "eq.store-a", so dropping 3 characters leaves the bare id, and
        // the lookup key becomes "store-a/shop_name". A key without a row gets an empty array,
        // which is how the defaults come into play.
        env.backend->on(kSettingsPath, [&rows, &asked](const HttpRequest &r) {
            const QString at = queryOf(r, "store_id").mid(3) + "/" + queryOf(r, "key").mid(3);
            asked << at;
            return jsonResponse(200, rows.contains(at) ? QJsonArray{QJsonObject{{"value", rows.value(at)}}} : QJsonArray{});
        });
        auto shopSub = env.container->listen(shopNameProvider, [](const auto &, const auto &) {});
        auto rateSub = env.container->listen(loyaltyRateProvider, [](const auto &, const auto &) {});
        // Gives nothing until both providers have values, so a half-updated pair, such as a new
        // name still waiting for its rate, does not count as settled.
        auto current = [&env]() -> std::optional<std::pair<QString, double>> {
            const auto &shop = env.container->read(shopNameProvider);
            const auto &rate = env.container->read(loyaltyRateProvider);
            if (!shop.hasValue() || !rate.hasValue()) return std::nullopt;
            return std::make_pair(shop.value(), rate.value());
        };
        auto settled = [&](const QString &name, double rate) {
            return QTest::qWaitFor([&] { return current() == std::make_pair(name, rate); }, 3000);
        };

        env.saveStoreSession("store-a", "user-1", "owner", true);
        env.container->notifier(sessionProvider).setSession(ownerSession(QStringLiteral("store-a")));
        QVERIFY(settled("Quán Gió Chiều", 5000));

        // Within one store the values are computed once: a rename or a role change asks nothing.
        asked.clear();
        env.container->notifier(sessionProvider).updateDisplayName(QStringLiteral("Bình"));
        SessionData manager = *env.container->read(sessionProvider);
        manager.role = QStringLiteral("manager");
        env.container->notifier(sessionProvider).setSession(manager);
        settle();
        // The session changed twice but kept its user and store ids. The settling pass comes first
        // so that a request already queued would be recorded before this check.
        QCOMPARE(asked, QStringList());
        QCOMPARE(current(), std::make_pair(QString("Quán Gió Chiều"), 5000.0));

        // A store switch: the session moves before the preferences do, and the new store is read.
        const StoreMembership storeB{QStringLiteral("store-b"), QStringLiteral("Quán store-b"), QStringLiteral("MV-BBBB"),
                                     QStringLiteral("owner"), true};
        auto switched = startTask(env.container->notifier(sessionProvider).updateStore(storeB));
        QVERIFY(QTest::qWaitFor([&] { return switched->done; }, 3000));
        QVERIFY(settled("Bún Chả Hà Nội", 20000));
        // The record has been empty since before the rename, so it covers the whole switch. A
        // recompute that used the preferences too early would have left a store-a entry here.
        QVERIFY(!asked.contains("store-a/shop_name"));

        // Sign-out: nothing of the store is left (the defaults, read without a request).
        for (const QString &key : env.prefs->keys())
            if (key.startsWith("auth_")) env.prefs->remove(key);
        auto out = startTask(env.container->notifier(sessionProvider).clear());
        QVERIFY(QTest::qWaitFor([&] { return out->done; }, 5000));
        // On failure the message lists the keys asked for and the current name, or "-" if one of
        // the two providers has no value yet.
        QVERIFY2(settled("Melvora", 10000), qPrintable(asked.join(",") + " " + (current() ? current()->first : QString("-"))));

        // Another account and its own store.
        asked.clear();
        env.saveStoreSession("store-c", "user-2", "owner", true);
        env.container->notifier(sessionProvider).setSession(ownerSession(QStringLiteral("store-c"), QStringLiteral("user-2")));
        // Store-c has a name row but no loyalty_rate row, so its own name appears beside the
        // default rate of 10000.
        QVERIFY(settled("Cơm Tấm Cô Ba", 10000));
        // One request for each setting; the missing rate row is not asked for a second time.
        QCOMPARE(asked.filter("store-c/").size(), 2);
    }

    void navTab() {
        ScopedProviderContainer container;  // the tab index needs no services
        QCOMPARE(container->read(navTabProvider), 0);
        QList<int> heard;
        // Listening does not report the initial 0, and setting 6 while it is already 6 notifies
        // nobody. Three calls therefore give two notifications, 6 and 10.
        auto sub = container->listen(navTabProvider, [&](const int &, const int &next) { heard << next; });
        container->notifier(navTabProvider).set(6);
        container->notifier(navTabProvider).set(6);
        container->notifier(navTabProvider).set(10);
        QCOMPARE(heard, (QList<int>{6, 10}));
        QCOMPARE(container->read(navTabProvider), 10);
    }
};

// Creates a core application without a GUI, which supplies the event loop that qWaitFor and settle
// depend on while needing no display.
QTEST_GUILESS_MAIN(TestAppProviders)
#include "test_app_providers.moc"
