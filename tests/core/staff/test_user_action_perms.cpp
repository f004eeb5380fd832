/*
 * Checks which actions the signed-in user may perform, and what is answered while that set is
 * still being fetched. A session is placed in the provider container, the permission provider
 * reads the member's role from the backend, and a small view asks for one key and rebuilds when
 * the set changes. Holding a reply and releasing it later lets a test look at the state in
 * between. The backend has to be scripted before the session is set or the provider invalidated,
 * because either may start a read.
 */
#include <QtTest>

#include "core/providers/container/provider_view.h"
#include "core/providers/session_provider.h"
#include "core/providers/user_action_perms_provider.h"
#include "staff_test_support.h"

using namespace stafftest;

namespace {

// This key tells the two test roles apart: a cashier holds it and a waiter does not, so a change
// of answer shows which role was applied.
const QString kCancel = QStringLiteral("pos.cancel_bill");

SessionData memberSession(const QString &role, bool owner = false, const QString &store = QStringLiteral("store-a")) {
    SessionData s;
    s.userId = QStringLiteral("user-1");
    s.displayName = QStringLiteral("An");
    s.storeId = store;
    s.storeName = QStringLiteral("Quán An");
    s.storeCode = QStringLiteral("MV-AAAA");
    s.role = role;
    s.isOwner = owner;
    return s;
}

// The reply is a list holding one row, the shape a filtered table read returns.
HttpResponse memberRow(const QString &role) { return jsonResponse(200, QJsonArray{QJsonObject{{"role", role}}}); }

// A store with a cashier and a waiter role that open the counter, and the member signed in with
// `role`, as the member's row also says.
void signIn(Env &env, const QString &role) {
    FakeStaffStore store;
    store.roles = {{"Thu ngân", R"(["pos"])"}, {"Phục vụ", R"(["pos"])"}};
    store.install(*env.backend);
    // Queued before the session is set, so the answer is ready when the provider asks for the
    // member's role.
    env.backend->queueJson(kMembers, 200, QJsonArray{QJsonObject{{"role", role}}});
    env.container->notifier(sessionProvider).setSession(memberSession(role));
}

// A view asking canDo for one key, as a guarded control does.
struct Asker {
    bool answer = false;
    int builds = 0;
    std::unique_ptr<ProviderView> view;
    explicit Asker(ProviderContainer &container) {
        view = std::make_unique<ProviderView>(
            [this](Ref &ref) {
                // The lambda keeps a pointer to this object, so an Asker has to stay where it was
                // built. Moving it would leave the view updating the old one.
                ++builds;
                answer = PermissionRef(ref).canDo(kCancel);
            },
            container);
    }
};

}  // namespace

class TestUserActionPerms : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void nobodySignedInMayDoNothing() {
        Env env(false);
        Asker asker(env.container.get());
        QVERIFY(!asker.answer);
        // With no session the answer is known without asking, so even the role tables are left
        // unread.
        QVERIFY(env.backend->requests.isEmpty());
    }

    void anOwnerMayDoEverythingWithoutARequest() {
        Env env(false);
        env.container->notifier(sessionProvider).setSession(memberSession("owner", true));
        Asker asker(env.container.get());
        QVERIFY(asker.answer);
        // An owner gets the full set of 16 keys directly, so neither a member row nor a role is
        // looked up.
        QCOMPARE(env.container->read(userActionPermsProvider).value().size(), 16);
        QCOMPARE(env.backend->count(kMembers), 0);
    }

    void nothingIsAllowedUntilTheFirstSetArrives() {
        Env env(false);
        FakeStaffStore store;
        store.roles = {{"Thu ngân", R"(["pos"])"}};
        store.install(*env.backend);
        auto held = env.backend->hold(kMembers);
        env.container->notifier(sessionProvider).setSession(memberSession("Thu ngân"));
        Asker asker(env.container.get());
        QVERIFY(env.container->read(userActionPermsProvider).isLoading());
        // Loading with no earlier set counts as no. A guarded control therefore starts out blocked
        // instead of being briefly open.
        QVERIFY(!asker.answer);
        held->release(memberRow("Thu ngân"));
        QVERIFY(asker.answer);
        const QSet<QString> set = env.container->read(userActionPermsProvider).value();
        QCOMPARE(set, QSet<QString>({"pos.cancel_bill", "pos.apply_discount", "pos.edit_price", "pos.view_history", "pos.checkout"}));
        const HttpRequest read = env.backend->to(kMembers).first();
        QCOMPARE(queryOf(read, "store_id"), QString("eq.store-a"));
        QCOMPARE(queryOf(read, "user_id"), QString("eq.user-1"));
    }

    void theLastSetAnswersWhileItIsRecomputed() {
        Env env(false);
        signIn(env, "Thu ngân");
        Asker asker(env.container.get());
        QVERIFY(asker.answer);

        // The hold comes before the invalidation, so the recomputation stays pending and the state
        // in between can be seen.
        auto held = env.backend->hold(kMembers);
        env.container->invalidate(userActionPermsProvider);
        QVERIFY(env.container->read(userActionPermsProvider).isLoading());
        // The provider reports loading, yet the previous set still answers. Without that, each
        // refresh would make guarded controls flicker to blocked.
        QVERIFY(asker.answer);
        // The recomputed set wins once it arrives, and the view follows without being asked.
        held->release(memberRow("Phục vụ"));
        QVERIFY(!asker.answer);
        // The waiter's set does contain checkout, so the no above comes from the new role and not
        // from an empty or failed result.
        QVERIFY(env.container->read(userActionPermsProvider).value().contains("pos.checkout"));
    }

    void aNewSessionAnswersNoUntilItsSetArrives() {
        Env env(false);
        signIn(env, "Thu ngân");
        Asker asker(env.container.get());
        QVERIFY(asker.answer);

        auto held = env.backend->hold(kMembers);
        // User and role are the same and only the store differs, yet the earlier set is not
        // reused. Permissions from one store must not carry over to another, not even while
        // loading.
        env.container->notifier(sessionProvider).setSession(memberSession("Thu ngân", false, "store-b"));
        QVERIFY(!asker.answer);
        held->release(memberRow("Thu ngân"));
        QVERIFY(asker.answer);
        QCOMPARE(queryOf(env.backend->to(kMembers).last(), "store_id"), QString("eq.store-b"));
    }

    void anEarlierEvaluationArrivingLateIsDropped() {
        Env env(false);
        signIn(env, "Phục vụ");
        Asker asker(env.container.get());
        QVERIFY(!asker.answer);
        // Two reads are held and answered in reverse: the later one says waiter, then the earlier
        // one says cashier. If the late reply were accepted, the cancel key would appear and both
        // checks below would fail.
        auto first = env.backend->hold(kMembers);
        auto second = env.backend->hold(kMembers);
        env.container->invalidate(userActionPermsProvider);
        env.container->invalidate(userActionPermsProvider);
        second->release(memberRow("Phục vụ"));
        first->release(memberRow("Thu ngân"));
        QVERIFY(!asker.answer);
        QVERIFY(!env.container->read(userActionPermsProvider).value().contains(kCancel));
    }

    void aMemberWithoutAStoreHoldsNothing() {
        Env env(false);
        SessionData s = memberSession("Thu ngân");
        // A session without a store can't be matched to a member row, so the provider settles on
        // an empty set without sending a request.
        s.storeId.reset();
        env.container->notifier(sessionProvider).setSession(s);
        Asker asker(env.container.get());
        QVERIFY(!asker.answer);
        QVERIFY(env.container->read(userActionPermsProvider).value().isEmpty());
        QCOMPARE(env.backend->count(kMembers), 0);
    }
};

QTEST_GUILESS_MAIN(TestUserActionPerms)
#include "test_user_action_perms.moc"
