/*
 * Checks that the first window fits the free area of its screen, first as arithmetic on rectangles
 * and then with a shown window on simulated screens. The second set of rows refers to screens by
 * name, and main writes those names into the platform's configuration, so both places must agree.
 * main prepares that configuration before it constructs QApplication and then runs the test object
 * itself.
 */
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

#include "core/providers/container/provider_container.h"
#include "core/clock/clock.h"
#include "melvora_pos_app.h"
#include "tests/support/session/memory_root.h"
#include "tests/support/widgets/save_screen.h"

// Where the window first opens, on the offscreen platform given screens of the sizes people
// have: a 1366x768 laptop with a taskbar, a 1024x600 netbook, and a full HD monitor.
class TestWindowGeometry : public QObject {
    Q_OBJECT

    static QScreen *screenNamed(const QString &name) {
        for (QScreen *s : QGuiApplication::screens())
            if (s->name() == name) return s;
        // An unknown name gives null, which the caller turns into a message about the
        // configuration.
        return nullptr;
    }

private Q_SLOTS:
    void initTestCase() { loadTestFonts(); }

    void geometryForTheFreeArea_data() {
        QTest::addColumn<QRect>("available");
        QTest::addColumn<bool>("maximized");
        QTest::addColumn<QRect>("expected");
        // The free area is the screen less its taskbar: 768 - 40 = 728 pixels of height.
        QTest::newRow("1366x768 with a 40 px taskbar") << QRect(0, 0, 1366, 728) << true << QRect(0, 0, 1366, 728);
        QTest::newRow("1024x600") << QRect(0, 0, 1024, 600) << true << QRect(0, 0, 1024, 600);
        QTest::newRow("1280x800 exactly: no room for a frame") << QRect(0, 0, 1280, 800) << true << QRect(0, 0, 1280, 800);
        // The window is centred in the free area and keeps the monitor's offset: x is 1920 + (1920
        // - 1280) / 2 = 2240 and y is (1040 - 800) / 2 = 120.
        QTest::newRow("full HD, second monitor") << QRect(1920, 0, 1920, 1040) << false << QRect(2240, 120, 1280, 800);
    }
    void geometryForTheFreeArea() {
        QFETCH(QRect, available);
        QFETCH(bool, maximized);
        QFETCH(QRect, expected);
        QCOMPARE(MelvoraPOSApp::opensMaximized(available), maximized);
        QCOMPARE(MelvoraPOSApp::initialGeometry(available), expected);
        QVERIFY(available.contains(MelvoraPOSApp::initialGeometry(available)));
    }

    void windowFitsTheScreen_data() {
        QTest::addColumn<QString>("screen");
        QTest::newRow("1366x768") << "laptop";
        QTest::newRow("1024x600") << "netbook";
        QTest::newRow("1920x1080") << "monitor";
    }
    void windowFitsTheScreen() {
        QFETCH(QString, screen);
        QScreen *target = screenNamed(screen);
        QVERIFY2(target, "the offscreen platform did not take the screen configuration");
        ScopedTestClock clock;
        MemoryRoot root;
        MelvoraPOSApp app(root.providers);
        app.showFitted(target);
        // The window has to be exposed before its frame and screen are worth measuring.
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        // The sign-in page asks for the most height of the first pages.
        clock->advance(std::chrono::milliseconds(3500));
        // Lets pending resize and layout events reach the window after the page change, before it
        // is measured.
        QCoreApplication::processEvents();
        const QRect available = target->availableGeometry();
        // frameGeometry includes the title bar and borders, so the decorated window has to fit,
        // not just its contents.
        QVERIFY2(available.contains(app.frameGeometry()),
                 qPrintable(QStringLiteral("frame %1,%2 %3x%4 outside %5x%6")
                                .arg(app.frameGeometry().x())
                                .arg(app.frameGeometry().y())
                                .arg(app.frameGeometry().width())
                                .arg(app.frameGeometry().height())
                                .arg(available.width())
                                .arg(available.height())));
        QCOMPARE(app.screen(), target);
        // The preferred 1280x800 is taller than the laptop's 768 pixels and wider than the
        // netbook's 1024, so both must maximize; the monitor has room to spare.
        if (screen != QLatin1String("monitor")) {
            QVERIFY(app.isMaximized());
            QCOMPARE(app.frameGeometry(), available);
        } else {
            QVERIFY(!app.isMaximized());
            QCOMPARE(app.size(), MelvoraPOSApp::kPreferredSize);
        }
        QVERIFY(!saveScreen(&app, QStringLiteral("window_on_") + screen).isEmpty());
    }
};

int main(int argc, char **argv) {
    // The screens exist only from the platform's start: configured before the application.
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("screens.json"));
    QFile file(config);
    if (!dir.isValid() || !file.open(QIODevice::WriteOnly)) return 1;
    // The screens stand side by side without overlap: the netbook starts at 1366 and the monitor
    // at 1366 + 1024 = 2390.
    file.write(R"({"screens": [
        {"name": "laptop", "x": 0, "y": 0, "width": 1366, "height": 768, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
        {"name": "netbook", "x": 1366, "y": 0, "width": 1024, "height": 600, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
        {"name": "monitor", "x": 2390, "y": 0, "width": 1920, "height": 1080, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}
    ]})");
    // Closing flushes the buffered text to disk, so the platform reads a complete file when
    // QApplication starts.
    file.close();
    qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + QFile::encodeName(config));
    QApplication app(argc, argv);
    TestWindowGeometry tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}
#include "test_window_geometry.moc"
