#include "platform/app_fonts.h"

#include <QFontDatabase>
#include <QPromise>
#include <QThreadPool>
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
    for (const QString &file : files)
        if ((add ? add(file) : QFontDatabase::addApplicationFont(file)) >= 0) ++loaded;
    return loaded;
}

}  // namespace

int AppFonts::load(const QStringList &files) { return addAll(files, {}); }

QFuture<int> AppFonts::loadInBackground(const QStringList &files, Adder add) {
    // The font database's functions are thread-safe.
    auto promise = std::make_shared<QPromise<int>>();
    QFuture<int> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, files, add = std::move(add)] {
        promise->addResult(addAll(files, add));
        promise->finish();
    });
    return future;
}
