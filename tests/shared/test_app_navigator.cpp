#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>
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

    // Any page pushed over another goes back by the keys and the mouse's back button, from
    // wherever the focus or the pointer is inside it; the bottom page never leaves.
    void everyPushedPageGoesBack_data() {
        QTest::addColumn<int>("way");
        QTest::newRow("Escape") << 0;
        QTest::newRow("Alt+Left") << 1;
        QTest::newRow("Back key") << 2;
        QTest::newRow("mouse back button") << 3;
    }
    void everyPushedPageGoesBack() {
        QFETCH(int, way);
        AppNavigator nav;
        nav.resize(400, 300);
        nav.pushPage(new QLabel(QStringLiteral("home")), QStringLiteral("/home"));
        nav.show();
        QVERIFY(QTest::qWaitForWindowActive(&nav));
        auto *page = new QWidget;
        auto *column = new QVBoxLayout(page);
        auto *field = new QLineEdit(page);
        auto *text = new QLabel(QStringLiteral("trang"), page);
        column->addWidget(field);
        column->addWidget(text);
        nav.pushPage(page, QStringLiteral("/page"));
        QVERIFY(AppNavigator::isPushedPage(page));
        QVERIFY(!AppNavigator::isPushedPage(nav.widget(0)));
        QPointer<QWidget> alive(page);
        QWidget *focused = QApplication::focusWidget();
        QVERIFY2(focused && (focused == page || page->isAncestorOf(focused)), "the pushed page has no focus");
        field->setFocus();
        switch (way) {
        case 0: QTest::keyClick(field, Qt::Key_Escape); break;
        case 1: QTest::keyClick(field, Qt::Key_Left, Qt::AltModifier); break;
        case 2: QTest::keyClick(field, Qt::Key_Back); break;
        default: QTest::mouseClick(text, Qt::BackButton); break;
        }
        QCOMPARE(nav.routeNames(), QStringList({"/home"}));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(alive.isNull());
        // The bottom page stays whatever is pressed.
        QTest::keyClick(&nav, Qt::Key_Escape);
        QTest::mouseClick(nav.currentPage(), Qt::BackButton);
        QCOMPARE(nav.routeNames(), QStringList({"/home"}));
    }

    // Something inside the page that takes Escape (an open sheet) keeps it.
    void aChildThatTakesEscapeKeepsIt() {
        class Sheet : public QLineEdit {
        public:
            int escapes = 0;
        protected:
            void keyPressEvent(QKeyEvent *event) override {
                if (event->key() == Qt::Key_Escape) {
                    ++escapes;
                    event->accept();
                    return;
                }
                QLineEdit::keyPressEvent(event);
            }
        };
        AppNavigator nav;
        nav.pushPage(new QLabel(QStringLiteral("home")), QStringLiteral("/home"));
        nav.show();
        QVERIFY(QTest::qWaitForWindowActive(&nav));
        auto *page = new QWidget;
        auto *sheet = new Sheet;
        (new QVBoxLayout(page))->addWidget(sheet);
        nav.pushPage(page, QStringLiteral("/page"));
        sheet->setFocus();
        QTest::keyClick(sheet, Qt::Key_Escape);
        QCOMPARE(sheet->escapes, 1);
        QCOMPARE(nav.routeNames(), QStringList({"/home", "/page"}));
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
