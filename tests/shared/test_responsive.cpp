/*
 * Checks how a width in pixels selects the phone or the tablet form: below 600 is mobile with two
 * grid columns, from 600 up is tablet with three. The first test asks the Responsive functions
 * directly, by number and by widget. The others resize a ResponsiveLayout and expect its current
 * child to change at once, with no event processing in between.
 */
#include <QLabel>
#include <QVBoxLayout>
#include <QtTest>

#include "shared/widgets/responsive.h"
#include "shared/widgets/responsive_layout.h"
#include "tests/support/widgets/save_screen.h"

class TestResponsive : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void widthClasses_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("tablet");
        QTest::addColumn<int>("columns");
        // The 599 and 600 rows fix the limit as inclusive: 600 itself is already a tablet.
        QTest::newRow("phone") << 360 << false << 2;
        QTest::newRow("just below") << 599 << false << 2;
        QTest::newRow("at 600") << 600 << true << 3;
        QTest::newRow("desktop") << 1280 << true << 3;
    }
    void widthClasses() {
        QFETCH(int, width);
        QFETCH(bool, tablet);
        QFETCH(int, columns);
        QCOMPARE(Responsive::isTablet(width), tablet);
        QCOMPARE(Responsive::isMobile(width), !tablet);
        QCOMPARE(Responsive::gridColumns(width), columns);

        // A widget counts its window's width, not its own.
        QWidget window;
        window.resize(width, 400);
        auto *inner = new QWidget(&window);
        // Kept at 100 px in each row, so at 1280 its own width would give mobile and two columns
        // where tablet and three are expected.
        inner->resize(100, 100);
        QCOMPARE(Responsive::isTablet(inner), tablet);
        QCOMPARE(Responsive::gridColumns(inner), columns);
    }

    void layoutSwitchesChildAsTheWindowIsResized() {
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *phone = new QLabel(QStringLiteral("Giao diện điện thoại"));
        auto *tablet = new QLabel(QStringLiteral("Giao diện máy tính bảng"));
        auto *responsive = new ResponsiveLayout(phone, tablet);
        layout->addWidget(responsive);
        window.resize(599, 300);
        window.show();
        QCOMPARE(responsive->current(), phone);
        QVERIFY(phone->isVisible() && !tablet->isVisible());
        saveScreen(&window, QStringLiteral("responsive_layout_599"));
        // The box layout's margins keep the widget narrower than 600 here, so the switch must come
        // from the window's width.
        window.resize(600, 300);
        QCOMPARE(responsive->current(), tablet);
        QVERIFY(tablet->isVisible() && !phone->isVisible());
        window.resize(420, 300);
        QCOMPARE(responsive->current(), phone);
    }

    void layoutThatIsItsOwnWindowFollowsItsWidth() {
        ResponsiveLayout alone(new QLabel(QStringLiteral("a")), new QLabel(QStringLiteral("b")));
        // A hidden widget gets its resize event only when it is shown, so the child is checked
        // after show().
        alone.resize(800, 200);
        alone.show();
        QCOMPARE(alone.current(), alone.tablet());
        alone.resize(300, 200);
        QCOMPARE(alone.current(), alone.mobile());
    }
};

QTEST_MAIN(TestResponsive)
#include "test_responsive.moc"
