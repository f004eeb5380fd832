/*
 * Checks the colours, style sheet and font text that the theme code produces against literal hex
 * values and CSS strings, so a changed constant shows up as a failed comparison. The slots ending
 * in _data fill a table, and the slot of the same name then runs once per row, fetching the
 * columns by name. The same constants are reached by several routes: as palette entries, as
 * Palette roles, as THEME_ macros spliced into literals, and as tokens replaced by
 * AppTheme::themed. The slots share no state, so their order does not matter.
 */
#include <QtTest>
#include <QGuiApplication>
#include <QScreen>

#include "core/theme/font_css.h"
#include "core/theme/app_theme.h"

class TestAppTheme : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The palette is compared with literal colours rather than with Palette roles, so a role
    // edited by mistake cannot change both sides of the comparison at once.
    void paletteUsesTheThemeColours() {
        const QPalette &p = AppTheme::lightTheme().palette;
        QCOMPARE(p.color(QPalette::Window), QColor("#FAF7F2"));
        QCOMPARE(p.color(QPalette::WindowText), QColor("#1A1207"));
        QCOMPARE(p.color(QPalette::Button), QColor("#E85D20"));
        QCOMPARE(p.color(QPalette::ButtonText), QColor(Qt::white));
        QCOMPARE(p.color(QPalette::Highlight), QColor("#1E1C5E"));
    }

    // Some fragments stop before the closing brace, as the app bar one does, so further
    // declarations may follow in the same rule. What a fragment does contain must match character
    // for character, spaces and order of declarations included.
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
        // The fragment itself is the failure message, since a bare contains() would report nothing
        // but false.
        QVERIFY2(AppTheme::lightTheme().styleSheet.contains(fragment), qPrintable(fragment));
    }

    // Roles whose values the screens' own descriptions state.
    void rolesHoldTheirStatedValues_data() {
        QTest::addColumn<QColor>("role");
        QTest::addColumn<QString>("value");
        QTest::newRow("primary") << Palette::primary << "#1E1C5E";
        QTest::newRow("secondary") << Palette::secondary << "#E85D20";
        QTest::newRow("error") << Palette::error << "#C62828";
        QTest::newRow("surface") << Palette::surface << "#FAF7F2";
        QTest::newRow("text") << Palette::onSurface << "#1A1207";
        QTest::newRow("border") << Palette::border << "#E0D8CC";
        QTest::newRow("success") << Palette::success << "#2E7D32";
        QTest::newRow("accent") << Palette::accent << "#FF6B35";
        QTest::newRow("ink") << Palette::ink << "#1C2151";
        QTest::newRow("stock focus") << Palette::stockAccent << "#7C3AED";
        QTest::newRow("payroll MoMo") << Palette::payrollMomo << "#AD1457";
        QTest::newRow("payroll first place") << Palette::payrollRankGold << "#EAB308";
        QTest::newRow("confirmed box") << Palette::positiveTintFaint << "#F0FDF4";
        QTest::newRow("stock field fill") << Palette::stockFieldFill << "#F8F6FF";
        QTest::newRow("stock field border") << Palette::stockFieldBorder << "#E5E0F5";
        QTest::newRow("stock hint") << Palette::stockHint << "#9E98B0";
        QTest::newRow("kitchen page") << Palette::kitchenPage << "#0D1117";
        // The two near-twins differ by one step of blue, 0x77 against 0x78. Both rows are there so
        // that merging the roles into one constant fails here.
        QTest::newRow("muted near-twin a") << Palette::textMuted << "#8A8177";
        QTest::newRow("muted near-twin b") << Palette::textMutedStock << "#8A8178";
        QTest::newRow("attendance orange") << Palette::attendanceOrange << "#EA8C00";
        QTest::newRow("sky") << Palette::sky << "#0EA5E9";
        QTest::newRow("settings muted") << Palette::textMutedSettings << "#756B60";
        QTest::newRow("info blue") << Palette::infoBlue << "#3B82F6";
    }
    void rolesHoldTheirStatedValues() {
        QFETCH(QColor, role);
        QFETCH(QString, value);
        // HexRgb gives lower-case #rrggbb and leaves the alpha out. Hence the upper-casing before
        // the comparison, and the separate check below that the role is fully opaque.
        QCOMPARE(role.name(QColor::HexRgb).toUpper(), value);
        QCOMPARE(role.alpha(), 255);
    }

    // The spliced text and the colour are one value, and every role has its own name.
    void everyRoleIsNamedOnce() {
        QCOMPARE(QColor(QStringLiteral(THEME_INK)), Palette::ink);
        // Splicing by adjacency compiles only while the macro expands to a plain string literal; a
        // constant or a function call in its place would break every such use.
        QCOMPARE(QStringLiteral("color: " THEME_ERROR ";"), QStringLiteral("color: #C62828;"));
        QSet<QString> names;
        for (const Palette::Role &role : Palette::kRoles) {
            // Checked before the insert, because a set swallows a duplicate silently. The role's
            // name serves as the message, so a failure says which name occurs twice.
            QVERIFY2(!names.contains(QString::fromLatin1(role.name)), role.name);
            names.insert(QString::fromLatin1(role.name));
            QVERIFY(role.color.isValid());
        }
        QVERIFY(names.contains(QStringLiteral("snackNeutral")));
    }

    void themedReplacesRoleTokens() {
        // Two tokens in one text show that replacement goes on past the first, and that the token
        // ends at the semicolon, which stays in place.
        QCOMPARE(AppTheme::themed(QStringLiteral("QLabel { color: @ink; background: @errorTint; }")),
                 QStringLiteral("QLabel { color: #1C2151; background: #FFEBEE; }"));
        // The expected warning has to be announced before the call that logs it, and the test
        // fails if it never arrives. An unknown role such as @inc is reported and left in the text
        // as it stands, not replaced by an empty string.
        QTest::ignoreMessage(QtWarningMsg, R"([AppTheme] no colour role "@inc")");
        QCOMPARE(AppTheme::themed(QStringLiteral("color: @inc;")), QStringLiteral("color: @inc;"));
    }

    // The style sheet comes whole from its resource, every token replaced.
    void styleSheetHasNoLeftOverTokens() {
        const QString sheet = AppTheme::lightTheme().styleSheet;
        // An empty or cut-off sheet would pass the check for left-over @ signs, so the size is
        // tested first.
        QVERIFY(sheet.size() > 1000);
        QVERIFY2(!sheet.contains(QLatin1Char('@')), qPrintable(sheet));
        QVERIFY(sheet.contains(R"(QLabel[tone="error"] { color: #C62828; })"));
        QVERIFY(sheet.contains(R"(QPushButton[variant="danger"] { background: #C62828; color: white; })"));
    }

    // A style sheet's whole font declaration by role, size alone or with its weight.
    void fontDeclarationsByRole_data() {
        QTest::addColumn<QString>("declaration");
        QTest::addColumn<QString>("text");
        // The macro arguments are bare role words, not strings or numbers. BODY alone yields the
        // size, and the weighted form appends the numeric weight: TITLE with STRONG becomes 17px
        // and 700.
        QTest::newRow("body") << QStringLiteral(THEME_FONT(BODY)) << "font-size: 14px;";
        QTest::newRow("dense body") << QStringLiteral(THEME_FONT(BODY_PLUS)) << "font-size: 14.5px;";
        QTest::newRow("strong title") << QStringLiteral(THEME_FONT_WEIGHTED(TITLE, STRONG)) << "font-size: 17px; font-weight: 700;";
        QTest::newRow("heavy display") << QStringLiteral(THEME_FONT_WEIGHTED(DISPLAY, HEAVY)) << "font-size: 28px; font-weight: 800;";
        QTest::newRow("regular caption") << QStringLiteral(THEME_FONT_WEIGHTED(CAPTION, REGULAR)) << "font-size: 11px; font-weight: 400;";
    }
    void fontDeclarationsByRole() {
        QFETCH(QString, declaration);
        QFETCH(QString, text);
        QCOMPARE(declaration, text);
    }

    void fontDeclarationsPickedAtRunTime() {
        // The functions must give the same text as the macros, byte for byte, so that a
        // declaration chosen at run time and one fixed at compile time can replace each other.
        QCOMPARE(fontCss(TextSize::body), QStringLiteral(THEME_FONT(BODY)));
        QCOMPARE(fontCss(TextSize::title, 700), QStringLiteral(THEME_FONT_WEIGHTED(TITLE, STRONG)));
        QCOMPARE(fontCss(12.5), QStringLiteral(THEME_FONT(SMALL_PLUS)));
        QCOMPARE(exactFontCss(TextSize::caption), QStringLiteral(THEME_FONT(CAPTION)));
        // A half size is kept in points, which a style sheet does not round.
        const QScreen *screen = QGuiApplication::primaryScreen();
        // Points are pixels times 72 over the vertical logical dpi. At 96 dpi, 10.5 px becomes
        // 10.5 * 72 / 96 = 7.875, written "7.875pt" with three decimals. 96 is also the fallback
        // when there is no primary screen.
        const double dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
        QCOMPARE(exactFontCss(10.5), QStringLiteral("font-size: %1pt;").arg(QString::number(10.5 * 72.0 / dpi, 'f', 3)));
    }

    void textSizesMatchTheirText() {
        QCOMPARE(TextSize::body, 14);
        QCOMPARE(QStringLiteral("font-size: " THEME_SIZE_BODY ";"), QStringLiteral("font-size: 14px;"));
        QSet<int> sizes;
        // Two size names with the same pixel value are refused: the second one finds its value
        // already in the set, and its name is printed.
        for (const TextSize::Size &size : TextSize::kSizes) {
            QVERIFY2(!sizes.contains(size.pixels), size.name);
            sizes.insert(size.pixels);
        }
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
        // The generated text spells the weight as a number, 700 for QFont::Bold, and quotes the
        // family name. It must agree with the font and colour fields checked above, as both
        // describe one style.
        QCOMPARE(active.styleSheet(), QStringLiteral("font-family: \"PlusJakartaSans\"; font-size: 9px; font-weight: 700; color: #1C2151;"));
    }
};

// The macro supplies main() with an application object, which the fonts and the screen lookup
// need. The class is declared in a .cpp file, so its moc output is included right after.
QTEST_MAIN(TestAppTheme)
#include "test_app_theme.moc"
