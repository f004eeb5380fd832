#include "platform/app_lifecycle.h"

#include <QGuiApplication>
#include <QPointer>
#include <QWindow>

namespace {

AppLifecycle::Source &installedSource() {
    static AppLifecycle::Source source;
    return source;
}

std::optional<Qt::ApplicationState> &toolkitStateForTests() {
    static std::optional<Qt::ApplicationState> state;
    return state;
}

// Qt starts every application "inactive" before any window was shown; only a state the toolkit
// has reported since is the application's own.
bool stateReported(QGuiApplication *app) {
    static QPointer<QGuiApplication> watched;
    static bool reported = false;
    if (watched != app) {
        watched = app;
        reported = app->applicationState() == Qt::ApplicationActive;
        QObject::connect(app, &QGuiApplication::applicationStateChanged, app, [](Qt::ApplicationState) { reported = true; });
    }
    return reported;
}

// A main window or dialog of the application that is shown, not minimised and drawn on screen.
bool windowOnScreen() {
    for (QWindow *w : QGuiApplication::topLevelWindows()) {
        const Qt::WindowType type = w->type();
        if ((type == Qt::Window || type == Qt::Dialog) && w->isVisible() && w->isExposed() &&
            !(w->windowStates() & Qt::WindowMinimized))
            return true;
    }
    return false;
}

}  // namespace

AppLifecycleState AppLifecycle::current() {
    if (installedSource()) return installedSource()();
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (!app) return AppLifecycleState::None;
    const std::optional<Qt::ApplicationState> forced = toolkitStateForTests();
    if (!forced && !stateReported(app)) return AppLifecycleState::None;
    return fromToolkit(forced.value_or(QGuiApplication::applicationState()), windowOnScreen());
}

AppLifecycleState AppLifecycle::fromToolkit(Qt::ApplicationState state, bool windowOnScreen) {
    switch (state) {
    case Qt::ApplicationActive: return AppLifecycleState::Resumed;
    // On a desktop Qt says "inactive" whenever another program has the focus, while the shop's
    // window may stay in plain view on the counter: it is in front as long as it is on screen.
    case Qt::ApplicationInactive: return windowOnScreen ? AppLifecycleState::Resumed : AppLifecycleState::Inactive;
    case Qt::ApplicationHidden: return AppLifecycleState::Hidden;
    case Qt::ApplicationSuspended: return AppLifecycleState::Paused;
    }
    return AppLifecycleState::None;
}

bool AppLifecycle::inForeground() {
    const AppLifecycleState state = current();
    return state == AppLifecycleState::None || state == AppLifecycleState::Resumed;
}

void AppLifecycle::setSourceForTests(Source source) { installedSource() = std::move(source); }

void AppLifecycle::setToolkitStateForTests(std::optional<Qt::ApplicationState> state) { toolkitStateForTests() = state; }
