/*
 * Answers the application's name, version and build number from a value installed for the whole
 * process, or else reads them afresh from QCoreApplication on each call.
 */
#include "platform/app_package_info.h"

#include <QCoreApplication>
#include <QVariant>

namespace {

std::optional<AppPackageInfo> &installed() {
    static std::optional<AppPackageInfo> value;
    return value;
}

}  // namespace

AppPackageInfo AppPackageInfo::current() {
    if (installed()) return *installed();
    QCoreApplication *app = QCoreApplication::instance();
    // Without an application object there is no property to read, and the build number stays
    // empty.
    const QString build = app ? app->property("buildNumber").toString().trimmed() : QString();
    return AppPackageInfo{QCoreApplication::applicationName(), QCoreApplication::applicationVersion(), build};
}

void AppPackageInfo::setCurrent(std::optional<AppPackageInfo> info) { installed() = std::move(info); }
