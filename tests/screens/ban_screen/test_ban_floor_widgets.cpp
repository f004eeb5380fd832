// The floor's widgets over a scripted back end on the test clock: a poll that answers what was
// there redraws no card and no panel row, a changed table redraws its own card and row alone,
// the QR ring pulses only while a table has requests, the QR badge opens a review for one
// request and the queue otherwise, and the option panel's line edits keep the order and sums of
// a session line.
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QUrlQuery>
#include <QtTest>

#include "core/providers/ban_lookup_providers.h"
#include "core/providers/container/provider_container.h"
#include "core/providers/session_provider.h"
#include "modules/qr_order/widgets/qr_staff_queue.h"
#include "platform/app_lifecycle.h"
#include "screens/ban_screen/ban_providers.h"
#include "screens/ban_screen/ban_screen.h"
#include "screens/ban_screen/table_session_sheet.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/cart_animation_helper.h"
#include "shared/widgets/clock_spinner.h"
#include "shared/widgets/css_colour.h"
#include "shared/widgets/material_icon_view.h"
#include "core/theme/palette.h"
#include "shared/widgets/network_image.h"
#include "shared/widgets/scale_down_box.h"
#include "shared/widgets/snack_bar.h"
#include "tests/shared/widget_taps.h"
#include "tests/support/widgets/save_screen.h"
#include "tests/support/session/session_test_support.h"

using namespace sessiontest;
using namespace std::chrono_literals;

namespace {

// Three tables of one zone; "Bàn 1" and "Bàn 2" are served.
struct Floor {
    // Each table the tests add names zone z1, and its store_id s1 matches the session init()
    // saves. A test that needs another zone appends to this array before the screen asks again.
    QJsonArray zones{QJsonObject{{"id", "z1"}, {"store_id", "s1"}, {"name", "Trong nhà"}, {"sort_order", 0}, {"is_active", true}}};
    QJsonArray tables;
    QJsonArray sessions;
    // Keyed by session id, as the handler in init() looks them up. A session with no entry here is
    // answered with an empty array, because value() gives a default for a missing key.
    QHash<QString, QJsonArray> lines;
    // Builds tables t1 to t3 named "Bàn 1" to "Bàn 3", then opens sessions s1 on t1 and s2 on t2
    // with one line each. Table t3 stays free, so a test has a card that should not change when
    // the served ones do.
    Floor() {
        for (int t = 1; t <= 3; ++t)
            tables << QJsonObject{{"id", QStringLiteral("t%1").arg(t)}, {"zone_id", "z1"},  {"store_id", "s1"}, {"name", QStringLiteral("Bàn %1").arg(t)},
                                  {"capacity", 4},                      {"sort_order", t}, {"is_active", true}};
        for (int t = 1; t <= 2; ++t) {
            const QString id = QStringLiteral("s%1").arg(t);
            sessions << QJsonObject{{"id", id},         {"table_id", QStringLiteral("t%1").arg(t)}, {"store_id", "s1"}, {"status", "open"},
                                    {"guest_count", 2}, {"opened_at", "2026-01-05T02:30:00Z"}};
            lines.insert(id, QJsonArray{line(id, 1)});
        }
    }
    // The number changes nothing but the id, such as "s1-l2", so two lines of one session add up
    // to 70 000. The status "chua_gui" together with the time 02:59 is what makes a card warn from
    // 03:02 on; tests that want another status or dish overwrite the keys of the returned object.
    static QJsonObject line(const QString &session, int n) {
        return QJsonObject{{"id", session + QStringLiteral("-l%1").arg(n)},
                           {"session_id", session},
                           {"product_id", "p1"},
                           {"product_name", "Phở bò"},
                           {"unit_price", 35000},
                           {"quantity", 1},
                           {"kitchen_status", "chua_gui"},
                           {"added_by", "Lan"},
                           {"added_at", "2026-01-05T02:59:00Z"}};
    }
};

// Reads the value out of a query filter: session_id=eq.s1 gives "s1". A missing column or another
// operator gives an empty string, which matches no session in the floor's lines and so leads to an
// empty answer.
QString eqValue(const HttpRequest &r, const QString &column) {
    const QString v = QUrlQuery(r.url).queryItemValue(column, QUrl::FullyDecoded);
    return v.startsWith(QLatin1String("eq.")) ? v.mid(3) : QString();
}

QrRequestModel request(const QString &id) {
    QrRequestModel r;
    r.id = id;
    r.tableName = QStringLiteral("Bàn 1");
    return r;
}

// The product id "p" is the one option() writes into its rows, so the line and its options belong
// together. The line starts without modifiers, and the tests count on that when they check how
// many there are.
AddItemsSheet::DraftLine dish(qint64 price, int qty) {
    AddItemsSheet::DraftLine d;
    d.productId = QStringLiteral("p");
    d.productName = QStringLiteral("Trà sữa");
    d.basePrice = Decimal::ofWhole(price);
    d.quantity = Decimal(qty);
    return d;
}

// The id serves as the shown name too. Every row shares the group "Size", so several rows of one
// group can be chosen together in the tests.
QJsonObject option(const QString &id, qint64 adjust) {
    return QJsonObject{{"id", id}, {"product_id", "p"}, {"group_name", "Size"}, {"name", id}, {"price_adjust", double(adjust)}};
}

}  // namespace

// Each test gets its own back end, floor data and screen from init(). Tests drive the screen by
// changing m_floor and moving the test clock with tick(), then compare texts, layout counts or
// pixels. The QTRY and qWaitFor calls wait in real time and leave the test clock where it is
// unless their condition ticks it.
class TestBanFloorWidgets : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls init() before and cleanup() after each test function, and again for each row
    // of a _data function, so no row sees what an earlier one changed.
    void init();
    void cleanup();
    void anUnchangedPollRedrawsNothing();
    void aCardsTextKeepsTheHalvesOfItsSizes();
    void aSmallCardShrinksItsPillAndBottomBlockWhole();
    void aCardTurningFreeAndServedAgainLooksAsOneBuiltSo();
    void oneTablesLinesRedrawItsCardAndRowAlone();
    void aQuietTableWarnsOfItsUnsentLineAndRedrawsNothingElse();
    void aCardTurnsOverdueOnTimeWithNoLineRead();
    void aQuietSessionSheetWarnsOfItsUnsentLine();
    void aGuestsToppingShowsThePortionsOfTheWholeLine();
    void aSessionOpenedOnAFreeTableRepaintsItsCardAndNewRowAlone_data();
    void aSessionOpenedOnAFreeTableRepaintsItsCardAndNewRowAlone();
    void theQrRingPulsesOnlyWhileActive();
    void cardsAreBuiltAsTheyScrollIntoView();
    void noLinesAreReadWhileTheWindowIsInTheBackground_data();
    void noLinesAreReadWhileTheWindowIsInTheBackground();
    void aLongPressedZoneChipIsLiftedWhileDragged();
    void theQrBadgeOpensAReviewForOneRequest_data();
    void theQrBadgeOpensAReviewForOneRequest();
    void optionsKeepTheRowsOrderAndToppingsTheirPortions();
    void outOfStock_data();
    void outOfStock();
    void theDraftExampleSumsToWholeDong();
    void theProductTileFollowsItsDraft_data();
    void theProductTileFollowsItsDraft();
    void aTappedDishFliesAndPulsesTheConfirmButton();
    void theSheetOpensAt85AndDragsBetween50And95();
    void theMenuLoadsUnderTheProgressIndicator();
    void aRunningMoveHoldsThePickerAndAFailureSaysSo();
    void anOccupiedTileMarksItsSecondLineAndCornerByMode_data();
    void anOccupiedTileMarksItsSecondLineAndCornerByMode();
    void aNewStoreIsReadAtOnce();

private:
    // The add-items sheet of session s1 over the floor at `width` × 800, its menu and options in.
    AddItemsSheet *openAddItems(int width);
    // The session sheet "Bàn 1" opens when its card is tapped, its lines in.
    TableSessionSheet *openBan1();
    // The transfer or merge picker the session sheet's action opens, its tables read.
    TransferTableSheet *openPicker(TableSessionSheet *session, const QString &action);
    // Moves the test clock, then runs four rounds of posted and pending events. One round is not
    // enough, since handling a timer or a reply can queue more work, such as the next read or a
    // layout. With 0ms it drains what is queued and lets no further poll fall due.
    void tick(std::chrono::milliseconds by) {
        m_env->clock.get().advance(by);
        for (int i = 0; i < 4; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }
    // A snapshot of how often each built card was laid out, keyed by table name. Tests take one
    // before and one after a change: equal numbers mean the card was left alone, one more means a
    // single redraw. A card that is not built is missing from the hash and reads as 0.
    QHash<QString, int> cardPasses() const {
        QHash<QString, int> out;
        for (const TableCard *c : m_screen->cards()) out.insert(c->inputs().table.name, c->layoutPasses());
        return out;
    }
    // The same snapshot for the panel, keyed by session id and not by table name, because a row
    // stands for an open session.
    QHash<QString, int> rowPasses() const {
        QHash<QString, int> out;
        for (const ActiveTableRow *r : m_screen->panel()->rows()) out.insert(r->session().id, r->layoutPasses());
        return out;
    }

    // Holds the clock, the back end and the provider container that the screen and sheets are
    // built on. It is declared first so that it is destroyed last, and cleanup() keeps the same
    // order.
    std::unique_ptr<Env> m_env;
    // The handlers in init() read this at the moment of each request, so a change made here shows
    // in the next poll and needs no new script.
    Floor m_floor;
    std::unique_ptr<BanScreen> m_screen;
    std::unique_ptr<QWidget> m_host;  // a window of its own width for the add-items sheet
};

// Scripts the back end first and creates the screen last, so the screen's first reads already find
// their answers. The test starts once both panel rows and the first card's total are in, which
// means that tables, sessions and lines have all arrived.
void TestBanFloorWidgets::init() {
    m_env = std::make_unique<Env>();
    m_floor = Floor();
    // The store must be saved before the screen is built, because the floor reads the store's
    // zones and tables as it starts.
    m_env->saveStoreSession(QStringLiteral("s1"));
    ScriptedHttpClient &http = *m_env->backend;
    http.on(kRest + "ban_zones", [this](const HttpRequest &) { return jsonResponse(200, m_floor.zones); });
    http.on(kRest + "ban_dining_tables", [this](const HttpRequest &) { return jsonResponse(200, m_floor.tables); });
    http.on(kRest + "ban_sessions", [this](const HttpRequest &) { return jsonResponse(200, m_floor.sessions); });
    // Lines are asked for one session at a time, so the answer is picked by the request's
    // session_id filter. This lets a test change the lines of "Bàn 2" while "Bàn 1" keeps getting
    // the same answer.
    http.on(kRest + "ban_session_items",
            [this](const HttpRequest &r) { return jsonResponse(200, m_floor.lines.value(eqValue(r, QStringLiteral("session_id")))); });
    // The add-items sheet's menu and options.
    http.onJson(kRest + "products", 200,
                QJsonArray{QJsonObject{{"id", "p-ts"},
                                       {"name", "Trà sữa"},
                                       {"sku", "TS01"},
                                       {"sell_price", 30000},
                                       {"category", "Đồ uống"},
                                       {"is_active", true},
                                       {"image_url", "http://127.0.0.1:9/tra-sua.png"}},
                           QJsonObject{{"id", "p-bf"}, {"name", "Bánh flan"}, {"sell_price", 15000}, {"category", "Tráng miệng"}, {"is_active", true}}});
    // The tea alone has an option, "Size L" at +5 000. It gives the price 35 000 in the tile
    // tests, and the flan stays a dish without options.
    http.onJson(kRest + "product_modifiers", 200,
                QJsonArray{QJsonObject{{"id", "size-l"}, {"product_id", "p-ts"}, {"group_name", "Size"}, {"name", "Size L"}, {"price_adjust", 5000}}});
    http.onJson(kRest + "product_topping_links", 200, QJsonArray{});
    m_screen = std::make_unique<BanScreen>(m_env->container.get());
    // The size matters to several tests: it decides how many cards fit in view, and the height of
    // 800 is what the picker's share is taken from, 0.75 × 800 = 600.
    m_screen->resize(1280, 800);
    m_screen->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_screen.get()));
    // The first reads depend on each other, since lines can be asked for only when the sessions
    // are known. Twenty empty ticks carry that chain along while the test clock stays at its
    // start, so later waits can be counted from there.
    for (int i = 0; i < 20; ++i) tick(0ms);
    QTRY_COMPARE(m_screen->panel()->rows().size(), 2);
    // One line of 1 × 35 000. Waiting for this text and not just for the card makes sure the lines
    // are in before a test takes its first snapshot.
    QTRY_COMPARE(m_screen->card(QStringLiteral("Bàn 1"))->totalText(), QStringLiteral("35.000 đ"));
}

// Takes things down from the outside in: open sheets, their host window, the screen, objects
// waiting for deletion, and at last the environment. The widgets are built on the container inside
// Env, so Env has to go after them.
void TestBanFloorWidgets::cleanup() {
    // The lifecycle source is set through a static function and would outlast this test's objects.
    // The empty source takes back a paused or hidden state, which would otherwise stop the line
    // polls of the tests that follow.
    AppLifecycle::setSourceForTests({});
    if (m_host)
        for (BottomSheetHost *h : BottomSheetHost::openHosts(m_host.get())) h->dismiss();
    m_host.reset();
    for (BottomSheetHost *h : BottomSheetHost::openHosts(m_screen.get())) h->dismiss();
    m_screen.reset();
    // Objects handed to deleteLater() are destroyed by this call. It has to come before Env is
    // reset, so that their destructors still run while the container exists.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_env.reset();
}

// At "vua" an occupied card's name is 18.5 px, its line of guests and dishes 11.5, its total
// 15.5 and the waiter line 1.5 under the info line: sizes between whole pixels, not rounded.
void TestBanFloorWidgets::aCardsTextKeepsTheHalvesOfItsSizes() {
    // The sizes checked below hold for "vua" alone. If the default card size changed, this line
    // would fail first and name the cause.
    QCOMPARE(m_screen->cardSize(), QStringLiteral("vua"));
    TableCard *card = m_screen->card(QStringLiteral("Bàn 1"));
    QVERIFY(card);
    // Gives a label's font size in pixels with its fraction. QFont stores pixel sizes as whole
    // numbers, so a size like 18.5 has to be set in points, and pixelSize() is then -1. The points
    // are turned back with dpi ÷ 72: at 96 dpi, 13.875 pt gives 18.5 px. A missing label gives -1
    // and fails the comparison.
    const auto px = [card](const char *name) {
        const QLabel *l = card->findChild<QLabel *>(QLatin1String(name));
        if (!l) return -1.0;
        const QFont f = l->font();
        return f.pixelSize() > 0 ? double(f.pixelSize()) : f.pointSizeF() * l->logicalDpiY() / 72.0;
    };
    // The tolerance covers the conversion from points. A size rounded to 18 or 19 would be off by
    // 0.5 and fail.
    QVERIFY2(std::abs(px("tableCardName") - 18.5) < 0.01, qPrintable(QString::number(px("tableCardName"))));
    QVERIFY2(std::abs(px("tableCardInfo") - 11.5) < 0.01, qPrintable(QString::number(px("tableCardInfo"))));
    QVERIFY2(std::abs(px("tableCardTotal") - 15.5) < 0.01, qPrintable(QString::number(px("tableCardTotal"))));
    // 10.0 is the info line's 11.5 less the 1.5 named above.
    QVERIFY2(std::abs(px("tableCardWaiters") - 10.0) < 0.01, qPrintable(QString::number(px("tableCardWaiters"))));
    QVERIFY(!saveScreen(m_screen.get(), QStringLiteral("ban_floor_card_sizes")).isEmpty());
}

// A card too small for what it shows draws the pill and the bottom block smaller, each as a
// whole, the long name whole with them; with room they stand at their own sizes again.
void TestBanFloorWidgets::aSmallCardShrinksItsPillAndBottomBlockWhole() {
    // The inputs are copied from the live card, so the table and session are ones the back end
    // knows and the new card can read its lines. Name and size are then changed to make the
    // content too big.
    TableCard::Inputs inputs = m_screen->card(QStringLiteral("Bàn 1"))->inputs();
    inputs.table.name = QStringLiteral("Bàn VIP sân thượng 12");
    inputs.cardSize = QStringLiteral("nho");
    QWidget window;
    // The card belongs to the window on the stack and is destroyed with it when the test returns,
    // while the container is still there.
    auto *card = new TableCard(m_env->container.get(), inputs, &window);
    card->setGeometry(0, 0, 96, 84);
    window.resize(96, 84);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    for (int i = 0; i < 4; ++i) tick(0ms);
    QTRY_COMPARE(card->totalText(), QStringLiteral("35.000 đ"));
    // Both boxes are found by object name. A renamed box gives null, which the check below reports
    // before anything is read through the pointer.
    auto *pill = card->findChild<ScaleDownBox *>(QStringLiteral("tableCardStatusBox"));
    auto *block = card->findChild<ScaleDownBox *>(QStringLiteral("tableCardBlock"));
    QVERIFY(pill && block);
    auto *name = card->findChild<QLabel *>(QStringLiteral("tableCardName"));
    QCOMPARE(name->text(), inputs.table.name);
    // The long name is fitted by scaling the block, not by cutting the text. That is why the name
    // label must still have the full width of its size hint while the scale is below 1.
    QVERIFY2(block->scale() < 1.0, qPrintable(QString::number(block->scale())));
    QCOMPARE(name->width(), name->sizeHint().width());  // the whole name, drawn smaller
    QVERIFY2(pill->scale() < 1.0, qPrintable(QString::number(pill->scale())));
    QVERIFY(!saveScreen(&window, QStringLiteral("ban_floor_small_card_shrunk")).isEmpty());

    card->setGeometry(0, 0, 260, 180);
    window.resize(260, 180);
    tick(0ms);
    // With room to spare the scale stops at 1.0, although 260 × 180 would allow more: the boxes
    // shrink their content but do not enlarge it.
    QCOMPARE(block->scale(), 1.0);
    QCOMPARE(pill->scale(), 1.0);
    QVERIFY(!saveScreen(&window, QStringLiteral("ban_floor_small_card_room")).isEmpty());
}

// First lets every poll bring back the same data and expects silence, then changes one session and
// expects exactly one announcement. The second half shows that the first was quiet because nothing
// changed, not because the listeners were dead.
void TestBanFloorWidgets::anUnchangedPollRedrawsNothing() {
    const QHash<QString, int> cards = cardPasses();
    const QHash<QString, int> rows = rowPasses();
    const qsizetype requests = m_env->backend->requests.size();
    // Nobody hears a poll that brought back what was there.
    int heard = 0;
    // The three listeners share one counter, so heard == 0 covers the lines of s1, the sessions
    // and the tables together.
    ProviderSubscription lines = m_env->container.get().listen(
        sessionItemsProvider(QStringLiteral("s1")),
        [&heard](const AsyncValue<QList<BanSessionItemModel>> &, const AsyncValue<QList<BanSessionItemModel>> &) { ++heard; });
    ProviderSubscription sessions = m_env->container.get().listen(
        activeSessionsProvider,
        [&heard](const AsyncValue<QMap<QString, BanSessionModel>> &, const AsyncValue<QMap<QString, BanSessionModel>> &) { ++heard; });
    ProviderSubscription tables = m_env->container.get().listen(
        allBanTablesProvider, [&heard](const AsyncValue<QList<BanTableModel>> &, const AsyncValue<QList<BanTableModel>> &) { ++heard; });
    // Every loop polls at least once: lines 5 s, sessions 8 s, tables 12 s, zones 15 s.
    tick(8s);
    // The second step brings the clock to 16 s, past the longest interval of 15 s, so the zones
    // have been read again too.
    tick(8s);
    // One read each of zones, tables and sessions and one of lines for each of the two open tables
    // make five, and the check asks for more than that. Without it the test would pass even if no
    // poll had run.
    QVERIFY(m_env->backend->requests.size() > requests + 5);
    QCOMPARE(heard, 0);
    // A changed answer is heard at once.
    QJsonObject first = m_floor.sessions[0].toObject();
    // toObject() returns a copy, so the changed object has to be put back into the array for the
    // next poll to see it.
    first.insert(QStringLiteral("guest_count"), 5);
    m_floor.sessions[0] = first;
    tick(8s);
    // The change reaches the sessions listener once. The lines and tables were read in the same
    // step and stay silent, or the count would be higher.
    QCOMPARE(heard, 1);
    // The text joins two sources: the guests come from the session just changed, the dish count
    // from the lines, which are as before.
    QTRY_COMPARE(m_screen->card(QStringLiteral("Bàn 1"))->infoText(), QStringLiteral("5 khách • 1 món"));
    QCOMPARE(cardPasses().value(QStringLiteral("Bàn 2")), cards.value(QStringLiteral("Bàn 2")));
    QCOMPARE(cardPasses().value(QStringLiteral("Bàn 3")), cards.value(QStringLiteral("Bàn 3")));
    QCOMPARE(rowPasses().value(QStringLiteral("s2")), rows.value(QStringLiteral("s2")));
    // Still one card for each table since the start: the changed card was updated in place and not
    // replaced by a new one.
    QCOMPARE(m_screen->cardsBuilt(), 3);
}

// Two changes in a row: a line added to "Bàn 2", then its session gone. The layout counts of "Bàn
// 1" are compared with the snapshot taken at the very start, so its row must stay untouched
// through both.
void TestBanFloorWidgets::oneTablesLinesRedrawItsCardAndRowAlone() {
    const QHash<QString, int> cards = cardPasses();
    const QHash<QString, int> rows = rowPasses();
    QJsonArray more = m_floor.lines.value(QStringLiteral("s2"));
    more << Floor::line(QStringLiteral("s2"), 2);
    // value() handed out a copy, so the longer array is stored back under the session's id.
    m_floor.lines.insert(QStringLiteral("s2"), more);
    // Six seconds pass the 5 s line interval but not the 8 s of the sessions, so the line poll
    // alone can bring the change.
    tick(6s);
    QTRY_COMPARE(m_screen->card(QStringLiteral("Bàn 2"))->totalText(), QStringLiteral("70.000 đ"));
    QCOMPARE(m_screen->card(QStringLiteral("Bàn 2"))->infoText(), QStringLiteral("2 khách • 2 món"));
    const QHash<QString, int> cardsAfter = cardPasses();
    QCOMPARE(cardsAfter.value(QStringLiteral("Bàn 1")), cards.value(QStringLiteral("Bàn 1")));
    QCOMPARE(cardsAfter.value(QStringLiteral("Bàn 3")), cards.value(QStringLiteral("Bàn 3")));
    // Exactly one more: the new total and the new dish count arrive in one layout, not in one
    // each.
    QCOMPARE(cardsAfter.value(QStringLiteral("Bàn 2")), cards.value(QStringLiteral("Bàn 2")) + 1);
    const QHash<QString, int> rowsAfter = rowPasses();
    QCOMPARE(rowsAfter.value(QStringLiteral("s1")), rows.value(QStringLiteral("s1")));
    QCOMPARE(rowsAfter.value(QStringLiteral("s2")), rows.value(QStringLiteral("s2")) + 1);
    QVERIFY(m_screen->panel()->rowTexts().last().contains(QStringLiteral("2 khách • 2 món | 70.000 đ")));
    // A table closed elsewhere leaves the panel; the other row stays as drawn.
    m_floor.sessions.removeAt(1);
    tick(8s);
    QTRY_COMPARE(m_screen->panel()->rows().size(), 1);
    QCOMPARE(m_screen->panel()->countText(QStringLiteral("Đang phục vụ")), QStringLiteral("1 bàn"));
    QCOMPARE(rowPasses().value(QStringLiteral("s1")), rows.value(QStringLiteral("s1")));
    // The table itself is still there, so its card remains and turns free, while the panel row,
    // which stood for the session, is gone.
    QTRY_COMPARE(m_screen->card(QStringLiteral("Bàn 2"))->statusText(), QStringLiteral("○ Trống"));
}

// A card that turns free and then served again, or changes size on the way, draws exactly what
// a card built in that state draws: its parts' colours and sizes follow every change.
void TestBanFloorWidgets::aCardTurningFreeAndServedAgainLooksAsOneBuiltSo() {
    // A table is free when its inputs carry no session, so resetting the optional is enough to
    // make the free variants. The four inputs differ in occupancy and size and in nothing else.
    const TableCard::Inputs served = m_screen->card(QStringLiteral("Bàn 1"))->inputs();
    TableCard::Inputs free = served;
    free.session.reset();
    TableCard::Inputs small = served;
    small.cardSize = QStringLiteral("nho");
    TableCard::Inputs smallFree = small;
    smallFree.session.reset();
    QWidget window;
    // Wide enough for two cards of 260 side by side, the changing one at x = 0 and the freshly
    // built one at x = 270.
    window.resize(540, 180);
    auto *changing = new TableCard(m_env->container.get(), served, &window);
    changing->setGeometry(0, 0, 260, 180);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    for (int i = 0; i < 4; ++i) tick(0ms);
    QTRY_COMPARE(changing->totalText(), QStringLiteral("35.000 đ"));
    // Applies the inputs to the long-lived card and builds a second one from the same inputs at
    // the same size. The texts are compared first, since they give a clearer message, then the
    // pixels, which also catch a colour or font size left over from an earlier state.
    const auto looksAsBuilt = [&](const TableCard::Inputs &inputs, const char *state) {
        changing->setInputs(inputs);
        auto *built = new TableCard(m_env->container.get(), inputs, &window);
        built->setGeometry(270, 0, 260, 180);
        built->show();
        // The fresh card starts with nothing read. The two steps of the clock give it time to get
        // its session's lines before the two are compared.
        tick(1s);
        tick(1s);
        QCOMPARE(changing->statusText(), built->statusText());
        QCOMPARE(changing->totalText(), built->totalText());
        const QImage a = changing->grab().toImage(), b = built->grab().toImage();
        QVERIFY2(a == b, state);
        QVERIFY(!saveScreen(&window, QStringLiteral("ban_floor_card_as_built_%1").arg(QLatin1String(state))).isEmpty());
        // Removed so that the next state's card has the place to itself. When a check above fails
        // the lambda returns early, and the window then deletes the card as its parent.
        delete built;
    };
    looksAsBuilt(free, "free");
    // A failed check inside the lambda returns from the lambda and not from the test, so the test
    // has to ask for itself and stop here.
    if (QTest::currentTestFailed()) return;
    QCOMPARE(changing->statusText(), QStringLiteral("○ Trống"));
    looksAsBuilt(served, "served");
    if (QTest::currentTestFailed()) return;
    QCOMPARE(changing->statusText(), QStringLiteral("● Có khách"));
    // Size and occupancy change in the same step here, from a served card at the normal size to a
    // small free one.
    looksAsBuilt(smallFree, "small_free");
    if (QTest::currentTestFailed()) return;
    looksAsBuilt(small, "small_served");
    if (QTest::currentTestFailed()) return;
    looksAsBuilt(served, "served_again");
}

void TestBanFloorWidgets::aSessionOpenedOnAFreeTableRepaintsItsCardAndNewRowAlone_data() {
    QTest::addColumn<int>("moreServed");
    QTest::addColumn<bool>("inView");
    // The new card and row land in view, or below the fold of a floor and a panel taller than
    // the window.
    QTest::newRow("in view") << 0 << true;
    // With 16 more served tables, 18 rows and 18 cards come before the new ones. At four cards a
    // row "Bàn 3" then stands in the fifth row, and its panel row is the 19th.
    QTest::newRow("below the fold") << 16 << false;
}

// Counts, per card and per panel row, the paints of it and its children and the moves and
// resizes of the row itself.
class RedrawSpy : public QObject {
public:
    // The widget pointers serve as keys and are not followed, and a widget that was never counted
    // reads as 0.
    QHash<const QWidget *, int> paints, moved;
    // Installed on the application object, the filter sees the events of all widgets before they
    // are delivered. It returns false on each path, so counting does not change what the widgets
    // receive.
    bool eventFilter(QObject *o, QEvent *e) override {
        const bool paint = e->type() == QEvent::Paint;
        if (!paint && e->type() != QEvent::Move && e->type() != QEvent::Resize) return false;
        // Climbs from the receiver to the nearest card or row, so the repaint of a label deep
        // inside counts for the card that holds it. The climb ends at the first match, and widgets
        // outside cards and rows reach the top uncounted.
        for (QObject *w = o; w; w = w->parent())
            if (qobject_cast<TableCard *>(w) || qobject_cast<ActiveTableRow *>(w)) {
                // A paint counts wherever it happens inside, but a move or resize counts only when
                // the card or row is itself the receiver. Children being placed inside a card is
                // ordinary layout and does not mean that the card moved.
                if (paint) ++paints[static_cast<QWidget *>(w)];
                else if (w == o) ++moved[static_cast<QWidget *>(w)];
                break;
            }
        return false;
    }
};

// The lines of both served tables were added at 02:59 and the floor opened at 03:00: every poll
// answers what was there, yet each card warns once its line is three minutes old, and only the
// cards whose count of overdue lines changed are drawn again.
void TestBanFloorWidgets::aQuietTableWarnsOfItsUnsentLineAndRedrawsNothingElse() {
    // The counter must stay at 0 to the end. It shows that the warning comes from time passing
    // over known lines and not from a new answer.
    int heard = 0;
    ProviderSubscription lines = m_env->container.get().listen(
        sessionItemsProvider(QStringLiteral("s1")),
        [&heard](const AsyncValue<QList<BanSessionItemModel>> &, const AsyncValue<QList<BanSessionItemModel>> &) { ++heard; });
    const QHash<QString, int> cards = cardPasses();
    // Kept behind a pointer so that a spy with empty counts can take its place after the warning
    // has been drawn.
    auto spy = std::make_unique<RedrawSpy>();
    qApp->installEventFilter(spy.get());
    // Until 03:01:55 the line is younger than three minutes: nothing is drawn again.
    const QDateTime due(QDate(2026, 1, 5), QTime(3, 2), Qt::UTC);
    // Makes sure that more than a minute lies ahead, or the loop below might not run and the quiet
    // stretch would prove nothing.
    QVERIFY(Clock::now() < due.addSecs(-60));
    while (Clock::now().addSecs(5) < due) tick(5s);
    // The loop stops at 03:01:55, because five seconds more would no longer be before 03:02:00.
    // The line is then 2 min 55 s old.
    QCOMPARE(m_screen->card(QStringLiteral("Bàn 1"))->overdueText(), QString());
    QCOMPARE(cardPasses(), cards);
    // Layout counts alone could miss a plain repaint, so the spy also has to have seen no paint on
    // a card or its children.
    for (const TableCard *c : m_screen->cards()) QVERIFY2(!spy->paints.value(c), qPrintable(c->inputs().table.name));
    // Two polls more, still the same answers: both served tables warn.
    tick(5s);
    tick(5s);
    QVERIFY(Clock::now() >= due);
    QCOMPARE(heard, 0);
    QCOMPARE(m_screen->card(QStringLiteral("Bàn 1"))->overdueText(), QStringLiteral("⚠ 1 món chưa gửi bếp"));
    QCOMPARE(m_screen->card(QStringLiteral("Bàn 2"))->overdueText(), QStringLiteral("⚠ 1 món chưa gửi bếp"));
    // Each served card is laid out once for the warning. "Bàn 3" has no line that could grow old
    // and keeps its count.
    QCOMPARE(cardPasses().value(QStringLiteral("Bàn 1")), cards.value(QStringLiteral("Bàn 1")) + 1);
    QCOMPARE(cardPasses().value(QStringLiteral("Bàn 2")), cards.value(QStringLiteral("Bàn 2")) + 1);
    QCOMPARE(cardPasses().value(QStringLiteral("Bàn 3")), cards.value(QStringLiteral("Bàn 3")));
    QVERIFY(!saveScreen(m_screen.get(), QStringLiteral("ban_floor_quiet_table_warns")).isEmpty());
    // The warning stands; the answers that follow draw nothing.
    qApp->removeEventFilter(spy.get());
    // The paints of the warning itself are in the old spy's counts. A new one starts from zero, so
    // whatever it counts was drawn after the warning.
    spy = std::make_unique<RedrawSpy>();
    qApp->installEventFilter(spy.get());
    const QHash<QString, int> warned = cardPasses();
    // Thirty seconds, six turns of the line poll.
    for (int i = 0; i < 6; ++i) tick(5s);
    qApp->removeEventFilter(spy.get());
    QCOMPARE(heard, 0);
    QCOMPARE(cardPasses(), warned);
    for (const TableCard *c : m_screen->cards()) QVERIFY2(!spy->paints.value(c), qPrintable(c->inputs().table.name));
    QCOMPARE(m_screen->card(QStringLiteral("Bàn 1"))->overdueText(), QStringLiteral("⚠ 1 món chưa gửi bếp"));
}

// The warning comes from the card's own timer at the moment the line is three minutes old, not
// from a poll: here none reads the lines at all (the window went to the background at 03:01:30).
void TestBanFloorWidgets::aCardTurnsOverdueOnTimeWithNoLineRead() {
    // Counts the line reads of both sessions together by the end of the path, whatever the filter.
    // std::as_const keeps the range-for from detaching the shared request list.
    const auto lineReads = [this] {
        int n = 0;
        for (const HttpRequest &r : std::as_const(m_env->backend->requests))
            n += r.url.path().endsWith(QLatin1String("/ban_session_items")) ? 1 : 0;
        return n;
    };
    // Three minutes after 02:59, the time the floor's lines carry.
    const QDateTime due(QDate(2026, 1, 5), QTime(3, 2), Qt::UTC);
    while (Clock::now().addSecs(30) < due) tick(5s);
    // Shared ownership, because the installed source may still be called after this function has
    // returned and before cleanup() takes it back. A reference to a local would be dead by then.
    auto now = std::make_shared<AppLifecycleState>(AppLifecycleState::Paused);
    AppLifecycle::setSourceForTests([now] { return *now; });
    tick(6s);  // a read already under way ends
    const int reads = lineReads();
    const QHash<QString, int> cards = cardPasses();
    // Sets the clock to the last millisecond before the limit. Together with the single
    // millisecond that follows, it pins the moment exactly: nothing at 03:01:59.999, the warning
    // at 03:02:00.000.
    m_env->clock.get().setNow(due.addMSecs(-1));
    tick(0ms);
    QCOMPARE(m_screen->card(QStringLiteral("Bàn 1"))->overdueText(), QString());
    QCOMPARE(cardPasses(), cards);
    // Three minutes to the millisecond already count as overdue, so the limit itself belongs to
    // the warning.
    tick(1ms);
    QCOMPARE(m_screen->card(QStringLiteral("Bàn 1"))->overdueText(), QStringLiteral("⚠ 1 món chưa gửi bếp"));
    QCOMPARE(m_screen->card(QStringLiteral("Bàn 2"))->overdueText(), QStringLiteral("⚠ 1 món chưa gửi bếp"));
    QCOMPARE(cardPasses().value(QStringLiteral("Bàn 1")), cards.value(QStringLiteral("Bàn 1")) + 1);
    QCOMPARE(cardPasses().value(QStringLiteral("Bàn 3")), cards.value(QStringLiteral("Bàn 3")));
    // Once warned, the card waits for nothing more: a minute on, it is not drawn again.
    for (int i = 0; i < 12; ++i) tick(5s);
    QCOMPARE(cardPasses().value(QStringLiteral("Bàn 1")), cards.value(QStringLiteral("Bàn 1")) + 1);
    // The number of reads is unchanged since the window was paused, so no answer from the back end
    // can have set off the warning.
    QCOMPARE(lineReads(), reads);
    QVERIFY(!saveScreen(m_screen.get(), QStringLiteral("ban_floor_overdue_on_time")).isEmpty());
}

// Taps the card and waits up to five real seconds for a session sheet with lines in it. Callers
// check for null, which they get when the card is missing or the last open sheet is of another
// kind.
TableSessionSheet *TestBanFloorWidgets::openBan1() {
    TableCard *card = m_screen->card(QStringLiteral("Bàn 1"));
    if (!card) return nullptr;
    tap(card);
    TableSessionSheet *sheet = nullptr;
    QTest::qWaitFor(
        [&] {
            // The test clock stands still while qWaitFor waits, so the condition has to move it,
            // or timers and animations in the sheet would not run.
            tick(50ms);
            const QList<BottomSheetHost *> hosts = BottomSheetHost::openHosts(m_screen.get());
            // The sheet opened last is at the end of the list. The cast gives null for another
            // kind of content, so the wait goes on instead of taking the wrong sheet.
            sheet = hosts.isEmpty() ? nullptr : qobject_cast<TableSessionSheet *>(hosts.last()->content());
            return sheet && !sheet->displayLines().lines.isEmpty();
        },
        5000);
    tick(400ms);  // the sheet slides up
    return sheet;
}

// The action is the button's full label, such as "🔗 Gộp bàn". Unlike openBan1(), it hands back the
// sheet only when it has loaded, so a caller with a non-null picker can use its tiles at once.
TransferTableSheet *TestBanFloorWidgets::openPicker(TableSessionSheet *session, const QString &action) {
    tap(session->actionButton(action));
    TransferTableSheet *picker = nullptr;
    QTest::qWaitFor(
        [&] {
            tick(50ms);
            const QList<BottomSheetHost *> hosts = BottomSheetHost::openHosts(m_screen.get());
            picker = hosts.isEmpty() ? nullptr : qobject_cast<TransferTableSheet *>(hosts.last()->content());
            return picker && picker->isLoaded();
        },
        5000);
    tick(400ms);  // the sheet slides up
    return picker && picker->isLoaded() ? picker : nullptr;
}

namespace {
// Collects the texts of all labels below root, at any depth, that are not hidden within its
// window. Hidden labels are left out, so a warning that exists but is not shown does not count as
// found.
QStringList labelTexts(const QWidget *root) {
    QStringList out;
    for (const QLabel *l : root->findChildren<QLabel *>())
        if (l->isVisibleTo(root->window())) out << l->text();
    return out;
}
}  // namespace

void TestBanFloorWidgets::aQuietSessionSheetWarnsOfItsUnsentLine() {
    TableSessionSheet *sheet = openBan1();
    QVERIFY(sheet);
    const QString warning = QStringLiteral("⚠ 1 món CHƯA gửi bếp quá 3 phút — bấm \"Gửi bếp\" để bếp làm.");
    // The sheet opens shortly after 03:00, when the line is about a minute old. The warning must
    // be absent now, or its later presence would show nothing.
    QVERIFY(!labelTexts(sheet).contains(warning));
    while (Clock::now() < QDateTime(QDate(2026, 1, 5), QTime(3, 2, 10), Qt::UTC)) tick(5s);
    // The sheet stays open while the clock passes 03:02, so the warning has to appear in a sheet
    // already on display. On failure the message lists all visible labels.
    QVERIFY2(labelTexts(sheet).contains(warning), qPrintable(labelTexts(sheet).join(QLatin1Char('|'))));
    QVERIFY(!saveScreen(m_screen.get(), QStringLiteral("ban_session_sheet_quiet_table_warns")).isEmpty());
}

// A guest's order keeps the guest's per-dish count until approval writes the line's portions;
// either way 2 cups with 2 portions each show 4.
void TestBanFloorWidgets::aGuestsToppingShowsThePortionsOfTheWholeLine() {
    QJsonObject cups = Floor::line(QStringLiteral("s1"), 2);
    cups.insert(QStringLiteral("product_name"), QStringLiteral("Trà sữa"));
    cups.insert(QStringLiteral("quantity"), 2);
    cups.insert(QStringLiteral("kitchen_status"), QStringLiteral("da_gui"));
    // The guest's form has the key "quantity", which counts per dish: 2 portions on each of 2 cups
    // are shown as 4.
    cups.insert(QStringLiteral("modifiers_json"),
                QStringLiteral(R"([{"id":"tc","type":"topping","name":"Trân châu","price":5000,"quantity":2}])"));
    // Copied from the first line, so this one is also for 2 cups. Its own id, name and toppings
    // follow.
    QJsonObject teas = cups;
    teas.insert(QStringLiteral("id"), QStringLiteral("s1-l3"));
    teas.insert(QStringLiteral("product_name"), QStringLiteral("Trà đào"));
    // The approved form has the key "qty", which already counts the whole line. The 4 must be
    // shown as it is; multiplied by the 2 cups it would read 8.
    teas.insert(QStringLiteral("modifiers_json"),
                QStringLiteral(R"([{"type":"topping","id":"tc","name":"Thạch","price":5000,"qty":4,"unit":"phần"}])"));
    // The original line stays in front, so the sheet has to show three. The 6 s that follow take
    // the clock past the next line poll before the sheet is opened.
    m_floor.lines.insert(QStringLiteral("s1"), QJsonArray{m_floor.lines.value(QStringLiteral("s1")).at(0), cups, teas});
    tick(6s);
    TableSessionSheet *sheet = openBan1();
    QVERIFY(sheet);
    QTRY_COMPARE(sheet->displayLines().lines.size(), 3);
    const QStringList texts = labelTexts(sheet);
    QVERIFY2(texts.contains(QStringLiteral("🥗 Trân châu ×4")), qPrintable(texts.join(QLatin1Char('|'))));
    QVERIFY2(texts.contains(QStringLiteral("🥗 Thạch ×4")), qPrintable(texts.join(QLatin1Char('|'))));
    QVERIFY(!saveScreen(m_screen.get(), QStringLiteral("ban_session_sheet_guest_toppings")).isEmpty());
}

// Watches three things while a session opens on a free table and closes again: the other cards and
// rows are not painted, the rows do not move, and the window's pixels match a fresh drawing. The
// whole run ends before 03:01, well short of the moment when overdue lines would repaint the
// served cards.
void TestBanFloorWidgets::aSessionOpenedOnAFreeTableRepaintsItsCardAndNewRowAlone() {
    QFETCH(int, moreServed);
    QFETCH(bool, inView);
    // Served tables named to stand before "Bàn 3", so the new row comes last.
    for (int t = 0; t < moreServed; ++t) {
        // The number is padded to two digits, giving "t100" to "t115" and "s100" to "s115", which
        // do not clash with the floor's own t1 to t3 and s1 to s3.
        const QString table = QStringLiteral("t1%1").arg(t, 2, 10, QLatin1Char('0'));
        const QString session = QStringLiteral("s1%1").arg(t, 2, 10, QLatin1Char('0'));
        // Named "Bàn 2-00" and up with sort order 2, while "Bàn 3" has 3, so they come before it
        // both by name and by order.
        m_floor.tables << QJsonObject{{"id", table}, {"zone_id", "z1"}, {"store_id", "s1"}, {"name", QStringLiteral("Bàn 2-%1").arg(t, 2, 10, QLatin1Char('0'))},
                                      {"capacity", 4}, {"sort_order", 2}, {"is_active", true}};
        m_floor.sessions << QJsonObject{{"id", session}, {"table_id", table}, {"store_id", "s1"}, {"status", "open"},
                                        {"guest_count", 2}, {"opened_at", "2026-01-05T02:30:00Z"}};
        m_floor.lines.insert(session, QJsonArray{Floor::line(session, 1)});
    }
    // The first step passes the 12 s interval of the tables and the 8 s of the sessions. The
    // second leaves time for the lines of the newly found sessions, so that the floor is at rest
    // when the spy starts.
    tick(13s);
    tick(13s);
    QTRY_COMPARE(m_screen->panel()->rows().size(), 2 + moreServed);
    QScrollArea *panelScroll = m_screen->findChild<QScrollArea *>(QStringLiteral("banPanelScroll"));
    QVERIFY(panelScroll);
    // Confirms the premise of each data row: the panel scrolls with the 16 extra tables and fits
    // without them.
    QCOMPARE(panelScroll->verticalScrollBar()->maximum() > 0, moreServed > 0);
    // Beside the bar of a long list the panel keeps its width: nothing to scroll sideways.
    QVERIFY(!panelScroll->horizontalScrollBar()->isVisible());
    // Keeps the widgets themselves and not their ids, so the checks below ask about these very
    // rows. A row that was rebuilt instead of kept would not pass unnoticed.
    const QList<ActiveTableRow *> rowsBefore = m_screen->panel()->rows();
    const QList<TableCard *> cards = m_screen->cards();

    RedrawSpy spy;
    qApp->installEventFilter(&spy);
    m_floor.sessions << QJsonObject{{"id", "s3"}, {"table_id", "t3"}, {"store_id", "s1"}, {"status", "open"},
                                    {"guest_count", 3}, {"opened_at", "2026-01-05T03:00:00Z"}};
    m_floor.lines.insert(QStringLiteral("s3"), QJsonArray{Floor::line(QStringLiteral("s3"), 1)});
    // Eight seconds bring the sessions poll that finds s3. The extra second lets the read of its
    // lines follow.
    tick(8s);
    tick(1s);
    qApp->removeEventFilter(&spy);

    QTRY_COMPARE(m_screen->panel()->rows().size(), 3 + moreServed);
    QCOMPARE(m_screen->card(QStringLiteral("Bàn 3"))->statusText(), QStringLiteral("● Có khách"));
    QVERIFY(m_screen->panel()->rowTexts().last().contains(QStringLiteral("3 khách • 1 món | 35.000 đ")));
    // What is out of view is drawn when scrolled to.
    for (const TableCard *c : cards) {
        // The new card must have been painted exactly when it is in view. For each other card a
        // single paint is a failure.
        if (c->inputs().table.id == QLatin1String("t3")) QCOMPARE(spy.paints.value(c) > 0, inView);
        else QVERIFY2(!spy.paints.value(c), qPrintable(c->inputs().table.name));
    }
    for (const ActiveTableRow *r : rowsBefore) {
        QVERIFY2(!spy.paints.value(r), qPrintable(r->session().id + QStringLiteral(" repainted")));
        QVERIFY2(!spy.moved.value(r), qPrintable(r->session().id + QStringLiteral(" moved or resized")));
    }
    // A row created below the fold exists and has its text, as checked above, but has not been
    // painted yet.
    QCOMPARE(spy.paints.value(m_screen->panel()->rows().last()) > 0, inView);
    // What the window shows is what a fresh drawing of it gives: nothing left over from before,
    // after the panel grew and after it shrank again.
    const auto showsAFreshDrawing = [this] {
        // Compares what the screen really shows with a new rendering of the widget tree. Both are
        // brought to RGB32, since the two sources may differ in pixel format and would then
        // compare unequal for no visible reason.
        const QImage shown = m_screen->screen()->grabWindow(m_screen->winId()).toImage().convertToFormat(QImage::Format_RGB32);
        const QImage fresh = m_screen->grab().toImage().convertToFormat(QImage::Format_RGB32);
        return shown.size() == fresh.size() && shown == fresh;
    };
    QVERIFY(showsAFreshDrawing());
    // The table closed again: its row goes, and the rows above it stay where they stand, not
    // even moved there and back, so none of them is drawn again.
    RedrawSpy closing;
    qApp->installEventFilter(&closing);
    // Session s3 was appended last, so this removes it and leaves the others in their order.
    m_floor.sessions.removeLast();
    tick(8s);
    tick(1s);
    qApp->removeEventFilter(&closing);
    QTRY_COMPARE(m_screen->panel()->rows().size(), 2 + moreServed);
    for (const ActiveTableRow *r : rowsBefore) {
        QVERIFY2(!closing.paints.value(r), qPrintable(r->session().id + QStringLiteral(" repainted")));
        QVERIFY2(!closing.moved.value(r), qPrintable(r->session().id + QStringLiteral(" moved or resized")));
    }
    QVERIFY(showsAFreshDrawing());
    QVERIFY(!saveScreen(m_screen.get(), QStringLiteral("ban_floor_served_%1").arg(2 + moreServed)).isEmpty());
}

// Runs the ring on its own, without a card, and counts frames through its callback. Opacity swings
// between 0.3 and 1.0, 850 ms each way, and the steps below sample it at the top, halfway down and
// at the bottom.
void TestBanFloorWidgets::theQrRingPulsesOnlyWhileActive() {
    int frames = 0;
    PulsingTableBorder border([&frames] { ++frames; });
    QVERIFY(!border.isPulsing());
    QCOMPARE(border.opacity(), 0.0);
    border.setActive(true);
    QVERIFY(border.isPulsing());
    // The ring starts at the low end of the swing at once, before the clock has moved.
    QCOMPARE(border.opacity(), 0.3);
    tick(850ms);
    tick(16ms);
    // At the top of its swing, then back down and up again without end.
    QVERIFY2(border.opacity() > 0.95, qPrintable(QString::number(border.opacity())));
    // Half of the way down lies near the middle of 0.3 and 1.0, which is 0.65. The wide bounds
    // leave room for the easing and for the frame raster.
    tick(425ms);
    const double half = border.opacity();
    QVERIFY2(half > 0.5 && half < 0.8, qPrintable(QString::number(half)));
    // The steps add up to 1731 ms, just past one full swing of 1700 ms, so the opacity is back
    // near 0.3.
    tick(440ms);
    QVERIFY2(border.opacity() < 0.35, qPrintable(QString::number(border.opacity())));
    tick(900ms);
    QVERIFY(border.isPulsing());
    QVERIFY(frames > 10);
    border.setActive(false);
    QVERIFY(!border.isPulsing());
    QCOMPARE(border.opacity(), 0.0);
    // Switched off, the ring must stop its frames and not merely hide. A callback during the next
    // two seconds would mean that it still works in the background.
    const int still = frames;
    tick(2000ms);
    QCOMPARE(frames, still);
    // On again: it swings from where it rests.
    border.setActive(true);
    QVERIFY(border.isPulsing());
    QCOMPARE(border.opacity(), 0.3);
}

// The state is passed as an int and cast back in the test, so the enum does not have to be known
// to Qt's meta-type system.
void TestBanFloorWidgets::noLinesAreReadWhileTheWindowIsInTheBackground_data() {
    QTest::addColumn<int>("state");
    QTest::newRow("inactive") << int(AppLifecycleState::Inactive);
    QTest::newRow("hidden") << int(AppLifecycleState::Hidden);
    QTest::newRow("paused") << int(AppLifecycleState::Paused);
}

// Both open tables' line polls stop while the window is in the background, and read again
// within 2 s of its return.
void TestBanFloorWidgets::noLinesAreReadWhileTheWindowIsInTheBackground() {
    QFETCH(int, state);
    const auto lineReads = [this] {
        int n = 0;
        for (const HttpRequest &r : std::as_const(m_env->backend->requests))
            n += r.url.path().endsWith(QLatin1String("/ban_session_items")) ? 1 : 0;
        return n;
    };
    tick(6s);
    // At least one read for each of the two open tables, so the polls were running before the
    // window went to the background.
    QVERIFY(lineReads() >= 2);
    auto now = std::make_shared<AppLifecycleState>(AppLifecycleState(state));
    AppLifecycle::setSourceForTests([now] { return *now; });
    tick(6s);  // a read already under way ends
    const int before = lineReads();
    // A full minute, in which each table would have been read twelve times at its 5 s interval.
    for (int i = 0; i < 12; ++i) tick(5s);
    QCOMPARE(lineReads(), before);
    *now = AppLifecycleState::Resumed;
    tick(2s);
    // Exactly one read per open table after the return. The polls missed in the background are not
    // made up for.
    QCOMPARE(lineReads(), before + 2);
    QVERIFY(!saveScreen(m_screen.get(), QStringLiteral("ban_floor_back_in_front")).isEmpty());
}

// The floor is filled up to 60 tables to make it much taller than the window. card() gives null
// for a table whose card has not been built, which is how the test tells the two cases apart.
void TestBanFloorWidgets::cardsAreBuiltAsTheyScrollIntoView() {
    for (int t = 4; t <= 60; ++t)
        m_floor.tables << QJsonObject{{"id", QStringLiteral("t%1").arg(t)}, {"zone_id", "z1"},  {"store_id", "s1"},
                                      {"name", QStringLiteral("Bàn %1").arg(t)}, {"capacity", 4}, {"sort_order", t}, {"is_active", true}};
    tick(13s);
    QTRY_VERIFY(m_screen->card(QStringLiteral("Bàn 4")));
    // Four a row at "vua": the first screens' worth is there, the far end is not.
    QVERIFY2(m_screen->cardsBuilt() < 40, qPrintable(QString::number(m_screen->cardsBuilt())));
    // At four cards a row this table stands in row 15, far below the window.
    QVERIFY(!m_screen->card(QStringLiteral("Bàn 60")));
    const int before = m_screen->cardsBuilt();
    QScrollBar *bar = m_screen->tableScroll()->verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    // Moving the bar to its end is what brings the last rows into view and has their cards built.
    bar->setValue(bar->maximum());
    QTRY_VERIFY(m_screen->card(QStringLiteral("Bàn 60")));
    QVERIFY(m_screen->cardsBuilt() > before);
    QCOMPARE(m_screen->card(QStringLiteral("Bàn 60"))->statusText(), QStringLiteral("○ Trống"));
    // A card built once is not built again when the floor is read again.
    const int all = m_screen->cardsBuilt();
    // Back at the top the first cards are in view again, and 13 s bring another read of the
    // tables. Neither may build a card a second time, so the count has to stay the same.
    bar->setValue(0);
    tick(13s);
    QCOMPARE(m_screen->cardsBuilt(), all);
}

// Follows one press through its stages: nothing at the press itself, a lifted copy once it has
// been held, the copy moving with the pointer, and no copy after release.
void TestBanFloorWidgets::aLongPressedZoneChipIsLiftedWhileDragged() {
    QPushButton *chip = m_screen->zoneChip(QStringLiteral("Trong nhà"));
    QVERIFY(chip);
    QTest::mousePress(chip, Qt::LeftButton, Qt::NoModifier, chip->rect().center());
    QVERIFY(!m_screen->dragShadow());
    // The button is held without moving while the test clock passes the time a long press needs.
    tick(600ms);
    QWidget *shadow = m_screen->dragShadow();
    QVERIFY(shadow);
    QVERIFY(shadow->isVisible());
    // The lifted copy is drawn at 1.05 of the chip's size, rounded to whole pixels: a chip 100
    // wide gives 105.
    QCOMPARE(shadow->width(), qRound(chip->width() * 1.05));
    QCOMPARE(shadow->height(), qRound(chip->height() * 1.05));
    const int x = shadow->x();
    QTest::mouseMove(chip, chip->rect().center() + QPoint(60, 0));
    // The copy follows the pointer's 60 px. One pixel of difference is allowed for rounding the
    // position of the enlarged copy.
    QVERIFY2(qAbs(shadow->x() - (x + 60)) <= 1, qPrintable(QString::number(shadow->x() - x)));
    QTest::mouseRelease(chip, Qt::LeftButton, Qt::NoModifier, chip->rect().center() + QPoint(60, 0));
    // Gone at the release itself, with no tick in between.
    QVERIFY(!m_screen->dragShadow());
    // A plain tap lifts nothing.
    QTest::mouseClick(m_screen->zoneChip(QStringLiteral("Trong nhà")), Qt::LeftButton);
    QVERIFY(!m_screen->dragShadow());
}

void TestBanFloorWidgets::theQrBadgeOpensAReviewForOneRequest_data() {
    QTest::addColumn<int>("requests");
    QTest::addColumn<bool>("review");
    QTest::newRow("none: the queue") << 0 << false;
    QTest::newRow("one: its review") << 1 << true;
    QTest::newRow("two: the queue") << 2 << false;
}

// Calls the opening function directly with a ready list, so the choice of sheet is tested apart
// from the badge and from any read of requests.
void TestBanFloorWidgets::theQrBadgeOpensAReviewForOneRequest() {
    QFETCH(int, requests);
    QFETCH(bool, review);
    QList<QrRequestModel> list;
    for (int i = 0; i < requests; ++i) list << request(QStringLiteral("r%1").arg(i));
    _openQrForTable(m_screen.get(), &m_env->container.get(), list);
    const QList<BottomSheetHost *> hosts = BottomSheetHost::openHosts(m_screen.get());
    QCOMPARE(hosts.size(), 1);
    auto *reviewSheet = qobject_cast<QrOrderReviewSheet *>(hosts.first()->content());
    // This check and the next together demand one of the two sheets and rule out the other, so
    // neither a wrong sheet nor one of a third kind can pass.
    QCOMPARE(reviewSheet != nullptr, review);
    QCOMPARE(qobject_cast<QrCounterQueueSheet *>(hosts.first()->content()) != nullptr, !review);
    if (reviewSheet) QCOMPARE(reviewSheet->request().id, QStringLiteral("r0"));
    hosts.first()->dismiss();
    QCoreApplication::processEvents();
    QVERIFY(BottomSheetHost::openHosts(m_screen.get()).isEmpty());
}

// Works on the panel's static functions, with no sheet open: each takes a line and returns the
// changed one. The steps build up a line with two options and a topping, then take parts away
// again.
void TestBanFloorWidgets::optionsKeepTheRowsOrderAndToppingsTheirPortions() {
    const QJsonArray rows{option(QStringLiteral("lon"), 5000), option(QStringLiteral("it-da"), 0), option(QStringLiteral("tran-chau-den"), 3000)};
    // A null unit has to come out as "phần" further down. The stock of 0 does not keep the topping
    // from being added.
    const QJsonObject jelly{{"id", "tc"}, {"name", "Trân châu"}, {"sell_price", 10000}, {"unit", QJsonValue::Null}, {"stock_qty", 0}};
    AddItemsSheet::DraftLine line = dish(30000, 2);
    line = ProductOptionPanel::changedTopping(line, jelly, 1);
    // Chosen last, listed in the rows' order, always ahead of the toppings.
    line = ProductOptionPanel::toggledOption(line, rows, QStringLiteral("tran-chau-den"));
    // "lon" is chosen after "tran-chau-den" but stands before it in the rows, so the result must
    // follow the rows and not the order of the taps.
    line = ProductOptionPanel::toggledOption(line, rows, QStringLiteral("lon"));
    QStringList ids;
    for (const QJsonValue &v : line.modifiers) ids << v.toObject().value(QStringLiteral("id")).toString();
    QCOMPARE(ids, (QStringList{QStringLiteral("lon"), QStringLiteral("tran-chau-den"), QStringLiteral("tc")}));
    // The option elements are the rows as read.
    QCOMPARE(line.modifiers.first().toObject(), rows.first().toObject());
    QCOMPARE(line.modifiers.last().toObject(),
             (QJsonObject{{"type", "topping"}, {"id", "tc"}, {"name", "Trân châu"}, {"price", 10000.0}, {"qty", 1}, {"unit", "phần"}}));
    // Written for the line's row, a topping keeps its six keys in their order.
    const std::optional<QString> text = ProductOptionPanel::modifiersText(line.modifiers);
    // The text is checked apart from the JSON values because QJsonObject keeps its keys sorted.
    // Comparing objects says nothing about the order in which the keys are written, and the order
    // wanted here is not the alphabetical one.
    QVERIFY(text);
    QVERIFY2(text->endsWith(QStringLiteral(R"({"type":"topping","id":"tc","name":"Trân châu","price":10000,"qty":1,"unit":"phần"}])")),
             qPrintable(*text));
    QCOMPARE(QJsonDocument::fromJson(text->toUtf8()).array(), line.modifiers);
    // A line without modifiers gives no text at all, not the text of an empty array.
    QVERIFY(!ProductOptionPanel::modifiersText(QJsonArray{}));
    line = ProductOptionPanel::changedTopping(line, jelly, 1);
    // The second plus raised the count on the topping's existing element and did not add another
    // element.
    QCOMPARE(ProductOptionPanel::toppingPortions(line, QStringLiteral("tc")), 2);
    // (30 000 + 5 000 + 3 000) × 2 + 2 × 10 000: the portions are for the whole line.
    QCOMPARE(line.unitPrice() + line.unitPrice(), Decimal(96000));
    // Choosing an option that is already on the line takes it off, so three modifiers become two.
    line = ProductOptionPanel::toggledOption(line, rows, QStringLiteral("lon"));
    QCOMPARE(line.modifiers.size(), 2);
    // Two minuses take the portions from 2 to 1 to 0. At 0 the element itself is removed, which
    // leaves "tran-chau-den" as the only modifier.
    line = ProductOptionPanel::changedTopping(line, jelly, -1);
    line = ProductOptionPanel::changedTopping(line, jelly, -1);
    QCOMPARE(ProductOptionPanel::toppingPortions(line, QStringLiteral("tc")), 0);
    QCOMPARE(line.modifiers.size(), 1);
    // A minus on a topping not on the line changes nothing.
    QCOMPARE(ProductOptionPanel::changedTopping(line, jelly, -1), line);
}

// Two rules are covered. A dish that is not available is out whatever its stock. Otherwise stock
// counts only for a tracked dish, one with a minimum above 0, and it is out at 0 or below. With a
// minimum of 0 even a stock of -3 is not out.
void TestBanFloorWidgets::outOfStock_data() {
    QTest::addColumn<bool>("available");
    QTest::addColumn<int>("minStock");
    QTest::addColumn<int>("stock");
    QTest::addColumn<bool>("out");
    QTest::newRow("paused, stock plenty") << false << 5 << 50 << true;
    QTest::newRow("tracked, none left") << true << 5 << 0 << true;
    QTest::newRow("tracked, below zero") << true << 1 << -2 << true;
    QTest::newRow("tracked, some left") << true << 5 << 1 << false;
    QTest::newRow("untracked, below zero") << true << 0 << -3 << false;
    QTest::newRow("untracked, none") << true << 0 << 0 << false;
}

void TestBanFloorWidgets::outOfStock() {
    QFETCH(bool, available);
    QFETCH(int, minStock);
    QFETCH(int, stock);
    QFETCH(bool, out);
    ProductModel p;
    p.isAvailable = available;
    p.minStock = Decimal(minStock);
    p.stockQty = Decimal(stock);
    QCOMPARE(AddItemsSheet::isOutOfStock(p), out);
}

// Shows that the unit price keeps its fraction. The topping's 20 000 is spread over three units,
// which does not divide evenly, and the sum must still come out whole.
void TestBanFloorWidgets::theDraftExampleSumsToWholeDong() {
    // 30 000 with an option of +5 000 and two portions of a 10 000 topping, three units.
    const QJsonObject topping{{"id", "t"}, {"name", "Thạch"}, {"sell_price", 10000}, {"unit", "phần"}, {"stock_qty", 0}};
    AddItemsSheet::DraftLine line = dish(30000, 3);
    line = ProductOptionPanel::toggledOption(line, QJsonArray{option(QStringLiteral("o"), 5000)}, QStringLiteral("o"));
    // Each call adds one portion for the whole line, so the three units share two portions.
    line = ProductOptionPanel::changedTopping(line, topping, 1);
    line = ProductOptionPanel::changedTopping(line, topping, 1);
    // 3 × 35 000 + 20 000 = 125 000. Had each unit been rounded to 41 667 first, the sum would be
    // 125 001.
    QCOMPARE(ban_floor::moneyText(line.unitPrice() + line.unitPrice() + line.unitPrice()), QStringLiteral("125.000 đ"));
    // Unrounded: 35 000 + 20 000 ÷ 3.
    QVERIFY(line.unitPrice() > Decimal(41666) && line.unitPrice() < Decimal(41667));
    // The count stays at two portions for the line. It is not multiplied by the quantity of three.
    QCOMPARE(line.modifiers.last().toObject().value(QStringLiteral("qty")).toInt(), 2);
}

// Signs in a member, opens the sheet in a window of its own and waits for the menu and the
// options. It returns null when the window does not show or the data does not arrive within five
// seconds, so callers check the result before use.
AddItemsSheet *TestBanFloorWidgets::openAddItems(int width) {
    // The store's options are read for the signed-in member's store.
    SessionData member;
    member.userId = QStringLiteral("user-1");
    member.displayName = QStringLiteral("An");
    member.storeId = QStringLiteral("s1");
    member.role = QStringLiteral("cashier");
    // The session is set before the sheet is created, so the first read of the options already has
    // a store to ask for.
    m_env->container.get().notifier(sessionProvider).setSession(member);
    m_host = std::make_unique<QWidget>();
    m_host->resize(width, 800);
    m_host->show();
    if (!QTest::qWaitForWindowExposed(m_host.get())) return nullptr;
    // Here "s1" is the id of the dining session, which merely reads the same as the id of the
    // store above.
    auto *sheet = new AddItemsSheet(m_env->container.get(), QStringLiteral("s1"));
    BottomSheetHost::open(m_host.get(), sheet);
    for (int i = 0; i < 20; ++i) tick(0ms);
    tick(400ms);  // the sheet slides up
    // The dish and its options come from separate reads. Waiting for the dish alone could let a
    // test open the option panel before "Size L" is there.
    const bool ready = QTest::qWaitFor(
        [&] {
            tick(0ms);
            const AsyncValue<StoreModifierMap> &options = m_env->container.get().read(storeModifiersProvider);
            return sheet->productButton(QStringLiteral("Trà sữa")) && options.hasValue() && !options.value().of(QStringLiteral("p-ts")).isEmpty();
        },
        5000);
    return ready ? sheet : nullptr;
}

// The layout turns at 520 px: 520 is wide, 519 compact. A compact tile in the draft drops the
// article code and moves the toggle into the price line, and with an option it shows the sum alone
// instead of the whole calculation.
void TestBanFloorWidgets::theProductTileFollowsItsDraft_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("inDraft");
    QTest::addColumn<bool>("withOption");
    QTest::addColumn<QString>("price");
    QTest::addColumn<bool>("sku");
    QTest::addColumn<QString>("toggle");  // where "Tùy chọn" sits: "", "trailing" or "price line"
    QTest::newRow("wide, not chosen") << 800 << false << false << "30.000 đ" << true << "";
    QTest::newRow("wide, one unit") << 800 << true << false << "30.000 đ" << true << "trailing";
    QTest::newRow("wide, with its option") << 800 << true << true << "30.000 đ +5.000 đ = 35.000 đ" << true << "trailing";
    QTest::newRow("520 is wide") << 520 << true << true << "30.000 đ +5.000 đ = 35.000 đ" << true << "trailing";
    QTest::newRow("compact, not chosen") << 519 << false << false << "30.000 đ" << true << "";
    QTest::newRow("compact, one unit") << 519 << true << false << "30.000 đ" << false << "price line";
    QTest::newRow("compact, with its option") << 480 << true << true << "35.000 đ" << false << "price line";
}

// Brings the tile into the state of the data row by real taps, first the add button, then the
// toggle and the option, and then checks price, code and the toggle's place.
void TestBanFloorWidgets::theProductTileFollowsItsDraft() {
    QFETCH(int, width);
    QFETCH(bool, inDraft);
    QFETCH(bool, withOption);
    QFETCH(QString, price);
    QFETCH(bool, sku);
    QFETCH(QString, toggle);
    AddItemsSheet *sheet = openAddItems(width);
    QVERIFY(sheet);
    QCOMPARE(sheet->isCompact(), width < 520);
    const QString name = QStringLiteral("Trà sữa");
    // The picture's address gives nothing: the tile keeps its 58 px box with the stand-in.
    QVERIFY(sheet->picture(name));
    QCOMPARE(sheet->picture(name)->size(), QSize(58, 58));
    // The failed load is reported by the network in real time and not by the test clock, so this
    // check has to wait.
    QTRY_COMPARE(sheet->picture(name)->state(), NetworkImage::State::Broken);
    QCOMPARE(sheet->picture(name)->brokenText(), QStringLiteral("🍽"));
    // The flan's row has neither a picture nor a code, so the tile leaves both out instead of
    // showing empty ones.
    QVERIFY(!sheet->picture(QStringLiteral("Bánh flan")));
    QVERIFY(!sheet->skuChip(QStringLiteral("Bánh flan")));
    if (inDraft) {
        QVERIFY(sheet->productButton(name));
        tap(sheet->productButton(name));
        tick(0ms);
        QCOMPARE(sheet->draft().size(), 1);
    }
    // The toggle exists only for a dish in the draft, so each data row with an option also sets
    // inDraft.
    if (withOption) {
        QVERIFY(sheet->panelToggle(name));
        tap(sheet->panelToggle(name));
        tick(0ms);
        QVERIFY(sheet->optionPanel(name));
        // The panel opens under its own tile.
        QVERIFY(sheet->productTile(name)->isAncestorOf(sheet->optionPanel(name)));
        QVERIFY(sheet->optionPanel(name)->optionChip(QStringLiteral("Size L")));
        tap(sheet->optionPanel(name)->optionChip(QStringLiteral("Size L")));
        tick(0ms);
    }
    QCOMPARE(sheet->priceLine(name)->text(), price);
    QCOMPARE(sheet->skuChip(name) != nullptr, sku);
    if (sku) QCOMPARE(sheet->skuChip(name)->text(), QStringLiteral("TS01"));
    QPushButton *t = sheet->panelToggle(name);
    QCOMPARE(t != nullptr, !toggle.isEmpty());
    // The two places are told apart by parentage: in the price line the toggle lies inside the
    // name area, as a trailing control it lies outside.
    if (t) QCOMPARE(sheet->nameArea(name)->isAncestorOf(t), toggle == QStringLiteral("price line"));
    tick(std::chrono::milliseconds(FlyingParticle::kDurationMs + 300));  // the dish has landed
    // Compact: the trailing controls keep a fixed 96 px column.
    QWidget *add = sheet->productButton(name);
    QVERIFY(add);
    if (width < 520) QCOMPARE(add->parentWidget()->width(), 96);
    // Turns the row's name into part of a file name: each run of characters other than small
    // letters and digits becomes one underscore, so "wide, one unit" gives "wide_one_unit".
    QVERIFY(!saveScreen(m_host.get(), QStringLiteral("ban_add_items_tile_") + QString::fromLatin1(QTest::currentDataTag()).replace(
                                                                                                      QRegularExpression(QStringLiteral("[^a-z0-9]+")), QStringLiteral("_")))
                 .isEmpty());
}

// Follows a dish from the tap through the flight to the button's pulse, in steps measured from the
// particle's own duration. The count rises at the tap; the pulse waits for the landing.
void TestBanFloorWidgets::aTappedDishFliesAndPulsesTheConfirmButton() {
    AddItemsSheet *sheet = openAddItems(800);
    QVERIFY(sheet);
    // Tapping the name adds without a flight; the add button flies from the finger.
    tap(sheet->nameArea(QStringLiteral("Bánh flan")));
    tick(0ms);
    QCOMPARE(sheet->itemCount(), qint64(1));
    // No flight and no pulse, although the dish was added: the pulse belongs to a landing and not
    // to a change of the count.
    QVERIFY(CartAnimationHelper::flying(m_host.get()).isEmpty());
    QCOMPARE(sheet->pulseCount(), 0);
    tap(sheet->productButton(QStringLiteral("Trà sữa")));
    tick(0ms);
    QCOMPARE(sheet->itemCount(), qint64(2));
    const QList<FlyingParticle *> flying = CartAnimationHelper::flying(m_host.get());
    QCOMPARE(flying.size(), 1);
    QVERIFY(!saveScreen(m_host.get(), QStringLiteral("ban_add_items_flying")).isEmpty());
    // It lands on the confirm button, which then grows to 1.05 and back.
    const QPointF target = m_host->window()->mapFromGlobal(sheet->_getBottomBarOffset());
    // Works out the button's centre on its own from its position in the window and half its size,
    // to check the target the sheet reports for the flight.
    const QPointF confirmCentre = QPointF(sheet->confirmButton()->mapTo(m_host->window(), QPoint(0, 0))) +
                                  QPointF(sheet->confirmButton()->width() / 2.0, sheet->confirmButton()->height() / 2.0);
    QCOMPARE(target, confirmCentre);
    const QRect rest = sheet->confirmButton()->geometry();
    tick(std::chrono::milliseconds(FlyingParticle::kDurationMs + 20));
    QTRY_VERIFY(CartAnimationHelper::flying(m_host.get()).isEmpty());
    QCOMPARE(sheet->pulseCount(), 1);
    // Sampled around the height of the pulse, where the scale is near 1.05, so anything above 1.04
    // will do.
    tick(150ms);
    QVERIFY2(sheet->confirmScale() > 1.04, qPrintable(QString::number(sheet->confirmScale())));
    QVERIFY(sheet->confirmButton()->width() > rest.width());
    // 270 ms after the landing the pulse is over, and the button must have exactly its old
    // geometry back, with no pixel left over from growing.
    tick(120ms);
    QCOMPARE(sheet->confirmScale(), 1.0);
    QCOMPARE(sheet->confirmButton()->geometry(), rest);
    // A name tap on a dish in the draft opens its panel instead of adding.
    tap(sheet->nameArea(QStringLiteral("Bánh flan")));
    tick(0ms);
    QCOMPARE(sheet->itemCount(), qint64(2));
    QVERIFY(sheet->optionPanel(QStringLiteral("Bánh flan")));
}

// Loading is the shared progress indicator in the list area, no glyph in its place; the failure
// text shows only for a failure.
void TestBanFloorWidgets::theMenuLoadsUnderTheProgressIndicator() {
    // Must be held before the sheet exists, or its first read would be answered at once and the
    // loading state could not be seen.
    const std::shared_ptr<HeldReply> products = m_env->backend->hold(kRest + "products");
    m_host = std::make_unique<QWidget>();
    m_host->resize(800, 800);
    m_host->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_host.get()));
    auto *sheet = new AddItemsSheet(m_env->container.get(), QStringLiteral("s1"));
    BottomSheetHost::open(m_host.get(), sheet);
    for (int i = 0; i < 20; ++i) tick(0ms);
    tick(400ms);
    auto *spinner = sheet->findChild<ClockSpinner *>(QStringLiteral("addItemsLoading"));
    QVERIFY(spinner && spinner->isVisible());
    // An empty text here means that neither a failure nor an empty menu is announced while the
    // answer is still awaited.
    QVERIFY(sheet->menuText().isEmpty());
    QVERIFY(!sheet->confirmButton()->isVisible());
    saveScreen(m_host.get(), QStringLiteral("ban_add_items_loading_800"));
    // The held request gets its answer now. A menu of one dish is enough to end the loading.
    products->release(jsonResponse(200, QJsonArray{QJsonObject{{"id", "p-bf"}, {"name", "Bánh flan"}, {"sell_price", 15000}, {"is_active", true}}}));
    QVERIFY(QTest::qWaitFor(
        [&] {
            tick(0ms);
            return sheet->productButton(QStringLiteral("Bánh flan")) != nullptr;
        },
        5000));
    // Reads through the pointer found during loading, so the sheet has to hide the indicator and
    // keep the widget.
    QVERIFY(!spinner->isVisible());
}

void TestBanFloorWidgets::theSheetOpensAt85AndDragsBetween50And95() {
    AddItemsSheet *sheet = openAddItems(800);
    QVERIFY(sheet);
    QCOMPARE(sheet->heightShare(), std::optional<double>(0.85));
    // 0.85 of the window's height of 800.
    QCOMPARE(sheet->height(), 680);
    // Presses near the top edge of the sheet, moves once by the given distance, and lets go only
    // when asked, so that a test can look at the sheet while it is still held. A negative distance
    // drags up and makes the sheet taller.
    auto drag = [&](int by, bool release) {
        const QPoint from(sheet->width() / 2, 8);
        QTest::mousePress(sheet, Qt::LeftButton, Qt::NoModifier, from);
        // The event is built by hand to state the held left button and to give the global position
        // along with the local one. Both are worked out before the sheet changes its height under
        // the pointer.
        QMouseEvent move(QEvent::MouseMove, QPointF(from + QPoint(0, by)), sheet->mapToGlobal(QPointF(from + QPoint(0, by))), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(sheet, &move);
        if (release) QTest::mouseRelease(sheet, Qt::LeftButton, Qt::NoModifier, from + QPoint(0, by));
        tick(0ms);
    };
    // 300 px up are 0.375 of the window, which would lead to 1.225; the share stops at 0.95.
    drag(-300, true);
    QCOMPARE(*sheet->heightShare(), 0.95);
    // 200 px down are 0.25 of the window, counted from the 0.95 really reached and not from where
    // the pointer had gone: 0.95 - 0.25 = 0.70.
    drag(200, true);
    QCOMPARE(*sheet->heightShare(), 0.7);
    QVERIFY(sheet->stillShown());
    // Down to half the window and no further; let go there, well below, it closes.
    drag(600, false);
    // 600 px would take 0.75 off the 0.70. The share stops at 0.5 while the button is held, and
    // the closing is decided at the release.
    QCOMPARE(*sheet->heightShare(), 0.5);
    QTest::mouseRelease(sheet, Qt::LeftButton, Qt::NoModifier, QPoint(sheet->width() / 2, 8 + 600));
    tick(400ms);
    QVERIFY(!sheet->stillShown());
}

// The merge picker over "Bàn 1" while the move to "Bàn 3" is on its way: Escape, a tap outside
// and a tap on another table change nothing; the failed move says so and keeps the choice.
void TestBanFloorWidgets::aRunningMoveHoldsThePickerAndAFailureSaysSo() {
    TableSessionSheet *session = openBan1();
    QVERIFY(session);
    TransferTableSheet *picker = openPicker(session, QStringLiteral("🔗 Gộp bàn"));
    QVERIFY(picker);
    // 0.75 of the window's height of 800 gives the 600 checked next.
    QCOMPARE(picker->heightShare(), std::optional<double>(0.75));
    QCOMPARE(picker->height(), 600);
    tap(picker->tile(QStringLiteral("Bàn 3")));
    QCOMPARE(picker->confirmButton()->text(), QStringLiteral("Gộp Bàn 1 vào Bàn 3"));
    // Becomes null if the picker is deleted, so the checks below can tell a closed sheet from an
    // open one without touching a dead object.
    const QPointer<TransferTableSheet> alive(picker);
    // Held only now, since the floor reads its sessions from the same path. From here until the
    // failure is released the ticks are 0ms, so no further poll of the sessions falls due and the
    // waiting request is the move.
    const std::shared_ptr<HeldReply> move = m_env->backend->hold(kRest + "ban_sessions");
    tap(picker->confirmButton());
    QVERIFY(QTest::qWaitFor([&] { tick(0ms); return move->waiting() > 0; }, 3000));
    // The floor's reads and the move share this path. The method shows that the last request is
    // the write.
    QCOMPARE(m_env->backend->to(kRest + "ban_sessions").last().method, QByteArray("PATCH"));
    QVERIFY(picker->isBusy());
    auto *veilText = picker->findChild<QLabel *>(QStringLiteral("transferVeilText"));
    QVERIFY(veilText && veilText->isVisible());
    QCOMPARE(veilText->text(), QStringLiteral("Đang chuyển bàn..."));
    QVERIFY(picker->confirmButton()->findChild<ClockSpinner *>());
    // The spinner takes the label's place inside the button, and the label comes back after the
    // failure.
    QVERIFY(picker->confirmButton()->text().isEmpty());
    QVERIFY(!saveScreen(m_screen.get(), QStringLiteral("ban_transfer_moving")).isEmpty());

    // Three attempts in a row to leave or change the choice, each of which would work in an idle
    // picker. A single check for all of them follows.
    QTest::keyClick(picker->host(), Qt::Key_Escape);
    tapAt(m_screen.get(), QPoint(m_screen->width() / 2, 10));  // the backdrop above the sheet
    tap(picker->tile(QStringLiteral("Bàn 2")));
    tick(0ms);
    // The pointer is tested first, because a picker closed by one of the attempts may already be
    // deleted.
    QVERIFY(alive && picker->stillShown());
    QVERIFY(picker->isBusy());

    move->release(jsonResponse(503, QJsonObject{{"message", "upstream unavailable"}}));
    QVERIFY(QTest::qWaitFor([&] { tick(0ms); return !picker->isBusy(); }, 3000));
    QVERIFY(picker->stillShown());
    SnackBar *snack = SnackBar::current(picker);
    QVERIFY(snack);
    QCOMPARE(snack->text(), QStringLiteral("Chuyển bàn thất bại. Hãy chụp lại báo chủ app."));
    QVERIFY(!picker->findChild<QLabel *>(QStringLiteral("transferVeilText")));
    QVERIFY(!picker->confirmButton()->findChild<ClockSpinner *>());
    // The same label as before the attempt: the target is still chosen and the button enabled, so
    // the move can be tried again without choosing anew.
    QCOMPARE(picker->confirmButton()->text(), QStringLiteral("Gộp Bàn 1 vào Bàn 3"));
    QVERIFY(picker->confirmButton()->isEnabled());
    QVERIFY(!saveScreen(m_screen.get(), QStringLiteral("ban_transfer_failed")).isEmpty());
    // Free again: Escape closes it.
    QTest::keyClick(picker->host(), Qt::Key_Escape);
    tick(400ms);
    // Closed may mean deleted or merely no longer shown, and both are accepted.
    QVERIFY(!alive || !picker->stillShown());
}

// In the transfer mode the marks on a served tile and the header differ in colour, alert against
// caution. In the merge mode both use the same blue, and the header and the tile share one icon.
void TestBanFloorWidgets::anOccupiedTileMarksItsSecondLineAndCornerByMode_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("mark");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("modeIcon");
    QTest::addColumn<QColor>("accent");
    QTest::newRow("transfer") << QStringLiteral("⇄ Chuyển") << QStringLiteral("Có khách") << QStringLiteral("people") << QColor(Palette::alert)
                              << QStringLiteral("Chuyển bàn") << QStringLiteral("swap_horiz") << QColor(Palette::caution);
    QTest::newRow("merge") << QStringLiteral("🔗 Gộp bàn") << QStringLiteral("🔗 Gộp món") << QStringLiteral("call_merge")
                           << QColor(Palette::infoBright) << QStringLiteral("Gộp bàn") << QStringLiteral("call_merge")
                           << QColor(Palette::infoBright);
}

// "Bàn 2" is served, "Bàn 3" free: only the served tile carries the second line, its icon in
// front and a small one in the top-right corner, in the mode's colour; the name keeps the ink.
void TestBanFloorWidgets::anOccupiedTileMarksItsSecondLineAndCornerByMode() {
    QFETCH(QString, action);
    QFETCH(QString, mark);
    QFETCH(QString, icon);
    QFETCH(QColor, colour);
    QFETCH(QString, title);
    QFETCH(QString, modeIcon);
    QFETCH(QColor, accent);
    // A second zone with no table in it.
    m_floor.zones << QJsonObject{{"id", "z2"}, {"store_id", "s1"}, {"name", "Sân vườn"}, {"sort_order", 1}, {"is_active", true}};
    TableSessionSheet *session = openBan1();
    QVERIFY(session);
    TransferTableSheet *picker = openPicker(session, action);
    QVERIFY(picker);
    QPushButton *served = picker->tile(QStringLiteral("Bàn 2"));
    QPushButton *free = picker->tile(QStringLiteral("Bàn 3"));
    QVERIFY(served && free);
    auto *name = served->findChild<QLabel *>(QStringLiteral("transferTileName"));
    QVERIFY(name);
    QCOMPARE(name->text(), QStringLiteral("Bàn 2"));
    // The mode's colour must not reach the name. cssRgba() writes a colour the way the style
    // sheets here do, so a search in the text finds it, as the mark below shows.
    QVERIFY(!name->styleSheet().contains(cssRgba(colour)));
    auto *line = served->findChild<QLabel *>(QStringLiteral("transferTileMark"));
    QVERIFY(line && line->isVisible());
    QCOMPARE(line->text(), mark);
    QVERIFY(line->styleSheet().contains(cssRgba(colour)));
    auto *front = served->findChild<MaterialIconView *>(QStringLiteral("transferTileMarkIcon"));
    auto *corner = served->findChild<MaterialIconView *>(QStringLiteral("transferTileCorner"));
    QVERIFY(front && corner);
    QCOMPARE(front->name(), icon);
    QCOMPARE(front->color(), colour);
    QCOMPARE(corner->color(), colour);
    // The corner icon sits in the tile's top-right corner, right of the name.
    const QRect cornerBox(corner->mapTo(served, QPoint(0, 0)), corner->size());
    // The right edge lies within 16 px of the tile's edge. The next two lines keep the icon in the
    // upper half and clear of the name, so the three together describe the corner without fixing
    // exact pixels.
    QVERIFY(cornerBox.right() > served->width() - 16);
    QVERIFY(cornerBox.top() < served->height() / 2);
    QVERIFY(cornerBox.left() >= name->mapTo(served, QPoint(0, 0)).x() + name->width());
    // A free tile has no mark at all, not a hidden one: the lookup itself finds nothing.
    QVERIFY(!free->findChild<QLabel *>(QStringLiteral("transferTileMark")));
    QVERIFY(!free->findChild<MaterialIconView *>(QStringLiteral("transferTileCorner")));
    QCOMPARE(free->findChild<QLabel *>(QStringLiteral("transferTileName"))->text(), QStringLiteral("Bàn 3"));
    // The confirm button: a check icon before the label, which has no glyph of its own.
    QCOMPARE(picker->confirmButton()->text(), QStringLiteral("Chọn bàn đích"));
    QVERIFY(!picker->confirmButton()->icon().isNull());
    QVERIFY(!saveScreen(m_screen.get(), QStringLiteral("ban_transfer_tiles_") + QString::fromLatin1(QTest::currentDataTag())).isEmpty());
    // The header: the mode's icon in its accent, then the title.
    auto *headIcon = picker->findChild<MaterialIconView *>(QStringLiteral("transferModeIcon"));
    QVERIFY(headIcon);
    QCOMPARE(headIcon->name(), modeIcon);
    QCOMPARE(headIcon->color(), accent);
    auto *headTitle = picker->findChild<QLabel *>(QStringLiteral("transferTitle"));
    QVERIFY(headTitle);
    QCOMPARE(headTitle->text(), title);
    // The empty zone: a table icon above its text.
    QPushButton *garden = nullptr;
    // The zone's button is looked up by its label among all buttons of the picker.
    for (QPushButton *b : picker->findChildren<QPushButton *>())
        if (b->text() == QStringLiteral("Sân vườn")) garden = b;
    QVERIFY(garden);
    tap(garden);
    tick(0ms);
    auto *none = picker->findChild<QLabel *>(QStringLiteral("transferNoTables"));
    QVERIFY(none && none->isVisible());
    QCOMPARE(none->text(), QStringLiteral("Không có bàn nào khác ở phân khu này"));
    auto *noneIcon = picker->findChild<MaterialIconView *>(QStringLiteral("transferNoTablesIcon"));
    // The icon must be visible and not just present, since the tables of the first zone were on
    // show before.
    QVERIFY(noneIcon && noneIcon->isVisible());
    QCOMPARE(noneIcon->name(), QStringLiteral("table_restaurant"));
    QVERIFY(!saveScreen(m_screen.get(), QStringLiteral("ban_transfer_empty_zone_") + QString::fromLatin1(QTest::currentDataTag())).isEmpty());
}

// A change of store restarts the floor's loops: the new store's zones, tables and open sessions
// are asked for at once, not at each loop's next turn (15, 12 and 8 s away).
void TestBanFloorWidgets::aNewStoreIsReadAtOnce() {
    // Moves off the start, so that the change of store does not fall together with a turn of the
    // loops.
    tick(1s);
    // The requests already made were for the old store. The search below starts from this index.
    const qsizetype before = m_env->backend->requests.size();
    // The store is kept in two places, the saved session and the session provider, and both are
    // moved to s2 so that they agree.
    m_env->saveStoreSession(QStringLiteral("s2"));
    SessionData session;
    session.userId = QStringLiteral("user-1");
    session.displayName = QStringLiteral("An");
    session.storeId = QStringLiteral("s2");
    session.role = QStringLiteral("cashier");
    m_env->container.get().notifier(sessionProvider).setSession(session);
    // The clock does not move in these ticks, so no loop can reach its next turn. A request for s2
    // can come only from the restart.
    tick(0ms);
    tick(0ms);
    QSet<QString> asked;
    for (qsizetype i = before; i < m_env->backend->requests.size(); ++i) {
        const HttpRequest &r = m_env->backend->requests[i];
        // Keeps just the requests filtered by store_id=eq.s2 and notes the last part of their
        // path, such as "ban_zones". A late read for the old store is not counted.
        if (eqValue(r, QStringLiteral("store_id")) == QLatin1String("s2")) asked.insert(r.url.path().section(QLatin1Char('/'), -1));
    }
    QVERIFY2(asked.contains(QStringLiteral("ban_zones")), qPrintable(QStringList(asked.values()).join(u',')));
    QVERIFY2(asked.contains(QStringLiteral("ban_dining_tables")), qPrintable(QStringList(asked.values()).join(u',')));
    QVERIFY2(asked.contains(QStringLiteral("ban_sessions")), qPrintable(QStringList(asked.values()).join(u',')));
}

// QTEST_MAIN creates the application object that widgets need and runs the slots. The test class
// is declared in this .cpp, so the moc output has to be included here for Q_OBJECT to link.
QTEST_MAIN(TestBanFloorWidgets)
#include "test_ban_floor_widgets.moc"
