// Two installations of one store on the local back end: the counter's cashier sells and sends to
// the kitchen from the selling screen; the other installation's kitchen board shows the
// take-away ticket through realtime and its station filter splits the lines; the cashier's
// withdrawal shows there as a cancelled card; a second send is checked out with its session,
// which the sale closes; and a sale made on the other installation reaches the cashier's open
// recent-orders sheet.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <QtTest>

#include "core/providers/app_providers.h"
#include "modules/pos/repository/pos_repository.h"
#include "modules/pos/providers/pos_kitchen_send.h"
#include "modules/pos/providers/pos_providers.h"
#include "tests/screens/pos_screen/no_printers.h"
#include "modules/pos/screens/checkout_sheet.h"
#include "platform/sound/sound_player.h"
#include "screens/kitchen_screen/kitchen_board_views.h"
#include "screens/kitchen_screen/kitchen_providers.h"
#include "screens/kitchen_screen/kitchen_screen.h"
#include "screens/kitchen_screen/kitchen_ticket_card.h"
#include "screens/pos_screen/pos_cart_panel.h"
#include "screens/pos_screen/pos_product_card.h"
#include "screens/pos_screen/pos_screen.h"
#include "screens/pos_screen/pos_sheets.h"
#include "shared/widgets/app_navigator.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/manager_pin_input_dialog.h"
#include "shared/widgets/primary_button.h"
#include "tests/e2e/e2e_shop.h"
#include "tests/e2e/e2e_support.h"
#include "tests/screens/kitchen_screen/kitchen_test_support.h"
#include "tests/shared/widget_taps.h"
#include "tests/support/pg/pg_claims.h"
#include "tests/support/pg/pg_fixture.h"
#include "tests/support/pg/pg_session.h"
#include "tests/support/widgets/save_screen.h"
#include "tests/support/steps/step_chain.h"

using namespace e2e;
using namespace kitchen;
using namespace kitchen_test;

namespace {


// Pending events run first, so a sheet whose opening was only posted already counts. The open
// hosts of the window are then searched for content that casts to T, and other kinds of sheet are
// passed over. Null means no such sheet at this moment, so a caller that waits on asynchronous
// work polls this again.
template <typename T>
T *openSheet(QWidget *window) {
    QCoreApplication::processEvents();
    for (BottomSheetHost *h : BottomSheetHost::openHosts(window))
        if (auto *t = qobject_cast<T *>(h->content())) return t;
    return nullptr;
}

QList<TicketCard *> cardsOf(KanbanColumn *column) { return column->list()->cards(); }

}  // namespace

// The cases run in declaration order on one store, one database and one cart. Each starts from
// what the case before it left behind, which is why each later one names its predecessor in
// STEP_AFTER. Reordering them, or adding one in between, changes the sessions, cards and orders
// the next one counts.
class TestE2eCounterKitchen : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void aCounterSendShowsOnTheKitchenBoardLive();
    void aWithdrawalShowsThereAsACancelledCard();
    void aSecondSendIsCheckedOutWithItsSession();
    void aSaleOnTheOtherInstallationReachesTheOpenRecentOrders();

private:
    bool sendAll();
    PosProductCard *card(const QString &id) { return m_pos->productGrid()->card(id); }
    // QVERIFY leaves only this helper when the product has no card: the failure is recorded, but
    // the calling case goes on to its next line.
    void tapCard(const QString &id) {
        PosProductCard *k = card(id);
        QVERIFY(k);
        QTest::mouseClick(k, Qt::LeftButton, {}, k->rect().center() + QPoint(0, 10));
    }
    // Read from the cashier's container on each call, so a polled condition sees the cart as it is
    // now.
    const CartState &cart() { return m_cashierDevice->container().read(cartProvider); }

    Shop m_shop;
    std::unique_ptr<AppDevice> m_cashierDevice, m_ownerDevice;
    std::shared_ptr<PlayLog> m_sounds;
    QWidget m_counter;
    // The screens belong to their windows, the selling screen to m_counter and the kitchen to
    // m_nav, so these are guarded pointers that turn null once the widget is gone.
    QPointer<PosScreen> m_pos;
    std::unique_ptr<AppNavigator> m_nav;
    QPointer<KitchenScreen> m_kitchen;
    // m_firstSession keeps the session of the first send, so that the withdrawal can be checked on
    // its row and the second send shown to have opened another one.
    QString m_store, m_owner, m_cashier, m_tea, m_rice, m_firstSession;
    StepChain m_steps{this};
};

void TestE2eCounterKitchen::initTestCase() {
    loadTestFonts();
    m_sounds = recordSounds();
    KitchenSoundService::resetPlayersForTests();
    PgFixture::Account owner, cashier;
    PgFixture::Store store;
    // The accounts and the store are filled in through the pointers, so their ids, phones and
    // passwords can be read only after the start has succeeded. No device is asked for here, as
    // two are built below, one for each installation.
    const QString failed = m_shop.start({.people = {{QStringLiteral("Chủ Lan"), &owner}, {QStringLiteral("Mai"), &cashier}},
                                         .stores = {{QStringLiteral("Chủ Lan"), QStringLiteral("Quán Lan"), &store}},
                                         .members = {{QStringLiteral("Quán Lan"), QStringLiteral("Mai"), QStringLiteral("Thu ngân")}},
                                         .logger = false,
                                         .device = false});
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    m_store = store.id;
    m_owner = owner.id;
    m_cashier = cashier.id;
    // The upsert sets the module list whether or not the store already has such a row. The kitchen
    // has to be in it for the wait on posKitchenModuleActiveProvider below to end.
    QVERIFY(m_shop.db->exec("INSERT INTO app_settings (store_id, key, value) VALUES ($1, 'module_config_v2', "
                       "'[\"pos\",\"kitchen\",\"report\"]') ON CONFLICT (store_id, key) DO UPDATE SET value = excluded.value",
                       {m_store}).ok);
    // Set under the owner's claims. The withdrawal case taps these same digits, so the two places
    // change together.
    QVERIFY(m_shop.db->execAs("authenticated", PgClaims::store(owner.id, m_store), "SELECT public.set_user_quick_pin_v4('246810')").ok);
    // The two products carry different station codes, so a station filter on a ticket with both
    // must leave exactly one line.
    m_tea = m_shop.db->exec("INSERT INTO products (store_id, name, category, sell_price, station_code) VALUES ($1, 'Trà sữa', 'Đồ uống', "
                       "30000, 'bar') RETURNING id::text", {m_store}).scalar().toString();
    m_rice = m_shop.db->exec("INSERT INTO products (store_id, name, category, sell_price, station_code) VALUES ($1, 'Cơm gà', 'Đồ ăn', "
                        "45000, 'bep_nong') RETURNING id::text", {m_store}).scalar().toString();

    m_cashierDevice = std::make_unique<AppDevice>(*m_shop.backend);
    m_cashierDevice->start();
    // The sign-in yields an optional error text: an empty one is success, and the text is shown
    // when there is one.
    E2E_AWAIT(a, m_cashierDevice->signIn(cashier.phone, cashier.password));
    QVERIFY2(!*a->value, qPrintable(a->value->value_or(QString())));
    m_ownerDevice = std::make_unique<AppDevice>(*m_shop.backend);
    m_ownerDevice->start();
    E2E_AWAIT(b, m_ownerDevice->signIn(owner.phone, owner.password));
    QVERIFY2(!*b->value, qPrintable(b->value->value_or(QString())));
    // Done before any screen is built on these containers.
    for (AppDevice *d : {m_cashierDevice.get(), m_ownerDevice.get()})
        useFakePrinters(d->container());

    auto *layout = new QVBoxLayout(&m_counter);
    layout->setContentsMargins(0, 0, 0, 0);
    m_pos = new PosScreen(m_cashierDevice->container());
    layout->addWidget(m_pos);
    m_counter.resize(1024, 800);
    m_counter.show();
    m_nav = std::make_unique<AppNavigator>();
    m_kitchen = new KitchenScreen(m_ownerDevice->container());
    m_nav->pushPage(m_kitchen, QStringLiteral("/kitchen"));
    m_nav->resize(1280, 820);
    m_nav->show();
    QVERIFY(QTest::qWaitForWindowExposed(&m_counter));
    QVERIFY(QTest::qWaitForWindowExposed(m_nav.get()));
    // Two cards for the two products inserted above; the later taps need both.
    QTRY_VERIFY_WITH_TIMEOUT(m_pos->productGrid()->cards().size() == 2, kTaskTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(m_cashierDevice->container().read(posKitchenModuleActiveProvider), kTaskTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(m_kitchen->showsEmptyState(), kRealtimeTimeoutMs);
    const QList<RealtimeChannelPtr> &channels = m_ownerDevice->client().realtime().channels();
    // The size check comes first because all_of is true for an empty list. Both installations must
    // be listening before the first send, since a change made before a channel has joined would
    // not reach the board live.
    QTRY_VERIFY_WITH_TIMEOUT(channels.size() >= 2 && std::all_of(channels.begin(), channels.end(), [](const RealtimeChannelPtr &c) {
                                 return c->state() == RealtimeChannel::State::Joined;
                             }),
                             kRealtimeTimeoutMs);
    QTest::qWait(600);  // the cards' entrance
}

void TestE2eCounterKitchen::cleanupTestCase() {
    // Teardown goes from the outside in: open sheets, screens, devices, then the shop whose back
    // end the devices were built on.
    for (BottomSheetHost *h : BottomSheetHost::openHosts(&m_counter)) h->dismiss();
    delete m_pos;
    if (m_nav) m_nav->hide();
    m_nav.reset();
    // Widgets handed to deleteLater are destroyed here, while the containers they were built with
    // still exist.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_ownerDevice.reset();
    m_cashierDevice.reset();
    m_shop.stop();
    SoundPlayers::setFactoryForTests({});
    KitchenSoundService::resetPlayersForTests();
}

// Sends the whole cart through the confirm sheet. False means that the sheet did not open or the
// send did not finish in time. True says only that it finished, so the callers look for a session
// id in the cart as well.
bool TestE2eCounterKitchen::sendAll() {
    tap(m_pos->dockedCart()->kitchenSendButton());
    KitchenConfirmSheet *sheet = openSheet<KitchenConfirmSheet>(&m_counter);
    if (!sheet) return false;
    tap(sheet->sendButton());
    // Both conditions are needed: the sending flag also reads false before a send has begun.
    return QTest::qWaitFor([&] {
        return !m_cashierDevice->container().read(posKitchenSendingProvider) && !openSheet<KitchenConfirmSheet>(&m_counter);
    }, kTaskTimeoutMs);
}

void TestE2eCounterKitchen::aCounterSendShowsOnTheKitchenBoardLive() {
    FIRST_STEP(m_steps);
    tapCard(m_tea);
    tapCard(m_rice);
    tapCard(m_rice);
    QVERIFY(sendAll());
    QVERIFY(!cart().kitchenSessionIds.isEmpty());
    m_firstSession = *cart().kitchenSessionIds.begin();
    QTRY_COMPARE_WITH_TIMEOUT(cardsOf(m_kitchen->column(0)).size(), 1, kRealtimeTimeoutMs);
    TicketCard *ticket = cardsOf(m_kitchen->column(0)).first();
    QCOMPARE(ticket->findChild<QLabel *>(QStringLiteral("tableTitle"))->text(), QStringLiteral("Mang đi 1"));
    // Lines, not portions: one tea and two rice make 2 items.
    QCOMPARE(ticket->entry().items.size(), 2);
    saveScreen(m_nav.get(), QStringLiteral("e2e_counter_ticket_on_kitchen_board"));
    // The drinks station sees only the tea, the hot kitchen only the rice.
    tap(m_kitchen->filterBar()->findChild<QWidget *>(QStringLiteral("stationChip_nuoc")));
    // The cards are fetched anew on each poll, because the filter may replace them. value(0) gives
    // null on an empty column, which counts as 0 lines here instead of failing on a missing first
    // card.
    QTRY_COMPARE_WITH_TIMEOUT(cardsOf(m_kitchen->column(0)).value(0) ? cardsOf(m_kitchen->column(0)).value(0)->entry().items.size() : 0,
                              qsizetype(1), kTaskTimeoutMs);
    QCOMPARE(cardsOf(m_kitchen->column(0)).first()->entry().items[0].productName, QStringLiteral("Trà sữa"));
    // Back to all stations, which also leaves the board unfiltered for the cases that follow.
    tap(m_kitchen->filterBar()->findChild<QWidget *>(QStringLiteral("stationChip_all")));
    QTRY_COMPARE_WITH_TIMEOUT(cardsOf(m_kitchen->column(0)).value(0) ? cardsOf(m_kitchen->column(0)).value(0)->entry().items.size() : 0,
                              qsizetype(2), kTaskTimeoutMs);
}

void TestE2eCounterKitchen::aWithdrawalShowsThereAsACancelledCard() {
    STEP_AFTER(m_steps, aCounterSendShowsOnTheKitchenBoardLive);
    tap(m_pos->dockedCart()->kitchenCancelButton());
    CancelKitchenDialog *dialog = openSheet<CancelKitchenDialog>(&m_counter);
    QVERIFY(dialog);
    QRadioButton *reason = dialog->reason(QStringLiteral("Khách đổi ý"));
    // Clicked near the left edge, on the indicator: a radio button reacts only over its indicator
    // and label, so the centre of a wide row could miss.
    QTest::mouseClick(reason, Qt::LeftButton, {}, QPoint(8, reason->height() / 2));
    tap(dialog->cancelButton());
    ManagerPinInputDialog *pin = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((pin = openSheet<ManagerPinInputDialog>(&m_counter)) != nullptr, kTaskTimeoutMs);
    // No confirming tap follows; the wait below starts right after the sixth digit.
    for (int d : {2, 4, 6, 8, 1, 0}) tap(pin->digitKey(d));
    // The cashier's side settles first, then the other installation's board is given the longer
    // realtime wait.
    QTRY_VERIFY_WITH_TIMEOUT(cart().kitchenSessionIds.isEmpty(), kTaskTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(m_kitchen->cancelledCards().size(), qsizetype(1), kRealtimeTimeoutMs);
    QCOMPARE(cardsOf(m_kitchen->column(0)).size(), 0);
    saveScreen(m_nav.get(), QStringLiteral("e2e_counter_cancelled_on_kitchen_board"));
    QCOMPARE(m_shop.db->exec("SELECT status FROM ban_sessions WHERE id = $1", {m_firstSession}).scalar().toString(), QStringLiteral("cancelled"));
}

void TestE2eCounterKitchen::aSecondSendIsCheckedOutWithItsSession() {
    STEP_AFTER(m_steps, aWithdrawalShowsThereAsACancelledCard);
    // No product is tapped here: the withdrawal took the session ids out of the cart but left its
    // lines, and those are sent again.
    QVERIFY(sendAll());
    QVERIFY(!cart().kitchenSessionIds.isEmpty());
    const QString session = *cart().kitchenSessionIds.begin();
    // A withdrawn session is not reused; the new send opens its own.
    QVERIFY(session != m_firstSession);
    QTRY_COMPARE_WITH_TIMEOUT(cardsOf(m_kitchen->column(0)).size(), 1, kRealtimeTimeoutMs);
    tap(m_pos->dockedCart()->checkoutButton());
    CheckoutSheet *checkout = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((checkout = openSheet<CheckoutSheet>(&m_counter)) != nullptr, kTaskTimeoutMs);
    tap(checkout->confirmButton());
    QTRY_VERIFY_WITH_TIMEOUT(checkout->isSuccess(), kTaskTimeoutMs);
    // A sale ends the session as closed, where the withdrawal left cancelled, and exactly one
    // order is tied to it.
    QCOMPARE(m_shop.db->exec("SELECT status FROM ban_sessions WHERE id = $1", {session}).scalar().toString(), QStringLiteral("closed"));
    QCOMPARE(m_shop.db->exec("SELECT count(*) FROM ban_session_orders WHERE session_id = $1", {session}).scalar().toInteger(), 1);
    tap(checkout->newOrderButton());
    QTRY_VERIFY_WITH_TIMEOUT(cart().isEmpty(), kTaskTimeoutMs);
}

void TestE2eCounterKitchen::aSaleOnTheOtherInstallationReachesTheOpenRecentOrders() {
    STEP_AFTER(m_steps, aSecondSendIsCheckedOutWithItsSession);
    // The checkout sheet of the case before closes on its own time; the list opens once it has.
    QTRY_VERIFY_WITH_TIMEOUT(BottomSheetHost::openHosts(&m_counter).isEmpty(), kTaskTimeoutMs);
    tap(m_pos->recentOrdersButton());
    RecentOrdersSheet *recent = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((recent = openSheet<RecentOrdersSheet>(&m_counter)) != nullptr, kTaskTimeoutMs);
    // The one order is the checkout of the case before, so the count must go from 1 to 2 below.
    QTRY_COMPARE_WITH_TIMEOUT(recent->orderNumbers().size(), 1, kTaskTimeoutMs);
    QTest::qWait(500);  // the sheet's channel joins
    ProviderContainer &other = m_ownerDevice->container();
    ProductModel rice;
    rice.id = m_rice;
    rice.name = QStringLiteral("Cơm gà");
    rice.sellPrice = *Decimal::fromWhole(45000);
    // This is the owner device's own cart, separate from the cashier's, and the sale goes through
    // the notifier without a selling screen.
    other.notifier(cartProvider).addProduct(rice, Decimal(1));
    auto sold = startTask(other.notifier(cartProvider).checkout(other.read(posRepositoryProvider)));
    // Completion is checked before the error, and the error before the value, which is read
    // further down for the order number.
    QTRY_VERIFY_WITH_TIMEOUT(sold->done, kTaskTimeoutMs);
    QVERIFY2(!sold->error, qPrintable(sold->errorText()));
    QTRY_COMPARE_WITH_TIMEOUT(recent->orderNumbers().size(), 2, kRealtimeTimeoutMs);
    // The newest order stands first in the list.
    QCOMPARE(recent->orderNumbers().first(), sold->value->orderNumber);
    saveScreen(&m_counter, QStringLiteral("e2e_counter_recent_orders_live"));
}

MELVORA_BACKEND_WIDGET_TEST_MAIN(TestE2eCounterKitchen)
#include "test_e2e_counter_kitchen.moc"
