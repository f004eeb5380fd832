#pragma once

// The main shell of one installation inside a root navigator, as the application shows it, for
// the end-to-end tests with widgets.

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <memory>

#include "core/providers/session_provider.h"
#include "shared/widgets/app_navigator.h"
#include "shell/main_shell.h"
#include "tests/e2e/e2e_support.h"

namespace e2e {

// "/home" makes the shell over `container` (kept in `shell`); the shell's departures are labels.
inline std::unique_ptr<AppNavigator> shellNavigator(ProviderContainer &container, QPointer<MainShell> &shell) {
    auto nav = std::make_unique<AppNavigator>();
    auto label = [](const QString &t) { return [t](const QVariantMap &) -> QWidget * { return new QLabel(t); }; };
    nav->setRoutes({{"/home", [&container, &shell](const QVariantMap &) -> QWidget * { return shell = new MainShell(container); }},
                    {"/auth", label("/auth")},
                    {"/store_picker", label("/store_picker")}});
    nav->resize(420, 860);
    return nav;
}

// Deletes every page of `nav` (the shell first ends its watchers), then `nav`.
inline void closeShellNavigator(std::unique_ptr<AppNavigator> &nav) {
    if (nav) {
        nav->hide();
        while (nav->count() > 0) {
            QWidget *w = nav->widget(0);
            nav->removeWidget(w);
            delete w;
        }
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    nav.reset();
    MainShell::resetHooksForTests();
}

}  // namespace e2e

// Signs `account` in on `device` and puts the saved session into its container, as the sign-in
// screen does.
#define E2E_SIGN_IN(device, account)                                                                   \
    do {                                                                                               \
        E2E_AWAIT(login_, (device).auth().login((account).phone, (account).password));                 \
        QVERIFY2(login_->value->success, qPrintable(login_->value->message.value_or(QString())));      \
        E2E_AWAIT(saved_, (device).auth().getCurrentSession());                                        \
        QVERIFY(*saved_->value);                                                                       \
        (device).container().notifier(sessionProvider).setSession(**saved_->value);                    \
    } while (false)
