/*
 * Checks the two halves of StoreAuthService: reading the store's identity from preferences, and
 * writing a new store's default rows. getStoreInfo takes session keys first and older keys where
 * those are absent. seedDefaults sends categories, settings and roles as three independent steps,
 * one request per row. The scripted backend refuses rows from a chosen point on, and the number of
 * requests received then shows where a step stopped and that the others still ran.
 */
#include <QTest>

#include "core/services/store_auth_service.h"
#include "tests/support/session/session_test_support.h"

using namespace sessiontest;

namespace {

const QString kCategories = kRest + QStringLiteral("finance_categories");
const QString kSettings = kRest + QStringLiteral("app_settings");
const QString kRoles = kRest + QStringLiteral("store_roles");

// Accepts `okCount` rows, then refuses every one.
ScriptedHttpClient::Handler acceptFirst(int okCount) {
    // The count lives behind a shared pointer, so copies of the handler go on with one count, and
    // the lambda can change it without being mutable.
    auto seen = std::make_shared<int>(0);
    return [seen, okCount](const HttpRequest &) {
        // Counts before comparing: with okCount 2, requests 1 and 2 get 201, and the third and all
        // later ones get 409.
        return ++*seen <= okCount ? jsonResponse(201, QJsonArray{})
                                  : jsonResponse(409, QJsonObject{{"code", "23505"}, {"message", "duplicate key"}});
    };
}

// Values come in the order sent. A field that is missing or not a string shows up as an empty
// entry, so these comparisons also check the type.
QStringList sentField(const ScriptedHttpClient &backend, const QString &path, const char *field) {
    QStringList out;
    for (const HttpRequest &r : backend.to(path)) out << bodyOf(r).value(QLatin1String(field)).toString();
    return out;
}

}  // namespace

class TestStoreAuthService : public QObject {
    Q_OBJECT

private slots:
    void storeInfoPrefersTheSessionKeys() {
        Env env;
        env.saveStoreSession("store-a", "user-1", "manager");
        // Every older key gets the same wrong value, so any field read from the wrong place shows
        // "old".
        for (const char *key : {"store_id", "store_name", "store_code", "device_role"}) env.prefs->setString(key, "old");
        env.prefs->setString("device_id", "device-1");
        const StoreInfo info = Env::runNow(StoreAuthService::getStoreInfo(env.prefs));
        QCOMPARE(info.storeId, QString("store-a"));
        QCOMPARE(info.storeCode, QString("MV-AAAA"));
        QCOMPARE(info.storeName, QString("Quán store-a"));
        QCOMPARE(info.deviceId, QString("device-1"));
        QCOMPARE(info.deviceRole, QString("manager"));
    }

    void storeInfoFallsBackToTheOlderKeys() {
        Env env;
        env.prefs->setString("store_id", "store-old");
        env.prefs->setString("store_name", "Quán cũ");
        env.prefs->setString("store_code", "MV-OLD1");
        env.prefs->setString("device_role", "cashier");
        const StoreInfo info = Env::runNow(StoreAuthService::getStoreInfo(env.prefs));
        QCOMPARE(info.value("store_id"), QString("store-old"));
        QCOMPARE(info.value("store_name"), QString("Quán cũ"));
        QCOMPARE(info.value("store_code"), QString("MV-OLD1"));
        QCOMPARE(info.value("device_role"), QString("cashier"));
        QVERIFY(!info.value("device_id"));  // until the printing engine makes one
    }

    void storeInfoFallsBackOnlyForAbsentKeys() {
        Env env;
        // Presence of the session key decides, not its content: auth_store_id is set here, so
        // store-old must not be used.
        env.prefs->setString("auth_store_id", "");
        env.prefs->setString("store_id", "store-old");
        QCOMPARE(Env::runNow(StoreAuthService::getStoreInfo(env.prefs)).storeId, QString(""));
    }

    void storeInfoOfAnEmptyDevice() {
        Env env;
        const StoreInfo info = Env::runNow(StoreAuthService::getStoreInfo(env.prefs));
        for (const char *key : {"store_id", "store_code", "store_name", "device_id", "device_role"})
            QVERIFY2(!info.value(key), key);
    }

    void seedWritesEveryRow() {
        Env env;
        // 100 is more than any step sends, so no row is refused.
        env.backend->on(kCategories, acceptFirst(100));
        env.backend->on(kSettings, acceptFirst(100));
        env.backend->on(kRoles, acceptFirst(100));
        Env::runNow(StoreAuthService::seedDefaults(env.client.get(), "store-n"));

        QCOMPARE(sentField(*env.backend, kCategories, "name"),
                 (QStringList{"Doanh thu bán hàng", "Thu khác", "Nhập hàng", "Điện - Nước", "Thuê mặt bằng",
                              "Lương nhân viên", "Marketing", "Chi khác"}));
        const QJsonObject first = bodyOf(env.backend->to(kCategories).first());
        QCOMPARE(first, (QJsonObject{{"name", "Doanh thu bán hàng"}, {"type", "income"}, {"icon", "🛒"},
                                     {"is_system", true}, {"store_id", "store-n"}}));
        // The default of true makes a missing field fail: is_system has to be written out as false
        // for this row.
        QCOMPARE(bodyOf(env.backend->to(kCategories).at(3)).value("is_system").toBool(true), false);

        const auto settings = env.backend->to(kSettings);
        QCOMPARE(settings.size(), 4);
        QCOMPARE(bodyOf(settings.at(3)), (QJsonObject{{"store_id", "store-n"}, {"key", "module_config_v2"},
                                                      {"value", R"(["pos","report","finance","kho"])"}}));
        // All values are stored as text, numbers and JSON lists included.
        QCOMPARE(sentField(*env.backend, kSettings, "value"),
                 (QStringList{"10000", "false", "0", R"(["pos","report","finance","kho"])"}));
        // Together with the Prefer header this makes each write an upsert on store and key, so a
        // setting that already exists is overwritten instead of ending in a conflict.
        QCOMPARE(queryOf(settings.first(), "on_conflict"), QString("store_id,key"));
        QVERIFY(settings.first().headers.value("Prefer").contains("resolution=merge-duplicates"));
        QVERIFY(!bodyOf(settings.first()).contains("id"));

        const auto roles = env.backend->to(kRoles);
        QCOMPARE(roles.size(), 3);
        QCOMPARE(bodyOf(roles.at(0)), (QJsonObject{{"name", "Thu ngân"}, {"icon", "point_of_sale"}, {"color", "#1E40AF"},
                                                   {"modules", R"(["pos","ban","report"])"}, {"store_id", "store-n"}}));
        QCOMPARE(sentField(*env.backend, kRoles, "modules"),
                 (QStringList{R"(["pos","ban","report"])", R"(["ban"])", R"(["kitchen","ban"])"}));
        QCOMPARE(sentField(*env.backend, kRoles, "color"), (QStringList{"#1E40AF", "#065F46", "#92400E"}));
    }

    void aFailedRowEndsOnlyItsStep_data() {
        QTest::addColumn<int>("categoriesOk");
        QTest::addColumn<int>("settingsOk");
        QTest::addColumn<int>("categories");
        QTest::addColumn<int>("settings");
        // The refused row is itself counted: 2 accepted categories mean 3 requests, and the
        // remaining five are not sent, while all 4 settings follow. In the second case 1 accepted
        // setting means 2 requests, after all 8 categories.
        QTest::newRow("third category fails") << 2 << 100 << 3 << 4;
        QTest::newRow("receipt setting fails") << 100 << 1 << 8 << 2;
    }
    void aFailedRowEndsOnlyItsStep() {
        QFETCH(int, categoriesOk);
        QFETCH(int, settingsOk);
        QFETCH(int, categories);
        QFETCH(int, settings);
        Env env;
        env.backend->on(kCategories, acceptFirst(categoriesOk));
        env.backend->on(kSettings, acceptFirst(settingsOk));
        env.backend->on(kRoles, acceptFirst(100));
        Env::runNow(StoreAuthService::seedDefaults(env.client.get(), "store-n"));
        QCOMPARE(env.backend->count(kCategories), categories);
        QCOMPARE(env.backend->count(kSettings), settings);
        QCOMPARE(env.backend->count(kRoles), 3);
    }

    void seedingWithoutNetworkStillCompletes() {
        Env env;
        auto outcome = startTask(StoreAuthService::seedDefaults(env.client.get(), "store-n"));
        QVERIFY(outcome->done);
        QVERIFY(!outcome->error);
        // Nothing is scripted, so the first row of each step fails and ends that step.
        QCOMPARE(env.backend->unscripted.size(), 3);  // one try per step
        // The wrapper gives QVERIFY a value that is reached only if seeding with a null client
        // returns without throwing. The lambda captures nothing, so the coroutine does not depend
        // on the temporary closure.
        QVERIFY(Env::runNow([]() -> QCoro::Task<bool> {
            co_await StoreAuthService::seedDefaults(nullptr, "store-n");
            co_return true;
        }()));
    }
};

QTEST_GUILESS_MAIN(TestStoreAuthService)
#include "test_store_auth_service.moc"
