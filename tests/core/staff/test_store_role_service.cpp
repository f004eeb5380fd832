/*
 * Checks how a store's roles are read, created, edited and deleted, by running the service against
 * a scripted HTTP backend and inspecting the requests it sent. Each service test builds its own
 * environment, scripts answers per path, starts the task and then looks at the outcome and the
 * recorded requests. Answers must be scripted before the task starts, since the outcome is
 * examined straight after the call. Much of what is checked is order across tables: members are
 * moved before a role is deleted, and a failed move leaves the role in place. Pure functions, such
 * as parsing a row or picking a fallback role, are tested without a backend.
 */
#include <QtTest>

#include "core/services/staff_service.h"
#include "core/services/store_role_service.h"
#include "staff_test_support.h"

using namespace stafftest;
using namespace std::chrono_literals;

namespace {

// Accepts both body shapes, a bare object or an array of rows, and gives the first row. A body
// that is not JSON yields an empty object, so a later comparison fails on missing keys instead of
// crashing.
QJsonObject bodyRow(const HttpRequest &r) {
    const QJsonDocument doc = QJsonDocument::fromJson(r.body);
    return doc.isArray() ? doc.array().first().toObject() : doc.object();
}

// The modules column is JSON text inside a string, not a JSON array, so the default is the two
// characters "[]". Icon and colour are left out on purpose: a test that wants them inserts them,
// and the others exercise the defaults.
QJsonObject roleRow(const QString &id, const QString &name, const QString &modules = QStringLiteral("[]")) {
    return QJsonObject{{"id", id}, {"store_id", "store-a"}, {"name", name}, {"modules", modules}};
}

// Drops the reads, so a test can count or index the writes to a path even when the service looked
// the role up there first.
QList<HttpRequest> writesTo(const ScriptedHttpClient &backend, const QString &path) {
    QList<HttpRequest> out;
    for (const HttpRequest &r : backend.to(path))
        if (r.method != "GET") out << r;
    return out;
}

}  // namespace

// Qt Test runs the private slots as tests. A slot ending in _data fills a table first, and the
// slot of the same name without the suffix then runs once for each row of it.
class TestStoreRoleService : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void roleRecordDefaultsAndColour_data() {
        QTest::addColumn<QJsonObject>("row");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("color");
        QTest::addColumn<quint32>("argb");
        // The number is the colour with full opacity in front: #1C2151 becomes 0xFF1C2151.
        QTest::newRow("absent icon and colour") << roleRow("r1", "Bếp") << "badge" << "#1C2151" << quint32(0xFF1C2151);
        QJsonObject sky = roleRow("r1", "Bếp");
        sky.insert("color", "#0ea5e9");
        sky.insert("icon", "kitchen");
        QTest::newRow("a hex colour") << sky << "kitchen" << "#0ea5e9" << quint32(0xFF0EA5E9);
        QJsonObject blue = roleRow("r1", "Bếp");
        blue.insert("color", "blue");
        // The text is kept as stored, "blue", and only the numeric colour falls back to the
        // default 0xFF1C2151. Replacing the text as well would break this row.
        QTest::newRow("an unreadable colour") << blue << "badge" << "blue" << quint32(0xFF1C2151);
        QJsonObject nullIcon = roleRow("r1", "Bếp");
        nullIcon.insert("icon", QJsonValue());
        nullIcon.insert("color", "##12##34##56");
        // A JSON null icon counts as absent and gives "badge". For the colour, removing each #
        // from "##12##34##56" leaves 123456, hence 0xFF123456, while the stored text keeps its
        // signs.
        QTest::newRow("every # removed") << nullIcon << "badge" << "##12##34##56" << quint32(0xFF123456);
    }
    void roleRecordDefaultsAndColour() {
        QFETCH(QJsonObject, row);
        QFETCH(QString, icon);
        QFETCH(QString, color);
        QFETCH(quint32, argb);
        const StoreRole role = StoreRole::fromMap(row);
        QCOMPARE(role.icon, icon);
        QCOMPARE(role.color, color);
        QCOMPARE(role.colorValue(), argb);
    }

    void roleRecordNeedsTextIds() {
        // The trailing number does not matter: "Thu ngân 2" still maps to the built-in cashier
        // key.
        QCOMPARE(StoreRole::fromMap(roleRow("r1", "Thu ngân 2")).canonicalRole(), QString("cashier"));
        // The id has to be text, so the number 1 is refused rather than converted. The next two
        // rows lack the store id and the name, and each must throw as well.
        QVERIFY_THROWS_EXCEPTION(AppException, StoreRole::fromMap(QJsonObject{{"id", 1}, {"store_id", "s"}, {"name", "x"}}));
        QVERIFY_THROWS_EXCEPTION(AppException, StoreRole::fromMap(QJsonObject{{"id", "r1"}, {"name", "x"}}));
        QVERIFY_THROWS_EXCEPTION(AppException, StoreRole::fromMap(QJsonObject{{"id", "r1"}, {"store_id", "s"}}));
    }

    void fallbackRoleIsTheFirstBelowManager_data() {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("expected");  // empty: none
        // The first two names rank as manager and owner and are passed over. "Bếp" wins over "Thu
        // ngân" only because it comes earlier in the list, so the caller's order decides.
        QTest::newRow("first ordinary") << QStringList{"Quản lý", "Chủ quán", "Bếp", "Thu ngân"} << "Bếp";
        // "Quản lý ca" is not an exact manager title, yet it is excluded too. With each name at
        // manager level or above there is no fallback.
        QTest::newRow("none") << QStringList{"Quản lý ca", "Admin", "owner"} << "";
        QTest::newRow("custom roles count") << QStringList{"Pha chế"} << "Pha chế";
    }
    void fallbackRoleIsTheFirstBelowManager() {
        QFETCH(QStringList, names);
        QFETCH(QString, expected);
        // A missing result is turned into an empty string here, which lets one text column of the
        // table express both outcomes.
        QCOMPARE(StoreRoleService::pickFallbackRole(names).value_or(QString()), expected);
    }

    void rolesAreReadNewestOrderFirst() {
        Env env(false);
        // The first row carries its modules as JSON text, and the check below expects them decoded
        // into a string list.
        env.backend->onJson(kRoles, 200, QJsonArray{roleRow("r2", "Bếp", R"(["kitchen"])"), roleRow("r1", "Thu ngân")});
        const QList<StoreRole> roles = Env::runNow(StoreRoleService(env.client.get()).getRoles("store-a"));
        QCOMPARE(roles.size(), 2);
        QCOMPARE(roles[0].modules, QStringList{"kitchen"});
        const HttpRequest r = env.backend->to(kRoles).first();
        // The sorting is requested from the server: highest sort_order first, with the newest
        // created_at breaking ties. The scripted reply is fixed, so the query itself is what has
        // to be checked.
        QCOMPARE(queryOf(r, "order"), QString("sort_order.desc,created_at.desc"));
        QCOMPARE(queryOf(r, "select"), QString("*"));
        // A failed read gives an empty list instead of an error, and so does a service built
        // without a client. Callers therefore can't tell a failure from a store with no roles.
        env.backend->failAlways(kRoles);
        QVERIFY(Env::runNow(StoreRoleService(env.client.get()).getRoles("store-a")).isEmpty());
        QVERIFY(Env::runNow(StoreRoleService(nullptr).getRoles("store-a")).isEmpty());
    }

    void createdRoleStartsWithGuessedPermissions() {
        Env env(false);
        // Echoes the inserted row back with an id added, as a server returning the new row would.
        // The role checked below is thus built from what the service really sent.
        env.backend->on(kRoles, [](const HttpRequest &r) {
            QJsonObject row = bodyRow(r);
            row.insert("id", "r9");
            return jsonResponse(201, row);
        });
        env.backend->onJson(kSettings, 201, QJsonArray{});
        env.backend->onJson(kPermLogs, 201, QJsonArray{});
        env.backend->onJson(kBroadcast, 202, QJsonObject{});
        // The arguments run colour, icon, modules, name, store. Several of them are plain text, so
        // swapping two would still compile and show up only in the body check below.
        auto outcome = startTask(StoreRoleService(env.client.get())
                                     .createRole("#0ea5e9", "point_of_sale", {"pos", "ban"}, "  Thu ngân 2 ", "store-a"));
        QVERIFY(outcome->done && !outcome->error);
        // Two layers are unwrapped: the outer one is filled when the task delivers a result, the
        // inner one is empty when no role could be created, as happens without a client.
        const StoreRole role = **outcome->value;
        QCOMPARE(role.id, QString("r9"));
        QCOMPARE(role.name, QString("Thu ngân 2"));
        QCOMPARE(role.modules, (QStringList{"pos", "ban"}));
        const HttpRequest insert = env.backend->to(kRoles).first();
        // The name is trimmed before it is sent, and the module list is written as compact JSON
        // text, the same form that reading a role expects.
        QCOMPARE(bodyRow(insert), (QJsonObject{{"store_id", "store-a"}, {"name", "Thu ngân 2"}, {"icon", "point_of_sale"},
                                               {"color", "#0ea5e9"}, {"modules", R"(["pos","ban"])"}}));
        // This media type makes PostgREST answer with a single object instead of an array of rows.
        QCOMPARE(insert.headers.value("Accept"), QString("application/vnd.pgrst.object+json"));
        const HttpRequest perms = env.backend->to(kSettings).first();
        // The settings key is built from the trimmed name, "action_perms_" plus "Thu ngân 2".
        // Keeping the typed spaces would store the permissions under a key that does not match the
        // role's saved name.
        QCOMPARE(bodyRow(perms), (QJsonObject{{"store_id", "store-a"}, {"key", "action_perms_Thu ngân 2"},
                                              {"value", R"(["pos.apply_discount","pos.view_history","pos.checkout"])"}}));
        QCOMPARE(bodyRow(env.backend->to(kPermLogs).first()).value("by_user").toString(), QString("system"));
        env.clock->advance(100ms);
    }

    void aTakenNameIsQuotedAsTyped() {
        Env env(false);
        // 23505 is PostgreSQL's code for a unique violation. It is turned into a message of the
        // service's own, which quotes the name with its surrounding spaces, unlike the trimmed
        // name that is stored.
        env.backend->onJson(kRoles, 409, QJsonObject{{"code", "23505"}, {"message", "duplicate key value"}});
        auto outcome = startTask(StoreRoleService(env.client.get()).createRole("#1C2151", "badge", {}, "  Pha chế ", "store-a"));
        QCOMPARE(outcome->errorText(), QString("Exception: Tên vai trò \"  Pha chế \" đã tồn tại"));
        // The permissions are written only after the role exists, so a refused insert must leave
        // no settings behind.
        QCOMPARE(env.backend->count(kSettings), 0);
        // A different database code is not taken for a duplicate name, and the server's own
        // message comes through unchanged.
        env.backend->onJson(kRoles, 403, QJsonObject{{"code", "42501"}, {"message", "denied"}});
        QCOMPARE(startTask(StoreRoleService(env.client.get()).createRole("#1C2151", "badge", {}, "Bếp", "store-a"))->errorText(),
                 QString("denied"));
        QVERIFY(!*startTask(StoreRoleService(nullptr).createRole("#1C2151", "badge", {}, "Bếp", "store-a"))->value);
    }

    void editCopiesModulesThenRenamesTheMembers() {
        Env env(false);
        // The lookup supplies the role's old name and its store. The call itself passes neither,
        // and both are needed to find the members to rename.
        env.backend->on(kRoles, [](const HttpRequest &r) {
            if (r.method == "GET") return jsonResponse(200, QJsonArray{QJsonObject{{"name", "Phục vụ"}, {"store_id", "store-a"}}});
            return jsonResponse(204, QJsonArray{});
        });
        env.backend->onJson(kStaff, 204, QJsonArray{});
        env.backend->onJson(kMembers, 204, QJsonArray{});
        // The icon is passed as nullopt, which means leave it alone: the body checked below has no
        // icon key at all, rather than a null that would erase the stored one.
        auto outcome = startTask(StoreRoleService(env.client.get()).updateRole({"pos"}, "r1", QString(" Chạy bàn "), std::nullopt,
                                                                               QString("#FF0000")));
        QVERIFY(outcome->done && !outcome->error);
        const QList<HttpRequest> roleWrites = writesTo(*env.backend, kRoles);
        QCOMPARE(roleWrites.size(), 1);
        QCOMPARE(queryOf(roleWrites[0], "id"), QString("eq.r1"));
        QCOMPARE(bodyRow(roleWrites[0]), (QJsonObject{{"modules", R"(["pos"])"}, {"name", "Chạy bàn"}, {"color", "#FF0000"}}));

        QStringList steps;
        // Walks the whole request log rather than one path, because the order between the two
        // tables matters. A step reads as table, role filter and body keys; the keys come out
        // sorted, so "modules,updated_at" does not depend on the order of insertion.
        for (const HttpRequest &r : env.backend->requests) {
            if (r.url.path() == kStaff || r.url.path() == kMembers)
                steps << r.url.path().section('/', -1) + ":" + queryOf(r, "role") + ":" + bodyRow(r).keys().join(',');
        }
        QCOMPARE(steps, (QStringList{"staff_members:eq.Chạy bàn:modules,updated_at", "store_members:eq.Chạy bàn:modules",
                                     "staff_members:eq.Phục vụ:role,updated_at", "store_members:eq.Phục vụ:role"}));
        const HttpRequest rename = writesTo(*env.backend, kStaff).last();
        QCOMPARE(bodyRow(rename).value("role").toString(), QString("Chạy bàn"));
        // The timestamp travels as a number of milliseconds and is compared exactly, so the clock
        // must not move between the request and this check.
        QCOMPARE(qint64(bodyRow(rename).value("updated_at").toDouble()), Clock::nowMs());
        // The store filter keeps a role of the same name in another store out of the rename.
        QCOMPARE(queryOf(rename, "store_id"), QString("eq.store-a"));
    }

    void editWithoutANameCopiesToTheOldName() {
        Env env(false);
        env.backend->on(kRoles, [](const HttpRequest &r) {
            if (r.method == "GET") return jsonResponse(200, QJsonArray{QJsonObject{{"name", "Bếp"}, {"store_id", "store-a"}}});
            return jsonResponse(204, QJsonArray{});
        });
        // A failing staff table does not fail the edit: the task ends without an error and the
        // member table is still written.
        env.backend->failAlways(kStaff);
        env.backend->onJson(kMembers, 204, QJsonArray{});
        QVERIFY(!startTask(StoreRoleService(env.client.get()).updateRole({"kitchen"}, "r3"))->error);
        // One write means the modules were copied and no rename followed, since no new name was
        // given. The filter then uses the name found by the lookup.
        QCOMPARE(writesTo(*env.backend, kMembers).size(), 1);
        QCOMPARE(queryOf(writesTo(*env.backend, kMembers).first(), "role"), QString("eq.Bếp"));
    }

    void editOfAnUnknownRoleTouchesNoMember() {
        Env env(false);
        env.backend->on(kRoles, [](const HttpRequest &r) {
            // With no row for the id there is no old name and no store, so member rows can't be
            // selected. The edit still ends without an error.
            if (r.method == "GET") return jsonResponse(200, QJsonArray{});
            return jsonResponse(204, QJsonArray{});
        });
        QVERIFY(!startTask(StoreRoleService(env.client.get()).updateRole({"pos"}, "gone", QString("Mới")))->error);
        QCOMPARE(env.backend->count(kStaff) + env.backend->count(kMembers), 0);
        // Here requests for the role itself fail. Unlike a failed staff write, this reaches the
        // caller, and it happens before any member row is touched.
        env.backend->onJson(kRoles, 500, QJsonObject{{"message", "down"}});
        QCOMPARE(startTask(StoreRoleService(env.client.get()).updateRole({"pos"}, "r1"))->errorText(), QString("down"));
        QCOMPARE(env.backend->count(kStaff) + env.backend->count(kMembers), 0);
    }

    void deletingTheLastOrdinaryRoleIsRefused() {
        Env env(false);
        // Neither candidate can take the members: one ranks as manager and the other is blank once
        // trimmed.
        env.backend->onJson(kRoles, 200, QJsonArray{QJsonObject{{"name", "Quản lý"}}, QJsonObject{{"name", "  "}}});
        auto outcome = startTask(StoreRoleService(env.client.get()).deleteRole("r1", "Thu ngân", "store-a"));
        QCOMPARE(outcome->errorText(), QString("Exception: Không còn vai trò thường để chuyển nhân viên sang — hãy đổi vai trò "
                                               "cho từng nhân viên trước khi xoá."));
        // The single request is the read of the other roles, so the refusal comes before any move
        // or delete is sent.
        QCOMPARE(env.backend->count(kRoles), 1);
        QCOMPARE(env.backend->count(kStaff) + env.backend->count(kMembers), 0);
        // The role being deleted is excluded in the query. Otherwise it could be chosen as its own
        // replacement.
        QCOMPARE(queryOf(env.backend->to(kRoles).first(), "id"), QString("neq.r1"));
        QCOMPARE(queryOf(env.backend->to(kRoles).first(), "order"), QString("sort_order.desc"));
    }

    void deletingMovesMembersButNeverTheOwnerRow_data() {
        QTest::addColumn<QJsonArray>("others");
        QTest::addColumn<QString>("moved");
        // Rows may hold either the display name "Bếp" or the built-in key "kitchen". When no
        // remaining role maps to that key, rows holding it would be stranded, so both values go
        // into the filter. With "Bếp bánh" still present, the key keeps a meaning and its rows
        // stay.
        QTest::newRow("no other kitchen role: the key moves too")
            << QJsonArray{QJsonObject{{"name", "Quản lý"}}, QJsonObject{{"name", " Thu ngân "}}} << R"(in.("Bếp","kitchen"))";
        QTest::newRow("another kitchen role keeps the key")
            << QJsonArray{QJsonObject{{"name", "Thu ngân"}}, QJsonObject{{"name", "Bếp bánh"}}} << R"(in.("Bếp"))";
    }
    void deletingMovesMembersButNeverTheOwnerRow() {
        QFETCH(QJsonArray, others);
        QFETCH(QString, moved);
        Env env(false);
        env.backend->on(kRoles, [others](const HttpRequest &r) {
            return r.method == "GET" ? jsonResponse(200, others) : jsonResponse(204, QJsonArray{});
        });
        env.backend->onJson(kStaff, 204, QJsonArray{});
        env.backend->onJson(kMembers, 204, QJsonArray{});
        QVERIFY(!startTask(StoreRoleService(env.client.get()).deleteRole("r3", "Bếp", "store-a"))->error);
        QStringList order;
        for (const HttpRequest &r : env.backend->requests)
            if (r.method != "GET") order << QString::fromLatin1(r.method) + " " + r.url.path().section('/', -1);
        // The role goes last. Deleting it first would leave members pointing at a missing role if
        // a later move failed.
        QCOMPARE(order, (QStringList{"PATCH staff_members", "PATCH store_members", "DELETE store_roles"}));
        const HttpRequest staff = writesTo(*env.backend, kStaff).first();
        QCOMPARE(queryOf(staff, "role"), moved);
        // The target was scripted as " Thu ngân " in one row of the table, so this also shows that
        // the replacement name is trimmed before it is written.
        QCOMPARE(bodyRow(staff).value("role").toString(), QString("Thu ngân"));
        const HttpRequest members = writesTo(*env.backend, kMembers).first();
        // The filter protects the owner's row even if it holds the role being deleted.
        QCOMPARE(queryOf(members, "is_owner"), QString("eq.false"));
        QCOMPARE(queryOf(members, "role"), moved);
        QCOMPARE(bodyRow(members), (QJsonObject{{"role", "Thu ngân"}}));
        QCOMPARE(queryOf(writesTo(*env.backend, kRoles).first(), "id"), QString("eq.r3"));
    }

    void aFailedMoveStopsTheDeletion() {
        Env env(false);
        env.backend->on(kRoles, [](const HttpRequest &r) {
            return r.method == "GET" ? jsonResponse(200, QJsonArray{QJsonObject{{"name", "Thu ngân"}}}) : jsonResponse(204, QJsonArray{});
        });
        env.backend->onJson(kStaff, 204, QJsonArray{});
        // The staff move succeeds and the member move fails. Deletion is stricter than editing:
        // the error reaches the caller and no DELETE is sent, so the role stays for members not
        // yet moved.
        env.backend->failAlways(kMembers);
        QVERIFY(startTask(StoreRoleService(env.client.get()).deleteRole("r3", "Bếp", "store-a"))->error);
        QCOMPARE(writesTo(*env.backend, kRoles).size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestStoreRoleService)
#include "test_store_role_service.moc"
