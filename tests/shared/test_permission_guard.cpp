/*
 * Puts a PermissionGuard around one button of a small cart window and checks what taps, keys and a
 * shortcut do to it, with the permission held, refused or still loading. CartRow carries the
 * shared state: a fake backend and provider container, the three buttons, a click counter and a
 * record of haptics. A test builds the row with one behaviour, signs in with a role whose
 * membership answer is queued on the backend, then shows the window. In these tests the role "Thu
 * ngân" is granted the action and "Phục vụ" is refused it.
 */
#include <QApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QtTest>

#include "core/providers/session_provider.h"
#include "core/providers/user_action_perms_provider.h"
#include "platform/haptics.h"
#include "shared/widgets/permission_guard.h"
#include "shared/widgets/snack_bar.h"
#include "tests/core/staff/staff_test_support.h"
#include "tests/support/widgets/save_screen.h"
#include "widget_taps.h"

using namespace stafftest;
using namespace std::chrono_literals;

// Lets the enum be the type of a test data column, which QFETCH reads back by type. It has to
// stand at global scope, outside the namespace below.
Q_DECLARE_METATYPE(PermissionBehavior)

namespace {

const QString kCancel = QStringLiteral("pos.cancel_bill");
const QString kDenied = QStringLiteral("Bạn không có quyền huỷ đơn hàng");

// A cart row: the guarded clear-all button between two others, in a phone-sized window.
struct CartRow {
    // Declared before the window so that it is destroyed after it: the guard, a child of the
    // window, was given a raw pointer to this container.
    Env env{false};
    QWidget window;
    QPushButton *before = new QPushButton(QStringLiteral("Lưu tạm"));
    QPushButton *cancel = new QPushButton(QStringLiteral("Xoá hết"));
    QPushButton *after = new QPushButton(QStringLiteral("Thanh toán"));
    PermissionGuard *guard = nullptr;
    // Counts the clicks the button itself emits, so it stays 0 when the guard stops a press.
    int cancelled = 0;
    QList<HapticFeedback> haptics;

    // Builds the whole row but signs nobody in and shows nothing, so a test can still set a
    // shortcut or hold back the answer before the guard learns the role.
    explicit CartRow(PermissionBehavior behavior) {
        Haptics::setListenerForTests([this](HapticFeedback f) { haptics << f; });
        FakeStaffStore store;
        store.roles = {{"Thu ngân", R"(["pos"])"}, {"Phục vụ", R"(["pos"])"}};
        store.install(*env.backend);
        QObject::connect(cancel, &QPushButton::clicked, [this] { ++cancelled; });
        auto *row = new QHBoxLayout(&window);
        row->setContentsMargins(0, 0, 0, 0);
        row->setAlignment(Qt::AlignTop);
        // These 8 px are the gap hiddenGuardTakesNoSpace counts. QRect::right() is the last pixel
        // inside, hence its + 1: a first button 90 px wide from x 0 ends at 89, and the next
        // starts at 89 + 1 + 8 = 98.
        row->setSpacing(8);
        row->addWidget(before);
        guard = new PermissionGuard(kCancel, cancel, behavior, kDenied, env.container.get());
        row->addWidget(guard);
        row->addWidget(after);
        // Takes up the spare width of the 420 px window; without it the buttons would be stretched
        // to fill the row.
        row->addStretch(1);
        window.resize(420, 240);
        // The style sheet's QWidget#cart rule matches this name, which keeps the white background
        // to the window and off the widgets in it.
        window.setObjectName(QStringLiteral("cart"));
        window.setStyleSheet(QStringLiteral("QWidget#cart { background: white; } QPushButton { background: #FF6B35; color: white;"
                                            " border: none; border-radius: 8px; padding: 10px 14px; font-size: 14px; }"));
    }
    // The haptics listener is set through a static call and captures this row, so it must be
    // cleared before the row goes, or the next haptic would call into a dead object.
    ~CartRow() { Haptics::setListenerForTests({}); }

    // The answer is queued before the session is set, so it is already waiting whenever the
    // request for the members goes out. Ends settled, with the guard up to date for the role.
    void signIn(const QString &role) {
        env.backend->queueJson(kMembers, 200, QJsonArray{QJsonObject{{"role", role}}});
        env.container->notifier(sessionProvider).setSession(sessionOf(role));
        settle();
    }
    void show() {
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        settle();
    }
    // Handling one event may post another, as when an answer changes a provider and that changes a
    // widget, so the queue is run three times. Activating the layout then makes positions current
    // before a test reads them.
    void settle() {
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        if (window.layout()) window.layout()->activate();
    }
};

}  // namespace

class TestPermissionGuard : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { loadTestFonts(); }

    void behaviourNames() {
        QCOMPARE(toString(PermissionBehavior::hide), QString("PermissionBehavior.hide"));
        QCOMPARE(toString(PermissionBehavior::disable), QString("PermissionBehavior.disable"));
        QCOMPARE(toString(PermissionBehavior::blockWithToast), QString("PermissionBehavior.blockWithToast"));
        // Pins the number as well as the name: a behaviour inserted before this one in the enum
        // would fail here.
        QCOMPARE(int(PermissionBehavior::blockWithToast), 2);
    }

    void grantedShowsTheControlAsItIs_data() {
        QTest::addColumn<PermissionBehavior>("behavior");
        QTest::newRow("hide") << PermissionBehavior::hide;
        QTest::newRow("disable") << PermissionBehavior::disable;
        QTest::newRow("blockWithToast") << PermissionBehavior::blockWithToast;
    }
    // With the permission held the behaviour must make no difference, so the same checks run for
    // all three: full opacity, one tap giving one click, and no message.
    void grantedShowsTheControlAsItIs() {
        QFETCH(PermissionBehavior, behavior);
        CartRow row(behavior);
        row.signIn("Thu ngân");
        row.show();
        QVERIFY(row.guard->isGranted());
        QVERIFY(row.guard->isVisible());
        QCOMPARE(row.guard->childOpacity(), 1.0);
        // The widget that tap returns is compared with the button: the same one here, where the
        // press gets through, and another in disabledGuardAbsorbsTapsSilently, where the guard
        // takes it.
        QCOMPARE(tap(row.cancel), row.cancel);
        QCOMPARE(row.cancelled, 1);
        QVERIFY(!SnackBar::current(&row.window));
    }

    void hiddenGuardTakesNoSpace() {
        CartRow row(PermissionBehavior::hide);
        row.signIn("Phục vụ");
        row.show();
        QVERIFY(!row.guard->isVisible());
        // The next button sits where the guarded one would have been: no width, no gap.
        QCOMPARE(row.after->x(), row.before->geometry().right() + 1 + 8);
        QVERIFY(!saveScreen(&row.window, "permission_guard_hidden").isEmpty());
    }

    // The refusal leaves no trace but the lower opacity: no click, no message and no haptic, which
    // is what sets this behaviour apart from blockWithToast.
    void disabledGuardAbsorbsTapsSilently() {
        CartRow row(PermissionBehavior::disable);
        row.signIn("Phục vụ");
        row.show();
        QVERIFY(row.guard->isVisible());
        QCOMPARE(row.guard->childOpacity(), PermissionGuard::kDisabledOpacity);
        QVERIFY(tap(row.cancel) != row.cancel);
        QCOMPARE(row.cancelled, 0);
        QVERIFY(!SnackBar::current(&row.window));
        QVERIFY(row.haptics.isEmpty());
    }

    void blockedGuardExplainsTheRefusalForTwoSeconds() {
        CartRow row(PermissionBehavior::blockWithToast);
        row.signIn("Phục vụ");
        row.show();
        QCOMPARE(row.guard->childOpacity(), PermissionGuard::kBlockedOpacity);
        // Anywhere on it, also where the button paints nothing.
        tapAt(&row.window, row.cancel->mapTo(&row.window, QPoint(1, 1)));
        QCOMPARE(row.cancelled, 0);
        SnackBar *bar = SnackBar::current(&row.window);
        QVERIFY(bar);
        QCOMPARE(bar->text(), kDenied);
        QCOMPARE(bar->duration(), 2000ms);
        QCOMPARE(bar->kind(), SnackBar::Kind::Error);
        QCOMPARE(bar->appearance().background, QColor("#C62828"));
        QCOMPARE(bar->appearance().icon, QStringLiteral("lock_outline"));
        QCOMPARE(bar->appearance().iconSize, 16);
        QCOMPARE(bar->appearance().gap, 8);
        QCOMPARE(bar->appearance().pixelSize, 13);
        // Comparing the whole list also catches a second haptic: one refused tap gives exactly
        // one.
        QCOMPARE(row.haptics, QList<HapticFeedback>{HapticFeedback::MediumImpact});
        row.settle();
        QVERIFY(!saveScreen(&row.window, "permission_guard_blocked_toast").isEmpty());
        // Steps the test clock to either side of the 2000 ms limit: at 1999 ms the bar must still
        // be there, and one more millisecond takes it away.
        row.env.clock->advance(1999ms);
        QVERIFY(SnackBar::current(&row.window));
        row.env.clock->advance(1ms);
        // Carries out any deletion left by the expiry. Deferred deletes wait for an event loop,
        // and a test function runs outside one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!SnackBar::current(&row.window));
    }

    // Tab onto the guarded "Xoá hết", then the key that presses a button, or its shortcut from
    // anywhere in the window: refused as a tap is, with the same refusal.
    void theKeyboardIsRefusedAsATapIs_data() {
        QTest::addColumn<PermissionBehavior>("behavior");
        QTest::addColumn<QString>("press");  // "space", "return", "shortcut"
        // Pairs each press with both behaviours, giving six rows with tags such as "disable,
        // return". The plain C string is stored as a QString, which matches the column's type.
        for (const char *press : {"space", "return", "shortcut"}) {
            QTest::newRow(qPrintable(QString("blockWithToast, ") + press)) << PermissionBehavior::blockWithToast << press;
            QTest::newRow(qPrintable(QString("disable, ") + press)) << PermissionBehavior::disable << press;
        }
    }
    void theKeyboardIsRefusedAsATapIs() {
        QFETCH(PermissionBehavior, behavior);
        QFETCH(QString, press);
        CartRow row(behavior);
        row.cancel->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
        row.signIn("Phục vụ");
        row.show();
        // Focus and shortcuts belong to the active window; without this focusWidget() could be
        // null and the shortcut would not fire.
        row.window.activateWindow();
        // Starts one stop ahead, so that a single Tab must land on the guarded button. A refused
        // control therefore keeps its place in the focus order, and it is the guard that stops the
        // keys.
        row.before->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), row.cancel);
        if (press == "space") QTest::keyClick(row.cancel, Qt::Key_Space);
        if (press == "return") QTest::keyClick(row.cancel, Qt::Key_Return);
        if (press == "shortcut") QTest::keyClick(&row.window, Qt::Key_D, Qt::ControlModifier);
        QTest::qWait(300);  // longer than a shortcut's press lasts before its click
        row.settle();
        QCOMPARE(row.cancelled, 0);
        SnackBar *bar = SnackBar::current(&row.window);
        if (behavior == PermissionBehavior::blockWithToast) {
            QVERIFY(bar);
            QCOMPARE(bar->text(), kDenied);
            QCOMPARE(row.haptics, QList<HapticFeedback>{HapticFeedback::MediumImpact});
            // Saved for one press only, since the picture's name does not tell the presses apart.
            if (press == "space") QVERIFY(!saveScreen(&row.window, "permission_guard_keyboard_refused").isEmpty());
        } else {
            QVERIFY(!bar);
            QVERIFY(row.haptics.isEmpty());
        }
        // Tab still moves on past it.
        QTest::keyClick(row.cancel, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), row.after);
    }

    void aGrantedControlTakesTheKeyboard() {
        CartRow row(PermissionBehavior::blockWithToast);
        row.cancel->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
        row.signIn("Thu ngân");
        row.show();
        row.window.activateWindow();
        QVERIFY(row.guard->isGranted());
        row.cancel->setFocus(Qt::TabFocusReason);
        // The space bar gives the first click and Ctrl+D the second, hence the expected count of
        // 2.
        QTest::keyClick(row.cancel, Qt::Key_Space);
        QTest::keyClick(&row.window, Qt::Key_D, Qt::ControlModifier);
        QTRY_COMPARE(row.cancelled, 2);  // a shortcut presses the button for a moment, then clicks
        QVERIFY(!SnackBar::current(&row.window));
    }

    void loadingCountsAsMissingAndALaterGrantShowsTheControl_data() {
        QTest::addColumn<PermissionBehavior>("behavior");
        QTest::newRow("hide") << PermissionBehavior::hide;
        QTest::newRow("blockWithToast") << PermissionBehavior::blockWithToast;
    }
    void loadingCountsAsMissingAndALaterGrantShowsTheControl() {
        QFETCH(PermissionBehavior, behavior);
        CartRow row(behavior);
        // Must come before the session is set: the held request keeps the permissions loading
        // until release. signIn is not used here because it would queue an answer straight away.
        auto held = row.env.backend->hold(kMembers);
        row.env.container->notifier(sessionProvider).setSession(sessionOf("Thu ngân"));
        row.show();
        QVERIFY(row.env.container->read(userActionPermsProvider).isLoading());
        QVERIFY(!row.guard->isGranted());
        // While loading, a hiding guard is out of sight and a blocking one is shown but not
        // granted.
        QCOMPARE(row.guard->isVisible(), behavior != PermissionBehavior::hide);
        held->release(jsonResponse(200, QJsonArray{QJsonObject{{"role", "Thu ngân"}}}));
        row.settle();
        QVERIFY(row.guard->isGranted());
        QVERIFY(row.guard->isVisible());
        QCOMPARE(row.guard->childOpacity(), 1.0);
        // The button sits inside the guard, so its position is mapped to the window before it is
        // compared with that of its neighbour.
        QVERIFY(row.after->x() > row.cancel->mapTo(&row.window, QPoint(0, 0)).x());
        tap(row.cancel);
        QCOMPARE(row.cancelled, 1);
        QVERIFY(!saveScreen(&row.window, QStringLiteral("permission_guard_granted_") + QTest::currentDataTag()).isEmpty());
    }

    // The session stays as it was and only the role in the next answer changes. The guard has to
    // follow the provider while it is on screen, not read it once when built. The new answer is
    // queued before invalidate, which makes the provider fetch again.
    void aPermissionChangeHeardLaterGreysTheControl() {
        CartRow row(PermissionBehavior::blockWithToast);
        row.signIn("Thu ngân");
        row.show();
        QVERIFY(row.guard->isGranted());
        row.env.backend->queueJson(kMembers, 200, QJsonArray{QJsonObject{{"role", "Phục vụ"}}});
        row.env.container->invalidate(userActionPermsProvider);
        row.settle();
        QVERIFY(!row.guard->isGranted());
        QCOMPARE(row.guard->childOpacity(), PermissionGuard::kBlockedOpacity);
    }
};

QTEST_MAIN(TestPermissionGuard)
#include "test_permission_guard.moc"
