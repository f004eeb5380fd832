// The rename dialog's check of a typed name before it is sent.
#include <QtTest>

#include "screens/staff_name_dialog.h"

class TestStaffNameDialog : public QObject {
    Q_OBJECT
private slots:
    void nameInCodePoints_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("sent");
        QTest::addColumn<bool>("refused");
        QTest::newRow("collapsed") << QString::fromUtf8("   Nguyễn  Thị   Thủy   ") << QString::fromUtf8("Nguyễn Thị Thủy") << false;
        QTest::newRow("one letter") << "A" << "A" << true;
        QTest::newRow("two emoji") << QString::fromUtf8("😀😀") << QString::fromUtf8("😀😀") << false;
        QTest::newRow("exactly 2") << "An" << "An" << false;
        QTest::newRow("exactly 50") << QString(50, 'x') << QString(50, 'x') << false;
        QTest::newRow("51") << QString(51, 'x') << QString(51, 'x') << true;
        QTest::newRow("26 emoji") << QString::fromUtf8("😀").repeated(26) << QString::fromUtf8("😀").repeated(26) << false;
        QTest::newRow("51 emoji") << QString::fromUtf8("😀").repeated(51) << QString::fromUtf8("😀").repeated(51) << true;
        QTest::newRow("tabs and newlines") << "a\t\n b" << "a b" << false;
    }
    void nameInCodePoints() {
        QFETCH(QString, typed);
        QFETCH(QString, sent);
        QFETCH(bool, refused);
        QCOMPARE(collapseName(typed), sent);
        QCOMPARE(nameError(collapseName(typed)).has_value(), refused);
    }
};

QTEST_APPLESS_MAIN(TestStaffNameDialog)
#include "test_staff_name_dialog.moc"
