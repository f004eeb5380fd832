// A text cut to a number of lines: whole when it fits, "…" on the last line when it does not.
#include <QtTest>

#include "shared/widgets/clamped_label.h"

// Each row is laid out at one measured width, then the lines, the height and the clamped flag are
// checked against each other.
class TestClampedLabel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cutsToItsLines_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("maxLines");
        QTest::addColumn<int>("lines");
        QTest::addColumn<bool>("clamped");
        QTest::newRow("short") << "Cà phê sữa" << 2 << 1 << false;
        // The edge case: the text uses up its whole allowance of 2 lines and still counts as
        // unclamped.
        QTest::newRow("two lines, two allowed")
            << "Cà phê sữa đá thêm kem muối và một chút ca cao" << 2 << 2 << false;
        QTest::newRow("long, two allowed")
            << QStringLiteral("Trà đào cam sả ").repeated(12) << 2 << 2 << true;
        QTest::newRow("long, one allowed") << QStringLiteral("Bánh mì thịt nướng ").repeated(6) << 1 << 1 << true;
        // There is no space to break at, so the word has to be split inside to fill both lines.
        QTest::newRow("one long word") << QStringLiteral("X").repeated(400) << 2 << 2 << true;
    }
    void cutsToItsLines() {
        QFETCH(QString, text);
        QFETCH(int, maxLines);
        QFETCH(int, lines);
        QFETCH(bool, clamped);
        ClampedLabel label(text, maxLines);
        // Wide enough for the two-line row to need its two lines only.
        const int width = label.fontMetrics().horizontalAdvance(QStringLiteral("Cà phê sữa đá thêm kem muối và"));
        label.resize(width, label.heightForWidth(width));
        const QStringList shown = label.shownLines();
        QCOMPARE(shown.size(), lines);
        QCOMPARE(label.isClamped(), clamped);
        // A cut line is measured with its "…", which has to fit inside the width too.
        for (const QString &line : shown)
            QVERIFY2(label.fontMetrics().horizontalAdvance(line) <= width, qPrintable(line));
        // The height follows the lines shown, not the limit: "short" may take 2 lines but asks for
        // one line spacing.
        QCOMPARE(label.heightForWidth(width), lines * label.fontMetrics().lineSpacing());
        QCOMPARE(label.fullText(), text);
        // Runs of spaces are folded on both sides, so a space kept or dropped at a line break
        // makes no difference.
        if (!clamped) QCOMPARE(shown.join(QLatin1Char(' ')).simplified(), text.simplified());
    }
};

QTEST_MAIN(TestClampedLabel)
#include "test_clamped_label.moc"
