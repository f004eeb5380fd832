// A cashier's running shell follows what the owner changes on another installation: the owner
// makes the cashier a waiter (the tabs become the waiter's and the guarded cancel button greys),
// then allows cancelling for waiters (the button comes back), with no restart.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>

#include "core/services/staff_service.h"
#include "core/providers/session_provider.h"
#include "core/services/staff_sync_service.h"
#include "core/services/user_auth_service.h"
#include "shared/widgets/app_navigator.h"
#include "shared/widgets/permission_guard.h"
#include "shared/widgets/snack_bar.h"
#include "shell/main_shell.h"
#include "tests/e2e/e2e_shell.h"
#include "tests/e2e/e2e_shop.h"
#include "tests/e2e/e2e_support.h"
#include "tests/e2e/e2e_token_clients.h"
#include "tests/shared/widget_taps.h"
#include "tests/support/pg/pg_fixture.h"
#include "tests/support/pg/pg_session.h"
#include "tests/support/widgets/save_screen.h"
#include "tests/support/steps/step_chain.h"

using namespace e2e;

namespace {

// The same key goes to the guard in initTestCase and into the permission stored in the last step;
// the button can come back only if the two are identical.
const QString kCancel = QStringLiteral("pos.cancel_bill");
const QString kDenied = QStringLiteral("Bạn không có quyền huỷ đơn hàng");

// A QSet has no fixed order, so the tabs are sorted before they are compared with a list literal.
QList<int> sorted(const QSet<int> &tabs) {
    QList<int> out(tabs.begin(), tabs.end());
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

// The slots run in the order they are declared and build on one another: the signed-in shell, the
// role in the database and the tap counter carry over from step to step. The owner acts through a
// client of his own, so the cashier's shell can learn of a change only from the back end, and each
// step then waits for the session, the tabs or the guard to follow.
class TestE2ePermissionShell : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void theCashierMayCancel();
    void becomingAWaiterGreysTheButton();
    void aPermissionStoredForWaitersBringsItBack();

private:
    // Read afresh on each call, so a polling check sees the session as it is now. It is empty
    // while there is no session.
    std::optional<SessionData> session() { return m_shop.device->container().read(sessionProvider); }

    Shop m_shop;  // its installation is the cashier's
    std::unique_ptr<AppNavigator> m_nav;
    std::shared_ptr<TokenClient> m_ownerClient;
    // The page and its widgets belong to the navigator's window, so these are guarded pointers
    // that turn null when the widgets go; the waits test them before use.
    QPointer<MainShell> m_shell;
    QPointer<PermissionGuard> m_guard;
    QPointer<QPushButton> m_cancelButton;
    // Counts clicks that reach the button itself and is not reset between steps: 1 after the
    // cashier's tap, still 1 after the blocked one, 2 at the end.
    int m_cancelled = 0;
    PgFixture::Account m_owner, m_cashier;
    QString m_storeId;
    StepChain m_steps{this};
};

void TestE2ePermissionShell::initTestCase() {
    loadTestFonts();
    PgFixture::Store store;
    const QString failed = m_shop.start({.people = {{QStringLiteral("Chủ Lan"), &m_owner}, {QStringLiteral("Mai"), &m_cashier}},
                                         .stores = {{QStringLiteral("Chủ Lan"), QStringLiteral("Quán Lan"), &store}},
                                         .members = {{QStringLiteral("Quán Lan"), QStringLiteral("Mai"), QStringLiteral("Thu ngân")}}});
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    m_storeId = store.id;
    // On shift, so the clock-in gate stays out of the way.
    QVERIFY(m_shop.db->exec("INSERT INTO staff_shifts (store_id, user_id) VALUES ($1, $2)", {m_storeId, m_cashier.id}).ok);

    E2E_AWAIT(owner, signInElsewhere(m_shop.backend.get(), m_owner, m_storeId));
    m_ownerClient = *owner->value;

    E2E_SIGN_IN(*m_shop.device, m_cashier);

    // The home tab carries the counter's clear-all button behind its guard.
    MainShell::resetHooksForTests();
    // Set before "/home" is pushed, so that the shell finds this page when it builds tab 0. The
    // builder also fills m_cancelButton and m_guard, which the steps use.
    MainShell::setTabScreen(0, [this](ProviderContainer &container) -> QWidget * {
        auto *page = new QWidget;
        auto *column = new QVBoxLayout(page);
        column->setContentsMargins(24, 24, 24, 24);
        auto *title = new QLabel(QStringLiteral("Giỏ hàng"));
        title->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: bold; color: #1A1207;"));
        column->addWidget(title);
        m_cancelButton = new QPushButton(QStringLiteral("Xoá hết"));
        m_cancelButton->setStyleSheet(QStringLiteral("QPushButton { background: #C62828; color: white; border: none;"
                                                     " border-radius: 10px; padding: 12px 18px; font-size: 15px; }"));
        // Connected to the button and not to the guard, so a tap that the guard stops leaves the
        // count as it was.
        connect(m_cancelButton, &QPushButton::clicked, this, [this] { ++m_cancelled; });
        m_guard = new PermissionGuard(kCancel, m_cancelButton, PermissionBehavior::blockWithToast, kDenied, container);
        column->addWidget(m_guard, 0, Qt::AlignLeft);
        column->addStretch(1);
        return page;
    });
    m_nav = shellNavigator(m_shop.device->container(), m_shell);
    m_nav->pushNamed("/home");
    m_nav->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_nav.get()));
    QTRY_VERIFY_WITH_TIMEOUT(m_shell && m_guard, kRealtimeTimeoutMs);
    // staffSync() is tested for null before it is asked whether it listens. The wait after this
    // one also asks for at least three channels, because all_of over an empty list is true and
    // would pass before any channel existed.
    QTRY_VERIFY_WITH_TIMEOUT(m_shop.device->container().notifier(sessionProvider).staffSync() &&
                                 m_shop.device->container().notifier(sessionProvider).staffSync()->isListening(),
                             kRealtimeTimeoutMs);
    // Every channel of the member's device joined before the owner acts.
    QTRY_VERIFY_WITH_TIMEOUT(std::all_of(m_shop.device->client().realtime().channels().begin(),
                                         m_shop.device->client().realtime().channels().end(),
                                         [](const RealtimeChannelPtr &c) { return c->state() == RealtimeChannel::State::Joined; }) &&
                                 m_shop.device->client().realtime().channels().size() >= 3,
                             kRealtimeTimeoutMs);
}

// The shell goes first because it works on the container of the shop's device; the owner's client
// follows, and the shop that both rely on stops last.
void TestE2ePermissionShell::cleanupTestCase() {
    closeShellNavigator(m_nav);
    m_ownerClient.reset();
    m_shop.stop();
}

void TestE2ePermissionShell::theCashierMayCancel() {
    FIRST_STEP(m_steps);
    QTRY_VERIFY_WITH_TIMEOUT(m_guard && m_guard->isGranted(), kRealtimeTimeoutMs);
    QCOMPARE(session()->role, QStringLiteral("Thu ngân"));
    // The starting set for the next step, where 1 and 5 leave and 8 joins.
    QCOMPARE(sorted(m_shell->allowedTabs()), (QList<int>{0, 1, 5, 6, 7, 10, 13}));
    QCOMPARE(m_guard->childOpacity(), 1.0);
    // Shows that a tap does reach the button while it is allowed; without this, an unchanged count
    // in the next step would prove nothing.
    tap(m_cancelButton);
    QCOMPARE(m_cancelled, 1);
    QVERIFY(!saveScreen(m_nav.get(), "e2e_permissions_cashier").isEmpty());
}

void TestE2ePermissionShell::becomingAWaiterGreysTheButton() {
    STEP_AFTER(m_steps, theCashierMayCancel);
    const StaffService owner(m_ownerClient->get());
    E2E_AWAIT(changed, owner.updateRole(m_owner.id, QStringLiteral("Phục vụ"), QStringLiteral("Thu ngân"), m_storeId, m_cashier.id));

    // Polled while the session is changing, so value_or covers a moment without one, where
    // dereferencing the empty optional would be undefined.
    QTRY_COMPARE_WITH_TIMEOUT(session().value_or(SessionData{}).role, QStringLiteral("Phục vụ"), kRealtimeTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(sorted(m_shell->allowedTabs()), (QList<int>{0, 6, 7, 8, 10, 13}), kRealtimeTimeoutMs);
    // Waited for separately from the tabs, since the guard may follow the new role on a later turn
    // of the event loop.
    QTRY_VERIFY_WITH_TIMEOUT(m_guard && !m_guard->isGranted(), kRealtimeTimeoutMs);
    QCOMPARE(m_guard->childOpacity(), PermissionGuard::kBlockedOpacity);
    // Tab 0 is in both roles' sets, so losing tabs 1 and 5 must not move the user off the home
    // tab.
    QCOMPARE(m_shell->navigatedAway(), false);
    // The tap now ends at the guard: the count stays at 1 and the refusal text given to the guard
    // shows as an error toast.
    tap(m_cancelButton);
    QCOMPARE(m_cancelled, 1);
    QVERIFY(SnackBar::current(m_nav.get()));
    QCOMPARE(SnackBar::current(m_nav.get())->text(), kDenied);
    QCOMPARE(SnackBar::current(m_nav.get())->kind(), SnackBar::Kind::Error);
    QVERIFY(!saveScreen(m_nav.get(), "e2e_permissions_waiter").isEmpty());
}

void TestE2ePermissionShell::aPermissionStoredForWaitersBringsItBack() {
    STEP_AFTER(m_steps, becomingAWaiterGreysTheButton);
    const StaffService owner(m_ownerClient->get());
    // Stored for the role and not for the person, so the cashier's session keeps its role and its
    // tabs and just the guard's answer changes.
    E2E_AWAIT(stored, owner.setActionPermissions({kCancel}, QStringLiteral("Phục vụ"), m_storeId, m_owner.id));
    QTRY_VERIFY_WITH_TIMEOUT(m_guard && m_guard->isGranted(), kRealtimeTimeoutMs);
    QCOMPARE(m_guard->childOpacity(), 1.0);
    QCOMPARE(session()->role, QStringLiteral("Phục vụ"));
    QCOMPARE(sorted(m_shell->allowedTabs()), (QList<int>{0, 6, 7, 8, 10, 13}));
    // The refusal toast of the previous step may still be up; it has to be gone before the tap and
    // the saved picture.
    QTRY_VERIFY_WITH_TIMEOUT(!SnackBar::current(m_nav.get()), kRealtimeTimeoutMs);
    tap(m_cancelButton);
    QCOMPARE(m_cancelled, 2);
    QVERIFY(!saveScreen(m_nav.get(), "e2e_permissions_waiter_allowed").isEmpty());
}

MELVORA_BACKEND_WIDGET_TEST_MAIN(TestE2ePermissionShell)


#include "test_e2e_permission_shell.moc"
