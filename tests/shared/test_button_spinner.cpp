// A busy button shows the progress indicator in place of its label or beside it, and its label and icon again after.
#include <QPushButton>
#include <QtTest>

#include "shared/widgets/button_spinner.h"

class TestButtonSpinner : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void busyShowsTheSpinnerInPlaceOfTheLabel() {
        QPushButton button(QStringLiteral("Lưu quyền"));
        button.resize(200, 42);
        button.show();
        QVERIFY(!ButtonSpinner::isBusy(&button));
        ButtonSpinner::setBusy(&button, true);
        ButtonSpinner::setBusy(&button, true);  // twice is once
        QCOMPARE(button.findChildren<ClockSpinner *>().size(), 1);
        auto *spinner = button.findChild<ClockSpinner *>();
        QVERIFY(ButtonSpinner::isBusy(&button));
        QVERIFY(button.text().isEmpty());
        QVERIFY(spinner->isVisible());
        QCOMPARE(spinner->geometry().center(), button.rect().center());
        button.resize(300, 60);
        QCOMPARE(spinner->geometry().center(), button.rect().center());
        ButtonSpinner::setBusy(&button, false);
        QVERIFY(!ButtonSpinner::isBusy(&button));
        QVERIFY(button.findChildren<ClockSpinner *>().isEmpty());
        QCOMPARE(button.text(), QStringLiteral("Lưu quyền"));
    }

    // In the icon's place: the label stays, the spinner stands left of it, the icon comes back.
    void busyInTheIconPlaceKeepsTheLabel() {
        QPushButton button(QStringLiteral("Đang lưu..."));
        QPixmap dot(20, 20);
        dot.fill(Qt::red);
        button.setIcon(QIcon(dot));
        button.resize(240, 52);
        button.show();
        ButtonSpinner::setBusy(&button, true, Qt::white, 18, ButtonSpinner::Place::Icon);
        QVERIFY(ButtonSpinner::isBusy(&button));
        QCOMPARE(button.text(), QStringLiteral("Đang lưu..."));
        const QImage blank = button.icon().pixmap(button.iconSize()).toImage();
        QCOMPARE(blank.size(), button.iconSize());
        QCOMPARE(blank.pixelColor(blank.width() / 2, blank.height() / 2).alpha(), 0);
        auto *spinner = button.findChild<ButtonSpinner *>();
        QVERIFY(spinner->isVisible());
        // Left of the label, which keeps the place it had beside its icon.
        const auto labelLeft = [&button] {
            const int group = button.iconSize().width() + 4 + button.fontMetrics().horizontalAdvance(button.text());
            return (button.width() - group) / 2 + button.iconSize().width() + 4;
        };
        QVERIFY(spinner->geometry().right() < labelLeft());
        QVERIFY(spinner->geometry().left() >= labelLeft() - 4 - button.iconSize().width() - 2);
        button.resize(320, 52);
        QVERIFY(spinner->geometry().right() < labelLeft());
        QVERIFY(spinner->geometry().left() >= labelLeft() - 4 - button.iconSize().width() - 2);
        ButtonSpinner::setBusy(&button, false);
        QVERIFY(!ButtonSpinner::isBusy(&button));
        QCOMPARE(button.text(), QStringLiteral("Đang lưu..."));
        QVERIFY(!button.icon().isNull());
    }
};

QTEST_MAIN(TestButtonSpinner)
#include "test_button_spinner.moc"
