#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "core/services/installation_settings.h"
#include "core/services/session_keys.h"
#include "core/providers/session_provider.h"
#include "core/storage/in_memory_preferences.h"
#include "core/theme/app_theme.h"
#include "screens/create_store_sheet.h"
#include "screens/join_store_sheet.h"
#include "screen_world.h"
#include "screens/store_picker_screen.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/dialog_panel.h"
#include "shared/widgets/labeled_text_field.h"
#include "shared/widgets/snack_bar.h"
#include "shared/widgets/primary_button.h"
#include "tests/support/widgets/icon_names.h"
#include "tests/support/widgets/save_screen.h"

using namespace screentest;

namespace {

const QList<StoreMembership> kStores{
    {QStringLiteral("store-1"), QStringLiteral("Quán Mây"), QStringLiteral("MV-MAY1"), QStringLiteral("owner"), true},
    {QStringLiteral("store-2"), QStringLiteral("Bún Chả Hà Thành"), QStringLiteral("MV-BCHT"), QStringLiteral("waiter"),
     false},
    {QStringLiteral("store-3"), QStringLiteral("Trà Sữa Góc Phố"), QStringLiteral("MV-TSGP"), QStringLiteral("Pha chế"),
     false},
};

struct PickerHarness {
    ScreenWorld world;
    NavHost host{world.providers.get()};
    QPointer<StorePickerScreen> screen;

    explicit PickerHarness(const QVariantMap &arguments, bool tokenServiceConfigured = true)
        : world(tokenServiceConfigured) {
        world.saveAccount(QStringLiteral("user-1"), QStringLiteral("+84901234567"), QStringLiteral("Lan"));
        SessionData s;
        s.userId = QStringLiteral("user-1");
        s.phone = QStringLiteral("+84901234567");
        s.displayName = QStringLiteral("Lan");
        world.sessionNotifier().setSession(s);
        screen = new StorePickerScreen(world.providers.get(), arguments);
        host.push(screen, QStringLiteral("/store_picker"));
    }
    BottomSheetHost *prompt() {
        for (auto *h : BottomSheetHost::openHosts(&host.nav))
            if (h->content()->objectName() == QLatin1String("mvPasswordPrompt")) return h;
        return nullptr;
    }
    void answerPrompt(const QString &password, const QString &button = QStringLiteral("Xác nhận")) {
        BottomSheetHost *h = prompt();
        QVERIFY(h);
        typeText(h->content()->findChild<LabeledTextField *>()->lineEdit(), password);
        for (auto *b : h->content()->findChildren<QPushButton *>())
            if (b->text() == button) QTest::mouseClick(b, Qt::LeftButton);
    }
    void tap(const QString &storeId) { QTest::mouseClick(screen->cardFor(storeId), Qt::LeftButton); }
    SnackBar *snack() { return SnackBar::current(&host.nav); }
};

QStringList labelsOf(QWidget *w) {
    QStringList out;
    for (auto *l : w->findChildren<QLabel *>()) out << l->text();
    return out;
}

}  // namespace

class TestStorePickerScreen : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        installTheme();
    }

    void listsThePassedStoresInOrder() {
        PickerHarness h(StorePickerScreen::arguments(kStores, true, QStringLiteral("user-1"), QStringLiteral("Lan")));
        QCOMPARE(h.screen->stores(), kStores);
        QCOMPARE(h.screen->greeting(), QStringLiteral("Xin chào, Lan!"));
        const auto cards = h.screen->findChildren<QAbstractButton *>(QRegularExpression("^storeCard:"));
        QCOMPARE(cards.size(), 3);
        QVERIFY(cards[0]->y() < cards[1]->y() && cards[1]->y() < cards[2]->y());
        QCOMPARE(cards[0]->objectName(), QStringLiteral("storeCard:store-1"));
        QCOMPARE(h.screen->cardFor("store-1")->findChild<QLabel *>("roleChip")->text(), QStringLiteral("Chủ quán"));
        QCOMPARE(h.screen->cardFor("store-2")->findChild<QLabel *>("roleChip")->text(), QStringLiteral("Phục vụ"));
        QCOMPARE(h.screen->cardFor("store-3")->findChild<QLabel *>("roleChip")->text(), QStringLiteral("Pha chế"));
        QVERIFY(labelsOf(h.screen).contains(QStringLiteral("VÀO QUÁN ĐÃ CÓ")));
        QVERIFY(labelsOf(h.screen->cardFor("store-2")).contains(QStringLiteral("MV-BCHT")));
        QVERIFY(!saveScreen(&h.host.nav, "store_picker_three_stores").isEmpty());
    }

    void withoutArgumentsShowsTheEmptyState() {
        PickerHarness h(QVariantMap{});
        QVERIFY(h.screen->stores().isEmpty());
        QVERIFY(labelsOf(h.screen).contains(QStringLiteral("Bạn chưa tham gia quán nào")));
        QVERIFY(labelsOf(h.screen).contains(QStringLiteral("Nhập mã kết nối hoặc tạo quán mới ở bên dưới.")));
        QVERIFY(h.screen->findChildren<QAbstractButton *>(QRegularExpression("^storeCard:")).isEmpty());
        QVERIFY(!saveScreen(&h.host.nav, "store_picker_empty").isEmpty());
        // Drawn in the see-through whites of its style sheets: the hint at 60 % white, the circle
        // a shade lighter than the page around it (an unreadable colour text drew neither).
        const QImage shot = h.host.nav.grab().toImage();
        QLabel *hint = nullptr, *circle = nullptr;
        for (QLabel *l : h.screen->findChildren<QLabel *>()) {
            if (l->text() == QStringLiteral("Nhập mã kết nối hoặc tạo quán mới ở bên dưới.")) hint = l;
            if (l->size() == QSize(96, 96) && !l->pixmap().isNull()) circle = l;
        }
        QVERIFY(hint && circle);
        int brightest = 0;
        const QRect hintRect(hint->mapTo(&h.host.nav, QPoint()), hint->size());
        for (int y = hintRect.top(); y <= hintRect.bottom(); ++y)
            for (int x = hintRect.left(); x <= hintRect.right(); ++x) brightest = std::max(brightest, qGray(shot.pixel(x, y)));
        QVERIFY2(brightest > 120 && brightest < 235, qPrintable(QString::number(brightest)));
        const QPoint inCircle = circle->mapTo(&h.host.nav, QPoint(14, 48));
        const QPoint beside = circle->mapTo(&h.host.nav, QPoint(-12, 48));
        const int lift = qGray(shot.pixel(inCircle)) - qGray(shot.pixel(beside));
        QVERIFY2(lift >= 5, qPrintable(QString::number(lift)));
    }

    void storesAndActionsShowTheirNamedIcons() {
        PickerHarness h(StorePickerScreen::arguments(kStores, true, QStringLiteral("user-1"), QStringLiteral("Lan")));
        // A store in a square, and the arrow into a door that enters it.
        QCOMPARE(shownIconNames(h.screen->cardFor("store-2")), (QStringList{"store", "login"}));
        QCOMPARE(h.screen->findChild<QAbstractButton *>("mvJoinButton")->property("iconName").toString(), QStringLiteral("link"));
        QCOMPARE(h.screen->findChild<PrimaryButton *>("mvCreateButton")->materialIcon(), QStringLiteral("add"));
        QCOMPARE(h.screen->findChild<QAbstractButton *>("mvSignOutButton")->property("iconName").toString(), QStringLiteral("logout"));

        PickerHarness empty(QVariantMap{});
        QVERIFY(shownIconNames(empty.screen).contains(QStringLiteral("store")));
    }

    void argumentReading_data() {
        QTest::addColumn<QVariantMap>("arguments");
        QTest::addColumn<bool>("postLogin");
        QTest::newRow("missing") << QVariantMap{} << false;
        QTest::newRow("true") << QVariantMap{{"post_login_selection", true}} << true;
        QTest::newRow("false") << QVariantMap{{"post_login_selection", false}} << false;
        QTest::newRow("text true is not true") << QVariantMap{{"post_login_selection", "true"}} << false;
        QTest::newRow("one is not true") << QVariantMap{{"post_login_selection", 1}} << false;
    }
    void argumentReading() {
        QFETCH(QVariantMap, arguments);
        QFETCH(bool, postLogin);
        QCOMPARE(StorePickerScreen::postLoginSelectionOf(arguments), postLogin);
        QVERIFY(StorePickerScreen::storesOf(arguments).isEmpty());
    }

    void pickingAStoreAsksThePasswordSelectsItAndGoesHome() {
        PickerHarness h(StorePickerScreen::arguments(kStores, true, QStringLiteral("user-1"), QStringLiteral("Lan")));
        h.world.issueStoreTokens(QStringLiteral("user-1"));
        h.tap("store-2");
        QVERIFY(h.prompt());
        QCOMPARE(static_cast<DialogPanel *>(h.prompt()->content())->titleLabel()->text(),
                 QStringLiteral("Xác thực chọn Bún Chả Hà Thành"));
        QCOMPARE(h.prompt()->content()->findChild<LabeledTextField *>()->label(), QStringLiteral("Nhập mật khẩu tài khoản"));
        QVERIFY(h.prompt()->content()->findChild<LabeledTextField *>()->isObscured());
        QVERIFY(!saveScreen(&h.host.nav, "store_picker_password_prompt").isEmpty());
        h.answerPrompt(QStringLiteral("  matkhau123  "));
        settle();

        const QJsonObject sent = h.world.server->lastBody(paths::posJwt);
        QCOMPARE(sent.value("store_id").toString(), QStringLiteral("store-2"));
        QCOMPARE(sent.value("password").toString(), QStringLiteral("matkhau123"));
        QCOMPARE(sent.value("phone").toString(), QStringLiteral("+84901234567"));
        QCOMPARE(h.host.route(), QStringLiteral("/home"));
        QVERIFY(h.world.session() && h.world.session()->hasStore());
        QCOMPARE(*h.world.session()->storeId, QStringLiteral("store-2"));
        QCOMPARE(h.world.session()->role, QStringLiteral("waiter"));
        QCOMPARE(h.world.prefs->getString(session_keys::storeId), std::optional<QString>("store-2"));
    }

    void refusedSwitchShowsTheFailureAndStays() {
        PickerHarness h(StorePickerScreen::arguments(kStores, true, QStringLiteral("user-1"), QStringLiteral("Lan")));
        h.world.server->onJson(paths::posJwt, 401,
                               QJsonObject{{"success", false}, {"error", "INVALID_CREDENTIALS"}, {"message", "Sai"}});
        h.tap("store-1");
        h.answerPrompt(QStringLiteral("sai-mat-khau"));
        settle();
        QCOMPARE(h.host.route(), QStringLiteral("/store_picker"));
        QVERIFY(h.snack());
        QCOMPARE(h.snack()->text(), QStringLiteral("Xác thực đổi quán thất bại. Vui lòng kiểm tra lại mật khẩu."));
        QCOMPARE(int(h.snack()->duration().count()), 4000);
        QVERIFY(!h.world.session()->hasStore());
        QVERIFY(!h.world.prefs->containsKey(session_keys::storeId));
        QVERIFY(!saveScreen(&h.host.nav, "store_picker_switch_refused").isEmpty());
    }

    void cancelledOrBlankPasswordEndsSilently_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("button");
        QTest::newRow("cancelled") << "matkhau123" << "Hủy";
        QTest::newRow("only blanks") << "    " << "Xác nhận";
    }
    void cancelledOrBlankPasswordEndsSilently() {
        QFETCH(QString, typed);
        QFETCH(QString, button);
        PickerHarness h(StorePickerScreen::arguments(kStores, true, QStringLiteral("user-1"), QStringLiteral("Lan")));
        h.tap("store-1");
        h.answerPrompt(typed, button);
        settle();
        QVERIFY(!h.prompt());
        QVERIFY(h.world.server->requests.isEmpty());
        QVERIFY(!h.snack());
        QCOMPARE(h.host.route(), QStringLiteral("/store_picker"));
    }

    void tapOutsideThePasswordDialogClosesIt() {
        PickerHarness h(StorePickerScreen::arguments(kStores, true, QStringLiteral("user-1"), QStringLiteral("Lan")));
        h.tap("store-1");
        QVERIFY(h.prompt());
        QTest::mouseClick(h.prompt(), Qt::LeftButton, {}, QPoint(5, 5));
        settle();
        QVERIFY(!h.prompt());
        QVERIFY(h.world.server->requests.isEmpty());
        QCOMPARE(h.host.route(), QStringLiteral("/store_picker"));
    }

    void rightAfterSignInWithoutTokenServiceVerifiesOnTheServer_data() {
        QTest::addColumn<bool>("listed");
        QTest::newRow("membership verified") << true;
        QTest::newRow("membership not found") << false;
    }
    void rightAfterSignInWithoutTokenServiceVerifiesOnTheServer() {
        QFETCH(bool, listed);
        PickerHarness h(StorePickerScreen::arguments(kStores, true, QStringLiteral("user-1"), QStringLiteral("Lan")),
                        false);
        QJsonArray rows;
        if (listed)
            rows << QJsonObject{{"role", "manager"},
                                {"is_owner", false},
                                {"store_id", "store-2"},
                                {"stores", QJsonObject{{"id", "store-2"}, {"name", "Bún Chả"}, {"store_code", "MV-BCHT"}}}};
        h.world.answerMemberships(rows);
        h.tap("store-2");
        settle();
        QVERIFY(!h.prompt());
        if (listed) {
            QCOMPARE(h.host.route(), QStringLiteral("/home"));
            QCOMPARE(h.world.session()->role, QStringLiteral("manager"));  // the server's, not the one passed
            QCOMPARE(*h.world.session()->storeName, QStringLiteral("Bún Chả"));
        } else {
            QCOMPARE(h.host.route(), QStringLiteral("/store_picker"));
            QCOMPARE(h.snack()->text(),
                     QStringLiteral("Không thể xác minh quyền vào quán trên Supabase. Vui lòng đăng nhập lại."));
        }
    }

    void greetingFollowsTheSession() {
        PickerHarness h(QVariantMap{});
        h.world.sessionNotifier().updateDisplayName(QStringLiteral("Lan Anh"));
        QCOMPARE(h.screen->greeting(), QStringLiteral("Xin chào, Lan Anh!"));
    }

    void joinAndCreateOpenTheirSheets() {
        PickerHarness h(QVariantMap{});
        QTest::mouseClick(h.screen->findChild<QAbstractButton *>("mvJoinButton"), Qt::LeftButton);
        QVERIFY(qobject_cast<JoinStoreSheet *>(BottomSheetHost::openHosts(&h.host.nav).value(0)->content()));
        BottomSheetHost::openHosts(&h.host.nav).value(0)->dismiss();
        settle();
        QTest::mouseClick(h.screen->findChild<QAbstractButton *>("mvCreateButton"), Qt::LeftButton);
        QVERIFY(qobject_cast<CreateStoreSheet *>(BottomSheetHost::openHosts(&h.host.nav).value(0)->content()));
    }

    void signOutLeavesForSignInWithNothingBehind() {
        PickerHarness h(StorePickerScreen::arguments(kStores, true, QStringLiteral("user-1"), QStringLiteral("Lan")));
        h.host.nav.pushPage(new QLabel("below"), "/home");
        h.host.nav.pushPage(new StorePickerScreen(h.world.providers.get(), QVariantMap{}), "/store_picker");
        auto *top = qobject_cast<StorePickerScreen *>(h.host.nav.currentPage());
        QTest::mouseClick(top->findChild<QAbstractButton *>("mvSignOutButton"), Qt::LeftButton);
        settle();
        QCOMPARE(h.host.nav.routeNames(), QStringList{"/auth"});
        QVERIFY(!h.world.session());
        QVERIFY(!h.world.prefs->containsKey(session_keys::userId));
    }
};

QTEST_MAIN(TestStorePickerScreen)
#include "test_store_picker_screen.moc"
