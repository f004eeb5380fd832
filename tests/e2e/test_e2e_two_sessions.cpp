// Two complete installations in one process against the local back end: the owner's and a
// cashier's, each with its own container, client, tokens, preferences and protected storage.
// The owner makes the cashier a waiter and the cashier's running shell follows; signing the
// cashier out leaves the owner signed in and working.
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QtTest>

#include "core/services/staff_service.h"
#include "core/providers/session_provider.h"
#include "core/services/staff_sync_service.h"
#include "core/storage/preferences.h"
#include "shared/widgets/app_navigator.h"
#include "shell/main_shell.h"
#include "tests/e2e/e2e_shop.h"
#include "tests/e2e/e2e_support.h"
#include "tests/support/pg/pg_fixture.h"
#include "tests/support/pg/pg_session.h"
#include "tests/support/widgets/save_screen.h"

using namespace e2e;

namespace {

// A QSet has no fixed iteration order, so the tabs are put in ascending order before they are
// compared with a literal list.
QList<int> sorted(const QSet<int> &tabs) {
    QList<int> out(tabs.begin(), tabs.end());
    std::sort(out.begin(), out.end());
    return out;
}

// A device's window: its navigator with the shell on "/home".
struct DeviceWindow {
    // The "/home" builder keeps `this` and a reference to the device, so the window must stay
    // where it was built and the device must outlive it.
    explicit DeviceWindow(AppDevice &device) {
        auto label = [](const QString &t) { return [t](const QVariantMap &) -> QWidget * { return new QLabel(t); }; };
        // The builder notes each shell it makes in `shell`, which is how the tests reach the
        // running shell; the other two routes are plain labels standing in for screens.
        nav.setRoutes({{"/home", [this, &device](const QVariantMap &) -> QWidget * { return shell = new MainShell(device.container()); }},
                       {"/auth", label("/auth")},
                       {"/store_picker", label("/store_picker")}});
        nav.resize(420, 860);
        nav.pushNamed("/home");
        nav.show();
    }
    // The pages are deleted by hand while `nav` and `shell` are both still alive. Taking index 0
    // each time works because removal shifts the remaining pages down.
    ~DeviceWindow() {
        nav.hide();
        while (nav.count() > 0) {
            QWidget *w = nav.widget(0);
            nav.removeWidget(w);
            delete w;
        }
        // Runs the deletions that deleteLater() had queued, so that no such object is left waiting
        // when the device goes.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    AppNavigator nav;
    // Null until "/home" is built, and null again once that shell is deleted.
    QPointer<MainShell> shell;
};

// An empty channel list counts as not joined: std::all_of is true for an empty range, which would
// end a wait before any channel was opened.
bool allJoined(AppDevice &device) {
    const auto &channels = device.client().realtime().channels();
    return !channels.isEmpty() && std::all_of(channels.begin(), channels.end(), [](const RealtimeChannelPtr &c) {
        return c->state() == RealtimeChannel::State::Joined;
    });
}

}  // namespace

// The slots share one shop and two devices and run in the order declared, which matters: the first
// expects the cashier's starting role, the second changes it, and the third leaves that device
// signed out.
class TestE2eTwoSessions : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void eachDeviceHoldsItsOwnSession();
    void theCashiersShellFollowsTheOwnersRoleChange();
    void signingTheCashierOutLeavesTheOwnerSignedIn();

private:
    Shop m_shop;
    std::unique_ptr<AppDevice> m_ownerDevice, m_cashierDevice;
    // Declared after the devices, so that even without cleanupTestCase() the windows are destroyed
    // before the containers their shells use.
    std::unique_ptr<DeviceWindow> m_ownerWindow, m_cashierWindow;
    PgFixture::Account m_owner, m_cashier;
    QString m_storeId;
};

void TestE2eTwoSessions::initTestCase() {
    loadTestFonts();
    MainShell::resetHooksForTests();
    // The shop is started with `device` off because this test builds its own two devices on the
    // shop's back end below.
    const QString failed = m_shop.start({.people = {{QStringLiteral("Chủ Hà"), &m_owner}, {QStringLiteral("Tâm"), &m_cashier}},
                                         .stores = {{QStringLiteral("Chủ Hà"), QStringLiteral("Quán Hà")}},
                                         .members = {{QStringLiteral("Quán Hà"), QStringLiteral("Tâm"), QStringLiteral("Thu ngân")}},
                                         .device = false});
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    m_storeId = m_shop.store(QStringLiteral("Quán Hà")).id;
    // On shift, so the clock-in gate stays out of the way.
    QVERIFY(m_shop.db->exec("INSERT INTO staff_shifts (store_id, user_id) VALUES ($1, $2)", {m_storeId, m_cashier.id}).ok);

    m_ownerDevice = std::make_unique<AppDevice>(*m_shop.backend);
    m_cashierDevice = std::make_unique<AppDevice>(*m_shop.backend);
    m_ownerDevice->start();
    m_cashierDevice->start();
    E2E_AWAIT(ownerIn, m_ownerDevice->signIn(m_owner.phone, m_owner.password));
    // The awaited value is itself an optional error text: empty means the sign-in succeeded,
    // otherwise its text becomes the failure message.
    QVERIFY2(!*ownerIn->value, qPrintable(ownerIn->value->value_or(QString())));
    E2E_AWAIT(cashierIn, m_cashierDevice->signIn(m_cashier.phone, m_cashier.password));
    QVERIFY2(!*cashierIn->value, qPrintable(cashierIn->value->value_or(QString())));

    // The windows come after both sign-ins, so each shell is built on a container whose user has
    // already signed in.
    m_ownerWindow = std::make_unique<DeviceWindow>(*m_ownerDevice);
    m_cashierWindow = std::make_unique<DeviceWindow>(*m_cashierDevice);
    QVERIFY(QTest::qWaitForWindowExposed(&m_cashierWindow->nav));
    QTRY_VERIFY_WITH_TIMEOUT(m_ownerWindow->shell && m_cashierWindow->shell, kRealtimeTimeoutMs);
    SessionNotifier &cashierSession = m_cashierDevice->container().notifier(sessionProvider);
    // The cashier's device must be listening before the first test runs, or the owner's role
    // change could be made with nobody there to hear it.
    QTRY_VERIFY_WITH_TIMEOUT(cashierSession.staffSync() && cashierSession.staffSync()->isListening(), kRealtimeTimeoutMs);
    // The count is checked as well because allJoined() already holds when one channel has joined
    // and the others have not been added yet.
    QTRY_VERIFY_WITH_TIMEOUT(allJoined(*m_cashierDevice) && m_cashierDevice->client().realtime().channels().size() >= 3,
                             kRealtimeTimeoutMs);
}

// Tears down in reverse order of use: windows, then the devices their shells read from, then the
// back end. Resetting a pointer that a failed initTestCase() never filled does nothing.
void TestE2eTwoSessions::cleanupTestCase() {
    m_cashierWindow.reset();
    m_ownerWindow.reset();
    MainShell::resetHooksForTests();
    m_cashierDevice.reset();
    m_ownerDevice.reset();
    m_shop.stop();
}

void TestE2eTwoSessions::eachDeviceHoldsItsOwnSession() {
    const std::optional<SessionData> owner = m_ownerDevice->container().read(sessionProvider);
    const std::optional<SessionData> cashier = m_cashierDevice->container().read(sessionProvider);
    QVERIFY(owner && cashier);
    QCOMPARE(owner->userId, m_owner.id);
    QVERIFY(owner->isOwner);
    QCOMPARE(cashier->userId, m_cashier.id);
    QCOMPARE(cashier->role, QStringLiteral("Thu ngân"));
    QCOMPARE(owner->storeId, std::optional<QString>(m_storeId));
    QCOMPARE(cashier->storeId, std::optional<QString>(m_storeId));

    // Tokens, stored credentials and preferences are each device's own.
    QVERIFY(m_ownerDevice->currentJwt() && m_cashierDevice->currentJwt());
    QVERIFY(*m_ownerDevice->currentJwt() != *m_cashierDevice->currentJwt());
    QVERIFY(m_ownerDevice->stored(kRefreshKey) && m_cashierDevice->stored(kRefreshKey));
    QVERIFY(*m_ownerDevice->stored(kRefreshKey) != *m_cashierDevice->stored(kRefreshKey));
    // Addresses are compared here, since equal contents would not tell a shared object from two
    // separate ones.
    QVERIFY(&m_ownerDevice->client() != &m_cashierDevice->client());
    QVERIFY(&m_ownerDevice->services().preferences() != &m_cashierDevice->services().preferences());

    QCOMPARE(sorted(m_ownerWindow->shell->allowedTabs()).size(), 15);
    QCOMPARE(sorted(m_cashierWindow->shell->allowedTabs()), (QList<int>{0, 1, 5, 6, 7, 10, 13}));
}

void TestE2eTwoSessions::theCashiersShellFollowsTheOwnersRoleChange() {
    const StaffService owner(&m_ownerDevice->client());
    // The change goes out through the owner's client alone. Nothing here touches the cashier's
    // device, so the waits below pass only if the news reaches it by itself.
    E2E_AWAIT(changed, owner.updateRole(m_owner.id, QStringLiteral("Phục vụ"), QStringLiteral("Thu ngân"), m_storeId,
                                        m_cashier.id));

    auto cashierRole = [this] {
        // With no session this reads as a default one, so the wait fails on a role mismatch
        // instead of dereferencing an empty optional.
        return m_cashierDevice->container().read(sessionProvider).value_or(SessionData{}).role;
    };
    QTRY_COMPARE_WITH_TIMEOUT(cashierRole(), QStringLiteral("Phục vụ"), kRealtimeTimeoutMs);
    // Against the starting list 0, 1, 5, 6, 7, 10, 13, tabs 1 and 5 have gone and 8 has come. It
    // has its own wait because the shell may catch up later than the session.
    QTRY_COMPARE_WITH_TIMEOUT(sorted(m_cashierWindow->shell->allowedTabs()), (QList<int>{0, 6, 7, 8, 10, 13}),
                              kRealtimeTimeoutMs);
    QVERIFY(!m_cashierWindow->shell->navigatedAway());
    // The owner's own session and shell are untouched by the change.
    QVERIFY(m_ownerDevice->container().read(sessionProvider)->isOwner);
    QCOMPARE(sorted(m_ownerWindow->shell->allowedTabs()).size(), 15);
    QVERIFY(!saveScreen(&m_cashierWindow->nav, "two_sessions_cashier_as_waiter").isEmpty());
}

void TestE2eTwoSessions::signingTheCashierOutLeavesTheOwnerSignedIn() {
    // Taken before the sign-out, so the comparison below would notice a token that was dropped or
    // replaced.
    const std::optional<QString> ownerToken = m_ownerDevice->currentJwt();
    E2E_AWAIT(out, m_cashierDevice->signOut());
    QVERIFY(!m_cashierDevice->signedIn());
    // The stored entry must be gone altogether; an empty string left in its place would fail.
    QCOMPARE(m_cashierDevice->stored(kRefreshKey), std::nullopt);

    QVERIFY(m_ownerDevice->signedIn());
    QCOMPARE(m_ownerDevice->currentJwt(), ownerToken);
    QVERIFY(m_ownerDevice->stored(kRefreshKey));
    // The owner's device still reads its store as its owner.
    E2E_AWAIT(read, m_ownerDevice->client().from(QStringLiteral("stores")).select(QStringLiteral("id,name")).execute());
    // A real request is needed because the local checks above would still pass if the back end had
    // stopped accepting the owner's token.
    QCOMPARE(columnOf(rowsOf(read->value->data), QStringLiteral("name")), QStringList{QStringLiteral("Quán Hà")});
    QVERIFY(!m_ownerWindow->shell->navigatedAway());
    QCOMPARE(sorted(m_ownerWindow->shell->allowedTabs()).size(), 15);
}

// Written out by hand so that the server check runs before the QApplication is created. `tc` is
// declared after `app` and so is destroyed first, as widgets must not outlive the application.
int main(int argc, char **argv) {
    BackendFixture::skipUnlessServerConfigured();
    QApplication app(argc, argv);
    TestE2eTwoSessions tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "test_e2e_two_sessions.moc"
