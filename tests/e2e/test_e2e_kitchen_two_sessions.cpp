// Two installations of one store on the local back end: a waiter's sends a ticket with a hot and
// a drink line as a table send would; the cook's kitchen tab shows it through realtime (the test
// clock never reaches the 10-second poll), rings once and flashes, and moves it through the
// columns while the waiter's installation reads the session lines follow. A line cancelled at
// the table shows in the banner until acknowledged, a cancelled ticket keeps its card until
// "Đã xem", a table the owner cancels leaves every station's columns, its merged-in table's ticket
// with it, the ready stream names the ticket once, and another store's ticket never arrives.
#include <QApplication>
#include <QJsonArray>
#include <QLabel>
#include <QtTest>
#include <QHash>

#include "core/clock/clock.h"
#include "core/providers/container/provider_container.h"
#include "core/repositories/ban_repository.h"
#include "platform/haptics.h"
#include "screens/kitchen_screen/kitchen_board_views.h"
#include "screens/kitchen_screen/kitchen_providers.h"
#include "screens/kitchen_screen/kitchen_screen.h"
#include "screens/kitchen_screen/kitchen_ticket_card.h"
#include "screens/kitchen_screen/kitchen_void_banner.h"
#include "screens/kitchen_screen/kitchen_widgets_common.h"
#include "shared/widgets/app_navigator.h"
#include "tests/e2e/e2e_shop.h"
#include "tests/e2e/e2e_support.h"
#include "tests/screens/kitchen_screen/kitchen_test_support.h"
#include "tests/shared/widget_taps.h"
#include "tests/support/kitchen/kitchen_send_writer.h"
#include "tests/support/pg/pg_claims.h"
#include "tests/support/pg/pg_fixture.h"
#include "tests/support/pg/pg_session.h"
#include "tests/support/widgets/save_screen.h"
#include "tests/support/steps/step_chain.h"

using namespace e2e;
using namespace kitchen;
using namespace kitchen_test;

namespace {

// Ask for the cards again after a refresh instead of keeping the pointers, since the board may
// draw new ones.
QList<TicketCard *> cardsOf(KanbanColumn *column) { return column->list()->cards(); }

// Finds a button by its exact text. It accepts a null parent, so a missing card gives a null
// button, and it judges visibility relative to `in`, which leaves the state of the windows above
// it out of the search.
KitchenButton *button(QWidget *in, const QString &text) {
    if (!in) return nullptr;
    for (KitchenButton *b : in->findChildren<KitchenButton *>())
        if (b->text() == text && b->isVisibleTo(in)) return b;
    return nullptr;
}

}  // namespace

// The tests form a chain and must run in the order declared. The ticket of "Bàn 5" is sent,
// started, finished, reopened, has its drink finished, has a line cancelled and at last loses its
// whole table; the station filter and the cards left over pass from test to test as well.
// STEP_AFTER names the step whose result a test builds on.
class TestE2eKitchenTwoSessions : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void aSendReachesTheKitchenLiveWithABell();
    void startDoneReopenFollowOnTheWaitersSessionLines();
    void theDrinksFilterFinishesOnlyTheDrink();
    void aCancelledLineShowsInTheBannerUntilAcknowledged();
    void aCancelledTicketKeepsItsCardUntilSeen();
    void aCancelledTableLeavesTheHotKitchensColumns();
    void cancellingAMergedTableCancelsBothTickets();
    void anotherStoresTicketNeverArrives();
    void aMoveWhileTheServerIsAwayLapsesAndTheBoardShowsTheServer();

private:
    QString sessionStatus(const QString &id);
    bool lineDone(const QString &id);
    // The owner's approved whole-table cancellation, through the server function.
    bool cancelTable(const QString &sessionId, const QStringList &lineIds);
    QStringList cancelledTitles() const;
    // A cancelled card's "Đã xem" drawn where a finger lands: a refresh may draw the cards anew,
    // and a card just made is not laid out yet.
    QWidget *seenButton() const;

    // Drives the poll, the flash, the second bell and the lapse of a move. The server and realtime
    // run in real time, so waits for them use the QTRY macros instead.
    std::unique_ptr<ScopedTestClock> m_clock;
    Shop m_shop;
    // The waiter's and the cook's installations, each signed in with its own account; the screen
    // under test runs on the cook's.
    std::unique_ptr<AppDevice> m_waiter, m_cook;
    std::unique_ptr<AppNavigator> m_nav;
    // Handed to the navigator when pushed, so this pointer does not own the screen and turns null
    // once it is destroyed.
    QPointer<KitchenScreen> m_screen;
    std::shared_ptr<PlayLog> m_sounds;
    // Keeps the ready stream listened to for the whole run; closed before the cook's container
    // goes.
    ProviderSubscription m_ready;
    // Collected over the whole run without clearing, so comparing the full list also shows that a
    // table was not named twice.
    QStringList m_readyLabels;
    QString m_store, m_storeC, m_owner;
    QHash<QString, QString> m_dishes;  // the store's dishes by name
    QString m_pearl, m_sizeL;          // a topping and an option of "Trà sữa"
    // The "Bàn 5" ticket shared by the chained tests. In its id lists, index 0 is the hot dish and
    // index 1 the drink.
    SentTicket m_sent;
    StepChain m_steps{this};
};

void TestE2eKitchenTwoSessions::initTestCase() {
    loadTestFonts();
    // The clock stands still unless a test moves it: the screen's poll never runs by itself.
    m_clock = std::make_unique<ScopedTestClock>(QDateTime::currentDateTimeUtc());
    // The recorder goes in before the reset, so that players made earlier do not stay in use and
    // plays land in the log.
    m_sounds = recordSounds();
    KitchenSoundService::resetPlayersForTests();
    PgFixture::Account owner, waiter, cook;
    PgFixture::Store store, storeC;
    // The shop brings no device of its own, as the two installations are made below. The second
    // store belongs to the same owner but has neither the waiter nor the cook as a member.
    const QString failed = m_shop.start({.people = {{QStringLiteral("Chủ Lan"), &owner}, {QStringLiteral("Mai"), &waiter}, {QStringLiteral("Hùng"), &cook}},
                                         .stores = {{QStringLiteral("Chủ Lan"), QStringLiteral("Quán Lan"), &store},
                                                    {QStringLiteral("Chủ Lan"), QStringLiteral("Quán Cúc"), &storeC}},
                                         .members = {{QStringLiteral("Quán Lan"), QStringLiteral("Mai"), QStringLiteral("Phục vụ")},
                                                     {QStringLiteral("Quán Lan"), QStringLiteral("Hùng"), QStringLiteral("Bếp trưởng")}},
                                         .logger = false,
                                         .device = false,
                                         // A fixed port: the server that went away comes back where the devices look.
                                         .backend = {.setupSql = {},
                                                     .installerPath = {},
                                                     .settings = {{QStringLiteral("server/port"),
                                                                   QString::number(BackendFixture::freePort())}}}});
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    m_store = store.id;
    m_storeC = storeC.id;
    m_owner = owner.id;
    // The server bills lines at the catalog's price: the dishes the tests send are on the menu.
    for (const auto &[name, price] : {std::pair{QStringLiteral("Cơm gà xối mỡ"), 45000}, std::pair{QStringLiteral("Trà sữa"), 30000},
                                      std::pair{QStringLiteral("Lẩu thái"), 200000}, std::pair{QStringLiteral("Nước cam"), 25000},
                                      std::pair{QStringLiteral("Phở"), 40000}})
        m_dishes.insert(name, m_shop.db->exec(QStringLiteral("INSERT INTO products (store_id, name, sell_price) VALUES ($1, $2, $3) "
                                                             "RETURNING id::text"),
                                              {m_store, name, price}).scalar().toString());
    // A topping is a product of its own, so a ticket line refers to it by a product id.
    m_pearl = m_shop.db->exec(QStringLiteral("INSERT INTO products (store_id, name, sell_price, is_topping) VALUES ($1, 'Trân châu', "
                                             "5000, true) RETURNING id::text"), {m_store}).scalar().toString();
    // The size is an option of one dish and needs that dish's id, so the dishes must be inserted
    // first.
    m_sizeL = m_shop.db->exec(QStringLiteral("INSERT INTO product_modifiers (product_id, store_id, group_name, name, price_adjust) "
                                             "VALUES ($1, $2, 'Size', 'Size L', 5000) RETURNING id::text"),
                              {m_dishes.value(QStringLiteral("Trà sữa")), m_store}).scalar().toString();

    m_waiter = std::make_unique<AppDevice>(*m_shop.backend);
    m_waiter->start();
    // The value is an error text, absent when the sign-in worked, so there are two things to
    // check: that the call ended and that it reported nothing.
    E2E_AWAIT(a, m_waiter->signIn(waiter.phone, waiter.password));
    QVERIFY2(!*a->value, qPrintable(a->value->value_or(QString())));
    m_cook = std::make_unique<AppDevice>(*m_shop.backend);
    m_cook->start();
    E2E_AWAIT(b, m_cook->signIn(cook.phone, cook.password));
    QVERIFY2(!*b->value, qPrintable(b->value->value_or(QString())));

    // Loading and error states carry no value and are skipped; the list receives just the table
    // labels the stream names.
    m_ready = m_cook->container().listen(kitchenReadyStreamProvider,
                                         [this](const AsyncValue<QString> &, const AsyncValue<QString> &next) {
                                             if (const QString *label = next.valueOrNull()) m_readyLabels << *label;
                                         });
    m_nav = std::make_unique<AppNavigator>();
    m_screen = new KitchenScreen(m_cook->container());
    m_nav->pushPage(m_screen, QStringLiteral("/kitchen"));
    m_nav->resize(1280, 820);
    m_nav->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_nav.get()));
    // Waits for the board to settle on "no tickets", so that the first card seen later is one that
    // arrived live.
    QTRY_VERIFY_WITH_TIMEOUT(m_screen->showsEmptyState(), kRealtimeTimeoutMs);
    // Both kitchen streams and the notices listen before anything is sent.
    const QList<RealtimeChannelPtr> &channels = m_cook->client().realtime().channels();
    // The size is checked as well because all_of is true for an empty list. A change made before a
    // channel has joined might not be delivered, and with the clock standing still no poll would
    // make up for it.
    QTRY_VERIFY_WITH_TIMEOUT(channels.size() >= 2 && std::all_of(channels.begin(), channels.end(), [](const RealtimeChannelPtr &c) {
                                 return c->state() == RealtimeChannel::State::Joined;
                             }),
                             kRealtimeTimeoutMs);
    saveScreen(m_nav.get(), QStringLiteral("kitchen_empty_state"));
}

// Takes things down from the user inwards: subscription, screen, devices, then the back end they
// talk to. The clock goes last because the objects before it may still hold timers on it.
void TestE2eKitchenTwoSessions::cleanupTestCase() {
    m_ready.close();
    if (m_nav) m_nav->hide();
    m_nav.reset();
    // Widgets given to deleteLater would otherwise wait for an event loop. They are destroyed
    // here, while the cook's container still exists.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_cook.reset();
    m_waiter.reset();
    m_shop.stop();
    // The same order as at the start: first the factory goes back to its default, then the players
    // made by the recorder are dropped.
    SoundPlayers::setFactoryForTests({});
    KitchenSoundService::resetPlayersForTests();
    m_clock.reset();
}

// The client and the id are passed as parameters, not captured: a coroutine copies its parameters
// into its own frame, while a lambda's captures would die with the temporary lambda.
QString TestE2eKitchenTwoSessions::sessionStatus(const QString &id) {
    // Read through the waiter's own installation, as its table screen would.
    auto out = startTask([](SupabaseClient *c, QString id) -> QCoro::Task<QString> {
        PostgrestQuery q = c->from(QStringLiteral("ban_session_items")).select(QStringLiteral("kitchen_status")).eq(QStringLiteral("id"), id).maybeSingle();
        const auto r = co_await q.execute();
        co_return r.data.toObject().value(QStringLiteral("kitchen_status")).toString();
    }(&m_waiter->client(), id));
    waitDone(out, kTaskTimeoutMs);
    // A read that failed or did not end in time gives an empty string, which matches no status, so
    // the retrying checks simply ask again.
    return out->value.value_or(QString());
}

// Read from the database and not through an installation, so it tells what the server stored for
// one ticket line, whatever the board shows.
bool TestE2eKitchenTwoSessions::lineDone(const QString &id) {
    return m_shop.db->exec(QStringLiteral("SELECT done FROM kitchen_ticket_items WHERE id = $1"), {id}).scalar().toBool();
}

bool TestE2eKitchenTwoSessions::cancelTable(const QString &sessionId, const QStringList &lineIds) {
    // Called in the role of a signed-in user with the owner's claims for this store, so the
    // function runs under the owner's identity although the connection is the test's. The ids are
    // joined into a Postgres array literal such as {id1,id2}.
    const PgResult r = m_shop.db->rpcAs(QStringLiteral("authenticated"), PgClaims::store(m_owner, m_store),
                                        QStringLiteral("cancel_ban_session_v1"),
                                        {{"p_store_id", m_store}, {"p_session_id", sessionId},
                                         {"p_line_ids", QStringLiteral("{") + lineIds.join(QLatin1Char(',')) + QLatin1Char('}')},
                                         {"p_reason", QStringLiteral("Mở nhầm bàn")}, {"p_label", QString()},
                                         {"p_approval_id", QJsonValue::Null}});
    // Printed here because the caller's QVERIFY would show no more than a false result.
    if (!r.ok || !r.object().value(QStringLiteral("success")).toBool()) qWarning() << r.error << r.object();
    // Both are needed: the call itself can go through while the function answers that it refused.
    return r.ok && r.object().value(QStringLiteral("success")).toBool();
}

// Gives the first button that can really be tapped, or null while there is none; callers retry
// until it appears.
QWidget *TestE2eKitchenTwoSessions::seenButton() const {
    for (CancelledTicketCard *card : m_screen->cancelledCards()) {
        QWidget *button = card->findChild<QWidget *>(QStringLiteral("seenButton"));
        if (!button || !button->isVisible()) continue;
        // Looks up the topmost widget at the button's centre. It may be the button or something
        // inside it, such as its label; anything else means the tap would land elsewhere.
        QWidget *under = button->window()->childAt(centreInWindow(button));
        if (under && (under == button || button->isAncestorOf(under))) return button;
    }
    return nullptr;
}

QStringList TestE2eKitchenTwoSessions::cancelledTitles() const {
    QStringList titles;
    for (CancelledTicketCard *card : m_screen->cancelledCards())
        if (QLabel *l = card->findChild<QLabel *>(QStringLiteral("cancelledTitle"))) titles << l->text();
    // Sorted so that a comparison does not depend on the order in which cancelled tickets are
    // drawn.
    titles.sort();
    return titles;
}

void TestE2eKitchenTwoSessions::aSendReachesTheKitchenLiveWithABell() {
    FIRST_STEP(m_steps);
    // Two portions of a topping and a size. The size has no "type", which is what sets the two
    // apart when the chips are checked below.
    const QString toppings = QStringLiteral(R"([{"name":"Trân châu","type":"topping","id":"%1","qty":2},{"id":"%2","name":"Size L"}])")
                                 .arg(m_pearl, m_sizeL);
    // The stations are written as "bep_nong" and "bar"; the later tests find these lines under the
    // filters "nong" and "nuoc".
    const QList<SendLine> lines{{QStringLiteral("Cơm gà xối mỡ"), 2, QStringLiteral("bep_nong"), {}, QStringLiteral("ít cay"),
                                 m_dishes.value(QStringLiteral("Cơm gà xối mỡ")), 45000},
                                // 30 000 + 5 000 for the size + two portions of 5 000.
                                {QStringLiteral("Trà sữa"), 1, QStringLiteral("bar"), toppings, {}, m_dishes.value(QStringLiteral("Trà sữa")),
                                 45000}};
    E2E_AWAIT(sent, sendToKitchen(m_shop.db.get(), &m_waiter->client(), m_store, QStringLiteral("Bàn 5"), QStringLiteral("Tầng 1"),
                                  QStringLiteral("Mai"), lines));
    m_sent = *sent->value;
    // The clock has not moved, so the card can only have come through realtime and not from the
    // poll.
    QTRY_COMPARE_WITH_TIMEOUT(cardsOf(m_screen->column(0)).size(), 1, kRealtimeTimeoutMs);
    // One bell for the ticket, although it has two lines.
    QCOMPARE(m_sounds->plays.size(), size_t(1));
    QCOMPARE(m_sounds->plays[0].asset, QStringLiteral("sounds/kitchen_bell.wav"));
    QVERIFY(m_screen->flashNew());
    QVERIFY(m_screen->column(0)->highlighted());
    QVERIFY(m_screen->pendingBadge());
    QCOMPARE(m_screen->pendingBadge()->text(), QStringLiteral("1 chờ"));
    TicketCard *card = cardsOf(m_screen->column(0)).first();
    QCOMPARE(card->findChild<QLabel *>(QStringLiteral("tableTitle"))->text(), QStringLiteral("Bàn 5"));
    QStringList chips;
    for (QLabel *l : card->findChildren<QLabel *>(QStringLiteral("toppingChip"))) chips << l->text();
    // The size is not among the topping chips, and the quantity is added to the topping's name.
    QCOMPARE(chips, QStringList{"Trân châu x2"});
    saveScreen(m_nav.get(), QStringLiteral("kitchen_wide_board_new_ticket"));
    // The flash ends 5 seconds after the ticket arrived.
    m_clock->get().advance(std::chrono::milliseconds(5000));
    QVERIFY(!m_screen->flashNew());
    // Neither the end of the flash nor anything received meanwhile rang again.
    QCOMPARE(m_sounds->plays.size(), size_t(1));
}

void TestE2eKitchenTwoSessions::startDoneReopenFollowOnTheWaitersSessionLines() {
    STEP_AFTER(m_steps, aSendReachesTheKitchenLiveWithABell);
    // value(0) gives null for an empty column, which the next check reports, where first() would
    // be undefined.
    TicketCard *card = cardsOf(m_screen->column(0)).value(0);
    QVERIFY(card);
    tap(button(card, QStringLiteral("Bắt đầu làm")));
    // At once, before the server answers.
    QCOMPARE(cardsOf(m_screen->column(1)).size(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(sessionStatus(m_sent.sessionItemIds[0]), QStringLiteral("dang_lam"), kRealtimeTimeoutMs);
    // A tap leaves a mark that places the card before the server has answered. Once no mark is
    // left, the card stands where the received list puts it, and the next step starts from the
    // server's state.
    QTRY_VERIFY_WITH_TIMEOUT(m_screen->marks().isEmpty(), kRealtimeTimeoutMs);

    card = cardsOf(m_screen->column(1)).value(0);
    // With no station filter on, this finishes the whole ticket. The drink's line is checked here
    // and the dish's was checked above, so both are seen to follow the ticket.
    tap(button(card, QStringLiteral("Xong")));
    QCOMPARE(cardsOf(m_screen->column(2)).size(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(sessionStatus(m_sent.sessionItemIds[1]), QStringLiteral("xong"), kRealtimeTimeoutMs);
    // The label arrives through the cook's ready stream, separately from the board.
    QTRY_COMPARE_WITH_TIMEOUT(m_readyLabels, QStringList{"Bàn 5"}, kRealtimeTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(m_screen->marks().isEmpty(), kRealtimeTimeoutMs);
    // The done sound: the bell twice, 350 ms apart.
    m_clock->get().advance(std::chrono::milliseconds(350));
    // One bell for the new ticket and two for the finished one.
    QCOMPARE(m_sounds->plays.size(), size_t(3));
    saveScreen(m_nav.get(), QStringLiteral("kitchen_wide_board_done"));

    card = cardsOf(m_screen->column(2)).value(0);
    tap(button(card, QStringLiteral("Mở lại")));
    QCOMPARE(cardsOf(m_screen->column(1)).size(), 1);
    // Reopening also takes the session line back from "xong" to "dang_lam" on the waiter's side.
    QTRY_COMPARE_WITH_TIMEOUT(sessionStatus(m_sent.sessionItemIds[0]), QStringLiteral("dang_lam"), kRealtimeTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(m_screen->marks().isEmpty(), kRealtimeTimeoutMs);
    // Checked again now that the marks are gone: the card did not fall back to another column when
    // the server's list took over.
    QCOMPARE(cardsOf(m_screen->column(1)).size(), 1);
    // Reopened and finished again: the ready stream named it once only.
    QCOMPARE(m_readyLabels, QStringList{"Bàn 5"});
}

void TestE2eKitchenTwoSessions::theDrinksFilterFinishesOnlyTheDrink() {
    STEP_AFTER(m_steps, startDoneReopenFollowOnTheWaitersSessionLines);
    // From here the board treats the ticket as the drinks station sees it, with the line sent to
    // "bar".
    tap(m_screen->filterBar()->findChild<QWidget *>(QStringLiteral("stationChip_nuoc")));
    QCOMPARE(m_cook->container().read(stationFilterProvider), QStringLiteral("nuoc"));
    // Looks in the middle column because the step before reopened the ticket.
    TicketCard *card = cardsOf(m_screen->column(1)).value(0);
    QVERIFY(card);
    QCOMPARE(card->entry().items.size(), 1);  // the hot line is hidden
    QCOMPARE(card->entry().items[0].productName, QStringLiteral("Trà sữa"));
    tap(button(card, QStringLiteral("Xong")));
    // The column follows the lines the filter shows: the one drink is done, so the card is done
    // here although the ticket as a whole is not.
    QCOMPARE(cardsOf(m_screen->column(2)).size(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(lineDone(m_sent.ticketItemIds[1]), kRealtimeTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(sessionStatus(m_sent.sessionItemIds[1]), QStringLiteral("xong"), kRealtimeTimeoutMs);
    // The hot dish must stay open both on the ticket and on the waiter's session line; finishing
    // the whole ticket would have changed them.
    QVERIFY(!lineDone(m_sent.ticketItemIds[0]));
    QCOMPARE(sessionStatus(m_sent.sessionItemIds[0]), QStringLiteral("dang_lam"));
    QTRY_VERIFY_WITH_TIMEOUT(m_screen->marks().isEmpty(), kRealtimeTimeoutMs);
    QCOMPARE(cardsOf(m_screen->column(2)).size(), 1);  // done for the bar
    saveScreen(m_nav.get(), QStringLiteral("kitchen_wide_board_drinks_filter"));
    tap(m_screen->filterBar()->findChild<QWidget *>(QStringLiteral("stationChip_all")));
    // With the filter off both lines count again, and the open dish puts the ticket back in
    // progress.
    QCOMPARE(cardsOf(m_screen->column(1)).size(), 1);
}

void TestE2eKitchenTwoSessions::aCancelledLineShowsInTheBannerUntilAcknowledged() {
    STEP_AFTER(m_steps, theDrinksFilterFinishesOnlyTheDrink);
    // Written as the server's void function records an approved cancellation (members write none).
    const QJsonObject row{{"id", newId()},
                          {"store_id", m_store},
                          {"void_type", "void_item"},
                          {"reference_id", m_sent.sessionItemIds[0]},
                          {"label", "Bàn 5 (Món: Cơm gà xối mỡ)"},
                          {"requested_by_name", "Mai"},
                          {"approved_by_name", "Chủ Lan"},
                          {"reason", "Khách đổi món"},
                          {"amount", 90000},
                          {"details_json", R"([{"product_name":"Cơm gà xối mỡ","quantity":2,"subtotal":90000,"deducted_as_loss":false}])"}};
    // jsonb_populate_record turns the JSON object into a typed row, which saves a cast for each
    // value. Naming the columns leaves the others to their defaults instead of writing nulls.
    const PgResult logged = m_shop.db->exec(
        QStringLiteral("INSERT INTO void_audit_logs (id, store_id, void_type, reference_id, label, requested_by_name, "
                       "approved_by_name, reason, amount, details_json) SELECT id, store_id, void_type, reference_id, label, "
                       "requested_by_name, approved_by_name, reason, amount, details_json "
                       "FROM jsonb_populate_record(NULL::void_audit_logs, $1::jsonb)"),
        {QString::fromUtf8(QJsonDocument(row).toJson(QJsonDocument::Compact))});
    QVERIFY2(logged.ok, qPrintable(logged.error));
    // The amount of 90 000 is two portions at 45 000; the banner takes the "×2" and the dish from
    // the details, not from the label.
    QTRY_COMPARE_WITH_TIMEOUT(m_screen->banner()->visibleNotices().size(), qsizetype(1), kRealtimeTimeoutMs);
    QVERIFY(m_screen->banner()->isVisible());
    QCOMPARE(m_screen->banner()->findChild<QLabel *>(QStringLiteral("voidShortLabel"))->text(),
             QStringLiteral("❌ Huỷ ×2 \"Cơm gà xối mỡ\""));
    saveScreen(m_nav.get(), QStringLiteral("kitchen_void_banner"));
    tap(m_screen->banner()->findChild<QWidget *>(QStringLiteral("voidAck")));
    // Hidden at once, without waiting for the server.
    QVERIFY(m_screen->banner()->isHidden());
}

void TestE2eKitchenTwoSessions::aCancelledTicketKeepsItsCardUntilSeen() {
    // The second line names no station, so the ticket mixes a hot line with one that is
    // unassigned.
    const QList<SendLine> lines{{QStringLiteral("Lẩu thái"), 1, QStringLiteral("nong"), {}, {}, m_dishes.value(QStringLiteral("Lẩu thái")),
                                 200000},
                                {QStringLiteral("Nước cam"), 2, {}, {}, {}, m_dishes.value(QStringLiteral("Nước cam")), 25000}};
    E2E_AWAIT(sent, sendToKitchen(m_shop.db.get(), &m_waiter->client(), m_store, QStringLiteral("Bàn 9"), QStringLiteral("Sân vườn"),
                                  QStringLiteral("Mai"), lines));
    const SentTicket t = *sent->value;
    // The count is 1 because "Bàn 5" is in progress and the waiting column was empty.
    QTRY_COMPARE_WITH_TIMEOUT(cardsOf(m_screen->column(0)).size(), 1, kRealtimeTimeoutMs);
    QVERIFY(cancelTable(t.sessionId, t.sessionItemIds));
    QTRY_COMPARE_WITH_TIMEOUT(m_screen->cancelledCards().size(), qsizetype(1), kRealtimeTimeoutMs);
    // The ticket leaves the waiting column in the same update that shows its cancelled card, so it
    // is not drawn twice.
    QCOMPARE(cardsOf(m_screen->column(0)).size(), 0);
    // The cancellation time comes with the ticket's own status, possibly a list after its lines.
    const auto detail = [this] {
        // The card is looked up on each attempt, because a new list may replace it between two
        // tries.
        const QList<CancelledTicketCard *> cards = m_screen->cancelledCards();
        QLabel *l = cards.isEmpty() ? nullptr : cards.first()->findChild<QLabel *>(QStringLiteral("cancelledDetail"));
        return l ? l->text() : QString();
    };
    QTRY_VERIFY_WITH_TIMEOUT(detail().startsWith(QStringLiteral("Sân vườn · Huỷ lúc ")), kRealtimeTimeoutMs);
    CancelledTicketCard *card = m_screen->cancelledCards().first();
    QCOMPARE(card->findChild<QLabel *>(QStringLiteral("cancelledTitle"))->text(), QStringLiteral("Bàn 9"));
    // Both lines are listed on the card, the one without a station included.
    QCOMPARE(card->findChildren<QLabel *>(QStringLiteral("cancelledLine")).size(), 2);
    saveScreen(m_nav.get(), QStringLiteral("kitchen_cancelled_card"));
    // A refresh keeps it; only "Đã xem" takes it away, also for later lists.
    m_clock->get().advance(std::chrono::milliseconds(10000));
    QTRY_VERIFY_WITH_TIMEOUT(seenButton(), kRealtimeTimeoutMs);
    tap(seenButton());
    QCOMPARE(m_screen->cancelledCards().size(), qsizetype(0));
    // Another poll, to show that a later list does not bring the acknowledged card back.
    m_clock->get().advance(std::chrono::milliseconds(10000));
    // There is nothing to wait for when nothing should happen, so the poll's answer gets a fixed
    // time to arrive.
    QTest::qWait(300);
    QCOMPARE(m_screen->cancelledCards().size(), qsizetype(0));
}

void TestE2eKitchenTwoSessions::aCancelledTableLeavesTheHotKitchensColumns() {
    STEP_AFTER(m_steps, aCancelledLineShowsInTheBannerUntilAcknowledged);
    // "Bàn 5" is in progress: its drink finished under the drinks filter, its hot dish not.
    tap(m_screen->filterBar()->findChild<QWidget *>(QStringLiteral("stationChip_nong")));
    QCOMPARE(m_cook->container().read(stationFilterProvider), QStringLiteral("nong"));
    // Under the hot filter the ticket is in progress because its dish is still open, the one line
    // this filter looks at.
    QCOMPARE(cardsOf(m_screen->column(1)).size(), 1);
    QVERIFY(button(cardsOf(m_screen->column(1)).first(), QStringLiteral("Xong")));
    // Cancels both lines, the finished drink included.
    QVERIFY(cancelTable(m_sent.sessionId, m_sent.sessionItemIds));
    QTRY_COMPARE_WITH_TIMEOUT(cancelledTitles(), QStringList{"Bàn 5"}, kRealtimeTimeoutMs);
    // The last column matters too: a ticket whose drink had been finished must not turn up there
    // as done.
    for (int c = 0; c < 3; ++c) QCOMPARE(cardsOf(m_screen->column(c)).size(), 0);
    saveScreen(m_nav.get(), QStringLiteral("kitchen_cancelled_table_hot_filter"));
    // Only cancelled tickets are left: the board gives way to the empty state, filter bar and all.
    QVERIFY(m_screen->showsEmptyState());
    QTRY_VERIFY_WITH_TIMEOUT(seenButton(), kRealtimeTimeoutMs);
    tap(seenButton());
    QCOMPARE(m_screen->cancelledCards().size(), qsizetype(0));
}

void TestE2eKitchenTwoSessions::cancellingAMergedTableCancelsBothTickets() {
    STEP_AFTER(m_steps, aCancelledTableLeavesTheHotKitchensColumns);
    const QList<SendLine> hot{{QStringLiteral("Cơm gà xối mỡ"), 1, QStringLiteral("nong"), {}, {},
                               m_dishes.value(QStringLiteral("Cơm gà xối mỡ")), 45000}};
    // One ticket for each station, so the filter alone decides which of the two is on the board.
    const QList<SendLine> drinks{{QStringLiteral("Nước cam"), 2, QStringLiteral("bar"), {}, {},
                                  m_dishes.value(QStringLiteral("Nước cam")), 25000}};
    E2E_AWAIT(a, sendToKitchen(m_shop.db.get(), &m_waiter->client(), m_store, QStringLiteral("Bàn 7"), QStringLiteral("Tầng 1"),
                               QStringLiteral("Mai"), hot));
    E2E_AWAIT(b, sendToKitchen(m_shop.db.get(), &m_waiter->client(), m_store, QStringLiteral("Bàn 8"), QStringLiteral("Tầng 1"),
                               QStringLiteral("Mai"), drinks));
    const SentTicket source = *a->value, target = *b->value;
    // The hot kitchen's filter is still on from the case before.
    QTRY_COMPARE_WITH_TIMEOUT(cardsOf(m_screen->column(0)).size(), 1, kRealtimeTimeoutMs);
    // The empty state had taken the filter bar away, so the chip can be tapped only after the wait
    // above has brought the board back. The count then goes from 1, "Bàn 7" alone, to 2.
    tap(m_screen->filterBar()->findChild<QWidget *>(QStringLiteral("stationChip_all")));
    QCOMPARE(m_cook->container().read(stationFilterProvider), QStringLiteral("all"));
    QTRY_COMPARE_WITH_TIMEOUT(cardsOf(m_screen->column(0)).size(), 2, kRealtimeTimeoutMs);
    // The waiter merges "Bàn 7" into "Bàn 8"; its ticket stays on its own, now closed, session.
    const auto tables = std::make_shared<BanRepository>(m_waiter->services());
    E2E_AWAIT(merged, tables->mergeSession(source.sessionId, target.sessionId, QString()));
    // One line from each table: the merge moved the source's line into the target session, so
    // cancelling that one session concerns both tickets.
    QCOMPARE(m_shop.db->exec(QStringLiteral("SELECT count(*) FROM ban_session_items WHERE session_id = $1"), {target.sessionId})
                 .scalar().toInteger(), 2);
    // The ids of both tables' lines are passed, since the target session now holds them together.
    QVERIFY(cancelTable(target.sessionId, target.sessionItemIds + source.sessionItemIds));
    QTRY_COMPARE_WITH_TIMEOUT(cancelledTitles(), (QStringList{"Bàn 7", "Bàn 8"}), kRealtimeTimeoutMs);
    QCOMPARE(cardsOf(m_screen->column(0)).size(), 0);
    // Checked in the database too, so the two cards stand for tickets the server cancelled and not
    // for something the board worked out alone.
    for (const QString &ticket : {source.ticketId, target.ticketId})
        QCOMPARE(m_shop.db->exec(QStringLiteral("SELECT status FROM kitchen_tickets WHERE id = $1"), {ticket}).scalar().toString(),
                 QStringLiteral("huy"));
    saveScreen(m_nav.get(), QStringLiteral("kitchen_cancelled_merged_tables"));
}

void TestE2eKitchenTwoSessions::anotherStoresTicketNeverArrives() {
    // Its one card is the board's only waiting card after the cancellations before it.
    STEP_AFTER(m_steps, cancellingAMergedTableCancelsBothTickets);
    // Written directly to the database, since neither installation is signed in to this store.
    const PgResult r = m_shop.db->exec(QStringLiteral("INSERT INTO kitchen_tickets (store_id, table_label) VALUES ($1, 'Bàn C') RETURNING id"),
                                  {m_storeC});
    QVERIFY(r.ok);
    QVERIFY(m_shop.db->exec(QStringLiteral("INSERT INTO kitchen_ticket_items (ticket_id, store_id, product_name) VALUES ($1, $2, 'Bún')"),
                       {r.scalar().toString(), m_storeC})
                .ok);
    // A change of this store after it: once it shows, the other store's would have too.
    E2E_AWAIT(sent, sendToKitchen(m_shop.db.get(), &m_waiter->client(), m_store, QStringLiteral("Bàn 2"), QStringLiteral("Tầng 1"),
                                  QStringLiteral("Mai"), {{QStringLiteral("Phở"), 1, {}, {}, {}, m_dishes.value(QStringLiteral("Phở")), 40000}}));
    // One card, that of "Bàn 2": the other store's ticket would have made it two.
    QTRY_COMPARE_WITH_TIMEOUT(cardsOf(m_screen->column(0)).size(), 1, kRealtimeTimeoutMs);
    for (KanbanColumn *c : {m_screen->column(0), m_screen->column(1), m_screen->column(2)})
        for (TicketCard *card : cardsOf(c)) QVERIFY(card->entry().ticket.tableLabel != QStringLiteral("Bàn C"));
}

void TestE2eKitchenTwoSessions::aMoveWhileTheServerIsAwayLapsesAndTheBoardShowsTheServer() {
    STEP_AFTER(m_steps, anotherStoresTicketNeverArrives);
    TicketCard *card = nullptr;
    for (TicketCard *c : cardsOf(m_screen->column(0)))
        if (c->entry().ticket.tableLabel == QStringLiteral("Bàn 2")) card = c;
    QVERIFY(card);
    const QString id = card->entry().ticket.id;
    // Searches by ticket id, because the card object tapped may be replaced when the board is
    // redrawn.
    const auto shownIn = [&](int column) {
        const QList<TicketCard *> cards = cardsOf(m_screen->column(column));
        return std::any_of(cards.begin(), cards.end(), [&](TicketCard *c) { return c->entry().ticket.id == id; });
    };

    // Stops the services the devices talk to while the test's own database connection keeps
    // working, which the update further down relies on.
    m_shop.backend->stop();
    tap(button(card, QStringLiteral("Bắt đầu làm")));
    QVERIFY(shownIn(1));  // the mark, at once
    QTest::qWait(300);    // the write fails: nothing is reported on this screen
    // The failed write does not take the card back; it stays where the cook put it.
    QVERIFY(shownIn(1));
    QVERIFY(!m_screen->showsConnectionPanel());
    // Meanwhile another device, still on the database, finished it.
    QVERIFY(m_shop.db->exec(QStringLiteral("UPDATE kitchen_tickets SET status = 'xong', done_at = now() WHERE id = $1"), {id}).ok);

    // The mark holds for 15 000 ms. This step stops 1 ms short of that and passes a poll at 10 s
    // on the way, which cannot reach the server and must not move the card.
    m_clock->get().advance(std::chrono::milliseconds(14999));
    QCoreApplication::processEvents();
    QVERIFY(shownIn(1));
    // The last millisecond reaches 15 000, and the mark lapses.
    m_clock->get().advance(std::chrono::milliseconds(1));
    QTRY_VERIFY_WITH_TIMEOUT(m_screen->marks().isEmpty(), kRealtimeTimeoutMs);
    // Lapsed: the list last received, the server being away.
    QTRY_VERIFY_WITH_TIMEOUT(shownIn(0), kRealtimeTimeoutMs);

    // The back end returns on the port fixed in initTestCase, so the devices find it at the
    // address they already have.
    QVERIFY2(m_shop.backend->restart(), qPrintable(m_shop.backend->error()));
    // The board's next polls read the server's state (a few, should the first still meet the old connection).
    for (int poll = 0; poll < 5 && !shownIn(2); ++poll) {
        // Each round triggers one poll on the test clock, then allows up to 2 real seconds for its
        // answer. Five rounds at most, so a board that does not recover ends in a failed check
        // instead of a hang.
        m_clock->get().advance(std::chrono::seconds(10));
        QTest::qWaitFor([&] { return shownIn(2); }, 2000);
    }
    QVERIFY(shownIn(2));
    // The card is in the last column alone, as the other device left it: the cook's lapsed move
    // neither came back nor overwrote the server's state.
    QVERIFY(!shownIn(0) && !shownIn(1));
    saveScreen(m_nav.get(), QStringLiteral("kitchen_board_after_the_server_came_back"));
}

MELVORA_BACKEND_WIDGET_TEST_MAIN(TestE2eKitchenTwoSessions)
#include "test_e2e_kitchen_two_sessions.moc"
