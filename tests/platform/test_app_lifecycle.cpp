// The application's lifecycle state as Qt reports it: not known before the toolkit reported one
// (Qt calls every fresh application "inactive"), resumed once a window of it is active.
#include <QWindow>
#include <QtTest>

#include "platform/app_lifecycle.h"

// The state under test belongs to the whole process, and Qt Test runs the slots in the order they
// are declared. The check of the unreported state therefore has to stay first, before a window is
// shown, and each override must be taken back.
class TestAppLifecycle : public QObject {
    Q_OBJECT
private slots:
    void beforeAnyReportTheStateIsNotKnown() {
        QCOMPARE(QGuiApplication::applicationState(), Qt::ApplicationInactive);
        QCOMPARE(AppLifecycle::current(), AppLifecycleState::None);
        // A state not yet known counts as foreground.
        QVERIFY(AppLifecycle::inForeground());
    }

    void anActiveWindowIsTheResumedState() {
        QWindow window;
        window.resize(200, 100);
        window.show();
        window.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // Tried repeatedly, as the report may reach AppLifecycle later than the window turns
        // active.
        QTRY_COMPARE(AppLifecycle::current(), AppLifecycleState::Resumed);
        QVERIFY(AppLifecycle::inForeground());
    }

    // Another program with the focus makes Qt call the application inactive; a window of it that
    // stays on screen keeps it in front.
    void anInactiveApplicationIsInFrontWhileItsWindowIsOnScreen_data() {
        QTest::addColumn<int>("toolkit");
        QTest::addColumn<QString>("window");
        QTest::addColumn<int>("expected");
        // The three inactive rows differ only in the window, so it alone decides between Resumed
        // and Inactive.
        QTest::newRow("inactive, window shown") << int(Qt::ApplicationInactive) << "shown" << int(AppLifecycleState::Resumed);
        QTest::newRow("inactive, window minimised") << int(Qt::ApplicationInactive) << "minimised" << int(AppLifecycleState::Inactive);
        QTest::newRow("inactive, no window") << int(Qt::ApplicationInactive) << "none" << int(AppLifecycleState::Inactive);
        // Hidden and suspended win over a window on screen, and active needs none.
        QTest::newRow("hidden, window shown") << int(Qt::ApplicationHidden) << "shown" << int(AppLifecycleState::Hidden);
        QTest::newRow("suspended, window shown") << int(Qt::ApplicationSuspended) << "shown" << int(AppLifecycleState::Paused);
        QTest::newRow("active, no window") << int(Qt::ApplicationActive) << "none" << int(AppLifecycleState::Resumed);
    }
    void anInactiveApplicationIsInFrontWhileItsWindowIsOnScreen() {
        QFETCH(int, toolkit);
        QFETCH(QString, window);
        QFETCH(int, expected);
        QWindow w;
        w.resize(200, 100);
        if (window == QLatin1String("shown")) {
            w.show();
            // A shown window may not be on screen yet, so the state is read only after it is
            // exposed.
            QVERIFY(QTest::qWaitForWindowExposed(&w));
        } else if (window == QLatin1String("minimised")) {
            w.showMinimized();
            QTRY_VERIFY(w.windowStates() & Qt::WindowMinimized);
        }
        AppLifecycle::setToolkitStateForTests(Qt::ApplicationState(toolkit));
        const AppLifecycleState state = AppLifecycle::current();
        // Taken back before the comparison, because a failing QCOMPARE returns at once and would
        // leave the override to later tests.
        AppLifecycle::setToolkitStateForTests(std::nullopt);
        QCOMPARE(int(state), expected);
    }

    void aStateSetForTheTestWins() {
        AppLifecycle::setSourceForTests([] { return AppLifecycleState::Hidden; });
        QVERIFY(!AppLifecycle::inForeground());
        // An empty function removes the override.
        AppLifecycle::setSourceForTests({});
    }
};

QTEST_MAIN(TestAppLifecycle)
#include "test_app_lifecycle.moc"
