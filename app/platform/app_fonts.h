#pragma once

#include <QStringList>

// The four fonts that receipts and tickets are drawn with, taken from the Debian font packages
// (fonts-noto-core, fonts-roboto-unhinted): Noto Sans and Roboto, regular and bold.
class AppFonts {
public:
    AppFonts() = delete;

    static QStringList fontFiles();
    // Adds them to the application's fonts; a file that is missing or unreadable is skipped
    // without a word. Answers how many were added. Needs a QGuiApplication.
    static int load();
};
