// Attendance as a cashier and a manager press it, against the local back end: a gated cashier
// opens "Chấm công" from the shell's gate, clocks in 250 m from the store after its question,
// finds the other tabs open, and clocks out to the shift's pay; a live selfie is required and a
// failed upload opens no shift; a shift opened on another device opens the gate and reaches the
// owner's view; a manager sets the store's position and corrects shifts. Pictures go to
// build/screens.
#include <QApplication>
#include <QCalendarWidget>
#include <QImage>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QtTest>
#include <coroutine>

#include "shared/widgets/material_icon_view.h"
#include "core/providers/app_providers.h"
#include "core/providers/container/provider_container.h"
#include "core/providers/container/provider_scope.h"
#include "core/services/staff_service.h"
#include "core/providers/session_provider.h"
#include "core/services/staff_shift_realtime_controller.h"
#include "platform/widgets/live_camera.h"
#include "screens/chamcong_screen/chamcong_providers.h"
#include "screens/chamcong_screen/chamcong_screen.h"
#include "screens/chamcong_screen/chamcong_widgets.h"
#include "shared/widgets/entry_motion.h"
#include "shared/widgets/press_shrink_button.h"
#include "shared/widgets/network_image.h"
#include "shared/widgets/app_navigator.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/labeled_text_field.h"
#include "shared/widgets/snack_bar.h"
#include "shell/main_shell.h"
#include "shell/shell_sidebar.h"
#include "shell/shift_gate_screen.h"
#include "tests/platform/own_position_source.h"
#include "tests/shared/widget_taps.h"
#include "tests/support/backend/backend_fixture.h"
#include "tests/support/backend/test_http_client.h"
#include "tests/support/pg/pg_fixture.h"
#include "tests/support/http/google_drive_stub.h"
#include "tests/support/pg/pg_session.h"
#include "tests/support/session/app_device.h"
#include "tests/support/widgets/press.h"
#include "tests/support/widgets/save_screen.h"

using namespace std::chrono_literals;

namespace {

// Upper limit in milliseconds for one wait. The QTRY macros poll and go on as soon as their
// condition holds, so a passing run does not spend this time; a failing one takes 15 seconds at
// the wait that fails.
constexpr int kWait = 15000;
// The point the tests set as the store's position. insertShift puts its shifts on the same point,
// which is why the audit dialog later reads a distance of 0 m.
constexpr double kStoreLat = 10.776889;
constexpr double kStoreLng = 106.700806;

// "lat,lng" of a point `metres` due north of the store.
QString northOfStore(double metres) {
    // Metres over the earth's radius is an angle in radians, turned into degrees by 180 / pi. For
    // 250 m: 250 / 6378137 is about 0.0000392 rad, or 0.002246 degrees, so the latitude becomes
    // about 10.779135. The longitude stays the same, so no correction for the latitude is needed.
    const double lat = kStoreLat + metres / 6378137.0 * 180.0 / M_PI;
    // Nine decimals of a degree are about a tenth of a millimetre, so rounding the text cannot
    // shift the distance the tests expect to read as 250 m. The 'f' format also keeps exponents
    // out of the string.
    return QString::number(lat, 'f', 9) + "," + QString::number(kStoreLng, 'f', 9);
}

// Answers each lens from a script: a picture or a cancel.
class ScriptedCamera : public SelfieCamera {
public:
    // Read at the moment of each capture, so a test can change it between two presses without
    // building a new camera.
    bool cancel = false;
    // Counts cancelled requests too, as it goes up before the cancel is looked at. It tells how
    // many times the flow tried for a picture.
    int asked = 0;
    QCoro::Task<std::optional<QByteArray>> capture(Lens) override {
        ++asked;
        if (cancel) co_return std::nullopt;
        // Twice as wide as the 600 px the stored picture is later checked for. A smaller image
        // would pass that check without showing that the picture is scaled down.
        QImage image(1200, 900, QImage::Format_RGB32);
        image.fill(QColor(200, 120, 60));
        co_return SelfieCamera::toJpeg(image);
    }
};

// The back end's store, keeping what it was handed.
class RecordingSelfies : public SelfieStore {
public:
    // The inner store may be null only together with fail = true, because store() then returns
    // before it reaches m_inner.
    explicit RecordingSelfies(std::shared_ptr<SelfieStore> inner, bool fail = false) : m_inner(std::move(inner)), m_fail(fail) {}
    // Holds the pictures the inner store accepted, while calls also counts the failed tries.
    // Comparing the two tells "was not asked" from "was asked and refused".
    QList<QByteArray> stored;
    int calls = 0;
    // The arguments are taken by value because this is a coroutine: after co_await suspends it, a
    // reference into the caller's scope could be gone.
    QCoro::Task<std::optional<Stored>> store(QByteArray jpeg, QString name, QString folder, QString storeId) override {
        ++calls;
        // An empty optional is how a store reports failure here. Returning it before the co_await
        // lets a test play a failed upload without a back end.
        if (m_fail) co_return std::nullopt;
        std::optional<Stored> out = co_await m_inner->store(jpeg, name, folder, storeId);
        if (out) stored << jpeg;
        co_return out;
    }

private:
    std::shared_ptr<SelfieStore> m_inner;
    bool m_fail;
};

// Typing as a keyboard does, Vietnamese letters included.
void type(QWidget *field, const QString &text) {
    // The letter travels as the event's text with Key_unknown, since Vietnamese letters have no
    // key code of their own. One event is sent for each QChar, which fits precomposed letters; a
    // character outside the basic plane would be split in two.
    field->setFocus();
    for (const QChar c : text) QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// Delivers what is queued right now and returns. It does not wait for timers or for the back end
// to answer, so a result that needs those has to be polled with a QTRY macro instead.
void settle() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// The content of the topmost open layer whose content is named `name`.
QWidget *layer(QWidget *window, const QString &name) {
    // Walked from the back so that the topmost layer wins when two share a name. It returns null
    // when none matches, which lets the tests use it directly as a condition for "has opened" and
    // "has closed".
    const QList<BottomSheetHost *> hosts = BottomSheetHost::openHosts(window);
    for (auto it = hosts.rbegin(); it != hosts.rend(); ++it)
        if ((*it)->content()->objectName() == name) return (*it)->content();
    return nullptr;
}

// Finds a button by its text or its object name and skips hidden ones, so a null result can mean
// "not there" as well as "not shown". The tests rely on that when they check that an action is not
// offered. A null parent gives null.
QPushButton *buttonIn(QWidget *w, const QString &textOrName) {
    if (!w) return nullptr;
    for (QPushButton *b : w->findChildren<QPushButton *>())
        if ((b->text() == textOrName || b->objectName() == textOrName) && b->isVisible()) return b;
    return nullptr;
}

// Joins the texts of the visible labels with line breaks. Text drawn by a button or kept in a
// property is not in it, and a phrase spread over two labels is not found by contains().
QString allText(QWidget *w) {
    QStringList out;
    if (!w) return {};
    for (QLabel *l : w->findChildren<QLabel *>())
        if (l->isVisible()) out << l->text();
    return out.join('\n');
}

// Gives an empty string while no snack bar is up, so a comparison can be polled from before the
// message appears.
QString snackText(QWidget *w) {
    SnackBar *s = SnackBar::current(w);
    return s ? s->text() : QString();
}

// Unlike buttonIn, this does not look at visibility: it finds a label that exists but is hidden.
QLabel *labelNamed(QWidget *w, const QString &name) { return w ? w->findChild<QLabel *>(name) : nullptr; }

}  // namespace

// The back end, the database session and the two signed-in devices live for the whole run, since
// starting them and signing in is needed just once. What a test can disturb, namely shifts,
// position settings, scripted devices and the window, is made anew by init() and cleared by
// cleanup(). A test sets m_devices first, then opens a window with openShell or openScreen,
// presses in it, and checks both the widgets and the rows in staff_shifts or app_settings.
class TestChamCongScreenBackend : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void aGatedCashierClocksInFarAwayAndOut_data();
    void aGatedCashierClocksInFarAwayAndOut();
    void aLiveSelfieIsRequiredAndAFailedUploadOpensNoShift();
    void aSelfieGoesToTheStoresDriveThroughTheGateway();
    void aShiftOpenedElsewhereOpensTheGateAndReachesTheOwner();
    void aManagerSetsTheStoreLocation();
    void withoutACameraThePCAsksForALiveSelfie();
    void takingThePositionSaysWhatTheServiceAnswered_data();
    void takingThePositionSaysWhatTheServiceAnswered();
    void eachUseAsksThePositionItNeeds();
    void withoutAStoreInTheSessionTheDeviceStoreIsSetUp();
    void aManagerCorrectsShifts();
    void aManagerNavigatesPeriodsAndThePanelFollowsTheWidth();

private:
    // Opens the app's shell with its gate. It returns nothing because it uses QVERIFY, which
    // returns from the function it stands in; a failure here marks the test failed but does not by
    // itself stop the caller.
    void openShell(AppDevice &device, int width, int height);
    // Opens the attendance screen alone, with no shell and no gate around it. Null means that the
    // window was not exposed in time.
    ChamCongScreen *openScreen(AppDevice &device, int width, int height);
    // The owner's manager view with the store location settings opened by their button, and
    // "Lấy vị trí hiện tại của quán" pressed in them.
    void takeStorePosition(QWidget *&dialog) {
        // A failed check in here returns to the caller with the dialog pointer not set, so callers
        // start it as null and verify it afterwards.
        ChamCongScreen *screen = openScreen(*m_owner, 1280, 800);
        QVERIFY(screen);
        QTRY_VERIFY_WITH_TIMEOUT(screen->showsManagerView(), kWait);
        QCOMPARE(screen->findChild<QPushButton *>("locationSettingsButton")->property("iconName").toString(), QStringLiteral("settings"));
        PRESS(screen->findChild<QPushButton *>("locationSettingsButton"));
        QTRY_VERIFY_WITH_TIMEOUT(layer(window(), "locationSettingsDialog"), kWait);
        dialog = layer(window(), "locationSettingsDialog");
        QCOMPARE(dialog->property("titleIconName").toString(), QStringLiteral("location_on"));
        QCOMPARE(buttonIn(dialog, QStringLiteral("Lấy vị trí hiện tại của quán"))->property("iconName").toString(), QStringLiteral("my_location"));
        PRESS(buttonIn(dialog, QStringLiteral("Lấy vị trí hiện tại của quán")));
    }
    // The shell's body changes with the tab, so the screen is looked up at each use. The cast
    // gives null while the gate or another tab is shown, and without a shell the screen from
    // openScreen is returned.
    ChamCongScreen *shownScreen() const {
        return m_shell ? qobject_cast<ChamCongScreen *>(m_shell->bodyContent()) : m_screen.data();
    }
    // Counts this store's shifts straight from the table, past the app. The extra text is appended
    // to the WHERE clause as it stands, so it has to begin with AND.
    int shifts(const QString &extra = QString()) {
        return m_db->exec("SELECT count(*) FROM staff_shifts WHERE store_id = $1 " + extra, {m_storeId}).scalar().toInt();
    }
    // A shift of `userId` made at the store `inAgo` before now; its name comes from the account.
    QString insertShift(const QString &userId, const QString &inAgo, const QString &outAgo) {
        // The times are intervals back from the database's own now(). "10 hours" and "30 minutes"
        // give a shift of nine and a half hours that ended half an hour ago; an empty outAgo
        // leaves clock_out NULL, a shift still running. The id is returned as text so that it can
        // be compared with the shiftId property of a row.
        const PgResult r = m_db->exec("INSERT INTO staff_shifts (id, store_id, user_id, clock_in, clock_out, photo_url, latitude, longitude)"
                   " VALUES (gen_random_uuid(), $1, $2, now() - $3::interval, " +
                       (outAgo.isEmpty() ? QString("NULL") : "now() - '" + outAgo + "'::interval") +
                       ", 'http://127.0.0.1:1/none.jpg', $4, $5) RETURNING id::text",
                   {m_storeId, userId, inAgo, kStoreLat, kStoreLng});
        // A failed insert is logged here, where the database's error text is at hand. The callers
        // then see an empty id and fail on that.
        if (!r.ok) qWarning() << "shift insert:" << r.error;
        return r.scalar().toString();
    }
    // Sets the point and a radius of 200 m, the limit that the clock-in question names. It writes
    // past the app, so it has to run before the screen is opened. The upsert lets it replace
    // values that are already there.
    void setStoreLocation() {
        QVERIFY(m_db->exec("INSERT INTO app_settings (store_id, key, value) VALUES ($1, 'attendance_latitude', $2),"
                           " ($1, 'attendance_longitude', $3), ($1, 'attendance_radius', '200')"
                           " ON CONFLICT (store_id, key) DO UPDATE SET value = excluded.value",
                           {m_storeId, QString::number(kStoreLat, 'f', 6), QString::number(kStoreLng, 'f', 6)})
                    .ok);
    }
    // Where layers and snack bars are looked for. It is null once m_nav has been reset.
    QWidget *window() const { return m_nav.get(); }

    // Declared before m_backend and so destroyed after it: the back end is given this stub's
    // settings and may call it for as long as it runs. The recorded uploads and requests are not
    // cleared between tests, so the counts checked on them cover the run so far.
    GoogleDriveStub m_drive;
    std::unique_ptr<BackendFixture> m_backend;
    std::unique_ptr<PgSession> m_db;
    std::unique_ptr<AppDevice> m_owner, m_cashier;
    PgFixture::Account m_ownerAccount, m_cashierAccount, m_otherAccount;
    QString m_storeId;
    std::unique_ptr<AppNavigator> m_nav;
    // QPointers, because the window's pages can be destroyed without the test doing it by hand.
    // They then read as null, and shownScreen depends on that to tell a test with a shell from one
    // without.
    QPointer<MainShell> m_shell;
    QPointer<ChamCongScreen> m_screen;
    // What the next screen is built with. A test that wants another camera, position source or
    // selfie store has to put it here before it opens the window.
    ChamCongScreen::Devices m_devices;
    // Kept next to m_devices so that a test can still script the camera and read its counters
    // after handing it over.
    std::shared_ptr<ScriptedCamera> m_camera;
    std::shared_ptr<RecordingSelfies> m_selfies;
};

// Builds what the whole run shares, in the order it depends on: the Drive stub, the back end that
// gets its settings, the database session, the accounts and their store, then the devices that
// sign in.
void TestChamCongScreenBackend::initTestCase() {
    installTheme();
    // The stub is started before its settings are read for the back end, so they describe a server
    // that is already running.
    QVERIFY(m_drive.start());
    BackendFixture::Options options;
    options.settings = m_drive.gatewaySettings();
    m_backend = std::make_unique<BackendFixture>(options);
    QVERIFY2(m_backend->isReady(), qPrintable(m_backend->error()));
    m_db = std::make_unique<PgSession>(m_backend->conninfo());
    // Needed just for the set-up, so it is local; the tests keep the accounts and the store's id.
    PgFixture fixture(*m_db);
    m_ownerAccount = fixture.account(QStringLiteral("Chủ Hoa"));
    m_cashierAccount = fixture.account(QStringLiteral("Thu Ngân Mai"));
    // This account is a member of the store but is not signed in on a device. It exists to own the
    // shift that the manager reassigns and deletes.
    m_otherAccount = fixture.account(QStringLiteral("Phục Vụ Lan"));
    const PgFixture::Store store = fixture.store(m_ownerAccount, QStringLiteral("Quán Hoa"));
    QVERIFY(store.ok());
    m_storeId = store.id;
    QVERIFY(fixture.addMember(store, m_cashierAccount, QStringLiteral("Thu ngân")));
    QVERIFY(fixture.addMember(store, m_otherAccount, QStringLiteral("Phục vụ")));
    m_owner = std::make_unique<AppDevice>(*m_backend);
    m_owner->start();
    // startTask runs the sign-in while waitDone turns the event loop. The result has two layers:
    // the outer optional is filled when the task has ended, the inner one holds an error text.
    // Success is therefore "outer set, inner empty".
    auto ownerIn = startTask(m_owner->signIn(m_ownerAccount.phone, m_ownerAccount.password));
    QVERIFY(waitDone(ownerIn, kWait));
    QVERIFY2(ownerIn->value && !*ownerIn->value, qPrintable(ownerIn->value->value_or(QString())));
    // A device of its own for the cashier, with its own container and session, so that the owner
    // and the cashier can be signed in at the same time.
    m_cashier = std::make_unique<AppDevice>(*m_backend);
    m_cashier->start();
    auto cashierIn = startTask(m_cashier->signIn(m_cashierAccount.phone, m_cashierAccount.password));
    QVERIFY(waitDone(cashierIn, kWait));
    QVERIFY2(cashierIn->value && !*cashierIn->value, qPrintable(cashierIn->value->value_or(QString())));
}

void TestChamCongScreenBackend::init() {
    // Clears the shifts of the last test, including one left open by a test that stopped halfway.
    // An open shift would leave the gate open from the start.
    QVERIFY(m_db->exec("DELETE FROM staff_shifts").ok);
    // Clears the store's position and radius. The Drive settings have other keys and are not
    // touched here, so the test that adds them also removes them.
    QVERIFY(m_db->exec("DELETE FROM app_settings WHERE key LIKE 'attendance_%'").ok);
    // New camera and selfie store objects for each test, so their counters begin at zero.
    m_camera = std::make_shared<ScriptedCamera>();
    // Uses the cashier's services because the clock-ins through the screen are made on the
    // cashier's device. The wrapper passes the picture on to the real store and keeps a copy.
    m_selfies = std::make_shared<RecordingSelfies>(makeBackendSelfieStore(m_cashier->services()));
    m_devices = {};
    m_devices.camera = m_camera;
    // The default gives no position, so a test that says nothing about location is not asked about
    // its distance. Tests that need one replace this source.
    m_devices.location = std::make_shared<SettingsLocationSource>(QStringLiteral("off"));
    m_devices.selfies = m_selfies;
}

// Runs after a failed test as well, so it allows for a window that was not opened and for layers
// left open. The window has to be gone before the containers are cleaned: a widget that still
// watches a provider would keep its state alive.
void TestChamCongScreenBackend::cleanup() {
    if (m_nav) {
        // Open layers are dismissed while their window still exists.
        for (BottomSheetHost *h : BottomSheetHost::openHosts(m_nav.get())) h->dismiss();
        m_nav->hide();
    }
    m_nav.reset();
    // Objects handed to deleteLater are normally freed by the event loop, which may not turn again
    // before the next test. This frees them now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The hooks are static and would otherwise carry this test's devices into the next one.
    MainShell::resetHooksForTests();
    // The containers outlive the tests. Dropping the state that nobody watches makes the next
    // test's screen load its data again after init() has emptied the tables.
    m_owner->container().disposeUnwatched();
    m_cashier->container().disposeUnwatched();
}

// The devices were built on the back end and the session is connected to it, so both go before it
// does.
void TestChamCongScreenBackend::cleanupTestCase() {
    m_owner.reset();
    m_cashier.reset();
    m_db.reset();
    m_backend.reset();
}

void TestChamCongScreenBackend::openShell(AppDevice &device, int width, int height) {
    MainShell::resetHooksForTests();
    // A copy, captured by value below: the shell builds the screen later, possibly more than once
    // in a test, and it should get the devices that were set when the shell was opened.
    const ChamCongScreen::Devices devices = m_devices;
    // Tab 10 is the attendance tab. Building it through the hook is what puts the scripted camera,
    // position source and selfie store into the shell's own screen.
    MainShell::setTabScreen(10, [devices](ProviderContainer &c) { return new ChamCongScreen(c, devices); });
    // Answers with no set at all, which is different from an empty set of modules.
    MainShell::setActiveModulesReader([](Ref &) { return std::optional<QSet<QString>>(); });
    m_nav = std::make_unique<AppNavigator>();
    // Attached before a page is pushed, so that the pages are built inside a window that already
    // has its container.
    ProviderScope::attach(m_nav.get(), device.container());
    ProviderContainer *c = &device.container();
    // m_shell is filled by the route's builder and not by this function. That is why the shell is
    // waited for at the end instead of being used right after pushNamed.
    m_nav->setRoutes({{"/home", [this, c](const QVariantMap &) -> QWidget * { return m_shell = new MainShell(*c); }},
                      {"/auth", [](const QVariantMap &) -> QWidget * { return new QLabel("/auth"); }},
                      {"/store_picker", [](const QVariantMap &) -> QWidget * { return new QLabel("/store_picker"); }}});
    // Set before "/home" is pushed, so the shell comes up on this tab and meets the gate at once.
    device.container().notifier(navTabProvider).set(1);  // a tab behind the gate
    m_nav->resize(width, height);
    m_nav->pushNamed("/home");
    m_nav->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_nav.get()));
    QTRY_VERIFY_WITH_TIMEOUT(m_shell, kWait);
}

ChamCongScreen *TestChamCongScreenBackend::openScreen(AppDevice &device, int width, int height) {
    // The new window is made before the assignment destroys an old one. The tests that open a
    // second window reset m_nav first, so that the two do not exist side by side.
    m_nav = std::make_unique<AppNavigator>();
    ProviderScope::attach(m_nav.get(), device.container());
    m_screen = new ChamCongScreen(device.container(), m_devices);
    m_nav->pushPage(m_screen, QStringLiteral("/chamcong"));
    m_nav->resize(width, height);
    m_nav->show();
    // A plain if instead of QVERIFY, since QVERIFY returns without a value and this function has
    // to return a pointer. The caller does the check.
    if (!QTest::qWaitForWindowExposed(m_nav.get())) return nullptr;
    return m_screen;
}

void TestChamCongScreenBackend::aGatedCashierClocksInFarAwayAndOut_data() {
    // A wide and a narrow window. The steps are the same except for the way back to the attendance
    // tab, which depends on whether the shell shows its sidebar.
    QTest::addColumn<int>("width");
    QTest::newRow("1280") << 1280;
    QTest::newRow("599") << 599;
}

void TestChamCongScreenBackend::aGatedCashierClocksInFarAwayAndOut() {
    QFETCH(int, width);
    const QString size = QString::number(width);
    // Stored before the shell opens, so the screen finds a point to measure from on its first
    // read.
    setStoreLocation();
    // 250 m against a radius of 200 m: 50 m too far, so clocking in has to ask first.
    m_devices.location = std::make_shared<SettingsLocationSource>(northOfStore(250));
    openShell(*m_cashier, width, 800);
    // Polled, because the shell can decide about the gate only when it knows from the back end
    // whether the cashier has an open shift.
    QTRY_COMPARE_WITH_TIMEOUT(m_shell->bodyKind(), MainShell::BodyKind::ClockInRequired, kWait);
    auto *gate = qobject_cast<ShiftGateScreen *>(m_shell->bodyContent());
    QVERIFY(gate);
    PRESS(gate->button());
    // Two steps are waited for: the body has to change from the gate to the screen, and the screen
    // then has to build its button. shownScreen() is null until the first has happened.
    QTRY_VERIFY_WITH_TIMEOUT(shownScreen() && shownScreen()->clockButton(), kWait);
    ChamCongScreen *screen = shownScreen();
    QVERIFY(!screen->showsManagerView());
    QTRY_VERIFY_WITH_TIMEOUT(labelNamed(screen, "emptyShiftsText"), kWait);
    QCOMPARE(labelNamed(screen, "notClockedInLabel")->text(), QStringLiteral("Chưa vào ca"));
    QVERIFY(!lastEntry(screen->findChild<QWidget *>("clockCaption")));  // the first caption stands at once
    QCOMPARE(screen->clockButton()->iconName(), QStringLiteral("login"));
    QVERIFY(!saveScreen(window(), "chamcong_staff_before_" + size).isEmpty());

    PRESS(screen->clockButton());
    QTRY_VERIFY_WITH_TIMEOUT(layer(window(), "offLocationDialog"), kWait);
    QWidget *question = layer(window(), "offLocationDialog");
    // The text names both the measured distance and the limit, so this covers the calculation as
    // well as the wording. On failure the whole dialog text is printed.
    QVERIFY2(allText(question).contains(QStringLiteral("cách quán khoảng 250m (vượt quá giới hạn 200m)")), qPrintable(allText(question)));
    QVERIFY(allText(question).contains(QStringLiteral("Định vị lệch phạm vi")));
    // The warning is drawn as an icon, named in a property, and must not appear a second time as a
    // character in the text.
    QVERIFY(!allText(question).contains(QStringLiteral("⚠")));
    QCOMPARE(question->property("titleIconName").toString(), QStringLiteral("warning_amber"));
    QVERIFY(!saveScreen(window(), "chamcong_off_location_" + size).isEmpty());
    QCOMPARE(shifts(), 0);  // nothing is written before the answer
    // The page may be built again (a later read of the shifts) once the caption's fade is over,
    // and then the caption stands at once: its coming in is taken as it first shows.
    struct FirstClockedInCaption : QObject {
        // Makes the filter act once: later captions, which may come without a motion, must not
        // overwrite what was seen on the first. The elapsedLabel inside is what tells the
        // clocked-in caption from the one shown before.
        bool seen = false;
        std::optional<EntryMotion> came;
        bool eventFilter(QObject *watched, QEvent *event) override {
            auto *caption = qobject_cast<QWidget *>(watched);
            if (!seen && event->type() == QEvent::Show && caption && caption->objectName() == QLatin1String("clockCaption") &&
                caption->findChild<QLabel *>(QStringLiteral("elapsedLabel"))) {
                seen = true;
                came = lastEntry(caption);
            }
            // False lets the event go on to its widget; the filter only watches.
            return false;
        }
    } firstCaption;
    // Installed on the application, since the caption does not exist yet, and before the press,
    // since the caption can be shown while the next wait turns the event loop.
    QCoreApplication::instance()->installEventFilter(&firstCaption);
    PRESS(buttonIn(question, QStringLiteral("Tiếp tục")));
    // The outcome is set at the end of the flow, after the selfie and the upload, so the database
    // is read after this wait and not right after the press.
    QTRY_VERIFY_WITH_TIMEOUT(screen->lastOutcome() == AttendanceClockFlow::Outcome::ClockedIn, kWait);
    QVERIFY(snackText(window()).startsWith(QStringLiteral("Đã vào ca lúc ")));
    // One open shift with both a picture and a position: going on from the question keeps the
    // position that was too far away.
    QCOMPARE(shifts("AND clock_out IS NULL AND photo_url <> '' AND latitude IS NOT NULL"), 1);
    // The store has no Drive: the selfie is in the bucket.
    QCOMPARE(shifts("AND photo_url LIKE '%/staff-photos/%' AND drive_file_id IS NULL"), 1);
    // The count covers the run so far. It can be zero because the test that uses Drive is declared
    // later and QtTest runs the slots in that order; moving it ahead would break this line.
    QCOMPARE(m_drive.server.requests().size(), 0);

    // The stored selfie is a JPEG no wider than 600 px.
    QCOMPARE(m_selfies->stored.size(), 1);
    // FF D8 are the two bytes that every JPEG begins with, so the picture was encoded before it
    // was stored.
    QVERIFY(m_selfies->stored.first().startsWith("\xFF\xD8"));
    const QImage stored = QImage::fromData(m_selfies->stored.first(), "JPEG");
    // The camera's image was 1200 px wide, so it was scaled to half.
    QCOMPARE(stored.width(), 600);

    // The outcome comes before the redraw: the button turns when the screen has taken in the new
    // shift.
    QTRY_VERIFY_WITH_TIMEOUT(screen->clockButton() && screen->clockButton()->clockedIn(), kWait);
    QCOMPARE(screen->clockButton()->iconName(), QStringLiteral("logout"));
    QTRY_VERIFY_WITH_TIMEOUT(labelNamed(screen, "elapsedLabel"), kWait);
    {
        // Clocked in, the new caption fades in over 300 ms.
        QWidget *caption = labelNamed(screen, "elapsedLabel")->parentWidget();
        QCOMPARE(caption->objectName(), QStringLiteral("clockCaption"));
        // Waits for the filter and not just for the label, as the label can be found before its
        // caption's Show event has been handled.
        QTRY_VERIFY_WITH_TIMEOUT(firstCaption.seen, kWait);
        QCoreApplication::instance()->removeEventFilter(&firstCaption);
        const std::optional<EntryMotion> came = firstCaption.came;
        // Empty if the caption appeared without a motion.
        QVERIFY(came);
        QCOMPARE(came->duration, ChamCongScreen::kCaptionFade);
        // No rise and no slide: the caption fades in where it stands.
        QCOMPARE(came->rise, 0.0);
        QCOMPARE(came->fromLeft, 0.0);
        // The plain QTRY waits up to five seconds, far more than the fade takes. Waiting for 1.0
        // also keeps a half-faded caption out of the next picture.
        QTRY_COMPARE(entryProgress(labelNamed(screen, "elapsedLabel")->parentWidget()), 1.0);
    }
    QTRY_VERIFY_WITH_TIMEOUT(screen->findChild<QWidget *>("shiftRow"), kWait);
    // The distance is kept with the shift, so the row still shows it after the question has been
    // answered.
    QVERIFY(allText(screen).contains(QStringLiteral("⚠️ Lệch 250m")));
    QVERIFY(allText(screen).contains(QStringLiteral("LIVE")));
    QVERIFY(!saveScreen(window(), "chamcong_staff_clocked_in_" + size).isEmpty());
    {
        // The pinned app bar: 110 high at the top of the page, it gives way to the page scrolled
        // under it, which moves as far as it is scrolled, until the bar is 56 high.
        QCOMPARE(screen->appBar()->height(), ChamCongScreen::kAppBarExpanded);
        QCOMPARE(screen->appBar()->width(), screen->page()->width());
        QScrollBar *scroll = screen->page()->verticalScrollBar();
        // A scroll bar clamps its value to its maximum. With less than 80 px to scroll, the
        // positions below could not be reached and the checks would fail for the wrong reason.
        QVERIFY2(scroll->maximum() > 80, qPrintable(QString::number(scroll->maximum())));
        QWidget *clock = screen->clockButton();
        // Measured in the screen's coordinates, so it changes when the page scrolls under the bar.
        const int clockAt = clock->mapTo(screen, QPoint()).y();
        QVERIFY(clockAt > ChamCongScreen::kAppBarExpanded);
        scroll->setValue(30);
        // 110 - 30 = 80: the bar gives way pixel for pixel.
        QCOMPARE(screen->appBar()->height(), 80);
        QCOMPARE(clock->mapTo(screen, QPoint()).y(), clockAt - 30);
        scroll->setValue(80);
        // 110 - 80 would be 30, below the minimum, so the bar stops at 56, a height it reaches
        // after 54 px. The clock button has still moved the full 80 px.
        QCOMPARE(screen->appBar()->height(), ChamCongScreen::kAppBarCollapsed);
        QCOMPARE(clock->mapTo(screen, QPoint()).y(), clockAt - 80);
        QVERIFY(!saveScreen(window(), "chamcong_staff_bar_collapsed_" + size).isEmpty());
        // Back to the top, so the steps that follow start from the page as it opened.
        scroll->setValue(0);
        QCOMPARE(screen->appBar()->height(), ChamCongScreen::kAppBarExpanded);
    }

    // The gate is open: another tab shows its own screen.
    m_cashier->container().notifier(navTabProvider).set(1);
    QTRY_COMPARE_WITH_TIMEOUT(m_shell->bodyKind(), MainShell::BodyKind::Screen, kWait);
    // "Chấm công" stays among the cashier's tabs, though the role lists no attendance: the way
    // back to clock out is the sidebar's entry where there is a sidebar.
    QVERIFY(m_shell->allowedTabs().contains(10));
    if (m_shell->isLargeLayout()) {
        QWidget *entry = m_shell->sidebar()->entryFor(10);
        // The entry has to be visible as well as present, because a cashier has to be able to
        // click it.
        QVERIFY(entry && entry->isVisible());
        QTest::mouseClick(entry, Qt::LeftButton);
    } else {
        m_cashier->container().notifier(navTabProvider).set(10);
    }
    // The screen was left and shown again, so it may be a new object that has to load the open
    // shift once more. The old pointer is not used past this point.
    QTRY_VERIFY_WITH_TIMEOUT(shownScreen() && shownScreen()->clockButton() && shownScreen()->clockButton()->clockedIn(), kWait);
    screen = shownScreen();

    PRESS(screen->clockButton());
    QTRY_VERIFY_WITH_TIMEOUT(layer(window(), "clockOutDialog"), kWait);
    // The question is asked before anything is written; the shift is closed by the button in this
    // dialog.
    QVERIFY(allText(layer(window(), "clockOutDialog")).contains(QStringLiteral("Thời gian làm việc và tiền ca sẽ được ghi nhận tự động.")));
    PRESS(buttonIn(layer(window(), "clockOutDialog"), QStringLiteral("Ra ca")));
    QTRY_VERIFY_WITH_TIMEOUT(layer(window(), "earningsDialog"), kWait);
    QWidget *pay = layer(window(), "earningsDialog");
    QVERIFY(allText(pay).contains(QStringLiteral("ĐÃ RA CA THÀNH CÔNG")));
    QVERIFY(allText(pay).contains(QStringLiteral("CỘNG VÀO LƯƠNG CA NÀY")));
    QVERIFY(allText(pay).contains(QStringLiteral("Lương tích lũy tháng:")));
    QCOMPARE(pay->findChild<QLabel *>("earningsCheck")->property("iconName").toString(), QStringLiteral("check"));
    QCOMPARE(pay->findChild<MaterialIconView *>("earningsMonthIcon")->name(), QStringLiteral("account_balance_wallet"));
    // Nothing in this test sets a wage, so the shift adds nothing. The plus sign and the currency
    // mark are shown all the same.
    QCOMPARE(labelNamed(pay, "earningsNetPay")->text(), QStringLiteral("+ 0đ"));
    QVERIFY(!saveScreen(window(), "chamcong_earnings_" + size).isEmpty());
    // Together with the next line this shows that the open row was closed and no second row was
    // added.
    QCOMPARE(shifts("AND clock_out IS NOT NULL"), 1);
    QCOMPARE(shifts(), 1);
    PRESS(buttonIn(pay, QStringLiteral("Đã hiểu")));
    QTRY_VERIFY_WITH_TIMEOUT(!layer(window(), "earningsDialog"), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(screen->clockButton() && !screen->clockButton()->clockedIn(), kWait);
    // The label may be missing while the list is redrawn, so each try looks it up again and reads
    // a missing one as empty text.
    QTRY_COMPARE_WITH_TIMEOUT(labelNamed(screen, "shiftCount") ? labelNamed(screen, "shiftCount")->text() : QString(), QStringLiteral("1 ca"),
                              kWait);
    QVERIFY(!saveScreen(window(), "chamcong_staff_after_" + size).isEmpty());
}

void TestChamCongScreenBackend::aLiveSelfieIsRequiredAndAFailedUploadOpensNoShift() {
    // Set before the screen is opened, so the camera's first answer is already a cancel.
    m_camera->cancel = true;
    ChamCongScreen *screen = openScreen(*m_cashier, 599, 800);
    QVERIFY(screen);
    QTRY_VERIFY_WITH_TIMEOUT(screen->clockButton(), kWait);
    PRESS(screen->clockButton());
    QTRY_VERIFY_WITH_TIMEOUT(layer(window(), "selfieRequiredDialog"), kWait);
    QCOMPARE(m_camera->asked, 2);  // the front camera, then the default one
    QVERIFY(allText(layer(window(), "selfieRequiredDialog")).contains(QStringLiteral("• Không hỗ trợ chọn ảnh sẵn từ thư viện.")));
    QVERIFY(!saveScreen(window(), "chamcong_selfie_required").isEmpty());
    PRESS(buttonIn(layer(window(), "selfieRequiredDialog"), QStringLiteral("Đã hiểu")));
    QTRY_VERIFY_WITH_TIMEOUT(!layer(window(), "selfieRequiredDialog"), kWait);
    // Without a picture the flow stops before the selfie store is asked.
    QCOMPARE(m_selfies->calls, 0);

    // Both places refuse the picture: no shift.
    m_camera->cancel = false;
    // Closes the first window, so that the next one is built with the changed devices and the
    // first screen's last outcome is out of the way.
    m_nav.reset();
    // With fail set, the null inner store is not reached.
    m_devices.selfies = std::make_shared<RecordingSelfies>(nullptr, true);
    screen = openScreen(*m_cashier, 599, 800);
    QTRY_VERIFY_WITH_TIMEOUT(screen->clockButton(), kWait);
    PRESS(screen->clockButton());
    QTRY_VERIFY_WITH_TIMEOUT(layer(window(), "uploadFailedDialog"), kWait);
    QVERIFY(allText(layer(window(), "uploadFailedDialog")).contains(QStringLiteral("Tải ảnh thất bại")));
    QVERIFY(!saveScreen(window(), "chamcong_upload_failed").isEmpty());
    // Both sides are optionals because QCOMPARE wants the same type on either side.
    QCOMPARE(screen->lastOutcome(), std::optional(AttendanceClockFlow::Outcome::UploadFailed));
    // A failed upload has to release the screen, or the cashier could not try again.
    QVERIFY(!screen->isBusy());
    // The shift is written after the upload has succeeded, so a refused picture leaves no row
    // behind.
    QCOMPARE(shifts(), 0);
}

// The owner set up Drive on the server; the cashier's device never holds the key, yet the
// selfie lands in this month's folder of the store's Drive and the shift keeps its link.
void TestChamCongScreenBackend::aSelfieGoesToTheStoresDriveThroughTheGateway() {
    // Written past the app on the store's row, as if the owner had done the set-up. It has to be
    // there before the selfie is sent.
    QVERIFY(m_db->exec("INSERT INTO app_settings (store_id, key, value) VALUES ($1, 'drive_service_account', $2), "
                       "($1, 'drive_folder_id', 'root-hoa')",
                       {m_storeId, m_drive.credentialsJson()}).ok);
    ChamCongScreen *screen = openScreen(*m_cashier, 1280, 800);
    QVERIFY(screen);
    QTRY_VERIFY_WITH_TIMEOUT(screen->clockButton(), kWait);
    PRESS(screen->clockButton());
    // No question comes up on this path: the position source is off and the store has no position
    // stored.
    QTRY_VERIFY_WITH_TIMEOUT(screen->lastOutcome() == AttendanceClockFlow::Outcome::ClockedIn, kWait);
    QVERIFY(snackText(window()).startsWith(QStringLiteral("Đã vào ca lúc ")));
    QVERIFY(!saveScreen(window(), "chamcong_selfie_in_drive").isEmpty());
    // Removed before the checks on the upload, because a failed check returns at once and the
    // settings would then stay for later tests. init() does not clear these keys.
    QVERIFY(m_db->exec("DELETE FROM app_settings WHERE store_id = $1 AND key IN ('drive_service_account', 'drive_folder_id')",
                       {m_storeId}).ok);

    // Counted over the whole run, so this also says that no earlier test sent a picture to Drive.
    QCOMPARE(m_drive.uploads.size(), 1);
    const GoogleDriveStub::Upload upload = m_drive.uploads.first();
    // The month's folder is looked for under the root folder set above; an empty id means it was
    // not made.
    const GoogleDriveStub::Folder month = m_drive.folder(QDate::currentDate().toString("yyyy-MM"), "root-hoa");
    QVERIFY(!month.id.isEmpty());
    // The comparison is with a list of exactly one parent, so a file placed in the root folder as
    // well would fail.
    QCOMPARE(upload.metadata.value("parents").toArray(), QJsonArray{month.id});
    // The cashier's name goes into the file name without its accents and with underscores for the
    // spaces. Only the end is checked; the part before it is left open.
    QVERIFY2(upload.metadata.value("name").toString().endsWith("_Thu_Ngan_Mai.jpg"), qPrintable(upload.metadata.value("name").toString()));
    QCOMPARE(m_selfies->stored.size(), 1);
    // Compared byte for byte: what reaches Drive is the same JPEG the screen handed over.
    QCOMPARE(upload.content(), m_selfies->stored.first());
    // The screen's own clean-up may have asked for a token at the same moment.
    bool granted = false;
    // Each token request has to carry a valid signature, and at least one granted token has to be
    // the one the upload used. Which one it was is not fixed.
    for (const GoogleDriveStub::Grant &g : m_drive.grants) {
        QVERIFY(g.signatureValid);
        granted = granted || upload.authorization == "Bearer " + g.token;
    }
    QVERIFY(granted);
    // File id and link are checked in one row, so both are known to belong to the same open shift.
    QCOMPARE(shifts("AND clock_out IS NULL AND drive_file_id = '" + upload.id + "' AND photo_url = "
                    "'https://drive.google.com/file/d/" + upload.id + "/view'"),
             1);
}

void TestChamCongScreenBackend::aShiftOpenedElsewhereOpensTheGateAndReachesTheOwner() {
    openShell(*m_cashier, 1280, 800);
    QTRY_COMPARE_WITH_TIMEOUT(m_shell->bodyKind(), MainShell::BodyKind::ClockInRequired, kWait);
    // The subscription has to stand before the other device clocks in. A shift opened earlier
    // would be found by an ordinary read, and the test would no longer show that the live channel
    // opens the gate.
    QTRY_VERIFY_WITH_TIMEOUT(m_shell->shiftController().isSubscribed(), kWait);

    // The owner's view on a second window of this process.
    AppNavigator ownerWindow;
    ProviderScope::attach(&ownerWindow, m_owner->container());
    auto *owner = new ChamCongScreen(m_owner->container(), m_devices);
    ownerWindow.pushPage(owner, QStringLiteral("/chamcong"));
    ownerWindow.resize(1280, 800);
    ownerWindow.show();
    QVERIFY(QTest::qWaitForWindowExposed(&ownerWindow));
    // Waits until the owner's list has loaded and is empty. What appears later is then a change
    // that reached an open view, not its first load.
    QTRY_VERIFY_WITH_TIMEOUT(owner->showsManagerView() && labelNamed(owner, "emptyShiftsText"), kWait);
    QCOMPARE(labelNamed(owner, "emptyShiftsText")->text(), QStringLiteral("Chưa có ca nào hôm nay"));

    // The same cashier clocks in on another device.
    AppDevice other(*m_backend);
    other.start();
    auto in = startTask(other.signIn(m_cashierAccount.phone, m_cashierAccount.password));
    QVERIFY(waitDone(in, kWait));
    // Holds a pointer to that device's client, so it is declared after the device and goes before
    // it.
    const StaffService staff(&other.client());
    // Calls the service directly, without screen, camera or upload. The three empty optionals
    // leave out what this test does not need, and the picture's address is a plain text that
    // nothing here loads.
    auto opened = startTask(staff.clockIn(m_cashierAccount.id, m_storeId, std::nullopt, std::nullopt, std::nullopt,
                                          QStringLiteral("http://127.0.0.1:1/a.jpg"), QStringLiteral("Thu Ngân Mai")));
    QVERIFY(waitDone(opened, kWait));
    // Two layers again: the task has ended, and it returned a shift.
    QVERIFY(opened->value && *opened->value);
    // Nothing was pressed in this window; the gate opens because the news of the shift arrives.
    QTRY_COMPARE_WITH_TIMEOUT(m_shell->bodyKind(), MainShell::BodyKind::Screen, kWait);

    QTRY_VERIFY_WITH_TIMEOUT(owner->findChild<QWidget *>("section:Đang làm ca"), kWait);
    QCOMPARE(labelNamed(owner->findChild<QWidget *>("section:Đang làm ca"), "sectionTrailing")->text(), QStringLiteral("1 người"));
    QVERIFY(allText(owner).contains(QStringLiteral("Thu Ngân Mai")));
    QVERIFY(!saveScreen(&ownerWindow, "chamcong_manager_live").isEmpty());

    // Closed by the id that the clock-in returned, again from the other device.
    auto closed = startTask(staff.clockOut((*opened->value)->shiftId));
    QVERIFY(waitDone(closed, kWait));
    // The live section goes away altogether when its last shift ends, and the shift moves to the
    // history below.
    QTRY_VERIFY_WITH_TIMEOUT(!owner->findChild<QWidget *>("section:Đang làm ca"), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(owner->findChild<QWidget *>("employeeGroup"), kWait);
    QCOMPARE(labelNamed(owner->findChild<QWidget *>("section:Lịch sử ca"), "sectionTrailing")->text(), QStringLiteral("1 ca"));
    QCOMPARE(owner->findChild<QWidget *>("employeeGroup")->property("staffName").toString(), QStringLiteral("Thu Ngân Mai"));
    // The gate closes again with the shift.
    QTRY_COMPARE_WITH_TIMEOUT(m_shell->bodyKind(), MainShell::BodyKind::ClockInRequired, kWait);
    for (BottomSheetHost *h : BottomSheetHost::openHosts(&ownerWindow)) h->dismiss();
}

void TestChamCongScreenBackend::aManagerSetsTheStoreLocation() {
    ChamCongScreen *screen = openScreen(*m_owner, 1280, 800);
    QVERIFY(screen);
    QTRY_VERIFY_WITH_TIMEOUT(screen->showsManagerView(), kWait);
    QPushButton *settings = screen->findChild<QPushButton *>("locationSettingsButton");
    QVERIFY(settings && settings->isVisible());
    PRESS(settings);
    QTRY_VERIFY_WITH_TIMEOUT(layer(window(), "locationSettingsDialog"), kWait);
    QWidget *dialog = layer(window(), "locationSettingsDialog");
    QLabel *summary = labelNamed(dialog, "locationSummary");
    QCOMPARE(summary->text(), QStringLiteral("Chưa thiết lập vị trí cho quán này."));
    auto field = [&](const char *name) { return dialog->findChild<LabeledTextField *>(name)->lineEdit(); };
    // With nothing stored the radius starts at 200 m, while the summary says that no position is
    // set.
    QCOMPARE(field("radiusField")->text(), QStringLiteral("200"));

    // 95 is a number but not a latitude. The summary treats it as no position, and the save names
    // the field that is wrong.
    QTest::keyClicks(field("latField"), QStringLiteral("95"));
    // The comma is taken as a decimal point, as it is typed in Vietnamese: the summary further
    // down shows 106.700806.
    QTest::keyClicks(field("lngField"), QStringLiteral("106,700806"));
    QCOMPARE(summary->text(), QStringLiteral("Chưa thiết lập vị trí cho quán này."));
    PRESS(buttonIn(dialog, "saveLocation"));
    // After the refusal the dialog is still open with its values, so just the latitude has to be
    // typed again.
    QTRY_COMPARE_WITH_TIMEOUT(snackText(window()), QStringLiteral("Vĩ độ không hợp lệ (-90 đến 90)."), kWait);

    field("latField")->clear();
    QTest::keyClicks(field("latField"), QStringLiteral("10,7769"));
    field("radiusField")->clear();
    // A radius with a fraction is shown rounded, 151 m, but stored as typed, 150.6. Both are
    // checked further down.
    QTest::keyClicks(field("radiusField"), QStringLiteral("150.6"));
    QVERIFY2(summary->text().startsWith(QStringLiteral("Tọa độ: 10.776900, 106.700806")), qPrintable(summary->text()));
    QVERIFY(summary->text().contains(QStringLiteral("Địa chỉ: Chưa lấy địa chỉ")));
    QVERIFY(summary->text().endsWith(QStringLiteral("Bán kính: 151m")));
    QVERIFY(!saveScreen(window(), "chamcong_location_dialog").isEmpty());
    PRESS(buttonIn(dialog, "saveLocation"));
    QTRY_VERIFY_WITH_TIMEOUT(!layer(window(), "locationSettingsDialog"), kWait);
    QCOMPARE(snackText(window()), QStringLiteral("Đã lưu cấu hình định vị của quán."));
    // Reads the value from the table and not from the app, so a value that merely stayed in the
    // dialog would not pass.
    auto stored = [&](const char *key) {
        return m_db->exec("SELECT value FROM app_settings WHERE store_id = $1 AND key = $2", {m_storeId, QString(key)}).scalar().toString();
    };
    QCOMPARE(stored("attendance_radius").toDouble(), 150.6);
    QCOMPARE(stored("attendance_latitude").toDouble(), 10.7769);
    // No address was fetched, so the coordinates are saved as the address, rounded to five
    // decimals: 106.700806 becomes 106.70081.
    QCOMPARE(stored("attendance_address"), QStringLiteral("Toạ độ (10.77690, 106.70081)"));
}

void TestChamCongScreenBackend::withoutACameraThePCAsksForALiveSelfie() {
    // The PC's own camera layer on a machine without a camera: no picture on either try.
    m_devices.camera = std::make_shared<LiveCamera>(
        LiveCamera::Shot{SelfieCamera::kMaxWidth, SelfieCamera::kJpegQuality}, LiveCamera::Devices{[] { return QList<QCameraDevice>{}; }, [] { return QCameraDevice(); }});
    ChamCongScreen *screen = openScreen(*m_cashier, 599, 800);
    QVERIFY(screen);
    QTRY_VERIFY_WITH_TIMEOUT(screen->clockButton(), kWait);
    PRESS(screen->clockButton());
    QTRY_VERIFY_WITH_TIMEOUT(layer(window(), "selfieRequiredDialog"), kWait);
    QVERIFY(allText(layer(window(), "selfieRequiredDialog")).contains(QStringLiteral("Yêu cầu chụp ảnh trực tiếp")));
    // Having no camera ends like a cancelled picture: no selfie, no upload and no shift.
    QCOMPARE(screen->lastOutcome(), std::optional(AttendanceClockFlow::Outcome::NoSelfie));
    QVERIFY(!saveScreen(window(), "chamcong_no_camera").isEmpty());
    PRESS(buttonIn(layer(window(), "selfieRequiredDialog"), QStringLiteral("Đã hiểu")));
    QTRY_VERIFY_WITH_TIMEOUT(!layer(window(), "selfieRequiredDialog"), kWait);
    QCOMPARE(m_selfies->calls, 0);
    QCOMPARE(shifts(), 0);
}

void TestChamCongScreenBackend::takingThePositionSaysWhatTheServiceAnswered_data() {
    // Without a source the answer column is not used. An empty snack text marks the row that
    // succeeds, and the test branches on it.
    QTest::addColumn<bool>("hasSource");
    QTest::addColumn<int>("answer");  // QGeoPositionInfoSource::Error
    QTest::addColumn<QString>("snack");
    const QString off = QStringLiteral("Dịch vụ định vị (GPS) trên thiết bị đang tắt. Vui lòng bật GPS hoặc nhập toạ độ thủ công.");
    QTest::newRow("no position service") << false << 0 << off;
    QTest::newRow("access refused") << true << int(QGeoPositionInfoSource::AccessError)
                                    << QStringLiteral("Quyền truy cập vị trí bị từ chối. Vui lòng cấp quyền hoặc nhập toạ độ thủ công.");
    // A closed service is reported in the same words as a missing one, while a refused access and
    // a time-out have texts of their own.
    QTest::newRow("service closed") << true << int(QGeoPositionInfoSource::ClosedError) << off;
    QTest::newRow("no fix in time") << true << int(QGeoPositionInfoSource::UpdateTimeoutError)
                                    << QStringLiteral("Lỗi lấy vị trí GPS: TimeoutException. Bạn có thể nhập toạ độ thủ công.");
    QTest::newRow("a fix") << true << int(QGeoPositionInfoSource::NoError) << QString();
}

void TestChamCongScreenBackend::takingThePositionSaysWhatTheServiceAnswered() {
    QFETCH(bool, hasSource);
    QFETCH(int, answer);
    QFETCH(QString, snack);
    // The source is made by a function, so no position service is played by returning null and the
    // other rows by a source that answers with the row's error.
    m_devices.location = std::make_shared<PositioningLocationSource>([hasSource, answer]() -> QGeoPositionInfoSource * {
        return hasSource ? new OwnPositionSource(QGeoPositionInfoSource::Error(answer), QGeoCoordinate(kStoreLat, kStoreLng)) : nullptr;
    });
    QWidget *dialog = nullptr;
    takeStorePosition(dialog);
    QVERIFY(dialog);
    auto field = [&](const char *name) { return dialog->findChild<LabeledTextField *>(name)->lineEdit(); };
    if (snack.isEmpty()) {
        // Six decimals of the very point the source gives, so the value is neither moved nor cut.
        QTRY_COMPARE_WITH_TIMEOUT(field("latField")->text(), QStringLiteral("10.776889"), kWait);
        QCOMPARE(field("lngField")->text(), QStringLiteral("106.700806"));
        // The address field is filled with the coordinates.
        QCOMPARE(field("addressField")->text(), QStringLiteral("Toạ độ: 10.776889, 106.700806"));
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(snackText(window()), snack, kWait);
        // A failed fix leaves the fields empty for typing by hand, which is what the messages
        // suggest.
        QVERIFY(field("latField")->text().isEmpty());
    }
    // Success or failure, the dialog stays open: taking the position does not save it.
    QVERIFY(layer(window(), "locationSettingsDialog"));
    // The row's name goes into the file name, with its spaces replaced, so each row keeps its own
    // picture.
    QVERIFY(!saveScreen(window(), "chamcong_take_position_" + QString(QTest::currentDataTag()).replace(' ', '_')).isEmpty());
    for (BottomSheetHost *h : BottomSheetHost::openHosts(window())) h->dismiss();
}

// Clocking in takes a medium fix within 5 s; the store's own point a high one within 12 s.
void TestChamCongScreenBackend::eachUseAsksThePositionItNeeds() {
    // A shared box, because the function below is stored inside the location source while the test
    // goes on reading from here. It holds the source made last, and the QPointer in it turns null
    // when that source is destroyed.
    auto own = std::make_shared<QPointer<OwnPositionSource>>();
    m_devices.location = std::make_shared<PositioningLocationSource>([own]() -> QGeoPositionInfoSource * {
        auto *source = new OwnPositionSource(QGeoPositionInfoSource::NoError, QGeoCoordinate(kStoreLat, kStoreLng));
        *own = source;
        return source;
    });
    ChamCongScreen *screen = openScreen(*m_cashier, 1280, 800);
    QVERIFY(screen);
    QTRY_VERIFY_WITH_TIMEOUT(screen->clockButton(), kWait);
    PRESS(screen->clockButton());
    QTRY_VERIFY_WITH_TIMEOUT(screen->lastOutcome() == AttendanceClockFlow::Outcome::ClockedIn, kWait);
    QVERIFY(*own);
    // One request is enough for a clock-in; the flow does not ask again after a good answer.
    QCOMPARE((*own)->requests, 1);
    QCOMPARE((*own)->lastTimeoutMs, 5000);
    QCOMPARE((*own)->methodsAsked, QGeoPositionInfoSource::AllPositioningMethods);
    // The position has to end up in the shift as well as being asked for.
    QCOMPARE(shifts("AND latitude IS NOT NULL"), 1);
    // The cashier's window is closed before the owner's is opened. The device settings stay the
    // same, so the same function serves both uses.
    m_nav.reset();

    QWidget *dialog = nullptr;
    takeStorePosition(dialog);
    QVERIFY(dialog);
    QTRY_COMPARE_WITH_TIMEOUT(dialog->findChild<LabeledTextField *>("latField")->lineEdit()->text(), QStringLiteral("10.776889"), kWait);
    // Read after the field has been filled, when the box holds the source of the second use.
    QCOMPARE((*own)->lastTimeoutMs, 12000);
    QCOMPARE((*own)->methodsAsked, QGeoPositionInfoSource::SatellitePositioningMethods);
    for (BottomSheetHost *h : BottomSheetHost::openHosts(window())) h->dismiss();
}

// A session without a store: the store this device signed in to is the one set up; without
// that either, the manager is told to choose a store first.
void TestChamCongScreenBackend::withoutAStoreInTheSessionTheDeviceStoreIsSetUp() {
    ChamCongScreen *screen = openScreen(*m_owner, 1280, 800);
    QVERIFY(screen);
    QTRY_VERIFY_WITH_TIMEOUT(screen->showsManagerView(), kWait);
    SessionNotifier &notifier = m_owner->container().notifier(sessionProvider);
    // A copy of the whole session, used to make the one without a store and to put things back at
    // the end. The owner's device is shared by the tests that follow.
    const std::optional<SessionData> before = m_owner->container().read(sessionProvider);
    QVERIFY(before && before->storeId == m_storeId);
    // The fallback this test is about: the device keeps the store's id in its preferences, apart
    // from the session.
    QCOMPARE(m_owner->prefs->getString(QStringLiteral("auth_store_id")), std::optional<QString>(m_storeId));
    SessionData storeless = *before;
    // Only the store is taken out. The user stays signed in, so the manager's view and its button
    // remain.
    storeless.storeId.reset();
    notifier.setSession(storeless);
    // Lets the screen react to the changed session before the button is looked up, as it may have
    // been built again.
    settle();
    QPushButton *settings = screen->findChild<QPushButton *>("locationSettingsButton");
    QVERIFY(settings && settings->isVisible());
    PRESS(settings);
    QTRY_VERIFY_WITH_TIMEOUT(layer(window(), "locationSettingsDialog"), kWait);
    QWidget *dialog = layer(window(), "locationSettingsDialog");
    auto field = [&](const char *name) { return dialog->findChild<LabeledTextField *>(name)->lineEdit(); };
    QCOMPARE(field("latField")->inputMethodHints(), Qt::ImhFormattedNumbersOnly);
    QCOMPARE(field("lngField")->inputMethodHints(), Qt::ImhFormattedNumbersOnly);
    QCOMPARE(field("radiusField")->inputMethodHints(), Qt::ImhDigitsOnly);
    QTest::keyClicks(field("latField"), QStringLiteral("10.7769"));
    QTest::keyClicks(field("lngField"), QStringLiteral("106.7009"));
    PRESS(buttonIn(dialog, "saveLocation"));
    QTRY_VERIFY_WITH_TIMEOUT(!layer(window(), "locationSettingsDialog"), kWait);
    QCOMPARE(snackText(window()), QStringLiteral("Đã lưu cấu hình định vị của quán."));
    // The row is read by the store's id, so this shows that the save went to the store from the
    // preferences although the session names none.
    QCOMPARE(m_db->exec("SELECT value FROM app_settings WHERE store_id = $1 AND key = 'attendance_latitude'", {m_storeId}).scalar().toString().toDouble(),
             10.7769);

    // Nothing names a store: the manager is told, and nothing opens.
    const std::optional<QString> legacy = m_owner->prefs->getString(QStringLiteral("store_id"));
    // Both keys are removed, so that neither of them can supply a store.
    m_owner->prefs->remove(QStringLiteral("auth_store_id"));
    m_owner->prefs->remove(QStringLiteral("store_id"));
    PRESS(settings);
    QTRY_COMPARE_WITH_TIMEOUT(snackText(window()), QStringLiteral("Vui lòng chọn cửa hàng trước khi thiết lập định vị."), kWait);
    QVERIFY(!layer(window(), "locationSettingsDialog"));
    QVERIFY(!saveScreen(window(), "chamcong_location_without_store").isEmpty());
    // The preferences and the session belong to a device that is used again by later tests, so
    // they are put back here; cleanup() does not do it.
    m_owner->prefs->setString(QStringLiteral("auth_store_id"), m_storeId);
    if (legacy) m_owner->prefs->setString(QStringLiteral("store_id"), *legacy);
    notifier.setSession(*before);
}

void TestChamCongScreenBackend::aManagerCorrectsShifts() {
    setStoreLocation();
    // Three shifts for three decisions: nine and a half hours, which is offered for overtime
    // approval, fifteen hours, which is offered for a correction, and one hour, to be reassigned
    // and deleted.
    const QString overtime = insertShift(m_cashierAccount.id, "10 hours", "30 minutes");
    const QString forgotten = insertShift(m_cashierAccount.id, "16 hours", "1 hour");
    const QString junk = insertShift(m_otherAccount.id, "3 hours", "2 hours");
    QVERIFY(!overtime.isEmpty() && !forgotten.isEmpty() && !junk.isEmpty());
    ChamCongScreen *screen = openScreen(*m_owner, 1280, 900);
    QVERIFY(screen);
    QTRY_VERIFY_WITH_TIMEOUT(screen->findChild<QPushButton *>("mgrMode2"), kWait);
    PRESS(screen->findChild<QPushButton *>("mgrMode2"));  // the month holds all three
    // Three shifts in two groups, since the history is grouped by employee and two of them are the
    // cashier's.
    QTRY_COMPARE_WITH_TIMEOUT(screen->findChildren<QWidget *>("employeeGroup").size(), 2, kWait);
    auto groupOf = [&](const QString &name) -> QWidget * {
        for (QWidget *g : screen->findChildren<QWidget *>("employeeGroup"))
            if (g->property("staffName").toString() == name) return g;
        return nullptr;
    };
    // Null while the group is closed or the list is being redrawn, so a result should not be kept
    // across a wait.
    auto rowOf = [&](const QString &id) -> QWidget * {
        for (QWidget *r : screen->findChildren<QWidget *>("shiftRowCompact"))
            if (r->property("shiftId").toString() == id) return r;
        return nullptr;
    };
    // The history may be drawn again (its live channel, its minute) between a look and a tap:
    // each try looks the group up afresh and opens it only while the row is not shown.
    auto showRow = [&](const QString &id) -> bool {
        const QString name = id == junk ? QStringLiteral("Phục Vụ Lan") : QStringLiteral("Thu Ngân Mai");
        return QTest::qWaitFor([&] {
            if (rowOf(id)) return true;
            QWidget *group = groupOf(name);
            QWidget *header = group ? group->findChild<QWidget *>("employeeGroupHeader") : nullptr;
            // A tap on the header opens a closed group and would close an open one, so it is
            // reached only when the row was not found just before.
            if (header) tap(header);
            settle();
            return rowOf(id) != nullptr;
        }, kWait);
    };
    // Opens a shift's dialog the way a manager does, by its row. It returns null if the row or the
    // dialog does not come in time; being a lambda with a result, it cannot use QVERIFY, so the
    // callers check.
    auto audit = [&](const QString &id) -> QWidget * {
        if (!showRow(id)) return nullptr;
        tap(rowOf(id));
        if (!QTest::qWaitFor([&] { return layer(window(), "photoAuditDialog") != nullptr; }, kWait)) return nullptr;
        return layer(window(), "photoAuditDialog");
    };

    // Overtime waits for approval; the dialog shows where the shift was made.
    QWidget *dialog = audit(overtime);
    QVERIFY(dialog);
    // Its selfie's address gives no picture: the box says so.
    auto *photo = dialog->findChild<NetworkImage *>("auditPhoto");
    QVERIFY(photo);
    // insertShift gives the picture an address that yields no image, and loading it takes a moment
    // to fail.
    QTRY_VERIFY_WITH_TIMEOUT(photo->state() == NetworkImage::State::Broken, kWait);
    QCOMPARE(photo->brokenText(), QStringLiteral("Không tải được ảnh"));
    QVERIFY(buttonIn(dialog, "auditApproveOt"));
    // The two decisions are kept apart: this shift can be approved but not overridden.
    QVERIFY(!buttonIn(dialog, "auditOverride"));
    QCOMPARE(labelNamed(dialog, "auditDistanceValue")->text(), QStringLiteral("✓ Chuẩn vị trí quán (cách 0m)"));
    QVERIFY(!saveScreen(window(), "chamcong_audit_manager").isEmpty());
    PRESS(buttonIn(dialog, "auditApproveOt"));
    QTRY_VERIFY_WITH_TIMEOUT(layer(window(), "approveOtDialog"), kWait);
    QLineEdit *reason = layer(window(), "approveOtDialog")->findChild<LabeledTextField *>("reasonField")->lineEdit();
    QCOMPARE(reason->text(), QStringLiteral("Đông khách cuối ngày"));
    // A reason is filled in beforehand. It is removed to see what an empty one does.
    reason->clear();
    PRESS(buttonIn(layer(window(), "approveOtDialog"), "confirmReason"));
    // A step that must not happen cannot be waited for, so the queue is emptied once and the
    // dialog has to be there still.
    settle();
    QVERIFY(layer(window(), "approveOtDialog"));  // a blank reason does nothing
    type(reason, QStringLiteral("Tiệc cưới"));
    PRESS(buttonIn(layer(window(), "approveOtDialog"), "confirmReason"));
    QTRY_COMPARE_WITH_TIMEOUT(snackText(window()), QStringLiteral("✅ Đã duyệt OT & ghi nhật ký hệ thống"), kWait);
    // Joined into one text so that one comparison covers three columns. In SQL a NULL in one of
    // them makes the whole text NULL, so a missing value fails too.
    QCOMPARE(m_db->exec("SELECT is_ot_approved::text || '|' || ot_reason || '|' || ot_approved_by FROM staff_shifts WHERE id = $1", {overtime})
                 .scalar()
                 .toString(),
             QStringLiteral("true|Tiệc cưới|Chủ Hoa"));

    // A forgotten clock-out is confirmed.
    QTRY_VERIFY_WITH_TIMEOUT(rowOf(forgotten) || groupOf("Thu Ngân Mai"), kWait);
    dialog = audit(forgotten);
    QVERIFY(dialog);
    PRESS(buttonIn(dialog, "auditOverride"));
    QTRY_VERIFY_WITH_TIMEOUT(layer(window(), "overrideShiftDialog"), kWait);
    // Confirmed with the reason that is filled in already; the empty one was tried above.
    PRESS(buttonIn(layer(window(), "overrideShiftDialog"), "confirmReason"));
    QTRY_COMPARE_WITH_TIMEOUT(snackText(window()), QStringLiteral("🛡️ Đã xác nhận điều chỉnh và ghi nhật ký hệ thống"), kWait);
    QCOMPARE(m_db->exec("SELECT is_manager_overridden::text FROM staff_shifts WHERE id = $1", {forgotten}).scalar().toString(),
             QStringLiteral("true"));

    // A correction the back end does not keep is shown in red, with no success text. The list
    // reloads after each decision, and a later decision's reload replaces an earlier one still on
    // its way: the shift is opened once the list holds its approval.
    QVERIFY(QTest::qWaitFor([&] {
        // Asks the container for its list instead of the widgets. No list yet, or a list without
        // the shift, counts as not ready.
        const auto &shifts = m_owner->container().read(myShiftsProvider);
        if (!shifts.hasValue()) return false;
        for (const ShiftRecord &s : shifts.value())
            if (s.id == overtime) return s.isOtApproved;
        return false;
    }, kWait));
    settle();
    dialog = audit(overtime);
    QVERIFY(dialog);
    QVERIFY(!buttonIn(dialog, "auditApproveOt"));  // approved already
    QTRY_VERIFY_WITH_TIMEOUT(rowOf(forgotten), kWait);
    QWidget *again = nullptr;
    // Closed first, because audit() looks for a dialog of the same name and would find this one
    // instead of the next.
    PRESS(buttonIn(dialog, "auditDone"));
    QTRY_VERIFY_WITH_TIMEOUT(!layer(window(), "photoAuditDialog"), kWait);
    again = audit(forgotten);
    QVERIFY(again);
    PRESS(buttonIn(again, "auditOverride"));
    QTRY_VERIFY_WITH_TIMEOUT(layer(window(), "overrideShiftDialog"), kWait);
    // The row is deleted behind the open dialog. The correction then finds no row to change, and
    // the manager must not be told that it was saved.
    QVERIFY(m_db->exec("DELETE FROM staff_shifts WHERE id = $1", {forgotten}).ok);
    PRESS(buttonIn(layer(window(), "overrideShiftDialog"), "confirmReason"));
    QTRY_COMPARE_WITH_TIMEOUT(snackText(window()), QStringLiteral("Không lưu được thay đổi. Vui lòng thử lại."), kWait);
    QCOMPARE(SnackBar::current(window())->kind(), SnackBar::Kind::Error);
    QVERIFY(!saveScreen(window(), "chamcong_audit_refused").isEmpty());

    // The junk shift goes to another member, then away.
    QTRY_VERIFY_WITH_TIMEOUT(!rowOf(forgotten) && groupOf("Phục Vụ Lan"), kWait);
    dialog = audit(junk);
    QVERIFY(dialog);
    PRESS(buttonIn(dialog, "auditReassign"));
    QTRY_VERIFY_WITH_TIMEOUT(layer(window(), "reassignSheet"), kWait);
    QWidget *sheet = layer(window(), "reassignSheet");
    QWidget *pick = nullptr;
    // Chosen by user id, not by its place in the sheet, so the order of the members does not
    // matter.
    for (QWidget *r : sheet->findChildren<QWidget *>("reassignRow"))
        if (r->property("userId").toString() == m_cashierAccount.id) pick = r;
    QVERIFY(!saveScreen(window(), "chamcong_reassign_sheet").isEmpty());
    PRESS(pick);
    QTRY_VERIFY_WITH_TIMEOUT(snackText(window()).startsWith(QStringLiteral("✅ Đã gán ca cho nhân viên ")), kWait);
    // Reads the owner of the shift from the table; the message names the employee but does not
    // show what was stored.
    QCOMPARE(m_db->exec("SELECT user_id::text FROM staff_shifts WHERE id = $1", {junk}).scalar().toString(), m_cashierAccount.id);

    QTRY_VERIFY_WITH_TIMEOUT(groupOf("Phục Vụ Lan") || rowOf(junk), kWait);
    dialog = audit(junk);
    QVERIFY(dialog);
    PRESS(buttonIn(dialog, "auditDelete"));
    QTRY_VERIFY_WITH_TIMEOUT(layer(window(), "deleteShiftDialog"), kWait);
    QVERIFY(allText(layer(window(), "deleteShiftDialog")).contains(QStringLiteral("Bạn có chắc muốn xoá ca làm việc của \"")));
    // The shift goes away at this button, in the question, and not at the first press in the
    // dialog.
    PRESS(buttonIn(layer(window(), "deleteShiftDialog"), QStringLiteral("Xoá")));
    QTRY_COMPARE_WITH_TIMEOUT(snackText(window()), QStringLiteral("✅ Đã xoá ca làm việc"), kWait);
    // Counts by id, so the other shifts in the table do not matter.
    QCOMPARE(m_db->exec("SELECT count(*) FROM staff_shifts WHERE id = $1", {junk}).scalar().toInt(), 0);
}

void TestChamCongScreenBackend::aManagerNavigatesPeriodsAndThePanelFollowsTheWidth() {
    // Eight hours long and begun eight days ago: outside the day the view opens on, so the list
    // there is empty while there is still something to find further back.
    QVERIFY(!insertShift(m_cashierAccount.id, "8 days", "7 days 16 hours").isEmpty());
    // 701 px is the first width with the side panel and 700 the last one without it. The pair pins
    // the limit to the pixel.
    ChamCongScreen *screen = openScreen(*m_owner, 701, 800);
    QVERIFY(screen);
    QTRY_VERIFY_WITH_TIMEOUT(screen->showsManagerView() && labelNamed(screen, "emptyShiftsText"), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(screen->hasRightPanel(), kWait);
    // The total is 1 while the day's list is empty, so the panel counts over more than the day
    // shown.
    QTRY_COMPARE_WITH_TIMEOUT(labelNamed(screen, "panelTotal") ? labelNamed(screen, "panelTotal")->text() : QString(), QStringLiteral("1"), kWait);
    QVERIFY(!saveScreen(window(), "chamcong_manager_701").isEmpty());
    // The open window is resized, not built again: the panel has to follow while the screen is in
    // use.
    m_nav->resize(700, 800);
    QTRY_VERIFY_WITH_TIMEOUT(!screen->hasRightPanel(), kWait);
    QVERIFY(!saveScreen(window(), "chamcong_manager_700").isEmpty());

    PRESS(screen->findChild<QPushButton *>("mgrMode1"));
    QTRY_COMPARE_WITH_TIMEOUT(screen->periodMode(), 1, kWait);
    // Taken from the screen and not worked out here. The steps below are measured from it.
    const QDate monday = screen->shownMonday();
    QCOMPARE(monday.dayOfWeek(), 1);
    QPushButton *label = screen->findChild<QPushButton *>("navLabel");
    QCOMPARE(label->text(), QStringLiteral("📅 ") + attendance::weekLabel(monday));
    QCOMPARE(labelNamed(screen, "emptyShiftsText")->text(), QStringLiteral("Không có ca trong tuần này"));
    // The current week cannot be left forward before its Sunday.
    QCOMPARE(screen->findChild<QPushButton *>("navNext")->isEnabled(), Clock::nowLocal().date().dayOfWeek() == 7);
    // An arrow that can step is white with a soft shadow and shrinks under the finger.
    QVERIFY(screen->findChild<QPushButton *>("navPrev")->graphicsEffect());
    QVERIFY(qobject_cast<PressShrinkButton *>(screen->findChild<QPushButton *>("navPrev")));
    PRESS(screen->findChild<QPushButton *>("navPrev"));
    QTRY_COMPARE_WITH_TIMEOUT(screen->shownMonday(), monday.addDays(-7), kWait);
    // One week back there is a later week to go to, so the arrow works again.
    QVERIFY(screen->findChild<QPushButton *>("navNext")->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(screen->findChild<QWidget *>("employeeGroup"), kWait);
    // The earlier week's label came in from the left and stands in place.
    QTRY_VERIFY(!screen->findChild<QWidget *>("navLabel")->graphicsEffect());
    QCOMPARE(screen->findChild<QWidget *>("navLabel")->x(), 0);
    QVERIFY(!saveScreen(window(), "chamcong_manager_last_week").isEmpty());

    PRESS(screen->findChild<QPushButton *>("mgrMode2"));
    QTRY_COMPARE_WITH_TIMEOUT(screen->periodMode(), 2, kWait);
    const QDate month = screen->shownMonth();
    QCOMPARE(screen->findChild<QPushButton *>("navLabel")->text(), QStringLiteral("📅 ") + chamcong::monthLabel(month));
    // There is no later month to go to from the one shown first.
    QVERIFY(!screen->findChild<QPushButton *>("navNext")->isEnabled());
    PRESS(screen->findChild<QPushButton *>("navPrev"));
    QTRY_COMPARE_WITH_TIMEOUT(screen->shownMonth(), month.addMonths(-1), kWait);
    // Back to the week: the week shown before stays.
    PRESS(screen->findChild<QPushButton *>("mgrMode1"));
    QTRY_COMPARE_WITH_TIMEOUT(screen->periodMode(), 1, kWait);
    QCOMPARE(screen->shownMonday(), monday.addDays(-7));

    PRESS(screen->findChild<QPushButton *>("navLabel"));
    QTRY_VERIFY_WITH_TIMEOUT(layer(window(), "datePicker"), kWait);
    auto *calendar = layer(window(), "datePicker")->findChild<QCalendarWidget *>("datePickerCalendar");
    // Two days after a Monday is a Wednesday, and the view has to go to the Monday of that week. A
    // picker that took the chosen day itself as the start of the week would fail here.
    calendar->setSelectedDate(monday.addDays(2));
    PRESS(buttonIn(layer(window(), "datePicker"), QStringLiteral("Chọn")));
    // From one week back the picker returns to the week the view started with, so it can move
    // forward as well as back.
    QTRY_COMPARE_WITH_TIMEOUT(screen->shownMonday(), monday, kWait);
}

// Makes the QApplication that the widgets need and runs the private slots in the order they are
// declared. The include after it brings in the meta-object code, which a Q_OBJECT class declared
// in a .cpp file needs.
QTEST_MAIN(TestChamCongScreenBackend)
#include "test_chamcong_screen_backend.moc"
