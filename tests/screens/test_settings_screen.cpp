/*
 * Runs the settings screen as a user would: a simulated world supplies the server, session and
 * preferences, a navigator hosts the screen, and the tests press its controls and read back what
 * it shows. Server answers go in first, then the session, then the screen, because building the
 * host already lets the first reads finish. A test then checks both ends of a path, the widgets or
 * snack bar on one side and the recorded requests or session on the other. Where a moment in the
 * middle matters, a held request freezes the world there until the test releases it.
 */
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QJsonDocument>
#include <QUrlQuery>

#include "core/providers/app_providers.h"
#include "core/storage/in_memory_preferences.h"
#include "screens/create_store_sheet.h"
#include "screens/join_store_sheet.h"
#include "screens/bug_report_screen.h"
#include "screens/change_password_sheet.h"
#include "screens/password_recovery_tile.h"
#include "screens/quick_pin_sheet.h"
#include "screens/settings_cards.h"
#include "screens/settings_edit_shop_sheet.h"
#include "screens/settings_screen.h"
#include "screens/settings_store_switcher.h"
#include "settings_test_support.h"
#include "tests/support/widgets/icon_names.h"

using namespace settingstest;
using namespace std::chrono_literals;

namespace {

// The two memberships differ in id, name, code and role, so a switch between them shows in
// whichever of these a test looks at. Only this one has the owner flag, which decides whether the
// switcher offers to create a store.
const StoreMembership kStoreA = membership("store-a", "Quán Gió Chiều", "MV-7K2Q", "owner", true);
const StoreMembership kStoreB = membership("store-b", "Bún Chả Hà Nội", "MV-B4N9", "manager");

// Builds one row of the membership answer: the role and owner flag sit on the row itself, while
// the store's name and code are nested under "stores". The id appears in both places and has to be
// the same in each.
QJsonObject memberRow(const StoreMembership &m) {
    return QJsonObject{{"role", m.role},
                       {"is_owner", m.isOwner},
                       {"store_id", m.storeId},
                       {"stores", QJsonObject{{"id", m.storeId}, {"name", m.storeName}, {"store_code", m.storeCode}}}};
}

// The stored shop names by store; a write stores the row's value.
struct ShopSettings {
    // The handler captures this, so the object must stay where it is for as long as the screen can
    // send requests. Its fields are looked up on each request, so a test may change names or
    // failWrites after construction and the next request sees it.
    explicit ShopSettings(ScreenWorld &world) {
        world.server->on(kAppSettings, [this](const HttpRequest &r) {
            if (r.method == "GET") {
                ++reads;
                // The filter value has a three-character prefix before the id, so "eq.store-a"
                // becomes "store-a", the form used as key in names.
                const QString store = QUrlQuery(r.url).queryItemValue("store_id").mid(3);
                QJsonArray rows;
                // A store without an entry gets status 200 with no rows, not an error. The test is
                // on the key and not on its text, so a stored name of any length still produces a
                // row.
                if (names.contains(store)) rows.append(QJsonObject{{"value", names.value(store)}});
                return jsonResponse(200, rows);
            }
            // The refusal comes before anything is recorded, so a failed save leaves both writes
            // and names as they were. Reads have returned by now and keep working.
            if (failWrites) return jsonResponse(403, QJsonObject{{"code", "42501"}, {"message", "permission denied"}});
            // The written row is accepted either bare or wrapped in an array, of which only the
            // first element is used.
            const QJsonValue body = QJsonDocument::fromJson(r.body).isArray()
                                        ? QJsonDocument::fromJson(r.body).array().first()
                                        : QJsonValue(QJsonDocument::fromJson(r.body).object());
            // The whole row is kept, so a test can check the key and store id next to the value.
            writes.append(body.toObject());
            // Storing the value is what lets the read after a save return the new name; without it
            // the screen would go back to the old one.
            names.insert(body["store_id"].toString(), body["value"].toString());
            return jsonResponse(201, QJsonArray());
        });
    }
    // Keyed by store id without the filter prefix.
    QHash<QString, QString> names;
    QList<QJsonObject> writes;
    // Counts reads only, including those that find no row.
    int reads = 0;
    bool failWrites = false;
};

// Mounts the screen under the "/settings" route in a phone-wide window. It must be created after
// the server answers and the session are in place, since its constructor already runs the first
// load.
struct ScreenHost {
    // The default height leaves the page longer than the window, which the scrolling test needs;
    // tests that want the whole page in one picture pass 1900.
    explicit ScreenHost(ScreenWorld &world, int height = 860) : host(world.providers.get()) {
        // Fonts and window size are set before the screen exists, so its first layout already uses
        // them.
        loadTestFonts();
        host.nav.resize(420, height);
        screen = new SettingsScreen(world.providers.get());
        host.push(screen, QStringLiteral("/settings"));
        // Lets the first reads finish, so tests can compare loaded values right after construction
        // without settling again.
        settle();
    }
    NavHost host;
    // A plain pointer to the pushed page, not deleted here. It is of use only while "/settings" is
    // still on the navigator's stack.
    SettingsScreen *screen = nullptr;
    QWidget *window() { return &host.nav; }
};

SettingsTile *tileOf(QWidget *w) { return qobject_cast<SettingsTile *>(w); }

}  // namespace

// Qt Test runs each private slot as a test, apart from cleanup and the slots ending in _data,
// which supply the rows for the slot of the same name.
class TestSettingsScreen : public QObject {
    Q_OBJECT

private slots:
    // Runs after every test and every data row. The application version is global to the process,
    // so a value set by versionString would otherwise reach the tests that follow.
    void cleanup() { QCoreApplication::setApplicationVersion(QString()); }

    void withoutSessionShowsTheShopNameAndNoStoreCard() {
        ScreenWorld world;
        ShopSettings settings(world);
        ScreenHost ui(world);

        ShopInfoCard *card = ui.screen->shopCard();
        QCOMPARE(card->title(), QString("Melvora"));
        // The letter is taken from the default shop name, as no store is there to supply one.
        QCOMPARE(card->avatarText(), QString("M"));
        QCOMPARE(card->displayNameLine(), QString());
        QCOMPARE(card->phoneLine(), QString());
        // The code card does not exist at all without a store, so its pointer is tested, whereas
        // the card for the missing store and the PIN tile are asked for their visibility.
        QVERIFY(!ui.screen->storeCodeCard());
        QVERIFY(ui.screen->noStoreCard()->isVisible());
        QCOMPARE(ui.screen->accountRow()->title(), QString("Người dùng"));
        QCOMPARE(ui.screen->accountRow()->subtitle(), QString());
        QCOMPARE(ui.screen->displayNameTile()->subtitle(), QString("Chưa đặt tên"));
        QVERIFY(!ui.screen->quickPinTile()->isVisible());
        QVERIFY(ui.screen->changePasswordTile()->isVisible());
        QVERIFY(ui.screen->passwordRecoveryTile()->isVisible());
        // No store: the shop name is the default, read without a request.
        QCOMPARE(settings.reads, 0);
        saveScreen(ui.window(), "settings_no_session");

        // Without a session the switch button must do nothing: no sheet opens, and the request
        // count, which covers every endpoint, stays at zero.
        press(card->switchButton());
        settle();
        QCOMPARE(openSheets(ui.window()), 0);
        QCOMPARE(world.server->requests.size(), 0);

        // Scrolled to the end the header stays as a pinned bar above the footer.
        auto *scroll = ui.screen->findChild<QScrollArea *>();
        // The maximum is read after the host has settled, when the content height is known.
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        settle();
        // The header shrinks to a bar of 60 pixels instead of scrolling away.
        QCOMPARE(ui.screen->findChild<QWidget *>("mvSettingsHeader")->height(), 60);
        // A label scrolled out of view still reports itself as visible, so the visible region is
        // measured to prove that the footer really is inside the viewport.
        QVERIFY(ui.screen->findChild<QLabel *>("mvSettingsVersion")->visibleRegion().boundingRect().height() > 0);
        saveScreen(ui.window(), "settings_scrolled_to_footer");
    }

    // The session is filled in by hand to reach a state the two shared memberships cannot give: a
    // store with id, name and owner role but no store code. The code alone decides which card is
    // shown.
    void sessionWithStoreButNoCodeShowsTheNoStoreCard() {
        ScreenWorld world;
        ShopSettings settings(world);
        world.saveAccount("user-1", "+84901234567", "Lan Anh");
        SessionData s;
        s.userId = "user-1";
        s.phone = "+84901234567";
        s.displayName = "Lan Anh";
        s.storeId = "store-a";
        s.storeName = "Quán Gió Chiều";
        s.role = "owner";
        s.isOwner = true;
        // The PIN answer is registered before the session is set, so it is ready for whatever the
        // new session asks.
        answerPinStatus(world, false);
        world.sessionNotifier().setSession(s);
        ScreenHost ui(world);

        QVERIFY(!ui.screen->storeCodeCard());
        QVERIFY(ui.screen->noStoreCard()->isVisible());
        // The title needs only the store name in the session, so it is right even though no code
        // and no stored shop name exist.
        QCOMPARE(ui.screen->shopCard()->title(), QString("Quán Gió Chiều"));
    }

    void noStoreCardOpensTheStoreSheets() {
        ScreenWorld world;
        ShopSettings settings(world);
        // Signed in but belonging to no store, which is not the same as having no session.
        signIn(world, std::nullopt);
        ScreenHost ui(world);
        press(ui.screen->noStoreCard()->joinButton());
        QVERIFY(topSheet<JoinStoreSheet>(ui.window()));
        // The join sheet has to go first, so that the create sheet is the top one when it is
        // looked up below.
        BottomSheetHost::openHosts(ui.window()).last()->dismiss();
        settle();
        press(ui.screen->noStoreCard()->createButton());
        QVERIFY(topSheet<CreateStoreSheet>(ui.window()));
    }

    // Covers the full owner view, with two different names in play: the store's own name from the
    // membership and the shop name from the settings table.
    void ownerSeesTheStoreCodeCardAndTheShopName() {
        ScreenWorld world;
        ShopSettings settings(world);
        settings.names.insert("store-a", "quán gió");
        answerPinStatus(world, true);
        signIn(world, kStoreA);
        ScreenHost ui(world, 1900);

        ShopInfoCard *card = ui.screen->shopCard();
        // The title is the store's own name; the avatar letter is the shop name's.
        QCOMPARE(card->title(), QString("Quán Gió Chiều"));
        QCOMPARE(card->avatarText(), QString("Q"));
        QCOMPARE(card->displayNameLine(), QString("Lan Anh"));
        QCOMPARE(card->phoneLine(), QString("+84901234567"));
        QVERIFY(ui.screen->storeCodeCard());
        QCOMPARE(ui.screen->storeCodeCard()->storeCode(), QString("MV-7K2Q"));
        QVERIFY(!ui.screen->noStoreCard()->isVisible());
        QVERIFY(ui.screen->quickPinTile()->isVisible());
        // This wording follows from the PIN status answered above as already set.
        QCOMPARE(ui.screen->quickPinTile()->subtitle(), QString("Đã thiết lập — Nhấp để thay đổi"));
        QCOMPARE(ui.screen->accountRow()->title(), QString("Lan Anh"));
        QStringList steps;
        // The text is read from a property holding the plain wording. The list is compared in
        // order, so the steps must also be created in the order they are shown, and the second
        // must contain the code of this store.
        for (QLabel *l : ui.screen->storeCodeCard()->findChildren<QLabel *>("mvJoinStepText"))
            steps << l->property("plainText").toString();
        QCOMPARE(steps, QStringList({"Nhân viên cài đặt ứng dụng trên điện thoại",
                                     "Vào màn hình \"Kết nối quán\" → nhập mã MV-7K2Q",
                                     "Nhân viên được thêm vào quán tự động"}));
        saveScreen(ui.window(), "settings_owner_full");
    }

    void tilesAndCardsShowTheirNamedIcons() {
        ScreenWorld world;
        ShopSettings settings(world);
        answerPinStatus(world, true);
        signIn(world, kStoreA);
        ScreenHost ui(world, 1900);

        QStringList headers;
        // Icons of all section headers are gathered into one list and only two are looked for, so
        // adding a section does not break the test.
        for (SectionHeader *header : ui.screen->findChildren<SectionHeader *>()) headers << shownIconNames(header);
        QVERIFY(headers.contains(QStringLiteral("shield")));
        QVERIFY(headers.contains(QStringLiteral("support_agent")));
        QCOMPARE(ui.screen->displayNameTile()->iconName(), QStringLiteral("badge"));
        QCOMPARE(ui.screen->displayNameTile()->trailingIconName(), QStringLiteral("edit"));
        QCOMPARE(ui.screen->quickPinTile()->iconName(), QStringLiteral("pin"));
        QCOMPARE(ui.screen->quickPinTile()->trailingIconName(), QStringLiteral("chevron_right"));
        QCOMPARE(ui.screen->changePasswordTile()->iconName(), QStringLiteral("password"));
        QCOMPARE(ui.screen->feedbackTile()->iconName(), QStringLiteral("report"));
        QCOMPARE(ui.screen->accountRow()->iconName(), QStringLiteral("person"));
        QCOMPARE(ui.screen->logoutRow()->iconName(), QStringLiteral("logout"));
        // The two buttons on the shop card expose their icon as a dynamic property, unlike the
        // tiles, which have a method for it.
        QCOMPARE(ui.screen->shopCard()->switchButton()->property("iconName").toString(), QStringLiteral("swap_horiz"));
        QCOMPARE(ui.screen->shopCard()->editButton()->property("iconName").toString(), QStringLiteral("edit"));
        // The code card: its band, the code, the copy button, the three steps and the invitation.
        QCOMPARE(shownIconNames(ui.screen->storeCodeCard()),
                 (QStringList{"group_add", "qr_code", "content_copy", "download", "input", "check_circle", "share"}));

        // Copying is the simplest way to raise a snack bar, whose own icon is then checked.
        press(ui.screen->storeCodeCard()->copyCodeButton());
        settle();
        SnackBar *bar = SnackBar::current(ui.window());
        QVERIFY(bar);
        QCOMPARE(shownIconNames(bar), QStringList{"check_circle"});
    }

    void copyButtonsFillTheClipboard() {
        ScreenWorld world;
        ShopSettings settings(world);
        answerPinStatus(world, false);
        signIn(world, kStoreA);
        ScreenHost ui(world);

        press(ui.screen->storeCodeCard()->copyCodeButton());
        // Compared directly after the press, without settling: the clipboard must be filled by the
        // time the press returns.
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("MV-7K2Q"));
        SnackBar *bar = SnackBar::current(ui.window());
        QVERIFY(bar);
        QCOMPARE(bar->text(), QString("Đã sao chép mã quán"));
        QCOMPARE(bar->duration(), 2000ms);

        press(ui.screen->storeCodeCard()->copyInvitationButton());
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 QString("Tải app Melvora POS và nhập mã quán: MV-7K2Q để vào làm nhé! 🏪"));
        // The bar is fetched again because the second copy shows its own message; the pointer from
        // the first copy must not be reused here.
        bar = SnackBar::current(ui.window());
        QCOMPARE(bar->text(), QString("📋 Đã sao chép lời mời — dán vào Zalo/Messenger gửi nhân viên!"));
        // The longer invitation message stays for three seconds, against two for the copied code.
        QCOMPARE(bar->duration(), 3000ms);
        saveScreen(ui.window(), "settings_invitation_copied");
    }

    void avatarLetter_data() {
        QTest::addColumn<QString>("shopName");
        QTest::addColumn<QString>("letter");
        QTest::newRow("empty") << "" << "?";
        QTest::newRow("lower case") << "bún chả" << "B";
        // The first letter lies outside ASCII, so upper-casing has to follow Unicode: "ă" must
        // become "Ă".
        QTest::newRow("Vietnamese lower case") << "ăn vặt" << "Ă";
        // A character without an upper case is kept, so "79 Phở" gives "7".
        QTest::newRow("digit") << "79 Phở" << "7";
    }
    void avatarLetter() {
        QFETCH(QString, shopName);
        QFETCH(QString, letter);
        ScreenWorld world;
        ShopSettings settings(world);
        settings.names.insert("store-a", shopName);
        answerPinStatus(world, false);
        signIn(world, kStoreA);
        ScreenHost ui(world);
        QCOMPARE(ui.screen->shopCard()->avatarText(), letter);
        // Only the avatar letter is upper-cased; the shop name itself comes back exactly as
        // stored.
        QCOMPARE(ui.screen->shopName(), shopName);
    }

    void editShopStoresTheTrimmedNameAndRereadsIt() {
        ScreenWorld world;
        ShopSettings settings(world);
        settings.names.insert("store-a", "Quán cũ");
        answerPinStatus(world, false);
        signIn(world, kStoreA);
        ScreenHost ui(world);

        press(ui.screen->shopCard()->editButton());
        auto *sheet = topSheet<EditShopSheet>(ui.window());
        QVERIFY(sheet);
        // The sheet starts from the stored shop name, not from the store's own name shown as the
        // card's title.
        QCOMPARE(sheet->nameField()->text(), QString("Quán cũ"));
        QVERIFY(sheet->nameField()->lineEdit()->hasFocus());
        QCOMPARE(sheet->noteText(), QString("💡 Tên quán hiển thị trên Dashboard và hoá đơn."));
        // Typing adds to the text already in the field, so it is cleared first.
        sheet->nameField()->lineEdit()->clear();
        // The blanks at both ends are there to be removed; the row written below must hold the
        // name without them.
        type(sheet->nameField(), "  Quán Mới Mở  ");
        saveScreen(ui.window(), "settings_edit_shop_sheet");
        press(sheet->saveButton());
        settle();

        // One press makes exactly one write.
        QCOMPARE(settings.writes.size(), 1);
        QCOMPARE(settings.writes.first()["key"].toString(), QString("shop_name"));
        QCOMPARE(settings.writes.first()["value"].toString(), QString("Quán Mới Mở"));
        QCOMPARE(settings.writes.first()["store_id"].toString(), QString("store-a"));
        QCOMPARE(openSheets(ui.window()), 0);
        QCOMPARE(snackText(ui.window()), QString("✅ Đã lưu tên quán"));
        QCOMPARE(SnackBar::current(ui.window())->duration(), 4000ms);
        // The new name gets here through the server: the save stored it in the settings handler
        // and the screen read it again.
        QCOMPARE(ui.screen->shopName(), QString("Quán Mới Mở"));
        QCOMPARE(ui.screen->shopCard()->avatarText(), QString("Q"));
        // The title stays the store's own name.
        QCOMPARE(ui.screen->shopCard()->title(), QString("Quán Gió Chiều"));
    }

    // A name of nothing but blanks is ignored without a sound: no write, no error text, and the
    // sheet stays open for another try.
    void editShopWithBlanksDoesNothing() {
        ScreenWorld world;
        ShopSettings settings(world);
        answerPinStatus(world, false);
        signIn(world, kStoreA);
        ScreenHost ui(world);
        press(ui.screen->shopCard()->editButton());
        auto *sheet = topSheet<EditShopSheet>(ui.window());
        sheet->nameField()->lineEdit()->clear();
        type(sheet->nameField(), "   ");
        // Confirms with Enter instead of the save button, so the keyboard path obeys the same
        // check.
        pressEnter(sheet->nameField());
        settle();
        QVERIFY(settings.writes.isEmpty());
        QCOMPARE(openSheets(ui.window()), 1);
        QCOMPARE(sheet->errorText(), QString());
        QVERIFY(!sheet->isSaving());
    }

    void editShopReportsAFailedSaveAndStaysEditable() {
        ScreenWorld world;
        ShopSettings settings(world);
        // Only writes are refused, so the sheet still opens with a name that was read normally.
        settings.failWrites = true;
        answerPinStatus(world, false);
        signIn(world, kStoreA);
        ScreenHost ui(world);
        press(ui.screen->shopCard()->editButton());
        auto *sheet = topSheet<EditShopSheet>(ui.window());
        // The field is not cleared, so the text is not blank and the save gets as far as the
        // server.
        type(sheet->nameField(), " 2");
        press(sheet->saveButton());
        settle();

        // Only the start is compared, since the rest of the message may carry details of the
        // failure.
        QVERIFY(sheet->errorText().startsWith("❌ Không lưu được tên quán"));
        QCOMPARE(openSheets(ui.window()), 1);
        // After a failure the button and the field must both be usable again, or the user could
        // not retry without reopening the sheet.
        QVERIFY(sheet->saveButton()->isEnabled());
        QVERIFY(!sheet->nameField()->lineEdit()->isReadOnly());
        // The failure is reported inside the sheet alone, with no snack bar as well.
        QCOMPARE(snackText(ui.window()), QString());
        saveScreen(ui.window(), "settings_edit_shop_failed");
    }

    // Without a store there is no row the name could belong to. The save has to stop before the
    // server and say so; writes are accepted here, so an attempt would show up in the recorded
    // list.
    void editShopWithoutStoreDoesNotClaimSuccess() {
        ScreenWorld world;
        ShopSettings settings(world);
        signIn(world, std::nullopt);
        ScreenHost ui(world);
        press(ui.screen->shopCard()->editButton());
        auto *sheet = topSheet<EditShopSheet>(ui.window());
        QCOMPARE(sheet->nameField()->text(), QString("Melvora"));
        type(sheet->nameField(), " Mới");
        press(sheet->saveButton());
        settle();
        QCOMPARE(sheet->errorText(), QString("❌ Không lưu được tên quán: chưa có quán. Hãy tạo hoặc kết nối quán trước."));
        QVERIFY(settings.writes.isEmpty());
        QCOMPARE(openSheets(ui.window()), 1);
    }

    void shopNameStaysWhileItIsReadAgain() {
        ScreenWorld world;
        ShopSettings settings(world);
        settings.names.insert("store-a", "Quán Gió");
        answerPinStatus(world, false);
        signIn(world, kStoreA);
        ScreenHost ui(world);
        QCOMPARE(ui.screen->shopName(), QString("Quán Gió"));

        // The hold must be in place before the invalidation, or the second read would be answered
        // at once and there would be no waiting state to look at.
        auto held = world.server->hold(kAppSettings);
        world.providers->invalidate(shopNameProvider);
        settle();
        // Proves that the new read is really under way, so the old name below is seen during a
        // reload and not before it.
        QVERIFY(held->waiting());
        QCOMPARE(ui.screen->shopName(), QString("Quán Gió"));
        QCOMPARE(ui.screen->shopCard()->avatarText(), QString("Q"));
        // The reply is given by hand and differs from the name still held in settings, so the new
        // text can only come from this answer. It is expected on the screen without another
        // settle.
        held->release(jsonResponse(200, QJsonArray{QJsonObject{{"value", "Bếp Nhà"}}}));
        QCOMPARE(ui.screen->shopName(), QString("Bếp Nhà"));
    }

    void shopCardAndSheetFollowAStoreSwitch() {
        ScreenWorld world;
        ShopSettings settings(world);
        settings.names.insert("store-a", "Quán Gió");
        settings.names.insert("store-b", "Bếp Nhà Bà");
        answerPinStatus(world, false);
        signIn(world, kStoreA);
        ScreenHost ui(world);
        // Opens the edit sheet, notes the name it starts with and closes it again, so it can be
        // used before and after a switch. A missing sheet returns a marker text, which makes the
        // comparison fail readably instead of following a null pointer.
        auto sheetName = [&ui]() -> QString {
            press(ui.screen->shopCard()->editButton());
            auto *sheet = topSheet<EditShopSheet>(ui.window());
            if (!sheet) return QStringLiteral("<no sheet>");
            const QString text = sheet->nameField()->text();
            BottomSheetHost::of(sheet)->dismiss();
            settle();
            return text;
        };
        QCOMPARE(ui.screen->shopCard()->avatarText(), QString("Q"));
        QCOMPARE(sheetName(), QString("Quán Gió"));

        // The session moves to the other store before its preferences are written.
        auto switched = world.sessionNotifier().updateStore(kStoreB);
        settle();
        QCOMPARE(world.session()->storeId, std::optional<QString>("store-b"));
        // The shop name is read for the new store id, while the title checked below comes from the
        // membership itself.
        QCOMPARE(ui.screen->shopName(), QString("Bếp Nhà Bà"));
        QCOMPARE(ui.screen->shopCard()->avatarText(), QString("B"));
        QCOMPARE(ui.screen->shopCard()->title(), kStoreB.storeName);
        QCOMPARE(sheetName(), QString("Bếp Nhà Bà"));
        saveScreen(ui.window(), "settings_after_store_switch");

        // While the new store's name is still on its way the old one is not offered either.
        auto held = world.server->hold(kAppSettings);
        // Goes back to a store whose name was already read once, yet that name is not shown early
        // either.
        auto back = world.sessionNotifier().updateStore(kStoreA);
        settle();
        QVERIFY(held->waiting());
        // A change of store falls back to the default name while loading, whereas reading the same
        // store again keeps the previous one. Otherwise one store's name would stand under
        // another.
        QCOMPARE(ui.screen->shopName(), QString("Melvora"));
        QCOMPARE(ui.screen->shopCard()->avatarText(), QString("M"));
        held->release(jsonResponse(200, QJsonArray{QJsonObject{{"value", "Quán Gió"}}}));
        settle();
        QCOMPARE(ui.screen->shopCard()->avatarText(), QString("Q"));
    }

    void switcherHighlightsTheCurrentStoreAndTappingItOnlyCloses() {
        ScreenWorld world;
        ShopSettings settings(world);
        answerPinStatus(world, false);
        world.answerMemberships(QJsonArray{memberRow(kStoreA)});
        signIn(world, kStoreA);
        ScreenHost ui(world);

        press(ui.screen->shopCard()->switchButton());
        settle();
        auto *sheet = topSheet<StoreSwitcherSheet>(ui.window());
        QVERIFY(sheet);
        QCOMPARE(openSheets(ui.window()), 1);  // the progress dialog has gone
        QVERIFY(sheet->entryFor("store-a"));
        QVERIFY(sheet->createButton());  // an owner is listed
        // Choosing the store already in use closes the sheet without asking for a password, hence
        // no token request is counted below.
        press(sheet->entryFor("store-a"));
        settle();
        QCOMPARE(openSheets(ui.window()), 0);
        QCOMPARE(world.server->count(paths::posJwt), 0);
        QCOMPARE(world.session()->storeId, std::optional<QString>("store-a"));
    }

    void switcherSubtitles_data() {
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("owner");
        QTest::addColumn<QString>("subtitle");
        // The owner flag wins over the role text: a "manager" with the flag set is shown as owner.
        QTest::newRow("owner flag") << "manager" << true << "Mã quán: MV-B4N9 • Chủ quán";
        // Without the flag the role is printed as it stands.
        QTest::newRow("role text") << "Thu ngân" << false << "Mã quán: MV-B4N9 • Thu ngân";
        // With no role the bullet goes too, leaving only the code.
        QTest::newRow("no role") << "" << false << "Mã quán: MV-B4N9";
    }
    void switcherSubtitles() {
        QFETCH(QString, role);
        QFETCH(bool, owner);
        QFETCH(QString, subtitle);
        // The subtitle is worked out from the membership alone, so no world or screen is needed.
        QCOMPARE(StoreSwitcherSheet::subtitleFor(membership("store-b", "B", "MV-B4N9", role, owner)), subtitle);
    }

    void staffWithoutOwnedStoresSeesNoCreateButton() {
        ScreenWorld world;
        ShopSettings settings(world);
        // The same store as the shared owner membership, but held as a cashier. With the manager
        // row for the other store, the list then contains no owned store, and the create button is
        // not made.
        const StoreMembership cashierA = membership("store-a", "Quán Gió Chiều", "MV-7K2Q", "cashier");
        world.answerMemberships(QJsonArray{memberRow(cashierA), memberRow(kStoreB)});
        signIn(world, cashierA);
        ScreenHost ui(world);
        press(ui.screen->shopCard()->switchButton());
        settle();
        auto *sheet = topSheet<StoreSwitcherSheet>(ui.window());
        QVERIFY(sheet);
        QVERIFY(!sheet->createButton());
        QVERIFY(sheet->entryFor("store-b"));
        saveScreen(ui.window(), "settings_store_switcher");
        press(sheet->closeButton());
        settle();
        QCOMPARE(openSheets(ui.window()), 0);
    }

    void createFromTheSwitcherOpensTheCreateSheet() {
        ScreenWorld world;
        ShopSettings settings(world);
        answerPinStatus(world, false);
        world.answerMemberships(QJsonArray{memberRow(kStoreA)});
        signIn(world, kStoreA);
        ScreenHost ui(world);
        press(ui.screen->shopCard()->switchButton());
        settle();
        press(topSheet<StoreSwitcherSheet>(ui.window())->createButton());
        settle();
        // The count of one shows that the switcher closed before the create sheet opened, instead
        // of staying underneath it.
        QCOMPARE(openSheets(ui.window()), 1);
        QVERIFY(topSheet<CreateStoreSheet>(ui.window()));
    }

    // Follows the whole path of a switch: list of stores, choice, password, token request, new
    // session, and the cards redrawn from it.
    void switchingWithThePasswordMovesTheSession() {
        ScreenWorld world;
        ShopSettings settings(world);
        answerPinStatus(world, false);
        world.answerMemberships(QJsonArray{memberRow(kStoreA), memberRow(kStoreB)});
        world.issueStoreTokens("user-1");
        signIn(world, kStoreA);
        ScreenHost ui(world);

        press(ui.screen->shopCard()->switchButton());
        settle();
        press(topSheet<StoreSwitcherSheet>(ui.window())->entryFor("store-b"));
        settle();
        // The last host is the one opened most recently, here the password dialog that followed
        // the choice of store.
        auto *dialog = BottomSheetHost::openHosts(ui.window()).last()->content();
        QCOMPARE(dialog->objectName(), QString("mvSwitchPasswordDialog"));
        auto *field = dialog->findChild<LabeledTextField *>();
        QCOMPARE(field->label(), QString("Nhập mật khẩu tài khoản"));
        QCOMPARE(field->lineEdit()->echoMode(), QLineEdit::Password);
        // The blanks around the password must not reach the server, as the request body checked
        // below shows.
        type(field, "  mat-khau-1 ");
        saveScreen(ui.window(), "settings_switch_password");
        press(dialog->findChild<QPushButton *>("mvSwitchPasswordConfirm"));
        settle();

        QCOMPARE(world.server->count(paths::posJwt), 1);
        const QJsonObject asked = world.server->lastBody(paths::posJwt);
        QCOMPARE(asked["store_id"].toString(), QString("store-b"));
        QCOMPARE(asked["password"].toString(), QString("mat-khau-1"));
        QCOMPARE(world.session()->storeId, std::optional<QString>("store-b"));
        // The role moves along with the store; keeping the owner role of the first store would
        // give wrong rights in the second.
        QCOMPARE(world.session()->role, QString("manager"));
        QCOMPARE(snackText(ui.window()), QString("Đã chuyển sang làm việc tại \"Bún Chả Hà Nội\" (MV-B4N9)"));
        QCOMPARE(ui.screen->storeCodeCard()->storeCode(), QString("MV-B4N9"));
        QCOMPARE(ui.screen->shopCard()->title(), QString("Bún Chả Hà Nội"));
        saveScreen(ui.window(), "settings_switched");
    }

    void refusedPasswordKeepsTheStore() {
        ScreenWorld world;
        ShopSettings settings(world);
        answerPinStatus(world, false);
        world.answerMemberships(QJsonArray{memberRow(kStoreA), memberRow(kStoreB)});
        // The refusal comes both as status 401 and as an error body.
        world.server->onJson(paths::posJwt, 401,
                             QJsonObject{{"success", false}, {"error", "INVALID_CREDENTIALS"}, {"message", "Sai mật khẩu"}});
        signIn(world, kStoreA);
        ScreenHost ui(world);

        press(ui.screen->shopCard()->switchButton());
        settle();
        press(topSheet<StoreSwitcherSheet>(ui.window())->entryFor("store-b"));
        settle();
        auto *dialog = BottomSheetHost::openHosts(ui.window()).last()->content();
        auto *field = dialog->findChild<LabeledTextField *>();
        type(field, "sai");
        // Enter in the field confirms just as the button does.
        pressEnter(field);
        settle();

        QCOMPARE(world.session()->storeId, std::optional<QString>("store-a"));
        SnackBar *bar = SnackBar::current(ui.window());
        QVERIFY(bar);
        // The screen shows its own wording here and not the message sent by the server.
        QCOMPARE(bar->text(), QString("Xác thực đổi quán thất bại. Vui lòng kiểm tra mật khẩu."));
        QCOMPARE(bar->kind(), SnackBar::Kind::Error);
    }

    void cancelledOrEmptyPasswordSwitchesNothing_data() {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("cancelled") << true;
        QTest::newRow("blanks confirmed") << false;
    }
    // Cancelling and confirming blanks must end alike: dialog closed, nothing said, nothing sent.
    // The server is ready to issue tokens, so a request sent by mistake would be answered and move
    // the session.
    void cancelledOrEmptyPasswordSwitchesNothing() {
        QFETCH(bool, cancel);
        ScreenWorld world;
        ShopSettings settings(world);
        answerPinStatus(world, false);
        world.answerMemberships(QJsonArray{memberRow(kStoreA), memberRow(kStoreB)});
        world.issueStoreTokens("user-1");
        signIn(world, kStoreA);
        ScreenHost ui(world);
        press(ui.screen->shopCard()->switchButton());
        settle();
        press(topSheet<StoreSwitcherSheet>(ui.window())->entryFor("store-b"));
        settle();
        auto *dialog = BottomSheetHost::openHosts(ui.window()).last()->content();
        if (cancel) {
            // The button is found by its exact label, with the tone mark on the u. The sign-out
            // dialog spells the same word with the mark on the y, so the two texts cannot be
            // exchanged.
            for (QPushButton *b : dialog->findChildren<QPushButton *>())
                if (b->text() == "Hủy") press(b);
        } else {
            type(dialog->findChild<LabeledTextField *>(), "   ");
            press(dialog->findChild<QPushButton *>("mvSwitchPasswordConfirm"));
        }
        settle();
        QCOMPARE(openSheets(ui.window()), 0);
        QCOMPARE(world.server->count(paths::posJwt), 0);
        QCOMPARE(snackText(ui.window()), QString());
        QCOMPARE(world.session()->storeId, std::optional<QString>("store-a"));
    }

    void emptyOrFailedStoreListIsReported_data() {
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << false << "Không tìm thấy danh sách quán nào.";
        QTest::newRow("query fails") << true << "Cơ sở dữ liệu lỗi khi tải danh sách quán: ";
    }
    void emptyOrFailedStoreListIsReported() {
        QFETCH(bool, fails);
        QFETCH(QString, text);
        ScreenWorld world;
        ShopSettings settings(world);
        answerPinStatus(world, false);
        world.answerMemberships(QJsonArray());
        signIn(world, kStoreA);
        ScreenHost ui(world);

        // Holding the membership request keeps the progress dialog open long enough to be
        // examined; it is expected right after the press.
        auto held = world.server->hold(paths::storeMembers);
        press(ui.screen->shopCard()->switchButton());
        // The progress dialog waits with the request.
        QCOMPARE(openSheets(ui.window()), 1);
        QCOMPARE(BottomSheetHost::openHosts(ui.window()).first()->content()->objectName(), QString("mvProgressCard"));
        saveScreen(ui.window(), "settings_loading_stores");
        // Both branches are wrapped in QJsonValue because the conditional operator needs one
        // common type for an object and an array.
        held->release(jsonResponse(fails ? 500 : 200, fails ? QJsonValue(QJsonObject{{"message", "boom"}}) : QJsonValue(QJsonArray())));
        settle();

        QCOMPARE(openSheets(ui.window()), 0);
        // The failure text ends in a colon and is followed by details, so only its start is
        // compared; the full text is printed if the check fails.
        QVERIFY2(snackText(ui.window()).startsWith(text), qPrintable(snackText(ui.window())));
        QCOMPARE(world.session()->storeId, std::optional<QString>("store-a"));
    }

    void renameUpdatesTheSessionAndReports() {
        ScreenWorld world;
        ShopSettings settings(world);
        answerPinStatus(world, false);
        world.server->onJson(kRename, 200, QJsonObject{{"success", true}, {"display_name", "Lan Anh Nguyễn"}});
        signIn(world, kStoreA);
        ScreenHost ui(world);
        QCOMPARE(ui.screen->displayNameTile()->subtitle(), QString("Lan Anh"));

        press(ui.screen->displayNameTile());
        // The dialog is searched for from the window, since it does not belong to the screen's own
        // widgets.
        auto *edit = ui.window()->findChild<QLineEdit *>("mvDisplayNameEdit");
        QVERIFY(edit);
        QCOMPARE(edit->text(), QString("Lan Anh"));
        QCOMPARE(edit->maxLength(), 50);
        // The counter already counts the prefilled name: three letters, a blank and three letters
        // make 7 of 50.
        QCOMPARE(ui.window()->findChild<QLabel *>("mvDisplayNameCounter")->text(), QString("7/50"));
        edit->clear();
        typeText(edit, " Lan Anh Nguyễn ");
        saveScreen(ui.window(), "settings_rename_dialog");
        press(ui.window()->findChild<QPushButton *>("mvDisplayNameSave"));
        settle();

        // The whole body is compared, so it must hold the trimmed name and no further field.
        QCOMPARE(world.server->lastBody(kRename), QJsonObject({{"p_display_name", "Lan Anh Nguyễn"}}));
        // The session is the source for the tile, the shop card and the account row, so one rename
        // has to reach all three without reopening the screen.
        QCOMPARE(world.session()->displayName, QString("Lan Anh Nguyễn"));
        QCOMPARE(ui.screen->displayNameTile()->subtitle(), QString("Lan Anh Nguyễn"));
        QCOMPARE(ui.screen->shopCard()->displayNameLine(), QString("Lan Anh Nguyễn"));
        QCOMPARE(ui.screen->accountRow()->title(), QString("Lan Anh Nguyễn"));
        QCOMPARE(snackText(ui.window()), QString("Đã đổi tên hiển thị"));
    }

    void renameToTheSameNameOrBlanksCallsNothing_data() {
        QTest::addColumn<QString>("typed");
        // Trimmed, this equals the current name, so the comparison has to be made after trimming
        // for the call to be skipped.
        QTest::newRow("same name") << "  Lan Anh ";
        QTest::newRow("blanks") << "   ";
    }
    void renameToTheSameNameOrBlanksCallsNothing() {
        QFETCH(QString, typed);
        ScreenWorld world;
        ShopSettings settings(world);
        answerPinStatus(world, false);
        signIn(world, kStoreA);
        ScreenHost ui(world);
        press(ui.screen->displayNameTile());
        auto *edit = ui.window()->findChild<QLineEdit *>("mvDisplayNameEdit");
        edit->clear();
        typeText(edit, typed);
        QTest::keyClick(edit, Qt::Key_Return);
        settle();
        QCOMPARE(world.server->count(kRename), 0);
        // Unlike the shop name sheet, which stays open on blanks, this dialog closes even when
        // there is nothing to save.
        QCOMPARE(openSheets(ui.window()), 0);
        QCOMPARE(snackText(ui.window()), QString());
    }

    void refusedRenameKeepsTheOldName() {
        ScreenWorld world;
        ShopSettings settings(world);
        answerPinStatus(world, false);
        // The refusal arrives with status 200, so success has to be read from the body and not
        // from the status.
        world.server->onJson(kRename, 200, QJsonObject{{"success", false}, {"message", "Tên không hợp lệ"}});
        signIn(world, kStoreA);
        ScreenHost ui(world);
        press(ui.screen->displayNameTile());
        auto *edit = ui.window()->findChild<QLineEdit *>("mvDisplayNameEdit");
        // One character added to the prefilled name makes it a real change, which is needed for
        // the request to be sent.
        typeText(edit, "!");
        QTest::keyClick(edit, Qt::Key_Return);
        settle();
        QCOMPARE(world.session()->displayName, QString("Lan Anh"));
        // Here the server's own message is shown, in contrast to a refused store switch.
        QCOMPARE(snackText(ui.window()), QString("Tên không hợp lệ"));
        QCOMPARE(SnackBar::current(ui.window())->kind(), SnackBar::Kind::Error);
    }

    void feedbackTileOpensTheBugReportPage() {
        ScreenWorld world;
        ShopSettings settings(world);
        answerPinStatus(world, false);
        signIn(world, kStoreA);
        ScreenHost ui(world);
        QCOMPARE(ui.screen->feedbackTile()->title(), QString("Gửi phản hồi"));
        QCOMPARE(ui.screen->feedbackTile()->subtitle(), QString("Báo lỗi & tự động đính kèm nhật ký kỹ thuật"));
        press(ui.screen->feedbackTile());
        settle();
        QVERIFY(qobject_cast<BugReportScreen *>(ui.host.nav.currentPage()));
        // The report page is pushed on top, so going back returns to the settings.
        QCOMPARE(ui.host.nav.routeNames(), QStringList({"/settings", "/bug_report"}));
    }

    // Sign-out is tried twice on the same screen: first cancelled, which must change nothing, then
    // confirmed.
    void signOutEndsOnTheSignInRouteAlone() {
        ScreenWorld world;
        ShopSettings settings(world);
        answerPinStatus(world, false);
        signIn(world, kStoreA);
        ScreenHost ui(world);
        press(ui.screen->logoutRow());
        auto *dialog = ui.window()->findChild<QWidget *>("mvSignOutDialog");
        QVERIFY(dialog);
        saveScreen(ui.window(), "settings_sign_out_dialog");
        // The cancel button is picked by its exact label, so a change of wording in the dialog has
        // to be made here as well.
        for (QPushButton *b : dialog->findChildren<QPushButton *>())
            if (b->text() == "Huỷ") press(b);
        settle();
        QVERIFY(world.session());
        QCOMPARE(ui.host.route(), QString("/settings"));

        press(ui.screen->logoutRow());
        press(ui.window()->findChild<QPushButton *>("mvSignOutConfirm"));
        settle();
        QVERIFY(!world.session());
        // The whole stack is replaced, so no way back leads to a page of the signed-out user. The
        // settings page is no longer on it, and the screen pointer is not used from here on.
        QCOMPARE(ui.host.nav.routeNames(), QStringList({"/auth"}));
        // The stored account id must go as well as the session in memory.
        QVERIFY(!world.prefs->getString("auth_user_id"));
    }

    void versionString_data() {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("build");
        QTest::addColumn<QString>("text");
        QTest::newRow("both") << "1.4.2" << "58" << "Phiên bản 1.4.2 • Build 58";
        // Without a build number the bullet and its label are left out altogether.
        QTest::newRow("no build") << "1.4.2" << "" << "Phiên bản 1.4.2";
        QTest::newRow("unreadable") << "" << "" << "Phiên bản 1.0.0";
    }
    void versionString() {
        QFETCH(QString, version);
        QFETCH(QString, build);
        QFETCH(QString, text);
        // Version and build are set before the text is asked for and before the screen is created,
        // because both are inputs to the footer.
        QCoreApplication::setApplicationVersion(version);
        // Qt has no application field for a build number, so it travels as a dynamic property on
        // the application object.
        qApp->setProperty("buildNumber", build);
        QCOMPARE(SettingsScreen::versionString(), text);
        ScreenWorld world;
        ScreenHost ui(world);
        // The footer must show the same text as the static function, not one put together
        // separately.
        QCOMPARE(ui.screen->footerText(), text);
    }
};

// Supplies main with an application object and runs the class. The generated moc file has to be
// included after it because the class with Q_OBJECT is defined in a source file and not in a
// header.
QTEST_MAIN(TestSettingsScreen)
#include "test_settings_screen.moc"
