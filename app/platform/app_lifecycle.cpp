#include "platform/app_lifecycle.h"

#include <QGuiApplication>
#include <QPointer>

namespace {

AppLifecycle::Source &installedSource() {
    static AppLifecycle::Source source;
    return source;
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

}  // namespace

AppLifecycleState AppLifecycle::current() {
    if (installedSource()) return installedSource()();
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (!app || !stateReported(app)) return AppLifecycleState::None;
    switch (QGuiApplication::applicationState()) {
    case Qt::ApplicationActive: return AppLifecycleState::Resumed;
    case Qt::ApplicationInactive: return AppLifecycleState::Inactive;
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
