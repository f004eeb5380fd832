// The kitchen tab as a cook uses it, against the local back end: the narrow tabs, the kitchen's
// note on a line, the statistics drawer, the ticket preview with its PDF and saved file, the
// mute button, clearing a finished ticket, the empty board under cancelled cards and the alarm
// for a ticket that turns 30 minutes old while the tab is open. Pictures go to build/screens.
#include <QApplication>
#include <QBuffer>
#include <QLabel>
#include <QPdfDocument>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include "core/clock/clock.h"
#include "modules/bill_printer/screens/bill_preview_page.h"
#include "platform/file_picker/file_save_picker.h"
#include "screens/kitchen_screen/kitchen_board_views.h"
#include "screens/kitchen_screen/kitchen_providers.h"
#include "screens/kitchen_screen/kitchen_screen.h"
#include "screens/kitchen_screen/kitchen_stats_drawer.h"
#include "screens/kitchen_screen/kitchen_ticket_card.h"
#include "screens/kitchen_screen/kitchen_widgets_common.h"
#include "shared/widgets/app_navigator.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/snack_bar.h"
#include "tests/screens/kitchen_screen/kitchen_test_support.h"
#include "tests/shared/widget_taps.h"
#include "core/services/realtime_channel.h"
#include "core/services/realtime_client.h"
#include "tests/support/backend/backend_fixture.h"
#include "tests/support/http/held_joins.h"
#include "tests/support/pg/pg_fixture.h"
#include "tests/support/pg/pg_session.h"
#include "tests/support/printer/pdf_text.h"
#include "tests/support/session/app_device.h"
#include "tests/support/widgets/save_screen.h"

using namespace kitchen;
using namespace kitchen_test;
using namespace std::chrono_literals;

namespace {

// An upper limit in milliseconds, not a pause: the QTRY checks go on as soon as their condition
// holds.
constexpr int kWait = 15000;
// One topping and one plain modifier, stored as the text of a kitchen note. The note test also
// compares the saved modifiers with this exact text.
const QString kToppings = QStringLiteral(R"([{"name":"Trân châu","type":"topping","qty":2},{"name":"Size L"}])");

// Finds a button by its label among those not hidden inside the given widget. A null parent or no
// match gives null.
KitchenButton *button(QWidget *in, const QString &text) {
    if (!in) return nullptr;
    for (KitchenButton *b : in->findChildren<KitchenButton *>())
        if (b->text() == text && b->isVisibleTo(in)) return b;
    return nullptr;
}

}  // namespace

// One back end, one database session and one signed-in device serve the whole run, while each test
// opens its own navigator and screen. Tests write tickets straight into the database with ticket()
// and line(), and the screen gets them through the device, by its first read, its realtime channel
// or its poll. Time on the device is the test clock, which moves when a test moves it.
class TestKitchenScreenBackend : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void narrowTabs();
    void theKitchensNoteKeepsTheToppings();
    void aNoteSavedBeforeTheBoardHearsChangesShowsAtTheNextPoll();
    void statisticsDrawer();
    void previewPrintsTheLinesAndSaves();
    void muteButton();
    void clearingAFinishedTicket();
    void onlyCancelledTicketsShowTheEmptyBoardUnderTheirCards();
    void seeingOneCancelledCardLeavesTheOtherInView();
    void aTicketTurningLateSoundsTheAlarmOnce();
    void theEmptyStatesSitOnTheDarkSurfaceUnderTheTheme();

private:
    // The board shown, its first list read and, unless `live` is false, its channel joined: a
    // change made before then reaches the board only at its next poll.
    void openScreen(int width, int height, bool live = true);
    bool boardJoined() const;
    QString ticket(const QString &label, const QString &status, const QString &sentAgo, const QString &doneAgo = {});
    QString line(const QString &ticketId, const QString &name, const QString &kitchenNote = {}, bool done = false);
    QList<TicketCard *> cards(int column) const;

    std::unique_ptr<ScopedTestClock> m_clock;
    std::unique_ptr<BackendFixture> m_backend;
    std::unique_ptr<PgSession> m_db;
    std::unique_ptr<AppDevice> m_cook;
    // Shared with the device's sockets, so a test can keep a channel from joining; cleanup() lets
    // go of whatever is still held.
    std::shared_ptr<HeldJoins> m_joins = std::make_shared<HeldJoins>();
    std::unique_ptr<AppNavigator> m_nav;
    // A QPointer, because the screen goes away with its navigator between tests and must not be
    // left dangling here.
    QPointer<KitchenScreen> m_screen;
    std::shared_ptr<PlayLog> m_sounds;
    QString m_store;
    // When set, a ticket's age is counted back from here instead of the server's now().
    QDateTime m_ticketsAnchor;
};

void TestKitchenScreenBackend::initTestCase() {
    loadTestFonts();
    // Started at the real time, because the database stamps tickets with its own now() and the
    // screen measures their age against this clock.
    m_clock = std::make_unique<ScopedTestClock>(QDateTime::currentDateTimeUtc());
    m_backend = std::make_unique<BackendFixture>();
    QVERIFY2(m_backend->isReady(), qPrintable(m_backend->error()));
    m_db = std::make_unique<PgSession>(m_backend->conninfo());
    PgFixture fixture(*m_db);
    const PgFixture::Account owner = fixture.account(QStringLiteral("Chủ Lan"));
    const PgFixture::Account cook = fixture.account(QStringLiteral("Hùng"));
    const PgFixture::Store store = fixture.store(owner, QStringLiteral("Quán Lan"));
    QVERIFY(store.ok());
    m_store = store.id;
    QVERIFY(fixture.addMember(store, cook, QStringLiteral("Bếp")));
    QVERIFY(m_db->exec(QStringLiteral("INSERT INTO app_settings (store_id, key, value) VALUES ($1, 'shop_name', 'Quán Lan')"), {m_store}).ok);
    m_cook = std::make_unique<AppDevice>(*m_backend);
    // Set before start(), so that the device's realtime connections go through the holder from the
    // beginning.
    m_cook->realtimeSockets = m_joins->sockets();
    m_cook->start();
    auto signedIn = startTask(m_cook->signIn(cook.phone, cook.password));
    QVERIFY(waitDone(signedIn, kWait));
    // The task must have delivered a result, and that result must be empty; a set one fails the
    // whole run here.
    QVERIFY(signedIn->value && !*signedIn->value);
}

void TestKitchenScreenBackend::init() {
    // The tests share one store, and several of them expect exact counts, so each starts without
    // tickets.
    QVERIFY(m_db->exec(QStringLiteral("DELETE FROM kitchen_tickets")).ok);
    // The back end's clock has moved on meanwhile; the tickets' ages are measured against it.
    const QDateTime realNow = QDateTime::currentDateTimeUtc();
    // The clock is moved forward only. A test that advanced it may have left it ahead of the real
    // time, and it then stays there.
    if (realNow > Clock::now()) m_clock->get().setNow(realNow);
    // The recording factory is installed before the reset, so that players made after it write to
    // this test's log.
    m_sounds = recordSounds();
    KitchenSoundService::resetPlayersForTests();
    // The flag is static and outlives the screen; a mute left over from another test would change
    // what this one hears and shows.
    KitchenSoundService::muted = false;
}

void TestKitchenScreenBackend::cleanup() {
    // A join still held would otherwise be carried over into the next test.
    m_joins->releaseAll();
    if (m_nav) m_nav->hide();
    m_nav.reset();
    // Widgets given to deleteLater() are destroyed here and now. They have to be gone before the
    // next step, or what they watch in the container would still count as watched.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_cook->container().disposeUnwatched();
    // The factory is cleared before the players are reset, so that no player tied to this test's
    // log is made again.
    SoundPlayers::setFactoryForTests({});
    KitchenSoundService::resetPlayersForTests();
    // The picker a test installs refers to that test's local variables, so it must not stay
    // behind.
    FileSavePicker::setPickerForTests({});
}

// Taken down in reverse order: the device and the database session both work against the back end,
// so they go before it, and the clock they run by goes last.
void TestKitchenScreenBackend::cleanupTestCase() {
    m_cook.reset();
    m_db.reset();
    m_backend.reset();
    m_clock.reset();
}

// Pushes a fresh screen into a new navigator of the given size; the width decides between columns
// and tabs. Tickets written before the call are in the first list, those written after it arrive
// through the channel.
void TestKitchenScreenBackend::openScreen(int width, int height, bool live) {
    m_nav = std::make_unique<AppNavigator>();
    m_screen = new KitchenScreen(m_cook->container());
    m_nav->pushPage(m_screen, QStringLiteral("/kitchen"));
    m_nav->resize(width, height);
    m_nav->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_nav.get()));
    QTRY_VERIFY_WITH_TIMEOUT(!m_screen->findChild<QWidget *>(QStringLiteral("kitchenLoading"))->isVisible(), kWait);
    // The poll runs on the test clock, which stands still. A change made before the join would
    // therefore stay unseen until a test advances the clock.
    if (live) QTRY_VERIFY_WITH_TIMEOUT(boardJoined(), kWait);
}

// The board's channel is named after the store, and it has to be in the Joined state: one that is
// still joining does not deliver changes.
bool TestKitchenScreenBackend::boardJoined() const {
    for (const RealtimeChannelPtr &c : m_cook->client().realtime().channels())
        if (c->name() == QStringLiteral("kitchen_") + m_store && c->state() == RealtimeChannel::State::Joined) return true;
    return false;
}

// Writes a ticket and returns its id. The ages are PostgreSQL intervals such as "3 minutes", taken
// off the anchor if one is set and off the server's now() if not: an anchor of 12:00 and "20
// minutes" give 11:40. An empty doneAgo is sent as NULL, and since a time minus NULL is NULL,
// done_at stays empty.
QString TestKitchenScreenBackend::ticket(const QString &label, const QString &status, const QString &sentAgo,
                                         const QString &doneAgo) {
    return m_db
        ->exec(QStringLiteral("INSERT INTO kitchen_tickets (store_id, table_label, zone_label, status, sent_at, done_at, note)"
                              " VALUES ($1, $2, 'Tầng 1', $3, COALESCE($6::timestamptz, now()) - $4::interval,"
                              " COALESCE($6::timestamptz, now()) - $5::interval, 'Mai') RETURNING id"),
               {m_store, label, status, sentAgo, doneAgo.isEmpty() ? QVariant() : QVariant(doneAgo),
                m_ticketsAnchor.isValid() ? QVariant(m_ticketsAnchor.toString(Qt::ISODateWithMs)) : QVariant()})
        .scalar()
        .toString();
}

// Writes one line of quantity 1 and returns its id. An empty kitchen note is stored as NULL, so a
// line without a note does not carry an empty text.
QString TestKitchenScreenBackend::line(const QString &ticketId, const QString &name, const QString &kitchenNote, bool done) {
    return m_db
        ->exec(QStringLiteral("INSERT INTO kitchen_ticket_items (ticket_id, store_id, product_name, quantity, kitchen_note, done)"
                              " VALUES ($1, $2, $3, 1, $4, $5) RETURNING id"),
               {ticketId, m_store, name, kitchenNote.isEmpty() ? QVariant() : QVariant(kitchenNote), done})
        .scalar()
        .toString();
}

// Column and tab share their numbers: 0 holds the waiting tickets, 1 those in progress, 2 the
// finished ones. Tests can therefore ask for cards without caring about the layout.
QList<TicketCard *> TestKitchenScreenBackend::cards(int column) const {
    return m_screen->isWide() ? m_screen->column(column)->list()->cards() : m_screen->tabPage(column)->list()->cards();
}

void TestKitchenScreenBackend::narrowTabs() {
    // ticket() returns the new id, which line() takes at once; the tickets whose id is needed
    // later keep it in a variable.
    line(ticket(QStringLiteral("Bàn 1"), QStringLiteral("cho"), QStringLiteral("3 minutes")), QStringLiteral("Phở bò"));
    line(ticket(QStringLiteral("Bàn 2"), QStringLiteral("dang_lam"), QStringLiteral("12 minutes")), QStringLiteral("Bún chả"));
    const QString t3 = ticket(QStringLiteral("Bàn VIP Sân thượng rất dài"), QStringLiteral("dang_lam"), QStringLiteral("25 minutes"));
    line(t3, QStringLiteral("Lẩu"));
    openScreen(600, 900);
    // Tab 1 is not the one on show yet, but its list is filled all the same.
    QTRY_COMPARE_WITH_TIMEOUT(cards(1).size(), 2, kWait);
    QVERIFY(!m_screen->isWide());
    QCOMPARE(m_screen->tab(0)->count(), 1);
    QCOMPARE(m_screen->tab(1)->count(), 2);
    QCOMPARE(m_screen->tab(2)->count(), 0);
    // A tab with no tickets hides its count instead of showing 0.
    QVERIFY(!m_screen->tab(2)->pillShown());
    QVERIFY(!m_screen->tab(0)->highlighted());  // sent before the tab opened: no flash
    tap(m_screen->tab(1));
    QCOMPARE(m_screen->tabPage(1)->isVisible(), true);
    saveScreen(m_nav.get(), QStringLiteral("kitchen_narrow_tabs"));
    tap(m_screen->tab(2));
    // The empty text belongs to the finished tab, so it is looked up in that page and not in the
    // whole screen, where other pages have their own.
    QVERIFY(m_screen->tabPage(2)->findChild<QLabel *>(QStringLiteral("emptyText"))->isVisible());
    QCOMPARE(m_screen->tabPage(2)->findChild<QLabel *>(QStringLiteral("emptyText"))->text(), QStringLiteral("Chưa có phiếu hoàn thành"));
}

void TestKitchenScreenBackend::theKitchensNoteKeepsTheToppings() {
    const QString t = ticket(QStringLiteral("Bàn 3"), QStringLiteral("cho"), QStringLiteral("2 minutes"));
    const QString l = line(t, QStringLiteral("Trà sữa"), kToppings);
    openScreen(1280, 820);
    QTRY_COMPARE_WITH_TIMEOUT(cards(0).size(), 1, kWait);
    QWidget *itemLine = cards(0).first()->findChild<QWidget *>(QStringLiteral("itemLine"));
    // The dish name is what the cook taps to open the note sheet.
    tap(itemLine->findChild<QLabel *>(QStringLiteral("itemName")));
    QTRY_VERIFY_WITH_TIMEOUT(m_nav->findChild<ItemNoteSheet *>(), kWait);
    ItemNoteSheet *sheet = m_nav->findChild<ItemNoteSheet *>();
    QCOMPARE(sheet->field()->toPlainText(), QString());  // the modifier list is no note to edit
    // Typed through the input method: QTest sends only ASCII keys.
    sheet->field()->insertPlainText(QStringLiteral("làm chín kỹ"));
    saveScreen(m_nav.get(), QStringLiteral("kitchen_note_sheet"));
    tap(sheet->findChild<QPushButton *>(QStringLiteral("noteSave")));
    QTRY_VERIFY_WITH_TIMEOUT(!m_nav->findChild<ItemNoteSheet *>(), kWait);
    // The row is read once, right after the sheet has gone, without waiting. This relies on the
    // sheet closing only when the note is stored.
    const QJsonObject row = m_db->exec(QStringLiteral("SELECT to_jsonb(i) FROM kitchen_ticket_items i WHERE id = $1"), {l}).object();
    QCOMPARE(row.value("kitchen_note").toString(), QStringLiteral("làm chín kỹ"));
    // The list used to sit in kitchen_note, which now holds the cook's words; it has to have moved
    // over character for character.
    QCOMPARE(row.value("modifiers_json").toString(), kToppings);
    // The card shows both after the change comes back.
    QTRY_VERIFY_WITH_TIMEOUT(cards(0).value(0) && cards(0).first()->findChild<QLabel *>(QStringLiteral("kitchenNoteChip")), kWait);
    // Of the two modifiers only "Trân châu" is a topping; "Size L" must not be counted as one.
    QCOMPARE(cards(0).first()->findChildren<QLabel *>(QStringLiteral("toppingChip")).size(), 1);
}

// The board's channel still joining when the cook saves a note: the change is not heard, and the
// card shows the note once the board reads its tickets at the next tick of its poll.
void TestKitchenScreenBackend::aNoteSavedBeforeTheBoardHearsChangesShowsAtTheNextPoll() {
    const QString channel = QStringLiteral("kitchen_") + m_store;
    // Held before the screen opens, or the channel might join first.
    m_joins->hold(channel);
    const QString t = ticket(QStringLiteral("Bàn 5"), QStringLiteral("cho"), QStringLiteral("2 minutes"));
    const QString l = line(t, QStringLiteral("Cà phê"));
    // With the join held, waiting for a live board would run into the time limit.
    openScreen(1280, 820, false);
    QTRY_COMPARE_WITH_TIMEOUT(cards(0).size(), 1, kWait);
    // Waits until the join has really been asked for and stopped, so that the later check is not
    // passed merely because the board had not tried yet.
    QTRY_VERIFY_WITH_TIMEOUT(m_joins->held(channel) > 0, kWait);
    tap(cards(0).first()->findChild<QWidget *>(QStringLiteral("itemLine"))->findChild<QLabel *>(QStringLiteral("itemName")));
    QTRY_VERIFY_WITH_TIMEOUT(m_nav->findChild<ItemNoteSheet *>(), kWait);
    ItemNoteSheet *sheet = m_nav->findChild<ItemNoteSheet *>();
    sheet->field()->insertPlainText(QStringLiteral("ít đường"));
    tap(sheet->findChild<QPushButton *>(QStringLiteral("noteSave")));
    QTRY_VERIFY_WITH_TIMEOUT(!m_nav->findChild<ItemNoteSheet *>(), kWait);
    // The note is in the database at this point, so a card without it shows that the board has not
    // heard, not that the saving failed.
    QCOMPARE(m_db->exec(QStringLiteral("SELECT kitchen_note FROM kitchen_ticket_items WHERE id = $1"), {l}).scalar().toString(),
             QStringLiteral("ít đường"));
    // Gives a change that did come through the chance to reach the card before the card is
    // checked.
    QCoreApplication::processEvents();
    QVERIFY(!boardJoined());
    QVERIFY(!cards(0).first()->findChild<QLabel *>(QStringLiteral("kitchenNoteChip")));
    // Moves the test clock on to the board's next poll; the channel is still held, so the note can
    // come by that way alone.
    m_clock->get().advance(10s);
    QTRY_VERIFY_WITH_TIMEOUT(cards(0).value(0) && cards(0).first()->findChild<QLabel *>(QStringLiteral("kitchenNoteChip")), kWait);
}

void TestKitchenScreenBackend::statisticsDrawer() {
    // The drawer counts today's tickets by the shop's local day: just after local midnight the
    // tickets "20 minutes ago" would belong to yesterday, so they are stamped from a moment far
    // enough into the day and the device's clock is moved there.
    const QDateTime local = Clock::nowLocal();
    // Half past midnight, local time: the oldest ticket here is sent 20 minutes earlier, at 00:10,
    // and still belongs to the same day.
    const QDateTime earliest = QDateTime(local.date(), QTime(0, 30), local.timeZone()).toUTC();
    m_ticketsAnchor = std::max(Clock::now(), earliest);
    // One second past the anchor, so the stamps counted back from it lie in the device's past.
    m_clock->get().setNow(m_ticketsAnchor.addSecs(1));
    // Runs on a failed check too, so later tests do not count their tickets from this anchor or
    // run on the moved clock.
    const auto resetAnchor = qScopeGuard([this] {
        m_ticketsAnchor = {};
        m_clock->get().setNow(QDateTime::currentDateTimeUtc());
    });
    for (int i = 0; i < 5; ++i)
        line(ticket(QStringLiteral("Xong %1").arg(i), QStringLiteral("xong"), QStringLiteral("20 minutes"), QStringLiteral("10 minutes")), "Gà");
    // A finished ticket that was never started has no time in the figures, so these get a start
    // one minute after sending.
    m_db->exec(QStringLiteral("UPDATE kitchen_tickets SET started_at = sent_at + interval '1 minute' WHERE status = 'xong'"));
    line(ticket(QStringLiteral("Chờ"), QStringLiteral("cho"), QStringLiteral("2 minutes")), "Gà");
    line(ticket(QStringLiteral("Làm"), QStringLiteral("dang_lam"), QStringLiteral("2 minutes")), "Gà");
    line(ticket(QStringLiteral("Huỷ 1"), QStringLiteral("huy"), QStringLiteral("3 minutes"), QStringLiteral("1 minute")), "Gà", {}, true);
    line(ticket(QStringLiteral("Huỷ 2"), QStringLiteral("huy"), QStringLiteral("3 minutes"), QStringLiteral("1 minute")), "Gà", {}, true);
    openScreen(1280, 820);
    tap(m_screen->statsButton());
    QVERIFY(m_screen->statsDrawer());
    // The drawer is there at once, but its figures are still being read; shown() has a value when
    // they have arrived.
    QTRY_VERIFY_WITH_TIMEOUT(m_screen->statsDrawer()->shown().has_value(), kWait);
    const KitchenStats s = *m_screen->statsDrawer()->shown();
    QCOMPARE(s.totalCount, 9);
    QCOMPARE(s.doneCount, 5);
    QCOMPARE(s.cancelledCount, 2);
    QCOMPARE(s.inProgressCount, 2);
    // The two cancelled tickets are not part of the base: 5 of 9 - 2 = 7 is cut to 71%.
    QCOMPARE(m_screen->statsDrawer()->findChild<QLabel *>(QStringLiteral("completionPercent"))->text(), QStringLiteral("71%"));
    QCOMPARE(m_screen->statsDrawer()->findChild<QLabel *>(QStringLiteral("completionLine"))->text(),
             QStringLiteral("5 / 7 phiếu đã hoàn thành"));
    // Sent 20 and done 10 minutes ago makes 10.0. Counted from the start, one minute later, it
    // would be 9.0, so this pins that the time runs from sending.
    QCOMPARE(m_screen->statsDrawer()->findChild<QWidget *>(QStringLiteral("statAvg"))->findChild<QLabel *>(QStringLiteral("statValue"))->text(),
             QStringLiteral("10.0 phút"));
    saveScreen(m_nav.get(), QStringLiteral("kitchen_stats_drawer"));
    // A tap beside the drawer closes it, and it must be gone without waiting.
    tap(m_screen->findChild<QWidget *>(QStringLiteral("drawerScrim")));
    QVERIFY(!m_screen->statsDrawer());
}

void TestKitchenScreenBackend::previewPrintsTheLinesAndSaves() {
    const QString t = ticket(QStringLiteral("Bàn 7"), QStringLiteral("cho"), QStringLiteral("2 minutes"));
    line(t, QStringLiteral("Trà sữa"), kToppings);
    line(t, QStringLiteral("Bánh flan"));
    openScreen(1280, 820);
    QTRY_COMPARE_WITH_TIMEOUT(cards(0).size(), 1, kWait);
    tap(cards(0).first()->findChild<QWidget *>(QStringLiteral("printChip")));
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<BillPreviewPage *>(m_nav->currentPage()), kWait);
    auto *page = qobject_cast<BillPreviewPage *>(m_nav->currentPage());
    // Also ends on an error text, so a failed preview is reported at once with its message instead
    // of after the full wait.
    QTRY_VERIFY_WITH_TIMEOUT(page->isReady() || page->statusText().startsWith(QStringLiteral("Lỗi")), kWait);
    QVERIFY2(page->isReady(), qPrintable(page->statusText()));
    const QString text = pdfText(page->pdf());
    QVERIFY2(text.contains(QStringLiteral("Trà sữa")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("Bánh flan")), qPrintable(text));
    // The modifiers have to reach the paper in the form printNote() gives them, with the plus and
    // the count.
    QVERIFY2(text.contains(QStringLiteral("+Trân châu ×2, Size L")), qPrintable(text));
    QVERIFY(!page->pages().isEmpty());
    QCOMPARE(page->pages().first().width(), 340);  // the roll as a narrow column on a wide screen
    saveScreen(m_nav.get(), QStringLiteral("kitchen_preview_page"));

    QTemporaryDir dir;
    QString suggested;
    // Stands in for the save dialog, which would block the test: it keeps the suggested name and
    // answers with a path in the temporary directory. It holds dir and suggested by reference, so
    // both have to live until the tap is over.
    FileSavePicker::setPickerForTests([&](QWidget *, const QString &name) -> std::optional<QString> {
        suggested = name;
        return dir.filePath(name);
    });
    tap(page->findChild<QAbstractButton *>(QStringLiteral("previewShare")));
    // The file carries the first eight characters of the ticket's id in capitals, the same short
    // number as the printed ticket.
    QCOMPARE(suggested, QStringLiteral("phieu_bep_") + t.left(8).toUpper() + QStringLiteral(".pdf"));
    QFile saved(dir.filePath(suggested));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    // The file has to be the very PDF on show, byte for byte, not one made anew.
    QCOMPARE(saved.readAll(), page->pdf());
    tap(page->findChild<QAbstractButton *>(QStringLiteral("previewBack")));
    QCOMPARE(m_nav->currentPage(), m_screen.data());
}

void TestKitchenScreenBackend::muteButton() {
    openScreen(1280, 820);
    // The tooltip names what a tap will do, not the present state: "Tắt tiếng" while the sound is
    // on.
    QCOMPARE(m_screen->muteButton()->toolTip(), QStringLiteral("Tắt tiếng"));
    tap(m_screen->muteButton());
    QVERIFY(KitchenSoundService::muted);
    QCOMPARE(SnackBar::current(m_screen)->text(), QStringLiteral("🔇 Đã tắt tiếng chuông"));
    QCOMPARE(m_screen->muteButton()->toolTip(), QStringLiteral("Bật tiếng"));
    // The flag outlives the tab.
    m_nav.reset();
    // A new screen in a new navigator: it has to take its button from the flag, not from the
    // default.
    openScreen(1280, 820);
    QCOMPARE(m_screen->muteButton()->toolTip(), QStringLiteral("Bật tiếng"));
    tap(m_screen->muteButton());
    QVERIFY(!KitchenSoundService::muted);
    QCOMPARE(SnackBar::current(m_screen)->text(), QStringLiteral("🔔 Đã bật tiếng chuông"));
}

void TestKitchenScreenBackend::clearingAFinishedTicket() {
    const QString t = ticket(QStringLiteral("Bàn 4"), QStringLiteral("xong"), QStringLiteral("8 minutes"), QStringLiteral("1 minute"));
    line(t, QStringLiteral("Cơm"), {}, true);
    openScreen(1280, 820);
    QTRY_COMPARE_WITH_TIMEOUT(cards(2).size(), 1, kWait);
    // A finished card offers this button; the lookup is by its visible label, so a changed wording
    // fails here.
    tap(button(cards(2).first(), QStringLiteral("Dọn phiếu")));
    QCOMPARE(SnackBar::current(m_screen)->text(), QStringLiteral("🧹 Đã dọn phiếu Bàn 4"));
    QTRY_COMPARE_WITH_TIMEOUT(cards(2).size(), 0, kWait);
    QVERIFY(m_screen->showsEmptyState());
    const double age = m_db->exec(QStringLiteral("SELECT extract(epoch FROM now() - done_at) FROM kitchen_tickets WHERE id = $1"), {t})
                           .scalar()
                           .toDouble();
    // Clearing keeps the row and sets its done_at about a day back: 86400 seconds, give or take
    // two minutes for the time the test takes.
    QVERIFY(std::abs(age - 86400) < 120);
}

void TestKitchenScreenBackend::onlyCancelledTicketsShowTheEmptyBoardUnderTheirCards() {
    line(ticket(QStringLiteral("Bàn 8"), QStringLiteral("huy"), QStringLiteral("5 minutes"), QStringLiteral("1 minute")), "Gà", {}, true);
    openScreen(1280, 820);
    // Cancelled tickets stand as cards of their own, outside the three columns, so the board
    // beneath them counts as empty.
    QTRY_COMPARE_WITH_TIMEOUT(m_screen->cancelledCards().size(), qsizetype(1), kWait);
    QVERIFY(m_screen->showsEmptyState());
}

// Two cancelled cards; "Đã xem" on one leaves the other standing whole above the empty board at
// once, with no list arriving in between (the test clock holds the poll). With only cancelled
// tickets the board is the empty state, without the station filter bar.
void TestKitchenScreenBackend::seeingOneCancelledCardLeavesTheOtherInView() {
    line(ticket(QStringLiteral("Bàn 11"), QStringLiteral("huy"), QStringLiteral("5 minutes"), QStringLiteral("1 minute")), "Gà", {}, true);
    line(ticket(QStringLiteral("Bàn 12"), QStringLiteral("huy"), QStringLiteral("4 minutes"), QStringLiteral("1 minute")), "Cá", {}, true);
    openScreen(1280, 820);
    QTRY_COMPARE_WITH_TIMEOUT(m_screen->cancelledCards().size(), qsizetype(2), kWait);
    QVERIFY(m_screen->showsEmptyState());
    QVERIFY(!m_screen->filterBar()->isVisible());
    const auto title = [](CancelledTicketCard *c) { return c->findChild<QLabel *>(QStringLiteral("cancelledTitle"))->text(); };
    // Read before the tap, because afterwards the list of cards is a different one.
    const QString kept = title(m_screen->cancelledCards().at(1));
    tap(m_screen->cancelledCards().at(0)->findChild<QPushButton *>(QStringLiteral("seenButton")));
    // One round of events and no waiting check: the card has to go by the tap itself, not by a
    // list that arrives later.
    QCoreApplication::processEvents();
    QCOMPARE(m_screen->cancelledCards().size(), qsizetype(1));
    CancelledTicketCard *left = m_screen->cancelledCards().first();
    QCOMPARE(title(left), kept);
    QVERIFY(left->isVisible());
    // The visible part is as large as the card, so it is not cut off by the area it sits in.
    QCOMPARE(left->visibleRegion().boundingRect().size(), left->size());
    QVERIFY(m_screen->showsEmptyState());
    saveScreen(m_nav.get(), QStringLiteral("kitchen_one_cancelled_card_seen"));
}

void TestKitchenScreenBackend::aTicketTurningLateSoundsTheAlarmOnce() {
    // Thirty seconds short of 30 minutes, so it turns late within the first 60 seconds the clock
    // is advanced.
    const QString late = ticket(QStringLiteral("Bàn 6"), QStringLiteral("cho"), QStringLiteral("29 minutes 30 seconds"));
    line(late, QStringLiteral("Bò kho"));
    const QString old = ticket(QStringLiteral("Bàn 10"), QStringLiteral("dang_lam"), QStringLiteral("45 minutes"));
    line(old, QStringLiteral("Cá kho"));
    openScreen(1280, 820);
    QTRY_COMPARE_WITH_TIMEOUT(cards(0).size(), 1, kWait);
    // Counts the alarm's own sound file, because other sounds of the screen would land in the same
    // log.
    const auto alarms = [&] {
        return std::count_if(m_sounds->plays.begin(), m_sounds->plays.end(),
                             [](const PlayLog::Play &p) { return p.asset == QLatin1String("sounds/kitchen_alarm.m4a"); });
    };
    m_clock->get().advance(60s);
    QTRY_VERIFY_WITH_TIMEOUT(m_screen->lateIds().contains(late), kWait);
    // Being listed as late and ringing are separate: this ticket is in the list although it makes
    // no sound.
    QVERIFY(m_screen->lateIds().contains(old));
    QCOMPARE(alarms(), 1);  // "Bàn 10" was late before the tab opened: only "Bàn 6" rings
    // The card is looked up anew on each try, since it may be replaced while the list is
    // refreshed; value(0) gives null for an empty list.
    QTRY_VERIFY_WITH_TIMEOUT(cards(0).value(0) && cards(0).first()->isLate(), kWait);
    QCOMPARE(cards(0).first()->findChild<QLabel *>(QStringLiteral("statusBadge"))->text(), QStringLiteral("TRỄ 30P!"));
    // Both tickets are still late at the next check, but neither may ring again.
    m_clock->get().advance(60s);
    QCOMPARE(alarms(), 1);
    saveScreen(m_nav.get(), QStringLiteral("kitchen_late_tickets"));
}

MELVORA_BACKEND_WIDGET_TEST_MAIN(TestKitchenScreenBackend)
// Under the application's theme (which paints stacked pages cream) the white empty states of a
// 1366 px board still stand on the kitchen's dark surface: the quiet board, and an empty column.
void TestKitchenScreenBackend::theEmptyStatesSitOnTheDarkSurfaceUnderTheTheme() {
    // The theme applies to the whole application, so the guard below takes it off again, on a
    // failed check as well.
    installTheme();
    const auto plain = qScopeGuard([] {
        qApp->setStyleSheet(QString());
        qApp->setPalette(QPalette());
    });
    // Returns an empty text for a dark pixel and otherwise the name of its colour, which the
    // failing check then prints. Dark means a lightness under 50 on Qt's scale of 0 to 255. The
    // point is given in the widget's own coordinates and mapped to the navigator, whose picture is
    // taken.
    const auto darkAt = [this](QWidget *w, QPoint at) {
        const QImage shot = m_nav->grab().toImage();
        const QColor c = shot.pixelColor(w->mapTo(m_nav.get(), at));
        return c.lightness() < 50 ? QString() : c.name();
    };
    openScreen(1366, 768);
    QTRY_VERIFY_WITH_TIMEOUT(m_screen->showsEmptyState(), kWait);
    QWidget *quiet = m_screen->findChild<QWidget *>(QStringLiteral("emptyKitchenState"));
    QVERIFY(quiet && quiet->isVisible());
    // A point near the corner, away from the text and symbol in the middle, shows the background.
    QString light = darkAt(quiet, QPoint(24, 24));
    QVERIFY2(light.isEmpty(), qPrintable(light));
    saveScreen(m_nav.get(), QStringLiteral("kitchen_empty_1366"));

    // Added while the board is open, so it arrives through the joined channel. It fills the first
    // column and leaves the finished one empty.
    line(ticket(QStringLiteral("Bàn 6"), QStringLiteral("cho"), QStringLiteral("2 minutes")), QStringLiteral("Phở gà"));
    QTRY_COMPARE_WITH_TIMEOUT(cards(0).size(), 1, kWait);
    QVERIFY(m_screen->isWide());
    QWidget *done = m_screen->column(2);
    // Low in the empty column, halfway across, where its bare background should be.
    light = darkAt(done, QPoint(done->width() / 2, done->height() - 24));
    QVERIFY2(light.isEmpty(), qPrintable(light));
    // The outermost corner of the screen, where a light page behind the columns would show
    // through.
    light = darkAt(m_screen, QPoint(m_screen->width() - 3, m_screen->height() - 3));
    QVERIFY2(light.isEmpty(), qPrintable(light));
    saveScreen(m_nav.get(), QStringLiteral("kitchen_empty_columns_1366"));
}

#include "test_kitchen_screen_backend.moc"
