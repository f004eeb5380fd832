/*
 * Walks two owners through registration, a rename and sign-out, then signs the first one in again,
 * all against one running root window. After each step the same check compares the screens with
 * rows read straight from the database and with the session, so a value kept from the previous
 * owner shows up as a mismatch. The helpers depend on order: registerAndFound needs the sign-in
 * screen and ends in the shell, the settings helpers need the shell, and signOut leads back to the
 * sign-in screen for the next owner.
 */
#include <QPushButton>

#include "core/providers/app_providers.h"
#include "core/providers/session_provider.h"
#include "screens/create_store_sheet.h"
#include "first_run_support.h"
#include "screens/dashboard_screen.h"
#include "screens/settings_cards.h"
#include "screens/settings_edit_shop_sheet.h"
#include "screens/settings_screen.h"
#include "screens/store_picker_screen.h"
#include "shared/widgets/primary_button.h"
#include "shell/main_shell.h"
#include "shell/shell_sidebar.h"

using namespace firstrun;

// Two shop owners on one machine, one after the other, in one run of the application: each
// registers, founds a store and names the shop. What the settings tab's shop card and its edit
// sheet, and the home header, show must always be the current store's own values.
class TestFirstRunTwoAccounts : public QObject {
    Q_OBJECT
    Installation m_app;

    struct Owner {
        QString name, phone, store;
    };

    // The store's shop name as the bills print it ("Melvora" without a row), and its name.
    QString shopNameOf(const QString &storeId) const {
        const PgResult r = m_app.db->exec(
            QStringLiteral("SELECT value FROM app_settings WHERE store_id = $1 AND key = 'shop_name'"), {storeId});
        return r.rows.isEmpty() ? QStringLiteral("Melvora") : r.scalar().toString();
    }
    QString storeNameOf(const QString &storeId) const {
        return m_app.db->exec(QStringLiteral("SELECT name FROM stores WHERE id = $1"), {storeId}).scalar().toString();
    }
    // Read from the container at each call, so it follows sign-in and sign-out; it is empty when
    // nobody is signed in.
    std::optional<SessionData> session() const { return m_app.device->container().read(sessionProvider); }

    // Null while another page, such as the sign-in screen or the store picker, is the current one.
    MainShell *shell() const { return m_app.page<MainShell>(); }
    void openTab(int tab) {
        MainShell *s = shell();
        QVERIFY(s);
        // A tab that is already current is not clicked again, but the wait below still applies to
        // it.
        if (s->currentIndex() != tab) {
            QWidget *entry = s->sidebar()->entryFor(tab);
            QVERIFY(entry);
            QTest::mouseClick(entry, Qt::LeftButton);
        }
        // The index alone is not enough: the tab must also have its content and be fully faded in
        // before a helper casts the body, clicks in it or saves a picture. The shell is looked up
        // on each pass, so a page that changes meanwhile is not read through an old pointer.
        QVERIFY(waitUntil([this, tab] {
            return shell() && shell()->currentIndex() == tab && shell()->bodyContent() && shell()->tabFadeOpacity() == 1.0;
        }));
    }
    SettingsScreen *settings() {
        // Tab 6 holds the settings screen; any other content makes the cast answer null, which the
        // callers check.
        openTab(6);
        return shell() ? qobject_cast<SettingsScreen *>(shell()->bodyContent()) : nullptr;
    }

    void registerAndFound(const Owner &owner) {
        // The sign-in screen goes once a store picker replaces it: a failure reads it only while it lives.
        QPointer<AuthScreen> auth = m_app.waitForPage<AuthScreen>();
        QVERIFY(auth);
        press(auth->registerTab());
        fill(auth->registerNameField(), owner.name);
        fill(auth->registerPhoneField(), owner.phone);
        fill(auth->registerPasswordField(), QStringLiteral("matkhau123"));
        fill(auth->registerConfirmField(), QStringLiteral("matkhau123"));
        press(auth->registerButton());
        // A fresh account has no store yet, so it lands on the picker and not in the shell.
        auto *picker = m_app.waitForPage<StorePickerScreen>();
        QVERIFY2(picker, qPrintable(auth ? auth->errorText() : QStringLiteral("the sign-in screen is gone")));
        press(picker->findChild<PrimaryButton *>(QStringLiteral("mvCreateButton")));
        QVERIFY(waitUntil([this] { return m_app.topSheet<CreateStoreSheet>() != nullptr; }));
        auto *sheet = m_app.topSheet<CreateStoreSheet>();
        fill(sheet->field(), owner.store);
        press(sheet->submitButton());
        QVERIFY2(m_app.waitForPage<MainShell>(), "the new store did not open the shell");
        // The callers dereference the session and its store id without a check of their own, so
        // both must be there before this helper ends.
        QVERIFY(session() && session()->storeId);
    }

    // The shop card and the edit sheet name the current store's shop; the home header its name.
    void showsTheCurrentStore(const QString &step) {
        const QString storeId = session()->storeId.value_or(QString());
        // The expected name comes from the database and not from the test's own constants, so the
        // screen is held against what is really stored.
        const QString expected = shopNameOf(storeId);
        SettingsScreen *screen = settings();
        QVERIFY(screen);
        // The card may get its name after the tab has opened, so the text is polled rather than
        // read once.
        QVERIFY2(waitUntil([screen, &expected] { return screen->shopName() == expected; }),
                 qPrintable(step + ": " + screen->shopName() + " instead of " + expected));
        // The avatar is the first letter in upper case: "Gió Chiều Bên Sông" gives "G", and a shop
        // without a name row gives "M" from "Melvora".
        QCOMPARE(screen->shopCard()->avatarText(), expected.left(1).toUpper());
        press(screen->shopCard()->editButton());
        QVERIFY(waitUntil([this] { return m_app.topSheet<EditShopSheet>() != nullptr; }));
        auto *sheet = m_app.topSheet<EditShopSheet>();
        QCOMPARE(sheet->nameField()->text(), expected);
        QVERIFY(!saveScreen(m_app.root.get(), QStringLiteral("first_run_%1_shop_sheet").arg(step)).isEmpty());
        // Closed without saving, so the check changes nothing. The wait matters because topSheet
        // looks at the last open host, and a sheet still closing could be taken for the next one.
        BottomSheetHost::of(sheet)->dismiss();
        QVERIFY(waitUntil([this] { return !m_app.topSheet<EditShopSheet>(); }));

        // Cast to numeric in the query, so the '5000' set for the first store is compared as the
        // number 5000.
        const double rate = m_app.db->exec(QStringLiteral("SELECT value::numeric FROM app_settings"
                                                          " WHERE store_id = $1 AND key = 'loyalty_rate'"),
                                           {storeId})
                                .scalar()
                                .toDouble();
        ProviderContainer &container = m_app.device->container();
        // The provider may still be loading for the current store; its value is read only once it
        // has one.
        QVERIFY(waitUntil([&container] { return container.read(loyaltyRateProvider).hasValue(); }));
        QCOMPARE(container.read(loyaltyRateProvider).value(), rate);

        openTab(0);
        auto *home = qobject_cast<DashboardScreen *>(shell()->bodyContent());
        QVERIFY(home);
        // The header shows the store's name, which a shop rename leaves alone: the card then reads
        // "Gió Chiều Bên Sông" while the header stays "Quán Gió Chiều".
        QCOMPARE(home->storeTitle(), session()->storeName.value_or(QString()));
        // The grid is filled before the picture is taken, so the saved image does not show an
        // empty home tab.
        QVERIFY(waitUntil([home] { return !home->gridOrder().isEmpty(); }));
        QVERIFY(!saveScreen(m_app.root.get(), QStringLiteral("first_run_%1_home").arg(step)).isEmpty());
    }

    void renameShop(const QString &name) {
        SettingsScreen *screen = settings();
        QVERIFY(screen);
        press(screen->shopCard()->editButton());
        QVERIFY(waitUntil([this] { return m_app.topSheet<EditShopSheet>() != nullptr; }));
        auto *sheet = m_app.topSheet<EditShopSheet>();
        fill(sheet->nameField(), name);
        press(sheet->saveButton());
        QVERIFY(waitUntil([this] { return !m_app.topSheet<EditShopSheet>(); }));
        QVERIFY(waitUntil([screen, &name] { return screen->shopName() == name; }));
        // The card already shows the new name here; reading the row proves that it was stored and
        // not just displayed.
        QCOMPARE(shopNameOf(session()->storeId.value_or(QString())), name);
    }

    void signOut() {
        SettingsScreen *screen = settings();
        QVERIFY(screen);
        press(screen->logoutRow());
        QVERIFY(waitUntil([this] { return m_app.topSheetNamed(QStringLiteral("mvSignOutDialog")) != nullptr; }));
        press(m_app.topSheetNamed(QStringLiteral("mvSignOutDialog"))
                  ->findChild<QAbstractButton *>(QStringLiteral("mvSignOutConfirm")));
        QVERIFY(m_app.waitForPage<AuthScreen>());
        QVERIFY(!session());
    }

private Q_SLOTS:
    void initTestCase() {
        const QString problem = m_app.init();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }
    void cleanupTestCase() { m_app.end(); }

    void eachOwnerSeesTheirOwnStore() {
        const Owner lan{QStringLiteral("Lan Anh"), QStringLiteral("0901234567"), QStringLiteral("Quán Gió Chiều")};
        const Owner minh{QStringLiteral("Minh Tuấn"), QStringLiteral("0912345678"), QStringLiteral("Bún Bò Cô Hai")};

        registerAndFound(lan);
        // Copied out now, because the session is gone after signOut and the id is needed for the
        // comparisons with the second owner and the return.
        const QString lanStore = *session()->storeId;
        // The first store gets a loyalty rate of its own, so a kept one would show.
        QVERIFY(m_app.db->exec(QStringLiteral("UPDATE app_settings SET value = '5000'"
                                              " WHERE store_id = $1 AND key = 'loyalty_rate'"),
                               {lanStore})
                    .ok);
        showsTheCurrentStore(QStringLiteral("1_new_store"));
        renameShop(QStringLiteral("Gió Chiều Bên Sông"));
        showsTheCurrentStore(QStringLiteral("2_renamed"));
        signOut();

        registerAndFound(minh);
        // Had both owners ended in the same store, the later checks could not tell their values
        // apart.
        QVERIFY(*session()->storeId != lanStore);
        showsTheCurrentStore(QStringLiteral("3_second_owner"));
        renameShop(QStringLiteral("Bún Bò Huế Cô Hai"));
        showsTheCurrentStore(QStringLiteral("4_second_renamed"));
        signOut();

        // The first owner again: one store, straight to the shell.
        QPointer<AuthScreen> auth = m_app.waitForPage<AuthScreen>();
        QVERIFY(auth);
        press(auth->loginTab());
        fill(auth->loginPhoneField(), lan.phone);
        fill(auth->loginPasswordField(), QStringLiteral("matkhau123"));
        press(auth->loginButton());
        QVERIFY2(m_app.waitForPage<MainShell>(), qPrintable(auth ? auth->errorText() : QStringLiteral("the sign-in screen is gone")));
        QCOMPARE(*session()->storeId, lanStore);
        // Wrapped in an optional, so a session without a store name fails instead of passing for
        // an empty one.
        QCOMPARE(session()->storeName, std::optional<QString>(storeNameOf(lanStore)));
        showsTheCurrentStore(QStringLiteral("5_first_owner_again"));
    }
};

MELVORA_BACKEND_WIDGET_TEST_MAIN(TestFirstRunTwoAccounts)
#include "test_first_run_two_accounts.moc"
