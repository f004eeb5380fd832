/*
 * Builds all that a page needs before it is pushed and takes it down in a fixed order afterwards.
 * The constructor gives one store and user to the saved session, the client's bearer token, the
 * logger and the session provider, then attaches the provider container to the navigator. A test
 * calls show(), then drives the page with click() and advance(); all three finish in settle(), so
 * posted work has run before the next check.
 */
#pragma once

// A widget test's world for the home grid and the module picker: the scripted back end with the
// store's module row, a signed-in owner of "store-a", and a navigator holding the page under test.

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QTest>
#include <chrono>

#include "core/providers/app_providers.h"
#include "core/providers/container/provider_scope.h"
#include "core/repositories/module_repository.h"
#include "core/providers/session_provider.h"
#include "shared/widgets/app_navigator.h"
#include "tests/core/repositories/module_test_support.h"
#include "tests/support/widgets/save_screen.h"

namespace moduletest {

inline const QString kStoreA = QStringLiteral("store-a");

struct WidgetWorld {
    explicit WidgetWorld(QSize size = QSize(420, 860)) {
        loadTestFonts();
        env.saveStoreSession(kStoreA, QStringLiteral("user-1"), QStringLiteral("owner"), true);
        env.client->setAuthorizationBearer(storeJwt(kStoreA));
        AppLogger::updateSession(kStoreA, QStringLiteral("Lan"));
        SessionData session;
        session.userId = QStringLiteral("user-1");
        session.phone = QStringLiteral("+84901234567");
        session.displayName = QStringLiteral("Lan");
        session.storeId = kStoreA;
        session.storeName = QStringLiteral("Quán Cô Ba");
        session.storeCode = QStringLiteral("MV-AB12");
        session.role = QStringLiteral("owner");
        session.isOwner = true;
        env.container->notifier(sessionProvider).setSession(session);
        nav.setRoutes({{QStringLiteral("/bill_printer"), [](const QVariantMap &) {
                            auto *page = new QLabel(QStringLiteral("In Hoá Đơn"));
                            page->setObjectName(QStringLiteral("billPrinterPage"));
                            return static_cast<QWidget *>(page);
                        }}});
        nav.resize(size);
        ProviderScope::attach(&nav, env.container.get());
    }
    // Pages are deleted while the container is still alive, because a page may reach its providers
    // until its own destructor has run; deletions still queued after dispose() are flushed last.
    ~WidgetWorld() {
        while (nav.count() > 0) {
            QWidget *page = nav.widget(0);
            nav.removeWidget(page);
            delete page;
        }
        env.container->dispose();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void show(QWidget *page, const QString &route) {
        nav.pushPage(page, route);
        nav.show();
        settle();
    }
    // Moves the test clock in animation-frame steps, running what becomes due.
    void advance(std::chrono::milliseconds by) {
        using namespace std::chrono_literals;
        // An advance of 40 ms runs as 16, 16 and 8, so timers fall due step by step; zero or less
        // only settles.
        for (auto left = by; left.count() > 0; left -= std::min(left, 16ms)) {
            env.clock->advance(std::min(left, std::chrono::milliseconds(16)));
            QCoreApplication::processEvents();
        }
        settle();
    }
    static void settle() {
        // One round may post events or deletions for the next, and processEvents() alone leaves
        // deleteLater() pending outside an event loop.
        for (int i = 0; i < 4; ++i) {
            QApplication::sendPostedEvents();
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
    }
    static void click(QWidget *widget, QPoint at = QPoint(-1, -1)) {
        // A negative x stands for the widget's centre.
        if (at.x() < 0) at = widget->rect().center();
        QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, at);
        settle();
    }

    Env env;
    // Bound to the back end inside env, so it must stay declared after env.
    ModuleSettingsTable table{*env.backend};
    AppNavigator nav;
};

}  // namespace moduletest
