// The application's lifecycle state as Qt reports it: not known before the toolkit reported one
// (Qt calls every fresh application "inactive"), resumed once a window of it is active.
#include <QWindow>
#include <QtTest>

#include "platform/app_lifecycle.h"

class TestAppLifecycle : public QObject {
    Q_OBJECT
private slots:
    void beforeAnyReportTheStateIsNotKnown() {
        QCOMPARE(QGuiApplication::applicationState(), Qt::ApplicationInactive);
        QCOMPARE(AppLifecycle::current(), AppLifecycleState::None);
        QVERIFY(AppLifecycle::inForeground());
    }

    void anActiveWindowIsTheResumedState() {
        QWindow window;
        window.resize(200, 100);
        window.show();
        window.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTRY_COMPARE(AppLifecycle::current(), AppLifecycleState::Resumed);
        QVERIFY(AppLifecycle::inForeground());
    }

    void aStateSetForTheTestWins() {
        AppLifecycle::setSourceForTests([] { return AppLifecycleState::Hidden; });
        QVERIFY(!AppLifecycle::inForeground());
        AppLifecycle::setSourceForTests({});
    }
};

QTEST_MAIN(TestAppLifecycle)
#include "test_app_lifecycle.moc"
