/*
 * Drives the quick PIN tile and its bottom sheet against a scripted server. Each slot builds its
 * own ScreenWorld, so no replies or sessions carry over from one to the next. The tile asks
 * through kHasPin whether a PIN exists and words its subtitle from the reply; the sheet checks
 * what was typed and sends it through kSetPin, and after a save the tile asks again. A reply has
 * to be scripted or held before the step that sends its request. The checks then read the widgets
 * and, where it matters, how many requests were made.
 */
#include <QLabel>

#include "screens/quick_pin_sheet.h"
#include "settings_test_support.h"

using namespace settingstest;

class TestQuickPinSheet : public QObject {
    Q_OBJECT

private slots:
    // The role may be a code or a Vietnamese label, and "Manager" counts the same as "manager".
    // The owner flag outranks the role: a cashier with the flag set still gets the tile, while a
    // custom role such as "Kế toán" without it does not.
    void tileOnlyForOwnersAndManagers_data() {
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("owner");
        QTest::addColumn<bool>("shown");
        QTest::newRow("owner flag, cashier role") << "cashier" << true << true;
        QTest::newRow("owner") << "owner" << false << true;
        QTest::newRow("manager") << "manager" << false << true;
        QTest::newRow("Manager capitalised") << "Manager" << false << true;
        QTest::newRow("Quản lý") << "Quản lý" << false << true;
        QTest::newRow("Chủ quán") << "Chủ quán" << false << true;
        QTest::newRow("cashier") << "cashier" << false << false;
        QTest::newRow("Thu ngân") << "Thu ngân" << false << false;
        QTest::newRow("waiter") << "waiter" << false << false;
        QTest::newRow("kitchen") << "kitchen" << false << false;
        QTest::newRow("custom role") << "Kế toán" << false << false;
    }
    void tileOnlyForOwnersAndManagers() {
        QFETCH(QString, role);
        QFETCH(bool, owner);
        QFETCH(bool, shown);
        ScreenWorld world;
        answerPinStatus(world, false);
        signIn(world, membership("store-a", "Quán A", "MV-AAAA", role, owner));
        // Declared after world, so it is destroyed first and the widgets are gone before the world
        // they work with.
        Window window{world};
        auto *tile = new QuickPinTile(&window.widget);

        QCOMPARE(tile->isVisible(), shown);
        // A hidden tile asks nothing.
        QCOMPARE(world.server->count(kHasPin), shown ? 1 : 0);
    }

    void tileHiddenWithoutSessionAndFollowsTheSession() {
        ScreenWorld world;
        answerPinStatus(world, true);
        Window window{world};
        auto *tile = new QuickPinTile(&window.widget);
        QVERIFY(!tile->isVisible());

        // The tile was built before anyone signed in, so it has to appear and ask for the PIN
        // status on the change of session alone.
        signIn(world, membership("store-a", "Quán A", "MV-AAAA", "manager"));
        QVERIFY(tile->isVisible());
        QCOMPARE(tile->subtitle(), QString("Đã thiết lập — Nhấp để thay đổi"));

        // The store is the same and the role lower: the tile must read the role again, not just
        // whether there is a session.
        world.sessionNotifier().setSession(world.session()->withStore(membership("store-a", "Quán A", "MV-AAAA", "waiter")));
        QVERIFY(!tile->isVisible());
    }

    void tileSubtitleFollowsThePinStatus_data() {
        QTest::addColumn<QJsonValue>("answer");
        QTest::addColumn<QString>("subtitle");
        QTest::newRow("set") << QJsonValue(QJsonObject{{"success", true}, {"has_quick_pin", true}})
                             << "Đã thiết lập — Nhấp để thay đổi";
        QTest::newRow("not set") << QJsonValue(QJsonObject{{"success", true}, {"has_quick_pin", false}})
                                 << "PIN 6 số duyệt hủy bàn, hủy món tại chỗ";
        // A null QJsonValue is not an object, so the test scripts no reply for this row, and the
        // tile has to word itself as it does when no PIN is set.
        QTest::newRow("unavailable") << QJsonValue() << "PIN 6 số duyệt hủy bàn, hủy món tại chỗ";
    }
    void tileSubtitleFollowsThePinStatus() {
        QFETCH(QJsonValue, answer);
        QFETCH(QString, subtitle);
        ScreenWorld world;
        if (answer.isObject()) world.server->onJson(kHasPin, 200, answer);  // else: a network failure
        signIn(world, membership("store-a", "Quán A", "MV-AAAA", "owner", true));
        Window window{world};
        auto *tile = new QuickPinTile(&window.widget);
        QCOMPARE(tile->title(), QString("Mã PIN duyệt nhanh (6 số)"));
        QCOMPARE(tile->subtitle(), subtitle);
    }

    void tileShowsNotSetUntilTheAnswerArrives() {
        ScreenWorld world;
        // Holding the reply freezes the moment between request and answer, when hasPin() must be
        // false and the subtitle the one for no PIN.
        auto held = world.server->hold(kHasPin);
        signIn(world, membership("store-a", "Quán A", "MV-AAAA", "owner", true));
        Window window{world};
        auto *tile = new QuickPinTile(&window.widget);
        QCOMPARE(tile->subtitle(), QString("PIN 6 số duyệt hủy bàn, hủy món tại chỗ"));
        QVERIFY(!tile->hasPin());

        held->release(jsonResponse(200, QJsonObject{{"success", true}, {"has_quick_pin", true}}));
        QCOMPARE(tile->subtitle(), QString("Đã thiết lập — Nhấp để thay đổi"));
    }

    // Three of the rows are six characters long, so counting characters would let them through.
    // "+12345" would even pass a conversion such as toInt(), which takes a leading sign; the rule
    // has to look at each character.
    void refusesAPinThatIsNotSixDigits_data() {
        QTest::addColumn<QString>("typed");
        QTest::newRow("five digits") << "12345";
        QTest::newRow("a letter") << "12a456";
        QTest::newRow("sign in front") << "+12345";
        QTest::newRow("blank inside") << "123 56";
        QTest::newRow("empty") << "";
    }
    void refusesAPinThatIsNotSixDigits() {
        QFETCH(QString, typed);
        ScreenWorld world;
        Window window{world};
        QuickPinSheet *sheet = showQuickPinSheet(&window.widget, false);
        type(sheet->pinField(), typed);
        // Both fields get the same text, so a mismatch cannot be what stops the save.
        type(sheet->confirmField(), typed);
        press(sheet->saveButton());

        QCOMPARE(sheet->errorText(), QString("❌ Mã PIN phải bao gồm đúng 6 chữ số"));
        QCOMPARE(world.server->count(kSetPin), 0);
        QCOMPARE(openSheets(&window.widget), 1);
        if (QTest::currentDataTag() == QByteArray("five digits")) saveScreen(&window.widget, "quick_pin_sheet_short_pin");
    }

    void fieldsTakeAtMostSixObscuredCharacters() {
        ScreenWorld world;
        Window window{world};
        QuickPinSheet *sheet = showQuickPinSheet(&window.widget, false);
        // Of seven digits typed the first six stay and the last is dropped.
        type(sheet->pinField(), "1234567");
        QCOMPARE(sheet->pinField()->text(), QString("123456"));
        QCOMPARE(sheet->pinField()->lineEdit()->echoMode(), QLineEdit::Password);
        QCOMPARE(sheet->confirmField()->lineEdit()->echoMode(), QLineEdit::Password);
    }

    void refusesADifferentConfirmation() {
        ScreenWorld world;
        Window window{world};
        QuickPinSheet *sheet = showQuickPinSheet(&window.widget, false);
        type(sheet->pinField(), "123456");
        type(sheet->confirmField(), "123457");
        // Both entries have six digits, so the differing last one is the sole reason to refuse.
        // Enter in the second field has to work like the save button.
        pressEnter(sheet->confirmField());

        QCOMPARE(sheet->errorText(), QString("❌ Mã PIN xác nhận không khớp"));
        QCOMPARE(world.server->count(kSetPin), 0);
    }

    // The caller tells the sheet whether a PIN exists, and the title, the button text and the
    // message after saving all follow from that flag.
    void savesAndClosesWithTheSuccessText_data() {
        QTest::addColumn<bool>("hadPin");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("snack");
        QTest::newRow("first PIN") << false << "Mã PIN duyệt nhanh 6 số" << "Lưu mã PIN 6 số"
                                   << "✅ Đã lưu mã PIN duyệt nhanh thành công!";
        QTest::newRow("replaced PIN") << true << "Đổi mã PIN duyệt nhanh 6 số" << "Cập nhật mã PIN 6 số"
                                      << "✅ Đã cập nhật mã PIN duyệt nhanh thành công!";
    }
    void savesAndClosesWithTheSuccessText() {
        QFETCH(bool, hadPin);
        QFETCH(QString, title);
        QFETCH(QString, button);
        QFETCH(QString, snack);
        ScreenWorld world;
        world.server->onJson(kSetPin, 200, QJsonObject{{"success", true}});
        Window window{world};
        QuickPinSheet *sheet = showQuickPinSheet(&window.widget, hadPin);
        QCOMPARE(sheet->title(), title);
        QCOMPARE(sheet->saveButton()->text(), button);
        type(sheet->pinField(), "482913");
        type(sheet->confirmField(), "482913");
        if (!hadPin) saveScreen(&window.widget, "quick_pin_sheet_filled");
        press(sheet->saveButton());
        settle();

        // The confirmation is compared on the device and not sent: the body holds p_pin and
        // nothing else.
        QCOMPARE(world.server->lastBody(kSetPin), QJsonObject({{"p_pin", "482913"}}));
        QCOMPARE(openSheets(&window.widget), 0);
        QCOMPARE(snackText(&window.widget), snack);
        if (hadPin) saveScreen(&window.widget, "quick_pin_sheet_saved");
    }

    void failedSaveKeepsTheSheetAndItsEntries() {
        ScreenWorld world;
        // The reply has status 200 and still means failure, since success is false in the body.
        // The sheet has to go by the flag, not just by the status.
        world.server->onJson(kSetPin, 200, QJsonObject{{"success", false}, {"error_code", "UNAUTHORIZED"}});
        Window window{world};
        QuickPinSheet *sheet = showQuickPinSheet(&window.widget, false);
        type(sheet->pinField(), "482913");
        type(sheet->confirmField(), "482913");
        press(sheet->saveButton());

        QCOMPARE(sheet->errorText(), QString("❌ Không lưu được PIN. Lỗi kết nối."));
        QCOMPARE(openSheets(&window.widget), 1);
        QCOMPARE(sheet->pinField()->text(), QString("482913"));
        // The saving state has to end after a failure too, or the user could not press the button
        // again with the digits still in place.
        QVERIFY(!sheet->isSaving());
        QVERIFY(sheet->saveButton()->isEnabled());
        saveScreen(&window.widget, "quick_pin_sheet_failed");
    }

    void whileSavingTheButtonWaitsAndEnterSendsNothingMore() {
        ScreenWorld world;
        // With the reply held back the sheet stays in its saving state, and Enter in either field
        // must not send a second request: the count stays at 1.
        auto held = world.server->hold(kSetPin);
        Window window{world};
        QuickPinSheet *sheet = showQuickPinSheet(&window.widget, false);
        type(sheet->pinField(), "482913");
        type(sheet->confirmField(), "482913");
        pressEnter(sheet->confirmField());

        QVERIFY(sheet->isSaving());
        QVERIFY(!sheet->saveButton()->isEnabled());
        QCOMPARE(sheet->saveButton()->shownText(), QString("Đang lưu..."));
        saveScreen(&window.widget, "quick_pin_sheet_saving");
        pressEnter(sheet->confirmField());
        pressEnter(sheet->pinField());
        QCOMPARE(world.server->count(kSetPin), 1);

        held->release(jsonResponse(200, QJsonObject{{"success", true}}));
        settle();
        QCOMPARE(openSheets(&window.widget), 0);
    }

    void answerAfterTheSheetClosedChangesNothing() {
        ScreenWorld world;
        auto held = world.server->hold(kSetPin);
        Window window{world};
        QuickPinSheet *sheet = showQuickPinSheet(&window.widget, false);
        type(sheet->pinField(), "482913");
        type(sheet->confirmField(), "482913");
        press(sheet->saveButton());
        // Escape closes the sheet while its save is still under way. `sheet` is not used after
        // this, as a closed sheet may already be deleted.
        QTest::keyClick(BottomSheetHost::openHosts(&window.widget).first(), Qt::Key_Escape);
        settle();
        QCOMPARE(openSheets(&window.widget), 0);

        // The late reply finds no open sheet and must not bring up the success message, hence the
        // empty snack text.
        held->release(jsonResponse(200, QJsonObject{{"success", true}}));
        settle();
        QCOMPARE(snackText(&window.widget), QString());
    }

    void tileAsksAgainAfterTheSheetSaved() {
        ScreenWorld world;
        answerPinStatus(world, false);
        world.server->onJson(kSetPin, 200, QJsonObject{{"success", true}});
        signIn(world, membership("store-a", "Quán A", "MV-AAAA", "owner", true));
        Window window{world};
        auto *tile = new QuickPinTile(&window.widget);
        tile->resize(400, 72);
        QCOMPARE(tile->subtitle(), QString("PIN 6 số duyệt hủy bàn, hủy món tại chỗ"));

        press(tile);
        auto *sheet = topSheet<QuickPinSheet>(&window.widget);
        QVERIFY(sheet);
        QCOMPARE(sheet->title(), QString("Mã PIN duyệt nhanh 6 số"));
        // The status reply is switched before saving, because the tile asks again after the save
        // and would otherwise hear once more that there is no PIN.
        answerPinStatus(world, true);
        type(sheet->pinField(), "482913");
        type(sheet->confirmField(), "482913");
        press(sheet->saveButton());
        settle();

        // One request when the tile was built and one after the save.
        QCOMPARE(world.server->count(kHasPin), 2);
        QCOMPARE(tile->subtitle(), QString("Đã thiết lập — Nhấp để thay đổi"));
        press(tile);
        QCOMPARE(topSheet<QuickPinSheet>(&window.widget)->title(), QString("Đổi mã PIN duyệt nhanh 6 số"));
    }
};

QTEST_MAIN(TestQuickPinSheet)
#include "test_quick_pin_sheet.moc"
