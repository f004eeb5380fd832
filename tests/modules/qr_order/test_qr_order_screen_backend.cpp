// The channel administration against the local back end as an owner uses it: no channels yet,
// "Tại bàn" switched on, its code read back off the screen and its poster, copy and open; a
// channel locked by a guest flood renewed; the ordering domain saved and reset; the counter's
// account saved and read by the review sheet's settings. Then what the back end refuses to a
// manager and a cashier, and a save whose fresh read of the settings fails.
#include <QApplication>
#include <QAbstractButton>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QScrollArea>
#include <QUuid>
#include <QVBoxLayout>
#include <QtTest>

#include "core/providers/container/provider_container.h"
#include "core/providers/container/provider_scope.h"
#include "core/services/installation_settings.h"
#include "core/services/ordering_address.h"
#include "core/services/qt_http_client.h"
#include "core/services/supabase_client.h"
#include "core/services/app_services.h"
#include "core/providers/session_provider.h"
#include "core/services/user_auth_service.h"
#include "core/storage/in_memory_credential_store.h"
#include "core/storage/in_memory_preferences.h"
#include "modules/qr_order/screens/customer_qr_order_screen.h"
#include "modules/qr_order/models/guest_link.h"
#include "modules/qr_order/screens/tabs/qr_channel_card.h"
#include "modules/qr_order/models/qr_order_payload.h"
#include "modules/qr_order/providers/qr_order_providers.h"
#include "modules/qr_order/repository/qr_order_repository.h"
#include "modules/qr_order/screens/qr_order_screen.h"
#include "modules/qr_order/screens/qr_poster_print_screen.h"
#include "modules/qr_order/screens/tabs/qr_settings_tab.h"
#include "modules/qr_order/widgets/qr_staff_queue.h"
#include "modules/qr_order/services/qr_url_builder.h"
#include "platform/app_lifecycle.h"
#include "platform/launch_arguments.h"
#include "shared/widgets/app_navigator.h"
#include "shared/widgets/snack_bar.h"
#include "tests/support/widgets/press.h"
#include "tests/modules/bill_printer/rendered_pdf.h"
#include "tests/support/backend/backend_fixture.h"
#include "tests/support/http/task_outcome.h"
#include "tests/support/pg/pg_claims.h"
#include "tests/support/pg/pg_fixture.h"
#include "tests/support/pg/pg_session.h"
#include "shared/widgets/button_spinner.h"
#include "tests/support/printer/qr_reader.h"
#include "tests/support/widgets/save_screen.h"
#include "tests/support/steps/step_chain.h"

namespace {

// The same string names the channel's type column in qr_channels and the screen's card, so a test
// can compare the stored row with what that card shows.
const QString kTable = QStringLiteral("TABLE_SHARED");
const QString kCounter = QStringLiteral("COUNTER_TAKEAWAY");
const QString kSettingsPath = QStringLiteral("/rest/v1/app_settings");

// Runs the event loop until the task reports done, for at most 15 seconds. False means it ran out
// of time, and the outcome's value must then be left alone, which is why callers test this first
// in their conditions.
bool await(const auto &outcome) { return QTest::qWaitFor([&] { return outcome->done; }, 15000); }

// The device's transport to the back end; on cue it fails the reads of the settings table as a
// lost connection does, and it counts the writes to it.
class CuedHttp : public HttpClient {
public:
    // Looked at on each request, so a test can let the screen load normally and turn the failure
    // on just before a save.
    bool failSettingsReads = false;
    // Counts each non-GET request to the settings path before it is passed on, so a write that the
    // back end then refuses is counted too.
    int settingsWrites = 0;
    // Compares the end of the URL's path, so a prefix in the base URL does not matter and the
    // query string plays no part. Whatever is not a cued settings read goes to the real client.
    QCoro::Task<HttpResponse> send(HttpRequest request) override {
        const bool settings = request.url.path().endsWith(kSettingsPath);
        if (settings && request.method == "GET" && failSettingsReads) return refuse(request.url);
        if (settings && request.method != "GET") ++settingsWrites;
        return m_inner->send(std::move(request));
    }

private:
    // A coroutine, so the exception is kept in the task and reaches the caller when it awaits the
    // answer, as a dropped connection would, instead of leaving send() itself. The co_return after
    // the throw is never reached, but it is what makes the function a coroutine. The URL is taken
    // by value so that the frame owns it.
    static QCoro::Task<HttpResponse> refuse(QUrl url) {
        throw HttpClientException(QStringLiteral("Connection refused"), url);
        co_return HttpResponse{};
    }
    HttpClientPtr m_inner = std::make_shared<QtHttpClient>();
};

// One signed-in device whose window is the navigator the screens push onto.
struct Device {
    // Shared between the services and the test: start() hands the same object to AppServices, and
    // a test goes on setting its flags while the screens are using it.
    std::shared_ptr<CuedHttp> http = std::make_shared<CuedHttp>();
    std::unique_ptr<AppServices> services;
    std::unique_ptr<ProviderContainer> container;
    std::unique_ptr<AppNavigator> window;

    // Signs the account in and builds the window. Returns an empty string on success and otherwise
    // a short reason, so tests compare the result with QString() and a failure prints the cause.
    QString start(const BackendFixture &backend, const PgFixture::Account &who) {
        InstallationSettings::Values values;
        values.makerBaseUrl = backend.baseUrl();
        values.anonKey = backend.anonKey();
        AppServices::Parts parts;
        parts.settings = InstallationSettings(values);
        // The preferences and credentials are new objects for each device, so a sign-in in one
        // test is not carried into the next as a saved session.
        parts.preferences = std::make_shared<InMemoryPreferences>();
        parts.credentials = std::make_shared<InMemoryCredentialStore>();
        parts.backendHttp = http;
        services = std::make_unique<AppServices>(std::move(parts));
        services->initialize();
        container = std::make_unique<ProviderContainer>();
        installAppServices(*container, *services);
        auto login = startTask(services->userAuth().login(who.phone, who.password));
        // Three separate failures end up here: no answer in time, a task that threw, and an answer
        // that says the login did not succeed. The order matters, since the value is read only
        // after the first two are ruled out.
        if (!await(login) || login->error || !login->value->success) return QStringLiteral("sign-in refused");
        auto session = startTask(services->userAuth().getCurrentSession());
        // The task's value is itself optional: the outer dereference reaches the answer, the inner
        // one asks whether there is a session in it. The same pair of dereferences is needed below
        // to pass the session on.
        if (!await(session) || session->error || !*session->value) return QStringLiteral("no session");
        // Set before any screen is made, because the screens and the role check work from this
        // container.
        container->notifier(sessionProvider).setSession(**session->value);
        window = std::make_unique<AppNavigator>();
        window->resize(440, 900);
        ProviderScope::attach(window.get(), *container);
        window->show();
        return {};
    }
    // Pushes a new screen and waits until it has finished loading; null means it was still loading
    // after 15 seconds. Finished does not mean succeeded, since loadError() reports that
    // separately. The caller must not delete the screen: it goes away when its page is left, as
    // the back tests check.
    QrOrderScreen *openScreen() {
        auto *screen = new QrOrderScreen(*container);
        window->pushPage(screen, QStringLiteral("/qr_order"));
        if (!QTest::qWaitFor([screen] { return !screen->isLoading(); }, 15000)) return nullptr;
        return screen;
    }
    // The screens in the window hold a reference to the container, and the container was filled
    // from the services, so each goes before what it depends on. Spelled out here, the order holds
    // even if the members are rearranged.
    ~Device() {
        window.reset();
        container.reset();
        services.reset();
    }
};

// Finds the first child of that name and type that would be visible if root were shown, passing
// over widgets marked with the "stale" property. A null root gives null, so calls can be chained
// with press(), which answers false for null. Controls inside a collapsed section are not found
// until the section is expanded.
template <class W>
W *shownChild(QWidget *root, const QString &name) {
    if (!root) return nullptr;
    for (W *w : root->findChildren<W *>(name))
        if (w->isVisibleTo(root) && !w->property("stale").toBool()) return w;
    return nullptr;
}

// A card redraws into a new body; the old one is deleted later.
template <class W>
W *inCard(QrOrderScreen *screen, const QString &type, const QString &name) {
    // Carries out pending deleteLater() calls now, so the search does not meet a control of the
    // card's old body. A pointer from an earlier call may dangle after this, which is why the
    // tests look a control up again each time they need it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return shownChild<W>(screen->card(type), name);
}

// True says that a click was delivered to the middle of an enabled widget, not that it had any
// effect; the test has to check the effect itself. A missing or disabled widget gives false and so
// fails the surrounding QVERIFY.
bool press(QWidget *w) {
    if (!w || !w->isEnabled()) return false;
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
    return true;
}

// Empty when no bar is showing, so the tests can poll it until the expected message appears.
QString snackText(QWidget *w) {
    SnackBar *bar = SnackBar::current(w);
    return bar ? bar->text() : QString();
}

// What a person types over a field's whole text.
void retype(QLineEdit *w, const QString &text) {
    // Goes through key events and not setText(), because setText() does not emit textEdited and
    // would pass by whatever the form does as a person types. Backspace on the selection empties
    // the field first, so an old value is not mixed with the new one.
    w->setFocus();
    w->selectAll();
    QTest::keyClick(w, Qt::Key_Backspace);
    typeText(w, text);
}

// Stands in for the browser. QDesktopServices calls the handler's slot by name through the
// meta-object, so the class needs Q_OBJECT and the slot must take a QUrl.
class LinkRecorder : public QObject {
    Q_OBJECT
public:
    // Keeps each opened URL in order, so a link opened twice by one click would fail the
    // comparison with a single-element list.
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl &url) { opened << url; }
};

}  // namespace

// Qt Test runs the slots in the order they are declared, and they share one store and one
// database. The first test needs a store without channels, so it has to stay ahead of those that
// create one. Tests that need the table channel call ensureTableChannel(), and the last one relies
// on settings saved by an earlier step.
class TestQrOrderScreenBackend : public QObject {
    Q_OBJECT

    std::unique_ptr<BackendFixture> m_backend;
    // A direct database session beside the application. The tests read stored rows through it, so
    // what a screen claims is checked against the data and not against the application's own
    // reading of it.
    std::unique_ptr<PgSession> m_db;
    // The guest's side: a client that is given the anon key and on which no test signs in. The
    // repository keeps working through it, so the client has to outlive m_guest.
    std::unique_ptr<SupabaseClient> m_guestClient;
    std::unique_ptr<QrOrderRepository> m_guest;
    PgFixture::Account m_owner, m_manager, m_cashier;
    QString m_store, m_dish, m_table;

    // Whether `who` stored a transfer account of their own through the repository, around the
    // screen; none when the answer did not come.
    std::optional<bool> savedTransferAccount(Device &who, const QString &number, const QString &holder) {
        // Uses the device's own signed-in client, so the back end judges the write by that
        // account's role even where the screen offers no button for it.
        QrOrderRepository repo(*who.services->client(), [this] { return m_store; });
        QrOrderSettingsModel mine;
        mine.transferAccountNo = number;
        mine.transferAccountName = holder;
        auto upsert = startTask(repo.saveSettings(mine));
        // No answer becomes nullopt and a refusal becomes false. Tests expect
        // std::optional(false), so a timeout cannot pass as a refusal.
        if (!await(upsert) || !upsert->value) return std::nullopt;
        return *upsert->value;
    }
    // Reads the settings as one whole object, so a before and after comparison notices a change in
    // any field. A value that is empty or not JSON gives an empty object.
    QJsonObject storedSettings() const {
        const QString value = m_db->exec("SELECT value FROM app_settings WHERE store_id = $1 AND key = 'qr_order_settings'",
                                         {m_store}).scalar().toString();
        return QJsonDocument::fromJson(value.toUtf8()).object();
    }
    // The whole row as JSON, empty when the channel does not exist. A NULL column arrives as a
    // JSON null, so isNull() on "locked_at" means the row is there and not locked; with no row the
    // value is undefined and isNull() is false.
    QJsonObject channelRow(const QString &type) const {
        return m_db->exec("SELECT to_jsonb(c) FROM qr_channels c WHERE store_id = $1 AND type = $2", {m_store, type}).object();
    }
    // Places one order of a single dish as a guest at the table. The result is an empty object if
    // no answer came or the task failed; otherwise it holds success and an error code that is
    // empty when there is none, and request_id only if the answer carried data.
    QJsonObject guestSubmit(const QString &code) {
        const QJsonArray items{QJsonObject{{"product_id", m_dish}, {"quantity", 1}}};
        const QString hash = QrOrderPayload::computeCanonicalPayloadHash(code, items, m_table);
        // A new id for each call makes every submission an order of its own and not a repeat of
        // the last. The hash above is computed from the same code, items and table that are sent
        // here, and they have to stay in step.
        auto sent = startTask(m_guest->submitQrOrder(code, QUuid::createUuid().toString(QUuid::WithoutBraces), items, hash,
                                                     m_table, std::nullopt));
        if (!await(sent) || sent->error) return {};
        QJsonObject out{{"success", sent->value->success}, {"error_code", sent->value->errorCode.value_or(QString())}};
        if (sent->value->data) out.insert("request_id", sent->value->data->value("request_id"));
        return out;
    }
    // The channel switched on as the screen does it, for tests that start with one.
    void ensureTableChannel() {
        // An existing row is left as it is, whether active, switched off or locked; this does not
        // bring a channel back to a known state.
        if (!channelRow(kTable).isEmpty()) return;
        m_db->rpcAs("authenticated", PgClaims::store(m_owner.id, m_store), "manage_qr_channel_v4",
                    {{"p_store_id", m_store}, {"p_type", kTable}, {"p_is_active", true}, {"p_payment_mode", "CASHIER_CONFIRM"}});
    }

private Q_SLOTS:
    void initTestCase() {
        loadTestFonts();
        installTheme();
        m_backend = std::make_unique<BackendFixture>();
        // When a check in initTestCase fails, Qt Test runs none of the test slots, so a back end
        // that did not start shows up as one clear error.
        QVERIFY2(m_backend->isReady(), qPrintable(m_backend->error()));
        m_db = std::make_unique<PgSession>(m_backend->conninfo());
        PgFixture fixture(*m_db);
        m_owner = fixture.account(QStringLiteral("Chủ Hạnh"));
        m_manager = fixture.account(QStringLiteral("Quản lý Tuấn"));
        m_cashier = fixture.account(QStringLiteral("Thu ngân Mai"));
        const PgFixture::Store store = fixture.store(m_owner, QStringLiteral("Quán cô Hạnh"));
        QVERIFY(store.ok());
        QVERIFY(fixture.addMember(store, m_manager, QStringLiteral("manager")));
        QVERIFY(fixture.addMember(store, m_cashier, QStringLiteral("cashier")));
        m_store = store.id;
        // An UPDATE and not an INSERT: it counts on the settings row already being there for the
        // new store.
        QVERIFY(m_db->exec("UPDATE app_settings SET value = '[\"pos\",\"ban\",\"qr_order\"]' WHERE store_id = $1 AND key = 'module_config_v2'",
                           {m_store}).ok);
        // The id is returned as text because it goes into JSON bodies and query parameters. The
        // guest's menu page is later recognised by this dish's name.
        m_dish = m_db->exec("INSERT INTO products (store_id, name, sell_price, category) VALUES ($1, 'Cơm tấm sườn', 55000, 'Món ăn') "
                            "RETURNING id::text", {m_store}).scalar().toString();
        m_table = m_db->exec("INSERT INTO ban_dining_tables (store_id, name) VALUES ($1, 'Bàn 5') RETURNING id::text",
                             {m_store}).scalar().toString();
        // The guest's client is given the address with /supabase added, while the devices are
        // given the bare base URL.
        m_guestClient = std::make_unique<SupabaseClient>(m_backend->baseUrl() + QStringLiteral("/supabase"), m_backend->anonKey(),
                                                         std::make_shared<QtHttpClient>());
        m_guest = std::make_unique<QrOrderRepository>(*m_guestClient);
        // Code that asks for the application's state sees it in the foreground for the whole run,
        // whatever the test machine does with the windows. cleanupTestCase takes the source away
        // again.
        AppLifecycle::setSourceForTests([] { return AppLifecycleState::Resumed; });
    }
    void cleanupTestCase() {
        AppLifecycle::setSourceForTests({});
        // The repository refers to the client, and both the client and the database session talk
        // to the back end, so the back end goes last.
        m_guest.reset();
        m_guestClient.reset();
        m_db.reset();
        m_backend.reset();
    }

    // Follows the channel from its first switch to a guest's menu. Both cards must start without a
    // channel, so no earlier test may create one.
    void anOwnerSwitchesTheTableChannelOnAndPrintsItsPoster() {
        Device owner;
        QCOMPARE(owner.start(*m_backend, m_owner), QString());
        QrOrderScreen *screen = owner.openScreen();
        QVERIFY(screen);
        QVERIFY(!screen->loadError());
        for (const QString &type : {kTable, kCounter}) {
            QCOMPARE(inCard<QLabel>(screen, type, "reasonText")->text(), QStringLiteral("Kênh chưa được bật. Gạt công tắc để tạo mã QR."));
            QVERIFY(!inCard<QAbstractButton>(screen, type, "channelSwitch")->isChecked());
            for (const char *button : {"copyButton", "openButton", "printButton"})
                QVERIFY(!inCard<QPushButton>(screen, type, button)->isEnabled());
        }
        saveScreen(owner.window.get(), QStringLiteral("qr_admin_no_channels"));

        QVERIFY(press(inCard<QAbstractButton>(screen, kTable, "channelSwitch")));
        // Waits for the channel to arrive and for the request to end. Checking one alone could
        // catch the screen between the answer and its redraw.
        QTRY_VERIFY_WITH_TIMEOUT(screen->channel(kTable) && !screen->isBusy(kTable), 15000);
        const QJsonObject row = channelRow(kTable);
        QCOMPARE(row.value("payment_mode").toString(), QStringLiteral("CASHIER_CONFIRM"));
        QVERIFY(row.value("is_active").toBool());
        // Switching one type on must not create a row for the other.
        QVERIFY(channelRow(kCounter).isEmpty());
        const QString code = row.value("channel_code").toString();
        // The expected link is built from the code in the database, not from the screen's copy.
        // The empty second argument means no custom domain, so the installed address is used.
        const QString link = *QrUrlBuilder::build(code, QString(), OrderingAddress::installed());
        QCOMPARE(screen->channel(kTable)->channelCode, code);
        QCOMPARE(inCard<QLabel>(screen, kTable, "linkText")->text(), link);
        // The picture on the card is decoded, so the test proves what a phone would read and that
        // there is exactly one code in it.
        QCOMPARE(readQrCodes(inCard<QLabel>(screen, kTable, "qrImage")->pixmap().toImage()), QStringList{link});
        QVERIFY(inCard<QAbstractButton>(screen, kTable, "channelSwitch")->isChecked());
        saveScreen(owner.window.get(), QStringLiteral("qr_admin_table_on"));

        // Cleared first, so a link left on the clipboard from before cannot make the check pass.
        QGuiApplication::clipboard()->clear();
        QVERIFY(press(inCard<QPushButton>(screen, kTable, "copyButton")));
        QCOMPARE(QGuiApplication::clipboard()->text(), link);
        QCOMPARE(snackText(owner.window.get()), QStringLiteral("Đã sao chép link."));

        LinkRecorder browser;
        // While the handler is set, https links go to the recorder and no browser starts. It is
        // removed straight after the click, before the recorder goes out of scope, so the page has
        // to open the link within the click itself.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &browser, "open");
        QVERIFY(press(inCard<QPushButton>(screen, kTable, "openButton")));
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QCOMPARE(browser.opened, QList<QUrl>{QUrl(link)});

        // The poster of that link, printed to a PDF file: its QR reads back as the link.
        QVERIFY(press(inCard<QPushButton>(screen, kTable, "printButton")));
        // The cast gives null if the button led to any other page.
        auto *poster = qobject_cast<QrPosterPrintScreen *>(owner.window->currentWidget());
        QVERIFY(poster);
        // Both conditions are needed: a build that ended without producing a file would leave the
        // PDF empty and time out here.
        QTRY_VERIFY_WITH_TIMEOUT(!poster->isBuilding() && !poster->pdf().isEmpty(), 20000);
        QCOMPARE(poster->jobName(), QStringLiteral("qr-table.pdf"));
        // The folder can be set through the environment; the default is relative to the directory
        // the test is run from.
        const QString dir = qEnvironmentVariable("MELVORA_SCREENS_DIR", QStringLiteral("build/screens"));
        QDir().mkpath(dir);
        QFile file(QDir(dir).filePath(poster->jobName()));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(poster->pdf());
        file.close();
        // The file is closed and read back, so the checks below look at the bytes on disk and not
        // at those still in memory.
        QVERIFY(file.open(QIODevice::ReadOnly));
        const RenderedPdf printed(file.readAll());
        QVERIFY(std::abs(printed.pageSize().width() - 419.5276) < 1);
        QCOMPARE(printed.qrCodes(), QStringList{link});
        // The store was created as "Quán cô Hạnh", and the poster prints the name in capitals.
        // simplified() folds line breaks and runs of spaces into one space, so a name wrapped over
        // two lines still matches.
        QVERIFY(printed.text().simplified().contains(QStringLiteral("QUÁN CÔ HẠNH")));
        saveScreen(owner.window.get(), QStringLiteral("qr_admin_poster"));
        // The poster page goes back to the screen by its arrow, the keys and the mouse's back button.
        QToolButton *posterBack = poster->findChild<QToolButton *>("appBarBack");
        QVERIFY(posterBack && posterBack->isVisible());
        QCOMPARE(posterBack->toolTip(), QString("Quay lại"));
        // Keyboard focus needs an active window, and the key presses below go to the focused
        // widget.
        QVERIFY(QTest::qWaitForWindowActive(owner.window.get()));
        PRESS(posterBack);
        QVERIFY(QTest::qWaitFor([&] { return owner.window->currentRouteName() == QLatin1String("/qr_order"); }, 3000));
        // Opens the poster three more times and leaves it differently each time: 0 is Escape, 1 is
        // Alt+Left, 2 is the mouse's back button over the preview.
        for (int way = 0; way < 3; ++way) {
            QVERIFY(press(inCard<QPushButton>(screen, kTable, "printButton")));
            QCOMPARE(owner.window->currentRouteName(), QString("/qr_poster"));
            // Becomes null when the page is destroyed, which the end of each round waits for:
            // leaving the poster must delete it and not just hide it.
            QPointer<QWidget> again = owner.window->currentWidget();
            settlePendingEvents();
            QWidget *focused = QApplication::focusWidget();
            // If the focus had stayed on the page underneath, the key would be sent there and the
            // test would prove nothing about the poster.
            QVERIFY2(focused && (focused == again || again->isAncestorOf(focused)), "the poster has no keyboard focus");
            if (way == 0) QTest::keyClick(focused, Qt::Key_Escape);
            else if (way == 1) QTest::keyClick(focused, Qt::Key_Left, Qt::AltModifier);
            else QTest::mouseClick(again->findChild<QWidget *>("posterPreview"), Qt::BackButton);
            QVERIFY(QTest::qWaitFor([&] { return owner.window->currentRouteName() == QLatin1String("/qr_order"); }, 3000));
            QVERIFY(QTest::qWaitFor([&] { return !again; }, 3000));
        }

        // That link, given to the application at start, opens the store's menu.
        QCOMPARE(LaunchArguments::initialRoute({QStringLiteral("melvora-pos"), link}), link);
        const GuestLink::Page page = GuestLink::customerLaunchPage(link);
        QCOMPARE(page.kind, GuestLink::Page::Kind::CustomerOrder);
        QCOMPARE(page.code, code);
        // Declared before the page that uses it, so it is destroyed after the page.
        InMemoryPreferences guestPrefs;
        CustomerQrOrderScreen guestPage(page.code, *m_guestClient, guestPrefs);
        guestPage.resize(420, 800);
        guestPage.show();
        // The menu arrives from the back end after the page is shown, so the labels are searched
        // afresh on each try until one carries the dish added in initTestCase.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (QLabel *l : guestPage.findChildren<QLabel *>())
                    if (l->isVisibleTo(&guestPage) && l->text() == QStringLiteral("Cơm tấm sườn")) return true;
                return false;
            }(),
            15000);
    }

    // Locks the channel through real submissions, then renews it, and follows the effect on the
    // banner, the card, the waiting order and both codes.
    void aChannelLockedByAFloodIsRenewed() {
        ensureTableChannel();
        const QString oldCode = channelRow(kTable).value("channel_code").toString();
        // An ordinary order placed before the flood. Renewing the code must expire it, which is
        // checked near the end.
        const QString waiting = guestSubmit(oldCode).value("request_id").toString();
        QVERIFY(!waiting.isEmpty());
        // A guest flood: more orders a minute than the channel takes, three times over.
        QVERIFY(m_db->exec("UPDATE app_private.qr_limits SET max_hits = 2 WHERE bucket = 'qr_submit'").ok);
        // All submissions come from one machine, so the limit per address is raised out of the way
        // and the flood runs into the channel's own limit of 2.
        QVERIFY(m_db->exec("UPDATE app_private.qr_limits SET max_hits = 100 WHERE bucket = 'qr_submit_ip'").ok);
        // Stops as soon as the row is locked. The bound of 8 keeps the loop finite if the lock
        // does not come, and the reason checked below then fails.
        for (int i = 0; i < 8 && channelRow(kTable).value("locked_at").isNull(); ++i) guestSubmit(oldCode);
        // Both limits are set to 30 and 10 before the first check that can end the test, so a
        // failure here does not leave the small limit in force for later tests.
        m_db->exec("UPDATE app_private.qr_limits SET max_hits = 30 WHERE bucket = 'qr_submit'");
        m_db->exec("UPDATE app_private.qr_limits SET max_hits = 10 WHERE bucket = 'qr_submit_ip'");
        QCOMPARE(channelRow(kTable).value("locked_reason").toString(), QStringLiteral("RATE_LIMIT_ABUSE"));

        Device owner;
        QCOMPARE(owner.start(*m_backend, m_owner), QString());
        // The selling screen's top: the banner over the page's own content.
        auto *selling = new QWidget;
        auto *column = new QVBoxLayout(selling);
        auto *banner = new QrLockedBanner(*owner.container, selling);
        column->addWidget(banner);
        column->addStretch(1);
        owner.window->pushPage(selling, QStringLiteral("/pos"));
        // One channel and no more: only the table channel was flooded.
        QTRY_VERIFY_WITH_TIMEOUT(banner->isVisible() && banner->channels().size() == 1, 20000);
        saveScreen(owner.window.get(), QStringLiteral("qr_admin_locked_banner"));

        // The administration goes on top of the selling page, which stays below with its banner
        // until the pop at the end.
        QrOrderScreen *screen = owner.openScreen();
        QVERIFY(screen);
        QVERIFY(inCard<QFrame>(screen, kTable, "lockedBox"));
        QVERIFY(!inCard<QFrame>(screen, kCounter, "lockedBox"));
        // A locked channel cannot simply be switched off and on again; the card leaves renewing as
        // the way out.
        QVERIFY(!inCard<QAbstractButton>(screen, kTable, "channelSwitch")->isEnabled());
        saveScreen(owner.window.get(), QStringLiteral("qr_admin_locked_card"));

        // Cancelled: nothing is sent.
        QVERIFY(press(inCard<QPushButton>(screen, kTable, "renewButton")));
        QPushButton *cancel = nullptr;
        // The dialog is looked for under the window, not the card, and the assignment inside the
        // condition is retried until the button is there.
        QTRY_VERIFY((cancel = shownChild<QPushButton>(owner.window.get(), "rotateCancel")));
        saveScreen(owner.window.get(), QStringLiteral("qr_admin_rotate_dialog"));
        QVERIFY(press(cancel));
        QTRY_VERIFY(!shownChild<QPushButton>(owner.window.get(), "rotateCancel"));
        QCOMPARE(channelRow(kTable).value("channel_code").toString(), oldCode);

        QVERIFY(press(inCard<QPushButton>(screen, kTable, "renewButton")));
        QPushButton *confirm = nullptr;
        QTRY_VERIFY((confirm = shownChild<QPushButton>(owner.window.get(), "rotateConfirm")));
        QVERIFY(press(confirm));
        QTRY_COMPARE_WITH_TIMEOUT(snackText(owner.window.get()), QStringLiteral("Đã tạo mã QR mới. Hãy in lại và dán thay mã cũ."), 15000);
        // The message can show while the screen is still taking in the new channel, so the card is
        // read only after the busy state ends.
        QTRY_VERIFY(!screen->isBusy(kTable));
        const QJsonObject renewed = channelRow(kTable);
        const QString newCode = renewed.value("channel_code").toString();
        // The code must have changed and must also pass the check that guest links go through, or
        // the new poster would not open.
        QVERIFY(newCode != oldCode && GuestLink::isValidCode(newCode));
        QVERIFY(renewed.value("locked_at").isNull());
        QVERIFY(renewed.value("locked_reason").isNull());
        // Screen, lock box and picture must all have followed the database; a card still showing
        // the old QR would have the owner print a dead code.
        QCOMPARE(screen->channel(kTable)->channelCode, newCode);
        QVERIFY(!inCard<QFrame>(screen, kTable, "lockedBox"));
        QCOMPARE(readQrCodes(inCard<QLabel>(screen, kTable, "qrImage")->pixmap().toImage()),
                 QStringList{*QrUrlBuilder::build(newCode, QString(), OrderingAddress::installed())});
        QCOMPARE(m_db->exec("SELECT status FROM qr_requests WHERE id = $1", {waiting}).scalar().toString(), QStringLiteral("expired"));
        // The old poster no longer opens anything; the new one does.
        auto oldInfo = startTask(m_guest->fetchChannelInfo(oldCode));
        QVERIFY(await(oldInfo));
        // A dead code is an ordinary answer with an error code, not a failed task, so it is read
        // from the value.
        QCOMPARE(oldInfo->value->errorCode.value_or(QString()), QStringLiteral("INVALID_QR"));
        auto newInfo = startTask(m_guest->fetchChannelInfo(newCode));
        QVERIFY(await(newInfo));
        QVERIFY(newInfo->value->success);
        owner.window->pop();
        // The banner was not told of the renewal by the test; it has to find out by itself, empty
        // its list and hide, within 20 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(banner->channels().isEmpty() && !banner->isVisible(), 20000);
    }

    // Tries a refused domain, an accepted one and the way back to the default, and checks each
    // time the stored row, the field and the card's link.
    void aCustomDomainThenTheDefault() {
        ensureTableChannel();
        Device owner;
        QCOMPARE(owner.start(*m_backend, m_owner), QString());
        QrOrderScreen *screen = owner.openScreen();
        QVERIFY(screen);
        QrAdvancedSection *advanced = screen->advancedSection();
        QVERIFY(advanced);
        const QString fallback = OrderingAddress::installed();
        QCOMPARE(advanced->subtitle(), QStringLiteral("Tên miền đang dùng: ") + fallback);
        // shownChild() skips hidden widgets, so the section has to be open before its field and
        // buttons are looked up.
        advanced->setExpanded(true);
        auto *input = shownChild<QLineEdit>(advanced, "domainInput");
        auto *reset = shownChild<QPushButton>(advanced, "domainReset");
        QVERIFY(input && reset);
        // An https address that is well formed but belongs to a private network, which guests'
        // phones could not reach from outside.
        retype(input, QStringLiteral("https://192.168.1.10/pos"));
        // Typing alone does not enable the reset; it becomes available once a custom domain is
        // saved.
        QVERIFY(!reset->isEnabled());
        QVERIFY(press(shownChild<QPushButton>(advanced, "domainSave")));
        QTRY_VERIFY(shownChild<QLabel>(advanced, "domainError"));
        QCOMPARE(shownChild<QLabel>(advanced, "domainError")->text(),
                 QStringLiteral("Tên miền không hợp lệ. Cần https://, tên miền công khai, không có tài khoản, tham số hoặc #. Ví dụ: ") +
                     fallback);
        // The refusal happens before anything is stored: the row still has no custom domain.
        QVERIFY(storedSettings().value("custom_base_url").toString().isEmpty());

        // Spaces around the text and the extra slashes at its end are to be dropped, so "/menu//"
        // is stored as "/menu", while the capitals in the host stay as typed.
        retype(input, QStringLiteral("  https://GoiMon.QuanCoHanh.vn/menu//  "));
        QVERIFY(press(shownChild<QPushButton>(advanced, "domainSave")));
        QTRY_COMPARE_WITH_TIMEOUT(snackText(owner.window.get()), QStringLiteral("Đã lưu tên miền."), 15000);
        QCOMPARE(storedSettings().value("custom_base_url").toString(), QStringLiteral("https://GoiMon.QuanCoHanh.vn/menu"));
        QCOMPARE(input->text(), QStringLiteral("https://GoiMon.QuanCoHanh.vn/menu"));
        QVERIFY(!shownChild<QLabel>(advanced, "domainError"));
        QCOMPARE(advanced->subtitle(), QStringLiteral("Tên miền đang dùng: https://GoiMon.QuanCoHanh.vn/menu"));
        const QString code = screen->channel(kTable)->channelCode;
        // In the link the host is in lower case, although the setting keeps its capitals. The path
        // "/menu" is kept, and "/goi-mon/" with the code as a parameter is added after it.
        const QString custom = QStringLiteral("https://goimon.quancohanh.vn/menu/goi-mon/?code=") + code;
        QCOMPARE(inCard<QLabel>(screen, kTable, "linkText")->text(), custom);
        QCOMPARE(readQrCodes(inCard<QLabel>(screen, kTable, "qrImage")->pixmap().toImage()), QStringList{custom});
        QVERIFY(reset->isEnabled());
        saveScreen(owner.window.get(), QStringLiteral("qr_admin_custom_domain"));

        QVERIFY(press(reset));
        // The row changes before the screen has its answer, so the end of the save is waited for
        // separately before the field is read.
        QTRY_COMPARE_WITH_TIMEOUT(storedSettings().value("custom_base_url").toString(), QString(), 15000);
        QTRY_VERIFY(!advanced->isSaving());
        QCOMPARE(input->text(), QString());
        QVERIFY(!reset->isEnabled());
        QCOMPARE(advanced->subtitle(), QStringLiteral("Tên miền đang dùng: ") + fallback);
        // The code is the same one read before the reset: a change of domain alters the address in
        // front of it and does not renew the channel.
        QCOMPARE(inCard<QLabel>(screen, kTable, "linkText")->text(), *QrUrlBuilder::build(code, QString(), fallback));
        // One row for the store and key, whoever saved last.
        QCOMPARE(m_db->exec("SELECT count(*) FROM app_settings WHERE store_id = $1 AND key = 'qr_order_settings'", {m_store})
                     .scalar().toInt(), 1);
    }

    void theTransferAccountReachesTheReviewSheetsSettings() {
        // Opens the step chain. aFailedReReadSavesNothing names this test as the one it comes
        // after, because it needs the settings row saved here.
        FIRST_STEP(m_steps);
        Device owner;
        QCOMPARE(owner.start(*m_backend, m_owner), QString());
        // Keeps the settings provider listened to for the length of the test; the callback has
        // nothing to do, as the values are fetched with read(). Declared after the device, it is
        // released before the container is destroyed.
        ProviderSubscription keep = owner.container->listen(qrOrderSettingsProvider, [](const auto &, const auto &) {});
        QrOrderScreen *screen = owner.openScreen();
        QVERIFY(screen);
        QrTransferSection *transfer = screen->transferSection();
        transfer->setExpanded(true);
        screen->advancedSection()->setExpanded(true);
        auto *bank = shownChild<QComboBox>(transfer, "bankPicker");
        QCOMPARE(bank->currentText(), QStringLiteral("MB Bank"));
        // Chosen by the bank code kept as the item's data, so the test does not depend on the
        // order of the list.
        bank->setCurrentIndex(bank->findData(QStringLiteral("970436")));
        // The spaces around the number must go and its leading zeros must stay, so it has to be
        // handled as text: " 0071000123456 " is stored as "0071000123456". The name typed below in
        // small letters is stored in capitals.
        retype(shownChild<QLineEdit>(transfer, "accountNo"), QStringLiteral(" 0071000123456 "));
        retype(shownChild<QLineEdit>(transfer, "accountName"), QStringLiteral("trần thị hạnh"));
        auto *scroll = shownChild<QScrollArea>(screen, "qrOrderScroll");
        scroll->ensureWidgetVisible(screen->advancedSection(), 0, 0);
        saveScreen(owner.window.get(), QStringLiteral("qr_admin_sections"));
        saveScreen(transfer, QStringLiteral("qr_admin_transfer_section"));
        saveScreen(screen->advancedSection(), QStringLiteral("qr_admin_advanced_section"));
        // Empty when no settings were saved before, for example when this test is run alone; the
        // comparison of ids further down is then skipped.
        const QString idBefore = m_db->exec("SELECT id::text FROM app_settings WHERE store_id = $1 AND key = 'qr_order_settings'",
                                            {m_store}).scalar().toString();
        QCOMPARE(shownChild<QPushButton>(transfer, "transferSave")->text(), QStringLiteral("Lưu"));
        QVERIFY(!shownChild<QPushButton>(transfer, "transferSave")->icon().isNull());  // the save icon
        QVERIFY(press(shownChild<QPushButton>(transfer, "transferSave")));
        QTRY_COMPARE_WITH_TIMEOUT(snackText(owner.window.get()), QStringLiteral("Đã lưu thông tin chuyển khoản."), 15000);
        QVERIFY(!ButtonSpinner::isBusy(shownChild<QPushButton>(transfer, "transferSave")));
        const QJsonObject stored = storedSettings();
        QCOMPARE(stored.value("transfer_bank_bin").toString(), QStringLiteral("970436"));
        QCOMPARE(stored.value("transfer_account_no").toString(), QStringLiteral("0071000123456"));
        QCOMPARE(stored.value("transfer_account_name").toString(), QStringLiteral("TRẦN THỊ HẠNH"));
        // Not touched in this test: a save writes the whole settings object, so the poster's title
        // is stored along with the account.
        QCOMPARE(stored.value("counter_title").toString(), QStringLiteral("QUÉT QR GỌI MÓN TẠI QUẦY"));
        // The upsert writes a new id over the store's one row.
        const QString idAfter = m_db->exec("SELECT id::text FROM app_settings WHERE store_id = $1 AND key = 'qr_order_settings'",
                                           {m_store}).scalar().toString();
        QVERIFY(!idAfter.isEmpty());
        if (!idBefore.isEmpty()) QVERIFY(idAfter != idBefore);
        // The message only says that the save is done; the provider takes in the new settings in
        // its own time. hasValue() is asked first so that value() is not read while there is none.
        QTRY_VERIFY_WITH_TIMEOUT(owner.container->read(qrOrderSettingsProvider).hasValue() &&
                                     owner.container->read(qrOrderSettingsProvider).value().transferAccountNo ==
                                         QStringLiteral("0071000123456"),
                                 15000);
        const QrOrderSettingsModel read = owner.container->read(qrOrderSettingsProvider).value();
        QCOMPARE(read.transferBankBin, QStringLiteral("970436"));
        QCOMPARE(read.transferAccountName, QStringLiteral("TRẦN THỊ HẠNH"));
    }

    // The manager may switch channels but not redirect the counter's money, nor the domain that
    // lives in the same row: the screen offers neither save and says whose they are, and the
    // back end still refuses the row written around the screen.
    void aManagerIsOfferedNoSettingsSave() {
        Device manager;
        QCOMPARE(manager.start(*m_backend, m_manager), QString());
        // The role check lets a manager in, so what is missing below is withheld by ownership of
        // the settings and not because the page is closed to them.
        QVERIFY(mayAdministerQrChannels(*manager.container));
        const QJsonObject before = storedSettings();
        QrOrderScreen *screen = manager.openScreen();
        QVERIFY(screen);
        QVERIFY(!screen->transferSection());
        QVERIFY(!screen->advancedSection());
        // Searches the whole tree including hidden widgets, so a save button that was merely out
        // of sight would also fail the test.
        QVERIFY(!screen->findChild<QPushButton *>("transferSave"));
        QVERIFY(!screen->findChild<QPushButton *>("domainSave"));
        QVERIFY(screen->ownerOnlyNote() && screen->ownerOnlyNote()->isVisible());
        QCOMPARE(screen->ownerOnlyNote()->text(), QStringLiteral("Chỉ Chủ quán mới đổi được tài khoản chuyển khoản và tên miền gọi món."));
        // The channel switches stay the manager's.
        QVERIFY(inCard<QAbstractButton>(screen, kTable, "channelSwitch")->isEnabled());
        saveScreen(manager.window.get(), QStringLiteral("qr_admin_manager"));
        // This write carries default settings with a different account, so had it been accepted it
        // would also have replaced the owner's other settings. The whole object is compared
        // afterwards.
        QCOMPARE(savedTransferAccount(manager, QStringLiteral("9999999999"), QStringLiteral("KE GIAN")), std::optional(false));
        QCOMPARE(storedSettings(), before);
    }

    // Goes around the screen altogether: each call is sent with the cashier's own sign-in and has
    // to be turned down by the back end.
    void aCashierIsRefusedByTheBackEnd() {
        ensureTableChannel();
        Device cashier;
        QCOMPARE(cashier.start(*m_backend, m_cashier), QString());
        QVERIFY(!mayAdministerQrChannels(*cashier.container));
        const QJsonObject before = storedSettings();
        const QJsonObject channelBefore = channelRow(kTable);
        QrOrderRepository repo(*cashier.services->client(), [this] { return m_store; });
        QCOMPARE(savedTransferAccount(cashier, QStringLiteral("8888888888"), QStringLiteral("THU NGAN")), std::optional(false));
        QCOMPARE(storedSettings(), before);
        // Asks for the channel to be switched off, so a call let through by mistake would show as
        // a changed is_active in the final comparison.
        auto manage = startTask(repo.manageQrChannel(m_store, kTable, false, QStringLiteral("CASHIER_CONFIRM")));
        QVERIFY(await(manage));
        QCOMPARE(manage->value->errorCode.value_or(QString()), QStringLiteral("PERMISSION_DENIED"));
        auto rotate = startTask(repo.rotateQrChannel(m_store, kTable));
        QVERIFY(await(rotate));
        QCOMPARE(rotate->value->errorCode.value_or(QString()), QStringLiteral("PERMISSION_DENIED"));
        // Another store's id is refused before any role check.
        auto elsewhere = startTask(repo.rotateQrChannel(QUuid::createUuid().toString(QUuid::WithoutBraces), kTable));
        QVERIFY(await(elsewhere));
        QCOMPARE(elsewhere->value->errorCode.value_or(QString()), QStringLiteral("WRONG_STORE"));
        // A guest may not call it at all.
        const PgResult anon = m_db->rpcAs("anon", PgClaims::anon(), "rotate_qr_channel_v4", {{"p_store_id", m_store}, {"p_type", kTable}});
        QCOMPARE(anon.sqlState, QStringLiteral("42501"));
        // The full row is compared, so neither the switch nor the code nor any other column may
        // have moved.
        QCOMPARE(channelRow(kTable), channelBefore);
    }

    // Opened from the home page, the screen is left by its bar's back arrow, by Escape and by
    // Alt+Left, back to the page it was opened from.
    void theScreenIsLeftByItsBackControlAndByTheKeys() {
        Device owner;
        QCOMPARE(owner.start(*m_backend, m_owner), QString());
        owner.window->resize(1366, 768);
        // An empty widget is enough for the home page, as only its route name is looked at.
        owner.window->pushPage(new QWidget, QStringLiteral("/home"));
        QVERIFY(QTest::qWaitForWindowActive(owner.window.get()));
        QrOrderScreen *screen = owner.openScreen();
        QVERIFY(screen);
        QCOMPARE(owner.window->currentRouteName(), QString("/qr_order"));
        QToolButton *back = screen->findChild<QToolButton *>("appBarBack");
        QVERIFY(back && back->isVisible());
        QCOMPARE(back->toolTip(), QString("Quay lại"));
        saveScreen(owner.window.get(), QStringLiteral("qr_admin_back_control_1366"));
        PRESS(back);
        QVERIFY(QTest::qWaitFor([&] { return owner.window->currentRouteName() == QLatin1String("/home"); }, 3000));
        // The list of routes, not just the current one, proves that the screen was taken off the
        // stack and not covered by a second home page.
        QCOMPARE(owner.window->routeNames(), QStringList({"/home"}));

        // Each key gets a newly opened screen, because leaving destroys the one before; the
        // QPointer turning null confirms it.
        for (const QKeyCombination keys : {QKeyCombination(Qt::Key_Escape), QKeyCombination(Qt::AltModifier, Qt::Key_Left)}) {
            QPointer<QrOrderScreen> again = owner.openScreen();
            QVERIFY(again);
            settlePendingEvents();
            QWidget *focused = QApplication::focusWidget();
            QVERIFY2(focused && (focused == again || again->isAncestorOf(focused)), "the screen has no keyboard focus");
            QTest::keyClick(focused, keys.key(), keys.keyboardModifiers());
            QVERIFY(QTest::qWaitFor([&] { return owner.window->currentRouteName() == QLatin1String("/home"); }, 3000));
            QVERIFY(QTest::qWaitFor([&] { return !again; }, 3000));
        }
        // The home page itself is not left by Escape.
        QTest::keyClick(owner.window.get(), Qt::Key_Escape);
        QCOMPARE(owner.window->routeNames(), QStringList({"/home"}));
    }

    // A save whose fresh read fails writes nothing, so the defaults never overwrite the row.
    void aFailedReReadSavesNothing() {
        STEP_AFTER(m_steps, theTransferAccountReachesTheReviewSheetsSettings);
        Device owner;
        QCOMPARE(owner.start(*m_backend, m_owner), QString());
        QrOrderScreen *screen = owner.openScreen();
        QVERIFY(screen);
        const QJsonObject before = storedSettings();
        // There must be something to lose, or an unchanged row would prove nothing.
        QVERIFY(!before.isEmpty());
        QrTransferSection *transfer = screen->transferSection();
        transfer->setExpanded(true);
        retype(shownChild<QLineEdit>(transfer, "accountNo"), QStringLiteral("1234567890"));
        retype(shownChild<QLineEdit>(transfer, "accountName"), QStringLiteral("AN"));
        // Turned on after the screen has loaded, since loading reads the same settings. The write
        // counter is cleared at the same point so that it covers this save alone.
        owner.http->failSettingsReads = true;
        owner.http->settingsWrites = 0;
        QVERIFY(press(shownChild<QPushButton>(transfer, "transferSave")));
        QTRY_COMPARE_WITH_TIMEOUT(snackText(owner.window.get()), QStringLiteral("Không lưu được thông tin chuyển khoản. Vui lòng thử lại."),
                                  15000);
        // Zero shows that no write was sent at all; the unchanged row below could also result from
        // a write that the back end refused.
        QCOMPARE(owner.http->settingsWrites, 0);
        QCOMPARE(storedSettings(), before);
        // What was typed stays in the field, so the owner can try again without entering it a
        // second time.
        QCOMPARE(shownChild<QLineEdit>(transfer, "accountNo")->text(), QStringLiteral("1234567890"));
        saveScreen(owner.window.get(), QStringLiteral("qr_admin_save_failed"));
    }
private:
    // Shared by the test slots through the class, so one slot can ask about the step recorded in
    // another.
    StepChain m_steps{this};
};

// Supplies main() with a QApplication, which the widgets need. The moc file is included below
// because the Q_OBJECT classes are defined in this source file and not in a header.
QTEST_MAIN(TestQrOrderScreenBackend)
#include "test_qr_order_screen_backend.moc"
