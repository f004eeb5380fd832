// The kitchen's small views on the offscreen platform and the test clock: the notice banner and
// its dismissal, the blinking badge, the tabs' pills, the station chips, the wait label and what
// a ticket card and a cancelled card show.
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScopeGuard>
#include <QScreen>
#include <QPushButton>
#include <QGraphicsDropShadowEffect>
#include <QPointer>
#include <QtTest>

#include "core/clock/clock.h"
#include "core/providers/container/provider_container.h"
#include "screens/kitchen_screen/kitchen_board_logic.h"
#include "screens/kitchen_screen/kitchen_board_views.h"
#include "screens/kitchen_screen/kitchen_ticket_card.h"
#include "screens/kitchen_screen/kitchen_void_banner.h"
#include "screens/kitchen_screen/kitchen_widgets_common.h"
#include "tests/screens/kitchen_screen/kitchen_test_support.h"
#include "tests/support/widgets/save_screen.h"
#include "core/theme/palette.h"
#include "shared/widgets/css_colour.h"

using namespace kitchen;
using namespace kitchen_test;
using namespace std::chrono_literals;

namespace {

// Only the id differs between notices. No approver is set, which approverOnlyWhenNamed relies on
// for its first row.
VoidNoticeModel notice(const QString &id) {
    VoidNoticeModel n;
    n.id = id;
    n.label = QStringLiteral("Bàn 5");
    n.reason = QStringLiteral("Khách đổi");
    return n;
}

// Ids run from prefix0 to prefix(count-1), so a second call with the same prefix repeats the
// earlier ids. The dismissal tests need this: notices(2) after notices(1) is n0 again plus n1.
QList<VoidNoticeModel> notices(int count, const QString &prefix = QStringLiteral("n")) {
    QList<VoidNoticeModel> out;
    for (int i = 0; i < count; ++i) out << notice(prefix + QString::number(i));
    return out;
}

}  // namespace

// The tests build a view directly, move the test clock or feed new data, and then look up child
// widgets by object name to read what is shown. A changed object name therefore breaks them even
// if the view looks the same. Most checks need no window; those on pixels and paint events show
// one first.
class TestKitchenViews : public QObject {
    Q_OBJECT
private slots:
    // The clock is replaced for each test, so timers and ages start from a fresh state and move
    // only when a test advances it.
    void init() { m_clock = std::make_unique<ScopedTestClock>(); }
    void cleanup() { m_clock.reset(); }
    void bannerShowsThreeRowsAndTheRest();
    void acknowledgingDismissesEveryVisibleNotice();
    void growingRestartsTheThirtySeconds();
    void aReplacementOfTheSameLengthStays();
    void approverOnlyWhenNamed();
    void badgeBlinksAndRests();
    void tabPillOnlyWithTickets();
    void tappingTheSelectedChipStillReports();
    void waitLabelTicksEveryFiveSeconds();
    void cardHeader();
    void doneCardsOfferNoNoteAndNoBadge();
    void theShadowTakesTheUrgencyAndTheTimerOutlivesAStatusChange();
    void cancelledCard();
    void boardRedrawsOnlyTheCardsThatChanged();
    void cardsSharingALinkRedrawOnlyThemselves();

private:
    std::unique_ptr<ScopedTestClock> m_clock;
    // Shared by the tests of this class and handed to cards and columns by reference; as a member
    // it outlives the views that the tests create on the stack.
    ProviderContainer m_container;
};

void TestKitchenViews::bannerShowsThreeRowsAndTheRest() {
    VoidNoticeBanner banner;
    banner.setNotices(notices(5));
    QVERIFY(!banner.isHidden());
    // Five notices give three rows, and the other two are only counted: 5 - 3 = 2 in the "+2"
    // label.
    QCOMPARE(banner.findChildren<QWidget *>(QStringLiteral("voidNoticeRow")).size(), 3);
    QCOMPARE(banner.findChild<QLabel *>(QStringLiteral("voidMore"))->text(), QStringLiteral("+2 thông báo khác"));
    banner.setNotices({});
    QVERIFY(banner.isHidden());
}

void TestKitchenViews::acknowledgingDismissesEveryVisibleNotice() {
    VoidNoticeBanner banner;
    banner.setNotices(notices(5));
    banner.acknowledge();
    QVERIFY(banner.isHidden());
    QVERIFY(banner.visibleNotices().isEmpty());
    // The same five ids come back with one new. Only the new one shows, so the banner remembers
    // dismissed ids, including the two that never had a row of their own.
    QList<VoidNoticeModel> more = notices(5);
    more << notice(QStringLiteral("new"));
    banner.setNotices(more);
    QCOMPARE(banner.visibleNotices().size(), 1);
}

void TestKitchenViews::growingRestartsTheThirtySeconds() {
    VoidNoticeBanner banner;
    banner.setNotices(notices(1));
    // Timeline: one notice at 0 s, a second at 20 s, both still there at 30 s and at 49.999 s, and
    // both gone at 50 s. The restart covers the older notice as well, which stays 50 s in all.
    m_clock->get().advance(20s);
    banner.setNotices(notices(2));
    m_clock->get().advance(10s);
    QCOMPARE(banner.visibleNotices().size(), 2);  // not 30 s after creation
    m_clock->get().advance(19999ms);
    QCOMPARE(banner.visibleNotices().size(), 2);
    m_clock->get().advance(1ms);
    QVERIFY(banner.visibleNotices().isEmpty());
    QVERIFY(banner.isHidden());
}

void TestKitchenViews::aReplacementOfTheSameLengthStays() {
    VoidNoticeBanner banner;
    banner.setNotices(notices(2));
    m_clock->get().advance(30s);
    QVERIFY(banner.isHidden());
    // One notice expired and a new one took its place in the same fetch.
    QList<VoidNoticeModel> next{notice(QStringLiteral("n1")), notice(QStringLiteral("fresh"))};
    // The list had two entries before and has two now, so it did not grow and no new thirty
    // seconds begin. n1 was dismissed when the time ran out and stays away, which leaves only
    // "fresh", even after five minutes.
    banner.setNotices(next);
    m_clock->get().advance(5min);
    QCOMPARE(banner.visibleNotices().size(), 1);
    QCOMPARE(banner.visibleNotices().first().id, QStringLiteral("fresh"));
}

void TestKitchenViews::approverOnlyWhenNamed() {
    VoidNoticeBanner banner;
    QList<VoidNoticeModel> list = notices(2);
    list[1].approvedByName = QStringLiteral("Chủ Lan");
    banner.setNotices(list);
    const QList<QLabel *> approvers = banner.findChildren<QLabel *>(QStringLiteral("voidApprover"));
    // Two rows but one approver label: a notice without a name gets no label at all, not an empty
    // one.
    QCOMPARE(approvers.size(), 1);
    QCOMPARE(approvers.first()->text(), QStringLiteral("Duyệt: Chủ Lan"));
}

void TestKitchenViews::badgeBlinksAndRests() {
    BlinkingBadge badge(3, true);
    QCOMPARE(badge.text(), QStringLiteral("3 chờ"));
    QCOMPARE(badge.opacity(), 1.0);
    // The blink runs from full to about 0.35 and back in 1200 ms: the low point is near 600 ms,
    // and 608 + 592 = 1200 brings it back up. The checks use bounds because the value is read in
    // the middle of an animation.
    m_clock->get().advance(608ms);
    QVERIFY(badge.opacity() < 0.36);
    m_clock->get().advance(592ms);
    QVERIFY(badge.opacity() > 0.99);
    // Stopping does not freeze the opacity where it is. It was above 0.99 a moment ago and goes to
    // 0.35, where it stays as time passes.
    badge.set(3, false);
    QVERIFY(!badge.running());
    QCOMPARE(badge.opacity(), 0.35);
    m_clock->get().advance(2s);
    QCOMPARE(badge.opacity(), 0.35);
    badge.set(3, true);  // resumes from where it rests
    QCOMPARE(badge.opacity(), 0.35);
    // From rest the first half-cycle goes upwards, so the same 608 ms that dimmed a new badge now
    // brings this one to full.
    m_clock->get().advance(608ms);
    QVERIFY(badge.opacity() > 0.99);
    // A badge that has not blinked before stands at full opacity; 0.35 is the rest only after
    // blinking was switched off.
    BlinkingBadge still(2, false);
    QCOMPARE(still.opacity(), 1.0);
}

void TestKitchenViews::tabPillOnlyWithTickets() {
    TabWithBadge tab(QStringLiteral("hourglass_empty"), QStringLiteral("Chờ"), Palette::alert);
    // Both flags are on, so the count of 0 alone keeps the pill away.
    tab.set(0, true, true);
    QVERIFY(!tab.pillShown());
    tab.set(3, true, true);
    QVERIFY(tab.pillShown());
    QCOMPARE(tab.count(), 3);
}

void TestKitchenViews::tappingTheSelectedChipStillReports() {
    StationFilterBar bar;
    QStringList heard;
    connect(&bar, &StationFilterBar::changed, &bar, [&](const QString &v) { heard << v; });
    bar.show();
    QTest::mouseClick(bar.findChild<QWidget *>(QStringLiteral("stationChip_all")), Qt::LeftButton);
    QTest::mouseClick(bar.findChild<QWidget *>(QStringLiteral("stationChip_nong")), Qt::LeftButton);
    // Comparing the whole list checks order and number: a missing report or a doubled one fails as
    // well.
    QCOMPARE(heard, (QStringList{"all", "nong"}));
}

void TestKitchenViews::waitLabelTicksEveryFiveSeconds() {
    // Sent 56 s ago. After 4 s the age is 60 s, but the text is redone only on the label's own 5 s
    // tick, counted from its creation; at 5 s the age is 61 s and reads as one minute.
    WaitTimer label(Clock::nowMs() - 56000, kitchen_status::cho);
    QCOMPARE(label.text(), QStringLiteral("⏱ < 1 phút"));
    m_clock->get().advance(4s);
    QCOMPARE(label.text(), QStringLiteral("⏱ < 1 phút"));  // 60 s reached, the label waits for its tick
    m_clock->get().advance(1s);
    QCOMPARE(label.text(), QStringLiteral("⏱ 1 phút"));
}

void TestKitchenViews::cardHeader() {
    TicketWithItems t = ticket("t", "dang_lam", Clock::nowMs(), {line("1", "Cơm", true), line("2", "Canh"), line("3", "Gà")});
    // Of three lines the cancelled one is left out of the count, giving "2 món"; the first, made
    // with true, still counts.
    t.items[2].isCancelled = true;
    t.ticket.zoneId = QStringLiteral("zone-a");
    TicketCard card(m_container, t, kitchen_status::dangLam, {}, false);
    QCOMPARE(card.findChild<QLabel *>(QStringLiteral("tableTitle"))->text(), QStringLiteral("Bàn"));
    // With an id and no zone label set here, the header falls back to the id in capitals.
    QCOMPARE(card.findChild<QLabel *>(QStringLiteral("zoneLine"))->text(), QStringLiteral("ZONE-A"));
    QCOMPARE(card.findChild<QLabel *>(QStringLiteral("openCount"))->text(), QStringLiteral("2 món"));
    QCOMPARE(card.findChild<QLabel *>(QStringLiteral("statusBadge"))->text(), QStringLiteral("LÀM"));
    QVERIFY(card.findChild<QLabel *>(QStringLiteral("cancelTag")));
    // The urgency colour tints the header; the cancelled line's quantity and name are struck
    // through in red.
    card.resize(380, card.sizeHint().height());
    card.show();
    QVERIFY(QTest::qWaitForWindowExposed(&card));
    const QColor urgency = urgencyColor(kitchen_status::dangLam, t.ticket.sentAt, Clock::nowMs());
    const QImage shot = card.grab().toImage();
    // Sum of the differences per channel, from 0 for equal colours to 765 for black against white.
    const auto distance = [](const QColor &a, const QColor &b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
    };
    auto *header = card.findChild<QWidget *>(QStringLiteral("cardHeader"));
    // The reference colour for a header without a tint. The tint is a blend, so the test asks only
    // that the header lies nearer to the urgency colour than this one does, not that it equals it.
    const QColor plain(0x16, 0x1B, 0x26);
    // Sampled two pixels below the header's top edge at mid-width. Positions are mapped to the
    // card because the picture uses the card's coordinates, one pixel per unit.
    const QColor headerColour = shot.pixelColor(header->mapTo(&card, QPoint(header->width() / 2, 2)));
    QVERIFY2(distance(headerColour, urgency) < distance(plain, urgency), qPrintable(headerColour.name()));
    QLabel *cancelledName = nullptr;
    for (QLabel *l : card.findChildren<QLabel *>(QStringLiteral("itemName")))
        if (l->text() == QStringLiteral("Gà")) cancelledName = l;
    QVERIFY(cancelledName);
    const QRect nameArea(cancelledName->mapTo(&card, QPoint(0, 0)), cancelledName->size());
    int red = 0;
    for (int y = nameArea.top(); y <= nameArea.bottom(); ++y)
        for (int x = nameArea.left(); x <= nameArea.right(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            // Strong red with weak green and blue. White or grey text has all three channels about
            // equal and so is not counted.
            if (c.red() > 150 && c.green() < 110 && c.blue() < 110) ++red;
        }
    // A lower bound, since the exact number depends on the font and on the smoothing of edges.
    QVERIFY2(red >= 10, qPrintable(QString::number(red)));
    // Searched from the name's own parent: a search from the card could return the quantity of
    // another line.
    QLabel *cancelledQty = cancelledName->parentWidget()->findChild<QLabel *>(QStringLiteral("itemQty"));
    QVERIFY(cancelledQty && cancelledQty->findChild<QWidget *>(QStringLiteral("redStrike")));
    // The strike lies over the quantity's text, which still shows (white on the pill).
    const QRect qtyArea(cancelledQty->mapTo(&card, QPoint(0, 0)), cancelledQty->size());
    int white = 0;
    for (int y = qtyArea.top(); y <= qtyArea.bottom(); ++y)
        for (int x = qtyArea.left(); x <= qtyArea.right(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            // Near white in all three channels. Finding some proves that the strike does not cover
            // the digits completely.
            if (c.red() > 230 && c.green() > 230 && c.blue() > 230) ++white;
        }
    QVERIFY2(white >= 5, qPrintable(QString::number(white)));
    QVERIFY(!saveScreen(&card, QStringLiteral("kitchen_card_cancelled_line")).isEmpty());
    card.hide();
    // The guest's note shows next to the modifiers.
    t.items[1].note = QStringLiteral("dị ứng tôm");
    t.items[1].kitchenNote = QStringLiteral(R"([{"name":"Trứng","type":"topping","qty":1}])");
    // The ticket's sent time is the test clock's current time, and the badge still says thirty
    // minutes late: it follows the last argument, not the age. The first card, given false, showed
    // "LÀM".
    TicketCard noted(m_container, t, kitchen_status::dangLam, {}, true);
    QCOMPARE(noted.findChild<QLabel *>(QStringLiteral("itemNoteChip"))->text(), QStringLiteral("📝 dị ứng tôm"));
    QCOMPARE(noted.findChild<QLabel *>(QStringLiteral("statusBadge"))->text(), QStringLiteral("TRỄ 30P!"));
    // update returns whether the card was redrawn, which is what lets a board leave unchanged
    // cards alone.
    QVERIFY(!noted.update(t, kitchen_status::dangLam, true));  // the same inputs redraw nothing
    t.ticket.zoneId.reset();
    QVERIFY(noted.update(t, kitchen_status::dangLam, true));
    // The zone label must be gone from the card's children as soon as update returns; one that was
    // merely waiting for deletion as a child would still be found.
    QVERIFY(!noted.findChild<QLabel *>(QStringLiteral("zoneLine")));
}

// The card's shadow is cast in its urgency colour, faint once the ticket is done; the wait timer
// keeps running through a change of status, which only recolours it.
void TestKitchenViews::theShadowTakesTheUrgencyAndTheTimerOutlivesAStatusChange() {
    // Twelve minutes old, 12 * 60000 ms, so that the timer has a text that can be told from a
    // freshly started one.
    const TicketWithItems t = ticket("t", "dang_lam", Clock::nowMs() - 12 * 60000, {line("1", "Cơm")});
    TicketCard card(m_container, t, kitchen_status::dangLam, {}, false);
    const QColor urgency = urgencyColor(kitchen_status::dangLam, t.ticket.sentAt, Clock::nowMs());
    // rgb() leaves out the alpha, so the hue is compared here and the strength separately through
    // alpha().
    QCOMPARE(card.shadowColour().rgb(), urgency.rgb());
    const int working = card.shadowColour().alpha();
    QVERIFY(working > 0);
    // Painted below the face, inside the card: the strip under the face takes the colour.
    card.resize(380, card.sizeHint().height());
    card.show();
    QVERIFY(QTest::qWaitForWindowExposed(&card));
    auto *face = card.findChild<QWidget *>(QStringLiteral("ticketFace"));
    QVERIFY(face);
    // Leaves room for the sample taken two pixels under the face. With a card 200 high the face
    // may end at 196 at most, the sample is then at 198, and the last row is 199.
    QVERIFY(face->geometry().bottom() < card.height() - 3);
    const QImage shot = card.grab().toImage();
    const QColor below = shot.pixelColor(card.width() / 2, face->geometry().bottom() + 2);
    const QColor plain = card.palette().color(QPalette::Window);
    const auto towards = [&](const QColor &c) {
        return std::abs(c.red() - urgency.red()) + std::abs(c.green() - urgency.green()) + std::abs(c.blue() - urgency.blue());
    };
    // The shadow is translucent, so the strip only has to be nearer to the urgency colour than the
    // bare window background is.
    QVERIFY2(towards(below) < towards(plain), qPrintable(below.name()));
    card.hide();
    // QPointer turns null when its object is deleted. That makes the check after the update
    // meaningful: a raw pointer would not show that the timer had been destroyed.
    const QPointer<WaitTimer> timer = dynamic_cast<WaitTimer *>(card.findChild<QLabel *>(QStringLiteral("waitTimer")));
    QVERIFY(timer);
    QCOMPARE(timer->text(), QStringLiteral("⏱ 12 phút"));
    TicketWithItems done = t;
    done.ticket.status = QStringLiteral("xong");
    QVERIFY(card.update(done, kitchen_status::xong, false));
    QVERIFY(timer);
    // Surviving is not enough; the card must still use this very timer and not a second one beside
    // it.
    QCOMPARE(card.findChild<QLabel *>(QStringLiteral("waitTimer")), static_cast<QLabel *>(timer.data()));
    // The colour is set through the style sheet, so the new status is visible there, worked out
    // for the same age of twelve minutes.
    QVERIFY(timer->styleSheet().contains(cssRgba(waitColor(kitchen_status::xong, 12 * 60000))));
    QCOMPARE(card.shadowColour().rgb(), urgencyColor(kitchen_status::xong, t.ticket.sentAt, Clock::nowMs()).rgb());
    QVERIFY(card.shadowColour().alpha() < working);
    // Sixty seconds is a multiple of the 5 s tick, so the label has just refreshed: 12 + 1 = 13
    // minutes. The timer therefore goes on ticking on a done card.
    m_clock->get().advance(60s);
    QCOMPARE(timer->text(), QStringLiteral("⏱ 13 phút"));
}

void TestKitchenViews::doneCardsOfferNoNoteAndNoBadge() {
    const TicketWithItems t = ticket("t", "xong", Clock::nowMs() - 3600000, {line("1", "Cơm", true)});
    // The last argument is true, which puts a late badge on a card in work, but a done card shows
    // none.
    TicketCard card(m_container, t, kitchen_status::xong, {}, true);
    QVERIFY(!card.findChild<QLabel *>(QStringLiteral("statusBadge")));
    // Passes when the card has no icons or when none of them is the note icon; other icons are
    // allowed.
    QVERIFY(!card.findChild<KitchenIcon *>() || [&] {
        for (KitchenIcon *i : card.findChildren<KitchenIcon *>())
            if (i->name() == QLatin1String("edit_note")) return false;
        return true;
    }());
    QStringList texts;
    for (KitchenButton *b : card.findChildren<KitchenButton *>()) texts << b->text();
    // The buttons are compared in the order findChildren returns them, so rearranging their
    // creation changes the result too.
    QCOMPARE(texts, (QStringList{"Mở lại", "Dọn phiếu", "In"}));
    QStringList keys;
    TicketCard waiting(m_container, ticket("w", "cho", Clock::nowMs()), kitchen_status::cho,
                       [&](const TicketWithItems &, const QString &key) { keys << key; }, false);
    // Nothing updates the card between the clicks, and both arrive as "start": the card does not
    // lock its button after the first.
    waiting.findChild<KitchenButton *>()->click();
    waiting.findChild<KitchenButton *>()->click();
    QCOMPARE(keys, (QStringList{"start", "start"}));
}

void TestKitchenViews::cancelledCard() {
    TicketWithItems t = ticket("c", "huy", 0, {line("1", "Phở"), line("2", "Gà"), line("3", "Canh")});
    CancelledTicketCard plain(t, {});
    QCOMPARE(plain.findChild<QLabel *>(QStringLiteral("cancelledTitle"))->text(), QStringLiteral("Bàn"));
    QVERIFY(!plain.findChild<QLabel *>(QStringLiteral("cancelledDetail")));
    // No line is flagged as cancelled, so the card lists all three. Once some are flagged, as
    // below, only those are listed.
    QCOMPARE(plain.findChildren<QLabel *>(QStringLiteral("cancelledLine")).size(), 3);
    t.items[0].isCancelled = true;
    t.items[2].isCancelled = true;
    // The quantity is cut, not rounded: 2.7 is shown as x2.
    t.items[2].quantity = 2.7;
    t.ticket.zoneLabel = QStringLiteral("Sân vườn");
    // Built from local date and time, so the expected 14:07 does not depend on the time zone of
    // the machine.
    t.ticket.doneAt = QDateTime(QDate(2026, 1, 5), QTime(14, 7)).toMSecsSinceEpoch();
    bool dismissed = false;
    CancelledTicketCard flagged(t, [&] { dismissed = true; });
    QCOMPARE(flagged.findChild<QLabel *>(QStringLiteral("cancelledDetail"))->text(), QStringLiteral("Sân vườn · Huỷ lúc 14:07"));
    QStringList lines;
    for (QLabel *l : flagged.findChildren<QLabel *>(QStringLiteral("cancelledLine"))) lines << l->text();
    QCOMPARE(lines, (QStringList{"x1  Phở", "x2  Canh"}));
    flagged.findChild<QPushButton *>(QStringLiteral("seenButton"))->click();
    QVERIFY(dismissed);
}

namespace {

// The cards that got a paint event (on themselves or on a widget inside them).
class PaintedCards : public QObject {
public:
    // A set, because one card can get several paint events, for itself and for its children, in
    // one step.
    QSet<TicketCard *> cards;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() != QEvent::Paint) return false;
        // Climbs the parents from the painted object to the nearest card and stops there. Objects
        // outside any card reach the end of the chain and add nothing.
        for (QObject *o = watched; o; o = o->parent())
            if (auto *card = qobject_cast<TicketCard *>(o)) {
                cards.insert(card);
                break;
            }
        // False lets the event go on to its widget; the filter only watches and must not swallow
        // paints.
        return false;
    }
};

// Several rounds, because handling one event can post the next: a layout request moves widgets,
// which in turn asks for paints. Without this a check could run before the board has caught up.
void settle() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// One list the board takes: what changed, and the tickets whose card is new or rebuilt (the
// only cards that may paint).
struct BoardStep {
    const char *what;
    // Edits the board's list only; walk applies it afterwards.
    std::function<void()> change;
    // Ticket ids, compared as a set, so their order here has no meaning. An empty list means that
    // no card may paint.
    QStringList redrawn;
};

// Three status columns fed whole lists, as the kitchen screen hands them, starting from twelve
// tickets that wait, cook and are done by turns.
class KanbanBoard {
public:
    // The columns' places in the array match the indexes apply picks by status. The twelve tickets
    // cycle by i % 3 and get older by a minute each: i = 4 gives t04, in work, sent four minutes
    // ago, at "Bàn 5".
    explicit KanbanBoard(ProviderContainer &container) {
        m_board.setStyleSheet(QStringLiteral("background:#0D1117;"));
        auto *row = new QHBoxLayout(&m_board);
        columns[0] = new KanbanColumn(container, QStringLiteral("Chờ xử lý"), QStringLiteral("hourglass_empty"), Palette::alert);
        columns[1] = new KanbanColumn(container, QStringLiteral("Đang làm"), QStringLiteral("local_fire_department"), Palette::caution);
        columns[2] = new KanbanColumn(container, QStringLiteral("Hoàn thành"), QStringLiteral("check_circle"), Palette::positiveBright);
        for (KanbanColumn *c : columns) row->addWidget(c, 1);
        m_board.resize(1100, 2400);  // every column fits: a scroll bar coming would narrow and redraw one
        for (int i = 0; i < 12; ++i) {
            // Padded to two digits, so the steps refer to t00 up to t11.
            const QString id = QStringLiteral("t%1").arg(i, 2, 10, QLatin1Char('0'));
            TicketWithItems t = ticket(id, i % 3 == 0 ? "cho" : i % 3 == 1 ? "dang_lam" : "xong", now - i * 60000,
                                       {line(id + "-1", QStringLiteral("Cơm gà %1").arg(i), i % 3 == 2), line(id + "-2", "Trà đá", i % 3 == 2)});
            t.ticket.tableLabel = QStringLiteral("Bàn %1").arg(i + 1);
            list << t;
        }
    }

    // Splits the list by status while keeping its order within each column. Any status other than
    // waiting or in work lands in the third column. It returns only after the events are settled,
    // so the paints it caused have been seen.
    void apply() {
        QList<TicketWithItems> parts[3];
        for (const TicketWithItems &t : list)
            parts[t.ticket.status == kitchen_status::cho ? 0 : t.ticket.status == kitchen_status::dangLam ? 1 : 2] << t;
        for (int i = 0; i < 3; ++i) columns[i]->setTickets(parts[i], false, {}, {}, {});
        settle();
    }

    // The reference points into list and is good only until the list is next changed in size or
    // order. An unknown id ends the program, as there is nothing to return.
    TicketWithItems &at(const QString &id) {
        for (TicketWithItems &t : list)
            if (t.ticket.id == id) return t;
        qFatal("no ticket %s", qPrintable(id));
    }

    // Looks at the cards actually on the board, so a ticket that is in list but not yet applied
    // gives null.
    TicketCard *cardOf(const QString &id) const {
        for (KanbanColumn *c : columns)
            for (TicketCard *card : c->list()->cards())
                if (card->entry().ticket.id == id) return card;
        return nullptr;
    }

    // The window as shown against the board drawn afresh: no card left stale where another moved away.
    bool showsWhatItDraws() {
        // The left side reads the pixels on the screen, the right side renders the widget again.
        // Both are brought to one format so that only the picture can make them differ.
        return m_board.screen()->grabWindow(m_board.winId()).toImage().convertToFormat(QImage::Format_RGB32) ==
               m_board.grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    // Shows the board with the first list, then takes each step's list. After each one only the
    // step's cards were painted, the cards stand in list order one below the other at their own
    // height, and the window shows what the board draws.
    void walk(const QList<BoardStep> &steps) {
        m_board.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m_board));
        // The first fill happens before the filter is installed, so building the twelve cards is
        // not counted.
        apply();
        PaintedCards painted;
        qApp->installEventFilter(&painted);
        // QVERIFY leaves the function on failure; the guard takes the filter off on that way out
        // too.
        const auto stop = qScopeGuard([&] { qApp->removeEventFilter(&painted); });
        for (const BoardStep &step : steps) {
            step.change();
            // Cleared just before apply, so that only paints caused by this list are counted.
            painted.cards.clear();
            apply();
            QSet<QString> got;
            for (TicketCard *c : painted.cards) got.insert(c->entry().ticket.id);
            // Equality works both ways: an extra card that painted fails the step, and so does an
            // expected one that did not.
            QVERIFY2(got == QSet<QString>(step.redrawn.begin(), step.redrawn.end()),
                     qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(step.what), QStringList(got.begin(), got.end()).join(u' '))));
            for (KanbanColumn *column : columns) {
                // Starts at -1 so that a first card at 0 passes. QRect::bottom() is the last row
                // inside, so cards may touch: one of height 100 at 0 ends at 99 and the next may
                // start at 100.
                int bottom = -1;
                for (TicketCard *c : column->list()->cards()) {
                    const QRect r(c->mapTo(column, QPoint(0, 0)), c->size());
                    QVERIFY2(r.top() > bottom, step.what);
                    // A card must have its natural height for its present width, which catches one
                    // left stretched or squeezed after its text changed.
                    QCOMPARE(r.height(), c->hasHeightForWidth() ? c->heightForWidth(c->width()) : c->sizeHint().height());
                    bottom = r.bottom();
                }
            }
            QVERIFY2(showsWhatItDraws(), step.what);
        }
    }

    QWidget *widget() { return &m_board; }

    // Read once from the test clock, which the board tests do not advance, so no timer on it can
    // cause a paint that a step did not expect.
    const qint64 now = Clock::nowMs();
    // Owned by m_board, which becomes their parent through the layout; these pointers are only for
    // access.
    KanbanColumn *columns[3];
    // The one source the steps edit. Cards follow it only through apply.
    QList<TicketWithItems> list;

private:
    QWidget m_board;
};

}  // namespace

// Tickets move between columns, come at the top, in the middle and at the end, go, grow a line
// and lose it again, and change order.
void TestKitchenViews::boardRedrawsOnlyTheCardsThatChanged() {
    loadTestFonts();
    KanbanBoard board(m_container);
    QList<TicketWithItems> &list = board.list;
    // Each step builds on the list the one before it left. Where tickets are cleared the expected
    // set is empty: the cards that remain may move up, but must not paint.
    board.walk({
        {"started: out of the middle of one column into the middle of another",
         [&] { board.at("t03").ticket.status = kitchen_status::dangLam; }, {"t03"}},
        {"a line ticked, the card keeps its height", [&] { board.at("t04").items[0].done = true; }, {"t04"}},
        {"a guest's note: the card grows", [&] { board.at("t01").items[1].note = QStringLiteral("ít đá, không đường"); }, {"t01"}},
        {"the note gone again: the card shrinks", [&] { board.at("t01").items[1].note.reset(); }, {"t01"}},
        {"a new ticket at the top", [&] {
             TicketWithItems t = ticket("t20", "cho", board.now, {line("t20-1", "Phở bò")});
             list.prepend(t);
         }, {"t20"}},
        {"a new ticket in the middle", [&] {
             // With t20 now in front, index 5 lies just before t04. In the column of tickets in
             // work, t21 so comes between t03, which the first step moved there, and t04.
             list.insert(5, ticket("t21", "dang_lam", board.now, {line("t21-1", "Bún chả"), line("t21-2", "Nem"), line("t21-3", "Canh")}));
         }, {"t21"}},
        {"a new ticket at the end", [&] { list.append(ticket("t22", "xong", board.now, {line("t22-1", "Chè", true)})); }, {"t22"}},
        {"cleared: the first of a column goes", [&] { list.removeIf([](const TicketWithItems &t) { return t.ticket.id == "t02"; }); }, {}},
        {"cleared: the last of a column goes", [&] { list.removeIf([](const TicketWithItems &t) { return t.ticket.id == "t22"; }); }, {}},
        {"done: from the top of one column to the middle of another", [&] { board.at("t20").ticket.status = kitchen_status::xong; }, {"t20"}},
        {"reopened back", [&] { board.at("t20").ticket.status = kitchen_status::cho; }, {"t20"}},
        {"the same list again", [] {}, {}},
    });
    // A failed check inside walk returns only from walk, so the test has to stop itself here.
    if (QTest::currentTestFailed()) return;
    // A list in another order lays the columns anew and still shows them right.
    std::reverse(list.begin(), list.end());
    board.apply();
    // Both wait. t20 was at the front of the list and t00 right behind it; reversed, t00 must
    // stand above t20.
    QVERIFY(board.cardOf("t00")->mapTo(board.columns[0], QPoint()).y() < board.cardOf("t20")->mapTo(board.columns[0], QPoint()).y());
    QVERIFY(board.showsWhatItDraws());
    saveScreen(board.widget(), QStringLiteral("kitchen_board_after_changes"));
}

// A ticket that comes in front of a column's first card joins that card's link, so two cards
// stand in one link; then tickets land between them, leave from between them, the upper one
// grows and shrinks, and each goes. Only the card whose ticket changed paints each time.
void TestKitchenViews::cardsSharingALinkRedrawOnlyThemselves() {
    loadTestFonts();
    KanbanBoard board(m_container);
    QList<TicketWithItems> &list = board.list;
    // Makes a step's change that removes one ticket. The id is captured by value because the
    // parameter is gone by the time the step runs, while list is reached by reference so the
    // removal hits the board's own list.
    const auto gone = [&](const char *id) {
        return [&, id] { list.removeIf([id](const TicketWithItems &t) { return t.ticket.id == QLatin1String(id); }); };
    };
    // The list begins t20, t00, t01 once t21 has left. Changing t01 to waiting would put it after
    // t00, so move(2, 1) makes it t20, t01, t00, which places its card between the two.
    board.walk({
        {"a new ticket in front of the first card", [&] { list.prepend(ticket("t20", "cho", board.now, {line("t20-1", "Phở bò")})); }, {"t20"}},
        {"a ticket lands between the two cards of one link",
         [&] { list.insert(1, ticket("t21", "cho", board.now, {line("t21-1", "Bún chả"), line("t21-2", "Nem")})); }, {"t21"}},
        {"it leaves from between them again", gone("t21"), {}},
        {"a ticket comes back between them from another column", [&] { board.at("t01").ticket.status = kitchen_status::cho; list.move(2, 1); }, {"t01"}},
        {"and moves on to the next column", [&] { board.at("t01").ticket.status = kitchen_status::dangLam; }, {"t01"}},
        {"the upper card of the link grows", [&] { board.at("t20").items[0].note = QStringLiteral("ít hành, thêm chanh, không rau mùi"); }, {"t20"}},
        {"and shrinks again", [&] { board.at("t20").items[0].note.reset(); }, {"t20"}},
        {"the lower card of the link grows", [&] { board.at("t00").items[0].note = QStringLiteral("ít hành, thêm chanh, không rau mùi"); }, {"t00"}},
        {"and shrinks again", [&] { board.at("t00").items[0].note.reset(); }, {"t00"}},
        {"the lower card of the link goes", gone("t00"), {}},
        {"the upper card goes too", gone("t20"), {}},
    });
    if (QTest::currentTestFailed()) return;
    saveScreen(board.widget(), QStringLiteral("kitchen_board_shared_links"));
}

// Widgets need a QApplication, which this macro creates before the test object.
QTEST_MAIN(TestKitchenViews)
#include "test_kitchen_views.moc"
