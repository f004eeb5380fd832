#include "platform/lazy_module.h"

#include <QDebug>
#include <QHash>
#include <QLibrary>
#include <QMutex>

void *openLazyModule(const char *name) {
    static QMutex mutex;
    static QHash<QByteArray, void *> opened;
    const QMutexLocker lock(&mutex);
    const auto have = opened.constFind(name);
    if (have != opened.cend()) return *have;
    // Found where the build put it, not by a search path: a module of another build never answers.
    QLibrary library(QStringLiteral(MELVORA_MODULE_DIR "/") + QLatin1String(name));
    void *interface = nullptr;
    if (!library.load()) {
        qWarning().noquote() << QStringLiteral("[Module] %1: %2").arg(QLatin1String(name), library.errorString());
    } else if (auto entry = reinterpret_cast<void *(*)()>(library.resolve("melvora_module_interface"))) {
        // The library stays loaded for the process: the interface's objects live in it.
        interface = entry();
    } else {
        qWarning().noquote() << QStringLiteral("[Module] %1: no interface").arg(QLatin1String(name));
    }
    opened.insert(name, interface);
    return interface;
}
