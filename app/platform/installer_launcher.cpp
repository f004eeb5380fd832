/*
 * Starts the installer as a detached QProcess and ends this application.
 */
#include "platform/installer_launcher.h"

#include <QCoreApplication>
#include <QProcess>
#include <cstdlib>

namespace {

class ProcessInstallerLauncher : public InstallerLauncher {
public:
    bool startDetached(const QString &program, const QStringList &arguments) override {
        return QProcess::startDetached(program, arguments);
    }
    void exitApplication(int code) override {
        // With an application object this only asks the event loop to return, so the caller runs
        // on; without one the process ends here.
        if (QCoreApplication::instance()) QCoreApplication::exit(code);
        else std::exit(code);
    }
};

}  // namespace

std::shared_ptr<InstallerLauncher> InstallerLauncher::platformDefault() {
    return std::make_shared<ProcessInstallerLauncher>();
}
