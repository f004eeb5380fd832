// A button restyled in place, tapped as a person taps it: the old look fades out over the new one
// over the change's length; a hidden button, or the same style again, changes at once.
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>

#include "core/clock/clock.h"
#include "shared/widgets/look_fade.h"
#include "tests/shared/widget_taps.h"
#include "tests/support/widgets/save_screen.h"

using namespace std::chrono_literals;

namespace {
const QString kWhite = QStringLiteral("QPushButton { background: white; color: #1A1A2E; border: none; border-radius: 8px; min-height: 36px; }");
const QString kInk = QStringLiteral("QPushButton { background: #1A1A2E; color: white; border: none; border-radius: 8px; min-height: 36px; }");

// The fill at the button's left edge, where no text is drawn, as the window shows it.
QColor fillOf(QWidget *window, QPushButton *button) {
    const QImage shot = window->grab().toImage();
    const QPoint at = button->mapTo(window, QPoint(6, button->height() / 2)) * shot.devicePixelRatio();
    return shot.pixelColor(at);
}

struct ButtonOnScreen {
    QWidget window;
    QPushButton *button = new QPushButton(QStringLiteral("5"));
    ButtonOnScreen() {
        button->setStyleSheet(kWhite);
        (new QVBoxLayout(&window))->addWidget(button);
        QObject::connect(button, &QPushButton::clicked, button, [b = button] {
            fadeToStyleSheet(b, b->styleSheet() == kWhite ? kInk : kWhite, 150ms);
        });
        window.resize(160, 80);
        window.show();
    }
};
}  // namespace

class TestLookFade : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { installTheme(); }

    void aTapFadesTheOldLookOut() {
        ScopedTestClock clock;
        ButtonOnScreen on;
        QVERIFY(QTest::qWaitForWindowExposed(&on.window));
        QCOMPARE(fillOf(&on.window, on.button), QColor(Qt::white));
        tap(on.button);
        QCOMPARE(on.button->styleSheet(), kInk);
        QCOMPARE(oldLookLeft(on.button), 1.0);
        QCOMPARE(lastLookFade(on.button), std::optional(150ms));
        QCOMPARE(fillOf(&on.window, on.button), QColor(Qt::white));  // the change starts from the old look
        clock->advance(75ms);
        QVERIFY(std::abs(oldLookLeft(on.button) - 0.5) < 0.1);
        const QColor halfway = fillOf(&on.window, on.button);
        QVERIFY2(std::abs(halfway.red() - (255 + 0x1A) / 2) <= 16, qPrintable(halfway.name()));
        QVERIFY(!saveScreen(&on.window, QStringLiteral("look_fade_halfway")).isEmpty());
        clock->advance(80ms);
        QCOMPARE(oldLookLeft(on.button), 0.0);
        QCOMPARE(fillOf(&on.window, on.button), QColor(0x1A, 0x1A, 0x2E));
        // Tapped again halfway back, a third tap starts from what shows.
        tap(on.button);
        clock->advance(75ms);
        tap(on.button);
        QCOMPARE(oldLookLeft(on.button), 1.0);
        int shown = 0;  // one picture of the old look over the button, never a pile of them
        for (QWidget *child : on.button->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) shown += !child->isHidden();
        QCOMPARE(shown, 1);
        clock->advance(160ms);
        QCOMPARE(oldLookLeft(on.button), 0.0);
        QCOMPARE(fillOf(&on.window, on.button), QColor(0x1A, 0x1A, 0x2E));
    }

    // Built afresh in its old look, it shows so and eases into the new one once on screen.
    void aButtonBuiltInItsOldLookEasesOnceShown() {
        ScopedTestClock clock;
        QWidget window;
        auto *button = new QPushButton(QStringLiteral("Bếp nóng"));
        button->setStyleSheet(kWhite);
        (new QVBoxLayout(&window))->addWidget(button);
        fadeLookOnceShown(button, 150ms, [button] { button->setStyleSheet(kInk); });
        QCOMPARE(button->styleSheet(), kWhite);
        window.resize(160, 80);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_COMPARE(button->styleSheet(), kInk);
        QCOMPARE(oldLookLeft(button), 1.0);
        QCOMPARE(fillOf(&window, button), QColor(Qt::white));
        clock->advance(160ms);
        QCOMPARE(oldLookLeft(button), 0.0);
        QCOMPARE(fillOf(&window, button), QColor(0x1A, 0x1A, 0x2E));
        // No time left: the change is made at once.
        fadeLookOnceShown(button, 0ms, [button] { button->setStyleSheet(kWhite); });
        QCOMPARE(button->styleSheet(), kWhite);
    }

    void theSameLookOrAHiddenButtonChangesAtOnce() {
        ScopedTestClock clock;
        ButtonOnScreen on;
        QVERIFY(QTest::qWaitForWindowExposed(&on.window));
        fadeToStyleSheet(on.button, kWhite, 150ms);
        QCOMPARE(oldLookLeft(on.button), 0.0);
        QVERIFY(!lastLookFade(on.button));
        on.button->hide();
        fadeToStyleSheet(on.button, kInk, 150ms);
        QCOMPARE(on.button->styleSheet(), kInk);
        QCOMPARE(oldLookLeft(on.button), 0.0);
    }
};

QTEST_MAIN(TestLookFade)
#include "test_look_fade.moc"
