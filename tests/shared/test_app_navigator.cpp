#include <QLabel>
#include <QPointer>
#include <QtTest>

#include "shared/widgets/app_navigator.h"

namespace {

// A navigator whose pages are labels named after their route; "/gen/..." names come from the
// generator, anything else is unknown.
AppNavigator *makeNavigator() {
    auto *nav = new AppNavigator;
    auto page = [](const QString &name) {
        return [name](const QVariantMap &) -> QWidget * { return new QLabel(name); };
    };
    nav->setRoutes({{"/", page("/")}, {"/auth", page("/auth")}, {"/home", page("/home")}, {"/picker", page("/picker")}});
    nav->setRouteGenerator([](const QString &name, const QVariantMap &) -> QWidget * {
        return name.startsWith(QStringLiteral("/gen/")) ? new QLabel(name) : nullptr;
    });
    return nav;
}

}  // namespace

class TestAppNavigator : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void pushAndPopFollowTheStack() {
        std::unique_ptr<AppNavigator> nav(makeNavigator());
        QVERIFY(nav->pushNamed("/"));
        QVERIFY(nav->pushNamed("/auth"));
        QCOMPARE(nav->routeNames(), QStringList({"/", "/auth"}));
        QPointer<QWidget> top = nav->currentPage();
        QVERIFY(nav->pop());
        QCOMPARE(nav->currentRouteName(), QStringLiteral("/"));
        QVERIFY(!nav->pop());  // the last page stays
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(top.isNull());
    }

    void replacementDestroysTheReplacedPage() {
        std::unique_ptr<AppNavigator> nav(makeNavigator());
        nav->pushNamed("/");
        QPointer<QWidget> splash = nav->currentPage();
        QSignalSpy changed(nav.get(), &AppNavigator::routeChanged);
        QVERIFY(nav->pushReplacementNamed("/home"));
        QCOMPARE(nav->routeNames(), QStringList({"/home"}));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.first().first().toString(), QStringLiteral("/home"));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(splash.isNull());
    }

    void removeUntilKeepsThePagesTheTestAccepts_data() {
        QTest::addColumn<QString>("keep");
        QTest::addColumn<QStringList>("stack");
        QTest::newRow("remove all") << QString() << QStringList({"/picker"});
        QTest::newRow("keep from /") << "/" << QStringList({"/", "/picker"});
        QTest::newRow("keep from /home") << "/home" << QStringList({"/", "/auth", "/home", "/picker"});
    }
    void removeUntilKeepsThePagesTheTestAccepts() {
        QFETCH(QString, keep);
        QFETCH(QStringList, stack);
        std::unique_ptr<AppNavigator> nav(makeNavigator());
        nav->pushNamed("/");
        nav->pushNamed("/auth");
        nav->pushNamed("/home");
        QVERIFY(nav->pushNamedAndRemoveUntil("/picker", [&](const QString &name) { return name == keep; }));
        QCOMPARE(nav->routeNames(), stack);
        QCOMPARE(nav->currentRouteName(), QStringLiteral("/picker"));
    }

    void argumentsTravelWithThePage() {
        std::unique_ptr<AppNavigator> nav(makeNavigator());
        const QVariantMap args{{"userId", "u-1"}, {"name", QStringLiteral("Chị Lan")}};
        nav->pushNamed("/picker", args);
        QCOMPARE(AppNavigator::argumentsOf(nav->currentPage()), args);
        QCOMPARE(AppNavigator::of(nav->currentPage()), nav.get());
    }

    void generatorServesNamesOutsideTheTable() {
        std::unique_ptr<AppNavigator> nav(makeNavigator());
        nav->pushNamed("/");
        QVERIFY(nav->pushNamed("/gen/x?y=1"));
        QCOMPARE(qobject_cast<QLabel *>(nav->currentPage())->text(), QStringLiteral("/gen/x?y=1"));
    }

    void unknownNameChangesNothing() {
        std::unique_ptr<AppNavigator> nav(makeNavigator());
        nav->pushNamed("/");
        QVERIFY(!nav->pushNamed("/nowhere"));
        QVERIFY(!nav->pushReplacementNamed("/nowhere"));
        QVERIFY(!nav->pushNamedAndRemoveUntil("/nowhere", [](const QString &) { return false; }));
        QCOMPARE(nav->routeNames(), QStringList({"/"}));
    }
};

QTEST_MAIN(TestAppNavigator)
#include "test_app_navigator.moc"
