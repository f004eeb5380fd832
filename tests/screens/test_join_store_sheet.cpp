/*
 * Plays a user joining an existing store by its code, with key and mouse events sent to the sheet
 * and a scripted server behind it. Every case signs in without a store, opens the sheet, submits,
 * and reads the outcome from the error text, the recorded requests and the session. Replies have
 * to be scripted before the submit, because the click or Enter sets off the whole join. A join
 * takes two steps, the join request and an exchange for a store token, with a password prompt as
 * the way out when the exchange fails.
 */
#include <QLineEdit>
#include <QtTest>

#include "core/services/session_keys.h"
#include "core/providers/user_action_perms_provider.h"
#include "core/storage/in_memory_preferences.h"
#include "screens/join_store_sheet.h"
#include "sheet_test_support.h"
#include "shared/widgets/dialog_panel.h"
#include "shared/widgets/primary_button.h"

using namespace screentest;

namespace {

const QString kFormat = QStringLiteral("❌ Mã quán không đúng định dạng (Ví dụ: MV-ABCD).");

// Body of a successful join. The role and the is_owner flag are derived from the same argument, so
// they cannot contradict each other.
QJsonObject joined(bool owner = false) {
    return QJsonObject{{"success", true},     {"store_id", "store-7"}, {"store_code", "MV-AB12"},
                       {"store_name", "Quán Mây"}, {"role", owner ? "owner" : "cashier"}, {"is_owner", owner}};
}

}  // namespace

class TestJoinStoreSheet : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { installTheme(); }

    // Each row breaks one rule of the code's shape. Three blanks count as empty and get their own
    // message, and "MV-AB_2" has the right length but fails on the underscore.
    void codeIsCheckedBeforeAnyRequest_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("error");
        QTest::newRow("empty") << "   " << "❌ Vui lòng nhập mã quán";
        QTest::newRow("three after the hyphen") << "MV-AB1" << kFormat;
        QTest::newRow("five after the hyphen") << "MV-AB123" << kFormat;
        QTest::newRow("no hyphen") << "MVAB12" << kFormat;
        QTest::newRow("other character") << "MV-AB_2" << kFormat;
    }
    void codeIsCheckedBeforeAnyRequest() {
        QFETCH(QString, typed);
        QFETCH(QString, error);
        SheetHost h;
        // With false here the submit would end in the expired-registration message, so true leaves
        // the code itself as the only reason for a refusal.
        h.signInWithoutStore(true);
        JoinStoreSheet *sheet = showJoinStoreSheet(h.page, h.onSuccess());
        typeText(sheet->field()->lineEdit(), typed);
        QTest::mouseClick(sheet->submitButton(), Qt::LeftButton);
        QCOMPARE(sheet->errorText(), error);
        QVERIFY(!sheet->isBusy());
        // The whole request list is empty, not just the join path: a malformed code costs no
        // network traffic.
        QVERIFY(h.world.server->requests.isEmpty());
        // The refused text stays exactly as typed, blanks included, so the user can correct it.
        QCOMPARE(sheet->field()->text(), typed);
        if (typed == "MV-AB1") QVERIFY(!saveScreen(&h.host.nav, "join_store_bad_code").isEmpty());
    }

    void lowerCaseCodeBetweenBlanksJoinsAndShowsTheSuccessDialog() {
        SheetHost h;
        h.signInWithoutStore(true);
        h.world.server->onJson(paths::joinStore, 200, joined(true));
        h.world.issueStoreTokens(QStringLiteral("user-1"));
        // QPointer turns null when the sheet is deleted, which is how the check after the join can
        // tell that success closed it.
        QPointer<JoinStoreSheet> sheet = showJoinStoreSheet(h.page, h.onSuccess());
        QCOMPARE(sheet->window()->focusWidget(), sheet->field()->lineEdit());
        typeText(sheet->field()->lineEdit(), QStringLiteral("  mv-ab12 "));
        QVERIFY(!saveScreen(&h.host.nav, "join_store_sheet").isEmpty());
        // Enter submits here, where the other cases click the button; both have to lead to the
        // same join.
        QTest::keyClick(sheet->field()->lineEdit(), Qt::Key_Return);
        settle();

        // The typed "  mv-ab12 " is trimmed and put in upper case before it is sent.
        QCOMPARE(h.world.server->lastBody(paths::joinStore).value("p_store_code").toString(), QStringLiteral("MV-AB12"));
        // Picks the first exchange request. If none was sent, an empty request comes back and the
        // header comparison below fails with a readable message.
        const HttpRequest exchange = [&] {
            for (const auto &r : h.world.server->requests)
                if (r.url.path() == paths::exchange) return r;
            return HttpRequest{};
        }();
        // The exchange is authorised by the onboarding token, as the user has no store token yet
        // at this point.
        QCOMPARE(exchange.headers.value("Authorization"), QStringLiteral("Bearer ") + onboardingJwt("user-1"));
        QVERIFY(!sheet);
        QCOMPARE(h.successes, 1);
        QCOMPARE(*h.world.session()->storeId, QStringLiteral("store-7"));
        QCOMPARE(*h.world.session()->storeName, QStringLiteral("Quán Mây"));
        QCOMPARE(h.world.session()->role, QStringLiteral("owner"));
        // Worked out again for the new store: an owner holds every key.
        const auto &perms = h.world.providers->read(userActionPermsProvider);
        settle();
        QVERIFY(perms.hasValue());
        QCOMPARE(perms.value().size(), 16);

        BottomSheetHost *dialog = h.openHost(QStringLiteral("mvJoinSuccessDialog"));
        QVERIFY(dialog);
        QCOMPARE(static_cast<DialogPanel *>(dialog->content())->titleLabel()->text(), QStringLiteral("Kết nối thành công!"));
        const QStringList texts = labelsOf(dialog->content());
        QVERIFY(texts.contains(QStringLiteral("Bạn đã tham gia thành công vào quán \"Quán Mây\".")));
        QVERIFY(texts.contains(QStringLiteral("• Quán làm việc: Quán Mây")));
        QVERIFY(texts.contains(QStringLiteral("• Mã quán: MV-AB12")));
        QVERIFY(!saveScreen(&h.host.nav, "join_store_success_dialog").isEmpty());
        // The button is found by its caption. If no caption matched, nothing would be clicked and
        // the check that the dialog has gone would fail.
        for (auto *b : dialog->content()->findChildren<QPushButton *>())
            if (b->text() == QStringLiteral("Bắt đầu làm việc")) QTest::mouseClick(b, Qt::LeftButton);
        QVERIFY(!h.openHost(QStringLiteral("mvJoinSuccessDialog")));
    }

    // The code is well formed, so the refusal comes from the missing token, and it comes before
    // any join request is sent.
    void withoutOnboardingTokenSaysTheRegistrationExpired() {
        SheetHost h;
        h.signInWithoutStore(false);
        JoinStoreSheet *sheet = showJoinStoreSheet(h.page);
        typeText(sheet->field()->lineEdit(), QStringLiteral("MV-AB12"));
        QTest::mouseClick(sheet->submitButton(), Qt::LeftButton);
        QCOMPARE(sheet->errorText(),
                 QStringLiteral("❌ Phiên đăng ký đã hết hạn. Vui lòng đăng nhập lại để tham gia quán."));
        QCOMPARE(h.world.server->count(paths::joinStore), 0);
    }

    void failedExchangeAsksThePassword_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("tokenGranted");
        QTest::addColumn<bool>("joins");
        // The server would grant the token in this row, so the cancel alone keeps the user out.
        QTest::newRow("cancelled") << "Hủy" << true << false;
        QTest::newRow("password refused") << "Xác nhận" << false << false;
        QTest::newRow("password accepted") << "Xác nhận" << true << true;
    }
    void failedExchangeAsksThePassword() {
        QFETCH(QString, button);
        QFETCH(bool, tokenGranted);
        QFETCH(bool, joins);
        SheetHost h;
        h.signInWithoutStore(true);
        h.world.server->onJson(paths::joinStore, 200, joined());
        // The join succeeds but the exchange answers 502, which is what brings up the password
        // prompt.
        h.world.refuseExchange(502, QStringLiteral("EXCHANGE_FAILED"), QStringLiteral("Máy chủ phiên đang bảo trì."));
        if (tokenGranted) {
            h.world.server->on(paths::posJwt, [](const HttpRequest &) {
                return jsonResponse(200, QJsonObject{{"success", true}, {"pos_jwt", storeJwt("store-7")}});
            });
        } else {
            h.world.server->onJson(paths::posJwt, 401, QJsonObject{{"success", false}, {"error", "INVALID_CREDENTIALS"}});
        }
        QPointer<JoinStoreSheet> sheet = showJoinStoreSheet(h.page, h.onSuccess());
        typeText(sheet->field()->lineEdit(), QStringLiteral("MV-AB12"));
        QTest::mouseClick(sheet->submitButton(), Qt::LeftButton);
        BottomSheetHost *prompt = h.openHost(QStringLiteral("mvPasswordPrompt"));
        QVERIFY(prompt);
        QCOMPARE(static_cast<DialogPanel *>(prompt->content())->titleLabel()->text(),
                 QStringLiteral("Xác thực tham gia quán"));
        // The password is passed in the cancelled row too; only the button differs.
        h.answerPrompt(QStringLiteral("matkhau123"), button);
        settle();
        if (joins) {
            QVERIFY(!sheet);
            QCOMPARE(h.successes, 1);
            QCOMPARE(*h.world.session()->storeId, QStringLiteral("store-7"));
            QVERIFY(h.openHost(QStringLiteral("mvJoinSuccessDialog")));
        } else {
            // After a cancel or a refused password the sheet stays open and usable. It shows the
            // message of the failed exchange, not INVALID_CREDENTIALS, and the session gets no
            // store although the join request itself succeeded.
            QVERIFY(sheet);
            QCOMPARE(sheet->errorText(), QStringLiteral("❌ Máy chủ phiên đang bảo trì."));
            QVERIFY(!sheet->isBusy());
            QCOMPARE(h.successes, 0);
            QVERIFY(!h.world.session()->hasStore());
        }
    }

    // The refusal arrives with status 200, so the sheet has to go by the success flag in the body
    // rather than by the HTTP status.
    void serverRefusalShowsItsMessage() {
        SheetHost h;
        h.signInWithoutStore(true);
        h.world.server->onJson(paths::joinStore, 200,
                               QJsonObject{{"success", false}, {"error_code", "INVALID_CODE"}, {"message", "Mã quán không tồn tại"}});
        JoinStoreSheet *sheet = showJoinStoreSheet(h.page);
        typeText(sheet->field()->lineEdit(), QStringLiteral("MV-ZZ99"));
        QTest::mouseClick(sheet->submitButton(), Qt::LeftButton);
        QCOMPARE(sheet->errorText(), QStringLiteral("❌ Mã quán không tồn tại"));
        QVERIFY(!saveScreen(&h.host.nav, "join_store_refused").isEmpty());
    }

    void busyButtonAndEnterStartNoSecondRequest() {
        SheetHost h;
        h.signInWithoutStore(true);
        // Holding the reply keeps the join under way, so the busy state can be examined and Enter
        // pressed in the middle of it.
        auto held = h.world.server->hold(paths::joinStore);
        JoinStoreSheet *sheet = showJoinStoreSheet(h.page);
        typeText(sheet->field()->lineEdit(), QStringLiteral("MV-AB12"));
        QTest::mouseClick(sheet->submitButton(), Qt::LeftButton);
        QVERIFY(sheet->submitButton()->isLoading());
        QTest::keyClick(sheet->field()->lineEdit(), Qt::Key_Return);
        QCOMPARE(h.world.server->count(paths::joinStore), 1);
        // This refusal carries no message, so the sheet falls back to its general text.
        held->release(jsonResponse(200, QJsonObject{{"success", false}}));
        QCOMPARE(sheet->errorText(), QStringLiteral("❌ Không thể tham gia quán."));
    }
};

QTEST_MAIN(TestJoinStoreSheet)
#include "test_join_store_sheet.moc"
