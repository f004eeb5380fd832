/*
 * Drives the create-store sheet from typing a name to the new store becoming current, with a
 * scripted server behind it. A submit first checks the name and the session locally, then sends
 * the creation, then gets store tokens, either by exchange or through a password prompt, and last
 * closes the sheet and reports success. The tests stop that path at different points and check
 * what the sheet shows, what was sent and whether the session changed. Answers are scripted or
 * held before the submit, because many results are read right after the click without waiting.
 */
#include <QLineEdit>
#include <QtTest>

#include "core/services/session_keys.h"
#include "core/storage/in_memory_preferences.h"
#include "screens/create_store_sheet.h"
#include "sheet_test_support.h"
#include "shared/widgets/dialog_panel.h"
#include "shared/widgets/primary_button.h"

using namespace screentest;

namespace {

// The server's answer to a successful creation. The id store-9 is what the tests look for in the
// session and in the token request afterwards.
QJsonObject created(const QString &name = QStringLiteral("Quán Mới")) {
    return QJsonObject{{"success", true}, {"store_id", "store-9"}, {"store_code", "MV-NEW9"}, {"store_name", name}};
}

}  // namespace

class TestCreateStoreSheet : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { installTheme(); }

    void blankNameIsRefusedLocally() {
        SheetHost h;
        h.signInWithoutStore(true);
        CreateStoreSheet *sheet = showCreateStoreSheet(h.page, h.onSuccess());
        // The field has the focus as soon as the sheet opens, so the user can type without
        // clicking.
        QCOMPARE(sheet->window()->focusWidget(), sheet->field()->lineEdit());
        // Four spaces are not an empty text, so the refusal shows that the name is trimmed before
        // it is checked.
        typeText(sheet->field()->lineEdit(), QStringLiteral("    "));
        QTest::mouseClick(sheet->submitButton(), Qt::LeftButton);
        QCOMPARE(sheet->errorText(), QStringLiteral("❌ Vui lòng nhập tên quán"));
        QVERIFY(!sheet->isBusy());
        // The request list is empty, so a blank name is turned down before anything reaches the
        // server.
        QVERIFY(h.world.server->requests.isEmpty());
        QVERIFY(!saveScreen(&h.host.nav, "create_store_blank_name").isEmpty());
    }

    void withoutSessionSaysItExpired() {
        SheetHost h;
        CreateStoreSheet *sheet = showCreateStoreSheet(h.page);
        typeText(sheet->field()->lineEdit(), QStringLiteral("Quán Mới"));
        // Return in the field takes the same path as the submit button.
        QTest::keyClick(sheet->field()->lineEdit(), Qt::Key_Return);
        QCOMPARE(sheet->errorText(), QStringLiteral("❌ Phiên đăng nhập hết hạn."));
        QVERIFY(!sheet->isBusy());
        QVERIFY(h.world.server->requests.isEmpty());
    }

    void createsTheStoreMakesItCurrentAndCloses() {
        SheetHost h;
        h.signInWithoutStore(true);
        // Seeding and token answers are scripted along with the creation, since one click runs the
        // whole sequence.
        h.acceptSeeding();
        h.world.server->onJson(paths::createStore, 200, created());
        h.world.issueStoreTokens(QStringLiteral("user-1"));
        QPointer<CreateStoreSheet> sheet = showCreateStoreSheet(h.page, h.onSuccess());
        typeText(sheet->field()->lineEdit(), QStringLiteral("  Quán Mới  "));
        QVERIFY(!saveScreen(&h.host.nav, "create_store_sheet").isEmpty());
        QTest::mouseClick(sheet->submitButton(), Qt::LeftButton);
        settle();

        // The text was typed with two spaces on either side; the server gets it without them.
        QCOMPARE(h.world.server->lastBody(paths::createStore).value("p_store_name").toString(), QStringLiteral("Quán Mới"));
        QCOMPARE(h.world.server->count(paths::exchange), 1);
        // The QPointer turns null once the sheet is deleted, so this shows the sheet is gone and
        // not merely hidden.
        QVERIFY(!sheet);
        QCOMPARE(h.successes, 1);
        QVERIFY(h.world.session()->hasStore());
        QCOMPARE(*h.world.session()->storeId, QStringLiteral("store-9"));
        // The creation answer carries no role and no owner flag, yet the session must end up as
        // the owner's.
        QCOMPARE(h.world.session()->role, QStringLiteral("owner"));
        QVERIFY(h.world.session()->isOwner);
        QVERIFY(h.snack());
        QCOMPARE(h.snack()->text(), QStringLiteral("✅ Đã tạo quán: Quán Mới"));
        QVERIFY(!saveScreen(&h.host.nav, "create_store_done").isEmpty());
    }

    // Both rows start after the store has been made on the server; they differ only in the prompt
    // button that is pressed, found by its text.
    void storeMadeButPasswordNeeded_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("switched");
        QTest::newRow("cancelled") << "Hủy" << false;
        QTest::newRow("password confirmed") << "Xác nhận" << true;
    }
    void storeMadeButPasswordNeeded() {
        QFETCH(QString, button);
        QFETCH(bool, switched);
        SheetHost h;
        h.signInWithoutStore(false);  // working in another store: no onboarding token
        h.world.server->onJson(paths::createStore, 200, created());
        h.world.issueStoreTokens(QStringLiteral("user-1"));
        QPointer<CreateStoreSheet> sheet = showCreateStoreSheet(h.page, h.onSuccess());
        typeText(sheet->field()->lineEdit(), QStringLiteral("Quán Mới"));
        QTest::mouseClick(sheet->submitButton(), Qt::LeftButton);

        // The prompt is looked up right after the click: the creation has been answered by then
        // and the sheet is waiting for a password.
        BottomSheetHost *prompt = h.openHost(QStringLiteral("mvPasswordPrompt"));
        QVERIFY(prompt);
        QCOMPARE(static_cast<DialogPanel *>(prompt->content())->titleLabel()->text(),
                 QStringLiteral("Xác thực tạo Quán Mới"));
        QCOMPARE(prompt->content()->findChild<LabeledTextField *>()->label(),
                 QStringLiteral("Nhập mật khẩu để cấp POS JWT cho quán"));
        // The sheet stays busy behind the prompt, so it cannot start a second creation while the
        // password is open.
        QVERIFY(sheet->isBusy());
        h.answerPrompt(QStringLiteral("matkhau123"), button);
        settle();

        if (switched) {
            QVERIFY(!sheet);
            QCOMPARE(h.successes, 1);
            // The password path must ask for tokens for the store just created, not for one the
            // user had before.
            QCOMPARE(h.world.server->lastBody(paths::posJwt).value("store_id").toString(), QStringLiteral("store-9"));
            QCOMPARE(*h.world.session()->storeId, QStringLiteral("store-9"));
        } else {
            QVERIFY(sheet);
            // The store exists by now, so the message says it was created and asks only for the
            // password. The sheet stays open with its name, no success is reported and no token
            // request goes out.
            QCOMPARE(sheet->errorText(), QStringLiteral("❌ Đã tạo quán. Nhập mật khẩu để chuyển sang quán mới."));
            QVERIFY(!sheet->isBusy());
            QCOMPARE(sheet->field()->text(), QStringLiteral("Quán Mới"));
            QCOMPARE(h.successes, 0);
            QVERIFY(!h.world.session()->hasStore());
            QCOMPARE(h.world.server->count(paths::posJwt), 0);
            QVERIFY(!saveScreen(&h.host.nav, "create_store_password_cancelled").isEmpty());
        }
    }

    void serverRefusalShowsItsMessage_data() {
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<QString>("error");
        QTest::newRow("server message") << QJsonObject{{"success", false}, {"message", "Tên quán đã tồn tại"}}
                                        << "❌ Tên quán đã tồn tại";
        // With no message in the answer, the sheet falls back to its own text.
        QTest::newRow("no message") << QJsonObject{{"success", false}} << "❌ Không thể tạo quán.";
    }
    void serverRefusalShowsItsMessage() {
        QFETCH(QJsonObject, answer);
        QFETCH(QString, error);
        SheetHost h;
        h.signInWithoutStore(true);
        h.world.server->onJson(paths::createStore, 200, answer);
        CreateStoreSheet *sheet = showCreateStoreSheet(h.page);
        typeText(sheet->field()->lineEdit(), QStringLiteral("Quán Mới"));
        QTest::mouseClick(sheet->submitButton(), Qt::LeftButton);
        QCOMPARE(sheet->errorText(), error);
        QVERIFY(!sheet->isBusy());
        // The button works again after a refusal, so the user can correct the name and submit from
        // the same sheet.
        QVERIFY(sheet->submitButton()->isEnabled());
    }

    // A press after a lost answer is the same creation; the server replays it by its key.
    void retriesOfOneNameSendTheSameRequestKey() {
        SheetHost h;
        h.signInWithoutStore(true);
        // A refusal keeps the sheet open, which lets one sheet submit three times.
        h.world.server->onJson(paths::createStore, 200, QJsonObject{{"success", false}, {"message", "Lỗi"}});
        CreateStoreSheet *sheet = showCreateStoreSheet(h.page);
        // Picks the i-th creation request out of all requests and reads its key. An index past the
        // end gives an empty request and so an empty key, which is why the keys are also checked
        // for being non-empty.
        const auto keyOf = [&](qsizetype i) {
            QList<HttpRequest> sent;
            for (const HttpRequest &r : h.world.server->requests)
                if (r.url.path() == paths::createStore) sent << r;
            return QJsonDocument::fromJson(sent.value(i).body).object().value("p_request_key").toString();
        };
        // The first two presses must share one key and the third must get another. The field is
        // cleared and retyped in between, so the key depends on the submitted name and not on
        // whether the text was edited.
        for (const QString &name : {QStringLiteral("Quán Mới"), QStringLiteral("Quán Mới"), QStringLiteral("Quán Khác")}) {
            sheet->field()->lineEdit()->clear();
            typeText(sheet->field()->lineEdit(), name);
            QTest::mouseClick(sheet->submitButton(), Qt::LeftButton);
            // The next press would be ignored while the sheet is busy, so each round waits for the
            // answer.
            QTRY_VERIFY(!sheet->isBusy());
        }
        QCOMPARE(h.world.server->count(paths::createStore), 3);
        QVERIFY(!keyOf(0).isEmpty());
        QCOMPARE(keyOf(1), keyOf(0));
        QVERIFY(!keyOf(2).isEmpty() && keyOf(2) != keyOf(0));
    }

    void busyButtonAndEnterStartNoSecondRequest() {
        SheetHost h;
        h.signInWithoutStore(true);
        // Holding the answer keeps the sheet busy for as long as the test needs to press again.
        auto held = h.world.server->hold(paths::createStore);
        CreateStoreSheet *sheet = showCreateStoreSheet(h.page);
        typeText(sheet->field()->lineEdit(), QStringLiteral("Quán Mới"));
        QTest::keyClick(sheet->field()->lineEdit(), Qt::Key_Return);
        QVERIFY(sheet->isBusy());
        QVERIFY(sheet->submitButton()->isLoading());
        QTest::keyClick(sheet->field()->lineEdit(), Qt::Key_Return);
        QTest::mouseClick(sheet->submitButton(), Qt::LeftButton);
        // Return started the one request; the second Return and the click added none.
        QCOMPARE(h.world.server->count(paths::createStore), 1);
        QVERIFY(!saveScreen(&h.host.nav, "create_store_running").isEmpty());
        held->release(jsonResponse(200, QJsonObject{{"success", false}, {"message", "Lỗi"}}));
        QCOMPARE(sheet->errorText(), QStringLiteral("❌ Lỗi"));
    }

    void dismissedWhileRunningAppliesNothing() {
        SheetHost h;
        h.signInWithoutStore(true);
        h.acceptSeeding();
        // Tokens and seeding are available here, so it is the dismissal and not a missing answer
        // that keeps the store from being applied.
        h.world.issueStoreTokens(QStringLiteral("user-1"));
        auto held = h.world.server->hold(paths::createStore);
        QPointer<CreateStoreSheet> sheet = showCreateStoreSheet(h.page, h.onSuccess());
        typeText(sheet->field()->lineEdit(), QStringLiteral("Quán Mới"));
        QTest::mouseClick(sheet->submitButton(), Qt::LeftButton);
        sheet->host()->dismiss();
        settle();
        QVERIFY(!sheet);
        // The creation succeeds only after the sheet has been deleted. The late answer must not
        // touch the session, call the success action or show a snack.
        held->release(jsonResponse(200, created()));
        settle();
        QCOMPARE(h.successes, 0);
        QVERIFY(!h.world.session()->hasStore());
        QVERIFY(!h.snack());
    }
};

QTEST_MAIN(TestCreateStoreSheet)
#include "test_create_store_sheet.moc"
