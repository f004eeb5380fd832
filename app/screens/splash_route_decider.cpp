/*
 * Works out the first route after the splash in one coroutine: restore the session, read it, check
 * its store, publish it, then name the route. decide() asks stillShown after each wait and gives
 * up with nullopt once the splash is gone, before publishing anything further. hookFor() ties this
 * to one widget and reduces the decision to its route name.
 */
#include "screens/splash_route_decider.h"

#include <QDebug>
#include <QPointer>
#include <QWidget>

#include "core/providers/container/provider_container.h"
#include "core/services/app_services.h"
#include "core/providers/session_provider.h"
#include "core/services/user_auth_service.h"
#include "core/utils/async_tools.h"
#include "core/utils/app_error.h"
#include "shared/widgets/app_navigator.h"
#include "screens/store_picker_screen.h"

namespace {

// False covers three cases alike: nothing restored, the limit passed, or an exception, which is
// logged and goes no further.
QCoro::Task<bool> restoreWithinLimit(UserAuthService *auth) {
    std::exception_ptr failure;
    try {
        QCoro::Task<bool> restore = auth->restoreSessionOnStartup();
        // An empty optional means the limit passed; a filled one holds the restore's own answer,
        // which may be false.
        const std::optional<bool> restored = co_await withTimeout(std::move(restore), SplashRouteDecider::kRestoreLimit);
        if (restored) co_return *restored;
        qDebug().noquote() << "[Splash] restore session error: timed out after 10 s";
        co_return false;
    } catch (...) {
        failure = std::current_exception();
    }
    qDebug().noquote() << "[Splash] restore session error:" << errorText(failure);
    co_return false;
}

SplashRouteDecision to(const QString &route, QVariantMap arguments = {}) { return {route, std::move(arguments)}; }

}  // namespace

// The container is used again after the waits, so it must be non-null and outlive the coroutine.
QCoro::Task<std::optional<SplashRouteDecision>> SplashRouteDecider::decide(ProviderContainer *container,
                                                                           StillShown stillShown) {
    ProviderContainer &providers = *container;
    UserAuthService &auth = appServices(providers).userAuth();
    // An empty stillShown counts as still shown.
    const auto shown = [&stillShown] { return !stillShown || stillShown(); };

    const bool restored = co_await restoreWithinLimit(&auth);
    if (!shown()) co_return std::nullopt;
    if (!restored) co_return to(QStringLiteral("/auth"));

    std::optional<SessionData> saved;
    // A failed read leaves saved empty and so leads to "/auth", like a missing session.
    try {
        saved = co_await auth.getCurrentSession();
    } catch (...) {
        qDebug().noquote() << "[Splash] read session error:" << errorText(std::current_exception());
    }
    if (!shown()) co_return std::nullopt;
    if (!saved) co_return to(QStringLiteral("/auth"));

    // A missing id and an empty one both mean no store; past this test the optional is known to
    // hold a value.
    if (!saved->storeId.value_or(QString()).isEmpty()) {
        const MembershipCheck check = co_await auth.validateActiveMembership(*saved->storeId, saved->userId);
        if (!shown()) co_return std::nullopt;
        // Just a negative answer obtained online drops the store. Inactive while offline proves
        // nothing, so that start continues to "/home" with the saved session.
        if (!check.isActive && !check.isOffline) {
            // A failure here is logged but doesn't stop the start: the session without its store
            // is still published below.
            try {
                co_await providers.notifier(sessionProvider).clearStoreContext();
            } catch (...) {
                qDebug().noquote() << "[Splash] clear store context error:" << errorText(std::current_exception());
            }
            if (!shown()) co_return std::nullopt;
            // The account stays signed in: the picker's join and create sheets need its session.
            providers.notifier(sessionProvider).setSession(saved->withoutStore());
            co_return to(QStringLiteral("/store_picker"));
        }
        // Published before the route is returned, so the session is in place when the next screen
        // opens.
        providers.notifier(sessionProvider).setSession(*saved);
        co_return to(QStringLiteral("/home"));
    }

    providers.notifier(sessionProvider).setSession(*saved);
    co_return to(QStringLiteral("/store_picker"),
                 StorePickerScreen::arguments({}, std::nullopt, saved->userId, saved->displayName));
}

namespace {

// A plain function, so the guard lives in the coroutine frame rather than in a lambda object.
QCoro::Task<QString> decideFor(ProviderContainer *container, QPointer<QWidget> splash) {
    // The splash must exist, be visible and, where there is a navigator, still be its current
    // page. Without a navigator, visibility is enough.
    const auto stillShown = [splash] {
        if (!splash || !splash->isVisible()) return false;
        AppNavigator *nav = AppNavigator::of(splash);
        return !nav || nav->currentPage() == splash.data();
    };
    const auto decision = co_await SplashRouteDecider::decide(container, stillShown);
    // The hook returns a plain QString and can't pass on nullopt, so a stopped decision also
    // becomes "/auth".
    co_return decision ? decision->route : QStringLiteral("/auth");
}

}  // namespace

// The splash may be deleted before the hook runs, as the QPointer notices; the container is kept
// by address and must outlive the hook and its task.
std::function<QCoro::Task<QString>()> SplashRouteDecider::hookFor(ProviderContainer &container, QWidget *splash) {
    QPointer<QWidget> guard(splash);
    ProviderContainer *providers = &container;
    return [providers, guard] { return decideFor(providers, guard); };
}
