// The shell as the application builds it, over the local back end where a newer forced build of
// this platform is published: the update dialog opens two seconds after the shell's first frame,
// cannot be dismissed, and on this system downloads the installer but refuses to start it.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include "core/services/app_update_manager.h"
#include "core/providers/session_provider.h"
#include "core/services/user_auth_service.h"
#include "platform/app_package_info.h"
#include "shared/widgets/app_navigator.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/update_dialog.h"
#include "shell/main_shell.h"
#include "tests/e2e/e2e_shell.h"
#include "tests/e2e/e2e_shop.h"
#include "tests/e2e/e2e_support.h"
#include "tests/shared/widget_taps.h"
#include "tests/support/pg/pg_session.h"
#include "tests/support/widgets/save_screen.h"
#include "tests/support/steps/step_chain.h"

using namespace e2e;

class TestE2eShellUpdate : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void aForcedUpdateOpensTwoSecondsAfterTheShellAndStays();
    void installingIsRefusedAndTheDialogStays();

private:
    UpdateDialog *dialog() const {
        for (BottomSheetHost *host : BottomSheetHost::openHosts(m_nav.get()))
            if (auto *d = qobject_cast<UpdateDialog *>(host->content())) return d;
        return nullptr;
    }

    QTemporaryDir m_files;  // the served installer, and the system's temporary folder of the updater
    Shop m_shop;
    std::unique_ptr<AppNavigator> m_nav;
    QPointer<MainShell> m_shell;
    PgFixture::Account m_owner;
    StepChain m_steps{this};
};

void TestE2eShellUpdate::initTestCase() {
    loadTestFonts();
    installTheme();
    QVERIFY(m_files.isValid());
    QVERIFY(QDir().mkpath(m_files.filePath("served")) && QDir().mkpath(m_files.filePath("temp")));
    QFile installer(m_files.filePath("served/MelvoraPOS-latest.exe"));
    QVERIFY(installer.open(QIODevice::WriteOnly));
    installer.write(QByteArray("MZ") + QByteArray(64 * 1024, 'x'));  // unsigned
    installer.close();
    PgFixture::Store store;
    const QString failed = m_shop.start({.people = {{QStringLiteral("Chủ Hạnh"), &m_owner}},
                                         .stores = {{QStringLiteral("Chủ Hạnh"), QStringLiteral("Quán Hạnh"), &store}},
                                         .backend = {.installerPath = installer.fileName()}});
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    // The running build, as the application's entry point states it.
    AppPackageInfo::setCurrent(AppPackageInfo{QStringLiteral("melvora-pos"), QStringLiteral("1.4.0"), QStringLiteral("40")});
    const QString download = m_shop.backend->baseUrl() + QStringLiteral("/download/MelvoraPOS-latest.exe");
    QVERIFY(m_shop.db
                ->exec("INSERT INTO app_versions (platform, version_name, build_number, download_url, changelog, is_force_update)"
                       " VALUES ($1, '1.5.0', 41, $2, 'Sửa lỗi in hoá đơn', true)",
                       {AppUpdateManager::getCurrentPlatform(), download})
                .ok);

    E2E_SIGN_IN(*m_shop.device, m_owner);

    // As the application starts: the dialog is the updater's prompt, and the shell has no
    // update check of a test's.
    MainShell::resetHooksForTests();
    AppUpdateManager::resetForTests();
    AppUpdateManager::setServicesForTests({.tempDir = m_files.filePath("temp")});
    UpdateDialog::installAsPrompt();
    m_nav = shellNavigator(m_shop.device->container(), m_shell);
}

void TestE2eShellUpdate::cleanupTestCase() {
    closeShellNavigator(m_nav);
    AppUpdateManager::resetForTests();
    AppPackageInfo::setCurrent(std::nullopt);
    m_shop.stop();
}

void TestE2eShellUpdate::aForcedUpdateOpensTwoSecondsAfterTheShellAndStays() {
    FIRST_STEP(m_steps);
    m_nav->pushNamed("/home");
    m_nav->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_nav.get()));
    QTRY_VERIFY_WITH_TIMEOUT(m_shell, kRealtimeTimeoutMs);
    // Not at the first frame: the check waits its delay, then the dialog comes up.
    QTest::qWait(200);
    QVERIFY(!dialog());
    QTRY_VERIFY_WITH_TIMEOUT(dialog(), int(MainShell::kUpdateCheckDelay.count()) + kRealtimeTimeoutMs);

    UpdateDialog *d = dialog();
    QCOMPARE(d->findChild<QLabel *>("updateVersionLine")->text(), QStringLiteral("v1.4.0+40 → v1.5.0+41"));
    QVERIFY(d->findChild<QLabel *>("updateForcedWarning")->isVisible());
    QCOMPARE(d->findChild<QLabel *>("updateForcedWarning")->text(), QStringLiteral("Bắt buộc cập nhật để tiếp tục sử dụng hệ thống."));
    QVERIFY(!d->findChild<QPushButton *>("updateLater")->isVisible());
    QVERIFY(d->findChild<QPushButton *>("updateNow")->isVisible());
    QVERIFY(!saveScreen(m_nav.get(), "e2e_shell_forced_update").isEmpty());

    // Neither a tap outside nor Escape closes it.
    BottomSheetHost *host = BottomSheetHost::of(d);
    QVERIFY(host);
    tapAt(m_nav->window(), QPoint(8, 8));
    QTest::keyClick(host, Qt::Key_Escape);
    QTest::qWait(100);
    QVERIFY(dialog() == d);
    QVERIFY(host->isOpen());
    QVERIFY(AppUpdateManager::isChecking());
}

void TestE2eShellUpdate::installingIsRefusedAndTheDialogStays() {
    STEP_AFTER(m_steps, aForcedUpdateOpensTwoSecondsAfterTheShellAndStays);
    UpdateDialog *d = dialog();
    QVERIFY(d);
    tap(d->findChild<QPushButton *>("updateNow"));
    QLabel *error = d->findChild<QLabel *>("updateError");
    QTRY_VERIFY_WITH_TIMEOUT(error->isVisible(), kRealtimeTimeoutMs);
    QVERIFY2(error->text().startsWith(QStringLiteral("Lỗi khi tải hoặc cài đặt: ")), qPrintable(error->text()));
    // Downloaded whole, then refused: nothing on this system vouches for an installer's signature.
    QVERIFY2(error->text().contains(QStringLiteral("Bản cài đặt không qua được kiểm tra chữ ký số")), qPrintable(error->text()));
    QVERIFY(QDir(m_files.filePath("temp")).entryList(QDir::Files).isEmpty());
    QVERIFY(d->findChild<QPushButton *>("updateNow")->isVisible());  // the person can only retry
    QVERIFY(!d->findChild<QPushButton *>("updateLater")->isVisible());
    QVERIFY(dialog() == d);
    QVERIFY(!saveScreen(m_nav.get(), "e2e_shell_forced_update_refused").isEmpty());
}

MELVORA_BACKEND_WIDGET_TEST_MAIN(TestE2eShellUpdate)

#include "test_e2e_shell_update.moc"
