/*
 * Picks the start route from the command line.
 */
#include "platform/launch_arguments.h"

#include <QUrl>

namespace {

bool isUrl(const QString &arg) {
    const QUrl url(arg, QUrl::StrictMode);
    // "C:/x" parses as a URL of scheme "c", so "://" is required too.
    return url.isValid() && !url.scheme().isEmpty() && arg.contains(QStringLiteral("://"));
}

}  // namespace

QString LaunchArguments::initialRoute(const QStringList &arguments) {
    // Skips the program's own path, which may start with "/".
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &arg = arguments.at(i);
        if (arg.startsWith(QLatin1Char('/')) || isUrl(arg)) return arg;
    }
    return QStringLiteral("/");
}
