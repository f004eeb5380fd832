// The kitchen board's rules: stations, shown statuses, optimistic marks, card colours and
// labels, the printed note and ticket, today's figures, new tickets and the overdue check.
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include "screens/kitchen_screen/kitchen_board_logic.h"
#include "tests/screens/kitchen_screen/kitchen_test_support.h"
#include "core/theme/palette.h"
#include "tests/support/decimal_text.h"

using namespace kitchen;
using namespace kitchen_test;

namespace {
// Milliseconds, the unit of the models' sentAt, startedAt and doneAt.
constexpr qint64 kMinute = 60000;
// A fixed moment in UTC, handed to the rules as their "now", so the ages in these tests do not
// move with the real clock.
const qint64 kNow = QDateTime(QDate(2026, 1, 5), QTime(12, 0), Qt::UTC).toMSecsSinceEpoch();
}  // namespace

// The rules are called directly on models built in memory. A slot ending in _data fills a table,
// and Qt Test runs the slot of the same name once for each of its rows, so a new case for such a
// rule is one more row.
class TestKitchenBoardLogic : public QObject {
    Q_OBJECT
private slots:
    void classifyStation_data();
    void classifyStation();
    void filterKeepsOnlyTheStationsLines();
    void effectiveStatus_data();
    void effectiveStatus();
    void marksShowAtOnceAndLapseOnConfirmation();
    void urgency_data();
    void urgency();
    void waitLabel_data();
    void waitLabel();
    void waitColour_data();
    void waitColour();
    void printNote_data();
    void printNote();
    void modifierChips();
    void printedTicket();
    void stats();
    void statsDurationsAndRows();
    void statsWithoutTickets();
    void completion_data();
    void completion();
    void newTickets();
    void overdueBoundary();
    void oneAlarmPerCheck();
    void lateAtOpeningRingsNoAlarm();
};

void TestKitchenBoardLogic::classifyStation_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("code");
    // A QString column does not carry the difference between no code and an empty one as the
    // rule's optional does; this flag keeps it.
    QTest::addColumn<bool>("hasCode");
    QTest::addColumn<QString>("expected");
    // The code settles the station before the name is looked at: "Trà đá" without a code counts as
    // a drink, as the filter test shows.
    QTest::newRow("nong beats a drink name") << "Trà đá" << "nong" << true << "nong";
    QTest::newRow("BAR") << "Cơm" << "BAR" << true << "nuoc";
    QTest::newRow("bep_bar") << "Cơm" << "bep_bar" << true << "nuoc";
    QTest::newRow("pha_che") << "Cơm" << "pha_che" << true << "nuoc";
    QTest::newRow("nuoc with blanks") << "Cơm" << "  nuoc " << true << "nuoc";
    // Unlike "nong", this code does not settle the station: the drink name sends the line to
    // "nuoc".
    QTest::newRow("bep_nong, the name decides") << "Cà phê sữa" << "bep_nong" << true << "nuoc";
    QTest::newRow("Nong in capitals falls to the name") << "Cơm chiên" << "Nong" << true << "nong";
    // A drink word is matched anywhere in the name, not just at its start.
    QTest::newRow("no code, substring") << "Bánh cam" << "" << false << "nuoc";
    QTest::newRow("no code, hot") << "Cơm chiên" << "" << false << "nong";
    QTest::newRow("blank code") << "Sinh tố bơ" << "   " << true << "nuoc";
    // With neither code nor name a line falls to "nong", so it still has a station to show at.
    QTest::newRow("no name") << "" << "" << false << "nong";
    QTest::newRow("capital drink word") << "LATTE nóng" << "" << false << "nuoc";
}

void TestKitchenBoardLogic::classifyStation() {
    QFETCH(QString, name);
    QFETCH(QString, code);
    QFETCH(bool, hasCode);
    QFETCH(QString, expected);
    // Without hasCode the line gets nullopt, while the blank-code row passes its three spaces
    // through; both have to end in a decision by name.
    QCOMPARE(kitchen::classifyStation(line("i", name, false, hasCode ? std::optional<QString>(code) : std::nullopt)), expected);
}

void TestKitchenBoardLogic::filterKeepsOnlyTheStationsLines() {
    const QList<TicketWithItems> list{
        ticket("a", "cho", 0, {line("a1", "Cơm gà"), line("a2", "Trà đá")}),
        ticket("b", "cho", 0, {line("b1", "Cà phê")}),
    };
    QCOMPARE(filterByStation(list, kAll), list);
    // Ticket "b" holds just a coffee, so under kNong no line of it is left and the whole ticket
    // drops out; "a" stays with one of its two lines.
    const QList<TicketWithItems> hot = filterByStation(list, kNong);
    QCOMPARE(hot.size(), 1);
    QCOMPARE(hot[0].items.size(), 1);
    QCOMPARE(hot[0].items[0].id, QStringLiteral("a1"));
    const QList<TicketWithItems> drinks = filterByStation(list, kNuoc);
    // Ticket "a" shows at both stations, each time with that station's line alone.
    QCOMPARE(drinks.size(), 2);
    QCOMPARE(drinks[0].items[0].id, QStringLiteral("a2"));
}

// The done and cancelled lists run in parallel: entry i of each describes line i, so a row needs
// both equally long.
void TestKitchenBoardLogic::effectiveStatus_data() {
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QList<bool>>("done");
    QTest::addColumn<QList<bool>>("cancelled");
    QTest::addColumn<QString>("expected");
    // Nothing is left to cook, so the card counts as cancelled although the ticket itself still
    // says dang_lam.
    QTest::newRow("all cancelled") << "dang_lam" << "all" << QList<bool>{true, true} << QList<bool>{true, true} << "huy";
    QTest::newRow("no lines") << "cho" << "all" << QList<bool>{} << QList<bool>{} << "huy";
    // The ticket's own "huy" wins even with a live line left under a station filter.
    QTest::newRow("huy with one cancelled") << "huy" << "nong" << QList<bool>{true, false} << QList<bool>{true, false} << "huy";
    QTest::newRow("huy without cancelled lines") << "huy" << "all" << QList<bool>{true} << QList<bool>{false} << "huy";
    // Under "all" the lines do not move the status: both are done, yet the ticket stays at
    // dang_lam.
    QTest::newRow("all: own status") << "dang_lam" << "all" << QList<bool>{true, true} << QList<bool>{false, false} << "dang_lam";
    // The same lines under a station filter give xong: the station has finished its part while the
    // ticket as a whole has not.
    QTest::newRow("station all done") << "dang_lam" << "nong" << QList<bool>{true, true} << QList<bool>{false, false} << "xong";
    QTest::newRow("station waiting") << "cho" << "nong" << QList<bool>{false} << QList<bool>{false} << "cho";
    // One of the station's two lines is still open, which makes the card dang_lam here although
    // the ticket is already xong.
    QTest::newRow("station in progress") << "xong" << "nuoc" << QList<bool>{false, true} << QList<bool>{false, false}
                                         << "dang_lam";
}

void TestKitchenBoardLogic::effectiveStatus() {
    QFETCH(QString, status);
    QFETCH(QString, filter);
    QFETCH(QList<bool>, done);
    QFETCH(QList<bool>, cancelled);
    QFETCH(QString, expected);
    TicketWithItems t = ticket("t", status, 0);
    // ticket() puts in a default line when it gets none. Left in, it would spoil the "no lines"
    // row and add an open line to the others.
    t.items.clear();
    for (int i = 0; i < done.size(); ++i) {
        // The lines are all named "Cơm" whatever the row's filter, so the rule has to judge the
        // lines it is handed and not sort them by station itself.
        KitchenTicketItemModel l = line(QString::number(i), "Cơm", done[i]);
        l.isCancelled = cancelled[i];
        t.items << l;
    }
    QCOMPARE(kitchen::effectiveStatus(t, filter), expected);
}

// Marks hold what the cook has tapped until the tickets read back agree. apply() lays them over a
// ticket for display; confirm() drops those that a received list bears out and tells whether it
// dropped one.
void TestKitchenBoardLogic::marksShowAtOnceAndLapseOnConfirmation() {
    OptimisticMarks marks;
    TicketWithItems t = ticket("t", "cho", 0, {line("l1", "Cơm"), line("l2", "Gà", true)});
    KitchenTicketItemModel gone = line("l3", "Canh", true);
    gone.isCancelled = true;
    t.items << gone;
    marks.started.insert("t");
    // "l2" is done in the data, so this mark is visible as a change back to not done.
    marks.undoneItems.insert("l2");
    marks.undoneItems.insert("l3");
    // apply() works on a copy: t itself keeps "cho", and the first confirm() below depends on
    // that.
    const TicketWithItems shown = marks.apply(t);
    QCOMPARE(shown.ticket.status, QStringLiteral("dang_lam"));
    QCOMPARE(shown.items[1].done, false);
    QCOMPARE(shown.items[2].done, true);  // a cancelled line is never changed
    QCOMPARE(shown.items[2].isCancelled, true);
    // Both marks are set on the ticket now, and done outranks started.
    marks.done.insert("t");
    QCOMPARE(marks.apply(t).ticket.status, QStringLiteral("xong"));

    QVERIFY(!marks.confirm({t}));  // nothing of it confirmed yet
    TicketWithItems confirmed = t;
    // These two changes bear out the started mark and the mark on "l2". The ticket is not xong
    // yet, so the done mark has to survive the same call.
    confirmed.ticket.status = QStringLiteral("dang_lam");
    confirmed.items[1].done = false;
    QVERIFY(marks.confirm({confirmed}));
    QVERIFY(!marks.started.contains("t"));
    QVERIFY(!marks.undoneItems.contains("l2"));
    QVERIFY(marks.done.contains("t"));
}

// A limit belongs to the hotter colour: 4:59 is 299000 ms and still positiveBright, 300000 ms is
// caution. The time scale is for waiting tickets; at 45 minutes one in progress stays at caution
// and a finished one at positiveBright.
void TestKitchenBoardLogic::urgency_data() {
    QTest::addColumn<QString>("status");
    QTest::addColumn<qint64>("age");
    QTest::addColumn<QColor>("expected");
    QTest::newRow("4:59") << "cho" << qint64(4 * kMinute + 59000) << Palette::positiveBright;
    QTest::newRow("5:00") << "cho" << qint64(5 * kMinute) << Palette::caution;
    QTest::newRow("10:00") << "cho" << qint64(10 * kMinute) << Palette::hotBright;
    QTest::newRow("20:00") << "cho" << qint64(20 * kMinute) << Palette::alert;
    QTest::newRow("in progress, old") << "dang_lam" << qint64(45 * kMinute) << Palette::caution;
    QTest::newRow("done, old") << "xong" << qint64(45 * kMinute) << Palette::positiveBright;
}

void TestKitchenBoardLogic::urgency() {
    QFETCH(QString, status);
    QFETCH(qint64, age);
    QFETCH(QColor, expected);
    QCOMPARE(urgencyColor(status, kNow - age, kNow), expected);
}

// Minutes are cut, not rounded, and from 60 on they are split into hours and rest: 125 is 2 * 60 +
// 5, shown as "2g 5p".
void TestKitchenBoardLogic::waitLabel_data() {
    QTest::addColumn<qint64>("elapsed");
    QTest::addColumn<QString>("expected");
    QTest::newRow("59 s") << qint64(59000) << "< 1 phút";
    QTest::newRow("59:59") << qint64(59 * kMinute + 59000) << "59 phút";
    QTest::newRow("12 min") << qint64(12 * kMinute) << "12 phút";
    QTest::newRow("60 min") << qint64(60 * kMinute) << "1g 0p";
    QTest::newRow("65 min") << qint64(65 * kMinute) << "1g 5p";
    QTest::newRow("125 min") << qint64(125 * kMinute) << "2g 5p";
    // A ticket can be stamped ahead of this device's clock. The negative wait has to show the
    // shortest label, not a minus sign.
    QTest::newRow("ahead of this clock") << qint64(-3 * kMinute) << "< 1 phút";
}

void TestKitchenBoardLogic::waitLabel() {
    QFETCH(qint64, elapsed);
    QFETCH(QString, expected);
    QCOMPARE(kitchen::waitLabel(elapsed), expected);
}

// Unlike urgencyColor(), this rule lets a ticket in progress grow hotter, at 10 and at 20 minutes.
// The rows just below a limit stop one millisecond short of it: 4 * 60000 + 59999 is 299999.
void TestKitchenBoardLogic::waitColour_data() {
    QTest::addColumn<QString>("status");
    QTest::addColumn<qint64>("elapsed");
    QTest::addColumn<QColor>("expected");
    QTest::newRow("waiting 4:59") << "cho" << qint64(4 * kMinute + 59999) << Palette::positiveBright;
    QTest::newRow("waiting 5") << "cho" << qint64(5 * kMinute) << Palette::caution;
    QTest::newRow("in progress 9:59") << "dang_lam" << qint64(9 * kMinute + 59999) << Palette::caution;
    QTest::newRow("in progress 10") << "dang_lam" << qint64(10 * kMinute) << Palette::hotBright;
    QTest::newRow("in progress 20") << "dang_lam" << qint64(20 * kMinute) << Palette::alert;
    QTest::newRow("done keeps counting in green") << "xong" << qint64(90 * kMinute) << Palette::positiveBright;
}

void TestKitchenBoardLogic::waitColour() {
    QFETCH(QString, status);
    QFETCH(qint64, elapsed);
    QFETCH(QColor, expected);
    QCOMPARE(waitColor(status, elapsed), expected);
}

// An empty O() leaves that field of the line unset; in the expected column it means that no note
// is printed at all.
void TestKitchenBoardLogic::printNote_data() {
    QTest::addColumn<std::optional<QString>>("kitchenNote");
    QTest::addColumn<std::optional<QString>>("modifiers");
    QTest::addColumn<std::optional<QString>>("note");
    QTest::addColumn<std::optional<QString>>("expected");
    // This column and the quantity come after the expected text, and the values in a row have to
    // follow that order.
    QTest::addColumn<std::optional<QString>>("freeNote");
    QTest::addColumn<double>("quantity");
    using O = std::optional<QString>;
    // The first entry is marked as a topping and prints with a plus and its count; the second has
    // no type and prints as its bare name.
    const QString list = QStringLiteral(R"([{"name":"Trân châu","type":"topping","qty":2},{"name":"Size L"}])");
    QTest::newRow("topping list") << O(list) << O() << O() << O("+Trân châu ×2, Size L") << O() << 1.0;
    // Without a count the topping prints alone, not as "×1".
    QTest::newRow("one topping, no qty") << O(R"([{"name":"Kem","type":"topping"}])") << O() << O() << O("+Kem") << O() << 1.0;
    QTest::newRow("plain kitchen note") << O("ít cay") << O() << O() << O("ít cay") << O() << 1.0;
    QTest::newRow("no notes") << O() << O() << O() << O() << O() << 1.0;
    // An empty text counts as no note: the result is unset, not an empty string.
    QTest::newRow("empty kitchen note") << O("") << O() << O() << O() << O() << 1.0;
    QTest::newRow("note only") << O() << O() << O("không hành") << O("không hành") << O() << 1.0;
    // Text that starts like a list but does not parse is printed as it stands, so the cook still
    // sees it.
    QTest::newRow("broken list kept as text") << O("[oops") << O() << O() << O("[oops") << O() << 1.0;
    // Strings and numbers in the list print as text; the empty string is left out and leaves no
    // stray comma.
    QTest::newRow("list entries not maps") << O(R"(["Ít đá", 3, ""])") << O() << O() << O("Ít đá, 3") << O() << 1.0;
    // The guest's note reaches the cook next to the kitchen's.
    QTest::newRow("list and guest note") << O(list) << O() << O("dị ứng đậu phộng")
                                         << O("+Trân châu ×2, Size L | dị ứng đậu phộng") << O() << 1.0;
    QTest::newRow("kitchen note and guest note") << O("ít cay") << O() << O("không hành") << O("ít cay | không hành") << O() << 1.0;
    // The guest's words are already inside the kitchen's note, so they are not printed a second
    // time.
    QTest::newRow("kitchen note holding the guest note") << O("không hành, ít cay") << O() << O("không hành")
                                                         << O("không hành, ít cay") << O() << 1.0;
    // The modifiers kept apart stay on the ticket after the kitchen writes its note.
    QTest::newRow("kept modifiers and a kitchen note") << O("ít cay") << O(list) << O() << O("+Trân châu ×2, Size L, ít cay") << O() << 1.0;
    // A comma joins the guest's note to modifiers kept apart, while a list in the kitchen note is
    // parted from it by " | ".
    QTest::newRow("kept modifiers, no kitchen note") << O() << O(list) << O("ít đá") << O("+Trân châu ×2, Size L, ít đá") << O() << 1.0;
    // Every send writes the line's note as the free note; the hand print carries it too.
    QTest::newRow("free note only") << O() << O() << O() << O("ít cay") << O(" ít cay ") << 1.0;
    QTest::newRow("modifiers and a free note") << O() << O(list) << O() << O("+Trân châu ×2, Size L | không hành")
                                               << O("không hành") << 1.0;
    // The same text in two fields prints once.
    QTest::newRow("a free note the guest note holds") << O() << O() << O("ít cay") << O("ít cay") << O("ít cay") << 1.0;
    // A guest counts a topping per dish: 2 dishes with 2 each are 4 portions.
    QTest::newRow("a guest's topping on 2 dishes") << O(R"([{"name":"Trân châu","type":"topping","quantity":2}])") << O()
                                                   << O() << O("+Trân châu ×4") << O() << 2.0;
    // "qty" already counts the whole line and wins: 3 stays 3, where the per-dish count would give
    // 2 * 2 = 4.
    QTest::newRow("the line's portions over a per-dish count")
        << O(R"([{"name":"Trân châu","type":"topping","qty":3,"quantity":2}])") << O() << O() << O("+Trân châu ×3") << O()
        << 2.0;
}

void TestKitchenBoardLogic::printNote() {
    QFETCH(std::optional<QString>, kitchenNote);
    QFETCH(std::optional<QString>, modifiers);
    QFETCH(std::optional<QString>, note);
    QFETCH(std::optional<QString>, expected);
    QFETCH(std::optional<QString>, freeNote);
    QFETCH(double, quantity);
    KitchenTicketItemModel i = line("i", "Trà sữa");
    i.kitchenNote = kitchenNote;
    i.modifiersJson = modifiers;
    i.note = note;
    i.freeNote = freeNote;
    i.quantity = quantity;
    // Both sides are optionals, so an unset result does not pass for an empty text.
    QCOMPARE(kitchen::printNote(i), expected);
}

void TestKitchenBoardLogic::modifierChips() {
    KitchenTicketItemModel i = line("i", "Trà sữa");
    // A chip writes its count with the letter x where the printed note has "×". An entry that is a
    // bare string gets a chip too.
    i.kitchenNote = QStringLiteral(R"([{"name":"Trân châu","type":"topping","qty":2},{"name":"Size L"},"Ít đá"])");
    const QList<ModifierChip> chips = kitchen::modifierChips(i);
    QCOMPARE(chips.size(), 3);
    QCOMPARE(chips[0].text, QStringLiteral("Trân châu x2"));
    QVERIFY(chips[0].topping);
    QCOMPARE(chips[1].text, QStringLiteral("Size L"));
    QVERIFY(!chips[1].topping);
    QCOMPARE(chips[2].text, QStringLiteral("Ít đá"));
    // A guest's per-dish count on a line of 2: the cook reads the portions of the whole line.
    i.quantity = 2;
    i.kitchenNote = QStringLiteral(R"([{"name":"Trân châu","type":"topping","quantity":2},{"name":"Kem","type":"topping","qty":3}])");
    QCOMPARE(kitchen::modifierChips(i).at(0).text, QStringLiteral("Trân châu x4"));
    QCOMPARE(kitchen::modifierChips(i).at(1).text, QStringLiteral("Kem x3"));
    // A broken list gives no chips, whereas printNote() prints such text as it stands.
    i.kitchenNote = QStringLiteral("[not json");
    QVERIFY(kitchen::modifierChips(i).isEmpty());
    i.kitchenNote = QStringLiteral("ít cay");
    // Beside a plain kitchen note the chips come from the modifiers kept apart; the note itself
    // does not become one.
    i.modifiersJson = QStringLiteral(R"([{"name":"Size L"}])");
    QCOMPARE(kitchen::modifierChips(i).size(), 1);
}

void TestKitchenBoardLogic::printedTicket() {
    // The order number is the first eight characters of this id in capitals.
    TicketWithItems t = ticket("a1b2c3d4-0000-4000-8000-000000000000", "dang_lam", kNow,
                               {line("1", "Cơm gà"), line("2", "Trà sữa"), line("3", "Canh")});
    // The bill counts whole portions: 1.5 is cut to 1, not rounded to 2.
    t.items[1].quantity = 1.5;
    // A cancelled line must not reach the cook on paper, hence two items from three lines.
    t.items[2].isCancelled = true;
    BillData bill = kitchenTicketBill(t, "Quán Lan");
    QCOMPARE(bill.orderNumber, QStringLiteral("A1B2C3D4"));
    // A ticket without a table label prints as "Mang về".
    QCOMPARE(bill.tableLabel, std::optional<QString>("Mang về"));
    QCOMPARE(bill.items.size(), 2);
    QCOMPARE(bill.items[1].qty, 1);
    // The line has no station code, so the bill's one is derived. It is written "bep_nong", not
    // "nong" as on the board.
    QCOMPARE(bill.items[0].stationCode, QStringLiteral("bep_nong"));
    QCOMPARE(bill.billType, BillType::kitchen);
    QVERIFY(!bill.note && !bill.staffName);
    QCOMPARE(bill.subtotal + bill.total + bill.discount, dong(0));
    t.ticket.note = QStringLiteral("Mai");
    t.ticket.tableLabel = QStringLiteral("Bàn 5");
    bill = kitchenTicketBill(t, "Quán Lan");
    QCOMPARE(bill.note, std::optional<QString>("Mai"));
    // The ticket's one note fills two fields of the bill, the note and the staff name.
    QCOMPARE(bill.staffName, std::optional<QString>("Mai"));
    QCOMPARE(bill.tableLabel, std::optional<QString>("Bàn 5"));
    QCOMPARE(bill.createdAt, QDateTime::fromMSecsSinceEpoch(kNow).toLocalTime());
}

namespace {
// The start and end stay unset unless given, and the random id keeps the tickets of one list
// apart.
KitchenTicketModel statTicket(const QString &status, qint64 sentAt, std::optional<qint64> started = {},
                              std::optional<qint64> done = {}) {
    KitchenTicketModel t;
    t.id = QUuid::createUuid().toString();
    t.status = status;
    t.sentAt = sentAt;
    t.startedAt = started;
    t.doneAt = done;
    return t;
}
}  // namespace

void TestKitchenBoardLogic::stats() {
    const QDateTime now = QDateTime(QDate(2026, 1, 5), QTime(15, 0));  // local (Asia/Ho_Chi_Minh in tests)
    // Built in local time like now, because the figures are counted by the local day.
    const qint64 noon = QDateTime(QDate(2026, 1, 5), QTime(12, 0)).toMSecsSinceEpoch();
    QList<KitchenTicketModel> list;
    for (int i = 0; i < 2; ++i) list << statTicket("huy", noon);
    for (int i = 0; i < 5; ++i) list << statTicket("xong", noon);
    list << statTicket("cho", noon) << statTicket("dang_lam", noon);
    // Sent before midnight, done today: not today's.
    list << statTicket("xong", QDateTime(QDate(2026, 1, 4), QTime(23, 50)).toMSecsSinceEpoch(), noon, noon);
    const KitchenStats s = computeKitchenStats(list, now);
    // 2 + 5 + 1 + 1 = 9; the tenth ticket, sent at 23:50 the day before, is left out.
    QCOMPARE(s.totalCount, 9);
    QCOMPARE(s.inProgressCount, 2);
    QCOMPARE(s.doneCount, 5);
    QCOMPARE(s.cancelledCount, 2);
    // Never started: done, but no time.
    QCOMPARE(s.avgMinutes, 0.0);
    // Cancelled tickets leave the base: 5 / (9 - 2) is about 0.714, cut to 71%.
    const double rate = completionRate(s.doneCount, s.totalCount - s.cancelledCount);
    QCOMPARE(completionPercent(rate), QStringLiteral("71%"));
    QCOMPARE(completionColor(rate), Palette::caution);
}

void TestKitchenBoardLogic::statsDurationsAndRows() {
    const QDateTime now = QDateTime(QDate(2026, 1, 5), QTime(15, 0));
    const qint64 sent = QDateTime(QDate(2026, 1, 5), QTime(12, 0)).toMSecsSinceEpoch();
    // From sending to done these took 240000, 390000 and 720000 ms, that is 4, 6.5 and 12 minutes;
    // the average is 22.5 / 3 = 7.5.
    const QList<KitchenTicketModel> list{statTicket("xong", sent, sent, sent + 240000),
                                         statTicket("xong", sent, sent + 1000, sent + 390000),
                                         statTicket("xong", sent, sent, sent + 720000)};
    const KitchenStats s = computeKitchenStats(list, now);
    QCOMPARE(statMinutes(s.avgMinutes, s.doneCount), QStringLiteral("7.5 phút"));
    QCOMPARE(statMinutes(s.fastestMinutes, s.doneCount), QStringLiteral("4.0 phút"));
    QCOMPARE(statMinutes(s.slowestMinutes, s.doneCount), QStringLiteral("12.0 phút"));
}

void TestKitchenBoardLogic::statsWithoutTickets() {
    const KitchenStats s = computeKitchenStats({}, QDateTime(QDate(2026, 1, 5), QTime(15, 0)));
    QCOMPARE(s, KitchenStats{});
    // With no finished ticket there is no time to show, so the text is "--" and not "0.0 phút".
    QCOMPARE(statMinutes(s.avgMinutes, s.doneCount), QStringLiteral("--"));
}

void TestKitchenBoardLogic::completion_data() {
    QTest::addColumn<double>("rate");
    QTest::addColumn<QString>("percent");
    QTest::addColumn<QColor>("colour");
    // The percentage is cut, not rounded, so a day with work left does not read as 100%.
    QTest::newRow("0.999") << 0.999 << "99%" << Palette::positiveBright;
    // The limits 0.8 and 0.5 belong to the better colour.
    QTest::newRow("0.8") << 0.8 << "80%" << Palette::positiveBright;
    QTest::newRow("0.5") << 0.5 << "50%" << Palette::caution;
    // In binary floating point 0.29 * 100 comes out slightly under 29, so a bare cut to a whole
    // number would give 28.
    QTest::newRow("0.29") << 0.29 << "29%" << Palette::alert;
    // No tickets at all: the rate has to be 0 and not the result of dividing by zero.
    QTest::newRow("0") << completionRate(0, 0) << "0%" << Palette::alert;
}

void TestKitchenBoardLogic::completion() {
    QFETCH(double, rate);
    QFETCH(QString, percent);
    QFETCH(QColor, colour);
    QCOMPARE(completionPercent(rate), percent);
    QCOMPARE(completionColor(rate), colour);
}

void TestKitchenBoardLogic::newTickets() {
    NewTicketDetector d(kNow);
    QList<TicketWithItems> list;
    for (int i = 0; i < 5; ++i) list << ticket(QString::number(i), "cho", kNow - 60000);
    QVERIFY(!d.receive(list));  // sent before the screen opened: known, no signal
    QVERIFY(!d.receive(list));
    list << ticket("new", "cho", kNow);  // sent exactly at the opening counts as new
    QVERIFY(d.receive(list));
    QVERIFY(!d.receive(list));
    // Leaving the list gives no signal, but the detector forgets the ticket, which is why its
    // return below rings again.
    list.removeLast();
    QVERIFY(!d.receive(list));
    list << ticket("new", "cho", kNow);  // back in the list while still waiting: new again
    QVERIFY(d.receive(list));
    // The ticket is known and no longer waiting, so a change of status alone gives no signal.
    list.last().ticket.status = QStringLiteral("dang_lam");
    QVERIFY(!d.receive(list));
}

void TestKitchenBoardLogic::overdueBoundary() {
    // Opened an hour before kNow, so the tickets below reach 30 minutes while the check is
    // watching and may ring.
    OverdueCheck check(kNow - 3600000);
    // "early" is one millisecond short of 30 minutes at kNow and past it a minute later. "done" is
    // older than both but finished, so it is not late.
    const QList<TicketWithItems> list{ticket("early", "cho", kNow - (30 * kMinute - 1)),
                                      ticket("exact", "dang_lam", kNow - 30 * kMinute),
                                      ticket("done", "xong", kNow - 50 * kMinute)};
    const OverdueCheck::Result r = check.run(list, kNow);
    QCOMPARE(r.lateIds, QSet<QString>{"exact"});
    QVERIFY(r.alarmDue);
    // Still late at the next check, but its alarm has sounded.
    const OverdueCheck::Result again = check.run(list, kNow + kMinute);
    QCOMPARE(again.lateIds, (QSet<QString>{"early", "exact"}));
    QVERIFY(again.alarmDue);  // "early" reached 30 minutes meanwhile
    QVERIFY(!check.run(list, kNow + 2 * kMinute).alarmDue);
}

void TestKitchenBoardLogic::oneAlarmPerCheck() {
    OverdueCheck check(kNow - 3600000);
    // The three passed 30 minutes one, two and three minutes before kNow, all of them after the
    // opening.
    const QList<TicketWithItems> list{ticket("a", "cho", kNow - 31 * kMinute), ticket("b", "cho", kNow - 32 * kMinute),
                                      ticket("c", "dang_lam", kNow - 33 * kMinute)};
    const OverdueCheck::Result r = check.run(list, kNow);
    QCOMPARE(r.lateIds.size(), 3);
    QVERIFY(r.alarmDue);  // one alarm for the three
}

void TestKitchenBoardLogic::lateAtOpeningRingsNoAlarm() {
    OverdueCheck check(kNow);
    // Sent 40 minutes before the opening, this ticket was late for ten minutes already: it is
    // listed as late but stays silent.
    const QList<TicketWithItems> list{ticket("old", "cho", kNow - 40 * kMinute)};
    const OverdueCheck::Result r = check.run(list, kNow + kMinute);
    QCOMPARE(r.lateIds, QSet<QString>{"old"});
    QVERIFY(!r.alarmDue);
    // 30 minutes reached exactly at the opening: while open, so it rings.
    OverdueCheck atOpening(kNow);
    QVERIFY(atOpening.run({ticket("edge", "cho", kNow - 30 * kMinute)}, kNow + kMinute).alarmDue);
}

// This main makes a QCoreApplication without a GUI, so a test in this class cannot create widgets.
QTEST_GUILESS_MAIN(TestKitchenBoardLogic)
#include "test_kitchen_board_logic.moc"
