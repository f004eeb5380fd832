/*
 * Checks which command-line argument becomes the initial route: the first one after the program
 * name that is a path with a leading slash or a URL, and "/" if there is none.
 */
#include <QtTest>

#include "platform/launch_arguments.h"

class TestLaunchArguments : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initialRoute_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("route");
        QTest::newRow("no argument") << QStringList{"melvora-pos"} << "/";
        QTest::newRow("a route") << QStringList{"melvora-pos", "/goi-mon?code=T1"} << "/goi-mon?code=T1";
        QTest::newRow("a URL") << QStringList{"melvora-pos", "https://x.vn/goi-mon?code=T1"} << "https://x.vn/goi-mon?code=T1";
        // The flag is passed over and the second route is ignored.
        QTest::newRow("first that qualifies")
            << QStringList{"melvora-pos", "--verbose", "/goi-mon?code=A", "/goi-mon?code=B"} << "/goi-mon?code=A";
        QTest::newRow("plain words only") << QStringList{"melvora-pos", "goi-mon", "--flag"} << "/";
        // The program's own path begins with a slash like a route, so the first entry has to be
        // skipped.
        QTest::newRow("program name never counts") << QStringList{"/usr/bin/melvora-pos"} << "/";
    }
    void initialRoute() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, route);
        QCOMPARE(LaunchArguments::initialRoute(arguments), route);
    }
};

QTEST_GUILESS_MAIN(TestLaunchArguments)
#include "test_launch_arguments.moc"
