/*
 * Runs the splash route decision against scripted server replies, saved preferences and secrets,
 * and a clock moved by hand, then checks the chosen route and the session left behind. prepare()
 * puts one saved state into a ScreenWorld; a test then starts SplashRouteDecider::decide() as a
 * task, advances the clock or releases a held reply, and reads the result. The saved state has to
 * be in place before the task starts, because the task runs at once up to its first wait. The last
 * test reaches the same decision through a SplashScreen inside an AppNavigator.
 */
#include <QtTest>

#include "core/services/session_keys.h"
#include "core/providers/session_provider.h"
#include "core/storage/in_memory_preferences.h"
#include "screen_world.h"
#include "screens/splash_route_decider.h"
#include "screens/splash_screen.h"
#include "screens/store_picker_screen.h"
#include "tests/support/http/task_outcome.h"
#include "tests/support/widgets/save_screen.h"

using namespace std::chrono_literals;
using namespace screentest;

namespace {

// Used both for the saved state and for the expected store id, so the two cannot drift apart.
const StoreMembership kStore{QStringLiteral("store-a"), QStringLiteral("Quán Mây"), QStringLiteral("MV-AB12"),
                             QStringLiteral("cashier"), false};

// Passed through the test table as int and cast back in decisionTable(), which spares the enum a
// metatype registration. A new value needs a case in prepare() and a row in the table.
enum class Saved { Nothing, AccountWithOnboardingToken, AccountWithoutToken, StoreMember, StoreRevoked, StoreOffline };

// Must run before decide(). Every state except Nothing shares the same saved account; they differ
// in the secret, the saved store and the membership reply.
void prepare(ScreenWorld &w, Saved saved) {
    if (saved == Saved::Nothing) return;
    w.saveAccount(QStringLiteral("user-1"), QStringLiteral("+84901234567"), QStringLiteral("Lan"));
    switch (saved) {
    case Saved::AccountWithOnboardingToken:
        w.putSecret(QStringLiteral("pos_supabase_onboarding_jwt"), onboardingJwt(QStringLiteral("user-1")));
        break;
    case Saved::AccountWithoutToken:
        break;
    case Saved::StoreMember:
        w.saveStore(kStore);
        w.putSecret(QStringLiteral("pos_supabase_jwt"), storeJwt(kStore.storeId));
        w.server->onJson(paths::storeMembers, 200, QJsonArray{QJsonObject{{"role", "cashier"}, {"is_owner", false}}});
        break;
    case Saved::StoreRevoked:
        w.saveStore(kStore);
        w.putSecret(QStringLiteral("pos_supabase_jwt"), storeJwt(kStore.storeId));
        // An empty list with status 200 is a real answer: the user has no membership row any more.
        // That is what separates this state from StoreOffline, where the request itself fails.
        w.server->onJson(paths::storeMembers, 200, QJsonArray());
        w.server->onJson(paths::stores, 200, QJsonArray());
        break;
    case Saved::StoreOffline:
        w.saveStore(kStore);
        w.putSecret(QStringLiteral("pos_supabase_jwt"), storeJwt(kStore.storeId));
        // A failed request says nothing about membership, so the table expects the saved store to
        // be kept and /home to open.
        w.server->queueFailure(paths::storeMembers);
        break;
    // Already handled by the early return; listed so that the switch names every enumerator.
    case Saved::Nothing:
        break;
    }
}

}  // namespace

class TestSplashRouteDecider : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { loadTestFonts(); }

    // sessionHasStore is read only in rows where sessionSet is true; in the others its value has
    // no effect.
    void decisionTable_data() {
        QTest::addColumn<int>("saved");
        QTest::addColumn<QString>("route");
        QTest::addColumn<bool>("hasArguments");
        QTest::addColumn<bool>("sessionSet");
        QTest::addColumn<bool>("sessionHasStore");
        QTest::newRow("nothing saved") << int(Saved::Nothing) << "/auth" << false << false << false;
        QTest::newRow("account without store, onboarding token")
            << int(Saved::AccountWithOnboardingToken) << "/store_picker" << true << true << false;
        QTest::newRow("account without store, no token") << int(Saved::AccountWithoutToken) << "/auth" << false << false
                                                         << false;
        QTest::newRow("store membership confirmed") << int(Saved::StoreMember) << "/home" << false << true << true;
        // Differs from the onboarding row in hasArguments: both open the picker with a storeless
        // session, but here the route carries no arguments.
        QTest::newRow("store membership revoked") << int(Saved::StoreRevoked) << "/store_picker" << false << true << false;
        QTest::newRow("membership check offline") << int(Saved::StoreOffline) << "/home" << false << true << true;
    }
    void decisionTable() {
        QFETCH(int, saved);
        QFETCH(QString, route);
        QFETCH(bool, hasArguments);
        QFETCH(bool, sessionSet);
        QFETCH(bool, sessionHasStore);
        ScreenWorld w;
        prepare(w, Saved(saved));

        auto decision = startTask(SplashRouteDecider::decide(&w.providers.get(), {}));
        w.clock->advance(500ms);  // the membership check's second try
        QVERIFY(decision->done);
        // Two layers are checked: the outer one says the task produced a result, the inner one
        // that this result holds a decision. The inner one is empty when the splash has gone away
        // meanwhile.
        QVERIFY(decision->value && decision->value->has_value());
        const SplashRouteDecision d = **decision->value;
        QCOMPARE(d.route, route);
        QCOMPARE(!d.arguments.isEmpty(), hasArguments);
        QCOMPARE(w.session().has_value(), sessionSet);
        if (sessionSet) {
            QCOMPARE(w.session()->userId, QStringLiteral("user-1"));
            QCOMPARE(w.session()->displayName, QStringLiteral("Lan"));
            QCOMPARE(w.session()->hasStore(), sessionHasStore);
            // storeId is dereferenced, so it is read only in rows that expect a store.
            if (sessionHasStore) QCOMPARE(*w.session()->storeId, kStore.storeId);
        }
        // A request nobody scripted a reply for fails the row and is listed in the message, so a
        // new call made by the decision shows up here.
        QVERIFY2(w.server->unscripted.isEmpty(), qPrintable(w.server->unscripted.join(", ")));
    }

    // The clock is never advanced: with only an onboarding token saved, the decision has to finish
    // without waiting on a timer.
    void storelessSessionGoesToPickerWithItsArguments() {
        ScreenWorld w;
        prepare(w, Saved::AccountWithOnboardingToken);
        auto decision = startTask(SplashRouteDecider::decide(&w.providers.get(), {}));
        QVERIFY(decision->done && decision->value->has_value());
        const QVariantMap args = (*decision->value)->arguments;
        QCOMPARE(args.value("userId").toString(), QStringLiteral("user-1"));
        QCOMPARE(args.value("name").toString(), QStringLiteral("Lan"));
        // The key is checked apart from its content, since the list is empty here but still has to
        // be passed on.
        QVERIFY(args.contains("stores"));
        QVERIFY(StorePickerScreen::storesOf(args).isEmpty());
        QVERIFY(!args.contains("post_login_selection"));
    }

    // The store id must be gone under both the current and the legacy key, while the user id
    // stays: losing a store does not sign the account out.
    void revokedMembershipDropsTheStoreEverywhere() {
        ScreenWorld w;
        prepare(w, Saved::StoreRevoked);
        auto decision = startTask(SplashRouteDecider::decide(&w.providers.get(), {}));
        w.clock->advance(500ms);
        QVERIFY(decision->done && decision->value->has_value());
        QVERIFY(!w.prefs->containsKey(session_keys::storeId));
        QVERIFY(!w.prefs->containsKey(session_keys::legacyStoreId));
        QCOMPARE(w.prefs->getString(session_keys::userId), std::optional<QString>("user-1"));
        QVERIFY(w.session() && !w.session()->hasStore());
    }

    void restoreThatHangsGivesUpAfterTenSeconds() {
        ScreenWorld w;
        w.saveAccount(QStringLiteral("user-1"), QStringLiteral("+84901234567"), QStringLiteral("Lan"));
        w.saveStore(kStore);
        // Only a refresh token is saved, no store token, so restoring the session goes through the
        // refresh request held below.
        w.putSecret(QStringLiteral("pos_refresh_token"), QStringLiteral("mvr_refresh"));
        auto held = w.server->hold(QStringLiteral("/api/auth/refresh"));

        auto decision = startTask(SplashRouteDecider::decide(&w.providers.get(), {}));
        // One millisecond short of the limit the task is still open and the refresh is still
        // waiting; the next step makes 9999 + 1 = 10000 ms and ends it with /auth.
        w.clock->advance(9999ms);
        QVERIFY(!decision->done);
        QVERIFY(held->waiting());
        w.clock->advance(1ms);
        QVERIFY(decision->done && decision->value->has_value());
        QCOMPARE((*decision->value)->route, QStringLiteral("/auth"));
        QVERIFY(!w.session());
        // Released only after the checks, so this late reply cannot have shaped the result above.
        held->release(jsonResponse(503, QJsonObject{}));
    }

    void splashLeavingDuringTheDecisionChangesNothing() {
        ScreenWorld w;
        prepare(w, Saved::StoreMember);
        auto held = w.server->hold(paths::storeMembers);
        bool shown = true;
        // The callback captures shown by reference, so changing the variable while the request is
        // held changes what the decision sees when it resumes.
        auto decision = startTask(SplashRouteDecider::decide(&w.providers.get(), [&shown] { return shown; }));
        QVERIFY(!decision->done);
        shown = false;
        // The reply confirms the membership, so the empty decision and the unset session below
        // come from the callback answering false, not from a refusal.
        held->release(jsonResponse(200, QJsonArray{QJsonObject{{"role", "cashier"}}}));
        QVERIFY(decision->done);
        QVERIFY(!decision->value->has_value());
        QVERIFY(!w.session());
    }

    void splashHookLandsOnTheStorePicker() {
        ScreenWorld w;
        prepare(w, Saved::AccountWithOnboardingToken);
        AppNavigator nav;
        // The route builders keep this pointer into w, so w has to outlive nav. Declaring w first
        // gives that order, as locals are destroyed in reverse.
        ProviderContainer *c = &w.providers.get();
        nav.setRoutes({{"/", [c](const QVariantMap &) -> QWidget * {
                            auto *splash = new SplashScreen;
                            splash->setRouteDecider(SplashRouteDecider::hookFor(*c, splash));
                            return splash;
                        }},
                       {"/store_picker", [c](const QVariantMap &a) -> QWidget * { return new StorePickerScreen(*c, a); }},
                       {"/auth", [](const QVariantMap &) -> QWidget * { return new QLabel("/auth"); }},
                       {"/home", [](const QVariantMap &) -> QWidget * { return new QLabel("/home"); }}});
        nav.resize(420, 860);
        nav.pushNamed("/");
        nav.show();
        // Reaches the moment the splash asks its decider; settle() then comes before the landing
        // page is examined.
        w.clock->advance(SplashScreen::kDecisionDelay);
        settle();
        QCOMPARE(nav.currentRouteName(), QStringLiteral("/store_picker"));
        // A single entry proves that the picker replaced the splash instead of being pushed on top
        // of it.
        QCOMPARE(nav.routeNames(), QStringList{"/store_picker"});
        auto *picker = qobject_cast<StorePickerScreen *>(nav.currentPage());
        QVERIFY(picker);
        QCOMPARE(picker->greeting(), QStringLiteral("Xin chào, Lan!"));
        QVERIFY(!saveScreen(&nav, "splash_lands_on_store_picker").isEmpty());
    }
};

// The moc include after this is needed because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestSplashRouteDecider)
#include "test_splash_route_decider.moc"
