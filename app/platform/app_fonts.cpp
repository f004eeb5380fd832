#include "platform/app_fonts.h"

#include <QFontDatabase>

QStringList AppFonts::fontFiles() {
    return {
        QStringLiteral("/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf"),
        QStringLiteral("/usr/share/fonts/truetype/noto/NotoSans-Bold.ttf"),
        QStringLiteral("/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf"),
        QStringLiteral("/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Bold.ttf"),
        QStringLiteral("/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Italic.ttf"),
    };
}

int AppFonts::load() {
    int loaded = 0;
    for (const QString &file : fontFiles())
        if (QFontDatabase::addApplicationFont(file) >= 0) ++loaded;
    return loaded;
}
