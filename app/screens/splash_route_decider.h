#pragma once

#include <QString>
#include <QVariantMap>
#include <chrono>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class ProviderContainer;
class QWidget;

// Where a start lands: the route and its argument map.
struct SplashRouteDecision {
    QString route;
    QVariantMap arguments;
    bool operator==(const SplashRouteDecision &) const = default;
};

// The splash screen's one decision: restore the saved session (at most 10 s), check a saved
// store membership, put the session into sessionProvider, and name "/auth", "/store_picker"
// or "/home". Never fails; every failure leads to one of the three.
class SplashRouteDecider {
public:
    // Asked after every wait; once it answers false nothing further happens.
    using StillShown = std::function<bool()>;

    static constexpr std::chrono::milliseconds kRestoreLimit{10000};

    // nullopt when the splash left before the decision was made. The session and the services
    // are those of `container`'s root.
    static QCoro::Task<std::optional<SplashRouteDecision>> decide(ProviderContainer *container,
                                                                  StillShown stillShown);

    // The hook SplashScreen::setRouteDecider takes, bound to `splash`: it answers the route
    // name only (SplashScreen navigates without arguments; the store picker reads a missing
    // "stores" as the empty list, which is what the decision passes).
    static std::function<QCoro::Task<QString>()> hookFor(ProviderContainer &container, QWidget *splash);
};
