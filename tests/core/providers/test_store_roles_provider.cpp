/*
 * Drives storeRolesProvider through a container whose session is set by hand and whose HTTP back
 * end is scripted. Setting a session decides the store, reading the provider yields the roles, and
 * the recorded requests show what was asked and how often. A response has to be scripted before
 * the session that triggers the read. The last test leaves the provider aside and checks the map
 * conversion of StoreRole.
 */
#include <QtTest>

#include "core/providers/store_roles_provider.h"
#include "core/providers/session_provider.h"
#include "tests/support/session/session_test_support.h"

using namespace sessiontest;

namespace {

const QString kRoles = kRest + QStringLiteral("store_roles");

// Without a store the role text is left empty as well, which gives a signed-in user who belongs to
// no store.
SessionData memberOf(const std::optional<QString> &store) {
    SessionData s;
    s.userId = QStringLiteral("user-1");
    s.storeId = store;
    s.role = store ? QStringLiteral("Thu ngân") : QString();
    return s;
}

// Throws when the provider holds no value, so a load that is pending or ended in an error cannot
// pass for an empty list.
QList<StoreRole> valueOf(Env &env) {
    const AsyncValue<QList<StoreRole>> &state = env.container->read(storeRolesProvider);
    if (!state.hasValue()) throw std::runtime_error("store roles not loaded");
    return state.value();
}

}  // namespace

class TestStoreRolesProvider : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Both situations run in one container, so the final count of 0 covers the time before a
    // session and the session without a store.
    void noSessionOrNoStoreIsEmptyWithoutARequest() {
        Env env(false);
        QVERIFY(valueOf(env).isEmpty());
        env.container->notifier(sessionProvider).setSession(memberOf(std::nullopt));
        QVERIFY(valueOf(env).isEmpty());
        QCOMPARE(env.backend->count(kRoles), 0);
    }

    void readsTheStoresRolesNewestOrderFirst() {
        Env env(false);
        // The three rows carry modules in three shapes: JSON array text, a real array with a
        // number in it, and plain comma-separated text. They come out as lists of strings, with 3
        // turned into "3" and the blank after the comma dropped.
        env.backend->onJson(kRoles, 200,
                            QJsonArray{QJsonObject{{"id", "r1"}, {"store_id", "store-a"}, {"name", "Thu ngân"},
                                                   {"icon", "point_of_sale"}, {"color", "#E07B39"},
                                                   {"modules", R"(["pos","ban","report"])"}},
                                       QJsonObject{{"id", "r2"}, {"store_id", "store-a"}, {"name", "Bếp"},
                                                   {"modules", QJsonArray{"kitchen", 3}}},
                                       QJsonObject{{"id", "r3"}, {"store_id", "store-a"}, {"name", "Lạ"},
                                                   {"modules", "pos, ban"}}});
        env.container->notifier(sessionProvider).setSession(memberOf(QStringLiteral("store-a")));
        const QList<StoreRole> roles = valueOf(env);
        QCOMPARE(roles.size(), 3);
        QCOMPARE(roles.at(0).name, QString("Thu ngân"));
        QCOMPARE(roles.at(0).modules, (QStringList{"pos", "ban", "report"}));
        QCOMPARE(roles.at(0).icon, QString("point_of_sale"));
        QCOMPARE(roles.at(0).color, QString("#E07B39"));
        QCOMPARE(roles.at(1).modules, (QStringList{"kitchen", "3"}));
        // The second row has no icon or color, so these are the defaults.
        QCOMPARE(roles.at(1).icon, QString("badge"));
        QCOMPARE(roles.at(1).color, QString("#1C2151"));
        QCOMPARE(roles.at(2).modules, (QStringList{"pos", "ban"}));

        const HttpRequest r = env.backend->to(kRoles).first();
        // The store travels twice, as a row filter and as a request header, and both must name the
        // store of the session.
        QCOMPARE(queryOf(r, "store_id"), QString("eq.store-a"));
        QCOMPARE(queryOf(r, "order"), QString("sort_order.desc,created_at.desc"));
        QCOMPARE(r.headers.value("x-store-id"), QString("store-a"));
    }

    void oneMalformedRowEmptiesTheList() {
        Env env(false);
        // The second row has a number as its id. The list is read as a whole, so the first row is
        // lost with it instead of being returned alone.
        env.backend->onJson(kRoles, 200,
                            QJsonArray{QJsonObject{{"id", "r1"}, {"store_id", "store-a"}, {"name", "Thu ngân"}},
                                       QJsonObject{{"id", 7}, {"store_id", "store-a"}, {"name", "Bếp"}}});
        env.container->notifier(sessionProvider).setSession(memberOf(QStringLiteral("store-a")));
        QVERIFY(valueOf(env).isEmpty());
    }

    // The failure ends up as an empty value, not an error state, and the count of 1 shows that no
    // second attempt is made.
    void failedReadIsAnEmptyList() {
        Env env(false);
        env.backend->failAlways(kRoles);
        env.container->notifier(sessionProvider).setSession(memberOf(QStringLiteral("store-a")));
        QVERIFY(valueOf(env).isEmpty());
        QCOMPARE(env.backend->count(kRoles), 1);
    }

    // The roles follow the session: an empty list loaded for store-a must not be reused for
    // store-b. Reading after each change lets both loads be counted.
    void sessionChangeReadsAgain() {
        Env env(false);
        env.backend->onJson(kRoles, 200, QJsonArray{});
        env.container->notifier(sessionProvider).setSession(memberOf(QStringLiteral("store-a")));
        QVERIFY(valueOf(env).isEmpty());
        env.container->notifier(sessionProvider).setSession(memberOf(QStringLiteral("store-b")));
        QVERIFY(valueOf(env).isEmpty());
        QCOMPARE(env.backend->count(kRoles), 2);
        QCOMPARE(queryOf(env.backend->to(kRoles).last(), "store_id"), QString("eq.store-b"));
    }

    void roleRoundTripKeepsModulesAsJsonText() {
        const StoreRole role = StoreRole::fromMap(
            QJsonObject{{"id", "r1"}, {"store_id", "store-a"}, {"name", "Thu ngân"}, {"modules", QJsonArray{"pos"}}});
        QJsonObject map = role.toMap();
        QCOMPARE(map.value("modules").toString(), QString(R"(["pos"])"));
        // The store is supplied here, so the comparison does not depend on toMap writing it.
        // Reading the map back also shows that fromMap accepts modules as text, not just as an
        // array.
        map.insert("store_id", "store-a");
        QCOMPARE(StoreRole::fromMap(map), role);
    }
};

QTEST_GUILESS_MAIN(TestStoreRolesProvider)
#include "test_store_roles_provider.moc"
