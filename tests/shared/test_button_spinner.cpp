// A busy button shows the progress indicator in place of its label, and its label again after.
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
};

QTEST_MAIN(TestButtonSpinner)
#include "test_button_spinner.moc"
