// The selling screen through the real client against the local back end, pressed as a cashier
// presses it: cards, the cart panel and its sheets, the customer, the checkout, the kitchen send
// with its lost answers and clean-ups, and the withdrawal through a manager's PIN.
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QToolButton>
#include <QVBoxLayout>
#include <QScrollBar>
#include <QtTest>

#include "core/clock/clock.h"
#include "core/providers/app_providers.h"
#include "core/providers/user_action_perms_provider.h"
#include "modules/pos/providers/pos_kept_cart.h"
#include "modules/pos/providers/pos_kitchen_send.h"
#include "modules/pos/providers/pos_providers.h"
#include "tests/screens/pos_screen/no_printers.h"
#include "modules/pos/screens/checkout_sheet.h"
#include "screens/pos_screen/pos_cart_panel.h"
#include "screens/pos_screen/pos_product_card.h"
#include "screens/pos_screen/pos_screen.h"
#include "screens/pos_screen/pos_sheets.h"
#include "shared/widgets/entry_motion.h"
#include "shared/widgets/look_fade.h"
#include "shared/widgets/button_spinner.h"
#include "shared/widgets/cart_animation_helper.h"
#include "shared/widgets/manager_pin_input_dialog.h"
#include "shared/widgets/permission_guard.h"
#include "shared/widgets/primary_button.h"
#include "shared/widgets/snack_bar.h"
#include "tests/modules/catalog_test_support.h"
#include "tests/modules/pos/checkout_test_support.h"
#include "tests/support/pg/pg_claims.h"
#include "tests/support/proxy/reply_dropping_proxy.h"
#include "tests/support/decimal_text.h"

using namespace catalogtest;
using namespace checkouttest;

using namespace std::chrono_literals;

namespace {

// Request paths without host or query. The proxy's dropNextReply takes one as it stands, while the
// hashes of CueTransport want the method in front, as in "GET " + kLinesPath.
const QString kSendPath = QStringLiteral("/supabase/rest/v1/rpc/send_kitchen_ticket_v2");
const QString kLinesPath = QStringLiteral("/supabase/rest/v1/ban_session_items");
const QString kSessionsPath = QStringLiteral("/supabase/rest/v1/ban_sessions");

// The device's transport: every request through the proxy; a request may fail on cue (no
// answer at all) or run a step of the test just before it is sent.
class CueTransport : public HttpClient {
public:
    explicit CueTransport(quint16 port) : m_port(port), m_inner(std::make_shared<QtHttpClient>()) {}
    QCoro::Task<HttpResponse> send(HttpRequest request) override {
        // The client is set up for the back end's own port. Rewriting it here is what leads each
        // request through the proxy, so that a reply can be dropped on the way back.
        request.url.setPort(m_port);
        // The key is the method, one blank and the path, for example "GET
        // /supabase/rest/v1/ban_session_items". QUrl::path() leaves the query out, so a cue
        // matches whatever filters the request carries.
        const QString key = QString::fromLatin1(request.method) + QLatin1Char(' ') + request.url.path();
        // take() removes the step as it fetches it, so a step runs for one request only, and a
        // missing key gives an empty function that is skipped. The step finishes before the
        // request goes out, which lets a test change the database at exactly that moment.
        if (std::function<void()> step = before.take(key)) step();
        // A count of 1 fails one request: the first sees 1, throws and leaves 0, the next sees 0
        // and goes through. contains() comes first so that operator[] adds no entry for other
        // keys. The throw comes before the inner client is called, so the server never hears of
        // the request.
        if (failNext.contains(key) && failNext[key]-- > 0) throw HttpClientException(QStringLiteral("cut on cue"), request.url);
        co_return co_await m_inner->send(request);
    }
    // Cues are keyed as in send(). Nothing between the cases empties these two hashes, so a case
    // has to set off the cues it lays; one left over would strike in a later case.
    QHash<QString, std::function<void()>> before;
    QHash<QString, int> failNext;

private:
    quint16 m_port;
    HttpClientPtr m_inner;
};

class PaintCounter : public QObject {
public:
    // Paints seen per watched widget. An entry appears with the first paint, so an empty hash
    // means that no watched widget painted since the last clear().
    QHash<QObject *, int> paints;

protected:
    bool eventFilter(QObject *o, QEvent *e) override {
        if (e->type() == QEvent::Paint) ++paints[o];
        // False lets the event go on to the widget, so counting does not change what is drawn.
        return false;
    }
};

}  // namespace

// All cases share one back end, one signed-in device, one window and one screen, which
// initTestCase() builds and init() and cleanup() bring back to a known state around each case.
// Rows in the database stay from case to case, so some cases depend on their place: the expected
// first order, the first take-away number and the restart at the end all rest on the order of the
// slots.
class TestPosScreen : public QObject {
    Q_OBJECT

    std::unique_ptr<BackendFixture> m_backend;
    std::unique_ptr<ReplyDroppingProxy> m_proxy;
    // Kept beside the device so that cases can lay cues on it, and handed over again when the last
    // case restarts the device.
    std::shared_ptr<CueTransport> m_transport;
    // A direct connection to the database, past the proxy and the client. Cases use it to prepare
    // rows and to check what the server really stored.
    std::unique_ptr<PgSession> m_db;
    std::unique_ptr<PgFixture> m_fx;
    std::unique_ptr<AppDevice> m_device;
    PgFixture::Account m_owner, m_cashier;
    PgFixture::Store m_store;
    QString m_coffee, m_tea, m_bread, m_sweet, m_water;
    QWidget m_window;
    // The window owns the screen through its layout, but the screen works on the device's
    // container, so it is deleted by hand before the device goes. The QPointer turns null on that
    // delete.
    QPointer<PosScreen> m_screen;

    // Usable only while m_device exists. It asks the device at each call and keeps no reference,
    // so the helpers below follow the device through a restart.
    ProviderContainer &c() { return m_device->container(); }
    CartNotifier &cart() { return c().notifier(cartProvider); }
    const CartState &state() { return c().read(cartProvider); }
    // Adds a product to the test store and returns its id as text. extraCols and extraVals are
    // pasted into the statement, not bound, so each must begin with a comma and both must name the
    // same number of columns: ", is_available" goes with ", false". The cost price is 1000 for
    // each product.
    QString product(const QString &name, const QString &category, int price, const QString &extraCols = {},
                    const QString &extraVals = {}) {
        return m_db->exec("INSERT INTO products (store_id, name, category, sell_price, cost_price" + extraCols +
                              ") VALUES ($1, $2, $3, $4, 1000" + extraVals + ") RETURNING id::text",
                          {m_store.id, name, category, price})
            .scalar()
            .toString();
    }
    PosProductCard *card(const QString &id) { return m_screen->productGrid()->card(id); }
    // Takes the product as the grid holds it. The card is used unchecked, so the product has to be
    // on the grid at that moment, not filtered away by the search or a category.
    ProductModel model(const QString &id) { return card(id)->product(); }
    // Clicks a little below the card's centre and does not settle afterwards, so a case that looks
    // at laid-out widgets calls settle() itself. A failed QVERIFY here leaves only this helper:
    // the case is marked as failed but runs on.
    void tapCard(const QString &id) {
        PosProductCard *k = card(id);
        QVERIFY(k);
        QTest::mouseClick(k, Qt::LeftButton, {}, k->rect().center() + QPoint(0, 10));
    }
    // An empty string stands for no message on show, so a comparison with an expected text simply
    // fails instead of touching a null pointer.
    QString snack() {
        SnackBar *s = SnackBar::current(&m_window);
        return s ? s->text() : QString();
    }
    qint64 count(const QString &sql, const QVariantList &p = {}) { return m_db->exec(sql, p).scalar().toInteger(); }
    QString text(const QString &sql, const QVariantList &p = {}) { return m_db->exec(sql, p).scalar().toString(); }
    void resize(int w, int h = 800) {
        m_window.resize(w, h);
        settle();
    }
    // Takes whichever id comes first in the set, so it names the session clearly only while the
    // cart holds a single one. An empty string means that the cart has no session with the
    // kitchen.
    QString session() { return state().kitchenSessionIds.isEmpty() ? QString() : *state().kitchenSessionIds.begin(); }

    // The docked panel's kitchen button, the confirmation sheet and its send.
    KitchenConfirmSheet *openConfirm() {
        QPushButton *send = m_screen->dockedCart()->kitchenSendButton();
        if (!send) return nullptr;
        tap(send);
        return shown<KitchenConfirmSheet>(&m_window, "kitchenConfirmSheet");
    }
    // "Thanh toán" of the docked panel and the sheet's confirmation; the sheet once it succeeded.
    CheckoutSheet *payInCash() {
        tap(m_screen->dockedCart()->checkoutButton());
        CheckoutSheet *checkout = shown<CheckoutSheet>(&m_window, "CheckoutSheet");
        if (!checkout) return nullptr;
        tap(checkout->confirmButton());
        return eventually([&] { return checkout->isSuccess(); }) ? checkout : nullptr;
    }
    // True means that the send has ended, not that the kitchen took it: a refused send also
    // returns true. Callers tell the outcome from the snack bar, the cart state or the database.
    bool sendAll() {
        KitchenConfirmSheet *s = openConfirm();
        if (!s) return false;
        tap(s->sendButton());
        // The sending flag reads false before a send as well as after one, so the wait also asks
        // for the confirmation sheet to be gone.
        return QTest::qWaitFor([&] { return !c().read(posKitchenSendingProvider) && !shown<KitchenConfirmSheet>(&m_window, "kitchenConfirmSheet"); },
                               e2e::kTaskTimeoutMs);
    }

private slots:
    // Builds the shared setting from the bottom up: the back end, the proxy on its port, the store
    // with its modules, PIN and products, then the device, and last the screen. The products are
    // in the database before the device signs in, so the first load already finds them. If a check
    // fails here, Qt Test skips all the cases.
    void initTestCase() {
        installTheme();
        m_backend = std::make_unique<BackendFixture>();
        QVERIFY2(m_backend->isReady(), qPrintable(m_backend->error()));
        m_proxy = std::make_unique<ReplyDroppingProxy>(m_backend->port());
        QVERIFY(m_proxy->start());
        m_db = std::make_unique<PgSession>(m_backend->conninfo());
        m_fx = std::make_unique<PgFixture>(*m_db);
        const CounterStore shop = openCounterStore(*m_fx, *m_db, false);
        QVERIFY2(shop.error.isEmpty(), qPrintable(shop.error));
        m_owner = shop.owner;
        m_cashier = shop.cashier;
        m_store = shop.store;
        // Switches the kitchen module on for the store; the kitchen cases need it and the wait
        // further down checks that it arrived. The upsert works whether or not the store already
        // has this setting.
        QVERIFY(m_db->exec("INSERT INTO app_settings (store_id, key, value) VALUES ($1, 'module_config_v2', "
                           "'[\"pos\",\"kitchen\",\"report\"]') ON CONFLICT (store_id, key) DO UPDATE SET value = excluded.value",
                           {m_store.id}).ok);
        // Run with the owner's claims, so the PIN belongs to the owner. The withdrawal case taps
        // the same digits, and the two must be changed together.
        QVERIFY(m_db->execAs("authenticated", PgClaims::store(m_owner.id, m_store.id),
                             "SELECT public.set_user_quick_pin_v4('246810')").ok);
        // Later cases count on these names, categories and prices: totals such as 2 × 30.000 +
        // 20.000 = 80.000, the order of the category chips, and the searches without diacritics.
        m_coffee = product("Cà phê sữa đá", "Đồ uống", 35000);
        m_tea = product("Trà đào", "Đồ uống", 30000);
        m_bread = product("Bánh mì", "Đồ ăn", 20000);
        // On the grid but not for sale: this product is switched off, and the next one is a
        // purchased product with a stock of 0. The two give the cards that refuse a tap.
        m_sweet = product("Chè khúc bạch", "Tráng miệng", 25000, ", is_available", ", false");
        m_water = product("Nước suối", "Đồ uống", 10000, ", min_stock, stock_qty, product_type", ", 5, 0, 'purchased'");
        m_transport = std::make_shared<CueTransport>(m_proxy->port());
        m_device = std::make_unique<AppDevice>(*m_backend);
        // The second transport goes through the same proxy but is a separate object that nobody
        // keeps, so cues laid on m_transport do not touch its requests.
        m_device->start(m_transport, std::make_shared<CueTransport>(m_proxy->port()));
        m_device->prefs->setString("auth_store_id", m_store.id);
        E2E_AWAIT(in, m_device->signIn(m_cashier.phone, m_cashier.password));
        // Signing in yields an optional text: empty on success, otherwise the reason, which
        // becomes the failure message here.
        QVERIFY2(!*in->value, qPrintable(in->value->value_or(QString())));
        // Done before the screen is built, so no sale or kitchen send of the test runs with the
        // printers the application would use itself.
        useFakePrinters(c());
        auto *layout = new QVBoxLayout(&m_window);
        layout->setContentsMargins(0, 0, 0, 0);
        m_screen = new PosScreen(c());
        layout->addWidget(m_screen);
        m_window.resize(1024, 800);
        m_window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m_window));
        // Products and settings arrive after the window is shown, so both are waited for. Five
        // cards means that the paused and the sold-out product are counted too.
        QVERIFY(eventually([&] { return m_screen->productGrid()->cards().size() == 5; }));
        QVERIFY(eventually([&] { return c().read(posKitchenModuleActiveProvider); }));
        QTest::qWait(700);  // the cards' entrance
    }
    void cleanupTestCase() {
        for (BottomSheetHost *h : BottomSheetHost::openHosts(&m_window)) h->dismiss();
        settle();
        // The screen goes before the device, because it was built on the container that the device
        // holds.
        delete m_screen;
        m_device.reset();
    }
    // Cases leave the window at phone widths; each starts again from 1024, where the cart panel is
    // docked.
    void init() { resize(1024); }
    // Runs after a failed case as well, so it takes nothing for granted: open sheets go first,
    // then the kitchen doubt, the sessions on the server, the cart, the search and the category.
    void cleanup() {
        for (BottomSheetHost *h : BottomSheetHost::openHosts(&m_window)) h->dismiss();
        settle();
        // A doubt left behind would be settled by the next case's kitchen or checkout press, which
        // would then act on a send that is not its own.
        c().set(posKitchenDoubtProvider, std::optional<DoubtfulKitchenSend>());
        // A cart still holding a session is let go on the server side too.
        QVERIFY(m_db->exec("UPDATE ban_sessions SET status = 'cancelled' WHERE store_id = $1 AND status = 'open'", {m_store.id}).ok);
        cart().clearCart();
        m_search().clear();
        // Back to all categories, since a card filtered away could not be tapped by the next case.
        // The chip is looked up with a null check, as the screen may not have it.
        if (QPushButton *all = m_screen->categoryChip(PosScreen::kAll)) tap(all);
    }

    // "Thanh toán" while a kitchen send runs is refused, red, for 4 seconds.
    void aPaymentDuringAKitchenSendIsRefusedInRed() {
        tapCard(m_tea);
        settle();
        // No real send runs; setting the flag is enough to bring about the state the checkout
        // button must refuse.
        c().set(posKitchenSendingProvider, true);
        // A failed QVERIFY returns at once. The guard still lowers the flag then, so the following
        // cases can pay and send.
        auto done = qScopeGuard([this] { c().set(posKitchenSendingProvider, false); });
        tap(m_screen->dockedCart()->checkoutButton());
        QVERIFY(eventually([&] { return snack() == "Đang gửi bếp — đợi gửi xong rồi thanh toán."; }));
        QCOMPARE(SnackBar::current(&m_window)->kind(), SnackBar::Kind::Error);
        QVERIFY(BottomSheetHost::openHosts(&m_window).isEmpty());
        QVERIFY(!saveScreen(&m_window, QString("pos_pay_while_sending")).isEmpty());
    }

    // The search icon stands in front of the field whether or not something is typed; the hint
    // is the text alone.
    void theSearchIconStaysWhileTyping() {
        auto *search = m_screen->findChild<QLineEdit *>(QStringLiteral("posSearch"));
        QVERIFY(search);
        QCOMPARE(search->placeholderText(), QString("Tìm món, mã SKU..."));
        QCOMPARE(search->actions().size(), 1);
        QVERIFY(!search->actions().first()->icon().isNull());
        search->setFocus();
        QTest::keyClicks(search, "tra");
        settle();
        // Exactly one action before and after typing: the icon is neither taken away nor added a
        // second time.
        QCOMPARE(search->actions().size(), 1);
        QVERIFY(search->actions().first()->isVisible());
        QVERIFY(!saveScreen(&m_window, QString("pos_search_typed")).isEmpty());
        QTest::mouseClick(m_screen->findChild<QToolButton *>(QStringLiteral("posSearchClear")), Qt::LeftButton);
        settle();
        QCOMPARE(search->text(), QString());
    }

    // The on-screen keyboard going away takes the focus from the search field, so that the
    // phone layout can fold the search away again; it leaves a focus elsewhere where it is.
    void theKeyboardClosingLetsGoOfTheSearch() {
        auto done = qScopeGuard([this] { m_screen->setKeyboardInset(0); });
        QLineEdit *search = m_screen->searchField();
        QTest::mouseClick(search, Qt::LeftButton);
        settle();
        QVERIFY(search->hasFocus());
        // A keyboard coming up must leave the focus alone. Only the step back to 0 takes it away,
        // and the second half shows that this touches the search field and not a focused chip.
        m_screen->setKeyboardInset(280);
        settle();
        QVERIFY(search->hasFocus());
        m_screen->setKeyboardInset(0);
        settle();
        QVERIFY(!search->hasFocus());

        QPushButton *all = m_screen->categoryChip(PosScreen::kAll);
        QVERIFY(all);
        all->setFocus();
        m_screen->setKeyboardInset(280);
        m_screen->setKeyboardInset(0);
        settle();
        QVERIFY(all->hasFocus());
    }

    // The rows sit on both sides of the edges: 600 docks the cart panel and 599 does not, 400
    // still shows the cart bar's text and 399 drops it. The top bar is compact at 600 but not at
    // 599, where no docked panel shares the width with it.
    void layoutsByWidth_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("tablet");
        QTest::addColumn<bool>("compactTopBar");
        QTest::addColumn<bool>("barText");
        // The shell's sidebar beside the screen: the layout follows the window, not the screen.
        QTest::addColumn<int>("sidebar");
        QTest::newRow("1024") << 1024 << true << false << false << 0;
        QTest::newRow("top bar 500") << 821 << true << false << false << 0;
        QTest::newRow("600") << 600 << true << true << false << 0;
        QTest::newRow("599") << 599 << false << false << true << 0;
        QTest::newRow("400") << 400 << false << true << true << 0;
        QTest::newRow("399") << 399 << false << true << false << 0;
        // A window of 650 leaves 650 - 89 = 561 for the screen, which would be a phone by its own
        // width, yet the tablet layout is expected. Likewise 450 leaves 361, below the 399 that
        // drops the bar's text, and the text still shows.
        QTest::newRow("650 beside the sidebar") << 650 << true << true << false << 89;
        QTest::newRow("600 beside the sidebar") << 600 << true << true << false << 89;
        QTest::newRow("450 beside the sidebar") << 450 << false << true << true << 89;
    }
    void layoutsByWidth() {
        QFETCH(int, width);
        QFETCH(bool, tablet);
        QFETCH(bool, compactTopBar);
        QFETCH(bool, barText);
        QFETCH(int, sidebar);
        // The sidebar is played by a left margin of the window's layout, which narrows the screen
        // while the window keeps its width.
        m_window.layout()->setContentsMargins(sidebar, 0, 0, 0);
        // init() resets only the size, so the margin has to be put back here, even when a check
        // fails midway.
        auto noSidebar = qScopeGuard([this] { m_window.layout()->setContentsMargins(0, 0, 0, 0); });
        resize(width);
        // Two teas and one bread make the numbers checked below: 3 pieces, 2 kinds, and 2 × 30.000
        // + 20.000 = 80.000.
        tapCard(m_tea);
        tapCard(m_tea);
        tapCard(m_bread);
        settle();
        QCOMPARE(m_screen->isTabletLayout(), tablet);
        QCOMPARE(m_screen->isTopBarCompact(), compactTopBar);
        QCOMPARE(m_screen->dockedCart()->isVisible(), tablet);
        QCOMPARE(m_screen->cartBar()->isVisible(), !tablet);
        QCOMPARE(m_screen->cartButton()->text(), compactTopBar ? QString("🛒 3") : QString("🛒 3 món"));
        if (!tablet) {
            // It came up by its own height over 300 ms, fading in over 250 ms.
            const std::optional<EntryMotion> came = lastEntry(m_screen->cartBar());
            QVERIFY(came);
            QCOMPARE(came->duration, 300ms);
            QCOMPARE(came->fadeFor, 250ms);
            QCOMPARE(came->rise, 1.0);
            QCOMPARE(came->curve.type(), QEasingCurve::OutCubic);
            // Waits for the entrance to finish, so that the saved picture shows the bar in place
            // and not halfway up.
            QTRY_COMPARE(entryProgress(m_screen->cartBar()), 1.0);
            QCOMPARE(m_screen->cartBarCount()->text(), QString("3 món"));
            QCOMPARE(m_screen->cartBarText()->isVisible(), barText);
            if (barText) QCOMPARE(m_screen->cartBarText()->text(), QString("2 loại món"));
            QCOMPARE(m_screen->cartBarTotal()->text(), QString("80.000 đ"));
        }
        // Compares with the grid's own rule applied to the present viewport width. This proves
        // that the grid was laid out again after the resize without fixing a number of columns
        // here.
        QCOMPARE(m_screen->productGrid()->currentLayout().columns, PosProductGrid::layoutFor(
            m_screen->productGrid()->viewport()->width(), false).columns);
        QVERIFY(!saveScreen(&m_window, QString("pos_screen_%1").arg(QTest::currentDataTag()).replace(' ', '_')).isEmpty());
    }

    void tapsFlyToTheCartAndBumpIt() {
        // A flight of an earlier case landing here would count as one of these.
        QVERIFY(eventually([&] { return CartAnimationHelper::flying(&m_window).isEmpty(); }));
        // The counter runs on through the whole test run, so the case measures from its present
        // value.
        const int bumps = m_screen->cartBump();
        // The cart button is seen at its bumped size while it paints.
        struct ScaleSeen : QObject {
            PosScreen *screen;
            double largest = 1.0;
            explicit ScaleSeen(PosScreen *s) : screen(s) {}
            // Looking at the scale on each paint catches what was really drawn; a scale that
            // changed between two paints without being shown does not count.
            bool eventFilter(QObject *, QEvent *e) override {
                if (e->type() == QEvent::Paint) largest = std::max(largest, screen->cartButtonScale());
                return false;
            }
        } seen(m_screen);
        {
            // The flights and the bump run on the test clock, a frame at a time, so each of their
            // frames is drawn however slowly the machine runs.
            ScopedTestClock clock(QDateTime::currentDateTimeUtc());
            const auto frame = [&] {
                clock->advance(10ms);
                settlePendingEvents();
            };
            m_screen->cartButton()->installEventFilter(&seen);
            tapCard(m_coffee);
            QVERIFY(!CartAnimationHelper::flying(&m_window).isEmpty());
            tapCard(m_tea);
            tapCard(m_coffee);
            QCOMPARE(state().itemCount(), 3);
            QCOMPARE(card(m_coffee)->quantityPill(), QString("x2"));
            // One bump for each of the three taps is expected as its flight lands. The limit of
            // 300 frames of 10 ms is 3 seconds of test time and keeps a missing bump from looping
            // for ever.
            for (int i = 0; i < 300 && m_screen->cartBump() < bumps + 3; ++i) frame();
            QCOMPARE(m_screen->cartBump(), bumps + 3);
            // The last bump's 250 ms, and a frame more.
            for (int i = 0; i < 26; ++i) frame();
            QCOMPARE(m_screen->cartButtonScale(), 1.0);
            // What else started on this clock ends on it.
            clock->advance(10s);
            settlePendingEvents();
            m_screen->cartButton()->removeEventFilter(&seen);
        }
        QVERIFY(eventually([&] { return CartAnimationHelper::flying(&m_window).isEmpty(); }));
        // Above 1.04 shows that the bump was really painted at a visible size; 1.08 is the top of
        // its course.
        QVERIFY2(seen.largest > 1.04 && seen.largest <= 1.08, qPrintable(QString::number(seen.largest)));
        // The bump's course: up to 1.08 over 150 ms, easing out, and back over 100 ms.
        QCOMPARE(PosScreen::cartBumpScale(0ms), 1.0);
        // At 75 of the 150 ms an even rise would stand at 1.04, so more than 1.06 shows the easing
        // out. At 200 ms, halfway through the return, the scale is halfway back, at 1.04.
        QVERIFY(PosScreen::cartBumpScale(75ms) > 1.06);
        QCOMPARE(PosScreen::cartBumpScale(150ms), 1.08);
        QVERIFY(qFuzzyCompare(PosScreen::cartBumpScale(200ms), 1.04));
        QCOMPARE(PosScreen::cartBumpScale(250ms), 1.0);
        // The pill grown by 8 % still lies inside the button.
        const QMargins room(PosScreen::kCartBumpRoom.width(), PosScreen::kCartBumpRoom.height(), PosScreen::kCartBumpRoom.width(),
                            PosScreen::kCartBumpRoom.height());
        // The button is larger than the pill it paints by the bump room on each side. A pill of 38
        // grows to 38 × 1.08 = 41.04, which has to fit the button's height; the half pixel allows
        // for rounding.
        const QRectF pill = QRectF(m_screen->cartButton()->rect().marginsRemoved(room));
        QVERIFY(pill.width() * 1.08 <= m_screen->cartButton()->width() + 0.5);
        QVERIFY(pill.height() * 1.08 <= m_screen->cartButton()->height() + 0.5);
        QCOMPARE(pill.height(), 38.0);  // the pill is 38 high, the application's 52 px button floor aside
        // Minus on the card takes one off; the panel's plus and minus change the line.
        tap(card(m_coffee)->minusButton());
        QCOMPARE(card(m_coffee)->quantityPill(), QString("x1"));
        const QString teaLine = state().lines[1].lineId;
        tap(m_screen->dockedCart()->linePlus(teaLine));
        QCOMPARE(state().lines[1].quantity, Decimal(2));
        // Above one the minus is the remove icon; at one it is the bin, since the tap then takes the line.
        QCOMPARE(m_screen->dockedCart()->lineMinus(teaLine)->property("iconName").toString(), QString("remove"));
        tap(m_screen->dockedCart()->lineMinus(teaLine));
        QCOMPARE(m_screen->dockedCart()->lineMinus(teaLine)->property("bin").toBool(), true);
        QCOMPARE(m_screen->dockedCart()->lineMinus(teaLine)->property("iconName").toString(), QString("delete_outline"));
        tap(m_screen->dockedCart()->lineMinus(teaLine));
        QCOMPARE(state().lines.size(), 1);
        QCOMPARE(m_screen->dockedCart()->totalLabel()->text(), QString("35.000 đ"));
    }

    // On a phone, scrolling the products down folds the search block away and scrolling back to
    // the top unfolds it, each change of height over 180 ms.
    void theSearchBlockFoldsAwayOnScroll() {
        // 420 is a phone width, and the low height makes the five products overflow, without which
        // there would be nothing to scroll.
        resize(420, 560);
        QScrollBar *bar = m_screen->productGrid()->verticalScrollBar();
        QVERIFY2(bar->maximum() > 120, qPrintable(QString::number(bar->maximum())));
        const int full = m_screen->searchBlockHeight();
        QVERIFY(full > 40);
        bar->setValue(60);
        bar->setValue(120);
        // Read without settling in between: the flag turns at once, while the height is still the
        // full one because the slide has had no time to move. Handling events before these checks
        // would let the fold begin.
        QVERIFY(m_screen->searchHidden());
        // Not gone at once: it folds from its full height.
        QCOMPARE(m_screen->searchBlockHeight(), full);
        QCOMPARE(PosScreen::kSearchSlide, 180ms);
        QTRY_COMPARE(m_screen->searchBlockHeight(), 0);
        QVERIFY(!saveScreen(&m_window, "pos_search_folded").isEmpty());
        bar->setValue(0);
        QVERIFY(!m_screen->searchHidden());
        QTRY_COMPARE(m_screen->searchBlockHeight(), full);
    }

    void onlyTheCardWhoseQuantityChangedRepaints() {
        PaintCounter counter;
        // The filters go away with the counter at the end of the case, since Qt drops a destroyed
        // filter object by itself.
        for (PosProductCard *k : m_screen->productGrid()->cards()) k->installEventFilter(&counter);
        // Paints still due from earlier changes are let through and then thrown away, so that only
        // those caused by the new item are counted.
        settle();
        counter.paints.clear();
        // Added through the notifier and not by a tap, because a mouse press could repaint the
        // card for its own look and spoil the count of exactly 1.
        cart().addProduct(model(m_bread), Decimal(1));
        settle();
        QCOMPARE(counter.paints.value(card(m_bread)), 1);
        for (PosProductCard *k : m_screen->productGrid()->cards())
            if (k != card(m_bread)) QCOMPARE(counter.paints.value(k), 0);
        // A change elsewhere in the cart (a note) repaints no card at all.
        counter.paints.clear();
        cart().setOrderNote(QString("gấp"));
        settle();
        QVERIFY(counter.paints.isEmpty());
    }

    void pausedAndOutOfStockCardsRefuse() {
        QVERIFY(card(m_sweet)->isDisabled());
        QCOMPARE(card(m_sweet)->badgeText(), QString("Tạm ngưng"));
        QCOMPARE(card(m_water)->badgeText(), QString("Hết"));
        tapCard(m_sweet);
        tapCard(m_water);
        QVERIFY(state().isEmpty());
        // The card drops the tap silently, so the screen's own check is reached by calling
        // addToCart() directly. Both must refuse, each product with its own message, and the cart
        // stays empty.
        m_screen->addToCart(model(m_water), QPointF(10, 10));
        QCOMPARE(snack(), QString("⊘ Nước suối đã hết hàng"));
        m_screen->addToCart(model(m_sweet), QPointF(10, 10));
        QCOMPARE(snack(), QString("Chè khúc bạch đang tạm ngưng bán"));
        QVERIFY(state().isEmpty());
    }

    void searchWithoutDiacriticsAndACategoryChip() {
        replaceText(m_screen->searchField(), "tra dao");
        settle();
        QCOMPARE(m_screen->productGrid()->cards().size(), 1);
        QCOMPARE(m_screen->productGrid()->cards().first()->product().name, QString("Trà đào"));
        replaceText(m_screen->searchField(), "pho bo");
        settle();
        QCOMPARE(m_screen->emptyTitle()->text(), QString("Không tìm thấy \"pho bo\""));
        tap(m_screen->searchClear());
        // Categories in the order they first occur in the list (names descending).
        QCOMPARE(m_screen->categoryChips(), (QStringList{"Tất cả", "Đồ uống", "Tráng miệng", "Đồ ăn"}));
        QCOMPARE(m_screen->productGrid()->groupHeaders(), (QStringList{"Đồ uống", "Tráng miệng", "Đồ ăn"}));
        tap(m_screen->categoryChip("Đồ ăn"));
        QVERIFY(!m_screen->productGrid()->isGrouped());
        QCOMPARE(m_screen->productGrid()->cards().size(), 1);
        // The chip chosen and the one left ease into their new looks over 180 ms.
        QCOMPARE(lastLookFade(m_screen->categoryChip("Đồ ăn")), std::optional(PosScreen::kCategoryLookChange));
        QCOMPARE(lastLookFade(m_screen->categoryChip("Tất cả")), std::optional(PosScreen::kCategoryLookChange));
        // This chip was neither chosen nor left, so it must have no fade at all; easing all chips
        // on each change would fail here.
        QVERIFY(!lastLookFade(m_screen->categoryChip("Đồ uống")));
        QCOMPARE(PosScreen::kCategoryLookChange, 180ms);
        // The old look has to be gone before the picture is saved, or the two looks would show
        // mixed.
        QTRY_COMPARE(oldLookLeft(m_screen->categoryChip("Đồ ăn")), 0.0);
        QVERIFY(!saveScreen(&m_window, "pos_screen_category").isEmpty());
        tap(m_screen->categoryChip("Tất cả"));
        QVERIFY(m_screen->productGrid()->isGrouped());
    }

    void lineAndOrderNotes() {
        tapCard(m_tea);
        const QString line = state().lines.first().lineId;
        tap(m_screen->dockedCart()->lineNoteChip(line));
        ItemNoteSheet *notes = shown<ItemNoteSheet>(&m_window, "itemNoteSheet");
        QVERIFY(notes);
        // The line has no note yet, so the sheet offers no chip to clear one.
        QVERIFY(!notes->clearChip());
        // Quick notes add up in the field, joined by a comma and a blank, instead of replacing
        // each other.
        tap(notes->quickNote("Không hành"));
        tap(notes->quickNote("Ít đá"));
        QCOMPARE(notes->field()->toPlainText(), QString("Không hành, Ít đá"));
        QVERIFY(!saveScreen(&m_window, "pos_item_note_sheet").isEmpty());
        tap(notes->saveButton());
        QCOMPARE(state().lines.first().note, std::optional<QString>("Không hành, Ít đá"));
        QVERIFY(m_screen->dockedCart()->lineNoteChip(line)->text().contains("Không"));
        // The order note, saved without its blanks; × removes it.
        QTest::mouseClick(m_screen->dockedCart()->orderNoteText(), Qt::LeftButton);
        OrderNoteSheet *order = shown<OrderNoteSheet>(&m_window, "orderNoteSheet");
        QVERIFY(order);
        order->field()->setFocus();
        order->field()->insertPlainText("  khách dị ứng hành  ");
        tap(order->saveButton());
        QCOMPARE(state().orderNote, std::optional<QString>("khách dị ứng hành"));
        QVERIFY(!saveScreen(&m_window, "pos_cart_with_notes").isEmpty());
        tap(m_screen->dockedCart()->orderNoteClear());
        QCOMPARE(state().orderNote, std::nullopt);
    }

    void aCustomerFoundByPhone() {
        QVERIFY(m_db->exec("INSERT INTO customers (store_id, name, phone) VALUES ($1, 'Chị Hoa', '0912345678')", {m_store.id}).ok);
        QVERIFY(m_db->exec("UPDATE customers SET loyalty_pts = 120, real_balance = 50000, bonus_cap_pct = 20 "
                           "WHERE store_id = $1 AND phone = '0912345678'", {m_store.id}).ok);
        tapCard(m_tea);
        CustomerPickerRow *picker = m_screen->dockedCart()->customerPicker();
        // Too short for a lookup: Return neither makes the picker busy nor sets a customer.
        replaceText(picker->phoneField(), "09123456");  // eight characters: nothing happens
        QTest::keyClick(picker->phoneField(), Qt::Key_Return);
        settle();
        QVERIFY(!picker->isBusy());
        QVERIFY(!state().customerId);
        // Here the lookup does run, as its message shows. The blank inside the number is kept, so
        // it does not match the stored phone.
        replaceText(picker->phoneField(), " 0912 345678");  // spaces inside do not match
        QTest::keyClick(picker->phoneField(), Qt::Key_Return);
        QVERIFY(eventually([&] { return snack() == "Không tìm thấy khách hàng"; }));
        replaceText(picker->phoneField(), "0912345678");
        // A square button with a search icon, a spinner in its place while the lookup runs.
        QCOMPARE(picker->searchButton()->text(), QString());
        QVERIFY(!picker->searchButton()->icon().isNull());
        QVERIFY(!ButtonSpinner::isBusy(picker->searchButton()));
        QCOMPARE(picker->phoneField()->placeholderText(), QString("SĐT khách hàng (tích điểm)..."));
        QCOMPARE(picker->phoneField()->actions().size(), 1);
        tap(picker->searchButton());
        // Read right after the tap, while the answer is still on its way; the busy look and the
        // missing icon can be seen only in that gap.
        QVERIFY(picker->isBusy());
        QVERIFY(ButtonSpinner::isBusy(picker->searchButton()));
        QVERIFY(picker->searchButton()->icon().isNull());
        QVERIFY(eventually([&] { return picker->showsCard(); }));
        QVERIFY(!picker->isBusy() && !ButtonSpinner::isBusy(picker->searchButton()));
        QCOMPARE(state().customerName, std::optional<QString>("Chị Hoa"));
        // The cap and the balance come from the row prepared above and are put into the cart's
        // state, not only on the card.
        QCOMPARE(state().walletBonusCapPct, 20);
        QCOMPARE(state().walletRealAvailable, dong(50000));
        QCOMPARE(picker->customerPoints()->text(), QString("120 điểm"));
        QCOMPARE(picker->walletBadge()->text(), QString("Ví: 50.000 đ"));
        QVERIFY(!saveScreen(&m_window, "pos_cart_customer").isEmpty());
        // Clearing lets go of the customer in the cart and also empties the field, so the old
        // number cannot be looked up again by accident.
        tap(picker->clearButton());
        QVERIFY(!state().customerId);
        QVERIFY(picker->phoneField()->text().isEmpty());
    }

    void theMultiItemAddKeepsTheOrderChosen() {
        PosProductCard *k = card(m_sweet);  // a long press works on a dimmed card too
        QTest::mousePress(k, Qt::LeftButton, {}, k->rect().center());
        // Holds the button down past the long-press time with 200 ms to spare. The release comes
        // after the sheet is due and must not count as a tap on the card.
        QTest::qWait(PosProductCard::kLongPressMs + 200);
        QTest::mouseRelease(k, Qt::LeftButton, {}, k->rect().center());
        PosAddItemsSheet *add = shown<PosAddItemsSheet>(&m_window, "posAddItemsSheet");
        QVERIFY(add);
        QVERIFY(eventually([&] { return add->plusButton(m_tea) != nullptr; }));
        QCOMPARE(add->searchField()->placeholderText(), QString("Tìm sản phẩm..."));
        QCOMPARE(add->searchField()->actions().size(), 1);  // the search icon in front
        // The paused and the sold-out product are left out of the list, unlike on the grid, where
        // they stay visible but refuse.
        QVERIFY(!add->listedNames().contains("Chè khúc bạch"));
        QVERIFY(!add->listedNames().contains("Nước suối"));
        QCOMPARE(add->confirmButton()->text(), QString("Chọn món"));
        // Chosen as bread, tea, tea, coffee: 4 pieces on 3 lines. The second tea raises its own
        // line and does not move it, so the cart must show bread, tea × 2, coffee.
        tap(add->plusButton(m_bread));
        settle();
        tap(add->plusButton(m_tea));
        settle();
        tap(add->plusButton(m_tea));
        settle();
        tap(add->plusButton(m_coffee));
        settle();
        QVERIFY(add->noteField(m_tea));
        add->noteField(m_tea)->setText("  ít đá  ");
        QCOMPARE(add->confirmButton()->text(), QString("Thêm 4 món vào giỏ"));
        // The search now hides the bread and the tea, yet confirming adds all 4 pieces: the choice
        // is kept apart from what the list shows.
        replaceText(add->searchField(), "ca phe");
        settle();
        QCOMPARE(add->listedNames(), QStringList{"Cà phê sữa đá"});
        QVERIFY(!saveScreen(&m_window, "pos_add_items_sheet").isEmpty());
        tap(add->confirmButton());
        settle();
        QCOMPARE(state().lines.size(), 3);
        QCOMPARE(state().lines[0].name, QString("Bánh mì"));
        QCOMPARE(state().lines[1].name, QString("Trà đào"));
        QCOMPARE(state().lines[1].quantity, Decimal(2));
        QCOMPARE(state().lines[1].note, std::optional<QString>("ít đá"));
        QCOMPARE(state().lines[2].name, QString("Cà phê sữa đá"));
        QCOMPARE(snack(), QString("Đã thêm 4 món vào giỏ"));
    }

    // The owner unticks the cashier's discount right, then the payment right: the checkout greys
    // the voucher with the server's refusal, and the screen says at once that no sale will go
    // through instead of letting a cart fill up first.
    void theScreenAsksTheRightsTheServerChecks() {
        // Removes the earlier denials, writes the new list under each setting key the server gives
        // for the cashier's role, and has the device ask again. Each call therefore replaces the
        // last one, and an empty text gives all rights back. The permissions arrive later, so each
        // call is followed by a wait.
        const auto deny = [&](const QString &keys) {
            QVERIFY(m_db->exec("DELETE FROM app_settings WHERE store_id = $1 AND key LIKE 'action_perms_deny_%'", {m_store.id}).ok);
            if (!keys.isEmpty())
                QVERIFY(m_db->exec("INSERT INTO app_settings (store_id, key, value) SELECT $1, 'action_perms_deny_' || k, $2::jsonb "
                                   "FROM unnest(app.role_setting_keys('Thu ngân', '{}')) k",
                                   {m_store.id, keys}).ok);
            c().invalidate(userActionPermsProvider);
        };
        deny(QStringLiteral("[\"pos.apply_discount\"]"));
        QVERIFY(eventually([&] {
            const QSet<QString> *known = c().read(userActionPermsProvider).valueOrNull();
            // Asking for both rights tells the new answer from the old: the discount is gone while
            // the payment is still there. A value not loaded yet does not count.
            return known && !known->contains("pos.apply_discount") && known->contains("pos.checkout");
        }));
        QVERIFY(m_screen->noCheckoutNotice()->isHidden());
        tapCard(m_tea);
        tap(m_screen->dockedCart()->checkoutButton());
        CheckoutSheet *checkout = shown<CheckoutSheet>(&m_window, "CheckoutSheet");
        QVERIFY(checkout);
        auto *guard = qobject_cast<PermissionGuard *>(checkout->voucherButton()->parentWidget());
        QVERIFY(guard);
        QVERIFY(eventually([&] { return !guard->isGranted(); }));
        {
            // Where the finger lands: on the guard's cover, not on the button beneath it.
            QWidget *window = checkout->voucherButton()->window();
            const QPoint at = checkout->voucherButton()->mapTo(window, checkout->voucherButton()->rect().center());
            QWidget *top = window->childAt(at);
            QVERIFY(top && top != checkout->voucherButton());
            QTest::mouseClick(top, Qt::LeftButton, Qt::NoModifier, top->mapFrom(window, at));
        }
        QVERIFY(eventually([&] { return snack() == QString("Bạn không có quyền áp dụng giảm giá."); }));
        QVERIFY(!shown<QWidget>(&m_window, "VoucherPicker"));
        QVERIFY(!saveScreen(&m_window, "pos_no_discount_right").isEmpty());
        for (BottomSheetHost *h : BottomSheetHost::openHosts(&m_window)) h->dismiss();
        settle();
        // The next part has to begin with an empty cart, since it proves the refusal by the cart
        // staying empty.
        cart().clearCart();

        deny(QStringLiteral("[\"pos.checkout\"]"));
        QVERIFY(eventually([&] { return m_screen->noCheckoutNotice()->isVisible(); }));
        QCOMPARE(m_screen->noCheckoutNotice()->text(), QString("Bạn không có quyền thanh toán."));
        tapCard(m_bread);
        settle();
        QVERIFY(state().isEmpty());
        QCOMPARE(snack(), QString("Bạn không có quyền thanh toán."));
        QVERIFY(!saveScreen(&m_window, "pos_no_checkout_right").isEmpty());

        // Giving the rights back is part of the case, as the notice must go away again, and the
        // selling cases after it need them too.
        deny(QString());
        QVERIFY(eventually([&] { return m_screen->noCheckoutNotice()->isHidden(); }));
        tapCard(m_bread);
        QVERIFY(eventually([&] { return state().lines.size() == 1; }));
    }

    void checkoutThenNewOrderEmptiesTheCart() {
        tapCard(m_tea);
        tapCard(m_bread);
        tap(m_screen->dockedCart()->checkoutButton());
        CheckoutSheet *checkout = shown<CheckoutSheet>(&m_window, "CheckoutSheet");
        QVERIFY(checkout);
        tap(checkout->confirmButton());
        QVERIFY(eventually([&] { return checkout->isSuccess(); }));
        QVERIFY(!saveScreen(&m_window, "pos_checkout_success").isEmpty());
        tap(checkout->newOrderButton());
        QVERIFY(eventually([&] { return !shown<CheckoutSheet>(&m_window, "CheckoutSheet"); }));
        QVERIFY(state().isEmpty());
        QCOMPARE(m_screen->cartButton()->text(), QString("🛒"));
        QVERIFY(!m_screen->clearCartButton()->isVisible());
        // The sale shows in the recent orders; a cashier sees no day's total.
        tap(m_screen->recentOrdersButton());
        RecentOrdersSheet *recent = shown<RecentOrdersSheet>(&m_window, "recentOrdersSheet");
        QVERIFY(recent);
        // Exactly one order, because no case before this one completes a sale. A case that pays,
        // placed earlier, would raise the number.
        QVERIFY(eventually([&] { return recent->orderNumbers().size() == 1; }));
        QVERIFY(recent->orderNumbers().first().startsWith("MV-"));
        QCOMPARE(recent->countText(), QString("1 đơn"));
        QVERIFY(recent->totalText().isEmpty());
        QVERIFY(!saveScreen(&m_window, "pos_recent_orders").isEmpty());
        // Opened, the card grows with its lines and keeps its whole header: code, time, payment.
        const auto card = [&]() -> QPushButton * {
            for (QPushButton *b : recent->findChildren<QPushButton *>("recentOrderCard"))
                if (b->isVisible()) return b;
            return nullptr;
        };
        QVERIFY(card());
        const int closedHeight = card()->height();
        tap(card());
        // Opening the card may have to fetch its lines, so the test waits until the name of one of
        // them appears in it.
        QVERIFY(eventually([&] {
            QPushButton *c = card();
            if (!c) return false;
            for (QLabel *l : c->findChildren<QLabel *>())
                if (l->text() == QStringLiteral("Bánh mì")) return true;
            return false;
        }));
        settle();
        QPushButton *open = card();
        QVERIFY(open->height() > closedHeight);
        for (QLabel *l : open->findChildren<QLabel *>()) {
            if (!l->isVisible()) continue;
            // A wrapped label needs the height for its present width, other labels their size
            // hint. Anything more than 1 pixel lower would cut the text off.
            const int needed = l->hasHeightForWidth() ? l->heightForWidth(l->width()) : l->sizeHint().height();
            QVERIFY2(l->height() >= needed - 1,
                     qPrintable(QStringLiteral("\"%1\" %2 of %3 px").arg(l->text()).arg(l->height()).arg(needed)));
            // The label's rectangle is mapped into the card's coordinates and must lie wholly
            // inside, so no line hangs over the card's edge.
            QVERIFY2(open->rect().contains(QRect(l->mapTo(open, QPoint()), l->size())), qPrintable(l->text()));
        }
        QVERIFY(!saveScreen(&m_window, "pos_recent_order_open").isEmpty());
    }

    void aSendWithNotesThenASecondRound() {
        tapCard(m_tea);
        tapCard(m_tea);
        tapCard(m_bread);
        KitchenConfirmSheet *confirm = openConfirm();
        QVERIFY(confirm);
        QCOMPARE(confirm->lineTexts(), (QStringList{"Trà đào", "Bánh mì"}));
        const QString teaLine = state().lines[0].lineId;
        // Both notes are typed with blanks around them, which must not reach the kitchen. The
        // tea's row then holds its own note and the general one with a bar between them, the
        // bread's row only the general one.
        confirm->lineNote(teaLine)->setText("  ít đá ");
        confirm->generalNote()->setText(" bàn vội ");
        QVERIFY(!saveScreen(&m_window, "pos_kitchen_confirm").isEmpty());
        tap(confirm->sendButton());
        QVERIFY(eventually([&] { return snack().startsWith("🔥 Đã gửi bếp"); }));
        // Two teas and a bread are 3 pieces in round 1. The take-away number is 1 because no
        // earlier case sends anything to the kitchen.
        QCOMPARE(snack(), QString("🔥 Đã gửi bếp đợt 1: Mang đi 1 — 3 món"));
        QCOMPARE(state().takeawayNo, std::optional<int>(1));
        QCOMPARE(m_screen->dockedCart()->title()->text(), QString("Mang đi 1"));
        const QString s = session();
        QVERIFY(!s.isEmpty());
        QCOMPARE(text("SELECT string_agg(product_name || '=' || coalesce(note, '-'), ',' ORDER BY product_name DESC) "
                      "FROM ban_session_items WHERE session_id = $1", {s}),
                 QString("Trà đào=ít đá | 📋 bàn vội,Bánh mì=📋 bàn vội"));
        QCOMPARE(text("SELECT table_label FROM kitchen_tickets WHERE session_id = $1", {s}), QString("Mang đi 1"));
        QCOMPARE(m_screen->dockedCart()->kitchenSendButton()->text(), QString("🔥 Đã gửi bếp hết"));
        QCOMPARE(m_screen->dockedCart()->kitchenCancelButton()->text(), QString("⊘ Huỷ phiếu bếp (3 món đã gửi)"));
        QVERIFY(!saveScreen(&m_window, "pos_sent_cart").isEmpty());
        // The card's minus cannot take back what the kitchen has: a refusal, in red.
        tap(card(m_tea)->minusButton());
        QCOMPARE(snack(), QString("Món này đã gửi bếp — muốn bớt hãy mở giỏ, bấm \"Huỷ phiếu bếp\"."));
        QCOMPARE(SnackBar::current(&m_window)->kind(), SnackBar::Kind::Error);
        QCOMPARE(SnackBar::current(&m_window)->duration(), 4000ms);
        // The refused tap must leave the cart as it was: still 3 pieces.
        QCOMPARE(state().itemCount(), 3);
        // A second send of the same cart: the same session, the next round.
        tapCard(m_coffee);
        // Only the coffee is new, so the second round reports 1 piece although the cart holds 4.
        QVERIFY(sendAll());
        QCOMPARE(snack(), QString("🔥 Đã gửi bếp đợt 2: Mang đi 1 — 1 món"));
        QCOMPARE(session(), s);
        QCOMPARE(count("SELECT count(*) FROM kitchen_tickets WHERE session_id = $1", {s}), 2);
        // The session goes with the sale, which closes it.
        QVERIFY(payInCash());
        QCOMPARE(text("SELECT status FROM ban_sessions WHERE id = $1", {s}), QString("closed"));
    }

    // The cart bar's kitchen button dims once everything is sent and comes back full with a new
    // item, its background and border easing over 200 ms each time.
    void theCartBarsKitchenButtonEasesBetweenDimmedAndFull() {
        resize(420);
        tapCard(m_tea);
        settle();
        PosKitchenSendBtn *bar = m_screen->cartBarKitchen();
        QVERIFY(bar->isVisible());
        QVERIFY(!bar->isDimmed());
        QTRY_COMPARE(oldLookLeft(bar), 0.0);
        // Pressed on the cart bar itself, because the docked panel that openConfirm() uses is not
        // shown at this width.
        tap(bar);
        KitchenConfirmSheet *confirm = shown<KitchenConfirmSheet>(&m_window, "kitchenConfirmSheet");
        QVERIFY(confirm);
        tap(confirm->sendButton());
        // The button dims only once the server has answered, so this wait has the longer limit of
        // a whole task.
        QTRY_VERIFY_WITH_TIMEOUT(bar->isDimmed(), e2e::kTaskTimeoutMs);
        QCOMPARE(bar->text(), QString("🔥 Đã gửi hết"));
        QCOMPARE(lastLookFade(bar), std::optional(200ms));
        QTRY_COMPARE(oldLookLeft(bar), 0.0);
        QVERIFY(!saveScreen(&m_window, "pos_cart_bar_all_sent").isEmpty());
        tapCard(m_coffee);
        QTRY_VERIFY(!bar->isDimmed());
        QCOMPARE(lastLookFade(bar), std::optional(200ms));
        QTRY_COMPARE(oldLookLeft(bar), 0.0);
        // The number counts what is still to be sent: 1 for the coffee, not the 2 pieces in the
        // cart.
        QCOMPARE(bar->text(), QString("🔥 Bếp (1)"));
        QVERIFY(!saveScreen(&m_window, "pos_cart_bar_one_to_send").isEmpty());
    }

    void aRefusedSendIsCleanedUpAndKeepsItsNumber() {
        // pg_get_functiondef() returns a complete CREATE OR REPLACE statement, so running the kept
        // text again puts the real function back.
        const QString original = text("SELECT pg_get_functiondef('public.send_kitchen_ticket_v2'::regproc)");
        QVERIFY(m_db->exec("CREATE OR REPLACE FUNCTION public.send_kitchen_ticket_v2(p_session_id uuid, p_store_id uuid, "
                           "p_table_label text, p_zone_label text, p_note text, p_item_ids uuid[]) RETURNS jsonb "
                           "LANGUAGE sql SECURITY DEFINER AS $$ SELECT '{\"success\": false, \"error_code\": \"NOPE\"}'::jsonb $$")
                    .ok);
        tapCard(m_bread);
        QVERIFY(sendAll());
        // Put back before the checks, because a failing check returns at once, and because the
        // retry below needs the real function.
        QVERIFY(m_db->exec(original).ok);
        QCOMPARE(snack(), QString("Gửi bếp thất bại, bếp chưa nhận phiếu. Kiểm tra mạng rồi bấm \"Bếp\" gửi lại."));
        QCOMPARE(SnackBar::current(&m_window)->kind(), SnackBar::Kind::Error);
        // The cart forgets the session and marks no line as sent, so everything can be sent again.
        // Only the take-away number stays, so the customer's number does not change.
        QVERIFY(state().kitchenSessionIds.isEmpty());
        QVERIFY(state().sentLineIds.isEmpty());
        QVERIFY(state().takeawayNo.has_value());
        const int number = *state().takeawayNo;
        // The session opened last is the one of the refused send. It must be cancelled with its
        // closing time set and have no lines left, or it would go on holding its table.
        const QString opened = text("SELECT id::text FROM ban_sessions WHERE store_id = $1 ORDER BY opened_at DESC LIMIT 1", {m_store.id});
        QCOMPARE(text("SELECT status || ':' || (closed_at IS NOT NULL) FROM ban_sessions WHERE id = $1", {opened}),
                 QString("cancelled:true"));
        QCOMPARE(count("SELECT count(*) FROM ban_session_items WHERE session_id = $1", {opened}), 0);
        // The retry reuses the number.
        QVERIFY(sendAll());
        // Round 1 again, because the refused send left no ticket and the retry runs in a session
        // of its own.
        QCOMPARE(snack(), QString("🔥 Đã gửi bếp đợt 1: Mang đi %1 — 1 món").arg(number));
    }

    void aLostAnswerCountsAsSentAndMakesNoSecondTicket() {
        tapCard(m_tea);
        // The request reaches the server and is carried out there; only the answer is lost. The
        // application has to find out from the stored lines that the kitchen has them.
        m_proxy->dropNextReply(kSendPath);
        QVERIFY(sendAll());
        // The message names no round here, unlike after an ordinary send, whose message carries
        // the round's number.
        QVERIFY2(snack().startsWith("🔥 Đã gửi bếp: Mang đi"), qPrintable(snack()));
        const QString s = session();
        QVERIFY(!s.isEmpty());
        QVERIFY(state().isLineSent(state().lines.first().lineId));
        tapCard(m_bread);
        QVERIFY(sendAll());
        QVERIFY(snack().contains("đợt 2"));
        // Two tickets with one line each: the bread went alone in round 2. Had the tea been taken
        // for unsent, there would be more ticket lines than these 2.
        QCOMPARE(count("SELECT count(*) FROM kitchen_tickets WHERE session_id = $1", {s}), 2);
        QCOMPARE(count("SELECT count(*) FROM kitchen_ticket_items i JOIN kitchen_tickets t ON t.id = i.ticket_id "
                       "WHERE t.session_id = $1", {s}), 2);
    }

    void aLostAnswerAfterTheKitchenStartedIsDelivered() {
        tapCard(m_tea);
        m_proxy->dropNextReply(kSendPath);
        PgSession *db = m_db.get();
        const QString store = m_store.id;
        // The step runs just before the application reads the lines back after the lost answer,
        // and moves them on from 'da_gui' to 'dang_lam'. The check has to take a line the kitchen
        // has already started on as delivered too, and must not cancel the session.
        m_transport->before.insert("GET " + kLinesPath, [db, store] {
            db->exec("UPDATE ban_session_items SET kitchen_status = 'dang_lam' WHERE store_id = $1 AND kitchen_status = 'da_gui'", {store});
        });
        QVERIFY(sendAll());
        QVERIFY2(snack().startsWith("🔥 Đã gửi bếp"), qPrintable(snack()));
        QVERIFY(!session().isEmpty());
        QCOMPARE(text("SELECT status FROM ban_sessions WHERE id = $1", {session()}), QString("open"));
    }

    void aFailedCleanUpIsSettledOnTheNextPress() {
        tapCard(m_bread);
        // Both cues are needed for a doubt: the lost answer leaves the outcome open, and the
        // failed read of the lines keeps the application from finding out.
        m_proxy->dropNextReply(kSendPath);
        m_transport->failNext.insert("GET " + kLinesPath, 1);
        QVERIFY(sendAll());
        // The cashier sees the same message as after a real failure, and no line is marked as
        // sent; the doubt is kept so that the next press can check before sending again.
        QCOMPARE(snack(), QString("Gửi bếp thất bại, bếp chưa nhận phiếu. Kiểm tra mạng rồi bấm \"Bếp\" gửi lại."));
        QVERIFY(c().read(posKitchenDoubtProvider).has_value());
        QVERIFY(state().sentLineIds.isEmpty());
        // The next press of "Bếp" settles it: the kitchen had the lines, so nothing is left to send.
        tap(m_screen->dockedCart()->kitchenSendButton());
        QVERIFY(eventually([&] { return !c().read(posKitchenDoubtProvider).has_value(); }));
        settle();
        QVERIFY(!shown<KitchenConfirmSheet>(&m_window, "kitchenConfirmSheet"));
        QVERIFY(state().isLineSent(state().lines.first().lineId));
        // A single ticket proves that settling the doubt sent nothing a second time.
        QCOMPARE(count("SELECT count(*) FROM kitchen_tickets WHERE session_id = $1", {session()}), 1);
    }

    void aFailedCleanUpIsSettledByTheCheckout() {
        tapCard(m_coffee);
        m_proxy->dropNextReply(kSendPath);
        m_transport->failNext.insert("GET " + kLinesPath, 1);
        QVERIFY(sendAll());
        QVERIFY(c().read(posKitchenDoubtProvider).has_value());
        tap(m_screen->dockedCart()->checkoutButton());
        // May still be null here, since the doubt is settled with the server before the sheet
        // opens. The wait below fetches the sheet again until it is there.
        CheckoutSheet *checkout = shown<CheckoutSheet>(&m_window, "CheckoutSheet");
        QVERIFY(eventually([&] { return (checkout = shown<CheckoutSheet>(&m_window, "CheckoutSheet")) != nullptr; }));
        QVERIFY(!c().read(posKitchenDoubtProvider).has_value());
        // The session of the doubtful send belongs to the cart again by the time the sheet shows,
        // so it is there when the sale is made.
        QCOMPARE(state().kitchenSessionIds.size(), 1);
    }

    void twoDevicesOnTheOneFreeTableRetryOnce() {
        // Calls the session opening directly, without the screen, so that the moment between its
        // read and its insert can be hit.
        SupabaseClient *client = &m_device->client();
        // Forgets the zones already known, so that the first call goes through the look-up of the
        // zone whatever earlier cases did.
        poskitchen::resetKnownZonesForTests();
        const QString start = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
        E2E_AWAIT(first, poskitchen::openTakeawaySession(client, m_store.id, start));
        const QString zone = poskitchen::takeawayZoneId(m_store.id);
        QCOMPARE(text("SELECT name || ':' || is_active || ':' || sort_order FROM ban_zones WHERE id = $1", {zone}),
                 QString("Bán mang đi:false:99"));
        // Frees the table the first call took, so the second call finds a free one to aim for.
        QVERIFY(m_db->exec("UPDATE ban_sessions SET status = 'cancelled' WHERE store_id = $1 AND status = 'open'", {m_store.id}).ok);
        const qint64 tables = count("SELECT count(*) FROM ban_dining_tables WHERE zone_id = $1", {zone});
        // The other till takes the free table between this one's read and its insert.
        PgSession *db = m_db.get();
        const QString store = m_store.id;
        // Occupies each free table of the zone just before the application's own insert, which
        // therefore collides. The step is spent by that first insert, so the retry is left alone
        // and must add a table of its own: one more than before.
        m_transport->before.insert("POST " + kSessionsPath, [db, store, zone] {
            db->exec("INSERT INTO ban_sessions (store_id, table_id, status) SELECT $1, t.id, 'open' FROM ban_dining_tables t "
                     "WHERE t.zone_id = $2 AND NOT EXISTS (SELECT 1 FROM ban_sessions s WHERE s.table_id = t.id AND s.status = 'open')",
                     {store, zone});
        });
        E2E_AWAIT(second, poskitchen::openTakeawaySession(client, m_store.id, start));
        QVERIFY(!second->value->isEmpty());
        QCOMPARE(count("SELECT count(*) FROM ban_dining_tables WHERE zone_id = $1", {zone}), tables + 1);
        QCOMPARE(text("SELECT status FROM ban_sessions WHERE id = $1", {*second->value}), QString("open"));
    }

    void aCashierWithdrawsTheSentLinesThroughTheManagersPin() {
        tapCard(m_tea);
        tapCard(m_bread);
        QVERIFY(sendAll());
        const QString s = session();
        const int number = *state().takeawayNo;
        // "Không huỷ" changes nothing.
        tap(m_screen->dockedCart()->kitchenCancelButton());
        CancelKitchenDialog *dialog = shown<CancelKitchenDialog>(&m_window, "cancelKitchenDialog");
        QVERIFY(dialog);
        QCOMPARE(dialog->lineTexts(), (QStringList{"• Trà đào × 1", "• Bánh mì × 1"}));
        // Without a reason the cancellation cannot be pressed; choosing one below enables it.
        QVERIFY(!dialog->cancelButton()->isEnabled());
        tap(dialog->keepButton());
        settle();
        QCOMPARE(session(), s);
        // Now with a reason and the owner's PIN.
        tap(m_screen->dockedCart()->kitchenCancelButton());
        dialog = shown<CancelKitchenDialog>(&m_window, "cancelKitchenDialog");
        QVERIFY(dialog);
        QRadioButton *reason = dialog->reason("Khách đổi ý");
        // Clicks near the left edge, on the radio's circle. The middle of a wide row can lie
        // beyond the button's text, where a click may not choose it.
        QTest::mouseClick(reason, Qt::LeftButton, {}, QPoint(8, reason->height() / 2));
        QVERIFY(dialog->cancelButton()->isEnabled());
        QVERIFY(!saveScreen(&m_window, "pos_cancel_kitchen_dialog").isEmpty());
        tap(dialog->cancelButton());
        ManagerPinInputDialog *pin = nullptr;
        // The wait ends with either the dialog itself or an open sheet. The loop after it then
        // looks inside the sheets for the PIN dialog, and the check on pin fails if neither way
        // found it.
        QVERIFY(eventually([&] { return (pin = shown<ManagerPinInputDialog>(&m_window, "ManagerPinInputDialog")) != nullptr ||
                                        !BottomSheetHost::openHosts(&m_window).isEmpty(); }));
        for (BottomSheetHost *h : BottomSheetHost::openHosts(&m_window))
            if (auto *p = qobject_cast<ManagerPinInputDialog *>(h->content())) pin = p;
        QVERIFY(pin);
        for (int d : {2, 4, 6, 8, 1, 0}) tap(pin->digitKey(d));
        // The withdrawal takes back the kitchen's part only: the session and the sent marks go,
        // while both lines and the take-away number stay in the cart.
        QVERIFY(eventually([&] { return state().kitchenSessionIds.isEmpty(); }));
        QVERIFY(state().sentLineIds.isEmpty());
        QCOMPARE(state().lines.size(), 2);
        QCOMPARE(state().takeawayNo, std::optional<int>(number));
        QVERIFY(eventually([&] { return snack().startsWith("Đã huỷ phiếu bếp"); }));
        QCOMPARE(text("SELECT status FROM kitchen_tickets WHERE session_id = $1", {s}), QString("huy"));
        // The log must tell the two people apart: the cashier asked, the owner approved by PIN,
        // and the reason is the one chosen in the dialog.
        QCOMPARE(text("SELECT requested_by_user_id::text || '/' || approved_by_user_id::text || '/' || reason "
                      "FROM void_audit_logs WHERE reference_id = $1", {s}),
                 m_cashier.id + "/" + m_owner.id + "/Khách đổi ý");
        // The approval was spent: using it again is refused.
        const QString used = text("SELECT id::text FROM app_private.manager_approvals WHERE caller_id = $1 ORDER BY created_at DESC LIMIT 1",
                                  {m_cashier.id});
        const PgResult again = m_db->execAs("authenticated", PgClaims::store(m_cashier.id, m_store.id),
                                            "SELECT public.cancel_pos_kitchen_v1($1, ARRAY[$2::uuid], 'x', 'Khác', $3::uuid)",
                                            {m_store.id, s, used});
        QCOMPARE(again.object().value("error_code").toString(), QString("APPROVAL_REQUIRED"));
        // A later send opens a new session and starts at round 1 again.
        QVERIFY(sendAll());
        QCOMPARE(snack(), QString("🔥 Đã gửi bếp đợt 1: Mang đi %1 — 2 món").arg(number));
        QVERIFY(session() != s);
    }

    void clearingACartThatWasSentAsksForTheCancellation() {
        tapCard(m_tea);
        tap(m_screen->clearCartButton());
        // Nothing was sent yet, so a plain question is enough and the cart is emptied at once.
        DialogPanel *plain = shown<DialogPanel>(&m_window, "clearCartDialog");
        QVERIFY(plain);
        tap(buttonNamed(plain, "Xóa"));
        QVERIFY(state().isEmpty());
        tapCard(m_bread);
        QVERIFY(sendAll());
        tap(m_screen->clearCartButton());
        // With lines in the kitchen the plain question must not appear, as it would empty the cart
        // and leave the ticket with the kitchen. Keeping the ticket keeps the cart as well.
        QVERIFY(!shown<DialogPanel>(&m_window, "clearCartDialog"));
        CancelKitchenDialog *dialog = shown<CancelKitchenDialog>(&m_window, "cancelKitchenDialog");
        QVERIFY(dialog);
        tap(dialog->keepButton());
        settle();
        QVERIFY(!state().isEmpty());
    }

    // Last: it restarts the device. A take-away sent to the kitchen and not paid is on the
    // counter again after the application started anew, as it was, and is paid from there.
    void anUnpaidTakeawaySentToTheKitchenIsBackAfterARestart() {
        tapCard(m_tea);
        tapCard(m_bread);
        QVERIFY(sendAll());
        // A copy, since state() returns a reference into the container that the restart does away
        // with.
        const CartState before = state();
        QVERIFY(before.takeawayNo);
        const QString label = before.kitchenLabel();
        const QString s = session();
        QVERIFY(!s.isEmpty());

        // The application ends and starts again; the cashier signs in again.
        delete m_screen;
        m_device->stop();
        m_device->start(m_transport, std::make_shared<CueTransport>(m_proxy->port()));
        E2E_AWAIT(in, m_device->signIn(m_cashier.phone, m_cashier.password));
        QVERIFY2(!*in->value, qPrintable(in->value->value_or(QString())));
        useFakePrinters(c());
        // Signing in alone brings nothing back; the cart returns only after the new screen has
        // been made, which is why the wait below asks for both the cards and the cart.
        QVERIFY(state().isEmpty());
        m_screen = new PosScreen(c());
        m_window.layout()->addWidget(m_screen);
        QVERIFY(eventually([&] { return m_screen->productGrid()->cards().size() == 5 && !state().isEmpty(); }));
        // Lines and sent marks must match exactly. A line that came back without its mark would be
        // offered to the kitchen a second time.
        QCOMPARE(state().lines, before.lines);
        QCOMPARE(state().sentLineIds, before.sentLineIds);
        QCOMPARE(state().kitchenSessionIds, before.kitchenSessionIds);
        QCOMPARE(state().takeawayNo, before.takeawayNo);
        QCOMPARE(snack(), "Đã mở lại đơn " + label + " đã gửi bếp, chưa thanh toán.");
        QCOMPARE(m_screen->dockedCart()->title()->text(), label);
        QCOMPARE(m_screen->dockedCart()->kitchenSendButton()->text(), QString("🔥 Đã gửi bếp hết"));
        QTest::qWait(700);  // the cards' entrance
        QVERIFY(!saveScreen(&m_window, "pos_takeaway_back_after_restart").isEmpty());

        // Paid from there: the sale closes the kitchen's session and nothing is kept any more.
        CheckoutSheet *checkout = payInCash();
        QVERIFY(checkout);
        QCOMPARE(text("SELECT status FROM ban_sessions WHERE id = $1", {s}), QString("closed"));
        tap(checkout->newOrderButton());
        QVERIFY(eventually([&] { return !shown<CheckoutSheet>(&m_window, "CheckoutSheet"); }));
        QVERIFY(state().isEmpty());
        // Once paid, the kept copy must be gone from the preferences, or the next start would put
        // a finished order back on the counter.
        QVERIFY(!m_device->prefs->containsKey(poskept::preferenceKey(m_store.id)));
    }

private:
    // A method in spite of its name. It dereferences the screen, so it may be called only while a
    // screen exists.
    QLineEdit &m_search() { return *m_screen->searchField(); }
};

// The moc include after this line is needed because the Q_OBJECT class is defined in a .cpp file;
// without it the test's meta-object would be missing at link time.
MELVORA_CATALOG_TEST_MAIN(TestPosScreen)
#include "test_pos_screen.moc"
