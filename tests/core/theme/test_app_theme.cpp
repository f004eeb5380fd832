#include <QtTest>

#include "core/theme/app_theme.h"

class TestAppTheme : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void paletteUsesTheThemeColours() {
        const QPalette &p = AppTheme::lightTheme().palette;
        QCOMPARE(p.color(QPalette::Window), QColor("#FAF7F2"));
        QCOMPARE(p.color(QPalette::WindowText), QColor("#1A1207"));
        QCOMPARE(p.color(QPalette::Button), QColor("#E85D20"));
        QCOMPARE(p.color(QPalette::ButtonText), QColor(Qt::white));
        QCOMPARE(p.color(QPalette::Highlight), QColor("#1E1C5E"));
    }

    void styleSheetCarriesTheComponentRules_data() {
        QTest::addColumn<QString>("fragment");
        QTest::newRow("app bar") << R"(QWidget[appBar="true"] { background: #1E1C5E; color: white;)";
        QTest::newRow("filled button") << "background: #E85D20; color: white; font-weight: bold;";
        QTest::newRow("filled height") << "min-height: 52px;";
        QTest::newRow("outlined button") << "color: #1E1C5E; font-weight: normal; border: 1px solid #E0D8CC;";
        QTest::newRow("outlined height") << "min-height: 48px;";
        QTest::newRow("text field focus") << "border: 2px solid #1E1C5E;";
        QTest::newRow("text field error") << R"(QLineEdit[error="true"], QPlainTextEdit[error="true"] { border: 2px solid #C62828; })";
        QTest::newRow("card") << R"(QFrame[card="true"] { background: white; border: 2px solid #E0D8CC; border-radius: 16px; })";
        QTest::newRow("snack bar") << R"(QLabel[snackBar="true"] { background: #1E1C5E; color: white; border-radius: 12px;)";
    }
    void styleSheetCarriesTheComponentRules() {
        QFETCH(QString, fragment);
        QVERIFY2(AppTheme::lightTheme().styleSheet.contains(fragment), qPrintable(fragment));
    }

    void sidebarStyles() {
        const auto active = AppTheme::sidebarActiveStyle();
        const auto inactive = AppTheme::sidebarInactiveStyle();
        QCOMPARE(active.font.families().first(), QStringLiteral("PlusJakartaSans"));
        QCOMPARE(active.font.pixelSize(), 9);
        QCOMPARE(active.font.weight(), QFont::Bold);
        QCOMPARE(active.color, QColor("#1C2151"));
        QCOMPARE(inactive.font.weight(), QFont::Normal);
        QCOMPARE(inactive.color, QColor("#9E9E9E"));
        QCOMPARE(active.styleSheet(), QStringLiteral("font-family: \"PlusJakartaSans\"; font-size: 9px; font-weight: 700; color: #1C2151;"));
    }
};

QTEST_MAIN(TestAppTheme)
#include "test_app_theme.moc"
