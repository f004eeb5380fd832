/*
 * Asks the system on Windows; elsewhere looks through the KDE and then the GTK settings files in
 * the user's configuration folder, where the first that says off decides.
 */
#include "platform/motion_preference.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

#ifndef Q_OS_WIN
// True only when the file holds the key with the value `off`, ignoring case and outer spaces; a
// missing file or key says nothing.
bool settingSaysOff(const QString &file, const QString &key, const QString &off) {
    if (!QFile::exists(file)) return false;
    const QSettings settings(file, QSettings::IniFormat);
    const QVariant value = settings.value(key);
    return value.isValid() && value.toString().trimmed().compare(off, Qt::CaseInsensitive) == 0;
}
#endif

}  // namespace

bool desktopReducesMotion() {
#ifdef Q_OS_WIN
    BOOL animations = TRUE;
    // A failed query counts as no wish for less motion.
    if (!SystemParametersInfoW(SPI_GETCLIENTAREAANIMATION, 0, &animations, 0)) return false;
    return !animations;
#else
    const QDir config(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
    if (settingSaysOff(config.filePath(QStringLiteral("kdeglobals")), QStringLiteral("KDE/AnimationDurationFactor"),
                       QStringLiteral("0")))
        return true;
    // Either GTK version's file is enough, and off may be written "false" or "0".
    for (const QString &gtk : {QStringLiteral("gtk-4.0/settings.ini"), QStringLiteral("gtk-3.0/settings.ini")}) {
        const QString file = config.filePath(gtk);
        if (settingSaysOff(file, QStringLiteral("Settings/gtk-enable-animations"), QStringLiteral("false")) ||
            settingSaysOff(file, QStringLiteral("Settings/gtk-enable-animations"), QStringLiteral("0")))
            return true;
    }
    return false;
#endif
}
