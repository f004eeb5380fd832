#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// One module of the store as the home grid shows it. The set of modules is fixed; what a store
// chooses is which are on and their order.
struct ModuleConfig {
    QString id;    // the module key ("pos", "report", "table", ...)
    QString name;  // Vietnamese display name
    QString icon;  // one emoji
    int position = 0;
    bool isActive = false;

    bool operator==(const ModuleConfig &) const = default;

    // The sixteen built-in modules in catalogue order; `position` is the catalogue position and
    // `isActive` whether the module is on for a new store.
    static const QList<ModuleConfig> &builtIns();
    // nullptr for a key that names no built-in.
    static const ModuleConfig *builtIn(const QString &id);
    // "pos", "report", "finance", "kho".
    static QStringList defaultActiveIds();
};
