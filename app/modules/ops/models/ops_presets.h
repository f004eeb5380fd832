#pragma once

#include <QList>
#include <QString>
#include <optional>

struct OpsPresetPack {
    QString name;     // also the group of its tasks and the store role they go to
    QString summary;
    QString icon;     // a Material icon name
    quint32 color;    // ARGB
};

struct OpsPresetTask {
    QString group;
    QString title;
    QString description;
    std::optional<QString> targetTime;
};

const QList<OpsPresetPack> &opsPresetPacks();
const QList<OpsPresetTask> &opsPresetTasks();
// The tasks of one pack, named in any letter case, in the catalogue's order.
QList<OpsPresetTask> opsPresetTasksOf(const QString &group);
