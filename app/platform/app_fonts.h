#pragma once

#include <QStringList>

// The faces that receipts, tickets and the true-to-scale cup label are drawn with, taken from
// the Debian font packages (fonts-noto-core, fonts-roboto-unhinted): Noto Sans and Roboto,
// regular and bold, and Roboto Italic for the label's note, which a slanted regular face
// would only imitate on a machine without Roboto of its own.
class AppFonts {
public:
    AppFonts() = delete;

    static QStringList fontFiles();
    // Adds them to the application's fonts; a file that is missing or unreadable is skipped
    // without a word. Answers how many were added. Needs a QGuiApplication.
    static int load();
};
