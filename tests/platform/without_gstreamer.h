#pragma once

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

// This test program run again, on the offscreen platform, with only `functions` and with
// GStreamer's plugin paths and registry pointed at an empty folder, as on a machine that has no
// plugins; `extra` adds variables. Waits at most `timeoutMs` for it to end.
struct ChildRun {
    bool finished = false;
    bool crashed = false;
    int exitCode = -1;
    QByteArray output;
};

inline ChildRun runWithoutGStreamerPlugins(const QStringList &functions, const QList<QPair<QString, QString>> &extra = {},
                                           int timeoutMs = 120000) {
    ChildRun run;
    QTemporaryDir empty;
    if (!empty.isValid()) return run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"GST_PLUGIN_SYSTEM_PATH", "GST_PLUGIN_SYSTEM_PATH_1_0", "GST_PLUGIN_PATH", "GST_PLUGIN_PATH_1_0"})
        env.insert(QLatin1String(name), empty.path());
    for (const char *name : {"GST_REGISTRY", "GST_REGISTRY_1_0"}) env.insert(QLatin1String(name), empty.filePath(QStringLiteral("registry.bin")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    for (const auto &[name, value] : extra) env.insert(name, value);
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), functions);
    if (!child.waitForStarted(10000)) return run;
    run.finished = child.waitForFinished(timeoutMs);
    if (!run.finished) child.kill();
    child.waitForFinished(5000);
    run.crashed = child.exitStatus() != QProcess::NormalExit;
    run.exitCode = child.exitCode();
    run.output = child.readAll();
    return run;
}
