// The counter's receiving account: the rules that stop a save, and what a save hands on to the
// administration screen (trimmed, the holder in capitals, every other setting as stored).
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "modules/qr_order/screens/tabs/qr_settings_tab.h"
#include "tests/support/http/task_outcome.h"
#include "tests/support/widgets/save_screen.h"

namespace {

// These three texts are compared whole, both with the results of QrTransferCheck and with the
// labels of the section, so a changed word in the screen's messages has to be changed here too.
const QString kBank = QStringLiteral("Vui lòng chọn ngân hàng trong danh sách");
const QString kNumber = QStringLiteral("Số tài khoản gồm 6-19 chữ số");
const QString kHolder = QStringLiteral("Nhập tên chủ tài khoản");

// The update callback of the screen: applies the change to `stored` and answers `answer`.
struct FakeScreen {
    // Kept apart from the model a test hands to the section, so a test can tell whether a value in
    // the saved result came from here or from the controls.
    QrOrderSettingsModel stored;
    bool answer = true;
    // Counts refused updates as well. A count of 0 therefore shows that the section stopped before
    // it asked the screen at all.
    int calls = 0;
    // Stays empty until an update is accepted; with `answer` false the change is not even run.
    std::optional<QrOrderSettingsModel> saved;

    // The lambda holds `this`, so the FakeScreen must outlive the section. The tests declare it
    // first, which destroys it last.
    QrSettingsUpdate callback() {
        return [this](QrSettingsChange change) -> QCoro::Task<bool> { return apply(this, std::move(change)); };
    }
    // Static, with the object passed as a parameter, because a coroutine copies its parameters
    // into its own frame. The captures of a lambda that is itself a coroutine stay in the lambda
    // object and would dangle if that went away before the task ended.
    static QCoro::Task<bool> apply(FakeScreen *self, QrSettingsChange change) {
        ++self->calls;
        if (self->answer) self->saved = change(self->stored);
        co_return self->answer;
    }
};

// Collects the messages a user would see below `root`. isVisibleTo leaves out labels that keep
// their text while hidden, and the comparison with the three constants leaves out captions. A
// message with any other wording goes unnoticed here.
QStringList shownErrors(QWidget *root) {
    QStringList out;
    for (QLabel *l : root->findChildren<QLabel *>())
        if (l->isVisibleTo(root) && (l->text() == kBank || l->text() == kNumber || l->text() == kHolder)) out << l->text();
    return out;
}

}  // namespace

// rules() checks QrTransferCheck alone, without a widget; the other tests drive a real
// QrTransferSection through its child controls, found by object name, and read the outcome from
// FakeScreen.
class TestQrTransferSection : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { installTheme(); }

    void rules_data() {
        QTest::addColumn<QString>("bin");
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("holder");
        QTest::addColumn<QStringList>("errors");
        // The length limits are tested on both sides: 5 and 20 digits fail, 6 and 19 pass.
        QTest::newRow("5 digits") << "970422" << "12345" << "AN" << QStringList{kNumber};
        QTest::newRow("6 digits") << "970422" << "123456" << "AN" << QStringList{};
        QTest::newRow("19 digits") << "970422" << "1234567890123456789" << "AN" << QStringList{};
        QTest::newRow("20 digits") << "970422" << "12345678901234567890" << "AN" << QStringList{kNumber};
        QTest::newRow("a letter") << "970422" << "12345a789" << "AN" << QStringList{kNumber};
        // Nine digits remain without the blank, so the length would do; a blank inside the number
        // is refused, while blanks around it are cut off.
        QTest::newRow("a space") << "970422" << "123 456789" << "AN" << QStringList{kNumber};
        // Seven digits, a permitted length, so the script alone causes the refusal. A check with
        // QChar::isDigit would accept them.
        QTest::newRow("other script digits") << "970422" << QStringLiteral("١٢٣٤٥٦٧") << "AN" << QStringList{kNumber};
        QTest::newRow("blanks around") << "970422" << "  0123456789  " << "AN" << QStringList{};
        // Number and name may both be missing, as long as a bank is chosen; the holder is demanded
        // once there is a number.
        QTest::newRow("empty with empty name") << "970422" << "" << "" << QStringList{};
        QTest::newRow("blank number, blank name") << "970422" << "   " << "  " << QStringList{};
        QTest::newRow("number without name") << "970422" << "0123456789" << "   " << QStringList{kHolder};
        QTest::newRow("BIN outside the list") << "123456" << "0123456789" << "AN" << QStringList{kBank};
        QTest::newRow("no BIN") << "" << "" << "" << QStringList{kBank};
        // The BIN is compared as it stands: the leading blank makes a listed BIN unknown, unlike
        // the number, which is trimmed.
        QTest::newRow("BIN with blanks") << " 970422" << "" << "" << QStringList{kBank};
    }
    void rules() {
        QFETCH(QString, bin);
        QFETCH(QString, number);
        QFETCH(QString, holder);
        QFETCH(QStringList, errors);
        // An empty column stands for a missing BIN, so the "no BIN" row passes nullopt and not an
        // empty string.
        const QrTransferCheck check = QrTransferCheck::of(bin.isEmpty() ? std::nullopt : std::optional(bin), number, holder);
        QStringList got;
        // Bank, number, holder: the expected lists in the rows must keep this order.
        if (check.bank) got << *check.bank;
        if (check.accountNo) got << *check.accountNo;
        if (check.accountName) got << *check.accountName;
        QCOMPARE(got, errors);
        QCOMPARE(check.ok(), errors.isEmpty());
    }

    // A lower-case holder with blanks is stored trimmed in capitals; the number trimmed; the
    // other settings stay as the screen read them at that moment.
    void saveHandsOnTrimmedValues() {
        FakeScreen screen;
        // Set in `stored` but not in `shown`. If the section handed on its own copy of the model
        // instead of changing the one it is given, both values would be lost and the last
        // comparisons would fail.
        screen.stored.customBaseUrl = QStringLiteral("https://shop.example.vn");
        screen.stored.wifiPassword = QStringLiteral("giu-nguyen");
        QrOrderSettingsModel shown;
        shown.transferBankBin = QStringLiteral("970436");
        QrTransferSection section(shown, screen.callback());
        section.setExpanded(true);
        section.resize(420, 520);
        section.show();
        QCOMPARE(section.findChild<QComboBox *>(QStringLiteral("bankPicker"))->currentText(), QStringLiteral("Vietcombank"));
        auto *number = section.findChild<QLineEdit *>(QStringLiteral("accountNo"));
        auto *holder = section.findChild<QLineEdit *>(QStringLiteral("accountName"));
        number->setText(QStringLiteral("  0123456789 "));
        holder->setFocus();
        // Typed one key at a time, as a keyboard with Vietnamese input sends them.
        for (QChar c : QStringLiteral(" nguyễn văn an ")) {
            // The key code is 0 and the character travels as the event's text, which is what
            // QLineEdit inserts. This takes the typing path, which setText would bypass.
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(holder, &press);
        }
        // Capitals appear during typing, but the outer blanks are still there; they go when the
        // save hands the value on.
        QCOMPARE(holder->text(), QStringLiteral(" NGUYỄN VĂN AN "));
        auto saved = startTask(section.save());
        QVERIFY(waitDone(saved));
        QCOMPARE(screen.calls, 1);
        QVERIFY(screen.saved);
        QCOMPARE(screen.saved->transferBankBin, QStringLiteral("970436"));
        QCOMPARE(screen.saved->transferAccountNo, QStringLiteral("0123456789"));
        QCOMPARE(screen.saved->transferAccountName, QStringLiteral("NGUYỄN VĂN AN"));
        QCOMPARE(screen.saved->customBaseUrl, QStringLiteral("https://shop.example.vn"));
        QCOMPARE(screen.saved->wifiPassword, QStringLiteral("giu-nguyen"));
        QVERIFY(shownErrors(&section).isEmpty());
    }

    // A stored BIN outside the list opens with no bank; the save is refused until one is chosen.
    void unknownBinNeedsAChoice() {
        FakeScreen screen;
        QrOrderSettingsModel shown;
        shown.transferBankBin = QStringLiteral("999999");
        QrTransferSection section(shown, screen.callback());
        section.setExpanded(true);
        section.resize(420, 560);
        section.show();
        auto *bank = section.findChild<QComboBox *>(QStringLiteral("bankPicker"));
        // No entry may be preselected: a first bank chosen by default would be saved without the
        // owner having picked it.
        QCOMPARE(bank->currentIndex(), -1);
        auto first = startTask(section.save());
        QVERIFY(waitDone(first));
        QCOMPARE(screen.calls, 0);
        QCOMPARE(shownErrors(&section), QStringList{kBank});
        saveScreen(&section, QStringLiteral("qr_transfer_section_unknown_bank"));
        // The BIN is the data of each entry. findData gives -1 for a missing one, which would
        // leave no bank chosen and make the second save fail too.
        bank->setCurrentIndex(bank->findData(QStringLiteral("546034")));
        auto second = startTask(section.save());
        QVERIFY(waitDone(second));
        // Still 1 after two saves, as the first was refused before the callback. With an accepted
        // call `saved` is filled, so it can be read below.
        QCOMPARE(screen.calls, 1);
        QCOMPARE(screen.saved->transferBankBin, QStringLiteral("546034"));
        QCOMPARE(screen.saved->transferAccountNo, QString());
        QCOMPARE(screen.saved->transferAccountName, QString());
    }

    // A refused update keeps what was typed and leaves the controls usable again.
    void refusedSaveKeepsInput() {
        FakeScreen screen;
        screen.answer = false;
        // No bank is chosen in this test. The single call expected below therefore also relies on
        // the default model carrying a BIN from the list.
        QrTransferSection section(QrOrderSettingsModel{}, screen.callback());
        section.setExpanded(true);
        section.show();
        auto *number = section.findChild<QLineEdit *>(QStringLiteral("accountNo"));
        auto *holder = section.findChild<QLineEdit *>(QStringLiteral("accountName"));
        number->setText(QStringLiteral("0123456789"));
        holder->setText(QStringLiteral("AN"));
        auto saved = startTask(section.save());
        QVERIFY(waitDone(saved));
        QCOMPARE(screen.calls, 1);
        QCOMPARE(number->text(), QStringLiteral("0123456789"));
        // Checked after the task has ended, when the section must have left its saving state even
        // though the answer was false.
        QVERIFY(number->isEnabled());
        QVERIFY(!section.isSaving());
    }
};

QTEST_MAIN(TestQrTransferSection)
#include "test_qr_transfer_section.moc"
