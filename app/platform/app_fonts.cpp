/*
 * Registers font files with Qt's font database: on the calling thread, on a pool thread, or on a
 * pool thread once a window is first exposed. The two deferred ways share a promise that is
 * started before its future is handed out, and is finished either by the worker or by a
 * FirstExpose destroyed while it still holds it.
 */
#include "platform/app_fonts.h"

#include <QFontDatabase>
#include <QPromise>
#include <QThreadPool>
#include <QWindow>
#include <memory>

QStringList AppFonts::fontFiles() {
    return {
        QStringLiteral("/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf"),
        QStringLiteral("/usr/share/fonts/truetype/noto/NotoSans-Bold.ttf"),
        QStringLiteral("/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf"),
        QStringLiteral("/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Bold.ttf"),
        QStringLiteral("/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Italic.ttf"),
    };
}

namespace {

int addAll(const QStringList &files, const AppFonts::Adder &add) {
    int loaded = 0;
    // Font ids start at 0, so 0 counts as loaded: answers of 0, -1 and 1 make 2.
    for (const QString &file : files)
        if ((add ? add(file) : QFontDatabase::addApplicationFont(file)) >= 0) ++loaded;
    return loaded;
}

using Promise = std::shared_ptr<QPromise<int>>;

Promise started() {
    auto promise = std::make_shared<QPromise<int>>();
    promise->start();
    return promise;
}

void addOnWorker(Promise promise, QStringList files, AppFonts::Adder add) {
    // The font database's functions are thread-safe.
    QThreadPool::globalInstance()->start([promise, files = std::move(files), add = std::move(add)] {
        promise->addResult(addAll(files, add));
        promise->finish();
    });
}

// Starts the worker at the window's first expose; answers none if the window goes first.
class FirstExpose : public QObject {
public:
    // As a child of the window it is destroyed with it, which is how a window that goes early
    // still gets an answer.
    FirstExpose(QWindow *window, Promise promise, QStringList files, AppFonts::Adder add)
        : QObject(window), m_promise(std::move(promise)), m_files(std::move(files)), m_add(std::move(add)) {
        window->installEventFilter(this);
    }
    ~FirstExpose() override {
        // Empty once the worker has taken the promise over; answering here too would finish it
        // twice.
        if (!m_promise) return;
        m_promise->addResult(0);
        m_promise->finish();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        // Qt also sends Expose when a window stops being visible, hence the isExposed() test.
        if (event->type() == QEvent::Expose && m_promise && static_cast<QWindow *>(watched)->isExposed()) {
            // The exchange empties m_promise, so another Expose arriving before deleteLater takes
            // effect starts no second worker.
            addOnWorker(std::exchange(m_promise, {}), std::move(m_files), std::move(m_add));
            deleteLater();
        }
        return false;
    }

private:
    Promise m_promise;
    QStringList m_files;
    AppFonts::Adder m_add;
};

}  // namespace

int AppFonts::load(const QStringList &files) { return addAll(files, {}); }

QFuture<int> AppFonts::loadInBackground(const QStringList &files, Adder add) {
    const Promise promise = started();
    addOnWorker(promise, files, std::move(add));
    return promise->future();
}

QFuture<int> AppFonts::loadOnceShown(QWindow *window, const QStringList &files, Adder add) {
    const Promise promise = started();
    // With no window, or one already exposed, there is no first expose to wait for, so the work
    // starts now.
    if (window && !window->isExposed()) new FirstExpose(window, promise, files, std::move(add));
    else addOnWorker(promise, files, std::move(add));
    return promise->future();
}
