#pragma once

#include <QFuture>
#include <QStringList>
#include <functional>

class QWindow;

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
    static int load(const QStringList &files = fontFiles());
    // The same on a worker thread of the global pool, returning at once: reading and parsing the
    // faces (and the font database's first scan of the system's fonts, which the first of them
    // sets off) runs beside start-up instead of before the first frame. The future answers how
    // many were added; start-up never waits for it.
    // `add` registers one file and answers its id, below 0 when it could not.
    using Adder = std::function<int(const QString &file)>;
    static QFuture<int> loadInBackground(const QStringList &files = fontFiles(), Adder add = {});
    // The same once `window` is first shown on the screen: the scan and the faces' files then
    // come after the first window is mapped, not beside it. A window closed before it was ever
    // shown adds none.
    static QFuture<int> loadOnceShown(QWindow *window, const QStringList &files = fontFiles(), Adder add = {});
};
