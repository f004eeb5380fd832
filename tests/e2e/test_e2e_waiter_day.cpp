// A waiter's day on the floor: signed in as "Phục vụ" through the sign-in screen, the waiter
// reaches the tables through the sidebar, opens a table, takes a milk tea in size L with a
// portion of pearls, sends it to the kitchen, adds a bowl and forgets to send it; three minutes
// later, while nothing on the table changes, its card warns of the unsent dish. Every step
// checks what the waiter reads and leaves its picture in build/screens.
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include "core/providers/container/provider_container.h"
#include "screens/ban_screen/ban_forms.h"
#include "screens/ban_screen/ban_providers.h"
#include "screens/ban_screen/ban_screen.h"
#include "screens/ban_screen/table_session_sheet.h"
#include "core/providers/shell_tabs.h"
#include "tests/e2e/e2e_role_day.h"
#include "tests/e2e/e2e_shop.h"
#include "tests/shared/widget_taps.h"
#include "tests/support/clock/shifted_clock.h"
#include "tests/support/steps/step_chain.h"

using namespace e2e;
using namespace std::chrono_literals;

namespace {

// An upper bound in milliseconds for the QTRY_ macros, which go on as soon as their condition
// holds. A passing run does not spend these 20 seconds; a condition that stays false does.
constexpr int kWait = 20000;

// Pressed once on screen: a sheet's buttons come as it builds.
template <class Find>
bool press(Find find) {
    // Passes on a finder instead of a widget, because the button may not exist yet. The lambda's
    // stated return type turns whatever button type the finder yields into a plain QWidget
    // pointer.
    return RoleDay::pressWhenShown([find]() -> QWidget * { return find(); });
}

}  // namespace

// Qt Test runs the slots in the order they are declared, and they are chapters of one story: all
// share one shop, one open app and one database. Each slot after the first names its predecessor
// through STEP_AFTER and starts on the screen that one left, so reordering the slots or closing a
// sheet at another point breaks the ones behind it.
class TestE2eWaiterDay : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void theWaiterSignsInAndSeesTheFloor();
    void aTableTakesAPricedOptionAndATopping();
    void theRoundGoesToTheKitchen();
    void aQuietTableWarnsOfTheDishNobodySent();
    void everyHomeTileLeadsSomewhere();

private:
    // Asks for the screen on each call and keeps no pointer. The result can be null while another
    // body is shown, so a step checks floor() before it reads a card.
    BanScreen *floor() const { return m_day.body<BanScreen>(); }
    template <class T>
    T *topSheet() const {
        // May be null, or null for this type while another sheet is on top. The waits below rely
        // on that to tell that a sheet has come or gone.
        return m_day.topSheet<T>();
    }
    // Binds the store's id as the one parameter, so a query passed here must use $1 for the store
    // and nothing beyond it. Queries cast numbers to text, which lets the steps compare plain
    // strings.
    QString dbText(const QString &sql) const { return m_shop.db->exec(sql, {m_store.id}).scalar().toString(); }

    // Declared first so that it is destroyed last: Clock is given a pointer to it, and the shop
    // and the app below run on that clock.
    ShiftedClock m_clock;
    Shop m_shop;
    RoleDay m_day;
    // Filled in by m_shop.start(), which gets their addresses; the ids mean nothing before it has
    // returned without an error.
    PgFixture::Account m_owner, m_waiter;
    PgFixture::Store m_store;
    StepChain m_steps{this};
};

void TestE2eWaiterDay::initTestCase() {
    // Installed before the shop starts, so that what reads the clock during start-up already reads
    // this one.
    Clock::setInstance(&m_clock);
    loadTestFonts();
    // People and stores are tied together by their names: the member entry finds the account "Lan"
    // and the store "Quán Hà" through the same strings used above it. A misspelt name here breaks
    // the link.
    const QString failed = m_shop.start({.people = {{QStringLiteral("Chủ Hà"), &m_owner}, {QStringLiteral("Lan"), &m_waiter}},
                                         .stores = {{QStringLiteral("Chủ Hà"), QStringLiteral("Quán Hà"), &m_store}},
                                         .members = {{QStringLiteral("Quán Hà"), QStringLiteral("Lan"), QStringLiteral("Phục vụ")}}});
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    PgSession &db = *m_shop.db;
    // An update and not an insert: it expects the new store to have this settings row already, and
    // affected == 1 fails if it does not. "pos" is switched on deliberately for the last step,
    // which checks that the waiter still gets no tile for it.
    QVERIFY(db.exec(QStringLiteral("UPDATE app_settings SET value = '[\"pos\",\"table\",\"ban\",\"kitchen\"]' "
                                   "WHERE store_id = $1 AND key = 'module_config_v2'"),
                    {m_store.id})
                .affected == 1);
    const QString zone =
        db.exec(QStringLiteral("INSERT INTO ban_zones (store_id, name) VALUES ($1, 'Trong nhà') RETURNING id"), {m_store.id}).scalar().toString();
    QVERIFY(db.exec(QStringLiteral("INSERT INTO ban_dining_tables (store_id, zone_id, name, capacity) VALUES ($1, $2, 'Bàn 1', 4)"),
                    {m_store.id, zone})
                .ok);
    // The base price of 30 000 is the first part of the 40 000 checked later; the size and the
    // pearls below add 5 000 each. The id is read back because the topping link and the modifier
    // refer to it.
    const QString tea = db.exec(QStringLiteral("INSERT INTO products (store_id, name, sell_price, category) VALUES ($1, 'Trà sữa', 30000, "
                                               "'Đồ uống') RETURNING id"),
                                {m_store.id})
                            .scalar()
                            .toString();
    QVERIFY(db.exec(QStringLiteral("INSERT INTO products (store_id, name, sell_price, category) VALUES ($1, 'Phở bò', 45000, 'Món nước')"),
                    {m_store.id})
                .ok);
    // A topping is a product row of its own with a price and is_topping set. It is offered on the
    // tea through the link row inserted next; the bowl of phở gets no such link.
    const QString pearls = db.exec(QStringLiteral("INSERT INTO products (store_id, name, sell_price, unit, is_topping) VALUES ($1, "
                                                  "'Trân châu', 5000, 'phần', true) RETURNING id"),
                                   {m_store.id})
                               .scalar()
                               .toString();
    QVERIFY(db.exec(QStringLiteral("INSERT INTO product_topping_links (product_id, topping_id) VALUES ($1, $2)"), {tea, pearls}).ok);
    // price_adjust is a difference on top of sell_price, not a price in itself: it is what the
    // chip shows as "+5.000 đ".
    QVERIFY(db.exec(QStringLiteral("INSERT INTO product_modifiers (product_id, store_id, group_name, name, price_adjust) VALUES "
                                   "($1, $2, 'Size', 'Size L', 5000)"),
                    {tea, m_store.id})
                .ok);
    // On shift, so the clock-in gate stands aside.
    QVERIFY(db.exec(QStringLiteral("INSERT INTO staff_shifts (store_id, user_id) VALUES ($1, $2)"), {m_store.id, m_waiter.id}).ok);
    // Opened after all rows are in place, so the screens find the menu, the table and the shift on
    // their first load.
    m_day.open(*m_shop.device);
}

void TestE2eWaiterDay::cleanupTestCase() {
    // Taken down in the reverse order of the set-up: the app before the shop it talks to, and the
    // clock pointer last, before m_clock itself is destroyed with this object.
    m_day.close();
    m_shop.stop();
    Clock::setInstance(nullptr);
}

void TestE2eWaiterDay::theWaiterSignsInAndSeesTheFloor() {
    FIRST_STEP(m_steps);
    QVERIFY(m_day.signIn(m_waiter));
    const QList<int> tabs = m_day.shownTabs();
    QVERIFY(tabs.contains(7));
    // Tab 7 is the one that opens the table floor below. The label of a tab that should be hidden
    // goes into the failure message, since the bare number would say little.
    for (int hidden : {2, 3, 9}) QVERIFY2(!tabs.contains(hidden), qPrintable(ShellTabs::label(hidden)));
    QVERIFY(m_day.keep(QStringLiteral("e2e_waiter_day_1_signed_in")));
    QVERIFY(m_day.openTab(7));
    QVERIFY(floor());
    // The card appears once the tables have loaded, so its presence is polled. The lines after it
    // can then use the card without a null check.
    QTRY_VERIFY_WITH_TIMEOUT(floor()->card(QStringLiteral("Bàn 1")), kWait);
    QCOMPARE(floor()->card(QStringLiteral("Bàn 1"))->statusText(), QStringLiteral("○ Trống"));
    QVERIFY(m_day.keep(QStringLiteral("e2e_waiter_day_2_floor")));
}

void TestE2eWaiterDay::aTableTakesAPricedOptionAndATopping() {
    STEP_AFTER(m_steps, theWaiterSignsInAndSeesTheFloor);
    QVERIFY(floor());
    tap(floor()->card(QStringLiteral("Bàn 1")));
    QTRY_VERIFY_WITH_TIMEOUT(topSheet<OpenTableSheet>(), kWait);
    // One press on plus; the count it leads to is read back in the quiet-table step as "2 khách"
    // on the card.
    QVERIFY(press([&]() -> QWidget * { return topSheet<OpenTableSheet>() ? topSheet<OpenTableSheet>()->plusButton() : nullptr; }));
    QVERIFY(press([&]() -> QWidget * { return topSheet<OpenTableSheet>() ? topSheet<OpenTableSheet>()->openButton() : nullptr; }));
    QTRY_VERIFY_WITH_TIMEOUT(topSheet<AddItemsSheet>() && topSheet<AddItemsSheet>()->productButton(QStringLiteral("Trà sữa")), kWait);
    // This pointer is good until the confirm button closes the sheet. The wait after that press
    // asks topSheet() again and leaves this pointer alone.
    AddItemsSheet *add = topSheet<AddItemsSheet>();
    QVERIFY(press([&]() -> QWidget * { return add->productButton(QStringLiteral("Trà sữa")); }));
    // The option panel belongs to a line of the draft, so the line has to be there before its
    // toggle is pressed.
    QTRY_COMPARE_WITH_TIMEOUT(add->draft().size(), 1, kWait);
    QVERIFY(press([&]() -> QWidget * { return add->panelToggle(QStringLiteral("Trà sữa")); }));
    // The conditions are joined in this order because each one dereferences what the one before it
    // found; while the panel is missing, the check stops at the first.
    QTRY_VERIFY_WITH_TIMEOUT(add->optionPanel(QStringLiteral("Trà sữa")) &&
                                 add->optionPanel(QStringLiteral("Trà sữa"))->optionChip(QStringLiteral("Size L")) &&
                                 add->optionPanel(QStringLiteral("Trà sữa"))->toppingPlus(QStringLiteral("Trân châu")),
                             kWait);
    QCOMPARE(add->optionPanel(QStringLiteral("Trà sữa"))->optionChip(QStringLiteral("Size L"))->text(), QStringLiteral("Size L +5.000 đ"));
    // Looks the panel up at each call, so a press that makes the sheet rebuild its panel does not
    // leave the next press with a stale pointer.
    const auto panel = [&] { return add->optionPanel(QStringLiteral("Trà sữa")); };
    QVERIFY(press([&]() -> QWidget * { return panel() ? panel()->optionChip(QStringLiteral("Size L")) : nullptr; }));
    QVERIFY(press([&]() -> QWidget * { return panel() ? panel()->toppingPlus(QStringLiteral("Trân châu")) : nullptr; }));
    // 30 000 + 5 000 for the size, one portion of pearls of 5 000.
    QTRY_COMPARE_WITH_TIMEOUT(add->totalLabel()->text(), QStringLiteral("Tổng: 40.000 đ"), kWait);
    QVERIFY(m_day.keep(QStringLiteral("e2e_waiter_day_3_options")));
    QVERIFY(press([&]() -> QWidget * { return add->confirmButton(); }));
    QTRY_VERIFY_WITH_TIMEOUT(!topSheet<AddItemsSheet>(), kWait);
    TableSessionSheet *sheet = topSheet<TableSessionSheet>();
    QVERIFY(sheet);
    // The line's figure includes its extras: 30 000 + 5 000 + 5 000, once.
    QTRY_COMPARE_WITH_TIMEOUT(sheet->lineTexts(), QStringList{QStringLiteral("Trà sữa x1 = 40.000 đ")}, kWait);
    QTRY_VERIFY2_WITH_TIMEOUT(RoleDay::labelTexts(sheet).contains(QStringLiteral("✨ Size L")) &&
                                  RoleDay::labelTexts(sheet).contains(QStringLiteral("🥗 Trân châu")),
                              qPrintable(RoleDay::labelTexts(sheet).join(QLatin1Char('|'))), kWait);
    // The server priced the line as the catalogue does.
    QCOMPARE(dbText(QStringLiteral("SELECT unit_price::int::text FROM ban_session_items WHERE store_id = $1")), QStringLiteral("40000"));
    QVERIFY(m_day.keep(QStringLiteral("e2e_waiter_day_4_table_sheet")));
}

void TestE2eWaiterDay::theRoundGoesToTheKitchen() {
    STEP_AFTER(m_steps, aTableTakesAPricedOptionAndATopping);
    TableSessionSheet *sheet = topSheet<TableSessionSheet>();
    QVERIFY(sheet);
    QPushButton *send = sheet->findChild<QPushButton *>(QStringLiteral("sendKitchenButton"));
    // The number in the button counts the dishes not yet sent: just the tea at this point.
    QTRY_VERIFY_WITH_TIMEOUT(send && send->isEnabled() && send->text() == QStringLiteral("🔥 Gửi bếp (1)"), kWait);
    QVERIFY(press([&]() -> QWidget * { return send; }));
    // DISTINCT folds equal states into one, so the text equals "da_gui" only when no line has
    // another state. With one line still waiting it would read "chua_gui,da_gui".
    QTRY_COMPARE_WITH_TIMEOUT(dbText(QStringLiteral("SELECT string_agg(DISTINCT kitchen_status, ',') FROM ban_session_items WHERE store_id = $1")),
                              QStringLiteral("da_gui"), kWait);
    QCOMPARE(dbText(QStringLiteral("SELECT count(*)::text FROM kitchen_tickets WHERE store_id = $1")), QStringLiteral("1"));
    QTRY_VERIFY_WITH_TIMEOUT(RoleDay::labelTexts(sheet).join(QLatin1Char('|')).contains(QStringLiteral("Đã gửi")), kWait);
    QVERIFY(m_day.keep(QStringLiteral("e2e_waiter_day_5_sent")));
    // A bowl more, which the waiter does not send.
    QVERIFY(press([&]() -> QWidget * { return sheet->actionButton(QStringLiteral("Thêm món")); }));
    QTRY_VERIFY_WITH_TIMEOUT(topSheet<AddItemsSheet>() && topSheet<AddItemsSheet>()->productButton(QStringLiteral("Phở bò")), kWait);
    QVERIFY(press([&]() -> QWidget * { return topSheet<AddItemsSheet>() ? topSheet<AddItemsSheet>()->productButton(QStringLiteral("Phở bò")) : nullptr; }));
    QVERIFY(press([&]() -> QWidget * { return topSheet<AddItemsSheet>() ? topSheet<AddItemsSheet>()->confirmButton() : nullptr; }));
    QTRY_VERIFY_WITH_TIMEOUT(!topSheet<AddItemsSheet>(), kWait);
    // The tea stays sent when the bowl is added, so exactly one line is unsent, not two. The
    // warning in the next step counts this line.
    QTRY_COMPARE_WITH_TIMEOUT(dbText(QStringLiteral("SELECT count(*)::text FROM ban_session_items WHERE store_id = $1 AND kitchen_status = 'chua_gui'")),
                              QStringLiteral("1"), kWait);
    // The next step reads the card on the floor, so the table's sheet is closed here.
    sheet->host()->dismiss();
    QTRY_VERIFY_WITH_TIMEOUT(!topSheet<TableSessionSheet>(), kWait);
}

void TestE2eWaiterDay::aQuietTableWarnsOfTheDishNobodySent() {
    STEP_AFTER(m_steps, theRoundGoesToTheKitchen);
    QVERIFY(floor());
    QTRY_COMPARE_WITH_TIMEOUT(floor()->card(QStringLiteral("Bàn 1"))->infoText(), QStringLiteral("2 khách • 2 món"), kWait);
    QCOMPARE(floor()->card(QStringLiteral("Bàn 1"))->overdueText(), QString());
    const QString session = dbText(QStringLiteral("SELECT id FROM ban_sessions WHERE store_id = $1 AND status = 'open'"));
    // From here on nothing of the table changes: nobody hears its line poll again.
    int heard = 0;
    // The subscription is a local so that it stays in force until the slot ends. `heard` is
    // declared before it and therefore outlives it, which the captured reference needs.
    ProviderSubscription lines = m_shop.device->container().listen(
        sessionItemsProvider(session),
        [&heard](const AsyncValue<QList<BanSessionItemModel>> &, const AsyncValue<QList<BanSessionItemModel>> &) { ++heard; });
    // Three minutes pass.
    m_clock.shift = 181s;
    QTRY_COMPARE_WITH_TIMEOUT(floor()->card(QStringLiteral("Bàn 1"))->overdueText(), QStringLiteral("⚠ 1 món chưa gửi bếp"), kWait);
    // Still zero after the warning has shown: the card worked it out from the passing of time and
    // not from a fresh delivery of the table's lines.
    QCOMPARE(heard, 0);
    QVERIFY(m_day.keep(QStringLiteral("e2e_waiter_day_6_unsent_warning")));
}

// The waiter's role lists the till among its modules, but the shell keeps waiters at the tables:
// the home screen shows no tile the sidebar would not open.
void TestE2eWaiterDay::everyHomeTileLeadsSomewhere() {
    STEP_AFTER(m_steps, aQuietTableWarnsOfTheDishNobodySent);
    const QStringList tiles = m_day.homeTiles();
    QVERIFY2(tiles.contains(QStringLiteral("table")) && tiles.contains(QStringLiteral("kitchen")), qPrintable(tiles.join(QLatin1Char(','))));
    // "pos" was put into the module list in initTestCase, so its absence here comes from the
    // waiter's role and not from the store's settings.
    QVERIFY2(!tiles.contains(QStringLiteral("pos")), qPrintable(tiles.join(QLatin1Char(','))));
    QVERIFY(m_day.keep(QStringLiteral("e2e_waiter_day_7_home")));
    // Returns the tiles that failed to open anything, so an empty list is the pass and a failure
    // names the culprits.
    const QStringList nowhere = m_day.tilesThatLeadNowhere(QStringLiteral("e2e_waiter_day_8_tile"));
    QVERIFY2(nowhere.isEmpty(), qPrintable(nowhere.join(QLatin1Char('|'))));
}

MELVORA_BACKEND_WIDGET_TEST_MAIN(TestE2eWaiterDay)
#include "test_e2e_waiter_day.moc"
