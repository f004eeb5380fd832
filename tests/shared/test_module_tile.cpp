/*
 * Checks a module tile's gestures and motions, its colour and ripple arithmetic, and the band that
 * a scrim shows over a scrolled page. The widget tests run on a test clock: they send an event or
 * start a motion, advance the clock, then read the state the widget reports. Where the exact
 * millisecond matters the clock is moved directly; elsewhere it goes in frame-sized steps with
 * events handled in between. The ripple and colour tests call static functions and need neither a
 * window nor a clock.
 */
#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <cmath>
#include <limits>

#include "core/clock/clock.h"
#include "shared/widgets/status_bar_scrim.h"
#include "shared/widgets/module_tile.h"
#include "tests/support/widgets/save_screen.h"

using namespace std::chrono_literals;

namespace {

ModuleTileData reportTile() {
    return ModuleTileData{"report", "Báo cáo", "Phân tích KPI", "bar_chart", QColor(0x25, 0x63, 0xEB), std::nullopt,
                          "/report", 1};
}

// Moves the clock by exactly the given time in slices of at most 16 ms, handling events after each
// so that animations advance frame by frame. For 95 ms that is five slices of 16 and a last one of
// 15.
void step(ScopedTestClock &clock, std::chrono::milliseconds by) {
    for (auto left = by; left.count() > 0; left -= std::min(left, 16ms)) {
        clock->advance(std::min(left, std::chrono::milliseconds(16)));
        QCoreApplication::processEvents();
    }
}

struct TileHost {
    // Members are built in the order they are declared, so the clock is in place and the window
    // exists before the tile is made as its child. The window then deletes the tile.
    TileHost(bool editing = false) : tile(new ModuleTile(reportTile(), editing, true, &window)) {
        loadTestFonts();
        window.resize(420, 300);
        tile->setGeometry(20, 20, 200, 200);
        window.show();
        QCoreApplication::processEvents();
    }
    ScopedTestClock clock;
    QWidget window;
    ModuleTile *tile;
};

}  // namespace

class TestModuleTile : public QObject {
    Q_OBJECT

private slots:
    void aTapOpensOnce160msLater() {
        TileHost host;
        QSignalSpy tapped(host.tile, &ModuleTile::tapped);
        QTest::mousePress(host.tile, Qt::LeftButton, {}, QPoint(100, 100));
        QVERIFY(host.tile->isPressed());
        QTest::mouseRelease(host.tile, Qt::LeftButton, {}, QPoint(100, 100));
        // The delay is pinned from both sides: nothing at 159 ms after the release, the signal at
        // 160.
        host.clock->advance(159ms);
        QCOMPARE(tapped.count(), 0);
        host.clock->advance(1ms);
        QCOMPARE(tapped.count(), 1);
        // Well past the delay, to show that the signal does not repeat and that the tile has come
        // back to its resting size.
        step(host.clock, 500ms);
        QCOMPARE(tapped.count(), 1);
        QVERIFY(!host.tile->isPressed());
        QCOMPARE(host.tile->scale(), 1.0);
    }

    // A tile added back grows from 0.6, fades in over 250 ms and rises into place over 380 ms.
    void anAddedTileComesIn() {
        // The checks fall at 125, 250, 380 and 500 ms: halfway through the fade, its end, the end
        // of the rise, and last the scale, which is given the longest to settle.
        TileHost host;
        const double resting = host.tile->scale();
        host.tile->playEntrance();
        QVERIFY(std::abs(host.tile->scale() - 0.6 * resting) < 0.01);
        QCOMPARE(host.tile->opacity(), 0.0);
        // The tile starts lower by a fifth of its face's height, and sinks back to 0 as it rises.
        QVERIFY(std::abs(host.tile->sink() - 0.2 * host.tile->faceRect().height()) < 0.5);
        step(host.clock, 125ms);
        QVERIFY2(host.tile->opacity() > 0.3 && host.tile->opacity() < 0.7, qPrintable(QString::number(host.tile->opacity())));
        QVERIFY(host.tile->sink() > 0);
        step(host.clock, 125ms);
        QCOMPARE(host.tile->opacity(), 1.0);
        step(host.clock, 130ms);
        QCOMPARE(host.tile->sink(), 0.0);
        step(host.clock, 120ms);
        QVERIFY(std::abs(host.tile->scale() - resting) < 0.001);
    }

    void aCancelledGestureDoesNothing() {
        TileHost host;
        QSignalSpy tapped(host.tile, &ModuleTile::tapped);
        QTest::mousePress(host.tile, Qt::LeftButton, {}, QPoint(100, 100));
        // The tile is 200 wide, so x = 400 is well outside it. The event says that the left button
        // is still held, which makes it a drag and not a hover.
        QMouseEvent move(QEvent::MouseMove, QPointF(400, 100), host.tile->mapToGlobal(QPointF(400, 100)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(host.tile, &move);
        QVERIFY(!host.tile->isPressed());
        QTest::mouseRelease(host.tile, Qt::LeftButton, {}, QPoint(400, 100));
        // Longer than the 160 ms delay of a tap, so a late signal would be caught as well.
        step(host.clock, 600ms);
        QCOMPARE(tapped.count(), 0);
        QCOMPARE(host.tile->scale(), 1.0);
    }

    void inEditModeOnlyTheBadgeReacts() {
        TileHost host(true);
        QSignalSpy tapped(host.tile, &ModuleTile::tapped);
        QSignalSpy remove(host.tile, &ModuleTile::removeRequested);
        QTest::mouseClick(host.tile, Qt::LeftButton, {}, QPoint(100, 100));
        // The wait outlasts the tap delay, so a tap on the face is shown to be dropped and not
        // just pending.
        step(host.clock, 400ms);
        QCOMPARE(tapped.count(), 0);
        QCOMPARE(remove.count(), 0);
        QTest::mouseClick(host.tile, Qt::LeftButton, {}, host.tile->removeBadgeRect().center().toPoint());
        // The badge answers on the click itself, with no clock step in between.
        QCOMPARE(remove.count(), 1);
        QCOMPARE(tapped.count(), 0);
        // In edit mode the tile rests at 0.92 instead of 1.0.
        QCOMPARE(host.tile->scale(), 0.92);
    }

    void jiggleAlternatesByIndex() {
        TileHost host;
        // Same data as the first tile: the third argument alone makes it odd. It is added after
        // the window was shown and so stays hidden, yet its jiggle has to run.
        auto *odd = new ModuleTile(reportTile(), false, false, &host.window);
        host.tile->setEditing(true);
        odd->setEditing(true);
        step(host.clock, 95ms);  // a quarter cycle: t = 0.25 for even tiles, 0.75 for odd ones
        QVERIFY(std::abs(host.tile->jiggleValue() - 0.25) < 0.03);
        QVERIFY(std::abs(odd->jiggleValue() - 0.75) < 0.03);
        QVERIFY(host.tile->rotation() > 0.045);
        QVERIFY(odd->rotation() > 0.045);  // sin(1.5π) < 0, negated
    }

    void leavingEditModeComesToRest_data() {
        QTest::addColumn<int>("atMs");
        QTest::addColumn<double>("t");
        QTest::addColumn<double>("towards");
        // A full cycle is 380 ms, so 266 ms is 0.7 of it and 114 ms is 0.3. The tile goes on to
        // whichever end of the cycle is nearer.
        QTest::newRow("t = 0.7 goes on to 1.0") << 266 << 0.7 << 1.0;
        QTest::newRow("t = 0.3 goes back to 0.0") << 114 << 0.3 << 0.0;
    }
    void leavingEditModeComesToRest() {
        QFETCH(int, atMs);
        QFETCH(double, t);
        QFETCH(double, towards);
        TileHost host;
        host.tile->setEditing(true);
        step(host.clock, std::chrono::milliseconds(atMs));
        QVERIFY(std::abs(host.tile->jiggleValue() - t) < 0.03);
        host.tile->setEditing(false);
        step(host.clock, 96ms);
        const double midway = host.tile->jiggleValue();
        // Partway through the value must have moved towards its end without having jumped there.
        QVERIFY2(towards > t ? midway > t && midway < 1.0 : midway < t && midway > 0.0, qPrintable(QString::number(midway)));
        step(host.clock, 150ms);
        // Both rows finish at 0.0: the end of a cycle is the same pose as its start, so a run up
        // to 1.0 is put back to 0.
        QCOMPARE(host.tile->jiggleValue(), 0.0);
        QCOMPARE(host.tile->rotation(), 0.0);
        QCOMPARE(host.tile->scale(), 1.0);
    }

    void ripple() {
        const QSizeF size(200, 160);
        QVERIFY(!ModuleTile::rippleAt(0.0, QPointF(10, 10), size));
        const auto inf = std::numeric_limits<double>::infinity();
        // A press point that is not finite is replaced whole by the centre, its usable y of 3
        // included. At half progress the radius is 85 and the opacity 0.175.
        const auto fromCentre = ModuleTile::rippleAt(0.5, QPointF(inf, 3), size);
        QVERIFY(fromCentre);
        QCOMPARE(fromCentre->center, QPointF(100, 80));
        QCOMPARE(fromCentre->radius, 200 * 0.85 * 0.5);
        QCOMPARE(fromCentre->opacity, 0.35 * 0.5);
        const auto done = ModuleTile::rippleAt(1.0, QPointF(10, 20), size);
        QCOMPARE(done->center, QPointF(10, 20));
        // At full progress there is still a ripple to read, but it has faded out completely.
        QCOMPARE(done->opacity, 0.0);
    }

    void faceColours() {
        const QColor base(0x25, 0x63, 0xEB);
        const QColor light = ModuleTile::lighten(base).toHsl();
        const QColor dark = ModuleTile::darken(base).toHsl();
        // The lightness of this blue is about 0.53, so the lighter face comes to about 0.75 and
        // the darker one to 0.35. The tolerance absorbs the rounding of colour conversion.
        QVERIFY(std::abs(light.lightnessF() - std::min(1.0f, base.toHsl().lightnessF() + 0.22f)) < 0.01);
        QVERIFY(std::abs(dark.lightnessF() - (base.toHsl().lightnessF() - 0.18f)) < 0.01);
        // White is already at the top, so the added 0.22 is capped at 1.
        QCOMPARE(ModuleTile::lighten(Qt::white).lightnessF(), 1.0f);
    }

    void scrimShowsOnlyForThePagesOwnVerticalScroll() {
        ScopedTestClock clock;
        auto *scroll = new QScrollArea;
        auto *content = new QWidget;
        // Larger than the 400 by 600 scrim in both directions, so the page can scroll sideways as
        // well as down.
        content->setMinimumSize(900, 2000);
        auto *column = new QVBoxLayout(content);
        auto *nested = new QScrollArea(content);
        auto *nestedContent = new QWidget;
        nestedContent->setMinimumSize(100, 2000);
        nested->setWidget(nestedContent);
        nested->setFixedSize(200, 200);
        column->addWidget(nested);
        scroll->setWidget(content);
        StatusBarScrim scrim(QColor(0x1E, 0x1C, 0x5E), scroll);
        scrim.resize(400, 600);
        scrim.setTopInset(24);
        scrim.show();
        QCoreApplication::processEvents();
        QCOMPARE(scrim.bandOpacity(), 0.0);
        QVERIFY(scrim.band()->isVisible());
        // The band lies over the page, so it has to let taps through to what is beneath it.
        QVERIFY(scrim.band()->testAttribute(Qt::WA_TransparentForMouseEvents));

        // Sideways scrolling and a list scrolling inside the page both leave the page's top in
        // place, so neither may bring up the band.
        scroll->horizontalScrollBar()->setValue(50);
        nested->verticalScrollBar()->setValue(300);
        QVERIFY(!scrim.isScrolled());
        QCOMPARE(scrim.bandOpacity(), 0.0);

        // A single pixel is enough to count as scrolled; the band then fades in over the next 150
        // ms.
        scroll->verticalScrollBar()->setValue(1);
        QVERIFY(scrim.isScrolled());
        step(clock, 150ms);
        QCOMPARE(scrim.bandOpacity(), 1.0);
        QCOMPARE(scrim.band()->geometry(), QRect(0, 0, 400, 24));

        scroll->verticalScrollBar()->setValue(0);
        step(clock, 150ms);
        QCOMPARE(scrim.bandOpacity(), 0.0);

        // With no inset there is nothing to cover, so the band stays hidden however far the page
        // is scrolled.
        scrim.setTopInset(0);
        scroll->verticalScrollBar()->setValue(40);
        step(clock, 150ms);
        QVERIFY(!scrim.band()->isVisible());
        QCOMPARE(scrim.bandOpacity(), 0.0);
    }
};

QTEST_MAIN(TestModuleTile)
#include "test_module_tile.moc"
