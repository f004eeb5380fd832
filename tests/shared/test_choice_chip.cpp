// A chip of the sheets, tapped as a person taps it: it fills in its colour over 150 ms and empties
// again the same way; a chip drawn already chosen shows its look at once.
#include <QVBoxLayout>
#include <QtTest>

#include "core/clock/clock.h"
#include "shared/widgets/choice_chip.h"
#include "tests/shared/widget_taps.h"
#include "tests/support/widgets/save_screen.h"

using namespace std::chrono_literals;

namespace {
const QColor kTeal(0x0D, 0x94, 0x88);

// The fill left of the text, where neither label nor border is drawn.
QColor fillOf(ChoiceChip *chip) {
    const QImage shot = chip->grab().toImage();
    return shot.pixelColor(7, shot.height() / 2);
}

// A chip in a window on screen, chosen or not before it shows; a tap toggles it as its sheets do.
struct ChipOnScreen {
    QWidget window;
    ChoiceChip *chip;
    ChipOnScreen(const QString &text, bool chosen) : chip(new ChoiceChip(text, kTeal)) {
        chip->setSelected(chosen);
        (new QVBoxLayout(&window))->addWidget(chip);
        QObject::connect(chip, &QAbstractButton::clicked, chip, [c = chip] { c->setSelected(!c->isSelected()); });
        window.show();
    }
};
}  // namespace

class TestChoiceChip : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { installTheme(); }

    void aTapEasesTheFillIn() {
        ScopedTestClock clock;
        ChipOnScreen on(QStringLiteral("Rau củ"), false);
        ChoiceChip *chip = on.chip;
        QVERIFY(QTest::qWaitForWindowExposed(&on.window));
        QCOMPARE(fillOf(chip), QColor(Qt::white));
        tap(chip);
        QVERIFY(chip->isSelected());
        QCOMPARE(fillOf(chip), QColor(Qt::white));  // the change starts from the old look
        clock->advance(75ms);
        const QColor halfway = fillOf(chip);
        QVERIFY2(halfway != QColor(Qt::white) && halfway != kTeal, qPrintable(halfway.name()));
        QVERIFY(std::abs(halfway.red() - (255 + kTeal.red()) / 2) <= 3);
        QVERIFY(!saveScreen(&on.window, QStringLiteral("choice_chip_halfway")).isEmpty());
        clock->advance(75ms);
        QCOMPARE(fillOf(chip), kTeal);
        tap(chip);
        clock->advance(150ms);
        QCOMPARE(fillOf(chip), QColor(Qt::white));
    }

    void aChipChosenBeforeItShowsIsFilledAtOnce() {
        ScopedTestClock clock;
        ChipOnScreen on(QStringLiteral("Hải sản"), true);
        QVERIFY(QTest::qWaitForWindowExposed(&on.window));
        QCOMPARE(fillOf(on.chip), kTeal);
    }
};

QTEST_MAIN(TestChoiceChip)
#include "test_choice_chip.moc"
