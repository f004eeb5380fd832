// The floor as an owner sets up a new store and serves a table, against the local back end:
// the empty floor, the zone form, a batch of three tables, opening "Bàn 2" for three guests,
// adding a dish with an option, a topping and a quick note, the card and panel following, a
// transfer by long press and a merge. A waiter is refused each structure edit but may still
// transfer. Failed edits and reorders show their texts. Pictures go to build/screens.
#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QPdfDocument>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QtTest>

#include "core/clock/clock.h"
#include "core/providers/container/provider_container.h"
#include "core/providers/app_providers.h"
#include "core/repositories/ban_repository.h"
#include "core/services/qt_http_client.h"
#include "screens/ban_screen/ban_floor_logic.h"
#include "screens/ban_screen/ban_forms.h"
#include "screens/ban_screen/ban_providers.h"
#include "screens/ban_screen/ban_screen.h"
#include "screens/ban_screen/ban_style.h"
#include "screens/ban_screen/send_kitchen_button.h"
#include "screens/ban_screen/table_checkout_sheet.h"
#include "screens/ban_screen/table_session_sheet.h"
#include "core/services/installation_settings.h"
#include "platform/sound/sound_player.h"
#include "core/utils/money_formatter.h"
#include "core/utils/canonical_json.h"
#include "modules/bill_printer/bill_pdf_generator.h"
#include "modules/bill_printer/models/bill_block.h"
#include "modules/bill_printer/print_outputs.h"
#include "modules/bill_printer/providers/printer_settings_provider.h"
#include "modules/bill_printer/table_receipt.h"
#include "modules/qr_order/services/qr_error_code.h"
#include "screens/ban_screen/table_checkout_flow.h"
#include "modules/bill_printer/providers/bill_template_provider.h"
#include "screens/ban_screen/voids/line_void_dialogs.h"
#include "screens/kitchen_screen/kitchen_screen.h"
#include "screens/kitchen_screen/kitchen_void_banner.h"
#include "shared/widgets/look_fade.h"
#include "shared/widgets/clamped_label.h"
#include "shared/widgets/elided_label.h"
#include "shared/widgets/clock_spinner.h"
#include "shared/widgets/dialog_panel.h"
#include "shared/widgets/manager_pin_input_dialog.h"
#include "shared/widgets/app_navigator.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/snack_bar.h"
#include "tests/shared/widget_taps.h"
#include "tests/support/backend/backend_fixture.h"
#include "tests/support/backend/test_http_client.h"
#include "tests/support/pg/pg_claims.h"
#include "tests/support/printer/printer_emulator.h"
#include "tests/support/pg/pg_fixture.h"
#include "tests/support/pg/pg_session.h"
#include "tests/support/proxy/reply_dropping_proxy.h"
#include "tests/support/session/app_device.h"
#include "tests/support/widgets/press.h"
#include "tests/support/widgets/save_screen.h"
#include "tests/support/steps/step_chain.h"
#include "core/theme/palette.h"
#include "tests/support/decimal_text.h"

using namespace std::chrono_literals;

namespace {

// Milliseconds, handed to the QTRY macros and to waitDone. It is an upper bound and not a delay: a
// wait ends as soon as its condition holds, so a passing run does not pay for the length and a
// failing one gives up after fifteen seconds per condition.
constexpr int kWait = 15000;

// Sends a device's traffic through the reply-dropping proxy by changing nothing but the port of
// the request; scheme, host, path and headers stay as the app built them. The proxy is held by
// reference, so it has to outlive the clients: cleanupTestCase destroys the owner's device before
// it.
class ViaProxy : public HttpClient {
public:
    explicit ViaProxy(const ReplyDroppingProxy &proxy) : m_proxy(proxy), m_inner(std::make_shared<QtHttpClient>()) {}
    // The request arrives by value, so it can be altered here and moved on to the real client. The
    // proxy's port is asked for at each send. There is no co_await in the body, so this is a plain
    // function that hands back the inner client's task.
    QCoro::Task<HttpResponse> send(HttpRequest request) override {
        request.url.setPort(m_proxy.port());
        return m_inner->send(std::move(request));
    }

private:
    // Not owned. The object lives in the fixture's m_proxy and is set up before the owner's device
    // that uses this client.
    const ReplyDroppingProxy &m_proxy;
    HttpClientPtr m_inner;
};

// Typing as a keyboard does, Vietnamese letters included.
void type(QWidget *field, const QString &text) {
    // The events go straight to the field, but it gets the focus first, as it would when a person
    // types. Each UTF-16 unit is sent as an event that carries its text with Qt::Key_unknown,
    // because a line edit inserts the event's text and needs no key code; that is how letters such
    // as "ở" get in. A character outside the basic plane would arrive as two halves.
    field->setFocus();
    for (const QChar c : text) QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// Handling the first round of events can post new ones, for instance when an arriving answer
// redraws the dish tiles. The second round takes those, so that a button looked up afterwards is
// not one that is about to be replaced.
void settle() {
    for (int i = 0; i < 2; ++i) settlePendingEvents();
}

// The visible button of `parent` whose text ends with `ending` (the table options' rows).
QPushButton *buttonEndingWith(QWidget *parent, const QString &ending) {
    // A null parent gives null, so callers can pass the result of optionsSheet() straight in.
    if (!parent) return nullptr;
    // The end of the text is compared, so whatever stands before the words on a row does not
    // matter. Hidden buttons are passed over, and the first match in child order wins.
    for (QPushButton *b : parent->findChildren<QPushButton *>())
        if (b->text().endsWith(ending) && b->isVisible()) return b;
    // Null means that no visible button matches.
    return nullptr;
}

// Hears every sound the screens play.
class HeardSounds : public SoundPlayer {
public:
    // The list belongs to the test object and must outlive the player. Several players may write
    // to the same list, so it holds the sounds of all of them in the order they were played.
    explicit HeardSounds(QStringList *heard) : m_heard(heard) {}
    void stop() override {}
    // Notes the asset's path and reports that it played, so no audio device is needed. The unnamed
    // number is ignored.
    bool play(const QString &asset, double) override {
        *m_heard << asset;
        return true;
    }

private:
    QStringList *m_heard;
};

// With no message showing this gives an empty text, which is unequal to the expected messages, so
// a QTRY compare simply goes on polling until the right one appears. Messages replace one another,
// so a test compares the whole text and not just whether a bar exists.
QString snackText(QWidget *w) {
    SnackBar *s = SnackBar::current(w);
    return s ? s->text() : QString();
}

// Writes a colour the way the chips' style sheets are searched for it: no spaces, and alpha as 0
// to 255. An opaque colour of red 10, green 20, blue 30 becomes "rgba(10,20,30,255)". The match is
// by text, so another spacing or a fractional alpha would not be found.
QString rgbaOf(const QColor &c) { return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha()); }

// A draft line's toppings as "name×portions", and its options' names, in line order.
QString toppingsOf(const AddItemsSheet::DraftLine &line) {
    // Options and toppings share the line's modifiers array; a topping is the kind whose "type" is
    // "topping". An entry named "Trân châu" with qty 2 comes out as "Trân châu×2", several are
    // joined with commas, and a line without toppings gives an empty text.
    QStringList out;
    for (const QJsonValue &v : line.modifiers)
        if (v.toObject().value(QStringLiteral("type")).toString() == QLatin1String("topping"))
            out << v.toObject().value(QStringLiteral("name")).toString() + QStringLiteral("×") +
                       QString::number(v.toObject().value(QStringLiteral("qty")).toInt());
    return out.join(QLatin1Char(','));
}
// The counterpart of toppingsOf: an entry counts as an option when it has no "type" key at all. An
// empty result therefore means that the line carries no options, even if it still carries
// toppings.
QString optionsOf(const AddItemsSheet::DraftLine &line) {
    QStringList out;
    for (const QJsonValue &v : line.modifiers)
        if (!v.toObject().contains(QStringLiteral("type"))) out << v.toObject().value(QStringLiteral("name")).toString();
    return out.join(QLatin1Char(','));
}

}  // namespace

// Qt Test runs the private slots in the order they are declared, with initTestCase first, cleanup
// after each test and cleanupTestCase last. The slots share one back end, one store and two
// signed-in devices, so rows written by one are seen by the next. The first three form a chain on
// the same three tables; later ones work on tables of their own zone or on a sheet built by hand,
// so they do not depend on which table is free. The navigator and the screen live for one slot.
class TestBanScreenBackend : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();
    void anOwnerSetsUpAndServesATable();
    void aWaiterIsRefusedStructureEditsButTransfers();
    void failedEditsAndReordersShowTheirTexts();
    void twoDevicesRaceForOneFloor();
    void aConfirmationWhoseAnswerIsLostAddsEachDishOnce();
    void aWaiterSendsChangesCancelsALineAndTheTable();
    void theOptionPanelEditsOneDraftLine();
    void aTableDeletedWhileItFilledShowsTheEditFailure();
    void aCashierSendsAndSettlesATable();
    void theNarrowCheckoutSheetTakesOneConfirmation();
    void aTransferChosenWhileTheTemplateLoadsShowsItsQr();
    void aChangedQuoteIsConfirmedInItsDialog();
    void theCheckoutRisesFromTheFootOfTheWindow();
    void aFixedVoucherWithAFractionSettlesAtItsFirstConfirmation();
    void discountsAboveTheTotalAlsoCoverTheSurcharge();
    void aToppingRepricedWhileTheSheetIsOpenIsReloadedBeforeTheNextTry();
    // Last: it restarts the gateway on a new port, which only the owner's proxy follows.
    void aGatewayKilledInsideTheSettlementSettlesOnceThroughTheSheet();

private:
    // Three free tables of their own zone, by name.
    QMap<QString, BanTableModel> freshTables(const QString &zoneName, const QStringList &names);
    // The ids of the table's open sessions, joined with commas; the empty text when there are
    // none.
    QString openSessionOf(const QString &tableId);
    void openScreen(AppDevice &device, int width, int height);
    // Walks the open hosts from the last to the first and returns the first content that is a T,
    // passing over contents of other types. A T lying under another sheet is therefore found too,
    // and a null result means that no open host holds one, which is how tests wait for a sheet to
    // close. The pointer is not owned and dies with its sheet, so it is fetched again after a
    // sheet may have been replaced.
    template <class T>
    T *topSheet() const {
        const QList<BottomSheetHost *> hosts = BottomSheetHost::openHosts(m_nav.get());
        for (auto it = hosts.rbegin(); it != hosts.rend(); ++it)
            if (auto *t = qobject_cast<T *>((*it)->content())) return t;
        return nullptr;
    }
    void poll();
    // The voucher picker once its list holds the voucher of that code.
    QWidget *voucherPicker(const QString &code) const {
        // Both the sheet's name and the voucher's button must be there. The sheet can be open
        // before its list has arrived, so asking for the button as well makes a polling caller
        // wait until the voucher can be pressed.
        for (BottomSheetHost *h : BottomSheetHost::openHosts(m_nav.get()))
            if (h->content()->objectName() == QStringLiteral("TableVoucherPicker") &&
                h->content()->findChild<QPushButton *>(QStringLiteral("apply_") + code))
                return h->content();
        return nullptr;
    }
    // The open sheet or dialog of that object name, or nullptr.
    QWidget *shownNamed(const QString &name) const {
        // For contents that are told apart by object name and not by class, such as the quote and
        // success dialogs. Hosts are searched from the first to the last, and null lets a QTRY
        // condition go on waiting.
        for (BottomSheetHost *h : BottomSheetHost::openHosts(m_nav.get()))
            if (h->content()->objectName() == name) return h->content();
        return nullptr;
    }
    QWidget *optionsSheet() const {
        for (BottomSheetHost *h : BottomSheetHost::openHosts(m_nav.get()))
            if (h->content()->objectName() == QStringLiteral("tableOptionsSheet")) return h->content();
        return nullptr;
    }
    // Runs a query on the test's own database connection and returns its single value as text,
    // past the app and its caches.
    QString dbText(const QString &sql, const QVariantList &args = {});
    void longPress(QWidget *w);
    // `device` opens a free table of its own zone for one guest, adds "Phở bò" and "Trà đá" and
    // stays on its sheet.
    void serveTable(AppDevice &device, const QString &zone, const QString &table, TableSessionSheet **out);
    // Returns null when any step on the way failed; the failure is then already recorded and the
    // caller has only to return. `session` is written once the table is served.
    TableCheckoutSheet *openCheckout(const QString &zone, const QString &table, QString *session);
    void applyVoucher(TableCheckoutSheet *checkout, const QString &code);
    // Returns null, with the failure recorded, when the server answers with a different amount or
    // when neither dialog appears in time.
    QWidget *confirmWithoutQuote(TableCheckoutSheet *checkout);
    // `device` opens the table through its repository, as another device would; the session's id,
    // empty when it could not.
    QString openedElsewhere(AppDevice &device, const QString &tableId, int guests = 2);

    // Members are destroyed in reverse order, so the clock, which the devices and widgets run on,
    // goes after everything below it. cleanupTestCase releases the long-lived ones by hand with
    // the clock last as well.
    std::unique_ptr<ScopedTestClock> m_clock;
    std::unique_ptr<BackendFixture> m_backend;
    std::unique_ptr<PgSession> m_db;
    std::unique_ptr<ReplyDroppingProxy> m_proxy;
    // The shop's LAN printer, for the owner's device; a receipt station uses it only once set up.
    std::unique_ptr<PrinterEmulator> m_printer;
    std::unique_ptr<AppDevice> m_owner;
    std::unique_ptr<AppDevice> m_waiter;
    std::unique_ptr<AppNavigator> m_nav;
    // The page is handed to the navigator. The QPointer turns null by itself when the page is
    // deleted with it, so the test object does not keep a dangling pointer between slots.
    QPointer<BanScreen> m_screen;
    AppDevice *m_current = nullptr;
    QString m_store;
    QString m_ownerId;
    // Filled by the sound players that initTestCase installs. A slot that compares it clears it
    // first, since sounds of earlier slots stay in the list.
    QStringList m_sounds;
    // Links the three slots that build on one another's rows: the waiter's slot names the owner's,
    // and the slot on failed edits names the waiter's.
    StepChain m_steps{this};
};

// Builds the world that all slots share: the store with its modules, members and menu is written
// straight into the database, then the proxy, the printer and both devices start. Rows go in
// before the devices sign in, so the first reading of each device finds them. In Qt Test a failure
// here keeps all the test slots from running.
void TestBanScreenBackend::initTestCase() {
    loadTestFonts();
    // The factory stays installed for the whole run, so the players the screens ask for write into
    // m_sounds.
    SoundPlayers::setFactoryForTests([this] { return std::make_unique<HeardSounds>(&m_sounds); });
    // Starts at the real UTC time, so that the devices begin level with the database server, which
    // keeps its own clock. From there the tests push it forward with advance() instead of waiting
    // out timers.
    m_clock = std::make_unique<ScopedTestClock>(QDateTime::currentDateTimeUtc());
    m_backend = std::make_unique<BackendFixture>();
    QVERIFY2(m_backend->isReady(), qPrintable(m_backend->error()));
    // A second way into the same database, beside the gateway. Tests use it to prepare rows and to
    // check what was really stored, whatever the app shows.
    m_db = std::make_unique<PgSession>(m_backend->conninfo());
    PgFixture fixture(*m_db);
    const PgFixture::Account owner = fixture.account(QStringLiteral("Chủ Lan"));
    const PgFixture::Account waiter = fixture.account(QStringLiteral("Tú"));
    const PgFixture::Store store = fixture.store(owner, QStringLiteral("Quán Lan"));
    QVERIFY(store.ok());
    m_store = store.id;
    m_ownerId = owner.id;
    // The role's name is part of the key written below: 'action_perms_deny_' followed by this
    // exact text. If the two differ, the refusals no longer apply to this member.
    QVERIFY(fixture.addMember(store, waiter, QStringLiteral("Phục vụ")));
    // The store runs its tables and its kitchen.
    const PgResult modules = m_db->exec(QStringLiteral("INSERT INTO app_settings (store_id, key, value) VALUES ($1, 'module_config_v2',"
                                                       " '[\"pos\",\"report\",\"finance\",\"kho\",\"table\",\"kitchen\"]')"
                                                       " ON CONFLICT (store_id, key) DO UPDATE SET value = excluded.value"),
                                        {m_store});
    // The statement replaces a list already stored under the key, so it works whether or not the
    // store came with one. "kitchen" has to be in it, since the tests wait until the send button
    // knows that its module is on.
    QVERIFY2(modules.ok, qPrintable(modules.error));
    // This store's waiters serve tables but do not change the floor.
    QVERIFY(m_db->exec(QStringLiteral("INSERT INTO app_settings (store_id, key, value) VALUES ($1, 'action_perms_deny_Phục vụ',"
                                      " '[\"ban.manage_structure\"]')"),
                       {m_store})
                .ok);
    // The id is kept for the topping link and the modifiers further down. The prices are the base
    // of most totals checked later: one bowl at 35 000 and one iced tea at 5 000 make the 40 000
    // that the checkout tests start from.
    const QString pho = m_db->exec(QStringLiteral("INSERT INTO products (store_id, name, sell_price, category) VALUES ($1, 'Phở bò', 35000,"
                                                  " 'Món nước') RETURNING id"),
                                   {m_store})
                            .scalar()
                            .toString();
    // The text is empty when the insert returned no row; stopping here shows the cause at its
    // source and not as a failing link.
    QVERIFY(!pho.isEmpty());
    QVERIFY(m_db->exec(QStringLiteral("INSERT INTO products (store_id, name, sell_price, category) VALUES ($1, 'Trà đá', 5000, 'Đồ uống')"),
                       {m_store})
                .ok);
    const QString egg = m_db->exec(QStringLiteral("INSERT INTO products (store_id, name, sell_price, unit, is_topping) VALUES ($1, 'Trứng',"
                                                  " 20000, 'quả', true) RETURNING id"),
                                   {m_store})
                            .scalar()
                            .toString();
    // The link makes the egg a topping of this dish. It needs both ids, so it follows both
    // inserts.
    QVERIFY(m_db->exec(QStringLiteral("INSERT INTO product_topping_links (product_id, topping_id) VALUES ($1, $2)"), {pho, egg}).ok);
    // Two kinds of modifier in one table, told apart by the group's name: 'Size' is shown as an
    // option chip with its price, while entries of 'Ghi chú nhanh' are quick notes that write into
    // the line's note. Renaming that group here would turn the notes into options.
    QVERIFY(m_db->exec(QStringLiteral("INSERT INTO product_modifiers (product_id, store_id, group_name, name, price_adjust) VALUES"
                                      " ($1, $2, 'Size', 'Tô lớn', 5000), ($1, $2, 'Ghi chú nhanh', 'Không hành', 0)"),
                       {pho, m_store})
                .ok);
    // A dessert with two option groups and three quick notes, out of stock (its stock is tracked).
    const QString che = m_db->exec(QStringLiteral("INSERT INTO products (store_id, name, sell_price, category, min_stock, stock_qty) VALUES"
                                                  " ($1, 'Chè khúc bạch', 30000, 'Tráng miệng', 5, 0) RETURNING id"),
                                   {m_store})
                            .scalar()
                            .toString();
    QVERIFY(!che.isEmpty());
    // The spread of cases is deliberate material for the option panel test: two ordinary groups
    // with two options each, one option that costs extra, one that lowers the price by 2 000, and
    // three quick notes whose sort_order runs against the order in which they are inserted.
    QVERIFY(m_db->exec(QStringLiteral("INSERT INTO product_modifiers (product_id, store_id, group_name, name, price_adjust, sort_order) VALUES"
                                      " ($1, $2, 'Đá', 'Ít đá', 0, 1), ($1, $2, 'Đá', 'Thêm đá', 0, 2),"
                                      " ($1, $2, 'Thạch', 'Thêm thạch', 5000, 1), ($1, $2, 'Thạch', 'Bớt ngọt', -2000, 2),"
                                      " ($1, $2, 'Ghi chú nhanh', 'Mang về', 0, 3), ($1, $2, 'Ghi chú nhanh', 'Ít ngọt', 0, 2),"
                                      " ($1, $2, 'Ghi chú nhanh', 'Không sữa', 0, 1)"),
                       {che, m_store})
                .ok);
    // This topping has no unit (NULL), unlike the egg, which is counted in 'quả'. Its 10 000 a
    // portion is what the panel test's totals move by.
    const QString jelly = m_db->exec(QStringLiteral("INSERT INTO products (store_id, name, sell_price, unit, is_topping) VALUES ($1, 'Trân châu',"
                                                    " 10000, NULL, true) RETURNING id"),
                                     {m_store})
                              .scalar()
                              .toString();
    QVERIFY(m_db->exec(QStringLiteral("INSERT INTO product_topping_links (product_id, topping_id) VALUES ($1, $2)"), {che, jelly}).ok);
    // Stands between the owner's device and the gateway and passes traffic on until a test tells
    // it to lose replies.
    m_proxy = std::make_unique<ReplyDroppingProxy>(m_backend->port());
    QVERIFY(m_proxy->start());
    m_printer = std::make_unique<PrinterEmulator>();
    QVERIFY(m_printer->start());
    // The two devices hold separate containers, so what one of them has loaded is not known to the
    // other; they meet only in the back end. That makes them usable as two people at two tablets.
    m_owner = std::make_unique<AppDevice>(*m_backend);
    // Both HTTP clients of the owner's device go through the proxy, while the waiter's device
    // keeps its default ones. Lost replies and a gateway that moves to another port are therefore
    // tried on the owner's device.
    m_owner->start(std::make_shared<ViaProxy>(*m_proxy), std::make_shared<ViaProxy>(*m_proxy));
    // Points LAN printing at the emulator's port. It has no effect on the tests until one of them
    // saves a network printer as the receipt station.
    m_owner->container().set(lanPrinterPortProvider, m_printer->port());
    // startTask sets the coroutine going and waitDone turns the event loop until it ends or the
    // time is up. The outer value says that the task finished with a result; the inner one must be
    // empty, which is how signIn reports success.
    auto signedIn = startTask(m_owner->signIn(owner.phone, owner.password));
    QVERIFY(waitDone(signedIn, kWait));
    QVERIFY(signedIn->value && !*signedIn->value);
    m_waiter = std::make_unique<AppDevice>(*m_backend);
    m_waiter->start();
    auto waiterIn = startTask(m_waiter->signIn(waiter.phone, waiter.password));
    QVERIFY(waitDone(waiterIn, kWait));
    QVERIFY(waiterIn->value && !*waiterIn->value);
}

// Runs after each slot, whether it passed or failed, and takes the user interface down from the
// top: sheets, window, page, then the state nobody watches any more. The order matters, because a
// provider counts as watched as long as a widget that listens to it is alive.
void TestBanScreenBackend::cleanup() {
    for (BottomSheetHost *h : BottomSheetHost::openHosts(m_nav.get())) h->dismiss();
    // Slots that open their sheets on plain widgets do not call openScreen, so there may be no
    // navigator here.
    if (m_nav) m_nav->hide();
    m_nav.reset();
    // Deletions asked for with deleteLater wait for the event loop. They are carried out now, so
    // that those widgets give up their subscriptions before the containers are cleared.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Drops the cached state that no widget listens to any more, on both devices, since either may
    // have been used by the slot that just ended.
    m_owner->container().disposeUnwatched();
    m_waiter->container().disposeUnwatched();
}

// Users go before what they use: the owner's clients refer to the proxy, and the database session
// is a connection into the back end's server. The clock goes last because the others may still ask
// for the time while they shut down.
void TestBanScreenBackend::cleanupTestCase() {
    m_owner.reset();
    m_waiter.reset();
    m_proxy.reset();
    m_printer.reset();
    m_db.reset();
    m_backend.reset();
    m_clock.reset();
}

// Opens the floor for one device in a window of its own and returns when the first loading is
// over. The width decides the layout: 1280 shows the side panel, 599 does not. A failed check here
// leaves only this function, so the slot that called it carries on unless it looks at the result.
void TestBanScreenBackend::openScreen(AppDevice &device, int width, int height) {
    m_current = &device;
    // Assigning replaces a navigator left from an earlier call in the same slot, and its page with
    // it.
    m_nav = std::make_unique<AppNavigator>();
    m_screen = new BanScreen(device.container());
    m_nav->pushPage(m_screen, QStringLiteral("/ban"));
    m_nav->resize(width, height);
    m_nav->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_nav.get()));
    // The spinner is looked up by name and is expected to exist even when idle; being hidden is
    // the sign that the floor has been read.
    QTRY_VERIFY_WITH_TIMEOUT(!m_screen->findChild<ClockSpinner *>(QStringLiteral("banLoading"))->isVisible(), kWait);
}

// The next round of the floor's polls, as the passing seconds bring it.
void TestBanScreenBackend::poll() {
    // In steps shorter than a request's time limit, each followed by the answers it brought.
    for (int step = 0; step < 4; ++step) {
        // Four steps of 4 s move the test clock by sixteen seconds in about 0.6 s of real time.
        // One jump of sixteen would age a request still waiting for its answer by the whole span;
        // the real 150 ms after each step let the answers come in first.
        m_clock->get().advance(4s);
        QTest::qWait(150);
    }
}

// Queries often glue several columns into one text with "||", so that one compare checks them all.
// In PostgreSQL a NULL in such a chain makes the whole text NULL, which reads as empty here and
// fails the compare. Casts to int drop the decimals that a numeric column would print.
QString TestBanScreenBackend::dbText(const QString &sql, const QVariantList &args) { return m_db->exec(sql, args).scalar().toString(); }

// Goes through the device's repository and not through its screen, so no sheet opens and the other
// device's floor is not told. Callers check for the empty id before they rely on the session.
QString TestBanScreenBackend::openedElsewhere(AppDevice &device, const QString &tableId, int guests) {
    auto opened = startTask(device.container().read(banRepositoryProvider)->openSession(tableId, guests));
    if (!waitDone(opened, kWait) || !opened->value) return {};
    return opened->value->id;
}

// Holds the button down by moving the test clock by 600 ms, so no real time passes and the length
// of the hold is exact. The release has to come after the move, or the gesture would be an
// ordinary click.
void TestBanScreenBackend::longPress(QWidget *w) {
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
    m_clock->get().advance(600ms);
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
}

// The first link of the chain, and the longest walk: it creates the zone and the three tables that
// the next two slots use, and ends with one open session on "Bàn 3" that holds the dishes of both
// tables. Most steps are checked twice, on the screen and in the database.
void TestBanScreenBackend::anOwnerSetsUpAndServesATable() {
    FIRST_STEP(m_steps);
    openScreen(*m_owner, 1280, 800);
    QTRY_VERIFY_WITH_TIMEOUT(m_screen->emptyStateButton(), kWait);
    QVERIFY(!saveScreen(m_nav.get(), QStringLiteral("ban_floor_empty_1280")).isEmpty());
    PRESS(m_screen->emptyStateButton());

    // No zone yet: the zone form comes first.
    QTRY_VERIFY_WITH_TIMEOUT(topSheet<ZoneFormSheet>(), kWait);
    // The pointer is taken after the wait, because the form appears some time after the press.
    ZoneFormSheet *zoneForm = topSheet<ZoneFormSheet>();
    // The spaces around the name are typed on purpose: the stored name checked below has none, so
    // the form trims it.
    type(zoneForm->nameField(), QStringLiteral("  Trong nhà  "));
    PRESS(zoneForm->swatch(0xFF22C55E));
    PRESS(zoneForm->iconTile(58709));
    QVERIFY(!saveScreen(m_nav.get(), QStringLiteral("ban_zone_form_1280")).isEmpty());
    PRESS(zoneForm->saveButton());

    // No second press is needed: saving the first zone leads on to the table form by itself.
    QTRY_VERIFY_WITH_TIMEOUT(topSheet<TableFormSheet>(), kWait);
    QCOMPARE(dbText(QStringLiteral("SELECT name || '|' || color || '|' || icon_code || '|' || sort_order FROM ban_zones WHERE store_id = $1"),
                    {m_store}),
             QStringLiteral("Trong nhà|%1|58709|0").arg(ban_repository::_intToHex(0xFF22C55E)));
    TableFormSheet *tableForm = topSheet<TableFormSheet>();
    // Thirty names do not fit: the preview keeps to two lines and ends in "…".
    PRESS(tableForm->quickCount(30));
    // The label cuts its text by its width, so its layout must have taken place before the shown
    // lines are counted.
    settlePendingEvents();
    // The full text and the shown text are two things here: the whole preview of thirty names is
    // kept, while only what fits is drawn.
    QCOMPARE(tableForm->preview()->fullText(), ban_floor::batchPreview(QStringLiteral("Bàn"), 30));
    QVERIFY(tableForm->preview()->isClamped());
    QCOMPARE(tableForm->preview()->shownLines().size(), 2);
    QVERIFY(tableForm->preview()->shownLines().last().endsWith(QChar(0x2026)));
    QVERIFY(!saveScreen(m_nav.get(), QStringLiteral("ban_table_form_30_1280")).isEmpty());
    // Lets the change of look started by choosing 30 run out. The checks below then measure one
    // change that starts from rest and not two that overlap.
    m_clock->get().advance(TableFormSheet::kQuickCountChange);
    PRESS(tableForm->quickCount(3));
    QCOMPARE(tableForm->preview()->text(), QStringLiteral("Sẽ tạo: \"Bàn 1\", \"Bàn 2\", \"Bàn 3\""));
    // The chosen count changes its look over 150 ms, the one left as well; the others stand still.
    QCOMPARE(oldLookLeft(tableForm->quickCount(3)), 1.0);
    // oldLookLeft gives the share of the former look still drawn: 1 at the press, 0 when the
    // change is done. Both the newly chosen count and the one it replaces start at 1; the count of
    // 5 was not touched and stays at 0.
    QCOMPARE(oldLookLeft(tableForm->quickCount(30)), 1.0);
    QCOMPARE(oldLookLeft(tableForm->quickCount(5)), 0.0);
    // Half of the 150 ms, so about half of the old look should be left; the range 0.3 to 0.7
    // allows for an easing curve. Another 80 ms make 155, just past the end, and nothing of it
    // remains.
    m_clock->get().advance(std::chrono::milliseconds(75));
    QVERIFY(oldLookLeft(tableForm->quickCount(3)) > 0.3 && oldLookLeft(tableForm->quickCount(3)) < 0.7);
    m_clock->get().advance(std::chrono::milliseconds(80));
    QCOMPARE(oldLookLeft(tableForm->quickCount(3)), 0.0);
    QVERIFY(!saveScreen(m_nav.get(), QStringLiteral("ban_table_form_1280")).isEmpty());
    PRESS(tableForm->saveButton());
    // Saving is asynchronous, so the rows are polled for. The numbers after the colons show that a
    // batch gets increasing places, starting from 0 in an empty floor.
    QTRY_COMPARE_WITH_TIMEOUT(dbText(QStringLiteral("SELECT string_agg(name || ':' || sort_order, ',' ORDER BY sort_order) FROM ban_dining_tables"
                                                    " WHERE store_id = $1"),
                                     {m_store}),
                              QStringLiteral("Bàn 1:0,Bàn 2:1,Bàn 3:2"), kWait);
    // The form wrote the rows; the floor shows them with its next reading, which the clock has to
    // bring.
    poll();
    QTRY_VERIFY_WITH_TIMEOUT(m_screen->card(QStringLiteral("Bàn 2")), kWait);
    QCOMPARE(m_screen->card(QStringLiteral("Bàn 2"))->statusText(), QStringLiteral("○ Trống"));
    QCOMPARE(m_screen->card(QStringLiteral("Bàn 2"))->infoText(), QStringLiteral("4 chỗ"));

    // Open "Bàn 2" for three guests.
    PRESS(m_screen->card(QStringLiteral("Bàn 2")));
    QTRY_VERIFY_WITH_TIMEOUT(topSheet<OpenTableSheet>(), kWait);
    OpenTableSheet *open = topSheet<OpenTableSheet>();
    // Two presses lead to three guests, so the sheet starts at one. That default is what the merge
    // further down relies on, where a table is opened without touching the stepper.
    PRESS(open->plusButton());
    PRESS(open->plusButton());
    QCOMPARE(open->guests(), 3);
    QVERIFY(!saveScreen(m_nav.get(), QStringLiteral("ban_open_table_1280")).isEmpty());
    PRESS(open->openButton());

    // The session sheet opens with the add-items sheet on top.
    QTRY_VERIFY_WITH_TIMEOUT(topSheet<AddItemsSheet>(), kWait);
    AddItemsSheet *add = topSheet<AddItemsSheet>();
    QTRY_VERIFY_WITH_TIMEOUT(add->productButton(QStringLiteral("Phở bò")), kWait);
    // Typed without accents, and the list still narrows to "Phở bò". The other dish does not
    // match.
    type(add->searchField(), QStringLiteral("pho"));
    QTRY_COMPARE_WITH_TIMEOUT(add->listedNames(), QStringList{QStringLiteral("Phở bò")}, kWait);
    PRESS(add->productButton(QStringLiteral("Phở bò")));
    QTRY_COMPARE_WITH_TIMEOUT(add->draft().size(), 1, kWait);
    // The second unit through the stepper's plus that took the add button's place.
    QTRY_VERIFY_WITH_TIMEOUT(add->productButton(QStringLiteral("Phở bò")) &&
                                 add->productButton(QStringLiteral("Phở bò"))->objectName() == QStringLiteral("productPlus"),
                             kWait);
    // The same lookup by name now returns the stepper's plus, which is why the wait above checks
    // the object name before this press.
    PRESS(add->productButton(QStringLiteral("Phở bò")));
    QTRY_COMPARE_WITH_TIMEOUT(add->draft().first().quantity, Decimal(2), kWait);
    // Still one line: a second unit of the same dish raises the quantity and does not add a row to
    // the draft.
    QCOMPARE(add->draft().size(), 1);
    // The key stands for the content of the draft. It must change when options, toppings or notes
    // change, as checked below, and stay the same when an unchanged draft is sent again, which the
    // test with the lost answer depends on.
    const QString keyBefore = add->requestKey();
    // The line's option panel: an option, a topping and a quick note.
    PRESS(add->panelToggle(QStringLiteral("Phở bò")));
    QTRY_VERIFY_WITH_TIMEOUT(add->optionPanel(QStringLiteral("Phở bò")), kWait);
    QCOMPARE(add->panelToggle(QStringLiteral("Phở bò"))->text(), QStringLiteral("Thu gọn"));
    QCOMPARE(add->optionPanel(QStringLiteral("Phở bò"))->optionChip(QStringLiteral("Tô lớn"))->text(), QStringLiteral("Tô lớn +5.000 đ"));
    // The panel is asked for anew before each press and not kept in a variable, because a change
    // of the draft may redraw the list and replace it.
    PRESS(add->optionPanel(QStringLiteral("Phở bò"))->optionChip(QStringLiteral("Tô lớn")));
    QTRY_VERIFY_WITH_TIMEOUT(add->optionPanel(QStringLiteral("Phở bò"))->toppingPlus(QStringLiteral("Trứng")), kWait);
    PRESS(add->optionPanel(QStringLiteral("Phở bò"))->toppingPlus(QStringLiteral("Trứng")));
    PRESS(add->optionPanel(QStringLiteral("Phở bò"))->quickNoteChip(QStringLiteral("Không hành")));
    QCOMPARE(add->optionPanel(QStringLiteral("Phở bò"))->noteText(), QStringLiteral("📝 Không hành"));
    // Without a new key a changed draft could pass for a repeat of the earlier one.
    QVERIFY(add->requestKey() != keyBefore);
    // 35 000 + 5 000 a bowl, two bowls, one egg of 20 000 for the line.
    QCOMPARE(add->countBadge()->text(), QStringLiteral("2 món"));
    QCOMPARE(add->totalLabel()->text(), QStringLiteral("Tổng: 100.000 đ"));
    QCOMPARE(add->confirmButton()->text(), QStringLiteral("Xác nhận • Thêm 2 món"));
    QVERIFY(!saveScreen(m_nav.get(), QStringLiteral("ban_add_items_1280")).isEmpty());
    PRESS(add->confirmButton());
    QTRY_VERIFY_WITH_TIMEOUT(!topSheet<AddItemsSheet>(), kWait);

    TableSessionSheet *session = topSheet<TableSessionSheet>();
    QVERIFY(session);
    // The line's price comes from what was stored, and it agrees with the total the draft showed
    // before it was sent.
    QTRY_COMPARE_WITH_TIMEOUT(session->lineTexts(), QStringList{QStringLiteral("Phở bò x2 = 100.000 đ")}, kWait);
    QCOMPARE(session->totalLabel()->text(), QStringLiteral("100.000 đ"));
    // The note, the name of the account that added the line and the quantity are read from the
    // database, so the check does not depend on how the sheet words them.
    QCOMPARE(dbText(QStringLiteral("SELECT note || '|' || added_by || '|' || quantity::int FROM ban_session_items i JOIN ban_sessions s ON"
                                   " s.id = i.session_id JOIN ban_dining_tables t ON t.id = s.table_id WHERE t.name = 'Bàn 2'")),
             QStringLiteral("Không hành|Chủ Lan|2"));
    // Checkout and the kitchen send are ready.
    QVERIFY(session->actionButton(QStringLiteral("Thanh toán"))->isEnabled());
    // The number counts portions and not lines: there is one line here, with a quantity of two.
    QCOMPARE(session->findChild<QPushButton *>(QStringLiteral("sendKitchenButton"))->text(), QStringLiteral("🔥 Gửi bếp (2)"));
    QVERIFY(session->findChild<QPushButton *>(QStringLiteral("sendKitchenButton"))->isEnabled());
    QVERIFY(!saveScreen(m_nav.get(), QStringLiteral("ban_session_sheet_1280")).isEmpty());
    session->host()->dismiss();

    // Back on the floor the card and the panel follow.
    poll();
    // Status, guests and items reach the card with the floor's polls, hence the poll before and
    // the waiting compares.
    QTRY_COMPARE_WITH_TIMEOUT(m_screen->card(QStringLiteral("Bàn 2"))->statusText(), QStringLiteral("● Có khách"), kWait);
    QTRY_COMPARE_WITH_TIMEOUT(m_screen->card(QStringLiteral("Bàn 2"))->infoText(), QStringLiteral("3 khách • 2 món"), kWait);
    QCOMPARE(m_screen->card(QStringLiteral("Bàn 2"))->totalText(), QStringLiteral("100.000 đ"));
    QCOMPARE(m_screen->card(QStringLiteral("Bàn 2"))->waiterText(), QStringLiteral("NV: Chủ Lan"));
    {  // the waiter line is one line cut with "…" to the card's width
        auto *waiters = m_screen->card(QStringLiteral("Bàn 2"))->findChild<ElidedLabel *>();
        QVERIFY(waiters);
        QVERIFY(waiters->fontMetrics().horizontalAdvance(waiters->text()) <= waiters->width());
    }
    QVERIFY(m_screen->showsPanel());
    // Three tables in all: one is being served and two are free, so the panel's figures have to
    // add up to what the batch created.
    QCOMPARE(m_screen->panel()->countText(QStringLiteral("Đang phục vụ")), QStringLiteral("1 bàn"));
    QCOMPARE(m_screen->panel()->countText(QStringLiteral("Số khách")), QStringLiteral("3 người"));
    QCOMPARE(m_screen->panel()->countText(QStringLiteral("Trống")), QStringLiteral("2 bàn"));
    QVERIFY(!saveScreen(m_nav.get(), QStringLiteral("ban_floor_serving_1280")).isEmpty());
    // A width of 599 is on the side of the layout that has no panel. The window goes back to 1280
    // afterwards, since the steps that follow expect the wide layout.
    m_nav->resize(599, 900);
    QTRY_VERIFY_WITH_TIMEOUT(!m_screen->showsPanel(), kWait);
    QVERIFY(!saveScreen(m_nav.get(), QStringLiteral("ban_floor_serving_599")).isEmpty());
    m_nav->resize(1280, 800);

    // A long press moves the guests to "Bàn 3".
    longPress(m_screen->card(QStringLiteral("Bàn 2")));
    QTRY_VERIFY_WITH_TIMEOUT(optionsSheet(), kWait);
    PRESS(buttonEndingWith(optionsSheet(), QStringLiteral("Chuyển bàn")));
    QTRY_VERIFY_WITH_TIMEOUT(topSheet<TransferTableSheet>() && topSheet<TransferTableSheet>()->isLoaded(), kWait);
    TransferTableSheet *picker = topSheet<TransferTableSheet>();
    // The table the guests sit at is not offered as its own target.
    QVERIFY(!picker->tile(QStringLiteral("Bàn 2")));
    PRESS(picker->tile(QStringLiteral("Bàn 3")));
    QCOMPARE(picker->confirmButton()->text(), QStringLiteral("Chuyển sang Bàn 3"));
    QVERIFY(!saveScreen(m_nav.get(), QStringLiteral("ban_transfer_picker_1280")).isEmpty());
    PRESS(picker->confirmButton());
    QTRY_COMPARE_WITH_TIMEOUT(snackText(m_nav.get()), QStringLiteral("Chuyển bàn thành công!"), kWait);
    QVERIFY(!topSheet<TransferTableSheet>());
    // There is a single open session in the database at this point, so the query needs no filter
    // by table; a transfer that opened a second session would show here or in the merge below.
    QCOMPARE(dbText(QStringLiteral("SELECT t.name FROM ban_sessions s JOIN ban_dining_tables t ON t.id = s.table_id WHERE s.status = 'open'")),
             QStringLiteral("Bàn 3"));

    // A merge joins "Bàn 1" into "Bàn 3".
    poll();
    QTRY_COMPARE_WITH_TIMEOUT(m_screen->card(QStringLiteral("Bàn 3"))->statusText(), QStringLiteral("● Có khách"), kWait);
    // "Bàn 1" is opened with the default of one guest and gets one tea, to have something to
    // merge.
    PRESS(m_screen->card(QStringLiteral("Bàn 1")));
    QTRY_VERIFY_WITH_TIMEOUT(topSheet<OpenTableSheet>(), kWait);
    PRESS(topSheet<OpenTableSheet>()->openButton());
    QTRY_VERIFY_WITH_TIMEOUT(topSheet<AddItemsSheet>(), kWait);
    AddItemsSheet *more = topSheet<AddItemsSheet>();
    QTRY_VERIFY_WITH_TIMEOUT(more->productButton(QStringLiteral("Trà đá")), kWait);
    QTest::qWait(500);  // the sheet slides up over the one below before a finger lands on it
    PRESS(more->productButton(QStringLiteral("Trà đá")));
    QTRY_COMPARE_WITH_TIMEOUT(more->draft().size(), 1, kWait);
    PRESS(more->confirmButton());
    QTRY_VERIFY_WITH_TIMEOUT(!topSheet<AddItemsSheet>(), kWait);
    TableSessionSheet *first = topSheet<TableSessionSheet>();
    QTRY_COMPARE_WITH_TIMEOUT(first->lineTexts(), QStringList{QStringLiteral("Trà đá x1 = 5.000 đ")}, kWait);
    poll();
    PRESS(first->actionButton(QStringLiteral("Gộp bàn")));
    QTRY_VERIFY_WITH_TIMEOUT(topSheet<TransferTableSheet>() && topSheet<TransferTableSheet>()->isLoaded(), kWait);
    PRESS(topSheet<TransferTableSheet>()->tile(QStringLiteral("Bàn 3")));
    QCOMPARE(topSheet<TransferTableSheet>()->confirmButton()->text(), QStringLiteral("Gộp Bàn 1 vào Bàn 3"));
    PRESS(topSheet<TransferTableSheet>()->confirmButton());
    QTRY_COMPARE_WITH_TIMEOUT(snackText(m_nav.get()), QStringLiteral("Gộp bàn thành công!"), kWait);
    // The session of "Bàn 1" has gone into the other one, so its sheet must close by itself and
    // not stay on a session that is no longer open.
    QTRY_VERIFY_WITH_TIMEOUT(!topSheet<TableSessionSheet>(), kWait);
    QCOMPARE(dbText(QStringLiteral("SELECT string_agg(i.product_name, ',' ORDER BY i.product_name) FROM ban_session_items i JOIN ban_sessions s"
                                   " ON s.id = i.session_id WHERE s.status = 'open'")),
             QStringLiteral("Phở bò,Trà đá"));
    // The items add up, 2 from the soup and 1 from the tea, while the guest count stays that of
    // the target table: 3, not 3 + 1.
    QTRY_COMPARE_WITH_TIMEOUT(m_screen->card(QStringLiteral("Bàn 3"))->infoText(), QStringLiteral("3 khách • 3 món"), kWait);
    QVERIFY(!saveScreen(m_nav.get(), QStringLiteral("ban_floor_merged_1280")).isEmpty());
}

// The second link of the chain, on the waiter's device. Each refusal is checked by its text and
// then by the message's kind. The texts differ from step to step, so an older message still on the
// screen cannot pass for the new one.
void TestBanScreenBackend::aWaiterIsRefusedStructureEditsButTransfers() {
    STEP_AFTER(m_steps, anOwnerSetsUpAndServesATable);
    openScreen(*m_waiter, 1280, 800);
    QTRY_VERIFY_WITH_TIMEOUT(m_screen->card(QStringLiteral("Bàn 1")), kWait);
    PRESS(m_screen->addTableButton());
    QTRY_COMPARE_WITH_TIMEOUT(snackText(m_nav.get()), QStringLiteral("Bạn không có quyền \"Thêm bàn\"."), kWait);
    QCOMPARE(SnackBar::current(m_nav.get())->kind(), SnackBar::Kind::Error);
    PRESS(m_screen->addZoneButton());
    QTRY_COMPARE_WITH_TIMEOUT(snackText(m_nav.get()), QStringLiteral("Bạn không có quyền \"Thêm khu vực\"."), kWait);
    QCOMPARE(SnackBar::current(m_nav.get())->kind(), SnackBar::Kind::Error);
    PRESS(m_screen->zoneChip(QStringLiteral("Trong nhà")));
    // The single press before selects the zone; the double click is the gesture that asks to edit
    // it.
    QTest::mouseDClick(m_screen->zoneChip(QStringLiteral("Trong nhà")), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(snackText(m_nav.get()), QStringLiteral("Bạn không có quyền \"Sửa khu vực\"."), kWait);
    QCOMPARE(SnackBar::current(m_nav.get())->kind(), SnackBar::Kind::Error);
    // Calls the handler directly in place of dragging a chip. The task's own result is not kept,
    // because the outcome is read from the message.
    startTask(m_screen->_handleReorderZones(m_screen->displayedZones(), 0, 1));
    QTRY_COMPARE_WITH_TIMEOUT(snackText(m_nav.get()), QStringLiteral("Bạn không có quyền \"Sắp xếp khu vực\"."), kWait);
    QCOMPARE(SnackBar::current(m_nav.get())->kind(), SnackBar::Kind::Error);
    longPress(m_screen->card(QStringLiteral("Bàn 1")));
    QTRY_VERIFY_WITH_TIMEOUT(optionsSheet(), kWait);
    PRESS(buttonEndingWith(optionsSheet(), QStringLiteral("Sửa thông tin bàn")));
    QTRY_COMPARE_WITH_TIMEOUT(snackText(m_nav.get()), QStringLiteral("Bạn không có quyền \"Sửa/Xóa bàn\"."), kWait);
    QCOMPARE(SnackBar::current(m_nav.get())->kind(), SnackBar::Kind::Error);
    // The refusal comes before the form: no table form may be open behind the message.
    QVERIFY(!topSheet<TableFormSheet>());
    QVERIFY(!saveScreen(m_nav.get(), QStringLiteral("ban_waiter_refused_1280")).isEmpty());
    // Moving guests needs no structure right.
    QTRY_VERIFY_WITH_TIMEOUT(m_screen->card(QStringLiteral("Bàn 3"))->statusText() == QStringLiteral("● Có khách"), kWait);
    // The open session sits on "Bàn 3", where the merge of the slot before left it.
    longPress(m_screen->card(QStringLiteral("Bàn 3")));
    QTRY_VERIFY_WITH_TIMEOUT(optionsSheet(), kWait);
    PRESS(buttonEndingWith(optionsSheet(), QStringLiteral("Chuyển bàn")));
    QTRY_VERIFY_WITH_TIMEOUT(topSheet<TransferTableSheet>() && topSheet<TransferTableSheet>()->isLoaded(), kWait);
    PRESS(topSheet<TransferTableSheet>()->tile(QStringLiteral("Bàn 2")));
    PRESS(topSheet<TransferTableSheet>()->confirmButton());
    QTRY_COMPARE_WITH_TIMEOUT(snackText(m_nav.get()), QStringLiteral("Chuyển bàn thành công!"), kWait);
    // The session is now on "Bàn 2". The next slot needs the zone "Trong nhà" to hold an open
    // table, and this is the one.
    QCOMPARE(dbText(QStringLiteral("SELECT t.name FROM ban_sessions s JOIN ban_dining_tables t ON t.id = s.table_id WHERE s.status = 'open'")),
             QStringLiteral("Bàn 2"));
}

// The last link of the chain. It looks at two kinds of failure: an edit that the back end refuses,
// and a write that may have taken effect although its answer was lost.
void TestBanScreenBackend::failedEditsAndReordersShowTheirTexts() {
    STEP_AFTER(m_steps, aWaiterIsRefusedStructureEditsButTransfers);
    // A second zone to reorder against.
    QVERIFY(m_db->exec(QStringLiteral("INSERT INTO ban_zones (id, store_id, name, sort_order) VALUES (gen_random_uuid(), $1, 'Sân vườn', 1)"),
                       {m_store})
                .ok);
    openScreen(*m_owner, 1280, 800);
    QTRY_COMPARE_WITH_TIMEOUT(m_screen->displayedZones().size(), 2, kWait);
    // Deleting the zone that holds the open table is refused by the back end.
    PRESS(m_screen->zoneChip(QStringLiteral("Trong nhà")));
    QCoreApplication::processEvents();
    // The chips count one further than displayedZones(), where this zone is the first: the entry
    // at 0 is not a zone.
    QCOMPARE(m_screen->selectedZoneIndex(), 1);
    QPushButton *pencil = nullptr;
    // Several pencils with the same name can exist among the chips; the one that is visible
    // belongs to the selected zone.
    for (QPushButton *b : m_screen->findChildren<QPushButton *>(QStringLiteral("zoneEditPencil")))
        if (b->isVisibleTo(m_screen)) pencil = b;
    QVERIFY(pencil);
    PRESS(pencil);
    QTRY_VERIFY_WITH_TIMEOUT(topSheet<ZoneFormSheet>(), kWait);
    PRESS(topSheet<ZoneFormSheet>()->deleteButton());
    QTRY_COMPARE_WITH_TIMEOUT(snackText(m_nav.get()), QStringLiteral("Sửa khu vực thất bại. Hãy chụp lại báo chủ app."), kWait);
    // The row is still active, so the message tells the truth: the delete did not take.
    QCOMPARE(dbText(QStringLiteral("SELECT is_active::text FROM ban_zones WHERE name = 'Trong nhà'")), QStringLiteral("true"));
    QVERIFY(!saveScreen(m_nav.get(), QStringLiteral("ban_zone_edit_failed_1280")).isEmpty());

    // A reorder whose answers are lost shows its text, and the stored order returns.
    const QString zonesPath = QStringLiteral("/supabase/rest/v1/ban_zones");
    // The count of replies lost so far, needed to find out later how many of the four cues set
    // below were really used.
    const qsizetype before = m_proxy->dropped().size();
    // Both writes and the network layer's own resend of each lose their answers.
    m_proxy->dropNextReply(zonesPath, 4);
    startTask(m_screen->_handleReorderZones(m_screen->displayedZones(), 1, 0));
    // Checked without waiting: the screen shows the new order at once, before any answer to its
    // writes.
    QCOMPARE(m_screen->displayedZones().first().name, QStringLiteral("Sân vườn"));
    QTRY_COMPARE_WITH_TIMEOUT(snackText(m_nav.get()), QStringLiteral("Sắp xếp khu vực thất bại. Hãy chụp lại báo chủ app."), kWait);
    // Cues nobody used are taken so the next reads pass.
    TestHttpClient direct(m_proxy->baseUrl());
    while (m_proxy->dropped().size() < before + 4) direct.postJson(zonesPath + QStringLiteral("_unused"), {});
    // The zones are read again: the screen shows the order the back end holds.
    const QString stored = dbText(QStringLiteral("SELECT string_agg(id::text, ',' ORDER BY sort_order) FROM ban_zones WHERE store_id = $1 AND is_active"),
                                  {m_store});
    // Joins the ids in the order shown with the same comma that the query uses, so that the two
    // texts can be compared directly.
    auto shown = [this] {
        QStringList ids;
        for (const BanZoneModel &z : m_screen->displayedZones()) ids << z.id;
        return ids.join(QLatin1Char(','));
    };
    // The expected order is the one read from the database and not a fixed one. Only the replies
    // were lost, so the writes themselves may have been carried out, and either order is right as
    // long as screen and store agree.
    QTRY_COMPARE_WITH_TIMEOUT(shown(), stored, kWait);
}

// Writes the rows directly, past the app, so a floor that is already open learns of them with its
// next reading. The models returned carry only ids, store and name; other fields keep their
// defaults, even though the rows have four seats. The map is sorted by name, so first() is meant
// for calls with one table.
QMap<QString, BanTableModel> TestBanScreenBackend::freshTables(const QString &zoneName, const QStringList &names) {
    const QString zone = dbText(QStringLiteral("INSERT INTO ban_zones (id, store_id, name, sort_order) VALUES (gen_random_uuid(), $1, $2, 5)"
                                               " RETURNING id"),
                                {m_store, zoneName});
    QMap<QString, BanTableModel> out;
    for (const QString &name : names) {
        BanTableModel t;
        t.id = dbText(QStringLiteral("INSERT INTO ban_dining_tables (id, store_id, zone_id, name, capacity) VALUES (gen_random_uuid(), $1,"
                                     " $2, $3, 4) RETURNING id"),
                      {m_store, zone, name});
        t.zoneId = zone;
        t.storeId = m_store;
        t.name = name;
        out.insert(name, t);
    }
    return out;
}

// Joining the ids lets one compare check two things: the text equals one id only if there is
// exactly one open session. Two sessions would give "a,b", and a free table gives the empty text.
QString TestBanScreenBackend::openSessionOf(const QString &tableId) {
    return dbText(QStringLiteral("SELECT string_agg(id::text, ',') FROM ban_sessions WHERE table_id = $1 AND status = 'open'"), {tableId});
}

// Two windows stand for two tablets, each sheet on the container of its own device. Three
// collisions are played through on tables made for this slot: opening, moving and adding.
void TestBanScreenBackend::twoDevicesRaceForOneFloor() {
    const QMap<QString, BanTableModel> tables =
        freshTables(QStringLiteral("Tầng 2"), {QStringLiteral("Bàn 7"), QStringLiteral("Bàn 8"), QStringLiteral("Bàn 9")});
    QWidget a, b;
    a.resize(800, 700);
    b.resize(800, 700);
    a.show();
    b.show();
    QVERIFY(QTest::qWaitForWindowExposed(&a) && QTest::qWaitForWindowExposed(&b));
    // Binds a device and a table into the callback that the sheet calls with the number of guests.
    // The repository is captured as a shared pointer, so it stays alive as long as the sheet holds
    // the callback.
    auto opener = [](AppDevice *device, QString tableId) {
        std::shared_ptr<BanRepository> repo = device->container().read(banRepositoryProvider);
        return [repo, tableId](int guests) -> QCoro::Task<BanSessionModel> { return repo->openSession(tableId, guests); };
    };
    // Both open one free table at once: both sheets close with the one session.
    const BanTableModel seven = tables.value(QStringLiteral("Bàn 7"));
    auto *sheetA = new OpenTableSheet(seven, BanZoneModel{}, opener(m_owner.get(), seven.id));
    auto *sheetB = new OpenTableSheet(seven, BanZoneModel{}, opener(m_waiter.get(), seven.id));
    BottomSheetHost *hostA = BottomSheetHost::open(&a, sheetA);
    BottomSheetHost *hostB = BottomSheetHost::open(&b, sheetB);
    QVariant resultA, resultB;
    connect(hostA, &BottomSheetHost::finished, this, [&resultA](const QVariant &r) { resultA = r; });
    connect(hostB, &BottomSheetHost::finished, this, [&resultB](const QVariant &r) { resultB = r; });
    // Plain click() calls and not PRESS: nothing turns the event loop between the two, so both
    // requests are on their way before either sheet can hear an answer.
    sheetA->openButton()->click();
    sheetB->openButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(resultA.isValid() && resultB.isValid(), kWait);
    // The later of the two requests gets the session that already exists and not an error, and the
    // database holds just one open session for the table.
    QCOMPARE(resultA.value<BanSessionModel>().id, resultB.value<BanSessionModel>().id);
    QCOMPARE(openSessionOf(seven.id), resultA.value<BanSessionModel>().id);
    const QString session = resultA.value<BanSessionModel>().id;

    // B's picker was opened while "Bàn 8" was free; A occupies it; B's transfer is refused.
    const BanTableModel eight = tables.value(QStringLiteral("Bàn 8"));
    auto moveOnB = [this, session](QString tableId) -> QCoro::Task<> {
        return m_waiter->container().read(banRepositoryProvider)->transferSession(session, tableId);
    };
    auto *picker = new TransferTableSheet(m_waiter->container(), seven.id, seven.name, {}, false, moveOnB);
    // A QPointer, so that the checks below can tell an open host from one that closed and was
    // deleted.
    QPointer<BottomSheetHost> pickerHost = BottomSheetHost::open(&b, picker);
    QTRY_VERIFY_WITH_TIMEOUT(picker->isLoaded() && picker->tile(QStringLiteral("Bàn 8")), kWait);
    PRESS(picker->tile(QStringLiteral("Bàn 8")));
    // The tile is already chosen when the other device takes the table, so the picker acts on
    // knowledge that has gone stale.
    const QString openedByA = openedElsewhere(*m_owner, eight.id);
    QVERIFY(!openedByA.isEmpty());
    PRESS(picker->confirmButton());
    QTRY_COMPARE_WITH_TIMEOUT(snackText(&b), QStringLiteral("Chuyển bàn thất bại. Hãy chụp lại báo chủ app."), kWait);
    // After a refusal the picker stays open and is free to use again, so another table can be
    // chosen. Both sessions are where they were.
    QVERIFY(pickerHost && pickerHost->isOpen());
    QVERIFY(!picker->isBusy());
    QCOMPARE(openSessionOf(seven.id), session);
    QCOMPARE(openSessionOf(eight.id), openedByA);
    QVERIFY(!saveScreen(&b, QStringLiteral("ban_transfer_refused_800")).isEmpty());
    pickerHost->dismiss();

    // Both confirm the same dish on one table at once: the line holds both.
    auto *addA = new AddItemsSheet(m_owner->container(), session);
    auto *addB = new AddItemsSheet(m_waiter->container(), session);
    QPointer<BottomSheetHost> addHostA = BottomSheetHost::open(&a, addA);
    QPointer<BottomSheetHost> addHostB = BottomSheetHost::open(&b, addB);
    QTRY_VERIFY_WITH_TIMEOUT(addA->productButton(QStringLiteral("Trà đá")) && addB->productButton(QStringLiteral("Trà đá")), kWait);
    // The draft takes the dish within the click itself, so the confirmations can follow without a
    // wait and the two calls overlap.
    addA->productButton(QStringLiteral("Trà đá"))->click();
    addB->productButton(QStringLiteral("Trà đá"))->click();
    addA->confirmButton()->click();
    addB->confirmButton()->click();
    // A host that closed may or may not have been deleted yet, so null and not open both count as
    // closed.
    QTRY_VERIFY_WITH_TIMEOUT((!addHostA || !addHostA->isOpen()) && (!addHostB || !addHostB->isOpen()), kWait);
    // The quantities are summed over the session's rows. Had one device overwritten the other's
    // portion, the sum would be 1.
    QTRY_COMPARE_WITH_TIMEOUT(dbText(QStringLiteral("SELECT sum(quantity)::int::text FROM ban_session_items WHERE session_id = $1::uuid"), {session}),
                              QStringLiteral("2"), kWait);
}

// The dangerous case behind it: the back end adds the dishes, the answer is lost, and the person
// presses again. The owner's device is used because its requests pass through the proxy.
void TestBanScreenBackend::aConfirmationWhoseAnswerIsLostAddsEachDishOnce() {
    const QMap<QString, BanTableModel> tables = freshTables(QStringLiteral("Tầng 3"), {QStringLiteral("Bàn 11")});
    const QString session = openedElsewhere(*m_owner, tables.first().id);
    QVERIFY(!session.isEmpty());
    QWidget w;
    w.resize(800, 700);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto *add = new AddItemsSheet(m_owner->container(), session);
    QPointer<BottomSheetHost> host = BottomSheetHost::open(&w, add);
    QTRY_VERIFY2_WITH_TIMEOUT(add->productButton(QStringLiteral("Trà đá")) && add->productButton(QStringLiteral("Phở bò")),
                              qPrintable(add->menuText() + QLatin1Char('|') + add->listedNames().join(QLatin1Char(','))), kWait);
    PRESS(add->productButton(QStringLiteral("Trà đá")));
    // The first dish's flight to the cart may still pass over the second.
    QTRY_VERIFY_WITH_TIMEOUT(coveredBy(add->productButton(QStringLiteral("Phở bò"))).isEmpty(), kWait);
    PRESS(add->productButton(QStringLiteral("Phở bò")));
    // Remembered before the first try, to show later that a second press on the same draft is sent
    // as a repeat.
    const QString key = add->requestKey();
    const QString addPath = QStringLiteral("/supabase/rest/v1/rpc/add_ban_session_items_v1");
    const qsizetype before = m_proxy->dropped().size();
    // Two replies are lost: that of the request and that of the resend the network layer makes on
    // its own. With one cue the resend would get its answer and the person would see no failure.
    m_proxy->dropNextReply(addPath, 2);
    PRESS(add->confirmButton());
    QTRY_COMPARE_WITH_TIMEOUT(snackText(&w), QStringLiteral("Thêm món thất bại. Hãy chụp lại báo chủ app."), kWait);
    QVERIFY(host && host->isOpen());
    QCOMPARE(add->requestKey(), key);  // the draft is unchanged, so is its key
    // Uses up cues that are left. If fewer than two requests were sent, empty calls past the app
    // take the remaining losses, so that the next real confirmation is not the one to lose its
    // answer.
    TestHttpClient direct(m_proxy->baseUrl());
    while (m_proxy->dropped().size() < before + 2) direct.postJson(addPath, {});
    QVERIFY(!saveScreen(&w, QStringLiteral("ban_add_items_failed_800")).isEmpty());
    m_clock->get().advance(7s);  // the message goes away from over the button
    QTRY_VERIFY_WITH_TIMEOUT(!SnackBar::current(&w), kWait);
    PRESS(add->confirmButton());
    QTRY_VERIFY2_WITH_TIMEOUT(!host || !host->isOpen(), qPrintable(snackText(&w)), kWait);
    // One portion of each dish in one row each, although the call reached the back end more than
    // once.
    QCOMPARE(dbText(QStringLiteral("SELECT string_agg(product_name || ' ' || quantity::int, ',' ORDER BY product_name) FROM ban_session_items"
                                   " WHERE session_id = $1"),
                    {session}),
             QStringLiteral("Phở bò 1,Trà đá 1"));
}

namespace {

// The card of the session sheet's line of `name` in `status` ("Đã gửi", "Chưa gửi").
QWidget *lineCardOf(QWidget *sheet, const QString &name, const QString &status) {
    // Lets a rebuild of the list that is still pending take place, so that the cards found are
    // those now shown.
    QCoreApplication::processEvents();
    // Name and status must be found in the same card, because one dish can have two: a portion
    // already sent and one added later. The status is compared at the end of the label's text, the
    // name as a whole.
    for (QWidget *card : sheet->findChildren<QWidget *>(QStringLiteral("sessionLine"))) {
        bool named = false, inState = false;
        for (QLabel *l : card->findChildren<QLabel *>()) {
            named = named || l->text() == name;
            inState = inState || l->text().endsWith(status);
        }
        if (named && inState) return card;
    }
    return nullptr;
}

// Compares the whole text, unlike buttonEndingWith, and accepts a null parent, so it can wrap
// lineCardOf directly.
QPushButton *buttonIn(QWidget *parent, const QString &text) {
    if (!parent) return nullptr;
    for (QPushButton *b : parent->findChildren<QPushButton *>())
        if (b->text() == text && b->isVisible()) return b;
    return nullptr;
}

}  // namespace

// Follows the state of the lines in the database: 'chua_gui' before the send, 'da_gui' after it
// and 'huy' once cancelled. It runs on the waiter's device, so each cancellation of sent dishes
// has to ask for the manager's PIN.
void TestBanScreenBackend::aWaiterSendsChangesCancelsALineAndTheTable() {
    // The function runs as a signed-in user with the owner's claims, so the PIN is set for the
    // owner's account in this store.
    const PgResult pin = m_db->execAs(QStringLiteral("authenticated"), PgClaims::store(m_ownerId, m_store),
                                      QStringLiteral("SELECT public.set_user_quick_pin_v4('246810')"));
    // Two separate answers: ok says that the statement ran, while the function reports in its own
    // JSON whether it accepted the PIN.
    QVERIFY2(pin.ok && pin.object().value(QStringLiteral("success")).toBool(), qPrintable(pin.error));
    TableSessionSheet *sheet = nullptr;
    serveTable(*m_waiter, QStringLiteral("Tầng 4"), QStringLiteral("Bàn 21"), &sheet);
    // The checks inside serveTable return only from that function. Without this line the slot
    // would go on with a sheet that was not set.
    if (QTest::currentTestFailed()) return;
    const QString session = sheet->session().id;

    // Both dishes go out as the session's first round.
    QTRY_VERIFY_WITH_TIMEOUT(sheet->findChild<SendKitchenButton *>(QStringLiteral("sendKitchenButton"))->moduleOn(), kWait);
    QPushButton *send = sheet->findChild<QPushButton *>(QStringLiteral("sendKitchenButton"));
    QCOMPARE(send->text(), QStringLiteral("🔥 Gửi bếp (2)"));
    PRESS(send);
    QTRY_VERIFY_WITH_TIMEOUT(lineCardOf(sheet, QStringLiteral("Phở bò"), QStringLiteral("Đã gửi")) &&
                                 lineCardOf(sheet, QStringLiteral("Trà đá"), QStringLiteral("Đã gửi")),
                             kWait);
    // One ticket whose highest round is 1: both dishes went out together and not as a ticket each.
    QCOMPARE(dbText(QStringLiteral("SELECT count(*) || ':' || max(round) FROM kitchen_tickets WHERE session_id = $1"), {session}),
             QStringLiteral("1:1"));
    QCOMPARE(dbText(QStringLiteral("SELECT string_agg(i.product_name || ' ' || i.qty::int, ',' ORDER BY i.product_name) FROM"
                                   " kitchen_ticket_items i JOIN kitchen_tickets t ON t.id = i.ticket_id WHERE t.session_id = $1"),
                    {session}),
             QStringLiteral("Phở bò 1,Trà đá 1"));
    // DISTINCT folds equal values, so a single word comes back only if all the session's lines
    // have that state.
    QCOMPARE(dbText(QStringLiteral("SELECT string_agg(DISTINCT kitchen_status, ',') FROM ban_session_items WHERE session_id = $1"), {session}),
             QStringLiteral("da_gui"));
    QCOMPARE(sheet->findChild<QPushButton *>(QStringLiteral("sendKitchenButton"))->isEnabled(), false);

    // One more tea, not sent: "+" raises that line only.
    PRESS(sheet->actionButton(QStringLiteral("Thêm món")));
    QTRY_VERIFY_WITH_TIMEOUT(topSheet<AddItemsSheet>() && topSheet<AddItemsSheet>()->productButton(QStringLiteral("Trà đá")), kWait);
    PRESS(topSheet<AddItemsSheet>()->productButton(QStringLiteral("Trà đá")));
    PRESS(topSheet<AddItemsSheet>()->confirmButton());
    QTRY_VERIFY_WITH_TIMEOUT(!topSheet<AddItemsSheet>(), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(lineCardOf(sheet, QStringLiteral("Trà đá"), QStringLiteral("Chưa gửi")), kWait);
    // The waiter's name goes on the new row too, beside the rows already there.
    QTRY_COMPARE_WITH_TIMEOUT(dbText(QStringLiteral("SELECT count(*) FILTER (WHERE added_by = 'Tú') || '/' || count(*) FROM"
                                                    " ban_session_items WHERE session_id = $1"),
                                     {session}),
                              QStringLiteral("3/3"), kWait);
    PRESS(inView(buttonIn(lineCardOf(sheet, QStringLiteral("Trà đá"), QStringLiteral("Chưa gửi")), QStringLiteral("+"))));
    // Reads only the rows not yet sent: the one new tea becomes 2 after the plus.
    const QString unsentQty = QStringLiteral("SELECT string_agg(quantity::int::text, ',') FROM ban_session_items WHERE session_id = $1"
                                             " AND kitchen_status = 'chua_gui'");
    QTRY_COMPARE_WITH_TIMEOUT(dbText(unsentQty, {session}), QStringLiteral("2"), kWait);
    QTRY_COMPARE_WITH_TIMEOUT(sheet->findChild<QPushButton *>(QStringLiteral("sendKitchenButton"))->text(),
                              QStringLiteral("🔥 Gửi bếp (2)"), kWait);
    // The sent row keeps its quantity of 1, so what the kitchen was told still holds.
    QCOMPARE(dbText(QStringLiteral("SELECT quantity::int::text FROM ban_session_items WHERE session_id = $1 AND kitchen_status = 'da_gui'"
                                   " AND product_name = 'Trà đá'"),
                    {session}),
             QStringLiteral("1"));
    QVERIFY(!saveScreen(m_nav.get(), QStringLiteral("ban_session_sent_1280")).isEmpty());

    // The bin on the sent soup: a reason, then the manager's PIN.
    QWidget *soup = lineCardOf(sheet, QStringLiteral("Phở bò"), QStringLiteral("Đã gửi"));
    QVERIFY(soup);
    PRESS(inView(soup->findChild<QPushButton *>(QStringLiteral("removeLineButton"))));
    QTRY_VERIFY_WITH_TIMEOUT(topSheet<BanReasonDialog>(), kWait);
    BanReasonDialog *reason = topSheet<BanReasonDialog>();
    QAbstractButton *changedMind = reason->reasonButton(QStringLiteral("Khách đổi ý"));
    QVERIFY(changedMind);
    // Clicks near the left edge and not in the middle: check and radio buttons in Qt react on
    // their mark and text, and the middle of a wide row can lie beyond both.
    QTest::mouseClick(changedMind, Qt::LeftButton, Qt::NoModifier, QPoint(8, changedMind->height() / 2));
    QVERIFY(changedMind->isChecked());
    PRESS(reason->confirmButton());
    QTRY_VERIFY_WITH_TIMEOUT(topSheet<ManagerPinInputDialog>(), kWait);
    for (int d : {2, 4, 6, 8, 1, 0}) topSheet<ManagerPinInputDialog>()->pressDigit(d);
    m_clock->get().advance(1s);  // the dialog checks a moment after the last digit
    // The line stays in the table with the state 'huy' and is not deleted, so the kitchen can
    // still be shown what was cancelled.
    QTRY_COMPARE_WITH_TIMEOUT(dbText(QStringLiteral("SELECT kitchen_status FROM ban_session_items WHERE session_id = $1 AND"
                                                    " product_name = 'Phở bò'"),
                                     {session}),
                              QStringLiteral("huy"), kWait);
    QTRY_COMPARE_WITH_TIMEOUT(snackText(m_nav.get()), QStringLiteral("❌ Đã huỷ \"Phở bò\" — bếp đã được thông báo"), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(!lineCardOf(sheet, QStringLiteral("Phở bò"), QStringLiteral("Đã gửi")), kWait);

    // The kitchen's own screen shows the cancelled dish in its notice.
    {
        AppNavigator kitchenWindow;
        // The kitchen runs on the owner's device, whereas the cancellation was made on the
        // waiter's, so the notice has to have come through the back end. The window is local to
        // this block and is gone before the table's own cancellation begins.
        auto *kitchen = new KitchenScreen(m_owner->container());
        kitchenWindow.pushPage(kitchen, QStringLiteral("/kitchen"));
        kitchenWindow.resize(1280, 800);
        kitchenWindow.show();
        QVERIFY(QTest::qWaitForWindowExposed(&kitchenWindow));
        const auto soupNoticed = [kitchen] {
            for (const VoidNoticeModel &n : kitchen->banner()->visibleNotices())
                for (const VoidNoticeItem &item : n.items)
                    if (item.productName == QStringLiteral("Phở bò")) return true;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(soupNoticed(), kWait);
        QVERIFY(kitchen->banner()->isVisible());
        QVERIFY(!saveScreen(&kitchenWindow, QStringLiteral("kitchen_void_notice_1280")).isEmpty());
    }

    // "Huỷ bàn": confirmation, PIN, reason; the sheet closes and the table is free again.
    PRESS(sheet->actionButton(QStringLiteral("Huỷ bàn")));
    // DialogPanel serves many dialogs, so the object name is needed to know that this is the right
    // one.
    QTRY_VERIFY_WITH_TIMEOUT(topSheet<DialogPanel>() && topSheet<DialogPanel>()->objectName() == QStringLiteral("banTableCancelConfirm"), kWait);
    PRESS(topSheet<DialogPanel>()->findChild<QPushButton *>(QStringLiteral("banTableCancelYes")));
    QTRY_VERIFY_WITH_TIMEOUT(topSheet<ManagerPinInputDialog>(), kWait);
    for (int d : {2, 4, 6, 8, 1, 0}) topSheet<ManagerPinInputDialog>()->pressDigit(d);
    m_clock->get().advance(1s);
    // Here the PIN comes before the reason, the other way round from cancelling one line. The kind
    // tells the table's reasons from those of a line, since both use the same class.
    QTRY_VERIFY_WITH_TIMEOUT(topSheet<BanReasonDialog>() && topSheet<BanReasonDialog>()->kind() == BanReasonDialog::Kind::TableReason, kWait);
    BanReasonDialog *why = topSheet<BanReasonDialog>();
    QAbstractButton *wrongTable = why->reasonButton(QStringLiteral("Mở nhầm bàn"));
    QVERIFY(wrongTable);
    QTest::mouseClick(wrongTable, Qt::LeftButton, Qt::NoModifier, QPoint(8, wrongTable->height() / 2));
    QVERIFY(wrongTable->isChecked());
    PRESS(why->confirmButton());
    QTRY_VERIFY_WITH_TIMEOUT(!topSheet<TableSessionSheet>(), kWait);
    QCOMPARE(dbText(QStringLiteral("SELECT status FROM ban_sessions WHERE id = $1"), {session}), QStringLiteral("cancelled"));
    // Cancelling the table cancels the lines that were left as well; none may stay in another
    // state.
    QCOMPARE(dbText(QStringLiteral("SELECT count(*)::text FROM ban_session_items WHERE session_id = $1 AND kitchen_status <> 'huy'"), {session}),
             QStringLiteral("0"));
    // The text is empty because the table has no open session any more, so it can be opened anew.
    QCOMPARE(openSessionOf(dbText(QStringLiteral("SELECT table_id::text FROM ban_sessions WHERE id = $1"), {session})), QString());
    // The card turns free with the floor's next reading.
    QTRY_COMPARE_WITH_TIMEOUT(m_screen->card(QStringLiteral("Bàn 21"))->statusText(), QStringLiteral("○ Trống"), kWait);
    QCOMPARE(m_screen->card(QStringLiteral("Bàn 21"))->infoText(), QStringLiteral("4 chỗ"));
    QVERIFY(!saveScreen(m_nav.get(), QStringLiteral("ban_table_cancelled_1280")).isEmpty());
}


// A person works one dessert's option panel: category chips, the out-of-stock question, option
// groups, toppings by portion, three quick notes, the note dialog, "−" to nothing and back, and
// the preview's delete.
void TestBanScreenBackend::theOptionPanelEditsOneDraftLine() {
    const QMap<QString, BanTableModel> tables = freshTables(QStringLiteral("Gác lửng"), {QStringLiteral("G1")});
    // Opened through the repository, so the sheet can be tried on a plain window without the floor
    // behind it.
    const QString session = openedElsewhere(*m_owner, tables.first().id);
    QVERIFY(!session.isEmpty());
    QWidget w;
    w.resize(800, 900);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto *add = new AddItemsSheet(m_owner->container(), session);
    QPointer<BottomSheetHost> host = BottomSheetHost::open(&w, add);
    QTRY_VERIFY_WITH_TIMEOUT(add->productButton(QStringLiteral("Chè khúc bạch")), kWait);
    QTest::qWait(500);  // the sheet slides up before a finger lands on it (the menu may be cached)

    // Categories in character order after "Tất cả"; a chip narrows the list, a search covers all.
    QVERIFY(add->categoryChip(QStringLiteral("Tất cả")));
    QVERIFY(add->categoryChip(QStringLiteral("Tráng miệng")));
    QVERIFY(add->categoryChip(QStringLiteral("Đồ uống")));
    PRESS(add->categoryChip(QStringLiteral("Tráng miệng")));
    // The chip narrows the list to its category; the search then finds a drink outside it, and
    // clearing the field brings the category's list back. So the search sets the category aside
    // without forgetting it.
    QCOMPARE(add->selectedCategory(), QStringLiteral("Tráng miệng"));
    QCOMPARE(add->listedNames(), QStringList{QStringLiteral("Chè khúc bạch")});
    type(add->searchField(), QStringLiteral("tra da"));
    QCOMPARE(add->listedNames(), QStringList{QStringLiteral("Trà đá")});
    add->searchField()->clear();
    QCOMPARE(add->listedNames(), QStringList{QStringLiteral("Chè khúc bạch")});
    QVERIFY(add->outOfStockBadge(QStringLiteral("Chè khúc bạch")));
    QCOMPARE(add->outOfStockBadge(QStringLiteral("Chè khúc bạch"))->text(), QStringLiteral("TẠM HẾT"));

    // Out of stock: the first unit asks; "Hủy" adds nothing, "Vẫn thêm" adds one.
    auto question = [&w]() -> DialogPanel * {
        for (BottomSheetHost *h : BottomSheetHost::openHosts(&w))
            if (h->content()->objectName() == QStringLiteral("outOfStockDialog")) return static_cast<DialogPanel *>(h->content());
        return nullptr;
    };
    // Finds a dialog's button by its exact text. "Hủy" and "Huỷ" are two different texts here,
    // with the tone mark on another letter, and the dialogs of this sheet use both.
    auto action = [](QWidget *panel, const QString &text) -> QPushButton * {
        for (QPushButton *b : panel->findChildren<QPushButton *>())
            if (b->text() == text) return b;
        return nullptr;
    };
    settle();  // the options may arrive and draw the tiles again
    PRESS(add->productButton(QStringLiteral("Chè khúc bạch")));
    QTRY_VERIFY_WITH_TIMEOUT(question(), kWait);
    QCOMPARE(question()->titleLabel()->text(), QStringLiteral("Món tạm hết"));
    bool asked = false;
    for (QLabel *l : question()->findChildren<QLabel *>())
        asked = asked || l->text() == QStringLiteral("Món \"Chè khúc bạch\" hiện đang tạm hết. Bạn có chắc chắn muốn thêm vào bàn?");
    QVERIFY(asked);
    QVERIFY(!saveScreen(&w, QStringLiteral("ban_out_of_stock_800")).isEmpty());
    PRESS(action(question(), QStringLiteral("Hủy")));
    QTRY_VERIFY_WITH_TIMEOUT(!question(), kWait);
    // The refusal leaves no trace: not even a line with a quantity of zero.
    QVERIFY(add->draft().isEmpty());
    settle();  // the options may arrive and draw the tiles again
    PRESS(add->productButton(QStringLiteral("Chè khúc bạch")));
    QTRY_VERIFY_WITH_TIMEOUT(question(), kWait);
    PRESS(action(question(), QStringLiteral("Vẫn thêm")));
    QTRY_COMPARE_WITH_TIMEOUT(add->draft().size(), 1, kWait);
    // Later units add without asking.
    settle();  // the options may arrive and draw the tiles again
    PRESS(add->productButton(QStringLiteral("Chè khúc bạch")));
    QVERIFY(!question());
    QCOMPARE(add->draft().first().quantity, Decimal(2));

    // Two option groups, each with its heading; any number of a group may be chosen.
    PRESS(add->panelToggle(QStringLiteral("Chè khúc bạch")));
    QTRY_VERIFY_WITH_TIMEOUT(add->optionPanel(QStringLiteral("Chè khúc bạch")), kWait);
    // Asks for the panel at each use, since a change of the draft may put a new one in its place.
    auto panel = [add] { return add->optionPanel(QStringLiteral("Chè khúc bạch")); };
    // Groups in the order the store's options are read (names descending).
    QCOMPARE(panel()->groupHeadings().join(QLatin1Char(',')),
             dbText(QStringLiteral("SELECT string_agg(g, ',' ORDER BY g DESC) FROM (SELECT DISTINCT group_name g FROM product_modifiers m JOIN"
                                   " products p ON p.id = m.product_id WHERE p.name = 'Chè khúc bạch' AND group_name <> 'Ghi chú nhanh') x")));
    QCOMPARE(panel()->groupHeadings().size(), 2);
    QCOMPARE(panel()->optionChip(QStringLiteral("Thêm thạch"))->text(), QStringLiteral("Thêm thạch +5.000 đ"));
    // An option that lowers the price shows no amount on its chip, although its 2 000 count in the
    // total checked below.
    QCOMPARE(panel()->optionChip(QStringLiteral("Bớt ngọt"))->text(), QStringLiteral("Bớt ngọt"));
    PRESS(panel()->optionChip(QStringLiteral("Ít đá")));
    PRESS(panel()->optionChip(QStringLiteral("Thêm đá")));
    PRESS(panel()->optionChip(QStringLiteral("Thêm thạch")));
    PRESS(panel()->optionChip(QStringLiteral("Bớt ngọt")));
    // 30 000 + 5 000 − 2 000 a cup, two cups.
    QCOMPARE(add->totalLabel()->text(), QStringLiteral("Tổng: 66.000 đ"));
    PRESS(panel()->optionChip(QStringLiteral("Bớt ngọt")));
    // With the cheaper option off again a cup costs 30 000 + 5 000, and two cups make 70 000.
    QCOMPARE(add->totalLabel()->text(), QStringLiteral("Tổng: 70.000 đ"));
    // Toppings by portion for the whole line; the last "−" takes the topping off.
    QTRY_VERIFY_WITH_TIMEOUT(panel()->toppingPlus(QStringLiteral("Trân châu")), kWait);
    // There is no minus as long as the line has no portion of the topping.
    QVERIFY(!panel()->toppingMinus(QStringLiteral("Trân châu")));
    PRESS(panel()->toppingPlus(QStringLiteral("Trân châu")));
    PRESS(panel()->toppingPlus(QStringLiteral("Trân châu")));
    PRESS(panel()->toppingPlus(QStringLiteral("Trân châu")));
    // 70 000 for the cups and 3 × 10 000 for the topping. Portions count for the whole line:
    // multiplied by the two cups the total would be 130 000. One portion less gives 90 000.
    QCOMPARE(add->totalLabel()->text(), QStringLiteral("Tổng: 100.000 đ"));
    PRESS(panel()->toppingMinus(QStringLiteral("Trân châu")));
    QCOMPARE(add->totalLabel()->text(), QStringLiteral("Tổng: 90.000 đ"));

    // Quick notes A, B, C in that order, then B and A off again.
    PRESS(panel()->quickNoteChip(QStringLiteral("Không sữa")));
    PRESS(panel()->quickNoteChip(QStringLiteral("Ít ngọt")));
    PRESS(panel()->quickNoteChip(QStringLiteral("Mang về")));
    QCOMPARE(add->draft().first().note, QStringLiteral("Không sữa, Ít ngọt, Mang về"));
    // Taking out the middle note must leave one separator between its neighbours, and taking out
    // the first must leave none in front.
    PRESS(panel()->quickNoteChip(QStringLiteral("Ít ngọt")));
    QCOMPARE(add->draft().first().note, QStringLiteral("Không sữa, Mang về"));
    PRESS(panel()->quickNoteChip(QStringLiteral("Không sữa")));
    QCOMPARE(add->draft().first().note, QStringLiteral("Mang về"));
    QVERIFY(!saveScreen(&w, QStringLiteral("ban_option_panel_800")).isEmpty());

    // The note dialog: "Huỷ" keeps the note, "Lưu" stores the trimmed text.
    auto noteDialog = [&w]() -> DialogPanel * {
        for (BottomSheetHost *h : BottomSheetHost::openHosts(&w))
            if (h->content()->objectName() == QStringLiteral("lineNoteDialog")) return static_cast<DialogPanel *>(h->content());
        return nullptr;
    };
    PRESS(panel()->noteChip());
    QTRY_VERIFY_WITH_TIMEOUT(noteDialog(), kWait);
    QCOMPARE(noteDialog()->titleLabel()->text(), QStringLiteral("Ghi chú cho Chè khúc bạch"));
    auto *field = noteDialog()->findChild<QLineEdit *>(QStringLiteral("lineNoteField"));
    QVERIFY(field);
    QCOMPARE(field->text(), QStringLiteral("Mang về"));
    QCOMPARE(field->placeholderText(), QStringLiteral("vd: ít rau, không cay..."));
    // Typed into the field and then abandoned, to show that the dialog works on its own copy of
    // the note.
    type(field, QStringLiteral(" nhiều"));
    PRESS(action(noteDialog(), QStringLiteral("Huỷ")));
    QTRY_VERIFY_WITH_TIMEOUT(!noteDialog(), kWait);
    QCOMPARE(add->draft().first().note, QStringLiteral("Mang về"));
    PRESS(panel()->noteChip());
    QTRY_VERIFY_WITH_TIMEOUT(noteDialog(), kWait);
    // The dialog was opened a second time, so the field is a new object and the earlier pointer
    // must not be used.
    field = noteDialog()->findChild<QLineEdit *>(QStringLiteral("lineNoteField"));
    field->clear();
    type(field, QStringLiteral("  ít đá, Mang về gấp  "));
    QVERIFY(!saveScreen(&w, QStringLiteral("ban_note_dialog_800")).isEmpty());
    PRESS(action(noteDialog(), QStringLiteral("Lưu")));
    QTRY_VERIFY_WITH_TIMEOUT(!noteDialog(), kWait);
    QCOMPARE(add->draft().first().note, QStringLiteral("ít đá, Mang về gấp"));
    // A quick note inside a longer free text shows chosen, and a tap takes it out of there too
    // (with the ", " before it).
    QTRY_VERIFY_WITH_TIMEOUT(panel(), kWait);
    // The chosen state is read from the style sheet: a chosen chip has the accent colour as its
    // background. The second check makes sure that the text is not simply present on all chips.
    QVERIFY(panel()->quickNoteChip(QStringLiteral("Mang về"))->styleSheet().contains(QStringLiteral("background:") + rgbaOf(Palette::accent)));
    QVERIFY(!panel()->quickNoteChip(QStringLiteral("Ít ngọt"))->styleSheet().contains(QStringLiteral("background:") + rgbaOf(Palette::accent)));
    PRESS(panel()->quickNoteChip(QStringLiteral("Mang về")));
    // From "ít đá, Mang về gấp" the tap removes ", Mang về" and leaves "ít đá gấp". The free words
    // on both sides stay.
    QCOMPARE(add->draft().first().note, QStringLiteral("ít đá gấp"));

    // "−" down to nothing drops the options; adding again brings back the note and toppings.
    const QString toppingsBefore = toppingsOf(add->draft().first());
    QCOMPARE(toppingsBefore, QStringLiteral("Trân châu×2"));
    QPushButton *minus = nullptr;
    // Finds the minus of the dish's own stepper. The sign is the typographic minus and not a
    // hyphen, and the topping steppers use it too, so buttons that sit in an option panel are left
    // out. Pending events are handled first, because the press before may have replaced the
    // button.
    auto lineMinus = [add]() -> QPushButton * {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        for (QPushButton *b : add->findChildren<QPushButton *>())
            if (b->text() == QStringLiteral("−") && b->isVisibleTo(add) && !b->parentWidget()->inherits("ProductOptionPanel")) return b;
        return nullptr;
    };
    // From 2 to 1 to 0, with a fresh lookup for each press. At zero the line leaves the draft.
    for (int i = 0; i < 2; ++i) {
        minus = lineMinus();
        PRESS(minus);
    }
    QVERIFY(add->draft().isEmpty());
    settle();  // the options may arrive and draw the tiles again
    PRESS(add->productButton(QStringLiteral("Chè khúc bạch")));
    // It is a first unit again, so the question about the missing stock returns as well.
    QTRY_VERIFY_WITH_TIMEOUT(question(), kWait);
    PRESS(action(question(), QStringLiteral("Vẫn thêm")));
    QTRY_COMPARE_WITH_TIMEOUT(add->draft().size(), 1, kWait);
    QCOMPARE(add->draft().first().note, QStringLiteral("ít đá gấp"));
    QCOMPARE(toppingsOf(add->draft().first()), QStringLiteral("Trân châu×2"));
    // The note and the toppings came back with the dish, but the chosen options did not.
    QCOMPARE(optionsOf(add->draft().first()), QString());

    // The preview lists the line; its delete takes the note and toppings too.
    settle();  // the options may arrive and draw the tiles again
    PRESS(add->productButton(QStringLiteral("Chè khúc bạch")));
    PRESS(add->previewChip());
    auto preview = [&w]() -> QWidget * {
        for (BottomSheetHost *h : BottomSheetHost::openHosts(&w))
            if (h->content()->objectName() == QStringLiteral("draftPreviewSheet")) return h->content();
        return nullptr;
    };
    QTRY_VERIFY_WITH_TIMEOUT(preview(), kWait);
    QStringList previewTexts;
    for (QLabel *l : preview()->findChildren<QLabel *>()) previewTexts << l->text();
    // The preview shows the second cup just added, the topping with its portions for the whole
    // line, and the remembered note.
    QVERIFY2(previewTexts.contains(QStringLiteral("2x")) && previewTexts.contains(QStringLiteral("+2 Trân châu")) &&
                 previewTexts.contains(QStringLiteral("📝 ít đá gấp")),
             qPrintable(previewTexts.join(QLatin1Char('|'))));
    QVERIFY(!saveScreen(&w, QStringLiteral("ban_draft_preview_800")).isEmpty());
    PRESS(preview()->findChild<QPushButton *>(QStringLiteral("previewDelete")));
    // Deleting the last line does not close the preview; it stays open and says that nothing is
    // chosen.
    QTRY_VERIFY_WITH_TIMEOUT(preview(), kWait);
    bool empty = false;
    for (QLabel *l : preview()->findChildren<QLabel *>()) empty = empty || l->text() == QStringLiteral("Chưa có món nào được chọn");
    QVERIFY(empty);
    BottomSheetHost::of(preview())->dismiss();
    QVERIFY(add->draft().isEmpty());
    settle();  // the options may arrive and draw the tiles again
    PRESS(add->productButton(QStringLiteral("Chè khúc bạch")));
    QTRY_VERIFY_WITH_TIMEOUT(question(), kWait);
    PRESS(action(question(), QStringLiteral("Vẫn thêm")));
    QTRY_COMPARE_WITH_TIMEOUT(add->draft().size(), 1, kWait);
    // This is the difference between the two ways to remove a line: the minus remembers its note
    // and toppings, the delete forgets them.
    QCOMPARE(add->draft().first().note, QString());
    QCOMPARE(toppingsOf(add->draft().first()), QString());
    QVERIFY(host && host->isOpen());
    host->dismiss();
}

// The floor still shows a table free when another device has just filled it: deleting it from
// the table form is refused by the back end, and the screen says so in red.
// The server bills a line at the catalog's price. A topping repriced while a waiter's sheet is
// open is refused once with the server's text; the sheet reloads its lookups, shows the new
// total, and the next press adds the line at the new price.
void TestBanScreenBackend::aToppingRepricedWhileTheSheetIsOpenIsReloadedBeforeTheNextTry() {
    // A dish and a topping made for this slot, so that the change of price does not reach the
    // totals that other slots expect.
    const QString dish = m_db->exec(QStringLiteral("INSERT INTO products (store_id, name, sell_price, category) VALUES ($1, 'Bún chả',"
                                                   " 40000, 'Món khô') RETURNING id"),
                                    {m_store}).scalar().toString();
    const QString extra = m_db->exec(QStringLiteral("INSERT INTO products (store_id, name, sell_price, unit, is_topping) VALUES ($1,"
                                                    " 'Chả thêm', 15000, 'phần', true) RETURNING id"),
                                     {m_store}).scalar().toString();
    QVERIFY(!dish.isEmpty() && !extra.isEmpty());
    QVERIFY(m_db->exec(QStringLiteral("INSERT INTO product_topping_links (product_id, topping_id) VALUES ($1, $2)"), {dish, extra}).ok);
    const QMap<QString, BanTableModel> tables = freshTables(QStringLiteral("Hiên"), {QStringLiteral("H1")});
    const QString session = openedElsewhere(*m_owner, tables.first().id);
    QVERIFY(!session.isEmpty());
    // The waiter's device may still hold a menu read before these two products existed. Without
    // this the sheet could open without the new dish.
    m_waiter->container().invalidate(posProductsProvider);
    QWidget w;
    w.resize(800, 900);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto *add = new AddItemsSheet(m_waiter->container(), session);
    QPointer<BottomSheetHost> host = BottomSheetHost::open(&w, add);
    QTRY_VERIFY_WITH_TIMEOUT(add->productButton(QStringLiteral("Bún chả")), kWait);
    QTest::qWait(500);  // the sheet slides up before a finger lands on it
    settle();
    PRESS(add->productButton(QStringLiteral("Bún chả")));
    QTRY_COMPARE_WITH_TIMEOUT(add->draft().size(), 1, kWait);
    PRESS(add->panelToggle(QStringLiteral("Bún chả")));
    QTRY_VERIFY_WITH_TIMEOUT(add->optionPanel(QStringLiteral("Bún chả")) &&
                                 add->optionPanel(QStringLiteral("Bún chả"))->toppingPlus(QStringLiteral("Chả thêm")),
                             kWait);
    PRESS(add->optionPanel(QStringLiteral("Bún chả"))->toppingPlus(QStringLiteral("Chả thêm")));
    // 40 000 for the dish and 15 000 for one portion of the topping, at the prices the sheet read
    // when it opened.
    QCOMPARE(add->totalLabel()->text(), QStringLiteral("Tổng: 55.000 đ"));

    // The owner reprices the topping; the sheet still holds the old price.
    QVERIFY(m_db->exec(QStringLiteral("UPDATE products SET sell_price = 18000 WHERE id = $1"), {extra}).ok);
    const auto lines = [&] {
        return m_db->exec(QStringLiteral("SELECT count(*) FROM ban_session_items WHERE session_id = $1"), {session}).scalar().toInt();
    };
    PRESS(add->confirmButton());
    QTRY_COMPARE_WITH_TIMEOUT(snackText(&w), QStringLiteral("Giá món đã thay đổi. Vui lòng kiểm tra lại rồi thêm món."), kWait);
    // The refusal covers the whole call: the dish, whose own price is still right, has not been
    // added either.
    QCOMPARE(lines(), 0);
    QVERIFY(host);
    // 40 000 + 18 000. The draft is kept and repriced without any action by the person, who sees
    // the new total before pressing again.
    QTRY_COMPARE_WITH_TIMEOUT(add->totalLabel()->text(), QStringLiteral("Tổng: 58.000 đ"), kWait);
    QVERIFY(!saveScreen(&w, QStringLiteral("ban_add_items_repriced_800")).isEmpty());

    QTRY_VERIFY_WITH_TIMEOUT(add->confirmButton()->isEnabled(), kWait);
    m_clock->get().advance(7s);  // the message goes away from over the button
    QTRY_VERIFY_WITH_TIMEOUT(!SnackBar::current(&w), kWait);
    PRESS(add->confirmButton());
    QTRY_COMPARE_WITH_TIMEOUT(lines(), 1, kWait);
    // The cast to float8 prints plain "58000" whatever number of decimals the column keeps. For
    // one portion the topping is part of the unit price, so both figures are equal.
    QCOMPARE(dbText(QStringLiteral("SELECT unit_price::float8::text || ':' || subtotal::float8::text FROM ban_session_items"
                                   " WHERE session_id = $1"), {session}),
             QStringLiteral("58000:58000"));
    QTRY_VERIFY_WITH_TIMEOUT(!host, kWait);
}

void TestBanScreenBackend::aTableDeletedWhileItFilledShowsTheEditFailure() {
    const QMap<QString, BanTableModel> tables = freshTables(QStringLiteral("Sân thượng"), {QStringLiteral("ST1")});
    openScreen(*m_owner, 1280, 800);
    // The floor must have read the new table as free before the other device takes it; that stale
    // reading is what the slot is about.
    poll();
    QTRY_VERIFY_WITH_TIMEOUT(m_screen->card(QStringLiteral("ST1")), kWait);
    QCOMPARE(m_screen->card(QStringLiteral("ST1"))->statusText(), QStringLiteral("○ Trống"));
    // No poll follows, and the long press moves the clock by a mere 600 ms, so the owner's floor
    // goes on offering the table as a free one.
    const QString opened = openedElsewhere(*m_waiter, tables.first().id);
    QVERIFY(!opened.isEmpty());
    longPress(m_screen->card(QStringLiteral("ST1")));
    QTRY_VERIFY_WITH_TIMEOUT(optionsSheet(), kWait);
    PRESS(buttonEndingWith(optionsSheet(), QStringLiteral("Sửa thông tin bàn")));
    QTRY_VERIFY_WITH_TIMEOUT(topSheet<TableFormSheet>(), kWait);
    // The edit form's prefilled name keeps its label above it.
    QVERIFY(topSheet<TableFormSheet>()->findChild<QLabel *>(QStringLiteral("tableNameLabel"))->isVisible());
    QCOMPARE(topSheet<TableFormSheet>()->findChild<QLabel *>(QStringLiteral("tableNameLabel"))->text(),
             QStringLiteral("Tên bàn (vd: Bàn 1, Bàn VIP)"));
    QCOMPARE(topSheet<TableFormSheet>()->nameField()->text(), QStringLiteral("ST1"));
    QVERIFY(topSheet<TableFormSheet>()->deleteButton());
    PRESS(topSheet<TableFormSheet>()->deleteButton());
    QTRY_COMPARE_WITH_TIMEOUT(snackText(m_nav.get()), QStringLiteral("Sửa/Xóa bàn thất bại. Hãy chụp lại báo chủ app."), kWait);
    // The table is still active and its session is the one the other device opened, so the refused
    // delete changed neither.
    QCOMPARE(dbText(QStringLiteral("SELECT is_active::text FROM ban_dining_tables WHERE id = $1"), {tables.first().id}), QStringLiteral("true"));
    QCOMPARE(openSessionOf(tables.first().id), opened);
    QVERIFY(!saveScreen(m_nav.get(), QStringLiteral("ban_table_delete_failed_1280")).isEmpty());
}

// The common start of the slots that need a served table: one bowl and one tea, 40 000 together,
// for the single guest that the open sheet starts with. A failed check returns from here alone,
// with `out` perhaps not set, so callers look at currentTestFailed() before they use the sheet.
void TestBanScreenBackend::serveTable(AppDevice &device, const QString &zone, const QString &table, TableSessionSheet **out) {
    freshTables(zone, {table});
    openScreen(device, 1280, 800);
    QTRY_VERIFY_WITH_TIMEOUT(m_screen->zoneChip(zone), kWait);
    PRESS(m_screen->zoneChip(zone));
    // A card of another zone can exist without being shown, so its visibility is asked for too
    // before it is pressed.
    QTRY_VERIFY_WITH_TIMEOUT(m_screen->card(table) && m_screen->card(table)->isVisible(), kWait);
    PRESS(m_screen->card(table));
    QTRY_VERIFY_WITH_TIMEOUT(topSheet<OpenTableSheet>(), kWait);
    PRESS(topSheet<OpenTableSheet>()->openButton());
    QTRY_VERIFY_WITH_TIMEOUT(topSheet<AddItemsSheet>(), kWait);
    AddItemsSheet *add = topSheet<AddItemsSheet>();
    QTRY_VERIFY_WITH_TIMEOUT(add->productButton(QStringLiteral("Phở bò")) && add->productButton(QStringLiteral("Trà đá")), kWait);
    QTest::qWait(500);  // the sheet slides up over the one below before a finger lands on it
    PRESS(add->productButton(QStringLiteral("Phở bò")));
    QTRY_COMPARE_WITH_TIMEOUT(add->draft().size(), 1, kWait);
    QTest::qWait(200);  // the soup's topping lookup redraws the list
    PRESS(add->productButton(QStringLiteral("Trà đá")));
    // Two dishes make two lines, unlike a second unit of the same dish.
    QTRY_COMPARE_WITH_TIMEOUT(add->draft().size(), 2, kWait);
    PRESS(add->confirmButton());
    QTRY_VERIFY_WITH_TIMEOUT(!topSheet<AddItemsSheet>(), kWait);
    TableSessionSheet *sheet = topSheet<TableSessionSheet>();
    QVERIFY(sheet);
    *out = sheet;
    QTRY_COMPARE_WITH_TIMEOUT(sheet->lineTexts().size(), 2, kWait);
}

// The whole way through the checkout on the owner's device. The amount due is followed step by
// step: 40 000 for the dishes, 35 000 after the points, 32 000 after the voucher and 42 000 with
// the surcharge; the QR, both printed bills and the settlement must then agree on that last
// figure.
void TestBanScreenBackend::aCashierSendsAndSettlesATable() {
    // The transfer QR is drawn from a loopback address that has no such image.
    InstallationSettings::Values values;
    // The test settings replace the whole set, so the two values that should stay as they are get
    // copied over and only the source of the QR picture changes.
    values.makerBaseUrl = InstallationSettings::instance().makerBaseUrl();
    values.anonKey = InstallationSettings::instance().anonKey();
    values.vietQrImageBaseUrl = QStringLiteral("http://127.0.0.1:%1/vietqr").arg(m_backend->port());
    InstallationSettings::setInstanceForTests(InstallationSettings(values));
    // Later the list is compared as a whole, so sounds of earlier slots must not be in it.
    m_sounds.clear();
    QVERIFY(m_db->exec(QStringLiteral("INSERT INTO customers (store_id, name, phone, loyalty_pts) VALUES ($1, 'Chị Mai', '0901234567', 5)"),
                       {m_store})
                .ok);
    // Two vouchers for two cases: one whose percentage meets a cap, and one that asks for an order
    // of at least 1 000 000, far above this table's 40 000.
    QVERIFY(m_db->exec(QStringLiteral("INSERT INTO coupons (store_id, code, discount_type, value, min_order_amount, max_discount_amount,"
                                      " is_active) VALUES ($1, 'GIAM10', 'percent', 10, 0, 3000, true),"
                                      " ($1, 'VIP', 'fixed', 50000, 1000000, NULL, true)"),
                       {m_store})
                .ok);
    // The bank account the transfer QR names.
    {
        ProviderContainer &c = m_owner->container();
        // Keeps the template watched for the length of this block, so that it loads and is not
        // dropped between the reads.
        ProviderSubscription keep = c.listen(billTemplateProvider, [](const auto &, const auto &) {});
        QTRY_VERIFY_WITH_TIMEOUT(c.read(billTemplateProvider).hasValue(), kWait);
        c.notifier(billTemplateProvider).addBlock(BillBlockType::qrCode);
        QString qrId;
        JsonObject cfg;
        // Finds the block just added, to take its id and its present settings; if there are
        // several QR blocks, the last one wins. The settings are then extended and written back,
        // so the other entries of the block are kept.
        for (const BillBlock &b : c.read(billTemplateProvider).value().blocks())
            if (b.type() == BillBlockType::qrCode) {
                qrId = b.id();
                cfg = b.config();
            }
        QVERIFY(!qrId.isEmpty());
        cfg.insert(QStringLiteral("accountNo"), JsonValue(QStringLiteral("0123456789")));
        cfg.insert(QStringLiteral("accountName"), JsonValue(QStringLiteral("Nguyen Van Lan")));
        c.notifier(billTemplateProvider).updateBlock(qrId, cfg);
    }
    TableSessionSheet *sheet = nullptr;
    serveTable(*m_owner, QStringLiteral("Tầng 5"), QStringLiteral("Bàn 31"), &sheet);
    if (QTest::currentTestFailed()) return;
    const QString session = sheet->session().id;

    // "Gửi bếp" (once the store's modules are known): the round reaches the kitchen and the
    // button has nothing left to send.
    QTRY_VERIFY_WITH_TIMEOUT(sheet->findChild<SendKitchenButton *>(QStringLiteral("sendKitchenButton"))->moduleOn(), kWait);
    QCOMPARE(sheet->findChild<QPushButton *>(QStringLiteral("sendKitchenButton"))->text(), QStringLiteral("🔥 Gửi bếp (2)"));
    PRESS(sheet->findChild<QPushButton *>(QStringLiteral("sendKitchenButton")));
    QTRY_VERIFY_WITH_TIMEOUT(lineCardOf(sheet, QStringLiteral("Phở bò"), QStringLiteral("Đã gửi")) &&
                                 lineCardOf(sheet, QStringLiteral("Trà đá"), QStringLiteral("Đã gửi")),
                             kWait);
    QCOMPARE(dbText(QStringLiteral("SELECT count(*) || ':' || max(round) FROM kitchen_tickets WHERE session_id = $1"), {session}),
             QStringLiteral("1:1"));
    QTRY_COMPARE_WITH_TIMEOUT(sheet->findChild<QPushButton *>(QStringLiteral("sendKitchenButton"))->text(),
                              QStringLiteral("🔥 Đã gửi hết"), kWait);

    // "Thanh toán" twice in a row opens one checkout.
    QPushButton *pay = sheet->findChild<QPushButton *>(QStringLiteral("checkoutButton"));
    QTRY_VERIFY_WITH_TIMEOUT(pay->isEnabled(), kWait);
    PRESS(sheet->findChild<QPushButton *>(QStringLiteral("checkoutButton")));
    PRESS(sheet->findChild<QPushButton *>(QStringLiteral("checkoutButton")));
    QTRY_VERIFY_WITH_TIMEOUT(topSheet<TableCheckoutSheet>(), kWait);
    // Real time for a second sheet to appear, if the second press had opened one. Counting at once
    // would prove nothing.
    QTest::qWait(300);
    int checkouts = 0;
    for (BottomSheetHost *h : BottomSheetHost::openHosts(m_nav.get())) checkouts += qobject_cast<TableCheckoutSheet *>(h->content()) ? 1 : 0;
    QCOMPARE(checkouts, 1);
    TableCheckoutSheet *checkout = topSheet<TableCheckoutSheet>();
    QCOMPARE(checkout->dueLabel()->text(), fmtVnd(40000));

    // A customer by phone, and her 5 points.
    type(checkout->phoneField(), QStringLiteral("0901234567"));
    PRESS(checkout->searchButton());
    QTRY_VERIFY_WITH_TIMEOUT(checkout->customerId() && !checkout->lookupRunning(), kWait);
    QCOMPARE(checkout->customerText(), QStringLiteral("Chị Mai"));
    PRESS(checkout->pointsButton());
    QCOMPARE(checkout->pointsUsed(), qint64(5));
    // Five points take 5 000 off, so a point is worth 1 000 as long as the store has set no rate
    // of its own.
    QCOMPARE(checkout->dueLabel()->text(), fmtVnd(35000));

    // A voucher: 10 % capped at 3 000; the one needing a larger order cannot be applied.
    PRESS(checkout->voucherButton());
    QWidget *picker = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((picker = voucherPicker(QStringLiteral("GIAM10"))), kWait);
    // The voucher is listed but cannot be pressed.
    QVERIFY(!picker->findChild<QPushButton *>(QStringLiteral("apply_VIP"))->isEnabled());
    QVERIFY(!saveScreen(m_nav.get(), QStringLiteral("ban_checkout_vouchers_1280")).isEmpty());
    PRESS(picker->findChild<QPushButton *>(QStringLiteral("apply_GIAM10")));
    // Ten percent of 40 000 would be 4 000; the cap brings it down to 3 000.
    QTRY_COMPARE_WITH_TIMEOUT(checkout->voucherDiscount(), qint64(3000), kWait);
    QCOMPARE(checkout->voucherText(), QStringLiteral("Mã: GIAM10 (Giảm ") + fmtVnd(3000) + QStringLiteral(")"));

    // A surcharge, then the 50 000 note and its change.
    type(checkout->surchargeField(), QStringLiteral("10000"));
    // 40 000 − 5 000 − 3 000 + 10 000.
    QCOMPARE(checkout->amountDue(), qint64(42000));
    QCOMPARE(checkout->quickChips().size(), 5);
    // The first chip is the exact amount, so the 50 000 note is at index 1. Its change is 50 000 −
    // 42 000 = 8 000.
    QCOMPARE(checkout->quickChips().at(1)->text(), fmtVnd(50000));
    PRESS(checkout->quickChips().at(1));
    QCOMPARE(checkout->cashField()->text(), QStringLiteral("50000"));
    QCOMPARE(checkout->changeText(), fmtVnd(8000));
    QVERIFY(!saveScreen(m_nav.get(), QStringLiteral("ban_checkout_cash_1280")).isEmpty());

    // Transfer: the QR box carries the amount due and the account.
    PRESS(checkout->methodTile(QStringLiteral("transfer")));
    QCOMPARE(checkout->qrText(), QStringLiteral("QUÉT MÃ QR ĐỂ CHUYỂN KHOẢN"));
    // The amount in the picture's address is the one due, with discounts and surcharge taken in,
    // and the table's name goes into the message without accents and percent-encoded.
    QVERIFY2(checkout->qrUrl().contains(QStringLiteral("970422-0123456789-qr_only.png?amount=42000&addInfo=Ban%2031%20thanh%20toan")),
             qPrintable(checkout->qrUrl()));
    QLabel *bank = checkout->findChild<QLabel *>(QStringLiteral("transferQrBank"));
    QVERIFY(bank);
    QCOMPARE(bank->text(), QStringLiteral("Ngân hàng Quân Đội • STK: 0123456789"));
    QVERIFY(!saveScreen(m_nav.get(), QStringLiteral("ban_checkout_transfer_1280")).isEmpty());

    // No receipt printer on this device: the interim bill says it did not print.
    PRESS(checkout->printButton());
    QTRY_COMPARE_WITH_TIMEOUT(snackText(m_nav.get()), TableCheckoutSheet::kInterimFailed, kWait);
    QTRY_VERIFY_WITH_TIMEOUT(!checkout->isPrinting(), kWait);

    // With the shop's LAN printer as the receipt station the interim bill comes out on it.
    PrinterEmulator &printer = *m_printer;
    // Forgets earlier connections, so that the counts below begin at zero.
    printer.clear();
    ProviderContainer &owner = m_owner->container();
    {
        PrinterConfig lan;
        lan.name = QStringLiteral("127.0.0.1");
        lan.type = QStringLiteral("network");
        lan.enabled = true;
        lan.paperWidthMm = 80;
        auto saved = startTask(owner.notifier(printerSettingsProvider).saveConfig(QStringLiteral("cashier"), lan));
        QVERIFY(waitDone(saved, kWait));
        QVERIFY(!saved->error);
    }
    // The saved settings have to reach the provider before the print button is pressed, since
    // printing goes by what it holds.
    QTRY_VERIFY_WITH_TIMEOUT(owner.read(printerSettingsProvider).cashier.type == QLatin1String("network"), kWait);
    m_clock->get().advance(PrintClickGuard::kWindow);  // a second interim bill waits out the first one's window
    PRESS(checkout->printButton());
    QTRY_COMPARE_WITH_TIMEOUT(snackText(m_nav.get()), QStringLiteral("Đã gửi lệnh in tạm tính (42000đ)"), kWait);
    QVERIFY(printer.waitForEnded(1));
    // One bill on paper, as raster (the printing engine's drawer kick, when on, is a job of its own).
    auto rasterJobs = [&printer] {
        QList<int> found;
        for (int i = 0; i < printer.connections().size(); ++i)
            if (!printer.document(i).ofKind(EscPosCommand::Kind::Raster).isEmpty()) found << i;
        return found;
    };
    QCOMPARE(rasterJobs().size(), 1);
    QCOMPARE(printer.document(rasterJobs().first()).cutCount(), 1);
    QVERIFY(!printer.savePng(rasterJobs().first(), QStringLiteral("ban_interim_bill_paper")).isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(!checkout->isPrinting(), kWait);
    // The receipt of the settlement is counted from zero again.
    printer.clear();

    // "Xác nhận": settled once at the server's figures.
    PRESS(checkout->confirmButton());
    QWidget *success = nullptr;
    bool quoted = false;
    // The condition ends at whichever dialog comes first. The quote dialog is watched for as well,
    // so that a difference in the amounts fails at once with its own message and not after the
    // full wait.
    QTRY_VERIFY_WITH_TIMEOUT((success = [&]() -> QWidget * {
                                 for (BottomSheetHost *h : BottomSheetHost::openHosts(m_nav.get())) {
                                     if (h->content()->objectName() == QStringLiteral("quoteDialog")) quoted = true;
                                     if (h->content()->objectName() == QStringLiteral("checkoutSuccessDialog")) return h->content();
                                 }
                                 return nullptr;
                             }()) || quoted,
                             kWait);
    if (quoted) QVERIFY(!saveScreen(m_nav.get(), QStringLiteral("ban_checkout_quote_1280")).isEmpty());
    QVERIFY2(!quoted, "the server's quote differs from the sheet's figures");
    QCOMPARE(success->findChild<QLabel *>(QStringLiteral("successTotal"))->text(), fmtVnd(42000));
    // The whole list is compared, so a chime that played twice would fail too.
    QCOMPARE(m_sounds, QStringList{QStringLiteral("sounds/payment_success.mp3")});
    // The chime ships with the application, as MP3.
    QFile chime(QStringLiteral(":/assets/") + TableCheckoutFlow::kPaymentSound);
    QVERIFY(chime.open(QIODevice::ReadOnly));
    const QByteArray head = chime.read(3);
    // An MP3 begins either with an "ID3" tag or with a frame, whose first eleven bits are all set:
    // 0xFF and then the top three bits of the next byte, hence the mask 0xE0. The casts matter
    // because char may be signed and would not equal 0xFF.
    QVERIFY(head == QByteArrayLiteral("ID3") || (head.size() == 3 && quint8(head[0]) == 0xFF && (quint8(head[1]) & 0xE0) == 0xE0));
    auto *status = success->findChild<BillPrintStatusBar *>(QStringLiteral("billPrintStatusBar"));
    QVERIFY(status);
    QTRY_COMPARE_WITH_TIMEOUT(status->text(), QStringLiteral("Bill đã gửi máy in"), kWait);
    QVERIFY(!saveScreen(m_nav.get(), QStringLiteral("ban_checkout_success_1280")).isEmpty());
    // One receipt on paper, as raster (the drawer's kick is a job of its own); the PDF of what it
    // printed holds the server's total and the surcharge.
    QTRY_VERIFY_WITH_TIMEOUT(printer.endedCount() >= 1, kWait);
    const QList<int> receipts = rasterJobs();
    QCOMPARE(receipts.size(), 1);
    QCOMPARE(printer.document(receipts.first()).cutCount(), 1);
    QVERIFY(!printer.savePng(receipts.first(), QStringLiteral("ban_checkout_receipt_paper")).isEmpty());
    {
        const std::shared_ptr<PrintOutputs> outputs = owner.read(printOutputsProvider);
        // The paper carries a picture and no text to read, so the same receipt data are also made
        // into a PDF, for the same 80 mm width, and the words are taken from there.
        auto pdf = startTask(BillPdfGenerator::generateReceipt(outputs->services, status->receipt().payload(), std::nullopt, 80.0));
        QVERIFY(waitDone(pdf, kWait));
        QVERIFY(pdf->value);
        const QByteArray bytes = *pdf->value;
        QPdfDocument doc;
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        doc.load(&buffer);
        QCOMPARE(doc.status(), QPdfDocument::Status::Ready);
        const QString text = doc.getAllText(0).text();
        // The surcharge goes as the receipt's last line, which the receipt's totals show as theirs.
        const BillData &paid = status->receipt().payload();
        // Asked first because last() on an empty list is not allowed.
        QVERIFY(!paid.items.isEmpty());
        QCOMPARE(paid.items.last().name, QStringLiteral("Phí dịch vụ / Ship"));
        QCOMPARE(paid.items.last().unitPrice, Decimal(10000));
        QCOMPARE(paid.total, dong(42000));
        QVERIFY2(text.contains(QStringLiteral("TỔNG CỘNG: 42.000đ")) && text.contains(QStringLiteral("Phí dịch vụ/Ship: 10.000đ")), qPrintable(text));
    }
    {
        // A default configuration takes the LAN printer out of use again, so the later slots do
        // not print on it.
        PrinterConfig off;
        auto saved = startTask(owner.notifier(printerSettingsProvider).saveConfig(QStringLiteral("cashier"), off));
        QVERIFY(waitDone(saved, kWait));
    }
    QCOMPARE(dbText(QStringLiteral("SELECT status FROM ban_sessions WHERE id = $1"), {session}), QStringLiteral("closed"));
    // One settlement, one order, one income row.
    QCOMPARE(dbText(QStringLiteral("SELECT (SELECT count(*) FROM payment_settlements WHERE session_id = $1) || '/' ||"
                                   " (SELECT count(*) FROM ban_session_orders WHERE session_id = $1) || '/' ||"
                                   " (SELECT count(*) FROM finance_records f JOIN payment_settlements p ON f.reference_id = p.id::text"
                                   "  WHERE p.session_id = $1)"),
                    {session}),
             QStringLiteral("1/1/1"));
    // Closing the success dialog also ends the session sheet below it, as the table has nothing
    // left to show.
    PRESS(success->findChild<QPushButton *>(QStringLiteral("successClose")));
    QTRY_VERIFY_WITH_TIMEOUT(!topSheet<TableSessionSheet>(), kWait);
    QTRY_COMPARE_WITH_TIMEOUT(m_screen->card(QStringLiteral("Bàn 31"))->statusText(), QStringLiteral("○ Trống"), kWait);
    // Ends the override of the settings, so the slots that follow see the ordinary ones.
    InstallationSettings::setInstanceForTests(std::nullopt);
}

// Builds the sheet directly from made-up models, with no session behind it. Confirming settles
// nothing here: the sheet only hands its answer to the host, and that answer is what is checked.
void TestBanScreenBackend::theNarrowCheckoutSheetTakesOneConfirmation() {
    openScreen(*m_owner, 599, 900);
    BanZoneModel zone;
    zone.name = QStringLiteral("Sân vườn");
    zone.colorValue = 0xFF22C55E;
    BanSessionItemModel soup;
    soup.id = QStringLiteral("l1");
    soup.productName = QStringLiteral("Lẩu thái");
    soup.unitPrice = Decimal(125500);
    auto *checkout = new TableCheckoutSheet(m_owner->container(), Decimal(125500), {soup}, QStringLiteral("Bàn 9"), zone, false);
    BottomSheetHost::Options o;
    o.placement = BottomSheetHost::Placement::Center;
    // The sheet itself tells how wide its dialog should be for a given window: 500 in a window of
    // 599.
    o.dialogWidth = TableCheckoutSheet::widthFor(599);
    BottomSheetHost *host = BottomSheetHost::open(m_nav.get(), checkout, o);
    QCOMPARE(o.dialogWidth, 500);
    QCOMPARE(checkout->quickChips().size(), 3);  // the exact amount, then the two notes above it
    QCOMPARE(checkout->quickChips().first()->text(), fmtVnd(125500));
    QVERIFY(!saveScreen(m_nav.get(), QStringLiteral("ban_checkout_599")).isEmpty());
    // An optional around the variant keeps "no answer yet" apart from "closed with an empty
    // answer".
    std::optional<QVariant> answer;
    bool seen = false;
    QObject::connect(host, &BottomSheetHost::finished, host, [&](const QVariant &r) {
        // A second answer fails the test right here.
        QVERIFY(!seen);
        seen = true;
        answer = r;
    });
    PRESS(checkout->confirmButton());
    // Checked without waiting: the answer is given within the press itself.
    QVERIFY(seen);
    // Whatever follows the confirmation, it stays the outcome.
    QVERIFY(!checkout->cancelButton()->isEnabled() && !checkout->closeButton()->isEnabled() && !checkout->confirmButton()->isEnabled());
    // Calls the method past the disabled button, as a confirmation already under way would. It
    // must not produce a second answer.
    checkout->confirm();
    QVERIFY(answer && answer->isValid());
    const QJsonObject result = answer->value<QJsonObject>();
    QCOMPARE(result.value(QStringLiteral("pay")).toString(), QStringLiteral("cash"));
    // Without a customer the entry is a JSON null, and no discount is a plain zero.
    QVERIFY(result.value(QStringLiteral("customerId")).isNull());
    QCOMPARE(result.value(QStringLiteral("discount")).toDouble(), 0.0);
}

// The receipt template is read only when "Chuyển khoản" is chosen: its loading note gives way to
// the QR once the shop's design arrives.
void TestBanScreenBackend::aTransferChosenWhileTheTemplateLoadsShowsItsQr() {
    ProviderContainer &c = m_owner->container();
    {
        ProviderSubscription keep = c.listen(billTemplateProvider, [](const auto &, const auto &) {});
        QTRY_VERIFY_WITH_TIMEOUT(c.read(billTemplateProvider).hasValue(), kWait);
        // Returns a copy of the first QR block in the template as it is at that moment, so it is
        // called again after each change.
        auto qrBlock = [&c]() -> std::optional<BillBlock> {
            for (const BillBlock &b : c.read(billTemplateProvider).value().blocks())
                if (b.type() == BillBlockType::qrCode) return b;
            return std::nullopt;
        };
        // An earlier slot may have left a QR block in the design; a second one is not wanted.
        if (!qrBlock()) c.notifier(billTemplateProvider).addBlock(BillBlockType::qrCode);
        QVERIFY(qrBlock());
        JsonObject cfg = qrBlock()->config();
        cfg.insert(QStringLiteral("accountNo"), JsonValue(QStringLiteral("0987654321")));
        cfg.insert(QStringLiteral("accountName"), JsonValue(QStringLiteral("Tran Thi Lan")));
        c.notifier(billTemplateProvider).updateBlock(qrBlock()->id(), cfg);
        // The design has to be stored and not just held in the container, because the invalidation
        // below throws the loaded copy away and the next read must find the account in the stored
        // one.
        auto saved = startTask(c.notifier(billTemplateProvider).save());
        QVERIFY(waitDone(saved, kWait));
        QVERIFY(saved->value && saved->value->savedEverywhere());
    }
    c.invalidate(billTemplateProvider);  // the next read loads the shop's design anew

    openScreen(*m_owner, 1280, 800);
    BanZoneModel zone;
    zone.name = QStringLiteral("Tầng 2");
    BanSessionItemModel tea;
    tea.id = QStringLiteral("l1");
    tea.productName = QStringLiteral("Trà đá");
    tea.unitPrice = Decimal(5000);
    auto *checkout = new TableCheckoutSheet(c, Decimal(15000), {tea}, QStringLiteral("Bàn 12"), zone, true);
    BottomSheetHost::Options o;
    o.placement = BottomSheetHost::Placement::Center;
    o.dialogWidth = TableCheckoutSheet::widthFor(1280);
    BottomSheetHost::open(m_nav.get(), checkout, o);
    PRESS(checkout->methodTile(QStringLiteral("transfer")));
    // Compared right after the press, with no wait in between, so the note is seen before the
    // design can arrive.
    QCOMPARE(checkout->qrText(), QStringLiteral("Đang tải thiết lập mẫu in hóa đơn..."));
    QTRY_COMPARE_WITH_TIMEOUT(checkout->qrText(), QStringLiteral("QUÉT MÃ QR ĐỂ CHUYỂN KHOẢN"), kWait);
    // The new account number stands between hyphens in the address, which shows that the freshly
    // loaded design is used and not the one of an earlier slot.
    QVERIFY2(checkout->qrUrl().contains(QStringLiteral("-0987654321-")), qPrintable(checkout->qrUrl()));
    QVERIFY(!saveScreen(m_nav.get(), QStringLiteral("ban_checkout_transfer_after_loading")).isEmpty());
}

// "Thanh toán" of a served table brings the checkout up from the foot of the window as a sheet,
// as wide as the screen's width allows it (850 over 750), not as a dialog in the middle.
void TestBanScreenBackend::theCheckoutRisesFromTheFootOfTheWindow() {
    TableSessionSheet *sheet = nullptr;
    serveTable(*m_owner, QStringLiteral("Tầng 9"), QStringLiteral("Bàn 61"), &sheet);
    if (QTest::currentTestFailed()) return;
    PRESS(sheet->findChild<QPushButton *>(QStringLiteral("checkoutButton")));
    QTRY_VERIFY_WITH_TIMEOUT(topSheet<TableCheckoutSheet>(), kWait);
    TableCheckoutSheet *checkout = topSheet<TableCheckoutSheet>();
    settlePendingEvents();
    // The sheet's rectangle in the window's coordinates, whatever widgets lie between the two.
    const QRect shown(checkout->mapTo(m_nav.get(), QPoint(0, 0)), checkout->size());
    // QRect::bottom() is the last row inside the rectangle, so a sheet that touches the foot of an
    // 800 pixel window ends at 799. One pixel of tolerance is left for rounding.
    QVERIFY2(m_nav->height() - 1 - shown.bottom() <= 1, qPrintable(QStringLiteral("%1 of %2").arg(shown.bottom()).arg(m_nav->height())));
    QCOMPARE(shown.width(), TableCheckoutSheet::widthFor(m_nav->width()));
    // The same integer halving as for a centred sheet; an odd remainder falls to the right.
    QCOMPARE(shown.left(), (m_nav->width() - shown.width()) / 2);
    QVERIFY(!saveScreen(m_nav.get(), QStringLiteral("ban_checkout_sheet_1280")).isEmpty());
    // Cancelling closes the checkout alone and leaves the table unsettled.
    PRESS(checkout->cancelButton());
    QTRY_VERIFY_WITH_TIMEOUT(!topSheet<TableCheckoutSheet>(), kWait);
}

void TestBanScreenBackend::aChangedQuoteIsConfirmedInItsDialog() {
    QVERIFY(m_db->exec(QStringLiteral("INSERT INTO customers (store_id, name, phone, loyalty_pts) VALUES ($1, 'Anh Tuấn', '0907654321', 5)"),
                       {m_store})
                .ok);
    TableSessionSheet *sheet = nullptr;
    serveTable(*m_owner, QStringLiteral("Tầng 6"), QStringLiteral("Bàn 41"), &sheet);
    if (QTest::currentTestFailed()) return;
    const QString session = sheet->session().id;
    PRESS(sheet->findChild<QPushButton *>(QStringLiteral("checkoutButton")));
    QTRY_VERIFY_WITH_TIMEOUT(topSheet<TableCheckoutSheet>(), kWait);
    TableCheckoutSheet *checkout = topSheet<TableCheckoutSheet>();
    type(checkout->phoneField(), QStringLiteral("0907654321"));
    PRESS(checkout->searchButton());
    QTRY_VERIFY_WITH_TIMEOUT(checkout->customerId() && !checkout->lookupRunning(), kWait);
    PRESS(checkout->pointsButton());
    // 40 000 less 5 points at 1 000 each. The sheet keeps this figure while the rate changes
    // behind it.
    QCOMPARE(checkout->amountDue(), qint64(35000));

    // The owner halves the points' worth while the cashier is on the sheet.
    QVERIFY(m_db->exec(QStringLiteral("INSERT INTO app_settings (store_id, key, value) VALUES ($1, 'loyalty_redeem_rate', '500')"
                                      " ON CONFLICT (store_id, key) DO UPDATE SET value = excluded.value"),
                       {m_store})
                .ok);
    PRESS(checkout->confirmButton());
    QWidget *quote = nullptr;
    // The server works out 5 × 500 = 2 500 off, so 37 500 is due and not 35 000. It asks before it
    // books, and the dialog shows both amounts.
    QTRY_VERIFY_WITH_TIMEOUT((quote = shownNamed(QStringLiteral("quoteDialog"))), kWait);
    QStringList texts;
    for (QLabel *l : quote->findChildren<QLabel *>()) texts << l->text();
    QVERIFY2(texts.contains(QStringLiteral("Tổng thanh toán mới:")) && texts.contains(fmtVnd(37500)) &&
                 texts.contains(fmtVnd(35000)),
             qPrintable(texts.join(QStringLiteral(" | "))));
    QVERIFY(!saveScreen(m_nav.get(), QStringLiteral("ban_checkout_quote_1280")).isEmpty());
    PRESS(quote->findChild<QPushButton *>(QStringLiteral("quoteConfirm")));
    QWidget *success = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((success = shownNamed(QStringLiteral("checkoutSuccessDialog"))), kWait);
    QCOMPARE(success->findChild<QLabel *>(QStringLiteral("successTotal"))->text(), fmtVnd(37500));
    // Booked once and at the new amount: the question itself did not leave a settlement behind.
    QCOMPARE(dbText(QStringLiteral("SELECT count(*) || '/' || max(total_amount)::int FROM payment_settlements WHERE session_id = $1"), {session}),
             QStringLiteral("1/37500"));
    PRESS(success->findChild<QPushButton *>(QStringLiteral("successClose")));
    QTRY_VERIFY_WITH_TIMEOUT(!topSheet<TableSessionSheet>(), kWait);
    // Gives a point its usual worth of 1 000 back, which the later slot with points and a voucher
    // counts on.
    QVERIFY(m_db->exec(QStringLiteral("DELETE FROM app_settings WHERE store_id = $1 AND key = 'loyalty_redeem_rate'"), {m_store}).ok);
}

// A table of its own zone with the two dishes sent to it, and its checkout sheet open (40 000).
TableCheckoutSheet *TestBanScreenBackend::openCheckout(const QString &zone, const QString &table, QString *session) {
    TableSessionSheet *sheet = nullptr;
    serveTable(*m_owner, zone, table, &sheet);
    if (QTest::currentTestFailed()) return nullptr;
    *session = sheet->session().id;
    // The test macros leave the enclosing function with a plain return, which does not compile in
    // a function that returns a pointer. Inside a lambda called on the spot they may return, and
    // currentTestFailed() then tells the function whether they did.
    [&] {
        PRESS(sheet->findChild<QPushButton *>(QStringLiteral("checkoutButton")));
        QTRY_VERIFY_WITH_TIMEOUT(topSheet<TableCheckoutSheet>(), kWait);
    }();
    TableCheckoutSheet *checkout = topSheet<TableCheckoutSheet>();
    if (!checkout) return nullptr;
    [&] { QCOMPARE(checkout->amountDue(), qint64(40000)); }();
    return QTest::currentTestFailed() ? nullptr : checkout;
}

// Returns as soon as the voucher's button has been pressed. The sheet may take the discount a
// moment later, so callers wait for voucherDiscount() themselves, after checking that no step here
// failed.
void TestBanScreenBackend::applyVoucher(TableCheckoutSheet *checkout, const QString &code) {
    PRESS(checkout->voucherButton());
    QWidget *picker = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((picker = voucherPicker(code)), kWait);
    PRESS(picker->findChild<QPushButton *>(QStringLiteral("apply_") + code));
}

// "Xác nhận", and the success dialog it leads to when the server took the sheet's figures.
QWidget *TestBanScreenBackend::confirmWithoutQuote(TableCheckoutSheet *checkout) {
    // Stays null unless the success dialog was found; both variables are filled from inside the
    // condition that is polled.
    QWidget *success = nullptr;
    bool quoted = false;
    [&] {
        PRESS(checkout->confirmButton());
        // The success dialog is looked for first and the quote dialog only when it is not there.
        // Either one ends the wait, so an unexpected question is reported at once.
        QTRY_VERIFY_WITH_TIMEOUT((success = shownNamed(QStringLiteral("checkoutSuccessDialog"))) ||
                                     (quoted = shownNamed(QStringLiteral("quoteDialog")) != nullptr),
                                 kWait);
        QVERIFY2(!quoted, "the server's quote differs from the sheet's figures");
    }();
    return QTest::currentTestFailed() ? nullptr : success;
}

// A fixed voucher stored with half a đồng (written by another client): the sheet takes it as the
// back end books it, so "Xác nhận" settles without a changed-amount question.
void TestBanScreenBackend::aFixedVoucherWithAFractionSettlesAtItsFirstConfirmation() {
    // The half is the point of this voucher: 5000.5 can be rounded two ways, and sheet and server
    // must choose the same one.
    QVERIFY(m_db->exec(QStringLiteral("INSERT INTO coupons (store_id, code, discount_type, value, min_order_amount, is_active)"
                                      " VALUES ($1, 'LE5', 'fixed', 5000.5, 0, true)"),
                       {m_store})
                .ok);
    QString session;
    TableCheckoutSheet *checkout = openCheckout(QStringLiteral("Tầng 7"), QStringLiteral("Bàn 51"), &session);
    if (!checkout) return;
    applyVoucher(checkout, QStringLiteral("LE5"));
    if (QTest::currentTestFailed()) return;
    // Half a đồng is rounded up to 5 001, and 40 000 − 5 001 leaves 34 999. Rounded down on one
    // side alone, the two would differ by one đồng and the quote dialog would appear.
    QTRY_COMPARE_WITH_TIMEOUT(checkout->voucherDiscount(), qint64(5001), kWait);
    QCOMPARE(checkout->dueLabel()->text(), fmtVnd(34999));
    QWidget *success = confirmWithoutQuote(checkout);
    if (!success) return;
    QCOMPARE(success->findChild<QLabel *>(QStringLiteral("successTotal"))->text(), fmtVnd(34999));
    // Discount and total are booked at the whole amounts the sheet showed.
    QCOMPARE(dbText(QStringLiteral("SELECT count(*) || '/' || max(discount)::int || '/' || max(total_amount)::int"
                                   " FROM payment_settlements WHERE session_id = $1"),
                    {session}),
             QStringLiteral("1/5001/34999"));
    PRESS(success->findChild<QPushButton *>(QStringLiteral("successClose")));
    QTRY_VERIFY_WITH_TIMEOUT(!topSheet<TableSessionSheet>(), kWait);
}

// A voucher and points worth more than the dishes: the sheet's amount due takes the rest off the
// surcharge, and the table is booked at the amount the cashier collected.
void TestBanScreenBackend::discountsAboveTheTotalAlsoCoverTheSurcharge() {
    QVERIFY(m_db->exec(QStringLiteral("INSERT INTO customers (store_id, name, phone, loyalty_pts) VALUES ($1, 'Anh Bình', '0912345678', 5)"),
                       {m_store})
                .ok);
    // Together with five points at 1 000 the voucher takes 43 000 off dishes worth 40 000, so 3
    // 000 are left to come off the surcharge.
    QVERIFY(m_db->exec(QStringLiteral("INSERT INTO coupons (store_id, code, discount_type, value, min_order_amount, is_active)"
                                      " VALUES ($1, 'TANG38', 'fixed', 38000, 0, true)"),
                       {m_store})
                .ok);
    QString session;
    TableCheckoutSheet *checkout = openCheckout(QStringLiteral("Tầng 8"), QStringLiteral("Bàn 61"), &session);
    if (!checkout) return;
    type(checkout->phoneField(), QStringLiteral("0912345678"));
    PRESS(checkout->searchButton());
    QTRY_VERIFY_WITH_TIMEOUT(checkout->customerId() && !checkout->lookupRunning(), kWait);
    PRESS(checkout->pointsButton());
    applyVoucher(checkout, QStringLiteral("TANG38"));
    if (QTest::currentTestFailed()) return;
    QTRY_COMPARE_WITH_TIMEOUT(checkout->voucherDiscount(), qint64(38000), kWait);
    type(checkout->surchargeField(), QStringLiteral("10000"));
    // 40 000 − 38 000 − 5 000 + 10 000.
    QCOMPARE(checkout->dueLabel()->text(), fmtVnd(7000));
    QWidget *success = confirmWithoutQuote(checkout);
    if (!success) return;
    QCOMPARE(success->findChild<QLabel *>(QStringLiteral("successTotal"))->text(), fmtVnd(7000));
    // The discount is booked in full at 43 000 and the surcharge in full at 10 000; only the total
    // shows that one eats into the other. The order made from the session carries the same 7 000
    // as the settlement.
    QCOMPARE(dbText(QStringLiteral("SELECT max(p.discount)::int || '/' || max(p.surcharge)::int || '/' || max(p.total_amount)::int"
                                   " || '/' || max(o.total)::int FROM payment_settlements p"
                                   " JOIN ban_session_orders b ON b.session_id = p.session_id JOIN orders o ON o.id = b.order_id"
                                   " WHERE p.session_id = $1"),
                    {session}),
             QStringLiteral("43000/10000/7000/7000"));
    PRESS(success->findChild<QPushButton *>(QStringLiteral("successClose")));
    QTRY_VERIFY_WITH_TIMEOUT(!topSheet<TableSessionSheet>(), kWait);
}

// The gateway dies while the settlement waits on the session's row (held here): the cashier reads
// the uncertain text; once the gateway is back, "Thanh toán" and "Xác nhận" again settle the table
// once, under the same key.
void TestBanScreenBackend::aGatewayKilledInsideTheSettlementSettlesOnceThroughTheSheet() {
    // The order of steps makes the accident repeatable: hold the row, press, see the call waiting
    // in the database, kill the gateway, let the row go. Without the lock the settlement might be
    // over before the kill.
    TableSessionSheet *sheet = nullptr;
    serveTable(*m_owner, QStringLiteral("Tầng 7"), QStringLiteral("Bàn 51"), &sheet);
    if (QTest::currentTestFailed()) return;
    const QString session = sheet->session().id;
    QTRY_VERIFY_WITH_TIMEOUT(sheet->findChild<QPushButton *>(QStringLiteral("checkoutButton"))->isEnabled(), kWait);
    PRESS(sheet->findChild<QPushButton *>(QStringLiteral("checkoutButton")));
    QTRY_VERIFY_WITH_TIMEOUT(topSheet<TableCheckoutSheet>(), kWait);
    // A connection of its own, because the transaction has to stay open while m_db goes on asking
    // what the server is doing.
    PgSession holder(m_backend->conninfo());
    QVERIFY(holder.exec(QStringLiteral("BEGIN")).ok);
    // FOR UPDATE keeps the session's row locked until this transaction ends, so the settlement
    // cannot get past it.
    QVERIFY(holder.exec(QStringLiteral("SELECT 1 FROM ban_sessions WHERE id = $1 FOR UPDATE"), {session}).ok);
    PRESS(topSheet<TableCheckoutSheet>()->confirmButton());
    bool blocked = false;
    // Asks up to 2000 times with 5 ms between, so for at least ten seconds. A connection whose
    // wait event type is 'Lock' is stuck behind another transaction, which shows that the
    // settlement has arrived at the held row.
    for (int i = 0; i < 2000 && !blocked; ++i) {
        blocked = m_db->exec(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database()"
                                            " AND wait_event_type = 'Lock'"))
                      .scalar()
                      .toInteger() > 0;
        if (!blocked) QTest::qWait(5);
    }
    QVERIFY(blocked);
    m_backend->kill();
    // Only now can the waiting function go on. The gateway that called it is gone, so no answer
    // reaches the device whether or not the function completes.
    QVERIFY(holder.exec(QStringLiteral("COMMIT")).ok);
    const QString uncertain = QrErrorCode::toUserMessage(QStringLiteral("NETWORK_UNCERTAIN"));
    // The device's waiting and retrying run on the test clock. Up to 120 s of it pass in
    // one-second steps, with 50 ms of real time after each for the events they set off.
    for (int i = 0; i < 120 && snackText(m_nav.get()) != uncertain; ++i) {
        m_clock->get().advance(std::chrono::seconds(1));
        QTest::qWait(50);
    }
    QCOMPARE(snackText(m_nav.get()), uncertain);
    QVERIFY(!saveScreen(m_nav.get(), QStringLiteral("ban_checkout_uncertain_1280")).isEmpty());
    // An uncertain outcome must not be shown as a success.
    QVERIFY(!shownNamed(QStringLiteral("checkoutSuccessDialog")));
    // The function may have committed after its caller was gone; the device cannot know.
    const QString keys = dbText(QStringLiteral("SELECT count(*)::text FROM payment_settlements WHERE session_id = $1"), {session});

    QVERIFY(m_backend->restart());
    // The restarted gateway listens on another port. The proxy keeps its own and is pointed to the
    // new one, so the owner's device needs no change.
    m_proxy->setUpstreamPort(m_backend->port());
    QTRY_VERIFY_WITH_TIMEOUT(sheet->findChild<QPushButton *>(QStringLiteral("checkoutButton"))->isEnabled(), kWait);
    PRESS(sheet->findChild<QPushButton *>(QStringLiteral("checkoutButton")));
    QTRY_VERIFY_WITH_TIMEOUT(topSheet<TableCheckoutSheet>(), kWait);
    // The same table and the same figures are confirmed again; the device does not know whether
    // the first call was booked.
    PRESS(topSheet<TableCheckoutSheet>()->confirmButton());
    // Twice the usual limit, since the gateway has just been started.
    QTRY_VERIFY_WITH_TIMEOUT(shownNamed(QStringLiteral("checkoutSuccessDialog")), 30000);
    QVERIFY(!saveScreen(m_nav.get(), QStringLiteral("ban_checkout_after_restart_1280")).isEmpty());
    // Whether the first call committed (then this was its replay) or not: one of each.
    QVERIFY2(keys == QStringLiteral("0") || keys == QStringLiteral("1"), qPrintable(keys));
    QCOMPARE(dbText(QStringLiteral("SELECT (SELECT count(*) FROM payment_settlements WHERE session_id = $1) || '/' ||"
                                   " (SELECT count(*) FROM ban_session_orders WHERE session_id = $1) || '/' ||"
                                   " (SELECT count(*) FROM finance_records f JOIN payment_settlements p ON f.reference_id = p.id::text"
                                   "  WHERE p.session_id = $1)"),
                    {session}),
             QStringLiteral("1/1/1"));
    // The session is closed as after an undisturbed settlement.
    QCOMPARE(dbText(QStringLiteral("SELECT status FROM ban_sessions WHERE id = $1"), {session}), QStringLiteral("closed"));
}

// Supplies main() with an application object and runs the slots. The moc file is included below
// because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(TestBanScreenBackend)
#include "test_ban_screen_backend.moc"
