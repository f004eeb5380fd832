// The "Kho Chuyên Nghiệp" frame as a person meets it: the side panel appears only past 700 px,
// a tab change moves the panel's mark once the pages have slid, the back button leaves for the
// home tab, and the header's pages come and go without disturbing the tab shown.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <cmath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <QtTest>

#include "core/clock/clock.h"
#include "core/providers/app_providers.h"
#include "modules/kho_chuyen_nghiep/screens/kho_chuyen_nghiep_screen.h"
#include "platform/haptics.h"
#include "tests/support/session/memory_root.h"
#include "tests/support/widgets/press.h"
#include "tests/support/widgets/save_screen.h"

using namespace std::chrono_literals;

// Drives the screen through real mouse events and a hand-moved clock, then reads the result back
// from its tab bar, side panel and pages. Each case builds its own World, so no tab, provider
// value or clock time carries over to the next. A gesture helper may return with a slide still
// under way; finishSlide() has to run before a case checks where the pages came to rest. Cases
// that care how often the panel's mark moved record its signal as well as its final value.
class TestKhoProScreen : public QObject {
    Q_OBJECT

    struct World {
        // Members are built in this order and destroyed in reverse: the clock is in place before
        // the screen exists, and the window takes the screen down while the providers it was given
        // are still alive.
        ScopedTestClock clock;
        MemoryRoot root;
        QWidget window;
        // Owned by the window as its child, so World never deletes it. A case that deletes it by
        // hand must put a new one here before using the helpers again.
        KhoProScreen *screen = nullptr;
        // The screen is a child before the window is shown, so it becomes visible together with
        // the window and needs no show() of its own.
        explicit World(int width) {
            window.resize(width, 760);
            screen = new KhoProScreen(root.providers, &window);
            screen->setGeometry(window.rect());
            window.show();
            settlePendingEvents();
        }
        // No layout ties the screen to the window, so its geometry has to be set again after the
        // window changes size.
        void resize(int width) {
            window.resize(width, 760);
            screen->setGeometry(window.rect());
            settlePendingEvents();
        }
        // Returns with the slide to the new tab possibly still running; call finishSlide() before
        // checking the settled state.
        void tapTab(int index) {
            QTabBar *bar = screen->tabBar();
            QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(index).center());
            settlePendingEvents();
        }
        QWidget *pageArea() const { return screen->findChild<QWidget *>("khoProPageArea"); }
        // The finger held at `inArea` of the pages, told to the widget it pressed (which may have slid).
        void moveTo(QWidget *target, QPointF inArea) {
            QWidget *area = pageArea();
            // Mapped afresh on each move because the pressed widget slides along with its page:
            // the same point of the area is a different local point after each step.
            const QPointF local = QPointF(target->mapFrom(area, inArea.toPoint()));
            // Qt describes a move with a held button this way: no button caused the event, while
            // the left one is listed among those down.
            QMouseEvent move(QEvent::MouseMove, local, area->mapToGlobal(inArea), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(target, &move);
        }
        // A finger drawn `dx` across the middle of the pages over `ms`, then lifted.
        void drag(int dx, std::chrono::milliseconds ms, QWidget *on = nullptr) {
            // Takes the centre of `on` when given, otherwise the middle of the page area. Either
            // way the path is measured in the area's coordinates, which stay still while the pages
            // slide.
            QWidget *area = pageArea();
            const QPoint start = on ? on->mapTo(area, on->rect().center()) : area->rect().center();
            QWidget *target = on ? on : area->childAt(start);
            // childAt() gives null where no child covers the point; the area itself then takes the
            // press.
            if (!target) target = area;
            const QPoint local = target->mapFrom(area, start);
            QTest::mousePress(target, Qt::LeftButton, Qt::NoModifier, local);
            const int steps = 8;
            for (int i = 1; i <= steps; ++i) {
                // The clock moves before each step, so the distance and `ms` together set the
                // finger's speed. The division is in whole milliseconds: 500 ms over 8 steps is 62
                // ms each, 496 ms in total.
                clock->advance(ms / steps);
                moveTo(target, QPointF(start) + QPointF(double(dx) * i / steps, 0));
            }
            // Lifted at the point of the last move, mapped again because the target has moved
            // since the press.
            QTest::mouseRelease(target, Qt::LeftButton, Qt::NoModifier, target->mapFrom(area, start + QPoint(dx, 0)));
            settlePendingEvents();
        }
        void finishSlide() {
            // Stops after 40 ticks of 16 ms, 640 ms in all, so a slide that never ends fails the
            // checks that follow and does not hang the run.
            for (int i = 0; i < 40 && screen->isAnimating(); ++i) clock->advance(16ms);
            clock->advance(16ms);
            settlePendingEvents();
        }
    };

private slots:
    void initTestCase() { installTheme(); }

    void tabsInTheirOrder() {
        World w(1024);
        const QStringList labels{"Tổng quan", "Nguyên liệu", "Công thức", "Sản xuất", "Báo cáo"};
        QCOMPARE(w.screen->tabBar()->count(), 5);
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(w.screen->tabBar()->tabText(i), labels.at(i));
            QCOMPARE(w.screen->sidePanel()->row(i)->findChild<QLabel *>("panelRowTitle")->text(), labels.at(i));
            QVERIFY(w.screen->page(i));
        }
        QCOMPARE(w.screen->sidePanel()->row(3)->findChild<QLabel *>("panelRowDescription")->text(),
                 QString("Lệnh sản xuất & chế biến"));
        QCOMPARE(w.screen->countAction()->toolTip(), QString("Kiểm kê kho"));
        QCOMPARE(w.screen->wasteAction()->toolTip(), QString("Ghi hao hụt"));
        QVERIFY(w.screen->findChild<QLabel *>("khoProSubtitle")->isVisible());
        QCOMPARE(w.screen->findChild<QLabel *>("khoProSubtitle")->text(), QString("Định lượng & giá vốn nhà hàng"));
        QCOMPARE(w.screen->selectedIndex(), 0);
        QVERIFY(w.screen->page(0)->isVisible());
        // The other pages exist from the start, as the loop above shows, but stay hidden until
        // their tab is chosen.
        for (int i = 1; i < 5; ++i) QVERIFY(!w.screen->page(i)->isVisible());
    }

    void tabsPanelAndActionsShowTheirNamedIcons() {
        World w(1024);
        const QStringList icons{"dashboard", "egg", "menu_book", "precision_manufacturing", "bar_chart"};
        for (int i = 0; i < 5; ++i) {
            // Compares the icon names kept in the tab data and in the iconName property, not the
            // painted picture.
            QCOMPARE(w.screen->tabBar()->tabData(i).toString(), icons.at(i));
            QCOMPARE(w.screen->sidePanel()->row(i)->findChild<QLabel *>("panelRowIcon")->property("iconName").toString(), icons.at(i));
        }
        QCOMPARE(w.screen->backButton()->property("iconName").toString(), QString("arrow_back"));
        QCOMPARE(w.screen->countAction()->property("iconName").toString(), QString("checklist"));
        QCOMPARE(w.screen->wasteAction()->property("iconName").toString(), QString("delete_sweep"));
    }

    void panelFromWidth_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("panel");
        // These two rows pin the breakpoint: 700 itself still has no panel, and one pixel more
        // brings it in.
        QTest::newRow("700: none") << 700 << false;
        QTest::newRow("701: panel") << 701 << true;
        QTest::newRow("phone") << 420 << false;
        QTest::newRow("desktop") << 1280 << true;
    }
    void panelFromWidth() {
        QFETCH(int, width);
        QFETCH(bool, panel);
        World w(width);
        QCOMPARE(w.screen->sidePanel()->isVisible(), panel);
        if (panel) {
            QCOMPARE(w.screen->sidePanel()->width(), 280);
            // The panel takes its 280 px out of the pages: at 701 the page is left with 421, at
            // 1280 with 1000.
            QCOMPARE(w.screen->page(0)->width(), width - 280);
        } else {
            QCOMPARE(w.screen->page(0)->width(), width);
        }
        if (width == 700 || width == 701) saveScreen(&w.window, QStringLiteral("kho_pro_frame_%1").arg(width));
    }

    // Crossing 700 keeps the tab and puts the panel in or out at once.
    void crossingTheBreakpointKeepsTheTab() {
        // Starts at the narrowest width that has a panel, so losing one pixel is enough to cross.
        World w(701);
        w.tapTab(2);
        w.finishSlide();
        w.resize(700);
        QVERIFY(!w.screen->sidePanel()->isVisible());
        QCOMPARE(w.screen->selectedIndex(), 2);
        QVERIFY(w.screen->page(2)->isVisible());
        QCOMPARE(w.screen->page(2)->width(), 700);
        w.resize(900);
        QVERIFY(w.screen->sidePanel()->isVisible());
        // The panel was hidden in between, yet comes back with its mark on the tab shown.
        QCOMPARE(w.screen->sidePanel()->selected(), 2);
    }

    // From "Tổng quan" to "Báo cáo": the mark goes straight from row 0 to row 4 after the slide.
    void highlightMovesOnceTheSlideEnds() {
        World w(1024);
        QList<int> marks;
        // Collects each change of the mark, so the later comparison with {4} also rules out stops
        // at rows 1, 2 and 3 on the way.
        connect(w.screen->sidePanel(), &KhoProRightPanel::selectedChanged, this, [&](int i) { marks << i; });
        w.tapTab(4);
        QVERIFY(w.screen->isAnimating());
        // Far enough in for both pages to be on view, too early for the slide to have ended, so
        // the mark must still be on row 0.
        w.clock->advance(100ms);
        settlePendingEvents();
        QCOMPARE(w.screen->sidePanel()->selected(), 0);
        QVERIFY(w.screen->page(0)->isVisible() && w.screen->page(4)->isVisible());
        w.finishSlide();
        QCOMPARE(marks, QList<int>{4});
        QCOMPARE(w.screen->selectedIndex(), 4);
        QVERIFY(!w.screen->page(0)->isVisible());
        // The page must fill its parent exactly, with no offset left over from the slide.
        QCOMPARE(w.screen->page(4)->geometry(), w.screen->page(4)->parentWidget()->rect());
        saveScreen(&w.window, QStringLiteral("kho_pro_frame_reports_tab"));
    }

    void backLeavesForHome() {
        World w(1024);
        QList<HapticFeedback> felt;
        Haptics::setListenerForTests([&](HapticFeedback f) { felt << f; });
        // Set to something other than home first, so that reading 0 afterwards can only come from
        // the press.
        w.root.providers.notifier(navTabProvider).set(11);
        PRESS(w.screen->backButton());
        // Removed before the checks: a failing QCOMPARE returns at once and would leave the
        // listener holding a reference to a list that no longer exists.
        Haptics::setListenerForTests({});
        QCOMPARE(w.root.providers.read(navTabProvider), 0);
        QCOMPARE(felt, QList<HapticFeedback>{HapticFeedback::LightImpact});
    }

    // A new screen (the shell builds one per visit) opens on the first tab.
    void newVisitOpensOnOverview() {
        World w(1024);
        w.tapTab(3);
        w.finishSlide();
        QCOMPARE(w.screen->selectedIndex(), 3);
        delete w.screen;
        // Built on the same providers as the screen just deleted, so opening on tab 0 shows that
        // the chosen tab went with the old screen.
        w.screen = new KhoProScreen(w.root.providers, &w.window);
        w.screen->setGeometry(w.window.rect());
        // A child added to a window already on show stays hidden until shown itself.
        w.screen->show();
        settlePendingEvents();
        QCOMPARE(w.screen->selectedIndex(), 0);
        QCOMPARE(w.screen->tabBar()->currentIndex(), 0);
        QCOMPARE(w.screen->sidePanel()->selected(), 0);
    }

    // A swipe on the pages, as a finger draws it: past half the width, or a quick flick past
    // 48 px, settles on the neighbour; less slides back; there is nothing before the first tab.
    void swipeBetweenTabs_data() {
        QTest::addColumn<int>("startTab");
        QTest::addColumn<double>("share");  // of the page width, negative to the left
        QTest::addColumn<int>("ms");
        QTest::addColumn<int>("endTab");
        QTest::newRow("left past half") << 0 << -0.6 << 500 << 1;
        QTest::newRow("left, a third, slowly: back") << 0 << -0.33 << 500 << 0;
        // The share is written as a fraction of 744 (1024 less the 280 px panel) to come out at 80
        // px. The row after it draws the same distance in 600 ms, so speed alone decides between
        // them.
        QTest::newRow("quick flick of 80 px") << 0 << -80.0 / 744 << 120 << 1;
        QTest::newRow("slow 80 px: back") << 0 << -80.0 / 744 << 600 << 0;
        QTest::newRow("right from the first: nothing") << 0 << 0.7 << 500 << 0;
        QTest::newRow("right past half") << 2 << 0.6 << 500 << 1;
        QTest::newRow("left from the last: nothing") << 4 << -0.7 << 500 << 4;
    }
    void swipeBetweenTabs() {
        QFETCH(int, startTab);
        QFETCH(double, share);
        QFETCH(int, ms);
        QFETCH(int, endTab);
        World w(1024);
        if (startTab != 0) {
            w.tapTab(startTab);
            w.finishSlide();
        }
        // Connected after the starting tab has settled, so the list holds just what the swipe
        // causes.
        QList<int> marks;
        connect(w.screen->sidePanel(), &KhoProRightPanel::selectedChanged, this, [&](int i) { marks << i; });
        const int width = w.pageArea()->width();
        QCOMPARE(width, 1024 - 280);
        // Rounded, because a product such as -80.0 / 744 * 744 may land a hair short of 80 and a
        // plain cast would cut it to 79. For -0.6 it gives -446, past the half at 372.
        w.drag(int(std::lround(share * width)), std::chrono::milliseconds(ms));
        w.finishSlide();
        QCOMPARE(w.screen->selectedIndex(), endTab);
        QCOMPARE(w.screen->tabBar()->currentIndex(), endTab);
        QCOMPARE(w.screen->sidePanel()->selected(), endTab);
        // A swipe that slides back must not touch the mark at all; announcing the same tab again
        // would fail here too.
        QCOMPARE(marks, endTab == startTab ? QList<int>{} : QList<int>{endTab});
        for (int i = 0; i < 5; ++i) QCOMPARE(w.screen->page(i)->isVisible(), i == endTab);
        QCOMPARE(w.screen->page(endTab)->geometry(), w.pageArea()->rect());
    }

    // While the finger is down the two pages follow it side by side.
    void pagesFollowTheFinger() {
        World w(1024);
        QWidget *area = w.pageArea();
        const QPoint mid = area->rect().center();
        QWidget *target = area->childAt(mid);
        QVERIFY(target);

        const QPoint local = target->mapFrom(area, mid);
        QTest::mousePress(target, Qt::LeftButton, Qt::NoModifier, local);
        // Each offset is counted from the starting point, not from the previous move, so the
        // finger ends 200 px left of where it pressed.
        for (int dx : {-20, -100, -200}) w.moveTo(target, QPointF(mid) + QPointF(dx, 0));
        settlePendingEvents();
        QCOMPARE(w.screen->page(0)->x(), -200);
        // The neighbour sits right against the moving page: 744 - 200 puts its left edge at 544.
        // The selected tab is still 0, since nothing is decided before the finger lifts.
        QCOMPARE(w.screen->page(1)->x(), area->width() - 200);
        QVERIFY(w.screen->page(1)->isVisible());
        QCOMPARE(w.screen->selectedIndex(), 0);
        saveScreen(&w.window, QStringLiteral("kho_pro_frame_swiping"));
        // Held a while and let go short of half the width: back.
        w.clock->advance(400ms);
        // 200 px is well past the 48 px of a flick but short of the half at 372, so the 400 ms of
        // rest are what make the pages go back.
        QTest::mouseRelease(target, Qt::LeftButton, Qt::NoModifier, target->mapFrom(area, mid + QPoint(-200, 0)));
        w.finishSlide();
        QCOMPARE(w.screen->selectedIndex(), 0);
        QCOMPARE(w.screen->page(0)->geometry(), area->rect());
    }

    // A drag that starts on a button swaps the page and presses nothing; a tap on it still works.
    void aDragIsNotATap() {
        World w(1024);
        auto *action = w.screen->page(0)->findChild<QPushButton *>("todaySectionAction");
        QVERIFY(action);
        QSignalSpy clicked(action, &QPushButton::clicked);
        // The press lands in the middle of the button, and 500 px is past half the width, so the
        // page must change even though the button got the press.
        w.drag(-500, 400ms, action);
        w.finishSlide();
        QCOMPARE(w.screen->selectedIndex(), 1);
        QCOMPARE(clicked.count(), 0);
        // The button must also have let go of its pressed look, although the release brought no
        // click.
        QVERIFY(!action->isDown());
    }

    // Text being selected in a field is the field's own drag.
    void aDragInASearchFieldStaysInIt() {
        World w(1024);
        w.tapTab(1);
        w.finishSlide();
        auto *search = w.screen->page(1)->findChild<QLineEdit *>("ingredientSearch");
        QVERIFY(search);
        // The same drag that changes the page when started on a button; here the tab must stay at
        // 1.
        w.drag(-500, 400ms, search);
        w.finishSlide();
        QCOMPARE(w.screen->selectedIndex(), 1);
    }

    // The header's two pages open over the window; closing one shows the same tab as before.
    void countAndWastePagesReturnToTheTab_data() {
        QTest::addColumn<bool>("count");
        QTest::newRow("count") << true;
        QTest::newRow("waste") << false;
    }
    void countAndWastePagesReturnToTheTab() {
        QFETCH(bool, count);
        World w(1024);
        w.tapTab(1);
        w.finishSlide();
        PRESS(count ? w.screen->countAction() : w.screen->wasteAction());
        settlePendingEvents();
        QWidget *page = w.window.findChild<QWidget *>(count ? "stockCountScreen" : "stockWasteScreen");
        QVERIFY(page && page->isVisible());
        // The page covers the whole window, side panel included, not just the area of the tab
        // pages.
        QCOMPARE(page->geometry(), w.window.rect());
        auto *back = page->findChild<QToolButton *>("backButton");
        QVERIFY(back);
        PRESS(back);
        // Objects given to deleteLater() wait for their own event; delivering it here makes sure a
        // closed page is really gone before the lookup by name. `page` and `back` must not be used
        // after this.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        settlePendingEvents();
        QVERIFY(!w.window.findChild<QWidget *>(count ? "stockCountScreen" : "stockWasteScreen"));
        QCOMPARE(w.screen->selectedIndex(), 1);
        QVERIFY(w.screen->page(1)->isVisible());
    }
};

QTEST_MAIN(TestKhoProScreen)
#include "test_kho_pro_screen.moc"
