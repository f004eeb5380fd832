#pragma once

// One member's working day on a shop's device: the application's root window over an installation
// of a Shop, signed in through its own sign-in screen, every screen reached through what the
// shell shows that member (the sidebar of the large layout), each step kept as a picture.

#include <QAbstractButton>
#include <QList>
#include <QPointer>
#include <QString>
#include <QtTest>
#include <functional>
#include <memory>

#include "melvora_pos_app.h"
#include "screens/auth_screen.h"
#include "shared/widgets/app_navigator.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/primary_button.h"
#include "shell/main_shell.h"
#include "shell/shell_sidebar.h"
#include "tests/first_run/first_run_support.h"
#include "tests/support/pg/pg_fixture.h"
#include "tests/support/session/app_device.h"
#include "tests/support/widgets/save_screen.h"

namespace e2e {

class RoleDay {
public:
    // The root window of `device`, at a counter PC's size, showing its first page.
    void open(AppDevice &device) {
        m_device = &device;
        root = std::make_unique<MelvoraPOSApp>(device.container());
        root->resize(1366, 768);
        root->show();
    }
    void close() {
        if (root)
            for (BottomSheetHost *h : BottomSheetHost::openHosts(root.get())) h->dismiss();
        root.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        MainShell::resetHooksForTests();
    }

    AppNavigator *nav() const { return root->navigator(); }
    MainShell *shell() const { return qobject_cast<MainShell *>(nav()->currentPage()); }
    template <class Page>
    Page *page() const {
        return qobject_cast<Page *>(nav()->currentPage());
    }
    // The screen of the tab the shell shows.
    template <class Screen>
    Screen *body() const {
        return shell() ? qobject_cast<Screen *>(shell()->bodyContent()) : nullptr;
    }

    // The phone and password typed into the sign-in screen, as the member does; true once the
    // shell shows.
    bool signIn(const PgFixture::Account &who) {
        if (!firstrun::waitUntil([this] { return page<AuthScreen>() != nullptr; })) return false;
        QPointer<AuthScreen> auth = page<AuthScreen>();
        firstrun::press(auth->loginTab());
        // The phone as a person types it: its local form.
        const QString phone = who.phone.startsWith(QStringLiteral("+84")) ? QStringLiteral("0") + who.phone.mid(3) : who.phone;
        firstrun::fill(auth->loginPhoneField(), phone);
        firstrun::fill(auth->loginPasswordField(), who.password);
        firstrun::press(auth->loginButton());
        const bool in = firstrun::waitUntil([this] { return shell() && shell()->bodyKind() == MainShell::BodyKind::Screen; });
        if (!in && auth) qWarning().noquote() << "sign-in:" << auth->errorText();
        return in;
    }

    // The tabs the sidebar shows, in its order.
    QList<int> shownTabs() const { return shell() && shell()->sidebar() ? shell()->sidebar()->tabs() : QList<int>{}; }

    // Presses what `find` answers once it is on screen, as a person waits for it to appear;
    // false when it never does.
    static bool pressWhenShown(const std::function<QWidget *()> &find) {
        if (!firstrun::waitUntil([&find] {
                QWidget *w = find();
                return w && w->isVisible() && w->isEnabled();
            }))
            return false;
        QWidget *w = find();
        QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
        return true;
    }

    // Taps the sidebar's entry of `tab` (it must be shown) and waits until its screen stands.
    bool openTab(int tab) {
        if (!shell() || !shownTabs().contains(tab)) return false;
        if (shell()->currentIndex() != tab &&
            !pressWhenShown([this, tab]() -> QWidget * { return shell() ? shell()->sidebar()->entryFor(tab) : nullptr; }))
            return false;
        return firstrun::waitUntil([this, tab] {
            return shell() && shell()->currentIndex() == tab && shell()->bodyContent() && shell()->tabFadeOpacity() == 1.0;
        });
    }

    // The window as the member sees it now, kept as build/screens/<name>.png.
    bool keep(const QString &name) const { return !saveScreen(root.get(), name).isEmpty(); }

    std::unique_ptr<MelvoraPOSApp> root;

private:
    AppDevice *m_device = nullptr;
};

}  // namespace e2e
