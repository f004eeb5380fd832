/*
 * Checks how a store's list of switched-on modules is read, merged with the built-in catalogue,
 * changed and written back, and tests two free functions on their own: the order merge and the
 * token check. The repository tests each build a fresh World, put a row or a failure into its
 * settings table, run a repository task to its end, then compare the result with the writes the
 * table saw and the messages logged. Most are table-driven: a _data slot fills the rows and the
 * slot of the same name fetches them by column name. Failures must be set before the call they are
 * meant to affect, and sign-in before the call that depends on it. The recurring rule is that a
 * list which could not be read may be shown from a fallback but is not written back.
 */
#include <QTest>

#include "core/repositories/module_repository.h"
#include "module_test_support.h"

using namespace moduletest;

namespace {

const QString kStore = QStringLiteral("store-a");
// These two are markers, not stored text: setRow compares against them to remove the row or store
// a null, and passes other strings on as the raw value. A missing row and a null value are
// therefore separate inputs from a value such as "[]".
const QString kNoRow = QStringLiteral("<no row>");
const QString kNullValue = QStringLiteral("<null>");

// "id:position:on" per module, in order.
QString describe(const QList<ModuleConfig> &modules) {
    QStringList parts;
    for (const ModuleConfig &m : modules)
        parts << QStringLiteral("%1:%2:%3").arg(m.id).arg(m.position).arg(m.isActive ? 1 : 0);
    return parts.join(',');
}

// Keeps the order of the list it is given, so comparing its result checks the order of the active
// modules as well as which ones are on.
QStringList activeIds(const QList<ModuleConfig> &modules) {
    QStringList ids;
    for (const ModuleConfig &m : modules)
        if (m.isActive) ids << m.id;
    return ids;
}

// The count sits behind a shared pointer so that copies of the generator go on counting together,
// and so that the lambda can raise it without being mutable. The first id is "uuid-1", which
// fallbacks relies on to recognise the row it sees written.
ModuleRepository::UuidGenerator countingUuid() {
    auto n = std::make_shared<int>(0);
    return [n] { return QStringLiteral("uuid-%1").arg(++*n); };
}

// One test's world: a member of kStore signed in or not, the settings table, the logger's queue.
struct World {
    // Only the store session depends on withStore. It carries no bearer token, so a World without
    // a signIn call has a store but still counts as anonymous; several cases depend on that middle
    // state.
    explicit World(bool withStore = true) {
        if (withStore) env.saveStoreSession(kStore);
        AppLogger::updateSession(kStore, QStringLiteral("An"));
    }
    void signIn() { env.client->setAuthorizationBearer(storeJwt(kStore)); }
    void setRow(const QString &value) {
        if (value == kNoRow) table.removeRow(kStore);
        else if (value == kNullValue) table.setNullValue(kStore);
        else table.setValue(kStore, value);
    }
    // Runs a task to completion and hands back its value, so the tests can stay plain functions
    // rather than coroutines.
    template <typename T>
    T run(QCoro::Task<T> task) { return Env::runNow(std::move(task)); }
    // Takes tasks without a result. Such a task would fit the template too, but overload
    // resolution prefers the non-template function.
    void run(QCoro::Task<> task) { Env::runNow(std::move(task)); }

    // Order matters here: members are built from top to bottom, and both table and repo take
    // references out of env. Moving env below them would make them read an object that does not
    // exist yet.
    Env env;
    ModuleSettingsTable table{*env.backend};
    ModuleRepository repo{*env.services, countingUuid()};
};

}  // namespace

class TestModuleRepository : public QObject {
    Q_OBJECT

private slots:
    void savedRowIsMerged_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("expected");
        // An empty list is a valid choice of "nothing on", not a missing one, so the defaults do
        // not step in. Modules that are off get 100 plus their index in the catalogue: pos is 100,
        // chain, the sixteenth, is 115.
        QTest::newRow("empty list: everything off")
            << "[]"
            << "pos:100:0,report:101:0,finance:102:0,kho:103:0,table:104:0,kitchen:105:0,bill_printer:106:0,"
               "kho_pro:107:0,loyalty:108:0,staff:109:0,chamcong:110:0,tinhluong:111:0,velt_ops:112:0,"
               "log_viewer:113:0,qr_order:114:0,chain:115:0";
        // Active modules take their index in the saved list. "ghost" holds index 2 but is not in
        // the catalogue, so it is left out and table keeps 3 instead of moving up. The rest follow
        // with their catalogue positions, which is why 100, 104 and 105 are missing here.
        QTest::newRow("saved order first, unknown key leaves a gap")
            << R"(["kitchen","pos","ghost","table"])"
            << "kitchen:0:1,pos:1:1,table:3:1,report:101:0,finance:102:0,kho:103:0,bill_printer:106:0,"
               "kho_pro:107:0,loyalty:108:0,staff:109:0,chamcong:110:0,tinhluong:111:0,velt_ops:112:0,"
               "log_viewer:113:0,qr_order:114:0,chain:115:0";
    }
    void savedRowIsMerged() {
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        World w;
        w.signIn();
        w.setRow(stored);
        QCOMPARE(describe(w.run(w.repo.getAll())), expected);
        // Reading a usable row must have no side effects: dropping the unknown key neither
        // rewrites the row nor logs anything.
        QVERIFY(w.table.writesSeen.isEmpty());
        QVERIFY(loggedMessages("modules").isEmpty());
        const HttpRequest read = w.env.backend->to(kSettingsPath).first();
        QCOMPARE(queryOf(read, "select"), QString("value"));
        QCOMPARE(queryOf(read, "store_id"), QString("eq.store-a"));
        QCOMPARE(queryOf(read, "key"), QString("eq.module_config_v2"));
    }

    // With no store there is nothing to read or save for, so the calls must end before any request
    // is sent. The final count of zero covers all four calls, and activate reports false because
    // nothing was saved.
    void withoutStoreTheCatalogueIsShown() {
        World w(false);
        QCOMPARE(w.run(w.repo.getAll()), ModuleConfig::builtIns());
        QVERIFY(!w.run(w.repo.activate("table")));
        w.run(w.repo.deactivate("pos"));
        w.run(w.repo.updatePositions({"kho", "pos"}));
        QCOMPARE(w.env.backend->count(kSettingsPath), 0);
    }

    // What getAll shows when no saved list can be used, and whether it writes.
    void fallbacks_data() {
        QTest::addColumn<QString>("stored");
        // The enum travels as an int because a QTest column needs a type known to the meta-type
        // system; the test casts it back.
        QTest::addColumn<int>("failure");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("earlierGoodRow");
        QTest::addColumn<QString>("legacy");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QString>("warning");
        QTest::addColumn<QStringList>("written");
        QTest::addColumn<bool>("legacyRemoved");

        const QStringList defaults{"pos", "report", "finance", "kho"};
        // Only entries with is_active true count, in their own order, so this gives table, kitchen
        // and leaves pos out although pos is a default.
        const QString legacy = R"([{"id":"table","is_active":true},{"id":"pos","is_active":false},)"
                               R"({"id":"kitchen","is_active":true}])";
        // The ok flag tells two situations apart. ok=true means the read was answered but held no
        // list (no row, or null) while the caller was anonymous. ok=false covers a failed request
        // and also a stored value that is not a list of strings. The third text is for the case
        // where a list read earlier is shown; the older preference is reported with the "defaults"
        // wording.
        const QString okTrue = "Không đọc được cấu hình module (ok=true) -> dùng mặc định tạm thời, KHÔNG ghi lên máy chủ";
        const QString okFalse = "Không đọc được cấu hình module (ok=false) -> dùng mặc định tạm thời, KHÔNG ghi lên máy chủ";
        const QString okFalseLast =
            "Không đọc được cấu hình module (ok=false) -> dùng bản gần nhất tạm thời, KHÔNG ghi lên máy chủ";
        const int none = int(ModuleSettingsTable::Failure::None);
        const int server = int(ModuleSettingsTable::Failure::ServerError);
        const int network = int(ModuleSettingsTable::Failure::Network);

        QTest::newRow("read fails: defaults, nothing written")
            << "[\"kitchen\"]" << server << true << "" << "" << defaults << okFalse << QStringList() << false;
        // The row was changed to kitchen after the earlier read, so getting table, pos shows that
        // the list came from that read and not from the server.
        QTest::newRow("offline: the last list read for the store")
            << "[\"kitchen\"]" << network << true << "[\"table\",\"pos\"]" << "" << QStringList{"table", "pos"}
            << okFalseLast << QStringList() << false;
        QTest::newRow("read fails: the older preference, kept")
            << "[\"kitchen\"]" << server << true << "" << legacy << QStringList{"table", "kitchen"} << okFalse
            << QStringList() << false;
        QTest::newRow("value is not JSON") << "ôi hỏng" << none << true << "" << "" << defaults << okFalse
                                           << QStringList() << false;
        QTest::newRow("value is an array of numbers")
            << "[1,2]" << none << true << "[\"table\"]" << "" << QStringList{"table"} << okFalseLast << QStringList()
            << false;
        QTest::newRow("value is an object") << R"({"pos":true})" << none << true << "" << "" << defaults << okFalse
                                            << QStringList() << false;
        // An anonymous caller getting no row is no proof that the store has none, so the fallback
        // is shown but neither saved nor allowed to use up the preference. The signed-in case
        // below has the same input and does both.
        QTest::newRow("no row, anonymous key: defaults, nothing written")
            << kNoRow << none << false << "" << legacy << QStringList{"table", "kitchen"} << okTrue << QStringList()
            << false;
        QTest::newRow("null value, anonymous key") << kNullValue << none << false << "" << "" << defaults << okTrue
                                                   << QStringList() << false;
        QTest::newRow("no row, signed in: the older preference becomes the row")
            << kNoRow << none << true << "" << legacy << QStringList{"table", "kitchen"} << ""
            << QStringList{"table", "kitchen"} << true;
        QTest::newRow("no row, signed in, no preference: defaults become the row")
            << kNoRow << none << true << "" << "" << defaults << "" << defaults << false;
        // A preference that cannot be parsed is removed as well once the caller is signed in and
        // no row exists, so it is not tried again on later reads.
        QTest::newRow("corrupt preference: defaults become the row")
            << kNoRow << none << true << "" << "{\"id\":" << defaults << "" << defaults << true;
        QTest::newRow("preference without active modules: defaults")
            << kNoRow << none << true << "" << R"([{"id":"table","is_active":false}])" << defaults << "" << defaults
            << true;
    }
    void fallbacks() {
        QFETCH(QString, stored);
        QFETCH(int, failure);
        QFETCH(bool, signedIn);
        QFETCH(QString, earlierGoodRow);
        QFETCH(QString, legacy);
        QFETCH(QStringList, expected);
        QFETCH(QString, warning);
        QFETCH(QStringList, written);
        QFETCH(bool, legacyRemoved);
        World w;
        if (signedIn) w.signIn();
        // This read has to come before the failure is set and before the stored value replaces the
        // row, otherwise there would be no good list to fall back on. It must also log nothing,
        // since the messages are compared as a whole below.
        if (!earlierGoodRow.isEmpty()) {
            w.setRow(earlierGoodRow);
            w.run(w.repo.getAll());
        }
        if (!legacy.isEmpty()) w.env.prefs->setString(ModuleRepository::kLegacyPreferenceKey, legacy);
        w.setRow(stored);
        w.table.reads = ModuleSettingsTable::Failure(failure);

        const QList<ModuleConfig> modules = w.run(w.repo.getAll());

        QCOMPARE(activeIds(modules), expected);
        // Whatever the source of the active list, the full catalogue of 16 comes back; fallbacks
        // change only what is on and in which order.
        QCOMPARE(modules.size(), 16);
        QCOMPARE(loggedMessages("modules"), warning.isEmpty() ? QStringList() : QStringList{warning});
        QCOMPARE(w.table.writesSeen.size(), written.isEmpty() ? 0 : 1);
        if (!written.isEmpty()) {
            const QJsonObject row = w.table.writesSeen.first();
            QCOMPARE(idsOf(row), written);
            // The first id from countingUuid. The conflict target checked below is the pair
            // store_id and key rather than id, so a newly generated id does not lead to a second
            // row for the same store.
            QCOMPARE(row.value("id").toString(), QString("uuid-1"));
            QCOMPARE(row.value("store_id").toString(), kStore);
            QCOMPARE(row.value("key").toString(), kModuleKey);
            QCOMPARE(queryOf(w.table.writeRequests.first(), "on_conflict"), QString("store_id,key"));
        }
        if (!legacy.isEmpty())
            QCOMPARE(w.env.prefs->containsKey(ModuleRepository::kLegacyPreferenceKey), !legacyRemoved);
    }

    // The preference is used up by the attempt, not by its success. After the refused write the
    // table still has no row and the preference is gone, so staff is on in this result but is no
    // longer held in either place.
    void failedMigrationSaveStillDropsThePreference() {
        World w;
        w.signIn();
        w.env.prefs->setString(ModuleRepository::kLegacyPreferenceKey, R"([{"id":"staff","is_active":true}])");
        w.table.writes = ModuleSettingsTable::Failure::ServerError;
        QCOMPARE(activeIds(w.run(w.repo.getAll())), QStringList{"staff"});
        QCOMPARE(w.table.writesSeen.size(), 1);
        QVERIFY(!w.env.prefs->containsKey(ModuleRepository::kLegacyPreferenceKey));
        QCOMPARE(w.table.value(kStore), std::optional<QString>());
    }

    // A change never replaces the saved choice when the saved row could not be read.
    void changesAfterAFailedReadWriteNothing_data() {
        QTest::addColumn<int>("failure");
        QTest::newRow("server error") << int(ModuleSettingsTable::Failure::ServerError);
        QTest::newRow("network") << int(ModuleSettingsTable::Failure::Network);
    }
    void changesAfterAFailedReadWriteNothing() {
        QFETCH(int, failure);
        World w;
        w.signIn();
        w.table.setIds(kStore, {"pos", "kho"});
        w.table.reads = ModuleSettingsTable::Failure(failure);

        // Each change is built on the list currently saved. With that list unknown, a write would
        // replace pos, kho with a guess, so all three calls stop after the failed read, log one
        // message each and leave the row as it was.
        QCOMPARE(w.run(w.repo.activate("table")), false);
        w.run(w.repo.deactivate("kho"));
        w.run(w.repo.updatePositions({"kho", "pos"}));

        QVERIFY(w.table.writesSeen.isEmpty());
        QCOMPARE(w.table.value(kStore), std::optional<QString>(R"(["pos","kho"])"));
        QCOMPARE(loggedMessages("modules"),
                 (QStringList{"Bỏ qua đổi module table: không đọc được cấu hình hiện tại",
                              "Bỏ qua đổi module kho: không đọc được cấu hình hiện tại",
                              "Bỏ qua lưu thứ tự module: không đọc được cấu hình hiện tại"}));
    }

    void activate_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<int>("writeFailure");
        QTest::addColumn<QString>("module");
        // The value activate returns: true means the module is in the saved list afterwards, not
        // merely that it is shown as on.
        QTest::addColumn<bool>("on");
        QTest::addColumn<QStringList>("lastWrite");  // empty: nothing written
        QTest::addColumn<QString>("savedAfter");
        const int none = int(ModuleSettingsTable::Failure::None);
        QTest::newRow("appended and saved") << R"(["pos","kho"])" << true << none << "table" << true
                                            << QStringList{"pos", "kho", "table"} << R"(["pos","kho","table"])";
        QTest::newRow("already on: nothing written")
            << R"(["pos","table"])" << true << none << "table" << true << QStringList() << R"(["pos","table"])";
        // The write is attempted, so lastWrite holds the new list, but the row keeps its old value
        // and the result is false.
        QTest::newRow("write refused by the server")
            << R"(["pos"])" << true << int(ModuleSettingsTable::Failure::ServerError) << "table" << false
            << QStringList{"pos", "table"} << R"(["pos"])";
        QTest::newRow("write lost on the network")
            << R"(["pos"])" << true << int(ModuleSettingsTable::Failure::Network) << "table" << false
            << QStringList{"pos", "table"} << R"(["pos"])";
        // The missing row is first filled with the four defaults and staff is then appended to
        // them. The test looks at the last write for this reason, as the defaults may have been
        // written before it.
        QTest::newRow("no row, signed in: defaults saved, then the module")
            << kNoRow << true << none << "staff" << true << QStringList{"pos", "report", "finance", "kho", "staff"}
            << R"(["pos","report","finance","kho","staff"])";
        QTest::newRow("no row, signed in, a default module: on once the defaults are saved")
            << kNoRow << true << none << "pos" << true << QStringList{"pos", "report", "finance", "kho"}
            << R"(["pos","report","finance","kho"])";
        // getAll would show pos as on here, since it is one of the defaults, yet activate must
        // answer false because no row was saved for an anonymous caller.
        QTest::newRow("no row, anonymous key, a default module: shown on but never saved")
            << kNoRow << false << none << "pos" << false << QStringList() << kNoRow;
    }
    void activate() {
        QFETCH(QString, stored);
        QFETCH(bool, signedIn);
        QFETCH(int, writeFailure);
        QFETCH(QString, module);
        QFETCH(bool, on);
        QFETCH(QStringList, lastWrite);
        QFETCH(QString, savedAfter);
        World w;
        if (signedIn) w.signIn();
        w.setRow(stored);
        w.table.writes = ModuleSettingsTable::Failure(writeFailure);

        QCOMPARE(w.run(w.repo.activate(module)), on);

        if (lastWrite.isEmpty()) QVERIFY(w.table.writesSeen.isEmpty());
        else QCOMPARE(idsOf(w.table.writesSeen.last()), lastWrite);
        QCOMPARE(w.table.value(kStore), savedAfter == kNoRow ? std::optional<QString>() : std::optional<QString>(savedAfter));
    }

    // The second call finds loyalty in the list and succeeds without writing, so repeating an
    // activation is harmless and costs no extra write.
    void activateTwiceWritesOnce() {
        World w;
        w.signIn();
        w.table.setIds(kStore, {"pos"});
        QVERIFY(w.run(w.repo.activate("loyalty")));
        QVERIFY(w.run(w.repo.activate("loyalty")));
        QCOMPARE(w.table.writesSeen.size(), 1);
    }

    void deactivate_data() {
        QTest::addColumn<QString>("module");
        QTest::addColumn<QStringList>("written");
        // The other modules keep their order: pos, kho, table becomes pos, table.
        QTest::newRow("on: removed") << "kho" << QStringList{"pos", "table"};
        QTest::newRow("off: nothing written") << "staff" << QStringList();
    }
    void deactivate() {
        QFETCH(QString, module);
        QFETCH(QStringList, written);
        World w;
        w.signIn();
        w.table.setIds(kStore, {"pos", "kho", "table"});
        w.run(w.repo.deactivate(module));
        if (written.isEmpty()) QVERIFY(w.table.writesSeen.isEmpty());
        else QCOMPARE(idsOf(w.table.writesSeen.last()), written);
    }

    void updatePositions_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("screen");
        QTest::addColumn<QStringList>("written");
        QTest::addColumn<QString>("warning");
        QTest::newRow("new order saved") << R"(["pos","report","kho"])" << QStringList{"kho", "pos", "report"}
                                         << QStringList{"kho", "pos", "report"} << "";
        // The saved row decides which modules are on, the screen only their order. Here finance is
        // saved but absent from the screen, so it goes after the three the screen ordered, and the
        // warning gives both counts, 3 and 4.
        QTest::newRow("a module switched on elsewhere is kept at the end")
            << R"(["pos","report","finance","kho"])" << QStringList{"kho", "pos", "report"}
            << QStringList{"kho", "pos", "report", "finance"}
            << "Lưu thứ tự module: màn hình có 3 module nhưng máy chủ có 4 -> giữ đủ 4, không làm mất module";
        // The opposite case: table is on the screen but not in the saved row, so it is dropped and
        // only pos is written. Saving an order can therefore not switch a module on while a row
        // exists.
        QTest::newRow("a module switched off elsewhere is not brought back")
            << R"(["pos"])" << QStringList{"table", "pos"} << QStringList{"pos"}
            << "Lưu thứ tự module: màn hình có 2 module nhưng máy chủ có 1 -> giữ đủ 1, không làm mất module";
        // Without a row there is no saved set to protect, so the screen's list is written as it
        // stands and without a warning.
        QTest::newRow("no row yet: the screen's list") << kNoRow << QStringList{"kho", "staff"}
                                                       << QStringList{"kho", "staff"} << "";
    }
    void updatePositions() {
        QFETCH(QString, stored);
        QFETCH(QStringList, screen);
        QFETCH(QStringList, written);
        QFETCH(QString, warning);
        World w;
        w.signIn();
        w.setRow(stored);
        w.run(w.repo.updatePositions(screen));
        // One call makes one write, also when there was no row: the defaults are not saved first,
        // unlike in activate.
        QCOMPARE(w.table.writesSeen.size(), 1);
        QCOMPARE(idsOf(w.table.writesSeen.first()), written);
        QCOMPARE(loggedMessages("modules"), warning.isEmpty() ? QStringList() : QStringList{warning});
    }

    // The result always holds the saved modules once each: first those on the screen in screen
    // order, then the saved ones the screen lacks. For saved a, b, c and screen c, a that gives c,
    // a, b; for saved a, b and screen x, b, a it gives b, a.
    void mergeModuleOrder_data() {
        QTest::addColumn<QStringList>("saved");
        QTest::addColumn<QStringList>("screen");
        QTest::addColumn<QStringList>("merged");
        QTest::newRow("same set") << QStringList{"a", "b", "c"} << QStringList{"c", "a", "b"} << QStringList{"c", "a", "b"};
        QTest::newRow("screen lacks one") << QStringList{"a", "b", "c"} << QStringList{"c", "a"} << QStringList{"c", "a", "b"};
        QTest::newRow("screen has an extra") << QStringList{"a", "b"} << QStringList{"x", "b", "a"} << QStringList{"b", "a"};
        QTest::newRow("duplicates on screen") << QStringList{"a", "b"} << QStringList{"b", "b", "a"} << QStringList{"b", "a"};
        // An empty saved list merges to an empty one, so the "no row yet" case of updatePositions
        // cannot be had by merging with nothing.
        QTest::newRow("nothing saved") << QStringList() << QStringList{"a"} << QStringList();
    }
    void mergeModuleOrder() {
        QFETCH(QStringList, saved);
        QFETCH(QStringList, screen);
        QFETCH(QStringList, merged);
        // The leading :: is needed because this slot has the same name and would hide the free
        // function; the same goes for jwtIsAuthenticated below.
        QCOMPARE(::mergeModuleOrder(saved, screen), merged);
    }

    void jwtIsAuthenticated_data() {
        // Cases are numbers because the tokens need expiry times relative to a now that is only
        // taken in the test body.
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("expected");
        QTest::newRow("no header") << 0 << false;
        QTest::newRow("bearer of a signed-in user") << 1 << true;
        QTest::newRow("token without Bearer") << 2 << true;
        QTest::newRow("anonymous key") << 3 << false;
        QTest::newRow("expired") << 4 << false;
        // The limit is exclusive: a token whose exp equals the current time no longer counts, so
        // exp must lie in the future.
        QTest::newRow("expires this very millisecond") << 5 << false;
        QTest::newRow("no exp") << 6 << true;
        // An exp that is not a number is treated like a missing one: it sets no limit and the role
        // alone decides.
        QTest::newRow("exp not a number") << 7 << true;
        QTest::newRow("two parts") << 8 << false;
        QTest::newRow("payload not base64url") << 9 << false;
        QTest::newRow("payload not a JSON object") << 10 << false;
        QTest::newRow("payload not UTF-8") << 11 << false;
    }
    void jwtIsAuthenticated() {
        QFETCH(int, kind);
        QFETCH(bool, expected);
        ScopedTestClock clock;
        // Read once, after the test clock is in place, so that the offsets of +60, -1 and 0
        // seconds all refer to the same moment.
        const qint64 now = Clock::now().toSecsSinceEpoch();
        // Token parts use the URL-safe base64 alphabet without padding. Encoding these payloads
        // properly makes cases 10 and 11 fail on their content and not on the encoding.
        auto b64 = [](const QByteArray &b) {
            return QString::fromLatin1(b.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
        };
        std::optional<QString> header;
        switch (kind) {
        case 0: break;
        case 1: header = "Bearer " + jwtOf({{"role", "authenticated"}, {"exp", now + 60}}); break;
        case 2: header = jwtOf({{"role", "authenticated"}, {"exp", now + 60}}); break;
        // This token has no exp, just like case 6, which is accepted; only the role makes the
        // difference.
        case 3: header = "Bearer " + jwtOf({{"role", "anon"}, {"iss", "supabase"}}); break;
        case 4: header = "Bearer " + jwtOf({{"role", "authenticated"}, {"exp", now - 1}}); break;
        case 5: header = "Bearer " + jwtOf({{"role", "authenticated"}, {"exp", now}}); break;
        case 6: header = "Bearer " + jwtOf({{"role", "authenticated"}}); break;
        case 7: header = "Bearer " + jwtOf({{"role", "authenticated"}, {"exp", "soon"}}); break;
        case 8: header = "Bearer aaa.bbb"; break;
        case 9: header = "Bearer aaa.*&^%.ccc"; break;
        case 10: header = "Bearer aaa." + b64("[1,2]") + ".ccc"; break;
        // The byte 0xff cannot occur in UTF-8, so the payload must be refused as a whole, not
        // repaired into some other role text.
        case 11: header = "Bearer aaa." + b64("{\"role\":\"authenticated\xff\"}") + ".ccc"; break;
        }
        QCOMPARE(::jwtIsAuthenticated(header), expected);
    }
};

// Starts a QCoreApplication without a GUI, so the tests run without a display. The .moc include
// after it is required because a class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestModuleRepository)
#include "test_module_repository.moc"
