/*
 * Drives the change-password sheet through its fields and button, against a scripted server that
 * counts and records what is sent. Every test builds its own world, window and sheet, so no state
 * passes between them and their order does not matter. The usual path is to script the answer,
 * sign in, open the sheet, type the three values and press save. What is checked then is the error
 * text, the number of open sheets and the requests to the password endpoint. The local checks must
 * end before the server is asked, while the server's own refusal comes back as the sheet's error.
 */
#include "screens/change_password_sheet.h"
#include "settings_test_support.h"

using namespace settingstest;

class TestChangePasswordSheet : public QObject {
    Q_OBJECT

private slots:
    // Qt Test pairs this with localChecksInOrder by the _data suffix and runs that test once for
    // each row.
    void localChecksInOrder_data() {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("fresh");
        QTest::addColumn<QString>("confirmation");
        QTest::addColumn<QString>("error");
        // Everything is wrong at once: blanks alone as the current password, 4 characters as the
        // new one and a confirmation that differs. The single message expected shows which check
        // comes first.
        QTest::newRow("current empty before a short new one") << "   " << "ngan" << "khac" << "❌ Vui lòng nhập mật khẩu hiện tại";
        // The confirmation matches, so the length is the one rule broken, by one character.
        QTest::newRow("new password of 7") << "cu-12345" << "1234567" << "1234567"
                                           << "❌ Mật khẩu mới phải từ 8 ký tự trở lên";
        // Nine characters are typed, but 7 remain without the outer blanks, so the length must be
        // measured after trimming.
        QTest::newRow("8 with blanks is 7") << "cu-12345" << " 1234567 " << " 1234567 "
                                            << "❌ Mật khẩu mới phải từ 8 ký tự trở lên";
        // Both are 11 characters long and differ in the last letter, so the length check passes
        // and the comparison has to catch it.
        QTest::newRow("mismatch") << "cu-12345" << "matkhau-moi" << "matkhau-moj"
                                  << "❌ Mật khẩu xác nhận không trùng khớp";
    }
    void localChecksInOrder() {
        QFETCH(QString, current);
        QFETCH(QString, fresh);
        QFETCH(QString, confirmation);
        QFETCH(QString, error);
        ScreenWorld world;
        signIn(world, membership("store-a", "Quán A", "MV-AAAA", "cashier"));
        Window window{world};
        ChangePasswordSheet *sheet = showChangePasswordSheet(&window.widget);
        type(sheet->currentField(), current);
        type(sheet->newField(), fresh);
        type(sheet->confirmField(), confirmation);
        press(sheet->saveButton());

        QCOMPARE(sheet->errorText(), error);
        // No request may leave, so the error must come from the sheet itself.
        QCOMPARE(world.server->count(kChangePassword), 0);
        QCOMPARE(openSheets(&window.widget), 1);
        // Wrapped in QByteArray to compare the text; two char pointers would be compared by
        // address.
        if (QTest::currentDataTag() == QByteArray("new password of 7")) saveScreen(&window.widget, "change_password_short");
    }

    void fieldsAreObscured() {
        ScreenWorld world;
        Window window{world};
        ChangePasswordSheet *sheet = showChangePasswordSheet(&window.widget);
        for (LabeledTextField *field : {sheet->currentField(), sheet->newField(), sheet->confirmField()}) {
            QCOMPARE(field->lineEdit()->echoMode(), QLineEdit::Password);
        }
        QCOMPARE(sheet->currentField()->label(), QString("Mật khẩu hiện tại *"));
        QVERIFY(sheet->newField()->label().contains("8"));
        QVERIFY(sheet->newField()->label().endsWith(" *"));
        QCOMPARE(sheet->confirmField()->label(), QString("Xác nhận mật khẩu mới *"));
    }

    void wrongOldPasswordShowsTheServersWords() {
        ScreenWorld world;
        // The status is 200 and the refusal sits in the body, so the sheet has to read the success
        // field and not rely on the status.
        world.server->onJson(kChangePassword, 200, QJsonObject{{"success", false},
                                                               {"error_code", "INVALID_PASSWORD"},
                                                               {"message", "Mật khẩu hiện tại không đúng"}});
        signIn(world, membership("store-a", "Quán A", "MV-AAAA", "cashier"));
        Window window{world};
        ChangePasswordSheet *sheet = showChangePasswordSheet(&window.widget);
        type(sheet->currentField(), "sai-roi-1");
        type(sheet->newField(), "matkhau-moi");
        type(sheet->confirmField(), "matkhau-moi");
        press(sheet->saveButton());

        QCOMPARE(sheet->errorText(), QString("❌ Mật khẩu hiện tại không đúng"));
        QCOMPARE(openSheets(&window.widget), 1);
        // The typed text and the active button remain, so that the user can correct one field and
        // try again.
        QCOMPARE(sheet->currentField()->text(), QString("sai-roi-1"));
        QVERIFY(sheet->saveButton()->isEnabled());
        saveScreen(&window.widget, "change_password_wrong_old");
    }

    void successClosesWithTheGreenText() {
        ScreenWorld world;
        world.server->onJson(kChangePassword, 200, QJsonObject{{"success", true}, {"message", "Đổi mật khẩu thành công"}});
        signIn(world, membership("store-a", "Quán A", "MV-AAAA", "cashier"));
        Window window{world};
        ChangePasswordSheet *sheet = showChangePasswordSheet(&window.widget);
        type(sheet->currentField(), "  cu-12345 ");
        // The blanks sit on opposite sides in the two fields, so new password and confirmation are
        // equal only once trimmed.
        type(sheet->newField(), " matkhau-moi");
        type(sheet->confirmField(), "matkhau-moi ");
        press(sheet->saveButton());
        // Gives the sheet time to close and the message time to appear before both are looked at.
        settle();

        // Trimmed before they are checked and sent.
        QCOMPARE(world.server->lastBody(kChangePassword),
                 QJsonObject({{"p_old_password", "cu-12345"}, {"p_new_password", "matkhau-moi"}}));
        QCOMPARE(openSheets(&window.widget), 0);
        SnackBar *bar = SnackBar::current(&window.widget);
        QVERIFY(bar);
        QCOMPARE(bar->text(), QString("✅ Đã đổi mật khẩu thành công!"));
        // QColor::name() gives lower-case hex, here #2e7d32, which is how the style sheet has to
        // spell the green.
        QVERIFY(bar->styleSheet().contains(QColor(0x2E, 0x7D, 0x32).name()));
        QCOMPARE(bar->duration(), std::chrono::milliseconds(4000));
        // The session stays.
        QVERIFY(world.session());
        saveScreen(&window.widget, "change_password_success");
    }

    void whileSavingOnlyOneRequestAndThePreviousErrorStays() {
        ScreenWorld world;
        signIn(world, membership("store-a", "Quán A", "MV-AAAA", "cashier"));
        Window window{world};
        ChangePasswordSheet *sheet = showChangePasswordSheet(&window.widget);
        type(sheet->currentField(), "cu-12345");
        type(sheet->newField(), "matkhau-moi");
        // A local mismatch on purpose: it leaves an error on the sheet that can then be watched
        // during the save.
        type(sheet->confirmField(), "khac");
        press(sheet->saveButton());
        QCOMPARE(sheet->errorText(), QString("❌ Mật khẩu xác nhận không trùng khớp"));

        // Set up before the request goes out, so that the answer waits until release() and the
        // saving state can be inspected.
        auto held = world.server->hold(kChangePassword);
        // Emptied first, so that the new text does not join the old one.
        sheet->confirmField()->lineEdit()->clear();
        type(sheet->confirmField(), "matkhau-moi");
        // Enter in the last field has to start the save just as the button does.
        pressEnter(sheet->confirmField());
        QVERIFY(sheet->isSaving());
        QCOMPARE(sheet->saveButton()->shownText(), QString("Đang cập nhật..."));
        QCOMPARE(sheet->errorText(), QString("❌ Mật khẩu xác nhận không trùng khớp"));
        saveScreen(&window.widget, "change_password_saving");
        // Both ways of saving are tried again while the first request is open, and the count must
        // stay at 1.
        pressEnter(sheet->confirmField());
        press(sheet->saveButton());
        QCOMPARE(world.server->count(kChangePassword), 1);

        // The answer carries no error_code, so the message alone has to be enough. It replaces the
        // old error and ends the saving state.
        held->release(jsonResponse(200, QJsonObject{{"success", false}, {"message", "Mật khẩu hiện tại không đúng"}}));
        QCOMPARE(sheet->errorText(), QString("❌ Mật khẩu hiện tại không đúng"));
        QVERIFY(!sheet->isSaving());
    }

    void tileOpensTheSheetForEveryone() {
        ScreenWorld world;
        // A waiter here, where other tests sign in a cashier: the tile must open the sheet for
        // this role too.
        signIn(world, membership("store-a", "Quán A", "MV-AAAA", "waiter"));
        Window window{world};
        // The window's widget is the parent and deletes the tile, and it is also where the opened
        // sheet is looked for.
        auto *tile = new ChangePasswordTile(&window.widget);
        tile->resize(400, 72);
        tile->show();
        QCOMPARE(tile->title(), QString("Đổi mật khẩu tài khoản"));
        QCOMPARE(tile->subtitle(), QString("Thay đổi mật khẩu đăng nhập cá nhân"));
        press(tile);
        QVERIFY(topSheet<ChangePasswordSheet>(&window.widget));
    }
};

QTEST_MAIN(TestChangePasswordSheet)
#include "test_change_password_sheet.moc"
