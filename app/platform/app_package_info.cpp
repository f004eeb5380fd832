#include "platform/app_package_info.h"

#include <QCoreApplication>

namespace {

std::optional<AppPackageInfo> &installed() {
    static std::optional<AppPackageInfo> value;
    return value;
}

}  // namespace

AppPackageInfo AppPackageInfo::current() {
    if (installed()) return *installed();
    return AppPackageInfo{QCoreApplication::applicationName(), QCoreApplication::applicationVersion(), QString()};
}

void AppPackageInfo::setCurrent(std::optional<AppPackageInfo> info) { installed() = std::move(info); }
