/*
 * Drives the sign-in screen through its real fields and buttons, and checks the requests it sends,
 * the texts it shows and the route it leaves for. Each screen test builds a fresh AuthHarness,
 * scripts the server before pressing a button, and then compares the outcome. Scripted answers are
 * handled within the click, so errors can be read at once; settle() is needed where a page, dialog
 * or snack bar has to be really deleted. Animations and timeouts move with the test clock. The
 * message and password rules are also tested as plain functions, without a screen.
 */
#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "core/services/installation_settings.h"
#include "core/providers/session_provider.h"
#include "core/theme/app_theme.h"
#include "platform/haptics.h"
#include "shared/widgets/app_version_label.h"
#include "screen_world.h"
#include "screens/auth_screen.h"
#include "screens/forgot_password_sheet.h"
#include "screens/store_picker_screen.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/labeled_text_field.h"
#include "shared/widgets/primary_button.h"
#include "shared/widgets/snack_bar.h"
#include "shared/widgets/status_message.h"
#include "tests/support/widgets/save_screen.h"

using namespace std::chrono_literals;
using namespace screentest;

namespace {

// Expected both in the form's error text and in the snack bar, so a change of wording has to reach
// both places.
const QString kWrongCredentials = QStringLiteral(
    "Sai số điện thoại hoặc mật khẩu. Quên mật khẩu? Bấm \"Quên mật khẩu?\" bên dưới ô mật khẩu.");
const QString kLoginFailed = QStringLiteral("Đăng nhập thất bại. Hãy chụp lại báo chủ app.");

// The store code comes from the last four characters of the id: "store-1" gives "re-1" and so
// "MV-RE-1". Ownership follows from the role, so an entry can't contradict itself.
QJsonObject storeEntry(const QString &id, const QString &name, const QString &role) {
    return QJsonObject{{"store_id", id}, {"store_name", name}, {"store_code", "MV-" + id.right(4).toUpper()},
                       {"role", role},   {"is_owner", role == "owner"}};
}

// The user id is fixed, so tests that go on to fetch tokens issue them for user-1 as well.
QJsonObject loginAnswer(const QJsonArray &stores) {
    return QJsonObject{{"success", true},
                       {"user_id", "user-1"},
                       {"display_name", "Lan"},
                       {"phone", "+84901234567"},
                       {"stores", stores}};
}

// Records what the operating system would be asked to open.
class UrlSink : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    // Has to remain a slot with this name, because the URL handler is registered with the text
    // "open" and looked up at run time.
    void open(const QUrl &url) { opened << url; }
};

// The world comes first because the host and the screen take its container. The screen is held
// weakly: the navigator deletes it when the route is replaced, and the tests check for that.
struct AuthHarness {
    ScreenWorld world;
    NavHost host{world.providers.get()};
    QPointer<AuthScreen> screen = new AuthScreen(world.providers.get());
    // The touch feedback given, each with whether a session was already set at that moment.
    QList<QPair<HapticFeedback, bool>> felt;
    AuthHarness() {
        host.push(screen, QStringLiteral("/auth"));
        // The session is read inside the listener, at the moment of the feedback. Reading it after
        // the test's action would lose the order of the two events.
        Haptics::setListenerForTests([this](HapticFeedback kind) { felt.append({kind, bool(world.session())}); });
    }
    // The listener is global and points into this harness, so it must be removed before the
    // harness is gone.
    ~AuthHarness() { Haptics::setListenerForTests({}); }

    // Types exactly what it is given, blanks included, so that the tests can see what the screen
    // trims and what it leaves alone.
    void signIn(const QString &phone, const QString &password) {
        typeText(screen->loginPhoneField()->lineEdit(), phone);
        typeText(screen->loginPasswordField()->lineEdit(), password);
        QTest::mouseClick(screen->loginButton(), Qt::LeftButton);
    }
    void fillRegistration(const QString &name, const QString &phone, const QString &password, const QString &confirm) {
        // The registration form has to be brought forward before its fields can be typed into.
        // This click also starts the cross-fade that settleFade() finishes.
        QTest::mouseClick(screen->registerTab(), Qt::LeftButton);
        typeText(screen->registerNameField()->lineEdit(), name);
        typeText(screen->registerPhoneField()->lineEdit(), phone);
        typeText(screen->registerPasswordField()->lineEdit(), password);
        typeText(screen->registerConfirmField()->lineEdit(), confirm);
    }
    SnackBar *snack() { return SnackBar::current(&host.nav); }
    // Lets the form's fade finish before a picture is taken.
    void settleFade() { world.clock->advance(AuthScreen::kFormFade + 20ms); }
};

// Matches the whole text and returns the first hit, or null when the button isn't there.
QPushButton *buttonWithText(QWidget *root, const QString &text) {
    for (auto *b : root->findChildren<QPushButton *>())
        if (b->text() == text) return b;
    return nullptr;
}

// Returns the dialog's content, not its host. Null means that no open host carries that name,
// which the tests also use to check that a dialog has closed.
QWidget *openDialog(QWidget *anyWidget, const QString &objectName) {
    for (BottomSheetHost *h : BottomSheetHost::openHosts(anyWidget))
        if (h->content()->objectName() == objectName) return h->content();
    return nullptr;
}

}  // namespace

class TestAuthScreen : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The version and build number are set once for the whole run, before any screen is made. A
    // test that changes them has to put them back.
    void initTestCase() {
        installTheme();
        QCoreApplication::setApplicationVersion(QStringLiteral("1.4.0"));
        qApp->setProperty("buildNumber", QStringLiteral("140"));
    }

    // Exactly one store leads straight to the home page. With none or several the user still has
    // to choose, create or join, so both cases go to the picker.
    void signInRoutesByStoreCount_data() {
        QTest::addColumn<int>("storeCount");
        QTest::addColumn<QString>("route");
        QTest::newRow("no store") << 0 << "/store_picker";
        QTest::newRow("one store") << 1 << "/home";
        QTest::newRow("two stores") << 2 << "/store_picker";
    }
    void signInRoutesByStoreCount() {
        QFETCH(int, storeCount);
        QFETCH(QString, route);
        AuthHarness h;
        QJsonArray stores;
        for (int i = 0; i < storeCount; ++i)
            stores << storeEntry(QStringLiteral("store-%1").arg(i), QStringLiteral("Quán %1").arg(i), "cashier");
        // All three answers are scripted for each row, so the number of stores is the one thing
        // that changes between rows.
        h.world.server->onJson(paths::login, 200, loginAnswer(stores));
        h.world.issueOnboardingTokens(QStringLiteral("user-1"));
        h.world.issueStoreTokens(QStringLiteral("user-1"));

        // The phone carries outer blanks, a dash and an inner blank, and must arrive as
        // +84901234567. The password carries outer blanks too and must arrive with them intact,
        // since they may be part of it.
        h.signIn(QStringLiteral(" 0901-234 567 "), QStringLiteral(" mật khẩu 1 "));
        // The replaced screen is deleted through a posted event. Without this call the weak
        // pointer below would still be set.
        settle();

        QCOMPARE(h.host.route(), route);
        QVERIFY(!h.screen);
        // A light tap as the request starts, a heavy one on success before the session is set.
        QCOMPARE(h.felt, (QList<QPair<HapticFeedback, bool>>{{HapticFeedback::LightImpact, false},
                                                             {HapticFeedback::HeavyImpact, false}}));
        const QJsonObject sent = h.world.server->lastBody(paths::login);
        QCOMPARE(sent.value("p_phone").toString(), QStringLiteral("+84901234567"));
        QCOMPARE(sent.value("p_password").toString(), QStringLiteral(" mật khẩu 1 "));
        QVERIFY(h.world.session());
        QCOMPARE(h.world.session()->userId, QStringLiteral("user-1"));
        QCOMPARE(h.world.session()->displayName, QStringLiteral("Lan"));
        // One store is entered at once. With two, the session has an account but no store until
        // the picker has done its work.
        QCOMPARE(h.world.session()->hasStore(), storeCount == 1);
        if (route == "/store_picker") {
            const QVariantMap args = h.host.arguments();
            QCOMPARE(StorePickerScreen::storesOf(args).size(), storeCount);
            // With no stores the argument is false but still present, which the next check
            // confirms. Registration leaves it out altogether.
            QCOMPARE(StorePickerScreen::postLoginSelectionOf(args), storeCount > 0);
            QVERIFY(args.contains("post_login_selection"));
            QCOMPARE(args.value("userId").toString(), QStringLiteral("user-1"));
            QCOMPARE(args.value("name").toString(), QStringLiteral("Lan"));
        } else {
            QCOMPARE(*h.world.session()->storeId, QStringLiteral("store-0"));
        }
    }

    // A refusal arrives as status 200 with success false, so the screen has to read the body and
    // not just the status.
    void wrongPasswordShowsTheHint() {
        AuthHarness h;
        h.world.server->onJson(paths::login, 200, QJsonObject{{"success", false},
                                                              {"error_code", "WRONG_PASSWORD"},
                                                              {"message", "Mật khẩu không đúng"}});
        h.signIn(QStringLiteral("0901234567"), QStringLiteral("sai-mat-khau"));

        QCOMPARE(h.host.route(), QStringLiteral("/auth"));
        QCOMPARE(h.screen->errorText(), kWrongCredentials);
        // The tap on pressing the button is there, but the heavy one is missing because it belongs
        // to success.
        QCOMPARE(h.felt, (QList<QPair<HapticFeedback, bool>>{{HapticFeedback::LightImpact, false}}));
        QVERIFY(h.snack());
        QCOMPARE(h.snack()->text(), kWrongCredentials);
        QCOMPARE(h.snack()->kind(), SnackBar::Kind::Error);
        QVERIFY(!h.screen->isBusy());
        QVERIFY(h.screen->loginButton()->isEnabled());
        // Both fields keep their contents, so the user can correct a typing error without starting
        // again.
        QCOMPARE(h.screen->loginPhoneField()->text(), QStringLiteral("0901234567"));
        QCOMPARE(h.screen->loginPasswordField()->text(), QStringLiteral("sai-mat-khau"));
        QVERIFY(!saveScreen(&h.host.nav, "auth_wrong_password").isEmpty());
    }

    void networkFailureShowsTheServiceText() {
        AuthHarness h;
        // Makes the request itself fail, so there is no answer body to take an error code from.
        // The text shown is the service's own.
        h.world.server->queueFailure(paths::login);
        h.signIn(QStringLiteral("0901234567"), QStringLiteral("matkhau123"));

        const QString expected = QStringLiteral("Dịch vụ đăng nhập an toàn chưa sẵn sàng. Vui lòng thử lại sau.");
        QCOMPARE(h.screen->errorText(), expected);
        QVERIFY(h.snack());
        QCOMPARE(h.snack()->text(), expected);
        QCOMPARE(h.snack()->kind(), SnackBar::Kind::Error);
        QVERIFY(!saveScreen(&h.host.nav, "auth_network_failure").isEmpty());
        // Moves the clock by the bar's full display time; settle() then carries out the deletion,
        // after which no current bar is found.
        h.world.clock->advance(SnackBar::kDefaultDuration);
        settle();
        QVERIFY(!h.snack());
    }

    // Three groups of codes are covered: those that always give the credentials hint, those that
    // pass on the server's text, and the rest, which fall back to the general failure text.
    void loginErrorMessageTable_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("unknown account") << "USER_NOT_FOUND" << "x" << kWrongCredentials;
        QTest::newRow("invalid credentials") << "INVALID_CREDENTIALS" << "" << kWrongCredentials;
        // The server's text is trimmed before it is shown. The next row has nothing left after
        // trimming and therefore gets the general text.
        QTest::newRow("rate limit with text") << "RATE_LIMIT_EXCEEDED" << "  Thử lại sau 5 phút  " << "Thử lại sau 5 phút";
        QTest::newRow("rate limit, blanks only") << "RATE_LIMIT_EXCEEDED" << "   " << kLoginFailed;
        QTest::newRow("expired temporary password") << "TEMP_PASSWORD_EXPIRED" << "Mật khẩu tạm đã hết hạn"
                                                    << "Mật khẩu tạm đã hết hạn";
        // The message speaks of a wrong password, but this code isn't one of the credential
        // errors, so the message is dropped.
        QTest::newRow("store token refused") << "STORE_JWT_FAILED" << "Sai mật khẩu" << kLoginFailed;
        QTest::newRow("onboarding token failed") << "ONBOARDING_TOKEN_FAILED" << "x" << kLoginFailed;
        QTest::newRow("no code") << "" << "Dịch vụ đăng nhập an toàn chưa sẵn sàng." << kLoginFailed;
    }
    void loginErrorMessageTable() {
        QFETCH(QString, code);
        QFETCH(QString, message);
        QFETCH(QString, shown);
        // An empty cell stands for a missing code, because the column type has no value for
        // "none".
        const std::optional<QString> c = code.isEmpty() ? std::nullopt : std::optional<QString>(code);
        QCOMPARE(loginErrorMessage(c, message), shown);
    }

    void buttonIsBusyAndEnterStartsNoSecondRequest() {
        AuthHarness h;
        // Keeps the request unanswered until release() is called, which leaves time to look at the
        // screen while it is busy.
        auto held = h.world.server->hold(paths::login);
        h.signIn(QStringLiteral("0901234567"), QStringLiteral("matkhau123"));

        QVERIFY(h.screen->isBusy());
        QVERIFY(!h.screen->loginButton()->isEnabled());
        QVERIFY(h.screen->loginButton()->isLoading());
        // Tries all three ways to submit again: Return in one field, Enter in the other, and the
        // button. A disabled button alone wouldn't stop the two keys, so the count of one shows
        // that the screen guards the request as well.
        QTest::keyClick(h.screen->loginPasswordField()->lineEdit(), Qt::Key_Return);
        QTest::keyClick(h.screen->loginPhoneField()->lineEdit(), Qt::Key_Enter);
        QTest::mouseClick(h.screen->loginButton(), Qt::LeftButton);
        QCOMPARE(h.world.server->count(paths::login), 1);
        QVERIFY(!saveScreen(&h.host.nav, "auth_sign_in_running").isEmpty());

        // This answer has no message, yet the hint still appears, because the text is chosen by
        // the error code.
        held->release(jsonResponse(200, QJsonObject{{"success", false}, {"error_code", "WRONG_PASSWORD"}}));
        QVERIFY(!h.screen->isBusy());
        QVERIFY(h.screen->loginButton()->isEnabled());
        QCOMPARE(h.screen->errorText(), kWrongCredentials);
    }

    // The refusal keeps the screen in place; what matters is that the key alone sent one request
    // without a click on the button.
    void enterInThePasswordFieldSignsIn() {
        AuthHarness h;
        h.world.server->onJson(paths::login, 200, QJsonObject{{"success", false}, {"error_code", "WRONG_PASSWORD"}});
             typeText(h.screen->loginPhoneField()->lineEdit(), QStringLiteral("0901234567"));
        typeText(h.screen->loginPasswordField()->lineEdit(), QStringLiteral("matkhau123"));
        QTest::keyClick(h.screen->loginPasswordField()->lineEdit(), Qt::Key_Return);
        QCOMPARE(h.world.server->count(paths::login), 1);
    }

    // The name is typed with outer blanks and the phone with inner ones. The request must carry
    // the trimmed name and the phone as +84912345678.
    void registrationGoesToThePicker() {
        AuthHarness h;
        h.world.server->onJson(paths::registration, 200, QJsonObject{{"success", true},
                                                                     {"user_id", "user-9"},
                                                                     {"phone", "+84912345678"},
                                                                     {"display_name", "Trần Thị Mai"}});
        h.world.issueOnboardingTokens(QStringLiteral("user-9"));
        h.fillRegistration(QStringLiteral(" Trần Thị Mai "), QStringLiteral("0912 345 678"),
                           QStringLiteral("matkhau123"), QStringLiteral("matkhau123"));
        QCOMPARE(h.screen->selectedTab(), 1);
        // Without this the picture would catch the two forms half faded into each other.
        h.settleFade();
        QVERIFY(!saveScreen(&h.host.nav, "auth_registration_form").isEmpty());
        QTest::mouseClick(h.screen->registerButton(), Qt::LeftButton);
        settle();

        QCOMPARE(h.host.route(), QStringLiteral("/store_picker"));
        QCOMPARE(h.felt.size(), 2);
        QCOMPARE(h.felt.first().first, HapticFeedback::LightImpact);
        QCOMPARE(h.felt.last().first, HapticFeedback::HeavyImpact);
        const QJsonObject sent = h.world.server->lastBody(paths::registration);
        QCOMPARE(sent.value("p_display_name").toString(), QStringLiteral("Trần Thị Mai"));
        QCOMPARE(sent.value("p_phone").toString(), QStringLiteral("+84912345678"));
        const QVariantMap args = h.host.arguments();
        QVERIFY(args.contains("stores"));
        QVERIFY(StorePickerScreen::storesOf(args).isEmpty());
        // The key must be absent, not merely false, since the picker can tell the two apart by
        // looking for it.
        QVERIFY(!args.contains("post_login_selection"));
        QCOMPARE(args.value("userId").toString(), QStringLiteral("user-9"));
        // Registration signs the account in, but with neither a store nor a role until the picker
        // is finished.
        QVERIFY(h.world.session() && !h.world.session()->hasStore());
        QCOMPARE(h.world.session()->role, QString());
    }

    // A tab change eases the tabs' look over 200 ms, and the forms cross-fade over 220 ms: the
    // form that leaves fades out as the new one fades in.
    void aTabChangeEasesAndCrossFades() {
        AuthHarness h;
        // Starts from a finished state, so that the levels below are exactly 0 and 1.
        h.settleFade();
        QWidget *reg = h.screen->registerTab();
        QWidget *login = h.screen->loginTab();
        QCOMPARE(reg->property("selectedLevel").toDouble(), 0.0);
        QCOMPARE(login->property("selectedLevel").toDouble(), 1.0);
        QTest::mouseClick(reg, Qt::LeftButton);
        QCOMPARE(h.screen->selectedTab(), 1);
        auto *leaving = h.host.nav.findChild<QLabel *>(QStringLiteral("authLeavingForm"));
        QVERIFY(leaving && leaving->isVisible());
        // 110 ms is half of the 220 ms fade and 55 % of the 200 ms tab change. The wide bounds
        // allow for an easing curve, where the value at that moment isn't exactly the share of
        // time passed.
        h.world.clock->advance(110ms);
        const double halfway = reg->property("selectedLevel").toDouble();
        QVERIFY2(halfway > 0.2 && halfway < 0.8, qPrintable(QString::number(halfway)));
        auto *fadingOut = qobject_cast<QGraphicsOpacityEffect *>(leaving->graphicsEffect());
        QVERIFY(fadingOut);
        QVERIFY2(fadingOut->opacity() > 0.3 && fadingOut->opacity() < 0.7, qPrintable(QString::number(fadingOut->opacity())));
        QVERIFY(!saveScreen(&h.host.nav, "auth_tab_cross_fade").isEmpty());
        // Brings the total to 240 ms, past the end of both animations. The levels must then be
        // exact, and the leaving form must already be gone without a call to settle().
        h.world.clock->advance(130ms);
        QCOMPARE(reg->property("selectedLevel").toDouble(), 1.0);
        QCOMPARE(login->property("selectedLevel").toDouble(), 0.0);
        QVERIFY(!h.host.nav.findChild<QLabel *>(QStringLiteral("authLeavingForm")));
    }

    // Passwords are compared as typed. Trimming the confirmation first would accept a pair that
    // differs by one blank.
    void confirmationDifferingByATrailingBlankIsRefusedLocally() {
        AuthHarness h;
        h.fillRegistration(QStringLiteral("Mai"), QStringLiteral("0912345678"), QStringLiteral("matkhau123"),
                           QStringLiteral("matkhau123 "));
        QTest::mouseClick(h.screen->registerButton(), Qt::LeftButton);
        QCOMPARE(h.screen->errorText(), QStringLiteral("Mật khẩu xác nhận không khớp."));
        // The check comes before anything else happens: no touch feedback, no busy state and no
        // request.
        QVERIFY(h.felt.isEmpty());
        QVERIFY(!h.screen->isBusy());
        QVERIFY(h.world.server->requests.isEmpty());
    }

    // The tab column says where the user ends up: 0 when an account exists and signing in is the
    // next step, 1 when the form has to be corrected or tried again. The first two rows show a
    // longer text in the snack bar than in the form.
    void registrationFailures_data() {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<bool>("onboardingRefused");
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("snack");
        // The kind and the duration are stored as plain integers, so the getter's values are
        // converted before they are compared.
        QTest::addColumn<int>("snackKind");
        QTest::addColumn<int>("snackMs");
        QTest::newRow("phone already has an account")
            << " 0912345678 " << QJsonObject{{"success", false}, {"error_code", "PHONE_ALREADY_EXISTS"}} << false << 0
            << "Số điện thoại này đã có tài khoản. Vui lòng đăng nhập."
            << "Số điện thoại này đã có tài khoản. Vui lòng đăng nhập để tiếp tục." << int(SnackBar::Kind::Accent) << 4000;
        // The account is created, but the token request that follows is refused. Staying on the
        // registration form would invite a second attempt with a number that is now taken.
        QTest::newRow("account made, no onboarding token")
            << "0912345678" << QJsonObject{{"success", true}, {"user_id", "user-9"}} << true << 0
            << "Tài khoản đã tạo. Vui lòng đăng nhập để tiếp tục."
            << "Tài khoản đã được tạo thành công! Vui lòng đăng nhập để tiếp tục nhập mã quán."
            << int(SnackBar::Kind::Accent) << 4000;
        QTest::newRow("phone too short") << "0912" << QJsonObject{} << false << 1 << "Số điện thoại không hợp lệ."
                                         << "Số điện thoại không hợp lệ." << int(SnackBar::Kind::Error) << 5000;
        QTest::newRow("server refusal") << "0912345678"
                                        << QJsonObject{{"success", false}, {"error_code", "DB_ERROR"}, {"message", "boom"}}
                                        << false << 1 << "Tạo tài khoản thất bại. Hãy chụp lại báo chủ app."
                                        << "Tạo tài khoản thất bại. Hãy chụp lại báo chủ app."
                                        << int(SnackBar::Kind::Error) << 5000;
    }
    void registrationFailures() {
        QFETCH(QString, phone);
        QFETCH(QJsonObject, answer);
        QFETCH(bool, onboardingRefused);
        QFETCH(int, tab);
        QFETCH(QString, error);
        QFETCH(QString, snack);
        QFETCH(int, snackKind);
        QFETCH(int, snackMs);
        AuthHarness h;
        h.world.server->onJson(paths::registration, 200, answer);
        // The refusal is scripted in the row that gets as far as asking for a token; the other
        // rows fail before that.
        if (onboardingRefused)
            h.world.server->onJson(paths::onboarding, 401, QJsonObject{{"success", false}, {"error", "INVALID_CREDENTIALS"}});
        h.fillRegistration(QStringLiteral("Mai"), phone, QStringLiteral("matkhau123"), QStringLiteral("matkhau123"));
        QTest::mouseClick(h.screen->registerButton(), Qt::LeftButton);

        QCOMPARE(h.screen->selectedTab(), tab);
        QCOMPARE(h.screen->errorText(), error);
        QVERIFY(h.snack());
        QCOMPARE(h.snack()->text(), snack);
        QCOMPARE(int(h.snack()->kind()), snackKind);
        QCOMPARE(int(h.snack()->duration().count()), snackMs);
        QVERIFY(!h.screen->isBusy());
        QCOMPARE(h.host.route(), QStringLiteral("/auth"));
        // On the move to the sign-in form the phone is carried over, trimmed: " 0912345678 "
        // becomes "0912345678". The registration form keeps its password.
        if (tab == 0) {
            QCOMPARE(h.screen->loginPhoneField()->text(), phone.trimmed());
            QCOMPARE(h.screen->registerPasswordField()->text(), QStringLiteral("matkhau123"));
        }
        // Holds even for the row where the account was created: without the onboarding token
        // nobody is signed in.
        QVERIFY(!h.world.session());
    }

    // The answer has no error code, which still has to produce an error text. The error belongs to
    // the attempt and goes with the tab change, while the typed phone survives going there and
    // back.
    void tabSwitchClearsTheErrorAndKeepsTheFields() {
        AuthHarness h;
        h.world.server->onJson(paths::login, 200, QJsonObject{{"success", false}});
        h.signIn(QStringLiteral("0901234567"), QStringLiteral("x"));
        QVERIFY(!h.screen->errorText().isEmpty());
        QTest::mouseClick(h.screen->registerTab(), Qt::LeftButton);
        QCOMPARE(h.screen->errorText(), QString());
        QTest::mouseClick(h.screen->loginTab(), Qt::LeftButton);
        QCOMPARE(h.screen->loginPhoneField()->text(), QStringLiteral("0901234567"));
    }

    void eyeShowsEveryPassword() {
        AuthHarness h;
        QVERIFY(h.screen->loginPasswordField()->isObscured());
        QVERIFY(h.screen->registerPasswordField()->isObscured());
        QVERIFY(!h.screen->loginPhoneField()->isObscured());
        // The eye is the last action of a password field. One press must uncover the fields of
        // both forms, including the form that isn't showing.
        h.screen->loginPasswordField()->lineEdit()->actions().last()->trigger();
        QVERIFY(h.screen->passwordsShown());
        QVERIFY(!h.screen->loginPasswordField()->isObscured());
        QVERIFY(!h.screen->registerPasswordField()->isObscured());
        QVERIFY(!h.screen->registerConfirmField()->isObscured());
        // Pressed in a different field than before, to show that the eyes share one state and
        // don't each keep their own.
        h.screen->registerConfirmField()->lineEdit()->actions().last()->trigger();
        QVERIFY(h.screen->loginPasswordField()->isObscured());
    }

    void fieldsShowTheirNamedIcons() {
        AuthHarness h;
        // The leading icon is the first action of a field and the eye is the last. Adding another
        // action at either end would break these lookups.
        auto leading = [](LabeledTextField *field) { return field->lineEdit()->actions().first()->property("iconName").toString(); };
        QCOMPARE(leading(h.screen->loginPhoneField()), QStringLiteral("phone_android"));
        QCOMPARE(leading(h.screen->loginPasswordField()), QStringLiteral("lock_outline"));
        QCOMPARE(leading(h.screen->registerNameField()), QStringLiteral("person_outline"));
        QCOMPARE(leading(h.screen->registerConfirmField()), QStringLiteral("lock_outline"));
        QAction *eye = h.screen->loginPasswordField()->lineEdit()->actions().last();
        QCOMPARE(eye->property("iconName").toString(), QStringLiteral("visibility"));
        eye->trigger();
        QCOMPARE(eye->property("iconName").toString(), QStringLiteral("visibility_off"));
        // This eye was never pressed itself, so its icon must follow the shared state.
        QCOMPARE(h.screen->registerConfirmField()->lineEdit()->actions().last()->property("iconName").toString(),
                 QStringLiteral("visibility_off"));

        h.world.server->onJson(paths::login, 200, QJsonObject{{"success", false}, {"error_code", "WRONG_PASSWORD"}});
        // The error box has to be filled by a real failed sign-in before its icon can be looked
        // for.
        h.signIn(QStringLiteral("0901234567"), QStringLiteral("sai-mat-khau"));
        auto *errorBox = h.screen->findChild<QFrame *>(QStringLiteral("mvAuthError"));
        QVERIFY(errorBox && !errorBox->isHidden());
        QStringList icons;
        for (QLabel *l : errorBox->findChildren<QLabel *>()) icons << l->property("iconName").toString();
        QVERIFY(icons.contains(QStringLiteral("error_outline")));
    }

    void temporaryPasswordIsReplacedThenSignsIn() {
        AuthHarness h;
        int logins = 0;
        // The same path needs two different answers: the first call demands a new password, and
        // later calls sign in. The counter also proves below that a second sign-in took place.
        h.world.server->on(paths::login, [&logins](const HttpRequest &) {
            ++logins;
            if (logins == 1)
                return jsonResponse(200, QJsonObject{{"success", false},
                                                     {"error_code", "MUST_CHANGE_PASSWORD"},
                                                     {"message", "Cần đổi mật khẩu"}});
            return jsonResponse(200, loginAnswer(QJsonArray{storeEntry("store-1", "Quán Mây", "owner")}));
        });
        h.world.server->onJson(paths::changeTempPassword, 200, QJsonObject{{"success", true}});
        h.world.issueStoreTokens(QStringLiteral("user-1"));
        h.signIn(QStringLiteral("0901234567"), QStringLiteral("TAM12345"));

        QWidget *dialog = openDialog(&h.host.nav, "mvTempPasswordDialog");
        QVERIFY(dialog);
        QVERIFY(!h.screen->isBusy());
        auto fields = dialog->findChildren<LabeledTextField *>();
        QCOMPARE(fields.size(), 2);
        // Four characters, twice the same, so that the length rule is the one that refuses them.
        typeText(fields[0]->lineEdit(), QStringLiteral("ngan"));
        typeText(fields[1]->lineEdit(), QStringLiteral("ngan"));
        QTest::mouseClick(buttonWithText(dialog, "Lưu và đăng nhập"), Qt::LeftButton);
        QVERIFY(openDialog(&h.host.nav, "mvTempPasswordDialog"));
        QCOMPARE(dialog->findChild<StatusMessage *>()->text(), QStringLiteral("Mật khẩu mới phải từ 8 đến 72 ký tự"));
        QVERIFY(!saveScreen(&h.host.nav, "auth_temp_password_rule").isEmpty());
        // The rule is checked in the dialog, before the server is asked.
        QCOMPARE(h.world.server->count(paths::changeTempPassword), 0);

        // Sets the text directly, because typing might add to what is already in the fields.
        fields[0]->lineEdit()->setText(QStringLiteral("MatKhauMoi1"));
        fields[1]->lineEdit()->setText(QStringLiteral("MatKhauMoi1"));
        QTest::keyClick(fields[1]->lineEdit(), Qt::Key_Return);
        settle();

        // The temporary password comes from the sign-in form, and the phone goes out in the same
        // international form as at sign-in.
        const QJsonObject change = h.world.server->lastBody(paths::changeTempPassword);
        QCOMPARE(change.value("p_temp_password").toString(), QStringLiteral("TAM12345"));
        QCOMPARE(change.value("p_new_password").toString(), QStringLiteral("MatKhauMoi1"));
        QCOMPARE(change.value("p_phone").toString(), QStringLiteral("+84901234567"));
        QCOMPARE(logins, 2);
        // The second sign-in must use the new password, although the sign-in form was filled with
        // the temporary one.
        QCOMPARE(h.world.server->lastBody(paths::login).value("p_password").toString(), QStringLiteral("MatKhauMoi1"));
        QCOMPARE(h.host.route(), QStringLiteral("/home"));
    }

    // Here the password passes the local rules and the server says no. The dialog has to stay
    // usable for another try, and the count of one shows that no sign-in followed the failed
    // change.
    void temporaryPasswordRefusedByTheServerKeepsTheDialog() {
        AuthHarness h;
        h.world.server->onJson(paths::login, 200, QJsonObject{{"success", false}, {"error_code", "MUST_CHANGE_PASSWORD"}});
             h.world.server->onJson(paths::changeTempPassword, 200, QJsonObject{{"success", false}});
        h.signIn(QStringLiteral("0901234567"), QStringLiteral("TAM12345"));
        QWidget *dialog = openDialog(&h.host.nav, "mvTempPasswordDialog");
        QVERIFY(dialog);
        auto fields = dialog->findChildren<LabeledTextField *>();
        fields[0]->lineEdit()->setText(QStringLiteral("MatKhauMoi1"));
        fields[1]->lineEdit()->setText(QStringLiteral("MatKhauMoi1"));
        QTest::mouseClick(buttonWithText(dialog, "Lưu và đăng nhập"), Qt::LeftButton);
        QVERIFY(openDialog(&h.host.nav, "mvTempPasswordDialog"));
        QVERIFY(buttonWithText(dialog, "Lưu và đăng nhập")->isEnabled());
        QCOMPARE(dialog->findChild<StatusMessage *>()->text(), QStringLiteral("Đặt mật khẩu mới thất bại"));
        QCOMPARE(h.world.server->count(paths::login), 1);
    }

    void temporaryPasswordPutOff() {
        AuthHarness h;
        h.world.server->onJson(paths::login, 200, QJsonObject{{"success", false}, {"error_code", "MUST_CHANGE_PASSWORD"}});
             h.signIn(QStringLiteral("0901234567"), QStringLiteral("TAM12345"));
        QWidget *dialog = openDialog(&h.host.nav, "mvTempPasswordDialog");
        QVERIFY(dialog);
        QVERIFY(!saveScreen(&h.host.nav, "auth_temp_password_dialog").isEmpty());
        // The point lies near the corner of the host, away from the dialog itself. Neither this
        // tap nor Escape may close the dialog; it takes the button below.
        QTest::mouseClick(BottomSheetHost::of(dialog), Qt::LeftButton, {}, QPoint(5, 5));  // a tap outside
        QTest::keyClick(dialog->findChild<LabeledTextField *>()->lineEdit(), Qt::Key_Escape);
        QVERIFY(openDialog(&h.host.nav, "mvTempPasswordDialog"));
        QTest::mouseClick(buttonWithText(dialog, "Để sau"), Qt::LeftButton);
        settle();
        QVERIFY(!openDialog(&h.host.nav, "mvTempPasswordDialog"));
        // The text explains how to get back to the dialog, and the temporary password is left in
        // its field so that pressing the sign-in button again is enough.
        QCOMPARE(h.screen->errorText(),
                 QStringLiteral("Cần đặt mật khẩu mới trước khi vào app. Bấm \"Đăng nhập\" lại bằng mật khẩu tạm để đặt."));
        QCOMPARE(h.screen->loginPasswordField()->text(), QStringLiteral("TAM12345"));
        QCOMPARE(h.host.route(), QStringLiteral("/auth"));
    }

    // An empty error means that the password is accepted. The rows sit on both sides of each
    // limit: 7 and 8, 72 and 73.
    void newPasswordRules_data() {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("repetition");
        QTest::addColumn<QString>("error");
        const QString face = QString::fromUtf8("\xF0\x9F\x98\x80");  // one code point, two UTF-16 units
        QTest::newRow("7 code points") << "abcdefg" << "abcdefg" << "Mật khẩu mới phải từ 8 đến 72 ký tự";
        QTest::newRow("8 code points") << "abcdefgh" << "abcdefgh" << "";
        // Length is counted in code points, not in QString units. Counted by size() this password
        // would have 144 and be refused, although the user typed 72 characters.
        QTest::newRow("72 code points in 144 units") << face.repeated(72) << face.repeated(72) << "";
        QTest::newRow("73 code points") << face.repeated(73) << face.repeated(73) << "Mật khẩu mới phải từ 8 đến 72 ký tự";
        // The repetition ends in a blank, so as at registration the comparison must not trim.
        QTest::newRow("repetition differs") << "abcdefgh" << "abcdefgh " << "Hai lần nhập mật khẩu mới không khớp";
        QTest::newRow("same as the temporary one") << "TAM12345" << "TAM12345" << "Mật khẩu mới phải khác mật khẩu tạm";
        QTest::newRow("length before the temporary rule") << "TAM" << "TAM" << "Mật khẩu mới phải từ 8 đến 72 ký tự";
    }
    void newPasswordRules() {
        QFETCH(QString, password);
        QFETCH(QString, repetition);
        QFETCH(QString, error);
        // The third argument is the temporary password that the "same as" row repeats. A missing
        // error is turned into an empty string to fit the column.
        const auto problem = newPasswordError(password, repetition, QStringLiteral("TAM12345"));
        QCOMPARE(problem.value_or(QString()), error);
    }

    void forgotPasswordSheetCallsTheHotline() {
        AuthHarness h;
        UrlSink sink;
        // Routes tel: links to the sink, so that pressing the button starts no real call on the
        // machine running the tests.
        QDesktopServices::setUrlHandler(QStringLiteral("tel"), &sink, "open");
        QTest::mouseClick(h.screen->forgotPasswordLink(), Qt::LeftButton);
        QWidget *sheet = openDialog(&h.host.nav, "mvForgotPasswordSheet");
        QVERIFY(sheet);
        bool bodyNamesTheNumber = false;
        // One matching label is enough. The label is compared by its beginning, since the rest of
        // the text doesn't depend on the number.
        for (auto *l : sheet->findChildren<QLabel *>())
            bodyNamesTheNumber |= l->text().startsWith(QStringLiteral("Gọi Hotline ") + kSupportDisplay +
                                                       QStringLiteral(" (Korvane Digital). Kỹ thuật viên"));
        QVERIFY(bodyNamesTheNumber);
        auto *call = static_cast<ForgotPasswordSheet *>(sheet)->callButton();
        QCOMPARE(call->text(), QStringLiteral("Gọi Hotline ") + kSupportDisplay);
        QVERIFY(!saveScreen(&h.host.nav, "auth_forgot_password_sheet").isEmpty());
        QTest::mouseClick(call, Qt::LeftButton);
        // Done before the comparison, which returns from the test if it fails and would then leave
        // the handler registered.
        QDesktopServices::unsetUrlHandler(QStringLiteral("tel"));
        // The button shows the number with its blanks, but the link must carry the digits alone.
        // Calling doesn't close the sheet, as the next check shows.
        QCOMPARE(sink.opened, QList<QUrl>{QUrl(QStringLiteral("tel:") + kSupportDigits)});
        QVERIFY(openDialog(&h.host.nav, "mvForgotPasswordSheet"));
    }

    // A number made of blanks has to be treated like no number at all.
    void forgotPasswordSheetWithoutASupportNumber_data() {
        QTest::addColumn<QString>("number");
        QTest::newRow("empty") << QString();
        QTest::newRow("blanks only") << QStringLiteral("   ");
    }
    void forgotPasswordSheetWithoutASupportNumber() {
        QFETCH(QString, number);
        AuthHarness h;
        InstallationSettings::Values values;
        // The server address and key are copied from the current settings, so that the support
        // number is the one value that differs.
        values.makerBaseUrl = InstallationSettings::instance().makerBaseUrl();
        values.anonKey = InstallationSettings::instance().anonKey();
        values.supportPhone = number;
        // Set before the link is pressed, because the sheet takes the number when it opens.
        InstallationSettings::setInstanceForTests(InstallationSettings(values));
        QTest::mouseClick(h.screen->forgotPasswordLink(), Qt::LeftButton);
        auto *sheet = qobject_cast<ForgotPasswordSheet *>(openDialog(&h.host.nav, "mvForgotPasswordSheet"));
        QVERIFY(sheet);
        // Without a number there is nothing to call, so the button isn't created at all rather
        // than shown disabled.
        QVERIFY(!sheet->callButton());
        QVERIFY(sheet->findChildren<PrimaryButton *>().isEmpty());
        QStringList texts;
        for (auto *l : sheet->findChildren<QLabel *>()) texts << l->text();
        QVERIFY2(texts.contains(QStringLiteral(
                     "Gọi Hotline (Korvane Digital). Kỹ thuật viên sẽ gọi lại đúng số điện thoại đã đăng ký để xác minh, "
                     "rồi đọc cho bạn một mật khẩu tạm dùng được trong 24 giờ. Đăng nhập bằng mật khẩu tạm, app sẽ yêu "
                     "cầu bạn đặt mật khẩu mới ngay.")),
                 qPrintable(texts.join(u'\n')));
        // Guards the gap where the number would stand: leaving out just the digits would keep the
        // blanks from both sides of it.
        for (const QString &t : texts) QVERIFY2(!t.contains(QStringLiteral("  ")), qPrintable(t));
        QVERIFY(!saveScreen(&h.host.nav, "auth_forgot_password_sheet_no_number").isEmpty());
    }

    void versionLabelText() {
        QCOMPARE(AppVersionLabel::load(), QStringLiteral("Phiên bản 1.4.0 (build 140)"));
        // With the build number missing the whole label becomes empty, not shortened to the
        // version, and a label built in that state hides itself.
        qApp->setProperty("buildNumber", QString());
        QCOMPARE(AppVersionLabel::load(), QString());
        AppVersionLabel empty(Qt::white, Qt::AlignCenter);
        QVERIFY(empty.isHidden());
        // The property belongs to the application object, which the following tests share.
        qApp->setProperty("buildNumber", QStringLiteral("140"));
    }

    // Checks the starting state that other tests rely on: the sign-in tab in front, no error and
    // passwords covered. The second picture shows the same form in a wide window.
    void freshScreen() {
        AuthHarness h;
        QCOMPARE(h.screen->selectedTab(), 0);
        QCOMPARE(h.screen->errorText(), QString());
        QVERIFY(!h.screen->passwordsShown());
        QVERIFY(!saveScreen(&h.host.nav, "auth_sign_in_form").isEmpty());
        h.host.nav.resize(1024, 700);
        QVERIFY(!saveScreen(&h.host.nav, "auth_sign_in_form_wide").isEmpty());
    }
};

// Supplies main() with the application object that the widgets and qApp need. The moc include
// below is required because the classes with Q_OBJECT are defined in this source file and not in a
// header.
QTEST_MAIN(TestAuthScreen)
#include "test_auth_screen.moc"
