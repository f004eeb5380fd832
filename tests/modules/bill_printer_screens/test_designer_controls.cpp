// The designers' small controls: the slider step rule and badge, chips that always call back,
// toggle rows that wait for their caller, and the section card.
#include <QApplication>
#include <QLabel>
#include <QSlider>
#include <QVBoxLayout>
#include <QtTest>

#include "core/clock/clock.h"
#include "modules/bill_printer/screens/designer_controls.h"
#include "shared/widgets/elided_label.h"
#include "shared/widgets/toggle_switch.h"
#include "tests/support/widgets/press.h"
#include "tests/support/widgets/save_screen.h"

// Drives the designer's small widgets directly and checks one contract they share: a press or a
// key reports a wish through the callback, and the shown state moves when the caller sets it. The
// step arithmetic is checked first on its own, then through a slider row, whose handle position is
// an index into those steps. The later tests build chips, toggle rows and a section in a plain
// window, press them, and compare the callback's record with what the widget still shows. The
// theme is installed once before them, and the tests otherwise share no state.
class TestDesignerControls : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { installTheme(); }

    // Each row gives a range, a cap on the number of steps and one index to look up. The range
    // decides the number of divisions, rounded and held to the cap: 2.5 gives 3, and 120 gives
    // 100.
    void stepRule_data() {
        QTest::addColumn<double>("min");
        QTest::addColumn<double>("max");
        QTest::addColumn<int>("cap");
        QTest::addColumn<int>("divisions");
        QTest::addColumn<int>("index");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("badge");
        QTest::newRow("thickness start") << 0.5 << 3.0 << 100 << 3 << 0 << 0.5 << "1px";
        // Three divisions of 2.5 put index 1 at 0.5 + 0.833 = 1.333, which the badge rounds to
        // 1px.
        QTest::newRow("thickness 1") << 0.5 << 3.0 << 100 << 3 << 1 << 0.5 + 2.5 / 3 << "1px";
        QTest::newRow("thickness 2") << 0.5 << 3.0 << 100 << 3 << 2 << 0.5 + 5.0 / 3 << "2px";
        QTest::newRow("thickness end") << 0.5 << 3.0 << 100 << 3 << 3 << 3.0 << "3px";
        // The cap cuts 120 units to 100 steps of 1.2, so index 34 is 40 + 34 * 1.2 = 80.8, shown
        // as 81px.
        QTest::newRow("logo 34 of 100") << 40.0 << 160.0 << 100 << 100 << 34 << 80.8 << "81px";
        QTest::newRow("logo end") << 40.0 << 160.0 << 100 << 100 << 100 << 160.0 << "160px";
        QTest::newRow("font 14..30") << 14.0 << 30.0 << 1 << 16 << 4 << 18.0 << "18px";
        QTest::newRow("spacer") << 4.0 << 40.0 << 100 << 36 << 4 << 8.0 << "8px";
    }
    void stepRule() {
        QFETCH(double, min);
        QFETCH(double, max);
        QFETCH(int, cap);
        QFETCH(int, divisions);
        QFETCH(int, index);
        QFETCH(double, value);
        QFETCH(QString, badge);
        // A cap of 1 in the table stands for a range that must not be cut: 1 << 20 is far above
        // its 16 divisions.
        const SliderSteps steps = SliderSteps::over(min, max, 1, cap == 1 ? 1 << 20 : cap);
        QCOMPARE(steps.divisions, divisions);
        QCOMPARE(steps.valueAt(index), value);
        // The lookup has to invert valueAt, or a stored value would put the handle on a
        // neighbouring step.
        QCOMPARE(steps.indexOf(value), index);
        QCOMPARE(sliderBadgeText(steps.valueAt(index)), badge);
    }

    // 80.0 is 33.33 steps above 40, so it falls to index 33, whose own value is 79.6; index 34
    // would be 80.8.
    void stepsOfLogoWidthAreOnePointTwoApart() {
        const SliderSteps steps = SliderSteps::over(40, 160, 1, 100);
        for (int i = 1; i <= 100; ++i) QVERIFY(qAbs(steps.valueAt(i) - steps.valueAt(i - 1) - 1.2) < 1e-9);
        // The default 80.0 lies between two steps and stands at the nearer one.
        QCOMPARE(steps.indexOf(80.0), 33);
    }

    // The value 17.6 lies 3.6 steps above 14, so the handle stands at index 4 and the badge rounds
    // to 18px.
    void sliderRowShowsRoundedBadgeAndReportsEveryMove() {
        QList<double> reported;
        DesignerSliderRow row(QStringLiteral("Cỡ chữ tên món"), QStringLiteral("Cỡ chữ của từng món"), 17.6, 14, 30,
                              QColor(0x7C, 0x3A, 0xED), [&](double v) { reported << v; });
        QCOMPARE(row.slider()->maximum(), 16);
        QCOMPARE(row.badge()->text(), QStringLiteral("18px"));
        QCOMPARE(row.slider()->value(), 4);
        row.slider()->setFocus();
        QTest::keyClick(row.slider(), Qt::Key_Right);
        QTest::keyClick(row.slider(), Qt::Key_Right);
        // Moves are counted from the handle's step and not from 17.6: index 5 is 19 and index 6 is
        // 20.
        QCOMPARE(reported, (QList<double>{19.0, 20.0}));
        // Nothing changes the badge but the caller.
        QCOMPARE(row.badge()->text(), QStringLiteral("18px"));
        row.setValue(20);
        QCOMPARE(row.badge()->text(), QStringLiteral("20px"));
        // setValue() is silent. If it called back, a caller answering a report with setValue()
        // would be called again.
        QCOMPARE(reported.size(), 2);
    }

    // The handle stops at index 16, which means 30, while value() and the badge keep 40. Building
    // the row must not report the clamped position, or opening a designer would change a stored
    // value.
    void sliderRowOutsideItsRangeStandsAtTheEndAndKeepsTheValue() {
        int calls = 0;
        DesignerSliderRow row(QStringLiteral("Cỡ chữ"), QString(), 40, 14, 30, Qt::blue, [&](double) { ++calls; });
        QCOMPARE(row.slider()->value(), 16);
        QCOMPARE(row.badge()->text(), QStringLiteral("40px"));
        QCOMPARE(row.value(), 40.0);
        QCOMPARE(calls, 0);
    }

    // The first chip adds 1 and the second 10, so the total tells which one called: two presses
    // give 2, the third makes 12.
    void selectedChipCallsBackWhenTapped() {
        QWidget window;
        auto *column = new QVBoxLayout(&window);
        int taps = 0;
        auto *chip = new DesignerChip(QStringLiteral("80mm"), true, [&] { ++taps; });
        auto *other = new DesignerChip(QStringLiteral("58mm"), false, [&] { taps += 10; });
        column->addWidget(chip);
        column->addWidget(other);
        window.show();
        PRESS(chip);
        PRESS(chip);
        QCOMPARE(taps, 2);
        QVERIFY(chip->isSelected());
        PRESS(other);
        QCOMPARE(taps, 12);
        // The chip's look is the caller's to change.
        QVERIFY(!other->isSelected());
    }

    void chipLookEasesOverItsDuration() {
        // The easing is read at chosen moments of the test clock, so no real waiting is involved.
        ScopedTestClock clock;
        DesignerChip chip(QStringLiteral("A5"), false, [] {});
        const QColor grey = chip.fillNow();
        chip.setSelected(true);
        clock->advance(std::chrono::milliseconds(90));
        const QColor mid = chip.fillNow();
        QVERIFY(mid != grey);
        QVERIFY(mid != QColor(0x1C, 0x21, 0x51));
        // This brings the total to 210 ms, past the end of the easing; at 90 ms the fill was still
        // between the two colours.
        clock->advance(std::chrono::milliseconds(120));
        QCOMPARE(chip.fillNow(), QColor(0x1C, 0x21, 0x51));
    }

    // The first row starts on and the second off, so their presses ask for false and then true.
    // Neither value moves until setValue() is called.
    void toggleRowAsksAndWaitsForItsCaller() {
        QWidget window;
        window.resize(360, 120);
        auto *column = new QVBoxLayout(&window);
        QList<bool> asked;
        auto *plain = new DesignerToggleRow(QStringLiteral("Hiện tên nhân viên phục vụ trên phiếu bếp của quầy"), true,
                                            QStringLiteral("person"), false, [&](bool v) { asked << v; });
        auto *tip = new DesignerToggleRow(QStringLiteral("In đậm tên món"), false, QStringLiteral("format_bold"), true,
                                          [&](bool v) { asked << v; });
        column->addWidget(plain);
        column->addWidget(tip);
        window.show();
        // The labels get their width from the layout, so it has to run before the shortened text
        // can be read.
        settlePendingEvents();
        QVERIFY(!plain->badge());
        QCOMPARE(tip->badge()->text(), QStringLiteral("nên bật"));
        // The long label gives way with an ellipsis.
        QVERIFY(plain->labelView()->text().endsWith(QChar(0x2026)));
        PRESS(plain->switchButton());
        QCOMPARE(asked, (QList<bool>{false}));
        QVERIFY(plain->value());
        PRESS(tip->switchButton());
        QCOMPARE(asked, (QList<bool>{false, true}));
        QVERIFY(!tip->value());
        tip->setValue(true);
        QVERIFY(tip->value());
        saveScreen(&window, QStringLiteral("designer_controls_toggles"));
    }

    void sectionHoldsItsTitleAndChildrenInOrder() {
        auto *a = new QLabel(QStringLiteral("một"));
        auto *b = new QLabel(QStringLiteral("hai"));
        DesignerSection section(QStringLiteral("receipt_long"), QStringLiteral("Khổ giấy"), {a, b});
        section.resize(320, 140);
        section.show();
        settlePendingEvents();
        auto *title = section.findChild<QLabel *>(QStringLiteral("designerSectionTitle"));
        QCOMPARE(title->text(), QStringLiteral("Khổ giấy"));
        // The section takes both labels as its children and deletes them with itself. Sharing a
        // parent also puts their geometry() in the same coordinates, which the comparisons below
        // need.
        QVERIFY(a->parentWidget() == &section && b->parentWidget() == &section);
        QVERIFY(title->geometry().bottom() < a->geometry().top());
        QVERIFY(a->geometry().bottom() < b->geometry().top());
        QCOMPARE(a->geometry().left(), b->geometry().left());
        saveScreen(&section, QStringLiteral("designer_controls_section"));
    }
};

QTEST_MAIN(TestDesignerControls)
#include "test_designer_controls.moc"
