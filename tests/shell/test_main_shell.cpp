/*
 * Drives a real main shell through clicks, server answers, realtime pushes and clock steps, and
 * checks which tab and body it ends on. The tests build their own harness or bare environment, so
 * a case does not depend on the one before it. Many checks depend on whether settle() has run: a
 * body read straight after setTab() shows the gate's decision, while one read after settling also
 * shows a fallback to another tab. Delayed behaviour, such as fades, long presses and the update
 * check, is stepped on the test clock rather than waited for.
 */
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QVBoxLayout>
#include <QPushButton>
#include <QtTest>

#include "core/storage/preferences.h"
#include "screens/placeholder_screen.h"
#include "screens/dashboard_screen.h"
#include "screens/settings_cards.h"
#include "screens/settings_screen.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/snack_bar.h"
#include "shell/active_module_host.h"
#include "shell/shell_bottom_bar.h"
#include "shell/shell_sidebar.h"
#include "shell/shift_gate_screen.h"
#include "shell/slot_picker_sheet.h"
#include "core/services/staff_shift_realtime_controller.h"
#include "core/providers/shell_tabs.h"
#include "shell/tinhluong_route_screen.h"
#include "features/ai_assistant/screens/tulix_chat_screen.h"
#include "shell_test_support.h"
#include "core/theme/app_theme.h"
#include "tests/support/widgets/save_screen.h"

using namespace shelltest;
using namespace std::chrono_literals;

namespace {

using Tabs = QList<int>;
using Kind = MainShell::BodyKind;

// Left to right, so comparing the result also checks the slot order.
Tabs barTabs(MainShell *shell) {
    Tabs out;
    for (NavSlotItem *item : shell->bottomBar()->items()) out << item->tabIndex();
    return out;
}

// Gives -1 when there is no body. A body without the tabIndex property reads as 0, because an
// invalid QVariant converts to 0, so check bodyKind() too where tab 0 matters.
int screenTab(MainShell *shell) {
    QWidget *screen = shell->bodyContent();
    return screen ? screen->property("tabIndex").toInt() : -1;
}

// grab() paints the widget into an image of its own; p counts that image's pixels, which match
// widget coordinates at a device pixel ratio of 1.
QColor pixelAt(QWidget *w, QPoint p) { return w->grab().toImage().pixelColor(p); }

// What the platform shows of the window now: its backing store, not a fresh repaint.
QImage shownOnScreen(QWidget *window) {
    // RGB32 drops the alpha channel, so the result can be compared pixel by pixel with a grab in
    // the same format.
    QScreen *screen = window->screen();
    return screen->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

}  // namespace

class TestMainShell : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        installTheme();
    }

    // ---- Tabs by role -------------------------------------------------------------------------

    void shellOffersTheTabsOfTheRole_data() {
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("owner");
        QTest::addColumn<Tabs>("tabs");
        // In slot order, not sorted: the cashier's 7 stands before 5.
        QTest::addColumn<Tabs>("bar");
        QTest::newRow("cashier") << "cashier" << false << Tabs{0, 1, 5, 6, 7, 10, 13, 14} << Tabs{0, 1, 7, 5};
        QTest::newRow("owner") << "owner" << true << Tabs{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}
                               << Tabs{0, 1, 7, 2};
    }
    // Builds the shell at two sizes for a row, 420 and 1024 wide. The blocks end the first harness
    // before the second starts, because its destructor resets the static hooks that the second one
    // sets.
    void shellOffersTheTabsOfTheRole() {
        QFETCH(QString, role);
        QFETCH(bool, owner);
        QFETCH(Tabs, tabs);
        QFETCH(Tabs, bar);
        {
            ShellHarness h(sessionOf(role, owner), {.shifts = openShift()});
            QVERIFY(h.shell);
            QVERIFY(!h.shell->isLargeLayout());
            QCOMPARE(sortedTabs(h.shell->allowedTabs()), tabs);
            QCOMPARE(barTabs(h.shell), bar);
            QCOMPARE(h.shell->lastSlots(), bar);
            QVERIFY(!saveScreen(&h.nav, QStringLiteral("shell_phone_%1").arg(role)).isEmpty());
        }
        {
            ShellHarness h(sessionOf(role, owner), {.shifts = openShift(), .width = 1024, .height = 768});
            QVERIFY(h.shell->isLargeLayout());
            QCOMPARE(h.shell->sidebar()->tabs(), tabs);
            for (int t : tabs) QVERIFY(h.shell->sidebar()->entryFor(t));
            QVERIFY(!saveScreen(&h.nav, QStringLiteral("shell_large_%1").arg(role)).isEmpty());
        }
    }

    // The role text is waiter, which alone allows just six tabs (see pickerOffersOnlyAllowedTabs),
    // so it is the owner flag that opens the full range here, with no open shift on the server.
    void ownerOpensEveryTabWithoutGate() {
        ShellHarness h(sessionOf("waiter", true));  // no open shift
        for (int t = 0; t < ShellTabs::kCount; ++t) {
            h.setTab(t);
            QCOMPARE(h.shell->bodyKind(), Kind::Screen);
            QCOMPARE(screenTab(h.shell), t);
        }
        QVERIFY(!h.shell->hasRoleWatcher());  // owners have none
        // The shift topic is joined for owners too, and exactly once however many tabs were
        // opened.
        QCOMPARE(h.env.hub.joinedTopics().count(kShiftTopic), 1);
    }

    // ---- The clock-in gate ----------------------------------------------------------------------

    void gatedMemberSeesTheGateOnLockedTabs_data() {
        QTest::addColumn<QString>("role");
        QTest::newRow("seeded cashier") << "Thu ngân";
        // This name and the next are gated, while the exact names manager and Quản lý in
        // managerIsNotGated_data are not, so a capital letter or an added word loses the
        // exemption.
        QTest::newRow("Manager capitalised") << "Manager";
        QTest::newRow("Quản lý ca") << "Quản lý ca";
    }
    // Walks through the tabs with an empty shift answer. The gate may replace the body and nothing
    // else: the bar's tabs and the sidebar's list must be the same as before the walk, and the bar
    // and the assistant button must stay in view.
    void gatedMemberSeesTheGateOnLockedTabs() {
        QFETCH(QString, role);
        ShellHarness h(sessionOf(role), {.storeRoles = seededRoles()});
        const Tabs bar = barTabs(h.shell);
        const Tabs sidebar = h.shell->sidebar()->tabs();
        for (int t = 0; t < ShellTabs::kCount; ++t) {
            h.setTab(t);  // checked before the fallback runs
            // The three tabs a gated member reaches without an open shift; 10 is attendance, where
            // the gate's button leads.
            const bool open = t == 0 || t == 6 || t == 10;
            QCOMPARE(h.shell->bodyKind(), open ? Kind::Screen : Kind::ClockInRequired);
            if (open) QCOMPARE(screenTab(h.shell), t);
            QCOMPARE(barTabs(h.shell), bar);
            QCOMPARE(h.shell->sidebar()->tabs(), sidebar);
            QVERIFY(h.shell->bottomBar()->isVisible());
            QVERIFY(h.shell->tulixButton()->isVisible());
            // Lets a pending fallback run now, so it cannot move the tab after the next setTab().
            h.settle();
        }
    }

    void managerIsNotGated_data() {
        QTest::addColumn<QString>("role");
        QTest::newRow("manager") << "manager";
        QTest::newRow("Quản lý") << "Quản lý";
        QTest::newRow("owner text") << "owner";
    }
    // The shift answer is left empty, so a gated role would get ClockInRequired here. The count of
    // 0 shows that the shell did not even ask.
    void managerIsNotGated() {
        QFETCH(QString, role);
        ShellHarness h(sessionOf(role));
        h.setTab(3);
        QCOMPARE(h.shell->bodyKind(), Kind::Screen);
        QCOMPARE(h.env.backend->count(kShifts), 0);
    }

    void clockInButtonLeadsToAttendanceAndStays() {
        ShellHarness h(sessionOf("Thu ngân"), {.storeRoles = seededRoles()});
        h.setTab(1);
        QCOMPARE(h.shell->bodyKind(), Kind::ClockInRequired);
        auto *gate = qobject_cast<ShiftGateScreen *>(h.shell->bodyContent());
        QVERIFY(gate);
        QCOMPARE(gate->title(), QString("YÊU CẦU CHẤM CÔNG"));
        QCOMPARE(gate->button()->text(), QString("Đi chấm công ngay"));
        QVERIFY(!saveScreen(&h.nav, "shell_gate_clock_in_required").isEmpty());
        // The seeded cashier role does not list attendance; the gate's way out is an allowed tab all the same.
        QVERIFY(h.shell->allowedTabs().contains(10));

        // The click writes the tab at once; the second of clock time after it gives a late
        // fallback its chance to move the member away, which must not happen.
        QTest::mouseClick(gate->button(), Qt::LeftButton);
        QCOMPARE(h.tab(), 10);
        h.settle();
        h.env.clock->advance(1s);
        h.settle();
        QCOMPARE(h.tab(), 10);
        QCOMPARE(h.shell->bodyKind(), Kind::Screen);
        QCOMPARE(screenTab(h.shell), 10);
        // Until attendance lands the page says so instead of staying blank.
        auto *page = qobject_cast<PlaceholderScreen *>(h.shell->bodyContent());
        QVERIFY(page);
        QCOMPARE(page->message(), QString("Chức năng chấm công chưa có trên máy này."));
        auto *line = page->findChild<QLabel *>("placeholderMessage");
        QVERIFY(line && line->isVisible());
        // isVisible() can be true for a label that has no size or is clipped away; a non-empty
        // visible region rules that out.
        QVERIFY(!line->visibleRegion().isEmpty());
        QVERIFY(!saveScreen(&h.nav, "shell_attendance_placeholder").isEmpty());
    }

    void onShiftTheSeededRolesReachAttendanceAgain_data() {
        QTest::addColumn<QString>("role");
        QTest::newRow("Thu ngân") << "Thu ngân";
        QTest::newRow("Bếp") << "Bếp";
    }
    // Neither seeded role lists attendance in its modules, yet with an open shift the entry must
    // be in the sidebar, and a click on it must hold after settling and a second of clock time.
    void onShiftTheSeededRolesReachAttendanceAgain() {
        QFETCH(QString, role);
        ShellHarness h(sessionOf(role), {.storeRoles = seededRoles(), .shifts = openShift(), .width = 1024, .height = 768});
        QVERIFY(h.shell->isLargeLayout());
        QVERIFY(h.shell->sidebar()->tabs().contains(10));
        QWidget *entry = h.shell->sidebar()->entryFor(10);
        QVERIFY(entry && entry->isVisible());
        QTest::mouseClick(entry, Qt::LeftButton);
        h.settle();
        h.env.clock->advance(1s);
        h.settle();
        QCOMPARE(h.tab(), 10);
        QCOMPARE(h.shell->bodyKind(), Kind::Screen);
        QCOMPARE(screenTab(h.shell), 10);
        QVERIFY(!saveScreen(&h.nav, QStringLiteral("shell_on_shift_attendance_%1").arg(role == "Bếp" ? "kitchen" : "cashier")).isEmpty());
    }

    void notGatedMemberOnAForbiddenAttendanceTabMovesToTheFirstSlot() {
        // The exception is for gated members only: a manager's fallback rules are unchanged,
        // and a gated member on another forbidden tab still moves.
        ShellHarness h(sessionOf("Thu ngân"), {.storeRoles = seededRoles(), .shifts = openShift()});
        // Tab 9 is not the seeded cashier's, and an open shift does not change that, so settling
        // moves to the first bar slot.
        h.setTab(9);
        h.settle();
        QCOMPARE(h.tab(), h.shell->lastSlots().first());
    }

    // A pushed shift row makes the shell ask the server again, and the answer to that request
    // opens the tabs. The server's answer is switched to an open shift before the pushes, so a
    // wrong re-check on the colleague's row would show both in the count and in the body.
    void openShiftFromTheWatcherOpensTheTabs() {
        ShellHarness h(sessionOf("Thu ngân"), {.storeRoles = seededRoles()});
        h.setTab(1);
        QCOMPARE(h.shell->bodyKind(), Kind::ClockInRequired);
        // Counted after the gate's own first check, so the comparisons below see just the
        // re-checks.
        const int asked = h.env.backend->count(kShifts);
        h.env.backend->onJson(kShifts, 200, openShift());
        // A colleague's clock-in does not re-check.
        h.shiftChanged(QJsonObject{{"user_id", "user-2"}, {"store_id", "store-a"}});
        QCOMPARE(h.env.backend->count(kShifts), asked);
        QCOMPARE(h.shell->bodyKind(), Kind::ClockInRequired);
        h.shiftChanged(QJsonObject{{"user_id", "user-1"}, {"store_id", "store-a"}, {"id", "shift-1"}});
        QCOMPARE(h.env.backend->count(kShifts), asked + 1);
        QCOMPARE(h.shell->bodyKind(), Kind::Screen);
        QCOMPARE(screenTab(h.shell), 1);
        for (int t : {5, 7, 13}) {
            h.setTab(t);
            QCOMPARE(h.shell->bodyKind(), Kind::Screen);
        }
    }

    // hold() keeps the shift request unanswered, so the test can look at the body in the middle of
    // a re-check. A member who already has an outcome keeps seeing it; the checking screen belongs
    // to the first check, as firstCheckShowsTheCheckingScreen shows.
    void repeatedCheckKeepsTheLastOutcomeOnScreen() {
        ShellHarness h(sessionOf("Thu ngân"), {.storeRoles = seededRoles()});
        h.setTab(1);
        QCOMPARE(h.shell->bodyKind(), Kind::ClockInRequired);
        auto held = h.env.backend->hold(kShifts);
        h.shiftChanged(QJsonObject{{"user_id", "user-1"}, {"store_id", "store-a"}});
        QCOMPARE(held->waiting(), 1);
        QCOMPARE(h.shell->bodyKind(), Kind::ClockInRequired);  // not the checking screen
        // The body changes when the answer arrives; the row pushed above was not enough by itself.
        held->release(jsonResponse(200, openShift()));
        h.settle();
        QCOMPARE(h.shell->bodyKind(), Kind::Screen);
    }

    void firstCheckShowsTheCheckingScreen() {
        ShellHarness h(sessionOf("Thu ngân"), {.storeRoles = seededRoles()});
        // Placed before tab 1 is opened: the first shift request must meet the hold, otherwise its
        // answer would come at once and Checking would be gone before it could be seen.
        auto held = h.env.backend->hold(kShifts);
        h.setTab(1);
        QCOMPARE(h.shell->bodyKind(), Kind::Checking);
        auto *gate = qobject_cast<ShiftGateScreen *>(h.shell->bodyContent());
        // There is nothing to press while the check runs, so button() is null here, unlike on the
        // other two gate screens.
        QVERIFY(gate && !gate->button());
        QCOMPARE(gate->title(), QString("Đang kiểm tra ca làm việc..."));
        QVERIFY(!saveScreen(&h.nav, "shell_gate_checking").isEmpty());
        held->release(jsonResponse(200, QJsonArray{}));
        h.settle();
        QCOMPARE(h.shell->bodyKind(), Kind::ClockInRequired);
    }

    // A failed request gets an Error body of its own, so a network fault is not shown to the
    // member as a missing clock-in. The button there asks again, and a good answer leads straight
    // to the tab.
    void failedCheckShowsTheErrorAndRetries() {
        ShellHarness h(sessionOf("Thu ngân"), {.storeRoles = seededRoles()});
        h.env.backend->failAlways(kShifts);
        h.setTab(7);
        QCOMPARE(h.shell->bodyKind(), Kind::Error);
        auto *gate = qobject_cast<ShiftGateScreen *>(h.shell->bodyContent());
        QCOMPARE(gate->title(), QString("LỖI ĐỒNG BỘ TRẠNG THÁI CA"));
        QCOMPARE(gate->button()->text(), QString("Thử lại"));
        QVERIFY(!saveScreen(&h.nav, "shell_gate_error").isEmpty());
        // The old routes, the failure among them, must go first; clearing after onJson() would
        // drop the new answer too.
        h.env.backend->clearRoutes();
        h.env.backend->onJson(kShifts, 200, openShift());
        QTest::mouseClick(gate->button(), Qt::LeftButton);
        h.settle();
        QCOMPARE(h.shell->bodyKind(), Kind::Screen);
    }

    // Reads the latest shift request and checks its filters one by one. An open shift is a row
    // whose clock_out is null; newest clock_in first with limit 1 means that at most one row comes
    // back.
    void shiftRequestAsksForTheMembersOpenShift() {
        ShellHarness h(sessionOf("Thu ngân"), {.storeRoles = seededRoles()});
        h.setTab(1);
        const HttpRequest r = h.env.backend->to(kShifts).last();
        QCOMPARE(queryOf(r, "select"), QString("id,clock_in"));
        QCOMPARE(queryOf(r, "user_id"), QString("eq.user-1"));
        QCOMPARE(queryOf(r, "store_id"), QString("eq.store-a"));
        QCOMPARE(queryOf(r, "clock_out"), QString("is.null"));
        QCOMPARE(queryOf(r, "order"), QString("clock_in.desc"));
        QCOMPARE(queryOf(r, "limit"), QString("1"));
    }

    // The payroll tab holds a route widget that picks its content from the session. It replaces
    // the content when the choice changes, not whenever the session does, so the test first sets a
    // session with the same choice and then one with another.
    void payrollTabChoosesItsScreenBySession() {
        ShellHarness h(sessionOf("owner", true));
        h.setTab(12);
        auto *route = qobject_cast<TinhLuongRouteScreen *>(h.shell->bodyContent());
        QVERIFY(route);
        QCOMPARE(route->choice(), TinhLuongRouteScreen::Choice::Management);
        QCOMPARE(route->content()->objectName(), QString("TinhLuongScreen"));
        QWidget *management = route->content();
        auto &session = h.env.container->notifier(sessionProvider);
        // Padding and mixed case do not matter: this role still gives Management, although the
        // owner flag is no longer passed. The accented spelling below gives OwnPayslips.
        SessionData accountant = sessionOf(" KeToan ");
        session.setSession(accountant);
        QCOMPARE(route->content(), management);  // the same choice keeps its screen
        session.setSession(sessionOf("Kế toán"));
        QCOMPARE(route->choice(), TinhLuongRouteScreen::Choice::OwnPayslips);
        QCOMPARE(route->content()->objectName(), QString("MyPayslipScreen"));
    }

    // Built on a bare Env with no session set and outside a shell, so the widget has nothing to
    // choose by and shows its spinner.
    void payrollRouteWithoutSessionShowsASpinner() {
        Env env(false);
        TinhLuongRouteScreen route(env.container.get());
        QCOMPARE(route.choice(), TinhLuongRouteScreen::Choice::None);
        QVERIFY(route.content()->findChild<ShellSpinner *>());
    }

    // ---- Switching tabs and the fallback ----------------------------------------------------------

    void tabChangeLeavesOnlyTheNewPageOnScreen_data() {
        QTest::addColumn<int>("from");
        QTest::newRow("Cài đặt to Trang chủ") << 6;
        QTest::newRow("Báo cáo to Trang chủ") << 5;
    }
    // Compares what the window shows after a fade with a fresh painting of the home page, to catch
    // pixels of the earlier page left in the backing store. Reading the state alone would miss
    // them, since the tab and the opacity can be right while the picture is not.
    void tabChangeLeavesOnlyTheNewPageOnScreen() {
        QFETCH(int, from);
        loadTestFonts();
        // Opening waits because the harness constructor resets the tab hooks: the two real screens
        // have to be installed after it and before the shell is built.
        ShellHarness h(sessionOf("owner", true), {.shifts = openShift(), .width = 1366, .height = 728, .open = false});
        MainShell::setTabScreen(0, [](ProviderContainer &c) { return new DashboardScreen(c); });
        MainShell::setTabScreen(6, [](ProviderContainer &c) { return new SettingsScreen(c); });
        h.openShell();
        // The window must be on screen before a platform grab of it means anything.
        QVERIFY(QTest::qWaitForWindowExposed(&h.nav));
        QVERIFY(h.shell->isLargeLayout());

        QTest::mouseClick(h.shell->sidebar()->entryFor(from), Qt::LeftButton);
        // Fifteen frames of 16 ms are 240 ms, longer than the fade, which
        // slotTapSwitchesWithAFadeAndTheShownTabStays finds finished after 100 ms.
        for (int i = 0; i < 15; ++i) {
            h.env.clock->advance(16ms);
            h.settle();
        }
        QCOMPARE(screenTab(h.shell), from);
        QTest::mouseClick(h.shell->sidebar()->entryFor(0), Qt::LeftButton);
        // The fade runs on its own frames; each is painted as the platform would.
        h.env.clock->advance(16ms);
        h.settle();
        // One frame in, the fade must still be running; the picture below records that middle
        // state.
        QVERIFY(h.shell->tabFadeOpacity() < 1.0);
        const QString name = QStringLiteral("shell_tab_change_from_%1").arg(from);
        // QImage::save() does not create directories, so this one has to exist before the picture
        // is written.
        const QString screens = qEnvironmentVariable("MELVORA_SCREENS_DIR", QStringLiteral("build/screens"));
        QVERIFY(shownOnScreen(&h.nav).save(screens + "/" + name + "_fading.png"));
        for (int i = 0; i < 15; ++i) {
            h.env.clock->advance(16ms);
            h.settle();
        }
        QCOMPARE(h.shell->tabFadeOpacity(), 1.0);
        QCOMPARE(screenTab(h.shell), 0);

        // Taken before the grabs below, so it holds what the shell's own frames left on the
        // window.
        const QImage shown = shownOnScreen(&h.nav);
        // The home page alone, painted afresh over the shell (a grab repaints, so it cannot hold
        // an earlier page's pixels).
        const QImage fresh = h.nav.grab().toImage().convertToFormat(QImage::Format_RGB32);
        QVERIFY(shown.save(screens + "/" + name + "_shown.png"));
        QVERIFY(!saveScreen(&h.nav, name + "_home_alone").isEmpty());
        QCOMPARE(shown.size(), fresh.size());
        // The body's rectangle in window coordinates; the sidebar is left out of the comparison.
        // The loops include bottom() and right(), because in a QRect these are the last pixels
        // inside. Image pixels and widget coordinates match at a device pixel ratio of 1.
        const QRect body(h.shell->bodyContent()->mapTo(&h.nav, QPoint()), h.shell->bodyContent()->size());
        int differing = 0;
        for (int y = body.top(); y <= body.bottom(); ++y)
            for (int x = body.left(); x <= body.right(); ++x)
                if (shown.pixel(x, y) != fresh.pixel(x, y)) ++differing;
        QCOMPARE(differing, 0);
    }

    // Covers three ways to set a tab: a tap on the shown slot changes nothing, a tap on another
    // slot fades, and a write to the provider switches without a fade.
    void slotTapSwitchesWithAFadeAndTheShownTabStays() {
        ShellHarness h(sessionOf("owner", true));
        QWidget *home = h.shell->bodyContent();
        QTest::mouseClick(h.shell->bottomBar()->items().at(0), Qt::LeftButton);  // already shown
        QCOMPARE(h.shell->bodyContent(), home);
        QCOMPARE(h.shell->tabFadeOpacity(), 1.0);

        // An owner's bar is 0, 1, 7, 2, so item 2 is tab 7.
        QTest::mouseClick(h.shell->bottomBar()->items().at(2), Qt::LeftButton);
        QCOMPARE(h.tab(), 7);
        QCOMPARE(screenTab(h.shell), 7);
        QVERIFY(h.shell->tabFadeOpacity() < 1.0);
        // The clock has not moved since the tap, so this is the opacity the fade starts from:
        // below 1 but above 0.35, so the new page does not start from nothing.
        QVERIFY(h.shell->tabFadeOpacity() > 0.35);
        h.env.clock->advance(100ms);
        QCOMPARE(h.shell->tabFadeOpacity(), 1.0);
        QVERIFY(h.shell->bottomBar()->items().at(2)->isActive());

        h.setTab(3);  // other writers switch without the fade
        QCOMPARE(h.shell->tabFadeOpacity(), 1.0);
        QCOMPARE(screenTab(h.shell), 3);
    }

    // The tap has to reach three places: the provider, the sidebar's own marker and the body.
    void sidebarTapSwitchesTabs() {
        ShellHarness h(sessionOf("owner", true), {.width = 1024, .height = 768});
        QTest::mouseClick(h.shell->sidebar()->entryFor(9), Qt::LeftButton);
        QCOMPARE(h.tab(), 9);
        QCOMPARE(h.shell->sidebar()->currentTab(), 9);
        QCOMPARE(screenTab(h.shell), 9);
    }

    // While the role list is unknown the shell cannot tell whether tab 9 is allowed, so it must
    // leave the tab alone. Once the list arrives, here empty, 9 turns out not to be a waiter's tab
    // and the shell goes to 0.
    void fallbackWaitsForTheStoreRoles() {
        ShellHarness h(sessionOf("waiter"), {.shifts = openShift(), .open = false});
        h.setTab(9);  // an owner left the device here
        // Placed before the shell opens, so that its first request for the roles is caught.
        auto held = h.env.backend->hold(kRoles);
        h.openShell();
        QCOMPARE(h.tab(), 9);
        held->release(jsonResponse(200, QJsonArray{}));
        h.settle();
        QCOMPARE(h.tab(), 0);
        // Attendance, always a gated member's, outranks the checklist for the last slot.
        QCOMPARE(h.shell->lastSlots(), (Tabs{0, 7, 8, 10}));
    }

    // Writing the tab that is already shown is no change, so the message stays; a real change
    // takes it away.
    void tabChangeRemovesTheSnackBar() {
        ShellHarness h(sessionOf("owner", true));
        SnackBar::show(h.shell, "Đã lưu");
        QVERIFY(SnackBar::current(h.shell));
        h.setTab(0);
        QVERIFY(SnackBar::current(h.shell));
        h.setTab(2);
        h.settle();
        QVERIFY(!SnackBar::current(h.shell));
    }

    // ---- Layouts -------------------------------------------------------------------------------

    void layoutFollowsTheWidth_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("large");
        QTest::newRow("599: phone") << 599 << false;
        QTest::newRow("600: sidebar") << 600 << true;
    }
    // The bottom bar and the centre button appear together, and the sidebar is their opposite, so
    // one flag decides the three checks.
    void layoutFollowsTheWidth() {
        QFETCH(int, width);
        QFETCH(bool, large);
        ShellHarness h(sessionOf("cashier"), {.shifts = openShift(), .width = width, .height = 800});
        QCOMPARE(h.shell->isLargeLayout(), large);
        QCOMPARE(h.shell->bottomBar()->isVisible(), !large);
        QCOMPARE(h.shell->tulixButton()->isVisible(), !large);
        QCOMPARE(h.shell->sidebar()->isVisible(), large);
        if (large) {
            QCOMPARE(h.shell->sidebar()->width(), 88);
            // The sidebar takes 88 pixels and the body starts at x 89, which leaves one pixel
            // column between them.
            QCOMPARE(h.shell->bodyContent()->mapTo(h.shell, QPoint(0, 0)).x(), 89);
        } else {
            // QRect's bottom() is the last row inside, so a bar that touches the lower edge of an
            // 800 high window ends at 799.
            QCOMPARE(h.shell->bottomBar()->geometry().bottom(), 799);
            const QRect button = h.shell->tulixButton()->geometry();
            // This branch runs just for the 599 row, hence the fixed number: the middle is 299 in
            // integer division, and the centre's height is 800 - 72 = 728.
            QCOMPARE(button.left() + button.width() / 2, 599 / 2);
            QCOMPARE(button.top() + button.height() / 2, 800 - 72);
        }
        QVERIFY(!saveScreen(&h.nav, QStringLiteral("shell_width_%1").arg(width)).isEmpty());
    }

    // The same widget pointer after both resizes shows that the screen was kept and not rebuilt,
    // so its state is not lost when the layout changes.
    void resizingAcrossKeepsTheTabAndItsScreen() {
        ShellHarness h(sessionOf("owner", true));
        h.setTab(5);
        QWidget *screen = h.shell->bodyContent();
        h.nav.resize(900, 700);
        h.settle();
        QVERIFY(h.shell->isLargeLayout());
        QCOMPARE(h.shell->bodyContent(), screen);
        QCOMPARE(h.tab(), 5);
        h.nav.resize(400, 700);
        h.settle();
        QVERIFY(!h.shell->isLargeLayout());
        QCOMPARE(h.shell->bodyContent(), screen);
    }

    void kitchenIsDarkOnThePhoneOnly() {
        ShellHarness h(sessionOf("owner", true));
        h.setTab(8);
        h.settle();
        // A point in the body, well above the centre button, whose middle is 72 above the lower
        // edge of the 860 high window.
        QCOMPARE(pixelAt(h.shell, QPoint(200, 500)), QColor(0x0D, 0x11, 0x17));
        QVERIFY(!saveScreen(&h.nav, "shell_phone_kitchen").isEmpty());
        h.nav.resize(1024, 768);
        h.settle();
        // The sidebar is 88 wide, so x 600 lies in the body here too.
        QVERIFY(pixelAt(h.shell, QPoint(600, 500)) != QColor(0x0D, 0x11, 0x17));
    }

    // The inset is the height taken by an on-screen keyboard. No settling is needed: the button
    // follows the value at once and comes back at 0.
    void keyboardHidesTheCentreButton() {
        ShellHarness h(sessionOf("owner", true));
        h.shell->setKeyboardInset(300);
        QVERIFY(!h.shell->tulixButton()->isVisible());
        h.shell->setKeyboardInset(0);
        QVERIFY(h.shell->tulixButton()->isVisible());
    }

    // Allowed and enabled are two different sets. The saved choice leaves out the module behind
    // tab 7, which takes it out of enabledTabs() and the bar slots, but the role still allows it,
    // so the sidebar keeps the entry and the fallback does not move the member away.
    void switchedOffModuleStaysInTheSidebarOnly() {
        ShellHarness h(sessionOf("cashier"), {.shifts = openShift(),
                                              .activeModules = {"pos", "report", "log_viewer", "velt_ops"},
                                              .width = 1024,
                                              .height = 768});
        h.setTab(7);
        h.settle();
        QVERIFY(h.shell->sidebar()->entryFor(7));
        QVERIFY(!h.shell->enabledTabs().contains(7));
        QVERIFY(!h.shell->lastSlots().contains(7));
        QCOMPARE(h.tab(), 7);  // a switched-off tab already showing stays open
    }

    void assistantOpensTheChatSheet() {
        ShellHarness h(sessionOf("cashier"), {.shifts = openShift()});
        // Aims at the middle of the drawn circle, which need not be the middle of the widget.
        QTest::mouseClick(h.shell->tulixButton(), Qt::LeftButton, {}, h.shell->tulixButton()->circleRect().center());
        auto hosts = BottomSheetHost::openHosts(h.shell);
        QCOMPARE(hosts.size(), 1);
        auto *chat = qobject_cast<TulixChatScreen *>(hosts.first()->content());
        QVERIFY(chat);
        QVERIFY(chat->input());
        QVERIFY(!saveScreen(&h.nav, "shell_tulix_chat").isEmpty());
        QTest::mouseClick(chat->findChild<QPushButton *>("tulixCloseButton"), Qt::LeftButton);
        h.settle();
        QVERIFY(BottomSheetHost::openHosts(h.shell).isEmpty());
        // Opening and closing the chat is not a tab change.
        QCOMPARE(h.tab(), 0);
    }

    void sidebarAssistantOpensTheChatSheet() {
        ShellHarness h(sessionOf("cashier"), {.shifts = openShift(), .width = 1024, .height = 768});
        QTest::mouseClick(h.shell->sidebar()->assistantEntry(), Qt::LeftButton);
        QCOMPARE(BottomSheetHost::openHosts(h.shell).size(), 1);
        QVERIFY(qobject_cast<TulixChatScreen *>(BottomSheetHost::openHosts(h.shell).first()->content()));
    }

    // ---- Slot picker ---------------------------------------------------------------------------

    void longPressOpensThePickerForThatSlot() {
        ShellHarness h(sessionOf("owner", true));
        QCOMPARE(barTabs(h.shell), (Tabs{0, 1, 7, 2}));
        NavSlotItem *slot = h.shell->bottomBar()->items().at(2);
        // Holding for 500 ms on the test clock opens the picker for slot 2, which holds tab 7. The
        // time passes before the release, so the slot can tell this from a click.
        QTest::mousePress(slot, Qt::LeftButton);
        h.env.clock->advance(500ms);
        QTest::mouseRelease(slot, Qt::LeftButton);
        QCOMPARE(h.tab(), 0);  // a long press is not a tap
        auto hosts = BottomSheetHost::openHosts(h.shell);
        QCOMPARE(hosts.size(), 1);
        auto *picker = qobject_cast<SlotPickerSheet *>(hosts.first()->content());
        QVERIFY(picker);
        QCOMPARE(picker->slotIndex(), 2);
        // An owner is offered the full set of tabs, 0 to 14.
        QCOMPARE(picker->tiles().size(), 15);
        // For slot 2 the current tab is 7; the tabs of the other three slots, 0, 1 and 2, count as
        // taken, and 5 is free.
        QVERIFY(picker->tileFor(7)->isCurrent());
        for (int t : {0, 1, 2}) QVERIFY(picker->tileFor(t)->isTaken());
        QVERIFY(!picker->tileFor(5)->isTaken());
        // The tiles fade in; a second of clock time must be enough for tab 14's tile to be fully
        // drawn before the picture is taken.
        h.env.clock->advance(1000ms);
        QCOMPARE(picker->tileFor(14)->entranceOpacity(), 1.0);
        QVERIFY(!saveScreen(&h.nav, "shell_slot_picker").isEmpty());

        QTest::mouseClick(picker->tileFor(1), Qt::LeftButton);  // taken: nothing
        QCOMPARE(BottomSheetHost::openHosts(h.shell).size(), 1);
        // Replaces the slot the picker was opened for: 0,1,7,2 becomes 0,1,5,2, which is stored as
        // comma-separated text and shown by the bar after settling.
        QTest::mouseClick(picker->tileFor(5), Qt::LeftButton);
        h.settle();
        QVERIFY(BottomSheetHost::openHosts(h.shell).isEmpty());
        QCOMPARE(h.env.prefs->getString("nav_slots_v2"), std::optional<QString>("0,1,5,2"));
        QCOMPARE(barTabs(h.shell), (Tabs{0, 1, 5, 2}));
    }

    void pickerOffersOnlyAllowedTabs() {
        ShellHarness h(sessionOf("waiter"), {.shifts = openShift()});
        h.shell->showSlotPicker(3);
        auto *picker = qobject_cast<SlotPickerSheet *>(BottomSheetHost::openHosts(h.shell).first()->content());
        Tabs offered;
        for (SlotTabTile *tile : picker->tiles()) offered << tile->tab();
        // Ascending tab order, limited to what a waiter may open. Tabs already in the bar are
        // offered too, since the picker marks them instead of leaving them out.
        QCOMPARE(offered, (Tabs{0, 6, 7, 8, 10, 13}));
        QCOMPARE(picker->shownSlots(), h.shell->lastSlots());
        h.env.clock->advance(1000ms);
        QVERIFY(!saveScreen(&h.nav, "shell_slot_picker_waiter").isEmpty());
    }

    // ---- Watchers ------------------------------------------------------------------------------

    void roleChangedByTheOwnerReachesTheShell() {
        // The pushes run from ignored to effective: a row for another store, a row with the same
        // role, then a row with a new role. Just the last one may change the session and show the
        // message.
        ShellHarness h(sessionOf("cashier"), {.shifts = openShift()});
        QVERIFY(h.shell->hasRoleWatcher());
        // The join message carries the subscription itself, so the event, table and filter are
        // checked where the server would read them.
        const auto join = h.env.hub.sentWith("phx_join", kRoleTopic);
        QCOMPARE(join.size(), 1);
        const QJsonObject binding = join.first().payload.value("config").toObject().value("postgres_changes").toArray().first().toObject();
        QCOMPARE(binding.value("event").toString(), QString("UPDATE"));
        QCOMPARE(binding.value("table").toString(), QString("store_members"));
        QCOMPARE(binding.value("filter").toString(), QString("user_id=eq.user-1"));

        auto update = [&h](const QJsonObject &row) {
            h.env.hub.pushPostgresChange(kRoleTopic, QJsonObject{{"type", "UPDATE"}, {"schema", "public"},
                                                                 {"table", "store_members"}, {"record", row},
                                                                 {"old_record", QJsonObject{}}});
            h.settle();
        };
        update(QJsonObject{{"user_id", "user-1"}, {"store_id", "store-b"}, {"role", "waiter"}});
        QCOMPARE(h.env.container->read(sessionProvider)->role, QString("cashier"));
        update(QJsonObject{{"user_id", "user-1"}, {"store_id", "store-a"}, {"role", "cashier"}});
        QVERIFY(!SnackBar::current(h.shell));
        // The member's row on the server holds the new role, which the permissions are read from.
        h.env.backend->onJson(kMembers, 200, QJsonArray{QJsonObject{{"role", "waiter"}, {"is_owner", false}}});
        update(QJsonObject{{"user_id", "user-1"}, {"store_id", "store-a"}, {"role", "waiter"}});
        QCOMPARE(h.env.container->read(sessionProvider)->role, QString("waiter"));
        // The pushed row carries no store name, so the change must keep the one the session had.
        QCOMPARE(h.env.container->read(sessionProvider)->storeName, std::optional<QString>("Quán An"));
        QVERIFY(SnackBar::current(h.shell));
        QCOMPARE(SnackBar::current(h.shell)->text(), QString("🔄 Vai trò của bạn đã đổi sang: waiter"));
        // The tabs follow the new role without reopening the shell: the same six a waiter is
        // offered in pickerOffersOnlyAllowedTabs.
        QCOMPARE(sortedTabs(h.shell->allowedTabs()), (Tabs{0, 6, 7, 8, 10, 13}));
        QVERIFY(!saveScreen(&h.nav, "shell_role_changed").isEmpty());
    }

    // Same user, other store: both topic names contain the store id, so both watchers have to join
    // again under the new names.
    void storeChangeRestartsTheWatchers() {
        ShellHarness h(sessionOf("cashier"), {.shifts = openShift()});
        QCOMPARE(h.shell->shiftController().storeId(), QString("store-a"));
        SessionData other = sessionOf("cashier");
        other.storeId = QStringLiteral("store-b");
        h.env.container->notifier(sessionProvider).setSession(other);
        h.settle();
        QCOMPARE(h.shell->shiftController().storeId(), QString("store-b"));
        QVERIFY(h.env.hub.joinedTopics().contains("realtime:role_watch_user-1_store-b"));
        QVERIFY(h.env.hub.joinedTopics().contains("realtime:shift_sync_user-1_store-b"));
    }

    void resumeReconnectsTheShiftWatcher() {
        ShellHarness h(sessionOf("Thu ngân"), {.storeRoles = seededRoles(), .shifts = openShift()});
        h.setTab(1);
        // joinedTopics() lists repeated joins separately, so a reconnect raises the count for the
        // same topic by one.
        const int joins = int(h.env.hub.joinedTopics().count(kShiftTopic));
        const int asked = h.env.backend->count(kShifts);
        h.shell->didChangeAppLifecycleState(AppLogger::LifecycleState::Paused);
        h.shell->didChangeAppLifecycleState(AppLogger::LifecycleState::Resumed);
        h.settle();
        QCOMPARE(h.env.hub.joinedTopics().count(kShiftTopic), joins + 1);
        // The shift may have changed while the app was paused, so resuming also asks once more.
        QCOMPARE(h.env.backend->count(kShifts), asked + 1);
        QVERIFY(h.shell->departedTo().isEmpty());
    }

    // The server answers with no member row and names another user as the store's owner, so the
    // member has no place left there. The picker must be the sole route, with no shell beneath it
    // to go back to, and the session stays but loses its store id.
    void lostMembershipLeavesOnceForTheStorePicker() {
        ShellHarness h(sessionOf("cashier"), {.shifts = openShift(), .routeMembers = false, .open = false});
        h.env.backend->onJson(kMembers, 200, QJsonArray{});
        h.env.backend->onJson(kStores, 200, QJsonArray{QJsonObject{{"id", "store-a"}, {"owner_user_id", "owner-9"}}});
        h.openShell();
        h.env.clock->advance(500ms);  // the membership check asks twice
        h.settle();
        QCOMPARE(h.nav.currentRouteName(), QString("/store_picker"));
        QCOMPARE(h.nav.routeNames(), QStringList{"/store_picker"});
        QVERIFY(!h.env.container->read(sessionProvider)->storeId);
    }

    // A failed request is not the same as an empty answer:
    // lostMembershipLeavesOnceForTheStorePicker sends the member away on an empty list, while here
    // no answer comes and the member stays.
    void networkDownOnResumeKeepsTheMember() {
        ShellHarness h(sessionOf("cashier"), {.shifts = openShift()});
        // Installed after opening, so the opening check still gets the normal answer and the
        // failure meets the check made on resume.
        h.env.backend->failAlways(kMembers);
        h.shell->didChangeAppLifecycleState(AppLogger::LifecycleState::Hidden);
        h.shell->didChangeAppLifecycleState(AppLogger::LifecycleState::Resumed);
        h.env.clock->advance(5s);
        h.settle();
        QCOMPARE(h.nav.currentRouteName(), QString("/home"));
    }

    void revokedSessionSignsOutOnceAndLeavesForAuth() {
        // The token service is configured but holds no token: the first freshness check fails.
        ShellHarness h(sessionOf("cashier"), {.shifts = openShift(), .tokenService = true});
        h.env.clock->advance(1s);
        h.settle();
        QCOMPARE(h.nav.currentRouteName(), QString("/auth"));
        // A single entry shows that no page remains beneath to go back to.
        QCOMPARE(h.nav.routeNames(), QStringList{"/auth"});
        QVERIFY(!h.env.container->read(sessionProvider).has_value());
    }

    void revokedSessionLeavesForAuthEvenWhenSigningOutFails() {
        // Opening waits so that the failing listener and the expected message are in place before
        // the sign-out can run.
        ShellHarness h(sessionOf("cashier"), {.shifts = openShift(), .tokenService = true, .open = false});
        // Something that hears the sign-out fails: the sign-out throws after the session is gone.
        ProviderSubscription failing = h.env.container->listen(
            sessionProvider, [](const std::optional<SessionData> &, const std::optional<SessionData> &next) {
                if (!next) throw AppException(QStringLiteral("Không xoá được phiên"));
            });
        // Qt Test swallows this expected message and fails the test if it does not come, so this
        // also checks that the shell reports the exception instead of letting it escape.
        QTest::ignoreMessage(QtDebugMsg, "[MainShell] Exception: Không xoá được phiên");
        h.openShell();
        h.env.clock->advance(1s);
        h.settle();
        QCOMPARE(h.nav.currentRouteName(), QString("/auth"));
        QCOMPARE(h.nav.routeNames(), QStringList{"/auth"});
    }

    void updateCheckRunsTwoSecondsAfterOpening() {
        // Declared before the harness, so the hook's reference stays valid until the harness is
        // gone.
        int checks = 0;
        ShellHarness h(sessionOf("cashier"), {.shifts = openShift(), .open = false});
        // Installed after the harness is built, because the constructor puts in a hook of its own,
        // and before the shell opens. The steps below end at 1999 ms, 2000 ms and 12 s: nothing,
        // one check, and still one.
        MainShell::setUpdateCheck([&checks](QWidget *context) -> QCoro::Task<bool> {
            ++checks;
            Q_UNUSED(context);
            co_return false;
        });
        h.openShell();
        h.env.clock->advance(1999ms);
        QCOMPARE(checks, 0);
        h.env.clock->advance(1ms);
        QCOMPARE(checks, 1);
        h.env.clock->advance(10s);
        QCOMPARE(checks, 1);
    }

    // The shell is gone after 1 s and the clock then runs to 6 s, well past the 2 s mark, so a
    // check left pending by the closed shell would be counted. The block ends the harness before
    // the count is read, so its teardown is covered too.
    void shellClosedEarlyRunsNoUpdateCheck() {
        int checks = 0;
        {
            ShellHarness h(sessionOf("cashier"), {.shifts = openShift(), .open = false});
            MainShell::setUpdateCheck([&checks](QWidget *) -> QCoro::Task<bool> {
                ++checks;
                co_return false;
            });
            h.openShell();
            h.env.clock->advance(1s);
            // The predicate refuses to keep a route, so /home is removed and its shell goes with
            // it.
            h.nav.pushNamedAndRemoveUntil("/auth", [](const QString &) { return false; });
            h.settle();
            h.env.clock->advance(5s);
        }
        QCOMPARE(checks, 0);
    }
};

// The generated main() makes the QApplication that the widgets need. The .moc include after it
// supplies the meta-object code for a Q_OBJECT class declared in a .cpp file.
QTEST_MAIN(TestMainShell)
#include "test_main_shell.moc"
