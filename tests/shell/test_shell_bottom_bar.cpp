/*
 * Checks the outline of the bottom bar, the press behaviour of one slot and the layout of the
 * whole bar. The outline tests work on bare rectangles, while the widget tests run on a test clock
 * that moves only when advanced, so animation and long-press limits can be checked to the
 * millisecond. The bar test finally saves a picture of the widget.
 */
#include <QtTest>

#include "shell/shell_bottom_bar.h"
#include "core/providers/shell_tabs.h"
#include "core/theme/app_theme.h"
#include "tests/support/widgets/save_screen.h"

using namespace std::chrono_literals;

class TestShellBottomBar : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        installTheme();
    }

    void archRisesUnderTheCentreButton() {
        // The 80-point button grown by the notch margin of 6 is 92 wide: w = 58, the arch runs
        // from cx - 78 to cx + 78 and its top is 16 above the bar.
        const QRectF host(0, 100, 400, 72);
        // Centred on the middle of the bar's top edge, at (200, 100), so half of the button stands
        // above the bar.
        const QRectF guest(200 - 46, 100 - 46, 92, 92);
        const QPainterPath path = ArchNotchedShape::getOuterPath(host, guest);
        // boundingRect() measures the curves themselves; controlPointRect() would also count
        // control points lying outside the outline.
        const QRectF bounds = path.boundingRect();
        QCOMPARE(bounds.top(), 84.0);
        QCOMPARE(bounds.bottom(), 172.0);
        QVERIFY(path.contains(QPointF(200, 86)));    // under the arch's top
        QVERIFY(!path.contains(QPointF(200, 83)));
        QVERIFY(!path.contains(QPointF(121, 99)));   // just outside the arch's start
        QVERIFY(!path.contains(QPointF(279, 99)));
        QVERIFY(path.contains(QPointF(124, 101)));
        QVERIFY(!path.contains(QPointF(1, 101)));    // rounded top corners
        QVERIFY(path.contains(QPointF(1, 171)));     // square bottom corners
        QVERIFY(path.contains(QPointF(399, 171)));
        // The first and last points of the arch's curves lie on the top edge.
        bool sawStart = false, sawEnd = false;
        // contains() cannot tell where a curve begins, so the path's elements are searched for the
        // exact points 200 - 78 = 122 and 200 + 78 = 278.
        for (int i = 0; i < path.elementCount(); ++i) {
            const QPainterPath::Element e = path.elementAt(i);
            if (qFuzzyCompare(e.x, 122.0) && qFuzzyCompare(e.y, 100.0)) sawStart = true;
            if (qFuzzyCompare(e.x, 278.0) && qFuzzyCompare(e.y, 100.0)) sawEnd = true;
        }
        QVERIFY(sawStart && sawEnd);
    }

    void noGuestOrNoOverlapIsAPlainBar_data() {
        QTest::addColumn<bool>("withGuest");
        QTest::newRow("no guest") << false;
        QTest::newRow("guest far above") << true;
    }
    void noGuestOrNoOverlapIsAPlainBar() {
        QFETCH(bool, withGuest);
        const QRectF host(0, 100, 400, 72);
        std::optional<QRectF> guest;
        // Ends at y = 92, 8 points above the bar's top edge, so the two rectangles do not meet.
        if (withGuest) guest = QRectF(154, 0, 92, 92);
        const QPainterPath path = ArchNotchedShape::getOuterPath(host, guest);
        QCOMPARE(path.boundingRect(), host);
        QVERIFY(path.contains(QPointF(200, 101)));
        QVERIFY(!path.contains(QPointF(1, 101)));
    }

    void tapAndLongPress() {
        ScopedTestClock clock;
        int taps = 0, longPresses = 0;
        NavSlotItem item(5, false, [&] { ++taps; }, [&] { ++longPresses; });
        item.resize(80, 72);
        item.show();
        // Press and release come with no time between them on the test clock, which makes this a
        // tap.
        QTest::mouseClick(&item, Qt::LeftButton);
        QCOMPARE(taps, 1);
        QTest::mousePress(&item, Qt::LeftButton);
        QCOMPARE(item.pressScale(), 1.0);
        clock->advance(100ms);
        QCOMPARE(item.pressScale(), 0.8);
        // Brings the hold to 499 ms, one short of the limit; the next millisecond completes 500
        // and fires the long press while the button is still down.
        clock->advance(399ms);
        QCOMPARE(longPresses, 0);
        clock->advance(1ms);
        QCOMPARE(longPresses, 1);
        QTest::mouseRelease(&item, Qt::LeftButton);
        // The release that ends a long press must not count as a second tap.
        QCOMPARE(taps, 1);
        clock->advance(200ms);
        QCOMPARE(item.pressScale(), 1.0);
    }

    void activeSlotTurnsOrangeOver250ms() {
        ScopedTestClock clock;
        NavSlotItem item(1, false, {}, {});
        QCOMPARE(item.activeShare(), 0.0);
        item.setState(1, true);
        QCOMPARE(item.activeShare(), 0.0);
        clock->advance(125ms);
        // Halfway through the time the share is already above one half, so the change has to start
        // fast and slow down; a linear one would give exactly 0.5 and fail.
        QVERIFY(item.activeShare() > 0.5 && item.activeShare() < 1.0);
        clock->advance(125ms);
        QCOMPARE(item.activeShare(), 1.0);
    }

    void barPlacesFourSlotsAroundTheGap() {
        ScopedTestClock clock;
        QList<int> tapped, pressed;
        ShellBottomBar bar([&](int tab) { tapped << tab; }, [&](int slot) { pressed << slot; });
        bar.resize(420, 88);
        bar.setSlots({0, 1, 7, 2}, 7);
        bar.setGuest(QRectF(170, -24, 80, 80));
        const auto items = bar.items();
        // The gap for the centre button takes 96 of the 420 points, leaving 324 / 4 = 81 for each
        // slot. The 72-point items sit at the bottom of the 88-point bar, hence y = 16.
        QCOMPARE(items.at(0)->geometry(), QRect(0, 16, 81, 72));
        QCOMPARE(items.at(1)->geometry(), QRect(81, 16, 81, 72));
        QCOMPARE(items.at(2)->geometry().left(), 162 + 96);
        // QRect::right() is left + width - 1, so 339 + 81 - 1 = 419 means flush with the bar's
        // edge.
        QCOMPARE(items.at(3)->geometry().right(), 419);
        QVERIFY(items.at(2)->isActive());
        QTest::mouseClick(items.at(3), Qt::LeftButton);
        // A tap reports the tab shown in the slot, here 2, while a long press reports the slot's
        // index, here 3.
        QCOMPARE(tapped, QList<int>{2});
        QTest::mousePress(items.at(3), Qt::LeftButton);
        clock->advance(500ms);
        QTest::mouseRelease(items.at(3), Qt::LeftButton);
        QCOMPARE(pressed, QList<int>{3});
        // Lets the release animation run out so that the saved picture shows the bar at rest.
        clock->advance(300ms);
        QVERIFY(!saveScreen(&bar, "shell_bottom_bar").isEmpty());
    }
};

QTEST_MAIN(TestShellBottomBar)
#include "test_shell_bottom_bar.moc"
