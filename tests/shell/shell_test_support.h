/*
 * Builds a whole main shell for a test: the constructor scripts the server's answers, stores a
 * session, sets up three routes and, unless told not to, opens /home. Tests then change the tab
 * through the provider, push table changes through the hub and let settle() run the queued work.
 * Time stands apart: settle() does not move the test clock, so timed behaviour needs
 * env.clock->advance() as well. The shell's hooks are static, so they are reset both before and
 * after a harness is used.
 */
#pragma once

// A running main shell inside the root navigator, over the staff tests' store on the scripted
// back end and the realtime hub, on the test clock.

#include <QApplication>
#include <QLabel>
#include <QtTest>

#include "core/providers/container/provider_scope.h"
#include "core/providers/session_provider.h"
#include "shared/widgets/app_navigator.h"
#include "shell/main_shell.h"
#include "core/providers/app_providers.h"
#include "tests/core/staff/staff_test_support.h"

namespace shelltest {

using namespace stafftest;

inline const QStringList kAllModules{"pos",   "report",   "finance",   "kho",      "table",    "kitchen",
                                     "bill_printer", "kho_pro", "loyalty", "staff", "chamcong", "tinhluong",
                                     "velt_ops", "log_viewer", "qr_order", "chain"};
inline const QString kShiftTopic = QStringLiteral("realtime:shift_sync_user-1_store-a");
inline const QString kRoleTopic = QStringLiteral("realtime:role_watch_user-1_store-a");

// The three roles a new store is seeded with.
inline QJsonArray seededRoles() {
    // modules goes in as a string of JSON text, not as a JSON array, so a reader has to parse it a
    // second time.
    auto row = [](const char *id, const char *name, const char *modules, int order) {
        return QJsonObject{{"id", id}, {"store_id", "store-a"}, {"name", name}, {"icon", "badge"},
                           {"color", "#1C2151"}, {"modules", modules}, {"sort_order", order}};
    };
    return QJsonArray{row("r1", "Thu ngân", R"(["pos","ban","report"])", 0), row("r2", "Nhân viên", R"(["pos","ban"])", 1),
                      row("r3", "Bếp", R"(["kitchen","ban"])", 2)};
}

inline QJsonArray openShift() { return QJsonArray{QJsonObject{{"id", "shift-1"}, {"clock_in", "2026-01-05T02:00:00Z"}}}; }

// Members are destroyed in reverse order, so env, and with it the container the shell was given,
// outlives nav.
struct ShellHarness {
    Env env;
    AppNavigator nav;
    // Goes null by itself when a route change deletes the shell.
    QPointer<MainShell> shell;

    struct Options {
        QJsonArray storeRoles;
        QJsonArray shifts;  // the open-shift answer (empty: none)
        QStringList activeModules = kAllModules;  // the store's saved module choice
        int width = 420;
        int height = 860;
        bool tokenService = false;
        bool routeMembers = true;
        // False leaves the shell unbuilt, so a test can change hooks, answers or the tab before
        // openShell().
        bool open = true;
    };

    explicit ShellHarness(const SessionData &session) : ShellHarness(session, Options{}) {}
    ShellHarness(const SessionData &session, Options options) : env(options.tokenService) {
        MainShell::resetHooksForTests();
        // The scripted back end publishes no version; the tests of the check install their own.
        MainShell::setUpdateCheck([](QWidget *) -> QCoro::Task<bool> { co_return false; });
        env.backend->onJson(kRoles, 200, options.storeRoles);
        env.backend->onJson(kShifts, 200, options.shifts);
        const QByteArray modules = QJsonDocument(QJsonArray::fromStringList(options.activeModules)).toJson(QJsonDocument::Compact);
        // Only the module choice is stored; every other key (the role's action lists) is absent.
        const QString moduleChoice = QString::fromUtf8(modules);
        // moduleChoice is captured by value because the handler runs after this constructor's
        // locals are gone.
        env.backend->on(kSettings, [moduleChoice](const HttpRequest &r) {
            if (queryOf(r, "key") != QStringLiteral("eq.module_config_v2")) return jsonResponse(200, QJsonArray{});
            return jsonResponse(200, QJsonArray{QJsonObject{{"value", moduleChoice}}});
        });
        env.saveStoreSession(session.storeId.value_or(QString()), session.userId, session.role, session.isOwner);
        if (options.routeMembers)
            env.backend->onJson(kMembers, 200, QJsonArray{QJsonObject{{"role", session.role}, {"is_owner", session.isOwner}}});
        auto label = [](const QString &t) { return [t](const QVariantMap &) -> QWidget * { return new QLabel(t); }; };
        ProviderScope::attach(&nav, env.container.get());
        // The builder records the shell it makes, so shell follows the latest /home. It captures
        // this, so the harness must stay where it was built.
        nav.setRoutes({{"/home",
                        [this](const QVariantMap &) -> QWidget * { return shell = new MainShell(env.container.get()); }},
                       {"/auth", label("/auth")},
                       {"/store_picker", label("/store_picker")}});
        env.container->notifier(sessionProvider).setSession(session);
        nav.resize(options.width, options.height);
        if (options.open) openShell();
    }
    // Pages are deleted here by hand while env still works, then settle() runs what their
    // destructors queued. Taking a page out before deleting it is what lets count() reach zero.
    ~ShellHarness() {
        nav.hide();
        while (nav.count() > 0) {
            QWidget *w = nav.widget(0);
            nav.removeWidget(w);
            delete w;
        }
        settle();
        MainShell::resetHooksForTests();
    }

    void openShell() {
        nav.pushNamed("/home");
        nav.show();
        settle();
    }

    // Runs queued calls (the first frame, the fallback), deferred deletes and realtime traffic.
    void settle() {
        // One round can queue work for the next, such as realtime traffic that posts an event,
        // hence several rounds. processEvents() leaves deferred deletes alone, so they are sent
        // explicitly.
        for (int i = 0; i < 4; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            env.hub.pump();
        }
    }

    // Does not settle, so a caller sees the body before a queued fallback can move the tab.
    void setTab(int tab) { env.container->notifier(navTabProvider).set(tab); }
    int tab() { return env.container->read(navTabProvider); }

    void shiftChanged(const QJsonObject &row) {
        env.hub.pushPostgresChange(kShiftTopic, QJsonObject{{"type", "INSERT"}, {"schema", "public"},
                                                            {"table", "staff_shifts"}, {"record", row}, {"old_record", QJsonObject{}}});
        settle();
    }
};

// QSet has no fixed order, so it is sorted before it is compared with a list.
inline QList<int> sortedTabs(const QSet<int> &tabs) {
    QList<int> out(tabs.begin(), tabs.end());
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace shelltest
