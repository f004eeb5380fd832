/*
 * Exercises AppSettingsRepository against a scripted back end: which store it picks, how stored
 * text becomes strings, numbers and coordinates, and what it sends when saving. Most tests save a
 * store session, script the settings path, build the repository and then compare both the result
 * and the recorded requests. Plain getters and set pass request failures on, reading the
 * attendance configuration absorbs them, and saving it rejects bad values before anything is sent.
 */
#include <QTest>
#include <cmath>
#include <limits>

#include "core/repositories/app_settings_repository.h"
#include "tests/support/session/session_test_support.h"

using namespace sessiontest;

namespace {

const QString kSettings = kRest + QStringLiteral("app_settings");

// `app_settings` of the stores in `values` ("store/key" -> value), read as the repository asks.
void serveSettings(ScriptedHttpClient &backend, const QMap<QString, QString> &values) {
    // The map is captured by value because the handler runs after serveSettings has returned and
    // callers pass temporaries.
    backend.on(kSettings, [values](const HttpRequest &r) {
        const QString store = queryOf(r, "store_id").mid(3);
        const QString key = queryOf(r, "key");
        QJsonArray rows;
        for (auto it = values.begin(); it != values.end(); ++it) {
            const QString rowStore = it.key().section('/', 0, 0);
            // Takes everything after the first slash, so "store-a/shop_name" splits into store-a
            // and shop_name.
            const QString rowKey = it.key().section('/', 1);
            if (rowStore != store) continue;
            // A single-key read gets the value alone, matching its select. The list form below
            // adds the key, without which the caller could not tell the rows apart.
            if (key.startsWith("eq.") && key.mid(3) == rowKey) rows.append(QJsonObject{{"value", it.value()}});
            // The quotes around the key make this a match on a whole entry, not on part of a
            // longer key. Rows follow the map's alphabetical order, not the order requested, so a
            // reader has to go by key.
            if (key.startsWith("in.(") && key.contains('"' + rowKey + '"'))
                rows.append(QJsonObject{{"key", rowKey}, {"value", it.value()}});
        }
        return jsonResponse(200, rows);
    });
}

// Runs a repository task to its end and hands back its result, so that it can stand directly
// inside a QCOMPARE.
template <typename T>
T read(QCoro::Task<T> task) {
    return Env::runNow(std::move(task));
}

}  // namespace

class TestAppSettingsRepository : public QObject {
    Q_OBJECT

private slots:
    void textGetters() {
        Env env;
        env.saveStoreSession("store-a");
        // The footer exists for store-b only. Getting the default for it below shows that a row of
        // another store is not picked up.
        serveSettings(*env.backend, {{"store-a/shop_name", "Quán Gió"}, {"store-a/shop_address", ""},
                                     {"store-b/bill_footer", "không phải của quán này"}});
        const AppSettingsRepository repo(*env.services);
        QCOMPARE(read(repo.shopName()), QString("Quán Gió"));
        QCOMPARE(read(repo.shopAddress()), QString(""));  // stored empty, not the default
        QCOMPARE(read(repo.shopPhone()), QString(""));
        QCOMPARE(read(repo.billFooter()), QString("Cảm ơn quý khách!"));
        // The generic getter has no default to fall back on and reports a missing row as nullopt.
        QCOMPARE(read(repo.get("missing")), std::optional<QString>());
        const HttpRequest first = env.backend->to(kSettings).first();
        QCOMPARE(queryOf(first, "select"), QString("value"));
        QCOMPARE(queryOf(first, "store_id"), QString("eq.store-a"));
        QCOMPARE(queryOf(first, "key"), QString("eq.shop_name"));
    }

    void numbers_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<double>("expected");
        // A decimal comma is accepted, so "12,5" reads as 12.5. Text that is no number falls back
        // to the default, 10000 for the rate and 200 for the radius.
        QTest::newRow("rate with decimal comma") << "loyalty_rate" << "12,5" << 12.5;
        QTest::newRow("rate of letters") << "loyalty_rate" << "mười" << 10000.0;
        QTest::newRow("radius") << "attendance_radius" << "150" << 150.0;
        // A radius must be finite and above zero; 0, -5 and inf parse as numbers but still give
        // way to 200.
        QTest::newRow("radius zero") << "attendance_radius" << "0" << 200.0;
        QTest::newRow("radius negative") << "attendance_radius" << "-5" << 200.0;
        QTest::newRow("radius of letters") << "attendance_radius" << "xa" << 200.0;
        QTest::newRow("radius infinite") << "attendance_radius" << "inf" << 200.0;
    }
    void numbers() {
        QFETCH(QString, key);
        QFETCH(QString, stored);
        QFETCH(double, expected);
        Env env;
        env.saveStoreSession("store-a");
        serveSettings(*env.backend, {{"store-a/" + key, stored}});
        const AppSettingsRepository repo(*env.services);
        const double value = key == "loyalty_rate" ? read(repo.loyaltyRate()) : read(repo.attendanceRadius());
        QCOMPARE(value, expected);
    }

    void positions_data() {
        QTest::addColumn<QString>("lat");
        QTest::addColumn<QString>("lng");
        QTest::addColumn<std::optional<double>>("latitude");
        QTest::addColumn<std::optional<double>>("longitude");
        // Both limits belong to the valid range, so -90 and 180 are kept.
        QTest::newRow("edges") << "-90" << "180" << std::optional<double>(-90) << std::optional<double>(180);
        // One step past either limit gives no coordinate instead of a clamped one; "-180,5" is
        // first read as -180.5.
        QTest::newRow("out of range") << "91" << "-180,5" << std::optional<double>() << std::optional<double>();
        // The two coordinates are judged separately: a usable latitude survives next to an
        // unreadable longitude.
        QTest::newRow("comma and letters") << "10,75" << "đông" << std::optional<double>(10.75) << std::optional<double>();
    }
    void positions() {
        QFETCH(QString, lat);
        QFETCH(QString, lng);
        QFETCH(std::optional<double>, latitude);
        QFETCH(std::optional<double>, longitude);
        Env env;
        env.saveStoreSession("store-a");
        serveSettings(*env.backend, {{"store-a/attendance_latitude", lat}, {"store-a/attendance_longitude", lng}});
        const AppSettingsRepository repo(*env.services);
        QVERIFY(read(repo.attendanceLat()) == latitude);
        QVERIFY(read(repo.attendanceLng()) == longitude);
        // The combined read has to apply the same limits as the two single getters, so the same
        // expectations are used again.
        const AttendanceConfig config = read(repo.getAttendanceConfig());
        QVERIFY(config.latitude == latitude);
        QVERIFY(config.longitude == longitude);
    }

    // Each row removes the strongest remaining source, which fixes the order: constructor
    // argument, then saved session, then request header.
    void storeResolution_data() {
        QTest::addColumn<QString>("explicitStore");
        QTest::addColumn<QString>("savedStore");
        QTest::addColumn<QString>("header");
        QTest::addColumn<QString>("used");
        QTest::newRow("explicit wins") << "store-x" << "store-a" << "store-h" << "store-x";
        QTest::newRow("saved session") << "" << "store-a" << "store-h" << "store-a";
        QTest::newRow("request header") << "" << "" << "store-h" << "store-h";
    }
    void storeResolution() {
        QFETCH(QString, explicitStore);
        QFETCH(QString, savedStore);
        QFETCH(QString, header);
        QFETCH(QString, used);
        Env env;
        if (!savedStore.isEmpty()) env.saveStoreSession(savedStore);
        env.client->setRestHeader("x-store-id", header);
        // Only the expected store has a name. Picking another one would find no row and return the
        // default, so comparing the name identifies the store used.
        serveSettings(*env.backend, {{used + "/shop_name", "Đúng quán"}});
        const AppSettingsRepository repo(*env.services, explicitStore.isEmpty() ? std::nullopt : std::optional<QString>(explicitStore));
        QCOMPARE(read(repo.shopName()), QString("Đúng quán"));
    }

    void withoutStore() {
        Env env;
        const AppSettingsRepository repo(*env.services);
        QCOMPARE(read(repo.shopName()), QString("Melvora"));
        QCOMPARE(read(repo.loyaltyRate()), 10000.0);
        // Without a store this write ends quietly and sends nothing, unlike saving the attendance
        // configuration below, which reports an error.
        Env::runNow(repo.set("shop_name", "Quán"));
        QCOMPARE(read(repo.getAttendanceConfig()), AttendanceConfig{});
        // The coordinates and the radius are valid, so the missing store is the one possible cause
        // of the error.
        auto outcome = startTask(repo.saveAttendanceConfig(10, 106, "Q1", 100));
        QVERIFY(outcome->done);
        QCOMPARE(outcome->errorText(), QString("Exception: Không xác định được mã cửa hàng (store_id) để lưu cấu hình."));
        // Covers all calls above: no getter, write or save may reach the network without a store.
        QVERIFY(env.backend->requests.isEmpty());

        env.services->supabase().resetForTests();  // the header cannot even be asked for
        QCOMPARE(read(repo.shopName()), QString("Melvora"));
    }

    void setWritesOneRow() {
        Env env;
        env.saveStoreSession("store-a");
        env.backend->onJson(kSettings, 201, QJsonArray{});
        const AppSettingsRepository repo(*env.services);
        Env::runNow(repo.set("shop_name", "Quán Mới"));
        const HttpRequest write = env.backend->to(kSettings).first();
        QCOMPARE(write.method, QByteArray("POST"));
        // Names the columns that identify an existing row, so store and key together decide which
        // setting the write is about.
        QCOMPARE(queryOf(write, "on_conflict"), QString("store_id,key"));
        const QJsonObject row = bodyOf(write);
        QCOMPARE(row.value("store_id").toString(), QString("store-a"));
        QCOMPARE(row.value("key").toString(), QString("shop_name"));
        QCOMPARE(row.value("value").toString(), QString("Quán Mới"));
        // The row carries a random id made on the client.
        QCOMPARE(QUuid::fromString(row.value("id").toString()).version(), QUuid::Random);
    }

    void requestFailuresReachTheCaller() {
        Env env;
        env.saveStoreSession("store-a");
        env.backend->onJson(kSettings, 403, QJsonObject{{"code", "42501"}, {"message", "permission denied"}});
        const AppSettingsRepository repo(*env.services);
        auto get = startTask(repo.shopName());
        QVERIFY(get->done);
        // The error text is the message from the response body, without the code or status.
        QCOMPARE(get->errorText(), QString("permission denied"));
        auto set = startTask(repo.set("shop_name", "X"));
        QVERIFY(set->done);
        QVERIFY(set->error);
    }

    void attendanceConfigInOneRequest() {
        Env env;
        env.saveStoreSession("store-a");
        // Values go through the same rules as single reads: "10,5" becomes 10.5 and the radius 0
        // becomes 200.
        serveSettings(*env.backend, {{"store-a/attendance_radius", "0"},
                                     {"store-a/attendance_address", "12 Lý Thường Kiệt"},
                                     {"store-a/attendance_latitude", "10,5"},
                                     {"store-a/attendance_longitude", "106.7"}});
        const AttendanceConfig config = read(AppSettingsRepository(*env.services).getAttendanceConfig());
        QCOMPARE(config, (AttendanceConfig{10.5, 106.7, QString("12 Lý Thường Kiệt"), 200}));
        // Four settings must cost one request. The key filter below lists them in a fixed order,
        // so reordering them in the repository changes the text compared.
        QCOMPARE(env.backend->count(kSettings), 1);
        const HttpRequest request = env.backend->to(kSettings).first();
        QCOMPARE(queryOf(request, "select"), QString("key,value"));
        QCOMPARE(queryOf(request, "key"),
                 QString(R"(in.("attendance_latitude","attendance_longitude","attendance_address","attendance_radius"))"));
    }

    void attendanceConfigFallsBackToSingleReads() {
        Env env;
        env.saveStoreSession("store-a");
        // The queued 500 answers the first request only; later ones reach the handler set up on
        // the next line.
        env.backend->queueJson(kSettings, 500, QJsonObject{{"message", "timeout"}});
        serveSettings(*env.backend, {{"store-a/attendance_latitude", "10"}, {"store-a/attendance_radius", "50"}});
        const AttendanceConfig config = read(AppSettingsRepository(*env.services).getAttendanceConfig());
        // Settings without a row stay empty in the fallback too: there is no longitude or address,
        // while the radius of 50 is used as stored.
        QCOMPARE(config, (AttendanceConfig{10.0, std::nullopt, std::nullopt, 50}));
        // One failed combined read plus one read for each of the four keys.
        QCOMPARE(env.backend->count(kSettings), 5);
    }

    // Here the fallback reads fail as well, and the result is still a default configuration. The
    // plain getters differ, since they let the error through.
    void attendanceConfigNeverFails() {
        Env env;
        env.saveStoreSession("store-a");
        env.backend->failAlways(kSettings);
        auto outcome = startTask(AppSettingsRepository(*env.services).getAttendanceConfig());
        QVERIFY(outcome->done);
        QCOMPARE(*outcome->value, AttendanceConfig{});
    }

    void saveAttendanceConfig() {
        Env env;
        env.saveStoreSession("store-a");
        env.backend->onJson(kSettings, 201, QJsonArray{});
        // Uses the limits themselves: 90 and -180 are allowed, and a radius needs only to be above
        // zero, so 0.5 passes.
        Env::runNow(AppSettingsRepository(*env.services).saveAttendanceConfig(90, -180, "Chợ Bến Thành", 0.5));
        QCOMPARE(env.backend->count(kSettings), 1);
        const HttpRequest write = env.backend->to(kSettings).first();
        QCOMPARE(queryOf(write, "on_conflict"), QString("store_id,key"));
        const QJsonArray rows = arrayBodyOf(write);
        QCOMPARE(rows.size(), 4);
        QStringList keys, values;
        // A set drops duplicates, so its size of 4 at the end proves that the rows have different
        // ids.
        QSet<QString> ids;
        for (const QJsonValue &v : rows) {
            keys << v["key"].toString();
            values << v["value"].toString();
            ids << v["id"].toString();
            QCOMPARE(v["store_id"].toString(), QString("store-a"));
        }
        QCOMPARE(keys, (QStringList{"attendance_latitude", "attendance_longitude", "attendance_address", "attendance_radius"}));
        // Whole numbers are written with a decimal part, 90 as "90.0", in the form numberText
        // produces.
        QCOMPARE(values, (QStringList{"90.0", "-180.0", "Chợ Bến Thành", "0.5"}));
        QCOMPARE(ids.size(), 4);
    }

    // Each row has exactly one bad value, so the message shows which check refused it.
    void saveAttendanceConfigRefuses_data() {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        QTest::addColumn<double>("lat");
        QTest::addColumn<double>("lng");
        QTest::addColumn<double>("radius");
        QTest::addColumn<QString>("error");
        QTest::newRow("latitude 91") << 91.0 << 0.0 << 100.0 << "Invalid argument(s): Vĩ độ không hợp lệ (-90 đến 90): 91.0";
        // NaN compares false with both limits, so a check that asks only for too small or too
        // large would let it through.
        QTest::newRow("latitude NaN") << nan << 0.0 << 100.0 << "Invalid argument(s): Vĩ độ không hợp lệ (-90 đến 90): NaN";
        QTest::newRow("longitude -180.5") << 0.0 << -180.5 << 100.0
                                          << "Invalid argument(s): Kinh độ không hợp lệ (-180 đến 180): -180.5";
        QTest::newRow("radius 0") << 0.0 << 0.0 << 0.0 << "Invalid argument(s): Bán kính cho phép phải là số lớn hơn 0 mét: 0.0";
        // Infinity is greater than zero, so the radius also needs a test for being finite.
        QTest::newRow("radius infinite") << 0.0 << 0.0 << inf
                                         << "Invalid argument(s): Bán kính cho phép phải là số lớn hơn 0 mét: Infinity";
    }
    void saveAttendanceConfigRefuses() {
        QFETCH(double, lat);
        QFETCH(double, lng);
        QFETCH(double, radius);
        QFETCH(QString, error);
        Env env;
        env.saveStoreSession("store-a");
        auto outcome = startTask(AppSettingsRepository(*env.services).saveAttendanceConfig(lat, lng, "x", radius));
        QVERIFY(outcome->done);
        QVERIFY(outcome->failedWith<ArgumentError>());
        QCOMPARE(outcome->errorText(), error);
        // Validation comes before the request, so a refused configuration never leaves part of its
        // rows stored.
        QVERIFY(env.backend->requests.isEmpty());
    }

    void numberText_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole") << 200.0 << "200.0";
        QTest::newRow("fraction") << 12.5 << "12.5";
        // The text is the shortest that reads back as the same double, so 0.1 does not turn into a
        // long run of digits.
        QTest::newRow("shortest") << 0.1 << "0.1";
        QTest::newRow("coordinate") << 10.762622 << "10.762622";
        // A number in exponent form gets no ".0" appended, unlike 200.
        QTest::newRow("large") << 1e21 << "1e+21";
    }
    void numberText() {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(AppSettingsRepository::numberText(value), text);
        // What is saved must be readable again without loss, so the written text is parsed back
        // and compared with the starting value.
        QCOMPARE(AppSettingsRepository::parseNumber(text), std::optional<double>(value));
    }
};

QTEST_GUILESS_MAIN(TestAppSettingsRepository)
#include "test_app_settings_repository.moc"
