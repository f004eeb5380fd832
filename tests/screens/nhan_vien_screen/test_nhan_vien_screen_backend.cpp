// The staff screen as the owner presses it, against the local back end, and a cashier's open
// staff screen following what the owner changes on another device. Pictures go to build/screens.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QCalendarWidget>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTabBar>
#include <QtTest>

#include "shared/widgets/material_icon_view.h"
#include "core/clock/clock.h"
#include "core/providers/app_providers.h"
#include "core/providers/container/provider_scope.h"
#include "core/providers/store_roles_provider.h"
#include "core/repositories/staff_password_repository.h"
#include "core/services/realtime_channel.h"
#include "core/services/realtime_client.h"
#include "core/services/staff_service.h"
#include "core/theme/palette.h"
#include "core/services/staff_sync_broadcasts.h"
#include "core/services/staff_sync_service.h"
#include "screens/nhan_vien_screen/action_perms_section.h"
#include "screens/nhan_vien_screen/nhan_vien_providers.h"
#include "screens/nhan_vien_screen/nhan_vien_rules.h"
#include "screens/nhan_vien_screen/nhan_vien_screen.h"
#include "screens/nhan_vien_screen/permissions_tab.h"
#include "screens/nhan_vien_screen/shift_widgets.h"
#include "screens/staff_name_dialog.h"
#include "screens/staff_password_dialog.h"
#include "screens/nhan_vien_screen/staff_list_tab.h"
#include "shared/widgets/look_fade.h"
#include "shared/widgets/clamped_label.h"
#include "screens/nhan_vien_screen/role_edit_sheet.h"
#include "screens/nhan_vien_screen/role_manager_screen.h"
#include "shared/widgets/app_navigator.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/snack_bar.h"
#include "tests/e2e/e2e_shop.h"
#include "tests/e2e/e2e_support.h"
#include "core/services/qt_http_client.h"
#include "tests/support/http/holding_http_client.h"
#include "tests/support/pg/pg_fixture.h"
#include "tests/support/pg/pg_session.h"
#include "tests/support/widgets/press.h"
#include "tests/support/widgets/save_screen.h"

using namespace e2e;

namespace {

// In milliseconds, the ceiling for waits on things that come from the back end. A wait ends as
// soon as its condition holds, so a passing run doesn't pay for it. The QTRY macros used without
// it take Qt's own default of five seconds, enough for changes within the window.
constexpr int kWait = 15000;

// Sends one key click per character with the character as the event's text and no key code, so
// that Vietnamese letters reach the field as easily as plain ones. The text goes in at the cursor
// and nothing is cleared, so a test that types a second value calls clear() first. The field
// changes once per letter, and whatever listens to it sees each prefix on the way.
void type(QWidget *field, const QString &text) {
    field->setFocus();
    for (const QChar c : text) QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// Walks the open sheets and dialogs from the end of the list, so with two of the same name the
// last listed wins. Null means no such layer is open, which lets the tests poll it both for a
// sheet to appear and, negated, for it to close.
QWidget *layer(QWidget *window, const QString &name) {
    const QList<BottomSheetHost *> hosts = BottomSheetHost::openHosts(window);
    for (auto it = hosts.rbegin(); it != hosts.rend(); ++it)
        if ((*it)->content()->objectName() == name) return (*it)->content();
    return nullptr;
}

// Finds a descendant of type W by object name and, when a property is given, by that property's
// value, as for one card among many named "staffCard". Hidden widgets are passed over, since
// isVisible() also needs every ancestor shown. A null `in` gives null, so nested calls such as
// named(card(), ...) can be polled while the card is away. The default W is QPushButton: a plain
// widget or a label needs its type spelt out.
template <class W = QPushButton>
W *named(QWidget *in, const QString &name, const char *property = nullptr, const QVariant &value = {}) {
    if (!in) return nullptr;
    for (W *w : in->findChildren<W *>(name))
        if (w->isVisible() && (!property || w->property(property) == value)) return w;
    return nullptr;
}

// Matches the whole label exactly, for dialog buttons that the tests reach by their words and not
// by an object name.
QPushButton *byText(QWidget *in, const QString &label) {
    if (!in) return nullptr;
    for (QPushButton *b : in->findChildren<QPushButton *>())
        if (b->isVisible() && b->text() == label) return b;
    return nullptr;
}

// Joins the visible labels with line breaks, for contains() checks. A phrase is found when it
// stands within one label; words split over two labels don't match, because the break comes
// between them.
QString allText(QWidget *w) {
    QStringList out;
    if (!w) return {};
    for (QLabel *l : w->findChildren<QLabel *>())
        if (l->isVisible()) out << l->text();
    return out.join('\n');
}

// An empty string stands for no snack bar, so the result can be compared again and again until the
// bar comes.
QString snackText(QWidget *w) {
    SnackBar *s = SnackBar::current(w);
    return s ? s->text() : QString();
}

// The check for an empty list matters: all_of is true on an empty range, so without it a wait
// would end before the device had opened a single channel.
bool allJoined(AppDevice &device) {
    const auto &channels = device.client().realtime().channels();
    return !channels.isEmpty() && std::all_of(channels.begin(), channels.end(), [](const RealtimeChannelPtr &c) {
        return c->state() == RealtimeChannel::State::Joined;
    });
}

// Looks at one channel by its full name, for tests that need a certain subscription and not the
// whole set that allJoined asks for.
bool joined(AppDevice &device, const QString &name) {
    for (const RealtimeChannelPtr &c : device.client().realtime().channels())
        if (c->name() == name && c->state() == RealtimeChannel::State::Joined) return true;
    return false;
}

// The class of every window shown while it watches: a widget shown without a parent shows as one.
class ShownWindows : public QObject {
public:
    // A filter on the application object sees the events of all objects of the main thread, so a
    // window is caught whoever creates it. Watching starts here and ends with the destructor:
    // windows shown earlier are not listed.
    ShownWindows() { qApp->installEventFilter(this); }
    ~ShownWindows() override { qApp->removeEventFilter(this); }
    // Class names in the order of showing; a window shown twice is listed twice.
    QStringList classes;

protected:
    bool eventFilter(QObject *o, QEvent *e) override {
        // isWidgetType() comes before the cast because the application filter also sees objects
        // that are not widgets, such as QWindow, which gets Show events as well.
        if (e->type() == QEvent::Show && o->isWidgetType() && static_cast<QWidget *>(o)->isWindow())
            classes << QString::fromLatin1(o->metaObject()->className());
        // False lets the event go on to its receiver, so watching changes nothing.
        return false;
    }
};

}  // namespace

// Runs the staff, role and shift screens against one shop that initTestCase starts once, with two
// signed-in devices: the owner's and Thủy's. Database rows, sessions and accounts last through the
// whole run, while cleanup tears the windows down after each test. A test therefore sets the roles
// it needs with ensureRoles or openTemplates and undoes its other lasting changes. Most tests
// drive the widgets through openScreen, openRoleManager or openDetail, then compare what the
// window shows with what the database holds.
class TestNhanVienScreenBackend : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();
    void theOwnerSeesTwoTabsAndTheRoleButtonOnTheSecond();
    void theSummaryPanelStandsAbove700_data();
    void theSummaryPanelStandsAbove700();
    void theOwnerFindsThuyAndGivesHerARole();
    void templatesFillAnEmptyStore();
    void theRoleEditorRecognisesNames();
    void theActionEditorSavesADeniedActionAndAllowsItAgain();
    void aRoleCardsRefusedModuleSaveSaysSo();
    void aSavedCardLeavesTheOtherCardsOpen();
    void theRecognitionRightsSayTheyDoNothingYet();
    void theShiftFormAddsCaKhuyaAndItsStaff();
    void theShiftsWaitForTheRoles();
    void theActionEditorShowsInsideTheRolesTab();
    void renameAndPasswordDialogsCheckFirst();
    // Qt Test runs the slots in the order they are declared, and this one ends by removing Thủy
    // from the store. Tests that count four members or look for her card have to stand above it;
    // those below work with Đức, Lan and the owner.
    void theCashiersScreenFollowsChangesMadeElsewhere();
    void aRemovalWithoutAStoreSendsNothing();
    void theStartDateIsPickedOnTheCalendar();
    void aTapOnTheStartDateFieldOpensTheCalendar();
    void aRefusedRoleSaveShowsTheServersMessageAlone();
    void aRefusedProfileSaveShowsTheServersMessageAlone();
    void aTemplateThatExistsAlreadySaysSoOnce();
    void theOwnersBadgeLeadsWithAStar();

private:
    NhanVienScreen *openScreen(AppDevice &device, int width, int height, std::unique_ptr<AppNavigator> &nav);
    // The owner's window, where layer() and snackText() look in nearly all tests. The cashier's
    // window is m_cashierNav and has to be named explicitly.
    QWidget *window() const { return m_nav.get(); }
    // Reads the row from the database and not through a provider, so a check against it proves
    // that a change was stored and not just drawn.
    QString roleOf(const QString &userId) {
        return m_shop.db->exec("SELECT role FROM store_members WHERE store_id = $1 AND user_id = $2", {m_storeId, userId}).scalar().toString();
    }
    // A setting stored as null reads as an empty string, so contains() on the result is plainly
    // false.
    QString setting(const QString &key) {
        return m_shop.db->exec("SELECT coalesce(value, '') FROM app_settings WHERE store_id = $1 AND key = $2", {m_storeId, key}).scalar().toString();
    }
    void ensureRoles() {
        // Brings the store back to exactly two roles, whatever the test before left: the others go
        // here, and the insert below adds or resets the two that stay.
        QVERIFY(m_shop.db->exec("DELETE FROM store_roles WHERE store_id = $1 AND name NOT IN ('Thu ngân', 'Phục vụ')", {m_storeId}).ok);
        // On a role that exists already, the conflict branch resets the order and the modules but
        // leaves icon and colour as they were, so a test can't take the colours written here for
        // granted. "Thu ngân" has sort_order 1 against 0 for "Phục vụ", and the action editor test
        // expects it to be the role chosen first.
        QVERIFY(m_shop.db->exec("INSERT INTO store_roles (store_id, name, icon, color, modules, sort_order) VALUES"
                           " ($1, 'Thu ngân', 'point_of_sale', '#1D4ED8', '[\"pos\",\"ban\",\"finance\",\"bill_printer\",\"chamcong\"]', 1),"
                           " ($1, 'Phục vụ', 'room_service', '#059669', '[\"pos\",\"ban\",\"kitchen\",\"chamcong\"]', 0)"
                           " ON CONFLICT (store_id, name) DO UPDATE SET sort_order = excluded.sort_order, modules = excluded.modules",
                           {m_storeId})
                    .ok);
        // The rows were written behind the app's back, so the cached role list has to be dropped
        // by hand for the next screen to read them.
        m_owner->container().invalidate(storeRolesProvider);
    }
    StaffListTab *list(NhanVienScreen *s) const { return s->listTab(); }
    // The role manager pushed on a fresh navigator of the owner, 900 wide.
    RoleManagerScreen *openRoleManager(int height) {
        // Assigning m_nav destroys any navigator opened before. The page is the only one on the
        // new navigator, unlike in openScreen, which puts a first page below. Null means the
        // window was not exposed in time, so callers check the result first.
        m_nav = std::make_unique<AppNavigator>();
        ProviderScope::attach(m_nav.get(), m_owner->container());
        auto *page = new RoleManagerScreen(m_owner->container());
        m_nav->pushPage(page, QStringLiteral("/role_manager"));
        m_nav->resize(900, height);
        m_nav->show();
        return QTest::qWaitForWindowExposed(m_nav.get()) ? page : nullptr;
    }
    // The store's roles all gone: the role manager offers its eight templates.
    RoleManagerScreen *openTemplates() {
        // The deletion, the invalidation and the opening go in this order so that the page reads
        // an empty role list. It returns the page once all eight template buttons exist, and null
        // if any step fails. The store is left without roles, which is why tests that need the
        // usual two call ensureRoles themselves.
        if (!m_shop.db->exec("DELETE FROM store_roles WHERE store_id = $1", {m_storeId}).ok) return nullptr;
        m_owner->container().invalidate(storeRolesProvider);
        RoleManagerScreen *page = openRoleManager(760);
        return page && QTest::qWaitFor([&] { return page->findChildren<QPushButton *>("roleTemplate").size() == 8; }, kWait) ? page
                                                                                                                            : nullptr;
    }
    // The detail sheet of `member`, opened by a tap on its card, in edit mode when `edit`.
    QWidget *openDetail(const PgFixture::Account &member, bool edit) {
        // Replaces the owner's window with a fresh staff screen and returns the open sheet, or
        // null at the first step that doesn't come in time.
        NhanVienScreen *screen = openScreen(*m_owner, 1100, 800, m_nav);
        if (!screen || !QTest::qWaitFor([&] { return named<QWidget>(screen, "staffCard", "memberId", member.id) != nullptr; }, kWait))
            return nullptr;
        settlePendingEvents();
        // A card can count as visible while it lies outside the scrolled part of the list, so
        // inView is applied before the tap. The pending events are settled first so that the tap
        // meets the final layout.
        tap(inView(named<QWidget>(screen, "staffCard", "memberId", member.id)));
        if (!QTest::qWaitFor([&] { return layer(window(), "staffDetailSheet") != nullptr; }, kWait)) return nullptr;
        QWidget *sheet = layer(window(), "staffDetailSheet");
        if (!edit) return sheet;
        if (!QTest::qWaitFor([&] { return named(sheet, "detailEditToggle") != nullptr; }, kWait)) return nullptr;
        settlePendingEvents();
        tap(inView(named(sheet, "detailEditToggle")));
        // The save button being there and enabled is taken as the sign that edit mode is ready.
        return QTest::qWaitFor([&] { return named(sheet, "saveProfile") && named(sheet, "saveProfile")->isEnabled(); }, kWait) ? sheet
                                                                                                                              : nullptr;
    }

    Shop m_shop;
    // Both devices live through all the tests, so a session changed in one test carries over to
    // the next unless it is put back.
    std::unique_ptr<AppDevice> m_owner, m_cashier;
    // Filled by m_shop.start through the pointers passed to it; the ids and passwords are of use
    // after initTestCase has started the shop.
    PgFixture::Account m_ownerAccount, m_thuy, m_duc, m_lan;
    QString m_storeId;
    std::unique_ptr<AppNavigator> m_nav, m_cashierNav;
    // The owner's transport: a test may hold its reads of a table back.
    std::shared_ptr<HoldingHttpClient> m_ownerHttp;
};

// The owner and three members make the four people the list tests count. Their roles differ on
// purpose of the checks: "Phục vụ" for Thủy, "Bếp" for Đức, which ensureRoles keeps no role row
// for, and "unassigned" for Lan, who gets the grant button.
void TestNhanVienScreenBackend::initTestCase() {
    installTheme();
    const QString store = QStringLiteral("Quán Hoa");
    const QString failed = m_shop.start({.people = {{QStringLiteral("Chủ Hoa"), &m_ownerAccount},
                                                    {QStringLiteral("Nguyễn Thủy"), &m_thuy},
                                                    {QStringLiteral("Trần Đức"), &m_duc},
                                                    {QStringLiteral("Phục Vụ Lan"), &m_lan}},
                                         .stores = {{QStringLiteral("Chủ Hoa"), store}},
                                         .members = {{store, QStringLiteral("Nguyễn Thủy"), QStringLiteral("Phục vụ")},
                                                     {store, QStringLiteral("Trần Đức"), QStringLiteral("Bếp")},
                                                     {store, QStringLiteral("Phục Vụ Lan"), QStringLiteral("unassigned")}},
                                         .device = false});
    // start returns an error text, empty on success. It is checked first because the store id and
    // both sign-ins depend on a running shop.
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    m_storeId = m_shop.store(store).id;
    m_owner = std::make_unique<AppDevice>(*m_shop.backend);
    // The owner's requests pass through a wrapper around the real client, so a test can hold the
    // reads of one table and release them later. The cashier's device starts without it and can't
    // be held back this way.
    m_ownerHttp = std::make_shared<HoldingHttpClient>(std::make_shared<QtHttpClient>());
    m_owner->start(m_ownerHttp);
    E2E_AWAIT(ownerIn, m_owner->signIn(m_ownerAccount.phone, m_ownerAccount.password));
    // Signing in gives an optional error text: no text means success, and a text becomes the
    // failure message.
    QVERIFY2(!*ownerIn->value, qPrintable(ownerIn->value->value_or(QString())));
    m_cashier = std::make_unique<AppDevice>(*m_shop.backend);
    m_cashier->start();
    // The second device belongs to Thủy, so what the owner changes about her can be watched from
    // her own session.
    E2E_AWAIT(cashierIn, m_cashier->signIn(m_thuy.phone, m_thuy.password));
    QVERIFY2(!*cashierIn->value, qPrintable(cashierIn->value->value_or(QString())));
}

void TestNhanVienScreenBackend::cleanup() {
    // Runs after failed tests too. A test that stopped between hold and release would otherwise
    // leave the owner's reads of that table waiting in the tests that follow.
    m_ownerHttp->releaseAll();
    // Either pointer may be null, as most tests open no cashier window.
    for (auto *nav : {m_nav.get(), m_cashierNav.get()}) {
        if (!nav) continue;
        // Sheets are dismissed while their navigator still exists, and the navigators are
        // destroyed after that.
        for (BottomSheetHost *h : BottomSheetHost::openHosts(nav)) h->dismiss();
        nav->hide();
    }
    m_nav.reset();
    m_cashierNav.reset();
    // Objects given to deleteLater wait for an event loop to come round. Sending the deferred
    // deletes here destroys them now, before the containers below are tidied and before the next
    // test builds its own widgets.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Comes after the widgets are gone: while a screen still watched a provider, that provider
    // would not count as unwatched and its state would carry over to the next test.
    m_owner->container().disposeUnwatched();
    m_cashier->container().disposeUnwatched();
}

void TestNhanVienScreenBackend::cleanupTestCase() {
    // The devices go before the back end they talk to is stopped.
    m_owner.reset();
    m_cashier.reset();
    m_shop.stop();
}

// Takes the navigator by reference so that the owner's and the cashier's windows can be open side
// by side. A navigator already held there is destroyed. Null means the window was not exposed in
// time.
NhanVienScreen *TestNhanVienScreenBackend::openScreen(AppDevice &device, int width, int height, std::unique_ptr<AppNavigator> &nav) {
    nav = std::make_unique<AppNavigator>();
    ProviderScope::attach(nav.get(), device.container());
    // A plain page lies under the staff screen so that there is somewhere to go back to: the
    // removal test checks that the cashier lands on "/first".
    nav->pushPage(new QLabel(QStringLiteral("/first")), QStringLiteral("/first"));
    auto *screen = new NhanVienScreen(device.container());
    nav->pushPage(screen, QStringLiteral("/nhan_vien"));
    nav->resize(width, height);
    nav->show();
    if (!QTest::qWaitForWindowExposed(nav.get())) return nullptr;
    return screen;
}

void TestNhanVienScreenBackend::theOwnerSeesTwoTabsAndTheRoleButtonOnTheSecond() {
    ensureRoles();
    NhanVienScreen *screen = openScreen(*m_owner, 1280, 800, m_nav);
    QVERIFY(screen);
    QCOMPARE(screen->tabCount(), 2);
    // The owner counts as a member too: Chủ Hoa, Thủy, Đức and Lan make four.
    QTRY_COMPARE_WITH_TIMEOUT(list(screen)->shownMembers().size(), 4, kWait);
    QCOMPARE(screen->countsText(), QString::fromUtf8("4 thành viên • 0 đang làm ca"));
    QVERIFY(!screen->roleManagerButtonShown());
    // The unassigned member comes first with the owner's button to give her a role.
    QCOMPARE(list(screen)->shownMembers().first().id, m_lan.id);
    QVERIFY(named(screen, "grantButton"));
    QVERIFY(!saveScreen(window(), "nhanvien_owner_list").isEmpty());
    auto *tabs = screen->findChild<QTabBar *>("nhanVienTabs");
    settlePendingEvents();
    // The tab's centre is mapped from the tab bar to the window and the tap goes to the window, so
    // the press takes the way of a real one, and anything lying over the tab would get it instead.
    tapAt(window(), tabs->mapTo(window(), tabs->tabRect(1).center()));
    QTRY_COMPARE(screen->currentTab(), 1);
    QVERIFY(screen->roleManagerButtonShown());
    // The roles come from the back end, hence the long wait; the texts checked below belong to the
    // same drawing and need none of their own.
    QTRY_VERIFY_WITH_TIMEOUT(named<QWidget>(screen, "roleRow"), kWait);
    QVERIFY(allText(screen).contains(QString::fromUtf8("2 vai trò đang hoạt động")));
    // The five are the modules ensureRoles gives "Thu ngân": pos, ban, finance, bill_printer and
    // chamcong.
    QVERIFY(allText(screen).contains(QString::fromUtf8("5/14 module")));
    QVERIFY(!saveScreen(window(), "nhanvien_owner_roles_tab").isEmpty());
    PRESS(named(screen, "roleManagerFab"));
    QTRY_VERIFY(qobject_cast<RoleManagerScreen *>(m_nav->currentPage()));
    // Goes back from the role manager to the staff screen, with the same window still open while
    // the cashier's screen opens in one of its own.
    m_nav->pop();
    settlePendingEvents();
    // A cashier's screen has the list only.
    NhanVienScreen *theirs = openScreen(*m_cashier, 900, 700, m_cashierNav);
    QVERIFY(theirs);
    QCOMPARE(theirs->tabCount(), 1);
    // She sees the same four members, but without the right to manage them, so Lan's card has no
    // grant button here.
    QVERIFY(!list(theirs)->mayManage());
    QTRY_COMPARE_WITH_TIMEOUT(list(theirs)->shownMembers().size(), 4, kWait);
    QVERIFY(!named(theirs, "grantButton"));
}

// The two rows sit on either side of the limit: at 700 the panel is absent, at 701 it is there, so
// the rule is "wider than 700" and not "700 or wider".
void TestNhanVienScreenBackend::theSummaryPanelStandsAbove700_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("panel");
    QTest::newRow("700") << 700 << false;
    QTest::newRow("701") << 701 << true;
}

void TestNhanVienScreenBackend::theSummaryPanelStandsAbove700() {
    QFETCH(int, width);
    QFETCH(bool, panel);
    NhanVienScreen *screen = openScreen(*m_owner, width, 760, m_nav);
    QVERIFY(screen);
    QTRY_COMPARE_WITH_TIMEOUT(list(screen)->shownMembers().size(), 4, kWait);
    // Makes sure that the screen really took the asked width. If a minimum size had stretched it
    // past 700, the row for 700 would test the wrong side of the limit.
    QCOMPARE(screen->width(), width);
    QCOMPARE(screen->hasRightPanel(), panel);
    if (panel) {
        QWidget *p = screen->findChild<QWidget *>("staffRightPanel");
        QTRY_VERIFY(allText(p).contains(QString::fromUtf8("Theo vai trò")));
        QVERIFY(allText(p).contains(QString::fromUtf8("Tổng NV")));
        QVERIFY(allText(p).contains(QString::fromUtf8("Chưa phân vai trò")));
    }
    QVERIFY(!saveScreen(window(), "nhanvien_width_" + QString::number(width)).isEmpty());
}

void TestNhanVienScreenBackend::theOwnerFindsThuyAndGivesHerARole() {
    ensureRoles();
    NhanVienScreen *screen = openScreen(*m_owner, 1100, 800, m_nav);
    QVERIFY(screen);
    QTRY_COMPARE_WITH_TIMEOUT(list(screen)->shownMembers().size(), 4, kWait);
    // Typed without accents and in small letters, it still has to find "Nguyễn Thủy" and nobody
    // else, so the search ignores both.
    type(list(screen)->searchField(), QStringLiteral("thuy"));
    QTRY_COMPARE(list(screen)->shownMembers().size(), 1);
    QCOMPARE(list(screen)->shownMembers().first().id, m_thuy.id);
    QVERIFY(!saveScreen(window(), "nhanvien_search_thuy").isEmpty());
    PRESS(named<QWidget>(screen, "staffCard", "memberId", m_thuy.id));
    QTRY_VERIFY(layer(window(), "staffDetailSheet"));
    QWidget *sheet = layer(window(), "staffDetailSheet");
    QTRY_VERIFY_WITH_TIMEOUT(named<QComboBox>(sheet, "rolePicker"), kWait);
    QVERIFY(named(sheet, "staff_rename"));
    QVERIFY(named(sheet, "staff_reset_password"));
    QComboBox *picker = named<QComboBox>(sheet, "rolePicker");
    QCOMPARE(picker->currentText(), QString::fromUtf8("Phục vụ"));
    picker->setFocus();
    // The role is chosen by keys, as a person would do it. The wanted entry may lie below or above
    // the current one, so the first loop goes down and the second goes back up if the first ran to
    // the end without meeting it. Both are bounded by the number of entries, so a missing role
    // ends in the failed comparison below and not in an endless loop.
    for (int i = 0; i < picker->count() && picker->currentText() != QString::fromUtf8("Thu ngân"); ++i) QTest::keyClick(picker, Qt::Key_Down);
    for (int i = 0; i < picker->count() && picker->currentText() != QString::fromUtf8("Thu ngân"); ++i) QTest::keyClick(picker, Qt::Key_Up);
    QCOMPARE(picker->currentText(), QString::fromUtf8("Thu ngân"));
    QVERIFY(!saveScreen(window(), "nhanvien_detail_sheet").isEmpty());
    PRESS(named(sheet, "saveRole"));
    // The database is asked first, then the closed sheet and the message, so the success text is
    // tied to a change that was really stored.
    QTRY_COMPARE_WITH_TIMEOUT(roleOf(m_thuy.id), QString::fromUtf8("Thu ngân"), kWait);
    QTRY_VERIFY(!layer(window(), "staffDetailSheet"));
    QTRY_COMPARE(snackText(window()), QString::fromUtf8("✅ Đã cập nhật vai trò"));
}

void TestNhanVienScreenBackend::templatesFillAnEmptyStore() {
    RoleManagerScreen *page = openTemplates();
    QVERIFY(page);
    QCOMPARE(page->findChildren<QPushButton *>("roleTemplate").size(), 8);
    QVERIFY(allText(page).contains(QString::fromUtf8("Gợi ý nhanh")));
    // A chip: the glyph, the name in bold, the canonical key in a monospaced tag of its own.
    {
        QWidget *chip = named(page, "roleTemplate", "templateName", QString::fromUtf8("Thu ngân"));
        QVERIFY(chip);
        QCOMPARE(named<QLabel>(chip, "templateName")->text(), QString::fromUtf8("Thu ngân"));
        QLabel *key = named<QLabel>(chip, "templateKey");
        QCOMPARE(key->text(), QString("cashier"));
        // Monospaced: a narrow letter takes the room of a wide one, unlike in the name.
        const auto sameWidths = [](const QFont &f) { return QFontMetrics(f).horizontalAdvance("iiii") == QFontMetrics(f).horizontalAdvance("MMMM"); };
        QVERIFY(sameWidths(key->font()));
        QVERIFY(!sameWidths(named<QLabel>(chip, "templateName")->font()));
        QVERIFY(shownWhole(key));
    }
    QVERIFY(!saveScreen(window(), "role_manager_templates").isEmpty());
    // The chip is looked up anew before the press, and one tap is enough: the role is created with
    // the template's icon, colour and modules, with no editor in between.
    PRESS(named(page, "roleTemplate", "templateName", QString::fromUtf8("Thu ngân")));
    // Three columns are joined into one text so that a single comparison covers them. The store
    // had no roles before the tap, so the query without a name can meet just the new row. The
    // modules are compared as stored, a JSON array with its order and without spaces.
    QTRY_COMPARE_WITH_TIMEOUT(m_shop.db->exec("SELECT icon || ' ' || color || ' ' || modules FROM store_roles WHERE store_id = $1",
                                         {m_storeId}).scalar().toString(),
                              QString::fromUtf8("point_of_sale #1D4ED8 [\"pos\",\"ban\",\"finance\",\"bill_printer\",\"chamcong\"]"), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(named<QWidget>(page, "roleCard", "roleName", QString::fromUtf8("Thu ngân")), kWait);
    QVERIFY(allText(page).contains(QString::fromUtf8("Thu ngân [cashier]")));
    // The canonical tag leads with the icon of its description, in its colour.
    QWidget *tag = page->findChild<QWidget *>("roleCanonicalTag");
    QCOMPARE(named<QLabel>(tag, "pillText")->text(), QString::fromUtf8("Thu ngân [cashier]"));
    QCOMPARE(named<MaterialIconView>(tag, "pillIcon")->name(), QString("point_of_sale"));
    QCOMPARE(named<MaterialIconView>(tag, "pillIcon")->color(), QColor("#1D4ED8"));
    QVERIFY(!saveScreen(window(), "role_manager_one_card").isEmpty());
}

void TestNhanVienScreenBackend::theRoleEditorRecognisesNames() {
    ensureRoles();
    RoleManagerScreen *page = openRoleManager(900);
    QVERIFY(page);
    QTRY_VERIFY_WITH_TIMEOUT(named<QWidget>(page, "roleCard"), kWait);
    PRESS(page->createButton());
    QTRY_VERIFY(layer(window(), "roleEditSheet"));
    auto *sheet = qobject_cast<RoleEditSheet *>(layer(window(), "roleEditSheet"));
    QVERIFY(sheet);
    // An owner's name is recognised as the reserved key "owner": the save button names the key and
    // stays disabled, so no second owner role can be made here.
    type(sheet->nameField(), QString::fromUtf8("Chủ quán"));
    settlePendingEvents();
    QVERIFY2(sheet->recognitionText().contains(QString::fromUtf8("⛔ Không thể tạo vai trò \"Chủ quán\" (owner)")), qPrintable(sheet->recognitionText()));
    QCOMPARE(sheet->saveButton()->text(), QString("Tạo vai trò [owner]"));
    QVERIFY(!sheet->saveButton()->isEnabled());
    QVERIFY(!saveScreen(window(), "role_editor_owner").isEmpty());

    sheet->nameField()->clear();
    // Small letters against the stored "Thu ngân": the comparison of names ignores case. The chip
    // for that name is then marked both as selected, since it matches what is typed, and as
    // existing.
    type(sheet->nameField(), QString::fromUtf8("thu ngân"));
    settlePendingEvents();
    QVERIFY(sheet->recognitionText().contains(QString::fromUtf8("⚠️ Trùng lặp: Tên vai trò \"Thu ngân\" đã tồn tại")));
    QVERIFY(!sheet->saveButton()->isEnabled());
    QPushButton *chip = named(sheet, "suggestionChip", "suggestionName", QString::fromUtf8("Thu ngân"));
    QVERIFY(chip);
    QVERIFY(chip->property("selected").toBool());
    QVERIFY(chip->property("existing").toBool());
    QVERIFY(chip->text().contains(QString::fromUtf8("✓ Đã có")));
    QVERIFY(!saveScreen(window(), "role_editor_duplicate").isEmpty());

    sheet->nameField()->clear();
    // An unknown name is allowed as a role of its own with the code "barista", while a ready-made
    // role close to it is offered next to it.
    type(sheet->nameField(), QStringLiteral("Barista"));
    settlePendingEvents();
    QVERIFY(sheet->recognitionText().contains(QString::fromUtf8("✨ Nhận diện: Vai trò mở rộng riêng")));
    QVERIFY(sheet->recognitionText().contains(QStringLiteral("mã: barista")));
    QVERIFY(sheet->recognitionText().contains(QString::fromUtf8("Pha chế (Barista)")));
    QCOMPARE(sheet->saveButton()->text(), QString::fromUtf8("Tạo vai trò"));
    // Taking the suggestion replaces the name, icon, colour and modules in one step, which the
    // lines below check one by one.
    PRESS(named(sheet, "applySuggestion"));
    QTRY_COMPARE(sheet->nameField()->text(), QString::fromUtf8("Pha chế (Barista)"));
    QCOMPARE(sheet->icon(), QString("local_cafe"));
    QCOMPARE(sheet->color(), QColor(0x85, 0x4D, 0x0E));
    QCOMPARE(sheet->modules(), (QStringList{"kitchen", "pos", "chamcong"}));
    settlePendingEvents();
    // Once the name is the suggested one there is nothing left to suggest, so the button goes.
    QVERIFY(!named(sheet, "applySuggestion"));
    QVERIFY(!saveScreen(window(), "role_editor_barista").isEmpty());
    PRESS(sheet->saveButton());
    // The colour set above as 0x85, 0x4D, 0x0E is stored as "#854d0e", in small letters, unlike
    // the capitals of the template roles. Code comparing stored colours as text has to ignore
    // case.
    QTRY_COMPARE_WITH_TIMEOUT(m_shop.db->exec("SELECT color || ' ' || icon FROM store_roles WHERE store_id = $1 AND name = 'Pha chế (Barista)'",
                                         {m_storeId}).scalar().toString(),
                              QString("#854d0e local_cafe"), kWait);
    QVERIFY(m_shop.db->exec("DELETE FROM store_roles WHERE store_id = $1 AND name = 'Pha chế (Barista)'", {m_storeId}).ok);
}

void TestNhanVienScreenBackend::theActionEditorSavesADeniedActionAndAllowsItAgain() {
    ensureRoles();
    NhanVienScreen *screen = openScreen(*m_owner, 1100, 900, m_nav);
    QVERIFY(screen);
    screen->setCurrentTab(1);
    ActionPermsSection *perms = screen->permissionsTab()->actionPerms();
    // The first role is chosen and its actions load without a tap.
    QTRY_COMPARE_WITH_TIMEOUT(perms->chosenRole(), QString::fromUtf8("Thu ngân"), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(!perms->loading(), kWait);
    QVERIFY(perms->allowed().contains("pos.cancel_bill"));
    // A switch while the other role loads: saving waits, and only the last choice is shown.
    PRESS(named(perms, "permRoleChip", "roleName", QString::fromUtf8("Phục vụ")));
    // The answer for the other role is still on its way at this point, so the three checks below
    // see the state in between: the new role chosen, loading, and saving blocked.
    settlePendingEvents();
    QCOMPARE(perms->chosenRole(), QString::fromUtf8("Phục vụ"));
    QVERIFY(perms->loading());
    QVERIFY(!perms->saveButton()->isEnabled());
    // Going back before the first answer has come leaves two loads open. Whichever ends last, the
    // editor has to stay with "Thu ngân" and show that role's actions.
    PRESS(named(perms, "permRoleChip", "roleName", QString::fromUtf8("Thu ngân")));
    settlePendingEvents();
    QCOMPARE(perms->chosenRole(), QString::fromUtf8("Thu ngân"));
    QTRY_VERIFY_WITH_TIMEOUT(!perms->loading(), kWait);
    QVERIFY(perms->saveButton()->isEnabled());
    QVERIFY(perms->allowed().contains("pos.cancel_bill"));
    // The list of actions follows the role's modules: "Thu ngân" has the printer module but not
    // "kho", so the stock action has no switch at all.
    QTRY_VERIFY(named<QAbstractButton>(perms, "actionSwitch", "actionKey", QString("printer.manage_server")));
    QVERIFY(!named<QAbstractButton>(perms, "actionSwitch", "actionKey", QString("kho.edit_quantity")));
    QVERIFY(!saveScreen(window(), "nhanvien_action_editor").isEmpty());

    PRESS(named<QAbstractButton>(perms, "actionSwitch", "actionKey", QString("pos.cancel_bill")));
    QTRY_VERIFY(!perms->allowed().contains("pos.cancel_bill"));
    PRESS(perms->saveButton());
    QTRY_COMPARE_WITH_TIMEOUT(snackText(window()), QString::fromUtf8("Đã lưu quyền cho \"Thu ngân\""), kWait);
    // A role's rights are kept in two settings, one of denied and one of allowed actions, with the
    // role's name at the end of the key. Switching an action off has to move it: into the first
    // and out of the second.
    QVERIFY(setting(QString::fromUtf8("action_perms_deny_Thu ngân")).contains("pos.cancel_bill"));
    QVERIFY(!setting(QString::fromUtf8("action_perms_Thu ngân")).contains("pos.cancel_bill"));
    QVERIFY(!saveScreen(window(), "nhanvien_action_denied").isEmpty());

    PRESS(named<QAbstractButton>(perms, "actionSwitch", "actionKey", QString("pos.cancel_bill")));
    QTRY_VERIFY(perms->allowed().contains("pos.cancel_bill"));
    QTRY_VERIFY(perms->saveButton()->isEnabled());
    PRESS(perms->saveButton());
    // The message would read the same as for the first save and may still be showing, so it can't
    // prove the second one. The test waits for the saving to end and then for the stored lists to
    // change back.
    QTRY_VERIFY_WITH_TIMEOUT(!perms->saving(), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(!setting(QString::fromUtf8("action_perms_deny_Thu ngân")).contains("pos.cancel_bill"), kWait);
    QVERIFY(setting(QString::fromUtf8("action_perms_Thu ngân")).contains("pos.cancel_bill"));
}

// Nothing in the system asks for the two recognition rights, so the editor says so under each,
// as it does for the price edit; the payroll rights the payroll screens and functions check carry
// no note.
void TestNhanVienScreenBackend::theRecognitionRightsSayTheyDoNothingYet() {
    ensureRoles();
    // A third role that opens just "tinhluong", so the editor lists the payroll actions, which
    // neither of the two usual roles has.
    QVERIFY(m_shop.db->exec("INSERT INTO store_roles (store_id, name, icon, color, modules, sort_order) VALUES"
                            " ($1, 'Kế toán', 'badge', '#0F766E', '[\"tinhluong\"]', 2)",
                            {m_storeId})
                .ok);
    // ensureRoles dropped the cached list before this row was added, so it has to be dropped once
    // more.
    m_owner->container().invalidate(storeRolesProvider);
    NhanVienScreen *screen = openScreen(*m_owner, 1100, 900, m_nav);
    QVERIFY(screen);
    screen->setCurrentTab(1);
    ActionPermsSection *perms = screen->permissionsTab()->actionPerms();
    QTRY_VERIFY_WITH_TIMEOUT(named(perms, "permRoleChip", "roleName", QString::fromUtf8("Kế toán")), kWait);
    PRESS(named(perms, "permRoleChip", "roleName", QString::fromUtf8("Kế toán")));
    QTRY_COMPARE_WITH_TIMEOUT(perms->chosenRole(), QString::fromUtf8("Kế toán"), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(!perms->loading() && named<QWidget>(perms, "actionRow", "actionKey", QString("tinhluong.srm_review")), kWait);
    // Collects the notes under one action as a list, so the comparison catches a note shown twice
    // as well as one missing. isVisibleTo(row) asks whether the label would show if the row did,
    // so the state of the widgets around the row plays no part.
    const auto notes = [perms](const char *key) {
        QStringList out;
        if (QWidget *row = named<QWidget>(perms, "actionRow", "actionKey", QString(key)))
            for (const QLabel *l : row->findChildren<QLabel *>())
                if (l->isVisibleTo(row) && l->text().startsWith(QString::fromUtf8("Chưa có tác dụng"))) out << l->text();
        return out;
    };
    const QStringList none{QString::fromUtf8("Chưa có tác dụng: app chưa kiểm tra quyền này.")};
    QCOMPARE(notes("tinhluong.srm_settings"), none);
    QCOMPARE(notes("tinhluong.srm_review"), none);
    QCOMPARE(notes("tinhluong.approve_payroll"), QStringList());
    QCOMPARE(notes("tinhluong.view_all"), QStringList());
    QVERIFY(!saveScreen(window(), "nhanvien_action_editor_recognition").isEmpty());
    // Takes the extra role away again, leaving the two of ensureRoles.
    QVERIFY(m_shop.db->exec("DELETE FROM store_roles WHERE store_id = $1 AND name = 'Kế toán'", {m_storeId}).ok);
}

void TestNhanVienScreenBackend::aRoleCardsRefusedModuleSaveSaysSo() {
    ensureRoles();
    // The back end refuses any role that opens the stock module.
    QVERIFY(m_shop.db->exec("ALTER TABLE store_roles ADD CONSTRAINT refuse_kho CHECK (modules NOT LIKE '%\"kho\"%') NOT VALID").ok);
    RoleManagerScreen *page = openRoleManager(900);
    QVERIFY(page);
    QTRY_VERIFY_WITH_TIMEOUT(named<QWidget>(page, "roleCard", "roleName", QString::fromUtf8("Thu ngân")), kWait);
    // Finds the card at each use and keeps no pointer, because the page may build its cards again
    // between two steps and an old pointer would then dangle.
    auto card = [page] { return named<QWidget>(page, "roleCard", "roleName", QString::fromUtf8("Thu ngân")); };
    PRESS(named<QWidget>(card(), "roleCardHead"));
    QTRY_VERIFY(named(card(), "roleModulesSave"));
    // Each tile: the module's glyph in a circle, its label, and below a grey minus until chosen.
    {
        QWidget *tile = named<QWidget>(card(), "moduleTile", "moduleKey", QString("kho"));
        QVERIFY(tile && !tile->property("selected").toBool());
        QVERIFY(!named<QLabel>(tile, "moduleGlyph")->pixmap().isNull());
        QCOMPARE(named<ClampedLabel>(tile, "moduleLabel")->fullText(), QString::fromUtf8("Kho hàng"));
        QVERIFY(named<QLabel>(tile, "moduleMark")->styleSheet().contains(THEME_NEUTRAL_BORDER));
    }
    PRESS(named<QWidget>(card(), "moduleTile", "moduleKey", QString("kho")));
    QTRY_VERIFY(named<QWidget>(card(), "moduleTile", "moduleKey", QString("kho")) &&
                named<QWidget>(card(), "moduleTile", "moduleKey", QString("kho"))->property("selected").toBool());
    // The tapped tile eases into its chosen look over 180 ms (the card may be built again past
    // them; the ease itself is pinned in test_look_fade); the others stand still.
    QVERIFY(!lastLookFade(named<QWidget>(card(), "moduleTile", "moduleKey", QString("pos"))));
    QTRY_COMPARE(oldLookLeft(named<QWidget>(card(), "moduleTile", "moduleKey", QString("kho"))), 0.0);
    {
        // Chosen: a white check on the role's colour.
        QWidget *tile = named<QWidget>(card(), "moduleTile", "moduleKey", QString("kho"));
        QLabel *mark = named<QLabel>(tile, "moduleMark");
        // The role's colour as stored (the store's seeded role or the template's).
        const QString colour =
            m_shop.db->exec("SELECT color FROM store_roles WHERE store_id = $1 AND name = 'Thu ngân'", {m_storeId}).scalar().toString();
        QVERIFY(colour.startsWith(u'#'));
        // Capitals are ignored because the case of a stored colour depends on where the role came
        // from.
        QVERIFY2(mark->styleSheet().contains(colour, Qt::CaseInsensitive), qPrintable(mark->styleSheet()));
        const QImage drawn = mark->pixmap().toImage();
        bool white = false;
        // Looks for one pixel that is nearly opaque (alpha above 200) and nearly white (lightness
        // above 240), and stops at the first. The limits leave room for the softened edges of the
        // glyph, where an exact white might fail.
        for (int y = 0; y < drawn.height() && !white; ++y)
            for (int x = 0; x < drawn.width() && !white; ++x) white = drawn.pixelColor(x, y).alpha() > 200 && drawn.pixelColor(x, y).lightness() > 240;
        QVERIFY(white);
        QVERIFY(!saveScreen(window(), "role_card_module_tiles").isEmpty());
    }
    PRESS(named(card(), "roleModulesSave"));
    // The card shows a general text here and not the database's words, unlike the role and profile
    // saves of the detail sheet further down.
    QTRY_COMPARE_WITH_TIMEOUT(snackText(window()), QString::fromUtf8("Chưa lưu được quyền. Thử lại."), kWait);
    // Saving is over: the button is back and nothing reached the role.
    QTRY_VERIFY(named(card(), "roleModulesSave") && named(card(), "roleModulesSave")->isEnabled());
    // Searched with its JSON quotes, so that another key that merely contains these letters would
    // not count.
    QVERIFY(!m_shop.db->exec("SELECT modules FROM store_roles WHERE store_id = $1 AND name = 'Thu ngân'", {m_storeId})
                 .scalar().toString().contains("\"kho\""));
    QVERIFY(!saveScreen(window(), "role_card_save_refused").isEmpty());
    // The constraint sits on the shared table, so it is dropped for the tests that follow.
    QVERIFY(m_shop.db->exec("ALTER TABLE store_roles DROP CONSTRAINT refuse_kho").ok);
}

// A save reloads the roles: every card stays open as it was, the saved one says so, and a
// switch left unsaved on another card gives way to the role as stored.
void TestNhanVienScreenBackend::aSavedCardLeavesTheOtherCardsOpen() {
    ensureRoles();
    RoleManagerScreen *page = openRoleManager(1400);
    QVERIFY(page);
    auto card = [page](const char *name) { return named<QWidget>(page, "roleCard", "roleName", QString::fromUtf8(name)); };
    // Built on card(), so both lookups are repeated at each use. While a card is being built again
    // the result is null, which the waits below check before they read a property.
    auto tile = [&card](const char *name, const char *key) { return named<QWidget>(card(name), "moduleTile", "moduleKey", QString(key)); };
    QTRY_VERIFY_WITH_TIMEOUT(card("Thu ngân") && card("Phục vụ"), kWait);
    PRESS(named<QWidget>(card("Thu ngân"), "roleCardHead"));
    QTRY_VERIFY(named(card("Thu ngân"), "roleModulesSave"));
    PRESS(named<QWidget>(card("Phục vụ"), "roleCardHead"));
    QTRY_VERIFY(named(card("Phục vụ"), "roleModulesSave"));
    // This switch is left unsaved on purpose; the save comes from the other card, further down.
    PRESS(tile("Thu ngân", "kho"));
    QTRY_VERIFY(tile("Thu ngân", "kho") && tile("Thu ngân", "kho")->property("selected").toBool());
    PRESS(tile("Phục vụ", "finance"));
    QTRY_VERIFY(tile("Phục vụ", "finance") && tile("Phục vụ", "finance")->property("selected").toBool());
    // Stores "finance" for "Phục vụ". The next ensureRoles sets the modules back to pos, ban,
    // kitchen and chamcong.
    PRESS(named(card("Phục vụ"), "roleModulesSave"));
    QTRY_COMPARE_WITH_TIMEOUT(snackText(window()), QString::fromUtf8("✅ Đã lưu quyền cho Phục vụ"), kWait);
    // One copy of the roles per look: begin and end of two copies would walk between two lists.
    const auto savedFinance = [page] {
        const QList<StoreRole> roles = page->roles();
        return std::any_of(roles.cbegin(), roles.cend(), [](const StoreRole &r) {
            return r.name == QString::fromUtf8("Phục vụ") && r.modules.contains("finance");
        });
    };
    // The message tells that the save went through, but not that the roles were read again.
    // Waiting until the page's own list holds "finance" makes sure that the checks below look at
    // the cards after the reload.
    QTRY_VERIFY_WITH_TIMEOUT(savedFinance(), kWait);
    settlePendingEvents();
    QVERIFY(named(card("Thu ngân"), "roleModulesSave"));
    QVERIFY(named(card("Phục vụ"), "roleModulesSave") && named(card("Phục vụ"), "roleModulesSave")->isEnabled());
    QVERIFY(tile("Phục vụ", "finance")->property("selected").toBool());
    // The switch tapped but not saved on the other card is off again, since the stored role has no
    // "kho".
    QVERIFY(!tile("Thu ngân", "kho")->property("selected").toBool());
    QVERIFY(!saveScreen(window(), "role_manager_cards_stay_open").isEmpty());
}

void TestNhanVienScreenBackend::theShiftFormAddsCaKhuyaAndItsStaff() {
    ensureRoles();
    NhanVienScreen *screen = openScreen(*m_owner, 1100, 900, m_nav);
    QVERIFY(screen);
    screen->setCurrentTab(1);
    PermissionsTab *tab = screen->permissionsTab();
    QTRY_COMPARE_WITH_TIMEOUT(tab->shifts().size(), 3, kWait);  // seeded on the first read
    // The shifts show under the roles: an answer of the roles later than the shifts' brings them.
    QTRY_VERIFY_WITH_TIMEOUT(named(tab, "addShift"), kWait);
    PRESS(named(tab, "addShift"));
    QTRY_VERIFY(layer(window(), "shiftFormSheet"));
    auto *form = qobject_cast<ShiftFormSheet *>(layer(window(), "shiftFormSheet"));
    QVERIFY(form);
    // Typing a preset's name by hand marks that preset as selected, just as tapping it would.
    type(form->nameField(), QString::fromUtf8("Ca Sáng"));
    QTRY_VERIFY(named(form, "shiftPreset", "presetName", QString::fromUtf8("Ca Sáng")));
    QVERIFY(named(form, "shiftPreset", "presetName", QString::fromUtf8("Ca Sáng"))->property("selected").toBool());
    PRESS(named(form, "shiftPreset", "presetName", QStringLiteral("Ca Khuya")));
    QTRY_COMPARE(form->nameField()->text(), QStringLiteral("Ca Khuya"));
    // The shift runs past midnight, so the end lies before the start on the clock: 22:00 to 06:00
    // is valid and must not be turned round.
    QCOMPARE(form->startTime(), QTime(22, 0));
    QCOMPARE(form->endTime(), QTime(6, 0));
    QCOMPARE(form->color(), QStringLiteral("#1C2151"));
    QTRY_VERIFY(named(form, "shiftSwatch", "swatchColor", QString("#1C2151")));
    QVERIFY(named(form, "shiftSwatch", "swatchColor", QString("#1C2151"))->property("selected").toBool());
    QVERIFY(!saveScreen(window(), "nhanvien_shift_form_ca_khuya").isEmpty());
    PRESS(named(form, "shiftFormSave"));
    // The hours are stored as plain numbers, 22 and 6, and a shift made with this form gets 99 as
    // its sort_order. The query takes active rows only.
    QTRY_COMPARE_WITH_TIMEOUT(m_shop.db->exec("SELECT start_hour || '-' || end_hour || '-' || sort_order FROM store_shift_configs"
                                         " WHERE store_id = $1 AND name = 'Ca Khuya' AND is_active", {m_storeId}).scalar().toString(),
                              QString("22-6-99"), kWait);
    QTRY_COMPARE_WITH_TIMEOUT(tab->shifts().size(), 4, kWait);
    // The new shift is expected at the head of the list, ahead of the three seeded ones.
    const ShiftConfig khuya = tab->shifts().first();
    QCOMPARE(khuya.name, QStringLiteral("Ca Khuya"));
    // The tab may draw its cards again at any time: each look finds the card afresh.
    const auto card = [tab, id = khuya.id] { return named<QWidget>(tab, "shiftCard", "shiftId", id); };
    QTRY_VERIFY(card());
    QCOMPARE(named<QLabel>(card(), "shiftTime")->text(), QString::fromUtf8("22:00 – 06:00"));

    PRESS(named(card(), "shiftStaffToggle"));
    QTRY_VERIFY_WITH_TIMEOUT(card() && named(card(), "shiftStaffAdd"), kWait);
    QVERIFY(named<QLabel>(card(), "shiftStaffEmpty"));
    PRESS(named(card(), "shiftStaffAdd"));
    // On failure the message tells how many sheets are open, which shows whether the press opened
    // nothing or something else.
    QTRY_VERIFY2(layer(window(), "staffPickerSheet"), qPrintable(QString("open: %1").arg(BottomSheetHost::openHosts(window()).size())));
    QWidget *picker = layer(window(), "staffPickerSheet");
    QVERIFY(!named<QWidget>(picker, "pickerRow", "memberId", m_ownerAccount.id));  // never the owner
    QVERIFY(named<QWidget>(picker, "pickerScroll"));
    QVERIFY(!saveScreen(window(), "nhanvien_staff_picker").isEmpty());
    // The card's top edge in window coordinates, or -1 while the tab is being drawn anew and has
    // no card. With -1 the wait below goes on and no null pointer is touched.
    const auto cardTop = [&] {
        QWidget *c = card();
        return c ? c->mapTo(window(), QPoint()).y() : -1;
    };
    // Taken before the tap, so it can be compared with the place of the card after the tab has
    // been drawn again.
    const int tappedAt = cardTop();
    PRESS(named<QWidget>(picker, "pickerRow", "memberId", m_thuy.id));
    // The id is cast to text to be compared with the shift's id; a member without a shift reads as
    // an empty string, which is what the removal further down waits for.
    const auto shiftOf = [this] {
        return m_shop.db->exec("SELECT coalesce(shift_config_id::text, '') FROM store_members WHERE store_id = $1 AND user_id = $2",
                          {m_storeId, m_thuy.id}).scalar().toString();
    };
    QTRY_COMPARE_WITH_TIMEOUT(shiftOf(), khuya.id, kWait);
    QTRY_VERIFY_WITH_TIMEOUT(named<QWidget>(tab, "shiftMemberChip", "memberId", m_thuy.id), kWait);
    // The tab drawn anew with her chip keeps the card where the owner left it, far down the list.
    QTRY_COMPARE(cardTop(), tappedAt);
    QVERIFY(!saveScreen(window(), "nhanvien_shift_staff").isEmpty());
    PRESS(named(named<QWidget>(tab, "shiftMemberChip", "memberId", m_thuy.id), "shiftMemberRemove"));
    QTRY_COMPARE_WITH_TIMEOUT(shiftOf(), QString(), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(named<QLabel>(tab, "shiftStaffEmpty"), kWait);
}

// The store's shifts read before its roles stay out of sight: the tab is the roles' spinner until
// they come, then shows the shifts below them with "+ Thêm ca" to press.
void TestNhanVienScreenBackend::theShiftsWaitForTheRoles() {
    // Held before the roles are dropped, so that no read of them already on its way comes first.
    m_ownerHttp->hold(QStringLiteral("store_roles"));
    ensureRoles();
    NhanVienScreen *screen = openScreen(*m_owner, 1100, 900, m_nav);
    QVERIFY(screen);
    auto *tabs = screen->findChild<QTabBar *>("nhanVienTabs");
    QVERIFY(tabs);
    settlePendingEvents();
    tapAt(window(), tabs->mapTo(window(), tabs->tabRect(1).center()));
    QTRY_COMPARE(screen->currentTab(), 1);
    PermissionsTab *tab = screen->permissionsTab();
    // Both waits are needed: the shifts have to be there, and a read of the roles has to be really
    // held. Then the spinner below is due to the missing roles and not to shifts still on their
    // way.
    QTRY_VERIFY_WITH_TIMEOUT(!tab->shifts().isEmpty(), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(m_ownerHttp->held(QStringLiteral("store_roles")) > 0, kWait);
    settlePendingEvents();
    QVERIFY(named<QWidget>(tab, "rolesLoading"));
    QVERIFY(!named(tab, "addShift"));
    QVERIFY(!named<QWidget>(tab, "shiftCard"));
    // Lets the held answer through; from here the tab has both lists and draws the shifts below
    // the roles.
    m_ownerHttp->release(QStringLiteral("store_roles"));
    QTRY_VERIFY_WITH_TIMEOUT(named(tab, "addShift"), kWait);
    QVERIFY(!named<QWidget>(tab, "rolesLoading"));
    // One card for each shift, so the ones read early are neither lost nor drawn twice.
    QCOMPARE(tab->findChildren<QWidget *>("shiftCard").size(), tab->shifts().size());
    PRESS(named(tab, "addShift"));
    QTRY_VERIFY(layer(window(), "shiftFormSheet"));
}

// The roles tab opened by a tap shows the action permission editor within its page, drawn again
// as the shifts come: no window of its own flashes up meanwhile.
void TestNhanVienScreenBackend::theActionEditorShowsInsideTheRolesTab() {
    ensureRoles();
    NhanVienScreen *screen = openScreen(*m_owner, 1100, 900, m_nav);
    QVERIFY(screen);
    auto *tabs = screen->findChild<QTabBar *>("nhanVienTabs");
    QVERIFY(tabs);
    settlePendingEvents();
    // Made after the screen has been shown, so the navigator's own window is not on the list and
    // the list can be expected to stay empty.
    const ShownWindows shown;
    tapAt(window(), tabs->mapTo(window(), tabs->tabRect(1).center()));
    QTRY_COMPARE(screen->currentTab(), 1);
    PermissionsTab *tab = screen->permissionsTab();
    QTRY_VERIFY_WITH_TIMEOUT(named<QWidget>(tab, "shiftCard") && tab->actionPerms()->isVisible(), kWait);
    // A QPointer turns null when the old content is destroyed. With a plain pointer, new content
    // placed at the same address would look like the old one and the wait below would not end.
    const QPointer<QWidget> drawn = named<QWidget>(tab, "permissionsContent");
    // Makes the shifts be read again, which has the tab build its content a second time while the
    // editor is on show.
    m_owner->container().invalidate(shiftConfigsProvider);
    QTRY_VERIFY_WITH_TIMEOUT(named<QWidget>(tab, "permissionsContent") != drawn && named<QWidget>(tab, "shiftCard"), kWait);
    QVERIFY(tab->actionPerms()->isVisible());
    settlePendingEvents();
    // The editor's top-level window has to be the navigator: a widget left without a parent would
    // be a window of its own.
    QCOMPARE(tab->actionPerms()->window(), window());
    QVERIFY2(shown.classes.isEmpty(), qPrintable(shown.classes.join(", ")));
}

void TestNhanVienScreenBackend::renameAndPasswordDialogsCheckFirst() {
    NhanVienScreen *screen = openScreen(*m_owner, 1000, 800, m_nav);
    QVERIFY(screen);
    SupabaseClient *client = &m_owner->client();
    // The owner renaming herself: the server's "SELF".
    auto renamed = startTask(showStaffNameDialog(QPointer<QWidget>(screen), client, QStringLiteral("Chủ Hoa"), m_storeId, m_ownerAccount.id));
    QTRY_VERIFY(layer(window(), "staffNameDialog"));
    QWidget *dialog = layer(window(), "staffNameDialog");
    auto *input = named<QLineEdit>(dialog, "staff_name_input");
    input->clear();
    // One letter is under the lower limit of two, so the dialog answers by itself.
    type(input, QStringLiteral("A"));
    PRESS(named(dialog, "staff_name_save"));
    QTRY_COMPARE(dialog->findChild<QLabel *>("staff_name_error")->text(), QString::fromUtf8("Tên phải từ 2 đến 50 ký tự."));
    input->clear();
    // Long enough for the dialog's own check, so this name goes to the server, which refuses
    // because the owner is renaming herself. The answer takes a round trip, hence the long wait.
    type(input, QString::fromUtf8("Chủ  Hoa   Mới"));
    PRESS(named(dialog, "staff_name_save"));
    QTRY_COMPARE_WITH_TIMEOUT(dialog->findChild<QLabel *>("staff_name_error")->text(),
                              QString::fromUtf8("Muốn đổi tên của chính mình, vào Cài đặt → Tên hiển thị."), kWait);
    QVERIFY(!saveScreen(window(), "staff_name_dialog_self").isEmpty());
    PRESS(byText(dialog, QString::fromUtf8("Huỷ")));
    QVERIFY(waitDone(renamed, kWait));
    // Cancelling ends the task with no name, which tells the caller that nothing was changed.
    QVERIFY(!renamed->value->has_value());

    auto reset = startTask(showStaffPasswordDialog(QPointer<QWidget>(screen), client, QStringLiteral("Phục Vụ Lan"), m_storeId, m_lan.id));
    QTRY_VERIFY(layer(window(), "staffPasswordDialog"));
    QWidget *pw = layer(window(), "staffPasswordDialog");
    QVERIFY(allText(pw).contains(QString::fromUtf8("Đặt lại mật khẩu — Phục Vụ Lan")));
    auto *fresh = named<QLineEdit>(pw, "staff_pw_new");
    auto *confirm = named<QLineEdit>(pw, "staff_pw_confirm");
    // findChild finds a label that is hidden too, which named() would pass over.
    auto *error = pw->findChild<QLabel *>("staff_pw_error");
    // Fills both fields from empty and presses save, so no attempt carries over text from the one
    // before.
    const auto attempt = [&](const QString &a, const QString &b) {
        fresh->clear();
        confirm->clear();
        type(fresh, a);
        type(confirm, b);
        inView(named(pw, "staff_pw_save"));
        tap(named(pw, "staff_pw_save"));
        settlePendingEvents();
    };
    // Seven characters, one short of the lower limit. Both fields agree, so the length is the one
    // thing to complain about.
    attempt("abcdefg", "abcdefg");
    QCOMPARE(error->text(), QString::fromUtf8("Mật khẩu phải từ 8 đến 72 ký tự."));
    // Of the 73 letters 72 stay, which is still within the limit, so the complaint is about the
    // second field and not about the length.
    attempt(QString(73, 'a'), QStringLiteral("x"));
    QCOMPARE(fresh->text().size(), 72);  // the field takes 72 at most
    QCOMPARE(error->text(), QString::fromUtf8("Hai lần nhập mật khẩu không giống nhau."));
    // Nine characters and equal in both fields, so the check for a space at the start is the one
    // that speaks.
    attempt(" abcdefgh", " abcdefgh");
    QCOMPARE(error->text(), QString::fromUtf8("Mật khẩu không được có khoảng trắng ở đầu hoặc cuối."));
    // The two differ in the case of the last letter alone: the comparison is exact.
    attempt("abcdefgh", "abcdefgH");
    QCOMPARE(error->text(), QString::fromUtf8("Hai lần nhập mật khẩu không giống nhau."));
    QVERIFY(!saveScreen(window(), "staff_password_dialog_mismatch").isEmpty());
    // A member who never signed in to the store: the server refuses with its own code.
    attempt("matkhau-moi-9", "matkhau-moi-9");
    // The first attempt that passes all the dialog's own checks. The expected words are taken from
    // the same function for the server's code, so a change of wording there doesn't break this
    // test.
    QTRY_COMPARE_WITH_TIMEOUT(error->text(), staffPasswordErrorText(QStringLiteral("NOT_ACTIVE")), kWait);
    PRESS(byText(pw, QString::fromUtf8("Huỷ")));
    QVERIFY(waitDone(reset, kWait));
    QVERIFY(!*reset->value);
}

void TestNhanVienScreenBackend::theCashiersScreenFollowsChangesMadeElsewhere() {
    ensureRoles();
    NhanVienScreen *ownerScreen = openScreen(*m_owner, 1100, 800, m_nav);
    QVERIFY(ownerScreen);
    NhanVienScreen *theirs = openScreen(*m_cashier, 900, 760, m_cashierNav);
    QVERIFY(theirs);
    SessionNotifier &session = m_cashier->container().notifier(sessionProvider);
    QTRY_VERIFY_WITH_TIMEOUT(session.staffSync() && session.staffSync()->isListening(), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(theirs->liveSyncRunning(), kWait);
    // Waits for the subscriptions on both sides before anything is changed: a broadcast reaches
    // the channels joined when it is sent and is not repeated for those that join later.
    QTRY_VERIFY_WITH_TIMEOUT(allJoined(*m_cashier) && joined(*m_owner, "shifts:" + m_storeId), kWait);
    QTRY_COMPARE_WITH_TIMEOUT(list(ownerScreen)->shownMembers().size(), 4, kWait);

    // A role change made on the owner's device.
    const StaffService owner(&m_owner->client());
    const QString before = roleOf(m_thuy.id);
    E2E_AWAIT(changed, owner.updateRole(m_ownerAccount.id, QString::fromUtf8("Phục vụ"), before, m_storeId, m_thuy.id));
    QTRY_COMPARE_WITH_TIMEOUT(theirs->bannerText(), QString::fromUtf8("🔄 Vai trò của bạn đã đổi sang: Phục vụ"), kWait);
    // The banner alone is not enough: her session has to carry the new role as well, and the card
    // in her list has to show it.
    QTRY_COMPARE_WITH_TIMEOUT(m_cashier->container().read(sessionProvider)->role, QString::fromUtf8("Phục vụ"), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(named<QLabel>(named<QWidget>(theirs, "staffCard", "memberId", m_thuy.id), "staffBadge") &&
                                 named<QLabel>(named<QWidget>(theirs, "staffCard", "memberId", m_thuy.id), "staffBadge")->text() ==
                                     QString::fromUtf8("Phục vụ"),
                             kWait);
    QVERIFY(!saveScreen(m_cashierNav.get(), "nhanvien_cashier_role_changed").isEmpty());

    // A permission save for her new role.
    QTRY_VERIFY_WITH_TIMEOUT(allJoined(*m_cashier), kWait);
    // Taken before the save. Afterwards the test asks for a greater number and not for exactly one
    // more, so several updates in a row are fine.
    const int version = m_cashier->container().read(permsVersionProvider);
    // Allows "pos.checkout" and denies "pos.apply_discount" for the role she has just been given,
    // so the change concerns her.
    E2E_AWAIT(saved, owner.setActionPermissions({"pos.checkout"}, QString::fromUtf8("Phục vụ"), m_storeId, m_ownerAccount.id,
                                                QStringList{"pos.apply_discount"}));
    QTRY_COMPARE_WITH_TIMEOUT(theirs->bannerText(), QString::fromUtf8("⚡ Quyền truy cập của bạn vừa được cập nhật"), kWait);
    QVERIFY(m_cashier->container().read(permsVersionProvider) > version);
    QVERIFY(!saveScreen(m_cashierNav.get(), "nhanvien_cashier_perms_changed").isEmpty());

    // Her clock-in reaches the owner's list through the store's "shift_changed".
    const StaffService hers(&m_cashier->client());
    E2E_AWAIT(in, hers.clockIn(m_thuy.id, m_storeId, std::nullopt, std::nullopt, std::nullopt,
                               QStringLiteral("http://127.0.0.1:1/selfie.jpg"), QString::fromUtf8("Nguyễn Thủy")));
    // The clock-in and the notice are two separate calls here, and the notice is sent once the
    // clock-in is done, so the owner's screen finds the new entry when it reads again.
    E2E_AWAIT(sent, StaffSyncBroadcasts::broadcastShiftChanged(&m_cashier->client(), m_storeId, QStringLiteral("clock_in")));
    QTRY_VERIFY_WITH_TIMEOUT(named<QLabel>(named<QWidget>(ownerScreen, "staffCard", "memberId", m_thuy.id), "staffStatus") &&
                                 named<QLabel>(named<QWidget>(ownerScreen, "staffCard", "memberId", m_thuy.id), "staffStatus")->text() ==
                                     QString::fromUtf8("Đang làm ca"),
                             kWait);
    // The count goes from 0 to 1 at work, while the number of members stays at four.
    QTRY_COMPARE(ownerScreen->countsText(), QString::fromUtf8("4 thành viên • 1 đang làm ca"));
    QVERIFY(!saveScreen(window(), "nhanvien_owner_sees_clock_in").isEmpty());

    // Removal: the dialog that only "Đóng" closes, back to the first route.
    QTRY_VERIFY_WITH_TIMEOUT(joined(*m_cashier, "staff_sync_" + m_storeId), kWait);
    E2E_AWAIT(removed, owner.removeStaff(m_storeId, m_thuy.id));
    QTRY_VERIFY_WITH_TIMEOUT(layer(m_cashierNav.get(), "removedDialog"), kWait);
    QWidget *dialog = layer(m_cashierNav.get(), "removedDialog");
    QVERIFY(allText(dialog).contains(QString::fromUtf8("Bạn đã bị xoá khỏi quán")));
    QVERIFY(allText(dialog).contains(QString::fromUtf8("Liên hệ quản lý để biết thêm chi tiết.")));
    QVERIFY(!saveScreen(m_cashierNav.get(), "nhanvien_cashier_removed").isEmpty());
    PRESS(byText(dialog, QString::fromUtf8("Đóng")));
    // Closing the dialog takes her off the staff screen down to the page that openScreen put at
    // the bottom.
    QTRY_COMPARE(m_cashierNav->currentRouteName(), QStringLiteral("/first"));
    QTRY_VERIFY(!layer(m_cashierNav.get(), "removedDialog"));
}

MELVORA_BACKEND_WIDGET_TEST_MAIN(TestNhanVienScreenBackend)
void TestNhanVienScreenBackend::aRemovalWithoutAStoreSendsNothing() {
    NhanVienScreen *screen = openScreen(*m_owner, 1100, 800, m_nav);
    QVERIFY(screen);
    QTRY_VERIFY_WITH_TIMEOUT(named<QWidget>(screen, "staffCard", "memberId", m_duc.id), kWait);
    PRESS(named<QWidget>(screen, "staffCard", "memberId", m_duc.id));
    QTRY_VERIFY(layer(window(), "staffDetailSheet"));
    QWidget *sheet = layer(window(), "staffDetailSheet");
    QTRY_VERIFY_WITH_TIMEOUT(named(sheet, "removeStaff"), kWait);
    // The store is gone from the session while the sheet is open.
    const std::optional<SessionData> before = m_owner->container().read(sessionProvider);
    QVERIFY(before && before->storeId);
    // A copy that differs in the store alone, so she is still signed in and the sheet stays as it
    // was.
    SessionData storeless = *before;
    storeless.storeId.reset();
    m_owner->container().notifier(sessionProvider).setSession(storeless);
    PRESS(named(sheet, "removeStaff"));
    QTRY_VERIFY(layer(window(), "removeStaffDialog"));
    PRESS(named(layer(window(), "removeStaffDialog"), "removeStaffConfirm"));
    QTRY_COMPARE_WITH_TIMEOUT(snackText(window()), QString::fromUtf8("❌ Lỗi: Không xác định được cửa hàng hiện tại."), kWait);
    // After the error the sheet is still open, and the check below finds Đức's row with his old
    // role, so the removal did not reach the database.
    QVERIFY(layer(window(), "staffDetailSheet"));
    QCOMPARE(roleOf(m_duc.id), QString::fromUtf8("Bếp"));
    QVERIFY(!saveScreen(window(), "nhanvien_remove_without_store").isEmpty());
    m_owner->container().notifier(sessionProvider).setSession(*before);
}

void TestNhanVienScreenBackend::theStartDateIsPickedOnTheCalendar() {
    NhanVienScreen *screen = openScreen(*m_owner, 1100, 800, m_nav);
    QVERIFY(screen);
    QTRY_VERIFY_WITH_TIMEOUT(named<QWidget>(screen, "staffCard", "memberId", m_lan.id), kWait);
    PRESS(named<QWidget>(screen, "staffCard", "memberId", m_lan.id));
    QTRY_VERIFY(layer(window(), "staffDetailSheet"));
    QWidget *sheet = layer(window(), "staffDetailSheet");
    QTRY_VERIFY_WITH_TIMEOUT(named(sheet, "detailEditToggle"), kWait);
    PRESS(named(sheet, "detailEditToggle"));
    QTRY_VERIFY(named(sheet, "startDatePick"));
    PRESS(named(sheet, "startDatePick"));
    QTRY_VERIFY(layer(window(), "startDatePicker"));
    auto *calendar = layer(window(), "startDatePicker")->findChild<QCalendarWidget *>("startDateCalendar");
    QVERIFY(calendar);
    // Nothing stored yet: the calendar opens on today and reaches back to 2020 only.
    QCOMPARE(calendar->selectedDate(), Clock::nowLocal().date());
    QCOMPARE(calendar->minimumDate(), QDate(2020, 1, 1));
    calendar->setSelectedDate(QDate(2024, 3, 8));
    PRESS(byText(layer(window(), "startDatePicker"), QString::fromUtf8("Chọn")));
    QTRY_VERIFY(!layer(window(), "startDatePicker"));
    // The field shows year, month and day with leading zeros: 8 March 2024 becomes "2024-03-08".
    QTRY_COMPARE(named<QLineEdit>(sheet, "startDateField")->text(), QString("2024-03-08"));
}

void TestNhanVienScreenBackend::aTapOnTheStartDateFieldOpensTheCalendar() {
    QWidget *sheet = openDetail(m_lan, true);
    QVERIFY(sheet);
    auto *field = named<QLineEdit>(sheet, "startDateField");
    QVERIFY(field);
    QCOMPARE(field->placeholderText(), QString::fromUtf8("Chọn ngày"));
    PRESS(field);
    QTRY_VERIFY(layer(window(), "startDatePicker"));
    auto *calendar = layer(window(), "startDatePicker")->findChild<QCalendarWidget *>("startDateCalendar");
    QVERIFY(calendar);
    // Today is the last day that can be chosen, so a start date can't lie in the future.
    QCOMPARE(calendar->maximumDate(), Clock::nowLocal().date());
    calendar->setSelectedDate(QDate(2023, 11, 20));
    QVERIFY(!saveScreen(window(), "nhanvien_start_date_field_tapped").isEmpty());
    PRESS(byText(layer(window(), "startDatePicker"), QString::fromUtf8("Chọn")));
    QTRY_VERIFY(!layer(window(), "startDatePicker"));
    QTRY_COMPARE(field->text(), QString("2023-11-20"));
    // Cancelling leaves the chosen day.
    PRESS(field);
    QTRY_VERIFY(layer(window(), "startDatePicker"));
    // A day within the allowed range and different from the one chosen before, so it would show in
    // the field if the cancel button took it over.
    layer(window(), "startDatePicker")->findChild<QCalendarWidget *>("startDateCalendar")->setSelectedDate(QDate(2021, 1, 2));
    PRESS(byText(layer(window(), "startDatePicker"), QString::fromUtf8("Hủy")));
    QTRY_VERIFY(!layer(window(), "startDatePicker"));
    QCOMPARE(field->text(), QString("2023-11-20"));
}

// The owner's sheet: "Chủ quán" behind a star in the badge's orange.
void TestNhanVienScreenBackend::theOwnersBadgeLeadsWithAStar() {
    QWidget *sheet = openDetail(m_ownerAccount, false);
    QVERIFY(sheet);
    // The badge may carry more after " · "; section() takes the part before the first one, or the
    // whole text if there is none.
    QTRY_COMPARE_WITH_TIMEOUT(named<QLabel>(sheet, "detailBadge")->text().section(QString::fromUtf8(" · "), 0, 0), QString::fromUtf8("Chủ quán"), kWait);
    QLabel *star = named<QLabel>(sheet, "detailBadgeIcon");
    QVERIFY(star && star->isVisible());
    const QImage drawn = star->pixmap().toImage();
    QVERIFY(!drawn.isNull());
    // The middle of a star is filled, so its centre pixel has the plain colour and none of the
    // softened edge. rgb() leaves the pixel's transparency out of the comparison.
    QCOMPARE(drawn.pixelColor(drawn.width() / 2, drawn.height() / 2).rgb(), QColor(0xFF, 0x6B, 0x35).rgb());
    QVERIFY(!saveScreen(window(), "nhanvien_owner_badge").isEmpty());
}

// Đức became an owner on another device while his sheet was open: the server refuses the role
// change with its own words, which the snack bar shows after "❌ Lỗi: " and nothing else.
void TestNhanVienScreenBackend::aRefusedRoleSaveShowsTheServersMessageAlone() {
    ensureRoles();
    QWidget *sheet = openDetail(m_duc, false);
    QVERIFY(sheet);
    QTRY_VERIFY_WITH_TIMEOUT(named<QComboBox>(sheet, "rolePicker"), kWait);
    QComboBox *picker = named<QComboBox>(sheet, "rolePicker");
    picker->setFocus();
    // Down first, then up, as in the test that gives Thủy a role: the entry is found on whichever
    // side of "Bếp" it lies.
    for (int i = 0; i < picker->count() && picker->currentText() != QString::fromUtf8("Phục vụ"); ++i) QTest::keyClick(picker, Qt::Key_Down);
    for (int i = 0; i < picker->count() && picker->currentText() != QString::fromUtf8("Phục vụ"); ++i) QTest::keyClick(picker, Qt::Key_Up);
    QCOMPARE(picker->currentText(), QString::fromUtf8("Phục vụ"));
    // Set after the role has been picked, so the open sheet still takes him for staff and lets the
    // save go out; the refusal then has to come from the server.
    QVERIFY(m_shop.db->exec("UPDATE store_members SET is_owner = true WHERE store_id = $1 AND user_id = $2", {m_storeId, m_duc.id}).ok);
    PRESS(named(sheet, "saveRole"));
    QTRY_COMPARE_WITH_TIMEOUT(snackText(window()), QString::fromUtf8("❌ Lỗi: Không thể thay đổi quyền của Chủ quán."), kWait);
    // Taken back as soon as the message has been seen, since later tests use the same store.
    QVERIFY(m_shop.db->exec("UPDATE store_members SET is_owner = false WHERE store_id = $1 AND user_id = $2", {m_storeId, m_duc.id}).ok);
    QVERIFY(layer(window(), "staffDetailSheet"));
    // After the refusal the button can be pressed again and the stored role is still the old one.
    QTRY_VERIFY(named(sheet, "saveRole")->isEnabled());
    QCOMPARE(roleOf(m_duc.id), QString::fromUtf8("Bếp"));
    QVERIFY(!saveScreen(window(), "nhanvien_role_save_refused").isEmpty());
}

void TestNhanVienScreenBackend::aRefusedProfileSaveShowsTheServersMessageAlone() {
    // Stands in for a server that refuses: the function raises an error with a text of its own,
    // and the trigger below runs it before any insert or update of a profile.
    QVERIFY(m_shop.db->exec("CREATE OR REPLACE FUNCTION public.test_refuse_profile() RETURNS trigger LANGUAGE plpgsql AS $$"
                            " BEGIN RAISE EXCEPTION 'Hồ sơ đang bị khoá'; END $$").ok);
    QVERIFY(m_shop.db->exec("CREATE TRIGGER test_refuse_profile BEFORE INSERT OR UPDATE ON staff_profiles"
                            " FOR EACH ROW EXECUTE FUNCTION public.test_refuse_profile()").ok);
    QWidget *sheet = openDetail(m_lan, true);
    // Remembered and checked further down, after the trigger is gone. A check that failed here
    // would end the test at once and leave the trigger on the table.
    const bool opened = sheet != nullptr;
    if (opened) {
        type(named<QPlainTextEdit>(sheet, "jobDescField"), QString::fromUtf8("Pha chế ca sáng"));
        PRESS(named(sheet, "saveProfile"));
    }
    // qWaitFor gives back a bool where a QTRY macro would leave the test, so the clean-up below is
    // still reached when the text doesn't come.
    const bool shown = opened && QTest::qWaitFor([&] { return snackText(window()) == QString::fromUtf8("❌ Lỗi: Hồ sơ đang bị khoá"); }, kWait);
    // Kept now for the failure message, as the snack bar may be gone by the time of the check.
    const QString seen = snackText(window());
    // The trigger goes before the function: PostgreSQL refuses to drop a function that a trigger
    // still depends on.
    QVERIFY(m_shop.db->exec("DROP TRIGGER test_refuse_profile ON staff_profiles").ok);
    QVERIFY(m_shop.db->exec("DROP FUNCTION public.test_refuse_profile()").ok);
    QVERIFY(opened);
    QVERIFY2(shown, qPrintable(seen));
    // Still editing, with what was typed.
    QVERIFY(named(sheet, "saveProfile") && named(sheet, "saveProfile")->isEnabled());
    QCOMPARE(named<QPlainTextEdit>(sheet, "jobDescField")->toPlainText(), QString::fromUtf8("Pha chế ca sáng"));
    QVERIFY(!saveScreen(window(), "nhanvien_profile_save_refused").isEmpty());
}

// Another device made "Thu ngân" while the templates were up: the chip's refusal reads
// "Exception: " and the message once.
void TestNhanVienScreenBackend::aTemplateThatExistsAlreadySaysSoOnce() {
    RoleManagerScreen *page = openTemplates();
    QVERIFY(page);
    // Written without dropping the cached list, so the page doesn't know of the role and still
    // offers the template.
    QVERIFY(m_shop.db->exec("INSERT INTO store_roles (store_id, name, icon, color, modules, sort_order)"
                            " VALUES ($1, 'Thu ngân', 'point_of_sale', '#1D4ED8', '[\"pos\"]', 0)", {m_storeId}).ok);
    PRESS(named(page, "roleTemplate", "templateName", QString::fromUtf8("Thu ngân")));
    QTRY_COMPARE_WITH_TIMEOUT(snackText(window()), QString::fromUtf8("Exception: Tên vai trò \"Thu ngân\" đã tồn tại"), kWait);
    QVERIFY(!saveScreen(window(), "role_manager_template_exists").isEmpty());
    // The cached list is still the empty one from before the insert; dropping it lets the next
    // screen read the row.
    m_owner->container().invalidate(storeRolesProvider);
}

#include "test_nhan_vien_screen_backend.moc"
