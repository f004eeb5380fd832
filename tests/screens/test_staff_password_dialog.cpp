// The new-password dialog's checks before a password is sent.
#include <QtTest>

#include "screens/staff_password_dialog.h"

class TestStaffPasswordDialog : public QObject {
    Q_OBJECT
private slots:
    void passwordInUtf16Units_data() {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("confirmation");
        QTest::addColumn<QString>("error");
        const QString length = QString::fromUtf8("Mật khẩu phải từ 8 đến 72 ký tự.");
        const QString blanks = QString::fromUtf8("Mật khẩu không được có khoảng trắng ở đầu hoặc cuối.");
        const QString differ = QString::fromUtf8("Hai lần nhập mật khẩu không giống nhau.");
        QTest::newRow("7") << "abcdefg" << "abcdefg" << length;
        QTest::newRow("8") << "abcdefgh" << "abcdefgh" << "";
        QTest::newRow("72") << QString(72, 'a') << QString(72, 'a') << "";
        QTest::newRow("73") << QString(73, 'a') << QString(73, 'a') << length;
        QTest::newRow("4 emoji are 8 units") << QString::fromUtf8("😀😀😀😀") << QString::fromUtf8("😀😀😀😀") << "";
        QTest::newRow("leading blank of 9") << " abcdefgh" << " abcdefgh" << blanks;
        QTest::newRow("leading blank of 4") << " abc" << " abc" << length;
        QTest::newRow("case differs") << "abcdefgh" << "ABCDEFGH" << differ;
    }
    void passwordInUtf16Units() {
        QFETCH(QString, password);
        QFETCH(QString, confirmation);
        QFETCH(QString, error);
        QCOMPARE(passwordError(password, confirmation).value_or(QString()), error);
    }
};

QTEST_APPLESS_MAIN(TestStaffPasswordDialog)
#include "test_staff_password_dialog.moc"
