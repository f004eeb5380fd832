#pragma once

#include <QString>
#include <QStringList>
#include <memory>

// Starts a verified installer on its own and ends this application so that the installer can
// replace its files.
class InstallerLauncher {
public:
    virtual ~InstallerLauncher() = default;

    // A detached process that outlives this one; false when it could not be started.
    virtual bool startDetached(const QString &program, const QStringList &arguments) = 0;
    virtual void exitApplication(int code) = 0;

    static std::shared_ptr<InstallerLauncher> platformDefault();
};
