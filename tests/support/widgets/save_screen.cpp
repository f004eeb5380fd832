#include "tests/support/widgets/save_screen.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QWidget>

#include "core/theme/app_theme.h"
#include "platform/app_fonts.h"
#include "shared/widgets/entry_motion.h"

void loadTestFonts() {
    static const bool loaded = [] {
        AppFonts::load();
        return true;
    }();
    Q_UNUSED(loaded);
}

void installTheme() {
    loadTestFonts();
    qApp->setPalette(AppTheme::lightTheme().palette);
    qApp->setStyleSheet(AppTheme::lightTheme().styleSheet);
}

QString saveScreen(QWidget *widget, const QString &testName) {
    loadTestFonts();
    if (!widget->isVisible()) widget->show();
    // The picture is of the settled screen, whatever the clock: rows still coming in are put in place.
    finishEntries(widget);
    // Let pending layouts and paints settle before the picture is taken.
    QApplication::sendPostedEvents();
    QApplication::processEvents();
    QString dir = qEnvironmentVariable("MELVORA_SCREENS_DIR");
    if (dir.isEmpty()) dir = QStringLiteral("build/screens");
    if (!QDir().mkpath(dir)) return {};
    const QString file = QDir(dir).filePath(testName + QStringLiteral(".png"));
    return widget->grab().save(file, "PNG") ? file : QString();
}
