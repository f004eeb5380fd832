/*
 * Drives the real sign-in screen with bad registration input and checks the refusal in three
 * places: the screen's error text, the snack bar and the database. The installation is started
 * once and shared by the data rows, so each row refills the whole form on the same screen.
 */
#include "first_run_support.h"
#include "shared/widgets/primary_button.h"
#include "shared/widgets/snack_bar.h"

using namespace firstrun;

// Registration input the back end refuses: its code and Vietnamese message reach the sign-in
// screen, and no account is made.
class TestFirstRunRegistration : public QObject {
    Q_OBJECT
    Installation m_app;

private Q_SLOTS:
    void initTestCase() {
        const QString problem = m_app.init();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QVERIFY2(m_app.waitForPage<AuthScreen>(), "the splash did not lead to the sign-in screen");
    }
    void cleanupTestCase() { m_app.end(); }

    void refusedRegistration_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("message");
        QTest::newRow("letters in the phone") << "Lan Anh" << "09abc12345" << "Số điện thoại không hợp lệ.";
        QTest::newRow("300-character name") << QString(300, u'L') << "0912000300" << "Tên hiển thị phải từ 1 đến 50 ký tự.";
    }
    void refusedRegistration() {
        QFETCH(QString, name);
        QFETCH(QString, phone);
        QFETCH(QString, message);
        // A registration that went through would replace this screen; the guarded pointer then
        // turns null instead of dangling, which ends the wait below and fails the check after it.
        QPointer<AuthScreen> auth = m_app.page<AuthScreen>();
        QVERIFY(auth);
        press(auth->registerTab());
        fill(auth->registerNameField(), name);
        fill(auth->registerPhoneField(), phone);
        fill(auth->registerPasswordField(), QStringLiteral("matkhau123"));
        fill(auth->registerConfirmField(), QStringLiteral("matkhau123"));
        // Counted just before the press, so accounts already in the database do not matter.
        const int before = m_app.accounts();
        press(auth->registerButton());
        QVERIFY(waitUntil([auth] { return !auth || !auth->isBusy(); }));

        QVERIFY2(auth && m_app.page<AuthScreen>() == auth, "the registration went through");
        QCOMPARE(auth->errorText(), message);
        SnackBar *snack = SnackBar::current(m_app.root.get());
        QVERIFY(snack);
        QCOMPARE(snack->text(), message);
        QCOMPARE(m_app.accounts(), before);
        // Looks for the international form as well: "0912000300" loses its leading 0 and becomes
        // "+84912000300".
        const QString normalised = QStringLiteral("+84") + phone.mid(1);
        QCOMPARE(m_app.db->exec(QStringLiteral("SELECT count(*) FROM user_accounts WHERE phone = $1"), {normalised})
                     .scalar()
                     .toInt(),
                 0);
        // The row's name goes into the file name with underscores for spaces, as in
        // first_run_refused_letters_in_the_phone.
        QVERIFY(!saveScreen(m_app.root.get(), QStringLiteral("first_run_refused_%1").arg(QTest::currentDataTag())
                                                   .replace(u' ', u'_'))
                     .isEmpty());
    }
};

MELVORA_BACKEND_WIDGET_TEST_MAIN(TestFirstRunRegistration)
#include "test_first_run_registration.moc"
