#include "platform/app_lifecycle.h"

#include <QGuiApplication>

namespace {

AppLifecycle::Source &installedSource() {
    static AppLifecycle::Source source;
    return source;
}

}  // namespace

AppLifecycleState AppLifecycle::current() {
    if (installedSource()) return installedSource()();
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance())) return AppLifecycleState::None;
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
