/*
 * Opens the manager's PIN dialog over a window and taps its keys, with a test clock and a scripted
 * backend in place of real time and the network. The sixth digit starts a 150 ms wait, after which
 * the PIN is checked, so a test types, advances the clock by that much and lets pending events run
 * before it looks at the outcome. Backend answers have to be set up before the clock reaches the
 * check. The outcome is read from the dialog, from the recorded haptics and from the task that the
 * opener is waiting on.
 */
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include "core/providers/container/provider_scope.h"
#include "platform/haptics.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/manager_pin_input_dialog.h"
#include "tests/core/staff/staff_test_support.h"
#include "tests/support/widgets/icon_names.h"
#include "tests/support/widgets/save_screen.h"
#include "widget_taps.h"

using namespace stafftest;
using namespace std::chrono_literals;

namespace {

// The key under which the backend's answers are scripted and its requests counted.
const QString kVerify = kRpc + QStringLiteral("verify_manager_quick_pin_v4");

// The counter's window with the dialog opened over it as the point of sale opens it.
struct Counter {
    // Declared before the window, so it is destroyed after it: the container outlives the widgets
    // attached to it.
    Env env{false};
    QWidget window;
    // Guarded pointers, which turn null if closing the sheet deletes these widgets while a test
    // still holds them.
    QPointer<BottomSheetHost> host;
    QPointer<ManagerPinInputDialog> dialog;
    // Two levels of optional: the outer one is filled when the task ends, the inner one is empty
    // after a cancel and holds the manager after an approval.
    std::shared_ptr<TaskOutcome<std::optional<QJsonObject>>> asked;
    QList<HapticFeedback> haptics;

    // Without a verifier: the accounts service of the window's root.
    explicit Counter(ManagerPinInputDialog::Verifier verify = {}) {
        // Attached before the dialog is asked for, because without a verifier the check goes
        // through the services found from this window.
        ProviderScope::attach(&window, env.container.get());
        Haptics::setListenerForTests([this](HapticFeedback f) { haptics << f; });
        window.resize(420, 860);
        window.setObjectName(QStringLiteral("counter"));
        window.setStyleSheet(QStringLiteral("QWidget#counter { background: #F6F1EA; }"));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        asked = startTask(ManagerPinInputDialog::ask(&window, "store-a", std::move(verify)));
        // The sheet just opened is the last in the list. With none open, both pointers stay null
        // and the first test's check of the dialog fails.
        const QList<BottomSheetHost *> hosts = BottomSheetHost::openHosts(&window);
        if (!hosts.isEmpty()) {
            host = hosts.last();
            dialog = qobject_cast<ManagerPinInputDialog *>(host->content());
        }
        settle();
    }
    // The listener captures this object, so it is removed before the haptics list it writes to is
    // destroyed.
    ~Counter() { Haptics::setListenerForTests({}); }

    // Several passes, because handling one event can post another. The test clock does not move
    // here, so timed steps stay where they are.
    void settle() {
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }
    // The clock stands still between taps, so all the digits land at the same instant, before any
    // wait or animation has moved on.
    void type(const QString &digits) {
        for (const QChar c : digits) tap(dialog->digitKey(c.digitValue()));
    }
};

}  // namespace

class TestManagerPinInputDialog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { loadTestFonts(); }

    void opensCentredAndATapOutsideKeepsIt() {
        Counter c;
        QVERIFY(c.dialog);
        QCOMPARE(c.dialog->titleLabel()->text(), QString("Quản lý phê duyệt"));
        QVERIFY(c.dialog->findChildren<QLabel *>().size() >= 2);
        bool instruction = false;
        for (QLabel *l : c.dialog->findChildren<QLabel *>())
            instruction |= l->text() == QStringLiteral("Vui lòng gọi Quản lý nhập mã PIN 6 số duyệt thao tác nhạy cảm này.");
        QVERIFY(instruction);
        QCOMPARE(c.dialog->cancelButton()->text(), QString("Huỷ bỏ"));
        QCOMPARE(c.dialog->digitKey(5)->size(), QSize(58, 58));
        QCOMPARE(c.dialog->backspaceKey()->accessibleName(), QString("⌫"));
        QCOMPARE(c.dialog->backspaceKey()->property("iconName").toString(), QString("backspace"));
        QCOMPARE(shownIconNames(c.dialog).first(), QString("shield"));  // before the title
        QVERIFY(!c.dialog->errorLabel()->isVisible());
        QVERIFY(!saveScreen(&c.window, "manager_pin_dialog_open").isEmpty());

        // A point in the window's corner, away from the centred dialog. The sheet has to stay open
        // and the opener has to go on waiting.
        tapAt(&c.window, QPoint(10, 10));
        c.settle();
        QVERIFY(c.host && c.host->isOpen());
        QVERIFY(!c.asked->done);
        tap(c.dialog->cancelButton());
        c.settle();
        QVERIFY(c.asked->done);
        // Cancelling ends the task with an empty result, which the opener can tell from an
        // approval.
        QVERIFY(!*c.asked->value);
    }

    void dotsFillAsDigitsAreTyped() {
        Counter c;
        c.type("12");
        QCOMPARE(c.dialog->digits(), QString("12"));
        QCOMPARE(c.haptics, (QList<HapticFeedback>{HapticFeedback::SelectionClick, HapticFeedback::SelectionClick}));
        // The digit is already in but no time has passed, so its dot still has the empty size of
        // 12. It reaches 16 once the 150 ms are over.
        QCOMPARE(c.dialog->dotDiameter(1), 12.0);  // grows over 150 ms
        c.env.clock->advance(150ms);
        QCOMPARE(c.dialog->dotDiameter(0), 16.0);
        QCOMPARE(c.dialog->dotColor(1), QColor("#FF6B35"));
        QCOMPARE(c.dialog->dotDiameter(2), 12.0);
        QCOMPARE(c.dialog->dotColor(2), QColor("#E0D8CC"));
        tap(c.dialog->backspaceKey());
        QCOMPARE(c.dialog->digits(), QString("1"));
        QCOMPARE(c.haptics.last(), HapticFeedback::LightImpact);
        c.env.clock->advance(150ms);
        QCOMPARE(c.dialog->dotDiameter(1), 12.0);
    }

    void theSeventhDigitIsIgnored() {
        Counter c;
        c.env.backend->hold(kVerify);
        c.type("1234567");
        QCOMPARE(c.dialog->digits(), QString("123456"));
        // The ignored seventh key gives no haptic either: seven taps, six clicks.
        QCOMPARE(c.haptics.size(), 6);
    }

    // The PIN is read when the wait ends, not when the sixth digit is typed. The deletion at 100
    // ms leaves five digits at 150 ms, which are refused on the spot as a wrong PIN.
    void aDigitDeletedBeforeTheCheckMakesAWrongPinWithoutARequest() {
        Counter c;
        c.type("123456");
        c.env.clock->advance(100ms);
        tap(c.dialog->backspaceKey());
        c.env.clock->advance(50ms);
        c.settle();
        QCOMPARE(c.env.backend->count(kVerify), 0);
        QCOMPARE(c.dialog->errorText(), QString("Mã PIN Quản lý không đúng"));
        QVERIFY(c.dialog->digits().isEmpty());
        QVERIFY(!c.dialog->isChecking());
        QVERIFY(c.host->isOpen());
    }

    void aWrongPinShakesEmptiesTheDotsAndSaysSo() {
        Counter c;
        c.env.backend->onJson(kVerify, 200, QJsonObject{{"success", false}, {"error_code", "WRONG_PIN"}});
        c.type("654321");
        c.env.clock->advance(150ms);
        c.settle();
        QCOMPARE(c.env.backend->count(kVerify), 1);
        // The store id is the one given when the dialog was opened, sent along with the typed
        // digits.
        QCOMPARE(bodyOf(c.env.backend->to(kVerify).first()), (QJsonObject{{"p_store_id", "store-a"}, {"p_pin", "654321"}}));
        QVERIFY(c.dialog->digits().isEmpty());
        QCOMPARE(c.dialog->errorText(), QString("Mã PIN Quản lý không đúng"));
        QVERIFY(c.dialog->errorLabel()->isVisible());
        QCOMPARE(c.haptics.last(), HapticFeedback::Vibrate);
        QVERIFY(c.dialog->isShaking());
        c.env.clock->advance(300ms);
        QVERIFY(!saveScreen(&c.window, "manager_pin_dialog_wrong").isEmpty());
        // 300 + 100 ms: the shake is over 400 ms after it began, and the dots are back at offset
        // 0.
        c.env.clock->advance(100ms);
        QVERIFY(!c.dialog->isShaking());
        QCOMPARE(c.dialog->dotsOffset(), 0.0);
        // The error stays through a backspace on nothing and goes with the next digit.
        tap(c.dialog->backspaceKey());
        QCOMPARE(c.dialog->errorText(), QString("Mã PIN Quản lý không đúng"));
        c.type("1");
        QVERIFY(c.dialog->errorText().isEmpty());
        QVERIFY(!c.dialog->errorLabel()->isVisible());
    }

    void cancelIsDisabledWhileTheCheckRuns() {
        Counter c;
        // The reply is held back, so the dialog stays in its checking state until the test
        // releases it.
        auto held = c.env.backend->hold(kVerify);
        c.type("111222");
        c.env.clock->advance(150ms);
        QVERIFY(c.dialog->isChecking());
        QVERIFY(!c.dialog->cancelButton()->isEnabled());
        // Cancel, a digit and backspace are all tried during the check, and none may change the
        // digits or close the sheet.
        tap(c.dialog->cancelButton());
        tap(c.dialog->digitKey(3));
        tap(c.dialog->backspaceKey());
        QCOMPARE(c.dialog->digits(), QString("111222"));
        QVERIFY(c.host->isOpen());
        held->release(jsonResponse(200, QJsonObject{{"success", false}}));
        c.settle();
        QVERIFY(c.dialog->cancelButton()->isEnabled());
    }

    void anApprovalClosesWithTheManager() {
        Counter c;
        c.env.backend->onJson(kVerify, 200, QJsonObject{{"success", true}, {"manager_id", "mgr-1"}});
        c.type("246810");
        c.env.clock->advance(150ms);
        c.settle();
        QVERIFY(c.asked->done);
        // The answer carries no name, so the result comes with the general title "Quản lý" beside
        // the id.
        QCOMPARE(**c.asked->value, (QJsonObject{{"id", "mgr-1"}, {"name", "Quản lý"}}));
        QCOMPARE(c.haptics.last(), HapticFeedback::HeavyImpact);
        QVERIFY(!c.host || !c.host->isOpen());
    }

    void anUnexpectedFailureKeepsTheDigits() {
        Counter c([](QString, QString) -> QCoro::Task<std::optional<QJsonObject>> {
            throw AppException(QStringLiteral("socket closed"));
            // Never reached, but it makes the lambda a coroutine: the exception is kept in the
            // task and comes out where the task is awaited, not at the call.
            co_return std::nullopt;
        });
        c.type("135790");
        c.env.clock->advance(150ms);
        c.settle();
        QCOMPARE(c.dialog->errorText(), QString("Lỗi kết nối. Hãy chụp lại báo chủ app."));
        // Unlike a wrong PIN, a failed check leaves the digits in place.
        QCOMPARE(c.dialog->digits(), QString("135790"));
        QVERIFY(!c.dialog->isChecking());
        QVERIFY(c.host->isOpen());
    }
};

QTEST_MAIN(TestManagerPinInputDialog)
#include "test_manager_pin_input_dialog.moc"
