#include <QApplication>

#include "core/clock/clock.h"
#include "core/providers/container/provider_container.h"
#include "core/services/server_reachability.h"
#include "core/services/app_services.h"
#include "core/services/user_auth_service.h"
#include "core/utils/app_logger.h"
#include "features/ai_assistant/tulix_legacy_keys.h"
#include "melvora_pos_app.h"
#include "modules/bill_printer/providers/printer_settings_provider.h"
#include "modules/bill_printer/drivers/sunmi_builtin_driver.h"
#include "platform/app_fonts.h"
#include "platform/launch_arguments.h"
#include "platform/qt_vietnamese_texts.h"
#include "shared/widgets/update_dialog.h"

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    // Every HTTPS connection verifies the chain and the host name against the system store: each
    // of the ways out applies that before its first connection (core/services/tls_policy).
    QCoreApplication::setApplicationName(QStringLiteral("melvora-pos"));
    QCoreApplication::setApplicationVersion(QStringLiteral(MELVORA_VERSION));
    app.setProperty("buildNumber", QStringLiteral(MELVORA_BUILD_NUMBER));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Melvora POS"));

    // Qt's own texts (the print dialog, standard buttons, context menus) in Vietnamese.
    QtVietnameseTexts::install(app);

    SunmiBuiltinDriver::detect();  // not awaited

    // The root's services: settings file, preferences, secret store, back-end client. Never
    // fails start-up: without a client every later back-end request fails on its own.
    AppServices services;
    services.initialize();
    registerTulixSignOutKeys(services.userAuth(), services.credentialsPtr());
    installPrinterSessionHooks();

    // The shell's and the dashboard's update checks show their offer in this dialog.
    UpdateDialog::installAsPrompt();

    AppLogger::attachLifecycle();
    AppLogger::restorePending();  // not awaited

    ProviderContainer providers;
    installAppServices(providers, services);
    MelvoraPOSApp root(providers, LaunchArguments::initialRoute(QCoreApplication::arguments()));
    root.showFitted();
    // The PDF faces load on a worker once the window is on the screen; nothing waits for them.
    AppFonts::loadOnceShown(root.windowHandle());
    // A server that cannot be reached says so from the start, not at the first thing asked of it;
    // asked once the window is up, so that the first window waits on no connection.
    const ClockTimerPtr firstCheck = Clock::singleShot(std::chrono::seconds(1), [] { ServerReachability::instance().check(); });
    return app.exec();
}
