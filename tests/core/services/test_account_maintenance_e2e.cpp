// The account maintenance operations against the real local back end: the quick PIN and its
// approval, the password and the display name of a signed-in owner.
#include <QtTest>

#include "core/services/session_keys.h"
#include "core/services/user_auth_service.h"
#include "tests/e2e/e2e_support.h"

using namespace e2e;

namespace {

const QString kPhone = QStringLiteral("0987 222 444");
const QString kPassword = QStringLiteral("matkhau-cu-1");
const QString kNewPassword = QStringLiteral("matkhau-moi-2");
const QString kPin = QStringLiteral("482913");

}  // namespace

// The tests share one signed-in device and one back end and depend on their order: Qt Test runs
// the slots as declared, and each builds on what the earlier ones left on the server.
class TestAccountMaintenanceE2e : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // The back end comes first, because the device is built on it; the logger comes before the
        // device, so that registration is logged too.
        m_backend = std::make_unique<BackendFixture>();
        QVERIFY2(m_backend->isReady(), qPrintable(m_backend->error()));
        m_logger = std::make_unique<ScopedLogger>();
        m_device = std::make_unique<AppDevice>(*m_backend);
        m_device->start();
        E2E_AWAIT(registered, m_device->auth().registerAccount(QStringLiteral("Chủ Lan"), kPassword, kPhone));
        QVERIFY2(registered->value->success, qPrintable(registered->value->message.value_or(QString())));
        m_userId = registered->value->userId.value_or(QString());
        // The store can be created just after registration, since it needs the new user's id as
        // its owner.
        E2E_AWAIT(created, m_device->auth().createStore(QStringLiteral("Quán Lan"), m_userId));
        QVERIFY2(created->value->success, qPrintable(created->value->message.value_or(QString())));
        m_storeId = created->value->storeId.value_or(QString());
    }

    void cleanupTestCase() {
        // Taken down in reverse order of creation: the device refers to the back end and must go
        // before it.
        m_device.reset();
        m_logger.reset();
        m_backend.reset();
    }

    void quickPinIsSetAndApproves() {
        E2E_AWAIT(before, m_device->auth().hasQuickPin());
        QCOMPARE(*before->value, false);
        // Saved with blanks around it and approved below without them, which shows that the blanks
        // were removed before the PIN was stored.
        E2E_AWAIT(saved, m_device->auth().updateQuickPin(QStringLiteral(" ") + kPin + QStringLiteral(" ")));
        QCOMPARE(*saved->value, true);
        E2E_AWAIT(after, m_device->auth().hasQuickPin());
        QCOMPARE(*after->value, true);

        E2E_AWAIT(approved, m_device->auth().verifyManagerQuickPin(m_storeId, kPin));
        // The outer pointer is the awaited result, the inner optional the approval itself; it has
        // to be checked before the double dereference below.
        QVERIFY(*approved->value);
        QCOMPARE((*approved->value)->value("id").toString(), m_userId);
        QCOMPARE((*approved->value)->value("name").toString(), QString("Chủ Lan"));
        E2E_AWAIT(refused, m_device->auth().verifyManagerQuickPin(m_storeId, QStringLiteral("000000")));
        QVERIFY(!*refused->value);
    }

    void wrongOldPasswordIsRefusedByTheServer() {
        E2E_AWAIT(changed, m_device->auth().changePassword(kNewPassword, QStringLiteral("khong-dung-9")));
        QCOMPARE(changed->value->value("success"), QJsonValue(false));
        const QString message = changed->value->value("message").toString();
        QVERIFY(!message.isEmpty());
        // That text is the service's own answer when the function cannot be used. Any other
        // message shows that the server ran the function and refused.
        QVERIFY(message != QStringLiteral("Dịch vụ đổi mật khẩu an toàn chưa sẵn sàng"));
    }

    void passwordChangeTakesEffect() {
        // Relies on the test before having left kPassword in force; from here on kNewPassword is
        // the valid one.
        E2E_AWAIT(changed, m_device->auth().changePassword(kNewPassword, kPassword));
        QVERIFY2(changed->value->value("success").toBool(), qPrintable(changed->value->value("message").toString()));
        // The session stays.
        QCOMPARE(m_device->prefs->getString(session_keys::storeId), std::optional<QString>(m_storeId));
        // Both logins are needed: the refusal shows that the old password is gone, the success
        // that the new one was stored. The second one also leaves the device signed in for the
        // next test.
        E2E_AWAIT(oldLogin, m_device->auth().login(kPhone, kPassword));
        QVERIFY(!oldLogin->value->success);
        E2E_AWAIT(newLogin, m_device->auth().login(kPhone, kNewPassword));
        QVERIFY2(newLogin->value->success, qPrintable(newLogin->value->message.value_or(QString())));
    }

    void displayNameIsRenamed() {
        E2E_AWAIT(renamed, m_device->auth().updateDisplayName(QStringLiteral("  Chị Lan Nguyễn ")));
        QVERIFY2(renamed->value->value("success").toBool(), qPrintable(renamed->value->value("message").toString()));
        QCOMPARE(renamed->value->value("display_name").toString(), QString("Chị Lan Nguyễn"));
        // The trimmed name has to reach the local preferences as well as the answer.
        QCOMPARE(m_device->prefs->getString(session_keys::userName), std::optional<QString>("Chị Lan Nguyễn"));
    }

    // Has to stay last, because it searches the log collected during the tests above, in which the
    // PIN and both passwords were used.
    void noSecretReachesTheLogs() {
        const QString everything = m_logger->everything();
        for (const QString &secret : {kPin, kPassword, kNewPassword}) QVERIFY2(!everything.contains(secret), qPrintable(secret));
    }

private:
    std::unique_ptr<BackendFixture> m_backend;
    std::unique_ptr<ScopedLogger> m_logger;
    std::unique_ptr<AppDevice> m_device;
    QString m_userId;
    QString m_storeId;
};

MELVORA_BACKEND_TEST_MAIN(TestAccountMaintenanceE2e)
#include "test_account_maintenance_e2e.moc"
